// The edges of the tree operations: first page, split sizes, first-key
// propagation, the last key, root collapse, missing keys, empty and broken
// roots, equal keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "tree_fixture.h"

namespace engine::testing {
namespace {

// A unique index on the name alone: NameLength sets how many keys a page
// holds.
TreeShape NameTable(uint16_t NameLength, int32_t PageSize = 1024) {
    return {.PageSize = PageSize, .NameLength = NameLength, .Indexes = {IndexShape{.Fields = {NameField}}}};
}

std::string Name(int Number) {
    return NumberedName('k', Number);
}

class TreeEdges : public TreeTest {
protected:
    void Add(int Number, int32_t Record = 1) { FTree->AddKey(KeyOf({.Name = Name(Number)}, Number).data(), Record); }

    void Remove(int Number) { FTree->DeleteKey(KeyOf({.Name = Name(Number)}, Number).data()); }

    // The page as the cache has it.
    TPageImage PageAt(int32_t Number) {
        TPageRef ref(Store());
        EXPECT_TRUE(ref.Fetch(Number));
        return TPageImage(*ref);
    }
    TPageImage Root() { return PageAt(Store().GetRootPageNumber()); }
    std::string NameOfKey(const uint8_t *Key) { return reinterpret_cast<const char *>(Key + 1); }
};

TEST_F(TreeEdges, FirstKeyMakesARootLeafAndTheFirstSplitARootNodeOverTwoLeaves) {
    MakeTreeTable("edges", NameTable(298));
    TIndexTree &tree = Tree();
    Add(1);
    EXPECT_EQ(Root().PageType(), ptRootLeaf);
    Add(2);
    Add(3);
    Add(4);
    const TPageImage root = Root();
    ASSERT_EQ(root.PageType(), ptRootNode);
    ASSERT_EQ(root.NumberOfKeys(), 2);
    for (int32_t k = 1; k <= 2; ++k)
        EXPECT_EQ(PageAt(root.Number(k)).PageType(), ptLeaf);
    EXPECT_EQ(tree.Statistics().Splits, 1);
    EXPECT_EQ(tree.Statistics().RootGrowths, 1);
    EXPECT_TRUE(Verify().Valid);
}

TEST_F(TreeEdges, AnOverfullPageKeepsTheLargerHalf) {
    struct Case {
        uint16_t NameLength;
        int32_t MaximumKeys;
        uint16_t Left, Right;
    };
    // A 1024-byte page holds 1011 bytes: keys of 210 bytes (plus the
    // record number) fit 4 to a leaf, keys of 300 fit 3.
    const Case cases[] = {{208, 4, 3, 2}, {298, 3, 2, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.MaximumKeys);
        MakeTreeTable("split" + std::to_string(c.MaximumKeys), NameTable(c.NameLength));
        Tree();
        for (int i = 1; i <= c.MaximumKeys + 1; ++i)
            Add(i);
        const TPageImage root = Root();
        ASSERT_EQ(root.NumberOfKeys(), 2);
        EXPECT_EQ(PageAt(root.Number(1)).NumberOfKeys(), c.Left);
        EXPECT_EQ(PageAt(root.Number(2)).NumberOfKeys(), c.Right);
        EXPECT_EQ(root.LowerKeyCount(1), c.Left);
        EXPECT_EQ(root.LowerKeyCount(2), c.Right);
    }
}

TEST_F(TreeEdges, AKeyBelowEveryKeyBecomesTheFirstKeyOfEveryNodeOnTheLeftmostPath) {
    MakeTreeTable("leftmost", NameTable(298));
    TIndexTree &tree = Tree();
    for (int i = 100; i < 160; ++i)
        Add(i);
    ASSERT_GE(Verify().Levels, 3);
    Add(1);
    int32_t number = Store().GetRootPageNumber();
    for (;;) {
        const TPageImage page = PageAt(number);
        EXPECT_EQ(NameOfKey(page.Key(1)), Name(1)) << "page " << number;
        if (page.IsLeaf())
            break;
        number = page.Number(1);
    }
    EXPECT_TRUE(Verify().Valid);
    TTreePosition first;
    ASSERT_EQ(tree.First(first), trFound);
    EXPECT_EQ(NameOfKey(first.Key()), Name(1));
    EXPECT_EQ(first.Ordinal(), 1);
}

TEST_F(TreeEdges, DeletingTheOnlyKeyFreesTheRootLeafAndEmptiesTheIndex) {
    MakeTreeTable("only", NameTable(20));
    TIndexTree &tree = Tree();
    Add(7);
    const int32_t root = Store().GetRootPageNumber();
    ASSERT_NE(root, 0);
    ASSERT_EQ(Table().IndexFile().Header().NextFreePage, 0);
    Remove(7);
    EXPECT_EQ(Store().GetRootPageNumber(), 0);
    // The page heads the free chain, which was empty: its link is 0.
    EXPECT_EQ(Table().IndexFile().Header().NextFreePage, root);
    EXPECT_EQ(PageAt(root).NumberOfKeys(), 0);
    EXPECT_EQ(PageAt(root).RightNumber(), 0);
    TTreePosition position;
    EXPECT_EQ(tree.First(position), trEmpty);
    EXPECT_EQ(tree.SeekKey(KeyOf({.Name = Name(7)}, 7).data(), position), trEmpty);
    EXPECT_FALSE(position.IsSet());
    // The freed page is taken again by the next key.
    Add(8);
    EXPECT_EQ(Store().GetRootPageNumber(), root);
}

TEST_F(TreeEdges, ARootNodeLeftWithOneEntryGivesWayToItsChild) {
    MakeTreeTable("collapse", NameTable(298));
    TIndexTree &tree = Tree();
    for (int i = 1; i <= 4; ++i)
        Add(i);
    ASSERT_EQ(Root().PageType(), ptRootNode);
    const int32_t oldRoot = Store().GetRootPageNumber();
    const int32_t left = Root().Number(1);
    // The right leaf holds 3 and 4: emptying it leaves the root one child.
    Remove(3);
    Remove(4);
    EXPECT_EQ(Store().GetRootPageNumber(), left);
    const TPageImage root = Root();
    EXPECT_EQ(root.PageType(), ptRootLeaf);
    EXPECT_EQ(root.LeftNumber(), 0);
    EXPECT_EQ(root.RightNumber(), 0);
    EXPECT_EQ(tree.Statistics().RootCollapses, 1);
    EXPECT_EQ(PageAt(oldRoot).NumberOfKeys(), 0);
    EXPECT_TRUE(Verify().Valid);
}

TEST_F(TreeEdges, DeletingAKeyThatIsNotThereIsACorruptIndexAndChangesNothing) {
    MakeTreeTable("missing", NameTable(298));
    Tree();
    for (int i = 1; i <= 10; i += 2)
        Add(i);
    Flush();
    const std::vector<uint8_t> before = FileBytes(Table().IndexFile().FileName());
    EXPECT_EQ(ErrorOf([&] { Remove(4); }), DUVUZO_INDEXCORRUPT);
    EXPECT_EQ(ErrorOf([&] { Remove(11); }), DUVUZO_INDEXCORRUPT);
    EXPECT_TRUE(NoPageHeld());
    Flush();
    EXPECT_EQ(FileBytes(Table().IndexFile().FileName()), before);
    MakeTreeTable("missing2", NameTable(20));
    Tree();
    EXPECT_EQ(ErrorOf([&] { Remove(1); }), DUVUZO_INDEXCORRUPT);
}

TEST_F(TreeEdges, AnEqualKeyIsAKeyViolationNamingTheIndex) {
    MakeTreeTable("equal", {.PageSize = 1024,
                            .NameLength = 20,
                            .Indexes = {IndexShape{.Fields = {CodeField}}, IndexShape{.Fields = {NameField}}}});
    Tree(1);
    Add(5);
    try {
        Add(5, 2);
        FAIL() << "no key violation";
    } catch (const EDUVUZOEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), DUVUZO_KEYVIOL);
        EXPECT_NE(std::string(e.what()).find("Index1"), std::string::npos) << e.what();
    }
    EXPECT_EQ(LeafWalk().size(), 1u);
}

