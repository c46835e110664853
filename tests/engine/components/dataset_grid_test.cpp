// A grid as a user sees it: an offscreen table view through the framework's
// grid model over a cursor-backed dataset of a 10,000-row table.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTableView>

#include <filesystem>
#include <set>

#include "dataset_fixture.h"
#include "engine/cursors/data_cursor.h"
#include "platform/ui/dataset_model.h"
#include "qt_application.h"

namespace engine::testing {
namespace {

class DataSetGrid : public DataSetTest {
protected:
    static constexpr int Rows = 10000;
    // The table is made once (appending 10,000 rows is slow in the sanitizer
    // build) and each test gets a copy of its files.
    static void SetUpTestSuite() {
        FSuiteFolder = new testsupport::TempFolder();
        TComponentsRuntime runtime;
        TDUVUZODatabase database(nullptr);
        database.SetDatabaseName("grade");
        database.SetDirectory(FSuiteFolder->Path());
        database.Open();
        CreateItemsTable(*database.Handle(), "grade", 64, false);
        TDataCursor cursor(*database.Handle());
        cursor.SetTableName("grade");
        cursor.SetExclusive(true);
        cursor.OpenCursor();
        std::vector<uint8_t> record(size_t(cursor.RecordSize()));
        for (int32_t code = 1; code <= Rows; ++code) {
            cursor.InitRecord(record.data());
            cursor.PutField(ItemCode, record.data(), &code);
            const std::string name = "item " + std::to_string(code);
            cursor.PutField(ItemName, record.data(), name.c_str());
            const int32_t shelf = code % 10;
            cursor.PutField(ItemShelf, record.data(), &shelf);
            cursor.AppendRecord(record.data(), false, true, false, false, false);
        }
        cursor.CloseCursor(false);
    }
    static void TearDownTestSuite() {
        delete FSuiteFolder;
        FSuiteFolder = nullptr;
    }
    void SetUp() override {
        DataSetTest::SetUp();
        testsupport::EnsureQtApplication();
        for (const auto &entry : std::filesystem::directory_iterator(FSuiteFolder->Path()))
            if (entry.path().filename().string().rfind("grade.", 0) == 0)
                std::filesystem::copy_file(entry.path(),
                                           std::filesystem::path(FFolder.Path()) / entry.path().filename());
        FItems = std::make_unique<TTableDataSet>(*FDatabase, "grade");
        FItems->Open();
        FItems->FieldByName("Notes")->OnGetText = [](db::TField &Field, std::string &Text, bool) {
            Text = Field.AsString();
        };
        FSource.SetDataSet(FItems.get());
        FModel = std::make_unique<ui::DatasetModel>(&FSource);
        FView = std::make_unique<QTableView>();
        ui::AttachDatasetView(*FView, *FModel);
        FView->resize(500, 300);
        FView->show();
    }
    void TearDown() override {
        FView.reset();
        FModel.reset();
        FSource.SetDataSet(nullptr);
        FItems.reset();
        DataSetTest::TearDown();
    }
    void ScrollToTheEnd() {
        for (int i = 0; i < 200 && FModel->canFetchMore(QModelIndex()); ++i) {
            FView->scrollToBottom();
            QCoreApplication::processEvents();
        }
    }
    QString Cell(int Row, const char *FieldName) {
        for (int column = 0; column < FModel->columnCount(); ++column)
            if (FModel->headerData(column, Qt::Horizontal).toString() == FieldName)
                return FModel->data(FModel->index(Row, column)).toString();
        ADD_FAILURE() << "no column " << FieldName;
        return {};
    }

    static inline testsupport::TempFolder *FSuiteFolder = nullptr;
    std::unique_ptr<TTableDataSet> FItems;
    db::TDataSource FSource;
    std::unique_ptr<ui::DatasetModel> FModel;
    std::unique_ptr<QTableView> FView; // made once the application exists
};

// One test, because making the table is what takes the time: scrolling to
// the end shows every row once; an edit posted through the dataset shows in
// the grid and in a second dataset; a memo rewritten through a stream shows
// its new text; a filter typed in narrows the grid.
TEST_F(DataSetGrid, ShowsTheTableAsAUserSeesIt) {
    ScrollToTheEnd();
    ASSERT_EQ(FModel->rowCount(), Rows);
    std::set<int> codes;
    for (int row = 0; row < Rows; ++row)
        codes.insert(Cell(row, "Code").toInt());
    EXPECT_EQ(codes.size(), size_t(Rows));
    EXPECT_EQ(*codes.begin(), 1);
    EXPECT_EQ(*codes.rbegin(), Rows);

    ASSERT_TRUE(FItems->Locate("Code", db::Variant(3)));
    FItems->Edit();
    FItems->FieldByName("Name")->SetAsString("editado");
    FItems->Post();
    QCoreApplication::processEvents();
    EXPECT_EQ(Cell(2, "Name"), "editado");
    TTableDataSet second(*FDatabase, "grade");
    second.Open();
    ASSERT_TRUE(second.Locate("Code", db::Variant(3)));
    EXPECT_EQ(second.FieldByName("Name")->AsString(), "editado");

    ASSERT_TRUE(FItems->Locate("Code", db::Variant(2)));
    FItems->Edit();
    {
        auto stream = FItems->CreateBlobStream(FItems->FieldByName("Notes"), db::bmWrite);
        stream->WriteBuffer("nova nota", 9);
    }
    FItems->Post();
    QCoreApplication::processEvents();
    EXPECT_EQ(Cell(1, "Notes"), "nova nota");

    FItems->SetFilter("Shelf = 4 AND Code < 100");
    FItems->SetFilteredValue(true);
    QCoreApplication::processEvents();
    ScrollToTheEnd();
    ASSERT_EQ(FModel->rowCount(), 10);
    for (int row = 0; row < 10; ++row)
        EXPECT_EQ(Cell(row, "Code").toInt(), 10 * row + 4);
}

} // namespace
} // namespace engine::testing
