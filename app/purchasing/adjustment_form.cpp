/*
 * Recalculates one purchase item's cost, margin and sale price after each window event, keeping
 * all state as display texts in F. Type only stores text; Open, Leave and Toggle change F and then
 * run SetReadOnly and Recalcula, which derives the remaining fields. Numbers are read back from
 * the texts, so each step continues from the rounded value the user sees. SaveStatement turns the
 * current texts into one update and computes nothing itself.
 */
#include "app/purchasing/adjustment_form.h"

#include "app/purchasing/formats.h"
#include "app/purchasing/sql_literals.h"

namespace app {

namespace {

double V(const std::string &texto) {
    return valornumerico(texto);
}

const char *Bool(bool valor) {
    return valor ? "true" : "false";
}

} // namespace

// With 3 in stock at 10.00 and 2 bought at 12.00, the result is (30.00 + 24.00) / 5 = 10.80.
double CustoMedio(double CustoCadastro, double Estoque, double CustoEfetivo, double Qtde) {
    // The second test matters for a negative quantity that cancels the stock exactly, which would
    // divide by zero.
    if (Estoque <= 0 || Estoque + Qtde == 0)
        return CustoEfetivo;
    // The stock's value is rounded on its own before the purchase is added: 0.333 at 1.15 counts
    // as 0.38, not 0.38295.
    return shown2((shown2(CustoCadastro * Estoque) + CustoEfetivo * Qtde) / (Estoque + Qtde));
}

// A price of 15.00 over a cost of 12.00 gives 25.
double MargemSobreCusto(double venda, double custo) {
    return custo > 0 ? (venda - custo) / custo * 100 : 0;
}

std::string &AdjustmentForm::Text(AdjustmentField Field) {
    switch (Field) {
    case AdjustmentField::custonfe:
        return F.edtcustonfe;
    case AdjustmentField::frete:
        return F.edtfrete;
    case AdjustmentField::seguro:
        return F.edtseguro;
    case AdjustmentField::icmsst:
        return F.edticmsst;
    case AdjustmentField::ipi:
        return F.edtipi;
    case AdjustmentField::despesas:
        return F.edtdespesas;
    case AdjustmentField::desconto:
        return F.edtdesconto;
    case AdjustmentField::margem:
        return F.edtmargem;
    case AdjustmentField::venda:
        return F.edtvenda;
    case AdjustmentField::qtde:
        // The quantity shares the return after the switch, so every path yields a reference into
        // F.
        break;
    }
    return F.edtqtde;
}

// Nothing is recalculated here; the total, margin and price follow when Leave runs.
void AdjustmentForm::Type(AdjustmentField Field, std::string Text_) {
    Text(Field) = std::move(Text_);
}

const AdjustmentTexts &AdjustmentForm::Open(const AdjustmentItem &Item, const AdjustmentProduct &Product) {
    // Starting from blank texts keeps nothing of an item opened before.
    F = AdjustmentTexts{};
    F.edtcustonfe = reformata2(Item.custo);
    F.edtfrete = Item.VL_Frete;
    F.edtseguro = Item.VL_Seguro;
    F.edticmsst = Item.ICMS_VL_ICMSST;
    F.edtipi = Item.IPI_valor;
    F.edtdespesas = Item.VL_Despesas;
    F.edtdesconto = Item.VL_Desconto;
    F.edtqtde = reformata3(Item.qtde);
    // The stored total is taken as it is; only Leave adds up the parts again.
    F.edttotal = reformata2(Item.custoreal);
    F.edtvenda = Item.venda;
    // Kept apart because Recalcula overwrites edtvenda, and needs this price again when the margin
    // is kept but the register has no cost.
    FItemVenda = Item.venda;
    F.cbatualizar_custo = Item.atualizarcusto;
    F.cbatualizar_venda = Item.atualizarpreco;

    F.edtcustocadastro = formata2(Product.custo);
    F.edtestoque = formata3(Product.qtde);
    F.edtprecocadastro = Product.venda;
    F.cbcustomedio = Item.calcular_custo_medio;
    F.cbmantermargem = Item.Usar_Margem_do_Cadastro;
    F.edtmargemcadastro = formata2(MargemSobreCusto(V(Product.venda), Product.custo));
    SetReadOnly();
    // Also fills edtmargem, which has no value from the item: both branches of Recalcula set it.
    Recalcula();
    return F;
}

// The calculation runs in two directions. Leaving the price derives the margin from it; leaving
// another field rebuilds the total and derives the price from the margin. With a total of 100.00,
// a margin of 25 gives 125.00, while a typed price of 130.00 gives a margin of 30.
const AdjustmentTexts &AdjustmentForm::Leave(AdjustmentField Field) {
    if (Field == AdjustmentField::venda) {
        F.edtvenda = reformata2(F.edtvenda);
        F.edtmargem = formata2(MargemSobreCusto(V(F.edtvenda), V(F.edttotal)));
    } else {
        for (std::string *campo :
             {&F.edtcustonfe, &F.edtfrete, &F.edtseguro, &F.edticmsst, &F.edtipi, &F.edtdespesas, &F.edtdesconto})
            *campo = reformata2(*campo);
        // Six amounts add to the total and the discount is taken off.
        F.edttotal = formata2(V(F.edtcustonfe) + V(F.edtfrete) + V(F.edtseguro) + V(F.edticmsst) + V(F.edtipi) +
                              V(F.edtdespesas) - V(F.edtdesconto));
        F.edtqtde = reformata3(F.edtqtde);
        F.edtmargem = reformata2(F.edtmargem);
        const double custo = V(F.edttotal);
        F.edtvenda = formata2(custo + custo * V(F.edtmargem) / 100);
    }
    SetReadOnly();
    Recalcula();
    return F;
}

const AdjustmentTexts &AdjustmentForm::Toggle(AdjustmentBox Box) {
    switch (Box) {
    case AdjustmentBox::customedio:
        F.cbcustomedio = !F.cbcustomedio;
        break;
    case AdjustmentBox::mantermargem:
        F.cbmantermargem = !F.cbmantermargem;
        break;
    // The two update choices do not enter Recalcula; they only reach the database through
    // SaveStatement.
    case AdjustmentBox::atualizar_custo:
        F.cbatualizar_custo = !F.cbatualizar_custo;
        break;
    case AdjustmentBox::atualizar_venda:
        F.cbatualizar_venda = !F.cbatualizar_venda;
        break;
    }
    SetReadOnly();
    Recalcula();
    return F;
}

void AdjustmentForm::Recalcula() {
    F.edttotalcustoestoque = formata2(V(F.edtcustocadastro) * V(F.edtestoque));
    // Provisional: the average cost replaces it at the end when that box is set.
    F.edtnovocusto = F.edttotal;
    const double estoque_final = V(F.edtestoque) + V(F.edtqtde);
    F.edtnovocustototal = formata2(V(F.edtnovocusto) * estoque_final);

    if (F.cbmantermargem) {
        const double custo_cadastro = V(F.edtcustocadastro);
        if (custo_cadastro > 0) {
            // The price is worked out from the margin as displayed. A register price of 14.99 over
            // 10.50 shows 42.76, so a total of 12.00 gives 17.13.
            F.edtmargem = formata2(MargemSobreCusto(V(F.edtprecocadastro), custo_cadastro));
            const double custo = V(F.edttotal);
            F.edtvenda = formata2(custo * V(F.edtmargem) / 100 + custo);
        } else {
            F.edtvenda = FItemVenda;
            F.edtmargem = formata2(MargemSobreCusto(V(F.edtvenda), V(F.edttotal)));
        }
    } else {
        // The empty price must be filled before the comparison with the total. With a total of
        // 50.00, no price and a register price of 45.00, the price becomes 45.00 and is then
        // raised to 50.00, a margin of 0.
        if (V(F.edtvenda) == 0)
            F.edtvenda = F.edtprecocadastro;
        if (V(F.edttotal) > V(F.edtvenda))
            F.edtvenda = F.edttotal;
        F.edtmargem = formata2(MargemSobreCusto(V(F.edtvenda), V(F.edttotal)));
    }

    // Averaging changes only the new cost and its stock value; margin and price keep resting on
    // the purchase's own total.
    if (F.cbcustomedio) {
        F.edtnovocusto = formata2(CustoMedio(V(F.edtcustocadastro), V(F.edtestoque), V(F.edttotal), V(F.edtqtde)));
        F.edtnovocustototal = formata2(V(F.edtnovocusto) * estoque_final);
    }
}

// Call it after Leave has run for the last typed field: a text that was typed but not left would
// be written beside a total, margin and price still based on the old one. The averaged cost is not
// written, only the choice to average.
std::string AdjustmentForm::SaveStatement(long long numero, long long item) const {
    auto n = [](const std::string &texto) { return numerosql(valornumerico(texto)); };
    return "update compra1 set qtde=" + n(F.edtqtde) + ",custo=" + n(F.edtcustonfe) + ",VL_Frete=" + n(F.edtfrete) +
           ",VL_Seguro=" + n(F.edtseguro) + ",VL_Desconto=" + n(F.edtdesconto) + ",IPI_valor=" + n(F.edtipi) +
           ",ICMS_VL_ICMSST=" + n(F.edticmsst) + ",VL_Despesas=" + n(F.edtdespesas) + ",custoreal=" + n(F.edttotal) +
           ",margem=" + n(F.edtmargem) + ",venda=" + n(F.edtvenda) + ",calcular_custo_medio=" + Bool(F.cbcustomedio) +
           ",atualizarcusto=" + Bool(F.cbatualizar_custo) + ",atualizarpreco=" + Bool(F.cbatualizar_venda) +
           ",Usar_Margem_do_Cadastro=" + Bool(F.cbmantermargem) + " where numero=" + std::to_string(numero) +
           " and item=" + std::to_string(item) + ";";
}

} // namespace app
