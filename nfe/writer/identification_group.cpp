// ide with its referenced documents.
#include <string>

#include "nfe/document/access_key.h"
#include "nfe/document/code_rules.h"
#include "nfe/document/identification_codes.h"
#include "nfe/document/nfe_enums.h"
#include "nfe/document/time_zones.h"
#include "nfe/writer/group_writers.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace {

using C = WriterContext;

// Shorthand for the row lambdas below, which would otherwise repeat the whole path. It returns a
// reference into the document, so the rows read the model as it stands when they are written.
const TIde &Ide(const C &c) {
    return c.NFe.Ide;
}

// A date-time of the issuer with the offset it was read with, while it is
// the value read; a time the program set takes the offset of the issuer's
// state on that day.
std::string ComFuso(const C &c, rtl::TDateTime DataHora, const TFusoHorarioLido &Lido) {
    // Para gives an empty text once DataHora is no longer the value that was read, so an offset
    // kept from a parsed document cannot stick to a time changed afterwards.
    const std::string fuso = Lido.Para(DataHora);
    // The date-time takes 19 characters and the offset 6, as in 2024-03-01T10:20:30 followed by
    // -03:00, which makes the 25 that the dhEmi, dhSaiEnt and dhCont rows demand. The fallback
    // depends on cUF, so the issuer's state must be filled in before these rows are written.
    return DataHoraISO(DataHora) +
           (fuso.empty() ? DeslocamentoUTCDoEmitente(SiglaDoCodigoUF(Ide(c).cUF), DataHora) : fuso);
}

// Either field alone is enough. The dhCont and xJust rows share this condition and are both
// required, so a half-filled contingency still brings both rows into play instead of vanishing
// from the document.
bool Contingencia(const C &c) {
    return Ide(c).dhCont > 0 || !Ide(c).xJust.empty();
}

// Check functions for the rows follow one convention: nullptr means the content is accepted, any
// other result is the message to report. This one serves the issuer's cUF as well as those of
// refNF and refNFP.
const char *EstadoInvalido(int Codigo) {
    return CodigoUFValido(Codigo) ? nullptr : ConteudoInvalido;
}

// Rows are written in table order. After the value reader come the optional condition and the
// optional check; a row with only a check needs nullptr in the condition's place. Rows that differ
// by layout come in pairs with opposite conditions: dhEmi from 3.00, dEmi before it, never both.
// cNF is not read from ide but cut from the access key in infNFe.ID and padded to 8 digits, so
// 1234 becomes 00001234; the ID must therefore be set first. The table stops at cMunFG because
// older layouts place NFref there.
const FieldRow<C> IdeAteMunicipio[] = {
    {"B02", "cUF", tcInt, 2, 2, 1, "Código do UF (Unidade da Federação)",
     [](const C &c) { return FieldValue(Ide(c).cUF); }, nullptr, [](const C &c) { return EstadoInvalido(Ide(c).cUF); }},
    {"B03", "cNF", tcStr, 8, 8, 1, "Número da Nota Fiscal Eletrônica",
     [](const C &c) { return FieldValue(InteiroComZeros(CodigoNumericoDaChaveAcesso(c.NFe.infNFe.ID), 8)); }},
    {"B04", "natOp", tcStr, 1, 60, 1, "Descrição da Natureza da Operação",
     [](const C &c) { return FieldValue(Ide(c).natOp); }},
    {"B05", "indPag", tcStr, 1, 1, 1, "Indicador da forma de pagamento",
     [](const C &c) { return FieldValue(IndicadorPagamentoToStr(Ide(c).indPag)); },
     [](const C &c) { return !c.Since(400); }},
    {"B06", "mod", tcInt, 2, 2, 1, "Modelo", [](const C &c) { return FieldValue(Ide(c).modelo); }},
    {"B07", "serie", tcInt, 1, 3, 1, "Série do Documento Fiscal", [](const C &c) { return FieldValue(Ide(c).serie); }},
    {"B08", "nNF", tcInt, 1, 9, 1, "Número do Documento Fiscal", [](const C &c) { return FieldValue(Ide(c).nNF); }},
    {"B09", "dhEmi", tcStr, 25, 25, 1, "Data de emissão",
     [](const C &c) { return FieldValue(ComFuso(c, Ide(c).dEmi, Ide(c).FusoEmi)); },
     [](const C &c) { return c.Since(300); }},
    {"B10", "dhSaiEnt", tcStr, 25, 25, 0, "Data de saída ou entrada da mercadoria/produto",
     [](const C &c) { return FieldValue(ComFuso(c, Ide(c).dSaiEnt, Ide(c).FusoSaiEnt)); },
     [](const C &c) { return c.Since(300) && c.Modelo() == 55 && Ide(c).dSaiEnt != 0; }},
    {"B09", "dEmi", tcDat, 10, 10, 1, "Data de emissão",
     [](const C &c) { return FieldValue::FromDateTime(Ide(c).dEmi); }, [](const C &c) { return !c.Since(300); }},
    {"B10", "dSaiEnt", tcDat, 10, 10, 0, "Data de saída ou entrada da mercadoria/produto",
     [](const C &c) { return FieldValue::FromDateTime(Ide(c).dSaiEnt); }, [](const C &c) { return !c.Since(300); }},
    {"B10a", "hSaiEnt", tcHor, 8, 8, 0, "Hora de saída ou entrada da mercadoria/produto",
     [](const C &c) { return FieldValue::FromDateTime(Ide(c).hSaiEnt); },
     [](const C &c) { return !c.Since(300) && Ide(c).dSaiEnt > 0; }},
    {"B11", "tpNF", tcStr, 1, 1, 1, "Tipo do Documento Fiscal",
     [](const C &c) { return FieldValue(TipoNFeToStr(Ide(c).tpNF)); }},
    {"B11a", "idDest", tcStr, 1, 1, 1, "Destino da Operação",
     [](const C &c) { return FieldValue(DestinoOperacaoToStr(Ide(c).idDest)); },
     [](const C &c) { return c.Since(300); }},
    {"B12", "cMunFG", tcInt, 7, 7, 1, "Código do Município FG", [](const C &c) { return FieldValue(Ide(c).cMunFG); },
     nullptr, [](const C &c) { return CodigoMunicipioValido(Ide(c).cMunFG) ? nullptr : ConteudoInvalido; }},
};

