// The table component: opening by name, the active index by name or by
// fields, search keys and ranges checked against sorted copies of random
// tables, master-detail, positioning on another table, locks and the
// table's definitions.
#include "engine/components/table_component.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "dataset_fixture.h"
#include "engine/components/database_component.h"
#include "engine/components/query_component.h"
#include "engine/components/session_component.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/text/text_routines.h"
#include "engine/storage/values/data_types.h"
#include "error_text.h"
#include "platform/db/data_links.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/date_time.h"
#include "table_fixture.h"

namespace engine::testing {
namespace {

// Tests for the table component that run it against small tables on disk and compare what it shows
// with a plain model held in memory. FillParts writes random parts through the component and keeps
// the same rows in FParts. Expected then filters and sorts that copy, so a test can set an index,
// filter or range and compare the codes the table walks through with the codes the copy gives. The
// master-detail fixture does the same with a map from each master code to its detail ids. The
// other tests check names, errors, locks and when the database component is held or let go.
struct Part {
    int32_t Code;
    int32_t Grp;
    std::string Name;
    int32_t Shelf;
    int Order; // the order of appending, which the record ids follow
};

// Gives each test a fresh "pecas" table with four kinds of index: a unique primary one, one over
// two fields, one that ignores case and one that descends. FParts starts empty and matches the
// table only after FillParts has run.
class TableTest : public DataSetTest {
protected:
    void SetUp() override {
        DataSetTest::SetUp();
        // In the index lists the third value asks for case to be ignored and the fourth for unique
        // keys. The primary index is the one with the empty name, so SetIndexName("") selects it.
        CreateTable(*FDatabase->Handle(), "pecas",
                    {{"Code", dtInteger}, {"Grp", dtInteger}, {"Name", dtString, 12}, {"Shelf", dtInteger}},
                    {{"", {"Code"}, false, true},
                     {"ByGroupName", {"Grp", "Name"}},
                     {"ByNameNoCase", {"Name"}, true},
                     {"ByShelfDown", {"-Shelf"}}});
    }

    // Returns a closed table, so a test can still set its index, exclusive mode or session before
    // opening it.
    std::unique_ptr<TDUVUZOTable> NewTable(const std::string &Name) {
        auto table = std::make_unique<TDUVUZOTable>();
        table->SetDatabaseName("dados");
        table->SetTableName(Name);
        return table;
    }

    // Random parts with a fixed seed, appended through a table component.
    void FillParts(unsigned Seed, int Count) {
        std::mt19937 random(Seed);
        std::vector<int32_t> codes;
        // The pool holds five times as many codes as needed, all multiples of 3, and only the
        // first Count after the shuffle are used. Codes are therefore distinct, as the unique
        // primary index requires, and leave gaps for searches that must miss: with Count 300 they
        // lie between 3 and 4500.
        for (int i = 1; i <= Count * 5; ++i)
            codes.push_back(i * 3);
        std::shuffle(codes.begin(), codes.end(), random);
        const std::string letters = "aAbBcCdD";
        auto table = NewTable("pecas");
        table->Open();
        for (int i = 0; i < Count; ++i) {
            // A braced list is evaluated from left to right, so the group is drawn before the
            // shelf. Groups run from 0 to 9 and shelves from 0 to 24, which makes many equal keys
            // in the secondary indexes.
            Part part{codes[static_cast<size_t>(i)], static_cast<int32_t>(random() % 10), "",
                      static_cast<int32_t>(random() % 25), i};
            // One to three letters out of eight give repeated names and names that differ only in
            // case, such as "aB" and "Ab", which the index that ignores case has to treat as
            // equal.
            const size_t length = 1 + random() % 3;
            for (size_t k = 0; k < length; ++k)
                part.Name += letters[random() % letters.size()];
            table->Append();
            table->FieldByName("Code")->SetAsInteger(part.Code);
            table->FieldByName("Grp")->SetAsInteger(part.Grp);
            table->FieldByName("Name")->SetAsString(part.Name);
            table->FieldByName("Shelf")->SetAsInteger(part.Shelf);
            table->Post();
            // Recorded only after Post has returned, so FParts holds just the rows that were
            // written, in the order they were appended.
            FParts.push_back(part);
        }
    }

    // The codes of the parts that pass, in an order.
    template <typename Keep, typename Less> std::vector<int32_t> Expected(Keep keep, Less less) const {
        std::vector<Part> parts;
        for (const Part &part : FParts)
            if (keep(part))
                parts.push_back(part);
        // The sort is stable, so parts that compare equal stay in append order. The comparison
        // passed in must be a strict weak ordering.
        std::stable_sort(parts.begin(), parts.end(), less);
        std::vector<int32_t> codes;
        for (const Part &part : parts)
            codes.push_back(part.Code);
        return codes;
    }

    // Takes its argument by value and sorts the copy. It is for comparisons where only the set of
    // rows matters and not the order in which the index gives them.
    static std::vector<int32_t> Sorted(std::vector<int32_t> Codes) {
        std::sort(Codes.begin(), Codes.end());
        return Codes;
    }

    // The code must belong to a part in FParts, because the search result is dereferenced without
    // a check. Callers pass codes that came from Expected.
    const Part &PartOf(int32_t Code) const {
        return *std::find_if(FParts.begin(), FParts.end(), [&](const Part &p) { return p.Code == Code; });
    }

