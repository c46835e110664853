// Adding items to an express purchase and taking them back: the exact script
// of a first item, the purchase created once and then only added to, the
// movement counter, compositions, the placeholder partner and its counter,
// the refusals (missing data, a billed document), the purchases that must
// never receive an item, what another workstation does meanwhile, and the
// road from two items to the purchase's deletion.
#include "app/purchasing/express_items.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/purchasing/access_control.h"
#include "app/purchasing/counters.h"
#include "app/purchasing/purchase_commands.h"
#include "app/purchasing/purchase_reversal.h"
#include "app/purchasing/text_files.h"
#include "express_fixture.h"
#include "file_bytes.h"

namespace app {
namespace {

using testing::ExpressDesk;

class ExpressItems : public ExpressDesk {
protected:
    double Movement() { return Float("select movimento from sistema", "movimento"); }
    // Puts tblcompra1 on the item of product Produto of purchase Numero.
    void OnItem(int Numero, int Produto) {
        OnPurchase(Numero);
        ASSERT_TRUE(FDm->tblcompra1.Locate("codigo", db::Variant(Produto)));
    }
};

// The script of 5 rice at 20,00 sold at 30,00, the first item of supplier
// 7's document "NF-77": movement 11 numbers the purchase.
const char *const FirstItemScript[] = {
    "insert into compra (numero,emissao,documento,codigo,status,tipo,data,lctofiscal,MOVIMENTO,ICMS_VlFrete) "
    "values(11,'2026-12-10','NF-77',7,'B',1,'2026-12-14',false,11.00000,12.50000);",
    "insert into compra1 (numero,codigo,ref,barra,descricao,un,ncm,qtde,custo,custoreal,margem,venda,estoque,classe,"
    "data_compra,data_entrada,hora_entrada,baixado,codigo_fornecedor,similar,linha) values(11,1,'ARZ-5',"
    "'7891234567895','ARROZ','PC','10063021',5.00000,20.00000,20.00000,50.00000,30.00000,10.00000,'TIO D''OURO',"
    "'2026-12-14','2026-12-14','10:20:30',true,7,'000012','GRAOS');",
    "update produtos set qtde=0 where codigo=1 and qtde is null;",
    "update produtos set qtde=qtde+5.00000,custo=20.00000,venda=30.00000 where codigo=1;",
};

TEST_F(ExpressItems, TheFirstItemsScriptIsExact) {
    ExpressItem item = Item("1", "5,00", "20,00", "30,00");
    item.vlfrete = "12,50";
    ExpressItemAddition addition(*FDm, item);
    ASSERT_EQ(addition.Build(), ExpressItemAddition::Outcome::Ready);
    EXPECT_EQ(addition.Movimento(), "11");
    EXPECT_EQ(addition.Numero(), "11");
    EXPECT_TRUE(addition.CreatesPurchase());
    EXPECT_FALSE(addition.CreatesPartner());
    EXPECT_EQ(addition.Script().FileName(), "compra_expressa_2026-12-14-10-20-3011.txt");
    std::string expected;
    for (const char *line : FirstItemScript)
        expected += std::string(line) + "\r\n";
    EXPECT_EQ(testing::FileBytes(addition.Script().Path()), expected);
    EXPECT_TRUE(addition.Run());
    EXPECT_FALSE(FDm->dbdados.InTransaction());
    EXPECT_EQ(testing::FilesLeftIn(PastaTemp()), std::vector<std::string>{}) << "no script left behind";
}

TEST_F(ExpressItems, TheFirstItemCreatesThePurchaseAndLaterOnesOnlyAdd) {
    const std::string compra = "select * from compra where numero=11";
    const struct {
        const char *Produto, *Qtde, *Custo, *Venda;
        double Movimento, Itens, Total;
    } steps[] = {
        {"1", "5,00", "20,00", "30,00", 11, 1, 100},
        {"2", "2,50", "6,10", "8,00", 12, 2, 115.25},
        {"1", "1,00", "21,00", "30,00", 13, 3, 136.25},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.Movimento);
        ExpressItem item = Item(s.Produto, s.Qtde, s.Custo, s.Venda);
        item.obs = s.Movimento == 11 ? "ENTREGA PARCIAL" : "OUTRA NOTA";
        const std::optional<ExpressAdded> added = Add(item);
        ASSERT_TRUE(added);
        EXPECT_EQ(added->numero, "11");
        EXPECT_DOUBLE_EQ(added->totais.custo, s.Total);
        EXPECT_DOUBLE_EQ(Movement(), s.Movimento) << "every item draws a movement number";
        EXPECT_EQ(Count("compra where tipo=1"), 1);
        EXPECT_EQ(Count("compra1 where numero=11"), s.Itens);
        EXPECT_DOUBLE_EQ(Float(compra, "ICMS_VlProd"), s.Total);
        EXPECT_DOUBLE_EQ(Float(compra, "ICMS_VlNF"), s.Total);
    }
    EXPECT_EQ(Value(compra, "status"), "B");
    EXPECT_EQ(Value(compra, "tipo"), "1");
    EXPECT_DOUBLE_EQ(Float(compra, "MOVIMENTO"), 11);
    EXPECT_EQ(Date(compra, "emissao"), "2026-12-10");
    EXPECT_EQ(Date(compra, "data"), "2026-12-14");
    EXPECT_EQ(Notes("11"), "ENTREGA PARCIAL\r\n") << "written once, by the first item";
    EXPECT_DOUBLE_EQ(Stock(1), 16);
    EXPECT_DOUBLE_EQ(Float(Product(1), "custo"), 21);
    EXPECT_DOUBLE_EQ(Stock(2), 2.5);
    EXPECT_DOUBLE_EQ(Float(Product(2), "custo"), 6.1);
    EXPECT_DOUBLE_EQ(Float(Product(2), "venda"), 8);
    EXPECT_TRUE(FScripted.Messages.empty());
}

TEST_F(ExpressItems, ACompositionRaisesItsComponentsAndPricesItself) {
    // A third component without a quantity counts as none, both ways.
    CompanySql("insert into prod1 (produto,codigo,qtde) values (3,2,null)");
    CompanySql("update produtos set qtde=7 where codigo=2");
    ASSERT_TRUE(Add(Item("3", "5,00", "31,00", "45,00")));
    EXPECT_DOUBLE_EQ(Stock(4), 14);
    EXPECT_DOUBLE_EQ(Stock(5), 2.5);
    EXPECT_DOUBLE_EQ(Stock(2), 7);
    EXPECT_DOUBLE_EQ(Stock(3), 1) << "the composed product keeps its stock";
    EXPECT_DOUBLE_EQ(Float(Product(3), "custo"), 31);
    EXPECT_DOUBLE_EQ(Float(Product(3), "venda"), 45);

    OnItem(11, 3);
    FScripted.Answer(true);
    EXPECT_TRUE(estornaritem(*FDm, FScripted));
    EXPECT_EQ(FScripted.Messages.back().Line1, PerguntaEstornarItem);
    EXPECT_DOUBLE_EQ(Stock(4), 4);
    EXPECT_DOUBLE_EQ(Stock(5), 0);
    EXPECT_DOUBLE_EQ(Stock(2), 7);
    EXPECT_DOUBLE_EQ(Stock(3), 1);
}

TEST_F(ExpressItems, RemovingTheOnlyItemLeavesTheTotalsAtZero) {
    ASSERT_TRUE(Add(Item("1", "5,00", "20,00", "30,00")));
    OnItem(11, 1);
    FScripted.Answer(false);
    EXPECT_FALSE(estornaritem(*FDm, FScripted)) << "answered no";
    EXPECT_EQ(Count("compra1 where numero=11"), 1);

    OnItem(11, 1);
    FScripted.Answer(true);
    ASSERT_TRUE(estornaritem(*FDm, FScripted));
    EXPECT_EQ(Count("compra1 where numero=11"), 0);
    EXPECT_DOUBLE_EQ(Stock(1), 10);
    const ExpressTotals totals = totalizacompra(*FDm, "11");
    EXPECT_DOUBLE_EQ(totals.custo, 0);
    EXPECT_DOUBLE_EQ(totals.venda, 0);
    EXPECT_EQ(Value("select * from compra where numero=11", "ICMS_VlNF"), "0");
    EXPECT_EQ(FDm->tblcompra.FieldByName("numero")->AsString(), "11");
}

TEST_F(ExpressItems, AnItemOfABilledPurchaseStays) {
    ASSERT_TRUE(Add(Item("1", "5,00", "20,00", "30,00")));
    OnItem(11, 1);
    // The bulk billing of another workstation, once the grid showed the item.
    CompanySql("update compra set lctofinanceiro=true where numero=11");
    const std::string before = Snapshot();
    FScripted.Answer(true);
    EXPECT_FALSE(estornaritem(*FDm, FScripted));
    EXPECT_EQ(FScripted.Messages.back().Line1, OperacaoImpossivel);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(FDm->dbdados.InTransaction());
}

TEST_F(ExpressItems, AnUnknownSupplierCodeGetsThePlaceholderPartnerAndTheCounterPassesIt) {
    const struct {
        const char *Counter;
        int NextPartner;
    } cases[] = {{"10", 501}, {"null", 501}, {"900", 901}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Counter);
        CompanySql("delete from cliente where codigo=500");
        CompanySql("delete from compra where codigo=500");
        CompanySql(std::string("update sistema set CLI_Numero_sequencial=") + c.Counter);
        ASSERT_TRUE(Add(Item("1", "1,00", "20,00", "30,00", "NF-1", "500")));
        EXPECT_EQ(Value("select * from cliente where codigo=500", "nome"), FornecedorIndefinido);
        EXPECT_EQ(Count("cliente where codigo=500"), 1);
        TCounters counters(FDm->dbdados, FDm->qru);
        EXPECT_EQ(counters.sequenciacli(), c.NextPartner);
    }
    // A second item of that supplier finds the partner.
    ASSERT_TRUE(Add(Item("2", "1,00", "6,00", "8,00", "NF-1", "500")));
    EXPECT_EQ(Count("cliente where codigo=500"), 1);
}

