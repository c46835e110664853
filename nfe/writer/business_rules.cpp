/*
 * Checks an invoice against the rejection rules before it is sent and gathers the messages of the
 * rules it breaks into one text, where an empty text means acceptance. RunBusinessRules works out
 * the moment of receipt and hands it to CheckBusinessRules, which creates a BusinessRuleRun and
 * passes it through the sections in turn. The run carries the document, the settings and the
 * receipt moment, and collects the messages. A broken rule does not stop the checks, so one
 * document can report several. Dates are compared as milliseconds on a scale where zero stands for
 * an unset date.
 */
#include "nfe/writer/business_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>

#include "nfe/document/access_key.h"
#include "nfe/document/code_rules.h"
#include "nfe/document/time_zones.h"
#include "nfe/writer/business_rule_messages.h"
#include "nfe/writer/business_rules_items.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace {

namespace r = rejection;

constexpr int MunicipioExterior = 9999999;

// The first two characters of a municipality code's decimal text, as a
// number; 0 when they are none.
int UFPrefix(int CodigoMunicipio) {
    // 3550308 gives "35" and so 35, which callers compare with the code of a state's abbreviation.
    // A one-digit code gives that digit.
    const std::string text = std::to_string(CodigoMunicipio).substr(0, 2);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// Whether the access key in infNFe.ID agrees with the identification fields.
// The check digit is not compared here (rule 253 covers it). A slice that
// lies beyond a short ID is a mismatch.
bool ChaveConfere(const TNFe &NFe) {
    // Punctuation and any prefix in the ID are dropped and "NFe" is put back, so the first digit
    // of the key is at position 4 whatever form the ID had.
    const std::string K = "NFe" + rtl::SomenteDigitos(NFe.infNFe.ID);
    const auto slice = [&](std::size_t First, std::size_t Width, const std::string &Expected) {
        // First counts from 1. The size test must come first, because compare throws when its
        // start lies beyond the end of the string. An Expected longer than Width never matches.
        return K.size() >= First - 1 + Width && K.compare(First - 1, Width, Expected) == 0;
    };
    const TIde &ide = NFe.Ide;
    rtl::Word year, month, day;
    rtl::DecodeDate(ide.dEmi, year, month, day);
    // The slices run without gaps: state 4-5, year 6-7, month 8-9, issuer 10-23, model 24-25,
    // series 26-28, number 29-37, emission type 38, numeric code 39-46. An emission in March 2024
    // needs "24" and then "03". A mismatch in one field or in several gives the same single
    // message.
    return slice(4, 2, rtl::ZerosEsquerda(ide.cUF, 2)) && slice(6, 2, rtl::ZerosEsquerda(year % 100, 2)) &&
           slice(8, 2, rtl::ZerosEsquerda(month, 2)) &&
           slice(10, 14, rtl::ZerosEsquerda(rtl::SomenteDigitos(NFe.Emit.CNPJCPF), 14)) &&
           slice(24, 2, rtl::ZerosEsquerda(ide.modelo, 2)) && slice(26, 3, rtl::ZerosEsquerda(ide.serie, 3)) &&
           slice(29, 9, rtl::ZerosEsquerda(ide.nNF, 9)) && slice(38, 1, TipoEmissaoToStr(ide.tpEmis)) &&
           slice(39, 8, rtl::ZerosEsquerda(ide.cNF, 8));
}

// Pick-up and delivery places share their rules.
void CheckPlace(BusinessRuleRun &Run, const TLocal &Local, std::string_view Exterior, std::string_view Digito,
                std::string_view OutraUF) {
    // A place that was not filled in passes all three rules: its empty UF is not "EX", its empty
    // xMun skips the second rule and its empty UF the third.
    if (Local.UF == "EX" && Local.cMun != MunicipioExterior)
        Run.Fail(Exterior);
    if (Local.UF != "EX" && !Local.xMun.empty() && !CodigoMunicipioValido(Local.cMun))
        Run.Fail(Digito);
    // A code of zero is left out here, since it has no state to compare. UF "SP" with 3304557
    // fails, as 33 is not 35.
    if (!Local.UF.empty() && Local.UF != "EX" && Local.cMun > 0 && UFPrefix(Local.cMun) != CodigoDaSiglaUF(Local.UF))
        Run.Fail(OutraUF);
}

// Section A: every document.
void CheckEveryDocument(BusinessRuleRun &Run) {
    const TNFe &NFe = Run.NFe;
    const TIde &ide = NFe.Ide;
    const TEmit &emit = NFe.Emit;
    const BusinessRuleSettings &cfg = Run.Settings;
    const std::int64_t dEmi = Milliseconds(ide.dEmi);
    const std::int64_t dhCont = Milliseconds(ide.dhCont);

    if (Run.Versao < 3.10)
        Run.Fail(r::Text701);
    if (!ChaveConfere(NFe))
        Run.Fail(r::Text502);
    if (!CodigoNumericoPermitido(ide.cNF, ide.nNF))
        Run.Fail(r::Text897);
    // This holds the issuer's municipality against the state in the settings; rule 273 below holds
    // the same code against the state in the issuer's own address.
    if (std::to_string(emit.EnderEmit.cMun).substr(0, 2) != std::to_string(cfg.UFCodigo))
        Run.Fail(r::Text226);
    // RunBusinessRules sets R five minutes ahead of the clock, so at 10:00 an emission stamped
    // 10:04 passes and one stamped 10:06 fails.
    if (dEmi > Run.R)
        Run.Fail(r::Text703);
    // Exactly 30 days still passes. An unset emission date counts as zero and therefore fails here
    // as far too old.
    if (Run.R - dEmi > 30 * MsPerDay)
        Run.Fail(r::Text228);
    if (!ChaveDeAcessoValida(NFe.infNFe.ID))
        Run.Fail(r::Text253);
    if (!CodigoMunicipioValido(ide.cMunFG))
        Run.Fail(r::Text270);
    if (UFPrefix(ide.cMunFG) != CodigoDaSiglaUF(emit.EnderEmit.UF))
        Run.Fail(r::Text271);
    if (OneOf(ide.tpEmis, {teSCAN, teSVCAN, teSVCRS}) && cfg.FormaEmissao == teNormal)
        Run.Fail(r::Text570);
    if (ide.tpEmis != teSCAN && cfg.FormaEmissao == teSCAN)
        Run.Fail(r::Text571);
    // Either of the two SVC types satisfies a configuration set to either one; the pair need not
    // match exactly.
    if (OneOf(cfg.FormaEmissao, {teSVCAN, teSVCRS}) && !OneOf(ide.tpEmis, {teSVCAN, teSVCRS}))
        Run.Fail(r::Text713);
    if (cfg.Ambiente != ide.tpAmb)
        Run.Fail(r::Text252);
    if (OneOf(ide.procEmi, {peAvulsaFisco, peAvulsaContribuinte}) && ide.tpEmis != teNormal)
        Run.Fail(r::Text370);
    // Justification and contingency time belong to contingency only, so either one fails a normal
    // emission. The next rule is not the exact reverse: it asks for the justification but not for
    // the time.
    if (ide.tpEmis == teNormal && (!ide.xJust.empty() || dhCont != 0))
        Run.Fail(r::Text556);
    if (OneOf(ide.tpEmis, {teContingencia, teFSDA, teOffLine}) && ide.xJust.empty())
        Run.Fail(r::Text557);
    if (dhCont > Run.R)
        Run.Fail(r::Text558);
    // Without the dhCont > 0 test, a document with no contingency time would look decades old and
    // fail.
    if (dhCont > 0 && Run.R - dhCont > 30 * MsPerDay)
        Run.Fail(r::Text569);
    if (!CNPJouCPFValido(emit.CNPJCPF))
        Run.Fail(r::Text207);
    if (!CodigoMunicipioValido(emit.EnderEmit.cMun))
        Run.Fail(r::Text272);
    if (UFPrefix(emit.EnderEmit.cMun) != CodigoDaSiglaUF(emit.EnderEmit.UF))
        Run.Fail(r::Text273);
    if (emit.IE.empty())
        Run.Fail(r::Text229);
    if (!IEValida(emit.IE, emit.EnderEmit.UF))
        Run.Fail(r::Text209);
    // Only numbers of 14 digits or more are tested here. CheckNFe tests recipients with one to
    // eleven digits as a CPF, for model 55 alone.
    if (rtl::SomenteDigitos(NFe.Dest.CNPJCPF).size() >= 14 && !CNPJValido(NFe.Dest.CNPJCPF))
        Run.Fail(r::Text208);

    CheckPlace(Run, NFe.Retirada, r::Text513, r::Text276, r::Text277);
    CheckPlace(Run, NFe.Entrega, r::Text515, r::Text278, r::Text279);

    const TTransporta &transporta = NFe.Transp.Transporta;
    // The transporter is optional, so a blank number skips both digit checks. Otherwise its digit
    // count decides whether it is tested as a CNPJ or a CPF.
    if (!IsBlank(transporta.CNPJCPF)) {
        const std::size_t digits = rtl::SomenteDigitos(transporta.CNPJCPF).size();
        if (digits >= 14 && !CNPJValido(transporta.CNPJCPF))
            Run.Fail(r::Text542);
        if (digits <= 11 && !CPFValido(transporta.CNPJCPF))
            Run.Fail(r::Text543);
    }
    if (!IsBlank(transporta.IE) && IsBlank(transporta.UF))
        Run.Fail(r::Text559);
    if (!IsBlank(transporta.IE) && !IEValida(transporta.IE, transporta.UF))
        Run.Fail(r::Text544);
}

// The states that allow no off-line contingency, and those that allow no
// home delivery of an NFC-e (a placeholder: every real state allows it).
constexpr std::string_view UFsSemContingenciaOffLine[] = {"SP"};
constexpr std::string_view UFsSemEntregaDomicilio[] = {"XX"};

bool Listed(std::string_view UF, std::span<const std::string_view> List) {
    return std::find(List.begin(), List.end(), UF) != List.end();
}

// Section B: the NFC-e (model 65) alone.
void CheckNFCe(BusinessRuleRun &Run) {
    const TNFe &NFe = Run.NFe;
    const TIde &ide = NFe.Ide;
    const TTransp &transp = NFe.Transp;
    const TTransporta &transporta = transp.Transporta;
    // Home delivery turns several rules around: it permits freight and a transporter, then
    // requires the transporter's number and name and a delivery address.
    const bool entrega = ide.indPres == pcEntregaDomicilio;

    // With R five minutes ahead of the clock, the ten minutes leave five real ones: at 10:00 the
    // limit is 9:55. Off-line emission is not in the list, because such a document is sent later
    // than it is issued.
    if (Run.R - 10 * MsPerMinute > Milliseconds(ide.dEmi) && OneOf(ide.tpEmis, {teNormal, teSCAN, teSVCAN, teSVCRS}))
        Run.Fail(r::Text704);
    if (Milliseconds(ide.dSaiEnt) != 0)
        Run.Fail(r::Text705);
    if (ide.tpNF == tnEntrada)
        Run.Fail(r::Text706);
    if (ide.idDest != doInterna)
        Run.Fail(r::Text707);
    if (!OneOf(ide.tpImp, {tiNFCe, tiMsgEletronica}))
        Run.Fail(r::Text709);
    if (ide.tpEmis == teOffLine && Listed(NFe.Emit.EnderEmit.UF, UFsSemContingenciaOffLine))
        Run.Fail(r::Text712);
    if (ide.tpEmis == teSCAN)
        Run.Fail(r::Text782);
    if (OneOf(ide.tpEmis, {teSVCAN, teSVCRS}))
        Run.Fail(r::Text783);
    if (ide.finNFe != fnNormal)
        Run.Fail(r::Text715);
    if (ide.indFinal == cfNao)
        Run.Fail(r::Text716);
    if (!OneOf(ide.indPres, {pcPresencial, pcEntregaDomicilio}))
        Run.Fail(r::Text717);
    if (entrega && Listed(NFe.Emit.EnderEmit.UF, UFsSemEntregaDomicilio))
        Run.Fail(r::Text785);
    if (!ide.NFref.Empty())
        Run.Fail(r::Text708);
    if (!IsBlank(NFe.Emit.IEST))
        Run.Fail(r::Text718);
    // The recipient's own address will do when the delivery place has no street.
    if (entrega && IsBlank(NFe.Entrega.xLgr) && IsBlank(NFe.Dest.EnderDest.xLgr))
        Run.Fail(r::Text787);
    if (NFe.Dest.indIEDest != inNaoContribuinte)
        Run.Fail(r::Text789);
    if (!IsBlank(NFe.Dest.IE))
        Run.Fail(r::Text729);
    if (!IsBlank(NFe.Dest.ISUF))
        Run.Fail(r::Text730);
    if (transp.modFrete != mfSemFrete && !entrega)
        Run.Fail(r::Text753);
    if (!entrega && !(IsBlank(transporta.CNPJCPF) && IsBlank(transporta.xNome) && IsBlank(transporta.IE) &&
                      IsBlank(transporta.xEnder) && IsBlank(transporta.xMun) && IsBlank(transporta.UF)))
        Run.Fail(r::Text754);
    if (entrega && (IsBlank(transporta.CNPJCPF) || IsBlank(transporta.xNome)))
        Run.Fail(r::Text786);
    const TretTransp &ret = transp.retTransp;
    const rtl::Currency zero;
    // An amount counts as filled in only when it is above zero, so a group left at its defaults
    // passes.
    if (ret.vServ > zero || ret.vBCRet > zero || ret.pICMSRet > zero || ret.vICMSRet > zero || !IsBlank(ret.CFOP) ||
        ret.cMunFG > 0)
        Run.Fail(r::Text755);
    if (!IsBlank(transp.veicTransp.placa) || !IsBlank(transp.veicTransp.UF) || !IsBlank(transp.veicTransp.RNTC))
        Run.Fail(r::Text756);
    if (!transp.Reboque.Empty())
        Run.Fail(r::Text757);
    if (!IsBlank(transp.vagao))
        Run.Fail(r::Text758);
    if (!IsBlank(transp.balsa))
        Run.Fail(r::Text759);
    const TFat &fat = NFe.Cobr.Fat;
    if (!IsBlank(fat.nFat) || fat.vOrig > zero || fat.vDesc > zero || fat.vLiq > zero || !NFe.Cobr.Dup.Empty())
        Run.Fail(r::Text760);
    if (NFe.pag.Empty())
        Run.Fail(r::Text769NFCe);
    if (!IsBlank(NFe.compra.xNEmp) || !IsBlank(NFe.compra.xPed) || !IsBlank(NFe.compra.xCont))
        Run.Fail(r::Text762);
    if (!IsBlank(NFe.cana.safra) || !IsBlank(NFe.cana.ref) || !NFe.cana.fordia.Empty() || !NFe.cana.deduc.Empty())
        Run.Fail(r::Text763);
}

// The billing group of an NF-e 4.00: the invoice and its instalments.
void CheckBilling(BusinessRuleRun &Run) {
    const TNFe &NFe = Run.NFe;
    const TFat &fat = NFe.Cobr.Fat;
    // The cast precedes the subtraction so that the difference is computed in Sum. An original
    // value of 100.00 less a discount of 10.00 must equal a net value of 90.00; a group of zeros
    // agrees with itself and passes.
    const Sum liquidoEsperado = static_cast<Sum>(fat.vOrig.Raw()) - fat.vDesc.Raw();
    if (fat.vDesc > fat.vOrig)
        Run.Fail(r::Text895);
    if (fat.vLiq.Raw() != liquidoEsperado)
        Run.Fail(r::Text896);

    // The time of day is cut off so that an instalment due on the day of emission is not taken as
    // earlier than an afternoon emission.
    const std::int64_t emissao = Milliseconds(rtl::DateOf(NFe.Ide.dEmi));
    // Starting from the emission date means that a first instalment due before it breaks both rule
    // 894 and rule 867.
    std::int64_t anterior = emissao;
    Sum soma = 0;
    for (const TDupCollectionItem &dup : NFe.Cobr.Dup) {
        const std::int64_t vencimento = Milliseconds(dup.dVenc);
        if (dup.nDup.empty())
            Run.Fail(r::Text857);
        if (vencimento < emissao)
            Run.Fail(r::Text894);
        if (vencimento < anterior)
            Run.Fail(r::Text867);
        // Each date is compared with the one just before it, not with the latest so far. After an
        // emission on 1 March, dates of 10, 5 and 7 March give one message, for the 5th. Equal
        // dates pass.
        anterior = vencimento;
        soma += dup.vDup.Raw();
    }
    // Instalments of 45.00 and 40.00 against a net value of 90.00 fall short and fail, while a sum
    // above it passes. An invoice without instalments is exempt.
    if (!NFe.Cobr.Dup.Empty() && ((fat.vLiq.Raw() > 0 && soma < fat.vLiq.Raw()) || soma < liquidoEsperado))
        Run.Fail(r::Text872);
}

// Section C: the NF-e (model 55) alone.
void CheckNFe(BusinessRuleRun &Run) {
    const TNFe &NFe = Run.NFe;
    const TIde &ide = NFe.Ide;
    const TDest &dest = NFe.Dest;
    const std::string &ufEmitente = NFe.Emit.EnderEmit.UF;
    const std::int64_t dSaiEnt = Milliseconds(ide.dSaiEnt);

    // An unset exit date is zero and makes this difference negative, so no guard is needed; the
    // next two rules would misfire without theirs.
    if (dSaiEnt - Run.R > 30 * MsPerDay)
        Run.Fail(r::Text504);
    if (dSaiEnt != 0 && Run.R - dSaiEnt > 30 * MsPerDay)
        Run.Fail(r::Text505);
    if (dSaiEnt != 0 && dSaiEnt < Milliseconds(ide.dEmi))
        Run.Fail(r::Text506);
    if (OneOf(ide.tpImp, {tiNFCe, tiMsgEletronica}))
        Run.Fail(r::Text710);
    if (ide.tpEmis == teOffLine)
        Run.Fail(r::Text711);
    if (ide.finNFe == fnComplementar) {
        if (ide.NFref.Empty())
            Run.Fail(r::Text254);
        if (ide.NFref.Count() > 1)
            Run.Fail(r::Text255);
        // The reference is read only when there is exactly one, which also keeps the index within
        // the list.
        if (ide.NFref.Count() == 1) {
            const TNFrefCollectionItem &ref = ide.NFref[0];
            if ((!ref.RefNF.CNPJ.empty() && ref.RefNF.CNPJ != NFe.Emit.CNPJCPF) ||
                (!ref.RefNFP.CNPJCPF.empty() && ref.RefNFP.CNPJCPF != NFe.Emit.CNPJCPF))
                Run.Fail(r::Text269);
            const int cUF = CodigoDaSiglaUF(ufEmitente);
            // A number above zero shows which kind of reference was filled in; the other kind is
            // not compared.
            if ((ref.RefNF.nNF > 0 && ref.RefNF.cUF != cUF) || (ref.RefNFP.nNF > 0 && ref.RefNFP.cUF != cUF))
                Run.Fail(r::Text678);
        }
    }
    if (ide.finNFe == fnDevolucao && ide.NFref.Empty())
        Run.Fail(r::Text321);
    if (ide.indPres == pcEntregaDomicilio)
        Run.Fail(r::Text794);
    const std::size_t digitosDest = rtl::SomenteDigitos(dest.CNPJCPF).size();
    // A recipient without digits is let through, as one abroad may have no CPF or CNPJ.
    if (digitosDest > 0 && digitosDest <= 11 && !CPFValido(dest.CNPJCPF))
        Run.Fail(r::Text237);
    if (ide.idDest == doInterestadual && IsBlank(dest.CNPJCPF))
        Run.Fail(r::Text721);
    if (ide.idDest == doInterna && !IsBlank(dest.idEstrangeiro) && ide.indFinal != cfConsumidorFinal)
        Run.Fail(r::Text723);
    if (IsBlank(dest.xNome))
        Run.Fail(r::Text724);
    if (IsBlank(dest.EnderDest.xLgr))
        Run.Fail(r::Text726);
    // An address abroad carries the municipality code of abroad, as the
    // pick-up and delivery places must.
    if (dest.EnderDest.UF == "EX" && dest.EnderDest.cMun != MunicipioExterior)
        Run.Fail(r::Text509);
    if (ide.idDest == doExterior && dest.EnderDest.UF != "EX")
        Run.Fail(r::Text727);
    if (ide.idDest == doInterestadual && dest.EnderDest.UF == "EX")
        Run.Fail(r::Text771);
    if (ide.idDest == doInterna && dest.EnderDest.UF != ufEmitente && ide.indPres != pcPresencial)
        Run.Fail(r::Text773);
    if (ide.idDest == doExterior && dest.indIEDest != inNaoContribuinte)
        Run.Fail(r::Text790);
    // The payment group changes from forbidden to required at version 4.0, so exactly one of these
    // two rules applies to a document.
    if (Run.Versao < 4.0 && !NFe.pag.Empty())
        Run.Fail(r::Text768);
    if (Run.Versao >= 4.0 && NFe.pag.Empty())
        Run.Fail(r::Text769NFe);

    // The rules below exist only from version 4.0 on; a rule meant for older layouts as well must
    // go above this return.
    if (Run.Versao < 4.0)
        return;
    if (ide.indPres == pcPresencialForaEstabelecimento && ide.NFref.Empty())
        Run.Fail(r::Text864);
    const TveicTransp &veiculo = NFe.Transp.veicTransp;
    if (ide.idDest == doInterestadual &&
        (!IsBlank(veiculo.placa) || !IsBlank(veiculo.UF) || !IsBlank(veiculo.RNTC) || !NFe.Transp.Reboque.Empty()))
        Run.Fail(r::Text868);
    // Returns and other purposes skip the billing rules.
    if (OneOf(ide.finNFe, {fnNormal, fnComplementar}))
        CheckBilling(Run);
}

// Section D: the parties allowed to download the XML.
void CheckDownloads(BusinessRuleRun &Run) {
    for (const TautXMLCollectionItem &aut : Run.NFe.autXML) {
        const std::size_t digits = rtl::SomenteDigitos(aut.CNPJCPF).size();
        // Unlike the recipient, an entry without digits is tested too: eleven or fewer go to the
        // CPF check, more to the CNPJ check.
        if (digits <= 11 && !CPFValido(aut.CNPJCPF))
            Run.Fail(r::Text325);
        if (digits > 11 && !CNPJValido(aut.CNPJCPF))
            Run.Fail(r::Text323);
    }
}

// "±HH:MM" in minutes east of UTC.
bool ReadOffset(std::string_view Text, int &Minutes) {
    const auto digit = [&](std::size_t i) { return Text[i] >= '0' && Text[i] <= '9'; };
    // The length is tested first because the tests after it index up to Text[5]. On failure
    // Minutes is left untouched, which BusinessRulesReceiptTime relies on.
    if (Text.size() != 6 || (Text[0] != '+' && Text[0] != '-') || Text[3] != ':' || !digit(1) || !digit(2) ||
        !digit(4) || !digit(5))
        return false;
    // "-03:00" gives a magnitude of 180 and a result of -180.
    const int magnitude = ((Text[1] - '0') * 10 + (Text[2] - '0')) * 60 + (Text[4] - '0') * 10 + (Text[5] - '0');
    Minutes = Text[0] == '-' ? -magnitude : magnitude;
    return true;
}

} // namespace

