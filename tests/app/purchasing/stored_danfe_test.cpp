// The DANFE of a purchase's stored invoice: read from the data folder (on
// disk, or through the suite's file server for a remote database), loaded
// alone into the NF-e component and printed, first through a recording
// printer that notes which invoices each print job held, then through the
// real printer into a PDF file read back with pdftotext.
#include "app/purchasing/stored_danfe.h"

#include <QPrinter>
#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/purchase_commands.h"
#include "app/purchasing/suite_client.h"
#include "data_module_fixture.h"
#include "fake_suite_server.h"
#include "invoice_xpath.h"
#include "pdf_text.h"
#include "qt_application.h"
#include "recording_danfe.h"
#include "scripted_ui.h"
#include "suite_fakes.h"
#include "test_data.h"

namespace app::testing {
namespace {

namespace fs = std::filesystem;

const std::string SupplierInvoice = "nfe/supplier/supplier_invoice_authorised.xml";
const std::string OtherInvoice = "nfe/samples/nfe_layout4_com_prot.xml";

// The access key of a sample, read by libxml2.
std::string KeyOf(const std::string &Sample) {
    return testsupport::InvoiceXPath(testsupport::TestDataPath(Sample)).Text("//n:infNFe/@Id").substr(3);
}

// Each print job with the keys of the invoices the component held for it.
class KeysPrinted : public testsupport::RecordingDanfe {
public:
    std::vector<std::vector<std::string>> Jobs;
    void ImprimirDANFE(nfe::TNFe *NFE) override {
        RecordingDanfe::ImprimirDANFE(NFE);
        std::vector<std::string> keys;
        for (int i = 0; i < DfxNFe()->DocumentCount(); ++i)
            keys.push_back(DfxNFe()->Document(i).infNFe.ID.substr(3));
        Jobs.push_back(keys);
    }
};

// Purchases 1 and 2 stored with the two samples, 3 naming no file, 4 a file
// that is not there and 5 a file holding no invoice.
class StoredDanfe : public Workstation {
protected:
    void SetUp() override {
        Workstation::SetUp();
        OpenLocalCompany();
        const std::pair<int, std::string> purchases[] = {{1, KeyOf(SupplierInvoice) + ".xml"},
                                                         {2, KeyOf(OtherInvoice) + ".xml"},
                                                         {3, ""},
                                                         {4, "35000000000000000000550010000000011000000010.xml"},
                                                         {5, "vazio.xml"}};
        for (const auto &[numero, arquivo] : purchases)
            CompanySql("insert into compra (numero, status, tipo, Arquivo_XML) values (" + std::to_string(numero) +
                       ", 'B', 0, '" + arquivo + "')");
        FFacts.emplace(*FDm);
        FSuite.emplace(SuiteSettings{}, *FFacts);
        FDmdfx.emplace(*FDm, FDialogs);
        Store(LocalFolder(), SupplierInvoice);
        Store(LocalFolder(), OtherInvoice);
        std::ofstream(LocalFolder() + "/vazio.xml", std::ios::binary) << "<nada>sem nota</nada>";
        FDmdfx->nfe.SetDANFE(&FPrinted);
        OpenPurchaseTables(*FDm);
    }
    void TearDown() override {
        FDmdfx.reset();
        Workstation::TearDown();
    }

    std::string LocalFolder() const { return FSuite->pastadados() + "/xml/compras"; }
    static void Store(const std::string &Folder, const std::string &Sample, std::string Name = {}) {
        fs::create_directories(Folder);
        if (Name.empty())
            Name = KeyOf(Sample) + ".xml";
        fs::copy_file(testsupport::TestDataPath(Sample), Folder + "/" + Name, fs::copy_options::overwrite_existing);
    }
    void Print(int Numero, const TSuiteClient &Suite) {
        ASSERT_TRUE(FDm->tblcompra.Locate("numero", db::Variant(Numero)));
        imprimirdanfe(*FDm, *FDmdfx, Suite, FScripted);
    }
    std::vector<std::string> Notices() const {
        std::vector<std::string> texts;
        for (const ShownMessage &m : FScripted.Messages) {
            EXPECT_TRUE(m.Beeped) << m.Line1;
            EXPECT_EQ(m.Tipo, Notice) << m.Line1;
            texts.push_back(m.Line1);
        }
        return texts;
    }

