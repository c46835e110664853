// Cached updates of the table component: the copy shows what the table
// showed, edits stay in it until applied or cancelled, the filter, range and
// master state come back afterwards, and a failing apply loses nothing.
#include <gtest/gtest.h>

#include "dataset_fixture.h"
#include "engine/components/record_dataset.h"
#include "engine/components/table_component.h"
#include "engine/storage/errors/engine_error.h"
#include "platform/db/data_links.h"
#include "platform/db/fields.h"

namespace engine::testing {
namespace {

// Compares two views of the same rows: what the caching table shows through Rows, and what a
// freshly opened dataset reads back through Stored. The fixture gives each test four rows, codes 1
// to 4, with FTable already open on them. The caching tests call BeginCachedUpdates, edit the copy
// through the usual dataset calls, then apply, cancel or close, and check both views. A second
// dataset plays another user by writing straight to the stored rows while FTable is caching, which
// is how key conflicts and changes to refresh arise.
class CachedUpdates : public DataSetTest {
protected:
    void SetUp() override {
        DataSetTest::SetUp();
        AddItems({{1, "um", 10}, {2, "dois", 20}, {3, "tres", 30}, {4, "quatro", 40}});
        FTable = NewTable();
        FTable->Open();
    }
    void TearDown() override {
        // Teardown mirrors SetUp: the table opened last goes first, before the base fixture takes
        // down its own state.
        FTable.reset();
        DataSetTest::TearDown();
    }
    // Returns the table closed, so that a caller can still set its master source and fields before
    // opening it.
    std::unique_ptr<TDUVUZOTable> NewTable() {
        auto table = std::make_unique<TDUVUZOTable>();
        table->SetDatabaseName("dados");
        table->SetTableName("itens");
        return table;
    }
    // Where the row lands depends on the dataset passed: a caching table keeps the posted row in
    // its copy, while another open dataset writes it to the stored table at once.
    static void Insert(TDUVUZODataSet &Table, int32_t Code, const std::string &Name) {
        Table.Append();
        Table.FieldByName("Code")->SetAsInteger(Code);
        Table.FieldByName("Name")->SetAsString(Name);
        Table.Post();
    }
    static void Rename(TDUVUZODataSet &Table, int32_t Code, const std::string &Name) {
        // A failed assertion returns from this helper only, not from the test that called it.
        ASSERT_TRUE(Table.Locate("Code", db::Variant(Code)));
        Table.Edit();
        Table.FieldByName("Name")->SetAsString(Name);
        Table.Post();
    }
    // "code name" of every row of the table as a fresh dataset reads it.
    std::vector<std::string> Stored() {
        auto check = OpenItems();
        return Rows(*check);
    }
    // Brings back the starting rows between the cases of one test. Closing first drops a copy that
    // is still caching, without applying it, and the old rows must be gone before codes 1 to 4 are
    // added again.
    void ResetItems() {
        FTable->Close();
        FTable->OnCachedUpdateError = nullptr;
        {
            auto all = OpenItems();
            while (!all->IsEmpty())
                all->Delete();
        }
        AddItems({{1, "um", 10}, {2, "dois", 20}, {3, "tres", 30}, {4, "quatro", 40}});
        FTable->Open();
    }
    // Walks the dataset itself, so its cursor ends past the last row; callers locate a row again
    // before they edit.
    static std::vector<std::string> Rows(TDUVUZODataSet &DataSet) {
        std::vector<std::string> rows;
        for (DataSet.First(); !DataSet.Eof(); DataSet.Next())
            rows.push_back(std::to_string(DataSet.FieldByName("Code")->AsInteger()) + " " +
                           DataSet.FieldByName("Name")->AsString());
        return rows;
    }
    // Edits in the copy that apply cleanly, and an insert of 9 that another
    // user's insert of 9 turns into a key violation at apply time.
    void EditCopyWithAConflict() {
        // Caching must begin before the other dataset inserts its 9: the copy then has no such
        // row, accepts "nove", and the clash shows only on apply. The rename of 2 comes before the
        // conflicting insert, and the insert of 8 and the delete of 4 come after it, so a test can
        // see what happens to changes on both sides of the failure.
        FTable->BeginCachedUpdates();
        Rename(*FTable, 2, "DOIS");
        Insert(*FTable, 9, "nove");
        Insert(*FTable, 8, "oito");
        ASSERT_TRUE(FTable->Locate("Code", db::Variant(4)));
        FTable->Delete();
        auto other = OpenItems();
        Insert(*other, 9, "alheio");
    }

