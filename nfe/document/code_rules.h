// Plain rules shared by the NF-e writer, the business checks and the
// services: state codes (with the pseudo-codes 90 and 91 and the sigla "EX"),
// country, municipality, service-item and SUFRAMA codes, yes-or-no wrappers
// around the document validator, and the small text helpers of XML writing.
// Nothing here keeps state or raises.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nfe/document/field_value.h"
#include "platform/rtl/date_time.h"

namespace nfe {

// State codes. Unlike the conversion table, 90 and 91 are accepted (both
// "DF") and "EX" (abroad) is a valid sigla without a code.
std::string SiglaDoCodigoUF(int Codigo);
int CodigoDaSiglaUF(std::string_view Sigla);
bool CodigoUFValido(int Codigo);
bool SiglaUFValida(std::string_view Sigla);

// 1 when the country code is listed; otherwise 0 when its check digit is
// right and -1 when it is wrong.
int SituacaoCodigoPais(int Codigo);
bool ItemServicoValido(int Codigo);
bool CodigoMunicipioValido(int Codigo);
bool InscricaoSuframaValida(std::string_view Inscricao);
// The model of a referenced paper invoice: 1, or from layout 4.00 on also 2.
bool ModeloNFRefValido(int Modelo, double Versao);

// True when the document validator finds nothing wrong.
bool CNPJValido(std::string_view CNPJ);
bool CPFValido(std::string_view CPF);
bool CNPJouCPFValido(std::string_view Documento);
bool GTINValido(std::string_view GTIN);
bool PrefixoGTINValido(std::string_view GTIN);
bool IEValida(std::string_view IE, std::string_view UF);

// The text content of an XML element: accents folded when asked, the five
// special characters as entities, blank runs collapsed when asked, line breaks
// replaced by `QuebraDeLinha` when asked, trimmed. Unicode is kept.
std::string LimparTextoParaXML(bool RetirarEspacos, std::string_view Texto, bool RetirarAcentos,
                               bool SubstituirQuebrasLinha, std::string_view QuebraDeLinha);
// The same text appended to `Saida`, in one pass and without intermediate
// copies (the tag writer's way).
void AcrescentarTextoParaXML(std::string &Saida, bool RetirarEspacos, std::string_view Texto, bool RetirarAcentos,
                             bool SubstituirQuebrasLinha, std::string_view QuebraDeLinha);
// "YYYY-MM-DDTHH:NN:SS", no fraction and no offset.
std::string DataHoraISO(rtl::TDateTime DataHora);
// The decimal text left-padded with "0" to exactly `n` characters; a longer
// one keeps its last `n`.
std::string InteiroComZeros(std::int64_t Valor, int n);
inline FieldValue EscolhaVariant(bool Flag, const FieldValue &Primeiro, const FieldValue &Segundo) {
    return Flag ? Primeiro : Segundo;
}

} // namespace nfe
