// The component's own document set: it reads the component's settings,
// saves through the component's folders, signs through its facade, mails
// through its mail sender and prints through its DANFE.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fakes.h"
#include "nfe/services/nfe_component.h"
#include "nfe/writer/document_set.h"
#include "platform/rtl/xml_declaration.h"
#include "temp_folder.h"
#include "test_data.h"
#include "test_files.h"

namespace nfe {
namespace {

// Writes back the document it was given, keyed by its number.
class EchoWriter : public NFeDocumentWriter {
public:
    // Also stores the ID in the document itself. The number is padded to nine digits, so 3 becomes
    // 000000003 and the key has 44 digits, the same as Invoice builds for that number. Numbers
    // must be positive and have at most nine digits, since the padding length is an unsigned
    // subtraction.
    NFeWriterResult GerarXml(TNFe &NFe, const NFeWriterOptions &Opcoes) override {
        NFe.infNFe.ID = "NFe3524035871652300011955001" + std::string(9 - std::to_string(NFe.Ide.nNF).size(), '0') +
                        std::to_string(NFe.Ide.nNF) + "1000000000";
        NFeWriterResult r;
        // Holds just the number and no emit group, so text such as the issuer's name in a saved
        // file can't have come from this writer.
        r.ArquivoFormatoXML = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe xmlns=\"http://www.portalfiscal.inf.br/"
                              "nfe\"><infNFe Id=\"" +
                              NFe.infNFe.ID + "\" versao=\"4.00\"><ide><nNF>" + std::to_string(NFe.Ide.nNF) +
                              "</nNF></ide></infNFe></NFe>";
        // One line per document without a line break; the header line and the CRLFs seen in the
        // saved TXT are added by the document set.
        if (Opcoes.GerarTXTSimultaneamente)
            r.ArquivoFormatoTXT = "B|" + std::to_string(NFe.Ide.nNF) + "|";
        return r;
    }
};

// One invoice as a caller would load it, with no XML declaration and a newline at the end so that
// several can be joined into one string. The name holds the UTF-8 bytes of "ç"; the "o" after \xA7
// is not a hex digit, so the escape ends there.
std::string Invoice(int nNF) {
    return "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe3524035871652300011955001" +
           std::string(9 - std::to_string(nNF).size(), '0') + std::to_string(nNF) +
           "1000000000\" versao=\"4.00\"><ide><nNF>" + std::to_string(nNF) +
           "</nNF></ide><emit><CNPJ>58716523000119</CNPJ><xNome>A\xC3\xA7o</xNome></emit></infNFe></NFe>\n";
}

// A component with its own temporary folder, a recording security facade and the echo writer.
// `nfe` owns the facade; `ssl` is a plain pointer to it for reading the recorded calls, taken
// before the move and valid only while `nfe` lives.
struct Component {
    testsupport::TempFolder folder;
    RecordingSecurity *ssl;
    std::unique_ptr<TDfxNFe> nfe;
    EchoWriter writer;

