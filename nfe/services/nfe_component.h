// TDfxNFe: the NF-e component. It adds to the DF-e component the NF-e
// settings, the document set (which reaches the component as its
// DocumentSetHost), the link to a DANFE printer (the component as its DANFE
// sees it, nfe/document/danfe_link.h), the status-code sets, the schema
// names of the NF-e messages and the NF-e entries to the services table.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "nfe/document/danfe_link.h"
#include "nfe/document/dfe_exception.h"
#include "nfe/document/nfe_enums.h"
#include "nfe/document/nfe_model.h"
#include "nfe/services/component_links.h"
#include "nfe/services/dfe_component.h"
#include "nfe/services/messages/printed_records.h"
#include "nfe/services/nfe_settings.h"
#include "nfe/writer/document_set.h"

namespace nfe {

class TWebServices;

// The holder of correction-letter events: it owns its batch.
class TCartaCorrecao {
public:
    TEventoNFe &CCe() { return FCCe; }
    const TEventoNFe &CCe() const { return FCCe; }

private:
    TEventoNFe FCCe;
};

class TDfxNFe : public TDfxDFe, public NFeComponentView, public PrintedRecordsView {
public:
    using TCriadorNotasFiscais = std::function<std::unique_ptr<NFeDocumentSet>(TDfxNFe &Owner)>;

    // The component with the real security facade (TDFeSSL).
    TDfxNFe();
    // Takes the security facade (tests hand it a recording one). The
    // document set is a TNotasFiscais on this component unless a maker
    // gives another (tests hand it documents in memory); either is made
    // with the component and destroyed with it. The facade starts with the
    // settings' defaults.
    explicit TDfxNFe(std::unique_ptr<DFeSecurity> SSL, const TCriadorNotasFiscais &CriarNotasFiscais = {});
    // Unlinks the DANFE, so that it keeps no pointer here. The services go
    // first, as they point into the document set and the event batch.
    ~TDfxNFe() override;

    TConfiguracoesNFe &Configuracoes() const { return static_cast<TConfiguracoesNFe &>(TDfxDFe::Configuracoes()); }
    // The component's own document set; null when a maker gave another.
    TNotasFiscais *NotasFiscais() const { return FNotasFiscaisNFe; }
    // The set the component holds, whichever it is.
    NFeDocumentSet *DocumentSet() const { return FNotasFiscais.get(); }

    // The linked DANFE (not owned). Setting it unlinks the previous DANFE
    // and links the new one at both ends; destroying either end clears the
    // other's link.
    LinkedDanfe *DANFE() const override { return FDANFE; }
    void SetDANFE(LinkedDanfe *Value) override;

    // What the DANFE reads: the documents of the set (none without a set),
    // the file settings and the folder builder of Arquivos.
    int DocumentCount() const override;
    // Raises std::out_of_range for an index outside the documents.
    const TNFe &Document(int Index) const override;
    bool EmissaoPathNFe() const override;
    bool AdicionarLiteral() const override;
    std::string GetPath(const std::string &APath, const std::string &ALiteral, const std::string &CNPJ,
                        const std::string &IE, rtl::TDateTime Data, const std::string &ModeloDescr) override;

    TStatusDfxNFe Status() const { return FStatus; }
    // Fires OnStatusChange when the status changes.
    void SetStatus(TStatusDfxNFe stNewStatus);

    // Status codes of authorisation protocols and answers.
    static bool CstatConfirmada(int AValue);
    static bool CstatProcessado(int AValue);
    static bool CstatCancelada(int AValue);
    // Whether a document goes to the authorisation service (layouts from
    // 3.10 on) rather than the batch service of older layouts.
    static bool EhAutorizacao(TnfxVersaoDF AVersao, TnfxModeloDF AModelo, int AUFCodigo);
    // The schema of a message text, by the group it holds.
    static TSchemaNFe IdentificaSchema(const std::string &AXML);
    static TnfxVersaoQrCode AjustarVersaoQRCode(TnfxVersaoQrCode AVersaoQRCode, TnfxVersaoDF AVersaoXML);
    // The FS-DA key of a document (nfe/document/contingency_key.h).
    static std::string GerarChaveContingencia(const TNFe &FNFe);

    // The schema file of a service's request (empty when the service has no
    // schema or none fits), and the name of an event's schema file.
    std::string GerarNomeArqSchema(TLayOut ALayOut, double VersaoServico);
    std::string GerarNomeArqSchemaEvento(TSchemaNFe ASchemaEventoNFe, double VersaoServico);

    // A service's address for the configured model, state (or contingency
    // environment) and environment, at the configured layout version.
    using TDfxDFe::LerServicoDeParams;
    void LerServicoDeParams(TLayOut LayOutServico, double &Versao, std::string &URL, std::string &Servico,
                            std::string &SoapAction);
    // The settled version of a service as "0.00", always for the configured state.
    using TDfxDFe::LerVersaoDeParams;
    std::string LerVersaoDeParams(TLayOut LayOutServico);

    void EnviarEmail(const std::string &sPara, const std::string &sAssunto, const rtl::TStringList *sMensagem,
                     const rtl::TStringList *sCC, const rtl::TStringList *Anexos, rtl::TStream *StreamNFe,
                     const std::string &NomeArq, const rtl::TStringList *sReplyTo) override;

    // The service objects, made with the component after its document set
    // and event batch.
    TWebServices &WebServices() { return *FWebServices; }
    TCartaCorrecao &CartaCorrecao() { return *FCartaCorrecao; }

    // The events and the voiding that the event and voiding prints show;
    // filled by reading stored files (their LerXML) or by the services.
    TEventoNFe &EventoNFe() { return FEventoNFe; }
    const TEventoNFe &EventoNFe() const override { return FEventoNFe; }
    TinutNFe &InutNFe() { return FInutNFe; }
    const TinutNFe &InutNFe() const override { return FInutNFe; }

    // Print the event batch or the voiding through the linked DANFE.
    void ImprimirEvento();
    void ImprimirEventoPDF();
    void ImprimirInutilizacao();
    void ImprimirInutilizacaoPDF();

    std::string GetNomeModeloDFe() const override;
    std::string GetNameSpaceURI() const override;
    std::string NomeSchemaDoServico(const std::string &NomeServico) const override;

private:
    // The component as its document set sees it.
    class DocumentHost;

    // Calls a print slot of the linked DANFE for the whole batch.
    void Print(void (LinkedDanfe::*Slot)(TNFe *));

    std::unique_ptr<DocumentHost> FDocumentHost;
    std::unique_ptr<NFeDocumentSet> FNotasFiscais;
    TNotasFiscais *FNotasFiscaisNFe = nullptr;
    LinkedDanfe *FDANFE = nullptr;
    std::unique_ptr<TCartaCorrecao> FCartaCorrecao;
    TEventoNFe FEventoNFe;
    TinutNFe FInutNFe;
    TStatusDfxNFe FStatus = stIdle;
    std::unique_ptr<TWebServices> FWebServices;
};

} // namespace nfe
