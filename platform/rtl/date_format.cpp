/*
 * Writes dates and times by pattern and reads them back, both under the separators, names and
 * formats of a TFormatSettings. Formatting decodes the value once into a Formatter, which walks
 * the pattern run by run and calls itself for tokens that stand for a whole settings format.
 * Parsing is built from ParseDate and ParseTime, which collect numbers and leave the final
 * encoding to TryEncodeDate and TryEncodeTime; ParseDateTime decides which of them gets which
 * piece of text. The Try functions return the parsers' answer, and the StrTo functions turn a
 * false into EConvertError.
 */
#include "platform/rtl/date_format.h"

#include <charconv>
#include <vector>

#include "platform/rtl/ascii_text.h"
#include "platform/rtl/exceptions.h"

namespace rtl {
namespace {

bool IsBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool StartsWithNoCase(std::string_view text, size_t at, std::string_view prefix) {
    // The test of at comes before the subtraction, which would otherwise wrap around. An empty
    // prefix matches nothing, so an empty word is not taken for an indicator.
    if (prefix.empty() || at > text.size() || text.size() - at < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (UpperAscii(text[at + i]) != UpperAscii(prefix[i]))
            return false;
    return true;
}

// Appends `value` with leading zeros up to `width` digits, without a
// string of its own.
void AppendPadded(std::string &out, int value, int width) {
    char digits[16];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    const auto length = static_cast<int>(end - digits);
    // The width is a minimum: 5 at width 2 gives "05", while a longer value is written in full.
    if (length < width)
        out.append(static_cast<size_t>(width - length), '0');
    out.append(digits, end);
}

// Whether a pattern asks for a 12-hour clock; quoted text does not count.
bool HasIndicator(std::string_view pattern) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '"' || c == '\'') {
            const size_t close = pattern.find(c, i + 1);
            // An unclosed quote makes the rest of the pattern literal, so no indicator can follow.
            if (close == std::string_view::npos)
                return false;
            i = close;
        } else if ((c == 'a' || c == 'A') &&
                   (StartsWithNoCase(pattern, i, "am/pm") || StartsWithNoCase(pattern, i, "a/p") ||
                    StartsWithNoCase(pattern, i, "ampm"))) {
            return true;
        }
    }
    return false;
}

// Holds the decoded value and the output of one formatting run. It keeps only a reference to the
// settings, which must outlive it, and Run moves the output away, so each Formatter serves a
// single Run.
class Formatter {
public:
    Formatter(TDateTime value, const TFormatSettings &settings) : FSettings(settings) {
        DecodeDateTime(value, FYear, FMonth, FDay, FHour, FMinute, FSecond, FMsec);
        FWeekDay = DayOfWeek(value);
    }

