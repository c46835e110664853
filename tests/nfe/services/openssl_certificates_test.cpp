/*
 * Tests how TDFeSSL, with its OpenSSL provider, loads certificates, reads their data, signs,
 * checks signatures and computes digests and HMACs. The fixture fixes the clock, the provider and
 * the password; a test then sets a PFX as a file or as bytes, and the certificate is loaded
 * explicitly or by the first getter that needs it. Expected values come from the openssl command,
 * from library calls, from published vectors or from certificates that PfxGerado builds with a
 * chosen subject. A change of source, password or provider drops the loaded certificate.
 */
#include "nfe/services/openssl_certificates.h"

#include <gtest/gtest.h>
#include <openssl/hmac.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "error_text.h"
#include "nfe/document/dfe_exception.h"
#include "nfe/services/certificate_store.h"
#include "nfe/services/dfe_ssl.h"
#include "nfe/services/hex_text.h"
#include "nfe/services/openssl_handles.h"
#include "nfe/services/x509_data.h"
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
        // The start belongs to the summer time and the end does not. Midnight UTC on 1 January
        // 1999 falls inside, so it is 22:00 on 31 December here; with June's offset it would come
        // out as 21:00.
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
    // Turns "serial=07" into "07". If there were no "=", npos + 1 would wrap to 0 and the whole
    // line would be kept.
    linha = linha.substr(linha.find('=') + 1);
    std::string limpo;
    for (char c : linha)
        if (c != ':' && c != '\n')
            limpo += c;
    return limpo;
}

// Common ground of the tests: Brasília time, the OpenSSL provider and the password of the test
// files. No certificate is set here; each test chooses its own source.
class CertificadosOpenSSL : public ::testing::Test {
protected:
    void SetUp() override {
        rtl::SetCurrentClock(&relogio);
        ssl.SetSSLCryptLib(cryOpenSSL);
        ssl.SetSenha(SenhaPKI);
    }
    // The current clock is global and points at a member of this fixture, so it must be reset
    // before the fixture is destroyed.
    void TearDown() override { rtl::SetCurrentClock(nullptr); }

    RelogioBrasilia relogio;
    TDFeSSL ssl;
};

// One attribute of a generated subject: its short name, the ASN.1 string
// type it is stored as, and its value in UTF-8 (turned into UTF-16 for a
// BMPString and into Latin-1 for a T61String).
struct Atributo {
    const char *campo;
    int tipo;
    std::string valor;
};

// The bytes of a UTF-8 text as the string type stores them.
std::string BytesDoTipo(const std::string &utf8, int tipo) {
    // Other string types take the UTF-8 bytes unchanged.
    if (tipo != V_ASN1_BMPSTRING && tipo != V_ASN1_T61STRING)
        return utf8;
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // Decodes sequences of one to three bytes, which reach U+FFFF, as far as a BMPString goes.
        // "Ã" is C3 83 in UTF-8: (0x03 << 6) | 0x03 gives 0xC3, stored as 00 C3 in a BMPString and
        // as C3 in a T61String. The input must be complete UTF-8, since the following bytes are
        // read without a length check.
        unsigned ponto = b;
        std::size_t n = 1;
        if (b >= 0xE0)
            ponto = (b & 0x0Fu) << 12 | (utf8[i + 1] & 0x3Fu) << 6 | (utf8[i + 2] & 0x3Fu), n = 3;
        else if (b >= 0xC0)
            ponto = (b & 0x1Fu) << 6 | (utf8[i + 1] & 0x3Fu), n = 2;
        i += n;
        if (tipo == V_ASN1_BMPSTRING)
            out += static_cast<char>(ponto >> 8);
        // A T61String gets this low byte alone, so its characters must not lie above U+00FF.
        out += static_cast<char>(ponto & 0xFF);
    }
    return out;
}

