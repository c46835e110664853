// The taxes of one NF-e item. Every tax group is always present; which of
// them the document carried shows only in their values.
#pragma once

#include <string>

#include "nfe/document/dfe_enums.h"
#include "nfe/document/object_list.h"
#include "nfe/document/tax_codes.h"
#include "platform/rtl/currency.h"

namespace nfe {

// Every ICMS variant in one class; `CST` (or `CSOSN` for the simples
// nacional variants) tells which one the item carries. cstPart10/cstPart90
// stand for the partilha group, cstRep41/cstRep60 for the repasse group.
class TICMS : public TGrupoDFe<TICMS> {
public:
    TnfxOrigemMercadoria orig{};
    TnfxCSTIcms CST{};
    TnfxCSOSNIcms CSOSN{};
    TnfxDeterminacaoBaseIcms modBC{};
    rtl::Currency pRedBC, vBC, pICMS, vICMS;
    TnfxDeterminacaoBaseIcmsST modBCST{};
    rtl::Currency pMVAST, pRedBCST, vBCST, pICMSST, vICMSST;
    std::string UFST;
    rtl::Currency pBCOp, vBCSTRet, vICMSSTRet;
    TnfxMotivoDesoneracaoICMS motDesICMS{};
    rtl::Currency pCredSN, vCredICMSSN, vBCSTDest, vICMSSTDest, vICMSDeson, vICMSOp, pDif, vICMSDif, vBCFCP, pFCP, vFCP,
        vBCFCPST, pFCPST, vFCPST, vBCFCPSTRet, pFCPSTRet, vFCPSTRet, pST, pRedBCEfet, vBCEfet, pICMSEfet, vICMSEfet,
        vICMSSubstituto, vICMSSTDeson;
    TnfxMotivoDesoneracaoICMS motDesICMSST{};
    rtl::Currency pFCPDif, vFCPDif, vFCPEfet;
};

class TIPI : public TGrupoDFe<TIPI> {
public:
    std::string clEnq;
    std::string CNPJProd;
    std::string cSelo;
    int qSelo = 0;
    std::string cEnq;
    TnfxCstIpi CST{};
    rtl::Currency vBC, qUnid, vUnid, pIPI, vIPI;
};

class TII : public TGrupoDFe<TII> {
public:
    rtl::Currency vBc; // tag vBC
    rtl::Currency vDespAdu, vII, vIOF;
};

class TPIS : public TGrupoDFe<TPIS> {
public:
    TnfxCstPis CST{};
    rtl::Currency vBC, pPIS, vPIS, qBCProd, vAliqProd;
};

class TPISST : public TGrupoDFe<TPISST> {
public:
    rtl::Currency vBc;  // tag vBC
    rtl::Currency pPis; // tag pPIS
    rtl::Currency qBCProd, vAliqProd, vPIS;
    TIndSomaPISST indSomaPISST{};
};

class TCOFINS : public TGrupoDFe<TCOFINS> {
public:
    TnfxCstCofins CST{};
    rtl::Currency vBC, pCOFINS, vCOFINS, vBCProd, vAliqProd, qBCProd;
};

class TCOFINSST : public TGrupoDFe<TCOFINSST> {
public:
    rtl::Currency vBC, pCOFINS, qBCProd, vAliqProd, vCOFINS;
    TIndSomaCOFINSST indSomaCOFINSST{};
};

class TISSQN : public TGrupoDFe<TISSQN> {
public:
    rtl::Currency vBC, vAliq, vISSQN;
    int cMunFG = 0;
    std::string cListServ;
    TnfxISSQNcSitTrib cSitTrib{};
    rtl::Currency vDeducao, vOutro, vDescIncond, vDescCond;
    TnfxindISSRet indISSRet{};
    rtl::Currency vISSRet;
    TnfxindISS indISS{};
    std::string cServico;
    int cMun = 0;
    int cPais = 0;
    std::string nProcesso;
    TnfxindIncentivo indIncentivo{};
};

// ICMS due to the destination state.
class TICMSUFDest : public TGrupoDFe<TICMSUFDest> {
public:
    rtl::Currency vBCUFDest, vBCFCPUFDest, pFCPUFDest, pICMSUFDest, pICMSInter, pICMSInterPart, vFCPUFDest, vICMSUFDest,
        vICMSUFRemet;
};

class TImposto : public TGrupoDFe<TImposto> {
public:
    rtl::Currency vTotTrib;
    TICMS ICMS;
    TIPI IPI;
    TII II;
    TPIS PIS;
    TPISST PISST;
    TCOFINS COFINS;
    TCOFINSST COFINSST;
    TISSQN ISSQN;
    TICMSUFDest ICMSUFDest;
};

} // namespace nfe
