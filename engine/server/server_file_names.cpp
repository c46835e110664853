/*
 * Turns a file name sent by a client into a full path inside the database's folder, or refuses it.
 * ServerSideFileName asks MayName, which tests for a plain name, then for the lock file's name,
 * then for the extensions that TableFileExtensions gathers from the engine. No file is opened or
 * created here.
 */
#include "engine/server/server_file_names.h"

#include "engine/server/configuration.h"
#include "engine/server/data_server.h"
#include "engine/server/request_context.h"
#include "engine/sessions/data_directory.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/text/text_routines.h"

namespace engine {

std::vector<std::string> TableFileExtensions(const TDataEngine &Engine) {
    return {Engine.DataExtension(),         Engine.DataTempExtension(),    Engine.DataUpgradeExtension(),
            Engine.DataBackupExtension(),   Engine.IndexExtension(),       Engine.IndexTempExtension(),
            Engine.IndexUpgradeExtension(), Engine.IndexBackupExtension(), Engine.BlobExtension(),
            Engine.BlobTempExtension(),     Engine.BlobUpgradeExtension(), Engine.BlobBackupExtension()};
}

namespace {

bool HasExtension(std::string_view Name, std::string_view Extension) {
    // A blank extension is skipped: any name ends with an empty string, so it would refuse them
    // all.
    return !Extension.empty() && Name.size() >= Extension.size() &&
           CompareNamesNoCase(Name.substr(Name.size() - Extension.size()), Extension) == 0;
}

bool MayName(const TDataEngine &Engine, std::string_view Name) {
    if (!IsPlainFileName(Name) || CompareNamesNoCase(Name, Engine.LockFileName()) == 0)
        return false;
    for (const std::string &extension : TableFileExtensions(Engine))
        if (HasExtension(Name, extension))
            return false;
    return true;
}

} // namespace

std::string ServerSideFileName(const TServerRequest &Request, const TDataDirectory &Database, std::string_view Name) {
    if (Database.InMemory() || Database.Directory().empty() || !MayName(Request.Server().Engine(), Name))
        RaiseEngineError(
            DUVUZO_REMOTENOTAUTH,
            {.RemoteName = Request.Server().Name(), .UserName = Request.UserName(), .DatabaseName = Database.Name()});
    // The two are joined without a separator, so Directory() has to end with one.
    return Database.Directory() + std::string(Name);
}

} // namespace engine
