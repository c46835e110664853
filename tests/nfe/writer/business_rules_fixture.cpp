/*
 * Supplies the documents, amounts, dates and expected texts that the business rule tests share.
 * Each test takes a document that breaks no rule, spoils one detail and compares the rejections
 * with the text built here, so whatever else is reported comes from that change. The process-wide
 * clock and time-zone settings are fixed before each test and put back after it. A change to any
 * part of the access key must be followed by Rekey, or the key rules fail as well.
 */
#include "business_rules_fixture.h"

#include "nfe/document/access_key.h"

namespace nfe::testing {

// 15:00 UTC, which is noon in São Paulo at three hours behind; Noon() relies on this.
std::int64_t ClockUnixMs() {
    return rtl::DateTimeToUnixMs(At(2024, 3, 1, 15));
}

rtl::TDateTime At(int y, int m, int d, int h, int mi) {
    return rtl::ComposeDateTime(rtl::EncodeDate(y, m, d), rtl::EncodeTime(h, mi, 0, 0));
}

rtl::TDateTime Noon() {
    return At(2024, 3, 1, 12);
}
// One minute before the run, within the time limits of both models.
rtl::TDateTime Emission() {
    return At(2024, 3, 1, 11, 59);
}

rtl::Currency Money(std::string_view text) {
    // The invariant format makes the point the decimal sign whatever the machine's locale.
    return rtl::StrToCurr(text, rtl::TFormatSettings::Invariant());
}

namespace {

// The amounts have to agree with each other: 18 % of 100.00 is 18.00, the single item equals the
// totals, and the payment equals the invoice total. Changing one of them alone brings a rejection.
TNFe Passing(int modelo) {
    TNFe n;
    n.infNFe.SetVersao(4.0);
    TIde &ide = n.Ide;
    ide.cUF = 35;
    ide.cNF = 47310582;
    ide.natOp = "VENDA DE MERCADORIA";
    ide.modelo = modelo;
    ide.serie = 1;
    ide.nNF = 1234;
    ide.dEmi = Emission();
    ide.tpNF = tnSaida;
    ide.idDest = doInterna;
    ide.cMunFG = 3550308;
    ide.tpImp = modelo == 65 ? tiNFCe : tiRetrato;
    ide.tpEmis = teNormal;
    ide.tpAmb = taHomologacao;
    ide.finNFe = fnNormal;
    ide.indFinal = cfConsumidorFinal;
    ide.indPres = pcPresencial;
    ide.procEmi = peAplicativoContribuinte;

    n.Emit.CNPJCPF = "58716523000119";
    n.Emit.xNome = "COMERCIO DE TESTES LTDA";
    n.Emit.EnderEmit.xLgr = "RUA DAS FLORES";
    n.Emit.EnderEmit.cMun = 3550308;
    n.Emit.EnderEmit.xMun = "SAO PAULO";
    n.Emit.EnderEmit.UF = "SP";
    n.Emit.IE = "112006603110";

    n.Dest.CNPJCPF = "06929383000163";
    n.Dest.xNome = "CLIENTE DE TESTES";
    n.Dest.EnderDest.xLgr = "AVENIDA CENTRAL";
    n.Dest.EnderDest.cMun = 3550308;
    n.Dest.EnderDest.xMun = "SAO PAULO";
    n.Dest.EnderDest.UF = "SP";
    n.Dest.indIEDest = modelo == 65 ? inNaoContribuinte : inContribuinte;

    TDetCollectionItem &det = n.Det.New();
    TProd &prod = det.Prod;
    prod.nItem = 1;
    prod.cProd = "1";
    prod.cEAN = "7891000100103";
    prod.cEANTrib = "7891000100103";
    prod.xProd = "CADERNO";
    prod.NCM = "48202000";
    prod.CFOP = "5102";
    prod.uCom = "UN";
    prod.qCom = Money("1");
    prod.vProd = Money("100");
    prod.uTrib = "UN";
    prod.qTrib = Money("1");
    prod.IndTot = itSomaTotalNFe;
    det.Imposto.vTotTrib = Money("10");
    det.Imposto.ICMS.CST = cst00;
    det.Imposto.ICMS.vBC = Money("100");
    det.Imposto.ICMS.pICMS = Money("18");
    det.Imposto.ICMS.vICMS = Money("18");
    det.Imposto.PIS.vPIS = Money("1.65");
    det.Imposto.COFINS.vCOFINS = Money("7.6");

    TICMSTot &tot = n.Total.ICMSTot;
    tot.vBC = Money("100");
    tot.vICMS = Money("18");
    tot.vProd = Money("100");
    tot.vPIS = Money("1.65");
    tot.vCOFINS = Money("7.6");
    tot.vNF = Money("100");
    tot.vTotTrib = Money("10");

    n.Transp.modFrete = mfSemFrete;
    TpagCollectionItem &pag = n.pag.New();
    pag.tPag = fpDinheiro;
    pag.vPag = Money("100");

    // Last, because the key is composed from fields filled in above.
    Rekey(n);
    return n;
}

} // namespace

TNFe PassingNFe() {
    return Passing(55);
}
TNFe PassingNFCe() {
    return Passing(65);
}

BusinessRuleSettings PassingSettings() {
    return {teNormal, 35, taHomologacao};
}

// Builds the ID again from the state, the emission date, the issuer's CNPJ, the model, series and
// number, the emission type and the numeric code. Other fields can change without it.
void Rekey(TNFe &NFe) {
    const TIde &ide = NFe.Ide;
    NFe.infNFe.ID = "NFe" + MontarChaveAcesso(ide.cUF, ide.dEmi, NFe.Emit.CNPJCPF, ide.modelo, ide.serie, ide.nNF,
                                              std::stoi(TipoEmissaoToStr(ide.tpEmis)), ide.cNF);
}

void MoveIssuerToParana(TNFe &NFe, BusinessRuleSettings &Settings) {
    NFe.Ide.cUF = 41;
    NFe.Ide.cMunFG = 4106902;
    NFe.Emit.EnderEmit.cMun = 4106902;
    NFe.Emit.EnderEmit.xMun = "CURITIBA";
    NFe.Emit.EnderEmit.UF = "PR";
    NFe.Emit.IE = "9077361720";
    // The settings must name the same state as the document. The key contains the state too, so it
    // is rebuilt at the end.
    Settings.UFCodigo = 41;
    Rekey(NFe);
}

// Gives the exact text of a failed run: a heading with the invoice number, then each rejection on
// its own line, the last one also ending with a line break.
std::string Expected(const std::vector<std::string_view> &Lines, int nNF) {
    std::string text = "Erro(s) nas Regras de negócios da nota: " + std::to_string(nNF) + "\r\n";
    for (std::string_view line : Lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void ExpectRows(const std::vector<Row> &Rows) {
    for (const Row &row : Rows) {
        SCOPED_TRACE(row.Name);
        TNFe n = row.Modelo == 65 ? PassingNFCe() : PassingNFe();
        Cfg c = PassingSettings();
        row.Change(n, c);
        // Old text shows that a passing run empties the result and a failing one does not append
        // to it.
        std::string text = "from an earlier run";
        EXPECT_EQ(RunBusinessRules(n, c, text), row.Lines.empty());
        EXPECT_EQ(text, row.Lines.empty() ? "" : Expected(row.Lines));
    }
}

void BusinessRulesTest::SetUp() {
    // Saved before the mode is changed, so that TearDown can restore the settings found.
    FSaved.Assign(FusoHorarioCompartilhado());
    FusoHorarioCompartilhado().SetModoDeteccao(tzTabela);
    rtl::SetCurrentClock(&FClock);
}

void BusinessRulesTest::TearDown() {
    // The clock is a member of the fixture, so the shared pointer to it is dropped before the
    // fixture is destroyed.
    rtl::SetCurrentClock(nullptr);
    FusoHorarioCompartilhado().Assign(FSaved);
}

} // namespace nfe::testing
