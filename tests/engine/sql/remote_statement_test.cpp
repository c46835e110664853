// A statement of a remote session against the scripted loopback server:
// each request's bytes in the layout the server's version asks for, the
// reply it reads and the state it leaves; the server's callbacks answered
// in the middle of an execution; the client's database following the
// transactions the server's statement runs; and freeing that completes
// whatever the server says.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../remote/scripted_server.h"
#include "../sessions/session_fixture.h"
#include "engine/remote/request_codes.h"
#include "engine/sql/query_kinds.h"
#include "engine/sql/query_statement.h"
#include "error_of.h"

namespace engine {
namespace {

using namespace engine::testing;

std::string B(uint8_t Value) {
    return std::string(1, static_cast<char>(Value));
}

constexpr int32_t DatabaseID = 9;
constexpr int32_t StatementID = 44;

class RemoteStatement : public SessionTest {
protected:
    // The server's side up to a statement made on the database.
    static void ServeCreate(TScriptedPeer &Peer, int Version) {
        TServerIdentity identity;
        identity.Version = EngineVersion(Version);
        Peer.AcceptSession(identity);
        EXPECT_EQ(Peer.ReadRequest().Header.RequestCode, REQUEST_OPENDATADIR);
        Peer.Reply(0, {Bytes(DatabaseID), B(0)});
        TScriptedRequest create = Peer.ReadRequest();
        EXPECT_EQ(create.Header.RequestCode, REQUEST_CREATESTMT);
        EXPECT_EQ(create.Params, TParams{Bytes(DatabaseID)});
        Peer.Reply(0, {Bytes(StatementID)});
    }
    static void ServeFree(TScriptedPeer &Peer) {
        TScriptedRequest free = Peer.ReadRequest();
        EXPECT_EQ(free.Header.RequestCode, REQUEST_FREESTMT);
        EXPECT_EQ(free.Params, TParams{Bytes(StatementID)});
        Peer.Reply(0);
    }
    static void GiveUpReconnecting(TDataSession &Session) {
        Session.RemoteSession().SetReconnectCallback(
            0, [](TCallbackClientData, bool &Continue, bool &) { Continue = false; });
    }
    static bool HasDatabase(const TDataSession &Session, std::string_view Name) {
        for (const auto &database : Session.DataDirectoryList())
            if (database->Name() == Name)
                return true;
        return false;
    }
    // What the server sends of a result table in the stock layout.
    TParams ResultTableInformation() {
        MakeTable("stock");
        return TableInformation(*Open(Database(), "stock"));
    }
    // The cursor information on a result in physical order (the bookmark is
    // a record number), then the index slot.
    static TParams ResultPosition(int32_t Record, int32_t Count) {
        return TParams{Bytes<int32_t>(Record), Bytes(Record), Bytes(Count),  Bytes(Count), Bytes<int32_t>(0),
                       Bytes(45000.0),         Bytes(Count),  Bytes(Record), B(0),         B(0),
                       B(NoIndexPos)};
    }
    static TParams Join(TParams First, const TParams &Second) {
        First.insert(First.end(), Second.begin(), Second.end());
        return First;
    }
    TDataDirectory &RemoteDatabase(uint16_t Port) {
        return *RemoteSession(Port).OpenDataDirectory("vendas", "", false);
    }
};

// Preparing and running a DELETE, as each server version lays the
// requests out and answers them.
TEST_F(RemoteStatement, RequestLayoutsFollowTheServersVersion) {
    const std::string text = "DELETE FROM stock WHERE Code = ?";
    struct Case {
        int Version;
        bool Offsets;   // 4.09: the text's line and column offsets
        bool Count;     // after 4.03: the parameter count
        bool TableName; // 4.01: the table of a kind other than SELECT
        bool PlanFlag;  // 4.11: GeneratePlan
    };
    for (const Case &c :
         {Case{400, false, false, false, false}, Case{401, false, false, true, false},
          Case{404, false, true, true, false}, Case{409, true, true, true, false}, Case{411, true, true, true, true}}) {
        SCOPED_TRACE(c.Version);
        TScriptedServer server({[&](TScriptedPeer &peer) {
            ServeCreate(peer, c.Version);
            TScriptedRequest prepare = peer.ReadRequest();
            EXPECT_EQ(prepare.Header.RequestCode, REQUEST_PREPARESTMT);
            TParams expected{Bytes(StatementID), Bytes<int32_t>(int32_t(text.size())), text, B(1), Bytes<int32_t>(25)};
            if (c.Offsets) {
                expected.push_back(Bytes<int32_t>(3));
                expected.push_back(Bytes<int32_t>(7));
            }
            EXPECT_EQ(prepare.Params, expected);
            TParams reply{B(stDelete), B(1), B(0), B(0)};
            if (c.Count)
                reply.push_back(Bytes<int32_t>(1));
            if (c.TableName)
                reply.push_back("stock");
            peer.Reply(0, reply);

            TScriptedRequest execute = peer.ReadRequest();
            EXPECT_EQ(execute.Header.RequestCode, REQUEST_EXECUTESTMT);
            ASSERT_GE(execute.Params.size(), 4u);
            EXPECT_EQ(execute.Params.front(), Bytes(StatementID));
            TParams flags(execute.Params.end() - (c.PlanFlag ? 4 : 3), execute.Params.end());
            EXPECT_EQ(flags, c.PlanFlag ? TParams({B(1), B(1), B(0), B(0)}) : TParams({B(1), B(0), B(0)}));
            TParams result{Bytes(1.5), Bytes<int32_t>(6)};
            if (c.PlanFlag) {
                result.push_back(Bytes<int32_t>(4));
                result.push_back("plan");
            }
            peer.Reply(0, result);
            ServeFree(peer);
        }});
        TDataDirectory &database = RemoteDatabase(server.Port());
        {
            TQueryStatement statement(database);
            EXPECT_EQ(statement.RemoteID(), StatementID);
            statement.SetWantLiveResult(true);
            statement.SetMaxNumOfRows(25);
            statement.SetAbortProgressCallback(0, [](TCallbackClientData, uint16_t, bool &) {});
            statement.PrepareStatement(text, 3, 7);
            EXPECT_EQ(statement.StatementType(), stDelete);
            EXPECT_TRUE(statement.IsLiveResult());
            EXPECT_EQ(statement.ParametersCount(), c.Count ? 1 : 0);
            EXPECT_EQ(statement.TableName(), c.TableName ? "stock" : "");

            TDataCursor *result = reinterpret_cast<TDataCursor *>(1);
            std::string plan = "old";
            EXPECT_TRUE(statement.ExecuteStatement(result, 0, {}, true, plan));
            EXPECT_EQ(result, nullptr);
            EXPECT_EQ(statement.ExecutionTime(), 1.5);
            EXPECT_EQ(statement.RowsAffected(), 6);
            EXPECT_EQ(plan, c.PlanFlag ? "plan" : "");
        }
        server.Join();
    }
}

// The server's callbacks during an execution reach the statement's
// callbacks; the abort and data-lost questions are answered with 780, as
// the callback left the answer. One not installed is skipped.
TEST_F(RemoteStatement, CallbacksAreServedDuringAnExecution) {
    std::vector<std::string> seen;
    TScriptedServer server({[&](TScriptedPeer &peer) {
        ServeCreate(peer, 429);
        EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_PREPARESTMT);
        peer.Reply(0, {B(stUpdate), B(0), B(0), B(0), Bytes<int32_t>(0), "stock"});
        EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_EXECUTESTMT);
        peer.Callback(CallbackProgress, {Bytes<uint16_t>(10)});
        peer.Callback(CallbackAbortProgress, {Bytes<uint16_t>(20), B(0)});
        TScriptedRequest abort = peer.ReadRequest();
        EXPECT_EQ(abort.Header.RequestCode, REQUEST_CALLBACKRESPONSE);
        EXPECT_EQ(abort.Params, TParams{B(1)});
        peer.Callback(CallbackSteppedProgress, {"Rows", Bytes<uint16_t>(30)});
        peer.Callback(CallbackLog, {"line"});
        peer.Callback(CallbackDataLost, {B(2), "Code", B(1), B(0)});
        TScriptedRequest lost = peer.ReadRequest();
        EXPECT_EQ(lost.Header.RequestCode, REQUEST_CALLBACKRESPONSE);
        EXPECT_EQ(lost.Params, (TParams{B(0), B(1)}));
        peer.Reply(0, {Bytes(0.25), Bytes<int32_t>(2)});
        ServeFree(peer);
    }});
    TDataDirectory &database = RemoteDatabase(server.Port());
    {
        TQueryStatement statement(database);
        statement.SetProgressCallback(7, [&](TCallbackClientData Data, uint16_t Percent) {
            seen.push_back("progress " + std::to_string(Data) + " " + std::to_string(Percent));
        });
        statement.SetAbortProgressCallback(7, [&](TCallbackClientData, uint16_t Percent, bool &Abort) {
            seen.push_back("abort " + std::to_string(Percent));
            Abort = true;
        });
        // No stepped-progress callback: that kind is skipped.
        statement.SetLogCallback(7, [&](TCallbackClientData, std::string &Line) { seen.push_back("log " + Line); });
        statement.SetDataLostCallback(
            7, [&](TCallbackClientData, uint8_t Cause, std::string &Context, bool &Continue, bool &StopAsking) {
                seen.push_back("lost " + std::to_string(Cause) + " " + Context);
                Continue = false;
                StopAsking = true;
            });
        statement.PrepareStatement("UPDATE stock SET Code = 1");
        TDataCursor *result = nullptr;
        std::string plan;
        statement.ExecuteStatement(result, 0, {}, false, plan);
        EXPECT_EQ(statement.RowsAffected(), 2);
    }
    server.Join();
    EXPECT_EQ(seen, (std::vector<std::string>{"progress 7 10", "abort 20", "log line", "lost 2 Code"}));
}

