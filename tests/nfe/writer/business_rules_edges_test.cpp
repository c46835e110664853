// The edges of the business rules: time limits, the places and carriers
// that pass, items outside the total or of services, the ICMS tolerance,
// payments with change, the instant of receipt in each time-zone mode, and
// the run over a set of documents.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "business_rules_fixture.h"

namespace nfe {
namespace {

using namespace testing;

// The ICMS of the first item, with totals to match.
void Icms(Doc &n, const char *vBC, const char *pICMS, const char *vICMS) {
    // Base and tax go to the item and to the totals alike, so the sum rules still agree and only
    // the check of base times rate can object.
    TICMS &icms = n.Det[0].Imposto.ICMS;
    icms.vBC = n.Total.ICMSTot.vBC = Money(vBC);
    icms.pICMS = Money(pICMS);
    icms.vICMS = n.Total.ICMSTot.vICMS = Money(vICMS);
}

// A second item of the NF-e: a service of 50.00 with PIS 1.00 and COFINS
// 2.00, the invoice total and the payment raised to match.
void AddServiceItem(Doc &n) {
    TDetCollectionItem &det = n.Det.New();
    det.Prod.nItem = 2;
    det.Prod.cEAN = det.Prod.cEANTrib = "SEM GTIN";
    det.Prod.NCM = "00";
    det.Prod.CFOP = "5933";
    det.Prod.vProd = Money("50");
    det.Imposto.ICMS.CST = cst41;
    det.Imposto.PIS.vPIS = Money("1");
    det.Imposto.COFINS.vCOFINS = Money("2");
    // The 50.00 is declared in the service totals while ICMSTot.vProd stays at 100.00. The invoice
    // total is therefore 100 + 50 = 150, and the payment has to follow it.
    n.Total.ISSQNtot.vServ = Money("50");
    n.Total.ISSQNtot.vPIS = Money("1");
    n.Total.ISSQNtot.vCOFINS = Money("2");
    n.Total.ICMSTot.vNF = n.pag[0].vPag = Money("150");
}

// A second item of 50.00 that stays out of the invoice total.
TDetCollectionItem &AddItemOutsideTheTotal(Doc &n) {
    TDetCollectionItem &det = n.Det.New();
    det.Assign(n.Det[0]);
    // The number, the flag and the value are set after Assign, which would otherwise overwrite
    // them with those of the first item.
    det.Prod.nItem = 2;
    det.Prod.IndTot = itNaoSomaTotalNFe;
    det.Prod.vProd = Money("50");
    return det;
}

constexpr const char *Text228 = "228-Rejeição: Data de Emissão muito atrasada";
constexpr const char *Text703 = "703-Rejeição: Data-Hora de Emissão posterior ao horário de recebimento";
constexpr const char *Text704 = "704-Rejeição: NFC-e com Data-Hora de emissão atrasada";
constexpr const char *Text610 = "610-Rejeição: Total da NF difere do somatório dos Valores compõe o valor Total da NF.";
constexpr const char *Text528 = "528-Rejeição: Valor do ICMS difere do produto BC e Alíquota [nItem: 1]";
constexpr const char *Text564 = "564-Rejeição: Total do Produto / Serviço difere do somatório dos itens";

TEST_F(BusinessRulesTest, Edges) {
    // Each row starts from a fresh document that passes, applies its change and lists the
    // rejections expected, in order; an empty list means that it must pass. The clock stands at
    // noon in São Paulo and receipt counts as five minutes later, 12:05. An emission at 12:04 or
    // 12:05 is therefore accepted and one at 12:06 is not. For the NFC-e the lower limit is ten
    // minutes before receipt: 11:55 passes and 11:54 fails.
    ExpectRows({
        {"issued exactly 30 days before receipt",
         55,
         [](Doc &n, Cfg &) {
             // A date-time counts in days, so this is 31 January at 12:05, exactly 30 days before
             // the receipt at 12:05. The key contains the year and month of emission, which have
             // moved from March to January, so it must be built again.
             n.Ide.dEmi = Noon() + Minutes(5) - 30;
             Rekey(n);
         },
         {}},
        {"issued 30 days and a minute before receipt",
         55,
         [](Doc &n, Cfg &) {
             // 31 January at 12:04, one minute beyond the limit.
             n.Ide.dEmi = Noon() + Minutes(4) - 30;
             Rekey(n);
         },
         {Text228}},
        {"issued 4 minutes ahead", 55, [](Doc &n, Cfg &) { n.Ide.dEmi = Noon() + Minutes(4); }, {}},
        {"issued at the instant of receipt", 55, [](Doc &n, Cfg &) { n.Ide.dEmi = Noon() + Minutes(5); }, {}},
        {"issued 6 minutes ahead", 55, [](Doc &n, Cfg &) { n.Ide.dEmi = Noon() + Minutes(6); }, {Text703}},
        {"NFC-e issued exactly 5 minutes before the run",
         65,
         [](Doc &n, Cfg &) { n.Ide.dEmi = Noon() - Minutes(5); },
         {}},
        {"NFC-e issued 6 minutes before the run",
         65,
         [](Doc &n, Cfg &) { n.Ide.dEmi = Noon() - Minutes(6); },
         {Text704}},
        {"NFC-e issued 6 minutes before the run in contingency",
         65,
         [](Doc &n, Cfg &) {
             // The same 11:54 that fails in the row before passes here, because contingency lifts
             // the limit. The emission type is part of the key, hence Rekey.
             n.Ide.dEmi = Noon() - Minutes(6);
             n.Ide.tpEmis = teContingencia;
             n.Ide.xJust = "SISTEMA FORA DO AR";
             Rekey(n);
         },
         {}},
        {"NFC-e issued 6 minutes before the run off-line",
         65,
         [](Doc &n, Cfg &) {
             // Off-line emission lifts the time limit as well, so 704 is absent; what remains is
             // the objection to off-line emission for an issuer in SP.
             n.Ide.dEmi = Noon() - Minutes(6);
             n.Ide.tpEmis = teOffLine;
             n.Ide.xJust = "SISTEMA FORA DO AR";
             Rekey(n);
         },
         {"712-Rejeição: NF-e com contingência off-line"}},
        {"NFC-e off-line in PR",
         65,
         [](Doc &n, Cfg &c) {
             n.Ide.tpEmis = teOffLine;
             n.Ide.xJust = "SISTEMA FORA DO AR";
             // Comes last because it rebuilds the key, which has to include the emission type set
             // above.
             MoveIssuerToParana(n, c);
         },
         {}},
        {"pick-up abroad",
         55,
         [](Doc &n, Cfg &) {
             n.Retirada.UF = "EX";
             n.Retirada.xMun = "EXTERIOR";
             n.Retirada.cMun = 9999999;
         },
         {}},
        {"carrier of 12 digits", 55, [](Doc &n, Cfg &) { n.Transp.Transporta.CNPJCPF = "123456789012"; }, {}},
        {"carrier of 13 digits", 55, [](Doc &n, Cfg &) { n.Transp.Transporta.CNPJCPF = "1234567890123"; }, {}},
        {"model 57 skips both model blocks",
         55,
         [](Doc &n, Cfg &) {
             // The print layout, the presence, the recipient's name and the payments are all
             // changed too, yet none of them is reported. Only the empty download authorisation
             // and the short NCM are, since those two rules do not depend on model 55 or 65.
             n.Ide.modelo = 57;
             n.Ide.tpImp = tiNFCe;
             n.Ide.indPres = pcEntregaDomicilio;
             n.Dest.xNome = "";
             n.pag.Clear();
             n.autXML.New();
             n.Det[0].Prod.NCM = "4820";
             Rekey(n);
         },
         {"325-Rejeição: CPF autorizado para download inválido",
          "777-Rejeição: Obrigatória a informação do NCM completo [nItem: 1]"}},
        {"instalment due on the day of emission",
         55,
         [](Doc &n, Cfg &) {
             n.Cobr.Fat.vOrig = n.Cobr.Fat.vLiq = Money("100");
             TDupCollectionItem &dup = n.Cobr.Dup.New();
             dup.nDup = "001";
             // Midnight of 1 March lies before the emission at 11:59 of the same day, so this
             // passes only if the two are compared as dates, without their times.
             dup.dVenc = At(2024, 3, 1);
             dup.vDup = Money("100");
         },
         {}},
        {"short ID",
         55,
         [](Doc &n, Cfg &) { n.infNFe.ID = "NFe3524"; },
         {"502-Rejeição: Erro na Chave de Acesso - Campo Id não corresponde à concatenação dos campos "
          "correspondentes",
          "253-Rejeição: Digito Verificador da chave de acesso composta inválida"}},
        {"two failures come in the order of the rules",
         55,
         [](Doc &n, Cfg &) {
             // The NCM is spoilt before the issuer's IE, but 209 is still expected first: the
             // order comes from the rules and not from the changes.
             n.Det[0].Prod.NCM = "4820";
             n.Emit.IE = "112006603111";
         },
         {"209-Rejeição: IE do emitente inválida ",
          "777-Rejeição: Obrigatória a informação do NCM completo [nItem: 1]"}},
    });
}

TEST_F(BusinessRulesTest, ItemsAndTotals) {
    ExpectRows({
        {"item outside the total", 55, [](Doc &n, Cfg &) { AddItemOutsideTheTotal(n); }, {}},
        {"import item outside the total switches the total rule off",
         55,
         [](Doc &n, Cfg &) {
             // The declared total of 999.00 is far from the items' 100.00, yet no 610 is expected:
             // the import CFOP counts even on an item outside the total. Such an item is still
             // checked on its own, so its short NCM is reported with item number 2.
             TDetCollectionItem &det = AddItemOutsideTheTotal(n);
             det.Prod.CFOP = "3102";
             det.Prod.NCM = "4820";
             n.Total.ICMSTot.vNF = Money("999");
         },
         {"777-Rejeição: Obrigatória a informação do NCM completo [nItem: 2]"}},
        {"service item", 55, [](Doc &n, Cfg &) { AddServiceItem(n); }, {}},
        {"service item in an adjustment",
         55,
         [](Doc &n, Cfg &) {
             // This is the document that passes in the row before; the purpose of the invoice
             // alone brings the two rejections.
             AddServiceItem(n);
             n.Ide.finNFe = fnAjuste;
         },
         {Text564, Text610}},
        {"import",
         55,
         [](Doc &n, Cfg &) {
             n.Det[0].Prod.CFOP = "3102";
             // The items give 100.00, so 999.00 would be rejected for a sale within the country.
             n.Total.ICMSTot.vNF = Money("999");
         },
         {}},
        {"NFC-e import",
         65,
         [](Doc &n, Cfg &) { n.Det[0].Prod.CFOP = "3102"; },
         {"725-Rejeição: NFC-e com CFOP inválido [nItem: 1]", "743-Rejeição: NFC-e com grupo do II [nItem: 1]"}},
        {"vehicle billed directly leaves ST out of the total",
         55,
         [](Doc &n, Cfg &) {
             // ST of 10.00 stands in the item and in the totals while the invoice total stays at
             // 100.00. The next row has the same amounts without this kind of sale; there the
             // total should be 110.00, and 610 appears.
             n.Det[0].Prod.veicProd.tpOP = toFaturamentoDireto;
             n.Det[0].Imposto.ICMS.vICMSST = n.Total.ICMSTot.vST = Money("10");
         },
         {}},
        {"ST counts in the total otherwise",
         55,
         [](Doc &n, Cfg &) { n.Det[0].Imposto.ICMS.vICMSST = n.Total.ICMSTot.vST = Money("10"); },
         {Text610}},
        {"no items",
         55,
         [](Doc &n, Cfg &) { n.Det.Clear(); },
         {"531-Rejeição: Total da BC ICMS difere do somatório dos itens",
          "532-Rejeição: Total do ICMS difere do somatório dos itens", Text564,
          "602-Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ICMS",
          "603-Rejeição: Total da COFINS difere do somatório dos itens sujeitos ao ICMS", Text610,
          "685-Rejeição: Total do Valor Aproximado dos Tributos difere do somatório dos itens"}},
        // Four items of 2^62 ten-thousandths add up to 2^64, which 64 bits
        // would wrap to the declared 0.
        {"sums beyond 64 bits",
         55,
         [](Doc &n, Cfg &) {
             // The item is copied out first because Clear below destroys the one it comes from.
             TDetCollectionItem item;
             item.Assign(n.Det[0]);
             // Without taxes on the items, the zero tax totals set below match, and only the
             // product sum and the invoice total can fail.
             item.Imposto = TImposto();
             item.Prod.vProd = rtl::Currency::FromRaw(std::int64_t{1} << 62);
             n.Det.Clear();
             for (int i = 1; i <= 4; ++i) {
                 n.Det.New().Assign(item);
                 // The list counts from 0 and the item numbers from 1.
                 n.Det[i - 1].Prod.nItem = i;
             }
             n.Total = TTotal();
             // The declared total is now 0, so the payment is set to 0 as well and adds no
             // rejection of its own.
             n.pag[0].vPag = rtl::Currency();
         },
         {Text564, Text610}},
        {"no GTIN at all", 55, [](Doc &n, Cfg &) { n.Det[0].Prod.cEAN = n.Det[0].Prod.cEANTrib = "SEM GTIN"; }, {}},
        {"empty GTIN with a taxable GTIN",
         55,
         [](Doc &n, Cfg &) { n.Det[0].Prod.cEAN = ""; },
         {"886-Rejeição: GTIN da unidade tributável informado, mas não informado o GTIN [nItem: 1]",
          "889-Rejeição: Obrigatória a informação do GTIN para o produto [nItem: 1]"}},
        {"LPG of 60, 30 and 10 %",
         55,
         [](Doc &n, Cfg &) {
             TProd &prod = n.Det[0].Prod;
             prod.comb.cProdANP = 210203001;
             prod.uTrib = "kg";
             prod.comb.vPart = Money("10");
             // The three shares add up to 100 %: 60 + 30 + 10.
             prod.comb.pGLP = Money("60");
             prod.comb.pGNn = Money("30");
             prod.comb.pGNi = Money("10");
         },
         {}},
    });
}

// The declared ICMS may be 0.01 away from base times rate, judged exactly
// and after rounding the difference to nine places.
TEST_F(BusinessRulesTest, IcmsTolerance) {
    // Worked cases: 99.9996 at 0.0001 % gives 0.0000999996, which is 0.0100000004 from the
    // declared 0.0101; at nine places that is 0.010000000, so it passes. With 99.9995 the distance
    // is 0.0100000005, which rounds to 0.010000001 and fails. The large base at 18 % gives exactly
    // 222222220222.221. A double near that size has steps of about 0.00003, too coarse for a
    // nine-place comparison, so the calculation must be exact.
    ExpectRows({
        {"18.01 on 100.00 at 18 %", 55, [](Doc &n, Cfg &) { Icms(n, "100", "18", "18.01"); }, {}},
        {"17.99 on 100.00 at 18 %", 55, [](Doc &n, Cfg &) { Icms(n, "100", "18", "17.99"); }, {}},
        {"17.98 on 100.00 at 18 %", 55, [](Doc &n, Cfg &) { Icms(n, "100", "18", "17.98"); }, {Text528}},
        {"0.0100000004 away", 55, [](Doc &n, Cfg &) { Icms(n, "99.9996", "0.0001", "0.0101"); }, {}},
        {"0.0100000005 away", 55, [](Doc &n, Cfg &) { Icms(n, "99.9995", "0.0001", "0.0101"); }, {Text528}},
        {"13-digit base, 0.0100 away",
         55,
         [](Doc &n, Cfg &) { Icms(n, "1234567890123.45", "18", "222222220222.231"); },
         {}},
        {"13-digit base, 0.0101 away",
         55,
         [](Doc &n, Cfg &) { Icms(n, "1234567890123.45", "18", "222222220222.2311"); },
         {Text528}},
        {"no tolerance rule for other situations",
         55,
         [](Doc &n, Cfg &) {
             // The declared tax is 18.00 short of base times rate, but the situation set next is
             // not subject to the comparison. The ICMS total is 0 too, so the sum rule is content.
             Icms(n, "100", "18", "0");
             n.Det[0].Imposto.ICMS.CST = cst40;
         },
         {}},
    });
}

TEST_F(BusinessRulesTest, Payments) {
    // Builds the change for a row: a discount of 10.00 brings the invoice to 90.00 while the
    // payment stays at 100.00, so 10.00 of change is due.
    const auto changeOf = [](const char *vTroco) {
        // The pointer is captured by value because the row calls this after changeOf has returned;
        // the literal it points to lives as long as the program.
        return [vTroco](Doc &n, Cfg &) {
            n.Det[0].Prod.vDesc = n.Total.ICMSTot.vDesc = Money("10");
            n.Total.ICMSTot.vNF = Money("90");
            n.pag.vTroco = Money(vTroco);
        };
    };
    ExpectRows({
        {"100.00 paid for 90.00 with 10.00 change", 55, changeOf("10"), {}},
        {"100.00 paid for 90.00 without change",
         55,
         changeOf("0"),
         {"866-Rejeição: Ausência de troco quando o valor dos pagamentos informados for maior que o total da nota"}},
        {"return paid in cash and by cheque",
         55,
         [](Doc &n, Cfg &) {
             n.Ide.finNFe = fnDevolucao;
             n.Ide.NFref.New().refNFe = "35240358716523000119550010000012341473105823";
             // The two payments still add up to 100.00, so the sum is right. The objection is to
             // each means of payment, which is why the same line is expected twice.
             n.pag[0].vPag = Money("50");
             TpagCollectionItem &cheque = n.pag.New();
             cheque.tPag = fpCheque;
             cheque.vPag = Money("50");
         },
         {"871-Rejeição: O campo Meio de Pagamento deve ser preenchido com a opção Sem Pagamento",
          "871-Rejeição: O campo Meio de Pagamento deve ser preenchido com a opção Sem Pagamento"}},
    });
}

// Only the nine codes themselves pass, never a part of one.
TEST_F(BusinessRulesTest, NFCeCfop) {
    // Each failing value guards against a loose comparison: "510" and "5" are parts of 5102,
    // "51020" contains it, and an empty text is found in any string. "5.102" passes, so the dot
    // does not count.
    const struct {
        const char *cfop;
        bool passes;
    } cases[] = {
        {"5102", true}, {"5933", true},  {"5.102", true}, {"510", false},   {"5", false},
        {"", false},    {"XXXX", false}, {"6102", false}, {"51020", false}, {"01", false},
    };
    std::vector<Row> rows;
    for (const auto &c : cases) {
        // The pointer is copied into the lambda because ExpectRows runs the rows after this loop,
        // when c no longer exists.
        rows.push_back({c.cfop, 65, [cfop = c.cfop](Doc &n, Cfg &) { n.Det[0].Prod.CFOP = cfop; }, {}});
        if (!c.passes)
            rows.back().Lines = {"725-Rejeição: NFC-e com CFOP inválido [nItem: 1]"};
    }
    ExpectRows(rows);
}

// A clock that stands still but takes its local offset from the machine.
class MachineZoneClock : public rtl::Clock {
public:
    // The instant is 15:00 UTC, noon in São Paulo. Only this method is overridden, so the offset
    // is the one the base class finds.
    std::int64_t NowUnixMs() const override { return ClockUnixMs(); }
};

TEST_F(BusinessRulesTest, ReceiptTimeFollowsTheTimeZoneMode) {
    // The expected time is the clock's instant in the chosen zone plus five minutes. 15:00 UTC
    // gives 12:05 by the table for SP, 16:05 at +01:00 and 15:05 on a machine in UTC.
    const struct {
        const char *name;
        TTimeZoneModoDeteccao mode;
        const char *manual;
        // In minutes: -180 is three hours behind UTC.
        int machineOffset;
        std::int64_t unixMs;
        rtl::TDateTime expected;
    } cases[] = {
        {"table, SP", tzTabela, "", 0, ClockUnixMs(), Noon() + Minutes(5)},
        {"manual +01:00", tzManual, "+01:00", 0, ClockUnixMs(), At(2024, 3, 1, 16, 5)},
        {"system, machine in UTC", tzSistema, "", 0, ClockUnixMs(), At(2024, 3, 1, 15, 5)},
        {"system, machine in Brazil", tzSistema, "", -180, ClockUnixMs(), Noon() + Minutes(5)},
        // The table speaks of local dates: the 2018-2019 season began on
        // 4 November and ended on 17 February. 01:30 UTC was 22:30 on the
        // evening before the first and 23:30 summer time before the second.
        {"table, SP on the eve of the season", tzTabela, "", 0, rtl::DateTimeToUnixMs(At(2018, 11, 4, 1, 30)),
         At(2018, 11, 3, 22, 35)},
        {"table, SP on its last evening", tzTabela, "", 0, rtl::DateTimeToUnixMs(At(2019, 2, 17, 1, 30)),
         At(2019, 2, 16, 23, 35)},
    };
    for (const auto &c : cases) {
        // The time-zone settings are shared by the whole process. Each case sets its own mode, and
        // TearDown puts back what was there before the test.
        FusoHorarioCompartilhado().SetModoDeteccao(c.mode);
        if (c.mode == tzManual)
            FusoHorarioCompartilhado().SetTimeZoneStr(c.manual);
        const rtl::FixedClock clock(c.unixMs, c.machineOffset);
        // Compared in whole milliseconds, because date-times are floating-point days: Noon() +
        // Minutes(5) and a directly composed 12:05 may differ in their last bits.
        EXPECT_EQ(rtl::DateTimeToUnixMs(BusinessRulesReceiptTime("SP", clock)), rtl::DateTimeToUnixMs(c.expected))
            << c.name;
    }
}

// The machine runs in UTC while the issuer is in São Paulo: the table mode
// judges the emission by São Paulo's time; the system mode by the machine's.
TEST_F(BusinessRulesTest, IssuerTimeAgainstMachineTime) {
    const MachineZoneClock machine;
    // Takes the place of the fixture's clock, whose offset is not the machine's; TearDown removes
    // it.
    rtl::SetCurrentClock(&machine);
    // An emission at 11:58 is seven minutes before the table's receipt at 12:05 and passes. In
    // system mode on a UTC machine receipt is 15:05, more than three hours later, so the same
    // emission is too old while 14:58 is accepted. The zone "<-03>3" is POSIX notation for three
    // hours west of UTC, which brings system mode back to 12:05.
    const struct {
        const char *zone;
        TTimeZoneModoDeteccao mode;
        rtl::TDateTime dEmi;
        std::vector<std::string_view> lines;
    } cases[] = {
        {"UTC", tzTabela, Noon() - Minutes(2), {}},         {"UTC", tzTabela, Noon() + Minutes(6), {Text703}},
        {"UTC", tzSistema, Noon() - Minutes(2), {Text704}}, {"UTC", tzSistema, At(2024, 3, 1, 14, 58), {}},
        {"<-03>3", tzSistema, Noon() - Minutes(2), {}},
    };
    for (const auto &c : cases) {
        SetZone(c.zone);
        FusoHorarioCompartilhado().SetModoDeteccao(c.mode);
        TNFe n = PassingNFCe();
        // The key needs no rebuilding: every emission here stays in March 2024, and the key holds
        // only year and month.
        n.Ide.dEmi = c.dEmi;
        std::string text;
        RunBusinessRules(n, PassingSettings(), text);
        EXPECT_EQ(text, c.lines.empty() ? "" : Expected(c.lines)) << c.zone << " " << c.mode << " " << c.dEmi;
    }
}

// What the set's documents look like to the run over the set.
struct FakeNota {
    // The run over a set calls just the two methods below on each element, so this small type can
    // stand for a real document. Each validation stores its text in Erro, replacing the former
    // one.
    TNFe NFe = PassingNFe();
    std::string Erro;
    bool ValidarRegrasdeNegocios() { return RunBusinessRules(NFe, PassingSettings(), Erro); }
    const std::string &ErroRegrasdeNegocios() const { return Erro; }
};

TEST_F(BusinessRulesTest, RunOverASet) {
    // Only the middle document will fail, so the results on both sides of it show that the others
    // are judged separately.
    std::vector<FakeNota> notas(3);
    notas[1].NFe.Ide.nNF = 7;
    // The number is part of the key. The IE changed next is not, so no second Rekey follows it.
    Rekey(notas[1].NFe);
    notas[1].NFe.Emit.IE = "112006603111";
    // Old text that the run must replace, not extend.
    std::string erros = "from an earlier run";
    EXPECT_FALSE(RunBusinessRulesOverSet(notas, erros));
    const std::string falha = Expected({"209-Rejeição: IE do emitente inválida "}, 7);
    EXPECT_EQ(notas[1].ErroRegrasdeNegocios(), falha);
    // The text of a document already ends with a line break and the run adds another, so a blank
    // line follows each failing document.
    EXPECT_EQ(erros, falha + "\r\n");
    EXPECT_EQ(notas[0].ErroRegrasdeNegocios(), "");

    // A second run replaces what the first one stored.
    notas[1].NFe.Emit.IE = "112006603110";
    EXPECT_TRUE(RunBusinessRulesOverSet(notas, erros));
    EXPECT_EQ(erros, "");
    EXPECT_EQ(notas[1].ErroRegrasdeNegocios(), "");

    std::vector<FakeNota> vazio;
    erros = "from an earlier run";
    // A set without documents passes, and the old text is still cleared.
    EXPECT_TRUE(RunBusinessRulesOverSet(vazio, erros));
    EXPECT_EQ(erros, "");
}

// Nothing in a model makes the check raise: an empty one, dates that are no
// dates, and amounts at the ends of their range.
TEST_F(BusinessRulesTest, OddModelsNeverRaise) {
    // A model with nothing filled in has number 0. Only the beginning is compared, because further
    // rejections may follow the one for the version.
    const std::string header = "Erro(s) nas Regras de negócios da nota: 0\r\n701-Rejeição: Versão inválida\r\n";
    EXPECT_EQ(CheckBusinessRules(TNFe(), Cfg(), Noon()).substr(0, header.size()), header);

    TNFe n = PassingNFe();
    n.Ide.dEmi = std::numeric_limits<double>::quiet_NaN();
    n.Ide.dSaiEnt = std::numeric_limits<double>::infinity();
    n.Ide.dhCont = -std::numeric_limits<double>::infinity();
    // No calendar date lies 1e300 days away, and the value does not fit a 64-bit integer either.
    n.Det[0].Prod.rastro.New().dFab = 1e300;
    TICMS &icms = n.Det[0].Imposto.ICMS;
    // The largest raw amount as both base and rate: their product needs about 126 bits.
    icms.vBC = icms.pICMS = rtl::Currency::FromRaw(std::numeric_limits<std::int64_t>::max());
    // The smallest 64-bit value has no positive counterpart, so plainly negating it or taking its
    // absolute value would overflow.
    icms.vICMS = rtl::Currency::FromRaw(std::numeric_limits<std::int64_t>::min());
    n.pag.vTroco = rtl::Currency::FromRaw(std::numeric_limits<std::int64_t>::min());
    // The rejections found do not matter here, only that the check returns. The next line repeats
    // it with a receipt time that is itself no number.
    EXPECT_NO_THROW(CheckBusinessRules(n, PassingSettings(), Noon()));
    EXPECT_NO_THROW(CheckBusinessRules(n, PassingSettings(), std::numeric_limits<double>::quiet_NaN()));
}

} // namespace
} // namespace nfe
