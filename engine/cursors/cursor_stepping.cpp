// How a cursor moves: to the first and last visible records and by a number
// of them, in physical order over the filter bitmap, over the sorted filter
// keys, or along the leaves of the active index within the range and the
// filter bitmap. Every step across leaves goes through the tree's own step,
// which refuses a chain that loops or turns back (8965).
#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/cursors/data_cursor.h"
#include "engine/cursors/filter.h"
#include "engine/storage/buffered_file.h"

namespace engine {

void TDataCursor::RaiseNotSettled() {
    Raise(DUVUZO_KEYORRECDELETED);
}

TDataCursor::TLeafMark TDataCursor::LeafMoment() const {
    TLeafMark now;
    if (FNoCursorChangeDetection || FDataTable == nullptr || FDataTable->UndoOpen())
        return now;
    now.Contents = TBuffer::NextStamp();
    now.Generation = FDataTable->ChangeGeneration();
    return now;
}

bool TDataCursor::UsesFilterKeys() const {
    return FFiltersInEffect && !IsPhysicalNavigation() && !FFilterKeys.empty() && FFilterKeyIndexPos == FIndexPos;
}

bool TDataCursor::OnFilterKeyEdge(bool First, bool Flagged) const {
    if ((FBOF && FEOF) || (!Flagged && (FBOF || FEOF)))
        return false;
    // Asked at every step, mostly away from the edge: the list's place
    // first, whether the cursor goes by the list and the position's entry
    // only there.
    const size_t count = FFilterKeys.size();
    const size_t edge = First ? 0 : count - 1;
    return count != 0 && size_t(FFilterKeyPos) == edge && UsesFilterKeys() && FPosition.IsSet() &&
           FCurrentRecord->Number() == FPosition.RecordNumber() &&
           FKeyLayout.SameKeys(FPosition.Key(), FFilterKeys[edge].data(), KeySize());
}

bool TDataCursor::EntryVisible(const TTreePosition &Position) const {
    return Position.IsSet() && !BelowRange(Position.Key()) && !AboveRange(Position.Key()) &&
           RecordInFilter(Position.RecordNumber());
}

void TDataCursor::ClearPosition() {
    FOnSuccessor = false;
    FPosition.Clear();
    FBeginSequenceNumber = 0;
    FEndSequenceNumber = 0;
    FFilterRecordCount = 0;
    FCurRecordNumber = 0;
    FFilterKeyPos = 0;
    FBOF = true;
    FEOF = true;
}

TTreePosition TDataCursor::SparePosition() {
    TTreePosition spare = std::move(FSparePosition);
    spare.Clear();
    return spare;
}

void TDataCursor::KeepPosition(TTreePosition &Reached) {
    // Two moves rather than a swap and a move: Reached is left empty.
    FSparePosition = std::move(FPosition);
    FPosition = std::move(Reached);
}

bool TDataCursor::FilterKeyBounds(const uint8_t *&Low, const uint8_t *&High) const {
    if (!FFiltersInEffect || IsPhysicalNavigation())
        return false;
    for (const auto &filter : FFilters) {
        uint8_t pos = 0;
        if (filter->IsActive() && filter->KeyBounds(pos, Low, High) && pos == FIndexPos)
            return true;
    }
    return false;
}

TTreeRead TDataCursor::StepInView(TIndexTree &Tree, TTreePosition &Position, bool Forward) {
    const uint8_t *low = nullptr, *high = nullptr;
    const bool bounded = FilterKeyBounds(low, high);
    const auto before = [&](const uint8_t *Key) {
        return Forward ? CompareKeys(Key, low, KeySize()) < 0 : CompareKeys(Key, high, KeySize()) > 0;
    };
    for (;;) {
        TTreeRead read = trFound;
        if (bounded && Position.IsSet() && before(Position.Key())) {
            // Nothing visible lies before the filter's bounds: straight to
            // the nearer one, then on by one entry should the descent end on
            // the last entry before it.
            read = Tree.Descend(Forward ? low : high, Forward ? lsSoft : lsFloor, Position);
            if (read == trFound && before(Position.Key()))
                read = Forward ? Tree.Next(Position) : Tree.Prior(Position);
        } else {
            read = Forward ? Tree.Next(Position) : Tree.Prior(Position);
        }
        if (read != trFound)
            return read;
        if (Forward ? AboveRange(Position.Key()) : BelowRange(Position.Key()))
            return trNotFound;
        if (bounded && (Forward ? CompareKeys(Position.Key(), high, KeySize()) > 0
                                : CompareKeys(Position.Key(), low, KeySize()) < 0))
            return trNotFound;
        if (RecordInFilter(Position.RecordNumber()))
            return trFound;
    }
}

TTreeRead TDataCursor::SettleInView(TIndexTree &Tree, TTreePosition &Position, bool Forward, bool &Edge) {
    Edge = false;
    if (EntryVisible(Position))
        return trFound;
    TTreeRead read = StepInView(Tree, Position, Forward);
    if (read != trNotFound)
        return read;
    // Nothing further that way: the last visible entry the other way, at
    // the edge of the view.
    Edge = true;
    if (EntryVisible(Position))
        return trFound;
    return StepInView(Tree, Position, !Forward);
}

TTreeRead TDataCursor::AdjustToRange(TIndexTree &Tree, TTreePosition &Position) {
    TTreeRead read = trFound;
    // A soft descent ends below the begin key only on a leaf's last entry, a
    // floor descent above the end key only on a leaf's first: the entry
    // next to it is the candidate.
    if (BelowRange(Position.Key()))
        read = Tree.Next(Position);
    else if (AboveRange(Position.Key()))
        read = Tree.Prior(Position);
    if (read != trFound)
        return read;
    return BelowRange(Position.Key()) || AboveRange(Position.Key()) ? trNotFound : trFound;
}

void TDataCursor::TakeFilterKey(int64_t Pos) {
    FOnSuccessor = false;
    const int64_t last = int64_t(FFilterKeys.size()) - 1;
    FBOF = Pos < 0;
    FEOF = Pos > last;
    FFilterKeyPos = static_cast<int32_t>(std::clamp<int64_t>(Pos, 0, last));
    TIndexTree tree = IndexTree();
    // Already on the key (a step off the edge and back, a read from the
    // begin): the entry stands while its leaf holds it. A place whose leaf
    // was not read stands as it is: it names the key's record, which the
    // read of the record checks.
    const uint8_t *wanted = FFilterKeys[size_t(FFilterKeyPos)].data();
    const auto standsOn = [&](TTreePosition &Position) {
        if (!Position.IsSet() || CompareKeys(Position.Key(), wanted, KeySize()) != 0)
            return false;
        if (Position.LeafUnread())
            return Position.IndexPos() == FIndexPos;
        return tree.ReloadLeaf(Position) == trFound && CompareKeys(Position.Key(), wanted, KeySize()) == 0;
    };
    if (standsOn(FPosition))
        return;
    // The entry the filter's walk started from, while the filter is being
    // activated (the view's first key, as a reposition mostly wants), or
    // the record a look-up found for the view's first read.
    TTreePosition &walked = FWalkedRange.First;
    if ((FWalkedRange.Kept || FWalkedRange.FirstStands) && FWalkedRange.IndexPos == FIndexPos && standsOn(walked)) {
        KeepPosition(walked);
        walked.Clear();
        FWalkedRange.FirstStands = false;
        return;
    }
    TTreePosition reached = SparePosition();
    TTreeRead read = trRestart;
    UntilSettled([&] {
        read = tree.SeekKey(FFilterKeys[size_t(FFilterKeyPos)].data(), reached);
        return read != trRestart;
    });
    if (read != trFound) {
        ClearPosition();
        return;
    }
    KeepPosition(reached);
}

void TDataCursor::MoveToEdge(bool First) {
    FOnSuccessor = false;
    if (GetRecordCount() == 0) {
        ClearPosition();
        return;
    }
    if (IsPhysicalNavigation()) {
        int32_t number = First ? 0 : OpenTable().PhysicalRecordsUsed() + 1;
        const bool found =
            First ? FFilterBitmap.GetNextBitsSet(number, 1) : FFilterBitmap.GetPreviousBitsSet(number, 1);
        if (!found) {
            ClearPosition();
            return;
        }
        FPosition.Clear();
        FCurRecordNumber = number;
        FBOF = FEOF = false;
        return;
    }
    if (UsesFilterKeys()) {
        TakeFilterKey(First ? 0 : int64_t(FFilterKeys.size()) - 1);
        return;
    }
    TIndexTree tree = IndexTree();
    TTreePosition reached = SparePosition();
    TTreeRead read = trRestart;
    UntilSettled([&] {
        reached.Clear();
        if (FRangeInEffect) {
            read = tree.Descend(First ? RangeBegin() : RangeEnd(), First ? lsSoft : lsFloor, reached);
            if (read == trFound)
                read = AdjustToRange(tree, reached);
        } else {
            read = First ? tree.First(reached) : tree.Last(reached);
        }
        if (read == trFound && !RecordInFilter(reached.RecordNumber()))
            read = StepInView(tree, reached, First);
        return read != trRestart;
    });
    if (read != trFound) {
        ClearPosition();
        return;
    }
    KeepPosition(reached);
    FBOF = FEOF = false;
    // The descent compared both bounds (without a range there are none),
    // and a step on from there the one ahead.
    MarkInRange();
}

void TDataCursor::MoveToFirst() {
    MoveToEdge(true);
}

void TDataCursor::MoveToLast() {
    MoveToEdge(false);
}

void TDataCursor::MoveByKeys(int32_t N) {
    if ((N == 1 || N == -1) && StepToFilterKey(N > 0))
        return;
    TakeFilterKey(int64_t(FFilterKeyPos) + N);
}

bool TDataCursor::StepToFilterKey(bool Forward) {
    // The keys of a view are its index entries in order, mostly next to
    // each other: the next one is looked for a few entries along the leaf
    // the cursor stands on before a descent from the root finds it.
    constexpr int MaxSteps = 8;
    const int64_t target = int64_t(FFilterKeyPos) + (Forward ? 1 : -1);
    if (target < 0 || target >= int64_t(FFilterKeys.size()) || !FPosition.IsSet() || FBOF || FEOF ||
        !FKeyLayout.SameKeys(FPosition.Key(), FFilterKeys[size_t(FFilterKeyPos)].data(), KeySize()))
        return false;
    const uint8_t *wanted = FFilterKeys[size_t(target)].data();
    TTreePosition &position = FPosition;
    const auto reached = [&](const TLeafMark &Now) {
        FOnSuccessor = false;
        FFilterKeyPos = static_cast<int32_t>(target);
        FBOF = FEOF = false;
        MarkLeafCurrent(Now);
        return true;
    };
    // The leaf copy stands and holds the next key right beside the entry
    // stood on, as mostly: a move within the copy, without the tree.
    const TLeafMark now = LeafMoment();
    const bool unchanged = LeafUnchangedSince(now);
    if (unchanged) {
        const int32_t beside = position.Entry() + (Forward ? 1 : -1);
        if ((!Forward || position.Ordinal() < std::numeric_limits<int32_t>::max()) && beside >= 1 &&
            beside <= position.Leaf().NumberOfKeys() &&
            FKeyLayout.SameKeys(position.Leaf().Key(beside), wanted, KeySize()) && position.MoveWithinLeaf(beside))
            return reached(now);
    }
    TIndexTree tree = IndexTree();
    // The leaf read again holds the entry stood on, its key unchanged, or
    // the step gives up: the key compared above needs no second look.
    if (!unchanged && tree.ReloadLeaf(position) != trFound)
        return false;
    for (int step = 0; step < MaxSteps; ++step) {
        if ((Forward ? tree.Next(position) : tree.Prior(position)) != trFound)
            return false;
        const int compared = CompareKeys(position.Key(), wanted, KeySize());
        if (compared == 0)
            return reached(now);
        if (Forward ? compared > 0 : compared < 0)
            return false;
    }
    return false;
}

void TDataCursor::MoveBy(int32_t N) {
    if (N == 0)
        return;
    if (GetRecordCount() == 0) {
        ClearPosition();
        return;
    }
    const bool forward = N > 0;
    // INT32_MIN has no positive counterpart; no view holds that many.
    int32_t steps = N == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : std::abs(N);
    if (std::exchange(FOnSuccessor, false) && forward && !FBOF && !FEOF) {
        // The record stood on is the first step.
        if (--steps == 0)
            return;
        N = steps;
    }
    if (IsPhysicalNavigation()) {
        int32_t number = FCurRecordNumber;
        if (forward ? FFilterBitmap.GetNextBitsSet(number, steps) : FFilterBitmap.GetPreviousBitsSet(number, steps)) {
            FCurRecordNumber = number;
            FBOF = FEOF = false;
        } else {
            // As in an index's order, the last visible record reached
            // stays current.
            number = forward ? OpenTable().PhysicalRecordsUsed() + 1 : 0;
            if (forward ? FFilterBitmap.GetPreviousBitsSet(number, 1) : FFilterBitmap.GetNextBitsSet(number, 1))
                FCurRecordNumber = number;
            FEOF = forward;
            FBOF = !forward;
        }
        return;
    }
    if (UsesFilterKeys()) {
        MoveByKeys(N);
        return;
    }
    if (!FPosition.IsSet()) {
        // No entry to move from: from the edge the move starts at.
        MoveToEdge(forward);
        if (FPosition.IsSet() && steps > 1)
            MoveBy(forward ? steps - 1 : -(steps - 1));
        return;
    }
    TIndexTree tree = IndexTree();
    // The position moves in place; the entry it starts from is kept by its
    // key alone, which a restart finds again: no copy of the leaf per step.
    TKeyBuffer from;
    const TLeafMark now = LeafMoment();
    UntilSettled([&] {
        // Read again (copied only when it changed), or left as it was.
        TTreeRead read = LeafUnchangedSince(now) ? trFound : tree.ReloadLeaf(FPosition);
        if (read != trFound) {
            // The leaf changed under the cursor: found again by its key.
            std::memcpy(from.data(), FPosition.Key(), KeySize());
            RepositionByKey();
            if (!FPosition.IsSet())
                return true;
            // The entry stood on left: the entry found past its key is the
            // first step forward, which a step from it would pass over.
            if (forward && !FEOF && CompareKeys(FPosition.Key(), from.data(), KeySize()) > 0 && --steps == 0) {
                FBOF = false;
                return true;
            }
            return false;
        }
        std::memcpy(from.data(), FPosition.Key(), KeySize());
        const bool fromInRange = MarkedInRange();
        for (int32_t step = 0; step < steps && read == trFound; ++step)
            read = StepInView(tree, FPosition, forward);
        if (read == trRestart) {
            RepositionByKey(from.data());
            return !FPosition.IsSet();
        }
        if (read == trFound) {
            FBOF = FEOF = false;
            if (fromInRange)
                MarkInRange();
            MarkLeafCurrent(now);
        } else {
            // The last visible entry reached stays current, at the edge.
            if (!EntryVisible(FPosition)) {
                read = StepInView(tree, FPosition, !forward);
                if (read == trRestart) {
                    RepositionByKey(from.data());
                    return !FPosition.IsSet();
                }
                if (read != trFound) {
                    ClearPosition();
                    return true;
                }
            }
            FEOF = forward;
            FBOF = !forward;
        }
        return true;
    });
}

} // namespace engine
