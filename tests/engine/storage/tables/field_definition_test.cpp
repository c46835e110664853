/*
 * Pins down how a field definition turns into sizes, into checked default texts and into its
 * 768-byte stored record. Tables of cases drive the functions for sizes and default texts, one row
 * for each rule. The record tests fill a definition, encode it into a prepared image and read the
 * bytes at fixed offsets, then decode the image again. Those offsets are the stored format, so a
 * changed number here means that existing records would be read differently.
 */
#include "engine/storage/tables/field_definition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "table_fixture.h"

namespace engine {
namespace {

using testing::Field;

// DataSize is the room in a record and KeySize the room in a key. In the rows below they differ
// only for BCD, 34 bytes against 8.
struct SizeCase {
    const char *Name;
    TFieldDefinition Definition;
    uint16_t DataSize;
    int32_t KeySize;
};

// Every rule of a value's room in a record and in a key, the hidden fields
// included.
TEST(FieldDefinition, DataSizeAndKeySizeOfEveryType) {
    // A string takes one byte more than its characters: 10 gives 11, and 10 wide characters give
    // 10 * 2 + 1 = 21. Bytes and variable bytes take their length as it is.
    const SizeCase cases[] = {
        {"string of 10", Field("s", dtString, 10), 11, 11},
        {"wide string of 10", Field("w", dtString, 10, sdtWideChar), 21, 21},
        {"fixed-char string of 10", Field("f", dtString, 10, sdtFixedChar), 11, 11},
        {"date", Field("d", dtDate), 4, 4},
        {"integer", Field("i", dtInteger), 4, 4},
        {"time", Field("t", dtTime), 4, 4},
        {"BLOB", Field("b", dtBlob, 0, sdtMemo), 8, 8},
        {"float", Field("x", dtFloat), 8, 8},
        {"timestamp", Field("ts", dtTimestamp), 8, 8},
        {"large integer", Field("l", dtLargeInt), 8, 8},
        {"boolean", Field("o", dtBoolean), 2, 2},
        {"small integer", Field("m", dtSmallInt), 2, 2},
        {"word", Field("n", dtWord), 2, 2},
        {"BCD, stored whole and keyed as a scaled integer", Field("c", dtBCD, 0, sdtMoney), 34, 8},
        {"bytes of 16", Field("y", dtBytes, 16), 16, 16},
        {"variable bytes of 300", Field("v", dtVarBytes, 300), 300, 300},
        {"a code without a type takes its length", Field("u", 13, 7), 7, 7},
        {"hidden RecordID", MakeRecordIDDefinition(), 4, 4},
        {"hidden RecordHash", MakeRecordHashDefinition(), 16, 16},
    };
    for (const SizeCase &c : cases) {
        TFieldDefinition d = c.Definition;
        // Cleared so that the expected size can only come from SetFieldDataSize, not from whatever
        // the helper that built the definition left there.
        d.DataSize = 0;
        SetFieldDataSize(d);
        EXPECT_EQ(d.DataSize, c.DataSize) << c.Name;
        EXPECT_EQ(GetFieldKeySize(d), c.KeySize) << c.Name;
    }
}

TEST(FieldDefinition, HiddenFieldsSitInTheRecordHeader) {
    TFieldDefinition id = MakeRecordIDDefinition();
    EXPECT_EQ(id.FieldName, "RecordID");
    // The hidden fields count down from the top of the 16-bit range, 65535 and then 65534, which
    // keeps them away from ordinary field numbers counted up from 1.
    EXPECT_EQ(id.FieldNum, 65535);
    EXPECT_EQ(id.DataType, dtInteger);
    // RecordID takes 4 bytes from offset 5, so it ends just where RecordHash starts, at 9.
    EXPECT_EQ(id.Offset, 5);
    TFieldDefinition hash = MakeRecordHashDefinition();
    EXPECT_EQ(hash.FieldName, "RecordHash");
    EXPECT_EQ(hash.FieldNum, 65534);
    EXPECT_EQ(hash.DataType, dtBytes);
    EXPECT_EQ(hash.SubType, 100);
    EXPECT_EQ(hash.Length, 16);
    // With its 16 bytes the hash covers offsets 9 to 24.
    EXPECT_EQ(hash.Offset, 9);
}

TEST(FieldDefinition, RoomOfATypeWithoutAField) {
    struct Case {
        uint8_t Type, SubType;
        int32_t Size;
    };
    // No length is known here, so strings, BLOBs and byte types get a fixed room, while the types
    // of fixed size agree with the first test. Code 13 gives 0, where a field of length 7 gave 7.
    const Case cases[] = {
        {dtString, 0, 513},      {dtString, sdtWideChar, 256},
        {dtString, sdtGUID, 39}, {dtBlob, 0, 513},
        {dtBytes, 0, 513},       {dtVarBytes, 0, 513},
        {dtDate, 0, 4},          {dtInteger, 0, 4},
        {dtTime, 0, 4},          {dtBoolean, 0, 2},
        {dtSmallInt, 0, 2},      {dtWord, 0, 2},
        {dtFloat, 0, 8},         {dtTimestamp, 0, 8},
        {dtLargeInt, 0, 8},      {dtBCD, 0, 34},
        {dtUnknown, 0, 0},       {13, 0, 0},
    };
    // The type codes are widened to int for the message, since a uint8_t would be streamed as a
    // character.
    for (const Case &c : cases)
        EXPECT_EQ(GetDataTypeSize(c.Type, c.SubType), c.Size) << int(c.Type) << "/" << int(c.SubType);
}

TEST(FieldDefinition, DefaultMinimumAndMaximumTexts) {
    struct Case {
        const char *Text;
        uint8_t Type;
        bool Valid;
    };
    // A timestamp takes a date, a time or both, but a date refuses current_time. The number rows
    // sit at the edges of their ranges: 32768 is one too many for a small integer, and 2023-02-29
    // fails because 2023 is no leap year. Keywords match in either case, and a code without a type
    // accepts its text unchecked.
    const Case cases[] = {
        {"anything at all", dtString, true},
        {"", dtBlob, true},
        {"x", dtBlob, false},
        {"current_timestamp", dtTimestamp, true},
        {"Current_Date", dtTimestamp, true},
        {"current_time", dtTimestamp, true},
        {"2024-02-29 10:30", dtTimestamp, true},
        {"2024-02-29", dtTimestamp, true},
        {"10:30", dtTimestamp, true},
        {"CURRENT_DATE", dtDate, true},
        {"current_time", dtDate, false},
        {"2024-02-29", dtDate, true},
        {"2023-02-29", dtDate, false},
        {"current_time", dtTime, true},
        {"23:59:59", dtTime, true},
        {"24:00", dtTime, false},
        {"True", dtBoolean, true},
        {"false", dtBoolean, true},
        {"1", dtBoolean, false},
        {"-32768", dtSmallInt, true},
        {"32768", dtSmallInt, false},
        {"2147483647", dtInteger, true},
        {"2147483648", dtInteger, false},
        {"65535", dtWord, true},
        {"-1", dtWord, false},
        {"-9223372036854775808", dtLargeInt, true},
        {"1.5e3", dtFloat, true},
        {"1,5", dtFloat, false},
        {"12.3456", dtBCD, true},
        {"twelve", dtBCD, false},
        {"whatever", 13, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsValidDefaultValue(c.Text, c.Type), c.Valid) << "'" << c.Text << "' as type " << int(c.Type);
}

// The stored record, read at the offsets of the format.
TEST(FieldDefinition, StoredRecordAtItsOffsets) {
    // Names are Windows-1252 text.
    TFieldDefinition d = Field("Pre\xe7o", dtBCD, 0, sdtMoney);
    d.FieldNum = 7;
    d.Description = "Unit price";
    d.Decimals = 2;
    // Both calls derive stored values from what is set above them, so the type and Decimals must
    // be in place first. The 34 at offset 169 comes from this one.
    SetFieldDataSize(d);
    SetFieldDataDecimals(d);
    // Larger than 255, so that both bytes of the stored 16-bit offset matter.
    d.Offset = 300;
    d.Required = true;
    d.CharCase = fcUpperCase;
    d.Minimum = "0";
    d.Maximum = "99999";
    d.Default = "1.5";
    d.Compression = 6;
    d.ExpressionTokensImage = {1, 2, 3, 4};
    d.Hidden = true;
    d.FieldOrigin = "prices";
    d.OriginFieldNum = 3;
    d.FieldPos = 9;
    d.FieldDatabaseOrigin = "shop";
    // Filled with a value other than zero, so that the zeros expected below must have been written
    // by the encoder.
    std::vector<uint8_t> image(768, 0xEE);
    EncodeFieldDefinition(d, image.data());

    // Reads a counted text: the length byte at the offset, then that many characters.
    auto text = [&](size_t offset) {
        return std::string(image.begin() + offset + 1, image.begin() + offset + 1 + image[offset]);
    };
    EXPECT_EQ(testing::Le16(image, 0), 7);
    EXPECT_EQ(text(2), "Pre\xe7o");
    // The name has a length byte and room for 60 characters, so the description starts at 2 + 1 +
    // 60 = 63. Its own room is 100 characters, which puts the type at 63 + 1 + 100 = 164.
    EXPECT_EQ(text(63), "Unit price");
    EXPECT_EQ(image[164], dtBCD);
    EXPECT_EQ(image[165], sdtMoney);
    EXPECT_EQ(testing::Le16(image, 166), 0);
    EXPECT_EQ(image[168], 2);
    EXPECT_EQ(testing::Le16(image, 169), 34);
    EXPECT_EQ(image[171], 2);
    EXPECT_EQ(testing::Le16(image, 172), 300);
    EXPECT_EQ(image[174], 1);
    EXPECT_EQ(image[175], fcUpperCase);
    EXPECT_EQ(text(176), "0");
    EXPECT_EQ(text(277), "99999");
    EXPECT_EQ(text(378), "1.5");
    EXPECT_EQ(image[479], 6);
    EXPECT_EQ(image[480], 0);
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 481, image.begin() + 485), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(image[485], 1);
    EXPECT_EQ(text(486), "prices");
    EXPECT_EQ(testing::Le16(image, 587), 3);
    EXPECT_EQ(testing::Le16(image, 589), 9);
    EXPECT_EQ(text(591), "shop");
    // The last text ends at 591 + 1 + 100 = 692, and the 76 bytes left up to 768 must be cleared
    // as well.
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 692, image.end()), std::vector<uint8_t>(76, 0));
    // The unused characters of a counted text are zero.
    EXPECT_EQ(image[2 + 1 + 5], 0);

