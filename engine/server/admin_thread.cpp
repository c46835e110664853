/*
 * Answers the requests of an administration connection: a handler reads the parameters, calls the
 * matching operation of the server and packs one reply. HandleReceive is the way in and lets a
 * request reach the table of handlers only once the connection has a session and a logged-in user.
 * Connect or Reconnect provides the session, Login checks the user, and Logout and Reset give both
 * up again. FUserName runs through these steps and also marks whether somebody is logged in. An
 * operation that fails throws, and HandleReceive turns the exception into the reply.
 */
#include "engine/server/admin_thread.h"

#include <algorithm>
#include <cstring>

#include "engine/remote/remote_admin.h"
#include "engine/remote/request_codes.h"
#include "engine/server/data_server.h"
#include "engine/server/request_context.h"
#include "engine/storage/errors/engine_error.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

namespace {

// A user's maximum of connections for clients that cannot send one.
constexpr uint16_t DefaultMaxConnections = 100;

// Sent as the message of the error that Login packs, so the administrator reads on the client why
// a correct password was not enough.
constexpr std::string_view DefaultPasswordRefusal =
    "The user Admin keeps its default password: it logs in to the administration port only from the server's "
    "own machine (127.0.0.1 or ::1). Change its password to administer the server from elsewhere";

// The addresses a user of the server's machine reaches it by.
bool IsOwnMachine(std::string_view Address) {
    return Address == "127.0.0.1" || Address == "::1" || Address == "::ffff:127.0.0.1";
}

// The answer of operations that have nothing to return: result 0 and no values. Handlers call it
// after the server operation, so that an exception from the operation is the one reply the client
// gets.
void ReplyEmpty(TAdminThread &Thread) {
    Thread.BeginPack(0);
    Thread.EndPack();
}

// Keeps BeginPack and EndPack together around the values that PackValues writes. Callers fetch
// what they send before they call this, so a failing server operation throws while no reply has
// been begun.
template <typename Pack> void ReplyWith(TAdminThread &Thread, Pack &&PackValues) {
    Thread.BeginPack(0);
    PackValues(Thread.Writer());
    Thread.EndPack();
}

void ReplyList(TAdminThread &Thread, const std::vector<std::string> &List) {
    ReplyWith(Thread, [&](TParamWriter &Out) { Out.PackStringList(List); });
}

// The type T decides how many bytes go out. Where the width must not depend on what the server's
// method returns, the caller names it: ReplyValue<int32_t> sends a port as 32 bits.
template <typename T> void ReplyValue(TAdminThread &Thread, const T &Value) {
    ReplyWith(Thread, [&](TParamWriter &Out) { Out.PackValue(Value); });
}

// A single text goes through CutParam first; the strings of GetUser, GetDatabase and
// GetSessionInfo are packed as they are.
void ReplyText(TAdminThread &Thread, const std::string &Value) {
    ReplyWith(Thread, [&](TParamWriter &Out) { Out.PackString(CutParam(Value)); });
}

// A truth value travels as one byte, 1 or 0. For requests about a session a 0 is a normal answer
// and not an error.
void ReplyFound(TAdminThread &Thread, bool Found) {
    ReplyValue<uint8_t>(Thread, Found ? 1 : 0);
}

// Takes the next string from the request, so the order of the calls is the order on the wire. C++
// does not fix the order in which the arguments of one call are evaluated; that is why handlers
// with several strings read them into variables first, and at most one Text call may stand in an
// argument list.
std::string Text(TAdminThread &Thread) {
    return Thread.Reader().UnpackString();
}

// Users ------------------------------------------------------------------------------------

// The fields of requests 860 and 870 after the name; the maximum comes
// from clients of 4.09 or later only.
struct TUserFields {
    // ReadUserFields fills the fields from a request, and GetUser uses the same structure the
    // other way round, as the place where the server puts a user's data.
    std::string Password;
    std::string Description;
    bool Administrator = false;
    // Stays at 100 when the client is too old to send a maximum, and AddUser and ModifyUser then
    // pass that number on.
    uint16_t MaxConnections = DefaultMaxConnections;
};

// Expects the name to have been read already and continues right after it. The order of the reads
// is the order of the fields in the request and must not be changed.
TUserFields ReadUserFields(TAdminThread &Thread) {
    TUserFields fields;
    fields.Password = Text(Thread);
    fields.Description = Text(Thread);
    fields.Administrator = Thread.Reader().UnpackBoolean();
    // An older client ends its parameters with the administrator flag, so reading a maximum from
    // it would ask for two bytes it never sent.
    if (Thread.ClientVersion() >= UserMaxConnectionsVersion)
        fields.MaxConnections = Thread.Reader().UnpackValue<uint16_t>();
    return fields;
}

void AddUser(TAdminThread &Thread) {
    std::string name = Text(Thread);
    TUserFields fields = ReadUserFields(Thread);
    Thread.Server().AddServerUser(name, fields.Password, fields.Description, fields.Administrator,
                                  fields.MaxConnections);
    ReplyEmpty(Thread);
}

void ModifyUser(TAdminThread &Thread) {
    std::string name = Text(Thread);
    TUserFields fields = ReadUserFields(Thread);
    Thread.Server().ModifyServerUser(name, fields.Password, fields.Description, fields.Administrator,
                                     fields.MaxConnections);
    ReplyEmpty(Thread);
}

void GetUser(TAdminThread &Thread) {
    TUserFields fields;
    Thread.Server().GetServerUser(Text(Thread), fields.Password, fields.Description, fields.Administrator,
                                  fields.MaxConnections);
    // Packs the fields in the order in which ReadUserFields reads them, though without the name,
    // which the client already knows from its own request.
    ReplyWith(Thread, [&](TParamWriter &Out) {
        Out.PackString(fields.Password);
        Out.PackString(fields.Description);
        Out.PackValue<uint8_t>(fields.Administrator ? 1 : 0);
        // The same condition as for reading: an older client does not know of the value and must
        // not find it in the reply.
        if (Thread.ClientVersion() >= UserMaxConnectionsVersion)
            Out.PackValue(fields.MaxConnections);
    });
}

// Databases and procedures -------------------------------------------------------------------

void AddDatabase(TAdminThread &Thread) {
    // Read on its own because the name alone can decide the request, and the error has to carry
    // it.
    std::string name = Text(Thread);
    // A reserved name is refused before the rest is read.
    if (IsReservedDatabaseName(name))
        Thread.Server().RaiseAdminError(DUVUZO_REMOTEINVDB, {.DatabaseName = name});
    std::string description = Text(Thread);
    std::string path = Text(Thread);
    Thread.Server().AddServerDatabase(name, description, path);
    ReplyEmpty(Thread);
}

void ModifyDatabase(TAdminThread &Thread) {
    std::string name = Text(Thread);
    std::string description = Text(Thread);
    std::string path = Text(Thread);
    Thread.Server().ModifyServerDatabase(name, description, path);
    ReplyEmpty(Thread);
}

void GetDatabase(TAdminThread &Thread) {
    std::string description;
    std::string path;
    Thread.Server().GetServerDatabase(Text(Thread), description, path);
    ReplyWith(Thread, [&](TParamWriter &Out) {
        Out.PackString(description);
        Out.PackString(path);
    });
}

void AddProcedure(TAdminThread &Thread) {
    std::string name = Text(Thread);
    std::string description = Text(Thread);
    Thread.Server().AddServerProcedure(name, description);
    ReplyEmpty(Thread);
}

void ModifyProcedure(TAdminThread &Thread) {
    std::string name = Text(Thread);
    std::string description = Text(Thread);
    Thread.Server().ModifyServerProcedure(name, description);
    ReplyEmpty(Thread);
}

void GetProcedure(TAdminThread &Thread) {
    std::string description;
    Thread.Server().GetServerProcedure(Text(Thread), description);
    ReplyText(Thread, description);
}

// Rights of users on databases and procedures ------------------------------------------------

// The owner's name and the user's, in the order the requests carry them.
struct TRightsTarget {
    // The name of a database or of a procedure, depending on the request; the handlers for both
    // kinds share this structure, and the error context shows which one is meant.
    std::string Owner;
    std::string User;
};

// Two statements and not one initializer with two Text calls in a function's arguments, so that
// the owner is read before the user.
TRightsTarget ReadRightsTarget(TAdminThread &Thread) {
    TRightsTarget target;
    target.Owner = Text(Thread);
    target.User = Text(Thread);
    return target;
}

void AddDatabaseUser(TAdminThread &Thread) {
    TRightsTarget target = ReadRightsTarget(Thread);
    // The engine operation takes an empty user; a request does not.
    if (target.User.empty())
        Thread.Server().RaiseAdminError(DUVUZO_REMOTEINVDBUSER, {.DatabaseName = target.Owner});
    // The rights follow the two names as a 32-bit value. They are passed on unchanged; nothing
    // here looks at their bits.
    auto rights = Thread.Reader().UnpackValue<uint32_t>();
    Thread.Server().AddServerDatabaseUser(target.Owner, target.User, rights);
    ReplyEmpty(Thread);
}

// Works as AddDatabaseUser does, but an empty user is reported with the procedure's name and an
// error number of its own.
void AddProcedureUser(TAdminThread &Thread) {
    TRightsTarget target = ReadRightsTarget(Thread);
    if (target.User.empty())
        Thread.Server().RaiseAdminError(RemoteInvalidProcedureUserError, {.ProcedureName = target.Owner});
    auto rights = Thread.Reader().UnpackValue<uint32_t>();
    Thread.Server().AddServerProcedureUser(target.Owner, target.User, rights);
    ReplyEmpty(Thread);
}

void ModifyDatabaseUser(TAdminThread &Thread) {
    TRightsTarget target = ReadRightsTarget(Thread);
    auto rights = Thread.Reader().UnpackValue<uint32_t>();
    Thread.Server().ModifyServerDatabaseUser(target.Owner, target.User, rights);
    ReplyEmpty(Thread);
}

void ModifyProcedureUser(TAdminThread &Thread) {
    TRightsTarget target = ReadRightsTarget(Thread);
    auto rights = Thread.Reader().UnpackValue<uint32_t>();
    Thread.Server().ModifyServerProcedureUser(target.Owner, target.User, rights);
    ReplyEmpty(Thread);
}

void DeleteDatabaseUser(TAdminThread &Thread) {
    TRightsTarget target = ReadRightsTarget(Thread);
    Thread.Server().DeleteServerDatabaseUser(target.Owner, target.User);
    ReplyEmpty(Thread);
}

void DeleteProcedureUser(TAdminThread &Thread) {
    TRightsTarget target = ReadRightsTarget(Thread);
    Thread.Server().DeleteServerProcedureUser(target.Owner, target.User);
    ReplyEmpty(Thread);
}

void GetDatabaseUser(TAdminThread &Thread) {
    TRightsTarget target = ReadRightsTarget(Thread);
    // Starts at 0 so that the reply never carries an undefined number, even if the operation
    // leaves the variable alone.
    uint32_t rights = 0;
    Thread.Server().GetServerDatabaseUser(target.Owner, target.User, rights);
    ReplyValue(Thread, rights);
}

void GetProcedureUser(TAdminThread &Thread) {
    TRightsTarget target = ReadRightsTarget(Thread);
    uint32_t rights = 0;
    Thread.Server().GetServerProcedureUser(target.Owner, target.User, rights);
    ReplyValue(Thread, rights);
}

// Events ---------------------------------------------------------------------------------------

void AddEvent(TAdminThread &Thread) {
    std::string name = Text(Thread);
    // An empty name is refused before the rest is read.
    if (name.empty())
        Thread.Server().RaiseAdminError(RemoteInvalidEventError);
    TRemoteEvent event;
    // The name was read separately and is handed to the server beside the event. Both requests
    // that bring an event in pass false here, while GetEvent packs with true; the flag has to
    // match what the client does for the same request.
    UnpackEvent(Thread.Reader(), event, false);
    Thread.Server().AddServerEvent(name, event);
    ReplyEmpty(Thread);
}

void ModifyEvent(TAdminThread &Thread) {
    std::string name = Text(Thread);
    TRemoteEvent event;
    UnpackEvent(Thread.Reader(), event, false);
    Thread.Server().ModifyServerEvent(name, event);
    ReplyEmpty(Thread);
}

void GetEvent(TAdminThread &Thread) {
    TRemoteEvent event;
    // Fetches the event before the reply begins, so an event that raises an error does not leave a
    // half-written answer.
    Thread.Server().GetServerEvent(Text(Thread), event);
    ReplyWith(Thread, [&](TParamWriter &Out) { PackEvent(Out, event, true); });
}

// Settings, log, the server and its sessions ----------------------------------------------------------

void ModifyConfig(TAdminThread &Thread) {
    // The settings arrive together as one structure and are handed over in one call, so the server
    // gets the complete set and not one change at a time.
    TRemoteConfig config;
    UnpackConfig(Thread.Reader(), config);
    Thread.Server().ModifyServerConfig(config);
    ReplyEmpty(Thread);
}

void GetConfig(TAdminThread &Thread) {
    TRemoteConfig config;
    Thread.Server().GetServerConfig(config);
    ReplyWith(Thread, [&](TParamWriter &Out) { PackConfig(Out, config); });
}

void GetLogRecord(TAdminThread &Thread) {
    // A signed 32-bit number taken as the client sent it; no range is checked here, so that is
    // left to GetServerLogRecord.
    auto number = Thread.Reader().UnpackValue<int32_t>();
    uint8_t image[LogRecordSize];
    Thread.Server().GetServerLogRecord(number, image);
    // The record goes out as a raw block of LogRecordSize bytes with no length in front added
    // here. The lambda holds the array by reference, so sizeof still gives the size of the array
    // and not that of a pointer.
    ReplyWith(Thread, [&](TParamWriter &Out) { Out.Pack(image, sizeof image); });
}

void GetSessionInfo(TAdminThread &Thread) {
    auto number = Thread.Reader().UnpackValue<int32_t>();
    TRemoteSessionInfo info;
    // A number without a session is an ordinary answer here, reported by the return value and not
    // by an exception.
    bool found = Thread.Server().GetServerSessionInfo(number, info);
    ReplyWith(Thread, [&](TParamWriter &Out) {
        // This byte comes first and decides the length of the reply: after a 0 nothing follows, so
        // the client has to test it before it reads on.
        Out.PackValue<uint8_t>(found ? 1 : 0);
        if (!found)
            return;
        // The values are written in wire order, which places LastUserAddress behind the Encrypted
        // byte and not beside UserAddress. The SessionID sent here is what the requests to
        // disconnect or remove a session take.
        Out.PackValue(info.SessionID);
        Out.PackValue(info.CreatedOn);
        Out.PackValue(info.LastConnectedOn);
        Out.PackString(info.UserName);
        Out.PackString(info.UserAddress);
        Out.PackValue<uint8_t>(info.Encrypted ? 1 : 0);
        Out.PackString(info.LastUserAddress);
    });
}

} // namespace

