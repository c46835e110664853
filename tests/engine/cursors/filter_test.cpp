// The filter operations' edges: how conditions are rated, counted and
// reordered, the limits and errors of a cursor's filters, the key list of
// a small view, and the view kept up to date as records change.
#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <map>

#include "filter_fixture.h"

namespace engine::testing {
namespace {

std::vector<Product> SomeProducts(uint32_t Seed, int32_t Count, bool Nulls = true) {
    std::mt19937 random(Seed);
    std::vector<Product> rows;
    for (int32_t code = 1; code <= Count; ++code)
        rows.push_back(FilterTest::RandomProduct(random, code, Nulls, false));
    return rows;
}

using FilterEdges = FilterTest;

// The keys of Cursor's active index of the records numbered Shown, read
// through Plain, sorted as the index sorts them: a key list's expected keys.
std::vector<std::vector<uint8_t>> SortedKeysOf(TDataCursor &Plain, TDataCursor &Cursor,
                                               const std::vector<int32_t> &Shown) {
    std::vector<std::vector<uint8_t>> keys;
    std::vector<uint8_t> record(size_t(Cursor.RecordSize()));
    for (int32_t number : Shown) {
        Plain.SetCurrentRecord(number);
        EXPECT_EQ(Plain.GetCurrentRecord(record.data(), false), 0);
        keys.emplace_back(size_t(Cursor.KeySize()));
        Cursor.GetKeyValues(record.data(), keys.back().data());
    }
    std::sort(keys.begin(), keys.end(), [&](const auto &A, const auto &B) {
        return Cursor.CompareKeys(A.data(), B.data(), Cursor.KeySize()) < 0;
    });
    return keys;
}

TEST_F(FilterEdges, AColumnOnTheRightOfTheTopComparisonGoesLeft) {
    MakeProducts(0, SomeProducts(1, 20));
    TDataCursor &cursor = OpenProducts();
    TFilter *filter = Apply(cursor, "10 < Qty");
    const TExpToken *root = filter->FilterTokens();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->FTokenOperator, eoGT);
    EXPECT_EQ(root->FLeftExpToken->FTokenType, etFIELD);
    EXPECT_EQ(root->FRightExpToken->FTokenType, etCONST);

