// Inserting a key: the entry into its leaf, splits up the path and root
// growth.
#include <vector>

#include "engine/cursors/index_tree.h"
#include "engine/storage/errors/engine_error.h"

namespace engine {

void TIndexTree::AddKeyUnscoped(const uint8_t *Key, int32_t RecordNumber) {
    std::vector<uint8_t> key(Key, Key + FLayout.KeySize());
    if (FStore.GetRootPageNumber() == 0) {
        TPageRef root(FStore);
        AllocateForChange(root);
        root->SetPageType(ptRootLeaf);
        int32_t entry = 0;
        root->InsertKey(key.data(), entry);
        root->SetRecordNumber(entry, RecordNumber);
        root->UpdateCompressedSize(entry, true);
        FStore.SetRootPageNumber(root.Number());
        return;
    }
    DescendForChange(key.data(), true);
    const int32_t leafLevel = static_cast<int32_t>(FPath.size()) - 1;
    {
        TPageRef leaf(FStore);
        FetchForChange(leaf, FPath[size_t(leafLevel)].Page);
        const int32_t after = FPath[size_t(leafLevel)].Entry;
        if (after >= 1 && FLayout.CompareKeys(leaf->GetKey(after), key.data(), FLayout.KeySize()) == 0)
            FStore.Raise(DUVUZO_KEYVIOL, FLayout.IndexName());
    }
    // One key more under every node on the way down.
    for (int32_t level = 0; level < leafLevel; ++level) {
        TPageRef node(FStore);
        FetchForChange(node, FPath[size_t(level)].Page);
        const int32_t entry = FPath[size_t(level)].Entry;
        SetLowerCount(*node, entry, int64_t(node->GetLowerKeyCount(entry)) + 1);
    }
    InsertKeyIntoLevel(leafLevel, key, RecordNumber, 1);
}

void TIndexTree::InsertKeyIntoLevel(int32_t Level, const std::vector<uint8_t> &Key, int32_t Number,
                                    int64_t LowerCount) {
    TPageRef page(FStore);
    FetchForChange(page, FPath[size_t(Level)].Page);
    InsertKeyIntoPage(Level, page, Key, Number, LowerCount);
}

void TIndexTree::InsertKeyIntoPage(int32_t Level, TPageRef &Page, const std::vector<uint8_t> &Key, int32_t Number,
                                   int64_t LowerCount) {
    if (PutKeyIntoPage(Level, Page, Key, Number, LowerCount))
        SplitPage(Level, Page);
}

bool TIndexTree::PutKeyIntoPage(int32_t Level, TPageRef &Page, const std::vector<uint8_t> &Key, int32_t Number,
                                int64_t LowerCount) {
    int32_t entry = FPath[size_t(Level)].Entry;
    Page->InsertKey(Key.data(), entry);
    Page->SetRecordNumber(entry, Number);
    SetLowerCount(*Page, entry, LowerCount);
    Page->UpdateCompressedSize(entry, true);
    FPath[size_t(Level)].Entry = entry;
    if (entry == 1)
        PropagateFirstKey(Level, Key);
    return Page->PageDataOverflowed();
}

void TIndexTree::SplitPage(int32_t Level, TPageRef &Page) {
    Step(TTreeStep::Split, Page.Number());
    const bool wasRoot = Page->PageType() == ptRootNode || Page->PageType() == ptRootLeaf;
    const bool node = IsNodePage(*Page);
    TPageRef fresh(FStore);
    AllocateForChange(fresh);
    fresh->SetPageType(node ? ptNode : ptLeaf);
    Page->SetPageType(node ? ptNode : ptLeaf);

    // The old page keeps the larger half; compressed leaves have no count
    // limit and even the halves out by their packed size. A leaf at the
    // right edge of the tree that an append overflows by a key after its
    // last is being filled in order: it stays full and the new leaf starts
    // with that key alone, as the next keys will follow it there (halves
    // would leave every leaf of an appended index half empty). Node pages
    // keep half their room, so they always split evenly.
    const int32_t count = Page->NumberOfKeys();
    const bool compressed = Page->IsCompressedLeaf();
    bool rightEdge =
        FAppending && !node && count >= 2 && Page->RightNumber() == 0 && FPath[size_t(Level)].Entry == count;
    // The old page without the new key is as it was before, and fits: a
    // size stored clamped, or a page that overflowed before, is halved.
    if (rightEdge)
        rightEdge = compressed ? Page->CompressedSize() < UINT16_MAX &&
                                     !Page->PackedSizeOverflows(Page->CompressedSize() - Page->PackedSize(count))
                               : count - 1 <= Page->MaximumKeys();
    int32_t keep = count - count / 2;
    if (rightEdge)
        keep = count - 1;
    else if (compressed)
        keep = EvenedSplit(*Page, keep);
    fresh->AppendEntries(*Page, keep + 1, count);
    // The new key's packed size is all the old page loses, taken before the
    // entry leaves.
    if (rightEdge)
        Page->UpdateCompressedSize(count, false);
    Page->SetNumberOfKeys(static_cast<uint16_t>(keep));

    const int32_t right = Page->RightNumber();
    fresh->SetLeftNumber(Page.Number());
    fresh->SetRightNumber(right);
    Relink(right, true, Page.Number(), fresh.Number());
    Page->SetRightNumber(fresh.Number());
    if (rightEdge) {
        fresh->CountFirstEntry(0);
    } else if (compressed) {
        // EvenedSplit counted every entry and summed their sizes: only the
        // new page's first entry now leads a page.
        const std::vector<int64_t> &upTo = FSplitSizes;
        Page->CountFirstEntry(upTo[size_t(keep)] - upTo[1]);
        fresh->CountFirstEntry(upTo[size_t(count)] - upTo[size_t(keep) + 1]);
    } else {
        Page->CalculateCompressedSize();
        fresh->CalculateCompressedSize();
    }
    if (Page->PageDataOverflowed() || fresh->PageDataOverflowed())
        Corrupt();

    if (wasRoot) {
        // Only the page the descent started at can be the root, and the tree
        // grows no 65th level.
        if (Level != 0 || static_cast<int32_t>(FPath.size()) >= MaxLevels)
            FStore.Raise(DUVUZO_TABLEFULL);
        GrowRoot(Page, fresh);
        ++FStatistics.Splits;
        return;
    }
    const int64_t total = Page->TotalLowerKeyCount();
    std::vector<uint8_t> freshKey = KeyOf(*fresh, 1);
    const int32_t freshNumber = fresh.Number();
    const int64_t freshTotal = fresh->TotalLowerKeyCount();
    Page.Release();
    fresh.Release();
    {
        TPageRef parent(FStore);
        FetchForChange(parent, FPath[size_t(Level - 1)].Page);
        SetLowerCount(*parent, FPath[size_t(Level - 1)].Entry, total);
    }
    InsertKeyIntoLevel(Level - 1, freshKey, freshNumber, freshTotal);
    ++FStatistics.Splits;
}

int32_t TIndexTree::EvenedSplit(TPage &Page, int32_t Keep) {
    // The old page's last entry goes over while the old page overflows, then
    // the new page's first comes back while the new one does: the halves'
    // sizes at each split point come from one pass over the entries, the
    // first of either half packed whole.
    const int32_t count = Page.NumberOfKeys();
    std::vector<int64_t> &upTo = FSplitSizes;
    upTo.assign(size_t(count) + 1, 0);
    Page.CalculateCompressedSize(upTo.data());
    const auto leftOver = [&](int32_t Left) { return Page.PackedSizeOverflows(upTo[size_t(Left)]); };
    const auto rightOver = [&](int32_t Left) {
        if (Left >= count)
            return false;
        const int64_t rest = upTo[size_t(count)] - upTo[size_t(Left) + 1];
        return Page.PackedSizeOverflows(Page.LeadingPackedSize(Left + 1) + rest);
    };
    int32_t keep = Keep;
    while (keep > 1 && leftOver(keep))
        --keep;
    while (count - keep > 1 && rightOver(keep))
        ++keep;
    return keep;
}

void TIndexTree::GrowRoot(TPageRef &Left, TPageRef &Right) {
    Step(TTreeStep::RootGrowth, Left.Number());
    TPageRef root(FStore);
    AllocateForChange(root);
    root->SetPageType(ptRootNode);
    int32_t entry = 0;
    for (TPageRef *child : {&Left, &Right}) {
        root->InsertKey((*child)->GetKey(1), entry);
        root->SetRecordNumber(entry, child->Number());
        SetLowerCount(*root, entry, (*child)->TotalLowerKeyCount());
    }
    FStore.SetRootPageNumber(root.Number());
    ++FStatistics.RootGrowths;
}

} // namespace engine
