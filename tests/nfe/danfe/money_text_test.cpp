// Every money text of the DANFE, over amounts of the whole Currency range,
// against the decimal rounding of the exact amount worked out here with
// 128-bit integers: one rounding to cents, halves away from zero.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "nfe/danfe/nfe_danfe.h"
#include "platform/rtl/currency.h"

namespace nfe {
namespace {

// "-1.234.567,89" for Raw ten-thousandths.
std::string ExactMoney(std::int64_t Raw) {
    // Widened to 128 bits before the sign is dropped, because the negation of INT64_MIN does not
    // fit in 64 bits.
    __int128 magnitude = Raw;
    const bool negative = magnitude < 0;
    if (negative)
        magnitude = -magnitude;
    // Raw holds ten-thousandths, so a cent is 100 of them. Adding 50 to a value without sign
    // rounds halves away from zero: 149 gives 199 / 100 = 1 cent, 150 gives 2, and -150 gives 2
    // with the minus put back at the end.
    const __int128 cents = (magnitude + 50) / 100;
    std::string whole = std::to_string(static_cast<std::uint64_t>(cents / 100));
    // The dots go in from the right, so an insertion never shifts a place still to be visited:
    // "1234567" becomes "1234.567" and then "1.234.567".
    for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3)
        whole.insert(static_cast<std::size_t>(at), ".");
    const auto fraction = static_cast<int>(cents % 100);
    // An amount that rounds to nothing loses its minus: -49 prints "0,00", while -50 prints
    // "-0,01".
    return std::string(negative && cents != 0 ? "-" : "") + whole + "," + static_cast<char>('0' + fraction / 10) +
           static_cast<char>('0' + fraction % 10);
}

// Amounts of every magnitude up to the extremes, each digit count about as
// often as the next.
std::vector<std::int64_t> Amounts() {
    // The fixed entries sit on both sides of the half-cent limits and at the two ends of the
    // 64-bit range.
    std::vector<std::int64_t> amounts = {0,         50,        -50, 49,  -49, 9174526112819778547,
                                         INT64_MAX, INT64_MIN, 149, 150, -150};
    std::mt19937_64 random(92);
    // A shift of 0 to 63 bits spreads the sizes; without it nearly all the random amounts would
    // have 18 or 19 digits.
    while (amounts.size() < 10000)
        amounts.push_back(static_cast<std::int64_t>(random()) >> (random() % 64));
    return amounts;
}

TEST(MoneyTexts, EveryAmountIsRoundedOnceFromItsExactValue) {
    TDfxNFeDANFEClass danfe;
    danfe.QuebraLinhaEmDetalhamentos = false;
    danfe.ExibeTotalTributosItem = true;
    danfe.ExibeCampoDePagamento = eipAdicionais;
    danfe.DetMedicamentos = {dm_vPMC};
    danfe.DetRastros = {dr_qLote};
    danfe.DetCombustiveis = {dc_vCIDE};

    TNFe nfe;
    nfe.infNFe.SetVersao(3.10);
    // The lambdas below write through these references, so no second New may be called on the same
    // collections while they are in use.
    TDetCollectionItem &item = nfe.Det.New();
    TmedCollectionItem &med = item.Prod.med.New();
    TRastroCollectionItem &rastro = item.Prod.rastro.New();
    item.Prod.comb.cProdANP = 210203001;
    item.Prod.comb.CIDE.qBCProd = rtl::Currency::FromRaw(1);
    TpagCollectionItem &pagamento = nfe.pag.New();
    pagamento.tPag = fpDinheiro;

    using Amount = rtl::Currency;
    struct MoneyText {
        const char *Name;
        std::function<std::string(Amount)> Text;
        std::function<std::string(Amount)> Expected;
    };
    auto money = [](Amount v) { return ExactMoney(v.Raw()); };
    // The second row proves that the difference is rounded, not its parts: 149 less 74 is 75, one
    // cent, whereas each part rounded alone is one cent and would leave zero.
    const MoneyText texts[] = {
        {"vProd", [&](Amount v) { return danfe.ManterVprod(v, Amount()); }, money},
        {"vProd less half of it", [&](Amount v) { return danfe.ManterVprod(v, Amount::FromRaw(v.Raw() / 2)); },
         [](Amount v) { return ExactMoney(v.Raw() - v.Raw() / 2); }},
        {"vTotTrib", [&](Amount v) { return danfe.ManterdvTotTrib(v); }, money},
        {"Val Aprox Tributos",
         [&](Amount v) {
             // Zero prints nothing, but an amount such as 49 is not zero and still prints "0,00".
             item.Imposto.vTotTrib = v;
             return danfe.ManterValAprox(nfe, 0);
         },
         [](Amount v) { return v == Amount() ? "" : " - Val Aprox Tributos: " + ExactMoney(v.Raw()); }},
        {"vPag",
         [&](Amount v) {
             // Unlike the approximate taxes above, a payment of zero is still printed, as
             // "R$0,00".
             pagamento.vPag = v;
             return danfe.ManterPagamentos(nfe);
         },
         [](Amount v) { return "Pagamento(s): (Dinheiro R$" + ExactMoney(v.Raw()) + ") - "; }},
        {"vPMC",
         [&](Amount v) {
             med.vPMC = v;
             return danfe.ManterMedicamentos(nfe, 0);
         },
         // Only a price above zero is printed, after the group's separator.
         [](Amount v) { return " - " + (v > Amount() ? "PMC: R$" + ExactMoney(v.Raw()) + " - " : std::string()); }},
        {"qLote",
         [&](Amount v) {
             rastro.qLote = v;
             return danfe.ManterRastro(nfe, 0);
         },
         [](Amount v) { return " - QTD: " + ExactMoney(v.Raw()) + " - "; }},
        {"vCIDE",
         [&](Amount v) {
             item.Prod.comb.CIDE.vCIDE = v;
             return danfe.ManterCombustivel(nfe, 0);
         },
         [](Amount v) { return " - VALOR CIDE: " + ExactMoney(v.Raw()) + " - "; }},
    };
    for (std::int64_t raw : Amounts()) {
        const Amount v = Amount::FromRaw(raw);
        for (const MoneyText &t : texts)
            ASSERT_EQ(t.Text(v), t.Expected(v)) << t.Name << " of " << raw << " ten-thousandths";
    }
}

} // namespace
} // namespace nfe
