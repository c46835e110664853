/*
 * Presents a dataset as a read-only Qt table whose rows are copies of display texts, colours and
 * bookmarks. Link turns the data source's notices into a Reset, which rebuilds the columns and
 * reads the first chunk, or a DataSetMoved, which reports the current row. Views pull further
 * chunks through canFetchMore and fetchMore, and CurrentRow does the same when the record lies
 * past the rows read. While a move of the dataset is being reported, FFollowing makes
 * SetCurrentRow do nothing, so the view's answer cannot move the dataset again.
 */
#include "platform/ui/dataset_model.h"

#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

#include "platform/rtl/encoding.h"

namespace ui {

namespace {

QString ToQString(const std::string &text) {
    // Dataset texts are taken as Windows-1252, while fromStdString expects UTF-8, hence the
    // conversion in between.
    return QString::fromStdString(rtl::Cp1252ToUtf8(text));
}

Qt::Alignment ToQt(db::TAlignment a) {
    switch (a) {
    case db::TAlignment::taRightJustify:
        return Qt::AlignRight | Qt::AlignVCenter;
    case db::TAlignment::taCenter:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

} // namespace

// Follows the data source: content changes reset the rows, moves the current row.
class DatasetModel::Link : public db::TDataLink {
public:
    explicit Link(DatasetModel &m) : FModel(m) {}

protected:
    void ActiveChanged() override { FModel.Reset(); }
    void LayoutChanged() override { FModel.Reset(); }
    void DataSetChanged() override {
        db::TDataSet *d = DataSet();
        // FVersion is the content version seen by the last Reset. If it still matches, the copied
        // rows are kept and only the current row is reported.
        if (d && d->ContentVersion() != FModel.FVersion)
            FModel.Reset();
        else
            FModel.DataSetMoved();
    }
    void DataSetScrolled(int) override { FModel.DataSetMoved(); }
    void RecordChanged(db::TField *) override {
        // A field change outside browse state, as while a record is being edited, leaves the
        // copied rows alone.
        if (db::TDataSet *d = DataSet(); d && d->State() == db::dsBrowse)
            FModel.Reset();
    }

private:
    DatasetModel &FModel;
};

DatasetModel::DatasetModel(db::TDataSource *Source, QObject *Parent)
    : QAbstractTableModel(Parent), FSource(Source), FLink(std::make_unique<Link>(*this)) {
    // Attached in the body rather than in the initialiser list: the notice it sets off runs Reset,
    // which uses members declared after FLink.
    FLink->SetDataSource(Source); // an active source resets the rows here
    // With no active source this still brings the model to its empty state.
    if (!FLink->Active())
        Reset();
}

DatasetModel::~DatasetModel() {
    // Cleared before the link goes, so that nothing during the teardown can call into the view.
    OnCurrentRowChanged = nullptr;
    FLink.reset(); // leaves the source without notices
}

void DatasetModel::SetColumns(std::vector<TGridColumn> Columns) {
    // FShown points into the old columns, so the Reset that rebuilds it must follow directly.
    FColumns = std::move(Columns);
    Reset();
}

void DatasetModel::SetRowStyle(TRowStyle Style) {
    FRowStyle = std::move(Style);
    Reset();
}

void DatasetModel::SetRowBold(TRowBold Bold) {
    FRowBold = std::move(Bold);
    Reset();
}

// Pairs each shown field with its column settings, or with null when no columns were set. Hidden
// columns and names the dataset lacks are left out, so a model column number is no index into
// FColumns. The pointers hold only until FColumns changes.
std::vector<DatasetModel::Shown> DatasetModel::ShownColumns() const {
    std::vector<Shown> shown;
    db::TDataSet *d = FSource ? FSource->DataSet() : nullptr;
    if (!d || !d->Active())
        return shown;
    if (FColumns.empty()) {
        for (int i = 0; i < d->FieldCount(); ++i)
            if (d->Fields(i)->Visible())
                shown.push_back({d->Fields(i), nullptr});
        return shown;
    }
    for (const TGridColumn &c : FColumns)
        if (c.Visible)
            if (db::TField *f = d->FindField(c.FieldName))
                shown.push_back({f, &c});
    return shown;
}

void DatasetModel::Reset() {
    beginResetModel();
    // Must come before ReadChunk, which continues after the last row held and starts from the top
    // only when there is none.
    FRows.clear();
    FShown = ShownColumns();
    db::TDataSet *d = FSource ? FSource->DataSet() : nullptr;
    // With nothing to show the model counts as fully read, so views do not ask for more.
    FAtEnd = !d || !d->Active() || FShown.empty();
    FVersion = d ? d->ContentVersion() : 0;
    if (!FAtEnd)
        FRows = ReadChunk();
    endResetModel();
    // Only after endResetModel, because finding the current row may fetch and insert rows, which
    // Qt does not allow in the middle of a reset.
    DataSetMoved();
}

// Copies whatever record the fields stand on at the moment, so it belongs inside the ReadAhead
// callback. The bookmark is left for ReadChunk to fill in.
DatasetModel::Row DatasetModel::RowOfCurrentFields(db::TDataSet &DataSet, const std::vector<Shown> &Columns) const {
    Row row;
    row.Texts.reserve(Columns.size());
    for (const Shown &s : Columns)
        row.Texts.push_back(ToQString(s.Field->DisplayText()));
    if (FRowStyle)
        FRowStyle(DataSet, row.Background, row.Foreground);
    if (FRowBold)
        row.Bold = FRowBold(DataSet);
    return row;
}

std::vector<DatasetModel::Row> DatasetModel::ReadChunk() {
    db::TDataSet *d = FSource->DataSet();
    std::vector<Row> rows;
    const db::TBookmark after = FRows.empty() ? db::TBookmark() : FRows.back().Mark;
    // Once the last row's bookmark is no longer valid there is no place to continue from, so the
    // rows end here until the next Reset.
    if (!after.empty() && !d->BookmarkValid(after)) {
        FAtEnd = true;
        return rows;
    }
    std::vector<db::TBookmark> marks =
        d->ReadAhead(after, ChunkSize, [&] { rows.push_back(RowOfCurrentFields(*d, FShown)); });
    // Rows come from the callback and bookmarks from the return value; they are matched by
    // position.
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].Mark = std::move(marks[i]);
    // A short chunk marks the end. With exactly 256 records and the default size, the first read
    // leaves the end open and a second, empty read closes it.
    FAtEnd = static_cast<int>(rows.size()) < ChunkSize;
    return rows;
}

int DatasetModel::rowCount(const QModelIndex &Parent) const {
    // A table has no child rows, so a valid parent gets 0; columnCount follows the same rule.
    return Parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int DatasetModel::columnCount(const QModelIndex &Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(FShown.size());
}

QVariant DatasetModel::data(const QModelIndex &Index, int Role) const {
    if (!Index.isValid() || Index.row() >= static_cast<int>(FRows.size()) ||
        Index.column() >= static_cast<int>(FShown.size()))
        return {};
    const Row &row = FRows[static_cast<std::size_t>(Index.row())];
    const Shown &column = FShown[static_cast<std::size_t>(Index.column())];
    switch (Role) {
    case Qt::DisplayRole:
        return row.Texts[static_cast<std::size_t>(Index.column())];
    case Qt::TextAlignmentRole:
        // An alignment set on the column wins over the field's own.
        return static_cast<int>(
            ToQt(column.Column && column.Column->Alignment ? *column.Column->Alignment : column.Field->Alignment()));
    case Qt::BackgroundRole:
        return row.Background.isValid() ? QVariant(row.Background) : QVariant();
    case Qt::ForegroundRole:
        return row.Foreground.isValid() ? QVariant(row.Foreground) : QVariant();
    case Qt::FontRole: {
        // Either the row or the column can ask for bold. Otherwise the empty answer leaves the
        // view's own font in force.
        if (!row.Bold && !(column.Column && column.Column->Bold))
            return {};
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    default:
        return {};
    }
}

QVariant DatasetModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    // Anything but a horizontal title goes to the base class, which numbers the rows.
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole || Section < 0 ||
        Section >= static_cast<int>(FShown.size()))
        return QAbstractTableModel::headerData(Section, Orientation, Role);
    const Shown &s = FShown[static_cast<std::size_t>(Section)];
    return ToQString(s.Column && !s.Column->Title.empty() ? s.Column->Title : s.Field->DisplayLabel());
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex &Index) const {
    return Index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

bool DatasetModel::canFetchMore(const QModelIndex &Parent) const {
    return !Parent.isValid() && !FAtEnd;
}

void DatasetModel::fetchMore(const QModelIndex &Parent) {
    if (Parent.isValid() || FAtEnd)
        return;
    // Read before the insertion is announced, because Qt needs the exact range first: 10 rows
    // added to 256 are announced as 256 to 265. An empty chunk has no range and is not announced.
    std::vector<Row> added = ReadChunk();
    if (added.empty())
        return;
    const int first = static_cast<int>(FRows.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(added.size()) - 1);
    for (Row &r : added)
        FRows.push_back(std::move(r));
    endInsertRows();
}

int DatasetModel::ColumnWidth(int Column) const {
    if (Column < 0 || Column >= static_cast<int>(FShown.size()))
        return 0;
    const Shown &s = FShown[static_cast<std::size_t>(Column)];
    return s.Column && s.Column->Width > 0 ? s.Column->Width : s.Field->DisplayWidth();
}

bool DatasetModel::ColumnBold(int Column) const {
    if (Column < 0 || Column >= static_cast<int>(FShown.size()))
        return false;
    const Shown &s = FShown[static_cast<std::size_t>(Column)];
    return s.Column && s.Column->Bold;
}

std::string DatasetModel::ColumnField(int Column) const {
    if (Column < 0 || Column >= static_cast<int>(FShown.size()))
        return {};
    return FShown[static_cast<std::size_t>(Column)].Field->FieldName();
}

int DatasetModel::CurrentRow() {
    db::TDataSet *d = FSource ? FSource->DataSet() : nullptr;
    if (!d || !d->Active() || d->State() != db::dsBrowse)
        return -1;
    const db::TBookmark mark = d->GetBookmark();
    if (mark.empty())
        return -1;
    // Searches the rows held, then fetches a chunk and searches again from the top. Each fetch
    // adds rows or sets FAtEnd, which ends the loop. A record far down makes the model read all
    // rows before it.
    for (;;) {
        for (std::size_t i = 0; i < FRows.size(); ++i)
            if (d->CompareBookmarks(FRows[i].Mark, mark) == 0)
                return static_cast<int>(i);
        if (FAtEnd)
            return -1;
        fetchMore(QModelIndex());
    }
}

void DatasetModel::SetCurrentRow(int Row) {
    db::TDataSet *d = FSource ? FSource->DataSet() : nullptr;
    if (!d || Row < 0 || Row >= static_cast<int>(FRows.size()) || FFollowing)
        return;
    const db::TBookmark &mark = FRows[static_cast<std::size_t>(Row)].Mark;
    // Already on that record: going there again would only set off needless notices.
    if (d->State() == db::dsBrowse && d->CompareBookmarks(d->GetBookmark(), mark) == 0)
        return;
    d->GotoBookmark(mark);
}

void DatasetModel::DataSetMoved() {
    if (!OnCurrentRowChanged || FFollowing)
        return;
    FFollowing = true;
    // Clears the flag on leaving the function, also when the callback throws; a flag left set
    // would cut the link between view and dataset for good.
    struct Reset {
        bool &f;
        ~Reset() { f = false; }
    } reset{FFollowing};
    OnCurrentRowChanged(CurrentRow());
}

void AttachDatasetView(QTableView &View, DatasetModel &Model) {
    View.setModel(&Model);
    View.setSelectionBehavior(QAbstractItemView::SelectRows);
    View.setSelectionMode(QAbstractItemView::SingleSelection);
    View.setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Shared because the lambda is copied into the connection below: the direct call and the later
    // resets must remember the same list of fields.
    auto applied = std::make_shared<std::vector<std::string>>();
    auto applyWidths = [&View, &Model, applied] {
        std::vector<std::string> fields;
        for (int c = 0; c < Model.columnCount(); ++c)
            fields.push_back(Model.ColumnField(c));
        if (fields == *applied && !fields.empty())
            return;
        *applied = std::move(fields);
        QFont bold = View.font();
        bold.setBold(true);
        const int unit = QFontMetrics(View.font()).averageCharWidth();
        const int boldUnit = QFontMetrics(bold).averageCharWidth();
        // Characters times the average character width, plus 8 pixels: 10 characters at 7 pixels
        // give 78.
        for (int c = 0; c < Model.columnCount(); ++c)
            View.setColumnWidth(c, Model.ColumnWidth(c) * (Model.ColumnBold(c) ? boldUnit : unit) + 8);
    };
    applyWidths();
    QObject::connect(&Model, &QAbstractItemModel::modelReset, &View, applyWidths);
    // Must follow setModel, which gives the view a new selection model.
    QObject::connect(View.selectionModel(), &QItemSelectionModel::currentRowChanged, &View,
                     [&Model](const QModelIndex &current, const QModelIndex &) {
                         if (current.isValid())
                             Model.SetCurrentRow(current.row());
                     });
    // The model holds a single callback, so attaching a second view takes this link away from the
    // first.
    Model.OnCurrentRowChanged = [&View, &Model](int row) {
        if (row < 0 || row >= Model.rowCount())
            return;
        // Keeps the user's column while the row changes; with no current cell the column is -1 and
        // becomes 0.
        const QModelIndex index = Model.index(row, std::max(0, View.currentIndex().column()));
        if (View.currentIndex().row() != row)
            View.setCurrentIndex(index);
        View.scrollTo(index);
    };
    // A view that goes first takes its half of the link with it.
    QObject::connect(&View, &QObject::destroyed, &Model, [&Model] { Model.OnCurrentRowChanged = nullptr; });
    // Brings a newly attached view to the dataset's record. FFollowing is not set on this path,
    // but SetCurrentRow finds the dataset already on that record and stops.
    Model.OnCurrentRowChanged(Model.CurrentRow());
}

} // namespace ui
