// The administration requests of a remote session. They share one shape: on
// a remote session, one request with its parameters packed in order and its
// reply read in order into the outputs, which are reset first; on a local
// session only the reset. Each operation below is one row: its code, what it
// sends and what it reads back, with the version gates of older servers.
#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "engine/remote/remote_session.h"
#include "engine/storage/errors/engine_error.h"

namespace engine {

namespace {

// The flags travel as a single parameter of N bytes, each 0 or 1, and not as N parameters.
template <size_t N> void PackFlags(TParamWriter &Writer, const std::array<bool, N> &Flags) {
    uint8_t bytes[N];
    for (size_t i = 0; i < N; ++i)
        bytes[i] = Flags[i] ? 1 : 0;
    Writer.Pack(bytes, N);
}

template <size_t N> void UnpackFlags(TParamReader &Reader, std::array<bool, N> &Flags) {
    uint8_t bytes[N];
    // The size must match exactly, since a different count would leave part of the local array
    // unset or the flags misplaced. Any nonzero byte then reads as true.
    if (Reader.Unpack(bytes, N) != N)
        RaiseEngineError(DUVUZO_UNCOMPRESS, TEngineErrorContext{});
    for (size_t i = 0; i < N; ++i)
        Flags[i] = bytes[i] != 0;
}

} // namespace

// The order of these calls is the wire order, and UnpackEvent has to follow it field by field. The
// C++ types of the fields choose how each is packed, so changing a field's type changes the
// request as well.
void PackEvent(TParamWriter &Writer, const TRemoteEvent &Event, bool WithLastRun) {
    Writer.PackString(Event.Description);
    Writer.PackValue(Event.RunType);
    Writer.PackValue(Event.StartDate);
    Writer.PackValue(Event.EndDate);
    Writer.PackValue(Event.StartTime);
    Writer.PackValue(Event.EndTime);
    Writer.PackValue(Event.Interval);
    PackFlags(Writer, Event.Days);
    Writer.PackValue(Event.DayOfMonth);
    Writer.PackValue(Event.DayOfWeek);
    PackFlags(Writer, Event.Months);
    // The last run comes at the end, so leaving it out shifts no other field. PackArg leaves it
    // out of requests, while ReadArg expects it in replies.
    if (WithLastRun)
        Writer.PackValue(Event.LastRun);
}

// Mirrors PackEvent. The types are spelled out here, so a field whose type changes in TRemoteEvent
// must be changed here too, or the two directions disagree.
void UnpackEvent(TParamReader &Reader, TRemoteEvent &Event, bool WithLastRun) {
    Event.Description = Reader.UnpackString();
    Event.RunType = Reader.UnpackValue<uint8_t>();
    Event.StartDate = Reader.UnpackValue<double>();
    Event.EndDate = Reader.UnpackValue<double>();
    Event.StartTime = Reader.UnpackValue<double>();
    Event.EndTime = Reader.UnpackValue<double>();
    Event.Interval = Reader.UnpackValue<uint16_t>();
    UnpackFlags(Reader, Event.Days);
    Event.DayOfMonth = Reader.UnpackValue<uint8_t>();
    Event.DayOfWeek = Reader.UnpackValue<uint8_t>();
    UnpackFlags(Reader, Event.Months);
    if (WithLastRun)
        Event.LastRun = Reader.UnpackValue<double>();
}

// Sends the whole configuration in the order in which UnpackConfig reads it. There is no version
// gate inside, so a new setting added here would go to older servers too.
void PackConfig(TParamWriter &Writer, const TRemoteConfig &Config) {
    Writer.PackValue<uint8_t>(Config.DenyLogins ? 1 : 0);
    Writer.PackValue(Config.MaxConnections);
    Writer.PackValue(Config.ConnectTimeout);
    Writer.PackValue(Config.DeadSessionInterval);
    Writer.PackValue(Config.DeadSessionExpires);
    Writer.PackValue(Config.MaxDeadSessions);
    Writer.PackString(Config.TempDirectory);
    Writer.PackStringList(Config.AuthorizedAddresses);
    Writer.PackStringList(Config.BlockedAddresses);
}

// Assigns straight into Config, so an error halfway leaves it partly filled; Administer clears it
// again in that case.
void UnpackConfig(TParamReader &Reader, TRemoteConfig &Config) {
    Config.DenyLogins = Reader.UnpackBoolean();
    Config.MaxConnections = Reader.UnpackValue<uint16_t>();
    Config.ConnectTimeout = Reader.UnpackValue<uint16_t>();
    Config.DeadSessionInterval = Reader.UnpackValue<uint16_t>();
    Config.DeadSessionExpires = Reader.UnpackValue<uint16_t>();
    Config.MaxDeadSessions = Reader.UnpackValue<uint16_t>();
    Config.TempDirectory = Reader.UnpackString();
    Config.AuthorizedAddresses = Reader.UnpackStringList();
    Config.BlockedAddresses = Reader.UnpackStringList();
}

namespace {

// A value that only servers of Version or later take.
template <typename T> struct TSince {
    // The lowest version that takes the value; a peer of exactly this version gets it.
    rtl::Currency Version;
    T Value;
};

// A reply value that servers older than Version do not send; Fallback
// stands for it then.
template <typename T> struct TReadSince {
    rtl::Currency Version;
    // Refers to the caller's variable, which lets the wrapper itself be a temporary in the call to
    // Administer.
    T &Target;
    // Stands in when a remote server is too old. A local session does not use it: there ResetArg
    // leaves a zero value.
    T Fallback;
};

// Recognises the wrapper whatever type it holds, which a plain std::is_same_v test could not do.
template <typename T> struct IsSince : std::false_type {};
template <typename T> struct IsSince<TSince<T>> : std::true_type {};
template <typename T> struct IsReadSince : std::false_type {};
template <typename T> struct IsReadSince<TReadSince<T>> : std::true_type {};

// Picks the wire form from the argument's type at compile time. The test for bool stands before
// the arithmetic one, because bool is arithmetic too and would otherwise not be turned into a byte
// of 0 or 1. A type with no branch stops the build, and only when it is used, since the assertion
// depends on T.
template <typename T> void PackArg(TParamWriter &Writer, rtl::Currency Peer, const T &Value) {
    if constexpr (std::is_same_v<T, bool>)
        Writer.PackValue<uint8_t>(Value ? 1 : 0);
    else if constexpr (std::is_arithmetic_v<T>)
        Writer.PackValue(Value);
    else if constexpr (std::is_convertible_v<const T &, std::string_view>)
        Writer.PackString(Value);
    else if constexpr (IsSince<T>::value) {
        // An older server gets no parameter at all, not a zero. Gated values stand last in their
        // requests, so the parameters before them keep their positions.
        if (Peer >= Value.Version)
            PackArg(Writer, Peer, Value.Value);
    } else if constexpr (std::is_same_v<T, TRemoteEvent>)
        PackEvent(Writer, Value, false);
    else if constexpr (std::is_same_v<T, TRemoteConfig>)
        PackConfig(Writer, Value);
    else
        static_assert(!sizeof(T), "no wire form for this administration value");
}

// The reading counterpart of PackArg, also chosen by type. Text must be a std::string here, since
// the target has to own what it receives, while PackArg accepts whatever converts to a string
// view.
template <typename T> void ReadArg(TParamReader &Reader, rtl::Currency Peer, T &Value) {
    if constexpr (std::is_same_v<T, bool>)
        Value = Reader.UnpackBoolean();
    else if constexpr (std::is_arithmetic_v<T>)
        Value = Reader.UnpackValue<T>();
    else if constexpr (std::is_same_v<T, std::string>)
        Value = Reader.UnpackString();
    else if constexpr (std::is_same_v<T, std::vector<std::string>>)
        Value = Reader.UnpackStringList();
    else if constexpr (IsReadSince<T>::value) {
        // For an older server nothing is taken from the reply, so a value read after this one
        // would still be found in its place.
        if (Peer >= Value.Version)
            ReadArg(Reader, Peer, Value.Target);
        else
            Value.Target = Value.Fallback;
    } else if constexpr (std::is_same_v<T, TRemoteEvent>)
        UnpackEvent(Reader, Value, true);
    else if constexpr (std::is_same_v<T, TRemoteConfig>)
        UnpackConfig(Reader, Value);
    else if constexpr (std::is_same_v<T, TDataLogRecord>) {
        // A log record is one parameter of fixed size. It is copied out and its length checked
        // before DecodeLogRecord, which takes a bare pointer and relies on LogRecordSize bytes
        // being there.
        uint8_t image[LogRecordSize];
        if (Reader.Unpack(image, sizeof image) != sizeof image)
            RaiseEngineError(DUVUZO_UNCOMPRESS, TEngineErrorContext{});
        DecodeLogRecord(image, Value);
    } else
        static_assert(!sizeof(T), "no wire form for this administration value");
}

template <typename T> void ResetArg(T &Value) {
    // Clears the variable behind the wrapper; the wrapper cannot be assigned, as it holds a
    // reference.
    if constexpr (IsReadSince<T>::value)
        Value.Target = {};
    else
        Value = {};
}

// The request's parameters, in order.
template <typename... In> auto Params(const In &...Values) {
    // The tuple holds references and copies nothing. Temporaries such as a TSince live until the
    // end of the full expression, so the result must be used within the call to Administer and not
    // kept in a variable.
    return std::forward_as_tuple(Values...);
}

// One administration request: Inputs packed in order, the reply read into
// Outputs in order. The outputs are reset first and again when the request
// fails, so that they never hold half a reply.
template <typename InTuple, typename... Out>
void Administer(TRemoteSession &Session, uint16_t Code, const InTuple &Inputs, Out &&...Outputs) {
    (ResetArg(Outputs), ...);
    // A local session is not an error: the call returns with empty outputs, and no request is
    // sent.
    if (!Session.IsRemote())
        return;
    try {
        Session.RunRequest(
            Code,
            [&](TParamWriter &Writer) {
                // Needed by the version gates. A request without inputs expands to no PackArg
                // call, which would leave the variable unused.
                [[maybe_unused]] rtl::Currency peer = Session.RemoteEngineVersion();
                // A fold over the comma operator runs from left to right, so the order of the
                // arguments to Params is the order on the wire.
                std::apply([&](const auto &...Values) { (PackArg(Writer, peer, Values), ...); }, Inputs);
            },
            [&]([[maybe_unused]] TParamReader &Reader) {
                [[maybe_unused]] rtl::Currency peer = Session.RemoteEngineVersion();
                (ReadArg(Reader, peer, Outputs), ...);
            });
    } catch (...) {
        (ResetArg(Outputs), ...);
        // The caller gets the original exception, with outputs already cleared of whatever part of
        // the reply had been read.
        throw;
    }
}

// For requests with no parameters and a single result. On a local session the result is zero or an
// empty string, so a caller who must tell that from a real answer has to ask IsRemote first.
template <typename T> T AdministerValue(TRemoteSession &Session, uint16_t Code) {
    T value{};
    Administer(Session, Code, Params(), value);
    return value;
}

} // namespace

// Server users ---------------------------------------------------------------------------------

void TRemoteSession::GetRemoteUserNames(std::vector<std::string> &UserNamesList) {
    // The list is replaced and not added to; names it held before the call are gone even when the
    // request fails.
    Administer(*this, REQUEST_GETUSERNAMES, Params(), UserNamesList);
}

void TRemoteSession::GetRemoteUser(std::string_view UserName, std::string &UserPassword, std::string &UserDescription,
                                   bool &IsAdministrator, uint16_t &MaxConnections) {
    // Outputs must be listed in the order of the reply. With a server older than
    // UserMaxConnectionsVersion three values are read and MaxConnections becomes 100; on a local
    // session it becomes 0.
    Administer(*this, REQUEST_GETUSER, Params(UserName), UserPassword, UserDescription, IsAdministrator,
               TReadSince<uint16_t>{UserMaxConnectionsVersion, MaxConnections, 100});
}

void TRemoteSession::AddRemoteUser(std::string_view UserName, std::string_view UserPassword,
                                   std::string_view UserDescription, bool IsAdministrator, uint16_t MaxConnections) {
    // An older server is sent four parameters, and MaxConnections is dropped without an error. The
    // type named in TSince fixes the value as 16 bits on the wire.
    Administer(*this, REQUEST_ADDUSER,
               Params(UserName, UserPassword, UserDescription, IsAdministrator,
                      TSince<uint16_t>{UserMaxConnectionsVersion, MaxConnections}));
}

void TRemoteSession::ModifyRemoteUser(std::string_view UserName, std::string_view UserPassword,
                                      std::string_view UserDescription, bool IsAdministrator, uint16_t MaxConnections) {
    // Takes the same parameters as adding a user, under another request code. The description and
    // the administrator flag are sent each time, so a caller changing one of them has to supply
    // the other as well.
    Administer(*this, REQUEST_MODIFYUSER,
               Params(UserName, UserPassword, UserDescription, IsAdministrator,
                      TSince<uint16_t>{UserMaxConnectionsVersion, MaxConnections}));
}

void TRemoteSession::ModifyRemoteUserPassword(std::string_view UserName, std::string_view UserPassword) {
    // Sends the name and the new password alone, so the other properties of the user need not be
    // known.
    Administer(*this, RequestModifyUserPassword, Params(UserName, UserPassword));
}

void TRemoteSession::DeleteRemoteUser(std::string_view UserName) {
    Administer(*this, REQUEST_DELETEUSER, Params(UserName));
}

// Server databases and the rights on them ---------------------------------------------------------

void TRemoteSession::GetRemoteDatabaseNames(std::vector<std::string> &DatabaseNamesList) {
    Administer(*this, REQUEST_GETDBNAMES, Params(), DatabaseNamesList);
}

void TRemoteSession::GetRemoteDatabase(std::string_view DatabaseName, std::string &DatabaseDescription,
                                       std::string &ServerPath) {
    // Both outputs are strings, so the compiler would not notice if they were swapped: the
    // description comes first in the reply, then the path.
    Administer(*this, REQUEST_GETDB, Params(DatabaseName), DatabaseDescription, ServerPath);
}

void TRemoteSession::AddRemoteDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                                       std::string_view ServerPath) {
    // Three strings in a row are told apart by position alone, and ModifyRemoteDatabase uses the
    // same order.
    Administer(*this, REQUEST_ADDDB, Params(DatabaseName, DatabaseDescription, ServerPath));
}

