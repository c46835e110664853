// The groups of an NF-e that follow its items: totals, transport, billing,
// payments, intermediary, additional information, export, purchase,
// sugar-cane supply, the consumer invoice's supplement and the technical
// responsible.
#pragma once

#include <string>

#include "nfe/document/identification_codes.h"
#include "nfe/document/nfe_enums.h"
#include "nfe/document/object_list.h"
#include "nfe/document/payment_codes.h"
#include "nfe/document/tax_codes.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace nfe {

class TICMSTot : public TGrupoDFe<TICMSTot> {
public:
    rtl::Currency vBC, vICMS, vICMSDeson, vFCPUFDest, vICMSUFDest, vICMSUFRemet, vFCP, vBCST, vST, vFCPST, vFCPSTRet,
        vProd, vFrete, vSeg, vDesc, vII, vIPI, vIPIDevol, vPIS, vCOFINS, vOutro, vNF, vTotTrib;
};

class TISSQNtot : public TGrupoDFe<TISSQNtot> {
public:
    rtl::Currency vServ, vBC, vISS, vPIS, vCOFINS;
    rtl::TDateTime dCompet = 0;
    rtl::Currency vDeducao, vOutro, vDescIncond, vDescCond, vISSRet;
    TnfxRegTribISSQN cRegTrib{};
};

class TretTrib : public TGrupoDFe<TretTrib> {
public:
    rtl::Currency vRetPIS, vRetCOFINS, vRetCSLL, vBCIRRF, vIRRF, vBCRetPrev, vRetPrev;
};

class TTotal : public TGrupoDFe<TTotal> {
public:
    TICMSTot ICMSTot;
    TISSQNtot ISSQNtot;
    TretTrib retTrib;
};

class TTransporta : public TGrupoDFe<TTransporta> {
public:
    std::string CNPJCPF, xNome, IE, xEnder, xMun, UF;
};

class TretTransp : public TGrupoDFe<TretTransp> {
public:
    rtl::Currency vServ, vBCRet, pICMSRet, vICMSRet;
    std::string CFOP;
    int cMunFG = 0;
};

// The vehicle and a trailer: same fields, two classes.
class TVeiculo {
public:
    std::string placa, UF, RNTC;
};
class TveicTransp : public TVeiculo, public TGrupoDFe<TveicTransp> {};
class TreboqueCollectionItem : public TVeiculo, public TGrupoDFe<TreboqueCollectionItem> {};
class TreboqueCollection : public TDfxObjectList<TreboqueCollectionItem> {};

class TLacresCollectionItem : public TGrupoDFe<TLacresCollectionItem> {
public:
    std::string nLacre;
};
class TLacresCollection : public TDfxObjectList<TLacresCollectionItem> {};

// One kind of volume.
class TVolCollectionItem : public TGrupoDFe<TVolCollectionItem> {
public:
    int qVol = 0;
    std::string esp, marca, nVol;
    rtl::Currency pesoL, pesoB;
    TLacresCollection Lacres;
};
class TVolCollection : public TDfxObjectList<TVolCollectionItem> {};

class TTransp : public TGrupoDFe<TTransp> {
public:
    TnfxModalidadeFrete modFrete{};
    TTransporta Transporta;
    TretTransp retTransp;
    TveicTransp veicTransp;
    TVolCollection Vol;
    TreboqueCollection Reboque;
    std::string vagao;
    std::string balsa;
};

class TFat : public TGrupoDFe<TFat> {
public:
    std::string nFat;
    rtl::Currency vOrig, vDesc, vLiq;
};

// One duplicate (one installment of the purchase).
class TDupCollectionItem : public TGrupoDFe<TDupCollectionItem> {
public:
    std::string nDup;
    rtl::TDateTime dVenc = 0;
    rtl::Currency vDup;
};
class TDupCollection : public TDfxObjectList<TDupCollectionItem> {};

class TCobr : public TGrupoDFe<TCobr> {
public:
    TFat Fat;
    TDupCollection Dup;
};

