// The server administration of the engine component (its own server,
// through the engine object) and of the session component (a remote
// server's administration port, through the session's remote requests),
// with the conversions of rights and events they share.
#include "engine/components/server_administration.h"

#include <algorithm>

#include "engine/components/engine_component.h"
#include "engine/components/session_component.h"
#include "engine/sessions/data_session.h"
#include "platform/db/database_error.h"
#include "platform/rtl/string_list.h"

namespace engine {

// ---- conversions ----

namespace {

// Bits 0 up to drRestore, built from the highest right: shifting 1 one place past it and
// subtracting 1 sets all the lower bits. If the last right were number 3, this would give (1 << 4)
// - 1 = 15. A right added after drRestore is cut off until this constant and the loop in
// DatabaseRightsFromBits name the new last one.
constexpr uint32_t DatabaseRightsMask = (1u << (drRestore + 1)) - 1;

} // namespace

// The set already keeps right n at bit n, so converting is just a matter of masking. The engine is
// never handed a bit beyond the last known right.
uint32_t DatabaseRightsToBits(TDatabaseRights Rights) {
    return Rights.Bits() & DatabaseRightsMask;
}

// Rebuilds the set one right at a time instead of taking the number over whole, so a bit that
// stands for no known right cannot get into the set. With bits 5 (binary 101), the rights numbered
// 0 and 2 are included if they lie between drRead and drRestore. The upper bound is inclusive, or
// the last right would be lost.
TDatabaseRights DatabaseRightsFromBits(uint32_t Bits) {
    TDatabaseRights rights;
    for (uint8_t right = drRead; right <= drRestore; ++right)
        if (Bits & (1u << right))
            rights.Include(static_cast<TDatabaseRight>(right));
    return rights;
}

// There is a single procedure right, so the result is 1 or 0. It is written out here and does not
// depend on the number prExecute has in its enumeration.
uint32_t ProcedureRightsToBits(TProcedureRights Rights) {
    return Rights.Contains(prExecute) ? 1u : 0u;
}

// Looks at the lowest bit and drops the rest: 3 gives the execute right, 2 gives an empty set.
TProcedureRights ProcedureRightsFromBits(uint32_t Bits) {
    return (Bits & 1u) ? TProcedureRights{prExecute} : TProcedureRights{};
}

// Copies field by field, moving the two day values from counting at 0 to counting at 1.
// ComponentEvent is the inverse, so a field added to one belongs in the other too, or it is lost
// when an event is read and written back.
TRemoteEvent EngineEvent(const TServerEvent &Event) {
    TRemoteEvent event;
    event.Description = Event.Description;
    event.RunType = Event.RunType;
    event.StartDate = Event.StartDate;
    event.EndDate = Event.EndDate;
    event.StartTime = Event.StartTime;
    event.EndTime = Event.EndTime;
    event.Interval = Event.Interval;
    event.Days = Event.Days;
    // The enumeration goes on past the 31 dates with five relative days, so md1st (0) becomes 1,
    // md31st (30) becomes 31 and mdLastDayOfWeek (35) becomes 36. The addition is done in int,
    // hence the cast back to a byte.
    event.DayOfMonth = static_cast<uint8_t>(Event.DayOfMonth + 1);
    // Sunday (0) becomes 1 and Saturday (6) becomes 7.
    event.DayOfWeek = static_cast<uint8_t>(Event.DayOfWeek + 1);
    event.Months = Event.Months;
    event.LastRun = Event.LastRun;
    return event;
}

// Takes values that may have come from another server, so the run type and both days are brought
// into range before they are cast to their enumerations. Values in range survive a trip through
// EngineEvent and back unchanged.
TServerEvent ComponentEvent(const TRemoteEvent &Event) {
    // A day the engine left at 0 (none) reads as the first.
    auto fromEngine = [](uint8_t Day, uint8_t Last) {
        // Zero is tested before the subtraction because 0 - 1 cast to a byte would be 255, which
        // is no day at all. Too large a day ends at the last one: for the day of the month, 40 is
        // cut to 36 and becomes 35, mdLastDayOfWeek.
        return static_cast<uint8_t>(Day == 0 ? 0 : std::min(Day, Last) - 1);
    };
    TServerEvent event;
    event.Description = Event.Description;
    // A run type above rtMonthly is read as rtMonthly. The template argument is spelled out
    // because the two operands have different types and std::min could not deduce one.
    event.RunType = static_cast<TEventRunType>(std::min<uint8_t>(Event.RunType, rtMonthly));
    event.StartDate = Event.StartDate;
    event.EndDate = Event.EndDate;
    event.StartTime = Event.StartTime;
    event.EndTime = Event.EndTime;
    event.Interval = Event.Interval;
    event.Days = Event.Days;
    // The limit is given in the engine's counting, hence the + 1: the highest day accepted as it
    // stands is 36.
    event.DayOfMonth = static_cast<TEventDayOfMonth>(fromEngine(Event.DayOfMonth, mdLastDayOfWeek + 1));
    // Here the limit is 7, so 7 becomes wdSaturday and anything above it does as well.
    event.DayOfWeek = static_cast<TEventDayOfWeek>(fromEngine(Event.DayOfWeek, wdSaturday + 1));
    event.Months = Event.Months;
    event.LastRun = Event.LastRun;
    return event;
}

// Replaces the contents of the list and does not append to them. The name operations below call it
// after their request has returned, so a request that raises leaves the caller's list as it was.
void FillStrings(rtl::TStringList &List, const std::vector<std::string> &Names) {
    List.Clear();
    for (const std::string &name : Names)
        List.Add(name);
}

// The way back from FillStrings: the names are copied in index order, so the list may change or go
// away afterwards without touching the result. An empty list gives an empty vector.
std::vector<std::string> StringsOf(const rtl::TStringList &List) {
    std::vector<std::string> names;
    for (int i = 0; i < List.Count(); ++i)
        names.push_back(List.Strings(i));
    return names;
}

// ---- the engine component ----

void TDUVUZOEngine::CheckEngineActive() const {
    // The guard at the head of each engine operation below. It raises instead of starting the
    // engine, so a caller has to activate the engine component first. FHandle itself is read here
    // without a test and must already exist.
    if (!FHandle->Initialized())
        db::DatabaseError("Cannot perform this operation when the engine is not active", this);
}

// Starting the engine and starting its server are separate steps: the engine must already be
// initialized, and this call does not do that on its own.
void TDUVUZOEngine::StartMainServer() {
    CheckEngineActive();
    FHandle->StartMainServer();
}

// Stops the main server and leaves the engine initialized, as nothing here deactivates it. The
// other engine operations therefore still pass their check afterwards.
void TDUVUZOEngine::StopMainServer() {
    CheckEngineActive();
    FHandle->StopMainServer();
}

// The administration server has its own start and stop, apart from the main server's. Starting one
// does not start the other from here.
void TDUVUZOEngine::StartAdminServer() {
    CheckEngineActive();
    FHandle->StartAdminServer();
}

// Passes on the stop for the administration server alone; the main server needs StopMainServer.
void TDUVUZOEngine::StopAdminServer() {
    CheckEngineActive();
    FHandle->StopAdminServer();
}

// ---- the session component ----

void TDUVUZOSession::StartRemoteServer() {
    // The check comes before FHandle is used, because there is no engine session behind an
    // inactive component. Unlike Handle(), the administration calls do not start the session on
    // demand, they raise. The session type is not looked at here.
    CheckActive();
    FHandle->RemoteSession().StartRemoteServer();
}

// This concerns the server at the other end. The component's own session is not stopped by it:
// FHandle stays set until StopSession runs.
void TDUVUZOSession::StopRemoteServer() {
    CheckActive();
    FHandle->RemoteSession().StopRemoteServer();
}

// Asks through the remote session on each call and keeps nothing in the component, as do the other
// remote getters that follow. A caller needing the same value several times should hold on to it.
rtl::TDateTime TDUVUZOSession::GetRemoteDateTime() {
    CheckActive();
    return FHandle->RemoteSession().GetRemoteDateTime();
}

std::string TDUVUZOSession::GetRemoteServerName() {
    CheckActive();
    return FHandle->RemoteSession().GetRemoteServerName();
}

std::string TDUVUZOSession::GetRemoteServerDescription() {
    CheckActive();
    return FHandle->RemoteSession().GetRemoteServerDescription();
}

// The address the server reports for its main port, not FRemoteAddress, which is the address this
// component was told to connect to.
std::string TDUVUZOSession::GetRemoteMainAddress() {
    CheckActive();
    return FHandle->RemoteSession().GetRemoteMainAddress();
}

// Likewise the server's own setting; the port this session connects to is FRemotePort.
int32_t TDUVUZOSession::GetRemoteMainPort() {
    CheckActive();
    return FHandle->RemoteSession().GetRemoteMainPort();
}

int32_t TDUVUZOSession::GetRemoteMainThreadCacheSize() {
    CheckActive();
    return FHandle->RemoteSession().GetRemoteMainThreadCacheSize();
}

// The administration port's counterpart of GetRemoteMainAddress. Both are fetched through the same
// remote session.
std::string TDUVUZOSession::GetRemoteAdminAddress() {
    CheckActive();
    return FHandle->RemoteSession().GetRemoteAdminAddress();
}

int32_t TDUVUZOSession::GetRemoteAdminPort() {
    CheckActive();
    return FHandle->RemoteSession().GetRemoteAdminPort();
}

int32_t TDUVUZOSession::GetRemoteAdminThreadCacheSize() {
    CheckActive();
    return FHandle->RemoteSession().GetRemoteAdminThreadCacheSize();
}

// The version at the server's end. EngineVersion gives the one built into this side and needs no
// active session, so the two together let a caller compare both ends.
std::string TDUVUZOSession::GetRemoteEngineVersion() {
    CheckActive();
    return FHandle->RemoteSession().GetRemoteEngineVersion();
}

// ---- both forms, operation by operation ----

void TDUVUZOEngine::GetServerUserNames(rtl::TStringList &List) {
    // From here on the operations come in pairs, the engine's own server first and the remote
    // server second. Both take the same arguments and differ in their guard and in the object they
    // call, so a change to one form usually has to be made to its twin.
    CheckEngineActive();
    std::vector<std::string> names;
    // The engine deals in vectors and the component in string lists. The local vector stands
    // between them, and the caller's list is not touched until the names are complete.
    FHandle->GetServerUserNames(names);
    FillStrings(List, names);
}

void TDUVUZOSession::GetRemoteUserNames(rtl::TStringList &List) {
    CheckActive();
    std::vector<std::string> names;
    // An exception from the request skips FillStrings, so the list keeps its earlier names.
    FHandle->RemoteSession().GetRemoteUserNames(names);
    FillStrings(List, names);
}

// The four results are the caller's own variables, handed straight to the engine. Nothing is
// buffered here, so after an exception they should not be relied on.
void TDUVUZOEngine::GetServerUser(const std::string &UserName, std::string &UserPassword, std::string &UserDescription,
                                  bool &IsAdministrator, uint16_t &MaxConnections) {
    CheckEngineActive();
    FHandle->GetServerUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections);
}

