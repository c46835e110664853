/*
 * Builds the documents and item parts that the item tests start from. Each helper takes a TNFe by
 * reference, fills one part of it, through Prod when that part belongs to the first item's
 * product, and several return a reference to the part so that a test can alter one field in the
 * same statement. The fixture class pins the process-wide clock around each test.
 */
#include "item_fixture.h"

namespace nfe::testing {

using rtl::Currency;

// The clock is installed after the base set-up and is held by pointer, so FClock has to stay alive
// until TearDown clears it.
void ItemTest::SetUp() {
    WriterTest::SetUp();
    rtl::SetCurrentClock(&FClock);
}

// Undoes SetUp in reverse order. The pointer must be cleared here because FClock is destroyed with
// the fixture object right after the test.
void ItemTest::TearDown() {
    rtl::SetCurrentClock(nullptr);
    WriterTest::TearDown();
}

Currency D(double Valor) {
    return Currency::FromExtended(Valor);
}

// Needs a document that already has an item, since Det[0] is read without a check.
TProd &Prod(TNFe &NFe) {
    return NFe.Det[0].Prod;
}

// Only the version differs from the 2.00 document, so any difference in the output comes from the
// layout number.
TNFe Documento110() {
    TNFe n = Documento200();
    n.infNFe.SetVersao(1.10);
    return n;
}

// Appends a declaration on each call. AFRMM and the drawback number are left unset, which lets a
// test see how a zero AFRMM is treated for each transport.
TDICollectionItem &Importacao(TNFe &NFe, TnfxTipoViaTransp Via) {
    TDICollectionItem &di = Prod(NFe).DI.New();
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

TComb &GLP(TNFe &NFe, double pGLP) {
    TComb &c = Prod(NFe).comb;
    c.cProdANP = 210203001;
    c.descANP = "GLP";
    // The two natural gas shares stay zero whatever pGLP is, so 45.5 gives shares that do not add
    // up to 100.
    c.pGLP = D(pGLP);
    c.pGNn = D(0);
    c.pGNi = D(0);
    c.vPart = D(10);
    c.UFcons = "SP";
    return c;
}

TmedCollectionItem &Medicamento(TNFe &NFe, const std::string &Codigo) {
    TmedCollectionItem &m = Prod(NFe).med.New();
    m.cProdANVISA = Codigo;
    m.vPMC = D(12.5);
    return m;
}

// The amounts agree with each other: 5 percent of 10 is 0.5. cSitTrib is left for the caller to
// set.
TISSQN &Servico(TNFe &NFe) {
    TImposto &i = NFe.Det[0].Imposto;
    i.ISSQN.vBC = D(10);
    i.ISSQN.vAliq = D(5);
    i.ISSQN.vISSQN = D(0.5);
    i.ISSQN.cMunFG = 3550308;
    i.ISSQN.cListServ = "14.01";
    i.IPI.CST = ipi50;
    i.IPI.vIPI = D(1);
    return i.ISSQN;
}

// The amounts count up from 1 to 39, leaving out 10, so a wrong number in the output points to the
// field it came from. A new field needs an unused number.
void ICMSCheio(TICMS &i) {
    i.orig = oeEstrangeiraImportacaoDireta;
    i.CST = cst00;
    i.CSOSN = csosn102;
    i.modBC = dbiValorOperacao;
    i.pRedBC = Currency::FromInt(1);
    i.vBC = Currency::FromInt(2);
    i.pICMS = Currency::FromInt(3);
    i.vICMS = Currency::FromInt(4);
    i.modBCST = dbisMargemValorAgregado;
    i.pMVAST = Currency::FromInt(5);
    i.pRedBCST = Currency::FromInt(6);
    i.vBCST = Currency::FromInt(7);
    i.pICMSST = Currency::FromInt(8);
    i.vICMSST = Currency::FromInt(9);
    i.vBCSTRet = Currency::FromInt(11);
    i.vICMSSTRet = Currency::FromInt(12);
    i.pCredSN = Currency::FromInt(13);
    i.vCredICMSSN = Currency::FromInt(14);
    i.vBCSTDest = Currency::FromInt(15);
    i.vICMSSTDest = Currency::FromInt(16);
    i.vICMSDeson = Currency::FromInt(17);
    i.motDesICMS = mdiOutros;
    i.vICMSOp = Currency::FromInt(18);
    i.pDif = Currency::FromInt(19);
    i.vICMSDif = Currency::FromInt(20);
    i.vBCFCP = Currency::FromInt(21);
    i.pFCP = Currency::FromInt(22);
    i.vFCP = Currency::FromInt(23);
    i.vBCFCPST = Currency::FromInt(24);
    i.pFCPST = Currency::FromInt(25);
    i.vFCPST = Currency::FromInt(26);
    i.vBCFCPSTRet = Currency::FromInt(27);
    i.pFCPSTRet = Currency::FromInt(28);
    i.vFCPSTRet = Currency::FromInt(29);
    i.pST = Currency::FromInt(30);
    i.pRedBCEfet = Currency::FromInt(31);
    i.vBCEfet = Currency::FromInt(32);
    i.pICMSEfet = Currency::FromInt(33);
    i.vICMSEfet = Currency::FromInt(34);
    i.vICMSSubstituto = Currency::FromInt(35);
    i.vICMSSTDeson = Currency::FromInt(36);
    i.motDesICMSST = mdiProdutorAgropecuario;
    i.pFCPDif = Currency::FromInt(37);
    i.vFCPDif = Currency::FromInt(38);
    i.vFCPEfet = Currency::FromInt(39);
}

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be local to this file.
const char *const AlertaCST = "N12|CST|Código da situação tributária|Conteúdo inválido";
// These rows match the values 27 to 29 and 31 to 34 of ICMSCheio. The vector is built at run time,
// so other files should read it inside tests, not in their own static initialisers.
const std::vector<std::string> AlertasICMSST400 = {
    "N27a|vBCFCPSTRet|Valor da Base de Cálculo do FCP|Conteúdo inválido",
    "N27b|pFCPSTRet|Percentual do ICMS relativo ao Fundo de Combate à Pobreza (FCP)|Conteúdo inválido",
    "N27c|vFCPSTRet|Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP)|Conteúdo inválido",
    "N34|pRedBCEfet|Percentual de redução da base de cálculo efetiva|Conteúdo inválido",
    "N35|vBCEfet|Valor da base de cálculo efetiva|Conteúdo inválido",
    "N36|pICMSEfet|Alíquota do ICMS efetiva|Conteúdo inválido",
    "N37|vICMSEfet|Valor do ICMS efetivo|Conteúdo inválido",
};

void VeiculoCompleto(TNFe &n) {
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

void CanaCompleta(TNFe &n) {
    TCana &c = n.cana;
    c.safra = "2019/2020";
    c.ref = "06/2019";
    for (int dia = 1; dia <= 2; ++dia) {
        TForDiaCollectionItem &f = c.fordia.New();
        f.dia = dia;
        f.qtde = D(10.5 * dia);
    }
    // The days give 10.5 and 21, which make 31.5 for the month; with the 100 from before, the
    // total is 131.5.
    c.qTotMes = 31.5;
    c.qTotAnt = 100;
    c.qTotGer = 131.5;
    TDeducCollectionItem &de = c.deduc.New();
    de.xDed = "TAXA";
    de.vDed = D(1);
    // The net value is the supply less its deduction: 10 - 1 = 9.
    c.vFor = D(10);
    c.vTotDed = D(1);
    c.vLiqFor = D(9);
}

} // namespace nfe::testing
