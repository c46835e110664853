// How many records the data file may read with the one asked for: runs of
// visible slots in physical order, runs of consecutive record numbers along
// the current leaf in an index's order, and where those are scattered, the
// records of the leaf's next entries one by one, on along the next leaf.
#include <algorithm>

#include "engine/cursors/data_cursor.h"

namespace engine {

int32_t TDataCursor::GetPhysicalReadAheadCount(int32_t Count, uint8_t Direction) const {
    const int32_t step = Direction == 2 ? -1 : 1;
    const int32_t bits = FFilterBitmap.NumOfBits();
    auto inside = [&](int64_t Number) { return Number >= 1 && Number <= bits; };
    // A short gap is cheaper to read through than to end the read at.
    const int64_t gapAllowed = Count / 4 + 2;
    int32_t counted = 1;
    int64_t number = int64_t(FCurRecordNumber) + step;
    while (counted < Count && inside(number)) {
        if (FFilterBitmap.IsBitSet(static_cast<int32_t>(number))) {
            ++counted;
            number += step;
            continue;
        }
        int64_t gap = 0;
        while (inside(number) && !FFilterBitmap.IsBitSet(static_cast<int32_t>(number)) && gap <= gapAllowed) {
            ++gap;
            number += step;
        }
        if (gap > gapAllowed || !inside(number))
            break;
    }
    return counted;
}

int32_t TDataCursor::GetIndexReadAheadCount(int32_t Count, uint8_t Direction) const {
    if (!FPosition.IsSet())
        return 1;
    const TPageImage &leaf = FPosition.Leaf();
    const int32_t step = Direction == 2 ? -1 : 1;
    int32_t counted = 1;
    for (int32_t entry = FPosition.Entry(); counted < Count; entry += step) {
        const int32_t next = entry + step;
        if (next < 1 || next > leaf.NumberOfKeys() || int64_t(leaf.Number(next)) != int64_t(leaf.Number(entry)) + step)
            break;
        ++counted;
    }
    return counted;
}

void TDataCursor::GetScatteredReadAhead(int32_t Count, uint8_t Direction, std::vector<int32_t> &Numbers) {
    if (!FStepping || IsPhysicalNavigation() || !FPosition.IsSet())
        return;
    const TPageImage &leaf = FPosition.Leaf();
    const int32_t step = Direction == 2 ? -1 : 1;
    // Entries past the range's end are not wanted: the leaf's keys are in
    // order, so the last one inside is found by halving.
    int32_t first = FPosition.Entry() + step;
    int32_t last = step > 0 ? leaf.NumberOfKeys() : 1;
    const auto outside = [&](int32_t Entry) {
        return step > 0 ? AboveRange(leaf.Key(Entry)) : BelowRange(leaf.Key(Entry));
    };
    if (first < 1 || first > leaf.NumberOfKeys())
        return;
    const bool endsInLeaf = FRangeInEffect && outside(last);
    if (endsInLeaf) {
        // outside(first - step) is false (the position's own entry is
        // inside), outside(last) true: narrow to the last entry inside.
        int32_t inside = first - step, beyond = last;
        while ((beyond - inside) * step > 1) {
            const int32_t middle = inside + (beyond - inside) / 2;
            (outside(middle) ? beyond : inside) = middle;
        }
        last = inside;
    }
    // Records the filter leaves out are not wanted either.
    for (int32_t entry = first; (last - entry) * step >= 0 && static_cast<int32_t>(Numbers.size()) < Count;
         entry += step)
        if (const int32_t number = leaf.Number(entry); RecordInFilter(number))
            Numbers.push_back(number);
    // A batch that reaches the leaf's end goes on along the next leaf,
    // which so comes into the index's cache for the step onto it: one hold
    // of the table's lock, taken for the miss, serves two leaves of a walk.
    if (endsInLeaf || static_cast<int32_t>(Numbers.size()) >= Count)
        return;
    TPageRef neighbour(PageStore());
    if (IndexTree().FetchNeighbourLeaf(FPosition, step > 0, neighbour) != trFound)
        return;
    const TPage &next = *neighbour;
    const int32_t keys = next.NumberOfKeys();
    const auto outsideNext = [&](int32_t Entry) {
        return step > 0 ? AboveRange(next.GetKey(Entry)) : BelowRange(next.GetKey(Entry));
    };
    // Mostly the range goes on past this leaf too: its far end inside, no
    // entry is compared.
    const bool whole = keys > 0 && !outsideNext(step > 0 ? keys : 1);
    for (int32_t k = 0; k < keys && static_cast<int32_t>(Numbers.size()) < Count; ++k) {
        const int32_t entry = step > 0 ? 1 + k : keys - k;
        if (!whole && outsideNext(entry))
            return;
        if (const int32_t number = next.GetRecordNumber(entry); RecordInFilter(number))
            Numbers.push_back(number);
    }
}

int32_t TDataCursor::GetReadAheadCount(int32_t ReadAheadBuffers, uint8_t Direction) {
    const int32_t count = IsPhysicalNavigation() ? GetPhysicalReadAheadCount(ReadAheadBuffers, Direction)
                                                 : GetIndexReadAheadCount(ReadAheadBuffers, Direction);
    ++FTotalReadAheads;
    FTotalSizeReadAheads += count;
    return count;
}

// The smaller of the cache's count and the blocks the BLOB fetch asked for.
int32_t TDataCursor::GetBlobReadAheadCount(int32_t ReadAheadBuffers) {
    return std::min(ReadAheadBuffers, FReadAheadBlocks);
}

} // namespace engine
