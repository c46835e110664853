// A transaction rolled back while a cursor stands on a record of its table:
// the cursor follows the table back by reading it anew, and whatever read
// lock those reads take goes before the rollback returns. Nothing of the
// transaction stays held in the folder's lock file, so the next transaction
// of this process and another process's transaction with its writes and
// commit go through at once (the lock waits are cut short).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "engine/storage/errors/engine_error.h"

namespace engine::testing {
namespace {

constexpr int32_t Rows = 60;

class TransactionLocks : public CursorTest {
protected:
    // "itens" with the codes 1 to Rows, appended through a cursor so that
    // its primary index holds them, and written out.
    void MakeItems() {
        Create("itens", StockDescription(), true);
        std::unique_ptr<TDataCursor> writer = NewCursor("itens");
        writer->OpenCursor();
        for (int32_t code = 1; code <= Rows; ++code)
            AppendCode(*writer, code);
    }
    static void AppendCode(TDataCursor &Cursor, int32_t Code) {
        std::vector<uint8_t> record(static_cast<size_t>(Cursor.RecordSize()));
        Cursor.InitRecord(record.data());
        Cursor.PutField(1, record.data(), &Code);
        Cursor.PutField(2, record.data(), "item");
        Cursor.AppendRecord(record.data(), false, true, false, false, false);
    }
    std::vector<std::pair<int64_t, int64_t>> LockFileHolds() { return HeldRanges(PathOf(Engine().LockFileName())); }
};

TEST_F(TransactionLocks, ARollbackLeavesNothingHeldForTheNextTransaction) {
    struct Body {
        const char *Name;
        std::function<void(TDataCursor &)> Run;
    };
    const std::vector<Body> bodies = {
        {"nothing done", [](TDataCursor &) {}},
        {"an append", [](TDataCursor &Cursor) { AppendCode(Cursor, Rows + 1); }},
        {"a failing append",
         [](TDataCursor &Cursor) {
             AppendCode(Cursor, Rows + 1);
             EXPECT_THROW(AppendCode(Cursor, 1), EDUVUZOEngineError) << "a code that is there already";
         }},
    };
    struct Kind {
        const char *Name;
        std::vector<std::string> Tables;
    };
    const std::vector<Kind> kinds = {{"over every table", {}}, {"over the table alone", {"itens"}}};
    const std::vector<std::pair<const char *, int32_t>> orders = {{"by the primary index", 0},
                                                                  {"in physical order", NoIndexPos}};
    int32_t next = 1000;
    for (const Kind &kind : kinds)
        for (const auto &[orderName, order] : orders)
            for (const Body &body : bodies) {
                SCOPED_TRACE(std::string(kind.Name) + ", " + orderName + ", " + body.Name);
                FCursors.clear();
                MakeItems();
                TDataCursor &cursor = OpenKept("itens");
                cursor.SetIndexPos(order);
                std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
                cursor.SetToBegin();
                ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
                // The other process starts before the transaction: a fork
                // shares the parent's lock-file description, and with it
                // whatever lock the parent holds at that moment.
                const int32_t theirs = next++;
                ChildProcess other(FComponent, [&](ChildProcess &Child) {
                    TDataDirectory &db = Database(StartDataSession(Engine()));
                    std::unique_ptr<TDataCursor> writer = NewCursor("itens", false, &db);
                    writer->OpenCursor();
                    Child.Signal('r');
                    if (Child.WaitForParent() != 'g')
                        return 2;
                    db.StartTransaction(false, kind.Tables);
                    AppendCode(*writer, theirs);
                    db.CommitTransaction(true, true, false);
                    return 0;
                });
                ASSERT_EQ(other.WaitForChild(), 'r');
                const auto before = LockFileHolds();

                Database().StartTransaction(false, kind.Tables);
                body.Run(cursor);
                Database().RollbackTransaction();
                EXPECT_EQ(LockFileHolds(), before) << "the rollback left a lock of the table held";

                // The other process writes and commits while the cursor
                // stays where it stood.
                other.Tell('g');
                EXPECT_EQ(other.Join(), 0) << "the other process's transaction was held off";

                // And so does this one.
                const int32_t ours = next++;
                Database().StartTransaction(false, kind.Tables);
                AppendCode(cursor, ours);
                Database().CommitTransaction(true, true, false);
                EXPECT_EQ(cursor.GetRecordCount(), Rows + 2);
                EXPECT_EQ(LockFileHolds(), before);
            }
}

} // namespace
} // namespace engine::testing
