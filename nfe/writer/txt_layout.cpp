/*
 * Holds the record templates of the TXT form of an NF-e for layouts 4.00, 3.10, 2.00 and 1.10, and
 * serves them by version name. Each layout is a constant table, and each of its rows becomes one
 * line of text with a key, a record identifier and the fields in column order. The lines of a
 * version are joined into one text, which can be had as it is or parsed, together with the
 * version's aliases, from a set built once on the first request. A name that is not one of the
 * four gives an empty result, not an error.
 */
#include "nfe/writer/txt_layout.h"

#include <array>
#include <iterator>
#include <vector>

#include "platform/rtl/ascii_text.h"

namespace nfe {

namespace {

// One record: the ID whose opening brings it in, its identifier, and its
// fields in order: placeholder names, or fixed texts after "=".
struct TemplateRow {
    // Goes between angle brackets at the start of the line. Neighbouring rows repeat it when one
    // opening brings several records: in 4.00, C01 brings C, C02 and C02a.
    std::string_view Chave;
    // Often but not always the same as the key: in 4.00, P01 brings the record P, and O07 brings
    // O07, O10 and O11.
    std::string_view Registro;
    // Split at commas, so neither a name nor a fixed text may hold one. The order is the column
    // order of the record; the letter case has no effect, since Linha upper-cases the whole line.
    // An empty text stands for a record without fields.
    std::string_view Campos;
};

// The first two rows need their "=": without it 1 and 4.00 would be taken as placeholder names.
// ^id^ is fixed text too and goes out as ^ID^, without the placeholder mark. indPag is not in B
// here but in YA01, and returned goods take two records, UA under U50 and UA3 under U60, the IDs
// that GerarGrupoImpostoDevol opens. O has no clEnq, in step with the IPI rows, which drop it from
// 4.00 on.
constexpr TemplateRow Versao400[] = {
    {"B", "NOTA FISCAL", "=1"},
    {"B01", "A", "=4.00, =^id^"},
    {"B01", "B",
     "cUF, cNF, NatOp, mod, serie, nNF, dhEmi, dhSaiEnt, tpNF, idDest, cMunFG, tpImp, tpEmis, CDV, tpAmb, finNFe, "
     "indFinal, indPres, procEmi, verProc, dhCont, xJust"},
    {"BA", "BA02", "refNFe"},
    {"BA03", "BA03", "cUF, AAMM, CNPJ, Mod, serie, nNF"},
    {"BA10", "BA10", "cUF, AAMM, IE, Mod, serie, nNF, refCTe"},
    {"BA13", "BA13", "CNPJ"},
    {"BA14", "BA14", "CPF"},
    {"BA20", "BA20", "mod, nECF, nCOO"},
    {"C01", "C", "XNome, XFant, IE, IEST, IM, CNAE, CRT"},
    {"C01", "C02", "CNPJ"},
    {"C01", "C02a", "CPF"},
    {"C05", "C05", "XLgr, Nro, xCpl, xBairro, CMun, XMun, UF, CEP, CPais, XPais, Fone"},
    {"D01", "D", "CNPJ, XOrgao, Matr, XAgente, Fone, UF, NDAR, DEmi, VDAR, RepEmi, DPag"},
    {"E01", "E", "XNome, indIEDest, IE, ISUF, IM, EMAIL"},
    {"E01", "E02", "CNPJ"},
    {"E01", "E03", "CPF"},
    {"E01", "E03a", "idEstrangeiro"},
    {"E05", "E05", "XLgr, Nro, XCpl, XBairro, CMun, XMun, UF, CEP, CPais, XPais, Fone"},
    {"F01", "F", "XLgr, Nro, XCpl, XBairro, CMun, XMun, UF, CEP, CPais, XPais, Fone, Email, IE"},
    {"F01", "F02", "CNPJ"},
    {"F01", "F02a", "CPF"},
    {"F01", "F02b", "XNome"},
    {"G01", "G", "XLgr, Nro, XCpl, XBairro, CMun, XMun, UF, CEP, CPais, XPais, Fone, Email, IE"},
    {"G01", "G02", "CNPJ"},
    {"G01", "G02a", "CPF"},
    {"G01", "G02b", "XNome"},
    {"G50", "GA02", "CNPJ"},
    {"G50", "GA03", "CPF"},
    {"H01", "H", "NItem, InfAdProd"},
    {"I01", "I",
     "CProd, CEAN, XProd, NCM, EXTIPI, CFOP, UCom, QCom, VUnCom, VProd, CEANTrib, UTrib, QTrib, VUnTrib, VFrete, VSeg, "
     "VDesc, VOutro, indTot, xPed, nItemPed, nFCI, indEscala, CNPJFab, cBenef"},
    {"I05A", "I05a", "NVE"},
    {"I05c", "I05c", "CEST"},
    {"I18", "I18",
     "NDI, DDI, XLocDesemb, UFDesemb, DDesemb, tpViaTransp, vAFRMM, tpIntermedio, CNPJ, UFTerceiro, CExportador"},
    {"I25", "I25", "NAdicao, NSeqAdic, CFabricante, VDescDI, nDraw"},
    {"I50", "I50", "nDraw"},
    {"I52", "I52", "nRE, chNFe, qExport"},
    {"I80", "I80", "nLote, qLote, dFab, dVal, cAgreg"},
    {"J01", "JA",
     "tpOp, chassi, cCor, xCor, pot, Cilin, pesoL, pesoB, NSerie, TpComb, NMotor, CMT, Dist, AnoMod, AnoFab, TpPint, "
     "TpVeic, EspVeic, VIN, CondVeic, CMod, cCorDENATRAN, lota, tpRest"},
    {"K01", "K", "cProdANVISA, xMotivoIsencao, vPMC"},
    {"L01", "L", "TpArma, NSerie, NCano, Descr"},
    {"LA", "LA", "cProdANP, descANP, pGLP, pGNn, pGNi, vPart, CODIF, qTemp, UFCons"},
    {"LA07", "LA07", "QBCProd, VAliqProd, VCIDE"},
    {"LA11", "LA11", "nBico, nBomba, nTanque, vEncIni, vEncFin"},
    {"LB", "LB", "nRECOPI"},
    {"M01", "M", "VTotTrib"},
    {"N01", "N", ""},
    {"N02", "N02", "Orig, CST, ModBC, VBC, PICMS, VICMS, pFCP, vFCP"},
    {"N03", "N03",
     "Orig, CST, ModBC, VBC, PICMS, VICMS, vBCFCP, pFCP, vFCP, ModBCST, PMVAST, PRedBCST, VBCST, PICMSST, VICMSST, "
     "vBCFCPST, pFCPST, vFCPST"},
    {"N04", "N04", "Orig, CST, ModBC, PRedBC, VBC, PICMS, VICMS, vBCFCP, pFCP, vFCP, VICMSDeson, MotDesICMS"},
    {"N05", "N05",
     "Orig, CST, ModBCST, PMVAST, PRedBCST, VBCST, PICMSST, VICMSST, vBCFCPST, pFCPST, vFCPST, VICMSDeson, MotDesICMS"},
    {"N06", "N06", "Orig, CST, vICMSDeson, MotDesICMS"},
    {"N07", "N07", "Orig, CST, ModBC, PRedBC, VBC, PICMS, VICMSOp, PDif, VICMSDif, VICMS, vBCFCP, pFCP, vFCP"},
    {"N08", "N08",
     "Orig, CST, VBCSTRet, pST, vICMSSubstituto, vICMSSTRet, vBCFCPSTRet, pFCPSTRet, vFCPSTRet, pRedBCEfet, vBCEfet, "
     "pICMSEfet, vICMSEfet"},
    {"N09", "N09",
     "Orig, CST, ModBC, PRedBC, VBC, PICMS, VICMS, vBCFCP, pFCP, vFCP, ModBCST, PMVAST, PRedBCST, VBCST, PICMSST, "
     "VICMSST, vBCFCPST, pFCPST, vFCPST, VICMSDeson, MotDesICMS"},
    {"N10", "N10",
     "Orig, CST, ModBC, VBC, PRedBC, PICMS, VICMS, vBCFCP, pFCP, vFCP, ModBCST, PMVAST, PRedBCST, VBCST, PICMSST, "
     "VICMSST, vBCFCPST, pFCPST, vFCPST, VICMSDeson, MotDesICMS"},
    {"N10a", "N10a",
     "Orig, CST, ModBC, VBC, PRedBC, PICMS, VICMS, ModBCST, PMVAST, PRedBCST, VBCST, PICMSST, VICMSST, pBCOp, UFST"},
    {"N10b", "N10b",
     "Orig, CST, vBCSTRet, pST, vICMSSubstituto, vICMSSTRet, vBCFCPSTRet, pFCPSTRet, vFCPSTRet, vBCSTDest, "
     "vICMSSTDest, pRedBCEfet, vBCEfet, pICMSEfet, vICMSEfet"},
    {"N10c", "N10c", "Orig, CSOSN, pCredSN, vCredICMSSN"},
    {"N10d", "N10d", "Orig, CSOSN"},
    {"N10e", "N10e",
     "Orig, CSOSN, modBCST, pMVAST, pRedBCST, vBCST, pICMSST, vICMSST, vBCFCPST, pFCPST, vFCPST, pCredSN, vCredICMSSN"},
    {"N10f", "N10f", "Orig, CSOSN, modBCST, pMVAST, pRedBCST, vBCST, pICMSST, vICMSST, vBCFCPST, pFCPST, vFCPST"},
    {"N10g", "N10g",
     "Orig, CSOSN, vBCSTRet, pST, vICMSSubstituto, vICMSSTRet, vBCFCPSTRet, pFCPSTRet, vFCPSTRet, pRedBCEfet, vBCEfet, "
     "pICMSEfet, vICMSEfet"},
    {"N10h", "N10h",
     "Orig, CSOSN, modBC, vBC, pRedBC, pICMS, vICMS, modBCST, pMVAST, pRedBCST, vBCST, pICMSST, vICMSST, vBCFCPST, "
     "pFCPST, vFCPST, pCredSN, vCredICMSSN"},
    {"NA", "NA",
     "vBCUFDest, vBCFCPUFDest, pFCPUFDest, pICMSUFDest, pICMSInter, pICMSInterPart, vFCPUFDest, vICMSUFDest, "
     "vICMSUFRemet"},
    {"O01", "O", "CNPJProd, CSelo, QSelo, CEnq"},
    {"O07", "O07", "CST, VIPI"},
    {"O07", "O10", "VBC, PIPI, VIPI"},
    {"O07", "O11", "QUnid, VUnid, VIPI"},
    {"O08", "O08", "CST"},
    {"P01", "P", "VBC, VDespAdu, VII, VIOF"},
    {"Q01", "Q", ""},
    {"Q02", "Q02", "CST, VBC, PPIS, VPIS"},
    {"Q03", "Q03", "CST, QBCProd, VAliqProd, VPIS"},
    {"Q04", "Q04", "CST"},
    {"Q05", "Q05", "CST, VPIS"},
    {"Q05", "Q07", "VBC, PPIS, VPIS"},
    {"Q05", "Q10", "QBCProd, VAliqProd"},
    {"R01", "R", "VPIS"},
    {"R01", "R02", "VBC, PPIS, VPIS"},
    {"R01", "R04", "QBCProd, VAliqProd, VPIS"},
    {"S01", "S", ""},
    {"S02", "S02", "CST, VBC, PCOFINS, VCOFINS"},
    {"S03", "S03", "CST, QBCProd, VAliqProd, VCOFINS"},
    {"S04", "S04", "CST"},
    {"S05", "S05", "CST, VCOFINS"},
    {"S05", "S07", "VBC, PCOFINS"},
    {"S05", "S09", "QBCProd, VAliqProd"},
    {"T01", "T", "VCOFINS"},
    {"T01", "T02", "VBC, PCOFINS"},
    {"T01", "T04", "QBCProd, VAliqProd"},
    {"U01", "U",
     "VBC, VAliq, VISSQN, CMunFG, CListServ, VDeducao, VOutro, VDescIncond, VDescCond, VISSRet, IndISS, CServico, "
     "CMun, CPais, NProcesso, IndIncentivo"},
    {"U50", "UA", "PDevol"},
    {"U60", "UA3", "vIPIDevol"},
    {"W01", "W", ""},
    {"W02", "W02",
     "vBC, vICMS, vICMSDeson, vFCP, vBCST, vST, vFCPST, vFCPSTRet, vProd, vFrete, vSeg, vDesc, vII, vIPI, vIPIDevol, "
     "vPIS, vCOFINS, vOutro, vNF, vTotTrib"},
    {"W04c", "W04c", "vFCPUFDest"},
    {"W04e", "W04e", "vICMSUFDest"},
    {"W04g", "W04g", "vICMSUFRemet"},
    {"W17", "W17",
     "VServ, VBC, VISS, VPIS, VCOFINS, dCompet, vDeducao, vOutro, vDescIncond, vDescCond, vISSRet, cRegTrib"},
    {"W23", "W23", "VRetPIS, VRetCOFINS, VRetCSLL, VBCIRRF, VIRRF, VBCRetPrev, VRetPrev"},
    {"X01", "X", "ModFrete"},
    {"X03", "X03", "XNome, IE, XEnder, XMun, UF"},
    {"X03", "X04", "CNPJ"},
    {"X03", "X05", "CPF"},
    {"X11", "X11", "VServ, VBCRet, PICMSRet, VICMSRet, CFOP, CMunFG"},
    {"X18", "X18", "Placa, UF, RNTC"},
    {"X22", "X22", "Placa, UF, RNTC"},
    {"X25a", "X25a", "Vagao"},
    {"X25b", "X25b", "Balsa"},
    {"X26", "X26", "QVol, Esp, Marca, NVol, PesoL, PesoB"},
    {"X26", "X33", "NLacre"},
    {"Y01", "Y", ""},
    {"Y02", "Y02", "NFat, VOrig, VDesc, VLiq"},
    {"Y07", "Y07", "NDup, DVenc, VDup"},
    {"YA01", "YA", ""},
    {"YA01a", "YA01", "indPag, tPag, vPag"},
    {"YA04", "YA04", "CNPJ, tBand, cAut"},
    {"YA09", "YA09", "vTroco"},
    {"Z01", "Z", "InfAdFisco, InfCpl"},
    {"Z04", "Z04", "XCampo, XTexto"},
    {"Z07", "Z07", "XCampo, XTexto"},
    {"Z10", "Z10", "NProc, IndProc"},
    {"ZA", "ZA", "UFSaidaPais, XLocExporta, XLocDespacho"},
    {"ZB", "ZB", "XNEmp, XPed, XCont"},
    {"ZC", "ZC", "Safra, Ref, QTotMes, QTotAnt, QTotGer, VFor, VTotDed, VLiqFor"},
    {"ZC04", "ZC04", "Dia, Qtde"},
    {"ZC10", "ZC10", "XDed, VDed"},
    {"ZD01", "ZD01", "CNPJ, xContato, email, fone"},
    {"ZD07", "ZD07", "idCSRT, hashCSRT"},
};

// Not simply 4.00 with fields removed, so a change to a row there cannot be copied here unseen. B
// has indPag after NatOp, O begins with ClEnq, K holds the lot fields, X22 includes Vagao and
// Balsa, and YA tells the whole payment in one record. UA joins the returned percentage and the
// returned IPI in one record under the key UA; GerarGrupoImpostoDevol opens U50 and U60, so it is
// the alias from U50 that brings this record in.
constexpr TemplateRow Versao310[] = {
    {"B", "NOTA FISCAL", "=1"},
    {"B01", "A", "=3.10, =^id^"},
    {"B01", "B",
     "cUF, cNF, NatOp, indPag, mod, serie, nNF, dhEmi, dhSaiEnt, tpNF, idDest, cMunFG, tpImp, tpEmis, CDV, tpAmb, "
     "finNFe, indFinal, indPres, procEmi, verProc, dhCont, xJust"},
    {"BA", "BA02", "refNFe"},
    {"BA03", "BA03", "cUF, AAMM, CNPJ, Mod, serie, nNF"},
    {"BA10", "BA10", "cUF, AAMM, IE, Mod, serie, nNF, refCTe"},
    {"BA13", "BA13", "CNPJ"},
    {"BA14", "BA14", "CPF"},
    {"BA20", "BA20", "mod, nECF, nCOO"},
    {"C01", "C", "XNome, XFant, IE, IEST, IM, CNAE, CRT"},
    {"C01", "C02", "CNPJ"},
    {"C01", "C02a", "CPF"},
    {"C05", "C05", "XLgr, Nro, xCpl, xBairro, CMun, XMun, UF, CEP, CPais, XPais, Fone"},
    {"D01", "D", "CNPJ, XOrgao, Matr, XAgente, Fone, UF, NDAR, DEmi, VDAR, RepEmi, DPag"},
    {"E01", "E", "XNome, indIEDest, IE, ISUF, IM, EMAIL"},
    {"E01", "E02", "CNPJ"},
    {"E01", "E03", "CPF"},
    {"E01", "E03a", "idEstrangeiro"},
    {"E05", "E05", "XLgr, Nro, XCpl, XBairro, CMun, XMun, UF, CEP, CPais, XPais, Fone"},
    {"F01", "F", "XLgr, Nro, XCpl, XBairro, CMun, XMun, UF"},
    {"F01", "F02", "CNPJ"},
    {"F01", "F02a", "CPF"},
    {"G01", "G", "XLgr, Nro, XCpl, XBairro, CMun, XMun, UF"},
    {"G01", "G02", "CNPJ"},
    {"G01", "G02a", "CPF"},
    {"G50", "GA02", "CNPJ"},
    {"G50", "GA03", "CPF"},
    {"H01", "H", "NItem, InfAdProd"},
    {"I01", "I",
     "CProd, CEAN, XProd, NCM, EXTIPI, CFOP, UCom, QCom, VUnCom, VProd, CEANTrib, UTrib, QTrib, VUnTrib, VFrete, VSeg, "
     "VDesc, VOutro, indTot, xPed, nItemPed, nFCI"},
    {"I05A", "I05a", "NVE"},
    {"I05c", "I05c", "CEST"},
    {"I18", "I18",
     "NDI, DDI, XLocDesemb, UFDesemb, DDesemb, tpViaTransp, vAFRMM, tpIntermedio, CNPJ, UFTerceiro, CExportador"},
    {"I25", "I25", "NAdicao, NSeqAdic, CFabricante, VDescDI, nDraw"},
    {"I50", "I50", "nDraw"},
    {"I52", "I52", "nRE, chNFe, qExport"},
    {"J01", "JA",
     "tpOp, chassi, cCor, xCor, pot, Cilin, pesoL, pesoB, NSerie, TpComb, NMotor, CMT, Dist, AnoMod, AnoFab, TpPint, "
     "TpVeic, EspVeic, VIN, CondVeic, CMod, cCorDENATRAN, lota, tpRest"},
    {"K01", "K", "NLote, QLote, DFab, DVal, VPMC"},
    {"L01", "L", "TpArma, NSerie, NCano, Descr"},
    {"LA", "LA", "CProdANP, pMixGN, CODIF, QTemp, UFCons"},
    {"LA07", "LA07", "QBCProd, VAliqProd, VCIDE"},
    {"LB", "LB", "nRECOPI"},
    {"M01", "M", "VTotTrib"},
    {"N01", "N", ""},
    {"N02", "N02", "Orig, CST, ModBC, VBC, PICMS, VICMS"},
    {"N03", "N03", "Orig, CST, ModBC, VBC, PICMS, VICMS, ModBCST, PMVAST, PRedBCST, VBCST, PICMSST, VICMSST"},
    {"N04", "N04", "Orig, CST, ModBC, PRedBC, VBC, PICMS, VICMS, VICMSDeson, MotDesICMS"},
    {"N05", "N05", "Orig, CST, ModBCST, PMVAST, PRedBCST, VBCST, PICMSST, VICMSST, VICMSDeson, MotDesICMS"},
    {"N06", "N06", "Orig, CST, vICMSDeson, MotDesICMS"},
    {"N07", "N07", "Orig, CST, ModBC, PRedBC, VBC, PICMS, VICMSOp, PDif, VICMSDif, VICMS"},
    {"N08", "N08", "Orig, CST, VBCSTRet, VICMSSTRet"},
    {"N09", "N09",
     "Orig, CST, ModBC, PRedBC, VBC, PICMS, VICMS, ModBCST, PMVAST, PRedBCST, VBCST, PICMSST, VICMSST, VICMSDeson, "
     "MotDesICMS"},
    {"N10", "N10",
     "Orig, CST, ModBC, VBC, PRedBC, PICMS, VICMS, ModBCST, PMVAST, PRedBCST, VBCST, PICMSST, VICMSST, VICMSDeson, "
     "MotDesICMS"},
    {"N10a", "N10a",
     "Orig, CST, ModBC, VBC, PRedBC, PICMS, VICMS, ModBCST, PMVAST, PRedBCST, VBCST, PICMSST, VICMSST, pBCOp, UFST"},
    {"N10b", "N10b", "Orig, CST, vBCSTRet, vICMSSTRet, vBCSTDest, vICMSSTDest"},
    {"N10c", "N10c", "Orig, CSOSN, pCredSN, vCredICMSSN"},
    {"N10d", "N10d", "Orig, CSOSN"},
    {"N10e", "N10e", "Orig, CSOSN, modBCST, pMVAST, pRedBCST, vBCST, pICMSST, vICMSST, pCredSN, vCredICMSSN"},
    {"N10f", "N10f", "Orig, CSOSN, modBCST, pMVAST, pRedBCST, vBCST, pICMSST, vICMSST"},
    {"N10g", "N10g", "Orig, CSOSN, vBCSTRet, vICMSSTRet"},
    {"N10h", "N10h",
     "Orig, CSOSN, modBC, vBC, pRedBC, pICMS, vICMS, modBCST, pMVAST, pRedBCST, vBCST, pICMSST, vICMSST, pCredSN, "
     "vCredICMSSN"},
    {"NA", "NA",
     "vBCUFDest, pFCPUFDest, pICMSUFDest, pICMSInter, pICMSInterPart, vFCPUFDest, vICMSUFDest, vICMSUFRemet"},
    {"O01", "O", "ClEnq, CNPJProd, CSelo, QSelo, CEnq"},
    {"O07", "O07", "CST, VIPI"},
    {"O07", "O10", "VBC, PIPI, VIPI"},
    {"O07", "O11", "QUnid, VUnid, VIPI"},
    {"O08", "O08", "CST"},
    {"P01", "P", "VBC, VDespAdu, VII, VIOF"},
    {"Q01", "Q", ""},
    {"Q02", "Q02", "CST, VBC, PPIS, VPIS"},
    {"Q03", "Q03", "CST, QBCProd, VAliqProd, VPIS"},
    {"Q04", "Q04", "CST"},
    {"Q05", "Q05", "CST, VPIS"},
    {"Q05", "Q07", "VBC, PPIS, VPIS"},
    {"Q05", "Q10", "QBCProd, VAliqProd"},
    {"R01", "R", "VPIS"},
    {"R01", "R02", "VBC, PPIS"},
    {"R01", "R04", "QBCProd, VAliqProd"},
    {"S01", "S", ""},
    {"S02", "S02", "CST, VBC, PCOFINS, VCOFINS"},
    {"S03", "S03", "CST, QBCProd, VAliqProd, VCOFINS"},
    {"S04", "S04", "CST"},
    {"S05", "S05", "CST, VCOFINS"},
    {"S05", "S07", "VBC, PCOFINS"},
    {"S05", "S09", "QBCProd, VAliqProd"},
    {"T01", "T", "VCOFINS"},
    {"T01", "T02", "VBC, PCOFINS"},
    {"T01", "T04", "QBCProd, VAliqProd"},
    {"U01", "U",
     "VBC, VAliq, VISSQN, CMunFG, CListServ, VDeducao, VOutro, VDescIncond, VDescCond, VISSRet, IndISS, CServico, "
     "CMun, CPais, NProcesso, IndIncentivo"},
    {"UA", "UA", "ImpostoDevol, PDevol, IPI, VIPIDevol"},
    {"W01", "W", ""},
    {"W02", "W02",
     "vBC, vICMS, vICMSDeson, vBCST, vST, vProd, vFrete, vSeg, vDesc, vII, vIPI, vPIS, vCOFINS, vOutro, vNF, vTotTrib"},
    {"W04c", "W04c", "vFCPUFDest"},
    {"W04e", "W04e", "vICMSUFDest"},
    {"W04g", "W04g", "vICMSUFRemet"},
    {"W17", "W17",
     "VServ, VBC, VISS, VPIS, VCOFINS, dCompet, vDeducao, vOutro, vDescIncond, vDescCond, vISSRet, cRegTrib"},
    {"W23", "W23", "VRetPIS, VRetCOFINS, VRetCSLL, VBCIRRF, VIRRF, VBCRetPrev, VRetPrev"},
    {"X01", "X", "ModFrete"},
    {"X03", "X03", "XNome, IE, XEnder, XMun, UF"},
    {"X03", "X04", "CNPJ"},
    {"X03", "X05", "CPF"},
    {"X11", "X11", "VServ, VBCRet, PICMSRet, VICMSRet, CFOP, CMunFG"},
    {"X18", "X18", "Placa, UF, RNTC"},
    {"X22", "X22", "Placa, UF, RNTC, Vagao, Balsa"},
    {"X26", "X26", "QVol, Esp, Marca, NVol, PesoL, PesoB"},
    {"X26", "X33", "NLacre"},
    {"Y01", "Y", ""},
    {"Y02", "Y02", "NFat, VOrig, VDesc, VLiq"},
    {"Y07", "Y07", "NDup, DVenc, VDup"},
    {"YA", "YA", "TPag, VPag, Card, CNPJ, TBand, CAut"},
    {"Z01", "Z", "InfAdFisco, InfCpl"},
    {"Z04", "Z04", "XCampo, XTexto"},
    {"Z07", "Z07", "XCampo, XTexto"},
    {"Z10", "Z10", "NProc, IndProc"},
    {"ZA", "ZA", "UFSaidaPais, XLocExporta, XLocDespacho"},
    {"ZB", "ZB", "XNEmp, XPed, XCont"},
    {"ZC", "ZC", "Safra, Ref, QTotMes, QTotAnt, QTotGer, VFor, VTotDed, VLiqFor"},
    {"ZC04", "ZC04", "Dia, Qtde"},
    {"ZC10", "ZC10", "XDed, VDed"},
};

constexpr TemplateRow Versao200[] = {
    {"B01", "NOTA FISCAL", "=1"},
    {"B01", "A", "=2.00, =^id^"},
    {"B01", "B",
     "cUF, cNF, NatOp, indPag, mod, serie, nNF, dEmi, dSaiEnt, hSaiEnt, tpNF, cMunFG, TpImp, TpEmis, CDV, TpAmb, "
     "FinNFe, ProcEmi, VerProc, dhCont, xJust"},
    {"B12a", "B13", "refNFe"},
    {"B14", "B14", "cUF, AAMM, CNPJ, Mod, serie, nNF"},
    {"B20a", "B20a", "cUF, AAMM, IE, Mod, serie, nNF"},
    {"B20d", "B20d", "CNPJ"},
    {"B20e", "B20e", "CPF"},
    {"B20i", "B20i", "refCTe"},
    {"B20j", "B20j", "mod, nECF, nCOO"},
    {"C01", "C", "XNome, XFant, IE, IEST, IM, CNAE, CRT"},
    {"C01", "C02", "CNPJ"},
    {"C01", "C02a", "CPF"},
    {"C05", "C05", "XLgr, Nro, xCpl, xBairro, CMun, XMun, UF, CEP, CPais, XPais, Fone"},
    {"D01", "D", "CNPJ, XOrgao, Matr, XAgente, Fone, UF, NDAR, DEmi, VDAR, RepEmi, DPag"},
    {"E01", "E", "XNome, IE, ISUF, EMAIL"},
    {"E01", "E02", "CNPJ"},
    {"E01", "E03", "CPF"},
    {"E05", "E05", "XLgr, Nro, XCpl, XBairro, CMun, XMun, UF, CEP, CPais, XPais, Fone"},
    {"F01", "F", "XLgr, Nro, XCpl, XBairro, CMun, XMun, UF"},
    {"F01", "F02", "CNPJ"},
    {"F01", "F02a", "CPF"},
    {"G01", "G", "XLgr, Nro, XCpl, XBairro, CMun, XMun, UF"},
    {"G01", "G02", "CNPJ"},
    {"G01", "G02a", "CPF"},
    {"H01", "H", "NItem, InfAdProd"},
    {"I01", "I",
     "CProd, CEAN, XProd, NCM, EXTIPI, CFOP, UCom, QCom, VUnCom, VProd, CEANTrib, UTrib, QTrib, VUnTrib, VFrete, VSeg, "
     "VDesc, VOutro, indTot, xPed, nItemPed, nFCI"},
    {"I18", "I18", "NDI, DDI, XLocDesemb, UFDesemb, DDesemb, CExportador"},
    {"I25", "I25", "NAdicao, NSeqAdic, CFabricante, VDescDI"},
    {"J01", "J",
     "tpOp, chassi, cCor, xCor, pot, Cilin, pesoL, pesoB, NSerie, TpComb, NMotor, CMT, Dist, AnoMod, AnoFab, TpPint, "
     "TpVeic, EspVeic, VIN, CondVeic, CMod, cCorDENATRAN, lota, tpRest"},
    {"K01", "K", "NLote, QLote, DFab, DVal, VPMC"},
    {"L01", "L", "TpArma, NSerie, NCano, Descr"},
    {"L01", "L01", "CProdANP, CODIF, QTemp, UFCons"},
    {"L105", "L105", "QBCProd, VAliqProd, VCIDE"},
    {"L109", "L109", "VBCICMS, VICMS, VBCICMSST, VICMSST"},
    {"L114", "L114", "VBCICMSSTDest, VICMSSTDest"},
    {"L117", "L117", "VBCICMSSTCons, VICMSSTCons, UFCons"},
    {"M01", "M", "VTotTrib"},
    {"N01", "N", ""},
    {"N02", "N02", "Orig, CST, ModBC, VBC, PICMS, VICMS"},
    {"N03", "N03", "Orig, CST, ModBC, VBC, PICMS, VICMS, ModBCST, PMVAST, PRedBCST, VBCST, PICMSST, VICMSST"},
    {"N04", "N04", "Orig, CST, ModBC, PRedBC, VBC, PICMS, VICMS"},
    {"N05", "N05", "Orig, CST, ModBCST, PMVAST, PRedBCST, VBCST, PICMSST, VICMSST"},
    {"N06", "N06", "Orig, CST"},
    {"N07", "N07", "Orig, CST, ModBC, PRedBC, VBC, PICMS, VICMS"},
    {"N08", "N08", "Orig, CST, VBCSTRet, VICMSSTRet"},
    {"N09", "N09", "Orig, CST, ModBC, PRedBC, VBC, PICMS, VICMS, ModBCST, PMVAST, PRedBCST, VBCST, PICMSST, VICMSST"},
    {"N10", "N10", "Orig, CST, ModBC, PRedBC, VBC, PICMS, VICMS, ModBCST, PMVAST, PRedBCST, VBCST, PICMSST, VICMSST"},
    {"N10a", "N10a",
     "Orig, CST, ModBC, PRedBC, VBC, PICMS, VICMS, ModBCST, PMVAST, PRedBCST, VBCST, PICMSST, VICMSST, pBCOp, UFST"},
    {"N10b", "N10b", "Orig, CST, vBCSTRet, vICMSSTRet, vBCSTDest, vICMSSTDest"},
    {"N10c", "N10c", "Orig, CSOSN, pCredSN, vCredICMSSN"},
    {"N10d", "N10d", "Orig, CSOSN"},
    {"N10e", "N10e", "Orig, CSOSN, modBCST, pMVAST, pRedBCST, vBCST, pICMSST, vICMSST, pCredSN, vCredICMSSN"},
    {"N10f", "N10f", "Orig, CSOSN, modBCST, pMVAST, pRedBCST, vBCST, pICMSST, vICMSST"},
    {"N10g", "N10g", "Orig, CSOSN, modBCST, vBCSTRet, vICMSSTRet"},
    {"N10h", "N10h",
     "Orig, CSOSN, modBC, vBC, pRedBC, pICMS, vICMS, modBCST, pMVAST, pRedBCST, vBCST, pICMSST, vICMSST, pCredSN, "
     "vCredICMSSN"},
    {"O01", "O", "ClEnq, CNPJProd, CSelo, QSelo, CEnq"},
    {"O07", "O07", "CST, VIPI"},
    {"O07", "O10", "VBC, PIPI"},
    {"O07", "O11", "QUnid, VUnid"},
    {"O08", "O08", "CST"},
    {"P01", "P", "VBC, VDespAdu, VII, VIOF"},
    {"Q01", "Q", ""},
    {"Q02", "Q02", "CST, VBC, PPIS, VPIS"},
    {"Q03", "Q03", "CST, QBCProd, VAliqProd, VPIS"},
    {"Q04", "Q04", "CST"},
    {"Q05", "Q05", "CST, VPIS"},
    {"Q05", "Q07", "VBC, PPIS"},
    {"Q05", "Q10", "QBCProd, VAliqProd"},
    {"R01", "R", "VPIS"},
    {"R01", "R02", "VBC, PPIS"},
    {"R01", "R04", "QBCProd, VAliqProd"},
    {"S01", "S", ""},
    {"S02", "S02", "CST, VBC, PCOFINS, VCOFINS"},
    {"S03", "S03", "CST, QBCProd, VAliqProd, VCOFINS"},
    {"S04", "S04", "CST"},
    {"S05", "S05", "CST, VCOFINS"},
    {"S05", "S07", "VBC, PCOFINS"},
    {"S05", "S09", "QBCProd, VAliqProd"},
    {"T01", "T", "VCOFINS"},
    {"T01", "T02", "VBC, PCOFINS"},
    {"T01", "T04", "QBCProd, VAliqProd"},
    {"U01", "U", "VBC, VAliq, VISSQN, CMunFG, CListServ, CSitTrib"},
    {"W01", "W", ""},
    {"W02", "W02",
     "VBC, VICMS, VBCST, VST, VProd, VFrete, VSeg, VDesc, VII, VIPI, VPIS, VCOFINS, VOutro, VNF, VTotTrib"},
    {"W17", "W17", "VServ, VBC, VISS, VPIS, VCOFINS"},
    {"W23", "W23", "VRetPIS, VRetCOFINS, VRetCSLL, VBCIRRF, VIRRF, VBCRetPrev, VRetPrev"},
    {"X01", "X", "ModFrete"},
    {"X03", "X03", "XNome, IE, XEnder, UF, XMun"},
    {"X03", "X04", "CNPJ"},
    {"X03", "X05", "CPF"},
    {"X11", "X11", "VServ, VBCRet, PICMSRet, VICMSRet, CFOP, CMunFG"},
    {"X18", "X18", "Placa, UF, RNTC"},
    {"X22", "X22", "Placa, UF, RNTC"},
    {"X26", "X26", "QVol, Esp, Marca, NVol, PesoL, PesoB"},
    {"X33", "X33", "NLacre"},
    {"Y01", "Y", ""},
    {"Y02", "Y02", "NFat, VOrig, VDesc, VLiq"},
    {"Y07", "Y07", "NDup, DVenc, VDup"},
    {"Z01", "Z", "InfAdFisco, InfCpl"},
    {"Z04", "Z04", "XCampo, XTexto"},
    {"Z07", "Z07", "XCampo, XTexto"},
    {"Z10", "Z10", "NProc, IndProc"},
    {"ZA01", "ZA", "UFEmbarq, XLocEmbarq"},
    {"ZB01", "ZB", "XNEmp, XPed, XCont"},
};

// There are no CSOSN records, N10c to N10h, and C has no CRT. F and G hold the CNPJ as their first
// field, so each of these keys brings one record, where the later tables have separate ones for
// CNPJ and CPF. N08 names VBCST and VICMSST, not the names ending in Ret that the later tables
// use. J has CM3 and CMKG in the places where 2.00 has Cilin and CMT, and a RENAVAM column that
// 2.00 lacks, so its later columns are shifted.
constexpr TemplateRow Versao110[] = {
    {"B01", "NOTA FISCAL", "=1"},
    {"B01", "A", "=1.10, =^id^"},
    {"B01", "B",
     "cUF, cNF, NatOp, indPag, mod, serie, nNF, dEmi, dSaiEnt, tpNF, cMunFG, TpImp, TpEmis, CDV, TpAmb, FinNFe, "
     "ProcEmi, VerProc"},
    {"B12a", "B13", "refNFe"},
    {"B14", "B14", "cUF, AAMM, CNPJ, Mod, serie, nNF"},
    {"C01", "C", "XNome, XFant, IE, IEST, IM, CNAE"},
    {"C01", "C02", "CNPJ"},
    {"C01", "C02a", "CPF"},
    {"C05", "C05", "XLgr, Nro, xCpl, xBairro, CMun, XMun, UF, CEP, CPais, XPais, Fone"},
    {"D01", "D", "CNPJ, XOrgao, Matr, XAgente, Fone, UF, NDAR, DEmi, VDAR, RepEmi, DPag"},
    {"E01", "E", "XNome, IE, ISUF"},
    {"E01", "E02", "CNPJ"},
    {"E01", "E03", "CPF"},
    {"E05", "E05", "XLgr, Nro, XCpl, XBairro, CMun, XMun, UF, CEP, CPais, XPais, Fone"},
    {"F01", "F", "CNPJ, XLgr, Nro, XCpl, XBairro, CMun, XMun, UF"},
    {"G01", "G", "CNPJ, XLgr, Nro, XCpl, XBairro, CMun, XMun, UF"},
    {"H01", "H", "NItem, InfAdProd"},
    {"I01", "I",
     "CProd, CEAN, XProd, NCM, EXTIPI, Genero, CFOP, UCom, QCom, VUnCom, VProd, CEANTrib, UTrib, QTrib, VUnTrib, "
     "VFrete, VSeg, VDesc"},
    {"I18", "I18", "NDI, DDI, XLocDesemb, UFDesemb, DDesemb, CExportador"},
    {"I25", "I25", "NAdicao, NSeqAdic, CFabricante, VDescDI"},
    {"J01", "J",
     "TpOp, Chassi, CCor, XCor, Pot, CM3, PesoL, PesoB, NSerie, TpComb, NMotor, CMKG, Dist, RENAVAM, AnoMod, AnoFab, "
     "TpPint, TpVeic, EspVeic, VIN, CondVeic, CMod"},
    {"K01", "K", "NLote, QLote, DFab, DVal, VPMC"},
    {"L01", "L", "TpArma, NSerie, NCano, Descr"},
    {"L01", "L01", "CProdANP, CODIF, QTemp"},
    {"L105", "L105", "QBCProd, VAliqProd, VCIDE"},
    {"L109", "L109", "VBCICMS, VICMS, VBCICMSST, VICMSST"},
    {"L114", "L114", "VBCICMSSTDest, VICMSSTDest"},
    {"L117", "L117", "VBCICMSSTCons, VICMSSTCons, UFCons"},
    {"M01", "M", "VTotTrib"},
    {"N01", "N", ""},
    {"N02", "N02", "Orig, CST, ModBC, VBC, PICMS, VICMS"},
    {"N03", "N03", "Orig, CST, ModBC, VBC, PICMS, VICMS, ModBCST, PMVAST, PRedBCST, VBCST, PICMSST, VICMSST"},
    {"N04", "N04", "Orig, CST, ModBC, PRedBC, VBC, PICMS, VICMS"},
    {"N05", "N05", "Orig, CST, ModBCST, PMVAST, PRedBCST, VBCST, PICMSST, VICMSST"},
    {"N06", "N06", "Orig, CST"},
    {"N07", "N07", "Orig, CST, ModBC, PRedBC, VBC, PICMS, VICMS"},
    {"N08", "N08", "Orig, CST, VBCST, VICMSST"},
    {"N09", "N09", "Orig, CST, ModBC, PRedBC, VBC, PICMS, VICMS, ModBCST, PMVAST, PRedBCST, VBCST, PICMSST, VICMSST"},
    {"N10", "N10", "Orig, CST, ModBC, VBC, PRedBC, PICMS, VICMS, ModBCST, PMVAST, PRedBCST, VBCST, PICMSST, VICMSST"},
    {"O01", "O", "ClEnq, CNPJProd, CSelo, QSelo, CEnq"},
    {"O07", "O07", "CST, VIPI"},
    {"O07", "O10", "VBC, PIPI"},
    {"O07", "O11", "QUnid, VUnid"},
    {"O08", "O08", "CST"},
    {"P01", "P", "VBC, VDespAdu, VII, VIOF"},
    {"Q01", "Q", ""},
    {"Q02", "Q02", "CST, VBC, PPIS, VPIS"},
    {"Q03", "Q03", "CST, QBCProd, VAliqProd, VPIS"},
    {"Q04", "Q04", "CST"},
    {"Q05", "Q05", "CST, VPIS"},
    {"Q05", "Q07", "VBC, PPIS"},
    {"Q05", "Q10", "QBCProd, VAliqProd"},
    {"R01", "R", "VPIS"},
    {"R01", "R02", "VBC, PPIS"},
    {"R01", "R04", "QBCProd, VAliqProd"},
    {"S01", "S", ""},
    {"S02", "S02", "CST, VBC, PCOFINS, VCOFINS"},
    {"S03", "S03", "CST, QBCProd, VAliqProd, VCOFINS"},
    {"S04", "S04", "CST"},
    {"S05", "S05", "CST, VCOFINS"},
    {"S05", "S07", "VBC, PCOFINS"},
    {"S05", "S09", "QBCProd, VAliqProd"},
    {"T01", "T", "VCOFINS"},
    {"T01", "T02", "VBC, PCOFINS"},
    {"T01", "T04", "QBCProd, VAliqProd"},
    {"U01", "U", "VBC, VAliq, VISSQN, CMunFG, CListServ"},
    {"W01", "W", ""},
    {"W02", "W02",
     "VBC, VICMS, VBCST, VST, VProd, VFrete, VSeg, VDesc, VII, VIPI, VPIS, VCOFINS, VOutro, VNF, VTotTrib"},
    {"W17", "W17", "VServ, VBC, VISS, VPIS, VCOFINS"},
    {"W23", "W23", "VRetPIS, VRetCOFINS, VRetCSLL, VBCIRRF, VIRRF, VBCRetPrev, VRetPrev"},
    {"X01", "X", "ModFrete"},
    {"X03", "X03", "XNome, IE, XEnder, UF, XMun"},
    {"X03", "X04", "CNPJ"},
    {"X03", "X05", "CPF"},
    {"X11", "X11", "VServ, VBCRet, PICMSRet, VICMSRet, CFOP, CMunFG"},
    {"X18", "X18", "Placa, UF, RNTC"},
    {"X22", "X22", "Placa, UF, RNTC"},
    {"X26", "X26", "QVol, Esp, Marca, NVol, PesoL, PesoB"},
    {"X33", "X33", "NLacre"},
    {"Y01", "Y", ""},
    {"Y02", "Y02", "NFat, VOrig, VDesc, VLiq"},
    {"Y07", "Y07", "NDup, DVenc, VDup"},
    {"Z01", "Z", "InfAdFisco, InfCpl"},
    {"Z04", "Z04", "XCampo, XTexto"},
    {"Z10", "Z10", "NProc, IndProc"},
    {"ZA01", "ZA", "UFEmbarq, XLocEmbarq"},
    {"ZB01", "ZB", "XNEmp, XPed, XCont"},
};

// Records that an opening brings beside those keyed by its ID, in the older
// layouts: the groups of these IDs hold fields whose records carry another
// key. Version 4.00 has none: programs that read its TXT expect the records
// its templates give, and a record whose key no group opens never appears.
const std::vector<TxtTemplates::Alias> Apelidos310 = {
    {"B12a", "BA02"}, {"B12a", "BA10"}, {"B14", "BA03"},  {"B20a", "BA10"}, {"B20a", "BA13"}, {"B20a", "BA14"},
    {"B20j", "BA20"}, {"I01", "I05a"},  {"I01", "I05c"},  {"I01", "LB"},    {"L01", "LA"},    {"L105", "LA07"},
    {"NA01", "NA"},   {"U50", "UA"},    {"W02", "W04c"},  {"W02", "W04e"},  {"W02", "W04g"},  {"X01", "X25a"},
    {"X01", "X25b"},  {"YA01", "YA"},   {"YA01", "YA09"}, {"ZA01", "ZA"},   {"ZB01", "ZB"},   {"ZC01", "ZC"},
    {"#081", "ZD01"}, {"#081", "ZD07"},
};
// Each pair is an opening ID and a row it brings in besides its own. The 2.00 table keeps CNPJ,
// CPF and refCTe in rows with keys of their own, B20d, B20e and B20i. Opening B20a thus brings
// B20a with B20d and B20e, and opening B12a brings B13 with B20i.
const std::vector<TxtTemplates::Alias> Apelidos200 = {
    {"B20a", "B20d"},
    {"B20a", "B20e"},
    {"B12a", "B20i"},
};

// Ties a version's name to its table and its aliases, so that the functions below need no separate
// case for each version.
struct Versao {
    // Compared character by character in the lookups: "4.00" is found, "4.0" and "4" are not.
    std::string_view Nome;
    // A pointer with a length, because the four tables are arrays of different sizes and so of
    // different types. The tables last as long as the program, and the pointer with them.
    const TemplateRow *Inicio;
    // Taken with std::size from the table itself, so rows can be added or removed without a count
    // to keep up.
    std::size_t Quantos;
    // Must not be null: SharedTxtLayout dereferences it without a test. A version that has no
    // aliases points to SemApelidos instead.
    const std::vector<TxtTemplates::Alias> *Apelidos;
};

// The empty list that 4.00 and 1.10 share; it gives their entries something to point to.
const std::vector<TxtTemplates::Alias> SemApelidos;

// The name selects the table, and the fixed text in the table's A record repeats it ("4.00" and
// "=4.00"), so the two must be changed together. The position of an entry is also its index in the
// parsed set of SharedTxtLayout. That set has its own size of 4: a fifth version needs both
// numbers raised, or the loop there would write past the end of its array.
const std::array<Versao, 4> Versoes = {{
    {"4.00", Versao400, std::size(Versao400), &SemApelidos},
    {"3.10", Versao310, std::size(Versao310), &Apelidos310},
    {"2.00", Versao200, std::size(Versao200), &Apelidos200},
    {"1.10", Versao110, std::size(Versao110), &SemApelidos},
}};

// The result points into Versoes and so stays valid; the caller does not own it. An unknown name
// gives nullptr, which LayoutTXTDaVersao tests before it reads the table.
const Versao *VersaoDe(std::string_view Nome) {
    for (const Versao &v : Versoes) {
        if (v.Nome == Nome)
            return &v;
    }
    return nullptr;
}

// "<KEY>RECORD|FIELD¨|...|", upper-cased.
std::string Linha(const TemplateRow &r) {
    // Traced for the 4.00 row B01, A, "=4.00, =^id^": the key in angle brackets, then A, then
    // |4.00 and |^id^ from the loop, then the closing bar. After upper-casing, the part behind the
    // key reads A|4.00|^ID^|.
    std::string linha = "<" + std::string(r.Chave) + ">" + std::string(r.Registro);
    std::string_view campos = r.Campos;
    // Takes one field from the front of campos on each turn. With an empty Campos the loop is not
    // entered: the row N01 gives its key, N and the closing bar alone.
    while (!campos.empty()) {
        // The last field has no comma after it, so virgula is npos, and substr(0, npos) takes all
        // that is left.
        const std::size_t virgula = campos.find(',');
        // The tables put a space after each comma, and trimming takes it off. Left in place, it
        // would hide the "=" of the second field of record A from the test at index 0, and ^id^
        // would get a placeholder mark.
        const std::string_view campo = rtl::TrimControls(campos.substr(0, virgula));
        // The bar goes ahead of each field and one more closes the line, so a record with n fields
        // has n + 1 bars: Q04, with CST alone, has two.
        linha += '|';
        // The test for empty comes first because index 0 of an empty string_view is undefined. A
        // blank between two commas would go to the other branch and leave a bare mark as its
        // column.
        if (!campo.empty() && campo[0] == '=') {
            // The "=" itself is dropped and no mark follows, so "=1" puts a plain 1 into the line.
            linha += campo.substr(1);
        } else {
            linha += campo;
            // The mark is what tells a placeholder from fixed text in the finished line; without
            // it CNPJ would stand there as a constant.
            linha += TxtPlaceholderMark;
        }
        // The case without a comma has to be handled apart: npos + 1 wraps round to 0, substr(0)
        // would give the same text again, and the loop would never end. A comma at the very end of
        // Campos leaves an empty rest, so no further column is added for it.
        campos = virgula == std::string_view::npos ? std::string_view() : campos.substr(virgula + 1);
    }
    linha += '|';
    // Done once on the finished line, so key, identifier, names and fixed texts are all changed:
    // I05c becomes I05C, and XNome and xNome both become XNOME. Two names that differ only in case
    // therefore come out the same.
    return rtl::UpperAscii(linha);
}

} // namespace

// Builds the text anew on each call; for repeated use SharedTxtLayout keeps the parsed form. An
// unknown name gives an empty text, which cannot be confused with a known version, since each of
// the four tables has rows.
std::string LayoutTXTDaVersao(std::string_view Nome) {
    std::string texto;
    if (const Versao *v = VersaoDe(Nome)) {
        // The lines follow the order of the table. Each one, the last included, ends in LF and
        // then CR, in that order. SharedTxtLayout hands this text to TxtTemplates::FromText, so a
        // change to the ending has to suit that reader as well.
        for (std::size_t i = 0; i < v->Quantos; ++i)
            texto += Linha(v->Inicio[i]) + "\n\r";
    }
    return texto;
}

// Gives a reference to a set that lives until the program ends, so a caller can keep it and does
// not own it. After the first call nothing is built again; a call only compares names.
const TxtTemplates &SharedTxtLayout(std::string_view Nome) {
    // The first call parses all four versions, whichever name it asks for. C++ runs this
    // initialisation once, even when several threads arrive together. It reads the alias vectors,
    // which are built at program start, so the first call must not come from the initialiser of a
    // global in another source file: the order between the two is not fixed.
    static const std::array<TxtTemplates, 4> carregados = [] {
        std::array<TxtTemplates, 4> t;
        // Entry i is made from entry i of Versoes, and the search below relies on that shared
        // index. The text is fetched by name, so the names must differ: with one name used twice,
        // VersaoDe would find the first table for both entries, while each would still get its own
        // aliases.
        for (std::size_t i = 0; i < Versoes.size(); ++i)
            t[i] = TxtTemplates::FromText(LayoutTXTDaVersao(Versoes[i].Nome), *Versoes[i].Apelidos);
        return t;
    }();
    // What an unknown name gets: a default-constructed set, so the caller receives neither null
    // nor an error. It is static because a reference to an ordinary local object would dangle
    // after the return.
    static const TxtTemplates nenhum;
    // The search needs the index, which it shares with carregados; VersaoDe would give only the
    // entry.
    for (std::size_t i = 0; i < Versoes.size(); ++i) {
        if (Versoes[i].Nome == Nome)
            return carregados[i];
    }
    return nenhum;
}

} // namespace nfe