// The order of the results is the same as in GetServerUser, which lets a caller treat both forms
// alike.
void TDUVUZOSession::GetRemoteUser(const std::string &UserName, std::string &UserPassword, std::string &UserDescription,
                                   bool &IsAdministrator, uint16_t &MaxConnections) {
    CheckActive();
    FHandle->RemoteSession().GetRemoteUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections);
}

// The password and description are passed on as given, and whether the name is already taken is
// for the engine to decide. No list of users is kept on this side that would have to be brought up
// to date.
void TDUVUZOEngine::AddServerUser(const std::string &UserName, const std::string &UserPassword,
                                  const std::string &UserDescription, bool IsAdministrator, uint16_t MaxConnections) {
    CheckEngineActive();
    FHandle->AddServerUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections);
}

void TDUVUZOSession::AddRemoteUser(const std::string &UserName, const std::string &UserPassword,
                                   const std::string &UserDescription, bool IsAdministrator, uint16_t MaxConnections) {
    CheckActive();
    FHandle->RemoteSession().AddRemoteUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections);
}

// Takes the full set of values, with no way to mark one as unchanged. To alter just the
// description, read the user with GetServerUser first and hand the other values back.
void TDUVUZOEngine::ModifyServerUser(const std::string &UserName, const std::string &UserPassword,
                                     const std::string &UserDescription, bool IsAdministrator,
                                     uint16_t MaxConnections) {
    CheckEngineActive();
    FHandle->ModifyServerUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections);
}