    // Inside an AND the comparison stays as written.
    TFilter *both = Apply(cursor, "(10 < Qty) AND (Qty < 20)");
    int constantsOnTheLeft = 0;
    for (const TExpToken *side : {both->FilterTokens()->FLeftExpToken, both->FilterTokens()->FRightExpToken})
        constantsOnTheLeft += side->FLeftExpToken->FTokenType == etCONST;
    EXPECT_EQ(constantsOnTheLeft, 1);
    EXPECT_EQ(Visible(cursor), Evaluate(cursor, "Qty > 10 AND Qty < 20"));
}

TEST_F(FilterEdges, LimitsAndErrorsNameTheFilter) {
    MakeProducts(0, SomeProducts(2, 10));
    TDataCursor &cursor = OpenProducts();
    for (int i = 0; i < 64; ++i)
        Apply(cursor, "Qty > " + std::to_string(i - 100));
    TFilter *extra = nullptr;
    EXPECT_EQ(
        ErrorCodeOf([&] { cursor.AddFilter(0, "Qty > 0", nullptr, false, {}, false, false, false, false, extra); }),
        DUVUZO_INTERNALLIMIT);
    cursor.DropFilter(nullptr);
    EXPECT_EQ(cursor.FilterCount(), 0);

    struct Case {
        const char *Text;
        const char *Message;
    };
    for (const Case &c :
         {Case{nullptr, "invalid filter specified"}, Case{"Qty + 1", "filter expression must be a boolean expression"},
          Case{"Qty >", "filter expression"}, Case{"Nothing = 1", "filter expression"}}) {
        SCOPED_TRACE(c.Text != nullptr ? c.Text : "none");
        std::string message;
        EXPECT_EQ(
            ErrorCodeOf([&] { cursor.AddFilter(0, c.Text, nullptr, false, {}, false, false, false, false, extra); },
                        &message),
            DUVUZO_INVALIDFILTER);
        EXPECT_NE(message.find(c.Message), std::string::npos) << message;
        EXPECT_EQ(cursor.FilterCount(), 0);
    }
}

TEST_F(FilterEdges, AnUnknownHandleRaisesAfterTheFilterStateIsUpToDate) {
    MakeProducts(0, SomeProducts(3, 10));
    TDataCursor &cursor = OpenProducts();
    TFilter *filter = Apply(cursor, "Qty > 0");
    TFilter *stranger = nullptr;
    cursor.AddFilter(0, "Qty > 5", nullptr, false, {}, false, false, false, false, stranger);
    cursor.DropFilter(stranger);
    cursor.DeactivateFilter(filter);
    // Stale on purpose: no filter is active in an index's order.
    cursor.SetFiltersInEffect(true);
    for (const auto &call : std::vector<std::function<void()>>{[&] { cursor.DropFilter(stranger); },
                                                               [&] { cursor.ActivateFilter(stranger); },
                                                               [&] { cursor.DeactivateFilter(stranger); }}) {
        cursor.SetFiltersInEffect(true);
        EXPECT_EQ(ErrorCodeOf(call), DUVUZO_NOSUCHFILTER);
        EXPECT_FALSE(cursor.FiltersInEffect());
    }
}

TEST_F(FilterEdges, AViewOfAtMostThePercentageGetsAKeyList) {
    std::vector<Product> rows;
    for (int32_t code = 1; code <= 10000; ++code)
        rows.push_back({.Code = code, .Qty = code % 7});
    MakeProducts(0, rows);
    TDataCursor &cursor = OpenProducts();
    ASSERT_EQ(cursor.PhysicalRecordsUsed(), 10000);
    TFilter *hundred = Apply(cursor, "Code <= 100");
    EXPECT_EQ(cursor.GetRecordCount(), 100);
    EXPECT_EQ(cursor.FilterKeys().size(), 100u);
    EXPECT_EQ(Visible(cursor).size(), 100u);
    cursor.DropFilter(hundred);
    Apply(cursor, "Code <= 101");
    EXPECT_EQ(cursor.GetRecordCount(), 101);
    EXPECT_TRUE(cursor.FilterKeys().empty());
    EXPECT_EQ(Visible(cursor).size(), 101u);
}

TEST_F(FilterEdges, ConditionsRateAsTheIndexesAnswerThem) {
    MakeProducts(0, SomeProducts(4, 40));
    TDataCursor &cursor = OpenProducts();
    struct Case {
        const char *Text;
        bool CaseInsensitive;
        TOptimizeLevel Level;
    };
    for (const Case &c : {Case{"Name > 'M'", false, olFull}, Case{"UPPER(Name) = UPPER('x')", true, olFull},
                          Case{"Stock = 5", false, olNone}, Case{"1 = 1", false, olFull},
                          Case{"Qty > 5 AND Stock = 1", false, olPartial}, Case{"Qty > 5 OR Stock = 1", false, olNone},
                          Case{"NOT (Qty > 5)", false, olPartial}, Case{"Qty IN (1, 5, 10)", false, olFull},
                          Case{"Price BETWEEN 0 AND 10", false, olFull}, Case{"Name LIKE '%a'", false, olNone},
                          Case{"Name LIKE 'Jo%'", false, olFull}, Case{"Brand = 'A'", false, olFull}}) {
        SCOPED_TRACE(c.Text);
        TFilter *filter = nullptr;
        cursor.AddFilter(0, c.Text, nullptr, false, {}, false, true, c.CaseInsensitive, false, filter);
        EXPECT_EQ(filter->OptimizeLevel(), c.Level);
        cursor.DropFilter(filter);
    }
    // The constant condition costs a scan of every record.
    TFilter *constant = nullptr;
    cursor.AddFilter(0, "1 = 1", nullptr, false, {}, false, true, false, false, constant);
    EXPECT_EQ(constant->FilterTokens()->FOptimizeCount, 40);
    EXPECT_EQ(constant->FilterTokens()->FOptimizeCost, int64_t(40) * cursor.GetPhysicalRecordSize());
    // A case-insensitive comparison needs a case-insensitive index: on
    // Brand there is none.
    TFilter *brand = nullptr;
    cursor.AddFilter(0, "UPPER(Brand) = UPPER('a')", nullptr, false, {}, false, true, true, false, brand);
    EXPECT_EQ(brand->OptimizeLevel(), olNone);
    EXPECT_EQ(cursor.IndexPos(), 0);
}

TEST_F(FilterEdges, AnAndOfEqualCostsKeepsTheLeftCost) {
    MakeProducts(0, SomeProducts(5, 30));
    TDataCursor &cursor = OpenProducts();
    TFilter *filter = nullptr;
    cursor.AddFilter(0, "Qty = 5 AND Qty = 5", nullptr, false, {}, false, true, false, false, filter);
    const TExpToken *root = filter->FilterTokens();
    EXPECT_EQ(root->FOptimizeCost, root->FLeftExpToken->FOptimizeCost);
    EXPECT_GT(root->FOptimizeCost, 0);
}

TEST_F(FilterEdges, TheCheapestConditionOfAnAndChainGoesFirst) {
    std::vector<Product> rows;
    for (int32_t code = 1; code <= 200; ++code)
        rows.push_back({.Code = code, .Qty = code % 2, .Price = double(code), .Stock = int16_t(code % 3)});
    MakeProducts(0, rows);
    TDataCursor &cursor = OpenProducts();
    // Stock has no index, Qty = 1 leaves half the records, Price = 7 one.
    TFilter *filter = nullptr;
    cursor.AddFilter(0, "(Stock = 1 AND Qty = 1) AND Price = 7", nullptr, false, {}, false, true, false, false, filter);
    EXPECT_TRUE(filter->Rewritten());
    const TExpToken *root = filter->FilterTokens();
    ASSERT_EQ(root->FTokenOperator, eoAND);
    const TExpToken *first = root->FLeftExpToken;
    ASSERT_EQ(first->FTokenType, etBINARY);
    EXPECT_EQ(first->FLeftExpToken->FFieldName, "Price");
    cursor.ActivateFilter(filter);
    EXPECT_EQ(Visible(cursor), Evaluate(cursor, "(Stock = 1 AND Qty = 1) AND Price = 7"));
    // Without costs only the levels order: the unindexed Stock goes right.
    TFilter *plain = nullptr;
    cursor.AddFilter(0, "Stock = 1 AND Qty = 1", nullptr, false, {}, false, false, false, false, plain);
    EXPECT_EQ(plain->FilterTokens()->FLeftExpToken->FLeftExpToken->FFieldName, "Qty");
}

// The count of a comparison equals the records it selects, for every
// operator, NULL and limit constants, a descending and a case-insensitive
// index, and prefixes.
TEST_F(FilterEdges, CountsEqualTheRecordsTheComparisonSelects) {
    for (const int32_t locale : {0, 1046}) {
        SCOPED_TRACE(locale);
        MakeProducts(locale, SomeProducts(6, 80));
        TDataCursor &cursor = OpenProducts();
        struct Column {
            const char *Name;
            uint16_t Field;
            std::vector<std::string> Values;
            bool CaseInsensitive;
        };
        const std::vector<Column> columns = {
            {"Qty", ProdQty, {"NULL", "-2147483648", "2147483647", "5", "6", "0"}, false},
            {"Price", ProdPrice, {"NULL", "0", "12.5", "-100", "399.875"}, false},
            {"Name", ProdName, {"NULL", "'Jo'", "'joana'", "'Zeca'", "'\xff\xff'", "'a'"}, false},
            {"Name", ProdName, {"'JOANA'", "'jo\xc3O'"}, true}};
        for (const Column &column : columns) {
            ASSERT_TRUE(cursor.ChangeToIndexForFields(column.Field, column.CaseInsensitive, false));
            for (const std::string &value : column.Values) {
                for (const char *op : {"=", "<>", ">", "<", ">=", "<="}) {
                    const std::string text = std::string(column.Name) + " " + op + " " + value;
                    SCOPED_TRACE(text);
                    TFilter *filter = nullptr;
                    cursor.AddFilter(0, text.c_str(), nullptr, false, {}, false, true, column.CaseInsensitive, false,
                                     filter);
                    const TExpToken *root = filter->FilterTokens();
                    if (filter->OptimizeLevel() == olFull) {
                        cursor.ActivateFilter(filter);
                        const std::vector<int32_t> shown = Visible(cursor);
                        EXPECT_EQ(root->FOptimizeCount, int32_t(shown.size()));
                        if (!column.CaseInsensitive) {
                            EXPECT_EQ(shown, Evaluate(cursor, text));
                        }
                    }
                    cursor.DropFilter(filter);
                }
            }
        }
        // A prefix and everything but it.
        for (const char *text : {"Name = 'Jo*'", "Name <> 'Jo*'", "Name = 'a*'"}) {
            if (locale != 0)
                break;
            SCOPED_TRACE(text);
            TFilter *filter = Apply(cursor, text);
            EXPECT_EQ(filter->FilterTokens()->FOptimizeCount, cursor.GetRecordCount());
            cursor.DropFilter(filter);
        }
        FCursors.clear();
    }
}

TEST_F(FilterEdges, DeactivatingKeepsTheBitmapAndShowsTheOtherFilters) {
    MakeProducts(0, SomeProducts(7, 50));
    TDataCursor &cursor = OpenProducts();
    TFilter *first = Apply(cursor, "Qty >= 5");
    TFilter *second = Apply(cursor, "Price > 0");
    const int32_t bits = second->FilterBitmap().GetTotalBitsSet();
    cursor.DeactivateFilter(second);
    EXPECT_EQ(second->FilterBitmap().GetTotalBitsSet(), bits);
    EXPECT_EQ(Visible(cursor), Evaluate(cursor, "Qty >= 5"));
    EXPECT_EQ(cursor.GetRecordCount(), int32_t(Evaluate(cursor, "Qty >= 5").size()));
    cursor.DeactivateFilter(first);
    EXPECT_EQ(cursor.GetRecordCount(), 50);
    EXPECT_FALSE(cursor.FiltersInEffect());
}

// The view is rebuilt from the filters each time: what a wider view showed
// before must not linger in a narrower one, nor the other way round.
TEST_F(FilterEdges, EachViewShowsOnlyItsOwnFiltersRecords) {
    MakeProducts(0, SomeProducts(12, 1000));
    TDataCursor &cursor = OpenProducts();
    for (const char *text : {"Code <= 900", "Code = 300", "Code >= 990", "Code BETWEEN 40 AND 70", "Code = 1",
                             "Code = 1000", "Qty >= 5", "Code = 2000", "Code > 0"}) {
        SCOPED_TRACE(text);
        TFilter *filter = Apply(cursor, text);
        const std::vector<int32_t> expected = Evaluate(cursor, text);
        EXPECT_EQ(Visible(cursor), expected);
        EXPECT_EQ(cursor.GetRecordCount(), int32_t(expected.size()));
        cursor.DropFilter(filter);
    }
}

// A filter that narrows by the ones before it is built again when one of
// those goes: its bitmap would otherwise hide what only that one rejected.
TEST_F(FilterEdges, NarrowedFiltersFollowTheFiltersBeforeThem) {
    MakeProducts(0, SomeProducts(8, 60));
    TDataCursor &cursor = OpenProducts();
    for (const int change : {0, 1, 2}) {
        SCOPED_TRACE(change);
        TFilter *first = Apply(cursor, "Qty >= 5");
        TFilter *narrowed = Apply(cursor, "Stock > 20", true);
        EXPECT_EQ(Visible(cursor), Evaluate(cursor, "Qty >= 5 AND Stock > 20"));
        if (change == 0)
            cursor.DeactivateFilter(first);
        else if (change == 1)
            cursor.DropFilter(first);
        else
            cursor.ResetFilter(first, nullptr, 0, {}, 0);
        const std::string rest = change == 2 ? "Qty >= 5 AND Stock > 20" : "Stock > 20";
        EXPECT_EQ(Visible(cursor), Evaluate(cursor, rest));
        EXPECT_EQ(cursor.GetRecordCount(), int32_t(Evaluate(cursor, rest).size()));
        cursor.DropFilter(nullptr);
        (void)narrowed;
    }
}

// A filter activated again builds over the bits its last build left: a
// build that writes every bit keeps none of them, and one that narrows what
// it is given (AND, OR, NOT) is given every record.
TEST_F(FilterEdges, AFilterBuiltAgainShowsOnlyWhatItsConditionSelectsNow) {
    MakeProducts(0, SomeProducts(21, 60));
    TDataCursor &cursor = OpenProducts();
    TDataCursor &writer = OpenProducts();
    writer.SetIndexPos(NoIndexPos);
    std::mt19937 random(22);
    for (const char *text : {"Qty >= 5", "Qty = 7", "Qty <> 5", "Qty IN (1, 5, 10)", "Price BETWEEN 0 AND 10",
                             "Price NOT BETWEEN 0 AND 10", "Stock > 5", "Name LIKE 'Jo%'", "Qty > 5 AND Price > 0",
                             "Qty >= 1 AND Stock > 5", "Qty > 5 OR Qty < 2", "NOT (Qty > 5)", "1 = 1"}) {
        SCOPED_TRACE(text);
        TFilter *filter = Apply(cursor, text);
        EXPECT_EQ(Visible(cursor), Evaluate(cursor, text));
        cursor.DeactivateFilter(filter);
        // Every record takes new values (its code is its number) while the
        // filter is off.
        for (auto &[number, bytes] : FModel) {
            writer.SetCurrentRecord(number);
            std::vector<uint8_t> record(size_t(writer.RecordSize()));
            ASSERT_EQ(writer.GetCurrentRecord(record.data(), false), 0);
            ASSERT_EQ(writer.GetCurrentRecord(record.data(), true), 0);
            std::vector<uint8_t> changed = RecordOf(writer, RandomProduct(random, number, true, false));
            std::memcpy(changed.data(), record.data(), 25);
            writer.ModifyRecord(changed.data(), true, true, false);
            bytes = changed;
        }
        cursor.ActivateFilter(filter);
        const std::vector<int32_t> expected = Evaluate(cursor, text);
        EXPECT_EQ(Visible(cursor), expected);
        EXPECT_EQ(cursor.GetRecordCount(), int32_t(expected.size()));
        cursor.DropFilter(filter);
    }
}

TEST_F(FilterEdges, CallbackFiltersDecideRecordByRecord) {
    MakeProducts(0, SomeProducts(9, 40));
    TDataCursor &cursor = OpenProducts();
    TFilter *filter = nullptr;
    int calls = 0;
    cursor.AddFilter(
        7, nullptr, nullptr, false,
        [&](TCallbackClientData ClientData, int32_t Size, const uint8_t *Record, int32_t Number) {
            EXPECT_EQ(ClientData, 7u);
            EXPECT_EQ(Size, cursor.RecordSize());
            EXPECT_EQ(TDataCursor::GetRecordNo(Record), Number);
            ++calls;
            return Number % 3 == 0;
        },
        false, true, false, false, filter);
    EXPECT_TRUE(filter->IsCallbackFilter());
    EXPECT_FALSE(cursor.HasActiveCallbackFilter());
    cursor.ActivateFilter(filter);
    EXPECT_TRUE(cursor.HasActiveCallbackFilter());
    EXPECT_GE(calls, 40);
    std::vector<int32_t> expected;
    for (int32_t n = 3; n <= 40; n += 3)
        expected.push_back(n);
    EXPECT_EQ(Visible(cursor), expected);
    EXPECT_EQ(cursor.GetFilterOptimizeLevel(), olNone);
}

// A filter that is one key range of the active index takes its key list
// from the tree: the list is the keys of the records it shows, built from
// the records and sorted, also over duplicate keys, a descending index, a
// two-field index, text and a second filter narrowing the first; and the
// cursor shows those records.
TEST_F(FilterEdges, ARangeFiltersKeyListIsTheKeysOfTheRecordsItShows) {
    MakeProducts(0, SomeProducts(21, 600));
    Engine().SetFilterIndexThreshhold(100);
    TDataCursor &plain = OpenProducts();
    plain.SetIndexPos(NoIndexPos);
    struct Case {
        int32_t IndexPos;
        const char *Condition;
        const char *Narrowing;
    };
    const Case cases[] = {
        {0, "Code BETWEEN 100 AND 340", nullptr},     {0, "Code >= 500 AND Code < 560", nullptr},
        {1, "Qty BETWEEN 1 AND 20", nullptr},         {1, "Qty >= 5 AND Qty <= 10", "Price < 100"},
        {2, "Price BETWEEN -20 AND 60.5", nullptr},   {3, "Name BETWEEN 'Ana' AND 'Maria'", nullptr},
        {5, "Brand BETWEEN 'A' AND 'Jose'", nullptr}, {0, "Code BETWEEN 400 AND 100", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Condition);
        TDataCursor &cursor = OpenProducts();
        cursor.SetIndexPos(c.IndexPos);
        Apply(cursor, c.Condition);
        std::string whole = c.Condition;
        if (c.Narrowing != nullptr) {
            Apply(cursor, c.Narrowing, true);
            whole = "(" + whole + ") AND (" + c.Narrowing + ")";
        }
        const std::vector<int32_t> shown = Evaluate(cursor, whole);
        // The records as stored, their record IDs with them.
        EXPECT_EQ(cursor.FilterKeys(), SortedKeysOf(plain, cursor, shown));
        EXPECT_EQ(Visible(cursor), shown);
        EXPECT_EQ(cursor.GetRecordCount(), int32_t(shown.size()));
    }
}

// A key list made from the records again (another active index, a filter
// built again with other values) fills the storage of the list before it,
// whose keys may be longer, shorter or fewer: it is the sorted keys of the
// records shown, as a fresh cursor's first list is.
TEST_F(FilterEdges, AKeyListMadeAgainIsTheKeysOfTheRecordsShownNow) {
    MakeProducts(0, SomeProducts(23, 400));
    Engine().SetFilterIndexThreshhold(100);
    TDataCursor &plain = OpenProducts();
    plain.SetIndexPos(NoIndexPos);
    TDataCursor &cursor = OpenProducts();
    // Name's keys are long, Code's short, the two-field index's in between.
    cursor.SetIndexPos(3);
    TFilter *filter = Apply(cursor, "Qty = 5");
    for (const int32_t indexPos : {0, 3, 5, 0}) {
        SCOPED_TRACE(indexPos);
        cursor.SetIndexPos(indexPos);
        const std::vector<int32_t> shown = Evaluate(cursor, "Qty = 5");
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(cursor.FilterKeys(), SortedKeysOf(plain, cursor, shown));
        EXPECT_EQ(Visible(cursor), shown);
    }
    // Other values, each showing another number of records.
    cursor.SetIndexPos(3);
    for (const char *condition : {"Qty < 2", "Qty = 10", "Qty > 100", "Qty <= 5", "Qty = 7", "Qty = 1"}) {
        SCOPED_TRACE(condition);
        cursor.DropFilter(filter);
        filter = Apply(cursor, condition);
        const std::vector<int32_t> shown = Evaluate(cursor, condition);
        EXPECT_EQ(cursor.FilterKeys(), SortedKeysOf(plain, cursor, shown));
        EXPECT_EQ(Visible(cursor), shown);
        EXPECT_EQ(cursor.GetRecordCount(), int32_t(shown.size()));
    }
}

// An index selected straight under a positioned cursor leaves it on an entry
// of the index before: a filter activated then finds the record again by the
// new index's own key of it, as a switch through SetIndexPos does. The last
// record's Code entry ends its leaf, where the longer Name key read past it.
TEST_F(FilterEdges, AFilterAfterADirectIndexSelectionFindsTheRecordAgain) {
    MakeProducts(0, SomeProducts(29, 200, false));
    Engine().SetFilterIndexThreshhold(20);
    TDataCursor &direct = OpenProducts();
    TDataCursor &switched = OpenProducts();
    struct Case {
        int32_t Number;
        const char *Condition;
    };
    for (const Case &c : {Case{200, "Code > 0"}, Case{1, "Code > 0"}, Case{77, "Qty >= 5"}, Case{200, "Qty < 5"}}) {
        SCOPED_TRACE(std::to_string(c.Number) + " " + c.Condition);
        for (TDataCursor *cursor : {&direct, &switched}) {
            cursor->DropFilter(nullptr);
            cursor->SetIndexPos(0);
            cursor->SetCurrentRecord(c.Number);
        }
        direct.SelectIndex(3);
        switched.SetIndexPos(3);
        Apply(direct, c.Condition);
        Apply(switched, c.Condition);
        const std::vector<int32_t> shown = Evaluate(direct, c.Condition);
        if (std::binary_search(shown.begin(), shown.end(), c.Number)) {
            EXPECT_EQ(direct.GetPhysicalRecordNumber(), c.Number);
        }
        EXPECT_EQ(direct.GetPhysicalRecordNumber(), switched.GetPhysicalRecordNumber());
        // The next record in Name's order is the same from either.
        std::vector<uint8_t> fromDirect(size_t(direct.RecordSize())), fromSwitched(fromDirect.size());
        const int directRead = direct.GetNextRecord(fromDirect.data());
        ASSERT_EQ(directRead, switched.GetNextRecord(fromSwitched.data()));
        if (directRead == 0) {
            EXPECT_EQ(TDataCursor::GetRecordNo(fromDirect.data()), TDataCursor::GetRecordNo(fromSwitched.data()));
        }
    }
}

// The view after every change of one record equals a fresh activation on
// another cursor: its records, their count and the key list. Changes come
// through the filtered cursor (on records it shows) and through another
// cursor of the table (on any record).
TEST_F(FilterEdges, TheViewFollowsEveryRecordChange) {
    MakeProducts(0, SomeProducts(10, 120));
    Engine().SetFilterIndexThreshhold(20);
    TDataCursor &cursor = OpenProducts();
    TDataCursor &writer = OpenProducts();
    TDataCursor &fresh = OpenProducts();
    writer.SetIndexPos(NoIndexPos);
    std::mt19937 random(11);
    const std::string condition = "Qty >= 20 AND Price < 200";
    cursor.SetIndexPos(3);
    Apply(cursor, condition);
    int32_t nextCode = 1000;
    auto change = [&](TDataCursor &Cursor, int32_t Number, bool Delete) {
        Cursor.SetCurrentRecord(Number);
        std::vector<uint8_t> record(size_t(Cursor.RecordSize()));
        ASSERT_EQ(Cursor.GetCurrentRecord(record.data(), false), 0);
        if (!Delete) {
            ASSERT_EQ(Cursor.GetCurrentRecord(record.data(), true), 0);
        }
        ASSERT_EQ(TDataCursor::GetRecordNo(record.data()), Number);
        if (Delete) {
            Cursor.DeleteRecord(record.data(), true);
            FModel.erase(Number);
            return;
        }
        std::vector<uint8_t> changed = RecordOf(Cursor, RandomProduct(random, nextCode++, true, false));
        std::memcpy(changed.data(), record.data(), 25);
        Cursor.ModifyRecord(changed.data(), true, true, false);
        FModel[Number] = changed;
    };
    for (int step = 0; step < 80; ++step) {
        const int action = int(random() % 5);
        SCOPED_TRACE(std::to_string(step) + " action " + std::to_string(action));
        const std::vector<int32_t> shown = Visible(cursor);
        try {
            if (action == 0 || FModel.size() < 5) {
                Append(cursor, RandomProduct(random, nextCode++, true, false));
            } else if (action <= 2 && !shown.empty()) {
                change(cursor, shown[random() % shown.size()], action == 2);
            } else {
                auto it = FModel.begin();
                std::advance(it, long(random() % FModel.size()));
                change(writer, it->first, action == 4);
            }
        } catch (const EDUVUZOEngineError &e) {
            FAIL() << e.ErrorMessage();
        }
        fresh.SetIndexPos(3);
        TFilter *again = Apply(fresh, condition);
        EXPECT_EQ(Visible(cursor), Visible(fresh));
        EXPECT_EQ(Visible(cursor), Evaluate(cursor, condition));
        EXPECT_EQ(cursor.GetRecordCount(), fresh.GetRecordCount());
        EXPECT_EQ(cursor.FilterKeys(), fresh.FilterKeys());
        fresh.DropFilter(again);
        if (HasFailure())
            return;
    }
}

// A walk along a view meets a change of another cursor or of another
// session between two of its steps: to the record stood on, to the next
// one, an entry new before or after it in the same leaf, or a transaction's
// insert rolled back. The step after it gives the record a fresh view
// shows first past the code stood on (above it forward, below it
// backward), as it is now. The view is a filter whose key list the walk
// steps along, or a range whose index it walks; with change detection off,
// a walk still reads the index as this session's cursors left it.
struct StepCase {
    bool Ranged;
    bool Detecting;
    bool Backward = false;
};

class StepAfterChange : public FilterTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(StepAfterChange, TheNextStepSeesWhatChangedSinceTheLastOne) {
    const bool ranged = GetParam().Ranged;
    const bool detecting = GetParam().Detecting;
    const bool backward = GetParam().Backward;
    // Codes ahead of the walk are higher going forward, lower going back.
    const int32_t ahead = backward ? -1 : 1;
    const auto step = [&](TDataCursor &Cursor, uint8_t *Record) {
        return backward ? Cursor.GetPriorRecord(Record) : Cursor.GetNextRecord(Record);
    };
    const auto start = [&](TDataCursor &Cursor) {
        if (backward)
            Cursor.SetToEnd();
        else
            Cursor.SetToBegin();
    };
    std::mt19937 random(29);
    std::vector<Product> rows;
    for (int32_t code = 10; code <= 3000; code += 10)
        rows.push_back(RandomProduct(random, code, false, true));
    MakeProducts(0, rows);
    Engine().SetFilterIndexThreshhold(100);
    TDataCursor &cursor = OpenProducts();
    TDataCursor &fresh = OpenProducts();
    TDataCursor &ours = OpenProducts();
    TDataCursor &theirs = OpenKept("produtos", false, &Database(StartDataSession(Engine())));
    for (TDataCursor *c : {&cursor, &fresh, &ours, &theirs})
        c->SetIndexPos(0);
    const auto codeOf = [&](const uint8_t *Record) {
        int32_t code = 0;
        bool blank = false;
        cursor.GetField(ProdCode, Record, &code, blank);
        return code;
    };
    // Codes 500 to 2500.
    const auto view = [&](TDataCursor &Cursor) -> TFilter * {
        if (!ranged)
            return Apply(Cursor, "Code BETWEEN 500 AND 2500");
        std::vector<uint8_t> low(size_t(Cursor.RecordSize())), high(low.size());
        const int32_t from = 500, to = 2500;
        Cursor.PutField(ProdCode, low.data(), &from);
        Cursor.PutField(ProdCode, high.data(), &to);
        Cursor.SetRange(false, low.data(), 1, high.data(), 1);
        return nullptr;
    };
    // The record a fresh view shows first past Code, or none.
    const auto firstPast = [&](int32_t Code) {
        TFilter *again = view(fresh);
        std::vector<uint8_t> record(size_t(fresh.RecordSize()));
        start(fresh);
        std::vector<uint8_t> found;
        while (found.empty() && step(fresh, record.data()) == 0)
            if ((codeOf(record.data()) - Code) * ahead > 0)
                found = record;
        if (again != nullptr)
            fresh.DropFilter(again);
        else
            fresh.ResetRange();
        return found;
    };
    enum Change { DeleteNext, DeleteCurrent, NextLeaves, NextChanges, NewAfter, NewBefore, CurrentMovesOn, Undone };
    struct Case {
        int Step;
        Change What;
        bool OtherSession;
    };
    const Case cases[] = {
        {3, DeleteNext, false},     {9, DeleteNext, true},       {15, DeleteCurrent, false}, {21, DeleteCurrent, true},
        {27, NextLeaves, false},    {33, NextLeaves, true},      {39, NextChanges, false},   {45, NextChanges, true},
        {51, NewAfter, false},      {57, NewAfter, true},        {63, NewBefore, false},     {69, NewBefore, true},
        {75, CurrentMovesOn, true}, {81, CurrentMovesOn, false}, {87, Undone, false},
    };
    cursor.SetNoCursorChangeDetection(!detecting);
    view(cursor);
    if (!ranged) {
        ASSERT_FALSE(cursor.FilterKeys().empty());
    }
    std::vector<uint8_t> row(size_t(cursor.RecordSize()));
    start(cursor);
    ASSERT_EQ(step(cursor, row.data()), 0);
    int32_t at = codeOf(row.data());
    size_t next = 0;
    bool undo = false;
    for (int move = 1; move < 120; ++move) {
        SCOPED_TRACE("step " + std::to_string(move) + " from code " + std::to_string(at));
        if (undo) {
            // The insert the last step returned goes again.
            Database().RollbackTransaction();
            undo = false;
        }
        if (next < std::size(cases) && cases[next].Step == move) {
            const Case &c = cases[next++];
            SCOPED_TRACE("change " + std::to_string(c.What));
            // Another session's change reaches a cursor through its detection.
            TDataCursor &writer = c.OtherSession && detecting ? theirs : ours;
            std::vector<uint8_t> record(size_t(writer.RecordSize()));
            const auto onCode = [&](int32_t Code) {
                std::vector<uint8_t> key(size_t(writer.RecordSize()));
                writer.PutField(ProdCode, key.data(), &Code);
                ASSERT_TRUE(writer.Find(false, key.data(), 1, false, 0, record.data()));
            };
            const auto setCode = [&](int32_t Code, int32_t To) {
                onCode(Code);
                ASSERT_EQ(writer.GetCurrentRecord(record.data(), true), 0);
                writer.PutField(ProdCode, record.data(), &To);
                writer.ModifyRecord(record.data(), true, true, false);
            };
            switch (c.What) {
            case DeleteNext:
            case DeleteCurrent:
                onCode(c.What == DeleteNext ? at + 10 * ahead : at);
                writer.DeleteRecord(record.data(), true);
                break;
            case NextLeaves:
                setCode(at + 10 * ahead, 5000 + move);
                break;
            case NextChanges: {
                onCode(at + 10 * ahead);
                ASSERT_EQ(writer.GetCurrentRecord(record.data(), true), 0);
                const int32_t qty = 777;
                writer.PutField(ProdQty, record.data(), &qty);
                writer.ModifyRecord(record.data(), true, true, false);
                break;
            }
            case NewAfter:
            case NewBefore:
                Append(writer,
                       RandomProduct(random, c.What == NewAfter ? at + 5 * ahead : at - 5 * ahead, false, true));
                break;
            case CurrentMovesOn:
                setCode(at, at + 15 * ahead);
                break;
            case Undone:
                Database().StartTransaction();
                Append(writer, RandomProduct(random, at + 5 * ahead, false, true));
                undo = true;
                break;
            }
            if (HasFailure())
                return;
        }
        const std::vector<uint8_t> expected = firstPast(at);
        const uint16_t code = step(cursor, row.data());
        if (expected.empty()) {
            EXPECT_NE(code, 0);
            break;
        }
        ASSERT_EQ(code, 0);
        ASSERT_EQ(row, expected) << "code " << codeOf(row.data()) << ", expected " << codeOf(expected.data());
        at = codeOf(row.data());
    }
    EXPECT_EQ(next, std::size(cases));
}

INSTANTIATE_TEST_SUITE_P(Views, StepAfterChange,
                         ::testing::Values(StepCase{false, true}, StepCase{true, true}, StepCase{true, false},
                                           StepCase{false, true, true}, StepCase{true, true, true}),
                         [](const auto &Info) {
                             return std::string(Info.param.Ranged ? "Range" : "KeyList") +
                                    (Info.param.Detecting ? "" : "WithoutDetection") +
                                    (Info.param.Backward ? "Backward" : "");
                         });

// The columns of a condition evaluated record by record read the cursor:
// it becomes their data source, which names its table.
TEST_F(FilterEdges, TheCursorIsTheDataSourceOfItsConditionsColumns) {
    MakeProducts(0, SomeProducts(19, 30));
    TDataCursor &cursor = OpenProducts();
    TFilter *filter = Apply(cursor, "Stock > 5 OR Brand LIKE '%a%'");
    std::vector<const TExpToken *> columns;
    std::function<void(const TExpToken *)> walk = [&](const TExpToken *Node) {
        if (Node == nullptr)
            return;
        if (Node->FTokenType == etFIELD)
            columns.push_back(Node);
        walk(Node->FLeftExpToken);
        walk(Node->FRightExpToken);
        for (const TExpToken *argument : Node->Arguments())
            walk(argument);
    };
    walk(filter->FilterTokens());
    ASSERT_EQ(columns.size(), 2u);
    for (const TExpToken *column : columns) {
        EXPECT_EQ(column->FDataSource, static_cast<TExpDataSource *>(&cursor));
        ASSERT_NE(column->FDataSource, nullptr);
        EXPECT_EQ(column->FDataSource->TableName(), "produtos");
    }
    EXPECT_EQ(Visible(cursor), Evaluate(cursor, "Stock > 5 OR Brand LIKE '%a%'"));
}

// Another process appends, changes and deletes records at random, one at a
// time: after each change the filtered cursor's view, its count and its
// key list equal a fresh activation.
TEST_F(FilterEdges, TheViewFollowsTheChangesOfAnotherProcess) {
    MakeProducts(0, SomeProducts(17, 120));
    Engine().SetFilterIndexThreshhold(20);
    constexpr int Steps = 40;
    ChildProcess writer(FComponent, [&](ChildProcess &Child) {
        TDataDirectory &db = Database(StartDataSession(Engine()));
        std::unique_ptr<TDataCursor> cursor = NewCursor("produtos", false, &db);
        cursor->OpenCursor();
        cursor->SetIndexPos(NoIndexPos);
        std::mt19937 random(18);
        int32_t nextCode = 1000;
        std::vector<uint8_t> record(size_t(cursor->RecordSize()));
        for (int step = 0; step < Steps; ++step) {
            if (Child.WaitForParent() != 'n')
                return 2;
            const int action = int(random() % 3);
            const int32_t count = cursor->GetRecordCount();
            if (action == 0 || count < 5) {
                std::vector<uint8_t> added = RecordOf(*cursor, RandomProduct(random, nextCode++, true, false));
                cursor->AppendRecord(added.data(), false, true, false, false, false);
            } else {
                // The record at a random place of physical order.
                cursor->SetToBegin();
                for (int32_t skip = int32_t(random() % uint32_t(count)); skip >= 0; --skip)
                    if (cursor->GetNextRecord(record.data()) != 0)
                        return 3;
                if (action == 1) {
                    cursor->DeleteRecord(record.data(), true);
                } else {
                    if (cursor->GetCurrentRecord(record.data(), true) != 0)
                        return 4;
                    std::vector<uint8_t> changed = RecordOf(*cursor, RandomProduct(random, nextCode++, true, false));
                    std::memcpy(changed.data(), record.data(), 25);
                    cursor->ModifyRecord(changed.data(), true, true, false);
                }
            }
            Child.Signal('d');
        }
        return 0;
    });
    TDataCursor &cursor = OpenProducts();
    TDataCursor &fresh = OpenProducts();
    const std::string condition = "Qty >= 20 AND Price < 200";
    cursor.SetIndexPos(3);
    Apply(cursor, condition);
    for (int step = 0; step < Steps; ++step) {
        SCOPED_TRACE(step);
        writer.Tell('n');
        ASSERT_EQ(writer.WaitForChild(), 'd');
        const std::vector<int32_t> shown = Visible(cursor);
        const int32_t count = cursor.GetRecordCount();
        fresh.SetIndexPos(3);
        TFilter *again = Apply(fresh, condition);
        EXPECT_EQ(shown, Visible(fresh));
        EXPECT_EQ(count, fresh.GetRecordCount());
        EXPECT_EQ(cursor.FilterKeys(), fresh.FilterKeys());
        fresh.DropFilter(again);
        if (HasFailure())
            break;
    }
    if (HasFailure()) {
        writer.Kill();
        writer.Join();
        return;
    }
    EXPECT_EQ(writer.Join(), 0);
}

// A key range's walk reads the leaves the cache does not hold past it, from
// the file. Its count and view are still the table as it is now: with
// changes the file does not hold yet (an open transaction's pages), after
// they are rolled back, and after another session's changes; ranges end
// inside leaves, and NULL keys lie below every range.
TEST_F(FilterEdges, KeyRangesCountTheTableAsItIsNow) {
    Engine().SetMaxIndexBufferSize(8 * 1024);
    MakeProducts(0, SomeProducts(31, 1500));
    TDataCursor &cursor = OpenProducts();
    const char *conditions[] = {"Code >= 200 AND Code <= 1377", "Name >= 'B' AND Name < 'M'", "Qty >= 10 AND Qty < 40",
                                "Price > 100 AND Price <= 300", "Code BETWEEN 3 AND 1900"};
    auto check = [&](const std::string &Stage) {
        for (const char *condition : conditions) {
            SCOPED_TRACE(Stage + ": " + condition);
            TFilter *filter = Apply(cursor, condition, false, false);
            ASSERT_EQ(cursor.GetFilterOptimizeLevel(), olFull);
            const std::vector<int32_t> expected = Evaluate(cursor, condition);
            EXPECT_EQ(cursor.GetRecordCount(), int32_t(expected.size()));
            EXPECT_EQ(Visible(cursor), expected);
            cursor.DropFilter(filter);
        }
    };
    std::mt19937 random(32);
    int32_t nextCode = 1501;
    check("as loaded");
    const auto loaded = FModel;
    Database().StartTransaction();
    for (int i = 0; i < 400; ++i)
        Append(cursor, RandomProduct(random, nextCode++, true, false));
    check("in a transaction");
    Database().RollbackTransaction();
    FModel = loaded;
    check("rolled back");
    TDataDirectory &other = Database(StartDataSession(Engine()));
    std::unique_ptr<TDataCursor> writer = NewCursor("produtos", false, &other);
    writer->OpenCursor();
    for (int i = 0; i < 300; ++i)
        Append(*writer, RandomProduct(random, nextCode++, true, false));
    check("another session's");
}

// A record made current by its number may lie outside the view: deleting
// it leaves the count of the visible records.
TEST_F(FilterEdges, DeletingAHiddenRecordKeepsTheVisibleCount) {
    MakeProducts(0, SomeProducts(12, 30, false));
    TDataCursor &cursor = OpenProducts();
    cursor.SetIndexPos(NoIndexPos);
    Apply(cursor, "Qty >= 10");
    const std::vector<int32_t> shown = Evaluate(cursor, "Qty >= 10");
    int32_t hidden = 0;
    for (const auto &[number, record] : FModel)
        if (std::find(shown.begin(), shown.end(), number) == shown.end())
            hidden = number;
    ASSERT_NE(hidden, 0);
    // Its copy read by another cursor.
    TDataCursor &reader = OpenProducts();
    reader.SetCurrentRecord(hidden);
    std::vector<uint8_t> record(size_t(cursor.RecordSize()));
    ASSERT_EQ(reader.GetCurrentRecord(record.data(), false), 0);
    cursor.SetCurrentRecord(hidden);
    cursor.DeleteRecord(record.data(), false);
    FModel.erase(hidden);
    EXPECT_EQ(cursor.GetRecordCount(), int32_t(shown.size()));
    EXPECT_EQ(Visible(cursor), shown);
}

// Locate on fields no index leads equals a search of the view by hand.
// A filter that is one key range of the index the cursor walks bounds the
// walk: steps jump to the range and end past it. Forward and backward
// walks, and a walk after records join and leave the range, still show
// exactly the records the condition selects, in both directions alike.
TEST_F(FilterEdges, WalksAlongTheIndexOfAKeyRangeShowTheView) {
    MakeProducts(0, SomeProducts(21, 300));
    Engine().SetFilterIndexThreshhold(0);
    TDataCursor &cursor = OpenProducts();
    std::mt19937 random(21);
    struct Case {
        const char *Condition;
        int32_t IndexPos;
    } cases[] = {
        {"Code >= 40 AND Code < 90", 0},   {"Code > 250 AND Code <= 260", 0}, {"Code >= 900 AND Code < 950", 0},
        {"Qty >= 20 AND Qty < 60", 1},     {"Qty >= 20 AND Qty < 60", 0},     {"Price > 100 AND Price <= 300", 2},
        {"Name >= 'B' AND Name < 'M'", 3}, {"Name >= 'b' AND Name < 'm'", 4},
    };
    auto walk = [&](bool Forward) {
        std::vector<int32_t> numbers;
        std::vector<uint8_t> record(size_t(cursor.RecordSize()));
        if (Forward)
            cursor.SetToBegin();
        else
            cursor.SetToEnd();
        while ((Forward ? cursor.GetNextRecord(record.data()) : cursor.GetPriorRecord(record.data())) == 0)
            numbers.push_back(TDataCursor::GetRecordNo(record.data()));
        if (!Forward)
            std::reverse(numbers.begin(), numbers.end());
        return numbers;
    };
    int32_t nextCode = 1000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Condition);
        cursor.SetIndexPos(c.IndexPos);
        TFilter *filter = Apply(cursor, c.Condition, false, false);
        for (int round = 0; round < 2; ++round) {
            const std::vector<int32_t> forward = walk(true);
            EXPECT_EQ(walk(false), forward) << "round " << round;
            std::vector<int32_t> sorted = forward;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(sorted, Evaluate(cursor, c.Condition)) << "round " << round;
            EXPECT_EQ(cursor.GetRecordCount(), int32_t(sorted.size()));
            // Records that may fall inside the range or outside it.
            for (int i = 0; i < 6; ++i)
                Append(cursor, RandomProduct(random, nextCode++, true, false));
        }
        cursor.DropFilter(filter);
    }
}

