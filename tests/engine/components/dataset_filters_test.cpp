// Filters and searches of the cursor-backed dataset: the Filter text and
// OnFilterRecord as cursor filters, search filtering behind Find*, Locate
// through an index or a scan, and Lookup.
#include <gtest/gtest.h>

#include <random>

#include "dataset_fixture.h"
#include "error_text.h"
#include "platform/rtl/ascii_text.h"

namespace engine::testing {
namespace {

// Forty rows with codes 1 to 40, kept both in the table and in FItems, so each test can compare
// what the dataset shows with a plain C++ condition over the same data. FItems[n] holds code n +
// 1.
class DataSetFilters : public DataSetTest {
protected:
    void SetUp() override {
        DataSetTest::SetUp();
        // The fixed seed gives the same rows in every run, so a failure can be repeated.
        std::mt19937 random(67);
        const char *names[] = {"abacate", "Abacaxi", "banana", "Bergamota", "caju", "cereja", "ameixa", "Amora"};
        for (int code = 1; code <= 40; ++code) {
            // Values in braces are evaluated from left to right, so the name always takes the
            // first random number and the shelf the second. The name's suffix is the code modulo
            // 5: code 7 gets 2. Names therefore repeat, and shelves run from 0 to 9.
            const Item item{code, std::string(names[random() % 8]) + std::to_string(code % 5), int32_t(random() % 10)};
            FItems.push_back(item);
        }
        AddItems(FItems);
    }
    // The codes of the rows for which Keep holds, in code order.
    std::vector<int32_t> Expected(const std::function<bool(const Item &)> &Keep) const {
        // FItems is filled by ascending code, so the result can be compared directly with Codes
        // under the default index.
        std::vector<int32_t> codes;
        for (const Item &item : FItems)
            if (Keep(item))
                codes.push_back(item.Code);
        return codes;
    }
    std::vector<Item> FItems;
};

// The filtered rows are those a plain evaluation of the text keeps.
TEST_F(DataSetFilters, FilteredShowsTheRowsTheTextKeeps) {
    struct Case {
        const char *Text;
        db::TFilterOptions Options;
        std::function<bool(const Item &)> Keep;
    };
    const Case cases[] = {
        {"Shelf > 4", {}, [](const Item &i) { return i.Shelf > 4; }},
        {"Shelf = 3 OR Code < 5", {}, [](const Item &i) { return i.Shelf == 3 || i.Code < 5; }},
        {"Name = 'banana1'", {}, [](const Item &i) { return i.Name == "banana1"; }},
        {"Name = 'ABACAXI2'",
         {db::foCaseInsensitive},
         [](const Item &i) { return rtl::UpperAscii(i.Name) == "ABACAXI2"; }},
        {"Shelf >= 2 AND Shelf <= 5 AND Code > 10",
         {},
         [](const Item &i) { return i.Shelf >= 2 && i.Shelf <= 5 && i.Code > 10; }},
    };
    auto items = OpenItems();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Text);
        // Filtering goes off before the text and the options change, so each case builds its
        // filter once, from both together. Otherwise the new text would be applied with the
        // options of the case before.
        items->SetFilteredValue(false);
        items->SetFilter(c.Text);
        items->SetFilterOptionsValue(c.Options);
        items->SetFilteredValue(true);
        EXPECT_EQ(Codes(*items), Expected(c.Keep));
        EXPECT_EQ(items->RecordCount(), static_cast<int>(Expected(c.Keep).size()));
    }
    items->SetFilteredValue(false);
    EXPECT_EQ(items->RecordCount(), 40);
}

TEST_F(DataSetFilters, NewOptionsForTheSameTextRebuildTheFilter) {
    auto items = OpenItems();
    items->SetFilter("Name = 'BANANA1'");
    items->SetFilteredValue(true);
    // The stored names spell this one in lower case, so nothing matches until case is ignored. The
    // text stays the same after that; the change of options alone has to rebuild the active
    // filter.
    EXPECT_EQ(items->RecordCount(), 0);
    items->SetFilterOptionsValue({db::foCaseInsensitive});
    EXPECT_EQ(Codes(*items), Expected([](const Item &i) { return rtl::UpperAscii(i.Name) == "BANANA1"; }));
}

TEST_F(DataSetFilters, FilteredWithNothingShowsEveryRow) {
    auto items = OpenItems();
    // Starts from the last row, so the check for code 1 shows that switching the filter on goes
    // back to the first record even when there is nothing to filter by.
    items->Last();
    items->SetFilteredValue(true);
    EXPECT_EQ(items->FieldByName("Code")->AsInteger(), 1);
    EXPECT_EQ(Codes(*items).size(), 40u);
}

