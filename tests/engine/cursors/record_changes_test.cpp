// Appending, modifying and deleting records through a cursor: the checks
// that refuse a record before anything changes, the values a record is
// given, the keys a change touches, lost updates under both lock
// protocols, what triggers see at each step and the error callback's
// answers.
#include <cstring>
#include <functional>
#include <map>

#include "blob_fixture.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/values/sql_literals.h"
#include "platform/rtl/exceptions.h"
#include "record_changes_fixture.h"

namespace engine {
namespace {

using namespace engine::testing;

class RecordChanges : public RecordChangeTest {};

// A refused change leaves everything as it was: no slot taken, no count or
// counter moved, no key added or removed.
TEST_F(RecordChanges, ARefusedChangeLeavesTheTableAsItWas) {
    struct Case {
        const char *Name;
        std::function<void(RecordChangeTest &, TDataCursor &)> Action;
        uint16_t Error;
    };
    const std::vector<Case> cases = {
        {"a primary key that exists",
         [](RecordChangeTest &T, TDataCursor &C) { T.AppendItem(C, {.Code = 2, .Name = "outro", .Shelf = 9}); },
         DUVUZO_KEYVIOL},
        {"a unique secondary key that exists",
         [](RecordChangeTest &T, TDataCursor &C) { T.AppendItem(C, {.Code = 9, .Name = "outro", .Shelf = 20}); },
         DUVUZO_KEYVIOL},
        {"a modify onto another record's unique key",
         [](RecordChangeTest &T, TDataCursor &C) {
             std::vector<uint8_t> buffer = T.Edit(C, 1);
             T.Fill(C, buffer, {.Code = 1, .Name = "um", .Shelf = 30});
             C.ModifyRecord(buffer.data(), true, false, false);
         },
         DUVUZO_KEYVIOL},
        {"a delete without a current record",
         [](RecordChangeTest &T, TDataCursor &C) {
             std::vector<uint8_t> buffer = T.Current(C, 1);
             C.SetToBegin();
             C.SetIsEOF(true);
             C.DeleteRecord(buffer.data(), false);
         },
         DUVUZO_NOCURRREC},
        {"an append on a read-only cursor",
         [](RecordChangeTest &T, TDataCursor &C) {
             C.SetReadOnly(true);
             T.AppendItem(C, {.Code = 9, .Name = "novo", .Shelf = 9});
         },
         DUVUZO_OSEACCES},
        {"a modify on a read-only cursor",
         [](RecordChangeTest &T, TDataCursor &C) {
             std::vector<uint8_t> buffer = T.Current(C, 1);
             C.SetReadOnly(true);
             C.ModifyRecord(buffer.data(), true, false, false);
         },
         DUVUZO_OSEACCES},
        {"a delete on a read-only cursor",
         [](RecordChangeTest &T, TDataCursor &C) {
             std::vector<uint8_t> buffer = T.Current(C, 1);
             C.SetReadOnly(true);
             C.DeleteRecord(buffer.data(), false);
         },
         DUVUZO_OSEACCES},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        MakeItems({{.Code = 1, .Name = "um", .Shelf = 10, .Notes = "primeira"},
                   {.Code = 2, .Name = "dois", .Shelf = 20},
                   {.Code = 3, .Name = "tres", .Shelf = 30}});
        TDataCursor &cursor = OpenItems();
        const std::string before = Dump(cursor);
        EXPECT_EQ(ErrorOf([&] { c.Action(*this, cursor); }), c.Error);
        cursor.SetReadOnly(false);
        cursor.CancelRecord();
        cursor.FreeAllBlobs(true);
        EXPECT_EQ(Dump(cursor), before);
        ExpectValid(cursor);
        EXPECT_FALSE(cursor.DataTable()->TableIsLocked());
        EXPECT_FALSE(cursor.DataTable()->RecordIsLocked(1));
        FCursors.clear();
    }
}

// Required fields, minimums and maximums, checked by type; a NULL string is
// checked as the empty string and other NULLs only for being required.
TEST_F(RecordChanges, ValidityChecks) {
    TableDescription description;
    description.Fields =
        Numbered({Field("Code", dtInteger), Field("Flag", dtBoolean), Field("Label", dtString, 10),
                  Field("Must", dtInteger), Field("Top", dtInteger), Field("Price", dtFloat), Field("Day", dtDate)});
    description.Fields[1].Minimum = "TRUE";
    description.Fields[2].Minimum = "B";
    description.Fields[2].Maximum = "M";
    description.Fields[3].Required = true;
    description.Fields[4].Maximum = "10";
    description.Fields[5].Minimum = "0.5";
    description.Fields[6].Maximum = "2020-12-31";
    description.Indexes[0].KeyFields[0] = 1;
    Create("regras", description);
    std::unique_ptr<TDataCursor> cursor = NewCursor("regras");
    cursor->OpenCursor();
    ASSERT_TRUE(cursor->HasValidityChecks());

    struct Case {
        const char *Name;
        uint16_t Field;
        std::function<void(TDataCursor &, uint8_t *)> Change;
        uint16_t Error;
    };
    auto put = [](uint16_t Field, auto Value) {
        return [Field, Value](TDataCursor &C, uint8_t *B) { C.PutField(Field, B, &Value); };
    };
    auto null = [](uint16_t Field) { return [Field](TDataCursor &C, uint8_t *B) { C.PutField(Field, B, nullptr); }; };
    const std::vector<Case> cases = {
        {"a valid record", 0, [](TDataCursor &, uint8_t *) {}, 0},
        {"FALSE below a minimum of TRUE", 2, put(2, uint16_t(0)), DUVUZO_MINVALERR},
        {"a NULL boolean", 2, null(2), 0},
        {"a string below its minimum", 3, [](TDataCursor &C, uint8_t *B) { C.PutField(3, B, "A"); }, DUVUZO_MINVALERR},
        {"a NULL string, checked as empty", 3, null(3), DUVUZO_MINVALERR},
        {"a string above its maximum", 3, [](TDataCursor &C, uint8_t *B) { C.PutField(3, B, "N"); }, DUVUZO_MAXVALERR},
        {"a required NULL", 4, null(4), DUVUZO_REQDERR},
        {"an integer above its maximum", 5, put(5, int32_t(11)), DUVUZO_MAXVALERR},
        {"an integer at its maximum", 5, put(5, int32_t(10)), 0},
        {"a NULL integer with a maximum", 5, null(5), 0},
        {"a float below its minimum", 6, put(6, 0.25), DUVUZO_MINVALERR},
        {"a date after its maximum", 7, put(7, DateTimeToDayNumber(SQLStrToDate("2021-01-01"))), DUVUZO_MAXVALERR},
        {"a date at its maximum", 7, put(7, DateTimeToDayNumber(SQLStrToDate("2020-12-31"))), 0},
    };
    int32_t code = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> buffer(static_cast<size_t>(cursor->RecordSize()));
        cursor->InitRecord(buffer.data());
        ++code;
        const uint16_t flag = 1;
        const int32_t must = 1, top = 5;
        const double price = 1;
        const int32_t day = DateTimeToDayNumber(SQLStrToDate("2020-01-01"));
        cursor->PutField(1, buffer.data(), &code);
        cursor->PutField(2, buffer.data(), &flag);
        cursor->PutField(3, buffer.data(), "C");
        cursor->PutField(4, buffer.data(), &must);
        cursor->PutField(5, buffer.data(), &top);
        cursor->PutField(6, buffer.data(), &price);
        cursor->PutField(7, buffer.data(), &day);
        c.Change(*cursor, buffer.data());
        const int32_t count = cursor->DataTable()->RecordCount();
        try {
            cursor->AppendRecord(buffer.data(), false, true, false, false, false);
            EXPECT_EQ(c.Error, 0);
        } catch (const EDUVUZOEngineError &e) {
            EXPECT_EQ(e.ErrorCode(), c.Error);
            EXPECT_EQ(e.Record().Context.FieldName, cursor->GetFieldDefinition(c.Field)->FieldName);
        }
        EXPECT_EQ(cursor->DataTable()->RecordCount(), count + (c.Error == 0 ? 1 : 0));
    }
}

// A blank auto-increment field takes the value after the table's last; a
// value given is kept, and the last rises to it.
TEST_F(RecordChanges, AutoIncrementValues) {
    TableDescription description;
    description.Fields = Numbered({Field("Id", dtInteger, 0, sdtAutoInc), Field("Name", dtString, 20)});
    description.Indexes[0].KeyFields[0] = 1;
    description.LastAutoIncID = 5;
    Create("contador", description);
    std::unique_ptr<TDataCursor> cursor = NewCursor("contador");
    cursor->OpenCursor();
    struct Case {
        std::optional<int32_t> Given;
        int32_t Stored;
        int32_t Last;
    };
    for (const Case &c : std::vector<Case>{{std::nullopt, 6, 6}, {20, 20, 20}, {std::nullopt, 21, 21}, {8, 8, 21}}) {
        std::vector<uint8_t> buffer(static_cast<size_t>(cursor->RecordSize()));
        cursor->InitRecord(buffer.data());
        if (c.Given)
            cursor->PutField(1, buffer.data(), &*c.Given);
        cursor->AppendRecord(buffer.data(), false, true, false, false, false);
        int32_t stored = 0;
        bool blank = true;
        cursor->GetField(1, cursor->GetCurrentRecordBuffer(), &stored, blank);
        EXPECT_FALSE(blank);
        EXPECT_EQ(stored, c.Stored);
        EXPECT_EQ(cursor->LastAutoIncID(), c.Last);
        EXPECT_EQ(FSession->SessionLastAutoInc(), c.Last);
    }
    EXPECT_EQ(TDataCursor::IncrementID(INT32_MAX), 1);
}

// The record IDs go on from the table's last; the hash covers the fields
// but not the BLOB references.
TEST_F(RecordChanges, AppendedRecordsGetIDsAndHashes) {
    MakeItems({{.Code = 1, .Name = "um", .Shelf = 10}});
    TDataCursor &cursor = OpenItems();
    const int32_t lastID = cursor.LastRecordID();
    const int32_t number = AppendItem(cursor, {.Code = 2, .Name = "dois", .Shelf = 20, .Notes = "com nota"});
    EXPECT_EQ(cursor.GetPhysicalRecordNumber(), number);
    std::vector<uint8_t> stored = Current(cursor, number);
    EXPECT_EQ(TDataCursor::GetRecordID(stored.data()), lastID + 1);
    EXPECT_EQ(cursor.LastRecordID(), lastID + 1);
    std::vector<uint8_t> plain = stored;
    std::memset(plain.data() + cursor.GetFieldDefinition(ItemNotes)->Offset, 0, 9);
    EXPECT_EQ(TDataCursor::GetRecordHash(stored.data()), cursor.CalcRecordHash(plain.data()));
    EXPECT_NE(cursor.CalcRecordHash(stored.data()), cursor.CalcRecordHash(Row(cursor, {.Code = 3}).data()));
}

// A modify touches the indexes whose key changed and no other; without a
// key change the index header is not written. A key that only turns NULL
// (its value's bytes left as they were) changed too.
TEST_F(RecordChanges, AModifyTouchesOnlyTheKeysThatChanged) {
    struct Case {
        const char *Name;
        Item Values;
        int UpdatedKeys;
        bool ShelfNull = false;
    };
    const std::vector<Case> cases = {
        {"the memo only", {.Code = 2, .Name = "dois", .Shelf = 20, .Notes = "outra nota"}, 0},
        {"the name", {.Code = 2, .Name = "segundo", .Shelf = 20}, 1},
        {"the code and the shelf", {.Code = 12, .Name = "dois", .Shelf = 22}, 2},
        {"the shelf made NULL", {.Code = 2, .Name = "dois", .Shelf = 20}, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        MakeItems({{.Code = 1, .Name = "um", .Shelf = 10},
                   {.Code = 2, .Name = "dois", .Shelf = 20, .Notes = "nota"},
                   {.Code = 3, .Name = "tres", .Shelf = 30}});
        TDataCursor &cursor = OpenItems();
        int updated = 0;
        cursor.SetRecordChangeHook([&](TRecordChangeStep Step) { updated += Step == TRecordChangeStep::UpdateKey; });
        std::vector<uint8_t> buffer = Edit(cursor, 2);
        Fill(cursor, buffer, c.Values);
        if (c.ShelfNull)
            buffer[cursor.GetPhysicalFieldDefinition(ItemShelf)->Offset] = 0;
        const int32_t indexStamp = cursor.DataTable()->LastIndexUpdateStamp();
        const int32_t dataStamp = cursor.DataTable()->LastDataUpdateStamp();
        cursor.ModifyRecord(buffer.data(), true, false, false);
        EXPECT_EQ(updated, c.UpdatedKeys);
        EXPECT_NE(cursor.DataTable()->LastDataUpdateStamp(), dataStamp);
        EXPECT_EQ(cursor.DataTable()->LastIndexUpdateStamp() != indexStamp, c.UpdatedKeys > 0);
        std::vector<uint8_t> stored = Current(cursor, 2);
        EXPECT_EQ(CodeIn(cursor, stored), c.Values.Code);
        ExpectValid(cursor);
        FCursors.clear();
    }
}

// Another cursor's change between the read and the edit's start (the
// pessimistic protocol) or between the edit's start and the modify (the
// optimistic one) is not written over: 8708, and the other change stays.
TEST_F(RecordChanges, ALostUpdateIsRefused) {
    for (TLockProtocol protocol : {lpPessimistic, lpOptimistic}) {
        SCOPED_TRACE(protocol == lpPessimistic ? "pessimistic" : "optimistic");
        FSession->SetLockProtocol(protocol);
        MakeItems({{.Code = 1, .Name = "um", .Shelf = 10}});
        TDataCursor &mine = OpenItems();
        TDataCursor &theirs = OpenItems();
        std::vector<uint8_t> buffer = Current(mine, 1);
        if (protocol == lpOptimistic) {
            ASSERT_EQ(mine.GetCurrentRecord(buffer.data(), true), 0);
        }

        std::vector<uint8_t> other = Edit(theirs, 1);
        Fill(theirs, other, {.Code = 1, .Name = "deles", .Shelf = 10});
        theirs.ModifyRecord(other.data(), true, false, false);

        Fill(mine, buffer, {.Code = 1, .Name = "meu", .Shelf = 10});
        if (protocol == lpPessimistic) {
            EXPECT_EQ(ErrorOf([&] { mine.GetCurrentRecord(buffer.data(), true); }), DUVUZO_KEYORRECDELETED);
            EXPECT_FALSE(mine.DataTable()->RecordIsLocked(1)) << "the lock goes with the refusal";
        } else {
            EXPECT_EQ(ErrorOf([&] { mine.ModifyRecord(buffer.data(), true, false, false); }), DUVUZO_KEYORRECDELETED);
        }
        std::vector<uint8_t> stored = Current(mine, 1);
        EXPECT_STREQ(reinterpret_cast<const char *>(stored.data() + mine.GetFieldDefinition(ItemName)->Offset + 1),
                     "deles");
        FCursors.clear();
    }
    FSession->SetLockProtocol(lpPessimistic);
}

// Under the pessimistic protocol an edit holds its record until the modify
// (with UnlockIt) or the cancel.
TEST_F(RecordChanges, AnEditHoldsItsRecord) {
    MakeItems({{.Code = 1, .Name = "um", .Shelf = 10}, {.Code = 2, .Name = "dois", .Shelf = 20}});
    TDataCursor &mine = OpenItems();
    TDataCursor &theirs = OpenItems();
    std::vector<uint8_t> buffer = Edit(mine, 1);
    std::vector<uint8_t> other = Current(theirs, 1);
    EXPECT_EQ(ErrorOf([&] { theirs.GetCurrentRecord(other.data(), true); }), DUVUZO_RECLOCKFAILED);
    mine.CancelRecord();
    EXPECT_EQ(theirs.GetCurrentRecord(other.data(), true), 0);
    Fill(theirs, other, {.Code = 1, .Name = "deles", .Shelf = 10});
    theirs.ModifyRecord(other.data(), true, false, false);
    EXPECT_FALSE(theirs.DataTable()->RecordIsLocked(1));
    // A plain read of a position without a record.
    mine.SetToBegin();
    EXPECT_EQ(mine.GetCurrentRecord(buffer.data(), false), DUVUZO_BOF);
    mine.SetIsEOF(true);
    EXPECT_EQ(mine.GetCurrentRecord(buffer.data(), true), DUVUZO_NOCURRREC);
    EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), 0));
}

