// The registry look-ups that the partner register offers: each opens its
// query window through Dialogs with the number (and state) filled in, and
// copies what the window's edits hold afterwards into the partner record.
// The record counts as found (`consultou`) when the name edit holds text;
// callers copy the record into their form only then.
#pragma once

#include <string_view>

#include "app/purchasing/suite_records.h"

namespace app {

class Tdmdfx;

// The state's taxpayer cadastre: copies cnpj, ie, nome, fantasia, endereco,
// numero, complemento, bairro, cep, cidade and uf.
void consultacnpjsefaz(Tdmdfx &dmdfx, std::string_view cnpj, std::string_view uf, TCadastro_cliente &cadastro);
// The federal company registry, opened with the CNPJ's digits formatted:
// copies cnpj, nome, fantasia, endereco, numero, complemento, bairro, cep,
// cidade, uf, fone and email, and empties ie, which that registry does not
// give.
void consultacnpjreceita(Tdmdfx &dmdfx, std::string_view cnpj, TCadastro_cliente &cadastro);

} // namespace app
