// Searches, descents and steps of an index tree.
#include "engine/cursors/index_tree.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/storage/errors/engine_error.h"

namespace engine {

void TIndexTree::Corrupt() const {
    FStore.Raise(DUVUZO_INDEXCORRUPT);
}

void TIndexTree::Step(TTreeStep Kind, int32_t PageNum) const {
    if (FObserver != nullptr)
        FObserver->TreeStep(Kind, PageNum);
}

// In-page searches ------------------------------------------------------------------

int32_t TIndexTree::InsertionSearch(const TPage &Page, const uint8_t *Key) const {
    int32_t lo = 1, hi = Page.NumberOfKeys();
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int result = FLayout.CompareKeys(Page.GetKey(mid), Key, FLayout.KeySize());
        if (result == 0)
            return mid;
        if (result < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return hi;
}

int32_t TIndexTree::FloorSearch(const TPage &Page, const uint8_t *Key) const {
    return std::max(InsertionSearch(Page, Key), 1);
}

int32_t TIndexTree::SoftSearch(const TPage &Page, const uint8_t *Key) const {
    const int32_t count = Page.NumberOfKeys();
    const int32_t floor = InsertionSearch(Page, Key);
    if (floor >= 1 && FLayout.CompareKeys(Page.GetKey(floor), Key, FLayout.KeySize()) == 0)
        return floor;
    return std::max(std::min(floor + 1, count), 1);
}

// Fetches and counts ----------------------------------------------------------------

bool TIndexTree::FetchTreePage(TPageRef &Ref, int32_t PageNum, bool Root) {
    if (PageNum < 1 || PageNum > FStore.PagesInUse())
        Corrupt();
    Step(TTreeStep::PageFetch, PageNum);
    if (!Ref.Fetch(PageNum))
        return false;
    const TPage &page = *Ref;
    const uint8_t type = page.PageType();
    const bool fits = Root ? type == ptRootNode || type == ptRootLeaf : type == ptNode || type == ptLeaf;
    if (!fits || !PageFitsLayout(page, FLayout) || page.NumberOfKeys() == 0)
        Corrupt();
    return true;
}

int64_t TIndexTree::KeysBefore(const TPage &Page, int32_t Entry) const {
    if (IsLeafPage(Page))
        return std::max(Entry - 1, 0);
    bool negative = false;
    const int64_t sum = Page.GetPageKeyCount(Entry, &negative);
    if (negative || sum > INT32_MAX)
        Corrupt();
    return sum;
}

int32_t TIndexTree::CheckedOrdinal(int64_t Ordinal) const {
    if (Ordinal > INT32_MAX)
        Corrupt();
    return static_cast<int32_t>(Ordinal);
}

TTreeRead TIndexTree::DescendBy(const TChooser &Choose, std::vector<TLevel> *Path, int64_t *Ordinal, TPageRef &Leaf) {
    int32_t number = FStore.GetRootPageNumber();
    if (number == 0)
        return trEmpty;
    if (Path != nullptr)
        Path->clear();
    int64_t ordinal = 1;
    TPageRef page(FStore);
    for (int32_t level = 0;; ++level) {
        if (level >= MaxLevels)
            Corrupt();
        if (!FetchTreePage(page, number, level == 0))
            return trRestart;
        const int32_t entry = Choose(*page);
        if (Path != nullptr)
            Path->push_back({number, entry});
        if (Ordinal != nullptr) {
            ordinal += KeysBefore(*page, entry);
            if (ordinal > INT32_MAX)
                Corrupt();
        }
        if (IsLeafPage(*page)) {
            if (Ordinal != nullptr)
                *Ordinal = ordinal;
            page.MoveTo(Leaf);
            return trFound;
        }
        number = page->GetRecordNumber(entry);
    }
}

// Searches --------------------------------------------------------------------------

TTreeRead TIndexTree::DescendToKey(const uint8_t *Key, TLeafSearch LeafSearch, int64_t *Ordinal, TPageRef &Leaf,
                                   int32_t &Entry) {
    auto choose = [&](const TPage &Page) {
        Entry = IsLeafPage(Page) && LeafSearch == lsSoft ? SoftSearch(Page, Key) : FloorSearch(Page, Key);
        return Entry;
    };
    // Through one reference, which the callable holds without an
    // allocation: every look-up descends.
    return DescendBy([&choose](const TPage &Page) { return choose(Page); }, nullptr, Ordinal, Leaf);
}

TTreeRead TIndexTree::Descend(const uint8_t *Key, TLeafSearch LeafSearch, TTreePosition &Position) {
    int32_t taken = 0;
    TPageRef leaf(FStore);
    int64_t ordinal = 0;
    const TTreeRead result = DescendToKey(Key, LeafSearch, &ordinal, leaf, taken);
    if (result == trFound) {
        Position.Take(*leaf, taken, CheckedOrdinal(ordinal), FLayout.IndexPos());
        leaf.ReleaseUnchanged();
    }
    return result;
}

TTreeRead TIndexTree::SeekBy(const uint8_t *Key, int32_t CompareLength, TTreePosition &Position) {
    // Straight into the caller's position, whose storage the leaf's copy
    // reuses: a seek per appended record would otherwise allocate a leaf.
    const TTreeRead result = Descend(Key, lsFloor, Position);
    if (result != trFound)
        return result;
    if (FLayout.CompareKeys(Position.Key(), Key, CompareLength) != 0) {
        Position.Clear();
        return trNotFound;
    }
    return trFound;
}

TTreeRead TIndexTree::SeekKey(const uint8_t *Key, TTreePosition &Position) {
    return SeekBy(Key, FLayout.KeySize(), Position);
}

TTreeRead TIndexTree::SearchIndexExact(const uint8_t *Key, TTreePosition &Position) {
    if (FLayout.KeyUnique())
        return SeekKey(Key, Position);
    // The highest record ID after the fields: the floor is the last entry
    // with those fields when there is one.
    std::vector<uint8_t> key(Key, Key + FLayout.KeySize());
    std::fill(key.begin() + FLayout.FieldsSize(), key.end(), 0xFF);
    return SeekBy(key.data(), FLayout.FieldsSize(), Position);
}

TTreeRead TIndexTree::KeyExists(const uint8_t *Key) {
    // Whether the key is there, asked before every change of a unique
    // index: no position, no ordinal, no copy of the leaf.
    int32_t taken = 0;
    TPageRef leaf(FStore);
    const TTreeRead result = DescendToKey(Key, lsFloor, nullptr, leaf, taken);
    if (result == trEmpty)
        return trNotFound;
    if (result != trFound)
        return result;
    return FLayout.CompareKeys(leaf->GetKey(taken), Key, FLayout.KeySize()) == 0 ? trFound : trNotFound;
}

TTreeRead TIndexTree::ReadKeyRange(const uint8_t *Low, const uint8_t *High, int32_t *Numbers, size_t Most,
                                   size_t &Count) {
    Count = 0;
    int32_t entry = 0;
    TPageRef leaf(FStore);
    const TTreeRead result = DescendToKey(Low, lsSoft, nullptr, leaf, entry);
    if (result != trFound)
        return result;
    const TPage &page = *leaf;
    const int32_t size = FLayout.KeySize(), count = page.NumberOfKeys();
    // Every key of the leaf below Low: the first one not below lies on a
    // neighbour. Else the range reaching the leaf's end may go on past it.
    TTreeRead read = trNotFound;
    if (FLayout.CompareKeys(page.GetKey(entry), Low, size) >= 0)
        for (; entry <= count; ++entry) {
            const bool past = FLayout.CompareKeys(page.GetKey(entry), High, size) > 0;
            if (past || Count == Most) {
                // One more than Most tells that there are more.
                Count += past ? 0 : 1;
                read = trFound;
                break;
            }
            Numbers[Count++] = page.GetRecordNumber(entry);
        }
    // Only read: a copy another position took of the leaf stays trusted.
    leaf.ReleaseUnchanged();
    return read;
}

bool TIndexTree::IsDuplicateKey(const uint8_t *Key) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const TTreeRead result = KeyExists(Key);
        if (result != trRestart)
            return result == trFound;
    }
    FStore.Raise(DUVUZO_KEYORRECDELETED);
}

