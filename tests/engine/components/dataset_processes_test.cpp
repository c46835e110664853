// Two processes editing one table through datasets, under the session's
// lock protocol: a pessimistic edit holds the record, optimistic edits meet
// at the post, a delete of a record the other changed is refused, and an
// exclusive table is edited alone; a transaction rolled back under an open
// table component holds neither process off.
#include <gtest/gtest.h>

#include <functional>

#include "dataset_fixture.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "engine/storage/errors/engine_error.h"
#include "error_text.h"
#include "other_process.h"

namespace engine::testing {
namespace {

// The tests run two processes in a fixed order by passing letters: the child signals once it has
// reached a state, the parent checks what it can do meanwhile, then tells the child to go on. Join
// returning 0 means the child's body ended without failing.
class DataSetProcesses : public DataSetTest {
protected:
    void SetUp() override {
        DataSetTest::SetUp();
        AddItems({{1, "um", 10}, {2, "dois", 20}});
        Settle(lpPessimistic);
    }
    // Short waits for a lock, in whichever process calls it.
    static void Settle(TLockProtocol Protocol) {
        // The session lives in each process's own memory, so a setting made in one does not reach
        // the other; Other therefore calls this again inside the child.
        TDUVUZOSession &session = GetDefaultSessionRef();
        session.SetLockProtocol(Protocol);
        session.SetLockRetryCount(2);
        session.SetLockWaitTime(5);
    }
    std::unique_ptr<OtherProcess> Other(TLockProtocol Protocol, const std::function<void(OtherProcess &)> &Body) {
        return std::make_unique<OtherProcess>(*FRuntime, *FDatabase, [Protocol, Body](OtherProcess &P) {
            Settle(Protocol);
            Body(P);
        });
    }
    // Opens a dataset of its own, so the answer comes from the table and not from rows a test's
    // dataset has buffered.
    std::string NameOf(int32_t Code) {
        auto items = OpenItems();
        return items->Locate("Code", db::Variant(Code)) ? items->FieldByName("Name")->AsString() : "(none)";
    }
};

TEST_F(DataSetProcesses, APessimisticEditHoldsTheRecordUntilCancelled) {
    auto holder = Other(lpPessimistic, [this](OtherProcess &P) {
        auto items = OpenItems();
        items->Locate("Code", db::Variant(1));
        items->Edit();
        // Signals only after Edit, so the parent's attempt is sure to meet a lock already held.
        P.Signal('e');
        P.WaitForParent();
        items->Cancel();
        P.Signal('c');
        // The child stays alive with its dataset open while the parent edits, which shows that
        // Cancel released the record and not the end of the process.
        P.WaitForParent();
    });
    ASSERT_EQ(holder->WaitForChild(), 'e');
    auto items = OpenItems();
    items->Locate("Code", db::Variant(1));
    EXPECT_EQ(ErrorOf([&] { items->Edit(); }), "engine 10258");
    // The refused edit must leave the dataset browsing, so that the same call can be tried again
    // below.
    EXPECT_EQ(items->State(), db::dsBrowse);
    holder->Tell('g');
    ASSERT_EQ(holder->WaitForChild(), 'c');
    EXPECT_EQ(ErrorOf([&] { items->Edit(); }), "");
    items->Cancel();
    holder->Tell('g');
    EXPECT_EQ(holder->Join(), 0);
}

TEST_F(DataSetProcesses, OptimisticEditsMeetAtThePost) {
    // SetUp chose the pessimistic protocol for this process; without the change the parent's Edit
    // would compete for the lock instead of going through.
    Settle(lpOptimistic);
    auto first = Other(lpOptimistic, [this](OtherProcess &P) {
        auto items = OpenItems();
        items->Locate("Code", db::Variant(1));
        items->Edit();
        items->FieldByName("Name")->SetAsString("primeiro");
        P.Signal('e');
        P.WaitForParent();
        items->Post();
        P.Signal('p');
        P.WaitForParent();
    });
    ASSERT_EQ(first->WaitForChild(), 'e');
    auto items = OpenItems();
    items->Locate("Code", db::Variant(1));
    // The parent begins its edit before the child is allowed to post, so both start from the name
    // "um" and the later post works from an outdated record.
    EXPECT_EQ(ErrorOf([&] { items->Edit(); }), "");
    items->FieldByName("Name")->SetAsString("segundo");
    first->Tell('g');
    ASSERT_EQ(first->WaitForChild(), 'p');
    EXPECT_EQ(ErrorOf([&] { items->Post(); }), "engine 8708");
    // The refused post leaves the change pending; Cancel drops it, and the name read at the end is
    // the child's.
    items->Cancel();
    first->Tell('g');
    EXPECT_EQ(first->Join(), 0);
    EXPECT_EQ(NameOf(1), "primeiro");
}

TEST_F(DataSetProcesses, DeletingARecordTheOtherChangedIsRefused) {
    auto items = OpenItems();
    // The dataset stands on the record before the child changes it, so Delete works from the old
    // contents, "dois".
    items->Locate("Code", db::Variant(2));
    auto changer = Other(lpPessimistic, [this](OtherProcess &P) {
        auto mine = OpenItems();
        mine->Locate("Code", db::Variant(2));
        mine->Edit();
        mine->FieldByName("Name")->SetAsString("mudado");
        mine->Post();
        P.Signal('p');
        P.WaitForParent();
    });
    ASSERT_EQ(changer->WaitForChild(), 'p');
    EXPECT_EQ(ErrorOf([&] { items->Delete(); }), "engine 8708");
    changer->Tell('g');
    EXPECT_EQ(changer->Join(), 0);
    // After the refusal the dataset is read again: both rows are still there, and the changed name
    // has survived.
    items->Refresh();
    EXPECT_EQ(items->RecordCount(), 2);
    EXPECT_EQ(NameOf(2), "mudado");
}

TEST_F(DataSetProcesses, AnExclusiveTableIsEditedAlone) {
    auto items = OpenItems("", true);
    items->Locate("Code", db::Variant(1));
    items->Edit();
    items->FieldByName("Shelf")->SetAsInteger(11);
    items->Post();
    // The child only tries to open the table. No letters are exchanged, since the failed open ends
    // it with a nonzero result.
    auto other = Other(lpPessimistic, [this](OtherProcess &) { OpenItems(); });
    EXPECT_NE(other->Join(), 0);
    // The exclusive hold lasts until this Close; only then can the table be opened shared to check
    // the saved shelf.
    items->Close();
    auto again = OpenItems();
    again->Locate("Code", db::Variant(1));
    EXPECT_EQ(again->FieldByName("Shelf")->AsInteger(), 11);
}

// Each case rolls back a transaction while the table component stays open, then lets the child
// complete a transaction, and finally the parent one of its own. A lock left behind by the
// rollback would make one of these fail.
TEST_F(DataSetProcesses, ARollbackUnderAnOpenTableHoldsNeitherProcessOff) {
    struct Case {
        const char *Name;
        std::function<void(TDUVUZOTable &)> Run;
    };
    const std::vector<Case> cases = {
        {"nothing done", [](TDUVUZOTable &) {}},
        {"a post",
         [](TDUVUZOTable &Table) {
             Append(Table, {3, "tres", 30});
         }},
        {"a failing post",
         [](TDUVUZOTable &Table) {
             // Code 1 is already in the primary index from SetUp, so the post fails and the new
             // row stays pending until Cancel, before the rollback.
             EXPECT_NE(ErrorOf([&] { Append(Table, {1, "de novo", 10}); }), "") << "the code is there already";
             Table.Cancel();
         }},
    };
    // A lock that is held fails at once instead of after minutes.
    const auto shortWaits = [this] {
        TDataEngine &engine = FDatabase->Handle()->DataEngine();
        engine.SetTransLockRetries(3);
        engine.SetWriteLockRetries(3);
    };
    shortWaits();
    // Each case takes two codes, the child's and then the parent's: 100 and 101, 102 and 103, 104
    // and 105. They stay clear of codes 1 to 3, so no append here fails on a duplicate.
    int32_t code = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // The other process starts before the transaction: a fork shares
        // the parent's lock-file description, and with it whatever lock the
        // parent holds at that moment.
        const int32_t theirs = code++;
        auto other = Other(lpPessimistic, [&, theirs](OtherProcess &P) {
            shortWaits();
            auto items = OpenItems();
            P.Signal('r');
            P.WaitForParent();
            FDatabase->StartTransaction();
            Append(*items, {theirs, "outro", 1});
            FDatabase->Commit(true);
        });
        ASSERT_EQ(other->WaitForChild(), 'r');
        TDUVUZOTable table;
        // Finds the fixture's database by the name SetUp gave it, not through a reference as
        // TTableDataSet does.
        table.SetDatabaseName("dados");
        table.SetTableName("itens");
        table.Open();
        table.First();
        const int32_t count = table.RecordCount();

        FDatabase->StartTransaction();
        c.Run(table);
        FDatabase->Rollback();

        other->Tell('g');
        // Waiting for the child to finish also keeps its transaction from overlapping the parent's
        // next one.
        EXPECT_EQ(other->Join(), 0) << "the other process's transaction was held off";

        FDatabase->StartTransaction();
        Append(table, {code++, "nosso", 2});
        FDatabase->Commit(true);
        table.Refresh();
        // One row from each process; the row posted and rolled back must not count. Over the three
        // cases the table goes from 2 rows to 4, 6 and 8.
        EXPECT_EQ(table.RecordCount(), count + 2);
    }
}

} // namespace
} // namespace engine::testing
