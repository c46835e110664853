// A label's or a memo's text fitted to its box by the element's overflow
// rule (TTextOverflow): the lines that print, in the type they print in.
// The layout engine places what these return, and layouts that size a box
// by its text measure through them, so both agree.
#pragma once

#include <string>
#include <vector>

#include "platform/report/elements.h"
#include "platform/report/text_measurer.h"

namespace report {

struct TFittedText {
    std::vector<std::string> Lines;
    TFont Font;
    double LineHeight = 0;
    // The text ends with an ellipsis in place of what did not fit.
    bool Shortened = false;
};

// A label's lines (one per line break of `text`) along its width, or along
// its height when it is turned. A label that clips is not measured.
TFittedText FitLabel(const TLabel &label, const std::string &text, const TextMeasurer &measurer);

// A memo's text wrapped to its width; unless the memo grows, its Overflow
// keeps the lines within its height.
TFittedText FitMemo(const TMemo &memo, const TextMeasurer &measurer);

// The longest start of `line` that, followed by an ellipsis, is no wider
// than `width`; the ellipsis alone when no character has room.
std::string EndWithEllipsis(const TextMeasurer &measurer, const TFont &font, const std::string &line, double width);

} // namespace report