TTreeRead TIndexTree::First(TTreePosition &Position) {
    TPageRef leaf(FStore);
    int64_t ordinal = 0;
    const TTreeRead result = DescendBy([](const TPage &) { return 1; }, nullptr, &ordinal, leaf);
    if (result == trFound) {
        Position.Take(*leaf, 1, CheckedOrdinal(ordinal), FLayout.IndexPos());
        leaf.ReleaseUnchanged();
    }
    return result;
}

TTreeRead TIndexTree::Last(TTreePosition &Position) {
    TPageRef leaf(FStore);
    int64_t ordinal = 0;
    const TTreeRead result =
        DescendBy([](const TPage &Page) { return int32_t(Page.NumberOfKeys()); }, nullptr, &ordinal, leaf);
    if (result == trFound) {
        Position.Take(*leaf, leaf->NumberOfKeys(), CheckedOrdinal(ordinal), FLayout.IndexPos());
        leaf.ReleaseUnchanged();
    }
    return result;
}

TTreeRead TIndexTree::GoToOrdinal(int32_t Ordinal, TTreePosition &Position) {
    bool outside = Ordinal < 1 || FLayout.NoKeyStatistics();
    int64_t before = 0;
    int32_t taken = 0;
    auto choose = [&](const TPage &Page) {
        const int32_t count = Page.NumberOfKeys();
        if (IsLeafPage(Page)) {
            const int64_t entry = int64_t(Ordinal) - before;
            outside = outside || entry > count;
            taken = static_cast<int32_t>(std::clamp<int64_t>(entry, 1, count));
            return taken;
        }
        for (int32_t k = 1; k <= count; ++k) {
            const int64_t below = Page.GetLowerKeyCount(k);
            if (below < 0)
                Corrupt();
            if (int64_t(Ordinal) - before <= below)
                return k;
            before += below;
        }
        outside = true;
        return count;
    };
    TPageRef leaf(FStore);
    int64_t ordinal = 0;
    const TTreeRead result = DescendBy(choose, nullptr, &ordinal, leaf);
    if (result != trFound)
        return result;
    if (outside)
        return trNotFound;
    Position.Take(*leaf, taken, Ordinal, FLayout.IndexPos());
    leaf.ReleaseUnchanged();
    return trFound;
}