// The same holds here: values that should stay have to be read with GetRemoteUser and passed
// again.
void TDUVUZOSession::ModifyRemoteUser(const std::string &UserName, const std::string &UserPassword,
                                      const std::string &UserDescription, bool IsAdministrator,
                                      uint16_t MaxConnections) {
    CheckActive();
    FHandle->RemoteSession().ModifyRemoteUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections);
}

// Changes the password without the caller having to supply the description, the administrator flag
// and the connection limit, as ModifyServerUser would require.
void TDUVUZOEngine::ModifyServerUserPassword(const std::string &UserName, const std::string &UserPassword) {
    CheckEngineActive();
    FHandle->ModifyServerUserPassword(UserName, UserPassword);
}

void TDUVUZOSession::ModifyRemoteUserPassword(const std::string &UserName, const std::string &UserPassword) {
    CheckActive();
    FHandle->RemoteSession().ModifyRemoteUserPassword(UserName, UserPassword);
}

// Takes the name alone. Name lists filled earlier are copies and still show the user until they
// are fetched again.
void TDUVUZOEngine::DeleteServerUser(const std::string &UserName) {
    CheckEngineActive();
    FHandle->DeleteServerUser(UserName);
}

void TDUVUZOSession::DeleteRemoteUser(const std::string &UserName) {
    CheckActive();
    FHandle->RemoteSession().DeleteRemoteUser(UserName);
}

