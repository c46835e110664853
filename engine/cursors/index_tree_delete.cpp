// Deleting a key: the entry out of its leaf, emptied leaves out of the
// tree, underfull nodes merged with or refilled from a sibling under the
// same parent, and the root giving way to its only child.
#include <cstring>

#include "engine/cursors/index_tree.h"
#include "engine/storage/errors/engine_error.h"

namespace engine {

// Removes one key and carries the effects upward. The descent leaves the path in FPath, and the
// counts above the leaf drop before the entry goes, because the merges and redistributions that
// may follow set parent counts from page totals and can shift entries. DeleteKeyFromLevel then
// works on one level. Whenever a page is dropped, it calls itself, directly or through Rebalance,
// for the level above, to take out the entry that led there. FPath must therefore stay valid for
// the levels above the one being worked on. An empty tree is treated as corrupt.
void TIndexTree::DeleteKeyUnscoped(const uint8_t *Key) {
    if (FStore.GetRootPageNumber() == 0)
        Corrupt();
    DescendForChange(Key, false);
    const int32_t leafLevel = static_cast<int32_t>(FPath.size()) - 1;
    {
        TPageRef leaf(FStore);
        FetchForChange(leaf, FPath[size_t(leafLevel)].Page);
        // A descent that is not for an insert uses a floor search, which can stop at a smaller
        // key, so only an exact match may go on.
        if (FLayout.CompareKeys(leaf->GetKey(FPath[size_t(leafLevel)].Entry), Key, FLayout.KeySize()) != 0)
            Corrupt();
    }
    // One key less under every node on the way down.
    if (!FLayout.NoKeyStatistics()) {
        for (int32_t level = 0; level < leafLevel; ++level) {
            TPageRef node(FStore);
            FetchForChange(node, FPath[size_t(level)].Page);
            const int32_t entry = FPath[size_t(level)].Entry;
            SetLowerCount(*node, entry, int64_t(node->GetLowerKeyCount(entry)) - 1);
        }
    }
    DeleteKeyFromLevel(leafLevel);
}

// Takes out the entry FPath names at this level. A node is then rebalanced, while a leaf stays as
// it is until its last key goes.
void TIndexTree::DeleteKeyFromLevel(int32_t Level) {
    TPageRef page(FStore);
    FetchForChange(page, FPath[size_t(Level)].Page);
    int32_t entry = FPath[size_t(Level)].Entry;
    // Noted before the delete, since the page is handed entry and the result is stored back in the
    // path.
    const bool first = entry == 1;
    page->UpdateCompressedSize(entry, false);
    page->DeleteKey(entry);
    FPath[size_t(Level)].Entry = entry;
    // An emptied page has no first key to pass up; its parent entry is deleted instead, and that
    // call passes up the parent's own new first key.
    if (first && page->NumberOfKeys() > 0)
        PropagateFirstKey(Level, KeyOf(*page, 1));
    if (IsNodePage(*page)) {
        Rebalance(Level, page);
        return;
    }
    if (page->NumberOfKeys() > 0)
        return;
    Step(TTreeStep::LeafRemoval, page.Number());
    // The leaf is the root, so no parent entry is left to delete and root page 0 marks the tree
    // empty.
    if (Level == 0) {
        ReleaseForChange(*page);
        FStore.SetRootPageNumber(0);
        ++FStatistics.LeavesRemoved;
        return;
    }
    RemovePage(page);
    ++FStatistics.LeavesRemoved;
    DeleteKeyFromLevel(Level - 1);
}

// Unlinks before freeing, as both neighbours are found through the page's own links. In a chain 3,
// 5, 7, removing 5 sets the right link of 3 to 7 and the left link of 7 to 3.
void TIndexTree::RemovePage(TPageRef &Page) {
    Relink(Page->LeftNumber(), false, Page.Number(), Page->RightNumber());
    Relink(Page->RightNumber(), true, Page.Number(), Page->LeftNumber());
    ReleaseForChange(*Page);
    Page.Release();
}

void TIndexTree::Rebalance(int32_t Level, TPageRef &Page) {
    if (Level == 0) {
        CollapseRoot(Page);
        return;
    }
    const int32_t count = Page->NumberOfKeys();
    const int32_t room = Page->MaximumKeys();
    // The test for zero matters when room is 1: half is then 0, and an empty page would pass as
    // full enough.
    if (count > 0 && count >= room / 2)
        return;
    TPageRef parent(FStore);
    FetchForChange(parent, FPath[size_t(Level - 1)].Page);
    const int32_t entry = FPath[size_t(Level - 1)].Entry;
    const int32_t entries = parent->NumberOfKeys();
    if (entry < 1 || entry > entries || parent->GetRecordNumber(entry) != Page.Number())
        Corrupt();
    if (entries == 1) {
        // The parent's only child: no sibling shares its parent. Left as it
        // is unless it emptied.
        if (count > 0)
            return;
        // Let go before the recursion, which fetches this same parent and changes it.
        parent.Release();
        Step(TTreeStep::LoneChildRemoval, Page.Number());
        RemovePage(Page);
        ++FStatistics.LoneChildrenRemoved;
        DeleteKeyFromLevel(Level - 1);
        return;
    }
    // The sibling comes from the parent, never from the level's chain,
    // whose neighbour may belong to another parent.
    const bool useLeft = entry > 1;
    TPageRef sibling(FStore);
    FetchForChange(sibling, parent->GetRecordNumber(useLeft ? entry - 1 : entry + 1));
    parent.Release();
    const bool linked = useLeft ? sibling->RightNumber() == Page.Number() && Page->LeftNumber() == sibling.Number()
                                : sibling->LeftNumber() == Page.Number() && Page->RightNumber() == sibling.Number();
    if (sibling->PageType() != ptNode || !linked)
        Corrupt();
    // With room for 10, a page of 4 and a sibling of 5 merge into 9; with a sibling of 6 the total
    // of 10 is not below room, so entries are shared out instead.
    const bool merge = count + sibling->NumberOfKeys() < room;
    if (useLeft && merge)
        MergeIntoLeft(Level, Page, sibling);
    else if (useLeft)
        BalanceWithLeft(Level, Page, sibling);
    else if (merge)
        MergeIntoRight(Level, Page, sibling);
    else
        BalanceWithRight(Level, Page, sibling);
}

void TIndexTree::MergeIntoLeft(int32_t Level, TPageRef &Page, TPageRef &Left) {
    Step(TTreeStep::MergeLeft, Page.Number());
    // CopyEntry moves at on to the entry just written, so 3 entries added to a left page of 4 land
    // at 5, 6 and 7.
    for (int32_t k = 1, at = Left->NumberOfKeys(); k <= Page->NumberOfKeys(); ++k)
        CopyEntry(*Page, k, *Left, at);
    const int64_t total = Left->TotalLowerKeyCount();
    // Released first because RemovePage fetches the left page again to relink it.
    Left.Release();
    // Out of the level's chain: the left page links to what followed.
    RemovePage(Page);
    {
        TPageRef parent(FStore);
        FetchForChange(parent, FPath[size_t(Level - 1)].Page);
        // Set while the path still names the merged page's entry, with the left page's just before
        // it; the delete below may move both.
        SetLowerCount(*parent, FPath[size_t(Level - 1)].Entry - 1, total);
    }
    ++FStatistics.MergesLeft;
    DeleteKeyFromLevel(Level - 1);
}

void TIndexTree::MergeIntoRight(int32_t Level, TPageRef &Page, TPageRef &Right) {
    Step(TTreeStep::MergeRight, Page.Number());
    // Starting after entry 0 puts the page's entries in order ahead of the right page's own.
    for (int32_t k = 1, at = 0; k <= Page->NumberOfKeys(); ++k)
        CopyEntry(*Page, k, *Right, at);
    std::vector<uint8_t> key = KeyOf(*Right, 1);
    const int64_t total = Right->TotalLowerKeyCount();
    Right.Release();
    RemovePage(Page);
    {
        TPageRef parent(FStore);
        FetchForChange(parent, FPath[size_t(Level - 1)].Page);
        const int32_t entry = FPath[size_t(Level - 1)].Entry + 1;
        parent->UpdateKey(key.data(), entry);
        SetLowerCount(*parent, entry, total);
    }
    ++FStatistics.MergesRight;
    // The parent's entry for the merged page goes; the right page's entry,
    // now first, carries the same first key up.
    DeleteKeyFromLevel(Level - 1);
}

void TIndexTree::BalanceWithLeft(int32_t Level, TPageRef &Page, TPageRef &Left) {
    Step(TTreeStep::RedistributeLeft, Page.Number());
    const int32_t all = Left->NumberOfKeys() + Page->NumberOfKeys();
    // The left page keeps the odd entry: 11 in all leaves it 6 and gives the page 5.
    const int32_t keep = all - all / 2;
    while (Left->NumberOfKeys() > keep) {
        int32_t last = Left->NumberOfKeys();
        int32_t front = 0;
        // Taking the left page's last entry and inserting it at the front each time keeps the
        // order across both pages.
        CopyEntry(*Left, last, *Page, front);
        Left->DeleteKey(last);
    }
    TPageRef parent(FStore);
    FetchForChange(parent, FPath[size_t(Level - 1)].Page);
    const int32_t entry = FPath[size_t(Level - 1)].Entry;
    // The page has a left sibling under this parent, so its entry is not the parent's first and
    // the new key need not go further up.
    parent->UpdateKey(Page->GetKey(1), entry);
    SetLowerCount(*parent, entry, Page->TotalLowerKeyCount());
    SetLowerCount(*parent, entry - 1, Left->TotalLowerKeyCount());
    ++FStatistics.RedistributionsLeft;
}

void TIndexTree::BalanceWithRight(int32_t Level, TPageRef &Page, TPageRef &Right) {
    Step(TTreeStep::RedistributeRight, Page.Number());
    // Here the right page keeps the odd entry: of 11, the page is filled to 5 and 6 stay.
    const int32_t keep = (Page->NumberOfKeys() + Right->NumberOfKeys()) / 2;
    while (Page->NumberOfKeys() < keep) {
        int32_t end = Page->NumberOfKeys();
        int32_t first = 1;
        CopyEntry(*Right, first, *Page, end);
        Right->DeleteKey(first);
    }
    std::vector<uint8_t> key = KeyOf(*Page, 1);
    {
        // The parent is held only within this block, since PropagateFirstKey fetches it again.
        TPageRef parent(FStore);
        FetchForChange(parent, FPath[size_t(Level - 1)].Page);
        const int32_t entry = FPath[size_t(Level - 1)].Entry;
        SetLowerCount(*parent, entry, Page->TotalLowerKeyCount());
        parent->UpdateKey(Right->GetKey(1), entry + 1);
        SetLowerCount(*parent, entry + 1, Right->TotalLowerKeyCount());
    }
    ++FStatistics.RedistributionsRight;
    // A page that had emptied starts with the right page's old first key:
    // its parent entry, the first there, takes it up the tree.
    PropagateFirstKey(Level, key);
}

void TIndexTree::CollapseRoot(TPageRef &Root) {
    // Repeats because the child that becomes root may itself be a node with one entry; a leaf ends
    // the loop.
    while (IsNodePage(*Root) && Root->NumberOfKeys() == 1) {
        TPageRef child(FStore);
        FetchForChange(child, Root->GetRecordNumber(1));
        if (child->PageType() != ptNode && child->PageType() != ptLeaf)
            Corrupt();
        Step(TTreeStep::RootCollapse, Root.Number());
        child->SetPageType(IsLeafPage(*child) ? ptRootLeaf : ptRootNode);
        // A root has no siblings, so links from its old level must not remain.
        child->SetLeftNumber(0);
        child->SetRightNumber(0);
        FStore.SetRootPageNumber(child.Number());
        ReleaseForChange(*Root);
        child.MoveTo(Root);
        ++FStatistics.RootCollapses;
    }
    // Reached when the root's last entry went with an emptied child: the tree is now empty.
    if (IsNodePage(*Root) && Root->NumberOfKeys() == 0) {
        ReleaseForChange(*Root);
        FStore.SetRootPageNumber(0);
    }
}

} // namespace engine
