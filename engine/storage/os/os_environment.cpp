// Process, host, clocks, GUIDs, locale identifiers and heap buffers.
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "engine/storage/os/os_layer.h"
#include "engine/storage/os/os_memory.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/encoding.h"

namespace engine {

namespace {

std::mutex InstalledLocalesSection;
std::vector<int32_t> InstalledLocales;

std::string ToEngineText(std::string_view systemText) {
    return rtl::Utf8ToCp1252(systemText);
}

} // namespace

void OsSetInstalledLocales(std::vector<int32_t> IDs) {
    std::lock_guard guard(InstalledLocalesSection);
    InstalledLocales = std::move(IDs);
}

bool OsIsValidLocale(int32_t ID) {
    std::lock_guard guard(InstalledLocalesSection);
    return std::find(InstalledLocales.begin(), InstalledLocales.end(), ID) != InstalledLocales.end();
}

std::string PathDelimiter() {
    return "/";
}
std::string AltPathDelimiter() {
    return "\\";
}
std::string DriveDelimiter() {
    return ":";
}
std::string ExtensionDelimiter() {
    return ".";
}

std::string OsGetCurrentDir() {
    std::string buffer(4096, '\0');
    if (getcwd(buffer.data(), buffer.size()) == nullptr)
        return {};
    buffer.resize(std::strlen(buffer.c_str()));
    return ToEngineText(buffer);
}

std::string OsGetTempDir() {
    const char *dir = std::getenv("TMPDIR");
    std::string result = dir != nullptr && *dir != 0 ? dir : "/tmp";
    if (result.back() != '/')
        result += '/';
    return ToEngineText(result);
}

namespace {

std::mutex PrivateTempDirSection;
std::string PrivateTempDir;
pid_t PrivateTempDirOwner = 0;

void RemovePrivateTempDir() {
    std::lock_guard guard(PrivateTempDirSection);
    // A forked child leaves its parent's folder alone.
    if (!PrivateTempDir.empty() && PrivateTempDirOwner == getpid())
        rmdir(PrivateTempDir.c_str());
}

} // namespace

std::string OsGetPrivateTempDir() {
    std::lock_guard guard(PrivateTempDirSection);
    if (PrivateTempDir.empty() || PrivateTempDirOwner != getpid()) {
        std::string templ = rtl::Cp1252ToUtf8(OsGetTempDir()) + "quorvel-XXXXXX";
        if (mkdtemp(templ.data()) == nullptr)
            return {};
        if (PrivateTempDirOwner == 0)
            std::atexit(RemovePrivateTempDir);
        PrivateTempDir = templ;
        PrivateTempDirOwner = getpid();
    }
    return ToEngineText(PrivateTempDir) + "/";
}

std::string OsGetComputerName() {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0)
        return {};
    std::string name = ToEngineText(host);
    if (name.size() > 15)
        name.resize(15);
    return rtl::UpperAscii(name);
}

uint32_t OsGetProcessID() {
    return static_cast<uint32_t>(getpid());
}
uint32_t OsGetThreadID() {
    return static_cast<uint32_t>(gettid());
}

rtl::Currency OsGetVersion() {
    utsname info{};
    if (uname(&info) != 0)
        return {};
    // "6.1.0-18-amd64": the major and minor numbers, the minor read as a
    // decimal fraction the way "6.1" reads.
    unsigned major = 0, minor = 0;
    if (std::sscanf(info.release, "%u.%u", &major, &minor) < 1)
        return {};
    int64_t scale = 1;
    for (unsigned m = minor; m > 0; m /= 10)
        scale *= 10;
    int64_t fraction = scale > 1 ? minor * rtl::Currency::Scale / scale : 0;
    return rtl::Currency::FromRaw(int64_t(major) * rtl::Currency::Scale + fraction);
}

uint32_t OsGetPlatformID() {
    return 2;
}

uint32_t OsGetTickCount() {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::chrono::steady_clock::time_point OsCoarseSteadyNow() {
    // The same clock as the steady clock's, read at its last tick.
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0)
        return std::chrono::steady_clock::now();
    const auto since = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(since));
}

rtl::TDateTime OsGetUTCDateTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // 25569 days lie between 1899-12-30 and 1970-01-01.
    double ms = double(now.tv_sec) * 1000.0 + double(now.tv_nsec / 1000000);
    return 25569.0 + ms / rtl::MSecsPerDay;
}

std::string CreateGUIDString() {
    uint8_t bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {};
        got += static_cast<size_t>(n);
    }
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4: random
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80); // the standard variant
    static const char hex[] = "0123456789ABCDEF";
    std::string text = "{";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += hex[bytes[i] >> 4];
        text += hex[bytes[i] & 15];
    }
    return text + "}";
}

bool ReallocBuffer(int64_t Size, void *&Buffer, int64_t &CurrentSize, bool AllowShrink) {
    if (Size <= 0) {
        if (CurrentSize > 0) {
            std::free(Buffer);
            Buffer = nullptr;
        }
        CurrentSize = 0;
        return true;
    }
    if (Size == CurrentSize || (Size < CurrentSize && !AllowShrink))
        return true;
    void *grown = std::realloc(CurrentSize > 0 ? Buffer : nullptr, static_cast<size_t>(Size));
    if (grown == nullptr)
        return false;
    if (Size > CurrentSize)
        std::memset(static_cast<char *>(grown) + CurrentSize, 0, static_cast<size_t>(Size - CurrentSize));
    Buffer = grown;
    CurrentSize = Size;
    return true;
}

int OsGetLastError() {
    return errno;
}

void OsPrepareMemory(void *Area, size_t Bytes) {
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;
#endif
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = reinterpret_cast<uintptr_t>(Area) & ~(page - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(Area) + Bytes;
    if (Bytes == 0 || to <= from)
        return;
    // Kernels before 5.14 refuse the advice: the pages then fault in.
    const int saved = errno;
    madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
    errno = saved;
}

} // namespace engine
