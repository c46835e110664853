/*
 * Checks the NF-e settings through their observable results: the value a getter returns after a
 * setter, the calls that reach a recording facade, the folders built for stored documents, and the
 * INI text and file. A test usually builds a Component, changes settings through Cfg() and then
 * looks at the getters or at ssl. Round-trip tests share two helpers: one moves the settings off
 * their defaults, the other flattens them into text lines, so that two configurations can be
 * compared as lists. Tests that depend on the time install a fixed clock first.
 */
#include "nfe/services/nfe_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "error_text.h"
#include "fakes.h"
#include "nfe/document/dfe_exception.h"
#include "nfe/services/nfe_component.h"
#include "platform/rtl/base64.h"
#include "platform/rtl/clock.h"
#include "temp_folder.h"
#include "test_data.h"
#include "test_files.h"

namespace nfe {

namespace {

// A component over a recording facade, with the facade kept at hand.
struct Component {
    // Not an owning pointer: the facade belongs to the component in nfe, so this is good only
    // while nfe lives.
    RecordingSecurity *ssl;
    std::unique_ptr<TDfxNFe> nfe;

    // The address is taken before the move, because facade is null afterwards. Building the
    // component already makes calls on the facade, so Calls is not empty when a test body starts;
    // a test that counts calls has to note the size first.
    Component() {
        auto facade = std::make_unique<RecordingSecurity>();
        ssl = facade.get();
        nfe = std::make_unique<TDfxNFe>(std::move(facade));
    }
    // Gives a writable reference even from a const Component, since constness does not pass
    // through the smart pointer.
    TConfiguracoesNFe &Cfg() const { return nfe->Configuracoes(); }
};

// Every setting that the settings INI holds, as "name=value" lines, read
// through the getters.
std::vector<std::string> Dump(TConfiguracoesNFe &c) {
    auto &g = c.Geral();
    auto &w = c.WebServices();
    auto &k = c.Certificados();
    auto &a = c.Arquivos();
    auto &r = c.RespTec();
    // Enums and switches widen to a number, so a line shows the ordinal or 0 and 1: LT_TLSv1_3
    // gives "SSLType=6" and a switch that is on gives 1.
    auto n = [](long long v) { return std::to_string(v); };
    // The lines come in a fixed order and their number does not depend on the values. The
    // round-trip test relies on this when it compares two dumps index by index.
    return {
        "SSLCryptLib=" + n(g.SSLCryptLib()),
        "SSLHttpLib=" + n(g.SSLHttpLib()),
        "SSLXmlSignLib=" + n(g.SSLXmlSignLib()),
        "FormaEmissao=" + n(g.FormaEmissao),
        "SalvarGer=" + n(g.Salvar),
        "ExibirErroSchema=" + n(g.ExibirErroSchema),
        "FormatoAlerta=" + g.FormatoAlerta(),
        "RetirarAcentos=" + n(g.RetirarAcentos),
        "RetirarEspacos=" + n(g.RetirarEspacos),
        "IdentarXML=" + n(g.IdentarXML),
        "ValidarDigest=" + n(g.ValidarDigest),
        "IdCSC=" + g.IdCSC(),
        "CSC=" + g.CSC(),
        "ModeloDF=" + n(g.ModeloDF()),
        "VersaoDF=" + n(g.VersaoDF),
        "AtualizarXMLCancelado=" + n(g.AtualizarXMLCancelado),
        "VersaoQRCode=" + n(g.VersaoQRCode),
        "CamposFatObrigatorios=" + n(g.CamposFatObrigatorios),
        "TagNT2018005=" + n(g.ForcarGerarTagRejeicao938),
        "UF=" + w.UF(),
        "TimeZone.Modo=" + n(w.TimeZoneConf().ModoDeteccao()),
        "TimeZone.Str=" + w.TimeZoneConf().TimeZoneStr(),
        "Servidor=" + w.ProxyHost(),
        "Porta=" + w.ProxyPort(),
        "Usuario=" + w.ProxyUser(),
        "ProxySenha=" + w.ProxyPass(),
        "Ambiente=" + n(w.Ambiente),
        "SalvarWS=" + n(w.Salvar),
        "Timeout=" + n(w.TimeOut()),
        "TimeoutPorThread=" + n(w.TimeOutPorThread()),
        "Visualizar=" + n(w.Visualizar),
        "AjustaAguardaConsultaRet=" + n(w.AjustaAguardaConsultaRet),
        "AguardarConsultaRet=" + n(w.AguardarConsultaRet),
        "IntervaloTentativas=" + n(w.IntervaloTentativas()),
        "Tentativas=" + n(w.Tentativas()),
        "SSLType=" + n(w.SSLType()),
        "QuebradeLinha=" + w.QuebradeLinha,
        "VirtualServiceHost=" + w.VirtualServiceHost,
        "URLPFX=" + k.URLPFX(),
        "ArquivoPFX=" + k.ArquivoPFX(),
        "DadosPFX=" + k.DadosPFX(),
        "Senha=" + k.Senha(),
        "NumeroSerie=" + k.NumeroSerie(),
        "VerificarValidade=" + n(k.VerificarValidade),
        "PathSalvar=" + a.PathSalvar(),
        "PathSchemas=" + a.PathSchemas(),
        "IniServicos=" + a.IniServicos(),
        "SalvarArq=" + n(a.Salvar),
        "AdicionarLiteral=" + n(a.AdicionarLiteral),
        "SepararPorCNPJ=" + n(a.SepararPorCNPJ),
        "SepararPorIE=" + n(a.SepararPorIE),
        "SepararPorModelo=" + n(a.SepararPorModelo),
        "SepararPorAno=" + n(a.SepararPorAno()),
        "SepararPorMes=" + n(a.SepararPorMes()),
        "SepararPorDia=" + n(a.SepararPorDia()),
        "Download.PathDownload=" + a.DownloadDFe.PathDownload,
        "Download.SepararPorNome=" + n(a.DownloadDFe.SepararPorNome),
        "SalvarEvento=" + n(a.SalvarEvento),
        "SalvarApenasNFeProcessadas=" + n(a.SalvarApenasNFeProcessadas),
        "EmissaoPathNFe=" + n(a.EmissaoPathNFe),
        "NormatizarMunicipios=" + n(a.NormatizarMunicipios),
        "PathNFe=" + a.PathNFe,
        "PathInu=" + a.PathInu,
        "PathEvento=" + a.PathEvento,
        "PathArquivoMunicipios=" + a.PathArquivoMunicipios,
        "IdCSRT=" + n(r.IdCSRT),
        "CSRT=" + r.CSRT,
    };
}

// Every setting moved away from its default.
void SetAllAwayFromDefaults(TConfiguracoesNFe &c, const std::string &folder) {
    // A setting added to the INI needs both a line in Dump and a value here that differs from its
    // default. Otherwise the round trip would pass even if the key were never written, because the
    // reading side already holds the default.
    auto &g = c.Geral();
    // One preset moves three dumped lines at once, SSLCryptLib, SSLHttpLib and SSLXmlSignLib,
    // which all start at 0.
    g.SetSSLLib(libOpenSSL);
    g.FormaEmissao = teSVCRS;
    g.Salvar = false;
    g.ExibirErroSchema = false;
    g.SetFormatoAlerta("%TAG% - %MSG%");
    g.RetirarAcentos = false;
    g.RetirarEspacos = false;
    g.IdentarXML = true;
    g.ValidarDigest = false;
    // Stored padded to six digits, so the dump and the INI show "000042".
    g.SetIdCSC("42");
    g.SetCSC("ABCDEF-123");
    g.SetModeloDF(moNFCe);
    g.VersaoDF = ve310;
    g.AtualizarXMLCancelado = true;
    g.VersaoQRCode = veqr100;
    g.CamposFatObrigatorios = false;
    g.ForcarGerarTagRejeicao938 = fgtSempre;
    auto &w = c.WebServices();
    w.SetUF("RS");
    w.TimeZoneConf().SetModoDeteccao(tzManual);
    w.TimeZoneConf().SetTimeZoneStr("-04:00");
    w.SetProxyHost("proxy.local");
    w.SetProxyPort("3128");
    w.SetProxyUser("joana");
    w.SetProxyPass("p@ss=word;1");
    w.Ambiente = taProducao;
    w.Salvar = true;
    w.SetTimeOut(12000);
    w.SetTimeOutPorThread(true);
    w.Visualizar = true;
    w.AjustaAguardaConsultaRet = true;
    w.AguardarConsultaRet = 2500;
    w.SetIntervaloTentativas(3000);
    w.SetTentativas(9);
    w.SetSSLType(LT_TLSv1_3);
    w.QuebradeLinha = ";";
    w.VirtualServiceHost = "svan.example";
    auto &k = c.Certificados();
    k.SetURLPFX("https://127.0.0.1/cert.pfx");
    k.SetArquivoPFX(folder + "cert.pfx");
    // The explicit length of 10 matters: the text holds a zero byte after "PFX", and building the
    // string from the bare literal would stop there with three bytes.
    k.SetDadosPFX(std::string("PFX\0bytes\xff", 10));
    k.SetSenha("1234");
    k.SetNumeroSerie("0A1B2C");
    k.VerificarValidade = false;
    auto &a = c.Arquivos();
    a.SetPathSalvar(folder + "docs/");
    a.SetPathSchemas(folder + "schemas/");
    a.SetIniServicos(folder + "servicos.ini");
    a.Salvar = false;
    a.AdicionarLiteral = true;
    a.SepararPorCNPJ = true;
    a.SepararPorIE = true;
    a.SepararPorModelo = true;
    a.SetSepararPorAno(true);
    // Also turns the month switch on, which is why the month has no line of its own here although
    // Dump lists it.
    a.SetSepararPorDia(true);
    a.DownloadDFe.PathDownload = folder + "down/";
    a.DownloadDFe.SepararPorNome = true;
    a.SalvarEvento = true;
    a.SalvarApenasNFeProcessadas = true;
    a.EmissaoPathNFe = true;
    a.NormatizarMunicipios = true;
    a.PathNFe = folder + "nfe/";
    a.PathInu = folder + "inu/";
    a.PathEvento = folder + "evento/";
    a.PathArquivoMunicipios = folder + "municipios/";
    c.RespTec().IdCSRT = 7;
    c.RespTec().CSRT = "G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO";
}

// Writes the settings to an INI held in memory and returns its text, so a test can edit the text
// before giving it to ReadIniText.
std::string IniText(const TConfiguracoes &c) {
    rtl::TMemIniFile ini;
    c.GravarIni(ini);
    return ini.Text();
}

// Loads settings from plain text by the same LerIni that reads a file. A short text with one key
// is enough to try how a single value is treated.
void ReadIniText(TConfiguracoes &c, const std::string &text) {
    rtl::TMemIniFile ini;
    ini.SetText(text);
    c.LerIni(ini);
}

// Deletes one key line from an INI text.
std::string WithoutKey(const std::string &text, const std::string &section, const std::string &key) {
    // Copies each key but the named one into a second INI instead of cutting the text. The key
    // must match together with its section, as "Senha" stands in both Proxy and DFe. A section is
    // written only through its keys, so one left without keys would not appear in the result.
    rtl::TMemIniFile in, out;
    in.SetText(text);
    rtl::TStringList sections, keys;
    in.ReadSections(sections);
    for (int i = 0; i < sections.Count(); ++i) {
        in.ReadSection(sections[i], keys);
        for (int j = 0; j < keys.Count(); ++j) {
            if (!(sections[i] == section && keys[j] == key))
                out.WriteString(sections[i], keys[j], in.ReadString(sections[i], keys[j], ""));
        }
    }
    return out.Text();
}

// Pins the values a new component starts with, then the exact sequence of calls made on the facade
// during construction. A changed default or a reordered forwarding call shows up here.
TEST(Settings, DefaultsAndWhatTheFacadeStartsWith) {
    Component c;
    auto &g = c.Cfg().Geral();
    auto &w = c.Cfg().WebServices();
    auto &a = c.Cfg().Arquivos();
    EXPECT_EQ(g.SSLLib(), libNone);
    EXPECT_EQ(g.FormaEmissaoCodigo(), 1);
    EXPECT_EQ(g.FormatoAlerta(), "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
    EXPECT_EQ(g.ModeloDFCodigo(), 55);
    EXPECT_EQ(g.VersaoDF, ve400);
    EXPECT_EQ(g.VersaoQRCode, veqr200);
    EXPECT_EQ(g.IdCSC(), "");
    EXPECT_EQ(w.UF(), "SP");
    EXPECT_EQ(w.UFCodigo(), 35);
    EXPECT_EQ(w.Ambiente, taHomologacao);
    EXPECT_EQ(w.AmbienteCodigo(), 2);
    EXPECT_EQ(w.TimeOut(), 5000);
    EXPECT_EQ(w.Tentativas(), 5);
    EXPECT_EQ(w.IntervaloTentativas(), 1000u);
    EXPECT_EQ(w.QuebradeLinha, "|");
    EXPECT_EQ(w.VirtualServiceHost, "www.sefazvirtual.fazenda.gov.br");
    EXPECT_EQ(w.SSLType(), LT_all);
    EXPECT_EQ(w.ResourceName, "DfxNFeServicos");
    EXPECT_EQ(w.TimeZoneConf().ModoDeteccao(), tzSistema);
    EXPECT_TRUE(c.Cfg().Certificados().VerificarValidade);
    EXPECT_TRUE(a.Salvar);
    EXPECT_FALSE(a.SepararPorMes());
    EXPECT_EQ(c.Cfg().SessaoIni(), "NFe");
    EXPECT_EQ(c.Cfg().ChaveCryptINI(), "");
    EXPECT_EQ(c.nfe->Status(), stIdle);
    EXPECT_EQ(c.nfe->GetNomeModeloDFe(), "NFe");

    // Compared as a whole list, so order counts as well as content. Unset texts are sent as empty
    // values, and numbers and switches as digits.
    std::vector<std::string> expected = {
        "URLPFX=",       "ArquivoPFX=",  "DadosPFX=",       "NameSpaceURI=http://www.portalfiscal.inf.br/nfe",
        "NumeroSerie=",  "Senha=",       "ProxyHost=",      "ProxyPass=",
        "ProxyPort=",    "ProxyUser=",   "TimeOut=5000",    "TimeOutPorThread=0",
        "SSLCryptLib=0", "SSLHttpLib=0", "SSLXmlSignLib=0",
    };
    // Then the services made with the component each ask for the client
    // certificate, which the facade uses by default.
    std::vector<std::string> calls = c.ssl->Calls;
    // Drops the repeated entry from the end only; the same call in the middle would stay and make
    // the comparison fail. The empty check comes first because back() on an empty vector is
    // undefined.
    while (!calls.empty() && calls.back() == "UseCertificateHTTP=1")
        calls.pop_back();
    // The number of services is deliberately left open: however many trailing certificate calls
    // there were, the rest must match exactly.
    EXPECT_EQ(calls, expected);
}

TEST(Settings, FolderDefaultsComeFromTheProgramFolder) {
    Component c;
    // Resolves the link to the running executable through Linux's /proc, so the expected folder is
    // that of the test program and not the current directory.
    std::string program = std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/";
    EXPECT_EQ(c.Cfg().Arquivos().PathSalvar(), program + "Docs/");
    EXPECT_EQ(c.Cfg().Arquivos().PathSchemas(), program + "Schemas/");
    EXPECT_EQ(c.Cfg().Arquivos().IniServicos(), program + "DfxNFeServicos.ini");
    // A setting written with "\" counts as "/" and gets its trailing slash.
    c.Cfg().Arquivos().SetPathSalvar(" C:\\dados\\xml ");
    // Three changes on one value: the outer blanks go, the backslashes turn into slashes and a
    // final slash is added.
    EXPECT_EQ(c.Cfg().Arquivos().PathSalvar(), "C:/dados/xml/");
}

// Each preset stands for one combination of crypt, HTTP and signing choices. The test checks the
// combination both in the getters and in the last value the facade received, since the two could
// drift apart.
TEST(Settings, SSLLibPresetsSetTheThreeChoices) {
    struct Case {
        TSSLLib lib;
        TSSLCryptLib crypt;
        TSSLHttpLib http;
        TSSLXmlSignLib xmlSign;
    } cases[] = {
        {libOpenSSL, cryOpenSSL, httpOpenSSL, xsLibXml2},
        {libCapicom, cryCapicom, httpWinINet, xsMsXmlCapicom},
        {libCapicomVendraSoap, cryCapicom, httpIndy, xsMsXmlCapicom},
        {libWinCrypt, cryWinCrypt, httpWinHttp, xsLibXml2},
        {libNone, cryNone, httpNone, xsNone},
    };
    // One component serves the whole table, so each row has to replace what the previous row left;
    // libNone at the end must bring the three choices back to none.
    Component c;
    auto &g = c.Cfg().Geral();
    for (const auto &k : cases) {
        SCOPED_TRACE(static_cast<int>(k.lib));
        g.SetSSLLib(k.lib);
        EXPECT_EQ(g.SSLLib(), k.lib);
        EXPECT_EQ(g.SSLCryptLib(), k.crypt);
        EXPECT_EQ(g.SSLHttpLib(), k.http);
        EXPECT_EQ(g.SSLXmlSignLib(), k.xmlSign);
        EXPECT_EQ(c.ssl->Last("SSLCryptLib"), std::to_string(k.crypt));
        EXPECT_EQ(c.ssl->Last("SSLHttpLib"), std::to_string(k.http));
        EXPECT_EQ(c.ssl->Last("SSLXmlSignLib"), std::to_string(k.xmlSign));
    }
    // libCustom keeps the choices.
    g.SetSSLLib(libWinCrypt);
    // Coming from libWinCrypt, the three choices already match a preset, and still SSLLib reports
    // libCustom: an explicit request for it is kept and not worked out again from the choices.
    g.SetSSLLib(libCustom);
    EXPECT_EQ(g.SSLLib(), libCustom);
    EXPECT_EQ(g.SSLCryptLib(), cryWinCrypt);
    EXPECT_EQ(g.SSLHttpLib(), httpWinHttp);
}

// Follows the preset through single changes. Capicom with Indy is libCapicomVendraSoap; swapping
// Indy for WinINet gives libCapicom; OpenSSL for HTTP matches no row, so libCustom; once crypt and
// signing follow, the set is complete and becomes libOpenSSL.
TEST(Settings, ChangingOneChoiceRecalculatesThePreset) {
    Component c;
    auto &g = c.Cfg().Geral();
    g.SetSSLLib(libCapicomVendraSoap);
    EXPECT_EQ(g.SSLLib(), libCapicomVendraSoap);
    g.SetSSLHttpLib(httpWinINet);
    EXPECT_EQ(g.SSLLib(), libCapicom);
    g.SetSSLHttpLib(httpOpenSSL);
    EXPECT_EQ(g.SSLLib(), libCustom);
    g.SetSSLCryptLib(cryOpenSSL);
    g.SetSSLXmlSignLib(xsLibXml2);
    EXPECT_EQ(g.SSLLib(), libOpenSSL);
}

// The facade must be asked before the new value is stored. If the order were reversed, the
// exception would leave the settings naming a provider that the facade does not use, and the
// preset would be worked out from it.
TEST(Settings, AChoiceTheFacadeRefusesIsNotStored) {
    Component c;
    auto &g = c.Cfg().Geral();
    g.SetSSLLib(libOpenSSL);
    EXPECT_THROW(g.SetSSLXmlSignLib(xsXmlSec), EDfxDFeException);
    EXPECT_EQ(g.SSLXmlSignLib(), xsLibXml2);
    EXPECT_EQ(g.SSLLib(), libOpenSSL);
}

// The rows depend on their order, because one component runs through them. "RS" replaces the
// default SP; then "sp", "XX" and the empty text are not accepted and leave RS in place without an
// error. Case matters: "sp" does not count as SP.
TEST(Settings, StateAbbreviations) {
    struct Case {
        const char *uf;
        const char *expected;
        int code;
    } cases[] = {
        {"RS", "RS", 43}, {"sp", "RS", 43}, {"XX", "RS", 43}, {"", "RS", 43}, {"AC", "AC", 12}, {"TO", "TO", 17},
    };
    Component c;
    auto &w = c.Cfg().WebServices();
    for (const auto &k : cases) {
        SCOPED_TRACE(k.uf);
        w.SetUF(k.uf);
        EXPECT_EQ(w.UF(), k.expected);
        // The numeric code follows the abbreviation that was kept, not the one given: after "XX"
        // it is still 43.
        EXPECT_EQ(w.UFCodigo(), k.code);
    }
}

TEST(Settings, RetryLimits) {
    Component c;
    auto &w = c.Cfg().WebServices();
    // Zero and negative counts become 5, while 1 is already accepted. The first pair names the
    // type, which lets the following rows be written with bare braces.
    for (auto [given, kept] : {std::pair{0, 5}, {-3, 5}, {1, 1}, {12, 12}}) {
        w.SetTentativas(given);
        EXPECT_EQ(w.Tentativas(), kept) << given;
    }
    // 1000 is the floor: 500 is raised to 1000 and 1001 passes unchanged. The u suffix makes the
    // values unsigned, like the getter's result.
    for (auto [given, kept] : {std::pair{0u, 1000u}, {500u, 1000u}, {1000u, 1000u}, {1001u, 1001u}, {1500u, 1500u}}) {
        w.SetIntervaloTentativas(given);
        EXPECT_EQ(w.IntervaloTentativas(), kept) << given;
    }
    // A negative time-out, set or read from the INI, is the default; 0 stays.
    for (auto [given, kept] : {std::pair{-1, 5000}, {0, 0}, {-30000, 5000}, {1500, 1500}}) {
        w.SetTimeOut(given);
        EXPECT_EQ(w.TimeOut(), kept) << given;
    }
    // The setting holds 1500 at this point, so 5000 can only come from the reading. The facade
    // must get the corrected value as well, not the -1 from the text.
    ReadIniText(c.Cfg(), "[NFe]\nTimeout=-1\n");
    EXPECT_EQ(w.TimeOut(), 5000);
    EXPECT_EQ(c.ssl->Last("TimeOut"), "5000");
}

TEST(Settings, TextSettingsAreNormalised) {
    Component c;
    auto &g = c.Cfg().Geral();
    // Short numbers are padded with zeros on the left to six digits. Longer ones are not cut, so
    // seven digits stay seven. A text with any letter counts as no number at all: "12a" gives
    // "000000", not "000012".
    for (auto [given, kept] : {std::pair{"1", "000001"},
                               {"abc", "000000"},
                               {"123456", "123456"},
                               {"1234567", "1234567"},
                               {"12a", "000000"},
                               {"000077", "000077"}}) {
        g.SetIdCSC(given);
        EXPECT_EQ(g.IdCSC(), kept) << given;
    }
    g.SetCSC("  A1B2  ");
    EXPECT_EQ(g.CSC(), "A1B2");

    auto &k = c.Cfg().Certificados();
    // Blanks and tabs go from the inside too, not just from the ends, and letters become capitals.
    // The facade receives this cleaned form.
    k.SetNumeroSerie(" 0a 1b\t2c ");
    EXPECT_EQ(k.NumeroSerie(), "0A1B2C");
    EXPECT_EQ(c.ssl->Last("NumeroSerie"), "0A1B2C");

    // A format needs %MSG% or %DESCRICAO%, and either one is enough. Without both, the alert could
    // not say what went wrong, so the default format takes its place.
    for (auto [given, kept] : {std::pair{"", "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%."},
                               {"sem marcas", "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%."},
                               {"%MSG%", "%MSG%"},
                               {"[%DESCRICAO%]", "[%DESCRICAO%]"}}) {
        g.SetFormatoAlerta(given);
        EXPECT_EQ(g.FormatoAlerta(), kept) << given;
    }
}

// A day folder needs its month. Day on therefore brings the month on, and month off takes the day
// off; turning the month on again does not bring the day back. The year switch stays out of this,
// as the last check shows.
TEST(Settings, MonthAndDaySwitchesKeepEachOtherInStep) {
    TConfiguracoesNFe c;
    auto &a = c.Arquivos();
    a.SetSepararPorDia(true);
    EXPECT_TRUE(a.SepararPorMes());
    a.SetSepararPorMes(false);
    EXPECT_FALSE(a.SepararPorDia());
    a.SetSepararPorMes(true);
    EXPECT_FALSE(a.SepararPorDia());
    EXPECT_FALSE(a.SepararPorAno());
}

TEST(Settings, ForwardingSettersReachTheFacade) {
    // The provider choices are forwarded even when unchanged (the facade
    // decides); the others only when the value changes.
    struct Case {
        // Name of the facade property as it is recorded in Calls, used to look up the last value.
        const char *setter;
        std::function<void(TConfiguracoesNFe &)> set;
        // Expected text on the facade side; enums arrive as their ordinal, so httpIndy is "4".
        const char *value;
        // True for the three provider choices, which reach the facade again on a repeated call
        // with the same value.
        bool forwardsAgain = false;
    } cases[] = {
        {"TimeOut", [](auto &c) { c.WebServices().SetTimeOut(900); }, "900"},
        {"TimeOutPorThread", [](auto &c) { c.WebServices().SetTimeOutPorThread(true); }, "1"},
        {"SSLType", [](auto &c) { c.WebServices().SetSSLType(LT_TLSv1_3); }, "6"},
        {"ProxyHost", [](auto &c) { c.WebServices().SetProxyHost("10.0.0.1"); }, "10.0.0.1"},
        {"ProxyPort", [](auto &c) { c.WebServices().SetProxyPort("8080"); }, "8080"},
        {"ProxyUser", [](auto &c) { c.WebServices().SetProxyUser("ana"); }, "ana"},
        {"ProxyPass", [](auto &c) { c.WebServices().SetProxyPass("x=y"); }, "x=y"},
        {"NumeroSerie", [](auto &c) { c.Certificados().SetNumeroSerie("FF01"); }, "FF01"},
        {"URLPFX", [](auto &c) { c.Certificados().SetURLPFX("https://127.0.0.1/a.pfx"); }, "https://127.0.0.1/a.pfx"},
        {"ArquivoPFX", [](auto &c) { c.Certificados().SetArquivoPFX("/tmp/a.pfx"); }, "/tmp/a.pfx"},
        {"DadosPFX", [](auto &c) { c.Certificados().SetDadosPFX("bytes"); }, "bytes"},
        {"Senha", [](auto &c) { c.Certificados().SetSenha("segredo"); }, "segredo"},
        {"SSLCryptLib", [](auto &c) { c.Geral().SetSSLCryptLib(cryWinCrypt); }, "3", true},
        {"SSLHttpLib", [](auto &c) { c.Geral().SetSSLHttpLib(httpIndy); }, "4", true},
        {"SSLXmlSignLib", [](auto &c) { c.Geral().SetSSLXmlSignLib(xsMsXml); }, "2", true},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.setter);
        // A new component per row keeps the starting value at the default. The value in the row
        // must differ from that default, or the first call would already count as unchanged and
        // nothing would be forwarded.
        Component c;
        size_t before = c.ssl->Calls.size();
        k.set(c.Cfg());
        // Exactly one more call: setting one property must not send others along.
        EXPECT_EQ(c.ssl->Calls.size(), before + 1);
        EXPECT_EQ(c.ssl->Last(k.setter), k.value);
        size_t after = c.ssl->Calls.size();
        // The same value a second time. The count grows by one for the provider choices and stays
        // as it was for the rest.
        k.set(c.Cfg());
        EXPECT_EQ(c.ssl->Calls.size(), after + (k.forwardsAgain ? 1 : 0));
    }
}

// Puts a fixed clock in place for one test.
struct ClockAt {
    // Lives inside this object because the runtime is given only its address.
    rtl::FixedClock clock;
    // The member is built before the constructor body runs, so the address handed over is that of
    // a finished clock.
    explicit ClockAt(std::int64_t unixMs) : clock(unixMs) { rtl::SetCurrentClock(&clock); }
    // The body runs before the member is destroyed, so the pointer is withdrawn while the clock
    // still exists. Without it a later test would read through a dangling pointer.
    ~ClockAt() { rtl::SetCurrentClock(nullptr); }
};

TEST(Settings, PasswordIsKeptScrambledAndReadsBackClear) {
    // Declared before the component, so it is destroyed after it and the time stays fixed for the
    // component's whole life.
    ClockAt at(1615803630456); // 10:20:30.456 UTC: the scrambling key is "102030456"
    Component c;
    auto &k = c.Cfg().Certificados();
    k.SetSenha("s3nh@");
    EXPECT_EQ(k.Senha(), "s3nh@");
    // Characters equal to their key characters are kept as they are.
    k.SetSenha("102030456");
    EXPECT_EQ(k.Senha(), "102030456");
    // The same password again counts as unchanged and must not reach the facade, although what is
    // stored is the scrambled form.
    size_t calls = c.ssl->Calls.size();
    k.SetSenha("102030456");
    EXPECT_EQ(c.ssl->Calls.size(), calls);
    // Emptying the password is a change like any other: the facade has to hear of it, or it would
    // keep the old one.
    k.SetSenha("");
    EXPECT_EQ(k.Senha(), "");
    EXPECT_EQ(c.ssl->Last("Senha"), "");
}

// Builds the folder for each combination of switches. With the month alone the segment carries the
// year, "202103", so the same month of two years does not mix; with the year switch on, the year
// gets a folder of its own and the month shrinks to "03". Model and literal together give a single
// "NFe", and CNPJ and IE are reduced to their digits.
TEST(Settings, StorageFolders) {
    ClockAt at(1615766400000); // 2021-03-15 00:00 UTC
    struct Case {
        const char *name;
        std::function<void(TArquivosConfNFe &)> set;
        std::function<std::string(TArquivosConfNFe &)> get;
        // Part of the path after the base folder; empty when no switch adds a segment.
        const char *segments;
    } cases[] = {
        {"month only", [](auto &a) { a.SetSepararPorMes(true); },
         [](auto &a) { return a.GetPath("", "", "", "", rtl::EncodeDate(2021, 3, 15)); }, "202103"},
        {"year and month",
         [](auto &a) {
             a.SetSepararPorAno(true);
             a.SetSepararPorMes(true);
         },
         [](auto &a) { return a.GetPath("", "", "", "", rtl::EncodeDate(2021, 3, 15)); }, "2021/03"},
        {"year, month and day",
         [](auto &a) {
             a.SetSepararPorAno(true);
             a.SetSepararPorDia(true);
         },
         [](auto &a) { return a.GetPath("", "", "", "", rtl::EncodeDate(2021, 3, 5)); }, "2021/03/05"},
        {"date 0 is today", [](auto &a) { a.SetSepararPorMes(true); },
         [](auto &a) { return a.GetPath("", "", "", "", 0); }, "202103"},
        {"model 55 with model and literal",
         [](auto &a) {
             a.SepararPorModelo = true;
             a.AdicionarLiteral = true;
         },
         [](auto &a) { return a.GetPathNFe(0, "", "", 55); }, "NFe"},
        {"model 65", [](auto &a) { a.SepararPorModelo = true; }, [](auto &a) { return a.GetPathNFe(0, "", "", 65); },
         "NFCe"},
        {"CNPJ and IE digits",
         [](auto &a) {
             a.SepararPorCNPJ = true;
             a.SepararPorIE = true;
         },
         [](auto &a) { return a.GetPath("", "", "12.345.678/0001-95", "110.042.490.114", 0); },
         "12345678000195/110042490114"},
        {"CNPJ of the certificate", [](auto &a) { a.SepararPorCNPJ = true; },
         [](auto &a) { return a.GetPath("", "", "", "", 0); }, "12345678000195"},
        {"voidings", [](auto &a) { a.AdicionarLiteral = true; }, [](auto &a) { return a.GetPathInu(); }, "Inu"},
        {"events with their folder", [](auto &a) { a.AdicionarLiteral = true; },
         [](auto &a) { return a.GetPathEvento(teCancelamento); }, "Evento/Cancelamento"},
        {"nothing to separate", [](auto &) {}, [](auto &a) { return a.GetPath("", "", "", "", 0); }, ""},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        // Needs the facade and not just bare settings: with no CNPJ given, the folder takes that
        // of the certificate, which the facade supplies.
        Component c;
        testsupport::TempFolder folder;
        auto &a = c.Cfg().Arquivos();
        a.SetPathSalvar(folder.Path());
        k.set(a);
        std::string path = k.get(a);
        std::string expected = folder.Path() + k.segments;
        // Without segments the result is the base folder itself, including its final slash; with
        // segments the path ends without one.
        if (std::string(k.segments).empty())
            EXPECT_EQ(path, folder.Path());
        else
            EXPECT_EQ(path, expected);
        // The test never creates these folders, so asking for a path must also make it on disk,
        // nested levels included.
        EXPECT_TRUE(std::filesystem::is_directory(path));
    }
}

// The list in OrdenacaoPath is filled at the first call from the switches that are on then. IE
// alone is on, so a CNPJ switched on later adds nothing and the path stays "123". Clearing the
// list makes the next call build it anew, now with the CNPJ ahead: "99/123".
TEST(Settings, SegmentOrderIsFixedOnFirstUse) {
    Component c;
    testsupport::TempFolder folder;
    auto &a = c.Cfg().Arquivos();
    a.SetPathSalvar(folder.Path());
    a.SepararPorIE = true;
    EXPECT_EQ(a.GetPath("", "", "", "123", 0), folder.Path() + "123");
    a.SepararPorCNPJ = true;
    EXPECT_EQ(a.GetPath("", "", "99", "123", 0), folder.Path() + "123");
    // Whoever changes the switches after a first path was asked for has to clear this list for the
    // change to take effect.
    a.OrdenacaoPath.clear();
    EXPECT_EQ(a.GetPath("", "", "99", "123", 0), folder.Path() + "99/123");
}

// The settings file holds the certificate and its password: it is its
// owner's alone whatever the umask, even when it stood there open to all.
TEST(Settings, EveryIniKeyReadsBackEqualFromAnOwnerOnlyFile) {
    testsupport::TempFolder folder;
    const std::string arquivo = folder.File("nfe.ini");
    WriteFile(arquivo, "");
    ::chmod(arquivo.c_str(), 0644);
    // With mask 0 a plainly created file would be open to everyone, with 022 readable by everyone.
    // The result must be 0600 under both. The first round also starts from the existing 0644 file.
    for (const mode_t mascara : {mode_t{0}, mode_t{022}}) {
        SCOPED_TRACE(mascara);
        Component written, read;
        SetAllAwayFromDefaults(written.Cfg(), folder.Path());
        std::vector<std::string> defaults = Dump(read.Cfg());
        std::vector<std::string> changed = Dump(written.Cfg());
        ASSERT_EQ(defaults.size(), changed.size());
        // Guards the test itself: a setting left at its default would compare equal after reading
        // even if its key were missing from the INI.
        for (size_t i = 0; i < defaults.size(); ++i)
            EXPECT_NE(defaults[i], changed[i]) << "not moved from its default: " << changed[i];

        // The mask belongs to the whole process, so it is changed just around the writing and put
        // back at once.
        const mode_t anterior = ::umask(mascara);
        rtl::TMemIniFile ini(arquivo);
        written.Cfg().GravarIni(ini);
        ini.UpdateFile();
        ::umask(anterior);
        struct stat info {};
        ASSERT_EQ(::stat(arquivo.c_str(), &info), 0);
        // 07777 cuts off the file type bits and keeps the permissions with the set-id and sticky
        // bits, so none of those may be set either.
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        // Counts the folder entries: a temporary file left over from the writing would make it
        // two.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1); // nothing beside it

        // Reads from disk through a new object, so the comparison covers what was really saved and
        // not what the writing INI still holds in memory.
        read.Cfg().LerIni(rtl::TMemIniFile(arquivo));
        EXPECT_EQ(Dump(read.Cfg()), changed);
        // The values read went through the forwarding setters.
        EXPECT_EQ(read.ssl->Last("ProxyPass"), "p@ss=word;1");
        EXPECT_EQ(read.ssl->Last("Senha"), "1234");
        EXPECT_EQ(read.ssl->Last("SSLType"), "6");
    }
}

// A line break in a value would write lines of its own: read back, the
// value came cut, the settings after it were lost and the injected ones took
// effect. Such a value is refused and neither the INI nor the file changes.
TEST(Settings, AValueWithALineBreakIsRefusedAndTheFileStaysAsItWas) {
    testsupport::TempFolder folder;
    const std::string arquivo = folder.File("nfe.ini");
    Component c;
    SetAllAwayFromDefaults(c.Cfg(), folder.Path());
    rtl::TMemIniFile ini(arquivo);
    c.Cfg().GravarIni(ini);
    ini.UpdateFile();
    // Taken as raw bytes after a good save, as the reference for each refused attempt below.
    const std::string antes = testsupport::ReadFileBytes(arquivo);

    const struct {
        // Section and key as the error message names them.
        const char *chave;
        std::function<void(TConfiguracoesNFe &)> estragar;
    } casos[] = {
        {"[DFe] ArquivoPFX",
         [&](TConfiguracoesNFe &k) { k.Certificados().SetArquivoPFX(folder.File("cert.pfx\n[NFe]\nTimeout=1")); }},
        {"[Proxy] Usuario", [](TConfiguracoesNFe &k) { k.WebServices().SetProxyUser("joana\r\nSenha=x"); }},
        {"[NFe] CSRT", [](TConfiguracoesNFe &k) { k.RespTec().CSRT = "G8\r"; }},
        {"[NFe] QuebradeLinha", [](TConfiguracoesNFe &k) { k.WebServices().QuebradeLinha = "\n"; }},
    };
    // The rows cover a line feed, a carriage return alone and the two together, in a setter's
    // value as well as in plain fields. The check thus belongs to the writing, since the plain
    // fields have no setter that could refuse them.
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.chave);
        Component estragado;
        SetAllAwayFromDefaults(estragado.Cfg(), folder.Path());
        caso.estragar(estragado.Cfg());
        rtl::TMemIniFile lido(arquivo);
        // GravarIni throws, so UpdateFile is not reached. Both calls stand in the lambda so that a
        // value wrongly let through would go on to the file and be seen in the byte comparison.
        EXPECT_EQ(ErrorMessage([&] {
                      estragado.Cfg().GravarIni(lido);
                      lido.UpdateFile();
                  }),
                  std::string("Quebra de linha não pode ser gravada no INI: ") + caso.chave);
        EXPECT_EQ(lido.Text(), ini.Text());
        EXPECT_EQ(testsupport::ReadFileBytes(arquivo), antes);
    }
}

