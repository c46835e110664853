/*
 * Reads a payment plan from its row and splits a total into dated installments. The split works in
 * whole cents, so the parts add up exactly to the rounded total.
 */
#include "app/purchasing/installment_split.h"

#include <cmath>

#include "platform/db/dataset.h"
#include "platform/rtl/text_helpers.h"

namespace app {

namespace {

int IntegerOr(db::TDataSet &Plano, const char *Campo, int Nulo) {
    const db::TField *field = Plano.FieldByName(Campo);
    return field->IsNull() ? Nulo : field->AsInteger();
}

long long Centavos(double valor) {
    // llround absorbs the binary error of the product: 1.15 * 100.0 falls just under 115.
    return std::llround(static_cast<double>(rtl::RoundNBR5891(valor, 2)) * 100.0);
}

} // namespace

std::optional<PaymentPlan> PlanoDoRegistro(db::TDataSet &Plano) {
    if (!Plano.Active() || Plano.IsEmpty())
        return std::nullopt;
    PaymentPlan plano{IntegerOr(Plano, "parcelas", 1), IntegerOr(Plano, "periodo", 0), IntegerOr(Plano, "partida", 0)};
    if (plano.parcelas < 1)
        return std::nullopt;
    return plano;
}

std::vector<SplitInstallment> DivideTotal(double total, const PaymentPlan &plano, rtl::TDateTime inicio) {
    std::vector<SplitInstallment> parcelas;
    if (plano.parcelas < 1)
        return parcelas;
    const long long totalCentavos = Centavos(total);
    const long long cada = Centavos(static_cast<double>(totalCentavos) / 100.0 / plano.parcelas);
    const rtl::TDateTime dia = rtl::DateOf(inicio);
    for (int k = 1; k <= plano.parcelas; ++k)
        parcelas.push_back({k, dia + plano.partida + static_cast<double>(plano.periodo) * (k - 1), cada});
    // The first installment takes the rounding difference, either way: 100.00 in 3 gives 33.34,
    // 33.33, 33.33, and 20.00 in 3 gives 6.66, 6.67, 6.67.
    parcelas.front().centavos += totalCentavos - cada * plano.parcelas;
    return parcelas;
}

} // namespace app