// An equality of the primary key looked up for every code, the first and
// last entries of each of the index's many leaves among them, and for the
// odd codes between, which no record has: each view shows its one record
// or none, walked through its key list or along the index.
TEST_F(FilterEdges, AnEqualityOfAUniqueKeyShowsItsRecordWhereverItsEntryLies) {
    MakeProducts(0, {});
    TDataCursor &cursor = OpenProducts();
    std::mt19937 random(31);
    constexpr int32_t Count = 1000;
    std::map<int32_t, int32_t> numbers;
    for (int32_t i = 1; i <= Count; ++i)
        numbers[2 * i] = Append(cursor, RandomProduct(random, 2 * i, true, false));
    for (const uint8_t threshold : {uint8_t{0}, uint8_t{100}}) {
        Engine().SetFilterIndexThreshhold(threshold);
        for (int32_t code = 0; code <= 2 * Count + 1; ++code) {
            const std::string text = "Code = " + std::to_string(code);
            TFilter *filter = Apply(cursor, text);
            const auto found = numbers.find(code);
            const std::vector<int32_t> expected =
                found != numbers.end() ? std::vector<int32_t>{found->second} : std::vector<int32_t>{};
            ASSERT_EQ(Visible(cursor), expected) << text << ", threshold " << int(threshold);
            ASSERT_EQ(cursor.GetRecordCount(), int32_t(expected.size())) << text;
            cursor.DropFilter(filter);
        }
    }
}