// Each trigger sees the table at its step: the before-triggers the table as
// it was, the after-triggers the change made.
TEST_F(RecordChanges, TriggersSeeTheirStep) {
    MakeItems({{.Code = 1, .Name = "um", .Shelf = 10}, {.Code = 2, .Name = "dois", .Shelf = 20}});
    TDataCursor &cursor = OpenItems();
    TDataCursor &probe = OpenItems();
    auto held = [&](const uint8_t *Buffer) {
        std::vector<uint8_t> key(KeyBufferSize);
        probe.GetKeyValues(Buffer, key.data());
        const bool found = probe.IsDuplicateKey(key.data());
        probe.ReadUnlockTable();
        return found ? "held" : "absent";
    };
    std::vector<std::string> seen;
    Engine().SetTriggerCallback(0, [&](TCallbackClientData, uint8_t Type, TDataSession *, TDataDirectory *,
                                       TDataCursor *Cursor, int32_t Number, uint8_t *New, uint8_t *Old) {
        EXPECT_EQ(Cursor, &cursor);
        std::string line = std::to_string(Type) + " record " + std::to_string(Number) + " count " +
                           std::to_string(probe.DataTable()->RecordCount());
        if (New != nullptr && Type != 5)
            line += std::string(" new ") + held(New);
        if (Old != nullptr && Type >= 2)
            line += std::string(" old ") + held(Old);
        seen.push_back(line);
    });
    const int32_t number = AppendItem(cursor, {.Code = 7, .Name = "sete", .Shelf = 70});
    std::vector<uint8_t> buffer = Edit(cursor, number);
    Fill(cursor, buffer, {.Code = 70, .Name = "sete", .Shelf = 70});
    cursor.ModifyRecord(buffer.data(), true, false, false);
    buffer = Current(cursor, number);
    cursor.DeleteRecord(buffer.data(), false);
    const std::string n = std::to_string(number);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "0 record -1 count 2 new absent",
                        "1 record " + n + " count 3 new held",
                        "2 record " + n + " count 3 new absent old held",
                        "3 record " + n + " count 3 new held old absent",
                        "4 record " + n + " count 3 new held old held",
                        "5 record " + n + " count 2 old absent",
                    }));
    cursor.SetSuppressTriggers(true);
    AppendItem(cursor, {.Code = 8, .Name = "oito", .Shelf = 80});
    EXPECT_EQ(seen.size(), 6u);
}

