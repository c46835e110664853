// Two processes on one table: B walks it with GetNextRecord while A, in a
// forked process, deletes and inserts records under the write lock between
// every two of B's reads. B never returns a record deleted before the read,
// never returns a record twice or out of order, returns every record that
// stayed, and ends at EOF; with strict change detection and without.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "navigation_fixture.h"

namespace engine::testing {
namespace {

constexpr int Rows = 120;
constexpr int Steps = 150;

// The changes both processes agree on: at each step one live code goes
// (when any is left) and a new one comes.
class ChangeScript {
public:
    ChangeScript() {
        for (int i = 0; i < Rows; ++i)
            FLive.insert(i * 10);
    }
    const std::set<int32_t> &Live() const { return FLive; }
    // The code deleted (-1 for none) and the code inserted at this step.
    std::pair<int32_t, int32_t> Next() {
        int32_t gone = -1;
        if (!FLive.empty()) {
            auto it = FLive.begin();
            std::advance(it, FRandom() % FLive.size());
            gone = *it;
            FLive.erase(it);
        }
        const int32_t added = int32_t(FRandom() % (Rows * 10 + 50)) * 10 + 5 + int32_t(FStep++ % 5);
        if (!FLive.insert(added).second)
            return {gone, -1};
        return {gone, added};
    }

private:
    std::set<int32_t> FLive;
    std::mt19937 FRandom{17};
    int32_t FStep = 0;
};

struct WalkCase {
    bool Strict;
    int32_t Index;
};

class TwoProcesses : public NavigationTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(TwoProcesses, AWalkAbsorbsAnotherProcesssChanges) {
    const WalkCase param = GetParam();
    MakeNavTable("dois");
    {
        TableBuilder builder(OpenRows("dois"));
        for (int i = 0; i < Rows; ++i)
            Add(builder, {.Code = i * 10, .Name = "d"});
        FCursors.clear();
    }
    ChildProcess writer(FComponent, [&](ChildProcess &Child) {
        TDataDirectory &db = Database(StartDataSession(Engine()));
        std::unique_ptr<TDataCursor> finder = NewCursor("dois", false, &db);
        std::unique_ptr<TDataCursor> changer = NewCursor("dois", false, &db);
        finder->OpenCursor();
        changer->OpenCursor();
        TableBuilder builder(*changer);
        ChangeScript script;
        while (Child.WaitForParent() == 'c') {
            const auto [gone, added] = script.Next();
            if (gone >= 0) {
                if (!finder->SearchIndex(CodeKey(gone).data(), false, false))
                    return 2;
                const int32_t number = finder->GetPhysicalRecordNumber();
                finder->ReadUnlockTable();
                builder.Delete(number);
            }
            if (added >= 0)
                builder.Insert([&](TDataCursor &Cursor, uint8_t *Record) {
                    Cursor.PutField(RowCode, Record, &added);
                    Cursor.PutField(RowName, Record, "a");
                });
            Child.Signal('d');
        }
        return 0;
    });

