// Checks and formats Brazilian document numbers. One validator holds one
// document at a time: set the kind, the number and, where the kind needs it,
// the complement (a UF), then call Validar or Formatar. Texts are UTF-8.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lookups/check_digit.h"

namespace lookups {

// The ordinals are fixed: settings store them.
enum class TDfxValTipoDocto {
    docCPF = 0,
    docCNPJ = 1,
    docUF = 2,
    docInscEst = 3,
    docNumCheque = 4,
    docPIS = 5,
    docCEP = 6,
    docCartaoCredito = 7,
    docSuframa = 8,
    docGTIN = 9,
    docRenavam = 10,
    docEmail = 11,
    docCNH = 12,
    docPrefixoGTIN = 13,
    docCAEPF = 14,
    docPlacaMercosul = 15,
    docCNS = 16,
};

using TDfxValidadorMsg = std::function<void(const std::string &Mensagem)>;

class TDfxValidador {
public:
    TDfxValidador();

    TDfxValTipoDocto TipoDocto() const { return fsTipoDocto; }
    void SetTipoDocto(TDfxValTipoDocto value);

    // The number exactly as the caller set it.
    const std::string &Documento() const { return fsDocumento; }
    void SetDocumento(std::string_view value);

    // The UF sigla of state registrations and postal codes.
    const std::string &Complemento() const { return fsComplemento; }
    void SetComplemento(std::string_view value) { fsComplemento = value; }

    bool ExibeDigitoCorreto() const { return fsExibeDigitoCorreto; }
    void SetExibeDigitoCorreto(bool value) { fsExibeDigitoCorreto = value; }
    // Characters dropped when the number is cleaned.
    const std::string &IgnorarChar() const { return fsIgnorarChar; }
    void SetIgnorarChar(std::string_view value);
    bool AjustarTamanho() const { return fsAjustarTamanho; }
    void SetAjustarTamanho(bool value) { fsAjustarTamanho = value; }
    bool PermiteVazio() const { return fsPermiteVazio; }
    void SetPermiteVazio(bool value) { fsPermiteVazio = value; }
    bool RaiseExcept() const { return fsRaiseExcept; }
    void SetRaiseExcept(bool value) { fsRaiseExcept = value; }

    // Called with the message whenever Validar fails.
    TDfxValidadorMsg OnMsgErro;

    // The cleaned number after the adjustments of the last check.
    const std::string &DoctoValidado() const { return fsDocto; }
    const std::string &MsgErro() const { return fsMsgErro; }
    const std::string &DigitoCalculado() const { return fsDigitoCalculado; }
    TDfxCalcDigito &Modulo() { return *fsModulo; }
    void SetModulo(const TDfxCalcDigito &value) { *fsModulo = value; }

    // True when the number is valid; otherwise MsgErro says why, OnMsgErro
    // hears it and, with RaiseExcept, an rtl::Exception carries it.
    bool Validar();
    // The cleaned number with the punctuation of its kind; validates nothing.
    std::string Formatar();
    // Sets MsgErro when `uf` is not a state sigla (or "EX"); case-sensitive.
    void ValidarUF(std::string_view uf);

private:
    // The number without the ignored characters, in capitals and trimmed.
    void LimparDocumento(std::string_view value, std::string &limpo) const;
    // Left-pads with "0" or cuts DoctoValidado to `length`, when asked to.
    void AjustarDocto(std::size_t length);
    void MensagemDigito(std::string_view mensagem, std::string_view separador);

    void ValidarCPF();
    void ValidarCNPJ();
    void ValidarCAEPF();
    void ValidarPIS();
    void ValidarCheque();
    void ValidarSuframa();
    void ValidarRenavam();
    void ValidarCartaoCredito();
    void ValidarCNS();
    void ValidarCNSDefinitivo();
    void ValidarCNSProvisorio();
    void ValidarCNH();
    void ValidarIE();
    void ValidarGTIN();
    void ValidarPrefixoGTIN();
    void ValidarCEP();
    void ValidarEmail();
    void ValidarPlaca();

    std::string fsIgnorarChar;
    // Whether fsIgnorarChar holds only ASCII characters, and then, by byte,
    // which bytes cleaning keeps: the number is cleaned byte by byte.
    bool fsIgnorarSoAscii = true;
    std::array<bool, 256> fsManterByte{};
    std::string fsDocumento;
    std::string fsComplemento;
    std::string fsDocto;
    // fsDocto is fsDocumento as cleaned with the current settings.
    bool fsDoctoLimpo = false;
    std::string fsMsgErro;
    bool fsRaiseExcept = false;
    TDfxValTipoDocto fsTipoDocto = TDfxValTipoDocto::docCPF;
    bool fsPermiteVazio = false;
    bool fsAjustarTamanho = false;
    std::unique_ptr<TDfxCalcDigito> fsModulo;
    bool fsExibeDigitoCorreto = false;
    std::string fsDigitoCalculado;
};

// Each builds a temporary validator for one number and returns the empty text
// when it is valid, else the validator's message. They never raise for an
// invalid number.
std::string ChecarDocumento(TDfxValTipoDocto tipo, std::string_view documento, std::string_view complemento);
std::string ChecarCPF(std::string_view documento);
std::string ChecarCNPJ(std::string_view documento);
std::string ChecarIE(std::string_view documento, std::string_view uf);
std::string ChecarGTIN(std::string_view documento);
std::string ChecarPrefixoGTIN(std::string_view documento);
// The CNPJ rule when the number has more than 11 digits, else the CPF rule.
std::string ChecarCNPJouCPF(std::string_view documento);

} // namespace lookups
