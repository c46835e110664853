// A change that fails after its checks leaves nothing of itself: a fault
// raised at each of its steps in turn (every key, the slot, every BLOB
// block, the flush) and a disk that fills up leave the records, keys,
// counters and BLOBs as they were, and the error callback's retry then
// lands the change exactly once.
#include <functional>

#include "../storage/faulty_file.h"
#include "blob_fixture.h"
#include "engine/storage/errors/engine_error.h"
#include "record_changes_fixture.h"

namespace engine {
namespace {

using namespace engine::testing;

struct Operation {
    const char *Name;
    uint8_t Code;
    std::function<void(RecordChangeTest &, TDataCursor &)> Run;
};

int32_t Payload() {
    return 64 - static_cast<int32_t>(BlockHeaderSize);
}

// Appends into the slot a delete freed, rewrites a memo of several blocks
// with every key changed, and deletes a record with a memo.
std::vector<Operation> Operations() {
    return {
        {"append", 0,
         [](RecordChangeTest &T, TDataCursor &C) {
             T.AppendItem(C, {.Code = 9, .Name = "nove", .Shelf = 90, .Notes = Noise(size_t(3 * Payload()), 9)});
         }},
        {"modify", 1,
         [](RecordChangeTest &T, TDataCursor &C) {
             std::vector<uint8_t> buffer = T.Edit(C, 2);
             T.Fill(C, buffer,
                    {.Code = 12, .Name = "doze", .Shelf = 120, .Notes = Noise(size_t(4 * Payload() + 1), 12)});
             C.ModifyRecord(buffer.data(), true, false, false);
         }},
        {"delete", 3,
         [](RecordChangeTest &T, TDataCursor &C) {
             std::vector<uint8_t> buffer = T.Current(C, 2);
             C.DeleteRecord(buffer.data(), false);
         }},
    };
}

uint16_t ErrorFor(TRecordChangeStep Step) {
    switch (Step) {
    case TRecordChangeStep::AllocateRecord:
        return DUVUZO_TABLEFULL;
    case TRecordChangeStep::AddKey:
    case TRecordChangeStep::UpdateKey:
    case TRecordChangeStep::DeleteKey:
        return DUVUZO_INDEXCORRUPT;
    default:
        return DUVUZO_WRITEERR;
    }
}

class RecordChangeFaults : public RecordChangeTest {
protected:
    // The items, with record 4 deleted so that its slot and chain are free.
    TDataCursor &Fresh(TDataDirectory *Db = nullptr) {
        FCursors.clear();
        MakeItems({{.Code = 1, .Name = "um", .Shelf = 10, .Notes = "primeira"},
                   {.Code = 2, .Name = "dois", .Shelf = 20, .Notes = Noise(size_t(3 * Payload() + 5), 2)},
                   {.Code = 3, .Name = "tres", .Shelf = 30},
                   {.Code = 4, .Name = "quatro", .Shelf = 40, .Notes = Noise(size_t(2 * Payload()), 4)}},
                  Db);
        TDataCursor &cursor = OpenItems(false, Db);
        std::vector<uint8_t> buffer = Current(cursor, 4);
        cursor.DeleteRecord(buffer.data(), false);
        return cursor;
    }