TEST_F(TreeEdges, ARootOfAnotherTypeOrWithoutKeysIsCorrupt) {
    MakeTreeTable("badroot", NameTable(298));
    TIndexTree &tree = Tree();
    for (int i = 1; i <= 4; ++i)
        Add(i);
    const int32_t leaf = Root().Number(1);
    TTreePosition position;
    // A leaf of type 2 named as the root.
    Store().SetRootPageNumber(leaf);
    EXPECT_EQ(ErrorOf([&] { tree.First(position); }), DUVUZO_INDEXCORRUPT);
    EXPECT_EQ(ErrorOf([&] { Add(9); }), DUVUZO_INDEXCORRUPT);
    // A root of the right type that holds nothing.
    TPageRef ref(Store());
    ASSERT_TRUE(ref.Allocate());
    ref->SetPageType(ptRootLeaf);
    const int32_t empty = ref.Number();
    ref.Release();
    Store().SetRootPageNumber(empty);
    EXPECT_EQ(ErrorOf([&] { tree.Last(position); }), DUVUZO_INDEXCORRUPT);
    EXPECT_FALSE(position.IsSet());
    EXPECT_TRUE(NoPageHeld());
}

TEST_F(TreeEdges, EqualValuesOfANonUniqueIndexFollowTheirRecordIDsUpwardEvenDescending) {
    MakeTreeTable("ties", {.PageSize = 1024,
                           .NameLength = 20,
                           .Indexes = {IndexShape{.Fields = {CodeField}},
                                       IndexShape{.Fields = {NameField}, .Descending = {true}, .Unique = false}}});
    TIndexTree &tree = Tree(1);
    const int32_t ids[] = {30, 10, 20};
    for (int32_t id : ids)
        tree.AddKey(KeyOf({.Name = "same"}, id).data(), id);
    tree.AddKey(KeyOf({.Name = "zzz"}, 5).data(), 5);
    tree.AddKey(KeyOf({.Name = "aaa"}, 40).data(), 40);
    std::vector<int32_t> order;
    for (const auto &entry : LeafWalk())
        order.push_back(entry.second);
    EXPECT_EQ(order, (std::vector<int32_t>{5, 10, 20, 30, 40}));
    // The exact search of a non-unique index ignores the record ID; the
    // plain seek does not.
    TTreePosition position;
    EXPECT_EQ(tree.SearchIndexExact(KeyOf({.Name = "same"}, 99).data(), position), trFound);
    EXPECT_EQ(NameOfKey(position.Key()), "same");
    TTreePosition other;
    EXPECT_EQ(tree.SeekKey(KeyOf({.Name = "same"}, 99).data(), other), trNotFound);
    EXPECT_FALSE(other.IsSet());
    EXPECT_EQ(tree.SearchIndexExact(KeyOf({.Name = "samf"}, 20).data(), other), trNotFound);
}

