// The receipt query of a batch sent for authorisation (consReci + group,
// "NFe" for invoices) and its answer, which carries one authorisation
// protocol per invoice once the batch is processed.
#pragma once

#include <string>

#include "nfe/document/identification_codes.h"
#include "nfe/document/object_list.h"
#include "nfe/document/tag_reader.h"
#include "nfe/document/tag_writer.h"
#include "platform/rtl/date_time.h"

namespace nfe {

class TConsReciDFe {
public:
    // `ANameSpace` is the whole namespace attribute; `AtagGrupoMsg` ends the
    // root's name.
    TConsReciDFe(std::string AVersao, std::string ANameSpace, std::string AtagGrupoMsg);

    TnfxTipoAmbiente tpAmb{};
    std::string nRec;

    TGerador &Gerador() { return FGerador; }

    // Writes the query into Gerador().ArquivoFormatoXML; false when an alert
    // is in Gerador().ListaDeAlertas (the text is complete all the same).
    bool GerarXML();
    // The digits of nRec + "-ped-rec.xml".
    std::string ObterNomeArquivo() const;

private:
    TGerador FGerador;
    std::string FVersao, FNameSpace, FtagGrupoMsg;
};

// One authorisation protocol of the answer.
class TProtDFeCollectionItem {
public:
    std::string Id;
    TnfxTipoAmbiente tpAmb{};
    std::string verAplic;
    std::string chDFe; // the document's access key
    rtl::TDateTime dhRecbto = 0;
    std::string nProt;
    std::string digVal;
    int cStat = 0;
    std::string xMotivo;
    std::string XMLprotDFe; // the protocol element's whole text
    int cMSg = 0;
    std::string xMsg;
};

using TProtDFeCollection = TDfxObjectList<TProtDFeCollectionItem>;

class TRetConsReciDFe {
public:
    explicit TRetConsReciDFe(std::string AtagGrupoMsg);

    std::string versao;
    TnfxTipoAmbiente tpAmb{};
    std::string verAplic;
    std::string nRec;
    int cStat = 0;
    std::string xMotivo;
    int cUF = 0;
    int cMsg = 0;
    std::string xMsg;
    // Filled only for a processed batch (cStat 104); reading appends.
    TProtDFeCollection ProtDFe;

    // The caller puts the answer into Leitor().SetArquivo first.
    TLeitor &Leitor() { return FLeitor; }

    // False when the text holds no answer root or a field cannot be read;
    // what was read before stays.
    bool LerXML();

private:
    void LerProtocolos();

    TLeitor FLeitor;
    std::string FtagGrupoMsg;
};

} // namespace nfe