// A cursor walking by another index than the last one (physically, or by
// name) keeps its view after a modify: the after-trigger gets the record as
// written, and a record that leaves the filter leaves the count and the
// walk, one that stays stays.
TEST_F(RecordChanges, AModifyKeepsTheViewOfACursorOnAnotherIndex) {
    struct Case {
        const char *Name;
        int32_t IndexPos;
        int32_t Shelf;
        std::vector<int32_t> Codes;
    };
    for (const Case &c : std::vector<Case>{{"physical order, stays", NoIndexPos, 40, {1, 2, 3}},
                                           {"physical order, leaves", NoIndexPos, 60, {1, 3}},
                                           {"by name, stays", 1, 40, {2, 3, 1}},
                                           {"by name, leaves", 1, 60, {3, 1}}}) {
        SCOPED_TRACE(c.Name);
        MakeItems({{.Code = 1, .Name = "um", .Shelf = 10},
                   {.Code = 2, .Name = "dois", .Shelf = 20},
                   {.Code = 3, .Name = "doze", .Shelf = 30}});
        TDataCursor &cursor = OpenItems();
        cursor.SetIndexPos(c.IndexPos);
        TFilter *filter = nullptr;
        cursor.AddFilter(0, "Shelf < 50", nullptr, false, {}, false, false, false, false, filter);
        cursor.ActivateFilter(filter);
        ASSERT_EQ(cursor.GetRecordCount(), 3);
        std::vector<int32_t> after;
        Engine().SetTriggerCallback(0, [&](TCallbackClientData, uint8_t Type, TDataSession *, TDataDirectory *,
                                           TDataCursor *Cursor, int32_t, uint8_t *New, uint8_t *) {
            if (Type != 3)
                return;
            int32_t code = 0, shelf = 0;
            bool blank = false;
            Cursor->GetField(ItemCode, New, &code, blank);
            Cursor->GetField(ItemShelf, New, &shelf, blank);
            after = {code, shelf};
        });
        std::vector<uint8_t> buffer = Edit(cursor, 2);
        Fill(cursor, buffer, {.Code = 2, .Name = "dois", .Shelf = c.Shelf});
        cursor.ModifyRecord(buffer.data(), true, false, false);
        Engine().SetTriggerCallback(0, nullptr);
        EXPECT_EQ(after, (std::vector<int32_t>{2, c.Shelf}));
        EXPECT_EQ(cursor.GetRecordCount(), static_cast<int32_t>(c.Codes.size()));
        std::vector<int32_t> codes;
        cursor.SetToBegin();
        while (cursor.GetNextRecord(buffer.data()) == 0)
            codes.push_back(CodeIn(cursor, buffer));
        EXPECT_EQ(codes, c.Codes);
        cursor.DropFilter(nullptr);
        FCursors.clear();
    }
}