// A PFX under SenhaPKI holding one key (made once) and a certificate with
// this subject and, when given, these alternative names in the openssl
// configuration syntax.
std::string PfxGerado(const std::vector<Atributo> &sujeito, const std::string &nomesAlternativos) {
    // Static, so the key is generated on the first call and shared by the certificates of later
    // ones; only the subject and the names differ between them.
    static const EVP_PKEYPtr chave(EVP_EC_gen("P-256"));
    X509Ptr cert(X509_new());
    // The field counts from zero: 2 means X.509 version 3, the one that allows the extension added
    // below.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
    // Valid for one hour from the real time; X509_gmtime_adj reads the system clock, not the
    // fixture's.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), chave.get());
    // Points into the certificate, so filling it changes the subject directly, and it must not be
    // freed.
    X509_NAME *nome = X509_get_subject_name(cert.get());
    for (const Atributo &a : sujeito) {
        const std::string bytes = BytesDoTipo(a.valor, a.tipo);
        // The length is passed because BMPString bytes contain zeros, which would end a C string.
        // The final -1 and 0 append each attribute as a separate element, keeping the order of the
        // list. EXPECT is used because ASSERT cannot return from a function that gives a value.
        EXPECT_EQ(X509_NAME_add_entry_by_txt(nome, a.campo, a.tipo,
                                             reinterpret_cast<const unsigned char *>(bytes.data()),
                                             static_cast<int>(bytes.size()), -1, 0),
                  1)
            << a.valor;
    }
    // Self-issued. The name is copied, so this has to come after the attributes are in.
    X509_set_issuer_name(cert.get(), nome);
    if (!nomesAlternativos.empty()) {
        // The context names the certificate as both issuer and subject and has no configuration
        // database, so the alternative names must be complete in the one string, without
        // references to other sections.
        X509V3_CTX contexto;
        X509V3_set_ctx_nodb(&contexto);
        X509V3_set_ctx(&contexto, cert.get(), cert.get(), nullptr, nullptr, 0);
        X509_EXTENSION *san = X509V3_EXT_conf_nid(nullptr, &contexto, NID_subject_alt_name, nomesAlternativos.c_str());
        EXPECT_NE(san, nullptr) << nomesAlternativos;
        X509_add_ext(cert.get(), san, -1);
        // X509_add_ext stored a copy, so this one is still ours to free.
        X509_EXTENSION_free(san);
    }
    // Signing comes last because the signature covers the subject, dates and extensions set above.
    // X509_sign returns the signature's size, or 0 on failure.
    EXPECT_GT(X509_sign(cert.get(), chave.get(), EVP_sha256()), 0);
    // The zeros leave the encryption algorithms and iteration counts to the library's defaults.
    const PKCS12Ptr pfx(PKCS12_create(SenhaPKI.c_str(), nullptr, chave.get(), cert.get(), nullptr, 0, 0, 0, 0, 0));
    BIOPtr saida(BIO_new(BIO_s_mem()));
    EXPECT_EQ(i2d_PKCS12_bio(saida.get(), pfx.get()), 1);
    return ConteudoBIO(saida.get());
}

struct CasoCertificado {
    // Base name of two test files: the .pfx that is loaded and the .pem that the openssl command
    // is asked about.
    std::string nome;
    std::string razaoSocial;
    std::string cnpj;
    // End of validity in the time of RelogioBrasilia, with the offset in force at that instant.
    std::string vencimentoLocal;
};

} // namespace

// The sosan certificate carries, before its alternative names, an extension
// whose bytes end like the CNPJ's object identifier followed by a length far
// past its end; the CNPJ comes from the alternative name all the same. The
// expired one ends on a two-digit year of the last century, in a summer
// time that is not in force today.
TEST_F(CertificadosOpenSSL, DataOfEachCertificateFromFileAndFromBytes) {
    // The first two cases lie on either side of the turn to 2050 in UTC: 20:59:59 local is
    // 23:59:59 of 2049, and one second later X.509 dates change from two-digit to four-digit
    // years.
    const std::vector<CasoCertificado> casos = {
        {"empresa", "EMPRESA TESTE", "12345678000195", "2049-12-31 20:59:59"},
        {"sosan", "OUTRA EMPRESA TESTE", "11222333000181", "2049-12-31 21:00:00"},
        {"pessoa", "JOÃO DA SILVA", "12345678909", "2030-06-15 09:00:00"},
        {"expirada", "EMPRESA VENCIDA", "11222333000181", "1998-12-31 22:00:00"},
    };
    for (const CasoCertificado &caso : casos) {
        // The same ssl object serves all the rounds, so data left over from the previous
        // certificate would show as well.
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
            // The stored Base64 must decode to the very bytes of the certificate, not merely to an
            // equivalent one.
            EXPECT_EQ(rtl::DecodeBase64(ssl.DadosCertificado().DERBase64),
                      OpenSSL({"x509", "-in", ArquivoPKI(pem), "-outform", "DER"}));
        }
    }
    // Still loaded here is the last case of the loop, the expired certificate.
    EXPECT_EQ(ssl.CertSubjectName(), "C=BR, O=ICP-Brasil, OU=AC TESTE RFB v5, CN=EMPRESA VENCIDA:11222333000181");
}

