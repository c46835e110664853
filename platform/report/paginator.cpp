/*
 * Lays a chain of reports out into pages, from top to bottom, opening a new page when a band does
 * not fit. TPaginator asks the band handlers, has ElementPlacer turn the elements into placed
 * copies at the origin, and then shifts the finished band to its place. FY is the next free
 * position and FLimit the top of the footers; the flow of titles, details and summary runs between
 * them. Footers are laid out when a page opens and placed when it closes, so FinishPage must
 * precede the next StartPage. Page numbers are filled in last, when the count is known.
 */
#include "platform/report/paginator.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/report/code128.h"
#include "platform/report/text_fit.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/date_time.h"

namespace report {

namespace {

// Lengths come from millimetres and fonts; a band that fits to within this
// is taken as fitting.
constexpr double Epsilon = 1e-6;

// The date is left out because LabelText has already written it at placing; the other kinds wait
// for FillPageNumbers.
bool IsPageInfo(const TPlacedElement &e) {
    return e.IsSystemField && e.Info != TSystemInfo::SystemDate;
}

void Translate(std::vector<TPlacedElement> &elements, double dx, double dy) {
    for (TPlacedElement &e : elements) {
        e.Rect.Left += dx;
        e.Rect.Top += dy;
    }
}

std::string LabelText(const TLabel &label) {
    if (label.Kind() == TElementKind::FieldLabel) {
        const auto &field = static_cast<const TFieldLabel &>(label);
        std::string text;
        // A field without a source, or one whose lookup fails, prints as empty text. The value is
        // the one the source holds at the moment of placing.
        if (field.DataSource == nullptr || !field.DataSource->FieldText(field.DataField, text))
            return {};
        return text;
    }
    if (label.Kind() == TElementKind::SystemField &&
        static_cast<const TSystemField &>(label).Info == TSystemInfo::SystemDate)
        return label.Caption + rtl::DateToStr(rtl::Date());
    return label.Caption;
}

// Counts at even positions are bars and those between are spaces. Counts of 2, 1 and 1 over a
// width of 40 give a module of 10, a bar of 20 at 0 and a bar of 10 at 30. No counts give no bars,
// which also avoids dividing by zero.
std::vector<TBar> BarsOf(const std::vector<int> &widths, double width) {
    int modules = 0;
    for (int w : widths)
        modules += w;
    std::vector<TBar> bars;
    if (modules == 0)
        return bars;
    double module = width / modules;
    double x = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        if (i % 2 == 0)
            bars.push_back({x, widths[i] * module});
        x += widths[i] * module;
    }
    return bars;
}

// A band laid out at the origin, before it is put on a page.
struct BandLayout {
    TPlacedBand placed;
    // Still needed after `placed` has been moved to the page, so it is kept apart from
    // placed.Rect.
    double height = 0;
    // Index in placed.Elements of the growing memo a too-tall band splits at.
    int split = -1;
};

// The largest length, in pixels, a report may give: about ten metres. A PDF
// painter writes an infinite, NaN or astronomically large length as tokens
// that are not PDF numbers.
constexpr double MaxLength = 1e6;

bool Placeable(double length) {
    return std::isfinite(length) && std::abs(length) <= MaxLength;
}

const char *const NotPlaceable = "that is not a finite number of at most 1000000 pixels";

// Where an element is placed, every length it brings is checked.
void CheckPlaceable(const TReportElement &e, const std::string &report) {
    bool placeable =
        Placeable(e.Left) && Placeable(e.Top) && Placeable(e.Width) && Placeable(e.Height) && Placeable(e.Font.Height);
    if (e.Kind() == TElementKind::Line)
        placeable = placeable && Placeable(static_cast<const TLine &>(e).PenWidth);
    else if (e.Kind() == TElementKind::Frame)
        placeable = placeable && Placeable(static_cast<const TFrame &>(e).PenWidth);
    if (!placeable)
        throw EReportError("Element '" + e.Name() + "' of report '" + report + "' has a position, size, font or pen " +
                           NotPlaceable);
}

// Turns report elements into placed copies. Two things outlive a call: Growth, which LayoutBand
// resets for each band, and the warnings already given. One placer serves the whole report,
// because headers and footers are placed page after page and would repeat their warnings.
class ElementPlacer {
public:
    ElementPlacer(const TextMeasurer &measurer, const std::string &report, std::vector<std::string> &warnings)
        : FMeasurer(measurer), FReport(report), FWarnings(warnings) {}

