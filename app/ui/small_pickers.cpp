/*
 * Four pickers over the data module's tables, each a PickerWindow given its data source and
 * columns. The forms, cities and plans pickers prepare their tables in showEvent, after the base
 * class has handled the event; the CEST picker leaves its rows as the caller set them. Going back
 * runs the picker's LeaveNoRow, which passes the data module to the matching No...Chosen function.
 * The Open functions build a window on the stack and block in exec(), so the answer is read from
 * the data module afterwards.
 */
#include "app/ui/small_pickers.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include "app/purchasing/city_plan_pickers.h"
#include "app/purchasing/data_module.h"
#include "app/purchasing/dialogs.h"
#include "platform/rtl/encoding.h"

namespace app {

Tfrmbuscaforma::Tfrmbuscaforma(Tdm &Dm, QWidget *Parent)
    : PickerWindow("frmbuscaforma", "Formas de Pagamento", "Formas de Pagamento", Dm.dtsforma,
                   {{"descricao", "Forma", 0, true}}, Parent),
      FDm(Dm) {
    resize(460, 520);
}

void Tfrmbuscaforma::showEvent(QShowEvent *Event) {
    PickerWindow::showEvent(Event);
    // Closed first, so that the filter an earlier use left is gone before the table is read again.
    FDm.tblforma.Close();
    FDm.tblforma.SetFilter("");
    FDm.tblforma.SetFilteredValue(false);
    FDm.tblforma.Open();
}

void Tfrmbuscaforma::LeaveNoRow() {
    NoFormaChosen(FDm);
}

Tfrmbuscacest::Tfrmbuscacest(Tdm &Dm, QWidget *Parent)
    : PickerWindow("frmbuscacest", "Pesquisa CEST", "PESQUISA NA TABELA DE CEST", Dm.dtscest,
                   {{"CEST", "CEST", 10}, {"NCM", "NCM", 10}, {"CONTEUDO", "Descrição do ítem", 90}}, Parent),
      FDm(Dm) {
    resize(900, 520);
}

void Tfrmbuscacest::LeaveNoRow() {
    NoCestChosen(FDm);
}

Tfrmbuscacidades::Tfrmbuscacidades(Tdm &Dm, QWidget *Parent)
    : PickerWindow("frmbuscacidades", "Pesquisa na tabela de cidades", "Pesquisa em cidades", Dm.dtscidades,
                   {{"id", "Código", 9}, {"cidade", "Cidade", 32}, {"uf", "UF", 4, true}}, Parent),
      FDm(Dm) {
    // PickerWindow's constructor has already built `grid`, so its name and selection can be
    // changed here.
    grid->setObjectName("dbgridcfop");
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto *search = new QHBoxLayout;
    edtbusca = SearchBox(*search);
    Body()->addLayout(search);
    // textChanged also fires when code alters the box, which textEdited would not, so text that
    // reaches it from the grid's keys searches as well. The search takes Windows-1252 text, hence
    // the conversion.
    connect(edtbusca, &QLineEdit::textChanged, this,
            [this] { SearchCities(FDm, rtl::Utf8ToCp1252(edtbusca->text().toStdString())); });
    resize(640, 560);
}

void Tfrmbuscacidades::showEvent(QShowEvent *Event) {
    PickerWindow::showEvent(Event);
    // `filtro` is read at this point, so a caller must set it before the window is shown.
    OpenCityPicker(FDm, filtro);
}

void Tfrmbuscacidades::LeaveNoRow() {
    NoCidadeChosen(FDm);
}

// Letters and the blank typed on the grid build the search text, in capitals.
bool Tfrmbuscacidades::eventFilter(QObject *Watched, QEvent *Event) {
    if (Watched != grid || Event->type() != QEvent::KeyPress)
        return PickerWindow::eventFilter(Watched, Event);
    const auto *key = static_cast<QKeyEvent *>(Event);
    // Returning true keeps the key from the grid once the search has taken it. isLetter follows
    // Unicode, so "ã" passes the test as "a" does, while "7" does not.
    if (TypeIntoSearch(*edtbusca, key->text(), key->key(), [](QChar c) { return c.isLetter() || c == ' '; }))
        return true;
    return PickerWindow::eventFilter(Watched, Event);
}

Tfrmbuscapgto::Tfrmbuscapgto(Tdm &Dm, QWidget *Parent)
    : PickerWindow("frmbuscapgto", "Formas de pagamento", "Formas de Parcelamento", Dm.dtspgto,
                   {{"codigo", "Código", 8},
                    {"descricao", "Descrição", 30},
                    {"parcelas", "Qtde", 6, true},
                    {"periodo", "Período", 8, true},
                    {"partida", "Primeira", 8, true}},
                   Parent),
      FDm(Dm) {
    grid->setObjectName("dbgridpgto");
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Replaces the caption the base class gave its back button; the button itself stays the same.
    btvoltar->setText(QString::fromUtf8("ESC - Cancelar"));
    resize(720, 480);
}

void Tfrmbuscapgto::showEvent(QShowEvent *Event) {
    PickerWindow::showEvent(Event);
    OpenPlanPicker(FDm);
}

void Tfrmbuscapgto::LeaveNoRow() {
    NoPgtoChosen(FDm);
}

void OpenBuscaCidades(Tdm &Dm, const std::string &Filtro, QWidget *Parent) {
    Tfrmbuscacidades window(Dm, Parent);
    // Must come before exec(), whose showEvent opens the cities under this filter.
    window.filtro = Filtro;
    window.exec();
}

void OpenBuscaPgto(Tdm &Dm, QWidget *Parent) {
    Tfrmbuscapgto window(Dm, Parent);
    window.exec();
}

void OpenBuscaForma(Tdm &Dm, QWidget *Parent) {
    Tfrmbuscaforma window(Dm, Parent);
    window.exec();
}

void OpenBuscaCest(Tdm &Dm, QWidget *Parent) {
    Tfrmbuscacest window(Dm, Parent);
    window.exec();
}

} // namespace app
