// The items: their edge cases as one table read through XPath, the model
// keeping "SEM GTIN", the unit values' formatting, and an item with every
// product sub-group in documents the 4.00 and 3.10 schemas accept.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "nfe/document/nfe_reader.h"
#include "nfe/document/xml_well_formed.h"
#include "nfe/writer/group_context.h"
#include "platform/rtl/clock.h"
#include "writer_fixture.h"
#include "xml_schema_check.h"

namespace nfe::testing {
namespace {

// The drawback and export registration checks take the year from the
// clock: the tests run in 2021.
class ItemGroupsTest : public WriterTest {
protected:
    void SetUp() override {
        WriterTest::SetUp();
        rtl::SetCurrentClock(&FClock);
    }
    void TearDown() override {
        rtl::SetCurrentClock(nullptr);
        WriterTest::TearDown();
    }

private:
    rtl::FixedClock FClock{rtl::DateTimeToUnixMs(rtl::EncodeDate(2021, 6, 15) + 0.5)};
};

using O = writer::TGeradorOpcoes;
using rtl::Currency;

Currency D(double v) {
    return Currency::FromExtended(v);
}

TProd &Prod(TNFe &n) {
    return n.Det[0].Prod;
}

// A version 1.10 document: its layout writes unit values with four decimals.
TNFe Documento110() {
    TNFe n = Documento200();
    n.infNFe.SetVersao(1.10);
    return n;
}

TDICollectionItem &Importacao(TNFe &n, TnfxTipoViaTransp Via) {
    TDICollectionItem &di = Prod(n).DI.New();
    di.nDi = "1234567890";
    di.dDi = At(2019, 5, 2);
    di.xLocDesemb = "SANTOS";
    di.UFDesemb = "SP";
    di.dDesemb = At(2019, 5, 3);
    di.tpViaTransp = Via;
    di.tpIntermedio = tiContaPropria;
    di.cExportador = "EXP1";
    TAdiCollectionItem &adi = di.adi.New();
    adi.nAdicao = 1;
    adi.nSeqAdi = 1;
    adi.cFabricante = "FAB1";
    return di;
}

TComb &GLP(TNFe &n, double pGLP) {
    TComb &c = Prod(n).comb;
    c.cProdANP = 210203001;
    c.descANP = "GLP";
    c.pGLP = D(pGLP);
    c.pGNn = D(0);
    c.pGNi = D(0);
    c.vPart = D(10);
    c.UFcons = "SP";
    return c;
}

TmedCollectionItem &Medicamento(TNFe &n, const std::string &Codigo) {
    TmedCollectionItem &m = Prod(n).med.New();
    m.cProdANVISA = Codigo;
    m.vPMC = D(12.5);
    return m;
}

// A service item by its list code, with an IPI of its own.
TISSQN &Servico(TNFe &n) {
    TImposto &i = n.Det[0].Imposto;
    i.ISSQN.vBC = D(10);
    i.ISSQN.vAliq = D(5);
    i.ISSQN.vISSQN = D(0.5);
    i.ISSQN.cMunFG = 3550308;
    i.ISSQN.cListServ = "14.01";
    i.IPI.CST = ipi50;
    i.IPI.vIPI = D(1);
    return i.ISSQN;
}

const char *const LimiteMed = "K01|med|Numero do item|Número de ocorrências maior que o máximo permitido - Máximo 1";

TEST_F(ItemGroupsTest, EdgeCases) {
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
             TComb &c = GLP(n, 45.5);
             c.ICMS.vICMS = D(1);
             c.ICMSCons.UFcons = "RJ";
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
             TComb &c = GLP(n, 100);
             c.encerrante.nBico = 2;
             c.encerrante.nTanque = 1;
         },
         {{"name(//n:comb/n:UFCons/following-sibling::*[1])", "encerrante"}, {"//n:encerrante/n:nBico", "2"}},
         {}},
        {"two medicines in 4.00 are both written",
         Documento400,
         [](TNFe &n, O &) {
             Medicamento(n, "1234567890123");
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
             TISSQN &iss = Servico(n);
             iss.cSitTrib = ISSQNcSitTribNORMAL;
             iss.cListServ = "1401";
         },
         {{"count(//n:IPI)", "0"}, {"count(//n:ISSQN)", "1"}},
         {}},
        {"a goods item's IPI and II come after its ICMS",
         Documento400,
         [](TNFe &n, O &) {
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
             Prod(n).indEscala = ieNaoRelevante;
         },
         {{"//n:CEST", "2803800"}, {"count(//n:indEscala)", "0"}},
         {}},
        {"an NVE code that is not two letters and four digits",
         Documento400,
         [](TNFe &n, O &) {
             Prod(n).NVE.New().NVE = "AA0001";
             Prod(n).NVE.New().NVE = "A00001";
         },
         {{"count(//n:NVE)", "2"}, {"name(//n:NCM/following-sibling::*[1])", "NVE"}},
         {"I05a|NVE|Nomenclatura de Valor Aduaneiro e Estatística|Conteúdo inválido"}},
        {"nine NVE codes",
         Documento400,
         [](TNFe &n, O &) {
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
             n.Det[0].pDevol = D(100);
             n.Det[0].vIPIDevol = D(1);
             n.Det[0].infAdProd = "A & B";
         },
         {{"name(//n:imposto/following-sibling::*[1])", "impostoDevol"}, {"//n:infAdProd", "A & B"}},
         {}},
        {"991 items are all written with one alert",
         Documento400,
         [](TNFe &n, O &) {
             for (int i = 2; i <= 991; ++i)
                 ItemFixo(n);
         },
         {{"count(//n:det)", "991"}, {"string(//n:det[991]/@nItem)", "991"}},
         {"H02|nItem|Numero do item|Número de ocorrências maior que o máximo permitido - Máximo 990"}},
    });
}

