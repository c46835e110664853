// Counts and numbers of a cursor's view: the range's bounds as ordinals of
// the index, and what the view's record count and record number are made
// of.
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/cursors/data_cursor.h"
#include "engine/cursors/read_unlock_scope.h"
#include "engine/cursors/remote_cursor.h"

namespace engine {

namespace {

// The bounds of a cursor that never took a range.
constexpr std::array<uint8_t, KeyBufferSize> NoRangeKey{};

} // namespace

const uint8_t *TDataCursor::RangeBegin() const {
    return FRangeKeys != nullptr ? FRangeKeys->Begin.data() : NoRangeKey.data();
}

const uint8_t *TDataCursor::RangeEnd() const {
    return FRangeKeys != nullptr ? FRangeKeys->End.data() : NoRangeKey.data();
}

int32_t TDataCursor::GetRecordCount() const {
    if (FRemote)
        return FRemote->RecordCount();
    if (FFiltersInEffect)
        return FFilterRecordCount;
    if (FBeginSequenceNumber > 0 && FEndSequenceNumber > 0)
        return std::max(FEndSequenceNumber - FBeginSequenceNumber + 1, 0);
    return 0;
}

int32_t TDataCursor::SequenceNumber() const {
    if (!FPosition.IsSet())
        return 0;
    if (FPosition.LeafUnread()) {
        // The same entry with its leaf: the place does not move, only what
        // is known of it grows, so a reader of the number may fill it in.
        TDataCursor &self = const_cast<TDataCursor &>(*this);
        TReadUnlockScope unlock(self);
        TIndexTree tree = self.IndexTree();
        TTreeRead read = trRestart;
        TTreePosition near;
        self.UntilSettled([&] {
            near.Clear();
            read = tree.ReloadLeaf(self.FPosition);
            // Its entry gone since (a change the cursor has not taken in
            // yet): the number of the place it left, as an entry whose leaf
            // was read then gives until the cursor moves.
            if (read == trNotFound)
                read = tree.Descend(FPosition.Key(), lsSoft, near);
            return read != trRestart;
        });
        if (read != trFound)
            return 0;
        if (near.IsSet())
            return near.Ordinal();
    }
    return FPosition.Ordinal();
}

int32_t TDataCursor::GetRecordNumber() const {
    if (FRemote)
        return FRemote->SequenceNumber();
    const int32_t sequence = SequenceNumber();
    if (GetRecordCount() == 0 || sequence <= 0)
        return 0;
    return sequence - FBeginSequenceNumber + 1;
}

int32_t TDataCursor::RemotePhysicalRecordNumber() const {
    return FRemote->RecordCount() == 0 ? 0 : FCurRecordNumber;
}

int32_t TDataCursor::TotalRecordCount() const {
    return OpenTable().RecordCount();
}

void TDataCursor::SetRangeKeys(std::span<const uint8_t> BeginKey, std::span<const uint8_t> EndKey) {
    TRangeKeys &keys = RangeKeys();
    keys = TRangeKeys{};
    std::copy_n(BeginKey.begin(), std::min(BeginKey.size(), keys.Begin.size()), keys.Begin.begin());
    std::copy_n(EndKey.begin(), std::min(EndKey.size(), keys.End.size()), keys.End.begin());
    ForgetRangeMark();
}

void TDataCursor::SetFilterKeys(std::vector<std::vector<uint8_t>> Keys) {
    const int32_t size = KeySize();
    for (std::vector<uint8_t> &key : Keys)
        key.resize(size_t(size));
    const auto before = [&](const std::vector<uint8_t> &A, const std::vector<uint8_t> &B) {
        return CompareKeys(A.data(), B.data(), size) < 0;
    };
    // Keys read from the tree come in order already.
    if (!std::is_sorted(Keys.begin(), Keys.end(), before))
        std::sort(Keys.begin(), Keys.end(), before);
    FFilterKeys.Reset(size_t(size));
    for (const std::vector<uint8_t> &key : Keys)
        FFilterKeys.Append(key.data());
    FFilterKeyIndexPos = FIndexPos;
    FFilterKeyPos = 0;
}

void TDataCursor::RefreshRangeBounds() {
    const int32_t records = OpenTable().RecordCount();
    if (IsPhysicalNavigation() || !FRangeInEffect || FFiltersInEffect) {
        FBeginSequenceNumber = 1;
        FEndSequenceNumber = records;
        return;
    }
    const int32_t size = KeySize();
    if (CompareKeys(RangeBegin(), RangeEnd(), size) > 0) {
        FBeginSequenceNumber = 0;
        FEndSequenceNumber = 0;
        return;
    }
    TIndexTree tree = IndexTree();
    int32_t begin = 0, end = 0;
    // The first probe works in storage kept from earlier moves: a leaf's
    // copy is a large allocation, which a heap full of small cache buffers
    // makes dear.
    TTreePosition first = SparePosition();
    TTreePosition last;
    UntilSettled([&] {
        begin = end = 0;
        first.Clear();
        last.Clear();
        TTreeRead read = tree.Descend(RangeBegin(), lsSoft, first);
        if (read == trRestart)
            return false;
        if (read == trEmpty)
            return true;
        // Every key of the leaf reached is below the bound: the next leaf's
        // first entry is the candidate.
        if (BelowRange(first.Key()))
            read = tree.Next(first);
        if (read == trRestart)
            return false;
        if (read == trFound && !BelowRange(first.Key()))
            begin = first.Ordinal();
        read = tree.Descend(RangeEnd(), lsFloor, last);
        if (read == trRestart)
            return false;
        if (AboveRange(last.Key()))
            read = tree.Prior(last);
        if (read == trRestart)
            return false;
        if (read == trFound && !AboveRange(last.Key()))
            end = last.Ordinal();
        return true;
    });
    FSparePosition = std::move(first);
    FBeginSequenceNumber = begin;
    FEndSequenceNumber = end;
}

void TDataCursor::RecountVisible() {
    if (!FFiltersInEffect || IsPhysicalNavigation())
        return;
    FFilterRecordCount = std::min(FFilterBitmap.GetTotalBitsSet(), OpenTable().RecordCount());
}

} // namespace engine
