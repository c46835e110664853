/*
 * Runs the distribution, CSC and free-sending services against a test authority server and
 * compares the request sent, the answer read and the files written. A test configures the
 * component through its bench, registers a service whose Answerer builds the reply, and calls
 * Executar. It then reads the results from the service object and the traffic from sefaz. The
 * service must be registered, and its reply data filled in, before Executar runs, because the
 * answer is built while the request is being served.
 */
#include "nfe/services/distribution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "event_fixture.h"
#include "nfe/services/web_services.h"
#include "test_data.h"
#include "xml_schema_check.h"

namespace nfe {
namespace {

namespace fs = std::filesystem;

// A bench with the distribution service registered and its query fields filled. The Answerer
// captures `this` and reads `docs` at request time, so a test sets `docs` after construction and
// before Executar. The object must stay where it was built, since the registered service keeps
// that pointer.
struct Distribuicao : LoteBench {
    TDistribuicaoDFe &servico = nfe->WebServices().DistribuicaoDFe();
    std::string docs;

    Distribuicao() {
        Config().Arquivos().DownloadDFe.PathDownload = pasta.File("baixados/");
        Config().Arquivos().Salvar = true;
        testsupport::AuthorityService s{"/ws/distribuicao",
                                        WsDistribuicao,
                                        WsDistribuicao + "/nfeDistDFeInteresse",
                                        "distDFeInt_v1.01.xsd",
                                        "",
                                        "",
                                        "retDistDFeInt_v1.01.xsd"};
        s.Answerer = [this](const std::string &) { return RetDistDFeInt(docs); };
        Servico("NFe_AN_P", "NFeDistribuicaoDFe_1.01", std::move(s));
        servico.cUFAutor = 35;
        servico.CNPJCPF = "12845367000195";
        servico.ultNSU = "0";
    }
    // Walks the whole test folder, not just baixados/, so a file written to an unexpected
    // subfolder also shows up. Paths under salvos/ and stores/ are skipped. Directory iteration
    // has no defined order, hence the sort before tests compare whole lists.
    std::vector<std::string> Baixados() const {
        std::vector<std::string> nomes;
        for (const auto &e : fs::recursive_directory_iterator(pasta.Path()))
            if (e.is_regular_file() && e.path().string().find("/salvos/") == std::string::npos &&
                e.path().string().find("/stores/") == std::string::npos)
                nomes.push_back(fs::relative(e.path(), pasta.Path()).string());
        std::sort(nomes.begin(), nomes.end());
        return nomes;
    }
};

// Summaries are saved; events only with SalvarEvento; both are named.
// No SOAP header in any layout.
TEST(DistribuicaoDFe, DocumentsAreSavedBySchemaAndEventsOnlyWhenAsked) {
    for (bool salvarEvento : {false, true}) {
        SCOPED_TRACE(salvarEvento);
        Distribuicao d;
        d.Config().Arquivos().SalvarEvento = salvarEvento;
        // One of the two passes runs with ve310, so the check that the body has no "Header" also
        // covers a layout below 4.00.
        if (!salvarEvento)
            d.Config().Geral().VersaoDF = ve310;
        const std::string chave = ChaveDaNota(4512);
        d.docs = DocZip("000000000000001", "resNFe_v1.01.xsd", ResNFe(chave)) +
                 DocZip("000000000000002", "procEventoNFe_v1.00.xsd",
                        ProcEventoRegistrado(*d.ssl, "110110", chave, 1, "135250000000101"));
        ASSERT_TRUE(d.servico.Executar());
        EXPECT_TRUE(d.sefaz.Problems().empty()) << d.sefaz.Problems().front();
        EXPECT_EQ(d.sefaz.Server().Requests().at(0).Body.find("Header"), std::string::npos);
        const std::string evento = IdEvento("110110", chave, 1) + "-procEventoNFe.xml";
        // Both names are listed in both passes: ListaArqs reports the event's name even when
        // SalvarEvento is off and no file is written for it.
        EXPECT_EQ(d.servico.ListaArqs(), (std::vector<std::string>{chave + "-resNFe.xml", evento}));
        std::vector<std::string> esperados{"baixados/" + chave + "-resNFe.xml"};
        // Baixados is sorted and the event's name comes before the summary's, so it goes in front.
        // That also leaves the summary at back(), which the schema check below reads in either
        // pass.
        if (salvarEvento)
            esperados.insert(esperados.begin(), "baixados/" + evento);
        EXPECT_EQ(d.Baixados(), esperados);
        EXPECT_EQ(
            testsupport::SchemaErrors(testsupport::ReadFileBytes(d.pasta.File(esperados.back())), "resNFe_v1.01.xsd"),
            "");
        EXPECT_EQ(d.servico.retDistDFeInt().docZip.Count(), 2);
        EXPECT_EQ(d.servico.retDistDFeInt().cStat, 138);
    }
}

// Names come from the answer: a key or id that is not all digits of the
// right length writes nothing, anywhere.
TEST(DistribuicaoDFe, AHostileKeyOrIdWritesNoFile) {
    Distribuicao d;
    d.Config().Arquivos().SalvarEvento = true;
    std::string eventoHostil = ProcEventoRegistrado(*d.ssl, "110110", ChaveDaNota(4512), 1, "135250000000101");
    // Skips the four characters of Id=" and replaces the whole attribute value: "ID" plus 6 digits
    // of code, 44 of key and 2 of sequence make 54. A wrong length would leave digits behind or
    // eat into the markup that follows.
    eventoHostil.replace(eventoHostil.find("Id=\"ID") + 4, 54, "../../../fora");
    // Covers both halves of the rule: a key and an event Id that are paths, and "3524", which is
    // all digits but far short of 44.
    d.docs = DocZip("000000000000001", "resNFe_v1.01.xsd", ResNFe("../../../../tmp/fora")) +
             DocZip("000000000000002", "procEventoNFe_v1.00.xsd", eventoHostil) +
             DocZip("000000000000003", "resNFe_v1.01.xsd", ResNFe("3524"));
    // A refused name does not fail the call: the query still succeeds and just the files are left
    // out.
    ASSERT_TRUE(d.servico.Executar());
    EXPECT_TRUE(d.servico.ListaArqs().empty());
    EXPECT_EQ(d.Baixados(), std::vector<std::string>{});
    // Baixados sees only the test folder, so the place the first key points at is checked
    // separately.
    EXPECT_FALSE(fs::exists("/tmp/fora-resNFe.xml"));
    // Each match adds true as 1. Three is one log line for each refused document, so none is
    // dropped silently.
    int logados = 0;
    for (const std::string &linha : d.log)
        logados += linha.find("sem nome de arquivo válido") != std::string::npos;
    EXPECT_EQ(logados, 3);
}

TEST(DistribuicaoDFe, FileNamesBySchema) {
    const std::string chave = ChaveDaNota(4512);
    // One item has its summary, event summary and event protocol all filled at once, so the schema
    // alone decides which field the name is taken from.
    TdocZipCollectionItem item;
    // For the event summary the name is put together from type, key and sequence, with 1 padded to
    // "01". For the event protocol it is the Id without its "ID" prefix. A schema with no name of
    // its own gives an empty string.
    const struct {
        TSchemaDFe schema;
        std::string esperado;
    } casos[] = {
        {schresNFe, chave + "-resNFe.xml"},
        {schprocNFe, chave + "-nfe.xml"},
        {schresEvento, "110110" + chave + "01-resEventoNFe.xml"},
        {schprocEventoNFe, IdEvento("110110", chave, 1) + "-procEventoNFe.xml"},
        {schresCTe, ""},
    };
    item.resDFe.chDFe = chave;
    item.resEvento.chDFe = chave;
    item.resEvento.tpEvento = teCCe;
    item.resEvento.nSeqEvento = 1;
    item.procEvento.Id = "ID" + IdEvento("110110", chave, 1);
    for (const auto &c : casos) {
        item.schema = c.schema;
        EXPECT_EQ(TDistribuicaoDFe::NomeDoArquivo(item), c.esperado);
    }
}

TEST(AdministrarCSCNFCe, TheRequestGoesByteForByteAndCodes150To153AreSuccess) {
    // 150, 152 and 153 must succeed; 154 is the first code past the range and must make Executar
    // return false.
    for (int cStat : {150, 152, 153, 154}) {
        SCOPED_TRACE(cStat);
        LoteBench b;
        b.Config().Geral().SetModeloDF(moNFCe);
        b.Config().WebServices().SetUF("SP");
        testsupport::AuthorityService s{"/ws/csc", WsCsc, WsCsc + "/admCscNFCe", "", "", "", ""};
        s.Answerer = [cStat](const std::string &) {
            return "<retAdmCscNFCe xmlns=\"" + NsNFe + "\" versao=\"1.00\"><tpAmb>1</tpAmb><indOp>1</indOp><cStat>" +
                   std::to_string(cStat) +
                   "</cStat><xMotivo>Motivo</xMotivo><dadosCsc><idCsc>000001</idCsc>"
                   "<codigoCsc>A1B2C3D4E5F6</codigoCsc></dadosCsc></retAdmCscNFCe>";
        };
        b.Servico("NFCe_SP_P", "AdministrarCSCNFCe_1.00", std::move(s));
        TAdministrarCSCNFCe &csc = b.nfe->WebServices().AdministrarCSCNFCe();
        csc.RaizCNPJ = "12845367";
        csc.indOP = ioConsultaCSC;
        EXPECT_EQ(csc.Executar(), cStat <= 153);
        EXPECT_TRUE(b.sefaz.Problems().empty()) << b.sefaz.Problems().front();
        // The whole message is compared, so element order, the namespace and the absence of an XML
        // declaration are all fixed by this test.
        EXPECT_EQ(b.sefaz.Messages().at(0), "<admCscNFCe xmlns=\"" + NsNFe +
                                                "\" versao=\"1.00\"><tpAmb>1</tpAmb><indOp>1</indOp>"
                                                "<raizCNPJ>12845367</raizCNPJ></admCscNFCe>");
        EXPECT_EQ(csc.Msg(), "Motivo");
    }
}

// Free sending: the caller's message, address and action; the header of a
// layout below 4.00 carries the message's version; the answer's body
// content is the result whatever it holds.
TEST(EnvioWebService, TheCallersMessageGoesAsItIs) {
    LoteBench b;
    // The configured layout is 3.10 while the message below says versao 4.00. The header must
    // carry 4.00, which proves that the version is taken from the message and not from the
    // settings.
    b.Config().Geral().VersaoDF = ve310;
    const std::string acao = NsWsdl + "Livre";
    testsupport::AuthorityService s{"/ws/livre", acao, acao, "", "", "", ""};
    s.Answerer = [](const std::string &) { return "<qualquer xmlns=\"urn:x\">resposta</qualquer>"; };
    // Added straight to the server rather than through Servico, because the address comes from
    // URLEnvio.
    b.sefaz.Add(std::move(s));
    TNFeEnvioWebService &livre = b.nfe->WebServices().EnvioWebService();
    livre.XMLEnvio = "<consStatServ xmlns=\"" + NsNFe + "\" versao=\"4.00\"><tpAmb>1</tpAmb></consStatServ>";
    livre.URLEnvio = b.sefaz.Url("/ws/livre");
    livre.SoapActionEnvio = acao;
    EXPECT_TRUE(livre.Executar());
    EXPECT_TRUE(b.sefaz.Problems().empty()) << b.sefaz.Problems().front();
    EXPECT_EQ(b.sefaz.Messages().at(0), livre.XMLEnvio);
    EXPECT_NE(b.sefaz.Server().Requests().at(0).Body.find("<versaoDados>4.00</versaoDados>"), std::string::npos)
        << b.sefaz.Server().Requests().at(0).Body;
    // RetWS keeps the nfeResultMsg wrapper around the answer; the content is not unwrapped or
    // interpreted.
    EXPECT_EQ(livre.RetWS(),
              "<nfeResultMsg xmlns=\"" + acao + "\"><qualquer xmlns=\"urn:x\">resposta</qualquer></nfeResultMsg>");
    EXPECT_TRUE(b.Salvos().empty());

    // The message and action are still set from the successful call, so the missing address alone
    // causes this error.
    livre.URLEnvio.clear();
    EXPECT_EQ(Falha([&] { livre.Executar(); }), "URL não definida para: TNFeEnvioWebService");
}

} // namespace
} // namespace nfe
