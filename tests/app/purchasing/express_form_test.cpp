// The express purchase window's logic without the window: finding the
// supplier, opening or starting the document's purchase, choosing the
// product with its latest purchase, the arithmetic of the fields and the
// cost warning, and the items added and taken back as the totals show them.
#include "app/purchasing/express_form.h"

#include <gtest/gtest.h>

#include "app/purchasing/formats.h"
#include "express_fixture.h"

namespace app {
namespace {

class ExpressWindowLogic : public testing::ExpressDesk {
protected:
    void SetUp() override {
        ExpressDesk::SetUp();
        FForm = std::make_unique<ExpressForm>(*FDm, *FDmdfx, FWindows, FScripted, *FSuite);
        FForm->Activate();
    }
    void TearDown() override {
        FForm.reset();
        ExpressDesk::TearDown();
    }
    const ExpressTexts &T() const { return FForm->Texts(); }
    std::string LastMessage() const { return FScripted.Messages.empty() ? "" : FScripted.Messages.back().Line1; }
    // Supplier 7's express purchase 11 of "NF-77", issued 10/12/2026, with
    // 5 rice at 20,00 (sold at 30,00) and 2 beans at 6,00 (sold at 8,00).
    void PurchaseOfTwoItems() {
        ASSERT_TRUE(Add(Item("1", "5,00", "20,00", "30,00")));
        ASSERT_TRUE(Add(Item("2", "2,00", "6,00", "8,00")));
    }
    void Header(const std::string &Codigo, const std::string &Documento) {
        FForm->Type(ExpressField::codigocli, Codigo);
        FForm->Type(ExpressField::documento, Documento);
    }
    std::unique_ptr<ExpressForm> FForm;
};

TEST_F(ExpressWindowLogic, TheSupplierIsFoundByCodeOrPicked) {
    const struct {
        const char *Name, *Typed;
        std::vector<int> Picked;
        ExpressFocus Focus;
        const char *Codigo, *Nome, *Message;
    } cases[] = {
        {"by code", "7", {}, ExpressFocus::Documento, "7", "D'AVILA COMERCIO DE PRODUTOS ALIMENTICIO", ""},
        {"unknown code", "99", {}, ExpressFocus::Stay, "", "", CadastroNaoEncontrado},
        {"picked", "", {7}, ExpressFocus::Documento, "7", "D'AVILA COMERCIO DE PRODUTOS ALIMENTICIO", ""},
        {"picker left", "", {}, ExpressFocus::Stay, "", "", CadastroNaoEncontrado},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        FScripted.Messages.clear();
        FForm = std::make_unique<ExpressForm>(*FDm, *FDmdfx, FWindows, FScripted, *FSuite);
        FWindows.Partners = c.Picked;
        FForm->Type(ExpressField::codigocli, c.Typed);
        EXPECT_EQ(FForm->ResolveSupplier(), c.Focus);
        EXPECT_EQ(T().edtcodigocli, c.Codigo);
        EXPECT_EQ(T().edtnome, c.Nome);
        EXPECT_EQ(LastMessage(), c.Message);
    }
}

TEST_F(ExpressWindowLogic, TheSupplierButtonOpensThePickerOnTheTypedCode) {
    const struct {
        const char *Typed;
        int Shown;
    } cases[] = {{"7", 7}, {"", 0}, {"7'", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Typed);
        FWindows.Partners = {7};
        FForm->Type(ExpressField::codigocli, c.Typed);
        FForm->PickSupplier();
        EXPECT_EQ(FWindows.PartnerShownFirst, c.Shown);
        EXPECT_EQ(T().edtcodigocli, "7");
    }
}

TEST_F(ExpressWindowLogic, EnterInTheDocumentReopensAnUnbilledPurchase) {
    PurchaseOfTwoItems();
    FForm = std::make_unique<ExpressForm>(*FDm, *FDmdfx, FWindows, FScripted, *FSuite);
    Header("7", "NF-77");
    EXPECT_EQ(FForm->ResolveDocument(), ExpressFocus::Produto);
    EXPECT_EQ(T().edtdata, "10/12/2026");
    EXPECT_TRUE(T().pnprodutos);
    EXPECT_EQ(FForm->Numero(), "11");
    EXPECT_EQ(FDm->tblcompra1.RecordCount(), 2);
    EXPECT_EQ(T().edtcustototal, formata2(112));
    EXPECT_EQ(T().edtvendatotal, formata2(166));
    EXPECT_EQ(T().edtlucro, formata2(54));
    EXPECT_TRUE(FScripted.Messages.empty());
}

TEST_F(ExpressWindowLogic, EnterInTheDocumentStartsANewPurchaseOrRefusesABilledOne) {
    PurchaseOfTwoItems();
    CompanySql("insert into compra (numero,codigo,documento,status,tipo,lctofinanceiro) "
               "values (5,7,'NF-88','B',1,true)");
    // An imported purchase of the document is none of the window's.
    CompanySql("update compra set documento='NF-99', status='B' where numero=1");
    const struct {
        const char *Documento;
        ExpressFocus Focus;
        const char *After, *Message;
    } cases[] = {
        {"NF-88", ExpressFocus::Stay, "", DocumentoFechado},
        {"NF-99", ExpressFocus::Data, "NF-99", ""},
        {"NF-100", ExpressFocus::Data, "NF-100", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Documento);
        FScripted.Messages.clear();
        Header("7", "NF-77");
        ASSERT_EQ(FForm->ResolveDocument(), ExpressFocus::Produto);
        Header("7", c.Documento);
        EXPECT_EQ(FForm->ResolveDocument(), c.Focus);
        EXPECT_EQ(T().edtdocumento, c.After);
        EXPECT_EQ(LastMessage(), c.Message);
        if (c.Focus == ExpressFocus::Data) {
            EXPECT_FALSE(T().pnprodutos);
            EXPECT_FALSE(FDm->tblcompra1.Active());
            EXPECT_EQ(FForm->Numero(), "");
        }
    }
}

TEST_F(ExpressWindowLogic, ThePurchasePickerIsAskedForUnbilledExpressPurchasesOfTheTypedSupplierAndDocument) {
    PurchaseOfTwoItems();
    Header("7", "D'1");
    FForm->PickDocument();
    EXPECT_EQ(FWindows.PurchaseFilter, "tipo=1 and lctofinanceiro<>true and codigo=7 and documento='D''1'");
    Header("", "");
    EXPECT_EQ(FForm->ResolveDocument(), ExpressFocus::Data) << "an empty field opens the picker";
    EXPECT_EQ(FWindows.PurchaseFilter, "tipo=1 and lctofinanceiro<>true");
    EXPECT_EQ(FWindows.Opened, (std::vector<std::string>{"buscacompras", "buscacompras"}));
}

TEST_F(ExpressWindowLogic, ThePickedPurchaseIsOpenedWithItsNotes) {
    PurchaseOfTwoItems();
    FWindows.Purchase = 11;
    FForm->Type(ExpressField::obs, "RASCUNHO");
    EXPECT_EQ(FForm->PickDocument(), ExpressFocus::Produto);
    EXPECT_EQ(T().edtcodigocli, "7");
    EXPECT_EQ(T().edtnome, "D'AVILA COMERCIO DE PRODUTOS ALIMENTICIO");
    EXPECT_EQ(T().edtdocumento, "NF-77");
    EXPECT_EQ(T().edtdata, "10/12/2026");
    EXPECT_EQ(T().edt_obs, "ENTREGA PARCIAL\r\n");
    EXPECT_EQ(FDm->tblcompra1.RecordCount(), 2);

    // Left without a choice: the typed supplier and document still open it.
    FWindows.Purchase = 0;
    Header("7", "NF-77");
    EXPECT_EQ(FForm->PickDocument(), ExpressFocus::Produto);
    EXPECT_EQ(FForm->Numero(), "11");
    // Nothing to open: no purchase, and no purchase's notes either.
    Header("7", "NF-100");
    EXPECT_EQ(FForm->PickDocument(), ExpressFocus::Data);
    EXPECT_EQ(T().edt_obs, "");
    EXPECT_FALSE(T().pnprodutos);
}

TEST_F(ExpressWindowLogic, AChosenProductFillsTheItemWithItsLatestPurchase) {
    CompanySql("insert into compra1 (numero,codigo,custo,data_compra) values (70,1,18,'2026-01-05')");
    CompanySql("insert into compra1 (numero,codigo,custo,data_compra) values (71,1,19.5,'2026-11-30')");
    CompanySql("insert into compra1 (numero,codigo,custo,data_compra) values (72,1,17,'2026-06-01')");
    CompanySql("insert into compra1 (numero,codigo,custo) values (73,1,99)");
    FForm->Type(ExpressField::ref, "ARZ-5");
    EXPECT_EQ(FForm->ResolveProduct(), ExpressFocus::Qtde);
    EXPECT_EQ(FForm->codigo_produto(), "1");
    EXPECT_EQ(T().edtref, "ARZ-5");
    EXPECT_EQ(T().edtdescricao, "ARROZ");
    EXPECT_EQ(T().edtun, "PC");
    EXPECT_EQ(T().edtqtde, formata2(1));
    EXPECT_EQ(T().edtcusto, formata2(20));
    EXPECT_EQ(T().edtcustocadastro, formata2(20));
    EXPECT_EQ(T().edtvendacadastro, formata2(28));
    EXPECT_EQ(T().edtestoque, formata2(10));
    EXPECT_EQ(T().edtmargem, formata2(40));
    EXPECT_EQ(T().edtultimocusto, formata2(19.5));
    EXPECT_EQ(T().edtdtcompra, "30/11/2026");
    EXPECT_TRUE(T().gridsimilar);
    EXPECT_TRUE(FDm->tblsimilar.Active());

    // By barcode too; a product of cost 0 has a margin of 0.
    CompanySql("update produtos set custo=0, barra='789000' where codigo=2");
    FForm->Type(ExpressField::ref, "789000");
    EXPECT_EQ(FForm->ResolveProduct(), ExpressFocus::Qtde);
    EXPECT_EQ(T().edtmargem, formata2(0));
    EXPECT_EQ(T().edtultimocusto, "");
    EXPECT_EQ(T().edtdtcompra, "");
}

TEST_F(ExpressWindowLogic, AProductNotFoundOrNotPickedIsSaid) {
    const struct {
        const char *Typed;
        std::vector<std::string> Opened;
    } cases[] = {{"", {"buscaprod"}}, {"NADA-9", {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Typed);
        FWindows.Opened.clear();
        FForm->Type(ExpressField::ref, "ARZ-5");
        ASSERT_EQ(FForm->ResolveProduct(), ExpressFocus::Qtde);
        FForm->Type(ExpressField::ref, c.Typed);
        EXPECT_EQ(FForm->ResolveProduct(), ExpressFocus::Stay);
        EXPECT_EQ(LastMessage(), ProdutoNaoEncontrado);
        EXPECT_TRUE(FScripted.Messages.back().Beeped);
        EXPECT_FALSE(T().gridsimilar);
        EXPECT_EQ(T().edtref, "");
        EXPECT_EQ(FWindows.Opened, c.Opened);
    }
    FWindows.Products = {2};
    EXPECT_EQ(FForm->PickProduct(), ExpressFocus::Qtde);
    EXPECT_EQ(FForm->codigo_produto(), "2");
    EXPECT_EQ(T().edtdescricao, "FEIJAO");
}

TEST_F(ExpressWindowLogic, ACostAboveAPositiveLastCostIsWarnedOf) {
    const struct {
        const char *LastCost; // of the product's only earlier purchase; null for none
        const char *Typed;
        bool Warned;
    } cases[] = {
        {nullptr, "25,00", false}, {"0", "25,00", false},  {"20", "25,00", true},
        {"30", "25,00", false},    {"25", "25,00", false}, {"24.99", "25", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.LastCost ? c.LastCost : "none");
        CompanySql("delete from compra1 where codigo=1");
        if (c.LastCost)
            CompanySql(std::string("insert into compra1 (numero,codigo,custo,data_compra) values (70,1,") + c.LastCost +
                       ",'2026-11-30')");
        FScripted.Messages.clear();
        FForm->Type(ExpressField::ref, "ARZ-5");
        ASSERT_EQ(FForm->ResolveProduct(), ExpressFocus::Qtde);
        FForm->Type(ExpressField::custo, c.Typed);
        FForm->Leave(ExpressField::custo);
        EXPECT_EQ(LastMessage(), c.Warned ? CustoAcimaDaUltimaCompra : "");
        if (c.Warned) {
            EXPECT_TRUE(FScripted.Messages.back().Beeped);
        }
    }
}

TEST_F(ExpressWindowLogic, LeavingAFieldWorksTheItemOut) {
    FForm->Type(ExpressField::ref, "ARZ-5");
    ASSERT_EQ(FForm->ResolveProduct(), ExpressFocus::Qtde);
    FForm->Type(ExpressField::data, "  /  /    ");
    FForm->Type(ExpressField::qtde, "3");
    FForm->Leave(ExpressField::qtde);
    EXPECT_EQ(T().edtdata, "14/12/2026") << "a date that reads as none is today";
    EXPECT_EQ(T().edtqtde, formata2(3));
    EXPECT_EQ(T().edttotal, formata2(60));

    FForm->Type(ExpressField::custo, "10");
    FForm->Leave(ExpressField::custo);
    EXPECT_EQ(T().edttotal, formata2(30));
    EXPECT_EQ(T().edtmargem, formata2(180));

    FForm->Type(ExpressField::margem, "50");
    FForm->Leave(ExpressField::margem);
    EXPECT_EQ(T().edtvendacadastro, formata2(15));

    FForm->Type(ExpressField::vendacadastro, "12,5");
    FForm->Leave(ExpressField::vendacadastro);
    EXPECT_EQ(T().edtvendacadastro, formata2(12.5));
    EXPECT_EQ(T().edtmargem, formata2(25));

    FForm->Type(ExpressField::custo, "0");
    FForm->Leave(ExpressField::custo);
    EXPECT_EQ(T().edtmargem, formata2(0));
    EXPECT_EQ(T().edtdata, "14/12/2026");
}

TEST_F(ExpressWindowLogic, ItemsGoInAndComeOutAsTheTotalsShow) {
    Header("7", "NF-77");
    ASSERT_EQ(FForm->ResolveDocument(), ExpressFocus::Data);
    FForm->Type(ExpressField::data, "10/12/2026");
    FForm->Type(ExpressField::ref, "ARZ-5");
    ASSERT_EQ(FForm->ResolveProduct(), ExpressFocus::Qtde);
    FForm->Type(ExpressField::qtde, "5");
    FForm->Type(ExpressField::vendacadastro, "30");
    EXPECT_EQ(FForm->AddItem(), ExpressFocus::Produto);
    EXPECT_EQ(FForm->Numero(), "11");
    EXPECT_TRUE(T().pnprodutos);
    EXPECT_FALSE(T().gridsimilar);
    EXPECT_EQ(FForm->codigo_produto(), "");
    EXPECT_EQ(T().edtref, "");
    EXPECT_EQ(T().edtqtde, formata2(1));
    EXPECT_EQ(T().edtcusto, formata2(0));
    EXPECT_EQ(T().edtcustototal, formata2(100));
    EXPECT_EQ(T().edtvendatotal, formata2(150));
    EXPECT_EQ(T().edtlucro, formata2(50));
    EXPECT_EQ(FDm->tblcompra1.RecordCount(), 1);

    // Without a product the next one is refused.
    EXPECT_EQ(FForm->AddItem(), ExpressFocus::Stay);
    EXPECT_EQ(LastMessage(), FaltaDadosLancamento);

    FScripted.Answer(true);
    FForm->RemoveItem();
    EXPECT_EQ(T().edtcustototal, formata2(0));
    EXPECT_EQ(T().edtlucro, formata2(0));
    EXPECT_DOUBLE_EQ(Float("select * from compra where numero=11", "ICMS_VlNF"), 0);
    EXPECT_DOUBLE_EQ(Stock(1), 10);
    EXPECT_TRUE(FDm->tblcompra1.Active());
    EXPECT_EQ(FDm->tblcompra1.RecordCount(), 0);
}

TEST_F(ExpressWindowLogic, ClosingGivesTheMainWindowItsItemsBack) {
    OnPurchase(1);
    FForm = std::make_unique<ExpressForm>(*FDm, *FDmdfx, FWindows, FScripted, *FSuite);
    Header("7", "NF-100");
    ASSERT_EQ(FForm->ResolveDocument(), ExpressFocus::Data);
    ASSERT_FALSE(FDm->tblcompra1.Active());
    FForm->Close();
    EXPECT_TRUE(FDm->tblcompra1.Active());
    EXPECT_FALSE(FDm->tblsimilares.Active());
}

} // namespace
} // namespace app
