// The engine object's forwarders of the server administration: a server
// process's server object answers them, a client engine ignores them.
#include "engine/storage/data_engine.h"

namespace engine {

namespace {

// Folds two cases into one null: the engine has no server object, or that object returns no
// administration. The forwarders then need a single test. The pointer is borrowed; each forwarder
// looks it up again on every call and neither stores nor deletes it.
TServerAdministration *AdministrationOf(TEngineServer *Server) {
    return Server ? Server->Administration() : nullptr;
}

} // namespace

// Without an administration the call returns silently, so a caller cannot tell from it whether
// anything was stopped.
void TDataEngine::StopMainServer() {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->StopMainServer();
}

// Stopping one server does not stop the other here: each stop reaches its own method of the
// administration.
void TDataEngine::StopAdminServer() {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->StopAdminServer();
}

void TDataEngine::GetServerUserNames(std::vector<std::string> &List) {
    // Cleared before the administration is looked up, so an engine without one gives an empty
    // list. Two names left from an earlier call would otherwise look like this call's answer.
    List.clear();
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->GetServerUserNames(List);
}

// The four results are set only by the administration. Without one they keep what the caller put
// in them, so IsAdministrator and MaxConnections need a value before the call.
void TDataEngine::GetServerUser(const std::string &UserName, std::string &UserPassword, std::string &UserDescription,
                                bool &IsAdministrator, uint16_t &MaxConnections) {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->GetServerUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections);
}

// Nothing is checked here. An empty or duplicate user name is refused by the administration, and
// its exception passes through to the caller uncaught. Without an administration even an empty
// name raises no error.
void TDataEngine::AddServerUser(const std::string &UserName, const std::string &UserPassword,
                                const std::string &UserDescription, bool IsAdministrator, uint16_t MaxConnections) {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->AddServerUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections);
}

// The parameters have no way to mark a value as unchanged, so a caller that alters one supplies
// the others too, for instance as read by GetServerUser.
void TDataEngine::ModifyServerUser(const std::string &UserName, const std::string &UserPassword,
                                   const std::string &UserDescription, bool IsAdministrator, uint16_t MaxConnections) {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->ModifyServerUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections);
}

// Needs only the name and the password, so the caller does not have to know the description, the
// administrator flag or the connection limit.
void TDataEngine::ModifyServerUserPassword(const std::string &UserName, const std::string &UserPassword) {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->ModifyServerUserPassword(UserName, UserPassword);
}

// No result tells whether a user was deleted; a failure shows only as an exception from the
// administration.
void TDataEngine::DeleteServerUser(const std::string &UserName) {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->DeleteServerUser(UserName);
}

void TDataEngine::GetServerDatabaseNames(std::vector<std::string> &List) {
    // The clear also stands when the administration throws afterwards: the earlier names are gone
    // by then.
    List.clear();
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->GetServerDatabaseNames(List);
}

// Both strings stay as they were without an administration. A caller that reuses them for several
// databases would then still hold the values of the one before.
void TDataEngine::GetServerDatabase(const std::string &DatabaseName, std::string &DatabaseDescription,
                                    std::string &ServerPath) {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->GetServerDatabase(DatabaseName, DatabaseDescription, ServerPath);
}

// ServerPath is handed on as plain text; this method neither tests that it exists nor normalises
// it.
void TDataEngine::AddServerDatabase(const std::string &DatabaseName, const std::string &DatabaseDescription,
                                    const std::string &ServerPath) {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->AddServerDatabase(DatabaseName, DatabaseDescription, ServerPath);
}

// DatabaseName selects the entry, and there is no parameter for a new name, so this call cannot
// express a rename.
void TDataEngine::ModifyServerDatabase(const std::string &DatabaseName, const std::string &DatabaseDescription,
                                       const std::string &ServerPath) {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->ModifyServerDatabase(DatabaseName, DatabaseDescription, ServerPath);
}

// Only the name is passed on. What happens to the stored files and to the users' rights is up to
// the administration.
void TDataEngine::DeleteServerDatabase(const std::string &DatabaseName) {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->DeleteServerDatabase(DatabaseName);
}