// The holder comes from the common name attribute itself. Another attribute
// that holds "CN=" or ":" prints like a common name in the subject, and used
// to give its text (and another company's CNPJ, which the CNPJ check of a
// document then trusted); the printed subject stays as it is.
TEST_F(CertificadosOpenSSL, HolderAndCnpjOfGeneratedCertificatesAreWhatWasPutIn) {
    const int utf8 = V_ASN1_UTF8STRING, impresso = V_ASN1_PRINTABLESTRING;
    const struct {
        const char *caso;
        std::vector<Atributo> sujeito;
        // The object identifier ending in 3.3 carries a CNPJ. The one ending in 3.1 carries a
        // person's data, where the CPF follows eight digits of birth date: 01011980, then
        // 12345678909.
        std::string nomesAlternativos;
        // The common name up to its ":", commas included; empty when the subject has no common
        // name, whatever another attribute holds.
        std::string razaoSocial;
        // May be a CPF as well. A number in the common name does not win merely by being there:
        // 12345678000199 has wrong check digits, and the 12345678000195 of the alternative name is
        // expected instead.
        std::string cnpj;
        std::string sujeitoImpresso; // checked when given
    } casos[] = {
        {"name and CNPJ in the CN",
         {{"C", impresso, "BR"}, {"O", utf8, "ICP-Brasil"}, {"CN", utf8, "EMPRESA TESTE:12345678000195"}},
         "",
         "EMPRESA TESTE",
         "12345678000195",
         "C=BR, O=ICP-Brasil, CN=EMPRESA TESTE:12345678000195"},
        {"an OU holding \"CN=\" before the CN",
         {{"C", impresso, "BR"},
          {"OU", utf8, "Setor CN=FALSO:99887766000105"},
          {"CN", utf8, "EMPRESA REAL:11222333000181"}},
         "",
         "EMPRESA REAL",
         "11222333000181",
         "C=BR, OU=Setor CN=FALSO:99887766000105, CN=EMPRESA REAL:11222333000181"},
        {"an OU printing like a second attribute",
         {{"OU", utf8, "Setor, CN=FALSO:99887766000105"}, {"CN", utf8, "EMPRESA REAL:11222333000181"}},
         "",
         "EMPRESA REAL",
         "11222333000181",
         "OU=Setor, CN=FALSO:99887766000105, CN=EMPRESA REAL:11222333000181"},
        {"a CN without a number and an OU with a colon",
         {{"CN", utf8, "EMPRESA SEM NUMERO"}, {"OU", utf8, "Codigo:12345678000195"}},
         "",
         "EMPRESA SEM NUMERO",
         "",
         "CN=EMPRESA SEM NUMERO, OU=Codigo:12345678000195"},
        {"no CN, an O holding \"CN=\"",
         {{"C", impresso, "BR"}, {"O", utf8, "CN=FALSO:99887766000105"}},
         "",
         "",
         "",
         ""},
        {"a comma inside the CN",
         {{"CN", utf8, "EMPRESA A, B E C LTDA:12345678000195"}},
         "",
         "EMPRESA A, B E C LTDA",
         "12345678000195",
         ""},
        {"UTF-8 name",
         {{"CN", utf8, "JOÃO & FILHOS AÇÚCAR LTDA:60701190000104"}},
         "",
         "JOÃO & FILHOS AÇÚCAR LTDA",
         "60701190000104",
         "CN=JOÃO & FILHOS AÇÚCAR LTDA:60701190000104"},
        {"BMPString name",
         {{"CN", V_ASN1_BMPSTRING, "CONFEITARIA SÃO JOSÉ:33000167000101"}},
         "",
         "CONFEITARIA SÃO JOSÉ",
         "33000167000101",
         "CN=CONFEITARIA SÃO JOSÉ:33000167000101"},
        {"T61String name",
         {{"CN", V_ASN1_T61STRING, "PADARIA JOSÉ:11222333000181"}},
         "",
         "PADARIA JOSÉ",
         "11222333000181",
         ""},
        {"the CNPJ only in the alternative names",
         {{"CN", utf8, "EMPRESA ALTERNATIVA"}},
         "otherName:2.16.76.1.3.3;UTF8:11222333000181",
         "EMPRESA ALTERNATIVA",
         "11222333000181",
         ""},
        {"a wrong CNPJ in the CN, the right one in the alternative names",
         {{"CN", utf8, "EMPRESA X:12345678000199"}},
         "otherName:2.16.76.1.3.3;OCTETSTRING:12345678000195",
         "EMPRESA X",
         "12345678000195",
         ""},
        {"a CPF in the CN", {{"CN", utf8, "MARIA DE SOUZA:12345678909"}}, "", "MARIA DE SOUZA", "12345678909", ""},
        {"a CPF in the natural person's data",
         {{"CN", utf8, "JOSÉ DA SILVA"}},
         "otherName:2.16.76.1.3.1;OCTETSTRING:0101198012345678909000000000000000000000",
         "JOSÉ DA SILVA",
         "12345678909",
         ""},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        // Each case brings new bytes, which unload the certificate of the case before.
        ssl.SetDadosPFX(PfxGerado(c.sujeito, c.nomesAlternativos));
        ssl.CarregarCertificado();
        EXPECT_EQ(ssl.CertRazaoSocial(), c.razaoSocial);
        EXPECT_EQ(ssl.CertCNPJ(), c.cnpj);
        if (!c.sujeitoImpresso.empty()) {
            EXPECT_EQ(ssl.CertSubjectName(), c.sujeitoImpresso);
        }
    }
}

