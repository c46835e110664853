// The NF-e component and its document set printing through the real DANFE
// printer: every print slot they call lands in a PDF file, a mail attaches
// the file the printer names, and a new document takes the printer's kind.
#include <gtest/gtest.h>

#include <QPrinter>

#include <algorithm>
#include <filesystem>

#include "nfe/danfe/danfe_rl.h"
#include "nfe/services/component_links.h"
#include "nfe/services/nfe_component.h"
#include "nfe/writer/document_set.h"
#include "printer_fixtures.h"
#include "report_fixtures.h"
#include "test_data.h"

namespace nfe {
namespace {

using namespace nfe::testing;

// The invoice carries just a key, a number and an issuer. The Id comes from KeyFor, so tests can
// rebuild a document's file name from nNF. The closing newline separates documents when several
// are joined into one string.
std::string Invoice(int nNF) {
    return "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe" + KeyFor(nNF) +
           "\" versao=\"4.00\"><ide><nNF>" + std::to_string(nNF) +
           "</nNF></ide><emit><CNPJ>12345678000190</CNPJ><xNome>Distribuidora</xNome></emit></infNFe></NFe>\n";
}

// Records the attachments passed by file name and ignores the rest. A mail attaching a stream
// would leave Files empty and fail the comparison. The clearing calls leave Files alone, so the
// record outlives any cleanup around sending.
class AttachmentsMail : public MailSender {
public:
    std::vector<std::string> Files;
    void Clear() override {}
    void AddAddress(const std::string &) override {}
    void SetSubject(const std::string &) override {}
    void SetBody(const std::string &) override {}
    void SetAltBody(const std::string &) override {}
    void ClearAttachments() override {}
    void AddAttachment(rtl::TStream &, const std::string &) override {}
    void AddAttachmentFile(const std::string &FileName) override { Files.push_back(FileName); }
    void AddCC(const std::string &) override {}
    void AddReplyTo(const std::string &) override {}
    void Send() override {}
};

class PrintContract : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because QPrinter needs a running Qt application.
        report::testing::EnsureQtApplication();
        // The folder takes the running test's name, so tests do not find each other's PDFs.
        FFolder = report::testing::TempPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(FFolder);
        FNFe.Configuracoes().Arquivos().Salvar = false;
        FNFe.SetDANFE(&FDanfe);
        FDanfe.FormRetrato = TestFormClass(1);
        FDanfe.SetPathPDF(FFolder);
        FDanfe.MostraStatus = false;
        FDanfe.MostraPreview = false;
        // Sends paper printing to one fixed PDF file instead of a device. Each job reuses the same
        // name, so its result has to be read before the next job.
        FDanfe.CriarImpressora = [this] {
            auto printer = std::make_unique<QPrinter>();
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(QString::fromStdString(FFolder + "/impressora.pdf"));
            return printer;
        };
        // Leaves 1234 at index 0 and 1235 at index 1, which the tests rely on. A failed load here
        // also keeps the test body from running.
        ASSERT_TRUE(FNFe.NotasFiscais()->LoadFromString(Invoice(1234) + Invoice(1235)));
    }

    // Returns the raw text after "Pages:", padding included, which is why the expected strings
    // start with spaces. With the line break 18 characters after the label's start, 18 - 6 = 12
    // characters are kept: eleven spaces and the digit. Without the label the result is empty and
    // matches no count.
    std::string Pages(const std::string &pdf) {
        const std::string info = PdfInfo(pdf);
        const auto pos = info.find("Pages:");
        return pos == std::string::npos ? "" : info.substr(pos + 6, info.find('\n', pos) - pos - 6);
    }

    std::string FFolder;
    TDfxNFe FNFe;
    TDfxNFeDANFeRL FDanfe;
};

TEST_F(PrintContract, TheSetAndItsDocumentsPrintThroughThePrinter) {
    TNotasFiscais &notas = *FNFe.NotasFiscais();
    notas.Imprimir();
    EXPECT_EQ(Pages(FFolder + "/impressora.pdf"), "           2");
    // Without the removal, a print that wrote nothing would pass on the previous job's file.
    std::filesystem::remove(FFolder + "/impressora.pdf");
    notas.ImprimirCancelado();
    EXPECT_EQ(Pages(FFolder + "/impressora.pdf"), "           2");
    // The cancelled mark holds for that one print; left set, it would carry over to later ones.
    EXPECT_FALSE(FDanfe.Cancelada);
    std::filesystem::remove(FFolder + "/impressora.pdf");
    notas[1].Imprimir();
    EXPECT_EQ(Pages(FFolder + "/impressora.pdf"), "           1");

    notas.ImprimirPDF();
    // One file per document, with the names joined by a line break and none after the last.
    EXPECT_EQ(FDanfe.ArquivoPDF(),
              FFolder + "/" + KeyFor(1234) + "-nfe.pdf\r\n" + FFolder + "/" + KeyFor(1235) + "-nfe.pdf");
    notas[1].ImprimirPDF();
    // The list is replaced by each PDF print, not extended.
    EXPECT_EQ(FDanfe.ArquivoPDF(), FFolder + "/" + KeyFor(1235) + "-nfe.pdf");
    // 1235 is printed padded to nine digits in groups of three.
    EXPECT_NE(PdfText(FDanfe.ArquivoPDF()).find("Nota 000.001.235"), std::string::npos);
}

