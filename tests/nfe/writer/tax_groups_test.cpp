// An item's tax groups besides ICMS, written step by step without the item
// writer: the exact fragment and alerts of each edge, the IPI code the model
// keeps, and every form spliced into the fixed item of a complete document
// that the 4.00 and 3.10 schemas accept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nfe/writer/tax_groups.h"
#include "writer_fixture.h"
#include "xml_schema_check.h"

namespace nfe::testing {
namespace {

// Checks the writer steps for IPI, II, PIS, COFINS, their ST forms, ISSQN, ICMSUFDest and
// impostoDevol in two ways. The table test builds a document whose item has empty taxes, lets the
// row change that item and the options, calls a single step through a hand-made context, and
// compares text and alerts exactly. The last test sends filled items through the whole writer and
// validates the XML against the schema of its layout. Steps may write back into the document, so
// each row starts from a new one, and one test reuses a document on purpose to check that a second
// run gives the same text.
class TaxGroupsTest : public WriterTest {};

using O = writer::TGeradorOpcoes;
using Passo = void (*)(WriterContext &, int);
using rtl::Currency;

// Goes through FromExtended so the tables can give amounts as plain decimals such as 1.65.
// Currency is a fixed-point type with four decimals, which is enough for the rates and amounts
// used here.
Currency D(double v) {
    return Currency::FromExtended(v);
}

// A document of layout `Versao` and model `Modelo` with the fixed item,
// whose taxes besides ICMS start empty.
TNFe ComUmItem(int Versao, int Modelo = 55) {
    // The base is the 4.00 document whatever layout is asked for. The layout and the model are
    // then overwritten, so fields that the base fills for 4.00 stay in the model unless they are
    // removed below.
    TNFe n = Documento400();
    // Layouts are passed as hundredths, so 310 becomes 3.10. Gerar turns the number back into
    // hundredths with VersionHundredths before it picks the rate format.
    n.infNFe.SetVersao(Versao / 100.0);
    n.Ide.modelo = Modelo;
    // Before 4.00 an NF-e carries no payments.
    if (Versao < 400 && Modelo == 55)
        n.pag.Clear();
    // This is a reference into the document, so the assignments below change the item itself. The
    // base document must therefore already hold at least one item.
    TImposto &imposto = n.Det[0].Imposto;
    // The copy is needed because the next line resets the whole tax object. A reference here would
    // see the ICMS data wiped together with the rest.
    const TICMS icms = imposto.ICMS;
    // A fresh TImposto puts every other tax back to its defaults, so a group in the output comes
    // from the row's own changes or from how the step treats default values.
    imposto = TImposto();
    imposto.ICMS = icms;
    return n;
}

// What one run leaves behind: the text written and the alerts in the order they were raised. Both
// are compared whole, so an additional alert or a moved tag fails the test.
struct Fragmento {
    std::string XML;
    std::vector<std::string> Alertas;
};

// Runs the steps on item 0 as the writer's run would, into a fresh writer.
Fragmento Gerar(TNFe &n, const std::vector<Passo> &Passos, const O &Opcoes = {}) {
    // The generator lives only for this call. Text and alerts of an earlier run therefore cannot
    // mix with those of the next one, even when the same document is passed again.
    TGerador g;
    // The short format makes each alert one string of parts separated by bars: identifier, tag,
    // description and message. The expected alerts in the tables are written in that form, so this
    // has to be set before a step runs.
    g.Opcoes.FormatoAlerta = FormatoCurto;
    // Taken from the document and not from a parameter, so the layout the steps see always agrees
    // with the one stored in the model.
    const int versao = VersionHundredths(n.infNFe.Versao());
    // The steps write into g and may change n through this context, which is why the results can
    // be read from g afterwards and why the caller's document can come back altered.
    WriterContext ctx{n, g, Opcoes, SharedMunicipalityLookup(), versao, RateFormatOf(versao), 0, 0, ""};
    for (Passo p : Passos)
        p(ctx, 0);
    return {g.ArquivoFormatoXML, g.ListaDeAlertas};
}

// One row of the table. Mudar is a plain function pointer, so its lambda cannot capture anything
// and must work on the item and options it is given. An empty Fragmento means the step must leave
// the group out altogether.
struct Caso {
    const char *Nome;
    int Versao;
    int Modelo;
    Passo Gerar;
    void (*Mudar)(TDetCollectionItem &, O &);
    const char *Fragmento;
    std::vector<std::string> Alertas;
};

// Expected when an item fills both the base and rate pair and the quantity and unit value pair of
// IPI. The alert does not stop the group from being written.
const char *const AlertaIPI = "O07|IPITrib|IPI Tributável|As TAG <vBC> e <pIPI> não podem ser informadas em conjunto "
                              "com as TAG <qUnid> e <vUnid>";

// Each row pins one decision of one step: whether the group appears, which form it takes, how many
// decimals its rates have, or which alert it raises. Neighbouring rows often differ in a single
// input, so a failure points to the condition that changed.
TEST_F(TaxGroupsTest, EdgeCases) {
    const Caso casos[] = {
        // IPI
        {"an NFC-e has no IPI",
         400,
         65,
         GerarGrupoIPI,
         [](TDetCollectionItem &d, O &) {
             // The IPI is filled with a code, a base and an amount, so the empty result is due to
             // model 65 and not to missing values.
             d.Imposto.IPI.CST = ipi50;
             d.Imposto.IPI.vBC = D(100);
             d.Imposto.IPI.vIPI = D(10);
         },
         "",
         {}},
        {"an IPI never filled in writes nothing", 400, 55, GerarGrupoIPI, [](TDetCollectionItem &, O &) {}, "", {}},
        {"not taxed: cEnq 999 and IPINT",
         400,
         55,
         GerarGrupoIPI,
         [](TDetCollectionItem &d, O &) { d.Imposto.IPI.CST = ipi52; },
         "<IPI><cEnq>999</cEnq><IPINT><CST>52</CST></IPINT></IPI>",
         {}},
        {"not taxed, with the option off",
         400,
         55,
         GerarGrupoIPI,
         [](TDetCollectionItem &d, O &o) {
             // Same code as the row before, which writes IPINT. Only the options differ, so the
             // empty result comes from them.
             d.Imposto.IPI.CST = ipi52;
             o = O(false, false, false);
         },
         "",
         {}},
        {"both pairs: the alert and the quantity form",
         400,
         55,
         GerarGrupoIPI,
         [](TDetCollectionItem &d, O &) {
             // Only the base of the rate pair is set and pIPI stays zero, yet that is enough to
             // count as both pairs. The quantity form wins: 10 units at 2.00 give the 20.00 in
             // vIPI, and vBC is left out.
             TIPI &i = d.Imposto.IPI;
             i.CST = ipi50;
             i.qUnid = D(10);
             i.vUnid = D(2);
             i.vBC = D(100);
             i.vIPI = D(20);
         },
         "<IPI><cEnq>999</cEnq><IPITrib><CST>50</CST><qUnid>10.0000</qUnid><vUnid>2.0000</vUnid><vIPI>20.00</vIPI>"
         "</IPITrib></IPI>",
         {AlertaIPI}},
        {"rate form with the stamp fields; clEnq only before 4.00",
         400,
         55,
         GerarGrupoIPI,
         [](TDetCollectionItem &d, O &) {
             // clEnq is filled but must not appear at 4.00. The given cEnq of 301 is written as it
             // is, since 999 stands in only for an empty one. The amount is 5% of 100.
             TIPI &i = d.Imposto.IPI;
             i.clEnq = "ABC";
             i.CNPJProd = "11222333000181";
             i.cSelo = "SELO1";
             i.qSelo = 3;
             i.cEnq = "301";
             i.CST = ipi99;
             i.vBC = D(100);
             i.pIPI = D(5);
             i.vIPI = D(5);
         },
         "<IPI><CNPJProd>11222333000181</CNPJProd><cSelo>SELO1</cSelo><qSelo>3</qSelo><cEnq>301</cEnq><IPITrib>"
         "<CST>99</CST><vBC>100.00</vBC><pIPI>5.0000</pIPI><vIPI>5.00</vIPI></IPITrib></IPI>",
         {}},
        {"clEnq at 3.00, with the rate in two decimals",
         300,
         55,
         GerarGrupoIPI,
         [](TDetCollectionItem &d, O &) {
             // The counterpart of the row above: at 3.00 the same clEnq is written, ahead of cEnq.
             // The rate of 5 comes out as 5.00 here and as 5.0000 at 4.00.
             TIPI &i = d.Imposto.IPI;
             i.clEnq = "ABC";
             i.CST = ipi00;
             i.vBC = D(100);
             i.pIPI = D(5);
             i.vIPI = D(5);
         },
         "<IPI><clEnq>ABC</clEnq><cEnq>999</cEnq><IPITrib><CST>00</CST><vBC>100.00</vBC><pIPI>5.00</pIPI>"
         "<vIPI>5.00</vIPI></IPITrib></IPI>",
         {}},
        // II
        {"an import CFOP writes II even with zeros",
         400,
         55,
         GerarGrupoII,
         [](TDetCollectionItem &d, O &) { d.Prod.CFOP = "3102"; },
         "<II><vBC>0.00</vBC><vDespAdu>0.00</vDespAdu><vII>0.00</vII><vIOF>0.00</vIOF></II>",
         {}},
        {"no II on a domestic CFOP with zeros", 400, 55, GerarGrupoII, [](TDetCollectionItem &, O &) {}, "", {}},
        {"II with values",
         400,
         55,
         GerarGrupoII,
         [](TDetCollectionItem &d, O &) {
             // The CFOP is left as the fixed item has it, so the values alone must bring the group
             // in. The two fields not set are still written, as 0.00.
             d.Imposto.II.vBc = D(200);
             d.Imposto.II.vIOF = D(1.5);
         },
         "<II><vBC>200.00</vBC><vDespAdu>0.00</vDespAdu><vII>0.00</vII><vIOF>1.50</vIOF></II>",
         {}},
        // PIS and COFINS
        {"an NFC-e with pis01 and zeros has no PIS", 400, 65, GerarGrupoPIS, [](TDetCollectionItem &, O &) {}, "", {}},
        {"an NFC-e with pis50 and zeros has no PIS",
         400,
         65,
         GerarGrupoPIS,
         [](TDetCollectionItem &d, O &) { d.Imposto.PIS.CST = pis50; },
         "",
         {}},
        {"an NFC-e with pis07 writes PISNT",
         400,
         65,
         GerarGrupoPIS,
         [](TDetCollectionItem &d, O &) { d.Imposto.PIS.CST = pis07; },
         "<PIS><PISNT><CST>07</CST></PISNT></PIS>",
         {}},
        {"an NFC-e with pis49 and zeros writes PISOutr",
         400,
         65,
         GerarGrupoPIS,
         [](TDetCollectionItem &d, O &) { d.Imposto.PIS.CST = pis49; },
         "<PIS><PISOutr><CST>49</CST><vBC>0.00</vBC><pPIS>0.0000</pPIS><vPIS>0.00</vPIS></PISOutr></PIS>",
         {}},
        {"an NF-e with pis01 and zeros writes PISAliq",
         400,
         55,
         GerarGrupoPIS,
         [](TDetCollectionItem &, O &) {},
         "<PIS><PISAliq><CST>01</CST><vBC>0.00</vBC><pPIS>0.0000</pPIS><vPIS>0.00</vPIS></PISAliq></PIS>",
         {}},
        {"pis03 by quantity ignores the rate pair",
         400,
         55,
         GerarGrupoPIS,
         [](TDetCollectionItem &d, O &) {
             // The base of 100 is filled and yet neither written nor reported, because code 03
             // already fixes the quantity form. The amount is 5 times 0.5, or 2.50.
             TPIS &p = d.Imposto.PIS;
             p.CST = pis03;
             p.vBC = D(100);
             p.qBCProd = D(5);
             p.vAliqProd = D(0.5);
             p.vPIS = D(2.5);
         },
         "<PIS><PISQtde><CST>03</CST><qBCProd>5.0000</qBCProd><vAliqProd>0.5000</vAliqProd><vPIS>2.50</vPIS>"
         "</PISQtde></PIS>",
         {}},
        {"pis99 with both pairs: the alert and the quantity form",
         400,
         55,
         GerarGrupoPIS,
         [](TDetCollectionItem &d, O &) {
             // Code 99 can go by rate or by quantity, so here filling both pairs is a conflict,
             // unlike in the pis03 row. The quantity form is kept, and vPIS is 5 times 0.5, not
             // 1.65% of 100.
             TPIS &p = d.Imposto.PIS;
             p.CST = pis99;
             p.vBC = D(100);
             p.pPIS = D(1.65);
             p.qBCProd = D(5);
             p.vAliqProd = D(0.5);
             p.vPIS = D(2.5);
         },
         "<PIS><PISOutr><CST>99</CST><qBCProd>5.0000</qBCProd><vAliqProd>0.5000</vAliqProd><vPIS>2.50</vPIS>"
         "</PISOutr></PIS>",
         {"Q05|PISOutr|Grupo PIS outras operações|As TAG <vBC> e <pPIS> não podem ser informadas em conjunto com "
          "as TAG <qBCProd> e <vAliqProd>"}},
        {"cof02 by rate",
         310,
         55,
         GerarGrupoCOFINS,
         [](TDetCollectionItem &d, O &) {
             // At 3.10 the rate already has four decimals, so 7.6 is written as 7.6000. The amount
             // keeps two.
             TCOFINS &c = d.Imposto.COFINS;
             c.CST = cof02;
             c.vBC = D(100);
             c.pCOFINS = D(7.6);
             c.vCOFINS = D(7.6);
         },
         "<COFINS><COFINSAliq><CST>02</CST><vBC>100.00</vBC><pCOFINS>7.6000</pCOFINS><vCOFINS>7.60</vCOFINS>"
         "</COFINSAliq></COFINS>",
         {}},
        {"cof03 by quantity",
         400,
         55,
         GerarGrupoCOFINS,
         [](TDetCollectionItem &d, O &) {
             // The COFINS twin of the pis03 row: 5 units at 1.0000 give 5.00.
             TCOFINS &c = d.Imposto.COFINS;
             c.CST = cof03;
             c.qBCProd = D(5);
             c.vAliqProd = D(1);
             c.vCOFINS = D(5);
         },
         "<COFINS><COFINSQtde><CST>03</CST><qBCProd>5.0000</qBCProd><vAliqProd>1.0000</vAliqProd>"
         "<vCOFINS>5.00</vCOFINS></COFINSQtde></COFINS>",
         {}},
        {"cof09 not taxed",
         400,
         55,
         GerarGrupoCOFINS,
         [](TDetCollectionItem &d, O &) { d.Imposto.COFINS.CST = cof09; },
         "<COFINS><COFINSNT><CST>09</CST></COFINSNT></COFINS>",
         {}},
        {"cof49 by rate",
         400,
         55,
         GerarGrupoCOFINS,
         [](TDetCollectionItem &d, O &) {
             // With the quantity pair left at zero, COFINSOutr takes the rate form, and no alert
             // is expected. Compare the next row, where a quantity is present.
             TCOFINS &c = d.Imposto.COFINS;
             c.CST = cof49;
             c.vBC = D(100);
             c.pCOFINS = D(7.6);
             c.vCOFINS = D(7.6);
         },
         "<COFINS><COFINSOutr><CST>49</CST><vBC>100.00</vBC><pCOFINS>7.6000</pCOFINS><vCOFINS>7.60</vCOFINS>"
         "</COFINSOutr></COFINS>",
         {}},
        {"cof99 with both pairs",
         400,
         55,
         GerarGrupoCOFINS,
         [](TDetCollectionItem &d, O &) {
             // pCOFINS stays zero, so a base alone is enough for the rate pair to count as filled.
             // The form written is still the quantity one, with 5 times 1 as the amount.
             TCOFINS &c = d.Imposto.COFINS;
             c.CST = cof99;
             c.vBC = D(100);
             c.qBCProd = D(5);
             c.vAliqProd = D(1);
             c.vCOFINS = D(5);
         },
         "<COFINS><COFINSOutr><CST>99</CST><qBCProd>5.0000</qBCProd><vAliqProd>1.0000</vAliqProd>"
         "<vCOFINS>5.00</vCOFINS></COFINSOutr></COFINS>",
         {"S05|COFINSOutr|Grupo PIS outras operações|As TAG <vBC> e <pCOFINS> não podem ser informadas em conjunto "
          "com as TAG <qBCProd> e <vAliqProd>"}},
        // PISST and COFINSST
        {"no PISST without values", 400, 55, GerarGrupoPISST, [](TDetCollectionItem &, O &) {}, "", {}},
        {"PISST with only its amount keeps it in the quantity form",
         400,
         55,
         GerarGrupoPISST,
         [](TDetCollectionItem &d, O &) { d.Imposto.PISST.vPIS = D(5); },
         "<PISST><qBCProd>0.0000</qBCProd><vAliqProd>0.0000</vAliqProd><vPIS>5.00</vPIS></PISST>",
         {"R04|qBCProd|BC da CIDE|Nenhum valor informado"}},
        {"COFINSST with only its amount keeps it in the quantity form",
         400,
         55,
         GerarGrupoCOFINSST,
         [](TDetCollectionItem &d, O &) { d.Imposto.COFINSST.vCOFINS = D(7); },
         "<COFINSST><qBCProd>0.0000</qBCProd><vAliqProd>0.0000</vAliqProd><vCOFINS>7.00</vCOFINS></COFINSST>",
         {"T04|qBCProd|BC da CIDE|Nenhum valor informado"}},
        {"PISST by quantity, with its indicator from 4.00",
         400,
         55,
         GerarGrupoPISST,
         [](TDetCollectionItem &d, O &) {
             // The indicator follows the amount at the end of the group, and ispPISSTCompoe is
             // written as 1. The next row sets the same indicator at 3.10, where it must vanish.
             TPISST &p = d.Imposto.PISST;
             p.qBCProd = D(5);
             p.vAliqProd = D(0.5);
             p.vPIS = D(2.5);
             p.indSomaPISST = ispPISSTCompoe;
         },
         "<PISST><qBCProd>5.0000</qBCProd><vAliqProd>0.5000</vAliqProd><vPIS>2.50</vPIS>"
         "<indSomaPISST>1</indSomaPISST></PISST>",
         {}},
        {"no indicator before 4.00",
         310,
         55,
         GerarGrupoPISST,
         [](TDetCollectionItem &d, O &) {
             // The indicator is filled on purpose, so its absence from the expected text shows
             // that the layout drops it. The rate form is used because only the base and rate are
             // set.
             TPISST &p = d.Imposto.PISST;
             p.vBc = D(100);
             p.pPis = D(1.65);
             p.vPIS = D(1.65);
             p.indSomaPISST = ispPISSTCompoe;
         },
         "<PISST><vBC>100.00</vBC><pPIS>1.6500</pPIS><vPIS>1.65</vPIS></PISST>",
         {}},
        {"COFINSST with both pairs: the alert and the rate form",
         400,
         55,
         GerarGrupoCOFINSST,
         [](TDetCollectionItem &d, O &) {
             // A conflict is settled the other way round here: the rate form is written, while
             // IPITrib, PISOutr and COFINSOutr fall back to quantity. The indicator is written
             // even for the value that does not add to the total, as 0.
             TCOFINSST &c = d.Imposto.COFINSST;
             c.vBC = D(100);
             c.pCOFINS = D(7.6);
             c.qBCProd = D(5);
             c.vAliqProd = D(1);
             c.vCOFINS = D(7.6);
             c.indSomaCOFINSST = iscCOFINSSTNaoCompoe;
         },
         "<COFINSST><vBC>100.00</vBC><pCOFINS>7.6000</pCOFINS><vCOFINS>7.60</vCOFINS>"
         "<indSomaCOFINSST>0</indSomaCOFINSST></COFINSST>",
         {"T01|COFINSST|Grupo de COFINS Substituição Tributária|As TAG <vBC> e <pCOFINS> não podem ser informadas "
          "em conjunto com as TAG <qBCProd> e <vAliqProd>"}},
        // ISSQN
        {"ISSQN at 3.10 keeps the five-character service code",
         310,
         55,
         GerarGrupoISSQN,
         [](TDetCollectionItem &d, O &o) {
             // The code 14.01 keeps its dot and raises no alert under the same options that report
             // an unknown code in the next row. Setting iiNao yields 2 for indIncentivo, while an
             // untouched field yields 1 in the 4.00 rows below.
             TISSQN &i = d.Imposto.ISSQN;
             i.vBC = D(100);
             i.vAliq = D(5);
             i.vISSQN = D(5);
             i.cMunFG = 3550308;
             i.cListServ = "14.01";
             i.indISS = iiExigivel;
             i.indIncentivo = iiNao;
             o = O(true, false, true);
         },
         "<ISSQN><vBC>100.00</vBC><vAliq>5.0000</vAliq><vISSQN>5.00</vISSQN><cMunFG>3550308</cMunFG>"
         "<cListServ>14.01</cListServ><indISS>1</indISS><indIncentivo>2</indIncentivo></ISSQN>",
         {}},
        {"an unknown service item is reported when asked",
         400,
         55,
         GerarGrupoISSQN,
         [](TDetCollectionItem &d, O &o) {
             // The base, rate and amount are zero, but the municipality and the service code are
             // enough for the group to be written. The unknown code is reported and still goes
             // into the XML unchanged.
             TISSQN &i = d.Imposto.ISSQN;
             i.cMunFG = 3550308;
             i.cListServ = "98.76";
             o = O(true, false, true);
         },
         "<ISSQN><vBC>0.00</vBC><vAliq>0.0000</vAliq><vISSQN>0.00</vISSQN><cMunFG>3550308</cMunFG>"
         "<cListServ>98.76</cListServ><indISS>1</indISS><indIncentivo>1</indIncentivo></ISSQN>",
         {"U06|cListServ|Lista Prestação de Serviços|Conteúdo inválido"}},
        {"ISSQN at 2.00: cSitTrib, and the 3.10 code is too long",
         200,
         55,
         GerarGrupoISSQN,
         [](TDetCollectionItem &d, O &) {
             // The five characters of 14.01 exceed what 2.00 allows, and the alert quotes the
             // value in brackets. The code is written in full, not cut. The rate has two decimals
             // at this layout.
             TISSQN &i = d.Imposto.ISSQN;
             i.cMunFG = 3550308;
             i.cListServ = "14.01";
             i.cSitTrib = ISSQNcSitTribNORMAL;
         },
         "<ISSQN><vBC>0.00</vBC><vAliq>0.00</vAliq><vISSQN>0.00</vISSQN><cMunFG>3550308</cMunFG>"
         "<cListServ>14.01</cListServ><cSitTrib>N</cSitTrib></ISSQN>",
         {"U06|cListServ|Lista Prestação de Serviços|Tamanho maior que o máximo permitido [14.01]"}},
        {"ISSQN at 3.00: neither cSitTrib nor indISS",
         300,
         55,
         GerarGrupoISSQN,
         [](TDetCollectionItem &d, O &) {
             // cSitTrib is filled to show that 3.00 leaves it out, although 2.00 writes it. The
             // service code has four characters, so no length alert is expected.
             TISSQN &i = d.Imposto.ISSQN;
             i.cMunFG = 3550308;
             i.cListServ = "1401";
             i.cSitTrib = ISSQNcSitTribNORMAL;
         },
         "<ISSQN><vBC>0.00</vBC><vAliq>0.00</vAliq><vISSQN>0.00</vISSQN><cMunFG>3550308</cMunFG>"
         "<cListServ>1401</cListServ></ISSQN>",
         {}},
        {"a zero cMunFG is seven zeros and reported",
         400,
         55,
         GerarGrupoISSQN,
         [](TDetCollectionItem &d, O &) {
             // The base of 10 makes the group appear while the municipality is missing. The zero
             // is padded to seven digits so the tag keeps its width, and the alert tells the user.
             TISSQN &i = d.Imposto.ISSQN;
             i.vBC = D(10);
             i.cListServ = "14.01";
         },
         "<ISSQN><vBC>10.00</vBC><vAliq>0.0000</vAliq><vISSQN>0.00</vISSQN><cMunFG>0000000</cMunFG>"
         "<cListServ>14.01</cListServ><indISS>1</indISS><indIncentivo>1</indIncentivo></ISSQN>",
         {"U05|cMunFG|Código do Município FG|Conteúdo inválido"}},
        {"no ISSQN without values", 400, 55, GerarGrupoISSQN, [](TDetCollectionItem &, O &) {}, "", {}},
        // ICMSUFDest and impostoDevol
        {"ICMSUFDest at 3.10: no FCP base, interstate rate in two places",
         310,
         55,
         GerarGrupoICMSUFDest,
         [](TDetCollectionItem &d, O &) {
             // The FCP base is filled but has no tag at 3.10. The rates have four decimals except
             // pICMSInter, which has two. The amount is the difference of 18 and 12, so 6% of 100,
             // with the whole share going to the destination.
             TICMSUFDest &u = d.Imposto.ICMSUFDest;
             u.vBCUFDest = D(100);
             u.vBCFCPUFDest = D(100);
             u.pICMSUFDest = D(18);
             u.pICMSInter = D(12);
             u.pICMSInterPart = D(100);
             u.vICMSUFDest = D(6);
         },
         "<ICMSUFDest><vBCUFDest>100.00</vBCUFDest><pFCPUFDest>0.0000</pFCPUFDest><pICMSUFDest>18.0000</pICMSUFDest>"
         "<pICMSInter>12.00</pICMSInter><pICMSInterPart>100.0000</pICMSInterPart><vFCPUFDest>0.00</vFCPUFDest>"
         "<vICMSUFDest>6.00</vICMSUFDest><vICMSUFRemet>0.00</vICMSUFRemet></ICMSUFDest>",
         {}},
        {"ICMSUFDest at 4.00 has the FCP base",
         400,
         55,
         GerarGrupoICMSUFDest,
         [](TDetCollectionItem &d, O &) {
             // The same FCP base now gets its tag, right after vBCUFDest. That one is zero and is
             // written all the same. The FCP amount is 2% of 100.
             TICMSUFDest &u = d.Imposto.ICMSUFDest;
             u.vBCFCPUFDest = D(100);
             u.pFCPUFDest = D(2);
             u.pICMSInterPart = D(100);
             u.vFCPUFDest = D(2);
         },
         "<ICMSUFDest><vBCUFDest>0.00</vBCUFDest><vBCFCPUFDest>100.00</vBCFCPUFDest><pFCPUFDest>2.0000</pFCPUFDest>"
         "<pICMSUFDest>0.0000</pICMSUFDest><pICMSInter>0.00</pICMSInter><pICMSInterPart>100.0000</pICMSInterPart>"
         "<vFCPUFDest>2.00</vFCPUFDest><vICMSUFDest>0.00</vICMSUFDest><vICMSUFRemet>0.00</vICMSUFRemet>"
         "</ICMSUFDest>",
         {}},
        {"impostoDevol: the percentage in two places at every layout",
         400,
         55,
         GerarGrupoImpostoDevol,
         [](TDetCollectionItem &d, O &) {
             // Both fields belong to the item itself and not to its tax object. The percentage
             // stays at two decimals even at 4.00, where the rates of the other groups mostly have
             // four.
             d.pDevol = D(50);
             d.vIPIDevol = D(5);
         },
         "<impostoDevol><pDevol>50.00</pDevol><IPI><vIPIDevol>5.00</vIPIDevol></IPI></impostoDevol>",
         {}},
    };
    // The cases share nothing. Each one gets a new document and default options, so a value that a
    // step writes back cannot reach the next row, and rows can be added or moved freely.
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.Nome);
        TNFe n = ComUmItem(caso.Versao, caso.Modelo);
        O opcoes;
        // Has to run before the step, and changes the options as well as the item, because some
        // rows replace the options as a whole.
        caso.Mudar(n.Det[0], opcoes);
        const Fragmento f = Gerar(n, {caso.Gerar}, opcoes);
        // The whole string is compared, so tag order, decimals and stray text all count. Both
        // checks are EXPECT, so a wrong fragment does not hide a wrong alert.
        EXPECT_EQ(f.XML, caso.Fragmento);
        EXPECT_EQ(f.Alertas, caso.Alertas);
    }
}

