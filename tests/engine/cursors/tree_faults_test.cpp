// The faults the tree mends: rebalancing only with siblings under the same
// parent, changes that fail half-way leaving everything as it was, descents
// and walks that refuse what would loop or read past a page, stepping along
// leaves that refuses a chain that loops or turns back, and a free-chain
// head that is not free.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "engine/sessions/table_undo_scope.h"
#include "tree_fixture.h"

namespace engine::testing {
namespace {

// Raises Code at the FailAt-th fetch or allocation of a page.
class FailingStore : public PassingStore {
public:
    // Calls is raised before it is compared, so a FailAt of 0 matches no call: the store then
    // forwards everything and only counts.
    FailingStore(TIndexPageStore &Inner, int32_t FailAt, uint16_t Code)
        : PassingStore(Inner), FFailAt(FailAt), FCode(Code) {}
    // Counting comes before forwarding, so a call that is made to fail raises before the inner
    // store sees it, and no page is fetched or allocated for it.
    bool GetPage(int32_t PageNum, TPage *&Page) override {
        Count();
        return PassingStore::GetPage(PageNum, Page);
    }
    bool AllocatePage(TPage *&Page) override {
        Count();
        return PassingStore::AllocatePage(Page);
    }
    // Public so that a dry run can read how many fetches and allocations a change makes, which is
    // the number of places where it can be made to fail.
    int32_t Calls = 0;

private:
    void Count() {
        if (++Calls == FFailAt)
            Raise(FCode);
    }
    int32_t FFailAt;
    uint16_t FCode;
};

// The index file as its cache holds it: header pointers and every page.
struct CacheImage {
    int32_t NextFreePage = 0, NextEndingPage = 0, Root = 0;
    // Page number, type, key count, left and right links, then the page's bytes. The number stands
    // first so that sorting the tuples puts the pages in page order.
    std::vector<std::tuple<int32_t, uint8_t, uint16_t, int32_t, int32_t, std::vector<uint8_t>>> Pages;
    bool operator==(const CacheImage &) const = default;
};

std::string Name(int Number) {
    return NumberedName('k', Number);
}

// Builds the trees, damages single pages and takes the pictures that the cases compare. Edit and
// Cache work beside the tree's own methods, so they can make and see states the tree itself would
// refuse.
class TreeFaults : public TreeTest {
public:
    // The cases break trees through the fixture.
    using TreeTest::Store;
    using TreeTest::Table;

    // Key i is named i * Step, so a Step of 2 leaves the odd numbers free for later inserts: 200
    // keys run from 0 to 398. Record numbers cycle from 1 to 60, so key 60 gets record 1 again.
    void MakeNames(uint16_t NameLength, int Count, int Step = 1) {
        MakeTreeTable("faults",
                      {.PageSize = 1024, .NameLength = NameLength, .Indexes = {IndexShape{.Fields = {NameField}}}});
        Tree();
        for (int i = 0; i < Count; ++i)
            FTree->AddKey(Key(i * Step).data(), 1 + i % 60);
    }
    std::vector<uint8_t> Key(int Number) { return KeyOf({.Name = Name(Number)}, 0); }