    // The model of the table's rows. Tests that later change the table must not expect this copy
    // to follow.
    std::vector<Part> FParts;
};

// Codes are unique, so this alone gives a full order, the one expected of the primary index.
const auto ByCode = [](const Part &a, const Part &b) { return a.Code < b.Code; };
// Equal shelves fall back to append order even though shelves descend: of two parts on shelf 7,
// the one appended first comes first. Without this the exact comparison of code lists would not be
// settled.
const auto ByShelfDown = [](const Part &a, const Part &b) {
    return a.Shelf != b.Shelf ? a.Shelf > b.Shelf : a.Order < b.Order;
};
const auto All = [](const Part &) { return true; };

TEST_F(TableTest, FindKeyAndFindNearestAgreeWithSortedCopiesAcrossIndexSwitches) {
    FillParts(68, 300);
    auto table = NewTable("pecas");
    table->Open();
    std::mt19937 random(6801);
    // Each later round starts with the name index still active from the round before, so the
    // switch back to the primary index is tested too. The generator runs on, which gives new
    // search values each time.
    for (int round = 0; round < 3; ++round) {
        // The primary index: exact keys, missing keys, nearest keys.
        table->SetIndexName("");
        const std::vector<int32_t> byCode = Expected(All, ByCode);
        EXPECT_EQ(Codes(*table), byCode);
        for (int i = 0; i < 40; ++i) {
            // The values go up to 4799 while the codes stop at 4500 at the latest, so the draw can
            // give hits, gaps between codes and values past the last record.
            const int32_t wanted = static_cast<int32_t>(random() % (FParts.size() * 16));
            const bool present = std::binary_search(byCode.begin(), byCode.end(), wanted);
            // Starting from the first record gives a known place, so the check below can tell
            // whether a failed FindKey moved the cursor.
            table->First();
            const int32_t before = table->FieldByName("Code")->AsInteger();
            EXPECT_EQ(table->FindKey({wanted}), present) << wanted;
            // A miss must leave the current record as it was; only a hit moves to the wanted code.
            EXPECT_EQ(table->FieldByName("Code")->AsInteger(), present ? wanted : before) << wanted;
            table->FindNearest({wanted});
            // The nearest record is the first one with a code not below the wanted value. With
            // codes 3, 9 and 12, a search for 5 lands on 9, and a search for 20 finds nothing
            // above it and stays on the last record, 12.
            const auto nearest = std::lower_bound(byCode.begin(), byCode.end(), wanted);
            EXPECT_EQ(table->FieldByName("Code")->AsInteger(), nearest == byCode.end() ? byCode.back() : *nearest)
                << wanted;
        }

        // A descending index: nearest is the first shelf not above the value.
        table->SetIndexName("ByShelfDown");
        const std::vector<int32_t> byShelf = Expected(All, ByShelfDown);
        EXPECT_EQ(Codes(*table), byShelf);
        // The values run -1, 2, 5 and so on to 26, so both ends lie outside the stored shelves.
        // For 26 the first record qualifies at once; for -1 none does and the last record is
        // expected.
        for (int32_t shelf = -1; shelf <= 26; shelf += 3) {
            table->FindNearest({shelf});
            auto it =
                std::find_if(byShelf.begin(), byShelf.end(), [&](int32_t code) { return PartOf(code).Shelf <= shelf; });
            EXPECT_EQ(table->FieldByName("Code")->AsInteger(), it == byShelf.end() ? byShelf.back() : *it) << shelf;
        }

        // One field name takes the index whose fields start with it.
        table->SetIndexFieldNames("Grp");
        EXPECT_EQ(table->IndexFieldNames(), "Grp");
        // One value for an index of two fields searches by the leading field alone, so any record
        // of the group would satisfy these two checks.
        ASSERT_TRUE(table->FindKey({FParts[0].Grp}));
        EXPECT_EQ(table->FieldByName("Grp")->AsInteger(), FParts[0].Grp);

        // Two key fields by field names: the whole key, then a prefix of it
        // through KeyFieldCount.
        table->SetIndexFieldNames("Grp;Name");
        // The index is chosen either by name or by fields, and setting one clears the other. The
        // switch to ByNameNoCase below checks the opposite direction.
        EXPECT_EQ(table->IndexName(), "");
        for (int i = 0; i < 30; ++i) {
            const Part &part = FParts[random() % FParts.size()];
            ASSERT_TRUE(table->FindKey({part.Grp, part.Name}));
            EXPECT_EQ(table->FieldByName("Grp")->AsInteger(), part.Grp);
            EXPECT_EQ(table->FieldByName("Name")->AsString(), part.Name);

            table->SetKey();
            table->FieldByName("Grp")->SetAsInteger(part.Grp);
            // No generated name contains a z, so if the name took part in the search GotoKey would
            // find nothing. It must be ignored once the key is cut to one field.
            table->FieldByName("Name")->SetAsString("zzz");
            table->SetKeyFieldCount(1);
            EXPECT_EQ(table->KeyFieldCount(), 1);
            // In the set-key state Post ends the key edit and keeps the values for GotoKey; it
            // writes no record.
            table->Post();
            ASSERT_TRUE(table->GotoKey());
            EXPECT_EQ(table->FieldByName("Grp")->AsInteger(), part.Grp);
            // Stepping back shows that GotoKey stopped on the first record of the group: the one
            // before must belong to a lower group, or there must be none.
            table->Prior();
            EXPECT_TRUE(table->Bof() || table->FieldByName("Grp")->AsInteger() < part.Grp);
            // The same prefix through FindKey with one value.
            ASSERT_TRUE(table->FindKey({part.Grp}));
            EXPECT_EQ(table->FieldByName("Grp")->AsInteger(), part.Grp);
        }

        // The case-insensitive index finds any spelling.
        table->SetIndexName("ByNameNoCase");
        EXPECT_EQ(table->IndexFieldNames(), "");
        for (int i = 0; i < 20; ++i) {
            const Part &part = FParts[random() % FParts.size()];
            std::string other = part.Name;
            // Flips the case of each letter, so "aBc" is searched for as "AbC" and never in its
            // stored spelling.
            for (char &c : other)
                c = std::islower(static_cast<unsigned char>(c)) ? rtl::UpperAscii(c) : rtl::LowerAscii(c);
            ASSERT_TRUE(table->FindKey({other})) << other;
            // Several parts may share the name apart from case and the search may stop on any of
            // them, so only the upper-case forms are compared.
            EXPECT_EQ(rtl::UpperAscii(table->FieldByName("Name")->AsString()), rtl::UpperAscii(part.Name));
        }
    }
}

// Switching the index keeps the filter, and a grid linked to the table
// reads the rows again in the new order.
TEST_F(TableTest, AnIndexSwitchKeepsTheFilterAndIsNewContentForLinkedControls) {
    FillParts(69, 40);
    auto table = NewTable("pecas");
    table->Open();
    table->SetFilter("Shelf > 12");
    table->SetFilteredValue(true);
    const auto high = [](const Part &p) { return p.Shelf > 12; };
    EXPECT_EQ(Codes(*table), Expected(high, ByCode));
    // The counter is compared only for change. What matters to a linked control is that it differs
    // after a real switch and stays put when the same index is set again.
    const unsigned before = table->ContentVersion();
    table->SetIndexName("ByShelfDown");
    EXPECT_NE(table->ContentVersion(), before);
    EXPECT_EQ(Codes(*table), Expected(high, ByShelfDown));
    const unsigned switched = table->ContentVersion();
    table->SetIndexName("ByShelfDown");
    EXPECT_EQ(table->ContentVersion(), switched) << "the same index again changes nothing";
    table->SetIndexName("");
    EXPECT_EQ(Codes(*table), Expected(high, ByCode));
}

// Adding or deleting indexes of the open table, the active one included,
// leaves its filter in force.
TEST_F(TableTest, IndexesAddedOrDeletedOnTheOpenTableKeepItsFilter) {
    FillParts(70, 40);
    auto table = NewTable("pecas");
    // Set before Open because an open table refuses to change its exclusive mode.
    table->SetExclusive(true);
    table->SetIndexName("ByShelfDown");
    table->Open();
    table->SetFilter("Shelf > 12");
    table->SetFilteredValue(true);
    const auto high = [](const Part &p) { return p.Shelf > 12; };
    // RecordCount must count only the rows that pass the filter, so the expected number comes from
    // the model and not from the size of the table.
    const int shown = static_cast<int>(Expected(high, ByCode).size());
    ASSERT_EQ(Codes(*table), Expected(high, ByShelfDown));
    table->AddIndex("ByGrp", "Grp", {});
    EXPECT_EQ(Codes(*table), Expected(high, ByShelfDown)) << "an index added";
    EXPECT_EQ(table->RecordCount(), shown);
    table->DeleteIndex("ByShelfDown");
    // With its active index gone the table falls back to the primary one, so the rows come in code
    // order, still filtered.
    EXPECT_EQ(Codes(*table), Expected(high, ByCode)) << "the active index deleted";
    table->DeleteIndex("ByGrp");
    EXPECT_EQ(Codes(*table), Expected(high, ByCode)) << "another index deleted";
    table->DeleteAllIndexes();
    // Deleting every index takes the primary one too. What remains is the order of the record ids,
    // which is the order of appending.
    const auto appended = [](const Part &a, const Part &b) { return a.Order < b.Order; };
    EXPECT_EQ(Codes(*table), Expected(high, appended)) << "every index deleted";
    EXPECT_EQ(table->RecordCount(), shown);
}

// A table that has just written its rows, after a statement emptied it and it
// was opened again, is given a date and kind filter, Filtered and its date
// index in turn: it shows only the rows that pass, in date order, whether
// the filter is new or was in force while the rows were written.
TEST_F(TableTest, RowsJustAppendedShowThroughAFilterSwitchedOnWithAnIndex) {
    // The primary index here has no fields, so date order can only come from the Dia index.
    CreateTable(*FDatabase->Handle(), "mov", {{"Code", dtInteger}, {"Dia", dtDate}, {"Kind", dtInteger}},
                {{"", {}}, {"Dia", {"Dia"}}});
    struct Row {
        int32_t Code;
        int Month, Day; // 2026; month 0: no date
        int32_t Kind;
    };
    const Row rows[] = {{1, 3, 2, 1}, {2, -6, 1, 2}, {3, 2, 20, 2}, {4, 0, 0, 3}, {5, 3, 7, 5}, {6, 1, 15, 1}};
    auto table = NewTable("mov");
    table->Open();
    // Empties the table through a separate query component, then closes and opens the table so
    // that it starts again from the emptied data before the rows are appended.
    const auto write = [&] {
        auto empty = std::make_unique<TDUVUZOQuery>();
        empty->SetDatabaseName("dados");
        empty->SetSQL("delete from mov");
        empty->ExecSQL();
        table->Close();
        table->Open();
        for (const Row &row : rows) {
            table->Append();
            table->FieldByName("Code")->SetAsInteger(row.Code);
            if (row.Month > 0)
                table->FieldByName("Dia")->SetAsDateTime(
                    rtl::EncodeDate(2026, rtl::Word(row.Month), rtl::Word(row.Day)));
            else if (row.Month < 0) // a date of the year before
                table->FieldByName("Dia")->SetAsDateTime(
                    rtl::EncodeDate(2025, rtl::Word(-row.Month), rtl::Word(row.Day)));
            table->FieldByName("Kind")->SetAsInteger(row.Kind);
            table->Post();
        }
    };
    // By date the rows run 2 (June 2025), 6, 3, 1 and 5, and row 4 has no date. The first filter
    // therefore shows 6, 3, 1, 5; adding Kind=2 leaves only 3, because row 2 has that kind but
    // lies in 2025.
    const struct {
        const char *Filter;
        std::vector<int32_t> Shown;
    } cases[] = {
        {"Dia>='2026-01-01'", {6, 3, 1, 5}},       {"(Dia>='2026-01-01') and (Kind=2)", {3}},
        {"(Dia>='2026-01-01') and (Kind=2)", {3}}, // in force while the rows were written
        {"(Dia>='2026-02-01') and (Kind=1)", {1}}, {"Dia>='2026-03-01'", {1, 5}},
    };
    // The cases share one table and depend on their order. From the second case on, write runs
    // with the filter and the Dia index of the case before still set.
    for (const auto &c : cases) {
        write();
        table->SetFilter(c.Filter);
        table->SetFilteredValue(true);
        table->SetIndexName("Dia");
        EXPECT_EQ(Codes(*table), c.Shown) << c.Filter;
        EXPECT_EQ(table->RecordCount(), static_cast<int>(c.Shown.size())) << c.Filter;
    }
}

TEST_F(TableTest, RangesAgreeWithSortedCopiesWithOpenEndsAndIndexSwitches) {
    FillParts(1968, 250);
    auto table = NewTable("pecas");
    table->Open();
    // The second round begins with ByNameNoCase active and its range cancelled, so leftovers from
    // the first round would show up here.
    for (int round = 0; round < 2; ++round) {
        table->SetIndexName("ByShelfDown");
        // Descending: the start is the higher shelf.
        table->SetRange({15}, {5});
        EXPECT_TRUE(table->Ranged());
        EXPECT_EQ(Codes(*table), Expected([](const Part &p) { return p.Shelf <= 15 && p.Shelf >= 5; }, ByShelfDown));
        // Inside a range RecordCount counts the rows of the range, not those of the table.
        EXPECT_EQ(table->RecordCount(), static_cast<int>(Codes(*table).size()));
        // An empty list leaves that end open. In this descending index an open start means from
        // the highest shelf, so the rows run from 24 down to 20; the next range runs from 3 down
        // to 0.
        table->SetRange({}, {20});
        EXPECT_EQ(Codes(*table), Expected([](const Part &p) { return p.Shelf >= 20; }, ByShelfDown));
        table->SetRange({3}, {});
        EXPECT_EQ(Codes(*table), Expected([](const Part &p) { return p.Shelf <= 3; }, ByShelfDown));

        // Start and end edited field by field, then applied.
        table->SetRangeStart();
        table->FieldByName("Shelf")->SetAsInteger(12);
        table->Post();
        table->SetRangeEnd();
        table->FieldByName("Shelf")->SetAsInteger(12);
        table->Post();
        table->ApplyRange();
        EXPECT_EQ(Codes(*table), Expected([](const Part &p) { return p.Shelf == 12; }, ByShelfDown));

        // Applying the same range again does not move to the first record.
        table->First();
        table->Next();
        const int32_t second = table->FieldByName("Code")->AsInteger();
        table->ApplyRange();
        EXPECT_EQ(table->FieldByName("Code")->AsInteger(), second);

        // A switch of index drops the range.
        table->SetIndexFieldNames("Grp;Name");
        EXPECT_FALSE(table->Ranged());
        // Both sides are sorted because the model is in code order while the table is in group and
        // name order. Only the set of rows is checked.
        EXPECT_EQ(Sorted(Codes(*table)), Sorted(Expected(All, ByCode)));
        for (int32_t grp = 0; grp < 10; grp += 3) {
            // Both ends give only the first of the two key fields, so the range takes the whole
            // group whatever the names are.
            table->SetRange({grp}, {grp});
            EXPECT_EQ(Sorted(Codes(*table)), Sorted(Expected([&](const Part &p) { return p.Grp == grp; }, ByCode)));
        }
        // The end is a partial key as well, and all of group 4 must be inside: a row with group 4
        // and name "dd" still belongs to the range.
        table->SetRange({}, {4});
        EXPECT_EQ(Sorted(Codes(*table)), Sorted(Expected([](const Part &p) { return p.Grp <= 4; }, ByCode)));
        table->CancelRange();
        EXPECT_FALSE(table->Ranged());
        EXPECT_EQ(Sorted(Codes(*table)), Sorted(Expected(All, ByCode)));

        // Case-insensitive ranges take every spelling.
        table->SetIndexName("ByNameNoCase");
        // The bounds compare as "B" and "C" in upper case. "bA" and "c" are inside, while "ca" is
        // outside because "CA" sorts after "C".
        table->SetRange({"b"}, {"C"});
        auto upper = [](const Part &p) { return rtl::UpperAscii(p.Name); };
        EXPECT_EQ(Sorted(Codes(*table)),
                  Sorted(Expected([&](const Part &p) { return upper(p) >= "B" && upper(p) <= "C"; }, ByCode)));
        // Equal ends on a text field mean the whole value and not a prefix, so "a" and "A" are
        // taken and "ab" is not.
        table->SetRange({"a"}, {"a"});
        EXPECT_EQ(Sorted(Codes(*table)), Sorted(Expected([&](const Part &p) { return upper(p) == "A"; }, ByCode)));
        // An empty range, then another index.
        table->SetRange({"ZZ"}, {"ZZZ"});
        EXPECT_TRUE(table->IsEmpty());
        table->SetIndexName("ByShelfDown");
        EXPECT_EQ(Codes(*table), Expected(All, ByShelfDown));
        table->SetIndexName("ByNameNoCase");
        // No range may remain after the two index switches and this call, so the full count is
        // expected again.
        table->CancelRange();
        EXPECT_EQ(table->RecordCount(), static_cast<int>(FParts.size()));
    }
}

TEST_F(TableTest, KeyMisuseIsRefusedWithTheTableMessages) {
    FillParts(7, 20);
    auto table = NewTable("pecas");
    table->Open();
    auto items = NewTable("itens");
    items->Open();
    // Each case pairs an action that must throw with a piece of the message it must carry. The
    // actions capture the tables by reference and run in order on the same two components.
    struct Case {
        const char *What;
        std::function<void()> Run;
        const char *Message;
    };
    const std::vector<Case> cases = {
        {"more values than key fields",
         [&] {
             // The primary index has one key field, so the second value has no field to go to.
             table->FindKey({1, 2});
         },
         "Field index out of range"},
        {"a hidden key field",
         [&] {
             // The index "ByName" of this table ends in RecordID, a hidden field that takes up a
             // key position but cannot be given a value.
             items->SetIndexName("ByName"), items->FindKey({"x", 2});
         },
         "Cannot access index field 'RecordID'"},
        {"key field count outside the set-key state", [&] { (void)table->KeyFieldCount(); },
         "Table is not in edit or insert mode"},
        {"an unknown field list", [&] { table->SetIndexFieldNames("Shelf;Code"); }, "No index for fields 'Shelf;Code'"},
        {"a field outside the index in the key",
         [&] { table->SetIndexName(""), table->SetKey(), table->FieldByName("Name")->SetAsString("x"); },
         "Field 'Name' is not in the current index"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        try {
            c.Run();
            ADD_FAILURE() << "no error";
        } catch (const std::exception &e) {
            // Looks for the expected text anywhere in the message, so other words around it do no
            // harm.
            EXPECT_EQ(std::string(e.what()).find(c.Message) != std::string::npos, true) << e.what();
        }
        // The last case fails after SetKey has succeeded and leaves the table in the set-key
        // state. Cancelling brings it back to browsing before the next step.
        if (table->State() == db::dsSetKey)
            table->Cancel();
    }
    // A cancelled key edit gives the key back.
    table->SetIndexName("");
    table->SetKey();
    table->FieldByName("Code")->SetAsInteger(FParts[3].Code);
    table->Post();
    table->EditKey();
    // No part has the code -1, so GotoKey can succeed only if Cancel restored the key stored by
    // the Post above.
    table->FieldByName("Code")->SetAsInteger(-1);
    table->Cancel();
    EXPECT_TRUE(table->GotoKey());
    EXPECT_EQ(table->FieldByName("Code")->AsInteger(), FParts[3].Code);
}

// A table name as given, and the database and table names the component must report after
// splitting it.
struct NameCase {
    std::string Given;
    std::string DatabaseName;
    std::string TableName;
};

TEST_F(TableTest, TableNameSplitsAtItsLastDelimiterOnly) {
    const std::vector<NameCase> cases = {
        {"pecas", "dados", "pecas"},
        // No folder part: the database stays (it was once cleared, which
        // moved the table to the process's current folder).
        {"pecas.dat", "dados", "pecas.dat"},
        {"/srv/dados/pecas.dat", "/srv/dados/", "pecas.dat"},
        {"C:\\loja\\pecas", "C:/loja/", "pecas"},
        {"Memory/tmp", "Memory/", "tmp"},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.Given);
        TDUVUZOTable table;
        // The database name is set first so that each case shows whether the table name replaced
        // it. Only a name with a folder part does so, and backslashes come back as forward
        // slashes.
        table.SetDatabaseName("dados");
        table.SetTableName(c.Given);
        EXPECT_EQ(table.DatabaseName(), c.DatabaseName);
        EXPECT_EQ(table.TableName(), c.TableName);
    }
    // The bare name with its extension opens the table of its database.
    FillParts(3, 5);
    auto table = NewTable("pecas.dat");
    table->Open();
    EXPECT_EQ(table->RecordCount(), 5);
    // The extension already in the name must not be added a second time.
    EXPECT_EQ(table->FullTableName(), IncludeTrailingBackslash(FFolder.Path()) + "pecas.dat");
}

TEST_F(TableTest, OverlongTableNameIsRefusedNotCut) {
    // A table of this 60-letter name exists, and the name opened below has one letter more. If it
    // were cut to 60 letters, the open would succeed on the wrong table instead of failing as not
    // found.
    const std::string stem(60, 'p');
    CreateTable(*FDatabase->Handle(), stem, {{"Code", dtInteger}}, {{"", {"Code"}}});
    auto table = NewTable(stem + "x");
    try {
        table->Open();
        FAIL() << "opened " << stem << "x";
    } catch (const EDUVUZOEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), DUVUZO_OSENOENT);
    }
    // A failed open must leave nothing behind: the table stays closed and lets go of the database
    // it took for the attempt.
    EXPECT_FALSE(table->Active());
    EXPECT_EQ(table->Database(), nullptr);
    auto exact = NewTable(stem);
    exact->Open();
    EXPECT_TRUE(exact->Active());
}

