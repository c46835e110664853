// The NF-e purchase import: every sample invoice, whose expected rows are
// read from its XML with libxml2's XPath (not through our reader); the
// supplier found or written; the item matching and its statements; and a
// script that fails or whose process dies leaving nothing of the purchase.
#include "app/purchasing/purchase_import.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "app/purchasing/formats.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/text_files.h"
#include "app/purchasing/text_routines.h"
#include "data_module_fixture.h"
#include "engine/components/transaction_guard.h"
#include "engine/storage/errors/engine_error.h"
#include "file_bytes.h"
#include "invoice_xpath.h"
#include "nfe/document/nfe_model.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/encoding.h"
#include "scripted_ui.h"
#include "test_data.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedUi;
using testsupport::InvoiceXPath;
using testsupport::ReadTestData;
using testsupport::TestDataPath;

// Builds the text expected in a column from the XML's UTF-8. The conversion to cp1252 comes first
// so that each letter is one byte; otherwise the cut at Size would count an accented letter twice.
std::string Folded(const std::string &Utf8, std::size_t Size) {
    return tiraacentos(rtl::Utf8ToCp1252(Utf8)).substr(0, Size);
}

// Runs the import on a local company with a scripted window and an upload callback that only
// records the path. The readers Value, Float, Date, Bool and Rows are public because
// ExpectPurchaseOf, a free function, calls them.
class PurchaseImportTest : public testing::Workstation {
protected:
    void SetUp() override {
        Workstation::SetUp();
        OpenLocalCompany();
        // The next supplier becomes 25 and the first payable 10. The CNPJ is the one the supplier
        // invoice is addressed to, which makes its import a fiscal entry.
        CompanySql("update sistema set cnpj='09.451.723/0001-81', CLI_Numero_sequencial=24, CR_Numero_sequencial=9");
        FDfx = std::make_unique<Tdmdfx>(*FDm, FDialogs);
        // The ports refer to the NF-e data module made on the line before, so they can only be
        // filled in here and not as a member initialiser.
        FPorts.emplace(PurchaseImportPorts{FScripted,
                                           *FDfx,
                                           [this](const std::string &Path) {
                                               FUploaded.push_back(Path);
                                               return true;
                                           },
                                           {}});
    }

    // A copy of a sample with some texts replaced, in the workstation folder.
    std::string CopyOf(const std::string &Sample, const std::map<std::string, std::string> &Changes) {
        // The sample is changed as raw bytes, and only the first occurrence of each text is
        // replaced. A text that is not found fails the test, so a variant cannot quietly equal its
        // sample. Each call overwrites the same variant.xml.
        std::string bytes = ReadTestData(Sample);
        for (const auto &[from, to] : Changes) {
            const auto at = bytes.find(from);
            EXPECT_NE(at, std::string::npos) << from;
            if (at != std::string::npos)
                bytes.replace(at, from.size(), to);
        }
        const std::string path = FFolder.File("variant.xml");
        testing::WriteBytes(path, bytes);
        return path;
    }

    ImportOutcome Import(const std::string &Path) { return importarxml(*FDm, *FPorts, Path); }

    // Leaves the inherited engine to the parent and opens the company anew.
    void BecomeOtherProcess() {
        // Data sets and query are closed before their database, and the database before the engine
        // is switched off. Switching the engine on again gives the child its own state in place of
        // what it copied from the parent at the fork.
        FDm->tblsistema.Close();
        FDm->tblconfignf.Close();
        FDm->qru.Close();
        FDm->dbdados.Close();
        FRuntime.Engine().SetActive(false);
        FRuntime.Engine().SetActive(true);
        FDm->dbdados.Open();
    }

public:
    // The first row's value of a select ("" or 0 when there is none or it is null).
    std::string Value(const std::string &Sql, const char *Column) {
        return CompanyField(Sql, Column, [](db::TField *F) { return F && !F->IsNull() ? F->AsString() : ""; });
    }
    double Float(const std::string &Sql, const char *Column) {
        return CompanyField(Sql, Column, [](db::TField *F) { return F ? F->AsFloat() : 0.0; });
    }
    std::string Date(const std::string &Sql, const char *Column) {
        // Dates come back as yyyy-mm-dd, the form the XML uses, so the two can be compared as
        // text.
        return CompanyField(Sql, Column, [](db::TField *F) {
            return F ? rtl::FormatDateTime("yyyy-mm-dd", F->AsDateTime()) : std::string();
        });
    }
    bool Bool(const std::string &Sql, const char *Column) {
        return CompanyField(Sql, Column, [](db::TField *F) { return F && F->AsBoolean(); });
    }
    int Rows(const std::string &Table) { return static_cast<int>(Float("select count(*) as n from " + Table, "n")); }

protected:
    void TearDown() override {
        // Undoes SetUp in reverse: the ports point into FDfx, and FDfx was built on the data
        // module that the base class takes down last.
        FPorts.reset();
        FDfx.reset();
        Workstation::TearDown();
    }

