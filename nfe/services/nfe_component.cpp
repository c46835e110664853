/*
 * Ties the invoice component together: it owns the document list, the correction letter and the
 * web services, and answers their questions about settings, status codes, schema files and service
 * addresses. The document list does not know the component; it works through DocumentHost, which
 * forwards its calls to the component, its configuration and its security layer. Schema and
 * address lookups turn a layout into a service name, add model, state and environment from the
 * configuration, and leave the search itself to the TDfxDFe base. Construction and destruction
 * follow a fixed order because these parts refer to one another.
 */
#include "nfe/services/nfe_component.h"

#include <stdexcept>

#include "nfe/document/contingency_key.h"
#include "nfe/document/folders.h"
#include "nfe/services/dfe_ssl.h"
#include "nfe/services/settings_ini.h"
#include "nfe/services/web_services.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

// Adapter through which the document list reaches the component. It holds no settings of its own,
// so an answer reflects the configuration at the moment of the call.
class TDfxNFe::DocumentHost final : public DocumentSetHost {
public:
    // Only the reference is stored here. That matters because the host is created while the
    // component's own constructor is still running.
    explicit DocumentHost(TDfxNFe &NFe) : FNFe(NFe) {}

    // Returns a copy gathered from the general, web-service, file and technical-contact settings.
    // A change to the configuration afterwards shows only in the next call's result, not in a copy
    // already handed out.
    DocumentSetSettings Settings() const override {
        const TConfiguracoesNFe &c = FNFe.Configuracoes();
        const TGeralConfNFe &geral = c.Geral();
        const TArquivosConfNFe &arquivos = c.Arquivos();
        DocumentSetSettings s;
        s.ModeloDF = geral.ModeloDF();
        s.VersaoDF = geral.VersaoDF;
        s.FormaEmissao = geral.FormaEmissao;
        s.FormatoAlerta = geral.FormatoAlerta();
        s.RetirarAcentos = geral.RetirarAcentos;
        s.RetirarEspacos = geral.RetirarEspacos;
        s.IdentarXML = geral.IdentarXML;
        s.CamposFatObrigatorios = geral.CamposFatObrigatorios;
        s.ForcarGerarTagRejeicao938 = geral.ForcarGerarTagRejeicao938;
        s.ExibirErroSchema = geral.ExibirErroSchema;
        s.UFCodigo = c.WebServices().UFCodigo();
        s.Ambiente = c.WebServices().Ambiente;
        s.TimeZoneConf.Assign(c.WebServices().TimeZoneConf());
        s.Salvar = arquivos.Salvar;
        s.SalvarApenasNFeProcessadas = arquivos.SalvarApenasNFeProcessadas;
        s.EmissaoPathNFe = arquivos.EmissaoPathNFe;
        s.NormatizarMunicipios = arquivos.NormatizarMunicipios;
        s.PathArquivoMunicipios = arquivos.PathArquivoMunicipios;
        s.IdCSRT = c.RespTec().IdCSRT;
        s.CSRT = c.RespTec().CSRT;
        return s;
    }
    std::string PathSalvar() const override { return FNFe.Configuracoes().Arquivos().PathSalvar(); }
    std::string GetPathNFe(rtl::TDateTime Data, const std::string &CNPJ, const std::string &IE, int Modelo) override {
        return FNFe.Configuracoes().Arquivos().GetPathNFe(Data, CNPJ, IE, Modelo);
    }

    bool Gravar(const std::string &NomeArquivo, const std::string &ConteudoXML, const std::string &aPath,
                bool ConteudoEhUTF8) override {
        return FNFe.Gravar(NomeArquivo, ConteudoXML, aPath, ConteudoEhUTF8);
    }
    bool GravarTexto(const std::string &NomeArquivo, const std::string &Conteudo, const std::string &aPath) override {
        return FNFe.GravarTexto(NomeArquivo, Conteudo, aPath);
    }