// A canned result that an execution left at its start has its first read
// sent with the next execution, at that position, in the same write. A
// server that waits for a callback's answer in the middle of the execution
// reads that read first and answers it: its reply is dropped, the callback
// answered, and the first GetNextRecord puts the server's cursor back at
// the start before it reads.
TEST_F(RemoteStatement, AReadSentWithAnExecutionIsDroppedWhenACallbackComesFirst) {
    const TParams information = ResultTableInformation();
    const auto recordSize = static_cast<size_t>(Open(Database(), "stock")->RecordSize());
    // The cursor information on a record of three (a record number as
    // bookmark), at the start on none.
    auto info = [](int32_t Record) {
        return TParams{Bytes(Record),  Bytes(Record),     Bytes<int32_t>(3), Bytes<int32_t>(3), Bytes<int32_t>(0),
                       Bytes(45000.0), Bytes<int32_t>(3), Bytes(Record),     B(Record == 0),    B(0)};
    };
    const TParams atBegin = info(0), onFirst = info(1);
    const std::string stale(recordSize, 's'), fresh(recordSize, 'f');
    int passwordAsked = 0;
    TScriptedServer server({[&](TScriptedPeer &peer) {
        ServeCreate(peer, 429);
        EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_PREPARESTMT);
        peer.Reply(0, Join(Join(Join({B(stSelect), B(0), B(0), B(1), Bytes<int32_t>(0)},
                                     {Bytes<int32_t>(77), "result", B(0), B(1), B(1), B(0)}),
                                information),
                           Join(atBegin, {B(NoIndexPos)})));
        // The first execution places the result: nothing goes with it.
        EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_EXECUTESTMT);
        peer.Reply(0, Join({Bytes(0.5), Bytes<int32_t>(3)}, Join(atBegin, {B(NoIndexPos)})));
        EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_EXECUTESTMT);
        TScriptedRequest read = peer.ReadRequest();
        EXPECT_EQ(read.Header.RequestCode, REQUEST_GETNEXTRECORD);
        EXPECT_EQ(read.Params, (TParams{Bytes<int32_t>(77), Bytes<int32_t>(0), B(1), B(0), Bytes<int32_t>(1)}));
        // A password question in the middle of the execution: the read is
        // answered before the answer comes.
        peer.Callback(CallbackPassword);
        peer.Reply(0, Join(Join({Bytes<uint16_t>(0)}, onFirst), {stale}));
        TScriptedRequest answer = peer.ReadRequest();
        EXPECT_EQ(answer.Header.RequestCode, REQUEST_CALLBACKRESPONSE);
        EXPECT_EQ(answer.Params, TParams{B(0)});
        peer.Reply(0, Join({Bytes(0.5), Bytes<int32_t>(3)}, Join(atBegin, {B(NoIndexPos)})));
        // The first read puts the server's cursor back first.
        EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_SETTOBEGIN);
        peer.Reply(0, atBegin);
        read = peer.ReadRequest();
        EXPECT_EQ(read.Header.RequestCode, REQUEST_GETNEXTRECORD);
        peer.Reply(0, Join(Join({Bytes<uint16_t>(0)}, onFirst), {fresh}));
        ServeFree(peer);
    }});
    TDataSession &session = RemoteSession(server.Port());
    session.SetPasswordCallback(0, [&](TCallbackClientData) {
        ++passwordAsked;
        return false;
    });
    TDataDirectory &database = *session.OpenDataDirectory("vendas", "", false);
    {
        TQueryStatement statement(database);
        statement.PrepareStatement("SELECT * FROM stock");
        TDataCursor *result = nullptr;
        std::string plan;
        statement.ExecuteStatement(result, 0, {}, false, plan);
        statement.ExecuteStatement(result, 0, {}, false, plan);
        ASSERT_NE(result, nullptr);
        std::vector<uint8_t> record(recordSize);
        result->SetToBegin();
        EXPECT_EQ(result->GetNextRecord(record.data()), 0);
        EXPECT_EQ(std::string(record.begin(), record.end()), fresh);
    }
    server.Join();
    EXPECT_EQ(passwordAsked, 1);
}

