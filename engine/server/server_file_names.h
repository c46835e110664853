// Files that a client names on the server machine (backups, and the files
// of imports and exports) lie in the database's own folder: a name with a
// folder, a drive or "..", one with a table file's extension and the lock
// file's name are refused with 11288 before anything is touched, so that a
// client reaches neither other folders nor the engine's own files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

class TDataEngine;
class TDataDirectory;
class TServerRequest;

// The extensions of a table's files: data, index and BLOB files with their
// temporary, upgrade and backup copies.
std::vector<std::string> TableFileExtensions(const TDataEngine &Engine);

// The full name of the file Name in the database's folder; 11288 with the
// user and database names when Name may not be used, or the database has
// no folder on disk.
std::string ServerSideFileName(const TServerRequest &Request, const TDataDirectory &Database, std::string_view Name);

} // namespace engine
