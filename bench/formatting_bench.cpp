// Numbers and dates as text: FormatFloat and FloatToStr against snprintf and
// std::to_chars, FormatDateTime against strftime, over fixed sets of values.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/rtl/date_format.h"
#include "platform/rtl/number_format.h"
#include "side_by_side.h"

namespace {

// Amounts from cents to millions, or values below one, from a fixed seed.
std::vector<double> Values(bool belowOne) {
    std::vector<double> values;
    std::uint32_t seed = 99;
    for (int i = 0; i < 256; ++i) {
        // Unsigned arithmetic wraps at 32 bits, so every call gives the same sequence and all
        // sides format the same numbers.
        seed = seed * 1664525u + 1013904223u;
        // Dropping 8 bits leaves 24, so dividing by 2^24 gives a value from 0 up to but not
        // including 1; a seed of 2^31 gives 0.5.
        const double unit = static_cast<double>(seed >> 8) / (1 << 24);
        // Even positions stay near or below ten thousand and odd ones reach almost ten million;
        // the added cent keeps amounts above zero. A unit of 0.5 at an even position gives
        // 5000.01.
        values.push_back(belowOne ? unit : unit * (i % 2 == 0 ? 10000.0 : 9999999.0) + 0.01);
    }
    return values;
}

// What each side writes for every value, for the check made before a peer's
// time counts: a peer must write the same number as ours.
std::vector<std::string> OurFormatFloatTexts(const char *pattern, bool belowOne) {
    const rtl::TFormatSettings settings;
    std::vector<std::string> texts;
    for (double value : Values(belowOne)) {
        texts.push_back(rtl::FormatFloat(pattern, value, settings));
        // The peer writes no thousands separators.
        std::erase(texts.back(), settings.ThousandSeparator);
    }
    return texts;
}

// The reference for two peers, snprintf with %.15G and std::to_chars.
std::vector<std::string> OurFloatToStrTexts() {
    const rtl::TFormatSettings settings;
    std::vector<std::string> texts;
    for (double value : Values(false))
        texts.push_back(rtl::FloatToStr(value, settings));
    return texts;
}

// The returned length is used as it is, which requires the text to fit the buffer. The formats
// used here with these values stay well below 64 characters.
std::vector<std::string> SnprintfTexts(const char *format, bool belowOne) {
    std::vector<std::string> texts;
    char text[64];
    for (double value : Values(belowOne)) {
        const int length = std::snprintf(text, sizeof text, format, value);
        texts.emplace_back(text, static_cast<std::size_t>(length));
    }
    return texts;
}

// The shortest text that reads back as the value, rewritten with 15
// significant digits as ours is.
std::vector<std::string> ToCharsTexts() {
    std::vector<std::string> texts;
    char text[64];
    for (double value : Values(false)) {
        // std::to_chars writes no terminating zero, so result.ptr marks the end for from_chars.
        const auto result = std::to_chars(text, text + sizeof text, value);
        double back = 0;
        std::from_chars(text, result.ptr, back);
        // Overwrites the buffer, which is possible because back already holds the parsed number.
        // Had the shortest text lost a bit, this rewriting could differ from ours.
        const int length = std::snprintf(text, sizeof text, "%.15G", back);
        texts.emplace_back(text, static_cast<std::size_t>(length));
    }
    return texts;
}

// The values are made beforehand and used in a circle: with 256 of them, the 300th call takes
// index 43.
void OurFormatFloat(benchmark::State &state, const char *pattern, bool belowOne) {
    const std::vector<double> values = Values(belowOne);
    const rtl::TFormatSettings settings;
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(rtl::FormatFloat(pattern, values[i++ % values.size()], settings));
}

void OurFloatToStr(benchmark::State &state) {
    const std::vector<double> values = Values(false);
    const rtl::TFormatSettings settings;
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(rtl::FloatToStr(values[i++ % values.size()], settings));
}

// The peers write into a buffer and make the same std::string of it.
void Snprintf(benchmark::State &state, const char *format, const std::vector<std::string> &ours, bool belowOne) {
    // The comparison runs before the timed loop, and a peer whose texts differ is not timed.
    if (!bench::SameResult(state, ours, SnprintfTexts(format, belowOne)))
        return;
    const std::vector<double> values = Values(belowOne);
    std::size_t i = 0;
    char text[64];
    for (auto _ : state) {
        const int length = std::snprintf(text, sizeof text, format, values[i++ % values.size()]);
        benchmark::DoNotOptimize(std::string(text, static_cast<std::size_t>(length)));
    }
}

// The check compares texts rewritten to 15 digits, but the loop times only the shortest form that
// to_chars writes, plus its string.
void ToChars(benchmark::State &state) {
    if (!bench::SameResult(state, OurFloatToStrTexts(), ToCharsTexts()))
        return;
    const std::vector<double> values = Values(false);
    std::size_t i = 0;
    char text[64];
    for (auto _ : state) {
        const auto result = std::to_chars(text, text + sizeof text, values[i++ % values.size()]);
        benchmark::DoNotOptimize(std::string(text, result.ptr));
    }
}

// Moments through 2024, a few hours apart.
constexpr int Moments = 256;
constexpr std::time_t FirstMoment = 1704067200; // 2024-01-01 00:00:00 UTC

// Turns Unix seconds into days and adds 25569, the day number of 1970-01-01 in TDateTime. The
// first moment is 19723 + 25569 = 45292. Steps of 123457 s, or 1 day 10:17:37, put the last one on
// 30 December 2024.
std::vector<rtl::TDateTime> MomentValues() {
    std::vector<rtl::TDateTime> values;
    for (int i = 0; i < Moments; ++i)
        values.push_back(static_cast<double>(FirstMoment + i * 123457) / 86400.0 + 25569.0);
    return values;
}

// Computes the moment from its index with the same step as MomentValues, so equal indexes mean
// equal moments. Index 1 gives "02/01/2024 10:17:37".
std::string StrftimeText(std::size_t i) {
    char text[64];
    const std::time_t moment = FirstMoment + static_cast<std::time_t>(i % Moments) * 123457;
    std::tm parts;
    // UTC, so the machine's time zone cannot shift the text away from ours.
    gmtime_r(&moment, &parts);
    const std::size_t length = std::strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &parts);
    return std::string(text, length);
}

