// Inserting a key: the entry into its leaf, splits up the path and root
// growth.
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
    InsertKeyIntoLevel(leafLevel, std::move(key), RecordNumber, 1);
}

void TIndexTree::InsertKeyIntoLevel(int32_t Level, std::vector<uint8_t> Key, int32_t Number, int64_t LowerCount) {
    TPageRef page(FStore);
    FetchForChange(page, FPath[size_t(Level)].Page);
    int32_t entry = FPath[size_t(Level)].Entry;
    page->InsertKey(Key.data(), entry);
    page->SetRecordNumber(entry, Number);
    SetLowerCount(*page, entry, LowerCount);
    page->UpdateCompressedSize(entry, true);
    FPath[size_t(Level)].Entry = entry;
    if (entry == 1)
        PropagateFirstKey(Level, Key);
    if (page->PageDataOverflowed())
        SplitPage(Level, page);
}

void TIndexTree::SplitPage(int32_t Level, TPageRef &Page) {
    Step(TTreeStep::Split, Page.Number());
    const bool wasRoot = Page->PageType() == ptRootNode || Page->PageType() == ptRootLeaf;
    const bool node = IsNodePage(*Page);
    TPageRef fresh(FStore);
    AllocateForChange(fresh);
    fresh->SetPageType(node ? ptNode : ptLeaf);
    Page->SetPageType(node ? ptNode : ptLeaf);

    // The old page keeps the larger half.
    const int32_t count = Page->NumberOfKeys();
    const int32_t keep = count - count / 2;
    for (int32_t k = keep + 1, at = 0; k <= count; ++k)
        CopyEntry(*Page, k, *fresh, at);
    Page->SetNumberOfKeys(static_cast<uint16_t>(keep));

    const int32_t right = Page->RightNumber();
    fresh->SetLeftNumber(Page.Number());
    fresh->SetRightNumber(right);
    Relink(right, true, Page.Number(), fresh.Number());
    Page->SetRightNumber(fresh.Number());
    Page->CalculateCompressedSize();
    fresh->CalculateCompressedSize();

    // Compressed leaves have no count limit: the halves are evened out by
    // their packed size.
    while (Page->PageDataOverflowed() && Page->NumberOfKeys() > 1) {
        int32_t last = Page->NumberOfKeys();
        int32_t front = 0;
        CopyEntry(*Page, last, *fresh, front);
        Page->DeleteKey(last);
        Page->CalculateCompressedSize();
        fresh->CalculateCompressedSize();
    }
    while (fresh->PageDataOverflowed() && fresh->NumberOfKeys() > 1) {
        int32_t first = 1;
        int32_t end = Page->NumberOfKeys();
        CopyEntry(*fresh, first, *Page, end);
        fresh->DeleteKey(first);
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
    InsertKeyIntoLevel(Level - 1, std::move(freshKey), freshNumber, freshTotal);
    ++FStatistics.Splits;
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
