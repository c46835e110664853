// How the layout engine learns the size of text. The engine breaks memo text
// into lines once, through this interface, and every painter draws exactly
// those lines, so what is measured is what prints.
#pragma once

#include <string>
#include <vector>

#include "platform/report/report_types.h"

namespace report {

class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    // Distance from one line's top to the next one's.
    virtual double LineHeight(const TFont &font) const = 0;
    // Advance of the text set on one line.
    virtual double TextWidth(const TFont &font, const std::string &text) const = 0;
    // One paragraph (no line breaks) broken into lines no wider than width:
    // at blanks, else anywhere, never leaving a line empty. Blanks at a break
    // are dropped. The default is greedy over TextWidth.
    virtual std::vector<std::string> BreakParagraph(const TFont &font, const std::string &paragraph,
                                                    double width) const;
    // Whether a line may end before byte `pos` of the text without cutting a
    // word: after a blank, or where the script's rules allow it (after the
    // colon of "CEP:01310"). The default allows blanks only.
    virtual bool CanBreakBefore(const std::string &text, size_t pos) const;
};

// Text split at CR LF, CR or LF. A line break at the very end adds no line;
// an empty text has no lines.
std::vector<std::string> SplitParagraphs(const std::string &text);

// Every paragraph of the text broken to the width.
std::vector<std::string> WrapText(const TextMeasurer &measurer, const TFont &font, const std::string &text,
                                  double width);

} // namespace report
