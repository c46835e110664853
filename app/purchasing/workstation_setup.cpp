/*
 * Prepares a run folder step by step, each step testing whether its result is there before making
 * it, and collects a line for each thing made. The local tables come first because their `path`
 * row decides whether there is a local data folder at all; only then are the company database and
 * the subfolders made in it. Failures are raised to the caller, and what was made before them
 * stays.
 */
#include "app/purchasing/workstation_setup.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "app/purchasing/company_schema.h"
#include "app/purchasing/schema_folder.h"
#include "app/purchasing/schema_sizes.h"
#include "app/purchasing/suite_settings.h"
#include "engine/components/table_component.h"
#include "platform/db/fields.h"

namespace app {

namespace {

namespace fs = std::filesystem;

// The folders of the data folder that the program reads and writes.
const char *const DataSubfolders[] = {"xml/compras", "compras", "documentos"};

std::string WithoutTrailingSlash(std::string Path) {
    // The root "/" keeps its only character.
    while (Path.size() > 1 && Path.back() == '/')
        Path.pop_back();
    return Path;
}

void MakeFolder(const std::string &Path, std::vector<std::string> &Created) {
    if (fs::is_directory(Path))
        return;
    // Missing parent folders are made too, but only the full path is reported.
    fs::create_directories(Path);
    Created.push_back("folder " + Path);
}

void InstallLocal(const std::string &RunFolder, std::vector<std::string> &Created) {
    const std::string dados = DataFolderPath(RunFolder, "dados");
    // Checked before any table is made: once the tables exist, SetUpRunFolder skips this function,
    // and a failure after that point would leave `path` without its row.
    if (static_cast<int>(dados.size()) > TextSize("path", "dados"))
        throw std::runtime_error("The data folder " + dados + " is longer than the " +
                                 std::to_string(TextSize("path", "dados")) + " characters that path.dados holds");
    InstallLocalTables(RunFolder);
    TSchemaFolder folder(RunFolder);
    auto path = folder.Table("path");
    path->Open();
    path->Append();
    path->FieldByName("dados")->SetAsString(dados);
    path->FieldByName("local")->SetAsBoolean(true);
    path->FieldByName("preview")->SetAsBoolean(true);
    path->Post();
    auto configs = folder.Table("configs");
    configs->Open();
    configs->Append();
    configs->FieldByName("programa")->SetAsString("COMPRAS");
    configs->FieldByName("senha")->SetAsBoolean(false);
    configs->Post();
    Created.push_back("local tables path, configs and histprod in " + RunFolder);
}

} // namespace

std::string LocalDataFolder(const std::string &RunFolder) {
    TSchemaFolder folder(RunFolder);
    auto path = folder.Table("path");
    path->Open();
    if (path->RecordCount() == 0)
        throw std::runtime_error("The table path in " + RunFolder + " has no row");
    db::TField *local = path->FieldByName("local");
    // An empty flag counts as false, and "" tells the caller that there is no local folder to
    // prepare.
    if (local->IsNull() || !local->AsBoolean())
        return {};
    return DataFolderPath(RunFolder, path->FieldByName("dados")->AsString());
}

std::string DataFolderPath(const std::string &Base, const std::string &Dados) {
    std::string folder = Dados;
    // The backslashes must go first, since both the test for an absolute folder and the trimming
    // look only for "/".
    std::replace(folder.begin(), folder.end(), '\\', '/');
    // Base "/srv/desk/" with "dados\" gives "/srv/desk/dados"; an empty Dados gives Base itself.
    if (folder.empty() || folder.front() != '/')
        folder = WithoutTrailingSlash(Base) + "/" + folder;
    return WithoutTrailingSlash(folder);
}

std::vector<std::string> SetUpRunFolder(const std::string &RunFolder) {
    std::vector<std::string> created;
    // Made absolute and freed of "." and ".." so that the paths derived from it, and the lines
    // reported, do not depend on how the caller wrote the folder.
    const std::string run = WithoutTrailingSlash(fs::absolute(RunFolder).lexically_normal().generic_string());
    MakeFolder(run, created);
    if (!LocalTablesInstalled(run))
        InstallLocal(run, created);
    // Without an address the program runs without the suite's servers.
    if (WriteSuiteSection(run + "/" + SuiteSettingsFile))
        created.push_back("suite settings in " + run + "/" + SuiteSettingsFile);

    // Read back from the table even when the row was just written, so new and existing
    // installations take the same way from here.
    const std::string data = LocalDataFolder(run);
    if (data.empty())
        return created;
    MakeFolder(data, created);
    if (!CompanySchemaInstalled(data)) {
        InstallCompanySchema(data);
        created.push_back("company database in " + data);
    }
    // Checked on each run, also beside an existing database, so a subfolder that was removed is
    // made again.
    for (const char *subfolder : DataSubfolders)
        MakeFolder(data + "/" + subfolder, created);
    return created;
}

} // namespace app
