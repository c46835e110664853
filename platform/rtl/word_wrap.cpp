/*
 * Fills lines greedily: characters gather in a piece until a break opportunity, then the piece
 * joins the current line or, when that would pass the limit, opens a new line after BreakStr.
 * Quoted text offers no opportunities, and line ends in the text flush both buffers.
 */
#include "platform/rtl/word_wrap.h"

#include <vector>

namespace rtl {

namespace {

// Columns a line takes: trailing blanks are not shown.
std::size_t VisibleWidth(std::string_view Line) {
    std::size_t n = Line.size();
    while (n > 0 && Line[n - 1] == ' ')
        --n;
    return n;
}

} // namespace

std::string WrapText(std::string_view Text, std::string_view BreakStr, std::string_view BreakChars, int MaxCol) {
    const std::size_t limit = MaxCol > 0 ? static_cast<std::size_t>(MaxCol) : 0;
    std::string result;
    result.reserve(Text.size() + Text.size() / 40 * BreakStr.size());
    std::string line;  // the line being filled
    std::string piece; // text since the last break opportunity
    // The open quote character, or 0 outside quotes. A line end in the text does not clear it.
    char quote = 0;

    auto placePiece = [&] {
        if (piece.empty())
            return;
        // With blanks as break characters and a limit of 5, "ab cd " fits since its trailing blank
        // is not counted, and "ef" then goes to a new line.
        if (!line.empty() && VisibleWidth(line + piece) > limit) {
            result += line;
            result += BreakStr;
            line.clear();
        }
        line += piece;
        piece.clear();
    };

    for (std::size_t i = 0; i < Text.size(); ++i) {
        char c = Text[i];
        if (c == '\r' || c == '\n') {
            placePiece();
            result += line;
            line.clear();
            result += c;
            if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n')
                result += Text[++i];
            continue;
        }
        piece += c;
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            continue;
        }
        if (BreakChars.find(c) != std::string_view::npos)
            placePiece();
    }
    placePiece();
    result += line;
    return result;
}

} // namespace rtl
