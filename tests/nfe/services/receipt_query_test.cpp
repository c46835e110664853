/*
 * Checks how the receipt of a sent batch is queried, against an authority whose answers the test
 * scripts. TNFeRetRecepcao repeats the query while the answer is 105 and then writes the protocols
 * into the invoices, whereas TNFeRecibo asks once and only reports. A test puts answer functions
 * into a Recibo bench, calls Executar and compares the messages, the invoice state, the saved
 * files and the time that passed on the bench's clock. The answers have to be in place before
 * Executar, because the bench's handler picks one by a running counter.
 */
#include "nfe/services/receipt_query.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>

#include "batch_fixture.h"
#include "xml_schema_check.h"

namespace nfe {
namespace {

using testsupport::AuthorityMode;

// A batch of invoices 4512 and 4513 sent earlier, whose receipt is queried
// from an authority that answers `respostas` in turn (the last one again).
struct Recibo : LoteBench {
    // Functions rather than finished texts, because an answer may need invoice data at the moment
    // the query arrives. At least one has to be present by the first query, since the handler
    // limits its index by size() - 1.
    std::vector<std::function<std::string(const std::string &)>> respostas;
    // Runs on across calls of Executar, so a second call continues with the next answer instead of
    // starting over. Atomic, so that the handler may count on another thread than the one that
    // reads it.
    std::atomic<int> consultas{0};
    // Default initialisers run before the constructor body, so this is built on the component's
    // invoice list before Carregar is called there.
    TNFeRetRecepcao retorno{nfe.get(), nfe->NotasFiscais()};

