// IPI, II, PIS, COFINS and their ST forms, ISSQN, the destination state's
// ICMS share and the returned IPI of one item. Like the ICMS group, these
// compute nothing: they write what the model holds and report what the
// layout refuses.
#include "nfe/writer/tax_groups.h"
#include "nfe/writer/row_helpers.h"

#include <cstdlib>
#include <string>

#include "nfe/document/code_rules.h"
#include "nfe/document/tax_codes.h"
#include "nfe/writer/paired_rows.h"

namespace nfe {

namespace {

using rtl::Currency;

// The decimal sum of two amounts is above zero (computed wide, so that no
// pair of stored amounts can overflow).
bool SomaPositiva(Currency a, Currency b) {
    // The cast is on the first operand, so the second is widened before the addition too; a cast
    // round the finished sum would come too late. Only the sign of the result is used, so a rate
    // may be added to a base. 0 and 5 give true, while 5 and -5 cancel to false.
    return static_cast<__int128>(a.Raw()) + b.Raw() > 0;
}

// Gives a reference into the model, not a copy, so what GerarGrupoIPI assigns through it stays in
// the document. Item must be the index of an existing item.
TDetCollectionItem &DoItem(WriterContext &Ctx, int Item) {
    return Ctx.NFe.Det[Item];
}

// ---------------------------------------------------------------- IPI

using DeIPI = De<TIPI>;

// Compares by position in the enumeration: a new taxed situation declared after ipi01 would be
// written as IPINT and fall under the option for untaxed items.
bool IpiNaoTributado(TnfxCstIpi CST) {
    return CST >= ipi01; // ipi01 to ipi05 and ipi51 to ipi55 follow the taxed ones
}

// These rows come before the situation group, for taxed and untaxed items alike. clEnq is written
// only below layout 4.00. cEnq has a fixed width of three, which the "999" set by GerarGrupoIPI
// fits.
const FieldRow<DeIPI> IpiCabecalho[] = {
    {"O02", "clEnq", tcStr, 1, 5, 0, "Classe de enquadramento do IPI para Cigarros e Bebidas",
     [](const DeIPI &s) { return FieldValue(s.x.clEnq); }, [](const DeIPI &s) { return !s.c.Since(400); }},
    {"O03", "CNPJProd", tcStr, 14, 14, 0, "CNPJ do produtor da mercadoria, quando diferente do emitente",
     [](const DeIPI &s) { return FieldValue(s.x.CNPJProd); }},
    {"O04", "cSelo", tcStr, 1, 60, 0, "Código do selo", [](const DeIPI &s) { return FieldValue(s.x.cSelo); }},
    {"O05", "qSelo", tcInt, 1, 12, 0, "Quantidade de selo de controle",
     [](const DeIPI &s) { return FieldValue(s.x.qSelo); }},
    {"O06", "cEnq", tcStr, 3, 3, 1, "Código de Enquadramento Legal do IPI",
     [](const DeIPI &s) { return FieldValue(s.x.cEnq); }},
};

// Kept apart from the other rows because IPITrib and IPINT both begin with it; in IPINT it is the
// whole content.
const FieldRow<DeIPI> IpiCST[] = {
    {"O09", "CST", tcStr, 2, 2, 1, "Código da situação tributária",
     [](const DeIPI &s) { return FieldValue(CstIpiToStr(s.x.CST)); }},
};

// True selects quantity and unit value, false base and rate. A quantity of 10 with no unit value
// still takes the quantity form.
bool IpiPorQuantidade(const DeIPI &s) {
    return SomaPositiva(s.x.vUnid, s.x.qUnid);
}

// The two pairs carry opposite conditions, so just one pair is written, and vIPI follows in both
// cases. With everything at zero, base and rate are used; with both pairs filled, the quantity
// pair wins and the base is left out.
const FieldRow<DeIPI> IpiTrib[] = {
    {"O11", "qUnid", tcDe4, 1, 16, 1,
     "Quantidade total na unidade padrão para tributação (somente para os produtos tributados por unidade)",
     [](const DeIPI &s) { return FieldValue(s.x.qUnid); }, IpiPorQuantidade},
    {"O12", "vUnid", tcDe4, 1, 15, 1, "Valor por Unidade Tributável",
     [](const DeIPI &s) { return FieldValue(s.x.vUnid); }, IpiPorQuantidade},
    {"O10", "vBC", tcDe2, 1, 15, 1, "Valor da BC do ICMS", [](const DeIPI &s) { return FieldValue(s.x.vBC); },
     [](const DeIPI &s) { return !IpiPorQuantidade(s); }},
    {"O13", "pIPI", tcTaxa, 0, 0, 1, "Alíquota do IPI", [](const DeIPI &s) { return FieldValue(s.x.pIPI); },
     [](const DeIPI &s) { return !IpiPorQuantidade(s); }},
    {"O14", "vIPI", tcDe2, 1, 15, 1, "Valor do Imposto sobre Produtos Industrializados",
     [](const DeIPI &s) { return FieldValue(s.x.vIPI); }},
};

// ---------------------------------------------------------------- II

using DeII = De<TII>;

const FieldRow<DeII> II[] = {
    {"P02", "vBC", tcDe2, 1, 15, 1, "Valor da BC do ICMS", [](const DeII &s) { return FieldValue(s.x.vBc); }},
    {"P03", "vDespAdu", tcDe2, 1, 15, 1, "Valor das despesas aduaneiras",
     [](const DeII &s) { return FieldValue(s.x.vDespAdu); }},
    {"P04", "vII", tcDe2, 1, 15, 1, "Valor do Imposto de Importação",
     [](const DeII &s) { return FieldValue(s.x.vII); }},
    // The layout gives vIOF the ID of vII.
    {"P04", "vIOF", tcDe2, 1, 15, 1, "Valor do Imposto sobre operações Financeiras",
     [](const DeII &s) { return FieldValue(s.x.vIOF); }},
};

// ---------------------------------------------------------------- PIS and COFINS

// PIS and COFINS share their layout; a column picks the names.
enum Coluna { ColunaPIS, ColunaCOFINS };

// A copy of what TPIS and TCOFINS have in common, so that one function writes both. The callers
// fill it by position, and five members in a row have the same type: a changed order would still
// compile and put amounts under the wrong tags.
struct PisCofins {
    int Banda; // 0 by rate, 1 by quantity, 2 not taxed, 3 others
    std::string CST;
    Currency vBC, Aliquota, Valor, qBCProd, vAliqProd;
};

// The values index Grupos and IdGrupos in NomesPisCofins, so their order must match the order of
// the names there.
enum Banda { PorAliquota, PorQuantidade, NaoTributado, Outros };

// The bands follow the enumerations' order: 01 and 02, 03, 04 to 09, then
// 49 up to 99.
template <class E> int BandaDoCST(E CST, E Quantidade, E UltimoNaoTributado) {
    // Depends on the order of the enumeration: with pis03 as Quantidade, pis01 and pis02 end here.
    if (CST < Quantidade)
        return PorAliquota;
    if (CST == Quantidade)
        return PorQuantidade;
    // Only values declared after Quantidade reach this line, so one upper limit is enough: with
    // pis09 as the limit, pis04 is not taxed, while pis49 falls to the others.
    return CST <= UltimoNaoTributado ? NaoTributado : Outros;
}

// Each pair holds PIS first and COFINS second, in the order of Coluna. The row shares its name
// with the member it reads: in GerarPisCofins, &CST means this row and s.CST the text.
const PairedRow<PisCofins> CST{{"Q06", "S06"},
                               {"CST", "CST"},
                               tcStr,
                               2,
                               2,
                               1,
                               {"Código da situação tributária", "Código da situação tributária"},
                               [](const PisCofins &s) { return FieldValue(s.CST); }};
const PairedRow<PisCofins> VBC{{"Q07", "S07"},
                               {"vBC", "vBC"},
                               tcDe2,
                               1,
                               15,
                               1,
                               {"Valor da BC do ICMS", "Valor da BC do ICMS"},
                               [](const PisCofins &s) { return FieldValue(s.vBC); }};
const PairedRow<PisCofins> Aliquota{{"Q08", "S08"},
                                    {"pPIS", "pCOFINS"},
                                    tcTaxa,
                                    0,
                                    0,
                                    1,
                                    {"Alíquota do PIS (em percentual)", "Alíquota da COFINS (em percentual)"},
                                    [](const PisCofins &s) { return FieldValue(s.Aliquota); }};
// From here the IDs of the two taxes no longer run in step: the quantity is Q10 but S09, the
// amount per unit Q11 but S10, the tax itself Q09 but S11. One column cannot be worked out from
// the other.
const PairedRow<PisCofins> QBCProd{
    {"Q10", "S09"}, {"qBCProd", "qBCProd"}, tcDe4, 1, 16, 1, {"BC da CIDE", "BC da CIDE"}, [](const PisCofins &s) {
        return FieldValue(s.qBCProd);
    }};
const PairedRow<PisCofins> VAliqProd{{"Q11", "S10"},
                                     {"vAliqProd", "vAliqProd"},
                                     tcDe4,
                                     1,
                                     15,
                                     1,
                                     {"Valor da alíquota (em reais)", "Valor da alíquota (em reais)"},
                                     [](const PisCofins &s) { return FieldValue(s.vAliqProd); }};
const PairedRow<PisCofins> Valor{
    {"Q09", "S11"}, {"vPIS", "vCOFINS"}, tcDe2, 1, 15, 1, {"Valor do PIS", "Valor do COFINS"}, [](const PisCofins &s) {
        return FieldValue(s.Valor);
    }};

struct NomesPisCofins {
    const char *Grupo, *IdGrupo;
    // Entry i here and entry i of IdGrupos belong together, and i is a Banda: 0 gives PISAliq with
    // Q02, 3 gives PISOutr with Q05.
    const char *Grupos[4];
    const char *IdGrupos[4];
    const char *AlertaOutr;
};
// Indexed by Coluna, so PIS must stay first.
const NomesPisCofins NomesGrupos[2] = {
    {"PIS",
     "Q01",
     {"PISAliq", "PISQtde", "PISNT", "PISOutr"},
     {"Q02", "Q03", "Q04", "Q05"},
     "As TAG <vBC> e <pPIS> não podem ser informadas em conjunto com as TAG <qBCProd> e <vAliqProd>"},
    {"COFINS",
     "S01",
     {"COFINSAliq", "COFINSQtde", "COFINSNT", "COFINSOutr"},
     {"S02", "S03", "S04", "S05"},
     "As TAG <vBC> e <pCOFINS> não podem ser informadas em conjunto com as TAG <qBCProd> e <vAliqProd>"},
};

// Writes the outer group and, inside it, the one group that Banda selects. In the first three
// bands the situation alone fixes the rows, so values of the other form are left out; in the last
// band the filled amounts decide. The early return comes before a group is opened, so none is left
// without its closing.
void GerarPisCofins(WriterContext &Ctx, const PisCofins &s, Coluna c) {
    // Not positive counts as absent, so a negative amount does not bring the group in either.
    const bool zerado = !Positivo(s.vBC) && !Positivo(s.Aliquota) && !Positivo(s.Valor) && !Positivo(s.qBCProd) &&
                        !Positivo(s.vAliqProd);
    // pis04 to pis09, pis49 and pis99 are the situations worth a group
    // without values; an NF-e always carries one.
    const bool semValorComSentido = s.Banda == NaoTributado || s.CST == "49" || s.CST == "99";
    // With a model other than 55, code "01" and no positive amount writes nothing, while "49"
    // still gets its group; for model 55 the same "01" is written.
    if (Ctx.Modelo() != 55 && zerado && !semValorComSentido)
        return;
    const NomesPisCofins &n = NomesGrupos[c];
    TGerador &g = Ctx.Gerador;
    g.wGrupo(n.Grupo, n.IdGrupo);
    g.wGrupo(n.Grupos[s.Banda], n.IdGrupos[s.Banda]);
    const bool porQuantidade = SomaPositiva(s.vAliqProd, s.qBCProd);
    switch (s.Banda) {
    case PorAliquota:
        WritePairedRows(Ctx, s, c, {&CST, &VBC, &Aliquota, &Valor});
        break;
    case PorQuantidade:
        WritePairedRows(Ctx, s, c, {&CST, &QBCProd, &VAliqProd, &Valor});
        break;
    case NaoTributado:
        WritePairedRows(Ctx, s, c, {&CST});
        break;
    default:
        // Both forms being filled is reported but does not stop the writing: with vBC 100.00 and
        // qBCProd 5 the alert is given and the quantity form follows, without the base.
        if (SomaPositiva(s.Aliquota, s.vBC) && porQuantidade)
            g.wAlerta(n.IdGrupos[Outros], n.Grupos[Outros], "Grupo PIS outras operações", n.AlertaOutr);
        // The quantity form has precedence here, the reverse of GerarST. With nothing filled, code
        // "99" takes the base and rate form.
        if (porQuantidade)
            WritePairedRows(Ctx, s, c, {&CST, &QBCProd, &VAliqProd, &Valor});
        else
            WritePairedRows(Ctx, s, c, {&CST, &VBC, &Aliquota, &Valor});
        break;
    }
    // The inner group closes before the outer one. The std::string is needed because the names are
    // C strings, and two pointers cannot be added.
    g.wGrupo("/" + std::string(n.Grupos[s.Banda]));
    g.wGrupo("/" + std::string(n.Grupo));
}

// ---------------------------------------------------------------- PISST and COFINSST

struct PisCofinsST {
    // Filled by position, with the tax last; PisCofins has it before the quantity pair, so an
    // initialiser cannot be moved from one struct to the other.
    Currency vBC, Aliquota, qBCProd, vAliqProd, Valor;
    std::string indSoma; // empty: not set
};

const PairedRow<PisCofinsST> STvBC{{"R02", "T02"},
                                   {"vBC", "vBC"},
                                   tcDe2,
                                   1,
                                   15,
                                   1,
                                   {"Valor da BC do ICMS", "Valor da BC do ICMS"},
                                   [](const PisCofinsST &s) { return FieldValue(s.vBC); }};
const PairedRow<PisCofinsST> STAliquota{{"R03", "T03"},
                                        {"pPIS", "pCOFINS"},
                                        tcTaxa,
                                        0,
                                        0,
                                        1,
                                        {"Alíquota do PIS (em percentual)", "Alíquota da COFINS (em percentual)"},
                                        [](const PisCofinsST &s) { return FieldValue(s.Aliquota); }};
// GerarST also takes the ID and description of this row for its alert about missing values.
const PairedRow<PisCofinsST> STqBCProd{
    {"R04", "T04"}, {"qBCProd", "qBCProd"}, tcDe4, 1, 16, 1, {"BC da CIDE", "BC da CIDE"}, [](const PisCofinsST &s) {
        return FieldValue(s.qBCProd);
    }};
const PairedRow<PisCofinsST> STvAliqProd{{"R05", "T05"},
                                         {"vAliqProd", "vAliqProd"},
                                         tcDe4,
                                         1,
                                         15,
                                         1,
                                         {"Valor da alíquota (em reais)", "Valor da alíquota (em reais)"},
                                         [](const PisCofinsST &s) { return FieldValue(s.vAliqProd); }};
const PairedRow<PisCofinsST> STValor{{"R06", "T06"},
                                     {"vPIS", "vCOFINS"},
                                     tcDe2,
                                     1,
                                     15,
                                     1,
                                     {"Valor do PIS", "Valor do COFINS"},
                                     [](const PisCofinsST &s) { return FieldValue(s.Valor); }};
const PairedRow<PisCofinsST> STindSoma{{"R07", "T07"},
                                       {"indSomaPISST", "indSomaCOFINSST"},
                                       tcStr,
                                       1,
                                       1,
                                       1,
                                       {"Indica se o valor do PIS ST compõe o valor total da NF-e",
                                        "Indica se o valor da COFINS ST compõe o valor total da NF-e"},
                                       [](const PisCofinsST &s) { return FieldValue(s.indSoma); }};

// wAlerta receives the last two in the opposite order, DescricaoAlerta before Alerta.
struct NomesST {
    const char *Grupo, *Id, *Alerta, *DescricaoAlerta;
};
const NomesST NomesGruposST[2] = {
    {"PISST", "R01", "As TAG <vBC> e <pPIS> não podem ser informadas em conjunto com as TAG <qBCProd> e <vAliqProd>",
     "Grupo PIS outras operações"},
    {"COFINSST", "T01",
     "As TAG <vBC> e <pCOFINS> não podem ser informadas em conjunto com as TAG <qBCProd> e <vAliqProd>",
     "Grupo de COFINS Substituição Tributária"},
};

// Writes PISST or COFINSST when at least one amount is positive. There is no situation code to
// pick the form, so the filled amounts pick it.
void GerarST(WriterContext &Ctx, const PisCofinsST &s, Coluna c) {
    if (!Positivo(s.vBC) && !Positivo(s.Aliquota) && !Positivo(s.qBCProd) && !Positivo(s.vAliqProd) &&
        !Positivo(s.Valor))
        return;
    const NomesST &n = NomesGruposST[c];
    TGerador &g = Ctx.Gerador;
    const bool porAliquota = SomaPositiva(s.Aliquota, s.vBC);
    const bool porQuantidade = SomaPositiva(s.vAliqProd, s.qBCProd);
    if (porAliquota && porQuantidade)
        g.wAlerta(n.Id, n.Grupo, n.DescricaoAlerta, n.Alerta);
    g.wGrupo(n.Grupo, n.Id);
    // The rate form has precedence: with vBC 100.00 and qBCProd 5, base, rate and tax are written
    // after the alert, and the quantity is not.
    if (porAliquota) {
        WritePairedRows(Ctx, s, c, {&STvBC, &STAliquota, &STValor});
    } else {
        // With only the amount filled there is no base to tell. The quantity
        // form keeps the amount with zeros where the schema accepts them (a
        // zero vBC it refuses), and says what is missing.
        if (!porQuantidade)
            g.wAlerta(STqBCProd.ID[c], "qBCProd", STqBCProd.Description[c], "Nenhum valor informado");
        WritePairedRows(Ctx, s, c, {&STqBCProd, &STvAliqProd, &STValor});
    }
    // An empty text drops the row instead of writing it empty; the callers pass one when the
    // model's indicator is the "none" value.
    if (Ctx.Since(400) && !s.indSoma.empty())
        WritePairedRows(Ctx, s, c, {&STindSoma});
    g.wGrupo("/" + std::string(n.Grupo));
}

// ---------------------------------------------------------------- ISSQN

using DeISSQN = De<TISSQN>;

// Serves as the condition of the rows that start with 3.10. In NumeroItemServico a parameter of
// the same name hides this function, so there the name is a plain bool.
bool Desde310(const DeISSQN &s) {
    return s.c.Since(310);
}

// The number of the service-list item: "14.01" is 1401 from 3.10, and before
// it the code is the number itself; 0 when it is none.
int NumeroItemServico(const std::string &cListServ, bool Desde310) {
    // From 3.10 the character at index 2 is skipped whatever it is: "07.02" gives "0702" and then
    // 702, but "7.02" gives "7.2", which the test below turns into 0. The size test keeps
    // substr(3, 2) from a text of fewer than three characters, where it would throw.
    const std::string digitos =
        Desde310 ? cListServ.substr(0, 2) + (cListServ.size() > 3 ? cListServ.substr(3, 2) : "") : cListServ;
    // A letter, sign, blank or dot gives 0 here and never reaches atoi, which would read the
    // leading digits and ignore the rest.
    if (digitos.empty() || digitos.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    // Nine digits at most: 999999999 fits a 32-bit int, and atoi has no defined result beyond its
    // range.
    return std::atoi(digitos.substr(0, 9).c_str());
}

// Returns nullptr for no complaint, as the rows expect, and does so when the option is off or the
// code is empty. The 0 that NumeroItemServico gives for an unreadable code is passed to
// ItemServicoValido like any other number.
const char *ListaServicoInvalida(const DeISSQN &s) {
    if (!s.c.Opcoes.ValidarListaServicos() || s.x.cListServ.empty())
        return nullptr;
    return Verificar(ItemServicoValido(NumeroItemServico(s.x.cListServ, s.c.Since(310))));
}

// After its value a row may have a condition and then a check; nullptr holds the place of a
// missing condition, as for cMunFG. cListServ stands twice with opposite conditions, so one of the
// two is used: three or four characters below 3.10, five from it on. cSitTrib and vDeducao share
// U07 but never meet, as the first needs a layout from 2.00 and below 3.00.
const FieldRow<DeISSQN> ISSQN[] = {
    {"U02", "vBC", tcDe2, 1, 15, 1, "Valor da Base de Cálculo do ISSQN",
     [](const DeISSQN &s) { return FieldValue(s.x.vBC); }},
    {"U03", "vAliq", tcTaxa, 0, 0, 1, "Alíquota", [](const DeISSQN &s) { return FieldValue(s.x.vAliq); }},
    {"U04", "vISSQN", tcDe2, 1, 15, 1, "Valor do Imposto sobre Serviço de Qualquer Natureza",
     [](const DeISSQN &s) { return FieldValue(s.x.vISSQN); }},
    {"U05", "cMunFG", tcInt, 7, 7, 1, "Código do Município FG", [](const DeISSQN &s) { return FieldValue(s.x.cMunFG); },
     nullptr, [](const DeISSQN &s) { return Verificar(CodigoMunicipioValido(s.x.cMunFG)); }},
    {"U06", "cListServ", tcStr, 3, 4, 1, "Lista Prestação de Serviços",
     [](const DeISSQN &s) { return FieldValue(s.x.cListServ); }, [](const DeISSQN &s) { return !Desde310(s); },
     ListaServicoInvalida},
    {"U06", "cListServ", tcStr, 5, 5, 1, "Lista Prestação de Serviços",
     [](const DeISSQN &s) { return FieldValue(s.x.cListServ); }, Desde310, ListaServicoInvalida},
    {"U07", "cSitTrib", tcStr, 1, 1, 1, "Código de Tributação do ISSQN",
     [](const DeISSQN &s) { return FieldValue(ISSQNcSitTribToStr(s.x.cSitTrib)); },
     [](const DeISSQN &s) { return s.c.Since(200) && !s.c.Since(300); }},
    {"U07", "vDeducao", tcDe2, 1, 15, 0, "Valor da Dedução", [](const DeISSQN &s) { return FieldValue(s.x.vDeducao); },
     Desde310},
    {"U08", "vOutro", tcDe2, 1, 15, 0, "Valor Outras Deduções", [](const DeISSQN &s) { return FieldValue(s.x.vOutro); },
     Desde310},
    {"U09", "vDescIncond", tcDe2, 1, 15, 0, "Valor Desconto Incondicionado",
     [](const DeISSQN &s) { return FieldValue(s.x.vDescIncond); }, Desde310},
    {"U10", "vDescCond", tcDe2, 1, 15, 0, "Valor Desconto Condicionado",
     [](const DeISSQN &s) { return FieldValue(s.x.vDescCond); }, Desde310},
    {"U12", "vISSRet", tcDe2, 1, 15, 0, "Valor Retenção ISS", [](const DeISSQN &s) { return FieldValue(s.x.vISSRet); },
     Desde310},
    {"U13", "indISS", tcStr, 1, 1, 1, "Indicador da Exigibilidade do ISS",
     [](const DeISSQN &s) { return FieldValue(indISSToStr(s.x.indISS)); }, Desde310},
    {"U14", "cServico", tcStr, 1, 20, 0, "Código do Serviço", [](const DeISSQN &s) { return FieldValue(s.x.cServico); },
     Desde310},
    {"U15", "cMun", tcInt, 1, 7, 0, "Código do Município", [](const DeISSQN &s) { return FieldValue(s.x.cMun); },
     Desde310},
    {"U16", "cPais", tcInt, 1, 4, 0, "Código do País", [](const DeISSQN &s) { return FieldValue(s.x.cPais); },
     Desde310},
    {"U17", "nProcesso", tcStr, 1, 30, 0, "Número do Processo",
     [](const DeISSQN &s) { return FieldValue(s.x.nProcesso); }, Desde310},
    {"U18", "indIncentivo", tcStr, 1, 1, 1, "Indicador de Incentivo Fiscal",
     [](const DeISSQN &s) { return FieldValue(indIncentivoToStr(s.x.indIncentivo)); }, Desde310},
};

// ---------------------------------------------------------------- ICMSUFDest

using DeUFDest = De<TICMSUFDest>;

// vBCFCPUFDest is the only row tied to a layout, 4.00 and later.
const FieldRow<DeUFDest> ICMSUFDest[] = {
    {"NA03", "vBCUFDest", tcDe2, 1, 15, 1, "Valor da BC do ICMS na UF do destinatário",
     [](const DeUFDest &s) { return FieldValue(s.x.vBCUFDest); }},
    {"NA04", "vBCFCPUFDest", tcDe2, 1, 15, 1, "Valor da BC do ICMS na UF do destinatário",
     [](const DeUFDest &s) { return FieldValue(s.x.vBCFCPUFDest); }, [](const DeUFDest &s) { return s.c.Since(400); }},
    {"NA05", "pFCPUFDest", tcTaxa, 0, 0, 1, "Alíquota do ICMS realtivo ao Fundo de Combate à Pobreza",
     [](const DeUFDest &s) { return FieldValue(s.x.pFCPUFDest); }},
    {"NA07", "pICMSUFDest", tcTaxa, 0, 0, 1, "Alíquota interna da UF do destinatário",
     [](const DeUFDest &s) { return FieldValue(s.x.pICMSUFDest); }},
    // The interstate rates are whole numbers: two decimals in every layout.
    {"NA09", "pICMSInter", tcDe2, 1, 5, 1, "Alíquota interestadual das UF envolvidas",
     [](const DeUFDest &s) { return FieldValue(s.x.pICMSInter); }},
    {"NA11", "pICMSInterPart", tcTaxa, 0, 0, 1, "Percentual provisório de partilha entre os Estados",
     [](const DeUFDest &s) { return FieldValue(s.x.pICMSInterPart); }},
    {"NA13", "vFCPUFDest", tcDe2, 1, 15, 1, "Valor do ICMS realtivo ao Fundo de Combate à Pobreza",
     [](const DeUFDest &s) { return FieldValue(s.x.vFCPUFDest); }},
    {"NA15", "vICMSUFDest", tcDe2, 1, 15, 1, "Valor do ICMS de partilha para a UF do destinatário",
     [](const DeUFDest &s) { return FieldValue(s.x.vICMSUFDest); }},
    {"NA17", "vICMSUFRemet", tcDe2, 1, 15, 1, "Valor do ICMS de partilha para a UF do remetente",
     [](const DeUFDest &s) { return FieldValue(s.x.vICMSUFRemet); }},
};

// ---------------------------------------------------------------- impostoDevol

using DeDevol = De<TDetCollectionItem>;

// The source is the whole item because pDevol and vIPIDevol are members of the item itself, not of
// its Imposto.
const FieldRow<DeDevol> Devolucao[] = {
    {"U51", "pDevol", tcDe2, 1, 5, 1, "Percentual da Mercadoria Devolvida",
     [](const DeDevol &s) { return FieldValue(s.x.pDevol); }},
};
const FieldRow<DeDevol> IPIDevolvido[] = {
    {"U61", "vIPIDevol", tcDe2, 1, 15, 1, "Valor do IPI Devolvido",
     [](const DeDevol &s) { return FieldValue(s.x.vIPIDevol); }},
};

} // namespace

// Leaves model and output untouched in three cases, tested first: a model other than 55, an
// untaxed item when its option is off, and an IPI with nothing filled. Otherwise it writes the
// common fields and then either IPINT or IPITrib.
void GerarGrupoIPI(WriterContext &Ctx, int Item) {
    TIPI &ipi = DoItem(Ctx, Item).Imposto.IPI;
    if (Ctx.Modelo() != 55)
        return;
    const bool naoTributado = IpiNaoTributado(ipi.CST);
    if (naoTributado && !Ctx.Opcoes.GerarTagIPIparaNaoTributado())
        return;
    // Only ipi00 can count as not filled: ipi50 with no amounts still gets its group.
    if (ipi.cEnq.empty() && ipi.CST == ipi00 && !Positivo(ipi.vBC) && !Positivo(ipi.qUnid) && !Positivo(ipi.vUnid) &&
        !Positivo(ipi.pIPI) && !Positivo(ipi.vIPI))
        return;
    // The default for cEnq must come after the test above; set earlier, it would make that test
    // fail for every item and give each empty IPI a group.
    TGerador &g = Ctx.Gerador;
    // The code written for an empty one is kept, so that the model reads
    // what the document holds and a second run writes the same.
    if (ipi.cEnq.empty())
        ipi.cEnq = "999";
    const DeIPI s{Ctx, ipi};
    g.wGrupo("IPI", "O01");
    WriteRows(Ctx, s, IpiCabecalho);
    if (naoTributado) {
        g.wGrupo("IPINT", "O08");
        WriteRows(Ctx, s, IpiCST);
        g.wGrupo("/IPINT");
    } else {
        if (SomaPositiva(ipi.pIPI, ipi.vBC) && IpiPorQuantidade(s))
            g.wAlerta("O07", "IPITrib", "IPI Tributável",
                      "As TAG <vBC> e <pIPI> não podem ser informadas em conjunto com as TAG <qUnid> e <vUnid>");
        g.wGrupo("IPITrib", "O07");
        WriteRows(Ctx, s, IpiCST);
        WriteRows(Ctx, s, IpiTrib);
        g.wGrupo("/IPITrib");
    }
    g.wGrupo("/IPI");
}

void GerarGrupoII(WriterContext &Ctx, int Item) {
    const TDetCollectionItem &det = DoItem(Ctx, Item);
    const TII &ii = det.Imposto.II;
    // A CFOP that starts with 3 marks an import, for which the group is written even without
    // amounts: "3102" with zeros gets its II, "5102" with zeros does not.
    const bool importacao = !det.Prod.CFOP.empty() && det.Prod.CFOP[0] == '3';
    if (!Positivo(ii.vBc) && !Positivo(ii.vDespAdu) && !Positivo(ii.vII) && !Positivo(ii.vIOF) && !importacao)
        return;
    Ctx.Gerador.wGrupo("II", "P01");
    WriteRows(Ctx, DeII{Ctx, ii}, II);
    Ctx.Gerador.wGrupo("/II");
}

void GerarGrupoPIS(WriterContext &Ctx, int Item) {
    const TPIS &p = DoItem(Ctx, Item).Imposto.PIS;
    // The order is that of PisCofins, with vPIS ahead of the quantity pair. pis03 and pis09 are
    // the limits that BandaDoCST needs for this enumeration.
    GerarPisCofins(Ctx,
                   {BandaDoCST(p.CST, pis03, pis09), CstPisToStr(p.CST), p.vBC, p.pPIS, p.vPIS, p.qBCProd, p.vAliqProd},
                   ColunaPIS);
}

void GerarGrupoCOFINS(WriterContext &Ctx, int Item) {
    const TCOFINS &c = DoItem(Ctx, Item).Imposto.COFINS;
    // The same steps with the COFINS enumeration, where cof03 and cof09 are the limits.
    GerarPisCofins(
        Ctx,
        {BandaDoCST(c.CST, cof03, cof09), CstCofinsToStr(c.CST), c.vBC, c.pCOFINS, c.vCOFINS, c.qBCProd, c.vAliqProd},
        ColunaCOFINS);
}

void GerarGrupoPISST(WriterContext &Ctx, int Item) {
    const TPISST &p = DoItem(Ctx, Item).Imposto.PISST;
    // The order is that of PisCofinsST, with vPIS last. ispNenhum becomes an empty text without a
    // call to IndSomaPISSTToStr, and GerarST reads that as not set.
    GerarST(Ctx,
            {p.vBc, p.pPis, p.qBCProd, p.vAliqProd, p.vPIS,
             p.indSomaPISST == ispNenhum ? std::string() : IndSomaPISSTToStr(p.indSomaPISST)},
            ColunaPIS);
}

void GerarGrupoCOFINSST(WriterContext &Ctx, int Item) {
    const TCOFINSST &c = DoItem(Ctx, Item).Imposto.COFINSST;
    GerarST(Ctx,
            {c.vBC, c.pCOFINS, c.qBCProd, c.vAliqProd, c.vCOFINS,
             c.indSomaCOFINSST == iscNenhum ? std::string() : IndSomaCOFINSSTToStr(c.indSomaCOFINSST)},
            ColunaCOFINS);
}

void GerarGrupoISSQN(WriterContext &Ctx, int Item) {
    const TISSQN &iss = DoItem(Ctx, Item).Imposto.ISSQN;
    // Deductions, retention, cServico and the other fields from 3.10 are not looked at here: on
    // their own they do not bring the group in. A cMunFG of zero or less counts as not set.
    if (!Positivo(iss.vBC) && !Positivo(iss.vAliq) && !Positivo(iss.vISSQN) && iss.cMunFG <= 0 && iss.cListServ.empty())
        return;
    Ctx.Gerador.wGrupo("ISSQN", "U01");
    WriteRows(Ctx, DeISSQN{Ctx, iss}, ISSQN);
    Ctx.Gerador.wGrupo("/ISSQN");
}

void GerarGrupoICMSUFDest(WriterContext &Ctx, int Item) {
    Ctx.Gerador.wGrupo("ICMSUFDest", "NA01");
    AlertBeforeLayout(Ctx, Layout300, "NA01", "ICMSUFDest", "Informação do ICMS Interestadual");
    WriteRows(Ctx, DeUFDest{Ctx, DoItem(Ctx, Item).Imposto.ICMSUFDest}, ICMSUFDest);
    Ctx.Gerador.wGrupo("/ICMSUFDest");
}

// Writes two nested groups: pDevol in the outer one, then an inner IPI group under U60, separate
// from the item's own IPI under O01. The 4.00 TXT records UA and UA3 are keyed by these two IDs,
// U50 and U60.
void GerarGrupoImpostoDevol(WriterContext &Ctx, int Item) {
    const DeDevol s{Ctx, DoItem(Ctx, Item)};
    TGerador &g = Ctx.Gerador;
    g.wGrupo("impostoDevol", "U50");
    AlertBeforeLayout(Ctx, Layout300, "U50", "impostoDevol", "Informação do Imposto devolvido");
    WriteRows(Ctx, s, Devolucao);
    g.wGrupo("IPI", "U60");
    WriteRows(Ctx, s, IPIDevolvido);
    g.wGrupo("/IPI");
    g.wGrupo("/impostoDevol");
}

} // namespace nfe
