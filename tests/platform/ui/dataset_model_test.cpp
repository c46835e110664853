/*
 * Drives a table model over an in-memory dataset through a real Qt view and checks that the two
 * stay in step in both directions: a click moves the dataset, and a dataset move selects the row.
 * Grid ties dataset, data source, model and view together, and Fill gives it numbered rows whose
 * values can be worked out from the row number. The tests also cover reading in chunks, resets
 * after a filter or a post, formatting, and a second grid filtered by the first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "platform/ui/dataset_model.h"
#include "qt_application.h"
#include "vector_dataset.h"

namespace ui {
namespace {

using db::testing::TVectorDataSet;

// Writes the record buffers by hand, so the offsets must match the field definitions: a byte set
// to 1 stands before each value, with ID at 1, NAME at 6 and MASTER at 28. A changed field size
// moves every offset after it.
void Fill(TVectorDataSet &data, int rows, const char *text = "Pre\xE7o") {
    data.FieldDefs().Add("ID", db::ftInteger);
    data.FieldDefs().Add("NAME", db::ftString, 20);
    data.FieldDefs().Add("MASTER", db::ftInteger);
    for (int i = 1; i <= rows; ++i) {
        TVectorDataSet::Row row;
        // 1+4 for ID, 1+21 for NAME and 1+4 for MASTER make 32 bytes, zeroed first.
        row.Data.assign(1 + 4 + 1 + 21 + 1 + 4, '\0');
        row.Data[0] = 1;
        std::memcpy(row.Data.data() + 1, &i, 4);
        const std::string name = std::string(text) + " " + std::to_string(i);
        row.Data[5] = 1;
        // At most 20 bytes are copied into the 21 set aside, so the last one stays zero and ends
        // the text.
        std::memcpy(row.Data.data() + 6, name.data(), std::min<std::size_t>(name.size(), 20));
        // Pairs of rows share a master: rows 1 and 2 give 1, rows 9 and 10 give 5.
        const int master = (i + 1) / 2;
        row.Data[27] = 1;
        std::memcpy(row.Data.data() + 28, &master, 4);
        data.Rows.push_back(std::move(row));
    }
    data.Open();
}

// A member of this type runs its constructor in declaration order, which a call in the body of
// Grid's constructor would be too late for.
struct QtFirst {
    QtFirst() { testsupport::EnsureQtApplication(); }
};

// The member order matters. Destruction runs backwards, so the view goes before the model, the
// model before the source, and the source before the dataset it points to.
struct Grid {
    QtFirst qt; // before any widget
    TVectorDataSet data;
    db::TDataSource source;
    std::unique_ptr<DatasetModel> model;
    QTableView view;
    int scrolls = 0;
    explicit Grid(int rows) {
        Fill(data, rows);
        source.SetDataSet(&data);
        model = std::make_unique<DatasetModel>(&source);
        AttachDatasetView(view, *model);
        view.resize(400, 300);
        view.show();
        // Hooked up last, so moves made while attaching are not counted. One move adds two, one
        // before and one after.
        data.BeforeScroll = data.AfterScroll = [this](db::TDataSet &) { ++scrolls; };
    }
};

TEST(DatasetModel, ScrollingToTheEndFetchesInChunksWithoutMovingTheDataset) {
    Grid grid(10000);
    EXPECT_EQ(grid.model->rowCount(), grid.model->ChunkSize) << "a large table shows at once";
    // Showing the table may read some records twice, but must stay far below the 10000 rows.
    EXPECT_LT(grid.data.GetRecordCalls, 2 * grid.model->ChunkSize);
    QSignalSpy inserted(grid.model.get(), &QAbstractItemModel::rowsInserted);
    // The limit of 200 rounds ends the loop even if the model never stops offering more rows.
    for (int i = 0; i < 200 && grid.model->canFetchMore(QModelIndex()); ++i) {
        grid.view.scrollToBottom();
        // Lets the view handle the scroll, which is when it asks the model for more.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(grid.model->rowCount(), 10000);
    // The first chunk was loaded before the spy existed, hence one signal fewer.
    EXPECT_GE(inserted.count(), 10000 / grid.model->ChunkSize - 1);
    // The signal carries parent, first and last row. Both ends are included, so the size is last -
    // first + 1.
    for (const QList<QVariant> &signal : inserted)
        EXPECT_LE(signal.at(2).toInt() - signal.at(1).toInt() + 1, grid.model->ChunkSize);
    EXPECT_EQ(grid.scrolls, 0);
    EXPECT_EQ(grid.data.RecNo(), 1) << "the current record stays";
    EXPECT_EQ(grid.model->data(grid.model->index(9999, 0)).toString(), "10000");
}

TEST(DatasetModel, ClickingARowMovesTheDatasetAndLocateMovesTheView) {
    Grid grid(3000);
    // The view has to be laid out before visualRect can give the place to click.
    QCoreApplication::processEvents();
    const QModelIndex third = grid.model->index(2, 1);
    QTest::mouseClick(grid.view.viewport(), Qt::LeftButton, {}, grid.view.visualRect(third).center());
    EXPECT_EQ(grid.data.FieldByName("ID")->AsInteger(), 3);
    // Exactly one move: a before and an after. A view and dataset that answered each other's
    // changes would count more.
    EXPECT_EQ(grid.scrolls, 2);
    ASSERT_TRUE(grid.data.Locate("ID", db::Variant(2500)));
    EXPECT_EQ(grid.view.currentIndex().row(), 2499) << "the view reads ahead to the record";
    EXPECT_EQ(grid.data.FieldByName("ID")->AsInteger(), 2500);
    grid.data.Last();
    EXPECT_EQ(grid.view.currentIndex().row(), 2999);
}

TEST(DatasetModel, AFilterOrAPostResetsTheRows) {
    Grid grid(50);
    QSignalSpy resets(grid.model.get(), &QAbstractItemModel::modelReset);
    // Of the IDs 1 to 50, only 46 to 50 pass, which leaves five rows.
    grid.data.SetOnFilterRecordValue(
        [](db::TDataSet &d, bool &accept) { accept = d.FieldByName("ID")->AsInteger() > 45; });
    grid.data.SetFilteredValue(true);
    // At least one, because setting the filter may reset the model more than once.
    EXPECT_GE(resets.count(), 1);
    EXPECT_EQ(grid.model->rowCount(), 5);
    EXPECT_EQ(grid.model->data(grid.model->index(0, 0)).toString(), "46");
    const int before = static_cast<int>(resets.count());
    // Goes from ID 46 to 47, which is row 1. The edit below changes that same record, so the new
    // name is looked for in row 1.
    grid.data.Next(); // a move is no reset
    EXPECT_EQ(resets.count(), before);
    EXPECT_EQ(grid.view.currentIndex().row(), 1);
    grid.data.Edit();
    grid.data.FieldByName("NAME")->SetAsString("mudado");
    grid.data.Post();
    EXPECT_GT(resets.count(), before);
    EXPECT_EQ(grid.model->data(grid.model->index(1, 1)).toString(), "mudado");
}

TEST(DatasetModel, TextsTitlesAlignmentAndRowStylesFollowTheFields) {
    Grid grid(4);
    db::TField *name = grid.data.FieldByName("NAME");
    // Only the display text gets the prefix. Byte 0xC0 is "À" in Windows-1252, so the expected
    // text also proves the conversion to Unicode.
    name->OnGetText = [](db::TField &f, std::string &text, bool display) {
        text = display ? "\xC0 " + f.AsString() : f.AsString();
    };
    // MASTER is switched off, which leaves two columns in the order given here: NAME is 0 and ID
    // is 1. An empty title falls back to the field name.
    grid.model->SetColumns({{"NAME", "Descri\xE7\xE3o", 30, {}, true, true},
                            {"ID", "", 0, db::TAlignment::taCenter, true},
                            {"MASTER", "", 0, {}, false}});
    grid.model->SetRowStyle([](db::TDataSet &d, QColor &background, QColor &) {
        if (d.FieldByName("ID")->AsInteger() % 2 == 0)
            background = QColor(Qt::yellow);
    });
    EXPECT_EQ(grid.model->columnCount(), 2);
    EXPECT_EQ(grid.model->headerData(0, Qt::Horizontal).toString(), QString::fromUtf8("Descrição"));
    EXPECT_EQ(grid.model->headerData(1, Qt::Horizontal).toString(), "ID");
    EXPECT_EQ(grid.model->data(grid.model->index(0, 0)).toString(), QString::fromUtf8("À Preço 1"));
    EXPECT_EQ(grid.model->data(grid.model->index(0, 1), Qt::TextAlignmentRole).toInt(),
              static_cast<int>(Qt::AlignHCenter | Qt::AlignVCenter));
    // Row 0 has ID 1, which is odd, so the callback leaves the colour alone and the model returns
    // no value, leaving the view its default.
    EXPECT_FALSE(grid.model->data(grid.model->index(0, 0), Qt::BackgroundRole).isValid());
    EXPECT_EQ(grid.model->data(grid.model->index(1, 0), Qt::BackgroundRole).value<QColor>(), QColor(Qt::yellow));
    EXPECT_TRUE(grid.model->data(grid.model->index(0, 0), Qt::FontRole).value<QFont>().bold()) << "a bold column";
    EXPECT_FALSE(grid.model->data(grid.model->index(0, 1), Qt::FontRole).isValid());
    // The row rule adds to the column's own bold and to the row style: row 1 has ID 2 and turns
    // bold, while row 0 stays plain in the ID column.
    grid.model->SetRowBold([](db::TDataSet &d) { return d.FieldByName("ID")->AsInteger() % 2 == 0; });
    EXPECT_FALSE(grid.model->data(grid.model->index(0, 1), Qt::FontRole).isValid());
    EXPECT_TRUE(grid.model->data(grid.model->index(1, 1), Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(grid.model->data(grid.model->index(1, 0), Qt::BackgroundRole).value<QColor>(), QColor(Qt::yellow))
        << "bold keeps the colours";
    EXPECT_EQ(grid.model->ColumnWidth(0), 30);
    EXPECT_EQ(grid.model->flags(grid.model->index(0, 0)) & Qt::ItemIsEditable, Qt::NoItemFlags);
}

// Twenty detail rows with two to each master key: key 1 selects items 1 and 2, key 5 selects items
// 9 and 10.
TEST(DatasetModel, AMasterGridDrivesADetailGrid) {
    Grid master(10);
    TVectorDataSet detail;
    Fill(detail, 20, "Item");
    db::TMasterDataLink link(&detail);
    link.SetFieldNames("ID");
    // Set before the link gets its source, because attaching already runs it: the detail grid
    // shows two rows before anything is clicked.
    link.OnMasterChange = [&] {
        // Read once and captured by value, since the filter is kept and runs after this call has
        // returned.
        const int key = link.Fields().at(0)->AsInteger();
        detail.SetOnFilterRecordValue(
            [key](db::TDataSet &d, bool &accept) { accept = d.FieldByName("MASTER")->AsInteger() == key; });
        detail.SetFilteredValue(true);
    };
    link.SetDataSource(&master.source);
    db::TDataSource detailSource;
    detailSource.SetDataSet(&detail);
    DatasetModel detailModel(&detailSource);
    QTableView detailView;
    AttachDatasetView(detailView, detailModel);
    EXPECT_EQ(detailModel.rowCount(), 2);
    QCoreApplication::processEvents();
    const QModelIndex fifth = master.model->index(4, 0);
    QTest::mouseClick(master.view.viewport(), Qt::LeftButton, {}, master.view.visualRect(fifth).center());
    ASSERT_EQ(master.data.FieldByName("ID")->AsInteger(), 5);
    ASSERT_EQ(detailModel.rowCount(), 2);
    EXPECT_EQ(detailModel.data(detailModel.index(0, 0)).toString(), "9");
    EXPECT_EQ(detailModel.data(detailModel.index(1, 0)).toString(), "10");
    // Detaches while everything the callback refers to still exists.
    link.SetDataSource(nullptr);
}

} // namespace
} // namespace ui