    ScriptedUi FScripted;
    Dialogs FDialogs;
    std::unique_ptr<Tdmdfx> FDfx;
    std::vector<std::string> FUploaded;
    std::optional<PurchaseImportPorts> FPorts;
};

// Header, items and installments of an imported sample against its XML.
void ExpectPurchaseOf(PurchaseImportTest &T, const std::string &Path, int Numero);

// The samples that import come first, so they receive the purchase numbers 1 to 4 in table order.
// A refused sample must show one notice with a beep and leave compra as it was.
TEST_F(PurchaseImportTest, EverySampleIsImportedOrRefusedWithItsMessage) {
    const struct {
        const char *Sample;
        const char *Refusal; // null: imported
    } cases[] = {
        {"nfe/samples/nfe_layout4_com_prot.xml", nullptr},
        {"nfe/samples/2017protocoled.xml", nullptr},
        {"nfe/samples/nfe_4.0.xml", nullptr},
        {"nfe/supplier/supplier_invoice_authorised.xml", nullptr},
        {"nfe/samples/nfe_layout4.xml", MsgNaoAutorizada},
        {"nfe/samples/signNFe_modelo_55.xml", MsgNaoAutorizada},
        {"nfe/samples/2017nfe_antiga_v310.xml", MsgNaoAutorizada},
        {"nfe/samples/nfce.xml", MsgNaoAutorizada},
        {"nfe/samples/retEnviNFe.xml", MsgSemNFe},
        {"nfe/samples/2017reconsrec.xml", MsgSemNFe},
        {"nfe/no_such_invoice.xml", MsgArquivoNaoEncontrado},
    };
    int expectedNumero = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Sample);
        const std::string path = TestDataPath(c.Sample);
        const int before = Rows("compra");
        FScripted.Messages.clear();
        const ImportOutcome outcome = Import(path);
        // These compare pointers, not text, which works because the table's entries are the very
        // same constants. A missing file or one without an invoice is refused before a number is
        // drawn; an unauthorised invoice is refused after.
        if (c.Refusal != MsgArquivoNaoEncontrado && c.Refusal != MsgSemNFe)
            ++expectedNumero; // the number is drawn once the file holds an invoice
        if (c.Refusal) {
            EXPECT_FALSE(outcome.Imported());
            EXPECT_EQ(outcome.Recusa, c.Refusal);
            // Stops the test when the count is wrong, since the next lines index the first
            // message.
            ASSERT_EQ(FScripted.Messages.size(), 1u);
            EXPECT_EQ(FScripted.Messages[0].Line1, c.Refusal);
            EXPECT_TRUE(FScripted.Messages[0].Beeped);
            EXPECT_EQ(Rows("compra"), before);
            continue;
        }
        ASSERT_TRUE(outcome.Imported()) << outcome.Recusa;
        EXPECT_EQ(*outcome.Compra, expectedNumero);
        EXPECT_TRUE(FScripted.Messages.empty());
        ExpectPurchaseOf(*this, path, expectedNumero);
    }
    // One upload for each of the four imports; the refused files send nothing.
    EXPECT_EQ(FUploaded.size(), 4u);
    // Items of the four imported samples in table order, six in all.
    EXPECT_EQ(Rows("compra1"), 1 + 1 + 1 + 3);
    // No script is left behind.
    EXPECT_EQ(testing::FilesLeftIn(PastaTemp()), std::vector<std::string>{});
}