// The rest of ide, kept apart so that NFref can go before or after it. dhCont has two rows with
// opposite version conditions: 25 characters with the offset from 3.00, 19 without it in earlier
// layouts.
const FieldRow<C> IdeDepoisDoMunicipio[] = {
    {"B21", "tpImp", tcStr, 1, 1, 1, "Formato de Impressão do Documento Auxiliar",
     [](const C &c) { return FieldValue(TipoImpressaoToStr(Ide(c).tpImp)); }},
    {"B22", "tpEmis", tcStr, 1, 1, 1, "Forma de Emissão do DF-e",
     [](const C &c) { return FieldValue(TipoEmissaoToStr(Ide(c).tpEmis)); }},
    {"B23", "cDV", tcInt, 1, 1, 1, "Digito Verificador", [](const C &c) { return FieldValue(Ide(c).cDV); }},
    {"B24", "tpAmb", tcStr, 1, 1, 1, "Identificação do Ambiente",
     [](const C &c) { return FieldValue(TipoAmbienteToStr(Ide(c).tpAmb)); }},
    {"B25", "finNFe", tcStr, 1, 1, 1, "Finalidade de emissão da NFe",
     [](const C &c) { return FieldValue(FinalidadeNFeToStr(Ide(c).finNFe)); }},
    {"B25a", "indFinal", tcStr, 1, 1, 1, "Indicador de Operação com Consumidor Final",
     [](const C &c) { return FieldValue(ConsumidorFinalToStr(Ide(c).indFinal)); },
     [](const C &c) { return c.Since(300); }},
    {"B25b", "indPres", tcStr, 1, 1, 1, "Indicador de Presença do Consumidor Final",
     [](const C &c) { return FieldValue(PresencaCompradorToStr(Ide(c).indPres)); },
     [](const C &c) { return c.Since(300); }},
    {"B25b", "indIntermed", tcStr, 1, 1, 0, "Indicador de Intermediador/marketplace",
     [](const C &c) { return FieldValue(IndIntermedToStr(Ide(c).indIntermed)); },
     [](const C &c) { return c.Since(400); }},
    {"B26", "procEmi", tcStr, 1, 1, 1, "Processo de emissão do DF-e",
     [](const C &c) { return FieldValue(ProcessoEmissaoToStr(Ide(c).procEmi)); }},
    {"B27", "verProc", tcStr, 1, 20, 1, "Versão do Processo de emissão do DF-e",
     [](const C &c) { return FieldValue(Ide(c).verProc); }},
    {"B28", "dhCont", tcStr, 25, 25, 1, "Data e Hora de entrada em contingencia",
     [](const C &c) { return FieldValue(ComFuso(c, Ide(c).dhCont, Ide(c).FusoCont)); },
     [](const C &c) { return Contingencia(c) && c.Since(300); }},
    {"B28", "dhCont", tcStr, 19, 19, 1, "Data e Hora de entrada em contingencia",
     [](const C &c) { return FieldValue(DataHoraISO(Ide(c).dhCont)); },
     [](const C &c) { return Contingencia(c) && !c.Since(300); }},
    {"B29", "xJust", tcStr, 1, 256, 1, "Justificativa de entrada em contingencia",
     [](const C &c) { return FieldValue(Ide(c).xJust); }, Contingencia},
};

