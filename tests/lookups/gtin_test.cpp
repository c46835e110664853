/*
 * Checks the check digit and the prefix rules of GTIN barcodes through tables of inputs with the
 * exact Portuguese message expected. The check-digit function is called directly, while the rest
 * goes through a validator built afresh for each row, whose error text is the verdict. A code has
 * to pass the tests of characters, length and check digit before its prefix is looked at, so both
 * document kinds share those messages. The last test compares the prefix table with a separate
 * list of the gaps in it.
 */
#include "lookups/gtin.h"

#include <gtest/gtest.h>

#include "lookups/validator.h"

namespace {

using lookups::TDfxValidador;
using lookups::TDfxValTipoDocto;

// An empty result means the code was accepted. The setters come before Validar, which works on the
// kind, flag and text held by the object.
std::string Validar(TDfxValTipoDocto tipo, const char *gtin, bool exibe = false) {
    TDfxValidador v;
    v.SetTipoDocto(tipo);
    v.SetExibeDigitoCorreto(exibe);
    v.SetDocumento(gtin);
    v.Validar();
    return v.MsgErro();
}

// Weights 3 and 1 alternate from the rightmost digit. For 7151216 that is 18+1+6+1+15+1+21 = 63,
// and 7 more reach 70. A sum already on a ten, such as 130 for 1789703924684, gives 0 and not 10.
TEST(CalcularDigitoGTIN, AllLengths) {
    struct Case {
        const char *codigo, *digito;
    } cases[] = {
        {"789724546184", "9"},  // GTIN-13
        {"7151216", "7"},       // GTIN-8
        {"07170673491", "9"},   // GTIN-12
        {"1789703924684", "0"}, // GTIN-14
        {"03600029145", "2"},   // published UPC-A 036000291452
        {"400638133393", "1"},  // published EAN-13 4006381333931
        {"", "0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lookups::CalcularDigitoGTIN(c.codigo), c.digito) << c.codigo;
}

TEST(ValidarGTIN, Table) {
    using T = TDfxValTipoDocto;
    struct Case {
        const char *gtin;
        bool exibe;
        const char *msg;
    } cases[] = {
        {"7897245461849", false, ""},
        {"71512167", false, ""},
        {"071706734919", false, ""},
        {"17897039246840", false, ""},
        {"4006381333931", false, ""},
        {"789.7245.46184-9", false, ""},
        {"7897245461848", false, "Código GTIN inválido."},
        {"7897245461848", true, "Código GTIN inválido. Dígito calculado: 9"},
        {"7897245461A49", false, "Código GTIN inválido, o código GTIN deve conter somente números."},
        {"789 7245461849", false, "Código GTIN inválido, o código GTIN deve conter somente números."},
        {"78972454618", false, "Código GTIN inválido, o código GTIN deve ter 8, 12, 13 ou 14 caracteres."},
        {"789724546184900", false, "Código GTIN inválido, o código GTIN deve ter 8, 12, 13 ou 14 caracteres."},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Validar(T::docGTIN, c.gtin, c.exibe), c.msg) << c.gtin;
        // The prefix rule keeps every GTIN message as it is.
        if (*c.msg) {
            // Accepted rows are left out because the prefix may still refuse them: 71512167 has a
            // right check digit, but its prefix 715 lies in a gap of the table.
            EXPECT_EQ(Validar(T::docPrefixoGTIN, c.gtin, c.exibe), c.msg) << c.gtin;
        }
    }
}

// The refused rows carry right check digits, or the check-digit message would come first. The
// message quotes the text as typed, hyphens included, though the prefix is read from the digits.
TEST(ValidarPrefixoGTIN, PrefixByLength) {
    struct Case {
        const char *gtin, *msg;
    } cases[] = {
        {"7897245461849", ""},  // 789: GS1 Brasil
        {"96356814", ""},       // GTIN-8 from 963: 960 to 969
        {"036000291452", ""},   // UPC: 003
        {"17897039246840", ""}, // GTIN-14 skips its packaging digit: 789
        {"4006381333931", ""},  // 400: Germany
        {"1504336154493", "Prefixo \"150\" do GTIN \"1504336154493\" informado inválido"},
        {"1504-3361544-93", "Prefixo \"150\" do GTIN \"1504-3361544-93\" informado inválido"},
        {"789.7245.46184-9", ""}, // read from the digits, not the text typed
        {"00000000", ""},         // GTIN-8 of zeros: prefix 000, GS1 US
        {"15000002", "Prefixo \"150\" do GTIN \"15000002\" informado inválido"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Validar(TDfxValTipoDocto::docPrefixoGTIN, c.gtin), c.msg) << c.gtin;
}

TEST(ValidarPrefixoGTIN, TableCoversExactlyTheAssignedPrefixes) {
    const auto tabela = lookups::TabelaPrefixosGTIN();
    EXPECT_EQ(tabela.size(), 127u);
    // Prefixes that no row covers, as published with the table.
    const std::pair<int, int> livres[] = {
        {140, 199}, {381, 382}, {384, 384}, {386, 386}, {388, 388}, {390, 399}, {441, 449}, {472, 473}, {510, 519},
        {522, 527}, {532, 534}, {536, 538}, {550, 559}, {561, 568}, {580, 589}, {591, 593}, {595, 598}, {602, 602},
        {605, 607}, {610, 610}, {612, 612}, {614, 614}, {617, 617}, {630, 639}, {650, 689}, {710, 728}, {747, 749},
        {751, 753}, {756, 758}, {772, 772}, {774, 774}, {776, 776}, {781, 783}, {785, 785}, {787, 788}, {791, 799},
        {851, 857}, {861, 864}, {866, 866}, {881, 883}, {886, 887}, {889, 889}, {891, 892}, {894, 895}, {897, 898},
        {920, 929}, {952, 954}, {956, 957}, {959, 959}, {970, 976}, {985, 989},
    };
    for (int prefixo = 0; prefixo <= 999; ++prefixo) {
        bool livre = false;
        for (auto [de, ate] : livres)
            livre = livre || (prefixo >= de && prefixo <= ate);
        bool coberto = false;
        for (const auto &faixa : tabela)
            coberto = coberto || (prefixo >= faixa.fxPrefixIni && prefixo <= faixa.fxPrefixFim);
        // Both ends of a range belong to it. Demanding that the two flags differ catches a gap
        // that a row covers as well as an assigned prefix that no row covers.
        EXPECT_NE(livre, coberto) << prefixo;
    }
}

} // namespace