// Steps along the leaves ---------------------------------------------------------------

TTreeRead TIndexTree::FetchNeighbourLeaf(const TTreePosition &Position, bool Right, TPageRef &Neighbour,
                                         TPage *Scratch) {
    // A place whose leaf was not read has no neighbour to name: its
    // owner reads the leaf before it steps (ReloadLeaf).
    if (Position.LeafUnread())
        return trNotFound;
    const TPageImage &leaf = Position.Leaf();
    const int32_t number = Right ? leaf.RightNumber() : leaf.LeftNumber();
    if (number == 0)
        return trNotFound;
    if (number < 1 || number > FStore.PagesInUse())
        Corrupt();
    Step(TTreeStep::PageFetch, number);
    if (!(Scratch != nullptr ? Neighbour.FetchPassing(number, *Scratch) : Neighbour.Fetch(number)))
        return trRestart;
    const TPage &page = *Neighbour;
    if (page.PageType() != ptLeaf || !PageFitsLayout(page, FLayout))
        Corrupt();
    // A neighbour that does not link back, or whose keys do not go on from
    // where the walk leaves, is a chain that could loop or turn back.
    if ((Right ? page.LeftNumber() : page.RightNumber()) != leaf.Number())
        Corrupt();
    const int32_t count = page.NumberOfKeys();
    if (count == 0) {
        Neighbour.Release();
        return trNotFound;
    }
    const int continues = Right ? FLayout.CompareKeys(page.GetKey(1), leaf.Key(leaf.NumberOfKeys()), FLayout.KeySize())
                                : FLayout.CompareKeys(leaf.Key(1), page.GetKey(count), FLayout.KeySize());
    if (continues <= 0)
        Corrupt();
    return trFound;
}

TTreeRead TIndexTree::MoveToPage(TTreePosition &Position, bool Right) {
    if (!Position.IsSet())
        return trNotFound;
    if (Position.LeafUnread())
        if (const TTreeRead read = StepFromUnread(Position); read != trFound)
            return read;
    TPageRef neighbour(FStore);
    const TTreeRead result = FetchNeighbourLeaf(Position, Right, neighbour);
    if (result != trFound)
        return result;
    if (Right) {
        const int64_t passed = int64_t(Position.Leaf().NumberOfKeys()) - Position.Entry() + 1;
        Position.Take(*neighbour, 1, CheckedOrdinal(Position.Ordinal() + passed), FLayout.IndexPos());
    } else {
        Position.Take(*neighbour, neighbour->NumberOfKeys(), Position.Ordinal() - Position.Entry(), FLayout.IndexPos());
    }
    neighbour.ReleaseUnchanged();
    return trFound;
}

TTreeRead TIndexTree::MoveToNextPage(TTreePosition &Position) {
    return MoveToPage(Position, true);
}

TTreeRead TIndexTree::MoveToPriorPage(TTreePosition &Position) {
    return MoveToPage(Position, false);
}

