// The main server's requests on whole databases: table lists, opening and
// closing, transactions, backup and restore, table existence, and the small
// requests on the server's configuration, name and clocks.
#include <functional>

#include "engine/remote/request_codes.h"
#include "engine/server/data_server.h"
#include "engine/server/request_callbacks.h"
#include "engine/server/request_context.h"
#include "engine/server/request_dispatch.h"
#include "engine/server/server_file_names.h"
#include "engine/server/server_thread.h"
#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_session.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/text/text_routines.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

namespace {

// The list is filled by the directory, then each name is replaced in place by its CutParam form,
// so the reply holds the cut names. BackupInfo treats its table names the same way.
void GetTableNames(TServerRequest &Request) {
    TDataDirectory &database = Request.Database();
    std::vector<std::string> names;
    database.ListTableNames(names);
    for (std::string &name : names)
        name = CutParam(name);
    Request.BeginReply().PackStringList(names);
    Request.EndReply();
}

// A process identification names the client's in-memory folder; one that is
// empty or holds a wildcard or a delimiter would reach another's tables.
bool SoundProcessName(std::string_view Name) {
    // The delimiters and wildcards are refused anywhere in the name, while the dot is refused only
    // as the whole name "." or "..". So "a.b" passes, and "a/b", "a*" and an empty name fail.
    return !Name.empty() && Name.find_first_of("*?\\/:") == std::string_view::npos && Name != "." && Name != "..";
}

// An in-memory name is opened in the folder named after the client's process, and any other name
// in the directory the configuration gives for this user. Both ways then meet to set the rights,
// register a handle and answer with that handle and a read-only byte.
void OpenDatabase(TServerRequest &Request) {
    std::string name = Request.Reader().UnpackString();
    // The version test comes first and cuts the expression short: for an older client nothing is
    // read here and the flag is false. Reading it regardless would take bytes the client never
    // sent as this flag.
    bool keepTablesOpen = Request.ClientVersion() >= KeepTablesOpenVersion && Request.Reader().UnpackBoolean();
    TDataServer &server = Request.Server();
    TDataSession &session = Request.DataSession();
    TDataDirectory *database = nullptr;
    // This value stands only for in-memory databases, which the configuration is not asked about.
    // The other branch replaces it with the user's configured rights.
    uint32_t rights = AllDatabaseRights;
    if (IsMemoryDirectory(name)) {
        const std::string &process = Request.Thread().ClientProcess();
        // The process name takes the place of a directory in the open call below, so it must be
        // checked before that call.
        if (!SoundProcessName(process))
            RaiseEngineError(DUVUZO_REMOTENODB, {.RemoteName = server.Name(), .DatabaseName = name});
        database = session.OpenDataDirectory(name, process, keepTablesOpen, true, false);
    } else {
        std::string directory;
        // The client's name is only a key here: the path opened is the one CheckForDatabase puts
        // into directory.
        if (!server.Configuration().CheckForDatabase(Request.UserName(), name, directory))
            RaiseEngineError(DUVUZO_REMOTENODB, {.RemoteName = server.Name(), .DatabaseName = name});
        rights = server.Configuration().GetDatabaseRights(Request.UserName(), name);
        database = session.OpenDataDirectory(name, directory, keepTablesOpen, true, true);
    }
    // Closed again when anything below fails.
    bool done = false;
    // The lambda holds done by reference and so reads its value at scope exit: still false when an
    // exception leaves the function, true after a complete reply.
    rtl::TAtExit closeOnFailure([&] {
        if (!done)
            session.CloseDataDirectory(database, true);
    });
    // The rights are set before the handle is added, so the handle the client receives already
    // leads to a database that carries them.
    database->SetServerRights(static_cast<int32_t>(rights));
    uint32_t handle = Request.Handles().Add(THandleKind::Database, *database);
    TParamWriter &writer = Request.BeginReply();
    writer.PackValue(handle);
    writer.PackValue<uint8_t>(database->ReadOnly() ? 1 : 0);
    Request.EndReply();
    // This stays the last statement. Set any earlier, a failure while packing or ending the reply
    // would leave the database open with a client that never got its handle.
    done = true;
}

void CloseDatabase(TServerRequest &Request) {
    TDataDirectory &database = Request.Database();
    // The reference must not be used after this call, since this may have been the database's last
    // use.
    Request.DataSession().CloseDataDirectory(&database, true);
    // The database's handle, and those of its cursors and statements, go
    // with it when this was its last use.
    Request.Handles().Sweep();
    Request.BeginReply();
    Request.EndReply();
}

void StartTransaction(TServerRequest &Request) {
    TDataDirectory &database = Request.Database();
    std::vector<std::string> tables;
    // An older client sends no table list, so the list passed on stays empty.
    if (Request.ClientVersion() >= TransactionTablesVersion)
        tables = Request.Reader().UnpackStringList();
    database.StartTransaction(true, tables);
    Request.BeginReply();
    Request.EndReply();
}

void CommitTransaction(TServerRequest &Request) {
    TDataDirectory &database = Request.Database();
    // A client's ReleaseLocks is read and not used: a commit that kept its
    // locks would leave them with nothing to release them.
    Request.Reader().UnpackBoolean();
    // This is the second flag of the request. The first has to be read even though its value is
    // dropped, or this read would return it instead.
    bool forceFlush = Request.Reader().UnpackBoolean();
    database.CommitTransaction(forceFlush, true, true);
    Request.BeginReply();
    Request.EndReply();
}

void RollbackTransaction(TServerRequest &Request) {
    TDataDirectory &database = Request.Database();
    // A rollback has no flags or tables to read, unlike a commit or a start.
    database.RollbackTransaction(true);
    Request.BeginReply();
    Request.EndReply();
}

// The parameters that end a backup or a restore (the tables and the two
// flags), the file name checked, then Work under the callbacks asked for;
// the reply is its outcome.
void RunBackupWork(
    TServerRequest &Request, TDataDirectory &Database, const std::string &Name,
    const std::function<bool(const std::string &FileName, const std::vector<std::string> &Tables)> &Work) {
    // Reading goes on where the caller stopped: Backup has taken the name, description and
    // compression by now, Restore only the name. A new parameter must be read on the side that
    // matches its place in the request.
    TParamReader &reader = Request.Reader();
    std::vector<std::string> tables = reader.UnpackStringList();
    bool sendProgress = reader.UnpackBoolean();
    bool sendLog = reader.UnpackBoolean();
    // Work receives this resolved name and not the one the client sent.
    std::string fileName = ServerSideFileName(Request, Database, Name);
    bool result;
    {
        // Progress steps and log lines reach the client while the work runs.
        TRequestCallbacks<TDataDirectory> callbacks(Request, Database);
        callbacks.SteppedProgress(sendProgress);
        callbacks.Log(sendLog);
        // A false result is no error and reaches the client as 0. An exception skips the reply
        // below.
        result = Work(fileName, tables);
    }
    // The block above has ended, so the callbacks object is already destroyed when the reply is
    // begun.
    Request.BeginReply().PackValue<uint8_t>(result ? 1 : 0);
    Request.EndReply();
}

void Backup(TServerRequest &Request) {
    TDataDirectory &database = Request.Database();
    std::string name = Request.Reader().UnpackString();
    std::string description = Request.Reader().UnpackString();
    auto compression = Request.Reader().UnpackValue<uint8_t>();
    // The lambda holds description and compression by reference, which works because RunBackupWork
    // calls it before returning and does not keep it.
    RunBackupWork(Request, database, name, [&](const std::string &FileName, const std::vector<std::string> &Tables) {
        return database.Backup(FileName, description, compression, Tables, false, false);
    });
}

void BackupInfo(TServerRequest &Request) {
    TDataDirectory &database = Request.Database();
    std::string name = Request.Reader().UnpackString();
    std::string fileName = ServerSideFileName(Request, database, name);
    std::string description;
    rtl::TDateTime dateTime = 0;
    std::vector<std::string> tables;
    // The outputs start as empty text, date 0 and an empty list. All of them are packed whatever
    // the result, so the reply has the same layout for a failure, and the client must look at the
    // first byte.
    bool result = database.BackupInfo(fileName, description, dateTime, tables);
    for (std::string &table : tables)
        table = CutParam(table);
    TParamWriter &writer = Request.BeginReply();
    writer.PackValue<uint8_t>(result ? 1 : 0);
    writer.PackString(CutParam(description));
    writer.PackValue(static_cast<double>(dateTime));
    writer.PackStringList(tables);
    Request.EndReply();
}

void Restore(TServerRequest &Request) {
    TDataDirectory &database = Request.Database();
    std::string name = Request.Reader().UnpackString();
    // Only the file name comes before the shared parameters here, so nothing but the database
    // needs to be captured.
    RunBackupWork(Request, database, name, [&](const std::string &FileName, const std::vector<std::string> &Tables) {
        return database.Restore(FileName, Tables, false, false);
    });
}

void TableExists(TServerRequest &Request) {
    TDataDirectory &database = Request.Database();
    std::string name = Request.Reader().UnpackString();
    bool exists = database.DataTableExists(name, false, false);
    Request.BeginReply().PackValue<uint8_t>(exists ? 1 : 0);
    Request.EndReply();
}

void GetDatabaseNames(TServerRequest &Request) {
    // The user's name goes into the query, so the answer is the list for this user.
    // GetProcedureNames asks in the same way.
    std::vector<std::string> names = Request.Server().Configuration().GetDatabaseList(Request.UserName());
    Request.BeginReply().PackStringList(names);
    Request.EndReply();
}

void GetProcedureNames(TServerRequest &Request) {
    std::vector<std::string> names = Request.Server().Configuration().GetProcedureList(Request.UserName());
    Request.BeginReply().PackStringList(names);
    Request.EndReply();
}

void GetDatabaseUser(TServerRequest &Request) {
    std::string databaseName = Request.Reader().UnpackString();
    std::string userName = Request.Reader().UnpackString();
    TDataServer &server = Request.Server();
    TConfiguration &configuration = server.Configuration();
    // Users can ask only about themselves. This test comes before the database is looked up, so a
    // question about another user gets the same error whether or not the database exists.
    if (CompareNamesNoCase(userName, Request.UserName()) != 0)
        RaiseEngineError(DUVUZO_REMOTENODBUSER,
                         {.RemoteName = server.Name(), .UserName = userName, .DatabaseName = databaseName});
    std::string description;
    std::string path;
    // The description and path are filled only because the call wants them. What matters is the
    // result, which separates an unknown database from a user it does not list.
    if (!configuration.GetDatabase(databaseName, description, path))
        RaiseEngineError(DUVUZO_REMOTENODB, {.RemoteName = server.Name(), .DatabaseName = databaseName});
    uint32_t rights = 0;
    if (!configuration.GetDatabaseUser(databaseName, userName, rights))
        RaiseEngineError(DUVUZO_REMOTENODBUSER,
                         {.RemoteName = server.Name(), .UserName = userName, .DatabaseName = databaseName});
    Request.BeginReply().PackValue(rights);
    Request.EndReply();
}

void GetServerName(TServerRequest &Request) {
    Request.BeginReply().PackString(CutParam(Request.Server().Name()));
    Request.EndReply();
}

void GetServerDescription(TServerRequest &Request) {
    Request.BeginReply().PackString(CutParam(Request.Server().Description()));
    Request.EndReply();
}

void GetDateTime(TServerRequest &Request) {
    // Local time is read straight from the clock, while the UTC request asks the server object.
    // Both are sent as a double.
    Request.BeginReply().PackValue(static_cast<double>(rtl::CurrentClock().NowLocal()));
    Request.EndReply();
}

void GetUTCDateTime(TServerRequest &Request) {
    Request.BeginReply().PackValue(static_cast<double>(Request.Server().GetUTCDateTime()));
    Request.EndReply();
}

} // namespace

