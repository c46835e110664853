// The posted-purchase picker's and the posted purchase view's work on the
// data module: the picker lists only posted purchases meeting the caller's
// condition, with their supplier's name whatever filter the partners had and
// the current purchase's items; the view opens the current purchase's items
// and installments and gives its notes, empty without a notes file.
#include "app/purchasing/purchase_picker.h"

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "app/purchasing/data_module.h"
#include "app/purchasing/dialogs.h"
#include "app/purchasing/purchase_notes.h"
#include "app/purchasing/suite_client.h"
#include "data_module_fixture.h"
#include "suite_fakes.h"

namespace app {
namespace {

// Seeds a local company with five purchases and checks the data module's datasets after the picker
// and the view have run on them. Each test starts from the same rows and first leaves the shared
// datasets in an awkward state, filtered or closed, so that the code under test must put them
// right itself. Items and installments are read through their own tables, which have to follow
// whichever purchase is current, so the order of cursor moves and reads matters.
class PurchasePicker : public testing::Workstation {
protected:
    void SetUp() override {
        Workstation::SetUp();
        OpenLocalCompany();
        // Of these, only 10 and 14 meet "tipo=1 and lctofinanceiro<>true" among the posted: 11
        // fails on lctofinanceiro, 12 on both tests, and 13 has status 'O'. They belong to
        // different suppliers, so a name taken from the wrong partner shows.
        for (const char *row : {
                 "INSERT INTO cliente (codigo, nome) VALUES (1, 'DISTRIBUIDORA EXEMPLO')",
                 "INSERT INTO cliente (codigo, nome) VALUES (2, 'ATACADO BOA VISTA')",
                 // An express purchase not billed, a billed one, an imported one and a pending one.
                 "INSERT INTO compra (numero, documento, codigo, status, tipo, lctofinanceiro, ICMS_VlNF) "
                 "VALUES (10, '501', 1, 'B', 1, FALSE, 150.5)",
                 "INSERT INTO compra (numero, documento, codigo, status, tipo, lctofinanceiro) "
                 "VALUES (11, '502', 2, 'B', 1, TRUE)",
                 "INSERT INTO compra (numero, documento, codigo, status, tipo, lctofinanceiro) "
                 "VALUES (12, '503', 2, 'B', 0, TRUE)",
                 "INSERT INTO compra (numero, documento, codigo, status, tipo, lctofinanceiro) "
                 "VALUES (13, '504', 2, 'O', 1, FALSE)",
                 "INSERT INTO compra (numero, documento, codigo, status, tipo, lctofinanceiro) "
                 "VALUES (14, '505', 2, 'B', 1, FALSE)",
                 "INSERT INTO compra1 (numero, ref, descricao, qtde, custo) VALUES (10, 'ARZ5', 'ARROZ 5KG', 4, 20)",
                 "INSERT INTO compra1 (numero, ref, descricao, qtde, custo) VALUES (10, 'FJ1', 'FEIJAO 1KG', 6, 7)",
                 "INSERT INTO compra1 (numero, ref, descricao, qtde, custo) VALUES (14, 'OL9', 'OLEO 900ML', 12, 6)",
                 "INSERT INTO compra2 (numero, dup, valor) VALUES (10, '501-1', 75.25)",
                 "INSERT INTO compra2 (numero, dup, valor) VALUES (10, '501-2', 75.25)",
                 "INSERT INTO compra2 (numero, dup, valor) VALUES (14, '505-1', 30)",
             })
            CompanySql(row);
    }