void TRemoteSession::ModifyRemoteDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                                          std::string_view ServerPath) {
    Administer(*this, REQUEST_MODIFYDB, Params(DatabaseName, DatabaseDescription, ServerPath));
}

void TRemoteSession::DeleteRemoteDatabase(std::string_view DatabaseName) {
    Administer(*this, REQUEST_DELETEDB, Params(DatabaseName));
}

void TRemoteSession::GetRemoteDatabaseUserNames(std::string_view DatabaseName,
                                                std::vector<std::string> &DatabaseUserNamesList) {
    // The database name is the sole input; the names of its users replace the contents of the
    // list.
    Administer(*this, REQUEST_GETDBUSERNAMES, Params(DatabaseName), DatabaseUserNamesList);
}

void TRemoteSession::GetRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                           uint32_t &UserRights) {
    // The rights arrive as one 32-bit value and are handed on without being interpreted. Zero is
    // also what a local session or a failed request leaves.
    Administer(*this, REQUEST_GETDBUSER, Params(DatabaseName, AuthorizedUser), UserRights);
}

void TRemoteSession::AddRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                           uint32_t RightsToAssign) {
    // Packed by its declared type, so RightsToAssign has to stay uint32_t to match what
    // GetRemoteDatabaseUser reads.
    Administer(*this, REQUEST_ADDDBUSER, Params(DatabaseName, AuthorizedUser, RightsToAssign));
}

