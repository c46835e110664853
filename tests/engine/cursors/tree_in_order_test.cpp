// Keys added in order through a finger: whatever order the keys come in, the
// tree holds what AddKey leaves (the same entries in the same order, lower-key
// counts the verifier accepts), a key already there is the same violation,
// and keys that do come in order are inserted without a descent each.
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

    // Adds the keys of Numbers in their order, through one finger or one by
    // one with AddKey; the page fetches it took.
    int64_t AddAll(const std::vector<int> &Numbers, bool InOrder) {
        FetchCounter counter;
        TIndexTree &tree = *FTree;
        tree.SetObserver(&counter);
        TInsertFinger finger;
        for (int number : Numbers) {
            if (InOrder)
                tree.AddKeyInOrder(Key(number).data(), number % 64 + 1, finger);
            else
                tree.AddKey(Key(number).data(), number % 64 + 1);
        }
        if (InOrder)
            tree.CountInOrder(finger);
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
            const int64_t fingered = AddAll(order.Numbers, true);
            const auto walk = LeafWalk();
            const TIndexVerifyReport report = Verify();
            EXPECT_TRUE(report.Valid) << report.Text;
            FTree->ReleaseIndexPages();
            const int64_t descended = AddAll(order.Numbers, false);
            EXPECT_EQ(walk.size(), order.Numbers.size());
            EXPECT_EQ(walk, LeafWalk());
            EXPECT_GE(FTree->Statistics().RootGrowths, 2);
            // In order, most keys go where the one before went: a leaf
            // and the nodes' counts instead of a descent and all of that.
            if (order.Name == std::string("ascending")) {
                EXPECT_LT(fingered * 3, descended * 2);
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

} // namespace
} // namespace engine::testing
