/*
 * Builds the 35-character body of the key field by field from the document, then appends the digit
 * computed over it. The order and widths of the appends are the key's layout: 2, 1, 14, 14, 1, 1
 * and 2 characters, then the digit.
 */
#include "nfe/document/contingency_key.h"

#include "platform/rtl/ascii_text.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace {

constexpr std::string_view Pesos = "43298765432987654329876543298765432";

// The first two digits of a municipality code; a code too short to have
// them (a document without the code) is padded so the key keeps its width.
std::string DoisPrimeiros(int cMun) {
    return rtl::ZerosEsquerda(std::to_string(cMun).substr(0, 2), 2);
}

// The amount in cents, halves going to the even neighbour.
std::int64_t Centavos(rtl::Currency Valor) {
    constexpr std::int64_t passo = rtl::Currency::Scale / 100;
    const std::int64_t raw = Valor.Raw();
    std::int64_t q = raw / passo;
    std::int64_t r = raw % passo;
    // Division truncates toward zero, so a negative amount is moved to the lower cent with a
    // positive remainder; the half test then works for both signs. With a `passo` of 100, 250
    // stays at 2, 350 rises to 4 and -250 becomes -2.
    if (r < 0) {
        r += passo;
        --q;
    }
    if (2 * r > passo || (2 * r == passo && q % 2 != 0))
        ++q;
    return q;
}

} // namespace

int GerarDigitoContingencia(std::string_view Corpo) {
    int soma = 0;
    for (std::size_t i = 0; i < Pesos.size() && i < Corpo.size(); ++i) {
        const char c = Corpo[i];
        if (c < '0' || c > '9')
            return 0;
        soma += (c - '0') * (Pesos[i] - '0');
    }
    const int resto = soma % 11;
    return resto <= 1 ? 0 : 11 - resto;
}

std::string GerarChaveContingencia(const TNFe &FNFe) {
    const bool exterior = FNFe.Dest.EnderDest.UF == "EX";
    std::string chave;
    // A recipient abroad has neither state code nor document number in the key: 99 stands for the
    // state here and zeros for the recipient below, whatever `tpNF` says.
    if (exterior)
        chave = "99";
    else if (FNFe.Ide.tpNF == tnSaida)
        chave = DoisPrimeiros(FNFe.Dest.EnderDest.cMun);
    else
        chave = DoisPrimeiros(FNFe.Emit.EnderEmit.cMun);

    const TnfxTipoEmissao tipo = FNFe.Ide.tpEmis;
    const bool comTipo = tipo == teContingencia || tipo == teFSDA || tipo == teSVCAN || tipo == teSVCRS;
    chave += comTipo ? TipoEmissaoToStr(tipo) : "0";

    chave += exterior ? std::string(14, '0') : rtl::ZerosEsquerda(rtl::TrimControls(FNFe.Dest.CNPJCPF), 14);

    std::string valor = rtl::ZerosEsquerda(std::to_string(Centavos(FNFe.Total.ICMSTot.vNF)), 14);
    chave += valor.substr(valor.size() - 14);

    chave += FNFe.Total.ICMSTot.vICMS.Raw() != 0 ? "1" : "2";
    chave += FNFe.Total.ICMSTot.vST.Raw() != 0 ? "1" : "2";

    rtl::Word ano = 0, mes = 0, dia = 0;
    rtl::DecodeDate(FNFe.Ide.dEmi, ano, mes, dia);
    chave += rtl::ZerosEsquerda(static_cast<std::int64_t>(dia), 2);

    chave += std::to_string(GerarDigitoContingencia(chave));
    return chave;
}

} // namespace nfe
