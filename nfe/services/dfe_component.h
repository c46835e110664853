// TDfxDFe: what every electronic fiscal-document component holds whatever
// its document type: the settings, the security facade, the services table
// with its look-up, the schema-file look-up, the saving of XML files, the
// log hook with the raising of errors, and the links to a mail sender and a
// fiscal integrator.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "nfe/document/identification_codes.h"
#include "nfe/services/component_links.h"
#include "nfe/services/dfe_security.h"
#include "nfe/services/dfe_settings.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"

namespace nfe {

// A log line; setting Tratado marks an error as handled, so that it is not
// raised and the caller goes on.
using TDfxGravarLog = std::function<void(const std::string &ALogLine, bool &Tratado)>;
// Carries out a web-service transmission instead of the HTTPS provider.
using TDfxDFeOnTransmit = std::function<void(const std::string &Dados, const std::string &URL,
                                             const std::string &SoapAction, const std::string &MimeType,
                                             std::string &Resposta, int &HTTPResultCode, int &InternalErrorCode)>;
// Fired on a transmission error; may ask for a retry.
using TDfxDFeOnTransmitError =
    std::function<void(int HttpError, int InternalError, const std::string &URL, const std::string &DadosEnviados,
                       const std::string &SoapAction, bool &Retentar, bool &Tratado)>;

class TDfxDFe {
public:
    virtual ~TDfxDFe();
    TDfxDFe(const TDfxDFe &) = delete;
    TDfxDFe &operator=(const TDfxDFe &) = delete;

    DFeSecurity &SSL() const { return *FSSL; }
    TConfiguracoes &Configuracoes() const { return *FPConfiguracoes; }

    // Links, not owned. A linked object that is destroyed clears its link.
    MailSender *MAIL() const { return FMAIL; }
    void SetMAIL(MailSender *Value);
    FiscalIntegrator *Integrador() const { return FIntegrador; }
    void SetIntegrador(FiscalIntegrator *Value);

    TDfxDFeOnTransmit OnTransmit;
    TDfxDFeOnTransmitError OnTransmitError;
    std::function<void(TDfxDFe &Sender)> OnStatusChange;
    TDfxGravarLog OnGerarLog;
    // Shows a web service's answer summary when WebServices.Visualizar asks
    // for it (a message box in a windowed program).
    std::function<void(const std::string &Msg)> OnVisualizar;
    // The facade's signing hook.
    TDFeSSLAntesDeAssinar OnAntesDeAssinar() const { return FSSL->AntesDeAssinar; }
    void SetOnAntesDeAssinar(TDFeSSLAntesDeAssinar Value) { FSSL->AntesDeAssinar = std::move(Value); }

    // Saves an XML text as UTF-8 under NomeArquivo, in its own folder, else
    // in aPath, else in Arquivos.PathSalvar. ConteudoEhUTF8 false means the
    // text is Windows-1252. The file is written under a temporary name and
    // renamed, so a failed write never truncates a saved document. Failures
    // go through GerarException("Erro ao salvar.", ...): the result is false
    // when the log handler handles them.
    bool Gravar(const std::string &NomeArquivo, const std::string &ConteudoXML, const std::string &aPath = "",
                bool ConteudoEhUTF8 = true);
    // The same folders and failures for a text that is no XML (a TXT
    // layout): its bytes are written as they stand.
    bool GravarTexto(const std::string &NomeArquivo, const std::string &Conteudo, const std::string &aPath = "");
    // Tratado := false; hands a non-empty line to OnGerarLog.
    void FazerLog(const std::string &Msg, bool &Tratado);
    // Logs "ERRO: " + the text (Msg, then CR LF and E's message when E is
    // given) and raises EDfxDFeException with the text, unless the log
    // handler handled it: then it returns and the caller must end gracefully.
    void GerarException(const std::string &Msg, const std::exception *E = nullptr);

    // Sends a mail through MAIL: one recipient, a subject, a body with its
    // plain-text alternative, an optional stream attached as NomeArq, files,
    // copies and reply-to addresses. Raises when no mail sender is linked.
    virtual void EnviarEmail(const std::string &sPara, const std::string &sAssunto, const rtl::TStringList *sMensagem,
                             const rtl::TStringList *sCC, const rtl::TStringList *Anexos, rtl::TStream *StreamNFe,
                             const std::string &NomeArq, const rtl::TStringList *sReplyTo);