// The error callback's answers to a change that failed after its checks:
// raise the error, abort silently, or try again, which lands the change
// once. Each answer starts from the table as it was.
TEST_F(RecordChanges, TheErrorCallbackDecides) {
    struct Case {
        const char *Name;
        uint8_t Response;
        bool Aborted;
        uint16_t Error;
    };
    for (const Case &c : std::vector<Case>{
             {"raise", 0, false, DUVUZO_INDEXCORRUPT}, {"abort silently", 1, true, 0}, {"retry", 2, false, 0}}) {
        SCOPED_TRACE(c.Name);
        MakeItems({{.Code = 1, .Name = "um", .Shelf = 10}});
        TDataCursor &cursor = OpenItems();
        const std::string before = Dump(cursor);
        int keys = 0;
        cursor.SetRecordChangeHook([&](TRecordChangeStep Step) {
            if (Step == TRecordChangeStep::AddKey && ++keys == 2)
                RaiseEngineError(DUVUZO_INDEXCORRUPT);
        });
        std::vector<uint16_t> offered;
        Engine().SetErrorCallback(0, [&](TCallbackClientData, uint8_t Operation, TDataSession *, TDataDirectory *,
                                         TDataCursor *, int32_t Number, uint8_t *, const std::exception &E,
                                         uint8_t &Response) {
            EXPECT_EQ(Operation, 0);
            EXPECT_EQ(Number, -1);
            const auto *error = dynamic_cast<const EDUVUZOEngineError *>(&E);
            offered.push_back(error != nullptr ? error->ErrorCode() : 0);
            EXPECT_EQ(Dump(cursor), before) << "the answer starts from the table as it was";
            Response = c.Response;
        });
        bool aborted = false;
        uint16_t error = 0;
        try {
            error = ErrorOf([&] { AppendItem(cursor, {.Code = 2, .Name = "dois", .Shelf = 20, .Notes = "n"}); });
        } catch (const rtl::EAbort &) {
            aborted = true;
        }
        EXPECT_EQ(aborted, c.Aborted);
        EXPECT_EQ(error, c.Error);
        EXPECT_EQ(offered, std::vector<uint16_t>{DUVUZO_INDEXCORRUPT});
        if (c.Response == 2) {
            EXPECT_EQ(cursor.DataTable()->RecordCount(), 2);
            EXPECT_EQ(CodeIn(cursor, Current(cursor, 2)), 2);
        } else {
            EXPECT_EQ(Dump(cursor), before);
        }
        ExpectValid(cursor);
        Engine().SetErrorCallback(0, nullptr);
        FCursors.clear();
    }
}