TTreeRead TIndexTree::Next(TTreePosition &Position) {
    if (!Position.IsSet())
        return trNotFound;
    if (Position.LeafUnread())
        if (const TTreeRead read = StepFromUnread(Position); read != trFound)
            return read;
    if (Position.Entry() < Position.Leaf().NumberOfKeys()) {
        CheckedOrdinal(int64_t(Position.Ordinal()) + 1);
        Position.MoveWithinLeaf(Position.Entry() + 1);
        return trFound;
    }
    return MoveToNextPage(Position);
}

TTreeRead TIndexTree::Prior(TTreePosition &Position) {
    if (!Position.IsSet())
        return trNotFound;
    if (Position.LeafUnread())
        if (const TTreeRead read = StepFromUnread(Position); read != trFound)
            return read;
    if (Position.Entry() > 1) {
        Position.MoveWithinLeaf(Position.Entry() - 1);
        return trFound;
    }
    return MoveToPriorPage(Position);
}

TTreeRead TIndexTree::ReadUnreadLeaf(TTreePosition &Position) {
    TTreePosition found;
    const TTreeRead read = SeekKey(Position.Key(), found);
    if (read == trRestart)
        return trRestart;
    if (read != trFound || found.RecordNumber() != Position.RecordNumber())
        return trNotFound;
    Position = std::move(found);
    return trFound;
}

TTreeRead TIndexTree::StepFromUnread(TTreePosition &Position) {
    // An entry that left is a change under the step, as a leaf that changed
    // while it was read: the caller finds its place again by key.
    const TTreeRead read = ReadUnreadLeaf(Position);
    return read == trNotFound ? trRestart : read;
}

TTreeRead TIndexTree::ReloadLeaf(TTreePosition &Position) {
    if (Position.LeafUnread())
        return ReadUnreadLeaf(Position);
    const int32_t number = Position.PageNumber();
    if (!Position.IsSet() || number < 1 || number > FStore.PagesInUse())
        return trNotFound;
    Step(TTreeStep::PageFetch, number);
    // Unchanged since the position copied it: the copy and the entry stand,
    // and a cached page tells so without being fetched.
    const uint64_t stamp = Position.Leaf().Stamp();
    if (stamp != 0 && FStore.CachedPageStamp(number) == stamp)
        return trFound;
    TPageRef leaf(FStore);
    if (!leaf.Fetch(number))
        return trRestart;
    if (!IsLeafPage(*leaf) || !PageFitsLayout(*leaf, FLayout) || leaf->NumberOfKeys() == 0)
        return trNotFound;
    if (stamp != 0 && leaf->ContentStamp() == stamp) {
        leaf.ReleaseUnchanged();
        return trFound;
    }
    // The position's own entry (its key and record), wherever the leaf's
    // changes moved it: an entry number kept across another process's
    // insert or delete in front of it would stand on a neighbour, and a
    // step from there skips a record or returns one twice.
    const int32_t keySize = leaf->KeySize(), count = leaf->NumberOfKeys();
    auto same = [&](int32_t Entry) {
        return Entry >= 1 && Entry <= count && leaf->GetRecordNumber(Entry) == Position.RecordNumber() &&
               std::memcmp(leaf->GetKey(Entry), Position.Key(), size_t(keySize)) == 0;
    };
    int32_t entry = Position.Entry();
    if (!same(entry)) {
        entry = 0;
        for (int32_t k = 1; k <= count && entry == 0; ++k)
            if (same(k))
                entry = k;
        if (entry == 0)
            return trNotFound;
    }
    Position.Take(*leaf, entry, Position.Ordinal() + (entry - Position.Entry()), FLayout.IndexPos());
    leaf.ReleaseUnchanged();
    return trFound;
}

