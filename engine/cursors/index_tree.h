// One index of a table as a B+-tree of pages: searches and descents that
// track the ordinal of an entry through the lower-key counts, steps along
// the leaves, inserts with splits and root growth, deletes with leaf
// removal, merges and redistributions between siblings and root collapse,
// and the walks over a whole tree (release, space, repair checks).
//
// Reads never trust a page: a child number outside the file, a page of
// another index or of a type that does not fit its place, an empty page, a
// 65th level, counts that add up past 2^31 - 1, or a neighbour leaf that
// does not link back or whose keys do not continue the walk raise the
// corrupt-index error (8965) instead of looping or reading past anything. A
// fetch that reports another process's change makes a read return
// trRestart holding nothing and leaving its position as it was.
//
// Changes run under the table's write lock and are all or nothing: each
// runs in an undo scope of the table, so that an error (a corrupt page, a
// full file) leaves every page, count and header as before. A change report
// before anything changed restarts the change's descent; after, it is the
// change error of another user (8708).
//
// Rebalancing after a delete uses only siblings under the same parent: a
// node that is its parent's only child is removed when it empties and is
// otherwise left as it is, and a root node left with one entry gives way to
// its child. Node pages other than the root therefore keep at least half
// their room of entries, and a root node at least two.
//
// The sanitizer build (QUORVEL_ASSERTS) checks these rules after every
// change on each page the change touched and the pages next to them
// (tree_page_checks.h), and stops naming the rule when a change broke one;
// pages that already broke a rule before the change are bad input, which
// reads and changes answer with the corrupt-index error instead. Other
// builds compile the checks away.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "engine/cursors/index_page_store.h"
#include "engine/cursors/key_layout.h"
#include "engine/cursors/tree_page_checks.h"
#include "engine/cursors/tree_position.h"
#include "engine/cursors/tree_walk.h"
#include "engine/storage/records_bitmap.h"

namespace engine {

// The steps of a tree's work that an observer sees, each before it runs.
enum class TTreeStep : uint8_t {
    PageFetch,
    Split,
    RootGrowth,
    MergeLeft,
    MergeRight,
    RedistributeLeft,
    RedistributeRight,
    RootCollapse,
    LeafRemoval,
    LoneChildRemoval,
};

class TTreeObserver {
public:
    virtual ~TTreeObserver() = default;
    // PageNum: the page fetched (0 for one taken off the free chain), split,
    // merged, removed or collapsed.
    virtual void TreeStep(TTreeStep Step, int32_t PageNum) = 0;
};

// How often each structural change ran (counted when it completes).
struct TTreeStatistics {
    int64_t Splits = 0;
    int64_t RootGrowths = 0;
    int64_t MergesLeft = 0;
    int64_t MergesRight = 0;
    int64_t RedistributionsLeft = 0;
    int64_t RedistributionsRight = 0;
    int64_t RootCollapses = 0;
    int64_t LeavesRemoved = 0;
    int64_t LoneChildrenRemoved = 0;
};

// Pages and bytes of an index: node pages (internal) and leaves (external).
struct TIndexSpaceStats {
    int64_t InternalCount = 0;
    int64_t InternalSpace = 0;
    int64_t ExternalCount = 0;
    int64_t ExternalSpace = 0;
    int64_t KeyCount = 0;
};

// The entry a descent takes in a leaf: the last not above the key (the
// first when every key is above it), or the first not below the key (the
// last when every key is below it).
enum TLeafSearch : uint8_t { lsFloor, lsSoft };

// Where the last key added in order went (TIndexTree::AddKeyInOrder): the
// path from the root to its leaf, good until the tree's pages change by any
// other way. Empty until the first key.
class TInsertFinger {
    friend class TIndexTree;
    std::vector<std::pair<int32_t, int32_t>> FPath;
    int32_t FRoot = 0;
    // Keys put into the path's leaf that the nodes above it do not count
    // yet: they are added to each node once the finger leaves the leaf
    // rather than once per key.
    int64_t FUncounted = 0;
    // The key being inserted, held here so that its memory serves them all.
    std::vector<uint8_t> FKey;
};

class TIndexTree {
public:
    static constexpr int32_t MaxLevels = 64;

    TIndexTree(TIndexPageStore &Store, const TKeyLayout &Layout) : FStore(Store), FLayout(Layout) {}