// Reads the expected values by XPath and compares them with the rows stored under Numero. Header
// fields come first, then items by position and installments by their duplicate number; an invoice
// without installments must leave compra2 empty for this purchase.
void ExpectPurchaseOf(PurchaseImportTest &T, const std::string &Path, int Numero) {
    const InvoiceXPath x(Path);
    const std::string where = " where numero=" + std::to_string(Numero);
    const std::string compra = "select * from compra" + where;
    const std::string chave = x.Text("//n:protNFe/n:infProt/n:chNFe");
    EXPECT_EQ(T.Value(compra, "chave"), chave);
    EXPECT_EQ(T.Value(compra, "documento"), x.Text("//n:ide/n:nNF"));
    // Newer layouts give the issue moment in dhEmi, older ones only a date in dEmi. The first ten
    // characters are the date in both: 2024-03-14T10:00:00 gives 2024-03-14.
    std::string emissao = x.Text("//n:ide/n:dhEmi");
    if (emissao.empty())
        emissao = x.Text("//n:ide/n:dEmi");
    EXPECT_EQ(T.Date(compra, "emissao"), emissao.substr(0, 10));
    EXPECT_EQ(T.Value(compra, "status"), "O");
    // The movement carries the purchase's own number.
    EXPECT_EQ(T.Float(compra, "movimento"), Numero);
    EXPECT_EQ(T.Value(compra, "Arquivo_XML"), chave + ".xml");
    // Pairs each total column with its tag in ICMSTot, so a value stored under the wrong column
    // shows up by name.
    for (const auto &[column, tag] : std::map<std::string, std::string>{{"ICMS_VlProd", "vProd"},
                                                                        {"ICMS_VlFrete", "vFrete"},
                                                                        {"ICMS_VlSeguro", "vSeg"},
                                                                        {"ICMS_VlDesconto", "vDesc"},
                                                                        {"ICMS_VlIPI", "vIPI"},
                                                                        {"ICMS_VlOutros", "vOutro"},
                                                                        {"ICMS_VlNF", "vNF"}})
        EXPECT_NEAR(T.Float(compra, column.c_str()), x.Number("//n:total/n:ICMSTot/n:" + tag), 1e-9) << column;

    const int items = x.Count("//n:det");
    EXPECT_EQ(T.Float("select count(*) as n from compra1" + where, "n"), items);
    for (int i = 1; i <= items; ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        // XPath positions count from 1, as the item column does, so one index serves both.
        const std::string det = "//n:det[" + std::to_string(i) + "]";
        const auto prod = [&](const char *Tag) { return x.Number(det + "/n:prod/n:" + Tag); };
        const double qtde = prod("qCom");
        // What the invoice charges on top of the goods, less the discount. The asterisk steps over
        // the tax group, whose element name changes with the item's tax situation.
        const double charges = prod("vFrete") + prod("vSeg") + prod("vOutro") +
                               x.Number(det + "/n:imposto/n:ICMS/*/n:vICMSST") +
                               x.Number(det + "/n:imposto/n:IPI/*/n:vIPI") - prod("vDesc");
        const std::string row = "select * from compra1" + where + " and item=" + std::to_string(i);
        EXPECT_NEAR(T.Float(row, "qtde"), qtde, 1e-9);
        // The script writes these amounts with five decimals, hence the wider tolerance than for
        // the quantity.
        EXPECT_NEAR(T.Float(row, "custo"), prod("vUnCom"), 1e-5);
        // The real unit cost is the unit price plus the item's charges shared over its quantity,
        // so the quantity in the sample must not be 0.
        EXPECT_NEAR(T.Float(row, "custoreal"), prod("vUnCom") + charges / qtde, 1e-5);
        EXPECT_NEAR(T.Float(row, "VL_Desconto"), prod("vDesc") / qtde, 1e-5);
        // The reference is folded and cut to 20 characters and the description to 80, while
        // barcode and NCM are compared unchanged.
        EXPECT_EQ(T.Value(row, "refnfe"), Folded(x.Text(det + "/n:prod/n:cProd"), 20));
        EXPECT_EQ(T.Value(row, "descricaonfe"), Folded(x.Text(det + "/n:prod/n:xProd"), 80));
        EXPECT_EQ(T.Value(row, "barranfe"), x.Text(det + "/n:prod/n:cEAN"));
        EXPECT_EQ(T.Value(row, "ncmnfe"), x.Text(det + "/n:prod/n:NCM"));
        EXPECT_EQ(T.Date(row, "data_compra"), emissao.substr(0, 10));
    }

    const int dups = x.Count("//n:cobr/n:dup");
    EXPECT_EQ(T.Float("select count(*) as n from compra2" + where, "n"), dups);
    for (int i = 1; i <= dups; ++i) {
        const std::string dup = "//n:cobr/n:dup[" + std::to_string(i) + "]";
        const std::string row = "select * from compra2" + where + " and dup='" + x.Text(dup + "/n:nDup") + "'";
        EXPECT_NEAR(T.Float(row, "valor"), x.Number(dup + "/n:vDup"), 1e-9);
        EXPECT_EQ(T.Date(row, "venc"), x.Text(dup + "/n:dVenc"));
    }
}

