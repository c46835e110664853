// Codes of a payment detail: the form, the card brand and the integration
// of the card payment. One-byte ordinals, order fixed; new enumerators last.
// An unlisted code reads as the named fallback with ok false.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nfe {

// tPag; fallback fpDinheiro.
enum TnfxFormaPagamento : std::uint8_t {
    fpDinheiro,
    fpCheque,
    fpCartaoCredito,
    fpCartaoDebito,
    fpCreditoLoja,
    fpValeAlimentacao,
    fpValeRefeicao,
    fpValePresente,
    fpValeCombustivel,
    fpDuplicataMercantil,
    fpBoletoBancario,
    fpDepositoBancario,
    fpPagamentoInstantaneo,
    fpTransfBancario,
    fpProgramaFidelidade,
    fpSemPagamento,
    fpRegimeEspecial,
    fpOutro,
};
std::string FormaPagamentoToStr(TnfxFormaPagamento t);
TnfxFormaPagamento StrToFormaPagamento(bool &ok, std::string_view s);
// The DANFE's text of the form (UTF-8). For fpOutro the payment's own
// description xPag, when given, is printed instead.
std::string FormaPagamentoToDescricao(TnfxFormaPagamento t, std::string_view xPag);

// tBand; fallback bcVisa. bcVisa to bcTicket are "01" to "27", bcOutros "99".
enum TnfxBandeiraCartao : std::uint8_t {
    bcVisa,
    bcMasterCard,
    bcAmericanExpress,
    bcSorocred,
    bcDinersClub,
    bcElo,
    bcHipercard,
    bcAura,
    bcCabal,
    bcAlelo,
    bcBanesCard,
    bcCalCard,
    bcCredz,
    bcDiscover,
    bcGoodCard,
    bcGreenCard,
    bcHiper,
    bcJcB,
    bcMais,
    bcMaxVan,
    bcPolicard,
    bcRedeCompras,
    bcSodexo,
    bcValeCard,
    bcVerocheque,
    bcVR,
    bcTicket,
    bcOutros,
};
std::string BandeiraCartaoToStr(TnfxBandeiraCartao t);
TnfxBandeiraCartao StrToBandeiraCartao(bool &ok, std::string_view s);

// tpIntegra; fallback tiNaoInformado.
enum TtpIntegra : std::uint8_t { tiNaoInformado, tiPagIntegrado, tiPagNaoIntegrado };
std::string tpIntegraToStr(TtpIntegra t);
TtpIntegra StrTotpIntegra(bool &ok, std::string_view s);

} // namespace nfe