// Index definitions never read are read from the table when an index is
// looked for by its fields, and the database is let go again.
TEST_F(TableTest, IndexLookUpByFieldsReadsDefinitionsNeverRead) {
    auto table = NewTable("pecas");
    ASSERT_EQ(table->IndexDefs().Count(), 0);
    // The lower-case name must still match Grp. The second argument says whether an index that
    // ignores case is wanted.
    TDUVUZOIndexDef *byGroup = table->IndexDefs().GetIndexForFields("grp", false);
    ASSERT_NE(byGroup, nullptr);
    EXPECT_EQ(byGroup->Name(), "ByGroupName") << "a whole prefix of Grp;Name";
    ASSERT_NE(table->IndexDefs().GetIndexForFields("Name", true), nullptr);
    EXPECT_EQ(table->IndexDefs().GetIndexForFields("Name", true)->Name(), "ByNameNoCase");
    // ByShelfDown is the only index on Shelf and it descends, so a search for an ascending index
    // must return null.
    EXPECT_EQ(table->IndexDefs().GetIndexForFields("Shelf", false), nullptr) << "descending";
    EXPECT_EQ(table->Database(), nullptr);
}

TEST_F(TableTest, DatabaseComponentIsHeldOnlyWhileNeeded) {
    FillParts(5, 10);
    auto table = NewTable("pecas");
    auto items = NewTable("itens");
    // Reading the definitions of one table must not make another one take the database.
    items->UpdateIndexDefs();
    EXPECT_EQ(table->Database(), nullptr);
    EXPECT_EQ(table->DBHandle(), nullptr);
    EXPECT_EQ(table->DBSession(), &FRuntime->DefaultSession());
    // Reading definitions needs the database only for a moment. The checks that follow each such
    // call make sure it is released afterwards.
    table->InitFieldDefs();
    EXPECT_EQ(table->Database(), nullptr);
    ASSERT_EQ(table->FieldDefs().Count(), 4);
    EXPECT_EQ(table->FieldDefs().Items(2)->Name(), "Name");
    EXPECT_EQ(table->FieldDefs().Items(2)->Size(), 12);
    std::vector<std::string> names;
    table->GetIndexNames(names);
    // The primary index comes first under its empty name and the others follow in the order of
    // creation. The checks by position below rely on this.
    EXPECT_EQ(names, (std::vector<std::string>{"", "ByGroupName", "ByNameNoCase", "ByShelfDown"}));
    EXPECT_EQ(table->Database(), nullptr);
    EXPECT_TRUE(table->IndexDefs().Items(0)->Options().Contains(db::ixPrimary));
    EXPECT_TRUE(table->IndexDefs().Items(0)->Options().Contains(db::ixUnique));
    EXPECT_EQ(table->IndexDefs().Items(1)->Fields(), "Grp;Name");
    EXPECT_EQ(items->IndexDefs().Items(1)->Fields(), "Name;RecordID");
    EXPECT_TRUE(table->IndexDefs().Items(2)->Options().Contains(db::ixCaseInsensitive));
    EXPECT_EQ(table->IndexDefs().Items(3)->DescFields(), "Shelf");
    EXPECT_TRUE(table->Exists());
    EXPECT_EQ(table->Database(), nullptr);

    table->Open();
    EXPECT_EQ(table->Database(), FDatabase.get());
    EXPECT_EQ(table->DBHandle(), FDatabase->Handle());
    EXPECT_TRUE(table->Exists());
    EXPECT_EQ(table->PhysicalRecordCount(), 10);
    EXPECT_GT(table->TableSize(), 0);
    // The name and the exclusive mode are fixed while the table is open; both can be changed only
    // when it is closed.
    EXPECT_THROW(table->SetTableName("outra"), db::EDatabaseError);
    EXPECT_THROW(table->SetExclusive(true), db::EDatabaseError);
    table->Close();
    EXPECT_EQ(table->Database(), nullptr);

    auto missing = NewTable("nada");
    EXPECT_FALSE(missing->Exists());
    // A table that does not exist fails in the engine, while one without a name is refused below
    // with the general database error.
    EXPECT_THROW(missing->Open(), EDUVUZOEngineError);
    EXPECT_EQ(missing->Database(), nullptr);

    TDUVUZOTable unnamed;
    unnamed.SetDatabaseName("dados");
    EXPECT_FALSE(unnamed.Exists());
    EXPECT_THROW(unnamed.Open(), db::EDatabaseError);

    auto wrongSession = NewTable("pecas");
    // An unknown session name is accepted here and reported only by Open, which is why this call
    // stands outside the try block.
    wrongSession->SetSessionName("Nenhuma");
    try {
        wrongSession->Open();
        ADD_FAILURE();
    } catch (const db::EDatabaseError &e) {
        EXPECT_STREQ(e.what(), "Session name 'Nenhuma' is not valid");
    }
}

