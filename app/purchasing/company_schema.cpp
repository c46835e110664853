/*
 * Runs the two table scripts against a folder and tells whether their tables are there already.
 * Both checks go through Installed, which sets the tables named in a script against those missing
 * from the folder.
 */
#include "app/purchasing/company_schema.h"

#include <stdexcept>

#include "app/purchasing/schema_folder.h"
#include "app/purchasing/schema_sizes.h"

namespace app {

namespace {

bool Installed(const std::string &Folder, std::string_view Script) {
    const std::vector<std::string> tables = TablesOf(Script);
    const std::vector<std::string> missing = TSchemaFolder(Folder).Missing(tables);
    if (missing.empty())
        return true;
    // With 3 tables in the script, 0 missing returned true above, 3 missing returns false here,
    // and 1 or 2 missing go on to the exception.
    if (missing.size() == tables.size())
        return false;
    std::string names;
    for (const std::string &name : missing)
        names += (names.empty() ? "" : ", ") + name;
    throw std::runtime_error("The folder " + Folder + " holds only some of the tables: missing " + names);
}

} // namespace

void InstallCompanySchema(const std::string &Folder) {
    TSchemaFolder(Folder).Execute(CompanySchemaScript());
}

void InstallLocalTables(const std::string &Folder) {
    TSchemaFolder(Folder).Execute(LocalTablesScript());
}

bool CompanySchemaInstalled(const std::string &Folder) {
    return Installed(Folder, CompanySchemaScript());
}

bool LocalTablesInstalled(const std::string &Folder) {
    return Installed(Folder, LocalTablesScript());
}

} // namespace app