TEST_F(PrintContract, TheComponentPrintsItsEventsAndVoiding) {
    FNFe.EventoNFe().Evento.New() = MakeEvent(teCancelamento, KeyFor(1235), "ID110111" + KeyFor(1235) + "01");
    FNFe.ImprimirEventoPDF();
    // The file name is the event's Id without its "ID" prefix.
    const std::string evento = FFolder + "/110111" + KeyFor(1235) + "01-procEventoNFe.pdf";
    EXPECT_EQ(FDanfe.ArquivoPDF(), evento);
    // Paired with the loaded invoice of its key.
    EXPECT_NE(PdfText(evento).find("Distribuidora"), std::string::npos);
    FNFe.ImprimirEvento();
    EXPECT_EQ(Pages(FFolder + "/impressora.pdf"), "           1");

    // Nothing is filled in for the voiding yet, so the print must leave an empty name and not the
    // event's.
    FNFe.ImprimirInutilizacaoPDF();
    EXPECT_EQ(FDanfe.ArquivoPDF(), "");
    // The last eighteen digits hold the range 10 to 20 as two nine-digit numbers, matching the
    // fields set next.
    FNFe.InutNFe().ID = "ID35191234567800019055001000000010000000020";
    FNFe.InutNFe().RetInutNFe.nNFIni = 10;
    FNFe.InutNFe().RetInutNFe.nNFFin = 20;
    FNFe.ImprimirInutilizacaoPDF();
    const std::string inut = FFolder + "/35191234567800019055001000000010000000020-procInutNFe.pdf";
    EXPECT_EQ(FDanfe.ArquivoPDF(), inut);
    EXPECT_NE(PdfText(inut).find("10 a 20"), std::string::npos);
}

TEST_F(PrintContract, AMailAttachesThePrintersFileAndNewDocumentsTakeItsKind) {
    AttachmentsMail mail;
    FNFe.SetMAIL(&mail);
    FNFe.NotasFiscais()->GetItem(0).EnviarEmail("a@127.0.0.1", "Nota");
    // Unhooks the sender, a local of this test, so the component keeps no pointer to it after the
    // test ends.
    FNFe.SetMAIL(nullptr);
    EXPECT_EQ(mail.Files, std::vector<std::string>{FFolder + "/" + KeyFor(1234) + "-nfe.pdf"});
    EXPECT_TRUE(std::filesystem::exists(mail.Files.front()));

    // Two different kinds in turn, so a fixed default could not satisfy both passes.
    for (TnfxTipoImpressao tipo : {tiPaisagem, tiRetrato}) {
        FDanfe.SetTipoDANFE(tipo);
        EXPECT_EQ(FNFe.NotasFiscais()->Add().NFe().Ide.tpImp, tipo);
    }
}

// The road of a stored invoice: its file and a stored cancellation of it,
// read into the component, print together.
TEST_F(PrintContract, StoredFilesPrintThroughTheComponent) {
    TNotasFiscais &notas = *FNFe.NotasFiscais();
    // Drops the two invoices loaded by SetUp, leaving the stored one as the only candidate for the
    // event.
    notas.Clear();
    ASSERT_TRUE(notas.LoadFromFile(testsupport::TestDataPath("nfe/supplier/supplier_invoice_authorised.xml")));
    // Has to equal the stored invoice's key, since the event finds its invoice by it.
    const std::string chave = "35240312845367000195550010000045121482139761";
    // Event type 110111, the key, then sequence 01, agreeing with tpEvento and nSeqEvento in the
    // XML.
    const std::string id = "ID110111" + chave + "01";
    ASSERT_TRUE(FNFe.EventoNFe().LerXMLFromString(
        "<procEventoNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><evento versao=\"1.00\">"
        "<infEvento Id=\"" +
        id + "\"><cOrgao>35</cOrgao><tpAmb>2</tpAmb><CNPJ>12845367000195</CNPJ><chNFe>" + chave +
        "</chNFe><dhEvento>2024-03-20T10:00:00-03:00</dhEvento><tpEvento>110111</tpEvento>"
        "<nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\">"
        "<descEvento>Cancelamento</descEvento><nProt>135240000000001</nProt>"
        "<xJust>Mercadoria devolvida pelo transportador</xJust></detEvento></infEvento></evento>"
        "<retEvento versao=\"1.00\"><infEvento><tpAmb>2</tpAmb><verAplic>SP_1</verAplic><cOrgao>35</cOrgao>"
        "<cStat>135</cStat><xMotivo>Evento registrado e vinculado a NF-e</xMotivo><chNFe>" +
        chave +
        "</chNFe><tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento>"
        "<dhRegEvento>2024-03-20T10:00:05-03:00</dhRegEvento><nProt>135240000000777</nProt></infEvento>"
        "</retEvento></procEventoNFe>"));
    FNFe.ImprimirEventoPDF();
    const std::string pdf = FFolder + "/110111" + chave + "01-procEventoNFe.pdf";
    // Stops here on a wrong name, as the text checks below would read a file that was not printed.
    ASSERT_EQ(FDanfe.ArquivoPDF(), pdf);
    const std::string text = PdfText(pdf);
    // The event XML has no company names, so both must come from the invoice. The protocol ending
    // in 777 and the time 10:00:05 belong to the reply; the request has 001 and 10:00:00, so
    // printing the wrong side fails. The last piece follows from tpAmb 2.
    for (const char *piece : {"CANCELAMENTO DE NF-E", "COMÉRCIO D'ÁVILA & FILHOS LTDA", "SUPERMERCADO BOA VIAGEM LTDA",
                              "Mercadoria devolvida pelo transportador", "135240000000777", "20/03/2024 10:00:05",
                              "HOMOLOGAÇÃO - SEM VALOR FISCAL"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
}

} // namespace
} // namespace nfe