void TRemoteSession::ModifyRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                              uint32_t RightsToAssign) {
    // Differs from adding a user in its request code alone; which of the two applies is for the
    // caller to choose.
    Administer(*this, REQUEST_MODIFYDBUSER, Params(DatabaseName, AuthorizedUser, RightsToAssign));
}

void TRemoteSession::DeleteRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser) {
    Administer(*this, REQUEST_DELETEDBUSER, Params(DatabaseName, AuthorizedUser));
}

// Server procedures and the rights on them ------------------------------------------------------------

void TRemoteSession::GetRemoteProcedureNames(std::vector<std::string> &ProcedureNamesList) {
    Administer(*this, REQUEST_GETPROCNAMES, Params(), ProcedureNamesList);
}

void TRemoteSession::GetRemoteProcedure(std::string_view ProcedureName, std::string &ProcedureDescription) {
    // A reply of one string: the description is the one property of a procedure that is exchanged
    // here besides its name.
    Administer(*this, REQUEST_GETPROC, Params(ProcedureName), ProcedureDescription);
}

void TRemoteSession::AddRemoteProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription) {
    Administer(*this, REQUEST_ADDPROC, Params(ProcedureName, ProcedureDescription));
}

void TRemoteSession::ModifyRemoteProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription) {
    // The name selects the procedure and cannot be changed by this call, as no second name is
    // sent.
    Administer(*this, REQUEST_MODIFYPROC, Params(ProcedureName, ProcedureDescription));
}