// Lists the databases set up on the server. TDUVUZOSession::GetDatabaseNames is something else: it
// lists the database components attached to a session.
void TDUVUZOEngine::GetServerDatabaseNames(rtl::TStringList &List) {
    CheckEngineActive();
    std::vector<std::string> names;
    FHandle->GetServerDatabaseNames(names);
    FillStrings(List, names);
}

void TDUVUZOSession::GetRemoteDatabaseNames(rtl::TStringList &List) {
    CheckActive();
    std::vector<std::string> names;
    FHandle->RemoteSession().GetRemoteDatabaseNames(names);
    FillStrings(List, names);
}

// ServerPath is a result here and an argument in AddServerDatabase, so a database can be read and
// then written back with ModifyServerDatabase.
void TDUVUZOEngine::GetServerDatabase(const std::string &DatabaseName, std::string &DatabaseDescription,
                                      std::string &ServerPath) {
    CheckEngineActive();
    FHandle->GetServerDatabase(DatabaseName, DatabaseDescription, ServerPath);
}

void TDUVUZOSession::GetRemoteDatabase(const std::string &DatabaseName, std::string &DatabaseDescription,
                                       std::string &ServerPath) {
    CheckActive();
    FHandle->RemoteSession().GetRemoteDatabase(DatabaseName, DatabaseDescription, ServerPath);
}

void TDUVUZOEngine::AddServerDatabase(const std::string &DatabaseName, const std::string &DatabaseDescription,
                                      const std::string &ServerPath) {
    CheckEngineActive();
    FHandle->AddServerDatabase(DatabaseName, DatabaseDescription, ServerPath);
}

void TDUVUZOSession::AddRemoteDatabase(const std::string &DatabaseName, const std::string &DatabaseDescription,
                                       const std::string &ServerPath) {
    CheckActive();
    FHandle->RemoteSession().AddRemoteDatabase(DatabaseName, DatabaseDescription, ServerPath);
}

// The name picks the database and the other two values are its new settings. A new name cannot be
// given through this call.
void TDUVUZOEngine::ModifyServerDatabase(const std::string &DatabaseName, const std::string &DatabaseDescription,
                                         const std::string &ServerPath) {
    CheckEngineActive();
    FHandle->ModifyServerDatabase(DatabaseName, DatabaseDescription, ServerPath);
}

void TDUVUZOSession::ModifyRemoteDatabase(const std::string &DatabaseName, const std::string &DatabaseDescription,
                                          const std::string &ServerPath) {
    CheckActive();
    FHandle->RemoteSession().ModifyRemoteDatabase(DatabaseName, DatabaseDescription, ServerPath);
}

void TDUVUZOEngine::DeleteServerDatabase(const std::string &DatabaseName) {
    CheckEngineActive();
    FHandle->DeleteServerDatabase(DatabaseName);
}

// Sends the request and changes nothing in the component: FDatabases, the session's list of
// database components, is not searched for the name.
void TDUVUZOSession::DeleteRemoteDatabase(const std::string &DatabaseName) {
    CheckActive();
    FHandle->RemoteSession().DeleteRemoteDatabase(DatabaseName);
}

// The users are those of one database, so its name goes along with the request. GetServerUserNames
// is the list for the server as a whole.
void TDUVUZOEngine::GetServerDatabaseUserNames(const std::string &DatabaseName, rtl::TStringList &List) {
    CheckEngineActive();
    std::vector<std::string> names;
    FHandle->GetServerDatabaseUserNames(DatabaseName, names);
    FillStrings(List, names);
}

void TDUVUZOSession::GetRemoteDatabaseUserNames(const std::string &DatabaseName, rtl::TStringList &List) {
    CheckActive();
    std::vector<std::string> names;
    FHandle->RemoteSession().GetRemoteDatabaseUserNames(DatabaseName, names);
    FillStrings(List, names);
}

