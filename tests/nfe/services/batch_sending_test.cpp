/*
 * Sends batches with TNFeRecepcao to a test authority and checks both ends of the call. A test
 * registers the authority's answer, usually loads signed invoices, sets options such as Sincrono
 * or Zipado and then calls Executar, which has to come last because it uses all of these. The
 * received message is then compared with the documents, while the service object, the invoices,
 * the saved files and the status history show what the answer changed. Falha turns an exception
 * into its text, or "<sem erro>" when nothing is thrown.
 */
#include "nfe/services/batch_sending.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>

#include "batch_fixture.h"
#include "nfe/document/dfe_exception.h"
#include "platform/rtl/base64.h"
#include "test_data.h"
#include "test_files.h"
#include "xml_schema_check.h"

namespace nfe {
namespace {

using testsupport::AuthorityMode;

// The batch number 15 is the source of the expected idLote and of file names such as
// 15-env-lot.xml, so changing it breaks those checks. The service is built after the bench it
// derives from, when nfe and its document set already exist.
struct Lote : LoteBench {
    TNFeRecepcao servico{nfe.get(), nfe->NotasFiscais()};
    Lote() { servico.SetLote("15"); }
    std::string Corpo() { return sefaz.Server().Requests().at(0).Body; }
};

// Answers a synchronous batch with one protocol per invoice, each with the
// invoice's own DigestValue unless `digVal` is given.
std::function<std::string(const std::string &)> Sincrono(int cStat, const std::string &digVal = "") {
    // The arguments are captured by copy because the responder runs when a request arrives, after
    // this function has returned. The protocols are built from the message received and so follow
    // its invoices in order. A protocol number goes with status 100 only; for 204 it is empty and
    // ProtNFe leaves it out.
    return [=](const std::string &msg) {
        std::string prots;
        for (const NotaDoLote &n : NotasDoLote(msg))
            prots +=
                ProtNFe(n.Chave, cStat, digVal.empty() ? n.DigestValue : digVal, cStat == 100 ? "135250000000001" : "");
        return RetEnviNFeProcessado(prots);
    };
}

TEST(Recepcao, AnAsynchronousBatchOfTwoSignedInvoices) {
    Lote l;
    l.Autorizacao([](const std::string &) { return RetEnviNFeRecebido("351000000000015"); });
    l.Carregar({4512, 4513});
    ASSERT_TRUE(l.servico.Executar());
    // The authority checked the batch against its schema and both signatures with xmlsec1.
    EXPECT_TRUE(l.sefaz.Problems().empty()) << l.sefaz.Problems().front();
    const std::string msg = l.sefaz.Messages().at(0);
    EXPECT_EQ(
        msg.rfind("<enviNFe xmlns=\"" + NsNFe + "\" versao=\"4.00\"><idLote>15</idLote><indSinc>0</indSinc><NFe ", 0),
        0u)
        << msg.substr(0, 200);
    const std::vector<NotaDoLote> notas = NotasDoLote(msg);
    ASSERT_EQ(notas.size(), 2u);
    EXPECT_EQ(notas[0].Chave, ChaveDaNota(4512));
    EXPECT_EQ(notas[1].Chave, ChaveDaNota(4513));
    // No SOAP header in 4.00, no declaration before a signed envelope.
    EXPECT_EQ(l.Corpo().find("Header"), std::string::npos);
    EXPECT_EQ(l.Corpo().rfind("<soap12:Envelope", 0), 0u);
    EXPECT_EQ(l.servico.Recibo(), "351000000000015");
    EXPECT_EQ(l.servico.cStat(), 103);
    EXPECT_EQ(l.servico.TMed(), 1);
    EXPECT_EQ(l.servico.Msg(), "Lote recebido com sucesso");
    EXPECT_EQ(l.Salvos(), (std::vector<std::string>{"15-env-lot.xml", "15-rec.xml"}));
    EXPECT_EQ(l.estados, (std::vector<TStatusDfxNFe>{stNFeRecepcao, stIdle}));
}

// The batch is answered as processed (104), yet the service reports the status, reason and number
// of the invoice's own protocol, hence 100 below.
TEST(Recepcao, ASynchronousAuthorisationBecomesASavedNfeProc) {
    Lote l;
    l.Autorizacao(Sincrono(100));
    l.Carregar({4512});
    l.servico.Sincrono = true;
    ASSERT_TRUE(l.servico.Executar());
    EXPECT_TRUE(l.sefaz.Problems().empty()) << l.sefaz.Problems().front();
    EXPECT_NE(l.sefaz.Messages().at(0).find("<indSinc>1</indSinc>"), std::string::npos);
    EXPECT_EQ(l.servico.Protocolo(), "135250000000001");
    EXPECT_EQ(l.servico.cStat(), 100);
    EXPECT_EQ(l.servico.Msg(), "Autorizado o uso da NF-e");
    EXPECT_EQ(l.servico.Recibo(), "");
    NotaFiscal &nf = l.Notas()[0];
    EXPECT_EQ(nf.cStat(), 100);
    EXPECT_EQ(nf.NFe().procNFe.nProt, "135250000000001");
    EXPECT_EQ(nf.NFe().procNFe.tpAmb, taProducao);
    EXPECT_EQ(nf.NFe().procNFe.verAplic, "SP_NFE_PL009_V4");
    EXPECT_EQ(testsupport::SchemaErrors(nf.XMLOriginal(), "procNFe_v4.00.xsd"), "");
    // The first '>' has to close the XML declaration, with <nfeProc directly behind it. If the
    // text began with <nfeProc, the first '>' would end that tag and the two positions would
    // differ.
    EXPECT_EQ(nf.XMLOriginal().find("<nfeProc"), nf.XMLOriginal().find('>') + 1);
    const std::string arquivo = nf.CalcularNomeArquivoCompleto();
    ASSERT_TRUE(std::filesystem::exists(arquivo)) << arquivo;
    EXPECT_EQ(testsupport::SchemaErrors(testsupport::ReadFileBytes(arquivo), "procNFe_v4.00.xsd"), "");
    // Answer files named after the batch with "pro-lot".
    EXPECT_EQ(l.Salvos(), (std::vector<std::string>{"15-env-lot.xml", "15-pro-lot.xml"}));
}

TEST(Recepcao, ARefusedSynchronousInvoiceIsLeftAsItWas) {
    Lote l;
    l.Autorizacao(Sincrono(204));
    l.Carregar({4512});
    l.servico.Sincrono = true;
    const std::string antes = l.Notas()[0].XMLOriginal();
    EXPECT_FALSE(l.servico.Executar());
    EXPECT_EQ(l.servico.cStat(), 204);
    EXPECT_EQ(l.servico.Msg(), "Motivo 204");
    EXPECT_EQ(l.Notas()[0].XMLOriginal(), antes);
    EXPECT_EQ(l.Notas()[0].cStat(), 0);
}

TEST(Recepcao, TheDigestOfTheProtocolIsCheckedWhenAsked) {
    for (bool validar : {true, false}) {
        SCOPED_TRACE(validar);
        Lote l;
        // This digest differs from the invoice's own, so the protocol says 100 but contradicts the
        // document. With the check on, the call throws and the invoice keeps its text and status
        // 0; with it off, the authorisation is entered.
        l.Autorizacao(Sincrono(100, "b3V0cm8gZGlnZXN0IGRlIG91dHJhIG5vdGE="));
        l.Carregar({4512});
        l.Config().Geral().ValidarDigest = validar;
        l.servico.Sincrono = true;
        const std::string antes = l.Notas()[0].XMLOriginal();
        const std::string erro = Falha([&] { l.servico.Executar(); });
        if (validar) {
            EXPECT_EQ(erro, "\r\nDigestValue do documento " + ChaveDaNota(4512) + " não confere.");
            EXPECT_EQ(l.Notas()[0].XMLOriginal(), antes);
            EXPECT_EQ(l.Notas()[0].cStat(), 0);
        } else {
            EXPECT_EQ(erro, "<sem erro>");
            EXPECT_EQ(l.Notas()[0].cStat(), 100);
        }
    }
}

TEST(Recepcao, ADocumentOfAnotherEnvironmentStopsTheCallBeforeAnythingIsBuilt) {
    Lote l;
    l.Autorizacao(Sincrono(100));
    l.Carregar({4512});
    // The invoices are production ones, so changing the configuration after loading creates the
    // mismatch. The service is registered all the same, so that the lack of requests is due to the
    // environment check and not to a missing service.
    l.Config().WebServices().Ambiente = taHomologacao;
    EXPECT_EQ(Falha([&] { l.servico.Executar(); }), "Ambiente do XML (tpAmb) é diferente do configurado no Componente "
                                                    "(Configuracoes.WebServices.Ambiente)");
    EXPECT_TRUE(l.servico.DadosMsg().empty());
    EXPECT_TRUE(l.sefaz.Server().Requests().empty());
}

// Unpacks a gzip stream in rounds of up to 4096 bytes: a text of 5000 bytes comes out as 4096 and
// then 904. Truncated input ends the loop with a code other than Z_STREAM_END, which fails the
// test, although the partial text is still returned.
std::string Gunzip(const std::string &dados) {
    z_stream z{};
    // 15 is the largest window size; adding 16 makes zlib expect a gzip header, so a plain zlib
    // stream would be refused.
    EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(dados.data()));
    z.avail_in = static_cast<uInt>(dados.size());
    std::string saida;
    char buffer[4096];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        saida.append(buffer, sizeof buffer - z.avail_out);
    }
    inflateEnd(&z);
    EXPECT_EQ(rc, Z_STREAM_END);
    return saida;
}

