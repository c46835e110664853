// The NF-e writer as the document set drives it: one generation of a
// document's XML, and on request of its TXT layout, under the options of
// the moment. Generation may fill in what it decides in the model (the Id,
// the check digit, the numeric code). The set holds the writer without
// owning it.
#pragma once

#include <string>
#include <vector>

#include "nfe/document/dfe_enums.h"
#include "nfe/document/nfe_model.h"

namespace nfe {

struct NFeWriterOptions {
    // The tag writer's.
    std::string FormatoAlerta;
    bool RetirarAcentos = true;
    bool RetirarEspacos = true;
    bool IdentarXML = false;
    // The writer's own.
    bool NormatizarMunicipios = false;
    std::string PathArquivoMunicipios;
    bool CamposFatObrigatorios = true;
    TForcarGeracaoTag ForcarGerarTagRejeicao938 = fgtNunca;
    bool GerarTXTSimultaneamente = false;
    // The technical responsible's CSRT; IdCSRT 0 writes no hash.
    int IdCSRT = 0;
    std::string CSRT;
};

struct NFeWriterResult {
    std::string ArquivoFormatoXML;
    // Empty unless GerarTXTSimultaneamente was asked for.
    std::string ArquivoFormatoTXT;
    // One line per problem found; none when the document was written clean.
    std::vector<std::string> ListaDeAlertas;
};

class NFeDocumentWriter {
public:
    virtual ~NFeDocumentWriter() = default;
    virtual NFeWriterResult GerarXml(TNFe &NFe, const NFeWriterOptions &Opcoes) = 0;
};

} // namespace nfe