TEST_F(PurchaseImportTest, AStoredCopyHoldsTheDocumentsBytesAndLoadsToTheSameInvoice) {
    const std::string path = TestDataPath("nfe/supplier/supplier_invoice_authorised.xml");
    ASSERT_TRUE(Import(path).Imported());
    // The copy is named after the invoice's access key, the same name the purchase keeps in
    // Arquivo_XML.
    const std::string copy = FFolder.File("dados/xml/compras/35240312845367000195550010000045121482139761.xml");
    ASSERT_TRUE(fs::exists(copy));
    // The component still holds the note after the import. Comparing with its original text shows
    // that the copy was written as read, not produced anew from the parsed fields.
    EXPECT_EQ(testing::FileBytes(copy), FDfx->nfe.NotasFiscais()->GetItem(0).XMLOriginal());
    nfe::TNFe again;
    // Reading the copy back gives the accents, the apostrophe and the ampersand as they were, so
    // the encoding survived the trip to disk.
    again.SetXMLString(testing::FileBytes(copy));
    EXPECT_EQ(again.Emit.xNome, "COMÉRCIO D'ÁVILA & FILHOS LTDA");
    EXPECT_EQ(again.Det.Count(), 3);
}

// A file the NF-e layer does not read as an invoice gets the desk's notice,
// not the reader's message, and spends no purchase number.
TEST_F(PurchaseImportTest, AFileThatIsNoInvoiceGetsTheDesksNoticeAndSpendsNoNumber) {
    const std::string invoice = ReadTestData("nfe/supplier/supplier_invoice_authorised.xml");
    std::string noVersion = invoice; // the reader refuses an invoice without its layout's version
    for (size_t at; (at = noVersion.find(" versao=\"4.00\"")) != std::string::npos;)
        noVersion.erase(at, 15);
    // The second entry has bytes that are neither XML nor valid UTF-8, and the third has none at
    // all; both must end in the same notice.
    const std::vector<std::pair<const char *, std::string>> files = {
        {"an invoice without its version", noVersion},
        {"a text", "Isto n\xE3o \xE9 uma nota fiscal."},
        {"an empty file", ""},
    };
    // Read as text before the loop. A counter that was never set reads as "", and the comparison
    // below still holds.
    const std::string counter = Value("select COMPRA_Numero_sequencial from sistema", "COMPRA_Numero_sequencial");
    for (const auto &[name, bytes] : files) {
        SCOPED_TRACE(name);
        const std::string path = FFolder.File("no_invoice.xml");
        testing::WriteBytes(path, bytes);
        // Leaves only this file's notice in the list, so the count of one and the first entry
        // belong to it.
        FScripted.Messages.clear();
        const ImportOutcome outcome = Import(path);
        EXPECT_EQ(outcome.Recusa, MsgSemNFe);
        ASSERT_EQ(FScripted.Messages.size(), 1u);
        EXPECT_EQ(FScripted.Messages[0].Line1, MsgSemNFe);
        EXPECT_EQ(Value("select COMPRA_Numero_sequencial from sistema", "COMPRA_Numero_sequencial"), counter);
    }
    EXPECT_EQ(Rows("compra"), 0);
}

TEST_F(PurchaseImportTest, ASecondImportOfOneFileIsRefusedAndConsumesOneNumber) {
    const std::string path = TestDataPath("nfe/samples/nfe_4.0.xml");
    // The first import takes number 1. The second draws 2 before it finds the invoice already
    // posted, so one purchase stands against a counter of 2.
    ASSERT_TRUE(Import(path).Imported());
    const ImportOutcome second = Import(path);
    EXPECT_EQ(second.Recusa, MsgJaLancada);
    EXPECT_EQ(Rows("compra"), 1);
    EXPECT_EQ(Value("select COMPRA_Numero_sequencial from sistema", "COMPRA_Numero_sequencial"), "2");
    EXPECT_EQ(FUploaded.size(), 2u); // the duplicate was sent before the check
}

