// The main fields of the documents that the distribution service hands out,
// each compressed in one docZip of its answer: the summary of an invoice, the
// summary of an event, a whole authorised invoice and a whole event.
#pragma once

#include <cstdint>
#include <string>

#include "nfe/document/distribution_codes.h"
#include "nfe/document/event_codes.h"
#include "nfe/document/identification_codes.h"
#include "nfe/document/object_list.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace nfe {

// An invoice, from its summary or from the whole authorised document.
class TresDFe {
public:
    std::string chDFe;
    std::string CNPJCPF;
    std::string xNome;
    std::string IE;
    rtl::TDateTime dhEmi = 0;
    TnfxTipoNFe tpNF{};
    rtl::Currency vNF;
    std::string digVal;
    rtl::TDateTime dhRecbto = 0;
    std::string nProt;
    TSituacaoDFe cSitDFe{};
};

// An event, from its summary.
class TresEvento {
public:
    int cOrgao = 0;
    std::string CNPJCPF;
    std::string chDFe;
    rtl::TDateTime dhEvento = 0;
    TnfxTpEvento tpEvento{};
    std::int8_t nSeqEvento = 0;
    std::string xEvento;
    rtl::TDateTime dhRecbto = 0;
    std::string nProt;
};

class TDetEventoCTe {
public:
    std::string chCTe;
    TpcteModal modal{};
    rtl::TDateTime dhEmi = 0;
    std::string nProt;
    rtl::TDateTime dhRecbto = 0;
};

class TDetEventoEmit {
public:
    std::string CNPJ;
    std::string IE;
    std::string xNome;
};

class TitensAverbadosCollectionItem {
public:
    rtl::TDateTime dhEmbarque = 0;
    rtl::TDateTime dhAverbacao = 0;
    std::string nDue;
    int nItem = 0;
    int nItemDue = 0;
    int qItem = 0;
    int motAlteracao = 0;
};

using TitensAverbadosCollection = TDfxObjectList<TitensAverbadosCollectionItem>;

class TprocEvento_DetEvento {
public:
    std::string versao;
    std::string descEvento;
    std::string nProt;
    std::string xJust;
    std::string xCorrecao;
    int tpAutor = 0;
    std::string verAplic;
    TDetEventoCTe CTe;
    TDetEventoEmit emit;
    TitensAverbadosCollection itensAverbados;
};

class TprocEvento_RetInfEvento {
public:
    std::string Id;
    TnfxTipoAmbiente tpAmb{};
    std::string verAplic;
    int cOrgao = 0;
    int cStat = 0;
    std::string xMotivo;
    std::string chDFe;
    TnfxTpEvento tpEvento{};
    std::string xEvento;
    int nSeqEvento = 0;
    std::string CNPJDest;
    std::string emailDest;
    int cOrgaoAutor = 0;
    rtl::TDateTime dhRegEvento = 0;
    std::string nProt;
};

// A whole event with its registration.
class TprocEvento {
public:
    std::string Id;
    int cOrgao = 0;
    TnfxTipoAmbiente tpAmb{};
    std::string CNPJ;
    std::string chDFe;
    rtl::TDateTime dhEvento = 0;
    TnfxTpEvento tpEvento{};
    int nSeqEvento = 0;
    std::string verEvento;
    TprocEvento_DetEvento detEvento;
    TprocEvento_RetInfEvento RetinfEvento;
};

// One docZip: only the part that matches the document is filled.
class TdocZipCollectionItem {
public:
    std::string NSU;
    TSchemaDFe schema{};
    std::string InfZip; // the Base64 content as received
    TresDFe resDFe;
    TresEvento resEvento;
    TprocEvento procEvento;
    std::string XML;     // the document's main element, after an XML declaration
    std::string NomeArq; // for the caller's file name; the reader leaves it empty
};

using TdocZipCollection = TDfxObjectList<TdocZipCollectionItem>;

} // namespace nfe
