/*
 * Checks and formats document numbers, looks up NCM and CEST codes, and asks for a path to save
 * to. The number routines configure the data module's one validator through Prepare and use it at
 * once, since the next call reconfigures it. The look-ups work on the data module's own tables and
 * change their filter and current row, so a caller relying on those must set them again.
 */
#include "app/purchasing/document_checks.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "app/purchasing/data_module.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/sql_literals.h"
#include "app/purchasing/text_routines.h"

namespace app {

namespace {

using lookups::TDfxValTipoDocto;

// The validator set for one check or format, whatever the last use left.
lookups::TDfxValidador &Prepare(Tdmdfx &dmdfx, TDfxValTipoDocto Kind, std::string_view Number,
                                std::string_view State = {}, bool EmptyAllowed = false) {
    lookups::TDfxValidador &validador = dmdfx.validador;
    validador.SetTipoDocto(Kind);
    validador.SetComplemento(State);
    validador.SetPermiteVazio(EmptyAllowed);
    validador.SetDocumento(Number);
    return validador;
}

} // namespace

bool validagtin(Tdmdfx &dmdfx, std::string_view texto) {
    return Prepare(dmdfx, TDfxValTipoDocto::docGTIN, texto).Validar();
}

bool validadocumento(Tdmdfx &dmdfx, std::string_view texto) {
    // Counting digits rather than characters matters: 123.456.789-09 is 14 characters long but has
    // 11 digits, so it is checked as a CPF. Text without digits takes the CPF branch too and
    // relies on EmptyAllowed to pass.
    const std::string digits = sonumeros(texto);
    TDfxValTipoDocto kind;
    if (digits.size() == 11 || digits.empty())
        kind = TDfxValTipoDocto::docCPF;
    else if (digits.size() == 14)
        kind = TDfxValTipoDocto::docCNPJ;
    else
        return false;
    try {
        return Prepare(dmdfx, kind, digits, {}, true).Validar();
    } catch (const std::exception &) {
        return false;
    }
}

bool validaie(Tdmdfx &dmdfx, std::string_view ie, std::string_view uf) {
    try {
        return Prepare(dmdfx, TDfxValTipoDocto::docInscEst, ie, uf).Validar();
    } catch (const std::exception &) {
        return false;
    }
}

bool validacep(Tdmdfx &dmdfx, std::string_view cep) {
    try {
        return Prepare(dmdfx, TDfxValTipoDocto::docCEP, cep).Validar();
    } catch (const std::exception &) {
        return false;
    }
}

// Unlike the checks that catch, an exception from the validator reaches the caller here.
std::string formatacnpj(Tdmdfx &dmdfx, std::string_view texto) {
    return Prepare(dmdfx, TDfxValTipoDocto::docCNPJ, texto).Formatar();
}

std::string formatacpf(Tdmdfx &dmdfx, std::string_view texto) {
    return Prepare(dmdfx, TDfxValTipoDocto::docCPF, texto).Formatar();
}

std::string formataie(Tdmdfx &dmdfx, std::string_view ie, std::string_view uf) {
    return Prepare(dmdfx, TDfxValTipoDocto::docInscEst, ie, uf).Formatar();
}

bool existencm(Tdmdfx &dmdfx, std::string_view ncm) {
    TModuleTable &tblcf = dmdfx.Dm().tblcf;
    tblcf.Close();
    // A filter left by an earlier use, such as the codigo=-999 of a cancelled picker, would hide
    // rows and make an existing code look absent.
    tblcf.SetFilter("");
    tblcf.SetFilteredValue(false);
    tblcf.SetIndexName("cf");
    tblcf.Open();
    return tblcf.FindKey({db::Variant(std::string(ncm))});
}

std::string cestdoncm(Tdmdfx &dmdfx, std::string_view ncm) {
    TModuleTable &tblcest = dmdfx.Dm().tblcest;
    std::string texto(ncm);
    for (;;) {
        tblcest.Close();
        tblcest.SetFilter("textsearch(" + filterString(texto) + " in ncm)");
        tblcest.SetFilteredValue(true);
        tblcest.Open();
        const bool found = !tblcest.IsEmpty();
        // Taken before the last character is dropped, so the 4-character prefix is still searched.
        // An 8-digit code without a match is tried at 8, 7, 6, 5 and 4 characters; one shorter
        // than 4 is tried once.
        const bool shortest = texto.size() <= 4;
        if (!texto.empty())
            texto.pop_back();
        if (found || shortest)
            break;
    }
    if (tblcest.IsEmpty())
        return {};
    if (tblcest.RecordCount() > 1)
        dmdfx.Windows().buscacest(dmdfx.Dm());
    // Going back leaves no row, whose CEST is "".
    return tblcest.IsEmpty() ? std::string() : tblcest.FieldByName("cest")->AsString();
}

std::string salvararquivo(Tdmdfx &dmdfx, std::string_view sugestao) {
    namespace fs = std::filesystem;
    // The error_code overloads keep a failed directory call from throwing; if this one fails,
    // current is empty and the restore is skipped.
    std::error_code error;
    const fs::path current = fs::current_path(error);
    TFileDialog &dialog = dmdfx.Selecionar_arquivo_salvar;
    dialog.Settings.Title = "Salvar arquivo...";
    if (sugestao.empty())
        dialog.Settings.InitialDir = "Desktop";
    dialog.Settings.FileName = sugestao;
    const bool chosen = dialog.Execute();
    // The dialog may have moved it; the working files live under it.
    if (!current.empty())
        fs::current_path(current, error);
    // A cancelled dialog still holds the suggestion, which was no choice.
    return chosen ? dialog.Settings.FileName : std::string();
}

} // namespace app
