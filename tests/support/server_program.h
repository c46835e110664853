// The database server program serving one database folder under a name on
// a loopback port, stopped with SIGTERM when the object goes. Header only:
// the test program that includes it defines QUORVEL_SERVER_PROGRAM, the
// program's path, and depends on the program's target.
#pragma once

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "loopback_port.h"

namespace testsupport {

class ServerProgram {
public:
    // The program runs in ServerFolder (its configuration and log go there)
    // and serves DataFolder as the database DatabaseName.
    ServerProgram(const std::string &ServerFolder, const std::string &DatabaseName, const std::string &DataFolder)
        : Port(ClosedLoopbackPort()) {
        FChild = fork();
        if (FChild == 0) {
            if (chdir(ServerFolder.c_str()) != 0 || !freopen("/dev/null", "w", stdout))
                _exit(126);
            const std::string port = std::to_string(Port), database = DatabaseName + "=" + DataFolder;
            execl(QUORVEL_SERVER_PROGRAM, QUORVEL_SERVER_PROGRAM, "--port", port.c_str(), "--admin-port", "0",
                  "--database", database.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    ~ServerProgram() {
        kill(FChild, SIGTERM);
        waitpid(FChild, nullptr, 0);
    }
    ServerProgram(const ServerProgram &) = delete;
    ServerProgram &operator=(const ServerProgram &) = delete;

    // True once the server accepts connections (within 20 seconds).
    bool Listening() const {
        for (int waited = 0; waited < 20000; waited += 50) {
            const int s = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(Port));
            const bool accepted = connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
            close(s);
            if (accepted)
                return true;
            usleep(50 * 1000);
        }
        return false;
    }
    const int Port;

private:
    pid_t FChild = -1;
};

} // namespace testsupport
