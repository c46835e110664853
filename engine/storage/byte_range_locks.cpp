#include "engine/storage/byte_range_locks.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace engine {

namespace {

// Whether [Start, End] meets a range of Map, whose ranges are disjoint and
// keyed by their first byte; EndOf gives a range's last byte.
template <typename Map, typename EndOf> bool Overlaps(const Map &Ranges, int64_t Start, int64_t End, EndOf endOf) {
    auto next = Ranges.lower_bound(Start);
    if (next != Ranges.end() && next->first <= End)
        return true;
    return next != Ranges.begin() && endOf(std::prev(next)->second) >= Start;
}

} // namespace

bool TByteRangeLocks::Add(int64_t Offset, int64_t Length) {
    if (Length < 1 || Offset < 0 || Offset > INT64_MAX - (Length - 1))
        return false;
    const int64_t end = Offset + (Length - 1);
    if (Overlaps(FRanges, Offset, end, [](const TFileLockEntry &e) { return e.End; }) ||
        Overlaps(FRuns, Offset, end, [](int64_t e) { return e; }))
        return false;
    ++FCount;
    if (Length > 1) {
        FRanges.emplace(Offset, TFileLockEntry{Offset, end, Length});
        return true;
    }
    // The byte joins the run ending just before it, the run starting just
    // after it, or both.
    auto next = FRuns.lower_bound(Offset);
    const bool joinsNext = next != FRuns.end() && Offset < INT64_MAX && next->first == Offset + 1;
    auto previous = next != FRuns.begin() ? std::prev(next) : FRuns.end();
    const bool joinsPrevious = previous != FRuns.end() && previous->second == Offset - 1;
    if (joinsPrevious && joinsNext) {
        previous->second = next->second;
        FRuns.erase(next);
    } else if (joinsPrevious) {
        previous->second = Offset;
    } else if (joinsNext) {
        // The run's entry moves down to the new first byte.
        auto node = FRuns.extract(next);
        node.key() = Offset;
        FRuns.insert(std::move(node));
    } else {
        FRuns.emplace_hint(next, Offset, Offset);
    }
    return true;
}

bool TByteRangeLocks::Remove(int64_t Offset, TFileLockEntry &Removed) {
    if (auto range = FRanges.find(Offset); range != FRanges.end()) {
        Removed = range->second;
        FRanges.erase(range);
        --FCount;
        return true;
    }
    auto run = FRuns.upper_bound(Offset);
    if (run == FRuns.begin())
        return false;
    --run;
    const int64_t first = run->first, last = run->second;
    if (last < Offset)
        return false;
    if (first == last) {
        FRuns.erase(run);
    } else if (Offset == first) {
        auto node = FRuns.extract(run);
        node.key() = first + 1;
        FRuns.insert(std::move(node));
    } else if (Offset == last) {
        run->second = last - 1;
    } else {
        run->second = Offset - 1;
        FRuns.emplace_hint(std::next(run), Offset + 1, last);
    }
    Removed = TFileLockEntry{Offset, Offset, 1};
    --FCount;
    return true;
}

void TByteRangeLocks::clear() {
    FRanges.clear();
    FRuns.clear();
    FCount = 0;
}

std::vector<std::pair<int64_t, int64_t>> TByteRangeLocks::HeldWithin(int64_t From, int64_t To) const {
    std::vector<std::pair<int64_t, int64_t>> held;
    // The stretch before From that may reach into it, then those starting
    // inside.
    auto collect = [&](const auto &Map, auto endOf) {
        auto it = Map.upper_bound(From);
        if (it != Map.begin() && endOf(std::prev(it)->second) >= From)
            --it;
        for (; it != Map.end() && it->first <= To; ++it)
            held.emplace_back(it->first, endOf(it->second));
    };
    collect(FRanges, [](const TFileLockEntry &e) { return e.End; });
    collect(FRuns, [](int64_t e) { return e; });
    std::sort(held.begin(), held.end());
    return held;
}

} // namespace engine
