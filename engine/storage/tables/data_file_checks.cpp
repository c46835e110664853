// Checking and repairing a data file's header and field definitions against
// the rules of the format and the size of the file.
#include <algorithm>
#include <string>

#include "engine/storage/data_engine.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/record.h"
#include "engine/storage/text/char_sets.h"
#include "engine/storage/text/locales.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/case_map.h"

namespace engine {

namespace {

// dtUnknown needs its own test beside IsValidDataType, since a stored field must have a real type.
// CheckHeader refuses a type that fails here, while RepairHeader can only report it.
bool IsKnownType(uint8_t DataType) {
    return DataType != dtUnknown && IsValidDataType(DataType);
}

// Types whose Length the definition declares.
bool HasLength(uint8_t DataType) {
    // Every other type takes its size from the type alone, so its stored Length must be 0.
    return DataType == dtString || DataType == dtBytes || DataType == dtVarBytes;
}

// Ask only for types that pass HasLength. The limit depends on the sub-type: a declared length of
// 300 passes in general but is too long for sdtWideChar.
uint16_t MaxLength(const TFieldDefinition &Definition) {
    return Definition.SubType == sdtWideChar ? 256 : 512;
}

// For values of 0 and up: 61 gives 68 / 8 = 8, so 64, while 64 gives 71 / 8 = 8 and stays 64.
int64_t RoundUpTo8(int64_t Value) {
    return (Value + 7) / 8 * 8;
}

// Index itself is skipped, as a name would match itself. Both fields of a clashing pair can answer
// true, so a caller that renames must do it in place, one field at a time.
bool SameNameAsAnother(const std::vector<TFieldDefinition> &Definitions, size_t Index) {
    for (size_t j = 0; j < Definitions.size(); ++j)
        if (j != Index &&
            rtl::SameTextCp1252(Definitions[Index].FieldName, rtl::TrimControls(Definitions[j].FieldName)))
            return true;
    return false;
}

// RepairHeader has no need of this test, because it renumbers every field by position.
bool SameNumberAsAnother(const std::vector<TFieldDefinition> &Definitions, size_t Index) {
    for (size_t j = 0; j < Definitions.size(); ++j)
        if (j != Index && Definitions[j].FieldNum == Definitions[Index].FieldNum)
            return true;
    return false;
}

// Counted afresh from the definitions, so that RepairHeader has a figure to hold the header's
// stored count against.
int32_t BlobFieldsOf(const std::vector<TFieldDefinition> &Definitions) {
    int32_t count = 0;
    for (const TFieldDefinition &d : Definitions)
        if (d.DataType == dtBlob)
            ++count;
    return count;
}

} // namespace

// Locale 0 skips the locale test. The fields are then walked in stored order while the offset each
// one must have is summed up, and the total gives the record length that the file size is measured
// with. Each stage relies on the one before it having passed.
void TDataFile::CheckHeader() {
    if (FHeader.LocaleID != 0 && !IsInstalledLocale(FHeader.LocaleID))
        RaiseFileError(DUVUZO_CANNOTLOADLDDRV);
    int64_t expected = RecordHeaderSize;
    for (size_t i = 0; i < FFieldDefinitions.size(); ++i) {
        TFieldDefinition &d = FFieldDefinitions[i];
        // The size is derived again from the definition before the offset sum uses it, so a stale
        // DataSize cannot shift the expected offsets.
        SetFieldDataSize(d);
        SetFieldDataDecimals(d);
        // The tests run left to right and stop at the first failure, so a blank name is turned
        // down before its first character is looked at.
        bool valid = !rtl::TrimControls(d.FieldName).empty() && IsIdentStartChar(d.FieldName[0]) &&
                     d.FieldName.size() <= MaxFieldNameLength && !SameNameAsAnother(FFieldDefinitions, i) &&
                     !SameNumberAsAnother(FFieldDefinitions, i) && IsKnownType(d.DataType) &&
                     (HasLength(d.DataType) ? d.Length <= MaxLength(d) : d.Length == 0) &&
                     IsValidDefaultValue(d.Default, d.DataType) && IsValidDefaultValue(d.Minimum, d.DataType) &&
                     IsValidDefaultValue(d.Maximum, d.DataType) && (d.Decimals == 0 || d.DataType == dtBCD) &&
                     d.FieldNum == i + 1;
        // A computed column takes no room in the record.
        if (valid && !d.ExpressionField) {
            valid = d.Offset == expected;
            // A field takes its data size and one byte more: with a DataSize of 4 at offset 40,
            // the next stored field must lie at 45.
            expected += d.DataSize + 1;
        }
        if (!valid)
            RaiseFileError(DUVUZO_HEADERCORRUPT);
    }
    // The match must be exact, so a slot longer than the definitions need is refused as well.
    // Definitions that end at 61 require a RecordLength of 64.
    if (FHeader.RecordLength != RoundUpTo8(expected))
        RaiseFileError(DUVUZO_HEADERCORRUPT);
    // With slots of 64 bytes, a body of 6400 bytes holds 100 records, so NextEndingRecord must be
    // 101 and NextFreeRecord lie in 0..100. A body of 6410 bytes leaves 10 over and is refused. A
    // file no longer than its header counts as 0 records.
    int64_t body = GetSize() - GetHeaderSize();
    int64_t records = body > 0 ? body / FHeader.RecordLength : 0;
    if ((body > 0 && body % FHeader.RecordLength != 0) || FHeader.NextEndingRecord != records + 1 ||
        FHeader.NextFreeRecord < 0 || FHeader.NextFreeRecord > records)
        RaiseFileError(DUVUZO_HEADERCORRUPT);
}

// Applies much the same rules as CheckHeader but carries on after a fault. Each fix is made in
// place before the next test, so later tests and sums see the repaired values; with VerifyOnly
// they see the stored ones, apart from the recomputed sizes and decimals. The result is false once
// a fault was found, even if it was fixed.
bool TDataFile::RepairHeader(TCacheCursor *DataCursor, bool VerifyOnly) {
    bool valid = true;
    // A null cursor only silences the log; the fault still counts in the result.
    auto report = [&](const std::string &Message) {
        valid = false;
        if (DataCursor != nullptr)
            DataCursor->DoLog(Message);
    };
    const std::string suffix = VerifyOnly ? " in table header" : " in table header, error fixed";
    // Empty in a verifying run, where no message may speak of fixing.
    const std::string unfixable = VerifyOnly ? "" : ", error cannot be fixed";

    int64_t expected = RecordHeaderSize;
    for (size_t i = 0; i < FFieldDefinitions.size(); ++i) {
        TFieldDefinition &d = FFieldDefinitions[i];
        SetFieldDataSize(d);
        SetFieldDataDecimals(d);
        // Messages name the field as stored, before any fix of it.
        const std::string number = std::to_string(d.FieldNum);
        const std::string name = d.FieldName;

        if (rtl::TrimControls(d.FieldName).empty()) {
            report("Invalid field name (blank) for field # " + number + suffix);
            if (!VerifyOnly)
                d.FieldName = "Repaired_Fld" + number;
        } else if (!IsIdentStartChar(d.FieldName[0])) {
            report("Invalid field name (first character) for field " + name + suffix);
            // The cut drops the last character of a name already at full length, so the added "_"
            // cannot make it too long for the test below.
            if (!VerifyOnly)
                d.FieldName = ("_" + d.FieldName).substr(0, MaxFieldNameLength);
        }
        if (d.FieldName.size() > MaxFieldNameLength) {
            report("Invalid field name (too long) for field " + name + suffix);
            if (!VerifyOnly)
                d.FieldName.resize(MaxFieldNameLength);
        }
        // If fields 2 and 5 are both called Total, field 2 becomes _2Total, and field 5 then no
        // longer clashes and keeps its name. A verifying run renames nothing and reports both. The
        // cut takes characters from the end, so the number in front survives.
        if (SameNameAsAnother(FFieldDefinitions, i)) {
            report("Invalid field name (duplicate) for field " + name + suffix);
            // The field's number makes the name unique; a name cannot start
            // with a digit, so it is led by "_" to pass the header check.
            if (!VerifyOnly)
                d.FieldName = ("_" + number + d.FieldName).substr(0, MaxFieldNameLength);
        }
        if (!IsKnownType(d.DataType))
            report("Invalid field data type (Unknown) for field " + name + " in table header" + unfixable);
        if (HasLength(d.DataType)) {
            std::string head = "Invalid field length for field " + name + " in table header (";
            if (d.Length > MaxLength(d)) {
                report(head + std::to_string(d.Length) + ")" + (VerifyOnly ? "" : ", error fixed"));
                if (!VerifyOnly) {
                    d.Length = MaxLength(d);
                    // The offsets below are summed from DataSize, so it has to follow the
                    // shortened length at once.
                    SetFieldDataSize(d);
                }
            } else if (d.Length == 0) {
                // Nothing in the definition tells how long the field was meant to be, so the
                // length stays 0.
                report(head + "0)" + unfixable);
            }
        } else if (d.Length != 0) {
            report("Invalid field length for field " + name + suffix);
            if (!VerifyOnly) {
                d.Length = 0;
                SetFieldDataSize(d);
            }
        }
        if (!IsValidDefaultValue(d.Default, d.DataType)) {
            report("Invalid default value for field " + name + suffix);
            if (!VerifyOnly)
                d.Default.clear();
        }
        if (!IsValidDefaultValue(d.Minimum, d.DataType)) {
            report("Invalid minimum value for field " + name + suffix);
            if (!VerifyOnly)
                d.Minimum.clear();
        }
        if (!IsValidDefaultValue(d.Maximum, d.DataType)) {
            report("Invalid maximum value for field " + name + suffix);
            if (!VerifyOnly)
                d.Maximum.clear();
        }
        if (d.Decimals != 0 && d.DataType != dtBCD) {
            report("Invalid field decimals for field " + name + suffix);
            if (!VerifyOnly) {
                d.Decimals = 0;
                SetFieldDataDecimals(d);
            }
        }
        if (!d.ExpressionField) {
            // Expected rests on the sizes after the fixes above, so shortening one field also
            // moves the offsets of the stored fields behind it.
            if (d.Offset != expected) {
                report("Invalid field offset for field " + name + suffix);
                if (!VerifyOnly)
                    d.Offset = static_cast<uint16_t>(expected);
            }
            // The sum goes by sizes, never by the stored offset, so one wrong offset is reported
            // once and does not make the following fields look wrong too.
            expected += d.DataSize + 1;
        }
        // Giving each field its position as number also removes duplicates. It comes last because
        // the messages and new names use the stored number.
        if (d.FieldNum != i + 1) {
            report("Invalid field number for field " + name + suffix);
            if (!VerifyOnly)
                d.FieldNum = static_cast<uint16_t>(i + 1);
        }
    }

    // The record length the definitions need. Definitions that need more
    // than a slot can hold leave the stored length (checked on open) alone.
    int64_t length = RoundUpTo8(expected);
    // The largest multiple of 8 that passes is 65528; definitions ending at 65529 round up to
    // 65536 and are too long. The substitute length is at least MinRecordLength, which keeps the
    // divisions below from dividing by zero.
    if (length > MaxRecordLength) {
        report("Invalid physical record length in table header" + unfixable);
        length = std::max<int64_t>(FHeader.RecordLength, MinRecordLength);
    } else if (FHeader.RecordLength != length) {
        report(VerifyOnly ? "Invalid physical record length in table header"
                          : "Invalid physical record length in table header, error fixed");
        if (!VerifyOnly)
            FHeader.RecordLength = static_cast<uint16_t>(length);
    }

    int64_t size = GetSize();
    // A file shorter than its header counts as having no records, not a negative number of them.
    int64_t body = std::max<int64_t>(size - GetHeaderSize(), 0);
    int64_t remainder = body % length;
    if (remainder != 0) {
        report(VerifyOnly ? "Physical records not aligned on even record size boundaries"
                          : "Physical records not aligned on even record size boundaries, error fixed");
        // Cut at the table's write-back, inside its journal.
        if (!VerifyOnly)
            CutAtWriteBack();
    }
    // Only whole slots count: 6410 bytes at 64 give 100 records, which is also what remains once
    // the odd 10 bytes are cut.
    int64_t records = body / length;
    if (FHeader.NextEndingRecord != records + 1) {
        report(VerifyOnly ? "Physical record count not correct" : "Physical record count not correct, error fixed");
        if (!VerifyOnly)
            FHeader.NextEndingRecord = static_cast<int32_t>(records + 1);
    }
    // 0 stands for an empty chain and is valid; a pointer past the last slot would lead outside
    // the file.
    if (FHeader.NextFreeRecord < 0 || FHeader.NextFreeRecord > records) {
        report(VerifyOnly ? "Invalid next free record pointer" : "Invalid next free record pointer, error fixed");
        if (!VerifyOnly)
            FHeader.NextFreeRecord = 0;
    }
    int32_t blobFields = BlobFieldsOf(FFieldDefinitions);
    if (FHeader.BlobFieldCount != blobFields) {
        report(VerifyOnly ? "Invalid BLOB field count in table header"
                          : "Invalid BLOB field count in table header, error fixed");
        if (!VerifyOnly)
            FHeader.BlobFieldCount = static_cast<uint16_t>(blobFields);
    }
    // Done even when no fault was found: both dirty flags are set, so that the header and the
    // definitions count as changed and get written.
    if (!VerifyOnly) {
        // The table's repair rebuilds the free chain.
        FHeader.VersionNum = CurrentTableVersion;
        FHeader.NextFreeRecord = 0;
        FHeader.IsDirty = true;
        FFieldsAreDirty = true;
    }
    return valid;
}

} // namespace engine
