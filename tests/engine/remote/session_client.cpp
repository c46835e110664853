/*
 * Sets up a remote session with fixed test credentials, leaves connecting and logging in to Open
 * so that a test can change settings first, and counts the process's threads.
 */
#include "session_client.h"

#include <filesystem>

namespace engine::testing {

TSessionClient::TSessionClient(uint16_t Port) {
    Session.SetIsRemote(true);
    Session.SetPort(Port);
    Session.SetUserName("ana");
    Session.SetPassword("pw");
    Session.SetTimeOut(20);
}

void TSessionClient::Open() {
    Session.Connect();
    Session.Login();
}

size_t ThreadCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

} // namespace engine::testing
