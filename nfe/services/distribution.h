// TDistribuicaoDFe: asks the national environment for the documents and
// events that concern a taxpayer (distDFeInt: after the last NSU, one NSU or
// one access key) and saves them by schema: invoice summaries and invoices
// always, events only with Arquivos.SalvarEvento. A file name is built from
// the answer's key or event id only when it is the digits of a key (44) or
// of an event id (52); any other entry writes no file and is logged. No SOAP
// header in any layout.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "nfe/services/messages/distribution_messages.h"
#include "nfe/services/nfe_web_service.h"

namespace nfe {

class TDistribuicaoDFe : public TNFeWebService {
public:
    explicit TDistribuicaoDFe(TDfxNFe *AOwner);

    std::string ClassName() const override { return "TDistribuicaoDFe"; }
    void Clear() override;

    // Inputs, kept between calls.
    int cUFAutor = 0;
    std::string CNPJCPF, ultNSU, NSU, chNFe;

    // The name of the last document considered, and the names of the
    // answer's documents (without folder).
    const std::string &NomeArq() const { return FNomeArq; }
    const std::vector<std::string> &ListaArqs() const { return FlistaArqs; }
    TRetDistDFeInt &retDistDFeInt() { return *FretDistDFeInt; }

    // The file name of an entry by its schema; empty for other schemas and
    // for values that are not the digits the name needs.
    static std::string NomeDoArquivo(const TdocZipCollectionItem &Item);

protected:
    void DefinirURL() override;
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::string TextoLogRetorno() override;
    std::string TextoErroServico(const std::exception &) override;

private:
    std::string PastaDocumentoBaixado(const TdocZipCollectionItem &Item);

    std::string FNomeArq;
    std::vector<std::string> FlistaArqs;
    std::unique_ptr<TRetDistDFeInt> FretDistDFeInt;
};

} // namespace nfe
