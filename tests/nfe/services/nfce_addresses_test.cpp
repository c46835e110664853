#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "authority_bench.h"
#include "error_text.h"
#include "fakes.h"
#include "nfe/document/time_zones.h"
#include "nfe/services/nfe_component.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/date_time.h"
#include "temp_folder.h"
#include "test_data.h"
#include "test_files.h"
#include "xml_schema_check.h"

namespace nfe {

namespace {

// Every address is a loopback one; the keys cover the versioned and the
// unversioned forms and a base that already carries a query.
constexpr const char *Tabela = R"(
[NFCe_SP_P]
URL-QRCode=https://127.0.0.1:9/sp/qrcode
URL-QRCode_2.00=https://127.0.0.1:9/sp/qrcode2
URL-ConsultaNFCe=https://127.0.0.1:9/sp/consulta
URL-ConsultaNFCe_2.00=https://127.0.0.1:9/sp/consulta2
[NFCe_PR_P]
URL-QRCode=https://127.0.0.1:9/pr/qrcode
URL-QRCode_2.00=https://127.0.0.1:9/pr/qrcode2?p=
URL-ConsultaNFCe_2.00=https://127.0.0.1:9/pr/consulta2
[NFCe_MS_P]
URL-QRCode=https://127.0.0.1:9/ms/qrcode
[NFCe_RJ_H]
URL-QRCode=https://127.0.0.1:9/rj/qrcode?modo=1
)";

const std::string Csc = "0123456789ABCDEF0123456789ABCDEF";
const std::string DigestValue = "ZGlnZXN0IGRvIHRlc3Rl";
// The bytes of "2025-03-04T10:00:00" with the offsets -03:00 and -04:00, and
// of the digest text, as hexadecimal.
const std::string HexDhEmi3 = "323032352D30332D30345431303A30303A30302D30333A3030";
const std::string HexDhEmi4 = "323032352D30332D30345431303A30303A30302D30343A3030";
const std::string HexDigest = "5A476C6E5A584E30494752764948526C6333526C";

// An NFC-e key of a state with the emission type given (position 35).
std::string Chave(const std::string &uf, char tpEmis) {
    std::string k = uf + "2503" + "12345678000195" + "65" + "001" + "000000123" + tpEmis + "12345678" + "0";
    return k;
}

std::string Minusculo(std::string texto) {
    for (char &c : texto)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return texto;
}

// The SHA-1 of a text by the openssl command, as upper-case hexadecimal.
std::string Sha1PeloOpenssl(const std::string &texto) {
    testsupport::TempFolder pasta;
    const std::string arquivo = WriteFile(pasta.File("dados"), texto);
    std::unique_ptr<FILE, int (*)(FILE *)> saida(popen(("openssl dgst -sha1 -r " + arquivo).c_str(), "r"), pclose);
    if (!saida)
        throw std::runtime_error("openssl did not start");
    char linha[128] = {};
    if (!std::fgets(linha, sizeof linha, saida.get()))
        throw std::runtime_error("openssl gave no digest");
    std::string hash(linha, 40);
    for (char &c : hash)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hash;
}

// The state offsets from the table of the states, whatever the machine says.
struct FusoPelaTabela {
    TTimeZoneConf anterior;
    FusoPelaTabela() {
        anterior.Assign(FusoHorarioCompartilhado());
        FusoHorarioCompartilhado().SetModoDeteccao(tzTabela);
    }
    ~FusoPelaTabela() { FusoHorarioCompartilhado().Assign(anterior); }
};

struct Componente {
    FusoPelaTabela fuso;
    std::unique_ptr<TDfxNFe> nfe = std::make_unique<TDfxNFe>(std::make_unique<RecordingSecurity>());
    std::vector<std::string> log;

