// The first run of a workstation: the machine-local tables in the run folder
// and, when they name a local data folder, the company database there with
// its folders. What exists already is left as it is, so a second run changes
// nothing.
#pragma once

#include <string>
#include <vector>

namespace app {

// Sets RunFolder up and returns one line per thing it created (none on a
// second run). New local tables get the row of `path` (local, data folder
// "dados" under RunFolder, previews on) and the row of `configs` for
// "COMPRAS" with passwords off; a "quorvel.ini" without the section [Suite]
// gets it with an empty address (no suite). A data folder read from an existing `path`
// may be written with "\"; a relative one is taken from RunFolder. A `path`
// that names a database server leaves the data folder alone. Needs a live
// components run-time.
std::vector<std::string> SetUpRunFolder(const std::string &RunFolder);

// The data folder that the `path` of the local tables in RunFolder names, or
// "" when `path.local` is false or empty (a database server).
std::string LocalDataFolder(const std::string &RunFolder);

// The folder `path.dados` names, with "\" read as "/" and a relative folder
// taken from Base; "/"-joined, without a trailing "/".
std::string DataFolderPath(const std::string &Base, const std::string &Dados);

} // namespace app