void TDataEngine::GetServerDatabaseUserNames(const std::string &DatabaseName, std::vector<std::string> &List) {
    // DatabaseName must not refer to an element of List: the clear would destroy that string
    // before it is passed on.
    List.clear();
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->GetServerDatabaseUserNames(DatabaseName, List);
}

// UserRights is a mask built from the bit numbers of TDatabaseRight: read (bit 0) and update (bit
// 2) give 1 + 4 = 5. It is left untouched without an administration, so a caller that wants "no
// rights" in that case sets it to 0 first.
void TDataEngine::GetServerDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser,
                                        uint32_t &UserRights) {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->GetServerDatabaseUser(DatabaseName, AuthorizedUser, UserRights);
}

// RightsToAssign is a mask, not a TDatabaseRight value. Delete is bit 3, so its mask is 1 << 3 =
// 8; passing drDelete itself, 3, would mean read and insert.
void TDataEngine::AddServerDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser,
                                        uint32_t RightsToAssign) {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->AddServerDatabaseUser(DatabaseName, AuthorizedUser, RightsToAssign);
}

// The mask is not merged here with the rights the user already has. A caller that means read and
// backup together passes 1 + 512 = 513.
void TDataEngine::ModifyServerDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser,
                                           uint32_t RightsToAssign) {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->ModifyServerDatabaseUser(DatabaseName, AuthorizedUser, RightsToAssign);
}

// Both parameters are strings, so the compiler does not notice a swap: the database comes first,
// then the user.
void TDataEngine::DeleteServerDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser) {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->DeleteServerDatabaseUser(DatabaseName, AuthorizedUser);
}

void TDataEngine::GetServerProcedureNames(std::vector<std::string> &List) {
    // Starting from an empty list gives the same result whether the administration appends names
    // or assigns the whole list.
    List.clear();
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->GetServerProcedureNames(List);
}

// ProcedureDescription is written only by the administration and otherwise keeps the caller's
// text.
void TDataEngine::GetServerProcedure(const std::string &ProcedureName, std::string &ProcedureDescription) {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->GetServerProcedure(ProcedureName, ProcedureDescription);
}

// Only a name and a description travel through this call; the code of the procedure is not part of
// it.
void TDataEngine::AddServerProcedure(const std::string &ProcedureName, const std::string &ProcedureDescription) {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->AddServerProcedure(ProcedureName, ProcedureDescription);
}

void TDataEngine::ModifyServerProcedure(const std::string &ProcedureName, const std::string &ProcedureDescription) {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->ModifyServerProcedure(ProcedureName, ProcedureDescription);
}

// As with the other deletions, the caller gets no result and learns of a failure only through an
// exception.
void TDataEngine::DeleteServerProcedure(const std::string &ProcedureName) {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->DeleteServerProcedure(ProcedureName);
}

void TDataEngine::GetServerProcedureUserNames(const std::string &ProcedureName, std::vector<std::string> &List) {
    // The same rule as for database users: ProcedureName must not be a reference into List, which
    // is emptied before the name is used.
    List.clear();
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->GetServerProcedureUserNames(ProcedureName, List);
}

// TProcedureRight defines bit 0 alone, so a user who may execute the procedure has a mask with the
// value 1 set.
void TDataEngine::GetServerProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser,
                                         uint32_t &UserRights) {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->GetServerProcedureUser(ProcedureName, AuthorizedUser, UserRights);
}

// The mask for prExecute is 1 << 0 = 1. The enumerator itself is 0, and passing it would assign no
// right.
void TDataEngine::AddServerProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser,
                                         uint32_t RightsToAssign) {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->AddServerProcedureUser(ProcedureName, AuthorizedUser, RightsToAssign);
}

void TDataEngine::ModifyServerProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser,
                                            uint32_t RightsToAssign) {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->ModifyServerProcedureUser(ProcedureName, AuthorizedUser, RightsToAssign);
}

void TDataEngine::DeleteServerProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser) {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->DeleteServerProcedureUser(ProcedureName, AuthorizedUser);
}

void TDataEngine::GetServerEventNames(std::vector<std::string> &List) {
    List.clear();
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->GetServerEventNames(List);
}

