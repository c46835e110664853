// The upgrade of a table of the older formats (versions 0 to 5) to the
// current one. The old files are read whole and every size, count and
// position they store is checked against them before anything is built;
// the new files are built in memory, written under temporary names and
// swapped in together, so a failure at any point leaves a usable table.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/cursors/remote_cursor.h"
#include "engine/cursors/step_progress.h"
#include "engine/sessions/commit_journal.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/file_operations.h"
#include "engine/storage/md5.h"
#include "engine/storage/os/os_layer.h"
#include "engine/storage/tables/index_page.h"
#include "engine/storage/text/locales.h"
#include "engine/storage/text/text_routines.h"
#include "engine/storage/values/sql_literals.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/case_map.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/number_format.h"

namespace engine {

namespace {

using TBytes = std::vector<uint8_t>;

std::string NowText() {
    return rtl::DateTimeToStr(rtl::CurrentClock().NowLocal());
}

// Copies the bytes out instead of casting the pointer, because values in the old layouts sit at
// odd positions, such as the BLOB header's count at byte 13. There is no bounds check here: the
// caller must already have measured the buffer.
template <typename T> T Load(const uint8_t *At) {
    T value{};
    std::memcpy(&value, At, sizeof value);
    return value;
}

template <typename T> void Store(uint8_t *At, T Value) {
    std::memcpy(At, &Value, sizeof Value);
}

// Sizes of the older layouts; "Wide" is versions 3 to 5. Index pages
// follow the index header, numbered from 1; a version-5 table names the
// first page of its full-text parameters' chain in the header.
constexpr int64_t OldIndexPageSize = 4096;
// Counted from the start of the index file. It is read for version 5 alone, whose 4096-byte index
// header contains it.
constexpr size_t OldTextParamsPageAt = 3950;
// The sizes that differ between the narrow and the wide layout. KeyFieldsAt counts from the start
// of an index entry, not from the start of the file.
struct TOldLayout {
    bool Wide;
    size_t FieldEntrySize;
    size_t IndexHeaderSize;
    size_t IndexEntrySize;
    size_t KeyFieldsAt;
};

// Ten fields take 7680 bytes of definitions from version 3 on and 2650 before it, so a wrong
// choice here shifts the place where the records are looked for.
TOldLayout LayoutOf(uint8_t Version) {
    if (Version >= 3)
        return {true, 768, 4096, 120, 54};
    return {false, 265, 2560, 76, 36};
}

// Where a field's value sits in an old entry of its table's layout.
struct TOldFieldEntry {
    // Byte positions within one entry. Minimum, Maximum and Default are texts of a length byte and
    // 50 characters, which is why they lie 51 bytes apart: 94, 145, 196.
    size_t Offset, Required, Minimum, Maximum, Default;
};

TOldFieldEntry EntryOf(const TOldLayout &Layout) {
    if (Layout.Wide)
        return {90, 92, 94, 145, 196};
    return {88, 90, 92, 143, 194};
}

// An old text of a length byte and at most Room characters; false when the
// length byte claims more.
bool ReadShortText(const uint8_t *At, size_t Room, std::string &Text) {
    // Text is left as it was when the length is refused. Without this test a damaged length byte
    // would pull the neighbouring values of the entry into the text.
    if (At[0] > Room)
        return false;
    Text.assign(reinterpret_cast<const char *>(At + 1), At[0]);
    return true;
}

// The old field of one converted definition: where it was and how it was
// stored.
struct TOldField {
    uint16_t Offset = 0;
    uint16_t Size = 0; // presence byte included
};

// What the checks learn about the old table, for the steps that build the new one. Header is
// decoded from the old file and later turned into the new header in place, so the old record
// length and block size are kept in members of their own.
struct TUpgradePlan {
    uint8_t Version = 0;
    TOldLayout Layout{};
    TDataHeader Header;
    std::vector<TFieldDefinition> Fields;
    // Runs parallel to Fields: the same index gives a field's new definition there and its old
    // place here.
    std::vector<TOldField> OldFields;
    // Finished log lines, held back until the new files have been written.
    std::vector<std::string> RenamedFields;
    // Byte position of slot 1 in the old data file, just past the field definitions.
    int64_t RecordsAt = 0;
    int32_t Slots = 0;
    uint16_t OldRecordLength = 0;
    int32_t OldBlockSize = 0;
    // The highest block number a reference or link may name. It stays 0 when there is no BLOB
    // file, so a record that still names a block is then refused.
    int32_t OldBlocks = 0;
};

// Block number of an old byte offset into the BLOB file; -1 when the offset
// names no block start.
int32_t BlockOfOffset(int64_t Offset, int32_t BlockSize) {
    // Offset 0 stands for no block and stays 0. With blocks of 512 bytes, an offset of
    // BlobHeaderSize gives block 1, BlobHeaderSize + 512 gives block 2, and BlobHeaderSize + 100
    // gives -1. BlockSize must not be 0, as it divides.
    if (Offset == 0)
        return 0;
    if (Offset < int64_t(BlobHeaderSize) || (Offset - int64_t(BlobHeaderSize)) % BlockSize != 0)
        return -1;
    return static_cast<int32_t>((Offset - int64_t(BlobHeaderSize)) / BlockSize + 1);
}

std::string Upgraded(const std::string &What) {
    return What + " upgraded to latest table version " + TDataEngine::VersionToStr(CurrentTableVersion);
}

} // namespace

// Turns a minimum, maximum or default typed in the table's locale into SQL text: a keyword such as
// "Now" becomes CURRENT_TIMESTAMP, a date, time or number becomes a literal. Text that cannot be
// parsed comes back unchanged rather than failing the upgrade.
std::string TDataCursor::ConvertLegacyDefaultValue(const std::string &Text, uint8_t DataType,
                                                   const rtl::TFormatSettings &Settings) {
    if (Text.empty())
        return Text;
    // Used for the keyword comparisons alone; the parsers get the text as it was typed.
    const std::string upper = rtl::UpperCaseCp1252(Text);
    rtl::TDateTime value = 0;
    switch (DataType) {
    case dtDate:
        if (upper == "DATE")
            return "CURRENT_DATE";
        if (rtl::TryStrToDate(Text, value, Settings))
            return DateToSQLStr(value);
        return Text;
    case dtTime:
        if (upper == "TIME")
            return "CURRENT_TIME";
        if (rtl::TryStrToTime(Text, value, Settings))
            return TimeToSQLStr(true, value);
        return Text;
    case dtTimestamp:
        if (upper == "NOW")
            return "CURRENT_TIMESTAMP";
        if (upper == "DATE")
            return "CURRENT_DATE";
        if (upper == "TIME")
            return "CURRENT_TIME";
        // The fullest form is tried first. A text that is refused as date and time together is
        // tried as a date and then as a time, and the literal is of the kind that matched.
        if (rtl::TryStrToDateTime(Text, value, Settings))
            return DateTimeToSQLStr(true, value);
        if (rtl::TryStrToDate(Text, value, Settings))
            return DateToSQLStr(value);
        if (rtl::TryStrToTime(Text, value, Settings))
            return TimeToSQLStr(true, value);
        return Text;
    case dtFloat: {
        double number = 0;
        return rtl::TryStrToFloat(Text, number, Settings) ? FloatToSQLStr(number) : Text;
    }
    case dtBCD: {
        double number = 0;
        if (!rtl::TryStrToFloat(Text, number, Settings))
            return Text;
        return CurrencyToSQLStr(rtl::Currency::FromExtended(number));
    }
    // The remaining types keep their text as it is.
    default:
        return Text;
    }
}

// Works on a closed table in one pass: read, check, build in memory, write temporaries, swap,
// repair. Up to the temporaries a refusal needs no cleaning up; after that each stage has its own
// way back, and the order of the stages must stay as it is for those to work.
void TDataCursor::UpgradeTable(bool SendProgress, bool SendLog) {
    CheckTransaction();
    CheckNotOpen();
    CheckExclusive();
    CheckNotReadOnly();
    // A remote table is upgraded wholly on the other side, after the checks above have passed
    // here.
    if (FRemote)
        return FRemote->UpgradeTable(SendProgress, SendLog);

    TDataEngine &engine = DataEngine();
    const std::string name = ProperTableName();
    const bool inMemory = FDataDirectory.InMemory();
    const std::string base = FDataDirectory.Directory() + FTableName;
    auto pathWith = [&](const std::string &Extension) {
        return SetFileExtension(base, engine.DataExtension(), Extension);
    };
    // Does not return, since RaiseError throws. The code after a check relies on that and uses the
    // checked value without testing it again.
    auto refuse = [&](uint16_t Code, const std::string &Why) {
        engine.RaiseError(Code, {.DatabaseName = ProperDataDirectoryName(), .TableName = name, .Message = Why});
    };
    // A whole file, read under an exclusive open; none when it is missing
    // and Optional.
    auto readWhole = [&](const std::string &Path, bool Optional, TBytes &Bytes) {
        TEngineFile file(engine);
        file.SetFileName(Path);
        file.SetInMemory(inMemory);
        // False is returned for a missing optional file alone. A missing file that is required
        // goes on to OpenFile.
        if (Optional && !file.Exists())
            return false;
        file.SetExclusive(true);
        file.OpenFile();
        try {
            const int64_t size = file.GetSize();
            // ReadAt takes its length as a 32-bit count, so a file past 2147483647 bytes could not
            // be read in one call.
            if (size > int64_t(std::numeric_limits<int32_t>::max()))
                refuse(DUVUZO_FILECORRUPT, "the file is too large to upgrade");
            Bytes.assign(static_cast<size_t>(size), 0);
            // An empty file is still a file that exists: the result is true with no bytes, and it
            // is for the caller to refuse the size.
            if (size > 0)
                file.ReadAt(0, Bytes.data(), static_cast<int32_t>(size), false);
        } catch (...) {
            // The exclusive open must not outlive a failed read.
            file.CloseFile();
            throw;
        }
        file.CloseFile();
        return true;
    };

    TBytes oldData;
    readWhole(pathWith(engine.DataExtension()), false, oldData);
    if (oldData.size() < OlderDataHeaderSize)
        refuse(DUVUZO_HEADERCORRUPT, "the data file is shorter than its header");
    // Read straight from byte 8, before the header is decoded, because the version decides whether
    // these bytes are an older header at all.
    const uint8_t version = oldData[8];
    const std::string current = TDataEngine::VersionToStr(CurrentTableVersion);
    // A table that needs no upgrade is no error: the method logs the fact and returns with the
    // files as they were.
    if (version == CurrentTableVersion) {
        DoLog(name + " is already at the highest table version of " + current + ", upgrade aborted");
        return;
    }
    if (version > CurrentTableVersion) {
        DoLog(name + " is already at a higher table version then the current engine version, upgrade aborted");
        return;
    }

    TUpgradePlan plan;
    plan.Version = version;
    plan.Layout = LayoutOf(version);
    DecodeOlderDataHeader(oldData.data(), plan.Header);
    // An alias into the plan, not a copy. It describes the old table until the new header is
    // filled in after the records.
    TDataHeader &header = plan.Header;
    // The older format scrambled an encrypted table with seeds this engine
    // does not have.
    if (header.Encrypted)
        refuse(DUVUZO_OLDVERSION,
               "an encrypted table of format version " + TDataEngine::VersionToStr(version) + " cannot be upgraded");
    DoLog("Upgrade of table " + name + " to version " + current + " started at " + NowText());

    // The header's sizes against the file ------------------------------------------------
    const uint16_t fieldCount = header.FieldCount;
    // Taken now because header.RecordLength is overwritten with the new length further down, while
    // the record loop still needs the old one.
    plan.OldRecordLength = header.RecordLength;
    if (fieldCount == 0 || fieldCount > MaxFieldCount || header.BlobFieldCount > fieldCount ||
        header.BlobFieldCount > MaxBlobFieldCount)
        refuse(DUVUZO_HEADERCORRUPT, "the field count does not fit the format");
    // The record loop copies the first RecordHashOffset bytes of each slot unchanged, so a shorter
    // record would have it read into the next slot.
    if (plan.OldRecordLength <= RecordHashOffset)
        refuse(DUVUZO_HEADERCORRUPT, "the record length is too small");
    // Computed in 64 bits from the field count. Once this position is known to lie within the
    // file, the definition loop may read its entries without further size checks.
    plan.RecordsAt = int64_t(OlderDataHeaderSize) + int64_t(fieldCount) * int64_t(plan.Layout.FieldEntrySize);
    if (plan.RecordsAt > int64_t(oldData.size()))
        refuse(DUVUZO_HEADERCORRUPT, "the field definitions run past the end of the data file");
    // NextEndingRecord is one past the last slot, so 1 means a table without slots and anything
    // lower cannot be right.
    if (header.NextEndingRecord < 1)
        refuse(DUVUZO_HEADERCORRUPT, "the record slot count is negative");
    plan.Slots = header.NextEndingRecord - 1;
    // The product is taken in 64 bits: 100000 slots of 30000 bytes make 3000000000, which a 32-bit
    // integer cannot hold. Bytes after the last slot are tolerated and ignored.
    if (int64_t(plan.Slots) * plan.OldRecordLength > int64_t(oldData.size()) - plan.RecordsAt)
        refuse(DUVUZO_FILECORRUPT, "the record slots run past the end of the data file");
    if (header.NextFreeRecord < 0 || header.NextFreeRecord > plan.Slots)
        refuse(DUVUZO_HEADERCORRUPT, "the free-record chain starts outside the file");

    // Field definitions -------------------------------------------------------------------
    TLocaleSettings localeSettings;
    // The texts of the older definitions are parsed with the locale named in the table's header,
    // not with the settings of the machine running the upgrade.
    GetDefaultLocaleSettings(header.LocaleID, localeSettings);
    rtl::TFormatSettings localeFormat;
    ApplyLocaleSettings(localeSettings, localeFormat);
    const TOldFieldEntry entry = EntryOf(plan.Layout);
    TStepProgress fieldSteps(*this, "Upgrading field definitions for " + name);
    fieldSteps.Report(0);
    // New offsets are handed out afresh in definition order, each field taking its presence byte
    // and DataSize bytes. The old offsets serve for reading alone.
    uint16_t nextOffset = RecordHeaderSize;
    for (uint16_t i = 0; i < fieldCount; ++i) {
        const uint8_t *at = oldData.data() + OlderDataHeaderSize + size_t(i) * plan.Layout.FieldEntrySize;
        TFieldDefinition field;
        field.FieldNum = Load<uint16_t>(at);
        // The name occupies bytes 2 to 32 and the description 33 to 83, which leads up to the type
        // at 84. The first text that does not fit stops the reading, and the refusal follows once
        // the type has been read too.
        bool textsFit = ReadShortText(at + 2, 30, field.FieldName) && ReadShortText(at + 33, 50, field.Description) &&
                        ReadShortText(at + entry.Minimum, 50, field.Minimum) &&
                        ReadShortText(at + entry.Maximum, 50, field.Maximum) &&
                        ReadShortText(at + entry.Default, 50, field.Default);
        field.DataType = at[84];
        field.SubType = at[85];
        field.Length = at[86];
        field.Decimals = at[87];
        field.Required = at[entry.Required] != 0;
        // The byte at 93 is taken as the character case from version 4 on. A value above
        // fcUpperCase becomes fcNoChange instead of a refusal.
        if (version >= 4)
            field.CharCase = at[93] <= fcUpperCase ? at[93] : uint8_t{fcNoChange};
        if (!textsFit || !IsValidDataType(field.DataType) || field.DataType == dtUnknown)
            refuse(DUVUZO_HEADERCORRUPT, "field definition " + std::to_string(i + 1) + " is not readable");
        // A BLOB that is neither memo nor graphic loses its subtype. The subtypes of other fields
        // are left alone.
        if (field.DataType == dtBlob && field.SubType != sdtMemo && field.SubType != sdtGraphic)
            field.SubType = sdtNone;
        // The data size comes from the definition and not from the file. It has to be set before
        // the old size below, which is derived from it.
        SetFieldDataSize(field);
        SetFieldDataDecimals(field);
        TOldField old;
        old.Offset = Load<uint16_t>(at + entry.Offset);
        // Most values have the same width in both layouts. The exceptions follow: a BLOB reference
        // of 5 bytes, or 9 once it carries a signature, and a BCD field kept as an 8-byte currency
        // with its presence byte.
        old.Size = static_cast<uint16_t>(field.DataSize + 1);
        if (field.DataType == dtBlob)
            old.Size = version <= 3 ? 5 : 9;
        else if (field.DataType == dtBCD && version <= 4)
            old.Size = 9;
        // This is what keeps the record loop inside a slot, as it reads at these offsets
        // unchecked. A field at offset 100 with size 9 needs a record of at least 109 bytes.
        if (old.Offset < RecordHashOffset || int32_t(old.Offset) + old.Size > plan.OldRecordLength)
            refuse(DUVUZO_HEADERCORRUPT, "field " + field.FieldName + " lies outside the old record");
        // Version 5 texts are taken over as they stand.
        if (version <= 4) {
            field.Minimum = ConvertLegacyDefaultValue(field.Minimum, field.DataType, localeFormat);
            field.Maximum = ConvertLegacyDefaultValue(field.Maximum, field.DataType, localeFormat);
            field.Default = ConvertLegacyDefaultValue(field.Default, field.DataType, localeFormat);
        }
        // The match ignores case. Index definitions name their fields by number, so a rename here
        // needs no change there.
        if (rtl::SameTextCp1252(field.FieldName, "RecordID") || rtl::SameTextCp1252(field.FieldName, "RecordHash")) {
            const std::string renamed = ("_" + field.FieldName).substr(0, MaxFieldNameLength);
            plan.RenamedFields.push_back("Field name '" + field.FieldName + "'" +
                                         " is a reserved field name and has been changed to '" + renamed + "'");
            field.FieldName = renamed;
        }
        field.Offset = nextOffset;
        // Summed in 32 bits before the cast below, because a 16-bit sum could wrap and pass as a
        // small offset.
        if (int32_t(nextOffset) + field.DataSize + 1 > MaxRecordLength)
            refuse(DUVUZO_HEADERCORRUPT, "the upgraded record would be too long");
        nextOffset = static_cast<uint16_t>(nextOffset + field.DataSize + 1);
        // Both lists must grow together, as the record loop pairs them by index.
        plan.Fields.push_back(field);
        plan.OldFields.push_back(old);
        fieldSteps.Report(i + 1, fieldCount);
    }
    // Rounded up to a multiple of 8, then raised to the minimum: fields ending at 61 give 64, and
    // fields ending at 64 stay at 64.
    const int32_t recordLength = std::max<int32_t>(MinRecordLength, (int32_t(nextOffset) + 7) / 8 * 8);
    // The fields were measured before rounding, so the rounded length is tested once more.
    if (recordLength > MaxRecordLength)
        refuse(DUVUZO_HEADERCORRUPT, "the upgraded record would be too long");
    // Counted from the definitions themselves, since the signatures given to the BLOBs of versions
    // 0 to 3 are computed from this number.
    int32_t blobFields = 0;
    for (const TFieldDefinition &field : plan.Fields)
        blobFields += field.DataType == dtBlob ? 1 : 0;
    if (blobFields != header.BlobFieldCount)
        refuse(DUVUZO_HEADERCORRUPT, "the BLOB field count does not match the field definitions");

    // The old BLOB file's layout ------------------------------------------------------------
    TBytes oldBlob;
    // The file is looked for only when there are BLOB fields. Its absence is accepted here, and
    // the records are then held to having no BLOB content.
    const bool hasBlobFile = blobFields > 0 && readWhole(pathWith(engine.BlobExtension()), true, oldBlob);
    TBlobHeader blobHeader;
    plan.OldBlockSize = header.BlobBlockSize;
    // The new block size is the old one rounded up to a multiple of 8, so 500 becomes 504. It is
    // never smaller than the old, and a whole old block fits into a new one.
    const int32_t newBlockSize = (plan.OldBlockSize + 7) / 8 * 8;
    if (hasBlobFile) {
        // A block must have room for its header and at least one byte. This also keeps the size
        // that BlockOfOffset divides by above zero.
        if (oldBlob.size() < BlobHeaderSize || plan.OldBlockSize < int32_t(BlockHeaderSize) + 1 ||
            !IsValidBlobBlockSize(newBlockSize))
            refuse(DUVUZO_MEMOCORRUPT, "the BLOB file's header or block size is not readable");
        blobHeader.UpdateStamp = Load<int32_t>(oldBlob.data());
        blobHeader.NextFreeBlock = Load<int32_t>(oldBlob.data() + 9);
        blobHeader.NextEndingBlock = Load<int32_t>(oldBlob.data() + 13);
        // Up to version 4 the header holds byte offsets, later block numbers. An ending offset of
        // 0 means no blocks and becomes 1. An offset that hits no block start becomes -1, which
        // the range check below refuses.
        if (version <= 4) {
            blobHeader.NextFreeBlock = BlockOfOffset(blobHeader.NextFreeBlock, plan.OldBlockSize);
            blobHeader.NextEndingBlock =
                blobHeader.NextEndingBlock == 0 ? 1 : BlockOfOffset(blobHeader.NextEndingBlock, plan.OldBlockSize);
        }
        plan.OldBlocks = blobHeader.NextEndingBlock - 1;
        if (plan.OldBlocks < 0 || blobHeader.NextFreeBlock < 0 || blobHeader.NextFreeBlock > plan.OldBlocks ||
            int64_t(plan.OldBlocks) * plan.OldBlockSize > int64_t(oldBlob.size()) - int64_t(BlobHeaderSize))
            refuse(DUVUZO_MEMOCORRUPT, "the BLOB blocks run past the end of the BLOB file");
    } else if (blobFields > 0 && !IsValidBlobBlockSize(newBlockSize)) {
        // Even without a BLOB file the size goes into the new data header, so it has to be a valid
        // one.
        refuse(DUVUZO_HEADERCORRUPT, "the BLOB block size is not readable");
    }

    // Records -------------------------------------------------------------------------------
    TBytes newData(DataHeaderSize + size_t(fieldCount) * FieldDefinitionSize +
                   size_t(plan.Slots) * size_t(recordLength));
    // Points into newData, which must not be resized while the records are being written.
    uint8_t *records = newData.data() + DataHeaderSize + size_t(fieldCount) * FieldDefinitionSize;
    // Filled by the record loop for versions 0 to 3 and read by the block loop, so the records
    // have to be converted before the blocks.
    std::unordered_map<int32_t, int32_t> firstBlockSignatures;
    // The new record as the hash sees it: header and BLOB fields stay zero, the other fields are
    // copied in. It is cleared for each slot so that nothing of the previous record is hashed.
    TBytes hashCopy(static_cast<size_t>(recordLength));
    TStepProgress recordSteps(*this, "Upgrading records for " + name);
    recordSteps.Report(0);
    // Slots are converted one for one, deleted ones included, and keep their numbers. That is why
    // the free-record start in the header needs no translation.
    for (int32_t slot = 1; slot <= plan.Slots; ++slot) {
        const uint8_t *old = oldData.data() + plan.RecordsAt + int64_t(slot - 1) * plan.OldRecordLength;
        uint8_t *now = records + size_t(slot - 1) * size_t(recordLength);
        std::memcpy(now, old, RecordHashOffset);
        std::fill(hashCopy.begin(), hashCopy.end(), uint8_t{0});
        // Counts the record's BLOB fields from 1, as a part of the signature below.
        int32_t blobPosition = 0;
        for (size_t i = 0; i < plan.Fields.size(); ++i) {
            const TFieldDefinition &field = plan.Fields[i];
            const uint8_t *from = old + plan.OldFields[i].Offset;
            uint8_t *to = now + field.Offset;
            if (field.DataType == dtBlob) {
                ++blobPosition;
                to[0] = from[0];
                int32_t block = Load<int32_t>(from + BlobReferenceOffset);
                // The lower bound of 1 keeps the division from failing where no BLOB file was
                // there to have its block size checked.
                if (version <= 4)
                    block = BlockOfOffset(block, std::max(plan.OldBlockSize, 1));
                // Block 0 is a BLOB without content and passes. The -1 of an offset that hits no
                // block start is refused here.
                if (block < 0 || block > plan.OldBlocks)
                    refuse(DUVUZO_MEMOCORRUPT,
                           "record " + std::to_string(slot) + " names a BLOB outside the BLOB file");
                // Versions 0 to 3 kept no signature, so one is made from slot and field. With 3
                // BLOB fields, the second one in slot 2 gets (2 - 1) * 3 + 2 = 5, a number no
                // other field of the table gets.
                const int32_t signature =
                    version <= 3 ? (slot - 1) * blobFields + blobPosition : Load<int32_t>(from + BlobSignatureOffset);
                Store<int32_t>(to + BlobReferenceOffset, block);
                Store<int32_t>(to + BlobSignatureOffset, signature);
                // The block loop stamps the same signature on the chain's first block, so that
                // reference and block agree.
                if (block > 0 && version <= 3)
                    firstBlockSignatures[block] = signature;
                // Leaves before the copy into hashCopy, so block numbers and signatures have no
                // part in the record's hash.
                continue;
            }
            // Up to version 4 the value is a raw 8-byte currency after the presence byte; it is
            // rewritten as BCD with the field's own decimals.
            if (field.DataType == dtBCD && version <= 4) {
                to[0] = from[0];
                rtl::BcdValue value{};
                rtl::CurrencyToBCD(field.Decimals, value, rtl::Currency::FromRaw(Load<int64_t>(from + 1)));
                std::memcpy(to + 1, &value, std::min<size_t>(sizeof value, field.DataSize));
            } else {
                std::memcpy(to, from, size_t(field.DataSize) + 1);
                // An auto-increment field is marked present whatever the old presence byte said,
                // so it does not come out as NULL.
                if (field.DataType == dtInteger && field.SubType == sdtAutoInc)
                    to[0] = 1;
            }
            std::memcpy(hashCopy.data() + field.Offset, to, size_t(field.DataSize) + 1);
        }
        // Hashes the whole new length after the record header, padding included, and replaces
        // whatever the old slot held there.
        PutRecordHash(now,
                      MD5DigestOfBuffer(hashCopy.data() + RecordHeaderSize, size_t(recordLength) - RecordHeaderSize));
        recordSteps.Report(slot, plan.Slots);
    }

    // The new data header and definitions.
    header.VersionNum = CurrentTableVersion;
    header.FileSignature = engine.SignatureDigest();
    // The loop did not tell live slots from deleted ones, so no count is known at this point.
    header.RecordCount = 0;
    header.RecordLength = static_cast<uint16_t>(recordLength);
    header.BlobBlockSize = newBlockSize;
    // The highest signature given above: with 3 BLOB fields and 4 slots the last one is (4 - 1) *
    // 3 + 3 = 12, which is 3 * 4.
    if (version <= 3)
        header.LastBlobSignature = blobFields * plan.Slots;
    // The same size as an old index page, which lets the full-text parameter pages be copied
    // whole.
    header.IndexPageSize = 4096;
    EncodeDataHeader(header, newData.data());
    for (size_t i = 0; i < plan.Fields.size(); ++i)
        EncodeFieldDefinition(plan.Fields[i], newData.data() + DataHeaderSize + i * FieldDefinitionSize);

    // Index definitions ------------------------------------------------------------------
    TBytes oldIndex;
    // Stays empty when the table has no index file, and that emptiness later keeps an index file
    // from being written.
    TBytes newIndex;
    if (readWhole(pathWith(engine.IndexExtension()), true, oldIndex)) {
        const TOldLayout &layout = plan.Layout;
        // The fixed positions read below, up to 3978, are used for the wide layout alone and lie
        // within its 4096 bytes.
        if (oldIndex.size() < layout.IndexHeaderSize)
            refuse(DUVUZO_INDEXCORRUPT, "the index file is shorter than its header");
        const uint8_t count = oldIndex[13];
        if (count > MaxSecondaryIndexes)
            refuse(DUVUZO_INDEXCORRUPT, "the index count does not fit the format");
        // Goes by the stored field number, not by the position in the list, and gives null for a
        // number no field has.
        auto fieldByNumber = [&](uint16_t Number) -> const TFieldDefinition * {
            for (const TFieldDefinition &field : plan.Fields)
                if (field.FieldNum == Number)
                    return &field;
            return nullptr;
        };
        // A count of 0 passes here. An ordinary index with no key fields is refused separately,
        // while a full-text index may have none.
        auto keyFieldsValid = [&](const uint8_t *Numbers, uint8_t Count) {
            if (Count > 16)
                return false;
            for (uint8_t k = 0; k < Count; ++k) {
                const uint16_t number = Load<uint16_t>(Numbers + 2 * k);
                if (fieldByNumber(number) == nullptr)
                    return false;
            }
            return true;
        };
        TIndexHeader indexHeader;
        indexHeader.UpdateStamp = Load<int32_t>(oldIndex.data());
        indexHeader.VersionNum = CurrentTableVersion;
        indexHeader.FileSignature = engine.SignatureDigest();
        // No key pages are carried over from the old file, so the page numbering starts again at
        // 1. Only the full-text parameters may add pages below.
        indexHeader.NextEndingPage = 1;
        indexHeader.IndexCount = count;
        newIndex.assign(size_t(IndexFileHeaderSize), 0);
        TStepProgress indexSteps(*this, "Upgrading index definitions for " + name);
        indexSteps.Report(0);
        // Slot 0 holds the primary index, 1 to the count the others; a
        // table marked as having no primary key gets the automatic one.
        const bool noPrimaryKey = layout.Wide && oldIndex[3978] != 0;
        // The loop includes count itself, because slot 0 comes on top of the counted indexes. With
        // count 2 it runs over slots 0, 1 and 2, or 1 and 2 without a primary key.
        for (uint8_t i = noPrimaryKey ? 1 : 0; i <= count; ++i) {
            const uint8_t *at = oldIndex.data() + 14 + size_t(i) * layout.IndexEntrySize;
            TIndexDefinition index;
            // The flags follow one another from here. The narrow entry has no compression byte, so
            // its key field count stands where the wide entry keeps the compression: byte 35
            // against bytes 36 and 37.
            const size_t flagsAt = layout.Wide ? 33 : 32;
            if (!ReadShortText(at, 30, index.IndexName))
                refuse(DUVUZO_INDEXCORRUPT, "index definition " + std::to_string(i + 1) + " is not readable");
            index.KeyDescending = at[flagsAt] != 0;
            // The old entry has one direction for the whole index, which is given to every key
            // field.
            index.KeyDescendingFields.fill(index.KeyDescending);
            index.KeyCaseInsensitive = at[flagsAt + 1] != 0;
            index.KeyUnique = at[flagsAt + 2] != 0;
            index.KeyCompressionType = layout.Wide ? at[flagsAt + 3] : uint8_t{icNone};
            index.KeyFieldCount = at[layout.Wide ? flagsAt + 4 : flagsAt + 3];
            if (index.KeyCompressionType > icFull || index.KeyFieldCount == 0 ||
                !keyFieldsValid(at + layout.KeyFieldsAt, index.KeyFieldCount))
                refuse(DUVUZO_INDEXCORRUPT, "index " + index.IndexName + " names fields the table lacks");
            // The stored key size is not trusted: it is the room of the
            // converted key fields, as a creation gives it.
            int32_t keySize = index.KeyUnique ? 0 : RecordIDSuffixSize;
            // Each key field needs its key size and one byte more: a unique index on fields of 4
            // and 20 bytes has a key of 5 + 21 = 26. An index that is not unique also has room for
            // the record ID suffix.
            for (uint8_t k = 0; k < index.KeyFieldCount; ++k) {
                index.KeyFields[k] = Load<uint16_t>(at + layout.KeyFieldsAt + 2 * k);
                // The pointer cannot be null, since keyFieldsValid has found each of these numbers
                // before.
                const TFieldDefinition &keyField = *fieldByNumber(index.KeyFields[k]);
                if (keyField.DataType == dtBlob)
                    refuse(DUVUZO_INDEXCORRUPT, "index " + index.IndexName + " has a BLOB key field");
                keySize += GetFieldKeySize(keyField) + 1;
            }
            if (keySize > MaxKeyLength)
                refuse(DUVUZO_INDEXCORRUPT, "index " + index.IndexName + " has too long a key");
            index.KeySize = static_cast<uint16_t>(keySize);
            // The primary index goes without a name.
            if (i == 0)
                index.IndexName.clear();
            EncodeIndexDefinition(index, newIndex.data() + IndexHeaderSize + size_t(i) * IndexDefinitionSize);
            indexSteps.Report(i + 1, count + 1);
        }
        if (noPrimaryKey)
            EncodeIndexDefinition(MakeAutoPrimaryIndexDefinition(), newIndex.data() + IndexHeaderSize);
        // The full-text definition is written for every version, at its fixed position. Version 5
        // is the one that fills in key fields from the old header.
        TIndexDefinition text = MakeFullTextIndexDefinition();
        if (version == 5) {
            text.KeyFieldCount = oldIndex[3891];
            if (!keyFieldsValid(oldIndex.data() + 3908, text.KeyFieldCount))
                refuse(DUVUZO_INDEXCORRUPT, "the full-text index names fields the table lacks");
            for (uint8_t k = 0; k < text.KeyFieldCount; ++k)
                text.KeyFields[k] = Load<uint16_t>(oldIndex.data() + 3908 + 2 * k);
        }
        EncodeIndexDefinition(text, newIndex.data() + IndexHeaderSize + size_t(FullTextIndexPos) * IndexDefinitionSize);
        if (version == 5) {
            // The full-text parameters' chain, followed through the old
            // file's pages and copied whole to pages 1, 2, ... of the new
            // one, linked in that order. Its stream is read by the repair.
            const int64_t oldPages = (int64_t(oldIndex.size()) - int64_t(layout.IndexHeaderSize)) / OldIndexPageSize;
            // A page met twice means the chain runs in a circle; it is refused, which guarantees
            // that the loop ends.
            std::unordered_set<int32_t> seen;
            int32_t copied = 0;
            // A chain through old pages 7, 3 and 9 becomes pages 1, 2 and 3 with right links 2, 3
            // and 0. A first page of 0 means there are no parameters and nothing is copied.
            for (int32_t page = Load<int32_t>(oldIndex.data() + OldTextParamsPageAt); page != 0;) {
                if (page < 1 || page > oldPages || !seen.insert(page).second)
                    refuse(DUVUZO_INDEXCORRUPT, "the full-text parameters run outside the index file");
                const uint8_t *from = oldIndex.data() + layout.IndexHeaderSize + size_t(page - 1) * OldIndexPageSize;
                TPageHeader pageHeader;
                DecodePageHeader(from, pageHeader);
                if (pageHeader.PageType != ptData)
                    refuse(DUVUZO_INDEXCORRUPT,
                           "the full-text parameters' page " + std::to_string(page) + " holds something else");
                // From here on page is the next one in the chain, while from still points at the
                // page being copied.
                page = pageHeader.RightNumber;
                ++copied;
                newIndex.insert(newIndex.end(), from, from + OldIndexPageSize);
                // Taken after the insert, which may move the buffer and would leave an earlier
                // pointer dangling.
                uint8_t *to = newIndex.data() + newIndex.size() - OldIndexPageSize;
                pageHeader.RightNumber = page != 0 ? copied + 1 : 0;
                EncodePageHeader(pageHeader, to);
            }
            if (copied > 0) {
                indexHeader.DataRootPages[FullTextIndexPos] = 1;
                indexHeader.NextEndingPage = copied + 1;
            }
        }
        // Encoded last, because the root page and the ending page are known only after the chain
        // has been copied.
        EncodeIndexHeader(indexHeader, newIndex.data());
    }

    // BLOB blocks ----------------------------------------------------------------------------
    TBytes newBlob;
    if (hasBlobFile) {
        blobHeader.VersionNum = CurrentTableVersion;
        blobHeader.FileSignature = engine.SignatureDigest();
        // Zeroed first, so the bytes a rounded-up block gains at its end are zero.
        newBlob.assign(BlobHeaderSize + size_t(plan.OldBlocks) * size_t(newBlockSize), 0);
        EncodeBlobHeader(blobHeader, newBlob.data());
        TStepProgress blockSteps(*this, "Upgrading BLOB blocks for " + name);
        blockSteps.Report(0);
        // Blocks keep their numbers, so the references already written into the records stay
        // right.
        for (int32_t block = 1; block <= plan.OldBlocks; ++block) {
            const uint8_t *from = oldBlob.data() + BlobHeaderSize + size_t(block - 1) * size_t(plan.OldBlockSize);
            uint8_t *to = newBlob.data() + BlobHeaderSize + size_t(block - 1) * size_t(newBlockSize);
            std::memcpy(to, from, size_t(plan.OldBlockSize));
            TBlockHeader blockHeader;
            DecodeBlockHeader(to, blockHeader);
            // The links were byte offsets up to version 4, like the references in the records. One
            // that hits no block start becomes -1 and is refused below.
            if (version <= 4) {
                blockHeader.PrevNumber = BlockOfOffset(blockHeader.PrevNumber, plan.OldBlockSize);
                blockHeader.NextNumber = BlockOfOffset(blockHeader.NextNumber, plan.OldBlockSize);
            }
            if (blockHeader.PrevNumber < 0 || blockHeader.PrevNumber > plan.OldBlocks || blockHeader.NextNumber < 0 ||
                blockHeader.NextNumber > plan.OldBlocks)
                refuse(DUVUZO_MEMOCORRUPT, "BLOB block " + std::to_string(block) + " links outside the BLOB file");
            // Finds something for versions 0 to 3 alone, and there just for the first block of a
            // chain. Other blocks keep the signature they had.
            if (auto found = firstBlockSignatures.find(block); found != firstBlockSignatures.end())
                blockHeader.Signature = found->second;
            EncodeBlockHeader(blockHeader, to);
            blockSteps.Report(block, plan.OldBlocks);
        }
    }

    // Nothing was written so far. The new files go under temporary names
    // first, and are swapped in only once all of them exist.
    struct TNewFile {
        // Borrowed from the buffers above, which must stay unchanged until the files are written.
        const TBytes *Bytes;
        std::string Extension;
        // The extension the old file is kept under. It is the way back if the swap or the repair
        // fails, and a successful upgrade does not delete it here.
        std::string UpgradeExtension;
        std::string TempName{};
        // Set after both renames of a file have succeeded. It tells the rollback which files to
        // turn back, and dropTemporaries which temporary names are no longer in use.
        bool Swapped = false;
    };
    std::vector<TNewFile> files{{&newData, engine.DataExtension(), engine.DataUpgradeExtension()}};
    if (!newIndex.empty())
        files.push_back({&newIndex, engine.IndexExtension(), engine.IndexUpgradeExtension()});
    if (hasBlobFile)
        files.push_back({&newBlob, engine.BlobExtension(), engine.BlobUpgradeExtension()});
    // Skips files that never got a temporary name and files already swapped, so it can be called
    // after a failure at any stage before the repair.
    auto dropTemporaries = [&] {
        for (TNewFile &file : files)
            if (!file.TempName.empty() && !file.Swapped)
                DeleteFile(engine, file.TempName, inMemory);
    };
    try {
        for (TNewFile &file : files) {
            // The name is stored before the file is opened, so that dropTemporaries finds it if
            // the open or the write fails. It lies in the table's own directory, where the swap is
            // then a plain rename.
            file.TempName = GetTempFileName(engine, FDataDirectory.Directory(), file.Extension, inMemory, false);
            TEngineFile out(engine);
            out.SetFileName(file.TempName);
            out.SetInMemory(inMemory);
            out.SetExclusive(true);
            out.OpenFile();
            try {
                out.WriteAt(0, file.Bytes->data(), static_cast<int32_t>(file.Bytes->size()));
                // The new bytes are flushed before an old file is moved out of the way.
                out.Flush();
            } catch (...) {
                out.CloseFile();
                throw;
            }
            out.CloseFile();
        }
    } catch (...) {
        dropTemporaries();
        throw;
    }
    // Held back until the new files exist, so an upgrade refused by one of the checks does not
    // report anything as upgraded.
    for (const std::string &line : plan.RenamedFields)
        DoLog(line);
    DoLog(Upgraded("Field definitions of " + name));
    DoLog(Upgraded(std::to_string(plan.Slots) + " records of " + name));
    if (!newIndex.empty())
        DoLog(Upgraded("Index definitions of " + name));
    if (hasBlobFile) {
        DoLog(Upgraded("BLOB header of " + name));
        DoLog(Upgraded(std::to_string(plan.OldBlocks) + " BLOB blocks of " + name));
    }

    // The swap: each old file to its upgrade extension, the new one in its
    // place. A failure puts back what was swapped.
    try {
        for (TNewFile &file : files) {
            const std::string live = pathWith(file.Extension);
            const std::string kept = pathWith(file.UpgradeExtension);
            TEngineFile keptFile(engine);
            keptFile.SetFileName(kept);
            keptFile.SetInMemory(inMemory);
            // A file left from an earlier upgrade would occupy the name the live file is about to
            // take.
            if (keptFile.Exists())
                keptFile.DeleteFile();
            TEngineFile liveFile(engine);
            liveFile.SetFileName(live);
            liveFile.SetInMemory(inMemory);
            liveFile.RenameFile(kept);
            TEngineFile newFile(engine);
            newFile.SetFileName(file.TempName);
            newFile.SetInMemory(inMemory);
            try {
                newFile.RenameFile(live);
            } catch (...) {
                // At this point the old file has moved and nothing stands in its place. Swapped is
                // still false, so the outer rollback passes this file by and it has to be put back
                // here.
                liveFile.RenameFile(live);
                throw;
            }
            file.Swapped = true;
        }
    } catch (...) {
        for (auto file = files.rbegin(); file != files.rend(); ++file)
            if (file->Swapped) {
                const std::string live = pathWith(file->Extension);
                // The new file goes back to its temporary name first, which frees the live name
                // for the old one. With Swapped cleared, dropTemporaries then deletes it.
                RenameFile(engine, live, inMemory, file->TempName);
                RenameFile(engine, pathWith(file->UpgradeExtension), inMemory, live);
                file->Swapped = false;
            }
        dropTemporaries();
        throw;
    }

    // Closing the repaired table drops the callbacks: the last line still
    // goes to the caller.
    const auto logCallback = FLogCallback;
    try {
        // Works on the files under their live names, so it can run only after the whole swap. The
        // upgrade has left the record count at zero and the indexes without key pages.
        RepairTable(false, true, SendProgress, SendLog, true, false);
    } catch (...) {
        // A table upgraded but not repaired is no table: the old files go
        // back in place, and a journal the repair's write-back left, which
        // names the new files' bytes, goes with the new files; its idle mark,
        // if owed, is flushed before the files change under it.
        const std::string journal = JournalFileName(FDataDirectory.Directory(), TableName(), engine.DataExtension());
        if (!inMemory)
            TDataTable::PayOwedJournalFlush(engine, journal);
        // The temporary names are gone by now, so the new files are deleted outright, and each old
        // file returns from its upgrade extension to the name just freed.
        for (auto file = files.rbegin(); file != files.rend(); ++file) {
            const std::string live = pathWith(file->Extension);
            DeleteFile(engine, live, inMemory);
            RenameFile(engine, pathWith(file->UpgradeExtension), inMemory, live);
        }
        DeleteFile(engine, journal, inMemory);
        throw;
    }
    // Put back for the closing line alone; both callbacks are cleared right after it, so neither
    // remains set once the upgrade has returned.
    FLogCallback = logCallback;
    DoLog("Upgrade of table " + name + " to version " + current + " completed at " + NowText());
    FSteppedProgressCallback = {};
    FLogCallback = {};
}

} // namespace engine
