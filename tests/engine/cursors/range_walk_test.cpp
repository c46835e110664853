// A walk through a range knows the entry it stands on lies within the range
// and does not compare the record's key with the bounds again. That must not
// outlive what it was true of: records moved out of the range or into it
// ahead of the walk, the record stood on moved away, by whoever changes them,
// and the range itself changed under the walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/sessions/data_session.h"
#include "navigation_fixture.h"

namespace engine::testing {
namespace {

enum class Change { MovedByOtherCursor, MovedByOtherSession, MovedByOtherProcess, NarrowedAhead, NarrowedBehind };

// The walk's range, the code it stands on when the change comes, and the
// codes the moves take out of it and bring into it.
constexpr int32_t Low = 10, High = 30, StoodOn = 15;
constexpr int32_t Rows = 60;

class RangeWalk : public NavigationTest, public ::testing::WithParamInterface<Change> {
protected:
    // Codes 1..Rows stored in an order unlike the index's.
    void MakeRows() {
        MakeNavTable("faixa", 4096);
        TDataCursor &cursor = OpenRows("faixa");
        std::vector<int32_t> codes(Rows);
        std::iota(codes.begin(), codes.end(), 1);
        std::shuffle(codes.begin(), codes.end(), std::mt19937(5));
        {
            TableBuilder builder(cursor);
            for (int32_t code : codes)
                Add(builder, {.Code = code, .Name = "antes"});
        }
        FCursors.clear();
    }
    static std::vector<uint8_t> CodeRecord(TDataCursor &Cursor, int32_t Code) {
        std::vector<uint8_t> record(size_t(Cursor.RecordSize()));
        Cursor.PutField(RowCode, record.data(), &Code);
        return record;
    }
    static void SetCodeRange(TDataCursor &Cursor, int32_t From, int32_t To) {
        Cursor.SetRange(false, CodeRecord(Cursor, From).data(), 1, CodeRecord(Cursor, To).data(), 1);
    }
    // The record of code From given code To and Name.
    static void Recode(TDataCursor &Cursor, int32_t From, int32_t To, const std::string &Name) {
        UseIndex(Cursor, ByCode);
        std::vector<uint8_t> record(size_t(Cursor.RecordSize()));
        ASSERT_TRUE(Cursor.Find(true, CodeKey(From).data(), 1, false, 0, nullptr));
        ASSERT_EQ(Cursor.GetCurrentRecord(record.data(), true), 0);
        Cursor.PutField(RowCode, record.data(), &To);
        Cursor.PutField(RowName, record.data(), Name.c_str());
        Cursor.ModifyRecord(record.data(), true, false, false);
    }
    // The record stood on and the next one leave the range; one from past
    // it takes the next one's code.
    static void MoveRecords(TDataCursor &Cursor) {
        Recode(Cursor, StoodOn, 98, "fora");
        Recode(Cursor, StoodOn + 1, 99, "fora");
        Recode(Cursor, 45, StoodOn + 1, "dentro");
    }
    // The code and name of each record the walk reads on to its end.
    static std::vector<std::pair<int32_t, std::string>> WalkOn(TDataCursor &Cursor) {
        std::vector<std::pair<int32_t, std::string>> read;
        std::vector<uint8_t> record(size_t(Cursor.RecordSize()));
        while (Cursor.GetNextRecord(record.data()) == 0) {
            int32_t code = 0;
            bool blank = false;
            Cursor.GetField(RowCode, record.data(), &code, blank);
            char name[RowNameLength + 1] = {};
            Cursor.GetField(RowName, record.data(), name, blank);
            read.emplace_back(code, name);
        }
        return read;
    }
    static std::vector<std::pair<int32_t, std::string>> Codes(int32_t From, int32_t To) {
        std::vector<std::pair<int32_t, std::string>> codes;
        for (int32_t code = From; code <= To; ++code)
            codes.emplace_back(code, "antes");
        return codes;
    }
};

TEST_P(RangeWalk, ReadsOnlyWhatTheRangeHoldsNow) {
    MakeRows();
    std::optional<ChildProcess> writer;
    if (GetParam() == Change::MovedByOtherProcess)
        writer.emplace(FComponent, [&](ChildProcess &Child) {
            TDataDirectory &db = Database(StartDataSession(Engine()));
            std::unique_ptr<TDataCursor> changer = NewCursor("faixa", false, &db);
            changer->OpenCursor();
            if (Child.WaitForParent() != 'c')
                return 1;
            MoveRecords(*changer);
            Child.Signal('d');
            return 0;
        });

    TDataCursor &reader = OpenRows("faixa");
    UseIndex(reader, ByCode);
    SetCodeRange(reader, Low, High);
    reader.SetToBegin();
    std::vector<std::pair<int32_t, std::string>> read = WalkOn(reader), expected = Codes(Low, High);
    ASSERT_EQ(read, expected);
    // Back onto the record the change meets the walk on.
    SetCodeRange(reader, Low, High);
    reader.SetToBegin();
    std::vector<uint8_t> record(size_t(reader.RecordSize()));
    for (int32_t code = Low; code <= StoodOn; ++code)
        ASSERT_EQ(reader.GetNextRecord(record.data()), 0);

    switch (GetParam()) {
    case Change::MovedByOtherCursor:
        MoveRecords(OpenRows("faixa"));
        break;
    case Change::MovedByOtherSession:
        MoveRecords(OpenRows("faixa", &Database(StartDataSession(Engine()))));
        break;
    case Change::MovedByOtherProcess:
        writer->Tell('c');
        ASSERT_EQ(writer->WaitForChild(), 'd');
        EXPECT_EQ(writer->Join(), 0);
        break;
    case Change::NarrowedAhead:
        SetCodeRange(reader, Low, StoodOn + 3);
        break;
    case Change::NarrowedBehind:
        SetCodeRange(reader, StoodOn + 3, High);
        break;
    }
    switch (GetParam()) {
    case Change::NarrowedAhead:
        expected = Codes(StoodOn + 1, StoodOn + 3);
        break;
    case Change::NarrowedBehind:
        expected = Codes(StoodOn + 3, High);
        break;
    default:
        expected = Codes(StoodOn + 1, High);
        expected.front().second = "dentro";
        break;
    }
    EXPECT_EQ(WalkOn(reader), expected);
}

INSTANTIATE_TEST_SUITE_P(Changes, RangeWalk,
                         ::testing::Values(Change::MovedByOtherCursor, Change::MovedByOtherSession,
                                           Change::MovedByOtherProcess, Change::NarrowedAhead, Change::NarrowedBehind),
                         [](const auto &Info) {
                             switch (Info.param) {
                             case Change::MovedByOtherCursor:
                                 return "MovedByOtherCursor";
                             case Change::MovedByOtherSession:
                                 return "MovedByOtherSession";
                             case Change::MovedByOtherProcess:
                                 return "MovedByOtherProcess";
                             case Change::NarrowedAhead:
                                 return "NarrowedAhead";
                             case Change::NarrowedBehind:
                                 return "NarrowedBehind";
                             }
                             return "";
                         });

} // namespace
} // namespace engine::testing
