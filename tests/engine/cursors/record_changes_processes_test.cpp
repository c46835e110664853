// Record changes between two processes: an edit's record lock keeps the
// other process out, and a change the other process made since a record
// was read is found (8708) rather than written over; a memo it rewrote is
// read again through the record's slot.
#include <functional>

#include "engine/storage/errors/engine_error.h"
#include "record_changes_fixture.h"

namespace engine {
namespace {

using namespace engine::testing;

class RecordChangeProcesses : public RecordChangeTest {
protected:
    void SetUp() override {
        RecordChangeTest::SetUp();
        MakeItems(
            {{.Code = 1, .Name = "um", .Shelf = 10, .Notes = "nota antiga"}, {.Code = 2, .Name = "dois", .Shelf = 20}});
        FCursors.clear();
    }

    // Runs Body on a cursor of its own session in a second process, which
    // says 'd' when done and waits for the word to end.
    std::unique_ptr<ChildProcess> Other(std::function<void(RecordChangeTest &, TDataCursor &)> Body) {
        return std::make_unique<ChildProcess>(FComponent, [this, Body](ChildProcess &Child) {
            TDataSession &session = *StartDataSession(Engine());
            session.SetLockRetries(2);
            session.SetLockWait(5);
            TDataCursor &cursor = OpenItems(false, &Database(&session));
            const uint16_t error = ErrorOf([&] { Body(*this, cursor); });
            Child.Signal('d');
            Child.WaitForParent();
            FCursors.clear();
            return error;
        });
    }
};

// Another process's pessimistic edit holds the record: 10258, until the
// edit is cancelled.
TEST_F(RecordChangeProcesses, AnEditInAnotherProcessHoldsTheRecord) {
    auto holder = Other([](RecordChangeTest &T, TDataCursor &C) { T.Edit(C, 1); });
    ASSERT_EQ(holder->WaitForChild(), 'd');
    TDataCursor &cursor = OpenItems();
    std::vector<uint8_t> buffer = Current(cursor, 1);
    EXPECT_EQ(ErrorOf([&] { cursor.GetCurrentRecord(buffer.data(), true); }), DUVUZO_RECLOCKFAILED);
    EXPECT_EQ(ErrorOf([&] { cursor.DeleteRecord(buffer.data(), false); }), DUVUZO_RECLOCKFAILED);
    EXPECT_EQ(cursor.DataTable()->RecordCount(), 2);
    holder->Tell('g');
    EXPECT_EQ(holder->Join(), 0);
    EXPECT_EQ(cursor.GetCurrentRecord(buffer.data(), true), 0);
    cursor.CancelRecord();
}

// What the other process did to record 1 after this one read it, and how
// this one's change of it is refused.
TEST_F(RecordChangeProcesses, AChangeByAnotherProcessIsNotWrittenOver) {
    struct Case {
        const char *Name;
        TLockProtocol Protocol;
        // Before the other process acts: the edit begun under the
        // optimistic protocol.
        bool EditFirst;
        std::function<void(RecordChangeTest &, TDataCursor &)> Theirs;
        std::function<void(TDataCursor &, std::vector<uint8_t> &)> Mine;
    };
    auto modify = [](RecordChangeTest &T, TDataCursor &C) {
        std::vector<uint8_t> buffer = T.Edit(C, 1);
        T.Fill(C, buffer, {.Code = 1, .Name = "deles", .Shelf = 10});
        C.ModifyRecord(buffer.data(), true, false, false);
    };
    auto remove = [](RecordChangeTest &T, TDataCursor &C) {
        std::vector<uint8_t> buffer = T.Current(C, 1);
        C.DeleteRecord(buffer.data(), false);
    };
    auto myModify = [](TDataCursor &C, std::vector<uint8_t> &Buffer) {
        C.ModifyRecord(Buffer.data(), true, false, false);
    };
    auto myEdit = [](TDataCursor &C, std::vector<uint8_t> &Buffer) { C.GetCurrentRecord(Buffer.data(), true); };
    auto myDelete = [](TDataCursor &C, std::vector<uint8_t> &Buffer) { C.DeleteRecord(Buffer.data(), false); };
    const std::vector<Case> cases = {
        {"optimistic modify after their modify", lpOptimistic, true, modify, myModify},
        {"optimistic modify after their delete", lpOptimistic, true, remove, myModify},
        {"pessimistic edit after their modify", lpPessimistic, false, modify, myEdit},
        {"pessimistic edit after their delete", lpPessimistic, false, remove, myEdit},
        {"delete after their modify", lpPessimistic, false, modify, myDelete},
        {"delete after their delete", lpPessimistic, false, remove, myDelete},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        MakeItems({{.Code = 1, .Name = "um", .Shelf = 10}, {.Code = 2, .Name = "dois", .Shelf = 20}});
        FCursors.clear();
        FSession->SetLockProtocol(c.Protocol);
        TDataCursor &cursor = OpenItems();
        std::vector<uint8_t> buffer = Current(cursor, 1);
        if (c.EditFirst) {
            ASSERT_EQ(cursor.GetCurrentRecord(buffer.data(), true), 0);
        }
        Fill(cursor, buffer, {.Code = 1, .Name = "meu", .Shelf = 10});
        auto other = Other(c.Theirs);
        ASSERT_EQ(other->WaitForChild(), 'd');
        other->Tell('g');
        ASSERT_EQ(other->Join(), 0);
        const std::string theirs = Dump(cursor);
        EXPECT_EQ(ErrorOf([&] { c.Mine(cursor, buffer); }), DUVUZO_KEYORRECDELETED);
        cursor.CancelRecord();
        EXPECT_EQ(Dump(cursor), theirs);
        ExpectValid(cursor);
        FCursors.clear();
    }
    FSession->SetLockProtocol(lpPessimistic);
}

// A memo the other process rewrote after this one read the record is read
// again through the record's slot: the new value, not the old one.
TEST_F(RecordChangeProcesses, ARewrittenMemoIsReadThroughTheSlot) {
    TDataCursor &cursor = OpenItems();
    std::vector<uint8_t> buffer = Current(cursor, 1);
    auto other = Other([](RecordChangeTest &T, TDataCursor &C) {
        std::vector<uint8_t> theirs = T.Edit(C, 1);
        T.Fill(C, theirs, {.Code = 1, .Name = "um", .Shelf = 10, .Notes = "nota nova, mais longa que a antiga"});
        C.ModifyRecord(theirs.data(), true, false, false);
    });
    ASSERT_EQ(other->WaitForChild(), 'd');
    other->Tell('g');
    ASSERT_EQ(other->Join(), 0);
    int32_t size = 0;
    cursor.OpenBlob(ItemNotes, buffer.data(), bmReadOnly, false, false, size);
    std::string value(static_cast<size_t>(size), '\0');
    int32_t actual = 0;
    cursor.GetBlob(ItemNotes, buffer.data(), 0, value.data(), size, actual, false);
    EXPECT_EQ(value, "nota nova, mais longa que a antiga");
    cursor.FreeBlob(ItemNotes, buffer.data(), false, false);
}

} // namespace
} // namespace engine
