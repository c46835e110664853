// DatasetModel: a read-only Qt table model over a data source's dataset.
// Rows are read on demand in chunks, by bookmark, without moving the dataset
// or firing its events; the view's current row and the dataset's record
// follow each other; any change of what the dataset shows resets the rows.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/data_links.h"

class QTableView;

namespace ui {

// One grid column: a field by name, with what the grid shows of it. Empty
// titles and zero widths take the field's display label and width.
struct TGridColumn {
    std::string FieldName;
    std::string Title;
    int Width = 0; // characters
    std::optional<db::TAlignment> Alignment;
    bool Visible = true;
    bool Bold = false; // the column's texts in bold, whatever the row
};

class DatasetModel : public QAbstractTableModel {
public:
    // Reads the row's fields (as the display does) and may set its colours.
    using TRowStyle = std::function<void(db::TDataSet &, QColor &Background, QColor &Foreground)>;

    explicit DatasetModel(db::TDataSource *Source, QObject *Parent = nullptr);
    ~DatasetModel() override;

    // The columns in their order; none means every visible field.
    void SetColumns(std::vector<TGridColumn> Columns);
    const std::vector<TGridColumn> &Columns() const { return FColumns; }
    void SetRowStyle(TRowStyle Style);
    // Reads the row's fields and says whether its text is bold.
    using TRowBold = std::function<bool(db::TDataSet &)>;
    void SetRowBold(TRowBold Bold);
    int ChunkSize = 256;

    int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &Index) const override;
    bool canFetchMore(const QModelIndex &Parent) const override;
    void fetchMore(const QModelIndex &Parent) override;

    // The row of the dataset's record (reading ahead as far as needed), -1 when none.
    int CurrentRow();
    // Moves the dataset to the row's record.
    void SetCurrentRow(int Row);
    // Called with the row whenever the dataset's record moves.
    std::function<void(int)> OnCurrentRowChanged;
    // Width in characters of a shown column.
    int ColumnWidth(int Column) const;
    // Whether a shown column's texts are bold.
    bool ColumnBold(int Column) const;
    // The name of a shown column's field ("" past the last column).
    std::string ColumnField(int Column) const;

private:
    class Link;
    struct Row {
        db::TBookmark Mark;
        std::vector<QString> Texts;
        QColor Background, Foreground;
        bool Bold = false;
    };
    struct Shown {
        db::TField *Field;
        const TGridColumn *Column; // nil for a default column
    };
    void Reset();
    void DataSetMoved();
    std::vector<Shown> ShownColumns() const;
    std::vector<Row> ReadChunk();
    Row RowOfCurrentFields(db::TDataSet &DataSet, const std::vector<Shown> &Columns) const;

    db::TDataSource *FSource;
    std::unique_ptr<Link> FLink;
    std::vector<TGridColumn> FColumns;
    TRowStyle FRowStyle;
    TRowBold FRowBold;
    std::vector<Shown> FShown;
    std::vector<Row> FRows;
    bool FAtEnd = true;
    unsigned FVersion = 0;
    bool FFollowing = false;
};

// Lets a table view show the model: column widths, and its current row and
// the dataset's record kept in step both ways. The widths are set again only
// when the shown columns change, so a reset of the rows keeps what the user
// or a saved layout made of them.
void AttachDatasetView(QTableView &View, DatasetModel &Model);

} // namespace ui
