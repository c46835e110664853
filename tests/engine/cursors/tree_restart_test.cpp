// Another process's change reported by a page fetch: a read starts over
// holding nothing and leaving its position as it was, and ends as a run
// that saw no change; a change takes a report before it changed anything as
// a restart of its descent, and one after as another user's change (8708)
// that leaves the tree as it was.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/sessions/table_undo_scope.h"
#include "tree_fixture.h"

namespace engine::testing {
namespace {

// Reports a change at its FailAt-th page fetch (counting from 1), once.
class ChangingStore : public PassingStore {
public:
    // A FailAt of 0 never fires, because the count is raised before it is compared; such a store
    // only counts fetches.
    ChangingStore(TIndexPageStore &Inner, int32_t FailAt) : PassingStore(Inner), FFailAt(FailAt) {}
    bool GetPage(int32_t PageNum, TPage *&Page) override {
        // The failed fetch is counted too, and only the exact number fires. A second attempt
        // through the same store therefore gets past it. The inner store is not asked for the
        // failed page, so that fetch leaves nothing held.
        if (++Fetches == FFailAt) {
            Page = nullptr;
            return false;
        }
        return PassingStore::GetPage(PageNum, Page);
    }
    int32_t Fetches = 0;

private:
    int32_t FFailAt;
};

// What a position says, for comparisons.
struct Seen {
    int32_t Page = 0, Entry = 0, Ordinal = 0, Record = 0;
    std::vector<uint8_t> Key;
    bool operator==(const Seen &) const = default;
};

// The key's bytes are copied, so the result stays valid when the position moves. An unset position
// gives zeros and an empty key, which makes two unset positions equal.
Seen See(const TTreePosition &Position, int32_t KeySize) {
    if (!Position.IsSet())
        return {};
    return {Position.PageNumber(), Position.Entry(), Position.Ordinal(), Position.RecordNumber(),
            std::vector<uint8_t>(Position.Key(), Position.Key() + KeySize)};
}

class TreeRestart : public TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        MakeTreeTable("restart", {.PageSize = 1024, .NameLength = 100, .Indexes = {IndexShape{.Fields = {NameField}}}});
        Tree();
        // Only even numbers from 0 to 398 go in, 200 keys; odd numbers are left free for searches
        // that miss and for later inserts.
        for (int i = 0; i < 400; i += 2)
            FTree->AddKey(NameKey(i).data(), 1 + i % 50);
        Flush();
        // Three levels give a descent a root, an inner page and a leaf, so a change can be
        // reported at each of them.
        ASSERT_GE(Verify().Levels, 3);
    }
    // The zero padding makes text order follow number order: "n0020" sorts before "n0100", as 20
    // does before 100.
    std::vector<uint8_t> NameKey(int Number) {
        char text[16];
        std::snprintf(text, sizeof text, "n%04d", Number);
        return KeyOf({.Name = std::string(text)}, 0);
    }
};

