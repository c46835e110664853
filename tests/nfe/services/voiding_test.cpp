/*
 * Voids a number range through the facade's Inutiliza against a fake tax authority and checks what
 * was sent, what the service keeps and what lands on disk. Each test builds its own bench, adjusts
 * the configuration or the answer's code, and only then makes the call. The authority composes its
 * answer when a request arrives, so the bench's cStat decides between an accepted and a refused
 * voiding. Input that fails validation must leave the authority's message list empty.
 */
#include "nfe/services/voiding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "event_fixture.h"
#include "nfe/document/folders.h"
#include "nfe/services/web_services.h"
#include "platform/rtl/text_helpers.h"
#include "test_data.h"
#include "xml_schema_check.h"

namespace nfe {
namespace {

namespace fs = std::filesystem;

// Adds the voiding service to the shared bench. The reference is bound through the base's nfe,
// which is already built when this member is initialised.
struct Inutilizacao : LoteBench {
    TNFeInutilizacao &servico = nfe->WebServices().Inutilizacao();
    int cStat = 102;

    Inutilizacao() {
        Config().WebServices().SetUF("SP");
        Config().Arquivos().PathInu = pasta.File("inu/");
        Config().Arquivos().Salvar = true;
        // The fixed answer text is left empty, because Answerer supplies it. The entry with
        // infInut names the signed group of the request.
        testsupport::AuthorityService s{
            "/ws/inutilizacao",    WsInutilizacao,     WsInutilizacao + "/nfeInutilizacaoNF",
            "inutNFe_v4.00.xsd",   NsNFe + ":infInut", "",
            "retInutNFe_v4.00.xsd"};
        // Captures this and reads cStat on each request, so a test may change the code after
        // construction but before the call.
        s.Answerer = [this](const std::string &) { return RetInutNFe(cStat); };
        Servico("NFe_SP_P", "NfeInutilizacao_4.00", std::move(s));
    }
    // The default CNPJ is punctuated on purpose, so the call also shows that only its digits
    // travel. The numbers are year 25, model 55, series 1 and the range 4520 to 4525.
    void Inutilizar(const std::string &cnpj = "12.845.367/0001-95") {
        nfe->WebServices().Inutiliza(cnpj, "Numeracao pulada por falha do sistema", 25, 55, 1, 4520, 4525);
    }
};

TEST(Inutilizacao, AVoidedRangeIsKeptAsAWellFormedProcInutNFe) {
    Inutilizacao i;
    i.Inutilizar();
    // The streamed front() is evaluated only when the expectation fails, that is, when the list
    // has at least one entry.
    EXPECT_TRUE(i.sefaz.Problems().empty()) << i.sefaz.Problems().front();
    // The request carries the CNPJ's digits, signed, without a declaration or header.
    const std::string msg = i.sefaz.Messages().at(0);
    EXPECT_NE(msg.find("<CNPJ>12845367000195</CNPJ>"), std::string::npos);
    const std::string corpo = i.sefaz.Server().Requests().at(0).Body;
    EXPECT_EQ(corpo.find("Header"), std::string::npos);
    EXPECT_EQ(corpo.find("<?xml"), std::string::npos);

    EXPECT_EQ(i.servico.cStat(), 102);
    EXPECT_EQ(i.servico.Protocolo, "135250000000321");
    const std::string &proc = i.servico.XML_ProcInutNFe();
    EXPECT_EQ(proc.find("<?xml"), 0u);
    // Searching from position 1 skips the leading declaration, so a second one carried in with the
    // embedded request or answer would be found.
    EXPECT_EQ(proc.find("<?xml", 1), std::string::npos);
    EXPECT_EQ(testsupport::SchemaErrors(proc, "procInutNFe_v4.00.xsd"), "");
    const std::string nome = rtl::SomenteDigitos(i.servico.ID) + "-procInutNFe.xml";
    EXPECT_EQ(i.servico.NomeArquivo, CaminhoComBarra(i.Config().Arquivos().GetPathInu()) + nome);
    // Stops the test here if the file is missing, since the next check reads it.
    ASSERT_TRUE(fs::exists(i.servico.NomeArquivo));
    EXPECT_EQ(testsupport::SchemaErrors(testsupport::ReadFileBytes(i.servico.NomeArquivo), "procInutNFe_v4.00.xsd"),
              "");
}

// With the accents kept, the justification reaches the authority and the
// saved procInutNFe as it was given, encoded once.
TEST(Inutilizacao, AnAccentedJustificationIsSentEncodedOnce) {
    Inutilizacao i;
    i.Config().Geral().RetirarAcentos = false;
    const std::string justificativa = "Numeração pulada por falha na emissão";
    i.nfe->WebServices().Inutiliza("12845367000195", justificativa, 25, 55, 1, 4520, 4525);
    EXPECT_TRUE(i.sefaz.Problems().empty()) << i.sefaz.Problems().front();
    // Compares bytes: an "ç" is C3 A7 in UTF-8, and encoding it twice would give C3 83 C2 A7,
    // which this search would not match.
    EXPECT_NE(i.sefaz.Messages().at(0).find("<xJust>" + justificativa + "</xJust>"), std::string::npos);
    EXPECT_NE(testsupport::ReadFileBytes(i.servico.NomeArquivo).find("<xJust>" + justificativa + "</xJust>"),
              std::string::npos);
}

// The code raises the authority's reason as an error, yet the document and its file name remain on
// the service. SepararPorCNPJ adds a folder named by the CNPJ's digits.
TEST(Inutilizacao, AnAnswer563IsKeptAndSavedButRefused) {
    Inutilizacao i;
    i.cStat = 563;
    i.Config().Arquivos().SepararPorCNPJ = true;
    EXPECT_EQ(Falha([&] { i.Inutilizar(); }), "Rejeicao: Ja existe pedido de inutilizacao");
    EXPECT_FALSE(i.servico.XML_ProcInutNFe().empty());
    EXPECT_NE(i.servico.NomeArquivo.find("/12845367000195/"), std::string::npos) << i.servico.NomeArquivo;
    EXPECT_TRUE(fs::exists(i.servico.NomeArquivo));
}

TEST(Inutilizacao, BadInputIsRefusedBeforeAnythingIsSent) {
    // The length rule counts the trimmed text: " Numeracao pulad " leaves 15 characters and
    // passes, while "  Numeracao pula  " is 18 long but leaves 14 and is refused.
    const struct {
        std::string cnpj, justificativa;
        int modelo;
        std::string erro;
    } casos[] = {
        {"12.845.367/0001-96", "Numeracao pulada por falha", 55, "CNPJ: 12845367000196, inválido."},
        {"12845367000195", "  ", 55,
         "Informar uma Justificativa para Inutilização de numeração da Nota Fiscal Eletronica"},
        {"12845367000195", " Numeracao pulad ", 55, "<sem erro>"},
        {"12845367000195", "  Numeracao pula  ", 55,
         "A Justificativa para Inutilização de numeração da Nota Fiscal Eletronica deve ter no minimo 15 caracteres"},
        {"12845367000195", "Numeracao pulada por falha", 99, "Modelo Inválido: 99"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.justificativa);
        Inutilizacao i;
        EXPECT_EQ(Falha([&] { i.nfe->WebServices().Inutiliza(c.cnpj, c.justificativa, 25, c.modelo, 1, 4520, 4525); }),
                  c.erro);
        // A message must have reached the authority exactly when no error was expected; the fresh
        // bench of each case keeps earlier messages out.
        EXPECT_EQ(i.sefaz.Messages().empty(), c.erro != "<sem erro>");
    }
}

} // namespace
} // namespace nfe
