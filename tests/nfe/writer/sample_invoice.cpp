/*
 * Sets the layout version, then the identification and issuer groups, directly in the model the
 * caller passes in; a field it does not assign keeps whatever value it had.
 */
#include "sample_invoice.h"

#include "platform/rtl/date_time.h"

namespace nfe::testing {

void FillSampleInvoice(TNFe &NFe) {
    NFe.infNFe.SetVersao(4.0);
    TIde &ide = NFe.Ide;
    ide.cUF = 35;
    ide.cNF = 47310582;
    ide.natOp = "VENDA DE MERCADORIA";
    ide.modelo = 55;
    ide.serie = 1;
    ide.nNF = 1234;
    // Date and time are encoded apart and joined into 10 June 2019, 09:30:15, a constant rather
    // than the clock.
    ide.dEmi = rtl::ComposeDateTime(rtl::EncodeDate(2019, 6, 10), rtl::EncodeTime(9, 30, 15, 0));
    ide.tpNF = tnSaida;
    ide.idDest = doInterna;
    ide.cMunFG = 3550308;
    ide.tpImp = tiRetrato;
    ide.tpEmis = teNormal;
    ide.tpAmb = taProducao;
    ide.finNFe = fnNormal;
    ide.indFinal = cfNao;
    ide.indPres = pcNao;
    ide.procEmi = peAplicativoContribuinte;
    ide.verProc = "Quorvel 1.0";

    TEmit &emit = NFe.Emit;
    emit.CNPJCPF = "58716523000119";
    emit.xNome = "COMERCIO DE TESTES LTDA";
    emit.EnderEmit.xLgr = "RUA DAS FLORES";
    emit.EnderEmit.nro = "100";
    emit.EnderEmit.xBairro = "CENTRO";
    emit.EnderEmit.cMun = 3550308;
    emit.EnderEmit.xMun = "SAO PAULO";
    emit.EnderEmit.UF = "SP";
    // CEP is held as a number, so 01001-000 loses its leading zero here.
    emit.EnderEmit.CEP = 1001000;
    emit.IE = "112006603110";
    emit.CRT = crtRegimeNormal;
}

} // namespace nfe::testing
