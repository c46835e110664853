// Tfrmprinc: the main window. It lists the purchases of the shared database;
// every other window is a dialog opened from it. It is made before the data,
// so its creation touches no dataset: the purchase list is attached once the
// data is open.
#pragma once

#include <QMainWindow>
#include <memory>

namespace db {
class TDataSource;
} // namespace db

namespace ui {
class DatasetModel;
} // namespace ui

class QTableView;

namespace app {

class Tdm;

class Tfrmprinc : public QMainWindow {
public:
    explicit Tfrmprinc(QWidget *Parent = nullptr);
    ~Tfrmprinc() override;

    // Shows the purchases of Source in the purchase grid, in the grid's
    // columns that Source's dataset has once it is open.
    void ShowPurchases(db::TDataSource &Source);
    // Opens the data module's purchases with the partners their names come
    // from and shows them. The module's errors are raised.
    void OpenPurchases(Tdm &Dm);

    QTableView *dbgridcompra() const { return FGridCompra; }
    ui::DatasetModel *PurchaseModel() const { return FPurchaseModel.get(); }

private:
    QTableView *FGridCompra;
    std::unique_ptr<ui::DatasetModel> FPurchaseModel;
};

} // namespace app
