/*
 * Runs one SOAP call to a tax authority service as a fixed sequence whose service-specific steps
 * subclasses fill in. Executar drives it: PrepararChamada resets the state and obtains address,
 * service and action, DefinirDadosMsg fills FPDadosMsg, MontarEnvelope wraps that into
 * FPEnvelopeSoap, and Transmitir leaves the raw answer in FPRetornoWS. TratarResposta then reads
 * the answer, with FPRetWS for the extracted part and FPMsg for the message. The steps communicate
 * through these shared fields rather than through arguments, so their order matters. Owner and
 * settings may be absent, and most steps test for them before use.
 */
#include "nfe/services/dfe_web_service.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "nfe/document/dfe_exception.h"
#include "nfe/document/signature.h"
#include "nfe/document/tag_writer.h"
#include "nfe/document/time_zones.h"
#include "nfe/services/dfe_component.h"
#include "nfe/services/dfe_settings.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/base64.h"
#include "platform/rtl/case_map.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/text_helpers.h"
#include "platform/rtl/xml_declaration.h"

namespace nfe {

namespace {

// Whether an address names the https scheme, in any case.
bool EnderecoHttps(std::string_view URL) {
    constexpr std::string_view https = "https://";
    if (URL.size() < https.size())
        return false;
    for (std::size_t i = 0; i < https.size(); ++i)
        if (rtl::LowerAscii(URL[i]) != https[i])
            return false;
    return true;
}

// The start of an answer for a message: at most 500 bytes, not cutting a
// UTF-8 character.
std::string InicioDaResposta(const std::string &Resposta) {
    std::size_t fim = std::min<std::size_t>(Resposta.size(), 500);
    // Steps back while the first byte left out is a UTF-8 continuation byte. With a two-byte
    // character at 499 and 500, fim goes from 500 to 499, so the whole character is dropped and
    // "..." follows. An answer of 500 bytes or fewer skips the loop and is returned whole.
    while (fim < Resposta.size() && fim > 0 && (static_cast<unsigned char>(Resposta[fim]) & 0xC0) == 0x80)
        --fim;
    return Resposta.substr(0, fim) + (fim < Resposta.size() ? "..." : "");
}

// A Base64 text as the integrator answers it: a positive multiple of 4
// characters of the standard alphabet, with at most two "=" at the end.
bool EhBase64(const std::string &s) {
    if (s.empty() || s.size() % 4 != 0)
        return false;
    std::size_t fim = s.size();
    // Strips at most two "=", so any other one has to pass the alphabet test below and fails
    // there: "QQ==" leaves "QQ" and is accepted, "Q===" leaves "Q=" and is refused.
    for (int i = 0; i < 2 && fim > 0 && s[fim - 1] == '='; ++i)
        --fim;
    for (std::size_t i = 0; i < fim; ++i) {
        const char c = s[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'))
            return false;
    }
    return true;
}

} // namespace

TDFeWebService::TDFeWebService(TDfxDFe *AOwner) : FPDFeOwner(AOwner) {
    // Takes the address of the owner's settings, not a copy, so a setting changed later is seen by
    // the next call.
    if (AOwner)
        FPConfiguracoes = &AOwner->Configuracoes();
    FPSoapVersion = "soap12";
    FPHeaderElement = "nfeCabecMsg";
    FPBodyElement = "nfeDadosMsg";
    FPSoapEnvelopeAtributtes = "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                               "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                               "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"";
    // A subclass's Clear is not reached from here; PrepararChamada calls it.
    TDFeWebService::Clear();
}

bool TDFeWebService::TemIntegrador() const {
    return FPDFeOwner && FPDFeOwner->Integrador();
}

// Empties what one call produces, so nothing of an earlier answer is mistaken for the new one.
// URL, service and envelope stay, since later steps overwrite them.
void TDFeWebService::Clear() {
    FPDadosMsg.clear();
    FPRetornoWS.clear();
    FPRetWS.clear();
    FPMsg.clear();
    if (TemIntegrador())
        FPDFeOwner->Integrador()->Clear();
}

// Besides filling Opcoes, this assigns the configured time zone to the object
// FusoHorarioCompartilhado returns, so the call has an effect outside its argument. Without
// settings both stay untouched.
void TDFeWebService::AplicarOpcoesGerador(TGeradorOpcoes &Opcoes) const {
    if (!FPConfiguracoes)
        return;
    const TGeralConf &geral = FPConfiguracoes->Geral();
    Opcoes.FormatoAlerta = geral.FormatoAlerta();
    Opcoes.RetirarAcentos = geral.RetirarAcentos;
    Opcoes.RetirarEspacos = geral.RetirarEspacos;
    Opcoes.IdentarXML = geral.IdentarXML;
    Opcoes.QuebraLinha = FPConfiguracoes->WebServices().QuebradeLinha;
    FusoHorarioCompartilhado().Assign(FPConfiguracoes->WebServices().TimeZoneConf());
}

void TDFeWebService::RegistrarLog(const std::string &Msg, bool Exibir) {
    if (Msg.empty() || !FPDFeOwner)
        return;
    // Starts false, so the message is also displayed unless FazerLog marks it as handled. Display
    // further needs Exibir, the Visualizar setting and a handler.
    bool tratado = false;
    FPDFeOwner->FazerLog(Msg, tratado);
    if (!tratado && Exibir && FPConfiguracoes && FPConfiguracoes->WebServices().Visualizar && FPDFeOwner->OnVisualizar)
        FPDFeOwner->OnVisualizar(Msg);
}

// With an owner, the error is handed to GerarException and this method returns if that does, which
// is why callers still have a return value after it. Without one it throws, adding the text of E
// on a new line.
void TDFeWebService::LevantarErro(const std::string &Msg, const std::exception *E) {
    if (FPDFeOwner) {
        FPDFeOwner->GerarException(Msg, E);
        return;
    }
    throw EDfxDFeException(E ? Msg + "\r\n" + E->what() : Msg);
}

void TDFeWebService::PrepararChamada() {
    Clear();
    DefinirURL();
    if (FPURL.empty())
        LevantarErro("URL não definida para: " + ClassName());
    DefinirServicoEAction();
    if (FPServico.empty())
        LevantarErro("Servico não definido para: " + ClassName());
    if (FPSoapAction.empty())
        LevantarErro("SoapAction não definido para: " + ClassName());
    // "*" is how a subclass says that the service takes no action: it passes the emptiness test
    // above and only then becomes the empty string that is sent. Clearing it earlier would raise
    // the error.
    if (FPSoapAction == "*")
        FPSoapAction.clear();
}

// The base versions of this and the other definition steps only raise, naming the class, so a
// subclass that forgets one fails with a clear text.
void TDFeWebService::DefinirServicoEAction() {
    FPServico.clear();
    FPSoapAction.clear();
    LevantarErro("DefinirServicoEAction não implementado para: " + ClassName());
}

void TDFeWebService::DefinirURL() {
    LevantarErro("DefinirURL não implementado para: " + ClassName());
}

void TDFeWebService::DefinirDadosMsg() {
    FPDadosMsg.clear();
    LevantarErro("DefinirDadosMsg não implementado para: " + ClassName());
}

// Must run before Transmitir, which adds the "dados" parameter and sends: the Clear here would
// discard it.
void TDFeWebService::PassarParametrosIntegrador() {
    if (!TemIntegrador())
        return;
    FiscalIntegrator &integrador = *FPDFeOwner->Integrador();
    integrador.Clear();
    integrador.SetParametro("versaoDados", FPVersaoServico);
    integrador.SetParametro("cUF", std::to_string(FPConfiguracoes ? FPConfiguracoes->WebServices().UFCodigo() : 0));
}

// FPDadosMsg and the header go in as they are, without escaping, so they must already be
// well-formed XML. An empty FPHeaderElement leaves out the whole Header, and MontarCabecalho is
// then not called.
void TDFeWebService::MontarEnvelope() {
    const std::string &p = FPSoapVersion;
    std::string e = "<" + p + ":Envelope " + FPSoapEnvelopeAtributtes + ">";
    if (!FPHeaderElement.empty())
        e += "<" + p + ":Header><" + FPHeaderElement + " xmlns=\"" + FPServico + "\">" + MontarCabecalho() + "</" +
             FPHeaderElement + "></" + p + ":Header>";
    e += "<" + p + ":Body><" + FPBodyElement + " xmlns=\"" + FPServico + "\">" + FPDadosMsg + "</" + FPBodyElement +
         "></" + p + ":Body></" + p + ":Envelope>";
    FPEnvelopeSoap = e;
}

void TDFeWebService::GravarPar(const std::string &Meio, const std::string &Mensagem, const std::string &Soap) {
    if (Meio.empty() || !FPDFeOwner || !FPConfiguracoes)
        return;
    // Taken once so that both files share it: with id "77" and Meio "ped" they are "77-ped.xml"
    // for the bare message and "77-ped-soap.xml" for the envelope. Each depends on its own Salvar
    // setting.
    const std::string id = IdentificadorArquivo();
    if (FPConfiguracoes->Geral().Salvar)
        FPDFeOwner->Gravar(id + "-" + Meio + ".xml", Mensagem, "", true);
    if (FPConfiguracoes->WebServices().Salvar)
        FPDFeOwner->Gravar(id + "-" + Meio + "-soap.xml", Soap, "", true);
}

void TDFeWebService::GravarPedido() {
    GravarPar(FPArqEnv, FPDadosMsg, FPEnvelopeSoap);
}

void TDFeWebService::GravarRetorno() {
    GravarPar(FPArqResp, FPRetWS, FPRetornoWS);
}

void TDFeWebService::Transmitir() {
    FPRetWS.clear();
    FPRetornoWS.clear();

    // The invoice, its signature and the company's data never travel in
    // clear, and a plain answer is never taken for the authority's. Only
    // the integrator, a local program, is no address to connect to.
    if (!TemIntegrador() && !EnderecoHttps(FPURL))
        throw EDfxDFeException("Endereço recusado: os serviços só são chamados por HTTPS: " + FPURL);

    // The expiry date is asked for only when one of these sources is set, because reading it loads
    // the certificate. It is checked before anything is sent.
    if (FPConfiguracoes && FPDFeOwner) {
        const TCertificadosConf &cert = FPConfiguracoes->Certificados();
        if ((!cert.NumeroSerie().empty() || !cert.DadosPFX().empty() || !cert.ArquivoPFX().empty()) &&
            cert.VerificarValidade) {
            const rtl::TDateTime vence = FPDFeOwner->SSL().CertDataVenc();
            if (rtl::CurrentClock().NowLocal() > vence)
                throw EDfxDFeException("Data de Validade do Certificado já expirou: " +
                                       rtl::DataHoraParaTexto(vence, "DD/MM/YYYY"));
        }
    }

    // The envelope is UTF-8 as built: an unsigned one only gets the declaration.
    if ((FPMimeType.empty() || rtl::LowerCaseCp1252(FPMimeType).find("xml") != std::string::npos) &&
        !XmlTemAssinatura(FPEnvelopeSoap) && !rtl::XmlEhUTF8(FPEnvelopeSoap))
        FPEnvelopeSoap = rtl::WithUtf8Declaration(FPEnvelopeSoap);

    // Cleared at the start of each pass, so only OnTransmitError can ask for another one. No
    // attempts are counted here; the handler decides when to stop. The same envelope field is used
    // for each attempt.
    bool retentar = true;
    while (retentar) {
        retentar = false;
        bool tratado = false;
        FPRetWS.clear();
        FPRetornoWS.clear();
        int codigoHttp = 0, codigoInterno = 0;
        try {
            if (FPDFeOwner && FPDFeOwner->OnTransmit) {
                // The handler replaces both the integrator and the direct connection. A non-zero
                // internal code is turned into an exception so that it reaches the same error
                // handling; the HTTP code alone raises nothing here.
                FPDFeOwner->OnTransmit(FPEnvelopeSoap, FPURL, FPSoapAction, FPMimeType, FPRetornoWS, codigoHttp,
                                       codigoInterno);
                if (codigoInterno != 0)
                    throw EDfxDFeException("Erro ao Transmitir");
            } else if (TemIntegrador()) {
                FiscalIntegrator &integrador = *FPDFeOwner->Integrador();
                integrador.SetParametro("dados", rtl::EncodeBase64(FPEnvelopeSoap));
                integrador.Enviar(true);
                std::vector<std::string> linhas;
                // Joins the pieces of all replies into one list, counted from its start. The
                // seventh piece is the answer, decoded if it has the form of Base64. With three to
                // six pieces the third is the error text: "a|b|c" raises "c".
                for (const std::string &r : integrador.Respostas())
                    for (const std::string &parte : rtl::Separar(r, '|'))
                        linhas.push_back(parte);
                if (linhas.size() >= 7)
                    FPRetornoWS = EhBase64(linhas[6]) ? rtl::DecodeBase64(linhas[6]) : linhas[6];
                else if (linhas.size() >= 3)
                    throw EDfxDFeException(linhas[2]);
                else
                    throw EDfxDFeException("Resposta do Integrador inválida");
            } else if (FPDFeOwner) {
                DFeSecurity &ssl = FPDFeOwner->SSL();
                try {
                    FPRetornoWS = ssl.Enviar(FPEnvelopeSoap, FPURL, FPSoapAction, FPMimeType, FPAuthorizationHeader);
                } catch (...) {
                    // Read before rethrowing, as the outer catch passes these local copies to
                    // OnTransmitError; otherwise the handler would get zeros.
                    codigoHttp = ssl.HTTPResultCode();
                    codigoInterno = ssl.InternalErrorCode();
                    throw;
                }
                codigoHttp = ssl.HTTPResultCode();
                codigoInterno = ssl.InternalErrorCode();
            }
        } catch (const std::exception &) {
            if (FPDFeOwner && FPDFeOwner->OnTransmitError)
                FPDFeOwner->OnTransmitError(codigoHttp, codigoInterno, FPURL, FPEnvelopeSoap, FPSoapAction, retentar,
                                            tratado);
            // An error marked as handled without a retry ends the loop normally, so the caller
            // goes on to TratarResposta with whatever FPRetornoWS holds, possibly nothing. Without
            // a handler both flags are false and the error goes on.
            if (!retentar && !tratado)
                throw;
        }
    }
}

bool TDFeWebService::TratarResposta() {
    LevantarErro("TratarResposta não implementado para: " + ClassName());
    return false;
}

// Tests the extracted part, not the raw answer: an answer from which nothing was extracted still
// raises, with its full raw text in the message.
void TDFeWebService::ExigirRetorno() {
    if (FPRetWS.empty())
        throw EDfxDFeException("Erro ao obter resposta do webservice." +
                               (FPRetornoWS.empty() ? std::string() : "\r\n" + FPRetornoWS));
}

std::string TDFeWebService::RaizServico() {
    return (FPDFeOwner ? FPDFeOwner->GetNameSpaceURI() : std::string()) + "/wsdl/";
}

// Needs an owner, through which the signer is reached. FPDadosMsg is replaced only when signing
// succeeds; on failure it keeps its former content and MsgErro precedes the signer's text.
void TDFeWebService::AssinarDadosMsg(const std::string &ConteudoXML, const std::string &docElement,
                                     const std::string &infElement, const std::string &MsgErro,
                                     const std::string &SignatureNode, const std::string &SelectionNamespaces,
                                     const std::string &IdSignature) {
    try {
        FPDadosMsg = FPDFeOwner->SSL().Assinar(ConteudoXML, docElement, infElement, SignatureNode, SelectionNamespaces,
                                               IdSignature, "");
    } catch (const std::exception &e) {
        LevantarErro(MsgErro + (MsgErro.empty() ? "" : "\r\n") + e.what());
    }
}

// The base GerarVersaoDadosSoap raises, so a subclass that keeps a header element must override it
// or this method.
std::string TDFeWebService::MontarCabecalho() {
    return TextoCodigoUF() + GerarVersaoDadosSoap();
}

std::string TDFeWebService::GerarVersaoDadosSoap() {
    LevantarErro("GerarVersaoDadosSoap não implementado para: " + ClassName());
    return "";
}

std::string TDFeWebService::TextoCodigoUF() {
    return "<cUF>" + std::to_string(FPConfiguracoes ? FPConfiguracoes->WebServices().UFCodigo() : 0) + "</cUF>";
}

// Has a resolution of one second. GravarPar asks for it on each call, so a request and its answer
// can get different times in their names.
std::string TDFeWebService::IdentificadorArquivo() {
    return rtl::DataHoraParaTexto(rtl::CurrentClock().NowLocal(), "yyyymmddhhnnss");
}

bool TDFeWebService::Executar() {
    RegistrarLog("Inicio " + ClassName());
    PrepararChamada();
    // Declared after PrepararChamada, so EncerrarChamada runs on each way out from here on, but
    // not when the preparation throws. On a normal exit its exceptions reach the caller, which
    // needs noexcept(false). During unwinding they are swallowed, since a second exception leaving
    // the destructor would end the program.
    struct Encerrar {
        TDFeWebService &ws;
        ~Encerrar() noexcept(false) {
            if (std::uncaught_exceptions() == 0)
                ws.EncerrarChamada();
            else
                try {
                    ws.EncerrarChamada();
                } catch (...) {
                }
        }
    } encerrar{*this};

    DefinirDadosMsg();
    if (TemIntegrador())
        PassarParametrosIntegrador();
    MontarEnvelope();
    GravarPedido();

    bool resultado = false;
    try {
        Transmitir();
        // The inner try logs and saves the answer even when reading it fails, which is when its
        // text is most needed. A failure in Transmitir skips both.
        try {
            resultado = TratarResposta();
        } catch (...) {
            RegistrarLog(TextoLogRetorno(), true);
            GravarRetorno();
            throw;
        }
        RegistrarLog(TextoLogRetorno(), true);
        GravarRetorno();
        // An answer read without a status or a reason (its fields missing or
        // buried where no reader looks) is refused, and the call says so.
        if (!resultado && rtl::TrimControls(FPMsg).empty())
            FPMsg = "Resposta do webservice recusada: não traz o status (cStat) nem o motivo (xMotivo)\r\n" +
                    InicioDaResposta(FPRetWS);
    } catch (const std::exception &e) {
        // An exception can come after TratarResposta returned true, for instance while saving the
        // answer. The reset makes the call report failure if LevantarErro returns.
        resultado = false;
        LevantarErro(TextoErroServico(e), &e);
    }
    return resultado;
}

} // namespace nfe
