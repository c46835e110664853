/*
 * Turns dates, times, booleans, floats and currency amounts into SQL text and back, and replaces a
 * date or time literal in a buffer with its stored binary form. Date and time text goes from a
 * public reader to ReadDate or ReadTime, and from there part by part through ReadPart. A failure
 * on that path travels up as ReadFailure, and the public reader turns it into an
 * rtl::EConvertError quoting the whole input. Floats and currency go through the general number
 * routines with invariant settings. ConvertDateTimeLiteral joins the two halves: it reads the
 * text, then has StoreDateTime overwrite it.
 */
#include "engine/storage/values/sql_literals.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "engine/storage/values/numeric.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"

namespace engine {

namespace {

constexpr const char *DateMessage = "'%s' is not a valid date";
constexpr const char *TimeMessage = "'%s' is not a valid time";
constexpr const char *DateTimeMessage = "'%s' is not a valid date and time";
constexpr const char *BooleanMessage = "'%s' is not a valid boolean";

// Any failure inside a reader becomes that reader's own message.
struct ReadFailure {};

std::string Pad2(int value) {
    std::string text = std::to_string(value);
    return text.size() < 2 ? "0" + text : text;
}

// Accepts what TryAnsiStrToWord does, 0 to 65535; calendar and clock limits are left to the
// encoders.
rtl::Word ReadPart(std::string_view text) {
    rtl::Word value = 0;
    if (!TryAnsiStrToWord(text, value))
        throw ReadFailure{};
    return value;
}

TDateTime ReadDate(std::string_view text) {
    const auto first = text.find('-');
    if (first == std::string_view::npos)
        throw ReadFailure{};
    // The day is everything after the second "-", so in "2021-12-31-5" it is "31-5", which is no
    // integer, and the date is refused.
    const std::string_view year = text.substr(0, first), rest = text.substr(first + 1);
    const auto second = rest.find('-');
    if (second == std::string_view::npos)
        throw ReadFailure{};
    TDateTime date;
    if (!rtl::TryEncodeDate(ReadPart(year), ReadPart(rest.substr(0, second)), ReadPart(rest.substr(second + 1)), date))
        throw ReadFailure{};
    return date;
}

TDateTime ReadTime(std::string_view original) {
    // The upper-case copy serves only the search. Folding changes ASCII letters one for one, so a
    // position found there is valid in text as well.
    std::string text(original), upper(original);
    for (char &ch : upper)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    bool twelveHour = false, afternoon = false;
    if (auto at = upper.find("AM"); at != std::string::npos) {
        twelveHour = true;
        text.erase(at, 2);
    } else if (auto pm = upper.find("PM"); pm != std::string::npos) {
        twelveHour = afternoon = true;
        text.erase(pm, 2);
    }
    // Trimming comes after the mark is erased, since "01:30 PM" leaves a blank behind the minutes.
    const std::string_view s = rtl::TrimControls(text);
    const auto colon = s.find(':');
    if (colon == std::string_view::npos)
        throw ReadFailure{};
    int hour = ReadPart(s.substr(0, colon));
    const std::string_view rest = s.substr(colon + 1);
    rtl::Word minute, second = 0, msec = 0;
    if (const auto colon2 = rest.find(':'); colon2 != std::string_view::npos) {
        minute = ReadPart(rest.substr(0, colon2));
        const std::string_view secs = rest.substr(colon2 + 1);
        if (const auto dot = secs.find('.'); dot != std::string_view::npos) {
            second = ReadPart(secs.substr(0, dot));
            // The digits after the dot are a plain count of milliseconds, not a decimal fraction:
            // "10:20:30.5" is 5 ms, matching what TimeToSQLStr writes.
            msec = ReadPart(secs.substr(dot + 1));
        } else {
            second = ReadPart(secs);
        }
    } else {
        minute = ReadPart(rest);
    }
    if (twelveHour) {
        // 12 AM is hour 0 and 12 PM stays 12; other PM hours gain 12, so 1 PM is 13. An hour such
        // as 13 PM becomes 25 and is refused below.
        if (hour == 12)
            hour = afternoon ? 12 : 0;
        else if (afternoon)
            hour += 12;
    }
    TDateTime time;
    if (hour > 23 || !rtl::TryEncodeTime(static_cast<rtl::Word>(hour), minute, second, msec, time))
        throw ReadFailure{};
    return time;
}

} // namespace

// Inserted text is not scanned again, so a "%s" inside an argument is copied as it is. Marks left
// over once the arguments run out stay in the message, and surplus arguments are dropped.
void RaiseConvertError(std::string_view Format, std::initializer_list<std::string_view> Arguments) {
    std::string message;
    auto argument = Arguments.begin();
    for (std::size_t i = 0; i < Format.size(); ++i) {
        if (Format[i] == '%' && i + 1 < Format.size() && Format[i + 1] == 's' && argument != Arguments.end()) {
            message += *argument++;
            ++i;
        } else {
            message += Format[i];
        }
    }
    throw rtl::EConvertError(message);
}

std::string DateToSQLStr(TDateTime Value) {
    rtl::Word year, month, day;
    rtl::DecodeDate(Value, year, month, day);
    std::string yearText = std::to_string(year);
    if (yearText.size() < 4)
        yearText.insert(0, 4 - yearText.size(), '0');
    return yearText + "-" + Pad2(month) + "-" + Pad2(day);
}

std::string TimeToSQLStr(bool MilitaryTime, TDateTime Value) {
    rtl::Word hour, minute, second, msec;
    rtl::DecodeTime(Value, hour, minute, second, msec);
    bool afternoon = false;
    if (!MilitaryTime) {
        // Hour 0 gives 12 AM, 12 gives 12 PM and 13 gives 01 PM. The mark is settled before the
        // zero hour is rewritten as 12.
        if (hour >= 12) {
            hour = static_cast<rtl::Word>(hour - 12);
            afternoon = true;
        }
        if (hour == 0)
            hour = 12;
    }
    std::string text = Pad2(hour) + ":" + Pad2(minute);
    // Milliseconds force the seconds out even when these are zero, because ReadTime looks for the
    // dot only after a second colon.
    if (second != 0 || msec != 0)
        text += ":" + Pad2(second);
    if (msec != 0)
        text += "." + std::to_string(msec);
    if (!MilitaryTime)
        text += afternoon ? " PM" : " AM";
    return text;
}

std::string DateTimeToSQLStr(bool MilitaryTime, TDateTime Value) {
    return DateToSQLStr(Value) + " " + TimeToSQLStr(MilitaryTime, Value);
}

TDateTime SQLStrToDate(std::string_view Text) {
    try {
        return ReadDate(Text);
    } catch (const ReadFailure &) {
        RaiseConvertError(DateMessage, {Text});
    }
}

TDateTime SQLStrToTime(std::string_view Text) {
    try {
        return ReadTime(Text);
    } catch (const ReadFailure &) {
        RaiseConvertError(TimeMessage, {Text});
    }
}

TDateTime SQLStrToDateTime(std::string_view Text) {
    try {
        // Splitting at the first blank keeps a later one in the time part, so "2021-12-31 01:30
        // PM" passes "01:30 PM" to ReadTime. Without a blank, a colon tells a lone time from a
        // lone date.
        const auto blank = Text.find(' ');
        if (blank == std::string_view::npos)
            return Text.find(':') != std::string_view::npos ? ReadTime(Text) : ReadDate(Text);
        return rtl::ComposeDateTime(ReadDate(Text.substr(0, blank)), ReadTime(Text.substr(blank + 1)));
    } catch (const ReadFailure &) {
        RaiseConvertError(DateTimeMessage, {Text});
    }
}

std::string BooleanToSQLStr(bool Value) {
    return Value ? "True" : "False";
}

// Only Text is folded, so the words compared must be given in upper case. Nothing is trimmed: "
// true" differs in length and is refused.
bool SQLStrToBoolean(std::string_view Text) {
    auto equalsIgnoringCase = [&](std::string_view word) {
        if (Text.size() != word.size())
            return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            char ch = Text[i];
            if (ch >= 'a' && ch <= 'z')
                ch = static_cast<char>(ch - 'a' + 'A');
            if (ch != word[i])
                return false;
        }
        return true;
    };
    if (equalsIgnoringCase("TRUE"))
        return true;
    if (equalsIgnoringCase("FALSE"))
        return false;
    RaiseConvertError(BooleanMessage, {Text});
}

