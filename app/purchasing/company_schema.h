// The company schema: one SQL script for the shared company database and one
// for the machine-local tables, run through the database components. The
// program itself creates no table; the setup program and the tests install
// the schema into an empty folder.
#pragma once

#include <string>
#include <string_view>

namespace app {

// The two table passwords. A session that registers both opens tables
// encrypted with either without asking; the users table `funcion` is
// encrypted with the second.
inline constexpr std::string_view FirstTablePassword = "wubltax@68395821698";
inline constexpr std::string_view SecondTablePassword = "pqf@29468135720";

// The scripts as they stand in app/purchasing/schema/.
std::string_view CompanySchemaScript();
std::string_view LocalTablesScript();

// Create every table and index of the company database in Folder, with the
// single rows of `sistema` (branch 1, company code 1, counters 0) and
// `confignf`. Needs a live components run-time; a table that already exists
// stops the script with the engine's error.
void InstallCompanySchema(const std::string &Folder);
// Create `path`, `configs` and `histprod` (empty) in Folder.
void InstallLocalTables(const std::string &Folder);

// Whether Folder holds every table of the script: false when it holds none;
// a folder holding only some raises std::runtime_error naming the missing
// ones, as no install may write over the others.
bool CompanySchemaInstalled(const std::string &Folder);
bool LocalTablesInstalled(const std::string &Folder);

} // namespace app
