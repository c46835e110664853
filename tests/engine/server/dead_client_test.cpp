// A client process killed in the middle of its work: its session stays,
// dead, with its transaction, until the sweep removes it and rolls back, or
// until another session has waited for its locks for the bound of dead
// holders. A killed client whose request waits for a lock gives the wait up.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/remote/request_codes.h"
#include "server_fixture.h"
#include "test_size.h"
#include "three_way_fixture.h"

namespace engine::testing {
namespace {

// A server with the database "work" (the table "t"), whose dead sessions
// are swept every second once they are Expires seconds old.
class DeadClient : public ::testing::Test {
protected:
    void SetUp() override {
        // A transaction waits about a second for another's, not the
        // engine's default of a minute and a half.
        f.Engine.SetTransLockRetries(300);
        bool directoryError = false;
        f.Server->Configuration().AddDatabase("work", "", Folder(), directoryError);
        f.Server->Configuration().AddDatabaseUser("work", "ana", AllDatabaseRights);
        SeedFolder(Folder(),
                   {"CREATE TABLE t (k INTEGER, n VARCHAR(20), PRIMARY KEY (k))", "INSERT INTO t VALUES (1, 'one')"});
    }

    std::string Folder() const { return f.Folder.File("work") + "/"; }

    // A logged-in client whose lock waits are short, with "work" open.
    std::unique_ptr<TRawClient> Client(uint32_t &Work, uint32_t *SessionID = nullptr) {
        auto client = std::make_unique<TRawClient>(f.Port());
        client->Process = "OTHERPC";
        uint32_t id = client->Connect();
        if (SessionID != nullptr)
            *SessionID = id;
        EXPECT_EQ(client->Login("ana", "pw"), 0);
        EXPECT_EQ(client
                      ->Request(REQUEST_SESSIONPARAMS, {Bytes<uint8_t>(0), Bytes<uint8_t>(0), Bytes<uint8_t>(2),
                                                        Bytes<uint16_t>(20), Bytes<uint8_t>(0), Bytes<uint16_t>(10)})
                      .Code,
                  0);
        TRawReply open = client->Request(REQUEST_OPENDATADIR, {"work", Bytes<uint8_t>(0)});
        EXPECT_EQ(open.Code, 0);
        Work = open.Params.empty() ? 0 : *reinterpret_cast<const uint32_t *>(open.Params[0].data());
        return client;
    }

    enum class TChild { Connected, Holder, Waiter };

    // A child process that connects and, as a holder, logs in, opens "work",
    // starts a transaction over it and adds the row (2, 'lost'); a waiter
    // logs in, opens "work" and asks for a transaction without waiting for
    // the reply. It tells the parent and waits to be killed.
    pid_t StartChild(TChild Kind) {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        uint16_t port = f.Port();
        pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            try {
                TRawClient client(port);
                client.Process = "DOOMEDPC";
                client.Connect();
                if (Kind != TChild::Connected) {
                    if (client.Login("ana", "pw") != 0)
                        _exit(2);
                    TRawReply open = client.Request(REQUEST_OPENDATADIR, {"work", Bytes<uint8_t>(0)});
                    if (open.Code != 0)
                        _exit(3);
                    if (Kind == TChild::Waiter) {
                        client.Send(client.Frame(REQUEST_STARTTRANS, {open.Params[0], Bytes<uint32_t>(0)}));
                    } else if (client.Request(REQUEST_STARTTRANS, {open.Params[0], Bytes<uint32_t>(0)}).Code != 0 ||
                               ExecuteSQL(client, U32(open.Params[0]), "INSERT INTO t VALUES (2, 'lost')") != 1) {
                        _exit(4);
                    }
                }
                if (write(ready[1], "r", 1) != 1)
                    _exit(5);
                for (;;)
                    pause();
            } catch (...) {
                _exit(6);
            }
        }
        close(ready[1]);
        pollfd wait{ready[0], POLLIN, 0};
        EXPECT_EQ(poll(&wait, 1, 20000), 1);
        char byte = 0;
        EXPECT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        return pid;
    }

    static void Kill(pid_t Child) {
        kill(Child, SIGKILL);
        int status = 0;
        waitpid(Child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status));
    }

    // The lock waits under way on "work", as the first session (the
    // holder's, idle) sees them.
    uint32_t LockWaiters() {
        TServerSessionInfo info;
        if (!f.Server->GetServerSessionInfo(1, info))
            return 0;
        std::shared_ptr<TServerSession> session = f.Server->FindServerSession(info.SessionID);
        return session ? session->DataSession()->LockWaitsOnDatabases().Waiting : 0;
    }

    size_t Removals() {
        std::vector<std::string> texts = f.Texts();
        return static_cast<size_t>(std::count(texts.begin(), texts.end(), "Dead session removed"));
    }

    TServerFixture f;
};

