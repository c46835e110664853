// A table's records written into one self-describing byte buffer and read
// back into a table whose fields may differ: a signature, the format
// version, the fields by name, type and size, then the records. Mode 0
// carries values only, mode 1 each record's number, ID and hash too, and
// mode 2 the changed slots of a cached-updates copy, which a load applies
// by record number and status.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/cursors/progress_steps.h"
#include "engine/cursors/read_unlock_scope.h"
#include "engine/cursors/remote_cursor.h"
#include "engine/expressions/value_conversion.h"
#include "engine/storage/md5.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

namespace {

constexpr size_t SignatureSize = 16;
constexpr int64_t StreamVersion = 42900;
// Streams before this version give sizes in one byte; from the second,
// records carry their hashes.
constexpr int64_t WordSizesVersion = 40200;
constexpr int64_t RecordHashVersion = 41800;
constexpr uint16_t MaxStreamFields = 1024;
// The largest value of a field that is no BLOB, and the conversion's room.
constexpr uint16_t MaxStreamValueSize = 512;
constexpr size_t ConversionBufferSize = 1024;
constexpr size_t MaxStreamSize = 0x7FFFFFFF;

// The operation a mode-2 change is, as the cache-error callback hears it.
constexpr uint8_t InsertChange = 0;
constexpr uint8_t UpdateChange = 1;
constexpr uint8_t DeleteChange = 2;

// A field as the stream describes it, with the cursor field it goes to.
struct StreamField {
    uint8_t dataType = 0;
    uint16_t size = 0;
    uint8_t decimals = 0;
    std::string name;
    uint16_t target = 0;
};

// One record's values in descriptor order: nullopt for NULL, else the
// value's bytes inside the stream (a BLOB's content without its length).
using StreamValues = std::vector<std::optional<std::span<const uint8_t>>>;

struct StreamHeader {
    int32_t recordNumber = 0;
    int32_t recordID = 0;
    TMD5Digest hash{};
    uint8_t status = 0;
};

// Appends to the caller's buffer, refusing a stream past 2^31 - 1 bytes.
class StreamWriter {
public:
    StreamWriter(TDataCursor &Cursor, std::vector<uint8_t> &Out) : FCursor(Cursor), FOut(Out) {}
    void Bytes(const void *Data, size_t Size) {
        if (Size > MaxStreamSize - FOut.size())
            FCursor.CheckError(DUVUZO_SAVESTREAMERROR, "Stream data would exceed 2147483647 bytes");
        const auto *bytes = static_cast<const uint8_t *>(Data);
        FOut.insert(FOut.end(), bytes, bytes + Size);
    }
    template <typename T> void Value(T Item) { Bytes(&Item, sizeof Item); }

private:
    TDataCursor &FCursor;
    std::vector<uint8_t> &FOut;
};

// Reads the stream, every length checked against what remains.
class StreamReader {
public:
    explicit StreamReader(std::span<const uint8_t> Data) : FData(Data) {}
    size_t Position() const { return FPos; }
    size_t Remaining() const { return FData.size() - FPos; }
    bool AtEnd() const { return FPos >= FData.size(); }
    bool Take(size_t Size, std::span<const uint8_t> &Out) {
        if (Size > Remaining())
            return false;
        Out = FData.subspan(FPos, Size);
        FPos += Size;
        return true;
    }
    template <typename T> bool Value(T &Item) {
        std::span<const uint8_t> bytes;
        if (!Take(sizeof Item, bytes))
            return false;
        std::memcpy(&Item, bytes.data(), sizeof Item);
        return true;
    }

private:
    std::span<const uint8_t> FData;
    size_t FPos = 0;
};

[[noreturn]] void StreamError(TDataCursor &Cursor, const char *Message, std::string_view FieldName = {}) {
    Cursor.DataEngine().RaiseError(DUVUZO_LOADSTREAMERROR, {.DatabaseName = Cursor.ProperDataDirectoryName(),
                                                            .TableName = Cursor.ProperTableName(),
                                                            .FieldName = std::string(FieldName),
                                                            .Message = Message});
}

// The header and the descriptors; Fields get the cursor fields they go to
// (an unknown name raises 9985).
std::vector<StreamField> ReadStreamHeader(TDataCursor &Cursor, StreamReader &Reader, int64_t &Version) {
    std::span<const uint8_t> bytes;
    TMD5Digest signature{};
    if (!Reader.Take(SignatureSize, bytes))
        StreamError(Cursor, "Invalid signature in stream data");
    std::memcpy(&signature, bytes.data(), SignatureSize);
    if (!Cursor.DataEngine().AcceptsSignatureDigest(signature))
        StreamError(Cursor, "Invalid signature in stream data");
    if (!Reader.Value(Version))
        StreamError(Cursor, "Invalid engine version number in stream data");
    uint16_t count = 0;
    if (!Reader.Value(count) || count > MaxStreamFields)
        StreamError(Cursor, "Invalid field count in stream data");
    std::vector<StreamField> fields(count);
    for (StreamField &field : fields) {
        uint8_t nameLength = 0;
        bool complete = Reader.Value(field.dataType);
        if (complete && Version < WordSizesVersion) {
            uint8_t size = 0;
            complete = Reader.Value(size);
            field.size = size;
        } else if (complete) {
            complete = Reader.Value(field.size);
        }
        complete =
            complete && Reader.Value(field.decimals) && Reader.Value(nameLength) && Reader.Take(nameLength, bytes);
        // A type the engine does not know, or a value larger than any field
        // holds, is refused before a value is read into a buffer.
        if (!complete || field.dataType == dtUnknown || !IsValidDataType(field.dataType) ||
            (field.dataType != dtBlob && (field.size == 0 || field.size > MaxStreamValueSize)))
            StreamError(Cursor, "Invalid field definitions in stream data");
        field.name.assign(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    }
    for (StreamField &field : fields)
        field.target = Cursor.FieldNumberByName(field.name);
    return fields;
}

bool ReadStreamRecordHeader(StreamReader &Reader, int64_t Version, StreamHeader &Header) {
    std::span<const uint8_t> hash;
    if (!Reader.Value(Header.recordNumber) || !Reader.Value(Header.recordID))
        return false;
    Header.hash = {};
    if (Version >= RecordHashVersion) {
        if (!Reader.Take(sizeof(TMD5Digest), hash))
            return false;
        std::memcpy(&Header.hash, hash.data(), hash.size());
    }
    return Reader.Value(Header.status);
}

// One record's values, parsed but not yet stored.
void ReadStreamRecordValues(TDataCursor &Cursor, StreamReader &Reader, const std::vector<StreamField> &Fields,
                            StreamValues &Values) {
    Values.assign(Fields.size(), std::nullopt);
    for (size_t i = 0; i < Fields.size(); ++i) {
        const StreamField &field = Fields[i];
        const TFieldDefinition &target = *Cursor.GetFieldDefinition(field.target);
        uint8_t present = 0;
        if (!Reader.Value(present))
            StreamError(Cursor, "Invalid NULL byte in stream data", target.FieldName);
        if (present == 0)
            continue;
        std::span<const uint8_t> bytes;
        if (field.dataType == dtBlob) {
            int32_t length = 0;
            if (target.DataType != dtBlob)
                StreamError(Cursor, "Invalid data value in stream data", target.FieldName);
            if (!Reader.Value(length) || length < 0)
                StreamError(Cursor, "Invalid BLOB field size in stream data", target.FieldName);
            if (!Reader.Take(size_t(length), bytes))
                StreamError(Cursor, "Invalid BLOB data value in stream data", target.FieldName);
        } else if (target.DataType == dtBlob || !Reader.Take(field.size, bytes)) {
            StreamError(Cursor, "Invalid data value in stream data", target.FieldName);
        }
        Values[i] = bytes;
    }
}

// The values written into a record buffer: a BLOB replaced whole through a
// handle the engine opens, other values converted when type or size differ.
void StoreStreamValues(TDataCursor &Cursor, const std::vector<StreamField> &Fields, const StreamValues &Values,
                       uint8_t *RecordBuffer) {
    std::vector<uint8_t> work(ConversionBufferSize);
    for (size_t i = 0; i < Fields.size(); ++i) {
        const StreamField &field = Fields[i];
        const TFieldDefinition &target = *Cursor.GetFieldDefinition(field.target);
        if (target.ExpressionField)
            continue;
        if (!Values[i]) {
            Cursor.PutField(field.target, RecordBuffer, nullptr);
            continue;
        }
        const std::span<const uint8_t> value = *Values[i];
        if (target.DataType == dtBlob) {
            int32_t size = 0;
            Cursor.OpenBlob(field.target, RecordBuffer, bmReadWrite, false, true, size);
            Cursor.TruncateBlob(field.target, RecordBuffer, 0, false);
            Cursor.PutBlob(field.target, RecordBuffer, 0, value.data(), static_cast<int32_t>(value.size()), false);
            continue;
        }
        work.assign(std::max<size_t>(ConversionBufferSize, target.DataSize + 8u), uint8_t{0});
        std::memcpy(work.data(), value.data(), value.size());
        if ((field.dataType != target.DataType || field.size != target.DataSize) &&
            !ConvertFieldValue(field.dataType, field.size, field.decimals, work.data(), work.size(),
                               target.DataDecimals, target.DataSize, target.DataType, rtl::FormatSettings()))
            StreamError(Cursor, "Invalid data value in stream data", target.FieldName);
        if (target.DataType == dtString && target.DataSize > 0)
            work[size_t(target.DataSize - 1)] = 0;
        Cursor.PutField(field.target, RecordBuffer, work.data());
    }
}

// Record Number's slot copied when it is live and holds the record RecordID
// names: a slot freed or reused since the copy was made is not the record.
bool SlotHoldsRecord(TDataCursor &Cursor, int32_t Number, int32_t RecordID, std::vector<uint8_t> &Copy) {
    TReadUnlockScope unlock(Cursor);
    Cursor.CheckForChanges();
    Cursor.ReadLockTable();
    if (Number < 1 || Number > Cursor.PhysicalRecordsUsed())
        return false;
    TRecord *slot = Cursor.FetchSlot(Number);
    std::memcpy(Copy.data(), slot->Buffer(), std::min(Copy.size(), size_t(Cursor.GetPhysicalRecordSize())));
    const bool live = slot->Status() != rsDeleted;
    Cursor.PutRecord(slot);
    return live && TDataCursor::GetRecordID(Copy.data()) == RecordID;
}

// The slot of record Number as the cache holds it gets the stream's record
// number back, which its file holds already: reading the record as the
// current one wrote its own number there.
void KeepStreamRecordNumber(TDataCursor &Cursor, int32_t Number, int32_t StreamNumber) {
    TReadUnlockScope unlock(Cursor);
    Cursor.ReadLockTable();
    TRecord *slot = Cursor.FetchSlot(Number);
    slot->SetOriginalNumber(StreamNumber);
    Cursor.PutRecord(slot);
}

} // namespace

// Saving --------------------------------------------------------------------------------------

void TDataCursor::SaveToStream(std::vector<uint8_t> &DestBuffer, uint8_t Mode, bool SendProgress) {
    DestBuffer.clear();
    if (FRemote)
        return FRemote->SaveToStream(DestBuffer, Mode, SendProgress);
    WriteStream(DestBuffer, Mode, SendProgress, false);
}

void TDataCursor::WriteStream(std::vector<uint8_t> &DestBuffer, uint8_t Mode, bool SendProgress, bool HiddenFieldsToo) {
    DestBuffer.clear();
    StreamWriter out(*this, DestBuffer);
    TProgressSteps progress(*this, SendProgress);
    out.Bytes(&DataEngine().SignatureDigest(), SignatureSize);
    out.Value(StreamVersion);
    // The visible fields: hidden ones are the cursor's own business.
    std::vector<uint16_t> fields;
    for (uint16_t number = 1; number <= FieldCount(); ++number)
        if (HiddenFieldsToo || !GetFieldDefinition(number)->Hidden)
            fields.push_back(number);
    out.Value(static_cast<uint16_t>(fields.size()));
    for (const uint16_t number : fields) {
        const TFieldDefinition &field = *GetFieldDefinition(number);
        out.Value(field.DataType);
        out.Value(field.DataSize);
        out.Value(field.DataDecimals);
        const auto length = static_cast<uint8_t>(std::min<size_t>(field.FieldName.size(), 255));
        out.Value(length);
        out.Bytes(field.FieldName.data(), length);
    }

    std::vector<uint8_t> record(static_cast<size_t>(RecordSize()));
    std::vector<uint8_t> blob;
    auto writeRecord = [&](bool WithHeader) {
        const bool deleted = GetRecordStatus(record.data()) == rsDeleted;
        if (WithHeader) {
            out.Value(GetRecordNo(record.data()));
            out.Value(GetRecordID(record.data()));
            const TMD5Digest hash = GetRecordHash(record.data());
            out.Bytes(&hash, sizeof hash);
            out.Value(GetRecordStatus(record.data()));
        }
        if (HasExpressionFields())
            CalculateExpressionFields(record.data());
        for (const uint16_t number : fields) {
            const TFieldDefinition &field = *GetFieldDefinition(number);
            bool blank = true;
            std::vector<uint8_t> value(size_t(field.DataSize) + 8, 0);
            GetField(number, record.data(), value.data(), blank);
            const bool isBlob = field.DataType == dtBlob && !field.ExpressionField;
            // A deleted slot's BLOB chains were cut when it was deleted.
            if (blank || (isBlob && deleted)) {
                out.Value(uint8_t{0});
                continue;
            }
            out.Value(uint8_t{1});
            if (!isBlob) {
                out.Bytes(value.data(), field.DataSize);
                continue;
            }
            int32_t size = 0;
            int32_t read = 0;
            OpenBlob(number, record.data(), bmReadOnly, false, true, size);
            rtl::TAtExit free([&] { FreeBlob(number, record.data(), false, true); });
            blob.resize(size_t(size));
            GetBlob(number, record.data(), 0, blob.data(), size, read, false);
            out.Value(read);
            out.Bytes(blob.data(), size_t(read));
        }
    };

    if (Mode == 2) {
        // Every changed slot in physical order, whatever the view shows.
        const int32_t slots = PhysicalRecordsUsed();
        for (int32_t number = 1; number <= slots; ++number) {
            {
                TReadUnlockScope unlock(*this);
                CheckForChanges();
                ReadLockTable();
                TRecord *slot = FetchSlot(number);
                std::fill(record.begin(), record.end(), uint8_t{0});
                std::memcpy(record.data(), slot->Buffer(), size_t(GetPhysicalRecordSize()));
                PutRecord(slot);
            }
            if (GetRecordStatus(record.data()) != rsActive)
                writeRecord(true);
            progress.Report(number, slots);
        }
    } else {
        const int32_t total = TotalRecordCount();
        int32_t visited = 0;
        SetToBegin();
        while (GetNextRecord(record.data()) == 0) {
            PutRecordNo(record.data(), GetPhysicalRecordNumber());
            writeRecord(Mode == 1);
            progress.Report(++visited, total);
        }
    }
    progress.Finish();
}

// Loading -------------------------------------------------------------------------------------

void TDataCursor::LoadFromStream(std::span<const uint8_t> SourceBuffer, uint8_t Mode, bool SendProgress,
                                 bool SendErrors) {
    if (FRemote)
        return FRemote->LoadFromStream(SourceBuffer, Mode, SendProgress, SendErrors);
    TProgressSteps progress(*this, SendProgress);
    if (SourceBuffer.empty()) {
        progress.Finish();
        return;
    }
    StreamReader reader(SourceBuffer);
    const auto total = static_cast<int64_t>(SourceBuffer.size());
    int64_t version = 0;
    const std::vector<StreamField> fields = ReadStreamHeader(*this, reader, version);
    progress.Report(int64_t(reader.Position()), total);

    const bool savedSuppress = FSuppressRecordIDs;
    rtl::TAtExit restore([&] {
        FSuppressRecordIDs = savedSuppress;
        try {
            FreeAllBlobs(false);
            if (Mode != 1)
                ForceRefresh();
        } catch (...) {
            // The load's own error is the one to report.
        }
    });
    if (Mode == 1)
        FSuppressRecordIDs = true;

    std::vector<uint8_t> record(static_cast<size_t>(RecordSize()));
    std::vector<uint8_t> old(static_cast<size_t>(RecordSize()));
    StreamValues values;
    StreamHeader header;
    while (!reader.AtEnd()) {
        if (Mode != 0 && !ReadStreamRecordHeader(reader, version, header))
            StreamError(*this, "Invalid NULL byte in stream data");
        ReadStreamRecordValues(*this, reader, fields, values);
        const bool deleted = Mode != 0 && header.status == rsDeleted;
        if (Mode == 0 || Mode == 1) {
            InitRecord(record.data());
            StoreStreamValues(*this, fields, values, record.data());
            if (Mode == 0) {
                AppendRecord(record.data(), false, true, false, false, false);
            } else {
                PutRecordNo(record.data(), header.recordNumber);
                PutRecordID(record.data(), header.recordID);
                PutRecordHash(record.data(),
                              version >= RecordHashVersion ? header.hash : CalcRecordHash(record.data()));
                AppendRecord(record.data(), false, false, false, true, true);
                KeepStreamRecordNumber(*this, GetRecordNo(record.data()), header.recordNumber);
            }
        } else if (!(deleted && header.recordNumber == 0)) {
            // Mode 2: a delete, an update or an insert, each offered to the
            // cache-error handling when it fails.
            const uint8_t operation = header.recordNumber == 0 ? InsertChange : deleted ? DeleteChange : UpdateChange;
            bool prepared = false;
            bool retrying = false;
            for (;;) {
                try {
                    if (!prepared) {
                        InitRecord(record.data());
                        if (operation == InsertChange) {
                            StoreStreamValues(*this, fields, values, record.data());
                            std::memcpy(old.data(), record.data(), old.size());
                        } else if (!SlotHoldsRecord(*this, header.recordNumber, header.recordID, old)) {
                            // Not the record the copy was made of: its slot
                            // is past the table, free, or another record's.
                            PutRecordNo(record.data(), header.recordNumber);
                            PutRecordID(record.data(), header.recordID);
                            PutRecordHash(record.data(), header.hash);
                            CheckError(DUVUZO_KEYORRECDELETED);
                        } else {
                            SetCurrentRecord(header.recordNumber);
                            std::memcpy(record.data(), old.data(), record.size());
                            PutRecordHash(record.data(), header.hash);
                            if (operation == UpdateChange) {
                                GetCurrentRecord(record.data(), true);
                                StoreStreamValues(*this, fields, values, record.data());
                            }
                        }
                        prepared = true;
                    }
                    if (operation == InsertChange)
                        AppendRecord(record.data(), false, true, false, false, false);
                    else if (operation == UpdateChange)
                        ModifyRecord(record.data(), true, false, false);
                    else
                        DeleteRecord(record.data(), false);
                    break;
                } catch (const rtl::EAbort &) {
                    throw;
                } catch (const std::exception &error) {
                    uint8_t response = 0;
                    CacheError(header.recordNumber, record.data(), old.data(), error, operation, retrying, response);
                    if (response == 0)
                        throw;
                    if (response == 1)
                        throw rtl::EAbort();
                    if (response != 2)
                        break;
                    // A change that failed before its record was read and
                    // locked starts from there again; one that failed after
                    // goes on with the buffer as the handler left it.
                    retrying = true;
                }
            }
        }
        FreeAllBlobs(false);
        progress.Report(int64_t(reader.Position()), total);
    }
    progress.Finish();
}

} // namespace engine