    FSession->SetStrictChangeDetection(param.Strict);
    TDataCursor &cursor = OpenRows("dois");
    UseIndex(cursor, param.Index);
    ChangeScript script;
    std::set<int32_t> stayed = script.Live();
    std::vector<int32_t> codes, numbers;
    std::vector<uint8_t> record(size_t(cursor.RecordSize()));
    uint16_t result = 0;
    for (int step = 0; step < Steps + Rows * 2; ++step) {
        if (step < Steps) {
            writer.Tell('c');
            ASSERT_EQ(writer.WaitForChild(), 'd');
            const auto [gone, added] = script.Next();
            (void)added;
            stayed.erase(gone);
        }
        result = cursor.GetNextRecord(record.data());
        if (result != 0)
            break;
        int32_t code = 0;
        bool blank = false;
        cursor.GetField(RowCode, record.data(), &code, blank);
        ASSERT_TRUE(script.Live().contains(code)) << "record " << code << " was deleted before step " << step;
        codes.push_back(code);
        numbers.push_back(TDataCursor::GetRecordNo(record.data()));
    }
    writer.Tell('q');
    EXPECT_EQ(writer.Join(), 0);
    EXPECT_EQ(result, DUVUZO_EOF);
    EXPECT_TRUE(cursor.IsEOF());
    // In order and each once: codes in the index's order, slots in
    // physical order.
    const std::vector<int32_t> &walked = param.Index == ByCode ? codes : numbers;
    EXPECT_TRUE(std::adjacent_find(walked.begin(), walked.end(), std::greater_equal<>()) == walked.end());
    for (int32_t code : stayed)
        EXPECT_TRUE(std::find(codes.begin(), codes.end(), code) != codes.end()) << "record " << code << " skipped";
}

INSTANTIATE_TEST_SUITE_P(Walks, TwoProcesses,
                         ::testing::Values(WalkCase{true, ByCode}, WalkCase{false, ByCode},
                                           WalkCase{true, int32_t(NoIndexPos)}, WalkCase{false, int32_t(NoIndexPos)}),
                         [](const auto &Info) {
                             return std::string(Info.param.Strict ? "Strict" : "Loose") +
                                    (Info.param.Index == ByCode ? "ByCode" : "Physical");
                         });

// Before the first record of a view, a change by another process between
// the move there and the next step must not cost the view its first record:
// the step still lands on it, with and without a range.
struct EdgeCase {
    bool Strict;
    bool Ranged;
};

class EdgeAfterChange : public NavigationTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(EdgeAfterChange, TheFirstStepFromBeforeTheFirstRecordLandsOnIt) {
    const EdgeCase param = GetParam();
    MakeNavTable("tres");
    {
        TableBuilder builder(OpenRows("tres"));
        for (int i = 0; i < Rows; ++i)
            Add(builder, {.Code = i * 10, .Name = "t"});
        FCursors.clear();
    }
    ChildProcess writer(FComponent, [&](ChildProcess &Child) {
        TDataDirectory &db = Database(StartDataSession(Engine()));
        std::unique_ptr<TDataCursor> changer = NewCursor("tres", false, &db);
        changer->OpenCursor();
        TableBuilder builder(*changer);
        int32_t code = 3;
        while (Child.WaitForParent() == 'c') {
            builder.Insert([&](TDataCursor &Cursor, uint8_t *Record) {
                Cursor.PutField(RowCode, Record, &code);
                Cursor.PutField(RowName, Record, "n");
            });
            code += 10;
            Child.Signal('d');
        }
        return 0;
    });

    FSession->SetStrictChangeDetection(param.Strict);
    TDataCursor &cursor = OpenRows("tres");
    UseIndex(cursor, ByCode);
    int32_t expected = 0;
    if (param.Ranged) {
        std::vector<uint8_t> low(size_t(cursor.RecordSize())), high(size_t(cursor.RecordSize()));
        const int32_t from = 500, to = 800;
        cursor.InitRecord(low.data());
        cursor.InitRecord(high.data());
        cursor.PutField(RowCode, low.data(), &from);
        cursor.PutField(RowCode, high.data(), &to);
        cursor.SetRange(false, low.data(), 1, high.data(), 1);
        expected = from;
    }
    std::vector<uint8_t> record(size_t(cursor.RecordSize()));
    for (int round = 0; round < 3; ++round) {
        cursor.SetToBegin();
        writer.Tell('c');
        ASSERT_EQ(writer.WaitForChild(), 'd');
        ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
        int32_t code = -1;
        bool blank = false;
        cursor.GetField(RowCode, record.data(), &code, blank);
        EXPECT_EQ(code, expected) << "round " << round;
    }
    writer.Tell('q');
    EXPECT_EQ(writer.Join(), 0);
}

INSTANTIATE_TEST_SUITE_P(Edges, EdgeAfterChange,
                         ::testing::Values(EdgeCase{true, false}, EdgeCase{false, false}, EdgeCase{true, true},
                                           EdgeCase{false, true}),
                         [](const auto &Info) {
                             return std::string(Info.param.Strict ? "Strict" : "Loose") +
                                    (Info.param.Ranged ? "Ranged" : "Whole");
                         });

} // namespace
} // namespace engine::testing
