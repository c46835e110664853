/*
 * Drives the session and database components through logins, callbacks, time-outs and remote calls
 * against a scripted server. Except in the server engine case, each test gives the server a lambda
 * that reads requests and sends replies in a fixed order while the test body makes the matching
 * client calls. The two sides must therefore agree step by step: an extra, missing or reordered
 * request shows up as a wrong code in the script. Values that the script stores for the test body
 * are read only after Join.
 */
#include <gtest/gtest.h>

#include "error_text.h"

#include <chrono>
#include <thread>

#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/components/session_component.h"
#include "engine/remote/request_codes.h"
#include "engine/storage/errors/engine_error.h"
#include "platform/db/database_error.h"
#include "platform/rtl/exceptions.h"
#include "scripted_server.h"

namespace engine {
namespace {

using namespace engine::testing;
using namespace std::chrono_literals;

// Builds a one-byte parameter: B(9) is a string of length 1 holding the byte 9, not the character
// '9'.
std::string B(uint8_t Value) {
    return std::string(1, static_cast<char>(Value));
}

// Encodes one field definition as the server would send it. The string gets its full
// FieldDefinitionSize beforehand because the encoder writes through a raw pointer and cannot grow
// it.
std::string Image(const std::string &Name, uint8_t DataType, uint8_t SubType, uint16_t DataSize, uint16_t Offset) {
    TFieldDefinition d;
    d.FieldName = Name;
    d.DataType = DataType;
    d.SubType = SubType;
    d.DataSize = DataSize;
    d.Offset = Offset;
    std::string image(FieldDefinitionSize, '\0');
    EncodeFieldDefinition(d, reinterpret_cast<uint8_t *>(image.data()));
    return image;
}

class RemoteComponents : public ::testing::Test {
protected:
    // A remote session component aimed at the scripted server.
    std::unique_ptr<TDUVUZOSession> RemoteSession(uint16_t Port) {
        // The session is returned unopened, so a test can still change the password, retry count
        // or handlers before Open sends anything.
        auto session = std::make_unique<TDUVUZOSession>(nullptr);
        session->SetSessionName("remote");
        session->SetSessionType(stRemote);
        session->SetRemotePort(Port);
        session->SetRemoteUser("ana");
        session->SetRemotePassword("pw");
        return session;
    }

