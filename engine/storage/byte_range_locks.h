// The byte ranges a process has locked in one file, none overlapping. A
// transaction may hold a lock on every record it wrote, one byte each at
// consecutive positions: single bytes are kept as runs of neighbours, so
// that a million record locks take a few entries instead of a million.
// Longer ranges are kept one entry each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace engine {

// One in-process byte-range lock: [Start, End], End = Start + Length - 1.
struct TFileLockEntry {
    int64_t Start = 0;
    int64_t End = 0;
    int64_t Length = 0;
};

class TByteRangeLocks {
public:
    // False, nothing held, for a range that is empty, negative, past the
    // 64-bit range or overlapping one held.
    bool Add(int64_t Offset, int64_t Length);
    // Releases the lock that starts at Offset and hands it back; false when
    // none does.
    bool Remove(int64_t Offset, TFileLockEntry &Removed);
    void clear();
    // The held stretches that meet [From, To], first and last bytes in
    // order; a run of single bytes is one stretch.
    std::vector<std::pair<int64_t, int64_t>> HeldWithin(int64_t From, int64_t To) const;
    // Locks held, each single byte counted as one.
    size_t size() const { return FCount; }
    bool empty() const { return FCount == 0; }

private:
    // Ranges longer than a byte, by their first byte.
    std::map<int64_t, TFileLockEntry> FRanges;
    // Runs of locked single bytes, first byte to last; two runs never touch.
    std::map<int64_t, int64_t> FRuns;
    size_t FCount = 0;
};

} // namespace engine
