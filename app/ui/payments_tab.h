// PaymentsTab: the installments of the main window's current purchase, on
// two pages: the list "&Parcelamento" (the grid of `compra2` with its
// commands) and the edit page "&Edição da parcela". InstallmentForm holds the
// logic; the tab mirrors its texts, moves between the fields with Enter and
// the arrows, and answers the keys its captions name.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/purchasing/installment_form.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QToolButton;

namespace ui {
class DatasetModel;
}

namespace app {

class Dialogs;
class Tdm;
class UserInterface;

class PaymentsTab : public QWidget {
public:
    explicit PaymentsTab(QWidget *Parent = nullptr);
    ~PaymentsTab() override;

    // The desk the tab works on; given before the tab is first shown.
    void SetDesk(Tdm &Dm, UserInterface &Ui, Dialogs &Dialogs_);
    // What Escape on the list grid does: the main window goes back to its
    // purchase grid.
    std::function<void()> OnLeave;

    // Selects the list page, opens the installments and focuses the grid.
    void ShowList();
    void btnovaparcelaClick();
    void btalteraparcelaClick();
    void btapagaparcelaClick();
    void btparcelarClick();
    void btsalvaparcelaClick();
    void btvoltaparcelaClick();
    void btbuscaformaClick();

    InstallmentForm *Form() { return FForm ? &*FForm : nullptr; }

    QTabWidget *pgcpgto;
    QWidget *tblparcelas, *tbsparcela;
    QTableView *dbgridpgto;
    QToolButton *btnovaparcela, *btalteraparcela, *btapagaparcela, *btparcelar;
    QLineEdit *edtdup, *edtvenc, *edtvalor, *edtforma;
    QPushButton *btbuscaforma, *btsalvaparcela, *btvoltaparcela;
    QCheckBox *cbpgto;
    QComboBox *cbtipo;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void ShowEdit(const InstallmentTexts &Texts);
    void Show(const InstallmentTexts &Texts);
    void TakeTyped();
    void Move(QWidget *From, int Step);
    bool GridKey(int Key);
    bool FieldKey(QWidget *Field, int Key);
    // Runs a step of the logic; an error is shown (as the platform's handler
    // would) and the result is false.
    bool Guarded(const std::function<void()> &Step);

    Tdm *FDm = nullptr;
    UserInterface *FUi = nullptr;
    std::optional<InstallmentForm> FForm;
    std::unique_ptr<ui::DatasetModel> FModel;
    bool FShowing = false;
};

} // namespace app