    ScriptedUi FScripted;
    Dialogs FDialogs;
    std::optional<TdmSessionFacts> FFacts;
    std::optional<TSuiteClient> FSuite;
    std::optional<Tdmdfx> FDmdfx;
    KeysPrinted FPrinted;
};

TEST_F(StoredDanfe, EachPurchasePrintsItsOwnInvoiceOnce) {
    // What the import left in the component does not print along.
    ASSERT_TRUE(FDmdfx->nfe.NotasFiscais()->LoadFromFile(testsupport::TestDataPath(OtherInvoice)));
    Print(1, *FSuite);
    Print(2, *FSuite);
    Print(1, *FSuite);
    EXPECT_TRUE(Notices().empty());
    EXPECT_EQ(FPrinted.Printed, (std::vector<std::string>{"DANFE(all)", "DANFE(all)", "DANFE(all)"}));
    EXPECT_EQ(FPrinted.Jobs, (std::vector<std::vector<std::string>>{
                                 {KeyOf(SupplierInvoice)}, {KeyOf(OtherInvoice)}, {KeyOf(SupplierInvoice)}}));
}

// The NF-e layer's refusal of a stored invoice reaches the window that
// catches it in the desk's code page, as every message does.
TEST_F(StoredDanfe, AnInvoiceTheReaderRefusesRaisesItsMessageInTheDesksText) {
    std::string invoice = testsupport::ReadTestData(SupplierInvoice);
    for (size_t at; (at = invoice.find(" versao=\"4.00\"")) != std::string::npos;)
        invoice.erase(at, 15);
    std::ofstream(LocalFolder() + "/sem_versao.xml", std::ios::binary) << invoice;
    CompanySql("insert into compra (numero, status, tipo, Arquivo_XML) values (6, 'B', 0, 'sem_versao.xml')");
    FDm->tblcompra.Refresh();
    try {
        Print(6, *FSuite);
        ADD_FAILURE() << "printed an invoice without its version";
    } catch (const std::exception &e) {
        EXPECT_EQ(std::string(e.what()), "N\xE3o encontrei o atributo: versao");
    }
    EXPECT_TRUE(FPrinted.Printed.empty());
}

TEST_F(StoredDanfe, WithoutAStoredInvoiceNothingPrints) {
    const struct {
        const char *Name;
        int Numero; // 0: no purchase at all
        const char *Notice;
    } cases[] = {
        {"no file named", 3, SemXmlParaDanfe},
        {"missing file", 4, SemXmlParaDanfe},
        {"a file without an invoice", 5, SemXmlParaDanfe},
        {"no purchase", 0, SemCompraParaDanfe},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        FScripted = {};
        // A previous invoice stays loaded until a print replaces it.
        ASSERT_TRUE(FDmdfx->nfe.NotasFiscais()->LoadFromFile(testsupport::TestDataPath(SupplierInvoice)));
        if (c.Numero == 0) {
            CompanySql("delete from compra");
            FDm->tblcompra.Refresh();
            imprimirdanfe(*FDm, *FDmdfx, *FSuite, FScripted);
        } else {
            Print(c.Numero, *FSuite);
        }
        EXPECT_EQ(Notices(), std::vector<std::string>{c.Notice});
    }
    EXPECT_TRUE(FPrinted.Printed.empty());
}

// A remote database: the XML comes from the suite's file server, never from
// the disk of the workstation; with the server gone the purchase has no XML.
TEST_F(StoredDanfe, ARemoteDatabaseReadsTheInvoiceFromTheFileServer) {
    testsupport::TempFolder root;
    testsupport::FakeSuiteServer server(root.Path());
    FakeSessionFacts facts;
    facts.IsRemote = true;
    facts.Dados = "d:\\dados";
    facts.Host = "127.0.0.1";
    SuiteSettings settings;
    settings.FileServerPort = server.Port();
    const TSuiteClient remote(settings, facts);
    // The server's file under purchase 1's name holds the other invoice.
    Store(server.LocalFolder("d:\\dados\\xml\\compras"), OtherInvoice, KeyOf(SupplierInvoice) + ".xml");

    Print(1, remote);
    EXPECT_TRUE(Notices().empty());
    EXPECT_EQ(FPrinted.Jobs, (std::vector<std::vector<std::string>>{{KeyOf(OtherInvoice)}}));
    ASSERT_FALSE(server.Requests().empty());
    EXPECT_EQ(server.Requests().back().Tipo, "RECTXT");

    server.Shutdown();
    Print(1, remote);
    EXPECT_EQ(Notices(), std::vector<std::string>{SemXmlParaDanfe});
    EXPECT_EQ(FPrinted.Jobs.size(), 1u);
}

// The real printer, printing into a PDF file: the page shows the access key
// in groups of four, the supplier and every item's description as the
// invoice gives them.
TEST_F(StoredDanfe, TheRealPrinterPrintsTheStoredInvoice) {
    testsupport::EnsureQtApplication();
    nfe::TDfxNFeDANFeRL &danfe = FDmdfx->danfe;
    FDmdfx->nfe.SetDANFE(&danfe);
    danfe.MostraPreview = false;
    danfe.MostraStatus = false;
    const std::string pdf = FFolder.File("danfe.pdf");
    danfe.CriarImpressora = [pdf] {
        auto printer = std::make_unique<QPrinter>();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QString::fromStdString(pdf));
        return printer;
    };
    Print(1, *FSuite);
    EXPECT_TRUE(Notices().empty());
    const std::string text = testsupport::PdfText(pdf);
    ASSERT_FALSE(text.empty());

    const testsupport::InvoiceXPath invoice(testsupport::TestDataPath(SupplierInvoice));
    const std::string key = KeyOf(SupplierInvoice);
    std::string grouped;
    for (std::size_t i = 0; i < key.size(); i += 4)
        grouped += (i ? " " : "") + key.substr(i, 4);
    EXPECT_NE(text.find(grouped), std::string::npos) << grouped << "\n" << text;
    EXPECT_NE(text.find(invoice.Text("//n:emit/n:xNome")), std::string::npos) << text;
    const int items = invoice.Count("//n:det");
    ASSERT_GT(items, 0);
    for (int i = 1; i <= items; ++i) {
        const std::string description = invoice.Text("//n:det[" + std::to_string(i) + "]/n:prod/n:xProd");
        EXPECT_NE(text.find(description), std::string::npos) << description;
    }
}

} // namespace
} // namespace app::testing