    TIndexPageStore &Store() const { return FStore; }
    const TKeyLayout &Layout() const { return FLayout; }
    void SetObserver(TTreeObserver *Observer) { FObserver = Observer; }
    const TTreeStatistics &Statistics() const { return FStatistics; }
    void ResetStatistics() { FStatistics = {}; }

    // In-page binary searches over the entries of a page (full KeySize).
    // Floor: the last entry not above Key, 1 when Key is below every key.
    int32_t FloorSearch(const TPage &Page, const uint8_t *Key) const;
    // Insertion: as floor, but 0 when Key is below every key.
    int32_t InsertionSearch(const TPage &Page, const uint8_t *Key) const;
    // Soft: the first entry not below Key, the last when every key is
    // below it.
    int32_t SoftSearch(const TPage &Page, const uint8_t *Key) const;

    // Reads --------------------------------------------------------------------------------
    // Descends to the leaf entry that LeafSearch gives for Key (floor search
    // in the nodes) and makes it the position with its ordinal; trFound, or
    // trEmpty (position unchanged) for an empty index.
    TTreeRead Descend(const uint8_t *Key, TLeafSearch LeafSearch, TTreePosition &Position);
    // The entry equal to Key over KeySize: trFound with the position on it;
    // trNotFound or trEmpty with the position cleared or unchanged.
    TTreeRead SeekKey(const uint8_t *Key, TTreePosition &Position);
    // As SeekKey, but for a non-unique index any entry whose fields equal
    // those of Key counts, whatever its record ID.
    TTreeRead SearchIndexExact(const uint8_t *Key, TTreePosition &Position);
    // Whether an entry equals Key over KeySize: trFound or trNotFound.
    TTreeRead KeyExists(const uint8_t *Key);
    // The record numbers of the entries from the first not below Low up to
    // High, read in place on the leaf the descent reaches: a look-up of a
    // few entries copies no leaf and counts no ordinal. trFound with Count
    // the entries met, up to Most + 1, and the first Most of them in
    // Numbers; trEmpty for an empty index; trNotFound when that leaf alone
    // does not answer (the entries may go on into a neighbour), which a walk
    // from a position does; trRestart when the table changed.
    TTreeRead ReadKeyRange(const uint8_t *Low, const uint8_t *High, int32_t *Numbers, size_t Most, size_t &Count);
    // KeyExists for a writer, under the table's write lock: restarts are
    // taken over a few times before they are another user's change (8708).
    bool IsDuplicateKey(const uint8_t *Key);
    // The first and the last entry of the index.
    TTreeRead First(TTreePosition &Position);
    TTreeRead Last(TTreePosition &Position);
    // The entry at Ordinal (1-based) by the lower-key counts; trNotFound
    // (position unchanged) outside 1..the number of keys, and always for an
    // index without key statistics, which keeps no counts.
    TTreeRead GoToOrdinal(int32_t Ordinal, TTreePosition &Position);
    // The next (prior) entry, across to the neighbour leaf when the leaf
    // copy has no more; trNotFound (position unchanged) at the end of the
    // chain or before an empty neighbour. From a place whose leaf was not
    // read, the leaf is read first: trRestart when its entry has left.
    TTreeRead Next(TTreePosition &Position);
    TTreeRead Prior(TTreePosition &Position);
    // The first entry of the next leaf, the last of the prior one, as Next
    // and Prior cross; the ordinal moves by the entries passed.
    TTreeRead MoveToNextPage(TTreePosition &Position);
    TTreeRead MoveToPriorPage(TTreePosition &Position);
    // The neighbour leaf of Position's leaf (Right or left), checked: within
    // the file, a leaf of the index, linking back, its keys continuing the
    // walk; a step off the leaf's end and a walk's read-ahead both take it.
    // trNotFound at the end of the chain or for an empty neighbour,
    // trRestart when the table changed. With Scratch, a leaf the cache does
    // not hold is read into it past the cache (TIndexPageStore::GetPassingPage).
    TTreeRead FetchNeighbourLeaf(const TTreePosition &Position, bool Right, TPageRef &Neighbour,
                                 TPage *Scratch = nullptr);
    // The leaf of Position read again by its number, the position on its
    // own entry (key and record) wherever the leaf's changes moved it, the
    // ordinal moving alike; trNotFound (position unchanged) when the page
    // is no longer a leaf of the index holding keys or the entry left it:
    // the caller finds its place again by key.
    // A place whose leaf was not read (TTreePosition::LeafUnread) is sought
    // by its key here and must be its record's entry.
    TTreeRead ReloadLeaf(TTreePosition &Position);
    // Sets the bit of the record of every entry from From on whose key is
    // not above EndKey, along the leaves; the bitmap grows to the records
    // met. Nothing is set on a restart.
    // Accept, when given, picks the keys whose records are set; Seen, when
    // given, is told every entry walked, picked or not.
    // Entries First..Last of a leaf that a walk met, in key order.
    using TLeafRun = std::function<void(const TPageImage &Leaf, int32_t First, int32_t Last)>;
    TTreeRead SetBitsForKeyRange(const TTreePosition &From, const uint8_t *EndKey, TRecordsBitmap &Bitmap,
                                 const std::function<bool(const uint8_t *Key)> &Accept = {}, const TLeafRun &Seen = {});
    // Calls Visit with the key and record number of every entry from From
    // on whose key is not above EndKey, in key order; a restart may come
    // after some calls. The walk wants each leaf once: those the cache does
    // not hold are read past it.
    TTreeRead WalkKeyRange(const TTreePosition &From, const uint8_t *EndKey,
                           const std::function<void(const uint8_t *Key, int32_t Number)> &Visit);
    // WalkKeyRange a leaf at a time: one call per leaf met, whose entries'
    // record numbers were checked, rather than one per entry.
    TTreeRead WalkLeafRuns(const TTreePosition &From, const uint8_t *EndKey, const TLeafRun &Visit);

