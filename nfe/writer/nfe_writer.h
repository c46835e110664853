// TNFeW: writes one NF-e document model as NF-e XML: the access key first
// (written back into the model), then the frame of NFe (or nfeProc when the
// document carries its authorisation protocol) with the groups of infNFe,
// the QR-code group, the signature and the protocol. It validates no
// schema and signs nothing: every problem it finds is an alert line, and the
// run succeeds only without alerts.
#pragma once

#include <string>

#include "nfe/document/nfe_model.h"
#include "nfe/document/tag_writer.h"
#include "nfe/writer/document_writer.h"
#include "nfe/writer/municipality_source.h"
#include "nfe/writer/writer_options.h"

namespace nfe {

class TNFeW : public NFeDocumentWriter {
public:
    // Writes `AOwner`, which stays the caller's. The look-up serves the
    // municipality normalisation; by default the process's shared one.
    explicit TNFeW(TNFe &AOwner, writer::TGeradorOpcoes Opcoes = {},
                   MunicipalityLookup &Municipios = SharedMunicipalityLookup());

    TGerador &Gerador() { return FGerador; }
    const TGerador &Gerador() const { return FGerador; }
    TNFe &NFe() { return *FNFe; }
    writer::TGeradorOpcoes &Opcoes() { return FOpcoes; }

    int IdCSRT() const { return FIdCSRT; }
    void SetIdCSRT(int Value) { FIdCSRT = Value; }
    const std::string &CSRT() const { return FCSRT; }
    void SetCSRT(std::string Value) { FCSRT = std::move(Value); }

    // Set by GerarXml: rates with four decimals (layout 3.10 on), the
    // version as "4.00", and the access key.
    bool Usar_tcDe4() const { return FUsar_tcDe4; }
    const std::string &Versao() const { return FVersao; }
    const std::string &ChaveNFe() const { return FChaveNFe; }

    // The key's digits followed by "-nfe.xml".
    std::string ObterNomeArquivo() const;

    // Writes the document into Gerador(): the XML in ArquivoFormatoXML, the
    // TXT in ArquivoFormatoTXT, the problems in ListaDeAlertas. True when
    // there is none. Fills infNFe.ID, Ide.cNF and Ide.cDV from the key.
    bool GerarXml();

    // The document set's call: writes `NFe` under the set's options.
    NFeWriterResult GerarXml(TNFe &NFe, const NFeWriterOptions &Opcoes) override;

private:
    void GerarChave();
    void GerarSuplemento(int Versao);
    void GerarAssinatura();
    void GerarProtocolo(int Versao);

    TGerador FGerador;
    TNFe *FNFe;
    writer::TGeradorOpcoes FOpcoes;
    MunicipalityLookup *FMunicipios;
    bool FUsar_tcDe4 = false;
    std::string FVersao;
    std::string FChaveNFe;
    int FIdCSRT = 0;
    std::string FCSRT;
};

} // namespace nfe