void TRemoteSession::DeleteRemoteProcedure(std::string_view ProcedureName) {
    Administer(*this, REQUEST_DELETEPROC, Params(ProcedureName));
}

void TRemoteSession::GetRemoteProcedureUserNames(std::string_view ProcedureName,
                                                 std::vector<std::string> &ProcedureUserNamesList) {
    Administer(*this, REQUEST_GETPROCUSERNAMES, Params(ProcedureName), ProcedureUserNamesList);
}

void TRemoteSession::GetRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                            uint32_t &UserRights) {
    // The same exchange as for a database user's rights, with the procedure's name in place of the
    // database's.
    Administer(*this, REQUEST_GETPROCUSER, Params(ProcedureName, AuthorizedUser), UserRights);
}

void TRemoteSession::AddRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                            uint32_t RightsToAssign) {
    Administer(*this, REQUEST_ADDPROCUSER, Params(ProcedureName, AuthorizedUser, RightsToAssign));
}

void TRemoteSession::ModifyRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                               uint32_t RightsToAssign) {
    // RightsToAssign is the complete value and not a difference; this code neither reads nor
    // merges the present rights.
    Administer(*this, REQUEST_MODIFYPROCUSER, Params(ProcedureName, AuthorizedUser, RightsToAssign));
}

void TRemoteSession::DeleteRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser) {
    Administer(*this, REQUEST_DELETEPROCUSER, Params(ProcedureName, AuthorizedUser));
}

