// The item adjustment's logic: the cost chain of one purchase item, its
// margin and sale price, the product's average cost and the four choices
// that posting applies to the product. Every field is a text, as the window
// shows it; each event (open, leave a field, toggle a box) rewrites the texts
// and the read-only states, and every intermediate value is read back from
// its displayed, rounded text. Nothing here touches a dataset: the window
// gives the item's and product's values and writes the save statement.
#pragma once

#include <string>

namespace app {

// What the window reads from the item (`compra1`) when it opens: amounts as
// their fields display them, and the item's choices.
struct AdjustmentItem {
    std::string custo, VL_Frete, VL_Seguro, ICMS_VL_ICMSST, IPI_valor, VL_Despesas, VL_Desconto, qtde, custoreal, venda;
    bool calcular_custo_medio = false;
    bool atualizarcusto = false;
    bool atualizarpreco = false;
    bool Usar_Margem_do_Cadastro = false;
};

// What the window reads from the product register: its cost and stock, and
// its price as the field displays it.
struct AdjustmentProduct {
    double custo = 0;
    double qtde = 0;
    std::string venda;
};

// The editable fields, in tab order.
enum class AdjustmentField { custonfe, frete, seguro, icmsst, ipi, despesas, desconto, margem, venda, qtde };

// The check boxes, each with its key: F2, F3, F5 and F6.
enum class AdjustmentBox { customedio, mantermargem, atualizar_custo, atualizar_venda };

// The window's fields and check boxes, named as the window names them.
struct AdjustmentTexts {
    std::string edtcustonfe, edtfrete, edtseguro, edticmsst, edtipi, edtdespesas, edtdesconto, edttotal,
        edtcustocadastro, edtmargem, edtvenda, edtestoque, edtqtde, edttotalcustoestoque, edtnovocusto,
        edtnovocustototal, edtprecocadastro, edtmargemcadastro;
    bool cbcustomedio = false, cbmantermargem = false, cbatualizar_custo = false, cbatualizar_venda = false;
    // "Margem %" and "Valor de venda R$" are read-only while the product's
    // margin is kept.
    bool MargemVendaReadOnly = false;
};

class AdjustmentForm {
public:
    // Fills the fields from the item and the product and recalculates.
    const AdjustmentTexts &Open(const AdjustmentItem &Item, const AdjustmentProduct &Product);

    // The text of an editable field as the user typed it.
    void Type(AdjustmentField Field, std::string Text);
    // The user leaves a field: its dependants are computed again.
    const AdjustmentTexts &Leave(AdjustmentField Field);
    // The user sets or clears a check box, by mouse or by its key.
    const AdjustmentTexts &Toggle(AdjustmentBox Box);

    const AdjustmentTexts &Texts() const { return F; }
    std::string &Text(AdjustmentField Field);

    // The one statement that writes the adjustment into the item `item` of
    // purchase `numero`.
    std::string SaveStatement(long long numero, long long item) const;

private:
    void Recalcula();
    void SetReadOnly() { F.MargemVendaReadOnly = F.cbmantermargem; }

    AdjustmentTexts F;
    std::string FItemVenda; // the item's price as displayed when the window opened
};

// The margin in percent of a price over a cost: 0 when the cost is not above
// 0, so that no division by zero reaches a field or the database.
double MargemSobreCusto(double venda, double custo);

// The unit cost after a purchase whose cost is averaged, as the adjustment
// shows it and posting stores it: the stock's value (cost in register ×
// stock, in cents) and the purchase's (effective cost × quantity) over the
// stock after it, in cents. Each value as shown: costs in cents, quantities
// in thousandths. No stock above 0 leaves nothing to average: the effective
// cost stays.
double CustoMedio(double CustoCadastro, double Estoque, double CustoEfetivo, double Qtde);

} // namespace app