    // The model prefix of section names and folders ("NFe", "NFCe") and the
    // documents' namespace; empty here.
    virtual std::string GetNomeModeloDFe() const;
    virtual std::string GetNameSpaceURI() const;

    // Schema files: "<name>_v<0.00>.xsd" in Arquivos.PathSchemas.
    virtual std::string NomeSchemaDoServico(const std::string &NomeServico) const;
    virtual std::string VersaoDoNomeSchema(const std::string &NomeArquivo) const;
    virtual std::string FormatarVersaoSchema(double Versao) const;
    virtual double LerNumeroVersaoSchema(const std::string &Texto) const;
    // Finds the schema file of the exact version, else the highest one not
    // above it (Versao becomes its version), else nothing (Versao 0). Raises
    // when the folder holds no schema at all. The folder's file names are
    // read once and read again when PathSchemas changes.
    virtual void LocalizarArquivoSchema(const std::string &NomeSchema, double &Versao, std::string &ArqSchema);

    // The services table: WebServices.Params, else the file IniServicos,
    // else the built-in table, loaded once unless ApenasSeNaoLido is false.
    virtual void CarregarTabelaServicos(bool ApenasSeNaoLido);
    // The address, WSDL and SOAP action of a service for a model, place and
    // environment, following "Usar" redirects; Versao comes back as the
    // version settled by the schema files or the table.
    void LerServicoDeParams(const std::string &ModeloDFe, const std::string &UF, TnfxTipoAmbiente TipoAmbiente,
                            const std::string &NomeServico, double &Versao, std::string &URL, std::string &Servico,
                            std::string &SoapAction);
    void LerServicoDeParams(const std::string &ModeloDFe, const std::string &UF, TnfxTipoAmbiente TipoAmbiente,
                            const std::string &NomeServico, double &Versao, std::string &URL);
    virtual double LerVersaoDeParams(const std::string &ModeloDFe, const std::string &UF, TnfxTipoAmbiente TipoAmbiente,
                                     const std::string &NomeServico, double VersaoBase);
    virtual std::string LerURLDeParams(const std::string &ModeloDFe, const std::string &UF,
                                       TnfxTipoAmbiente TipoAmbiente, const std::string &NomeServico,
                                       double VersaoBase);
    // One section's key of the service at Versao, else at the highest lower
    // version (Versao becomes it), else the key without version.
    void LerServicoChaveDeParams(const std::string &NomeSessao, const std::string &NomeServico, double &Versao,
                                 std::string &URL);
    void LerDeParams(const std::string &NomeSessao, const std::string &NomeServico, double &Versao,
                     std::string &Servico);

    // Called by a linked object as it is destroyed.
    virtual void Notification(LinkedComponent *AComponent);

protected:
    using TCriadorConfiguracoes = std::function<std::unique_ptr<TConfiguracoes>(TDfxDFe &Owner)>;
    // The settings object comes from the concrete component (a virtual call
    // cannot reach it from here). Raises std::invalid_argument without a
    // facade.
    TDfxDFe(std::unique_ptr<DFeSecurity> SSL, const TCriadorConfiguracoes &CriarConfiguracoes);
    // Hands the settings to the facade; the concrete component calls it once
    // its own model and namespace are in place.
    void CopiarConfiguracoesParaSSL();

    // Moves this component's watch from the object it links to another.
    void Relink(LinkedComponent *&Current, LinkedComponent *New);

    std::string FPSeparadorVersaoSchema = "_v";

private:
    std::unique_ptr<DFeSecurity> FSSL;
    std::unique_ptr<TConfiguracoes> FPConfiguracoes;
    MailSender *FMAIL = nullptr;
    LinkedComponent *FMAILLink = nullptr;
    FiscalIntegrator *FIntegrador = nullptr;
    LinkedComponent *FIntegradorLink = nullptr;
    rtl::TStringList FListaDeSchemas;
    std::string FPathSchemas;
    rtl::TMemIniFile FPIniParams;
    bool FPIniParamsCarregado = false;

    // Writes what Conteudo gives under NomeArquivo by Gravar's folder rules.
    bool GravarArquivo(const std::string &NomeArquivo, const std::string &aPath,
                       const std::function<std::string()> &Conteudo);
    void LerSecaoDeParams(const std::string &Secao, const std::string &NomeServico, double &Versao, std::string &URL,
                          std::string &Servico, std::string &SoapAction);
};

} // namespace nfe
