// The calendar and clock functions of the built-in library: EXTRACT, the
// splitting of millisecond counts, CURRENT_DATE, CURRENT_TIME,
// CURRENT_TIMESTAMP and CURRENT_GUID.
#include <cmath>
#include <cstdint>

#include "engine/expressions/expression_errors.h"
#include "engine/expressions/function_families.h"
#include "engine/expressions/function_library.h"
#include "engine/expressions/node_values.h"
#include "engine/storage/os/os_layer.h"
#include "engine/storage/values/date_arithmetic.h"
#include "engine/storage/values/sql_literals.h"
#include "platform/rtl/clock.h"

namespace engine {

namespace {

// TDateTime counts days from 1899-12-30, where 1970-01-01 is day 25,569; EpochDayNumber is the
// distance from that count to the day numbers used here.
constexpr std::int64_t UnixEpochDayNumber = EpochDayNumber + 25'569; // 1970-01-01

// Division in C++ rounds towards zero, which would put moments before day 0 on the wrong day. One
// millisecond before day 0 must give day -1 and 86,399,999 ms, not day 0 and -1 ms. Denominator
// must not be 0.
std::int64_t FloorDivide(std::int64_t Numerator, std::int64_t Denominator) {
    std::int64_t quotient = Numerator / Denominator;
    if (Numerator % Denominator != 0 && (Numerator < 0) != (Denominator < 0))
        --quotient;
    return quotient;
}

// The day number and the milliseconds of the day that a value holds.
struct Moment {
    // The flags tell a part that is absent from one that is really 0; EvaluateExtract tests them
    // before it reads Day or MSecs.
    bool HasDate = false;
    bool HasTime = false;
    std::int64_t Day = 0;
    std::int64_t MSecs = 0;
};

// Token serves only to place an error in the source text. A type other than the three below leaves
// both flags false.
Moment MomentOf(const TExpToken &Source, const TExpToken &Token) {
    Moment m;
    switch (Source.FDataType) {
    case dtDate:
        m.HasDate = true;
        m.Day = LoadStored<std::int32_t>(NodeValue(Source, 4));
        break;
    case dtTime:
        m.HasTime = true;
        m.MSecs = LoadStored<std::int32_t>(NodeValue(Source, 4));
        break;
    case dtTimestamp: {
        // Whole milliseconds first, then the split.
        const double stamp = LoadStored<double>(NodeValue(Source, 8));
        // Written as a negated comparison so that NaN fails too. The bound lies just under 2^63,
        // so llround's result fits 64 bits.
        if (!(std::fabs(stamp) < 9.2e18))
            RaiseArithmeticError("Timestamp value out of range", Token.FLine, Token.FColumn);
        // Rounding after the split could give a day of 86,400,000 ms: a stamp of 86,399,999.7
        // becomes 86,400,000 here, which is day 1 and 0 ms.
        const std::int64_t ms = std::llround(stamp);
        m.HasDate = m.HasTime = true;
        m.Day = FloorDivide(ms, MSecsPerDay);
        m.MSecs = ms - m.Day * MSecsPerDay;
        break;
    }
    default:
        break;
    }
    return m;
}

// Day is turned back into a TDateTime, as the date routines expect. The default branch serves
// year, month and day of the month from one decoding.
std::int64_t DatePart(TExpOperator Part, std::int64_t Day) {
    const TDateTime date = static_cast<double>(Day - EpochDayNumber);
    rtl::Word year, month, dayOfMonth;
    switch (Part) {
    case eoEXTRACTWEEK:
        return WeekOfYear(date);
    case eoEXTRACTDAYOFWEEK:
        return ISODayOfWeek(date);
    case eoEXTRACTDAYOFYEAR:
        return DayOfYear(date);
    default:
        rtl::DecodeDate(date, year, month, dayOfMonth);
        return Part == eoEXTRACTYEAR ? year : Part == eoEXTRACTMONTH ? month : dayOfMonth;
    }
}

// MSecs must lie within one day, as the hour is not reduced further. 45,296,789 gives 12, 34, 56
// and 789.
std::int64_t TimePart(TExpOperator Part, std::int64_t MSecs) {
    switch (Part) {
    case eoEXTRACTHOUR:
        return MSecs / 3'600'000;
    case eoEXTRACTMINUTE:
        return MSecs / 60'000 % 60;
    case eoEXTRACTSECOND:
        return MSecs / 1000 % 60;
    default:
        return MSecs % 1000;
    }
}

// Takes a number of any type that GetFloatValue knows, and drops its fraction: 1999.9 counts as
// 1999 ms.
void SplitMSecs(TExpToken &Node) {
    const TExpToken &value = FunctionArgument(Node, 0);
    if (value.FIsNull) {
        SetNodeNull(Node);
        return;
    }
    const long double x = std::trunc(GetFloatValue(value.FDataType, NodeValue(value, BcdSize)));
    // The cast below is undefined outside this range. The upper limit is excluded because 2^63
    // itself does not fit, and NaN fails both comparisons.
    if (!(x >= -9223372036854775808.0L && x < 9223372036854775808.0L))
        RaiseArithmeticError("Value out of range", Node.FLine, Node.FColumn);
    const auto ms = static_cast<std::int64_t>(x);
    std::int64_t part;
    switch (Node.FTokenOperator) {
    case eoMSECSYEARS:
        part = YearsFromMSecs(ms);
        break;
    case eoMSECSDAYS:
        part = DaysFromMSecs(ms);
        break;
    case eoMSECSHOURS:
        part = HoursFromMSecs(ms);
        break;
    case eoMSECSMINS:
        part = MinsFromMSecs(ms);
        break;
    case eoMSECSSECS:
        part = SecsFromMSecs(ms);
        break;
    default:
        part = MSecsFromMSecs(ms);
        break;
    }
    // The result is a 32-bit integer, so only the low 32 bits of the part are kept.
    SetNodeInt32(Node, static_cast<std::uint32_t>(part));
}

// Now in the machine's local time, as a day number and milliseconds of the
// day, from the process's clock.
Moment Now() {
    const rtl::Clock &clock = rtl::CurrentClock();
    const std::int64_t utc = clock.NowUnixMs();
    // The offset is asked for this very instant, because it can change during the year.
    const std::int64_t local = utc + static_cast<std::int64_t>(clock.LocalOffsetMinutes(utc)) * 60'000;
    Moment m;
    m.HasDate = m.HasTime = true;
    const std::int64_t days = FloorDivide(local, MSecsPerDay);
    m.Day = days + UnixEpochDayNumber;
    // Uses the days since 1970, before the shift to day numbers, as local counts from 1970 as
    // well.
    m.MSecs = local - days * MSecsPerDay;
    return m;
}

} // namespace

void EvaluateExtract(const TExpToken &Source, TExpToken &Token) {
    if (Source.FIsNull) {
        SetNodeNull(Token);
        return;
    }
    const TExpOperator part = Token.FTokenOperator;
    // Depends on the order of the operator enumeration: date parts stand up to eoEXTRACTDAYOFYEAR,
    // time parts after it. A part added on the wrong side would be read from the wrong half of the
    // moment.
    const bool datePart = part <= eoEXTRACTDAYOFYEAR;
    const Moment m = MomentOf(Source, Token);
    std::int64_t value = 0;
    if (datePart && m.HasDate)
        value = DatePart(part, m.Day);
    else if (!datePart && m.HasTime)
        value = TimePart(part, m.MSecs);
    SetNodeInt32(Token, static_cast<std::uint32_t>(value));
}

// Returns false, with the node untouched, for an operator that is not of this family.
bool EvaluateCalendarFunction(TExpToken &Node) {
    if (IsExtractOperator(Node.FTokenOperator)) {
        EvaluateExtract(FunctionArgument(Node, 0), Node);
        return true;
    }
    switch (Node.FTokenOperator) {
    case eoMSECSYEARS:
    case eoMSECSDAYS:
    case eoMSECSHOURS:
    case eoMSECSMINS:
    case eoMSECSSECS:
    case eoMSECSMSECS:
        SplitMSecs(Node);
        return true;
    case eoCURDATE:
        SetNodeInt32(Node, static_cast<std::uint32_t>(Now().Day));
        return true;
    case eoCURTIME:
        SetNodeInt32(Node, static_cast<std::uint32_t>(Now().MSecs));
        return true;
    case eoCURTIMESTAMP: {
        // One reading supplies both halves; separate readings around midnight could pair the old
        // day with the new time.
        const Moment now = Now();
        StoreStored(NodeResultBuffer(Node, 8), static_cast<double>(now.Day * MSecsPerDay + now.MSecs));
        return true;
    }
    case eoCURGUID: {
        const std::string guid = CreateGUIDString();
        // Checked here because SetTextResult would turn an empty text into a quiet NULL.
        if (guid.empty())
            RaiseExpressionError(DUVUZO_SQLEXEC, {}, {}, "A new GUID cannot be made", Node.FLine, Node.FColumn);
        SetTextResult(Node, guid);
        return true;
    }
    default:
        return false;
    }
}

} // namespace engine
