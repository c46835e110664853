/*
 * Opens the `compra` table of a local data folder and sets a data source over it, holding folder,
 * table and source together for the window's lifetime of use.
 */
#include "app/purchasing/purchase_list_source.h"

#include <stdexcept>

#include "app/purchasing/schema_folder.h"
#include "app/purchasing/workstation_setup.h"
#include "engine/components/table_component.h"
#include "platform/db/data_links.h"

namespace app {

TPurchaseListSource::TPurchaseListSource(const std::string &LocalFolder) {
    const std::string data = LocalDataFolder(LocalFolder);
    if (data.empty())
        throw std::runtime_error("The table path names a database server; this version opens a local data folder only");
    FData = std::make_unique<TSchemaFolder>(data);
    FPurchases = FData->Table("compra");
    FPurchases->Open();
    FSource = std::make_unique<db::TDataSource>();
    FSource->AutoEdit = false;
    FSource->SetDataSet(FPurchases.get());
}

TPurchaseListSource::~TPurchaseListSource() {
    // Released against the order of construction: the source points at the table, and the table
    // came from the folder.
    FSource.reset();
    FPurchases.reset();
    FData.reset();
}

} // namespace app