    // Growth of the tallest growing memo placed since the last reset.
    double Growth = 0;

    // Adds a warning about the element once per report.
    void Warn(const std::string &element, const std::string &what) {
        std::string text = "Element '" + element + "' of report '" + FReport + "' " + what;
        if (FWarned.insert(text).second)
            FWarnings.push_back(std::move(text));
    }

    // Places `e` relative to its parent's corner at (ox, oy). The first entry added to `out` is
    // `e` itself, with a panel's children after it; LayoutBand relies on that when it reads the
    // entry at the list's old size.
    void Place(const TReportElement &e, double ox, double oy, bool parentVisible, std::vector<TPlacedElement> &out) {
        CheckPlaceable(e, FReport);
        TPlacedElement p;
        p.Id = e.Name();
        p.Tag = e.Tag;
        p.Kind = e.Kind();
        p.Rect = {ox + e.Left, oy + e.Top, e.Width, e.Height};
        p.Visible = parentVisible && e.Visible;
        p.Font = e.Font;

        switch (e.Kind()) {
        case TElementKind::Label:
        case TElementKind::RotatedLabel:
        case TElementKind::FieldLabel:
        case TElementKind::SystemField: {
            const auto &label = static_cast<const TLabel &>(e);
            p.Text = LabelText(label);
            p.Alignment = label.Alignment;
            p.Layout = label.Layout;
            if (e.Kind() == TElementKind::SystemField) {
                p.IsSystemField = true;
                p.Info = static_cast<const TSystemField &>(e).Info;
                p.Prefix = label.Caption;
            }
            // A page number is not known yet, so such a field is fitted with its caption alone.
            // FillPageNumbers replaces its lines later but keeps the font and line height found
            // here.
            TFittedText fit = FitLabel(label, p.Text, FMeasurer);
            p.Lines = std::move(fit.Lines);
            p.Font = fit.Font;
            p.LineHeight = fit.LineHeight;
            p.Shortened = fit.Shortened;
            // A caption stays inside its box: a long one would run into the
            // next box.
            p.Clip = true;
            break;
        }
        case TElementKind::Memo: {
            const auto &memo = static_cast<const TMemo &>(e);
            TMemoText text = MeasureMemo(memo, FMeasurer);
            p.Text = memo.Lines;
            p.Alignment = memo.Alignment;
            p.Layout = memo.Layout;
            p.Font = text.Font;
            p.LineHeight = text.LineHeight;
            p.Shortened = text.Shortened;
            p.Lines = std::move(text.Lines);
            if (memo.Grows) {
                // A growing memo never gets lower than its design height. Four lines of 15 in a
                // height of 30 give 60, a growth of 30; a hidden memo does not stretch the band.
                p.Rect.Height = std::max(e.Height, text.Height);
                if (p.Visible)
                    Growth = std::max(Growth, p.Rect.Height - e.Height);
            } else if (memo.WholeLinesOnly) {
                if (p.LineHeight > 0) {
                    // Lines that do not fit whole are dropped: a height of 50 holds 3 lines of 15.
                    // Epsilon saves the last line when rounding turns an exact 3 into 2.9999999.
                    auto fit = static_cast<size_t>(std::max(0.0, std::floor(e.Height / p.LineHeight + Epsilon)));
                    if (p.Lines.size() > fit)
                        p.Lines.resize(fit);
                }
            } else {
                p.Clip = true;
            }
            break;
        }
        case TElementKind::Line: {
            const auto &line = static_cast<const TLine &>(e);
            p.Orientation = line.Orientation;
            p.Dotted = line.Dotted;
            p.PenWidth = line.PenWidth;
            p.Color = line.Color;
            break;
        }
        case TElementKind::Frame: {
            const auto &frame = static_cast<const TFrame &>(e);
            p.DrawLeft = frame.DrawLeft;
            p.DrawTop = frame.DrawTop;
            p.DrawRight = frame.DrawRight;
            p.DrawBottom = frame.DrawBottom;
            p.PenWidth = frame.PenWidth;
            p.Color = frame.Color;
            break;
        }
        case TElementKind::Strip:
            p.Color = static_cast<const TStrip &>(e).Color;
            break;
        case TElementKind::Image: {
            const auto &image = static_cast<const TImage &>(e);
            p.Picture = image.Picture;
            p.Stretch = image.Stretch;
            p.Proportional = image.Proportional;
            break;
        }
        case TElementKind::Barcode: {
            const auto &barcode = static_cast<const TBarcode &>(e);
            p.Text = barcode.Text;
            p.Color = barcode.Color;
            std::vector<int> widths = EncodeCode128C(barcode.Text);
            p.BarcodeInvalid = widths.empty();
            // The first bar's width divided by its module count is the width of one module. The
            // test below is negated so that a NaN warns too, and the absolute value allows for a
            // negative element width.
            p.Bars = BarsOf(widths, e.Width);
            // Bars thinner than a pixel of the page run together into a block.
            if (p.Visible && !p.Bars.empty() && !(std::abs(p.Bars.front().Width) / widths.front() >= 1.0))
                Warn(e.Name(), "has bars thinner than a pixel and does not scan");
            break;
        }
        case TElementKind::Panel: {
            // Children take the panel's corner as their origin and are hidden with it. A growing
            // memo among them still adds to Growth.
            out.push_back(p);
            bool visible = p.Visible;
            for (const auto &child : static_cast<const TPanel &>(e).Elements())
                Place(*child, ox + e.Left, oy + e.Top, visible, out);
            return;
        }
        }
        out.push_back(std::move(p));
    }

private:
    const TextMeasurer &FMeasurer;
    const std::string &FReport;
    std::vector<std::string> &FWarnings;
    std::set<std::string> FWarned;
};

} // namespace