// A PFX that opens with its password but carries only the certificate is
// told apart from a wrong password, and the store takes nothing from it.
TEST_F(CertificadosOpenSSL, PfxWithoutAPrivateKeySaysSo) {
    const X509Ptr cert = LerCertificadoPEM(BytesPKI("empresa.pem"));
    // The null third argument is the private key: the file is well formed and its password is
    // right, but it holds the certificate alone.
    const PKCS12Ptr pfx(PKCS12_create(SenhaPKI.c_str(), nullptr, nullptr, cert.get(), nullptr, 0, 0, 0, 0, 0));
    BIOPtr saida(BIO_new(BIO_s_mem()));
    ASSERT_EQ(i2d_PKCS12_bio(saida.get(), pfx.get()), 1);
    const std::string semChave = ConteudoBIO(saida.get());
    const std::string texto =
        "Erro ao ler informações do Certificado.\r\nO arquivo PFX não contém a chave privada do certificado";

    ssl.SetDadosPFX(semChave);
    EXPECT_EQ(ErrorMessage([&] { ssl.CarregarCertificado(); }), texto);
    EXPECT_FALSE(ssl.CertificadoLido());

    testsupport::TempFolder pasta;
    // The importer must give the same text as the loader, and must find the missing key before it
    // creates its folder, as the next check shows.
    EXPECT_EQ(ErrorMessage([&] { CertificateStore(pasta.File("My")).Importar(semChave, SenhaPKI); }), texto);
    EXPECT_FALSE(std::filesystem::exists(pasta.File("My")));
}

// A file read becomes the bytes the certificate is loaded from from then on.
TEST_F(CertificadosOpenSSL, LoadingAFileMakesItsBytesTheSource) {
    ssl.SetArquivoPFX(ArquivoPKI("empresa.pfx"));
    ssl.CarregarCertificado();
    EXPECT_EQ(ssl.DadosPFX(), BytesPKI("empresa.pfx"));
    EXPECT_EQ(ssl.ArquivoPFX(), "");
    EXPECT_EQ(ssl.SSLCryptClass().CertPFXData(), BytesPKI("empresa.pfx"));
    // The cast to a reference throws if the provider is not the OpenSSL one, which fails the test
    // at this point.
    auto &openssl = dynamic_cast<TDFeOpenSSL &>(ssl.SSLCryptClass());
    ASSERT_NE(openssl.ChavePrivada(), nullptr);
    ASSERT_NE(openssl.Cadeia(), nullptr);
    EXPECT_EQ(sk_X509_num(openssl.Cadeia()), 1); // the intermediate, for a TLS client
}

// The same certificate as empresa.pem in an older PFX form. There is no call to
// CarregarCertificado: the first getter loads it.
TEST_F(CertificadosOpenSSL, LegacyPfxOpens) {
    ssl.SetArquivoPFX(ArquivoPKI("empresa_legacy.pfx"));
    EXPECT_EQ(ssl.CertNumeroSerie(), DitoPeloOpenSSL("empresa.pem", "-serial"));
    EXPECT_EQ(ssl.CertCNPJ(), "12345678000195");
}

// The certificate reported must be the one that belongs to the private key, whichever others
// travel in the file.
TEST_F(CertificadosOpenSSL, PfxWithSeveralCertificatesGivesTheKeysOwn) {
    ssl.SetArquivoPFX(ArquivoPKI("varios.pfx"));
    EXPECT_EQ(ssl.CertNumeroSerie(), DitoPeloOpenSSL("empresa.pem", "-serial"));
    EXPECT_EQ(ssl.CertRazaoSocial(), "EMPRESA TESTE");
}

