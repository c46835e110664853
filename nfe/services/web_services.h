// TWebServices: the component's eleven service objects, made once with the
// component and reused, and the two operations that need more than one of
// them: sending a batch with the query of its receipt (Envia) and voiding a
// number range (Inutiliza). A refusal goes through the component's error
// path with the service's reason.
#pragma once

#include <memory>
#include <string>

#include "nfe/services/batch_sending.h"
#include "nfe/services/cadastre_query.h"
#include "nfe/services/csc_administration.h"
#include "nfe/services/distribution.h"
#include "nfe/services/event_sending.h"
#include "nfe/services/free_sending.h"
#include "nfe/services/receipt_query.h"
#include "nfe/services/situation_query.h"
#include "nfe/services/status_query.h"
#include "nfe/services/voiding.h"

namespace nfe {

class TWebServices {
public:
    // The component's document set and event list must exist already.
    explicit TWebServices(TDfxNFe &AOwner);
    // Frees the services in the order they were made.
    ~TWebServices();
    TWebServices(const TWebServices &) = delete;
    TWebServices &operator=(const TWebServices &) = delete;

    TNFeStatusServico &StatusServico() { return *FStatusServico; }
    TNFeRecepcao &Enviar() { return *FEnviar; }
    TNFeRetRecepcao &Retorno() { return *FRetorno; }
    TNFeRecibo &Recibo() { return *FRecibo; }
    TNFeConsulta &Consulta() { return *FConsulta; }
    TNFeInutilizacao &Inutilizacao() { return *FInutilizacao; }
    TNFeConsultaCadastro &ConsultaCadastro() { return *FConsultaCadastro; }
    TNFeEnvEvento &EnvEvento() { return *FEnvEvento; }
    TAdministrarCSCNFCe &AdministrarCSCNFCe() { return *FAdministrarCSCNFCe; }
    TDistribuicaoDFe &DistribuicaoDFe() { return *FDistribuicaoDFe; }
    TNFeEnvioWebService &EnvioWebService() { return *FEnvioWebService; }

    // Sends the document set as batch ALote. Synchronously it ends there
    // unless the authority answered 103 with a receipt; otherwise the
    // receipt is queried (waits and repetitions of the receipt query).
    // True; a refusal of either service raises through the component.
    bool Envia(int ALote, bool ASincrono = false, bool AZipado = false);
    bool Envia(const std::string &ALote, bool ASincrono = false, bool AZipado = false);
    // Voids numbers NumeroInicial to NumeroFinal of a series. The CNPJ's
    // digits must form a valid CNPJ or CPF ("CNPJ: <digits>, inválido."),
    // and only they are sent.
    void Inutiliza(const std::string &ACNPJ, const std::string &AJustificativa, int Ano, int Modelo, int Serie,
                   int NumeroInicial, int NumeroFinal);

private:
    TDfxNFe &FDfxNFe;
    std::unique_ptr<TNFeStatusServico> FStatusServico;
    std::unique_ptr<TNFeRecepcao> FEnviar;
    std::unique_ptr<TNFeRetRecepcao> FRetorno;
    std::unique_ptr<TNFeRecibo> FRecibo;
    std::unique_ptr<TNFeConsulta> FConsulta;
    std::unique_ptr<TNFeInutilizacao> FInutilizacao;
    std::unique_ptr<TNFeConsultaCadastro> FConsultaCadastro;
    std::unique_ptr<TNFeEnvEvento> FEnvEvento;
    std::unique_ptr<TAdministrarCSCNFCe> FAdministrarCSCNFCe;
    std::unique_ptr<TDistribuicaoDFe> FDistribuicaoDFe;
    std::unique_ptr<TNFeEnvioWebService> FEnvioWebService;
};

} // namespace nfe