    std::string Run(std::string_view pattern) {
        Write(pattern, 0);
        return std::move(FOut);
    }

private:
    void Write(std::string_view pattern, int depth) {
        // Nested formats (c, t, ddddd) expand once; a settings format that
        // names itself stops there.
        if (depth > 2)
            return;
        // The whole pattern is searched ahead because the hour usually stands before its
        // indicator. A nested format is searched by itself, so an indicator in the outer pattern
        // does not change its hours.
        const bool twelve_hour = HasIndicator(pattern);
        size_t i = 0;
        while (i < pattern.size()) {
            const char c = pattern[i];
            const char u = UpperAscii(c);
            size_t run = 1;
            // A run is the same letter repeated in either case, so "Mm" counts as two.
            while (i + run < pattern.size() && UpperAscii(pattern[i + run]) == u)
                ++run;
            if (c == '"' || c == '\'') {
                const size_t close = pattern.find(c, i + 1);
                // Without a closing quote the text runs to the end of the pattern; i then lands
                // one past the end, which still stops the loop.
                const size_t stop = close == std::string_view::npos ? pattern.size() : close;
                FOut += pattern.substr(i + 1, stop - i - 1);
                i = stop + 1;
                continue;
            }
            // Handled before the run logic because an indicator mixes letters. Going straight on
            // also leaves FAfterHour unchanged.
            if (u == 'A') {
                i += Indicator(pattern, i);
                continue;
            }
            bool hour_token = false;
            switch (u) {
            case 'Y':
                // One or two letters give two digits, 2024 as "24"; longer runs give four.
                if (run <= 2)
                    AppendPadded(FOut, FYear % 100, 2);
                else
                    AppendPadded(FOut, FYear, 4);
                break;
            case 'M':
                // In "hh:mm" the hour sets FAfterHour, the colon keeps it, and "mm" becomes
                // minutes; in "dd/mm" it is the month. Runs of three or more are month names even
                // after an hour.
                if (run >= 4)
                    FOut += Name(FSettings.LongMonthNames, FMonth - 1);
                else if (run == 3)
                    FOut += Name(FSettings.ShortMonthNames, FMonth - 1);
                else
                    AppendPadded(FOut, FAfterHour ? FMinute : FMonth, static_cast<int>(run));
                break;
            case 'D':
                if (run <= 2)
                    AppendPadded(FOut, FDay, static_cast<int>(run));
                else if (run == 3)
                    FOut += Name(FSettings.ShortDayNames, FWeekDay - 1);
                else if (run == 4)
                    FOut += Name(FSettings.LongDayNames, FWeekDay - 1);
                else
                    Write(run == 5 ? FSettings.ShortDateFormat : FSettings.LongDateFormat, depth + 1);
                break;
            case 'H': {
                int hour = FHour;
                if (twelve_hour) {
                    // On a 12-hour clock 13 becomes 1, while 0 and 12 both leave remainder 0 and
                    // are shown as 12.
                    hour %= 12;
                    if (hour == 0)
                        hour = 12;
                }
                AppendPadded(FOut, hour, run >= 2 ? 2 : 1);
                hour_token = true;
                break;
            }
            case 'N':
                AppendPadded(FOut, FMinute, run >= 2 ? 2 : 1);
                break;
            case 'S':
                AppendPadded(FOut, FSecond, run >= 2 ? 2 : 1);
                break;
            case 'Z':
                // 7 ms is "7" for a single letter and "007" for a longer run.
                AppendPadded(FOut, FMsec, run >= 2 ? 3 : 1);
                break;
            case 'T':
                Write(run == 1 ? FSettings.ShortTimeFormat : FSettings.LongTimeFormat, depth + 1);
                break;
            case 'C':
                Write(FSettings.ShortDateFormat, depth + 1);
                // At exactly midnight the time is left out and only the date is written.
                if (FHour || FMinute || FSecond || FMsec) {
                    FOut += ' ';
                    Write(FSettings.LongTimeFormat, depth + 1);
                }
                break;
            case '/':
                FOut.append(run, FSettings.DateSeparator);
                break;
            case ':':
                FOut.append(run, FSettings.TimeSeparator);
                break;
            default:
                FOut.append(pattern.substr(i, run));
                i += run;
                continue; // plain text keeps "m" reading as minutes after an hour
            }
            // Any token other than an hour clears the flag, so it reaches just the next token
            // across separators and plain text: in "h:m m" the second "m" is the month.
            if (u != '/' && u != ':')
                FAfterHour = hour_token;
            i += run;
        }
    }

    // Writes the indicator at pattern[i] and returns its length; a lone "a" is text.
    size_t Indicator(std::string_view pattern, size_t i) {
        const bool pm = FHour >= 12;
        if (StartsWithNoCase(pattern, i, "am/pm")) {
            // The letters are copied from the pattern, so its case is kept: at 15:00 "am/pm" gives
            // "pm" and "AM/PM" gives "PM". The "ampm" form takes the settings' strings instead.
            FOut += pattern.substr(pm ? i + 3 : i, 2);
            return 5;
        }
        if (StartsWithNoCase(pattern, i, "a/p")) {
            FOut += pattern.substr(pm ? i + 2 : i, 1);
            return 3;
        }
        if (StartsWithNoCase(pattern, i, "ampm")) {
            FOut += pm ? FSettings.TimePMString : FSettings.TimeAMString;
            return 4;
        }
        FOut += pattern[i];
        return 1;
    }

    template <size_t N> static const std::string &Name(const std::array<std::string, N> &names, int index) {
        // An index outside the array yields an empty name. The static string keeps the returned
        // reference valid after the call.
        static const std::string none;
        return index >= 0 && index < static_cast<int>(N) ? names[index] : none;
    }

    const TFormatSettings &FSettings;
    // FMonth and FWeekDay count from 1, hence the - 1 wherever they index a name array.
    Word FYear, FMonth, FDay, FHour, FMinute, FSecond, FMsec;
    int FWeekDay;
    bool FAfterHour = false;
    std::string FOut;
};

