// The items of an NF-e (det): the product with its specific groups for
// vehicles, medicines, weapons, fuel, import declarations, exports, batches
// and NVE codes, and the item's taxes.
#pragma once

#include <string>

#include "nfe/document/identification_codes.h"
#include "nfe/document/nfe_enums.h"
#include "nfe/document/nfe_taxes.h"
#include "nfe/document/object_list.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace nfe {

class TNVECollectionItem : public TGrupoDFe<TNVECollectionItem> {
public:
    std::string NVE;
};
class TNVECollection : public TDfxObjectList<TNVECollectionItem> {};

// One addition of an import declaration.
class TAdiCollectionItem : public TGrupoDFe<TAdiCollectionItem> {
public:
    int nAdicao = 0;
    int nSeqAdi = 0; // tag nSeqAdic
    std::string cFabricante;
    rtl::Currency vDescDI;
    std::string nDraw;
};
class TAdiCollection : public TDfxObjectList<TAdiCollectionItem> {};

// One import declaration.
class TDICollectionItem : public TGrupoDFe<TDICollectionItem> {
public:
    std::string nDi;        // tag nDI
    rtl::TDateTime dDi = 0; // tag dDI
    std::string xLocDesemb;
    std::string UFDesemb;
    rtl::TDateTime dDesemb = 0;
    TnfxTipoViaTransp tpViaTransp{};
    rtl::Currency vAFRMM;
    TnfxTipoIntermedio tpIntermedio{};
    std::string CNPJ;
    std::string UFTerceiro;
    std::string cExportador;
    TAdiCollection adi;
};
class TDICollection : public TDfxObjectList<TDICollectionItem> {};

// An export detail; the last three fields are the exportInd sub-group.
class TdetExportCollectionItem : public TGrupoDFe<TdetExportCollectionItem> {
public:
    std::string nDraw;
    std::string nRE;
    std::string chNFe;
    rtl::Currency qExport;
};
class TdetExportCollection : public TDfxObjectList<TdetExportCollectionItem> {};

// A traceability batch.
class TRastroCollectionItem : public TGrupoDFe<TRastroCollectionItem> {
public:
    std::string nLote;
    rtl::Currency qLote;
    rtl::TDateTime dFab = 0;
    rtl::TDateTime dVal = 0;
    std::string cAgreg;
};
class TRastroCollection : public TDfxObjectList<TRastroCollectionItem> {};

class TmedCollectionItem : public TGrupoDFe<TmedCollectionItem> {
public:
    std::string cProdANVISA;
    std::string xMotivoIsencao;
    std::string nLote;
    rtl::Currency qLote;
    rtl::TDateTime dFab = 0;
    rtl::TDateTime dVal = 0;
    rtl::Currency vPMC;
};
class TmedCollection : public TDfxObjectList<TmedCollectionItem> {};

class TarmaCollectionItem : public TGrupoDFe<TarmaCollectionItem> {
public:
    TnfxTipoArma tpArma{};
    std::string nSerie;
    std::string nCano;
    std::string descr;
};
class TarmaCollection : public TDfxObjectList<TarmaCollectionItem> {};

// A new vehicle; weights and power are text in this group.
class TveicProd : public TGrupoDFe<TveicProd> {
public:
    TnfxTipoOperacao tpOP{}; // tag tpOp
    std::string chassi;
    std::string cCor;
    std::string xCor;
    std::string pot;
    std::string Cilin; // tag cilin
    std::string pesoL;
    std::string pesoB;
    std::string nSerie;
    std::string tpComb;
    // The display text of the fuel code; `tpComb` itself for an unlisted code.
    std::string CombDescricao() const;
    std::string nMotor;
    std::string CMT;
    std::string dist;
    int anoMod = 0;
    int anoFab = 0;
    std::string tpPint;
    int tpVeic = 0;
    int espVeic = 0;
    std::string VIN;
    TnfxCondicaoVeiculo condVeic{};
    std::string cMod;
    std::string cCorDENATRAN;
    int lota = 0;
    int tpRest = 0;
};

class TCIDE : public TGrupoDFe<TCIDE> {
public:
    rtl::Currency qBCProd, vAliqProd, vCIDE;
};

class TICMSComb : public TGrupoDFe<TICMSComb> {
public:
    rtl::Currency vBCICMS, vICMS, vBCICMSST, vICMSST;
};

class TICMSInter : public TGrupoDFe<TICMSInter> {
public:
    rtl::Currency vBCICMSSTDest, vICMSSTDest;
};

class TICMSCons : public TGrupoDFe<TICMSCons> {
public:
    rtl::Currency vBCICMSSTCons, vICMSSTCons;
    std::string UFcons;
};

// The pump totaliser.
class Tencerrante : public TGrupoDFe<Tencerrante> {
public:
    int nBico = 0;
    int nBomba = 0;
    int nTanque = 0;
    rtl::Currency vEncIni, vEncFin;
};

class TComb : public TGrupoDFe<TComb> {
public:
    int cProdANP = 0;
    rtl::Currency pMixGN;
    std::string descANP;
    rtl::Currency pGLP, pGNn, pGNi;
    rtl::Currency vPart;
    std::string CODIF;
    rtl::Currency qTemp;
    std::string UFcons; // tag UFCons
    TCIDE CIDE;
    TICMSComb ICMS;
    TICMSInter ICMSInter;
    TICMSCons ICMSCons;
    Tencerrante encerrante;
};

class TProd : public TGrupoDFe<TProd> {
public:
    std::string cProd;
    int nItem = 0; // the nItem attribute of the item's det element
    std::string cEAN;
    std::string cBarra;
    std::string xProd;
    std::string NCM;
    TNVECollection NVE;
    std::string EXTIPI;
    std::string CFOP;
    std::string uCom;
    rtl::Currency qCom;
    double vUnCom = 0; // up to ten decimals, so not four-place fixed point
    rtl::Currency vProd;
    std::string cEANTrib;
    std::string cBarraTrib;
    std::string uTrib;
    rtl::Currency qTrib;
    double vUnTrib = 0; // as vUnCom
    rtl::Currency vFrete;
    rtl::Currency vSeg;
    rtl::Currency vDesc;
    rtl::Currency vOutro;
    TnfxIndicadorTotal IndTot{}; // tag indTot
    TDICollection DI;
    std::string xPed;
    std::string nItemPed;
    TdetExportCollection detExport;
    TRastroCollection rastro;
    TveicProd veicProd;
    TmedCollection med;
    TarmaCollection arma;
    TComb comb;
    std::string nRECOPI;
    std::string nFCI;
    std::string CEST;
    TnfxIndEscala indEscala = ieNenhum;
    std::string CNPJFab;
    std::string cBenef;
};

// One item. pDevol and vIPIDevol carry the impostoDevol group.
class TDetCollectionItem : public TGrupoDFe<TDetCollectionItem> {
public:
    TProd Prod;
    TImposto Imposto;
    rtl::Currency pDevol;
    rtl::Currency vIPIDevol;
    std::string infAdProd;
};
class TDetCollection : public TDfxObjectList<TDetCollectionItem> {};

} // namespace nfe
