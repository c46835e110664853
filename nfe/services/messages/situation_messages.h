// The invoice-situation query: the request consSitNFe (TConsSitNFe) and
// its answer retConsSitNFe (TRetConsSitNFe) with the invoice's
// authorisation protocol, the older cancellation record and every event
// registered for the invoice.
#pragma once

#include <string>

#include "nfe/document/identification_codes.h"
#include "nfe/document/proc_nfe.h"
#include "nfe/document/tag_reader.h"
#include "nfe/document/tag_writer.h"
#include "nfe/services/messages/event_reader.h"
#include "platform/rtl/date_time.h"

namespace nfe {

class TConsSitNFe {
public:
    TnfxTipoAmbiente tpAmb = taProducao;
    std::string chNFe;
    std::string Versao;

    TGerador &Gerador() { return FGerador; }
    const TGerador &Gerador() const { return FGerador; }

    // Writes consSitNFe into Gerador().ArquivoFormatoXML; false when an
    // alert was raised (the text is complete all the same).
    bool GerarXML();
    // The key's digits + "-ped-sit.xml".
    std::string ObterNomeArquivo() const;

private:
    TGerador FGerador;
};

// The cancellation record (infCanc) that older answers carry.
class TRetCancNFe {
public:
    std::string versao;
    TnfxTipoAmbiente tpAmb = taProducao;
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    int cUF = 0;
    std::string chNFE;
    rtl::TDateTime dhRecbto = 0;
    std::string nProt;
};

class TRetEventoNFeCollectionItem {
public:
    TRetEventoNFe RetEventoNFe;
};
class TRetEventoNFeCollection : public TDfxObjectList<TRetEventoNFeCollectionItem> {};

class TRetConsSitNFe {
public:
    TLeitor &Leitor() { return FLeitor; }

    std::string versao;
    TnfxTipoAmbiente tpAmb = taProducao;
    std::string verAplic;
    int cStat = 0;
    std::string xMotivo;
    int cUF = 0;
    rtl::TDateTime dhRecbto = 0;
    std::string chNfe;
    std::string nRec;
    std::string XMLprotNFe; // the whole protNFe element
    TProcNFe protNFe;
    TRetCancNFe retCancNFe;
    // The events of the answer read last: every read empties it first.
    TRetEventoNFeCollection procEventoNFe;

    // Reads Leitor().Arquivo(); false when it holds no retConsSitNFe or
    // reading failed, with what was read until then kept.
    bool LerXml();

private:
    TLeitor FLeitor;
};

} // namespace nfe
