/*
 * Runs a remote session against a scripted server and checks both ends of the talk. The script
 * answers requests in a fixed order and records each one, while the client side makes the calls
 * and checks what it gets back and keeps locally. The two must stay in step: a call that sends one
 * request more or less shifts the replies for those after it. The recorded requests are looked at
 * after Join, when the script has finished.
 */
#include "../remote/scripted_server.h"
#include "session_fixture.h"

namespace engine {
namespace {

using namespace engine::testing;

// Built from a count and a character, so B(0) is a string of one zero byte and not an empty one.
std::string B(uint8_t Value) {
    return std::string(1, static_cast<char>(Value));
}

class RemoteDirectory : public SessionTest {};

// A remote session's databases send their operations to the server and keep
// the same bookkeeping as a local one; progress steps and log lines of a
// backup reach the database's callbacks while the request runs.
TEST_F(RemoteDirectory, DatabaseOperationsGoToTheServer) {
    std::vector<TScriptedRequest> requests;
    TScriptedServer server({[&](TScriptedPeer &peer) {
        peer.AcceptSession();
        // Waits for the client's next request and records it, so the replies below follow the
        // order of the calls in the client block.
        auto next = [&] {
            requests.push_back(peer.ReadRequest());
            return requests.back().Header.RequestCode;
        };
        // The first two requests are both opens, for " vendas " and "VENDAS". Each gets the
        // server's id 9, and the client ends up with one object used twice.
        next();
        peer.Reply(0, {Bytes<int32_t>(9), B(0)});
        next();
        peer.Reply(0, {Bytes<int32_t>(9), B(0)});
        next();
        peer.Reply(0);
        next();
        peer.Reply(0, {Bytes<uint32_t>(2), "clientes", "pedidos"});
        next();
        peer.Reply(0, {B(1)});
        next();
        peer.Reply(0);
        next();
        peer.Reply(0);
        next();
        peer.Refuse(DUVUZO_TRANSLOCK);
        next();
        // Both callbacks go out before the reply, while the client is still inside Backup.
        peer.Callback(CallbackSteppedProgress, {"clientes (data)", Bytes<uint16_t>(50)});
        peer.Callback(CallbackLog, {"Backup of table clientes completed"});
        peer.Reply(0, {B(1)});
        next();
        peer.Reply(0, {B(1), "mensal", Bytes(45000.5), Bytes<uint32_t>(1), "clientes"});
        next();
        peer.Reply(0, {B(0)});
        next();
        peer.Reply(0);
        // An empty frame means the client hung up without another request. Two closes of the
        // database therefore sent one request between them.
        EXPECT_TRUE(peer.ReadFrame().empty());
    }});
    {
        TDataSession &session = RemoteSession(server.Port());
        TDataDirectory *database = session.OpenDataDirectory(" vendas ", "", false);
        EXPECT_TRUE(database->IsRemote());
        EXPECT_EQ(database->RemoteID(), 9);
        EXPECT_EQ(database->Name(), "vendas");
        EXPECT_EQ(database->DataDirectoryLocks(), nullptr);
        EXPECT_EQ(database->ProperDataDirectoryName(), "vendas");
        EXPECT_EQ(session.OpenDataDirectory("VENDAS", "", false), database);
        EXPECT_EQ(database->UseCount(), 2);

        session.AddPassword("s3cret");
        EXPECT_EQ(session.PasswordCount(), 0u) << "the server keeps it";
        std::vector<std::string> names;
        database->ListTableNames(names);
        EXPECT_EQ(names, (std::vector<std::string>{"clientes", "pedidos"}));
        EXPECT_FALSE(database->DataTableExists("pedidos", true, false)) << "asks no one";
        EXPECT_TRUE(database->DataTableExists("pedidos", false, false));

        // The table list makes the transaction a restricted one. The client keeps its own entry
        // for "clientes", although the locking is the server's affair.
        database->StartTransaction(false, {"clientes"});
        EXPECT_TRUE(database->InTransaction());
        EXPECT_TRUE(database->RestrictedTransaction());
        ASSERT_EQ(database->TransactionDataTableList().size(), 1u);
        EXPECT_TRUE(database->TransactionDataTableList()[0]->InTransaction());
        database->CommitTransaction(false, true);
        EXPECT_FALSE(database->InTransaction());
        EXPECT_FALSE(database->HasOpenTables());
        EXPECT_EQ(ErrorOf([&] { database->StartTransaction(); }), DUVUZO_TRANSLOCK);
        EXPECT_FALSE(database->InTransaction()) << "the server's refusal comes before any local step";

        // Both callbacks write to one list, so the order between a progress step and a log line is
        // checked too.
        std::vector<std::string> events;
        database->SetSteppedProgressCallback(0, [&](TCallbackClientData, std::string &Step, uint16_t Percent) {
            events.push_back(Step + " " + std::to_string(Percent));
        });
        database->SetLogCallback(0, [&](TCallbackClientData, std::string &Line) { events.push_back(Line); });
        EXPECT_TRUE(database->Backup("/bk/vendas.bkp", "mensal", 6, {"clientes"}, true, true));
        EXPECT_EQ(events, (std::vector<std::string>{"clientes (data) 50", "Backup of table clientes completed"}));
        std::string description;
        rtl::TDateTime when = 0;
        EXPECT_TRUE(database->BackupInfo("/bk/vendas.bkp", description, when, names));
        EXPECT_EQ(description, "mensal");
        EXPECT_EQ(when, 45000.5);
        EXPECT_EQ(names, std::vector<std::string>{"clientes"});
        EXPECT_FALSE(database->Restore("/bk/vendas.bkp", {"clientes"}));

        session.CloseDataDirectory(database);
        EXPECT_EQ(session.DataDirectoryList().size(), 1u);
        session.CloseDataDirectory(database);
        EXPECT_FALSE(session.HasOpenDirectories());
        // Ends the connection the script is still reading from; without it the Join below could
        // wait forever.
        Engine().CloseDataSession(&session);
    }
    server.Join();
    const uint16_t codes[] = {REQUEST_OPENDATADIR, REQUEST_OPENDATADIR, REQUEST_ADDPASSWORD, REQUEST_GETTABLENAMES,
                              REQUEST_TABLEEXISTS, REQUEST_STARTTRANS,  REQUEST_COMMITTRANS, REQUEST_STARTTRANS,
                              REQUEST_BACKUP,      REQUEST_BACKUPINFO,  REQUEST_RESTORE,     REQUEST_CLOSEDATADIR};
    // Stops on a mismatch, because the loop indexes codes by the number of requests.
    ASSERT_EQ(requests.size(), std::size(codes));
    for (size_t i = 0; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].Header.RequestCode, codes[i]) << i;
    EXPECT_EQ(requests[0].Params, (TParams{"vendas", B(0)}));
    // The first two requests open the database and the third is the session's password, so the
    // check for the id starts at index 3.
    for (size_t i : {3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u})
        EXPECT_EQ(requests[i].Params.at(0), Bytes<int32_t>(9)) << "the server's id of the database first, " << i;
    EXPECT_EQ(requests[5].Params, (TParams{Bytes<int32_t>(9), Bytes<uint32_t>(1), "clientes"}));
}

} // namespace
} // namespace engine