TEST_F(DataSetFilters, OnFilterRecordNarrowsAndCombinesWithTheText) {
    auto items = OpenItems();
    items->SetOnFilterRecordValue(
        [](db::TDataSet &d, bool &Accept) { Accept = d.FieldByName("Code")->AsInteger() % 2 == 0; });
    items->SetFilter("Shelf < 5");
    items->SetFilteredValue(true);
    // A row has to pass both the handler and the text; neither replaces the other.
    EXPECT_EQ(Codes(*items), Expected([](const Item &i) { return i.Code % 2 == 0 && i.Shelf < 5; }));
    // Replacing the handler rebuilds its filter.
    items->SetOnFilterRecordValue(
        [](db::TDataSet &d, bool &Accept) { Accept = d.FieldByName("Code")->AsInteger() > 30; });
    EXPECT_EQ(Codes(*items), Expected([](const Item &i) { return i.Code > 30 && i.Shelf < 5; }));
}

// A handler's exception goes to the exception hook; its record keeps the
// answer it had then, and the scan goes on.
TEST_F(DataSetFilters, AnExceptionInTheHandlerDoesNotStopTheScan) {
    int handled = 0;
    db::SetExceptionHandler([&](std::exception_ptr) { ++handled; });
    auto items = OpenItems();
    items->SetOnFilterRecordValue([](db::TDataSet &d, bool &Accept) {
        const int code = d.FieldByName("Code")->AsInteger();
        // The answer is set before the exception is thrown, so code 7 stays accepted and code 30
        // stays rejected. The result is codes 1 to 20 with no gap.
        Accept = code <= 20;
        if (code == 7 || code == 30)
            throw std::runtime_error("bad row");
    });
    items->SetFilteredValue(true);
    // The hook refers to the local counter, so it is removed before the counter goes out of scope.
    db::SetExceptionHandler(nullptr);
    EXPECT_GT(handled, 0);
    EXPECT_EQ(Codes(*items), Expected([](const Item &i) { return i.Code <= 20; }));
}

TEST_F(DataSetFilters, ABadTextIsRefusedWhenFilteringStartsAndTheOldFilterStays) {
    auto items = OpenItems();
    // With filtering off the text is stored without being checked. The error comes when filtering
    // is switched on, and Filtered stays false.
    items->SetFilter("Shelf >");
    EXPECT_EQ(ErrorOf([&] { items->SetFilteredValue(true); }), "engine 10051");
    EXPECT_FALSE(items->Filtered());
    items->SetFilter("Shelf > 7");
    items->SetFilteredValue(true);
    const std::vector<int32_t> kept = Expected([](const Item &i) { return i.Shelf > 7; });
    // With filtering on, the new text is checked at once. On refusal the old text, the old filter
    // and its rows all remain.
    EXPECT_EQ(ErrorOf([&] { items->SetFilter("Shelf >>"); }), "engine 10051");
    EXPECT_EQ(items->Filter(), "Shelf > 7");
    EXPECT_EQ(Codes(*items), kept);
    // Which level is reached is left open here; the test asks only for one of the three known
    // values.
    EXPECT_TRUE(items->FilterOptimizeLevel() == foNone || items->FilterOptimizeLevel() == foPartial ||
                items->FilterOptimizeLevel() == foFull);
    EXPECT_GE(items->FilterExecutionTime(), 0.0);
}

TEST_F(DataSetFilters, FindHonoursTheFilterWhileFilteredIsOff) {
    auto items = OpenItems();
    items->SetFilter("Shelf = 3");
    int calls = 0;
    items->SetOnFilterRecordValue([&](db::TDataSet &d, bool &Accept) {
        ++calls;
        Accept = d.FieldByName("Code")->AsInteger() > 5;
    });
    const std::vector<int32_t> kept = Expected([](const Item &i) { return i.Shelf == 3 && i.Code > 5; });
    // Two matches are needed so that FindNext has a second record to reach and kept[1] exists.
    ASSERT_GE(kept.size(), 2u);
    ASSERT_TRUE(items->FindFirst());
    EXPECT_EQ(items->FieldByName("Code")->AsInteger(), kept.front());
    ASSERT_TRUE(items->FindNext());
    EXPECT_EQ(items->FieldByName("Code")->AsInteger(), kept[1]);
    ASSERT_TRUE(items->FindLast());
    EXPECT_EQ(items->FieldByName("Code")->AsInteger(), kept.back());
    // FindLast stands on the last match, so there is nothing further to find.
    EXPECT_FALSE(items->FindNext());
    // Shows that the Find calls really asked the handler, although Filtered was never switched on.
    EXPECT_GT(calls, 0);
    // Every row shows afterwards.
    EXPECT_EQ(items->RecordCount(), 40);
    EXPECT_EQ(Codes(*items).size(), 40u);
}

