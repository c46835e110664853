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
        seed = seed * 1664525u + 1013904223u;
        const double unit = static_cast<double>(seed >> 8) / (1 << 24);
        values.push_back(belowOne ? unit : unit * (i % 2 == 0 ? 10000.0 : 9999999.0) + 0.01);
    }
    return values;
}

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
void Snprintf(benchmark::State &state, const char *format, bool belowOne) {
    const std::vector<double> values = Values(belowOne);
    std::size_t i = 0;
    char text[64];
    for (auto _ : state) {
        const int length = std::snprintf(text, sizeof text, format, values[i++ % values.size()]);
        benchmark::DoNotOptimize(std::string(text, static_cast<std::size_t>(length)));
    }
}

void ToChars(benchmark::State &state) {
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

void OurFormatDateTime(benchmark::State &state) {
    std::vector<rtl::TDateTime> values;
    for (int i = 0; i < Moments; ++i)
        values.push_back(static_cast<double>(FirstMoment + i * 123457) / 86400.0 + 25569.0);
    const rtl::TFormatSettings settings;
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(rtl::FormatDateTime("dd/mm/yyyy hh:nn:ss", values[i++ % values.size()], settings));
}

void Strftime(benchmark::State &state) {
    std::size_t i = 0;
    char text[64];
    for (auto _ : state) {
        const std::time_t moment = FirstMoment + static_cast<std::time_t>(i++ % Moments) * 123457;
        std::tm parts;
        gmtime_r(&moment, &parts);
        const std::size_t length = std::strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &parts);
        benchmark::DoNotOptimize(std::string(text, length));
    }
}

const bool registered = [] {
    bench::SideBySide("FormatFloat/#,##0.00 amounts", [](benchmark::State &s) { OurFormatFloat(s, "#,##0.00", false); },
                      {{"snprintf %.2f", [](benchmark::State &s) { Snprintf(s, "%.2f", false); }, 1.0}});
    bench::SideBySide("FormatFloat/0.00 below one", [](benchmark::State &s) { OurFormatFloat(s, "0.00", true); },
                      {{"snprintf %.2f", [](benchmark::State &s) { Snprintf(s, "%.2f", true); }, 1.0}});
    bench::SideBySide("FloatToStr", OurFloatToStr,
                      {{"snprintf %.15G", [](benchmark::State &s) { Snprintf(s, "%.15G", false); }, 1.0},
                       {"std::to_chars", ToChars}});
    bench::SideBySide("FormatDateTime/dd/mm/yyyy hh:nn:ss", OurFormatDateTime, {{"gmtime_r + strftime", Strftime}});
    return true;
}();

} // namespace
