/*
 * Cleans a document number, sends it to the check for its kind and turns the outcome into a
 * message, where an empty message means valid. SetDocumento cleans at once, and Validar uses that
 * cleaned text for one run before it has to clean again. The cleaned number, the message and the
 * computed digit are members shared with the checks, and Validar judges a check solely by whether
 * the message was filled. Formatar cleans into a string of its own, so it leaves the last result
 * untouched. The free functions at the end run a temporary validator for a single number.
 */
#include "lookups/validator.h"

#include <cstdint>

#include "lookups/latin_text.h"
#include "lookups/masks.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text_helpers.h"

namespace lookups {

namespace {

// Indexed by TDfxValTipoDocto.
constexpr const char *NomeDocto[] = {
    "CPF",
    "CNPJ",
    "UF",
    "Inscrição Estadual",
    "Número de Cheque",
    "PIS",
    "CEP",
    "Número de Cartão",
    "SUFRAMA",
    "GTIN",
    "Renavam",
    "E-Mail",
    "Carteira Nacional de Habilitação",
    "Prefixo do Código GTIN",
    "CAEPF",
    "Placa",
    "Número Cartão Nacional do SUS",
};
// Counted from the table, 17 names now, so the bound below follows when a kind is added; the new
// name must stand at its kind's ordinal.
constexpr int TiposDocto = sizeof(NomeDocto) / sizeof(NomeDocto[0]);

// An enum variable can hold a number without a name, such as 17 cast from a stored setting. This
// test keeps it from indexing past NomeDocto.
bool TipoConhecido(TDfxValTipoDocto tipo) {
    const int ordinal = static_cast<int>(tipo);
    return ordinal >= 0 && ordinal < TiposDocto;
}

} // namespace

TDfxValidador::TDfxValidador() : fsModulo(std::make_unique<TDfxCalcDigito>()) {
    // Needed for cleaning to work at all: fsManterByte starts all false, which would drop every
    // byte until SetIgnorarChar fills it.
    SetIgnorarChar("./-");
}

// Writes only to `limpo`, so both Validar and Formatar can use it. `value` must not view the text
// of `limpo`, which is emptied before `value` is read.
void TDfxValidador::LimparDocumento(std::string_view value, std::string &limpo) const {
    // An address keeps its case and its ignored characters: with the default "./-", dropping dots
    // and hyphens would change it.
    if (fsTipoDocto == TDfxValTipoDocto::docEmail) {
        limpo.assign(rtl::TrimControls(value));
        return;
    }

    limpo.clear();
    if (fsIgnorarSoAscii) {
        // An ASCII byte is never part of a longer UTF-8 character, so the
        // bytes can be dropped one by one; ASCII letters become capitals on
        // the way.
        limpo.resize(value.size());
        char *out = limpo.data();
        const bool *manter = fsManterByte.data();
        // Every byte is written at `kept`, but `kept` moves on only for a byte to keep, so the
        // next one overwrites a dropped byte. "12.3-4" ends with kept = 4 and "1234". `kept` never
        // passes the read position, so the size set above is enough.
        std::size_t kept = 0;
        unsigned char bytes = 0;
        for (char c : value) {
            const auto b = static_cast<unsigned char>(c);
            bytes |= b;
            // One unsigned comparison tests both ends of a-z: 'm' gives 12 and becomes 'M', while
            // '0' gives -49, which wraps to a huge number and stays as it is.
            out[kept] = static_cast<char>(static_cast<unsigned>(b - 'a') < 26u ? b - 'a' + 'A' : b);
            kept += manter[b];
        }
        limpo.resize(kept);
        // `bytes` is the OR of all bytes read, so it reaches 0x80 only if a non-ASCII one
        // occurred; pure ASCII text is already in capitals.
        if (bytes >= 0x80)
            UpperLatin1InPlace(limpo);
    } else {
        for (std::size_t pos = 0; pos < value.size();) {
            const std::size_t size = CharSize(value, pos);
            const std::string_view ch = value.substr(pos, size);
            // A whole character is looked up, so that ignoring "é" never cuts a
            // multi-byte sequence in half.
            bool ignored = false;
            for (std::size_t i = 0; i < fsIgnorarChar.size() && !ignored; i += CharSize(fsIgnorarChar, i))
                ignored = std::string_view(fsIgnorarChar).substr(i, CharSize(fsIgnorarChar, i)) == ch;
            if (!ignored)
                limpo += ch;
            pos += size;
        }
        UpperLatin1InPlace(limpo);
    }
    const std::string_view aparado = rtl::TrimControls(limpo);
    // `aparado` points into `limpo`, so its offset is taken before `limpo` changes. The tail is
    // cut first, while the offset still holds: "  12 " gives inicio 2, is cut to 4 characters,
    // then loses the first 2.
    const std::size_t inicio = static_cast<std::size_t>(aparado.data() - limpo.data());
    limpo.resize(inicio + aparado.size());
    limpo.erase(0, inicio);
}

void TDfxValidador::SetDocumento(std::string_view value) {
    // Setting the same text again keeps the message and digit of the last check.
    if (value == fsDocumento)
        return;
    fsDocumento = value;
    // Keeps MsgErro from reading as "valid" between setting a number and calling Validar.
    fsMsgErro = "Função Validar não foi chamada";
    fsDigitoCalculado.clear();
    LimparDocumento(fsDocumento, fsDocto);
    fsDoctoLimpo = true;
}

void TDfxValidador::SetTipoDocto(TDfxValTipoDocto value) {
    fsTipoDocto = value;
    // The kind decides how cleaning works (see docEmail in LimparDocumento), so text cleaned under
    // the former kind can't be reused.
    fsDoctoLimpo = false;
}

void TDfxValidador::SetIgnorarChar(std::string_view value) {
    fsIgnorarChar = value;
    fsDoctoLimpo = false;
    fsManterByte.fill(true);
    fsIgnorarSoAscii = true;
    for (char c : fsIgnorarChar) {
        const auto b = static_cast<unsigned char>(c);
        // A single non-ASCII byte sends cleaning down the character-by-character path, where
        // fsManterByte is not consulted.
        if (b < 0x80)
            fsManterByte[b] = false;
        else
            fsIgnorarSoAscii = false;
    }
}

// Checks call this before comparing lengths, as ValidarIE does. It changes fsDocto itself, so
// DoctoValidado returns the adjusted number.
void TDfxValidador::AjustarDocto(std::size_t length) {
    if (fsAjustarTamanho)
        fsDocto = rtl::ZerosEsquerda(fsDocto, length);
}

// fsDigitoCalculado must be set before the call. With digit 7, ValidarIE's texts join to "Dígito
// verificador inválido... Calculado: 7".
void TDfxValidador::MensagemDigito(std::string_view mensagem, std::string_view separador) {
    fsMsgErro = mensagem;
    if (fsExibeDigitoCorreto) {
        fsMsgErro += separador;
        fsMsgErro += fsDigitoCalculado;
    }
}

bool TDfxValidador::Validar() {
    bool result = true;
    fsMsgErro.clear();
    // The number cleaned by SetDocumento serves once, unless a setting that
    // shapes the cleaning changed since; a check may adjust it.
    if (!fsDoctoLimpo)
        LimparDocumento(fsDocumento, fsDocto);
    fsDoctoLimpo = false;
    fsDigitoCalculado.clear();

    if (fsDocto.empty()) {
        if (fsPermiteVazio)
            return true;
        // An unknown kind gets no message here, so it goes on to the switch and throws there.
        if (TipoConhecido(fsTipoDocto))
            fsMsgErro = std::string(NomeDocto[static_cast<int>(fsTipoDocto)]) + " não pode ser vazio.";
    }

    if (fsMsgErro.empty()) {
        switch (fsTipoDocto) {
        case TDfxValTipoDocto::docCPF:
            ValidarCPF();
            break;
        case TDfxValTipoDocto::docCNPJ:
            ValidarCNPJ();
            break;
        case TDfxValTipoDocto::docUF:
            // The cleaned text is in capitals, so "sp" passes here, whereas ValidarIE passes the
            // complement as the caller wrote it.
            ValidarUF(fsDocto);
            break;
        case TDfxValTipoDocto::docInscEst:
            ValidarIE();
            break;
        case TDfxValTipoDocto::docNumCheque:
            ValidarCheque();
            break;
        case TDfxValTipoDocto::docPIS:
            ValidarPIS();
            break;
        case TDfxValTipoDocto::docCEP:
            ValidarCEP();
            break;
        case TDfxValTipoDocto::docCartaoCredito:
            ValidarCartaoCredito();
            break;
        case TDfxValTipoDocto::docSuframa:
            ValidarSuframa();
            break;
        case TDfxValTipoDocto::docGTIN:
            ValidarGTIN();
            break;
        case TDfxValTipoDocto::docRenavam:
            ValidarRenavam();
            break;
        case TDfxValTipoDocto::docEmail:
            ValidarEmail();
            break;
        case TDfxValTipoDocto::docCNH:
            ValidarCNH();
            break;
        case TDfxValTipoDocto::docPrefixoGTIN:
            ValidarPrefixoGTIN();
            break;
        case TDfxValTipoDocto::docCAEPF:
            ValidarCAEPF();
            break;
        case TDfxValTipoDocto::docPlacaMercosul:
            ValidarPlaca();
            break;
        case TDfxValTipoDocto::docCNS:
            ValidarCNS();
            break;
        default:
            // A wrong kind is a caller's error, not an invalid number: it throws even with
            // fsRaiseExcept off and without calling OnMsgErro.
            throw rtl::Exception("Tipo de documento informado inválido!");
        }
    }

    if (!fsMsgErro.empty()) {
        result = false;
        // The handler runs before the throw, so it hears the message in both modes.
        if (OnMsgErro)
            OnMsgErro(fsMsgErro);
        if (fsRaiseExcept)
            throw rtl::Exception(fsMsgErro);
    }
    return result;
}

void TDfxValidador::ValidarUF(std::string_view uf) {
    static constexpr std::string_view ufs =
        ",AC,AL,AP,AM,BA,CE,DF,ES,GO,MA,MT,MS,MG,PA,PB,PR,PE,PI,RJ,RN,RS,RO,RR,SC,SP,SE,TO,EX,";
    // The commas on both sides stop a fragment such as "A" from matching inside ",AC,". An empty
    // `uf` becomes ",,", which the list does not contain, so it is refused.
    std::string needle = ",";
    needle.append(uf).append(",");
    if (ufs.find(needle) == std::string_view::npos)
        fsMsgErro = "UF inválido: " + std::string(uf);
}

std::string TDfxValidador::Formatar() {
    std::string docto;
    LimparDocumento(fsDocumento, docto);
    switch (fsTipoDocto) {
    case TDfxValTipoDocto::docCPF:
        return MascararCPF(docto);
    case TDfxValTipoDocto::docCNPJ:
        return MascararCNPJ(docto);
    case TDfxValTipoDocto::docInscEst:
        return MascararIE(docto, fsComplemento);
    case TDfxValTipoDocto::docNumCheque:
        return MascararCheque(docto);
    case TDfxValTipoDocto::docPIS:
        return MascararPIS(docto);
    case TDfxValTipoDocto::docCEP:
        return MascararCEP(docto);
    case TDfxValTipoDocto::docSuframa:
        return MascararSUFRAMA(docto);
    case TDfxValTipoDocto::docCAEPF:
        return MascararCAEPF(docto);
    case TDfxValTipoDocto::docPlacaMercosul:
        return MascararPlaca(docto);
    default:
        return docto;
    }
}

std::string ChecarDocumento(TDfxValTipoDocto tipo, std::string_view documento, std::string_view complemento) {
    TDfxValidador validador;
    validador.SetRaiseExcept(false);
    validador.SetPermiteVazio(false);
    // The kind goes before the number because SetDocumento cleans by kind; in the other order
    // Validar would have to clean a second time.
    validador.SetTipoDocto(tipo);
    validador.SetDocumento(documento);
    validador.SetComplemento(complemento);
    if (validador.Validar())
        return {};
    return validador.MsgErro();
}

std::string ChecarCPF(std::string_view documento) {
    return ChecarDocumento(TDfxValTipoDocto::docCPF, documento, "");
}

std::string ChecarCNPJ(std::string_view documento) {
    return ChecarDocumento(TDfxValTipoDocto::docCNPJ, documento, "");
}

std::string ChecarIE(std::string_view documento, std::string_view uf) {
    return ChecarDocumento(TDfxValTipoDocto::docInscEst, documento, uf);
}

std::string ChecarGTIN(std::string_view documento) {
    return ChecarDocumento(TDfxValTipoDocto::docGTIN, documento, "");
}

std::string ChecarPrefixoGTIN(std::string_view documento) {
    return ChecarDocumento(TDfxValTipoDocto::docPrefixoGTIN, documento, "");
}

std::string ChecarCNPJouCPF(std::string_view documento) {
    // Only digits count, so a CPF typed as "000.000.000-00" has 14 characters but 11 digits and
    // still goes to the CPF rule.
    if (rtl::SomenteDigitos(documento).size() > 11)
        return ChecarCNPJ(documento);
    return ChecarCPF(documento);
}

} // namespace lookups
