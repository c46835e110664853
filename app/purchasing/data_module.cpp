/*
 * Builds the application's data module, opens its connections and takes them down again. The
 * constructor names the sessions, databases and queries and declares the datasets.
 * DataModuleCreate then runs a fixed sequence: the local session and the `path` table come first,
 * because that table decides whether the company database is reached in a folder or on a server.
 * The destructor works from the detail tables down to the sessions.
 */
#include "app/purchasing/data_module.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include "app/purchasing/company_schema.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/number_format.h"

namespace app {

namespace {

constexpr const char *LoopbackAddress = "127.0.0.1";

// A folder as `path` holds it, with "/" between its parts.
std::string LocalPath(std::string Text) {
    // Turns `C:\dados\loja` into `C:/dados/loja`.
    std::replace(Text.begin(), Text.end(), '\\', '/');
    return Text;
}

// True when the text reads "TRUE" in any case; an empty text is false.
bool TextIsTrue(const std::string &Text) {
    return rtl::UpperAscii(Text) == "TRUE";
}

void RegisterTablePasswords(engine::TDUVUZOSession &Session) {
    Session.AddPassword(std::string(FirstTablePassword));
    Session.AddPassword(std::string(SecondTablePassword));
}

} // namespace

Tdm::Tdm(UserInterface &Ui) : FUi(Ui) {
    for (engine::TDUVUZOSession *session : {&sessao, &sessaolocal}) {
        session->SetLockProtocol(engine::lpOptimistic);
        session->SetPrivateDir("temp");
        session->SetRemoteAddress(LoopbackAddress);
    }
    // These names tie the components together. The dataset definitions repeat "sessao", "local",
    // "banco" and "dblocal" as literals, so a name changed here must change there too.
    sessao.SetSessionName("sessao");
    sessaolocal.SetSessionName("local");
    dbdados.SetDatabaseName("banco");
    dbdados.SetSessionName("sessao");
    // A starting value; in remote mode `banco` from `path` replaces it.
    dbdados.SetRemoteDatabase("rg34-m");
    dblocal.SetDatabaseName("dblocal");
    dblocal.SetSessionName("local");
    qru.SetSessionName("sessao");
    qru.SetDatabaseName("banco");
    qrul.SetSessionName("local");
    qrul.SetDatabaseName("dblocal");
    DeclareDatasets();
    InstallDisplayRules();
}

Tdm::~Tdm() {
    // Details and lookups first let go of what they follow; then the
    // databases and sessions close.
    for (db::TDataSet *dataset :
         std::initializer_list<db::TDataSet *>{&tblcompra1, &tbldup, &tblprodcompra1, &tblsimilar, &tblsimilares,
                                               &tblprod1, &tblprod_composicao, &tblprod1compra, &tblcli1})
        dataset->Close();
    // These five sources are the masters that the detail tables follow. They are emptied before
    // the tables behind them close, so that no detail reacts to a closing master.
    for (db::TDataSource *source : {&dtscompra, &dtscompra1, &dtsprod, &dtscli, &dtsqrcompras})
        source->SetDataSet(nullptr);
    for (engine::TDUVUZODBDataSet *dataset : std::initializer_list<engine::TDUVUZODBDataSet *>{
             &tblcompra,    &tblcompra3,   &tblprodcompra, &tblprod,    &tblprodutos, &tblprod1_compra, &tblcomposicao,
             &tblgrupos,    &tblanp,       &tblcf,         &tblcest,    &tblcli,      &tblcidades,      &tblcp,
             &tblpgto,      &tblforma,     &tblcc,         &tblcontas,  &tblfunc,     &tblsistema,      &tblconfignf,
             &tblperdas,    &tbldevolucao, &tblinventario, &tblcupom14, &tblpath,     &tblconfigsenhas, &tblhist,
             &tblhistprod,  &qrhistoricov, &qrhistcompra,  &qrcompras,  &qrsimilares, &qrprod1,         &qrcp,
             &qrprodvendas, &qru,          &qrul})
        dataset->Close();
    dbdados.Close();
    dblocal.Close();
    sessao.Close();
    sessaolocal.Close();
}

bool Tdm::DataModuleCreate() {
    try {
        RunCreationSequence();
        return true;
    } catch (const std::exception &e) {
        // Whatever was opened before the failure is left open here; the destructor closes it.
        FUi.alerta(e.what());
        return false;
    }
}

void Tdm::RunCreationSequence() {
    namespace fs = std::filesystem;
    std::error_code ignored; // folders that cannot be made are not reported
    const std::string temp = LocalPath((fs::current_path() / "temp").string());
    fs::create_directory(temp, ignored);

    sessaolocal.Open();
    // On both sessions the passwords are registered after the session opens and before any of its
    // tables is used, since encrypted tables would otherwise ask for one.
    RegisterTablePasswords(sessaolocal);

    // Older `path` tables gain the folder of purchase invoices; a table that
    // has it refuses the change, which is fine.
    qrul.SetSQL("alter table path add if not exists pasta_nfe_compra char(100)");
    try {
        qrul.ExecSQL();
    } catch (const std::exception &) {
    }
    qrul.Close();
    qrul.UnPrepare();

    tblpath.Open();
    // The full path replaces the constructor's relative "temp" while sessao is still closed.
    sessao.SetPrivateDir(temp);

    // "True" and "TRUE" both choose the folder; any other text, an empty one included, leads to
    // the server branch.
    if (TextIsTrue(tblpath.FieldByName("local")->DisplayText())) {
        sessao.SetSessionType(engine::stLocal);
        sessao.Open();
        RegisterTablePasswords(sessao);
        FDataFolder = LocalPath(tblpath.FieldByName("dados")->AsString());
        dbdados.SetDirectory(FDataFolder);
        // Only the last level: without "xml" nothing is made.
        fs::create_directory((FDataFolder.empty() ? std::string(".") : FDataFolder) + "/xml/compras", ignored);
    } else {
        sessao.SetSessionType(engine::stRemote);
        sessao.SetRemoteAddress(tblpath.FieldByName("ipserver")->AsString());
        sessao.SetRemoteHost(tblpath.FieldByName("hostserver")->AsString());
        sessao.SetRemotePort(rtl::StrToInt(tblpath.FieldByName("portabanco")->AsString()));
        sessao.SetRemoteUser(tblpath.FieldByName("user")->AsString());
        sessao.SetRemotePassword(tblpath.FieldByName("pw")->AsString());
        dbdados.SetRemoteDatabase(tblpath.FieldByName("banco")->AsString());
        sessao.Open();
        RegisterTablePasswords(sessao);
    }
    dbdados.Open();
}

} // namespace app