    // The status rules are static functions of TDfxNFe; forwarding to them keeps one set of codes
    // for the list and the component.
    bool CstatConfirmada(int AValue) const override { return TDfxNFe::CstatConfirmada(AValue); }
    bool CstatProcessado(int AValue) const override { return TDfxNFe::CstatProcessado(AValue); }
    bool CstatCancelada(int AValue) const override { return TDfxNFe::CstatCancelada(AValue); }
    bool EhAutorizacao(TnfxVersaoDF AVersao, TnfxModeloDF AModelo, int AUFCodigo) const override {
        return TDfxNFe::EhAutorizacao(AVersao, AModelo, AUFCodigo);
    }
    std::string GerarNomeArqSchema(TLayOut ALayOut, double VersaoServico) override {
        return FNFe.GerarNomeArqSchema(ALayOut, VersaoServico);
    }

    std::string GetURLQRCode(int CUF, TnfxTipoAmbiente TipoAmbiente, const std::string &AChaveNFe,
                             const std::string &Destinatario, rtl::TDateTime DataHoraEmissao,
                             rtl::Currency ValorTotalNF, rtl::Currency ValorTotalICMS, const std::string &DigestValue,
                             double Versao) override {
        return FNFe.GetURLQRCode(CUF, TipoAmbiente, AChaveNFe, Destinatario, DataHoraEmissao, ValorTotalNF,
                                 ValorTotalICMS, DigestValue, Versao);
    }
    std::string GetURLConsultaNFCe(int CUF, TnfxTipoAmbiente TipoAmbiente, double Versao) override {
        return FNFe.GetURLConsultaNFCe(CUF, TipoAmbiente, Versao);
    }

    // Tells whether a handler is assigned, without calling it.
    bool HasOnAntesDeAssinar() const override { return static_cast<bool>(FNFe.SSL().AntesDeAssinar); }
    void ValidarCNPJCertificado(const std::string &CNPJDocumento) override {
        FNFe.SSL().ValidarCNPJCertificado(CNPJDocumento);
    }
    std::string Assinar(const std::string &ConteudoXML, const std::string &docElement,
                        const std::string &infElement) override {
        return FNFe.SSL().Assinar(ConteudoXML, docElement, infElement, "", "", "", "");
    }
    bool Validar(const std::string &ConteudoXML, const std::string &ArqSchema, std::string &MsgErro) override {
        return FNFe.SSL().Validar(ConteudoXML, ArqSchema, MsgErro);
    }
    bool VerificarAssinatura(const std::string &ConteudoXML, std::string &MsgErro,
                             const std::string &infElement) override {
        return FNFe.SSL().VerificarAssinatura(ConteudoXML, MsgErro, infElement, "", "", "", "");
    }

    // Lets the list find out whether a mail component is linked before it asks for a message to be
    // sent.
    bool HasMAIL() const override { return FNFe.MAIL() != nullptr; }
    void EnviarEmail(const std::string &sPara, const std::string &sAssunto, const rtl::TStringList *sMensagem,
                     const rtl::TStringList *sCC, const rtl::TStringList *Anexos, rtl::TStream *StreamNFe,
                     const std::string &NomeArq, const rtl::TStringList *sReplyTo) override {
        FNFe.EnviarEmail(sPara, sAssunto, sMensagem, sCC, Anexos, StreamNFe, NomeArq, sReplyTo);
    }

    LinkedDanfe *DANFE() const override { return FNFe.DANFE(); }

private:
    TDfxNFe &FNFe;
};

TDfxNFe::TDfxNFe() : TDfxNFe(std::make_unique<TDFeSSL>()) {}

