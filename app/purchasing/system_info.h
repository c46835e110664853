// The small facts the purchasing desk asks of the machine (its name, whether
// it is online, the program's version) and the trim of the process's memory,
// behind one port so that tests fix them, as rtl::Clock fixes the time.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace app {

// Major, minor, release and build.
using FileVersion = std::array<unsigned, 4>;

class SystemInfo {
public:
    virtual ~SystemInfo() = default;
    // The machine's name as the system gives it.
    virtual std::string HostName() const = 0;
    virtual bool InternetConnected() const = 0;
    // Raises rtl::Exception when the program carries no version.
    virtual FileVersion ProgramVersion() const = 0;
    // Hands memory the process no longer uses back to the system; failures
    // are ignored.
    virtual void TrimMemory() const = 0;
};

// One network interface as the system lists it.
struct InterfaceState {
    bool Up = false;
    bool Loopback = false;
    bool HasAddress = false; // an IPv4 or IPv6 address
};

// Online means an interface other than loopback is up with an address.
bool AnyInterfaceOnline(const std::vector<InterfaceState> &interfaces);

// The machine itself: its host name, its interfaces, the heap trim. The
// version is the one the program states at start, if any.
class MachineSystemInfo : public SystemInfo {
public:
    MachineSystemInfo() = default;
    explicit MachineSystemInfo(FileVersion version) : FVersion(version), FHasVersion(true) {}
    std::string HostName() const override;
    bool InternetConnected() const override;
    FileVersion ProgramVersion() const override;
    void TrimMemory() const override;

private:
    FileVersion FVersion{};
    bool FHasVersion = false;
};

// The process-wide port: the machine unless a test or the program installs
// another. The port installed must outlive its use; nullptr restores the machine.
const SystemInfo &CurrentSystemInfo();
void SetCurrentSystemInfo(const SystemInfo *info);

// What liberamemoria runs after the trim to let pending window events run;
// the windows set it, and it is empty without them.
void SetPendingEventsHook(std::function<void()> hook);

// True when the machine is online (AnyInterfaceOnline).
bool internetativa();
// The machine's name cut to 16 characters.
std::string nomecomputador();
// The program's version as "major.minor.release.build".
std::string versaoarquivo();
// Trims the process's heap, then lets pending window events run.
void liberamemoria();

} // namespace app
