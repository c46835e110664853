// Where the main window's purchase list comes from. The data module will own
// the purchase dataset `tblcompra` with its sessions; until it does, this
// stand-in opens the same table for a local data folder: the machine-local
// `path` names the folder of the company database, and `compra` is opened
// there. The window only sees the data source, so the data module takes this
// class's place without the window changing.
#pragma once

#include <memory>
#include <string>

namespace db {
class TDataSource;
} // namespace db

namespace engine {
class TDUVUZOTable;
} // namespace engine

namespace app {

class TSchemaFolder;

class TPurchaseListSource {
public:
    // Opens the list from the local tables in LocalFolder. A `path` that
    // names a database server is refused with a message saying so; a missing
    // table or folder raises the engine's error. Needs a live components
    // run-time.
    explicit TPurchaseListSource(const std::string &LocalFolder);
    ~TPurchaseListSource();
    TPurchaseListSource(const TPurchaseListSource &) = delete;
    TPurchaseListSource &operator=(const TPurchaseListSource &) = delete;

    // The purchases, open, with AutoEdit off.
    db::TDataSource &Purchases() { return *FSource; }

private:
    std::unique_ptr<TSchemaFolder> FData;
    std::unique_ptr<engine::TDUVUZOTable> FPurchases;
    std::unique_ptr<db::TDataSource> FSource;
};

} // namespace app