    static std::vector<std::string> Column(db::TDataSet &DataSet, const char *Field) {
        std::vector<std::string> values;
        for (DataSet.First(); !DataSet.Eof(); DataSet.Next())
            values.push_back(DataSet.FieldByName(Field)->AsString());
        // Going back to the first row leaves a known position: a later Next() lands on the second
        // row, and detail tables show the first purchase again.
        DataSet.First();
        return values;
    }
};

TEST_F(PurchasePicker, QueryIsThePostedPurchasesUnderTheCallersCondition) {
    EXPECT_EQ(PurchasePickerSql("tipo=1 and lctofinanceiro<>true"),
              "select numero,emissao,icms_vlnf,codigo,documento from compra where status='B' and tipo=1 and "
              "lctofinanceiro<>true");
    // Two spaces must count as no condition too; a check for zero length alone would let them
    // through and end the statement in "and".
    for (const char *blank : {"", "  "})
        EXPECT_EQ(PurchasePickerSql(blank), "select numero,emissao,icms_vlnf,codigo,documento from compra "
                                            "where status='B'")
            << "no dangling \"and\"";
}

TEST_F(PurchasePicker, ListsTheCallersPostedPurchasesWithNamesAndItems) {
    // What earlier windows left: partners filtered, the picker gone back.
    FDm->tblcli.Open();
    // This filter hides supplier 2, so purchase 14 would lose its name if the lookup still went
    // through it.
    FDm->tblcli.SetFilter("codigo=1");
    FDm->tblcli.SetFilteredValue(true);
    FDm->qrcompras.Open();
    NoCompraChosen(*FDm);

    OpenPurchasePicker(*FDm, "tipo=1 and lctofinanceiro<>true");
    db::TDataSet &compras = FDm->qrcompras;
    // A filter left on the query from the earlier window would hide rows of the new list.
    EXPECT_FALSE(compras.Filtered());
    EXPECT_EQ(Column(compras, "numero"), (std::vector<std::string>{"10", "14"}));
    EXPECT_EQ(Column(compras, "nome"), (std::vector<std::string>{"DISTRIBUIDORA EXEMPLO", "ATACADO BOA VISTA"}));
    // Column() went back to purchase 10, whose 150.5 is shown with two decimals and a comma,
    // padded on the left to 14 characters.
    EXPECT_EQ(compras.FieldByName("icms_vlnf")->DisplayText(), "        150,50");

    EXPECT_EQ(Column(FDm->tblprodcompra1, "descricao"), (std::vector<std::string>{"ARROZ 5KG", "FEIJAO 1KG"}));
    // From 10 to 14: the items must change with the row, without opening the picker again.
    compras.Next();
    EXPECT_EQ(Column(FDm->tblprodcompra1, "descricao"), (std::vector<std::string>{"OLEO 900ML"}));

    // A supplier's own purchases, as the express purchase asks for them.
    OpenPurchasePicker(*FDm, "tipo=1 and lctofinanceiro<>true and codigo=2 and documento='505'");
    EXPECT_EQ(Column(compras, "numero"), (std::vector<std::string>{"14"}));
}

TEST_F(PurchasePicker, ViewOpensTheCurrentPurchasesDetailsAndReadsItsNotes) {
    // The notes file can't be written unless this folder exists.
    std::filesystem::create_directories(FDm->DataFolder() + "/compras");
    testing::FakeSessionFacts facts;
    facts.Database = FDm->DataFolder();
    const TSuiteClient suite(SuiteSettings{}, facts);
    ASSERT_TRUE(WritePurchaseNotes(suite, "14", "Retirar no deposito"));
    FDm->tblcli.Open();
    db::TDataSet &compra = FDm->tblcompra;
    compra.Open();

    ASSERT_TRUE(compra.Locate("numero", db::Variant(10)));
    // Closed on purpose, so that rows below can only come from the view opening both tables.
    FDm->tblcompra1.Close();
    FDm->tbldup.Close();
    EXPECT_EQ(OpenPurchaseView(*FDm, suite), "") << "no notes file: no notes";
    EXPECT_EQ(Column(FDm->tblcompra1, "refnfe").size(), 2u);
    EXPECT_EQ(Column(FDm->tbldup, "dup"), (std::vector<std::string>{"501-1", "501-2"}));

    // The detail tables are still open from purchase 10 here, so this covers moving on to another
    // purchase. The notes were written without a line end and come back with one.
    ASSERT_TRUE(compra.Locate("numero", db::Variant(14)));
    EXPECT_EQ(OpenPurchaseView(*FDm, suite), "Retirar no deposito\r\n");
    EXPECT_EQ(Column(FDm->tbldup, "dup"), (std::vector<std::string>{"505-1"}));

    // Every seeded number is above zero, so the filter leaves the table open but with no current
    // purchase.
    compra.SetFilter("numero<0");
    compra.SetFilteredValue(true);
    EXPECT_EQ(OpenPurchaseView(*FDm, suite), "") << "no purchase: no notes";
}

} // namespace
} // namespace app