    // Changes (the caller holds the table's write lock) ---------------------------------
    // Inserts Key for the record; an equal key already there is a key
    // violation (9729) of the index. Appending (a record appended to its
    // table): a leaf at the tree's right edge that overflows by a key after
    // its last keeps all but that key instead of half (SplitPage).
    void AddKey(const uint8_t *Key, int32_t RecordNumber, bool Appending = false);
    // AddKey for keys that mostly come in order, the caller changing or
    // reading the index in no other way between them and calling
    // CountInOrder after the last (index_tree_append.cpp): a key that
    // belongs in the leaf the last one went to goes there without a descent
    // from the root, and the nodes above that leaf count the keys it took
    // when the finger leaves it. The tree is then the same as AddKey leaves
    // it appending.
    void AddKeyInOrder(const uint8_t *Key, int32_t RecordNumber, TInsertFinger &Finger);
    // The nodes above the finger's leaf count the keys it took: due after
    // the last AddKeyInOrder through the finger.
    void CountInOrder(TInsertFinger &Finger);
    // Where the I-th of a run of keys is and the record it is for.
    using TInOrderKeys = std::function<void(int32_t I, const uint8_t *&Key, int32_t &RecordNumber)>;
    // AddKeyInOrder of Count keys (CountInOrder included) as one change,
    // all or nothing: the leaf the last key went to stays held, and a key
    // above every key of the last leaf goes after them at once.
    void AddKeysInOrder(int32_t Count, const TInOrderKeys &Keys);
    // Removes the entry equal to Key; none is a corrupt index (8965).
    void DeleteKey(const uint8_t *Key);
    // DeleteKey of OldKey and AddKey of NewKey as one change.
    void UpdateKey(const uint8_t *OldKey, const uint8_t *NewKey, int32_t RecordNumber);
    // Frees every page of the index and empties its root. The whole tree is
    // walked first: a tree the walk refuses (a page met twice, too deep,
    // child numbers outside the file) raises 8965 before anything is freed.
    void ReleaseIndexPages();

    // Repair checks -------------------------------------------------------------------------
    // Valid when the exact search finds Key with RecordNumber and every node
    // on the way has the first key of the child it leads to.
    TTreeRead VerifyKey(const uint8_t *Key, int32_t RecordNumber, bool &Valid);
    // Valid when the tree below PageNum keeps every rule (TIndexVerifier),
    // its first key is ExpectedFirstKey (nullptr: any) and its keys number
    // ExpectedCount (negative: any).
    TTreeRead VerifyIndexPage(int32_t PageNum, const uint8_t *ExpectedFirstKey, int64_t ExpectedCount, bool &Valid);

