// The items: their edge cases as one table read through XPath, the model
// keeping "SEM GTIN", and the unit values' formatting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "item_fixture.h"
#include "writer_fixture.h"

namespace nfe::testing {
namespace {

// Adds nothing to ItemTest; it gives these tests a suite name of their own while they keep the
// fixed clock.
class ItemGroupsTest : public ItemTest {};

using O = writer::TGeradorOpcoes;

// Expected when an item has more than one medicine. It is only an alert: the surplus entries are
// still written.
const char *const LimiteMed = "K01|med|Numero do item|Número de ocorrências maior que o máximo permitido - Máximo 1";

// Each row changes one thing in a base document, so a failure points to one rule. The wrong GTIN
// 7891000100104, for instance, differs from the valid 7891000100103 in its check digit alone: the
// weighted sum of the first twelve digits is 17 + 3 * 10 = 47, and 3 more reach the next multiple
// of ten.
TEST_F(ItemGroupsTest, EdgeCases) {
    // A row holds its name, the function that builds the base document, a change or nullptr for
    // none, pairs of XPath and expected text, and the expected alerts. An absent node and an empty
    // element both read as empty text in XPath, so rows about absence use count(), and the blank
    // GTIN row below 4.00 checks the count as well as the text.
    VerificarCasos({
        {"the model's item number is written, not the position",
         Documento400,
         [](TNFe &n, O &) { Prod(n).nItem = 7; },
         {{"string(//n:det[1]/@nItem)", "7"}},
         {}},
        {"a blank GTIN is SEM GTIN from 4.00 and raises nothing",
         Documento400,
         [](TNFe &n, O &) { Prod(n).cEAN = "  "; },
         {{"//n:cEAN", "SEM GTIN"}, {"//n:cEANTrib", "SEM GTIN"}},
         {}},
        {"a blank GTIN stays empty below 4.00",
         Documento310,
         nullptr,
         {{"count(//n:cEAN)", "1"}, {"//n:cEAN", ""}},
         {}},
        {"a wrong check digit raises the validator's message",
         Documento400,
         [](TNFe &n, O &) { Prod(n).cEAN = Prod(n).cEANTrib = "7891000100104"; },
         {{"//n:cEAN", "7891000100104"}},
         {"I03|cEAN|Código de Barra do Item|Código GTIN inválido.",
          "I12|cEANTrib|Código de Barra do Item Tributação|Código GTIN inválido."}},
        {"a valid GTIN raises nothing",
         Documento400,
         [](TNFe &n, O &) { Prod(n).cEAN = Prod(n).cEANTrib = "7891000100103"; },
         {{"//n:cEANTrib", "7891000100103"}},
         {}},
        {"an NCM of 4 digits",
         Documento400,
         [](TNFe &n, O &) { Prod(n).NCM = "4820"; },
         {{"//n:NCM", "4820"}},
         {"I05|NCM|Código NCM|Conteúdo inválido"}},
        {"an NCM of 2 digits", Documento400, [](TNFe &n, O &) { Prod(n).NCM = "00"; }, {{"//n:NCM", "00"}}, {}},
        {"vUnCom with ten decimals in 4.00",
         Documento400,
         [](TNFe &n, O &) { Prod(n).vUnCom = 1.5; },
         {{"//n:vUnCom", "1.5000000000"}, {"//n:vUnTrib", "10.0000000000"}},
         {}},
        {"vUnCom with four decimals in 1.10",
         Documento110,
         [](TNFe &n, O &) { Prod(n).vUnCom = 1.5; },
         {{"//n:vUnCom", "1.5000"}, {"//n:vUnTrib", "10.0000"}},
         {}},
        {"sea transport writes a zero AFRMM",
         Documento400,
         [](TNFe &n, O &) { Importacao(n, tvMaritima); },
         {{"//n:DI/n:vAFRMM", "0.00"}, {"//n:DI/n:tpViaTransp", "1"}, {"//n:adi/n:nSeqAdic", "1"}},
         {}},
        {"air transport leaves a zero AFRMM out",
         Documento400,
         [](TNFe &n, O &) { Importacao(n, tvAerea); },
         {{"count(//n:DI/n:vAFRMM)", "0"}},
         {}},
        {"an import declaration before 3.00 has none of the later fields",
         Documento200,
         [](TNFe &n, O &) { Importacao(n, tvMaritima); },
         {{"count(//n:DI/n:tpViaTransp)", "0"}, {"count(//n:DI/n:vAFRMM)", "0"}},
         {}},
        {"GLP at 100 percent with two decimals",
         Documento400,
         [](TNFe &n, O &) { GLP(n, 100); },
         {{"//n:pGLP", "100.00"}, {"//n:pGNn", "0.0000"}, {"name(//n:descANP/following-sibling::*[1])", "pGLP"}},
         {}},
        {"GLP at 45.5 percent with four decimals",
         Documento400,
         [](TNFe &n, O &) { GLP(n, 45.5); },
         {{"//n:pGLP", "45.5000"}, {"//n:vPart", "10.00"}},
         {}},
        {"fuel other than GLP has no shares",
         Documento400,
         [](TNFe &n, O &) { GLP(n, 45.5).cProdANP = 320102001; },
         {{"count(//n:pGLP)", "0"}, {"count(//n:vPart)", "0"}},
         {}},
        {"fuel before 2.00 with ICMS amounts keeps its own groups",
         Documento110,
         [](TNFe &n, O &) {
             // GLP fills UFcons and the gas shares, so their absence from the output comes from
             // the 1.10 layout and not from missing data. The path comb/UFCons matches direct
             // children only and therefore does not count the one inside ICMSCons.
             TComb &c = GLP(n, 45.5);
             c.ICMS.vICMS = D(1);
             // Differs from the "SP" that GLP puts in the fuel's own UFcons, so the check shows
             // which of the two fields was written.
             c.ICMSCons.UFcons = "RJ";
             // Set so that the zero count of encerrante proves the layout leaves it out. ICMSInter
             // is left untouched and is expected to be absent for lack of amounts.
             c.encerrante.nBico = 1;
         },
         {{"count(//n:comb/n:UFCons)", "0"},
          {"//n:ICMSComb/n:vICMS", "1.00"},
          {"//n:ICMSCons/n:UFCons", "RJ"},
          {"count(//n:ICMSInter)", "0"},
          {"count(//n:encerrante)", "0"},
          {"count(//n:pGLP)", "0"}},
         {}},
        {"fuel with the pump totaliser",
         Documento400,
         [](TNFe &n, O &) {
             // At 100 percent the fuel is otherwise complete. The sibling check requires the
             // totaliser to come directly after UFCons, with nothing between them.
             TComb &c = GLP(n, 100);
             c.encerrante.nBico = 2;
             c.encerrante.nTanque = 1;
         },
         {{"name(//n:comb/n:UFCons/following-sibling::*[1])", "encerrante"}, {"//n:encerrante/n:nBico", "2"}},
         {}},
        {"two medicines in 4.00 are both written",
         Documento400,
         [](TNFe &n, O &) {
             // Both codes are accepted, the thirteen-character one and ISENTO, so the count of
             // medicines is the only thing left to raise an alert.
             Medicamento(n, "1234567890123");
             // The reason for exemption is set on the second entry alone, hence the med[2] in the
             // path.
             Medicamento(n, "ISENTO").xMotivoIsencao = "RESOLUCAO";
         },
         {{"count(//n:med)", "2"}, {"//n:med[2]/n:xMotivoIsencao", "RESOLUCAO"}},
         {LimiteMed}},
        {"a six-character ANVISA code other than ISENTO",
         Documento400,
         [](TNFe &n, O &) { Medicamento(n, "123456"); },
         {{"//n:cProdANVISA", "123456"}},
         {"K01a|cProdANVISA|Código de Produto da ANVISA|Valor inválido."}},
        {"a medicine below 4.00 has its batch",
         Documento310,
         [](TNFe &n, O &) {
             // The code is empty because this layout describes a medicine by its batch, and the
             // row expects no cProdANVISA element. The quantity 2 comes out with three decimals,
             // as 2.000.
             TmedCollectionItem &m = Medicamento(n, "");
             m.nLote = "L1";
             m.qLote = D(2);
             m.dFab = At(2017, 1, 1);
             m.dVal = At(2018, 1, 1);
         },
         {{"//n:med/n:qLote", "2.000"}, {"count(//n:cProdANVISA)", "0"}},
         {}},
        {"a service item has no ICMS and no II",
         Documento400,
         [](TNFe &n, O &) { Servico(n).cSitTrib = ISSQNcSitTribNORMAL; },
         {{"count(//n:ICMS)", "0"}, {"count(//n:II)", "0"}, {"count(//n:ISSQN)", "1"}, {"count(//n:IPI)", "1"}},
         {}},
        {"a service list code makes a service item from 3.10",
         Documento310,
         [](TNFe &n, O &) { Servico(n); },
         {{"count(//n:ICMS)", "0"}, {"count(//n:ISSQN)", "1"}},
         {}},
        {"a service item before 3.00 has no IPI",
         Documento200,
         [](TNFe &n, O &) {
             // Servico also fills an IPI with an amount, so the zero count shows that the layout
             // drops it. The same service item in 4.00 keeps its IPI.
             TISSQN &iss = Servico(n);
             iss.cSitTrib = ISSQNcSitTribNORMAL;
             // Replaces the dotted "14.01" of Servico with the plain digits; the row expects the
             // ISSQN group and no alert.
             iss.cListServ = "1401";
         },
         {{"count(//n:IPI)", "0"}, {"count(//n:ISSQN)", "1"}},
         {}},
        {"a goods item's IPI and II come after its ICMS",
         Documento400,
         [](TNFe &n, O &) {
             // The order is checked by position: vTotTrib has to be the first child of imposto
             // although it is set last here, and II has to be the element directly after ICMS.
             n.Det[0].Imposto.II.vII = D(1);
             n.Det[0].Imposto.vTotTrib = D(2);
         },
         {{"name(//n:imposto/*[1])", "vTotTrib"}, {"name(//n:ICMS/following-sibling::*[1])", "II"}},
         {}},
        {"NFC-e in homologation names the first item",
         NFCe400,
         [](TNFe &n, O &) { n.Ide.tpAmb = taHomologacao; },
         {{"//n:xProd", "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL"}},
         {}},
        {"CEST with its scale and maker from 4.00",
         Documento400,
         [](TNFe &n, O &) {
             // The dots are removed on output, so 28.038.00 is written as 2803800.
             Prod(n).CEST = "28.038.00";
             Prod(n).indEscala = ieNaoRelevante;
             Prod(n).CNPJFab = "11222333000181";
         },
         {{"//n:CEST", "2803800"}, {"name(//n:CEST/following-sibling::*[1])", "indEscala"}, {"//n:indEscala", "N"}},
         {}},
        {"own bar codes below 4.00 are written and reported",
         Documento310,
         [](TNFe &n, O &) { Prod(n).cBarra = Prod(n).cBarraTrib = "ABC123"; },
         {{"//n:cBarra", "ABC123"}, {"//n:cBarraTrib", "ABC123"}},
         {"I03a|cBarra|Código de Barras próprio ou de terceiros|Conteúdo inválido",
          "I12a|cBarraTrib|Código de Barras próprio ou de terceiros (Tributação)|Conteúdo inválido"}},
        {"CEST below 4.00 stands alone",
         Documento310,
         [](TNFe &n, O &) {
             Prod(n).CEST = "2803800";
             // Set on purpose, so that the zero count of indEscala shows the layout leaving it out
             // rather than an empty field.
             Prod(n).indEscala = ieNaoRelevante;
         },
         {{"//n:CEST", "2803800"}, {"count(//n:indEscala)", "0"}},
         {}},
        {"an NVE code that is not two letters and four digits",
         Documento400,
         [](TNFe &n, O &) {
             // The first code is well formed and the second has a digit where its second letter
             // belongs. Both are written, and only the second raises the alert.
             Prod(n).NVE.New().NVE = "AA0001";
             Prod(n).NVE.New().NVE = "A00001";
         },
         {{"count(//n:NVE)", "2"}, {"name(//n:NCM/following-sibling::*[1])", "NVE"}},
         {"I05a|NVE|Nomenclatura de Valor Aduaneiro e Estatística|Conteúdo inválido"}},
        {"nine NVE codes",
         Documento400,
         [](TNFe &n, O &) {
             // Gives AA0000 to AA0008, one more than the eight allowed. Each code is well formed,
             // so the limit is the only alert; from i = 10 on, a code would have seven characters
             // and bring format alerts too.
             for (int i = 0; i < 9; ++i)
                 Prod(n).NVE.New().NVE = "AA000" + std::to_string(i);
         },
         {{"count(//n:NVE)", "9"}},
         {"I05a|NVE|Numero do item|Número de ocorrências maior que o máximo permitido - Máximo 8"}},
        {"a RECOPI number with wrong check digits",
         Documento400,
         [](TNFe &n, O &) { Prod(n).nRECOPI = "20110608150000001257"; },
         {{"//n:nRECOPI", "20110608150000001257"}},
         {"L109|nRECOPI|Número do RECOPI|Conteúdo inválido"}},
        {"an export with a wrong drawback and key",
         Documento400,
         [](TNFe &n, O &) {
             // The key has the full 44 digits but ends in 0, where modulus 11 over the first 43
             // gives 5. Both wrong values raise an alert, and exportInd is still written. nRE is
             // left unset and reads back as empty text.
             TdetExportCollectionItem &e = Prod(n).detExport.New();
             e.nDraw = "12345678901";
             e.chNFe = "35190658716523000119550010000012341473105820";
             e.qExport = D(1);
         },
         {{"//n:exportInd/n:qExport", "1.0000"}, {"//n:exportInd/n:nRE", ""}},
         {"I51|nDraw|Número do Drawback|Conteúdo inválido",
          "I54|chNFe|Chave de acesso das NF-e referenciadas|Conteúdo inválido"}},
        {"an export with only a drawback has no exportInd",
         Documento400,
         [](TNFe &n, O &) { Prod(n).detExport.New(); },
         {{"count(//n:detExport)", "1"}, {"count(//n:exportInd)", "0"}},
         {}},
        {"returned goods and the item's text after the taxes",
         Documento400,
         [](TNFe &n, O &) {
             // The returned share and its IPI are both set, and impostoDevol is expected as the
             // element right after imposto.
             n.Det[0].pDevol = D(100);
             n.Det[0].vIPIDevol = D(1);
             // The ampersand has to be escaped in the written XML, or the text could not be parsed
             // back as "A & B".
             n.Det[0].infAdProd = "A & B";
         },
         {{"name(//n:imposto/following-sibling::*[1])", "impostoDevol"}, {"//n:infAdProd", "A & B"}},
         {}},
        {"two NVE codes before 3.00 are written with one alert",
         Documento200,
         [](TNFe &n, O &) {
             // Both codes are well formed, so the alert is about the layout and not the format. It
             // is raised once for the item and not once per code.
             Prod(n).NVE.New().NVE = "AA0001";
             Prod(n).NVE.New().NVE = "AA0002";
         },
         {{"count(//n:NVE)", "2"}},
         {"I05a|NVE|Nomenclatura de Valor Aduaneiro e Estatística|Conteúdo inválido"}},
        {"a wrong drawback before 3.00 raises one alert",
         Documento200,
         [](TNFe &n, O &) { Importacao(n, tvMaritima).adi[0].nDraw = "12345678901"; },
         {{"//n:adi/n:nDraw", "12345678901"}},
         {"I29a|nDraw|Número do Drawback|Conteúdo inválido"}},
        {"a wrong RECOPI number before 3.00 raises one alert",
         Documento200,
         [](TNFe &n, O &) { Prod(n).nRECOPI = "20110608150000001257"; },
         {{"//n:nRECOPI", "20110608150000001257"}},
         {"L109|nRECOPI|Número do RECOPI|Conteúdo inválido"}},
        {"991 items are all written with one alert",
         Documento400,
         [](TNFe &n, O &) {
             // Starts at 2 because the base document already has one item: 990 more make 991, one
             // above the limit. The path on det[991] also checks that the last item carries its
             // own number.
             for (int i = 2; i <= 991; ++i)
                 ItemFixo(n);
         },
         {{"count(//n:det)", "991"}, {"string(//n:det[991]/@nItem)", "991"}},
         {"H02|nItem|Numero do item|Número de ocorrências maior que o máximo permitido - Máximo 990"}},
    });
}

// Writing changes the caller's document, not just the output: in 4.00 the blank codes are replaced
// in the model itself. Code that reads a GTIN after Escrever therefore sees the replacement.
TEST_F(ItemGroupsTest, BlankGtinBecomesSemGtinInTheModel) {
    TNFe n = Documento400();
    // One code is a single space and the other keeps the base document's empty value, so both
    // forms of blank are covered.
    Prod(n).cEANTrib = " ";
    Escrever(n);
    EXPECT_EQ(Prod(n).cEAN, "SEM GTIN");
    EXPECT_EQ(Prod(n).cEANTrib, "SEM GTIN");
    // The counterpart below 4.00, where the model must keep its empty code.
    TNFe antigo = Documento310();
    Escrever(antigo);
    EXPECT_EQ(Prod(antigo).cEAN, "");
}

// Unit values are written from the exact binary value, halves away from
// zero: 2.675 is stored a little below, and so rounds down at two places
// but not at four.
TEST_F(ItemGroupsTest, UnitValuesUseTheExactFormat) {
    // Dez is the text expected with the ten decimals of 4.00 and Quatro the one with the four of
    // 1.10. The value 4e-11 lies under half of the tenth decimal, 5e-11, so it rounds to zero in
    // both, and the elements are still written.
    const struct {
        double Valor;
        const char *Dez, *Quatro;
    } casos[] = {
        {1.5, "1.5000000000", "1.5000"},
        {0.1, "0.1000000000", "0.1000"},
        {2.675, "2.6750000000", "2.6750"},
        {4e-11, "0.0000000000", "0.0000"},
    };
    for (const auto &caso : casos) {
        // Names the value in a failure message, since all cases share the same two expectations.
        SCOPED_TRACE(caso.Valor);
        for (const auto &[versao, esperado] : {std::pair{400, caso.Dez}, std::pair{110, caso.Quatro}}) {
            // A fresh document is built for each pass because writing can alter the model. The
            // number only selects the builder: anything other than 400 would give the 1.10
            // document.
            TNFe n = versao == 400 ? Documento400() : Documento110();
            // Both unit values get the same number, so one expected text serves the commercial and
            // the taxable field.
            Prod(n).vUnCom = Prod(n).vUnTrib = caso.Valor;
            const Escrito e = Escrever(n);
            const Xml xml(e.XML);
            EXPECT_EQ(xml("//n:vUnCom"), esperado);
            EXPECT_EQ(xml("//n:vUnTrib"), esperado);
        }
    }
}

} // namespace
} // namespace nfe::testing
