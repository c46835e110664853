// The server object's administration: every change an administrator makes,
// in process through the engine object or remotely through the
// administration requests, goes through these calls and their errors. Each
// check and the change it guards run under the configuration's lock, so two
// administrators see each other's changes whole.
#include <cstring>

#include "engine/server/data_server.h"
#include "engine/storage/errors/engine_error.h"

namespace engine {

namespace {

using Guard = rtl::TCriticalSectionGuard;

} // namespace

// Used by AddServerDatabase to turn such names away. The comparison ignores case, so "MEMORY" and
// "remote_query" are caught as well as the spellings here, and an empty name counts as reserved,
// which spares the caller a check of its own.
bool IsReservedDatabaseName(std::string_view Name) {
    return Name.empty() || CompareNamesNoCase(Name, "Memory") == 0 || CompareNamesNoCase(Name, "Remote_Query") == 0;
}

// Context comes in by value, so the server's name can be added here while callers fill in just the
// user, database, procedure or event concerned. The callers have no return after this call and
// would go on with the refused change if it came back, so they depend on RaiseError throwing.
void TDataServer::RaiseAdminError(uint16_t Code, TEngineErrorContext Context) const {
    Context.RemoteName = FName;
    FEngine.RaiseError(Code, Context);
}

// Users -------------------------------------------------------------------------------------

void TDataServer::GetServerUserNames(std::vector<std::string> &List) {
    List = FConfiguration->GetUserList();
}

void TDataServer::GetServerUser(const std::string &UserName, std::string &UserPassword, std::string &UserDescription,
                                bool &IsAdministrator, uint16_t &MaxConnections) {
    // The record is read into a local first, so that an unknown user leaves the four output
    // arguments as the caller passed them.
    TConfigUser user;
    if (!FConfiguration->GetUser(UserName, user))
        RaiseAdminError(DUVUZO_REMOTENOUSER, {.UserName = UserName});
    UserPassword = user.Password;
    UserDescription = user.Description;
    IsAdministrator = user.Administrator;
    MaxConnections = user.MaxConnections;
}

void TDataServer::AddServerUser(const std::string &UserName, const std::string &UserPassword,
                                const std::string &UserDescription, bool IsAdministrator, uint16_t MaxConnections) {
    // An empty name gets an error of its own, without a name in it, before the configuration is
    // asked; after that a false from AddUser is reported as a duplicate.
    if (UserName.empty())
        RaiseAdminError(DUVUZO_REMOTEINVUSER);
    if (!FConfiguration->AddUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections))
        RaiseAdminError(DUVUZO_REMOTEDUPUSER, {.UserName = UserName});
}

void TDataServer::ModifyServerUser(const std::string &UserName, const std::string &UserPassword,
                                   const std::string &UserDescription, bool IsAdministrator, uint16_t MaxConnections) {
    // There is no separate lookup before the change: ModifyUser does both in one call, so no other
    // administrator can delete the user in between, and its false is reported as an unknown user.
    if (!FConfiguration->ModifyUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections))
        RaiseAdminError(DUVUZO_REMOTENOUSER, {.UserName = UserName});
}

void TDataServer::ModifyServerUserPassword(const std::string &UserName, const std::string &UserPassword) {
    if (!FConfiguration->ModifyUserPassword(UserName, UserPassword))
        RaiseAdminError(DUVUZO_REMOTENOUSER, {.UserName = UserName});
}

void TDataServer::DeleteServerUser(const std::string &UserName) {
    if (!FConfiguration->DeleteUser(UserName))
        RaiseAdminError(DUVUZO_REMOTENOUSER, {.UserName = UserName});
}

// Databases ----------------------------------------------------------------------------------

void TDataServer::GetServerDatabaseNames(std::vector<std::string> &List) {
    List = FConfiguration->GetAllDatabaseList();
}

void TDataServer::GetServerDatabase(const std::string &DatabaseName, std::string &DatabaseDescription,
                                    std::string &ServerPath) {
    if (!FConfiguration->GetDatabase(DatabaseName, DatabaseDescription, ServerPath))
        RaiseAdminError(DUVUZO_REMOTENODB, {.DatabaseName = DatabaseName});
}