TEST_F(ItemGroupsTest, BlankGtinBecomesSemGtinInTheModel) {
    TNFe n = Documento400();
    Prod(n).cEANTrib = " ";
    Escrever(n);
    EXPECT_EQ(Prod(n).cEAN, "SEM GTIN");
    EXPECT_EQ(Prod(n).cEANTrib, "SEM GTIN");
    TNFe antigo = Documento310();
    Escrever(antigo);
    EXPECT_EQ(Prod(antigo).cEAN, "");
}

// Unit values are written from the exact binary value, halves away from
// zero: 2.675 is stored a little below, and so rounds down at two places
// but not at four.
TEST_F(ItemGroupsTest, UnitValuesUseTheExactFormat) {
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
        SCOPED_TRACE(caso.Valor);
        for (const auto &[versao, esperado] : {std::pair{400, caso.Dez}, std::pair{110, caso.Quatro}}) {
            TNFe n = versao == 400 ? Documento400() : Documento110();
            Prod(n).vUnCom = Prod(n).vUnTrib = caso.Valor;
            const Escrito e = Escrever(n);
            const Xml xml(e.XML);
            EXPECT_EQ(xml("//n:vUnCom"), esperado);
            EXPECT_EQ(xml("//n:vUnTrib"), esperado);
        }
    }
}

// The product's optional fields besides its groups.
void ProdutoCompleto(TNFe &n) {
    TProd &p = Prod(n);
    p.cBarra = p.cBarraTrib = "ABC123";
    p.CEST = "2803800";
    p.indEscala = ieRelevante;
    p.cBenef = "SP123456";
    p.EXTIPI = "01";
    p.vFrete = p.vSeg = p.vDesc = p.vOutro = D(1);
    p.xPed = "PED1";
    p.nItemPed = "1";
    p.nFCI = "12345678-1234-1234-1234-123456789012";
    n.Det[0].infAdProd = "ITEM COMPLETO";
}