TMemoText MeasureMemo(const TMemo &memo, const TextMeasurer &measurer) {
    TFittedText fit = FitMemo(memo, measurer);
    TMemoText text;
    text.Lines = std::move(fit.Lines);
    text.Font = fit.Font;
    text.LineHeight = fit.LineHeight;
    // Counted on text.Lines, since fit.Lines has been moved from by now.
    text.Height = static_cast<double>(text.Lines.size()) * text.LineHeight;
    text.Shortened = fit.Shortened;
    return text;
}

// Lays out one report. State such as FTitlesDone is never reset, so an object is good for a single
// Run. Finished pages wait in FPages until their number is known, and only then join the output.
class TPaginator {
public:
    TPaginator(TReport &report, const TextMeasurer &measurer, size_t document, TPagedDocument &out)
        : FReport(report), FPlacer(measurer, report.Name(), out.Warnings), FDocument(document), FOut(out) {}

    void Run() {
        FReport.FPageNumber = 0;
        FReport.FNewPageRequested = false;
        // The handler may still set the paper, the margins and the title.
        if (FReport.BeforePrint)
            FReport.BeforePrint();
        // Paper and margins are read once, after the handler, and hold for all pages of the
        // report.
        SetUpArea();
        FOut.Titles.push_back(FReport.Title);

        StartPage();
        for (TReportBand *band : BandsOf(TBandType::btTitle))
            PlaceFlowBand(*band);
        // Set before the column headers are placed: if they need a new page, StartPage then places
        // them there. Pages opened earlier by long titles get no column headers.
        FTitlesDone = true;
        PlaceColumnHeaders(false);
        for (const auto &sub : FReport.SubDetails()) {
            if (!sub->Visible || !sub->OnDataRecord)
                continue;
            // Records count from 1 until the handler sets eof; the call that sets it prints
            // nothing.
            for (int record = 1;; ++record) {
                bool eof = false;
                sub->OnDataRecord(record, eof);
                if (eof)
                    break;
                for (const auto &band : sub->Bands())
                    PlaceFlowBand(*band);
            }
        }
        for (TReportBand *band : BandsOf(TBandType::btSummary))
            PlaceFlowBand(*band);
        FinishPage();
        FillPageNumbers();
        for (TPage &page : FPages)
            FOut.Pages.push_back(std::move(page));
    }

private:
    void SetUpArea() {
        const double width = FPageWidth = FReport.PageWidth();
        const double height = FPageHeight = FReport.PageHeight();
        if (!Placeable(width) || !Placeable(height))
            throw EReportError("The paper of report '" + FReport.Name() + "' has a size " + NotPlaceable);
        const double margins[] = {FReport.TopMarginMm, FReport.BottomMarginMm, FReport.LeftMarginMm,
                                  FReport.RightMarginMm};
        for (double m : margins)
            if (!(m >= 0) || !std::isfinite(m))
                throw EReportError("Report '" + FReport.Name() + "' has an invalid margin");
        FAreaLeft = MillimetresToPixels(FReport.LeftMarginMm);
        FAreaTop = MillimetresToPixels(FReport.TopMarginMm);
        // A page of 800 by 1000 pixels with margins of 40 gives an area of 720 by 920 that starts
        // at (40, 40).
        FAreaWidth = width - FAreaLeft - MillimetresToPixels(FReport.RightMarginMm);
        FAreaHeight = height - FAreaTop - MillimetresToPixels(FReport.BottomMarginMm);
        if (!(FAreaWidth > 0) || !(FAreaHeight > 0))
            throw EReportError("The margins of report '" + FReport.Name() + "' leave no room on the page");
    }

