// A client process killed in the middle of its work: its session stays,
// dead, with its transaction, until the sweep removes it and rolls back.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "engine/remote/request_codes.h"
#include "server_fixture.h"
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
    std::unique_ptr<TRawClient> Client(uint32_t &Work) {
        auto client = std::make_unique<TRawClient>(f.Port());
        client->Process = "OTHERPC";
        client->Connect();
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

    // A child process that connects, and with Login logs in, opens "work"
    // and starts a transaction over it; it tells the parent and waits to be
    // killed.
    pid_t StartChild(bool Login) {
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
                if (Login) {
                    if (client.Login("ana", "pw") != 0)
                        _exit(2);
                    TRawReply open = client.Request(REQUEST_OPENDATADIR, {"work", Bytes<uint8_t>(0)});
                    if (open.Code != 0)
                        _exit(3);
                    if (client.Request(REQUEST_STARTTRANS, {open.Params[0], Bytes<uint32_t>(0)}).Code != 0)
                        _exit(4);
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

    size_t Removals() {
        std::vector<std::string> texts = f.Texts();
        return static_cast<size_t>(std::count(texts.begin(), texts.end(), "Dead session removed"));
    }

    TServerFixture f;
};

TEST_F(DeadClient, AKilledClientsTransactionHoldsUntilTheSweepRollsItBack) {
    std::string before = FolderHashes(Folder(), f.Engine.LockFileName());
    Kill(StartChild(true));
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

TEST_F(DeadClient, AClientKilledBeforeLoginLeavesNothing) {
    Kill(StartChild(false));
    ASSERT_TRUE(TServerFixture::WaitFor([&] { return f.Server->ConnectionCount() == 0; }));
    EXPECT_EQ(f.Server->GetServerSessionCount(), 0);
    EXPECT_EQ(Removals(), 0u);
    EXPECT_EQ(f.Server->Configuration().CurConnections("ana"), 0);
}

} // namespace
} // namespace engine::testing
