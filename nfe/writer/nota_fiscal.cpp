/*
 * Holds one document as a model (FNFe) and as text (FXMLOriginal, FXMLAssinado), and moves it
 * between XML, INI, TXT, file, mail and print. Reading goes from text to model; Gerar goes from
 * model to text through the collection's writer and stores the new XML. Signing generates the XML,
 * has the host sign it and reads the signature back into the model. Model edits reach the texts
 * only at the next generation, so saving, mailing or validating before that uses the older XML.
 * Settings and outside services come from the host behind the collection.
 */
#include "nfe/writer/nota_fiscal.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

#include "nfe/document/access_key.h"
#include "nfe/document/dfe_exception.h"
#include "nfe/document/dfe_utilities.h"
#include "nfe/document/folders.h"
#include "nfe/document/signature.h"
#include "nfe/document/tag_reader.h"
#include "nfe/writer/business_rules.h"
#include "nfe/writer/document_set.h"
#include "nfe/writer/document_set_texts.h"
#include "nfe/writer/nfe_ini.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/ini_input.h"
#include "platform/rtl/text_helpers.h"
#include "platform/rtl/xml_declaration.h"
#include "platform/rtl/xml_text.h"

namespace nfe {

namespace txt = document_set_text;

namespace {

// A document's text in its UTF-8 form with exactly one declaration, the
// UTF-8 one. A text that declares another encoding has already been decoded
// by the file rule, so its declaration is replaced rather than kept behind
// a new one.
std::string TextoUtf8ComDeclaracao(std::string_view Texto) {
    std::string texto = rtl::DecodeTextFile(std::string(Texto));
    if (rtl::XmlEhUTF8(texto) && !rtl::XmlDeclaration(texto).empty())
        return texto;
    return rtl::WithUtf8Declaration(texto);
}

// Every ' xmlns="<NF-e namespace>"' taken out, in one pass.
void RemoverNamespacePadrao(std::string &Texto) {
    // The match is exact, with the leading space and double quotes, so prefixed declarations and
    // other namespaces stay.
    const std::string atributo = " xmlns=\"" + std::string(NamespaceNFe) + "\"";
    std::size_t lido = Texto.find(atributo);
    if (lido == std::string::npos)
        return;
    std::size_t escrito = lido;
    while (lido != std::string::npos) {
        // lido runs ahead over the old text while escrito marks the end of the kept text. With two
        // kept characters, the attribute, two more, the attribute and a last two, escrito goes
        // from 2 to 4 to 6, and the resize cuts the rest. As escrito stays behind lido, the
        // forward copy may overlap.
        lido += atributo.size();
        const std::size_t proximo = Texto.find(atributo, lido);
        const std::size_t fim = proximo == std::string::npos ? Texto.size() : proximo;
        std::copy(Texto.begin() + static_cast<std::ptrdiff_t>(lido), Texto.begin() + static_cast<std::ptrdiff_t>(fim),
                  Texto.begin() + static_cast<std::ptrdiff_t>(escrito));
        escrito += fim - lido;
        lido = proximo;
    }
    Texto.resize(escrito);
}

// Whether the file holds the document of `Chave` with the authority's
// protocol. Such a file is where the protocol is kept, so a signed copy
// without one must not take its place.
bool GuardaProtocolo(const std::string &Arquivo, const std::string &Chave) {
    std::ifstream entrada(Arquivo, std::ios::binary);
    // A file that is absent or cannot be opened guards nothing, so the signed copy may be written.
    if (!entrada)
        return false;
    const std::string texto((std::istreambuf_iterator<char>(entrada)), std::istreambuf_iterator<char>());
    const std::size_t inicio = texto.find("<protNFe");
    // If the opening tag was not found, inicio is npos and this search finds nothing either; the
    // test below covers both.
    const std::size_t fim = texto.find("</protNFe>", inicio);
    if (inicio == std::string::npos || fim == std::string::npos || Chave.empty())
        return false;
    // Only the protocol's own text is searched, so a key found elsewhere in the file does not
    // count.
    const std::string_view protocolo = std::string_view(texto).substr(inicio, fim - inicio);
    return protocolo.find("<chNFe>" + Chave + "</chNFe>") != std::string_view::npos &&
           protocolo.find("<nProt>") != std::string_view::npos;
}

std::string ComoLinhas(const std::vector<std::string> &Linhas) {
    std::string texto;
    for (const std::string &linha : Linhas)
        texto += linha + "\r\n";
    return texto;
}

} // namespace

// The collection is kept by reference and must outlive the note, since every call to Host goes
// through it.
NotaFiscal::NotaFiscal(TNotasFiscais &Collection) : FNotasFiscais(Collection) {
    AplicarPadroes();
}

DocumentSetHost &NotaFiscal::Host() const {
    return FNotasFiscais.DfxNFe();
}

// Sets only the fields named here and clears nothing, so a caller that wants a fresh document must
// reset FNFe first, as SetXML does.
void NotaFiscal::AplicarPadroes() {
    const DocumentSetHost &host = Host();
    const DocumentSetSettings cfg = host.Settings();
    TIde &ide = FNFe.Ide;
    ide.modelo = std::stoi(ModeloDFToStr(cfg.ModeloDF));
    FNFe.infNFe.SetVersao(VersaoDFParaNumero(cfg.VersaoDF));
    ide.tpNF = tnSaida;
    ide.indPag = ipVista;
    ide.verProc = txt::VerProc;
    ide.tpAmb = cfg.Ambiente;
    ide.tpEmis = cfg.FormaEmissao;
    // Without a linked DANFE, the print type keeps the model's own default.
    if (const LinkedDanfe *danfe = host.DANFE())
        ide.tpImp = danfe->TipoDANFE();
    FNFe.Emit.EnderEmit.xPais = txt::Brasil;
    FNFe.Emit.EnderEmit.cPais = txt::CodigoBrasil;
    FNFe.Emit.EnderEmit.nro = txt::SemNumero;
    FNFe.Dest.EnderDest.xPais = txt::Brasil;
    FNFe.Dest.EnderDest.cPais = txt::CodigoBrasil;
}

// Reads on top of the current model: fields that the INI does not mention keep their values, and
// lists grow. The XML is generated at once so that the text and the key follow what was read.
// Failures leave as exceptions; the result is true otherwise.
bool NotaFiscal::LerArqIni(std::string_view AIniString) {
    rtl::TMemIniFile ini;
    ini.SetText(rtl::LerIniArquivoOuString(AIniString));
    const DocumentSetSettings cfg = Host().Settings();
    NFeIniPadroes padroes;
    padroes.Versao = VersaoDFParaNumero(cfg.VersaoDF);
    padroes.tpAmb = cfg.Ambiente;
    padroes.tpEmis = cfg.FormaEmissao;
    LerNFeIni(ini, FNFe, padroes);
    GerarXML();
    return true;
}

// Needs a valid key in the ID already, because nothing here generates one.
std::string NotaFiscal::GerarNFeIni() const {
    if (!ChaveDeAcessoValida(NumID()))
        throw EDfxNFeException(ModeloDFParaPrefixo(Host().Settings().ModeloDF) +
                               " Inconsistente para gerar INI. Chave Inválida.");
    return EscreverNFeIni(FNFe);
}

// Starts from an empty model with the defaults, so nothing of the previous document survives.
// LerXML by itself reads over what is there.
void NotaFiscal::SetXML(std::string_view Value) {
    FNFe = TNFe();
    AplicarPadroes();
    LerXML(Value);
}

// Changes the texts but not the model. The signed text follows the new one: an XML without a
// signature empties it, and the next call to XMLAssinado signs again.
void NotaFiscal::SetXMLOriginal(std::string_view Value) {
    FXMLOriginal = TextoUtf8ComDeclaracao(Value);
    if (XmlTemAssinatura(FXMLOriginal))
        FXMLAssinado = FXMLOriginal;
    else
        FXMLAssinado.clear();
}

// Signs on demand, so a call that looks like a plain read may regenerate the XML, use the
// certificate, write a file or throw.
const std::string &NotaFiscal::XMLAssinado() {
    if (FXMLAssinado.empty())
        Assinar();
    return FXMLAssinado;
}

// This and the next two only pass the status code on; which codes belong to which state is the
// host's decision.
bool NotaFiscal::Confirmada() const {
    return Host().CstatConfirmada(cStat());
}

bool NotaFiscal::Processada() const {
    return Host().CstatProcessado(cStat());
}

bool NotaFiscal::Cancelada() const {
    return Host().CstatCancelada(cStat());
}

std::string NotaFiscal::NumID() const {
    return rtl::SomenteDigitos(FNFe.infNFe.ID);
}

bool NotaFiscal::LerXML(std::string_view AXML) {
    SetXMLOriginal(AXML);
    // Entity decoding and namespace removal happen on a copy meant for the reader. FXMLOriginal
    // keeps both as received, which matters for a signed text.
    std::string texto = rtl::DecodificarEntidadesDeLetras(FXMLOriginal);
    RemoverNamespacePadrao(texto);
    FNFeR.Leitor().SetArquivo(std::move(texto));
    FNFeR.LerXml();
    return true;
}

// The one path from model to text, shared by XML and TXT. The writer changes the model as well,
// filling the ID, cNF and cDV, and a TXT run replaces the stored XML just as an XML run does.
NFeWriterResult NotaFiscal::Gerar(bool TXT) {
    NFeDocumentWriter *escritor = FNotasFiscais.Writer();
    if (!escritor)
        throw EDfxNFeException(std::string(txt::SemGerador));
    // Taken before the writer runs, because the writer replaces the ID.
    const std::string idAnterior = FNFe.infNFe.ID;
    const DocumentSetSettings cfg = Host().Settings();
    NFeWriterOptions opcoes;
    opcoes.FormatoAlerta = cfg.FormatoAlerta;
    opcoes.RetirarAcentos = cfg.RetirarAcentos;
    opcoes.RetirarEspacos = cfg.RetirarEspacos;
    opcoes.IdentarXML = cfg.IdentarXML;
    opcoes.NormatizarMunicipios = cfg.NormatizarMunicipios;
    opcoes.PathArquivoMunicipios = cfg.PathArquivoMunicipios;
    opcoes.CamposFatObrigatorios = cfg.CamposFatObrigatorios;
    opcoes.ForcarGerarTagRejeicao938 = cfg.ForcarGerarTagRejeicao938;
    opcoes.GerarTXTSimultaneamente = TXT;
    if (!TXT) {
        FusoHorarioCompartilhado().Assign(cfg.TimeZoneConf);
        opcoes.IdCSRT = cfg.IdCSRT;
        opcoes.CSRT = cfg.CSRT;
    }
    NFeWriterResult resultado = escritor->GerarXml(FNFe, opcoes);
    SetXMLOriginal(resultado.ArquivoFormatoXML);
    // A new key means a new file name. The name is rebuilt in the same folder, so the document is
    // not saved under the key it had before.
    if (!FNomeArq.empty() && FNFe.infNFe.ID != idAnterior)
        FNomeArq = CalcularNomeArquivoCompleto("", FolderOf(FNomeArq));
    FAlertas = ComoLinhas(resultado.ListaDeAlertas);
    return resultado;
}

std::string NotaFiscal::GerarXML() {
    Gerar(false);
    return FXMLOriginal;
}

std::string NotaFiscal::GerarTXT() {
    return Gerar(true).ArquivoFormatoTXT;
}

// Always signs freshly generated XML, so edits made to the model since the last generation are
// included.
void NotaFiscal::Assinar() {
    DocumentSetHost &host = Host();
    // When the host has a handler for the moment before signing, the certificate is not checked
    // here against the issuer.
    if (!host.HasOnAntesDeAssinar())
        host.ValidarCNPJCertificado(FNFe.Emit.CNPJCPF);
    FXMLAssinado = host.Assinar(GerarXML(), "NFe", "infNFe");
    FXMLOriginal = FXMLAssinado;

    // The signature is read back into the model because later generations write it from there.
    TLeitor leitor;
    leitor.SetArquivo(FXMLAssinado);
    leitor.SetGrupo(leitor.Arquivo());
    TSignature &assinatura = FNFe.signature;
    assinatura.URI = leitor.rAtributo("Reference URI=").AsString();
    assinatura.DigestValue = leitor.rCampo(tcStr, "DigestValue").AsString();
    assinatura.SignatureValue = leitor.rCampo(tcStr, "SignatureValue").AsString();
    assinatura.X509Certificate = leitor.rCampo(tcStr, "X509Certificate").AsString();

    // An NFC-e needs its QR code, which takes the digest value and so can only be built after
    // signing. The second generation then adds infNFeSupl beside the signed infNFe, and
    // SetXMLOriginal puts the result in place of both stored texts when it carries the signature.
    if (FNFe.Ide.modelo == 65) {
        const TIde &ide = FNFe.Ide;
        const double versao = FNFe.infNFe.Versao();
        // A foreign identification takes precedence over the CNPJ or CPF; with neither, the text
        // is empty.
        const std::string destinatario(
            rtl::TrimControls(FNFe.Dest.idEstrangeiro.empty() ? FNFe.Dest.CNPJCPF : FNFe.Dest.idEstrangeiro));
        FNFe.infNFeSupl.qrCode =
            host.GetURLQRCode(ide.cUF, ide.tpAmb, NumID(), destinatario, ide.dEmi, FNFe.Total.ICMSTot.vNF,
                              FNFe.Total.ICMSTot.vICMS, assinatura.DigestValue, versao);
        if (versao >= 4.0)
            FNFe.infNFeSupl.urlChave = host.GetURLConsultaNFCe(ide.cUF, ide.tpAmb, versao);
        GerarXML();
    }

    const DocumentSetSettings cfg = host.Settings();
    // Nothing is saved at this point when saving is off or reserved for processed documents.
    if (!cfg.Salvar || cfg.SalvarApenasNFeProcessadas)
        return;
    const std::string arquivo = FNomeArq.empty() ? CalcularNomeArquivoCompleto() : FNomeArq;
    // An authorised document sent again keeps its stored nfeProc: the signed
    // copy waits for the answer, which saves the nfeProc anew when it
    // authorises, and leaves the file alone otherwise.
    const std::string pasta = FolderOf(arquivo).empty() ? CaminhoComBarra(host.PathSalvar()) : std::string();
    if (FXMLAssinado.find("<protNFe") == std::string::npos && GuardaProtocolo(pasta + arquivo, NumID()))
        return;
    host.Gravar(arquivo, FXMLAssinado, "", true);
}

// Prefers the signed text and hands only the NFe element to the check, so an nfeProc frame around
// it does not matter. When the element is missing, the check is not called and Erro says why.
bool NotaFiscal::ChecarElementoNFe(const std::function<bool(const std::string &)> &Checar, std::string &Erro) const {
    const std::string elemento =
        ElementoDocumentoComNamespace(FXMLAssinado.empty() ? FXMLOriginal : FXMLAssinado, "NFe", NamespaceNFe);
    if (!elemento.empty())
        return Checar(elemento);
    Erro = txt::NFeNaoEncontrada;
    return false;
}

void NotaFiscal::Validar() {
    // A success must not leave an earlier failure's texts behind.
    FErroValidacao.clear();
    FErroValidacaoCompleto.clear();
    DocumentSetHost &host = Host();
    const double versao = FNFe.infNFe.Versao();
    bool ok;
    // Version, model and state together decide whether the authorisation or the reception schema
    // applies.
    const bool autorizacao = host.EhAutorizacao(NumeroParaVersaoDF(ok, versao),
                                                StrToModeloDF(ok, std::to_string(FNFe.Ide.modelo)), FNFe.Ide.cUF);
    const std::string schema = host.GerarNomeArqSchema(autorizacao ? LayNfeAutorizacao : LayNfeRecepcao, versao);
    std::string erro;
    if (ChecarElementoNFe([&](const std::string &elemento) { return host.Validar(elemento, schema, erro); }, erro))
        return;
    // The short text holds the document number and the alerts of the last generation; the complete
    // one adds the schema errors. The setting chooses which of them the exception shows, but both
    // are stored.
    FErroValidacao = std::string(txt::FalhaValidacao) + std::to_string(FNFe.Ide.nNF) + "\r\n" + FAlertas;
    FErroValidacaoCompleto = FErroValidacao + "\r\n" + erro;
    throw EDfxNFeException(host.Settings().ExibirErroSchema ? FErroValidacaoCompleto : FErroValidacao);
}

// Unlike Validar, it reports a failure by its result and FErroValidacao, not by an exception.
bool NotaFiscal::VerificarAssinatura() {
    std::string erro;
    const bool valido = ChecarElementoNFe(
        [&](const std::string &elemento) { return Host().VerificarAssinatura(elemento, erro, "infNFe"); }, erro);
    if (!valido)
        FErroValidacao = std::string(txt::FalhaAssinatura) + std::to_string(FNFe.Ide.nNF) + "\r\n" + erro;
    return valido;
}

bool NotaFiscal::ValidarRegrasdeNegocios() {
    const DocumentSetSettings cfg = Host().Settings();
    return RunBusinessRules(FNFe, {cfg.FormaEmissao, cfg.UFCodigo, cfg.Ambiente}, FErroRegrasdeNegocios);
}

std::string NotaFiscal::NomeArquivoPadrao() const {
    const std::string id = NumID();
    // Without this stop, an unidentified document would get a name made of the suffix alone.
    if (id.empty())
        throw EDfxNFeException(std::string(txt::IdInvalido));
    return id + std::string(txt::SufixoArquivo);
}

std::string NotaFiscal::PastaPadrao() const {
    // With the current time as the date, the same document can get another folder on another day.
    // Signing avoids this by preferring a name already in FNomeArq.
    const rtl::TDateTime data = Host().Settings().EmissaoPathNFe ? FNFe.Ide.dEmi : rtl::Now();
    return CaminhoComBarra(Host().GetPathNFe(data, FNFe.Emit.CNPJCPF, FNFe.Emit.IE, FNFe.Ide.modelo));
}

// A name that brings its own folder wins, and PathArquivo is then ignored. The bare name "a.xml"
// goes into PathArquivo, or into the default folder when that is blank.
std::string NotaFiscal::CalcularNomeArquivoCompleto(const std::string &NomeArquivo, const std::string &PathArquivo) {
    const std::string nome = rtl::TrimControls(NomeArquivo).empty() ? NomeArquivoPadrao() : NomeArquivo;
    if (!FolderOf(nome).empty())
        return nome;
    const std::string pasta = rtl::TrimControls(PathArquivo).empty() ? PastaPadrao() : CaminhoComBarra(PathArquivo);
    return pasta + nome;
}

// Generates only when there is no XML yet. After a change to the model, call GerarXML first, or
// the file gets the older text.
bool NotaFiscal::GravarXML(const std::string &NomeArquivo, const std::string &PathArquivo) {
    if (FXMLOriginal.empty())
        GerarXML();
    FNomeArq = CalcularNomeArquivoCompleto(NomeArquivo, PathArquivo);
    return Host().Gravar(FNomeArq, FXMLOriginal, "", true);
}

bool NotaFiscal::GravarTXT(const std::string &NomeArquivo, const std::string &PathArquivo) {
    // Set before generating so that Gerar can rename it if the key changes. When no name is given,
    // the document must therefore already have an ID. The .txt extension applies to this file
    // only; FNomeArq keeps its own.
    FNomeArq = CalcularNomeArquivoCompleto(NomeArquivo, PathArquivo);
    const std::string texto = GerarTXT();
    return Host().GravarTexto(WithExtension(FNomeArq, ".txt"), texto, "");
}

bool NotaFiscal::GravarStream(rtl::TStream &AStream) {
    if (FXMLOriginal.empty())
        GerarXML();
    // Emptied first, so that a longer earlier content leaves no tail behind the XML.
    AStream.SetSize(0);
    AStream.SetPosition(0);
    AStream.WriteBuffer(FXMLOriginal.data(), static_cast<std::int64_t>(FXMLOriginal.size()));
    return true;
}

// Turns a missing DANFE into an exception, so the print methods need no test of their own.
LinkedDanfe &NotaFiscal::Danfe() const {
    LinkedDanfe *danfe = Host().DANFE();
    if (!danfe)
        throw EDfxNFeException(std::string(txt::ComponenteDA) + ModeloDFParaPrefixo(Host().Settings().ModeloDF) +
                               std::string(txt::NaoAssociado));
    return *danfe;
}

void NotaFiscal::Imprimir() {
    Danfe().ImprimirDANFE(&FNFe);
}

void NotaFiscal::ImprimirPDF() {
    Danfe().ImprimirDANFEPDF(&FNFe);
}

void NotaFiscal::EnviarEmail(const std::string &sPara, const std::string &sAssunto, const rtl::TStringList *sMensagem,
                             bool EnviaPDF, const rtl::TStringList *sCC, const rtl::TStringList *Anexos,
                             const rtl::TStringList *sReplyTo) {
    DocumentSetHost &host = Host();
    if (!host.HasMAIL())
        throw EDfxNFeException(std::string(txt::MailNaoAssociado));
    // A copy, so the PDF added below does not appear in the caller's list.
    rtl::TStringList arquivos;
    if (Anexos)
        arquivos = *Anexos;
    rtl::TMemoryStream xml;
    GravarStream(xml);
    // Without a linked DANFE the mail goes out with no PDF, whereas ImprimirPDF throws in that
    // case.
    if (LinkedDanfe *danfe = host.DANFE(); danfe && EnviaPDF) {
        danfe->ImprimirDANFEPDF(&FNFe);
        arquivos.Add(danfe->ArquivoPDF());
    }
    host.EnviarEmail(sPara, sAssunto, sMensagem, sCC, &arquivos, &xml, NumID() + std::string(txt::SufixoArquivo),
                     sReplyTo);
}

} // namespace nfe