TEST_F(TreeEdges, ASoftDescentPastEveryKeyEndsOnTheLastEntry) {
    MakeTreeTable("soft", NameTable(298));
    TIndexTree &tree = Tree();
    for (int i = 1; i <= 9; ++i)
        Add(i * 2);
    TTreePosition position;
    ASSERT_EQ(tree.Descend(KeyOf({.Name = Name(99)}, 0).data(), lsSoft, position), trFound);
    EXPECT_EQ(NameOfKey(position.Key()), Name(18));
    EXPECT_EQ(position.Ordinal(), 9);
    ASSERT_EQ(tree.Descend(KeyOf({.Name = Name(7)}, 0).data(), lsSoft, position), trFound);
    EXPECT_EQ(NameOfKey(position.Key()), Name(8));
    EXPECT_EQ(position.Ordinal(), 4);
    ASSERT_EQ(tree.Descend(KeyOf({.Name = Name(7)}, 0).data(), lsFloor, position), trFound);
    EXPECT_EQ(NameOfKey(position.Key()), Name(6));
    EXPECT_EQ(position.Ordinal(), 3);
    ASSERT_EQ(tree.Descend(KeyOf({.Name = Name(0)}, 0).data(), lsFloor, position), trFound);
    EXPECT_EQ(position.Ordinal(), 1);
}

