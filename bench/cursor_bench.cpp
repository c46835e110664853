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

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "cursor_workload.h"
#include "phase_harness.h"

namespace {

using namespace bench;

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

void RegisterPhases() {
    for (const Phase &p : Phases)
        for (const SideKind &s : Sides)
            RegisterRun(std::string(p.Name) + "/" + s.Name, [&p, &s] {
                const bool load = p.Run == &Side::Load;
                const std::string source =
                    load ? std::string()
                         : LoadedOnce(s.Name, [&](const std::string &Folder) { s.Make(Folder)->Load(TheWorkload()); });
                return TimePhase<Side>(FreshFolder(source), s.Make, p.Run);
            });
}

void PrintTable(const std::string &LoadBefore) {
    std::printf("\nEngine cursors against SQLite, fastest run of each, ratio = quorvel / sqlite of the CPU times\n"
                "(user and system time of the phase's process; wall times in brackets, which a busy machine\n"
                "stretches by however long each process waited for a processor); peak RSS above the process's\n"
                "start, with in brackets its part that no file backs (the rest is mapped file pages, the tables'\n"
                "among them, which the kernel's page cache holds for either side)\n");
    std::printf("load average before: %s, after: %s\n", LoadBefore.c_str(), LoadAverage().c_str());
    std::printf("%-17s %21s %21s %13s %-12s %-9s %-21s %-33s\n", "phase", "quorvel CPU (wall)", "sqlite CPU (wall)",
                "ratio (wall)", "target", "checksums", "quorvel / sqlite cache",
                "quorvel / sqlite peak RSS (unbacked)");
    for (const Phase &p : Phases) {
        const ChildReport *ours = FastestRun(std::string(p.Name) + "/quorvel");
        const ChildReport *theirs = FastestRun(std::string(p.Name) + "/sqlite");
        if (ours == nullptr || theirs == nullptr)
            continue;
        const double ratio = ours->CpuSeconds / theirs->CpuSeconds;
        const double wallRatio = ours->Seconds / theirs->Seconds;
        char target[32] = "none";
        if (p.Target > 0)
            std::snprintf(target, sizeof target, "<= %.1f %s", p.Target, ratio <= p.Target ? "met" : "MISSED");
        const bool agree = Agree(*ours, *theirs);
        std::printf("%-17s %21s %21s %5.2f (%5.2f) %-12s %-9s %-21s %-33s\n", p.Name, Millis(*ours).c_str(),
                    Millis(*theirs).c_str(), ratio, wallRatio, target, agree ? "agree" : "DIFFER",
                    (MiB(ours->CacheBytes) + " / " + MiB(theirs->CacheBytes)).c_str(), Peaks(*ours, *theirs).c_str());
    }
    const ChildReport *ours = FastestRun("load/quorvel");
    const ChildReport *theirs = FastestRun("load/sqlite");
    if (ours != nullptr && theirs != nullptr)
        std::printf("files written by the load: quorvel %s, sqlite %s\n", MiB(ours->FileBytes).c_str(),
                    MiB(theirs->FileBytes).c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    return WorkloadMain(argc, argv, "cursor-bench", RegisterPhases, PrintTable);
}