// A table that holds its database component for a reason of its own.
class THoldingTable : public TDUVUZOTable {
public:
    using TDUVUZOTable::SetDBFlag;
};

TEST_F(TableTest, DatabaseNameStaysWhileTheDatabaseIsHeld) {
    THoldingTable table;
    table.SetDatabaseName("dados");
    table.SetTableName("pecas");
    // Setting the flag is enough to attach the database. Each reason for holding it has its own
    // flag, and it is released when the last one is cleared.
    table.SetDBFlag(dbfProvider, true);
    EXPECT_EQ(table.Database(), FDatabase.get());
    try {
        table.SetDatabaseName("outro");
        ADD_FAILURE();
    } catch (const db::EDatabaseError &e) {
        EXPECT_STREQ(e.what(), "Cannot perform this operation on an open database");
    }
    // The same name written with the other delimiter is no change.
    table.SetDatabaseName("dados");
    table.Open();
    table.Close();
    // Close gives up only the hold taken by Open.
    EXPECT_EQ(table.Database(), FDatabase.get()) << "the provider still holds it";
    table.SetDBFlag(dbfProvider, false);
    EXPECT_EQ(table.Database(), nullptr);
    // With no hold left the name can be changed again, and its backslashes are stored as forward
    // slashes.
    table.SetDatabaseName("C:\\outro\\");
    EXPECT_EQ(table.DatabaseName(), "C:/outro/");
}