TEST_F(TreeEdges, AKeyRangeIsReadInPlaceOnlyWhereTheLeafItReachesHoldsTheWholeAnswer) {
    MakeTreeTable("inplace", NameTable(208));
    TIndexTree &tree = Tree();
    const auto key = [&](int Number) { return KeyOf({.Name = Name(Number)}, 0); };
    constexpr size_t most = 3;
    int32_t numbers[most] = {};
    size_t count = 9;
    EXPECT_EQ(tree.ReadKeyRange(key(1).data(), key(9).data(), numbers, most, count), trEmpty);
    EXPECT_EQ(count, 0u);
    std::vector<int> stored;
    for (int n = 2; n <= 24; n += 2) {
        Add(n, n);
        stored.push_back(n);
    }
    // The leaves under the root, four keys at most each, as the numbers of
    // their names.
    const TPageImage root = Root();
    ASSERT_EQ(root.PageType(), ptRootNode);
    std::vector<std::vector<int>> leaves;
    for (int32_t k = 1; k <= root.NumberOfKeys(); ++k) {
        const TPageImage leaf = PageAt(root.Number(k));
        ASSERT_EQ(leaf.PageType(), ptLeaf);
        leaves.emplace_back();
        for (int32_t e = 1; e <= leaf.NumberOfKeys(); ++e)
            leaves.back().push_back(std::stoi(NameOfKey(leaf.Key(e)).substr(1)));
    }
    ASSERT_GE(leaves.size(), 3u);
    for (int low = 1; low <= 25; ++low)
        for (int high = low; high <= 25; ++high) {
            SCOPED_TRACE(std::to_string(low) + ".." + std::to_string(high));
            std::vector<int32_t> within;
            for (int n : stored)
                if (n >= low && n <= high)
                    within.push_back(n);
            // The descent reaches the last leaf whose first key is not above
            // Low. In place there: the range's first entry, and either one
            // past its end or more entries than asked for.
            const std::vector<int> *leaf = &leaves.front();
            for (const auto &candidate : leaves)
                if (candidate.front() <= low)
                    leaf = &candidate;
            const auto inLeaf = std::count_if(leaf->begin(), leaf->end(), [&](int n) { return n >= low && n <= high; });
            const bool inPlace = leaf->back() >= low && (leaf->back() > high || size_t(inLeaf) > most);
            const TTreeRead read = tree.ReadKeyRange(key(low).data(), key(high).data(), numbers, most, count);
            ASSERT_EQ(read, inPlace ? trFound : trNotFound);
            if (!inPlace)
                continue;
            ASSERT_EQ(count, std::min(within.size(), most + 1));
            EXPECT_EQ(std::vector<int32_t>(numbers, numbers + std::min(count, most)),
                      std::vector<int32_t>(within.begin(), within.begin() + std::min(count, most)));
        }
    EXPECT_TRUE(NoPageHeld());
}

TEST_F(TreeEdges, AKeyRangeSetsTheBitsOfItsRecordsAlongTheLeaves) {
    MakeTreeTable("bits", NameTable(100));
    TIndexTree &tree = Tree();
    for (int i = 0; i < 120; ++i)
        Add(i, 1 + i % 60);
    TTreePosition from;
    ASSERT_EQ(tree.SeekKey(KeyOf({.Name = Name(30)}, 0).data(), from), trFound);
    TRecordsBitmap bits;
    bits.SetNumOfBits(10);
    ASSERT_EQ(tree.SetBitsForKeyRange(from, KeyOf({.Name = Name(45)}, 0).data(), bits), trFound);
    std::vector<int32_t> set;
    for (int32_t n = 0; bits.GetNextBitsSet(n, 1);)
        set.push_back(n);
    std::vector<int32_t> expected;
    for (int i = 30; i <= 45; ++i)
        expected.push_back(1 + i % 60);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(set, expected);
    EXPECT_GE(bits.NumOfBits(), 46);
}

