#include <gtest/gtest.h>

#include <string>

#include "nfe/services/nfe_component.h"
#include "platform/rtl/date_time.h"

namespace nfe {

namespace {

// The check digit by the usual modulus 11: weights 2 to 9 from the right,
// repeating; 11 minus the remainder, 0 for remainders 0 and 1.
int DigitoModulo11(const std::string &corpo) {
    int soma = 0;
    int peso = 2;
    for (auto c = corpo.rbegin(); c != corpo.rend(); ++c) {
        soma += (*c - '0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    return resto < 2 ? 0 : 11 - resto;
}

TNFe Documento(TnfxTipoEmissao tpEmis, const std::string &destUF, std::int64_t vNFRaw) {
    TNFe nfe;
    nfe.Ide.tpNF = tnSaida;
    nfe.Ide.tpEmis = tpEmis;
    nfe.Ide.dEmi = rtl::EncodeDate(2025, 3, 9) + 0.75;
    nfe.Dest.EnderDest.UF = destUF;
    nfe.Dest.EnderDest.cMun = 3550308;
    nfe.Emit.EnderEmit.cMun = 4106902;
    nfe.Dest.CNPJCPF = "12345678000195";
    nfe.Total.ICMSTot.vNF = rtl::Currency::FromRaw(vNFRaw);
    nfe.Total.ICMSTot.vICMS = rtl::Currency::FromRaw(18000);
    return nfe;
}

// The component's key over every emission type: only contingency, FS-DA,
// SVC-AN and SVC-RS write their code; the check digit agrees with an
// independent modulus 11.
TEST(ComponentContingencyKey, EveryEmissionType) {
    const struct {
        TnfxTipoEmissao tpEmis;
        char digito;
    } casos[] = {{teNormal, '0'}, {teContingencia, '2'}, {teSCAN, '0'},  {teDPEC, '0'},   {teFSDA, '5'},
                 {teSVCAN, '6'},  {teSVCRS, '7'},        {teSVCSP, '0'}, {teOffLine, '0'}};
    for (const auto &c : casos) {
        SCOPED_TRACE(static_cast<int>(c.tpEmis));
        const std::string chave = TDfxNFe::GerarChaveContingencia(Documento(c.tpEmis, "SP", 10500000));
        ASSERT_EQ(chave.size(), 36u);
        EXPECT_EQ(chave.substr(0, 35), std::string("35") + c.digito + "12345678000195" + "00000000105000" + "1209");
        EXPECT_EQ(chave[35] - '0', DigitoModulo11(chave.substr(0, 35)));
    }
}

// A foreign recipient: state 99 and fourteen zeros; 1234.565 in cents is
// 123456.5, which goes to the even 123456 (no floating point on the way).
TEST(ComponentContingencyKey, ForeignRecipientAndHalfCent) {
    const std::string chave = TDfxNFe::GerarChaveContingencia(Documento(teFSDA, "EX", 12345650));
    EXPECT_EQ(chave.substr(0, 35), "995" + std::string(14, '0') + "00000000123456" + "1209");
    EXPECT_EQ(chave[35] - '0', DigitoModulo11(chave.substr(0, 35)));
}

} // namespace

} // namespace nfe
