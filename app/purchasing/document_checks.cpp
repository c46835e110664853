#include "app/purchasing/document_checks.h"

#include <exception>

#include "app/purchasing/nfe_data_module.h"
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

std::string formatacnpj(Tdmdfx &dmdfx, std::string_view texto) {
    return Prepare(dmdfx, TDfxValTipoDocto::docCNPJ, texto).Formatar();
}

std::string formatacpf(Tdmdfx &dmdfx, std::string_view texto) {
    return Prepare(dmdfx, TDfxValTipoDocto::docCPF, texto).Formatar();
}

std::string formataie(Tdmdfx &dmdfx, std::string_view ie, std::string_view uf) {
    return Prepare(dmdfx, TDfxValTipoDocto::docInscEst, ie, uf).Formatar();
}

} // namespace app
