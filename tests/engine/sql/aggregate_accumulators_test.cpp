// The running values of aggregates: sums carried without wrapping, BCD
// averages rounded halves to even, MIN and MAX by value and collation, and
// the finishing of AVG and STDDEV.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/expressions/stored_values.h"
#include "engine/sql/aggregate_accumulators.h"
#include "engine/storage/text/locale_text.h"
#include "engine/storage/values/sql_literals.h"

namespace engine::testing {
namespace {

// Checks how the engine folds stored values into a running aggregate and finishes it, mostly from
// one table of cases. A case's values are written as stored bytes, folded one after another into a
// shared accumulator, finished if the kind is AVG, and compared as text. A sum that no longer fits
// ends the folding and shows as an empty optional. Two further tests call the engine directly, for
// the bytes a string extreme leaves behind and for the standard deviation worked out from a count,
// a sum and a sum of squares.
constexpr std::int32_t TextRoom = 11;

// One stored value: a whole number, a float, a decimal text or a string.
struct TValue {
    std::int64_t Whole = 0;
    double Float = 0;
    std::string Text;
};
// Each helper fills one member and leaves the others empty; the case's data type later decides
// which member is read, so a value must be built with the helper that suits its type.
TValue W(std::int64_t Whole) {
    return {Whole, 0, {}};
}
TValue F(double Float) {
    return {0, Float, {}};
}
TValue T(std::string Text) {
    return {0, 0, std::move(Text)};
}

std::vector<std::uint8_t> Stored(std::uint8_t DataType, const TValue &Value, std::uint8_t Decimals) {
    // The 0xEE fill keeps unwritten bytes from passing for zeros or a string's terminator. The
    // text copy below is unchecked, so a text and its terminator must fit this buffer.
    std::vector<std::uint8_t> buffer(std::max(TextRoom, BcdSize) + 8, 0xEE);
    switch (DataType) {
    case dtFloat:
    case dtTimestamp:
        StoreStored(buffer.data(), Value.Float);
        break;
    case dtBCD:
        StoreBcd(buffer.data(), SQLStrToCurrency(Value.Text), Decimals);
        break;
    case dtString:
        std::memcpy(buffer.data(), Value.Text.c_str(), Value.Text.size() + 1);
        break;
    case dtDate:
    case dtTime:
        // Dates and times are stored as Integers, and Shown reads them back the same way.
        StoreInteger(dtInteger, buffer.data(), Value.Whole);
        break;
    default:
        StoreInteger(DataType, buffer.data(), Value.Whole);
        break;
    }
    return buffer;
}

// Must read each type as Stored writes it. Floats come out with six decimals, so 1.5 reads
// "1.500000" and smaller differences go unseen; BCD text drops trailing zeros, so 10.00 reads
// "10".
std::string Shown(std::uint8_t DataType, const std::uint8_t *Buffer) {
    switch (DataType) {
    case dtFloat:
    case dtTimestamp:
        return std::to_string(LoadStored<double>(Buffer));
    case dtBCD:
        return CurrencyToSQLStr(LoadBcd(Buffer));
    case dtString:
        return reinterpret_cast<const char *>(Buffer);
    case dtDate:
    case dtTime:
        return std::to_string(LoadInteger(dtInteger, Buffer));
    default:
        return std::to_string(LoadInteger(DataType, Buffer));
    }
}

struct TFoldCase {
    const char *Name;
    TResultCalculation Kind;
    std::uint8_t DataType;
    std::uint8_t Decimals;
    // Needs at least one value: with none, a kind other than AVG would show the accumulator's 0xEE
    // fill.
    std::vector<TValue> Values;
    // The finished value as text; nullopt when folding must stop on overflow.
    std::optional<std::string> Expected;
};

// Folds every value, then finishes an AVG; the text of the result, or nullopt
// when a step reported that the sum no longer fits.
std::optional<std::string> Fold(const TFoldCase &Case) {
    const std::uint8_t sumType = Case.Kind == rcAvg ? AverageSumType(Case.DataType) : Case.DataType;
    std::vector<std::uint8_t> accumulator(64, 0xEE);
    // True for the first value only, which must then replace the 0xEE fill instead of being added
    // to it or compared with it.
    bool isNull = true;
    std::int64_t count = 0;
    for (const TValue &value : Case.Values) {
        const std::vector<std::uint8_t> stored = Stored(Case.DataType, value, Case.Decimals);
        if (!AccumulateValue(Case.Kind, Case.DataType, isNull, accumulator.data(), stored.data(), Case.Decimals,
                             TextRoom, UserDefaultLocaleID))
            return std::nullopt;
        isNull = false;
        ++count;
    }
    if (Case.Kind != rcAvg)
        return Shown(sumType, accumulator.data());
    std::vector<std::uint8_t> result(64, 0);
    // The accumulator holds only the sum, so the divisor is counted here; the result returns to
    // the values' own type and decimals.
    FinishAverage(Case.DataType, accumulator.data(), count, Case.Decimals, result.data());
    return Shown(Case.DataType, result.data());
}

std::vector<TValue> Repeated(std::size_t Count, TValue Value) {
    return std::vector<TValue>(Count, Value);
}

TEST(AggregateAccumulators, FoldsAndFinishesByKindAndType) {
    constexpr std::int64_t noon = 12 * 3600 * 1000 + 1; // past 2^31 after 25 values
    constexpr std::int64_t today = 739600;              // past 2^31 after 2,904 values
    // The BCD averages fall exactly half-way: 0.0005 / 2 = 0.00025 goes to 0.0002, while 0.0007 /
    // 2 = 0.00035 goes to 0.0004. The Integer sums lie on both sides of 2147483647: 65,000 x 32767
    // = 2129855000 fits, 70,000 x 32767 = 2293690000 does not. The 5,000 dates add up to
    // 3698000000, so their sum needs more than 32 bits. Compared as text, 9.50 would beat 10.00;
    // compared by bytes, "b" would beat "C".
    const std::vector<TFoldCase> cases = {
        {"whole average truncates", rcAvg, dtLargeInt, 0, {W(1), W(2)}, "1"},
        {"float average divides", rcAvg, dtFloat, 0, {F(1.0), F(2.0)}, std::to_string(1.5)},
        {"30 times average without wrapping", rcAvg, dtTime, 0, Repeated(30, W(noon)), std::to_string(noon)},
        {"5,000 dates average without wrapping", rcAvg, dtDate, 0, Repeated(5000, W(today)), std::to_string(today)},
        {"BCD average half goes down to even", rcAvg, dtBCD, 4, {T("0.0002"), T("0.0003")}, "0.0002"},
        {"BCD average half goes up to even", rcAvg, dtBCD, 4, {T("0.0003"), T("0.0004")}, "0.0004"},
        {"BCD average at two places, down", rcAvg, dtBCD, 2, {T("0.01"), T("0.04")}, "0.02"},
        {"BCD average at two places, up", rcAvg, dtBCD, 2, {T("0.03"), T("0.04")}, "0.04"},
        {"BCD negative average half to even", rcAvg, dtBCD, 2, {T("-0.01"), T("-0.04")}, "-0.02"},
        {"BCD sum", rcSum, dtBCD, 2, {T("1.25"), T("2.50")}, "3.75"},
        {"SUM of 70,000 SmallInt maxima leaves Integer", rcSum, dtInteger, 0, Repeated(70000, W(32767)), std::nullopt},
        {"SUM of 65,000 SmallInt maxima fits", rcSum, dtInteger, 0, Repeated(65000, W(32767)), "2129855000"},
        {"RUNSUM leaving Integer downwards", rcRunSum, dtInteger, 0, {W(-2147483647), W(-2)}, std::nullopt},
        {"LargeInt sum past 64 bits", rcSum, dtLargeInt, 0, {W(INT64_MAX), W(1)}, std::nullopt},
        {"COUNT grows by one per value", rcCount, dtInteger, 0, {W(7), W(9), W(11)}, "3"},
        {"MIN of whole numbers", rcMin, dtInteger, 0, {W(5), W(-3), W(4)}, "-3"},
        {"MAX of floats", rcMax, dtFloat, 0, {F(2.5), F(9.25), F(-1)}, std::to_string(9.25)},
        {"MAX of BCD compares by value", rcMax, dtBCD, 2, {T("10.00"), T("9.50")}, "10"},
        {"MIN of strings by collation", rcMin, dtString, 0, {T("pear"), T("Apple"), T("fig")}, "Apple"},
        {"MAX of strings by collation", rcMax, dtString, 0, {T("b"), T("C"), T("a")}, "C"},
    };
    for (const TFoldCase &entry : cases) {
        SCOPED_TRACE(entry.Name);
        EXPECT_EQ(Fold(entry), entry.Expected);
    }
}

// Copying only "ant" and its terminator over "zebrafish" would leave "afish" behind them, so the
// whole field is compared, not just the string.
TEST(AggregateAccumulators, StringExtremeLeavesNoBytesOfTheLongerValue) {
    std::vector<std::uint8_t> accumulator(TextRoom, 0);
    const std::vector<std::uint8_t> longer = Stored(dtString, T("zebrafish"), 0);
    const std::vector<std::uint8_t> shorter = Stored(dtString, T("ant"), 0);
    ASSERT_TRUE(AccumulateValue(rcMin, dtString, true, accumulator.data(), longer.data(), 0, TextRoom, 0));
    ASSERT_TRUE(AccumulateValue(rcMin, dtString, false, accumulator.data(), shorter.data(), 0, TextRoom, 0));
    const std::vector<std::uint8_t> expected = {'a', 'n', 't', 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(accumulator, expected);
}

TEST(AggregateAccumulators, StandardDeviationIsSampleAndNeverNaN) {
    EXPECT_EQ(FinishStdDev(9, 3, 1), 0);
    // The values 2 and 4: 20 - 6 * 6 / 2 = 2, divided by n - 1 = 1, gives the root of 2. Dividing
    // by n would give 1.
    EXPECT_DOUBLE_EQ(FinishStdDev(4 + 16, 6, 2), std::sqrt(2.0));
    // Three equal values whose float sums leave Q - S*S/n just below zero.
    double sum = 0, squares = 0;
    for (int i = 0; i < 3; ++i) {
        sum += 0.1;
        squares += 0.1 * 0.1;
    }
    ASSERT_LT(squares - sum * sum / 3, 0.0) << "the case must round below zero to show the clamp";
    // A root of the negative remainder would be NaN, which equals nothing, so this comparison
    // would fail without the clamp.
    EXPECT_EQ(FinishStdDev(squares, sum, 3), 0);
}

} // namespace
} // namespace engine::testing