TEST(Recepcao, AZippedBatchCarriesTheUtf8MessageByteForByte) {
    // "ção" and "Ω" (outside Latin-1 and Windows-1252): the schema takes no
    // "Ω", so that batch goes to a service that does not check it.
    for (bool foraDoLatin1 : {false, true}) {
        SCOPED_TRACE(foraDoLatin1);
        Lote l;
        testsupport::AuthorityService s{"/ws/zip",
                                        WsAutorizacao,
                                        WsAutorizacao + "/nfeAutorizacaoLoteZIP",
                                        foraDoLatin1 ? "" : "enviNFe_v4.00.xsd",
                                        NsNFe + ":infNFe",
                                        RetEnviNFeRecebido("351000000000016"),
                                        "retEnviNFe_v4.00.xsd"};
        l.Servico("NFe_SP_P", "NfeAutorizacao_4.00", s);
        // The characters are inserted before signing, so the signature covers them and any later
        // change of their bytes would spoil it.
        const std::string nota = NotaAssinada(*l.ssl, 4512,
                                              {{"<infCpl>", foraDoLatin1 ? "<infCpl>Condi\xC3\xA7\xC3\xA3o \xCE\xA9 "
                                                                         : "<infCpl>Condi\xC3\xA7\xC3\xA3o "}});
        l.Notas().LoadFromString(nota);
        l.servico.Zipado = true;
        ASSERT_TRUE(l.servico.Executar());
        EXPECT_TRUE(l.sefaz.Problems().empty()) << l.sefaz.Problems().front();
        EXPECT_EQ(l.servico.BodyElement(), "nfeDadosMsgZip");
        EXPECT_EQ(l.servico.SoapAction(), WsAutorizacao + "/nfeAutorizacaoLoteZIP");
        const std::string esperado = "<enviNFe xmlns=\"" + NsNFe +
                                     "\" versao=\"4.00\"><idLote>15</idLote><indSinc>0</indSinc>" +
                                     nota.substr(nota.find("<NFe")) + "</enviNFe>";
        EXPECT_EQ(Gunzip(rtl::DecodeBase64(l.servico.DadosMsg())), esperado);
        // Guards the test itself: without the special characters in the expected text, the
        // comparison above would prove nothing about encoding.
        EXPECT_NE(esperado.find(foraDoLatin1 ? "\xCE\xA9" : "\xC3\xA7\xC3\xA3"), std::string::npos);
        EXPECT_EQ(l.servico.DadosMsg().find_first_of("\r\n"), std::string::npos);
    }
}

