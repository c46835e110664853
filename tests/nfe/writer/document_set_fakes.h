// Stand-ins for what the document set reaches through its interfaces: a
// host that keeps saved files in memory and records the facade and mail
// calls, a writer that writes a small invoice from the model, and a printer
// that records its slots.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "nfe/writer/document_set_host.h"
#include "nfe/writer/document_writer.h"
#include "recording_danfe.h"

namespace nfe::testing {

// Records each print as slot + "(one)" for a document, "(all)" for none; a
// landscape DANFE whose PDF goes to "/pdf/danfe.pdf".
class RecordingPrinter : public testsupport::RecordingDanfe {
public:
    RecordingPrinter() {
        Tipo = tiPaisagem;
        PDF = "/pdf/danfe.pdf";
    }
};

struct SentMail {
    std::string Para, Assunto, NomeArq, Stream;
    std::vector<std::string> Anexos;
};

class FakeHost : public DocumentSetHost {
public:
    DocumentSetSettings Config;
    std::string PastaSalvar = "/save/";
    // GetPathNFe gives "/docs/<model>/<yyyymm>/" for the date asked.
    std::vector<rtl::TDateTime> PathDates;
    // Saved files by full name; Gravar puts the text as it was given.
    std::map<std::string, std::string> Files;
    std::vector<std::string> Calls;

    bool OnAntesDeAssinar = false;
    // What the facade answers.
    bool ValidarResult = true;
    bool AssinaturaResult = true;
    std::string MsgErro;
    // The digest the signature carries.
    std::string Digest = "ZGlnZXN0";
    std::vector<SentMail> Mails;
    bool Mail = true;
    RecordingPrinter *Printer = nullptr;

    DocumentSetSettings Settings() const override { return Config; }
    std::string PathSalvar() const override { return PastaSalvar; }
    std::string GetPathNFe(rtl::TDateTime Data, const std::string &CNPJ, const std::string &IE, int Modelo) override;
    bool Gravar(const std::string &NomeArquivo, const std::string &ConteudoXML, const std::string &aPath,
                bool ConteudoEhUTF8) override;
    bool GravarTexto(const std::string &NomeArquivo, const std::string &Conteudo, const std::string &aPath) override;

    // 100 and 150 are authorised, 101 cancelled, 110 denied (processed).
    bool CstatConfirmada(int AValue) const override { return AValue == 100 || AValue == 150; }
    bool CstatProcessado(int AValue) const override { return CstatConfirmada(AValue) || AValue == 110; }
    bool CstatCancelada(int AValue) const override { return AValue == 101; }
    bool EhAutorizacao(TnfxVersaoDF AVersao, TnfxModeloDF AModelo, int AUFCodigo) const override;
    std::string GerarNomeArqSchema(TLayOut ALayOut, double VersaoServico) override;

    std::string GetURLQRCode(int CUF, TnfxTipoAmbiente TipoAmbiente, const std::string &AChaveNFe,
                             const std::string &Destinatario, rtl::TDateTime DataHoraEmissao,
                             rtl::Currency ValorTotalNF, rtl::Currency ValorTotalICMS, const std::string &DigestValue,
                             double Versao) override;
    std::string GetURLConsultaNFCe(int CUF, TnfxTipoAmbiente TipoAmbiente, double Versao) override;

    bool HasOnAntesDeAssinar() const override { return OnAntesDeAssinar; }
    void ValidarCNPJCertificado(const std::string &CNPJDocumento) override;
    // Puts a signature with Digest before the closing "</NFe>".
    std::string Assinar(const std::string &ConteudoXML, const std::string &docElement,
                        const std::string &infElement) override;
    bool Validar(const std::string &ConteudoXML, const std::string &ArqSchema, std::string &Erro) override;
    bool VerificarAssinatura(const std::string &ConteudoXML, std::string &Erro, const std::string &infElement) override;

    bool HasMAIL() const override { return Mail; }
    void EnviarEmail(const std::string &sPara, const std::string &sAssunto, const rtl::TStringList *sMensagem,
                     const rtl::TStringList *sCC, const rtl::TStringList *Anexos, rtl::TStream *StreamNFe,
                     const std::string &NomeArq, const rtl::TStringList *sReplyTo) override;

    LinkedDanfe *DANFE() const override { return Printer; }
};

// Writes <NFe><infNFe Id versao><ide> with cUF, nNF and mod</ide></infNFe>,
// and infNFeSupl when a QR code is set, and keys the document by its nNF
// (the key changes when nNF does). The TXT is "TXT|" + nNF.
class FakeWriter : public NFeDocumentWriter {
public:
    std::vector<NFeWriterOptions> Options;
    std::vector<std::string> Alertas;

    NFeWriterResult GerarXml(TNFe &NFe, const NFeWriterOptions &Opcoes) override;
};

// The 44-digit key FakeWriter gives a number.
std::string KeyOf(int nNF);

} // namespace nfe::testing
