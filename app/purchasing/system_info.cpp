/*
 * Answers questions about the machine and the program through one replaceable SystemInfo object.
 * The free routines at the end go through CurrentSystemInfo, which gives the installed object or,
 * without one, the built-in machine object. The installed pointer and the events hook are shared
 * by the whole process and have no lock.
 */
#include "app/purchasing/system_info.h"

#include <ifaddrs.h>
#include <malloc.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

#include "platform/rtl/exceptions.h"

namespace app {

namespace {

// Not owned: the object must live until another one or null is installed.
const SystemInfo *installed = nullptr;
std::function<void()> pendingEvents;

const SystemInfo &Machine() {
    static const MachineSystemInfo machine;
    return machine;
}

constexpr std::size_t ComputerNameLength = 16;

} // namespace

bool AnyInterfaceOnline(const std::vector<InterfaceState> &interfaces) {
    for (const InterfaceState &state : interfaces) {
        // One entry must meet all three conditions; a loopback that is up and has an address does
        // not count.
        if (state.Up && !state.Loopback && state.HasAddress)
            return true;
    }
    return false;
}

std::string MachineSystemInfo::HostName() const {
    // The zeroed buffer and the byte held back keep the name terminated even if it is cut.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

bool MachineSystemInfo::InternetConnected() const {
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    std::vector<InterfaceState> interfaces;
    for (const ifaddrs *entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An entry may have no address, so the pointer is tested before its family is read. Only
        // IPv4 and IPv6 count as an address.
        const int family = entry->ifa_addr != nullptr ? entry->ifa_addr->sa_family : AF_UNSPEC;
        interfaces.push_back({(entry->ifa_flags & IFF_UP) != 0, (entry->ifa_flags & IFF_LOOPBACK) != 0,
                              family == AF_INET || family == AF_INET6});
    }
    ::freeifaddrs(list);
    return AnyInterfaceOnline(interfaces);
}

FileVersion MachineSystemInfo::ProgramVersion() const {
    // versaoarquivo lets this exception through to its caller.
    if (!FHasVersion)
        throw rtl::Exception("The program file carries no version information");
    return FVersion;
}

void MachineSystemInfo::TrimMemory() const {
    ::malloc_trim(0);
}

const SystemInfo &CurrentSystemInfo() {
    return installed != nullptr ? *installed : Machine();
}

void SetCurrentSystemInfo(const SystemInfo *info) {
    installed = info;
}

void SetPendingEventsHook(std::function<void()> hook) {
    pendingEvents = std::move(hook);
}

bool internetativa() {
    return CurrentSystemInfo().InternetConnected();
}

std::string nomecomputador() {
    // Longer names are cut to 16 characters; an empty one stays empty.
    return CurrentSystemInfo().HostName().substr(0, ComputerNameLength);
}

std::string versaoarquivo() {
    const FileVersion v = CurrentSystemInfo().ProgramVersion();
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", v[0], v[1], v[2], v[3]);
    return text;
}

void liberamemoria() {
    CurrentSystemInfo().TrimMemory();
    // Calling an empty std::function would raise, so the hook is tested first.
    if (pendingEvents)
        pendingEvents();
}

} // namespace app
