// A grid's column layout kept in a small text file between runs: one line
// per column, "field<TAB>width<TAB>position<TAB>visible", where the width is
// in pixels, the position is the column's place on screen counted from 0 and
// visible is 1 or 0. A file that does not name exactly the grid's columns,
// each once, with sound numbers, is unreadable and changes nothing.
#pragma once

#include <string>

class QTableView;

namespace ui {

class DatasetModel;

// Writes View's layout of Model's columns to Path, replacing the file whole.
// False when it cannot be written.
bool SaveGridLayout(const QTableView &View, const DatasetModel &Model, const std::string &Path);
// Gives View the layout saved in Path; false, with the layout as it was,
// when the file is missing or unreadable.
bool LoadGridLayout(QTableView &View, const DatasetModel &Model, const std::string &Path);

} // namespace ui
