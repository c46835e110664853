// What the data module's fields show: each rule is a pure function of the
// row's values, installed as a field's text handler by the data module. An
// empty field is an empty optional; the computed rules read it as 0. No rule
// changes data or raises an error of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace app {

// Amounts in two decimals; an empty field shows "0,00".
std::string AmountText(std::optional<double> Value);
// Stock quantities in three decimals; an empty field shows "0,00".
std::string QuantityText(std::optional<double> Value);
// Invoice quantities and unit costs in five decimals; an empty field shows "0,00".
std::string InvoiceFigureText(std::optional<double> Value);
// History figures: two decimals above 0, blank otherwise.
std::string HistoryFigureText(std::optional<double> Value);

// `compra2.pgto`: paid from the till or left to the payables.
std::string PaymentText(std::optional<bool> Cash);
// `compra.lctofinanceiro`: whether the purchase reached the payables.
std::string FinancialText(std::optional<bool> Posted);
// `compra.tipo`: 0 imported, 1 express; any other kind shows nothing.
std::string PurchaseKindText(std::optional<std::int32_t> Kind);
// `histprod.tipo_operacao` 1 to 5; any other shows nothing.
std::string OperationText(std::optional<std::int32_t> Kind);
// `compra1.calcular_custo_medio`.
std::string CostRuleText(std::optional<bool> AverageCost);
// An item's position in its invoice, 1-based, in three digits; blank below 1.
std::string ItemPositionText(int Position);

// An item's total: quantity × real unit cost.
std::string ItemTotalText(double Qtde, double Custoreal);
// The quantity a product lacks to reach its average stock once below its minimum.
std::string MissingQuantityText(double Qtde, double Minimo, double Medio);
// The lowest price: the sale price less the product's discount percentage.
std::string LowestPriceText(double Venda, double Desconto);
// Margin over cost in percent; "0,00" without a positive cost.
std::string MarginText(double CustoCadastro, double PrecoCadastro);
// Profit per unit: price less cost.
std::string ProfitText(double CustoCadastro, double PrecoCadastro);

// The unit figures of an invoice item that make up its part of the invoice.
struct ItemCosts {
    double Qtde = 0, Custo = 0, VL_Frete = 0, VL_Seguro = 0, VL_Despesas = 0, ICMS_VL_ICMSST = 0, IPI_valor = 0,
           VL_Desconto = 0;
};
// The item's share of the invoice total in percent; 0 for an invoice without a total.
double PurchaseShare(const ItemCosts &Item, double ICMS_VlNF);
std::string PurchaseShareText(const ItemCosts &Item, double ICMS_VlNF);
// The item's unit share of the purchase's additional expenses; "0,00" for an
// item without quantity rather than a division by zero.
std::string UnitExpenseShareText(const ItemCosts &Item, double ICMS_VlNF, double DespesasAcessorias);

} // namespace app
