// What the suite client's tests put in place of the data module and the
// machine: the shared session's kind and folders, and whether it is online.
#pragma once

#include <string>

#include "app/purchasing/suite_client.h"
#include "app/purchasing/system_info.h"

namespace app::testing {

struct FakeSessionFacts : SharedSessionFacts {
    bool IsRemote = false;
    std::string Database, Dados, Host;
    bool Remote() const override { return IsRemote; }
    std::string DatabaseFolder() const override { return Database; }
    std::string PathDados() const override { return Dados; }
    std::string HostServer() const override { return Host; }
};

// Installed as the process's SystemInfo for the object's lifetime.
class FakeOnline : public SystemInfo {
public:
    FakeOnline() { SetCurrentSystemInfo(this); }
    ~FakeOnline() override { SetCurrentSystemInfo(nullptr); }
    FakeOnline(const FakeOnline &) = delete;
    FakeOnline &operator=(const FakeOnline &) = delete;

    bool Connected = true;
    std::string HostName() const override { return "desk"; }
    bool InternetConnected() const override { return Connected; }
    FileVersion ProgramVersion() const override { return {}; }
    void TrimMemory() const override {}
};

} // namespace app::testing
