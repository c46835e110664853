// Benchmarks of our routines against the library a user would otherwise
// pick, measured in the same run. Each case registers our side and one or
// more peers; after the usual console output the program prints one line
// per peer with both CPU times, their ratio (ours / peer) and the target
// ratio where there is one, with the load average before and after, since
// the machine may be shared.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

namespace bench {

using Body = std::function<void(benchmark::State &)>;

struct Peer {
    std::string Name;
    Body Run;
    // The largest ratio ours / peer that counts as met; 0 for none.
    double Target = 0;
};

// Registers "<name>/quorvel" and "<name>/<peer>" for each peer. Returns true,
// so that a namespace-scope constant can hold the registration.
bool SideBySide(const std::string &name, Body ours, std::vector<Peer> peers);

// A peer proves it did the work before its time counts: called before the
// timed loop with our result and the peer's on the same input, it stops the
// case with an error when they differ, so that a peer that does nothing, or
// something else, is reported as an error rather than as fast.
template <class T> bool SameResult(benchmark::State &state, const T &ours, const T &peer) {
    if (ours == peer)
        return true;
    state.SkipWithError("the peer's result differs from ours");
    return false;
}

} // namespace bench