// A slot a delete freed is used again with its memo's chain: a new memo
// that fits takes no new block.
TEST_F(RecordChanges, AnAppendIntoAFreedSlotUsesItsChain) {
    const int32_t payload = 64 - static_cast<int32_t>(BlockHeaderSize);
    MakeItems({{.Code = 1, .Name = "um", .Shelf = 10, .Notes = std::string(size_t(3 * payload), 'a')},
               {.Code = 2, .Name = "dois", .Shelf = 20}});
    TDataCursor &cursor = OpenItems();
    std::vector<uint8_t> buffer = Current(cursor, 1);
    cursor.DeleteRecord(buffer.data(), false);
    const int32_t blocks = cursor.PhysicalBlocksUsed();
    const std::string memo(size_t(2 * payload + 7), 'b');
    EXPECT_EQ(AppendItem(cursor, {.Code = 3, .Name = "tres", .Shelf = 30, .Notes = memo}), 1);
    EXPECT_EQ(cursor.PhysicalBlocksUsed(), blocks);
    EXPECT_EQ(ReadMemo(cursor, 1, ItemNotes), memo);
    ExpectValid(cursor);
}

// A change without RefreshFilter still leaves the view's count right and,
// after an append, the cursor on the new record: in index and in physical
// order alike.
TEST_F(RecordChanges, TheViewFollowsTheCursorsOwnChanges) {
    MakeItems({{.Code = 1, .Name = "um", .Shelf = 10}});
    for (const int32_t index : {0, static_cast<int32_t>(NoIndexPos)}) {
        SCOPED_TRACE(index);
        TDataCursor &cursor = OpenItems();
        cursor.SetIndexPos(index);
        const int32_t before = cursor.GetRecordCount();
        const int32_t code = 100 + index;
        std::vector<uint8_t> row = Row(cursor, {.Code = code, .Name = "novo", .Shelf = code});
        cursor.AppendRecord(row.data(), false, true, false, false, false);
        EXPECT_EQ(cursor.GetRecordCount(), before + 1);
        EXPECT_EQ(cursor.GetPhysicalRecordNumber(), TDataCursor::GetRecordNo(row.data()));
        std::vector<uint8_t> current(static_cast<size_t>(cursor.RecordSize()));
        ASSERT_EQ(cursor.GetCurrentRecord(current.data(), false), 0);
        EXPECT_EQ(CodeIn(cursor, current), code);
        cursor.DeleteRecord(current.data(), false);
        EXPECT_EQ(cursor.GetRecordCount(), before);
    }
}

