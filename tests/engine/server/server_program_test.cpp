// quorvel-server tried as a new user would: started in the foreground, a
// remote session logs in as Admin, SIGTERM stops it with exit status 0,
// and a restart reads the configuration the first run wrote.
#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

#include "config_oracle.h"
#include "engine/server/log_ring.h"
#include "server_fixture.h"
#include "session_client.h"
#include "temp_folder.h"

namespace engine::testing {
namespace {

class TProgram {
public:
    TProgram(const std::string &Folder, const std::vector<std::string> &Arguments) {
        int out[2];
        if (::pipe(out) != 0)
            throw std::runtime_error("no pipe");
        FChild = ::fork();
        if (FChild == 0) {
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::close(out[0]);
            ::close(out[1]);
            if (::chdir(Folder.c_str()) != 0)
                ::_exit(126);
            std::vector<char *> argv{const_cast<char *>(QUORVEL_SERVER_PROGRAM)};
            for (const std::string &argument : Arguments)
                argv.push_back(const_cast<char *>(argument.c_str()));
            argv.push_back(nullptr);
            ::execv(QUORVEL_SERVER_PROGRAM, argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        FOutput = out[0];
    }
    ~TProgram() {
        if (FChild > 0) {
            ::kill(FChild, SIGKILL);
            ::waitpid(FChild, nullptr, 0);
        }
        ::close(FOutput);
    }

    // Reads the output until Pattern matches a line (or the output ends).
    std::smatch WaitForLine(const std::regex &Pattern) {
        for (;;) {
            size_t end;
            while ((end = FText.find('\n', FScanned)) != std::string::npos) {
                std::string line = FText.substr(FScanned, end - FScanned);
                FScanned = end + 1;
                FLines.push_back(line);
                std::smatch match;
                if (std::regex_search(FLines.back(), match, Pattern))
                    return match;
            }
            pollfd entry{FOutput, POLLIN, 0};
            if (::poll(&entry, 1, 20000) <= 0)
                return {};
            char piece[4096];
            ssize_t got = ::read(FOutput, piece, sizeof piece);
            if (got <= 0)
                return {};
            FText.append(piece, static_cast<size_t>(got));
        }
    }
    // SIGTERM, then the exit status once the output has ended.
    int Stop() {
        ::kill(FChild, SIGTERM);
        return Wait();
    }
    // The exit status once the output has ended.
    int Wait() {
        WaitForLine(std::regex("^\\b$"));
        int status = 0;
        ::waitpid(FChild, &status, 0);
        FChild = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::vector<std::string> &Lines() const { return FLines; }
    bool Printed(const std::string &Part) const {
        for (const std::string &line : FLines)
            if (line.find(Part) != std::string::npos)
                return true;
        return false;
    }

private:
    pid_t FChild = -1;
    int FOutput = -1;
    std::string FText;
    size_t FScanned = 0;
    std::vector<std::string> FLines;
};

const std::regex MainStart("Starting server on address 127\\.0\\.0\\.1 and port ([0-9]+)");

TEST(ServerProgram, StartsServesAdminStopsAndRestartsWithItsConfiguration) {
    testsupport::TempFolder folder;
    std::vector<std::string> arguments{"--port", "0", "--admin-port", "0", "--database", "Sales=" + folder.File("s")};
    {
        std::vector<std::string> first = arguments;
        first.insert(first.end(), {"--dead-holder-expires", "5"});
        TProgram program(folder.Path(), first);
        std::smatch started = program.WaitForLine(MainStart);
        ASSERT_FALSE(started.empty());
        EXPECT_TRUE(program.Printed("Database Sales added at"));
        EXPECT_TRUE(program.Printed("Warning: the user Admin still has its default password"));
        program.WaitForLine(std::regex("Starting admin server"));
        TSessionClient client(static_cast<uint16_t>(std::stoi(started[1].str())));
        client.Session.SetUserName("Admin");
        client.Session.SetPassword("KZWorby");
        client.Open();
        client.Session.AddPassword("x");
        client.Session.Logout();
        EXPECT_EQ(program.Stop(), 0);
        EXPECT_TRUE(program.Printed("[Information] Login"));
        EXPECT_TRUE(program.Printed("Stopping server on address 127.0.0.1"));
        EXPECT_TRUE(program.Printed("Stopping admin server on address 127.0.0.1"));
    }
    // The client limit given is kept in the configuration, after its events.
    TPayload limit;
    limit.U32(1).Text("DeadHolderExpires").U32(2).U16(5);
    std::string payload = OpenConfigFile(ReadFileBytes(folder.File("doveda.scf")));
    EXPECT_TRUE(payload.ends_with(limit.Bytes()));
    TProgram again(folder.Path(), arguments);
    ASSERT_FALSE(again.WaitForLine(MainStart).empty());
    // The database came from the file the first run wrote.
    EXPECT_FALSE(again.Printed("Database Sales added at"));
    EXPECT_FALSE(again.Printed("corrupted"));
    EXPECT_EQ(again.Stop(), 0);
}

const std::regex AdminStart("Starting admin server on address 127\\.0\\.0\\.1 and port ([0-9]+)");

TEST(ServerProgram, AnAdministratorGivesANewUserADatabase) {
    testsupport::TempFolder folder;
    TProgram program(folder.Path(), {"--port", "0", "--admin-port", "0"});
    std::smatch main = program.WaitForLine(MainStart);
    ASSERT_FALSE(main.empty());
    uint16_t mainPort = static_cast<uint16_t>(std::stoi(main[1].str()));
    std::smatch admin = program.WaitForLine(AdminStart);
    ASSERT_FALSE(admin.empty());
    TSessionClient administrator(static_cast<uint16_t>(std::stoi(admin[1].str())));
    administrator.Session.SetIsEncrypted(true);
    administrator.Session.SetUserName("Admin");
    administrator.Session.SetPassword("KZWorby");
    administrator.Open();
    administrator.Session.AddRemoteUser("ana", "pw", "new clerk", false, 3);
    administrator.Session.AddRemoteDatabase("shop", "the shop", folder.File("shop"));
    administrator.Session.AddRemoteDatabaseUser("shop", "ana", 1u << drRead);

    TSessionClient ana(mainPort);
    ana.Open();
    EXPECT_NE(ana.Session.OpenRemoteDataDirectory("shop", false, true).RemoteID, 0);
    ana.Session.Logout();

    // The administrator reads the records the program keeps (the logout's
    // comes once the server has taken it in).
    std::vector<std::string> seen;
    auto read = [&] {
        seen.clear();
        for (int32_t number = 1, count = administrator.Session.GetRemoteLogCount(); number <= count; ++number) {
            TDataLogRecord record = administrator.Session.GetRemoteLogRecord(number);
            if (record.ClientUser == "ana")
                seen.push_back(record.Text);
        }
        return seen.size() >= 2;
    };
    ASSERT_TRUE(TServerFixture::WaitFor(read));
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 2), (std::vector<std::string>{"Login", "Logout"}));
    administrator.Session.Logout();
    EXPECT_EQ(program.Stop(), 0);
    EXPECT_TRUE(program.Printed("Admin login"));
}

// The program prints every record but keeps only the newest in memory.
TEST(ServerProgram, KeepsTheNewestLogRecordsInMemory) {
    testsupport::TempFolder folder;
    TProgram program(folder.Path(), {"--port", "0", "--admin-port", "0"});
    std::smatch main = program.WaitForLine(MainStart);
    ASSERT_FALSE(main.empty());
    std::smatch admin = program.WaitForLine(AdminStart);
    ASSERT_FALSE(admin.empty());
    // Each connection that ends at once leaves the record "Connection
    // closed"; the lines are read as they come, so that the program never
    // waits for its output. A chunk stays under the connections one address
    // may hold: on a busy machine the server may not have seen the first
    // ones close before the last arrive, and a refused one logs no close.
    const int connections = static_cast<int>(KeptLogRecords) + 100;
    for (int done = 0; done < connections;) {
        const int chunk = std::min(200, connections - done);
        for (int i = 0; i < chunk; ++i)
            net::TTcpClient().Open("127.0.0.1", main[1].str(), 5000);
        for (int i = 0; i < chunk; ++i)
            ASSERT_FALSE(program.WaitForLine(std::regex("Connection closed")).empty());
        done += chunk;
    }
    TSessionClient administrator(static_cast<uint16_t>(std::stoi(admin[1].str())));
    administrator.Session.SetIsEncrypted(true);
    administrator.Session.SetUserName("Admin");
    administrator.Session.SetPassword("KZWorby");
    administrator.Open();
    EXPECT_EQ(administrator.Session.GetRemoteLogCount(), static_cast<int32_t>(KeptLogRecords));
    EXPECT_EQ(administrator.Session.GetRemoteLogRecord(static_cast<int32_t>(KeptLogRecords)).Text, "Admin login");
    administrator.Session.Logout();
    EXPECT_EQ(program.Stop(), 0);
}

TEST(ServerProgram, RefusesUnknownOptions) {
    testsupport::TempFolder folder;
    TProgram program(folder.Path(), {"--port", "70000"});
    EXPECT_EQ(program.Wait(), 2);
    EXPECT_TRUE(program.Printed("--port takes a number from 0 to 65535"));
}

} // namespace
} // namespace engine::testing
