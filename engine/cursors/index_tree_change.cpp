// What every change of a tree shares: its descent, fetches that take a
// change report for another user's change, counts kept within 32 bits, the
// propagation of a new first key, and the undo scope around each change.
#include <climits>
#include <cstring>

#include "engine/cursors/index_tree.h"
#include "engine/sessions/table_undo_scope.h"
#include "engine/storage/errors/engine_error.h"

namespace engine {

namespace {

// Restarts a change's descent takes over before they are another user's
// change.
constexpr int MaxChangeRestarts = 8;

} // namespace

std::vector<uint8_t> TIndexTree::KeyOf(const TPage &Page, int32_t Entry) {
    const uint8_t *key = Page.GetKey(Entry);
    return {key, key + Page.KeySize()};
}

void TIndexTree::CopyEntry(const TPage &From, int32_t Entry, TPage &To, int32_t &After) {
    To.InsertKey(From.GetKey(Entry), After);
    To.SetRecordNumber(After, From.GetRecordNumber(Entry));
    To.SetLowerKeyCount(After, From.GetLowerKeyCount(Entry));
}

void TIndexTree::DescendForChange(const uint8_t *Key, bool Insert) {
    auto choose = [&](const TPage &Page) {
        return IsLeafPage(Page) && Insert ? InsertionSearch(Page, Key) : FloorSearch(Page, Key);
    };
    for (int attempt = 0; attempt < MaxChangeRestarts; ++attempt) {
        TPageRef leaf(FStore);
        // A change needs its path, not the entry's place in the order.
        const TTreeRead result = DescendBy(choose, &FPath, nullptr, leaf);
        if (result == trFound)
            return;
        if (result == trEmpty)
            Corrupt();
    }
    FStore.Raise(DUVUZO_KEYORRECDELETED);
}

void TIndexTree::FetchForChange(TPageRef &Ref, int32_t PageNum) {
    if (PageNum < 1 || PageNum > FStore.PagesInUse())
        Corrupt();
    Step(TTreeStep::PageFetch, PageNum);
    // Another user's change seen half-way through ours: the table has
    // dropped its cache, and with it what this change had done.
    if (!Ref.Fetch(PageNum))
        FStore.Raise(DUVUZO_KEYORRECDELETED);
    Touched(*Ref, false);
    if (!PageFitsLayout(*Ref, FLayout) || Ref->PageType() > ptRootLeaf)
        Corrupt();
}

void TIndexTree::AllocateForChange(TPageRef &Ref) {
    Step(TTreeStep::PageFetch, 0);
    if (!Ref.Allocate())
        FStore.Raise(DUVUZO_KEYORRECDELETED);
    Touched(*Ref, true);
}

void TIndexTree::ReleaseForChange(TPage &Page) {
    FStore.ReleasePage(Page);
    Freed(Page.Number());
}

void TIndexTree::Relink(int32_t PageNum, bool Left, int32_t Expected, int32_t Value) {
    if (PageNum == 0)
        return;
    TPageRef neighbour(FStore);
    FetchForChange(neighbour, PageNum);
    if ((Left ? neighbour->LeftNumber() : neighbour->RightNumber()) != Expected)
        Corrupt();
    if (Left)
        neighbour->SetLeftNumber(Value);
    else
        neighbour->SetRightNumber(Value);
}

void TIndexTree::SetLowerCount(TPage &Page, int32_t Entry, int64_t Count) {
    if (Count < 0 || Count > INT32_MAX)
        Corrupt();
    Page.SetLowerKeyCount(Entry, static_cast<int32_t>(Count));
}

void TIndexTree::PropagateFirstKey(int32_t Level, const std::vector<uint8_t> &Key) {
    for (int32_t level = Level - 1; level >= 0; --level) {
        TPageRef parent(FStore);
        FetchForChange(parent, FPath[size_t(level)].Page);
        const int32_t entry = FPath[size_t(level)].Entry;
        if (std::memcmp(parent->GetKey(entry), Key.data(), Key.size()) == 0)
            break;
        parent->UpdateKey(Key.data(), entry);
        if (entry != 1)
            break;
    }
}

void TIndexTree::AddKey(const uint8_t *Key, int32_t RecordNumber, bool Appending) {
    TUndoScope<TIndexPageStore> scope(FStore);
    BeginChecks();
    const TAppendSplits splits(*this, Appending);
    AddKeyUnscoped(Key, RecordNumber);
    EndChecks();
    scope.Commit();
}

void TIndexTree::DeleteKey(const uint8_t *Key) {
    TUndoScope<TIndexPageStore> scope(FStore);
    BeginChecks();
    DeleteKeyUnscoped(Key);
    EndChecks();
    scope.Commit();
}

void TIndexTree::UpdateKey(const uint8_t *OldKey, const uint8_t *NewKey, int32_t RecordNumber) {
    TUndoScope<TIndexPageStore> scope(FStore);
    // The new key may sit in a buffer the delete does not touch, but copy it
    // all the same: callers pass keys of their own.
    std::vector<uint8_t> key(NewKey, NewKey + FLayout.KeySize());
    BeginChecks();
    DeleteKeyUnscoped(OldKey);
    AddKeyUnscoped(key.data(), RecordNumber);
    EndChecks();
    scope.Commit();
}

} // namespace engine
