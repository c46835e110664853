/*
 * Pins down numeric type codes, the bit layout of sets built from them, and the byte sizes of
 * stored fields. The codes and set bytes are compared with literal numbers rather than with other
 * constants, so renumbering a type or reordering the bits fails here.
 */
#include "engine/storage/values/data_types.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(DataTypes, OnlyAssignedCodesAreValid) {
    for (int code = 0; code < 256; ++code) {
        const bool assigned = code <= 12 || code == 15 || code == 18;
        EXPECT_EQ(IsValidDataType(static_cast<std::uint8_t>(code)), assigned) << code;
    }
    for (int code : {0, 21, 22, 26, 29, 31, 32, 50})
        EXPECT_TRUE(IsValidSubType(static_cast<std::uint8_t>(code)));
    // The samples sit next to valid codes, such as 20 and 23 around 21 and 22, to catch a range
    // check that is one off.
    for (int code : {1, 20, 23, 30, 33, 49, 51, 255})
        EXPECT_FALSE(IsValidSubType(static_cast<std::uint8_t>(code)));
}

TEST(DataTypes, SetsKeepTheStoredBitLayout) {
    // Code n is bit n % 8 of byte n / 8. Codes 5, 6 and 7 give 0x20 + 0x40 + 0x80 = 0xE0, and 18
    // lands in byte 2 as bit 2, 0x04.
    TDataTypeSet numbers{dtSmallInt, dtInteger, dtFloat, dtBCD, dtWord, dtLargeInt};
    EXPECT_EQ(numbers.Bytes[0], 0xE0); // codes 5, 6, 7
    EXPECT_EQ(numbers.Bytes[1], 0x11); // codes 8 and 12
    EXPECT_EQ(numbers.Bytes[2], 0x04); // code 18
    TSubTypeSet strings{sdtFixedChar, sdtWideChar, sdtGUID};
    EXPECT_EQ(strings.Bytes[3], 0x80); // 31
    EXPECT_EQ(strings.Bytes[4], 0x01); // 32
    EXPECT_EQ(strings.Bytes[6], 0x04); // 50
    EXPECT_TRUE(strings.Contains(sdtGUID));
    EXPECT_FALSE(strings.Contains(sdtNone));
    strings.Exclude(sdtGUID);
    EXPECT_FALSE(strings.Contains(sdtGUID));

    const TDataTypeSet integers{dtSmallInt, dtInteger, dtWord, dtLargeInt};
    EXPECT_EQ(numbers * integers, integers);
    EXPECT_EQ(numbers - integers, (TDataTypeSet{dtFloat, dtBCD}));
    EXPECT_EQ((integers + TDataTypeSet{dtFloat, dtBCD}), numbers);
    EXPECT_TRUE(TDataTypeSet{}.Empty());
}

TEST(DataTypes, StoredSizes) {
    EXPECT_EQ(FixedDataSize(dtDate), 4);
    EXPECT_EQ(FixedDataSize(dtTimestamp), 8);
    EXPECT_EQ(FixedDataSize(dtBoolean), 2);
    EXPECT_EQ(FixedDataSize(dtBCD), 34);
    EXPECT_EQ(FixedDataSize(dtBlob), 8);
    EXPECT_EQ(FixedDataSize(dtString), 0);
    EXPECT_EQ(StringFieldSize(10, sdtNone), 11);
    // Two bytes for each of the 10 characters, but only one extra byte: 2 * 10 + 1 = 21. The GUID
    // size below does not come from the declared length, which is 0.
    EXPECT_EQ(StringFieldSize(10, sdtWideChar), 21);
    EXPECT_EQ(StringFieldSize(0, sdtGUID), 39);
}

} // namespace
} // namespace engine
