/*
 * Chooses layout version, address and service names for a batch, taking them from the first
 * document where there is one and from the settings otherwise. PrepararChamada fixes FVersaoDF,
 * DefinirURL uses it to set FPLayout, and DefinirServicoEAction picks the names from both, so they
 * have to run in that order.
 */
#include "nfe/services/batch_service_base.h"

#include "nfe/document/dfe_exception.h"
#include "nfe/document/state_codes.h"
#include "nfe/services/nfe_component.h"

namespace nfe {

BatchServiceBase::BatchServiceBase(TDfxNFe *AOwner, TNotasFiscais *ANotasFiscais, ServiceNames Nomes)
    : TNFeWebService(AOwner), FNotasFiscais(ANotasFiscais), FNomes(Nomes) {}

void BatchServiceBase::LimparResposta() {
    Fversao.clear();
    FverAplic.clear();
    FcStat = 0;
    FxMotivo.clear();
    // Without settings the environment and state keep their previous values.
    if (FPConfiguracoes) {
        FTpAmb = FPConfiguracoes->WebServices().Ambiente;
        FcUF = FPConfiguracoes->WebServices().UFCodigo();
    }
}

void BatchServiceBase::PrepararChamada() {
    FVersaoDF = FPConfiguracoesNFe->Geral().VersaoDF;
    if (FNotasFiscais && FNotasFiscais->Count() > 0) {
        bool ok = false;
        // A version that cannot be converted leaves the configured one in force.
        const TnfxVersaoDF v = NumeroParaVersaoDF(ok, FNotasFiscais->GetItem(0).NFe().infNFe.Versao());
        if (ok)
            FVersaoDF = v;
    }
    TNFeWebService::PrepararChamada();
    FPHeaderElement = FVersaoDF < ve400 ? FOldHeaderElement : std::string();
}

void BatchServiceBase::DefinirURL() {
    const TConfiguracoesNFe &conf = *FPConfiguracoesNFe;
    TnfxModeloDF modelo = conf.Geral().ModeloDF();
    int cUF = conf.WebServices().UFCodigo();
    if (FNotasFiscais && FNotasFiscais->Count() > 0) {
        const TNFe &nfe = FNotasFiscais->GetItem(0).NFe();
        bool ok = false;
        const TnfxModeloDF m = StrToModeloDF(ok, std::to_string(nfe.Ide.modelo));
        if (ok)
            modelo = m;
        cUF = nfe.Ide.cUF;
        // Raised before FTpAmb, FPLayout or the address is touched.
        if (nfe.Ide.tpAmb != conf.WebServices().Ambiente)
            throw EDfxNFeException("Ambiente do XML (tpAmb) é diferente do configurado no Componente "
                                   "(Configuracoes.WebServices.Ambiente)");
    }
    FTpAmb = conf.WebServices().Ambiente;
    FPLayout = TDfxNFe::EhAutorizacao(FVersaoDF, modelo, cUF) ? FNomes.Autorizacao : FNomes.Recepcao;
    LerEnderecoDoServico(modelo, SecaoDoEstado(cUF), FTpAmb, VersaoDFParaNumero(FVersaoDF));
}

void BatchServiceBase::DefinirServicoEAction() {
    if (FPLayout == FNomes.Recepcao) {
        FPServico = RaizServico() + FNomes.NomeRecepcao;
        FPSoapAction = FPServico;
    } else if (FVersaoDF < ve400) {
        FPServico = RaizServico() + FNomes.NomeAutorizacao;
        FPSoapAction = FPServico;
    } else {
        // In 4.00 a service or action that is already filled in wins, and the built names only
        // fill gaps. The two older branches overwrite both.
        if (FPServico.empty())
            FPServico = RaizServico() + FNomes.NomeAutorizacao4;
        if (FPSoapAction.empty())
            FPSoapAction = FPServico + "/" + FNomes.Operacao4;
    }
}

} // namespace nfe
