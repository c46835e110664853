/*
 * Builds 44-digit access keys from a document's fields and reads the fields back. The readers drop
 * all non-digits and then cut by fixed positions counted from 1, so a short key yields empty text,
 * 0 or a clipped part. Model 59 places series, emission type and numeric code differently, so
 * those readers look at the model first. Validation runs in order: length, check digit, state,
 * month, issuer.
 */
#include "nfe/document/access_key.h"

#include <random>

#include "lookups/check_digit.h"
#include "nfe/document/code_rules.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace {

constexpr int CodigosProibidos[] = {0,        11111111, 22222222, 33333333, 44444444, 55555555, 66666666,
                                    77777777, 88888888, 99999999, 12345678, 23456789, 34567890, 45678901,
                                    56789012, 67890123, 78901234, 89012345, 90123456, 1234567};

// Digits `pos` (from 1) to `pos + len - 1` of `digits` as an integer; 0 when
// there are none.
int Numero(std::string_view digits, size_t pos, size_t len) {
    if (pos < 1 || pos > digits.size())
        return 0;
    int v = 0;
    // The cut stops at the end of `digits`, so a short key gives the number of what is left; nine
    // digits, the longest asked for here, fit an int.
    for (char c : digits.substr(pos - 1, len))
        v = v * 10 + (c - '0');
    return v;
}

std::string Trecho(std::string_view digits, size_t pos, size_t len) {
    if (pos < 1 || pos > digits.size())
        return {};
    return std::string(digits.substr(pos - 1, len));
}

} // namespace

std::string MontarChaveAcesso(int CodigoUF, rtl::TDateTime DataEmissao, std::string_view CNPJouCPF, int Modelo,
                              int Serie, int Numero, int TipoEmissao, int CodigoNumerico) {
    if (CodigoNumerico == 0)
        CodigoNumerico = GerarCodigoNumerico(Numero);
    else if (CodigoNumerico < 0)
        CodigoNumerico = 0;
    rtl::Word y, m, d;
    rtl::DecodeDate(DataEmissao, y, m, d);
    // The widths 2, 2, 2, 14, 2, 3, 9, 1 and 8 add up to 43, and the readers below depend on them:
    // the issuer starts at position 7, the model at 21, the series at 23.
    std::string chave = rtl::ZerosEsquerda(CodigoUF, 2) + rtl::ZerosEsquerda(y % 100, 2) + rtl::ZerosEsquerda(m, 2) +
                        rtl::ZerosEsquerda(rtl::SomenteDigitos(CNPJouCPF), 14) + rtl::ZerosEsquerda(Modelo, 2) +
                        rtl::ZerosEsquerda(Serie, 3) + rtl::ZerosEsquerda(Numero, 9) +
                        rtl::ZerosEsquerda(TipoEmissao, 1) + rtl::ZerosEsquerda(CodigoNumerico, 8);
    return chave + lookups::DigitoModulo11(chave, 2, 9);
}

bool DigitoDaChaveAcesso(std::string_view Chave, int &Digito) {
    static constexpr char pesos[] = "4329876543298765432987654329876543298765432";
    const std::string digits = rtl::SomenteDigitos(Chave);
    Digito = 0;
    if (digits.size() < 43)
        return false;
    int soma = 0;
    for (size_t i = 0; i < 43; ++i)
        soma += (digits[i] - '0') * (pesos[i] - '0');
    const int r = soma % 11;
    // Remainders 0 and 1 would give 11 and 10, which are not single digits, so both become 0; a
    // remainder of 4 gives 7.
    Digito = r < 2 ? 0 : 11 - r;
    return digits.size() == 43;
}

bool AnoMesValido(std::string_view AnoMes) {
    if (AnoMes.size() != 4 || rtl::SomenteDigitos(AnoMes).size() != 4)
        return false;
    const int mes = (AnoMes[2] - '0') * 10 + (AnoMes[3] - '0');
    return mes >= 1 && mes <= 12;
}