std::span<const TRequestEntry> DatabaseRequests() {
    // The table is static because the function returns a span over it, which must stay valid after
    // the return. Rows with two values take the guard and right that TRequestEntry has by default.
    // Reading a backup's information asks for the same right as restoring it.
    static const TRequestEntry Entries[] = {
        {REQUEST_GETTABLENAMES, GetTableNames},
        {REQUEST_OPENDATADIR, OpenDatabase},
        {REQUEST_CLOSEDATADIR, CloseDatabase},
        {REQUEST_STARTTRANS, StartTransaction},
        {REQUEST_COMMITTRANS, CommitTransaction},
        {REQUEST_ROLLBACKTRANS, RollbackTransaction},
        {REQUEST_BACKUP, Backup, TRequestGuard::Login, drBackup},
        {REQUEST_BACKUPINFO, BackupInfo, TRequestGuard::Login, drRestore},
        {REQUEST_RESTORE, Restore, TRequestGuard::Login, drRestore},
        {REQUEST_TABLEEXISTS, TableExists},
        {REQUEST_GETDBNAMES, GetDatabaseNames},
        {REQUEST_GETPROCNAMES, GetProcedureNames},
        {REQUEST_GETDBUSER, GetDatabaseUser},
        {REQUEST_GETSERVERNAME, GetServerName},
        {REQUEST_GETSERVERDESC, GetServerDescription},
        {REQUEST_GETDATETIME, GetDateTime},
        {REQUEST_GETUTCDATETIME, GetUTCDateTime},
    };
    return Entries;
}

} // namespace engine
