// The data module's fields get their display rules: each text handler reads
// the row and asks a pure rule of display_rules.h for the text.
#include "app/purchasing/data_module.h"
#include "app/purchasing/display_rules.h"
#include "app/purchasing/tax_class_editor.h"

namespace app {

namespace {

using TRule = db::TField::TFieldGetTextEvent;

// Only the three specializations below have a body, so a rule over another type would not link.
// Each turns a null field into nullopt, which lets a rule tell an empty field from a stored 0 or
// false.
template <class T> std::optional<T> ValueOf(const db::TField &Field);
template <> std::optional<double> ValueOf(const db::TField &Field) {
    return Field.IsNull() ? std::nullopt : std::optional<double>(Field.AsFloat());
}
template <> std::optional<bool> ValueOf(const db::TField &Field) {
    return Field.IsNull() ? std::nullopt : std::optional<bool>(Field.AsBoolean());
}
template <> std::optional<std::int32_t> ValueOf(const db::TField &Field) {
    return Field.IsNull() ? std::nullopt : std::optional<std::int32_t>(Field.AsInteger());
}

// A number of the row DataSet shows; 0 when empty, missing or closed.
double Number(const db::TDataSet &DataSet, const char *FieldName) {
    // The active check comes before the field lookup, and FindField may give null for a column the
    // data set lacks. Rules built on Number therefore compute with 0 and cannot tell an empty
    // figure from a zero one.
    if (!DataSet.Active())
        return 0;
    const db::TField *field = DataSet.FindField(FieldName);
    return field ? ValueOf<double>(*field).value_or(0) : 0;
}

// A rule of the field's own value.
template <class T> TRule Of(std::string (*Rule)(std::optional<T>)) {
    // The handler keeps just the function pointer and ignores the bool argument, so the text
    // depends on the field's value alone.
    return [Rule](db::TField &Field, std::string &Text, bool) { Text = Rule(ValueOf<T>(Field)); };
}

// A rule of other fields of the same row.
TRule OfRow(std::function<std::string(const db::TDataSet &)> Rule) {
    // The row is reached through the field being shown, not through a captured data set, so one
    // rule can be installed on several tables.
    return [Rule = std::move(Rule)](db::TField &Field, std::string &Text, bool) { Text = Rule(*Field.DataSet()); };
}

template <class DataSet> void Give(DataSet &Target, std::initializer_list<const char *> Fields, const TRule &Rule) {
    for (const char *name : Fields)
        Target.SetTextRule(name, Rule);
}

} // namespace

// Rules of a field's own value come first, then rules computed from other columns of the row. No
// field is named under two different rules, so the result does not depend on the order of the
// calls. The last two rules capture this module and read tblcompra later, so they must not be
// called after the module is gone.
void Tdm::InstallDisplayRules() {
    const TRule amount = Of<double>(AmountText);
    Give(tbldup, {"valor"}, amount);
    Give(tblcp, {"valor"}, amount);
    Give(qrcompras, {"icms_vlnf"}, amount);
    Give(tblprodcompra1, {"qtde", "custo", "margem", "venda"}, amount);
    Give(qrhistoricov, {"qtde", "custo", "valor"}, amount);
    Give(qrprod1, {"qtde"}, amount);
    // These column names come from TaxClassColumns at run time as strings, so they cannot go
    // through Give, which takes a fixed list of literals.
    for (const std::string &column : TaxClassColumns())
        tblcf.SetTextRule(column, amount);
    Give(tblprod, {"desconto"}, amount);
    Give(tblsimilar, {"custo", "venda", "minimo", "medio", "comissao", "desconto", "qtde"}, amount);
    Give(tblcc, {"entrada", "saida"}, amount);
    Give(tblcompra1,
         {"custo",         "VL_Frete",       "VL_Seguro",        "VL_Desconto", "VL_Despesas",     "IPI_valor",
          "margem",        "venda",          "estoque",          "custoreal",   "preco_cadastro",  "vl_frete_nfe",
          "vl_seguro_nfe", "vl_icms_st_nfe", "aliquota_ipi_nfe", "vl_ipi_nfe",  "vl_desconto_nfe", "vl_icms_st_total",
          "custo_cad",     "estoque_cad"},
         amount);
    Give(tblcompra,
         {"ICMS_Valor", "ICMS_VBCST", "ICMS_VST", "ICMS_VlProd", "ICMS_VlFrete", "ICMS_VlSeguro", "ICMS_VlDesconto",
          "ICMS_VlIPI", "ICMS_VlOutros", "ICMS_VlNF", "despesas_acessorias_compra", "margem_padrao_produtos",
          "valor_adicional"},
         amount);
    Give(tblprod1, {"qtde", "custo_cadastro", "venda_cadastro"}, amount);
    Give(tblprod1_compra, {"qtde", "custo_cadastro", "preco_cadastro"}, amount);

    // Same-named columns may differ by table: custo and venda use QuantityText in tblprod but
    // AmountText in tblsimilar. A format change in one table does not carry to the other.
    Give(tblprod, {"custo", "venda", "minimo", "medio", "qtde", "pis", "cofins", "ipi"}, Of<double>(QuantityText));
    Give(tblcompra1, {"qtde"}, Of<double>(QuantityText));
    Give(tblcompra1, {"qtde_nfe", "vl_custo_nfe"}, Of<double>(InvoiceFigureText));
    Give(tblhistprod,
         {"qtde_compra", "qtde_venda", "qtde_devolucao", "qtde_perdas", "custo", "venda", "desconto", "liquido",
          "vl_desconto", "total_bruto", "total_liquido"},
         Of<double>(HistoryFigureText));

    Give(tbldup, {"pgto"}, Of<bool>(PaymentText));
    // This rule and the next three read their source column with ValueOf, not Number, so a null
    // reaches the rule as nullopt instead of passing for false or 0.
    Give(tblcompra, {"desc_financeiro"}, OfRow([](const db::TDataSet &Row) {
             return FinancialText(ValueOf<bool>(*Row.FieldByName("lctofinanceiro")));
         }));
    Give(tblcompra, {"desc_tipo"}, OfRow([](const db::TDataSet &Row) {
             return PurchaseKindText(ValueOf<std::int32_t>(*Row.FieldByName("tipo")));
         }));
    Give(tblhistprod, {"descricao_operacao"}, OfRow([](const db::TDataSet &Row) {
             return OperationText(ValueOf<std::int32_t>(*Row.FieldByName("tipo_operacao")));
         }));
    Give(tblcompra1, {"calculo_custo"}, OfRow([](const db::TDataSet &Row) {
             return CostRuleText(ValueOf<bool>(*Row.FieldByName("calcular_custo_medio")));
         }));
    // The text comes from the row's record number in the data set, not from a stored column.
    Give(tblcompra1, {"item_na_nf"}, OfRow([](const db::TDataSet &Row) { return ItemPositionText(Row.RecNo()); }));

    // The total is based on custoreal, not custo, and on the stored numbers, so the rounding of
    // the displayed texts does not enter it.
    Give(tblcompra1, {"total"},
         OfRow([](const db::TDataSet &Row) { return ItemTotalText(Number(Row, "qtde"), Number(Row, "custoreal")); }));
    Give(tblprod, {"falta"}, OfRow([](const db::TDataSet &Row) {
             return MissingQuantityText(Number(Row, "qtde"), Number(Row, "minimo"), Number(Row, "medio"));
         }));
    // One rule serves both tables below; Row is whichever table owns the vlminimo field being
    // shown.
    const TRule lowestPrice =
        OfRow([](const db::TDataSet &Row) { return LowestPriceText(Number(Row, "venda"), Number(Row, "desconto")); });
    Give(tblprod, {"vlminimo"}, lowestPrice);
    Give(tblsimilar, {"vlminimo"}, lowestPrice);
    Give(tblprod1_compra, {"margem"}, OfRow([](const db::TDataSet &Row) {
             return MarginText(Number(Row, "custo_cadastro"), Number(Row, "preco_cadastro"));
         }));
    Give(tblprod1_compra, {"lucro"}, OfRow([](const db::TDataSet &Row) {
             return ProfitText(Number(Row, "custo_cadastro"), Number(Row, "preco_cadastro"));
         }));

    // The item's shares are of the purchase tblcompra stands on.
    const auto costs = [](const db::TDataSet &Row) {
        // The values fill ItemCosts by position and are all doubles, so swapping two of them would
        // still compile and silently give wrong shares. Keep the order in step with the struct.
        return ItemCosts{Number(Row, "qtde"),      Number(Row, "custo"),       Number(Row, "VL_Frete"),
                         Number(Row, "VL_Seguro"), Number(Row, "VL_Despesas"), Number(Row, "ICMS_VL_ICMSST"),
                         Number(Row, "IPI_valor"), Number(Row, "VL_Desconto")};
    };
    // The purchase total is read each time the text is asked for, so it follows the current row of
    // tblcompra; a closed tblcompra gives 0. The costs lambda is captured by value because it is
    // local to this method.
    Give(tblcompra1, {"percentual_na_compra"}, OfRow([this, costs](const db::TDataSet &Row) {
             return PurchaseShareText(costs(Row), Number(tblcompra, "ICMS_VlNF"));
         }));
    Give(tblcompra1, {"custo_despesas_adicionais"}, OfRow([this, costs](const db::TDataSet &Row) {
             return UnitExpenseShareText(costs(Row), Number(tblcompra, "ICMS_VlNF"),
                                         Number(tblcompra, "despesas_acessorias_compra"));
         }));
}

} // namespace app
