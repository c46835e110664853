// Tables presented through the cursor-backed dataset: a small descendant
// whose CreateHandle opens a cursor on a table of a database component, and
// a test base with the components' run-time, a folder database and the
// items table.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/components/components_runtime.h"
#include "engine/components/cursor_dataset.h"
#include "engine/components/database_component.h"
#include "temp_folder.h"

namespace engine::testing {

// Fields of "itens": Code (primary index), Name (string of 20; "ByName",
// "ByNameNoCase"), Notes (memo), Shelf ("ByShelfDown", descending).
inline constexpr uint16_t ItemCode = 1;
inline constexpr uint16_t ItemName = 2;
inline constexpr uint16_t ItemNotes = 3;
inline constexpr uint16_t ItemShelf = 4;

struct Item {
    int32_t Code = 0;
    std::string Name{};
    int32_t Shelf = 0;
    std::optional<std::string> Notes{};
};

// Without SecondaryIndexes only the primary index.
void CreateItemsTable(TDataDirectory &Database, const std::string &Name, int32_t BlobBlockSize = 64,
                      bool SecondaryIndexes = true);

// A table of a database component as a dataset.
class TTableDataSet : public TDUVUZODataSet {
public:
    TTableDataSet(TDUVUZODatabase &Database, std::string TableName, std::string IndexName = {}, bool Exclusive = false)
        : FDatabase(Database), FTableName(std::move(TableName)), FIndexName(std::move(IndexName)),
          FExclusive(Exclusive) {}
    ~TTableDataSet() override { Close(); }
    bool ReturnNoCursor = false;

protected:
    TDataCursor *CreateHandle() override;

private:
    TDUVUZODatabase &FDatabase;
    std::string FTableName, FIndexName;
    bool FExclusive;
};

class DataSetTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A dataset on "itens" in an index's order ("" the primary, "-" physical).
    std::unique_ptr<TTableDataSet> OpenItems(const std::string &IndexName = {}, bool Exclusive = false);
    // Appends rows through a dataset of their own.
    void AddItems(const std::vector<Item> &Items);
    static void Append(TDUVUZODataSet &DataSet, const Item &Values);
    // The codes of the rows as the dataset shows them, first to last.
    static std::vector<int32_t> Codes(TDUVUZODataSet &DataSet);

    std::unique_ptr<TComponentsRuntime> FRuntime;
    testsupport::TempFolder FFolder;
    std::unique_ptr<TDUVUZODatabase> FDatabase;
};

} // namespace engine::testing
