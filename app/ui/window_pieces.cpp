/*
 * Small builders shared by the windows, and the conversions between Windows-1252 and Qt's text.
 * The widgets made here belong to the parent they are given, so callers keep plain pointers.
 * Captions and titles come in as UTF-8.
 */
#include "app/ui/window_pieces.h"

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTableView>

#include "platform/rtl/encoding.h"

namespace app {

QLabel *Heading(QWidget *Window, const char *Text) {
    auto *heading = new QLabel(QString::fromUtf8(Text), Window);
    QFont big = heading->font();
    // Relative to the font in use, so a 9-point window gets a 13-point heading.
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    heading->setFont(big);
    return heading;
}

QPushButton *Command(QWidget *Parent, const char *Name, const char *Caption) {
    auto *button = new QPushButton(QString::fromUtf8(Caption), Parent);
    button->setObjectName(Name);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    return button;
}

// The inverse of Typed: text goes through UTF-8 both ways, since that is what QString converts
// from and to.
QString Screen(const std::string &Text) {
    return QString::fromStdString(rtl::Cp1252ToUtf8(Text));
}

std::string Typed(const QString &Text) {
    return rtl::Utf8ToCp1252(Text.toStdString());
}

std::string Typed(const QLineEdit *Edit) {
    return Typed(Edit->text());
}

std::vector<ui::TGridColumn> GridColumns(std::span<const DesignedColumn> Designed) {
    std::vector<ui::TGridColumn> columns;
    for (const DesignedColumn &designed : Designed) {
        ui::TGridColumn shown;
        shown.FieldName = designed.Field;
        shown.Title = rtl::Utf8ToCp1252(designed.Title);
        shown.Width = designed.Width;
        // Without Centred the column keeps TGridColumn's own alignment.
        if (designed.Centred)
            shown.Alignment = db::TAlignment::taCenter;
        shown.Bold = designed.Bold;
        columns.push_back(std::move(shown));
    }
    return columns;
}

QTableView *RowGrid(QWidget *Parent, const char *Name) {
    auto *grid = new QTableView(Parent);
    grid->setObjectName(Name);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Otherwise Tab would step from cell to cell and not leave the grid.
    grid->setTabKeyNavigation(false);
    return grid;
}

} // namespace app
