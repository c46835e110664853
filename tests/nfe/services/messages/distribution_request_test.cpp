/*
 * Fills TDistDFeInt requests and compares the XML they generate, partly as exact text and partly
 * against the schema. A shared helper prepares the sender's data, each test adds the query fields,
 * and GerarXML then leaves its text and alerts in the generator. The tests fix which query wins
 * when several fields are filled, how numbers are padded and how an invalid key is reported.
 */
#include <gtest/gtest.h>

#include <string>

#include "message_test_support.h"
#include "nfe/services/messages/distribution_messages.h"
#include "nfe/services/messages/message_support.h"
#include "xml_schema_check.h"

namespace nfe {
namespace {

using testing::TemAlerta;

constexpr const char *ChaveNFe = "43180906929383000163550010000000261000010301";

// The CNPJ is given with punctuation on purpose: the requests are expected to contain only its 14
// digits. An empty tagGrupoMsg leaves distDFeInt as the outermost element.
TDistDFeInt Pedido(const std::string &tagGrupoMsg = "") {
    TDistDFeInt dist("1.01", std::string(AtributoNamespaceNFe), tagGrupoMsg, "consChNFe", "chNFe", true);
    dist.tpAmb = taProducao;
    dist.cUFAutor = 43;
    dist.CNPJCPF = "06.929.383/0001-63";
    return dist;
}

TEST(TDistDFeInt, EachQueryFormIsValid) {
    // NSU wins over the key and the key over ultNSU; with nothing filled, the query is a distNSU
    // of zeros. Numbers are brought to 15 digits, so 123 gains twelve zeros and the 16-character
    // ultNSU loses one. Its value, 4294967296123, does not fit in 32 bits.
    const struct {
        const char *NSU;
        const char *Chave;
        const char *ultNSU;
        const char *consulta;
    } casos[] = {
        {"123", "", "", "<consNSU><NSU>000000000000123</NSU></consNSU>"},
        {"123", ChaveNFe, "9", "<consNSU><NSU>000000000000123</NSU></consNSU></distDFeInt>"},
        {"", ChaveNFe, "9", "<consChNFe><chNFe>43180906929383000163550010000000261000010301</chNFe></consChNFe>"},
        {"", "", "", "<distNSU><ultNSU>000000000000000</ultNSU></distNSU>"},
        {"", "", "0004294967296123", "<distNSU><ultNSU>004294967296123</ultNSU></distNSU>"},
    };
    for (const auto &caso : casos) {
        TDistDFeInt dist = Pedido();
        dist.NSU = caso.NSU;
        dist.Chave = caso.Chave;
        dist.ultNSU = caso.ultNSU;
        EXPECT_TRUE(dist.GerarXML()) << caso.consulta;
        const std::string &xml = dist.Gerador().ArquivoFormatoXML;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(xml.rfind("<distDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><tpAmb>1</tpAmb>"
                            "<cUFAutor>43</cUFAutor><CNPJ>06929383000163</CNPJ>",
                            0),
                  0u)
            << xml;
        EXPECT_NE(xml.find(caso.consulta), std::string::npos) << xml;
        EXPECT_EQ(testsupport::SchemaErrors(xml, "distDFeInt_v1.01.xsd"), "") << xml;
    }
}

// The namespace stays on distDFeInt and is not moved to the wrapping element.
TEST(TDistDFeInt, ServiceFormIsWrappedWholeInItsMessageElement) {
    TDistDFeInt dist = Pedido("nfeDadosMsg");
    dist.Chave = ChaveNFe;
    ASSERT_TRUE(dist.GerarXML());
    EXPECT_EQ(dist.Gerador().ArquivoFormatoXML,
              "<nfeDadosMsg><distDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><tpAmb>1</tpAmb>"
              "<cUFAutor>43</cUFAutor><CNPJ>06929383000163</CNPJ><consChNFe><chNFe>" +
                  std::string(ChaveNFe) + "</chNFe></consChNFe></distDFeInt></nfeDadosMsg>");
}

TEST(TDistDFeInt, BadKeyAlertsAndStateZeroIsLeftOut) {
    TDistDFeInt dist = Pedido();
    dist.cUFAutor = 0;
    // The valid key ends in 1; changing that check digit to 2 is enough to raise the alert. The
    // key is still written as given, so the false result is what tells the caller.
    dist.Chave = "43180906929383000163550010000000261000010302";
    EXPECT_FALSE(dist.GerarXML());
    EXPECT_TRUE(TemAlerta(dist.Gerador(), "ID:A12/chNFe(Chave do DFe) - Chave do DFe inválida"));
    const std::string &xml = dist.Gerador().ArquivoFormatoXML;
    EXPECT_NE(xml.find("<chNFe>43180906929383000163550010000000261000010302</chNFe>"), std::string::npos);
    EXPECT_EQ(xml.find("cUFAutor"), std::string::npos);
}

TEST(TDistDFeInt, FileNameIsTheLocalTimeOfTheClock) {
    // Must be in place before the name is requested: 2023-05-02 08:15:09 becomes the prefix
    // 20230502081509.
    testing::RelogioFixo relogio(2023, 5, 2, 8, 15, 9);
    EXPECT_EQ(Pedido().ObterNomeArquivo(), "20230502081509-con-dist-dfe.xml");
}

} // namespace
} // namespace nfe