// Pins section names, key names and number values, because files already saved depend on them.
// Enums are stored by ordinal: reordering one would silently change what an existing file means.
TEST(Settings, IniSectionsAndOrdinals) {
    Component c;
    testsupport::TempFolder folder;
    SetAllAwayFromDefaults(c.Cfg(), folder.Path());
    rtl::TMemIniFile ini;
    c.Cfg().GravarIni(ini);
    EXPECT_EQ(ini.ReadString("DFe", "SSLCryptLib", ""), "1");
    EXPECT_EQ(ini.ReadString("DFe", "UF", ""), "RS");
    EXPECT_EQ(ini.ReadString("Proxy", "Servidor", ""), "proxy.local");
    EXPECT_EQ(ini.ReadString("NFe", "SSLType", ""), "6");
    EXPECT_EQ(ini.ReadString("NFe", "ModeloDF", ""), "1");
    EXPECT_EQ(ini.ReadString("NFe", "TagNT2018005", ""), "3");
    EXPECT_EQ(ini.ReadString("NFe", "SalvarGer", ""), "0");
    EXPECT_EQ(ini.ReadString("NFe", "IdCSC", ""), "000042");

    // Generic settings have no document section.
    TConfiguracoes generic;
    rtl::TMemIniFile genericIni;
    generic.GravarIni(genericIni);
    rtl::TStringList sections;
    genericIni.ReadSections(sections);
    // Only the two shared sections appear, in the order of writing; "NFe" comes from the derived
    // settings. Text() ends each line with CR and LF.
    EXPECT_EQ(sections.Text(), "DFe\r\nProxy\r\n");
}