// Each read first runs undisturbed to learn its result and its number of fetches, and is then
// repeated once for every one of those fetches with the change reported there.
TEST_F(TreeRestart, AReadStartsOverAfterAChangeAndEndsAsAnUndisturbedRun) {
    using TRead = std::function<TTreeRead(TIndexTree &, TTreePosition &)>;
    const std::vector<uint8_t> present = NameKey(200), absent = NameKey(201), end = NameKey(260);
    TTreePosition endOfFirstLeaf, startOfSecondLeaf;
    ASSERT_EQ(FTree->First(endOfFirstLeaf), trFound);
    // The last entry of the first leaf is a start from which Next has to fetch another leaf. The
    // entry after it, the first of the second leaf, does the same for Prior.
    ASSERT_TRUE(endOfFirstLeaf.MoveWithinLeaf(endOfFirstLeaf.Leaf().NumberOfKeys()));
    startOfSecondLeaf = endOfFirstLeaf;
    ASSERT_EQ(FTree->Next(startOfSecondLeaf), trFound);
    TTreePosition middle;
    ASSERT_EQ(FTree->SeekKey(present.data(), middle), trFound);
    struct Case {
        const char *Name;
        TTreePosition Start;
        TRead Read;
    };
    const Case cases[] = {
        {"seek", {}, [&](TIndexTree &T, TTreePosition &P) { return T.SeekKey(present.data(), P); }},
        {"seek of a missing key", {}, [&](TIndexTree &T, TTreePosition &P) { return T.SeekKey(absent.data(), P); }},
        {"soft descent", {}, [&](TIndexTree &T, TTreePosition &P) { return T.Descend(absent.data(), lsSoft, P); }},
        {"exact search", {}, [&](TIndexTree &T, TTreePosition &P) { return T.SearchIndexExact(present.data(), P); }},
        {"first", {}, [](TIndexTree &T, TTreePosition &P) { return T.First(P); }},
        {"last", {}, [](TIndexTree &T, TTreePosition &P) { return T.Last(P); }},
        {"ordinal", {}, [](TIndexTree &T, TTreePosition &P) { return T.GoToOrdinal(137, P); }},
        {"next across leaves", endOfFirstLeaf, [](TIndexTree &T, TTreePosition &P) { return T.Next(P); }},
        {"prior across leaves", startOfSecondLeaf, [](TIndexTree &T, TTreePosition &P) { return T.Prior(P); }},
        {"next page", middle, [](TIndexTree &T, TTreePosition &P) { return T.MoveToNextPage(P); }},
        {"prior page", middle, [](TIndexTree &T, TTreePosition &P) { return T.MoveToPriorPage(P); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TTreePosition undisturbed = c.Start;
        ChangingStore counting(Store(), 0);
        TIndexTree plain(counting, Layout());
        const TTreeRead expected = c.Read(plain, undisturbed);
        // The expected result need not be trFound, since some cases look for a key that is
        // missing; it just must not be a restart.
        ASSERT_NE(expected, trRestart);
        // Without a fetch the loop below would run no turn and the case would pass unproved.
        ASSERT_GT(counting.Fetches, 0);
        // A read with 3 fetches is run three times, failing at the first, the second and the
        // third.
        for (int32_t failAt = 1; failAt <= counting.Fetches; ++failAt) {
            SCOPED_TRACE(failAt);
            ChangingStore changing(Store(), failAt);
            TIndexTree tree(changing, Layout());
            // Each turn begins from the case's own start, since the read before it moved its
            // position.
            TTreePosition position = c.Start;
            TTreeRead result = c.Read(tree, position);
            ASSERT_EQ(result, trRestart);
            // The caller repeats the read from the same position, so a restart must not have moved
            // it, not even partly.
            EXPECT_EQ(See(position, Layout().KeySize()), See(c.Start, Layout().KeySize()));
            EXPECT_TRUE(NoPageHeld());
            // The store has already fired, so this second attempt runs through and must end
            // exactly like the undisturbed one.
            result = c.Read(tree, position);
            EXPECT_EQ(result, expected);
            EXPECT_EQ(See(position, Layout().KeySize()), See(undisturbed, Layout().KeySize()));
        }
    }
}

TEST_F(TreeRestart, WalksStartOverWithoutPartResults) {
    TTreePosition from;
    ASSERT_EQ(FTree->SeekKey(NameKey(100).data(), from), trFound);
    const std::vector<uint8_t> end = NameKey(300);
    ChangingStore counting(Store(), 0);
    TIndexTree plain(counting, Layout());
    TRecordsBitmap expected;
    ASSERT_EQ(plain.SetBitsForKeyRange(from, end.data(), expected), trFound);
    const int32_t fetches = counting.Fetches;
    // The range has to cover several pages, or no change could arrive in the middle of the walk.
    ASSERT_GT(fetches, 2);
    TIndexVerifyReport whole;
    ASSERT_EQ(TIndexVerifier(Store(), Layout()).Verify(whole), trFound);
    TIndexSpaceStats space;
    ASSERT_EQ(plain.GetIndexSpaceStats(space), trFound);
    for (int32_t failAt = 1; failAt <= fetches; ++failAt) {
        SCOPED_TRACE(failAt);
        ChangingStore changing(Store(), failAt);
        TIndexTree tree(changing, Layout());
        TRecordsBitmap bits;
        ASSERT_EQ(tree.SetBitsForKeyRange(from, end.data(), bits), trRestart);
        // Bits gathered before the restart must not reach the caller's bitmap, which is used again
        // for the second attempt.
        EXPECT_EQ(bits.GetTotalBitsSet(), 0);
        EXPECT_TRUE(NoPageHeld());
        ASSERT_EQ(tree.SetBitsForKeyRange(from, end.data(), bits), trFound);
        EXPECT_EQ(bits.GetTotalBitsSet(), expected.GetTotalBitsSet());
    }
    // Failing at every seventh fetch, 1, 8, 15 and so on, keeps the number of whole verifications
    // small.
    for (int32_t failAt = 1; failAt <= whole.Pages; failAt += 7) {
        ChangingStore changing(Store(), failAt);
        TIndexVerifyReport report;
        // No count of pages is negative, so -1 still standing after the restart shows that the
        // report was not written.
        report.Pages = -1;
        ASSERT_EQ(TIndexVerifier(changing, Layout()).Verify(report), trRestart);
        EXPECT_EQ(report.Pages, -1);
        // The verifier is new but the store is the same one, already past its failing fetch. The
        // tree below reads through it undisturbed as well.
        ASSERT_EQ(TIndexVerifier(changing, Layout()).Verify(report), trFound);
        EXPECT_TRUE(report.Valid);
        EXPECT_EQ(report.KeyCount, whole.KeyCount);
        TIndexTree tree(changing, Layout());
        TIndexSpaceStats counted;
        EXPECT_EQ(tree.GetIndexSpaceStats(counted), trFound);
        EXPECT_EQ(counted.KeyCount, space.KeyCount);
    }
}

TEST_F(TreeRestart, AChangeRetriesItsDescentAndUndoesWhatItDidWhenTheTableChangesLater) {
    // A key that splits a leaf on its way in: keys go in until one does.
    const int split = FirstChangeThat(
        200, [&](int I) { FTree->AddKey(NameKey(2 * I + 1).data(), 7); },
        [](const TTreeStatistics &Before, const TTreeStatistics &After) { return After.Splits > Before.Splits; });
    // Trying the odd numbers 1 to 399 must have found a key that splits a leaf, otherwise the
    // insert below would change too little to be undone.
    ASSERT_GE(split, 0);
    const std::vector<uint8_t> key = NameKey(2 * split + 1);
    int32_t fetches = 0;
    {
        // The trial insert only counts fetches. It runs in an undo scope because the key must be
        // out of the tree again when the walk below is taken.
        TTableUndoScope trial(Table());
        ChangingStore counting(Store(), 0);
        TIndexTree(counting, Layout()).AddKey(key.data(), 7);
        fetches = counting.Fetches;
    }
    const auto before = LeafWalk();
    ASSERT_TRUE(Verify().Valid);
    // The files' bytes are read next, so what is still in memory has to be written first.
    Flush();
    const std::string data = Table().DataFile().FileName(), index = Table().IndexFile().FileName();
    const std::vector<uint8_t> dataBytes = FileBytes(data), indexBytes = FileBytes(index);
    int retried = 0, refused = 0;
    for (int32_t failAt = 1; failAt <= fetches; ++failAt) {
        SCOPED_TRACE(failAt);
        ChangingStore changing(Store(), failAt);
        TIndexTree tree(changing, Layout());
        const uint16_t error = ErrorOf([&] { tree.AddKey(key.data(), 7); });
        EXPECT_TRUE(NoPageHeld());
        // An early fetch fails before anything was changed: AddKey restarts by itself and
        // succeeds, and the caller sees no error.
        if (error == 0) {
            // Done after a restart of its descent: the files go back.
            ++retried;
            EXPECT_EQ(LeafWalk().size(), before.size() + 1);
            // The tree is closed before its files are overwritten and opened again after, so that
            // no page from before the copy is used.
            CloseTreeTable();
            WriteFile(data, dataBytes);
            WriteFile(index, indexBytes);
            ReopenTreeTable("restart");
            Tree();
            continue;
        }
        ++refused;
        EXPECT_EQ(error, DUVUZO_KEYORRECDELETED);
        const TIndexVerifyReport report = Verify();
        ASSERT_TRUE(report.Valid) << report.Text;
        // Here the files are not put back: the tree has to have undone its own changes, or the
        // next turn starts wrong.
        EXPECT_EQ(LeafWalk(), before);
    }
    // Both outcomes must occur, which shows that the failing fetches fell on both sides of the
    // first change.
    EXPECT_GT(retried, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
} // namespace engine::testing
