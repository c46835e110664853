/*
 * Builds the report model and answers lookups and page sizes from it. Bands, sub-details and
 * panels are separate heap objects held by vectors of unique_ptr, so a reference handed out while
 * building stays valid as more are added or bands are reordered. Name lookups walk the report's
 * own bands, then those of the sub-details, and the first match wins. Page size is worked out
 * afresh from the paper settings at each call, so a change to them takes effect at once.
 */
#include "platform/report/report.h"

#include <algorithm>
#include <utility>

namespace report {

TReportBand &TSubDetail::AddBand(std::string name) {
    FBands.push_back(std::make_unique<TReportBand>(std::move(name), TBandType::btDetail));
    return *FBands.back();
}

TReportBand &TReport::AddBand(std::string name, TBandType type) {
    if (type == TBandType::btDetail)
        throw EReportError("Detail band '" + name + "' belongs to a sub-detail");
    FBands.push_back(std::make_unique<TReportBand>(std::move(name), type));
    return *FBands.back();
}

void TReport::MoveBand(const std::string &name, TBandType type) {
    if (type == TBandType::btDetail)
        throw EReportError("Detail band '" + name + "' belongs to a sub-detail");
    // Only the report's own bands are searched, so the name of a sub-detail's band raises as
    // unknown. Nothing has changed yet when either error is raised.
    auto it = std::find_if(FBands.begin(), FBands.end(), [&](const auto &b) { return b->Name() == name; });
    if (it == FBands.end())
        throw EReportError("Report '" + FName + "' has no band '" + name + "'");
    // Ownership leaves the slot before the erase, which would otherwise destroy the band with its
    // elements and handlers.
    std::unique_ptr<TReportBand> band = std::move(*it);
    FBands.erase(it);
    band->FType = type;
    FBands.push_back(std::move(band));
}

TSubDetail &TReport::AddSubDetail(std::string name) {
    FSubDetails.push_back(std::make_unique<TSubDetail>(std::move(name)));
    return *FSubDetails.back();
}

TEdgePanel &TReport::AddEdgePanel(std::string name, TPageSide side) {
    FEdgePanels.push_back(std::make_unique<TEdgePanel>(std::move(name), side));
    return *FEdgePanels.back();
}

void TReport::ForEachBand(const std::function<void(TReportBand &)> &f) const {
    for (const auto &band : FBands)
        f(*band);
    for (const auto &sub : FSubDetails)
        for (const auto &band : sub->Bands())
            f(*band);
}

TReportBand *TReport::FindBand(const std::string &name) const {
    TReportBand *found = nullptr;
    ForEachBand([&](TReportBand &band) {
        // The walk cannot be stopped early, so the null test keeps a later band of the same name
        // from replacing the first.
        if (found == nullptr && band.Name() == name)
            found = &band;
    });
    return found;
}

TReportElement *TReport::FindElement(const std::string &name) const {
    TReportElement *found = nullptr;
    ForEachBand([&](TReportBand &band) {
        if (found == nullptr)
            found = band.FindElement(name);
    });
    for (const auto &panel : FEdgePanels)
        if (found == nullptr)
            found = panel->FindElement(name);
    return found != nullptr ? found : FBackground.FindElement(name);
}

namespace {

struct SheetMm {
    double width;
    double height;
};

SheetMm Sheet(const TReport &r) {
    SheetMm sheet{};
    switch (r.PaperSize) {
    case TPaperSize::A4:
        sheet = {210, 297};
        break;
    case TPaperSize::Letter:
        sheet = {215.9, 279.4};
        break;
    case TPaperSize::Custom:
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // sizes.
        if (!(r.PaperWidthMm > 0) || !(r.PaperHeightMm > 0))
            throw EReportError("Report '" + r.Name() + "' has a custom paper without a size");
        // Leaves before the swap below, which is for the named papers only.
        return {r.PaperWidthMm, r.PaperHeightMm};
    }
    // Letter turned to landscape becomes 279.4 mm wide, which PageWidth reports as 279.4 * 96 /
    // 25.4 = 1056 pixels.
    if (r.Orientation == TPageOrientation::Landscape)
        std::swap(sheet.width, sheet.height);
    return sheet;
}

} // namespace

double TReport::PageWidth() const {
    return MillimetresToPixels(Sheet(*this).width);
}
double TReport::PageHeight() const {
    return MillimetresToPixels(Sheet(*this).height);
}

} // namespace report