// Scheduled events ----------------------------------------------------------------------------------------

void TRemoteSession::GetRemoteEventNames(std::vector<std::string> &EventNamesList) {
    Administer(*this, REQUEST_GETEVENTNAMES, Params(), EventNamesList);
}

void TRemoteSession::GetRemoteEvent(std::string_view EventName, TRemoteEvent &Event) {
    // The reply does not fill in a name, so the caller keeps EventName beside the Event. LastRun
    // is filled from the reply here.
    Administer(*this, REQUEST_GETEVENT, Params(EventName), Event);
}

void TRemoteSession::AddRemoteEvent(std::string_view EventName, const TRemoteEvent &Event) {
    // The name is packed first and then the event's fields, beginning with the description. The
    // fields become separate parameters of this same request.
    Administer(*this, REQUEST_ADDEVENT, Params(EventName, Event));
}

void TRemoteSession::ModifyRemoteEvent(std::string_view EventName, const TRemoteEvent &Event) {
    // An event from GetRemoteEvent can be altered and passed back. Its LastRun is left out of the
    // request, so a change made to that field has no effect.
    Administer(*this, REQUEST_MODIFYEVENT, Params(EventName, Event));
}

void TRemoteSession::DeleteRemoteEvent(std::string_view EventName) {
    Administer(*this, REQUEST_DELETEEVENT, Params(EventName));
}

// Settings and log --------------------------------------------------------------------------------------------

void TRemoteSession::GetRemoteConfig(TRemoteConfig &Config) {
    // The settings are replaced as a whole; on a local session or after an error Config holds its
    // default values.
    Administer(*this, REQUEST_GETCONFIG, Params(), Config);
}

void TRemoteSession::ModifyRemoteConfig(const TRemoteConfig &Config) {
    // Sends the complete set, so to change one setting, read the configuration first, alter it and
    // send it back. Fields left at their defaults would be sent as such.
    Administer(*this, REQUEST_MODIFYCONFIG, Params(Config));
}

int32_t TRemoteSession::GetRemoteLogCount() {
    // Gives 0 on a local session, so a loop over the records simply does not run there.
    return AdministerValue<int32_t>(*this, REQUEST_GETLOGCOUNT);
}

TDataLogRecord TRemoteSession::GetRemoteLogRecord(int32_t Number) {
    TDataLogRecord record;
    // Number is sent as it is, without a range check here. A local session gets a default record,
    // with nothing in it to say that no entry was read.
    Administer(*this, REQUEST_GETLOGRECORD, Params(Number), record);
    return record;
}

// The server and its sessions ----------------------------------------------------------------------------------

void TRemoteSession::StartRemoteServer() {
    // With neither inputs nor outputs both folds expand to nothing, and the request consists of
    // its code.
    Administer(*this, REQUEST_STARTSERVER, Params());
}

void TRemoteSession::StopRemoteServer() {
    Administer(*this, REQUEST_STOPSERVER, Params());
}

std::string TRemoteSession::GetRemoteServerName() {
    // This and the other single-value getters below send a request on every call and keep no copy,
    // so a caller that needs a value repeatedly should hold on to it.
    return AdministerValue<std::string>(*this, REQUEST_GETSERVERNAME);
}

std::string TRemoteSession::GetRemoteServerDescription() {
    return AdministerValue<std::string>(*this, REQUEST_GETSERVERDESC);
}

