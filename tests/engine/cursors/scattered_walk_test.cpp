// A walk in an index's order over records that lie apart copies the records
// of the leaf's next entries when it misses, past the cache, and on along
// the next leaf. A record changed after such a miss and before the step
// that reaches it must come out as changed, whoever changed it: another
// cursor, another session, another process; and a change made inside a
// transaction and rolled back must come out as it was before.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <random>
#include <string>

#include "engine/sessions/data_session.h"
#include "navigation_fixture.h"

namespace engine::testing {
namespace {

enum class Changer { OtherCursor, OtherSession, OtherProcess, RolledBack };

// The codes the test changes: the ones right after the first, whose
// records the first step's miss copied, along its leaf and the next (two
// leaves on pages of 1 KiB hold fewer than 260 entries).
constexpr int32_t FirstChanged = 2, LastChanged = 260;

class ScatteredTable : public NavigationTest {
protected:
    // Records of codes 1.. over Frames frames, stored in an order unlike
    // the index's, indexed on pages of PageSize; the cache emptied.
    void MakeScattered(int32_t Frames = 12, int32_t PageSize = 4096) {
        Engine().SetMaxDataBufferSize(1 << 20);
        MakeNavTable("passos", PageSize);
        TDataCursor &cursor = OpenRows("passos");
        TDataFile &data = Database().DataTableList().front()->DataFile();
        std::vector<int32_t> codes(size_t(Frames * data.FrameBlocks()));
        std::iota(codes.begin(), codes.end(), 1);
        std::shuffle(codes.begin(), codes.end(), std::mt19937(11));
        {
            TableBuilder builder(cursor);
            for (int32_t code : codes)
                Add(builder, {.Code = code, .Name = "antes"});
        }
        FCursors.clear();
    }
    static void Rename(TDataCursor &Cursor, int32_t Code, const std::string &Name) {
        UseIndex(Cursor, ByCode);
        std::vector<uint8_t> record(size_t(Cursor.RecordSize()));
        ASSERT_TRUE(Cursor.Find(true, CodeKey(Code).data(), 1, false, 0, nullptr));
        ASSERT_EQ(Cursor.GetCurrentRecord(record.data(), true), 0);
        Cursor.PutField(RowName, record.data(), Name.c_str());
        Cursor.ModifyRecord(record.data(), true, false, false);
    }
    static void RenameChanged(TDataCursor &Cursor) {
        for (int32_t code = FirstChanged; code <= LastChanged; ++code)
            Rename(Cursor, code, "depois");
    }
    // The code and name of the next record of the walk.
    static std::pair<int32_t, std::string> Step(TDataCursor &Cursor, bool Forward = true) {
        std::vector<uint8_t> record(size_t(Cursor.RecordSize()));
        if ((Forward ? Cursor.GetNextRecord(record.data()) : Cursor.GetPriorRecord(record.data())) != 0)
            return {0, ""};
        int32_t code = 0;
        bool blank = false;
        Cursor.GetField(RowCode, record.data(), &code, blank);
        char name[RowNameLength + 1] = {};
        Cursor.GetField(RowName, record.data(), name, blank);
        return {code, name};
    }
};

class ScatteredWalk : public ScatteredTable, public ::testing::WithParamInterface<Changer> {};

// Each miss of a walk holds the table's lock; the records it copies reach
// past its leaf into the next, so that a walk over many leaves misses about
// once per two of them, whichever way it goes.
TEST_F(ScatteredTable, AMissReadsOnAlongTheNextLeaf) {
    MakeScattered(40, 1024);
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "forward" : "backward");
        FCursors.clear();
        TDataCursor &reader = OpenRows("passos");
        UseIndex(reader, ByCode);
        int64_t nodes = 0, nodeSpace = 0, leaves = 0, leafSpace = 0, keys = 0;
        reader.GetIndexSpaceStats(reader.IndexPos(), nodes, nodeSpace, leaves, leafSpace, keys);
        ASSERT_GE(leaves, 6);
        TDataFile &data = Database().DataTableList().front()->DataFile();
        data.FreeBuffers();
        if (!forward)
            reader.SetToEnd();
        const int32_t misses = data.CacheMisses();
        int64_t walked = 0;
        for (int64_t code = forward ? 1 : keys; code >= 1 && Step(reader, forward).first == code;
             code += forward ? 1 : -1)
            ++walked;
        EXPECT_EQ(walked, keys);
        EXPECT_LE(data.CacheMisses() - misses, (leaves + 1) / 2 + 1);
    }
}

TEST_P(ScatteredWalk, AStepSeesTheRecordAsItIsNow) {
    MakeScattered(18, 1024);
    std::optional<ChildProcess> writer;
    if (GetParam() == Changer::OtherProcess)
        writer.emplace(FComponent, [&](ChildProcess &Child) {
            TDataDirectory &db = Database(StartDataSession(Engine()));
            std::unique_ptr<TDataCursor> changer = NewCursor("passos", false, &db);
            changer->OpenCursor();
            if (Child.WaitForParent() != 'c')
                return 1;
            RenameChanged(*changer);
            Child.Signal('d');
            return 0;
        });

    TDataCursor &reader = OpenRows("passos");
    UseIndex(reader, ByCode);
    TDataFile &data = Database().DataTableList().front()->DataFile();
    Database().DataTableList().front()->FlushBuffers(false, false, false, false, false);
    data.FreeBuffers();
    ASSERT_EQ(Step(reader), std::make_pair(1, std::string("antes")));

    std::string expected = "depois";
    switch (GetParam()) {
    case Changer::OtherCursor:
        RenameChanged(OpenRows("passos"));
        break;
    case Changer::OtherSession:
        RenameChanged(OpenRows("passos", &Database(StartDataSession(Engine()))));
        break;
    case Changer::OtherProcess:
        writer->Tell('c');
        ASSERT_EQ(writer->WaitForChild(), 'd');
        EXPECT_EQ(writer->Join(), 0);
        break;
    case Changer::RolledBack: {
        // Seen inside the transaction, and as before once it is gone.
        Database().StartTransaction();
        RenameChanged(OpenRows("passos"));
        EXPECT_EQ(Step(reader), std::make_pair(FirstChanged, std::string("depois")));
        Database().RollbackTransaction();
        EXPECT_EQ(Step(reader, false), std::make_pair(1, std::string("antes")));
        expected = "antes";
        break;
    }
    }
    for (int32_t code = FirstChanged; code <= LastChanged; ++code)
        EXPECT_EQ(Step(reader), std::make_pair(code, expected));
    // A walk on with nothing changed goes on from the copies its next miss
    // reads.
    const int32_t misses = data.CacheMisses();
    for (int32_t code = LastChanged + 1; code <= LastChanged + 20; ++code)
        EXPECT_EQ(Step(reader), std::make_pair(code, std::string("antes")));
    EXPECT_LE(data.CacheMisses() - misses, 2);
}

INSTANTIATE_TEST_SUITE_P(Changers, ScatteredWalk,
                         ::testing::Values(Changer::OtherCursor, Changer::OtherSession, Changer::OtherProcess,
                                           Changer::RolledBack),
                         [](const auto &Info) {
                             switch (Info.param) {
                             case Changer::OtherCursor:
                                 return "OtherCursor";
                             case Changer::OtherSession:
                                 return "OtherSession";
                             case Changer::OtherProcess:
                                 return "OtherProcess";
                             case Changer::RolledBack:
                                 return "RolledBack";
                             }
                             return "";
                         });

} // namespace
} // namespace engine::testing
