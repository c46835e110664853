/*
 * Rewrites one stored value as another data type inside the same buffer. ConvertFieldValue checks
 * the sizes, settles the pairs that need no real conversion, and passes the rest to Convert, which
 * loads the source value and picks a routine by its type. That routine builds its result in a
 * Converted value apart from the buffer, so the source is read in full before the result is copied
 * over it. A conversion that cannot be made is thrown as an exception from wherever it is noticed,
 * and becomes a zeroed target and false at the single try block in ConvertFieldValue.
 */
#include "engine/expressions/value_conversion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/expressions/stored_values.h"
#include "engine/storage/values/sql_literals.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/date_time.h"

namespace engine {

namespace {

// Thrown inside a conversion that cannot be made; turned into false.
struct ConversionFailed {};

[[noreturn]] void Fail() {
    throw ConversionFailed{};
}

// The converted value: fixed bytes of the target type, or a text.
struct Converted {
    // StoreStored, StoreInteger and StoreBcd write here, so a fixed form must fit in BcdSize
    // bytes.
    std::uint8_t Bytes[BcdSize] = {};
    int Size = 0;
    // Being set is what marks a text result, so an empty string still counts as text; Bytes and
    // Size mean nothing then.
    std::optional<std::string> Text;
};

// The argument's C++ type decides the stored width, so callers cast first: a boolean is passed as
// std::uint16_t to take two bytes.
template <typename T> Converted Fixed(T value) {
    Converted c;
    StoreStored(c.Bytes, value);
    c.Size = sizeof value;
    return c;
}

// A value the target type cannot hold fails rather than keeping its low
// bits: 70000 stored as a SMALLINT would silently become 4464.
Converted FixedInteger(std::uint8_t type, std::int64_t value) {
    if (!FitsInteger(type, value))
        Fail();
    Converted c;
    StoreInteger(type, c.Bytes, value);
    // The value is 64 bits wide for every integer target, so the width has to come from the type
    // code.
    c.Size = FixedDataSize(static_cast<TDataType>(type));
    return c;
}

Converted FixedBcd(Currency value, std::uint8_t decimals) {
    Converted c;
    StoreBcd(c.Bytes, value, decimals);
    c.Size = BcdSize;
    return c;
}

Converted Text(std::string text) {
    Converted c;
    c.Text = std::move(text);
    return c;
}

// Integer text is decimal digits after an optional sign, with optional
// blanks around it: no hexadecimal, no grouping, no exponent, nothing else.
std::int64_t ReadIntegerText(std::string_view text, std::int64_t low, std::int64_t high) {
    // Blanks go before the sign is looked at, so " -5 " reads as -5. A blank between sign and
    // digits stays and fails, as from_chars skips none.
    text = rtl::TrimControls(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        // from_chars takes no sign for an unsigned result, so the sign is removed here; a second
        // one, as in "+-5", then fails.
        text.remove_prefix(1);
    }
    if (text.empty())
        Fail();
    // Digits are gathered as a magnitude one beyond the 64-bit range, so that
    // the most negative value reads too.
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // Reading stops at the first character that is not a digit: "12.5" ends at the point and is
    // refused instead of giving 12. Digits beyond 64 bits are reported through ec.
    if (ec != std::errc() || end != text.data() + text.size())
        Fail();
    // The negated magnitude needs more than 64 bits: "-9223372036854775808" has the magnitude
    // 2^63, which no positive std::int64_t holds.
    const __int128 value = negative ? -static_cast<__int128>(magnitude) : static_cast<__int128>(magnitude);
    if (value < low || value > high)
        Fail();
    return static_cast<std::int64_t>(value);
}

// Amounts are read with the user's decimal separator, and with "." as well:
// literals, imported files and restructured CHAR fields write a point
// whatever the locale is.
Currency ReadCurrencyText(std::string_view text, const rtl::TFormatSettings &settings) {
    Currency value;
    // The user's settings come first, so they decide for a text that both readings would accept.
    if (rtl::TryStrToCurr(text, value, settings))
        return value;
    if (settings.DecimalSeparator != '.' && rtl::TryStrToCurr(text, value, rtl::TFormatSettings::Invariant()))
        return value;
    Fail();
}

// 15 significant digits with "." as the decimal point; shorter when fewer
// digits give the same value.
std::string FloatText(double value) {
    // With 15 digits the longest form, a sign, a point and a three-digit exponent included, is 22
    // characters, so the result code needs no test. As an example, 0.30000000000000004 gives
    // "0.3".
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
    return std::string(text, result.ptr);
}

bool IsCalendarDay(std::int64_t day) {
    return day >= MinDayNumber && day <= MaxDayNumber;
}

// Text to text does not come here, as ConvertFieldValue settles equal types first. A
// std::exception from one of the literal readers ends as false just as Fail does, except for
// std::bad_alloc.
Converted FromText(std::string_view text, std::uint8_t toType, std::uint8_t toDecimals,
                   const rtl::TFormatSettings &settings) {
    switch (toType) {
    case dtDate:
        return Fixed(DateTimeToDayNumber(SQLStrToDate(text)));
    case dtTime:
        return Fixed(DateTimeToTimeMSecs(SQLStrToTime(text)));
    case dtTimestamp:
        return Fixed(DateTimeToTimestamp(SQLStrToDateTime(text)));
    case dtBoolean:
        return Fixed(static_cast<std::uint16_t>(SQLStrToBoolean(text) ? 1 : 0));
    // A 32-bit reading, which SMALLINT and WORD must hold whole.
    case dtSmallInt:
    case dtWord:
    case dtInteger:
        // Two checks follow each other: "3000000000" already fails the 32-bit reading, while
        // "70000" passes it and is refused for SMALLINT by FixedInteger.
        return FixedInteger(toType, ReadIntegerText(text, INT32_MIN, INT32_MAX));
    case dtLargeInt:
        return FixedInteger(toType, ReadIntegerText(text, INT64_MIN, INT64_MAX));
    case dtFloat:
        return Fixed(SQLStrToFloat(text));
    case dtBCD:
        return FixedBcd(ReadCurrencyText(text, settings), toDecimals);
    default:
        Fail();
    }
}

Converted FromInteger(std::int64_t n, bool large, std::uint8_t toType, std::uint8_t toDecimals) {
    switch (toType) {
    case dtString:
        return Text(std::to_string(n));
    case dtBoolean:
        return Fixed(static_cast<std::uint16_t>(n != 0 ? 1 : 0));
    case dtSmallInt:
    case dtWord:
    case dtInteger:
    case dtLargeInt:
        return FixedInteger(toType, n);
    case dtFloat:
        return Fixed(static_cast<double>(n));
    case dtBCD: {
        // Multiplied in 128 bits, because a LARGEINT near its limit times Scale would overflow 64.
        // The flag large marks that source type, the one whose product is tested before it is
        // narrowed.
        const __int128 raw = static_cast<__int128>(n) * Currency::Scale;
        if (large && !FitsCurrency(raw))
            Fail();
        return FixedBcd(Currency::FromRaw(static_cast<std::int64_t>(raw)), toDecimals);
    }
    default:
        Fail();
    }
}

Converted FromFloat(double x, std::uint8_t toType, std::uint8_t toDecimals) {
    // NaN and the infinities are refused for every target, text and boolean included.
    if (!std::isfinite(x))
        Fail();
    switch (toType) {
    case dtString:
        return Text(FloatText(x));
    case dtBoolean:
        return Fixed(static_cast<std::uint16_t>(x != 0 ? 1 : 0));
    case dtSmallInt:
    case dtWord:
    case dtInteger:
    case dtLargeInt: {
        // The fraction is dropped toward zero: 2.9 gives 2 and -2.9 gives -2.
        const double whole = std::trunc(x);
        constexpr double limit = 9223372036854775808.0; // 2^63
        // The upper bound is exclusive, because 2^63 is exact as a double but one more than the
        // largest std::int64_t. Casting a double outside the range would be undefined behaviour.
        if (!(whole >= -limit && whole < limit))
            Fail();
        return FixedInteger(toType, static_cast<std::int64_t>(whole));
    }
    case dtBCD: {
        Currency value;
        if (!UnitsToCurrency(static_cast<long double>(x) * Currency::Scale, value))
            Fail();
        return FixedBcd(value, toDecimals);
    }
    default:
        Fail();
    }
}

Converted FromBcd(Currency c, std::uint8_t toType, const rtl::TFormatSettings &settings) {
    switch (toType) {
    case dtString:
        return Text(rtl::CurrToStr(c, settings));
    case dtBoolean:
        // Raw units are compared, so a fraction below one still counts as true.
        return Fixed(static_cast<std::uint16_t>(c.Raw() != 0 ? 1 : 0));
    case dtSmallInt:
    case dtWord:
    case dtInteger:
    case dtLargeInt:
        // Integer division drops the fraction toward zero, so 2.75 gives 2 and -2.75 gives -2.
        return FixedInteger(toType, c.Raw() / Currency::Scale);
    case dtFloat:
        return Fixed(static_cast<double>(c.ToExtended()));
    default:
        Fail();
    }
}

Converted FromBoolean(bool value, std::uint8_t toType, std::uint8_t toDecimals) {
    if (toType == dtString)
        return Text(BooleanToSQLStr(value));
    if (toType == dtFloat)
        return Fixed(value ? 1.0 : 0.0);
    // One is Scale raw units; a raw value of 1 would be the smallest fraction instead.
    if (toType == dtBCD)
        return FixedBcd(Currency::FromRaw(value ? Currency::Scale : 0), toDecimals);
    if (IsIntegerType(toType))
        return FixedInteger(toType, value ? 1 : 0);
    Fail();
}

Converted FromDate(std::int32_t day, std::uint8_t toType) {
    if (!IsCalendarDay(day))
        Fail();
    if (toType == dtString)
        return Text(DateToSQLStr(DayNumberToDateTime(day)));
    // The timestamp is the day's midnight in milliseconds. The product is formed as a double,
    // since 86,400,000 times a present-day day number is far beyond 32 bits.
    if (toType == dtTimestamp)
        return Fixed(static_cast<double>(day) * MSecsPerDay);
    Fail();
}

Converted FromTime(std::int32_t msecs, std::uint8_t toType) {
    // A full day is out of range: the last valid time is one millisecond before midnight.
    if (msecs < 0 || msecs >= MSecsPerDay)
        Fail();
    if (toType == dtString)
        return Text(TimeToSQLStr(true, TimeMSecsToDateTime(msecs)));
    if (toType == dtTimestamp) {
        const std::int32_t today = DateTimeToDayNumber(rtl::Date());
        return Fixed(static_cast<double>(today) * MSecsPerDay + msecs);
    }
    Fail();
}

Converted FromTimestamp(double stamp, std::uint8_t toType) {
    if (!std::isfinite(stamp))
        Fail();
    // Rounding comes before the split into day and time. 86399999.7 becomes 86400000, which is day
    // 1 at 0 milliseconds; rounding the time alone would give a time of a whole day.
    const double whole = std::round(stamp);
    // Floor keeps the time part between 0 and one day for negative stamps too, where truncation
    // would leave it negative.
    const double day = std::floor(whole / MSecsPerDay);
    if (!(day >= MinDayNumber && day <= MaxDayNumber))
        Fail();
    const auto msecs = static_cast<std::int32_t>(whole - day * MSecsPerDay);
    switch (toType) {
    case dtString:
        // Uses the rounded stamp, so that the text names the same day and time as the DATE and
        // TIME results.
        return Text(DateTimeToSQLStr(true, TimestampToDateTime(whole)));
    case dtDate:
        return Fixed(static_cast<std::int32_t>(day));
    case dtTime:
        return Fixed(msecs);
    default:
        Fail();
    }
}

Converted Convert(std::uint8_t fromType, std::int32_t fromSize, const std::uint8_t *buffer, std::uint8_t toDecimals,
                  std::uint8_t toType, const rtl::TFormatSettings &settings) {
    switch (fromType) {
    case dtString: {
        // The length is bounded by fromSize, so a text that fills its field without a terminator
        // is read to the field's end and no further.
        const auto length = ::strnlen(reinterpret_cast<const char *>(buffer), static_cast<std::size_t>(fromSize));
        return FromText({reinterpret_cast<const char *>(buffer), length}, toType, toDecimals, settings);
    }
    case dtDate:
        return FromDate(LoadStored<std::int32_t>(buffer), toType);
    case dtTime:
        return FromTime(LoadStored<std::int32_t>(buffer), toType);
    case dtTimestamp:
        return FromTimestamp(LoadStored<double>(buffer), toType);
    case dtBoolean:
        return FromBoolean(LoadStored<std::uint16_t>(buffer) != 0, toType, toDecimals);
    case dtSmallInt:
    case dtInteger:
    case dtWord:
    case dtLargeInt:
        return FromInteger(LoadInteger(fromType, buffer), fromType == dtLargeInt, toType, toDecimals);
    case dtFloat:
        return FromFloat(LoadStored<double>(buffer), toType, toDecimals);
    case dtBCD:
        return FromBcd(LoadBcd(buffer), toType, settings);
    default:
        Fail();
    }
}

} // namespace

bool ConvertFieldValue(std::uint8_t FromType, std::int32_t FromSize, std::uint8_t /*FromDecimals*/,
                       std::uint8_t *Buffer, std::size_t BufferSize, std::uint8_t ToDecimals, std::int32_t ToSize,
                       std::uint8_t ToType, const rtl::TFormatSettings &Settings) {
    // Raised outside the try block, so wrong sizes reach the caller as an exception and not as a
    // failed conversion.
    if (FromSize < 0 || ToSize < 0 || static_cast<std::size_t>(std::max(FromSize, ToSize)) > BufferSize)
        throw std::invalid_argument("conversion buffer of " + std::to_string(BufferSize) + " bytes cannot hold " +
                                    std::to_string(std::max(FromSize, ToSize)) + " bytes");
    const auto toSize = static_cast<std::size_t>(ToSize);
    const auto fromSize = static_cast<std::size_t>(FromSize);

    if (FromType == ToType) {
        // A shorter target needs a new terminator: from 20 bytes to 5, byte 4 becomes zero and
        // four characters at most remain.
        if (FromType == dtString && toSize < fromSize && toSize > 0)
            Buffer[toSize - 1] = 0;
        return true;
    }
    // Raw bytes are taken as they stand by every type but a BLOB.
    if (IsBytesType(FromType)) {
        if (ToType == dtBlob) {
            std::memset(Buffer, 0, toSize);
            return false;
        }
        if (toSize < fromSize && toSize > 0)
            Buffer[toSize - 1] = 0;
        return true;
    }
    const bool convertible =
        FromType == dtString || IsDateTimeType(FromType) || FromType == dtBoolean || IsNumericType(FromType);
    if (!convertible)
        return true; // BLOBs and untyped values stay as they are
    // Every stored value goes into raw bytes as it stands.
    if (IsBytesType(ToType)) {
        // A four-byte integer put into ten raw bytes keeps its four and gets six zeros; put into
        // two, it keeps the first two.
        const std::size_t kept = std::min(fromSize, toSize);
        std::memset(Buffer + kept, 0, toSize - kept);
        return true;
    }

    try {
        Converted value = Convert(FromType, FromSize, Buffer, ToDecimals, ToType, Settings);
        if (value.Text) {
            // Without this, BufferSize - 1 would wrap round to a huge length.
            if (BufferSize == 0)
                return true;
            // The limit is the buffer's capacity and not ToSize, less one byte for the terminator:
            // eight bytes hold seven characters.
            const std::size_t length = std::min(value.Text->size(), BufferSize - 1);
            std::memcpy(Buffer, value.Text->data(), length);
            Buffer[length] = 0;
        } else {
            const std::size_t kept = std::min(toSize, static_cast<std::size_t>(value.Size));
            std::memcpy(Buffer, value.Bytes, kept);
            std::memset(Buffer + kept, 0, toSize - kept);
        }
        return true;
    } catch (const std::bad_alloc &) {
        // Lack of memory says nothing about the value, so it is passed on. This handler must stand
        // before the one for std::exception, its base class.
        throw;
    } catch (const ConversionFailed &) {
    } catch (const std::exception &) {
    }
    // Reached from the two empty handlers. Buffer still holds the source value at this point if
    // Convert failed, and the zeros replace it.
    std::memset(Buffer, 0, toSize);
    return false;
}

} // namespace engine
