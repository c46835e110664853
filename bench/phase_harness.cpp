#include "phase_harness.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <vector>

namespace bench {

namespace {

namespace fs = std::filesystem;

std::string Base;
std::map<std::string, ChildReport> Fastest;

// The fields of a process's status (Fields: "VmRSS:"), summed in bytes.
int64_t StatusBytes(std::initializer_list<const char *> Fields, const std::string &Process = "self") {
    std::ifstream in("/proc/" + Process + "/status");
    std::string line;
    int64_t bytes = 0;
    while (std::getline(in, line))
        for (const char *field : Fields) {
            const size_t length = std::strlen(field);
            if (line.compare(0, length, field) == 0)
                bytes += std::atoll(line.c_str() + length) * 1024;
        }
    return bytes;
}

// Resident memory that no file backs.
int64_t UnbackedBytes(const std::string &Process = "self") {
    return StatusBytes({"RssAnon:", "RssShmem:"}, Process);
}

} // namespace

bool MakeBaseFolder(const char *Program) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/quorvel-" + Program + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return false;
    }
    Base = pattern;
    return true;
}

const std::string &BaseFolder() {
    return Base;
}

void RemoveBaseFolder() {
    const char *keep = std::getenv("BENCH_KEEP");
    if (keep != nullptr && std::strcmp(keep, "1") == 0)
        std::printf("databases kept in %s\n", Base.c_str());
    else
        fs::remove_all(Base);
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return in ? one + " " + five + " " + fifteen : "unknown";
}

int64_t FolderBytes(const std::string &Folder) {
    int64_t bytes = 0;
    for (const auto &entry : fs::recursive_directory_iterator(Folder))
        if (entry.is_regular_file())
            bytes += static_cast<int64_t>(entry.file_size());
    return bytes;
}

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

ChildReport InChild(const std::function<void(ChildReport &)> &Work) {
    int fds[2];
    if (pipe(fds) != 0)
        std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        ChildReport report;
        // The peak is counted from here: what the parent had is not the side's.
        // The heap the parent freed goes back first, so that the side's
        // allocations show as new pages rather than fill pages already there.
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const int64_t start = StatusBytes({"VmRSS:"});
        report.UnbackedStartBytes = UnbackedBytes();
        // The parent samples from this signal on.
        if (write(fds[1], "s", 1) != 1)
            _exit(1);
        try {
            Work(report);
        } catch (const std::exception &e) {
            std::snprintf(report.Error, sizeof report.Error, "%s", e.what());
        }
        report.OwnPeakBytes = std::max<int64_t>(0, StatusBytes({"VmHWM:"}) - start);
        // The last sample, taken here; the parent folds in its own.
        report.UnbackedPeakBytes = UnbackedBytes();
        const char *at = reinterpret_cast<const char *>(&report);
        size_t left = sizeof report;
        while (left > 0) {
            const ssize_t written = write(fds[1], at, left);
            if (written <= 0)
                _exit(1);
            at += written;
            left -= static_cast<size_t>(written);
        }
        _exit(0);
    }
    close(fds[1]);
    ChildReport report;
    char *at = reinterpret_cast<char *>(&report);
    size_t got = 0;
    // The kernel keeps no peak of the unbacked memory alone: it is sampled
    // while the child runs, from here, so that the child's time is its own.
    const std::string child = std::to_string(pid);
    int64_t unbacked = 0;
    char started = 0;
    const bool running = read(fds[0], &started, 1) == 1;
    while (running && got < sizeof report) {
        pollfd ready{fds[0], POLLIN, 0};
        const int events = poll(&ready, 1, 1);
        if (events == 0 || (events < 0 && errno == EINTR)) {
            unbacked = std::max(unbacked, UnbackedBytes(child));
            continue;
        }
        const ssize_t n = read(fds[0], at + got, sizeof report - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got != sizeof report) {
        report = ChildReport();
        std::snprintf(report.Error, sizeof report.Error, "the child process ended without a report");
    }
    report.UnbackedPeakBytes =
        std::max<int64_t>(0, std::max(unbacked, report.UnbackedPeakBytes) - report.UnbackedStartBytes);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return report;
}

const std::string &LoadedOnce(const std::string &Name, const std::function<void(const std::string &Folder)> &Load) {
    static std::map<std::string, std::string> made;
    auto found = made.find(Name);
    if (found != made.end())
        return found->second;
    const std::string folder = Base + "/" + Name + "-loaded";
    fs::create_directories(folder);
    const ChildReport report = InChild([&](ChildReport &) { Load(folder); });
    if (report.Error[0] != 0) {
        std::fprintf(stderr, "loading %s failed: %s\n", Name.c_str(), report.Error);
        std::exit(1);
    }
    return made.emplace(Name, folder).first->second;
}

