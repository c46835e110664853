// The items: one det per item of the model, with the product, its specific
// groups, the taxes and the returned IPI. The tax groups themselves are the
// ICMS and tax steps; this decides which of them an item gets. Numbers come
// from the model: the writer never renumbers an item.
#include <string>
#include <string_view>

#include "lookups/validator.h"
#include "nfe/document/access_key.h"
#include "nfe/document/code_rules.h"
#include "nfe/document/dfe_utilities.h"
#include "nfe/document/identification_codes.h"
#include "nfe/document/nfe_enums.h"
#include "nfe/document/tax_codes.h"
#include "nfe/writer/group_writers.h"
#include "nfe/writer/icms_group.h"
#include "nfe/writer/row_helpers.h"
#include "nfe/writer/tax_groups.h"

namespace nfe {

namespace {

using rtl::Currency;

// One constant serves both as the value stored in the model and as the text compared later, so the
// placeholder that GerarGTIN writes is also the one it exempts from validation.
constexpr std::string_view SemGTIN = "SEM GTIN";
constexpr const char *LimiteItem = "Numero do item";
// The cProdANP value that GLP400 tests for. With layout 4.00 it turns on the three GLP shares and
// vPart.
constexpr int ProdutoGLP = 210203001;

// An ANVISA code of six characters is only accepted as "ISENTO": the
// registry's codes have thirteen.
bool CodigoANVISAAceito(std::string_view Codigo) {
    // Only a length of six is judged here: "ABC123" and "isento" are refused, "ISENTO" passes.
    // Other lengths return true and are left to the minimum of 6 and maximum of 13 in the K01a
    // row.
    return Caracteres(Codigo) != 6 || Codigo == "ISENTO";
}

using DeProd = De<TProd>;

// The test uses the item's own number, not its place in the collection. If the first entry is
// numbered 5 and the second 1, it is the second one that matches.
bool Homologacao65PrimeiroItem(const DeProd &s) {
    return s.c.Modelo() == 65 && s.c.NFe.Ide.tpAmb == taHomologacao && s.x.nItem == 1;
}

// Counts digits only, so a CEST holding nothing but dots or blanks is treated as absent. From
// layout 4.00 this one test decides on CEST, indEscala and CNPJFab together.
bool TemCEST(const DeProd &s) {
    return !rtl::SomenteDigitos(s.x.CEST).empty();
}

// The product's fields are split over several tables because GerarProd has to place cEAN, NVE,
// cEANTrib and the specific groups between them. Each row gives ID, tag, type, minimum and maximum
// size, minimum occurrence, description and value, then optionally a condition for using the row
// and a check that returns an alert text, or null when there is nothing to report.
const FieldRow<DeProd> ProdCodigo[] = {
    {"I02", "cProd", tcStr, 1, 60, 1, "Código do produto ou serviço",
     [](const DeProd &s) { return FieldValue(s.x.cProd); }},
};

// NCM has two rows whose conditions are exact opposites, so one of them applies in any layout:
// required from 2.00, optional before. Changing one condition without the other would drop the tag
// or write it twice.
const FieldRow<DeProd> ProdDescricao[] = {
    {"I03a", "cBarra", tcStr, 3, 30, 0, "Código de Barras próprio ou de terceiros",
     [](const DeProd &s) { return FieldValue(s.x.cBarra); }, nullptr,
     [](const DeProd &s) { return DadoDesde(s.c, 400, s.x.cBarra); }},
    {"I04", "xProd", tcStr, 1, 120, 1, "Descrição do Produto ou Serviço",
     [](const DeProd &s) {
         // Only the value being written is replaced; xProd in the model keeps the caller's
         // description. This differs from GerarGTIN, which changes the model itself.
         return Homologacao65PrimeiroItem(s)
                    ? FieldValue("NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL")
                    : FieldValue(s.x.xProd);
     }},
    {"I05", "NCM", tcStr, 2, 8, 1, "Código NCM", [](const DeProd &s) { return FieldValue(s.x.NCM); },
     [](const DeProd &s) { return s.c.Since(200); },
     [](const DeProd &s) {
         // The digits are counted after stripping everything else: "84" gives 2 and "84713012"
         // gives 8, both accepted, while "8471" gives 4 and raises the alert.
         const std::size_t digitos = rtl::SomenteDigitos(s.x.NCM).size();
         return Verificar(digitos == 2 || digitos == 8);
     }},
    {"I05", "NCM", tcStr, 2, 8, 0, "Código NCM", [](const DeProd &s) { return FieldValue(s.x.NCM); },
     [](const DeProd &s) { return !s.c.Since(200); },
     [](const DeProd &s) {
         const std::size_t digitos = rtl::SomenteDigitos(s.x.NCM).size();
         return Verificar(digitos == 2 || digitos == 8);
     }},
};

// CEST is listed twice. From 4.00 it is a required row used only when there are digits, and it
// brings indEscala and CNPJFab with it; before 4.00 it is an optional row checked against layout
// 3.00. Stripping to digits turns "10.001.00" into "1000100", which fits the fixed width of 7. The
// vUnCom pair works like the NCM one: ten decimals from 2.00, four before.
const FieldRow<DeProd> ProdClassificacao[] = {
    {"I05c", "CEST", tcStr, 7, 7, 1, "Código Identificador da Substitução Tributária",
     [](const DeProd &s) { return FieldValue(rtl::SomenteDigitos(s.x.CEST)); },
     [](const DeProd &s) { return s.c.Since(400) && TemCEST(s); }},
    {"I05d", "indEscala", tcStr, 1, 1, 0, "Indicador de Escala de Produção",
     [](const DeProd &s) { return FieldValue(IndEscalaToStr(s.x.indEscala)); },
     [](const DeProd &s) { return s.c.Since(400) && TemCEST(s) && s.x.indEscala != ieNenhum; }},
    {"I05e", "CNPJFab", tcStr, 14, 14, 0, "CNPJ do Fabricante da Mercadoria",
     [](const DeProd &s) { return FieldValue(s.x.CNPJFab); },
     [](const DeProd &s) { return s.c.Since(400) && TemCEST(s); }},
    {"I05f", "cBenef", tcStr, 8, 10, 0, "Código de Benefício Fiscal na UF aplicado ao item",
     [](const DeProd &s) { return FieldValue(s.x.cBenef); }, [](const DeProd &s) { return s.c.Since(400); }},
    {"I05w", "CEST", tcStr, 7, 7, 0, "Código Identificador da Substitução Tributária",
     [](const DeProd &s) { return FieldValue(rtl::SomenteDigitos(s.x.CEST)); },
     [](const DeProd &s) { return !s.c.Since(400); },
     [](const DeProd &s) { return DadoDesde(s.c, Layout300, rtl::SomenteDigitos(s.x.CEST)); }},
    {"I06", "EXTIPI", tcStr, 2, 3, 0, "EX_TIPI", [](const DeProd &s) { return FieldValue(s.x.EXTIPI); }},
    {"I08", "CFOP", tcEsp, 4, 4, 1, "CFOP", [](const DeProd &s) { return FieldValue(rtl::SomenteDigitos(s.x.CFOP)); }},
    {"I09", "uCom", tcStr, 1, 6, 1, "Unidade Comercial", [](const DeProd &s) { return FieldValue(s.x.uCom); }},
    {"I10", "qCom", tcDe4, 0, 15, 1, "Quantidade Comercial", [](const DeProd &s) { return FieldValue(s.x.qCom); }},
    {"I10a", "vUnCom", tcDe10, 0, 21, 1, "Valor Unitário de Comercialização",
     [](const DeProd &s) { return FieldValue(s.x.vUnCom); }, [](const DeProd &s) { return s.c.Since(200); }},
    {"I10a", "vUnCom", tcDe4, 0, 21, 1, "Valor Unitário de Comercialização",
     [](const DeProd &s) { return FieldValue(s.x.vUnCom); }, [](const DeProd &s) { return !s.c.Since(200); }},
    {"I11", "vProd", tcDe2, 0, 15, 1, "Valor Total Bruto dos Produtos ou Serviços",
     [](const DeProd &s) { return FieldValue(s.x.vProd); }},
};

// The taxable unit repeats the commercial one, with the same switch between ten and four decimals
// at layout 2.00. These rows come after cEANTrib, which GerarProd writes on its own, and indTot is
// used only from 2.00.
const FieldRow<DeProd> ProdTributacao[] = {
    {"I12a", "cBarraTrib", tcStr, 3, 30, 0, "Código de Barras próprio ou de terceiros (Tributação)",
     [](const DeProd &s) { return FieldValue(s.x.cBarraTrib); }, nullptr,
     [](const DeProd &s) { return DadoDesde(s.c, 400, s.x.cBarraTrib); }},
    {"I13", "uTrib", tcStr, 1, 6, 1, "Unidade Tributável", [](const DeProd &s) { return FieldValue(s.x.uTrib); }},
    {"I14", "qTrib", tcDe4, 0, 15, 1, "Quantidade Tributável", [](const DeProd &s) { return FieldValue(s.x.qTrib); }},
    {"I14a", "vUnTrib", tcDe10, 0, 21, 1, "Valor unitário de Tributação",
     [](const DeProd &s) { return FieldValue(s.x.vUnTrib); }, [](const DeProd &s) { return s.c.Since(200); }},
    {"I14a", "vUnTrib", tcDe4, 0, 21, 1, "Valor unitário de Tributação",
     [](const DeProd &s) { return FieldValue(s.x.vUnTrib); }, [](const DeProd &s) { return !s.c.Since(200); }},
    {"I15", "vFrete", tcDe2, 0, 15, 0, "Valor Total do Frete", [](const DeProd &s) { return FieldValue(s.x.vFrete); }},
    {"I16", "vSeg", tcDe2, 0, 15, 0, "Valor Total do Seguro", [](const DeProd &s) { return FieldValue(s.x.vSeg); }},
    {"I17", "vDesc", tcDe2, 0, 15, 0, "Valor do desconto", [](const DeProd &s) { return FieldValue(s.x.vDesc); }},
    {"I17a", "vOutro", tcDe2, 0, 15, 0, "Outras Despesas Acessórias",
     [](const DeProd &s) { return FieldValue(s.x.vOutro); }},
    {"I17b", "indTot", tcStr, 1, 1, 1, "Indicador de soma no total da NFe",
     [](const DeProd &s) { return FieldValue(IndicadorTotalToStr(s.x.IndTot)); },
     [](const DeProd &s) { return s.c.Since(200); }},
};

// Kept apart from the taxation rows because the DI and detExport groups stand between them.
// nItemPed is cut down to its digits, so "item 12" is written as "12".
const FieldRow<DeProd> ProdPedido[] = {
    {"I30", "xPed", tcStr, 1, 15, 0, "Pedido", [](const DeProd &s) { return FieldValue(s.x.xPed); }},
    {"I31", "nItemPed", tcStr, 1, 6, 0, "Item do Pedido de Compra da DI – adição",
     [](const DeProd &s) { return FieldValue(rtl::SomenteDigitos(s.x.nItemPed)); }},
    {"I70", "nFCI", tcStr, 36, 36, 0, "Número de Controle da FCI",
     [](const DeProd &s) { return FieldValue(s.x.nFCI); }},
};

// A table of its own because nRECOPI closes the product, after every specific group.
const FieldRow<DeProd> ProdRECOPI[] = {
    {"L109", "nRECOPI", tcStr, 20, 20, 0, "Número do RECOPI", [](const DeProd &s) { return FieldValue(s.x.nRECOPI); },
     nullptr,
     [](const DeProd &s) {
         // Content is judged before the layout, since a row's check returns a single message. A
         // malformed number reports ConteudoInvalido whatever the layout is.
         if (Preenchido(s.x.nRECOPI) && !NumeroRECOPIValido(s.x.nRECOPI))
             return ConteudoInvalido;
         // Reached only when the number is blank or valid, leaving the layout as the one thing
         // still to check.
         return DadoDesde(s.c, Layout300, s.x.nRECOPI);
     }},
};

// cEAN or cEANTrib: from layout 4.00 a blank code becomes "SEM GTIN" in the
// model, so that what is read back is what was written; any other code
// goes through the validator, whose message is the alert.
void GerarGTIN(WriterContext &Ctx, std::string_view ID, std::string_view Tag, std::string_view Descricao,
               std::string &GTIN) {
    // This has to run before the field is written. GTIN is a reference into the model, so the
    // replacement reaches both the XML and the caller's item. Before layout 4.00 a blank code is
    // left as it is.
    if (Ctx.Since(400) && !Preenchido(GTIN))
        GTIN = SemGTIN;
    // Minimum size 0 goes with occurrence 1: the tag belongs to the layout even when an older
    // document has no code to put in it.
    Ctx.Gerador.wCampo(tcStr, ID, Tag, 0, 14, 1, FieldValue(GTIN), Descricao);
    // The placeholder is not a barcode and would have no check digit to verify, so it skips the
    // validator, as does an empty code.
    if (!GTIN.empty() && GTIN != SemGTIN) {
        // An empty message means the code was accepted. Otherwise the validator's own text becomes
        // the alert, and the code has already been written.
        const std::string mensagem = lookups::ChecarGTIN(GTIN);
        if (!mensagem.empty())
            Ctx.Gerador.wAlerta(ID, Tag, Descricao, mensagem);
    }
}

// NVE codes are repeated tags with no group around them. Each is written first and checked
// afterwards, so an invalid code still appears in the XML, accompanied by an alert.
void GerarNVE(WriterContext &Ctx, const TProd &Prod) {
    for (int i = 0; i < Prod.NVE.Count(); ++i) {
        const std::string &nve = Prod.NVE[i].NVE;
        Ctx.Gerador.wCampo(tcStr, "I05a", "NVE", 6, 6, 0, FieldValue(nve),
                           "Nomenclatura de Valor Aduaneiro e Estatística");
        if (!CodigoNVEValido(nve))
            Ctx.Gerador.wAlerta("I05a", "NVE", "Nomenclatura de Valor Aduaneiro e Estatística", ConteudoInvalido);
    }
    // Asked once per item and only when there are codes; without the count test, an older document
    // with no NVE would be checked for a field it does not use.
    if (Prod.NVE.Count() > 0)
        AlertBeforeLayout(Ctx, Layout300, "I05a", "NVE", "Nomenclatura de Valor Aduaneiro e Estatística");
    // The loop writes every code, and the limit of 8 is applied to the count afterwards.
    AlertOccurrences(Ctx, "I05a", "NVE", static_cast<std::size_t>(Prod.NVE.Count()), 8, LimiteItem);
}

// ---------------------------------------------------------------- DI and adi

using DeDI = De<TDICollectionItem>;

// A named condition for the DI rows that depend on the layout alone. The vAFRMM rows spell the
// test out because they also depend on the means of transport.
bool Desde300(const DeDI &s) {
    return s.c.Since(300);
}

// vAFRMM has two rows that exclude each other: from layout 3.00 it is required for maritime
// transport and optional for any other, and before 3.00 neither row applies. UFDesemb is always
// checked as a state, while UFTerceiro is checked only when it is not empty. The adi groups follow
// cExportador, so that row has to stay last.
const FieldRow<DeDI> DI[] = {
    {"I19", "nDI", tcStr, 1, 15, 1, "Numero do Documento de Importação DI/DSI/DA",
     [](const DeDI &s) { return FieldValue(s.x.nDi); }},
    {"I20", "dDI", tcDat, 10, 10, 1, "Data de registro da DI/DSI/DA",
     [](const DeDI &s) { return FieldValue::FromDateTime(s.x.dDi); }},
    {"I21", "xLocDesemb", tcStr, 1, 60, 1, "Local de Desembaraço",
     [](const DeDI &s) { return FieldValue(s.x.xLocDesemb); }},
    {"I22", "UFDesemb", tcStr, 2, 2, 1, "Sigla da UF onde ocorreu o Desembaraço Aduaneiro",
     [](const DeDI &s) { return FieldValue(s.x.UFDesemb); }, nullptr,
     [](const DeDI &s) { return Verificar(SiglaUFValida(s.x.UFDesemb)); }},
    {"I23", "dDesemb", tcDat, 10, 10, 1, "Data do Desembaraço Aduaneiro",
     [](const DeDI &s) { return FieldValue::FromDateTime(s.x.dDesemb); }},
    {"I23a", "tpViaTransp", tcStr, 1, 2, 1, "Via de Transporte Internacional",
     [](const DeDI &s) { return FieldValue(TipoViaTranspToStr(s.x.tpViaTransp)); }, Desde300},
    {"I23b", "vAFRMM", tcDe2, 0, 15, 1, "Valor da AFRMM", [](const DeDI &s) { return FieldValue(s.x.vAFRMM); },
     [](const DeDI &s) { return s.c.Since(300) && s.x.tpViaTransp == tvMaritima; }},
    {"I23b", "vAFRMM", tcDe2, 0, 15, 0, "Valor da AFRMM", [](const DeDI &s) { return FieldValue(s.x.vAFRMM); },
     [](const DeDI &s) { return s.c.Since(300) && s.x.tpViaTransp != tvMaritima; }},
    {"I23c", "tpIntermedio", tcStr, 1, 1, 1, "Forma de Importação",
     [](const DeDI &s) { return FieldValue(TipoIntermedioToStr(s.x.tpIntermedio)); }, Desde300},
    {"I23d", "CNPJ", tcStr, 14, 14, 0, "CNPJ(MF)", [](const DeDI &s) { return FieldValue(s.x.CNPJ); }, Desde300},
    {"I23e", "UFTerceiro", tcStr, 2, 2, 0, "Sigla da UF", [](const DeDI &s) { return FieldValue(s.x.UFTerceiro); },
     Desde300,
     [](const DeDI &s) { return s.x.UFTerceiro.empty() ? nullptr : Verificar(SiglaUFValida(s.x.UFTerceiro)); }},
    {"I24", "cExportador", tcStr, 1, 60, 1, "Código do exportador",
     [](const DeDI &s) { return FieldValue(s.x.cExportador); }},
};

// A drawback act is checked only when given.
const char *VerificarDrawback(const std::string &nDraw) {
    // Null means no alert. The additions of a DI and the export details share this function, so
    // both accept the same drawback numbers.
    return Preenchido(nDraw) ? Verificar(AtoDrawbackValido(nDraw)) : nullptr;
}

using DeAdi = De<TAdiCollectionItem>;
// Only nSeqAdic and cFabricante are required; the number of the addition, the discount and the
// drawback may be missing.
const FieldRow<DeAdi> Adi[] = {
    {"I26", "nAdicao", tcInt, 1, 3, 0, "Numero da Adição", [](const DeAdi &s) { return FieldValue(s.x.nAdicao); }},
    {"I27", "nSeqAdic", tcInt, 1, 5, 1, "Numero seqüencial do item dentro da adição",
     [](const DeAdi &s) { return FieldValue(s.x.nSeqAdi); }},
    {"I28", "cFabricante", tcStr, 1, 60, 1, "Fabricante", [](const DeAdi &s) { return FieldValue(s.x.cFabricante); }},
    {"I29", "vDescDI", tcDe2, 0, 15, 0, "Valor do desconto do item da DI – adição",
     [](const DeAdi &s) { return FieldValue(s.x.vDescDI); }},
    {"I29a", "nDraw", tcStr, 1, 20, 0, "Número do Drawback", [](const DeAdi &s) { return FieldValue(s.x.nDraw); },
     nullptr,
     [](const DeAdi &s) {
         // The number itself is checked first, and the layout question is asked only if that gives
         // no message, because a row can report just one alert.
         const char *alerta = VerificarDrawback(s.x.nDraw);
         return alerta != nullptr ? alerta : DadoDesde(s.c, Layout300, s.x.nDraw);
     }},
};

// Each DI opens its group, writes its own fields, then nests its adi groups before closing. A name
// with a leading slash closes the group opened under that name, so every opening call here needs
// its matching close in the same pass of the loop.
void GerarDI(WriterContext &Ctx, const TProd &Prod) {
    TGerador &g = Ctx.Gerador;
    for (int i = 0; i < Prod.DI.Count(); ++i) {
        const TDICollectionItem &di = Prod.DI[i];
        g.wGrupo("DI", "I18");
        WriteRows(Ctx, DeDI{Ctx, di}, DI);
        // The additions must come between the DI's own rows and its closing tag; after "/DI" they
        // would no longer belong to the declaration.
        for (int j = 0; j < di.adi.Count(); ++j) {
            g.wGrupo("adi", "I25");
            WriteRows(Ctx, DeAdi{Ctx, di.adi[j]}, Adi);
            g.wGrupo("/adi");
        }
        // The limit of 999 holds for each DI, not for the item: two declarations with 600
        // additions each are both within it, although the item has 1200.
        AlertOccurrences(Ctx, "I25", "adi", static_cast<std::size_t>(di.adi.Count()), 999, LimiteItem);
        g.wGrupo("/DI");
    }
    // Counted outside the loop, since this limit of 100 concerns the declarations of the whole
    // item.
    AlertOccurrences(Ctx, "I18", "DI", static_cast<std::size_t>(Prod.DI.Count()), 100, LimiteItem);
}

// ---------------------------------------------------------------- detExport

using DeExport = De<TdetExportCollectionItem>;
// Separate from ExportInd because nDraw stands directly in detExport, while the other fields sit
// one level deeper.
const FieldRow<DeExport> Drawback[] = {
    {"I51", "nDraw", tcStr, 1, 20, 0, "Número do Drawback", [](const DeExport &s) { return FieldValue(s.x.nDraw); },
     nullptr, [](const DeExport &s) { return VerificarDrawback(s.x.nDraw); }},
};
// These rows are used only inside exportInd, and all three are required once that group is opened.
// chNFe is written as digits only.
const FieldRow<DeExport> ExportInd[] = {
    {"I53", "nRE", tcStr, 0, 12, 1, "Número do Registro de Exportação",
     [](const DeExport &s) { return FieldValue(s.x.nRE); }, nullptr,
     [](const DeExport &s) { return Verificar(RegistroExportacaoValido(s.x.nRE)); }},
    {"I54", "chNFe", tcEsp, 44, 44, 1, "Chave de acesso das NF-e referenciadas",
     [](const DeExport &s) { return FieldValue(rtl::SomenteDigitos(s.x.chNFe)); }, nullptr,
     [](const DeExport &s) { return Verificar(ChaveDeAcessoValida(s.x.chNFe)); }},
    {"I55", "qExport", tcDe4, 0, 15, 1, "Qtde Exportada", [](const DeExport &s) { return FieldValue(s.x.qExport); }},
};

// One detExport per entry, with exportInd nested inside it when there is something to identify the
// export.
void GerarDetExport(WriterContext &Ctx, const TProd &Prod) {
    TGerador &g = Ctx.Gerador;
    for (int i = 0; i < Prod.detExport.Count(); ++i) {
        const DeExport s{Ctx, Prod.detExport[i]};
        g.wGrupo("detExport", "I50");
        WriteRows(Ctx, s, Drawback);
        // Either identifier opens the group. With only nRE given, chNFe still passes through its
        // required row and its check; with only qExport given, the group is left out and the
        // quantity is not written.
        if (!s.x.nRE.empty() || !s.x.chNFe.empty()) {
            g.wGrupo("exportInd", "I52");
            WriteRows(Ctx, s, ExportInd);
            g.wGrupo("/exportInd");
        }
        g.wGrupo("/detExport");
    }
    // The layout alert is raised at most once per item and not at all for an item without export
    // details.
    if (Prod.detExport.Count() > 0)
        AlertBeforeLayout(Ctx, Layout300, "I50", "detExport", "Grupo de informações de exportação para o item");
    AlertOccurrences(Ctx, "I50", "detExport", static_cast<std::size_t>(Prod.detExport.Count()), 500, LimiteItem);
}

// ---------------------------------------------------------------- rastro

using DeRastro = De<TRastroCollectionItem>;
// Lot, quantity and both dates are the same data that the med table holds in rows K02 to K05 for
// layouts before 4.00. The two sets are meant to exclude each other.
const FieldRow<DeRastro> Rastro[] = {
    {"I81", "nLote", tcStr, 1, 20, 1, "Número do Lote do medicamento",
     [](const DeRastro &s) { return FieldValue(s.x.nLote); }},
    {"I82", "qLote", tcDe3, 0, 11, 1, "Quantidade de produto no Lote do medicamento",
     [](const DeRastro &s) { return FieldValue(s.x.qLote); }},
    {"I83", "dFab", tcDat, 10, 10, 1, "Data de fabricação",
     [](const DeRastro &s) { return FieldValue::FromDateTime(s.x.dFab); }},
    {"I84", "dVal", tcDat, 10, 10, 1, "Data de validade",
     [](const DeRastro &s) { return FieldValue::FromDateTime(s.x.dVal); }},
    {"I85", "cAgreg", tcStr, 1, 20, 0, "Código de Agregação", [](const DeRastro &s) { return FieldValue(s.x.cAgreg); }},
};

void GerarRastro(WriterContext &Ctx, const TProd &Prod) {
    // Batches came with layout 4.00; older layouts have no place for them,
    // and dropping them unnoticed would lose what the caller gave.
    if (!Ctx.Since(400)) {
        // One alert covers the whole item, however many batches it has; an item without batches
        // passes silently.
        if (Prod.rastro.Count() > 0)
            Ctx.Gerador.wAlerta("I80", "rastro", "Rastreabilidade do produto", ConteudoInvalido);
        // Leaving here keeps the group out of the older XML, so the alert above is the only trace
        // of the batches.
        return;
    }
    for (int i = 0; i < Prod.rastro.Count(); ++i) {
        Ctx.Gerador.wGrupo("rastro", "I80");
        WriteRows(Ctx, DeRastro{Ctx, Prod.rastro[i]}, Rastro);
        Ctx.Gerador.wGrupo("/rastro");
    }
    AlertOccurrences(Ctx, "I80", "rastro", static_cast<std::size_t>(Prod.rastro.Count()), 500, LimiteItem);
}

// ---------------------------------------------------------------- veicProd

using DeVeic = De<TveicProd>;
// VeicDesde200 and VeicAntes200 must stay exact opposites. The rows for J07 and J13 rely on it to
// write each value once, under the tag of the layout in use.
bool VeicDesde200(const DeVeic &s) {
    return s.c.Since(200);
}
bool VeicAntes200(const DeVeic &s) {
    return !s.c.Since(200);
}

// Two values change tag at layout 2.00. Cilin is "CM3" with exactly 4 characters before it and
// "cilin" with 1 to 4 from then on; CMT is "CMKG" with exactly 9 before and "CMT" with 1 to 9
// after. cCorDENATRAN, lota and tpRest have no counterpart before 2.00 and are then left out.
const FieldRow<DeVeic> Veiculo[] = {
    {"J02", "tpOp", tcStr, 1, 1, 1, "Tipo da operação",
     [](const DeVeic &s) { return FieldValue(TipoOperacaoToStr(s.x.tpOP)); }},
    {"J03", "chassi", tcStr, 17, 17, 1, "Número do chassi", [](const DeVeic &s) { return FieldValue(s.x.chassi); }},
    {"J04", "cCor", tcStr, 1, 4, 1, "Cor do Veículo", [](const DeVeic &s) { return FieldValue(s.x.cCor); }},
    {"J05", "xCor", tcStr, 1, 40, 1, "Descrição da Cor", [](const DeVeic &s) { return FieldValue(s.x.xCor); }},
    {"J06", "pot", tcStr, 1, 4, 1, "Potência Motor", [](const DeVeic &s) { return FieldValue(s.x.pot); }},
    {"J07", "cilin", tcStr, 1, 4, 1, "Cilindradas", [](const DeVeic &s) { return FieldValue(s.x.Cilin); },
     VeicDesde200},
    {"J07", "CM3", tcStr, 4, 4, 1, "Cilindradas", [](const DeVeic &s) { return FieldValue(s.x.Cilin); }, VeicAntes200},
    {"J08", "pesoL", tcStr, 0, 9, 1, "Peso Líquido (em kg)", [](const DeVeic &s) { return FieldValue(s.x.pesoL); }},
    {"J09", "pesoB", tcStr, 0, 9, 1, "Peso Bruto (em kg)", [](const DeVeic &s) { return FieldValue(s.x.pesoB); }},
    {"J10", "nSerie", tcStr, 0, 9, 1, "Número de série", [](const DeVeic &s) { return FieldValue(s.x.nSerie); }},
    {"J11", "tpComb", tcStr, 2, 2, 1, "Tipo de combustível", [](const DeVeic &s) { return FieldValue(s.x.tpComb); }},
    {"J12", "nMotor", tcStr, 0, 21, 1, "Número de Motor", [](const DeVeic &s) { return FieldValue(s.x.nMotor); }},
    {"J13", "CMT", tcStr, 1, 9, 1, "Capacidade Máxima de Tração", [](const DeVeic &s) { return FieldValue(s.x.CMT); },
     VeicDesde200},
    {"J13", "CMKG", tcStr, 9, 9, 1, "Capacidade Máxima de Tração", [](const DeVeic &s) { return FieldValue(s.x.CMT); },
     VeicAntes200},
    {"J14", "dist", tcStr, 0, 4, 1, "Distância entre os eixos", [](const DeVeic &s) { return FieldValue(s.x.dist); }},
    {"J16", "anoMod", tcInt, 0, 4, 1, "Ano do Modelo de Fabricação",
     [](const DeVeic &s) { return FieldValue(s.x.anoMod); }},
    {"J17", "anoFab", tcInt, 0, 4, 1, "Ano de Fabricação", [](const DeVeic &s) { return FieldValue(s.x.anoFab); }},
    {"J18", "tpPint", tcStr, 0, 1, 1, "Tipo de Pintura", [](const DeVeic &s) { return FieldValue(s.x.tpPint); }},
    {"J19", "tpVeic", tcInt, 0, 2, 1, "Tipo de Veículo", [](const DeVeic &s) { return FieldValue(s.x.tpVeic); }},
    {"J20", "espVeic", tcInt, 0, 1, 1, "Espécie de veículo", [](const DeVeic &s) { return FieldValue(s.x.espVeic); }},
    {"J21", "VIN", tcStr, 0, 1, 1, "Condição do VIN", [](const DeVeic &s) { return FieldValue(s.x.VIN); }},
    {"J22", "condVeic", tcStr, 0, 1, 1, "Condições do Veículo",
     [](const DeVeic &s) { return FieldValue(CondicaoVeiculoToStr(s.x.condVeic)); }},
    {"J23", "cMod", tcStr, 0, 6, 1, "Modelo do Veículo", [](const DeVeic &s) { return FieldValue(s.x.cMod); }},
    {"J24", "cCorDENATRAN", tcStr, 0, 2, 1, "Código da Cor DENATRAN",
     [](const DeVeic &s) { return FieldValue(s.x.cCorDENATRAN); }, VeicDesde200},
    {"J25", "lota", tcInt, 1, 3, 1, "Indicador de lotação", [](const DeVeic &s) { return FieldValue(s.x.lota); },
     VeicDesde200},
    {"J26", "tpRest", tcInt, 1, 1, 1, "Restrição", [](const DeVeic &s) { return FieldValue(s.x.tpRest); },
     VeicDesde200},
};

void GerarVeicProd(WriterContext &Ctx, const TProd &Prod) {
    // The chassis number marks the presence of a vehicle. Without it the group is skipped without
    // an alert, even if other vehicle fields are filled.
    if (!Preenchido(Prod.veicProd.chassi))
        return;
    Ctx.Gerador.wGrupo("veicProd", "J01");
    WriteRows(Ctx, DeVeic{Ctx, Prod.veicProd}, Veiculo);
    Ctx.Gerador.wGrupo("/veicProd");
}

// ---------------------------------------------------------------- med

using DeMed = De<TmedCollectionItem>;
// The opposite of MedAntes400; together they give a medicine either its ANVISA fields or its batch
// fields, not both.
bool MedDesde400(const DeMed &s) {
    return s.c.Since(400);
}
bool MedAntes400(const DeMed &s) {
    return !s.c.Since(400);
}

// One model entry serves two shapes. From 4.00 it is the ANVISA code, an optional exemption reason
// and vPMC; before that it is lot, quantity, dates and vPMC. vPMC is the only row without a
// condition, and it stays last in both.
const FieldRow<DeMed> Medicamento[] = {
    {"K01a", "cProdANVISA", tcStr, 6, 13, 1, "Código de Produto da ANVISA",
     [](const DeMed &s) { return FieldValue(s.x.cProdANVISA); }, MedDesde400,
     [](const DeMed &s) { return CodigoANVISAAceito(s.x.cProdANVISA) ? nullptr : "Valor inválido."; }},
    {"K01b", "xMotivoIsencao", tcStr, 1, 255, 0, "Código de Produto da ANVISA",
     [](const DeMed &s) { return FieldValue(s.x.xMotivoIsencao); }, MedDesde400},
    {"K02", "nLote", tcStr, 1, 20, 1, "Número do Lote do medicamento",
     [](const DeMed &s) { return FieldValue(s.x.nLote); }, MedAntes400},
    {"K03", "qLote", tcDe3, 0, 11, 1, "Quantidade de produto no Lote do medicamento",
     [](const DeMed &s) { return FieldValue(s.x.qLote); }, MedAntes400},
    {"K04", "dFab", tcDat, 10, 10, 1, "Data de fabricação",
     [](const DeMed &s) { return FieldValue::FromDateTime(s.x.dFab); }, MedAntes400},
    {"K05", "dVal", tcDat, 10, 10, 1, "Data de validade",
     [](const DeMed &s) { return FieldValue::FromDateTime(s.x.dVal); }, MedAntes400},
    {"K06", "vPMC", tcDe2, 0, 15, 1, "Preço Máximo ao Consumidor", [](const DeMed &s) { return FieldValue(s.x.vPMC); }},
};

// Every entry is written with its own group, and the count is judged afterwards, so an excess is
// reported without cutting the list.
void GerarMed(WriterContext &Ctx, const TProd &Prod) {
    for (int i = 0; i < Prod.med.Count(); ++i) {
        Ctx.Gerador.wGrupo("med", "K01");
        WriteRows(Ctx, DeMed{Ctx, Prod.med[i]}, Medicamento);
        Ctx.Gerador.wGrupo("/med");
    }
    // Before 4.00 a med group describes one lot, so an item may need many. From 4.00 the lots go
    // to rastro and a single med is enough: three entries are within the limit at 3.10 and above
    // it at 4.00.
    AlertOccurrences(Ctx, "K01", "med", static_cast<std::size_t>(Prod.med.Count()), Ctx.Since(400) ? 1 : 500,
                     LimiteItem);
}

// ---------------------------------------------------------------- arma

using DeArma = De<TarmaCollectionItem>;
// All four fields are required for each weapon, and none depends on the layout.
const FieldRow<DeArma> Arma[] = {
    {"L02", "tpArma", tcStr, 1, 1, 1, "Indicador do tipo de arma de fogo",
     [](const DeArma &s) { return FieldValue(TipoArmaToStr(s.x.tpArma)); }},
    {"L03", "nSerie", tcStr, 1, 15, 1, "Número de série", [](const DeArma &s) { return FieldValue(s.x.nSerie); }},
    {"L04", "nCano", tcStr, 1, 15, 1, "Numero de série do cano", [](const DeArma &s) { return FieldValue(s.x.nCano); }},
    {"L05", "descr", tcStr, 1, 256, 1, "Descrição completa", [](const DeArma &s) { return FieldValue(s.x.descr); }},
};

// Follows the same pattern as the medicines, with a limit of 500 in every layout.
void GerarArma(WriterContext &Ctx, const TProd &Prod) {
    for (int i = 0; i < Prod.arma.Count(); ++i) {
        Ctx.Gerador.wGrupo("arma", "L01");
        WriteRows(Ctx, DeArma{Ctx, Prod.arma[i]}, Arma);
        Ctx.Gerador.wGrupo("/arma");
    }
    AlertOccurrences(Ctx, "L01", "arma", static_cast<std::size_t>(Prod.arma.Count()), 500, LimiteItem);
}

// ---------------------------------------------------------------- comb

using DeComb = De<TComb>;

// Used both as a row condition for vPart and as the test around the shares in GerarComb, which
// keeps the four GLP fields appearing or missing together.
bool GLP400(const DeComb &s) {
    return s.c.Since(400) && s.x.cProdANP == ProdutoGLP;
}

// The GLP shares: 100 is written with two decimals as an optional field,
// any other share with four as a required one.
bool Cem(Currency Valor) {
    // The comparison is exact: 99.9999 is not 100 and takes the four-decimal form.
    return Valor == Currency::FromInt(100);
}
// The shares need a type and an occurrence that depend on the value, which a fixed FieldRow cannot
// express. The pointer to member lets one loop read each share from whichever TComb is being
// written.
struct ParteGLP {
    const char *ID, *Tag, *Descricao;
    Currency TComb::*Campo;
};
// The order of the entries is the order of the tags in the XML.
const ParteGLP PartesGLP[] = {
    {"LA03a", "pGLP", "Percentual do GLP derivado do petróleo no produto GLP", &TComb::pGLP},
    {"LA03b", "pGNn", "Percentual de Gás Natural Nacional – GLGNn para o produto GLP", &TComb::pGNn},
    {"LA03c", "pGNi", "Percentual de Gás Natural Importado – GLGNi para o produto GLP", &TComb::pGNi},
};

// Ends at descANP because the GLP shares, written by a loop and not from a table, come next.
const FieldRow<DeComb> CombInicio[] = {
    {"L102", "cProdANP", tcInt, 9, 9, 1, "Código do produto ANP",
     [](const DeComb &s) { return FieldValue(s.x.cProdANP); }},
    {"LA03", "descANP", tcStr, 2, 95, 1, "Descrição do produto conforme ANP",
     [](const DeComb &s) { return FieldValue(s.x.descANP); }, [](const DeComb &s) { return s.c.Since(400); }},
};

// CODIF and qTemp are marked as required, yet their conditions use the row only when there is a
// value, so a missing one is skipped and not treated as an absent mandatory field. pMixGN belongs
// to layouts before 4.00, vPart to GLP from 4.00.
const FieldRow<DeComb> CombMeio[] = {
    {"LA03d", "vPart", tcDe2, 1, 15, 1, "Valor de partida", [](const DeComb &s) { return FieldValue(s.x.vPart); },
     GLP400},
    {"L102a", "pMixGN", tcDe4, 0, 6, 0, "Percentual de Gás Natural",
     [](const DeComb &s) { return FieldValue(s.x.pMixGN); }, [](const DeComb &s) { return !s.c.Since(400); },
     [](const DeComb &s) { return DadoDesde(s.c, Layout300, s.x.pMixGN); }},
    {"L103", "CODIF", tcEsp, 0, 21, 1, "Código de autorização / registro do CODIF",
     [](const DeComb &s) { return FieldValue(s.x.CODIF); }, [](const DeComb &s) { return Preenchido(s.x.CODIF); }},
    {"L104", "qTemp", tcDe4, 1, 16, 1, "Quantidade de combustível faturada à temperatura ambiente.",
     [](const DeComb &s) { return FieldValue(s.x.qTemp); }, [](const DeComb &s) { return s.x.qTemp.Raw() != 0; }},
};

// A table of one row, because UFCons stands directly in comb only when the older ICMS groups are
// not used; otherwise the state comes from ICMSCons.
const FieldRow<DeComb> UFConsumo[] = {
    {"L120", "UFCons", tcStr, 2, 2, 1, "Sigla da UF de consumo", [](const DeComb &s) { return FieldValue(s.x.UFcons); },
     nullptr, [](const DeComb &s) { return Verificar(SiglaUFValida(s.x.UFcons)); }},
};

// The rows take the whole TComb and reach into its CIDE part, so the bundle built in GerarComb
// serves every fuel table.
const FieldRow<DeComb> CIDE[] = {
    {"L106", "qBCProd", tcDe4, 1, 16, 1, "BC da CIDE", [](const DeComb &s) { return FieldValue(s.x.CIDE.qBCProd); }},
    {"L107", "vAliqProd", tcDe4, 1, 15, 1, "Valor da alíquota (em reais)",
     [](const DeComb &s) { return FieldValue(s.x.CIDE.vAliqProd); }},
    {"L108", "vCIDE", tcDe2, 1, 15, 1, "Valor da CIDE", [](const DeComb &s) { return FieldValue(s.x.CIDE.vCIDE); }},
};

// The pump number is the only optional row. The nozzle is also what decides, in GerarComb, whether
// the group exists.
const FieldRow<DeComb> Encerrante[] = {
    {"LA12", "nBico", tcInt, 1, 3, 1, "Número de identificação do bico",
     [](const DeComb &s) { return FieldValue(s.x.encerrante.nBico); }},
    {"LA13", "nBomba", tcInt, 1, 3, 0, "Número de identificação da bomba",
     [](const DeComb &s) { return FieldValue(s.x.encerrante.nBomba); }},
    {"LA14", "nTanque", tcInt, 1, 3, 1, "Número de identificação do tanque",
     [](const DeComb &s) { return FieldValue(s.x.encerrante.nTanque); }},
    {"LA15", "vEncIni", tcDe3, 1, 15, 1, "Valor do Encerrante no início do abastecimento",
     [](const DeComb &s) { return FieldValue(s.x.encerrante.vEncIni); }},
    {"LA16", "vEncFin", tcDe3, 1, 15, 1, "Valor do Encerrante no final do abastecimento",
     [](const DeComb &s) { return FieldValue(s.x.encerrante.vEncFin); }},
};

// All four amounts are required rows, so a single one being positive brings in the other three as
// well.
const FieldRow<DeComb> ICMSComb[] = {
    {"L110", "vBCICMS", tcDe2, 1, 15, 1, "BC do ICMS", [](const DeComb &s) { return FieldValue(s.x.ICMS.vBCICMS); }},
    {"L111", "vICMS", tcDe2, 1, 15, 1, "Valor do ICMS", [](const DeComb &s) { return FieldValue(s.x.ICMS.vICMS); }},
    {"L112", "vBCICMSST", tcDe2, 1, 15, 1, "BC do ICMS ST retido",
     [](const DeComb &s) { return FieldValue(s.x.ICMS.vBCICMSST); }},
    {"L113", "vICMSST", tcDe2, 1, 15, 1, "Valor do ICMS Substituição Tributaria",
     [](const DeComb &s) { return FieldValue(s.x.ICMS.vICMSST); }},
};

const FieldRow<DeComb> ICMSInter[] = {
    {"L115", "vBCICMSSTDest", tcDe2, 1, 15, 1, "BC do ICMS ST da UF de destino",
     [](const DeComb &s) { return FieldValue(s.x.ICMSInter.vBCICMSSTDest); }},
    {"L116", "vICMSSTDest", tcDe2, 1, 15, 1, "Valor do ICMS Substituição Tributaria da UF de Destino",
     [](const DeComb &s) { return FieldValue(s.x.ICMSInter.vICMSSTDest); }},
};

// This UFCons is read from ICMSCons.UFcons, a different model field from the one written directly
// in comb.
const FieldRow<DeComb> ICMSCons[] = {
    {"L118", "vBCICMSSTCons", tcDe2, 1, 15, 1, "Valor do ICMS ST da UF de consumo",
     [](const DeComb &s) { return FieldValue(s.x.ICMSCons.vBCICMSSTCons); }},
    {"L119", "vICMSSTCons", tcDe2, 1, 15, 1, "Valor do ICMS Substituição Tributaria da UF de Consumo",
     [](const DeComb &s) { return FieldValue(s.x.ICMSCons.vICMSSTCons); }},
    {"L120", "UFCons", tcStr, 2, 2, 1, "Sigla da UF de consumo",
     [](const DeComb &s) { return FieldValue(s.x.ICMSCons.UFcons); }, nullptr,
     [](const DeComb &s) { return Verificar(SiglaUFValida(s.x.ICMSCons.UFcons)); }},
};

// Both branches of GerarComb call this, each at its own point in the order. With no positive
// amount it writes nothing, not even an empty group.
void GerarCIDE(WriterContext &Ctx, const DeComb &s) {
    const TCIDE &cide = s.x.CIDE;
    if (!AlgumPositivo(cide.qBCProd, cide.vAliqProd, cide.vCIDE))
        return;
    Ctx.Gerador.wGrupo("CIDE", "L105");
    WriteRows(Ctx, s, CIDE);
    Ctx.Gerador.wGrupo("/CIDE");
}

// Layouts before 2.00 carried the fuel's own ICMS groups; they are written
// only when one of their amounts is given.
bool IcmsDoCombustivel(const TComb &c) {
    // The amounts of all three groups count, so a lone vICMSSTDest of 10.00 is enough.
    // ICMSCons.UFcons is not an amount: a state given alone does not select the older groups.
    return AlgumPositivo(c.ICMS.vBCICMS, c.ICMS.vICMS, c.ICMS.vBCICMSST, c.ICMS.vICMSST, c.ICMSInter.vBCICMSSTDest,
                         c.ICMSInter.vICMSSTDest, c.ICMSCons.vBCICMSSTCons, c.ICMSCons.vICMSSTCons);
}

void GerarComb(WriterContext &Ctx, const TProd &Prod) {
    const TComb &comb = Prod.comb;
    // The ANP code marks the presence of fuel data; zero or a negative value means the item has
    // none, and the rest of TComb is ignored.
    if (comb.cProdANP <= 0)
        return;
    TGerador &g = Ctx.Gerador;
    const DeComb s{Ctx, comb};
    g.wGrupo("comb", "L01");
    WriteRows(Ctx, s, CombInicio);
    // The shares have to be written here, after descANP and before vPart, which opens the next
    // table.
    if (GLP400(s)) {
        for (const ParteGLP &p : PartesGLP) {
            const Currency valor = comb.*p.Campo;
            const bool cem = Cem(valor);
            // A share of 100 goes out as 100.00 and optional; 62.5 goes out as 62.5000 and
            // required. With four decimals, 100.0000 would take eight characters against the
            // maximum of seven given here. A share of zero follows the required form too.
            g.wCampo(cem ? tcDe2 : tcDe4, p.ID, p.Tag, 1, 7, cem ? 0 : 1, FieldValue(valor), p.Descricao);
        }
    }
    WriteRows(Ctx, s, CombMeio);
    // From 2.00 the older ICMS amounts are not written even when the model has them. Before 2.00
    // they select the other branch, and an older document without them takes the same shape as a
    // newer one.
    if (Ctx.Since(200) || !IcmsDoCombustivel(comb)) {
        WriteRows(Ctx, s, UFConsumo);
        GerarCIDE(Ctx, s);
        // A nozzle number above zero marks the presence of the meter readings; readings without a
        // nozzle are not written.
        if (comb.encerrante.nBico > 0) {
            g.wGrupo("encerrante", "LA11");
            // Before layout 3.00 the group is still written, and this check is what tells the
            // caller that the layout does not match.
            AlertBeforeLayout(Ctx, Layout300, "LA11", "encerrante", "Informações do grupo de encerrante");
            WriteRows(Ctx, s, Encerrante);
            g.wGrupo("/encerrante");
        }
    } else {
        // In the older shape CIDE comes before the ICMS groups, and no UFCons is written directly
        // in comb.
        GerarCIDE(Ctx, s);
        // Opened without a test of its own: this branch is reached when any of the eight amounts
        // is positive, so ICMSComb appears even if only the destination or consumption state has
        // one.
        g.wGrupo("ICMSComb", "L109");
        WriteRows(Ctx, s, ICMSComb);
        g.wGrupo("/ICMSComb");
        if (AlgumPositivo(comb.ICMSInter.vBCICMSSTDest, comb.ICMSInter.vICMSSTDest)) {
            g.wGrupo("ICMSInter", "L114");
            WriteRows(Ctx, s, ICMSInter);
            g.wGrupo("/ICMSInter");
        }
        // Once in this branch, the state alone is enough to open the group, although it could not
        // have selected the branch by itself.
        if (AlgumPositivo(comb.ICMSCons.vBCICMSSTCons, comb.ICMSCons.vICMSSTCons) || Preenchido(comb.ICMSCons.UFcons)) {
            g.wGrupo("ICMSCons", "L117");
            WriteRows(Ctx, s, ICMSCons);
            g.wGrupo("/ICMSCons");
        }
    }
    g.wGrupo("/comb");
}

// ---------------------------------------------------------------- prod

void GerarProd(WriterContext &Ctx, TProd &Prod) {
    // Prod is not const because the two GTIN steps may replace a blank code in it.
    TGerador &g = Ctx.Gerador;
    const DeProd s{Ctx, Prod};
    // From here on the order of the calls is the order of the elements inside prod. The tables and
    // the group writers are interleaved for that reason, and moving a call moves its tags in the
    // XML.
    g.wGrupo("prod", "I01");
    WriteRows(Ctx, s, ProdCodigo);
    GerarGTIN(Ctx, "I03", "cEAN", "Código de Barra do Item", Prod.cEAN);
    WriteRows(Ctx, s, ProdDescricao);
    GerarNVE(Ctx, Prod);
    WriteRows(Ctx, s, ProdClassificacao);
    GerarGTIN(Ctx, "I12", "cEANTrib", "Código de Barra do Item Tributação", Prod.cEANTrib);
    WriteRows(Ctx, s, ProdTributacao);
    // The import and export groups sit between indTot and the purchase order fields, which is why
    // those two tables are not one.
    GerarDI(Ctx, Prod);
    GerarDetExport(Ctx, Prod);
    WriteRows(Ctx, s, ProdPedido);
    GerarRastro(Ctx, Prod);
    GerarVeicProd(Ctx, Prod);
    GerarMed(Ctx, Prod);
    GerarArma(Ctx, Prod);
    GerarComb(Ctx, Prod);
    // Must remain the last step before the group closes, after the vehicle, medicine, weapon and
    // fuel groups.
    WriteRows(Ctx, s, ProdRECOPI);
    g.wGrupo("/prod");
}

// ---------------------------------------------------------------- imposto

// A service item is one with a service tax situation, or from layout 3.10
// one with a service list code.
bool ItemDeServico(const WriterContext &Ctx, const TImposto &Imposto) {
    // Versao counts in hundredths, so "> 300" starts at 3.10. With no tax situation but a service
    // code given, an item is a product at 300 and a service at 310.
    return Imposto.ISSQN.cSitTrib != ISSQNcSitTribVazio || (Ctx.Versao > 300 && !Imposto.ISSQN.cListServ.empty());
}

// Takes the item's position, not the item, because the tax steps look it up by index themselves.
void GerarImposto(WriterContext &Ctx, int Item) {
    TGerador &g = Ctx.Gerador;
    const TImposto &imposto = Ctx.NFe.Det[Item].Imposto;
    g.wGrupo("imposto", "M01");
    g.wCampo(tcDe2, "M02", "vTotTrib", 1, 15, 0, FieldValue(imposto.vTotTrib), "Valor Aproximado Total de Tributos");
    // ICMS and II are only for products and ISSQN only for services. The branches exclude each
    // other, so an item cannot get both ICMS and ISSQN.
    if (ItemDeServico(Ctx, imposto)) {
        // A service may carry IPI only from layout 3.00, and it has to come before ISSQN. Products
        // get the IPI step in every layout, after ICMS.
        if (Ctx.Since(300))
            GerarGrupoIPI(Ctx, Item);
        GerarGrupoISSQN(Ctx, Item);
    } else {
        GerarGrupoICMS(Ctx, Item);
        GerarGrupoIPI(Ctx, Item);
        GerarGrupoII(Ctx, Item);
    }
    // The PIS and COFINS steps run for products and services alike, which is why they stand after
    // the branches.
    GerarGrupoPIS(Ctx, Item);
    GerarGrupoPISST(Ctx, Item);
    GerarGrupoCOFINS(Ctx, Item);
    GerarGrupoCOFINSST(Ctx, Item);
    // The interstate sharing percentage decides alone: with pICMSInterPart at zero the group is
    // left out, whatever else ICMSUFDest holds.
    if (Positivo(imposto.ICMSUFDest.pICMSInterPart))
        GerarGrupoICMSUFDest(Ctx, Item);
    g.wGrupo("/imposto");
}

} // namespace

// Writes every item in the order of the collection. The position in the collection and the number
// in the model are kept apart: the first drives Ctx.Item and the tax steps, the second appears
// only in the XML.
void GerarDet(WriterContext &Ctx) {
    TGerador &g = Ctx.Gerador;
    TDetCollection &itens = Ctx.NFe.Det;
    for (int i = 0; i < itens.Count(); ++i) {
        TDetCollectionItem &det = itens[i];
        // Set before any step of this item runs, so that the shared context points to the right
        // item while its fields are written.
        Ctx.Item = i;
        // The attribute is passed as part of the group name, and the group is closed with plain
        // "/det". An entry at position 0 numbered 7 opens det nItem="7", while the tax steps still
        // receive 0.
        g.wGrupo("det nItem=\"" + std::to_string(det.Prod.nItem) + "\"", "H01");
        GerarProd(Ctx, det.Prod);
        GerarImposto(Ctx, i);
        // The returned IPI is a group beside imposto, not inside it, so it waits until
        // GerarImposto has closed its group. A percentage of zero means there is no return.
        if (Positivo(det.pDevol))
            GerarGrupoImpostoDevol(Ctx, i);
        g.wCampo(tcStr, "V01", "infAdProd", 1, 500, 0, FieldValue(det.infAdProd), "Informações adicionais do Produto");
        g.wGrupo("/det");
    }
    // Back to "no item" before the final check, because a wrong count concerns the whole document
    // and not the last item written.
    Ctx.Item = -1;
    // With more than 990 items all of them have been written by now; the excess is reported, not
    // cut off.
    AlertOccurrences(Ctx, "H02", "nItem", static_cast<std::size_t>(itens.Count()), 990, LimiteItem);
}

} // namespace nfe