TEST_F(PurchaseImportTest, AProtocolThatIsNoAuthorisationIsRefused) {
    // Copies of an authorised sample whose protocol says otherwise: use
    // denied (302, 110), a rejection, and a key that is no access key (it
    // would name the stored copy outside its folder).
    const std::string key = "<chNFe>43180906929383000163550010000000261000010301</chNFe>";
    // Each pair goes into a fresh copy of the sample, so every refusal comes from one change
    // alone.
    for (const auto &[from, to] :
         std::vector<std::pair<std::string, std::string>>{{"<cStat>100</cStat>", "<cStat>302</cStat>"},
                                                          {"<cStat>100</cStat>", "<cStat>110</cStat>"},
                                                          {"<cStat>100</cStat>", "<cStat>204</cStat>"},
                                                          {key, "<chNFe>../../../../tmp/x</chNFe>"}}) {
        SCOPED_TRACE(to);
        EXPECT_EQ(Import(CopyOf("nfe/samples/nfe_layout4_com_prot.xml", {{from, to}})).Recusa, MsgNaoAutorizada);
    }
    // Counts cannot be negative, so a sum of 0 means each of the four tables is empty.
    EXPECT_EQ(Rows("compra") + Rows("compra1") + Rows("compra2") + Rows("cliente"), 0);
    // The authorisation is checked before the upload, unlike the check for an invoice already
    // posted, which comes after it.
    EXPECT_TRUE(FUploaded.empty());
}

// The changed texts put apostrophes into fields that end up in SQL statements. Number, phone and
// duplicate keep theirs, so the script must escape them; the name and the product code get a blank
// in its place.
TEST_F(PurchaseImportTest, ANewSupplierIsWrittenWithItsIdPostcodeAndFoldedTexts) {
    const std::string path =
        CopyOf("nfe/supplier/supplier_invoice_authorised.xml", {{"<CEP>03012000</CEP>", "<CEP>01001000</CEP>"},
                                                                {"<nro>1.250</nro>", "<nro>12'B</nro>"},
                                                                {"<fone>1133224455</fone>", "<fone>11'3322</fone>"},
                                                                {"<nDup>001</nDup>", "<nDup>0'1</nDup>"},
                                                                {"<cProd>CAF-500</cProd>", "<cProd>CAF'500</cProd>"}});
    const ImportOutcome outcome = Import(path);
    ASSERT_TRUE(outcome.Imported()) << outcome.Recusa;
    const std::string cliente = "select * from cliente where codigo=25";
    // The counter stood at 24, so the supplier is 25. Its id is 5401, the code in eight digits and
    // an EAN-13 check digit: 540100000025 gives 3, so 5401000000253.
    const std::string id = "540100000025";
    EXPECT_EQ(Value(cliente, "id"), id + dvean13(id));
    // The leading zero shows that the postcode is kept as text.
    EXPECT_EQ(Value(cliente, "cep"), "01001000");
    // Folding drops the accents, turns the apostrophe into a blank and writes the ampersand as E.
    EXPECT_EQ(Value(cliente, "nome"), "COMERCIO D AVILA E FILHOS LTDA");
    EXPECT_EQ(Value(cliente, "fantasia"), "Emporio D Avila");
    EXPECT_EQ(Value(cliente, "complemento"), "Galpao 3");
    EXPECT_EQ(Value(cliente, "cidade"), "Sao Paulo");
    EXPECT_EQ(Value(cliente, "numero"), "12'B");
    EXPECT_EQ(Value(cliente, "fone"), "11'3322");
    // The XML holds bare digits; the stored CNPJ is formatted.
    EXPECT_EQ(Value(cliente, "cnpj"), "12.845.367/0001-95");
    EXPECT_TRUE(Bool(cliente, "fornecedor"));
    EXPECT_FALSE(Bool(cliente, "cliente"));
    EXPECT_EQ(Value("select codigo from compra", "codigo"), "25");
    // The doubled quote is SQL for one, so this looks for the duplicate 0'1.
    EXPECT_EQ(Value("select * from compra2 where dup='0''1'", "numero"), "1");
    EXPECT_EQ(Value("select * from compra1 where item=1", "refnfe"), "CAF 500");
    // The invoice is addressed to the company: a fiscal entry.
    EXPECT_TRUE(Bool("select lctofiscal from compra", "lctofiscal"));
    // Three duplicates take consecutive payable numbers.
    for (int nro : {10, 11, 12}) {
        // The payable counter stood at 9. Number 10 gives 590100000010 with check digit 4, so the
        // id 5901000000104.
        const std::string code = "5901" + zeros(nro, 8);
        EXPECT_EQ(Value("select * from compra2 where id='" + code + dvean13(code) + "'", "numero"), "1") << nro;
    }
}