std::span<const TAdminRequestEntry> TAdminThread::Requests() {
    using T = TAdminThread;
    // Pairs a code with its handler. The order of the rows does not matter to HandleReceive, which
    // searches from the front, but a code listed twice would reach its first row only. Short
    // handlers are written in place, those with several parameters or values have a function
    // above. The array is static because the returned span only points to it. A new administration
    // request needs a row here besides its entry in the shared list.
    static const TAdminRequestEntry Entries[] = {
        {REQUEST_SESSIONPARAMS, [](T &Thread) { ReplyEmpty(Thread); }},
        {REQUEST_GETUSERNAMES,
         [](T &Thread) {
             std::vector<std::string> names;
             Thread.Server().GetServerUserNames(names);
             ReplyList(Thread, names);
         }},
        {REQUEST_ADDUSER, AddUser},
        {REQUEST_MODIFYUSER, ModifyUser},
        {REQUEST_DELETEUSER,
         [](T &Thread) {
             Thread.Server().DeleteServerUser(Text(Thread));
             ReplyEmpty(Thread);
         }},
        {REQUEST_GETUSER, GetUser},
        {REQUEST_GETDBNAMES,
         [](T &Thread) {
             // Asks for the names without saying who wants them, unlike the procedure list of the
             // next row, which is fetched for the logged-in user.
             std::vector<std::string> names;
             Thread.Server().GetServerDatabaseNames(names);
             ReplyList(Thread, names);
         }},
        {REQUEST_GETPROCNAMES,
         [](T &Thread) { ReplyList(Thread, Thread.Server().Configuration().GetProcedureList(Thread.UserName())); }},
        {REQUEST_ADDDB, AddDatabase},
        {REQUEST_ADDPROC, AddProcedure},
        {REQUEST_MODIFYDB, ModifyDatabase},
        {REQUEST_MODIFYPROC, ModifyProcedure},
        {REQUEST_DELETEDB,
         [](T &Thread) {
             Thread.Server().DeleteServerDatabase(Text(Thread));
             ReplyEmpty(Thread);
         }},
        {REQUEST_DELETEPROC,
         [](T &Thread) {
             Thread.Server().DeleteServerProcedure(Text(Thread));
             ReplyEmpty(Thread);
         }},
        {REQUEST_GETDB, GetDatabase},
        {REQUEST_GETPROC, GetProcedure},
        {REQUEST_GETDBUSERNAMES,
         [](T &Thread) {
             std::vector<std::string> names;
             Thread.Server().GetServerDatabaseUserNames(Text(Thread), names);
             ReplyList(Thread, names);
         }},
        {REQUEST_GETPROCUSERNAMES,
         [](T &Thread) {
             std::vector<std::string> names;
             Thread.Server().GetServerProcedureUserNames(Text(Thread), names);
             ReplyList(Thread, names);
         }},
        {REQUEST_ADDDBUSER, AddDatabaseUser},
        {REQUEST_ADDPROCUSER, AddProcedureUser},
        {REQUEST_MODIFYDBUSER, ModifyDatabaseUser},
        {REQUEST_MODIFYPROCUSER, ModifyProcedureUser},
        {REQUEST_DELETEDBUSER, DeleteDatabaseUser},
        {REQUEST_DELETEPROCUSER, DeleteProcedureUser},
        {REQUEST_GETDBUSER, GetDatabaseUser},
        {REQUEST_GETPROCUSER, GetProcedureUser},
        {REQUEST_GETEVENTNAMES,
         [](T &Thread) {
             std::vector<std::string> names;
             Thread.Server().GetServerEventNames(names);
             ReplyList(Thread, names);
         }},
        {REQUEST_ADDEVENT, AddEvent},
        {REQUEST_MODIFYEVENT, ModifyEvent},
        {REQUEST_DELETEEVENT,
         [](T &Thread) {
             Thread.Server().DeleteServerEvent(Text(Thread));
             ReplyEmpty(Thread);
         }},
        {REQUEST_GETEVENT, GetEvent},
        {REQUEST_MODIFYCONFIG, ModifyConfig},
        {REQUEST_GETCONFIG, GetConfig},
        {REQUEST_GETLOGCOUNT, [](T &Thread) { ReplyValue(Thread, Thread.Server().GetServerLogCount()); }},
        {REQUEST_GETLOGRECORD, GetLogRecord},
        {REQUEST_GETSERVERNAME, [](T &Thread) { ReplyText(Thread, Thread.Server().Name()); }},
        {REQUEST_GETSERVERDESC, [](T &Thread) { ReplyText(Thread, Thread.Server().Description()); }},
        {REQUEST_STARTSERVER,
         [](T &Thread) {
             Thread.Server().StartMainServer();
             ReplyEmpty(Thread);
         }},
        {REQUEST_STOPSERVER,
         [](T &Thread) {
             // This stops the main server and not the administration connection, over which the
             // reply goes out once StopMainServer has returned.
             Thread.Server().StopMainServer();
             ReplyEmpty(Thread);
         }},
        {REQUEST_GETUPTIME, [](T &Thread) { ReplyValue(Thread, Thread.Server().GetServerUpTime()); }},
        {REQUEST_GETMEMORYUSAGE, [](T &Thread) { ReplyValue(Thread, Thread.Server().GetServerMemoryUsage()); }},
        {REQUEST_GETMAINPORT, [](T &Thread) { ReplyValue<int32_t>(Thread, Thread.Server().MainPort()); }},
        {REQUEST_GETADMINPORT, [](T &Thread) { ReplyValue<int32_t>(Thread, Thread.Server().AdminPort()); }},
        {REQUEST_GETMAINADDRESS, [](T &Thread) { ReplyText(Thread, Thread.Server().MainAddress()); }},
        {REQUEST_GETMAINTHREADCACHESIZE, [](T &Thread) { ReplyValue(Thread, Thread.Server().MainThreadCacheSize()); }},
        {REQUEST_GETADMINADDRESS, [](T &Thread) { ReplyText(Thread, Thread.Server().AdminAddress()); }},
        {REQUEST_GETADMINTHREADCACHESIZE,
         [](T &Thread) { ReplyValue(Thread, Thread.Server().AdminThreadCacheSize()); }},
        {REQUEST_GETSESSIONS, [](T &Thread) { ReplyValue(Thread, Thread.Server().GetServerSessionCount()); }},
        {REQUEST_GETCONNECTEDSESSIONS,
         [](T &Thread) { ReplyValue(Thread, Thread.Server().GetServerConnectedSessionCount()); }},
        {REQUEST_GETSESSIONINFO, GetSessionInfo},
        {REQUEST_DISCONNECTSESSION,
         [](T &Thread) {
             // An unsigned session ID, while GetSessionInfo is asked with a signed number and
             // returns the ID that belongs to it.
             auto id = Thread.Reader().UnpackValue<uint32_t>();
             ReplyFound(Thread, Thread.Server().DisconnectServerSession(id));
         }},
        {REQUEST_REMOVESESSION,
         [](T &Thread) {
             // As with disconnecting, the client learns from the byte in the reply whether the
             // session was found; an unknown ID is no error.
             auto id = Thread.Reader().UnpackValue<uint32_t>();
             ReplyFound(Thread, Thread.Server().RemoveServerSession(id));
         }},
        {REQUEST_GETDATETIME, [](T &Thread) { ReplyValue(Thread, rtl::Now()); }},
        {REQUEST_GETUTCDATETIME, [](T &Thread) { ReplyValue(Thread, Thread.Server().GetServerUTCDateTime()); }},
    };
    return Entries;
}

