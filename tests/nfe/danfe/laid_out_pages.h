// A DANFE laid out on the paged document, looked up by page and element id:
// what the layout tables of the portrait and the forms built on it read.
#pragma once

#include <string>

#include "platform/report/paged_document.h"
#include "report_fixtures.h"

namespace nfe::testing {

struct Laid {
    report::TPagedDocument Doc;
    const report::TPlacedElement *On(size_t page, const std::string &id) const {
        return page < Doc.Pages.size() ? report::testing::FindPlaced(Doc.Pages[page], id) : nullptr;
    }
    std::string Text(size_t page, const std::string &id) const {
        const auto *e = On(page, id);
        return e ? e->Text : "(missing)";
    }
    bool Shown(size_t page, const std::string &id) const {
        const auto *e = On(page, id);
        return e && e->Visible;
    }
    bool HasBand(size_t page, const std::string &id) const { return Band(page, id) != nullptr; }
    const report::TPlacedBand *Band(size_t page, const std::string &id) const {
        for (const auto &b : Doc.Pages[page].Bands)
            if (b.Id == id)
                return &b;
        return nullptr;
    }
    const report::TPlacedGroup *Panel(size_t page, const std::string &id) const {
        for (const auto &g : Doc.Pages[page].EdgePanels)
            if (g.Id == id)
                return &g;
        return nullptr;
    }
};

} // namespace nfe::testing
