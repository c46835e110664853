// A live result over a range of a table's key is the caller's cursor on the
// table: each row it hands over is the whole record it stands on (header,
// columns the statement did not select, computed columns), whatever was
// changed before the step and by whom, and edits and deletes through it
// change that record and nothing else of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "engine/sessions/data_session.h"
#include "statement_fixture.h"

namespace engine::testing {
namespace {

constexpr const char *RangeSql = "SELECT k, x, x * y FROM r WHERE k BETWEEN ? AND ? ORDER BY k";

// r: k 1..60 (the primary key) loaded in a shuffled order, x, y and a note
// that no statement here selects.
class LiveRangeRows : public StatementTest {
protected:
    struct Row {
        int32_t X = 0;
        double Y = 0;
        std::string Note;
    };

    void SetUp() override {
        StatementTest::SetUp();
        ChangeIn(Database(), "CREATE TABLE r (k INTEGER, x INTEGER, y FLOAT, note VARCHAR(12), PRIMARY KEY (k))");
        for (int32_t i = 1; i <= 60; ++i) {
            const int32_t k = i * 37 % 61;
            FModel[k] = {k % 9, k / 4.0, "n" + std::to_string(k)};
            ChangeIn(Database(), "INSERT INTO r (k, x, y, note) VALUES (" + std::to_string(k) + ", " +
                                     std::to_string(k % 9) + ", " + std::to_string(k) + " / 4.0, 'n" +
                                     std::to_string(k) + "')");
        }
        PrepareText(RangeSql, true);
    }

    TDataDirectory &OtherSession() {
        TDataSession *session = StartDataSession(Engine());
        session->SetPrivateDirectory(FPrivate.Path());
        return Database(session);
    }

    // The live result over Low..High, read from its start.
    TDataCursor &Range(int32_t Low, int32_t High) {
        TDataCursor *result = Execute({IntParam(Low), IntParam(High)});
        EXPECT_NE(result, nullptr);
        EXPECT_TRUE(FRun->IsLiveResult());
        result->SetToBegin();
        return *result;
    }

    // Every record of r by key, as a cursor of its own reads it.
    std::map<int32_t, std::vector<uint8_t>> Records() {
        std::unique_ptr<TDataCursor> cursor = NewCursor("r");
        cursor->OpenCursor();
        std::map<int32_t, std::vector<uint8_t>> records;
        std::vector<uint8_t> record(static_cast<size_t>(cursor->RecordSize()));
        cursor->SetToBegin();
        while (cursor->GetNextRecord(record.data()) == 0) {
            int32_t k = 0;
            bool blank = false;
            cursor->GetField(1, record.data(), &k, blank);
            records[k] = record;
        }
        cursor->CloseCursor(false);
        return records;
    }

    // The key of a row of the live result, after checking that the row is
    // its record whole: the bytes of every column, the record's id and hash,
    // and the computed column worked out from them.
    int32_t WholeRow(TDataCursor &Result, const std::vector<uint8_t> &Buffer) {
        int32_t k = 0;
        bool blank = true;
        Result.GetField(1, Buffer.data(), &k, blank);
        EXPECT_FALSE(blank);
        const std::map<int32_t, std::vector<uint8_t>> records = Records();
        const auto record = records.find(k);
        if (record == records.end()) {
            ADD_FAILURE() << "row " << k << " has no record";
            return k;
        }
        const size_t length = static_cast<size_t>(Result.GetPhysicalRecordSize());
        EXPECT_EQ(std::memcmp(Buffer.data(), record->second.data(), length), 0) << "row " << k;
        int32_t id = 0;
        Result.GetField(-1, Buffer.data(), &id, blank);
        EXPECT_EQ(id, TDataCursor::GetRecordID(record->second.data()));
        TMD5Digest hash{};
        Result.GetField(-2, Buffer.data(), &hash, blank);
        EXPECT_EQ(hash, TDataCursor::GetRecordHash(record->second.data()));
        double product = 0;
        Result.GetField(3, Buffer.data(), &product, blank);
        EXPECT_FALSE(blank);
        EXPECT_EQ(product, FModel.at(k).X * FModel.at(k).Y) << "row " << k;
        return k;
    }

