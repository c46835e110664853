/*
 * Checks how a dataset converts field values between their program form and their stored form.
 * Expected day numbers come from the standard calendar types, so they do not depend on the code
 * under test. The first tests call DataConvert directly on raw buffers; the last goes through
 * fields, with a dataset that overrides the conversion, to show that reads and writes really pass
 * through it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "platform/rtl/bcd.h"
#include "vector_dataset.h"

namespace db {
namespace {

using testing::TVectorDataSet;
using namespace std::chrono;

// Day numbers and TDateTime values counted by the standard calendar.
std::int32_t DayNumberOf(year_month_day date) {
    // The stored form counts 1 January of year 1 as day 1, hence the added one: 2 January is day
    // 2.
    return static_cast<std::int32_t>((sys_days{date} - sys_days{year{1} / 1 / 1}).count() + 1);
}
double DateTimeOf(year_month_day date) {
    // Day zero of a TDateTime is 30 December 1899, so 1 January 1900 is 2 and earlier dates are
    // negative.
    return static_cast<double>((sys_days{date} - sys_days{year{1899} / 12 / 30}).count());
}

// Stores every date one day later than it is given, and takes the day back on read.
class ShiftingDataSet : public TVectorDataSet {
public:
    int Calls = 0;
    void DataConvert(const TField *Field, const void *Source, void *Dest, bool ToNative) override {
        ++Calls;
        if (Field->DataType() != ftDate)
            return TVectorDataSet::DataConvert(Field, Source, Dest, ToNative);
        rtl::TDateTime v;
        // The shift is applied to the TDateTime form in both directions: before the base
        // conversion on the way in, after it on the way out. 13 December is stored as the 14th and
        // read as the 13th again.
        if (ToNative) {
            std::memcpy(&v, Source, sizeof v);
            v += 1;
            TVectorDataSet::DataConvert(Field, &v, Dest, true);
        } else {
            TVectorDataSet::DataConvert(Field, Source, &v, false);
            v -= 1;
            std::memcpy(Dest, &v, sizeof v);
        }
    }
};

TEST(DataConvert, DatesAndTimesMeetTheCalendarsStoredForms) {
    TVectorDataSet data;
    data.FieldDefs().Add("D", ftDate);
    data.FieldDefs().Add("T", ftTime);
    data.FieldDefs().Add("DT", ftDateTime);
    data.Open();
    TField *d = data.FieldByName("D"), *t = data.FieldByName("T"), *dt = data.FieldByName("DT");
    const year_month_day dates[] = {year{1} / 1 / 1,     year{1582} / 10 / 15, year{1899} / 12 / 30,
                                    year{2000} / 2 / 29, year{2026} / 12 / 13, year{9999} / 12 / 31};
    for (const year_month_day &date : dates) {
        const double value = DateTimeOf(date);
        std::int32_t day = 0;
        data.DataConvert(d, &value, &day, true);
        EXPECT_EQ(day, DayNumberOf(date)) << value;
        // Starts at -1 because 30 December 1899 converts to 0, and an untouched zero would pass
        // unnoticed.
        double back = -1;
        data.DataConvert(d, &day, &back, false);
        EXPECT_EQ(back, value);
        // 06:00 of the day: whole days plus a quarter, also before 1899 where
        // the days count back but the fraction counts forward.
        const double when = value + (value < 0 ? -0.25 : 0.25);
        double stamp = 0;
        data.DataConvert(dt, &when, &stamp, true);
        // The stamp is in milliseconds. For day 1 that is 86,400,000 plus 21,600,000 for six
        // hours, 108,000,000 in total.
        EXPECT_EQ(stamp, DayNumberOf(date) * 86'400'000.0 + 6 * 3'600'000.0) << value;
    }
    const double noon = 0.5 + 1.0 / 86'400'000; // 12:00:00.001
    std::int32_t msecs = 0;
    data.DataConvert(t, &noon, &msecs, true);
    EXPECT_EQ(msecs, 43'200'001);
    // One day before the first and one day after the last date accepted above.
    const double outside[] = {DateTimeOf(year{1} / 1 / 1) - 1, DateTimeOf(year{9999} / 12 / 31) + 1};
    for (double value : outside) {
        std::int32_t day = 0;
        EXPECT_THROW(data.DataConvert(d, &value, &day, true), ERangeError) << value;
    }
}

TEST(DataConvert, DecimalsAreZeroFilledBeforeTheirDigits) {
    TVectorDataSet data;
    data.FieldDefs().Add("V", ftBCD, 2);
    data.Open();
    TField *v = data.FieldByName("V");
    rtl::BcdValue stored;
    // Filled with a non-zero pattern so that a byte the conversion leaves unwritten shows up in
    // the memcmp below.
    std::memset(&stored, 0x5A, sizeof stored);
    const rtl::Currency amount = rtl::Currency::FromRaw(-1234567); // -123.4567
    data.DataConvert(v, &amount, &stored, true);
    rtl::BcdValue expected{};
    rtl::CurrencyToBCD(2, expected, amount);
    EXPECT_EQ(std::memcmp(&stored, &expected, sizeof stored), 0);
    rtl::Currency back;
    data.DataConvert(v, &stored, &back, false);
    // With two decimals -123.4567 comes back as -123.45: the extra digits are cut, since rounding
    // would give -123.46.
    EXPECT_EQ(back, rtl::Currency::FromRaw(-1234500));
}

TEST(DataConvert, FieldsConvertThroughTheDataSet) {
    ShiftingDataSet data;
    data.FieldDefs().Add("D", ftDate);
    data.FieldDefs().Add("N", ftInteger);
    data.Open();
    data.Append();
    const double day = DateTimeOf(year{2026} / 12 / 13);
    data.FieldByName("D")->SetAsDateTime(day);
    data.FieldByName("N")->SetAsInteger(7);
    data.Post();
    EXPECT_GE(data.Calls, 1);
    EXPECT_EQ(data.FieldByName("D")->AsDateTime(), day);
    std::int32_t stored = 0;
    // GetData hands out the stored form, so the shifted day is visible here although AsDateTime
    // has already taken it back.
    ASSERT_TRUE(data.FieldByName("D")->GetData(&stored));
    EXPECT_EQ(stored, DayNumberOf(year{2026} / 12 / 14));
}

} // namespace
} // namespace db