std::string FloatToSQLStr(double Value) {
    return FloatToAnsiStr(Value, rtl::TFormatSettings::Invariant());
}

double SQLStrToFloat(std::string_view Text) {
    return AnsiStrToFloat(Text, rtl::TFormatSettings::Invariant());
}

std::string CurrencyToSQLStr(rtl::Currency Value) {
    return rtl::CurrToStr(Value, rtl::TFormatSettings::Invariant());
}

rtl::Currency SQLStrToCurrency(std::string_view Text) {
    return rtl::StrToCurr(Text, rtl::TFormatSettings::Invariant());
}

// The caller must provide room for 4 or 8 bytes. memcpy is used because a char buffer need not be
// aligned for an integer or a double.
void StoreDateTime(char *Buffer, TDataType DataType, TDateTime Value) {
    if (DataType == dtDate) {
        const std::int32_t day = DateTimeToDayNumber(Value);
        std::memcpy(Buffer, &day, sizeof day);
    } else if (DataType == dtTime) {
        const std::int32_t msecs = DateTimeToTimeMSecs(Value);
        std::memcpy(Buffer, &msecs, sizeof msecs);
    } else {
        const double stamp = DateTimeToTimestamp(Value);
        std::memcpy(Buffer, &stamp, sizeof stamp);
    }
}

bool ConvertDateTimeLiteral(char *Buffer, std::size_t BufferSize, TDataType DataType) {
    if (DataType != dtDate && DataType != dtTime && DataType != dtTimestamp)
        return true;
    const std::size_t needed = static_cast<std::size_t>(FixedDataSize(DataType));
    // Checked before any parsing, so a buffer that is too small raises the error with its text
    // still intact.
    if (BufferSize < needed)
        throw std::invalid_argument("literal buffer of " + std::to_string(BufferSize) +
                                    " bytes cannot hold the stored value");
    // The view points into Buffer itself, so reading must be finished before StoreDateTime writes
    // there. strnlen keeps the scan inside the buffer when no terminator is present.
    const std::string_view text(Buffer, ::strnlen(Buffer, BufferSize));
    bool valid = true;
    TDateTime value = 0;
    try {
        if (DataType == dtDate)
            value = SQLStrToDate(text);
        else if (DataType == dtTime)
            value = SQLStrToTime(text);
        else
            value = SQLStrToDateTime(text);
    } catch (const rtl::EConvertError &) {
        // The failure is only noted, so that the buffer still receives a well-formed stored value
        // instead of leftover text.
        valid = false;
        value = 0;
    }
    StoreDateTime(Buffer, DataType, value);
    return valid;
}

} // namespace engine
