// Walks over a whole tree: freeing its pages and counting their space.
#include "engine/cursors/index_tree.h"
#include "engine/sessions/table_undo_scope.h"
#include "engine/storage/errors/engine_error.h"

namespace engine {

namespace {

// Adapts a callable to the walk's visitor interface. It ignores the level and parent, sets no
// fault and returns true, so it never asks the walk to stop.
class TPageVisitor : public TTreeWalkVisitor {
public:
    explicit TPageVisitor(std::function<void(const TPage &)> Visit) : FVisit(std::move(Visit)) {}
    bool VisitPage(const TPage &Page, int32_t, const TPageImage *, int32_t, TTreeFault &) override {
        FVisit(Page);
        return true;
    }

private:
    std::function<void(const TPage &)> FVisit;
};

bool IsCompressedLeaf(const TPage &Page, const TKeyLayout &Layout) {
    return IsLeafPage(Page) && Layout.KeyCompressionType() != icNone;
}

} // namespace

// Works in two phases: a read-only walk gathers the page numbers, then the pages are fetched for
// change and released one by one. An index without a root has nothing to free.
void TIndexTree::ReleaseIndexPages() {
    const int32_t root = FStore.GetRootPageNumber();
    if (root == 0)
        return;
    // Every page is known, and the walk safe, before the first is freed.
    std::vector<int32_t> pages;
    TPageVisitor collect([&](const TPage &Page) { pages.push_back(Page.Number()); });
    TTreeRead walked = trRestart;
    // A walk that ends in trRestart may already have delivered some pages, so each attempt starts
    // with an emptied list; otherwise a page could be listed, and freed, twice. After eight
    // restarts the method raises, before the undo scope opens.
    for (int attempt = 0; attempt < 8 && walked == trRestart; ++attempt) {
        pages.clear();
        walked = WalkWholeTree(collect);
    }
    if (walked == trRestart)
        FStore.Raise(DUVUZO_KEYORRECDELETED);
    TUndoScope<TIndexPageStore> scope(FStore);
    // Children before their parents.
    for (auto page = pages.rbegin(); page != pages.rend(); ++page) {
        TPageRef ref(FStore);
        FetchForChange(ref, *page);
        FStore.ReleasePage(*ref);
    }
    // A root number of 0 is what marks the index as empty for AddKeyUnscoped and WalkWholeTree. It
    // is set before Commit, so it belongs to the same scope as the releases.
    FStore.SetRootPageNumber(0);
    scope.Commit();
}

// An empty tree counts as found without a visit. trNotFound ends in Corrupt(), while trRestart
// goes back to the caller, whose visitor may by then have seen part of the tree and must drop what
// it gathered.
TTreeRead TIndexTree::WalkWholeTree(TTreeWalkVisitor &Visitor) {
    const int32_t root = FStore.GetRootPageNumber();
    if (root == 0)
        return trFound;
    TTreeFault fault;
    const TTreeRead result = WalkTree(FStore, FLayout, root, true, Visitor, fault);
    if (result == trNotFound)
        Corrupt();
    return result;
}

TTreeRead TIndexTree::GetIndexFreeSpaceStats(TIndexSpaceStats &Stats) {
    TIndexSpaceStats stats;
    const int64_t room = FStore.PageBufferSize();
    const int64_t keySize = FLayout.KeySize();
    TPageVisitor count([&](const TPage &Page) {
        const int64_t keys = Page.NumberOfKeys();
        if (IsNodePage(Page)) {
            ++stats.InternalCount;
            // A node entry is charged its key plus 8 bytes, a leaf entry its key plus 4: with
            // 20-byte keys, 10 node entries take 280 bytes off the room.
            stats.InternalSpace += room - keys * (keySize + 8);
        } else {
            ++stats.ExternalCount;
            // The packed size counts only once a compressed leaf holds more than MaximumKeys
            // entries; up to that number it is measured as if unpacked.
            stats.ExternalSpace += IsCompressedLeaf(Page, FLayout) && keys > Page.MaximumKeys()
                                       ? room - Page.CompressedSize()
                                       : room - keys * (keySize + 4);
        }
    });
    const TTreeRead result = WalkWholeTree(count);
    // The sums are built in a local and handed over only after a full walk, so a restart leaves
    // the caller's Stats as they were.
    if (result == trFound)
        Stats = stats;
    return result;
}

TTreeRead TIndexTree::GetIndexSpaceStats(TIndexSpaceStats &Stats) {
    TIndexSpaceStats stats;
    const int64_t keySize = FLayout.KeySize();
    TPageVisitor count([&](const TPage &Page) {
        const int64_t keys = Page.NumberOfKeys();
        if (IsNodePage(Page)) {
            ++stats.InternalCount;
            stats.InternalSpace += keys * (keySize + 8);
        } else {
            ++stats.ExternalCount;
            stats.ExternalSpace += IsCompressedLeaf(Page, FLayout) ? Page.CompressedSize() : keys * (keySize + 4);
            // Only leaf entries are counted as keys, since a node entry repeats the first key of
            // its child.
            stats.KeyCount += keys;
        }
    });
    const TTreeRead result = WalkWholeTree(count);
    if (result == trFound)
        Stats = stats;
    return result;
}

} // namespace engine
