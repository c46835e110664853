// Automatic product registration from an invoice item, and the
// new-purchase command that imports a chosen file and registers the new
// purchase's unmatched items when the company asks for it.
#include "app/purchasing/product_registration.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/purchasing/formats.h"
#include "app/purchasing/new_purchase.h"
#include "app/purchasing/text_routines.h"
#include "data_module_fixture.h"
#include "nfe/services/nfe_component.h"
#include "scripted_ui.h"
#include "test_data.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Gives the tests one open purchase and a known product counter. Item() adds a row to purchase 1
// and leaves both data sets standing where cadastrarproduto reads them, so it must run before each
// registration; Text() and Number() then read the stored result back through the data module's
// qru.
class Registration : public testing::Workstation {
protected:
    void SetUp() override {
        Workstation::SetUp();
        OpenLocalCompany();
        // The first product registered takes 123, the next one 124.
        CompanySql("update sistema set PROD_Numero_sequencial=122");
        CompanySql("insert into compra (numero,status) values (1,'O')");
    }

    // Puts one item on purchase 1 and stands the item data set on it.
    void Item(int Numero, const std::string &Barra, const std::string &Descricao, const std::string &Un) {
        // The codigo column is left out, so the item starts unlinked. Cost 7.456 and price 11.185
        // have a third decimal to make the rounding visible.
        CompanySql("insert into compra1 (numero,item,barranfe,refnfe,descricaonfe,unnfe,ncmnfe,CEST,custoreal,venda,"
                   "vBCSTRet,vICMSSTRet,pST) values (1," +
                   std::to_string(Numero) + ",'" + Barra + "','R-" + std::to_string(Numero) + "','" + Descricao +
                   "','" + Un + "','09012100','1709600',7.456,11.185,1.5,0.25,18)");
        FDm->tblcompra.Open();
        ASSERT_TRUE(FDm->tblcompra.Locate("numero", db::Variant(1)));
        // The item data set is closed and opened again so that it reads the row just inserted by
        // SQL.
        FDm->tblcompra1.Close();
        FDm->tblcompra1.Open();
        ASSERT_TRUE(FDm->tblcompra1.Locate("item", db::Variant(Numero)));
    }

    // Both no row and a null come back as "", which is how an unlinked item is recognised below.
    std::string Text(const std::string &Sql, const char *Column) {
        FDm->qru.Close();
        FDm->qru.SetSQL(Sql);
        FDm->qru.Open();
        const std::string text = FDm->qru.IsEmpty() ? "" : FDm->qru.FieldByName(Column)->AsString();
        FDm->qru.Close();
        return text;
    }
    // The select must yield a row, as a count does even over an empty table.
    double Number(const std::string &Sql, const char *Column) {
        FDm->qru.Close();
        FDm->qru.SetSQL(Sql);
        FDm->qru.Open();
        const double value = FDm->qru.FieldByName(Column)->AsFloat();
        FDm->qru.Close();
        return value;
    }
};

// Builds the code a product gets when its invoice gives no usable one: 123 makes 500000000123,
// whose EAN-13 check digit is 1, so 5000000001231.
std::string MadeBarcode(int Codigo) {
    const std::string code = "500" + zeros(Codigo, 9);
    return code + dvean13(code);
}

// A missing GTIN, an empty one and one with a wrong check digit are replaced by a made code; a
// valid one is kept. The unit "pct" is stored as "PC", while a single letter or an empty unit
// stays as it is.
TEST_F(Registration, AnItemBecomesAProductWithItsBarcodeUnitAndSearchText) {
    const struct {
        const char *Barra, *Un;
        std::string ExpectedBarra;
        const char *ExpectedUn;
    } cases[] = {
        {"SEM GTIN", "pct", MadeBarcode(123), "PC"},
        {"7891000000015", "UN", MadeBarcode(124), "UN"}, // a wrong check digit
        {"", "", MadeBarcode(125), ""},
        {"7891000000014", "K", "7891000000014", "K"},
    };
    int item = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Barra);
        Item(++item, c.Barra, "CAFE, TORRADO/MOIDO", c.Un);
        const int codigo = cadastrarproduto(*FDm);
        // Items 1 to 4 get codes 123 to 126; the item that keeps its own GTIN spends a number as
        // well.
        EXPECT_EQ(codigo, 122 + item);
        const std::string produto = "select * from produtos where codigo=" + std::to_string(codigo);
        EXPECT_EQ(Text(produto, "barra"), c.ExpectedBarra);
        EXPECT_EQ(Text(produto, "un"), c.ExpectedUn);
        EXPECT_EQ(Text(produto, "similar"), zeros(codigo, 9));
        EXPECT_EQ(Text(produto, "descricao"), "CAFE, TORRADO/MOIDO");
        // The search text takes the barcode as the invoice gave it, even "SEM GTIN", then the
        // supplier's reference and the description. Comma and slash each become a blank, which
        // leaves two blanks after CAFE, and one more closes the text.
        EXPECT_EQ(Text(produto, "produto"),
                  std::string(c.Barra) + " R-" + std::to_string(item) + " CAFE  TORRADO MOIDO ");
        EXPECT_EQ(Text(produto, "ncm"), "09012100");
        EXPECT_EQ(Text(produto, "CEST"), "1709600");
        // Cost and price as the item grid shows them: ABNT rounding at two decimals.
        EXPECT_DOUBLE_EQ(Number(produto, "custo"), 7.46);
        // 11.185 lies halfway and goes to the even digit, 11.18, where rounding halves up would
        // give 11.19.
        EXPECT_DOUBLE_EQ(Number(produto, "venda"), 11.18);
        EXPECT_DOUBLE_EQ(Number(produto, "pST"), 18);
        EXPECT_EQ(Number("select codigo from compra1 where item=" + std::to_string(item), "codigo"), codigo);
        // The product data set stands on the new product, the items on the same one.
        EXPECT_EQ(FDm->tblprod.FieldByName("codigo")->AsInteger(), codigo);
        EXPECT_EQ(FDm->tblcompra1.FieldByName("item")->AsInteger(), item);
    }
}

