/*
 * Checks how a table cursor moves field values between caller buffers and a raw record buffer held
 * in memory. The tests build a one-off table from a list of field definitions, then work on byte
 * vectors of the cursor's record size, so no row has to be inserted or fetched. A field takes one
 * presence byte at its offset, followed by its data bytes. Values go in through PutField or
 * InitRecord and come back through GetField, and the helpers turn C++ values into exact byte
 * images for comparison. Later tests cover hidden fields, position checks and default values.
 */
#include <cstring>
#include <optional>

#include "cursor_fixture.h"
#include "engine/storage/values/numeric.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"

namespace engine {
namespace {

using namespace engine::testing;

// Adds a default text to what Field builds. Decimals has no parameter here, so a BCD definition
// needs it set afterwards, before the table is created.
TFieldDefinition Described(const std::string &Name, uint8_t DataType, uint16_t Length = 0, uint8_t SubType = 0,
                           const std::string &Default = "") {
    TFieldDefinition field = Field(Name, DataType, Length, SubType);
    field.Default = Default;
    return field;
}

// Copies Size bytes starting at Data, which must be readable for that whole length.
std::vector<uint8_t> Bytes(const void *Data, size_t Size) {
    const auto *bytes = static_cast<const uint8_t *>(Data);
    return std::vector<uint8_t>(bytes, bytes + Size);
}

// Takes the value's in-memory bytes, so the type decides the length: Bytes<uint16_t>(7) gives two
// bytes, while a plain Bytes(7) would give the four of an int and fail the size check against a
// boolean field.
template <typename T> std::vector<uint8_t> Bytes(T Value) {
    return Bytes(&Value, sizeof Value);
}

// Text in a field of Size bytes: the characters, then zeros.
std::vector<uint8_t> Text(const std::string &Value, size_t Size) {
    // Zero filling supplies both padding and terminator: "abc" with Size 11 gives three characters
    // and eight zeros. Text of Size characters or more is cut and ends without a zero.
    std::vector<uint8_t> bytes(Size, 0);
    std::memcpy(bytes.data(), Value.data(), std::min(Value.size(), Size));
    return bytes;
}

// PutField receives a bare pointer with no length, so string input has to carry its own
// terminating zero.
std::vector<uint8_t> Terminated(const std::string &Value) {
    return Text(Value, Value.size() + 1);
}

class FieldAccess : public CursorTest {
protected:
    // A table of one field of every type, opened on an exclusive cursor.
    std::unique_ptr<TDataCursor> EveryType(std::vector<TFieldDefinition> Fields) {
        // List order matters to callers: the tests address fields by their 1-based place in the
        // vector passed here.
        TableDescription description;
        description.Fields = Numbered(std::move(Fields));
        std::unique_ptr<TDataCursor> cursor = NewCursor("tipos", true);
        CreateWith(*cursor, description, false, true);
        return cursor;
    }
};

TEST_F(FieldAccess, EachTypeIsWrittenAndReadUnderItsRules) {
    // Letter case and decimals belong to the definition, so they are set before the table is
    // created; the inputs below then show the conversion happening on write.
    TFieldDefinition upper = Field("Upper", dtString, 10);
    upper.CharCase = fcUpperCase;
    TFieldDefinition lower = Field("Lower", dtString, 10);
    lower.CharCase = fcLowerCase;
    TFieldDefinition amount = Field("Amount", dtBCD);
    amount.Decimals = 2;
    std::unique_ptr<TDataCursor> cursor = EveryType(
        {Field("Name", dtString, 10), Field("Fixed", dtString, 10, sdtFixedChar), upper, lower,
         Field("Flag", dtBoolean), Field("Small", dtSmallInt), Field("Whole", dtInteger), Field("Big", dtLargeInt),
         Field("Real", dtFloat), amount, Field("Day", dtDate), Field("Hour", dtTime), Field("Moment", dtTimestamp),
         Field("Count", dtWord), Field("Raw", dtBytes, 4)});
    BcdValue bcd{};
    // The raw currency value counts ten-thousandths, so 123400 is 12.34, held here with two
    // decimals.
    CurrencyToBCD(2, bcd, rtl::Currency::FromRaw(123400));
    struct Case {
        const char *Name;
        uint16_t FieldNum;
        // An empty optional becomes a null pointer in the PutField call, which is how a caller
        // writes NULL.
        std::optional<std::vector<uint8_t>> Input;
        bool Blank;
        // What GetField must hand back, exactly as long as the field's DataSize. For a NULL it is
        // all zeros.
        std::vector<uint8_t> Stored;
    };
    // FieldNum is the place in the list above. Fields 1 and 2 differ just in the fixed-length
    // subtype, so paired rows show its effect: four spaces become NULL in field 1, while three
    // spaces stay a value in field 2. A string of length 10 has 11 data bytes, the last for the
    // terminator, which is why "0123456789ABC" keeps ten characters.
    const std::vector<Case> cases = {
        {"text", 1, Terminated("abc"), false, Text("abc", 11)},
        {"trailing spaces go", 1, Terminated("abc   "), false, Text("abc", 11)},
        {"leading spaces stay", 1, Terminated("  abc"), false, Text("  abc", 11)},
        {"spaces only are NULL", 1, Terminated("    "), true, Text("", 11)},
        {"empty text is NULL", 1, Terminated(""), true, Text("", 11)},
        {"text past the length is cut", 1, Terminated("0123456789ABC"), false, Text("0123456789", 11)},
        {"fixed-length text keeps its spaces", 2, Terminated("ab   "), false, Text("ab   ", 11)},
        {"fixed-length spaces are a value", 2, Terminated("   "), false, Text("   ", 11)},
        {"upper case by the engine's map", 3, Terminated("a\xE7\xE3o x"), false, Text("A\xC7\xC3O X", 11)},
        {"lower case by the engine's map", 4, Terminated("\xC1GUA Y"), false, Text("\xE1gua y", 11)},
        {"a true word of 7", 5, Bytes<uint16_t>(7), false, Bytes<uint16_t>(1)},
        {"false", 5, Bytes<uint16_t>(0), false, Bytes<uint16_t>(0)},
        {"small integer", 6, Bytes<int16_t>(-2), false, Bytes<int16_t>(-2)},
        {"integer", 7, Bytes<int32_t>(-70000), false, Bytes<int32_t>(-70000)},
        {"NULL integer", 7, std::nullopt, true, Bytes<int32_t>(0)},
        {"large integer", 8, Bytes<int64_t>(int64_t(1) << 40), false, Bytes<int64_t>(int64_t(1) << 40)},
        {"float", 9, Bytes(2.5), false, Bytes(2.5)},
        {"BCD", 10, Bytes(&bcd, sizeof bcd), false, Bytes(&bcd, sizeof bcd)},
        {"date", 11, Bytes<int32_t>(738960), false, Bytes<int32_t>(738960)},
        {"time", 12, Bytes<int32_t>(25230250), false, Bytes<int32_t>(25230250)},
        {"timestamp", 13, Bytes(1.5e12), false, Bytes(1.5e12)},
        {"word", 14, Bytes<uint16_t>(65535), false, Bytes<uint16_t>(65535)},
        {"bytes", 15, std::vector<uint8_t>{1, 0, 2, 0}, false, std::vector<uint8_t>{1, 0, 2, 0}},
        {"NULL text", 1, std::nullopt, true, Text("", 11)},
    };
    const int32_t size = cursor->RecordSize();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const TFieldDefinition &field = *cursor->GetFieldDefinitionByPos(c.FieldNum);
        // Stops the test on a mismatch, since a wrong expected length would make the byte
        // comparisons below meaningless.
        ASSERT_EQ(c.Stored.size(), field.DataSize);
        // Bytes around the field show anything written past it.
        std::vector<uint8_t> record(static_cast<size_t>(size), 0xEE);
        cursor->PutField(c.FieldNum, record.data(), c.Input ? c.Input->data() : nullptr);
        // The 0x55 filling differs from the record's 0xEE and from zero, so a NULL row passes only
        // if GetField clears the whole buffer instead of leaving it untouched.
        std::vector<uint8_t> value(field.DataSize, 0x55);
        bool blank = false;
        cursor->GetField(c.FieldNum, record.data(), value.data(), blank);
        EXPECT_EQ(blank, c.Blank);
        // The presence byte is 1 for a value and 0 for NULL. The 0xEE it held before is neither,
        // so a write that skipped it would show.
        EXPECT_EQ(record[field.Offset], c.Blank ? 0 : 1);
        EXPECT_EQ(value, c.Stored);
        EXPECT_EQ(record[field.Offset - 1u], 0xEE);
        // Data runs from Offset + 1 to Offset + DataSize, making this the first byte beyond the
        // field: with 11 data bytes it is Offset + 12.
        EXPECT_EQ(record[field.Offset + field.DataSize + 1u], 0xEE);
    }
}

// A BLOB field holds a block number and a signature; what is written through
// the field is its first four bytes.
TEST_F(FieldAccess, ABlobFieldTakesItsReference) {
    std::unique_ptr<TDataCursor> cursor = EveryType({Field("Code", dtInteger), Field("Notes", dtBlob, 0, sdtMemo)});
    const TFieldDefinition &notes = *cursor->GetFieldDefinitionByPos(2);
    struct BlobCase {
        int32_t Reference;
        bool BlobEmpty;
        uint8_t FlagBefore;
        uint8_t FlagAfter;
    };
    // A handle (negative) sets the presence byte by the BLOB's emptiness; a
    // block number leaves it as it was.
    const BlobCase cases[] = {{-3, false, 0, 1}, {-3, true, 1, 0}, {5, true, 1, 1}, {5, false, 0, 0}};
    for (const BlobCase &c : cases) {
        std::vector<uint8_t> record(static_cast<size_t>(cursor->RecordSize()), 0);
        record[notes.Offset] = c.FlagBefore;
        // The signature goes in before the reference, so reading 77 afterwards shows that PutField
        // left the bytes behind the reference alone.
        cursor->PutBlobSignature(2, record.data(), 77, false);
        cursor->PutField(2, record.data(), &c.Reference, false, c.BlobEmpty);
        EXPECT_EQ(record[notes.Offset], c.FlagAfter) << c.Reference << " " << c.BlobEmpty;
        int32_t read = 0;
        bool blank = false;
        cursor->GetField(2, record.data(), &read, blank);
        // The reference comes back even in the rows whose presence byte ends at 0, so a blank BLOB
        // field still yields its number.
        EXPECT_EQ(read, c.Reference);
        EXPECT_EQ(cursor->GetBlobSignature(2, record.data(), false), 77);
        EXPECT_EQ(cursor->GetBlobSignature(2, record.data(), true), 77);
    }
    std::vector<uint8_t> record(static_cast<size_t>(cursor->RecordSize()), 0);
    cursor->PutBlobSignature(2, record.data(), 0x01020304, true);
    // One presence byte and four reference bytes come first, which puts the signature at Offset +
    // 5. Both values of the last argument reach this same place.
    EXPECT_EQ(Bytes(record.data() + notes.Offset + 5, 4), Bytes<int32_t>(0x01020304));
    EXPECT_EQ(ErrorOf([&] { cursor->GetBlobSignature(1, record.data(), false); }), DUVUZO_NOTABLOB);
}

// Number -1 reads the record ID and -2 the record hash. Writes to either through PutField are
// ignored without an error, which the comparison of the whole record before and after confirms.
TEST_F(FieldAccess, TheHiddenFieldsAreReadFromTheRecordHeader) {
    std::unique_ptr<TDataCursor> cursor = EveryType({Field("Code", dtInteger)});
    std::vector<uint8_t> record(static_cast<size_t>(cursor->RecordSize()), 0);
    TMD5Digest hash = MD5DigestOfString("registro");
    TDataCursor::PutRecordID(record.data(), 4242);
    TDataCursor::PutRecordHash(record.data(), hash);
    const std::vector<uint8_t> before = record;
    const int32_t other = 1;
    cursor->PutField(-1, record.data(), &other);
    cursor->PutField(-2, record.data(), &other);
    EXPECT_EQ(record, before) << "nothing is written to the hidden fields";

    int32_t id = 0;
    // Starts as true so that the check for false proves the call set it.
    bool blank = true;
    cursor->GetField(-1, record.data(), &id, blank);
    EXPECT_EQ(id, 4242);
    EXPECT_FALSE(blank);
    uint8_t digest[16] = {};
    cursor->GetPhysicalField(-2, record.data(), digest, blank);
    EXPECT_EQ(MD5DigestFromBytes(digest), hash);
    EXPECT_FALSE(blank);
    EXPECT_EQ(TDataCursor::GetRecordID(record.data()), 4242);
}

// Positions 1..FieldCount name the fields, and -1 (65535) and -2 the hidden
// ones; every other number is refused, whether a buffer takes the value or
// not. While a structure change runs, the fields' own numbers name them.
TEST_F(FieldAccess, OnlyPositionsAndTheHiddenFieldsAreRead) {
    std::unique_ptr<TDataCursor> cursor =
        EveryType({Field("Code", dtInteger), Field("Whole", dtInteger), Field("Name", dtString, 10)});
    std::vector<uint8_t> record(static_cast<size_t>(cursor->RecordSize()), 0);
    TDataCursor::PutRecordID(record.data(), 4242);
    const int32_t code = 5, whole = 77;
    cursor->PutField(1, record.data(), &code);
    cursor->PutField(2, record.data(), &whole);
    // A null Buffer asks just whether the field is blank. The flag starts as true, so a call that
    // never set it would fail the check in valueOf.
    const auto read = [&](int32_t FieldNum, void *Buffer) {
        bool blank = true;
        cursor->GetField(FieldNum, record.data(), Buffer, blank);
        return blank;
    };
    const auto valueOf = [&](int32_t FieldNum) {
        int32_t value = 0;
        EXPECT_FALSE(read(FieldNum, &value)) << FieldNum;
        return value;
    };
    const int32_t count = cursor->FieldCount();
    struct Case {
        int32_t FieldNum;
        int32_t Value; // 0: refused
    };
    // 65535 is -1 seen as an unsigned 16-bit number, so both reach the record ID. With three
    // fields, count + 1 is 4, the first position past the end.
    const Case cases[] = {{2, 77}, {65535, 4242}, {-1, 4242}, {0, 0}, {count + 1, 0}, {-3, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.FieldNum);
        if (c.Value != 0) {
            EXPECT_EQ(valueOf(c.FieldNum), c.Value);
            continue;
        }
        int32_t value = 0;
        EXPECT_EQ(ErrorOf([&] { read(c.FieldNum, &value); }), DUVUZO_OUTOFRANGE);
        EXPECT_EQ(ErrorOf([&] { read(c.FieldNum, nullptr); }), DUVUZO_OUTOFRANGE);
    }

    // A reference into the cursor's own definition, so renumbering it takes effect at once and has
    // to be undone below.
    TFieldDefinition &second = *cursor->GetFieldDefinitionByPos(2);
    second.FieldNum = 9;
    cursor->SetAlteringStructure(true);
    EXPECT_EQ(valueOf(9), 77);
    EXPECT_EQ(valueOf(1), 5);
    // The numbers are now 1, 9 and 3, so 2 names nothing although a second position exists.
    EXPECT_EQ(ErrorOf([&] { read(2, nullptr); }), DUVUZO_OUTOFRANGE);
    cursor->SetAlteringStructure(false);
    second.FieldNum = 2;
    // Back in normal mode 9 is a position again, and beyond the three fields.
    EXPECT_EQ(ErrorOf([&] { read(9, nullptr); }), DUVUZO_OUTOFRANGE);
}

TEST_F(FieldAccess, NewRecordsStartWithTheirDefaults) {
    TFieldDefinition amount = Described("Amount", dtBCD, 0, 0, "12.34");
    amount.Decimals = 2;
    // The keywords appear in upper and lower case because both must be recognised. A timestamp
    // field accepts all three current_ keywords for date and time as well as a literal.
    std::unique_ptr<TDataCursor> cursor = EveryType({
        Described("Text", dtString, 10, 0, "abc"),
        Described("Guid", dtString, 38, 0, "current_guid"),
        Described("Today", dtDate, 0, 0, "CURRENT_DATE"),
        Described("Leap", dtDate, 0, 0, "2024-02-29"),
        Described("Now", dtTime, 0, 0, "current_time"),
        Described("Noon", dtTime, 0, 0, "12:30:15"),
        Described("Stamp", dtTimestamp, 0, 0, "CURRENT_TIMESTAMP"),
        Described("StampDay", dtTimestamp, 0, 0, "current_date"),
        Described("StampTime", dtTimestamp, 0, 0, "CURRENT_TIME"),
        Described("StampLeap", dtTimestamp, 0, 0, "2024-02-29 12:30:15"),
        Described("Yes", dtBoolean, 0, 0, "TRUE"),
        Described("No", dtBoolean, 0, 0, "false"),
        Described("Small", dtSmallInt, 0, 0, "-123"),
        Described("Whole", dtInteger, 0, 0, "123456"),
        Described("Count", dtWord, 0, 0, "65535"),
        Described("Big", dtLargeInt, 0, 0, "9000000000"),
        Described("Real", dtFloat, 0, 0, "2.5"),
        amount,
        Described("Plain", dtInteger),
        Described("Notes", dtBlob, 0, sdtMemo),
    });
    EXPECT_TRUE(cursor->HasDefaultValues());
    // 2024-03-15 10:20:30.250 UTC on a machine three hours west of it.
    rtl::FixedClock clock(1710498030250, -180);
    // Has to come before InitRecord, which takes the current date, time and GUID from this source;
    // fixed answers make exact bytes predictable.
    cursor->SetRecordDefaultsSource(
        {.Clock = &clock, .NewGUID = [] { return std::string("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"); }});
    const int32_t today = 738960;  // 2024-03-15, 0001-01-01 being day 1
    const int32_t leap = 738945;   // 2024-02-29
    const int32_t now = 26430250;  // 07:20:30.250
    const int32_t noon = 45015000; // 12:30:15
    const double epoch = 693594;   // 1899-12-30
    // Milliseconds in a day. A timestamp is day number times this plus the time of day: 738960 *
    // 86400000 + 26430250 = 63846170430250. Being a double, it keeps the products out of 32-bit
    // arithmetic, and the results are small enough to be exact, as a byte comparison requires.
    const double day = 86400000;
    BcdValue bcd{};
    CurrencyToBCD(2, bcd, rtl::Currency::FromRaw(123400));
    // Pairs a field position with its expected data bytes. A timestamp given just a date gets
    // midnight, and one given just a time falls on 1899-12-30.
    const std::vector<std::pair<uint16_t, std::vector<uint8_t>>> expected = {
        {1, Text("abc", 11)},
        {2, Text("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}", 39)},
        {3, Bytes(today)},
        {4, Bytes(leap)},
        {5, Bytes(now)},
        {6, Bytes(noon)},
        {7, Bytes(today * day + now)},
        {8, Bytes(today * day)},
        {9, Bytes(epoch * day + now)},
        {10, Bytes(leap * day + noon)},
        {11, Bytes<uint16_t>(1)},
        {12, Bytes<uint16_t>(0)},
        {13, Bytes<int16_t>(-123)},
        {14, Bytes<int32_t>(123456)},
        {15, Bytes<uint16_t>(65535)},
        {16, Bytes<int64_t>(9000000000)},
        {17, Bytes(2.5)},
        {18, Bytes(&bcd, sizeof bcd)},
    };
    // Filled with 0xEE so that the NULL fields and the zero record ID checked at the end must come
    // from InitRecord, not from a buffer that was already clear.
    std::vector<uint8_t> record(static_cast<size_t>(cursor->RecordSize()), 0xEE);
    cursor->InitRecord(record.data());
    for (const auto &[number, value] : expected) {
        const TFieldDefinition &field = *cursor->GetFieldDefinitionByPos(number);
        std::vector<uint8_t> read(field.DataSize);
        bool blank = true;
        cursor->GetField(number, record.data(), read.data(), blank);
        EXPECT_FALSE(blank) << field.FieldName;
        EXPECT_EQ(read, value) << field.FieldName;
    }
    // Plain and Notes were declared without a default, so they start as NULL even though other
    // fields of the table have one.
    for (uint16_t number : {19, 20}) {
        bool blank = false;
        cursor->GetField(number, record.data(), nullptr, blank);
        EXPECT_TRUE(blank) << number;
    }
    EXPECT_EQ(TDataCursor::GetRecordID(record.data()), 0);
}

TEST_F(FieldAccess, ATableWithoutDefaultsStartsAllNull) {
    std::unique_ptr<TDataCursor> cursor = EveryType({Field("Code", dtInteger), Field("Name", dtString, 10)});
    EXPECT_FALSE(cursor->HasDefaultValues());
    std::vector<uint8_t> record(static_cast<size_t>(cursor->RecordSize()), 0xEE);
    cursor->InitRecord(record.data());
    // Covers the header too: an all-NULL new record is zero from first byte to last, with no 0xEE
    // left.
    EXPECT_EQ(record, std::vector<uint8_t>(record.size(), 0));
}

// A default that no longer reads as its type (the definition was changed
// behind the checks) is reported when a record takes it.
TEST_F(FieldAccess, ABadDefaultRaisesWhenARecordTakesIt) {
    // The table is created with a default that does convert, and the unreadable one is put in
    // afterwards.
    std::unique_ptr<TDataCursor> cursor = EveryType({Described("Code", dtInteger, 0, 0, "7")});
    // This is a copy, so the changed default reaches the cursor through the update call below.
    TFieldDefinition code = *cursor->GetPhysicalFieldDefinitionByPos(1);
    code.Default = "sete";
    cursor->UpdatePhysicalFieldDefinitionByPos(1, code);
    std::vector<uint8_t> record(static_cast<size_t>(cursor->RecordSize()));
    EXPECT_THROW(cursor->InitRecord(record.data()), rtl::EConvertError);
}

} // namespace
} // namespace engine