// Inside the initializers R is the parameter, a date and time; the member R holds it in
// milliseconds.
BusinessRuleRun::BusinessRuleRun(const TNFe &NFe, const BusinessRuleSettings &Settings, rtl::TDateTime R)
    : NFe(NFe), Settings(Settings), R(Milliseconds(R)), Modelo(NFe.Ide.modelo), Versao(NFe.infNFe.Versao()) {}

void BusinessRuleRun::Fail(std::string_view Message) {
    FLines += Message;
    FLines += "\r\n";
}

// The item number and a closing bracket are appended, so Message has to supply the opening one.
void BusinessRuleRun::FailItem(std::string_view Message, int nItem) {
    FLines += Message;
    FLines += std::to_string(nItem);
    FLines += "]\r\n";
}

std::int64_t Milliseconds(rtl::TDateTime Value) {
    constexpr std::int64_t unixEpoch = 25569 * MsPerDay; // 1970-01-01 after 1899-12-30
    // NaN must be caught before std::clamp, which would hand it on unchanged.
    if (std::isnan(Value))
        return 0;
    // A little beyond years 1 and 9999, where the conversion stays exact.
    return rtl::DateTimeToUnixMs(std::clamp(Value, -700000.0, 3000000.0)) + unixEpoch;
}

bool IsBlank(std::string_view Text) {
    return rtl::TrimControls(Text).empty();
}

