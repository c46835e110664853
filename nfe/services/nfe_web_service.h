// TNFeWebService: the common class of every NF-e web service. It adds to the
// SOAP base the component's status while a call runs, the address looked up
// by layout in the services table, the versaoDados header (no SOAP header at
// all in layout 4.00), and keeps NF-e calls off the fiscal integrator, which
// carries NFC-e calls only.
//
// A service derived from it sets, in its Clear, its status (FPStatus), its
// layout (FPLayout) and its file names (FPArqEnv, FPArqResp); builds its
// message in DefinirDadosMsg; names its namespace and SOAP action in
// DefinirServicoEAction (from 4.00 on only where the services table left them
// empty); and in TratarResposta cuts its answer out of the SOAP answer with
// ExtractServiceAnswer (service_answer.h), calls ExigirRetorno and reads
// RetornoDecodificado() with its answer message. The base saves the facade's
// TLS version and the header element at the start of each call and puts both
// back at its end, with the component idle again.
#pragma once

#include <string>

#include "nfe/document/identification_codes.h"
#include "nfe/document/nfe_enums.h"
#include "nfe/services/dfe_web_service.h"
#include "nfe/services/ssl_types.h"
#include "platform/rtl/date_time.h"

namespace nfe {

class TDfxNFe;
class TConfiguracoesNFe;
class NotaFiscal;
class TNFe;

class TNFeWebService : public TDFeWebService {
public:
    explicit TNFeWebService(TDfxNFe *AOwner);

    std::string ClassName() const override { return "TNFeWebService"; }
    void Clear() override;

    // What the component announces while this service runs, and the layout
    // by which its address and schema are found.
    TStatusDfxNFe Status() const { return FPStatus; }
    TLayOut Layout() const { return FPLayout; }

    // The model of an access key (its digits 21 and 22), or the configured
    // model when the key is blank or names none.
    TnfxModeloDF ModeloPelaChave(const std::string &Chave) const;

protected:
    void PrepararChamada() override;
    void DefinirURL() override;
    void PassarParametrosIntegrador() override;
    void Transmitir() override;
    void EncerrarChamada() override;
    std::string GerarVersaoDadosSoap() override;
    // The end of a call without the status: the TLS version and the header
    // element put back. EncerrarChamada is this, then the component idle.
    void RestaurarChamada();

    // The services-table section of a state: "SVC-AN" or "SVC-RS" under
    // those contingency forms of emission, else the state's sigla.
    std::string SecaoDoEstado(int cUF) const;
    // Clears the address, namespace, SOAP action and version, then looks up
    // the service of FPLayout for the model, section and environment from
    // version `Versao`; FPVersaoServico becomes the version found. Returns it.
    double LerEnderecoDoServico(TnfxModeloDF Modelo, const std::string &Secao, TnfxTipoAmbiente Ambiente,
                                double Versao);
    // The integrator's "versaoDados" (the configured layout's version) and
    // its method, flagged for homologation by the configured environment.
    void ParametrosIntegrador(const std::string &Metodo);
    // The integrator's parameters of a consumer invoice: its layout
    // version, key digits, issue time and total.
    void ParametrosDoDocumento(const TNFe &NFe);
    // A date-time as the logs write it; empty when none.
    static std::string TextoDataHora(rtl::TDateTime Valor);

    // The service answer with its XML entities decoded, as the answer
    // readers take it (they tolerate the "<" that decoding puts into text).
    std::string RetornoDecodificado() const;
    // FPVersaoServico for a version number: two decimals and ".".
    static std::string TextoVersao(double Versao);

    // Merging an authorisation protocol into the document set, for the
    // services that receive protocols (batch, receipt, situation):
    // the first document whose NumID is the key's digits, or null.
    NotaFiscal *DocumentoPelaChave(const std::string &Chave) const;
    // With Geral.ValidarDigest, a protocol's digVal that is not empty must
    // equal the document's DigestValue (exact case); else
    // EDfxNFeException "DigestValue do documento <NumID> não confere.".
    void ConferirDigestValue(const NotaFiscal &NF, const std::string &digVal) const;
    // Wraps the document's signed XML and the protocol element in nfeProc
    // (version FPVersaoServico) as its XMLOriginal, then saves it when
    // Arquivos.Salvar asks for it (only processed documents with
    // SalvarApenasNFeProcessadas): its own file is rewritten when it exists,
    // and the file of the computed name is written when that is another.
    void GravarNFeProc(NotaFiscal &NF, const std::string &XMLprotNFe);
    // The two halves of GravarNFeProc: the nfeProc of an invoice text
    // (without its declaration) and a protocol element, of version `Versao`,
    // made the document's XMLOriginal; and the saving.
    void GerarNFeProc(NotaFiscal &NF, const std::string &XMLNFe, const std::string &XMLprotNFe,
                      const std::string &Versao);
    void SalvarNFe(NotaFiscal &NF);
    // The service answer as markup: FPRetWS itself, or decoded when the
    // authority escaped the whole answer. Kept whole inside documents that
    // embed it (entities inside the markup stay entities).
    std::string RetornoComoXml() const;

    TDfxNFe *FPDFeOwnerNFe = nullptr;
    TConfiguracoesNFe *FPConfiguracoesNFe = nullptr;
    TStatusDfxNFe FPStatus = stIdle;
    TLayOut FPLayout = LayNfeStatusServico;
    // The header element as the call found it; EncerrarChamada puts it back.
    std::string FOldHeaderElement;

private:
    TSSLType FOldSSLType = LT_all;
};

} // namespace nfe