TEST_F(Registration, AFailingRegistrationKeepsTheItemUnlinkedAndItsNumberConsumed) {
    // Code 123 is the next the counter will give, so the insert of the new product collides with
    // this row.
    CompanySql("insert into produtos (codigo,descricao) values (123,'JA EXISTE')");
    Item(1, "SEM GTIN", "CAFE", "UN");
    EXPECT_ANY_THROW(cadastrarproduto(*FDm));
    EXPECT_EQ(Text("select codigo from compra1 where item=1", "codigo"), "");
    // The counter is not taken back with the failed insert, so a number once drawn is not offered
    // again.
    EXPECT_EQ(Number("select PROD_Numero_sequencial from sistema", "PROD_Numero_sequencial"), 123);
    EXPECT_EQ(Text("select descricao from produtos where codigo=123", "descricao"), "JA EXISTE");
}

// Adds what NovaCompra needs around the data module: a scripted window, an NF-e component and a
// chooser that hands back a fixed path.
class NewPurchase : public Registration {
protected:
    void Automatic(bool On) {
        CompanySql(std::string("update confignf set COMPRA_Cadastrar_Automatico=") + (On ? "true" : "false"));
    }
    std::optional<ImportOutcome> Run(const std::string &Path) {
        return NovaCompra(*FDm, FPorts, [this, Path]() -> std::optional<std::string> {
            fs::current_path(FFolder.File("dados")); // the dialog moves the working folder
            return Path;
        });
    }
    testing::ScriptedUi FScripted;
    nfe::TDfxNFe FNfe;
    // FPorts is built from FScripted and FNfe, so it must be declared after both. The upload
    // callback is left empty.
    PurchaseImportPorts FPorts{FScripted, FNfe, {}, {}};
    const std::string FInvoice = testsupport::TestDataPath("nfe/supplier/supplier_invoice_authorised.xml");
};

TEST_F(NewPurchase, RegistersEveryUnmatchedItemAfterAnImportAndNothingAfterARefusal) {
    Automatic(true);
    CompanySql("insert into produtos (codigo,ref,barra) values (50,'X','7896005800027')"); // item 1's GTIN
    // Taken before Run, whose chooser changes the working folder, to check that the command puts
    // it back.
    const fs::path folder = fs::current_path();
    const std::optional<ImportOutcome> outcome = Run(FInvoice);
    ASSERT_TRUE(outcome && outcome->Imported()) << (outcome ? outcome->Recusa : "");
    EXPECT_EQ(fs::current_path(), folder);
    ASSERT_FALSE(FScripted.Messages.empty());
    EXPECT_EQ(FScripted.Messages[0].Window, testing::MessageWindow::PleaseWait);
    EXPECT_EQ(FScripted.Messages[0].Line1, "Carregando XML da NFe selecionada...");
    EXPECT_EQ(FScripted.Messages[0].Line2, "Aguarde...");
    EXPECT_FALSE(FScripted.PleaseWaitShown);
    // The list stands on the new purchase.
    EXPECT_EQ(FDm->tblcompra.FieldByName("numero")->AsInteger(), *outcome->Compra);
    const std::string items = "select count(*) as n from compra1 where numero=" + std::to_string(*outcome->Compra);
    EXPECT_EQ(Number(items + " and codigo is null", "n"), 0);
    EXPECT_EQ(Number(items + " and codigo=50", "n"), 1);
    // The invoice has three items: one is matched to product 50 and the other two are registered,
    // 1 + 2 = 3.
    EXPECT_EQ(Number("select count(*) as n from produtos", "n"), 3);

    // A refused file registers nothing, not even on the last purchase.
    CompanySql("update compra1 set codigo=null where numero=" + std::to_string(*outcome->Compra));
    // With the items unlinked again, a registration that ran in spite of the refusal would push
    // the count above 3.
    EXPECT_FALSE(Run(FInvoice)->Imported());
    EXPECT_EQ(Number("select count(*) as n from produtos", "n"), 3);
}

TEST_F(NewPurchase, WithoutTheSettingOrAFileNothingIsRegistered) {
    Automatic(false);
    ASSERT_TRUE(Run(FInvoice)->Imported());
    EXPECT_EQ(Number("select count(*) as n from produtos", "n"), 0);
    const int purchases = static_cast<int>(Number("select count(*) as n from compra", "n"));
    // A cancelled choice gives no outcome, unlike a refused file, which gives an outcome that is
    // not Imported().
    EXPECT_FALSE(NovaCompra(*FDm, FPorts, [] { return std::optional<std::string>(); }).has_value());
    EXPECT_EQ(Number("select count(*) as n from compra", "n"), purchases);
}

} // namespace
} // namespace app