    // The error callback answers Response for operation Code, after Before.
    void Answer(uint8_t Code, uint8_t Response, std::function<void()> Before = {}) {
        Engine().SetErrorCallback(0, [=](TCallbackClientData, uint8_t Operation, TDataSession *, TDataDirectory *,
                                         TDataCursor *, int32_t, uint8_t *, const std::exception &, uint8_t &Answer) {
            EXPECT_EQ(Operation, Code);
            if (Before)
                Before();
            Answer = Response;
        });
    }
};

// A fault at each step after the checks, one after another.
TEST_F(RecordChangeFaults, AFaultAtAnyStepLeavesTheTableAsItWas) {
    for (const Operation &operation : Operations()) {
        SCOPED_TRACE(operation.Name);
        std::vector<TRecordChangeStep> steps;
        std::string after;
        {
            TDataCursor &cursor = Fresh();
            cursor.SetRecordChangeHook([&](TRecordChangeStep Step) { steps.push_back(Step); });
            operation.Run(*this, cursor);
            after = Dump(cursor);
        }
        ASSERT_GT(steps.size(), 5u);
        for (size_t at = 1; at <= steps.size(); ++at) {
            SCOPED_TRACE("fault at step " + std::to_string(at) + " of " + std::to_string(steps.size()));
            TDataCursor &cursor = Fresh();
            const std::string before = Dump(cursor);
            size_t calls = 0;
            cursor.SetRecordChangeHook([&](TRecordChangeStep Step) {
                if (++calls == at)
                    RaiseEngineError(ErrorFor(Step));
            });
            Answer(operation.Code, 0);
            EXPECT_EQ(ErrorOf([&] { operation.Run(*this, cursor); }), ErrorFor(steps[at - 1]));
            cursor.CancelRecord();
            cursor.FreeAllBlobs(true);
            EXPECT_EQ(Dump(cursor), before);
            ExpectValid(cursor);

            calls = 0;
            Answer(operation.Code, 2);
            operation.Run(*this, cursor);
            EXPECT_EQ(Dump(cursor), after) << "the retry lands the change once";
            FCursors.clear();
            TDataCursor &reopened = OpenItems();
            EXPECT_EQ(Dump(reopened), after);
            ExpectValid(reopened);
        }
    }
}

// A disk that fills up while the change is flushed, in each of the table's
// files: the cache holds the table as it was, and once there is room again
// the retry writes the change.
TEST_F(RecordChangeFaults, ADiskFullLeavesTheTableAsItWas) {
    TDataDirectory &memory = *FSession->OpenDataDirectory("Memory", "", false);
    for (const Operation &operation : Operations()) {
        SCOPED_TRACE(operation.Name);
        std::string after;
        {
            TDataCursor &cursor = Fresh();
            operation.Run(*this, cursor);
            after = Dump(cursor);
        }
        for (const char *file : {"itens.dat", "itens.idx", "itens.blb"}) {
            SCOPED_TRACE(file);
            FCursors.clear();
            std::shared_ptr<FaultyMemoryFile> faulty = InstallFaultyFile(Engine(), file);
            TDataCursor &cursor = Fresh(&memory);
            const std::string before = Dump(cursor);
            faulty->FailWrites(FaultyMemoryFile::Fault::NoSpace);
            Answer(operation.Code, 0);
            EXPECT_EQ(ErrorOf([&] { operation.Run(*this, cursor); }), DUVUZO_WRITEERR);
            cursor.CancelRecord();
            cursor.FreeAllBlobs(true);
            EXPECT_EQ(Dump(cursor), before);
            ExpectValid(cursor);

            Answer(operation.Code, 2, [faulty] { faulty->FailWrites(FaultyMemoryFile::Fault::None); });
            operation.Run(*this, cursor);
            EXPECT_EQ(Dump(cursor), after);
            ExpectValid(cursor);
            FCursors.clear();
            memory.DeleteDataTable("itens");
        }
    }
}

// Inside a transaction a failed change undoes itself only: the change made
// before it in the transaction stays, and the commit writes it.
TEST_F(RecordChangeFaults, InsideATransactionOnlyTheFailedChangeIsUndone) {
    TDataCursor &cursor = Fresh();
    Database().StartTransaction();
    ASSERT_TRUE(cursor.InTransaction());
    AppendItem(cursor, {.Code = 7, .Name = "sete", .Shelf = 70, .Notes = "na transacao"});
    const std::string first = Dump(cursor);
    int keys = 0;
    cursor.SetRecordChangeHook([&](TRecordChangeStep Step) {
        if (Step == TRecordChangeStep::AddKey && ++keys == 2)
            RaiseEngineError(DUVUZO_INDEXCORRUPT);
    });
    EXPECT_EQ(ErrorOf([&] { AppendItem(cursor, {.Code = 8, .Name = "oito", .Shelf = 80, .Notes = "falha"}); }),
              DUVUZO_INDEXCORRUPT);
    cursor.FreeAllBlobs(true);
    EXPECT_EQ(Dump(cursor), first);
    Database().CommitTransaction(false, true);
    FCursors.clear();
    TDataCursor &reopened = OpenItems();
    EXPECT_EQ(Dump(reopened), first);
    ExpectValid(reopened);
}

} // namespace
} // namespace engine