TEST_F(TableTest, NamedSessionFindsItsDatabaseEvenWhenParkedInTheDefaultOne) {
    FillParts(13, 6);
    // Locals are destroyed in reverse order, so the table goes before the database component and
    // that one before the session.
    TDUVUZOSession session(nullptr);
    session.SetSessionName("Outra");
    // A database component made without a session owner sits in the default
    // session until it connects; it names the session it belongs to.
    TDUVUZODatabase parked(nullptr);
    parked.SetDatabaseName("estoque");
    parked.SetSessionName("Outra");
    parked.SetDirectory(FFolder.Path());
    auto table = NewTable("pecas");
    table->SetDatabaseName("estoque");
    // The session is looked up by name on request, so it can be asked for before anything is open
    // and changes as soon as the name does.
    EXPECT_EQ(table->DBSession(), &FRuntime->DefaultSession());
    table->SetSessionName("Outra");
    EXPECT_EQ(table->DBSession(), &session);
    table->Open();
    EXPECT_EQ(table->Database(), &parked);
    // Opening the table connects the database component, which moves it out of the default session
    // into the one it names.
    EXPECT_EQ(parked.Session(), &session);
    EXPECT_EQ(table->DBSession(), &session);
    EXPECT_EQ(table->RecordCount(), 6);
    EXPECT_THROW(table->SetSessionName("Default"), db::EDatabaseError);
    table->Close();
}

