// The DF-e utilities: field checks on a fixed clock, the CSRT hash against
// values of `openssl sha1 -binary | base64`, municipality look-ups through
// the shared look-up, and cutting a document element out with its namespace.
#include "nfe/document/dfe_utilities.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "scripted_transport.h"
#include "temp_folder.h"

namespace nfe {
namespace {

// 2021-06-15 12:00 UTC: the two-digit year is 21.
class On2021 : public ::testing::Test {
protected:
    // FClock belongs to the fixture and only its address is installed. TearDown therefore takes
    // the pointer back while the member still exists; left in place, it would dangle once the
    // fixture is destroyed.
    void SetUp() override { rtl::SetCurrentClock(&FClock); }
    void TearDown() override { rtl::SetCurrentClock(nullptr); }

private:
    // A date counts whole days, so adding 0.5 gives noon, far enough from midnight that a few
    // hours' shift stays on the same day.
    rtl::FixedClock FClock{rtl::DateTimeToUnixMs(rtl::EncodeDate(2021, 6, 15) + 0.5)};
};

// One table drives four checks through a function pointer. With the clock at 21, export
// registrations pass for years 20 to 22 and fail for 18 and 23, while drawback acts still pass for
// 19 and fail for 18. The rows of zeros and the empty value pass although they hold no year or
// sequence in range. The RECOPI rows change one of the last two digits at a time, 56 to 57 and
// then to 66, so each is seen to count.
TEST_F(On2021, ChecksExportRegistrationsDrawbackActsRecopiAndNve) {
    const struct {
        bool (*check)(std::string_view);
        const char *value;
        bool valid;
    } cases[] = {
        {nfe::RegistroExportacaoValido, "", true},
        {nfe::RegistroExportacaoValido, "000000000000", true},
        {nfe::RegistroExportacaoValido, "210000000001", true},
        {nfe::RegistroExportacaoValido, "200000000999", true},
        {nfe::RegistroExportacaoValido, "220000000001", true},
        {nfe::RegistroExportacaoValido, "180000000001", false}, // year out of range
        {nfe::RegistroExportacaoValido, "230000000001", false},
        {nfe::RegistroExportacaoValido, "210000000000", false}, // sequence 0
        {nfe::RegistroExportacaoValido, "21000000001", false},  // 11 digits
        {nfe::RegistroExportacaoValido, "21000000000A", false},
        {nfe::AtoDrawbackValido, "210000015", true},
        {nfe::AtoDrawbackValido, "99210000015", true}, // 11 digits: the first two go
        {nfe::AtoDrawbackValido, "2100.0001-5", true},
        {nfe::AtoDrawbackValido, "190000015", true},
        {nfe::AtoDrawbackValido, "210000014", false}, // check digit
        {nfe::AtoDrawbackValido, "180000012", false}, // year three away
        {nfe::AtoDrawbackValido, "21000001", false},
        {nfe::NumeroRECOPIValido, "20110608150000001256", true},
        {nfe::NumeroRECOPIValido, "2011.0608.1500.0000.1256", true},
        {nfe::NumeroRECOPIValido, "20110608150000001257", false},
        {nfe::NumeroRECOPIValido, "20110608150000001266", false},
        {nfe::NumeroRECOPIValido, "2011060815000000125", false},
        {nfe::CodigoNVEValido, "AA0001", true},
        {nfe::CodigoNVEValido, "aB1234", true},
        {nfe::CodigoNVEValido, "A10001", false},
        {nfe::CodigoNVEValido, "AA001", false},
        {nfe::CodigoNVEValido, "AA00012", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.check(c.value), c.valid) << c.value;
}

// The expected texts are 28 characters because SHA-1 gives 20 bytes. Empty input is hashed like
// any other, as the first row shows. The accented row tells the encodings apart: each such letter
// is one byte in Windows-1252 and two in UTF-8, so hashing the text unconverted would give another
// result.
TEST(HashCSRT, MatchesOpenSslOverTheWindows1252Text) {
    const struct {
        const char *csrt, *chave, *hash;
    } cases[] = {
        {"", "", "2jmj7l5rSw0yVb/vlWAYkK/YBwk="},
        {"abc", "", "qZk+NkcGgWq6PiVxeFDCbJzQ2J0="},
        {"G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO", "41180678393592000146558900000006041028190697",
         "aWv6LeEM4X6u4+qBI2OYZ8grigw="},
        {"CSRTçãé", "35210611222333000181550010000000011000000019", "SJ5/FiLtcbPlEm9c1iBkKJyctO8="},
        {"000000000000000000000000000000000000", "", "lC0MCmJG/tDloidCvgyaWNAAWVo="},
    };
    for (const auto &c : cases)
        EXPECT_EQ(nfe::HashCSRT(c.csrt, c.chave), c.hash) << c.csrt;
}

TEST(MunicipalityLookups, GoThroughTheSharedLookupAndItsCacheFolder) {
    const testsupport::TempFolder temporaria;
    // Without its trailing "/", which the look-ups add.
    const std::filesystem::path pasta = temporaria.Path().substr(0, temporaria.Path().size() - 1);
    // The state list is answered by its address; whatever else is requested gets the two towns, so
    // no call here reaches the network.
    auto servico = std::make_shared<testsupport::ScriptedTransport>([](const net::HttpRequest &r) {
        if (r.Url.ends_with("/api/v1/localidades/estados/"))
            return testsupport::Answer(
                R"([{"id":35,"sigla":"SP","nome":"São Paulo","regiao":{"sigla":"SE","nome":"Sudeste"}}])",
                "application/json;charset=UTF-8");
        // Completes a town's object: it starts with a comma, opens three braces and closes four,
        // the last one being the town's own.
        const std::string uf = R"(,"microrregiao":{"mesorregiao":{"UF":{"id":35,"sigla":"SP"}}}})";
        return testsupport::Answer(R"([{"id":3550308,"nome":"São Paulo")" + uf + R"(,{"id":3548500,"nome":"Santos")" +
                                       uf + "]",
                                   "application/json;charset=UTF-8");
    });
    // The look-up functions below take no transport or address. Both must be set on this shared
    // object before the first call, and the reference is kept to compare identities at the end.
    lookups::TDfxIBGE &ibge = nfe::IBGECompartilhado();
    ibge.SetTransport(servico);
    ibge.SetServiceUrl("https://ibge.test");

    EXPECT_EQ(nfe::NomeMunicipioDoCodigo(3550308, pasta.string()), "São Paulo");
    // The folder was passed without a separator, so the path shows that one was put between it and
    // the file name.
    EXPECT_EQ(ibge.CacheArquivo(), (pasta / "DfxIBGE.txt").string());
    EXPECT_TRUE(std::filesystem::exists(pasta / "DfxIBGE.txt"));
    // This time the folder already ends in a separator. A code outside the list gives an empty
    // name, not an error.
    EXPECT_EQ(nfe::NomeMunicipioDoCodigo(3550399, pasta.string() + "/"), "");
    // Part of a name is enough: "San" occurs in Santos but not in São Paulo, hence 3548500. A name
    // with no match gives 0.
    EXPECT_EQ(nfe::CodigoMunicipioDoNome("San", "SP", pasta.string()), 3548500);
    EXPECT_EQ(nfe::CodigoMunicipioDoNome("Campinas", "SP", pasta.string()), 0);
    EXPECT_EQ(&nfe::IBGECompartilhado(), &ibge);
}

// The rows cover a wrapper dropped while the XML declaration is kept, a namespace already present
// and not written twice, one added where absent, tags matched in any letter case, and a closing
// tag supplied when the input ends early. A missing element and one without content both give an
// empty string.
TEST(ElementoDocumentoComNamespace, CutsTheElementOutWithItsNamespace) {
    const std::string ns = "http://www.portalfiscal.inf.br/nfe";
    const struct {
        std::string xml;
        std::string element;
    } cases[] = {
        {R"(<?xml version="1.0" encoding="UTF-8"?><nfeProc versao="4.00" xmlns=")" + ns + R"("><NFe xmlns=")" + ns +
             R"("><infNFe Id="NFe1">x</infNFe></NFe><protNFe/></nfeProc>)",
         R"(<?xml version="1.0" encoding="UTF-8"?><NFe xmlns=")" + ns + R"("><infNFe Id="NFe1">x</infNFe></NFe>)"},
        {"<enviNFe><NFe><infNFe/></NFe></enviNFe>", R"(<NFe xmlns=")" + ns + R"("><infNFe/></NFe>)"},
        {"<lote><nfe><infNFe/></NFE></lote>", R"(<NFe xmlns=")" + ns + R"("><infNFe/></NFe>)"},
        {"<?xml version=\"1.0\"?><NFe><infNFe/>", R"(<?xml version="1.0"?><NFe xmlns=")" + ns + R"("><infNFe/></NFe>)"},
        {"<?xml version=\"1.0\"?><outro/>", ""},
        {"<NFe></NFe>", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(nfe::ElementoDocumentoComNamespace(c.xml, "NFe", ns), c.element) << c.xml;
}

} // namespace
} // namespace nfe
