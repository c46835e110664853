// Texts that REPLACE and REPEAT make longer than their operands: handed on
// whole by the choosing functions, over constants and over columns alike,
// and refused past the engine's longest text before anything is allocated.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/expressions/text_limit.h"
#include "engine/storage/errors/engine_error.h"
#include "eval_support.h"

namespace engine {
namespace {

using test::Row;
using test::Table;

constexpr std::int32_t HalfLimit = static_cast<std::int32_t>(MaxTextValueLength / 2);

// A VARCHAR(6), a memo, a short text and counts.
const Table &Texts() {
    static const Table table({{"v", dtString, 7},
                              {"m", dtBlob, 0, 0, sdtMemo},
                              {"two", dtString, 3},
                              {"n", dtInteger},
                              {"half", dtInteger}});
    return table;
}

Row TextRow(std::int32_t n = 3) {
    return {test::Text("abcabc"), test::Text("abcabc", dtBlob), test::Text("ab"), test::Integer(n),
            test::Integer(HalfLimit)};
}

// A column's value as the table cursor hands it over: a text or a memo at
// its own length, anything else in the node's buffer.
void FetchLikeTheCursor(std::uintptr_t clientData, const std::uint8_t *, TExpToken *node) {
    const test::Value &v = reinterpret_cast<const Row *>(clientData)->at(node->FFieldNumber - 1u);
    node->FIsNull = v.IsNull;
    if (node->FDataType == dtString || node->FDataType == dtBlob) {
        const char *text = v.Bytes.empty() ? "" : reinterpret_cast<const char *>(v.Bytes.data());
        node->SetStringValue({text, ::strnlen(text, v.Bytes.size())});
        return;
    }
    std::memset(node->Value(), 0, static_cast<std::size_t>(node->ValueBufferSize()));
    std::memcpy(node->Value(), v.Bytes.data(), v.Bytes.size());
}

using Answer = std::optional<std::string>; // nullopt: NULL

Answer Evaluate(std::string_view text, const Row &row = TextRow()) {
    TExpTree tree = Texts().Prepare(text);
    EvaluateExpression(tree.get(), nullptr, reinterpret_cast<std::uintptr_t>(&row), 0, FetchLikeTheCursor);
    if (tree->FIsNull)
        return std::nullopt;
    const char *value = reinterpret_cast<const char *>(tree->Value());
    return std::string(value, ::strnlen(value, static_cast<std::size_t>(tree->ValueBufferSize())));
}

std::string Describe(const Answer &t) {
    if (!t)
        return "NULL";
    return "'" + t->substr(0, 24) + (t->size() > 24 ? "...'" : "'") + " of " + std::to_string(t->size());
}

// Replaces every "{name}" of Pattern by the operand of that name.
std::string Fill(std::string Pattern, const std::function<std::string(const std::string &)> &Operand) {
    for (std::size_t open; (open = Pattern.find('{')) != std::string::npos;) {
        const std::size_t close = Pattern.find('}', open);
        Pattern.replace(open, close - open + 1, Operand(Pattern.substr(open + 1, close - open - 1)));
    }
    return Pattern;
}

std::string Repeated(std::string_view Text, std::size_t Times) {
    std::string out;
    out.reserve(Text.size() * Times);
    for (std::size_t i = 0; i < Times; ++i)
        out += Text;
    return out;
}

TEST(TextLength, ChoosingFunctionsHandOnLongTextsWhole) {
    struct Producer {
        const char *Text;
        Answer Expected;
    };
    const Producer producers[] = {
        {"REPLACE('a' WITH 'yy' IN {t})", "yybcyybc"},           {"REPLACE('bc' WITH 'z' IN {t})", "azaz"},
        {"REPLACE({t} WITH '' IN {t})", std::nullopt},           {"REPEAT({t} FOR {n})", "abcabcabcabcabcabc"},
        {"REPEAT({two} FOR {half})", Repeated("ab", HalfLimit)},
    };
    struct Chooser {
        const char *Text;
        const char *InsteadOfNull; // nullptr: a NULL stays NULL
    };
    const Chooser choosers[] = {
        {"NULLIF({x}, 'q')", nullptr},
        {"COALESCE({x}, 'q')", "q"},
        {"COALESCE({x}, 'a longer fallback')", "a longer fallback"},
        {"IF({n} > 0 THEN {x} ELSE 'q')", nullptr},
        {"IFNULL({x} THEN 'q' ELSE {x})", "q"},
        {"CASE WHEN {n} > 0 THEN {x} ELSE 'q' END", nullptr},
        {"CASE {n} WHEN 0 THEN 'q' WHEN 3 THEN {x} END", nullptr},
    };
    // The operands as constants, and as columns of each kind of text.
    const std::function<std::string(const std::string &)> paths[] = {
        [](const std::string &name) {
            return name == "t"     ? std::string("'abcabc'")
                   : name == "two" ? std::string("'ab'")
                   : name == "n"   ? std::string("3")
                                   : std::to_string(HalfLimit);
        },
        [](const std::string &name) { return name == "t" ? std::string("v") : name; },
        [](const std::string &name) { return name == "t" ? std::string("m") : name; },
    };
    for (const Producer &p : producers) {
        for (const Chooser &c : choosers) {
            const Answer expected = p.Expected || c.InsteadOfNull == nullptr ? p.Expected : Answer(c.InsteadOfNull);
            for (const auto &operand : paths) {
                const std::string produced = Fill(p.Text, operand);
                const std::string text =
                    Fill(c.Text, [&](const std::string &name) { return name == "x" ? produced : operand(name); });
                const Answer got = Evaluate(text);
                EXPECT_TRUE(got == expected) << text << " gave " << Describe(got) << ", not " << Describe(expected);
            }
        }
    }
}

// The engine's error at verification, when constants give the size, or at
// evaluation, when a column's count N does (one so large that a wrapped
// size would look small, where it stands alone).
struct TooLong {
    const char *Text;
    const char *What;
    std::uint16_t Code;
    std::int32_t N = 0;
};

const TooLong TooLongCases[] = {
    {"REPEAT('ab' FOR 2097153)", "REPEAT", DUVUZO_SQLPARSE},
    {"REPEAT(REPEAT('abcd' FOR 20000) FOR 20000)", "REPEAT", DUVUZO_SQLPARSE},
    {"REPEAT('ab' FOR 2097152) + 'x'", "Concatenation", DUVUZO_SQLPARSE},
    {"CONCAT(REPEAT('ab' FOR 2097152) WITH 'x')", "Concatenation", DUVUZO_SQLPARSE},
    {"REPEAT('abc' FOR n)", "REPEAT", DUVUZO_SQLEXEC, 100000000},
    {"COALESCE(REPEAT(two FOR n), 'q')", "REPEAT", DUVUZO_SQLEXEC, 2147483647},
    {"REPEAT(REPEAT('abcd' FOR n) FOR n)", "REPEAT", DUVUZO_SQLEXEC, 20000},
    {"REPLACE('a' WITH REPEAT('x' FOR n) IN REPEAT('a' FOR n))", "REPLACE", DUVUZO_SQLEXEC, 20000},
    {"REPEAT(two FOR half) + two", "Concatenation", DUVUZO_SQLEXEC},
};

// "" when the text raised the error expected, else what happened.
std::string RaiseOf(const TooLong &c) {
    try {
        Evaluate(c.Text, TextRow(c.N));
        return "no error";
    } catch (const EDUVUZOEngineError &e) {
        // The verifier adds " in " and the expression's context.
        if (e.ErrorCode() != c.Code || e.ErrorMessage().rfind(TextTooLongMessage(c.What), 0) != 0)
            return std::to_string(e.ErrorCode()) + " " + e.ErrorMessage();
        return "";
    }
}

TEST(TextLength, TextsPastTheLimitRaiseTheEnginesError) {
    for (const TooLong &c : TooLongCases)
        EXPECT_EQ(RaiseOf(c), "") << c.Text;
    // At the limit itself the text is made.
    EXPECT_EQ(Evaluate("REPEAT('ab' FOR 2097152)")->size(), static_cast<std::size_t>(MaxTextValueLength));
}

// The peak resident size of this process, in KiB.
long PeakKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Runs every case past the limit and ends the process: 0 when each raised
// and the peak grew by less than 64 MiB.
[[noreturn]] void RaiseWithinBoundedMemory() {
    // The peak starts again from the current size (a child inherits its
    // parent's).
    std::ofstream("/proc/self/clear_refs") << "5";
    const long start = PeakKiB();
    int status = start > 0 ? 0 : 2;
    for (const TooLong &c : TooLongCases) {
        const std::string outcome = RaiseOf(c);
        if (!outcome.empty()) {
            std::fprintf(stderr, "%s: %s\n", c.Text, outcome.c_str());
            status = 1;
        }
    }
    const long grown = PeakKiB() - start;
    if (grown >= 64 * 1024) {
        std::fprintf(stderr, "the peak grew by %ld KiB\n", grown);
        status = 1;
    }
    std::_Exit(status);
}

TEST(TextLength, TextsPastTheLimitAllocateNothingOfThem) {
    EXPECT_EXIT(RaiseWithinBoundedMemory(), testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace engine