// One referenced document with the context.
struct Ref {
    // Both members are references, so a Ref is valid only while the context and the list item
    // live. GerarNFref builds a new one for each item and uses it only within that pass.
    const C &c;
    const TNFrefCollectionItem &r;
};

const char *ChaveInvalida(std::string_view Chave) {
    return ChaveDeAcessoValida(Chave) ? nullptr : ConteudoInvalido;
}
// Same convention as ChaveInvalida, but with its own message, since the content is a year and
// month in four digits.
const char *PeriodoInvalido(std::string_view AAMM) {
    return AnoMesValido(AAMM) ? nullptr : "Periodo inválido";
}

// The value keeps only the digits of the key, so separators in the model do not count towards the
// 44 characters.
const FieldRow<Ref> RefNFe[] = {
    {"B13", "refNFe", tcEsp, 44, 44, 1, "Chave de acesso das NF-e referenciadas",
     [](const Ref &x) { return FieldValue(rtl::SomenteDigitos(x.r.refNFe)); }, nullptr,
     [](const Ref &x) { return ChaveInvalida(x.r.refNFe); }},
};

// The refNF fields are split into two tables because the CNPJ between them is written by
// wCampoCNPJCPF and not by a row. A field added here lands before the CNPJ, one added to
// RefNFDepoisDoCNPJ after it.
const FieldRow<Ref> RefNF[] = {
    {"B15", "cUF", tcInt, 2, 2, 1, "Código do UF (Unidade da Federação)",
     [](const Ref &x) { return FieldValue(x.r.RefNF.cUF); }, nullptr,
     [](const Ref &x) { return EstadoInvalido(x.r.RefNF.cUF); }},
    {"B16", "AAMM", tcEsp, 4, 4, 1, "Ano e Mês", [](const Ref &x) { return FieldValue(x.r.RefNF.AAMM); }, nullptr,
     [](const Ref &x) { return PeriodoInvalido(x.r.RefNF.AAMM); }},
};
const FieldRow<Ref> RefNFDepoisDoCNPJ[] = {
    {"B18", "mod", tcInt, 2, 2, 1, "Modelo", [](const Ref &x) { return FieldValue(x.r.RefNF.modelo); }, nullptr,
     [](const Ref &x) {
         // Versao holds the layout in hundredths while the rule takes it as a decimal number.
         // Dividing by 100.0 keeps the fraction: 310 gives 3.1, where a whole-number division
         // would give 3. This check is why Ref carries the context.
         return ModeloNFRefValido(x.r.RefNF.modelo, x.c.Versao / 100.0) ? nullptr : "Modelo de documento inválido";
     }},
    {"B19", "serie", tcInt, 1, 3, 1, "Série do Documento Fiscal",
     [](const Ref &x) { return FieldValue(x.r.RefNF.serie); }},
    {"B20", "nNF", tcInt, 1, 9, 1, "Número do Documento Fiscal",
     [](const Ref &x) { return FieldValue(x.r.RefNF.nNF); }},
};

// Split around the CNPJ or CPF in the same way as refNF.
const FieldRow<Ref> RefNFP[] = {
    {"B20b", "cUF", tcInt, 2, 2, 1, "Código do UF (Unidade da Federação)",
     [](const Ref &x) { return FieldValue(x.r.RefNFP.cUF); }, nullptr,
     [](const Ref &x) { return EstadoInvalido(x.r.RefNFP.cUF); }},
    {"B20c", "AAMM", tcEsp, 4, 4, 1, "Ano e Mês", [](const Ref &x) { return FieldValue(x.r.RefNFP.AAMM); }, nullptr,
     [](const Ref &x) { return PeriodoInvalido(x.r.RefNFP.AAMM); }},
};
const FieldRow<Ref> RefNFPDepoisDoCNPJ[] = {
    {"B20f", "IE", tcStr, 1, 14, 1, "Inscrição Estadual", [](const Ref &x) { return FieldValue(x.r.RefNFP.IE); }},
    {"B20f", "mod", tcInt, 2, 2, 1, "Modelo", [](const Ref &x) { return FieldValue(x.r.RefNFP.modelo); }},
    {"B20g", "serie", tcInt, 1, 3, 1, "Série do Documento Fiscal",
     [](const Ref &x) { return FieldValue(x.r.RefNFP.serie); }},
    {"B20h", "nNF", tcInt, 1, 9, 1, "Número do Documento Fiscal",
     [](const Ref &x) { return FieldValue(x.r.RefNFP.nNF); }},
};