// Event is not reset first. Without an administration a newly constructed one still reads as a
// single run with zero dates, which cannot be told from a real answer.
void TDataEngine::GetServerEvent(const std::string &EventName, TRemoteEvent &Event) {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->GetServerEvent(EventName, Event);
}

// The structure is passed whole, including LastRun, which is not stripped here although it is
// meant for reading only.
void TDataEngine::AddServerEvent(const std::string &EventName, const TRemoteEvent &Event) {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->AddServerEvent(EventName, Event);
}

// EventName is separate because TRemoteEvent has no name field; an event fetched with
// GetServerEvent must be sent back together with its name.
void TDataEngine::ModifyServerEvent(const std::string &EventName, const TRemoteEvent &Event) {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->ModifyServerEvent(EventName, Event);
}

void TDataEngine::DeleteServerEvent(const std::string &EventName) {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->DeleteServerEvent(EventName);
}

// Config keeps its contents without an administration, so zeros and empty lists may be mere
// defaults.
void TDataEngine::GetServerConfig(TRemoteConfig &Config) {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->GetServerConfig(Config);
}

// Every setting travels at once. A caller changing one starts from GetServerConfig, because a
// default TRemoteConfig carries zero limits and empty address lists.
void TDataEngine::ModifyServerConfig(const TRemoteConfig &Config) {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->ModifyServerConfig(Config);
}

int32_t TDataEngine::GetServerLogCount() {
    TServerAdministration *administration = AdministrationOf(FServer.get());
    // 0 stands for an empty log as well as for no administration, so a loop over the records runs
    // zero times in both cases.
    return administration ? administration->GetServerLogCount() : 0;
}

// LogRecord must have room for the 416 bytes of a record, as no size is passed. Without an
// administration the buffer is not written at all.
void TDataEngine::GetServerLogRecord(int32_t Number, uint8_t *LogRecord) {
    if (TServerAdministration *administration = AdministrationOf(FServer.get()))
        administration->GetServerLogRecord(Number, LogRecord);
}

rtl::TDateTime TDataEngine::GetServerUTCDateTime() {
    TServerAdministration *administration = AdministrationOf(FServer.get());
    // The fallback is a zero date-time, not this machine's clock.
    return administration ? administration->GetServerUTCDateTime() : 0;
}

// The number is returned unconverted, in whatever unit the administration counts; 0 also means
// that none answered.
int64_t TDataEngine::GetServerUpTime() {
    TServerAdministration *administration = AdministrationOf(FServer.get());
    return administration ? administration->GetServerUpTime() : 0;
}

double TDataEngine::GetServerMemoryUsage() {
    TServerAdministration *administration = AdministrationOf(FServer.get());
    return administration ? administration->GetServerMemoryUsage() : 0;
}

int32_t TDataEngine::GetServerSessionCount() {
    TServerAdministration *administration = AdministrationOf(FServer.get());
    return administration ? administration->GetServerSessionCount() : 0;
}

// This count and GetServerSessionCount come from separate calls, so the two need not describe the
// same moment.
int32_t TDataEngine::GetServerConnectedSessionCount() {
    TServerAdministration *administration = AdministrationOf(FServer.get());
    return administration ? administration->GetServerConnectedSessionCount() : 0;
}

// On false without an administration Info is untouched, so the result is tested before Info is
// read. The identifier that DisconnectServerSession and RemoveServerSession take is
// Info.SessionID, not SessionNum.
bool TDataEngine::GetServerSessionInfo(int32_t SessionNum, TRemoteSessionInfo &Info) {
    TServerAdministration *administration = AdministrationOf(FServer.get());
    return administration ? administration->GetServerSessionInfo(SessionNum, Info) : false;
}

bool TDataEngine::DisconnectServerSession(int32_t SessionID) {
    TServerAdministration *administration = AdministrationOf(FServer.get());
    // False covers both an engine without an administration and a false from the administration
    // itself.
    return administration ? administration->DisconnectServerSession(SessionID) : false;
}

bool TDataEngine::RemoveServerSession(int32_t SessionID) {
    TServerAdministration *administration = AdministrationOf(FServer.get());
    return administration ? administration->RemoveServerSession(SessionID) : false;
}

} // namespace engine
