// The item adjustment's arithmetic over displayed, rounded texts: the margin
// kept or not, the price never below the cost, the average cost, the
// divisions by zero that show 0,00 instead of NaN, and the save statement.
#include "app/purchasing/adjustment_form.h"

#include <cmath>

#include <gtest/gtest.h>

#include "app/purchasing/formats.h"

namespace app {
namespace {

// An item of 10 units at `custo`, no expenses, effective cost `custo`.
AdjustmentItem Item(const std::string &custo, const std::string &venda, bool manter, bool medio = false) {
    AdjustmentItem item;
    item.custo = custo;
    item.VL_Frete = item.VL_Seguro = item.ICMS_VL_ICMSST = item.IPI_valor = item.VL_Despesas = item.VL_Desconto =
        "0,00";
    item.qtde = "10";
    item.custoreal = custo;
    item.venda = venda;
    item.Usar_Margem_do_Cadastro = manter;
    item.calcular_custo_medio = medio;
    return item;
}

double N(const std::string &texto) {
    return valornumerico(texto);
}

struct OpenCase {
    const char *name;
    AdjustmentItem item;
    AdjustmentProduct product;
    double margem, venda;
};

TEST(AdjustmentForm, OpeningComputesMarginAndPriceInOrder) {
    const OpenCase cases[] = {
        // The product's margin of 50% carried onto the effective cost.
        {"keeps margin", Item("12,00", "0,00", true), {10, 0, "15,00"}, 50, 18},
        // The price is raised to the cost, with no margin.
        {"price below cost", Item("12,00", "11,00", false), {10, 0, "15,00"}, 0, 12},
        // A zero price takes the register's, then the margin over the cost.
        {"zero price", Item("10,00", "0,00", false), {8, 0, "14,00"}, 40, 14},
        // A free item shows no margin instead of dividing by zero.
        {"zero effective cost", Item("0,00", "5,00", false), {0, 0, "0,00"}, 0, 5},
        // Keeping the margin of a product that has no cost keeps the item's price.
        {"keeps margin, no register cost", Item("0,00", "9,00", true), {0, 0, "20,00"}, 0, 9},
        {"keeps margin, no register cost, costed item", Item("6,00", "9,00", true), {0, 0, "20,00"}, 50, 9},
    };
    for (const OpenCase &c : cases) {
        SCOPED_TRACE(c.name);
        AdjustmentForm form;
        const AdjustmentTexts &t = form.Open(c.item, c.product);
        EXPECT_DOUBLE_EQ(N(t.edtmargem), c.margem);
        EXPECT_DOUBLE_EQ(N(t.edtvenda), c.venda);
        EXPECT_EQ(t.MargemVendaReadOnly, c.item.Usar_Margem_do_Cadastro);
        EXPECT_EQ(N(t.edtnovocusto), N(t.edttotal));
    }
}

TEST(AdjustmentForm, AverageCostOverStockAndPurchase) {
    AdjustmentForm form;
    const AdjustmentTexts &t = form.Open(Item("7,00", "10,00", false, true), {5, 10, "8,00"});
    EXPECT_EQ(N(t.edttotalcustoestoque), 50);
    EXPECT_EQ(N(t.edtnovocusto), 6);
    EXPECT_EQ(N(t.edtnovocustototal), 120);
    // Without averaging the new unit cost is the effective cost.
    form.Toggle(AdjustmentBox::customedio);
    EXPECT_EQ(N(t.edtnovocusto), 7);
    EXPECT_EQ(N(t.edtnovocustototal), 140);
}

TEST(AdjustmentForm, AverageWithNoStockLeftKeepsTheEffectiveCost) {
    AdjustmentForm form;
    // A stock of -10 that the purchase of 10 brings to 0.
    const AdjustmentTexts &t = form.Open(Item("7,00", "10,00", false, true), {5, -10, "8,00"});
    EXPECT_EQ(N(t.edtnovocusto), 7);
    EXPECT_EQ(N(t.edtnovocustototal), 0);
    for (const std::string *s : {&t.edtnovocusto, &t.edtnovocustototal, &t.edtmargem, &t.edtvenda})
        EXPECT_EQ(s->find_first_not_of(" 0123456789.,-"), std::string::npos) << *s;
}

TEST(AdjustmentForm, LeavingACostFieldSumsTheChainAndPricesByTheMargin) {
    AdjustmentForm form;
    form.Open(Item("10,00", "15,00", false), {10, 0, "15,00"});
    EXPECT_EQ(N(form.Texts().edtmargem), 50);
    form.Type(AdjustmentField::frete, "1,5");
    form.Type(AdjustmentField::ipi, "0,504");
    form.Type(AdjustmentField::desconto, "0,5");
    const AdjustmentTexts &t = form.Leave(AdjustmentField::frete);
    EXPECT_EQ(t.edtfrete, formata2(1.5));
    EXPECT_EQ(t.edtipi, formata2(0.5)); // rounded as shown, and summed rounded
    EXPECT_DOUBLE_EQ(N(t.edttotal), 11.5);
    // 11,50 at the shown margin of 50,00.
    EXPECT_DOUBLE_EQ(N(t.edtvenda), 17.25);
    EXPECT_DOUBLE_EQ(N(t.edtmargem), 50);
}

TEST(AdjustmentForm, LeavingThePriceComputesTheMargin) {
    struct Case {
        const char *custo, *venda;
        double margem, venda_final;
    } cases[] = {
        {"10,00", "13,333", 33.3, 13.33},
        {"0,00", "13,00", 0, 13}, // no cost: margin 0,00, not infinite
        {"10,00", "8,00", 0, 10}, // the price is never left below the cost
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.venda);
        AdjustmentForm form;
        form.Open(Item(c.custo, "20,00", false), {0, 0, "0,00"});
        form.Type(AdjustmentField::venda, c.venda);
        const AdjustmentTexts &t = form.Leave(AdjustmentField::venda);
        EXPECT_DOUBLE_EQ(N(t.edtmargem), c.margem);
        EXPECT_DOUBLE_EQ(N(t.edtvenda), c.venda_final);
    }
}

TEST(AdjustmentForm, KeepingTheMarginLocksMarginAndPrice) {
    AdjustmentForm form;
    form.Open(Item("12,00", "11,00", false), {10, 0, "15,00"});
    EXPECT_FALSE(form.Texts().MargemVendaReadOnly);
    const AdjustmentTexts &t = form.Toggle(AdjustmentBox::mantermargem);
    EXPECT_TRUE(t.MargemVendaReadOnly);
    EXPECT_EQ(N(t.edtmargem), 50);
    EXPECT_EQ(N(t.edtvenda), 18);
    EXPECT_EQ(N(t.edtmargemcadastro), 50);
}

TEST(AdjustmentForm, SaveStatementWritesEveryFieldAndChoice) {
    AdjustmentItem item = Item("7,00", "10,00", false, true);
    item.VL_Frete = "0,10";
    item.VL_Seguro = "0,20";
    item.ICMS_VL_ICMSST = "0,30";
    item.IPI_valor = "0,40";
    item.VL_Despesas = "0,50";
    item.VL_Desconto = "0,60";
    item.custoreal = "7,90";
    item.qtde = "2,5";
    item.atualizarpreco = true;
    AdjustmentForm form;
    form.Open(item, {5, 10, "8,00"});
    EXPECT_EQ(form.SaveStatement(12, 3),
              "update compra1 set qtde=2.50000,custo=7.00000,VL_Frete=0.10000,VL_Seguro=0.20000,"
              "VL_Desconto=0.60000,IPI_valor=0.40000,ICMS_VL_ICMSST=0.30000,VL_Despesas=0.50000,"
              "custoreal=7.90000,margem=26.58000,venda=10.00000,calcular_custo_medio=true,atualizarcusto=false,"
              "atualizarpreco=true,Usar_Margem_do_Cadastro=false where numero=12 and item=3;");
}

} // namespace
} // namespace app
