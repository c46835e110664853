/*
 * Gives the document model its behaviour beyond plain storage: version and country defaults, fuel
 * text, copying and loading from XML. Attribute text and copies both take the version through
 * Versao, so an unset one counts as 2.00 in each. Loading runs a reader bound to the document
 * itself.
 */
#include "nfe/document/nfe_model.h"

#include <cstdlib>

#include "nfe/document/nfe_reader.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

double TInfNFe::Versao() const {
    return FVersao > 0 ? FVersao : 2.0;
}

std::string TInfNFe::VersaoStr() const {
    return "versao=\"" + rtl::NumeroParaTexto(Versao(), '.', "#0.00") + "\"";
}

void TInfNFe::Assign(const TInfNFe &Source) {
    ID = Source.ID;
    FVersao = Source.Versao();
}

std::string TveicProd::CombDescricao() const {
    static constexpr const char *textos[] = {
        "01 - ALCOOL",
        "02 - GASOLINA",
        "03 - DIESEL",
        "04 - GASOGENIO",
        "05 - GAS METANO",
        "06 - ELETRICO/FONTE INTERNA",
        "07 - ELETRICO/FONTE EXTERNA",
        "08 - GASOL/GAS NATURAL COMBUSTIVEL",
        "09 - ALCOOL/GAS NATURAL COMBUSTIVEL",
        "10 - DIESEL/GAS NATURAL COMBUSTIVEL",
        "11 - VIDE/CAMPO/OBSERVACAO",
        "12 - ALCOOL/GAS NATURAL VEICULAR",
        "13 - GASOLINA/GAS NATURAL VEICULAR",
        "14 - DIESEL/GAS NATURAL VEICULAR",
        "15 - GAS NATURAL VEICULAR",
        "16 - ALCOOL/GASOLINA",
        "17 - GASOLINA/ALCOOL/GAS NATURAL",
        "18 - GASOLINA/ELETRICO",
    };
    // A code that is not an integer counts as 0, which has no text.
    std::int64_t codigo = 0;
    // Nine characters at most keep the number within a 32-bit long, so strtol cannot overflow.
    if (!tpComb.empty() && tpComb.size() <= 9) {
        char *fim = nullptr;
        const long v = std::strtol(tpComb.c_str(), &fim, 10);
        // strtol skips leading blanks by itself, hence the separate search; "2" and "02" both give
        // 2, while "2A" stays 0.
        if (fim && *fim == '\0' && tpComb.find_first_of(" \t\r\n") == std::string::npos)
            codigo = v;
    }
    if (codigo >= 1 && codigo <= 18)
        return textos[codigo - 1];
    return tpComb;
}

TNFe::TNFe() {
    Emit.EnderEmit.cPais = 1058;
    Emit.EnderEmit.xPais = "BRASIL";
    Dest.EnderDest.cPais = 1058;
    Dest.EnderDest.xPais = "BRASIL";
}

void TNFe::Assign(const TNFe &Source) {
    if (this == &Source)
        return;
    *this = Source;
    // Must follow the memberwise copy, which brings over the raw version: a stored 0 becomes 2.0
    // here.
    infNFe.Assign(Source.infNFe);
}

void TNFe::SetXMLString(std::string_view XML) {
    TNFeR leitor(*this);
    leitor.Leitor().SetArquivo(rtl::DecodeTextFile(std::string(XML)));
    leitor.LerXml();
}

} // namespace nfe
