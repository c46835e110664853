// The row loop that the group writers share, driven without the writer.
#include <gtest/gtest.h>

#include "nfe/writer/group_context.h"
#include "writer_fixture.h"

namespace nfe::testing {
namespace {

// Runs WriteRows over a three-row table and compares the XML and alerts it leaves in a bare
// TGerador. N16 has no lengths of its own because tcTaxa takes its format from RateFormatOf, N17
// is never filled and so shows that an optional zero writes nothing, and E04 is required only in
// an NF-e.
const FieldRow<WriterContext> Linhas[] = {
    {"N16", "pICMS", tcTaxa, 0, 0, 1, "Alíquota do ICMS",
     [](const WriterContext &c) { return FieldValue(c.NFe.Det[0].Imposto.ICMS.pICMS); }},
    {"N17", "vICMS", tcDe2, 1, 15, 0, "Valor do ICMS",
     [](const WriterContext &c) { return FieldValue(c.NFe.Det[0].Imposto.ICMS.vICMS); }},
    {"E04", "xNome", tcStr, 2, 60, RequiredInNFe, "Razão Social ou Nome",
     [](const WriterContext &c) { return FieldValue(c.NFe.Dest.xNome); }},
};

struct Saida {
    std::string XML;
    std::vector<std::string> Alertas;
};

Saida EscreverLinhas(int Versao, int Modelo, const char *pICMS) {
    TNFe n;
    n.Ide.modelo = Modelo;
    // The rows read Det[0], so one item must exist. Invariant settings make the point the decimal
    // sign in any locale.
    n.Det.New().Imposto.ICMS.pICMS = rtl::StrToCurr(pICMS, rtl::TFormatSettings::Invariant());
    TGerador g;
    g.Opcoes.FormatoAlerta = FormatoCurto;
    writer::TGeradorOpcoes opcoes;
    WriterContext ctx{n, g, opcoes, SharedMunicipalityLookup(), Versao, RateFormatOf(Versao), 0, 0, ""};
    WriteRows(ctx, ctx, Linhas);
    return {g.ArquivoFormatoXML, g.ListaDeAlertas};
}

TEST(GroupRows, RatesFollowTheLayoutAndRequiredRowsTheModel) {
    struct {
        int Versao;
        int Modelo;
        const char *pICMS;
        std::string XML;
        std::vector<std::string> Alertas;
    } casos[] = {
        {310, 55, "18.5", "<pICMS>18.5000</pICMS><xNome/>", {"E04|xNome|Razão Social ou Nome|Nenhum valor informado"}},
        {400, 65, "4.1234", "<pICMS>4.1234</pICMS>", {}},
        {300, 65, "18.5", "<pICMS>18.50</pICMS>", {}},
        {200, 65, "100.125", "<pICMS>100.13</pICMS>", {}},
        {200,
         65,
         "1000.5",
         "<pICMS>1000.50</pICMS>",
         {"N16|pICMS|Alíquota do ICMS|Tamanho maior que o máximo permitido [1000.5]"}},
        {310,
         65,
         "1000.1234",
         "<pICMS>1000.1234</pICMS>",
         {"N16|pICMS|Alíquota do ICMS|Tamanho maior que o máximo permitido [1000.1234]"}},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(std::to_string(caso.Versao) + " " + caso.pICMS);
        const Saida s = EscreverLinhas(caso.Versao, caso.Modelo, caso.pICMS);
        EXPECT_EQ(s.XML, caso.XML);
        EXPECT_EQ(s.Alertas, caso.Alertas);
    }
}

TEST(GroupRows, VersionsCompareAsHundredths) {
    EXPECT_EQ(VersionHundredths(3.1), 310);
    EXPECT_EQ(VersionHundredths(2.0), 200);
    EXPECT_EQ(VersionText(310), "3.10");
    EXPECT_EQ(VersionText(400), "4.00");
}

} // namespace
} // namespace nfe::testing