// The base receives a factory for the configuration because that object needs its owner, which
// exists only once base construction is under way. Without `CriarNotasFiscais` the standard list
// is built, otherwise the caller's function supplies it.
TDfxNFe::TDfxNFe(std::unique_ptr<DFeSecurity> SSL, const TCriadorNotasFiscais &CriarNotasFiscais)
    : TDfxDFe(std::move(SSL), [](TDfxDFe &Owner) { return std::make_unique<TConfiguracoesNFe>(&Owner); }),
      FDocumentHost(std::make_unique<DocumentHost>(*this)) {
    // Done before the list and the web services are created, so the security layer already has the
    // settings when they start.
    CopiarConfiguracoesParaSSL();
    if (CriarNotasFiscais) {
        FNotasFiscais = CriarNotasFiscais(*this);
    } else {
        auto notas = std::make_unique<TNotasFiscais>(FDocumentHost.get());
        // The list gets a plain pointer to the writer, which the component owns, so the writer has
        // to stay alive as long as the list uses it. A list from the caller's function gets no
        // writer here.
        FEscritor = std::make_unique<TNFeW>(FModeloEscritor);
        notas->SetWriter(FEscritor.get());
        // Second, non-owning pointer to the same list under its concrete type. It must be taken
        // before the move below empties `notas`, and it is not set for a list made by the caller's
        // function.
        FNotasFiscaisNFe = notas.get();
        FNotasFiscais = std::move(notas);
    }
    FCartaCorrecao = std::make_unique<TCartaCorrecao>();
    // Comes last because it is given the component itself, with list and correction letter already
    // in place.
    FWebServices = std::make_unique<TWebServices>(*this);
}

// Takes the parts down in reverse: the web services, which were given the component, go before the
// documents. The plain pointer is cleared before the list it points to is destroyed, and the DANFE
// link is undone at the end.
TDfxNFe::~TDfxNFe() {
    FWebServices.reset();
    FNotasFiscaisNFe = nullptr;
    FNotasFiscais.reset();
    SetDANFE(nullptr);
}

void TDfxNFe::SetDANFE(LinkedDanfe *Value) {
    // Linking and unlinking share this path; the destructor passes null to unlink.
    LinkComponentToDanfe(*this, FDANFE, Value);
}

// Zero while there is no list, as in the destructor after its reset, so Document refuses any index
// then.
int TDfxNFe::DocumentCount() const {
    return FNotasFiscais ? FNotasFiscais->Count() : 0;
}

const TNFe &TDfxNFe::Document(int Index) const {
    // Valid indexes run from 0 to DocumentCount() - 1. With three documents, 2 is accepted and 3
    // raises.
    if (Index < 0 || Index >= DocumentCount())
        throw std::out_of_range("TDfxNFe::Document: no document " + std::to_string(Index) + " of " +
                                std::to_string(DocumentCount()));
    return FNotasFiscais->Document(Index);
}

bool TDfxNFe::EmissaoPathNFe() const {
    return Configuracoes().Arquivos().EmissaoPathNFe;
}

bool TDfxNFe::AdicionarLiteral() const {
    return Configuracoes().Arquivos().AdicionarLiteral;
}

std::string TDfxNFe::GetPath(const std::string &APath, const std::string &ALiteral, const std::string &CNPJ,
                             const std::string &IE, rtl::TDateTime Data, const std::string &ModeloDescr) {
    return Configuracoes().Arquivos().GetPath(APath, ALiteral, CNPJ, IE, Data, ModeloDescr);
}

void TDfxNFe::SetStatus(TStatusDfxNFe stNewStatus) {
    // Setting the current status again does not call the handler, so it hears of changes only.
    if (stNewStatus == FStatus)
        return;
    // Stored before the handler runs, so a handler that asks for the status sees the new one.
    FStatus = stNewStatus;
    if (OnStatusChange)
        OnStatusChange(*this);
}

bool TDfxNFe::CstatConfirmada(int AValue) {
    switch (AValue) {
    case 100:
    case 110:
    case 150:
    case 301:
    case 302:
    case 303:
        return true;
    default:
        return false;
    }
}

// Same set as CstatConfirmada by delegation, so a code added there counts here too.
bool TDfxNFe::CstatProcessado(int AValue) {
    return CstatConfirmada(AValue);
}

// Narrower than CstatConfirmada: 110 and 301 to 303 are confirmed there but are not an
// authorisation for use here.
bool TDfxNFe::CstatAutorizadoUso(int AValue) {
    return AValue == 100 || AValue == 150;
}

// Shares no code with CstatConfirmada, so a status cannot be both confirmed and cancelled.
bool TDfxNFe::CstatCancelada(int AValue) {
    return AValue == 101 || AValue == 135 || AValue == 151 || AValue == 155;
}