void Veiculo(TNFe &n) {
    TveicProd &v = Prod(n).veicProd;
    v.chassi = "9BWZZZ377VT004251";
    v.cCor = "1";
    v.xCor = "BRANCO";
    v.pot = "100";
    v.Cilin = "1600";
    v.pesoL = "1000";
    v.pesoB = "1200";
    v.nSerie = "1";
    v.tpComb = "01";
    v.nMotor = "M1";
    v.CMT = "1500";
    v.dist = "2500";
    v.anoMod = v.anoFab = 2019;
    v.tpPint = "M";
    v.tpVeic = 6;
    v.espVeic = 1;
    v.VIN = "N";
    v.cMod = "123456";
    v.cCorDENATRAN = "1";
    v.lota = 5;
}

void Remedio(TNFe &n) {
    TmedCollectionItem &m = Medicamento(n, "1234567890123");
    m.nLote = "L1";
    m.qLote = D(1);
    m.dFab = At(2019, 1, 1);
    m.dVal = At(2020, 1, 1);
}

void Arma(TNFe &n) {
    TarmaCollectionItem &a = Prod(n).arma.New();
    a.nSerie = "S1";
    a.nCano = "C1";
    a.descr = "ARMA";
}

void Combustivel(TNFe &n) {
    TComb &c = GLP(n, 45.5);
    c.CODIF = "123";
    c.qTemp = D(1);
    c.CIDE.qBCProd = D(1);
    c.CIDE.vAliqProd = D(0.1);
    c.CIDE.vCIDE = D(0.1);
    c.encerrante.nBico = 1;
    c.encerrante.nBomba = 1;
    c.encerrante.nTanque = 1;
    c.encerrante.vEncIni = D(100);
    c.encerrante.vEncFin = D(110);
}

void Recopi(TNFe &n) {
    Prod(n).nRECOPI = "20110608150000001256";
}

void Lote(TNFe &n) {
    TRastroCollectionItem &r = Prod(n).rastro.New();
    r.nLote = "L1";
    r.qLote = D(1);
    r.dFab = At(2019, 1, 1);
    r.dVal = At(2020, 1, 1);
}

void Exportacao(TNFe &n) {
    TdetExportCollectionItem &e = Prod(n).detExport.New();
    e.nDraw = "210000015";
    e.nRE = "210000000001";
    e.chNFe = "35190658716523000119550010000012331473105828";
    e.qExport = D(1);
}

void PartilhaEDevolucao(TNFe &n) {
    TDetCollectionItem &d = n.Det[0];
    TICMSUFDest &u = d.Imposto.ICMSUFDest;
    u.vBCUFDest = D(10);
    u.pICMSUFDest = D(18);
    u.pICMSInter = D(12);
    u.pICMSInterPart = D(100);
    u.vICMSUFDest = D(0.6);
    d.pDevol = D(100);
    d.vIPIDevol = D(1);
}

void Textos(TNFe &n) {
    Prod(n).xProd = "CADERNO ÁÉÍÓÚ ÇÃÕ < > & ' \"";
    n.Det[0].infAdProd = "AÇÃO <1> & 'dois' \"três\"";
}

