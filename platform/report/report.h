// A report built in code: paper, margins, title, the bands in their order,
// the sub-details that repeat bands per record, a background layer and the
// panels along the page's edges.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/elements.h"
#include "platform/report/report_types.h"

namespace report {

// btDetail bands live only inside a sub-detail.
enum class TBandType { btHeader, btTitle, btColumnHeader, btDetail, btSummary, btFooter };

class TReportBand : public TElementContainer {
public:
    TReportBand(std::string name, TBandType type) : FName(std::move(name)), FType(type) {}

    const std::string &Name() const { return FName; }
    TBandType BandType() const { return FType; }

    double Height = 0;
    bool Visible = true;
    // Grows with the memos that grow inside it.
    bool Grows = false;
    bool TopRule = false;
    bool BottomRule = false;
    // Starts a new page before the band, unless the page holds only headers.
    bool NewPageBefore = false;

    // Runs each time the band is about to be placed on a page; clearing
    // PrintIt leaves the band off this page. The handler of a title, detail
    // or summary band may call TReport::NewPage.
    std::function<void(bool &PrintIt)> BeforePrint;
    // Runs once the band (or its last fragment) is placed.
    std::function<void()> AfterPrint;

    // Where the band (its first piece) was last placed: its top on the page,
    // measured from the top of the page area, as the background's elements
    // are. Set before AfterPrint runs; -1 until the band is placed.
    double PlacedTop = -1;

private:
    friend class TReport;
    std::string FName;
    TBandType FType;
};

// Repeats its detail bands once per record that OnDataRecord yields: it is
// called with record numbers 1, 2, ... and sets Eof when there is no such
// record. Without a handler there are no records.
class TSubDetail {
public:
    explicit TSubDetail(std::string name) : FName(std::move(name)) {}
    TSubDetail(const TSubDetail &) = delete;
    TSubDetail &operator=(const TSubDetail &) = delete;

    const std::string &Name() const { return FName; }
    TReportBand &AddBand(std::string name);
    const std::vector<std::unique_ptr<TReportBand>> &Bands() const { return FBands; }

    bool Visible = true;
    std::function<void(int RecNo, bool &Eof)> OnDataRecord;

private:
    std::string FName;
    std::vector<std::unique_ptr<TReportBand>> FBands;
};

// A panel along the whole height of the page area at its left or right edge.
// While it is visible at the start of a page, the bands of that page are
// narrower by its width.
enum class TPageSide { Left, Right };
class TEdgePanel : public TElementContainer {
public:
    TEdgePanel(std::string name, TPageSide side) : FName(std::move(name)), FSide(side) {}
    const std::string &Name() const { return FName; }
    TPageSide Side() const { return FSide; }
    // A layout option may move the panel to the other edge before printing.
    void SetSide(TPageSide side) { FSide = side; }

    double Width = 0;
    bool Visible = true;

private:
    std::string FName;
    TPageSide FSide;
};

enum class TPaperSize { A4, Letter, Custom };
enum class TPageOrientation { Portrait, Landscape };

class TReport {
public:
    explicit TReport(std::string name) : FName(std::move(name)) {}
    TReport(const TReport &) = delete;
    TReport &operator=(const TReport &) = delete;

    const std::string &Name() const { return FName; }

    std::string Title;
    TPaperSize PaperSize = TPaperSize::A4;
    TPageOrientation Orientation = TPageOrientation::Portrait;
    // The sheet of TPaperSize::Custom as it lies (orientation is not applied).
    double PaperWidthMm = 0;
    double PaperHeightMm = 0;
    double TopMarginMm = 10;
    double BottomMarginMm = 10;
    double LeftMarginMm = 10;
    double RightMarginMm = 10;

    // Runs once before the report's first page; it may still change the
    // paper, the margins and the title.
    std::function<void()> BeforePrint;

    // Bands print by kind; within a kind, in the order they were added.
    TReportBand &AddBand(std::string name, TBandType type);
    // Turns the band into one of `type`, last of its kind, as if it had just
    // been added; a layout choice such as a stub at the top or the foot moves
    // one band instead of declaring a twin. Raises for a band the report does
    // not hold or for btDetail.
    void MoveBand(const std::string &name, TBandType type);
    TSubDetail &AddSubDetail(std::string name);
    TEdgePanel &AddEdgePanel(std::string name, TPageSide side);
    // Elements drawn behind the bands, placed relative to the page area;
    // taken for each page when the page is complete.
    TElementContainer &Background() { return FBackground; }
    const TElementContainer &Background() const { return FBackground; }

    const std::vector<std::unique_ptr<TReportBand>> &Bands() const { return FBands; }
    const std::vector<std::unique_ptr<TSubDetail>> &SubDetails() const { return FSubDetails; }
    const std::vector<std::unique_ptr<TEdgePanel>> &EdgePanels() const { return FEdgePanels; }

    TReportBand *FindBand(const std::string &name) const;
    // The element with this id on any band, sub-detail band, edge panel or
    // the background.
    TReportElement *FindElement(const std::string &name) const;
    // Calls f for every band of the report, sub-detail bands included.
    void ForEachBand(const std::function<void(TReportBand &)> &f) const;

    // Paper size in pixels after orientation; raises for a custom paper
    // without a size.
    double PageWidth() const;
    double PageHeight() const;

    // While pages are laid out: the page number within this report, and a
    // request from a band's BeforePrint to move that band to a new page.
    int PageNumber() const { return FPageNumber; }
    void NewPage() { FNewPageRequested = true; }

private:
    friend class TPaginator;

    std::string FName;
    std::vector<std::unique_ptr<TReportBand>> FBands;
    std::vector<std::unique_ptr<TSubDetail>> FSubDetails;
    std::vector<std::unique_ptr<TEdgePanel>> FEdgePanels;
    TElementContainer FBackground;
    int FPageNumber = 0;
    bool FNewPageRequested = false;
};

} // namespace report
