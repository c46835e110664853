/*
 * Flattens a TNFe into text, one name=value line per field, and pairs the lines of two such texts
 * to report where two documents differ. DiferencasDeModelo gets each text from TextoDoModelo,
 * which passes a single Saida through Cabecalho, Produto, Impostos and Fechamento; they append to
 * the same buffer in a fixed order. Lines are paired by position, so both sides must be written by
 * the same code in the same order. A model field with no V or s call here is not compared, so a
 * new field needs one before a difference in it can show.
 */
#include "model_text.h"

#include <charconv>
#include <sstream>
#include <type_traits>

namespace nfe {

namespace {

// Collects the lines. Calling the object with a name and a value picks the text form by the
// value's type, and Grupo and Lista set the path that goes in front of the name.
class Saida {
public:
    std::string FTexto;

    void operator()(const char *nome, const std::string &valor) { Linha(nome, valor); }
    void operator()(const char *nome, int valor) { Linha(nome, std::to_string(valor)); }
    // Writes the stored integer, not a formatted amount, so no rounding can hide a difference:
    // 1234.565 is held in ten-thousandths and appears as 12345650.
    void operator()(const char *nome, rtl::Currency valor) { Linha(nome, std::to_string(valor.Raw())); }
    // Floating point and date-times, every bit of them.
    void operator()(const char *nome, double valor) {
        // Without a format or precision, to_chars gives the shortest text that reads back as the
        // same double, so values differing in the last bit still give different lines. The longest
        // such text has 24 characters, which fits in the 40. No terminating zero is written, hence
        // the string built from the two pointers.
        char b[40];
        const auto fim = std::to_chars(b, b + sizeof b, valor);
        Linha(nome, std::string(b, fim.ptr));
    }
    // A plain enum would otherwise promote to int. This template is an exact match and wins, and
    // the "#" marks the number as an enum's ordinal: the value 2 is written as "#2".
    template <class E, std::enable_if_t<std::is_enum_v<E>, int> = 0> void operator()(const char *nome, E valor) {
        Linha(nome, "#" + std::to_string(static_cast<int>(valor)));
    }

