// The layout engine: runs the reports' handlers and lays their bands out on
// pages. Per page: page headers; the page footers whose BeforePrint lets them
// print here, with their height reserved at the foot; title bands (first page
// only); column headers; the sub-details' bands per record; the summaries
// after the last record; then the footers at the foot and the background.
#pragma once

#include <string>
#include <vector>

#include "platform/report/elements.h"
#include "platform/report/paged_document.h"
#include "platform/report/report.h"
#include "platform/report/text_measurer.h"

namespace report {

// Lays out the reports as one job; page numbers restart with each report.
// Raises EReportError for an empty chain, a missing report or a paper or
// margins that leave no room. A band that does not fit what is left of a
// page moves whole to the next one; a band taller than an empty page is split
// between the lines of its tallest growing memo, or clipped to the page with
// a warning when it has none.
TPagedDocument Paginate(const std::vector<TReport *> &chain, const TextMeasurer &measurer);

// The lines of the memo's whole text at its width, and the height they need;
// layouts use it to decide how much text a box can take. A memo that may
// shrink or shorten its text (TTextOverflow) is measured as it prints: in
// the type it shrinks to, without the lines it leaves out.
struct TMemoText {
    std::vector<std::string> Lines;
    TFont Font;
    double LineHeight = 0;
    double Height = 0;
    bool Shortened = false;
};
TMemoText MeasureMemo(const TMemo &memo, const TextMeasurer &measurer);

} // namespace report