rtl::TDateTime BusinessRulesReceiptTime(std::string_view IssuerUF, const rtl::Clock &Clock) {
    const std::int64_t now = Clock.NowUnixMs();
    int offset = Clock.LocalOffsetMinutes(now);
    if (FusoHorarioCompartilhado().ModoDeteccao() != tzSistema) {
        // The table of states is kept in local time: a first reading at the
        // UTC instant gives the local moment at which to read it again. An
        // offset that does not read leaves the machine's.
        int first;
        if (ReadOffset(DeslocamentoUTCDaUF(IssuerUF, rtl::UnixMsToDateTime(now)), first)) {
            offset = first;
            // The result is ignored on purpose: if the second reading fails, offset keeps the
            // first. The second one matters near a change of offset, where the UTC instant and the
            // local moment can fall on different sides.
            ReadOffset(DeslocamentoUTCDaUF(IssuerUF, rtl::UnixMsToDateTime(now + first * MsPerMinute)), offset);
        }
    }
    // At 12:00 UTC with an offset of -180 minutes the local time is 09:00 and the result 09:05.
    // The extra five minutes tolerate a document stamped slightly ahead of this clock.
    return rtl::UnixMsToDateTime(now + offset * MsPerMinute + 5 * MsPerMinute);
}

std::string CheckBusinessRules(const TNFe &NFe, const BusinessRuleSettings &Settings, rtl::TDateTime R) {
    BusinessRuleRun run(NFe, Settings, R);
    CheckEveryDocument(run);
    // Other models get only the common sections. The order of the calls is also the order of the
    // messages in the text.
    if (run.Modelo == 65)
        CheckNFCe(run);
    else if (run.Modelo == 55)
        CheckNFe(run);
    CheckDownloads(run);
    CheckItemsTotalsAndPayments(run);
    // The heading is added only when some rule failed, since RunBusinessRules reads any text at
    // all as a rejection.
    if (run.Lines().empty())
        return {};
    return "Erro(s) nas Regras de negócios da nota: " + std::to_string(NFe.Ide.nNF) + "\r\n" + run.Lines();
}

bool RunBusinessRules(const TNFe &NFe, const BusinessRuleSettings &Settings, std::string &ErroRegrasdeNegocios) {
    // The caller's string is replaced on each call, so messages from an earlier document do not
    // linger.
    ErroRegrasdeNegocios =
        CheckBusinessRules(NFe, Settings, BusinessRulesReceiptTime(NFe.Emit.EnderEmit.UF, rtl::CurrentClock()));
    return ErroRegrasdeNegocios.empty();
}

} // namespace nfe
