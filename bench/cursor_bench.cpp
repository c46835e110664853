// The engine's cursors against SQLite on the purchasing workload: loading
// products and purchase items, looking products up by code and by bar
// code, summing ranges of codes and updating stock. Every run of a phase
// happens in a child process of its own, on a copy of a database its side
// loaded once, so that each side's memory is its own and no run sees
// another's cache. The phase's wall time goes to Google Benchmark as manual
// time; at the end a table shows both sides per phase with their CPU
// times (the wall times beside them), the ratio of the CPU times, the
// target, whether their checksums agree, and each side's memory; the
// load average before and after the run sits above it. BENCH_ROWS sets the
// number of products; BENCH_FORCE_FLUSH=0 lets both sides' commits leave
// the flush to the OS; BENCH_KEEP=1 leaves the loaded databases in place
// (their folder is printed) so that their bytes can be compared.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "cursor_workload.h"

namespace {

using namespace bench;
namespace fs = std::filesystem;

struct Phase {
    const char *Name;
    PhaseResult (Side::*Run)(const Workload &);
    // The largest ratio engine / SQLite that meets the target.
    double Target;
};

const Phase Phases[] = {
    {"load", &Side::Load, 1.5},
    {"lookup_code", &Side::LookUpCodes, 1.0},
    {"lookup_bar_code", &Side::LookUpBarCodes, 1.0},
    {"range_sums", &Side::SumRanges, 1.0},
    {"update_stock", &Side::UpdateStock, 1.5},
    {"filter_count_bar", &Side::CountBarCodeRanges, 1.0},
    {"filter_scan_bar", &Side::SumBarCodeRanges, 1.0},
    {"filter_count_code", &Side::CountCodeRanges, 1.0},
    // Reported without a target.
    {"filter_count_none", &Side::CountUnindexed, 0},
    {"verify_products", &Side::VerifyProducts, 0},
};

struct SideKind {
    const char *Name;
    std::function<std::unique_ptr<Side>(const std::string &)> Make;
};

const SideKind Sides[] = {
    {"quorvel", MakeEngineSide},
    {"sqlite", MakeSqliteSide},
};

// What a child sends back.
struct ChildReport {
    // Wall time and the child's CPU time (user and system) of the phase.
    double Seconds = 0;
    double CpuSeconds = 0;
    double Checksum = 0;
    int64_t Hits = 0;
    int64_t CacheBytes = 0;
    // Peak resident bytes above those the child had when it started.
    int64_t OwnPeakBytes = 0;
    // The bytes of the side's files once the phase is over.
    int64_t FileBytes = 0;
    char Error[256] = {};
};

struct Fastest {
    ChildReport Report;
    bool Seen = false;
};

std::string Base;
std::map<std::string, Fastest> Results;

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

int64_t StatusBytes(const char *Field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(Field);
    while (std::getline(in, line))
        if (line.compare(0, length, Field) == 0)
            return std::atoll(line.c_str() + length) * 1024;
    return 0;
}

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs Work in a child process and returns what it reported.
ChildReport InChild(const std::function<void(ChildReport &)> &Work) {
    int fds[2];
    if (pipe(fds) != 0)
        std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        ChildReport report;
        // The peak is counted from here: what the parent had is not the side's.
        std::ofstream("/proc/self/clear_refs") << "5";
        const int64_t start = StatusBytes("VmRSS:");
        try {
            Work(report);
        } catch (const std::exception &e) {
            std::snprintf(report.Error, sizeof report.Error, "%s", e.what());
        }
        report.OwnPeakBytes = std::max<int64_t>(0, StatusBytes("VmHWM:") - start);
        const ssize_t written = write(fds[1], &report, sizeof report);
        _exit(written == sizeof report ? 0 : 1);
    }
    close(fds[1]);
    ChildReport report;
    if (read(fds[0], &report, sizeof report) != sizeof report)
        std::snprintf(report.Error, sizeof report.Error, "the child process ended without a report");
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return report;
}

// A database of the side, loaded once, that the later phases copy.
const std::string &Template(const SideKind &Kind) {
    static std::map<std::string, std::string> made;
    auto found = made.find(Kind.Name);
    if (found != made.end())
        return found->second;
    const std::string folder = Base + "/" + Kind.Name + "-loaded";
    fs::create_directories(folder);
    const ChildReport report = InChild([&](ChildReport &) { Kind.Make(folder)->Load(TheWorkload()); });
    if (report.Error[0] != 0) {
        std::fprintf(stderr, "loading %s failed: %s\n", Kind.Name, report.Error);
        std::exit(1);
    }
    return made.emplace(Kind.Name, folder).first->second;
}

