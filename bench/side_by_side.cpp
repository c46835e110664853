/*
 * Registers each case's own routine and its peers as separate benchmarks, then compares them by
 * name once all have run. SideBySide fills both the library's registry and the list behind
 * Cases(), which may happen during static initialization, before main. The reporter keeps the
 * lowest CPU time per benchmark name as runs arrive, and Finalize joins those times with the case
 * list to print the ratios. Both sides must therefore build names the same way, as case, slash,
 * side.
 */
#include "side_by_side.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>

namespace bench {

namespace {

constexpr const char *OurSide = "quorvel";

struct Case {
    std::string Name;
    std::vector<Peer> Peers;
};

// A function-local static is built on first call, so registrations from other files'
// namespace-scope initializers find it ready whatever the initialization order.
std::vector<Case> &Cases() {
    static std::vector<Case> cases;
    return cases;
}

// The fastest repetition is the one least disturbed by other work on the
// machine; the console shows it beside the usual aggregates.
double Fastest(const std::vector<double> &v) {
    // On an empty vector min_element returns end(), which must not be dereferenced.
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

void Register(const std::string &name, const Body &body) {
    // The lambda holds its own copy of body, since it runs long after the caller's reference is
    // gone.
    benchmark::RegisterBenchmark(name.c_str(), [body](benchmark::State &state) {
        body(state);
    })->ComputeStatistics("min", Fastest);
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(in >> one >> five >> fifteen))
        return "unknown";
    return one + " " + five + " " + fifteen;
}

// The unit is chosen before rounding: 2500 gives "2.50 us", but 999.96 gives "1000.0 ns".
std::string Duration(double ns) {
    char text[32];
    if (ns < 1e3)
        std::snprintf(text, sizeof text, "%.1f ns", ns);
    else if (ns < 1e6)
        std::snprintf(text, sizeof text, "%.2f us", ns / 1e3);
    else if (ns < 1e9)
        std::snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
    else
        std::snprintf(text, sizeof text, "%.2f s", ns / 1e9);
    return text;
}

class SideBySideReporter : public benchmark::ConsoleReporter {
public:
    bool ReportContext(const Context &context) override {
        FLoadBefore = LoadAverage();
        return ConsoleReporter::ReportContext(context);
    }

    void ReportRuns(const std::vector<Run> &runs) override {
        std::vector<Run> shown;
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                // The adjusted time is per iteration in the run's own unit, so dividing by the
                // multiplier returns to seconds: 2.5 us is 2.5 * 1e9 / 1e6 = 2500 ns.
                const double ns = run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
                auto [it, added] = FFastest.emplace(run.benchmark_name(), ns);
                if (!added)
                    it->second = std::min(it->second, ns);
            }
            // Repeated runs show only their aggregates; single runs themselves.
            if (run.repetitions <= 1 || run.run_type == Run::RT_Aggregate || run.error_occurred)
                shown.push_back(run);
        }
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nSide by side: CPU time of the fastest repetition, ratio = quorvel / peer\n");
        std::printf("load average before: %s, after: %s\n", FLoadBefore.c_str(), LoadAverage().c_str());
        std::printf("%-40s %12s  %-22s %12s %8s  %s\n", "case", "quorvel", "peer", "peer time", "ratio", "target");
        for (const Case &c : Cases()) {
            const auto ours = FFastest.find(c.Name + "/" + OurSide);
            // A benchmark that was filtered out or failed has no entry, so its row is dropped.
            if (ours == FFastest.end())
                continue;
            for (const Peer &peer : c.Peers) {
                const auto theirs = FFastest.find(c.Name + "/" + peer.Name);
                if (theirs == FFastest.end() || theirs->second <= 0)
                    continue;
                const double ratio = ours->second / theirs->second;
                std::string target = "-";
                // The unrounded ratio decides: with target 1.05, a ratio of 1.052 prints as 1.05
                // yet counts as MISSED.
                if (peer.Target > 0) {
                    char text[48];
                    std::snprintf(text, sizeof text, "<= %.2f %s", peer.Target,
                                  ratio <= peer.Target ? "met" : "MISSED");
                    target = text;
                }
                std::printf("%-40s %12s  %-22s %12s %8.2f  %s\n", c.Name.c_str(), Duration(ours->second).c_str(),
                            peer.Name.c_str(), Duration(theirs->second).c_str(), ratio, target.c_str());
            }
        }
        std::fflush(stdout);
    }

private:
    std::string FLoadBefore;
    std::map<std::string, double> FFastest;
};

} // namespace

bool SideBySide(const std::string &name, Body ours, std::vector<Peer> peers) {
    Register(name + "/" + OurSide, ours);
    for (const Peer &peer : peers)
        Register(name + "/" + peer.Name, peer.Run);
    // Moving peers must come last, as the loop above still reads them.
    Cases().push_back({name, std::move(peers)});
    return true;
}

} // namespace bench

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::SideBySideReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
