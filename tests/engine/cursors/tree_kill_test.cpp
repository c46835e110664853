// A writer killed in the middle of a key change: a forked child runs the
// model's inserts and deletes, each ended by a flush, and kills itself at a
// chosen step of the tree (a page fetch, a split, a merge, a
// redistribution, a root growth or collapse). Opened again, the table's
// index verifies and holds exactly the keys of the changes that finished.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <map>
#include <set>

#include "tree_model.h"

namespace engine::testing {
namespace {

// Counts the tree's steps, and kills the process at the KillAt-th.
class StepCounter : public TTreeObserver {
public:
    explicit StepCounter(int64_t KillAt = 0) : FKillAt(KillAt) {}
    void TreeStep(TTreeStep Step, int32_t) override {
        Kinds.push_back(Step);
        if (static_cast<int64_t>(Kinds.size()) == FKillAt)
            kill(getpid(), SIGKILL);
    }
    std::vector<TTreeStep> Kinds;

private:
    int64_t FKillAt;
};

const ModelConfig &KillConfig() {
    // Keys of a fifth of a page: four to a page, so that a few dozen keys
    // make a tree of several levels that splits, merges and redistributes.
    static const ModelConfig config{
        .Name = "kill",
        .Shape = {.PageSize = 1024,
                  .NameLength = 200,
                  .Indexes = {IndexShape{.Fields = {CodeField}}, IndexShape{.Fields = {NameField}, .Unique = false}}},
        .Peak = 50,
        .Seed = 31,
        .MaxNameChars = 3};
    return config;
}

class TreeKill : public TreeTest {
protected:
    // An index cache of a few pages: a change fills it, and nothing of the
    // change may be written to make room.
    void Configure(TDataEngine &Engine) override {
        TreeTest::Configure(Engine);
        Engine.SetMaxIndexBufferCount(6);
        WaitOutKilledWriters(Engine);
    }

    // Runs the model's operations on the table, each ended by a flush;
    // Done is told after each.
    void RunOperations(TTreeObserver &Observer, const std::function<void()> &Done) {
        Tree(1).SetObserver(&Observer);
        Model model{ModelOrder(TestedIndex(KillConfig()))};
        ModelDriver driver(KillConfig());
        for (;;) {
            const ModelOperation operation = driver.Next(model);
            if (driver.Done())
                break;
            if (operation.Insert) {
                FTree->AddKey(KeyOf(operation.Values, operation.Entry.RecordID).data(), operation.Entry.RecordNumber);
            } else {
                const auto victim = std::next(model.begin(), std::ptrdiff_t(operation.Victim));
                FTree->DeleteKey(KeyOf(victim->first, victim->second.RecordID).data());
            }
            driver.Apply(model, operation);
            Flush();
            Done();
        }
    }

    // The model after its first Count operations.
    Model ModelAfter(int Count) {
        Model model{ModelOrder(TestedIndex(KillConfig()))};
        ModelDriver driver(KillConfig());
        for (int i = 0; i < Count; ++i)
            driver.Apply(model, driver.Next(model));
        return model;
    }

    void Restore() {
        CloseTreeTable();
        WriteFile(FDataPath, FData);
        WriteFile(FIndexPath, FIndex);
    }

    std::string FDataPath, FIndexPath;
    std::vector<uint8_t> FData, FIndex;
};

TEST_F(TreeKill, AKilledWriterLeavesTheIndexAsItsLastFinishedChangeLeftIt) {
    MakeTreeTable("killed", KillConfig().Shape, ModelDriver::Records);
    FDataPath = Table().DataFile().FileName();
    FIndexPath = Table().IndexFile().FileName();
    CloseTreeTable();
    FData = FileBytes(FDataPath);
    FIndex = FileBytes(FIndexPath);

    // The undisturbed run, here: every step and where each change ends.
    std::vector<int64_t> ends;
    StepCounter dry;
    ReopenTreeTable("killed");
    RunOperations(dry, [&] { ends.push_back(int64_t(dry.Kinds.size())); });

    // Every step but the fetches, every 31st fetch, and the first step of
    // each kind.
    std::vector<int64_t> kills;
    std::set<TTreeStep> kinds;
    int64_t fetches = 0;
    for (size_t i = 0; i < dry.Kinds.size(); ++i) {
        const TTreeStep kind = dry.Kinds[i];
        const bool fetch = kind == TTreeStep::PageFetch;
        if (kinds.insert(kind).second || !fetch || ++fetches % 31 == 0)
            kills.push_back(int64_t(i) + 1);
    }
    for (TTreeStep kind :
         {TTreeStep::PageFetch, TTreeStep::Split, TTreeStep::RootGrowth, TTreeStep::MergeLeft, TTreeStep::MergeRight,
          TTreeStep::RedistributeLeft, TTreeStep::RedistributeRight, TTreeStep::RootCollapse, TTreeStep::LeafRemoval})
        ASSERT_EQ(kinds.count(kind), 1u) << int(kind);
    for (int64_t killAt : kills) {
        SCOPED_TRACE(::testing::Message() << "killed at step " << killAt);
        Restore();
        ChildProcess child(FComponent, [&](ChildProcess &Child) {
            // The child's engine is its own: its table is opened anew.
            auto table = Open(Database(StartDataSession(Engine())), "killed");
            FTable = std::move(table);
            StepCounter counter(killAt);
            RunOperations(counter, [&] { Child.Signal('d'); });
            return 0;
        });
        int finished = 0;
        while (child.WaitForChild() == 'd')
            ++finished;
        ASSERT_EQ(child.Join(), -1);
        const int64_t expected = std::lower_bound(ends.begin(), ends.end(), killAt) - ends.begin();
        ASSERT_EQ(finished, expected);

        ReopenTreeTable("killed");
        Tree(1);
        const TIndexVerifyReport report = Verify();
        ASSERT_TRUE(report.Valid) << report.Text;
        const Model model = ModelAfter(finished);
        std::vector<std::pair<std::vector<uint8_t>, int32_t>> keys;
        for (const auto &[values, entry] : model)
            keys.emplace_back(KeyOf(values, entry.RecordID), entry.RecordNumber);
        ASSERT_EQ(LeafWalk(), keys);
    }
}

} // namespace
} // namespace engine::testing