    // Values of a sub-group or a list item are written under its path.
    template <class F> void Grupo(const std::string &nome, F ler) {
        // The old prefix is kept and put back after ler has run, which lets groups nest to any
        // depth. Inside Transp, then Vol[0], then Lacres[1], the seal number is written as
        // "Transp.Vol[0].Lacres[1].nLacre=".
        const std::string anterior = FPrefixo;
        FPrefixo += nome + ".";
        ler();
        FPrefixo = anterior;
    }
    template <class L, class F> void Lista(const std::string &nome, const L &lista, F ler) {
        // The count comes before the items, so an empty list still leaves a line, "count 0", and
        // lists of different length differ here first, ahead of the lines that the extra items
        // push down.
        Linha(nome, "count " + std::to_string(lista.Count()));
        for (int i = 0; i < lista.Count(); ++i)
            Grupo(nome + "[" + std::to_string(i) + "]", [&] { ler(lista[i]); });
    }

private:
    void Linha(const char *nome, const std::string &valor) { Linha(std::string(nome), valor); }
    // Every line passes through here. The value is not escaped, so one holding line breaks takes
    // up several lines, of which only the first carries the path.
    void Linha(const std::string &nome, const std::string &valor) { FTexto += FPrefixo + nome + "=" + valor + "\n"; }
    std::string FPrefixo;
};

// s(#campo, grupo.campo)
#define V(g, campo) s(#campo, (g).campo)

// V calls s by that very name, so each function using it needs its Saida parameter to be called s.
// The commas between the calls are comma operators, which run from left to right and keep the
// order of the lines fixed.
void Endereco(Saida &s, const TEndereco &e) {
    V(e, xLgr), V(e, nro), V(e, xCpl), V(e, xBairro), V(e, cMun), V(e, xMun), V(e, UF), V(e, CEP), V(e, cPais);
    V(e, xPais), V(e, fone);
}

// Serves both Retirada and Entrega; the caller's group name is what tells their lines apart.
void Local(Saida &s, const TLocal &l) {
    V(l, CNPJCPF), V(l, xNome), V(l, xLgr), V(l, nro), V(l, xCpl), V(l, xBairro), V(l, cMun), V(l, xMun), V(l, UF);
    V(l, CEP), V(l, cPais), V(l, xPais), V(l, fone), V(l, Email), V(l, IE);
}

void Cabecalho(Saida &s, const TNFe &nfe) {
    s("ID", nfe.infNFe.ID);
    // Versao is read through a method, so it is written by hand: V would carry the parentheses
    // into the name.
    s("Versao", nfe.infNFe.Versao());
    s.Grupo("Ide", [&] {
        const TIde &i = nfe.Ide;
        V(i, cUF), V(i, cNF), V(i, natOp), V(i, indPag), V(i, modelo), V(i, serie), V(i, nNF), V(i, dEmi);
        V(i, dSaiEnt), V(i, hSaiEnt), V(i, tpNF), V(i, idDest), V(i, cMunFG), V(i, tpImp), V(i, tpEmis), V(i, cDV);
        V(i, tpAmb), V(i, finNFe), V(i, indFinal), V(i, indPres), V(i, indIntermed), V(i, procEmi), V(i, verProc);
        V(i, dhCont), V(i, xJust);
        s.Lista("NFref", i.NFref, [&](const TNFrefCollectionItem &r) {
            V(r, refNFe), V(r, refCTe);
            // V writes the last name only, not the RefNF or RefNFP before it. The three
            // sub-records thus give several lines called "modelo" under one item, told apart by
            // their order alone.
            V(r.RefNF, cUF), V(r.RefNF, AAMM), V(r.RefNF, CNPJ), V(r.RefNF, modelo), V(r.RefNF, serie);
            V(r.RefNF, nNF), V(r.RefNFP, cUF), V(r.RefNFP, AAMM), V(r.RefNFP, CNPJCPF), V(r.RefNFP, IE);
            V(r.RefNFP, modelo), V(r.RefNFP, serie), V(r.RefNFP, nNF), V(r.RefECF, modelo), V(r.RefECF, nECF);
            V(r.RefECF, nCOO);
        });
    });
    s.Grupo("Emit", [&] {
        const TEmit &e = nfe.Emit;
        V(e, CNPJCPF), V(e, xNome), V(e, xFant), V(e, IE), V(e, IEST), V(e, IM), V(e, CNAE), V(e, CRT);
        s.Grupo("EnderEmit", [&] { Endereco(s, e.EnderEmit); });
    });
    s.Grupo("Avulsa", [&] {
        const TAvulsa &a = nfe.Avulsa;
        V(a, CNPJ), V(a, xOrgao), V(a, matr), V(a, xAgente), V(a, fone), V(a, UF), V(a, nDAR), V(a, dEmi);
        V(a, vDAR), V(a, repEmi), V(a, dPag);
    });
    s.Grupo("Dest", [&] {
        const TDest &d = nfe.Dest;
        V(d, CNPJCPF), V(d, idEstrangeiro), V(d, xNome), V(d, indIEDest), V(d, IE), V(d, ISUF), V(d, IM);
        V(d, Email);
        s.Grupo("EnderDest", [&] { Endereco(s, d.EnderDest); });
    });
    s.Grupo("Retirada", [&] { Local(s, nfe.Retirada); });
    s.Grupo("Entrega", [&] { Local(s, nfe.Entrega); });
    s.Lista("autXML", nfe.autXML, [&](const TautXMLCollectionItem &a) { V(a, CNPJCPF); });
}

void Produto(Saida &s, const TProd &p) {
    V(p, cProd), V(p, nItem), V(p, cEAN), V(p, cBarra), V(p, xProd), V(p, NCM), V(p, EXTIPI), V(p, CFOP);
    V(p, uCom), V(p, qCom), V(p, vUnCom), V(p, vProd), V(p, cEANTrib), V(p, cBarraTrib), V(p, uTrib), V(p, qTrib);
    V(p, vUnTrib), V(p, vFrete), V(p, vSeg), V(p, vDesc), V(p, vOutro), V(p, IndTot), V(p, xPed), V(p, nItemPed);
    V(p, nRECOPI), V(p, nFCI), V(p, CEST), V(p, indEscala), V(p, CNPJFab), V(p, cBenef);
    s.Lista("NVE", p.NVE, [&](const TNVECollectionItem &n) { V(n, NVE); });
    s.Lista("DI", p.DI, [&](const TDICollectionItem &d) {
        V(d, nDi), V(d, dDi), V(d, xLocDesemb), V(d, UFDesemb), V(d, dDesemb), V(d, tpViaTransp), V(d, vAFRMM);
        V(d, tpIntermedio), V(d, CNPJ), V(d, UFTerceiro), V(d, cExportador);
        // A list inside a list item extends the item's path, giving for instance
        // "Det[0].Prod.DI[1].adi[0].nAdicao=".
        s.Lista("adi", d.adi, [&](const TAdiCollectionItem &a) {
            V(a, nAdicao), V(a, nSeqAdi), V(a, cFabricante), V(a, vDescDI), V(a, nDraw);
        });
    });
    s.Lista("detExport", p.detExport,
            [&](const TdetExportCollectionItem &e) { V(e, nDraw), V(e, nRE), V(e, chNFe), V(e, qExport); });
    s.Lista("rastro", p.rastro,
            [&](const TRastroCollectionItem &r) { V(r, nLote), V(r, qLote), V(r, dFab), V(r, dVal), V(r, cAgreg); });
    s.Grupo("veicProd", [&] {
        const TveicProd &v = p.veicProd;
        V(v, tpOP), V(v, chassi), V(v, cCor), V(v, xCor), V(v, pot), V(v, Cilin), V(v, pesoL), V(v, pesoB);
        V(v, nSerie), V(v, tpComb), V(v, nMotor), V(v, CMT), V(v, dist), V(v, anoMod), V(v, anoFab), V(v, tpPint);
        V(v, tpVeic), V(v, espVeic), V(v, VIN), V(v, condVeic), V(v, cMod), V(v, cCorDENATRAN), V(v, lota);
        V(v, tpRest);
    });
    s.Lista("med", p.med, [&](const TmedCollectionItem &m) {
        V(m, cProdANVISA), V(m, xMotivoIsencao), V(m, nLote), V(m, qLote), V(m, dFab), V(m, dVal), V(m, vPMC);
    });
    s.Lista("arma", p.arma,
            [&](const TarmaCollectionItem &a) { V(a, tpArma), V(a, nSerie), V(a, nCano), V(a, descr); });
    s.Grupo("comb", [&] {
        const TComb &c = p.comb;
        V(c, cProdANP), V(c, pMixGN), V(c, descANP), V(c, pGLP), V(c, pGNn), V(c, pGNi), V(c, vPart), V(c, CODIF);
        V(c, qTemp), V(c, UFcons), V(c.CIDE, qBCProd), V(c.CIDE, vAliqProd), V(c.CIDE, vCIDE);
        V(c.ICMS, vBCICMS), V(c.ICMS, vICMS), V(c.ICMS, vBCICMSST), V(c.ICMS, vICMSST);
        V(c.ICMSInter, vBCICMSSTDest), V(c.ICMSInter, vICMSSTDest), V(c.ICMSCons, vBCICMSSTCons);
        V(c.ICMSCons, vICMSSTCons), V(c.ICMSCons, UFcons), V(c.encerrante, nBico), V(c.encerrante, nBomba);
        V(c.encerrante, nTanque), V(c.encerrante, vEncIni), V(c.encerrante, vEncFin);
    });
}

// Each tax gets its own group because field names repeat: ICMS, IPI, PIS and COFINS all have a CST
// and a vBC, and the group name shows which one a reported line belongs to.
void Impostos(Saida &s, const TImposto &t) {
    V(t, vTotTrib);
    s.Grupo("ICMS", [&] {
        const TICMS &i = t.ICMS;
        V(i, orig), V(i, CST), V(i, CSOSN), V(i, modBC), V(i, pRedBC), V(i, vBC), V(i, pICMS), V(i, vICMS);
        V(i, modBCST), V(i, pMVAST), V(i, pRedBCST), V(i, vBCST), V(i, pICMSST), V(i, vICMSST), V(i, UFST);
        V(i, pBCOp), V(i, vBCSTRet), V(i, vICMSSTRet), V(i, motDesICMS), V(i, pCredSN), V(i, vCredICMSSN);
        V(i, vBCSTDest), V(i, vICMSSTDest), V(i, vICMSDeson), V(i, vICMSOp), V(i, pDif), V(i, vICMSDif);
        V(i, vBCFCP), V(i, pFCP), V(i, vFCP), V(i, vBCFCPST), V(i, pFCPST), V(i, vFCPST), V(i, vBCFCPSTRet);
        V(i, pFCPSTRet), V(i, vFCPSTRet), V(i, pST), V(i, pRedBCEfet), V(i, vBCEfet), V(i, pICMSEfet);
        V(i, vICMSEfet), V(i, vICMSSubstituto), V(i, vICMSSTDeson), V(i, motDesICMSST), V(i, pFCPDif);
        V(i, vFCPDif), V(i, vFCPEfet);
    });
    s.Grupo("IPI", [&] {
        const TIPI &i = t.IPI;
        V(i, clEnq), V(i, CNPJProd), V(i, cSelo), V(i, qSelo), V(i, cEnq), V(i, CST), V(i, vBC), V(i, qUnid);
        V(i, vUnid), V(i, pIPI), V(i, vIPI);
    });
    s.Grupo("II", [&] { V(t.II, vBc), V(t.II, vDespAdu), V(t.II, vII), V(t.II, vIOF); });
    s.Grupo("PIS", [&] {
        V(t.PIS, CST), V(t.PIS, vBC), V(t.PIS, pPIS), V(t.PIS, vPIS), V(t.PIS, qBCProd), V(t.PIS, vAliqProd);
    });
    s.Grupo("PISST", [&] {
        V(t.PISST, vBc), V(t.PISST, pPis), V(t.PISST, qBCProd), V(t.PISST, vAliqProd), V(t.PISST, vPIS);
        V(t.PISST, indSomaPISST);
    });
    s.Grupo("COFINS", [&] {
        V(t.COFINS, CST), V(t.COFINS, vBC), V(t.COFINS, pCOFINS), V(t.COFINS, vCOFINS), V(t.COFINS, vBCProd);
        V(t.COFINS, vAliqProd), V(t.COFINS, qBCProd);
    });
    s.Grupo("COFINSST", [&] {
        V(t.COFINSST, vBC), V(t.COFINSST, pCOFINS), V(t.COFINSST, qBCProd), V(t.COFINSST, vAliqProd);
        V(t.COFINSST, vCOFINS), V(t.COFINSST, indSomaCOFINSST);
    });
    s.Grupo("ISSQN", [&] {
        const TISSQN &i = t.ISSQN;
        V(i, vBC), V(i, vAliq), V(i, vISSQN), V(i, cMunFG), V(i, cListServ), V(i, cSitTrib), V(i, vDeducao);
        V(i, vOutro), V(i, vDescIncond), V(i, vDescCond), V(i, indISSRet), V(i, vISSRet), V(i, indISS);
        V(i, cServico), V(i, cMun), V(i, cPais), V(i, nProcesso), V(i, indIncentivo);
    });
    s.Grupo("ICMSUFDest", [&] {
        const TICMSUFDest &u = t.ICMSUFDest;
        V(u, vBCUFDest), V(u, vBCFCPUFDest), V(u, pFCPUFDest), V(u, pICMSUFDest), V(u, pICMSInter);
        V(u, pICMSInterPart), V(u, vFCPUFDest), V(u, vICMSUFDest), V(u, vICMSUFRemet);
    });
}

// Writes what follows the items. The three groups of totals are named without the Total level
// above them; a path has only to be the same on both sides, not to mirror the model in full.
void Fechamento(Saida &s, const TNFe &nfe) {
    s.Grupo("ICMSTot", [&] {
        const TICMSTot &t = nfe.Total.ICMSTot;
        V(t, vBC), V(t, vICMS), V(t, vICMSDeson), V(t, vFCPUFDest), V(t, vICMSUFDest), V(t, vICMSUFRemet), V(t, vFCP);
        V(t, vBCST), V(t, vST), V(t, vFCPST), V(t, vFCPSTRet), V(t, vProd), V(t, vFrete), V(t, vSeg), V(t, vDesc);
        V(t, vII), V(t, vIPI), V(t, vIPIDevol), V(t, vPIS), V(t, vCOFINS), V(t, vOutro), V(t, vNF), V(t, vTotTrib);
    });
    s.Grupo("ISSQNtot", [&] {
        const TISSQNtot &t = nfe.Total.ISSQNtot;
        V(t, vServ), V(t, vBC), V(t, vISS), V(t, vPIS), V(t, vCOFINS), V(t, dCompet), V(t, vDeducao), V(t, vOutro);
        V(t, vDescIncond), V(t, vDescCond), V(t, vISSRet), V(t, cRegTrib);
    });
    s.Grupo("retTrib", [&] {
        const TretTrib &t = nfe.Total.retTrib;
        V(t, vRetPIS), V(t, vRetCOFINS), V(t, vRetCSLL), V(t, vBCIRRF), V(t, vIRRF), V(t, vBCRetPrev), V(t, vRetPrev);
    });
    s.Grupo("Transp", [&] {
        const TTransp &t = nfe.Transp;
        V(t, modFrete), V(t, vagao), V(t, balsa);
        V(t.Transporta, CNPJCPF), V(t.Transporta, xNome), V(t.Transporta, IE), V(t.Transporta, xEnder);
        V(t.Transporta, xMun), V(t.Transporta, UF), V(t.retTransp, vServ), V(t.retTransp, vBCRet);
        V(t.retTransp, pICMSRet), V(t.retTransp, vICMSRet), V(t.retTransp, CFOP), V(t.retTransp, cMunFG);
        V(t.veicTransp, placa), V(t.veicTransp, UF), V(t.veicTransp, RNTC);
        s.Lista("Reboque", t.Reboque, [&](const TreboqueCollectionItem &r) { V(r, placa), V(r, UF), V(r, RNTC); });
        s.Lista("Vol", t.Vol, [&](const TVolCollectionItem &v) {
            V(v, qVol), V(v, esp), V(v, marca), V(v, nVol), V(v, pesoL), V(v, pesoB);
            s.Lista("Lacres", v.Lacres, [&](const TLacresCollectionItem &l) { V(l, nLacre); });
        });
    });
    s.Grupo("Cobr", [&] {
        const TCobr &c = nfe.Cobr;
        V(c.Fat, nFat), V(c.Fat, vOrig), V(c.Fat, vDesc), V(c.Fat, vLiq);
        s.Lista("Dup", c.Dup, [&](const TDupCollectionItem &d) { V(d, nDup), V(d, dVenc), V(d, vDup); });
    });
    // pag is a list that also carries a value of its own. Lista writes just the count and the
    // items, so vTroco needs this separate line.
    s("pag.vTroco", nfe.pag.vTroco);
    s.Lista("pag", nfe.pag, [&](const TpagCollectionItem &p) {
        V(p, indPag), V(p, tPag), V(p, xPag), V(p, vPag), V(p, tpIntegra), V(p, CNPJ), V(p, tBand), V(p, cAut);
    });
    s.Grupo("infIntermed", [&] { V(nfe.infIntermed, CNPJ), V(nfe.infIntermed, idCadIntTran); });
    s.Grupo("InfAdic", [&] {
        const TInfAdic &a = nfe.InfAdic;
        V(a, infAdFisco), V(a, infCpl);
        s.Lista("obsCont", a.obsCont, [&](const TobsContCollectionItem &o) { V(o, xCampo), V(o, xTexto); });
        s.Lista("obsFisco", a.obsFisco, [&](const TobsFiscoCollectionItem &o) { V(o, xCampo), V(o, xTexto); });
        s.Lista("procRef", a.procRef, [&](const TprocRefCollectionItem &r) { V(r, nProc), V(r, indProc); });
    });
    s.Grupo("exporta", [&] {
        const TExporta &e = nfe.exporta;
        V(e, UFembarq), V(e, xLocEmbarq), V(e, UFSaidaPais), V(e, xLocExporta), V(e, xLocDespacho);
    });
    s.Grupo("compra", [&] { V(nfe.compra, xNEmp), V(nfe.compra, xPed), V(nfe.compra, xCont); });
    s.Grupo("cana", [&] {
        const TCana &c = nfe.cana;
        V(c, safra), V(c, ref), V(c, qTotMes), V(c, qTotAnt), V(c, qTotGer), V(c, vFor), V(c, vTotDed), V(c, vLiqFor);
        s.Lista("fordia", c.fordia, [&](const TForDiaCollectionItem &d) { V(d, dia), V(d, qtde); });
        s.Lista("deduc", c.deduc, [&](const TDeducCollectionItem &d) { V(d, xDed), V(d, vDed); });
    });
    s.Grupo("infNFeSupl", [&] { V(nfe.infNFeSupl, qrCode), V(nfe.infNFeSupl, urlChave); });
    s.Grupo("signature", [&] {
        const TSignature &a = nfe.signature;
        V(a, URI), V(a, DigestValue), V(a, SignatureValue), V(a, X509Certificate);
    });
    s.Grupo("procNFe", [&] {
        const TProcNFe &p = nfe.procNFe;
        V(p, PathNFe), V(p, PathRetConsReciNFe), V(p, PathRetConsSitNFe), V(p, tpAmb), V(p, verAplic), V(p, chNFe);
        V(p, dhRecbto), V(p, nProt), V(p, digVal), V(p, cStat), V(p, xMotivo), V(p, Versao), V(p, cMsg), V(p, xMsg);
        // These two hold XML text, so a difference in the stored text is reported even when the
        // fields above agree.
        V(p, XML_NFe), V(p, XML_prot);
    });
    s.Grupo("infRespTec", [&] {
        const TinfRespTec &r = nfe.infRespTec;
        V(r, CNPJ), V(r, xContato), V(r, email), V(r, fone), V(r, idCSRT), V(r, hashCSRT);
    });
}

// Fixes the order of the whole text: header, items, then the rest. The items are written here, so
// that product and taxes of one item stand together under the same Det[i].
std::string TextoDoModelo(const TNFe &nfe) {
    Saida s;
    Cabecalho(s, nfe);
    s.Lista("Det", nfe.Det, [&](const TDetCollectionItem &d) {
        V(d, pDevol), V(d, vIPIDevol), V(d, infAdProd);
        s.Grupo("Prod", [&] { Produto(s, d.Prod); });
        s.Grupo("Imposto", [&] { Impostos(s, d.Imposto); });
    });
    Fechamento(s, nfe);
    return s.FTexto;
}

} // namespace

// Returns an empty string when the texts agree. Otherwise each differing pair gives one line, a's
// on the left and b's on the right, such as "Ide.serie=1 | Ide.serie=2".
std::string DiferencasDeModelo(const TNFe &a, const TNFe &b) {
    std::istringstream la(TextoDoModelo(a)), lb(TextoDoModelo(b));
    std::string diferencas, x, y;
    while (true) {
        // Both reads happen on every pass, before any test, so the two texts advance together. A
        // side that has ended leaves its string empty, and the other's remaining lines are then
        // set against "(none)".
        const bool temA = static_cast<bool>(std::getline(la, x)), temB = static_cast<bool>(std::getline(lb, y));
        if (!temA && !temB)
            return diferencas;
        // Nothing realigns the texts after an extra line. If a has one Dup and b two, the count
        // lines differ first; then b's three lines for Dup[1] shift everything after them, and a
        // ends three lines early. The cause is thus found near the top of the report.
        if (x != y)
            diferencas += (temA ? x : "(none)") + " | " + (temB ? y : "(none)") + "\n";
    }
}

} // namespace nfe
