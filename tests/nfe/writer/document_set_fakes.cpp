/*
 * Records every host call that matters to a test as one line of text in Calls, and answers it from
 * plain fields the test sets beforehand, so a whole sequence of steps can be checked with a single
 * comparison. Saved texts land in Files, mails in Mails, and the writer keeps the options of each
 * generation. Host and writer meet in the signature: Assinar puts one carrying Digest into the
 * text, the document set reads it back into the model, and GerarXml writes it out again from
 * there.
 */
#include "document_set_fakes.h"

#include <cstdio>

#include "nfe/document/nfe_enums.h"
#include "platform/rtl/date_time.h"

namespace nfe::testing {

// The fixed parts take 25 and 10 digits and the padded number 9, which makes 44 plus the
// terminator in key[45]. KeyOf(7) therefore holds "000000007" in the middle. A number of ten
// digits would push the tail past the buffer, and snprintf would cut it to 44 characters.
std::string KeyOf(int nNF) {
    char key[45];
    std::snprintf(key, sizeof key, "3524035871652300011955001%09d1000000000", nNF);
    return key;
}

// Notes the date before using it, so a test can tell whether the emission date or today's was
// asked for. 10 February 2024 with model 55 gives "/docs/55/202402", with no separator at the end.
std::string FakeHost::GetPathNFe(rtl::TDateTime Data, const std::string &, const std::string &, int Modelo) {
    PathDates.push_back(Data);
    unsigned short y, m, d;
    rtl::DecodeDate(Data, y, m, d);
    char pasta[32];
    std::snprintf(pasta, sizeof pasta, "/docs/%d/%04u%02u", Modelo, y, m);
    return pasta;
}

bool FakeHost::Gravar(const std::string &NomeArquivo, const std::string &ConteudoXML, const std::string &,
                      bool ConteudoEhUTF8) {
    // The suffix appears only when the UTF-8 flag is off, so an expected entry without it also
    // checks that the flag was on.
    Calls.push_back("Gravar=" + NomeArquivo + (ConteudoEhUTF8 ? "" : " (8-bit)"));
    Files[NomeArquivo] = ConteudoXML;
    return true;
}

bool FakeHost::GravarTexto(const std::string &NomeArquivo, const std::string &Conteudo, const std::string &) {
    Calls.push_back("GravarTexto=" + NomeArquivo);
    Files[NomeArquivo] = Conteudo;
    return true;
}

// Layouts from ve310 upwards count as authorisation; model and state are ignored. The comparison
// relies on the enum being declared in version order.
bool FakeHost::EhAutorizacao(TnfxVersaoDF AVersao, TnfxModeloDF, int) const {
    return AVersao >= ve310;
}

std::string FakeHost::GerarNomeArqSchema(TLayOut ALayOut, double) {
    return ALayOut == LayNfeAutorizacao ? "nfe_v4.00.xsd" : "envNFe_v2.00.xsd";
}

std::string FakeHost::GetURLQRCode(int CUF, TnfxTipoAmbiente, const std::string &AChaveNFe,
                                   const std::string &Destinatario, rtl::TDateTime, rtl::Currency, rtl::Currency,
                                   const std::string &DigestValue, double) {
    // Only state, key, recipient and digest are recorded. The dates and amounts are left out, so a
    // wrong one would pass unnoticed here.
    Calls.push_back("GetURLQRCode=" + std::to_string(CUF) + "|" + AChaveNFe + "|" + Destinatario + "|" + DigestValue);
    return "https://qr.example/?p=" + AChaveNFe;
}

std::string FakeHost::GetURLConsultaNFCe(int CUF, TnfxTipoAmbiente, double) {
    Calls.push_back("GetURLConsultaNFCe=" + std::to_string(CUF));
    return "https://consulta.example/";
}

void FakeHost::ValidarCNPJCertificado(const std::string &CNPJDocumento) {
    Calls.push_back("ValidarCNPJCertificado=" + CNPJDocumento);
}

std::string FakeHost::Assinar(const std::string &ConteudoXML, const std::string &docElement,
                              const std::string &infElement) {
    Calls.push_back("Assinar=" + docElement + "/" + infElement);
    std::string assinado = ConteudoXML;
    const std::string assinatura = "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
                                   "<Reference URI=\"#ref\"><DigestValue>" +
                                   Digest +
                                   "</DigestValue></Reference></SignedInfo><SignatureValue>c2lnbmF0dXJl"
                                   "</SignatureValue><KeyInfo><X509Data><X509Certificate>Y2VydA=="
                                   "</X509Certificate></X509Data></KeyInfo></Signature>";
    // rfind picks the last closing tag, so the signature becomes the final child of the invoice. A
    // text without "</NFe>" makes insert throw std::out_of_range.
    assinado.insert(assinado.rfind("</NFe>"), assinatura);
    return assinado;
}

bool FakeHost::Validar(const std::string &ConteudoXML, const std::string &ArqSchema, std::string &Erro) {
    // Erro is filled from MsgErro even when the result is true, which lets a test check that a
    // success discards the message.
    Calls.push_back("Validar=" + ArqSchema + (ConteudoXML.find("<NFe") != std::string::npos ? "" : " (no element)"));
    Erro = MsgErro;
    return ValidarResult;
}

bool FakeHost::VerificarAssinatura(const std::string &, std::string &Erro, const std::string &infElement) {
    Calls.push_back("VerificarAssinatura=" + infElement);
    Erro = MsgErro;
    return AssinaturaResult;
}

void FakeHost::EnviarEmail(const std::string &sPara, const std::string &sAssunto, const rtl::TStringList *,
                           const rtl::TStringList *, const rtl::TStringList *Anexos, rtl::TStream *StreamNFe,
                           const std::string &NomeArq, const rtl::TStringList *) {
    SentMail mail{sPara, sAssunto, NomeArq, {}, {}};
    // Size and bytes are taken from the start whatever position the stream was handed over in. A
    // null stream leaves the text empty, and null attachments end the loop below before its first
    // step.
    if (StreamNFe) {
        mail.Stream.resize(static_cast<size_t>(StreamNFe->Size()));
        StreamNFe->SetPosition(0);
        StreamNFe->ReadBuffer(mail.Stream.data(), StreamNFe->Size());
    }
    for (int i = 0; Anexos && i < Anexos->Count(); ++i)
        mail.Anexos.push_back((*Anexos)[i]);
    Mails.push_back(mail);
}

NFeWriterResult FakeWriter::GerarXml(TNFe &NFe, const NFeWriterOptions &Opcoes) {
    Options.push_back(Opcoes);
    // The ID is written into the model itself, not just the text, because the document set takes
    // the file name and the QR code key from it.
    NFe.infNFe.ID = "NFe" + KeyOf(NFe.Ide.nNF);
    NFeWriterResult r;
    r.ArquivoFormatoXML = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
                          "<infNFe Id=\"" +
                          NFe.infNFe.ID + "\" versao=\"4.00\"><ide><cUF>" + std::to_string(NFe.Ide.cUF) +
                          "</cUF><nNF>" + std::to_string(NFe.Ide.nNF) + "</nNF><mod>" + std::to_string(NFe.Ide.modelo) +
                          "</mod></ide></infNFe>";
    // The QR code goes between infNFe and the signature. It is empty on a first generation and
    // present once the set has stored the URL and generates again.
    if (!NFe.infNFeSupl.qrCode.empty())
        r.ArquivoFormatoXML += "<infNFeSupl><qrCode>" + NFe.infNFeSupl.qrCode + "</qrCode></infNFeSupl>";
    // The signature read back after signing is written again, as the real
    // writer does.
    if (!NFe.signature.DigestValue.empty())
        r.ArquivoFormatoXML += "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo><Reference URI=\"" +
                               NFe.signature.URI + "\"><DigestValue>" + NFe.signature.DigestValue +
                               "</DigestValue></Reference></SignedInfo><SignatureValue>" +
                               NFe.signature.SignatureValue + "</SignatureValue></Signature>";
    r.ArquivoFormatoXML += "</NFe>";
    // The TXT stays empty unless it was asked for, so a caller that forgets the option gets no
    // text to save.
    if (Opcoes.GerarTXTSimultaneamente)
        r.ArquivoFormatoTXT = "TXT|" + std::to_string(NFe.Ide.nNF);
    r.ListaDeAlertas = Alertas;
    return r;
}

} // namespace nfe::testing