    std::unique_ptr<TDUVUZOTable> FTable;
};

TEST_F(CachedUpdates, AFilteredTableIsCopiedUnfilteredAndCancelBringsTheFilterBack) {
    FTable->SetFilter("Shelf > 15");
    FTable->SetFilteredValue(true);
    FTable->BeginCachedUpdates();
    EXPECT_TRUE(FTable->CachingUpdates());
    EXPECT_FALSE(FTable->Filtered());
    EXPECT_EQ(FTable->Filter(), "");
    // Shelf 10 fails the filter and 20, 30 and 40 pass, so the copy holds codes 2 to 4 even though
    // the table's filter properties are now cleared.
    EXPECT_EQ(Rows(*FTable), (std::vector<std::string>{"2 dois", "3 tres", "4 quatro"}));
    Rename(*FTable, 3, "TRES");
    Insert(*FTable, 7, "sete");
    EXPECT_EQ(Stored().size(), 4u) << "nothing reaches the table while caching";

    FTable->CancelCachedUpdates();
    EXPECT_FALSE(FTable->CachingUpdates());
    EXPECT_TRUE(FTable->Filtered());
    EXPECT_EQ(FTable->Filter(), "Shelf > 15");
    EXPECT_EQ(Rows(*FTable), (std::vector<std::string>{"2 dois", "3 tres", "4 quatro"}));
    EXPECT_EQ(Stored(), (std::vector<std::string>{"1 um", "2 dois", "3 tres", "4 quatro"}));
}

TEST_F(CachedUpdates, BeginningTwiceKeepsTheCopyAndItsEdits) {
    FTable->BeginCachedUpdates();
    Rename(*FTable, 1, "UM");
    // Filling the copy anew here would lose "UM", which so far exists only in the copy.
    FTable->BeginCachedUpdates();
    ASSERT_TRUE(FTable->Locate("Code", db::Variant(1)));
    EXPECT_EQ(FTable->FieldByName("Name")->AsString(), "UM");
    FTable->ApplyCachedUpdates();
    EXPECT_EQ(Stored(), (std::vector<std::string>{"1 UM", "2 dois", "3 tres", "4 quatro"}));
}

TEST_F(CachedUpdates, ApplyWritesEveryKindOfChangeAndEndsTheCaching) {
    FTable->BeginCachedUpdates();
    Rename(*FTable, 2, "DOIS");
    Insert(*FTable, 8, "oito");
    ASSERT_TRUE(FTable->Locate("Code", db::Variant(4)));
    FTable->Delete();
    FTable->ApplyCachedUpdates();
    EXPECT_FALSE(FTable->CachingUpdates());
    EXPECT_FALSE(FTable->Handle()->DataDirectory().InTransaction());
    const std::vector<std::string> expected = {"1 um", "2 DOIS", "3 tres", "8 oito"};
    EXPECT_EQ(Rows(*FTable), expected);
    EXPECT_EQ(Stored(), expected);
}

TEST_F(CachedUpdates, SkippingAKeyViolationAppliesEveryOtherChange) {
    EditCopyWithAConflict();
    std::vector<std::string> errors;
    // The handler gets the failing record and picks the action. Each call is logged as error code,
    // update type and name, so the single expected entry also proves that only the insert of
    // "nove" failed.
    FTable->OnCachedUpdateError = [&](TDUVUZODataSet &, TDUVUZORecord &Record, const std::exception &E,
                                      TUpdateType UpdateType, db::TUpdateAction &Action) {
        auto *engineError = dynamic_cast<const EDUVUZOEngineError *>(&E);
        errors.push_back(std::to_string(engineError ? engineError->ErrorCode() : 0) + " " + std::to_string(UpdateType) +
                         " " + Record.FieldByName("Name")->AsString());
        Action = db::uaSkip;
    };
    FTable->ApplyCachedUpdates();
    EXPECT_EQ(errors, std::vector<std::string>{std::to_string(DUVUZO_KEYVIOL) + " 0 nove"});
    EXPECT_EQ(Stored(), (std::vector<std::string>{"1 um", "2 DOIS", "3 tres", "8 oito", "9 alheio"}));
    EXPECT_FALSE(FTable->CachingUpdates());
}

TEST_F(CachedUpdates, AHandlerThatCorrectsTheRecordAndRetriesAppliesTheCorrection) {
    EditCopyWithAConflict();
    FTable->OnCachedUpdateError = [&](TDUVUZODataSet &, TDUVUZORecord &Record, const std::exception &, TUpdateType,
                                      db::TUpdateAction &Action) {
        // The correction goes into the record being applied: code 9 becomes 90, which is free, so
        // the retry succeeds and both "alheio" and "nove" are stored.
        Record.FieldByName("Code")->SetAsInteger(90);
        Action = db::uaRetry;
    };
    FTable->ApplyCachedUpdates();
    EXPECT_EQ(Stored(), (std::vector<std::string>{"1 um", "2 DOIS", "3 tres", "8 oito", "9 alheio", "90 nove"}));
}

// Applying used to end the caching whatever happened, so the changes after
// a failing one were lost with the copy.
TEST_F(CachedUpdates, AFailingApplyLeavesTheTableAsItWasAndTheCachingGoesOn) {
    struct Case {
        // Name labels the trace; Action counts only when Handler is true, and Aborts tells which
        // exception is expected.
        const char *Name;
        bool Handler;
        db::TUpdateAction Action;
        bool Aborts;
    };
    for (const Case c : {Case{"no handler", false, db::uaFail, false}, Case{"fail", true, db::uaFail, false},
                         Case{"abort", true, db::uaAbort, true}}) {
        SCOPED_TRACE(c.Name);
        ResetItems();
        EditCopyWithAConflict();
        if (c.Handler)
            FTable->OnCachedUpdateError = [&](TDUVUZODataSet &, TDUVUZORecord &, const std::exception &, TUpdateType,
                                              db::TUpdateAction &Action) { Action = c.Action; };
        bool raised = false, aborted = false;
        try {
            FTable->ApplyCachedUpdates();
        } catch (const EDUVUZOEngineError &E) {
            // With no handler or with uaFail the key violation itself reaches the caller; uaAbort
            // turns it into EAbort.
            raised = E.ErrorCode() == DUVUZO_KEYVIOL;
        } catch (const rtl::EAbort &) {
            aborted = true;
        }
        EXPECT_EQ(raised, !c.Aborts);
        EXPECT_EQ(aborted, c.Aborts);
        // Even the rename of 2, which does not conflict, is absent; "9 alheio" stays because the
        // other dataset posted it itself.
        EXPECT_EQ(Stored(), (std::vector<std::string>{"1 um", "2 dois", "3 tres", "4 quatro", "9 alheio"}));
        ASSERT_TRUE(FTable->CachingUpdates());
        EXPECT_FALSE(FTable->Handle()->DataDirectory().InTransaction());
        // The copy still holds all four edits, with its own row 9 and not the other user's.
        EXPECT_EQ(Rows(*FTable), (std::vector<std::string>{"1 um", "2 DOIS", "3 tres", "8 oito", "9 nove"}));

        // Corrected in the copy, the same changes apply.
        ASSERT_TRUE(FTable->Locate("Code", db::Variant(9)));
        FTable->Edit();
        FTable->FieldByName("Code")->SetAsInteger(19);
        FTable->Post();
        FTable->OnCachedUpdateError = nullptr;
        FTable->ApplyCachedUpdates();
        EXPECT_EQ(Stored(), (std::vector<std::string>{"1 um", "2 DOIS", "3 tres", "8 oito", "9 alheio", "19 nove"}));
    }
}

TEST_F(CachedUpdates, ClosingWhileCachingEndsItWithoutApplying) {
    FTable->BeginCachedUpdates();
    Rename(*FTable, 1, "UM");
    FTable->Close();
    EXPECT_FALSE(FTable->CachingUpdates());
    FTable->Open();
    EXPECT_EQ(Rows(*FTable), (std::vector<std::string>{"1 um", "2 dois", "3 tres", "4 quatro"}));
    // With the caching over, a post goes straight to the stored table, so the next read sees it
    // without an apply.
    Rename(*FTable, 1, "direct");
    EXPECT_EQ(Stored()[0], "1 direct");
}

TEST_F(CachedUpdates, RefreshWhileCachingFillsTheCopyAgainFromTheTable) {
    FTable->BeginCachedUpdates();
    auto other = OpenItems();
    Insert(*other, 6, "seis");
    FTable->Refresh();
    // Row 6 was posted by the other dataset after the copy was made, so it can only come from a
    // new fill.
    EXPECT_EQ(Rows(*FTable), (std::vector<std::string>{"1 um", "2 dois", "3 tres", "4 quatro", "6 seis"}));
    FTable->CancelCachedUpdates();
}

TEST_F(CachedUpdates, ARangeAndAMasterLinkComeBackAfterTheCaching) {
    // Both ends of the range are included: 2 to 3 gives two rows.
    FTable->SetRange({db::Variant(2)}, {db::Variant(3)});
    FTable->BeginCachedUpdates();
    EXPECT_EQ(Rows(*FTable), (std::vector<std::string>{"2 dois", "3 tres"}));
    FTable->CancelCachedUpdates();
    EXPECT_TRUE(FTable->Ranged());
    EXPECT_EQ(Rows(*FTable), (std::vector<std::string>{"2 dois", "3 tres"}));

    // A detail of "itens" by its own code, on a master at code 3.
    auto master = NewTable();
    master->Open();
    ASSERT_TRUE(master->Locate("Code", db::Variant(3)));
    db::TDataSource source;
    source.SetDataSet(master.get());
    // Declared after the source and the master, so it is destroyed first, while the source it
    // points to still exists.
    auto detail = NewTable();
    detail->SetMasterSource(&source);
    detail->SetMasterFields("Code");
    detail->Open();
    EXPECT_EQ(Rows(*detail), std::vector<std::string>{"3 tres"});
    detail->BeginCachedUpdates();
    EXPECT_EQ(detail->MasterSource(), nullptr);
    detail->CancelCachedUpdates();
    EXPECT_EQ(detail->MasterSource(), &source);
    EXPECT_EQ(detail->MasterFields(), "Code");
    // Moving the master from 3 to 4 shows that the restored link really follows it, beyond the
    // properties having their old values.
    master->Next();
    EXPECT_EQ(Rows(*detail), std::vector<std::string>{"4 quatro"});
}

TEST_F(CachedUpdates, AnUpdateObjectServesOneDatasetAtATime) {
    auto other = NewTable();
    TDUVUZODataSetUpdateObject update;
    FTable->SetUpdateObject(&update);
    EXPECT_EQ(update.DataSet(), FTable.get());
    other->SetUpdateObject(&update);
    // The link is kept on both sides: giving the object to a second dataset clears the first one's
    // pointer, and destroying either the dataset or the object clears the pointer held by the
    // other.
    EXPECT_EQ(FTable->UpdateObject(), nullptr);
    EXPECT_EQ(update.DataSet(), other.get());
    other.reset();
    EXPECT_EQ(update.DataSet(), nullptr);
    {
        TDUVUZODataSetUpdateObject shortLived;
        shortLived.SetDataSet(FTable.get());
        EXPECT_EQ(FTable->UpdateObject(), &shortLived);
    }
    EXPECT_EQ(FTable->UpdateObject(), nullptr);
}

} // namespace
} // namespace engine::testing