// The step stores the default code 999 in the caller's document when it finds cEnq empty. The
// second run therefore starts from a different state, with the code already filled, and must still
// write the same text.
TEST_F(TaxGroupsTest, EmptyIpiCodeIsKeptAsWrittenAndTheRunRepeats) {
    TNFe n = ComUmItem(400);
    n.Det[0].Imposto.IPI.CST = ipi50;
    n.Det[0].Imposto.IPI.vIPI = D(1);
    // The document is passed by reference, so the check on the next line sees what the step
    // changed in it.
    const Fragmento primeiro = Gerar(n, {GerarGrupoIPI});
    EXPECT_EQ(n.Det[0].Imposto.IPI.cEnq, "999");
    EXPECT_NE(primeiro.XML.find("<cEnq>999</cEnq>"), std::string::npos);
    EXPECT_EQ(Gerar(n, {GerarGrupoIPI}).XML, primeiro.XML);
}

// The table test shows what each step writes alone. This one shows that the pieces also fit at
// their place in a full document, with the schema as judge of order, decimals and allowed
// combinations.
TEST_F(TaxGroupsTest, EveryFormValidatesInADocument) {
    // Alertas is a count here and not a list, since the texts are already pinned by the table
    // test. No options are passed to Mudar, because every form uses the same ones.
    struct Forma {
        const char *Nome;
        void (*Mudar)(TDetCollectionItem &);
        std::size_t Alertas;
    } formas[] = {
        {"IPITrib by rate, II, PIS and COFINS by rate",
         [](TDetCollectionItem &d) {
             // The import CFOP and a value both ask for the II group. PIS and COFINS are left at
             // their defaults. The IPI amount is 5% of 10, or 0.50.
             d.Prod.CFOP = "3102";
             TIPI &i = d.Imposto.IPI;
             i.CNPJProd = "11222333000181";
             i.cSelo = "SELO1";
             i.qSelo = 3;
             i.CST = ipi50;
             i.vBC = D(10);
             i.pIPI = D(5);
             i.vIPI = D(0.5);
             d.Imposto.II.vII = D(1);
         },
         0},
        {"IPITrib by quantity, PIS and COFINS by quantity",
         [](TDetCollectionItem &d) {
             // One unit at 0.5 gives the IPI amount of 0.50. Codes 03 of PIS and COFINS pick their
             // quantity groups, each with one unit as the base.
             TIPI &i = d.Imposto.IPI;
             i.cEnq = "301";
             i.CST = ipi00;
             i.qUnid = D(1);
             i.vUnid = D(0.5);
             i.vIPI = D(0.5);
             d.Imposto.PIS.CST = pis03;
             d.Imposto.PIS.qBCProd = D(1);
             d.Imposto.PIS.vAliqProd = D(0.1);
             d.Imposto.PIS.vPIS = D(0.1);
             d.Imposto.COFINS.CST = cof03;
             d.Imposto.COFINS.qBCProd = D(1);
             d.Imposto.COFINS.vAliqProd = D(0.3);
             d.Imposto.COFINS.vCOFINS = D(0.3);
         },
         0},
        {"IPINT, PIS and COFINS not taxed",
         [](TDetCollectionItem &d) {
             // Codes alone are enough for these three groups, as they carry no amounts.
             d.Imposto.IPI.CST = ipi53;
             d.Imposto.PIS.CST = pis06;
             d.Imposto.COFINS.CST = cof06;
         },
         0},
        {"PIS and COFINS others by rate, PISST by rate, COFINSST by quantity",
         [](TDetCollectionItem &d) {
             // 1.65% of 10 is 0.165, given as 0.17 because the amount has two decimals. PIS goes
             // by rate and COFINS by quantity here, so both shapes of the group for other
             // operations reach the schema.
             d.Imposto.PIS.CST = pis49;
             d.Imposto.PIS.vBC = D(10);
             d.Imposto.PIS.pPIS = D(1.65);
             d.Imposto.PIS.vPIS = D(0.17);
             d.Imposto.COFINS.CST = cof99;
             d.Imposto.COFINS.qBCProd = D(1);
             d.Imposto.COFINS.vAliqProd = D(0.3);
             d.Imposto.COFINS.vCOFINS = D(0.3);
             d.Imposto.PISST.vBc = D(10);
             d.Imposto.PISST.pPis = D(1.65);
             d.Imposto.PISST.vPIS = D(0.17);
             // The indicators are set for both layouts. At 3.10 the writer leaves them out, as the
             // table test shows for PISST, so the same form can be validated twice.
             d.Imposto.PISST.indSomaPISST = ispPISSTCompoe;
             d.Imposto.COFINSST.qBCProd = D(1);
             d.Imposto.COFINSST.vAliqProd = D(0.3);
             d.Imposto.COFINSST.vCOFINS = D(0.3);
             d.Imposto.COFINSST.indSomaCOFINSST = iscCOFINSSTNaoCompoe;
         },
         0},
        {"PISST and COFINSST with only their amounts",
         [](TDetCollectionItem &d) {
             // One alert is expected from each of the two groups, for an amount without any base.
             // The zeros written in the quantity form keep the document valid.
             d.Imposto.PISST.vPIS = D(0.17);
             d.Imposto.COFINSST.vCOFINS = D(0.76);
         },
         2},
        {"ISSQN with every field",
         [](TDetCollectionItem &d) {
             // The optional tags are filled as well, so their order is checked too. The amount is
             // 5% of 10, or 0.50.
             TISSQN &i = d.Imposto.ISSQN;
             i.vBC = D(10);
             i.vAliq = D(5);
             i.vISSQN = D(0.5);
             i.cMunFG = 3550308;
             i.cListServ = "14.01";
             i.vDeducao = D(1);
             i.vOutro = D(1);
             i.vDescIncond = D(1);
             i.vDescCond = D(1);
             i.vISSRet = D(0.1);
             i.indISS = iiExigivel;
             i.cServico = "1401";
             i.cMun = 3550308;
             i.cPais = 1058;
             i.nProcesso = "123";
             i.indIncentivo = iiNao;
         },
         0},
        {"ICMSUFDest and impostoDevol",
         [](TDetCollectionItem &d) {
             // The amounts follow from the base of 10: 2% for FCP gives 0.20, and the difference
             // of 18 and 12 gives 0.60.
             TICMSUFDest &u = d.Imposto.ICMSUFDest;
             u.vBCUFDest = D(10);
             u.vBCFCPUFDest = D(10);
             u.pFCPUFDest = D(2);
             u.pICMSUFDest = D(18);
             u.pICMSInter = D(12);
             u.pICMSInterPart = D(100);
             u.vFCPUFDest = D(0.2);
             u.vICMSUFDest = D(0.6);
             d.pDevol = D(100);
             d.vIPIDevol = D(1);
         },
         0},
    };
    // Every form runs at both layouts, so the list must hold only data that both can carry or that
    // the writer drops for the older one.
    for (const int versao : {400, 310}) {
        for (const Forma &forma : formas) {
            SCOPED_TRACE(std::string(forma.Nome) + " at " + std::to_string(versao));
            TNFe n = ComUmItem(versao);
            forma.Mudar(n.Det[0]);
            O opcoes;
            // The NF-e schema requires a Signature element, so the option asks for the tag in
            // these documents, which are not signed here.
            opcoes.GerarTagAssinatura = taSempre;
            const Escrito e = Escrever(n, opcoes);
            EXPECT_EQ(e.Alertas.size(), forma.Alertas) << ::testing::PrintToString(e.Alertas);
            // The schema file is chosen by the layout of the run. An empty string means no errors,
            // and the XML is printed on failure because the error text alone rarely shows the
            // place.
            EXPECT_EQ(testsupport::SchemaErrors(e.XML, "nfe_v" + VersionText(versao) + ".xsd"), "") << e.XML;
        }
    }
}

} // namespace
} // namespace nfe::testing