TEST_F(FilterEdges, LocateWithoutAnIndexFindsTheFirstRecordOfTheView) {
    MakeProducts(0, SomeProducts(13, 80));
    TDataCursor &cursor = OpenProducts();
    std::mt19937 random(14);
    const std::array<uint16_t, 2> fields{ProdStock, ProdBrand};
    for (int round = 0; round < 40; ++round) {
        const bool ranged = round % 3 == 1, filtered = round % 3 == 2;
        const bool caseInsensitive = round % 2 == 1;
        SCOPED_TRACE(round);
        cursor.SetIndexPos(0);
        std::string view = "Code > 0";
        if (ranged) {
            cursor.SetRange(false, RecordOf(cursor, {.Code = 10}).data(), 1, RecordOf(cursor, {.Code = 60}).data(), 1);
            view = "Code >= 10 AND Code <= 60";
        }
        if (filtered) {
            Apply(cursor, "Qty > 5");
            view = "Qty > 5";
        }
        // A value of some record, or one that no record holds.
        Product wanted = RandomProduct(random, 0, true, true);
        if (round % 4 != 0) {
            auto it = FModel.begin();
            std::advance(it, long(random() % FModel.size()));
            std::vector<uint8_t> &record = it->second;
            bool blank = false;
            int16_t stock = 0;
            char brand[16] = {};
            cursor.GetField(ProdStock, record.data(), &stock, blank);
            wanted.Stock = blank ? std::nullopt : std::optional<int16_t>(stock);
            cursor.GetField(ProdBrand, record.data(), brand, blank);
            wanted.Brand = blank ? std::nullopt : std::optional<std::string>(brand);
            if (caseInsensitive && wanted.Brand)
                for (char &c : *wanted.Brand)
                    c = char(std::tolower(static_cast<unsigned char>(c)));
        }
        std::string condition = wanted.Stock ? "Stock = " + std::to_string(*wanted.Stock) : "Stock = NULL";
        const std::string brand = wanted.Brand ? "'" + *wanted.Brand + "'" : "NULL";
        condition += caseInsensitive ? " AND UPPER(Brand) = UPPER(" + brand + ")" : " AND Brand = " + brand;
        const std::vector<int32_t> matches = Evaluate(cursor, "(" + view + ") AND " + condition);
        cursor.SetToBegin();
        const int32_t before = cursor.GetPhysicalRecordNumber();
        std::vector<uint8_t> found(size_t(cursor.RecordSize()));
        const bool hit = cursor.Locate(2, fields, RecordOf(cursor, wanted).data(), caseInsensitive, 0, found.data());
        EXPECT_EQ(hit, !matches.empty());
        if (hit) {
            // The first of the view in the primary index's order: the
            // smallest code among the matches.
            int32_t best = 0, bestCode = INT_MAX;
            for (int32_t number : matches) {
                int32_t code = 0;
                bool blank = false;
                cursor.GetField(ProdCode, FModel[number].data(), &code, blank);
                if (code < bestCode) {
                    bestCode = code;
                    best = number;
                }
            }
            EXPECT_EQ(cursor.GetPhysicalRecordNumber(), best);
            EXPECT_EQ(TDataCursor::GetRecordNo(found.data()), best);
        } else {
            EXPECT_EQ(cursor.GetPhysicalRecordNumber(), before);
        }
        EXPECT_EQ(cursor.FilterCount(), filtered ? 1 : 0);
        cursor.DropFilter(nullptr);
        if (ranged)
            cursor.ResetRange();
        if (HasFailure())
            return;
    }
}

} // namespace
} // namespace engine::testing
