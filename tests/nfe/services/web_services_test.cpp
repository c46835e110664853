/*
 * Runs the web services against a simulated authority and checks what a batch leaves behind: the
 * status and XML of each invoice, the number of receipt queries, the time waited and the errors
 * raised. Container keeps a protocol for each invoice as soon as a batch reaches it, and only then
 * picks the answer to give. A later receipt or situation query reads the same map, so a batch can
 * be authorised even when its sender learned nothing. Tests set the answer and the settings before
 * calling Envia.
 */
#include "nfe/services/web_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>

#include "event_fixture.h"
#include "test_data.h"
#include "xml_schema_check.h"

namespace nfe {
namespace {

using testsupport::AuthorityMode;

// An authority that authorises every invoice it receives (protocol 100
// with the invoice's digest), answering the batch synchronously (104),
// with a receipt (103) or refusing it; the receipt and situation queries
// give the protocols it holds.
struct Container : LoteBench {
    enum class Lote { Processado, Recebido, Recusado, SemStatus };
    Lote resposta = Lote::Recebido;
    // Filled before the answer is chosen, so it holds protocols even for a batch that is refused
    // or whose answer is lost.
    std::map<std::string, std::string> protocolos; // by key
    std::atomic<int> consultasRecibo{0};

    Container() {
        Autorizacao([this](const std::string &msg) {
            std::string prots;
            int n = 0;
            // One statement both stores the protocol under its key and appends it to the answer.
            // Numbering restarts at 1 with each batch: the first invoice gets 135250000000001, the
            // second 135250000000002. The number keeps its 15 digits for up to nine invoices.
            for (const NotaDoLote &nota : NotasDoLote(msg))
                prots += protocolos[nota.Chave] =
                    ProtNFe(nota.Chave, 100, nota.DigestValue, "13525000000000" + std::to_string(++n));
            switch (resposta) {
            case Lote::Processado:
                return RetEnviNFeProcessado(prots);
            case Lote::Recebido:
                return RetEnviNFeRecebido("351000000000015");
            case Lote::SemStatus:
                return "<retEnviNFe xmlns=\"" + NsNFe + "\" versao=\"4.00\"><a><a><a></a></a></a></retEnviNFe>";
            default:
                return std::string("<retEnviNFe xmlns=\"") + NsNFe +
                       "\" versao=\"4.00\"><tpAmb>1</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic><cStat>225</cStat>"
                       "<xMotivo>Rejeicao: Falha no Schema XML do lote de NFe</xMotivo><cUF>35</cUF>"
                       "<dhRecbto>2025-03-04T10:00:01-03:00</dhRecbto></retEnviNFe>";
            }
        });
        RetAutorizacao([this](const std::string &) {
            ++consultasRecibo;
            std::string prots;
            // Gives every protocol held, whatever receipt the query names.
            for (const auto &[chave, prot] : protocolos)
                prots += prot;
            return RetConsReciNFe(104, prots);
        });
        ServicoConsulta(*this, [this](const std::string &msg) {
            // Skips the 7 characters of the tag and takes the 44 of the access key; the tag must
            // be in the message.
            const std::string chave = msg.substr(msg.find("<chNFe>") + 7, 44);
            return RetConsSitNFe(100, chave, protocolos[chave]);
        });
        // The recovery test looks for the processed invoice on disk, which needs saving switched
        // on.
        Config().Arquivos().Salvar = true;
    }
};

TEST(WebServices, EnviaQueriesTheReceiptUnlessTheBatchWasAnsweredAtOnce) {
    const struct {
        bool sincrono;
        Container::Lote resposta;
        std::uint32_t aguardar;
        int consultas;
    } casos[] = {
        {true, Container::Lote::Processado, 3000, 0},
        // Synchronous, but taken with a receipt: the batch was accepted.
        {true, Container::Lote::Recebido, 0, 1},
        {false, Container::Lote::Recebido, 3000, 1},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.sincrono);
        SCOPED_TRACE(static_cast<int>(c.resposta));
        Container b;
        b.resposta = c.resposta;
        b.Config().WebServices().AguardarConsultaRet = c.aguardar;
        b.Carregar({4512});
        // Time is read from the bench's own clock, so the difference below is exactly the
        // configured wait.
        const std::int64_t inicio = b.relogio.NowUnixMs();
        EXPECT_TRUE(b.nfe->WebServices().Envia(15, c.sincrono));
        EXPECT_TRUE(b.sefaz.Problems().empty()) << b.sefaz.Problems().front();
        EXPECT_EQ(b.consultasRecibo, c.consultas);
        // In the first case 3000 ms are configured but 0 are expected: with no receipt to query
        // there is nothing to wait for.
        EXPECT_EQ(b.relogio.NowUnixMs() - inicio, c.consultas > 0 ? c.aguardar : 0);
        NotaFiscal &nf = b.Notas()[0];
        EXPECT_EQ(nf.cStat(), 100);
        EXPECT_EQ(testsupport::SchemaErrors(nf.XMLOriginal(), "procNFe_v4.00.xsd"), "");
    }
}

TEST(WebServices, ARefusedBatchRaisesItsReason) {
    Container b;
    b.resposta = Container::Lote::Recusado;
    b.Carregar({4512});
    EXPECT_EQ(Falha([&] { b.nfe->WebServices().Envia(15); }), "Rejeicao: Falha no Schema XML do lote de NFe");
    EXPECT_EQ(b.consultasRecibo, 0);

    // An answer without a status raises why it was refused, not an empty text.
    b.resposta = Container::Lote::SemStatus;
    // The raised text is the explanation, a line break and then the answer as it was received.
    EXPECT_EQ(Falha([&] { b.nfe->WebServices().Envia(16); }),
              "Resposta do webservice recusada: não traz o status (cStat) nem o motivo (xMotivo)\r\n<retEnviNFe "
              "xmlns=\"" +
                  NsNFe + "\" versao=\"4.00\"><a><a><a></a></a></a></retEnviNFe>");
    // rfind with position 0 can match only at the start, so this checks the prefix of the last log
    // entry.
    EXPECT_EQ(b.log.back().rfind("ERRO: Resposta do webservice recusada", 0), 0u) << b.log.back();
}

// Nothing is lost: the authority authorises the batch but the answer never
// arrives; the situation of each document then brings its protocol.
TEST(WebServices, ABatchWhoseAnswerIsLostIsRecoveredByTheSituationQuery) {
    Container b;
    b.Carregar({4512, 4513});
    b.sefaz.Mode = AuthorityMode::Close;
    const std::string erro = Falha([&] { b.nfe->WebServices().Envia(15); });
    EXPECT_NE(erro.find("Erro Interno: 52"), std::string::npos) << erro;
    // The authority handled both invoices although Envia raised an error.
    EXPECT_EQ(b.protocolos.size(), 2u);
    // The component must return to idle after the exception, or its status would still show a
    // transmission.
    EXPECT_EQ(b.nfe->Status(), stIdle);

    b.sefaz.Mode = AuthorityMode::Normal;
    TNFeConsulta &consulta = b.nfe->WebServices().Consulta();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        NotaFiscal &nf = b.Notas()[i];
        // Still 0 in the second round too: querying the first invoice must leave the other one
        // alone.
        EXPECT_EQ(nf.cStat(), 0);
        consulta.SetNFeChave(nf.NumID());
        ASSERT_TRUE(consulta.Executar());
        // The suffix follows the batch order: invoice 4512 has 1 and invoice 4513 has 2.
        EXPECT_EQ(consulta.Protocolo(), "13525000000000" + std::to_string(i + 1));
        EXPECT_EQ(nf.cStat(), 100);
        EXPECT_EQ(testsupport::SchemaErrors(nf.XMLOriginal(), "procNFe_v4.00.xsd"), "");
        const std::string arquivo = nf.CalcularNomeArquivoCompleto();
        ASSERT_TRUE(std::filesystem::exists(arquivo)) << arquivo;
        EXPECT_EQ(testsupport::SchemaErrors(testsupport::ReadFileBytes(arquivo), "procNFe_v4.00.xsd"), "");
    }
    EXPECT_TRUE(b.sefaz.Problems().empty()) << b.sefaz.Problems().front();
}

// The component makes its services once, on its own document set and event
// batch; the application reaches the cadastre through them.
TEST(WebServices, TheComponentHoldsItsServices) {
    TDfxNFe nfe;
    TWebServices &ws = nfe.WebServices();
    EXPECT_EQ(&ws, &nfe.WebServices());
    EXPECT_EQ(ws.ConsultaCadastro().ClassName(), "TNFeConsultaCadastro");
    EXPECT_EQ(ws.Consulta().Status(), stNFeConsulta);
    EXPECT_EQ(ws.Inutilizacao().Status(), stNFeInutilizacao);
    EXPECT_EQ(ws.DistribuicaoDFe().Status(), stDistDFeInt);
    EXPECT_EQ(ws.EnvioWebService().Status(), stEnvioWebService);
    // Written through one call and read through another, which shows that both reach the same
    // event batch.
    nfe.CartaCorrecao().CCe().idLote = 3;
    EXPECT_EQ(nfe.CartaCorrecao().CCe().idLote, 3);
    EXPECT_EQ(Falha([&] { ws.EnvEvento().Executar(); }), "ERRO: Nenhum Evento adicionado ao Lote");
}

} // namespace
} // namespace nfe