    std::vector<TReportBand *> BandsOf(TBandType type) const {
        std::vector<TReportBand *> bands;
        for (const auto &band : FReport.Bands())
            if (band->BandType() == type)
                bands.push_back(band.get());
        return bands;
    }

    // Runs the band's BeforePrint; false when it leaves the band off this page.
    bool AskToPrint(TReportBand &band, bool &newPage) {
        // Cleared before and after, so only a request made inside this band's own handler counts.
        // Without that, a request from another handler would break the page at the wrong band.
        FReport.FNewPageRequested = false;
        bool printIt = true;
        if (band.BeforePrint)
            band.BeforePrint(printIt);
        newPage = FReport.FNewPageRequested || band.NewPageBefore;
        FReport.FNewPageRequested = false;
        return printIt;
    }

    // Lays the band out at the origin without touching the page, so that callers can compare its
    // height with the room left. It has to follow AskToPrint, whose handler may still change the
    // band.
    BandLayout LayoutBand(const TReportBand &band) {
        BandLayout layout;
        layout.placed.Id = band.Name();
        layout.placed.Type = band.BandType();
        layout.placed.TopRule = band.TopRule;
        layout.placed.BottomRule = band.BottomRule;
        if (!Placeable(band.Height))
            throw EReportError("Band '" + band.Name() + "' of report '" + FReport.Name() + "' has a height " +
                               NotPlaceable);
        FPlacer.Growth = 0;
        size_t tallest = 0;
        for (const auto &element : band.Elements()) {
            size_t index = layout.placed.Elements.size();
            FPlacer.Place(*element, 0, 0, true, layout.placed.Elements);
            // The reference is taken after Place, which may reallocate the list. The width check
            // and the choice of a split point look at the band's own elements, not at the children
            // of panels.
            const TPlacedElement &p = layout.placed.Elements[index];
            const double left = std::min(p.Rect.Left, p.Rect.Right());
            const double right = std::max(p.Rect.Left, p.Rect.Right());
            if (p.Visible && (left < -Epsilon || right > FBandWidth + Epsilon))
                FPlacer.Warn(p.Id, "does not fit the width of band '" + band.Name() + "' and is cut off");
            // The visible growing memo with the most lines becomes the split point, the first one
            // among equals. It has at least one line, which SplitOrClip depends on.
            if (element->Kind() == TElementKind::Memo && static_cast<const TMemo &>(*element).Grows && p.Visible &&
                p.Lines.size() > tallest) {
                tallest = p.Lines.size();
                layout.split = static_cast<int>(index);
            }
        }
        // The band grows by the largest single growth, not by the sum: a height of 40 with memos
        // growing by 15 and 45 gives 85.
        layout.height = band.Height + (band.Grows ? FPlacer.Growth : 0);
        layout.placed.Rect = {0, 0, FBandWidth, layout.height};
        return layout;
    }