    // Being a fixture member, it is built before the test body and outlives the sessions declared
    // there.
    TEngineReference FEngine;
};

// The server reads the login, then the session's settings (request 40).
void AcceptLoginAndSettings(TScriptedPeer &peer, std::vector<std::pair<std::string, std::string>> *logins = nullptr) {
    peer.AcceptConnect();
    auto login = peer.ReadLogin();
    if (logins)
        logins->push_back(login);
    peer.Reply(0);
    TScriptedRequest settings = peer.ReadRequest();
    EXPECT_EQ(settings.Header.RequestCode, REQUEST_SESSIONPARAMS);
    // Callers have to set the session's lock retry count to 9 before it opens, or this check
    // fails.
    EXPECT_EQ(settings.Params[2], B(9)) << "the lock retries the component set";
    peer.Reply(0);
}

TEST_F(RemoteComponents, StartingLogsInAsksForAMissingPasswordAndLogsOutAtStop) {
    std::vector<std::pair<std::string, std::string>> logins;
    uint16_t logout = 0;
    TScriptedServer server({[&](TScriptedPeer &peer) {
        AcceptLoginAndSettings(peer, &logins);
        logout = peer.ReadRequest().Header.RequestCode;
        // An empty frame means that the client sent nothing more after its logout.
        EXPECT_TRUE(peer.ReadFrame().empty());
    }});
    auto session = RemoteSession(server.Port());
    session->SetRemotePassword("");
    session->SetLockRetryCount(9);
    int asked = 0;
    // User arrives filled in and Continue already true, so supplying the password by reference is
    // enough for the login to go ahead.
    session->OnRemoteLogin = [&](TDUVUZOSession &, std::string &User, std::string &Password, bool &Continue) {
        ++asked;
        EXPECT_EQ(User, "ana");
        EXPECT_TRUE(Continue);
        Password = "pw";
    };
    session->Open();
    EXPECT_TRUE(session->Active());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(session->CurrentRemoteUser(), "ana");
    EXPECT_EQ(session->CurrentRemoteID(), 7);
    session->Close();
    // The script fills logins and logout, so it has to finish before they are compared.
    server.Join();
    EXPECT_EQ(logins, (std::vector<std::pair<std::string, std::string>>{{"ana", "pw"}}));
    EXPECT_EQ(logout, REQUEST_LOGOUT);
}

// The first login uses the credentials already set and asks nothing. Refusals one and two each
// call the handler, giving logins two and three, and the third refusal ends the attempt: three
// logins, two questions.
TEST_F(RemoteComponents, ThreeRefusedLoginsLeaveNoEngineSession) {
    TScriptedServer server({[&](TScriptedPeer &peer) {
        peer.AcceptConnect();
        for (int i = 0; i < 3; ++i) {
            peer.ReadLogin();
            peer.Reply(DUVUZO_REMOTEINVLOGIN);
        }
        EXPECT_TRUE(peer.ReadFrame().empty());
    }});
    auto session = RemoteSession(server.Port());
    int asked = 0;
    session->OnRemoteLogin = [&](TDUVUZOSession &, std::string &, std::string &, bool &) { ++asked; };
    // With the default session already open, the count taken next is a baseline that the failed
    // Open must leave unchanged.
    FEngine->DefaultSession()->Open();
    size_t before = FEngine->Handle()->DataSessionCount();
    EXPECT_EQ(ErrorOf([&] { session->Open(); }), "engine " + std::to_string(DUVUZO_REMOTEINVLOGIN));
    EXPECT_FALSE(session->Active());
    EXPECT_EQ(FEngine->Handle()->DataSessionCount(), before);
    EXPECT_EQ(asked, 2) << "asked again after each refusal but the last";
    server.Join();
}

TEST_F(RemoteComponents, WithoutAHandlerAMissingLoginFails) {
    // The connection is accepted but no login frame follows: the client gives up by itself, with
    // the same error code as a refused login.
    TScriptedServer server({[&](TScriptedPeer &peer) {
        peer.AcceptConnect();
        EXPECT_TRUE(peer.ReadFrame().empty());
    }});
    auto session = RemoteSession(server.Port());
    session->SetRemotePassword("");
    EXPECT_EQ(ErrorOf([&] { session->Open(); }), "engine " + std::to_string(DUVUZO_REMOTEINVLOGIN));
    EXPECT_FALSE(session->Active());
    server.Join();
}

// No server is scripted because the refusal comes before any connection. The engine also stays
// inactive, so the session type is checked before the engine is started.
TEST_F(RemoteComponents, ARemoteSessionCannotStartOnAServerEngine) {
    FEngine->SetEngineType(etServer);
    TDUVUZOSession session(nullptr);
    session.SetSessionName("remote");
    session.SetSessionType(stRemote);
    EXPECT_EQ(ErrorOf([&] { session.Open(); }), "Cannot activate a remote session with the server engine");
    EXPECT_FALSE(FEngine->Active());
}

TEST_F(RemoteComponents, EveryRemoteEventReachesItsHandler) {
    TScriptedServer server({[&](TScriptedPeer &peer) {
        AcceptLoginAndSettings(peer);
        // A slow reply: the time-out asks, the session waits on.
        TScriptedRequest add = peer.ReadRequest();
        EXPECT_EQ(add.Header.RequestCode, REQUEST_ADDPASSWORD);
        // Outlasts the time-out of 1 that the client sets before this call, so the handler is
        // asked before the reply arrives.
        std::this_thread::sleep_for(1500ms);
        peer.Reply(0);
        // A procedure that reports its progress.
        TScriptedRequest call = peer.ReadRequest();
        EXPECT_EQ(call.Header.RequestCode, REQUEST_PROCEDURE);
        // The callback carries the status text, a two-byte percentage and one zero byte. The
        // client answers it with a request of its own, which the script must read before it
        // replies to the procedure call itself.
        peer.Callback(CallbackProcedureProgress, {"halfway", Bytes<uint16_t>(50), std::string(1, '\0')});
        EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_CALLBACKRESPONSE);
        // The two-byte zero is the number of parameters returned, so no definitions or values
        // follow.
        peer.Reply(0, {Bytes<uint16_t>(0)});
        // Then the connection drops.
    }});
    auto session = RemoteSession(server.Port());
    session->SetLockRetryCount(9);
    session->SetRemoteTrace(true);
    int sends = 0, receives = 0, timeouts = 0, reconnects = 0;
    std::vector<TTraceEventType> traces;
    std::vector<std::string> progress;
    session->OnRemoteSendProgress = [&](TDUVUZOSession &, int32_t, uint16_t) { ++sends; };
    session->OnRemoteReceiveProgress = [&](TDUVUZOSession &, int32_t, uint16_t) { ++receives; };
    session->OnRemoteTrace = [&](TDUVUZOSession &, TDataTraceRecord r) { traces.push_back(r.EventType); };
    session->OnRemoteTimeout = [&](TDUVUZOSession &, bool &StayConnected) {
        ++timeouts;
        StayConnected = true;
    };
    // Clearing Continue declines the reconnection; the call that found the connection lost then
    // ends in EAbort.
    session->OnRemoteReconnect = [&](TDUVUZOSession &, bool &Continue, bool &) {
        ++reconnects;
        Continue = false;
    };
    session->OnRemoteProcedureProgress = [&](TDUVUZOSession &, const std::string &Status, uint16_t Percent, bool &) {
        progress.push_back(Status + " " + std::to_string(Percent));
    };
    session->Open();
    EXPECT_GT(sends, 0);
    EXPECT_GT(receives, 0);
    // Installed once connected: the login is the first request traced.
    ASSERT_GE(traces.size(), 2u);
    EXPECT_EQ(traces[0], TTraceEventType::teRequest);
    EXPECT_EQ(traces[1], TTraceEventType::teReply);

