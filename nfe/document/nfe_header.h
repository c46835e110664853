// The groups at the head of an NF-e: infNFe, ide with its referenced
// documents, the issuer, the tax office of a loose invoice, the receiver,
// the pick-up and delivery places and the parties allowed to get the XML.
// Every group is a plain value: properties spelled like their tags, owned
// sub-groups always present, repeatable groups as owning lists.
#pragma once

#include <string>

#include "nfe/document/identification_codes.h"
#include "nfe/document/nfe_enums.h"
#include "nfe/document/object_list.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace nfe {

class TInfNFe {
public:
    std::string ID; // the Id attribute as the document carries it ("NFe" + key)

    // The layout version; a document not given one (0) reports 2.00.
    double Versao() const;
    void SetVersao(double Value) { FVersao = Value; }
    // The attribute text of infNFe, e.g. versao="4.00", "." whatever the locale.
    std::string VersaoStr() const;

    // Copies the version that the source reports, so an unset one becomes 2.00.
    void Assign(const TInfNFe &Source);

private:
    double FVersao = 0;
};

class TRefNF : public TGrupoDFe<TRefNF> {
public:
    int cUF = 0;
    std::string AAMM;
    std::string CNPJ;
    int modelo = 0;
    int serie = 0;
    int nNF = 0;
};

class TRefNFP : public TGrupoDFe<TRefNFP> {
public:
    int cUF = 0;
    std::string AAMM;
    std::string CNPJCPF;
    std::string IE;
    std::string modelo; // text here, unlike TRefNF
    int serie = 0;
    int nNF = 0;
};

class TRefECF : public TGrupoDFe<TRefECF> {
public:
    TnfxECFModRef modelo{};
    std::string nECF;
    std::string nCOO;
};

class TNFrefCollectionItem : public TGrupoDFe<TNFrefCollectionItem> {
public:
    std::string refNFe;
    std::string refCTe;
    TRefNF RefNF;
    TRefNFP RefNFP;
    TRefECF RefECF;
};

class TNFrefCollection : public TDfxObjectList<TNFrefCollectionItem> {};

// The UTC offset ("-03:00") that a date-time of the document was read
// with, and the value it came with: a document read and written back keeps
// its offsets, while a time the program sets anew gets the issuer state's.
struct TFusoHorarioLido {
    rtl::TDateTime Valor = 0;
    std::string Fuso; // empty when the text carried none

    // The offset read, while `DataHora` is still the value read; else empty.
    std::string Para(rtl::TDateTime DataHora) const { return DataHora == Valor ? Fuso : std::string(); }
};

class TIde : public TGrupoDFe<TIde> {
public:
    int cUF = 0;
    int cNF = 0;
    std::string natOp;
    TnfxIndicadorPagamento indPag{};
    int modelo = 0; // tag mod
    int serie = 0;
    int nNF = 0;
    rtl::TDateTime dEmi = 0;    // with the time when the document carries dhEmi
    rtl::TDateTime dSaiEnt = 0; // likewise dhSaiEnt
    rtl::TDateTime hSaiEnt = 0; // time of day only (layout 2.00)
    TnfxTipoNFe tpNF{};
    TnfxDestinoOperacao idDest{};
    int cMunFG = 0;
    TNFrefCollection NFref;
    TnfxTipoImpressao tpImp{};
    TnfxTipoEmissao tpEmis{};
    int cDV = 0;
    TnfxTipoAmbiente tpAmb{};
    TnfxFinalidadeNFe finNFe{};
    TnfxConsumidorFinal indFinal{};
    TnfxPresencaComprador indPres{};
    TindIntermed indIntermed{};
    TnfxProcessoEmissao procEmi{};
    std::string verProc;
    rtl::TDateTime dhCont = 0;
    std::string xJust;
    // The offsets dhEmi, dhSaiEnt and dhCont were read with.
    TFusoHorarioLido FusoEmi, FusoSaiEnt, FusoCont;
};

// The issuer's and the receiver's addresses: same fields, two classes.
class TEndereco {
public:
    std::string xLgr;
    std::string nro;
    std::string xCpl;
    std::string xBairro;
    int cMun = 0;
    std::string xMun;
    std::string UF;
    int CEP = 0;
    int cPais = 0;
    std::string xPais;
    std::string fone;
};

class TenderEmit : public TEndereco, public TGrupoDFe<TenderEmit> {};
class TenderDest : public TEndereco, public TGrupoDFe<TenderDest> {};

class TEmit : public TGrupoDFe<TEmit> {
public:
    std::string CNPJCPF; // a CNPJ or a CPF, as the document carries it
    std::string xNome;
    std::string xFant;
    TenderEmit EnderEmit;
    std::string IE;
    std::string IEST;
    std::string IM;
    std::string CNAE;
    TnfxCRT CRT = crtRegimeNormal;
};

class TAvulsa : public TGrupoDFe<TAvulsa> {
public:
    std::string CNPJ;
    std::string xOrgao;
    std::string matr;
    std::string xAgente;
    std::string fone;
    std::string UF;
    std::string nDAR;
    rtl::TDateTime dEmi = 0;
    rtl::Currency vDAR;
    std::string repEmi;
    rtl::TDateTime dPag = 0;
};

class TDest : public TGrupoDFe<TDest> {
public:
    std::string CNPJCPF;
    std::string idEstrangeiro;
    std::string xNome;
    TenderDest EnderDest;
    TnfxindIEDest indIEDest{};
    std::string IE;
    std::string ISUF;
    std::string IM;
    std::string Email; // tag email
};

// The pick-up and delivery places: same fields, two classes, no country default.
class TLocal {
public:
    std::string CNPJCPF;
    std::string xNome;
    std::string xLgr;
    std::string nro;
    std::string xCpl;
    std::string xBairro;
    int cMun = 0;
    std::string xMun;
    std::string UF;
    int CEP = 0;
    int cPais = 0;
    std::string xPais;
    std::string fone;
    std::string Email; // tag email
    std::string IE;
};

class TRetirada : public TLocal, public TGrupoDFe<TRetirada> {};
class TEntrega : public TLocal, public TGrupoDFe<TEntrega> {};

class TautXMLCollectionItem : public TGrupoDFe<TautXMLCollectionItem> {
public:
    std::string CNPJCPF;
};

class TautXMLCollection : public TDfxObjectList<TautXMLCollectionItem> {};

} // namespace nfe
