#include "platform/rtl/word_wrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rtl {
namespace {

std::string Wrap(const std::string &Text) {
    return WrapText(Text, "\r\n", PlanBreakChars, 80);
}

// The lines of a wrapped text, split at CR LF.
std::vector<std::string> Lines(const std::string &Text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = Text.find("\r\n", start);
        lines.push_back(Text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return lines;
        start = end + 2;
    }
}

TEST(WordWrap, BreaksOnlyPastTheColumnAndAtBreakCharacters) {
    const std::string a79(79, 'a'), a80(80, 'a'), b10(10, 'b');
    struct Case {
        std::string Text;
        std::string Expected;
    } cases[] = {
        {"", ""},
        {"short text", "short text"},
        // Exactly 80 columns stays one line; the 81st column breaks.
        {a80, a80},
        {a79 + " b", a79 + " \r\nb"},
        {a80 + " b", a80 + " \r\nb"},
        // Comma and hyphen stay at the end of their line.
        {a79 + ",bbb", a79 + ",\r\nbbb"},
        {a79 + "-bbb", a79 + "-\r\nbbb"},
        // A word longer than a line stands alone, unbroken.
        {"x " + a80 + "a y", "x \r\n" + a80 + "a \r\ny"},
        // A quoted text across column 80 is never broken inside; it moves
        // to the next line whole.
        {std::string(70, 'a') + " 'one two, three-four'", std::string(70, 'a') + " \r\n'one two, three-four'"},
        {std::string(75, 'a') + " \"one two\" z", std::string(75, 'a') + " \r\n\"one two\" z"},
        // A doubled quote stays inside its text.
        {std::string(70, 'a') + " 'it''s here'", std::string(70, 'a') + " \r\n'it''s here'"},
        // CR LF, CR and LF in the text end a line and are kept.
        {b10 + "\r\n" + a80 + " c", b10 + "\r\n" + a80 + " \r\nc"},
        {b10 + "\n" + b10, b10 + "\n" + b10},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Wrap(c.Text), c.Expected) << c.Text;
}

TEST(WordWrap, LongTextsKeepEveryCharacterAndTheWidth) {
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "column" + std::to_string(i) + (i % 3 == 0 ? ", " : i % 3 == 1 ? " - " : " ");
    std::string wrapped = Wrap(text);
    std::string joined;
    for (const std::string &line : Lines(wrapped)) {
        std::string visible = line.substr(0, line.find_last_not_of(' ') + 1);
        EXPECT_LE(visible.size(), 80u) << line;
        joined += line;
    }
    EXPECT_EQ(joined, text);
}

} // namespace
} // namespace rtl