TEST_F(PurchaseImportTest, AKnownSupplierIsFoundStoredRawOrFormatted) {
    for (const char *stored : {"12845367000195", "12.845.367/0001-95"}) {
        SCOPED_TRACE(stored);
        // Without removing the first pass's purchase, the second would be refused as already
        // posted.
        CompanySql("delete from compra; delete from cliente");
        CompanySql(std::string("insert into cliente (codigo,nome,cnpj) values (7,'JA CADASTRADO','") + stored + "')");
        ASSERT_TRUE(Import(TestDataPath("nfe/supplier/supplier_invoice_authorised.xml")).Imported());
        // One row means that the stored supplier was used and no second one written.
        EXPECT_EQ(Rows("cliente"), 1);
        EXPECT_EQ(Value("select codigo from compra", "codigo"), "7");
        EXPECT_EQ(Value("select codigo_fornecedor from compra1", "codigo_fornecedor"), "7");
    }
}

TEST_F(PurchaseImportTest, AnInvoiceForAnotherCompanyIsNoFiscalEntry) {
    // Only the recipient's CNPJ decides the fiscal flag; the purchase itself is imported all the
    // same.
    CompanySql("update sistema set cnpj='44.555.666/0001-08'");
    ASSERT_TRUE(Import(TestDataPath("nfe/supplier/supplier_invoice_authorised.xml")).Imported());
    EXPECT_FALSE(Bool("select lctofiscal from compra", "lctofiscal"));
}

