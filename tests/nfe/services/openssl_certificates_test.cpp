#include "nfe/services/openssl_certificates.h"

#include <gtest/gtest.h>
#include <openssl/hmac.h>

#include <string>
#include <vector>

#include "error_text.h"
#include "nfe/document/dfe_exception.h"
#include "nfe/services/dfe_ssl.h"
#include "nfe/services/hex_text.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/base64.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/text_helpers.h"
#include "temp_folder.h"
#include "test_files.h"
#include "test_pki.h"

namespace nfe {

namespace {

constexpr std::int64_t Hora = 3600 * 1000;

// Brasília time: UTC-3, and UTC-2 in the summer time of 1998/99. "Now" is in
// June, when no summer time is in force, so an offset taken from today
// instead of from the instant itself shows.
class RelogioBrasilia : public rtl::Clock {
public:
    std::int64_t NowUnixMs() const override { return 1780315200000; } // 2026-06-01 12:00 UTC
    int LocalOffsetMinutes(std::int64_t unixMs) const override {
        const std::int64_t inicio = 908074800000; // 1998-10-11 03:00 UTC
        const std::int64_t fim = 919562400000;    // 1999-02-21 02:00 UTC
        return unixMs >= inicio && unixMs < fim ? -120 : -180;
    }
};

// What the openssl command says of a certificate: the text after "=" of
// the one line it prints, without the colons of a fingerprint.
std::string DitoPeloOpenSSL(const std::string &pem, const std::string &opcao,
                            const std::vector<std::string> &extra = {}) {
    std::vector<std::string> args = {"x509", "-in", ArquivoPKI(pem), "-noout", opcao};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string linha = OpenSSL(args);
    linha = linha.substr(linha.find('=') + 1);
    std::string limpo;
    for (char c : linha)
        if (c != ':' && c != '\n')
            limpo += c;
    return limpo;
}

class CertificadosOpenSSL : public ::testing::Test {
protected:
    void SetUp() override {
        rtl::SetCurrentClock(&relogio);
        ssl.SetSSLCryptLib(cryOpenSSL);
        ssl.SetSenha(SenhaPKI);
    }
    void TearDown() override { rtl::SetCurrentClock(nullptr); }