    // EXPECT is used since gtest's ASSERT macros need a function that returns void. The page
    // reference ends with this call; callers work on the image alone.
    TPageImage PageAt(int32_t Number) {
        TPageRef ref(Store());
        EXPECT_TRUE(ref.Fetch(Number));
        return TPageImage(*ref);
    }
    // Changes the page in place, with no tree method involved. A failed ASSERT here leaves only
    // this function, not the test that called it.
    void Edit(int32_t Number, const std::function<void(TPage &)> &Change) {
        TPageRef ref(Store());
        ASSERT_TRUE(ref.Fetch(Number));
        Change(*ref);
    }
    // The page numbers of each level, left to right.
    std::vector<std::vector<int32_t>> Levels() {
        // Goes down one level at a time until the first page of a level is a leaf, so it relies on
        // a sound tree with its leaves at one depth. Call it before breaking anything. The first
        // entry holds just the root, the last holds the leaves.
        std::vector<std::vector<int32_t>> levels{{Store().GetRootPageNumber()}};
        while (!PageAt(levels.back().front()).IsLeaf()) {
            std::vector<int32_t> next;
            // Children are gathered in a separate vector and appended after the loop, because
            // growing levels here could move the vector being iterated.
            for (int32_t page : levels.back()) {
                const TPageImage image = PageAt(page);
                for (int32_t k = 1; k <= image.NumberOfKeys(); ++k)
                    next.push_back(image.Number(k));
            }
            levels.push_back(next);
        }
        return levels;
    }
    CacheImage Cache() {
        CacheImage image;
        const TIndexHeader &header = Table().IndexFile().Header();
        image.NextFreePage = header.NextFreePage;
        image.NextEndingPage = header.NextEndingPage;
        image.Root = Store().GetRootPageNumber();
        // Reads the buffers straight from the file's list rather than through the store, so taking
        // the picture fetches no page through it.
        for (TBuffer *b = Table().IndexFile().FirstBuffer(); b != nullptr; b = b->NextBuffer()) {
            const auto &page = static_cast<const TPage &>(*b);
            // A negative size is taken as 0, as it would otherwise put the end of the byte range
            // before its start.
            image.Pages.emplace_back(page.Number(), page.PageType(), page.NumberOfKeys(), page.LeftNumber(),
                                     page.RightNumber(),
                                     std::vector<uint8_t>(page.Buffer(), page.Buffer() + std::max(page.Size(), 0)));
        }
        // The order of the buffer list is no part of the state, so two images with the same pages
        // compare equal whatever that order was.
        std::sort(image.Pages.begin(), image.Pages.end());
        return image;
    }
};

TEST_F(TreeFaults, AParentsOnlyChildIsRemovedWhenItEmptiesWithoutTouchingAnotherParent) {
    // Keys of a third of the page: two to a node, so that a split leaves a
    // node a single child.
    MakeNames(335, 48);
    std::vector<int32_t> lone;
    const auto levels = Levels();
    // The root and the leaves are left out: only levels strictly between them hold nodes that have
    // both a parent and children.
    for (size_t level = 1; level + 1 < levels.size(); ++level)
        for (int32_t page : levels[level])
            if (PageAt(page).NumberOfKeys() == 1)
                lone.push_back(page);
    // Without a node that has a single child the rest would prove nothing, so the tree's shape is
    // checked first.
    ASSERT_FALSE(lone.empty());
    // Every key under the first such node goes, one at a time.
    const TPageImage node = PageAt(lone.front());
    int32_t first = 0;
    // Follows the first child down to the leftmost leaf under the node. The number of its first
    // key is then read from the key's text, past the two bytes in front of the digits.
    for (int32_t number = node.Number(1);; number = PageAt(number).Number(1)) {
        const TPageImage page = PageAt(number);
        if (page.IsLeaf()) {
            first = std::atoi(reinterpret_cast<const char *>(page.Key(1)) + 2);
            break;
        }
    }
    // The node has one child, so that child's count covers every key beneath the node. With a Step
    // of 1 the numbers are consecutive: a first of 4 and a count of 2 would delete keys 4 and 5.
    const int32_t under = node.LowerKeyCount(1);
    ASSERT_GT(under, 0);
    for (int i = first; i < first + under; ++i) {
        FTree->DeleteKey(Key(i).data());
        const TIndexVerifyReport report = Verify();
        ASSERT_TRUE(report.Valid) << "after " << Name(i) << ": " << report.Text;
    }
    // A valid tree alone does not show which path the deletes took; this counter shows that a lone
    // child was really removed.
    EXPECT_GT(FTree->Statistics().LoneChildrenRemoved, 0);
    EXPECT_EQ(LeafWalk().size(), size_t(48 - under));
}

TEST_F(TreeFaults, AChangeThatFailsHalfWayLeavesEveryPageAndPointerAsItWas) {
    // The tree holds the even numbers 0 to 398; the inserts below use odd ones, so none repeats a
    // key already there.
    MakeNames(100, 200, 2);
    // An insert that splits up to the root, and a delete that merges.
    const int growing = FirstChangeThat(
        400, [&](int I) { FTree->AddKey(Key(2 * I + 1).data(), 5); },
        [](const TTreeStatistics &Before, const TTreeStatistics &After) {
            return After.RootGrowths > Before.RootGrowths;
        });
    // The statistics are running totals, so a merge shows as a rise in the sum between the two
    // snapshots. A negative result means that no such change was found and stops the test below.
    const int merging = FirstChangeThat(
        200, [&](int I) { FTree->DeleteKey(Key(2 * I).data()); },
        [](const TTreeStatistics &Before, const TTreeStatistics &After) {
            return After.MergesLeft + After.MergesRight > Before.MergesLeft + Before.MergesRight;
        });
    ASSERT_GE(growing, 0);
    ASSERT_GE(merging, 0);
    const std::vector<uint8_t> insert = Key(2 * growing + 1), remove = Key(2 * merging);
    Flush();
    const std::vector<uint8_t> flushed = FileBytes(Table().IndexFile().FileName());
    struct Case {
        const char *Name;
        std::function<void(TIndexTree &)> Change;
    };
    // Each change takes the tree as a parameter, so that the same change can run over the counting
    // store and then over each failing one.
    const Case cases[] = {
        {"insert with root growth", [&](TIndexTree &T) { T.AddKey(insert.data(), 5); }},
        {"delete with a merge", [&](TIndexTree &T) { T.DeleteKey(remove.data()); }},
        {"update", [&](TIndexTree &T) { T.UpdateKey(remove.data(), insert.data(), 5); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        int32_t calls = 0;
        {
            // A dry run to count the calls. The count holds for the later runs only if they start
            // from the same tree, hence the undo scope. It is declared first and so ends last,
            // after the tree and its store are gone, and the image to compare with is taken after
            // that.
            TTableUndoScope trial(Table());
            FailingStore counting(Store(), 0, 0);
            TIndexTree tree(counting, Layout());
            c.Change(tree);
            calls = counting.Calls;
        }
        // Guards against a loop that tests next to nothing because the change hardly touched the
        // store.
        ASSERT_GT(calls, 4);
        const CacheImage before = Cache();
        for (uint16_t code : {DUVUZO_INDEXCORRUPT, DUVUZO_TABLEFULL}) {
            // Each fetch or allocation fails once per error code: a change with 7 calls is run 14
            // times. Store and tree are new each time, so the count starts from 0.
            for (int32_t failAt = 1; failAt <= calls; ++failAt) {
                SCOPED_TRACE(failAt);
                FailingStore failing(Store(), failAt, code);
                TIndexTree tree(failing, Layout());
                EXPECT_EQ(ErrorOf([&] { c.Change(tree); }), code);
                EXPECT_TRUE(NoPageHeld());
                // ASSERT, not EXPECT: after a difference the next run would start from another
                // tree, and its call count would no longer fit.
                ASSERT_EQ(Cache(), before);
            }
        }
    }
    // Written again, the file is what it was, but for the header's stamp.
    Flush();
    std::vector<uint8_t> after = FileBytes(Table().IndexFile().FileName());
    // The sizes must agree first, since std::equal reads as many bytes from the second range as
    // the first one has.
    ASSERT_EQ(after.size(), flushed.size());
    EXPECT_TRUE(std::equal(after.begin() + 4, after.end(), flushed.begin() + 4));
    EXPECT_TRUE(Verify().Valid);
}

TEST_F(TreeFaults, DescentsAndWalksRefuseBrokenTreesWithoutLoopingOrReadingPast) {
    using TLevels = std::vector<std::vector<int32_t>>;
    struct Case {
        const char *Name;
        std::function<void(TreeFaults &, const TLevels &)> Break;
        TTreeRule Rule;
        // Some read of the tree meets the break; the walk of the whole tree
        // (release, space) does.
        bool ReadsRefuse;
        bool WalkRefuses;
    };
    // Edits the leftmost page just below the root. The outer lambda holds Change by value because
    // it is kept in the table and runs long after this call has returned.
    auto firstNode = [](std::function<void(TPage &, const TLevels &)> Change) {
        return [Change](TreeFaults &T, const TLevels &L) { T.Edit(L[1][0], [&](TPage &P) { Change(P, L); }); };
    };
    auto root = [](std::function<void(TPage &, const TLevels &)> Change) {
        return [Change](TreeFaults &T, const TLevels &L) { T.Edit(L[0][0], [&](TPage &P) { Change(P, L); }); };
    };
    const Case cases[] = {
        {"child number 0", firstNode([](TPage &P, const TLevels &) { P.SetRecordNumber(1, 0); }), TTreeRule::PageNumber,
         true, true},
        {"child number past the file", firstNode([](TPage &P, const TLevels &) { P.SetRecordNumber(1, 100000); }),
         TTreeRule::PageNumber, true, true},
        {"child is the root", firstNode([](TPage &P, const TLevels &L) { P.SetRecordNumber(1, L[0][0]); }),
         TTreeRule::PageRepeated, true, true},
        {"node is its own child", firstNode([](TPage &P, const TLevels &L) { P.SetRecordNumber(1, L[1][0]); }),
         TTreeRule::PageRepeated, true, true},
        {"a data page as a child", firstNode([](TPage &P, const TLevels &) { P.SetPageType(ptData); }),
         TTreeRule::PageType, true, true},
        {"root typed as a plain leaf", root([](TPage &P, const TLevels &) { P.SetPageType(ptLeaf); }),
         TTreeRule::PageType, true, true},
        // A descent cannot see that a leaf stands a level too high; the
        // counts and the walk's depths do.
        {"leaf where a node is", root([](TPage &P, const TLevels &L) { P.SetRecordNumber(1, L[2][0]); }),
         TTreeRule::LowerKeyCount, false, true},
        {"counts past 2^31 - 1", root([](TPage &P, const TLevels &) {
             // Each count fits an int32_t, but together they make 4294967292, past the limit of
             // 2147483647. The page links stay whole, so the walk of the tree is expected to pass.
             P.SetLowerKeyCount(1, INT32_MAX - 1);
             P.SetLowerKeyCount(2, INT32_MAX - 1);
         }),
         TTreeRule::CountOverflow, true, false},
        {"negative count", root([](TPage &P, const TLevels &) { P.SetLowerKeyCount(1, -5); }), TTreeRule::LowerKeyCount,
         true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        MakeNames(100, 200, 2);
        const TLevels levels = Levels();
        // The breaks take L[1][0] for a node and L[2][0] for a leaf, which holds only with exactly
        // three levels.
        ASSERT_EQ(levels.size(), 3u);
        c.Break(*this, levels);
        const TIndexVerifyReport report = Verify();
        EXPECT_FALSE(report.Valid);
        EXPECT_EQ(report.Fault.Rule, c.Rule) << report.Text;
        TTreePosition position;
        // Both ends of the key range, an ordinal near the end of the 200 keys, and the leaf chain.
        // A break at the left edge need not lie on the path to key 398, so one read may pass where
        // another refuses; only whether any refused is compared.
        const std::vector<std::function<void()>> reads = {
            [&] { FTree->SeekKey(Key(0).data(), position); },
            [&] { FTree->SeekKey(Key(2 * 199).data(), position); },
            [&] { FTree->GoToOrdinal(190, position); },
            [&] { LeafWalk(); },
        };
        bool refused = false;
        for (const auto &read : reads) {
            const uint16_t error = ErrorOf(read);
            EXPECT_TRUE(error == 0 || error == DUVUZO_INDEXCORRUPT) << error;
            refused = refused || error != 0;
        }
        EXPECT_EQ(refused, c.ReadsRefuse);
        // Taken before the release is tried: a refused release must have put no page on the free
        // chain and must keep the root.
        const int32_t freeHead = Table().IndexFile().Header().NextFreePage;
        const int32_t rootPage = Store().GetRootPageNumber();
        TIndexSpaceStats space;
        const uint16_t walk = ErrorOf([&] { FTree->GetIndexSpaceStats(space); });
        EXPECT_EQ(walk, c.WalkRefuses ? DUVUZO_INDEXCORRUPT : 0);
        if (c.WalkRefuses) {
            EXPECT_EQ(ErrorOf([&] { FTree->ReleaseIndexPages(); }), DUVUZO_INDEXCORRUPT);
            EXPECT_EQ(Table().IndexFile().Header().NextFreePage, freeHead);
            EXPECT_EQ(Store().GetRootPageNumber(), rootPage);
        }
        EXPECT_TRUE(NoPageHeld());
    }
}

TEST_F(TreeFaults, SteppingRefusesALeafChainThatDoesNotLinkBackOrGoOn) {
    struct Case {
        const char *Name;
        std::function<void(TreeFaults &, const std::vector<int32_t> &Leaves)> Break;
    };
    const Case cases[] = {
        {"back link elsewhere",
         [](TreeFaults &T, const std::vector<int32_t> &L) { T.Edit(L[3], [&](TPage &P) { P.SetLeftNumber(L[1]); }); }},
        {"chain loops back to the first leaf",
         [](TreeFaults &T, const std::vector<int32_t> &L) {
             // Both ends are changed so that the two links agree with each other. Comparing the
             // back link alone would accept this step, so the loop has to be noticed in another
             // way.
             T.Edit(L[3], [&](TPage &P) { P.SetRightNumber(L[0]); });
             T.Edit(L[0], [&](TPage &P) { P.SetLeftNumber(L[3]); });
         }},
        {"chain leads to a node",
         [](TreeFaults &T, const std::vector<int32_t> &L) {
             T.Edit(L[3], [&](TPage &P) { P.SetRightNumber(T.Store().GetRootPageNumber()); });
         }},
        {"chain past the file",
         [](TreeFaults &T, const std::vector<int32_t> &L) {
             T.Edit(L[3], [&](TPage &P) { P.SetRightNumber(99999); });
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        MakeNames(100, 200, 2);
        // Taken while the chain is whole. The breaks sit at the fourth leaf, so the walk passes
        // some sound leaves before it meets them.
        const std::vector<int32_t> leaves = Levels().back();
        c.Break(*this, leaves);
        TTreePosition position;
        ASSERT_EQ(FTree->First(position), trFound);
        uint16_t error = 0;
        int steps = 0;
        // The limit of 1000 turns an endless walk into a failed test. From the first of 200 keys
        // at most 199 steps can succeed, so reaching 200 without an error would mean that a key
        // was visited twice.
        while (error == 0 && steps < 1000) {
            TTreeRead read = trFound;
            error = ErrorOf([&] { read = FTree->Next(position); });
            if (read != trFound)
                break;
            ++steps;
        }
        EXPECT_EQ(error, DUVUZO_INDEXCORRUPT);
        EXPECT_LT(steps, 200);
        // Backwards from the last leaf meets the same break.
        ASSERT_EQ(FTree->Last(position), trFound);
        // Still set from the forward walk; unless it is cleared, the loop below would not run at
        // all.
        error = 0;
        for (steps = 0; error == 0 && steps < 1000; ++steps) {
            TTreeRead read = trFound;
            error = ErrorOf([&] { read = FTree->Prior(position); });
            if (read != trFound)
                break;
        }
        // Damage to a right link need not stop a backward walk, so either outcome is accepted: the
        // error, or an end reached before 200 steps.
        EXPECT_TRUE(error == DUVUZO_INDEXCORRUPT || steps < 200);
        EXPECT_FALSE(Verify().Valid);
        EXPECT_TRUE(NoPageHeld());
    }
}

TEST_F(TreeFaults, AFreeChainHeadThatIsNotFreeIsRefusedBeforeAnythingIsOverwritten) {
    struct Case {
        const char *Name;
        std::function<void(TreeFaults &, const std::vector<int32_t> &Leaves)> Break;
    };
    const Case cases[] = {
        // A page in use named as the free head.
        {"live page", [](TreeFaults &T, const std::vector<int32_t> &L) { T.Table().SetNextFreePageNumber(L[2]); }},
        // A free page whose link leaves the file.
        {"link past the file",
         [](TreeFaults &T, const std::vector<int32_t> &) {
             // The right link of a free page names the next free one, so taking this page would
             // make 99999 the new head. The page is allocated first, so the head itself is a real
             // page outside the tree.
             TPageRef spare(T.Store());
             ASSERT_TRUE(spare.Allocate());
             spare->SetRightNumber(99999);
             T.Table().SetNextFreePageNumber(spare.Number());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        MakeNames(100, 200, 2);
        // Keys go in until the next one needs a new page.
        const int split = FirstChangeThat(
            200, [&](int I) { FTree->AddKey(Key(2 * I + 1).data(), 3); },
            [](const TTreeStatistics &Before, const TTreeStatistics &After) { return After.Splits > Before.Splits; });
        ASSERT_GE(split, 0);
        const std::vector<uint8_t> splitting = Key(2 * split + 1);
        c.Break(*this, Levels().back());
        // Both pictures are taken after the break: the refused insert must leave the damaged state
        // exactly as it found it.
        const auto before = LeafWalk();
        const CacheImage cache = Cache();
        EXPECT_EQ(ErrorOf([&] { FTree->AddKey(splitting.data(), 3); }), DUVUZO_INDEXCORRUPT);
        EXPECT_EQ(LeafWalk(), before);
        EXPECT_EQ(Cache(), cache);
        // Only the free chain was damaged, so the tree itself must still verify.
        EXPECT_TRUE(Verify().Valid);
    }
}

} // namespace
} // namespace engine::testing