    Componente() {
        rtl::TStringList linhas;
        linhas.SetText(Tabela);
        nfe->Configuracoes().WebServices().SetParams(linhas);
        nfe->Configuracoes().Geral().SetCSC(Csc);
        nfe->Configuracoes().Geral().SetIdCSC("000001");
        nfe->OnGerarLog = [this](const std::string &linha, bool &) { log.push_back(linha); };
    }
    std::string QRCode(int cUF, TnfxTipoAmbiente amb, const std::string &chave, const std::string &dest,
                       double versao) {
        return nfe->GetURLQRCode(cUF, amb, chave, dest, rtl::EncodeDate(2025, 3, 4) + rtl::EncodeTime(10, 0, 0, 0),
                                 rtl::Currency::FromRaw(105000), rtl::Currency::FromRaw(18000), DigestValue, versao);
    }
};

// Version 1 parameters: the time and digest hexadecimal in lower case for
// the states that read it so, the token id in six digits, the hash over the
// parameters, the token id and the security code.
TEST(NFCeQRCode, VersionOneParameters) {
    struct Caso {
        int cUF;
        std::string uf;
        TnfxTipoAmbiente amb;
        std::string dest;
        std::string base, separador, hexDhEmi;
        bool minusculo;
    } casos[] = {
        {35, "35", taProducao, "12345678909", "https://127.0.0.1:9/sp/qrcode", "?", HexDhEmi3, true},
        {41, "41", taProducao, "", "https://127.0.0.1:9/pr/qrcode", "?", HexDhEmi3, true},
        {50, "50", taProducao, " 12345678000195 ", "https://127.0.0.1:9/ms/qrcode", "?", HexDhEmi4, true},
        {33, "33", taHomologacao, "12345678909", "https://127.0.0.1:9/rj/qrcode?modo=1", "&", HexDhEmi3, false},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.cUF);
        Componente comp;
        comp.nfe->Configuracoes().Geral().VersaoQRCode = veqr100;
        const std::string chave = Chave(c.uf, '1');
        const std::string dest(rtl::TrimControls(c.dest));
        const std::string dh = c.minusculo ? Minusculo(c.hexDhEmi) : c.hexDhEmi;
        const std::string dig = c.minusculo ? Minusculo(HexDigest) : HexDigest;
        const std::string p = "chNFe=" + chave + "&nVersao=100&tpAmb=" + (c.amb == taProducao ? "1" : "2") +
                              (dest.empty() ? "" : "&cDest=" + dest) + "&dhEmi=" + dh +
                              "&vNF=10.50&vICMS=1.80&digVal=" + dig + "&cIdToken=";
        EXPECT_EQ(comp.QRCode(c.cUF, c.amb, chave, c.dest, 4.00),
                  c.base + c.separador + p + "000001&cHashQRCode=" + Sha1PeloOpenssl(p + "000001" + Csc));
    }
}

// Layout 3.10 uses version 0 whatever the setting: the version-1 list on
// the unversioned address; the consultation page likewise.
TEST(NFCeQRCode, Layout310UsesTheUnversionedAddress) {
    Componente comp;
    comp.nfe->Configuracoes().Geral().VersaoQRCode = veqr200;
    const std::string chave = Chave("35", '1');
    const std::string url = comp.QRCode(35, taProducao, chave, "", 3.10);
    EXPECT_EQ(url.rfind("https://127.0.0.1:9/sp/qrcode?chNFe=" + chave + "&nVersao=100&tpAmb=1&dhEmi=", 0), 0u) << url;
    EXPECT_NE(url.find("&cIdToken=000001&cHashQRCode="), std::string::npos) << url;
    EXPECT_EQ(comp.nfe->GetURLConsultaNFCe(35, taProducao, 3.10), "https://127.0.0.1:9/sp/consulta");
    EXPECT_EQ(comp.nfe->GetURLConsultaNFCe(35, taProducao, 4.00), "https://127.0.0.1:9/sp/consulta2");
    comp.nfe->Configuracoes().Geral().VersaoQRCode = veqr100;
    EXPECT_EQ(comp.nfe->GetURLConsultaNFCe(35, taProducao, 4.00), "https://127.0.0.1:9/sp/consulta");
}

