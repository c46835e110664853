/*
 * Runs the sending of a batch and the voiding of a number range on service objects that live as
 * long as the component. Both operations load their inputs into a reused service, call Executar
 * and, when it returns false, pass that service's Msg to GerarException of the component. Sending
 * links two services: the receipt that FEnviar obtains becomes the input of FRetorno.
 */
#include "nfe/services/web_services.h"

#include "nfe/document/code_rules.h"
#include "nfe/document/dfe_exception.h"
#include "nfe/services/nfe_component.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

TWebServices::TWebServices(TDfxNFe &AOwner)
    : FDfxNFe(AOwner), FStatusServico(std::make_unique<TNFeStatusServico>(&AOwner)),
      FEnviar(std::make_unique<TNFeRecepcao>(&AOwner, AOwner.NotasFiscais())),
      FRetorno(std::make_unique<TNFeRetRecepcao>(&AOwner, AOwner.NotasFiscais())),
      FRecibo(std::make_unique<TNFeRecibo>(&AOwner, AOwner.NotasFiscais())),
      FConsulta(std::make_unique<TNFeConsulta>(&AOwner, AOwner.NotasFiscais())),
      FInutilizacao(std::make_unique<TNFeInutilizacao>(&AOwner)),
      FConsultaCadastro(std::make_unique<TNFeConsultaCadastro>(&AOwner)),
      FEnvEvento(std::make_unique<TNFeEnvEvento>(&AOwner, &AOwner.EventoNFe())),
      FAdministrarCSCNFCe(std::make_unique<TAdministrarCSCNFCe>(&AOwner)),
      FDistribuicaoDFe(std::make_unique<TDistribuicaoDFe>(&AOwner)),
      FEnvioWebService(std::make_unique<TNFeEnvioWebService>(&AOwner)) {}

// The explicit resets give the order of creation; left to the compiler, the members would be
// destroyed in the reverse order of their declaration.
TWebServices::~TWebServices() {
    FStatusServico.reset();
    FEnviar.reset();
    FRetorno.reset();
    FRecibo.reset();
    FConsulta.reset();
    FInutilizacao.reset();
    FConsultaCadastro.reset();
    FEnvEvento.reset();
    FAdministrarCSCNFCe.reset();
    FDistribuicaoDFe.reset();
    FEnvioWebService.reset();
}

bool TWebServices::Envia(int ALote, bool ASincrono, bool AZipado) {
    return Envia(std::to_string(ALote), ASincrono, AZipado);
}

bool TWebServices::Envia(const std::string &ALote, bool ASincrono, bool AZipado) {
    FEnviar->Clear();
    FRetorno->Clear();
    FEnviar->SetLote(ALote);
    FEnviar->Sincrono = ASincrono;
    FEnviar->Zipado = AZipado;
    // A synchronous batch that the authority took asynchronously (103 with
    // a receipt) was accepted: its receipt is queried, as for any batch.
    const bool enviado = FEnviar->Executar();
    const bool recebido = FEnviar->cStat() == 103 && !FEnviar->Recibo().empty();
    if (!enviado && !(ASincrono && recebido))
        FDfxNFe.GerarException(FEnviar->Msg());
    // Only a synchronous batch without a receipt ends here. An asynchronous one goes on to the
    // query, and so does a synchronous one answered with 103 and a receipt.
    if (ASincrono && !recebido)
        return true;

    FRetorno->SetRecibo(FEnviar->Recibo());
    if (!FRetorno->Executar())
        FDfxNFe.GerarException(FRetorno->Msg());
    return true;
}

void TWebServices::Inutiliza(const std::string &ACNPJ, const std::string &AJustificativa, int Ano, int Modelo,
                             int Serie, int NumeroInicial, int NumeroFinal) {
    const std::string digitos = rtl::SomenteDigitos(ACNPJ);
    // The digits are tested, quoted in the message and stored, not the text as typed:
    // "12.345.678/0001-95" becomes 12345678000195.
    if (!CNPJouCPFValido(digitos))
        throw EDfxNFeException("CNPJ: " + digitos + ", inválido.");
    FInutilizacao->CNPJ = digitos;
    FInutilizacao->Modelo = Modelo;
    FInutilizacao->Serie = Serie;
    FInutilizacao->Ano = Ano;
    FInutilizacao->NumeroInicial = NumeroInicial;
    FInutilizacao->NumeroFinal = NumeroFinal;
    // This comes before Executar because the setter itself sends a justification that is too short
    // to the error path.
    FInutilizacao->SetJustificativa(AJustificativa);
    if (!FInutilizacao->Executar())
        FDfxNFe.GerarException(FInutilizacao->Msg());
}

} // namespace nfe