void TDataServer::AddServerDatabase(const std::string &DatabaseName, const std::string &DatabaseDescription,
                                    const std::string &ServerPath) {
    // The check looks at the argument alone and so needs no lock. It comes before AddDatabase, so
    // that a reserved name is reported as invalid whatever the folder is.
    if (IsReservedDatabaseName(DatabaseName))
        RaiseAdminError(DUVUZO_REMOTEINVDB, {.DatabaseName = DatabaseName});
    // AddDatabase has two ways to fail and one result to say so; directoryError tells them apart.
    // When it is set the error is the invalid-database one, otherwise the duplicate one. It starts
    // as false, so a failure that does not touch it is reported as a duplicate.
    bool directoryError = false;
    if (!FConfiguration->AddDatabase(DatabaseName, DatabaseDescription, ServerPath, directoryError))
        RaiseAdminError(directoryError ? DUVUZO_REMOTEINVDB : DUVUZO_REMOTEDUPDB, {.DatabaseName = DatabaseName});
}

void TDataServer::ModifyServerDatabase(const std::string &DatabaseName, const std::string &DatabaseDescription,
                                       const std::string &ServerPath) {
    // As in AddServerDatabase, directoryError picks the error, but here a failure without it means
    // that the database is not there: DUVUZO_REMOTENODB in place of DUVUZO_REMOTEDUPDB.
    bool directoryError = false;
    if (!FConfiguration->ModifyDatabase(DatabaseName, DatabaseDescription, ServerPath, directoryError))
        RaiseAdminError(directoryError ? DUVUZO_REMOTEINVDB : DUVUZO_REMOTENODB, {.DatabaseName = DatabaseName});
}

void TDataServer::DeleteServerDatabase(const std::string &DatabaseName) {
    if (!FConfiguration->DeleteDatabase(DatabaseName))
        RaiseAdminError(DUVUZO_REMOTENODB, {.DatabaseName = DatabaseName});
}

void TDataServer::GetServerDatabaseUserNames(const std::string &DatabaseName, std::vector<std::string> &List) {
    if (!FConfiguration->GetDatabaseUserList(DatabaseName, List))
        RaiseAdminError(DUVUZO_REMOTENODB, {.DatabaseName = DatabaseName});
}

namespace {

// The database is looked up first: its absence is 11294 before the user
// entry is touched; then Change, whose failure is Code with both names.
template <typename Change>
void ChangeDatabaseUser(TDataServer &Server, const std::string &DatabaseName, const std::string &AuthorizedUser,
                        uint16_t Code, Change &&Run) {
    TConfiguration &configuration = Server.Configuration();
    // Held until the function ends, through the lookup, the change and the raising of an error.
    // Without it another administrator could delete the database after GetDatabase found it, and
    // the failure of Run would then be blamed on the user entry.
    Guard guard(configuration.Section());
    // GetDatabase's signature asks for these two; what counts here is whether it finds the
    // database.
    std::string description;
    std::string path;
    if (!configuration.GetDatabase(DatabaseName, description, path))
        Server.RaiseAdminError(DUVUZO_REMOTENODB, {.DatabaseName = DatabaseName});
    // Run is called at most once and before this function returns, so the callers' lambdas may
    // capture their arguments by reference.
    if (!Run(configuration))
        Server.RaiseAdminError(Code, {.UserName = AuthorizedUser, .DatabaseName = DatabaseName});
}

// The same for procedures: 11300 first, then Code with both names.
template <typename Change>
void ChangeProcedureUser(TDataServer &Server, const std::string &ProcedureName, const std::string &AuthorizedUser,
                         uint16_t Code, Change &&Run) {
    TConfiguration &configuration = Server.Configuration();
    Guard guard(configuration.Section());
    std::string description;
    if (!configuration.GetProcedure(ProcedureName, description))
        Server.RaiseAdminError(RemoteNoProcedureError, {.ProcedureName = ProcedureName});
    if (!Run(configuration))
        Server.RaiseAdminError(Code, {.UserName = AuthorizedUser, .ProcedureName = ProcedureName});
}

} // namespace

void TDataServer::GetServerDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser,
                                        uint32_t &UserRights) {
    // Changes nothing, but goes through ChangeDatabaseUser for its order of errors: the missing
    // database first, then the missing user entry. The lambda writes UserRights through its
    // reference.
    ChangeDatabaseUser(*this, DatabaseName, AuthorizedUser, DUVUZO_REMOTENODBUSER, [&](TConfiguration &Configuration) {
        return Configuration.GetDatabaseUser(DatabaseName, AuthorizedUser, UserRights);
    });
}