std::string TRemoteSession::GetRemoteMainAddress() {
    return AdministerValue<std::string>(*this, REQUEST_GETMAINADDRESS);
}

std::string TRemoteSession::GetRemoteAdminAddress() {
    return AdministerValue<std::string>(*this, REQUEST_GETADMINADDRESS);
}

int32_t TRemoteSession::GetRemoteMainPort() {
    // Read as a 32-bit value although a port number needs 16; the type named here has to match
    // what the server sends. Zero is the local session's result.
    return AdministerValue<int32_t>(*this, REQUEST_GETMAINPORT);
}

int32_t TRemoteSession::GetRemoteAdminPort() {
    return AdministerValue<int32_t>(*this, REQUEST_GETADMINPORT);
}

int32_t TRemoteSession::GetRemoteMainThreadCacheSize() {
    return AdministerValue<int32_t>(*this, REQUEST_GETMAINTHREADCACHESIZE);
}

int32_t TRemoteSession::GetRemoteAdminThreadCacheSize() {
    return AdministerValue<int32_t>(*this, REQUEST_GETADMINTHREADCACHESIZE);
}

int64_t TRemoteSession::GetRemoteUpTime() {
    // The type argument makes ReadArg take a 64-bit value, unlike the 32-bit counters around it.
    // The number is returned in the server's unit, unconverted.
    return AdministerValue<int64_t>(*this, REQUEST_GETUPTIME);
}

double TRemoteSession::GetRemoteMemoryUsage() {
    return AdministerValue<double>(*this, REQUEST_GETMEMORYUSAGE);
}

rtl::TDateTime TRemoteSession::GetRemoteDateTime() {
    // ReadArg handles TDateTime through its arithmetic branch. The value is passed on as received,
    // with no adjustment to the client's clock or time zone; GetRemoteUTCDateTime does the same
    // under its own code.
    return AdministerValue<rtl::TDateTime>(*this, REQUEST_GETDATETIME);
}

rtl::TDateTime TRemoteSession::GetRemoteUTCDateTime() {
    return AdministerValue<rtl::TDateTime>(*this, REQUEST_GETUTCDATETIME);
}

int32_t TRemoteSession::GetRemoteSessionCount() {
    return AdministerValue<int32_t>(*this, REQUEST_GETSESSIONS);
}

int32_t TRemoteSession::GetRemoteConnectedSessionCount() {
    return AdministerValue<int32_t>(*this, REQUEST_GETCONNECTEDSESSIONS);
}

// Written without Administer because the reply varies in length: after a false flag no further
// values are read. The result tells whether the session was found, and Info is left at its
// defaults when it was not.
bool TRemoteSession::GetRemoteSessionInfo(int32_t SessionNumber, TRemoteSessionInfo &Info) {
    Info = {};
    if (!FIsRemote)
        return false;
    bool found = false;
    // Collects the reply apart from Info, so that an error in the middle of it leaves Info cleared
    // without a catch block.
    TRemoteSessionInfo info;
    RunRequest(
        REQUEST_GETSESSIONINFO, [&](TParamWriter &Writer) { Writer.PackValue(SessionNumber); },
        [&](TParamReader &Reader) {
            // The flag comes first and decides whether the rest is there; reading on after false
            // would ask for parameters the reply does not hold.
            found = Reader.UnpackBoolean();
            if (!found)
                return;
            info.SessionID = Reader.UnpackValue<int32_t>();
            info.CreatedOn = Reader.UnpackValue<double>();
            info.LastConnectedOn = Reader.UnpackValue<double>();
            info.UserName = Reader.UnpackString();
            info.UserAddress = Reader.UnpackString();
            info.Encrypted = Reader.UnpackBoolean();
            info.LastUserAddress = Reader.UnpackString();
        });
    // Reached once RunRequest has returned, so Info receives either a complete description or
    // nothing.
    if (found)
        Info = std::move(info);
    return found;
}

bool TRemoteSession::DisconnectRemoteSession(int32_t SessionID) {
    bool found = false;
    // The server's answer is a single flag, read into found. False therefore means either a
    // session the server did not report as found or a local session, where no request is sent.
    Administer(*this, REQUEST_DISCONNECTSESSION, Params(SessionID), found);
    return found;
}

bool TRemoteSession::RemoveRemoteSession(int32_t SessionID) {
    bool found = false;
    // Has the same parameter and reply as DisconnectRemoteSession, so the request code is what
    // separates the two operations.
    Administer(*this, REQUEST_REMOVESESSION, Params(SessionID), found);
    return found;
}

} // namespace engine