TEST(Settings, AnOrdinalOutOfRangeIsRefused) {
    Component c;
    // EXPECT_THROW checks just the type, so the inner try compares the message and throws again.
    // Without the rethrow the outer check would see no exception and fail.
    EXPECT_THROW(
        {
            try {
                ReadIniText(c.Cfg(), "[NFe]\nModeloDF=7\n");
            } catch (const EDfxDFeException &e) {
                EXPECT_STREQ(e.what(), "Valor inválido para ModeloDF na seção NFe: 7");
                throw;
            }
        },
        EDfxDFeException);
    // The refused number must not have been stored on the way: the model is still the default.
    EXPECT_EQ(c.Cfg().Geral().ModeloDF(), moNFe);
    // A text that is no number keeps the current value.
    ReadIniText(c.Cfg(), "[NFe]\nTimeout=abc\n");
    EXPECT_EQ(c.Cfg().WebServices().TimeOut(), 5000);
}

// The scrambling key is the one set with SetChaveCryptINI or, when that is blank, the proxy host.
// Without a key the password is thus tied to its host: read with "other.local" it does not come
// back. With "k3y" on both sides the host no longer matters.
TEST(Settings, ProxyPasswordIsScrambledWithTheKeyOrTheHost) {
    struct Case {
        const char *name;
        const char *writeKey;
        const char *readKey;
        const char *hostRead; // Proxy Servidor as found when reading
        bool same;
    } cases[] = {
        {"same host, no key", "", "", "proxy.local", true},
        {"other host, no key", "", "", "other.local", false},
        {"same key, other host", "k3y", "k3y", "other.local", true},
        {"other key", "k3y", "k4y", "proxy.local", false},
        {"blank key counts as none", " ", " ", "proxy.local", true},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        Component written, read;
        written.Cfg().SetChaveCryptINI(k.writeKey);
        written.Cfg().WebServices().SetProxyHost("proxy.local");
        written.Cfg().WebServices().SetProxyPass("segredo!");
        rtl::TMemIniFile ini;
        written.Cfg().GravarIni(ini);
        // Plain Base64 of the password would be readable by anyone with the file; the stored text
        // must be something else.
        EXPECT_NE(ini.ReadString("Proxy", "Senha", ""), rtl::EncodeBase64("segredo!"));
        // Changes the host after the password was written, so that reading works out its key from
        // a different host than writing did.
        ini.WriteString("Proxy", "Servidor", k.hostRead);
        read.Cfg().SetChaveCryptINI(k.readKey);
        read.Cfg().LerIni(ini);
        EXPECT_EQ(read.Cfg().WebServices().ProxyPass() == "segredo!", k.same);
    }
}

