// Table statements run from their text on a folder with one table, t, and
// the table read back through a cursor: its columns, its indexes and its
// rows.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "statement_fixture.h"

namespace engine::testing {

// One index as a table holds it: its name and its key fields (positions, or
// the hidden fields' numbers).
struct IndexShape {
    std::string Name;
    std::vector<uint16_t> Keys;
    bool operator==(const IndexShape &) const = default;
};

// t: k 1..3 (primary key), a 30, 10, 20 (index "Bya"), s "x", "y", "y".
class TableStatementTest : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        MakeT();
    }
    void MakeT() {
        MakeTable({"t", {{"a", dtInteger, 0, true}, {"s", dtString, 10}}, {{30, "x"}, {10, "y"}, {20, "y"}}});
    }
    // t as SetUp made it, whatever became of it.
    void RemakeT() {
        FRun.reset();
        Run("DROP TABLE IF EXISTS t");
        FRun.reset();
        MakeT();
    }

    // Prepares and executes Text.
    void Run(std::string_view Text) {
        PrepareText(Text);
        Execute();
    }
    RaisedError ErrorOfRun(std::string_view Text) {
        return ErrorOf([&] { Run(Text); });
    }
    bool TableFileExists(const std::string &Name) {
        return std::filesystem::exists(FFolder.Path() + Name + Engine().DataExtension());
    }
    std::vector<std::string> Columns(const std::string &Name) {
        std::unique_ptr<TDataCursor> cursor = NewCursor(Name);
        cursor->OpenCursor();
        return ColumnNames(*cursor);
    }
    // Index 0 (the primary), then the secondary ones.
    std::vector<IndexShape> Indexes(const std::string &Name) {
        std::unique_ptr<TDataCursor> cursor = NewCursor(Name);
        cursor->OpenCursor();
        std::vector<IndexShape> shapes;
        for (uint8_t pos = 0; pos <= cursor->DataTable()->IndexCount(); ++pos) {
            const TIndexDefinition &index = cursor->GetIndexDefinition(pos);
            IndexShape shape{index.IndexName, {}};
            for (uint8_t i = 0; i < index.KeyFieldCount; ++i)
                shape.Keys.push_back(index.KeyFields[i]);
            shapes.push_back(shape);
        }
        return shapes;
    }
    std::vector<TextRow> Rows(const std::string &Name) {
        std::unique_ptr<TDataCursor> cursor = NewCursor(Name);
        cursor->OpenCursor();
        return RowsOf(*cursor);
    }
};

} // namespace engine::testing
