// Tfrmcadcli: the partner register, "Cadastro de Cliente / Fornecedor".
// PartnerForm holds the logic; the window mirrors its texts, sends each
// event to it (Enter, the arrows, leaving a box, the buttons) and puts the
// focus where the form says. The contacts of the partner are a grid over
// tblcli1 with a small editor on a second tab; the grid's column layout is
// kept in "gridcontatoscadcli.cnf".
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <memory>

#include "app/purchasing/partner_form.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QWidget;

namespace ui {
class DatasetModel;
}

namespace app {

class Tfrmcadcli : public QDialog {
public:
    // Opens on a new partner (`Novo`) or on tblcli's current one.
    Tfrmcadcli(Tdmdfx &Dmdfx, const TSuiteClient &Suite, UserInterface &Ui, TAccessControl &Acesso, bool Novo,
               QWidget *Parent = nullptr);
    ~Tfrmcadcli() override;

    PartnerForm &Form() { return FForm; }
    // The box of the form's text box B (edtobs is a QPlainTextEdit: Edit gives nullptr).
    QLineEdit *Edit(PartnerBox B) const { return FEdits[static_cast<std::size_t>(B)]; }

    QPlainTextEdit *edtobs;
    QCheckBox *cbcliente, *cbfornece, *cbalerta;
    QPushButton *btprocurar, *btcep, *btcidade, *btsefaz, *btrfb, *btsalvar;
    QTabWidget *pgc;
    QTableView *dbgridcli;
    QPushButton *btnovo, *btalterar, *btapagar;
    QLineEdit *edtnomecontato, *edtdescricaocontato, *edtfonecontato, *edtemailcontato;
    QPushButton *btsalvarcontato, *btcancelarcontato;

    // The commands, as the buttons and keys run them.
    void Procurar();
    void Salvar();
    void NovoContato();
    void AlterarContato();
    void SalvarContato();
    void CancelarContato();
    void ApagarContato();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void done(int Result) override;

private:
    void Show();
    void TakeTyped();
    void Focus(PartnerFocus Where);
    // Takes the typed texts, runs Step and shows the form again; an error
    // is shown as the program's default handler shows it.
    void Guarded(const std::function<void()> &Step);
    bool PartnerKey(QWidget *Box, int Key, Qt::KeyboardModifiers Modifiers);
    bool ContactKey(QLineEdit *Box, int Key);
    bool GridKey(int Key);
    void Move(QWidget *From, int Step);
    void ShowEditor(const ContactTexts &Texts);
    PartnerBox BoxOf(QWidget *Widget) const;

    PartnerForm FForm;
    UserInterface &FUi;
    std::array<QLineEdit *, PartnerBoxCount> FEdits{};
    std::vector<QWidget *> FOrder; // the partner boxes in focus order
    std::unique_ptr<ui::DatasetModel> FModel;
    bool FShowing = false;
};

// Shows Tfrmcadcli modally; true when it saved the partner, which is then
// tblcli's current row.
bool OpenCadastroCliente(Tdmdfx &Dmdfx, const TSuiteClient &Suite, UserInterface &Ui, TAccessControl &Acesso, bool Novo,
                         QWidget *Parent);

} // namespace app
