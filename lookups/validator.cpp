#include "lookups/validator.h"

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
constexpr int TiposDocto = sizeof(NomeDocto) / sizeof(NomeDocto[0]);

bool TipoConhecido(TDfxValTipoDocto tipo) {
    const int ordinal = static_cast<int>(tipo);
    return ordinal >= 0 && ordinal < TiposDocto;
}

} // namespace

TDfxValidador::TDfxValidador() : fsModulo(std::make_unique<TDfxCalcDigito>()) {}

std::string TDfxValidador::LimparDocumento(std::string_view value) const {
    if (fsTipoDocto == TDfxValTipoDocto::docEmail)
        return std::string(rtl::TrimControls(value));

    std::string kept;
    kept.reserve(value.size());
    for (std::size_t pos = 0; pos < value.size();) {
        const std::size_t size = CharSize(value, pos);
        const std::string_view ch = value.substr(pos, size);
        // A whole character is looked up, so that ignoring "é" never cuts a
        // multi-byte sequence in half.
        bool ignored = false;
        for (std::size_t i = 0; i < fsIgnorarChar.size() && !ignored; i += CharSize(fsIgnorarChar, i))
            ignored = std::string_view(fsIgnorarChar).substr(i, CharSize(fsIgnorarChar, i)) == ch;
        if (!ignored)
            kept += ch;
        pos += size;
    }
    return std::string(rtl::TrimControls(UpperLatin1(kept)));
}

void TDfxValidador::SetDocumento(std::string_view value) {
    if (value == fsDocumento)
        return;
    fsDocumento = value;
    fsMsgErro = "Função Validar não foi chamada";
    fsDigitoCalculado.clear();
    fsDocto = LimparDocumento(fsDocumento);
}

void TDfxValidador::AjustarDocto(std::size_t length) {
    if (fsAjustarTamanho)
        fsDocto = rtl::ZerosEsquerda(fsDocto, length);
}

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
    fsDocto = LimparDocumento(fsDocumento);
    fsDigitoCalculado.clear();

    if (fsDocto.empty()) {
        if (fsPermiteVazio)
            return true;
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
            throw rtl::Exception("Tipo de documento informado inválido!");
        }
    }

    if (!fsMsgErro.empty()) {
        result = false;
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
    std::string needle = ",";
    needle.append(uf).append(",");
    if (ufs.find(needle) == std::string_view::npos)
        fsMsgErro = "UF inválido: " + std::string(uf);
}

std::string TDfxValidador::Formatar() {
    const std::string docto = LimparDocumento(fsDocumento);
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
    if (rtl::SomenteDigitos(documento).size() > 11)
        return ChecarCNPJ(documento);
    return ChecarCPF(documento);
}

} // namespace lookups
