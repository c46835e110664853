// Field values in record buffers: reading and writing them under the rules
// of their types, and a new record's default values.
#include <algorithm>
#include <cstring>

#include "engine/cursors/data_cursor.h"
#include "engine/expressions/stored_values.h"
#include "engine/storage/os/os_layer.h"
#include "engine/storage/text/locale_text.h"
#include "engine/storage/values/numeric.h"
#include "engine/storage/values/sql_literals.h"
#include "platform/rtl/case_map.h"

namespace engine {

namespace {

// The hidden fields: -1 the record ID, -2 the record hash (also in their
// unsigned forms).
bool IsRecordIDField(int32_t FieldNum) {
    return FieldNum == -1 || FieldNum == RecordIDFieldNum;
}

bool IsRecordHashField(int32_t FieldNum) {
    return FieldNum == -2 || FieldNum == RecordHashFieldNum;
}

bool IsKeyword(std::string_view Text, std::string_view Keyword) {
    return rtl::SameTextCp1252(Text, Keyword);
}

// A decimal default for a field narrower than 32 bits.
int32_t IntegerInRange(std::string_view Text, int32_t Lowest, int32_t Highest) {
    const int32_t value = AnsiStrToInt(Text);
    // The check has to come before the caller narrows to 16 bits: without it, a default of 70000
    // for a dtWord field would be stored as 4464.
    if (value < Lowest || value > Highest)
        RaiseConvertError("'%s' is not a valid integer value", {Text});
    return value;
}

} // namespace

// Zeroing all FRecordSize bytes also clears each presence byte, the same mark WriteField leaves
// for a null value.
void TDataCursor::ClearRecord(uint8_t *RecordBuffer) {
    std::memset(RecordBuffer, 0, static_cast<size_t>(FRecordSize));
}

// Defaults go through WriteDefaultValue straight to WriteField, so nothing here calculates
// expression fields; they stay zeroed until a later PutField of an ordinary field.
void TDataCursor::InitRecord(uint8_t *RecordBuffer) {
    ClearRecord(RecordBuffer);
    if (!FHasDefaultValues)
        return;
    TDataTable &table = OpenTable();
    // Field positions count from 1, so the last one equals FieldCount().
    for (int32_t pos = 1; pos <= table.FieldCount(); ++pos) {
        const TFieldDefinition *field = table.GetFieldDefinitionByPos(pos);
        if (field != nullptr && field->DataType != dtBlob && !field->ExpressionField && !field->Default.empty())
            WriteDefaultValue(*field, RecordBuffer);
    }
}

// Converts the default's text to the field's stored form in a local buffer, then lets WriteField
// place it, so a default obeys the same rules as a value written by a caller. Strings skip the
// buffer and return early.
void TDataCursor::WriteDefaultValue(const TFieldDefinition &Field, uint8_t *RecordBuffer) {
    const std::string &text = Field.Default;
    const rtl::Clock &clock = FDefaultsSource.Clock != nullptr ? *FDefaultsSource.Clock : rtl::CurrentClock();
    auto now = [&] { return SplitDateTime(clock.NowLocal()); };
    // WriteField copies Field.DataSize bytes from here, so the buffer must be at least as large as
    // the widest type handled below.
    uint8_t value[BcdSize] = {};
    switch (Field.DataType) {
    case dtString: {
        if (!IsKeyword(text, "CURRENT_GUID")) {
            WriteField(Field, RecordBuffer, text.c_str(), false);
            return;
        }
        const std::string guid = FDefaultsSource.NewGUID ? FDefaultsSource.NewGUID() : CreateGUIDString();
        // An empty GUID must stop here, because WriteField would take the empty string for a null
        // and the failure would pass unnoticed.
        if (guid.empty())
            Raise(DUVUZO_OSUNKNOWN, Field.FieldName);
        WriteField(Field, RecordBuffer, guid.c_str(), false);
        return;
    }
    case dtDate:
        StoreStored(value, IsKeyword(text, "CURRENT_DATE") ? now().Day : DateTimeToDayNumber(SQLStrToDate(text)));
        break;
    case dtTime:
        StoreStored(value, IsKeyword(text, "CURRENT_TIME") ? now().MSecs : DateTimeToTimeMSecs(SQLStrToTime(text)));
        break;
    case dtTimestamp: {
        // A timestamp is a count of milliseconds: day number times MSecsPerDay plus the time of
        // day. Day 2 at 01:00 gives 2 * 86400000 + 3600000 = 176400000. CURRENT_DATE alone means
        // midnight, and CURRENT_TIME alone falls on EpochDayNumber.
        double stamp;
        if (IsKeyword(text, "CURRENT_TIMESTAMP"))
            stamp = double(now().Day) * MSecsPerDay + now().MSecs;
        else if (IsKeyword(text, "CURRENT_DATE"))
            stamp = double(now().Day) * MSecsPerDay;
        else if (IsKeyword(text, "CURRENT_TIME"))
            stamp = double(EpochDayNumber) * MSecsPerDay + now().MSecs;
        else
            stamp = DateTimeToTimestamp(SQLStrToDateTime(text));
        StoreStored(value, stamp);
        break;
    }
    case dtBoolean:
        StoreStored(value, static_cast<uint16_t>(SQLStrToBoolean(text) ? 1 : 0));
        break;
    case dtSmallInt:
        StoreStored(value, static_cast<int16_t>(IntegerInRange(text, INT16_MIN, INT16_MAX)));
        break;
    case dtWord:
        StoreStored(value, static_cast<uint16_t>(IntegerInRange(text, 0, UINT16_MAX)));
        break;
    case dtInteger:
        StoreStored(value, AnsiStrToInt(text));
        break;
    case dtLargeInt:
        StoreStored(value, AnsiStrToInt64(text));
        break;
    case dtFloat:
        StoreStored(value, SQLStrToFloat(text));
        break;
    case dtBCD: {
        BcdValue bcd{};
        // The scale is capped at MaxBcdScale even if the field declares more decimals.
        CurrencyToBCD(std::min<uint8_t>(Field.DataDecimals, MaxBcdScale), bcd, SQLStrToCurrency(text));
        std::memcpy(value, &bcd, sizeof bcd);
        break;
    }
    default:
        // No other type takes a default.
        return;
    }
    WriteField(Field, RecordBuffer, value, false);
}

TFieldDefinition *TDataCursor::FieldDefinitionFor(int32_t FieldNum, bool Physical) {
    // The cast wraps negative numbers, so -1 looks up 65535.
    const auto number = static_cast<uint16_t>(FieldNum);
    return Physical ? GetPhysicalFieldDefinition(number) : GetFieldDefinition(number);
}

// A field occupies one presence byte at Offset followed by DataSize bytes of data. This writes
// both but recalculates nothing; PutField does that afterwards. A null FieldBuffer makes the field
// null.
void TDataCursor::WriteField(const TFieldDefinition &Field, uint8_t *RecordBuffer, const void *FieldBuffer,
                             bool BlobEmpty) {
    uint8_t *flag = RecordBuffer + Field.Offset;
    uint8_t *data = flag + 1;
    if (FieldBuffer == nullptr) {
        // A BLOB set to null keeps its stored reference; only its presence byte is cleared.
        if (Field.DataType != dtBlob)
            std::memset(data, 0, Field.DataSize);
        *flag = 0;
        return;
    }
    switch (Field.DataType) {
    case dtString: {
        // Clearing first supplies the terminating zero and leaves no remains of a longer old value
        // behind a shorter new one.
        std::memset(data, 0, Field.DataSize);
        const auto *text = static_cast<const char *>(FieldBuffer);
        // DataSize includes the terminating zero: a size of 11 takes at most 10 characters, and
        // longer text is cut.
        size_t length = ::strnlen(text, Field.DataSize > 0 ? Field.DataSize - 1u : 0u);
        // Trailing spaces are dropped except in fixed-length fields. "ab  " is stored as "ab", and
        // text of spaces alone shrinks to length 0 and so becomes null, while a fixed-length field
        // keeps the spaces and counts as present.
        if (Field.SubType != sdtFixedChar)
            while (length > 0 && text[length - 1] == ' ')
                --length;
        std::memcpy(data, text, length);
        if (Field.CharCase == fcLowerCase)
            LocaleLowerCase(FLocaleID, reinterpret_cast<char *>(data));
        else if (Field.CharCase == fcUpperCase)
            LocaleUpperCase(FLocaleID, reinterpret_cast<char *>(data));
        *flag = length > 0 ? 1 : 0;
        break;
    }
    case dtBlob: {
        int32_t reference = 0;
        std::memcpy(&reference, FieldBuffer, sizeof reference);
        StoreStored(data, reference);
        // A negative reference names an open BLOB handle; a block number
        // leaves the presence byte as it is.
        if (reference < 0)
            *flag = BlobEmpty ? 0 : 1;
        break;
    }
    case dtBoolean: {
        uint16_t word = 0;
        std::memcpy(&word, FieldBuffer, sizeof word);
        // Any nonzero word is stored as 1, so 0xFFFF and 1 end up as the same bytes.
        StoreStored(data, static_cast<uint16_t>(word != 0 ? 1 : 0));
        *flag = 1;
        break;
    }
    default:
        // The caller's buffer must supply DataSize bytes already in stored form.
        std::memcpy(data, FieldBuffer, Field.DataSize);
        *flag = 1;
        break;
    }
}

// Hidden fields have no presence byte: their data starts right at Offset and they are never blank.
// With a null FieldBuffer the caller still learns IsBlank for them.
void TDataCursor::GetFieldByRule(int32_t FieldNum, const uint8_t *RecordBuffer, void *FieldBuffer, bool &IsBlank) {
    if (IsRecordIDField(FieldNum) || IsRecordHashField(FieldNum)) {
        const TFieldDefinition hidden =
            IsRecordIDField(FieldNum) ? MakeRecordIDDefinition() : MakeRecordHashDefinition();
        IsBlank = false;
        if (FieldBuffer != nullptr)
            std::memcpy(FieldBuffer, RecordBuffer + hidden.Offset, hidden.DataSize);
        return;
    }
    ReadField(*GetFieldDefinition(static_cast<uint16_t>(FieldNum)), RecordBuffer, FieldBuffer, IsBlank);
}

void TDataCursor::GetPhysicalField(int32_t FieldNum, const uint8_t *RecordBuffer, void *FieldBuffer, bool &IsBlank) {
    if (IsRecordIDField(FieldNum) || IsRecordHashField(FieldNum)) {
        GetField(FieldNum, RecordBuffer, FieldBuffer, IsBlank);
        return;
    }
    ReadField(*GetPhysicalFieldDefinition(static_cast<uint16_t>(FieldNum)), RecordBuffer, FieldBuffer, IsBlank);
}

// Writes to hidden fields are ignored without an error, as are writes to expression fields unless
// WriteToExpressions is set.
void TDataCursor::PutField(int32_t FieldNum, uint8_t *RecordBuffer, const void *FieldBuffer, bool WriteToExpressions,
                           bool BlobEmpty) {
    if (IsRecordIDField(FieldNum) || IsRecordHashField(FieldNum))
        return;
    const TFieldDefinition &field = *GetFieldDefinition(static_cast<uint16_t>(FieldNum));
    if (field.ExpressionField && !WriteToExpressions)
        return;
    WriteField(field, RecordBuffer, FieldBuffer, BlobEmpty);
    // The new value must already be in the buffer when the expressions are calculated. Writing an
    // expression field itself starts no calculation.
    if (!field.ExpressionField)
        CalculateExpressionFields(RecordBuffer);
}

// Unlike PutField, this never writes an expression field and never recalculates, so expression
// fields in the buffer keep their earlier values.
void TDataCursor::PutPhysicalField(int32_t FieldNum, uint8_t *RecordBuffer, const void *FieldBuffer, bool BlobEmpty) {
    if (IsRecordIDField(FieldNum) || IsRecordHashField(FieldNum))
        return;
    const TFieldDefinition &field = *GetPhysicalFieldDefinition(static_cast<uint16_t>(FieldNum));
    if (!field.ExpressionField)
        WriteField(field, RecordBuffer, FieldBuffer, BlobEmpty);
}

// This size and the two counts below come from the open table, whereas ClearRecord works with the
// cursor's own FRecordSize.
int32_t TDataCursor::GetPhysicalRecordSize() const {
    return OpenTable().RecordSize();
}

uint16_t TDataCursor::GetPhysicalFieldCount() const {
    return OpenTable().FieldCount();
}

uint16_t TDataCursor::GetBlobFieldCount() const {
    return OpenTable().BlobFieldCount();
}

} // namespace engine
