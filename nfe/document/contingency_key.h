// The 36-digit key printed as the second barcode of a DANFE issued on
// security paper (FS-DA): state, emission type, recipient, value, whether
// ICMS and ICMS ST were charged, day of issue and a modulus-11 check digit.
// Computed from the document alone; nothing raises.
#pragma once

#include <string>
#include <string_view>

#include "nfe/document/nfe_model.h"

namespace nfe {

// The key of the document, 36 digits.
std::string GerarChaveContingencia(const TNFe &FNFe);

// The check digit of the first 35 characters of a key body, weighted by
// 4329876543298765432... from the left: 11 - (sum mod 11), or 0 when the
// remainder is 0 or 1. A character that is not a digit stops the sum and
// gives 0.
int GerarDigitoContingencia(std::string_view Corpo);

} // namespace nfe
