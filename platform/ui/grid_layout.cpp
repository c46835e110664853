/*
 * Saves a grid header's widths, order and visibility as text keyed by field name, and puts them
 * back. Saving builds the whole text in memory before it touches the disk. Loading parses and
 * checks the whole file into a map first, and changes the header only once that has succeeded, so
 * a bad line late in the file cannot leave a half-applied layout.
 */
#include "platform/ui/grid_layout.h"

#include <QHeaderView>
#include <QTableView>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "platform/ui/dataset_model.h"

namespace ui {

namespace {

// Wider than any screen: a larger width is no layout of ours.
constexpr int MaxWidth = 20000;

struct SavedColumn {
    int Width = 0, Position = 0;
    bool Visible = true;
};

// The digit and length checks come first: at most six digits cannot overflow std::stoi, and a
// sign, a space or an empty text is refused before it could throw.
bool ReadNumber(const std::string &Text, int Low, int High, int &Value) {
    if (Text.empty() || Text.size() > 6 || Text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    Value = std::stoi(Text);
    return Value >= Low && Value <= High;
}

// The file's columns by field name, or nothing when it is unreadable for Fields.
bool ReadLayout(const std::string &Path, const std::vector<std::string> &Fields,
                std::map<std::string, SavedColumn> &Columns) {
    std::ifstream file(Path, std::ios::binary);
    if (!file)
        return false;
    const int count = static_cast<int>(Fields.size());
    const std::set<std::string> known(Fields.begin(), Fields.end());
    std::set<int> positions;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        std::vector<std::string> parts;
        std::stringstream split(line);
        for (std::string part; std::getline(split, part, '\t');)
            parts.push_back(part);
        SavedColumn column;
        int visible = 0;
        // The position is inserted last, once it has been read and found in range; a second column
        // claiming the same place fails there.
        if (parts.size() != 4 || !known.count(parts[0]) || Columns.count(parts[0]) ||
            !ReadNumber(parts[1], 0, MaxWidth, column.Width) || !ReadNumber(parts[2], 0, count - 1, column.Position) ||
            !ReadNumber(parts[3], 0, 1, visible) || !positions.insert(column.Position).second)
            return false;
        column.Visible = visible == 1;
        Columns[parts[0]] = column;
    }
    // Accepted names and positions are distinct, so a full count means every place from 0 to count
    // - 1 is taken once. LoadGridLayout indexes by position relying on this.
    return static_cast<int>(Columns.size()) == count && count > 0;
}

} // namespace

bool SaveGridLayout(const QTableView &View, const DatasetModel &Model, const std::string &Path) {
    const QHeaderView &header = *View.horizontalHeader();
    std::ostringstream text;
    for (int c = 0; c < Model.columnCount(); ++c)
        text << Model.ColumnField(c) << '\t' << header.sectionSize(c) << '\t' << header.visualIndex(c) << '\t'
             << (header.isSectionHidden(c) ? 0 : 1) << '\n';
    // Written beside the file and renamed over it, so that a failed write
    // leaves the previous layout whole.
    const std::string fresh = Path + ".new";
    {
        std::ofstream file(fresh, std::ios::binary | std::ios::trunc);
        file << text.str();
        // Flushing brings out a failed write while the old file is still in place.
        if (!file.flush())
            return false;
    }
    return std::rename(fresh.c_str(), Path.c_str()) == 0;
}

bool LoadGridLayout(QTableView &View, const DatasetModel &Model, const std::string &Path) {
    std::vector<std::string> fields;
    for (int c = 0; c < Model.columnCount(); ++c)
        fields.push_back(Model.ColumnField(c));
    std::map<std::string, SavedColumn> saved;
    if (!ReadLayout(Path, fields, saved))
        return false;
    QHeaderView &header = *View.horizontalHeader();
    // Positions from the left, so that each move leaves the places before it alone.
    std::vector<int> atPosition(fields.size());
    // Turns column-to-place into place-to-column: columns A, B, C saved at 2, 0, 1 give {1, 2, 0},
    // and the moves below go A B C, B A C, B C A.
    for (std::size_t c = 0; c < fields.size(); ++c)
        atPosition[static_cast<std::size_t>(saved[fields[c]].Position)] = static_cast<int>(c);
    for (int position = 0; position < static_cast<int>(atPosition.size()); ++position)
        header.moveSection(header.visualIndex(atPosition[static_cast<std::size_t>(position)]), position);
    for (std::size_t c = 0; c < fields.size(); ++c) {
        const SavedColumn &column = saved[fields[c]];
        const int logical = static_cast<int>(c);
        header.setSectionHidden(logical, !column.Visible);
        // A hidden section reports size 0, so its saved width is no use and is not applied.
        if (column.Visible)
            header.resizeSection(logical, column.Width);
    }
    return true;
}

} // namespace ui
