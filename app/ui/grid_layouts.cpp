/*
 * Turns a grid's column arrangement into lines of text and back. Loading parses the file into a
 * map by field name, lays the saved widths, positions and visibility over the declared columns and
 * sorts by position. Saving reads the live header, where columns may have been moved, resized or
 * hidden, and replaces the file. Both sides have to agree on the order of the four values.
 */
#include "app/ui/grid_layouts.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace app {

namespace {

struct Saved {
    int Width, Position;
    bool Visible;
};

std::vector<std::string> Split(const std::string &Line) {
    std::vector<std::string> parts;
    std::stringstream stream(Line);
    std::string part;
    while (std::getline(stream, part, ';'))
        parts.push_back(part);
    return parts;
}

// The whole text must be used up: "12px" stops after 2 of 4 characters and fails, as do empty and
// out-of-range texts, where stoi throws.
bool ReadInt(const std::string &Text, int &Value) {
    try {
        std::size_t used = 0;
        Value = std::stoi(Text, &used);
        return used == Text.size();
    } catch (const std::exception &) {
        return false;
    }
}

std::map<std::string, Saved> ReadFile(const std::string &FileName) {
    std::map<std::string, Saved> saved;
    std::ifstream file(FileName);
    std::string line;
    while (std::getline(file, line)) {
        // Saved lines end in CR LF; a CR left behind would make the last number fail in ReadInt.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::vector<std::string> parts = Split(line);
        Saved column{};
        int visible = 0;
        if (parts.size() != 4 || !ReadInt(parts[1], column.Width) || !ReadInt(parts[2], column.Position) ||
            !ReadInt(parts[3], visible) || column.Width < 0 || column.Width > 1000 || column.Position < 0)
            continue;
        column.Visible = visible != 0;
        // When a field is named twice, its last valid line wins.
        saved[parts[0]] = column;
    }
    return saved;
}

} // namespace

std::vector<ui::TGridColumn> LoadGridLayout(std::vector<ui::TGridColumn> Columns, const std::string &FileName) {
    const std::map<std::string, Saved> saved = ReadFile(FileName);
    if (saved.empty())
        return Columns;
    std::vector<std::pair<int, ui::TGridColumn>> ordered;
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        ui::TGridColumn column = Columns[i];
        // Columns the file does not name keep their place after those it does.
        int position = 100000 + static_cast<int>(i);
        if (const auto found = saved.find(column.FieldName); found != saved.end()) {
            position = found->second.Position;
            // A saved width of 0 keeps the declared width.
            if (found->second.Width > 0)
                column.Width = found->second.Width;
            column.Visible = found->second.Visible;
        }
        ordered.emplace_back(position, std::move(column));
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto &A, const auto &B) { return A.first < B.first; });
    std::vector<ui::TGridColumn> result;
    for (auto &[position, column] : ordered)
        result.push_back(std::move(column));
    return result;
}

void SaveGridLayout(const QTableView &Grid, const ui::DatasetModel &Model, const std::string &FileName) {
    std::vector<const ui::TGridColumn *> shown, hidden;
    for (const ui::TGridColumn &column : Model.Columns())
        (column.Visible ? shown : hidden).push_back(&column);
    const QHeaderView *header = Grid.horizontalHeader();
    const int unit = std::max(1, QFontMetrics(Grid.font()).averageCharWidth());
    std::ofstream file(FileName, std::ios::trunc);
    int position = 0;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        // Logical indexes count the model's visible columns, so they index shown and not
        // Columns().
        if (logical < 0 || logical >= static_cast<int>(shown.size()))
            continue;
        if (Grid.isColumnHidden(logical)) {
            hidden.push_back(shown[static_cast<std::size_t>(logical)]);
            continue;
        }
        // Pixels less 8 of padding, rounded to whole characters: 92 pixels at 7 a character give
        // (84 + 3) / 7 = 12. The minimum of 1 keeps a narrow column from being saved as 0.
        const int width = std::max(1, (Grid.columnWidth(logical) - 8 + unit / 2) / unit);
        file << shown[static_cast<std::size_t>(logical)]->FieldName << ';' << width << ';' << position++ << ";1\r\n";
    }
    // Hidden columns take the positions after the shown ones and keep the model's width.
    for (const ui::TGridColumn *column : hidden)
        file << column->FieldName << ';' << column->Width << ';' << position++ << ";0\r\n";
}

} // namespace app