TEST_F(ExpressItems, AnImportedPurchaseOfTheSameDocumentReceivesNothing) {
    CompanySql("update compra set documento='NF-77', status='B' where numero=1");
    const int items = Count("compra1 where numero=1");
    const std::optional<ExpressAdded> added = Add(Item("1", "5,00", "20,00", "30,00"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->numero, "11");
    EXPECT_EQ(Count("compra1 where numero=1"), items);
    EXPECT_EQ(Count("compra1 where numero=11"), 1);
    EXPECT_EQ(Value("select * from compra where numero=11", "tipo"), "1");
    EXPECT_EQ(Value("select * from compra where numero=1", "tipo"), "0");
}

TEST_F(ExpressItems, ABilledDocumentIsRefusedAndDrawsNothing) {
    CompanySql("insert into compra (numero,codigo,documento,status,tipo,lctofinanceiro) "
               "values (5,7,'NF-77','B',1,true)");
    const std::string before = Snapshot();
    EXPECT_FALSE(Add(Item("1", "5,00", "20,00", "30,00")));
    ASSERT_EQ(FScripted.Messages.size(), 1u);
    EXPECT_EQ(FScripted.Messages[0].Line1, DocumentoFechado);
    EXPECT_TRUE(FScripted.Messages[0].Beeped);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_DOUBLE_EQ(Movement(), 10);

    // An unbilled one of the same document beside it takes the item.
    CompanySql("insert into compra (numero,codigo,documento,status,tipo) values (6,7,'NF-77','B',1)");
    const std::optional<ExpressAdded> added = Add(Item("1", "5,00", "20,00", "30,00"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->numero, "6");
    EXPECT_EQ(Count("compra1 where numero=5"), 0);
}

TEST_F(ExpressItems, ANumberAnotherPurchaseHoldsIsDrawnAgain) {
    CompanySql("insert into compra (numero,codigo,documento,status,tipo) values (11,9,'X','O',0)");
    CompanySql("insert into compra (numero,codigo,documento,status,tipo) values (12,9,'Y','B',1)");
    const std::optional<ExpressAdded> added = Add(Item("1", "5,00", "20,00", "30,00"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->numero, "13");
    EXPECT_DOUBLE_EQ(Float("select * from compra where numero=13", "MOVIMENTO"), 13);
    EXPECT_EQ(Count("compra where numero=11"), 1);
    EXPECT_EQ(Count("compra where numero=12"), 1);
    EXPECT_EQ(Value("select * from compra where numero=12", "documento"), "Y");
    EXPECT_EQ(Count("compra1 where numero in (11,12)"), 0);
    EXPECT_EQ(Value("select * from compra where numero=11", "ICMS_VlNF"), "");
}

TEST_F(ExpressItems, MissingDataIsRefusedBeforeAnyNumberIsDrawn) {
    const struct {
        const char *Name;
        ExpressItem Item;
    } cases[] = {
        {"no supplier", Item("1", "5,00", "20,00", "30,00", "NF-77", "")},
        {"a supplier code that is no number", Item("1", "5,00", "20,00", "30,00", "NF-77", "7'")},
        {"a supplier code of 0", Item("1", "5,00", "20,00", "30,00", "NF-77", "0")},
        {"no document", Item("1", "5,00", "20,00", "30,00", "  ")},
        {"no product", Item("", "5,00", "20,00", "30,00")},
        {"a product that is not registered", Item("99", "5,00", "20,00", "30,00")},
        {"no quantity", Item("1", "0,00", "20,00", "30,00")},
        {"a negative quantity", Item("1", "-1,00", "20,00", "30,00")},
    };
    const std::string before = Snapshot();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        FScripted.Messages.clear();
        EXPECT_FALSE(Add(c.Item));
        ASSERT_EQ(FScripted.Messages.size(), 1u);
        EXPECT_EQ(FScripted.Messages[0].Line1, FaltaDadosLancamento);
        EXPECT_TRUE(FScripted.Messages[0].Beeped);
        EXPECT_DOUBLE_EQ(Movement(), 10);
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(Count("cliente"), 1);
    }
}

TEST_F(ExpressItems, WhatAnotherWorkstationDidMeanwhileStopsTheScript) {
    ASSERT_TRUE(Add(Item("1", "5,00", "20,00", "30,00")));
    const struct {
        const char *Name, *Document, *Meanwhile;
    } cases[] = {
        {"the open purchase billed", "NF-77", "update compra set lctofinanceiro=true where numero=11"},
        {"the new purchase's number taken", "NF-78", "insert into compra (numero,codigo,status,tipo) values ("},
        {"the new purchase made", "NF-78",
         "insert into compra (numero,codigo,documento,status,tipo) values (40,7,'NF-78','B',1)"},
        {"the partner registered", "NF-79", "insert into cliente (codigo,nome) values (600,'LOJA')"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        ExpressItem item = Item("2", "1,00", "6,00", "8,00", c.Document);
        if (std::string(c.Document) == "NF-79")
            item.codigocli = "600";
        ExpressItemAddition addition(*FDm, item);
        ASSERT_EQ(addition.Build(), ExpressItemAddition::Outcome::Ready);
        const std::string meanwhile = c.Meanwhile;
        CompanySql(meanwhile.back() == '(' ? meanwhile + addition.Numero() + ",9,'O',0)" : meanwhile);
        const std::string before = Snapshot();
        EXPECT_FALSE(addition.Run());
        EXPECT_FALSE(FDm->dbdados.InTransaction());
        EXPECT_EQ(Snapshot(), before);
    }
    // Looked at anew, the item goes to the purchase the other made.
    const std::optional<ExpressAdded> added = Add(Item("2", "1,00", "6,00", "8,00", "NF-78"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->numero, "40");
}

TEST_F(ExpressItems, TheExpressRoadFromTwoItemsToTheDeletedPurchase) {
    ASSERT_TRUE(Add(Item("1", "5,00", "20,00", "30,00")));
    ASSERT_TRUE(Add(Item("3", "2,00", "31,00", "45,00")));
    EXPECT_DOUBLE_EQ(Stock(1), 15);
    EXPECT_DOUBLE_EQ(Stock(4), 8);
    EXPECT_DOUBLE_EQ(Stock(5), 1);

    OnPurchase(11);
    TAccessControl acesso(FDm->qru, FScripted);
    acesso.quementrou = Manager;
    FScripted.Answer(true);
    EXPECT_EQ(estornacompra(*FDm, FScripted, acesso), Estorno::Excluida);
    EXPECT_DOUBLE_EQ(Stock(1), 10);
    EXPECT_DOUBLE_EQ(Stock(4), 4);
    EXPECT_DOUBLE_EQ(Stock(5), 0);
    EXPECT_DOUBLE_EQ(Stock(3), 1);
    EXPECT_EQ(Count("compra where numero=11"), 0);
    EXPECT_EQ(Count("compra1 where numero=11"), 0);
}

} // namespace
} // namespace app