    void Put(TPlacedBand band, double y) {
        // Only the first piece sets PlacedTop, so it tells where a split band began, measured from
        // the top margin.
        if (band.Fragment == 0)
            if (TReportBand *source = FindSourceBand(band.Id))
                source->PlacedTop = y - FAreaTop;
        Translate(band.Elements, FBandLeft, y);
        band.Rect.Left = FBandLeft;
        band.Rect.Top = y;
        FPage.Bands.push_back(std::move(band));
    }

    TReportBand *FindSourceBand(const std::string &id) const {
        TReportBand *found = nullptr;
        FReport.ForEachBand([&](TReportBand &band) {
            if (found == nullptr && band.Name() == id)
                found = &band;
        });
        return found;
    }

    // The order matters here. The page number comes first so that handlers see it; the edge panels
    // come before any band because they settle FBandWidth; and the footers settle FLimit before
    // the column headers and the flow are placed.
    void StartPage() {
        FPage = TPage();
        FPage.Document = FDocument;
        FPage.Number = ++FReport.FPageNumber;
        FPage.Width = FPageWidth;
        FPage.Height = FPageHeight;
        FPageHasFlow = false;

        FBandLeft = FAreaLeft;
        double right = FAreaLeft + FAreaWidth;
        for (const auto &panel : FReport.EdgePanels()) {
            if (!panel->Visible)
                continue;
            TPlacedGroup group;
            group.Id = panel->Name();
            if (!Placeable(panel->Width))
                throw EReportError("Panel '" + panel->Name() + "' of report '" + FReport.Name() + "' has a width " +
                                   NotPlaceable);
            // A panel takes its width from what the earlier ones left. In an area from 40 to 760,
            // a left panel of 100 and a right one of 60 leave the bands 560 wide, starting at 140.
            double width = std::min(std::max(panel->Width, 0.0), std::max(right - FBandLeft, 0.0));
            if (panel->Side() == TPageSide::Left) {
                group.Rect = {FBandLeft, FAreaTop, width, FAreaHeight};
                FBandLeft += width;
            } else {
                group.Rect = {right - width, FAreaTop, width, FAreaHeight};
                right -= width;
            }
            for (const auto &element : panel->Elements())
                FPlacer.Place(*element, group.Rect.Left, group.Rect.Top, true, group.Elements);
            FPage.EdgePanels.push_back(std::move(group));
        }
        FBandWidth = right - FBandLeft;

        FY = FAreaTop;
        bool ignored = false;
        for (TReportBand *band : BandsOf(TBandType::btHeader)) {
            if (!band->Visible || !AskToPrint(*band, ignored))
                continue;
            BandLayout layout = LayoutBand(*band);
            Put(std::move(layout.placed), FY);
            FY += layout.height;
            if (band->AfterPrint)
                band->AfterPrint();
        }

        FLimit = FAreaTop + FAreaHeight;
        FFooters.clear();
        for (TReportBand *band : BandsOf(TBandType::btFooter)) {
            if (!band->Visible || !AskToPrint(*band, ignored))
                continue;
            BandLayout layout = LayoutBand(*band);
            // The footer's height is taken off now, so the flow stops above it, while the footer
            // itself waits for FinishPage. An area ending at 960 with footers of 30 and 20 gives a
            // limit of 910.
            FLimit -= layout.height;
            FFooters.push_back({band, std::move(layout)});
        }

        if (FTitlesDone)
            PlaceColumnHeaders(true);
    }

