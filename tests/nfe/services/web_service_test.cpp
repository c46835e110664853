/*
 * Exercises the call sequence that web services inherit from TDFeWebService, through a small
 * configurable subclass and a fake authority on a loopback HTTPS server. The subclass's hooks
 * supply address, action and message; Executar carries them out, and the raw answer returns
 * through TratarResposta, which extracts the result and judges its status code. Ambiente joins the
 * clock, certificates, addresses and folders that a call needs. Tests change hook fields,
 * configuration, callbacks or the authority's mode first, then call Executar and compare the
 * outcome with the requests received and the files saved.
 */
#include "nfe/services/dfe_web_service.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "authority_bench.h"
#include "fake_tax_authority.h"
#include "loopback_http_server.h"
#include "nfe/document/dfe_exception.h"
#include "nfe/services/dfe_ssl.h"
#include "nfe/services/nfe_component.h"
#include "platform/rtl/base64.h"
#include "platform/rtl/clock.h"
#include "temp_folder.h"
#include "test_data.h"
#include "test_pki.h"

namespace nfe {

namespace {

using testsupport::AuthorityMode;
using testsupport::FakeTaxAuthority;

// These namespaces also form the start of the SOAP actions, so a test that switches service must
// change the namespace and the action together.
const std::string WsStatus = NsNFe + "/wsdl/NFeStatusServico4";
const std::string WsInut = NsNFe + "/wsdl/NFeInutilizacao4";

const std::string ConsStatServ = "<consStatServ xmlns=\"" + NsNFe +
                                 "\" versao=\"4.00\"><tpAmb>2</tpAmb><cUF>35</cUF><xServ>STATUS</xServ>"
                                 "</consStatServ>";
const std::string RetConsStatServ = "<retConsStatServ xmlns=\"" + NsNFe +
                                    "\" versao=\"4.00\"><tpAmb>2</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic>"
                                    "<cStat>107</cStat><xMotivo>Servico em Operacao</xMotivo><cUF>35</cUF>"
                                    "<dhRecbto>2025-03-04T10:00:00-03:00</dhRecbto><tMed>1</tMed>"
                                    "</retConsStatServ>";
// The Id repeats the fields below it, zero-padded: 35, 25, 12345678000195, 55, 001, 000000001 and
// 000000010 after the letters "ID". Changing a field means changing the Id too.
const std::string InutNFe =
    "<inutNFe xmlns=\"" + NsNFe +
    "\" versao=\"4.00\"><infInut Id=\"ID35251234567800019555001000000001000000010\"><tpAmb>2</tpAmb>"
    "<xServ>INUTILIZAR</xServ><cUF>35</cUF><ano>25</ano><CNPJ>12345678000195</CNPJ><mod>55</mod><serie>1</serie>"
    "<nNFIni>1</nNFIni><nNFFin>10</nNFFin><xJust>Falha no sistema de emissao</xJust></infInut></inutNFe>";
// Carries cStat 102, the second of the two codes that ServicoTeste accepts as success.
const std::string RetInutNFe =
    "<retInutNFe xmlns=\"" + NsNFe +
    "\" versao=\"4.00\"><infInut><tpAmb>2</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic><cStat>102</cStat>"
    "<xMotivo>Inutilizacao de numero homologado</xMotivo><cUF>35</cUF>"
    "<dhRecbto>2025-03-04T10:00:00-03:00</dhRecbto></infInut></retInutNFe>";

// The text of the first element named `nome` (any prefix), or of its first
// element child serialised; BOM and entity-escaped answers included.
std::string Resultado(const std::string &soap, const std::string &nome) {
    std::string texto = soap.rfind("\xEF\xBB\xBF", 0) == 0 ? soap.substr(3) : soap;
    // Network access is off and parser messages are silenced. Text that is not XML gives a null
    // document and so an empty result, which ExigirRetorno later reports as a missing answer.
    xmlDoc *doc = xmlReadMemory(texto.data(), static_cast<int>(texto.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return "";
    std::string saida;
    // An explicit stack walks the tree depth first, in place of recursion.
    std::vector<xmlNode *> pilha{xmlDocGetRootElement(doc)};
    while (!pilha.empty() && saida.empty()) {
        xmlNode *n = pilha.back();
        pilha.pop_back();
        if (!n)
            continue;
        // libxml keeps the prefix apart from the name, so the comparison holds for whatever prefix
        // the answer uses.
        if (n->type == XML_ELEMENT_NODE && nome == reinterpret_cast<const char *>(n->name)) {
            xmlNode *filho = n->children;
            // Skips whitespace and other text in front of the first element child. Finding none
            // means that the result is plain text or empty.
            while (filho && filho->type != XML_ELEMENT_NODE)
                filho = filho->next;
            if (filho) {
                xmlBuffer *b = xmlBufferCreate();
                // Level 0 and format 0 add no indentation, so the payload keeps its own layout.
                xmlNodeDump(b, doc, filho, 0, 0);
                saida.assign(reinterpret_cast<const char *>(xmlBufferContent(b)),
                             static_cast<std::size_t>(xmlBufferLength(b)));
                xmlBufferFree(b);
            } else {
                // Returns the text with its entities resolved, so an answer escaped as
                // "&lt;retConsStatServ" comes out as markup again. The string is a copy that must
                // be released with xmlFree.
                xmlChar *c = xmlNodeGetContent(n);
                saida = c ? reinterpret_cast<const char *>(c) : "";
                xmlFree(c);
            }
            // The first match ends the search even when its content is empty; a later element of
            // the same name is not tried.
            break;
        }
        // Children are pushed from last to first, so the first child is popped next and elements
        // are visited in document order.
        for (xmlNode *f = n->last; f; f = f->prev)
            if (f->type == XML_ELEMENT_NODE)
                pilha.push_back(f);
    }
    xmlFreeDoc(doc);
    return saida;
}

std::string Entre(const std::string &xml, const std::string &tag) {
    // Finds only an opening tag without attributes. In "<cStat>107</cStat>" a is 0 and b is 10:
    // the text starts at 0 + 5 + 2 = 7 and has 10 - 0 - 5 - 2 = 3 characters.
    const std::size_t a = xml.find("<" + tag + ">"), b = xml.find("</" + tag + ">");
    return a == std::string::npos || b == std::string::npos ? ""
                                                            : xml.substr(a + tag.size() + 2, b - a - tag.size() - 2);
}

// The public fields are read inside the hooks, during Executar, so a test may set them at any time
// before the call. Their defaults describe an unsigned status query.
class ServicoTeste : public TDFeWebService {
public:
    using TDFeWebService::TDFeWebService;
    std::string NomeServico = "NfeStatusServico";
    std::string ServicoNs = WsStatus;
    std::string Acao = WsStatus + "/nfeStatusServicoNF";
    std::string Dados = ConsStatServ;
    bool Assinar = false;
    bool SemCabecalho = false;
    bool SemURL = false;
    int Encerradas = 0;

    std::string ClassName() const override { return "ServicoTeste"; }

protected:
    void DefinirURL() override {
        double versao = 4.00;
        // With SemURL the address is never looked up, which leads Executar to stop with its "URL
        // não definida" error.
        if (!SemURL)
            FPDFeOwner->LerServicoDeParams("NFe", "SP", taHomologacao, NomeServico, versao, FPURL);
        FPVersaoServico = "4.00";
        // These stems follow the timestamp in saved names, as in 20250304100000-ped-teste.xml for
        // the request and 20250304100000-teste.xml for the answer.
        FPArqEnv = "ped-teste";
        FPArqResp = "teste";
        // An empty header element makes the envelope go out without any SOAP header.
        if (SemCabecalho)
            FPHeaderElement.clear();
    }
    void DefinirServicoEAction() override {
        FPServico = ServicoNs;
        FPSoapAction = Acao;
    }
    void DefinirDadosMsg() override {
        // Signing works on the infInut group inside inutNFe, so it suits only a message of that
        // shape. Otherwise the text is handed over unchanged.
        if (Assinar)
            AssinarDadosMsg(Dados, "inutNFe", "infInut", "Falha ao assinar");
        else
            FPDadosMsg = Dados;
    }
    bool TratarResposta() override {
        // The result must be extracted before ExigirRetorno, which raises an error when there is
        // none; the fields are read only after that check.
        FPRetWS = Resultado(FPRetornoWS, "nfeResultMsg");
        ExigirRetorno();
        FPMsg = Entre(FPRetWS, "xMotivo");
        const std::string cStat = Entre(FPRetWS, "cStat");
        // Any other code, or none, makes Executar return false or fail, so a test for another
        // service has to add its success code here.
        return cStat == "107" || cStat == "102";
    }
    std::string GerarVersaoDadosSoap() override { return "<versaoDados>" + FPVersaoServico + "</versaoDados>"; }
    // Becomes the first line of errors raised during the exchange. The missing-address error comes
    // earlier and does not carry it.
    std::string TextoErroServico(const std::exception &) override { return "Falha no serviço de teste"; }
    // Counts the closing step, which runs once per call whether the exchange succeeds or raises,
    // but not when preparation fails.
    void EncerrarChamada() override { ++Encerradas; }
};

// Members are destroyed in reverse order, so servico goes before the nfe it was built on. ssl is
// only a view of the object that nfe owns.
struct Ambiente {
    testsupport::TempFolder pasta;
    rtl::FixedClock relogio{1741093200000, -180}; // 2025-03-04 13:00 UTC, 10:00 local
    // The client accepts this server certificate because the constructor places the same root in
    // the store folder that ssl uses.
    FakeTaxAuthority sefaz{{BytesPKI("servidor.pem"), BytesPKI("servidor.key")},
                           BytesPKI("raiz.pem"),
                           ArquivoPKI("raiz.pem"),
                           ArquivoPKI("intermediaria.pem")};
    TDFeSSL *ssl = nullptr;
    std::unique_ptr<TDfxNFe> nfe;
    std::unique_ptr<ServicoTeste> servico;
    std::vector<std::string> log;

    Ambiente() {
        // The current clock is global: the newest Ambiente sets it and the destruction of any one
        // clears it. A test holding two should finish with the first before it makes the second.
        rtl::SetCurrentClock(&relogio);
        // Each entry gives path, namespace, action, request schema, signed element, answer and
        // answer schema. An empty signed element marks a message that travels unsigned.
        sefaz.Add({"/ws/status", WsStatus, WsStatus + "/nfeStatusServicoNF", "consStatServ_v4.00.xsd", "",
                   RetConsStatServ, "retConsStatServ_v4.00.xsd"});
        sefaz.Add({"/ws/inut", WsInut, WsInut + "/nfeInutilizacaoNF", "inutNFe_v4.00.xsd", NsNFe + ":infInut",
                   RetInutNFe, "retInutNFe_v4.00.xsd"});
        auto fachada = std::make_unique<TDFeSSL>();
        // The raw pointer is taken before ownership moves into nfe, because the store root is
        // still to be set through it.
        ssl = fachada.get();
        nfe = std::make_unique<TDfxNFe>(std::move(fachada));
        nfe->OnGerarLog = [this](const std::string &linha, bool &) { log.push_back(linha); };
        TConfiguracoes &c = nfe->Configuracoes();
        c.Geral().SetSSLLib(libOpenSSL);
        c.Certificados().SetArquivoPFX(ArquivoPKI("empresa.pfx"));
        c.Certificados().SetSenha(SenhaPKI);
        c.Arquivos().SetPathSalvar(pasta.File("salvos/"));
        // The schema folder is derived from the path of one known schema, with the trailing slash
        // added.
        c.Arquivos().SetPathSchemas(
            std::filesystem::path(testsupport::SchemaPath("consStatServ_v4.00.xsd")).parent_path().string() + "/");
        // The addresses are known only at run time, so they replace the built-in ones. Section and
        // key must match the lookup in DefinirURL: NFe, SP and homologation give [NFe_SP_H], and
        // the service name is followed by _4.00.
        rtl::TStringList params;
        params.Add("[NFe_SP_H]");
        params.Add("NfeStatusServico_4.00=" + sefaz.Url("/ws/status"));
        params.Add("NfeInutilizacao_4.00=" + sefaz.Url("/ws/inut"));
        c.WebServices().SetParams(params);
        // A loaded machine must not turn a handshake into a failure.
        c.WebServices().SetTimeOut(30000);
        // The store root expects its authorities in a subfolder named Root.
        std::filesystem::create_directories(pasta.File("stores/Root"));
        std::filesystem::copy_file(ArquivoPKI("raiz.pem"), pasta.File("stores/Root/raiz.pem"));
        ssl->SetStoreRoot(slCurrentUser, pasta.File("stores"));
        servico = std::make_unique<ServicoTeste>(nfe.get());
    }
    // The global pointer refers to a member of this object and would dangle if it were left set.
    ~Ambiente() { rtl::SetCurrentClock(nullptr); }

    // Lists the saved file names in sorted order, since directory iteration promises none. A
    // folder that was never created counts as no files.
    std::vector<std::string> Salvos() const {
        std::vector<std::string> nomes;
        if (std::filesystem::exists(pasta.File("salvos")))
            for (const auto &e : std::filesystem::directory_iterator(pasta.File("salvos")))
                nomes.push_back(e.path().filename().string());
        std::sort(nomes.begin(), nomes.end());
        return nomes;
    }
};

TEST(WebService, AnUnsignedCallThroughTheFakeAuthority) {
    Ambiente a;
    // Asserted rather than expected, because the lines below read the first request.
    ASSERT_TRUE(a.servico->Executar());
    EXPECT_EQ(a.servico->Msg(), "Servico em Operacao");
    EXPECT_TRUE(a.sefaz.Problems().empty()) << a.sefaz.Problems()[0];
    const std::string corpo = a.sefaz.Server().Requests().at(0).Body;
    // An unsigned message goes with the UTF-8 declaration; the header holds
    // cUF, then versaoDados.
    EXPECT_EQ(corpo.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap12:Envelope "
                          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                          "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                          "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Header>"
                          "<nfeCabecMsg xmlns=\"" +
                              WsStatus + "\"><cUF>35</cUF><versaoDados>4.00</versaoDados></nfeCabecMsg>",
                          0),
              0u)
        << corpo;
    // A successful call closes exactly once, and its log opens with the class name.
    EXPECT_EQ(a.servico->Encerradas, 1);
    EXPECT_EQ(a.log.front(), "Inicio ServicoTeste");
}

TEST(WebService, ASignedCallIsVerifiedByTheAuthorityAndSentWithoutDeclaration) {
    Ambiente a;
    // These fields move together: the address key, namespace, action, message, signature and
    // header must all describe the voiding service for the authority to accept the call.
    a.servico->NomeServico = "NfeInutilizacao";
    a.servico->ServicoNs = WsInut;
    a.servico->Acao = WsInut + "/nfeInutilizacaoNF";
    a.servico->Dados = InutNFe;
    a.servico->Assinar = true;
    a.servico->SemCabecalho = true;
    ASSERT_TRUE(a.servico->Executar());
    EXPECT_EQ(a.servico->Msg(), "Inutilizacao de numero homologado");
    EXPECT_TRUE(a.sefaz.Problems().empty()) << a.sefaz.Problems()[0];
    const std::string corpo = a.sefaz.Server().Requests().at(0).Body;
    // rfind with position 0 can match only at the very start, so this proves that no declaration
    // precedes the envelope.
    EXPECT_EQ(corpo.rfind("<soap12:Envelope ", 0), 0u) << corpo;
    EXPECT_EQ(corpo.find("Header"), std::string::npos);
}

TEST(WebService, AnswersOfTheAuthority) {
    struct Caso {
        AuthorityMode modo;
        bool resultado;
        const char *erro; // the start of the raised text after the service's text, or empty
    };
    // The first four modes wrap the same result differently and must all succeed. Where no result
    // can be extracted, the error quotes the raw answer; a status of 203 is refused just like 500.
    const Caso casos[] = {
        {AuthorityMode::Normal, true, ""},
        {AuthorityMode::PrefixEnv, true, ""},
        {AuthorityMode::Escaped, true, ""},
        {AuthorityMode::Bom, true, ""},
        {AuthorityMode::NoResult, false, "Erro ao obter resposta do webservice.\r\n<?xml"},
        {AuthorityMode::EmptyResult, false, "Erro ao obter resposta do webservice.\r\n<?xml"},
        {AuthorityMode::NotXml, false, "Erro ao obter resposta do webservice.\r\nServico indisponivel"},
        {AuthorityMode::Html500, false, "Erro Interno: 0\r\nErro HTTP: 500\r\nURL: "},
        {AuthorityMode::Status203, false, "Erro Interno: 0\r\nErro HTTP: 203\r\nURL: "},
        {AuthorityMode::Close, false, "Erro Interno: 52\r\n"},
        {AuthorityMode::Stall, false, "Erro Interno: 28\r\n"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(static_cast<int>(c.modo));
        Ambiente a;
        // Generous but for the stall, which must run out.
        a.nfe->Configuracoes().WebServices().SetTimeOut(c.modo == AuthorityMode::Stall ? 1500 : 30000);
        a.sefaz.Mode = c.modo;
        // Stays false if Executar raises, which is what the failing rows expect.
        bool resultado = false;
        const std::string erro = Falha([&] { resultado = a.servico->Executar(); });
        EXPECT_EQ(resultado, c.resultado);
        // An empty text marks a success row. The other rows compare only the beginning, because
        // what follows varies, such as the port in the URL.
        if (*c.erro) {
            EXPECT_EQ(erro.rfind(std::string("Falha no serviço de teste\r\n") + c.erro, 0), 0u) << erro;
        } else {
            EXPECT_EQ(erro, "<sem erro>");
            EXPECT_EQ(a.servico->Msg(), "Servico em Operacao");
        }
        EXPECT_EQ(a.servico->Encerradas, 1);
        // The request pair is saved whatever happened after.
        const std::vector<std::string> salvos = a.Salvos();
        // No saving switch is set here, so the default configuration is what writes this file. The
        // time in its name is the fixed clock's local 10:00.
        EXPECT_NE(std::find(salvos.begin(), salvos.end(), "20250304100000-ped-teste.xml"), salvos.end());
    }
}

TEST(WebService, PreparationFailures) {
    Ambiente a;
    a.servico->SemURL = true;
    // The missing address is found during preparation, so the message lacks the service's text,
    // nothing is sent and the closing step does not run.
    EXPECT_EQ(Falha([&] { a.servico->Executar(); }), "URL não definida para: ServicoTeste");
    EXPECT_EQ(a.servico->Encerradas, 0);
    EXPECT_TRUE(a.sefaz.Server().Requests().empty());

    // "*" asks for no SOAP action.
    Ambiente b;
    b.servico->Acao = "*";
    EXPECT_TRUE(b.servico->Executar());
    EXPECT_EQ(b.sefaz.Server().Requests().at(0).Header("SOAPAction"), "");
}

TEST(WebService, OnTransmitErrorRetriesOnceThenSucceeds) {
    Ambiente a;
    a.sefaz.Mode = AuthorityMode::Html500;
    int chamadas = 0;
    a.nfe->OnTransmitError = [&](int HttpError, int, const std::string &URL, const std::string &Dados,
                                 const std::string &, bool &Retentar, bool &) {
        // The handler repairs the authority before asking for a retry, so the second attempt is
        // answered normally. One handler call and two requests show that a single retry took
        // place.
        ++chamadas;
        EXPECT_EQ(HttpError, 500);
        EXPECT_EQ(URL, a.sefaz.Url("/ws/status"));
        EXPECT_NE(Dados.find("<consStatServ"), std::string::npos);
        a.sefaz.Mode = AuthorityMode::Normal;
        Retentar = true;
    };
    EXPECT_TRUE(a.servico->Executar());
    EXPECT_EQ(chamadas, 1);
    EXPECT_EQ(a.sefaz.Server().Requests().size(), 2u);

    // Handled only: no answer, so the call fails in ExigirRetorno.
    Ambiente b;
    b.sefaz.Mode = AuthorityMode::Html500;
    b.nfe->OnTransmitError = [](int, int, const std::string &, const std::string &, const std::string &, bool &,
                                bool &Tratado) { Tratado = true; };
    EXPECT_EQ(Falha([&] { b.servico->Executar(); }),
              "Falha no serviço de teste\r\nErro ao obter resposta do webservice.");
}

// Text inside the layer is UTF-8: an unsigned message with accents goes out,
// and is saved, as it was built, with only the declaration put in front.
TEST(WebService, AnUnsignedMessageWithAccentsIsSentAndSavedAsBuilt) {
    Ambiente a;
    // The free-form message has no schema, so both schema names are empty and the authority checks
    // neither side against one.
    a.sefaz.Add({"/ws/livre", WsStatus, WsStatus + "/nfeStatusServicoNF", "", "", RetConsStatServ, ""});
    rtl::TStringList params;
    params.Add("[NFe_SP_H]");
    params.Add("NfeStatusServico_4.00=" + a.sefaz.Url("/ws/livre"));
    a.nfe->Configuracoes().WebServices().SetParams(params);
    // Both switches are needed, as the test reads the bare message file and the envelope file.
    a.nfe->Configuracoes().Geral().Salvar = true;
    a.nfe->Configuracoes().WebServices().Salvar = true;
    a.servico->Dados =
        "<consLivre xmlns=\"" + NsNFe + "\" versao=\"4.00\"><xTexto>Situação do serviço</xTexto></consLivre>";
    ASSERT_TRUE(a.servico->Executar());
    EXPECT_EQ(a.sefaz.Messages().at(0), a.servico->Dados);
    const std::string declaracao = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const std::string corpo = a.sefaz.Server().Requests().at(0).Body;
    EXPECT_EQ(corpo.rfind(declaracao + "<soap12:Envelope ", 0), 0u);
    EXPECT_NE(corpo.find("<nfeDadosMsg xmlns=\"" + WsStatus + "\">" + a.servico->Dados + "</nfeDadosMsg>"),
              std::string::npos);
    // The message file holds the declaration followed by the message, while the -soap file must
    // equal the transmitted body byte for byte.
    EXPECT_EQ(testsupport::ReadFileBytes(a.pasta.File("salvos/20250304100000-ped-teste.xml")),
              declaracao + a.servico->Dados);
    EXPECT_EQ(testsupport::ReadFileBytes(a.pasta.File("salvos/20250304100000-ped-teste-soap.xml")), corpo);
}

// The services speak only HTTPS: any other address is refused before a
// connection is tried, whichever way the exchange would go.
TEST(WebService, AnAddressThatIsNotHttpsIsRefusedBeforeConnecting) {
    // This server would give a perfectly good answer over plain HTTP, so a call that slipped past
    // the address check would succeed and be noticed.
    testsupport::LoopbackHttpServer plain([](const testsupport::LoopbackRequest &) {
        return testsupport::LoopbackReply{
            200, "OK", {}, "<Envelope><nfeResultMsg>" + RetConsStatServ + "</nfeResultMsg></Envelope>"};
    });
    const std::string porta = std::to_string(plain.Port());
    // Covers the lower-case scheme, the upper-case scheme and no scheme at all, each with the
    // built-in transport and with OnTransmit.
    for (const std::string &url :
         {plain.Url("/ws/status"), "HTTP://127.0.0.1:" + porta + "/ws/status", "127.0.0.1:" + porta + "/ws/status"})
        for (const bool proprio : {false, true}) {
            SCOPED_TRACE(url + (proprio ? " OnTransmit" : ""));
            Ambiente a;
            rtl::TStringList params;
            params.Add("[NFe_SP_H]");
            params.Add("NfeStatusServico_4.00=" + url);
            a.nfe->Configuracoes().WebServices().SetParams(params);
            bool transmitido = false;
            if (proprio)
                a.nfe->OnTransmit = [&](const std::string &, const std::string &, const std::string &,
                                        const std::string &, std::string &, int &, int &) { transmitido = true; };
            EXPECT_EQ(Falha([&] { a.servico->Executar(); }),
                      "Falha no serviço de teste\r\nEndereço recusado: os serviços só são chamados por HTTPS: " + url);
            // The address check has to come before OnTransmit as well, not just before the
            // built-in connection.
            EXPECT_FALSE(transmitido);
        }
    // The server outlives all six combinations, so this one count covers them all.
    EXPECT_EQ(plain.Connections(), 0);
}

TEST(WebService, SavedFilesFollowBothSwitches) {
    // Geral's switch governs the plain message and answer, and WebServices' switch the two -soap
    // files. All four combinations are tried.
    for (bool geral : {false, true})
        for (bool ws : {false, true}) {
            SCOPED_TRACE(std::to_string(geral) + std::to_string(ws));
            Ambiente a;
            a.nfe->Configuracoes().Geral().Salvar = geral;
            a.nfe->Configuracoes().WebServices().Salvar = ws;
            ASSERT_TRUE(a.servico->Executar());
            std::vector<std::string> esperados;
            if (geral)
                esperados.insert(esperados.end(), {"20250304100000-ped-teste.xml", "20250304100000-teste.xml"});
            if (ws)
                esperados.insert(esperados.end(),
                                 {"20250304100000-ped-teste-soap.xml", "20250304100000-teste-soap.xml"});
            // Salvos returns sorted names, so the expected list must be sorted too.
            // "ped-teste-soap.xml" comes before "ped-teste.xml" because "-" sorts before ".".
            std::sort(esperados.begin(), esperados.end());
            EXPECT_EQ(a.Salvos(), esperados);
        }
}

TEST(WebService, AStalledExchangeLeavesTheRequestFilesSaved) {
    Ambiente a;
    a.nfe->Configuracoes().WebServices().Salvar = true;
    a.nfe->Configuracoes().WebServices().SetTimeOut(600);
    // With this option the timeout is reported by its own sentence instead of the internal error
    // number seen in the Stall case above.
    a.nfe->Configuracoes().WebServices().SetTimeOutPorThread(true);
    a.sefaz.Mode = AuthorityMode::Stall;
    EXPECT_EQ(Falha([&] { a.servico->Executar(); }),
              "Falha no serviço de teste\r\nTimeout - Não foi possível obter a resposta do servidor");
    // Only the request pair exists: it is written before the answer is awaited, and no answer
    // files follow.
    EXPECT_EQ(a.Salvos(),
              (std::vector<std::string>{"20250304100000-ped-teste-soap.xml", "20250304100000-ped-teste.xml"}));
}

TEST(WebService, AnExpiredCertificateStopsTheCallBeforeSending) {
    Ambiente a;
    a.nfe->Configuracoes().Certificados().SetArquivoPFX(ArquivoPKI("expirada.pfx"));
    bool chamado = false;
    // An expired certificate is no transmission error, so this handler must stay silent and give
    // no chance to retry.
    a.nfe->OnTransmitError = [&](int, int, const std::string &, const std::string &, const std::string &, bool &,
                                 bool &) { chamado = true; };
    const std::string erro = Falha([&] { a.servico->Executar(); });
    EXPECT_EQ(erro.rfind("Falha no serviço de teste\r\nData de Validade do Certificado já expirou: ", 0), 0u) << erro;
    EXPECT_FALSE(chamado);
    EXPECT_TRUE(a.sefaz.Server().Requests().empty());
}

TEST(WebService, OnTransmitReplacesTheTransport) {
    Ambiente a;
    // The handler takes the place of the network and must fill in both the answer and the HTTP
    // status. The envelope needs no namespaces, since Resultado compares local names.
    a.nfe->OnTransmit = [](const std::string &Dados, const std::string &, const std::string &SoapAction,
                           const std::string &, std::string &Resposta, int &Http, int &) {
        EXPECT_NE(Dados.find("<consStatServ"), std::string::npos);
        EXPECT_EQ(SoapAction, WsStatus + "/nfeStatusServicoNF");
        Resposta = "<Envelope><nfeResultMsg>" + RetConsStatServ + "</nfeResultMsg></Envelope>";
        Http = 200;
    };
    EXPECT_TRUE(a.servico->Executar());
    EXPECT_TRUE(a.sefaz.Server().Requests().empty());

    // Sets only the internal error code and gives no answer, which must surface as a transmission
    // error.
    a.nfe->OnTransmit = [](const std::string &, const std::string &, const std::string &, const std::string &,
                           std::string &, int &, int &Interno) { Interno = 12; };
    EXPECT_EQ(Falha([&] { a.servico->Executar(); }), "Falha no serviço de teste\r\nErro ao Transmitir");
}

// An integrator that records what it was given and answers fixed lines.
class IntegradorFalso : public FiscalIntegrator {
public:
    std::vector<std::string> Parametros;
    std::vector<std::string> Linhas;
    int Limpezas = 0;
    int Envios = 0;
    // Drops the parameters of the previous call but keeps Linhas, which the test sets beforehand
    // as the next answer.
    void Clear() override {
        ++Limpezas;
        Parametros.clear();
    }
    void SetParametro(const std::string &Nome, const std::string &Valor) override {
        Parametros.push_back(Nome + "=" + Valor);
    }
    std::string Enviar(bool AdicionarNumeroSessao) override {
        EXPECT_TRUE(AdicionarNumeroSessao);
        ++Envios;
        return "";
    }
    std::vector<std::string> Respostas() const override { return Linhas; }
};

TEST(WebService, TheFiscalIntegratorCarriesTheEnvelope) {
    Ambiente a;
    IntegradorFalso integrador;
    a.nfe->SetIntegrador(&integrador);
    const std::string resposta = "<Envelope><nfeResultMsg>" + RetConsStatServ + "</nfeResultMsg></Envelope>";
    struct Caso {
        std::vector<std::string> linhas;
        const char *erro;
    };
    // Fields are separated by "|". The seventh holds the envelope, in base64 or as plain text; a
    // shorter line gives its third field as the error, and a line with only two is invalid.
    const Caso casos[] = {
        {{"1|2|3|4|5|6|" + rtl::EncodeBase64(resposta)}, ""},
        {{"1|2|3|4|5|6|" + resposta}, ""},
        {{"1|2|Integrador fora do ar"}, "Integrador fora do ar"},
        {{"1|2"}, "Resposta do Integrador inválida"},
    };
    for (const Caso &c : casos) {
        integrador.Linhas = c.linhas;
        // The inner expectation is reached only if Executar returns, and it then requires true for
        // the rows without an error.
        const std::string erro = Falha([&] { EXPECT_EQ(a.servico->Executar(), !*c.erro); });
        if (*c.erro)
            EXPECT_EQ(erro, std::string("Falha no serviço de teste\r\n") + c.erro);
        else
            EXPECT_EQ(a.servico->Msg(), "Servico em Operacao");
        // Stays at three in every round because each call clears the integrator first.
        ASSERT_EQ(integrador.Parametros.size(), 3u);
        EXPECT_EQ(integrador.Parametros[0], "versaoDados=4.00");
        EXPECT_EQ(integrador.Parametros[1], "cUF=35");
        // The first six characters are the parameter's name and its "="; the rest is the envelope
        // in base64.
        EXPECT_EQ(rtl::DecodeBase64(integrador.Parametros[2].substr(6)), a.servico->EnvelopeSoap());
    }
    EXPECT_TRUE(a.sefaz.Server().Requests().empty());
    // The integrator is declared after a and so is destroyed first; detaching it leaves nfe
    // without a dangling pointer.
    a.nfe->SetIntegrador(nullptr);
}

TEST(WebService, TheAnswerSummaryIsShownWhenAskedFor) {
    struct Servico : ServicoTeste {
        using ServicoTeste::ServicoTeste;
        // Relies on FPMsg, so the summary is right only if it is asked for after TratarResposta
        // has read xMotivo.
        std::string TextoLogRetorno() override { return "Resumo: " + FPMsg; }
    };
    for (bool visualizar : {false, true}) {
        Ambiente a;
        Servico s(a.nfe.get());
        std::vector<std::string> mostradas;
        a.nfe->OnVisualizar = [&](const std::string &m) { mostradas.push_back(m); };
        a.nfe->Configuracoes().WebServices().Visualizar = visualizar;
        ASSERT_TRUE(s.Executar());
        // The summary is logged in both rounds; the switch decides only whether OnVisualizar
        // receives it as well.
        EXPECT_NE(std::find(a.log.begin(), a.log.end(), "Resumo: Servico em Operacao"), a.log.end());
        EXPECT_EQ(mostradas,
                  visualizar ? std::vector<std::string>{"Resumo: Servico em Operacao"} : std::vector<std::string>{});
    }
}

} // namespace

} // namespace nfe