void RunPhase(benchmark::State &State, const Phase &P, const SideKind &Kind) {
    const bool load = P.Run == &Side::Load;
    const std::string source = load ? std::string() : Template(Kind);
    for (auto _ : State) {
        const std::string folder = Base + "/run";
        fs::remove_all(folder);
        if (load)
            fs::create_directories(folder);
        else
            fs::copy(source, folder, fs::copy_options::recursive);
        const ChildReport report = InChild([&](ChildReport &R) {
            std::unique_ptr<Side> side = Kind.Make(folder);
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = CpuSeconds();
            const PhaseResult result = (side.get()->*P.Run)(TheWorkload());
            R.CpuSeconds = CpuSeconds() - cpuStart;
            R.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            R.Checksum = result.Checksum;
            R.Hits = result.Hits;
            R.CacheBytes = side->CacheBytes();
            side.reset();
            R.FileBytes = FolderBytes(folder);
        });
        if (report.Error[0] != 0) {
            State.SkipWithError(report.Error);
            return;
        }
        State.SetIterationTime(report.Seconds);
        State.counters["hits"] = static_cast<double>(report.Hits);
        State.counters["cpu_ms"] = report.CpuSeconds * 1e3;
        State.counters["peak_rss_MiB"] = static_cast<double>(report.OwnPeakBytes) / (1 << 20);
        Fastest &best = Results[std::string(P.Name) + "/" + Kind.Name];
        if (!best.Seen || report.CpuSeconds < best.Report.CpuSeconds)
            best.Report = report;
        best.Seen = true;
    }
}

// CPU time with the wall time in brackets.
std::string Millis(const ChildReport &Report) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f (%.1f) ms", Report.CpuSeconds * 1e3, Report.Seconds * 1e3);
    return text;
}

std::string MiB(int64_t Bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(Bytes) / (1 << 20));
    return text;
}

void PrintTable(const std::string &LoadBefore) {
    std::printf("\nEngine cursors against SQLite, fastest run of each, ratio = quorvel / sqlite of the CPU times\n"
                "(user and system time of the phase's process; wall times in brackets, which a busy machine\n"
                "stretches by however long each process waited for a processor)\n");
    std::printf("load average before: %s, after: %s\n", LoadBefore.c_str(), LoadAverage().c_str());
    std::printf("%-17s %21s %21s %13s %-12s %-9s %-24s %-24s\n", "phase", "quorvel CPU (wall)", "sqlite CPU (wall)",
                "ratio (wall)", "target", "checksums", "quorvel cache / peak RSS", "sqlite highwater / peak RSS");
    for (const Phase &p : Phases) {
        const Fastest &ours = Results[std::string(p.Name) + "/quorvel"];
        const Fastest &theirs = Results[std::string(p.Name) + "/sqlite"];
        if (!ours.Seen || !theirs.Seen)
            continue;
        const double ratio = ours.Report.CpuSeconds / theirs.Report.CpuSeconds;
        const double wallRatio = ours.Report.Seconds / theirs.Report.Seconds;
        char target[32] = "none";
        if (p.Target > 0)
            std::snprintf(target, sizeof target, "<= %.1f %s", p.Target, ratio <= p.Target ? "met" : "MISSED");
        const bool agree =
            ours.Report.Hits == theirs.Report.Hits &&
            std::fabs(ours.Report.Checksum - theirs.Report.Checksum) <= 1e-9 * std::fabs(theirs.Report.Checksum);
        std::printf("%-17s %21s %21s %5.2f (%5.2f) %-12s %-9s %-24s %-24s\n", p.Name, Millis(ours.Report).c_str(),
                    Millis(theirs.Report).c_str(), ratio, wallRatio, target, agree ? "agree" : "DIFFER",
                    (MiB(ours.Report.CacheBytes) + " / " + MiB(ours.Report.OwnPeakBytes)).c_str(),
                    (MiB(theirs.Report.CacheBytes) + " / " + MiB(theirs.Report.OwnPeakBytes)).c_str());
    }
    const Fastest &ours = Results["load/quorvel"];
    const Fastest &theirs = Results["load/sqlite"];
    if (ours.Seen && theirs.Seen)
        std::printf("files written by the load: quorvel %s, sqlite %s\n", MiB(ours.Report.FileBytes).c_str(),
                    MiB(theirs.Report.FileBytes).c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/quorvel-cursor-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    Base = pattern;
    TheWorkload(); // made before the children fork, which share it
    const std::string loadBefore = LoadAverage();
    for (const Phase &p : Phases)
        for (const SideKind &s : Sides)
            benchmark::RegisterBenchmark((std::string(p.Name) + "/" + s.Name).c_str(),
                                         [&p, &s](benchmark::State &State) { RunPhase(State, p, s); })
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTable(loadBefore);
    const char *keep = std::getenv("BENCH_KEEP");
    if (keep != nullptr && std::strcmp(keep, "1") == 0)
        std::printf("databases kept in %s\n", Base.c_str());
    else
        fs::remove_all(Base);
    return 0;
}
