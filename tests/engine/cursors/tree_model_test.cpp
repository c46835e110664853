// Thousands of inserts and deletes, down to empty, against a model of the
// index kept by the values themselves, for every kind of index and page
// size: after the steps the verifier passes, the walk along the leaves is
// the model in order, and ordinals are the ranks of the keys.
#include <gtest/gtest.h>

#include <random>

#include "tree_model.h"

namespace engine::testing {
namespace {

class TreeModel : public TreeTest, public ::testing::WithParamInterface<ModelConfig> {
protected:
    // The tree against the model; false (with failures reported) when it
    // differs.
    bool Matches(const Model &Current, std::mt19937 &Random) {
        const TIndexVerifyReport report = Verify();
        EXPECT_TRUE(report.Valid) << report.Text;
        EXPECT_EQ(report.KeyCount, int64_t(Current.size()));
        // A root above other pages with a single entry would be a level the tree should have
        // collapsed.
        if (report.Levels > 1) {
            EXPECT_GE(report.RootEntries, 2);
        }
        const auto walk = LeafWalk();
        EXPECT_EQ(walk.size(), Current.size());
        std::vector<std::vector<uint8_t>> keys;
        size_t at = 0;
        for (const auto &[values, entry] : Current) {
            keys.push_back(KeyOf(values, entry.RecordID));
            // The size check above does not stop the test, so a walk shorter than the model must
            // not be read past its end.
            if (at < walk.size()) {
                EXPECT_EQ(walk[at].first, keys.back()) << "entry " << at + 1;
                EXPECT_EQ(walk[at].second, entry.RecordNumber) << "entry " << at + 1;
            }
            ++at;
        }
        // A layout without key statistics gets no ordinal checks, and an empty model would make
        // the modulo below divide by zero.
        if (!FLayout.NoKeyStatistics() && !keys.empty()) {
            for (int sample = 0; sample < 4; ++sample) {
                // Ranks count from 1: with 10 keys the draw 0 to 9 becomes 1 to 10, and rank r is
                // keys[r - 1].
                const int32_t rank = 1 + int32_t(Random() % keys.size());
                TTreePosition position;
                EXPECT_EQ(FTree->GoToOrdinal(rank, position), trFound);
                if (position.IsSet()) {
                    EXPECT_EQ(std::vector<uint8_t>(position.Key(), position.Key() + FLayout.KeySize()),
                              keys[size_t(rank - 1)]);
                }
                TTreePosition sought;
                EXPECT_EQ(FTree->SeekKey(keys[size_t(rank - 1)].data(), sought), trFound);
                EXPECT_EQ(sought.Ordinal(), rank);
            }
            TTreePosition last;
            EXPECT_EQ(FTree->Last(last), trFound);
            EXPECT_EQ(last.Ordinal(), int32_t(keys.size()));
            // One past the last rank must be reported as not found, not clamped to the last key.
            EXPECT_EQ(FTree->GoToOrdinal(int32_t(keys.size()) + 1, last), trNotFound);
        }
        EXPECT_TRUE(NoPageHeld());
        // HasFailure looks at the whole running test, so an earlier non-fatal failure also makes
        // this false.
        return !::testing::Test::HasFailure();
    }
};

TEST_P(TreeModel, FollowsTheModelDownToEmpty) {
    const ModelConfig &config = GetParam();
    MakeTreeTable("model", config.Shape, ModelDriver::Records);
    TIndexTree &tree = Tree(1);
    Model model{ModelOrder(TestedIndex(config))};
    ModelDriver driver(config);
    // Samples come from their own generator, so changing how often or how much Matches checks
    // leaves the driver's operations as they were.
    std::mt19937 samples(config.Seed * 7);
    int64_t steps = 0;
    int64_t refused = 0;
    while (true) {
        const ModelOperation operation = driver.Next(model);
        if (driver.Done())
            break;
        if (operation.Insert) {
            const std::vector<uint8_t> key = KeyOf(operation.Values, operation.Entry.RecordID);
            if (driver.Refused(model, operation)) {
                ++refused;
                // Both the query and the insert itself must report the duplicate. Apply then
                // leaves the model alone, so the next Matches also shows that the refused insert
                // left no trace in the tree.
                ASSERT_TRUE(tree.IsDuplicateKey(key.data()));
                ASSERT_EQ(ErrorOf([&] { tree.AddKey(key.data(), operation.Entry.RecordNumber); }), DUVUZO_KEYVIOL);
            } else {
                ASSERT_FALSE(tree.IsDuplicateKey(key.data()));
                tree.AddKey(key.data(), operation.Entry.RecordNumber);
            }
        } else {
            // The key has to be built before Apply erases the entry that the iterator points to.
            const auto victim = std::next(model.begin(), std::ptrdiff_t(operation.Victim));
            tree.DeleteKey(KeyOf(victim->first, victim->second.RecordID).data());
        }
        driver.Apply(model, operation);
        Flush();
        ++steps;
        // Every step while the tree is small, then every few.
        const size_t stride = model.size() < 64 ? 1 : 1 + model.size() / 16;
        // With 63 keys each step is checked; with 64 the stride is 1 + 4 = 5, and with 640 it is
        // 41. A check reads the whole tree, so its cost grows with the model.
        if (steps % int64_t(stride) == 0) {
            ASSERT_TRUE(Matches(model, samples)) << "after step " << steps;
        }
    }
    ASSERT_TRUE(Matches(model, samples));
    EXPECT_EQ(Store().GetRootPageNumber(), 0);
    // Growing to the peak and back takes 2 * Peak steps at the least, 3000 for a peak of 1500.
    // More than that means some draws went against the phase or were refused.
    EXPECT_GT(steps, 2 * config.Peak);
    if (TestedIndex(config).Unique) {
        EXPECT_GT(refused, 0);
    }
    // A run could match the model without ever splitting or merging a page. These counters make
    // sure that each kind of page change really happened, in both directions where there are two.
    const TTreeStatistics &done = tree.Statistics();
    EXPECT_GT(done.Splits, 0);
    EXPECT_GT(done.RootGrowths, 1);
    EXPECT_GT(done.MergesLeft, 0);
    EXPECT_GT(done.MergesRight, 0);
    EXPECT_GT(done.RedistributionsLeft, 0);
    EXPECT_GT(done.RedistributionsRight, 0);
    EXPECT_GT(done.RootCollapses, 1);
    // Everything the tree held went back to the free chain.
    TIndexSpaceStats space;
    EXPECT_EQ(tree.GetIndexSpaceStats(space), trFound);
    EXPECT_EQ(space.ExternalCount + space.InternalCount, 0);
}

// The configuration's name becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Indexes, TreeModel, ::testing::ValuesIn(ModelConfigs()),
                         [](const ::testing::TestParamInfo<ModelConfig> &Info) { return Info.param.Name; });

} // namespace
} // namespace engine::testing