// The dispatcher ---------------------------------------------------------------------------------

void TAdminThread::HandleReceive(uint16_t RequestCode) {
    // Covers connecting and logging in as well as the handlers, so none of them has to catch
    // errors to report them. An exception not derived from std::exception passes through.
    try {
        // Comes first because a connection that is just being opened has no session yet, and the
        // checks further down ask for one.
        if (HandleConnectionRequest(RequestCode))
            return;
        // Login has to stand before CheckLogin, which nobody could pass otherwise. An empty
        // FUserName means that nobody is logged in; Login clears the name again after a failure,
        // so the client can try once more on the same connection.
        if (RequestCode == REQUEST_LOGIN) {
            // A second login on the same session is refused.
            if (CheckSession())
                FUserName.empty() ? Login() : SendInvalidRequest();
            return;
        }
        // From here on, logout included, a request needs a logged-in user.
        if (!CheckLogin())
            return;
        // Kept out of the table because, unlike the handlers there, it sends no reply of its own.
        if (RequestCode == REQUEST_LOGOUT) {
            Logout();
            return;
        }
        std::span<const TAdminRequestEntry> entries = Requests();
        auto entry = std::find_if(entries.begin(), entries.end(),
                                  [&](const TAdminRequestEntry &Entry) { return Entry.Code == RequestCode; });
        // Reached by codes that do exist in the shared list too: a cursor request such as
        // REQUEST_OPENCURSOR has no row in the administration table and is answered as invalid.
        if (entry == entries.end()) {
            SendInvalidRequest();
            return;
        }
        entry->Handler(*this);
    } catch (const std::exception &e) {
        SendException(e);
        // After a failed connect or reconnect there is no session to go on with, so the connection
        // is closed once the error is out. After other requests it stays open and the client may
        // send the next one.
        if (RequestCode == REQUEST_CONNECTPARAMS || RequestCode == REQUEST_RECONNECT)
            SetCloseAfterSend();
    }
}

