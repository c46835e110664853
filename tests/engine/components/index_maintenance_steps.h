// Indexes added to and deleted from an open table component, for a local and
// a remote session alike: after each step the index the table names, the
// order its records show in and the index FindKey and SetRange search agree.
#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/components/table_component.h"

namespace engine::testing {

// Six rows whose codes, A, B, C and order of appending each order them
// differently; the primary index is on Code, then "ByA", "ByB" and "ByC".
struct OrderRow {
    int Code, A, B, C;
};
inline const std::vector<OrderRow> OrderRows = {
    {3, 6, 3, 1}, {1, 4, 2, 6}, {5, 5, 1, 2}, {2, 2, 5, 4}, {6, 3, 4, 5}, {4, 1, 6, 3},
};

inline void MakeOrderTable(TDUVUZOTable &Table) {
    Table.FieldDefs().Clear();
    Table.IndexDefs().Clear();
    for (const char *name : {"Code", "A", "B", "C"})
        Table.FieldDefs().Add(name, db::ftInteger, 0, true);
    Table.IndexDefs().Add("", "Code", {db::ixPrimary, db::ixUnique});
    for (const char *name : {"A", "B", "C"})
        Table.IndexDefs().Add(std::string("By") + name, name, {});
    Table.CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, "", nullptr, "", "");
    Table.Open();
    for (const OrderRow &row : OrderRows) {
        Table.Append();
        Table.FieldByName("Code")->SetAsInteger(row.Code);
        Table.FieldByName("A")->SetAsInteger(row.A);
        Table.FieldByName("B")->SetAsInteger(row.B);
        Table.FieldByName("C")->SetAsInteger(row.C);
        Table.Post();
    }
    Table.Close();
}

// The codes in the order of a field ("" the order of appending).
inline std::vector<int> CodesBy(const std::string &Field) {
    std::vector<OrderRow> rows = OrderRows;
    auto value = [&](const OrderRow &R) {
        return Field == "Code" ? R.Code : Field == "A" ? R.A : Field == "B" ? R.B : R.C;
    };
    if (!Field.empty())
        std::stable_sort(rows.begin(), rows.end(),
                         [&](const OrderRow &L, const OrderRow &R) { return value(L) < value(R); });
    std::vector<int> codes;
    for (const OrderRow &row : rows)
        codes.push_back(row.Code);
    return codes;
}

inline std::vector<int> ShownCodes(TDUVUZOTable &Table) {
    std::vector<int> codes;
    for (Table.First(); !Table.Eof(); Table.Next())
        codes.push_back(Table.FieldByName("Code")->AsInteger());
    return codes;
}

// Each step on a fresh table open exclusively on "ByB" (or on the primary
// index), named by IndexName or by IndexFieldNames, standing on code 4:
// afterwards the table still names B and shows it from code 4, or names
// nothing and shows the primary index from its first record.
inline void CheckIndexStepsKeepNameAndOrder(const std::function<std::unique_ptr<TDUVUZOTable>()> &NewTable) {
    struct Step {
        std::string What;
        bool OnPrimary;
        std::function<void(TDUVUZOTable &)> Act;
        bool KeepsB;
        std::string PrimaryOrder; // when the name is cleared: the field the primary index orders by
    };
    const std::vector<Step> steps = {
        {"an index before the named one deleted", false, [](TDUVUZOTable &T) { T.DeleteIndex("ByA"); }, true, ""},
        {"an index after the named one deleted", false, [](TDUVUZOTable &T) { T.DeleteIndex("byc"); }, true, ""},
        {"the primary index deleted", false, [](TDUVUZOTable &T) { T.DeleteIndex(""); }, true, ""},
        {"an index added", false, [](TDUVUZOTable &T) { T.AddIndex("ByCDown", "C", {db::ixDescending}); }, true, ""},
        {"the named index deleted", false, [](TDUVUZOTable &T) { T.DeleteIndex("ByB"); }, false, "Code"},
        {"every index deleted", false, [](TDUVUZOTable &T) { T.DeleteAllIndexes(); }, false, ""},
        // The automatic primary index that replaces the table's own has other
        // keys: the record shown is not found again by its old key.
        {"the primary index shown deleted", true, [](TDUVUZOTable &T) { T.DeleteIndex(""); }, false, ""},
    };
    int made = 0;
    for (const bool byFields : {false, true}) {
        for (const Step &step : steps) {
            SCOPED_TRACE(step.What + (byFields ? ", named by fields" : ", named by index"));
            auto table = NewTable();
            table->SetTableName("ordem" + std::to_string(++made));
            MakeOrderTable(*table);
            table->SetExclusive(true);
            if (byFields)
                table->SetIndexFieldNames(step.OnPrimary ? "Code" : "B");
            else
                table->SetIndexName(step.OnPrimary ? "" : "ByB");
            table->Open();
            ASSERT_TRUE(table->FindKey({db::Variant(step.OnPrimary ? 4 : 6)}));
            ASSERT_EQ(table->FieldByName("Code")->AsInteger(), 4);

            step.Act(*table);

            const std::string field = step.KeepsB ? "B" : step.PrimaryOrder;
            EXPECT_EQ(table->IndexName(), step.KeepsB && !byFields ? "ByB" : "");
            EXPECT_EQ(table->IndexFieldNames(), step.KeepsB && byFields ? "B" : "");
            EXPECT_EQ(table->FieldByName("Code")->AsInteger(), step.KeepsB ? 4 : CodesBy(field).front())
                << "the record shown";
            EXPECT_EQ(ShownCodes(*table), CodesBy(field));
            if (!field.empty()) {
                // Every value found by the index named, and a range over it
                // shows the rows of the middle values in its order.
                for (const OrderRow &row : OrderRows) {
                    const int value = field == "B" ? row.B : row.Code;
                    const bool found = table->FindKey({db::Variant(value)});
                    EXPECT_TRUE(found) << value;
                    if (found) {
                        EXPECT_EQ(table->FieldByName("Code")->AsInteger(), row.Code) << value;
                    }
                }
                table->SetRange({db::Variant(2)}, {db::Variant(5)});
                std::vector<int> middle = CodesBy(field);
                middle.erase(std::remove_if(middle.begin(), middle.end(),
                                            [&](int Code) {
                                                const OrderRow &row =
                                                    *std::find_if(OrderRows.begin(), OrderRows.end(),
                                                                  [&](const OrderRow &R) { return R.Code == Code; });
                                                const int value = field == "B" ? row.B : row.Code;
                                                return value < 2 || value > 5;
                                            }),
                             middle.end());
                EXPECT_EQ(ShownCodes(*table), middle) << "a range over the index named";
                table->CancelRange();
            }
            table->Close();
            table->SetExclusive(false);
        }
    }
}

} // namespace engine::testing