// Version 2: key, version, environment and token id without leading zeros;
// an off-line document (emission type 9 in the key) adds the day, the value
// and the digest hexadecimal (lower case for PR, upper case for RJ).
TEST(NFCeQRCode, VersionTwoParameters) {
    struct Caso {
        const char *nome;
        int cUF;
        std::string uf;
        TnfxTipoAmbiente amb;
        char tpEmis;
        std::string base;
        std::string extras;
    } casos[] = {
        {"on-line", 35, "35", taProducao, '1', "https://127.0.0.1:9/sp/qrcode2?p=", ""},
        {"off-line, lower case", 41, "41", taProducao, '9',
         "https://127.0.0.1:9/pr/qrcode2?p=", "04|10.50|" + Minusculo(HexDigest) + "|"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nome);
        Componente comp;
        comp.nfe->Configuracoes().Geral().VersaoQRCode = veqr200;
        const std::string chave = Chave(c.uf, c.tpEmis);
        const std::string p = chave + "|2|1|" + c.extras;
        EXPECT_EQ(comp.QRCode(c.cUF, c.amb, "NFe" + chave, "12345678909", 4.00),
                  c.base + p + "1|" + Sha1PeloOpenssl(p + "1" + Csc));
    }
}

// Without a security code the QR code is refused rather than built from a
// code the authority would not know.
TEST(NFCeQRCode, AnEmptySecurityCodeIsRefused) {
    Componente comp;
    comp.nfe->Configuracoes().Geral().SetCSC("  ");
    EXPECT_EQ(ErrorMessage([&] { comp.QRCode(35, taProducao, Chave("35", '1'), "", 4.00); }), "CSC não informado");
    EXPECT_EQ(comp.log, std::vector<std::string>{"ERRO: CSC não informado"});
}

// An NFC-e signed through the document set carries the QR code of its own
// key and digest and the consultation page, and still satisfies its schema;
// without a security code the set's signing stops before the file is saved.
TEST(NFCeQRCode, ADocumentSignedThroughTheSetGetsItsQRCode) {
    for (const bool comCsc : {true, false}) {
        SCOPED_TRACE(comCsc);
        FusoPelaTabela fuso;
        AuthorityBench b;
        rtl::TStringList linhas;
        linhas.SetText(Tabela);
        b.Config().WebServices().SetParams(linhas);
        b.nfe->CarregarTabelaServicos(false);
        b.Config().Geral().SetModeloDF(moNFCe);
        b.Config().Geral().SetCSC(comCsc ? Csc : "");
        b.Config().Geral().SetIdCSC("000001");
        b.Config().Geral().VersaoQRCode = veqr200;
        TNotasFiscais &notas = *b.nfe->NotasFiscais();
        ASSERT_TRUE(notas.LoadFromString(testsupport::ReadTestData("nfe/samples/nfce.xml")));
        NotaFiscal &nota = notas[0];
        // The issuer of the test certificate, issuing on-line (the sample is
        // in a contingency an NFC-e's QR code does not admit).
        nota.NFe().Emit.CNPJCPF = "12345678000195";
        nota.NFe().Ide.tpEmis = teNormal;
        if (!comCsc) {
            EXPECT_EQ(ErrorMessage([&] { notas.Assinar(); }), "CSC não informado");
            EXPECT_TRUE(b.Salvos().empty());
            continue;
        }
        notas.Assinar();
        const std::string chave = nota.NumID();
        ASSERT_EQ(chave.size(), 44u);
        const std::string p = chave + "|2|1|";
        EXPECT_EQ(nota.NFe().infNFeSupl.qrCode,
                  "https://127.0.0.1:9/pr/qrcode2?p=" + p + "1|" + Sha1PeloOpenssl(p + "1" + Csc));
        EXPECT_EQ(nota.NFe().infNFeSupl.urlChave, "https://127.0.0.1:9/pr/consulta2");
        EXPECT_NE(nota.XMLOriginal().find(nota.NFe().infNFeSupl.qrCode), std::string::npos);
        EXPECT_EQ(testsupport::SchemaErrors(nota.XMLOriginal(), "nfe_v4.00.xsd"), "");
        EXPECT_EQ(b.Salvos(), std::vector<std::string>{chave + "-nfe.xml"});
    }
}

} // namespace

} // namespace nfe