// UserRights goes in as well as out. Its present value is the starting value of the bits, so if
// the engine left them alone the caller would get its own rights back.
void TDUVUZOEngine::GetServerDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser,
                                          TDatabaseRights &UserRights) {
    CheckEngineActive();
    uint32_t bits = DatabaseRightsToBits(UserRights);
    FHandle->GetServerDatabaseUser(DatabaseName, AuthorizedUser, bits);
    // Assigned last, after the call has returned, so an exception leaves the caller's rights
    // unchanged.
    UserRights = DatabaseRightsFromBits(bits);
}

void TDUVUZOSession::GetRemoteDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser,
                                           TDatabaseRights &UserRights) {
    CheckActive();
    // The bits travel as a plain number, and the set is a matter for the component side. Bits
    // without a known right are dropped on the way out and again on the way back.
    uint32_t bits = DatabaseRightsToBits(UserRights);
    FHandle->RemoteSession().GetRemoteDatabaseUser(DatabaseName, AuthorizedUser, bits);
    UserRights = DatabaseRightsFromBits(bits);
}

// The set is turned into bits in the argument itself. An empty set gives 0 and is passed on like
// any other value, not refused.
void TDUVUZOEngine::AddServerDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser,
                                          TDatabaseRights RightsToAssign) {
    CheckEngineActive();
    FHandle->AddServerDatabaseUser(DatabaseName, AuthorizedUser, DatabaseRightsToBits(RightsToAssign));
}

void TDUVUZOSession::AddRemoteDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser,
                                           TDatabaseRights RightsToAssign) {
    CheckActive();
    FHandle->RemoteSession().AddRemoteDatabaseUser(DatabaseName, AuthorizedUser, DatabaseRightsToBits(RightsToAssign));
}

// The bits sent hold the complete set that was passed, with no merging here. To add one right, get
// the present set with GetServerDatabaseUser, include the right and pass the result.
void TDUVUZOEngine::ModifyServerDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser,
                                             TDatabaseRights RightsToAssign) {
    CheckEngineActive();
    FHandle->ModifyServerDatabaseUser(DatabaseName, AuthorizedUser, DatabaseRightsToBits(RightsToAssign));
}

// As with the engine's form, no earlier rights are read or merged before the request goes out.
void TDUVUZOSession::ModifyRemoteDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser,
                                              TDatabaseRights RightsToAssign) {
    CheckActive();
    FHandle->RemoteSession().ModifyRemoteDatabaseUser(DatabaseName, AuthorizedUser,
                                                      DatabaseRightsToBits(RightsToAssign));
}

// Names both the database and the user, so the request is about this one pairing and not about the
// server's user as such.
void TDUVUZOEngine::DeleteServerDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser) {
    CheckEngineActive();
    FHandle->DeleteServerDatabaseUser(DatabaseName, AuthorizedUser);
}

void TDUVUZOSession::DeleteRemoteDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser) {
    CheckActive();
    FHandle->RemoteSession().DeleteRemoteDatabaseUser(DatabaseName, AuthorizedUser);
}

void TDUVUZOEngine::GetServerProcedureNames(rtl::TStringList &List) {
    CheckEngineActive();
    std::vector<std::string> names;
    FHandle->GetServerProcedureNames(names);
    FillStrings(List, names);
}

void TDUVUZOSession::GetRemoteProcedureNames(rtl::TStringList &List) {
    CheckActive();
    std::vector<std::string> names;
    FHandle->RemoteSession().GetRemoteProcedureNames(names);
    FillStrings(List, names);
}

// A procedure is described by its name and one text, so there is a single result to fill in.
void TDUVUZOEngine::GetServerProcedure(const std::string &ProcedureName, std::string &ProcedureDescription) {
    CheckEngineActive();
    FHandle->GetServerProcedure(ProcedureName, ProcedureDescription);
}

void TDUVUZOSession::GetRemoteProcedure(const std::string &ProcedureName, std::string &ProcedureDescription) {
    CheckActive();
    FHandle->RemoteSession().GetRemoteProcedure(ProcedureName, ProcedureDescription);
}

void TDUVUZOEngine::AddServerProcedure(const std::string &ProcedureName, const std::string &ProcedureDescription) {
    CheckEngineActive();
    FHandle->AddServerProcedure(ProcedureName, ProcedureDescription);
}

