// Tfrmcadprod: the product register. ProductForm holds the logic and the
// table of fields; the window makes one widget per field from that table,
// filters the keys typed into each, hands every key, exit and button to the
// form and shows its texts and focus afterwards.
#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <string>

#include "app/purchasing/product_form.h"

class QLabel;
class QPushButton;
class QWidget;

namespace app {

class Tdmdfx;
class TSuiteClient;
class UserInterface;

class Tfrmcadprod : public QDialog {
public:
    Tfrmcadprod(Tdmdfx &Dfx, UserInterface &Ui, const TSuiteClient &Suite, QWidget *Parent = nullptr);

    // Set by the caller before Activate.
    bool novo = false;
    bool clone = false;

    // Loads the fields as the window's activation does.
    void Activate();

    // The widget of a field by its name ("edtcusto").
    QWidget *Field(const std::string &Name) const;
    ProductForm &Form() { return FForm; }

    QPushButton *btsalvar, *btvolta, *bthistorico, *btclonar, *btbuscaprod, *btbuscacf, *btedtncm, *btbuscacest,
        *btbuscagrupo, *btbuscaanp;
    QWidget *pncomplementos;
    QLabel *lbcomplemento1, *lbcomplemento2;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    // Takes the typed texts, runs Step, shows the texts and the focus, and
    // closes when the form closed. A failure is shown, the window stays.
    void Run(const std::function<void()> &Step);
    void TakeTyped();
    void Show();
    bool KeyPress(const ProductFieldSpec &Spec, QWidget *Widget, class QKeyEvent *Event);

    ProductForm FForm;
    UserInterface &FUi;
    std::map<std::string, QWidget *> FWidgets;
    std::map<QObject *, const ProductFieldSpec *> FSpecs;
    bool FShowing = false;
    bool FRunning = false;
};

// Shows the register modally on a new product, a copy of tblprod's current
// product or that product: true when it saved.
bool OpenCadProd(Tdmdfx &Dfx, UserInterface &Ui, const TSuiteClient &Suite, bool novo, bool clone, QWidget *Parent);

} // namespace app