// The tests run from the cheapest fact to the session: version, encryption, address. A refusal
// returns before ConnectAdminSession, so a client that is turned away leaves no session behind.
void TAdminThread::Connect() {
    FClientVersion = Reader().UnpackCurrency();
    ReadClientIdentity();
    // The raw value counts ten-thousandths, and the integer division keeps the main version: 4.09
    // is 40900 and gives 4, which is accepted, while 5.00 is 50000 and gives 5, which is refused.
    if (FClientVersion.Raw() / 10000 != 4) {
        Refuse(DUVUZO_REMOTEVERSION, leVersionMismatch, "Connection rejected, incorrect client version", true);
        return;
    }
    // Administrators are served over encrypted connections only, whatever
    // the main server accepts.
    if (!FClientEncrypted) {
        Refuse(DUVUZO_REMOTEENCRYPTREQ, leEncryptionMismatch,
               "Admin connection rejected, encrypted connection required", true);
        return;
    }
    if (!FDataServer.Configuration().CheckIPAddress(FClientAddress)) {
        Refuse(DUVUZO_REMOTEADDRESSBLOCK, leAddressBlock, "Admin connection rejected, address is blocked", true);
        return;
    }
    // Has to come before the reply, since the reply carries the ID of FSession. The client needs
    // that ID later: Reconnect reads it to find the session again.
    FDataServer.ConnectAdminSession(*this);
    PackConnectReply(FSession->ID());
    Log(lcInformation, leConnect, "Admin connection accepted");
}

