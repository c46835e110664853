// The component's operations end to end: invoices written by the NF-e
// writer, signed with the test PKI, validated, sent over mutual TLS to the
// fake authority (which checks every message against its schema and every
// signature with xmlsec1), and the answers read back into the documents,
// the event batch and the saved files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "error_text.h"
#include "event_fixture.h"
#include "fakes.h"
#include "nfe/services/web_services.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/text_helpers.h"
#include "test_data.h"
#include "xml_schema_check.h"

namespace nfe {
namespace {

namespace fs = std::filesystem;
using testsupport::AuthorityMode;

// The CNPJ of the test PKI's certificate, which the invoices take as their issuer's.
const std::string CnpjCertificado = "12345678000195";

// The digits of the first element `tag` of a message.
std::string Campo(const std::string &xml, const std::string &tag) {
    return rtl::SomenteDigitos(ElementoXml(xml, tag));
}

struct Operacoes : LoteBench {
    RecordingDanfe danfe;
    // The status the receipt gives each invoice, by its place in the batch;
    // the ones not listed are authorised (100).
    std::map<int, int> cStatDaNota;
    // The invoices of the last batch, as the authority read them.
    std::vector<NotaDoLote> enviadas;
    // The event batch's status and each event's; a failure to answer at all.
    int cStatLoteEvento = 128, cStatEvento = 135;
    bool eventoSemResposta = false;
    int cStatConsulta = 100;

    Operacoes() {
        Config().Arquivos().Salvar = true;
        Config().Arquivos().PathEvento = pasta.File("eventos/");
        Config().Arquivos().PathInu = pasta.File("inu/");
        Config().Arquivos().DownloadDFe.PathDownload = pasta.File("baixados/");
        Config().WebServices().SetUF("SP");
        nfe->SetDANFE(&danfe);
        Autorizacao([this](const std::string &msg) {
            enviadas = NotasDoLote(msg);
            return RetEnviNFeRecebido("351000000000015");
        });
        RetAutorizacao([this](const std::string &) {
            std::string prots;
            for (std::size_t i = 0; i < enviadas.size(); ++i) {
                const auto cStat = cStatDaNota.find(static_cast<int>(i));
                prots += ProtNFe(enviadas[i].Chave, cStat == cStatDaNota.end() ? 100 : cStat->second,
                                 enviadas[i].DigestValue,
                                 "1352500000" + rtl::ZerosEsquerda(static_cast<std::int64_t>(i + 1), 5));
            }
            return RetConsReciNFe(104, prots);
        });
        ServicoConsulta(*this, [this](const std::string &msg) {
            const std::string chave = Campo(msg, "chNFe");
            return RetConsSitNFe(cStatConsulta, chave,
                                 cStatConsulta == 100 ? ProtNFe(chave, 100, "", "135250000000777") : "");
        });
        ServicoEvento(*this, [this](const std::string &msg) {
            if (eventoSemResposta)
                sefaz.Mode = AuthorityMode::Close;
            std::string todas;
            if (cStatLoteEvento == 128)
                for (const std::string &e : EntradasDosEventos(msg, cStatEvento))
                    todas += e;
            return RetEnvEvento(cStatLoteEvento, todas);
        });
        testsupport::AuthorityService inu{
            "/ws/inutilizacao",    WsInutilizacao,     WsInutilizacao + "/nfeInutilizacaoNF",
            "inutNFe_v4.00.xsd",   NsNFe + ":infInut", "",
            "retInutNFe_v4.00.xsd"};
        inu.Answerer = [](const std::string &) { return RetInutNFe(102); };
        Servico("NFe_SP_P", "NfeInutilizacao_4.00", std::move(inu));
        testsupport::AuthorityService dist{"/ws/distribuicao",
                                           WsDistribuicao,
                                           WsDistribuicao + "/nfeDistDFeInteresse",
                                           "distDFeInt_v1.01.xsd",
                                           "",
                                           "",
                                           "retDistDFeInt_v1.01.xsd"};
        dist.Answerer = [](const std::string &) {
            return RetDistDFeInt(DocZip("000000000000001", "resNFe_v1.01.xsd", ResNFe(ChaveDaNota(4512))));
        };
        Servico("NFe_AN_P", "NFeDistribuicaoDFe_1.01", std::move(dist));
    }