bool ChaveDeAcessoValida(std::string_view Chave) {
    const std::string digits = rtl::SomenteDigitos(Chave);
    if (digits.size() != 44)
        return false;
    int digito = 0;
    // Only the first 43 digits go in; the result is ignored because the length was checked above.
    DigitoDaChaveAcesso(std::string_view(digits).substr(0, 43), digito);
    if (digito != digits[43] - '0')
        return false;
    if (!CodigoUFValido(Numero(digits, 1, 2)) || !AnoMesValido(digits.substr(2, 4)))
        return false;
    const std::string emitente = EmitenteDaChaveAcesso(digits);
    return emitente.size() == 11 ? CPFValido(emitente) : CNPJValido(emitente);
}

bool CodigoNumericoPermitido(int Codigo, int Numero) {
    if (Codigo == Numero)
        return false;
    for (int proibido : CodigosProibidos) {
        if (Codigo == proibido)
            return false;
    }
    return true;
}

int GerarCodigoNumerico(int Numero) {
    // Each thread seeds its own generator once, so calls need no lock.
    static thread_local std::mt19937 gerador{std::random_device{}()};
    std::uniform_int_distribution<int> faixa(0, 99999998);
    int codigo;
    // Draws again on a listed code or the document's own number. Since 0 is listed, it is never
    // returned.
    do {
        codigo = faixa(gerador);
    } while (!CodigoNumericoPermitido(codigo, Numero));
    return codigo;
}

int CodigoUFDaChaveAcesso(std::string_view Chave) {
    return Numero(rtl::SomenteDigitos(Chave), 1, 2);
}

std::string ModeloDaChaveAcesso(std::string_view Chave) {
    return Trecho(rtl::SomenteDigitos(Chave), 21, 2);
}

int SerieDaChaveAcesso(std::string_view Chave) {
    const std::string digits = rtl::SomenteDigitos(Chave);
    return Numero(digits, 23, Trecho(digits, 21, 2) == "59" ? 9 : 3);
}

std::string EmitenteDaChaveAcesso(std::string_view Chave) {
    const std::string digits = rtl::SomenteDigitos(Chave);
    const int modelo = Numero(digits, 21, 2);
    const int serie = SerieDaChaveAcesso(digits);
    const bool cpf = ((modelo == 55 || modelo == 65) && serie >= 910 && serie <= 969) ||
                     (modelo == 58 && serie >= 920 && serie <= 969);
    // A CPF is padded to the 14 places of the issuer field, 7 to 20, so its 11 digits start at 10,
    // after three zeros.
    return cpf ? Trecho(digits, 10, 11) : Trecho(digits, 7, 14);
}

int TipoEmissaoDaChaveAcesso(std::string_view Chave) {
    const std::string digits = rtl::SomenteDigitos(Chave);
    return Trecho(digits, 21, 2) == "59" ? 0 : Numero(digits, 35, 1);
}

int CodigoNumericoDaChaveAcesso(std::string_view Chave) {
    const std::string digits = rtl::SomenteDigitos(Chave);
    // Both cuts end at position 43, just before the check digit: 38 to 43 or 36 to 43.
    return Trecho(digits, 21, 2) == "59" ? Numero(digits, 38, 6) : Numero(digits, 36, 8);
}

int DigitoFinalDaChaveAcesso(std::string_view Chave) {
    const std::string digits = rtl::SomenteDigitos(Chave);
    return digits.empty() ? 0 : digits.back() - '0';
}

std::string ChaveAcessoEmGrupos(std::string_view Chave) {
    const std::string digits = rtl::SomenteDigitos(Chave);
    std::string out;
    // The last group may be shorter: the six digits 123456 print as "1234 56".
    for (size_t i = 0; i < digits.size(); i += 4) {
        if (!out.empty())
            out += ' ';
        out += digits.substr(i, 4);
    }
    return out;
}

} // namespace nfe