// The client's database follows the server's statement into and out of a
// transaction, without a request of its own; a COMMIT while the client is
// out of a transaction changes nothing. A server before 4.06 sends no
// table list: the transaction covers every table.
TEST_F(RemoteStatement, TheClientMirrorsTheServersTransactions) {
    struct Step {
        uint8_t Kind;
        const char *Text;
        TParams Tail; // after the execution time and rows affected
        bool InTransactionAfter;
    };
    for (int version : {405, 429}) {
        SCOPED_TRACE(version);
        const TParams startTail = version >= 406 ? TParams{Bytes<uint32_t>(1), "stock"} : TParams{};
        const std::vector<Step> steps{{stCommitTransaction, "COMMIT", {}, false},
                                      {stStartTransaction, "START TRANSACTION", startTail, true},
                                      {stRollbackTransaction, "ROLLBACK", {}, false},
                                      {stStartTransaction, "START TRANSACTION", startTail, true},
                                      {stCommitTransaction, "COMMIT", {}, false}};
        TScriptedServer server({[&](TScriptedPeer &peer) {
            ServeCreate(peer, version);
            for (const Step &step : steps) {
                if (&step != &steps.front()) {
                    EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_CREATESTMT);
                    peer.Reply(0, {Bytes(StatementID)});
                }
                EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_PREPARESTMT);
                peer.Reply(0, {B(step.Kind), B(0), B(0), B(0), Bytes<int32_t>(0), ""});
                EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_EXECUTESTMT);
                TParams reply{Bytes(0.0), Bytes<int32_t>(0)};
                reply.insert(reply.end(), step.Tail.begin(), step.Tail.end());
                peer.Reply(0, reply);
                ServeFree(peer);
            }
        }});
        TDataDirectory &database = RemoteDatabase(server.Port());
        for (const Step &step : steps) {
            SCOPED_TRACE(step.Text);
            TQueryStatement statement(database);
            statement.PrepareStatement(step.Text);
            TDataCursor *result = nullptr;
            std::string plan;
            statement.ExecuteStatement(result, 0, {}, false, plan);
            EXPECT_EQ(database.InTransaction(), step.InTransactionAfter);
        }
        server.Join();
    }
}

