// The sample invoice that the writer's tests and its benchmark both start
// from (no test framework here: the benchmark builds this file in too).
#pragma once

#include "nfe/document/nfe_model.h"

namespace nfe::testing {

// Layout 4.00, model 55, series 1 number 1234 of 10 June 2019, a sale inside
// São Paulo in production: the identification and the issuer, a company of
// São Paulo under the normal regime. Items, recipient and totals are the
// caller's.
void FillSampleInvoice(TNFe &NFe);

} // namespace nfe::testing