void TDUVUZOSession::AddRemoteProcedure(const std::string &ProcedureName, const std::string &ProcedureDescription) {
    CheckActive();
    FHandle->RemoteSession().AddRemoteProcedure(ProcedureName, ProcedureDescription);
}

// The name selects the procedure, and the description is the one thing that can be changed about
// it here.
void TDUVUZOEngine::ModifyServerProcedure(const std::string &ProcedureName, const std::string &ProcedureDescription) {
    CheckEngineActive();
    FHandle->ModifyServerProcedure(ProcedureName, ProcedureDescription);
}

void TDUVUZOSession::ModifyRemoteProcedure(const std::string &ProcedureName, const std::string &ProcedureDescription) {
    CheckActive();
    FHandle->RemoteSession().ModifyRemoteProcedure(ProcedureName, ProcedureDescription);
}

void TDUVUZOEngine::DeleteServerProcedure(const std::string &ProcedureName) {
    CheckEngineActive();
    FHandle->DeleteServerProcedure(ProcedureName);
}

void TDUVUZOSession::DeleteRemoteProcedure(const std::string &ProcedureName) {
    CheckActive();
    FHandle->RemoteSession().DeleteRemoteProcedure(ProcedureName);
}

// Works like the list of a database's users, with the procedure name choosing whose users are
// returned.
void TDUVUZOEngine::GetServerProcedureUserNames(const std::string &ProcedureName, rtl::TStringList &List) {
    CheckEngineActive();
    std::vector<std::string> names;
    FHandle->GetServerProcedureUserNames(ProcedureName, names);
    FillStrings(List, names);
}

void TDUVUZOSession::GetRemoteProcedureUserNames(const std::string &ProcedureName, rtl::TStringList &List) {
    CheckActive();
    std::vector<std::string> names;
    FHandle->RemoteSession().GetRemoteProcedureUserNames(ProcedureName, names);
    FillStrings(List, names);
}

// Follows the pattern of GetServerDatabaseUser, but with the single procedure right: the bits
// start at 0 or 1, and only the lowest one counts afterwards.
void TDUVUZOEngine::GetServerProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser,
                                           TProcedureRights &UserRights) {
    CheckEngineActive();
    uint32_t bits = ProcedureRightsToBits(UserRights);
    FHandle->GetServerProcedureUser(ProcedureName, AuthorizedUser, bits);
    UserRights = ProcedureRightsFromBits(bits);
}

void TDUVUZOSession::GetRemoteProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser,
                                            TProcedureRights &UserRights) {
    CheckActive();
    uint32_t bits = ProcedureRightsToBits(UserRights);
    FHandle->RemoteSession().GetRemoteProcedureUser(ProcedureName, AuthorizedUser, bits);
    UserRights = ProcedureRightsFromBits(bits);
}

// What goes to the engine is 1 for the execute right and 0 for an empty set.
void TDUVUZOEngine::AddServerProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser,
                                           TProcedureRights RightsToAssign) {
    CheckEngineActive();
    FHandle->AddServerProcedureUser(ProcedureName, AuthorizedUser, ProcedureRightsToBits(RightsToAssign));
}

void TDUVUZOSession::AddRemoteProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser,
                                            TProcedureRights RightsToAssign) {
    CheckActive();
    FHandle->RemoteSession().AddRemoteProcedureUser(ProcedureName, AuthorizedUser,
                                                    ProcedureRightsToBits(RightsToAssign));
}

void TDUVUZOEngine::ModifyServerProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser,
                                              TProcedureRights RightsToAssign) {
    CheckEngineActive();
    FHandle->ModifyServerProcedureUser(ProcedureName, AuthorizedUser, ProcedureRightsToBits(RightsToAssign));
}

// Passing an empty set sends 0, which is not the same request as DeleteRemoteProcedureUser.
void TDUVUZOSession::ModifyRemoteProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser,
                                               TProcedureRights RightsToAssign) {
    CheckActive();
    FHandle->RemoteSession().ModifyRemoteProcedureUser(ProcedureName, AuthorizedUser,
                                                       ProcedureRightsToBits(RightsToAssign));
}

void TDUVUZOEngine::DeleteServerProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser) {
    CheckEngineActive();
    FHandle->DeleteServerProcedureUser(ProcedureName, AuthorizedUser);
}

void TDUVUZOSession::DeleteRemoteProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser) {
    CheckActive();
    FHandle->RemoteSession().DeleteRemoteProcedureUser(ProcedureName, AuthorizedUser);
}

