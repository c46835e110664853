// NotaFiscal: one invoice of the document set. It holds the invoice as the
// document model together with its XML texts, its reader, and the results of
// the last generation, validation and business-rule check; it reads,
// generates, signs, validates, names, saves, prints and mails itself through
// its set's writer and host.
//
// Texts are UTF-8. XMLOriginal always carries exactly one XML declaration,
// the UTF-8 one; XMLAssinado is the same text when it holds a signature.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "nfe/document/nfe_model.h"
#include "nfe/document/nfe_reader.h"
#include "nfe/writer/document_set_host.h"
#include "nfe/writer/document_writer.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"

namespace nfe {

class TNotasFiscais;

class NotaFiscal {
public:
    // A new document with the defaults of the set's settings at this moment.
    explicit NotaFiscal(TNotasFiscais &Collection);
    NotaFiscal(const NotaFiscal &) = delete;
    NotaFiscal &operator=(const NotaFiscal &) = delete;

    TNFe &NFe() { return FNFe; }
    const TNFe &NFe() const { return FNFe; }

    // The document's file (full path) once it was loaded from or saved to one.
    const std::string &NomeArq() const { return FNomeArq; }
    void SetNomeArq(const std::string &Value) { FNomeArq = Value; }

    const std::string &XML() const { return FXMLOriginal; }
    // Reads the text into a model set back to a new document's defaults
    // first, so that nothing of the previous invoice stays.
    void SetXML(std::string_view Value);
    const std::string &XMLOriginal() const { return FXMLOriginal; }
    // Stores the text in its UTF-8 form (bytes by the file rule: a mark
    // decides, valid UTF-8 stays, else Windows-1252) with the UTF-8
    // declaration in place of any other; XMLAssinado follows it when it
    // holds a signature and is cleared otherwise.
    void SetXMLOriginal(std::string_view Value);
    // Signs the document first when no signed text is held.
    const std::string &XMLAssinado();
    void SetXMLAssinado(const std::string &Value) { FXMLAssinado = Value; }

    // The authorisation protocol's status and message, and what the
    // component's status-code sets say of it.
    int cStat() const { return FNFe.procNFe.cStat; }
    const std::string &Msg() const { return FNFe.procNFe.xMotivo; }
    bool Confirmada() const;
    bool Processada() const;
    bool Cancelada() const;
    // The digits of infNFe.Id: the access key once an Id is set.
    std::string NumID() const;

    const std::string &Alertas() const { return FAlertas; }
    const std::string &ErroValidacao() const { return FErroValidacao; }
    const std::string &ErroValidacaoCompleto() const { return FErroValidacaoCompleto; }
    const std::string &ErroRegrasdeNegocios() const { return FErroRegrasdeNegocios; }

    // Stores the text as XMLOriginal and reads it into the model, which is
    // not cleared (see SetXML). Entities of accented letters ("&ccedil;"),
    // which XML lacks, are decoded first; the reader decodes the XML ones.
    // What the reader raises reaches the caller.
    bool LerXML(std::string_view AXML);
    // Reads INI text, or the INI file it names, into the model (see
    // nfe_ini.h) and generates the XML again. Every failure raises: the
    // loader's rtl::Exception, a value's rtl::EConvertError (the model keeps
    // what was read before it, and the XML stays as it was).
    bool LerArqIni(std::string_view AIniString);
    // The model as INI text. EDfxNFeException when infNFe.ID is no valid
    // access key.
    std::string GerarNFeIni() const;
    // Generate through the set's writer (EDfxNFeException without one);
    // a changed key moves NomeArq to the new default name in its folder.
    std::string GerarXML();
    std::string GerarTXT();
    void Assinar();
    // Raises EDfxNFeException when the document does not validate.
    void Validar();
    bool VerificarAssinatura();
    bool ValidarRegrasdeNegocios();

    // The key + "-nfe.xml" in the documents' folder, unless the name or the
    // folder is given; a name with a folder of its own is taken as it is.
    std::string CalcularNomeArquivoCompleto(const std::string &NomeArquivo = "", const std::string &PathArquivo = "");
    bool GravarXML(const std::string &NomeArquivo = "", const std::string &PathArquivo = "");
    // The TXT layout, saved as it stands under the name with ".txt".
    bool GravarTXT(const std::string &NomeArquivo = "", const std::string &PathArquivo = "");
    // The stream is emptied and receives XMLOriginal (generated when empty).
    bool GravarStream(rtl::TStream &AStream);

    // Print this document through the linked DANFE.
    void Imprimir();
    void ImprimirPDF();
    // Mails XMLOriginal as key + "-nfe.xml" with the files of Anexos and,
    // with EnviaPDF and a linked DANFE, the DANFE's PDF.
    void EnviarEmail(const std::string &sPara, const std::string &sAssunto, const rtl::TStringList *sMensagem = nullptr,
                     bool EnviaPDF = true, const rtl::TStringList *sCC = nullptr,
                     const rtl::TStringList *Anexos = nullptr, const rtl::TStringList *sReplyTo = nullptr);

private:
    DocumentSetHost &Host() const;
    void AplicarPadroes();
    NFeWriterResult Gerar(bool TXT);
    // Runs a facade check over the "NFe" element of the signed text (or of
    // the original when none is held); without that element the check
    // fails with "NFe não encontrada no XML" in Erro.
    bool ChecarElementoNFe(const std::function<bool(const std::string &Elemento)> &Checar, std::string &Erro) const;
    std::string NomeArquivoPadrao() const;
    std::string PastaPadrao() const;
    LinkedDanfe &Danfe() const;

    TNotasFiscais &FNotasFiscais;
    TNFe FNFe;
    TNFeR FNFeR{FNFe};
    std::string FXMLAssinado;
    std::string FXMLOriginal;
    std::string FAlertas;
    std::string FErroValidacao;
    std::string FErroValidacaoCompleto;
    std::string FErroRegrasdeNegocios;
    std::string FNomeArq;
};

} // namespace nfe