void TAdminThread::Reconnect() {
    FClientVersion = Reader().UnpackCurrency();
    // The session ID stands between the version and the identity in this request, which Connect's
    // request does not have; reading it elsewhere would shift everything after it.
    auto sessionID = Reader().UnpackValue<uint32_t>();
    ReadClientIdentity();
    if (!FClientEncrypted) {
        Refuse(DUVUZO_REMOTEENCRYPTREQ, leEncryptionMismatch,
               "Admin re-connection rejected, encrypted connection required", true);
        return;
    }
    if (!FDataServer.Configuration().CheckIPAddress(FClientAddress)) {
        Refuse(DUVUZO_REMOTEADDRESSBLOCK, leAddressBlock, "Admin re-connection rejected, address is blocked", true);
        return;
    }
    // ReconnectAdminSession answers in two ways, by its result and through Wait, and
    // RetryReconnect deals with both. If it ends with false, no session was taken over and the
    // client is told that the connection failed.
    if (!RetryReconnect([&](bool &Wait) { return FDataServer.ReconnectAdminSession(*this, sessionID, Wait); })) {
        Refuse(DUVUZO_REMOTECONNECT, leNoSession, "Admin re-connection rejected, session not found", true);
        return;
    }
    {
        // The session is shared with the server, so its user name is copied under the lock for
        // administration sessions. The block ends the lock at once, and the check of the
        // connection limit below works on the copy without holding it.
        rtl::TCriticalSectionGuard guard(FDataServer.AdminSessionSection());
        FUserName = FSession->UserName();
    }
    // The limit is tested again because the user may have opened other connections since this one
    // was lost.
    if (!FDataServer.Configuration().CheckUserMaxConnections(FUserName)) {
        Refuse(DUVUZO_REMOTEMAXCONNECT, leMaxConnect, "Connection rejected, max user connections reached", true);
        return;
    }
    // Set only after CheckUserMaxConnections has agreed, as in Login, so that a refused connection
    // is not marked as one that counts for the user.
    FCountsConnection = true;
    SetLoggedIn();
    ReplyEmpty(*this);
    Log(lcInformation, leReconnect, "Admin re-connection accepted");
}