TEST_F(TreeEdges, RepairChecksFindKeysAndSubtreesAsTheyMustBe) {
    MakeTreeTable("repair", NameTable(100));
    TIndexTree &tree = Tree();
    for (int i = 0; i < 120; ++i)
        Add(i, 1 + i % 60);
    bool valid = false;
    ASSERT_EQ(tree.VerifyKey(KeyOf({.Name = Name(77)}, 0).data(), 1 + 77 % 60, valid), trFound);
    EXPECT_TRUE(valid);
    ASSERT_EQ(tree.VerifyKey(KeyOf({.Name = Name(77)}, 0).data(), 5, valid), trFound);
    EXPECT_FALSE(valid);
    ASSERT_EQ(tree.VerifyKey(KeyOf({.Name = Name(500)}, 0).data(), 1, valid), trFound);
    EXPECT_FALSE(valid);

    const int32_t root = Store().GetRootPageNumber();
    const std::vector<uint8_t> first = KeyOf({.Name = Name(0)}, 0);
    ASSERT_EQ(tree.VerifyIndexPage(root, first.data(), 120, valid), trFound);
    EXPECT_TRUE(valid);
    ASSERT_EQ(tree.VerifyIndexPage(root, first.data(), 119, valid), trFound);
    EXPECT_FALSE(valid);
    ASSERT_EQ(tree.VerifyIndexPage(root, KeyOf({.Name = Name(1)}, 0).data(), -1, valid), trFound);
    EXPECT_FALSE(valid);
    // A subtree alone: its first key and count.
    const TPageImage top = Root();
    ASSERT_EQ(tree.VerifyIndexPage(top.Number(2), top.Key(2), top.LowerKeyCount(2), valid), trFound);
    EXPECT_TRUE(valid);
    ASSERT_EQ(tree.VerifyIndexPage(99999, nullptr, -1, valid), trFound);
    EXPECT_FALSE(valid);

    // A node key that is not its child's first key fails the key's check.
    {
        TPageRef ref(Store());
        ASSERT_TRUE(ref.Fetch(root));
        std::vector<uint8_t> key(ref->GetKey(2), ref->GetKey(2) + Layout().KeySize());
        key[Layout().KeySize() - 2] = 1;
        ref->UpdateKey(key.data(), 2);
    }
    const TPageImage changed = Root();
    const int32_t under = std::atoi(reinterpret_cast<const char *>(PageAt(changed.Number(2)).Key(1)) + 2);
    ASSERT_EQ(tree.VerifyKey(KeyOf({.Name = Name(under)}, 0).data(), 1 + under % 60, valid), trFound);
    EXPECT_FALSE(valid);
}

TEST_F(TreeEdges, SpaceCountsNodesLeavesBytesAndKeys) {
    MakeTreeTable("space", NameTable(100));
    TIndexTree &tree = Tree();
    TIndexSpaceStats used, free;
    ASSERT_EQ(tree.GetIndexSpaceStats(used), trFound);
    EXPECT_EQ(used.ExternalCount + used.InternalCount + used.KeyCount, 0);
    for (int i = 0; i < 5; ++i)
        Add(i);
    const int64_t keySize = Layout().KeySize(), room = Table().IndexPageBufferSize();
    ASSERT_EQ(tree.GetIndexSpaceStats(used), trFound);
    EXPECT_EQ(used.ExternalCount, 1);
    EXPECT_EQ(used.InternalCount, 0);
    EXPECT_EQ(used.KeyCount, 5);
    EXPECT_EQ(used.ExternalSpace, 5 * (keySize + 4));
    ASSERT_EQ(tree.GetIndexFreeSpaceStats(free), trFound);
    EXPECT_EQ(free.ExternalSpace, room - 5 * (keySize + 4));
    for (int i = 5; i < 40; ++i)
        Add(i);
    ASSERT_EQ(tree.GetIndexSpaceStats(used), trFound);
    ASSERT_EQ(tree.GetIndexFreeSpaceStats(free), trFound);
    EXPECT_EQ(used.KeyCount, 40);
    EXPECT_EQ(used.InternalCount, 1);
    EXPECT_EQ(used.InternalSpace, Root().NumberOfKeys() * (keySize + 8));
    EXPECT_EQ(free.InternalSpace + used.InternalSpace, room);
    EXPECT_EQ(free.ExternalSpace + used.ExternalSpace, room * used.ExternalCount);
}

