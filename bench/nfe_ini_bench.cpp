// An invoice of 990 items written as INI text and read back, beside the
// same invoice written as XML and read back by the XML reader, in the same
// run; the ratio INI / XML is printed (target: within 2).
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "nfe/document/nfe_reader.h"
#include "nfe/writer/nfe_ini.h"
#include "nfe/writer/nfe_writer.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/ini_input.h"
#include "side_by_side.h"

using namespace nfe;

namespace {

// Sets both the loop in Documento and the count each round trip expects back. The name registered
// at the end spells out 990, so it has to be changed together with this.
constexpr int Itens = 990;

// An interstate sale of goods under tax substitution, each item with a
// batch and its own PIS and COFINS amounts.
TNFe Documento() {
    TNFe n;
    n.infNFe.SetVersao(4.0);
    n.Ide.cUF = 35;
    n.Ide.cNF = 10203040;
    n.Ide.natOp = "VENDA INTERESTADUAL";
    n.Ide.modelo = 55;
    n.Ide.serie = 2;
    n.Ide.nNF = 990;
    n.Ide.dEmi = rtl::ComposeDateTime(rtl::EncodeDate(2021, 3, 1), rtl::EncodeTime(14, 5, 0, 0));
    n.Ide.idDest = doInterestadual;
    n.Ide.cMunFG = 3550308;
    n.Ide.tpAmb = taHomologacao;
    n.Ide.verProc = "Quorvel";
    n.Emit.CNPJCPF = "58716523000119";
    n.Emit.xNome = "DISTRIBUIDORA DE TESTES";
    n.Emit.EnderEmit.xLgr = "AVENIDA DO ESTADO";
    n.Emit.EnderEmit.nro = "5000";
    n.Emit.EnderEmit.cMun = 3550308;
    n.Emit.EnderEmit.xMun = "SAO PAULO";
    n.Emit.EnderEmit.UF = "SP";
    n.Emit.IE = "112006603110";
    n.Dest.CNPJCPF = "06929383000163";
    n.Dest.xNome = "LOJA DO PARANA";
    n.Dest.EnderDest.cMun = 4106902;
    n.Dest.EnderDest.xMun = "CURITIBA";
    n.Dest.EnderDest.UF = "PR";
    for (int i = 1; i <= Itens; ++i) {
        TDetCollectionItem &det = n.Det.New();
        TProd &p = det.Prod;
        p.nItem = i;
        p.cProd = "P" + std::to_string(i);
        p.cEAN = p.cEANTrib = "SEM GTIN";
        p.xProd = "PRODUTO DE TESTE NUMERO " + std::to_string(i);
        p.NCM = "85171231";
        p.CFOP = "6403";
        p.uCom = p.uTrib = "PC";
        // Quantities run from 1 to 9: item 1 gets 2, item 9 gets 1.
        p.qCom = p.qTrib = rtl::Currency::FromInt(1 + i % 9);
        p.vUnCom = p.vUnTrib = 99.9 + i % 13;
        // Raw amounts carry four decimals, so 999000 is 99.90. Item 1 adds 10000 and comes to
        // 100.90, in step with its unit price.
        p.vProd = rtl::Currency::FromRaw(999000 + 10000 * (i % 13));
        TRastroCollectionItem &lote = p.rastro.New();
        lote.nLote = "L" + std::to_string(i);
        lote.qLote = p.qCom;
        lote.dFab = rtl::EncodeDate(2021, 1, 1);
        lote.dVal = rtl::EncodeDate(2023, 1, 1);
        TICMS &icms = det.Imposto.ICMS;
        icms.CST = cst10;
        icms.modBC = dbiValorOperacao;
        icms.vBC = p.vProd;
        icms.pICMS = rtl::Currency::FromInt(12);
        icms.vICMS = rtl::Currency::FromRaw(p.vProd.Raw() * 12 / 100);
        icms.modBCST = dbisMargemValorAgregado;
        icms.pMVAST = rtl::Currency::FromInt(40);
        // The 40 percent margin makes this base 14/10 of the value: for item 1, raw 1009000
        // becomes 1412600, or 141.26.
        icms.vBCST = rtl::Currency::FromRaw(p.vProd.Raw() * 14 / 10);
        icms.pICMSST = rtl::Currency::FromInt(18);
        // Tax on the larger base less the item's own ICMS, so vBCST and vICMS must be set before
        // this line. Item 1: 254268 - 121080 = 133188, or 13.3188.
        icms.vICMSST = rtl::Currency::FromRaw(icms.vBCST.Raw() * 18 / 100 - icms.vICMS.Raw());
        det.Imposto.PIS.CST = pis01;
        det.Imposto.PIS.vBC = p.vProd;
        det.Imposto.PIS.pPIS = rtl::Currency::FromRaw(16500);
        det.Imposto.PIS.vPIS = rtl::Currency::FromRaw(p.vProd.Raw() * 165 / 10000);
        det.Imposto.COFINS.CST = cof01;
        det.Imposto.COFINS.vBC = p.vProd;
        det.Imposto.COFINS.pCOFINS = rtl::Currency::FromRaw(76000);
        // 7.6 percent written as 76/1000, to stay in raw units: 1009000 gives 76684, or 7.6684.
        det.Imposto.COFINS.vCOFINS = rtl::Currency::FromRaw(p.vProd.Raw() * 76 / 1000);
    }
    n.pag.New().vPag = rtl::Currency::FromInt(1);
    return n;
}

const TNFe &Modelo() {
    // Built on the first call and kept, so both sides write the same invoice and later calls cost
    // nothing.
    static const TNFe n = Documento();
    return n;
}

void IniIdaEVolta(benchmark::State &state) {
    for (auto _ : state) {
        const std::string texto = EscreverNFeIni(Modelo());
        rtl::TMemIniFile ini;
        ini.SetText(rtl::LerIniArquivoOuString(texto));
        TNFe lido;
        LerNFeIni(ini, lido, NFeIniPadroes{});
        // Compares the number of items, not their values; a mismatch ends the run instead of
        // reporting a time for an incomplete reading.
        if (lido.Det.Count() != Itens)
            throw std::runtime_error("the INI text lost items");
        benchmark::DoNotOptimize(lido);
    }
}

void XmlIdaEVolta(benchmark::State &state) {
    for (auto _ : state) {
        // The shared model is const, so the writer works on a copy made in each iteration, and the
        // time of that copy counts on the XML side.
        TNFe modelo = Modelo();
        TNFeW escritor(modelo);
        escritor.GerarXml();
        TNFe lido;
        // The reader is tied to `lido` here and fills it in LerXml, which needs the text set
        // first.
        TNFeR leitor(lido);
        leitor.Leitor().SetArquivo(escritor.Gerador().ArquivoFormatoXML);
        leitor.LerXml();
        if (lido.Det.Count() != Itens)
            throw std::runtime_error("the XML lost items");
        benchmark::DoNotOptimize(lido);
    }
}

// The initialiser does the registering, before main runs; the constant itself is not read again,
// hence maybe_unused. 2.0 is the target ratio.
[[maybe_unused]] const bool Registrado = bench::SideBySide("NF-e of 990 items written and read back/INI", IniIdaEVolta,
                                                           {{"XML writer and reader", XmlIdaEVolta, 2.0}});

} // namespace