bool TDfxNFe::EhAutorizacao(TnfxVersaoDF AVersao, TnfxModeloDF AModelo, int AUFCodigo) {
    // The one exception: NFC-e in state 13 at ve310. The general rule below compares enumerators,
    // so it depends on TnfxVersaoDF listing its versions in ascending order.
    if (AVersao == ve310 && AModelo == moNFCe && AUFCodigo == 13)
        return false;
    return AVersao >= ve310;
}

// Searches for opening tags without their ">", so elements with attributes match too. The first
// hit in this order wins: a text with both infNFe and infEvento counts as an invoice.
TSchemaNFe TDfxNFe::IdentificaSchema(const std::string &AXML) {
    if (AXML.find("<infNFe") != std::string::npos)
        return schNfe;
    if (AXML.find("<infCanc") != std::string::npos)
        return schcancNFe;
    if (AXML.find("<infInut") != std::string::npos)
        return schInutNFe;
    if (AXML.find("<infEvento") != std::string::npos) {
        // Cut out between the tags and trimmed, so that blanks or line breaks around the code do
        // not spoil the comparisons.
        std::string evento(rtl::TrimControls(rtl::TextoEntre(AXML, "<tpEvento>", "</tpEvento>")));
        if (evento == "110111")
            return schEnvEventoCancNFe;
        if (evento == "210200" || evento == "210210" || evento == "210220" || evento == "210240")
            return schEnvConfRecebto;
        if (evento == "110140")
            return schEnvEPEC;
        // Any other event type ends here, a missing tpEvento included.
        return schEnvCCe;
    }
    // A text with none of the four elements is also treated as an invoice.
    return schNfe;
}

std::string TDfxNFe::GerarChaveContingencia(const TNFe &FNFe) {
    // The `nfe::` is needed: inside the class the bare name finds this method first, which would
    // then call itself without end.
    return nfe::GerarChaveContingencia(FNFe);
}

TnfxVersaoQrCode TDfxNFe::AjustarVersaoQRCode(TnfxVersaoQrCode AVersaoQRCode, TnfxVersaoDF AVersaoXML) {
    // Up to ve310 the configured QR-code version is ignored. Above it an unset veqr000 is raised
    // to veqr100, and other choices pass unchanged. The comparison relies on the order of the
    // enumerators.
    if (AVersaoXML <= ve310)
        return veqr000;
    return AVersaoQRCode == veqr000 ? veqr100 : AVersaoQRCode;
}

std::string TDfxNFe::GerarNomeArqSchema(TLayOut ALayOut, double VersaoServico) {
    std::string nome = NomeSchemaDoServico(LayOutParaNomeServico(ALayOut));
    // No schema belongs to this layout, so no file is searched for and the caller gets an empty
    // name.
    if (nome.empty())
        return "";
    double versao = VersaoServico;
    std::string arquivo;
    LocalizarArquivoSchema(nome, versao, arquivo);
    return arquivo;
}

std::string TDfxNFe::GerarNomeArqSchemaEvento(TSchemaNFe ASchemaEventoNFe, double VersaoServico) {
    // Version 0 means that no version is known, and the empty result says there is no file to
    // name.
    if (VersaoServico == 0)
        return "";
    // The name is folder, event schema, "_v" and the version with a point and two decimals:
    // version 1 ends in "_v1.00.xsd". For EPEC the model's prefix stands before "_v" as well.
    return CaminhoComBarra(Configuracoes().Arquivos().PathSchemas()) + SchemaEventoToStr(ASchemaEventoNFe) +
           (ASchemaEventoNFe == schEnvEPEC ? GetNomeModeloDFe() : "") + "_v" +
           rtl::NumeroParaTexto(VersaoServico, '.', "0.00") + ".xsd";
}