// A statement goes whole although the server refuses to free it, and its
// client-side result cursor and database go with it.
TEST_F(RemoteStatement, FreeingCompletesWhenTheServerRefuses) {
    const TParams information = ResultTableInformation();
    TScriptedServer server({[&](TScriptedPeer &peer) {
        ServeCreate(peer, 429);
        EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_PREPARESTMT);
        peer.Reply(0, Join(Join({B(stSelect), B(0), B(0), B(1), Bytes<int32_t>(0), Bytes<int32_t>(77), "result", B(1),
                                 B(1), B(1), B(0)},
                                information),
                           ResultPosition(0, 0)));
        EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_FREESTMT);
        peer.Refuse(DUVUZO_SQLEXEC);
    }});
    TDataSession &session = RemoteSession(server.Port());
    TDataDirectory &database = *session.OpenDataDirectory("vendas", "", false);
    auto statement = std::make_unique<TQueryStatement>(database);
    statement->PrepareStatement("SELECT * FROM stock");
    ASSERT_NE(statement->ResultTable(), nullptr);
    EXPECT_EQ(statement->ResultTable()->TableName(), "result");
    EXPECT_TRUE(HasDatabase(session, RemoteQueryDataDirectoryName));
    GiveUpReconnecting(session);
    statement.reset();
    server.Join();
    EXPECT_FALSE(HasDatabase(session, RemoteQueryDataDirectoryName)) << "the result's database is closed";
}

