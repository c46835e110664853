// A grid's column layout kept in a small text file of the working folder,
// one line per column:
//     field;width in characters;position;visible (1 or 0)
// Loading rearranges the grid's declared columns and skips any line that
// names no declared column or does not read, so that a file of an older or
// damaged layout never stops a window from opening.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/dataset_model.h"

class QTableView;

namespace app {

// The columns as the file arranges them; as given when it does not exist.
std::vector<ui::TGridColumn> LoadGridLayout(std::vector<ui::TGridColumn> Columns, const std::string &FileName);
// The grid's columns as the user left them: order, widths and hidden ones.
void SaveGridLayout(const QTableView &Grid, const ui::DatasetModel &Model, const std::string &FileName);

} // namespace app
