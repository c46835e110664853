// What every group writer of the NF-e writer works on: the document, the
// item being written, the layout version, the options, the look-up and the
// tag writer, gathered once per run. Groups are written from tables of rows
// in the layout's order; one loop writes a table, and only what a table
// cannot say (CNPJ/CPF pairs, registration rules, repeated groups) is code.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "nfe/document/field_value.h"
#include "nfe/document/nfe_model.h"
#include "nfe/document/tag_writer.h"
#include "nfe/writer/municipality_source.h"
#include "nfe/writer/writer_options.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/currency.h"

namespace nfe {

// How rates (percentages) are written in this run: four decimals in at most
// 7 digits from layout 3.10 on, two decimals in at most 5 before.
struct RateFormat {
    TnfxTipoCampo Tipo = tcDe4;
    int Min = 1;
    int Max = 7;
};

// The layout version as whole hundredths (4.00 is 400): versions compare
// exactly, and 3.10 is not 3.00.
int VersionHundredths(double Versao);
// "4.00" for 400.
std::string VersionText(int Hundredths);
RateFormat RateFormatOf(int Hundredths);

struct WriterContext {
    TNFe &NFe;
    TGerador &Gerador;
    const writer::TGeradorOpcoes &Opcoes;
    MunicipalityLookup &Municipios;
    int Versao = 200; // hundredths
    RateFormat Taxa;
    int Item = -1;    // index in NFe.Det of the item being written
    int IdCSRT = 0;   // the technical responsible's code id; 0 writes no hash
    std::string CSRT; // and the code itself

    bool Since(int Hundredths) const { return Versao >= Hundredths; }
    int Modelo() const { return NFe.Ide.modelo; }
};

// A row's type: a tag-writer type, or the rate type that the run resolves.
struct RowType {
    constexpr RowType(TnfxTipoCampo Tipo) : Tipo(Tipo) {}
    constexpr RowType(TnfxTipoCampo Tipo, bool Taxa) : Tipo(Tipo), Taxa(Taxa) {}
    TnfxTipoCampo Tipo;
    bool Taxa = false;
};
inline constexpr RowType tcTaxa{tcDe4, true};

// Occurrence of a row that is required in an NF-e (model 55) and optional
// in an NFC-e.
inline constexpr int RequiredInNFe = 2;

// One field of a group, over a source `S` (the context, or a list item with
// it). `Condition` leaves the row out when false; `Check` returns the alert
// message for a written value that a rule rejects, or null. `Raw` writes
// the value without XML cleaning.
template <class S> struct FieldRow {
    const char *ID;
    const char *Tag;
    RowType Type;
    int Min;
    int Max;
    int Occurrence;
    const char *Description;
    FieldValue (*Value)(const S &);
    bool (*Condition)(const S &) = nullptr;
    const char *(*Check)(const S &) = nullptr;
    bool Raw = false;
};

// Writes the rows whose condition holds, in order. `IdPrefix` goes before
// every row's ID (groups whose IDs run in parallel share one table).
template <class S>
void WriteRows(WriterContext &Ctx, const S &Source, std::span<const FieldRow<S>> Rows, std::string_view IdPrefix = "") {
    for (const FieldRow<S> &row : Rows) {
        if (row.Condition != nullptr && !row.Condition(Source))
            continue;
        std::string comPrefixo;
        std::string_view id = row.ID;
        if (!IdPrefix.empty()) {
            comPrefixo = std::string(IdPrefix) + row.ID;
            id = comPrefixo;
        }
        TnfxTipoCampo tipo = row.Type.Tipo;
        int min = row.Min, max = row.Max;
        if (row.Type.Taxa) {
            tipo = Ctx.Taxa.Tipo;
            min = Ctx.Taxa.Min;
            max = Ctx.Taxa.Max;
        }
        const int ocorrencia = row.Occurrence == RequiredInNFe ? (Ctx.Modelo() == 55 ? 1 : 0) : row.Occurrence;
        Ctx.Gerador.wCampo(tipo, id, row.Tag, min, max, ocorrencia, row.Value(Source), row.Description, !row.Raw);
        if (row.Check != nullptr) {
            if (const char *alerta = row.Check(Source))
                Ctx.Gerador.wAlerta(id, row.Tag, row.Description, alerta);
        }
    }
}

template <class S, std::size_t N>
void WriteRows(WriterContext &Ctx, const S &Source, const FieldRow<S> (&Rows)[N], std::string_view IdPrefix = "") {
    WriteRows(Ctx, Source, std::span<const FieldRow<S>>(Rows, N), IdPrefix);
}

// The alert of a repeated group written more times than the layout allows;
// every element is written all the same.
void AlertOccurrences(WriterContext &Ctx, std::string_view ID, std::string_view Tag, std::size_t Count,
                      std::size_t Limit, std::string_view Description);

// Texts of the rows' checks.
inline constexpr const char *ConteudoInvalido = "Conteúdo inválido";

// A value or group that layouts before `Hundredths` have no place for: it is
// written all the same, as the caller gave it, and reported, as the schema of
// such a layout refuses it. The check of a row: the alert text or null.
inline const char *OnlySince(const WriterContext &Ctx, int Hundredths) {
    return Ctx.Since(Hundredths) ? nullptr : ConteudoInvalido;
}
// The same for a whole group, reported once.
void AlertBeforeLayout(WriterContext &Ctx, int Hundredths, std::string_view ID, std::string_view Tag,
                       std::string_view Description);

// A text holds something besides controls and spaces.
inline bool Preenchido(std::string_view s) {
    return !rtl::TrimControls(s).empty();
}
// The check of an optional row: reported only when the caller gave a value
// (text with content, or a nonzero amount) for a layout before `Desde`.
inline const char *DadoDesde(const WriterContext &Ctx, int Desde, std::string_view Valor) {
    return Preenchido(Valor) ? OnlySince(Ctx, Desde) : nullptr;
}
inline const char *DadoDesde(const WriterContext &Ctx, int Desde, rtl::Currency Valor) {
    return Valor.Raw() != 0 ? OnlySince(Ctx, Desde) : nullptr;
}

// Layout 2.00 and older ones have none of the groups and fields of 3.00 on:
// NVE, CEST, export details, drawback of an import, RECOPI, natural gas
// share, pump totaliser, the destination state's ICMS share, the returned
// IPI.
inline constexpr int Layout300 = 300;

} // namespace nfe