    void PlaceColumnHeaders(bool freshPage) {
        std::vector<std::pair<TReportBand *, BandLayout>> headers;
        double total = 0;
        bool ignored = false;
        // All headers are laid out before the first is placed, because the choice of page needs
        // their total height.
        for (TReportBand *band : BandsOf(TBandType::btColumnHeader)) {
            if (!band->Visible || !AskToPrint(*band, ignored))
                continue;
            BandLayout layout = LayoutBand(*band);
            total += layout.height;
            headers.emplace_back(band, std::move(layout));
        }
        // Column headers belong above the rows that follow them: after the
        // titles, they move with those rows to the next page when the titles
        // have filled this one.
        if (!freshPage && FPageHasFlow && FY + total > FLimit + Epsilon) {
            // The layouts made above are dropped: StartPage asks the handlers and lays the headers
            // out again for the new page. Demanding flow on the page keeps the move from
            // repeating, as a fresh page has none.
            NextPage();
            return;
        }
        for (auto &[band, layout] : headers) {
            Put(std::move(layout.placed), FY);
            FY += layout.height;
            if (band->AfterPrint)
                band->AfterPrint();
        }
    }

    void PlaceFlowBand(TReportBand &band) {
        if (!band.Visible)
            return;
        // Runs at most twice, since a new page has no flow and the second round places, splits or
        // clips the band. BeforePrint is asked again there, so it can run twice for one printing.
        // AfterPrint runs once, and not at all when the band is left off.
        for (;;) {
            bool newPage = false;
            if (!AskToPrint(band, newPage))
                return;
            // A page that holds only headers is already a new page: honouring
            // the request there would start page after page.
            if (newPage && FPageHasFlow) {
                NextPage();
                continue;
            }
            BandLayout layout = LayoutBand(band);
            if (FY + layout.height <= FLimit + Epsilon) {
                Put(std::move(layout.placed), FY);
                FY += layout.height;
                FPageHasFlow = true;
                break;
            }
            if (FPageHasFlow) {
                NextPage();
                continue;
            }
            SplitOrClip(band, std::move(layout));
            break;
        }
        if (band.AfterPrint)
            band.AfterPrint();
    }

    // Shrinks the band's rectangle to the room left, which does the cutting when painted, and
    // leaves no room for more on this page. The elements keep their positions within the band.
    void Clip(TPlacedBand placed, int fragment) {
        double room = std::max(FLimit - FY, 0.0);
        placed.Rect.Height = room;
        placed.Clipped = true;
        placed.Fragment = fragment;
        FOut.Warnings.push_back("Band '" + placed.Id + "' of report '" + FReport.Name() + "' does not fit page " +
                                std::to_string(FPage.Number) + " and was clipped");
        Put(std::move(placed), FY);
        FY += room;
        FPageHasFlow = true;
    }