TEST_F(TableTest, DefinitionsAreReadAgainForAnotherDatabase) {
    // Declared before the database so that it is destroyed after it; the folder must outlive the
    // files the database keeps there.
    testsupport::TempFolder other;
    TDUVUZODatabase second(nullptr);
    second.SetDatabaseName("outros");
    second.SetDirectory(other.Path());
    second.Open();
    CreateTable(*second.Handle(), "pecas", {{"Code", dtInteger}, {"Extra", dtInteger}},
                {{"", {"Code"}, false, true}, {"ByExtra", {"Extra"}}});
    auto table = NewTable("pecas");
    std::vector<std::string> names;
    // This first read fills the stored definitions with the four indexes of "dados". A table of
    // the same name in "outros" has only two, so reusing the stored list would be noticed.
    table->GetIndexNames(names);
    EXPECT_EQ(names.size(), 4u);
    table->SetDatabaseName("outros");
    table->GetIndexNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"", "ByExtra"}));
    table->InitFieldDefs();
    ASSERT_EQ(table->FieldDefs().Count(), 2);
    EXPECT_EQ(table->FieldDefs().Items(1)->Name(), "Extra");
}

TEST_F(TableTest, ReadOnlyExclusiveLocksAndSemaphores) {
    FillParts(9, 4);
    auto reader = NewTable("pecas");
    reader->SetReadOnly(true);
    reader->Open();
    EXPECT_FALSE(reader->CanModify());
    EXPECT_THROW(reader->Edit(), std::exception);
    // Closed so that this reader plays no part in the lock checks that follow.
    reader->Close();

    auto table = NewTable("pecas");
    table->Open();
    EXPECT_FALSE(table->TableIsLocked());
    table->LockTable();
    EXPECT_TRUE(table->TableIsLocked());
    table->UnlockTable();
    EXPECT_FALSE(table->TableIsLocked());
    // Semaphore 3 belongs to one opening of the table at a time. The second component on the same
    // table is refused until the first lets it go.
    EXPECT_TRUE(table->LockSemaphore(3));
    auto other = NewTable("pecas");
    other->Open();
    EXPECT_FALSE(other->LockSemaphore(3));
    EXPECT_TRUE(table->UnlockSemaphore(3));
    EXPECT_TRUE(other->LockSemaphore(3));
    // Edit takes the record lock, and Cancel ends the edit without writing anything.
    table->Edit();
    EXPECT_TRUE(table->RecordIsLocked());
    table->Cancel();
    // Both are closed because the exclusive open below needs the table to have no other user.
    other->Close();
    table->Close();

    auto sole = NewTable("pecas");
    sole->SetExclusive(true);
    sole->Open();
    auto second = NewTable("pecas");
    EXPECT_THROW(second->Open(), EDUVUZOEngineError);
    // Never given a name or opened: locking and asking for the size both need an open table and
    // must throw instead of giving a default answer.
    TDUVUZOTable closed;
    EXPECT_THROW(closed.LockTable(), db::EDatabaseError);
    EXPECT_THROW((void)closed.TableSize(), db::EDatabaseError);
}

