// EXTRACT against an independent calendar: Python's datetime tables of
// dates and times over the whole calendar (tests/data/expressions).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "eval_support.h"
#include "test_data.h"

namespace engine {
namespace {

struct CalendarDay {
    std::int32_t Day;
    std::string Text;
    std::int32_t Parts[10]; // year, month, day, week, weekday, day of year, hour, minute, second, msecond
};

// Each row holds a day number, a text and ten whole numbers in the order of Parts; std::stoi
// throws on a field that does not start with a number, which fails the test.
std::vector<CalendarDay> ReadCalendar() {
    std::istringstream in(testsupport::ReadTestData("expressions/extract_calendar.csv"));
    std::string line;
    std::getline(in, line); // the heading
    std::vector<CalendarDay> days;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string field;
        CalendarDay d{};
        std::getline(fields, field, ',');
        d.Day = std::stoi(field);
        std::getline(fields, d.Text, ',');
        for (std::int32_t &part : d.Parts) {
            std::getline(fields, field, ',');
            part = std::stoi(field);
        }
        days.push_back(d);
    }
    return days;
}

TEST(ExtractCalendar, AgreesWithAnIndependentCalendar) {
    const std::vector<CalendarDay> days = ReadCalendar();
    // An empty or cut table would let the loop below pass without checking anything.
    ASSERT_GT(days.size(), 2500u);
    const test::Table table({{"d", dtDate}, {"ts", dtTimestamp}});
    const char *parts[] = {"YEAR",      "MONTH", "DAY",    "WEEK",   "DAYOFWEEK",
                           "DAYOFYEAR", "HOUR",  "MINUTE", "SECOND", "MSECOND"};
    // The twenty trees are prepared once and evaluated again for each row, so a value left over
    // from the previous row would show up as a mismatch.
    std::vector<TExpTree> ofDate, ofStamp;
    for (const char *part : parts) {
        ofDate.push_back(table.Prepare(std::string("EXTRACT(") + part + " FROM d)"));
        ofStamp.push_back(table.Prepare(std::string("EXTRACT(") + part + " FROM ts)"));
    }
    bool sawWeek53 = false;
    for (const CalendarDay &d : days) {
        const std::int32_t msecs = test::MSecsOf(d.Parts[6], d.Parts[7], d.Parts[8], d.Parts[9]);
        // The values stand in column order, d then ts. The cast makes the product a double, since
        // 25 days of milliseconds already pass the 32-bit range.
        const test::Row row{test::Stored(dtDate, d.Day),
                            test::Stored(dtTimestamp, static_cast<double>(d.Day) * MSecsPerDay + msecs)};
        for (int p = 0; p < 10; ++p) {
            // Parts 0 to 5 come from the calendar and 6 to 9 from the clock; a plain date must
            // give 0 for the latter.
            const bool datePart = p < 6;
            test::EvaluateOn(ofDate[p].get(), row);
            test::EvaluateOn(ofStamp[p].get(), row);
            EXPECT_EQ(test::ResultOf(*ofDate[p]), test::Integer(datePart ? d.Parts[p] : 0))
                << parts[p] << " " << d.Text;
            EXPECT_EQ(test::ResultOf(*ofStamp[p]), test::Integer(d.Parts[p])) << parts[p] << " " << d.Text;
        }
        // This Sunday still belongs to the last ISO week of 2020, so the table must contain the
        // year boundary case.
        sawWeek53 = sawWeek53 || (d.Text.starts_with("2021-01-03") && d.Parts[3] == 53);
    }
    EXPECT_TRUE(sawWeek53);
}

} // namespace
} // namespace engine
