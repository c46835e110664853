// Keys added in order through a finger: whatever order the keys come in, the
// tree holds what AddKey leaves (the same entries in the same order, lower-key
// counts the verifier accepts), a key already there is the same violation,
// and keys that do come in order are inserted without a descent each. A run
// of keys added at once is one change: a failure part-way leaves nothing.
// Appended keys fill the leaves at the tree's right edge instead of halving
// them, and those full leaves still take keys between theirs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tree_fixture.h"

namespace engine::testing {
namespace {

class FetchCounter : public TTreeObserver {
public:
    void TreeStep(TTreeStep Step, int32_t) override { Fetches += Step == TTreeStep::PageFetch; }
    int64_t Fetches = 0;
};

// 3,000 keys of about 25 bytes over pages of 1 KiB: three levels of pages.
constexpr int KeyCount = 3000;

std::vector<int> Ascending() {
    std::vector<int> numbers;
    for (int i = 0; i < KeyCount; ++i)
        numbers.push_back(i);
    return numbers;
}

// Odd numbers upwards, and every tenth key an even one from the top down:
// keys above the last one's leaf, below it and inside it.
std::vector<int> Mixed() {
    std::vector<int> numbers;
    for (int i = 0, even = KeyCount - 2; i < KeyCount / 2; ++i) {
        numbers.push_back(2 * i + 1);
        if (i % 5 == 0 && even >= 0) {
            numbers.push_back(even);
            even -= 2;
        }
    }
    return numbers;
}

std::vector<int> Descending() {
    std::vector<int> numbers;
    for (int i = KeyCount; i-- > 0;)
        numbers.push_back(i);
    return numbers;
}

class TreeInOrder : public TreeTest {
protected:
    std::vector<uint8_t> Key(int Number) {
        return KeyOf({.Code = Number, .Name = NumberedName('k', Number)}, Number % 64 + 1);
    }

    enum class Way { OneByOne, Finger, Run };

    // Adds the keys of Numbers in their order, one by one with AddKey,
    // through one finger or as one run; the page fetches it took.
    int64_t AddAll(const std::vector<int> &Numbers, Way How) {
        FetchCounter counter;
        TIndexTree &tree = *FTree;
        tree.SetObserver(&counter);
        if (How == Way::Run) {
            std::vector<std::vector<uint8_t>> keys;
            for (int number : Numbers)
                keys.push_back(Key(number));
            tree.AddKeysInOrder(static_cast<int32_t>(keys.size()), [&](int32_t I, const uint8_t *&K, int32_t &N) {
                K = keys[size_t(I)].data();
                N = Numbers[size_t(I)] % 64 + 1;
            });
        } else {
            TInsertFinger finger;
            for (int number : Numbers) {
                if (How == Way::Finger)
                    tree.AddKeyInOrder(Key(number).data(), number % 64 + 1, finger);
                else
                    tree.AddKey(Key(number).data(), number % 64 + 1);
            }
            if (How == Way::Finger)
                tree.CountInOrder(finger);
        }
        tree.SetObserver(nullptr);
        return counter.Fetches;
    }
};

TEST_F(TreeInOrder, TheTreeIsWhatAddKeyLeavesWhateverTheOrderOfTheKeys) {
    struct Shape {
        const char *Name;
        IndexShape Index;
    };
    const Shape shapes[] = {
        {"unique", IndexShape{.Fields = {NameField}}},
        {"non-unique", IndexShape{.Fields = {CodeField}, .Unique = false}},
        {"packed", IndexShape{.Fields = {NameField}, .Unique = false, .Compression = icFull}},
    };
    struct Order {
        const char *Name;
        std::vector<int> Numbers;
    };
    const Order orders[] = {{"ascending", Ascending()}, {"mixed", Mixed()}, {"descending", Descending()}};
    int made = 0;
    for (const Shape &shape : shapes)
        for (const Order &order : orders) {
            SCOPED_TRACE(std::string(shape.Name) + ", " + order.Name);
            MakeTreeTable("order" + std::to_string(made++),
                          {.PageSize = 1024, .Indexes = {IndexShape{.Fields = {CodeField}}, shape.Index}});
            Tree(1);
            const int64_t fingered = AddAll(order.Numbers, Way::Finger);
            const auto walk = LeafWalk();
            const TIndexVerifyReport report = Verify();
            EXPECT_TRUE(report.Valid) << report.Text;
            FTree->ReleaseIndexPages();
            const int64_t run = AddAll(order.Numbers, Way::Run);
            EXPECT_EQ(walk, LeafWalk());
            EXPECT_TRUE(Verify().Valid);
            FTree->ReleaseIndexPages();
            const int64_t descended = AddAll(order.Numbers, Way::OneByOne);
            EXPECT_EQ(walk.size(), order.Numbers.size());
            EXPECT_EQ(walk, LeafWalk());
            EXPECT_GE(FTree->Statistics().RootGrowths, 2);
            // In order, most keys go where the one before went: a leaf
            // and the nodes' counts instead of a descent and all of that;
            // a run holds that leaf instead of fetching it again.
            if (order.Name == std::string("ascending")) {
                EXPECT_LT(fingered * 3, descended * 2);
                EXPECT_LT(run * 2, fingered);
            }
            CloseTreeTable();
        }
}

TEST_F(TreeInOrder, AppendedKeysLeaveFullLeavesThatStillTakeKeysBetweenTheirs) {
    struct Shape {
        const char *Name;
        IndexShape Index;
    };
    const Shape shapes[] = {
        {"unique", IndexShape{.Fields = {NameField}}},
        {"packed", IndexShape{.Fields = {NameField}, .Unique = false, .Compression = icFull}},
    };
    // The odd numbers upwards; the even ones later, between them.
    std::vector<int> odd, even;
    for (int i = 0; i < KeyCount / 2; ++i) {
        odd.push_back(2 * i + 1);
        even.push_back((i * 7 % (KeyCount / 2)) * 2);
    }
    int made = 0;
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.Name);
        MakeTreeTable("full" + std::to_string(made++),
                      {.PageSize = 1024, .Indexes = {IndexShape{.Fields = {CodeField}}, shape.Index}});
        TIndexTree &tree = Tree(1);
        const auto leaves = [&] {
            TIndexSpaceStats stats;
            EXPECT_EQ(tree.GetIndexSpaceStats(stats), trFound);
            return stats.ExternalCount;
        };
        // Halves, as any insert but an append splits.
        for (int number : odd)
            tree.AddKey(Key(number).data(), number % 64 + 1);
        const auto walk = LeafWalk();
        const int64_t halved = leaves();
        tree.ReleaseIndexPages();
        // Appended one by one, through a finger and as a run: the same
        // keys on the same pages, about half as many leaves.
        int64_t appended = -1;
        for (const Way how : {Way::OneByOne, Way::Finger, Way::Run}) {
            SCOPED_TRACE(int(how));
            if (how == Way::OneByOne)
                for (int number : odd)
                    tree.AddKey(Key(number).data(), number % 64 + 1, true);
            else
                AddAll(odd, how);
            const TIndexVerifyReport report = Verify();
            EXPECT_TRUE(report.Valid) << report.Text;
            EXPECT_EQ(LeafWalk(), walk);
            if (appended < 0)
                appended = leaves();
            EXPECT_EQ(leaves(), appended);
            EXPECT_LT(appended * 10, halved * 6);
            if (how != Way::Run)
                tree.ReleaseIndexPages();
        }
        // Keys between those of full leaves split them, appending or not;
        // keys taken out again leave the rest.
        for (size_t i = 0; i < even.size(); ++i)
            tree.AddKey(Key(even[i]).data(), even[i] % 64 + 1, i % 2 == 0);
        for (int number : odd)
            if (number % 3 == 0)
                tree.DeleteKey(Key(number).data());
        const TIndexVerifyReport report = Verify();
        EXPECT_TRUE(report.Valid) << report.Text;
        const auto after = LeafWalk();
        ASSERT_EQ(after.size(), size_t(KeyCount) - (KeyCount / 2 + 2) / 3);
        for (int number = 0, at = 0; number < KeyCount; ++number)
            if (number % 2 == 0 || number % 3 != 0) {
                EXPECT_EQ(after[size_t(at++)].first, Key(number)) << number;
            }
        CloseTreeTable();
    }
}

