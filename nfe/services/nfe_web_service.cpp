/*
 * Prepares, sends and closes one NF-e call, then helps store its result. The opening hooks
 * announce the status, save the header and TLS version, and fill address, namespace, action and
 * version from the services table; the closing hook puts back what was saved. The other methods
 * serve derived services: they choose a model or table section, fill the integrator's parameters,
 * and merge a received protocol into a loaded document, which is then written to disk.
 */
#include "nfe/services/nfe_web_service.h"

#include <filesystem>

#include "nfe/document/dfe_exception.h"
#include "nfe/document/proc_nfe.h"
#include "nfe/document/state_codes.h"
#include "nfe/services/nfe_component.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/text_helpers.h"
#include "platform/rtl/xml_declaration.h"
#include "platform/rtl/xml_text.h"

namespace nfe {

TNFeWebService::TNFeWebService(TDfxNFe *AOwner) : TDFeWebService(AOwner), FPDFeOwnerNFe(AOwner) {
    if (AOwner)
        FPConfiguracoesNFe = &AOwner->Configuracoes();
    FPLayout = LayNfeStatusServico;
}

void TNFeWebService::Clear() {
    TDFeWebService::Clear();
    FPStatus = stIdle;
    // Every reset turns this on again, so a service that needs it off has to set that after
    // calling this Clear.
    if (FPDFeOwner)
        FPDFeOwner->SSL().SetUseCertificateHTTP(true);
}

TnfxModeloDF TNFeWebService::ModeloPelaChave(const std::string &Chave) const {
    const std::string_view chave = rtl::TrimControls(Chave);
    // State, year with month and CNPJ take 2 + 4 + 14 = 20 characters, so the model sits at
    // indexes 20 and 21 and 22 characters are the least that hold it. Without a configuration the
    // fallback is moNFe.
    if (chave.size() >= 22) {
        bool ok = false;
        const TnfxModeloDF modelo = StrToModeloDF(ok, chave.substr(20, 2));
        if (ok)
            return modelo;
    }
    return FPConfiguracoesNFe ? FPConfiguracoesNFe->Geral().ModeloDF() : moNFe;
}

void TNFeWebService::PrepararChamada() {
    TDFeWebService::PrepararChamada();
    FOldSSLType = FPDFeOwner ? FPDFeOwner->SSL().SSLType() : LT_all;
    // Saved before the clearing below; taken later, the empty text would be put back and a
    // following call in an older layout would lose its header.
    FOldHeaderElement = FPHeaderElement;
    if (FPConfiguracoesNFe && FPConfiguracoesNFe->Geral().VersaoDF == ve400)
        FPHeaderElement.clear();
    if (FPDFeOwnerNFe)
        FPDFeOwnerNFe->SetStatus(FPStatus);
}

void TNFeWebService::DefinirURL() {
    // Emptied first so that nothing of an earlier lookup survives, also when there is no owner and
    // the method stops here.
    FPVersaoServico.clear();
    FPURL.clear();
    FPServico.clear();
    FPSoapAction.clear();
    if (!FPDFeOwnerNFe)
        return;
    double versao = 0;
    FPDFeOwnerNFe->LerServicoDeParams(FPLayout, versao, FPURL, FPServico, FPSoapAction);
    FPVersaoServico = TextoVersao(versao);
}

void TNFeWebService::PassarParametrosIntegrador() {
    TDFeWebService::PassarParametrosIntegrador();
    if (!TemIntegrador() || !FPConfiguracoesNFe)
        return;
    FPDFeOwner->Integrador()->SetNomeComponente(FPConfiguracoesNFe->Geral().ModeloDF() == moNFCe ? "NFCE" : "NFE");
}

void TNFeWebService::Transmitir() {
    FiscalIntegrator *integrador = FPDFeOwner ? FPDFeOwner->Integrador() : nullptr;
    // The configured model decides, not the model in a document's key. With any other model the
    // integrator stays linked during the send.
    if (!integrador || !FPConfiguracoesNFe || FPConfiguracoesNFe->Geral().ModeloDF() != moNFe) {
        TDFeWebService::Transmitir();
        return;
    }
    // NF-e calls go through the facade: the integrator is linked again
    // however the send ends.
    FPDFeOwner->SetIntegrador(nullptr);
    try {
        TDFeWebService::Transmitir();
    } catch (...) {
        FPDFeOwner->SetIntegrador(integrador);
        throw;
    }
    FPDFeOwner->SetIntegrador(integrador);
}

// Counts on PrepararChamada having run: until then the saved values are just LT_all and an empty
// header, and these would be written.
void TNFeWebService::RestaurarChamada() {
    if (FPDFeOwner)
        FPDFeOwner->SSL().SetSSLType(FOldSSLType);
    FPHeaderElement = FOldHeaderElement;
}

void TNFeWebService::EncerrarChamada() {
    RestaurarChamada();
    if (FPDFeOwnerNFe)
        FPDFeOwnerNFe->SetStatus(stIdle);
}

std::string TNFeWebService::GerarVersaoDadosSoap() {
    // Looks the version up only if DefinirURL left none, and keeps it for later uses in the same
    // call.
    if (FPVersaoServico.empty() && FPDFeOwnerNFe)
        FPVersaoServico = FPDFeOwnerNFe->LerVersaoDeParams(FPLayout);
    return "<versaoDados>" + FPVersaoServico + "</versaoDados>";
}

std::string TNFeWebService::SecaoDoEstado(int cUF) const {
    const TnfxTipoEmissao forma = FPConfiguracoesNFe->Geral().FormaEmissao;
    if (forma == teSVCAN)
        return "SVC-AN";
    if (forma == teSVCRS)
        return "SVC-RS";
    return CodigoUFParaSigla(cUF);
}

double TNFeWebService::LerEnderecoDoServico(TnfxModeloDF Modelo, const std::string &Secao, TnfxTipoAmbiente Ambiente,
                                            double Versao) {
    FPVersaoServico.clear();
    FPURL.clear();
    FPServico.clear();
    FPSoapAction.clear();
    // The qualified name reaches the base lookup, which takes model, section and environment from
    // the caller, where DefinirURL passes only the layout.
    FPDFeOwnerNFe->TDfxDFe::LerServicoDeParams(ModeloDFParaPrefixo(Modelo), Secao, Ambiente,
                                               LayOutParaNomeServico(FPLayout), Versao, FPURL, FPServico, FPSoapAction);
    FPVersaoServico = TextoVersao(Versao);
    return Versao;
}

void TNFeWebService::ParametrosIntegrador(const std::string &Metodo) {
    FiscalIntegrator &integrador = *FPDFeOwner->Integrador();
    integrador.SetParametro("versaoDados", TextoVersao(VersaoDFParaNumero(FPConfiguracoesNFe->Geral().VersaoDF)));
    integrador.SetMetodo(Metodo, FPConfiguracoes->WebServices().Ambiente == taHomologacao);
}

namespace {

// An amount of ten-thousandths as "0.00", rounded half away from zero.
std::string Valor2(std::int64_t dezMilesimos) {
    // The sign is set aside so that adding 50 rounds away from zero on both sides: 12350 gives
    // 12400 / 100 = 124, "1.24", and -12350 gives "-1.24". Cents below ten get a leading zero, so
    // 10500 becomes "1.05".
    const bool negativo = dezMilesimos < 0;
    const std::int64_t centavos = ((negativo ? -dezMilesimos : dezMilesimos) + 50) / 100;
    std::string c = std::to_string(centavos % 100);
    return std::string(negativo ? "-" : "") + std::to_string(centavos / 100) + "." + (c.size() < 2 ? "0" + c : c);
}

} // namespace

void TNFeWebService::ParametrosDoDocumento(const TNFe &NFe) {
    FiscalIntegrator &integrador = *FPDFeOwner->Integrador();
    integrador.SetParametro("versaoDados", TextoVersao(NFe.infNFe.Versao()));
    integrador.SetParametro("NumeroNFCe", rtl::SomenteDigitos(NFe.infNFe.ID));
    // In this format nn stands for minutes, since mm is already the month.
    integrador.SetParametro("DataHoraNFCeGerado", rtl::DataHoraParaTexto(NFe.Ide.dEmi, "yyyymmddhhnnss"));
    integrador.SetParametro("ValorNFCe", Valor2(NFe.Total.ICMSTot.vNF.Raw()));
}

std::string TNFeWebService::TextoDataHora(rtl::TDateTime Valor) {
    return Valor == 0 ? std::string() : rtl::DataHoraParaTexto(Valor);
}

std::string TNFeWebService::RetornoDecodificado() const {
    return rtl::ConverterEntidadesXML(FPRetWS, false);
}

std::string TNFeWebService::TextoVersao(double Versao) {
    return rtl::NumeroParaTexto(Versao, '.', "0.00");
}

NotaFiscal *TNFeWebService::DocumentoPelaChave(const std::string &Chave) const {
    TNotasFiscais *notas = FPDFeOwnerNFe ? FPDFeOwnerNFe->NotasFiscais() : nullptr;
    if (!notas)
        return nullptr;
    // Reduced to digits because NumID is compared as bare digits; a key that carries a letter
    // prefix or spaces still matches.
    const std::string chave = rtl::SomenteDigitos(Chave);
    for (int i = 0; i < notas->Count(); ++i)
        if ((*notas)[i].NumID() == chave)
            return &(*notas)[i];
    return nullptr;
}

// GravarNFeProc makes no such comparison, so a caller has to run this first to keep a mismatched
// protocol out of the document.
void TNFeWebService::ConferirDigestValue(const NotaFiscal &NF, const std::string &digVal) const {
    if (FPConfiguracoesNFe && FPConfiguracoesNFe->Geral().ValidarDigest && !digVal.empty() &&
        digVal != NF.NFe().signature.DigestValue)
        throw EDfxNFeException("DigestValue do documento " + NF.NumID() + " não confere.");
}

void TNFeWebService::GravarNFeProc(NotaFiscal &NF, const std::string &XMLprotNFe) {
    GerarNFeProc(NF, NF.XMLAssinado(), XMLprotNFe, FPVersaoServico);
    SalvarNFe(NF);
}

void TNFeWebService::GerarNFeProc(NotaFiscal &NF, const std::string &XMLNFe, const std::string &XMLprotNFe,
                                  const std::string &Versao) {
    TProcNFe proc;
    // An XML declaration may stand only at the very start of a document, so it would make the text
    // ill-formed inside nfeProc.
    proc.XML_NFe = std::string(rtl::WithoutXmlDeclaration(XMLNFe));
    proc.XML_prot = XMLprotNFe;
    proc.Versao = Versao;
    AplicarOpcoesGerador(proc.Gerador().Opcoes);
    proc.GerarXML();
    NF.SetXMLOriginal(proc.Gerador().ArquivoFormatoXML);
}

void TNFeWebService::SalvarNFe(NotaFiscal &NF) {
    const TArquivosConfNFe &arquivos = FPConfiguracoesNFe->Arquivos();
    if (!arquivos.Salvar || (arquivos.SalvarApenasNFeProcessadas && !NF.Processada()))
        return;
    const std::string calculado = NF.CalcularNomeArquivoCompleto();
    bool regravado = false;
    if (!NF.NomeArq().empty() && std::filesystem::exists(NF.NomeArq())) {
        FPDFeOwner->Gravar(NF.NomeArq(), NF.XMLOriginal(), "", true);
        regravado = true;
    }
    // If a.xml exists and the computed name is b.xml, both get written; if the names agree, the
    // rewrite is enough; if no file exists yet, GravarXML does the only write.
    if (!regravado || NF.NomeArq() != calculado)
        NF.GravarXML();
}

std::string TNFeWebService::RetornoComoXml() const {
    // A fully escaped answer starts like "&lt;ret" and holds no raw "<", which is what tells the
    // two forms apart.
    return FPRetWS.find('<') != std::string::npos ? FPRetWS : RetornoDecodificado();
}

} // namespace nfe
