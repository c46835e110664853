// The partner filter builder's logic: the boxes and choices of its window as
// texts and numbers, the filter they make, and what its buttons leave on
// tblcli.
#pragma once

#include <string>

namespace app {

class Tdm;

// A three-way choice of the builder: the flag true, false, or either.
enum class FlagChoice { True, False, Either };

struct PartnerFilterForm {
    std::string edtnome, edtfantasia, edtbairro, edtcidade, edtuf, edtemail, edtfone, edtprofissao, edtcontato, edtobs,
        edtbusca;
    FlagChoice rgcli = FlagChoice::Either;  // "Cadastro de Clientes"
    FlagChoice rgforn = FlagChoice::Either; // "Cadastro de Fornecedores"
};

// "codigo>0 " followed by one condition per filled box and chosen flag, in
// a fixed order (trade name before name). Typed texts go in as literals, so
// a quote in them cannot end the text early.
std::string BuildPartnerFilter(const PartnerFilterForm &form);

// "&Aplicar": tblcli filtered by the form, the filter switched on.
void ApplyPartnerFilter(Tdm &dm, const PartnerFilterForm &form);
// "&Limpar" takes the filter off as the picker's "F11 - Desfiltrar" does
// (`UnfilterPartners`).

} // namespace app