    // Space -----------------------------------------------------------------------------------
    // Free bytes: node pages PageBufferSize - keys * (KeySize + 8), leaves
    // PageBufferSize - keys * (KeySize + 4), or - CompressedSize for a
    // compressed leaf holding more than MaximumKeys.
    TTreeRead GetIndexFreeSpaceStats(TIndexSpaceStats &Stats);
    // Used bytes (keys * (KeySize + 8) of nodes, keys * (KeySize + 4) or the
    // compressed size of leaves) and the keys of the leaves.
    TTreeRead GetIndexSpaceStats(TIndexSpaceStats &Stats);

private:
    struct TLevel {
        int32_t Page = 0;
        int32_t Entry = 0;
    };
    using TChooser = std::function<int32_t(const TPage &Page)>;

    [[noreturn]] void Corrupt() const;
    void Step(TTreeStep Kind, int32_t PageNum) const;
    // Fetches a page of the tree for a read: a number outside the file, a
    // page of another layout, of a type that does not fit (Root: 0 or 3,
    // else 1 or 2) or without entries is corrupt. False on a restart.
    bool FetchTreePage(TPageRef &Ref, int32_t PageNum, bool Root);
    // Descends from the root, Choose giving the entry taken on each page;
    // Path gets every page with its entry, Ordinal (when given) the ordinal
    // of the leaf entry. trFound, trEmpty or trRestart.
    TTreeRead DescendBy(const TChooser &Choose, std::vector<TLevel> *Path, int64_t *Ordinal, TPageRef &Leaf);
    // DescendBy to the floor of Key (or on the leaf its soft place), Entry
    // getting the entry taken on each page and at last on the leaf.
    TTreeRead DescendToKey(const uint8_t *Key, TLeafSearch LeafSearch, int64_t *Ordinal, TPageRef &Leaf,
                           int32_t &Entry);
    // The keys before Entry under Page, counts checked.
    int64_t KeysBefore(const TPage &Page, int32_t Entry) const;
    int32_t CheckedOrdinal(int64_t Ordinal) const;
    TTreeRead SeekBy(const uint8_t *Key, int32_t CompareLength, TTreePosition &Position);
    // Onto the first entry of the next leaf (Right) or the last of the prior
    // one, the ordinal moving by the entries passed.
    TTreeRead MoveToPage(TTreePosition &Position, bool Right);
    // The leaf of a place known by key and record alone, sought by the key:
    // trNotFound (the place unchanged) when the entry there is another
    // record's or there is none.
    TTreeRead ReadUnreadLeaf(TTreePosition &Position);
    // ReadUnreadLeaf before a step, an entry that left giving trRestart.
    TTreeRead StepFromUnread(TTreePosition &Position);
    // The structural walk from the root (tree_walk.h); a fault is a corrupt
    // index. trFound or trRestart.
    TTreeRead WalkWholeTree(TTreeWalkVisitor &Visitor);

