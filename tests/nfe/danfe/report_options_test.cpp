/*
 * Checks the options of the DANFE base class and the text it makes for item cells, without drawing
 * a report. Each test sets options on an object of its own and compares the strings or numbers
 * that come back. Some setters depend on state: they clamp, ignore a value or drop it according to
 * the kind chosen, so the order of calls matters in those tests. One test swaps the process-wide
 * format settings and puts them back before its checks.
 */
#include <gtest/gtest.h>

#include <string>

#include "nfe/danfe/nfe_danfe.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

namespace nfe {
namespace {

rtl::Currency C(rtl::Extended value) {
    return rtl::Currency::FromExtended(value);
}

TEST(DanfeOptions, DefaultsAndStoredMasksOfTheDetailSets) {
    TDfxNFeDANFEClass danfe;
    EXPECT_EQ(danfe.NumCopias(), 1);
    EXPECT_TRUE(danfe.MostraPreview);
    EXPECT_FALSE(danfe.MostraSetup);
    EXPECT_DOUBLE_EQ(danfe.MargemInferior, 8);
    EXPECT_DOUBLE_EQ(danfe.MargemSuperior, 8);
    EXPECT_DOUBLE_EQ(danfe.MargemEsquerda, 6);
    EXPECT_DOUBLE_EQ(danfe.MargemDireita, 5.1);
    EXPECT_EQ(danfe.NovaEscala, 96);
    EXPECT_TRUE(danfe.ExpandeLogoMarcaConfig().Esticar);
    EXPECT_EQ(danfe.CasasDecimais().Formato, tdetInteger);
    EXPECT_EQ(danfe.CasasDecimais().qCom(), 2);
    EXPECT_EQ(danfe.CasasDecimais().vUnCom(), 2);
    EXPECT_EQ(danfe.CasasDecimais().MaskqCom, ",0.00");
    EXPECT_EQ(danfe.TipoDANFE(), tiRetrato);
    EXPECT_TRUE(danfe.QuebraLinhaEmDetalhamentos);
    EXPECT_TRUE(danfe.ImprimeTotalLiquido);
    EXPECT_EQ(danfe.ImprimeTributos, trbNormal);
    EXPECT_EQ(danfe.ExibeInforAdicProduto, infDescricao);
    EXPECT_TRUE(danfe.ImprimeInfContr);
    EXPECT_EQ(danfe.DfxNFe(), nullptr);
    EXPECT_TRUE(danfe.ImprimeDetalhamentoEspecifico);
    EXPECT_EQ(danfe.ImprimeDescAcrescItem, idaiSempre);
    EXPECT_TRUE(danfe.ExibeDadosDocReferenciados);
    EXPECT_EQ(danfe.ExibeCampoDePagamento, eipNunca);
    EXPECT_EQ(danfe.TributosPercentual(), ptValorProdutos);

    EXPECT_EQ(danfe.DetVeiculos.Mask(), 26378u);
    EXPECT_EQ(danfe.DetMedicamentos.Mask(), 31u);
    EXPECT_EQ(danfe.DetArmamentos.Mask(), 15u);
    EXPECT_EQ(danfe.DetCombustiveis.Mask(), 255u);
    EXPECT_EQ(danfe.DetRastros.Mask(), 31u);
    // Reads the number back into a set, so the mask is checked in both directions.
    EXPECT_EQ(TDetVeiculos::FromMask(26378), danfe.DetVeiculos);
}

TEST(DanfeOptions, WritersClampDecimalsAndIgnoreNegativeCopies) {
    TDfxNFeDANFEClass danfe;
    struct Case {
        int written, qCom, vUnCom;
    };
    // Quantities are held to 0 to 4 places and unit prices to 0 to 10. So 7 becomes 4 for the
    // quantity but stays 7 for the price, 11 becomes 4 and 10, and -1 becomes 0 for both.
    for (const Case &c : {Case{7, 4, 7}, Case{-1, 0, 0}, Case{11, 4, 10}, Case{3, 3, 3}}) {
        danfe.CasasDecimais().SetqCom(c.written);
        danfe.CasasDecimais().SetvUnCom(c.written);
        EXPECT_EQ(danfe.CasasDecimais().qCom(), c.qCom) << c.written;
        EXPECT_EQ(danfe.CasasDecimais().vUnCom(), c.vUnCom) << c.written;
    }
    danfe.SetNumCopias(3);
    // A negative count is dropped and the previous 3 stays. Zero is accepted and stored as it is.
    danfe.SetNumCopias(-2);
    EXPECT_EQ(danfe.NumCopias(), 3);
    danfe.SetNumCopias(0);
    EXPECT_EQ(danfe.NumCopias(), 0);
}

TEST(DanfeOptions, CustomTaxPercentageLivesOnlyUnderPersonalizado) {
    TDfxNFeDANFEClass danfe;
    // Under another kind the setter discards the value, so the kind has to be chosen first.
    danfe.SetTributosPercentualPersonalizado(12.5);
    EXPECT_EQ(danfe.TributosPercentualPersonalizado(), 0);

    danfe.SetTributosPercentual(ptPersonalizado);
    danfe.SetTributosPercentualPersonalizado(12.5);
    EXPECT_EQ(danfe.TributosPercentualPersonalizado(), 12.5);

    // Leaving ptPersonalizado resets the custom value to 0 rather than hiding it.
    danfe.SetTributosPercentual(ptValorNF);
    EXPECT_EQ(danfe.TributosPercentualPersonalizado(), 0);
}

TEST(DanfeNumbers, QuantitiesByPlacesByMaskOrAsPlainText) {
    struct Case {
        rtl::Extended value;
        bool forcar;
        TDetFormato formato;
        int casas;
        const char *expected;
    };
    const Case cases[] = {
        {5, false, tdetInteger, 2, "5"},
        {5, true, tdetInteger, 2, "5,00"},
        {1234.5, false, tdetInteger, 2, "1.234,50"},
        // Whole numbers not forced are plain text, never grouped.
        {1234, false, tdetInteger, 2, "1234"},
        // Only a positive fraction selects the pattern.
        {-1.5, false, tdetInteger, 2, "-1,5"},
        {-1.5, true, tdetInteger, 2, "-1,50"},
        {0.1234, false, tdetInteger, 4, "0,1234"},
        {1234, true, tdetInteger, 0, "1234"},
        {1234.5, false, tdetMascara, 2, "1.234,500"},
        {5, false, tdetMascara, 2, "5"},
    };
    for (const Case &c : cases) {
        // A new object for each case, so that the format and mask of one case do not reach the
        // next.
        TDfxNFeDANFEClass danfe;
        danfe.CasasDecimais().Formato = c.formato;
        danfe.CasasDecimais().SetqCom(c.casas);
        // Set in the tdetInteger cases too, where it must have no effect. Its three decimals tell
        // the two formats apart: 1234.5 gives "1.234,50" by two places and "1.234,500" by the
        // mask.
        danfe.CasasDecimais().MaskqCom = "#,##0.000";
        EXPECT_EQ(danfe.FormatarQuantidade(C(c.value), c.forcar), c.expected) << static_cast<double>(c.value);
    }
}

// Plain numbers and dates are Brazilian whatever the process-wide settings say.
TEST(DanfeNumbers, PlainTextIgnoresTheProcessSettings) {
    // A copy, not a reference, since the next line overwrites the original.
    const rtl::TFormatSettings saved = rtl::FormatSettings();
    rtl::FormatSettings() = rtl::TFormatSettings::Invariant();
    TDfxNFeDANFEClass danfe;
    const std::string quantidade = danfe.FormatarQuantidade(C(-1.5), false);
    TNFe nfe;
    nfe.Ide.tpEmis = teDPEC;
    // The fifth of March, so the expected 05/03 also shows that the day comes first.
    nfe.Ide.dhCont = rtl::EncodeDate(2024, 3, 5);
    const std::string contingencia = danfe.ManterContingencia(nfe);
    // Put back before the checks, so that the tests that run afterwards start from the saved
    // settings.
    rtl::FormatSettings() = saved;
    EXPECT_EQ(quantidade, "-1,5");
    EXPECT_NE(contingencia.find("DATA/HORA INÍCIO: 05/03/2024;"), std::string::npos) << contingencia;
}

TEST(DanfeNumbers, UnitPricesAlwaysByThePattern) {
    TDfxNFeDANFEClass danfe;
    // Unlike an unforced quantity, a whole price gets its decimals. 1234.567 is rounded to two
    // places, giving 1.234,57.
    EXPECT_EQ(danfe.FormatarValorUnitario(2), "2,00");
    EXPECT_EQ(danfe.FormatarValorUnitario(1234.567), "1.234,57");
    danfe.CasasDecimais().SetvUnCom(10);
    EXPECT_EQ(danfe.FormatarValorUnitario(0.1234567891), "0,1234567891");
    danfe.CasasDecimais().Formato = tdetMascara;
    danfe.CasasDecimais().MaskvUnCom = "0.000";
    // This mask has no thousands separator, so the result is not grouped either.
    EXPECT_EQ(danfe.FormatarValorUnitario(1234.5), "1234,500");
}

TEST(DanfeCells, QuantitiesPricesAndUnitsWithTheTaxableLine) {
    TDfxNFeDANFEClass danfe;
    EXPECT_EQ(danfe.ManterQuantidades(C(3), C(0)), "3,00");
    // The second value is the taxable one. Zero leaves the cell with one line; otherwise it
    // follows after CR LF.
    EXPECT_EQ(danfe.ManterQuantidades(C(3), C(36)), "3,00\r\n36,00");
    EXPECT_EQ(danfe.ManterValoresUnitarios(2.5, 0), "2,50");
    EXPECT_EQ(danfe.ManterValoresUnitarios(2.5, 0.25), "2,50\r\n0,25");
    // Both units are trimmed first, so a taxable unit of blanks alone counts as missing.
    EXPECT_EQ(danfe.ManterUnidades(" UN ", "  "), "UN");
    EXPECT_EQ(danfe.ManterUnidades(" CX", "UN "), "CX\r\nUN");
}

TEST(DanfeCells, ProductCodeAndPrintedName) {
    struct Case {
        bool ean;
        const char *cEAN, *expected;
    };
    // The bar code is printed when the option is on and the code is a real one. "SEM GTIN" and
    // blanks fall back to the product's own code, and both codes are trimmed.
    for (const Case &c : {Case{true, " 7891234567895 ", "7891234567895"}, Case{true, "SEM GTIN", "A-10"},
                          Case{true, "  ", "A-10"}, Case{false, "7891234567895", "A-10"}}) {
        TDfxNFeDANFEClass danfe;
        danfe.ImprimeCodigoEan = c.ean;
        EXPECT_EQ(danfe.ManterCodigo(c.cEAN, " A-10 "), c.expected) << c.cEAN;
    }
    TDfxNFeDANFEClass danfe;
    EXPECT_EQ(danfe.ManterNomeImpresso("RAZAO LTDA", "FANTASIA"), "RAZAO LTDA");
    danfe.ImprimeNomeFantasia = true;
    EXPECT_EQ(danfe.ManterNomeImpresso("RAZAO LTDA", "FANTASIA"), "FANTASIA");
    // An empty trade name falls back to the company name even with the option on.
    EXPECT_EQ(danfe.ManterNomeImpresso("RAZAO LTDA", ""), "RAZAO LTDA");
}

TEST(DanfeCells, ItemTotalTaxTotalCstAndDocument) {
    TDfxNFeDANFEClass danfe;
    // The default is the net total, 100 - 10 = 90; with ImprimeTotalLiquido off the discount is
    // left out and 100,00 is printed.
    EXPECT_EQ(danfe.ManterVprod(C(100), C(10)), "90,00");
    EXPECT_EQ(danfe.ManterdvTotTrib(C(12.34)), "0,00");
    danfe.ImprimeTotalLiquido = false;
    danfe.ExibeTotalTributosItem = true;
    EXPECT_EQ(danfe.ManterVprod(C(100), C(10)), "100,00");
    EXPECT_EQ(danfe.ManterdvTotTrib(C(1234.5)), "1.234,50");

    // The tax regime decides which of the two codes is printed; the other argument is ignored.
    EXPECT_EQ(danfe.ManterCst(crtSimplesNacional, csosn102, cst00), "102");
    EXPECT_EQ(danfe.ManterCst(crtRegimeNormal, csosn102, cst60), "60");

    EXPECT_EQ(danfe.TrataDocumento(""), "");
    // Eleven digits are laid out as a CPF and fourteen as a CNPJ, with a blank and the label in
    // front. An empty document gives an empty text, without a label.
    EXPECT_EQ(danfe.TrataDocumento("12345678909"), " CPF: 123.456.789-09");
    EXPECT_EQ(danfe.TrataDocumento("11222333000181"), " CNPJ: 11.222.333/0001-81");
}

TEST(DanfeCells, DiscountAndTaxPercentages) {
    TDfxNFeDANFEClass danfe;
    EXPECT_DOUBLE_EQ(danfe.ManterVDesc(C(5), 10, C(2)), 5);
    danfe.ImprimeDescPorPercentual = true;
    // The discount as a share of the gross value: 5 / (10 x 2) = 25 %. A zero price or quantity
    // gives 0 instead of a division by zero.
    EXPECT_DOUBLE_EQ(danfe.ManterVDesc(C(5), 10, C(2)), 25);
    EXPECT_DOUBLE_EQ(danfe.ManterVDesc(C(5), 0, C(2)), 0);
    EXPECT_DOUBLE_EQ(danfe.ManterVDesc(C(5), 10, C(0)), 0);
    EXPECT_DOUBLE_EQ(danfe.ManterVDesc(C(0), 10, C(2)), 0);

    // The base follows the chosen kind. By products it is 10 / 40 = 25 %, and by the invoice total
    // 10 / 50 = 20 %. A zero base gives 0.
    EXPECT_DOUBLE_EQ(danfe.ManterVTribPerc(C(10), C(40), C(50)), 25);
    EXPECT_DOUBLE_EQ(danfe.ManterVTribPerc(C(10), C(0), C(50)), 0);
    danfe.SetTributosPercentual(ptValorNF);
    EXPECT_DOUBLE_EQ(danfe.ManterVTribPerc(C(10), C(40), C(50)), 20);
    EXPECT_DOUBLE_EQ(danfe.ManterVTribPerc(C(10), C(40), C(0)), 0);
    // The kind comes before the value, which would otherwise be discarded. The custom percentage
    // is then returned whatever the amounts are, zeros included.
    danfe.SetTributosPercentual(ptPersonalizado);
    danfe.SetTributosPercentualPersonalizado(7.5);
    EXPECT_DOUBLE_EQ(danfe.ManterVTribPerc(C(10), C(0), C(0)), 7.5);
}

TEST(DanfeCells, DiscountColumnByOption) {
    TDfxNFeDANFEClass danfe;
    struct Case {
        TnfxImprimeDescAcrescItem opcao;
        double valor;
        bool mostra;
    };
    // idaiSempre shows the column even for zero and idaiNunca hides it even for 5. Under
    // idaiComValor the value decides, and 0.01 is enough to show it.
    for (const Case &c : {Case{idaiSempre, 0, true}, Case{idaiNunca, 5, false}, Case{idaiComValor, 0, false},
                          Case{idaiComValor, 0.01, true}}) {
        danfe.ImprimeDescAcrescItem = c.opcao;
        EXPECT_EQ(danfe.ManterColunaDesconto(c.valor), c.mostra) << int(c.opcao) << " " << c.valor;
    }
}

} // namespace
} // namespace nfe