TEST_F(TableTest, GotoCurrentFollowsAnotherComponentOnTheSameTable) {
    FillParts(11, 30);
    auto first = NewTable("pecas");
    // The same table spelled with an extension in other letter case, which GotoCurrent must still
    // recognise as the same one.
    auto second = NewTable("pecas.DAT");
    first->Open();
    second->SetIndexName("ByShelfDown");
    second->Open();
    // Row 18 of 30 in descending shelf order. The first component uses the primary index, so it
    // has to find the same record and not the same row number.
    second->MoveBy(17);
    const int32_t code = second->FieldByName("Code")->AsInteger();
    first->GotoCurrent(*second);
    EXPECT_EQ(first->FieldByName("Code")->AsInteger(), code);

    auto items = NewTable("itens");
    items->Open();
    try {
        first->GotoCurrent(*items);
        ADD_FAILURE();
    } catch (const db::EDatabaseError &e) {
        EXPECT_STREQ(e.what(), "Source and destination tables are incompatible");
    }
}

// Adds a master table with 100 rows and a detail table, filled together with the model in
// FDetails. ByMaster is unique over Master and Line, so each line number may occur once per
// master.
class MasterDetailTest : public TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        CreateTable(*FDatabase->Handle(), "mestre", {{"Code", dtInteger}, {"Name", dtString, 10}},
                    {{"", {"Code"}, false, true}});
        CreateTable(*FDatabase->Handle(), "detalhe", {{"Id", dtInteger}, {"Master", dtInteger}, {"Line", dtInteger}},
                    {{"", {"Id"}, false, true}, {"ByMaster", {"Master", "Line"}, false, true}});
        std::mt19937 random(100);
        auto master = NewTable("mestre");
        auto detail = NewTable("detalhe");
        master->Open();
        detail->Open();
        int32_t id = 0;
        for (int32_t code = 1; code <= 100; ++code) {
            master->Append();
            master->FieldByName("Code")->SetAsInteger(code * 10);
            master->FieldByName("Name")->SetAsString("M" + std::to_string(code));
            master->Post();
            // Zero to five lines, so some masters may have no details and the link must then show
            // an empty set.
            const int lines = static_cast<int>(random() % 6);
            for (int line = 1; line <= lines; ++line) {
                detail->Append();
                detail->FieldByName("Id")->SetAsInteger(++id);
                detail->FieldByName("Master")->SetAsInteger(code * 10);
                detail->FieldByName("Line")->SetAsInteger(line);
                detail->Post();
                // A master without lines gets no entry here. Reading the map with its code later
                // creates an empty set, which is the right expectation.
                FDetails[code * 10].insert(id);
            }
        }
        FTotal = id;
    }

    // Walks the detail table from its first record to the end within whatever range is in force,
    // and leaves the cursor at the end. Returning a set makes the order of the rows irrelevant.
    static std::set<int32_t> Ids(TDUVUZOTable &Detail) {
        std::set<int32_t> ids;
        Detail.First();
        while (!Detail.Eof()) {
            ids.insert(Detail.FieldByName("Id")->AsInteger());
            Detail.Next();
        }
        return ids;
    }

    std::map<int32_t, std::set<int32_t>> FDetails;
    // The number of details and also the highest id, since ids run from 1 without gaps. The next
    // free id is therefore one more.
    int32_t FTotal = 0;
};

