// One row per rejection line: each starts from a passing NF-e or NFC-e,
// changes what makes one rule fail and expects the whole stored text, so a
// row also shows that no other rule fires.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "business_rules_fixture.h"
#include "nfe/writer/business_rule_messages.h"

namespace nfe {
namespace {

using namespace testing;

// Pairs small changes to a passing NF-e or NFC-e with the rejection lines they must produce, then
// runs the pairs and checks the table itself. Rows() builds the table; EachRuleFailsAlone passes
// it to ExpectRows, which applies each change and compares the stored text, while
// EveryRejectionLineHasARow holds the same table against rejection::All without running the check.
// PassingDocumentsPass covers the starting point: if an unchanged document were rejected, the rows
// built on it would show extra lines. Because the whole text is compared, many rows also set
// fields that merely keep neighbouring rules quiet.
const std::vector<Row> &Rows() {
    // Built at the first call and shared by the tests. The expected lines are views of string
    // literals, so they stay valid for the whole run. Values such as Noon() or Money() sit inside
    // the changes and are worked out when a change runs, not when the table is built. Where a row
    // lists several lines, their order counts, since the stored text is compared as a whole.
    static const std::vector<Row> rows = {
        {"version 3.00", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // Two lines are expected: 3.00 is not an accepted version, and the payment group that
             // the passing 4.00 document carries is not allowed on an NF-e of this version. The
             // 3.10 row further down gets the second line alone.
             n.infNFe.SetVersao(3.0);
         },
         {"701-Rejeição: Versão inválida",
          "768-Rejeição: NF-e não deve possuir o grupo de Formas de Pagamento"}},
        {"key of another series", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The series is part of the access key, so leaving out Rekey makes the key disagree
             // with the fields. The key itself is untouched and its check digit still fits, which
             // is why 253 is not expected.
             n.Ide.serie = 2;
         },
         {"502-Rejeição: Erro na Chave de Acesso - Campo Id não corresponde à concatenação dos campos correspondentes"}},
        {"numeric code of repeated digits", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The numeric code is part of the key too. Without the Rekey that follows, 502 would
             // be reported as well.
             n.Ide.cNF = 11111111;
             Rekey(n);
         },
         {"897-Rejeição: Código numérico em formato inválido "}},
        {"authority of another state", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // 41 is Paraná, while the issuer is in São Paulo, state 35. The change is made to the
             // settings, so the document and its key stay consistent.
             c.UFCodigo = 41;
         },
         {"226-Rejeição: Código da UF do Emitente diverge da UF autorizadora"}},
        {"issued 6 minutes ahead", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // 12:06 against a clock at 12:00. The key holds just the year and month of the
             // emission, still 2403, so no Rekey is needed.
             n.Ide.dEmi = Noon() + Minutes(6);
         },
         {"703-Rejeição: Data-Hora de Emissão posterior ao horário de recebimento"}},
        {"issued 31 days ago", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // 31 days before 1 March 2024 is 30 January, as February has 29 days that year.
             n.Ide.dEmi = Noon() - 31;
             // The key's year and month go from 2403 to 2401; with the old key 502 would appear
             // beside 228.
             Rekey(n);
         },
         {"228-Rejeição: Data de Emissão muito atrasada"}},
        {"wrong check digit", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // Swaps the last digit for one that is sure to differ: a 0 becomes 1, anything else
             // becomes 0. The expected text has no 502, so the comparison of the key with the
             // fields must not depend on this digit.
             n.infNFe.ID.back() = n.infNFe.ID.back() == '0' ? '1' : '0';
         },
         {"253-Rejeição: Digito Verificador da chave de acesso composta inválida"}},
        {"place of the taxable event with a wrong digit", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The check digit for 355030 is 8: with weights 1 and 2 in turn the digits give
             // 3+1+5+0+3+0 = 12, and 8 is missing to 20. Ending in 9 breaks the digit, while the
             // leading 35 keeps the state right, so 271 stays quiet.
             n.Ide.cMunFG = 3550309;
         },
         {"270-Rejeição: Código Município do Fato Gerador: dígito inválido"}},
        {"place of the taxable event in another state", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // Rio de Janeiro, with a correct digit: 3+6+0+8+5+1 = 23, and 7 is missing to 30.
             // What fails is the leading 33 against an issuer in SP.
             n.Ide.cMunFG = 3304557;
         },
         {"271-Rejeição: Código Município do Fato Gerador: difere da UF do emitente"}},
        {"SVC emission in normal mode", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The settings stay in normal mode, which is the mismatch. The emission type is one
             // digit of the key, so a change to it goes with Rekey throughout the table.
             n.Ide.tpEmis = teSVCAN;
             Rekey(n);
         },
         {"570-Rejeição: Tipo de Emissão 3, 6 ou 7 só é válido nas contingências SCAN/SVC"}},
        {"normal emission in SCAN mode", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The mirror image of the row above: here the settings move and the document stays in
             // normal emission, so the key needs no rebuilding.
             c.FormaEmissao = teSCAN;
         },
         {"571-Rejeição: Tipo de Emissão informado diferente de 3 para contingência SCAN"}},
        {"normal emission in SVC mode", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // With SVC settings a normal document gets 713, not the 571 of the SCAN row; the two
             // contingency modes have separate lines.
             c.FormaEmissao = teSVCRS;
         },
         {"713-Rejeição: Tipo de Emissão diferente de 6 ou 7 para contingência da SVC acessada"}},
        {"other environment", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The passing document is not a production one, so asking for production in the
             // settings is enough to make the two differ.
             c.Ambiente = taProducao;
         },
         {"252-Rejeição: Ambiente informado diverge do Ambiente de recebimento (Tipo do ambiente da NF-e difere do ambiente do Web Service)"}},
        {"loose invoice in contingency", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The issuing process and the emission type fail as a pair; the contingency alone,
             // with its justification, is not what 370 is about.
             n.Ide.procEmi = peAvulsaFisco;
             n.Ide.tpEmis = teContingencia;
             // A contingency without a justification would add 557. The entry date dhCont is not
             // set by this row, and neither 558 nor 569 is expected for that.
             n.Ide.xJust = "SISTEMA FORA DO AR";
             Rekey(n);
         },
         {"370-Rejeição: Nota Fiscal Avulsa com tipo de emissão inválido"}},
        {"justification in normal emission", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The emission type stays normal, so a text here is one too many. The contingency
             // rows set the same field because for them its absence is the error.
             n.Ide.xJust = "SEM MOTIVO";
         },
         {"556-Justificativa de entrada em contingência não deve ser informada para tipo de emissão normal"}},
        {"contingency without justification", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The justification is deliberately left out. A contingency type other than the one
             // in the neighbouring rows shows that the demand is not tied to teContingencia.
             n.Ide.tpEmis = teFSDA;
             Rekey(n);
         },
         {"557-A Justificativa de entrada em contingência deve ser informada"}},
        {"contingency entered after receipt", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Ide.tpEmis = teContingencia;
             n.Ide.xJust = "SISTEMA FORA DO AR";
             // Six minutes past the clock, the same margin as in the 703 row, but applied to the
             // start of the contingency. The emission itself stays at 11:59, so 703 is not
             // reported.
             n.Ide.dhCont = Noon() + Minutes(6);
             Rekey(n);
         },
         {"558-Rejeição: Data de entrada em contingência posterior a data de recebimento"}},
        {"contingency entered 31 days ago", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Ide.tpEmis = teContingencia;
             n.Ide.xJust = "SISTEMA FORA DO AR";
             // 30 January again, this time as the start of the contingency. The emission date is
             // unchanged, so 228 is not expected and the key keeps its 2403.
             n.Ide.dhCont = Noon() - 31;
             Rekey(n);
         },
         {"569-Rejeição: Data de entrada em contingência muito atrasada"}},
        {"issuer CNPJ with a wrong digit", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The digits for 587165230001 are 19: the weighted sums are 208 and 200, with
             // remainders 10 and 2 by 11, giving 11-10 = 1 and 11-2 = 9. Ending in 18 breaks the
             // second one.
             n.Emit.CNPJCPF = "58716523000118";
             // Rekey puts the changed CNPJ into the key, so 502 stays quiet. The row still expects
             // 253 next to 207: a key holding an invalid issuer CNPJ is reported even when it was
             // just rebuilt.
             Rekey(n);
         },
         {"253-Rejeição: Digito Verificador da chave de acesso composta inválida",
          "207-Rejeição: CNPJ do emitente inválido"}},
        {"issuer municipality with a wrong digit", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // Wrong digit with the right state, as for the taxable event, but in the issuer's
             // address. The place of the taxable event is a separate field and keeps its passing
             // value, so 270 is not reported.
             n.Emit.EnderEmit.cMun = 3550309;
         },
         {"272-Rejeição: Código Município do Emitente: dígito inválido"}},
        {"issuer municipality in another state", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Emit.EnderEmit.cMun = 3304557;
             // The authority has to follow the municipality to 33, or 226 would join in. Ide.cUF
             // and the issuer's UF are left at São Paulo, so the row passes only if 226 takes the
             // issuer's state from the municipality code.
             c.UFCodigo = 33;
         },
         {"273-Rejeição: Código Município do Emitente: difere da UF do emitente"}},
        {"issuer without IE", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // An empty registration is reported twice, as missing and as invalid; the validity
             // rule is not skipped when there is nothing to validate.
             n.Emit.IE = "";
         },
         {"229-Rejeição: IE do emitente não informada",
          "209-Rejeição: IE do emitente inválida "}},
        {"issuer IE with a wrong digit", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The last digit of a São Paulo registration comes from the eleven before it: for
             // 11200660311 the weighted sum is 120, the remainder by 11 is 10, and its units digit
             // 0 is the right ending. The 1 here is wrong.
             n.Emit.IE = "112006603111";
         },
         {"209-Rejeição: IE do emitente inválida "}},
        {"recipient CNPJ with a wrong digit", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // 06929383000163 is the valid number: the sums 236 and 217 leave 5 and 8 by 11, which
             // gives 6 and 3. The recipient is not part of the key, so neither Rekey nor 253 comes
             // into play, unlike in the issuer's row.
             n.Dest.CNPJCPF = "06929383000164";
         },
         {"208-Rejeição: CNPJ do destinatário inválido"}},
        {"pick-up abroad with a Brazilian municipality", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Retirada.UF = "EX";
             // A correct code for São Paulo, so its digit is not at fault. For UF "EX" the code
             // must be 9999999, and 513 is expected alone, without the state mismatch of 277.
             n.Retirada.cMun = 3550308;
         },
         {"513-Rejeição: Código Município do Local de Retirada deve ser 9999999 para UF retirada = \"EX\""}},
        {"pick-up municipality with a wrong digit", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Retirada.UF = "SP";
             n.Retirada.xMun = "SAO PAULO";
             // The state prefix 35 agrees with the UF set above, leaving the digit as the sole
             // error.
             n.Retirada.cMun = 3550309;
         },
         {"276-Rejeição: Código Município do Local de Retirada: dígito inválido"}},
        {"pick-up municipality in another state", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The local UF matters here: 277 compares the municipality with the state of the
             // pick-up place, not with the issuer's state.
             n.Retirada.UF = "SP";
             n.Retirada.cMun = 3304557;
         },
         {"277-Rejeição: Código Município do Local de Retirada: difere da UF do Local de Retirada"}},
        {"delivery abroad with a Brazilian municipality", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Entrega.UF = "EX";
             // Same pair as for the pick-up place, but reported under 515. The delivery place has
             // its own three lines, 515, 278 and 279, so a mix-up between the two groups would
             // show up in these rows.
             n.Entrega.cMun = 3550308;
         },
         {"515-Rejeição: Código Município do Local de Entrega deve ser 9999999 para UF entrega = \"EX\""}},
        {"delivery municipality with a wrong digit", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Entrega.UF = "SP";
             n.Entrega.xMun = "SAO PAULO";
             // The wrong digit of the pick-up row, now expected under 278.
             n.Entrega.cMun = 3550309;
         },
         {"278-Rejeição: Código Município do Local de Entrega: dígito inválido"}},
        {"delivery municipality in another state", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Entrega.UF = "SP";
             // Valid digit, state 33 against the UF "SP" of the delivery place.
             n.Entrega.cMun = 3304557;
         },
         {"279-Rejeição: Código Município do Local de Entrega: difere da UF do Local de Entrega"}},
        {"carrier CNPJ with a wrong digit", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // Fourteen digits, so the carrier's document is reported as a CNPJ; the next row puts
             // eleven digits into the same field and gets the CPF line.
             n.Transp.Transporta.CNPJCPF = "58716523000118";
         },
         {"542-Rejeição: CNPJ do Transportador inválido"}},
        {"carrier CPF with a wrong digit", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // 111444777 takes the digits 35: the sums 162 and 204 leave 8 and 6 by 11, which
             // gives 3 and 5. Ending in 34 breaks the second.
             n.Transp.Transporta.CNPJCPF = "11144477734";
         },
         {"543-Rejeição: CPF do Transportador inválido"}},
        {"carrier IE without UF", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The number is a valid one for São Paulo, so it is the missing state that fails it.
             // Registrations are checked by the rules of a state, and without one the row expects
             // 544 in addition to 559.
             n.Transp.Transporta.IE = "112006603110";
         },
         {"559-Rejeição: UF do Transportador não informada",
          "544-Rejeição: IE do Transportador inválida"}},
        {"carrier IE with a wrong digit", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The state is filled in this time, which removes 559 and leaves the wrong last
             // digit.
             n.Transp.Transporta.IE = "112006603111";
             n.Transp.Transporta.UF = "SP";
         },
         {"544-Rejeição: IE do Transportador inválida"}},
        {"NFC-e issued 6 minutes before the run", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // 11:54 against a clock at 12:00. The passing NFC-e was issued at 11:59 and is
             // accepted, so what counts is the delay, not that the emission lies before the clock.
             // The month is unchanged and the key still fits.
             n.Ide.dEmi = Noon() - Minutes(6);
         },
         {"704-Rejeição: NFC-e com Data-Hora de emissão atrasada"}},
        {"NFC-e with exit date", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // Equal to the emission, so the date is neither before it nor far from the clock. The
             // mere presence of an exit date is the error on an NFC-e.
             n.Ide.dSaiEnt = Emission();
         },
         {"705-Rejeição: NFC-e com data de entrada/saída"}},
        {"NFC-e for an entry", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The operation type is not part of the key, so a single field is enough to trigger
             // the rule.
             n.Ide.tpNF = tnEntrada;
         },
         {"706-Rejeição: NFC-e para operação de entrada"}},
        {"NFC-e to another state", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Ide.idDest = doInterestadual;
             // The recipient moves along with the destination type. Left in SP, the document would
             // have the combination that the 772 row uses: interstate, but within the issuer's own
             // state.
             n.Dest.EnderDest.UF = "RJ";
         },
         {"707-NFC-e para operação interestadual ou com o exterior"}},
        {"NFC-e printed as portrait DANFE", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The portrait layout belongs to the NF-e. The row for model 55 with tiNFCe tests the
             // opposite pairing, under 710.
             n.Ide.tpImp = tiRetrato;
         },
         {"709-Rejeição: NFC-e com formato de DANFE inválido"}},
        {"NFC-e off-line in SP", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // Here the outcome depends on the issuer's state as well as on the emission type: the
             // line is expected for an issuer in SP.
             n.Ide.tpEmis = teOffLine;
             // As in the other contingency rows, without this text 557 would be added.
             n.Ide.xJust = "SISTEMA FORA DO AR";
             Rekey(n);
         },
         {"712-Rejeição: NF-e com contingência off-line"}},
        {"NFC-e through SCAN", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Ide.tpEmis = teSCAN;
             // Document and settings both go to SCAN, which keeps 570 and 571 quiet and leaves the
             // model as the error. No justification is given and 557 is not expected, so this
             // emission type does not ask for one.
             c.FormaEmissao = teSCAN;
             Rekey(n);
         },
         {"782-Rejeição: NFC-e não é autorizada pelo SCAN"}},
        {"NFC-e through SVC", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Ide.tpEmis = teSVCAN;
             // Matching settings again, here against 570 and 713. As with SCAN, no justification
             // is required.
             c.FormaEmissao = teSVCAN;
             Rekey(n);
         },
         {"783-Rejeição: NFC-e não é autorizada pela SVC"}},
        {"complementary NFC-e", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // There is no referenced document either, yet 254 is not expected: the rules on
             // references of a complementary document do not fire for model 65.
             n.Ide.finNFe = fnComplementar;
         },
         {"715-Rejeição: Rejeição: NFC-e com finalidade inválida"}},
        {"NFC-e not to a final consumer", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The recipient and the payment stay as they are; the final-consumer flag alone
             // decides.
             n.Ide.indFinal = cfNao;
         },
         {"716-Rejeição: NFC-e em operação não destinada a consumidor final"}},
        {"NFC-e sold over the internet", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // Of the ways to sell at a distance, home delivery is treated apart:
             // pcEntregaDomicilio gives other lines in the rows below and not 717.
             n.Ide.indPres = pcInternet;
         },
         {"717-Rejeição: NFC-e em operação não presencial"}},
        {"NFC-e home delivery from a state that forbids it", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // "XX" is no state, so it cannot be one that allows home delivery. It also upsets
             // whatever else is measured against the issuer's UF: both municipality codes and the
             // state registration, hence the three lines before 785. The authority rule 226 stays
             // quiet, because the municipality code still begins with 35.
             n.Emit.EnderEmit.UF = "XX";
             n.Ide.indPres = pcEntregaDomicilio;
             // Home delivery needs a carrier; without these two fields 786 would be reported too.
             n.Transp.Transporta.CNPJCPF = "06929383000163";
             n.Transp.Transporta.xNome = "TRANSPORTES";
         },
         {"271-Rejeição: Código Município do Fato Gerador: difere da UF do emitente",
          "273-Rejeição: Código Município do Emitente: difere da UF do emitente",
          "209-Rejeição: IE do emitente inválida ",
          "785-Rejeição: NFC-e com entrega a domicílio não permitida pela UF"}},
        {"NFC-e with a referenced document", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // A complete key of the passing issuer: state 35, 2403 for March 2024, the issuer's
             // CNPJ, model 55, series 001, number 000001234, emission type 1, the numeric code
             // 47310582 and the check digit 3. On an NFC-e a reference is wrong whatever it points
             // to.
             n.Ide.NFref.New().refNFe = "35240358716523000119550010000012341473105823";
         },
         {"708-Rejeição: NFC-e não pode referenciar documento fiscal"}},
        {"NFC-e with the issuer's ST registration", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // A short text is enough: the rule asks whether the field is filled, and the value is
             // not reported as an invalid registration.
             n.Emit.IEST = "123";
         },
         {"718-Rejeição: NFC-e não deve informar IE de Substituto Tributário"}},
        {"NFC-e home delivery without an address", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Ide.indPres = pcEntregaDomicilio;
             // Emptying the street is enough to make the recipient count as unidentified for a
             // delivery. The document number and the name are not touched.
             n.Dest.EnderDest.xLgr = "";
             // The carrier satisfies 786, so that the address is the one thing missing. On a home
             // delivery its presence does not bring up 754 either.
             n.Transp.Transporta.CNPJCPF = "06929383000163";
             n.Transp.Transporta.xNome = "TRANSPORTES";
         },
         {"787-Rejeição: NFC-e de entrega a domicílio sem a identificação do destinatário"}},
        {"NFC-e to an ICMS taxpayer", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The opposite case is the export row, where the passing NF-e recipient is a taxpayer
             // already and nothing has to be set.
             n.Dest.indIEDest = inContribuinte;
         },
         {"789-Rejeição: NFC-e para destinatário contribuinte de ICMS"}},
        {"NFC-e with the recipient's IE", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // A valid São Paulo number, so the line cannot come from its digits. What is rejected
             // is that the field is filled at all.
             n.Dest.IE = "112006603110";
         },
         {"729-Rejeição: NFC-e com informação da IE do destinatário"}},
        {"NFC-e with a SUFRAMA registration", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The reverse of the 625 row, where an NF-e is rejected because this field is empty.
             n.Dest.ISUF = "123";
         },
         {"730-Rejeição: NFC-e com Inscrição Suframa"}},
        {"NFC-e with freight", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // Freight and carrier are separate rules: this row names no carrier, and the next one
             // leaves the freight type alone.
             n.Transp.modFrete = mfContaEmitente;
         },
         {"753-Rejeição: NFC-e com Frete"}},
        {"NFC-e with a carrier", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // A name without a document number already counts as carrier data. It is rejected
             // because the sale is not a home delivery; there the same name is required.
             n.Transp.Transporta.xNome = "TRANSPORTES";
         },
         {"754-Rejeição: NFC-e com dados do Transportador"}},
        {"NFC-e home delivery without a carrier", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The address of the passing NFC-e is complete, so 787 stays quiet and the absent
             // carrier is left.
             n.Ide.indPres = pcEntregaDomicilio;
         },
         {"786-Rejeição: NFC-e de entrega a domicílio sem dados do Transportador"}},
        {"NFC-e with ICMS withheld on transport", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // One filled field marks the whole withholding group as present; no amounts are
             // needed. The vehicle and trailer rows work the same way with a plate.
             n.Transp.retTransp.CFOP = "5353";
         },
         {"755-Rejeição: NFC-e com dados de Retenção do ICMS no Transporte"}},
        {"NFC-e with a vehicle", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Transp.veicTransp.placa = "ABC1D23";
         },
         {"756-Rejeição: NFC-e com dados do veículo de Transporte"}},
        {"NFC-e with a trailer", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The trailers are a list, unlike the towing vehicle, so an entry has to be added
             // first. It does not count as a vehicle: 756 is not expected.
             n.Transp.Reboque.New().placa = "XYZ9A87";
         },
         {"757-Rejeição: NFC-e com dados de Reboque do veículo de Transporte"}},
        {"NFC-e with a wagon", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // Wagon and ferry are plain text fields with a line each, so they get separate rows.
             n.Transp.vagao = "V1";
         },
         {"758-Rejeição: NFC-e com dados do Vagão de Transporte"}},
        {"NFC-e with a ferry", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Transp.balsa = "B1";
         },
         {"759-Rejeição: NFC-e com dados da Balsa de Transporte"}},
        {"NFC-e with an instalment", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The instalment has a number, a later due date and the full value, so that its
             // presence is the error and not its contents. No invoice values are set, and the
             // rules comparing instalments with them do not fire here.
             TDupCollectionItem &dup = n.Cobr.Dup.New();
             dup.nDup = "001";
             dup.dVenc = At(2024, 3, 31);
             dup.vDup = Money("100");
         },
         {"760-Rejeição: NFC-e com dados de cobrança (Fatura, Duplicata)"}},
        {"NFC-e without payments", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // Clearing the list breaks two rules on an NFC-e: the group is missing, and payments
             // of 0.00 fall short of the total of 100.00. The same change on an NF-e, further
             // down, expects 769 alone.
             n.pag.Clear();
         },
         {"769-Rejeição: NFC-e deve possuir o grupo de Formas de Pagamento",
          "865-Rejeição: Total dos pagamentos menor que o total da nota"}},
        {"NFC-e with a purchase order", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The order number alone stands for the three kinds of purchase data the line names.
             n.compra.xPed = "PED-1";
         },
         {"762-Rejeição: NFC-e com dados de compras (Empenho, Pedido, Contrato)"}},
        {"NFC-e with sugar-cane supply", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The harvest alone makes the sugar-cane group count as filled; no daily supplies are
             // listed.
             n.cana.safra = "2024/2025";
         },
         {"763-Rejeição: NFC-e com dados de aquisição de Cana"}},
        {"exit 31 days ahead", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // 1 April 2024 at noon. The date is after the emission, so 506 does not follow.
             n.Ide.dSaiEnt = Noon() + 31;
         },
         {"504-Rejeição: Data de Entrada/Saída posterior ao permitido"}},
        {"exit 31 days ago", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // 30 January is both too old and earlier than the emission of 1 March, so the two
             // lines come together. The next row separates them.
             n.Ide.dSaiEnt = Noon() - 31;
         },
         {"505-Rejeição: Data de Entrada/Saída anterior ao permitido",
          "506-Rejeição: Data de Saída menor que a Data de Emissão"}},
        {"exit before the emission", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // 11:58 against an emission at 11:59. The comparison uses the time of day as well:
             // both lie on the same day, and 505 is not expected.
             n.Ide.dSaiEnt = Emission() - Minutes(1);
         },
         {"506-Rejeição: Data de Saída menor que a Data de Emissão"}},
        {"NF-e printed as NFC-e", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The counterpart of the 709 row: the receipt layout is accepted on model 65 and
             // rejected on model 55.
             n.Ide.tpImp = tiNFCe;
         },
         {"710-Rejeição: NF-e com formato de DANFE inválido"}},
        {"NF-e off-line", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The same change as on the NFC-e, but the model leads to 711 and not to 712.
             n.Ide.tpEmis = teOffLine;
             n.Ide.xJust = "SISTEMA FORA DO AR";
             Rekey(n);
         },
         {"711-Rejeição: NF-e com contingência off-line"}},
        {"complementary NF-e without reference", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // No reference is added. With exactly one reference to the same issuer and state the
             // document would be in order; the next three rows each break a different part of
             // that.
             n.Ide.finNFe = fnComplementar;
         },
         {"254-Rejeição: NF-e complementar não possui NF referenciada"}},
        {"complementary NF-e with two references", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Ide.finNFe = fnComplementar;
             // The two keys name numbers 1234 and 1235 of the passing issuer. Having his CNPJ in
             // both keeps 269 out, so it is their count that fails.
             n.Ide.NFref.New().refNFe = "35240358716523000119550010000012341473105823";
             n.Ide.NFref.New().refNFe = "35240358716523000119550010000012351473105823";
         },
         {"255-Rejeição: NF-e complementar possui mais de uma NF referenciada"}},
        {"complementary NF-e referring to another issuer", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Ide.finNFe = fnComplementar;
             // The number is a valid CNPJ that simply is not the issuer's. It goes into the group
             // for paper invoices, not into a key, and the state code of that group is left unset
             // without 678 being reported.
             n.Ide.NFref.New().RefNF.CNPJ = "06929383000163";
         },
         {"269-Rejeição: CNPJ Emitente da NF Complementar difere do CNPJ da NF Referenciada"}},
        {"complementary NF-e referring to another state", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Ide.finNFe = fnComplementar;
             // The reference is bound by reference, so the fields set below land in the document's
             // list. The CNPJ is left empty, and 269 is not expected for an empty one.
             TRefNF &ref = n.Ide.NFref.New().RefNF;
             ref.nNF = 10;
             // State 33 against an issuer in state 35.
             ref.cUF = 33;
         },
         {"678-Rejeição: NF referenciada com UF diferente da NF-e complementar"}},
        {"return without reference", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Ide.finNFe = fnDevolucao;
             // A return has to be marked as without payment, or 871 would be added. The row near
             // the end does the reverse: it gives the reference and leaves the cash payment.
             n.pag[0].tPag = fpSemPagamento;
         },
         {"321-Rejeição: NF-e devolução não possui NF referenciada"}},
        {"NF-e home delivery", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The presence code is meant for model 65. The carrier and address rules tied to it
             // there are not expected on an NF-e.
             n.Ide.indPres = pcEntregaDomicilio;
         },
         {"794-Rejeição: NF-e com indicativo de NFC-e com entrega a domicílio"}},
        {"recipient CPF with a wrong digit", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // Eleven digits with a wrong last one, so the recipient's CPF line applies and not
             // 208.
             n.Dest.CNPJCPF = "11144477734";
         },
         {"237-Rejeição: CPF do destinatário inválido"}},
        {"interstate without a recipient document", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Ide.idDest = doInterestadual;
             // An empty number gets 721 and not 208 or 237: the recipient's digits are not checked
             // when there are none.
             n.Dest.CNPJCPF = "";
             // Without another state 772 would be reported too, since the passing recipient is in
             // the issuer's state.
             n.Dest.EnderDest.UF = "RJ";
         },
         {"721-Rejeição: Operação interestadual deve informar CNPJ ou CPF"}},
        {"internal sale to a foreigner not final consumer", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The foreign identification is harmless by itself in an internal sale; together with
             // the flag below it is rejected.
             n.Dest.idEstrangeiro = "AB123";
             n.Ide.indFinal = cfNao;
         },
         {"723-Rejeição: Operação interna com idEstrangeiro informado deve ser para consumidor final"}},
        {"recipient without name", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Dest.xNome = "";
         },
         {"724-Rejeição: NF-e sem o nome do destinatário"}},
        {"recipient with a blank address", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // A single space, not an empty text: the row makes sure that a street of blanks
             // counts as missing.
             n.Dest.EnderDest.xLgr = " ";
         },
         {"726-Rejeição: NF-e sem a informação de endereço do destinatário"}},
        {"recipient abroad with a Brazilian municipality", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The municipality code stays Brazilian, where "EX" requires 9999999. The operation
             // is still marked as internal, and 773 is not expected because the sale is not a
             // remote one.
             n.Dest.EnderDest.UF = "EX";
         },
         {"509-Rejeição: Informado código de município diferente de \"9999999\" para operação com o exterior"}},
        {"export to a Brazilian state", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Ide.idDest = doExterior;
             n.Dest.indIEDest = inNaoContribuinte;
         },
         {"727-Rejeição: Operação com Exterior e UF diferente de EX"}},
        {"interstate to abroad", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Ide.idDest = doInterestadual;
             n.Dest.EnderDest.UF = "EX";
             // Matches the UF "EX" and so keeps 509 out; the destination type is what remains
             // wrong.
             n.Dest.EnderDest.cMun = 9999999;
         },
         {"771-Rejeição: Operação Interestadual e UF de destino com EX"}},
        {"internal to another state not in person", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Dest.EnderDest.UF = "RJ";
             // Both changes are needed: the line speaks of sales not made in person, so a
             // recipient from another state is a problem only together with a presence code such
             // as this one.
             n.Ide.indPres = pcInternet;
         },
         {"773-Rejeição: Operação Interna e UF de destino difere da UF do emitente - não presencial"}},
        {"export to an ICMS taxpayer", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // UF and municipality are set to the values for abroad, which rules out 727 and 509.
             // The taxpayer flag is left at its passing value and is the error.
             n.Ide.idDest = doExterior;
             n.Dest.EnderDest.UF = "EX";
             n.Dest.EnderDest.cMun = 9999999;
         },
         {"790-Rejeição: Operação com Exterior para destinatário Contribuinte de ICMS"}},
        {"NF-e 3.10 with payments", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // 3.10 is an accepted version, so 701 is absent. Until 4.00 an NF-e must not carry
             // the payment group, which the passing document has.
             n.infNFe.SetVersao(3.10);
         },
         {"768-Rejeição: NF-e não deve possuir o grupo de Formas de Pagamento"}},
        {"NF-e 4.00 without payments", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // Only 769 is expected, although nothing is paid against a total of 100.00: falling
             // short of the total, 865, is not reported for this NF-e.
             n.pag.Clear();
         },
         {"769-Rejeição: NF-e deve possuir o grupo de Formas de Pagamento"}},
        {"in person outside the shop without reference", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // Selling in person but away from the shop calls for a reference to another document,
             // and this row gives none.
             n.Ide.indPres = pcPresencialForaEstabelecimento;
         },
         {"864-Rejeição: NF-e com indicativo de Operação presencial, fora do estabelecimento e não informada NF referenciada"}},
        {"interstate with a vehicle", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Ide.idDest = doInterestadual;
             n.Dest.EnderDest.UF = "RJ";
             // The plate is accepted in an internal sale; it is the change of destination above
             // that makes it an error. RJ as the recipient's state keeps 772 quiet.
             n.Transp.veicTransp.placa = "ABC1D23";
         },
         {"868-Rejeição: Grupos Veiculo Transporte e Reboque não devem ser informados"}},
        {"invoice discount above its value", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Cobr.Fat.vOrig = Money("10");
             // The net value is not set and stays zero, while 10 less 20 is -10, so 896 follows
             // from the same numbers.
             n.Cobr.Fat.vDesc = Money("20");
         },
         {"895-Rejeição: Valor do Desconto da Fatura maior que Valor Original da Fatura",
          "896-Rejeição: Valor Liquido da Fatura difere do Valor Original menos o Valor do Desconto"}},
        {"invoice net value not original less discount", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Cobr.Fat.vOrig = Money("100");
             // With no discount the net value should be 100.00; 90.00 misses it, and there is no
             // discount to set off 895.
             n.Cobr.Fat.vLiq = Money("90");
         },
         {"896-Rejeição: Valor Liquido da Fatura difere do Valor Original menos o Valor do Desconto"}},
        {"instalment without number", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // In the instalment rows the original and net values are equal, which satisfies 896,
             // and give the instalments a sum to meet for 872. One instalment of 100.00 meets it,
             // so the missing number is left.
             n.Cobr.Fat.vOrig = n.Cobr.Fat.vLiq = Money("100");
             TDupCollectionItem &dup = n.Cobr.Dup.New();
             dup.dVenc = At(2024, 3, 31);
             dup.vDup = Money("100");
         },
         {"857-Rejeição: Número da parcela inválido ou não informado"}},
        {"instalment due before the emission", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Cobr.Fat.vOrig = n.Cobr.Fat.vLiq = Money("100");
             TDupCollectionItem &dup = n.Cobr.Dup.New();
             dup.nDup = "001";
             // The day before the emission, 2024 being a leap year. The row expects 867 as well,
             // although there is no earlier instalment to compare with, so the order rule also
             // reports a first instalment that is due before the emission.
             dup.dVenc = At(2024, 2, 29);
             dup.vDup = Money("100");
         },
         {"894-Rejeição: Data de vencimento da parcela não informada ou menor que Data de Emissão",
          "867-Rejeição: Data de vencimento da parcela não informada ou menor que a Data de vencimento da parcela anterior"}},
        {"instalments due 10/03 and 05/03", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Cobr.Fat.vOrig = n.Cobr.Fat.vLiq = Money("100");
             // Two halves of 50.00 add up to the net value, and both dates are after 1 March,
             // which keeps 872 and 894 quiet. The order is the error: the second falls due five
             // days before the first. The numbers come out as "0010" and "005", and 857 accepts
             // both.
             for (int dia : {10, 5}) {
                 TDupCollectionItem &dup = n.Cobr.Dup.New();
                 dup.nDup = "00" + std::to_string(dia);
                 dup.dVenc = At(2024, 3, dia);
                 dup.vDup = Money("50");
             }
         },
         {"867-Rejeição: Data de vencimento da parcela não informada ou menor que a Data de vencimento da parcela anterior"}},
        {"instalments short of the net value", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Cobr.Fat.vOrig = n.Cobr.Fat.vLiq = Money("100");
             TDupCollectionItem &dup = n.Cobr.Dup.New();
             dup.nDup = "001";
             dup.dVenc = At(2024, 3, 31);
             // 50.00 against a net value of 100.00.
             dup.vDup = Money("50");
         },
         {"872-Rejeição: Soma do valor das parcelas difere do Valor Líquido da Fatura"}},
        {"download by an empty document", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The entry is added without a number. It is reported as an invalid CPF, so an empty
             // text is handled on the CPF side and not as a CNPJ.
             n.autXML.New();
         },
         {"325-Rejeição: CPF autorizado para download inválido"}},
        {"download by a CNPJ with a wrong digit", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.autXML.New().CNPJCPF = "58716523000118";
         },
         {"323-Rejeição: CNPJ autorizado para download inválido"}},
        {"incomplete NCM", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // Four digits give just the heading; the full code has eight. Lines about an item end
             // in its number, here [nItem: 1].
             n.Det[0].Prod.NCM = "4820";
         },
         {"777-Rejeição: Obrigatória a informação do NCM completo [nItem: 1]"}},
        {"NFC-e with an interstate CFOP", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // A leading 6 marks a sale to another state, which an NFC-e cannot be. The
             // destination type is left internal, so 707 is not reported.
             n.Det[0].Prod.CFOP = "6102";
         },
         {"725-Rejeição: NFC-e com CFOP inválido [nItem: 1]"}},
        {"NFC-e item outside the total", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Det[0].Prod.IndTot = itNaoSomaTotalNFe;
             // The item no longer counts towards the totals, and it is the sole item, so the
             // declared totals must drop to zero with it. Keeping them would bring up 531, 532,
             // 564 and 610, and keeping the payment of 100.00 would mean change is due.
             n.Total = TTotal();
             n.pag[0].vPag = rtl::Currency();
         },
         {"774-Rejeição: NFC-e com indicador de item não participante do total [nItem: 1]"}},
        {"NFC-e selling a new vehicle", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Det[0].Prod.veicProd.chassi = "9BWZZZ377VT004251";
         },
         {"736-Rejeição: NFC-e com grupo de Veículos novos [nItem: 1]"}},
        {"NFC-e selling medicine", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // An empty entry is enough: the list being non-empty marks the group as present. The
             // weapon row relies on the same thing.
             n.Det[0].Prod.med.New();
         },
         {"737-Rejeição: NFC-e com grupo de Medicamentos [nItem: 1]"}},
        {"NFC-e selling a weapon", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Det[0].Prod.arma.New();
         },
         {"738-Rejeição: NFC-e com grupo de Armamentos [nItem: 1]"}},
        {"NFC-e with RECOPI", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Det[0].Prod.nRECOPI = "20240301123456789012";
         },
         {"348-Rejeição: NFC-e com grupo RECOPI [nItem: 1]"}},
        {"NFC-e with ICMS suspended", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The base, rate and amount of the item stay as they were and still agree, so
             // changing the tax situation alone does not set off 528.
             n.Det[0].Imposto.ICMS.CST = cst50;
         },
         {"766-Rejeição: NFC-e com CST 50-Suspensão [nItem: 1]"}},
        {"NFC-e with ICMS deferred", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Det[0].Imposto.ICMS.CST = cst51;
         },
         {"740-Rejeição: NFC-e com CST 51-Diferimento [nItem: 1]"}},
        {"NFC-e with ICMS shared between states", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Det[0].Imposto.ICMS.CST = cstPart10;
         },
         {"741-Rejeição: NFC-e com Partilha de ICMS entre UF [nItem: 1]"}},
        {"NFC-e with IPI", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The framing code makes the IPI group count as present with no tax amount, so the
             // totals still agree.
             n.Det[0].Imposto.IPI.cEnq = "999";
         },
         {"742-Rejeição: NFC-e com grupo do IPI [nItem: 1]"}},
        {"NFC-e with import tax", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // One amount that is not zero brings the import tax group into being. It is the
             // financial tax and not the import duty itself, so the total vII of zero still
             // matches. The PIS-ST and COFINS-ST rows use one amount in the same way.
             n.Det[0].Imposto.II.vIOF = Money("1");
         },
         {"743-Rejeição: NFC-e com grupo do II [nItem: 1]"}},
        {"NFC-e with PIS-ST", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Det[0].Imposto.PISST.vPIS = Money("1");
         },
         {"746-Rejeição: NFC-e com grupo do PIS-ST [nItem: 1]"}},
        {"NFC-e with COFINS-ST", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Det[0].Imposto.COFINSST.vCOFINS = Money("1");
         },
         {"749-Rejeição: NFC-e com grupo da COFINS-ST [nItem: 1]"}},
        {"LPG without starting value", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             TProd &prod = n.Det[0].Prod;
             prod.comb.cProdANP = 210203001;
             // Kilograms suit this product, and 100 % below completes the percentages. Both keep
             // 854 and 855 out, so that the missing vPart is the error.
             prod.uTrib = "KG";
             prod.comb.pGLP = Money("100");
         },
         {"856-Rejeição: Campo valor de partida não preenchido para produto GLP [nItem: 1]"}},
        {"ICMS 18.02 on 100.00 at 18 %", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // 18 % of 100.00 is 18.00, two centavos less. The declared total gets the same 18.02,
             // otherwise it would differ from the items and add 532.
             n.Det[0].Imposto.ICMS.vICMS = n.Total.ICMSTot.vICMS = Money("18.02");
         },
         {"528-Rejeição: Valor do ICMS difere do produto BC e Alíquota [nItem: 1]"}},
        {"SUFRAMA relief without registration", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The relief reason alone, without a relieved amount, already calls for the
             // recipient's registration. No amount also means that the total checked by 795 stays
             // right.
             n.Det[0].Imposto.ICMS.motDesICMS = mdiSuframa;
         },
         {"625-Rejeição: Inscrição SUFRAMA deve ser informada na venda com isenção para ZFM [nItem: 1]"}},
        {"ISSQN without municipal registration", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // A correct municipality code, so that 287 stays quiet; it also makes the item count
             // as subject to ISSQN.
             n.Det[0].Imposto.ISSQN.cMunFG = 3550308;
         },
         {"530-Rejeição: Operação com tributação de ISSQN sem informar a Inscrição Municipal [nItem: 1]"}},
        {"ISSQN municipality with a wrong digit", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // Supplies what the row above lacks, leaving the code's last digit as the error.
             n.Emit.IM = "12345";
             n.Det[0].Imposto.ISSQN.cMunFG = 3550309;
         },
         {"287-Rejeição: Código Município do FG - ISSQN: dígito inválido [nItem: 1]"}},
        {"GTIN with a wrong digit", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The digit for 789100010010 is 3: 17 plus three times 10 makes 47, and 3 is missing
             // to 50. The prefix 789 is an assigned one, yet 882 is expected too, so a code that
             // fails its digit also fails the prefix rule.
             n.Det[0].Prod.cEAN = "7891000100104";
         },
         {"611-Rejeição: GTIN (cEAN) inválido [nItem: 1]",
          "882-Rejeição: GTIN (cEAN) com prefixo inválido [nItem: 1]"}},
        {"GTIN with an unassigned prefix", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The digit is right here: 1 plus three times 5 is 16, and 4 is missing to 20. That
             // leaves the prefix 140, and 611 is absent.
             n.Det[0].Prod.cEAN = "1400000000014";
         },
         {"882-Rejeição: GTIN (cEAN) com prefixo inválido [nItem: 1]"}},
        {"GTIN without taxable GTIN", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The text for "no code" is valid in itself, but not when the commercial unit does
             // have one. Row 886 has the two fields the other way round.
             n.Det[0].Prod.cEANTrib = "SEM GTIN";
         },
         {"885-Rejeição: GTIN informado, mas não informado o GTIN da unidade tributável [nItem: 1]"}},
        {"taxable GTIN with a wrong digit", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The same wrong number in the taxable field, with its own pair of lines; the
             // commercial code stays valid.
             n.Det[0].Prod.cEANTrib = "7891000100104";
         },
         {"612-Rejeição: GTIN da unidade tributável (cEANTrib) inválido [nItem: 1]",
          "884-Rejeição: GTIN da unidade tributável (cEANTrib) com prefixo inválido [nItem: 1]"}},
        {"taxable GTIN with an unassigned prefix", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Det[0].Prod.cEANTrib = "1400000000014";
         },
         {"884-Rejeição: GTIN da unidade tributável (cEANTrib) com prefixo inválido [nItem: 1]"}},
        {"taxable GTIN without GTIN", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Det[0].Prod.cEAN = "SEM GTIN";
         },
         {"886-Rejeição: GTIN da unidade tributável informado, mas não informado o GTIN [nItem: 1]"}},
        {"empty GTIN", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // An empty field is not the same as "SEM GTIN": it is rejected as not filled in. The
             // taxable unit gets that text because a real code there would lead to 886.
             n.Det[0].Prod.cEAN = "";
             n.Det[0].Prod.cEANTrib = "SEM GTIN";
         },
         {"889-Rejeição: Obrigatória a informação do GTIN para o produto [nItem: 1]"}},
        {"small-scale item without maker", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // Marking the item as small-scale makes the maker's CNPJ mandatory, and it is left
             // empty.
             n.Det[0].Prod.indEscala = ieNaoRelevante;
         },
         {"879-Rejeição: Informado item Produzido em Escala NÃO Relevante e não informado CNPJ do Fabricante [nItem: 1]"}},
        {"maker CNPJ with a wrong digit", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // An invalid number is reported without the item being marked as small-scale, so the
             // digits are checked whenever the field is filled.
             n.Det[0].Prod.CNPJFab = "58716523000118";
         },
         {"489-Rejeição: CNPJFab informado inválido (DV ou zeros) [nItem: 1]"}},
        {"LPG sold by the unit", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             TProd &prod = n.Det[0].Prod;
             prod.comb.cProdANP = 210203001;
             // The starting value and the full percentage keep 856 and 855 quiet. The taxable unit
             // of the passing item is left in place and is the one that does not suit this
             // product.
             prod.comb.vPart = Money("10");
             prod.comb.pGLP = Money("100");
         },
         {"854-Rejeição: Unidade Tributável (tag:uTrib) incompatível com produto informado [nItem: 1]"}},
        {"batch made after the emission", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             TRastroCollectionItem &rastro = n.Det[0].Prod.rastro.New();
             // The day after the clock's 1 March. The validity date is a year later, so 870 stays
             // quiet.
             rastro.dFab = At(2024, 3, 2);
             rastro.dVal = At(2025, 3, 2);
         },
         {"877-Rejeição: Data de fabricação maior que a data de processamento [nItem: 1]"}},
        {"batch valid before it was made", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             TRastroCollectionItem &rastro = n.Det[0].Prod.rastro.New();
             // In the past, so 877 does not apply; the validity ends a month before this date.
             rastro.dFab = At(2024, 1, 1);
             rastro.dVal = At(2023, 12, 1);
         },
         {"870-Rejeição: Data de validade incompatível com data de fabricação [nItem: 1]"}},
        {"medicine without traceability", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The code identifies a medicine, and no batch is added to trace it.
             n.Det[0].Prod.med.New().cProdANVISA = "1234567890123";
         },
         {"873-Rejeição: Operação com medicamentos e não informado os campos de rastreabilidade [nItem: 1]"}},
        {"gas percentages on another product", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // No gas product code is set, so a percentage has no place on this item. The amount
             // itself is not compared with 100 here: 855 is not expected.
             n.Det[0].Prod.comb.pGLP = Money("10");
         },
         {"461-Rejeição: Informado campos de percentual de GLP e/ou GLGNn e/ou GLGNi para produto diferente de GLP [nItem: 1]"}},
        {"LPG percentages of 99.9999", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             TProd &prod = n.Det[0].Prod;
             prod.comb.cProdANP = 210203001;
             prod.uTrib = "KG";
             prod.comb.vPart = Money("10");
             prod.comb.pGLP = Money("60");
             prod.comb.pGNn = Money("30");
             // 60 + 30 + 9.9999 = 99.9999, one ten-thousandth short. The row would fail if the sum
             // were rounded to two decimals before it is compared with 100.
             prod.comb.pGNi = Money("9.9999");
         },
         {"855-Rejeição: Somatório percentuais de GLP derivado do petróleo, GLGNn e GLGNi diferente de 100 [nItem: 1]"}},
        {"interstate to the issuer's own state", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The passing recipient is in São Paulo like the issuer, so changing the destination
             // type is enough.
             n.Ide.idDest = doInterestadual;
         },
         {"772-Rejeição: Operação Interestadual e UF de destino igual à UF do emitente"}},
        {"declared vBC 99", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // In the rows on declared totals the item is left as it is and the total moves away
             // from it. Here the item's base is 100.00.
             n.Total.ICMSTot.vBC = Money("99");
         },
         {"531-Rejeição: Total da BC ICMS difere do somatório dos itens"}},
        {"declared vICMS 17.99", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // One centavo below the item's 18.00 is enough. The item itself is right, so 528 is
             // not reported.
             n.Total.ICMSTot.vICMS = Money("17.99");
         },
         {"532-Rejeição: Total do ICMS difere do somatório dos itens"}},
        {"relieved ICMS left out of its total", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // Here it is the item that moves: it relieves 1.00 while the declared total stays at
             // zero. The total of the invoice is left at 100.00, and 610 is not expected.
             n.Det[0].Imposto.ICMS.vICMSDeson = Money("1");
         },
         {"795-Rejeição: Total do ICMS desonerado difere do somatório dos itens"}},
        {"declared vBCST 1", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Total.ICMSTot.vBCST = Money("1");
         },
         {"533-Rejeição: Total da BC ICMS-ST difere do somatório dos itens"}},
        {"declared vST 1", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // ST, freight, insurance and the like normally enter the invoice total, yet these
             // rows expect no 610. They pass only if vNF is compared with the sum over the items
             // and not with the other declared totals.
             n.Total.ICMSTot.vST = Money("1");
         },
         {"534-Rejeição: Total do ICMS-ST difere do somatório dos itens"}},
        {"declared vProd 99", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // One less than the item's 100.00. The invoice total is untouched and still right.
             n.Total.ICMSTot.vProd = Money("99");
         },
         {"564-Rejeição: Total do Produto / Serviço difere do somatório dos itens"}},
        {"declared vFrete 1", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Total.ICMSTot.vFrete = Money("1");
         },
         {"535-Rejeição: Total do Frete difere do somatório dos itens"}},
        {"declared vSeg 1", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Total.ICMSTot.vSeg = Money("1");
         },
         {"536-Rejeição: Total do Seguro difere do somatório dos itens"}},
        {"declared vDesc 1", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // A discount that no item has. It would lower the invoice total if it were taken from
             // here, but 610 is not expected.
             n.Total.ICMSTot.vDesc = Money("1");
         },
         {"537-Rejeição: Total do Desconto difere do somatório dos itens"}},
        {"declared vII 1", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Total.ICMSTot.vII = Money("1");
         },
         {"601-Rejeição: Total do II difere do somatório dos itens"}},
        {"declared vIPI 1", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Total.ICMSTot.vIPI = Money("1");
         },
         {"538-Rejeição: Total do IPI difere do somatório dos itens"}},
        {"declared vPIS 1", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The PIS total for goods; the similar field for services is tested separately below,
             // under 608.
             n.Total.ICMSTot.vPIS = Money("1");
         },
         {"602-Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ICMS"}},
        {"declared vCOFINS 1", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Total.ICMSTot.vCOFINS = Money("1");
         },
         {"603-Rejeição: Total da COFINS difere do somatório dos itens sujeitos ao ICMS"}},
        {"declared vOutro 1", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Total.ICMSTot.vOutro = Money("1");
         },
         {"604-Rejeição: Total do vOutro difere do somatório dos itens"}},
        {"declared vFCP 1", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Total.ICMSTot.vFCP = Money("1");
         },
         {"861-Rejeição: Total do FCP difere do somatório dos itens"}},
        {"declared vFCPST 1", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Total.ICMSTot.vFCPST = Money("1");
         },
         {"862-Rejeição: Total do FCP ST difere do somatório dos itens"}},
        {"declared vFCPSTRet 1", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // FCP has three totals, its own, the ST one and the one withheld earlier. Their lines
             // differ in number, so a total compared with the wrong sum would show up here.
             n.Total.ICMSTot.vFCPSTRet = Money("1");
         },
         {"859-Rejeição: Total do FCP retido anteriormente por Substituição Tributária difere do somatório dos itens"}},
        {"declared vIPIDevol 1", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Total.ICMSTot.vIPIDevol = Money("1");
         },
         {"863-Rejeição: Total do IPI devolvido difere do somatório dos itens"}},
        {"declared vNF 101", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The items give 100.00. The payment of 100.00 is now below the declared total, but
             // 865 is not reported for an NF-e.
             n.Total.ICMSTot.vNF = Money("101");
         },
         {"610-Rejeição: Total da NF difere do somatório dos Valores compõe o valor Total da NF."}},
        {"declared vTotTrib 11", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Total.ICMSTot.vTotTrib = Money("11");
         },
         {"685-Rejeição: Total do Valor Aproximado dos Tributos difere do somatório dos itens"}},
        {"declared ISSQN PIS 1", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // A field of the services total, not of ICMSTot, so 608 is expected in place of 602.
             // The item is not a service, which makes the expected sum zero.
             n.Total.ISSQNtot.vPIS = Money("1");
         },
         {"608-Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ISSQN"}},
        {"declared ISSQN COFINS 1", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Total.ISSQNtot.vCOFINS = Money("1");
         },
         {"609-Rejeição: Total da COFINS difere do somatório dos itens sujeitos ao ISSQN"}},
        {"NFC-e 3.10 paid short", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.infNFe.SetVersao(3.10);
             // Until 4.00 the payments of an NFC-e must equal the total, and 99.00 against 100.00
             // gives 767. The 4.00 row below is also paid short, but gets 865.
             n.pag[0].vPag = Money("99");
         },
         {"767-Rejeição: NFC-e com somatório dos pagamentos diferente do total da Nota Fiscal"}},
        {"NFC-e paid with no payment", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // Marking the payment as none is wrong for an ordinary sale. For a return it is the
             // required value, as the rows with fnDevolucao show.
             n.pag[0].tPag = fpSemPagamento;
         },
         {"899-Rejeição: Informado incorretamente o campo meio de pagamento"}},
        {"NFC-e paid short", 65,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // 90.00 against 100.00. No change is declared, so 869 does not come into it.
             n.pag[0].vPag = Money("90");
         },
         {"865-Rejeição: Total dos pagamentos menor que o total da nota"}},
        {"overpaid without change", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // 110.00 paid on 100.00 leaves 10.00 of change, and none is declared.
             n.pag[0].vPag = Money("110");
         },
         {"866-Rejeição: Ausência de troco quando o valor dos pagamentos informados for maior que o total da nota"}},
        {"change that does not add up", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             // The payment equals the total, so the change should be 100.00 - 100.00 = 0.00 and
             // not 5.00. The field belongs to the payment list itself, not to one of its entries.
             n.pag.vTroco = Money("5");
         },
         {"869-Rejeição: Valor do troco incorreto"}},
        {"return paid in cash", 55,
         []([[maybe_unused]] Doc &n, [[maybe_unused]] Cfg &c) {
             n.Ide.finNFe = fnDevolucao;
             // The reference satisfies 321, so the cash payment kept from the passing document is
             // the error.
             n.Ide.NFref.New().refNFe = "35240358716523000119550010000012341473105823";
         },
         {"871-Rejeição: O campo Meio de Pagamento deve ser preenchido com a opção Sem Pagamento"}},
    };
    // Callers get the table by reference; it lives until the program ends.
    return rows;
}