// A wrong password and damaged data give one and the same text, which is why it says only that the
// password is probably wrong.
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
        // Set in each round, since the earlier cases leave a wrong password behind.
        ssl.SetSenha(c.senha);
        EXPECT_EQ(ErrorMessage([&] { ssl.CarregarCertificado(); }),
                  "Erro ao ler informações do Certificado.\r\nProvavelmente a senha está errada");
        EXPECT_FALSE(ssl.CertificadoLido());
    }
}

// With a serial number as the only source, loading goes to the provider's certificate store, which
// this provider does not have; the error names the method and the class.
TEST_F(CertificadosOpenSSL, NoStoreHere) {
    ssl.SetNumeroSerie("A1B2C3D4E5F60718");
    EXPECT_EQ(ErrorMessage([&] { ssl.CarregarCertificado(); }),
              "\"CarregarCertificadoDeNumeroSerie\" não suportado em: TDFeOpenSSL");
}

TEST_F(CertificadosOpenSSL, SignaturesVerifyWithTheOpenSSLCommand) {
    testsupport::TempFolder pasta;
    const std::string dados = "<infNFe Id=\"NFe123\">conteúdo</infNFe>";
    WriteFile(pasta.File("dados"), dados);
    // The command verifies with the public key taken from the PEM file, so the check does not
    // depend on what ssl loaded.
    WriteFile(pasta.File("publica.pem"), OpenSSL({"x509", "-in", ArquivoPKI("empresa.pem"), "-pubkey", "-noout"}));
    ssl.SetArquivoPFX(ArquivoPKI("empresa.pfx"));
    for (const auto &[digest, nome] : {std::pair{dgstSHA1, "-sha1"}, std::pair{dgstSHA256, "-sha256"}}) {
        SCOPED_TRACE(nome);
        const std::string assinatura = ssl.CalcHash(dados, digest, outBinary, true);
        // An RSA signature is as long as the key's modulus: 256 bytes for 2048 bits.
        EXPECT_EQ(assinatura.size(), 256u);
        WriteFile(pasta.File("assinatura"), assinatura);
        EXPECT_EQ(OpenSSL({"dgst", nome, "-verify", pasta.File("publica.pem"), "-signature", pasta.File("assinatura"),
                           pasta.File("dados")}),
                  "Verified OK\n");
        EXPECT_TRUE(ssl.ValidarHash(dados, digest, assinatura, true));
        // One added space is enough to make the signature fail.
        EXPECT_FALSE(ssl.ValidarHash(dados + " ", digest, assinatura, true));
        // Signs a second time and expects the same bytes, which holds because this RSA signature
        // has no random part.
        EXPECT_EQ(ssl.CalcHash(dados, digest, outBase64, true), rtl::EncodeBase64(assinatura));
    }
}