    // The band is alone on its page and still taller than the room left.
    void SplitOrClip(const TReportBand &band, BandLayout layout) {
        // Only a growing memo can continue on another page; a band without one is cut. A line
        // height of 0 is turned away as well, because the lines per page are found by dividing by
        // it.
        if (layout.split < 0 || !(layout.placed.Elements[layout.split].LineHeight > 0)) {
            Clip(std::move(layout.placed), 0);
            return;
        }
        // Each piece of the memo holds its own lines only, so a long text
        // costs its size once, not once per page.
        TPlacedElement memo = std::move(layout.placed.Elements[layout.split]);
        std::vector<std::string> memoLines = std::move(memo.Lines);
        std::string memoText = std::move(memo.Text);
        memo.Lines.clear();
        memo.Text.clear();
        // The placed rectangle may have grown, so the design measures come from the source
        // element. In a band of 40, a memo at 10 with a height of 20 has its foot at 30 and leaves
        // a tail of 10.
        const TReportElement &source = *band.FindElement(memo.Id);
        const double lineHeight = memo.LineHeight;
        const double memoTop = source.Top;
        const double memoBottom = source.Top + source.Height;
        const double tail = std::max(band.Height - memoBottom, 0.0);

        // Elements that start above the memo's foot print with its first
        // lines; those below it follow its last lines.
        std::vector<TPlacedElement> head, below;
        for (size_t i = 0; i < layout.placed.Elements.size(); ++i) {
            if (static_cast<int>(i) == layout.split)
                continue;
            const TPlacedElement &e = layout.placed.Elements[i];
            (e.Rect.Top < memoBottom - Epsilon ? head : below).push_back(e);
        }

        size_t done = 0;
        const size_t total = memoLines.size();
        // Each round fills one page. Take that band with ten lines of 15 and 100 of room: the
        // first piece starts its text at 10 and takes 6 lines, and the second needs 4 * 15 + 10 =
        // 70, so it is the last.
        for (int fragment = 0;; ++fragment) {
            const double offset = fragment == 0 ? memoTop : 0;
            const size_t left = total - done;
            const double room = FLimit - FY;

            TPlacedBand piece;
            piece.Id = layout.placed.Id;
            piece.Type = layout.placed.Type;
            piece.Fragment = fragment;
            piece.TopRule = fragment == 0 && layout.placed.TopRule;
            if (fragment == 0)
                piece.Elements = head;

            // Adds the next `count` lines as a piece of the memo, advances `done` and returns the
            // foot of the piece within the band.
            auto addLines = [&](size_t count) {
                TPlacedElement part = memo;
                part.Rect.Top = offset;
                part.Rect.Height = static_cast<double>(count) * lineHeight;
                part.Lines.assign(memoLines.begin() + static_cast<std::ptrdiff_t>(done),
                                  memoLines.begin() + static_cast<std::ptrdiff_t>(done + count));
                piece.Elements.push_back(std::move(part));
                done += count;
                return offset + static_cast<double>(count) * lineHeight;
            };

            const double lastHeight = offset + static_cast<double>(left) * lineHeight + tail;
            if (lastHeight <= room + Epsilon) {
                double foot = addLines(left);
                // Elements under the memo keep their distance from its foot: when the foot lies at
                // 60 instead of 30, one designed at 32 prints at 62.
                for (TPlacedElement e : below) {
                    e.Rect.Top += foot - memoBottom;
                    piece.Elements.push_back(std::move(e));
                }
                piece.BottomRule = layout.placed.BottomRule;
                piece.Rect = {0, 0, FBandWidth, lastHeight};
                Put(std::move(piece), FY);
                FY += lastHeight;
                FPageHasFlow = true;
                return;
            }

            // `left` is at least 1 in each round, so left - 1 cannot wrap: the memo began with a
            // line and each earlier piece left one over. The result is also 0 when a single line
            // remains that does not fit together with the tail.
            auto fit = static_cast<size_t>(std::max(0.0, std::floor((room - offset) / lineHeight + Epsilon)));
            // Keep a line for the last piece, which carries the band's foot.
            fit = std::min(fit, left - 1);
            if (fit == 0) {
                // Not even one line fits an empty page: what is left is cut.
                if (fragment == 0) {
                    // Nothing has been placed yet, so the memo gets its lines and text back and
                    // the band is clipped as one.
                    TPlacedElement &whole = layout.placed.Elements[layout.split];
                    whole = std::move(memo);
                    whole.Lines = std::move(memoLines);
                    whole.Text = std::move(memoText);
                    Clip(std::move(layout.placed), 0);
                    return;
                }
                addLines(left);
                for (TPlacedElement e : below)
                    piece.Elements.push_back(std::move(e));
                piece.BottomRule = layout.placed.BottomRule;
                piece.Rect = {0, 0, FBandWidth, room};
                Clip(std::move(piece), fragment);
                return;
            }
            double height = addLines(fit);
            piece.Rect = {0, 0, FBandWidth, height};
            Put(std::move(piece), FY);
            FY += height;
            FPageHasFlow = true;
            // Sets FY and FLimit anew, so the next round measures the room of the new page, below
            // its headers.
            NextPage();
        }
    }