// A run of 1 to 4 decimal digits starting at text[i]; false when none.
bool ReadNumber(std::string_view text, size_t &i, int &value, int &length) {
    const size_t start = i;
    value = 0;
    // Takes up to five digits so that a longer number is seen and refused: "12345" fails with
    // length 5 instead of being read as 1234. The position in i has moved on even when the result
    // is false.
    while (i < text.size() && IsDigit(text[i]) && i - start < 5)
        value = value * 10 + (text[i++] - '0');
    length = static_cast<int>(i - start);
    return length > 0 && length <= 4;
}

int CurrentYear() {
    Word y, m, d;
    DecodeDate(Date(), y, m, d);
    return y;
}

bool ParseDate(std::string_view text, const TFormatSettings &settings, TDateTime &value) {
    text = TrimWhere(text, IsBlank);
    // Order of day, month and year as the short date format writes them.
    std::string order;
    // Keeps the first appearance of each letter, so "dd/mm/yyyy" gives "DMY". A format without all
    // three falls back to "MDY".
    for (char c : settings.ShortDateFormat) {
        const char u = UpperAscii(c);
        if ((u == 'D' || u == 'M' || u == 'Y') && order.find(u) == std::string::npos)
            order += u;
    }
    if (order.size() != 3)
        order = "MDY";

    int numbers[3], lengths[3], count = 0;
    size_t i = 0;
    while (true) {
        // The count is tested before the read, which keeps the index inside the arrays. A trailing
        // separator fails here too, as no number follows it.
        if (count == 3 || !ReadNumber(text, i, numbers[count], lengths[count]))
            return false;
        ++count;
        if (i == text.size())
            break;
        if (text[i] != settings.DateSeparator)
            return false;
        ++i;
    }
    if (count < 2)
        return false;

    // Year -1 marks a year that was not typed, since the numbers read are not negative.
    int year = -1, month = 0, day = 0, year_length = 4, slot = 0;
    for (char part : order) {
        // With two numbers the year is skipped without using up a slot: "3/4" under "YMD" is month
        // 3, day 4, in the current year.
        if (count == 2 && part == 'Y')
            continue;
        if (part == 'D')
            day = numbers[slot];
        if (part == 'M')
            month = numbers[slot];
        if (part == 'Y') {
            year = numbers[slot];
            year_length = lengths[slot];
        }
        ++slot;
    }
    // The window applies to how many digits were typed, not to the value: "24" is expanded, while
    // "0024" stays year 24.
    const int current = CurrentYear();
    if (year < 0)
        year = current;
    else if (year_length <= 2)
        year = ExpandTwoDigitYear(year, settings.TwoDigitYearCenturyWindow, current);
    return TryEncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day), value);
}

// Removes an AM or PM indicator from the start or the end of the text.
// Returns 0 for none, 1 for morning, 2 for afternoon.
int TakeIndicator(std::string_view &text, const TFormatSettings &settings) {
    // Morning and afternoon words alternate, which is what k % 2 reads below. The settings' own
    // words are tried first, with AM and PM accepted as well.
    const std::string_view candidates[4] = {settings.TimeAMString, settings.TimePMString, "AM", "PM"};
    for (int k = 0; k < 4; ++k) {
        const std::string_view word = candidates[k];
        if (word.empty() || word.size() > text.size())
            continue;
        const int kind = k % 2 == 0 ? 1 : 2;
        if (StartsWithNoCase(text, 0, word)) {
            // The text is shortened only on a match and trimmed again, so "10:30 PM" becomes
            // "10:30" and the number loop sees no blank.
            text = TrimWhere(text.substr(word.size()), IsBlank);
            return kind;
        }
        if (StartsWithNoCase(text, text.size() - word.size(), word)) {
            text = TrimWhere(text.substr(0, text.size() - word.size()), IsBlank);
            return kind;
        }
    }
    return 0;
}