// The text is read back into the component that still holds the three values. A missing key must
// therefore clear the setting actively; keeping the current value, as happens with a Timeout that
// is no number, would leave old credentials in use with the new settings.
TEST(Settings, MissingSecretsClearTheSettings) {
    Component c;
    c.Cfg().WebServices().SetProxyPass("proxy-secret");
    c.Cfg().Certificados().SetSenha("cert-secret");
    c.Cfg().Certificados().SetDadosPFX("pfx");
    std::string text = IniText(c.Cfg());
    text = WithoutKey(text, "Proxy", "Senha");
    text = WithoutKey(text, "DFe", "Senha");
    text = WithoutKey(text, "DFe", "DadosPFX");
    ReadIniText(c.Cfg(), text);
    EXPECT_EQ(c.Cfg().WebServices().ProxyPass(), "");
    EXPECT_EQ(c.Cfg().Certificados().Senha(), "");
    EXPECT_EQ(c.Cfg().Certificados().DadosPFX(), "");
}

// The password's scramble keeps a byte equal to its key byte, so it cannot
// carry the zero bytes of a PFX; the PFX bytes must come back whole.
TEST(Settings, PfxBytesRoundTripThroughTheIni) {
    testsupport::TempFolder folder;
    std::string pfx;
    // Runs through each byte value at least twice, so zero bytes, line breaks and bytes above 127
    // are covered.
    for (int i = 0; i < 600; ++i)
        pfx += static_cast<char>(i % 256);
    // Adds zero bytes next to the text "chave", which is also one of the keys below. The length of
    // 8 is given because the literal holds zeros of its own.
    pfx += std::string("\0\0chave\0", 8);
    std::string file = WriteFile(folder.File("cert.pfx"), pfx);
    // No key, a key that occurs in the data and equals the password, and a key of one character.
    for (const char *key : {"", "chave", "k"}) {
        SCOPED_TRACE(key);
        Component written, read;
        written.Cfg().SetChaveCryptINI(key);
        read.Cfg().SetChaveCryptINI(key);
        written.Cfg().Certificados().SetDadosPFX(testsupport::ReadFileBytes(file));
        written.Cfg().Certificados().SetSenha("chave");
        ReadIniText(read.Cfg(), IniText(written.Cfg()));
        EXPECT_EQ(read.Cfg().Certificados().DadosPFX(), pfx);
        EXPECT_EQ(read.Cfg().Certificados().Senha(), "chave");
        // The facade must get the decoded bytes, complete with their zeros, and not the text form
        // used in the INI.
        EXPECT_EQ(read.ssl->Last("DadosPFX"), pfx);
    }
}

