/*
 * Breaks text into lines in two stages: WrapText splits it into paragraphs at the line breaks,
 * then hands each non-empty one to the measurer's BreakParagraph. The default breaker here needs
 * nothing but TextWidth, and a derived measurer may replace it. Cuts fall between UTF-8 sequences,
 * never inside a well-formed one.
 */
#include "platform/report/text_measurer.h"

namespace report {

namespace {

// Length of the UTF-8 sequence that starts with this byte (1 for a stray
// continuation byte, so that bad text still advances).
size_t SequenceLength(unsigned char lead) {
    // Tested from the highest lead byte down, so each range needs only its lower bound; 0x80 to
    // 0xBF falls through to 1.
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

size_t NextCharacter(const std::string &text, size_t pos) {
    size_t next = pos + SequenceLength(static_cast<unsigned char>(text[pos]));
    // A sequence cut short by the end of the text counts as one character, keeping positions
    // within the string.
    return next > text.size() ? text.size() : next;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string TrimBlanksRight(std::string s) {
    while (!s.empty() && IsBlank(s.back()))
        s.pop_back();
    return s;
}

} // namespace

std::vector<std::string> TextMeasurer::BreakParagraph(const TFont &font, const std::string &paragraph,
                                                      double width) const {
    std::vector<std::string> lines;
    std::string line;
    size_t pos = 0;
    // Trailing blanks do not count towards the width, since they are trimmed when the line is
    // stored. The small slack absorbs rounding in summed widths.
    auto fits = [&](const std::string &s) { return TextWidth(font, TrimBlanksRight(s)) <= width + 1e-9; };
    while (pos < paragraph.size()) {
        // The next word with the blanks before it.
        size_t end = pos;
        while (end < paragraph.size() && IsBlank(paragraph[end]))
            ++end;
        while (end < paragraph.size() && !IsBlank(paragraph[end]))
            end = NextCharacter(paragraph, end);
        std::string word = paragraph.substr(pos, end - pos);
        pos = end;

        if (fits(line + word)) {
            line += word;
            continue;
        }
        // At one unit per character and width 5, "ab cde" is too wide, so "ab" is stored and "cde"
        // opens the next line without its blank. A line holding only blanks is not stored; it
        // joins the word below.
        if (!TrimBlanksRight(line).empty()) {
            lines.push_back(TrimBlanksRight(line));
            line.clear();
            size_t first = 0;
            while (first < word.size() && IsBlank(word[first]))
                ++first;
            word.erase(0, first);
            if (fits(word)) {
                line = word;
                continue;
            }
        }
        // A word wider than a whole line breaks anywhere, one character at
        // least per line.
        std::string rest = line + word;
        line.clear();
        while (!rest.empty()) {
            // The first character is taken unmeasured, so the loop advances even when the width is
            // zero or narrower than any character.
            size_t cut = NextCharacter(rest, 0);
            while (cut < rest.size() && fits(rest.substr(0, NextCharacter(rest, cut))))
                cut = NextCharacter(rest, cut);
            std::string piece = rest.substr(0, cut);
            rest.erase(0, cut);
            // The last piece stays open for the words that follow: at width 5, "abcdefg ij" stores
            // "abcde", and "fg" then takes " ij" to fill the second line.
            if (rest.empty() || TrimBlanksRight(rest).empty()) {
                line = piece;
                break;
            }
            lines.push_back(TrimBlanksRight(piece));
        }
    }
    // An empty or all-blank paragraph still yields one empty line, so it keeps its height.
    if (!TrimBlanksRight(line).empty() || lines.empty())
        lines.push_back(TrimBlanksRight(line));
    return lines;
}

bool TextMeasurer::CanBreakBefore(const std::string &text, size_t pos) const {
    // In "ab cd" this holds for position 3, after the blank, but not for 2, before it.
    return pos > 0 && pos <= text.size() && IsBlank(text[pos - 1]);
}

std::vector<std::string> SplitParagraphs(const std::string &text) {
    std::vector<std::string> paragraphs;
    std::string current;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            paragraphs.push_back(current);
            current.clear();
            // CR LF counts as one break: "a\r\n\r\nb" gives "a", an empty paragraph and "b".
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            current += c;
        }
    }
    if (!current.empty())
        paragraphs.push_back(current);
    return paragraphs;
}

std::vector<std::string> WrapText(const TextMeasurer &measurer, const TFont &font, const std::string &text,
                                  double width) {
    std::vector<std::string> lines;
    for (const std::string &paragraph : SplitParagraphs(text)) {
        // Handled here, so no measurer is asked to break an empty paragraph.
        if (paragraph.empty()) {
            lines.emplace_back();
            continue;
        }
        for (std::string &line : measurer.BreakParagraph(font, paragraph, width))
            lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace report
