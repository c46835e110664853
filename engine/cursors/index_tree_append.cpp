// Keys added in order: a batch of appends gives each index its keys sorted,
// and all but the first of a leaf's keys go where the one before went. The
// path of the last insert is kept, and a key that belongs in its leaf is
// inserted there without a descent from the root; a split changes the path,
// so the key after one descends again. The nodes above the leaf count its
// new keys once, when the finger leaves the leaf (before a split, which
// reads their counts, or a key elsewhere) or the caller is done, instead of
// each node once per key. A run of keys handed over at once keeps its
// leaf held between them, and is one change.
#include "engine/cursors/index_tree.h"
#include "engine/sessions/table_undo_scope.h"
#include "platform/rtl/assert.h"

namespace engine {

bool TIndexTree::PathFromFinger(const uint8_t *Key, const TInsertFinger &Finger, TPageRef &Leaf) {
    if (Finger.FPath.empty() || Finger.FRoot != FStore.GetRootPageNumber()) {
        return false;
    }
    const int32_t size = FLayout.KeySize();
    FetchForChange(Leaf, Finger.FPath.back().first);
    const int32_t count = Leaf->NumberOfKeys();
    if (!IsLeafPage(*Leaf) || count < 1 || FLayout.CompareKeys(Leaf->GetKey(1), Key, size) >= 0)
        return false;
    const int last = FLayout.CompareKeys(Leaf->GetKey(count), Key, size);
    if (last == 0 || (last < 0 && Leaf->RightNumber() != 0))
        return false;
    const int32_t entry = last < 0 ? count : InsertionSearch(*Leaf, Key);
    if (FLayout.CompareKeys(Leaf->GetKey(entry), Key, size) == 0)
        return false;
    FPath.clear();
    for (const auto &[page, at] : Finger.FPath)
        FPath.push_back({page, at});
    FPath.back().Entry = entry;
    return true;
}

void TIndexTree::CountFingerKeys(const TInsertFinger &Finger, int64_t Uncounted) {
    if (Uncounted == 0)
        return;
    for (size_t level = 0; level + 1 < Finger.FPath.size(); ++level) {
        TPageRef node(FStore);
        FetchForChange(node, Finger.FPath[level].first);
        const int32_t entry = Finger.FPath[level].second;
        SetLowerCount(*node, entry, int64_t(node->GetLowerKeyCount(entry)) + Uncounted);
    }
}

void TIndexTree::AddKeyPastFinger(const uint8_t *Key, int32_t RecordNumber, TInsertFinger &Finger) {
    CountFingerKeys(Finger, Finger.FUncounted);
    const int64_t splits = FStatistics.Splits;
    const bool rooted = FStore.GetRootPageNumber() != 0;
    AddKeyUnscoped(Key, RecordNumber);
    Finger.FPath.clear();
    // The first key of a tree makes its root without a descent, and a split
    // changes the path: the next key descends again.
    if (rooted && FStatistics.Splits == splits)
        for (const TLevel &level : FPath)
            Finger.FPath.emplace_back(level.Page, level.Entry);
    Finger.FRoot = FStore.GetRootPageNumber();
}

void TIndexTree::CheckPathIsDescentOf([[maybe_unused]] const uint8_t *Key) {
#if defined(QUORVEL_ASSERTS)
    // The descent from the root takes the same path (unseen by the
    // observer, which counts the change's own fetches).
    const std::vector<TLevel> kept = FPath;
    TTreeObserver *observer = FObserver;
    FObserver = nullptr;
    DescendForChange(Key, true);
    FObserver = observer;
    QV_ASSERT(FPath.size() == kept.size());
    for (size_t level = 0; level < FPath.size(); ++level)
        QV_ASSERT(FPath[level].Page == kept[level].Page && FPath[level].Entry == kept[level].Entry);
#endif
}

void TIndexTree::CountInOrder(TInsertFinger &Finger) {
    TUndoScope<TIndexPageStore> scope(FStore);
    BeginChecks();
    CountFingerKeys(Finger, Finger.FUncounted);
    EndChecks();
    scope.Commit();
    Finger.FUncounted = 0;
}

void TIndexTree::AddKeyInOrder(const uint8_t *Key, int32_t RecordNumber, TInsertFinger &Finger) {
    TUndoScope<TIndexPageStore> scope(FStore);
    BeginChecks();
    const TAppendSplits splits(*this, true);
    // The finger's leaf is held from its checks to the insert.
    TPageRef leaf(FStore);
    if (!PathFromFinger(Key, Finger, leaf)) {
        leaf.Release();
        // A key the finger does not reach takes the whole insert, after the
        // keys of the finger's leaf are counted. Were it to fail, the scope
        // would take that count back with it: the finger keeps its own until
        // the scope is committed.
        AddKeyPastFinger(Key, RecordNumber, Finger);
        EndChecks();
        scope.Commit();
        Finger.FUncounted = 0;
        return;
    }
    CheckPathIsDescentOf(Key);
    const auto leafLevel = static_cast<int32_t>(FPath.size()) - 1;
    Finger.FKey.assign(Key, Key + FLayout.KeySize());
    // The key goes after the leaf's first: no first key to pass up.
    if (PutKeyIntoPage(leafLevel, leaf, Finger.FKey, RecordNumber, 1)) {
        // The split reads and sets the counts of the nodes above: they
        // count every key of the leaf first, this one too, as AddKey would
        // have by now.
        CountFingerKeys(Finger, Finger.FUncounted + 1);
        SplitPage(leafLevel, leaf);
        Finger.FPath.clear();
        EndChecks();
        scope.Commit();
        Finger.FUncounted = 0;
        return;
    }
    Finger.FPath.back().second = FPath.back().Entry;
    EndChecks();
    scope.Commit();
    ++Finger.FUncounted;
}

bool TIndexTree::FollowsLastLeaf(const uint8_t *Key, const TPageRef &Leaf) {
    const int32_t count = Leaf->NumberOfKeys();
    if (Leaf->RightNumber() != 0 || count < 1 || FLayout.CompareKeys(Leaf->GetKey(count), Key, FLayout.KeySize()) >= 0)
        return false;
    FPath.back().Entry = count;
    return true;
}

void TIndexTree::AddKeysInOrder(int32_t Count, const TInOrderKeys &Keys) {
    TUndoScope<TIndexPageStore> scope(FStore);
    BeginChecks();
    const TAppendSplits splits(*this, true);
    TInsertFinger finger;
    {
        // The leaf the last key went to, held while keys follow it there;
        // FPath stays the path to it.
        TPageRef leaf(FStore);
        for (int32_t i = 0; i < Count; ++i) {
            const uint8_t *key = nullptr;
            int32_t number = 0;
            Keys(i, key, number);
            const bool last = leaf.Held() && FollowsLastLeaf(key, leaf);
            if (!last) {
                leaf.Release();
                if (!PathFromFinger(key, finger, leaf)) {
                    leaf.Release();
                    AddKeyPastFinger(key, number, finger);
                    finger.FUncounted = 0;
                    continue;
                }
            }
            CheckPathIsDescentOf(key);
            const auto leafLevel = static_cast<int32_t>(FPath.size()) - 1;
            bool overflowed = false;
            if (last) {
                // Past the last key of the tree's last leaf, not its first
                // entry: written at the leaf's end as PutKeyIntoPage would.
                leaf->AppendKey(key, number);
                FPath.back().Entry = leaf->NumberOfKeys();
                overflowed = leaf->PageDataOverflowed();
            } else {
                finger.FKey.assign(key, key + FLayout.KeySize());
                overflowed = PutKeyIntoPage(leafLevel, leaf, finger.FKey, number, 1);
            }
            if (overflowed) {
                CountFingerKeys(finger, finger.FUncounted + 1);
                finger.FUncounted = 0;
                SplitPage(leafLevel, leaf);
                leaf.Release();
                finger.FPath.clear();
                continue;
            }
            finger.FPath.back().second = FPath.back().Entry;
            ++finger.FUncounted;
        }
    }
    CountFingerKeys(finger, finger.FUncounted);
    EndChecks();
    scope.Commit();
}

} // namespace engine
