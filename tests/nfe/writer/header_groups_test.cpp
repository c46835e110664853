// The identification and party groups: their fields by version and model,
// the referenced documents, the registration rules and the municipality
// look-ups of the addresses.
#include <gtest/gtest.h>

#include <stdexcept>

#include "writer_fixture.h"

namespace nfe::testing {
namespace {

// Builds NF-e and NFC-e documents of several layout versions and checks the identification, party,
// address and autXML groups that the writer makes of them. EdgeCases passes its rows to
// VerificarCasos, each with a base, an optional change, the XPath results and the alerts expected.
// The remaining tests drive the writer where the table does not reach: the recipient indicator
// changed in the document, the time-zone offset and the municipality look-ups. For the last, a
// fake MunicipalityLookup is handed to TNFeW and called back during GerarXml, which shows what is
// asked and in which order.
class HeaderGroupsTest : public WriterTest {};

using O = writer::TGeradorOpcoes;

// Plain function pointers are taken, so the lambdas handed in cannot capture; a value they need
// has to be written inside them. The base gains exactly one NFref entry, empty until Preencher
// fills it.
TNFe ComReferencia(TNFe (*Base)(), void (*Preencher)(TNFrefCollectionItem &)) {
    TNFe n = Base();
    Preencher(n.Ide.NFref.New());
    return n;
}

TEST_F(HeaderGroupsTest, EdgeCases) {
    // Replaces the whole option set, so a case calls it before it changes any single option. The
    // cases that use it capture by reference to reach it.
    const auto validando = [](O &o) { o = O(true, true, false); };
    VerificarCasos({
        {"a CPF recipient in Brazil",
         Documento400,
         [](TNFe &n, O &) { n.Dest.CNPJCPF = "111.444.777-35"; },
         {{"//n:dest/n:CPF", "11144477735"}, {"count(//n:dest/n:CNPJ)", "0"}},
         {}},
        {"a foreign recipient without its id",
         Documento400,
         [](TNFe &n, O &) {
             // Without a CNPJ or CPF and with a country other than Brazil, idEstrangeiro still has
             // to appear, though empty. The address follows the country too: 9999999, EXTERIOR and
             // EX are written for city code, city and state.
             n.Dest.CNPJCPF.clear();
             n.Dest.EnderDest.cPais = 2496;
             n.Dest.EnderDest.xPais = "ESTADOS UNIDOS";
         },
         {{"count(//n:dest/n:idEstrangeiro)", "1"},
          {"//n:dest/n:idEstrangeiro", ""},
          {"name(//n:dest/*[1])", "idEstrangeiro"},
          {"//n:enderDest/n:cMun", "9999999"},
          {"//n:enderDest/n:xMun", "EXTERIOR"},
          {"//n:enderDest/n:UF", "EX"},
          {"//n:enderDest/n:cPais", "2496"}},
         {}},
        {"a foreign id before 3.00 is no reason to leave out the CNPJ",
         Documento200,
         [](TNFe &n, O &) { n.Dest.idEstrangeiro = "P123"; },
         {{"count(//n:dest/n:idEstrangeiro)", "0"}, {"//n:dest/n:CNPJ", "06929383000163"}},
         {}},
        {"an unknown country is reported and written",
         Documento400,
         [](TNFe &n, O &) { n.Dest.EnderDest.cPais = 9998; },
         {{"//n:enderDest/n:cPais", "9998"}},
         {"E14|cPais|Código do País|Conteúdo inválido"}},
        {"the issuer's IE: ISENTO unchanged",
         Documento400,
         [](TNFe &n, O &) { n.Emit.IE = "ISENTO"; },
         {{"//n:emit/n:IE", "ISENTO"}},
         {}},
        {"the issuer's IE: digits only",
         Documento400,
         [](TNFe &n, O &) { n.Emit.IE = "112.006.603-110"; },
         {{"//n:emit/n:IE", "112006603110"}},
         {}},
        {"no CNAE without IM",
         Documento400,
         [](TNFe &n, O &) { n.Emit.CNAE = "4751201"; },
         {{"count(//n:emit/n:CNAE)", "0"}},
         {}},
        {"CNAE after IM",
         Documento400,
         [](TNFe &n, O &) {
             n.Emit.CNAE = "4751201";
             n.Emit.IM = "12345";
         },
         {{"name(//n:emit/n:CNAE/preceding-sibling::*[1])", "IM"}, {"//n:emit/n:CNAE", "4751201"}},
         {}},
        {"homologation names the recipient so",
         Documento400,
         [](TNFe &n, O &) { n.Ide.tpAmb = taHomologacao; },
         {{"//n:dest/n:xNome", "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL"}},
         {}},
        {"an NFC-e recipient without a street has no address and needs no name",
         NFCe400,
         [](TNFe &n, O &) { n.Dest.CNPJCPF = "11144477735"; },
         {{"count(//n:dest/n:enderDest)", "0"}, {"count(//n:dest/n:xNome)", "0"}, {"//n:dest/n:CPF", "11144477735"}},
         {}},
        {"an NFC-e recipient's empty document is left out",
         NFCe400,
         [](TNFe &n, O &) { n.Dest.EnderDest.UF = "EX"; },
         {{"count(//n:dest/n:CNPJ | //n:dest/n:CPF)", "0"}},
         {}},
        {"2.00: dates without time, the exit time, NFref after cMunFG",
         [] {
             // The CT-e key differs from that of an NF-e in its model digits, 57 in place of 55,
             // and its check digit is right, so it raises no alert.
             return ComReferencia(Documento200,
                                  [](auto &r) { r.refCTe = "35190658716523000119570010000012331473105825"; });
         },
         nullptr,
         {{"//n:ide/n:dEmi", "2012-05-20"},
          {"//n:ide/n:dSaiEnt", "2012-05-21"},
          {"//n:ide/n:hSaiEnt", "14:05:00"},
          {"count(//n:ide/n:dhEmi)", "0"},
          {"name(//n:ide/n:NFref/preceding-sibling::*[1])", "cMunFG"},
          {"//n:ide/n:indPag", "1"},
          {"count(//n:ide/n:idDest | //n:ide/n:indFinal | //n:ide/n:indPres)", "0"},
          {"count(//n:dest/n:indIEDest)", "0"}},
         {}},
        {"2.00: no exit time without an exit date",
         Documento200,
         [](TNFe &n, O &) { n.Ide.dSaiEnt = 0; },
         {{"count(//n:ide/n:dSaiEnt | //n:ide/n:hSaiEnt)", "0"}},
         {}},
        {"4.00: date-times with offset, NFref last, indIntermed, no indPag",
         [] {
             return ComReferencia(Documento400,
                                  [](auto &r) { r.refCTe = "35190658716523000119570010000012331473105825"; });
         },
         [](TNFe &n, O &) {
             // The hour is local and is not shifted: 08:00 goes out as 08:00:00 with -03:00 added
             // behind it.
             n.Ide.dSaiEnt = At(2019, 6, 11, 8);
             n.Ide.indIntermed = iiOperacaoSemIntermediador;
             // Set on purpose, so that the missing element comes from the version and not from an
             // empty value.
             n.Ide.indPag = ipPrazo;
         },
         {{"//n:ide/n:dhEmi", "2019-06-10T09:30:15-03:00"},
          {"//n:ide/n:dhSaiEnt", "2019-06-11T08:00:00-03:00"},
          {"name(//n:ide/*[last()])", "NFref"},
          {"name(//n:ide/n:indIntermed/preceding-sibling::*[1])", "indPres"},
          {"//n:ide/n:indIntermed", "0"},
          {"count(//n:ide/n:indPag)", "0"}},
         {}},
        {"an NFC-e has no exit date-time",
         NFCe400,
         [](TNFe &n, O &) { n.Ide.dSaiEnt = At(2019, 6, 11, 8); },
         {{"count(//n:ide/n:dhSaiEnt)", "0"}},
         {}},
        {"contingency from 3.00 carries the offset",
         Documento400,
         [](TNFe &n, O &) {
             n.Ide.dhCont = At(2019, 6, 10, 9);
             n.Ide.xJust = "SEM CONEXAO COM A SEFAZ DE ORIGEM";
         },
         {{"//n:ide/n:dhCont", "2019-06-10T09:00:00-03:00"},
          {"name(//n:ide/n:xJust/preceding-sibling::*[1])", "dhCont"}},
         {}},
        {"contingency before 3.00 has none",
         Documento200,
         [](TNFe &n, O &) { n.Ide.xJust = "SEM CONEXAO COM A SEFAZ DE ORIGEM"; },
         {{"//n:ide/n:dhCont", "1899-12-30T00:00:00"}},
         {}},
        {"a refNF with no number is skipped",
         [] {
             // State, period, CNPJ and model are filled, but the number stays zero, so refNF is
             // left out. The NFref around it is still opened, ends up empty and is reported as
             // having no value.
             return ComReferencia(Documento400, [](auto &r) {
                 r.RefNF.cUF = 35;
                 r.RefNF.AAMM = "1905";
                 r.RefNF.CNPJ = "11222333000181";
                 r.RefNF.modelo = 1;
             });
         },
         nullptr,
         {{"count(//n:NFref)", "1"}, {"count(//n:NFref/*)", "0"}},
         {"B12a|NFref||Nenhum valor informado"}},
        {"an empty NFref is written and reported",
         [] { return ComReferencia(Documento400, [](auto &) {}); },
         nullptr,
         {{"count(//n:NFref)", "1"}},
         {"B12a|NFref||Nenhum valor informado"}},
        {"refNF checks: state, period, model before 4.00",
         [] {
             TNFe n = ComReferencia(Documento310, [](auto &r) {
                 // Three wrong values in one entry, each reported by itself: 99 is no state code,
                 // 1913 means month 13, and model 2, written as 02, is not accepted before 4.00.
                 // The period and the model are written all the same.
                 r.RefNF.cUF = 99;
                 r.RefNF.AAMM = "1913";
                 r.RefNF.CNPJ = "11222333000181";
                 r.RefNF.modelo = 2;
                 r.RefNF.serie = 1;
                 r.RefNF.nNF = 10;
             });
             return n;
         },
         nullptr,
         {{"//n:refNF/n:mod", "02"}, {"//n:refNF/n:AAMM", "1913"}},
         {"B15|cUF|Código do UF (Unidade da Federação)|Conteúdo inválido", "B16|AAMM|Ano e Mês|Periodo inválido",
          "B18|mod|Modelo|Modelo de documento inválido"}},
        {"refNF model 2 is valid from 4.00",
         [] {
             return ComReferencia(Documento400, [](auto &r) {
                 r.RefNF.cUF = 35;
                 r.RefNF.AAMM = "1905";
                 r.RefNF.CNPJ = "11222333000181";
                 r.RefNF.modelo = 2;
                 r.RefNF.serie = 1;
                 r.RefNF.nNF = 10;
             });
         },
         nullptr,
         {{"//n:refNF/n:CNPJ", "11222333000181"}},
         {}},
        {"refNFe with a wrong key",
         [] { return ComReferencia(Documento400, [](auto &r) { r.refNFe = "3519 0658 7165"; }); },
         nullptr,
         {{"//n:NFref/n:refNFe", "351906587165"}},
         {"B13|refNFe|Chave de acesso das NF-e referenciadas|Tamanho menor que o mínimo permitido [351906587165]",
          "B13|refNFe|Chave de acesso das NF-e referenciadas|Conteúdo inválido"}},
        {"refECF",
         [] {
             // Both numbers are padded with zeros on the left to a fixed width: 7 becomes 007 with
             // three digits, 1234 becomes 001234 with six.
             return ComReferencia(Documento400, [](auto &r) {
                 r.RefECF.modelo = ECFModRef2D;
                 r.RefECF.nECF = "7";
                 r.RefECF.nCOO = "1234";
             });
         },
         nullptr,
         {{"//n:refECF/n:mod", "2D"}, {"//n:refECF/n:nECF", "007"}, {"//n:refECF/n:nCOO", "001234"}},
         {}},
        {"more than 500 references are all written and reported",
         [] {
             TNFe n = Documento400();
             for (int i = 0; i < 501; ++i)
                 n.Ide.NFref.New().refCTe = "35190658716523000119570010000012331473105825";
             return n;
         },
         nullptr,
         {{"count(//n:NFref)", "501"}},
         {"B12a|NFref|Quantidade de Documento Fiscal|Número de ocorrências maior que o máximo permitido - Máximo 500"}},
        {"eleven autXML are all written and reported once",
         Documento400,
         [](TNFe &n, O &) {
             // Ten digits are taken as a CPF and filled up to eleven, 01234567890. The entrega
             // group does not fill up.
             for (int i = 0; i < 11; ++i)
                 n.autXML.New().CNPJCPF = "1234567890";
         },
         {{"count(//n:autXML)", "11"}, {"//n:autXML[11]/n:CPF", "01234567890"}},
         {"G50|autXML||Número de ocorrências maior que o máximo permitido - Máximo 10"}},
        {"retirada without a street is not written",
         Documento400,
         [](TNFe &n, O &) { PreencherLocal(n.Retirada, "   "); },
         {{"count(//n:retirada)", "0"}},
         {}},
        {"entrega: no zero fill, IE as digits or ISENTO",
         Documento400,
         [](TNFe &n, O &) {
             // PreencherLocal runs first because it fills the group that the next lines then
             // alter. The ten digits stay ten: written under CPF without a leading zero, they
             // raise two alerts, one on the CPF and one on the CNPJ-CPF pair.
             PreencherLocal(n.Entrega, "RUA B");
             n.Entrega.CNPJCPF = "1114447773";
             n.Entrega.IE = "112.006.603-110";
         },
         {{"//n:entrega/n:CPF", "1114447773"}, {"//n:entrega/n:IE", "112006603110"}},
         {"G02a|CPF|CPF|Conteúdo inválido", "G02-G02a|CNPJ-CPF|CNPJ/CPF|Conteúdo inválido"}},
        {"avulsa checks its state",
         Documento400,
         [](TNFe &n, O &) {
             PreencherAvulsa(n.Avulsa);
             n.Avulsa.UF = "XX";
             // Raw currency counts ten-thousandths, so 123450 is 12.345 and goes out with two
             // decimals as 12.35, the half rounded up.
             n.Avulsa.vDAR = rtl::Currency::FromRaw(123450);
             n.Avulsa.dPag = 0;
         },
         {{"//n:avulsa/n:dEmi", "2019-06-01"}, {"//n:avulsa/n:vDAR", "12.35"}, {"count(//n:avulsa/n:dPag)", "0"}},
         {"D07|UF|Sigla da UF|Conteúdo inválido"}},
        {"registrations checked: the issuer's",
         Documento400,
         [&](TNFe &n, O &o) {
             validando(o);
             // The last digit makes it wrong: 112006603110 passes with the same options in the
             // recipient case for SP below.
             n.Emit.IE = "112006603111";
         },
         {},
         {"C17|IE|Inscrição Estadual|Conteúdo inválido"}},
        {"registrations checked: a missing issuer IE",
         Documento400,
         [&](TNFe &n, O &o) {
             validando(o);
             n.Emit.IE.clear();
         },
         {{"//n:emit/n:IE", ""}},
         {"C17|IE|Inscrição Estadual|Nenhum valor informado"}},
        {"registrations not checked for the tax office's own invoices",
         Documento400,
         [&](TNFe &n, O &o) {
             validando(o);
             n.Emit.IE.clear();
             // The same missing IE raises an alert in the case above; peAvulsaFisco switches the
             // check off even though the options ask for it.
             n.Ide.procEmi = peAvulsaFisco;
         },
         {},
         {}},
        {"registrations checked: the recipient's IE and SUFRAMA",
         Documento400,
         [&](TNFe &n, O &o) {
             validando(o);
             n.Dest.indIEDest = inContribuinte;
             n.Dest.IE = "112006603111";
             n.Dest.ISUF = "123456780";
         },
         {{"//n:dest/n:IE", "112006603111"}},
         {"E17|IE|Inscrição Estadual|Conteúdo inválido", "E18|ISUF|Inscrição na SUFRAMA|Conteúdo inválido"}},
        {"the recipient's IE is checked against its state when it has no address",
         NFCe400,
         [&](TNFe &n, O &o) {
             validando(o);
             n.Dest.CNPJCPF = "11222333000181";
             n.Dest.indIEDest = inContribuinte;
             n.Dest.IE = "112006603110";
             // No street is given, so enderDest is not written, yet its UF must still be read: an
             // IE can only be checked by the rules of a state.
             n.Dest.EnderDest.UF = "SP";
         },
         {{"count(//n:dest/n:enderDest)", "0"}, {"//n:dest/n:IE", "112006603110"}},
         {}},
        {"an exempt recipient writes no IE",
         Documento400,
         [](TNFe &n, O &) {
             // The text ISENTO in IE is dropped, not copied: for the recipient the indicator 2
             // already says it, whereas the issuer's ISENTO is written as it stands.
             n.Dest.indIEDest = inIsento;
             n.Dest.IE = "ISENTO";
         },
         {{"count(//n:dest/n:IE)", "0"}, {"//n:dest/n:indIEDest", "2"}},
         {}},
        {"an empty IE is no element from 3.00",
         Documento400,
         [](TNFe &n, O &) { n.Dest.indIEDest = inContribuinte; },
         {{"count(//n:dest/n:IE)", "0"}},
         {}},
        {"an empty IE is an empty element before 3.00",
         Documento200,
         [](TNFe &n, O &) { n.Dest.IE.clear(); },
         {{"count(//n:dest/n:IE)", "1"}, {"//n:dest/n:IE", ""}},
         {}},
    });
}

// Layout 3.00 has no element for the indicator, and the writer sets it to inContribuinte in the
// document itself. Whoever holds the document sees the changed value after the write, which is why
// the test looks at n and not only at the XML.
TEST_F(HeaderGroupsTest, RecipientIndicatorIsSetBelow310) {
    TNFe n = Documento310();
    n.infNFe.SetVersao(3.0);
    n.Dest.indIEDest = inNaoContribuinte;
    const Escrito e = Escrever(n);
    EXPECT_EQ(n.Dest.indIEDest, inContribuinte);
    EXPECT_EQ(Xml(e.XML)("count(//n:dest/n:indIEDest)"), "0");
}

// The hour given is local and stays 10:00 in every case; only the offset moves with cUF and the
// date. In January 2017 summer time brings São Paulo from -03:00 to -02:00 and Mato Grosso from
// -04:00 to -03:00.
TEST_F(HeaderGroupsTest, EmissionOffsetFollowsTheStateTable) {
    struct {
        int cUF;
        rtl::TDateTime Emissao;
        const char *dhEmi;
    } casos[] = {
        {35, At(2017, 1, 15, 10), "2017-01-15T10:00:00-02:00"}, // São Paulo in summer time
        {35, At(2017, 6, 15, 10), "2017-06-15T10:00:00-03:00"},
        {51, At(2017, 1, 15, 10), "2017-01-15T10:00:00-03:00"}, // Mato Grosso in summer time
        {51, At(2017, 6, 15, 10), "2017-06-15T10:00:00-04:00"},
        {12, At(2017, 1, 15, 10), "2017-01-15T10:00:00-05:00"}, // Acre has none
    };
    for (const auto &caso : casos) {
        TNFe n = Documento400();
        n.Ide.cUF = caso.cUF;
        n.Ide.dEmi = caso.Emissao;
        EXPECT_EQ(Xml(Escrever(n).XML)("//n:ide/n:dhEmi"), caso.dhEmi);
    }
}

// Records what the writer asks; answers from fixed values.
class RecordingLookup final : public MunicipalityLookup {
public:
    std::vector<std::string> Chamadas;
    // The answer is fixed whatever is asked, so the writer's questions are judged by the recorded
    // text, for instance codigo:SAO PAULO/SP@/cache: kind, name, state, folder.
    int CodigoMunicipioDoNome(std::string_view Nome, std::string_view UF, std::string_view Pasta) override {
        Chamadas.push_back("codigo:" + std::string(Nome) + "/" + std::string(UF) + "@" + std::string(Pasta));
        return 3550308;
    }
    std::string NomeMunicipioDoCodigo(std::string_view UF, int Codigo, std::string_view Pasta) override {
        Chamadas.push_back("nome:" + std::to_string(Codigo) + "/" + std::string(UF) + "@" + std::string(Pasta));
        return "SAO PAULO";
    }
};

TNFe ComEnderecosIncompletos() {
    TNFe n = Documento400();
    n.Emit.EnderEmit.cMun = 0;     // looked up by name
    n.Dest.EnderDest.xMun.clear(); // looked up by code
    PreencherLocal(n.Retirada, "RUA A");
    n.Retirada.cMun = 0;    // looked up by name
    n.Retirada.cPais = 249; // its own country does not count
    PreencherLocal(n.Entrega, "RUA B");
    n.Entrega.cMun = 0; // never looked up
    return n;
}

TEST_F(HeaderGroupsTest, MunicipalityLookUpsAreTheOnesNormalisationNeeds) {
    TNFe n = ComEnderecosIncompletos();
    // Declared before the writer, which calls it during GerarXml, so that it outlives w.
    RecordingLookup fake;
    O opcoes;
    opcoes.NormatizarMunicipios = true;
    opcoes.PathArquivoMunicipios = "/cache";
    TNFeW w(n, opcoes, fake);
    w.GerarXml();
    // The order is that of the groups in the output: issuer by name, recipient by code, retirada
    // by name. Entrega has no code either but asks nothing, so its cMun goes out as 0.
    EXPECT_EQ(fake.Chamadas, (std::vector<std::string>{"codigo:SAO PAULO/SP@/cache", "nome:3550308/SP@/cache",
                                                       "codigo:SAO PAULO/SP@/cache"}));
    const Xml xml(w.Gerador().ArquivoFormatoXML);
    EXPECT_EQ(xml("//n:enderEmit/n:cMun"), "3550308");
    EXPECT_EQ(xml("//n:enderDest/n:xMun"), "SAO PAULO");
    EXPECT_EQ(xml("//n:retirada/n:cMun"), "3550308");
    EXPECT_EQ(xml("//n:entrega/n:cMun"), "0");

    // A foreign recipient is EXTERIOR without asking; off, nothing is asked.
    fake.Chamadas.clear();
    // A foreign country removes the recipient's question; the codes set below for issuer and
    // retirada remove the other two. The record was cleared first, or the calls of the first write
    // would still be in it.
    n.Dest.EnderDest.cPais = 2496;
    n.Emit.EnderEmit.cMun = 3550308;
    n.Retirada.cMun = 3550308;
    w.GerarXml();
    EXPECT_TRUE(fake.Chamadas.empty()) << ::testing::PrintToString(fake.Chamadas);
    w.Opcoes().NormatizarMunicipios = false;
    // With the code at zero again the issuer would be looked up, were the option still on; an
    // empty record therefore shows that a switch changed through Opcoes counts from the next
    // write.
    n.Emit.EnderEmit.cMun = 0;
    w.GerarXml();
    EXPECT_TRUE(fake.Chamadas.empty());
}

TEST_F(HeaderGroupsTest, LookUpFailureReachesTheCaller) {
    class Throwing final : public MunicipalityLookup {
    public:
        int CodigoMunicipioDoNome(std::string_view, std::string_view, std::string_view) override {
            throw std::runtime_error("cache unreadable");
        }
        std::string NomeMunicipioDoCodigo(std::string_view, int, std::string_view) override {
            throw std::runtime_error("cache unreadable");
        }
    } fake;
    TNFe n = ComEnderecosIncompletos();
    O opcoes;
    opcoes.NormatizarMunicipios = true;
    TNFeW w(n, opcoes, fake);
    // The writer must neither swallow the exception nor turn it into an alert, or the caller would
    // get a document with a missing code.
    EXPECT_THROW(w.GerarXml(), std::runtime_error);
}

} // namespace
} // namespace nfe::testing
