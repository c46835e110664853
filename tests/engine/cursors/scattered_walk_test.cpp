// A walk in an index's order over records that lie apart copies the records
// of the leaf's next entries when it misses, past the cache. A record
// changed after such a miss and before the step that reaches it must come
// out as changed, whoever changed it: another cursor, another session,
// another process; and a change made inside a transaction and rolled back
// must come out as it was before.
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
// records the first step's miss copied.
constexpr int32_t FirstChanged = 2, LastChanged = 6;

class ScatteredWalk : public NavigationTest, public ::testing::WithParamInterface<Changer> {
protected:
    // Records of codes 1.. over many frames, stored in an order unlike the
    // index's; the cache emptied.
    void MakeScattered() {
        Engine().SetMaxDataBufferSize(1 << 20);
        MakeNavTable("passos", 4096);
        TDataCursor &cursor = OpenRows("passos");
        TDataFile &data = Database().DataTableList().front()->DataFile();
        std::vector<int32_t> codes(size_t(12 * data.FrameBlocks()));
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

TEST_P(ScatteredWalk, AStepSeesTheRecordAsItIsNow) {
    MakeScattered();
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
