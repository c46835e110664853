// How the workload benchmarks time a phase: every run happens in a child
// process of its own, on a fresh copy of a database that its side loaded
// once, so that each side's memory is its own and no run sees another's
// cache. The child reports its wall and CPU time, what the phase answered,
// its own peak memory and the bytes of the side's files. The temporary
// folder holding the databases is removed at the end unless BENCH_KEEP=1.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "cursor_workload.h"

namespace bench {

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
    // The same for the child's memory that no file backs (anonymous and
    // shared), which the parent samples every millisecond: the rest of the
    // resident peak is pages of mapped files, the tables' among them, which
    // the kernel keeps in its page cache whether or not a process maps
    // them. Its own resident bytes of that kind when it started.
    int64_t UnbackedPeakBytes = 0;
    int64_t UnbackedStartBytes = 0;
    // The bytes of the side's files once the phase is over.
    int64_t FileBytes = 0;
    char Error[256] = {};
    // How the side ran the phase, where it says (its query plans).
    char Notes[8192] = {};
};

// Makes the temporary folder under TMPDIR (named after Program) that every
// database of the run lives in; false when it cannot.
bool MakeBaseFolder(const char *Program);
const std::string &BaseFolder();
// Removes the base folder, or prints where it stays when BENCH_KEEP=1.
void RemoveBaseFolder();

std::string LoadAverage();
int64_t FolderBytes(const std::string &Folder);
double CpuSeconds();

// Runs Work in a child process and returns what it reported; an exception
// Work raises becomes the report's error.
ChildReport InChild(const std::function<void(ChildReport &)> &Work);

// The folder of a database named Name, loaded once by Load in a child
// process; a failed load ends the program.
const std::string &LoadedOnce(const std::string &Name, const std::function<void(const std::string &Folder)> &Load);

// A fresh folder for one run: empty when Source is empty, else a copy of it.
std::string FreshFolder(const std::string &Source);

// One run of a phase of side type S in a child: the side is made over
// Folder untimed, the phase is timed, then the side's cache bytes and notes
// are read and the side closed before its files are measured.
template <class S>
ChildReport TimePhase(const std::string &Folder, const std::function<std::unique_ptr<S>(const std::string &)> &Make,
                      PhaseResult (S::*Run)(const Workload &)) {
    return InChild([&](ChildReport &R) {
        std::unique_ptr<S> side = Make(Folder);
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = CpuSeconds();
        const PhaseResult result = (side.get()->*Run)(TheWorkload());
        R.CpuSeconds = CpuSeconds() - cpuStart;
        R.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        R.Checksum = result.Checksum;
        R.Hits = result.Hits;
        R.CacheBytes = side->CacheBytes();
        if constexpr (requires { side->Notes(); })
            std::snprintf(R.Notes, sizeof R.Notes, "%s", side->Notes().c_str());
        side.reset();
        R.FileBytes = FolderBytes(Folder);
    });
}

// Registers the case Key: each of its iterations is one Run, handed to
// TakeRun under Key, with its wall time as the case's manual time.
void RegisterRun(const std::string &Key, std::function<ChildReport()> Run);

// The main of a workload benchmark: reads Google Benchmark's options, makes
// the base folder (named after Program) and the workload before any child
// forks, calls Register, runs the cases, then Print with the load average
// the run started at, and removes the base folder.
int WorkloadMain(int argc, char **argv, const char *Program, const std::function<void()> &Register,
                 const std::function<void(const std::string &LoadBefore)> &Print);

// Hands a run to Google Benchmark (its wall time as manual time, hits, CPU
// time and peak memory as counters) and keeps it when it is the fastest by
// CPU time under Key. A failed run stops the case with its error: false.
bool TakeRun(benchmark::State &State, const std::string &Key, const ChildReport &Run);
// The fastest run kept under Key, or nullptr when none was.
const ChildReport *FastestRun(const std::string &Key);

// Whether two runs answered alike: equal hits, checksums within rounding.
bool Agree(const ChildReport &A, const ChildReport &B);

// CPU time with the wall time in brackets.
std::string Millis(const ChildReport &Report);
std::string MiB(int64_t Bytes);
// Two runs' peak memory, each with the part no file backs in brackets.
std::string Peaks(const ChildReport &A, const ChildReport &B);

} // namespace bench