// A run starts on files already on disk, as a user's database is: without
// this, the first flush of a phase that writes would also write back the
// whole copy the harness just made, and the side with the larger files would
// pay for the harness's work.
static void FlushCopy(const std::string &Folder) {
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(Folder)) {
        const int fd = open(entry.path().c_str(), entry.is_directory() ? O_RDONLY | O_DIRECTORY : O_RDONLY);
        if (fd < 0)
            continue;
        fsync(fd);
        close(fd);
    }
    const int fd = open(Folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Copies the files under Source to Folder with reads and writes of 4 MiB,
// the same for both sides. How the page cache holds a file decides how a
// process's mapping of it reaches it: each aligned 2 MiB that one write
// filled whole stays in the cache as one large page, which a mapping reaches
// with one page-table entry, while a copy made page by page (as
// copy_file_range makes it) leaves small pages, each faulted in apart on its
// first touch. A copy in long writes leaves a file as its writer's own long
// write runs left it.
static void CopyFolder(const fs::path &Source, const fs::path &Folder) {
    fs::create_directories(Folder);
    std::vector<char> chunk(size_t{4} << 20);
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(Source)) {
        const fs::path to = Folder / fs::relative(entry.path(), Source);
        if (entry.is_directory()) {
            fs::create_directories(to);
            continue;
        }
        const int in = open(entry.path().c_str(), O_RDONLY);
        const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        bool copied = in >= 0 && out >= 0;
        for (ssize_t got = 1; copied && got > 0;) {
            got = read(in, chunk.data(), chunk.size());
            copied = got >= 0 && write(out, chunk.data(), static_cast<size_t>(got)) == got;
        }
        if (in >= 0)
            close(in);
        if (out >= 0)
            close(out);
        if (!copied) {
            std::fprintf(stderr, "copying %s failed\n", entry.path().c_str());
            std::exit(1);
        }
    }
}

std::string FreshFolder(const std::string &Source) {
    const std::string folder = Base + "/run";
    fs::remove_all(folder);
    if (Source.empty())
        fs::create_directories(folder);
    else {
        CopyFolder(Source, folder);
        FlushCopy(folder);
    }
    return folder;
}

void RegisterRun(const std::string &Key, std::function<ChildReport()> Run) {
    benchmark::RegisterBenchmark(Key.c_str(),
                                 [Key, Run = std::move(Run)](benchmark::State &State) {
                                     for (auto _ : State)
                                         if (!TakeRun(State, Key, Run()))
                                             return;
                                 })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

int WorkloadMain(int argc, char **argv, const char *Program, const std::function<void()> &Register,
                 const std::function<void(const std::string &LoadBefore)> &Print) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!MakeBaseFolder(Program))
        return 1;
    TheWorkload(); // made before the children fork, which share it
    const std::string loadBefore = LoadAverage();
    Register();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Print(loadBefore);
    RemoveBaseFolder();
    return 0;
}

bool TakeRun(benchmark::State &State, const std::string &Key, const ChildReport &Run) {
    if (Run.Error[0] != 0) {
        State.SkipWithError(Run.Error);
        return false;
    }
    State.SetIterationTime(Run.Seconds);
    State.counters["hits"] = static_cast<double>(Run.Hits);
    State.counters["cpu_ms"] = Run.CpuSeconds * 1e3;
    State.counters["peak_rss_MiB"] = static_cast<double>(Run.OwnPeakBytes) / (1 << 20);
    auto [kept, fresh] = Fastest.emplace(Key, Run);
    if (!fresh && Run.CpuSeconds < kept->second.CpuSeconds)
        kept->second = Run;
    return true;
}

const ChildReport *FastestRun(const std::string &Key) {
    auto found = Fastest.find(Key);
    return found != Fastest.end() ? &found->second : nullptr;
}

bool Agree(const ChildReport &A, const ChildReport &B) {
    return A.Hits == B.Hits && std::fabs(A.Checksum - B.Checksum) <= 1e-9 * std::fabs(B.Checksum);
}

std::string Millis(const ChildReport &Report) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f (%.1f) ms", Report.CpuSeconds * 1e3, Report.Seconds * 1e3);
    return text;
}

namespace {

double Mebibytes(int64_t Bytes) {
    return static_cast<double>(Bytes) / (1 << 20);
}

} // namespace

std::string MiB(int64_t Bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", Mebibytes(Bytes));
    return text;
}

std::string Peaks(const ChildReport &A, const ChildReport &B) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f (%.1f) / %.1f (%.1f) MiB", Mebibytes(A.OwnPeakBytes),
                  Mebibytes(A.UnbackedPeakBytes), Mebibytes(B.OwnPeakBytes), Mebibytes(B.UnbackedPeakBytes));
    return text;
}

} // namespace bench