// Works through the refusals in a fixed order: the turn, the password, the administrator's right,
// the default password, the connection limit. What concerns the account itself is thus told only
// to a client that has given the right password.
void TAdminThread::Login() {
    std::string userName;
    std::string password;
    // Overwrites the password on every way out, exceptions included. It is declared after the
    // string, so it runs while the string still exists.
    rtl::TAtExit wipe([&] { std::fill(password.begin(), password.end(), '\0'); });
    // A damaged block is not reported at once. The result is kept until the password test, so such
    // an attempt waits its turn and is refused just like a wrong password.
    bool sound = ReadLoginBlock(userName, password);
    TConfiguration &configuration = FDataServer.Configuration();
    // The records of a failed login carry the name that was tried.
    FUserName = userName;
    bool accepted = false;
    // Takes the tried name back on each return before accepted is set and also on an exception,
    // but only when the function ends, after the refusal has been logged with it. Without this,
    // HandleReceive would take the connection for logged in and reject the next attempt.
    rtl::TAtExit forget([&] {
        if (!accepted)
            FUserName.clear();
    });
    // Stands before LoginUser, so no password is tested before the attempt has had its turn.
    if (!AwaitLoginTurn())
        return;
    // The test of sound comes first and spares LoginUser the contents of a block that could not be
    // read.
    if (!sound || !configuration.LoginUser(userName, password)) {
        RefuseLogin(DUVUZO_REMOTEINVLOGIN, "Invalid admin login");
        return;
    }
    // Called as soon as the password is right, even if a later check refuses the login: what the
    // throttle is told about is the password and not the right to administer.
    FDataServer.LoginThrottle().Succeeded(FClientAddress);
    // The client gets an error number that differs from that of a wrong password, while the log
    // text is the same for both.
    if (!configuration.CheckForAdministrator(userName)) {
        Refuse(DUVUZO_REMOTENOTADMIN, leInvalidLogin, "Invalid admin login", false);
        return;
    }
    // The three conditions must hold together. The name is compared without regard to case, so
    // "ADMIN" is treated like "Admin"; other administrators, a changed password or a client on the
    // server's own machine are let through.
    if (CompareNamesNoCase(userName, DefaultAdminUserName) == 0 && configuration.AdminKeepsDefaultPassword() &&
        !IsOwnMachine(FClientAddress)) {
        // Packed by hand because the error carries its own message, which the Refuse calls here
        // have no argument for. The result of the reply and the number inside the exception are
        // the same and have to stay so.
        BeginPack(DUVUZO_REMOTEADDRESSBLOCK);
        PackException(
            EDUVUZOEngineError(TEngineErrorRecord{.ErrorNumber = DUVUZO_REMOTEADDRESSBLOCK,
                                                  .Context = {.RemoteName = FDataServer.Name(),
                                                              .UserName = userName,
                                                              .Message = std::string(DefaultPasswordRefusal)}}));
        EndPack();
        Log(lcWarning, leAddressBlock, "Admin login rejected, default password from another machine");
        return;
    }
    // The last test before the login is accepted: no refusal can come between it and the setting
    // of FCountsConnection.
    if (!configuration.CheckUserMaxConnections(userName)) {
        Refuse(DUVUZO_REMOTEMAXCONNECT, leMaxConnect, "Connection rejected, max user connections reached", false);
        return;
    }
    // From here on the guard above leaves FUserName in place.
    accepted = true;
    FCountsConnection = true;
    SetLoggedIn();
    // Stores the user in the session itself, which outlives a lost connection; Reconnect takes the
    // name from there. It happens before the reply, so a client that has its answer can rely on
    // it.
    FDataServer.LoginAdminSession(*FSession, userName);
    ReplyEmpty(*this);
    Log(lcInformation, leLogin, "Admin login");
}

void TAdminThread::Logout() {
    // Logged first, while the connection still has its user and session.
    Log(lcInformation, leLogout, "Logout");
    ReleaseUserConnection();
    // Closes this connection: no reply goes out, but one held for this
    // request's goes first.
    SendHeld();
    // Removes the session for good, whereas Reset only disconnects it. FSession itself is not
    // cleared here; Reset does that.
    FDataServer.RemoveAdminSession(FSession.get());
}

void TAdminThread::Reset() {
    TBaseThread::Reset();
    Log(lcInformation, leDisconnect, "Admin connection closed");
    // A connection that was refused, or closed before it sent a connect request, has no session
    // and nothing to give back.
    if (FSession) {
        ReleaseUserConnection();
        // The session is disconnected and not removed, so that a client which lost its connection
        // can take it up again by its ID through Reconnect.
        FDataServer.DisconnectAdminSession(FSession.get());
    }
    // Comes last, because the call above still needs the pointer; afterwards the thread holds no
    // session from this connection.
    FSession.reset();
}

} // namespace engine
