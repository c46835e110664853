/*
 * Converts field values between their stored form and text, using patterns or a decimal separator
 * chosen by the caller. ReadDate and ReadTime reduce a pattern to an order of slots and one
 * separator, cut the text accordingly and signal trouble with ReadFailure, which the
 * FormattedStrTo functions turn into a convert error quoting the whole text. FormatByPattern works
 * in the other direction and interprets the pattern in full. The in-place routines check the
 * capacity before they touch the buffer, take the input out of it, convert, and overwrite the same
 * buffer; unconvertible values come back as false, a short buffer as an exception.
 */
#include "engine/storage/values/explicit_formats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "engine/storage/values/numeric.h"
#include "engine/storage/values/sql_literals.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/exceptions.h"

namespace engine {

namespace {

constexpr const char *DateMessage = "'%s' is not a valid date";
constexpr const char *TimeMessage = "'%s' is not a valid time";
constexpr const char *DateTimeMessage = "'%s' is not a valid date and time";

// Internal signal that carries no text: the readers see only a part of the input, while the
// message must quote all of it. It must not leave this unit, so each caller of ReadDate or
// ReadTime catches it.
struct ReadFailure {};

bool IsAsciiLetter(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

// Reads one numeric part as an unsigned 16-bit number. Callers rely on the result fitting a Word
// when they cast day, month, minute, second and millisecond back.
rtl::Word ReadPart(std::string_view text) {
    rtl::Word value = 0;
    if (!TryAnsiStrToWord(text, value))
        throw ReadFailure{};
    return value;
}

// Adds one letter to the order of parts: the first fills slot 0, a repeat of
// the current slot's letter is skipped, a new letter takes the next slot.
void AddSlot(char letter, char *order, int &filled, int maxSlots) {
    // Only the latest slot is compared, so "dd" fills one slot, but a letter that returns after
    // another one takes a new slot.
    if (filled > 0 && order[filled - 1] == letter)
        return;
    if (filled < maxSlots)
        order[filled++] = letter;
}

// The part before the next separator, the rest after it; the whole rest when
// the separator does not occur (or there is none).
std::string_view NextPart(std::string_view &rest, char separator, bool dotSplits) {
    std::string_view part;
    auto at = separator != 0 ? rest.find(separator) : std::string_view::npos;
    // The dot is a fallback, tried only once the separator no longer occurs in the rest.
    // "12:30:45.250" is cut at the colons into 12 and 30, then "45.250" at the dot into 45 and
    // 250.
    if (at == std::string_view::npos && dotSplits)
        at = rest.find('.');
    if (at == std::string_view::npos) {
        part = rest;
        rest = {};
    } else {
        part = rest.substr(0, at);
        rest = rest.substr(at + 1);
    }
    return part;
}

// Only the order of D, M and Y and the first other non-blank character count; the lengths of the
// runs do not. With "dd/mm/yyyy", "5/3/2024" is read as day 5, month 3, year 2024.
rtl::TDateTime ReadDate(std::string_view text, std::string_view format, const rtl::TFormatSettings &settings,
                        int referenceYear) {
    char separator = 0, order[3] = {};
    int filled = 0;
    for (char ch : format) {
        const char up = rtl::UpperAscii(ch);
        if (up == 'D' || up == 'M' || up == 'Y')
            AddSlot(up, order, filled, 3);
        else if (ch != ' ' && separator == 0)
            separator = ch;
    }
    int day = 0, month = 0, year = 0;
    // Starts at 4 so that a pattern without a year skips the two-digit expansion below.
    std::size_t yearLength = 4;
    std::string_view rest = text;
    for (int slot = 0; slot < 3; ++slot) {
        const std::string_view part = NextPart(rest, separator, false);
        switch (order[slot]) {
        case 'D':
            day = ReadPart(part);
            break;
        case 'M':
            month = ReadPart(part);
            break;
        case 'Y':
            year = ReadPart(part);
            // The written length decides, not the value: "05" is a two-digit year to be expanded,
            // while "0005" stays the year 5.
            yearLength = rtl::TrimControls(part).size();
            break;
        default:
            break;
        }
    }
    // The current year is fetched only when the caller gave no reference year. Passing one makes
    // the result independent of the day on which the code runs.
    if (yearLength <= 2)
        year = rtl::ExpandTwoDigitYear(year, settings.TwoDigitYearCenturyWindow,
                                       referenceYear != 0 ? referenceYear : CurrentYear());
    rtl::TDateTime date;
    // The year is compared before the cast to Word, which would wrap larger values. Day and month
    // come from ReadPart and already fit; parts the pattern does not name are still 0 here.
    if (year > 65535 || !rtl::TryEncodeDate(static_cast<rtl::Word>(year), static_cast<rtl::Word>(month),
                                            static_cast<rtl::Word>(day), date))
        throw ReadFailure{};
    return date;
}

// Works like ReadDate with up to four slots, plus a 12-hour mode that is switched on by AM or PM
// in the pattern. Without that mode the letters are not looked for in the text.
rtl::TDateTime ReadTime(std::string_view text, std::string_view format) {
    char separator = 0, order[4] = {};
    int filled = 0;
    bool twelveHour = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char up = rtl::UpperAscii(format[i]);
        if ((up == 'A' || up == 'P') && i + 1 < format.size() && rtl::UpperAscii(format[i + 1]) == 'M') {
            twelveHour = true;
            ++i; // the "M" of AM or PM is no minute
        } else if (up == 'H' || up == 'M' || up == 'S' || up == 'Z') {
            AddSlot(up, order, filled, 4);
        } else if (up != 'A' && up != 'P' && format[i] != ' ' && separator == 0) {
            // A lone A or P is neither a slot nor a separator, which keeps the marker letters from
            // being used to cut the text.
            separator = format[i];
        }
    }
    int hour = 0, minute = 0, second = 0, msec = 0;
    bool afternoon = false;
    std::string_view rest = text;
    // All four parts are examined even when the pattern names fewer slots, so a PM that stands in
    // an unnamed part still counts.
    for (int slot = 0; slot < 4; ++slot) {
        std::string part(NextPart(rest, separator, true));
        if (twelveHour) {
            // The marker is searched in an upper-case copy and erased at the same position in the
            // part. In "02:30 PM" it sits in the second part: "30 PM" loses "PM", is trimmed to
            // "30" and then read as the minute.
            const std::string up = rtl::UpperAscii(part);
            if (auto at = up.find("AM"); at != std::string::npos) {
                part = std::string(rtl::TrimControls(part.erase(at, 2)));
            } else if (auto pm = up.find("PM"); pm != std::string::npos) {
                part = std::string(rtl::TrimControls(part.erase(pm, 2)));
                afternoon = true;
            }
        }
        switch (order[slot]) {
        case 'H':
            hour = ReadPart(part);
            break;
        case 'M':
            minute = ReadPart(part);
            break;
        case 'S':
            second = ReadPart(part);
            break;
        case 'Z':
            msec = ReadPart(part);
            break;
        default:
            break;
        }
    }
    // 12 is the special hour: 12 AM becomes 0 and 12 PM stays 12, while 2 PM becomes 14. An hour
    // of 13 with PM becomes 25 and is refused by the check below.
    if (twelveHour) {
        if (hour != 12)
            hour += afternoon ? 12 : 0;
        else if (!afternoon)
            hour = 0;
    }
    rtl::TDateTime time;
    // The test on the int comes before the cast: 65530 with PM gives 65542, which as a Word would
    // wrap to the valid hour 6.
    if (hour > 23 || !rtl::TryEncodeTime(static_cast<rtl::Word>(hour), static_cast<rtl::Word>(minute),
                                         static_cast<rtl::Word>(second), static_cast<rtl::Word>(msec), time))
        throw ReadFailure{};
    return time;
}

// Pads with leading zeros but never cuts: 7 at width 2 gives "07", 123 at width 2 stays "123".
std::string Padded(int value, std::size_t width) {
    std::string text = std::to_string(value);
    if (text.size() < width)
        text.insert(0, width - text.size(), '0');
    return text;
}

// Writes a date-time by a pattern: y, m, d, h, n, s, z runs, "ampm", "am/pm"
// and "a/p", quoted literals; m right after an hour is a minute. Every other
// character stands for itself, so the text keeps the separators the caller chose.
std::string FormatByPattern(std::string_view pattern, rtl::TDateTime value) {
    // Day names, month names and the AMPM texts come from the invariant settings, so the output
    // does not depend on the host's language.
    const auto settings = rtl::TFormatSettings::Invariant();
    rtl::Word year, month, day, hour, minute, second, msec;
    rtl::DecodeDateTime(value, year, month, day, hour, minute, second, msec);
    const std::string upperPattern = rtl::UpperAscii(pattern);
    // Decided for the whole pattern before the loop, because the hour is usually written before
    // its marker is reached.
    const bool twelveHour = upperPattern.find("AMPM") != std::string::npos ||
                            upperPattern.find("AM/PM") != std::string::npos ||
                            upperPattern.find("A/P") != std::string::npos;
    std::string out;
    // Set by an hour run and cleared by the next run of another letter. Quoted literals and AM/PM
    // markers leave the loop body early, so they keep it as it is.
    bool afterHour = false;
    for (std::size_t i = 0; i < pattern.size();) {
        const char ch = pattern[i], up = rtl::UpperAscii(ch);
        if (ch == '"' || ch == '\'') {
            const auto end = pattern.find(ch, i + 1);
            // An unclosed quote takes everything up to the end of the pattern. The position may
            // then end up one past the end, which the loop condition allows for.
            const auto stop = end == std::string_view::npos ? pattern.size() : end;
            out.append(pattern.substr(i + 1, stop - i - 1));
            i = stop + 1;
            continue;
        }
        // The markers must be tested before the runs are counted; otherwise the M in them would be
        // written as a month or a minute.
        if (upperPattern.compare(i, 4, "AMPM") == 0) {
            out += hour >= 12 ? settings.TimePMString : settings.TimeAMString;
            i += 4;
            continue;
        }
        if (upperPattern.compare(i, 5, "AM/PM") == 0) {
            out += hour >= 12 ? "pm" : "am";
            i += 5;
            continue;
        }
        if (upperPattern.compare(i, 3, "A/P") == 0) {
            out += hour >= 12 ? "p" : "a";
            i += 3;
            continue;
        }
        std::size_t run = 1;
        while (i + run < pattern.size() && rtl::UpperAscii(pattern[i + run]) == up)
            ++run;
        bool isHour = false;
        switch (up) {
        case 'Y':
            // One or two letters give the last two digits, three or more the full year: 2024
            // becomes "24" or "2024", and the year 33 becomes "0033" in the long form.
            out += run <= 2 ? Padded(year % 100, 2) : Padded(year, 4);
            break;
        case 'D':
            if (run >= 4)
                out += settings.LongDayNames[rtl::DayOfWeek(value) - 1];
            else if (run == 3)
                out += settings.ShortDayNames[rtl::DayOfWeek(value) - 1];
            else
                out += Padded(day, run);
            break;
        case 'M':
            // In "hh:mm" the second run is the minute, in "dd.mm.yyyy" it is the month. Three or
            // more letters are a month name even after an hour.
            if (afterHour && run <= 2)
                out += Padded(minute, run);
            else if (run >= 4)
                out += settings.LongMonthNames[month - 1];
            else if (run == 3)
                out += settings.ShortMonthNames[month - 1];
            else
                out += Padded(month, run);
            break;
        case 'H': {
            int h = hour;
            if (twelveHour) {
                // Maps the 24 hours to 12, 1 to 11: 0 and 12 both become 12, and 13 becomes 1.
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += Padded(h, std::min<std::size_t>(run, 2));
            isHour = true;
            break;
        }
        case 'N':
            out += Padded(minute, std::min<std::size_t>(run, 2));
            break;
        case 'S':
            out += Padded(second, std::min<std::size_t>(run, 2));
            break;
        case 'Z':
            // Shorter runs write the plain number: 7 milliseconds give "7" for "z" and "007" for
            // "zzz".
            out += run >= 3 ? Padded(msec, 3) : std::to_string(msec);
            break;
        default:
            out.append(run, ch);
            break;
        }
        // Separators between an hour and "mm" keep the hour context.
        if (isHour)
            afterHour = true;
        else if (IsAsciiLetter(up))
            afterHour = false;
        i += run;
    }
    return out;
}

// Starts from the invariant settings and changes only the decimal separator, so number texts do
// not vary with the host's configuration.
rtl::TFormatSettings WithSeparator(char decSeparator) {
    rtl::TFormatSettings settings = rtl::TFormatSettings::Invariant();
    settings.DecimalSeparator = decSeparator;
    return settings;
}

// A short buffer is the caller's mistake, not bad data. It therefore raises an exception that the
// in-place routines do not turn into false, and it does so before the buffer is read or written.
void CheckBuffer(std::size_t bufferSize, std::size_t needed) {
    if (bufferSize < needed)
        throw std::invalid_argument("field buffer of " + std::to_string(bufferSize) + " bytes is too small for " +
                                    std::to_string(needed));
}

// The search for the zero byte stops at the capacity, so a completely filled buffer without one is
// taken whole. The view points into the buffer; the import routines copy it to a string before
// they overwrite the buffer.
std::string_view BufferText(const char *buffer, std::size_t bufferSize) {
    return {buffer, ::strnlen(buffer, bufferSize)};
}

// Needs a capacity of at least 1, or the subtraction would wrap. The export routines guarantee it
// by demanding 256 bytes first. Bytes behind the new zero byte keep their old content.
void StoreText(char *buffer, std::size_t bufferSize, const std::string &text) {
    const std::size_t length = std::min(text.size(), bufferSize - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

} // namespace

int CurrentYear() {
    rtl::Word year, month, day;
    rtl::DecodeDate(rtl::Date(), year, month, day);
    return year;
}

rtl::TDateTime FormattedStrToDate(std::string_view Text, std::string_view DateFormat,
                                  const rtl::TFormatSettings &Settings, int ReferenceYear) {
    try {
        return ReadDate(Text, DateFormat, Settings, ReferenceYear);
    } catch (const ReadFailure &) {
        RaiseConvertError(DateMessage, {Text});
    }
}

rtl::TDateTime FormattedStrToTime(std::string_view Text, std::string_view TimeFormat) {
    try {
        return ReadTime(Text, TimeFormat);
    } catch (const ReadFailure &) {
        RaiseConvertError(TimeMessage, {Text});
    }
}

rtl::TDateTime FormattedStrToDateTime(std::string_view Text, std::string_view DateFormat, std::string_view TimeFormat,
                                      const rtl::TFormatSettings &Settings, int ReferenceYear) {
    try {
        // Only the first blank divides, so the time may contain more of them: "03/05/2024 02:30
        // PM" gives "03/05/2024" and "02:30 PM".
        const auto blank = Text.find(' ');
        if (blank == std::string_view::npos || DateFormat.empty() || TimeFormat.empty())
            throw ReadFailure{};
        const std::string_view dateText = Text.substr(0, blank), timeText = Text.substr(blank + 1);
        // A blank at the very start leaves no date text, and a single one at the very end leaves
        // no time text; both count as failures, as does an empty pattern above.
        if (dateText.empty() || timeText.empty())
            throw ReadFailure{};
        return rtl::ComposeDateTime(ReadDate(dateText, DateFormat, Settings, ReferenceYear),
                                    ReadTime(timeText, TimeFormat));
    } catch (const ReadFailure &) {
        RaiseConvertError(DateTimeMessage, {Text});
    }
}

double SeparatedStrToFloat(std::string_view Text, char DecSeparator) {
    return AnsiStrToFloat(Text, WithSeparator(DecSeparator));
}

rtl::Currency SeparatedStrToCurrency(std::string_view Text, char DecSeparator) {
    return rtl::StrToCurr(Text, WithSeparator(DecSeparator));
}

std::string FloatToSeparatedStr(char DecSeparator, double Value) {
    return FloatToAnsiStr(Value, WithSeparator(DecSeparator));
}

std::string CurrencyToSeparatedStr(char DecSeparator, rtl::Currency Value) {
    return rtl::CurrToStr(Value, WithSeparator(DecSeparator));
}

bool ImportDateTimeValue(char *Buffer, std::size_t BufferSize, TDataType DataType, std::string_view DateFormat,
                         std::string_view TimeFormat) {
    // Other types count as success, so a caller can pass the fields of a record through without
    // sorting them by type first.
    if (DataType != dtDate && DataType != dtTime && DataType != dtTimestamp)
        return true;
    CheckBuffer(BufferSize, static_cast<std::size_t>(FixedDataSize(DataType)));
    const std::string text(BufferText(Buffer, BufferSize));
    rtl::TDateTime value = 0;
    bool valid = true;
    try {
        // No settings or reference year are passed, so two-digit years follow the default format
        // settings and the current year.
        if (DataType == dtDate)
            value = FormattedStrToDate(text, DateFormat);
        else if (DataType == dtTime)
            value = FormattedStrToTime(text, TimeFormat);
        else
            value = FormattedStrToDateTime(text, DateFormat, TimeFormat);
    } catch (const rtl::EConvertError &) {
        valid = false;
        value = 0;
    }
    // Stores after a failure too, so that the field holds a proper zero value and not text bytes
    // that would later be read as a date.
    StoreDateTime(Buffer, DataType, value);
    return valid;
}

bool ExportDateTimeValue(char *Buffer, std::size_t BufferSize, TDataType DataType, std::string_view DateFormat,
                         std::string_view TimeFormat) {
    if (DataType != dtDate && DataType != dtTime && DataType != dtTimestamp)
        return true;
    CheckBuffer(BufferSize, MaxFormattedTextLength + 1);
    std::string text;
    bool valid = true;
    if (DataType == dtDate) {
        std::int32_t day;
        // Copied byte by byte because a field buffer need not be aligned for the value's type; the
        // other stored values here are handled the same way.
        std::memcpy(&day, Buffer, sizeof day);
        valid = day >= MinDayNumber && day <= MaxDayNumber;
        if (valid)
            text = FormatByPattern(DateFormat, DayNumberToDateTime(day));
    } else if (DataType == dtTime) {
        std::int32_t msecs;
        std::memcpy(&msecs, Buffer, sizeof msecs);
        valid = msecs >= 0 && msecs < MSecsPerDay;
        // A time has no day of its own, so the first calendar day is supplied to form a complete
        // date-time for the formatter.
        if (valid)
            text = FormatByPattern(TimeFormat, JoinDateTime({MinDayNumber, msecs}));
    } else {
        double stamp;
        std::memcpy(&stamp, Buffer, sizeof stamp);
        // The range is checked on the rounded milliseconds: a value half a
        // millisecond below the calendar's end rounds into the year 10000.
        const double whole = std::round(stamp);
        // The upper bound is the first millisecond after the last day and is itself excluded. NaN
        // and infinities fail the finite test, so the casts below see only values that fit 32
        // bits.
        valid = std::isfinite(whole) && whole >= static_cast<double>(MinDayNumber) * MSecsPerDay &&
                whole < (static_cast<double>(MaxDayNumber) + 1) * MSecsPerDay;
        if (valid) {
            // Splits the rounded count into day and rest: 5 * 86,400,000 + 250 gives day 5 and 250
            // milliseconds.
            const auto day = static_cast<std::int32_t>(std::floor(whole / MSecsPerDay));
            const auto msecs = static_cast<std::int32_t>(whole - static_cast<double>(day) * MSecsPerDay);
            const rtl::TDateTime value = JoinDateTime({day, msecs});
            // Joined by one blank, the divider that the import looks for. Both patterns receive
            // the full value, so either may contain date and time letters.
            text = FormatByPattern(DateFormat, value) + " " + FormatByPattern(TimeFormat, value);
        }
    }
    // Long literals or names in a pattern can exceed the limit. The result is then dropped as a
    // failure instead of being stored cut short.
    if (text.size() > MaxFormattedTextLength)
        valid = false;
    StoreText(Buffer, BufferSize, valid ? text : std::string());
    return valid;
}

bool ImportNumberValue(char *Buffer, std::size_t BufferSize, TDataType DataType, std::uint8_t Decimals,
                       char DecSeparator) {
    if (DataType != dtFloat && DataType != dtBCD)
        return true;
    CheckBuffer(BufferSize, static_cast<std::size_t>(FixedDataSize(DataType)));
    const std::string text(BufferText(Buffer, BufferSize));
    if (DataType == dtFloat) {
        double value = 0;
        bool valid = true;
        try {
            value = SeparatedStrToFloat(text, DecSeparator);
        } catch (const rtl::Exception &) {
            valid = false;
            value = 0;
        }
        std::memcpy(Buffer, &value, sizeof value);
        return valid;
    }
    rtl::Currency value;
    bool valid = true;
    try {
        value = SeparatedStrToCurrency(text, DecSeparator);
    } catch (const rtl::Exception &) {
        valid = false;
        value = rtl::Currency();
    }
    BcdValue bcd;
    // The scale is capped at MaxBcdScale: a field with 6 decimals is written with 4, one with 2
    // keeps 2.
    CurrencyToBCD(std::min<std::uint8_t>(Decimals, MaxBcdScale), bcd, value);
    std::memcpy(Buffer, &bcd, sizeof bcd);
    return valid;
}

bool ExportNumberValue(char *Buffer, std::size_t BufferSize, TDataType DataType, char DecSeparator) {
    if (DataType != dtFloat && DataType != dtBCD)
        return true;
    CheckBuffer(BufferSize, MaxFormattedTextLength + 1);
    std::string text;
    bool valid = true;
    try {
        if (DataType == dtFloat) {
            double value;
            std::memcpy(&value, Buffer, sizeof value);
            // NaN and infinities are not given a text; they are exported as an empty string and
            // reported as false.
            valid = std::isfinite(value);
            if (valid)
                text = FloatToSeparatedStr(DecSeparator, value);
        } else {
            BcdValue bcd;
            std::memcpy(&bcd, Buffer, sizeof bcd);
            text = CurrencyToSeparatedStr(DecSeparator, BCDToCurrency(bcd));
        }
    } catch (const rtl::Exception &) {
        // The text is assigned only after a conversion has succeeded, so a failure leaves nothing
        // half-written, and the buffer still receives an empty string below.
        valid = false;
    }
    StoreText(Buffer, BufferSize, valid ? text : std::string());
    return valid;
}

} // namespace engine
