// A change that breaks one of the tree's rules on a page it touches stops
// the sanitizer build and names the rule. The break is made in memory in the
// middle of an insert, through the tree's step observer, on pages the insert
// has already fetched: it stands for a fault of the tree's own code, not of
// the file (a file broken before the change is bad input and gets the
// corrupt-index error, as the corruption tests show).
#include <gtest/gtest.h>

#include <functional>

#include "tree_fixture.h"

namespace engine::testing {
namespace {

std::string Name(int Number) {
    return NumberedName('n', Number);
}

// Runs Break the third time the insert fetches the leaf it goes to: after
// the read of the descent and the change's first fetch, before the entry
// goes in.
class BreakOnLeafFetch : public TTreeObserver {
public:
    BreakOnLeafFetch(int32_t Leaf, std::function<void()> Break) : FLeaf(Leaf), FBreak(std::move(Break)) {}
    void TreeStep(TTreeStep Step, int32_t PageNum) override {
        if (Step == TTreeStep::PageFetch && PageNum == FLeaf && ++FFetches == 3)
            FBreak();
    }

private:
    int32_t FLeaf;
    std::function<void()> FBreak;
    int FFetches = 0;
};

class TreeChecks : public TreeTest {
protected:
    // Two levels: a root node over leaves of about forty names each.
    void SetUp() override {
        TreeTest::SetUp();
        MakeTreeTable("checked", {.PageSize = 1024, .NameLength = 20, .Indexes = {IndexShape{.Fields = {NameField}}}});
        Tree();
        for (int i = 0; i < 400; i += 2)
            FTree->AddKey(Key(i).data(), 1 + i % 60);
        TTreePosition position;
        ASSERT_EQ(FTree->Descend(Key(NewKey).data(), lsFloor, position), trFound);
        FLeaf = position.PageNumber();
        FRoot = Store().GetRootPageNumber();
        ASSERT_EQ(Page(FRoot)->PageType(), ptRootNode);
        // Room for the new key: the insert splits nothing.
        ASSERT_GT(Page(FLeaf)->NumberOfKeys(), 4);
        ASSERT_LT(Page(FLeaf)->NumberOfKeys(), Page(FLeaf)->MaximumKeys());
        ASSERT_NE(Page(FLeaf)->LeftNumber(), 0);
        ASSERT_NE(Page(FLeaf)->RightNumber(), 0);
    }
    std::vector<uint8_t> Key(int Number) { return KeyOf({.Name = Name(Number)}, Number); }
    TPageRef Page(int32_t Number) {
        TPageRef ref(Store());
        EXPECT_TRUE(ref.Fetch(Number));
        return ref;
    }
    // Inserts NewKey with Break run half-way.
    void InsertBreaking(const std::function<void(TPage &Leaf, TPage &Root)> &Break) {
        BreakOnLeafFetch observer(FLeaf, [&] {
            TPageRef leaf = Page(FLeaf), root = Page(FRoot);
            Break(*leaf, *root);
        });
        FTree->SetObserver(&observer);
        FTree->AddKey(Key(NewKey).data(), 7);
        FTree->SetObserver(nullptr);
    }

    static constexpr int NewKey = 201;
    int32_t FLeaf = 0;
    int32_t FRoot = 0;
};

TEST_F(TreeChecks, AnInsertThatKeepsTheRulesPassesItsChecks) {
    InsertBreaking([](TPage &, TPage &) {});
    EXPECT_TRUE(Verify().Valid);
}

TEST_F(TreeChecks, AChangeThatBreaksARuleStopsNamingIt) {
    struct Case {
        const char *Rule;
        std::function<void(TPage &Leaf, TPage &Root)> Break;
    };
    const std::vector<Case> cases{
        {"keys out of order",
         [](TPage &Leaf, TPage &) {
             // The last two keys change places.
             const int32_t last = Leaf.NumberOfKeys();
             std::vector<uint8_t> key(Leaf.GetKey(last), Leaf.GetKey(last) + Leaf.KeySize());
             Leaf.UpdateKey(Leaf.GetKey(last - 1), last);
             Leaf.UpdateKey(key.data(), last - 1);
         }},
        {"lower-key count differs from the keys below it",
         [this](TPage &, TPage &Root) {
             for (int32_t k = 1; k <= Root.NumberOfKeys(); ++k)
                 if (Root.GetRecordNumber(k) == FLeaf)
                     Root.SetLowerKeyCount(k, Root.GetLowerKeyCount(k) + 5);
         }},
        {"page links of the level broken", [](TPage &Leaf, TPage &) { Leaf.SetRightNumber(Leaf.LeftNumber()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Rule);
#if defined(QUORVEL_ASSERTS)
        EXPECT_DEATH(InsertBreaking(c.Break), c.Rule);
#else
        // Other builds carry no checks: the change goes through and only
        // the verifier sees the break.
        InsertBreaking(c.Break);
        EXPECT_FALSE(Verify().Valid);
        return;
#endif
    }
}

} // namespace
} // namespace engine::testing