    explicit Recibo(std::vector<std::function<std::string(const std::string &)>> r) : respostas(std::move(r)) {
        RetAutorizacao([this](const std::string &msg) {
            const std::size_t i = static_cast<std::size_t>(consultas++);
            // With two answers, the first three queries get entries 0, 1 and 1.
            return respostas[std::min(i, respostas.size() - 1)](msg);
        });
        Carregar({4512, 4513});
        retorno.SetRecibo("351000000000015");
    }
    // The DigestValue each invoice carries.
    std::string Digest(int i) { return Notas()[i].NFe().signature.DigestValue; }
};

// Status 105 without any protocol, whatever was asked. As the last answer it keeps the batch in
// processing until the caller gives up.
std::function<std::string(const std::string &)> EmProcessamento() {
    return [](const std::string &) { return RetConsReciNFe(105, ""); };
}

// A processed batch with one protocol per pair (invoice, status) and the
// invoices' own digests unless another is given.
std::function<std::string(const std::string &)> Processado(Recibo &r, std::vector<std::pair<int, int>> protocolos,
                                                           std::map<int, std::string> outrosDigests = {}) {
    return [&r, protocolos, outrosDigests](const std::string &) {
        std::string prots;
        for (const auto &[nota, cStat] : protocolos) {
            const auto outro = outrosDigests.find(nota);
            const std::string digVal = outro != outrosDigests.end() ? outro->second : r.Digest(nota);
            // A protocol with status 539 goes out without a number; the others end in the position
            // plus one.
            prots += ProtNFe(ChaveDaNota(4512 + nota), cStat, digVal,
                             cStat == 539 ? "" : "13525000000000" + std::to_string(nota + 1));
        }
        return RetConsReciNFe(104, prots);
    };
}

TEST(RetRecepcao, WaitsAndRepeatsWhileTheBatchIsInProcessing) {
    // Tentativas counts the repeats after the first query, so 1 gives two queries. An interval of
    // 500 is raised to 1000, while 1500 is used as it stands.
    const struct {
        std::uint32_t intervalo;
        int tentativas;
        std::uint32_t aguardar;
        int consultas;
        std::int64_t pausaUsada; // each pause between queries
    } casos[] = {
        {500, 1, 0, 2, 1000},
        {1500, 1, 2000, 2, 1500},
        // Tentativas 0 counts as 5: six queries.
        {1500, 0, 0, 6, 1500},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.intervalo);
        Recibo r({EmProcessamento()});
        r.Config().WebServices().SetIntervaloTentativas(c.intervalo);
        r.Config().WebServices().SetTentativas(c.tentativas);
        r.Config().WebServices().AguardarConsultaRet = c.aguardar;
        const std::int64_t inicio = r.relogio.NowUnixMs();
        EXPECT_FALSE(r.retorno.Executar());
        EXPECT_EQ(r.consultas, c.consultas);
        // The wait before the first query counts as a pause even when AguardarConsultaRet is 0,
        // which makes the pauses equal to the queries.
        EXPECT_EQ(r.relogio.Pauses(), c.consultas);
        // First wait plus the pauses between queries: 0 + 1 * 1000 = 1000, 2000 + 1 * 1500 = 3500
        // and 0 + 5 * 1500 = 7500 ms.
        EXPECT_EQ(r.relogio.NowUnixMs() - inicio, c.aguardar + (c.consultas - 1) * c.pausaUsada);
        EXPECT_EQ(r.retorno.cStat(), 105);
        EXPECT_EQ(r.retorno.Msg(), "Lote em processamento");
        // The streamed part is evaluated only when the check fails, so front() is not reached on
        // an empty list.
        EXPECT_TRUE(r.sefaz.Problems().empty()) << r.sefaz.Problems().front();
        // The status is the service's through every round, then idle.
        EXPECT_EQ(r.estados, (std::vector<TStatusDfxNFe>{stNFeRetRecepcao, stIdle}));
        // Each round rewrites the files named after the receipt.
        EXPECT_EQ(r.Salvos(), (std::vector<std::string>{"351000000000015-ped-rec.xml", "351000000000015-pro-rec.xml"}));
    }
}

TEST(RetRecepcao, AppliesTheProtocolsOfAProcessedBatch) {
    Recibo r({EmProcessamento()});
    // Added after construction because the answer needs the bench itself. It becomes entry 1, so
    // the first query sees 105 and the second one the protocols.
    r.respostas.push_back(Processado(r, {{0, 100}, {1, 302}}));
    ASSERT_TRUE(r.retorno.Executar());
    EXPECT_EQ(r.consultas, 2);
    EXPECT_TRUE(r.sefaz.Problems().empty()) << r.sefaz.Problems().front();
    EXPECT_EQ(r.sefaz.Messages().at(0), "<consReciNFe xmlns=\"" + NsNFe +
                                            "\" versao=\"4.00\"><tpAmb>1</tpAmb><nRec>351000000000015</nRec>"
                                            "</consReciNFe>");
    // Both confirmed, both wrapped and saved; the first protocol reported,
    // but the reason names the denied invoice.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        NotaFiscal &nf = r.Notas()[i];
        EXPECT_EQ(nf.cStat(), i == 0 ? 100 : 302);
        EXPECT_EQ(nf.NFe().procNFe.nProt, "13525000000000" + std::to_string(i + 1));
        EXPECT_EQ(nf.NFe().procNFe.chNFe, ChaveDaNota(4512 + i));
        EXPECT_EQ(testsupport::SchemaErrors(nf.XMLOriginal(), "procNFe_v4.00.xsd"), "");
        EXPECT_TRUE(std::filesystem::exists(nf.CalcularNomeArquivoCompleto()));
    }
    // A denied invoice does not make Executar fail: 302 counts as confirmed, and the denial shows
    // in Msg as number, status and reason.
    EXPECT_EQ(r.retorno.Msg(), "Nota(s) com uso denegado:\r\n4513->302-" + MotivoProtocolo(302) + "\r\n");
    EXPECT_EQ(r.retorno.xMotivo(), "Autorizado o uso da NF-e");
    EXPECT_EQ(r.retorno.ChaveNFe(), ChaveDaNota(4512));
    EXPECT_EQ(r.retorno.Protocolo(), "135250000000001");
    // The status of the first protocol, not the 104 of the batch that TNFeRecibo reports.
    EXPECT_EQ(r.retorno.cStat(), 100);
}

