/*
 * Drives TDFeSSL directly to check how it picks certificate sources, keeps the password, compares
 * CNPJs, surrounds signing and words its errors. The signing tests use FachadaComAssinadorFalso,
 * whose factory override creates an AssinadorFalso; that signer records its arguments in the
 * facade and returns the answer prepared there. A signing library has to be chosen before Assinar,
 * since the default signer only raises. The certificate comparison loads PFX files from the test
 * key store, while most other tests run tables of cases without any certificate file.
 */
#include "nfe/services/dfe_ssl.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "error_text.h"
#include "lookups/validator.h"
#include "nfe/document/dfe_exception.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/scramble.h"
#include "temp_folder.h"
#include "test_files.h"
#include "test_pki.h"

namespace nfe {

namespace {

// A signer that answers with a fixed text and records what it was given.
class AssinadorFalso;

// The prepared answer and the records sit in the facade and not in the signer, because the facade
// creates and owns its signer and a test can reach only the facade.
class FachadaComAssinadorFalso : public TDFeSSL {
public:
    std::string resposta;
    std::vector<std::string> argumentos;
    // Lets a test show that the signer was not called, which the returned text alone would not
    // prove.
    int assinaturas = 0;

protected:
    // Defined further down, because creating an AssinadorFalso needs its complete class.
    std::unique_ptr<TDFeSSLXmlSignClass> CriarSSLXmlSignClass(TSSLXmlSignLib Lib) override;
};

class AssinadorFalso : public TDFeSSLXmlSignClass {
public:
    using TDFeSSLXmlSignClass::TDFeSSLXmlSignClass;
    std::string Assinar(const std::string &ConteudoXML, const std::string &docElement, const std::string &infElement,
                        const std::string &SignatureNode, const std::string &SelectionNamespaces,
                        const std::string &IdSignature, const std::string &IdAttr) override {
        // The cast holds because only FachadaComAssinadorFalso creates this signer, and it passes
        // itself as the facade.
        auto &fachada = static_cast<FachadaComAssinadorFalso &>(FpDFeSSL);
        ++fachada.assinaturas;
        fachada.argumentos = {ConteudoXML,         docElement,  infElement, SignatureNode,
                              SelectionNamespaces, IdSignature, IdAttr};
        return fachada.resposta;
    }
};

std::unique_ptr<TDFeSSLXmlSignClass> FachadaComAssinadorFalso::CriarSSLXmlSignClass(TSSLXmlSignLib Lib) {
    // With no library chosen the base class's own signer is kept; any other choice gets the fake.
    if (Lib == xsNone)
        return TDFeSSL::CriarSSLXmlSignClass(Lib);
    return std::make_unique<AssinadorFalso>(*this);
}

// The four certificate sources in one value, so a single comparison covers both the source that
// was set and those that must be empty.
struct Fontes {
    std::string url, arquivo, dados, serie;
    bool operator==(const Fontes &) const = default;
};

Fontes FontesDe(const TDFeSSL &ssl) {
    // The values are matched by position, so their order must follow the member order of Fontes.
    return {ssl.URLPFX(), ssl.ArquivoPFX(), ssl.DadosPFX(), ssl.NumeroSerie()};
}

// GoogleTest finds this function by its argument's type and uses it to print a readable value when
// a comparison fails.
void PrintTo(const Fontes &f, std::ostream *os) {
    *os << "{url=" << f.url << " arquivo=" << f.arquivo << " dados=" << f.dados << " serie=" << f.serie << "}";
}

} // namespace

// An address and a file may stand together, as the file caches what the address delivers. Bytes
// and a serial number each exclude everything else. Only a non-empty value empties its
// competitors.
TEST(DFeSSL, SourceSettersEmptyTheirCompetitors) {
    using Acao = std::function<void(TDFeSSL &)>;
    const Acao urlEArquivo = [](TDFeSSL &s) {
        s.SetURLPFX("http://x/c.pfx");
        s.SetArquivoPFX("c.pfx");
    };
    const Acao dados = [](TDFeSSL &s) { s.SetDadosPFX("PFX"); };
    const Acao serie = [](TDFeSSL &s) { s.SetNumeroSerie("0A"); };
    // Each case applies a starting state, then one action, and lists all four sources afterwards.
    // The serial case also shows the clean-up: blanks, tabs and line breaks go and letters become
    // capitals, so 1a 2b 3C is kept as 1A2B3C.
    const struct {
        const char *caso;
        Acao antes;
        Acao acao;
        Fontes depois;
    } casos[] = {
        {"a file keeps the address it caches", urlEArquivo, [](TDFeSSL &) {}, {"http://x/c.pfx", "c.pfx", "", ""}},
        {"bytes empty every other", urlEArquivo, dados, {"", "", "PFX", ""}},
        {"a serial empties every other",
         urlEArquivo,
         [](TDFeSSL &s) { s.SetNumeroSerie(" \t1a 2b\r\n3C "); },
         {"", "", "", "1A2B3C"}},
        {"an address empties bytes", dados, [](TDFeSSL &s) { s.SetURLPFX("u"); }, {"u", "", "", ""}},
        {"a file empties bytes", dados, [](TDFeSSL &s) { s.SetArquivoPFX("a"); }, {"", "a", "", ""}},
        {"an address empties the serial", serie, [](TDFeSSL &s) { s.SetURLPFX("u"); }, {"u", "", "", ""}},
        {"a file empties the serial", serie, [](TDFeSSL &s) { s.SetArquivoPFX("a"); }, {"", "a", "", ""}},
        {"bytes empty the serial", serie, dados, {"", "", "PFX", ""}},
        {"emptying one source empties no other",
         urlEArquivo,
         [](TDFeSSL &s) { s.SetArquivoPFX(""); },
         {"http://x/c.pfx", "", "", ""}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        // A new facade for each case, as a source left by the previous one would change the
        // result.
        TDFeSSL ssl;
        c.antes(ssl);
        c.acao(ssl);
        EXPECT_EQ(FontesDe(ssl), c.depois);
    }
}

// The password is kept XORed with a key taken from the clock; a byte equal
// to its key byte stays, so no zero byte is made, and the same key turns it
// back.
TEST(DFeSSL, PasswordScrambling) {
    // Every byte but zero. Zero is left out because it could not be restored: XORed with its key
    // byte it becomes that key byte, which the second pass then leaves alone.
    std::string todos;
    for (int c = 1; c < 256; ++c)
        todos += static_cast<char>(c);
    const std::string chave = "102030405";
    const std::string embaralhado = rtl::CriptografarTexto(todos, chave);
    EXPECT_EQ(embaralhado.find('\0'), std::string::npos);
    EXPECT_NE(embaralhado, todos);
    EXPECT_EQ(rtl::CriptografarTexto(embaralhado, chave), todos);
    // Worked by hand against the key's first characters 1, 0, 2, 0: the first 1 equals its key
    // byte and stays, 2 with 0 gives 02, 3 with 2 gives 01, and 4 with 0 gives 04.
    EXPECT_EQ(rtl::CriptografarTexto("1234", chave), std::string("1\x02\x01\x04"));
    // With an empty key there is nothing to XOR with, and the text comes back unchanged.
    EXPECT_EQ(rtl::CriptografarTexto("abc", ""), "abc");

    rtl::FixedClock relogio(1780316430405); // 2026-06-01 12:20:30.405 UTC
    // The current clock is shared by the whole program, so the test must take its own away again
    // before relogio goes out of scope.
    rtl::SetCurrentClock(&relogio);
    TDFeSSL ssl;
    for (const std::string &senha :
         {std::string(""), std::string("1234"), std::string("122030405"), todos, std::string("senha com ç e \xff")}) {
        ssl.SetSenha(senha);
        EXPECT_EQ(ssl.Senha(), senha);
        // Moves the time on, so the next password is set at another clock reading.
        relogio.Advance(1234);
    }
    rtl::SetCurrentClock(nullptr);
}

// Only the first eight digits, the company's part, have to agree: 12345678000276 passes against
// 12345678000195. A number without 14 digits is not checked. Wrong check digits are reported
// before any comparison, so 12345678000199 gets the validator's text and not the mismatch text.
TEST(DFeSSL, CnpjOfTheDocumentAgainstTheCertificate) {
    const std::string diferente = "O CNPJ do Documento é diferente do CNPJ do Certificado Digital";
    const struct {
        const char *certificado;
        const char *documento;
        std::string texto;
    } casos[] = {
        {"empresa", "12.345.678/0001-95", "(no error)"},
        {"empresa", "12345678000276", "(no error)"}, // another branch of the company
        {"empresa", "1234567800019", "(no error)"},  // 13 digits: nothing to check
        {"empresa", "", "(no error)"},
        {"empresa", "12345678000199", "Erro CNPJ Documento: " + lookups::ChecarCNPJ("12345678000199")},
        {"empresa", "11222333000181", diferente},
        {"sosan", "12345678000195", diferente},
        {"pessoa", "11222333000181", "(no error)"}, // a CPF certificate checks nothing
    };
    // One facade serves all cases; library and password stay the same and only the file changes.
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(cryOpenSSL);
    ssl.SetSenha(SenhaPKI);
    for (const auto &c : casos) {
        SCOPED_TRACE(std::string(c.certificado) + " / " + c.documento);
        // A new file must displace the certificate loaded for the case before, or sosan would
        // still be compared as empresa and the mismatch would not be reported.
        ssl.SetArquivoPFX(ArquivoPKI(std::string(c.certificado) + ".pfx"));
        EXPECT_EQ(ErrorMessage([&] { ssl.ValidarCNPJCertificado(c.documento); }), c.texto);
    }
}

// A document that declares UTF-8 comes back with its own declaration,
// whatever the signer wrote; any other comes back as the signer left it.
TEST(DFeSSL, SigningKeepsTheIncomingUtf8Declaration) {
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const std::string assinado = "<NFe><infNFe Id=\"NFe1\"/><Signature/></NFe>";
    // When the incoming document declares UTF-8, a declaration from the signer is removed and the
    // incoming one put in front, character for character. The last case guards the removal: the
    // instruction inside NFe also ends in ?>, and cutting up to that point would lose the start of
    // the document.
    const struct {
        const char *caso;
        std::string documento;
        std::string doAssinador;
        std::string esperado;
    } casos[] = {
        {"signer drops it", utf8 + "<NFe/>", assinado, utf8 + assinado},
        {"signer writes another", utf8 + "<NFe/>", "<?xml version=\"1.0\"?>" + assinado, utf8 + assinado},
        {"signer keeps it", utf8 + "<NFe/>", utf8 + assinado, utf8 + assinado},
        {"lower case, single quotes", "<?xml version='1.0' encoding='utf-8'?><NFe/>", assinado,
         "<?xml version='1.0' encoding='utf-8'?>" + assinado},
        {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><NFe/>", assinado, assinado},
        {"no declaration", "<NFe/>", "<?xml version=\"1.0\"?>" + assinado, "<?xml version=\"1.0\"?>" + assinado},
        {"a later instruction is no declaration", utf8 + "<NFe/>", "<NFe><?pi x?></NFe>", utf8 + "<NFe><?pi x?></NFe>"},
    };
    FachadaComAssinadorFalso ssl;
    ssl.SetSSLXmlSignLib(xsLibXml2);
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        ssl.resposta = c.doAssinador;
        EXPECT_EQ(ssl.Assinar(c.documento, "NFe", "infNFe", "", "", "", ""), c.esperado);
    }
    // Seven different arguments, so a swapped or dropped one would show. The leading blank of the
    // sixth must survive as well.
    ssl.Assinar("<NFe/>", "NFe", "infNFe", "Signature", "xmlns:ds", " Id=\"S1\"", "Id");
    EXPECT_EQ(ssl.argumentos,
              (std::vector<std::string>{"<NFe/>", "NFe", "infNFe", "Signature", "xmlns:ds", " Id=\"S1\"", "Id"}));
}

// The hook sees the document first. If it leaves the text alone the signer does its work; if it
// changes the text, that result is final and the signer is skipped.
TEST(DFeSSL, AntesDeAssinarSignsInPlaceOfTheSignerWhenItChangesTheDocument) {
    FachadaComAssinadorFalso ssl;
    ssl.SetSSLXmlSignLib(xsLibXml2);
    ssl.resposta = "<NFe><Signature/></NFe>";
    std::vector<std::string> recebidos;
    // The hook receives the text and five of the other arguments; the attribute name, Id in the
    // call below, is not passed to it.
    ssl.AntesDeAssinar = [&](std::string &xml, const std::string &doc, const std::string &inf, const std::string &no,
                             const std::string &ns, const std::string &id) { recebidos = {xml, doc, inf, no, ns, id}; };
    EXPECT_EQ(ssl.Assinar("<NFe/>", "NFe", "infNFe", "Signature", "ns", "id", "Id"), "<NFe><Signature/></NFe>");
    EXPECT_EQ(ssl.assinaturas, 1);
    EXPECT_EQ(recebidos, (std::vector<std::string>{"<NFe/>", "NFe", "infNFe", "Signature", "ns", "id"}));

    ssl.AntesDeAssinar = [](std::string &xml, auto &&...) { xml = "<NFe>assinado antes</NFe>"; };
    EXPECT_EQ(ssl.Assinar("<NFe/>", "NFe", "infNFe", "", "", "", ""), "<NFe>assinado antes</NFe>");
    // Still 1 from the first call, so the signer was not asked the second time.
    EXPECT_EQ(ssl.assinaturas, 1);
}

TEST(DFeSSL, XmlSecIsRefusedAndTheSignerKept) {
    FachadaComAssinadorFalso ssl;
    ssl.SetSSLXmlSignLib(xsLibXml2);
    ssl.resposta = "<NFe><Signature/></NFe>";
    // The fake factory would create a signer for this library too, so the refusal has to come from
    // the facade itself.
    EXPECT_THROW(ssl.SetSSLXmlSignLib(xsXmlSec), EDfxDFeException);
    // The refusal must come before anything is replaced: the earlier choice is still reported and
    // its signer still answers.
    EXPECT_EQ(ssl.SSLXmlSignLib(), xsLibXml2);
    EXPECT_EQ(ssl.Assinar("<NFe/>", "NFe", "infNFe", "", "", "", ""), "<NFe><Signature/></NFe>");
}

TEST(DFeSSL, CertificateDataWithNoSourceSaySo) {
    // The text is the same with no provider and with either library, so the missing source is
    // noticed before a provider is asked to load anything.
    for (const TSSLCryptLib lib : {cryNone, cryOpenSSL, cryWinCrypt}) {
        TDFeSSL ssl;
        ssl.SetSSLCryptLib(lib);
        EXPECT_EQ(ErrorMessage([&] { ssl.CertCNPJ(); }),
                  "DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !");
        // Asking for certificate data and failing must not leave the facade claiming that a
        // certificate is loaded.
        EXPECT_FALSE(ssl.CertificadoLido());
    }
}

// What the facade checks itself comes first; what no provider is chosen
// for names the missing operation and the base class.
TEST(DFeSSL, TextsOfTheFacadeAndOfTheBaseProviders) {
    testsupport::TempFolder pasta;
    WriteFile(pasta.File("esquema.xsd"), "<xs:schema/>");
    // Declared before the table because its actions capture it by reference, as they do the
    // folder.
    std::string msg;
    // The cases run from the facade's own argument checks to calls that reach a base provider. The
    // null stream needs its cast to pick the stream overload of CalcHash over the text one.
    const struct {
        const char *caso;
        std::function<void(TDFeSSL &)> acao;
        std::string texto;
    } casos[] = {
        {"no stream", [](TDFeSSL &s) { s.CalcHash(static_cast<rtl::TStream *>(nullptr), dgstSHA1, outHexa, false); },
         "Stream inválido"},
        {"empty data", [](TDFeSSL &s) { s.CalcHash("", dgstSHA1, outHexa, false); }, "Stream vazio"},
        {"empty data, check", [](TDFeSSL &s) { s.ValidarHash("", dgstSHA1, "h", false); }, "Stream vazio"},
        {"empty hash", [](TDFeSSL &s) { s.ValidarHash("abc", dgstSHA1, "", false); }, "Hash vazio"},
        {"digest", [](TDFeSSL &s) { s.CalcHash("abc", dgstSHA1, outHexa, false); },
         "\"CalcHash\" não suportado em: TDFeSSLCryptClass"},
        {"check", [](TDFeSSL &s) { s.ValidarHash("abc", dgstSHA1, "h", false); },
         "\"ValidarHash\" não suportado em: TDFeSSLCryptClass"},
        {"selection", [](TDFeSSL &s) { s.SelecionarCertificado(); },
         "\"SelecionarCertificado\" não suportado em: TDFeSSLCryptClass"},
        {"store", [](TDFeSSL &s) { s.LerCertificadosStore(); },
         "\"LerCertificadosStore\" não suportado em: TDFeSSLCryptClass"},
        {"public certificate", [](TDFeSSL &s) { s.CarregarCertificadoPublico("QUJD"); },
         "\"CarregarCertificadoPublico\" não suportado em: TDFeSSLCryptClass"},
        {"bytes",
         [](TDFeSSL &s) {
             s.SetDadosPFX("PFX");
             s.CarregarCertificado();
         },
         "\"CarregarCertificadoDeDadosPFX\" não implementado em: TDFeSSLCryptClass"},
        {"serial",
         [](TDFeSSL &s) {
             s.SetNumeroSerie("0A");
             s.CarregarCertificado();
         },
         "\"CarregarCertificadoDeNumeroSerie\" não suportado em: TDFeSSLCryptClass"},
        // Without a transport nothing is downloaded: no status to accept.
        {"address",
         [](TDFeSSL &s) {
             s.SetURLPFX("https://exemplo/c.pfx");
             s.CarregarCertificado();
         },
         "Http erro 0, baixando Certificado de https://exemplo/c.pfx"},
        {"missing file",
         [&](TDFeSSL &s) {
             // The file is looked for before the provider is called, so the text names the path
             // and not an unsupported operation.
             s.SetArquivoPFX(pasta.File("nao.pfx"));
             s.CarregarCertificado();
         },
         "Arquivo: " + pasta.File("nao.pfx") + " não encontrado"},
        {"sign", [](TDFeSSL &s) { s.Assinar("<a/>", "a", "a", "", "", "", ""); },
         "TDFeSSLXmlSignClass.Assinar, não implementado"},
        {"no schema", [&](TDFeSSL &s) { s.Validar("<a/>", "", msg); }, "Arquivo de Schema não especificado"},
        {"missing schema", [&](TDFeSSL &s) { s.Validar("<a/>", pasta.File("nao.xsd"), msg); },
         "Arquivo \r\n" + pasta.File("nao.xsd") + "\r\nNão encontrado"},
        {"validate", [&](TDFeSSL &s) { s.Validar("<a/>", pasta.File("esquema.xsd"), msg); },
         "\"Validar\" não suportado em: TDFeSSLXmlSignClass"},
        {"check signature", [&](TDFeSSL &s) { s.VerificarAssinatura("<a/>", msg, "a", "", "", "", ""); },
         "\"ValidarAssinatura\" não suportado em: TDFeSSLXmlSignClass"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        // A new facade has no provider chosen, which the texts naming the base classes depend on.
        TDFeSSL ssl;
        // Refilled before every case, so the check after the loop speaks for the last case alone.
        // The signature check therefore has to stay at the end of the table.
        msg = "antes";
        EXPECT_EQ(ErrorMessage([&] { c.acao(ssl); }), c.texto);
    }
    EXPECT_EQ(msg, ""); // emptied before the signer is asked
}

} // namespace nfe