    // Changes (index_tree_insert.cpp, index_tree_delete.cpp).
    // The descent of a change: FPath from the root to the leaf, with the
    // floor entry on the nodes and Insert's or the floor entry on the leaf.
    // Restarts are retried; nothing is changed.
    void DescendForChange(const uint8_t *Key, bool Insert);
    void FetchForChange(TPageRef &Ref, int32_t PageNum);
    void AllocateForChange(TPageRef &Ref);
    void InsertKeyIntoLevel(int32_t Level, const std::vector<uint8_t> &Key, int32_t Number, int64_t LowerCount);
    // The same into Page, the page of FPath at Level, already fetched.
    void InsertKeyIntoPage(int32_t Level, TPageRef &Page, const std::vector<uint8_t> &Key, int32_t Number,
                           int64_t LowerCount);
    // InsertKeyIntoPage short of the split: whether Page now overflows.
    bool PutKeyIntoPage(int32_t Level, TPageRef &Page, const std::vector<uint8_t> &Key, int32_t Number,
                        int64_t LowerCount);
    void SplitPage(int32_t Level, TPageRef &Page);
    // How many of a compressed leaf's entries the old page keeps when Keep
    // would: fewer while they overflow it, more while the rest overflow the
    // new page.
    int32_t EvenedSplit(TPage &Page, int32_t Keep);
    void GrowRoot(TPageRef &Left, TPageRef &Right);
    // The first key of the page at Level, to its parent and up while it is
    // the first there too.
    void PropagateFirstKey(int32_t Level, const std::vector<uint8_t> &Key);
    void DeleteKeyFromLevel(int32_t Level);
    void Rebalance(int32_t Level, TPageRef &Page);
    void CollapseRoot(TPageRef &Root);
    // Takes a page out of its level's chain and puts it on the free chain.
    void RemovePage(TPageRef &Page);
    // The level neighbour PageNum (none for 0), whose link back (its left
    // link when Left) must name Expected, links to Value instead.
    void Relink(int32_t PageNum, bool Left, int32_t Expected, int32_t Value);
    void MergeIntoLeft(int32_t Level, TPageRef &Page, TPageRef &Left);
    void MergeIntoRight(int32_t Level, TPageRef &Page, TPageRef &Right);
    void BalanceWithLeft(int32_t Level, TPageRef &Page, TPageRef &Left);
    void BalanceWithRight(int32_t Level, TPageRef &Page, TPageRef &Right);
    void SetLowerCount(TPage &Page, int32_t Entry, int64_t Count);
    static std::vector<uint8_t> KeyOf(const TPage &Page, int32_t Entry);
    // Entry Entry of From after entry After of To (0 in front; After
    // becomes the new entry), with its number and, on a node, its count.
    static void CopyEntry(const TPage &From, int32_t Entry, TPage &To, int32_t &After);
    // FPath to the finger's leaf, its entry for Key, when Key belongs there
    // (above the leaf's first key and below its last, or above it in the
    // last leaf) and is not in it; false otherwise, nothing changed.
    // Leaf holds the finger's leaf when true.
    bool PathFromFinger(const uint8_t *Key, const TInsertFinger &Finger, TPageRef &Leaf);
    // Whether Key goes after every key of Leaf, the last leaf of the tree,
    // which FPath reaches: FPath's entry is then the leaf's last.
    bool FollowsLastLeaf(const uint8_t *Key, const TPageRef &Leaf);
    // Adds Uncounted keys to the entries of the finger's path above its leaf.
    void CountFingerKeys(const TInsertFinger &Finger, int64_t Uncounted);
    // Adds Key the whole way, after the finger's uncounted keys are counted
    // (the finger's own count is the caller's to clear), and points the
    // finger at where it went.
    void AddKeyPastFinger(const uint8_t *Key, int32_t RecordNumber, TInsertFinger &Finger);
    // Where assertions are built, that FPath is the path a descent to Key
    // from the root takes.
    void CheckPathIsDescentOf(const uint8_t *Key);
    void DeleteKeyUnscoped(const uint8_t *Key);
    void AddKeyUnscoped(const uint8_t *Key, int32_t RecordNumber);
    // Puts a page of the tree on the free chain.
    void ReleaseForChange(TPage &Page);

    // The checks of a change (index_tree_checks.cpp), sanitizer build only:
    // Begin before it, Touched for each page it fetches or allocates, Freed
    // for each it releases, End after it.
#if defined(QUORVEL_ASSERTS)
    void BeginChecks();
    void Touched(const TPage &Page, bool Allocated);
    void Freed(int32_t PageNum);
    void EndChecks();
#else
    void BeginChecks() {}
    void Touched(const TPage &, bool) {}
    void Freed(int32_t) {}
    void EndChecks() {}
#endif

    TIndexPageStore &FStore;
    const TKeyLayout &FLayout;
    TTreeObserver *FObserver = nullptr;
    TTreeStatistics FStatistics;
    std::vector<TLevel> FPath;
    // The packed sizes of a splitting leaf's entries, summed.
    std::vector<int64_t> FSplitSizes;
    // Whether the change under way appends, for SplitPage; set for the
    // change by TAppendSplits.
    bool FAppending = false;
    class TAppendSplits {
    public:
        TAppendSplits(TIndexTree &Tree, bool Appending) : FTree(Tree), FWas(Tree.FAppending) {
            Tree.FAppending = Appending;
        }
        ~TAppendSplits() { FTree.FAppending = FWas; }
        TAppendSplits(const TAppendSplits &) = delete;
        TAppendSplits &operator=(const TAppendSplits &) = delete;

    private:
        TIndexTree &FTree;
        bool FWas;
    };
#if defined(QUORVEL_ASSERTS)
    // The root and every touched page as they stood before the change
    // (nullopt: allocated by it), and the pages it released.
    int32_t FRootBefore = 0;
    std::map<int32_t, std::optional<TCheckedPage>> FBefore;
    std::vector<int32_t> FFreed;
#endif
};

} // namespace engine