    // Set only after Open, since the handle's remote session is needed and the login should not
    // run under the short time-out.
    session->Handle()->RemoteSession().SetTimeOut(1);
    session->AddPassword("secret");
    // A lower bound, because the handler may be asked more than once during one slow reply.
    EXPECT_GE(timeouts, 1);

    session->CallRemoteProcedure("Totals");
    EXPECT_EQ(progress, std::vector<std::string>{"halfway 50"});

    // Once the script has ended the connection is gone, so the next AddPassword is certain to meet
    // a dropped connection and ask once about reconnecting.
    server.Join();
    EXPECT_THROW(session->AddPassword("again"), rtl::EAbort);
    EXPECT_EQ(reconnects, 1);
}

TEST_F(RemoteComponents, RemoteDatabaseTransactionBackupAndProcedure) {
    std::vector<TScriptedRequest> requests;
    TScriptedServer server({[&](TScriptedPeer &peer) {
        AcceptLoginAndSettings(peer);
        // Records each request and returns its code, so the order is checked here and the
        // parameters after Join. The login and settings requests are read earlier and are not
        // recorded.
        auto next = [&] {
            requests.push_back(peer.ReadRequest());
            return requests.back().Header.RequestCode;
        };
        EXPECT_EQ(next(), REQUEST_OPENDATADIR);
        // The four-byte 9 becomes the database's RemoteID.
        peer.Reply(0, {Bytes<int32_t>(9), B(0)});
        EXPECT_EQ(next(), REQUEST_STARTTRANS);
        peer.Reply(0);
        EXPECT_EQ(next(), REQUEST_COMMITTRANS);
        peer.Reply(0);
        EXPECT_EQ(next(), REQUEST_BACKUP);
        // Unlike procedure progress, these two callbacks get no answer from the client; an answer
        // would be read by the next call in place of the procedure request.
        peer.Callback(CallbackSteppedProgress, {"clientes (data)", Bytes<uint16_t>(50)});
        peer.Callback(CallbackLog, {"Backup of table clientes completed"});
        // The single byte 1 is the outcome that Backup returns as true.
        peer.Reply(0, {B(1)});
        // The reply holds the count 2, two definitions, then the values, each led by a one-byte
        // flag. RESULT takes 1 + 4 bytes from offset 0, so DOC starts at offset 5. DOC's own 8
        // bytes begin with the length 5, and its content "hello" follows as a separate item.
        EXPECT_EQ(next(), REQUEST_PROCEDURE);
        // RESULT (an integer) and a BLOB come back.
        peer.Reply(0, {Bytes<uint16_t>(2), Image("RESULT", dtInteger, 0, 4, 0), Image("DOC", dtBlob, sdtMemo, 8, 5),
                       B(1) + Bytes<int32_t>(42), B(1) + Bytes<uint32_t>(5) + Bytes<uint32_t>(0), "hello"});
        EXPECT_EQ(next(), REQUEST_DELALLMEMTABLES);
        peer.Reply(0);
        EXPECT_EQ(next(), REQUEST_CLOSEDATADIR);
        peer.Reply(0);
        EXPECT_EQ(next(), REQUEST_LOGOUT);
        EXPECT_TRUE(peer.ReadFrame().empty());
    }});
    auto session = RemoteSession(server.Port());
    session->SetLockRetryCount(9);
    TDUVUZODatabase database(session.get());
    database.SetDatabaseName("vendas");
    database.SetRemoteDatabase("/vendas/");
    // The session was never opened explicitly: opening the database does it, which is why the
    // script sees the login and settings before the open request.
    database.Open();
    EXPECT_TRUE(database.Handle()->IsRemote());
    EXPECT_EQ(database.Handle()->RemoteID(), 9);
    database.StartTransaction();
    EXPECT_TRUE(database.InTransaction());
    database.Commit(true);
    EXPECT_FALSE(database.InTransaction());
    std::vector<std::string> log, steps;
    database.OnBackupLog = [&](TDUVUZODatabase &, const std::string &line) { log.push_back(line); };
    database.OnBackupProgress = [&](TDUVUZODatabase &, const std::string &step, uint16_t p) {
        steps.push_back(step + " " + std::to_string(p));
    };
    EXPECT_TRUE(database.Backup("mensal", "month", 6, {"clientes"}));
    EXPECT_EQ(log, std::vector<std::string>{"Backup of table clientes completed"});
    EXPECT_EQ(steps, std::vector<std::string>{"clientes (data) 50"});

    session->RemoteParams().CreateParam(db::ftString, "CLIENTE")->SetAsString("ana");
    // The returned parameters replace the ones sent: CLIENTE is gone and the count is 2, not 3.
    session->CallRemoteProcedure("Saldo");
    ASSERT_EQ(session->RemoteParams().Count(), 2);
    // The server named it RESULT, so the lookup ignores case.
    EXPECT_EQ(session->RemoteParamByName("result")->AsInteger(), 42);
    EXPECT_EQ(session->RemoteParamByName("DOC")->AsBlob(), "hello");
    session->RemoveAllRemoteMemoryTables();
    bool abort = false;
    // Were anything sent here, the script would read it where it expects the request that closes
    // the database.
    session->SendProcedureProgress("ignored", 10, abort); // only a server session reports progress
    // The database closes before its session, matching the script's close request followed by the
    // logout.
    database.Close();
    session->Close();
    server.Join();
    // Open, start, commit, backup, procedure, memory tables, close and logout make eight. A fatal
    // check, since the lines below index into the list; index 4 is the procedure call.
    ASSERT_EQ(requests.size(), 8u);
    EXPECT_EQ(requests[0].Params[0], "vendas") << "a name on the server";
    EXPECT_EQ(requests[4].Params[0], "Saldo");
}

} // namespace
} // namespace engine
