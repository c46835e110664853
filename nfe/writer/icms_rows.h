// What the ICMS tables of both regimes share: the item's ICMS as the rows
// read it, the condition letters, the value readers and the descriptions
// that every field carries into its alert lines.
#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "nfe/document/nfe_taxes.h"
#include "nfe/writer/icms_group.h"
#include "nfe/writer/row_helpers.h"

namespace nfe::icms {

// The item's ICMS with the meaning its situation gives to the lower-case
// condition letters of its table.
struct Icms {
    const WriterContext &Ctx;
    const TICMS &I;
    bool (*Letra)(char, const Icms &) = nullptr;
};

// A row's condition: every letter must hold. Upper-case letters and digits
// mean the same in every table: '4' layout 4.00 or later, 'R' the Rejeição
// 938 switch is on, 'N' it is off. Lower-case letters are the situation's.
template <char... L> bool Se(const Icms &x) {
    auto vale = [&x](char letra) {
        switch (letra) {
        case '4':
            return x.Ctx.Since(400);
        case 'R':
            return DeveGerarTagRejeicao938(x.Ctx);
        case 'N':
            return !DeveGerarTagRejeicao938(x.Ctx);
        default:
            return x.Letra(letra, x);
        }
    };
    return (vale(L) && ...);
}

// A situation's letter that its table does not use is a slip in the tables.
[[noreturn]] inline bool LetraDesconhecida(char Letra) {
    throw std::logic_error(std::string("ICMS row condition without a meaning: ") + Letra);
}

template <auto Campo> FieldValue Valor(const Icms &x) {
    return FieldValue(x.I.*Campo);
}
template <auto Campo, auto Codigo> FieldValue CodigoDe(const Icms &x) {
    return FieldValue(Codigo(x.I.*Campo));
}

using Linha = FieldRow<Icms>;

struct DescricaoDeTag {
    std::string_view Tag;
    const char *Descricao;
    const char *NoICMSST = nullptr; // another description inside ICMSST
};

// Every ICMS field's description, by tag, in both regimes.
inline constexpr DescricaoDeTag Descricoes[] = {
    {"orig", "Origem da mercadoria"},
    {"CST", "Código da situação tributária"},
    {"modBC", "Modalidade de determinação da BC do ICMS"},
    {"pRedBC", "Percentual da Redução de BC"},
    {"vBC", "Valor da BC do ICMS"},
    {"pICMS", "Alíquota do imposto"},
    {"vICMS", "Valor do ICMS"},
    {"vICMSOp", "Valor do ICMS"},
    {"pDif", "Alíquota do imposto"},
    {"vICMSDif", "Valor do ICMS"},
    {"vBCFCP", "Valor da Base de Cálculo do FCP"},
    {"pFCP", "Percentual do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"},
    {"vFCP", "Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"},
    {"pFCPDif", "Percentual do diferimento do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"},
    {"vFCPDif", "Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP) diferido"},
    {"vFCPEfet", "Valor efetivo do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"},
    {"modBCST", "Modalidade de determinação da BC do ICMS ST"},
    {"pMVAST", "Percentual da margem de valor Adicionado do ICMS ST"},
    {"pRedBCST", "Percentual da Redução de BC do ICMS ST"},
    {"vBCST", "Valor da BC do ICMS ST"},
    {"pICMSST", "Alíquota do imposto do ICMS ST"},
    {"vICMSST", "Valor do ICMS Substituição Tributaria"},
    {"vBCFCPST", "Valor da Base de Cálculo do FCP por Substituição Tributária"},
    {"pFCPST", "Percentual do FCP retido por Substituição Tributária"},
    {"vFCPST", "Valor do FCP retido por Substituição Tributária"},
    {"pBCOp", "Percentual da BC operação própria"},
    {"UFST", "UF para qual é devido o ICMS ST"},
    {"vICMSDeson", "Valor do ICMS Desoneração"},
    {"motDesICMS", "Motivo da desoneração do ICMS"},
    {"vICMSSTDeson", "Valor do ICMS- ST desonerado"},
    {"motDesICMSST", "Motivo da desoneração do ICMS- ST"},
    {"vBCSTRet", "Valor da BC do ICMS ST Retido", "BC do ICMS ST retido"},
    {"pST", "Alíquota suportada pelo Consumidor Final"},
    {"vICMSSubstituto", "Valor do ICMS Substituto"},
    {"vICMSSTRet", "Valor do ICMS Substituição Tributaria Retido"},
    {"vBCFCPSTRet", "Valor da Base de Cálculo do FCP por Substituição Tributária", "Valor da Base de Cálculo do FCP"},
    {"pFCPSTRet", "Percentual do FCP retido anteriormente por Substituição Tributária",
     "Percentual do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"},
    {"vFCPSTRet", "Valor do FCP retido por Substituição Tributária",
     "Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"},
    {"vBCSTDest", "BC do ICMS ST da UF de destino"},
    {"vICMSSTDest", "BC do ICMS ST da UF de destino"},
    {"pRedBCEfet", "Percentual de redução da base de cálculo efetiva"},
    {"vBCEfet", "Valor da base de cálculo efetiva"},
    {"pICMSEfet", "Alíquota do ICMS efetiva"},
    {"vICMSEfet", "Valor do ICMS efetivo"},
    {"CSOSN", "Código de Situação da Operação – Simples Nacional"},
    {"pCredSN", "Alíquota aplicável de cálculo do crédito (Simples Nacional)."},
    {"vCredICMSSN",
     "Valor crédito do ICMS que pode ser aproveitado nos termos do art. 23 da LC 123 (Simples Nacional)"},
};

// Evaluated while the tables are built, so that a tag missing here stops
// the build instead of writing a field without its description.
consteval const char *D(std::string_view Tag, bool ICMSST = false) {
    for (const DescricaoDeTag &d : Descricoes) {
        if (d.Tag == Tag)
            return ICMSST && d.NoICMSST != nullptr ? d.NoICMSST : d.Descricao;
    }
    throw "ICMS tag without a description";
}

// The tax-substitution rows N18 to N23d, alike in seven situations of both
// regimes. Condicao is the condition of the rows N18 to N23 (nullptr:
// none); the FCP-ST rows N23a to N23d hold under the situation's letter
// 's' and are required when written unless FcpST is 0; MargemComoValor
// writes pMVAST as a value of up to five digits, as ICMS90 does, instead of
// a rate.
constexpr std::array<Linha, 9> LinhasST(bool (*Condicao)(const Icms &), int FcpST, bool MargemComoValor = false) {
    using T = TICMS;
    const RowType margem = MargemComoValor ? tcDe2 : tcTaxa;
    const int margemMin = MargemComoValor ? 1 : 0, margemMax = MargemComoValor ? 5 : 0;
    return {{
        {"N18", "modBCST", tcStr, 1, 1, 1, D("modBCST"), CodigoDe<&T::modBCST, DeterminacaoBaseIcmsSTToStr>, Condicao},
        {"N19", "pMVAST", margem, margemMin, margemMax, 0, D("pMVAST"), Valor<&T::pMVAST>, Condicao},
        {"N20", "pRedBCST", tcTaxa, 0, 0, 0, D("pRedBCST"), Valor<&T::pRedBCST>, Condicao},
        {"N21", "vBCST", tcDe2, 1, 15, 1, D("vBCST"), Valor<&T::vBCST>, Condicao},
        {"N22", "pICMSST", tcTaxa, 0, 0, 1, D("pICMSST"), Valor<&T::pICMSST>, Condicao},
        {"N23", "vICMSST", tcDe2, 1, 15, 1, D("vICMSST"), Valor<&T::vICMSST>, Condicao},
        {"N23a", "vBCFCPST", tcDe2, 1, 15, FcpST, D("vBCFCPST"), Valor<&T::vBCFCPST>, Se<'s'>},
        {"N23b", "pFCPST", tcTaxa, 0, 0, FcpST, D("pFCPST"), Valor<&T::pFCPST>, Se<'s'>},
        {"N23d", "vFCPST", tcDe2, 1, 15, FcpST, D("vFCPST"), Valor<&T::vFCPST>, Se<'s'>},
    }};
}

// One table of the rows of its parts, in order.
template <std::size_t... N> constexpr auto Juntar(const std::array<Linha, N> &...Partes) {
    const std::pair<const Linha *, std::size_t> partes[] = {{Partes.data(), N}...};
    auto linha = [&partes](std::size_t Indice) -> Linha {
        for (const auto &[inicio, tamanho] : partes) {
            if (Indice < tamanho)
                return inicio[Indice];
            Indice -= tamanho;
        }
        throw "ICMS row outside its table";
    };
    return [&linha]<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<Linha, sizeof...(I)>{linha(I)...};
    }
    (std::make_index_sequence<(N + ...)>());
}

// The head's origin row, the same in both regimes.
inline constexpr Linha Origem{"N11", "orig", tcStr, 1, 1, 1, D("orig"), CodigoDe<&TICMS::orig, OrigemMercadoriaToStr>};

// The simple national branch: the ICMSSN group chosen by the CSOSN.
void GerarSimplesNacional(WriterContext &Ctx, const TICMS &ICMS);

} // namespace nfe::icms