TEST(RetRecepcao, ARejectedInvoiceGetsItsProtocolDataButNoNfeProc) {
    Recibo r({});
    // Only 4512 gets a protocol. 4513 stays without one, which Msg reports below as status 0 with
    // an empty reason.
    r.respostas.push_back(Processado(r, {{0, 539}}));
    const std::string antes = r.Notas()[0].XMLOriginal();
    EXPECT_FALSE(r.retorno.Executar());
    EXPECT_EQ(r.Notas()[0].cStat(), 539);
    EXPECT_EQ(r.Notas()[0].XMLOriginal(), antes);
    EXPECT_EQ(r.retorno.Msg(), "Nota(s) não confirmadas:\r\n4512->539-" + MotivoProtocolo(539) + "\r\n4513->0-\r\n");
}

TEST(RetRecepcao, ADigestMismatchHalfWayKeepsTheEarlierProtocols) {
    Recibo r({});
    // The protocols are applied one by one, so 4512 is already finished when the foreign digest
    // for 4513 raises the error, and its result is not rolled back.
    r.respostas.push_back(Processado(r, {{0, 100}, {1, 100}}, {{1, "b3V0cm8gZGlnZXN0IGRlIG91dHJhIG5vdGE="}}));
    const std::string antes = r.Notas()[1].XMLOriginal();
    EXPECT_EQ(Falha([&] { r.retorno.Executar(); }), "DigestValue do documento " + ChaveDaNota(4513) + " não confere.");
    EXPECT_EQ(r.Notas()[0].cStat(), 100);
    EXPECT_NE(r.Notas()[0].XMLOriginal().find("<nfeProc"), std::string::npos);
    EXPECT_EQ(r.Notas()[1].cStat(), 0);
    EXPECT_EQ(r.Notas()[1].XMLOriginal(), antes);
    // The exception leaves Executar, yet the component must not stay in the querying status.
    EXPECT_EQ(r.nfe->Status(), stIdle);
}

TEST(RetRecepcao, TheNextCallTakesOutThePreviousAnswersProtocolData) {
    Recibo r({});
    r.respostas.push_back(Processado(r, {{0, 539}}));
    r.respostas.push_back(EmProcessamento());
    EXPECT_FALSE(r.retorno.Executar());
    EXPECT_EQ(r.Notas()[0].cStat(), 539);
    // Limits the second call to two queries, which both get entry 1. No protocol arrives that
    // could overwrite the 539, so the zero and the empty text below can come only from clearing
    // the old data.
    r.Config().WebServices().SetTentativas(1);
    EXPECT_FALSE(r.retorno.Executar());
    EXPECT_EQ(r.Notas()[0].cStat(), 0);
    EXPECT_EQ(r.Notas()[0].Msg(), "");
    EXPECT_EQ(r.Notas()[0].NFe().procNFe.tpAmb, taProducao);
}

// Nothing is lost: a query whose answer is lost fails clearly and changes
// nothing; run again, it applies the protocols; the single query reports them.
TEST(RetRecepcao, ALostAnswerChangesNothingAndTheQueryCanBeRunAgain) {
    for (AuthorityMode modo : {AuthorityMode::Stall, AuthorityMode::Close}) {
        SCOPED_TRACE(static_cast<int>(modo));
        Recibo r({});
        r.respostas.push_back(Processado(r, {{0, 100}, {1, 100}}));
        // Only the stalled answer has to run into the time limit, so only that mode gets a short
        // one.
        r.Config().WebServices().SetTimeOut(modo == AuthorityMode::Stall ? 1500 : 30000);
        r.sefaz.Mode = modo;
        const std::string antes0 = r.Notas()[0].XMLOriginal(), antes1 = r.Notas()[1].XMLOriginal();
        const std::string erro = Falha([&] { r.retorno.Executar(); });
        EXPECT_NE(erro.find(modo == AuthorityMode::Stall ? "Erro Interno: 28" : "Erro Interno: 52"), std::string::npos)
            << erro;
        EXPECT_EQ(r.nfe->Status(), stIdle);
        // The receipt has to survive the failure, because it is what the later queries ask with.
        EXPECT_EQ(r.retorno.Recibo(), "351000000000015");
        EXPECT_EQ(r.Notas()[0].XMLOriginal(), antes0);
        EXPECT_EQ(r.Notas()[1].XMLOriginal(), antes1);
        EXPECT_EQ(r.Notas()[0].cStat(), 0);

        // The authority answers again; a loaded machine gets time for it.
        r.sefaz.Mode = AuthorityMode::Normal;
        r.Config().WebServices().SetTimeOut(30000);
        // Works on the same invoice list as retorno, so the unchanged XML below shows that reading
        // two protocols does not apply them.
        TNFeRecibo recibo(r.nfe.get(), r.nfe->NotasFiscais());
        recibo.SetRecibo(r.retorno.Recibo());
        EXPECT_TRUE(recibo.Executar());
        EXPECT_EQ(recibo.cStat(), 104);
        EXPECT_EQ(recibo.NFeRetorno().ProtDFe.Count(), 2);
        EXPECT_EQ(r.Notas()[0].XMLOriginal(), antes0);

        // The object that failed before is used again without setting anything anew. With a single
        // entry in respostas the protocols come back however many queries were counted so far.
        EXPECT_TRUE(r.retorno.Executar());
        EXPECT_EQ(r.Notas()[0].cStat(), 100);
        EXPECT_EQ(r.Notas()[1].cStat(), 100);
    }
}

