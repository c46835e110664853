// The 44-digit access key of an NF-e: state, year and month, issuer, model,
// series, number, emission type, numeric code and a modulus-11 check digit.
// Plain functions; none raises. Every reader of a key works on its digits,
// so the printed form with blanks and an "NFe" prefix read the same.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/date_time.h"

namespace nfe {

// The key of the given fields. A numeric code of 0 is drawn at random, -1 or
// any other negative code is written as 0. Nothing is checked: a part longer
// than its width keeps its first digits.
std::string MontarChaveAcesso(int CodigoUF, rtl::TDateTime DataEmissao, std::string_view CNPJouCPF, int Modelo,
                              int Serie, int Numero, int TipoEmissao, int CodigoNumerico);

// The check digit of a 43-digit body (non-digits dropped first); true only
// when there are exactly 43 digits. With fewer the digit is 0; with more it is
// the digit of the first 43.
bool DigitoDaChaveAcesso(std::string_view Chave, int &Digito);
bool ChaveDeAcessoValida(std::string_view Chave);
// Four digits whose last two are a month.
bool AnoMesValido(std::string_view AnoMes);
// False for the 20 codes of repeated or sequential digits and for the
// document's own number.
bool CodigoNumericoPermitido(int Codigo, int Numero);
int GerarCodigoNumerico(int Numero);

int CodigoUFDaChaveAcesso(std::string_view Chave);
std::string ModeloDaChaveAcesso(std::string_view Chave);
int SerieDaChaveAcesso(std::string_view Chave);
// The issuer's CNPJ, or its CPF for the series that CPF issuers use.
std::string EmitenteDaChaveAcesso(std::string_view Chave);
int TipoEmissaoDaChaveAcesso(std::string_view Chave);
int CodigoNumericoDaChaveAcesso(std::string_view Chave);
int DigitoFinalDaChaveAcesso(std::string_view Chave);

// Groups of four digits separated by single blanks, for printing.
std::string ChaveAcessoEmGrupos(std::string_view Chave);

} // namespace nfe