// After a modify the cursor stands on the record just written, under its new
// key when the change moved it in the active index, and a step goes on from
// there; a rollback takes the view's count back with it, before any move.
TEST_F(RecordChanges, TheCursorStaysOnTheChangedRecordAndARollbackResetsTheCount) {
    const std::vector<Item> items = {{.Code = 1, .Name = "ana", .Shelf = 10},
                                     {.Code = 2, .Name = "bia", .Shelf = 20},
                                     {.Code = 3, .Name = "caio", .Shelf = 30}};
    struct Case {
        const char *Name;
        int32_t Index;
        Item Changed;     // record 1 as the modify writes it
        int32_t NextCode; // the code a step forward reaches, 0 for the end
    };
    const std::vector<Case> cases = {
        {"the primary key moves up", 0, {.Code = 5, .Name = "ana", .Shelf = 10}, 0},
        {"a second index's key moves up", 1, {.Code = 1, .Name = "bruno", .Shelf = 10}, 3},
        {"a unique key moves up", 2, {.Code = 1, .Name = "ana", .Shelf = 25}, 3},
        {"another index's key only", 0, {.Code = 1, .Name = "zeca", .Shelf = 10}, 2},
        {"physical order", static_cast<int32_t>(NoIndexPos), {.Code = 9, .Name = "ze", .Shelf = 90}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        FCursors.clear();
        MakeItems(items);
        TDataCursor &cursor = OpenItems();
        cursor.SetIndexPos(c.Index);
        std::vector<uint8_t> row = Edit(cursor, 1);
        Fill(cursor, row, c.Changed);
        cursor.ModifyRecord(row.data(), true, false, false);
        std::vector<uint8_t> current(static_cast<size_t>(cursor.RecordSize()));
        ASSERT_EQ(cursor.GetCurrentRecord(current.data(), false), 0);
        EXPECT_EQ(CodeIn(cursor, current), c.Changed.Code);
        EXPECT_EQ(cursor.GetPhysicalRecordNumber(), 1);
        const uint16_t next = cursor.GetNextRecord(current.data());
        if (c.NextCode == 0) {
            EXPECT_EQ(next, DUVUZO_EOF);
        } else {
            ASSERT_EQ(next, 0);
            EXPECT_EQ(CodeIn(cursor, current), c.NextCode);
        }
    }

    // Each change is made twice, the second time with Step 2.
    using TChange = std::function<void(TDataCursor &, int32_t)>;
    const std::vector<std::pair<const char *, TChange>> changes = {
        {"appends", [&](TDataCursor &Cursor,
                        int32_t Step) { AppendItem(Cursor, {.Code = 7 + Step, .Name = "novo", .Shelf = 70 + Step}); }},
        {"deletes",
         [&](TDataCursor &Cursor, int32_t Step) {
             std::vector<uint8_t> row = Current(Cursor, Step + 1);
             Cursor.DeleteRecord(row.data(), false);
         }},
        {"key-changing modifies",
         [&](TDataCursor &Cursor, int32_t Step) {
             std::vector<uint8_t> row = Edit(Cursor, Step);
             Fill(Cursor, row, {.Code = 40 + Step, .Name = "mudou" + std::to_string(Step), .Shelf = 40 + Step});
             Cursor.ModifyRecord(row.data(), true, false, false);
         }},
    };
    for (const auto &[name, change] : changes) {
        for (const int32_t index : {0, static_cast<int32_t>(NoIndexPos)}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(index));
            FCursors.clear();
            MakeItems(items);
            TDataCursor &cursor = OpenItems();
            cursor.SetIndexPos(index);
            const std::string before = Dump(cursor);
            Database().StartTransaction();
            change(cursor, 1);
            change(cursor, 2);
            EXPECT_NE(Dump(cursor), before);
            Database().RollbackTransaction();
            // Finding its record again must not leave the table read-locked,
            // holding off every writer of the table.
            EXPECT_EQ(cursor.DataTable()->ReadHolds(), 0);
            EXPECT_EQ(cursor.GetRecordCount(), 3);
            EXPECT_EQ(Dump(cursor), before);
            ExpectValid(cursor);
        }
    }
}