TEST_F(BusinessRulesTest, PassingDocumentsPass) {
    for (TNFe n : {PassingNFe(), PassingNFCe()}) {
        // Starts out filled to show that a passing run empties the text and does not just leave it
        // alone.
        std::string text = "from an earlier run";
        // The model, 55 or 65, is printed on failure, as the loop would not tell the two documents
        // apart otherwise.
        EXPECT_TRUE(RunBusinessRules(n, PassingSettings(), text)) << n.Ide.modelo;
        EXPECT_EQ(text, "") << n.Ide.modelo;
    }
}

TEST_F(BusinessRulesTest, EachRuleFailsAlone) {
    // The changes use Noon() and Emission(), so the rows need the fixture's fixed clock and
    // time-zone mode.
    ExpectRows(Rows());
}

// Every line the check can write has a row above that expects it.
TEST(BusinessRuleRows, EveryRejectionLineHasARow) {
    // Uses TEST without the fixture, because no change is run and no clock is read. It guards one
    // direction: a message added to rejection::All without a row fails here, while a row whose
    // text is not in the list is left to the comparison in EachRuleFailsAlone.
    for (std::string_view message : rejection::All) {
        bool found = false;
        for (const Row &row : Rows()) {
            // Compares the beginning of the line, because a row's text may go on after the
            // message, as with " [nItem: 1]" on item lines.
            for (std::string_view line : row.Lines)
                found = found || line.starts_with(message);
        }
        // Reports the message that no row expects and goes on, so one run lists the gaps together.
        EXPECT_TRUE(found) << message;
    }
}

} // namespace
} // namespace nfe
