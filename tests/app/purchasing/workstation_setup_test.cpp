// The setup of a run folder: a fresh folder gets the local tables with their
// rows, the company database and its folders; a second run changes nothing;
// a `path` written by hand is followed; a half-made folder is refused.
#include "app/purchasing/workstation_setup.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "app/purchasing/company_schema.h"
#include "app/purchasing/schema_folder.h"
#include "app/purchasing/suite_settings.h"
#include "company_fixture.h"
#include "engine/components/components_runtime.h"
#include "engine/components/table_component.h"
#include "platform/db/fields.h"
#include "temp_folder.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Every file under Folder with its bytes.
std::map<std::string, std::string> Snapshot(const std::string &Folder) {
    // Folders are entered too, with empty bytes, so a folder that is added or removed also makes
    // two snapshots differ.
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(Folder)) {
        // A new stream for each entry: inserting the buffer of an empty file sets the stream's
        // fail bit, which would block the files after it.
        std::ostringstream bytes;
        if (entry.is_regular_file())
            bytes << std::ifstream(entry.path(), std::ios::binary).rdbuf();
        files[entry.path().string()] = bytes.str();
    }
    return files;
}

// Path() ends in a delimiter, as the tests join names straight onto it; this drops it to match how
// `dados` is stored. The path must not be empty, or pop_back is undefined.
std::string Root(const testsupport::TempFolder &Folder) {
    std::string path = Folder.Path();
    path.pop_back();
    return path;
}

class WorkstationSetup : public ::testing::Test {
protected:
    engine::TComponentsRuntime FRuntime;
    testsupport::TempFolder FRun;
};

TEST_F(WorkstationSetup, FreshFolderGetsLocalTablesCompanyAndFolders) {
    const auto created = SetUpRunFolder(FRun.Path());
    EXPECT_FALSE(created.empty());
    const std::string data = Root(FRun) + "/dados";

    TSchemaFolder local(FRun.Path());
    auto path = local.Table("path");
    path->Open();
    // An ASSERT, because the field checks below need a row to read.
    ASSERT_EQ(path->RecordCount(), 1);
    EXPECT_EQ(path->FieldByName("dados")->AsString(), data);
    EXPECT_TRUE(path->FieldByName("local")->AsBoolean());
    EXPECT_TRUE(path->FieldByName("preview")->AsBoolean());
    auto configs = local.Table("configs");
    configs->Open();
    ASSERT_EQ(configs->RecordCount(), 1);
    EXPECT_EQ(configs->FieldByName("programa")->AsString(), "COMPRAS");
    // Two checks, because `senha` must hold a stored false and not merely be empty.
    EXPECT_FALSE(configs->FieldByName("senha")->IsNull());
    EXPECT_FALSE(configs->FieldByName("senha")->AsBoolean());
    auto history = local.Table("histprod");
    history->Open();
    EXPECT_EQ(history->RecordCount(), 0);

    EXPECT_TRUE(CompanySchemaInstalled(data));
    for (const char *folder : {"xml/compras", "compras", "documentos"})
        EXPECT_TRUE(fs::is_directory(data + "/" + folder)) << folder;

    // The program starts without the suite until an address is filled in.
    const SuiteSettings suite = ReadSuiteSettings(FRun.Path() + "quorvel.ini");
    EXPECT_EQ(suite.WebServiceAddress, "");
    EXPECT_EQ(suite.FileServerPort, 12003);
    EXPECT_EQ(suite.WebServicePort, 19007);
}

TEST_F(WorkstationSetup, SecondRunChangesNothing) {
    SetUpRunFolder(FRun.Path());
    // Taken after the first run, so it holds the finished folder. The empty list is only what the
    // second run reports; comparing the bytes also shows a change it did not report.
    const auto before = Snapshot(FRun.Path());
    EXPECT_TRUE(SetUpRunFolder(FRun.Path()).empty());
    EXPECT_EQ(Snapshot(FRun.Path()), before);
}

// A `path` row put in by hand before the setup runs.
struct PathRow {
    const char *Name;
    const char *Dados;     // nullptr: empty
    int Local;             // -1: empty
    const char *CompanyIn; // relative to the run folder; nullptr: no data folder made
};