// A position trusts its copy of a leaf while the leaf's content stamp is
// the one it copied at, and a reader puts a page back without a new stamp.
// The leaf here is dirty (never written back), so only the writers' own
// marks can tell: every way a leaf changes between two reads must show.
TEST_F(TreeEdges, EveryChangeOfADirtyLeafReachesACopyTakenBeforeIt) {
    struct Case {
        const char *Name;
        std::function<void()> Before, Change;
    };
    TInsertFinger finger;
    const Case cases[] = {
        {"a key added", [] {}, [&] { Add(1); }},
        {"a key removed", [] {}, [&] { Remove(2); }},
        {"a key changed in place", [] {},
         [&] { FTree->UpdateKey(KeyOf({.Name = Name(4)}, 4).data(), KeyOf({.Name = Name(5)}, 4).data(), 1); }},
        {"keys added in order", [] {},
         [&] {
             for (int i : {1, 3})
                 FTree->AddKeyInOrder(KeyOf({.Name = Name(i)}, i).data(), 1, finger);
             FTree->CountInOrder(finger);
         }},
        {"the leaf split", [] {},
         [&] {
             for (int i = 1; i < 40; i += 2)
                 Add(i);
         }},
        {"a change rolled back",
         [&] {
             Store().StartUndo();
             Add(1);
         },
         [&] { Store().RollbackUndo(); }},
    };
    int table = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        MakeTreeTable("dirty" + std::to_string(table++), NameTable(100));
        TIndexTree &tree = Tree();
        finger = TInsertFinger{};
        for (int i = 0; i < 40; i += 2)
            Add(i);
        c.Before();
        TTreePosition position;
        ASSERT_EQ(tree.First(position), trFound);
        {
            TPageRef leaf(Store());
            ASSERT_TRUE(leaf.Fetch(position.PageNumber()));
            ASSERT_TRUE(leaf->IsDirty());
        }
        // Copied again after the fetch above, then read as it stands.
        ASSERT_EQ(tree.First(position), trFound);
        ASSERT_EQ(tree.ReloadLeaf(position), trFound);
        c.Change();
        const TTreeRead read = tree.ReloadLeaf(position);
        ASSERT_NE(read, trRestart);
        const TPageImage page = PageAt(position.PageNumber());
        if (read == trNotFound) {
            // Its entry left the leaf; the leaf no longer holds its key.
            for (int32_t k = 1; k <= page.NumberOfKeys(); ++k)
                EXPECT_NE(NameOfKey(page.Key(k)), NameOfKey(position.Key()));
            continue;
        }
        const TPageImage &copy = position.Leaf();
        ASSERT_EQ(copy.NumberOfKeys(), page.NumberOfKeys());
        for (int32_t k = 1; k <= page.NumberOfKeys(); ++k) {
            EXPECT_EQ(NameOfKey(copy.Key(k)), NameOfKey(page.Key(k)));
            EXPECT_EQ(copy.Number(k), page.Number(k));
        }
        EXPECT_EQ(copy.RightNumber(), page.RightNumber());
    }
}

TEST_F(TreeEdges, AReloadedLeafShowsTheChangesSinceItWasCopied) {
    MakeTreeTable("reload", NameTable(100));
    TIndexTree &tree = Tree();
    for (int i = 0; i < 40; i += 2)
        Add(i);
    // The last entry of the first leaf.
    TTreePosition position;
    ASSERT_EQ(tree.First(position), trFound);
    ASSERT_TRUE(position.MoveWithinLeaf(position.Leaf().NumberOfKeys()));
    const std::string last = NameOfKey(position.Key());
    const int32_t ordinal = position.Ordinal();
    // A key in front of it on its leaf: the position follows its entry,
    // one further on, and counts the key before it.
    Add(1);
    ASSERT_EQ(tree.ReloadLeaf(position), trFound);
    EXPECT_EQ(NameOfKey(position.Key()), last);
    EXPECT_EQ(position.Entry(), position.Leaf().NumberOfKeys());
    EXPECT_EQ(position.Ordinal(), ordinal + 1);
    // A key in front of it gone: one back.
    Remove(1);
    ASSERT_EQ(tree.ReloadLeaf(position), trFound);
    EXPECT_EQ(NameOfKey(position.Key()), last);
    EXPECT_EQ(position.Ordinal(), ordinal);
    // Its own key gone: found again by key.
    int lastNumber = 0;
    while (Name(lastNumber) != last)
        lastNumber += 2;
    Remove(lastNumber);
    EXPECT_EQ(tree.ReloadLeaf(position), trNotFound);
    Add(lastNumber);
    // A leaf emptied and freed is no leaf of the index: found again by key.
    const int32_t page = position.PageNumber();
    const std::string first = NameOfKey(position.Leaf().Key(1));
    for (int i = 0; i < 40; ++i) {
        TTreePosition at;
        if (tree.SeekKey(KeyOf({.Name = Name(i)}, 0).data(), at) == trFound && at.PageNumber() == page)
            Remove(i);
    }
    EXPECT_EQ(tree.ReloadLeaf(position), trNotFound);
    EXPECT_EQ(position.PageNumber(), page);
    EXPECT_EQ(NameOfKey(position.Leaf().Key(1)), first);
}