TEST_F(DeadClient, AKilledClientsTransactionHoldsUntilTheSweepRollsItBack) {
    std::string before = FolderHashes(Folder(), f.Engine.LockFileName());
    Kill(StartChild(TChild::Holder));
    ASSERT_TRUE(TServerFixture::WaitFor([&] { return f.Server->GetServerConnectedSessionCount() == 0; }));
    EXPECT_EQ(f.Server->GetServerSessionCount(), 1);

    uint32_t work = 0;
    auto other = Client(work);
    // The dead session's transaction locks the database: the other client
    // is told so, within its short lock waits.
    auto started = std::chrono::steady_clock::now();
    TRawReply refused = other->Request(REQUEST_STARTTRANS, {Bytes(work), Bytes<uint32_t>(0)});
    EXPECT_NE(refused.Code, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

    f.SetSettings([](TServerConfig &Config) { Config.DeadSessionExpires = 2; });
    f.Server->SetDeadSessionInterval(1);
    ASSERT_TRUE(TServerFixture::WaitFor([&] { return Removals() == 1; }));
    EXPECT_EQ(f.Server->GetServerSessionCount(), 1);
    EXPECT_EQ(FolderHashes(Folder(), f.Engine.LockFileName()), before);

    ASSERT_EQ(other->Request(REQUEST_STARTTRANS, {Bytes(work), Bytes<uint32_t>(0)}).Code, 0);
    EXPECT_EQ(other->Request(REQUEST_COMMITTRANS, {Bytes(work), Bytes<uint8_t>(1), Bytes<uint8_t>(1)}).Code, 0);
}

// A holder killed in its transaction, then clients killed while their
// requests wait for that transaction's lock: the waits end with the
// clients, so that none takes the lock, and the holder is rolled back once
// it has been dead for the bound. Another client's transaction, which waits
// far less than a bound per killed client, commits.
TEST_F(DeadClient, KilledClientsDelayOthersByOneBoundInAll) {
    // A transaction waits about 8 s for another's.
    f.Engine.SetTransLockRetries(2700);
    f.Server->Configuration().ModifyClientLimits({.DeadHolderExpires = 1});
    const int waiters = testsupport::TestSize(12, 30);

    std::vector<pid_t> children{StartChild(TChild::Holder)};
    for (int i = 0; i < waiters; ++i)
        children.push_back(StartChild(TChild::Waiter));
    ASSERT_TRUE(TServerFixture::WaitFor([&] { return LockWaiters() == static_cast<uint32_t>(waiters); }));
    for (pid_t child : children)
        Kill(child);

    uint32_t work = 0;
    auto other = Client(work);
    ASSERT_EQ(other->Request(REQUEST_STARTTRANS, {Bytes(work), Bytes<uint32_t>(0)}).Code, 0);
    EXPECT_EQ(ExecuteSQL(*other, work, "INSERT INTO t VALUES (3, 'kept')"), 1);
    ASSERT_EQ(other->Request(REQUEST_COMMITTRANS, {Bytes(work), Bytes<uint8_t>(1), Bytes<uint8_t>(1)}).Code, 0);
    EXPECT_EQ(Removals(), 1u) << "only the holder held anything";
    // The killed holder's row was rolled back; the committed rows stay.
    EXPECT_EQ(ExecuteSQL(*other, work, "UPDATE t SET n = n WHERE k = 2"), 0);
    EXPECT_EQ(ExecuteSQL(*other, work, "UPDATE t SET n = n WHERE k = 1 OR k = 3"), 2);
}

// A dead session that holds a transaction no one waits for outlives the
// bound: its client reconnects and commits.
TEST_F(DeadClient, ADeadHolderNoOneWaitsForOutlivesTheBound) {
    f.Server->Configuration().ModifyClientLimits({.DeadHolderExpires = 1});
    uint32_t work = 0;
    uint32_t id = 0;
    auto client = Client(work, &id);
    ASSERT_EQ(client->Request(REQUEST_STARTTRANS, {Bytes(work), Bytes<uint32_t>(0)}).Code, 0);
    ASSERT_EQ(ExecuteSQL(*client, work, "INSERT INTO t VALUES (2, 'two')"), 1);
    client->Socket.Close();
    ASSERT_TRUE(TServerFixture::WaitFor([&] { return f.Server->GetServerConnectedSessionCount() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));

    TRawClient again(f.Port());
    again.Process = client->Process;
    TRawReply reconnected = again.Request(REQUEST_RECONNECT, {Bytes(again.Version.Raw()), Bytes(id), Bytes<uint8_t>(0),
                                                              again.Process, Bytes(again.ClientThread)});
    ASSERT_EQ(reconnected.Code, 0);
    ASSERT_EQ(again.Request(REQUEST_COMMITTRANS, {Bytes(work), Bytes<uint8_t>(1), Bytes<uint8_t>(1)}).Code, 0);
    EXPECT_EQ(ExecuteSQL(again, work, "UPDATE t SET n = n WHERE k = 2"), 1);
    EXPECT_EQ(Removals(), 0u);
}

TEST_F(DeadClient, AClientKilledBeforeLoginLeavesNothing) {
    Kill(StartChild(TChild::Connected));
    ASSERT_TRUE(TServerFixture::WaitFor([&] { return f.Server->ConnectionCount() == 0; }));
    EXPECT_EQ(f.Server->GetServerSessionCount(), 0);
    EXPECT_EQ(Removals(), 0u);
    EXPECT_EQ(f.Server->Configuration().CurConnections("ana"), 0);
}

} // namespace
} // namespace engine::testing