// Copying the stored values alone would satisfy the comparison of the dumps but leave the target's
// facade at its old values. The last two checks show that the copy reaches the facade.
TEST(Settings, AssignCopiesThroughTheSetters) {
    testsupport::TempFolder folder;
    Component from, to;
    SetAllAwayFromDefaults(from.Cfg(), folder.Path());
    to.Cfg().Assign(from.Cfg());
    EXPECT_EQ(Dump(to.Cfg()), Dump(from.Cfg()));
    EXPECT_EQ(to.ssl->Last("TimeOut"), "12000");
    EXPECT_EQ(to.ssl->Last("SSLCryptLib"), "1");
}

// The table of service addresses is kept as the lines of the file. The error for a missing file
// names its full path.
TEST(Settings, ServicesTableFromAFile) {
    testsupport::TempFolder folder;
    TConfiguracoesNFe c;
    std::string missing = folder.Path() + "nada.ini";
    try {
        c.LerParams(missing);
        // Reached only if no exception came. It records a failure and returns rather than
        // throwing, so the handler below cannot swallow it.
        FAIL() << "no error";
    } catch (const EDfxDFeException &e) {
        EXPECT_EQ(std::string(e.what()), "Arquivo de Parâmetro não encontrado: " + missing);
    }
    c.LerParams(
        WriteFile(folder.File("tabela.ini"), "[NFe_SP_H]\r\nNfeStatusServico_4.00=https://127.0.0.1/x?a=b\r\n"));
    // The section header counts as a line, so the first entry has index 1. Its value holds a
    // second "=" that must survive, which is why the whole line is compared.
    EXPECT_EQ(c.WebServices().Params().Count(), 2);
    EXPECT_EQ(c.WebServices().Params()[1], "NfeStatusServico_4.00=https://127.0.0.1/x?a=b");
}

} // namespace

} // namespace nfe
