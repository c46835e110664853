// Everything after the items: totals, transport, billing, payment, the
// intermediary, additional information, export, public purchase, sugar cane
// and the technical responsible. Totals are copied from the model, never
// summed here. A list longer than the layout allows is reported and still
// written whole, so that nothing the caller gave is lost.
#include <iterator>
#include <string>
#include <vector>

#include "nfe/document/code_rules.h"
#include "nfe/document/dfe_utilities.h"
#include "nfe/document/identification_codes.h"
#include "nfe/document/nfe_enums.h"
#include "nfe/document/payment_codes.h"
#include "nfe/document/tax_codes.h"
#include "nfe/writer/group_writers.h"
#include "nfe/writer/paired_rows.h"
#include "nfe/writer/row_helpers.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/text_helpers.h"
#include "platform/rtl/xml_text.h"

namespace nfe {

namespace {

using C = WriterContext;
using rtl::Currency;

// A copy of `Rows` whose rows all take `Occurrence`: groups whose fields
// become required from a layout version or by an option.
template <class S, std::size_t N>
void WriteRowsAs(WriterContext &Ctx, const S &Source, const FieldRow<S> (&Rows)[N], int Occurrence) {
    // The tables are shared constants, so the occurrence is changed in a copy made for this call.
    // The copy has to live until WriteRows returns, because the span only points into it.
    std::vector<FieldRow<S>> copia(std::begin(Rows), std::end(Rows));
    for (FieldRow<S> &row : copia)
        row.Occurrence = Occurrence;
    WriteRows(Ctx, Source, std::span<const FieldRow<S>>(copia));
}

// ---------------------------------------------------------------- total

const FieldRow<C> ICMSTot[] = {
    {"W03", "vBC", tcDe2, 1, 15, 1, "Valor da BC do ICMS",
     [](const C &c) { return FieldValue(c.NFe.Total.ICMSTot.vBC); }},
    {"W04", "vICMS", tcDe2, 1, 15, 1, "Valor do ICMS",
     [](const C &c) { return FieldValue(c.NFe.Total.ICMSTot.vICMS); }},
    {"W04a", "vICMSDeson", tcDe2, 1, 15, 1, "Valor do ICMS Desoneração",
     [](const C &c) { return FieldValue(c.NFe.Total.ICMSTot.vICMSDeson); }, [](const C &c) { return c.Since(310); }},
    {"W04c", "vFCPUFDest", tcDe2, 1, 15, 0, "Valor do ICMS",
     [](const C &c) { return FieldValue(c.NFe.Total.ICMSTot.vFCPUFDest); }, [](const C &c) { return c.Since(310); }},
    {"W04e", "vICMSUFDest", tcDe2, 1, 15, 0, "Valor do ICMS",
     [](const C &c) { return FieldValue(c.NFe.Total.ICMSTot.vICMSUFDest); }, [](const C &c) { return c.Since(310); }},
    {"W04g", "vICMSUFRemet", tcDe2, 1, 15, 0, "Valor do ICMS",
     [](const C &c) { return FieldValue(c.NFe.Total.ICMSTot.vICMSUFRemet); }, [](const C &c) { return c.Since(310); }},
    {"W04h", "vFCP", tcDe2, 1, 15, 1, "Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP)",
     [](const C &c) { return FieldValue(c.NFe.Total.ICMSTot.vFCP); }, [](const C &c) { return c.Since(400); }},
    {"W05", "vBCST", tcDe2, 1, 15, 1, "Valor da BC do ICMS ST",
     [](const C &c) { return FieldValue(c.NFe.Total.ICMSTot.vBCST); }},
    {"W06", "vST", tcDe2, 1, 15, 1, "Valor TOTAL Icms substituição Tributária",
     [](const C &c) { return FieldValue(c.NFe.Total.ICMSTot.vST); }},
    {"W06a", "vFCPST", tcDe2, 1, 15, 1, "Valor do FCP retido por Substituição Tributária",
     [](const C &c) { return FieldValue(c.NFe.Total.ICMSTot.vFCPST); }, [](const C &c) { return c.Since(400); }},
    {"W06b", "vFCPSTRet", tcDe2, 1, 15, 1, "Valor do FCP retido por Substituição Tributária",
     [](const C &c) { return FieldValue(c.NFe.Total.ICMSTot.vFCPSTRet); }, [](const C &c) { return c.Since(400); }},
    {"W07", "vProd", tcDe2, 1, 15, 1, "Valor Total Bruto dos Produtos ou Serviços",
     [](const C &c) { return FieldValue(c.NFe.Total.ICMSTot.vProd); }},
    {"W08", "vFrete", tcDe2, 1, 15, 1, "Valor Total do Frete",
     [](const C &c) { return FieldValue(c.NFe.Total.ICMSTot.vFrete); }},
    {"W09", "vSeg", tcDe2, 1, 15, 1, "Valor Total do Seguro",
     [](const C &c) { return FieldValue(c.NFe.Total.ICMSTot.vSeg); }},
    {"W10", "vDesc", tcDe2, 1, 15, 1, "Valor do desconto",
     [](const C &c) { return FieldValue(c.NFe.Total.ICMSTot.vDesc); }},
    {"W11", "vII", tcDe2, 1, 15, 1, "Valor do Imposto de Importação",
     [](const C &c) { return FieldValue(c.NFe.Total.ICMSTot.vII); }},
    {"W12", "vIPI", tcDe2, 1, 15, 1, "Valor do Imposto sobre Produtos Industrializados",
     [](const C &c) { return FieldValue(c.NFe.Total.ICMSTot.vIPI); }},
    {"W12a", "vIPIDevol", tcDe2, 1, 15, 1, "Valor do IPI Devolvido",
     [](const C &c) { return FieldValue(c.NFe.Total.ICMSTot.vIPIDevol); }, [](const C &c) { return c.Since(400); }},
    {"W13", "vPIS", tcDe2, 1, 15, 1, "Valor do PIS", [](const C &c) { return FieldValue(c.NFe.Total.ICMSTot.vPIS); }},
    {"W14", "vCOFINS", tcDe2, 1, 15, 1, "Valor do COFINS",
     [](const C &c) { return FieldValue(c.NFe.Total.ICMSTot.vCOFINS); }},
    {"W15", "vOutro", tcDe2, 1, 15, 1, "Outras Despesas Acessórias",
     [](const C &c) { return FieldValue(c.NFe.Total.ICMSTot.vOutro); }},
    {"W16", "vNF", tcDe2, 1, 15, 1, "Valor Total do DF-e",
     [](const C &c) { return FieldValue(c.NFe.Total.ICMSTot.vNF); }},
    {"W16a", "vTotTrib", tcDe2, 1, 15, 0, "Valor Aproximado Total de Tributos",
     [](const C &c) { return FieldValue(c.NFe.Total.ICMSTot.vTotTrib); }},
};

// Shared by W18 in ISSQNtot and X12 in RetTransp, so a change of wording here reaches both groups.
const char *const DescricaoServico =
    "Valor total dos Serviços sob não incidência ou não Tributados pelo ICMS  / Valor do Serviço";

// Written only when GerarTotal finds a positive amount among the first five. The rows from W22a on
// need layout 3.10, and cRegTrib also needs a regime other than RTISSNenhum. Within an open group
// dCompet is the one required row.
const FieldRow<C> ISSQNtot[] = {
    {"W18", "vServ", tcDe2, 1, 15, 0, DescricaoServico,
     [](const C &c) { return FieldValue(c.NFe.Total.ISSQNtot.vServ); }},
    {"W19", "vBC", tcDe2, 1, 15, 0, "Valor da BC do ICMS",
     [](const C &c) { return FieldValue(c.NFe.Total.ISSQNtot.vBC); }},
    {"W20", "vISS", tcDe2, 1, 15, 0, "Valor do Imposto sobre Serviço",
     [](const C &c) { return FieldValue(c.NFe.Total.ISSQNtot.vISS); }},
    {"W21", "vPIS", tcDe2, 1, 15, 0, "Valor do PIS", [](const C &c) { return FieldValue(c.NFe.Total.ISSQNtot.vPIS); }},
    {"W22", "vCOFINS", tcDe2, 1, 15, 0, "Valor do COFINS",
     [](const C &c) { return FieldValue(c.NFe.Total.ISSQNtot.vCOFINS); }},
    {"W22a", "dCompet", tcDat, 10, 10, 1, "Data da Prestação do Serviço",
     [](const C &c) { return FieldValue::FromDateTime(c.NFe.Total.ISSQNtot.dCompet); },
     [](const C &c) { return c.Since(310); }},
    {"W22b", "vDeducao", tcDe2, 1, 15, 0, "Valor da Dedução",
     [](const C &c) { return FieldValue(c.NFe.Total.ISSQNtot.vDeducao); }, [](const C &c) { return c.Since(310); }},
    {"W22c", "vOutro", tcDe2, 1, 15, 0, "Valor Outras Deduções",
     [](const C &c) { return FieldValue(c.NFe.Total.ISSQNtot.vOutro); }, [](const C &c) { return c.Since(310); }},
    {"W22d", "vDescIncond", tcDe2, 1, 15, 0, "Valor Desconto Incondicionado",
     [](const C &c) { return FieldValue(c.NFe.Total.ISSQNtot.vDescIncond); }, [](const C &c) { return c.Since(310); }},
    {"W22e", "vDescCond", tcDe2, 1, 15, 0, "Valor Desconto Condicionado",
     [](const C &c) { return FieldValue(c.NFe.Total.ISSQNtot.vDescCond); }, [](const C &c) { return c.Since(310); }},
    {"W22f", "vISSRet", tcDe2, 1, 15, 0, "Valor Retenção ISS",
     [](const C &c) { return FieldValue(c.NFe.Total.ISSQNtot.vISSRet); }, [](const C &c) { return c.Since(310); }},
    {"W22g", "cRegTrib", tcStr, 1, 1, 0, "Código do Regime Especial de Tributação",
     [](const C &c) { return FieldValue(RegTribISSQNToStr(c.NFe.Total.ISSQNtot.cRegTrib)); },
     [](const C &c) { return c.Since(310) && c.NFe.Total.ISSQNtot.cRegTrib != RTISSNenhum; }},
};

// Every row is optional. GerarTotal opens the group when at least one of these seven amounts is
// positive, so a row added here must also be added to that condition, or it could be lost when it
// is the only one filled.
const FieldRow<C> RetTrib[] = {
    {"W24", "vRetPIS", tcDe2, 1, 15, 0, "Valor Retido do PIS",
     [](const C &c) { return FieldValue(c.NFe.Total.retTrib.vRetPIS); }},
    {"W25", "vRetCOFINS", tcDe2, 1, 15, 0, "Valor Retido do COFINS",
     [](const C &c) { return FieldValue(c.NFe.Total.retTrib.vRetCOFINS); }},
    {"W26", "vRetCSLL", tcDe2, 1, 15, 0, "Valor Retido da CONTRIBUIÇÃO SOCIAL SOBRE O LUCRO LÍQUIDO",
     [](const C &c) { return FieldValue(c.NFe.Total.retTrib.vRetCSLL); }},
    {"W27", "vBCIRRF", tcDe2, 1, 15, 0, "Base de Cálculo do IRRF",
     [](const C &c) { return FieldValue(c.NFe.Total.retTrib.vBCIRRF); }},
    {"W28", "vIRRF", tcDe2, 1, 15, 0, "Valor do Imposto de Renda Retido na Fonte",
     [](const C &c) { return FieldValue(c.NFe.Total.retTrib.vIRRF); }},
    {"W29", "vBCRetPrev", tcDe2, 1, 15, 0, "Base de Cálculo da Retenção da Previdência Social",
     [](const C &c) { return FieldValue(c.NFe.Total.retTrib.vBCRetPrev); }},
    {"W30", "vRetPrev", tcDe2, 1, 15, 0, "Valor da Retenção da Previdência Social",
     [](const C &c) { return FieldValue(c.NFe.Total.retTrib.vRetPrev); }},
};

// ---------------------------------------------------------------- transp

const FieldRow<C> Transportadora[] = {
    {"X06", "xNome", tcStr, 1, 60, 0, "Razão Social ou Nome",
     [](const C &c) { return FieldValue(c.NFe.Transp.Transporta.xNome); }},
    {"X07", "IE", tcStr, 2, 14, 0, "Inscrição Estadual",
     [](const C &c) { return FieldValue(Inscricao(c.NFe.Transp.Transporta.IE)); }, nullptr,
     [](const C &c) {
         // The registration is checked only when the option asks for it, and only if it is neither
         // empty nor "ISENTO". The check sees the same normalised text that is written, together
         // with the carrier's own state, since the rules for a registration depend on the state. A
         // null result means there is nothing to report.
         const TTransporta &t = c.NFe.Transp.Transporta;
         const std::string ie = Inscricao(t.IE);
         return c.Opcoes.ValidarInscricoes() && !ie.empty() && ie != "ISENTO" ? Verificar(IEValida(ie, t.UF)) : nullptr;
     }},
    {"X08", "xEnder", tcStr, 1, 60, 0, "Endereço Completo",
     [](const C &c) { return FieldValue(c.NFe.Transp.Transporta.xEnder); }},
    {"X09", "xMun", tcStr, 1, 60, 0, "Nome do Município",
     [](const C &c) { return FieldValue(c.NFe.Transp.Transporta.xMun); }},
    {"X10", "UF", tcStr, 1, 2, 0, "Sigla da UF", [](const C &c) { return FieldValue(c.NFe.Transp.Transporta.UF); },
     [](const C &c) { return Preenchido(c.NFe.Transp.Transporta.UF); },
     [](const C &c) { return Verificar(SiglaUFValida(c.NFe.Transp.Transporta.UF)); }},
};

// All six rows are required once the group is open, although a single filled field opens it in
// GerarTransp. A withholding with nothing but vServ therefore still brings the other five rows
// into play. The CFOP is reduced to its digits, so "6.352" is written as "6352".
const FieldRow<C> RetTransp[] = {
    {"X12", "vServ", tcDe2, 1, 15, 1, DescricaoServico,
     [](const C &c) { return FieldValue(c.NFe.Transp.retTransp.vServ); }},
    {"X13", "vBCRet", tcDe2, 1, 15, 1, "BC da Retenção do ICMS",
     [](const C &c) { return FieldValue(c.NFe.Transp.retTransp.vBCRet); }},
    {"X14", "pICMSRet", tcDe2, 1, 5, 1, "Alíquota da Retenção",
     [](const C &c) { return FieldValue(c.NFe.Transp.retTransp.pICMSRet); }},
    {"X15", "vICMSRet", tcDe2, 1, 15, 1, "Valor do ICMS Retido",
     [](const C &c) { return FieldValue(c.NFe.Transp.retTransp.vICMSRet); }},
    {"X16", "CFOP", tcEsp, 4, 4, 1, "CFOP",
     [](const C &c) { return FieldValue(rtl::SomenteDigitos(c.NFe.Transp.retTransp.CFOP)); }},
    {"X17", "cMunFG", tcStr, 7, 7, 1, "Código do Município FG",
     [](const C &c) { return FieldValue(std::to_string(c.NFe.Transp.retTransp.cMunFG)); }, nullptr,
     [](const C &c) { return Verificar(CodigoMunicipioValido(c.NFe.Transp.retTransp.cMunFG)); }},
};

// The vehicle and each trailer share their fields under two sets of IDs.
using DeVeiculo = De<TVeiculo>;
// Each pair holds the vehicle's entry first and the trailer's second; the Coluna given to
// GerarVeiculo picks one. The IDs therefore have to stay in that order: X19 for the vehicle's
// plate, X23 for the trailer's.
const PairedRow<DeVeiculo> Placa{{"X19", "X23"},
                                 {"placa", "placa"},
                                 tcStr,
                                 6,
                                 7,
                                 1,
                                 {"Placa do Veículo", "Placa do Veículo"},
                                 [](const DeVeiculo &s) { return FieldValue(s.x.placa); }};
// This row carries no check of its own; GerarVeiculo tests the state itself and takes the ID and
// description for the alert from here.
const PairedRow<DeVeiculo> UFVeiculo{
    {"X20", "X24"}, {"UF", "UF"}, tcStr, 2, 2, 0, {"Sigla da UF", "Sigla da UF"}, [](const DeVeiculo &s) {
        return FieldValue(s.x.UF);
    }};
const PairedRow<DeVeiculo> RNTC{
    {"X21", "X25"},
    {"RNTC", "RNTC"},
    tcStr,
    1,
    20,
    0,
    {"Registro Nacional de Transportador de Carga (ANTT)", "Registro Nacional de Transportador de Carga (ANTT)"},
    [](const DeVeiculo &s) { return FieldValue(s.x.RNTC); }};

// Serves both the vehicle, with Coluna 0, and each trailer, with Coluna 1. The caller opens and
// closes the surrounding group, and any other column would index past the pairs.
void GerarVeiculo(C &Ctx, const TVeiculo &v, int Coluna) {
    const DeVeiculo s{Ctx, v};
    // The rows go out in two calls so that an alert about the state is raised right after its
    // field and before RNTC.
    WritePairedRows(Ctx, s, Coluna, {&Placa, &UFVeiculo});
    // The state is optional, so an empty one raises no alert; only a filled one that is not a
    // valid state does.
    if (!v.UF.empty() && !SiglaUFValida(v.UF))
        Ctx.Gerador.wAlerta(UFVeiculo.ID[Coluna], "UF", UFVeiculo.Description[Coluna], ConteudoInvalido);
    WritePairedRows(Ctx, s, Coluna, {&RNTC});
}

// These two have no group of their own: GerarTransp writes them directly inside transp, between
// the trailers and the volumes.
const FieldRow<C> Vagao[] = {
    {"X25a", "vagao", tcStr, 1, 20, 0, "Identificação do vagão",
     [](const C &c) { return FieldValue(c.NFe.Transp.vagao); }},
    {"X25b", "balsa", tcStr, 1, 20, 0, "Identificação da balsa",
     [](const C &c) { return FieldValue(c.NFe.Transp.balsa); }},
};

using DeVol = De<TVolCollectionItem>;
// Only the quantity is required, so a volume in the model always produces at least that row inside
// its vol group. The seals are not in this table, because they form nested groups that GerarTransp
// writes after these rows.
const FieldRow<DeVol> Volume[] = {
    {"X27", "qVol", tcInt, 1, 15, 1, "Quantidade de volumes transportados",
     [](const DeVol &s) { return FieldValue(s.x.qVol); }},
    {"X28", "esp", tcStr, 1, 60, 0, "Espécie dos volumes transportados",
     [](const DeVol &s) { return FieldValue(s.x.esp); }},
    {"X29", "marca", tcStr, 1, 60, 0, "Marca dos volumes transportados",
     [](const DeVol &s) { return FieldValue(s.x.marca); }},
    {"X30", "nVol", tcStr, 1, 60, 0, "Numeração dos volumes transportados",
     [](const DeVol &s) { return FieldValue(s.x.nVol); }},
    {"X31", "pesoL", tcDe3, 1, 15, 0, "Peso Líquido (em kg)", [](const DeVol &s) { return FieldValue(s.x.pesoL); }},
    {"X32", "pesoB", tcDe3, 1, 15, 0, "Peso Bruto (em kg)", [](const DeVol &s) { return FieldValue(s.x.pesoB); }},
};

using DeLacre = De<TLacresCollectionItem>;
// A seal is a group with a single required field, so an entry without a number is not skipped but
// handled as a missing value.
const FieldRow<DeLacre> Lacre[] = {
    {"X34", "nLacre", tcStr, 1, 60, 1, "Número dos Lacres", [](const DeLacre &s) { return FieldValue(s.x.nLacre); }},
};

// ---------------------------------------------------------------- cobr

const FieldRow<C> Fatura[] = {
    {"Y03", "nFat", tcStr, 1, 60, 0, "Número da fatura", [](const C &c) { return FieldValue(c.NFe.Cobr.Fat.nFat); }},
    {"Y04", "vOrig", tcDe2, 1, 15, 0, "Valor Original da Fatura",
     [](const C &c) { return FieldValue(c.NFe.Cobr.Fat.vOrig); }},
    {"Y05", "vDesc", tcDe2, 1, 15, 0, "Valor do desconto", [](const C &c) { return FieldValue(c.NFe.Cobr.Fat.vDesc); }},
    {"Y06", "vLiq", tcDe2, 1, 15, 0, "Valor Líquido da Fatura",
     [](const C &c) { return FieldValue(c.NFe.Cobr.Fat.vLiq); }},
};

using DeDup = De<TDupCollectionItem>;
// Number and date stand apart from the amount because GerarCobr overrides their occurrence:
// required from layout 4.00, optional before it. The occurrence given here is replaced on every
// call.
const FieldRow<DeDup> DuplicataNumeroData[] = {
    {"Y08", "nDup", tcStr, 1, 60, 0, "Número da duplicata", [](const DeDup &s) { return FieldValue(s.x.nDup); }},
    {"Y09", "dVenc", tcDat, 10, 10, 0, "Data de vencimento",
     [](const DeDup &s) { return FieldValue::FromDateTime(s.x.dVenc); }},
};
// The amount is required in every layout, so this table is written as it stands, after the number
// and date.
const FieldRow<DeDup> DuplicataValor[] = {
    {"Y10", "vDup", tcDe2, 1, 15, 1, "Valor da duplicata", [](const DeDup &s) { return FieldValue(s.x.vDup); }},
};

// ---------------------------------------------------------------- pag

using DePag = De<TpagCollectionItem>;
// The forms of payment that layouts before 4.00 know.
bool FormaAntes400(TnfxFormaPagamento Forma) {
    // A list of accepted values, not of excluded ones: a form added to the enumeration later falls
    // to the default and is treated as known only from 4.00. An older form has to be added here by
    // hand, or the check on tPag will hand it to the version test.
    switch (Forma) {
    case fpDinheiro:
    case fpCheque:
    case fpCartaoCredito:
    case fpCartaoDebito:
    case fpCreditoLoja:
    case fpValeAlimentacao:
    case fpValeRefeicao:
    case fpValePresente:
    case fpValeCombustivel:
    case fpOutro:
        return true;
    default:
        return false;
    }
}

// One table serves every layout. The condition on indPag keeps it out before 4.00, while tPag and
// xPag are not conditional: their checks look at the layout and can report a value that it does
// not know.
const FieldRow<DePag> Pagamento[] = {
    {"YA01b", "indPag", tcStr, 1, 1, 0, "Indicador da forma de pagamento",
     [](const DePag &s) { return FieldValue(IndicadorPagamentoToStr(s.x.indPag)); },
     [](const DePag &s) { return s.c.Since(400); }},
    {"YA02", "tPag", tcStr, 2, 2, 1, "Forma de Pagamento",
     [](const DePag &s) { return FieldValue(FormaPagamentoToStr(s.x.tPag)); }, nullptr,
     [](const DePag &s) { return FormaAntes400(s.x.tPag) ? nullptr : OnlySince(s.c, 400); }},
    {"YA02a", "xPag", tcStr, 2, 60, 0, "Descrição da forma de Pagamento",
     [](const DePag &s) { return FieldValue(s.x.xPag); }, nullptr,
     [](const DePag &s) { return DadoDesde(s.c, 400, s.x.xPag); }},
    {"YA03", "vPag", tcDe2, 1, 15, 1, "Valor do Pagamento", [](const DePag &s) { return FieldValue(s.x.vPag); }},
};

// Decides whether the operator's CNPJ, the card brand and the authorisation appear. Without a CNPJ
// these three stay out together, even if cAut is filled, and the card group holds only tpIntegra.
bool ComOperadora(const DePag &s) {
    return !s.x.CNPJ.empty();
}

// tpIntegra is the one required row. The others depend on ComOperadora, so the group has either
// one row or up to four.
const FieldRow<DePag> Cartao[] = {
    {"YA04a", "tpIntegra", tcStr, 1, 1, 1, "Tipo de Integração para pagamento",
     [](const DePag &s) { return FieldValue(tpIntegraToStr(s.x.tpIntegra)); }},
    {"YA05", "CNPJ", tcStr, 14, 14, 0, "CNPJ(MF)", [](const DePag &s) { return FieldValue(s.x.CNPJ); }, ComOperadora},
    {"YA06", "tBand", tcStr, 2, 2, 0, "Bandeira da Operadora de Cartão",
     [](const DePag &s) { return FieldValue(BandeiraCartaoToStr(s.x.tBand)); }, ComOperadora},
    {"YA07", "cAut", tcStr, 1, 20, 0, "Número da Autorização", [](const DePag &s) { return FieldValue(s.x.cAut); },
     ComOperadora},
};

// The change belongs to the payments as a whole and not to any one of them, so it is a row over
// the document. GerarPag writes it once, after the last detPag, and only from layout 4.00.
const FieldRow<C> Troco[] = {
    {"YA09", "vTroco", tcDe2, 1, 15, 0, "Valor do Pagamento", [](const C &c) { return FieldValue(c.NFe.pag.vTroco); }},
};

// Writes the fields of one payment without its surrounding group, because that group is detPag
// from 4.00 and pag before it. GerarPag opens and closes the right one.
void GerarDetPag(C &Ctx, const TpagCollectionItem &p) {
    const DePag s{Ctx, p};
    WriteRows(Ctx, s, Pagamento);
    const bool cartao = p.tPag == fpCartaoCredito || p.tPag == fpCartaoDebito;
    // Only credit and debit cards can have this group, and then only if there is a CNPJ or a
    // stated integration type. A cash payment that carries a CNPJ gets no card group, and neither
    // does a card payment with both fields unset.
    if (cartao && (!p.CNPJ.empty() || p.tpIntegra != tiNaoInformado)) {
        Ctx.Gerador.wGrupo("card", "YA04");
        WriteRows(Ctx, s, Cartao);
        Ctx.Gerador.wGrupo("/card");
    }
}

// ---------------------------------------------------------------- infIntermed, infAdic

const FieldRow<C> Intermediador[] = {
    {"YB02", "CNPJ", tcStr, 14, 14, 1, "CNPJ do Intermediador da Transação",
     [](const C &c) { return FieldValue(c.NFe.infIntermed.CNPJ); }},
    {"YB03", "idCadIntTran", tcStr, 2, 60, 1,
     "Nome do usuário ou identificação do perfil do vendedor no site do intermediador",
     [](const C &c) { return FieldValue(c.NFe.infIntermed.idCadIntTran); }},
};

// Both texts are optional. GerarInfAdic may open the group for observations or processes alone, in
// which case neither of these has a value.
const FieldRow<C> InformacoesAdicionais[] = {
    {"Z02", "infAdFisco", tcStr, 1, 2000, 0, "Informações adicionais de interesse do Fisco",
     [](const C &c) { return FieldValue(c.NFe.InfAdic.infAdFisco); }},
    {"Z03", "infCpl", tcStr, 1, 5000, 0, "Informações complementares de interesse do contribuinte",
     [](const C &c) { return FieldValue(c.NFe.InfAdic.infCpl); }},
};

// obsCont and obsFisco: one layout under two sets of names.
struct NomesObservacao {
    // The names and IDs that set the two kinds of observation apart. The fields point at string
    // literals, so nothing here owns memory. Grupo is both the element name and the name used in
    // the occurrence alert.
    const char *Grupo, *Id, *IdCampo, *IdTexto, *DescricaoLimite;
};
const NomesObservacao ObsCont{"obsCont", "Z04", "Z05", "Z06", "Observações de interesse do contribuite"};
const NomesObservacao ObsFisco{"obsFisco", "Z07", "Z08", "Z09", "Observações de interesse do fisco"};

// Writes one list of observations, with the field name as an attribute and the text as a child
// element. More than 10 entries raise an alert first, and all of them are still written.
template <class Lista> void GerarObservacoes(C &Ctx, const Lista &Itens, const NomesObservacao &n) {
    TGerador &g = Ctx.Gerador;
    AlertOccurrences(Ctx, n.Id, n.Grupo, static_cast<std::size_t>(Itens.Count()), 10, n.DescricaoLimite);
    for (int i = 0; i < Itens.Count(); ++i) {
        const TObservacao &o = Itens[i];
        // The name goes into an attribute: escaped there, so that a quote,
        // "&" or "<" cannot break the document. The TXT image keeps it raw.
        g.wGrupo(std::string(n.Grupo) + " xCampo=\"" + rtl::ConverterEntidadesXML(o.xCampo, true) + "\"");
        // The two gt calls pass the group ID and the unescaped name to the TXT image; the XML has
        // already received the name through the opening tag.
        g.gtNivel(n.Id);
        g.gtCampo("xCampo", o.xCampo);
        // The name never passes through wCampo as a field, so its length is tested here by hand,
        // on the trimmed text. Twenty characters pass, 21 raise the alert for size, and a name
        // made only of blanks counts as empty. An alert does not keep the observation from being
        // written.
        const std::size_t tamanho = Caracteres(rtl::TrimControls(o.xCampo));
        if (tamanho > 20)
            g.wAlerta(n.IdCampo, "xCampo", "Identificação do Campo", "Tamanho maior que o máximo permitido");
        else if (tamanho == 0)
            g.wAlerta(n.IdCampo, "xCampo", "Identificação do Campo", "Nenhum valor informado");
        g.wCampo(tcStr, n.IdTexto, "xTexto", 1, 60, 1, FieldValue(o.xTexto), "Conteúdo do Campo");
        // The closing tag is built from the bare name, without the attribute that the opening tag
        // carried.
        g.wGrupo("/" + std::string(n.Grupo));
    }
}

using DeProc = De<TprocRefCollectionItem>;
const FieldRow<DeProc> Processo[] = {
    {"Z11", "nProc", tcStr, 1, 60, 1, "Identificador do processo ou ato concessório",
     [](const DeProc &s) { return FieldValue(s.x.nProc); }},
    {"Z12", "indProc", tcStr, 1, 1, 1, "Indicador da origem do processo",
     [](const DeProc &s) { return FieldValue(IndicadorProcessoToStr(s.x.indProc)); }},
};

// ---------------------------------------------------------------- exporta, compra

const char *const DescricaoUFEmbarque = "Sigla da UF onde ocorrerá o embarque dos produtos";
// Both layouts of the export group use this text and the one above, though they take the values
// from different model fields.
const char *const DescricaoLocalEmbarque = "Local onde ocorrerá o embarque dos produtos";

// Before 3.10 the group has the same IDs, ZA02 and ZA03, but other element names and other model
// fields than the table below. GerarExporta picks one table for the layout and never mixes them.
const FieldRow<C> ExportaAntes310[] = {
    {"ZA02", "UFEmbarq", tcStr, 2, 2, 1, DescricaoUFEmbarque,
     [](const C &c) { return FieldValue(c.NFe.exporta.UFembarq); }, nullptr,
     [](const C &c) { return Verificar(SiglaUFValida(c.NFe.exporta.UFembarq)); }},
    {"ZA03", "xLocEmbarq", tcStr, 1, 60, 1, DescricaoLocalEmbarque,
     [](const C &c) { return FieldValue(c.NFe.exporta.xLocEmbarq); }},
};
// xLocDespacho is optional and does not open the group: GerarExporta looks only at the two
// required fields, so a dispatch place given alone is not written.
const FieldRow<C> Exporta[] = {
    {"ZA02", "UFSaidaPais", tcStr, 2, 2, 1, DescricaoUFEmbarque,
     [](const C &c) { return FieldValue(c.NFe.exporta.UFSaidaPais); }, nullptr,
     [](const C &c) { return Verificar(SiglaUFValida(c.NFe.exporta.UFSaidaPais)); }},
    {"ZA03", "xLocExporta", tcStr, 1, 60, 1, DescricaoLocalEmbarque,
     [](const C &c) { return FieldValue(c.NFe.exporta.xLocExporta); }},
    {"ZA04", "xLocDespacho", tcStr, 1, 60, 0, "Local de Despacho",
     [](const C &c) { return FieldValue(c.NFe.exporta.xLocDespacho); }},
};

// All three rows are optional, and GerarCompra opens the group when at least one has content, so
// the element is not written empty.
const FieldRow<C> Compra[] = {
    {"ZB02", "xNEmp", tcStr, 1, 22, 0, "Nota de Empenho", [](const C &c) { return FieldValue(c.NFe.compra.xNEmp); }},
    {"ZB03", "xPed", tcStr, 1, 60, 0, "Pedido", [](const C &c) { return FieldValue(c.NFe.compra.xPed); }},
    {"ZB04", "xCont", tcStr, 1, 60, 0, "Contrato", [](const C &c) { return FieldValue(c.NFe.compra.xCont); }},
};

// ---------------------------------------------------------------- cana

const FieldRow<C> Safra[] = {
    {"ZC02", "safra", tcStr, 4, 9, 0, "Identificação da safra",
     [](const C &c) { return FieldValue(c.NFe.cana.safra); }},
    {"ZC03", "ref", tcStr, 4, 9, 0, "Mês e ano de referência", [](const C &c) { return FieldValue(c.NFe.cana.ref); }},
};

using DeDia = De<TForDiaCollectionItem>;
// The day's number is missing here because it goes into the dia attribute of the forDia tag, which
// GerarCana builds. Only the quantity is a field.
const FieldRow<DeDia> Dia[] = {
    {"ZC06", "qtde", tcDe10, 11, 21, 1, "Quantidade", [](const DeDia &s) { return FieldValue(s.x.qtde); }},
};

// The cane totals are split over two tables because the deductions stand between them: ZC07 to
// ZC09 follow the days, and ZC13 to ZC15 follow the deductions.
const FieldRow<C> TotaisCana[] = {
    {"ZC07", "qTotMes", tcDe10, 1, 21, 1, "Quantidade Total do Mês",
     [](const C &c) { return FieldValue(c.NFe.cana.qTotMes); }},
    {"ZC08", "qTotAnt", tcDe10, 1, 21, 1, "Quantidade Total Anterior",
     [](const C &c) { return FieldValue(c.NFe.cana.qTotAnt); }},
    {"ZC09", "qTotGer", tcDe10, 1, 21, 1, "Quantidade Total Geral",
     [](const C &c) { return FieldValue(c.NFe.cana.qTotGer); }},
};

using DeDeduc = De<TDeducCollectionItem>;
// Description and amount are both required, so a deduction with either one unset is treated as
// incomplete, not shortened.
const FieldRow<DeDeduc> Deducao[] = {
    {"ZC11", "xDed", tcStr, 1, 60, 1, "Descrição da Dedução", [](const DeDeduc &s) { return FieldValue(s.x.xDed); }},
    {"ZC12", "vDed", tcDe2, 1, 15, 1, "Valor da Dedução", [](const DeDeduc &s) { return FieldValue(s.x.vDed); }},
};

// Copied from the model like the other totals: neither vTotDed nor vLiqFor is worked out from the
// deductions written just before.
const FieldRow<C> ValoresCana[] = {
    {"ZC13", "vFor", tcDe2, 1, 15, 1, "Valor dos Fornecimentos",
     [](const C &c) { return FieldValue(c.NFe.cana.vFor); }},
    {"ZC14", "vTotDed", tcDe2, 1, 15, 1, "Valor Total da Dedução",
     [](const C &c) { return FieldValue(c.NFe.cana.vTotDed); }},
    {"ZC15", "vLiqFor", tcDe2, 1, 15, 1, "Valor Líquido dos Fornecimentos",
     [](const C &c) { return FieldValue(c.NFe.cana.vLiqFor); }},
};

// ---------------------------------------------------------------- infRespTec

bool ComCSRT(const C &c) {
    // Both the identifier and the code must be given. The idCSRT and hashCSRT rows share this
    // condition, so they appear together or not at all; a hash without its identifier could not be
    // matched to a code.
    return c.IdCSRT != 0 && !c.CSRT.empty();
}

// The access key the frame wrote into the document's Id ("NFe" + key).
std::string ChaveDoDocumento(const C &c) {
    // The prefix is removed only where it stands at the very start: "NFe123" gives "123", and an
    // Id without it is returned whole. The hash depends on this key, so the Id must already be set
    // when GerarInfRespTec runs.
    const std::string &id = c.NFe.infNFe.ID;
    return id.rfind("NFe", 0) == 0 ? id.substr(3) : id;
}

// The company's CNPJ is not among the rows, since GerarInfRespTec writes it through a separate
// call before them. The hash is computed while the row is written, and its inputs are the
// context's CSRT and the document's key.
const FieldRow<C> RespTec[] = {
    {"#083", "xContato", tcStr, 2, 60, 1, "Nome do Contato",
     [](const C &c) { return FieldValue(c.NFe.infRespTec.xContato); }},
    {"#084", "email", tcStr, 6, 60, 1, "Endereço de Email",
     [](const C &c) { return FieldValue(c.NFe.infRespTec.email); }},
    {"#085", "fone", tcStr, 7, 12, 1, "Telefone", [](const C &c) { return FieldValue(c.NFe.infRespTec.fone); }},
    {"#086", "idCSRT", tcInt, 2, 2, 1, "Identificador CSRT - Código de Segurança do Responsável Técnico",
     [](const C &c) { return FieldValue(c.IdCSRT); }, ComCSRT},
    {"#087", "hashCSRT", tcStr, 28, 28, 1, "Hash do CSRT - Código de Segurança do Responsável Técnico",
     [](const C &c) { return FieldValue(HashCSRT(c.CSRT, ChaveDoDocumento(c))); }, ComCSRT},
};

} // namespace

// Writes ICMSTot unconditionally, then the service and withholding totals only if they hold
// something. The order of the three groups inside total is fixed by their IDs, W02, W17 and W23.
void GerarTotal(WriterContext &Ctx) {
    TGerador &g = Ctx.Gerador;
    g.wGrupo("total", "W01");
    g.wGrupo("ICMSTot", "W02");
    WriteRows(Ctx, Ctx, ICMSTot);
    g.wGrupo("/ICMSTot");
    const TISSQNtot &iss = Ctx.NFe.Total.ISSQNtot;
    // Deductions, discounts, withheld ISS, the date and the regime do not open the group. If only
    // vDeducao is positive, no ISSQNtot is written and that value does not reach the document.
    if (Positivo(iss.vServ) || Positivo(iss.vBC) || Positivo(iss.vISS) || Positivo(iss.vPIS) || Positivo(iss.vCOFINS)) {
        g.wGrupo("ISSQNtot", "W17");
        WriteRows(Ctx, Ctx, ISSQNtot);
        g.wGrupo("/ISSQNtot");
    }
    const TretTrib &ret = Ctx.NFe.Total.retTrib;
    // One positive amount is enough. Zero and negative amounts do not open the group, so a
    // document without withholdings has no empty retTrib.
    if (Positivo(ret.vRetPIS) || Positivo(ret.vRetCOFINS) || Positivo(ret.vRetCSLL) || Positivo(ret.vBCIRRF) ||
        Positivo(ret.vIRRF) || Positivo(ret.vBCRetPrev) || Positivo(ret.vRetPrev)) {
        g.wGrupo("retTrib", "W23");
        WriteRows(Ctx, Ctx, RetTrib);
        g.wGrupo("/retTrib");
    }
    g.wGrupo("/total");
}

// Writes the transport group in layout order: freight mode, carrier, withheld ICMS, vehicle,
// trailers, wagon or barge, volumes. The group is always present, since modFrete is required even
// when nothing else is known.
void GerarTransp(WriterContext &Ctx) {
    TGerador &g = Ctx.Gerador;
    const TTransp &t = Ctx.NFe.Transp;
    g.wGrupo("transp", "X01");
    g.wCampo(tcStr, "X02", "modFrete", 1, 1, 1, FieldValue(ModalidadeFreteToStr(t.modFrete)), "Modalidade do Frete");

    const TTransporta &tr = t.Transporta;
    // Any one filled field opens the carrier group, including a state or a town by itself.
    if (Preenchido(tr.CNPJCPF) || Preenchido(tr.xNome) || Preenchido(tr.IE) || Preenchido(tr.xEnder) ||
        Preenchido(tr.xMun) || Preenchido(tr.UF)) {
        g.wGrupo("transporta", "X03");
        // The document number is written outside the table because its ID, X04 or X05, depends on
        // whether it is a CNPJ or a CPF. An empty one is skipped here, so a carrier known only by
        // name raises no complaint about it.
        if (Preenchido(tr.CNPJCPF))
            g.wCampoCNPJCPF("X04", "X05", tr.CNPJCPF);
        WriteRows(Ctx, Ctx, Transportadora);
        g.wGrupo("/transporta");
    }

    const TretTransp &ret = t.retTransp;
    // Either a positive amount, a CFOP or a municipality code opens the group. A code of 0 counts
    // as not given.
    if (Positivo(ret.vServ) || Positivo(ret.vBCRet) || Positivo(ret.pICMSRet) || Positivo(ret.vICMSRet) ||
        Preenchido(ret.CFOP) || ret.cMunFG > 0) {
        g.wGrupo("retTransp", "X11");
        WriteRows(Ctx, Ctx, RetTransp);
        g.wGrupo("/retTransp");
    }

    const TveicTransp &veic = t.veicTransp;
    // The plate is required inside the group, but a state or an RNTC alone also opens it, so such
    // a vehicle is still written and its missing plate can be noticed.
    if (Preenchido(veic.placa) || Preenchido(veic.UF) || Preenchido(veic.RNTC)) {
        g.wGrupo("veicTransp", "X18");
        GerarVeiculo(Ctx, veic, 0);
        g.wGrupo("/veicTransp");
    }

    // The limit of 5 trailers is reported once, ahead of the loop; a sixth trailer raises the
    // alert and is written all the same.
    AlertOccurrences(Ctx, "X22", "reboque", static_cast<std::size_t>(t.Reboque.Count()), 5, "Reboque");
    for (int i = 0; i < t.Reboque.Count(); ++i) {
        g.wGrupo("reboque", "X22");
        GerarVeiculo(Ctx, t.Reboque[i], 1);
        g.wGrupo("/reboque");
    }
    WriteRows(Ctx, Ctx, Vagao);

    for (int i = 0; i < t.Vol.Count(); ++i) {
        const TVolCollectionItem &vol = t.Vol[i];
        g.wGrupo("vol", "X26");
        // The row source is a temporary that only refers to the context and the volume. It lasts
        // until WriteRows returns, which is as long as it is needed.
        WriteRows(Ctx, DeVol{Ctx, vol}, Volume);
        // Seals belong to their volume, so they are written before the vol group is closed.
        for (int j = 0; j < vol.Lacres.Count(); ++j) {
            g.wGrupo("lacres", "X33");
            WriteRows(Ctx, DeLacre{Ctx, vol.Lacres[j]}, Lacre);
            g.wGrupo("/lacres");
        }
        g.wGrupo("/vol");
    }
    g.wGrupo("/transp");
}

void GerarCobr(WriterContext &Ctx) {
    const TCobr &cobr = Ctx.NFe.Cobr;
    const TFat &fat = cobr.Fat;
    // An invoice header exists when it has a number or a positive amount. The flag is used twice:
    // to decide whether cobr is needed at all, and whether fat goes inside it.
    const bool comFatura = Preenchido(fat.nFat) || Positivo(fat.vOrig) || Positivo(fat.vDesc) || Positivo(fat.vLiq);
    if (!comFatura && cobr.Dup.Empty())
        return;
    TGerador &g = Ctx.Gerador;
    g.wGrupo("cobr", "Y01");
    if (comFatura) {
        g.wGrupo("fat", "Y02");
        // All four invoice fields become required only if the option is set and the layout is at
        // least 4.00; in any other case they are all optional.
        WriteRowsAs(Ctx, Ctx, Fatura, Ctx.Opcoes.CamposFatObrigatorios && Ctx.Since(400) ? 1 : 0);
        g.wGrupo("/fat");
    }
    for (int i = 0; i < cobr.Dup.Count(); ++i) {
        const DeDup s{Ctx, cobr.Dup[i]};
        g.wGrupo("dup", "Y07");
        WriteRowsAs(Ctx, s, DuplicataNumeroData, Ctx.Since(400) ? 1 : 0);
        WriteRows(Ctx, s, DuplicataValor);
        g.wGrupo("/dup");
    }
    // Reported after the instalments have been written, unlike the other lists here, so its alert
    // comes behind any that the instalments raised themselves. 120 instalments pass and 121 do
    // not.
    AlertOccurrences(Ctx, "Y07", "dup", static_cast<std::size_t>(cobr.Dup.Count()), 120, "Numero do item");
    g.wGrupo("/cobr");
}

void GerarPag(WriterContext &Ctx) {
    TGerador &g = Ctx.Gerador;
    const TpagCollection &pag = Ctx.NFe.pag;
    // The nesting changes with the layout. From 4.00 a single pag holds one detPag per payment and
    // then the change; before it, each payment is a pag of its own. Two payments give one pag with
    // two detPag in the first case and two pag elements in the second.
    if (Ctx.Since(400)) {
        g.wGrupo("pag", "YA01");
        for (int i = 0; i < pag.Count(); ++i) {
            g.wGrupo("detPag", "YA01a");
            GerarDetPag(Ctx, pag[i]);
            g.wGrupo("/detPag");
        }
        WriteRows(Ctx, Ctx, Troco);
        // The layout asks for at least one payment; the group is kept as
        // the model has it, and the caller learns that it is incomplete.
        if (pag.Empty())
            g.wAlerta("YA01", "pag", "", "Nenhum valor informado");
        g.wGrupo("/pag");
    } else {
        // Without payments nothing is written here and no alert about a missing value is raised,
        // in contrast to the branch for 4.00.
        for (int i = 0; i < pag.Count(); ++i) {
            g.wGrupo("pag", "YA01");
            GerarDetPag(Ctx, pag[i]);
            g.wGrupo("/pag");
        }
    }
    // The limit of 100 counts payments in both layouts, even though from 4.00 they are detPag
    // entries inside one pag.
    AlertOccurrences(Ctx, "YA01", "pag", static_cast<std::size_t>(pag.Count()), 100, "");
}

void GerarInfIntermed(WriterContext &Ctx) {
    const TinfIntermed &i = Ctx.NFe.infIntermed;
    // Either field opens the group, and both are required inside it, so an intermediary with only
    // a CNPJ is written and its missing identification treated as a missing value.
    if (!Preenchido(i.CNPJ) && !Preenchido(i.idCadIntTran))
        return;
    Ctx.Gerador.wGrupo("infIntermed", "YB01");
    WriteRows(Ctx, Ctx, Intermediador);
    Ctx.Gerador.wGrupo("/infIntermed");
}

void GerarInfAdic(WriterContext &Ctx) {
    const TInfAdic &inf = Ctx.NFe.InfAdic;
    // Every part that can go into the group is named in this test. A new kind of content must be
    // added here too, or a document holding nothing else would lose it.
    if (!Preenchido(inf.infAdFisco) && !Preenchido(inf.infCpl) && inf.obsCont.Empty() && inf.obsFisco.Empty() &&
        inf.procRef.Empty())
        return;
    TGerador &g = Ctx.Gerador;
    g.wGrupo("infAdic", "Z01");
    WriteRows(Ctx, Ctx, InformacoesAdicionais);
    GerarObservacoes(Ctx, inf.obsCont, ObsCont);
    GerarObservacoes(Ctx, inf.obsFisco, ObsFisco);
    // The processes follow both kinds of observation, and no limit on their number is checked
    // here.
    for (int i = 0; i < inf.procRef.Count(); ++i) {
        g.wGrupo("procRef", "Z10");
        WriteRows(Ctx, DeProc{Ctx, inf.procRef[i]}, Processo);
        g.wGrupo("/procRef");
    }
    g.wGrupo("/infAdic");
}

void GerarExporta(WriterContext &Ctx) {
    const TExporta &e = Ctx.NFe.exporta;
    const bool desde310 = Ctx.Since(310);
    // The fields that count depend on the layout. A 4.00 document that has only the older UFembarq
    // and xLocEmbarq filled writes no export group, and an older one ignores UFSaidaPais in the
    // same way.
    if (desde310 ? !Preenchido(e.UFSaidaPais) && !Preenchido(e.xLocExporta)
                 : !Preenchido(e.UFembarq) && !Preenchido(e.xLocEmbarq))
        return;
    Ctx.Gerador.wGrupo("exporta", "ZA01");
    if (desde310)
        WriteRows(Ctx, Ctx, Exporta);
    else
        WriteRows(Ctx, Ctx, ExportaAntes310);
    Ctx.Gerador.wGrupo("/exporta");
}

void GerarCompra(WriterContext &Ctx) {
    const TCompra &c = Ctx.NFe.compra;
    // One filled reference is enough, and the others are then simply left out as optional rows.
    if (!Preenchido(c.xNEmp) && !Preenchido(c.xPed) && !Preenchido(c.xCont))
        return;
    Ctx.Gerador.wGrupo("compra", "ZB01");
    WriteRows(Ctx, Ctx, Compra);
    Ctx.Gerador.wGrupo("/compra");
}

void GerarCana(WriterContext &Ctx) {
    const TCana &cana = Ctx.NFe.cana;
    // Only the harvest, the reference month, the days and the deductions open the group. Totals
    // set without any of these are not written, though once the group is open all of them are
    // required.
    if (!Preenchido(cana.safra) && !Preenchido(cana.ref) && cana.fordia.Empty() && cana.deduc.Empty())
        return;
    TGerador &g = Ctx.Gerador;
    g.wGrupo("cana", "ZC01");
    WriteRows(Ctx, Ctx, Safra);
    // Both lists in this group are tested before their loops, 31 days here and 10 deductions
    // further down. Entries beyond the limit are still written.
    AlertOccurrences(Ctx, "ZC04", "forDia", static_cast<std::size_t>(cana.fordia.Count()), 31,
                     "Grupo de Fornecimento diário de cana");
    for (int i = 0; i < cana.fordia.Count(); ++i) {
        const TForDiaCollectionItem &dia = cana.fordia[i];
        // The day is a number, so unlike the observation name it needs no escaping inside the
        // attribute. The closing tag again uses only the element name.
        g.wGrupo("forDia dia=\"" + std::to_string(dia.dia) + "\"", "ZC04");
        WriteRows(Ctx, DeDia{Ctx, dia}, Dia);
        g.wGrupo("/forDia");
    }
    WriteRows(Ctx, Ctx, TotaisCana);
    AlertOccurrences(Ctx, "ZC10", "deduc", static_cast<std::size_t>(cana.deduc.Count()), 10,
                     "Grupo de Deduções – Taxas e Contribuições");
    for (int i = 0; i < cana.deduc.Count(); ++i) {
        g.wGrupo("deduc", "ZC10");
        WriteRows(Ctx, DeDeduc{Ctx, cana.deduc[i]}, Deducao);
        g.wGrupo("/deduc");
    }
    WriteRows(Ctx, Ctx, ValoresCana);
    g.wGrupo("/cana");
}

// The CNPJ alone decides whether the group exists: contact, email and phone without it are not
// written. Run this only once the document's Id holds the access key, because the hash row reads
// it.
void GerarInfRespTec(WriterContext &Ctx) {
    const TinfRespTec &r = Ctx.NFe.infRespTec;
    if (r.CNPJ.empty())
        return;
    TGerador &g = Ctx.Gerador;
    g.wGrupo("infRespTec", "#081");
    g.wCampoCNPJ("#082", r.CNPJ, 1058, true);
    WriteRows(Ctx, Ctx, RespTec);
    g.wGrupo("/infRespTec");
}

} // namespace nfe
