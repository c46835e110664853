/*
 * Turns purchase, item and product figures into the text shown for them. Amounts end in the
 * formata2, formata3 and formata5 helpers, flags and kind codes in fixed words whose accented
 * letters are single-byte escapes. The functions keep no state and can be called in any order.
 * PurchaseShare is the one result returned as a number, because both share texts build on it.
 */
#include "app/purchasing/display_rules.h"

#include "app/purchasing/formats.h"

namespace app {

std::string AmountText(std::optional<double> Value) {
    return formata2(Value.value_or(0));
}

std::string QuantityText(std::optional<double> Value) {
    return Value ? formata3(*Value) : formata2(0);
}

std::string InvoiceFigureText(std::optional<double> Value) {
    return Value ? formata5(*Value) : formata2(0);
}

std::string HistoryFigureText(std::optional<double> Value) {
    return Value && *Value > 0 ? formata2(*Value) : std::string();
}

std::string PaymentText(std::optional<bool> Cash) {
    return Cash.value_or(false) ? " CAIXA  " : "Ct.Pagar";
}

// The literal is split because a hex escape takes in every hex digit that follows it: \xE7 with a,
// d, a behind it would read as one oversized value.
std::string FinancialText(std::optional<bool> Posted) {
    return Posted.value_or(false) ? "Lan\xE7"
                                    "ada"
                                  : "Pendente";
}

// An empty optional equals neither 0 nor 1, so a missing kind stays blank instead of reading as
// Normal.
std::string PurchaseKindText(std::optional<std::int32_t> Kind) {
    if (Kind == 0)
        return "Normal";
    if (Kind == 1)
        return "Compra Expressa";
    return {};
}

std::string OperationText(std::optional<std::int32_t> Kind) {
    switch (Kind.value_or(0)) {
    case 1:
        return "VENDAS";
    case 2:
        return "COMPRA";
    case 3:
        return "DEVOLU\xC7\xC3O";
    case 4:
        return "PERDA";
    case 5:
        return "INVENT\xC1RIO";
    default:
        return {};
    }
}

std::string CostRuleText(std::optional<bool> AverageCost) {
    return AverageCost.value_or(false) ? "Custo m\xE9"
                                         "dio"
                                       : "Custo desta compra";
}

std::string ItemPositionText(int Position) {
    if (Position < 1)
        return {};
    // Three digits: the last three of a longer number.
    const std::string digits = "00" + std::to_string(Position);
    return digits.substr(digits.size() - 3);
}

std::string ItemTotalText(double Qtde, double Custoreal) {
    return formata2(Qtde * Custoreal);
}

std::string MissingQuantityText(double Qtde, double Minimo, double Medio) {
    return formata2(Qtde >= Minimo ? 0 : Medio - Qtde);
}

std::string LowestPriceText(double Venda, double Desconto) {
    return formata2(Venda - Venda * Desconto / 100);
}

std::string MarginText(double CustoCadastro, double PrecoCadastro) {
    if (CustoCadastro <= 0)
        return formata2(0);
    return formata2((PrecoCadastro - CustoCadastro) / CustoCadastro * 100);
}

std::string ProfitText(double CustoCadastro, double PrecoCadastro) {
    return formata2(PrecoCadastro - CustoCadastro);
}

double PurchaseShare(const ItemCosts &Item, double ICMS_VlNF) {
    // Written as a negated test so that a NaN total is caught too, not just zero and negative
    // ones.
    if (!(ICMS_VlNF > 0))
        return 0;
    const double value = Item.Qtde * (Item.Custo + Item.VL_Frete + Item.VL_Seguro + Item.VL_Despesas +
                                      Item.ICMS_VL_ICMSST + Item.IPI_valor - Item.VL_Desconto);
    return value / ICMS_VlNF * 100;
}

std::string PurchaseShareText(const ItemCosts &Item, double ICMS_VlNF) {
    return formata2(PurchaseShare(Item, ICMS_VlNF));
}

// The share is for the whole line, so it is divided by the quantity: 10 units at 5 in an invoice
// of 200 are 25 percent, which of 40 in expenses is 10, or 1,00 a unit.
std::string UnitExpenseShareText(const ItemCosts &Item, double ICMS_VlNF, double DespesasAcessorias) {
    if (Item.Qtde == 0)
        return formata2(0);
    return formata2(PurchaseShare(Item, ICMS_VlNF) / 100 * DespesasAcessorias / Item.Qtde);
}

} // namespace app
