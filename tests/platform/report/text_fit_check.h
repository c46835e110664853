// Whether every text of laid-out pages shows whole in its box, checked
// without eyes: each printed line measured at the type it prints in against
// the box, the lines against the box's height and the band that clips it,
// and the printed lines against the element's whole text, so that a text
// cut by its box, by its band or by a memo that drops lines is found. A text
// whose element shrinks it or ends it with an ellipsis (TTextOverflow) passes
// when what it prints fits.
#pragma once

#include <string>
#include <vector>

#include "platform/report/paged_document.h"
#include "platform/report/text_measurer.h"

namespace report::testing {

struct TTextMisfit {
    size_t Page = 0; // from 0
    std::string Id;
    std::string Why;
};

std::vector<TTextMisfit> TextsOutsideTheirBoxes(const TPagedDocument &document, const TextMeasurer &measurer);

// One misfit a line: "page 1, rllDestNome: ...".
std::string Describe(const std::vector<TTextMisfit> &misfits);

// The printed lines of an element with every blank and line break taken
// out, to find a value in a text however it was wrapped.
std::string PrintedWithoutBlanks(const TPlacedElement &element);
std::string WithoutBlanks(const std::string &text);

} // namespace report::testing
