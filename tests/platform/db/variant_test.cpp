/*
 * Checks how Variant values tell empty from null, compare with each other and convert. The
 * comparison cases run through one table of pairs with the expected sign. The conversions that
 * involve a decimal separator depend on the global rtl::FormatSettings, which the last test
 * replaces and puts back at its end.
 */
#include <gtest/gtest.h>

#include "platform/db/variant.h"
#include "platform/rtl/format_settings.h"

namespace db {
namespace {

TEST(Variant, UnassignedIsApartFromNullAndNeitherHasAValue) {
    Variant empty, null = Variant::Null();
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_FALSE(empty.IsNull());
    EXPECT_TRUE(null.IsNull());
    EXPECT_FALSE(empty == null);
    EXPECT_TRUE(null == Variant::Null());
    // Null must not pass for zero, although Compare does give it a place in the order, before -100
    // in the table below.
    EXPECT_FALSE(null == Variant(std::int32_t{0}));
    EXPECT_THROW(null.AsInteger(), EVariantError);
    EXPECT_THROW(empty.AsString(), EVariantError);
}

// Currency is held in ten-thousandths, so raw 12345 equals 1.2345. A string beside a number
// compares by value: "10" is above 9.
TEST(Variant, NumbersCompareAcrossKinds) {
    struct Case {
        Variant a, b;
        int order;
    } cases[] = {
        {Variant(std::int16_t{5}), Variant(std::int64_t{5}), 0},
        {Variant(std::int32_t{2}), Variant(2.5), -1},
        {Variant(rtl::Currency::FromRaw(12345)), Variant(1.2345), 0},
        {Variant(rtl::Currency::FromRaw(10000)), Variant(std::int32_t{1}), 0},
        {Variant("10"), Variant(std::int32_t{9}), 1},
        {Variant("abc"), Variant("ABD"), 1},
        {Variant::Null(), Variant(std::int32_t{-100}), -1},
        {Variant(TVariantArray{Variant(1), Variant("x")}), Variant(TVariantArray{Variant(1), Variant("y")}), -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Variant::Compare(c.a, c.b), c.order) << c.a.AsString();
    // The third argument ignores case; without it "abc" sorts after "ABD", as small letters have
    // higher codes.
    EXPECT_EQ(Variant::Compare(Variant("abc"), Variant("ABC"), true), 0);
    EXPECT_FALSE(Variant("abc") == Variant(std::int32_t{1}));
}

TEST(Variant, ConversionsRoundAndRefuseWhatDoesNotFit) {
    // Halves round away from zero, not to the even neighbour: 2.5 gives 3, and raw -25000, which
    // is -2.5, gives -3.
    EXPECT_EQ(Variant(2.5).AsInteger(), 3);
    EXPECT_EQ(Variant(rtl::Currency::FromRaw(-25000)).AsInt64(), -3);
    // 2 to the power 31 is one more than a 32-bit signed integer holds.
    EXPECT_THROW(Variant(std::int64_t{1} << 31).AsInteger(), rtl::EOverflow);
    EXPECT_THROW(Variant(1e300).AsInt64(), rtl::EOverflow);
    EXPECT_TRUE(Variant("true").AsBoolean());
    EXPECT_THROW(Variant("twelve").AsDouble(), EVariantError);
    const rtl::TFormatSettings saved = rtl::FormatSettings();
    rtl::FormatSettings() = rtl::TFormatSettings::Invariant();
    EXPECT_EQ(Variant("12.5").AsCurrency(), rtl::Currency::FromRaw(125000));
    EXPECT_EQ(Variant(1.5).AsString(), "1.5");
    rtl::FormatSettings() = rtl::TFormatSettings::Brazilian();
    EXPECT_EQ(Variant(1.5).AsString(), "1,5");
    EXPECT_EQ(Variant("1,5").AsDouble(), 1.5);
    rtl::FormatSettings() = saved;
}

} // namespace
} // namespace db