    void FinishPage() {
        // Footers run down from the limit in the report's order, however short the flow is: with a
        // limit of 910, footers of 30 and 20 land at 910 and 940.
        double y = FLimit;
        for (auto &[band, layout] : FFooters) {
            Put(std::move(layout.placed), y);
            y += layout.height;
            if (band->AfterPrint)
                band->AfterPrint();
        }
        FFooters.clear();
        // The background goes into a list of its own, so placing it last does not put it on top.
        // Its fields show the values held at the end of the page.
        for (const auto &element : FReport.Background().Elements())
            FPlacer.Place(*element, FAreaLeft, FAreaTop, true, FPage.Background);
        FPages.push_back(std::move(FPage));
    }

    void NextPage() {
        // FinishPage has to come first, since StartPage overwrites FPage and the waiting footers.
        FinishPage();
        StartPage();
    }

    void FillPageNumbers() {
        const int count = static_cast<int>(FPages.size());
        // On page 3 of 12 the value is "3", "12" or "3/12", set after the prefix. The lines are
        // made again from the new text, as those from placing held only the caption.
        auto fill = [count](std::vector<TPlacedElement> &elements, int number) {
            for (TPlacedElement &e : elements) {
                if (!IsPageInfo(e))
                    continue;
                std::string value;
                switch (e.Info) {
                case TSystemInfo::PageNumber:
                    value = std::to_string(number);
                    break;
                case TSystemInfo::LastPageNumber:
                    value = std::to_string(count);
                    break;
                default:
                    value = std::to_string(number) + "/" + std::to_string(count);
                    break;
                }
                e.Text = e.Prefix + value;
                e.Lines = SplitParagraphs(e.Text);
            }
        };
        for (TPage &page : FPages) {
            page.Count = count;
            fill(page.Background, page.Number);
            for (TPlacedGroup &group : page.EdgePanels)
                fill(group.Elements, page.Number);
            for (TPlacedBand &band : page.Bands)
                fill(band.Elements, page.Number);
        }
    }

    TReport &FReport;
    ElementPlacer FPlacer;
    size_t FDocument;
    TPagedDocument &FOut;

    std::vector<TPage> FPages;
    TPage FPage;
    double FPageWidth = 0, FPageHeight = 0;
    double FAreaLeft = 0, FAreaTop = 0, FAreaWidth = 0, FAreaHeight = 0;
    double FBandLeft = 0, FBandWidth = 0;
    double FY = 0, FLimit = 0;
    // True once a flow band, or a piece of one, is on the page. A new page is opened only then,
    // which keeps a band too tall for any page from opening pages without end.
    bool FPageHasFlow = false;
    bool FTitlesDone = false;
    std::vector<std::pair<TReportBand *, BandLayout>> FFooters;
};

TPagedDocument Paginate(const std::vector<TReport *> &chain, const TextMeasurer &measurer) {
    if (chain.empty())
        throw EReportError("There is no report to print");
    TPagedDocument document;
    // Each report gets a fresh paginator and numbers its pages from 1, while `document` collects
    // the pages, titles and warnings of the whole chain. An exception discards what earlier
    // reports have laid out.
    for (size_t i = 0; i < chain.size(); ++i) {
        if (chain[i] == nullptr)
            throw EReportError("Report " + std::to_string(i + 1) + " of the job is missing");
        TPaginator(*chain[i], measurer, i, document).Run();
    }
    return document;
}

} // namespace report