// Larger than the blocks the stream is read in, so every block counts.
TEST_F(CertificadosOpenSSL, DigestsEqualTheOpenSSLCommands) {
    std::string dados;
    // The pattern repeats every 251 bytes, a prime, so it does not line up with blocks of a power
    // of two: a block lost, repeated or swapped changes the digest.
    for (int i = 0; i < 70000; ++i)
        dados += static_cast<char>((i * 7919) % 251);
    testsupport::TempFolder pasta;
    WriteFile(pasta.File("dados"), dados);
    const std::pair<TSSLDgst, const char *> digests[] = {{dgstMD4, "-md4"},       {dgstMD5, "-md5"},
                                                         {dgstRMD160, "-rmd160"}, {dgstSHA1, "-sha1"},
                                                         {dgstSHA256, "-sha256"}, {dgstSHA512, "-sha512"}};
    for (const auto &[digest, nome] : digests) {
        SCOPED_TRACE(nome);
        // MD4 is found only in the legacy provider. Naming a provider stops the default one from
        // loading by itself, so it has to be named too.
        const std::string linha =
            OpenSSL({"dgst", "-provider", "legacy", "-provider", "default", nome, "-r", pasta.File("dados")});
        // With -r the digest comes first on the line, followed by a space and the file name.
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
    // The list's own line break has no effect on the digest: its lines are hashed with a carriage
    // return and line feed after each, the last one included.
    linhas.LineBreak = "\n";
    EXPECT_EQ(ssl.CalcHash(linhas, dgstSHA256, outHexa, false),
              ssl.CalcHash("primeira\r\nsegunda\r\n", dgstSHA256, outHexa, false));
}

// dgstSHA is a member of its own, apart from dgstSHA1; asking for it must fail by name, not
// quietly give SHA-1.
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
    // CalcHMAC takes the data before the key, the reverse of OpenSSL's HMAC used below.
    for (const auto &v : vetores)
        EXPECT_EQ(HexaMaiusculo(ssl.CalcHMAC(v.dados, v.chave, v.digest)), v.esperado);

    // 64 and 65 lie on either side of the block size of SHA-1 and SHA-256, and 128 and 129 on
    // either side of that of SHA-512. A key longer than the block is hashed first; a shorter one
    // is padded with zeros.
    for (const std::size_t tamanho : {64u, 65u, 100u, 128u, 129u}) {
        for (const auto &[digest, md] : {std::pair{dgstSHA256, EVP_sha256()}, std::pair{dgstSHA512, EVP_sha512()},
                                         std::pair{dgstSHA1, EVP_sha1()}}) {
            SCOPED_TRACE(std::to_string(tamanho) + " byte key, " + NomeMembroDigest(digest));
            std::string chave(tamanho, '\0');
            for (std::size_t i = 0; i < tamanho; ++i)
                chave[i] = static_cast<char>(i + 1);
            // Room for the longest digest; HMAC puts the length really used in n.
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
    // Copied out now, while the certificate from the PFX is loaded, to be loaded on its own below.
    const std::string der64 = ssl.DadosCertificado().DERBase64;

    // Empty text, text that is not Base64 and Base64 of something else are refused with false, not
    // with an exception.
    EXPECT_FALSE(ssl.CarregarCertificadoPublico(""));
    EXPECT_FALSE(ssl.CarregarCertificadoPublico("@@não é base64@@"));
    EXPECT_FALSE(ssl.CarregarCertificadoPublico(rtl::EncodeBase64("não é um certificado")));

    ASSERT_TRUE(ssl.CarregarCertificadoPublico(der64));
    // CertificadoLido stays false for a public certificate although its data can be read, as the
    // next line shows.
    EXPECT_FALSE(ssl.CertificadoLido());
    EXPECT_EQ(ssl.CertRazaoSocial(), "EMPRESA TESTE");
    EXPECT_EQ(dynamic_cast<TDFeOpenSSL &>(ssl.SSLCryptClass()).ChavePrivada(), nullptr);
    EXPECT_TRUE(ssl.ValidarHash("dados", dgstSHA256, assinatura, true));

    // The PFX source was kept, so signing can fetch the key again; the result equals the first
    // signature because the same key and data give the same bytes.
    EXPECT_EQ(ssl.CalcHash("dados", dgstSHA256, outBinary, true), assinatura);
    EXPECT_TRUE(ssl.CertificadoLido());
}

// Any change of source or password unloads; setting the same value again
// keeps the certificate.
TEST_F(CertificadosOpenSSL, NewSourceOrPasswordUnloads) {
    ssl.SetArquivoPFX(ArquivoPKI("empresa.pfx"));
    ssl.CarregarCertificado();
    ssl.SetSenha(SenhaPKI);
    // Loading had already turned the file into these same bytes, so setting them counts as no
    // change.
    ssl.SetDadosPFX(BytesPKI("empresa.pfx"));
    EXPECT_TRUE(ssl.CertificadoLido());
    ssl.SetSenha("outra");
    EXPECT_FALSE(ssl.CertificadoLido());
    // Restoring the password does not bring the certificate back; it has to be loaded again.
    ssl.SetSenha(SenhaPKI);
    ssl.CarregarCertificado();
    ssl.SetDadosPFX(BytesPKI("pessoa.pfx"));
    // Checked before CertCNPJ, because that getter loads the new source by itself.
    EXPECT_FALSE(ssl.CertificadoLido());
    EXPECT_EQ(ssl.CertCNPJ(), "12345678909");
    // The certificate goes with the provider it was loaded by.
    ssl.SetSSLCryptLib(cryWinCrypt);
    EXPECT_FALSE(ssl.CertificadoLido());
}

TEST_F(CertificadosOpenSSL, VersionIsTheLibrarys) {
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and accepts any release of the 3 series.
    EXPECT_EQ(ssl.SSLCryptClass().Versao().rfind("OpenSSL 3", 0), 0u) << ssl.SSLCryptClass().Versao();
}

} // namespace nfe
