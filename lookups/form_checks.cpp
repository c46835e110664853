// Rules that check a number's form rather than a check digit: postal code by
// state, e-mail address and vehicle plate.
#include <string>

#include "lookups/latin_text.h"
#include "lookups/validator.h"
#include "platform/rtl/ascii_text.h"

namespace lookups {

namespace {

// A state may own several rows, as AM, DF and GO do, so a miss on one row does not settle the
// matter for that state.
struct FaixaCEP {
    const char *de;
    const char *ate;
    const char *uf;
};

// Tested in this order; limits inclusive, compared as 8-character text.
constexpr FaixaCEP FaixasCEP[] = {
    {"01000000", "19999999", "SP"}, {"20000000", "28999999", "RJ"}, {"29000000", "29999999", "ES"},
    {"30000000", "39999999", "MG"}, {"40000000", "48999999", "BA"}, {"49000000", "49999999", "SE"},
    {"50000000", "56999999", "PE"}, {"57000000", "57999999", "AL"}, {"58000000", "58999999", "PB"},
    {"59000000", "59999999", "RN"}, {"60000000", "63999999", "CE"}, {"64000000", "64999999", "PI"},
    {"65000000", "65999999", "MA"}, {"66000000", "68899999", "PA"}, {"68900000", "68999999", "AP"},
    {"69000000", "69299999", "AM"}, {"69300000", "69399999", "RR"}, {"69400000", "69899999", "AM"},
    {"69900000", "69999999", "AC"}, {"70000000", "72799999", "DF"}, {"72800000", "72999999", "GO"},
    {"73000000", "73699999", "DF"}, {"73700000", "76799999", "GO"}, {"77000000", "77999999", "TO"},
    {"78000000", "78899999", "MT"}, {"76800000", "76999999", "RO"}, {"79000000", "79999999", "MS"},
    {"80000000", "87999999", "PR"}, {"88000000", "89999999", "SC"}, {"90000000", "99999999", "RS"},
};

// ASCII characters an address may not hold; any character beyond ASCII is
// refused as well, which covers the accented letters and the symbols of the
// forbidden list.
constexpr std::string_view ProibidosEmail = " *;:\\|#$%&!()][{}<>+";

} // namespace

void TDfxValidador::ValidarCEP() {
    AjustarDocto(8);
    // Eight digits on both sides make the text comparison with the table agree with numeric order.
    if (fsDocto.size() != 8 || !OnlyDigits(fsDocto)) {
        fsMsgErro = "CEP deve ter 8 dígitos. (Apenas números)";
        return;
    }

    fsComplemento = std::string(rtl::TrimControls(fsComplemento));
    // An empty state means that a match in any row will do. A message left by ValidarUF ends the
    // check before the ranges are tried.
    if (!fsComplemento.empty()) {
        ValidarUF(fsComplemento);
        if (!fsMsgErro.empty())
            return;
    }

    // Range and state must match in the same row: 72900000 alone fits a GO row, but with DF it
    // falls between the two DF ranges and is refused. 00999999 lies below the first limit and fits
    // no row.
    for (const FaixaCEP &faixa : FaixasCEP) {
        if (fsDocto >= faixa.de && fsDocto <= faixa.ate && (fsComplemento.empty() || fsComplemento == faixa.uf))
            return;
    }
    fsMsgErro = fsComplemento.empty() ? "CEP inválido !" : "CEP inválido para " + fsComplemento + " !";
}

void TDfxValidador::ValidarEmail() {
    const std::string_view email = fsDocumento;
    // Counted in characters, so an accented letter is one. Passing also guarantees that front()
    // and back() have text to read.
    if (CharCount(email) < 8) {
        fsMsgErro = "e-mail não pode conter menos do que 8 caracteres!";
        return;
    }
    // Set ahead of the tests so that each early return leaves it standing; it is cleared once they
    // have all passed.
    fsMsgErro = "e-mail inválido!";

    const std::size_t arroba = email.find('@');
    if (arroba == std::string_view::npos || email.find('@', arroba + 1) != std::string_view::npos)
        return;
    if (email.find('.') == std::string_view::npos || email.find("..") != std::string_view::npos)
        return;
    const char primeiro = email.front(), ultimo = email.back();
    // With no @ at either end, reading both neighbours of the @ stays inside the text.
    if (primeiro == '.' || primeiro == '@' || ultimo == '.' || ultimo == '@')
        return;
    if (email[arroba + 1] == '.' || email[arroba - 1] == '.')
        return;
    // A dot before the @ satisfies the earlier dot test, but the part after it needs one of its
    // own.
    if (email.find('.', arroba + 1) == std::string_view::npos)
        return;
    for (char c : email)
        if (static_cast<unsigned char>(c) >= 0x80 || ProibidosEmail.find(c) != std::string_view::npos)
            return;

    fsMsgErro.clear();
}

// Checks length and kind of character, not their order, so ABC1D23 and 1234567 both pass.
void TDfxValidador::ValidarPlaca() {
    bool ok = fsDocto.size() == 7;
    for (char c : fsDocto)
        ok = ok && (IsAsciiDigit(c) || IsAsciiLetter(c));
    if (!ok)
        fsMsgErro = "Placa deve ter 7 dígitos. (Somente letras e números)";
}

} // namespace lookups