void TDUVUZOEngine::GetServerEventNames(rtl::TStringList &List) {
    CheckEngineActive();
    std::vector<std::string> names;
    FHandle->GetServerEventNames(names);
    FillStrings(List, names);
}

void TDUVUZOSession::GetRemoteEventNames(rtl::TStringList &List) {
    CheckActive();
    std::vector<std::string> names;
    FHandle->RemoteSession().GetRemoteEventNames(names);
    FillStrings(List, names);
}

// The event is converted on the way in too, so a field the engine does not write comes back with
// the caller's own value. A day makes the trip unchanged: md5th (4) goes in as 5 and returns as 4.
void TDUVUZOEngine::GetServerEvent(const std::string &EventName, TServerEvent &Event) {
    CheckEngineActive();
    TRemoteEvent event = EngineEvent(Event);
    FHandle->GetServerEvent(EventName, event);
    // The caller's event is replaced as a whole, and only once the request has succeeded.
    Event = ComponentEvent(event);
}

void TDUVUZOSession::GetRemoteEvent(const std::string &EventName, TServerEvent &Event) {
    CheckActive();
    TRemoteEvent event = EngineEvent(Event);
    // The server fills the local copy, whose days count from 1. Handing it to the caller without
    // ComponentEvent would put each day one too high.
    FHandle->RemoteSession().GetRemoteEvent(EventName, event);
    Event = ComponentEvent(event);
}

// The temporary from EngineEvent carries the days in the engine's counting. LastRun is copied
// along with the rest although it is meant as a returned value.
void TDUVUZOEngine::AddServerEvent(const std::string &EventName, const TServerEvent &Event) {
    CheckEngineActive();
    FHandle->AddServerEvent(EventName, EngineEvent(Event));
}

void TDUVUZOSession::AddRemoteEvent(const std::string &EventName, const TServerEvent &Event) {
    CheckActive();
    FHandle->RemoteSession().AddRemoteEvent(EventName, EngineEvent(Event));
}

// The whole event goes out, so start from one read with GetServerEvent. A freshly made
// TServerEvent would send its defaults, such as rtOnce and an interval of 0.
void TDUVUZOEngine::ModifyServerEvent(const std::string &EventName, const TServerEvent &Event) {
    CheckEngineActive();
    FHandle->ModifyServerEvent(EventName, EngineEvent(Event));
}

void TDUVUZOSession::ModifyRemoteEvent(const std::string &EventName, const TServerEvent &Event) {
    CheckActive();
    FHandle->RemoteSession().ModifyRemoteEvent(EventName, EngineEvent(Event));
}

void TDUVUZOEngine::DeleteServerEvent(const std::string &EventName) {
    CheckEngineActive();
    FHandle->DeleteServerEvent(EventName);
}

void TDUVUZOSession::DeleteRemoteEvent(const std::string &EventName) {
    CheckActive();
    FHandle->RemoteSession().DeleteRemoteEvent(EventName);
}

// The configuration has the same type on both sides, so unlike events and rights it needs no
// conversion.
void TDUVUZOEngine::GetServerConfig(TRemoteConfig &Config) {
    CheckEngineActive();
    FHandle->GetServerConfig(Config);
}

void TDUVUZOSession::GetRemoteConfig(TRemoteConfig &Config) {
    CheckActive();
    FHandle->RemoteSession().GetRemoteConfig(Config);
}

void TDUVUZOEngine::ModifyServerConfig(const TRemoteConfig &Config) {
    CheckEngineActive();
    FHandle->ModifyServerConfig(Config);
}

// Passes the complete structure. Read it with GetRemoteConfig first and change the fields in
// question, so that the others go back with the values they had.
void TDUVUZOSession::ModifyRemoteConfig(const TRemoteConfig &Config) {
    CheckActive();
    FHandle->RemoteSession().ModifyRemoteConfig(Config);
}

// Gives the number of records at this moment. The count and the records are fetched by separate
// calls, so the log may change between them.
int32_t TDUVUZOEngine::GetServerLogCount() {
    CheckEngineActive();
    return FHandle->GetServerLogCount();
}

int32_t TDUVUZOSession::GetRemoteLogCount() {
    CheckActive();
    return FHandle->RemoteSession().GetRemoteLogCount();
}