TEST(Recepcao, TheBodyMayHoldUpTo512000Bytes) {
    for (std::size_t tamanho : {std::size_t{512000}, std::size_t{512001}}) {
        SCOPED_TRACE(tamanho);
        Lote l;
        l.Autorizacao([](const std::string &) { return RetEnviNFeRecebido("351000000000015"); }, "");
        // No documents: the batch number, padded with blanks, sets the size.
        l.servico.SetLote("1");
        // This is the message length with a one-character batch number. Adding tamanho - base
        // blanks to that number therefore gives exactly tamanho bytes, at the limit or one above
        // it.
        const std::size_t base = std::string("<enviNFe xmlns=\"" + NsNFe +
                                             "\" versao=\"4.00\"><idLote>1</idLote><indSinc>0</indSinc></enviNFe>")
                                     .size();
        l.servico.SetLote("1" + std::string(tamanho - base, ' '));
        const std::string erro = Falha([&] { l.servico.Executar(); });
        if (tamanho == 512000) {
            EXPECT_EQ(erro, "<sem erro>");
            EXPECT_EQ(l.servico.DadosMsg().size(), 512000u);
        } else {
            // The size is given in whole Kbytes: 512001 / 1024 is just over 500 and shows as 500,
            // the same figure as the limit.
            EXPECT_EQ(erro, "Tamanho do XML de Dados superior a 500 Kbytes. Tamanho atual: 500 Kbytes");
            EXPECT_TRUE(l.sefaz.Server().Requests().empty());
            // A log handler that handles it lets the batch go.
            l.nfe->OnGerarLog = [](const std::string &, bool &Tratado) { Tratado = true; };
            // The same service object runs again with the oversized batch number still set;
            // Tratado = true keeps the size error from being thrown. The one request counted next
            // comes from this run, as the first sent none.
            EXPECT_TRUE(l.servico.Executar());
            EXPECT_EQ(l.sefaz.Server().Requests().size(), 1u);
        }
    }
}