// With 105 Executar returns false after one query instead of repeating it. With 104 it returns
// true, but 4512 still keeps status 0 although its protocol was in the answer.
TEST(Recibo, OneQueryThatLeavesTheDocumentsAlone) {
    for (int cStat : {104, 105}) {
        SCOPED_TRACE(cStat);
        Recibo r({});
        if (cStat == 104)
            r.respostas.push_back(Processado(r, {{0, 100}}));
        else
            r.respostas.push_back(EmProcessamento());
        TNFeRecibo recibo(r.nfe.get(), r.nfe->NotasFiscais());
        recibo.SetRecibo("351000000000015");
        EXPECT_EQ(recibo.Executar(), cStat == 104);
        EXPECT_EQ(r.consultas, 1);
        EXPECT_EQ(r.Notas()[0].cStat(), 0);
        EXPECT_EQ(r.estados, (std::vector<TStatusDfxNFe>{stNFeRecibo, stIdle}));
        // Named after the time stamp, not the receipt.
        EXPECT_EQ(r.Salvos(), (std::vector<std::string>{"20250304100000-ped-rec.xml", "20250304100000-pro-rec.xml"}));
    }
}

} // namespace
} // namespace nfe

namespace nfe {
namespace {

TEST(RetRecepcao, ALayout310BatchIsQueriedInItsOwnForm) {
    AuthorityBench b;
    const std::string ws = NsWsdl + "NfeRetAutorizacao";
    // Registered before the query, so that the look-up finds an entry for version 3.10. The same
    // text serves as service and SOAP action, and both are compared below.
    b.Servico("NFe_SP_H", "NfeRetAutorizacao_3.10",
              {"/ws/ret310", ws, ws, "consReciNFe_v3.10.xsd", "", RetConsReciNFe(105, ""), "retConsReciNFe_v4.00.xsd"});
    b.nfe->NotasFiscais()->LoadFromString(Nota310Assinada(*b.ssl));
    // Both rounds get 105, so Executar returns false; the checks look at the first message only.
    b.Config().WebServices().SetTentativas(1);
    TNFeRetRecepcao retorno(b.nfe.get(), b.nfe->NotasFiscais());
    retorno.SetRecibo("351000000000015");
    EXPECT_FALSE(retorno.Executar());
    EXPECT_TRUE(b.sefaz.Problems().empty()) << b.sefaz.Problems().front();
    EXPECT_EQ(retorno.Servico(), ws);
    EXPECT_EQ(retorno.SoapAction(), ws);
    EXPECT_EQ(b.sefaz.Messages().at(0), "<consReciNFe xmlns=\"" + NsNFe +
                                            "\" versao=\"3.10\"><tpAmb>2</tpAmb><nRec>351000000000015</nRec>"
                                            "</consReciNFe>");
    // The version stands in the request twice, in the versao attribute checked above and in
    // versaoDados here, and the two have to agree.
    EXPECT_NE(b.sefaz.Server().Requests().at(0).Body.find("<cUF>35</cUF><versaoDados>3.10</versaoDados>"),
              std::string::npos);
}

} // namespace
} // namespace nfe