// Locate finds the same record through an index and through a scan,
// partial and case-insensitive included.
TEST_F(DataSetFilters, LocateAgreesWithAndWithoutAnIndex) {
    struct Case {
        const char *Fields;
        db::Variant Values;
        db::TLocateOptions Options;
        std::function<bool(const Item &)> Match;
    };
    // Row 17 of the list is code 18, so the name ends in 3. Other rows may bear the same name.
    const std::string someName = FItems[17].Name;
    const Case cases[] = {
        {"Name", db::Variant(someName), {}, [&](const Item &i) { return i.Name == someName; }},
        {"Name",
         db::Variant(std::string("Ab")),
         {db::loPartialKey},
         [](const Item &i) { return i.Name.rfind("Ab", 0) == 0; }},
        {"Name",
         db::Variant(std::string("ab")),
         {db::loPartialKey, db::loCaseInsensitive},
         [](const Item &i) { return rtl::UpperAscii(i.Name).rfind("AB", 0) == 0; }},
        {"Shelf;Name",
         db::Variant(db::TVariantArray{db::Variant(FItems[5].Shelf), db::Variant(FItems[5].Name)}),
         {},
         [&](const Item &i) { return i.Shelf == FItems[5].Shelf && i.Name == FItems[5].Name; }},
        {"Name", db::Variant(std::string("zzz")), {}, [](const Item &) { return false; }},
    };
    // The same searches run under each index, with a new dataset for each. Some of these orders
    // suit the searched fields and others do not, but whether a record is found must not depend on
    // that.
    for (const std::string index : {"-", "", "ByName", "ByNameNoCase"}) {
        auto items = OpenItems(index);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.Fields) + " in index '" + index + "'");
            std::vector<int32_t> matching = Expected(c.Match);
            // The dataset is shared by the cases, so each search starts wherever the one before
            // left it, and its result must not depend on that position.
            const bool found = items->Locate(c.Fields, c.Values, c.Options);
            ASSERT_EQ(found, !matching.empty());
            if (found) {
                const int32_t code = items->FieldByName("Code")->AsInteger();
                // Several rows can match, and the index decides which comes first, so any matching
                // code is accepted.
                EXPECT_NE(std::find(matching.begin(), matching.end(), code), matching.end());
            }
        }
    }
}

TEST_F(DataSetFilters, LocateRefusesWhatItCannotSearch) {
    auto items = OpenItems();
    EXPECT_EQ(ErrorOf([&] { items->Locate("Notes", db::Variant(std::string("x"))); }),
              "Blob field 'Notes' not allowed in locate or lookup");
    EXPECT_EQ(ErrorOf([&] { items->Locate("", db::Variant(1)); }), "No fields specified for locate");
    EXPECT_EQ(ErrorOf([&] { items->Locate("Missing", db::Variant(1)); }), "Field 'Missing' not found");
    // One value per field: a shorter array is never read past its end.
    EXPECT_EQ(ErrorOf([&] { items->Locate("Shelf;Name;Code", db::Variant(db::TVariantArray{db::Variant(1)})); }),
              "1 key values given for 3 key fields");
    // A single value for two fields sets the first; the second is searched as null.
    EXPECT_FALSE(items->Locate("Code;Name", db::Variant(3)));
}

TEST_F(DataSetFilters, LookupDoesNotMove) {
    auto items = OpenItems();
    // Codes run from 1 without gaps, so record number 12 is also code 12.
    items->SetRecNo(12);
    int scrolls = 0;
    items->AfterScroll = [&](db::TDataSet &) { ++scrolls; };
    // A read-only key field takes the searched value all the same.
    items->FieldByName("Code")->SetReadOnly(true);
    EXPECT_EQ(items->Lookup("Code", db::Variant(30), "Name").AsString(), FItems[29].Name);
    // Several result fields come back as an array in the order asked for: the name at 0 and the
    // shelf at 1. A single field gives a plain value.
    const db::Variant both = items->Lookup("Code", db::Variant(31), "Name;Shelf");
    ASSERT_TRUE(both.IsArray());
    EXPECT_EQ(both.AsArray()[1].AsInteger(), FItems[30].Shelf);
    // No row has code 99, and a search without a match gives null instead of an error.
    EXPECT_TRUE(items->Lookup("Code", db::Variant(99), "Name").IsNull());
    EXPECT_EQ(items->FieldByName("Code")->AsInteger(), 12);
    EXPECT_EQ(scrolls, 0);
    // The step to 13 shows that the cursor stayed in place too, and not only the values on
    // display.
    items->Next();
    EXPECT_EQ(items->FieldByName("Code")->AsInteger(), 13);
}

} // namespace
} // namespace engine::testing
