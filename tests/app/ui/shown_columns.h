// A grid's columns as the user sees them, for tests of saved layouts: the
// fields left to right with their widths in pixels, hidden ones left out.
#pragma once

#include <QHeaderView>
#include <QTableView>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/dataset_model.h"

namespace app::testing {

inline std::vector<std::pair<std::string, int>> ShownColumns(const QTableView &Grid, const ui::DatasetModel &Model) {
    const QHeaderView &header = *Grid.horizontalHeader();
    std::vector<std::pair<std::string, int>> shown;
    for (int visual = 0; visual < header.count(); ++visual) {
        const int logical = header.logicalIndex(visual);
        if (!header.isSectionHidden(logical))
            shown.emplace_back(Model.ColumnField(logical), header.sectionSize(logical));
    }
    return shown;
}

} // namespace app::testing