    // The keys a step forward (backward) reaches from where Result stands.
    int32_t Step(TDataCursor &Result, std::vector<uint8_t> &Buffer, bool Forward = true) {
        const uint16_t status = Forward ? Result.GetNextRecord(Buffer.data()) : Result.GetPriorRecord(Buffer.data());
        return status == 0 ? WholeRow(Result, Buffer) : 0;
    }

    // r read by a statement of its own against the model.
    void ExpectTheModel() {
        std::vector<TextRow> expected;
        for (const auto &[k, row] : FModel) {
            std::ostringstream y;
            y << row.Y;
            expected.push_back({std::to_string(k), std::to_string(row.X), y.str(), row.Note});
        }
        TQueryStatement select(Database());
        select.PrepareStatement("SELECT k, x, y, note FROM r ORDER BY k");
        TDataCursor *result = nullptr;
        std::string plan;
        select.ExecuteStatement(result, 0, {}, false, plan);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(RowsOf(*result), expected);
    }

    std::map<int32_t, Row> FModel;
};

// Read forward and back, over ranges that are the whole table, part of it,
// one key and none.
TEST_F(LiveRangeRows, EachRowIsItsRecordWhole) {
    for (const auto &[low, high] : {std::pair{10, 40}, std::pair{1, 60}, std::pair{41, 41}, std::pair{70, 80}}) {
        SCOPED_TRACE(std::to_string(low) + ".." + std::to_string(high));
        TDataCursor &result = Range(low, high);
        std::vector<uint8_t> buffer(static_cast<size_t>(result.RecordSize()));
        std::vector<int32_t> forward, backward, expected;
        for (int32_t k = low; k <= std::min(high, 60); ++k)
            expected.push_back(k);
        while (const int32_t k = Step(result, buffer))
            forward.push_back(k);
        result.SetToEnd();
        while (const int32_t k = Step(result, buffer, false))
            backward.insert(backward.begin(), k);
        EXPECT_EQ(forward, expected);
        EXPECT_EQ(backward, expected);
    }
}

// An edit or a delete through the row the result stands on: the record
// keeps every column the edit did not set, and the result goes on from it.
TEST_F(LiveRangeRows, EditsAndDeletesThroughItKeepEveryColumn) {
    const int32_t seven = 7;
    struct Flow {
        const char *Name;
        // Acts on the row in Stepped (the row stands on it); the key it
        // deletes, else 0.
        std::function<int32_t(TDataCursor &Result, std::vector<uint8_t> &Stepped)> Act;
    };
    const std::vector<Flow> flows = {
        {"an edit of the record as locked",
         [&](TDataCursor &Result, std::vector<uint8_t> &Stepped) {
             EXPECT_EQ(Result.GetCurrentRecord(Stepped.data(), true), 0);
             Result.PutField(2, Stepped.data(), &seven);
             Result.ModifyRecord(Stepped.data(), true, false, false);
             return 0;
         }},
        {"an edit of the row as the step gave it",
         [&](TDataCursor &Result, std::vector<uint8_t> &Stepped) {
             std::vector<uint8_t> locked = Stepped;
             EXPECT_EQ(Result.GetCurrentRecord(locked.data(), true), 0);
             Result.PutField(2, Stepped.data(), &seven);
             Result.ModifyRecord(Stepped.data(), true, false, false);
             return 0;
         }},
        {"a delete",
         [&](TDataCursor &Result, std::vector<uint8_t> &Stepped) {
             Result.DeleteRecord(Stepped.data(), false);
             return 1;
         }},
    };
    int32_t low = 11;
    for (const Flow &flow : flows) {
        SCOPED_TRACE(flow.Name);
        TDataCursor &result = Range(low, low + 5);
        std::vector<uint8_t> buffer(static_cast<size_t>(result.RecordSize()));
        ASSERT_EQ(Step(result, buffer), low);
        ASSERT_EQ(Step(result, buffer), low + 1);
        if (flow.Act(result, buffer) != 0)
            FModel.erase(low + 1);
        else
            FModel[low + 1].X = seven;
        EXPECT_EQ(Step(result, buffer), low + 2);
        EXPECT_EQ(Step(result, buffer, false), FModel.count(low + 1) != 0 ? low + 1 : low);
        ExpectTheModel();
        low += 10;
    }
}

// Another cursor of this session, another session and another process
// change and delete rows ahead of the one the result stands on: the next
// steps show the records as they are now.
TEST_F(LiveRangeRows, ChangesByOthersShowAtTheNextStep) {
    const auto changes = [](int32_t Low) {
        return std::vector<std::string>{
            "UPDATE r SET y = y + 100, note = 'changed' WHERE k = " + std::to_string(Low + 1),
            "DELETE FROM r WHERE k = " + std::to_string(Low + 2),
            "UPDATE r SET note = 'also' WHERE k = " + std::to_string(Low + 3),
        };
    };
    const std::vector<std::pair<const char *, std::function<void(int32_t Low)>>> changers = {
        {"this session",
         [&](int32_t Low) {
             for (const std::string &sql : changes(Low))
                 ChangeIn(Database(), sql);
         }},
        {"another session",
         [&](int32_t Low) {
             TDataDirectory &other = OtherSession();
             for (const std::string &sql : changes(Low))
                 ChangeIn(other, sql);
         }},
        {"another process", [&](int32_t Low) { ChangeInAnotherProcess(changes(Low)); }},
    };
    int32_t low = 5;
    for (const auto &[name, change] : changers) {
        SCOPED_TRACE(name);
        TDataCursor &result = Range(low, low + 6);
        std::vector<uint8_t> buffer(static_cast<size_t>(result.RecordSize()));
        ASSERT_EQ(Step(result, buffer), low);
        change(low);
        FModel[low + 1].Y += 100;
        FModel[low + 1].Note = "changed";
        FModel.erase(low + 2);
        FModel[low + 3].Note = "also";
        EXPECT_EQ(Step(result, buffer), low + 1);
        EXPECT_EQ(Step(result, buffer), low + 3);
        EXPECT_EQ(Step(result, buffer, false), low + 1);
        ExpectTheModel();
        low += 15;
    }
}

// A transaction of the session changes the records ahead of the result and
// is rolled back between its steps: each step shows the records as they
// stand then, a key moved out of the range and a deleted record gone while
// the change holds, back once it is undone (the result's kept keys, bitmap
// and read-ahead copies are of the range before).
TEST_F(LiveRangeRows, ARolledBackChangeShowsAsUndoneAtTheNextStep) {
    const int32_t low = 20;
    TDataCursor &result = Range(low, low + 6);
    std::vector<uint8_t> buffer(static_cast<size_t>(result.RecordSize()));
    ASSERT_EQ(Step(result, buffer), low);
    const std::map<int32_t, Row> before = FModel;
    ChangeIn(Database(), "START TRANSACTION");
    ChangeIn(Database(), "UPDATE r SET y = y + 100 WHERE k = " + std::to_string(low + 1));
    ChangeIn(Database(), "UPDATE r SET k = 100 WHERE k = " + std::to_string(low + 2));
    ChangeIn(Database(), "DELETE FROM r WHERE k = " + std::to_string(low + 3));
    FModel[low + 1].Y += 100;
    FModel[100] = FModel[low + 2];
    FModel.erase(low + 2);
    FModel.erase(low + 3);
    EXPECT_EQ(Step(result, buffer), low + 1);
    EXPECT_EQ(Step(result, buffer), low + 4);
    ChangeIn(Database(), "ROLLBACK");
    FModel = before;
    EXPECT_EQ(Step(result, buffer, false), low + 3);
    EXPECT_EQ(Step(result, buffer, false), low + 2);
    EXPECT_EQ(Step(result, buffer, false), low + 1);
    EXPECT_EQ(Step(result, buffer), low + 2);
    ExpectTheModel();
}

// A cached copy of the result, edited and applied back, changes the
// column it set and keeps those the statement did not select.
TEST_F(LiveRangeRows, ACachedCopyAppliedBackKeepsTheOtherColumns) {
    TDataCursor &result = Range(20, 25);
    TDataCursor *copy = result.GetCachedUpdatesCursor();
    std::vector<uint8_t> record(static_cast<size_t>(copy->RecordSize()));
    copy->SetToBegin();
    ASSERT_EQ(copy->GetNextRecord(record.data()), 0);
    const int32_t eight = 8;
    copy->PutField(copy->FieldNumberByName("x"), record.data(), &eight);
    copy->ModifyRecord(record.data(), true, true, false);
    copy->ApplyCachedUpdatesToCursor(result, false);
    FModel[20].X = eight;
    ExpectTheModel();
}

} // namespace
} // namespace engine::testing