TEST_F(WorkstationSetup, FollowsThePathRowItFinds) {
    // With `local` true, `dados` is a folder below the run folder: "dados\loja 1" leads to
    // dados/loja 1. With `local` false or empty it names a server, and no folder may appear.
    const PathRow rows[] = {
        {"backslashes", "dados\\loja 1", 1, "dados/loja 1"},
        {"trailing delimiter", "empresa/", 1, "empresa"},
        {"database server", "rg34-m", 0, nullptr},
        {"local left empty means a server", "dados", -1, nullptr},
    };
    for (const PathRow &row : rows) {
        SCOPED_TRACE(row.Name);
        testsupport::TempFolder run;
        // The tables must exist before a row can be written by hand, and the row must be there
        // before the setup reads it.
        InstallLocalTables(run.Path());
        {
            // The block ends the table and its folder object before SetUpRunFolder works on the
            // same files.
            TSchemaFolder local(run.Path());
            auto path = local.Table("path");
            path->Open();
            path->Append();
            path->FieldByName("dados")->SetAsString(row.Dados);
            // For -1 the field is not set at all, which is how the row comes to have an empty
            // `local`.
            if (row.Local >= 0)
                path->FieldByName("local")->SetAsBoolean(row.Local == 1);
            path->Post();
        }
        SetUpRunFolder(run.Path());
        if (row.CompanyIn) {
            const std::string data = run.Path() + row.CompanyIn;
            EXPECT_TRUE(CompanySchemaInstalled(data));
            EXPECT_TRUE(fs::is_directory(data + "/xml/compras"));
        } else {
            // Looks for any folder, whatever its name, so one named after the server would be
            // found as well. Plain files are passed over.
            std::vector<std::string> entries;
            for (const auto &entry : fs::directory_iterator(run.Path()))
                if (entry.is_directory())
                    entries.push_back(entry.path().filename().string());
            EXPECT_TRUE(entries.empty()) << "no data folder for a database server";
        }
    }
}

TEST_F(WorkstationSetup, HalfMadeFolderIsRefusedUntouched) {
    // Makes one of the three local tables, so the refusal has to name the other two, in the order
    // looked for below.
    TSchemaFolder(FRun.Path()).Execute("CREATE TABLE configs (programa VARCHAR(20), senha BOOLEAN)");
    const auto before = Snapshot(FRun.Path());
    try {
        SetUpRunFolder(FRun.Path());
        // FAIL returns from the test at once, so the last comparison is reached only after a
        // refusal.
        FAIL() << "a folder with only some of the local tables was set up";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("missing path, histprod"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Snapshot(FRun.Path()), before);
}

TEST_F(WorkstationSetup, DataFolderLongerThanPathHoldsIsRefused) {
    // The last name alone has 200 characters, so the full data path is longer than that wherever
    // the temporary folder lies.
    const std::string run = FRun.Path() + std::string(200, 'x');
    try {
        SetUpRunFolder(run);
        FAIL() << "a data folder path.dados cannot hold was written";
    } catch (const std::runtime_error &e) {
        // The text is checked so that some other runtime_error, such as a file system error, does
        // not pass for this refusal.
        EXPECT_NE(std::string(e.what()).find("200 characters"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(LocalTablesInstalled(run)) << "nothing is written before the refusal";
}

TEST(DataFolderPath, JoinsWithSlashesAndReadsBackslashes) {
    // A relative `dados` is joined to the base with one slash, whether or not the base ends in
    // one. An absolute one replaces the base, also when written with backslashes. Closing
    // delimiters are dropped, and an empty `dados` gives the base itself.
    const struct {
        const char *Base, *Dados, *Expected;
    } cases[] = {
        {"/run/", "dados", "/run/dados"},           {"/run", "dados/", "/run/dados"},
        {"/run", "dados\\loja", "/run/dados/loja"}, {"/run", "/srv/dados", "/srv/dados"},
        {"/run", "\\srv\\dados\\", "/srv/dados"},   {"/run/", "", "/run"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DataFolderPath(c.Base, c.Dados), c.Expected) << c.Base << " + " << c.Dados;
}

TEST_F(WorkstationSetup, DemoRunFolderIsSetUpWithItsCompany) {
    testing::BuildDemoRunFolder(FRun.Path());
    // The demo folder is already complete, so the setup must find nothing to create.
    EXPECT_TRUE(SetUpRunFolder(FRun.Path()).empty());
    TSchemaFolder company(FRun.Path() + "dados");
    auto products = company.Table("produtos");
    // FindKey searches by the fields of the chosen index, so `barra` has to be set before the GTIN
    // can be looked up.
    products->SetIndexName("barra");
    products->Open();
    // An ASSERT, because `codigo` is read from the record the search stops on.
    ASSERT_TRUE(products->FindKey({db::Variant(std::string(testing::RiceGtin))}));
    EXPECT_EQ(products->FieldByName("codigo")->AsInteger(), testing::Rice);
    auto users = company.Table("funcion");
    users->Open();
    EXPECT_EQ(users->RecordCount(), 3);
}

} // namespace
} // namespace app