    Component() {
        auto facade = std::make_unique<RecordingSecurity>();
        ssl = facade.get();
        nfe = std::make_unique<TDfxNFe>(std::move(facade));
        nfe->Configuracoes().Arquivos().SetPathSalvar(folder.Path() + "salvos");
        nfe->NotasFiscais()->SetWriter(&writer);
    }
    TNotasFiscais &Notas() { return *nfe->NotasFiscais(); }
};

TEST(ComponentDocumentSet, IsTheComponentsOwnAndReadsItsSettings) {
    Component c;
    ASSERT_NE(c.nfe->NotasFiscais(), nullptr);
    EXPECT_EQ(c.nfe->DocumentSet(), c.nfe->NotasFiscais());

    // Model, environment and DANFE type are set before Add, because the new document takes its
    // starting values from them at that point.
    c.nfe->Configuracoes().Geral().SetModeloDF(moNFCe);
    c.nfe->Configuracoes().WebServices().Ambiente = taProducao;
    RecordingDanfe danfe;
    danfe.Tipo = tiNFCe;
    c.nfe->SetDANFE(&danfe);
    const TNFe &nova = c.Notas().Add().NFe();
    EXPECT_EQ(nova.Ide.modelo, 65);
    EXPECT_EQ(nova.Ide.tpAmb, taProducao);
    EXPECT_EQ(nova.Ide.tpImp, tiNFCe);

    // The DANFE sees the set's documents and prints them.
    ASSERT_TRUE(c.Notas().LoadFromString(Invoice(1)));
    // The document added above is index 0 and the loaded invoice index 1, so loading appends to
    // the set and does not replace it.
    EXPECT_EQ(static_cast<NFeComponentView &>(*c.nfe).DocumentCount(), 2);
    EXPECT_EQ(static_cast<NFeComponentView &>(*c.nfe).Document(1).Ide.nNF, 1);
    c.Notas().ImprimirPDF();
    c.Notas()[1].Imprimir();
    EXPECT_EQ(danfe.Printed, (std::vector<std::string>{"DANFEPDF(all)", "DANFE(one)"}));
    // `danfe` is declared after `c` and so is destroyed first; detaching it keeps the component
    // from holding a pointer to a dead object.
    c.nfe->SetDANFE(nullptr);
}

TEST(ComponentDocumentSet, SavesXmlAndTxtFiles) {
    Component c;
    ASSERT_TRUE(c.Notas().LoadFromString(Invoice(1) + Invoice(2)));
    const std::string pasta = c.folder.Path() + "out/";
    // With two documents in the set, just the folder of this path is used. Each file is named by
    // its own NumID, and uma.xml must not appear.
    ASSERT_TRUE(c.Notas().GravarXML(pasta + "uma.xml"));
    for (int i = 0; i < 2; ++i) {
        const std::string arquivo = pasta + c.Notas()[i].NumID() + "-nfe.xml";
        const std::string xml = testsupport::ReadFileBytes(arquivo);
        // The loaded text had no declaration, so saving has to add one, and exactly one: the
        // search from position 1 would find a second.
        EXPECT_TRUE(xml.starts_with(rtl::XmlDeclarationUtf8)) << arquivo;
        EXPECT_EQ(xml.find("<?xml", 1), std::string::npos) << arquivo;
        EXPECT_NE(xml.find("<nNF>" + std::to_string(i + 1) + "</nNF>"), std::string::npos) << arquivo;
        // The issuer's name is in the loaded XML but not in the echo writer's output, so the file
        // must hold the loaded document with its UTF-8 bytes unchanged.
        EXPECT_NE(xml.find("A\xC3\xA7o"), std::string::npos) << arquivo;
    }
    EXPECT_FALSE(std::filesystem::exists(pasta + "uma.xml"));

    // Without a path the file goes to the folder given to SetPathSalvar, under the name NFe.TXT.
    // The 2 in its first line is the number of documents.
    ASSERT_TRUE(c.Notas().GravarTXT());
    EXPECT_EQ(testsupport::ReadFileBytes(c.folder.Path() + "salvos/NFe.TXT"), "NOTA FISCAL|2\r\nB|1|\r\nB|2|\r\n");
}

TEST(ComponentDocumentSet, SignsThroughTheFacadeAndMailsThroughTheSender) {
    Component c;
    c.nfe->Configuracoes().Arquivos().Salvar = false;
    ASSERT_TRUE(c.Notas().LoadFromString(Invoice(3)));
    // Drops the calls recorded so far, so the comparison covers Assinar alone.
    c.ssl->Calls.clear();
    c.Notas().Assinar();
    // The CNPJ checked against the certificate is the one in the invoice's emit group, and the
    // check comes before the signature.
    EXPECT_EQ(c.ssl->Calls, (std::vector<std::string>{"ValidarCNPJCertificado=58716523000119", "Assinar=NFe/infNFe"}));

    // Even a handler that does nothing turns off the certificate's CNPJ check; the signature is
    // still made once.
    c.nfe->SetOnAntesDeAssinar([](std::string &, const std::string &, const std::string &, const std::string &,
                                  const std::string &, const std::string &) {});
    c.ssl->Calls.clear();
    c.Notas().Assinar();
    EXPECT_EQ(c.ssl->Calls, std::vector<std::string>{"Assinar=NFe/infNFe"});

    RecordingMail mail;
    c.nfe->SetMAIL(&mail);
    c.Notas()[0].EnviarEmail("a@127.0.0.1", "Nota");
    const std::string nome = c.Notas()[0].NumID() + "-nfe.xml";
    // Looks for the attachment among the recorded calls wherever it stands: it must carry the
    // document's file name and content that starts with an XML declaration.
    EXPECT_NE(std::find_if(mail.Calls.begin(), mail.Calls.end(),
                           [&](const std::string &call) { return call.starts_with("Attach " + nome + " <?xml"); }),
              mail.Calls.end());
    // `mail` goes out of scope before `c`, so it is detached first.
    c.nfe->SetMAIL(nullptr);
}

} // namespace
} // namespace nfe
