// TNotasFiscais: the document set of one NF-e component. It loads invoices
// from files, streams and texts (alone, wrapped with their protocol, inside a
// longer text, or several in a row), runs generation, signing, validation
// and the business rules over its documents, saves them, and prints them
// through the component's DANFE. It reaches the component through
// DocumentSetHost and the writer through NFeDocumentWriter.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nfe/document/nfe_model.h"
#include "nfe/writer/document_set_host.h"
#include "nfe/writer/document_writer.h"
#include "nfe/writer/nota_fiscal.h"
#include "platform/rtl/streams.h"

namespace nfe {

// The documents of a set as its component and the DANFE read them.
class NFeDocumentSet {
public:
    virtual ~NFeDocumentSet() = default;

    // The documents loaded, in load order.
    virtual int Count() const = 0;
    // Index is zero-based and below Count().
    virtual const TNFe &Document(int Index) const = 0;
};

class TNotasFiscais : public NFeDocumentSet {
public:
    // The host is the owning component (not owned); without one,
    // EDfxNFeException.
    explicit TNotasFiscais(DocumentSetHost *AOwner);
    TNotasFiscais(const TNotasFiscais &) = delete;
    TNotasFiscais &operator=(const TNotasFiscais &) = delete;

    DocumentSetHost &DfxNFe() const { return *FDfxNFe; }
    // The writer that generation goes through (not owned); null until one
    // is handed over.
    NFeDocumentWriter *Writer() const { return FWriter; }
    void SetWriter(NFeDocumentWriter *Value) { FWriter = Value; }

    // A new document at the end, or before the document at Index (0 to
    // Count()); std::out_of_range for any other index.
    NotaFiscal &Add();
    NotaFiscal &Insert(int Index);
    // std::out_of_range for an index outside the documents.
    NotaFiscal &GetItem(int Index);
    const NotaFiscal &GetItem(int Index) const;
    NotaFiscal &operator[](int Index) { return GetItem(Index); }
    int Count() const override { return static_cast<int>(FItems.size()); }
    const TNFe &Document(int Index) const override { return GetItem(Index).NFe(); }
    void Clear() { FItems.clear(); }

    // Each reads the whole file or stream as bytes (text by the file rule:
    // a mark decides, valid UTF-8 stays, else Windows-1252) and loads it as
    // LoadFromString does. LoadFromFile names the documents it added after
    // the file. File errors of the platform reach the caller.
    bool LoadFromFile(const std::string &CaminhoArquivo, bool AGerarNFe = false);
    bool LoadFromStream(rtl::TStream &AStream, bool AGerarNFe = false);
    // Adds one document per invoice of the text, in order, and generates
    // each one's XML again with AGerarNFe. True when the set holds any
    // document afterwards. A document whose text fails to read stays in
    // the set as far as it was read, and the reader's error reaches the
    // caller.
    bool LoadFromString(std::string_view AXMLString, bool AGerarNFe = false);

    // Adds a document and reads the INI text (or file) into it; what its
    // reading raises reaches the caller, the document staying in the set as
    // far as it was read. True when the set holds any document.
    bool LoadFromIni(std::string_view AIniString);
    // The first document as INI text; empty for an empty set.
    std::string GerarIni() const;

    // Each document in order; the first error stops the run.
    void GerarNFe();
    void Assinar();
    void Validar();
    // Every document is checked; Erros collects the failures, one text and
    // CR LF each. False when any failed or the set is empty.
    bool VerificarAssinatura(std::string &Erros);
    // The same for the business rules; true for an empty set.
    bool ValidarRegrasdeNegocios(std::string &Erros);

    // Every document of the set through the linked DANFE.
    void Imprimir();
    void ImprimirCancelado();
    void ImprimirResumido();
    void ImprimirPDF();
    void ImprimirResumidoPDF();

    // Saves every document, in order, into the folder of the name given:
    // one document under the name given, several under their own names.
    // Stops at the first that fails.
    bool GravarXML(const std::string &APathNomeArquivo = "");
    // Saves the TXT layout of every document in one file, after the line
    // "NOTA FISCAL|" + count; "NFe.TXT" in the saving folder when no name
    // is given. False for an empty set.
    bool GravarTXT(const std::string &APathNomeArquivo = "");

private:
    void Print(void (LinkedDanfe::*Slot)(TNFe *));

    DocumentSetHost *FDfxNFe;
    NFeDocumentWriter *FWriter = nullptr;
    std::vector<std::unique_ptr<NotaFiscal>> FItems;
};

} // namespace nfe