class LargeTransactions : public RecordChangeTest {
protected:
    // Small caches: nearly every page the transaction changes lies beyond
    // them, held until the transaction ends.
    void Configure(TDataEngine &Engine) override {
        RecordChangeTest::Configure(Engine);
        UseSmallCaches(Engine);
    }
};

// A transaction that splits pages of every index, the roots' among them,
// writes nothing before it ends: rolled back, it leaves the files and the
// table as they were; made again and committed, every key of it is there.
TEST_F(LargeTransactions, ARollbackAfterManySplitsLeavesTheFilesAsTheyWere) {
    MakeItems({{.Code = 1, .Name = "um", .Shelf = 1}, {.Code = 2, .Name = "dois", .Shelf = 2}});
    TDataCursor &cursor = OpenItems();
    const std::string before = Dump(cursor);
    const std::vector<uint8_t> data = FileBytes(PathOf("itens.dat"));
    const std::vector<uint8_t> index = FileBytes(PathOf("itens.idx"));
    // Codes, names and shelves out of order, so that splits happen all over
    // each tree rather than at its right edge alone.
    auto append = [&] {
        Database().StartTransaction();
        for (int32_t i = 0; i < 600; ++i) {
            const int32_t scrambled = (i * 7919) % 600;
            AppendItem(cursor, {.Code = 10 + scrambled,
                                .Name = "nome " + std::to_string((scrambled * 31) % 97),
                                .Shelf = 3 + (i * 613) % 600});
        }
    };
    append();
    EXPECT_EQ(cursor.GetRecordCount(), 602);
    Database().RollbackTransaction();
    EXPECT_EQ(FileBytes(PathOf("itens.dat")), data);
    EXPECT_EQ(FileBytes(PathOf("itens.idx")), index);
    EXPECT_EQ(Dump(cursor), before);
    ExpectValid(cursor);

    append();
    Database().CommitTransaction(false, true);
    EXPECT_EQ(cursor.GetRecordCount(), 602);
    ExpectValid(cursor);
}

} // namespace
} // namespace engine