TEST(Recepcao, ALayout310DocumentTakesItsOwnVersionAndHeader) {
    AuthorityBench b;
    const std::string ws = NsWsdl + "NfeAutorizacao";
    b.Servico("NFe_SP_H", "NfeAutorizacao_3.10",
              {"/ws/aut310", ws, ws, "enviNFe_v3.10.xsd", NsNFe + ":infNFe", RetEnviNFeRecebido("351000000000017"),
               "retEnviNFe_v4.00.xsd"});
    b.nfe->NotasFiscais()->LoadFromString(Nota310Assinada(*b.ssl));
    TNFeRecepcao servico(b.nfe.get(), b.nfe->NotasFiscais());
    servico.SetLote("16");
    ASSERT_TRUE(servico.Executar());
    EXPECT_TRUE(b.sefaz.Problems().empty()) << b.sefaz.Problems().front();
    // The test configures no version, so ve310 has to come from the loaded document; the 3.10
    // service entry and its SOAP header follow from it.
    EXPECT_EQ(servico.VersaoDF(), ve310);
    EXPECT_EQ(servico.Servico(), ws);
    EXPECT_NE(b.sefaz.Server().Requests().at(0).Body.find("<cUF>35</cUF><versaoDados>3.10</versaoDados>"),
              std::string::npos);
    EXPECT_EQ(servico.HeaderElement(), "nfeCabecMsg");
}

TEST(Recepcao, ALostAnswerLeavesTheSignedDocumentsAndTheSavedRequest) {
    for (AuthorityMode modo : {AuthorityMode::Close, AuthorityMode::Stall}) {
        Lote l;
        // A stalled authority is noticed only when the time limit runs out, so that case gets a
        // short one to keep the test quick.
        l.Config().WebServices().SetTimeOut(modo == AuthorityMode::Stall ? 1500 : 30000);
        l.Autorizacao(Sincrono(100));
        l.Carregar({4512});
        l.sefaz.Mode = modo;
        const std::string assinado = l.Notas()[0].XMLAssinado();
        const std::string erro = Falha([&] { l.servico.Executar(); });
        EXPECT_NE(erro, "<sem erro>");
        EXPECT_EQ(l.Notas()[0].XMLAssinado(), assinado);
        EXPECT_EQ(l.Salvos(), std::vector<std::string>{"15-env-lot.xml"});
        EXPECT_EQ(l.nfe->Status(), stIdle);
    }
}

// An integrator that records what it is given.
class Integrador : public FiscalIntegrator {
public:
    // Parameters and method share one list, so their order relative to each other is checked as
    // well as their values.
    std::vector<std::string> Parametros;
    void Clear() override { Parametros.clear(); }
    void SetParametro(const std::string &Nome, const std::string &Valor) override {
        Parametros.push_back(Nome + "=" + Valor);
    }
    void SetMetodo(const std::string &Metodo, bool) override { Parametros.push_back("Metodo=" + Metodo); }
};

TEST(Recepcao, TheIntegratorGetsTheFirstDocumentsValuesOnlyWhenThereIsOne) {
    for (bool comNota : {false, true}) {
        SCOPED_TRACE(comNota);
        Lote l;
        l.Autorizacao([](const std::string &) { return RetEnviNFeRecebido("351000000000015"); }, "");
        if (comNota)
            l.Carregar({4512});
        Integrador integrador;
        l.nfe->SetIntegrador(&integrador);
        EXPECT_TRUE(l.servico.Executar());
        // These two values come first in both cases and the method name comes last. With an
        // invoice its own four values go in between, so versaoDados then appears twice.
        std::vector<std::string> esperados{"versaoDados=4.00", "cUF=35"};
        if (comNota)
            esperados.insert(esperados.end(), {"versaoDados=4.00", "NumeroNFCe=" + ChaveDaNota(4512),
                                               "DataHoraNFCeGerado=20240314093210", "ValorNFCe=3836.45"});
        esperados.push_back("Metodo=NfeAutorizacaoLote12");
        EXPECT_EQ(integrador.Parametros, esperados);
        // The integrator is declared after the bench and destroyed before it; detaching it keeps
        // nfe from being left with a dangling pointer.
        l.nfe->SetIntegrador(nullptr);
    }
}

} // namespace
} // namespace nfe
