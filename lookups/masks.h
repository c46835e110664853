// Document numbers with their usual punctuation. None of these validates;
// they only rearrange characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lookups {

// Fills `mascara` from the right: each "*" takes the next character of the
// trimmed value from its right end ("0" once the value runs out), every other
// character is copied. Leftmost characters that find no slot are dropped.
std::string AplicarMascaraNumerica(std::string_view valor, std::string_view mascara);

std::string MascararCPF(std::string_view numero);
std::string MascararCNPJ(std::string_view numero);
std::string MascararCAEPF(std::string_view numero);
// Empty without digits, the CNPJ form for exactly 14 digits, else the CPF form.
std::string MascararCNPJouCPF(std::string_view numero);
std::string MascararPlaca(std::string_view placa);
// The mask of a state registration of that length for the UF.
std::string MascaraDaIE(std::string_view inscricao, std::string_view uf);
std::string MascararIE(std::string_view inscricao, std::string_view uf);
std::string MascararCheque(std::string_view numero);
std::string MascararPIS(std::string_view numero);
std::string MascararCEP(std::string_view cep);
std::string MascararCEP(std::int64_t cep);
std::string MascararSUFRAMA(std::string_view numero);
// A telephone with or without area code (and country code); `ddd` is put in
// front of numbers of 9 digits or fewer.
std::string MascararFone(std::string_view fone, std::string_view ddd = "");

} // namespace lookups