void TDfxNFe::LerServicoDeParams(TLayOut LayOutServico, double &Versao, std::string &URL, std::string &Servico,
                                 std::string &SoapAction) {
    const auto &geral = Configuracoes().Geral();
    const auto &webServices = Configuracoes().WebServices();
    // The configured state, replaced by the contingency authority's name when the emission form is
    // one of the two SVC forms. The service table is then searched under that name.
    std::string lugar = webServices.UF();
    if (geral.FormaEmissao == teSVCAN)
        lugar = "SVC-AN";
    else if (geral.FormaEmissao == teSVCRS)
        lugar = "SVC-RS";
    // The value the caller passed in is overwritten: the search starts from the configured
    // document version.
    Versao = VersaoDFParaNumero(geral.VersaoDF);
    // The outputs are emptied first, so a search that finds nothing cannot leave an earlier
    // service's address in them.
    URL.clear();
    Servico.clear();
    SoapAction.clear();
    TDfxDFe::LerServicoDeParams(GetNomeModeloDFe(), lugar, webServices.Ambiente, LayOutParaNomeServico(LayOutServico),
                                Versao, URL, Servico, SoapAction);
}

std::string TDfxNFe::LerVersaoDeParams(TLayOut LayOutServico) {
    const auto &webServices = Configuracoes().WebServices();
    // Five arguments select the overload that returns a number. The text form uses a point and two
    // decimals, so 4 becomes "4.00".
    double versao =
        LerVersaoDeParams(GetNomeModeloDFe(), webServices.UF(), webServices.Ambiente,
                          LayOutParaNomeServico(LayOutServico), VersaoDFParaNumero(Configuracoes().Geral().VersaoDF));
    return rtl::NumeroParaTexto(versao, '.', "0.00");
}

void TDfxNFe::EnviarEmail(const std::string &sPara, const std::string &sAssunto, const rtl::TStringList *sMensagem,
                          const rtl::TStringList *sCC, const rtl::TStringList *Anexos, rtl::TStream *StreamNFe,
                          const std::string &NomeArq, const rtl::TStringList *sReplyTo) {
    // Idle again also after a failure; the status handler must not run
    // inside a destructor, where an exception of its own would end the program.
    SetStatus(stNFeEmail);
    try {
        // The qualified name calls the base's sending routine; unqualified, this override would
        // call itself.
        TDfxDFe::EnviarEmail(sPara, sAssunto, sMensagem, sCC, Anexos, StreamNFe, NomeArq, sReplyTo);
    } catch (...) {
        SetStatus(stIdle);
        // Passes the original exception on to the caller once the status is idle again.
        throw;
    }
    SetStatus(stIdle);
}

// After a handled "no DANFE" error there is no printer to call: the hook ends.
void TDfxNFe::Print(void (LinkedDanfe::*Slot)(TNFe *)) {
    if (!FDANFE)
        GerarException("Componente DANFE não associado.");
    if (FDANFE)
        (FDANFE->*Slot)(nullptr);
}

// The four print methods differ only in the LinkedDanfe member they hand to Print. Print calls it
// with a null document, since events and voidings are not printed from one given invoice.
void TDfxNFe::ImprimirEvento() {
    Print(&LinkedDanfe::ImprimirEVENTO);
}

void TDfxNFe::ImprimirEventoPDF() {
    Print(&LinkedDanfe::ImprimirEVENTOPDF);
}

void TDfxNFe::ImprimirInutilizacao() {
    Print(&LinkedDanfe::ImprimirINUTILIZACAO);
}

void TDfxNFe::ImprimirInutilizacaoPDF() {
    Print(&LinkedDanfe::ImprimirINUTILIZACAOPDF);
}

std::string TDfxNFe::GetNomeModeloDFe() const {
    // Follows the configured model, so changing ModeloDF also changes which services and which
    // EPEC schema file are looked up.
    return ModeloDFParaPrefixo(Configuracoes().Geral().ModeloDF());
}

std::string TDfxNFe::GetNameSpaceURI() const {
    return std::string(NamespaceNFe);
}

std::string TDfxNFe::NomeSchemaDoServico(const std::string &NomeServico) const {
    bool ok;
    TLayOut layOut = NomeServicoParaLayOut(ok, NomeServico);
    // `layOut` is used only when the name was recognised; an unknown service gives an empty name,
    // which GerarNomeArqSchema passes on as an empty file name.
    return ok ? SchemaNFeParaNome(LayOutParaSchema(layOut)) : "";
}

} // namespace nfe