TTreeRead TIndexTree::SetBitsForKeyRange(const TTreePosition &From, const uint8_t *EndKey, TRecordsBitmap &Bitmap,
                                         const std::function<bool(const uint8_t *Key)> &Accept, const TLeafRun &Seen) {
    auto set = [&Bitmap](int32_t Number) {
        if (Number > Bitmap.NumOfBits())
            Bitmap.SetNumOfBits(Number);
        Bitmap.SetBit(Number);
    };
    // An empty bitmap takes the bits as the walk meets them and is emptied
    // again when it does not go through; one holding bits already takes
    // them only at the walk's end.
    const bool direct = Bitmap.GetTotalBitsSet() == 0;
    const int32_t bits = Bitmap.NumOfBits();
    auto empty = [&] {
        Bitmap.ClearBits();
        Bitmap.SetNumOfBits(bits);
    };
    std::vector<int32_t> numbers;
    TTreeRead read = trFound;
    // A leaf's entries in one call, set in a plain loop.
    const auto take = [&](const TPageImage &Leaf, int32_t First, int32_t Last) {
        if (Seen)
            Seen(Leaf, First, Last);
        for (int32_t entry = First; entry <= Last; ++entry) {
            if (Accept && !Accept(Leaf.Key(entry)))
                continue;
            if (direct)
                set(Leaf.Number(entry));
            else
                numbers.push_back(Leaf.Number(entry));
        }
    };
    // Through one reference, which the callable holds without an
    // allocation (a look-up of one key makes this walk each time).
    const auto run = [&take](const TPageImage &Leaf, int32_t First, int32_t Last) { take(Leaf, First, Last); };
    try {
        read = WalkLeafRuns(From, EndKey, run);
    } catch (...) {
        if (direct)
            empty();
        throw;
    }
    if (read == trRestart) {
        if (direct)
            empty();
        return trRestart;
    }
    for (int32_t number : numbers)
        set(number);
    return trFound;
}

TTreeRead TIndexTree::WalkKeyRange(const TTreePosition &From, const uint8_t *EndKey,
                                   const std::function<void(const uint8_t *Key, int32_t Number)> &Visit) {
    return WalkLeafRuns(From, EndKey, [&Visit](const TPageImage &Leaf, int32_t First, int32_t Last) {
        for (int32_t entry = First; entry <= Last; ++entry)
            Visit(Leaf.Key(entry), Leaf.Number(entry));
    });
}

TTreeRead TIndexTree::WalkLeafRuns(const TTreePosition &From, const uint8_t *EndKey, const TLeafRun &Visit) {
    if (!From.IsSet())
        return trFound;
    if (From.LeafUnread()) {
        TTreePosition read = From;
        const TTreeRead result = ReadUnreadLeaf(read);
        return result != trFound ? result : WalkLeafRuns(read, EndKey, Visit);
    }
    const int32_t records = FStore.RecordsInUse();
    // From's leaf is read in its own copy; a copy is made only of the
    // leaves after it (a look-up of one key copies no page).
    const TTreePosition *at = &From;
    TTreePosition position;
    std::unique_ptr<TPage> scratch;
    for (;;) {
        const TPageImage &leaf = at->Leaf();
        const int32_t count = leaf.NumberOfKeys();
        const int32_t first = at->Entry();
        int32_t entry = first;
        // A leaf's keys are in order: where its last one is within the end,
        // so are all, and only their numbers are checked.
        const bool whole = first <= count && FLayout.CompareKeys(leaf.Key(count), EndKey, FLayout.KeySize()) <= 0;
        for (; entry <= count; ++entry) {
            if (!whole && FLayout.CompareKeys(leaf.Key(entry), EndKey, FLayout.KeySize()) > 0)
                break;
            const int32_t number = leaf.Number(entry);
            if (number < 1 || number > records)
                Corrupt();
        }
        if (entry > first)
            Visit(leaf, first, entry - 1);
        if (entry <= count)
            break;
        if (scratch == nullptr)
            scratch = FStore.CreateScratchPage();
        TPageRef next(FStore);
        const TTreeRead result = FetchNeighbourLeaf(*at, true, next, scratch.get());
        if (result == trRestart)
            return trRestart;
        if (result == trNotFound)
            break;
        position.Take(*next, 1, 0, FLayout.IndexPos());
        at = &position;
    }
    return trFound;
}

// Repair check of one key --------------------------------------------------------------

TTreeRead TIndexTree::VerifyKey(const uint8_t *Key, int32_t RecordNumber, bool &Valid) {
    std::vector<uint8_t> nodeKey;
    bool linked = true;
    int32_t taken = 0;
    auto choose = [&](const TPage &Page) {
        if (!nodeKey.empty() && std::memcmp(nodeKey.data(), Page.GetKey(1), nodeKey.size()) != 0)
            linked = false;
        taken = FloorSearch(Page, Key);
        nodeKey.assign(Page.GetKey(taken), Page.GetKey(taken) + FLayout.KeySize());
        return taken;
    };
    TPageRef leaf(FStore);
    int64_t ordinal = 0;
    const TTreeRead result = DescendBy(choose, nullptr, &ordinal, leaf);
    if (result == trRestart)
        return result;
    Valid = result == trFound && linked && FLayout.CompareKeys(leaf->GetKey(taken), Key, FLayout.KeySize()) == 0 &&
            leaf->GetRecordNumber(taken) == RecordNumber;
    return trFound;
}

} // namespace engine