    TFieldDefinition back;
    DecodeFieldDefinition(image.data(), back);
    EXPECT_EQ(back.FieldName, d.FieldName);
    EXPECT_EQ(back.Default, d.Default);
    EXPECT_EQ(back.ExpressionTokensImage, d.ExpressionTokensImage);
    EXPECT_EQ(back.FieldDatabaseOrigin, d.FieldDatabaseOrigin);
    // Decoding brings back only the stored image of the tokens and leaves the token object unset.
    EXPECT_EQ(back.ExpressionTokens, nullptr);
}

// A length byte larger than its text's room reads only the room, never the
// bytes of the next text; a text too long for its room is stored cut.
TEST(FieldDefinition, CountedTextsStayInTheirRoom) {
    // Each byte is a printable character, so a read that ran past its room would show up as a
    // longer text.
    std::vector<uint8_t> image(768, 'x');
    image[2] = 200;
    image[63] = 255;
    // One more than the room of 100, the smallest length that has to be cut.
    image[591] = 101;
    TFieldDefinition d;
    DecodeFieldDefinition(image.data(), d);
    EXPECT_EQ(d.FieldName, std::string(60, 'x'));
    EXPECT_EQ(d.Description, std::string(100, 'x'));
    EXPECT_EQ(d.FieldDatabaseOrigin, std::string(100, 'x'));

    // 70 characters are cut to 60 and 150 to 100; the length byte must give the cut length, or
    // reading would run into the next text.
    d.FieldName = std::string(70, 'n');
    d.Default = std::string(150, 'd');
    EncodeFieldDefinition(d, image.data());
    EXPECT_EQ(image[2], 60);
    EXPECT_EQ(image[63], 100);
    EXPECT_EQ(image[378], 100);
}

} // namespace
} // namespace engine