TEST_F(PurchaseImportTest, AFailingStatementLeavesNothingAndTheNextTransactionStarts) {
    // The last installment's id is taken already: the script's last
    // statement fails after the supplier, the header and the items.
    const std::string id = "5901" + zeros(12, 8);
    // The index turns the repeated id into an error; the row planted next occupies it under a
    // purchase number the import does not use.
    CompanySql("create unique index id on compra2 (id)");
    CompanySql("insert into compra2 (numero,id) values (99,'" + id + dvean13(id) + "')");
    try {
        Import(TestDataPath("nfe/supplier/supplier_invoice_authorised.xml"));
        ADD_FAILURE() << "the script ran";
    } catch (const engine::EDUVUZOEngineError &e) {
        // The message names compra2, which shows that the script got as far as the installments
        // and did not stop at an earlier statement.
        EXPECT_NE(std::string(e.what()).find("compra2"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Rows("compra") + Rows("compra1") + Rows("cliente"), 0);
    // Only the row planted above remains; the installments that went in before the failure are
    // gone too.
    EXPECT_EQ(Rows("compra2"), 1);
    // The company rows the import read stay open, as in the running desk.
    ASSERT_TRUE(FDm->tblsistema.Active());
    // Begins and commits an empty transaction to show that the failed import left none open on
    // dbdados.
    engine::TTransactionGuard guard(FDm->dbdados);
    guard.Commit();
}

TEST_F(PurchaseImportTest, AProcessKilledBeforeTheCommitLeavesOnlyTheCounters) {
    const std::string path = TestDataPath("nfe/supplier/supplier_invoice_authorised.xml");
    // cliente, compra, three items, three installments.
    for (int statements = 1; statements <= 8; ++statements) {
        SCOPED_TRACE(statements);
        // The child copies the parent's open engine and data module, so it must give them up
        // before doing its own work; the parent only waits until the child has ended.
        const pid_t child = fork();
        if (child == 0) {
            try {
                BecomeOtherProcess();
                // Drives the import by hand: Build draws the numbers and writes the script, and
                // the statements are then run one at a time so that the process can die between
                // any two.
                PurchaseImport import(*FDm, *FPorts);
                if (!import.Build(path, 0, 0, 0).Imported())
                    _exit(2);
                const std::string script = lertexto(import.Script().Path());
                // Opens the transaction and is not committed in the child, so none of the
                // statements may survive.
                engine::TTransactionGuard guard(FDm->dbdados);
                std::size_t at = 0;
                for (int i = 0; i < statements; ++i) {
                    // The script holds one statement per line; the 2 added below steps over the
                    // carriage return and line feed.
                    const std::size_t end = script.find("\r\n", at);
                    FDm->qru.Close();
                    FDm->qru.SetSQL(script.substr(at, end - at));
                    FDm->qru.ExecSQL();
                    at = end + 2;
                }
                // SIGKILL cannot be caught, so no destructor runs and the guard has no chance to
                // roll back. What the next reader sees depends on what the engine left on disk.
                raise(SIGKILL);
            } catch (...) {
            }
            // Reached only when something threw before the kill. _exit skips the fixture's
            // teardown, which would otherwise act on the folder the parent still uses; the codes 2
            // and 3 tell the parent where the child stopped.
            _exit(3);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // A child that ended by itself proves nothing about a crash, so the test stops and shows
        // its status.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_EQ(Rows("compra") + Rows("compra1") + Rows("compra2") + Rows("cliente"), 0);
        // The counters are written outside the transaction and survive it. Each child spends one
        // purchase number and three payable numbers: after the second pass they stand at 2 and 9 +
        // 3 * 2 = 15.
        EXPECT_EQ(Value("select COMPRA_Numero_sequencial from sistema", "COMPRA_Numero_sequencial"),
                  std::to_string(statements));
        EXPECT_EQ(Value("select CR_Numero_sequencial from sistema", "CR_Numero_sequencial"),
                  std::to_string(9 + 3 * statements));
    }
    // After eight killed processes the same invoice still imports, so no lock and no trace of a
    // posted invoice stands in the way.
    ASSERT_TRUE(Import(path).Imported());
}

// Matching: the products a look-up finds, and the statements an item adds.
class ItemMatching : public PurchaseImportTest {
protected:
    void SetUp() override {
        PurchaseImportTest::SetUp();
        // Product 1 has a GTIN that product 3 carries inside its ref, so the order of the look-ups
        // decides between them.
        CompanySql("insert into produtos (codigo,ref,ref3,barra,custo,venda,ncm,CEST) values "
                   "(1,'A-1','','7891000000014',8,10,'10063021','1700100')");
        // The ncm and CEST columns are left out and stay null, which the NcmNulo and CestNulo
        // checks rely on. The doubled quote stores the ref X'9.
        CompanySql("insert into produtos (codigo,ref,ref3,barra,custo,venda) values (2,'X''9','R-3','',0,5)");
        CompanySql("insert into produtos (codigo,ref,barra) values (3,'7891000000014-REF','7890000000000')");
    }
};

TEST_F(ItemMatching, LooksUpByGtinThenBySupplierCodes) {
    // A query of its own on the same session and database as qru, so the look-ups leave qru as it
    // was.
    engine::TDUVUZOQuery lookup;
    lookup.SetSessionName(FDm->qru.SessionName());
    lookup.SetDatabaseName(FDm->qru.DatabaseName());
    const struct {
        const char *Gtin, *Ref;
        int Codigo;
    } cases[] = {
        {"7891000000014", "7891000000014-REF", 1}, // a registered GTIN beats a ref
        {"SEM GTIN", "R-3", 2},                    // through ref3
        {"", "X'9", 2},                            // a quote in the code is a character
        {"7899999999999", "A-1", 1},               // an unknown GTIN falls back on ref
        {"SEM GTIN", "NADA", 0},
    };
    for (const auto &c : cases) {
        const MatchedProduct found = LocateProduct(lookup, c.Gtin, c.Ref);
        // Codigo 0 means that no product was found, as for NADA.
        EXPECT_EQ(found.Codigo, c.Codigo) << c.Gtin << " " << c.Ref;
    }
    const MatchedProduct first = LocateProduct(lookup, "7891000000014", "");
    // The match also brings the product's cost and price, from which ItemStatements can work out
    // its margin.
    EXPECT_EQ(first.Custo, 8);
    EXPECT_EQ(first.Venda, 10);
    EXPECT_FALSE(first.NcmNulo || first.CestNulo);
    const MatchedProduct second = LocateProduct(lookup, "", "R-3");
    EXPECT_TRUE(second.NcmNulo && second.CestNulo);
}

// Makes an invoice item with texts that need work on the way to SQL: an apostrophe in the code,
// accents in the description and a unit of seven letters that is cut to five. The line total is
// passed in and not calculated, so callers keep it equal to quantity times price.
nfe::TDetCollectionItem Item(double Qtde, double Unit, double Prod) {
    nfe::TDetCollectionItem det;
    det.Prod.cProd = "C'1";
    det.Prod.cEAN = "SEM GTIN";
    det.Prod.xProd = "Pão de açúcar";
    det.Prod.NCM = "19052090";
    det.Prod.CEST = "1700100";
    det.Prod.uCom = "UNIDADE";
    det.Prod.qCom = rtl::Currency::FromExtended(Qtde);
    det.Prod.vUnCom = Unit;
    det.Prod.vProd = rtl::Currency::FromExtended(Prod);
    return det;
}

TEST(ItemStatementsTest, GoldenStatementsOfMatchedAndUnmatchedItems) {
    // Purchase 12, item 3, supplier 25 and the purchase date; they reappear in every expected
    // insert.
    const ItemContext context{12, 3, 25, rtl::EncodeDate(2024, 3, 14)};
    const std::string tail = "'C 1','Pao de acucar','19052090','UNIDA','SEM GTIN',true,true,25,'2024-03-14',false,";
    // Holds what the cases have in common. Each case gives only the columns from codigo to venda,
    // and the tail supplies the folded texts, the flags, supplier and date.
    const auto row = [&](const std::string &Values) {
        return "insert into compra1(numero,item,codigo,qtde,custo,VL_Frete,VL_Seguro,VL_Desconto,ICMS_VL_ICMSST,"
               "IPI_valor,VL_Despesas,custoreal,margem,venda,refnfe,descricaonfe,ncmnfe,unnfe,barranfe,atualizarpreco,"
               "atualizarcusto,codigo_fornecedor,data_compra,baixado,vBCSTRet,vICMSSTRet,pST,CEST) values(12,3," +
               Values + tail + "0.00000,0.00000,0.00000,'1700100');";
    };
    // Over a quantity of 10 the charges become 1.00 freight, 0.50 insurance, 0.30 other, 0.80
    // discount, 2.00 ICMS-ST and 0.20 IPI per unit. The real cost is 4 + 1 + 0.5 + 0.3 - 0.8 + 2 +
    // 0.2 = 7.20.
    nfe::TDetCollectionItem charged = Item(10, 4, 40);
    charged.Prod.vFrete = rtl::Currency::FromInt(10);
    charged.Prod.vSeg = rtl::Currency::FromInt(5);
    charged.Prod.vOutro = rtl::Currency::FromInt(3);
    charged.Prod.vDesc = rtl::Currency::FromInt(8);
    charged.Imposto.ICMS.vICMSST = rtl::Currency::FromInt(20);
    charged.Imposto.IPI.vIPI = rtl::Currency::FromInt(2);
    ItemPricingSettings byPrice;
    // Takes the margin from the product's own figures: cost 8 and price 10 give 25 percent, so a
    // cost of 4 sells at 5. With a product cost of 0 there is nothing to divide by and the default
    // of 50 applies.
    byPrice.AtualizarPrecoPelaVenda = true;
    // The 30 is the margin in percent: 4 * 1.30 = 5.20.
    ItemPricingSettings configured{false, true, true, true, 30};
    // The price is worked out from custo and not custoreal: the charged item sells at 4 * 1.5 = 6,
    // although its real cost is 7.20. With a quantity of 0 the shares are written as 0 and the
    // cost stays 4. Updates that fill a product's null codes come before the insert.
    const struct {
        const char *Name;
        nfe::TDetCollectionItem Det;
        MatchedProduct Produto;
        ItemPricingSettings Config;
        std::vector<std::string> Expected;
    } cases[] = {
        {"unmatched, default margin",
         Item(2, 4, 8),
         {},
         {},
         {row("null,2.00000,4.00000,0.00000,0.00000,0.00000,0.00000,0.00000,0.00000,4.00000,50.00000,6.00000,")}},
        {"unmatched under the configured margin",
         Item(2, 4, 8),
         {},
         configured,
         {row("null,2.00000,4.00000,0.00000,0.00000,0.00000,0.00000,0.00000,0.00000,4.00000,30.00000,5.20000,")}},
        {"cost 8 and price 10: margin 25, 4 sells at 5; codes kept",
         Item(2, 4, 8),
         {7, 8, 10, false, false},
         byPrice,
         {row("7,2.00000,4.00000,0.00000,0.00000,0.00000,0.00000,0.00000,0.00000,4.00000,25.00000,5.00000,")}},
        {"missing codes filled; charges spread per unit",
         charged,
         {7, 0, 5, true, true},
         byPrice,
         {"update produtos set ncm='19052090' where codigo=7;", "update produtos set cest='1700100' where codigo=7;",
          row("7,10.00000,4.00000,1.00000,0.50000,0.80000,2.00000,0.20000,0.30000,7.20000,50.00000,6.00000,")}},
        {"a quantity of 0 divides nothing",
         Item(0, 4, 8),
         {},
         {},
         {row("null,0.00000,4.00000,0.00000,0.00000,0.00000,0.00000,0.00000,0.00000,4.00000,50.00000,6.00000,")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ItemStatements(c.Det, c.Produto, c.Config, context), c.Expected) << c.Name;

    // An item without NCM or CEST leaves a product's null codes null.
    nfe::TDetCollectionItem bare = Item(1, 1, 1);
    bare.Prod.NCM.clear();
    bare.Prod.CEST.clear();
    // One statement means the insert alone; the matched product has both codes null, but there is
    // nothing to fill them with.
    EXPECT_EQ(ItemStatements(bare, {7, 0, 0, true, true}, {}, context).size(), 1u);
}

} // namespace
} // namespace app
