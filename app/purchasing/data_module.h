// Tdm: the application's data module. It owns the two sessions (the
// machine-local tables and the shared company database, in a folder or on a
// database server), their databases, the general queries, every dataset the
// windows use with its data source, and the fields' display rules. Nothing
// opens when it is made: DataModuleCreate opens the sessions and databases,
// and each window opens the datasets it needs.
#pragma once

#include <string>

#include "app/purchasing/module_datasets.h"
#include "app/purchasing/user_interface.h"
#include "engine/components/database_component.h"
#include "engine/components/query_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "platform/db/data_links.h"

namespace app {

class Tdm {
public:
    explicit Tdm(UserInterface &Ui);
    ~Tdm();
    Tdm(const Tdm &) = delete;
    Tdm &operator=(const Tdm &) = delete;

    // Opens the local tables, reads the workstation's connection settings
    // from `path` and opens the company database. A failing step is shown
    // through the user interface and stops the sequence: the result is
    // false and the program must end.
    bool DataModuleCreate();
    // The data folder of a local company database ("" for a remote one).
    const std::string &DataFolder() const { return FDataFolder; }

    engine::TDUVUZOSession sessao, sessaolocal;
    engine::TDUVUZODatabase dbdados, dblocal;
    engine::TDUVUZOQuery qru, qrul;

    // Tables of the company database.
    TModuleTable tblcompra, tblcompra1, tbldup, tblcompra3, tblprodcompra, tblprodcompra1, tblprod, tblprodutos,
        tblsimilar, tblsimilares, tblprod1, tblprod_composicao, tblprod1compra, tblprod1_compra, tblcomposicao,
        tblgrupos, tblanp, tblcf, tblcest, tblcli, tblcli1, tblcidades, tblcp, tblpgto, tblforma, tblcc, tblcontas,
        tblfunc, tblsistema, tblconfignf, tblperdas, tbldevolucao, tblinventario, tblcupom14;
    // Tables of the machine-local database.
    TModuleTable tblpath, tblconfigsenhas, tblhist, tblhistprod;
    // Queries of fixed text on the company database.
    TModuleQuery qrhistoricov, qrhistcompra, qrcompras, qrsimilares, qrprod1, qrcp, qrprodvendas;

    // Data sources, each named after its dataset, none editing by itself.
    db::TDataSource dtscompra, dtscompra1, dtsdup, dtscompra3, dtsprodcompra1, dtsprod, dtsprodutos, dtssimilar,
        dtssimilares, dtsprod1, dtsprod_composicao, dtsprod1_compra, dtscomposicao, dtsgrupos, dtsanp, dtscf, dtscest,
        dtscli, dtscli1, dtscidades, dtscp, dtspgto, dtsforma, dtscc, dtscontas, dtsfunc, dtssistema, dtshist,
        dtshistprod, dtshistoricov, dtshistcompra, dtsqrcompras, dtsqrsimilares, dtsprodvendas;

private:
    void RunCreationSequence();
    void DeclareDatasets();
    void InstallDisplayRules();

    UserInterface &FUi;
    std::string FDataFolder;
};

} // namespace app