// One payment. tpIntegra, CNPJ, tBand and cAut are the card sub-group.
class TpagCollectionItem : public TGrupoDFe<TpagCollectionItem> {
public:
    // Not the first enumerator (cash), so that a payment read without indPag
    // can be told from one paid in cash.
    TnfxIndicadorPagamento indPag = ipNenhum;
    TnfxFormaPagamento tPag{};
    std::string xPag;
    rtl::Currency vPag;
    TtpIntegra tpIntegra{};
    std::string CNPJ;
    TnfxBandeiraCartao tBand{};
    std::string cAut;
};

// The payments, with the change given. Copying (Assign) takes vTroco too.
class TpagCollection : public TDfxObjectList<TpagCollectionItem> {
public:
    rtl::Currency vTroco;
    void Assign(const TpagCollection &Source) { *this = Source; }
};

class TinfIntermed : public TGrupoDFe<TinfIntermed> {
public:
    std::string CNPJ;
    std::string idCadIntTran;
};

// An observation; xCampo is the attribute of the observation element.
class TObservacao {
public:
    std::string xCampo;
    std::string xTexto;
};
class TobsContCollectionItem : public TObservacao, public TGrupoDFe<TobsContCollectionItem> {};
class TobsContCollection : public TDfxObjectList<TobsContCollectionItem> {};
class TobsFiscoCollectionItem : public TObservacao, public TGrupoDFe<TobsFiscoCollectionItem> {};
class TobsFiscoCollection : public TDfxObjectList<TobsFiscoCollectionItem> {};

class TprocRefCollectionItem : public TGrupoDFe<TprocRefCollectionItem> {
public:
    std::string nProc;
    TnfxIndicadorProcesso indProc{};
};
class TprocRefCollection : public TDfxObjectList<TprocRefCollectionItem> {};

class TInfAdic : public TGrupoDFe<TInfAdic> {
public:
    std::string infAdFisco;
    std::string infCpl;
    TobsContCollection obsCont;
    TobsFiscoCollection obsFisco;
    TprocRefCollection procRef;
};

// Holds both forms: UFembarq/xLocEmbarq before layout 3.10, the other three
// from 3.10 on; the writer picks one by the version.
class TExporta : public TGrupoDFe<TExporta> {
public:
    std::string UFembarq; // tag UFEmbarq
    std::string xLocEmbarq;
    std::string UFSaidaPais;
    std::string xLocExporta;
    std::string xLocDespacho;
};

class TCompra : public TGrupoDFe<TCompra> {
public:
    std::string xNEmp, xPed, xCont;
};

// One day's supply; dia is the attribute of forDia.
class TForDiaCollectionItem : public TGrupoDFe<TForDiaCollectionItem> {
public:
    int dia = 0;
    rtl::Currency qtde;
};
class TForDiaCollection : public TDfxObjectList<TForDiaCollectionItem> {};

class TDeducCollectionItem : public TGrupoDFe<TDeducCollectionItem> {
public:
    std::string xDed;
    rtl::Currency vDed;
};
class TDeducCollection : public TDfxObjectList<TDeducCollectionItem> {};

// Sugar-cane supply. The monthly totals come with up to ten decimals.
class TCana : public TGrupoDFe<TCana> {
public:
    std::string safra;
    std::string ref;
    TForDiaCollection fordia;
    double qTotMes = 0, qTotAnt = 0, qTotGer = 0;
    TDeducCollection deduc;
    rtl::Currency vFor, vTotDed, vLiqFor;
};

class TinfNFeSupl : public TGrupoDFe<TinfNFeSupl> {
public:
    std::string qrCode; // without the CDATA delimiters
    std::string urlChave;
};

class TinfRespTec : public TGrupoDFe<TinfRespTec> {
public:
    std::string CNPJ, xContato, email, fone;
    int idCSRT = 0;
    std::string hashCSRT;
};

} // namespace nfe
