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
#include "nfe/document/event_codes.h"
#include "nfe/document/nfe_enums.h"
#include "nfe/document/nfe_model.h"
#include "nfe/services/component_links.h"
#include "nfe/services/dfe_component.h"
#include "nfe/services/messages/printed_records.h"
#include "nfe/services/nfe_settings.h"
#include "nfe/writer/document_set.h"
#include "nfe/writer/nfe_writer.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"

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
    // document set is a TNotasFiscais on this component, writing through the
    // component's NF-e writer (TNFeW), unless a maker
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
    // Authorised for use (100, or 150 out of time): a confirmed protocol may
    // also deny the use (110, 301, 302, 303).
    static bool CstatAutorizadoUso(int AValue);
    // Whether a document goes to the authorisation service (layouts from
    // 3.10 on) rather than the batch service of older layouts.
    static bool EhAutorizacao(TnfxVersaoDF AVersao, TnfxModeloDF AModelo, int AUFCodigo);
    // The schema of a message text, by the group it holds.
    static TSchemaNFe IdentificaSchema(const std::string &AXML);
    static TnfxVersaoQrCode AjustarVersaoQRCode(TnfxVersaoQrCode AVersaoQRCode, TnfxVersaoDF AVersaoXML);
    // The FS-DA key of a document (nfe/document/contingency_key.h).
    static std::string GerarChaveContingencia(const TNFe &FNFe);

    // Operations over the web services. Each failure is logged and raised
    // through GerarException; with a log handler that handles it, the
    // operation ends there with False.
    //
    // Signs, validates and sends the document set (1 to 50 documents) as
    // batch ALote, then prints the confirmed documents when Imprimir is on
    // and a DANFE is linked.
    bool Enviar(int ALote, bool Imprimir = true, bool Sincrono = false, bool Zipado = false);
    bool Enviar(const std::string &ALote, bool Imprimir = true, bool Sincrono = false, bool Zipado = false);
    // The situation of the invoice of AChave (the set is cleared first), or
    // of each document of the set when AChave is empty.
    bool Consultar(const std::string &AChave = "", bool AExtrairEventos = false);
    // Cancels every document of the set: its situation gives the protocol,
    // then one cancellation event is sent for it.
    bool Cancelamento(const std::string &AJustificativa, int ALote = 0);
    // Sends the correction letters of CartaCorrecao as the event batch.
    bool EnviarCartaCorrecao(int idLote);
    // Sends the event batch (1 to 20 events) as batch idLote, completing each
    // event from the document of its key when the set holds documents.
    bool EnviarEvento(int idLote);
    // Voids numbers ANumInicial to ANumFinal of a series of the configured model.
    bool Inutilizar(const std::string &ACNPJ, const std::string &AJustificativa, int AAno, int ASerie, int ANumInicial,
                    int ANumFinal);
    bool AdministrarCSC(const std::string &ARaizCNPJ, TnfxIndOperacao AIndOP, int AIdCSC,
                        const std::string &ACodigoCSC);
    // The documents addressed to a taxpayer: after a last NSU, one NSU or
    // one access key.
    bool DistribuicaoDFe(int AcUFAutor, const std::string &ACNPJCPF, const std::string &AultNSU,
                         const std::string &ANSU, const std::string &AchNFe);
    bool DistribuicaoDFePorUltNSU(int AcUFAutor, const std::string &ACNPJCPF, const std::string &AultNSU);
    bool DistribuicaoDFePorNSU(int AcUFAutor, const std::string &ACNPJCPF, const std::string &ANSU);
    bool DistribuicaoDFePorChaveNFe(int AcUFAutor, const std::string &ACNPJCPF, const std::string &AchNFe);

    // The NFC-e's QR-code address and its consultation page, by the state
    // code, the environment and the document's layout version. Without a
    // security code (Geral.CSC) the QR code is refused: "CSC não informado".
    std::string GetURLQRCode(int CUF, TnfxTipoAmbiente TipoAmbiente, const std::string &AChaveNFe,
                             const std::string &Destinatario, rtl::TDateTime DataHoraEmissao,
                             rtl::Currency ValorTotalNF, rtl::Currency ValorTotalICMS, const std::string &DigestValue,
                             double Versao);
    std::string GetURLConsultaNFCe(int CUF, TnfxTipoAmbiente TipoAmbiente, double Versao);

    // The event batch's XML (written first when it has none yet) into a
    // stream, which is emptied first. True.
    bool GravarStream(rtl::TStream &AStream);
    // Mails the event batch's XML and its printed PDF through the linked
    // mail sender; an empty batch is refused.
    void EnviarEmailEvento(const std::string &sPara, const std::string &sAssunto, const rtl::TStringList *sMensagem,
                           const rtl::TStringList *sCC, const rtl::TStringList *Anexos,
                           const rtl::TStringList *sReplyTo);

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
    // The QR-code version (0, 1 or 2) of a document of layout Versao.
    int VersaoQRCodeDoDocumento(double Versao) const;
    // The documents of the component's own set; none with another set.
    int QuantidadeNotas() const { return FNotasFiscaisNFe ? FNotasFiscaisNFe->Count() : 0; }
    // Runs the distribution service as filled; its refusal through GerarException.
    bool ExecutarDistribuicao();

    std::unique_ptr<DocumentHost> FDocumentHost;
    // The writer of the component's own set, which binds it to each
    // document it writes; made with a blank model to start from.
    TNFe FModeloEscritor;
    std::unique_ptr<TNFeW> FEscritor;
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
