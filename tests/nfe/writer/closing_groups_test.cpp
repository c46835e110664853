// The groups after the items: their edges as tables read through XPath, the
// order of the limit alerts in a document that exceeds every limit, the
// escaped field name of the observations, the technical responsible's hash
// against OpenSSL, and every group filled down to its optional rows in
// documents the 4.00 and 3.10 schemas accept.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <string>
#include <vector>

#include "nfe/writer/group_writers.h"
#include "writer_fixture.h"
#include "xml_schema_check.h"

namespace nfe::testing {
namespace {

// Adds nothing to the shared fixture; the class only gives these tests a suite name of their own.
class ClosingGroupsTest : public WriterTest {};

using O = writer::TGeradorOpcoes;
using rtl::Currency;

Currency D(double v) {
    return Currency::FromExtended(v);
}

// Replaces the payments of the document with a single credit card entry of 10.00 and returns a
// reference into n.pag, so a row can add card details to it. Without the Clear, the base
// document's own payment would stay beside it.
TpagCollectionItem &Cartao(TNFe &n) {
    n.pag.Clear();
    TpagCollectionItem &p = n.pag.New();
    p.tPag = fpCartaoCredito;
    p.vPag = D(10);
    return p;
}

// Each row gives a name, the function that builds the base document, a change to the model or the
// options (nullptr for none), pairs of XPath expression and expected text, and the expected
// alerts. An alert reads as field id, tag, description and message, joined by bars. Values are
// compared as text, so a count is written "0" and an amount carries its decimals.
TEST_F(ClosingGroupsTest, EdgeCases) {
    VerificarCasos({
        {"totals are copied, and ISSQNtot and retTrib need a value",
         Documento400,
         [](TNFe &n, O &) { n.Total.ICMSTot.vNF = D(999.99); },
         {{"//n:ICMSTot/n:vNF", "999.99"},
          {"//n:ICMSTot/n:vProd", "10.00"},
          {"count(//n:ICMSTot/n:vTotTrib)", "0"},
          {"count(//n:ISSQNtot)", "0"},
          {"count(//n:retTrib)", "0"}},
         {}},
        {"ICMSTot before 3.10 has no exemption or destination fields",
         Documento200,
         nullptr,
         {{"count(//n:ICMSTot/n:vICMSDeson)", "0"}, {"count(//n:ICMSTot/n:vFCP)", "0"}, {"count(//n:ICMSTot/*)", "14"}},
         {}},
        {"ISSQNtot at 3.10 writes an empty dCompet when the date is missing",
         Documento310,
         [](TNFe &n, O &) {
             // One amount is enough to have the group written. dCompet stays unset, so the row
             // expects both an empty element and the alert for it.
             n.Total.ISSQNtot.vServ = D(10);
             // RTISSNenhum stands for no regime and must leave the element out, hence the count of
             // 0 below.
             n.Total.ISSQNtot.cRegTrib = RTISSNenhum;
         },
         {{"//n:ISSQNtot/n:vServ", "10.00"},
          {"count(//n:ISSQNtot/n:dCompet)", "1"},
          {"//n:ISSQNtot/n:dCompet", ""},
          {"count(//n:ISSQNtot/n:cRegTrib)", "0"}},
         {"W22a|dCompet|Data da Prestação do Serviço|Nenhum valor informado"}},
        {"retTrib with one value",
         Documento400,
         [](TNFe &n, O &) { n.Total.retTrib.vIRRF = D(1.5); },
         {{"//n:retTrib/n:vIRRF", "1.50"}, {"count(//n:retTrib/*)", "1"}},
         {}},
        {"a carrier with only its UF",
         Documento400,
         [](TNFe &n, O &) { n.Transp.Transporta.UF = "SP"; },
         {{"count(//n:transporta/*)", "1"}, {"//n:transporta/n:UF", "SP"}},
         {}},
        {"a carrier's registration: ISENTO kept, others checked when asked",
         Documento400,
         [](TNFe &n, O &o) {
             // Eleven digits once the punctuation is gone, so the value must come out under CPF
             // and not CNPJ. The dot in the registration on the next line is dropped in the same
             // way.
             n.Transp.Transporta.CNPJCPF = "111.444.777-35";
             n.Transp.Transporta.IE = "12.345";
             n.Transp.Transporta.UF = "XX";
             // Replaces the whole option set instead of changing one field, so whatever the
             // constructor is not told here takes its default.
             o = O(true, true, false);
         },
         {{"//n:transporta/n:CPF", "11144477735"}, {"//n:transporta/n:IE", "12345"}},
         {"X07|IE|Inscrição Estadual|Conteúdo inválido", "X10|UF|Sigla da UF|Conteúdo inválido"}},
        {"retTransp with a seven-digit municipality",
         Documento400,
         [](TNFe &n, O &) {
             // The dot must be gone in the XML, which expects 5353. No amount is set in this row,
             // yet vServ is expected as 0.00: once the group is written, its amounts are written
             // even when zero.
             n.Transp.retTransp.CFOP = "5.353";
             n.Transp.retTransp.cMunFG = 3550308;
         },
         {{"//n:retTransp/n:CFOP", "5353"}, {"//n:retTransp/n:cMunFG", "3550308"}, {"//n:retTransp/n:vServ", "0.00"}},
         {}},
        {"retTransp with a short municipality is written as it is and reported twice",
         Documento400,
         [](TNFe &n, O &) { n.Transp.retTransp.cMunFG = 123; },
         {{"//n:retTransp/n:cMunFG", "123"}},
         {"X16|CFOP|CFOP|Conteúdo inválido", "X16|CFOP|CFOP|Nenhum valor informado",
          "X17|cMunFG|Código do Município FG|Tamanho menor que o mínimo permitido [123]",
          "X17|cMunFG|Código do Município FG|Conteúdo inválido"}},
        {"a vehicle with a bad UF",
         Documento400,
         [](TNFe &n, O &) {
             n.Transp.veicTransp.placa = "ABC1234";
             // No such state exists. The code is written unchanged and reported, so a bad value
             // costs an alert but does not vanish from the XML.
             n.Transp.veicTransp.UF = "ZZ";
         },
         {{"//n:veicTransp/n:placa", "ABC1234"}, {"//n:veicTransp/n:UF", "ZZ"}},
         {"X20|UF|Sigla da UF|Conteúdo inválido"}},
        {"volumes with their seals",
         Documento400,
         [](TNFe &n, O &) {
             // The first volume is completed, seals included, before the second one is added, so v
             // is not used after the collection has grown.
             TVolCollectionItem &v = n.Transp.Vol.New();
             v.qVol = 2;
             // Weights take three decimals: 1.5 is expected as 1.500.
             v.pesoL = D(1.5);
             v.Lacres.New().nLacre = "L1";
             v.Lacres.New().nLacre = "L2";
             // Only the quantity is set, so this volume must have exactly one child; its empty
             // texts, zero weights and missing seals leave nothing behind.
             n.Transp.Vol.New().qVol = 1;
         },
         {{"count(//n:vol)", "2"},
          {"//n:vol[1]/n:pesoL", "1.500"},
          {"count(//n:vol[1]/n:lacres)", "2"},
          {"//n:vol[1]/n:lacres[2]/n:nLacre", "L2"},
          {"count(//n:vol[2]/*)", "1"}},
         {}},
        {"the invoice's fields are required from 4.00 by default",
         Documento400,
         [](TNFe &n, O &) {
             n.Cobr.Fat.nFat = "1";
             // vDesc is left at zero on purpose: with the default options a 4.00 document must
             // still write it, as 0.00.
             n.Cobr.Fat.vOrig = n.Cobr.Fat.vLiq = D(10);
         },
         {{"//n:fat/n:vDesc", "0.00"}, {"//n:fat/n:vLiq", "10.00"}, {"count(//n:cobr/n:dup)", "0"}},
         {}},
        {"the invoice's fields stay optional with the option off",
         Documento400,
         [](TNFe &n, O &o) {
             n.Cobr.Fat.nFat = "1";
             // With the option off the zero amounts are dropped again, and nFat is the only child
             // left.
             o.CamposFatObrigatorios = false;
         },
         {{"count(//n:fat/*)", "1"}},
         {}},
        {"installments before 4.00 without number and date",
         Documento310,
         [](TNFe &n, O &) { n.Cobr.Dup.New().vDup = D(10); },
         {{"count(//n:cobr/n:fat)", "0"}, {"count(//n:dup/*)", "1"}, {"//n:dup/n:vDup", "10.00"}},
         {}},
        {"a 4.00 document without payments keeps its empty pag and is reported",
         Documento400,
         [](TNFe &n, O &) { n.pag.Clear(); },
         {{"count(//n:pag)", "1"}, {"count(//n:pag/*)", "0"}},
         {"YA01|pag||Nenhum valor informado"}},
        {"change and the payment indicator from 4.00",
         Documento400,
         [](TNFe &n, O &) {
             // Entry 0 comes with the base document; the row changes it in place and adds none.
             // ipPrazo is written as 1.
             n.pag[0].indPag = ipPrazo;
             n.pag[0].xPag = "DINHEIRO";
             // The change belongs to the whole collection, not to an entry, and must follow the
             // payments; the name() expression checks that it is the last child of pag.
             n.pag.vTroco = D(2);
         },
         {{"//n:detPag/n:indPag", "1"},
          {"//n:detPag/n:xPag", "DINHEIRO"},
          {"name(//n:pag/*[last()])", "vTroco"},
          {"//n:pag/n:vTroco", "2.00"}},
         {}},
        {"a 3.10 NFC-e writes a pag per entry and no change",
         NFCe310,
         [](TNFe &n, O &) {
             // Copies the base document's payment, so the second pag can be told by the same tPag,
             // 01. At 3.10 each entry is a pag of its own, without detPag.
             n.pag.New() = n.pag[0];
             // Set only to show that it is left out: the 3.10 layout has no place for the change.
             n.pag.vTroco = D(2);
         },
         {{"count(//n:pag)", "2"}, {"count(//n:detPag)", "0"}, {"count(//n:vTroco)", "0"}, {"//n:pag[2]/n:tPag", "01"}},
         {}},
        {"an integrated card without CNPJ has tpIntegra only",
         Documento400,
         [](TNFe &n, O &) { Cartao(n).tpIntegra = tiPagIntegrado; },
         {{"count(//n:card/*)", "1"}, {"//n:card/n:tpIntegra", "1"}},
         {}},
        {"a card with its operator and no integration type",
         Documento400,
         [](TNFe &n, O &) {
             // tpIntegra stays unset. The operator's data are enough to open the card group, and
             // the group then needs its integration type, so an empty element and an alert are
             // expected.
             TpagCollectionItem &p = Cartao(n);
             p.CNPJ = "11222333000181";
             p.tBand = bcVisa;
             p.cAut = "A1";
         },
         {{"//n:card/n:tpIntegra", ""}, {"//n:card/n:CNPJ", "11222333000181"}, {"//n:card/n:tBand", "01"}},
         {"YA04a|tpIntegra|Tipo de Integração para pagamento|Nenhum valor informado"}},
        {"no card group for a card paid without details",
         Documento400,
         [](TNFe &n, O &) { Cartao(n); },
         {{"count(//n:card)", "0"}},
         {}},
        {"the intermediary from 4.00",
         Documento400,
         [](TNFe &n, O &) { n.infIntermed.idCadIntTran = "LOJA"; },
         {{"//n:infIntermed/n:idCadIntTran", "LOJA"}, {"//n:infIntermed/n:CNPJ", ""}},
         {"YB02|CNPJ|CNPJ do Intermediador da Transação|Nenhum valor informado"}},
        {"a field name longer than 20 characters is written in full",
         Documento400,
         [](TNFe &n, O &) {
             TobsContCollectionItem &o = n.InfAdic.obsCont.New();
             // One character over the limit of 20. The alert reports the length, but the attribute
             // must still hold all 21 characters.
             o.xCampo = std::string(21, 'C');
             o.xTexto = "T";
         },
         {{"//n:obsCont/@xCampo", std::string(21, 'C')}, {"//n:obsCont/n:xTexto", "T"}},
         {"Z05|xCampo|Identificação do Campo|Tamanho maior que o máximo permitido"}},
        {"an empty field name",
         Documento400,
         [](TNFe &n, O &) { n.InfAdic.obsFisco.New().xTexto = "T"; },
         {{"count(//n:obsFisco/@xCampo)", "1"}},
         {"Z08|xCampo|Identificação do Campo|Nenhum valor informado"}},
        {"processes and the texts",
         Documento400,
         [](TNFe &n, O &) {
             // infAdFisco stays empty and must not appear, which shows that the two texts are
             // written independently.
             n.InfAdic.infCpl = "PEDIDO 12";
             TprocRefCollectionItem &p = n.InfAdic.procRef.New();
             p.nProc = "P1";
             p.indProc = ipSEFAZ;
         },
         {{"//n:infAdic/n:infCpl", "PEDIDO 12"}, {"count(//n:infAdFisco)", "0"}, {"//n:procRef/n:indProc", "0"}},
         {}},
        {"export before 3.10",
         Documento200,
         [](TNFe &n, O &) {
             n.exporta.UFembarq = "SP";
             n.exporta.xLocEmbarq = "SANTOS";
             // Has a value but belongs to the later layout: the count of 2 holds only if this
             // field is skipped before 3.10.
             n.exporta.UFSaidaPais = "RJ";
         },
         {{"//n:exporta/n:UFEmbarq", "SP"}, {"count(//n:exporta/*)", "2"}},
         {}},
        {"export from 3.10 with a bad UF",
         Documento310,
         [](TNFe &n, O &) {
             n.exporta.UFembarq = "SP";
             // Written as given and reported. The dispatch place stays empty, and it is optional,
             // so it gives neither an element nor an alert.
             n.exporta.UFSaidaPais = "XX";
             n.exporta.xLocExporta = "SANTOS";
         },
         {{"//n:exporta/n:UFSaidaPais", "XX"}, {"count(//n:exporta/n:xLocDespacho)", "0"}},
         {"ZA02|UFSaidaPais|Sigla da UF onde ocorrerá o embarque dos produtos|Conteúdo inválido"}},
        {"public purchase",
         Documento400,
         [](TNFe &n, O &) { n.compra.xPed = "PED1"; },
         {{"count(//n:compra/*)", "1"}, {"//n:compra/n:xPed", "PED1"}},
         {}},
        {"31 days of cane raise no alert; quantities in ten decimals",
         Documento400,
         [](TNFe &n, O &) {
             n.cana.safra = "2019/2020";
             // Exactly the maximum of 31 entries. The limit test further down adds a 32nd and
             // expects the alert, so the two together fix the boundary.
             for (int d = 1; d <= 31; ++d) {
                 TForDiaCollectionItem &f = n.cana.fordia.New();
                 f.dia = d;
                 f.qtde = D(1.25);
             }
             // The sum of the days, 31 times 1.25. The totals are set as plain numbers, not
             // through D, and are written with ten decimals like the daily quantities.
             n.cana.qTotMes = 38.75;
             // 0.1 has no exact binary form, so this checks that the ten decimals come out
             // rounded, as 0.1000000000.
             n.cana.qTotGer = 0.1;
         },
         {{"count(//n:forDia)", "31"},
          {"//n:forDia[31]/@dia", "31"},
          {"//n:forDia[1]/n:qtde", "1.2500000000"},
          {"//n:cana/n:qTotMes", "38.7500000000"},
          {"//n:cana/n:qTotGer", "0.1000000000"},
          {"//n:cana/n:vLiqFor", "0.00"}},
         {}},
        {"no technical responsible without a CNPJ",
         Documento400,
         [](TNFe &n, O &) {
             // The CNPJ decides whether the group is written. The other contact fields are filled
             // to show that they cannot open it by themselves, and that their loss raises no
             // alert.
             n.infRespTec.xContato = "SUPORTE";
             n.infRespTec.email = "suporte@example.com";
             n.infRespTec.fone = "1133334444";
         },
         {{"count(//n:infRespTec)", "0"}},
         {}},
        {"no CSRT without a code",
         Documento400,
         [](TNFe &n, O &) {
             // Loses its punctuation in the XML, while the phone below keeps its parentheses.
             n.infRespTec.CNPJ = "11.222.333/0001-81";
             n.infRespTec.xContato = "SUPORTE";
             n.infRespTec.email = "suporte@example.com";
             n.infRespTec.fone = "(11)33334444";
             // Neither this number nor the hash below may reach the XML: both elements depend on
             // the code given to the writer, and this row gives none.
             n.infRespTec.idCSRT = 5;
             n.infRespTec.hashCSRT = "from the model";
         },
         {{"//n:infRespTec/n:CNPJ", "11222333000181"},
          {"//n:infRespTec/n:fone", "(11)33334444"},
          {"count(//n:idCSRT)", "0"},
          {"count(//n:hashCSRT)", "0"}},
         {}},
    });
}

// Base64 of OpenSSL's SHA-1 of the code followed by the key.
std::string HashEsperado(const std::string &CSRT, const std::string &Chave) {
    // The order matters: the code comes first and the access key second. Swapped, the digest would
    // be a different one.
    const std::string texto = CSRT + Chave;
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char *>(texto.data()), texto.size(), digest);
    // A SHA-1 digest has 20 bytes, so this is 4 * (22 / 3) + 1 = 4 * 7 + 1 = 29: 28 characters of
    // Base64 and the terminating zero that EVP_EncodeBlock writes.
    unsigned char base64[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    EVP_EncodeBlock(base64, digest, SHA_DIGEST_LENGTH);
    // Relies on that terminating zero to find the end of the text.
    return reinterpret_cast<const char *>(base64);
}

// Gives the model one CSRT number and the writer another, then recomputes the hash from the key
// found in the XML, so the expected value does not depend on the writer's own hashing.
TEST_F(ClosingGroupsTest, TechnicalResponsibleCodeComesFromTheWriter) {
    TNFe n = Documento400();
    n.infRespTec.CNPJ = "11222333000181";
    n.infRespTec.xContato = "SUPORTE";
    n.infRespTec.email = "suporte@example.com";
    n.infRespTec.fone = "1133334444";
    // Differs from the 1 given to the writer below; the expected "01" therefore shows which of the
    // two was used, and that it is padded to two digits.
    n.infRespTec.idCSRT = 7;
    TNFeW w(n);
    w.Gerador().Opcoes.FormatoAlerta = FormatoCurto;
    w.SetIdCSRT(1);
    w.SetCSRT("G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO");
    EXPECT_TRUE(w.GerarXml()) << ::testing::PrintToString(w.Gerador().ListaDeAlertas);
    const Xml xml(w.Gerador().ArquivoFormatoXML);
    EXPECT_EQ(xml("//n:infRespTec/n:idCSRT"), "01");
    // XPath counts characters from 1, so starting at 4 skips the three-letter prefix of the Id and
    // leaves the bare access key.
    const std::string chave = xml("substring(//n:infNFe/@Id, 4)");
    // Stops the test here on a wrong length, since the hash is computed over this key and could
    // not be compared sensibly.
    ASSERT_EQ(chave.size(), 44u);
    const std::string hash = xml("//n:infRespTec/n:hashCSRT");
    EXPECT_EQ(hash.size(), 28u);
    EXPECT_EQ(hash, HashEsperado("G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO", chave));
}

TEST_F(ClosingGroupsTest, FieldNameIsEscapedInTheXmlAndRawInTheTxt) {
    TNFe n = Documento400();
    TobsContCollectionItem &o = n.InfAdic.obsCont.New();
    // These characters cannot all stand raw in an attribute. XPath returns the value after
    // parsing, so equality with this text shows that the name was escaped once, and not twice.
    o.xCampo = "a\"b&c<d";
    o.xTexto = "TEXTO";
    n.InfAdic.obsFisco.New() = TobsFiscoCollectionItem();
    n.InfAdic.obsFisco[0].xCampo = "x'y>z";
    n.InfAdic.obsFisco[0].xTexto = "FISCO";
    const Escrito e = Escrever(n);
    EXPECT_TRUE(e.Ok) << ::testing::PrintToString(e.Alertas);
    const Xml xml(e.XML);
    EXPECT_EQ(xml("//n:obsCont/@xCampo"), "a\"b&c<d");
    EXPECT_EQ(xml("//n:obsCont/n:xTexto"), "TEXTO");
    EXPECT_EQ(xml("//n:obsFisco/@xCampo"), "x'y>z");

    // The TXT image takes the name as given.
    TGerador g;
    // A layout with the single line Z04 and its two fields. The bytes C2 A8 are the UTF-8 form of
    // U+00A8, which closes each field name; they are written as escapes so that the source
    // encoding does not matter.
    g.LayoutArquivoTXT = {"Z04<Z04>|XCAMPO\xC2\xA8|XTEXTO\xC2\xA8|"};
    const O opcoes;
    // Built by hand for version 400, so that GerarInfAdic can run alone against the generator g
    // and its one-line layout, without a TNFeW.
    WriterContext ctx{n, g, opcoes, SharedMunicipalityLookup(), 400, RateFormatOf(400), -1, 0, ""};
    GerarInfAdic(ctx);
    EXPECT_NE(g.ArquivoFormatoTXT.find("|a\"b&c<d|TEXTO|"), std::string::npos) << g.ArquivoFormatoTXT;
}

// Takes every limited collection one entry past its maximum in a single document, and fills the
// required fields so that no other alert mixes in.
TEST_F(ClosingGroupsTest, EveryLimitIsReportedInOrderAndEveryEntryWritten) {
    TNFe n = Documento400();
    for (int i = 0; i < 6; ++i)
        n.Transp.Reboque.New().placa = "ABC1234";
    // Eleven entries for each of three groups whose maximum is 10.
    for (int i = 0; i < 11; ++i) {
        TobsContCollectionItem &c = n.InfAdic.obsCont.New();
        c.xCampo = "C" + std::to_string(i);
        c.xTexto = "T";
        TobsFiscoCollectionItem &f = n.InfAdic.obsFisco.New();
        f.xCampo = "F" + std::to_string(i);
        f.xTexto = "T";
        TDeducCollectionItem &d = n.cana.deduc.New();
        d.xDed = "TAXA";
        d.vDed = D(1);
    }
    // The 32nd entry also has a day that no month has, yet only the alert for the number of
    // entries is expected.
    for (int i = 1; i <= 32; ++i)
        n.cana.fordia.New().dia = i;
    for (int i = 0; i < 121; ++i) {
        TDupCollectionItem &d = n.Cobr.Dup.New();
        d.nDup = std::to_string(i + 1);
        d.dVenc = At(2019, 7, 10);
        d.vDup = D(1);
    }
    // The base document already holds one payment, so 100 copies make 101, one over the maximum.
    for (int i = 0; i < 100; ++i)
        n.pag.New() = n.pag[0];
    const Escrito e = Escrever(n);
    EXPECT_FALSE(e.Ok);
    // Follows the order in which the groups stand in the XML, not the order of the filling above,
    // where the cane came before the installments. Each group gives one alert, however many
    // entries it has.
    const std::vector<std::string> esperado = {
        "X22|reboque|Reboque|Número de ocorrências maior que o máximo permitido - Máximo 5",
        "Y07|dup|Numero do item|Número de ocorrências maior que o máximo permitido - Máximo 120",
        "YA01|pag||Número de ocorrências maior que o máximo permitido - Máximo 100",
        "Z04|obsCont|Observações de interesse do contribuite|Número de ocorrências maior que o máximo permitido - "
        "Máximo 10",
        "Z07|obsFisco|Observações de interesse do fisco|Número de ocorrências maior que o máximo permitido - "
        "Máximo 10",
        "ZC04|forDia|Grupo de Fornecimento diário de cana|Número de ocorrências maior que o máximo permitido - "
        "Máximo 31",
        "ZC10|deduc|Grupo de Deduções – Taxas e Contribuições|Número de ocorrências maior que o máximo permitido - "
        "Máximo 10",
    };
    // Compares the whole list, so a missing, extra or misplaced alert fails.
    EXPECT_EQ(e.Alertas, esperado);
    const Xml xml(e.XML);
    // Exceeding a limit must not cut the collection: the counts include the entry over the
    // maximum.
    for (const auto &[expressao, quantos] : std::vector<std::pair<std::string, std::string>>{
             {"count(//n:reboque)", "6"},
             {"count(//n:obsCont)", "11"},
             {"count(//n:obsFisco)", "11"},
             {"count(//n:forDia)", "32"},
             {"count(//n:deduc)", "11"},
             {"count(//n:dup)", "121"},
             {"count(//n:detPag)", "101"},
         })
        EXPECT_EQ(xml(expressao), quantos) << expressao;
}

// Every closing group the layout has, each field filled.
void Preencher(TNFe &n, int Versao) {
    // Fills with non-zero amounts and non-empty texts, because optional fields left at zero or
    // empty would drop out and the schema would never see them. The caller must have cleared the
    // payments, since one is appended below.
    TISSQNtot &iss = n.Total.ISSQNtot;
    iss.vServ = iss.vBC = D(10);
    iss.vISS = D(0.5);
    iss.vPIS = D(0.1);
    iss.vCOFINS = D(0.3);
    iss.dCompet = At(2019, 6, 10);
    iss.vDeducao = iss.vOutro = iss.vDescIncond = iss.vDescCond = D(1);
    iss.vISSRet = D(0.1);
    iss.cRegTrib = RTISSMEEPP;
    TretTrib &ret = n.Total.retTrib;
    ret.vRetPIS = ret.vRetCOFINS = ret.vRetCSLL = ret.vBCIRRF = ret.vIRRF = ret.vBCRetPrev = ret.vRetPrev = D(1);
    n.Total.ICMSTot.vTotTrib = D(2);
    n.Total.ICMSTot.vFCPUFDest = n.Total.ICMSTot.vICMSUFDest = n.Total.ICMSTot.vICMSUFRemet = D(1);

    TTransp &t = n.Transp;
    t.modFrete = mfContaDestinatario;
    t.Transporta.CNPJCPF = "11222333000181";
    t.Transporta.xNome = "TRANSPORTES LTDA";
    t.Transporta.IE = "112006603110";
    t.Transporta.xEnder = "RUA DA CARGA 1";
    t.Transporta.xMun = "SAO PAULO";
    t.Transporta.UF = "SP";
    t.retTransp.vServ = t.retTransp.vBCRet = D(10);
    // The figures agree with each other: 12 percent of the base of 10.00 is the 1.20 on the next
    // line.
    t.retTransp.pICMSRet = D(12);
    t.retTransp.vICMSRet = D(1.2);
    t.retTransp.CFOP = "5353";
    t.retTransp.cMunFG = 3550308;
    t.veicTransp.placa = "ABC1234";
    t.veicTransp.UF = "SP";
    t.veicTransp.RNTC = "123";
    // The trailer goes with the road vehicle; the wagon and ferry cases have to remove both again.
    TreboqueCollectionItem &r = t.Reboque.New();
    r.placa = "XYZ9876";
    r.UF = "SP";
    r.RNTC = "456";
    TVolCollectionItem &v = t.Vol.New();
    v.qVol = 2;
    v.esp = "CAIXA";
    v.marca = "MARCA";
    v.nVol = "1-2";
    v.pesoL = D(1.5);
    v.pesoB = D(2);
    v.Lacres.New().nLacre = "L1";

    n.Cobr.Fat.nFat = "123";
    n.Cobr.Fat.vOrig = D(11);
    n.Cobr.Fat.vDesc = D(1);
    // 11.00 less the discount of 1.00, and the single installment below covers the same 10.00.
    n.Cobr.Fat.vLiq = D(10);
    TDupCollectionItem &d = n.Cobr.Dup.New();
    d.nDup = "001";
    d.dVenc = At(2019, 7, 10);
    d.vDup = D(10);

    // Before 4.00 only an NFC-e carries payments.
    if (Versao >= 400 || n.Ide.modelo == 65) {
        TpagCollectionItem &p = n.pag.New();
        p.indPag = ipPrazo;
        p.tPag = fpCartaoCredito;
        p.vPag = D(10);
        p.tpIntegra = tiPagIntegrado;
        p.CNPJ = "11222333000181";
        p.tBand = bcMasterCard;
        p.cAut = "AUT1";
        // The payment's description is filled only where the layout has it, from 4.00.
        if (Versao >= 400)
            p.xPag = "CARTAO";
        // Also set for the 3.10 NFC-e, where the writer leaves it out, as the table above checks.
        n.pag.vTroco = D(1);
    }

    // Filled whatever the version, like the groups around it. Choosing what a layout accepts is
    // left to the writer, and that is part of what the schema check tests.
    n.infIntermed.CNPJ = "11222333000181";
    n.infIntermed.idCadIntTran = "LOJA1";

    TInfAdic &a = n.InfAdic;
    a.infAdFisco = "FISCO";
    a.infCpl = "COMPLEMENTO";
    a.obsCont.New() = TobsContCollectionItem();
    a.obsCont[0].xCampo = "CAMPO";
    a.obsCont[0].xTexto = "TEXTO";
    a.obsFisco.New() = TobsFiscoCollectionItem();
    a.obsFisco[0].xCampo = "CAMPO";
    a.obsFisco[0].xTexto = "TEXTO";
    a.procRef.New().nProc = "PROC1";

    n.exporta.UFembarq = n.exporta.UFSaidaPais = "SP";
    n.exporta.xLocEmbarq = n.exporta.xLocExporta = "SANTOS";
    n.exporta.xLocDespacho = "CAMPINAS";
    n.compra.xNEmp = "EMP";
    n.compra.xPed = "PED";
    n.compra.xCont = "CONT";

    TCana &c = n.cana;
    c.safra = "2019/2020";
    c.ref = "06/2019";
    TForDiaCollectionItem &f = c.fordia.New();
    f.dia = 1;
    f.qtde = D(10);
    c.qTotMes = c.qTotAnt = c.qTotGer = 10;
    TDeducCollectionItem &de = c.deduc.New();
    de.xDed = "TAXA";
    de.vDed = D(1);
    c.vFor = D(10);
    c.vTotDed = D(1);
    // The supply of 10.00 less the deduction of 1.00.
    c.vLiqFor = D(9);

    // Without this CNPJ the whole group would be left out and its rows would go unchecked.
    n.infRespTec.CNPJ = "11222333000181";
    n.infRespTec.xContato = "SUPORTE";
    n.infRespTec.email = "suporte@example.com";
    n.infRespTec.fone = "1133334444";
}

// Builds each base document, fills it, adapts the transport where the case asks for it, and
// requires both a run without alerts and a document that the schema of its version accepts.
TEST_F(ClosingGroupsTest, FilledGroupsValidate) {
    struct Caso {
        const char *Nome;
        TNFe (*Base)();
        int Versao;
        int Modelo;
        // Changes the transport after the filling; nullptr keeps the road vehicle with its
        // trailer.
        void (*Transporte)(TTransp &);
    } casos[] = {
        {"4.00 NF-e", Documento400, 400, 55, nullptr},
        {"4.00 NF-e on a wagon", Documento400, 400, 55,
         [](TTransp &t) {
             // The schema offers a choice: a vehicle with trailers, a wagon or a ferry. The filled
             // vehicle and trailer must go first, or the document would hold two alternatives.
             t.veicTransp = TveicTransp();
             t.Reboque.Clear();
             t.vagao = "VAGAO1";
         }},
        {"4.00 NF-e on a ferry", Documento400, 400, 55,
         [](TTransp &t) {
             t.veicTransp = TveicTransp();
             t.Reboque.Clear();
             t.balsa = "BALSA1";
         }},
        {"3.10 NF-e", Documento310, 310, 55, nullptr},
        {"3.10 NFC-e", NFCe310, 310, 65, nullptr},
    };
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.Nome);
        TNFe n = caso.Base();
        // Removes the base document's payment, so that the one added by Preencher is the only one.
        n.pag.Clear();
        Preencher(n, caso.Versao);
        if (caso.Transporte)
            caso.Transporte(n.Transp);
        // An NFC-e also needs its supplementary group with the QR code and the consultation
        // address.
        if (caso.Modelo == 65) {
            // The parameters are runs of one character in the expected lengths, such as 44 for the
            // key and 40 for the hash. They satisfy the form of the address but do not match the
            // document's own key or values.
            n.infNFeSupl.qrCode = "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/"
                                  "ConsultaQRCode.aspx?chNFe=" +
                                  std::string(44, '3') + "&nVersao=100&tpAmb=2&dhEmi=" + std::string(50, 'A') +
                                  "&vNF=10.00&vICMS=1.80&digVal=" + std::string(56, 'B') +
                                  "&cIdToken=000001&cHashQRCode=" + std::string(40, 'C');
            n.infNFeSupl.urlChave = "https://www.nfce.fazenda.sp.gov.br/consulta";
        }
        O opcoes;
        // The schema requires a signature element, so it is requested here although the test signs
        // nothing.
        opcoes.GerarTagAssinatura = taSempre;
        TNFeW w(n, opcoes);
        w.Gerador().Opcoes.FormatoAlerta = FormatoCurto;
        // Number and code are given to the writer so that idCSRT and hashCSRT are written and
        // validated too.
        w.SetIdCSRT(1);
        w.SetCSRT("CODIGO");
        EXPECT_TRUE(w.GerarXml()) << ::testing::PrintToString(w.Gerador().ListaDeAlertas);
        const std::string &escrito = w.Gerador().ArquivoFormatoXML;
        // An empty text means that the schema found no errors; on failure the whole document is
        // printed.
        EXPECT_EQ(testsupport::SchemaErrors(escrito, "nfe_v" + VersionText(caso.Versao) + ".xsd"), "") << escrito;
    }
}

} // namespace
} // namespace nfe::testing
