/*
 * Measures the printed lines of a paginated document against their boxes and reports what does not
 * fit. TextsOutsideTheirBoxes walks each page's background, edge panels and bands in that order
 * and hands the elements to one Checker, which appends to the caller's vector through a reference.
 * The tests inside Check are independent, so one element can yield several misfits. Describe then
 * turns the list into text for a failure message.
 */
#include "text_fit_check.h"

#include <sstream>

namespace report::testing {

namespace {

// Fonts measure in fractions of a pixel.
constexpr double Slack = 0.01;

bool IsText(const TPlacedElement &e) {
    switch (e.Kind) {
    case TElementKind::Label:
    case TElementKind::RotatedLabel:
    case TElementKind::FieldLabel:
    case TElementKind::SystemField:
    case TElementKind::Memo:
        return true;
    default:
        return false;
    }
}

// Four significant digits, not four decimals: 123.456 prints as 123.5.
std::string Px(double v) {
    std::ostringstream s;
    s.precision(4);
    s << v;
    return s.str();
}

class Checker {
public:
    Checker(const TextMeasurer &measurer, std::vector<TTextMisfit> &out) : FMeasurer(measurer), FOut(out) {}

    // `clip` is the band's rectangle, or null for panels and the background.
    void Check(size_t page, const TPlacedElement &e, const TRect *clip) {
        if (!e.Visible || !IsText(e) || e.Lines.empty())
            return;
        // Lines of a rotated label run along the box's height and stack across its width, so the
        // two sides swap roles.
        const bool turned = e.Kind == TElementKind::RotatedLabel;
        const double along = turned ? e.Rect.Height : e.Rect.Width;
        const double across = turned ? e.Rect.Width : e.Rect.Height;
        for (const std::string &line : e.Lines) {
            const double width = FMeasurer.TextWidth(e.Font, line);
            if (width > along + Slack)
                Add(page, e, "\"" + line + "\" is " + Px(width) + " px long in a box of " + Px(along));
        }
        // A memo clips its last line to the box; a label's box need only
        // hold the type of its last line.
        const double lines = static_cast<double>(e.Lines.size());
        const double height =
            e.Kind == TElementKind::Memo ? lines * e.LineHeight : (lines - 1) * e.LineHeight + e.Font.Height;
        if (height > across + Slack)
            Add(page, e, Px(lines) + " lines need " + Px(height) + " px of a box " + Px(across) + " px high");
        // Wrapping swallows spaces and line breaks, so both sides are compared without them. A
        // shortened text is exempt because its printed lines differ from Text on purpose.
        if (!e.Text.empty() && !e.Shortened && PrintedWithoutBlanks(e) != WithoutBlanks(e.Text))
            Add(page, e, "prints only part of its text \"" + e.Text + "\"");
        // This tests the box, not the measured text: a short text still fails when its box leaves
        // the band.
        if (clip != nullptr && (e.Rect.Left < clip->Left - Slack || e.Rect.Right() > clip->Right() + Slack ||
                                e.Rect.Top < clip->Top - Slack || e.Rect.Bottom() > clip->Bottom() + Slack))
            Add(page, e, "its box runs out of its band");
    }

private:
    void Add(size_t page, const TPlacedElement &e, std::string why) { FOut.push_back({page, e.Id, std::move(why)}); }

    const TextMeasurer &FMeasurer;
    std::vector<TTextMisfit> &FOut;
};

} // namespace

// Working byte by byte keeps UTF-8 intact, since the bytes of a multi-byte character are all above
// the ASCII blanks.
std::string WithoutBlanks(const std::string &text) {
    std::string s;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            s += c;
    return s;
}

std::string PrintedWithoutBlanks(const TPlacedElement &element) {
    std::string s;
    for (const std::string &line : element.Lines)
        s += WithoutBlanks(line);
    return s;
}

std::vector<TTextMisfit> TextsOutsideTheirBoxes(const TPagedDocument &document, const TextMeasurer &measurer) {
    std::vector<TTextMisfit> misfits;
    Checker checker(measurer, misfits);
    // The index is stored from 0; Describe adds 1 for the reader.
    for (size_t p = 0; p < document.Pages.size(); ++p) {
        const TPage &page = document.Pages[p];
        for (const TPlacedElement &e : page.Background)
            checker.Check(p, e, nullptr);
        for (const TPlacedGroup &group : page.EdgePanels)
            for (const TPlacedElement &e : group.Elements)
                checker.Check(p, e, &group.Rect);
        for (const TPlacedBand &band : page.Bands)
            for (const TPlacedElement &e : band.Elements)
                checker.Check(p, e, &band.Rect);
    }
    return misfits;
}

std::string Describe(const std::vector<TTextMisfit> &misfits) {
    std::string text;
    for (const TTextMisfit &m : misfits)
        text += "page " + std::to_string(m.Page + 1) + ", " + m.Id + ": " + m.Why + "\n";
    return text;
}

} // namespace report::testing
