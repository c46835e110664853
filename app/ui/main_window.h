// Tfrmprinc: the main window. It lists the purchases of the shared database
// with the items (and, on their own page, the installments) of the current
// one; every other window is a dialog opened from it. It is made before the
// data module, so its creation touches no dataset: the desk is handed to it
// once the data module exists, and its first activation opens the data,
// checks the file server and the data folder and logs the user in.
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>

#include "app/purchasing/access_control.h"
#include "app/purchasing/new_purchase.h"

namespace ui {
class DatasetModel;
} // namespace ui

class QTableView;
class QTabWidget;
class QTimer;
class QToolButton;

namespace app {

class Dialogs;
class PaymentsTab;
class TSuiteClient;
class Tdm;
class Tdmdfx;
class UserInterface;

// The files of the two grids' layouts, in the working folder.
inline constexpr const char *PurchaseGridLayoutFile = "gridnf.cnf";
inline constexpr const char *ItemGridLayoutFile = "griddetalhesprodnf.cnf";

class Tfrmprinc : public QMainWindow {
public:
    explicit Tfrmprinc(QWidget *Parent = nullptr);
    ~Tfrmprinc() override;

    // The desk the window works on; given before the window is first shown.
    void SetDesk(Tdm &Dm, UserInterface &Ui, Dialogs &Dialogs, const TSuiteClient &Suite);

    // The first activation's block; it runs once, and each later activation
    // (the return from a dialog) does nothing. Activations call it when the
    // event loop is next idle.
    void FormActivate();
    // True once the start was refused (no file server, no data folder, no
    // login, data that would not open): the window has closed and the
    // program ends with a failure.
    bool Refused() const { return FRefused; }

    // The commands that live in the window.
    void btnovaClick();
    void btapagaClick();
    void bthistoricoprodClick();
    void btexpressaClick();
    void btbaixadosClick();
    void btajusteClick();
    void btassociar_prodClick();
    void btdesassociar_prodClick();
    // "F6 - Baixar compra": posts the current purchase after its checks.
    void btbaixarClick();

    // The login state of the run and the access checks.
    TAccessControl &Acesso() { return *FAcesso; }

    bool entrou = false;
    bool cadastro_de_produto_foi_salvo = false;
    // The suite web service's address, as the suite's settings give it.
    std::string host_orv_ws;

    // What "INS - Novo" works with: what the invoice import reaches, the
    // NF-e data module's open-file dialog among it; until it is given the
    // command does nothing.
    void SetNewPurchase(const PurchaseImportPorts &Ports);
    // The NF-e data module, which checks an item's invoice GTIN when
    // "ENTER - Ajustar valores" links or registers it and whose save dialog
    // "K - Salvar XML da NFe" uses; until it is given both do nothing.
    void SetNfe(Tdmdfx &Dmdfx) { FDmdfx = &Dmdfx; }
    // What the 5-second timer runs after liberamemoria; nothing while empty.
    std::function<void()> OnTimer;
    void btsalvaxmlClick();
    // "A - Imprimir DANFE": the stored invoice of the current purchase.
    void btdanfeClick();
    // The uncaptioned button: the purchases' old notes moved into notes files.
    void SpeedButton1Click();

    QTableView *dbgridcompra, *dbgriddetalhesprodnf;
    QTabWidget *pgcdetalhes;
    QWidget *TabSheet1, *TabSheet7;
    // The installments of the current purchase, on TabSheet7.
    PaymentsTab *payments;
    QToolButton *btnova, *btapaga, *btbaixar, *btexpressa, *btdanfe, *btsalvaxml, *btbaixados, *SpeedButton1;
    QToolButton *btajuste, *btdesassociar_prod, *btassociar_prod, *bthistoricoprod;
    QTimer *Timer;

    ui::DatasetModel *PurchaseModel() const { return FPurchaseModel.get(); }
    ui::DatasetModel *ItemModel() const { return FItemModel.get(); }

protected:
    void showEvent(QShowEvent *Event) override;
    void changeEvent(QEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void ActivateLater();
    void RunFirstActivation();
    void Refuse(const char *Notice);
    void ShowGrids();
    void EnableForGrid(bool PurchaseGrid);
    bool PurchaseGridKey(int Key);
    bool ItemGridKey(int Key);
    bool ItemHasProduct();
    // Runs a command; its error is shown, as the platform's handler would.
    void Guarded(const std::function<void()> &Command);

    Tdm *FDm = nullptr;
    UserInterface *FUi = nullptr;
    Dialogs *FDialogs = nullptr;
    const TSuiteClient *FSuite = nullptr;
    const PurchaseImportPorts *FImport = nullptr;
    Tdmdfx *FDmdfx = nullptr;
    std::unique_ptr<TAccessControl> FAcesso;
    std::unique_ptr<ui::DatasetModel> FPurchaseModel, FItemModel;
    bool FActivating = false;
    bool FRefused = false;
};

} // namespace app