// In this pattern mm is the month and nn the minutes, matching %m and %M on the strftime side.
void OurFormatDateTime(benchmark::State &state) {
    const std::vector<rtl::TDateTime> values = MomentValues();
    const rtl::TFormatSettings settings;
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(rtl::FormatDateTime("dd/mm/yyyy hh:nn:ss", values[i++ % values.size()], settings));
}

void Strftime(benchmark::State &state) {
    const rtl::TFormatSettings settings;
    std::vector<std::string> ours, peer;
    for (rtl::TDateTime value : MomentValues()) {
        ours.push_back(rtl::FormatDateTime("dd/mm/yyyy hh:nn:ss", value, settings));
        // The size before the push is the index of the current moment, which keeps both lists in
        // step.
        peer.push_back(StrftimeText(peer.size()));
    }
    if (!bench::SameResult(state, ours, peer))
        return;
    std::size_t i = 0;
    // Times gmtime_r together with strftime, as a TDateTime also has to be split into its parts.
    for (auto _ : state)
        benchmark::DoNotOptimize(StrftimeText(i++));
}

// Registers the comparisons before main. The reference texts are made inside the peers' lambdas,
// so they cost nothing until a peer runs, and the temporary list lives until Snprintf returns.
const bool registered = [] {
    bench::SideBySide(
        "FormatFloat/#,##0.00 amounts", [](benchmark::State &s) { OurFormatFloat(s, "#,##0.00", false); },
        {{"snprintf %.2f",
          [](benchmark::State &s) { Snprintf(s, "%.2f", OurFormatFloatTexts("#,##0.00", false), false); }, 1.0}});
    bench::SideBySide(
        "FormatFloat/0.00 below one", [](benchmark::State &s) { OurFormatFloat(s, "0.00", true); },
        {{"snprintf %.2f", [](benchmark::State &s) { Snprintf(s, "%.2f", OurFormatFloatTexts("0.00", true), true); },
          1.0}});
    bench::SideBySide(
        "FloatToStr", OurFloatToStr,
        {{"snprintf %.15G", [](benchmark::State &s) { Snprintf(s, "%.15G", OurFloatToStrTexts(), false); }, 1.0},
         {"std::to_chars", ToChars}});
    bench::SideBySide("FormatDateTime/dd/mm/yyyy hh:nn:ss", OurFormatDateTime, {{"gmtime_r + strftime", Strftime}});
    return true;
}();

} // namespace
