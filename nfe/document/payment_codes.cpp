/*
 * Translates three payment enumerations of the documents, the payment method, the card brand and
 * the integration type, to and from their text codes. Each has one table of text and enumerator
 * pairs that serves both directions, so a changed row affects writing and reading alike. The
 * payment method has a second table of readable descriptions, used for output only.
 */
#include "nfe/document/payment_codes.h"

#include "nfe/document/conversion.h"

namespace nfe {

namespace {

template <class E> using Row = TCodigoEnumerado<E>;

// Taking the table by reference to array lets N be deduced, so rows can be added without a count
// to maintain. The result is copied into a string the caller owns.
template <class E, std::size_t N> std::string Write(E valor, const Row<E> (&tabela)[N]) {
    return std::string(EnumeradoParaCodigo(valor, tabela));
}

// Codes are text, so the leading zero counts. They jump from 05 to 10 and from 19 to 90, so none
// can be computed from a position.
constexpr Row<TnfxFormaPagamento> FormaPagamento[] = {
    {"01", fpDinheiro},
    {"02", fpCheque},
    {"03", fpCartaoCredito},
    {"04", fpCartaoDebito},
    {"05", fpCreditoLoja},
    {"10", fpValeAlimentacao},
    {"11", fpValeRefeicao},
    {"12", fpValePresente},
    {"13", fpValeCombustivel},
    {"14", fpDuplicataMercantil},
    {"15", fpBoletoBancario},
    {"16", fpDepositoBancario},
    {"17", fpPagamentoInstantaneo},
    {"18", fpTransfBancario},
    {"19", fpProgramaFidelidade},
    {"90", fpSemPagamento},
    {"98", fpRegimeEspecial},
    {"99", fpOutro},
};

// Keep in step with FormaPagamento: a new payment method needs a row in both tables.
constexpr Row<TnfxFormaPagamento> FormaPagamentoDescricao[] = {
    {"Dinheiro", fpDinheiro},
    {"Cheque", fpCheque},
    {"Cartão de Crédito", fpCartaoCredito},
    {"Cartão de Débito", fpCartaoDebito},
    {"Crédito Loja", fpCreditoLoja},
    {"Vale Alimentação", fpValeAlimentacao},
    {"Vale Refeição", fpValeRefeicao},
    {"Vale Presente", fpValePresente},
    {"Vale Combustível", fpValeCombustivel},
    {"Duplicata Mercantil", fpDuplicataMercantil},
    {"Boleto Bancário", fpBoletoBancario},
    {"Deposito Bancário", fpDepositoBancario},
    {"Pagamento Instantâneo (PIX)", fpPagamentoInstantaneo},
    {"Transferência Bancária", fpTransfBancario},
    {"Programa Fidelidade", fpProgramaFidelidade},
    {"Sem Pagamento", fpSemPagamento},
    {"Regime Especial NFF", fpRegimeEspecial},
    {"Outro", fpOutro},
};

constexpr Row<TnfxBandeiraCartao> BandeiraCartao[] = {
    {"01", bcVisa},        {"02", bcMasterCard}, {"03", bcAmericanExpress},
    {"04", bcSorocred},    {"05", bcDinersClub}, {"06", bcElo},
    {"07", bcHipercard},   {"08", bcAura},       {"09", bcCabal},
    {"10", bcAlelo},       {"11", bcBanesCard},  {"12", bcCalCard},
    {"13", bcCredz},       {"14", bcDiscover},   {"15", bcGoodCard},
    {"16", bcGreenCard},   {"17", bcHiper},      {"18", bcJcB},
    {"19", bcMais},        {"20", bcMaxVan},     {"21", bcPolicard},
    {"22", bcRedeCompras}, {"23", bcSodexo},     {"24", bcValeCard},
    {"25", bcVerocheque},  {"26", bcVR},         {"27", bcTicket},
    {"99", bcOutros},
};

// tiNaoInformado has its own row, so it needs no special case in the functions below.
constexpr Row<TtpIntegra> ktpIntegra[] = {
    {"", tiNaoInformado},
    {"1", tiPagIntegrado},
    {"2", tiPagNaoIntegrado},
};

} // namespace

std::string FormaPagamentoToStr(TnfxFormaPagamento t) {
    return Write(t, FormaPagamento);
}
TnfxFormaPagamento StrToFormaPagamento(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, FormaPagamento);
}
std::string FormaPagamentoToDescricao(TnfxFormaPagamento t, std::string_view xPag) {
    // The free text counts only for fpOutro: with xPag "Permuta", fpOutro gives "Permuta" but
    // fpCheque still gives "Cheque". With xPag empty, fpOutro gives "Outro".
    if (t == fpOutro && !xPag.empty())
        return std::string(xPag);
    return Write(t, FormaPagamentoDescricao);
}

std::string BandeiraCartaoToStr(TnfxBandeiraCartao t) {
    return Write(t, BandeiraCartao);
}
TnfxBandeiraCartao StrToBandeiraCartao(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, BandeiraCartao);
}

std::string tpIntegraToStr(TtpIntegra t) {
    return Write(t, ktpIntegra);
}
TtpIntegra StrTotpIntegra(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, ktpIntegra);
}

} // namespace nfe
