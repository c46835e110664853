// TDFeWebService: the client of one tax-authority web service. Executar runs
// a fixed sequence of steps: the base supplies their order, the SOAP 1.2
// envelope, the transmission (through the application's OnTransmit hook,
// the fiscal integrator or the security facade), the request and answer
// files, logging and the error path; a service supplies its namespace and
// SOAP action, address, message and the reading of the answer.
#pragma once

#include <exception>
#include <string>

namespace nfe {

class TDfxDFe;
class TConfiguracoes;
class TGeradorOpcoes;

class TDFeWebService {
public:
    explicit TDFeWebService(TDfxDFe *AOwner);
    virtual ~TDFeWebService() = default;
    TDFeWebService(const TDFeWebService &) = delete;
    TDFeWebService &operator=(const TDFeWebService &) = delete;

    virtual std::string ClassName() const { return "TDFeWebService"; }

    // One call: true when the service's TratarResposta said so.
    virtual bool Executar();
    virtual void Clear();

    bool TemIntegrador() const;
    // Copies the writer settings (alert format, accents, blanks, indenting,
    // line break) into a request writer's options, and the time-zone setting
    // into the shared one.
    void AplicarOpcoesGerador(TGeradorOpcoes &Opcoes) const;

    const std::string &SoapVersion() const { return FPSoapVersion; }
    const std::string &SoapEnvelopeAtributtes() const { return FPSoapEnvelopeAtributtes; }
    const std::string &HeaderElement() const { return FPHeaderElement; }
    const std::string &BodyElement() const { return FPBodyElement; }
    const std::string &Servico() const { return FPServico; }
    const std::string &SoapAction() const { return FPSoapAction; }
    const std::string &MimeType() const { return FPMimeType; }
    const std::string &AuthorizationHeader() const { return FPAuthorizationHeader; }
    const std::string &URL() const { return FPURL; }
    const std::string &VersaoServico() const { return FPVersaoServico; }
    const std::string &CabMsg() const { return FPCabMsg; }
    const std::string &DadosMsg() const { return FPDadosMsg; }
    const std::string &EnvelopeSoap() const { return FPEnvelopeSoap; }
    const std::string &RetornoWS() const { return FPRetornoWS; }
    const std::string &RetWS() const { return FPRetWS; }
    const std::string &Msg() const { return FPMsg; }
    const std::string &ArqEnv() const { return FPArqEnv; }
    const std::string &ArqResp() const { return FPArqResp; }

protected:
    virtual void RegistrarLog(const std::string &Msg, bool Exibir = false);
    virtual void LevantarErro(const std::string &Msg, const std::exception *E = nullptr);
    virtual void PrepararChamada();
    virtual void DefinirServicoEAction();
    virtual void DefinirURL();
    virtual void DefinirDadosMsg();
    virtual void PassarParametrosIntegrador();
    virtual void MontarEnvelope();
    virtual void GravarPedido();
    virtual void Transmitir();
    virtual bool TratarResposta();
    virtual void GravarRetorno();
    virtual void EncerrarChamada() {}
    virtual void ExigirRetorno();
    virtual std::string RaizServico();
    virtual void AssinarDadosMsg(const std::string &ConteudoXML, const std::string &docElement,
                                 const std::string &infElement, const std::string &MsgErro = "",
                                 const std::string &SignatureNode = "", const std::string &SelectionNamespaces = "",
                                 const std::string &IdSignature = "");
    virtual std::string TextoLogRetorno() { return ""; }
    virtual std::string TextoErroServico(const std::exception &) { return ""; }
    virtual std::string MontarCabecalho();
    virtual std::string GerarVersaoDadosSoap();
    virtual std::string TextoCodigoUF();
    virtual std::string IdentificadorArquivo();

    // A call of the owner's error path that its log handler handled.
    std::string FPSoapVersion;
    std::string FPSoapEnvelopeAtributtes;
    std::string FPHeaderElement;
    std::string FPBodyElement;
    std::string FPCabMsg;
    std::string FPDadosMsg;
    std::string FPEnvelopeSoap;
    std::string FPRetornoWS;
    std::string FPRetWS;
    std::string FPMsg;
    std::string FPURL;
    std::string FPVersaoServico;
    TConfiguracoes *FPConfiguracoes = nullptr;
    TDfxDFe *FPDFeOwner = nullptr;
    std::string FPArqEnv;
    std::string FPArqResp;
    std::string FPServico;
    std::string FPSoapAction;
    std::string FPMimeType;
    std::string FPAuthorizationHeader;

private:
    // Writes a file pair: the message when Geral.Salvar, the SOAP text when
    // WebServices.Salvar. Both are UTF-8, as everything the layer builds or
    // receives, signed or not.
    void GravarPar(const std::string &Meio, const std::string &Mensagem, const std::string &Soap);
};

} // namespace nfe
