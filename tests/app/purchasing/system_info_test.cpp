// The machine's facts as the desk reads them through its port: the
// workstation name cut to 16, the version text, the online rule, and the
// memory trim followed by the windows' pending events.
#include "app/purchasing/system_info.h"

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"

namespace app {
namespace {

// Puts made-up machine facts behind the current SystemInfo and checks what nomecomputador,
// versaoarquivo, internetativa and liberamemoria make of them. The fixture installs the fake
// before each of its tests and takes it out again, together with the pending events hook, so
// neither setting leaks into the next test. The MachineSystemInfo tests go without the fixture:
// one installs and removes its own port, the other hands plain interface lists to
// AnyInterfaceOnline and needs no port.
class FakeSystemInfo : public SystemInfo {
public:
    std::string Name;
    bool Online = false;
    FileVersion Version{};
    // Borrowed from the test that wants a record; while it is null, trims go unrecorded.
    mutable std::vector<std::string> *Calls = nullptr;

    std::string HostName() const override { return Name; }
    bool InternetConnected() const override { return Online; }
    FileVersion ProgramVersion() const override { return Version; }
    void TrimMemory() const override {
        if (Calls != nullptr)
            Calls->push_back("trim");
    }
};

// Installs a port for one test.
class SystemInfoTest : public ::testing::Test {
protected:
    void SetUp() override { SetCurrentSystemInfo(&FFake); }
    void TearDown() override {
        SetCurrentSystemInfo(nullptr);
        // The hook a test sets captures a local vector by reference, so it must not outlive that
        // test.
        SetPendingEventsHook(nullptr);
    }
    FakeSystemInfo FFake;
};

TEST_F(SystemInfoTest, ComputerNameIsCutTo16Characters) {
    struct Case {
        const char *Name, *Expected;
    };
    // The second name has 21 characters and loses its last five, "AS-01"; the third has exactly 16
    // and stays whole.
    const Case cases[] = {{"CAIXA1", "CAIXA1"},
                          {"ESTACAO-DE-COMPRAS-01", "ESTACAO-DE-COMPR"},
                          {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
                          {"", ""}};
    for (const Case &c : cases) {
        FFake.Name = c.Name;
        EXPECT_EQ(nomecomputador(), c.Expected);
    }
}

TEST_F(SystemInfoTest, VersionAndInternetStateComeFromThePort) {
    FFake.Version = {2, 10, 0, 345};
    EXPECT_EQ(versaoarquivo(), "2.10.0.345");
    FFake.Online = true;
    EXPECT_TRUE(internetativa());
    FFake.Online = false;
    EXPECT_FALSE(internetativa());
}

TEST_F(SystemInfoTest, LiberamemoriaTrimsThenLetsPendingEventsRun) {
    std::vector<std::string> calls;
    FFake.Calls = &calls;
    liberamemoria();
    EXPECT_EQ(calls, std::vector<std::string>{"trim"}) << "no windows, no hook";
    SetPendingEventsHook([&] { calls.push_back("events"); });
    liberamemoria();
    EXPECT_EQ(calls, (std::vector<std::string>{"trim", "trim", "events"}));
}

TEST(MachineSystemInfo, VersionIsWhatTheProgramStated) {
    // With no version stated the call throws, rather than answer 0.0.0.0.
    EXPECT_THROW(MachineSystemInfo().ProgramVersion(), rtl::Exception);
    MachineSystemInfo stated(FileVersion{1, 0, 3, 7});
    SetCurrentSystemInfo(&stated);
    EXPECT_EQ(versaoarquivo(), "1.0.3.7");
    // The port is a local object and no fixture clears it here, so it must be taken out before the
    // test ends.
    SetCurrentSystemInfo(nullptr);
}

TEST(MachineSystemInfo, OnlineNeedsAnInterfaceOtherThanLoopbackUpWithAnAddress) {
    struct Case {
        std::vector<InterfaceState> Interfaces;
        bool Expected;
    };
    // The flags are, in order: up, loopback, has an address.
    const InterfaceState loopback{true, true, true};
    const Case cases[] = {
        {{}, false},
        {{loopback}, false},
        {{loopback, {true, false, false}}, false}, // up, no address
        {{loopback, {false, false, true}}, false}, // an address, but down
        {{loopback, {true, false, true}}, true},
        {{{true, false, true}}, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AnyInterfaceOnline(c.Interfaces), c.Expected) << c.Interfaces.size();
}

} // namespace
} // namespace app