void TDataServer::AddServerDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser,
                                        uint32_t RightsToAssign) {
    // The duplicate code fits because the database is known to exist by the time AddDatabaseUser
    // runs: its false is taken to mean that the user already has an entry.
    ChangeDatabaseUser(*this, DatabaseName, AuthorizedUser, DUVUZO_REMOTEDUPDBUSER, [&](TConfiguration &Configuration) {
        return Configuration.AddDatabaseUser(DatabaseName, AuthorizedUser, RightsToAssign);
    });
}

void TDataServer::ModifyServerDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser,
                                           uint32_t RightsToAssign) {
    ChangeDatabaseUser(*this, DatabaseName, AuthorizedUser, DUVUZO_REMOTENODBUSER, [&](TConfiguration &Configuration) {
        return Configuration.ModifyDatabaseUser(DatabaseName, AuthorizedUser, RightsToAssign);
    });
}

void TDataServer::DeleteServerDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser) {
    ChangeDatabaseUser(*this, DatabaseName, AuthorizedUser, DUVUZO_REMOTENODBUSER, [&](TConfiguration &Configuration) {
        return Configuration.DeleteDatabaseUser(DatabaseName, AuthorizedUser);
    });
}

// Procedures ---------------------------------------------------------------------------------

void TDataServer::GetServerProcedureNames(std::vector<std::string> &List) {
    List = FConfiguration->GetAllProcedureList();
}

void TDataServer::GetServerProcedure(const std::string &ProcedureName, std::string &ProcedureDescription) {
    if (!FConfiguration->GetProcedure(ProcedureName, ProcedureDescription))
        RaiseAdminError(RemoteNoProcedureError, {.ProcedureName = ProcedureName});
}

void TDataServer::AddServerProcedure(const std::string &ProcedureName, const std::string &ProcedureDescription) {
    // Procedures have no reserved names, so the empty name is the one refused here; a false from
    // AddProcedure is then a duplicate.
    if (ProcedureName.empty())
        RaiseAdminError(RemoteInvalidProcedureError);
    if (!FConfiguration->AddProcedure(ProcedureName, ProcedureDescription))
        RaiseAdminError(RemoteDuplicateProcedureError, {.ProcedureName = ProcedureName});
}

void TDataServer::ModifyServerProcedure(const std::string &ProcedureName, const std::string &ProcedureDescription) {
    if (!FConfiguration->ModifyProcedure(ProcedureName, ProcedureDescription))
        RaiseAdminError(RemoteNoProcedureError, {.ProcedureName = ProcedureName});
}

void TDataServer::DeleteServerProcedure(const std::string &ProcedureName) {
    if (!FConfiguration->DeleteProcedure(ProcedureName))
        RaiseAdminError(RemoteNoProcedureError, {.ProcedureName = ProcedureName});
}

void TDataServer::GetServerProcedureUserNames(const std::string &ProcedureName, std::vector<std::string> &List) {
    if (!FConfiguration->GetProcedureUserList(ProcedureName, List))
        RaiseAdminError(RemoteNoProcedureError, {.ProcedureName = ProcedureName});
}

void TDataServer::GetServerProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser,
                                         uint32_t &UserRights) {
    // RemoteNoProcedureUserError is raised after the procedure has been found, so a caller can
    // tell an unknown procedure from a user without an entry for it.
    ChangeProcedureUser(*this, ProcedureName, AuthorizedUser, RemoteNoProcedureUserError,
                        [&](TConfiguration &Configuration) {
                            return Configuration.GetProcedureUser(ProcedureName, AuthorizedUser, UserRights);
                        });
}

void TDataServer::AddServerProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser,
                                         uint32_t RightsToAssign) {
    ChangeProcedureUser(*this, ProcedureName, AuthorizedUser, RemoteDuplicateProcedureUserError,
                        [&](TConfiguration &Configuration) {
                            return Configuration.AddProcedureUser(ProcedureName, AuthorizedUser, RightsToAssign);
                        });
}

void TDataServer::ModifyServerProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser,
                                            uint32_t RightsToAssign) {
    ChangeProcedureUser(*this, ProcedureName, AuthorizedUser, RemoteNoProcedureUserError,
                        [&](TConfiguration &Configuration) {
                            return Configuration.ModifyProcedureUser(ProcedureName, AuthorizedUser, RightsToAssign);
                        });
}

void TDataServer::DeleteServerProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser) {
    ChangeProcedureUser(*this, ProcedureName, AuthorizedUser, RemoteNoProcedureUserError,
                        [&](TConfiguration &Configuration) {
                            return Configuration.DeleteProcedureUser(ProcedureName, AuthorizedUser);
                        });
}