// A SELECT's result is read through a client-side cursor: a live one on
// the database the server names (with its id from 4.24), a canned one on
// "Remote_Query". Each execution returns that same cursor, its position
// taken from the reply; the result is saved into a table on the server.
TEST_F(RemoteStatement, ASelectReturnsOneRefreshedResultCursor) {
    const TParams information = ResultTableInformation();
    // The live result's database: the statement's own (id 9 from its open)
    // or one the client has not opened, which takes the id the server sends
    // from 4.24.
    constexpr int32_t ResultDatabaseID = 31;
    struct Case {
        int Version;
        bool Live;
        const char *Database;
        int32_t ExpectedID;
    };
    for (const Case &c :
         {Case{423, true, "vendas", DatabaseID}, Case{424, true, "vendas", DatabaseID}, Case{423, true, "estoque", 0},
          Case{424, true, "estoque", ResultDatabaseID}, Case{429, false, "Remote_Query", 0}}) {
        SCOPED_TRACE(std::to_string(c.Version) + " " + c.Database);
        auto position = ResultPosition;
        TScriptedServer server({[&](TScriptedPeer &peer) {
            ServeCreate(peer, c.Version);
            EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_PREPARESTMT);
            TParams reply{B(stSelect), B(c.Live), B(0), B(1), Bytes<int32_t>(0)};
            if (c.Live) {
                reply.push_back(c.Database);
                if (c.Version >= 424)
                    reply.push_back(Bytes(ResultDatabaseID));
            }
            // The result is the client's only cursor on its table: its
            // description comes whole, then its position.
            reply = Join(Join(Join(reply, {Bytes<int32_t>(77), "result", B(0), B(1), B(1), B(c.Live)}), information),
                         position(0, 0));
            peer.Reply(0, reply);
            for (int32_t run = 1; run <= 2; ++run) {
                EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_EXECUTESTMT);
                TParams executed{Bytes(0.5), Bytes<int32_t>(run * 3)};
                for (const std::string &part : position(run, run * 3))
                    executed.push_back(part);
                peer.Reply(0, executed);
            }
            TScriptedRequest save = peer.ReadRequest();
            EXPECT_EQ(save.Header.RequestCode, REQUEST_SAVERESULT);
            EXPECT_EQ(save.Params, (TParams{Bytes(StatementID), "arquivo", "copia", B(1)}));
            peer.Reply(0);
            ServeFree(peer);
        }});
        TDataSession &session = RemoteSession(server.Port());
        TDataDirectory &database = *session.OpenDataDirectory("vendas", "", false);
        {
            TQueryStatement statement(database);
            statement.PrepareStatement("SELECT * FROM stock");
            EXPECT_EQ(statement.IsLiveResult(), c.Live);
            TDataCursor *first = nullptr;
            TDataCursor *second = nullptr;
            std::string plan;
            statement.ExecuteStatement(first, 0, {}, false, plan);
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first->GetPhysicalRecordNumber(), 1);
            statement.ExecuteStatement(second, 0, {}, false, plan);
            EXPECT_EQ(second, first) << "the same cursor, refreshed";
            EXPECT_EQ(second->GetPhysicalRecordNumber(), 2);
            EXPECT_EQ(statement.RowsAffected(), 6);
            EXPECT_EQ(second->DataDirectory().Name(), c.Database);
            EXPECT_EQ(second->DataDirectory().RemoteID(), c.ExpectedID);
            std::string newDatabase = "arquivo";
            std::string newTable = "copia";
            statement.SaveResultToTable(newDatabase, newTable, true);
            GiveUpReconnecting(session);
        }
        server.Join();
    }
}

// An execution whose reply is lost may have run on the server: it reaches
// the server once, the session is restored and the caller gets 11276.
TEST_F(RemoteStatement, AnExecutionWhoseReplyIsLostRunsOnce) {
    int executions = 0;
    TScriptedServer server({[&](TScriptedPeer &peer) {
                                ServeCreate(peer, 429);
                                EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_PREPARESTMT);
                                peer.Reply(0, {B(stDelete), B(0), B(0), B(0), Bytes<int32_t>(0), "stock"});
                                EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_EXECUTESTMT);
                                ++executions;
                                // The connection drops before the reply.
                            },
                            [&](TScriptedPeer &peer) {
                                EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_RECONNECT);
                                peer.Reply(0);
                                // The next request is the free, not the execution again.
                                ServeFree(peer);
                            }});
    TDataSession &session = RemoteSession(server.Port());
    TDataDirectory &database = *session.OpenDataDirectory("vendas", "", false);
    {
        TQueryStatement statement(database);
        statement.PrepareStatement("DELETE FROM stock");
        TDataCursor *result = nullptr;
        std::string plan;
        EXPECT_EQ(ErrorOf([&] { statement.ExecuteStatement(result, 0, {}, false, plan); }), DUVUZO_REMOTECOMMLOST);
        EXPECT_TRUE(session.Connected()) << "the session is back for the next request";
    }
    server.Join();
    EXPECT_EQ(executions, 1);
    GiveUpReconnecting(session);
}

} // namespace
} // namespace engine