bool ParseTime(std::string_view text, const TFormatSettings &settings, TDateTime &value) {
    text = TrimWhere(text, IsBlank);
    const int indicator = TakeIndicator(text, settings);
    int parts[3] = {0, 0, 0}, length, count = 0, msec = 0;
    size_t i = 0;
    while (true) {
        // Hours, minutes and seconds take at most two digits each, and a separator after the third
        // part fails on the count.
        if (count == 3 || !ReadNumber(text, i, parts[count], length) || length > 2)
            return false;
        ++count;
        if (i == text.size())
            break;
        if (text[i] == settings.TimeSeparator) {
            ++i;
            continue;
        }
        // A fraction is allowed only after the seconds and must be the last thing in the text.
        if (count == 3 && (text[i] == '.' || text[i] == settings.DecimalSeparator)) {
            ++i;
            if (!ReadNumber(text, i, msec, length) || length > 3 || i != text.size())
                return false;
            break;
        }
        return false;
    }
    // A bare number is not a time, but with an indicator it is: "10" fails and "10 PM" is 22:00.
    if (count < 2 && indicator == 0)
        return false;
    int hour = parts[0];
    if (indicator != 0) {
        if (hour < 1 || hour > 12)
            return false;
        // Twelve counts as hour 0 of its half: "12:15 AM" becomes 0:15, and "12:15 PM" becomes 0 +
        // 12 = 12:15.
        if (hour == 12)
            hour = 0;
        if (indicator == 2)
            hour += 12;
    }
    return TryEncodeTime(static_cast<Word>(hour), static_cast<Word>(parts[1]), static_cast<Word>(parts[2]),
                         static_cast<Word>(msec), value);
}

bool ParseDateTime(std::string_view text, const TFormatSettings &settings, TDateTime &value) {
    text = TrimWhere(text, IsBlank);
    // Only the first blank splits the text, so "15/03/2024 10:30 PM" leaves "10:30 PM" whole for
    // ParseTime.
    const size_t blank = text.find_first_of(" \t");
    TDateTime date, time;
    if (blank == std::string_view::npos) {
        // A single word is tried as a date first and as a time only if that fails.
        if (ParseDate(text, settings, value))
            return true;
        return ParseTime(text, settings, value);
    }
    // "10:30 PM" has a blank but no date.
    if (ParseTime(text, settings, value))
        return true;
    if (!ParseDate(text.substr(0, blank), settings, date) || !ParseTime(text.substr(blank + 1), settings, time))
        return false;
    value = ComposeDateTime(date, time);
    return true;
}

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

} // namespace

std::string FormatDateTime(std::string_view pattern, TDateTime value, const TFormatSettings &settings) {
    return Formatter(value, settings).Run(pattern);
}

std::string DateToStr(TDateTime value, const TFormatSettings &settings) {
    return FormatDateTime(settings.ShortDateFormat, value, settings);
}

std::string TimeToStr(TDateTime value, const TFormatSettings &settings) {
    return FormatDateTime(settings.LongTimeFormat, value, settings);
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings &settings) {
    // The "c" pattern drops a midnight time, so such a value is written as a date alone.
    return FormatDateTime("c", value, settings);
}

int ExpandTwoDigitYear(int year, int window, int current_year) {
    if (window <= 0)
        return year + current_year / 100 * 100;
    // The result falls in the hundred years starting at base. With window 50 in 2024 base is 1974:
    // 80 becomes 1980, while 30 becomes 1930, lies before base and moves to 2030. Without a window
    // the current century is used, so 80 is 2080.
    const int base = current_year - window;
    year += base / 100 * 100;
    if (year < base)
        year += 100;
    return year;
}

bool TryStrToDate(std::string_view text, TDateTime &value, const TFormatSettings &settings) {
    return ParseDate(text, settings, value);
}

bool TryStrToTime(std::string_view text, TDateTime &value, const TFormatSettings &settings) {
    return ParseTime(text, settings, value);
}

bool TryStrToDateTime(std::string_view text, TDateTime &value, const TFormatSettings &settings) {
    return ParseDateTime(text, settings, value);
}

TDateTime StrToDate(std::string_view text, const TFormatSettings &settings) {
    TDateTime value;
    if (!ParseDate(text, settings, value))
        throw EConvertError(Quoted(text) + " is not a valid date");
    return value;
}

TDateTime StrToTime(std::string_view text, const TFormatSettings &settings) {
    TDateTime value;
    if (!ParseTime(text, settings, value))
        throw EConvertError(Quoted(text) + " is not a valid time");
    return value;
}

TDateTime StrToDateTime(std::string_view text, const TFormatSettings &settings) {
    TDateTime value;
    if (!ParseDateTime(text, settings, value))
        throw EConvertError(Quoted(text) + " is not a valid date and time");
    return value;
}

} // namespace rtl
