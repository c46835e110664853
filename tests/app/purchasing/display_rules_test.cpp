// The texts the data module's fields show, over the edge cases of each rule:
// empty fields, zero and negative figures, unknown kinds, the shares of an
// invoice item, and an item without quantity.
#include "app/purchasing/display_rules.h"

#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace app {
namespace {

// Right-aligned in the 14 characters of an amount column.
std::string R(const std::string &Text) {
    // Text may have at most 14 characters: the subtraction is unsigned, so a longer one would ask
    // for a huge string and throw. "0,00" gets 10 spaces in front.
    return std::string(14 - Text.size(), ' ') + Text;
}

// Rule is a function, so the text is made while the test runs and not while the table is built.
struct TextCase {
    const char *Name;
    std::function<std::string()> Rule;
    std::string Expected;
};

const std::optional<double> Empty;
// The figures go in by position. The two share cases agree with each other: 20 percent of an
// expense of 11 is 2,20, and over a quantity of 2 that gives 1,10.
const ItemCosts SampleItem{2, 10, 1, 0.5, 0.25, 0, 0, 0.75};

const TextCase Cases[] = {
    {"amount empty", [] { return AmountText(Empty); }, R("0,00")},
    {"amount rounds to even", [] { return AmountText(2.345); }, R("2,34")},
    {"amount grouped", [] { return AmountText(1234567.5); }, R("1.234.567,50")},
    {"amount too wide keeps its end", [] { return AmountText(1000000000); }, "000.000.000,00"},
    {"quantity empty", [] { return QuantityText(Empty); }, R("0,00")},
    {"quantity three decimals", [] { return QuantityText(1.5); }, R("1,500")},
    {"quantity zero", [] { return QuantityText(0); }, R("0,000")},
    {"invoice figure empty", [] { return InvoiceFigureText(Empty); }, R("0,00")},
    {"invoice figure five decimals", [] { return InvoiceFigureText(3.123456); }, R("3,12346")},
    {"history empty", [] { return HistoryFigureText(Empty); }, ""},
    {"history zero", [] { return HistoryFigureText(0); }, ""},
    {"history negative", [] { return HistoryFigureText(-1); }, ""},
    {"history half", [] { return HistoryFigureText(0.5); }, R("0,50")},
    {"payment cash", [] { return PaymentText(true); }, " CAIXA  "},
    {"payment payables", [] { return PaymentText(false); }, "Ct.Pagar"},
    {"payment empty", [] { return PaymentText(std::nullopt); }, "Ct.Pagar"},
    {"financial posted", [] { return FinancialText(true); },
     "Lan\xE7"
     "ada"},
    {"financial pending", [] { return FinancialText(false); }, "Pendente"},
    {"financial empty", [] { return FinancialText(std::nullopt); }, "Pendente"},
    {"kind imported", [] { return PurchaseKindText(0); }, "Normal"},
    {"kind express", [] { return PurchaseKindText(1); }, "Compra Expressa"},
    {"kind 2", [] { return PurchaseKindText(2); }, ""},
    {"kind empty", [] { return PurchaseKindText(std::nullopt); }, ""},
    {"operation sale", [] { return OperationText(1); }, "VENDAS"},
    {"operation return", [] { return OperationText(3); }, "DEVOLU\xC7\xC3O"},
    {"operation inventory", [] { return OperationText(5); }, "INVENT\xC1RIO"},
    {"operation 0", [] { return OperationText(0); }, ""},
    {"operation 6", [] { return OperationText(6); }, ""},
    {"cost rule average", [] { return CostRuleText(true); },
     "Custo m\xE9"
     "dio"},
    {"cost rule this purchase", [] { return CostRuleText(false); }, "Custo desta compra"},
    {"cost rule empty", [] { return CostRuleText(std::nullopt); }, "Custo desta compra"},
    {"position first", [] { return ItemPositionText(1); }, "001"},
    {"position long keeps last digits", [] { return ItemPositionText(1234); }, "234"},
    {"position none", [] { return ItemPositionText(0); }, ""},
    {"position unknown", [] { return ItemPositionText(-1); }, ""},
    {"item total", [] { return ItemTotalText(3, 2.5); }, R("7,50")},
    {"missing at minimum", [] { return MissingQuantityText(5, 5, 9); }, R("0,00")},
    {"missing below minimum", [] { return MissingQuantityText(2, 5, 9); }, R("7,00")},
    {"lowest price", [] { return LowestPriceText(50, 10); }, R("45,00")},
    {"margin", [] { return MarginText(8, 10); }, R("25,00")},
    {"margin without cost", [] { return MarginText(0, 10); }, R("0,00")},
    {"margin negative cost", [] { return MarginText(-1, 10); }, R("0,00")},
    {"profit", [] { return ProfitText(8, 10); }, R("2,00")},
    {"share", [] { return PurchaseShareText(SampleItem, 110); }, R("20,00")},
    {"unit share", [] { return UnitExpenseShareText(SampleItem, 110, 11); }, R("1,10")},
    {"share without invoice total", [] { return PurchaseShareText(SampleItem, 0); }, R("0,00")},
    {"unit share without invoice total", [] { return UnitExpenseShareText(SampleItem, 0, 11); }, R("0,00")},
    {"unit share without quantity",
     [] {
         // SampleItem is shared and const, so the case changes a copy. Its invoice total stays
         // valid, which leaves the zero quantity as the only reason for 0,00.
         ItemCosts item = SampleItem;
         item.Qtde = 0;
         return UnitExpenseShareText(item, 110, 11);
     },
     R("0,00")},
};

TEST(DisplayRules, EachRuleShowsItsText) {
    // EXPECT lets the loop go on after a mismatch, so one run reports each rule that fails, by its
    // name.
    for (const TextCase &c : Cases)
        EXPECT_EQ(c.Rule(), c.Expected) << c.Name;
}

} // namespace
} // namespace app