TEST_F(TreeInOrder, AKeyAlreadyThereIsAKeyViolationAndTheKeysAfterItStillGoIn) {
    MakeTreeTable("repeat", {.PageSize = 1024, .Indexes = {IndexShape{.Fields = {NameField}}}});
    TIndexTree &tree = Tree();
    TInsertFinger finger;
    std::vector<int> added;
    for (int number = 0; number < 400; ++number) {
        tree.AddKeyInOrder(Key(number).data(), 1, finger);
        added.push_back(number);
        // The key just added, and one at the start of its leaf's run.
        for (int repeated : {number, number / 2})
            if (number % 37 == 0) {
                try {
                    tree.AddKeyInOrder(Key(repeated).data(), 2, finger);
                    FAIL() << "no key violation for " << repeated;
                } catch (const EDUVUZOEngineError &e) {
                    EXPECT_EQ(e.ErrorCode(), DUVUZO_KEYVIOL);
                }
            }
    }
    tree.CountInOrder(finger);
    const auto walk = LeafWalk();
    ASSERT_EQ(walk.size(), added.size());
    for (size_t i = 0; i < walk.size(); ++i)
        EXPECT_EQ(walk[i].first, Key(added[i]));
    EXPECT_TRUE(Verify().Valid);
}

TEST_F(TreeInOrder, ARunThatFailsPartWayLeavesTheTreeAsItWas) {
    MakeTreeTable("failed", {.PageSize = 1024, .Indexes = {IndexShape{.Fields = {NameField}}}});
    TIndexTree &tree = Tree();
    // Count keys from First; the run fails at key FailAt, or repeats its
    // own first key there when Repeat.
    const auto add = [&](int First, int Count, int FailAt, bool Repeat) {
        std::vector<std::vector<uint8_t>> keys;
        for (int i = 0; i < Count; ++i)
            keys.push_back(Key(i == FailAt && Repeat ? First : First + i));
        tree.AddKeysInOrder(Count, [&](int32_t I, const uint8_t *&K, int32_t &N) {
            if (I == FailAt && !Repeat)
                RaiseEngineError(DUVUZO_WRITEERR);
            K = keys[size_t(I)].data();
            N = 1;
        });
    };
    add(0, 500, -1, false);
    const auto before = LeafWalk();
    // Far enough into the run for leaves to split and the root to grow.
    for (const bool repeat : {false, true})
        for (const int failAt : {1, 37, 699}) {
            SCOPED_TRACE(std::to_string(failAt) + (repeat ? ", repeated key" : ""));
            try {
                add(500, 700, failAt, repeat);
                FAIL() << "no error";
            } catch (const EDUVUZOEngineError &e) {
                EXPECT_EQ(e.ErrorCode(), repeat ? DUVUZO_KEYVIOL : DUVUZO_WRITEERR);
            }
            EXPECT_EQ(LeafWalk(), before);
            EXPECT_TRUE(Verify().Valid);
        }
    add(500, 700, -1, false);
    EXPECT_EQ(LeafWalk().size(), 1200u);
    EXPECT_TRUE(Verify().Valid);
}

} // namespace
} // namespace engine::testing