// Scheduled events ---------------------------------------------------------------------------

void TDataServer::GetServerEventNames(std::vector<std::string> &List) {
    List = FConfiguration->GetEventList();
}

void TDataServer::GetServerEvent(const std::string &EventName, TRemoteEvent &Event) {
    TConfigEvent event;
    if (!FConfiguration->GetEvent(EventName, event))
        RaiseAdminError(RemoteNoEventError, {.EventName = EventName});
    // The assignment copies the TRemoteEvent part alone; what TConfigEvent adds to it is not
    // handed to the caller.
    Event = event;
}

void TDataServer::AddServerEvent(const std::string &EventName, const TRemoteEvent &Event) {
    if (EventName.empty())
        RaiseAdminError(RemoteInvalidEventError);
    TConfigEvent event;
    // The cast selects the base's assignment: the caller's values go into the TRemoteEvent part,
    // and the fields TConfigEvent adds keep the values they were created with.
    static_cast<TRemoteEvent &>(event) = Event;
    if (!FConfiguration->AddEvent(EventName, event))
        RaiseAdminError(RemoteDuplicateEventError, {.EventName = EventName});
}

void TDataServer::ModifyServerEvent(const std::string &EventName, const TRemoteEvent &Event) {
    TConfigEvent event;
    // As in AddServerEvent, only the base part carries the caller's values: the fields
    // TConfigEvent adds arrive in ModifyEvent with their initial values, not with the stored ones.
    static_cast<TRemoteEvent &>(event) = Event;
    if (!FConfiguration->ModifyEvent(EventName, event))
        RaiseAdminError(RemoteNoEventError, {.EventName = EventName});
}

void TDataServer::DeleteServerEvent(const std::string &EventName) {
    if (!FConfiguration->DeleteEvent(EventName))
        RaiseAdminError(RemoteNoEventError, {.EventName = EventName});
}

// Settings and log -----------------------------------------------------------------------------

void TDataServer::GetServerConfig(TRemoteConfig &Config) {
    Config = FConfiguration->GetServer();
}

void TDataServer::ModifyServerConfig(const TRemoteConfig &Config) {
    constexpr uint16_t ShortestTimeout = 60;
    // A copy, since Config is the caller's and the time-out may have to be raised: 15 becomes 60,
    // while 60 and 300 stay. The value stored can thus differ from the one passed in.
    TRemoteConfig config = Config;
    if (config.ConnectTimeout < ShortestTimeout)
        config.ConnectTimeout = ShortestTimeout;
    FConfiguration->ModifyServer(config);
    // The interval is also handed to the server object itself, after the settings are stored.
    SetDeadSessionInterval(config.DeadSessionInterval);
}

int32_t TDataServer::GetServerLogCount() {
    return GetLogCount();
}

void TDataServer::GetServerLogRecord(int32_t Number, uint8_t *LogRecord) {
    // The log's own lock, not the configuration's, is held while the callback fills the record. No
    // size goes with LogRecord, so the caller must bring a buffer that holds a whole record.
    rtl::TCriticalSectionGuard guard(FLogSection);
    FEngine.ServerCallbacks().GetServerLogRecord(Number, LogRecord);
}

// Sessions --------------------------------------------------------------------------------------

bool TDataServer::GetServerSessionInfo(int32_t SessionNum, TRemoteSessionInfo &Info) {
    TServerSessionInfo info;
    // The local's type picks the overload that takes a TServerSessionInfo; Info is written only
    // after that one succeeds.
    if (!GetServerSessionInfo(SessionNum, info))
        return false;
    // The values are given by position, so their order has to follow the fields of
    // TRemoteSessionInfo. The identifier changes to a signed type: 3000000000 goes out as
    // -1294967296, and the casts in the two calls below turn it back.
    Info = TRemoteSessionInfo{static_cast<int32_t>(info.SessionID),
                              info.Created,
                              info.LastConnected,
                              info.UserName,
                              info.UserAddress,
                              info.IsEncrypted,
                              info.LastAddress};
    return true;
}

bool TDataServer::DisconnectServerSession(int32_t SessionID) {
    // The cast undoes the one in GetServerSessionInfo and also picks the overload for uint32_t;
    // without it the function would call itself without end.
    return DisconnectServerSession(static_cast<uint32_t>(SessionID));
}

bool TDataServer::RemoveServerSession(int32_t SessionID) {
    return RemoveServerSession(static_cast<uint32_t>(SessionID));
}

} // namespace engine
