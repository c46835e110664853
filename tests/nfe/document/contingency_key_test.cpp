#include "nfe/document/contingency_key.h"

#include <gtest/gtest.h>

#include "platform/rtl/date_time.h"

namespace nfe {

namespace {

// Expected keys were worked out by hand from the eight steps of the key and
// its weight text; the remainders noted are those of the check digit.
TEST(ContingencyKey, BuiltFromTheDocument) {
    struct Case {
        const char *name;
        std::string destUF;
        int destMun, emitMun;
        TnfxTipoNFe tpNF;
        TnfxTipoEmissao tpEmis;
        std::string cnpj;
        std::int64_t vNFRaw, vICMSRaw, vSTRaw;
        int day;
        std::string key;
    } cases[] = {
        // Abroad: state 99, fourteen zeros; 1234.565 halves to the even 123456;
        // the sum is a multiple of 11, so the digit is 0.
        {"abroad", "EX", 3550308, 4106902, tnSaida, teFSDA, "12345678000195", 12345650, 0, 0, 7,
         "995000000000000000000000012345622070"},
        // Outgoing: the recipient's town; a normal emission writes 0; both
        // taxes charged; remainder 1 gives the digit 0.
        {"outgoing", "SP", 3550308, 4106902, tnSaida, teNormal, " 12345678000195 ", 1000000, 180000, 50000, 31,
         "350123456780001950000000001000011310"},
        // Incoming: the issuer's town; SVC-AN writes its code; a CPF is
        // padded; 1234.575 halves up to the even 123458; remainder 6.
        {"incoming", "PR", 3550308, 4106902, tnEntrada, teSVCAN, "12345678909", 12345750, 10000, 0, 1,
         "416000123456789090000000012345812015"},
        // SCAN is not one of the four emission types the key carries (remainder 8).
        {"scan", "SP", 3550308, 4106902, tnSaida, teSCAN, "12345678000195", 1050000, 0, 0, 15,
         "350123456780001950000000001050022153"},
        {"contingency", "SP", 3550308, 4106902, tnSaida, teContingencia, "12345678000195", 1050000, 0, 0, 15,
         "352123456780001950000000001050022150"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TNFe nfe;
        nfe.Dest.EnderDest.UF = c.destUF;
        nfe.Dest.EnderDest.cMun = c.destMun;
        nfe.Emit.EnderEmit.cMun = c.emitMun;
        nfe.Ide.tpNF = c.tpNF;
        nfe.Ide.tpEmis = c.tpEmis;
        nfe.Dest.CNPJCPF = c.cnpj;
        nfe.Total.ICMSTot.vNF = rtl::Currency::FromRaw(c.vNFRaw);
        nfe.Total.ICMSTot.vICMS = rtl::Currency::FromRaw(c.vICMSRaw);
        nfe.Total.ICMSTot.vST = rtl::Currency::FromRaw(c.vSTRaw);
        nfe.Ide.dEmi = rtl::EncodeDate(2025, 1, static_cast<rtl::Word>(c.day)) + 0.5;
        const std::string key = GerarChaveContingencia(nfe);
        EXPECT_EQ(key.size(), 36u);
        EXPECT_EQ(key, c.key);
    }
}

TEST(ContingencyKey, CheckDigit) {
    struct Case {
        std::string body;
        int digit;
    } cases[] = {
        {"35212345678000195000000000105002215", 0}, // remainder 1
        {"35212345678000195000000000109002215", 0}, // remainder 0
        {"41600012345678909000000001234581201", 5}, // remainder 6
        {"3521234567800019500000000010500221X", 0}, // not a digit
    };
    for (const auto &c : cases)
        EXPECT_EQ(GerarDigitoContingencia(c.body), c.digit) << c.body;
}

} // namespace

} // namespace nfe
