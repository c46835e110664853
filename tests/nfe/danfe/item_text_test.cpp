/*
 * Checks the texts a DANFE builds for an invoice item: its name with additional information, the
 * approximate taxes, and the details of vehicles, medicines, batches, weapons and fuel. Each test
 * starts from the one-item document, fills in the fields of interest and compares what the
 * builders return. ManterXProd joins the pieces that the other builders give separately. Several
 * tests go on changing the same document and DANFE between expectations, so their steps depend on
 * order.
 */
#include <gtest/gtest.h>

#include <string>

#include "nfe/danfe/nfe_danfe.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace nfe {
namespace {

rtl::Currency C(rtl::Extended value) {
    return rtl::Currency::FromExtended(value);
}

// A document with one plain item.
TNFe OneItem() {
    TNFe nfe;
    TDetCollectionItem &item = nfe.Det.New();
    item.Prod.xProd = "PARAFUSO";
    // A value of 100 makes the tax share easy to read: a tax of 1 prints as 1,00%.
    item.Prod.vProd = C(100);
    return nfe;
}

TEST(ItemDescription, AdditionalInformationFollowsTheNameWithEitherSeparator) {
    TNFe nfe = OneItem();
    // The outer blanks must disappear and the semicolon must turn into the separator in use, so
    // this one text covers both.
    nfe.Det[0].infAdProd = " lote A;validade 12/2025 ";
    TDfxNFeDANFEClass danfe;
    EXPECT_EQ(danfe.ManterXProd(nfe, 0), "PARAFUSO\r\nlote A\r\nvalidade 12/2025");
    danfe.QuebraLinhaEmDetalhamentos = false;
    EXPECT_EQ(danfe.ManterXProd(nfe, 0), "PARAFUSO - lote A - validade 12/2025");
    // Printed separately, the information leaves the name text altogether, separator included.
    danfe.ExibeInforAdicProduto = infSeparadamente;
    EXPECT_EQ(danfe.ManterXProd(nfe, 0), "PARAFUSO");
}

TEST(ItemDescription, IndexesOutsideTheItemsGiveEmptyTexts) {
    TNFe nfe = OneItem();
    // Every builder gets something to print for item 0, so an empty text below can only come from
    // the index.
    nfe.Det[0].infAdProd = "obs";
    nfe.Det[0].Imposto.vTotTrib = C(1);
    nfe.Det[0].Prod.veicProd.chassi = "X";
    nfe.Det[0].Prod.med.New();
    nfe.Det[0].Prod.rastro.New();
    nfe.Det[0].Prod.arma.New();
    nfe.Det[0].Prod.comb.cProdANP = 1;
    TDfxNFeDANFEClass danfe;
    danfe.ExibeTotalTributosItem = true;
    // With one item, 1 is the first index past the end; -1 checks the lower bound and 1000 a
    // distant one.
    for (int index : {1, -1, 1000}) {
        EXPECT_EQ(danfe.ManterXProd(nfe, index), "") << index;
        EXPECT_EQ(danfe.ManterinfAdProd(nfe, index), "") << index;
        EXPECT_EQ(danfe.ManterValAprox(nfe, index), "") << index;
        EXPECT_EQ(danfe.ManterVeiculos(nfe, index), "") << index;
        EXPECT_EQ(danfe.ManterMedicamentos(nfe, index), "") << index;
        EXPECT_EQ(danfe.ManterRastro(nfe, index), "") << index;
        EXPECT_EQ(danfe.ManterArma(nfe, index), "") << index;
        EXPECT_EQ(danfe.ManterCombustivel(nfe, index), "") << index;
    }
    // The valid index still yields more than the bare name, which proves the data set above does
    // print.
    EXPECT_NE(danfe.ManterXProd(nfe, 0), "PARAFUSO");
}

TEST(ItemDescription, ApproximateTaxesWithTheirShareOfTheChosenBase) {
    struct Case {
        TnfxPercentualTributos base;
        rtl::Extended vProd, vTotTrib;
        bool outros;
        const char *expected;
    };
    // A zero base leaves out the percentage instead of dividing by it, and a zero tax leaves out
    // the whole text. The ptValorNF case with a zero base also needs outros false, because the
    // other charges would add 100 to the base.
    const Case cases[] = {
        {ptValorProdutos, 100, 10, true, "\r\nVal Aprox Tributos: 10,00 (10,00%)"},
        // 100 + 10 + 5 + 5 + IPI 20 + ICMS ST 60.
        {ptValorNF, 100, 10, true, "\r\nVal Aprox Tributos: 10,00 (5,00%)"},
        // The custom setting still divides by the item's value here.
        {ptPersonalizado, 100, 10, true, "\r\nVal Aprox Tributos: 10,00 (10,00%)"},
        {ptValorProdutos, 0, 10, true, "\r\nVal Aprox Tributos: 10,00"},
        {ptValorNF, 0, 10, false, "\r\nVal Aprox Tributos: 10,00"},
        {ptValorProdutos, 100, 0, true, ""},
    };
    for (const Case &c : cases) {
        TNFe nfe = OneItem();
        TDetCollectionItem &item = nfe.Det[0];
        item.Prod.vProd = C(c.vProd);
        item.Imposto.vTotTrib = C(c.vTotTrib);
        if (c.outros) {
            item.Prod.vFrete = C(10);
            item.Prod.vOutro = C(5);
            item.Prod.vSeg = C(5);
            item.Imposto.IPI.vIPI = C(20);
            item.Imposto.ICMS.vICMSST = C(60);
        }
        TDfxNFeDANFEClass danfe;
        danfe.SetTributosPercentual(c.base);
        // Set in every case, yet ptPersonalizado still expects 10 / 100 = 10,00%, so this 50 must
        // not reach the item's text.
        danfe.SetTributosPercentualPersonalizado(50);
        EXPECT_EQ(danfe.ManterValAprox(nfe, 0), "") << "printed without ExibeTotalTributosItem";
        danfe.ExibeTotalTributosItem = true;
        EXPECT_EQ(danfe.ManterValAprox(nfe, 0), c.expected) << int(c.base) << " " << static_cast<double>(c.vProd);
    }
}

// The order is fixed: name, additional information, taxes, then specific details. The first text
// ends in a separator because the weapon details close with one; switching the details off removes
// both.
TEST(ItemDescription, ExtensionOrderAndTheSpecificDetailsSwitch) {
    TNFe nfe = OneItem();
    TDetCollectionItem &item = nfe.Det[0];
    item.infAdProd = "obs";
    item.Imposto.vTotTrib = C(1);
    item.Prod.arma.New().nSerie = "A1";
    TDfxNFeDANFEClass danfe;
    danfe.QuebraLinhaEmDetalhamentos = false;
    danfe.ExibeTotalTributosItem = true;
    danfe.DetArmamentos = {da_nSerie};
    EXPECT_EQ(danfe.ManterXProd(nfe, 0), "PARAFUSO - obs - Val Aprox Tributos: 1,00 (1,00%) - No. SÉRIE ARMA: A1 - ");
    danfe.ImprimeDetalhamentoEspecifico = false;
    EXPECT_EQ(danfe.ManterXProd(nfe, 0), "PARAFUSO - obs - Val Aprox Tributos: 1,00 (1,00%)");
}

TEST(SpecificDetails, VehicleByItsFlags) {
    TNFe nfe = OneItem();
    TveicProd &v = nfe.Det[0].Prod.veicProd;
    TDfxNFeDANFEClass danfe;
    // The chassis decides whether there is a vehicle at all; without it not even a separator is
    // written.
    EXPECT_EQ(danfe.ManterVeiculos(nfe, 0), "") << "a vehicle without chassis";
    v.tpOP = toVendaDireta;
    v.chassi = "9BWZZZ377VT004251";
    v.cCor = "0001";
    v.xCor = "PRATA";
    v.nSerie = "123";
    v.tpComb = "02";
    v.nMotor = "M1";
    v.anoMod = 2020;
    v.anoFab = 2019;
    v.VIN = "N";
    v.lota = 5;
    // The operation type, colour code, VIN condition and capacity are filled in but absent here,
    // as the default selection leaves them out. The next selection asks for exactly those four.
    EXPECT_EQ(danfe.ManterVeiculos(nfe, 0), "\r\nCHASSI: 9BWZZZ377VT004251\r\nNOME DA COR: PRATA\r\n"
                                            "NÚMERO DE SÉRIE: 123\r\nCOMBUSTÍVEL: 02-GASOLINA\r\n"
                                            "NÚMERO DO MOTOR: M1\r\nANO DO MODELO: 2020\r\n"
                                            "ANO DE FABRICAÇÃO: 2019\r\n");
    danfe.QuebraLinhaEmDetalhamentos = false;
    danfe.DetVeiculos = {dv_tpOp, dv_cCor, dv_VIN, dv_lota};
    EXPECT_EQ(danfe.ManterVeiculos(nfe, 0), " - TIPO DA OPERAÇÃO: 3-VENDA DIRETA - CÓDIGO DA COR: 0001 - "
                                            "VIN (CHASSI): N-NORMAL - CAPACIDADE MÁXIMA DE LOTAÇÃO: 5 - ");
    // With a chassis but no selected field, the opening separator remains. Batches differ: an
    // empty selection gives them an empty text.
    danfe.DetVeiculos = {};
    EXPECT_EQ(danfe.ManterVeiculos(nfe, 0), " - ");
}

TEST(SpecificDetails, MedicinesBeforeAndFromLayout400) {
    TNFe nfe = OneItem();
    for (int i = 0; i < 2; ++i) {
        TmedCollectionItem &med = nfe.Det[0].Prod.med.New();
        med.cProdANVISA = i == 0 ? "1234567890123" : "9999999999999";
        med.nLote = i == 0 ? "L1" : "L2";
        med.qLote = C(1.5);
        med.dFab = rtl::EncodeDate(2024, 1, 5);
        med.dVal = rtl::EncodeDate(2026, 1, 5);
        // The second medicine has no maximum price, so its PMC entry must be missing while the
        // rest of its lines stay.
        med.vPMC = C(i == 0 ? 12.5 : 0);
    }
    TDfxNFeDANFEClass danfe;
    // Before layout 4.00 the lot, quantity and dates are printed and the ANVISA code is not. One
    // separator opens the group and each field closes with its own, so consecutive medicines need
    // nothing extra between them.
    nfe.infNFe.SetVersao(3.10);
    EXPECT_EQ(danfe.ManterMedicamentos(nfe, 0),
              "\r\nLOTE: L1\r\nQTD: 1,500\r\nFAB: 05/01/2024\r\nVAL: 05/01/2026\r\nPMC: R$12,50\r\n"
              "LOTE: L2\r\nQTD: 1,500\r\nFAB: 05/01/2024\r\nVAL: 05/01/2026\r\n");
    danfe.DetMedicamentos = {dm_nLote};
    EXPECT_EQ(danfe.ManterMedicamentos(nfe, 0), "\r\nLOTE: L1\r\nLOTE: L2\r\n");

    nfe.infNFe.SetVersao(4.00);
    // All five fields are selected, yet from 4.00 only the price still prints, after the ANVISA
    // code. The empty selection below shows that the code does not depend on these flags.
    danfe.DetMedicamentos = {dm_nLote, dm_qLote, dm_dFab, dm_dVal, dm_vPMC};
    EXPECT_EQ(danfe.ManterMedicamentos(nfe, 0),
              "\r\nC.P. ANVISA 1234567890123\r\nPMC: R$12,50\r\nC.P. ANVISA 9999999999999\r\n");
    danfe.DetMedicamentos = {};
    EXPECT_EQ(danfe.ManterMedicamentos(nfe, 0), "\r\nC.P. ANVISA 1234567890123\r\nC.P. ANVISA 9999999999999\r\n");
}

TEST(SpecificDetails, TraceabilityAndWeapons) {
    TNFe nfe = OneItem();
    TRastroCollectionItem &r = nfe.Det[0].Prod.rastro.New();
    r.nLote = "R1";
    // Batch quantities print with two decimals and a thousands point, 1.234,50, whereas medicine
    // quantities print with three, 1,500.
    r.qLote = C(1234.5);
    r.dFab = rtl::EncodeDate(2024, 2, 29);
    r.dVal = rtl::EncodeDate(2025, 2, 28);
    TDfxNFeDANFEClass danfe;
    danfe.QuebraLinhaEmDetalhamentos = false;
    EXPECT_EQ(danfe.ManterRastro(nfe, 0), " - LOTE: R1 - QTD: 1.234,50 - FAB: 29/02/2024 - VAL: 28/02/2025 - ");
    r.cAgreg = "AG9";
    danfe.DetRastros = {dr_cAgreg};
    EXPECT_EQ(danfe.ManterRastro(nfe, 0), " - C.AGREGAÇÃO: AG9 - ");
    danfe.DetRastros = {};
    EXPECT_EQ(danfe.ManterRastro(nfe, 0), "");

    TarmaCollectionItem &a = nfe.Det[0].Prod.arma.New();
    a.tpArma = taUsoRestrito;
    a.nSerie = "S1";
    a.nCano = "C1";
    a.descr = "PISTOLA";
    EXPECT_EQ(danfe.ManterArma(nfe, 0), " - TIPO DE ARMA: 1-USO RESTRITO - No. SÉRIE ARMA: S1 - "
                                        "No. SÉRIE CANO: C1 - DESCRIÇÃO ARMA: PISTOLA - ");
    danfe.DetArmamentos = {da_descr};
    EXPECT_EQ(danfe.ManterArma(nfe, 0), " - DESCRIÇÃO ARMA: PISTOLA - ");
}

TEST(SpecificDetails, FuelWithAndWithoutCideAndPumpMeter) {
    TNFe nfe = OneItem();
    TComb &c = nfe.Det[0].Prod.comb;
    TDfxNFeDANFEClass danfe;
    danfe.QuebraLinhaEmDetalhamentos = false;
    // A zero ANP code means the item is not fuel, so nothing is written.
    EXPECT_EQ(danfe.ManterCombustivel(nfe, 0), "") << "fuel without an ANP code";
    c.cProdANP = 210203001;
    c.UFcons = "SP";
    EXPECT_EQ(danfe.ManterCombustivel(nfe, 0), " - CÓD. PRODUTO ANP: 210203001 - UF DE CONSUMO: SP - ");

    // The decimals differ by field: four for the quantity, CIDE base and rate, two for the CIDE
    // value, three for the meter readings. The pump number is still zero, so no BOMBA entry is
    // expected.
    c.CODIF = "CF1";
    c.qTemp = C(1000.5);
    c.CIDE.qBCProd = C(1000);
    c.CIDE.vAliqProd = C(0.05);
    c.CIDE.vCIDE = C(50);
    c.encerrante.nBico = 2;
    c.encerrante.nTanque = 3;
    c.encerrante.vEncIni = C(100.25);
    c.encerrante.vEncFin = C(200.5);
    EXPECT_EQ(danfe.ManterCombustivel(nfe, 0),
              " - CÓD. PRODUTO ANP: 210203001 - AUTORIZAÇÃO/CODIF: CF1 - "
              "QTD. FATURADA TEMP. AMBIENTE: 1.000,5000 - UF DE CONSUMO: SP - "
              "BASE DE CÁLCULO CIDE: 1.000,0000 - ALÍQUOTA CIDE: 0,0500 - VALOR CIDE: 50,00 - "
              "ENCERRANTE - BICO: 2 - TANQUE: 3 - NO INÍCIO: 100,250 - NO FINAL: 200,500 - ");

    c.encerrante.nBomba = 7;
    // Narrowing the selection drops the base and rate but leaves the meter block whole, as it
    // follows its own data. The pump now appears between nozzle and tank.
    danfe.DetCombustiveis = {dc_CIDE, dc_vCIDE};
    EXPECT_EQ(danfe.ManterCombustivel(nfe, 0), " - VALOR CIDE: 50,00 - ENCERRANTE - BICO: 2 - BOMBA: 7 - "
                                               "TANQUE: 3 - NO INÍCIO: 100,250 - NO FINAL: 200,500 - ");

    // A zero nozzle suppresses the whole meter block although tank, pump and readings are still
    // set, and a zero CIDE base likewise hides the rate and value. Every CIDE flag is selected
    // next, so the absence comes from the data.
    c.encerrante.nBico = 0;
    c.CIDE.qBCProd = C(0);
    danfe.DetCombustiveis = {dc_cProdANP, dc_CODIF, dc_qTemp, dc_UFCons, dc_CIDE, dc_qBCProd, dc_vAliqProd, dc_vCIDE};
    EXPECT_EQ(danfe.ManterCombustivel(nfe, 0), " - CÓD. PRODUTO ANP: 210203001 - AUTORIZAÇÃO/CODIF: CF1 - "
                                               "QTD. FATURADA TEMP. AMBIENTE: 1.000,5000 - UF DE CONSUMO: SP - ");
}

// Every group builds on the one separator: a line break, or " - " on one line.
TEST(SpecificDetails, EveryGroupTakesEitherSeparator) {
    TNFe nfe = OneItem();
    TProd &prod = nfe.Det[0].Prod;
    // Each group needs its trigger, such as the chassis, the ANP code or the nozzle number, and
    // none of the values contains " - ", which the search below relies on.
    prod.veicProd.chassi = "9BWZZZ377VT004251";
    prod.veicProd.xCor = "AZUL";
    prod.med.New().nLote = "L1";
    prod.rastro.New().nLote = "R1";
    prod.arma.New().descr = "RIFLE";
    prod.comb.cProdANP = 1;
    prod.comb.encerrante.nBico = 1;
    using Builder = std::string (TDfxNFeDANFEClass::*)(const TNFe &, int) const;
    const Builder builders[] = {&TDfxNFeDANFEClass::ManterVeiculos, &TDfxNFeDANFEClass::ManterMedicamentos,
                                &TDfxNFeDANFEClass::ManterRastro, &TDfxNFeDANFEClass::ManterArma,
                                &TDfxNFeDANFEClass::ManterCombustivel};
    TDfxNFeDANFEClass danfe;
    for (Builder builder : builders) {
        // Set again on every round, because the previous one ended with it off.
        danfe.QuebraLinhaEmDetalhamentos = true;
        std::string linhas = (danfe.*builder)(nfe, 0);
        danfe.QuebraLinhaEmDetalhamentos = false;
        const std::string umaLinha = (danfe.*builder)(nfe, 0);
        // A lone line break is two characters, so this demands real content; otherwise two empty
        // texts would compare equal.
        ASSERT_GT(linhas.size(), 2u);
        EXPECT_EQ(linhas.find(" - "), std::string::npos) << linhas;
        // Rewriting each line break as " - " must reproduce the one-line text exactly. Searching
        // again from the same position is enough, since the inserted text holds no line break and
        // the loop always moves on.
        for (auto pos = linhas.find("\r\n"); pos != std::string::npos; pos = linhas.find("\r\n", pos))
            linhas.replace(pos, 2, " - ");
        EXPECT_EQ(umaLinha, linhas);
    }
}

} // namespace
} // namespace nfe