    // Loads the invoices numbered `numeros` with the certificate's CNPJ as issuer.
    void CarregarDoCertificado(const std::vector<int> &numeros) {
        Carregar(numeros);
        for (int i = 0; i < Notas().Count(); ++i)
            Notas()[i].NFe().Emit.CNPJCPF = CnpjCertificado;
    }
    // Saved files under the bench's folder whose names end in `fim`, sorted.
    std::vector<std::string> Arquivos(const std::string &fim) const {
        std::vector<std::string> nomes;
        for (const auto &e : fs::recursive_directory_iterator(pasta.Path()))
            if (e.is_regular_file() && e.path().string().size() >= fim.size() &&
                e.path().string().compare(e.path().string().size() - fim.size(), fim.size(), fim) == 0)
                nomes.push_back(e.path().string());
        std::sort(nomes.begin(), nomes.end());
        return nomes;
    }
    // Adds a cancellation event of the invoice of `chave` to the batch.
    TInfEvento &Evento(TnfxTpEvento tipo, const std::string &chave, int nSeq) {
        TInfEvento &ev = nfe->EventoNFe().Evento.New().InfEvento;
        ev.CNPJ = CnpjCertificado;
        ev.chNFe = chave;
        ev.dhEvento = relogio.NowLocal();
        ev.tpEvento = tipo;
        ev.nSeqEvento = nSeq;
        ev.versaoEvento = "1.00";
        if (tipo == teCCe) {
            ev.detEvento.xCorrecao = "Endereco de entrega na rua de tras";
            ev.detEvento.SetxCondUso("");
        } else {
            ev.detEvento.xJust = "Pedido cancelado pelo cliente";
        }
        return ev;
    }
};

// Fifty invoices, the most a batch takes: each signed by the component,
// valid, checked by the authority; the authorised ones saved as nfeProc
// files that satisfy their schema and printed, in order, the rejected ones
// neither.
TEST(ComponentOperations, EnviarSendsFiftyInvoicesAndPrintsTheConfirmedOnes) {
    Operacoes o;
    o.cStatDaNota = {{1, 539}, {30, 539}};
    std::vector<int> numeros;
    for (int n = 0; n < 50; ++n)
        numeros.push_back(5000 + n);
    o.CarregarDoCertificado(numeros);
    ASSERT_TRUE(o.nfe->Enviar(15));
    EXPECT_TRUE(o.sefaz.Problems().empty()) << o.sefaz.Problems().front();
    ASSERT_EQ(o.enviadas.size(), 50u);
    std::vector<const TNFe *> impressas;
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        NotaFiscal &nota = o.Notas()[i];
        EXPECT_EQ(nota.NumID(), o.enviadas[static_cast<std::size_t>(i)].Chave);
        EXPECT_EQ(nota.NumID().substr(6, 14), CnpjCertificado);
        EXPECT_EQ(nota.cStat(), o.cStatDaNota.count(i) ? 539 : 100);
        if (nota.Confirmada())
            impressas.push_back(&nota.NFe());
    }
    EXPECT_EQ(o.danfe.Printed, std::vector<std::string>(48, "DANFE(one)"));
    EXPECT_EQ(o.danfe.Documents, impressas);
    const std::vector<std::string> procs = o.Arquivos("-nfe.xml");
    int validados = 0;
    for (const std::string &arquivo : procs) {
        const std::string xml = testsupport::ReadFileBytes(arquivo);
        if (xml.find("<nfeProc") == std::string::npos)
            continue;
        ++validados;
        EXPECT_EQ(testsupport::SchemaErrors(xml, "procNFe_v4.00.xsd"), "") << arquivo;
    }
    EXPECT_EQ(validados, 48);
}

// An authorised invoice sent again, as its program would build it anew
// (without its protocol), must not lose the nfeProc stored under its name,
// whether the answer is lost, garbage or the duplicate refusal.
TEST(ComponentOperations, ASecondSendingLeavesTheStoredNfeProcAsItWas) {
    const struct {
        const char *caso;
        AuthorityMode modo;
        int cStat;
    } casos[] = {
        {"lost", AuthorityMode::Close, 100},
        {"garbage", AuthorityMode::NotXml, 100},
        {"duplicate", AuthorityMode::Normal, 204},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        Operacoes o;
        o.CarregarDoCertificado({4512});
        ASSERT_TRUE(o.nfe->Enviar(15));
        const std::string arquivo = o.Notas()[0].CalcularNomeArquivoCompleto();
        const std::string guardado = testsupport::ReadFileBytes(arquivo);
        ASSERT_NE(guardado.find("<protNFe"), std::string::npos);

        o.Notas().Clear();
        o.CarregarDoCertificado({4512});
        o.sefaz.Mode = c.modo;
        o.cStatDaNota = {{0, c.cStat}};
        ErrorMessage([&] { o.nfe->Enviar(16); });
        EXPECT_EQ(o.Notas()[0].CalcularNomeArquivoCompleto(), arquivo);
        EXPECT_TRUE(testsupport::ReadFileBytes(arquivo) == guardado) << "the stored nfeProc changed";
    }
}

// Only an invoice authorised for use (100, or 150 out of time) is printed;
// a denied one (301, 302, 303) counts as confirmed and gets its nfeProc, and
// the result's reason names it.
TEST(ComponentOperations, EnviarPrintsOnlyInvoicesAuthorisedForUse) {
    Operacoes o;
    o.cStatDaNota = {{1, 301}, {2, 302}, {3, 150}, {4, 303}};
    o.CarregarDoCertificado({4512, 4513, 4514, 4515, 4516});
    ASSERT_TRUE(o.nfe->Enviar(15));
    EXPECT_EQ(o.danfe.Documents, (std::vector<const TNFe *>{&o.Notas()[0].NFe(), &o.Notas()[3].NFe()}));
    for (int i : {1, 2, 4})
        EXPECT_TRUE(o.Notas()[i].Confirmada()) << i;
    EXPECT_EQ(o.nfe->WebServices().Retorno().Msg(), "Nota(s) com uso denegado:\r\n"
                                                    "4513->301-Motivo 301\r\n"
                                                    "4514->302-" +
                                                        MotivoProtocolo(302) +
                                                        "\r\n"
                                                        "4516->303-Motivo 303\r\n");
}

TEST(ComponentOperations, EnviarRefusesAnEmptySetAndMoreThanFiftyBeforeSigning) {
    Operacoes o;
    EXPECT_EQ(ErrorMessage([&] { o.nfe->Enviar(1); }), "ERRO: Nenhuma NF-e adicionada ao Lote");
    const std::string nota = NotaAssinada(*o.ssl, 5000);
    std::string texto;
    for (int i = 0; i < 51; ++i)
        texto += nota;
    o.Notas().LoadFromString(texto);
    o.Notas()[0].SetXMLAssinado("");
    EXPECT_EQ(ErrorMessage([&] { o.nfe->Enviar("1"); }),
              "ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade atual: 51");
    EXPECT_TRUE(o.sefaz.Messages().empty());
    EXPECT_EQ(o.log.back(),
              "ERRO: ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade atual: 51");
}

// A key replaces the set (which is cleared); without one each document is
// queried in order; with neither there is nothing to ask.
TEST(ComponentOperations, ConsultarByKeyOrByTheDocuments) {
    Operacoes o;
    EXPECT_EQ(ErrorMessage([&] { o.nfe->Consultar(); }), "ERRO: Nenhuma Nota Fiscal Eletrônica ou Chave Informada!");
    o.Carregar({4512, 4513});
    ASSERT_TRUE(o.nfe->Consultar());
    ASSERT_EQ(o.sefaz.Messages().size(), 2u);
    EXPECT_EQ(Campo(o.sefaz.Messages()[0], "chNFe"), ChaveDaNota(4512));
    EXPECT_EQ(Campo(o.sefaz.Messages()[1], "chNFe"), ChaveDaNota(4513));
    EXPECT_EQ(o.Notas()[1].NFe().procNFe.nProt, "135250000000777");
    ASSERT_TRUE(o.nfe->Consultar(ChaveDaNota(4514), true));
    EXPECT_EQ(o.Notas().Count(), 0);
    EXPECT_EQ(Campo(o.sefaz.Messages().at(2), "chNFe"), ChaveDaNota(4514));
    EXPECT_TRUE(o.nfe->WebServices().Consulta().ExtrairEventos);
    EXPECT_TRUE(o.sefaz.Problems().empty()) << o.sefaz.Problems().front();
}

// Each document's situation gives the protocol of its cancellation event,
// sent alone with the issuer's CNPJ and the key's state.
TEST(ComponentOperations, CancelamentoSendsOneEventPerDocument) {
    Operacoes o;
    o.CarregarDoCertificado({4512, 4513});
    EXPECT_EQ(ErrorMessage([&] {
                  Operacoes vazio;
                  vazio.nfe->Cancelamento("Pedido cancelado pelo cliente");
              }),
              "ERRO: Nenhuma Nota Fiscal Eletrônica Informada!");
    // The documents' keys as loaded (the issuer's CNPJ changed only in the model).
    ASSERT_TRUE(o.nfe->Cancelamento("Pedido cancelado pelo cliente", 3));
    EXPECT_TRUE(o.sefaz.Problems().empty()) << o.sefaz.Problems().front();
    const std::vector<std::string> msgs = o.sefaz.Messages();
    ASSERT_EQ(msgs.size(), 4u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::string &consulta = msgs[static_cast<std::size_t>(2 * i)];
        const std::string &evento = msgs[static_cast<std::size_t>(2 * i + 1)];
        const std::string chave = ChaveDaNota(4512 + i);
        EXPECT_EQ(Campo(consulta, "chNFe"), chave);
        EXPECT_EQ(ElementoXml(evento, "infEvento", 2), "");
        EXPECT_EQ(Campo(evento, "idLote"), "3");
        EXPECT_EQ(Campo(evento, "chNFe"), chave);
        EXPECT_EQ(Campo(evento, "cOrgao"), "35");
        EXPECT_EQ(Campo(evento, "CNPJ"), CnpjCertificado);
        EXPECT_EQ(Campo(evento, "tpEvento"), "110111");
        EXPECT_EQ(Campo(evento, "nProt"), "135250000000777");
        EXPECT_NE(evento.find("<xJust>Pedido cancelado pelo cliente</xJust>"), std::string::npos);
    }
    const TInfEventoCollectionItem &ultimo = o.nfe->EventoNFe().Evento[0];
    EXPECT_EQ(ultimo.RetInfEvento.cStat, 135);
    EXPECT_EQ(testsupport::SchemaErrors(ultimo.RetInfEvento.XML, "procEventoNFe_v1.00.xsd"), "");
}

// A failed cancellation reports the answer's reason when there is one, and
// the original failure when the authority never answered (its reason is
// empty then); a failed situation query reports the query's message.
TEST(ComponentOperations, CancelamentoReportsWhyItFailed) {
    {
        Operacoes o;
        o.CarregarDoCertificado({4512});
        o.cStatLoteEvento = 489;
        const std::string erro = ErrorMessage([&] { o.nfe->Cancelamento("Pedido cancelado pelo cliente"); });
        EXPECT_EQ(erro, o.nfe->WebServices().EnvEvento().EventoRetorno().xMotivo);
        EXPECT_FALSE(erro.empty());
    }
    {
        Operacoes o;
        o.CarregarDoCertificado({4512});
        o.eventoSemResposta = true;
        const std::string erro = ErrorMessage([&] { o.nfe->Cancelamento("Pedido cancelado pelo cliente"); });
        EXPECT_EQ(o.nfe->WebServices().EnvEvento().EventoRetorno().xMotivo, "");
        EXPECT_FALSE(erro.empty());
        ASSERT_GE(o.log.size(), 2u);
        // The event's own failure, logged first, is what is raised.
        EXPECT_EQ(o.log.back(), "ERRO: " + erro);
    }
    {
        Operacoes o;
        o.CarregarDoCertificado({4512});
        o.cStatConsulta = 217;
        const std::string erro = ErrorMessage([&] { o.nfe->Cancelamento("Pedido cancelado pelo cliente"); });
        EXPECT_EQ(erro, o.nfe->WebServices().Consulta().Msg());
        EXPECT_EQ(o.sefaz.Messages().size(), 1u);
    }
}

// Twenty events, the most a batch takes: sequence 0 goes as 1, the
// environment is the configured one, an event without key or CNPJ takes the
// first document's, and a cancellation without protocol takes the
// document's; the twenty-first is refused before anything is sent.
TEST(ComponentOperations, EnviarEventoCompletesEventsFromTheDocuments) {
    Operacoes o;
    o.CarregarDoCertificado({4512, 4513});
    o.Notas()[1].NFe().procNFe.nProt = "135250000000555";
    EXPECT_EQ(ErrorMessage([&] { o.nfe->EnviarEvento(1); }), "ERRO: Nenhum Evento adicionado ao Lote");
    for (int i = 0; i < 19; ++i)
        o.Evento(teCCe, ChaveDaNota(4512), i + 2);
    TInfEvento &semChave = o.Evento(teCCe, "", 0);
    semChave.CNPJ = " ";
    semChave.tpAmb = taHomologacao;
    ASSERT_TRUE(o.nfe->EnviarEvento(9));
    EXPECT_TRUE(o.sefaz.Problems().empty()) << o.sefaz.Problems().front();
    EXPECT_EQ(semChave.nSeqEvento, 1);
    EXPECT_EQ(semChave.tpAmb, taProducao);
    EXPECT_EQ(semChave.chNFe, ChaveDaNota(4512));
    EXPECT_EQ(semChave.CNPJ, CnpjCertificado);
    EXPECT_EQ(Campo(o.sefaz.Messages().at(0), "idLote"), "9");

    o.nfe->EventoNFe().Evento.Clear();
    TInfEvento &cancela = o.Evento(teCancelamento, ChaveDaNota(4513), 1);
    ASSERT_TRUE(o.nfe->EnviarEvento(10));
    EXPECT_EQ(cancela.detEvento.nProt, "135250000000555");
    // No situation query was needed.
    EXPECT_EQ(o.sefaz.Messages().size(), 2u);

    for (int i = 0; i < 20; ++i)
        o.Evento(teCCe, ChaveDaNota(4512), i + 2);
    EXPECT_EQ(ErrorMessage([&] { o.nfe->EnviarEvento(11); }),
              "ERRO: Conjunto de Eventos transmitidos (máximo de 20) excedido. Quantidade atual: 21");
    o.nfe->EventoNFe().Evento.Clear();
    o.Evento(teCCe, ChaveDaNota(4999), 1);
    EXPECT_EQ(ErrorMessage([&] { o.nfe->EnviarEvento(12); }),
              "Não existe NFe com a chave [" + ChaveDaNota(4999) + "] carregada");
    EXPECT_EQ(o.sefaz.Messages().size(), 2u);
}

// Without documents the events go as they are, apart from the sequence and
// the environment; a cancellation without any protocol asks the situation.
TEST(ComponentOperations, EnviarEventoWithoutDocumentsSendsTheEventsUnchanged) {
    Operacoes o;
    TInfEvento &ev = o.Evento(teCCe, ChaveDaNota(4512), 0);
    ev.CNPJ = "12845367000195";
    ASSERT_TRUE(o.nfe->EnviarEvento(1));
    EXPECT_TRUE(o.sefaz.Problems().empty()) << o.sefaz.Problems().front();
    EXPECT_EQ(ev.nSeqEvento, 1);
    EXPECT_EQ(ev.CNPJ, "12845367000195");
    EXPECT_EQ(Campo(o.sefaz.Messages().at(0), "CNPJ"), "12845367000195");

    Operacoes c;
    c.CarregarDoCertificado({4512});
    TInfEvento &cancela = c.Evento(teCancelamento, ChaveDaNota(4512), 1);
    ASSERT_TRUE(c.nfe->EnviarEvento(2));
    EXPECT_EQ(cancela.detEvento.nProt, "135250000000777");
    ASSERT_EQ(c.sefaz.Messages().size(), 2u);
    EXPECT_EQ(Campo(c.sefaz.Messages()[0], "chNFe"), ChaveDaNota(4512));
}

// The correction letters are copied into the batch as correction letters.
TEST(ComponentOperations, EnviarCartaCorrecao) {
    Operacoes o;
    TInfEvento &carta = o.nfe->CartaCorrecao().CCe().Evento.New().InfEvento;
    carta.CNPJ = "12845367000195";
    carta.chNFe = ChaveDaNota(4512);
    carta.dhEvento = o.relogio.NowLocal();
    carta.tpEvento = teCancelamento;
    carta.nSeqEvento = 2;
    carta.versaoEvento = "1.00";
    carta.detEvento.xCorrecao = "Endereco de entrega na rua de tras";
    carta.detEvento.SetxCondUso("");
    ASSERT_TRUE(o.nfe->EnviarCartaCorrecao(4));
    EXPECT_TRUE(o.sefaz.Problems().empty()) << o.sefaz.Problems().front();
    ASSERT_EQ(o.nfe->EventoNFe().Evento.Count(), 1);
    const TInfEventoCollectionItem &item = o.nfe->EventoNFe().Evento[0];
    EXPECT_EQ(item.InfEvento.tpEvento, teCCe);
    EXPECT_EQ(item.InfEvento.nSeqEvento, 2);
    EXPECT_EQ(item.RetInfEvento.cStat, 135);
    EXPECT_NE(o.sefaz.Messages().at(0).find("<xCorrecao>Endereco de entrega na rua de tras</xCorrecao>"),
              std::string::npos);
}

// A refused event batch reports the service's message.
TEST(ComponentOperations, ARefusedEventBatchReportsTheServiceMessage) {
    Operacoes o;
    o.cStatLoteEvento = 489;
    o.Evento(teCCe, ChaveDaNota(4512), 1);
    const std::string erro = ErrorMessage([&] { o.nfe->EnviarEvento(1); });
    EXPECT_EQ(erro, o.nfe->WebServices().EnvEvento().Msg());
    EXPECT_FALSE(erro.empty());
}

TEST(ComponentOperations, InutilizarVoidsARangeOfTheConfiguredModel) {
    Operacoes o;
    ASSERT_TRUE(o.nfe->Inutilizar("12.845.367/0001-95", "Numeracao pulada por falha do sistema", 25, 1, 4520, 4525));
    EXPECT_TRUE(o.sefaz.Problems().empty()) << o.sefaz.Problems().front();
    const std::string msg = o.sefaz.Messages().at(0);
    EXPECT_EQ(Campo(msg, "mod"), "55");
    EXPECT_EQ(Campo(msg, "nNFIni"), "4520");
    const TNFeInutilizacao &servico = o.nfe->WebServices().Inutilizacao();
    EXPECT_EQ(servico.cStat(), 102);
    EXPECT_EQ(testsupport::SchemaErrors(servico.XML_ProcInutNFe(), "procInutNFe_v4.00.xsd"), "");
}

// The three distribution forms fill only their own input.
TEST(ComponentOperations, DistributionForms) {
    const struct {
        const char *nome;
        std::function<bool(TDfxNFe &)> chamar;
        std::string grupo;
    } casos[] = {
        {"last NSU", [](TDfxNFe &n) { return n.DistribuicaoDFePorUltNSU(35, "12845367000195", "000000000000007"); },
         "<distNSU><ultNSU>000000000000007</ultNSU></distNSU>"},
        {"one NSU", [](TDfxNFe &n) { return n.DistribuicaoDFePorNSU(35, "12845367000195", "000000000000009"); },
         "<consNSU><NSU>000000000000009</NSU></consNSU>"},
        {"by key", [](TDfxNFe &n) { return n.DistribuicaoDFePorChaveNFe(35, "12845367000195", ChaveDaNota(4512)); },
         "<consChNFe><chNFe>" + ChaveDaNota(4512) + "</chNFe></consChNFe>"},
        {"all three given",
         [](TDfxNFe &n) { return n.DistribuicaoDFe(35, "12845367000195", "000000000000003", "", ""); },
         "<distNSU><ultNSU>000000000000003</ultNSU></distNSU>"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nome);
        Operacoes o;
        ASSERT_TRUE(c.chamar(*o.nfe));
        EXPECT_TRUE(o.sefaz.Problems().empty()) << o.sefaz.Problems().front();
        EXPECT_NE(o.sefaz.Messages().at(0).find(c.grupo), std::string::npos) << o.sefaz.Messages().at(0);
        EXPECT_EQ(o.nfe->WebServices().DistribuicaoDFe().ListaArqs(),
                  std::vector<std::string>{ChaveDaNota(4512) + "-resNFe.xml"});
    }
}

// The CSC administration runs the NFC-e service with the values given; a
// refusal reports its message.
TEST(ComponentOperations, AdministrarCSC) {
    for (const int cStat : {150, 462}) {
        SCOPED_TRACE(cStat);
        Operacoes o;
        o.Config().Geral().SetModeloDF(moNFCe);
        testsupport::AuthorityService s{"/ws/csc", WsCsc, WsCsc + "/admCscNFCe", "", "", "", ""};
        s.Answerer = [cStat](const std::string &) {
            return "<retAdmCscNFCe xmlns=\"" + NsNFe + "\" versao=\"1.00\"><tpAmb>1</tpAmb><indOp>2</indOp><cStat>" +
                   std::to_string(cStat) + "</cStat><xMotivo>Motivo " + std::to_string(cStat) +
                   "</xMotivo></retAdmCscNFCe>";
        };
        o.Servico("NFCe_SP_P", "AdministrarCSCNFCe_1.00", std::move(s));
        const std::string erro = ErrorMessage([&] { o.nfe->AdministrarCSC("12845367", ioNovoCSC, 0, ""); });
        const std::string msg = o.sefaz.Messages().at(0);
        EXPECT_NE(msg.find("<indOp>2</indOp><raizCNPJ>12845367</raizCNPJ>"), std::string::npos) << msg;
        if (cStat == 150)
            EXPECT_EQ(erro, "(no error)");
        else
            EXPECT_EQ(erro, o.nfe->WebServices().AdministrarCSCNFCe().Msg());
    }
}

// The batch's XML into a stream, written first when there is none; mailed
// with its PDF under the first event's id, and an empty batch refused.
TEST(ComponentOperations, GravarStreamAndEnviarEmailEvento) {
    Operacoes o;
    RecordingMail mail;
    o.nfe->SetMAIL(&mail);
    EXPECT_EQ(ErrorMessage([&] { o.nfe->EnviarEmailEvento("a@b.c", "Evento", nullptr, nullptr, nullptr, nullptr); }),
              "ERRO: Nenhum Evento adicionado ao Lote");
    EXPECT_TRUE(mail.Calls.empty());
    EXPECT_TRUE(o.danfe.Printed.empty());

    o.Evento(teCCe, ChaveDaNota(4512), 1);
    rtl::TMemoryStream fluxo;
    fluxo.WriteBuffer("antigo conteudo mais longo que nada", 35);
    ASSERT_TRUE(o.nfe->GravarStream(fluxo));
    const std::string xml = o.nfe->EventoNFe().Gerador().ArquivoFormatoXML;
    ASSERT_FALSE(xml.empty());
    EXPECT_EQ(fluxo.Size(), static_cast<std::int64_t>(xml.size()));

    o.danfe.PDF = o.pasta.File("evento.pdf");
    rtl::TStringList anexos;
    anexos.Add("/tmp/outro.txt");
    o.nfe->EnviarEmailEvento("a@b.c", "Evento", nullptr, nullptr, &anexos, nullptr);
    EXPECT_EQ(o.danfe.Printed, std::vector<std::string>{"EVENTOPDF(all)"});
    const std::string id = IdEvento("110110", ChaveDaNota(4512), 1);
    EXPECT_NE(std::find(mail.Calls.begin(), mail.Calls.end(), "File /tmp/outro.txt"), mail.Calls.end());
    EXPECT_NE(std::find(mail.Calls.begin(), mail.Calls.end(), "File " + o.danfe.PDF), mail.Calls.end());
    EXPECT_NE(std::find(mail.Calls.begin(), mail.Calls.end(), "Attach " + id + "-procEventoNFe.xml " + xml),
              mail.Calls.end());
}

// With a log handler that handles the errors, each operation logs the
// refusal and ends with False, sending nothing.
TEST(ComponentOperations, HandledRefusalsEndTheOperation) {
    Operacoes o;
    o.nfe->OnGerarLog = [&o](const std::string &linha, bool &tratado) {
        o.log.push_back(linha);
        tratado = true;
    };
    RecordingMail mail;
    o.nfe->SetMAIL(&mail);
    const struct {
        const char *nome;
        std::function<bool()> operacao;
        std::string log;
    } casos[] = {
        {"Enviar", [&] { return o.nfe->Enviar(1); }, "ERRO: ERRO: Nenhuma NF-e adicionada ao Lote"},
        {"Consultar", [&] { return o.nfe->Consultar(); },
         "ERRO: ERRO: Nenhuma Nota Fiscal Eletrônica ou Chave Informada!"},
        {"Cancelamento", [&] { return o.nfe->Cancelamento("Pedido cancelado pelo cliente"); },
         "ERRO: ERRO: Nenhuma Nota Fiscal Eletrônica Informada!"},
        {"EnviarEvento", [&] { return o.nfe->EnviarEvento(1); }, "ERRO: ERRO: Nenhum Evento adicionado ao Lote"},
        {"EnviarEmailEvento",
         [&] {
             o.nfe->EnviarEmailEvento("a@b.c", "Evento", nullptr, nullptr, nullptr, nullptr);
             return false;
         },
         "ERRO: ERRO: Nenhum Evento adicionado ao Lote"},
        {"an event of a key not loaded",
         [&] {
             o.Carregar({4512});
             o.Evento(teCCe, ChaveDaNota(4999), 1);
             return o.nfe->EnviarEvento(1);
         },
         "ERRO: Não existe NFe com a chave [" + ChaveDaNota(4999) + "] carregada"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nome);
        o.log.clear();
        EXPECT_FALSE(c.operacao());
        EXPECT_EQ(o.log, std::vector<std::string>{c.log});
    }
    EXPECT_TRUE(o.sefaz.Messages().empty());
    EXPECT_TRUE(mail.Calls.empty());
    EXPECT_TRUE(o.danfe.Printed.empty());
}

} // namespace
} // namespace nfe
