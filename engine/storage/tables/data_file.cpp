/*
 * Keeps a table's data file: a fixed header, the field definitions behind it, then the records as
 * equal blocks handled by the buffered-file base. Opening reads and checks the header before the
 * definitions, since the header's counts, sizes and encryption flag decide how the rest is read.
 * Later changes collect in FHeader and FFieldDefinitions, each with its own dirty flag, until
 * WriteHeader and WriteFieldDefinitions store them. Every header write moves the update stamp,
 * which is compared to notice changes in the file. Record, table and semaphore locks are byte
 * ranges placed below positions given by the engine.
 */
#include "engine/storage/tables/data_file.h"

#include <endian.h>

#include <algorithm>

#include "engine/storage/data_engine.h"
#include "engine/storage/tables/open_guard.h"
#include "engine/storage/tables/record.h"
#include "engine/storage/tables/stamped_header.h"
#include "engine/storage/text/char_sets.h"
#include "platform/rtl/case_map.h"
#include "platform/rtl/clock.h"

namespace engine {

// The record ID and record hash definitions are built here and live outside FFieldDefinitions, so
// FieldCount does not include them.
TDataFile::TDataFile(TTableFileOwner &Owner)
    : TBufferedFile(Owner), FOwner(Owner), FRecordIDField(MakeRecordIDDefinition()),
      FRecordHashField(MakeRecordHashDefinition()) {}

TDataFile::~TDataFile() {
    // Closing has to happen while the object is still a TDataFile: in the base destructor a
    // virtual call would no longer reach the overrides of this class.
    TDataFile::CloseFile();
}

// Life of the file --------------------------------------------------------------------

void TDataFile::OpenFile() {
    if (IsOpen())
        return;
    TBufferedFile::OpenFile();
    TOpenGuard guard(*this);
    FHeader = {};
    FFieldDefinitions.clear();
    ReadHeader();
    if (uint16_t error = TableVersionError(DataEngine(), FHeader.VersionNum, FHeader.FileSignature))
        RaiseFileError(error);
    // The sizes are checked before ReadFieldDefinitions, which allocates and reads an area
    // computed from FieldCount.
    CheckStoredSizes();
    // The digest is verified before the first Decrypt, which is the one for the field definitions.
    if (FHeader.Encrypted)
        FOwner.VerifyDigest(FHeader.Digest);
    ReadFieldDefinitions();
    CheckStoredFields();
    InitializeBuffers();
    // Reached only when every step above has succeeded; an exception on the way leaves the guard
    // without this call.
    guard.Opened();
}

void TDataFile::CheckStoredSizes() {
    const TDataHeader &h = FHeader;
    if (h.FieldCount > MaxFieldCount)
        RaiseFileError(DUVUZO_HEADERCORRUPT);
    // SetFieldDefinitions rounds record lengths up to a multiple of 8, so a length with a
    // remainder cannot have come from it.
    if (h.RecordLength % 8 != 0 || h.RecordLength < MinRecordLength || h.RecordLength > MaxRecordLength)
        RaiseFileError(DUVUZO_HEADERCORRUPT);
    if (!IsValidIndexPageSize(h.IndexPageSize))
        RaiseFileError(DUVUZO_HEADERCORRUPT);
    if (h.BlobFieldCount > 0 && !IsValidBlobBlockSize(h.BlobBlockSize))
        RaiseFileError(DUVUZO_HEADERCORRUPT);
}

void TDataFile::CheckStoredFields() {
    for (const TFieldDefinition &d : FFieldDefinitions) {
        // CheckStoredSizes tests the block size only when the header counts BLOB fields. Testing
        // it again for each BLOB definition covers a header whose count says 0 while a definition
        // says otherwise.
        if (d.DataType == dtBlob && !IsValidBlobBlockSize(FHeader.BlobBlockSize))
            RaiseFileError(DUVUZO_HEADERCORRUPT);
        // Expression fields take no room in the record, so their offset and size are not checked.
        if (d.ExpressionField)
            continue;
        // A field reaching into the record header or past the slot would
        // read or overwrite bytes that are not its own.
        if (d.Offset < RecordHeaderSize || int32_t(d.Offset) + d.DataSize + 1 > FHeader.RecordLength)
            RaiseFileError(DUVUZO_HEADERCORRUPT);
    }
}

void TDataFile::SetRemoteInfo(const TDataHeader &Header, std::vector<TFieldDefinition> Definitions) {
    if (Definitions.size() != Header.FieldCount)
        RaiseFileError(DUVUZO_HEADERCORRUPT);
    // The checks read the members, so the new values must be put in place first. The old ones are
    // kept to be put back if a check throws, which leaves the object as it was.
    TDataHeader keptHeader = FHeader;
    std::vector<TFieldDefinition> keptFields = std::move(FFieldDefinitions);
    FHeader = Header;
    FFieldDefinitions = std::move(Definitions);
    try {
        CheckStoredSizes();
        CheckStoredFields();
    } catch (...) {
        FHeader = keptHeader;
        FFieldDefinitions = std::move(keptFields);
        throw;
    }
    // What was just taken over counts as unchanged, so neither an unforced WriteHeader nor
    // WriteFieldDefinitions would write it.
    FHeader.IsDirty = false;
    FFieldsAreDirty = false;
}

void TDataFile::SetRemoteCounters(int32_t UsedRecords, int32_t LastAutoIncID, double LastUpdated, int32_t RecordCount) {
    // The header stores the used slots plus one: 10 used records are kept as 11, and
    // GetIOBlocksUsed turns that back into 10.
    FHeader.NextEndingRecord = UsedRecords + 1;
    FHeader.LastAutoIncID = LastAutoIncID;
    FHeader.LastUpdated = LastUpdated - StoredDateTimeBias;
    FHeader.RecordCount = RecordCount;
}

void TDataFile::CloseFile() {
    FFieldDefinitions.clear();
    TBufferedFile::CloseFile();
}

void TDataFile::CreateFile() {
    TBufferedFile::CreateFile();
    FHeader = {};
    FFieldDefinitions.clear();
    FHeader.VersionNum = CurrentTableVersion;
    FHeader.FileSignature = DataEngine().SignatureDigest();
    // A value of 1 means no slots yet. The header exists only in memory at this point and is
    // marked dirty so that the next WriteHeader stores it.
    FHeader.NextEndingRecord = 1;
    FHeader.IsDirty = true;
}

// The cache's view -------------------------------------------------------------------

std::unique_ptr<TBuffer> TDataFile::CreateBuffer() {
    return std::make_unique<TRecord>(*this);
}

void TDataFile::RaiseCorruptError() {
    RaiseFileError(DUVUZO_FILECORRUPT);
}

void TDataFile::CheckFileLimits() {
    TDataEngine &engine = DataEngine();
    // The count is of slots up to the end of the file, not of live records. Reaching the maximum
    // number already raises the error, while a file size equal to its maximum still passes.
    if (!(GetIOBlocksUsed() < engine.MaximumNumRecords() && GetFileSize() <= engine.MaximumFileSize()))
        RaiseFileError(DUVUZO_TABLEFULL);
}

void TDataFile::IncIOBlocksUsed() {
    FHeader.NextEndingRecord = AddWrapping(FHeader.NextEndingRecord, 1);
    MarkHeaderDirty();
}

int32_t TDataFile::GetMaxBuffers() {
    TDataEngine &engine = DataEngine();
    return BudgetedBufferCount(engine.MaxDataBufferSize(), engine.MaxDataBufferCount(), GetBufferSize(), FrameBlocks());
}

int32_t TDataFile::GetBlocksPerFrame() {
    // Small enough that a row read alone, as index order scatters them,
    // brings in little beside it; large enough that the per-record cost
    // of a buffer of its own stays gone. A temporary table (a result) is
    // filled in order by its maker, a frame after another: larger frames
    // make it fewer buffers to make, hold and look up, and a result read
    // back in another order measured no slower for them.
    constexpr int32_t FrameBytes = 1024;
    constexpr int32_t TemporaryFrameBytes = 8 * 1024;
    const int32_t bytes = FOwner.Temporary() ? TemporaryFrameBytes : FrameBytes;
    // Blocks of 104 bytes give 1024 / 104 = 9 to a frame, or 78 in a temporary table. The inner
    // max prevents a division by zero; the outer one gives a block larger than the frame a frame
    // of its own.
    return std::max(bytes / std::max(GetIOBlockSize(), 1), 1);
}

void TDataFile::DecodeBlock(uint8_t *Block) {
    // Each block is deciphered in place as one run of its full size, and EncodeBlock must use the
    // same length. The clamp to 0 comes before the cast because a negative size would turn into a
    // huge unsigned one.
    if (Encrypted())
        FOwner.Decrypt(Block, static_cast<uint32_t>(std::max(IOBlockSize(), 0)));
}

void TDataFile::EncodeBlock(uint8_t *Block) {
    if (Encrypted())
        FOwner.Encrypt(Block, static_cast<uint32_t>(std::max(IOBlockSize(), 0)));
}

int32_t TDataFile::GetDefaultReadAheadBuffers() {
    // Half the capacity, but at least one: a capacity of 1 would otherwise halve to 0.
    return std::max(BufferCapacity() / 2, 1);
}

int64_t TDataFile::GetHeaderSize() {
    // The definitions count as part of the header, so this size changes with FieldCount. With 10
    // fields it is DataHeaderSize plus ten times FieldDefinitionSize.
    return int64_t(DataHeaderSize) + int64_t(FieldDefinitionSize) * FHeader.FieldCount;
}

int32_t TDataFile::GetIOBlocksUsed() {
    // A stored count of nothing (or less) leaves no slot to fetch.
    return static_cast<int32_t>(std::max<int64_t>(int64_t(FHeader.NextEndingRecord) - 1, 0));
}

int32_t TDataFile::GetReadAheadCount(TCacheCursor *DataCursor, uint8_t Direction) {
    return DataCursor != nullptr ? DataCursor->GetReadAheadCount(ReadAheadBuffers(), Direction) : 1;
}

// Header ------------------------------------------------------------------------------

void TDataFile::ReadHeader() {
    uint8_t image[DataHeaderSize];
    // The header is stored unenciphered, unlike the definitions: the flag that tells whether to
    // decrypt is itself in it. Reading replaces FHeader, including changes not yet written.
    ReadAt(0, image, DataHeaderSize, false);
    DecodeDataHeader(image, FHeader);
    FHeader.IsDirty = false;
}

bool TDataFile::WriteHeader(bool ForceHeader) {
    if (!ForceHeader && !FHeader.IsDirty)
        return false;
    // Each write moves the stamp by one, which is what StampMayHaveMoved and CheckForChanges look
    // for.
    FHeader.UpdateStamp = AddWrapping(FHeader.UpdateStamp, 1);
    FHeader.LastUpdated = rtl::CurrentClock().NowLocal() - StoredDateTimeBias;
    uint8_t image[DataHeaderSize];
    EncodeDataHeader(FHeader, image);
    WriteAt(0, image, DataHeaderSize);
    FOwner.SetWrittenTo(true);
    // Cleared only after WriteAt has returned, so a write that throws leaves the header marked for
    // another attempt.
    FHeader.IsDirty = false;
    return true;
}

void TDataFile::RestoreHeader() {
    PutBackHeader(FHeader, FKeptHeader);
}

void TDataFile::UpdateHeaderStamp() {
    StampHeader(FOwner, FHeader);
}

void TDataFile::ClearHeader() {
    TBufferedFile::ClearHeader();
    // Only the counters of the rows go back to their start. The field layout, the encryption
    // settings and LastBlobSignature stay as they are.
    FHeader.UpdateStamp = 0;
    FHeader.NextFreeRecord = 0;
    FHeader.NextEndingRecord = 1;
    FHeader.LastRecordID = 0;
    FHeader.LastAutoIncID = 0;
    FHeader.RecordCount = 0;
    FHeader.IsDirty = true;
}

bool TDataFile::StampMayHaveMoved() {
    // Without a mapped header the stamp cannot be looked at cheaply, so the answer is true,
    // meaning only that it may have moved.
    const uint8_t *head = MappedHead(DataHeaderSize);
    if (head == nullptr)
        return true;
    // The stamp is aligned at the start of a page: one whole load, never
    // half of a write.
    const uint32_t stored =
        le32toh(__atomic_load_n(reinterpret_cast<const uint32_t *>(head + DataHeaderStampOffset), __ATOMIC_ACQUIRE));
    return static_cast<int32_t>(stored) != FHeader.UpdateStamp;
}

bool TDataFile::CheckForChanges() {
    int32_t stamp = FHeader.UpdateStamp;
    ReadHeader();
    // Compared for inequality, not for growth, because ClearHeader can set the stamp back to 0. By
    // now FHeader already holds the values from the file.
    return stamp != FHeader.UpdateStamp;
}

void TDataFile::UpdateHeader(int32_t NewLocaleID, uint16_t NewUserMajorVersion, uint16_t NewUserMinorVersion,
                             bool NewEncrypted, const TMD5Digest &NewDigest, std::string_view NewDescription,
                             int32_t NewIndexPageSize, int32_t NewBlobBlockSize, int32_t NewLastAutoIncID) {
    FHeader.LocaleID = NewLocaleID;
    FHeader.UserMajorVersion = NewUserMajorVersion;
    FHeader.UserMinorVersion = NewUserMinorVersion;
    // WriteFieldDefinitions goes by this flag when it writes. Definitions written before the flag
    // changes would not match what ReadFieldDefinitions expects afterwards.
    FHeader.Encrypted = NewEncrypted;
    FHeader.Digest = NewDigest;
    FHeader.Description = std::string(NewDescription.substr(0, MaxDescriptionLength));
    FHeader.IndexPageSize = NewIndexPageSize;
    FHeader.BlobBlockSize = NewBlobBlockSize;
    FHeader.LastAutoIncID = NewLastAutoIncID;
    FHeader.IsDirty = true;
}

// Field definitions -------------------------------------------------------------------

void TDataFile::SetFieldDefinitions(std::span<const TFieldDefinition> Definitions) {
    // Checked before the count is narrowed to 16 bits below.
    if (Definitions.size() > MaxFieldCount)
        RaiseFileError(DUVUZO_FLDLIMIT);
    FFieldDefinitions.clear();
    FHeader.FieldCount = static_cast<uint16_t>(Definitions.size());
    FHeader.BlobFieldCount = 0;
    FHeader.IsDirty = true;
    int64_t length = RecordHeaderSize;
    for (const TFieldDefinition &definition : Definitions) {
        FFieldDefinitions.push_back(definition);
        if (definition.DataType == dtBlob && ++FHeader.BlobFieldCount > MaxBlobFieldCount)
            RaiseFileError(DUVUZO_BLOBLIMIT);
        if (!definition.ExpressionField)
            length += int64_t(definition.DataSize) + 1;
    }
    // Rounds up to a multiple of 8: 61 becomes 68 / 8 * 8 = 64, and 64 stays 64. The sum is
    // 64-bit, so the limit is compared before anything is cut to 16 bits.
    length = (length + 7) / 8 * 8;
    if (length > MaxRecordLength)
        RaiseFileError(DUVUZO_RECTOOBIG);
    FHeader.RecordLength = static_cast<uint16_t>(length);
    FFieldsAreDirty = true;
}

void TDataFile::ReadFieldDefinitions() {
    size_t count = FHeader.FieldCount;
    std::vector<uint8_t> area(count * FieldDefinitionSize);
    if (!area.empty())
        ReadAt(DataHeaderSize, area.data(), static_cast<int32_t>(area.size()), false);
    if (FHeader.Encrypted && !area.empty())
        FOwner.Decrypt(area.data(), static_cast<uint32_t>(area.size()));
    // Decoded into a local list and moved in at the end, so a failed read or decryption leaves the
    // previous definitions in place.
    std::vector<TFieldDefinition> definitions(count);
    for (size_t i = 0; i < count; ++i)
        DecodeFieldDefinition(area.data() + i * FieldDefinitionSize, definitions[i]);
    FFieldDefinitions = std::move(definitions);
    FFieldsAreDirty = false;
}

bool TDataFile::WriteFieldDefinitions() {
    if (!FFieldsAreDirty)
        return false;
    // Encryption works on this encoded copy, so FFieldDefinitions stays readable. The area is
    // enciphered as a single run, just as ReadFieldDefinitions deciphers it.
    std::vector<uint8_t> area(FFieldDefinitions.size() * FieldDefinitionSize);
    for (size_t i = 0; i < FFieldDefinitions.size(); ++i)
        EncodeFieldDefinition(FFieldDefinitions[i], area.data() + i * FieldDefinitionSize);
    if (!area.empty()) {
        if (FHeader.Encrypted)
            FOwner.Encrypt(area.data(), static_cast<uint32_t>(area.size()));
        WriteAt(DataHeaderSize, area.data(), static_cast<int32_t>(area.size()));
    }
    if (FOwner.ForceBufferFlush())
        Flush();
    FFieldsAreDirty = false;
    return true;
}

// Positions count from 1; -1 and -2 stand for the built-in record ID and record hash, and 0 or a
// position past the end gives null. A returned pointer into the list no longer holds once
// SetFieldDefinitions or CloseFile has cleared it.
TFieldDefinition *TDataFile::GetFieldDefinitionByPos(int32_t FieldIndex) {
    if (FieldIndex == -1)
        return &FRecordIDField;
    if (FieldIndex == -2)
        return &FRecordHashField;
    if (FieldIndex < 1 || static_cast<size_t>(FieldIndex) > FFieldDefinitions.size())
        return nullptr;
    return &FFieldDefinitions[static_cast<size_t>(FieldIndex) - 1];
}

TFieldDefinition *TDataFile::GetFieldDefinitionByNumber(uint16_t FieldNum) {
    if (FieldNum == RecordIDFieldNum)
        return &FRecordIDField;
    if (FieldNum == RecordHashFieldNum)
        return &FRecordHashField;
    for (size_t i = 0; i < FFieldDefinitions.size(); ++i) {
        if (FFieldDefinitions[i].FieldNum != FieldNum)
            continue;
        // A field's number need not equal its place, so the place is refreshed on each find:
        // number 7 found second gets FieldPos 2.
        FFieldDefinitions[i].FieldPos = static_cast<uint16_t>(i + 1);
        return &FFieldDefinitions[i];
    }
    return nullptr;
}

TFieldDefinition *TDataFile::GetFieldDefinitionByName(std::string_view NameOfField) {
    int32_t position = GetFieldNumber(NameOfField);
    TFieldDefinition *definition = GetFieldDefinitionByPos(position);
    // The built-in fields have negative positions, which would not survive the cast to 16 bits: -1
    // would become 65535.
    if (definition != nullptr && position > 0)
        definition->FieldPos = static_cast<uint16_t>(position);
    return position != 0 ? definition : nullptr;
}

int32_t TDataFile::GetFieldNumber(std::string_view NameOfField) const {
    // The built-in names are tried first, so they win over a table field of the same name.
    if (rtl::SameTextCp1252(NameOfField, FRecordIDField.FieldName))
        return -1;
    if (rtl::SameTextCp1252(NameOfField, FRecordHashField.FieldName))
        return -2;
    for (size_t i = 0; i < FFieldDefinitions.size(); ++i)
        if (rtl::SameTextCp1252(NameOfField, FFieldDefinitions[i].FieldName))
            return static_cast<int32_t>(i + 1);
    return 0;
}

void TDataFile::UpdateFieldDefinitionByPos(int32_t FieldIndex, const TFieldDefinition &Buffer) {
    if (FieldIndex < 1 || static_cast<size_t>(FieldIndex) > FFieldDefinitions.size())
        DataEngine().RaiseError(DUVUZO_OUTOFRANGE, {.DatabaseName = ProperDataDirectoryName(),
                                                    .TableName = TableName(),
                                                    .FieldName = std::to_string(FieldIndex)});
    // Only attributes that leave the record layout alone are copied. DataType, DataSize and Offset
    // keep their values, so the record length stays right; texts are cut to their maximum lengths.
    TFieldDefinition &d = FFieldDefinitions[static_cast<size_t>(FieldIndex) - 1];
    d.FieldNum = Buffer.FieldNum;
    d.FieldName = Buffer.FieldName.substr(0, MaxFieldNameLength);
    d.SubType = Buffer.SubType;
    d.Description = Buffer.Description.substr(0, MaxFieldTextLength);
    d.Required = Buffer.Required;
    d.Minimum = Buffer.Minimum.substr(0, MaxFieldTextLength);
    d.Maximum = Buffer.Maximum.substr(0, MaxFieldTextLength);
    d.Default = Buffer.Default.substr(0, MaxFieldTextLength);
    FFieldsAreDirty = true;
}

// Counters ------------------------------------------------------------------------------

template <typename T> void TDataFile::SetCounter(T &Counter, T Value) {
    // Setting an equal value does not dirty the header, which avoids a write that would move the
    // stamp for nothing.
    if (Counter == Value)
        return;
    Counter = Value;
    MarkHeaderDirty();
}

void TDataFile::SetRecordCount(int32_t Value) {
    SetCounter(FHeader.RecordCount, Value);
}

void TDataFile::IncRecordCount() {
    FHeader.RecordCount = AddWrapping(FHeader.RecordCount, 1);
    MarkHeaderDirty();
}

void TDataFile::DecRecordCount() {
    FHeader.RecordCount = AddWrapping(FHeader.RecordCount, -1);
    MarkHeaderDirty();
}

int32_t TDataFile::GetNextFreeRecordNumber() const {
    // With a free chain starting at 4 and NextEndingRecord at 11 the answer is 4; with an empty
    // chain it is 11. Nothing is taken here: the chain or the end has to be advanced separately.
    return FHeader.NextFreeRecord != 0 ? FHeader.NextFreeRecord : FHeader.NextEndingRecord;
}

void TDataFile::SetNextFreeRecordNumber(int32_t Value) {
    SetCounter(FHeader.NextFreeRecord, Value);
}

void TDataFile::SetLastRecordID(int32_t Value) {
    SetCounter(FHeader.LastRecordID, Value);
}

int32_t TDataFile::GetNextRecordID() {
    // After 2,147,483,647 the IDs start over at 1 and may meet rows that
    // still carry them. The insert path finds such an ID in the automatic
    // primary index and refuses the record as a key violation (9729), so a
    // repeated ID never overwrites or corrupts a row.
    return NextID(FHeader.LastRecordID);
}

void TDataFile::SetLastAutoIncID(int32_t Value) {
    SetCounter(FHeader.LastAutoIncID, Value);
}

void TDataFile::SetLastBlobSignature(int32_t Value) {
    SetCounter(FHeader.LastBlobSignature, Value);
}

int32_t TDataFile::GetNextBlobSignature() {
    return NextID(FHeader.LastBlobSignature);
}

int32_t TDataFile::NextID(int32_t &Counter) {
    // The counter is advanced first and then returned, so it holds the last ID given out: after 41
    // the caller gets 42.
    Counter = IncrementID(Counter);
    MarkHeaderDirty();
    return Counter;
}

// Locks ------------------------------------------------------------------------------------

bool TDataFile::RecordLockInRange(int32_t RecordNumber) const {
    return RecordNumber >= 1 && RecordNumber <= DataEngine().RecordLockRange();
}

bool TDataFile::SemaphoreInRange(int32_t Semaphore) const {
    return Semaphore >= 1 && Semaphore <= DataEngine().SemaphoreLockRange();
}

bool TDataFile::RecordRegion(int32_t RecordNumber, bool LockIt) {
    // Record locks count downwards from RecordLockByte. If that is 1000 and the range is 100,
    // record 1 locks byte 999 and record 100 locks byte 900. A number out of range gives false
    // without touching a lock.
    return RecordLockInRange(RecordNumber) && LockRegion(DataEngine().RecordLockByte() - RecordNumber, 1, LockIt);
}

bool TDataFile::TableRegion(bool LockIt) {
    TDataEngine &engine = DataEngine();
    // Covers exactly the bytes of all lockable records: in the same example it starts at 900 and
    // runs for 100 bytes, up to 999. The table lock and the record locks therefore meet in the
    // same bytes.
    return LockRegion(engine.RecordLockByte() - engine.RecordLockRange(), engine.RecordLockRange(), LockIt);
}

bool TDataFile::CoverRecords() {
    TDataEngine &engine = DataEngine();
    // This range must stay the same as the one in TableRegion.
    return CoverRegion(engine.RecordLockByte() - engine.RecordLockRange(), engine.RecordLockRange());
}

bool TDataFile::SemaphoreRegion(int32_t Semaphore, bool LockIt) {
    // Semaphores follow the same downward scheme from a base of their own, with 1 as the lowest
    // valid number.
    return SemaphoreInRange(Semaphore) && LockRegion(DataEngine().SemaphoreLockByte() - Semaphore, 1, LockIt);
}

bool TDataFile::LockRecord(int32_t RecordToLock) {
    // A false result can mean a number out of range as well as a lock that was not obtained; the
    // caller cannot tell them apart from it.
    return RecordRegion(RecordToLock, true);
}
bool TDataFile::UnlockRecord(int32_t RecordToUnlock) {
    return RecordRegion(RecordToUnlock, false);
}
bool TDataFile::LockTable() {
    return TableRegion(true);
}
bool TDataFile::UnlockTable() {
    return TableRegion(false);
}
bool TDataFile::LockSemaphore(int32_t SemaphoreToLock) {
    return SemaphoreRegion(SemaphoreToLock, true);
}
bool TDataFile::UnlockSemaphore(int32_t SemaphoreToUnlock) {
    return SemaphoreRegion(SemaphoreToUnlock, false);
}

} // namespace engine