TEST_F(MasterDetailTest, DetailFollowsEveryMasterScrollAndAppendCopiesTheKey) {
    auto master = NewTable("mestre");
    auto detail = NewTable("detalhe");
    db::TDataSource source;
    source.SetDataSet(master.get());
    // ByMaster starts with the Master field, which lets the link turn the master's Code into a
    // range on the detail table.
    detail->SetIndexName("ByMaster");
    detail->SetMasterSource(&source);
    detail->SetMasterFields("Code");
    master->Open();
    detail->Open();
    EXPECT_TRUE(detail->Ranged());
    // Without this count the loop would pass even if the master table were empty.
    int visited = 0;
    while (!master->Eof()) {
        const int32_t code = master->FieldByName("Code")->AsInteger();
        EXPECT_EQ(Ids(*detail), FDetails[code]) << code;
        ++visited;
        master->Next();
    }
    EXPECT_EQ(visited, 100);
    // Jumps by key in both directions, ending on the last master, where the walk above went
    // forward one record at a time.
    for (int32_t code : {730, 50, 1000}) {
        ASSERT_TRUE(master->FindKey({code}));
        EXPECT_EQ(Ids(*detail), FDetails[code]) << code;
    }

    std::vector<db::TField *> masterFields, detailFields;
    detail->GetDetailLinkFields(masterFields, detailFields);
    ASSERT_EQ(masterFields.size(), 1u);
    EXPECT_EQ(masterFields[0]->FieldName(), "Code");
    // The detail list holds both fields of the active index although only the first is linked. The
    // fields pair up by position, so Code goes with Master.
    ASSERT_EQ(detailFields.size(), 2u);
    EXPECT_EQ(detailFields[0]->FieldName(), "Master");

    // A new detail takes the master's key.
    ASSERT_TRUE(master->FindKey({420}));
    detail->Append();
    EXPECT_EQ(detail->FieldByName("Master")->AsInteger(), 420);
    detail->FieldByName("Id")->SetAsInteger(FTotal + 1);
    // Generated lines go up to 5 at most, so 99 cannot break the unique key of master and line.
    detail->FieldByName("Line")->SetAsInteger(99);
    detail->Post();
    FDetails[420].insert(FTotal + 1);
    EXPECT_EQ(Ids(*detail), FDetails[420]);

    // A circular link is refused.
    db::TDataSource detailSource;
    detailSource.SetDataSet(detail.get());
    // The detail already follows the master, so making the master follow the detail would have
    // each one moving the other.
    EXPECT_THROW(master->SetMasterSource(&detailSource), db::EDatabaseError);

    // Disabling the link cancels the range.
    source.SetEnabled(false);
    EXPECT_FALSE(detail->Ranged());
    // Without the range every detail is visible, including the one appended above.
    EXPECT_EQ(static_cast<int32_t>(Ids(*detail).size()), FTotal + 1);
    source.SetEnabled(true);
    EXPECT_TRUE(detail->Ranged());
    // Enabling the source again must rebuild the range from the master's current record, still
    // 420, with no scroll needed to set it off.
    EXPECT_EQ(Ids(*detail), FDetails[master->FieldByName("Code")->AsInteger()]);
}

} // namespace
} // namespace engine::testing