// A place known by its entry's key and record alone (a look-up's row) reads
// its leaf only when asked for more: its ordinal, a step, a walk. When the
// entry is not there (the key gone, or another record's), reading the leaf
// finds nothing, a step says the tree changed under it, and the place stays
// as it was for its owner to find again by key.
TEST_F(TreeEdges, APlaceKnownByKeyAndRecordReadsItsLeafWhenAStepNeedsIt) {
    MakeTreeTable("unread", NameTable(100));
    TIndexTree &tree = Tree();
    for (int i = 0; i < 40; i += 2)
        Add(i, 1 + i / 2);
    TTreePosition probe;
    ASSERT_EQ(tree.First(probe), trFound);
    const uint16_t keySize = probe.Leaf().KeySize();
    const auto unread = [&](int Number, int32_t Record) {
        TTreePosition place;
        place.TakeUnread(KeyOf({.Name = Name(Number)}, Number).data(), keySize, Record, 0);
        return place;
    };
    // Its leaf read: the entry and its ordinal, as a seek of its key gives.
    for (const int number : {0, 14, 38}) {
        SCOPED_TRACE(number);
        TTreePosition place = unread(number, 1 + number / 2);
        EXPECT_TRUE(place.LeafUnread());
        EXPECT_EQ(NameOfKey(place.Key()), Name(number));
        EXPECT_EQ(place.RecordNumber(), 1 + number / 2);
        ASSERT_EQ(tree.ReloadLeaf(place), trFound);
        EXPECT_FALSE(place.LeafUnread());
        EXPECT_EQ(place.Ordinal(), number / 2 + 1);
        EXPECT_EQ(place.RecordNumber(), 1 + number / 2);
    }
    // Steps and walks read it first.
    TTreePosition next = unread(14, 8), prior = unread(14, 8);
    ASSERT_EQ(tree.Next(next), trFound);
    EXPECT_EQ(NameOfKey(next.Key()), Name(16));
    EXPECT_EQ(next.Ordinal(), 9);
    ASSERT_EQ(tree.Prior(prior), trFound);
    EXPECT_EQ(NameOfKey(prior.Key()), Name(12));
    std::vector<std::string> walked;
    ASSERT_EQ(tree.WalkKeyRange(unread(30, 16), KeyOf({.Name = Name(34)}, 0).data(),
                                [&](const uint8_t *Key, int32_t) { walked.push_back(NameOfKey(Key)); }),
              trFound);
    EXPECT_EQ(walked, (std::vector<std::string>{Name(30), Name(32), Name(34)}));
    // No such entry: the key held by another record, or by none.
    for (const auto &[number, record] : {std::pair{14, 9}, std::pair{15, 9}}) {
        SCOPED_TRACE(number);
        TTreePosition place = unread(number, record);
        EXPECT_EQ(tree.ReloadLeaf(place), trNotFound);
        EXPECT_EQ(tree.Next(place), trRestart);
        EXPECT_EQ(tree.Prior(place), trRestart);
        TPageRef neighbour(Store());
        EXPECT_EQ(tree.FetchNeighbourLeaf(place, true, neighbour), trNotFound);
        EXPECT_TRUE(place.LeafUnread());
        EXPECT_EQ(place.RecordNumber(), record);
    }
}

} // namespace
} // namespace engine::testing
