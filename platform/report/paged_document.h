// The laid-out result of a chain of reports: pages of placed bands and
// elements in page coordinates, ready for any painter and for tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/report/elements.h"
#include "platform/report/report.h"
#include "platform/report/report_types.h"

namespace report {

// One bar of a barcode: its offset from the element's left and its width.
struct TBar {
    double Offset = 0;
    double Width = 0;
};

struct TPlacedElement {
    std::string Id;
    int Tag = 0;
    TElementKind Kind = TElementKind::Label;
    TRect Rect; // on the page
    bool Visible = true;
    TFont Font;
    TColor Color = clBlack; // lines, frames, strips, bars

    // Texts: the caption or memo text, and the lines that print, each one
    // line height below the one before. A piece of a memo split over pages
    // holds its own lines only, and no text.
    std::string Text;
    std::vector<std::string> Lines;
    double LineHeight = 0;
    TAlignment Alignment = TAlignment::taLeftJustify;
    TTextLayout Layout = TTextLayout::tlTop;
    // The text is clipped: a memo's to its rectangle, a label's to the
    // rectangle's extent along its text (a line taller than a label's box
    // keeps its ascenders and descenders).
    bool Clip = false;
    // The text ends with an ellipsis in place of what its box could not
    // hold (TTextOverflow::Ellipsis and Shrink).
    bool Shortened = false;

    // System fields: filled once the report's page count is known.
    bool IsSystemField = false;
    TSystemInfo Info = TSystemInfo::PageNumber;
    std::string Prefix;

    TLineOrientation Orientation = TLineOrientation::Horizontal;
    bool Dotted = false;
    double PenWidth = 1;
    bool DrawLeft = true, DrawTop = true, DrawRight = true, DrawBottom = true;

    std::shared_ptr<const TPicture> Picture;
    bool Stretch = false;
    bool Proportional = false;

    std::vector<TBar> Bars;
    // Barcode text that Code 128 C cannot encode: nothing is drawn.
    bool BarcodeInvalid = false;
};

struct TPlacedBand {
    std::string Id;
    TBandType Type = TBandType::btHeader;
    TRect Rect; // drawing is clipped to it
    // The rules run across the band's frames and strips (the boxes they
    // close), or across the whole band when it has none.
    bool TopRule = false;
    bool BottomRule = false;
    // Of a band split over pages: 0 for the first piece.
    int Fragment = 0;
    bool Clipped = false;
    std::vector<TPlacedElement> Elements;
};

// The contents of an edge panel or the background as placed on a page.
struct TPlacedGroup {
    std::string Id;
    TRect Rect;
    std::vector<TPlacedElement> Elements;
};

struct TPage {
    size_t Document = 0; // index of its report in the chain
    int Number = 0;      // within its report, from 1
    int Count = 0;       // pages of its report
    // The sheet as it lies; wider than tall is landscape.
    double Width = 0;
    double Height = 0;
    std::vector<TPlacedElement> Background;
    std::vector<TPlacedGroup> EdgePanels;
    std::vector<TPlacedBand> Bands;
};

struct TPagedDocument {
    std::vector<TPage> Pages;
    // Titles of the chained reports, in order.
    std::vector<std::string> Titles;
    // Things the layout could not honour, such as a band clipped to a page.
    std::vector<std::string> Warnings;
};

} // namespace report
