/*
 * Runs session and database calls against a scripted server and checks both directions: the
 * request code and parameters that arrive, and what the client makes of the reply or of callback
 * frames. In the table test each row gets its own connection, whose script accepts connect and
 * login, captures one request, answers it and then expects the connection to end. The client lives
 * in an inner block because its destruction is what ends that connection. Captured requests are
 * compared only after Join, since the script fills them while the client runs.
 */
#include "engine/remote/remote_database.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/storage/errors/engine_error.h"
#include "fake_session.h"
#include "platform/rtl/exceptions.h"
#include "scripted_server.h"
#include "session_client.h"

namespace engine::testing {
namespace {

// The explicit length of 1 keeps a zero byte: B(0) is a one-byte string, not an empty one.
std::string B(uint8_t Value) {
    return std::string(1, static_cast<char>(Value));
}

// Plays the database's side: what reaches its progress and log callbacks.
struct TDatabaseRecorder : TRemoteDatabaseCallbacks {
    std::vector<std::string> Events;
    // Makes DoLog throw, but only after the message has been recorded, so Events still shows what
    // arrived.
    bool LogThrows = false;
    void DoSteppedProgress(const std::string &Step, uint16_t PercentDone) override {
        Events.push_back(Step + " " + std::to_string(PercentDone) + "%");
    }
    void DoLog(const std::string &LogMessage) override {
        Events.push_back(LogMessage);
        if (LogThrows)
            throw std::runtime_error("the log callback failed");
    }
};

// The comma depends on text being non-empty, so empty values at the front leave no trace: {"",
// "a"} gives "a".
std::string Join(const std::vector<std::string> &Values) {
    std::string text;
    for (const std::string &value : Values)
        text += (text.empty() ? "" : ",") + value;
    return text;
}

// One request of a session or of one of its databases (server id 9),
// against a server of Version.
struct RequestRow {
    const char *Name;
    int64_t Version; // in hundredths
    uint16_t Code;
    // What the server must receive, in this order and byte for byte.
    TParams Request;
    // Sent back with result code 0, so a row's failure can only be expressed in the parameters
    // themselves, as "restore" does with B(0).
    TParams Reply;
    // Makes the call and turns its outcome into text, which lets calls with different result types
    // share one table. Calls without a result return an empty string.
    std::function<std::string(TRemoteSession &, TRemoteDatabase &)> Run;
    std::string Expected;
};

// Pairs of rows sit on either side of a version boundary: the open request has one parameter at
// 4.16 and two at 4.17, the transaction request carries the id alone at 4.05 and adds the table
// list at 4.06.
TEST(RemoteDatabase, SessionAndDatabaseRequestsFollowTheServersVersion) {
    using S = TRemoteSession;
    using D = TRemoteDatabase;
    // The id as a four-byte value. It leads the parameters of the database requests and is the
    // only parameter of the close request.
    const std::string id = Bytes<int32_t>(9);
    const RequestRow rows[] = {
        {"open, 4.16",
         416,
         REQUEST_OPENDATADIR,
         {"sales"},
         {Bytes<int32_t>(9), B(0)},
         [](S &s, D &) {
             TRemoteDataDirectoryInfo i = s.OpenRemoteDataDirectory("sales", true, true);
             return std::to_string(i.RemoteID) + (i.ReadOnly ? " read-only" : "");
         },
         "9"},
        {"open, 4.17",
         417,
         REQUEST_OPENDATADIR,
         {"sales", B(1)},
         {Bytes<int32_t>(9), B(1)},
         [](S &s, D &) {
             // The second reply byte decides the read-only flag: 1 here, 0 in the row before, with
             // the same arguments to the call.
             TRemoteDataDirectoryInfo i = s.OpenRemoteDataDirectory("sales", true, true);
             return std::to_string(i.RemoteID) + (i.ReadOnly ? " read-only" : "");
         },
         "9 read-only"},
        {"open again",
         429,
         REQUEST_OPENDATADIR,
         {"sales", B(0)},
         {Bytes<int32_t>(9), B(1)},
         [](S &s, D &) { return std::to_string(s.OpenRemoteDataDirectory("sales", false, false).RemoteID); },
         "0"},
        {"close",
         429,
         REQUEST_CLOSEDATADIR,
         {id},
         {},
         [](S &s, D &) {
             s.CloseRemoteDataDirectory(9);
             return "";
         },
         ""},
        {"add password",
         429,
         REQUEST_ADDPASSWORD,
         {"s3cret"},
         {},
         [](S &s, D &) {
             s.AddPassword("s3cret");
             return "";
         },
         ""},
        {"delete password",
         429,
         REQUEST_DELPASSWORD,
         {"s3cret"},
         {},
         [](S &s, D &) {
             s.DeletePassword("s3cret");
             return "";
         },
         ""},
        {"delete all passwords",
         429,
         REQUEST_DELALLPASSWORDS,
         {},
         {},
         [](S &s, D &) {
             s.DeleteAllPasswords();
             return "";
         },
         ""},
        {"table names",
         429,
         REQUEST_GETTABLENAMES,
         {id},
         {Bytes<uint32_t>(2), "customer", "orders"},
         [](S &, D &d) {
             // The entry put in beforehand must be gone afterwards: the list is replaced, not
             // extended.
             std::vector<std::string> names{"stale"};
             d.ListTableNames(names);
             return Join(names);
         },
         "customer,orders"},
        {"table exists",
         429,
         REQUEST_TABLEEXISTS,
         {id, "orders.dat"},
         {B(1)},
         [](S &, D &d) { return d.DataTableExists("orders.dat") ? "yes" : "no"; },
         "yes"},
        {"transaction, 4.05",
         405,
         REQUEST_STARTTRANS,
         {id},
         {},
         [](S &, D &d) {
             // At 4.05 the two names given here do not travel; the call still succeeds.
             d.StartTransaction({"orders", "items"});
             return "";
         },
         ""},
        {"transaction, 4.06",
         406,
         REQUEST_STARTTRANS,
         {id, Bytes<uint32_t>(2), "orders", "items"},
         {},
         [](S &, D &d) {
             // At 4.06 the names follow their count: 2, "orders", "items".
             d.StartTransaction({"orders", "items"});
             return "";
         },
         ""},
        {"full transaction, 4.06",
         406,
         REQUEST_STARTTRANS,
         {id, Bytes<uint32_t>(0)},
         {},
         [](S &, D &d) {
             // An empty list is sent as an explicit count of 0 and not left out.
             d.StartTransaction({});
             return "";
         },
         ""},
        {"commit",
         429,
         REQUEST_COMMITTRANS,
         {id, B(1), B(0)},
         {},
         [](S &, D &d) {
             // The arguments false, true are expected on the wire as the bytes 1, 0. As the two
             // differ, mixing them up would fail the row.
             d.CommitTransaction(false, true);
             return "";
         },
         ""},
        {"rollback",
         429,
         REQUEST_ROLLBACKTRANS,
         {id},
         {},
         [](S &, D &d) {
             d.RollbackTransaction();
             return "";
         },
         ""},
        {"backup info",
         429,
         REQUEST_BACKUPINFO,
         {id, "/bk/a.bkp"},
         {B(1), "monthly", Bytes(45000.5), Bytes<uint32_t>(1), "orders"},
         [](S &, D &d) {
             std::string description;
             rtl::TDateTime when = 0;
             std::vector<std::string> tables;
             // Reply order is result, description, date, then a counted table list. The date
             // prints as 45000.500000 because std::to_string writes six decimals.
             bool ok = d.BackupInfo("/bk/a.bkp", description, when, tables);
             return std::string(ok ? "ok " : "failed ") + description + " " + std::to_string(when) + " " + Join(tables);
         },
         "ok monthly 45000.500000 orders"},
        {"restore",
         429,
         REQUEST_RESTORE,
         {id, "/bk/a.bkp", Bytes<uint32_t>(1), "orders", B(0), B(1)},
         {B(0)},
         [](S &, D &d) { return d.Restore("/bk/a.bkp", {"orders"}, false, true) ? "ok" : "failed"; },
         "failed"},
    };
    for (const RequestRow &row : rows) {
        SCOPED_TRACE(row.Name);
        // Declared before the server because the script writes to it by reference until Join
        // returns.
        TScriptedRequest request;
        TScriptedServer server({[&](TScriptedPeer &peer) {
            // The version announced here is the one the client goes by when it lays out the
            // request that follows.
            peer.AcceptConnect({.Version = EngineVersion(row.Version)});
            peer.ReadLogin();
            peer.Reply(0);
            request = peer.ReadRequest();
            peer.Reply(0, row.Reply);
            // An empty frame means the connection has ended, so an unexpected second request would
            // fail here.
            EXPECT_TRUE(peer.ReadFrame().empty());
        }});
        {
            TSessionClient client(server.Port());
            client.Open();
            TDatabaseRecorder recorder;
            TRemoteDatabase database(client.Session, recorder, 9);
            EXPECT_EQ(row.Run(client.Session, database), row.Expected);
        }
        server.Join();
        EXPECT_EQ(request.Header.RequestCode, row.Code);
        EXPECT_EQ(request.Params, row.Request);
    }
}

// Four callback frames lie between the request and its reply. Backup has to pass them on in order
// while it waits, and takes its own result from the reply's single byte.
TEST(RemoteDatabase, BackupStepsAndLogLinesArriveBeforeTheReply) {
    TParams backup;
    TScriptedServer server({[&](TScriptedPeer &peer) {
        peer.AcceptSession();
        backup = peer.ReadRequest().Params;
        peer.Callback(CallbackLog, {"Backup of database sales started"});
        peer.Callback(CallbackSteppedProgress, {"customer (data)", Bytes<uint16_t>(50)});
        peer.Callback(CallbackSteppedProgress, {"customer (data)", Bytes<uint16_t>(100)});
        peer.Callback(CallbackLog, {"Backup of table customer completed"});
        peer.Reply(0, {B(1)});
        EXPECT_TRUE(peer.ReadFrame().empty());
    }});
    TDatabaseRecorder recorder;
    // A failing log callback changes nothing for the server.
    recorder.LogThrows = true;
    {
        TSessionClient client(server.Port());
        client.Open();
        TRemoteDatabase database(client.Session, recorder, 9);
        EXPECT_TRUE(database.Backup("/bk/a.bkp", "monthly", 6, {"customer", "orders"}, true, true));
        // Compared right after Backup has returned, so a callback delivered late would be missing.
        // The four events also show that a throwing log callback does not stop the ones after it.
        EXPECT_EQ(Join(recorder.Events), "Backup of database sales started,customer (data) 50%,customer (data) "
                                         "100%,Backup of table customer completed");
    }
    server.Join();
    // The 6 takes one byte, the table names follow a four-byte count of 2, and the two flags close
    // the list.
    EXPECT_EQ(backup, (TParams{Bytes<int32_t>(9), "/bk/a.bkp", "monthly", B(6), Bytes<uint32_t>(2), "customer",
                               "orders", B(1), B(1)}));
}

// The first close is refused with an error code and the second loses its connection before a
// reply. Neither may surface as an exception, and both requests must have been sent.
TEST(RemoteDatabase, ClosingADatabaseSwallowsEveryFailure) {
    int requests = 0;
    TScriptedServer server({[&](TScriptedPeer &peer) {
        peer.AcceptSession();
        ++requests;
        EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_CLOSEDATADIR);
        peer.Refuse(DUVUZO_REMOTENODB);
        // The refusal did not cost the connection: the second close arrives over the same one.
        ++requests;
        EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_CLOSEDATADIR);
        // Dropped; the client declines to reconnect.
    }});
    TSessionClient client(server.Port());
    // Without this callback the client would try to reconnect, and the server has a script for one
    // connection only.
    client.Session.SetReconnectCallback(0, [](TCallbackClientData, bool &Continue, bool &) { Continue = false; });
    client.Open();
    EXPECT_NO_THROW(client.Session.CloseRemoteDataDirectory(9));
    EXPECT_NO_THROW(client.Session.CloseRemoteDataDirectory(9));
    server.Join();
    EXPECT_EQ(requests, 2);
    // The only sign of the second failure: the call was silent, but the session is no longer
    // connected.
    EXPECT_FALSE(client.Session.Connected());
}

} // namespace
} // namespace engine::testing
