/*
 * Lays a details panel and a picture under the picker's grid and moves `tblprod` to the product
 * picked there. The constructor ties the boxes to fields of `Dm.dtssimilar`, the source the grid
 * reads too, and FViews holds those ties. Showing the window opens `tblprod` first and then
 * reopens `tblsimilar`; a choice reads its code from `tblsimilar` and looks it up in `tblprod`. A
 * look-up that misses and going back both end in NoSimilarChosen.
 */
#include "app/ui/similar_products_window.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "app/purchasing/data_module.h"
#include "app/purchasing/dialogs.h"
#include "app/ui/picture_window.h"
#include "platform/ui/field_views.h"
#include "platform/ui/picture_box.h"

namespace app {

namespace {

// Amounts are shown right-aligned in 14 characters.
constexpr int AmountWidth = 14;
constexpr int DateWidth = 11;

const std::vector<PickerColumn> SimilarColumns = {
    {"qtde", "Qtde", AmountWidth},
    {"codigo", "Código"},
    {"ref", "Referência"},
    {"venda", "Preço R$", AmountWidth},
    {"marca", "Fábrica/Marca"},
    {"descricao", "Descrição do Produto"},
    {"linha", "Linha / Grupo"},
    {"barra", "Cod.Barras"},
    {"prateleira", "Prateleira"},
    {"box", "Box"},
    {"similar", "Cd.Similar"},
    {"data_ultima_compra", "Ult.Compra", DateWidth},
    {"data_ultima_venda", "Ult.Venda", DateWidth},
};

// Text must be UTF-8, as the accented captions below are; Parent owns the label.
QLabel *Caption(QWidget *Parent, const char *Text) {
    return new QLabel(QString::fromUtf8(Text), Parent);
}

} // namespace

Tfrmsimilar::Tfrmsimilar(Tdm &Dm, QWidget *Parent)
    : PickerWindow("frmsimilar", "Tabela de Similaridade", "Produtos similares", Dm.dtssimilar, SimilarColumns, Parent),
      FDm(Dm) {
    auto *details = new QGridLayout;
    // Takes the member pointer by reference, so one call creates the box, stores it in its member
    // and hands it on to addWidget. The object name comes from the field: "ref1" gives "edtref1".
    const auto edit = [&](QLineEdit *&Edit, const char *Field) {
        Edit = new QLineEdit(this);
        Edit->setObjectName(QString("edt") + Field);
        // The grid keeps the focus: it reads Enter, Escape and F3.
        Edit->setFocusPolicy(Qt::NoFocus);
        // The view has to be kept in FViews: a dropped result would be destroyed at once and the
        // box would lose its tie to the field.
        FViews.push_back(ui::ShowFieldText(*Edit, Dm.dtssimilar, Field));
        return Edit;
    };
    details->addWidget(Caption(this, "Cod. Similar"), 0, 0);
    details->addWidget(edit(edtsimilar, "similar"), 1, 0);
    details->addWidget(Caption(this, "Referência"), 0, 1);
    details->addWidget(edit(edtref, "ref"), 1, 1);
    details->addWidget(Caption(this, "UN"), 0, 2);
    details->addWidget(edit(edtun, "un"), 1, 2);
    details->addWidget(Caption(this, "Marca / Fábrica"), 0, 3);
    details->addWidget(edit(edtmarca, "marca"), 1, 3);
    details->addWidget(Caption(this, "Descrição do produto"), 2, 0, 1, 4);
    details->addWidget(edit(edtdescricao, "descricao"), 3, 0, 1, 4);
    details->addWidget(Caption(this, "Referências complementares"), 4, 0, 1, 4);
    details->addWidget(edit(edtref1, "ref1"), 5, 0);
    details->addWidget(edit(edtref2, "ref2"), 5, 1);
    details->addWidget(edit(edtref3, "ref3"), 5, 2);
    details->addWidget(edit(edtref4, "ref4"), 5, 3);
    details->addWidget(Caption(this, "Prateleira"), 6, 0);
    details->addWidget(edit(edtprateleira, "prateleira"), 7, 0);
    details->addWidget(Caption(this, "Box"), 6, 1);
    details->addWidget(edit(edtbox, "box"), 7, 1);
    details->addWidget(Caption(this, "Preço R$"), 6, 2);
    details->addWidget(edit(edtvenda, "venda"), 7, 2);
    details->addWidget(Caption(this, "Mínimo R$"), 6, 3);
    details->addWidget(edit(edtvlminimo, "vlminimo"), 7, 3);
    // Has to follow the edit() calls above, which are what give these two pointers a value.
    for (QLineEdit *amount : {edtvenda, edtvlminimo})
        amount->setAlignment(Qt::AlignRight);

    memoaplicacao = new QPlainTextEdit(this);
    memoaplicacao->setObjectName("memoaplicacao");
    memoaplicacao->setFocusPolicy(Qt::NoFocus);
    memoaplicacao->setMaximumHeight(70);
    FViews.push_back(ui::ShowFieldText(*memoaplicacao, Dm.dtssimilar, "aplicacao"));
    details->addWidget(memoaplicacao, 8, 0, 1, 4);

    imagem = new ui::PictureBox(this);
    imagem->setObjectName("imagem");
    imagem->setFixedSize(220, 220);
    imagem->OnDoubleClick = [this] { AmpliarImagem(); };
    FViews.push_back(ui::ShowFieldPicture(*imagem, Dm.dtssimilar, "foto"));
    // The picture fills rows 0 to 7 of column 4; its hint goes in row 8, beside the memo.
    details->addWidget(imagem, 0, 4, 8, 1, Qt::AlignCenter);
    auto *hint = Caption(this, "F3 - Ampliar Imagem");
    hint->setAlignment(Qt::AlignCenter);
    details->addWidget(hint, 8, 4);
    details->setColumnStretch(3, 1);
    Body()->addLayout(details);
    resize(1200, 700);
}

// Defaulted here because the header only forward-declares ui::FieldView, and destroying FViews
// needs the complete type.
Tfrmsimilar::~Tfrmsimilar() = default;

void Tfrmsimilar::showEvent(QShowEvent *Event) {
    PickerWindow::showEvent(Event);
    FDm.tblprod.SetIndexName("descricao");
    // The master is opened before its detail, so that `tblsimilar` has a current product to
    // follow.
    FDm.tblprod.Open();
    FDm.tblsimilar.Close();
    // A filter left over from earlier use would keep hiding rows of the group, so it is cleared
    // while the table is closed.
    FDm.tblsimilar.SetFilter("");
    FDm.tblsimilar.SetFilteredValue(false);
    FDm.tblsimilar.Open();
}

void Tfrmsimilar::Chosen() {
    const db::TField *codigo = FDm.tblsimilar.FieldByName("codigo");
    // A null code counts as 0 and so takes the same early return as a code of 0 or below, which
    // leaves `tblprod` untouched.
    const int code = codigo->IsNull() ? 0 : codigo->AsInteger();
    if (code <= 0)
        return;
    FDm.tblprod.Close();
    // showEvent left `tblprod` indexed by description, while FindKey below is given a code; a
    // filter could also hide the product sought.
    FDm.tblprod.SetIndexName("");
    FDm.tblprod.SetFilter("");
    FDm.tblprod.SetFilteredValue(false);
    FDm.tblprod.Open();
    if (!FDm.tblprod.FindKey({db::Variant(code)}))
        NoSimilarChosen(FDm);
}

void Tfrmsimilar::LeaveNoRow() {
    NoSimilarChosen(FDm);
}

bool Tfrmsimilar::GridKey(int Key) {
    if (Key != Qt::Key_F3)
        return false;
    AmpliarImagem();
    return true;
}

void Tfrmsimilar::AmpliarImagem() {
    // The bytes come from the picture box, so the viewer enlarges what the window is showing.
    OpenImagem(imagem->Bytes(), this);
}

void OpenBuscaSimilar(Tdm &Dm, QWidget *Parent) {
    Tfrmsimilar window(Dm, Parent);
    window.exec();
}

} // namespace app