    RelogioBrasilia relogio;
    TDFeSSL ssl;
};

struct CasoCertificado {
    std::string nome;
    std::string razaoSocial;
    std::string cnpj;
    std::string vencimentoLocal;
};

} // namespace

// The sosan certificate carries, before its alternative names, an extension
// whose bytes end like the CNPJ's object identifier followed by a length far
// past its end; the CNPJ comes from the alternative name all the same. The
// expired one ends on a two-digit year of the last century, in a summer
// time that is not in force today.
TEST_F(CertificadosOpenSSL, DataOfEachCertificateFromFileAndFromBytes) {
    const std::vector<CasoCertificado> casos = {
        {"empresa", "EMPRESA TESTE", "12345678000195", "2049-12-31 20:59:59"},
        {"sosan", "OUTRA EMPRESA TESTE", "11222333000181", "2049-12-31 21:00:00"},
        {"pessoa", "JOÃO DA SILVA", "12345678909", "2030-06-15 09:00:00"},
        {"expirada", "EMPRESA VENCIDA", "11222333000181", "1998-12-31 22:00:00"},
    };
    for (const CasoCertificado &caso : casos) {
        for (const bool doArquivo : {true, false}) {
            SCOPED_TRACE(caso.nome + (doArquivo ? " from file" : " from bytes"));
            if (doArquivo)
                ssl.SetArquivoPFX(ArquivoPKI(caso.nome + ".pfx"));
            else
                ssl.SetDadosPFX(BytesPKI(caso.nome + ".pfx"));
            ssl.CarregarCertificado();
            ASSERT_TRUE(ssl.CertificadoLido());
            const std::string pem = caso.nome + ".pem";
            EXPECT_EQ(ssl.CertNumeroSerie(), DitoPeloOpenSSL(pem, "-serial"));
            EXPECT_EQ(ssl.DadosCertificado().ThumbPrint,
                      rtl::UpperAscii(DitoPeloOpenSSL(pem, "-fingerprint", {"-sha1"})));
            EXPECT_EQ(ssl.CertRazaoSocial(), caso.razaoSocial);
            EXPECT_EQ(ssl.CertCNPJ(), caso.cnpj);
            EXPECT_EQ(ssl.CertCertificadora(), "AC TESTE");
            EXPECT_EQ(ssl.CertIssuerName(),
                      "C=BR, O=ICP-Brasil, OU=Secretaria da Receita Federal do Brasil - RFB, CN=AC TESTE RFB v5");
            EXPECT_EQ(rtl::DataHoraParaTexto(ssl.CertDataVenc(), "yyyy-mm-dd hh:nn:ss"), caso.vencimentoLocal);
            EXPECT_EQ(ssl.CertTipo(), tpcA1);
            EXPECT_EQ(rtl::DecodeBase64(ssl.DadosCertificado().DERBase64),
                      OpenSSL({"x509", "-in", ArquivoPKI(pem), "-outform", "DER"}));
        }
    }
    EXPECT_EQ(ssl.CertSubjectName(), "C=BR, O=ICP-Brasil, OU=AC TESTE RFB v5, CN=EMPRESA VENCIDA:11222333000181");
}

// A file read becomes the bytes the certificate is loaded from from then on.
TEST_F(CertificadosOpenSSL, LoadingAFileMakesItsBytesTheSource) {
    ssl.SetArquivoPFX(ArquivoPKI("empresa.pfx"));
    ssl.CarregarCertificado();
    EXPECT_EQ(ssl.DadosPFX(), BytesPKI("empresa.pfx"));
    EXPECT_EQ(ssl.ArquivoPFX(), "");
    EXPECT_EQ(ssl.SSLCryptClass().CertPFXData(), BytesPKI("empresa.pfx"));
    auto &openssl = dynamic_cast<TDFeOpenSSL &>(ssl.SSLCryptClass());
    ASSERT_NE(openssl.ChavePrivada(), nullptr);
    ASSERT_NE(openssl.Cadeia(), nullptr);
    EXPECT_EQ(sk_X509_num(openssl.Cadeia()), 1); // the intermediate, for a TLS client
}

TEST_F(CertificadosOpenSSL, LegacyPfxOpens) {
    ssl.SetArquivoPFX(ArquivoPKI("empresa_legacy.pfx"));
    EXPECT_EQ(ssl.CertNumeroSerie(), DitoPeloOpenSSL("empresa.pem", "-serial"));
    EXPECT_EQ(ssl.CertCNPJ(), "12345678000195");
}

TEST_F(CertificadosOpenSSL, PfxWithSeveralCertificatesGivesTheKeysOwn) {
    ssl.SetArquivoPFX(ArquivoPKI("varios.pfx"));
    EXPECT_EQ(ssl.CertNumeroSerie(), DitoPeloOpenSSL("empresa.pem", "-serial"));
    EXPECT_EQ(ssl.CertRazaoSocial(), "EMPRESA TESTE");
}

TEST_F(CertificadosOpenSSL, PfxThatDoesNotOpenGivesTheWrongPasswordText) {
    const std::string pfx = BytesPKI("empresa.pfx");
    const struct {
        const char *caso;
        std::string dados;
        std::string senha;
    } casos[] = {
        {"wrong password", pfx, "4321"},
        {"wrong password, legacy file", BytesPKI("empresa_legacy.pfx"), "12345"},
        {"cut short", pfx.substr(0, pfx.size() / 2), SenhaPKI},
        {"not a PFX", "certificado", SenhaPKI},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        ssl.SetDadosPFX(c.dados);
        ssl.SetSenha(c.senha);
        EXPECT_EQ(ErrorMessage([&] { ssl.CarregarCertificado(); }),
                  "Erro ao ler informações do Certificado.\r\nProvavelmente a senha está errada");
        EXPECT_FALSE(ssl.CertificadoLido());
    }
}

TEST_F(CertificadosOpenSSL, NoStoreHere) {
    ssl.SetNumeroSerie("A1B2C3D4E5F60718");
    EXPECT_EQ(ErrorMessage([&] { ssl.CarregarCertificado(); }),
              "\"CarregarCertificadoDeNumeroSerie\" não suportado em: TDFeOpenSSL");
}

TEST_F(CertificadosOpenSSL, SignaturesVerifyWithTheOpenSSLCommand) {
    testsupport::TempFolder pasta;
    const std::string dados = "<infNFe Id=\"NFe123\">conteúdo</infNFe>";
    WriteFile(pasta.File("dados"), dados);
    WriteFile(pasta.File("publica.pem"), OpenSSL({"x509", "-in", ArquivoPKI("empresa.pem"), "-pubkey", "-noout"}));
    ssl.SetArquivoPFX(ArquivoPKI("empresa.pfx"));
    for (const auto &[digest, nome] : {std::pair{dgstSHA1, "-sha1"}, std::pair{dgstSHA256, "-sha256"}}) {
        SCOPED_TRACE(nome);
        const std::string assinatura = ssl.CalcHash(dados, digest, outBinary, true);
        EXPECT_EQ(assinatura.size(), 256u);
        WriteFile(pasta.File("assinatura"), assinatura);
        EXPECT_EQ(OpenSSL({"dgst", nome, "-verify", pasta.File("publica.pem"), "-signature", pasta.File("assinatura"),
                           pasta.File("dados")}),
                  "Verified OK\n");
        EXPECT_TRUE(ssl.ValidarHash(dados, digest, assinatura, true));
        EXPECT_FALSE(ssl.ValidarHash(dados + " ", digest, assinatura, true));
        EXPECT_EQ(ssl.CalcHash(dados, digest, outBase64, true), rtl::EncodeBase64(assinatura));
    }
}

// Larger than the blocks the stream is read in, so every block counts.
TEST_F(CertificadosOpenSSL, DigestsEqualTheOpenSSLCommands) {
    std::string dados;
    for (int i = 0; i < 70000; ++i)
        dados += static_cast<char>((i * 7919) % 251);
    testsupport::TempFolder pasta;
    WriteFile(pasta.File("dados"), dados);
    const std::pair<TSSLDgst, const char *> digests[] = {{dgstMD4, "-md4"},       {dgstMD5, "-md5"},
                                                         {dgstRMD160, "-rmd160"}, {dgstSHA1, "-sha1"},
                                                         {dgstSHA256, "-sha256"}, {dgstSHA512, "-sha512"}};
    for (const auto &[digest, nome] : digests) {
        SCOPED_TRACE(nome);
        const std::string linha =
            OpenSSL({"dgst", "-provider", "legacy", "-provider", "default", nome, "-r", pasta.File("dados")});
        const std::string esperado = rtl::UpperAscii(linha.substr(0, linha.find(' ')));
        EXPECT_EQ(ssl.CalcHash(dados, digest, outHexa, false), esperado);
        EXPECT_EQ(ssl.CalcHashArquivo(pasta.File("dados"), digest, outHexa, false), esperado);
        const std::string bruto = ssl.CalcHash(dados, digest, outBinary, false);
        EXPECT_EQ(HexaMaiusculo(bruto), esperado);
        EXPECT_TRUE(ssl.ValidarHash(dados, digest, bruto, false));
        EXPECT_FALSE(ssl.ValidarHash(dados.substr(1), digest, bruto, false));
    }
    rtl::TStringList linhas;
    linhas.SetText("primeira\nsegunda");
    linhas.LineBreak = "\n";
    EXPECT_EQ(ssl.CalcHash(linhas, dgstSHA256, outHexa, false),
              ssl.CalcHash("primeira\r\nsegunda\r\n", dgstSHA256, outHexa, false));
}

TEST_F(CertificadosOpenSSL, DigestsTheLibraryLacksAreNamed) {
    for (const auto &[digest, nome] : {std::pair{dgstSHA, "sha"}, std::pair{dgstMD2, "md2"}}) {
        EXPECT_EQ(ErrorMessage([&] { ssl.CalcHash("abc", digest, outHexa, false); }),
                  std::string("Erro ao carregar Digest: ") + nome);
    }
}

// Published vectors (RFC 4231: cases 1, 2 and 6) and, around the block
// boundary, OpenSSL's own HMAC. SHA-512 pads its key to 128 bytes, so a
// 100-byte key is used as it is there and hashed first for SHA-256.
TEST_F(CertificadosOpenSSL, HmacIsTheStandardOne) {
    const std::string frase = "Test Using Larger Than Block-Size Key - Hash Key First";
    const struct {
        std::string chave;
        std::string dados;
        TSSLDgst digest;
        std::string esperado;
    } vetores[] = {
        {std::string(20, '\x0b'), "Hi There", dgstSHA256,
         "B0344C61D8DB38535CA8AFCEAF0BF12B881DC200C9833DA726E9376C2E32CFF7"},
        {std::string(20, '\x0b'), "Hi There", dgstSHA512,
         "87AA7CDEA5EF619D4FF0B4241A1D6CB02379F4E2CE4EC2787AD0B30545E17CDEDAA833B7D6B8A702038B274EAEA3F4E4BE9D914EEB61F"
         "1702E696C203A126854"},
        {"Jefe", "what do ya want for nothing?", dgstSHA256,
         "5BDCC146BF60754E6A042426089575C75A003F089D2739839DEC58B964EC3843"},
        {"Jefe", "what do ya want for nothing?", dgstSHA512,
         "164B7A7BFCF819E2E395FBE73B56E0A387BD64222E831FD610270CD7EA2505549758BF75C05A994A6D034F65F8F0E6FDCAEAB1A34D4A6"
         "B4B636E070A38BCE737"},
        {std::string(131, '\xaa'), frase, dgstSHA256,
         "60E431591EE0B67F0D8A26AACBF5B77F8E0BC6213728C5140546040F0EE37F54"},
        {std::string(131, '\xaa'), frase, dgstSHA512,
         "80B24263C7C1A3EBB71493C1DD7BE8B49B46D1F41B4AEEC1121B013783F8F3526B56D037E05F2598BD0FD2215D6A1E5295E64F73F63F0"
         "AE"
         "C8B915A985D786598"},
    };
    for (const auto &v : vetores)
        EXPECT_EQ(HexaMaiusculo(ssl.CalcHMAC(v.dados, v.chave, v.digest)), v.esperado);

    for (const std::size_t tamanho : {64u, 65u, 100u, 128u, 129u}) {
        for (const auto &[digest, md] : {std::pair{dgstSHA256, EVP_sha256()}, std::pair{dgstSHA512, EVP_sha512()},
                                         std::pair{dgstSHA1, EVP_sha1()}}) {
            SCOPED_TRACE(std::to_string(tamanho) + " byte key, " + NomeMembroDigest(digest));
            std::string chave(tamanho, '\0');
            for (std::size_t i = 0; i < tamanho; ++i)
                chave[i] = static_cast<char>(i + 1);
            unsigned char saida[EVP_MAX_MD_SIZE];
            unsigned int n = 0;
            HMAC(md, chave.data(), static_cast<int>(chave.size()),
                 reinterpret_cast<const unsigned char *>(frase.data()), frase.size(), saida, &n);
            EXPECT_EQ(ssl.CalcHMAC(frase, chave, digest), std::string(reinterpret_cast<char *>(saida), n));
        }
    }
}

// A public certificate checks signatures; signing afterwards loads the
// certificate with its key again from the source.
TEST_F(CertificadosOpenSSL, PublicCertificateChecksAndSigningReloadsTheKey) {
    ssl.SetArquivoPFX(ArquivoPKI("empresa.pfx"));
    const std::string assinatura = ssl.CalcHash("dados", dgstSHA256, outBinary, true);
    const std::string der64 = ssl.DadosCertificado().DERBase64;

    EXPECT_FALSE(ssl.CarregarCertificadoPublico(""));
    EXPECT_FALSE(ssl.CarregarCertificadoPublico("@@não é base64@@"));
    EXPECT_FALSE(ssl.CarregarCertificadoPublico(rtl::EncodeBase64("não é um certificado")));

    ASSERT_TRUE(ssl.CarregarCertificadoPublico(der64));
    EXPECT_FALSE(ssl.CertificadoLido());
    EXPECT_EQ(ssl.CertRazaoSocial(), "EMPRESA TESTE");
    EXPECT_EQ(dynamic_cast<TDFeOpenSSL &>(ssl.SSLCryptClass()).ChavePrivada(), nullptr);
    EXPECT_TRUE(ssl.ValidarHash("dados", dgstSHA256, assinatura, true));

    EXPECT_EQ(ssl.CalcHash("dados", dgstSHA256, outBinary, true), assinatura);
    EXPECT_TRUE(ssl.CertificadoLido());
}

// Any change of source or password unloads; setting the same value again
// keeps the certificate.
TEST_F(CertificadosOpenSSL, NewSourceOrPasswordUnloads) {
    ssl.SetArquivoPFX(ArquivoPKI("empresa.pfx"));
    ssl.CarregarCertificado();
    ssl.SetSenha(SenhaPKI);
    ssl.SetDadosPFX(BytesPKI("empresa.pfx"));
    EXPECT_TRUE(ssl.CertificadoLido());
    ssl.SetSenha("outra");
    EXPECT_FALSE(ssl.CertificadoLido());
    ssl.SetSenha(SenhaPKI);
    ssl.CarregarCertificado();
    ssl.SetDadosPFX(BytesPKI("pessoa.pfx"));
    EXPECT_FALSE(ssl.CertificadoLido());
    EXPECT_EQ(ssl.CertCNPJ(), "12345678909");
    // The certificate goes with the provider it was loaded by.
    ssl.SetSSLCryptLib(cryWinCrypt);
    EXPECT_FALSE(ssl.CertificadoLido());
}

TEST_F(CertificadosOpenSSL, VersionIsTheLibrarys) {
    EXPECT_EQ(ssl.SSLCryptClass().Versao().rfind("OpenSSL 3", 0), 0u) << ssl.SSLCryptClass().Versao();
}

} // namespace nfe