// One document per situation, for each layout and model: it writes without
// alerts where the layout has the situation, and with the expected alert
// where it lacks it; the schema of its layout accepts it (a layout without
// a schema in the repository gets the well-formedness check), and reading
// it back writes the same bytes.
TEST_F(ItemGroupsTest, SituationMatrix) {
    const struct {
        const char *Nome;
        void (*Mudar)(TNFe &);
        int Desde;          // the first layout (hundredths) that has it
        bool SoNFe;         // model 55 only
        const char *Alerta; // the alert below `Desde`
    } situacoes[] = {
        {"goods item", [](TNFe &) {}, 200, false, nullptr},
        {"every optional product field", ProdutoCompleto, 400, false, nullptr},
        {"service item",
         [](TNFe &n) {
             TISSQN &iss = Servico(n);
             iss.cSitTrib = ISSQNcSitTribNORMAL;
             if (n.infNFe.Versao() < 3.1)
                 iss.cListServ = "1401";
         },
         200, false, nullptr},
        {"import declaration", [](TNFe &n) { Importacao(n, tvMaritima).adi[0].nDraw = "210000015"; }, 200, true,
         nullptr},
        {"export", Exportacao, 310, true, nullptr},
        {"NVE", [](TNFe &n) { Prod(n).NVE.New().NVE = "AA0001"; }, 310, true, nullptr},
        {"batch", Lote, 400, false, "I80|rastro|Rastreabilidade do produto|Conteúdo inválido"},
        {"vehicle", Veiculo, 200, true, nullptr},
        {"medicine", Remedio, 200, true, nullptr},
        {"weapon", Arma, 200, true, nullptr},
        {"fuel", Combustivel, 310, false, nullptr},
        {"RECOPI", Recopi, 310, true, nullptr},
        {"ICMSUFDest and impostoDevol", PartilhaEDevolucao, 310, true, nullptr},
        {"accents and XML specials", Textos, 200, false, nullptr},
    };
    const struct {
        int Versao;
        int Modelo;
    } layouts[] = {{400, 55}, {400, 65}, {310, 55}, {310, 65}, {200, 55}};
    for (const auto &layout : layouts) {
        const std::string esquema = "nfe_v" + VersionText(layout.Versao) + ".xsd";
        const bool comEsquema = testsupport::HasSchema(esquema);
        if (!comEsquema)
            std::cout << esquema << ": no schema\n";
        for (const auto &s : situacoes) {
            if (s.SoNFe && layout.Modelo == 65)
                continue;
            const bool tem = layout.Versao >= s.Desde;
            if (!tem && s.Alerta == nullptr)
                continue;
            SCOPED_TRACE(std::string(s.Nome) + " at " + std::to_string(layout.Versao) + " model " +
                         std::to_string(layout.Modelo));
            TNFe n = layout.Versao == 400   ? (layout.Modelo == 65 ? NFCe400() : Documento400())
                     : layout.Versao == 310 ? Documento310()
                                            : Documento200();
            if (layout.Modelo == 65 && layout.Versao == 310) {
                n.Ide.modelo = 65;
                n.Ide.tpImp = tiNFCe;
                n.Ide.indFinal = cfConsumidorFinal;
                n.Ide.indPres = pcPresencial;
            }
            if (layout.Modelo == 65) {
                // From 4.00 the code's parameters are one pipe-separated
                // text; before, the address carries them as a query.
                const std::string endereco = "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode";
                n.infNFeSupl.qrCode =
                    layout.Versao >= 400
                        ? endereco + "?p=" + std::string(44, '3') + "|2|1|1|0123456789ABCDEF0123456789ABCDEF01234567"
                        : endereco + "?chNFe=" + std::string(44, '3') +
                              "&nVersao=100&tpAmb=2&dhEmi=" + std::string(50, 'A') +
                              "&vNF=10.00&vICMS=1.80&digVal=" + std::string(56, 'B') +
                              "&cIdToken=000001&cHashQRCode=" + std::string(40, 'C');
                n.infNFeSupl.urlChave = "https://www.nfce.fazenda.sp.gov.br/consulta";
            }
            s.Mudar(n);
            O opcoes;
            opcoes.GerarTagAssinatura = taSempre;
            const Escrito e = Escrever(n, opcoes);
            if (tem) {
                EXPECT_TRUE(e.Ok) << ::testing::PrintToString(e.Alertas);
            } else {
                EXPECT_FALSE(e.Ok);
                EXPECT_EQ(e.Alertas, std::vector<std::string>{s.Alerta});
                continue;
            }
            if (comEsquema) {
                EXPECT_EQ(testsupport::SchemaErrors(e.XML, esquema), "") << e.XML;
            } else {
                std::string motivo;
                EXPECT_TRUE(XmlBemFormado(e.XML, &motivo)) << motivo;
            }
            TNFe lido;
            TNFeR leitor(lido);
            leitor.Leitor().SetArquivo(e.XML);
            leitor.LerXml();
            EXPECT_EQ(Escrever(lido, opcoes).XML, e.XML);
        }
    }
}

} // namespace
} // namespace nfe::testing