const FieldRow<Ref> RefCTe[] = {
    {"B20i", "refCTe", tcEsp, 44, 44, 1, "Chave de acesso do CT-e referenciado",
     [](const Ref &x) { return FieldValue(rtl::SomenteDigitos(x.r.refCTe)); }, nullptr,
     [](const Ref &x) { return ChaveInvalida(x.r.refCTe); }},
};

// The model is an enumeration here, so it is written as text through ECFModRefToStr, unlike the
// numeric mod of refNF and refNFP.
const FieldRow<Ref> RefECF[] = {
    {"B20k", "mod", tcStr, 2, 2, 1, "Modelo",
     [](const Ref &x) { return FieldValue(ECFModRefToStr(x.r.RefECF.modelo)); }},
    {"B20l", "nECF", tcInt, 3, 3, 1, "Número de ordem seqüencial do ECF",
     [](const Ref &x) { return FieldValue(x.r.RefECF.nECF); }},
    {"B20m", "nCOO", tcInt, 6, 6, 1, "Número do Contador de Ordem de Operação - COO",
     [](const Ref &x) { return FieldValue(x.r.RefECF.nCOO); }},
};

// Writes one NFref per list item, in list order. The kinds of reference are tested independently,
// not as alternatives, so an item with two of them filled writes both inside the same group. An
// empty list writes no group at all.
void GerarNFref(WriterContext &Ctx) {
    TGerador &g = Ctx.Gerador;
    const TNFrefCollection &lista = Ctx.NFe.Ide.NFref;
    for (int i = 0; i < lista.Count(); ++i) {
        const Ref x{Ctx, lista[i]};
        const TNFrefCollectionItem &r = x.r;
        g.wGrupo("NFref", "B12a");
        // Set by every branch that writes something; a new kind of reference must set it too, or
        // its item would be reported as empty.
        bool algum = false;
        if (!r.refNFe.empty()) {
            WriteRows(Ctx, x, RefNFe);
            algum = true;
        }
        // The document number decides whether the reference exists. With nNF at 0 the other refNF
        // fields are ignored, even when filled.
        if (r.RefNF.nNF > 0) {
            g.wGrupo("refNF", "B14");
            WriteRows(Ctx, x, RefNF);
            g.wCampoCNPJCPF("B17", "B17", r.RefNF.CNPJ, true, true);
            WriteRows(Ctx, x, RefNFDepoisDoCNPJ);
            g.wGrupo("/refNF");
            algum = true;
        }
        if (r.RefNFP.nNF > 0) {
            g.wGrupo("refNFP", "B20a");
            WriteRows(Ctx, x, RefNFP);
            // Two IDs are passed because this field may hold either a CNPJ or a CPF, whereas refNF
            // passes B17 twice.
            g.wCampoCNPJCPF("B20d", "B20e", r.RefNFP.CNPJCPF, true, true);
            WriteRows(Ctx, x, RefNFPDepoisDoCNPJ);
            g.wGrupo("/refNFP");
            algum = true;
        }
        if (!r.refCTe.empty()) {
            WriteRows(Ctx, x, RefCTe);
            algum = true;
        }
        // nCOO is text, so presence is judged by emptiness and not by a number above zero.
        if (!r.RefECF.nCOO.empty()) {
            g.wGrupo("refECF", "B20j");
            WriteRows(Ctx, x, RefECF);
            g.wGrupo("/refECF");
            algum = true;
        }
        // An empty NFref is refused by every layout: said, and still written
        // so that the document shows what it holds.
        if (!algum)
            g.wAlerta("B12a", "NFref", "", "Nenhum valor informado");
        // Closes the group opened at the top of the pass. Nothing in the loop may skip this line,
        // or the groups would no longer nest.
        g.wGrupo("/NFref");
    }
    // Runs once, after the loop, also for an empty list. Items beyond 500 are not cut off: their
    // groups have already been written.
    AlertOccurrences(Ctx, "B12a", "NFref", static_cast<std::size_t>(lista.Count()), 500,
                     "Quantidade de Documento Fiscal");
}

} // namespace

// Writes the whole ide group. The two version tests are exact opposites, so the references are
// written once in any layout: 2.00 puts them between cMunFG and tpImp, 4.00 at the end, after
// verProc or the contingency fields. Moving either call changes the element order of the XML.
void GerarIde(WriterContext &Ctx) {
    TGerador &g = Ctx.Gerador;
    g.wGrupo("ide", "B01");
    WriteRows(Ctx, Ctx, IdeAteMunicipio);
    if (!Ctx.Since(300))
        GerarNFref(Ctx);
    WriteRows(Ctx, Ctx, IdeDepoisDoMunicipio);
    if (Ctx.Since(300))
        GerarNFref(Ctx);
    g.wGrupo("/ide");
}

} // namespace nfe