// The engine hands over a log entry as raw bytes of a fixed size, and decoding them into a record
// is done here.
TLogRecord TDUVUZOEngine::GetServerLogRecord(int32_t Number) {
    CheckEngineActive();
    // Zeroed first, so any byte the engine does not fill is decoded as 0 and not as leftover stack
    // contents.
    uint8_t image[ServerLogRecordSize] = {};
    FHandle->GetServerLogRecord(Number, image);
    TLogRecord record;
    DecodeLogRecord(image, record);
    return record;
}

TLogRecord TDUVUZOSession::GetRemoteLogRecord(int32_t Number) {
    CheckActive();
    // No byte image here: the remote session already returns a decoded record.
    return FHandle->RemoteSession().GetRemoteLogRecord(Number);
}

// Asked of the engine like the other values, so the caller does not have to convert a local time
// itself.
rtl::TDateTime TDUVUZOEngine::GetServerUTCDateTime() {
    CheckEngineActive();
    return FHandle->GetServerUTCDateTime();
}

rtl::TDateTime TDUVUZOSession::GetRemoteUTCDateTime() {
    CheckActive();
    return FHandle->RemoteSession().GetRemoteUTCDateTime();
}

// Kept in 64 bits all the way through, so the value is not narrowed on its way to the caller.
int64_t TDUVUZOEngine::GetServerUpTime() {
    CheckEngineActive();
    return FHandle->GetServerUpTime();
}

int64_t TDUVUZOSession::GetRemoteUpTime() {
    CheckActive();
    return FHandle->RemoteSession().GetRemoteUpTime();
}

double TDUVUZOEngine::GetServerMemoryUsage() {
    CheckEngineActive();
    return FHandle->GetServerMemoryUsage();
}

double TDUVUZOSession::GetRemoteMemoryUsage() {
    CheckActive();
    return FHandle->RemoteSession().GetRemoteMemoryUsage();
}

// Counts sessions, while GetServerConnectedSessionCount asks for the connected ones. That is a
// separate request, so the two numbers can belong to slightly different moments.
int32_t TDUVUZOEngine::GetServerSessionCount() {
    CheckEngineActive();
    return FHandle->GetServerSessionCount();
}

int32_t TDUVUZOSession::GetRemoteSessionCount() {
    CheckActive();
    return FHandle->RemoteSession().GetRemoteSessionCount();
}

int32_t TDUVUZOEngine::GetServerConnectedSessionCount() {
    CheckEngineActive();
    return FHandle->GetServerConnectedSessionCount();
}

int32_t TDUVUZOSession::GetRemoteConnectedSessionCount() {
    CheckActive();
    return FHandle->RemoteSession().GetRemoteConnectedSessionCount();
}

bool TDUVUZOEngine::GetServerSessionInfo(int32_t SessionNum, TRemoteSessionInfo &Info) {
    CheckEngineActive();
    // The texts are only filled for a session that exists.
    TRemoteSessionInfo info = Info;
    // Works on a copy, so a session number that is not found returns false and leaves the caller's
    // structure exactly as it was.
    if (!FHandle->GetServerSessionInfo(SessionNum, info))
        return false;
    Info = info;
    return true;
}

// Hands the caller's structure straight to the remote session without the copy that
// GetServerSessionInfo makes. Look at the result before using Info.
bool TDUVUZOSession::GetRemoteSessionInfo(int32_t SessionNum, TRemoteSessionInfo &Info) {
    CheckActive();
    return FHandle->RemoteSession().GetRemoteSessionInfo(SessionNum, Info);
}

// Takes a session ID, whereas GetServerSessionInfo takes a session number; the two should not be
// mixed up. The engine's answer is returned as it is, so a false result raises nothing here and
// has to be tested.
bool TDUVUZOEngine::DisconnectServerSession(int32_t SessionID) {
    CheckEngineActive();
    return FHandle->DisconnectServerSession(SessionID);
}

bool TDUVUZOSession::DisconnectRemoteSession(int32_t SessionID) {
    CheckActive();
    return FHandle->RemoteSession().DisconnectRemoteSession(SessionID);
}

// A request of its own beside DisconnectServerSession. Neither calls the other here.
bool TDUVUZOEngine::RemoveServerSession(int32_t SessionID) {
    CheckEngineActive();
    return FHandle->RemoveServerSession(SessionID);
}

// The remote form also returns false without raising, so a caller working through a list of
// sessions can go on with the next one.
bool TDUVUZOSession::RemoveRemoteSession(int32_t SessionID) {
    CheckActive();
    return FHandle->RemoteSession().RemoveRemoteSession(SessionID);
}

} // namespace engine
