// The split of a purchase total into installments by a payment plan (table
// `desdobra`): n installments, the first `partida` days after the start date
// and each further one `periodo` days after the one before. Amounts are
// whole cents: each is the total divided by n, rounded to two decimals by
// the ABNT rule, and the first absorbs what the rounding left over, so that
// the installments always add up to the total.
#pragma once

#include <optional>
#include <vector>

#include "platform/rtl/date_time.h"

namespace db {
class TDataSet;
}

namespace app {

struct PaymentPlan {
    int parcelas = 1;
    int periodo = 0;
    int partida = 0;
};

// The plan of the dataset's current row: a null `parcelas` counts as 1, a
// null `periodo` or `partida` as 0. Nothing when the dataset is closed or
// empty, and when `parcelas` is below 1: such a plan splits nothing, so it
// is treated as a plan that was not found.
std::optional<PaymentPlan> PlanoDoRegistro(db::TDataSet &Plano);

struct SplitInstallment {
    int numero = 0; // 1 to n
    rtl::TDateTime venc = 0;
    long long centavos = 0;
    double Valor() const { return static_cast<double>(centavos) / 100.0; }
};

// The installments of `total` (first rounded to cents) by the plan, due from
// `inicio` (its date part). An empty list for a plan of fewer than one
// installment.
std::vector<SplitInstallment> DivideTotal(double total, const PaymentPlan &plano, rtl::TDateTime inicio);

} // namespace app
