// The table component's maintenance: a table made, altered, indexed,
// renamed, copied, optimised, verified and repaired, each step checked
// through a fresh cursor; every failing step leaves the table free for
// another process to open alone; the definitions' rules and the limits of
// what a table stores; the events; and the transfers of tables in and out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "dataset_fixture.h"
#include "engine/components/query_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "engine/storage/errors/engine_error.h"
#include "error_text.h"
#include "index_maintenance_steps.h"
#include "other_process.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/streams.h"

namespace engine::testing {
namespace {

class TableMaintenance : public DataSetTest {
protected:
    // Only binds a component to the database and a table name. The definitions and the call that
    // makes the table are left to the caller.
    std::unique_ptr<TDUVUZOTable> NewTable(const std::string &Name) {
        auto table = std::make_unique<TDUVUZOTable>();
        table->SetDatabaseName("dados");
        table->SetTableName(Name);
        return table;
    }
    // Fixed header values for tests that do not look at them. The table is built from the
    // component's FieldDefs and IndexDefs, so those must be filled first.
    static void Create(TDUVUZOTable &Table, const std::string &TextFields = {}) {
        Table.CreateTable(0, 1, 0, false, "", "Produtos da loja", 4096, 512, 0, TextFields, nullptr, " ,.", "");
    }
    // Passes the description, page size and block size that Create used, so apart from the minor
    // version the change comes from what the caller did to FieldDefs and IndexDefs.
    static void Alter(TDUVUZOTable &Table) {
        Table.AlterTable(0, 1, 1, false, "", "Produtos da loja", 4096, 512, -1, "", nullptr, "", "", true);
    }
    // Code, Name (30) and Price (BCD, 2 decimals); the primary index on
    // Code declared after "ByName".
    std::unique_ptr<TDUVUZOTable> MakeProducts(const std::string &Name = "produtos") {
        auto table = NewTable(Name);
        table->FieldDefs().Add("Code", db::ftInteger, 0, true);
        table->FieldDefs().Add("Name", db::ftString, 30);
        table->FieldDefs().Add("Price", db::ftBCD, 2);
        table->IndexDefs().Add("ByName", "Name", {db::ixCaseInsensitive});
        table->IndexDefs().Add("", "Code", {db::ixPrimary, db::ixUnique});
        Create(*table);
        return table;
    }
    // Leaves the table closed, because maintenance calls such as RenameTable are refused on an
    // open dataset.
    void FillProducts(TDUVUZOTable &Table, const std::vector<std::pair<int, std::string>> &Rows) {
        Table.Open();
        for (const auto &[code, name] : Rows) {
            Table.Append();
            Table.FieldByName("Code")->SetAsInteger(code);
            Table.FieldByName("Name")->SetAsString(name);
            // The price grows with the code (45000 raw units for code 3, 15000 for code 1), so
            // descending price order is descending code order.
            Table.FieldByName("Price")->SetAsCurrency(rtl::Currency::FromRaw(code * 15000));
            Table.Post();
        }
        Table.Close();
    }
    // What a fresh cursor reads of a table.
    struct Seen {
        std::vector<std::pair<int, std::string>> Fields; // number, name
        std::vector<std::string> Indexes;                // position 0 first
        int32_t Records = 0;
        TIndexDefinition Primary{};
    };
    // Reads through a cursor of its own, not through the component under test, so it reports what
    // the table holds and not what the component remembers. It opens shared and closes again,
    // leaving the table free for the next step.
    Seen Look(const std::string &Name) {
        TDataCursor cursor(*FDatabase->Handle());
        cursor.SetTableName(Name);
        cursor.OpenCursor();
        Seen seen;
        for (uint16_t n = 1; n <= cursor.FieldCount(); ++n)
            seen.Fields.emplace_back(cursor.GetFieldDefinition(n)->FieldNum, cursor.GetFieldDefinition(n)->FieldName);
        // The bound is inclusive because IndexCount leaves out the primary index: a table with
        // only "ByName" beside its primary has a count of 1 and gives positions 0 and 1.
        for (int pos = 0; pos <= cursor.DataTable()->IndexCount(); ++pos)
            seen.Indexes.push_back(cursor.GetIndexDefinition(static_cast<uint8_t>(pos)).IndexName);
        seen.Primary = cursor.GetIndexDefinition(0);
        seen.Records = cursor.TotalRecordCount();
        cursor.CloseCursor(true);
        return seen;
    }
    // Opens the table itself and walks it in the order of the component's current index. With no
    // index named that is the primary one, so products come back by code.
    std::vector<std::string> Names(TDUVUZOTable &Table) {
        std::vector<std::string> names;
        Table.Open();
        for (Table.First(); !Table.Eof(); Table.Next())
            names.push_back(Table.FieldByName("Name")->AsString());
        Table.Close();
        return names;
    }
    // Another process opens the table alone: 0 when it could.
    int OpenedAloneElsewhere(const std::string &Name) {
        OtherProcess other(*FRuntime, *FDatabase, [&](OtherProcess &) {
            // A low retry count and wait make a lock that is still held show as a failure soon,
            // instead of stalling the test.
            GetDefaultSessionRef().SetLockRetryCount(2);
            GetDefaultSessionRef().SetLockWaitTime(5);
            TDataCursor cursor(*FDatabase->Handle());
            cursor.SetTableName(Name);
            cursor.SetExclusive(true);
            cursor.OpenCursor();
            cursor.CloseCursor(true);
        });
        return other.Join();
    }
};

// The steps share one table and one component, so their order matters: from the rename on, the
// table is "artigos", and the later counts rely on the three records entered at the start.
TEST_F(TableMaintenance, AChainOfOperationsEachSeenByAFreshCursor) {
    auto table = MakeProducts();
    Seen made = Look("produtos");
    EXPECT_EQ(made.Fields, (std::vector<std::pair<int, std::string>>{{1, "Code"}, {2, "Name"}, {3, "Price"}}));
    EXPECT_EQ(made.Indexes, (std::vector<std::string>{"", "ByName"}));
    EXPECT_EQ(made.Primary.KeyFields[0], 1);
    EXPECT_EQ(table->IndexDefs().Items(0)->Fields(), "Code") << "the primary definition moved first";
    FillProducts(*table, {{3, "Caneta"}, {1, "Lápis"}, {2, "Borracha"}});

    // A new field keeps the old numbers and the data.
    table->FieldDefs().Add("Stock", db::ftInteger);
    // FieldDefs still holds Code, Name and Price from MakeProducts, so the altered table is
    // described by those three and Stock. A list with Stock alone would describe a table without
    // the others.
    Alter(*table);
    Seen altered = Look("produtos");
    EXPECT_EQ(altered.Fields.back(), (std::pair<int, std::string>{4, "Stock"}));
    EXPECT_EQ(altered.Records, 3);
    // Primary order, by codes 1, 2 and 3, although the rows were entered as 3, 1, 2.
    EXPECT_EQ(Names(*table), (std::vector<std::string>{"Lápis", "Borracha", "Caneta"}));

    table->AddIndex("ByPriceDown", "Price", {db::ixDescending});
    {
        TDataCursor cursor(*FDatabase->Handle());
        cursor.SetTableName("produtos");
        cursor.OpenCursor();
        cursor.SetIndexName("ByPriceDown");
        EXPECT_TRUE(cursor.KeyDescending());
        cursor.CloseCursor(true);
    }

    // The index in use goes: the open table returns to the primary index.
    table->SetExclusive(true);
    // Named before the open, so that the index about to be deleted is the one the table is ordered
    // by.
    table->SetIndexName("ByPriceDown");
    table->Open();
    // The highest price comes first in this index, and that is code 3 with 45000.
    EXPECT_EQ(table->FieldByName("Code")->AsInteger(), 3);
    table->DeleteIndex("ByPriceDown");
    EXPECT_EQ(table->IndexName(), "");
    // Goes to the start explicitly, because the check is on the order now in force and not on
    // which record the deletion left current.
    table->First();
    EXPECT_EQ(table->FieldByName("Code")->AsInteger(), 1);
    table->Close();
    // Set back once the table is closed, so the later steps open it shared again.
    table->SetExclusive(false);
    EXPECT_EQ(Look("produtos").Indexes, (std::vector<std::string>{"", "ByName"}));

    table->RenameTable("artigos");
    // The component must follow the new name itself, since the steps below go on using it without
    // setting a name.
    EXPECT_EQ(table->TableName(), "artigos");
    EXPECT_FALSE(FDatabase->Handle()->DataTableExists("produtos", false, false));
    EXPECT_EQ(Look("artigos").Records, 3);

    table->CopyTable("", "copia");
    // The component still stands for "artigos" after the copy, so the copy has to be looked at by
    // its own name.
    EXPECT_EQ(Look("copia").Records, 3);
    EXPECT_EQ(Look("copia").Indexes, (std::vector<std::string>{"", "ByName"}));

    std::vector<uint16_t> optimized;
    table->OnOptimizeProgress = [&](TDUVUZODataSet &, uint16_t Percent) { optimized.push_back(Percent); };
    table->OptimizeTable("ByName", true);
    EXPECT_FALSE(optimized.empty());
    EXPECT_EQ(Look("artigos").Records, 3);

    std::set<std::string> steps;
    // A set keeps one entry for a step name however often that step reports its percentage.
    table->OnVerifyProgress = [&](TDUVUZODataSet &, const std::string &Step, uint16_t) { steps.insert(Step); };
    EXPECT_TRUE(table->VerifyTable());
    EXPECT_FALSE(steps.empty());
    EXPECT_TRUE(table->RepairTable(true));
    // Optimising by "ByName" does not show here: Names reads by the primary index, so the order is
    // still that of the codes.
    EXPECT_EQ(Names(*table), (std::vector<std::string>{"Lápis", "Borracha", "Caneta"}));
}

// A step must throw, and then two things are checked: another process can open the table
// exclusively, which a lock or open handle left behind would prevent, and the three records are
// still there, which a half-done change would not leave.
TEST_F(TableMaintenance, AFailingStepLeavesTheTableFreeForAnotherProcess) {
    auto table = MakeProducts();
    // The two equal names are there for the unique index step. With no OnDataLost handler
    // installed, that violation must raise and not drop a record.
    FillProducts(*table, {{1, "Caneta"}, {2, "Caneta"}, {3, "Lápis"}});
    struct Step {
        const char *What;
        std::function<void(TDUVUZOTable &)> Run;
    };
    // Throws at the first progress report, so the operation is cut off from inside its own work
    // and has to unwind from there.
    auto raise = [](TDUVUZODataSet &, uint16_t) { throw std::runtime_error("interrompido"); };
    auto raiseStep = [](TDUVUZODataSet &, const std::string &, uint16_t) { throw std::runtime_error("interrompido"); };
    const std::vector<Step> steps = {
        {"create over an existing table", [](TDUVUZOTable &T) { Create(T); }},
        {"alter stopped by its progress",
         [&](TDUVUZOTable &T) {
             T.OnAlterProgress = raise;
             T.FieldDefs().Add("Extra", db::ftInteger);
             Alter(T);
         }},
        {"a unique index over equal names", [](TDUVUZOTable &T) { T.AddIndex("Unico", "Name", {db::ixUnique}); }},
        {"an unknown index deleted", [](TDUVUZOTable &T) { T.DeleteIndex("Nenhum"); }},
        {"a rename onto another table",
         [&](TDUVUZOTable &T) {
             // The component returned is dropped at once, so what stands in the way of the rename
             // is the other table itself and not an open dataset.
             MakeProducts("ocupado");
             T.RenameTable("ocupado");
         }},
        {"a copy stopped by its progress",
         [&](TDUVUZOTable &T) {
             T.OnCopyProgress = raise;
             // The table checked after this step is the source, which the copy must also release
             // when it is stopped.
             T.CopyTable("", "copia");
         }},
        {"an optimize stopped by its progress",
         [&](TDUVUZOTable &T) {
             T.OnOptimizeProgress = raise;
             T.OptimizeTable();
         }},
        {"a verify stopped by its progress",
         [&](TDUVUZOTable &T) {
             T.OnVerifyProgress = raiseStep;
             T.VerifyTable();
         }},
        {"a repair stopped by its progress",
         [&](TDUVUZOTable &T) {
             T.OnRepairProgress = raiseStep;
             T.RepairTable(true);
         }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.What);
        // A new component for a step keeps the handlers and added definitions of the step before
        // from reaching it.
        auto again = NewTable("produtos");
        // The create and alter steps work from the component's own definitions, which are empty on
        // a new one. Without them those steps would run on an empty description instead of the
        // products table's.
        again->FieldDefs().Assign(table->FieldDefs());
        again->IndexDefs().Assign(table->IndexDefs());
        EXPECT_ANY_THROW(step.Run(*again));
        // The component is still alive here, so the table has to be released by the failing call
        // itself and not by the destructor.
        EXPECT_EQ(OpenedAloneElsewhere("produtos"), 0);
        EXPECT_EQ(Look("produtos").Records, 3);
    }
}

TEST_F(TableMaintenance, IndexesAddedOrDeletedOnTheOpenTableLeaveTheNamedIndexInForce) {
    // Hands over a factory, so the shared steps can make their own tables, already bound to this
    // database and not yet named.
    CheckIndexStepsKeepNameAndOrder([this] { return NewTable({}); });
}

// A range over the index the open table names, and the record it stands on,
// outlive another index deleted or added through it.
TEST_F(TableMaintenance, ARangeOverTheNamedIndexOutlivesOtherIndexesChanging) {
    // The two changes strain the open table differently. An index deleted ahead of "ByB" can shift
    // its position, so a remembered position could point at another index; an added one changes
    // the set of indexes while the range is in force.
    const std::vector<std::pair<std::string, std::function<void(TDUVUZOTable &)>>> steps = {
        {"an index before it deleted", [](TDUVUZOTable &T) { T.DeleteIndex("ByA"); }},
        {"an index added", [](TDUVUZOTable &T) { T.AddIndex("ByCDown", "C", {db::ixDescending}); }},
    };
    int made = 0;
    for (const auto &[what, act] : steps) {
        SCOPED_TRACE(what);
        // A table for each step, "faixa1" and "faixa2", because a step changes the indexes the
        // next one would start from.
        auto table = NewTable("faixa" + std::to_string(++made));
        MakeOrderTable(*table);
        table->SetExclusive(true);
        table->SetIndexName("ByB");
        table->Open();
        // Set after the open and before the change. The listing that follows proves the range
        // works before the step gets a chance to disturb it.
        table->SetRange({db::Variant(2)}, {db::Variant(5)});
        const std::vector<int> inRange = {1, 3, 6, 2}; // B 2, 3, 4 and 5
        ASSERT_EQ(ShownCodes(*table), inRange);
        table->First();
        // Stands on the second record of the range, code 3. Had it stayed on the first, a change
        // that simply returned to the start would pass unnoticed.
        table->Next();
        act(*table);
        EXPECT_TRUE(table->Ranged());
        EXPECT_EQ(table->FieldByName("Code")->AsInteger(), 3) << "the record shown";
        // Order and bounds together: losing the range would show more codes, and falling back to
        // another index could show them in a different order.
        EXPECT_EQ(ShownCodes(*table), inRange);
        table->Close();
    }
}

TEST_F(TableMaintenance, DefinitionRules) {
    // Three definitions are numbered 1, 2, 3 and keyed on the record id.
    auto plain = NewTable("simples");
    // The numbers given are out of order on purpose. They come out by place in the list, 7 as 1, 9
    // as 2 and 2 as 3; sorting by the given numbers would have put C first.
    plain->FieldDefs().Add(7, "A", db::ftInteger);
    plain->FieldDefs().Add(9, "B", db::ftString, 10);
    plain->FieldDefs().Add(2, "C", db::ftDate);
    Create(*plain);
    Seen seen = Look("simples");
    EXPECT_EQ(seen.Fields, (std::vector<std::pair<int, std::string>>{{1, "A"}, {2, "B"}, {3, "C"}}));
    // No index was defined for this table, so its primary key falls to the record id.
    EXPECT_EQ(seen.Primary.KeyFields[0], RecordIDKeyField);

    // Two primary definitions, wherever they stand.
    for (const auto &order : std::vector<std::vector<bool>>{{true, false, true}, {false, true, true}}) {
        auto two = NewTable("dois");
        two->FieldDefs().Add("A", db::ftInteger);
        // The first order makes I0 and I2 primary, the second I1 and I2. In the second the list
        // opens with an ordinary index, so a check that only looked at the first definition would
        // miss the clash.
        for (size_t i = 0; i < order.size(); ++i)
            two->IndexDefs().Add("I" + std::to_string(i), "A",
                                 order[i] ? db::TIndexOptions{db::ixPrimary} : db::TIndexOptions{});
        EXPECT_EQ(ErrorOf([&] { Create(*two); }), "Only one primary index allowed per table");
        // The refusal must leave no table behind. The second round also creates "dois" and would
        // otherwise meet it.
        EXPECT_FALSE(FDatabase->Handle()->DataTableExists("dois", false, false));
    }

    // A key field that is no field, and a closed-dataset operation on an open table.
    auto unknown = NewTable("desconhecido");
    unknown->FieldDefs().Add("A", db::ftInteger);
    unknown->IndexDefs().Add("", "B", {db::ixPrimary});
    EXPECT_EQ(ErrorOf([&] { Create(*unknown); }), "Field 'B' not found");

    auto open = NewTable("simples");
    open->Open();
    EXPECT_EQ(ErrorOf([&] { open->RenameTable("outro"); }), "Cannot perform this operation on an open dataset");
    open->Close();
    // The refused rename must not have moved anything, so the old name is still looked for after
    // the close.
    EXPECT_TRUE(FDatabase->Handle()->DataTableExists("simples", false, false));

    // Every key field of a descending index without descending fields is descending.
    open->AddIndex("Ambos", "A;B", {db::ixDescending});
    TDataCursor cursor(*FDatabase->Handle());
    cursor.SetTableName("simples");
    cursor.OpenCursor();
    // Position 1, since "simples" had no secondary index before this one. The definition is read
    // before the cursor closes, as it may refer to data the cursor holds.
    const TIndexDefinition &both = cursor.GetIndexDefinition(1);
    EXPECT_TRUE(both.KeyDescendingFields[0] && both.KeyDescendingFields[1]);
    cursor.CloseCursor(true);
}

// The limits come in pairs, the last value that passes and the first that is refused, so a limit
// that moves by one in either direction fails a case.
TEST_F(TableMaintenance, WhatATableCannotStoreIsRefusedAndItsLimitsPass) {
    struct Case {
        const char *What;
        // Secondary leaves out the primary index, which is declared for every case as well: the
        // case with 30 defines 31 indexes in all.
        int Fields, Secondary, KeyFields;
        size_t DefaultLength;
        bool Refused;
    };
    const std::vector<Case> cases = {
        {"1024 fields", 1024, 0, 1, 0, false},
        {"1025 fields", 1025, 0, 1, 0, true},
        {"30 secondary indexes", 2, 30, 1, 0, false},
        {"31 secondary indexes", 2, 31, 1, 0, true},
        {"128 key fields", 130, 0, 128, 0, false},
        {"129 key fields", 130, 0, 129, 0, true},
        {"a default of 100 characters", 2, 0, 1, 100, false},
        {"a default of 101 characters", 2, 0, 1, 101, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        // A name for each case, so the existence check at the end is never answered by the table
        // of an earlier case.
        const std::string name = "limite" + std::to_string(n++);
        auto table = NewTable(name);
        for (int i = 0; i < c.Fields; ++i)
            table->FieldDefs().Add("F" + std::to_string(i), db::ftInteger);
        if (c.DefaultLength > 0) {
            table->FieldDefs().Add("Texto", db::ftString, 200);
            // Items counts from 0 and the text field was added after c.Fields integers, so it
            // stands at index c.Fields. The quotes count towards the limit: a length of 100 is 98
            // letters and two quotes.
            table->FieldDefs().Items(c.Fields)->DefaultValue = "'" + std::string(c.DefaultLength - 2, 'x') + "'";
        }
        std::string key;
        // Builds the list with semicolons between names only: three key fields give "F0;F1;F2".
        for (int i = 0; i < c.KeyFields; ++i)
            key += (i ? ";F" : "F") + std::to_string(i);
        table->IndexDefs().Add("", key, {db::ixPrimary});
        // F1 is there in every case, since the smallest has two fields. The indexes may share it
        // because none is unique.
        for (int i = 0; i < c.Secondary; ++i)
            table->IndexDefs().Add("S" + std::to_string(i), "F1", {});
        const std::string error =
            ErrorOf([&] { table->CreateTable(0, 1, 0, false, "", "", 16384, 512, 0, "", nullptr, "", ""); });
        EXPECT_EQ(!error.empty(), c.Refused) << error;
        // A refusal has to come before anything is left on disk, so a refused name must not exist
        // afterwards.
        EXPECT_EQ(FDatabase->Handle()->DataTableExists(name, false, false), !c.Refused);
    }
}

TEST_F(TableMaintenance, ProgressAndDataLostEventsArrive) {
    auto table = MakeProducts();
    // The first two names differ only in case, so they collide only under an index that ignores
    // case.
    FillProducts(*table, {{1, "Caneta"}, {2, "caneta"}, {3, "Lápis"}});
    std::vector<TDataLossCause> causes;
    std::vector<uint16_t> progress;
    table->OnDataLost = [&](TDUVUZODataSet &, TDataLossCause Cause, const std::string &, bool &Continue, bool &) {
        causes.push_back(Cause);
        // Accepts the loss, so the index is finished without the offending record. Without a
        // handler the same violation would raise.
        Continue = true;
    };
    table->OnIndexProgress = [&](TDUVUZODataSet &, uint16_t Percent) { progress.push_back(Percent); };
    table->AddIndex("Unico", "Name", {db::ixUnique, db::ixCaseInsensitive});
    // One report for one collision: the second of the two equal keys is in the way, the first
    // keeps its place, and three records become two.
    EXPECT_EQ(causes, std::vector<TDataLossCause>{dlKeyViolation});
    EXPECT_FALSE(progress.empty());
    EXPECT_EQ(Look("produtos").Records, 2);

    std::vector<std::string> log;
    table->OnRepairLog = [&](TDUVUZODataSet &, const std::string &Line) { log.push_back(Line); };
    table->RepairTable(true);
    // Nothing has damaged the table, yet the repair must still write to its log.
    EXPECT_FALSE(log.empty());
}

TEST_F(TableMaintenance, HeaderAndTextIndexPropertiesOfClosedAndOpenTables) {
    auto table = NewTable("textos");
    table->FieldDefs().Add("Code", db::ftInteger);
    table->FieldDefs().Add("Body", db::ftMemo);
    TLocaleStringList stopWords;
    stopWords.Add("DE");
    stopWords.Add("A");
    // The numbers are all different (3, 7, 8192, 1024, 41), so a property that returned its
    // neighbour's value would be caught.
    table->CreateTable(0, 3, 7, false, "", "Textos", 8192, 1024, 41, "Body", &stopWords, " ,", "");
    // Closed first, then open, against the same expectations: the properties must give the same
    // answers whether or not a cursor is open.
    for (bool open : {false, true}) {
        SCOPED_TRACE(open ? "open" : "closed");
        table->SetActive(open);
        EXPECT_EQ(table->IndexPageSize(), 8192);
        EXPECT_EQ(table->BlobBlockSize(), 1024);
        EXPECT_EQ(table->UserMajorVersion(), 3);
        EXPECT_EQ(table->UserMinorVersion(), 7);
        EXPECT_EQ(table->Description(), "Textos");
        EXPECT_EQ(table->LastAutoIncValue(), 41);
        EXPECT_FALSE(table->Encrypted());
        EXPECT_EQ(table->TextIndexFields(), "Body");
        EXPECT_EQ(table->TextIndexSpaceChars(), " ,");
        const TLocaleStringList &words = table->TextIndexStopWords();
        EXPECT_EQ(words.Count(), 2);
        // Looks the words up without regard to their position, so the list is free to keep them in
        // an order of its own.
        EXPECT_TRUE(words.IndexOf("DE") >= 0 && words.IndexOf("A") >= 0);
    }
    table->Close();
}

// A table of dates, decimals and accented text as text lines.
class TableTransfers : public TableMaintenance {
protected:
    // Price has four decimals here against two in MakeProducts, so the full precision of a
    // Currency value, which counts ten-thousandths, fits: 123456 raw units are 12.3456.
    std::unique_ptr<TDUVUZOTable> MakeMixed(const std::string &Name) {
        auto table = NewTable(Name);
        table->FieldDefs().Add("Code", db::ftInteger);
        table->FieldDefs().Add("Name", db::ftString, 30);
        table->FieldDefs().Add("Price", db::ftBCD, 4);
        table->FieldDefs().Add("Sold", db::ftDate);
        table->IndexDefs().Add("", "Code", {db::ixPrimary, db::ixUnique});
        Create(*table);
        return table;
    }
    void FillMixed(TDUVUZOTable &Table) {
        Table.Open();
        // The second name holds both the semicolon used as separator in the export test and double
        // quotes, so it only survives if the export quotes it. The prices cover a negative and a
        // zero, and the last date is a leap day.
        const std::vector<std::tuple<int, std::string, int64_t, rtl::TDateTime>> rows = {
            {1, "Açúcar mascavo", 123456, rtl::EncodeDate(2026, 1, 31)},
            {2, "Pão de ló; \"especial\"", -5, rtl::EncodeDate(1999, 12, 31)},
            {3, "Café", 0, rtl::EncodeDate(2000, 2, 29)}};
        for (const auto &[code, name, units, sold] : rows) {
            Table.Append();
            Table.FieldByName("Code")->SetAsInteger(code);
            Table.FieldByName("Name")->SetAsString(name);
            Table.FieldByName("Price")->SetAsCurrency(rtl::Currency::FromRaw(units));
            Table.FieldByName("Sold")->SetAsDateTime(sold);
            Table.Post();
        }
        Table.Close();
    }
    // Joins the text of all fields of a record with bars, so two tables can be compared as plain
    // lists. Records come in primary order, by code.
    std::vector<std::string> Rows(TDUVUZOTable &Table) {
        std::vector<std::string> rows;
        Table.Open();
        for (Table.First(); !Table.Eof(); Table.Next()) {
            std::string row;
            for (int i = 0; i < Table.FieldCount(); ++i)
                row += Table.Fields(i)->AsString() + "|";
            rows.push_back(row);
        }
        Table.Close();
        return rows;
    }
};

TEST_F(TableTransfers, SaveToStreamThenLoadFromStreamReproducesTheRecords) {
    auto source = MakeMixed("origem");
    FillMixed(*source);
    rtl::TMemoryStream stream;
    // Four bytes are already in the stream, and the test neither clears nor rewinds it. The
    // records can come back only if save and load do not take these bytes for the start of the
    // data.
    stream.WriteBuffer("lixo", 4);
    std::vector<uint16_t> saved;
    source->OnSaveToStreamProgress = [&](TDUVUZODataSet &, uint16_t Percent) { saved.push_back(Percent); };
    source->SaveToStream(stream);
    EXPECT_FALSE(saved.empty());
    auto target = MakeMixed("destino");
    target->LoadFromStream(stream);
    EXPECT_EQ(Rows(*target), Rows(*source));
    // An open table loads through its own cursor and shows the records.
    auto again = MakeMixed("aberta");
    again->Open();
    // The same stream is loaded a second time without a rewind, so a load cannot depend on where
    // the one before it left the position.
    again->LoadFromStream(stream);
    EXPECT_EQ(again->RecordCount(), 3);
    again->Close();
}

TEST_F(TableTransfers, AQueryTransfersItsOpenResult) {
    auto source = MakeMixed("origem");
    FillMixed(*source);
    TDUVUZOQuery query;
    query.SetDatabaseName("dados");
    query.SetSQL("SELECT * FROM origem WHERE Code >= 2");
    rtl::TMemoryStream stream;
    // A closed query is refused and not opened on demand, as its result exists only while it is
    // open.
    EXPECT_EQ(ErrorOf([&] { query.SaveToStream(stream); }), "Cannot perform this operation on a closed dataset");
    query.Open();
    query.SaveToStream(stream);
    query.Close();
    auto target = MakeMixed("destino");
    target->LoadFromStream(stream);
    std::vector<std::string> expected = Rows(*source);
    // The rows are in code order, so the first is code 1, the one that the query's condition Code
    // >= 2 leaves out.
    expected.erase(expected.begin());
    EXPECT_EQ(Rows(*target), expected);
}

TEST_F(TableTransfers, ExportThenImportRoundTripsDatesDecimalsAndAccents) {
    auto source = MakeMixed("origem");
    FillMixed(*source);
    const std::string file = FFolder.Path() + "/precos.txt";
    // The decimal comma differs from the separator. With a comma for both, a price would look like
    // two columns.
    source->ExportTable(file, ';', true, nullptr, "yyyy-mm-dd", "hh:nn:ss", ',');
    auto target = MakeMixed("destino");
    // With headers the list given is ignored.
    const std::vector<std::string> wrong = {"Nada", "Sold"};
    // Had the list been followed, the first column would have been skipped and the second read as
    // a date.
    target->ImportTable(file, ';', true, &wrong, "yyyy-mm-dd", "hh:nn:ss", ',');
    EXPECT_EQ(Rows(*target), Rows(*source));

    // Without headers a listed name the table lacks skips its column.
    const std::string plain = FFolder.Path() + "/simples.txt";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the import opens the file.
    std::ofstream(plain) << "7,ignorado,Chá verde\r\n";
    auto partial = MakeMixed("parcial");
    // Names are matched to columns by position: 7 goes to Code, the second column has no field to
    // go to, and the third goes to Name.
    const std::vector<std::string> names = {"Code", "Nada", "Name"};
    partial->ImportTable(plain, ',', false, &names, "yyyy-mm-dd", "hh:nn:ss", '.');
    partial->Open();
    EXPECT_EQ(partial->FieldByName("Name")->AsString(), "Chá verde");
    partial->Close();

    // A field list longer than a transfer takes is refused before the file is read.
    const std::vector<std::string> many(1024, "Code");
    EXPECT_NE(ErrorOf([&] { partial->ImportTable(plain, ',', false, &many, "", "", '.'); }), "");
    EXPECT_NE(ErrorOf([&] { partial->ExportTable(plain, ',', false, &many, "", "", '.'); }), "");
    // The largest list accepted, one below the 1024 refused above. The limit counts entries, not
    // different names, as the same field is repeated throughout.
    const std::vector<std::string> most(1023, "Code");
    EXPECT_EQ(ErrorOf([&] { partial->ExportTable(FFolder.Path() + "/muitos.txt", ',', false, &most, "", "", '.'); }),
              "");
}

} // namespace
} // namespace engine::testing
