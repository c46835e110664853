// The tax sections of one item: ICMS, ICMS of the destination state, IPI,
// import tax, PIS, PIS-ST, COFINS, COFINS-ST and ISSQN. A section is
// written whenever the XML writer writes its group, so that what the item
// carries reads back.
#include <string>
#include <vector>

#include "nfe/writer/ini_parts.h"
#include "platform/rtl/text_helpers.h"

namespace nfe::ini {

namespace {

bool Zero(rtl::Currency v) {
    return v == rtl::Currency();
}

// The sharing and transfer situations write the two figures of their CST
// in XML; here they keep the code that the converter reads them from.
std::string CSTParaTexto(TnfxCSTIcms CST) {
    // The four special codes keep these situations apart in the INI. Through CSTIcmsToStr a
    // cstPart10 would come out as a plain "10" and could not be told from the ordinary situation
    // when read.
    switch (CST) {
    case cstPart10:
        return "10part";
    case cstPart90:
        return "90part";
    case cstRep41:
        return "41rep";
    case cstRep60:
        return "60rep";
    default:
        return CSTIcmsToStr(CST);
    }
}

// One table for both directions. No row is conditional, so the writer puts out CST and CSOSN
// together and every amount, zeros included. On reading, an absent key overwrites its property
// with the default: a section holding only CSOSN sets CST from the code "00".
std::vector<Campo> ICMS(TICMS &i) {
    return {
        Codigo({"orig", "Origem"}, "orig", i.orig, "0", OrigemMercadoriaToStr, StrToOrigemMercadoria),
        Codigo({"CST"}, "CST", i.CST, "00", CSTParaTexto, StrToCSTIcms),
        Codigo({"CSOSN"}, "CSOSN", i.CSOSN, "", CSOSNIcmsToStr, StrToCSOSNIcms),
        Codigo({"modBC", "Modalidade"}, "modBC", i.modBC, "0", DeterminacaoBaseIcmsToStr, StrToDeterminacaoBaseIcms),
        Valor({"pRedBC", "PercentualReducao"}, "pRedBC", i.pRedBC),
        Valor({"vBC", "ValorBase"}, "vBC", i.vBC),
        Valor({"pICMS", "Aliquota"}, "pICMS", i.pICMS),
        Valor({"vICMS", "Valor"}, "vICMS", i.vICMS),
        Valor({"vBCFCP", "ValorBaseFCP"}, "vBCFCP", i.vBCFCP),
        Valor({"pFCP", "PercentualFCP"}, "pFCP", i.pFCP),
        Valor({"vFCP", "ValorFCP"}, "vFCP", i.vFCP),
        Codigo({"modBCST", "ModalidadeST"}, "modBCST", i.modBCST, "0", DeterminacaoBaseIcmsSTToStr,
               StrToDeterminacaoBaseIcmsST),
        Valor({"pMVAST", "PercentualMargemST"}, "pMVAST", i.pMVAST),
        Valor({"pRedBCST", "PercentualReducaoST"}, "pRedBCST", i.pRedBCST),
        Valor({"vBCST", "ValorBaseST"}, "vBCST", i.vBCST),
        Valor({"pICMSST", "AliquotaST"}, "pICMSST", i.pICMSST),
        Valor({"vICMSST", "ValorST"}, "vICMSST", i.vICMSST),
        Valor({"vBCFCPST", "ValorBaseFCPST"}, "vBCFCPST", i.vBCFCPST),
        Valor({"pFCPST", "PercentualFCPST"}, "pFCPST", i.pFCPST),
        Valor({"vFCPST", "ValorFCPST"}, "vFCPST", i.vFCPST),
        Texto({"UFST"}, "UFST", i.UFST),
        Valor({"pBCOp"}, "pBCOp", i.pBCOp),
        Valor({"vBCSTRet"}, "vBCSTRet", i.vBCSTRet),
        Valor({"pST"}, "pST", i.pST),
        Valor({"vICMSSTRet"}, "vICMSSTRet", i.vICMSSTRet),
        Valor({"vBCFCPSTRet", "ValorBaseFCPSTRes"}, "vBCFCPSTRet", i.vBCFCPSTRet),
        Valor({"pFCPSTRet", "PercentualFCPSTRet"}, "pFCPSTRet", i.pFCPSTRet),
        Valor({"vFCPSTRet", "ValorFCPSTRet"}, "vFCPSTRet", i.vFCPSTRet),
        Codigo({"motDesICMS"}, "motDesICMS", i.motDesICMS, "0", MotivoDesoneracaoICMSToStr, StrToMotivoDesoneracaoICMS),
        Valor({"pCredSN"}, "pCredSN", i.pCredSN),
        Valor({"vCredICMSSN"}, "vCredICMSSN", i.vCredICMSSN),
        Valor({"vBCSTDest"}, "vBCSTDest", i.vBCSTDest),
        Valor({"vICMSSTDest"}, "vICMSSTDest", i.vICMSSTDest),
        Valor({"vICMSDeson"}, "vICMSDeson", i.vICMSDeson),
        Valor({"vICMSOp"}, "vICMSOp", i.vICMSOp),
        Valor({"pDif"}, "pDif", i.pDif),
        Valor({"vICMSDif"}, "vICMSDif", i.vICMSDif),
        Valor({"pRedBCEfet"}, "pRedBCEfet", i.pRedBCEfet),
        Valor({"vBCEfet"}, "vBCEfet", i.vBCEfet),
        Valor({"pICMSEfet"}, "pICMSEfet", i.pICMSEfet),
        Valor({"vICMSEfet"}, "vICMSEfet", i.vICMSEfet),
        Valor({"vICMSSubstituto"}, "vICMSSubstituto", i.vICMSSubstituto),
        Valor({"vICMSSTDeson"}, "vICMSSTDeson", i.vICMSSTDeson),
        Codigo({"motDesICMSST"}, "motDesICMSST", i.motDesICMSST, "0", MotivoDesoneracaoICMSToStr,
               StrToMotivoDesoneracaoICMS),
        Valor({"pFCPDif"}, "pFCPDif", i.pFCPDif),
        Valor({"vFCPDif"}, "vFCPDif", i.vFCPDif),
        Valor({"vFCPEfet"}, "vFCPEfet", i.vFCPEfet),
    };
}

// Reading order first; the writer takes its own order below.
std::vector<Campo> ICMSUFDest(TICMSUFDest &u) {
    // Only the reader uses this table; EscreverImpostos builds its own rows for the same
    // properties. A new amount has to be added in both places, or it will be read without being
    // written, or the reverse.
    return {
        Valor({"vBCUFDest"}, "vBCUFDest", u.vBCUFDest),
        Valor({"vBCFCPUFDest"}, "vBCFCPUFDest", u.vBCFCPUFDest),
        Valor({"pFCPUFDest"}, "pFCPUFDest", u.pFCPUFDest),
        Valor({"pICMSUFDest"}, "pICMSUFDest", u.pICMSUFDest),
        Valor({"pICMSInter"}, "pICMSInter", u.pICMSInter),
        Valor({"pICMSInterPart"}, "pICMSInterPart", u.pICMSInterPart),
        Valor({"vFCPUFDest"}, "vFCPUFDest", u.vFCPUFDest),
        Valor({"vICMSUFDest"}, "vICMSUFDest", u.vICMSUFDest),
        Valor({"vICMSUFRemet"}, "vICMSUFRemet", u.vICMSUFRemet),
    };
}

// In the writer's order; the reader reads CST first and the rest only for
// a code it knows.
std::vector<Campo> IPI(TIPI &p) {
    // CST has to stay the first row: LerImpostos removes the row at the front before it hands over
    // the rest, and would otherwise drop another field.
    return {
        Codigo({"CST"}, "CST", p.CST, "", CstIpiToStr, StrToCstIpi),
        Texto({"cEnq", "CodigoEnquadramento"}, "cEnq", p.cEnq),
        Texto({"clEnq", "ClasseEnquadramento"}, "clEnq", p.clEnq),
        Texto({"CNPJProd", "CNPJProdutor"}, "CNPJProd", p.CNPJProd),
        Texto({"cSelo", "CodigoSeloIPI"}, "cSelo", p.cSelo),
        Inteiro({"qSelo", "QuantidadeSelos"}, "qSelo", p.qSelo),
        Valor({"vBC", "ValorBase"}, "vBC", p.vBC),
        Valor({"qUnid", "Quantidade"}, "qUnid", p.qUnid),
        Valor({"vUnid", "ValorUnidade"}, "vUnid", p.vUnid),
        Valor({"pIPI", "Aliquota"}, "pIPI", p.pIPI),
        Valor({"vIPI", "Valor"}, "vIPI", p.vIPI),
    };
}

// The written key "vBc" differs from the read name "vBC" only in case, which Leitor ignores.
std::vector<Campo> II(TII &i) {
    return {Valor({"vBC", "ValorBase"}, "vBc", i.vBc),
            Valor({"vDespAdu", "ValorDespAduaneiras"}, "vDespAdu", i.vDespAdu), Valor({"vII", "ValorII"}, "vII", i.vII),
            Valor({"vIOF", "ValorIOF"}, "vIOF", i.vIOF)};
}

// The amounts of PIS or COFINS by the band of the CST: a rate for 01 and
// 02, a quantity for 03, every amount for the "others" band 49 to 99, none
// for the situations without tax.
enum class Banda { Aliquota, Quantidade, Outras, Nenhuma };

// References to the five amounts of either tax, so that one table serves both. They share a type,
// so a brace list in the wrong order still compiles and mixes up the figures. The struct may be a
// temporary, because the rows take the addresses of the amounts themselves.
struct PisCofins {
    rtl::Currency &vBC, &Aliquota, &qBCProd, &vAliqProd, &Valor;
};

// Aliquota and Valor are the key names proper to each tax, such as "pPIS" and "vPIS"; the rows
// keep views of them, so the text must outlive the rows. The parameter Valor hides the factory of
// that name, hence ini::Valor. The band governs writing only, since Leitor::Ler does not look at
// the Se condition.
std::vector<Campo> Montantes(PisCofins m, const char *Aliquota, const char *Valor, Banda b) {
    // Outras sets both flags and so writes all five amounts; Quantidade writes qBCProd, vAliqProd
    // and the tax value; Nenhuma writes nothing.
    const bool aliquota = b == Banda::Aliquota || b == Banda::Outras;
    const bool quantidade = b == Banda::Quantidade || b == Banda::Outras;
    return {
        ini::Valor({"vBC", "ValorBase"}, "vBC", m.vBC).Se(aliquota),
        ini::Valor({Aliquota, "Aliquota"}, Aliquota, m.Aliquota).Se(aliquota),
        ini::Valor({"qBCProd", "Quantidade"}, "qBCProd", m.qBCProd).Se(quantidade),
        ini::Valor({"vAliqProd", "ValorAliquota"}, "vAliqProd", m.vAliqProd).Se(quantidade),
        ini::Valor({Valor, "Valor"}, Valor, m.Valor).Se(b != Banda::Nenhuma),
    };
}

// The last test goes by position in the enumeration, so it relies on the codes from 49 up being
// declared after all the lower ones. A CST below pis49 other than 01 to 03 falls to Nenhuma, and
// its section then holds the CST line alone.
Banda BandaPIS(TnfxCstPis CST) {
    if (CST == pis01 || CST == pis02)
        return Banda::Aliquota;
    if (CST == pis03)
        return Banda::Quantidade;
    return CST >= pis49 ? Banda::Outras : Banda::Nenhuma;
}

// The same split as BandaPIS over a separate enumeration; a change to the bands has to be made in
// both.
Banda BandaCOFINS(TnfxCstCofins CST) {
    if (CST == cof01 || CST == cof02)
        return Banda::Aliquota;
    if (CST == cof03)
        return Banda::Quantidade;
    return CST >= cof49 ? Banda::Outras : Banda::Nenhuma;
}

// Written whole, with percentage and quantity figures side by side, as there is no CST here to
// select a band.
std::vector<Campo> PISST(TPISST &p) {
    return {
        Valor({"vBC", "ValorBase"}, "vBc", p.vBc),
        Valor({"pPis", "AliquotaPerc"}, "pPis", p.pPis),
        Valor({"qBCProd", "Quantidade"}, "qBCProd", p.qBCProd),
        Valor({"vAliqProd", "AliquotaValor"}, "vAliqProd", p.vAliqProd),
        Valor({"vPIS", "ValorPISST"}, "vPIS", p.vPIS),
        Codigo({"indSomaPISST"}, "indSomaPISST", p.indSomaPISST, "", IndSomaPISSTToStr, StrToIndSomaPISST),
    };
}

std::vector<Campo> COFINSST(TCOFINSST &c) {
    return {
        Valor({"vBC", "ValorBase"}, "vBC", c.vBC),
        Valor({"pCOFINS", "AliquotaPerc"}, "pCOFINS", c.pCOFINS),
        Valor({"qBCProd", "Quantidade"}, "qBCProd", c.qBCProd),
        Valor({"vAliqProd", "AliquotaValor"}, "vAliqProd", c.vAliqProd),
        Valor({"vCOFINS", "ValorCOFINSST"}, "vCOFINS", c.vCOFINS),
        Codigo({"indSomaCOFINSST"}, "indSomaCOFINSST", c.indSomaCOFINSST, "", IndSomaCOFINSSTToStr,
               StrToIndSomaCOFINSST),
    };
}

// Three rows stand apart. ValorBase is tried before vBC, so it wins when a section has both.
// cMunFG is strict: once the section is read at all, a missing or non-numeric value raises the
// conversion error. cPais becomes 1058 when it is absent or unreadable.
std::vector<Campo> ISSQN(TISSQN &s) {
    return {
        Valor({"ValorBase", "vBC"}, "vBC", s.vBC),
        Valor({"vAliq", "Aliquota"}, "vAliq", s.vAliq),
        Valor({"vISSQN", "ValorISSQN"}, "vISSQN", s.vISSQN),
        InteiroEstrito({"cMunFG", "MunicipioFatoGerador"}, "cMunFG", s.cMunFG),
        Texto({"cListServ", "CodigoServico"}, "cListServ", s.cListServ),
        Codigo({"cSitTrib"}, "cSitTrib", s.cSitTrib, "", ISSQNcSitTribToStr, StrToISSQNcSitTrib),
        Valor({"vDeducao", "ValorDeducao"}, "vDeducao", s.vDeducao),
        Valor({"vOutro", "ValorOutro"}, "vOutro", s.vOutro),
        Valor({"vDescIncond", "ValorDescontoIncondicional"}, "vDescIncond", s.vDescIncond),
        Valor({"vDescCond", "vDescontoCondicional"}, "vDescCond", s.vDescCond),
        Valor({"vISSRet", "ValorISSRetido"}, "vISSRet", s.vISSRet),
        Codigo({"indISS"}, "indISS", s.indISS, "", indISSToStr, StrToindISS),
        Texto({"cServico"}, "cServico", s.cServico),
        Inteiro({"cMun"}, "cMun", s.cMun),
        Inteiro({"cPais"}, "cPais", s.cPais, 1058),
        Texto({"nProcesso"}, "nProcesso", s.nProcesso),
        Codigo({"indIncentivo"}, "indIncentivo", s.indIncentivo, "", indIncentivoToStr, StrToindIncentivo),
    };
}

bool Cheio(const std::string *v) {
    return v != nullptr && !v->empty();
}

// A value that is neither absent ("FIM") nor empty.
bool Presente(const std::string &v) {
    return !v.empty() && v != "FIM";
}

// PIS-ST and COFINS-ST are read when the old pair, else the new pair, of
// base and quantity holds anything.
bool PresencaST(const Leitor &s) {
    // Absent keys supply "F" and "IM", which join to "FIM" when both are missing. A ValorBase of
    // "100" without Quantidade gives "100IM", which counts as present and keeps the new names from
    // being looked at.
    std::string v = s.Texto({"ValorBase"}, "F") + s.Texto({"Quantidade"}, "IM");
    if (v == "FIM")
        v = s.Texto({"vBC"}, "F") + s.Texto({"qBCProd"}, "IM");
    return Presente(v);
}

// CST first; the other keys only when the converter knows the code.
template <class E>
void LerComCST(const Leitor &s, E &CST, E (*DeTexto)(bool &, std::string_view), std::vector<Campo> Resto) {
    bool ok = false;
    // Callers test the key with Cheio first, since Valor gives null for an absent one. CST is
    // assigned even when no variant matches, taking what the converter returns for an unknown
    // code; the amounts then keep their earlier values.
    CST = LerCodigo(ok, *s.Valor({"CST"}), DeTexto);
    if (ok)
        s.Ler(Resto);
}

} // namespace

// Each section has its own entry test, and one that fails it leaves its part of Imposto untouched.
// Once a table is read, though, absent keys reset their properties to the defaults. An error from
// the strict ISSQN row leaves the taxes before it already stored.
void LerImpostos(const rtl::TMemIniFile &Ini, TImposto &Imposto, int i) {
    const Leitor icms(Ini, Numerada("ICMS", i));
    std::string cst = icms.Texto({"CST"}, "FIM");
    // An absent or empty CST gives way to CSOSN; with neither, the section is passed over whatever
    // amounts it has.
    if (!Presente(cst))
        cst = icms.Texto({"CSOSN"}, "FIM");
    if (Presente(cst))
        icms.Ler(ICMS(Imposto.ICMS));

    const Leitor uf(Ini, Numerada("ICMSUFDest", i));
    // Only emptiness is tested, so a base of "0" lets the section in, and "0" is what the writer
    // puts out for a zero amount.
    if (Cheio(uf.Valor({"vBCUFDest"})))
        uf.Ler(ICMSUFDest(Imposto.ICMSUFDest));

    const Leitor ipi(Ini, Numerada("IPI", i));
    if (Cheio(ipi.Valor({"CST"}))) {
        std::vector<Campo> resto = IPI(Imposto.IPI);
        resto.erase(resto.begin());
        LerComCST(ipi, Imposto.IPI.CST, StrToCstIpi, std::move(resto));
    }

    const Leitor ii(Ini, Numerada("II", i));
    if (Presente(ii.Texto({"vBC", "ValorBase"}, "FIM")))
        ii.Ler(II(Imposto.II));

    TPIS &pis = Imposto.PIS;
    const Leitor sPIS(Ini, Numerada("PIS", i));
    // The rows are built before the CST is read, so its band is not known yet. Banda::Outras has
    // no effect here: all five amounts are read for any CST the converter knows.
    if (Cheio(sPIS.Valor({"CST"})))
        LerComCST(sPIS, pis.CST, StrToCstPis,
                  Montantes({pis.vBC, pis.pPIS, pis.qBCProd, pis.vAliqProd, pis.vPIS}, "pPIS", "vPIS", Banda::Outras));

    const Leitor pisST(Ini, Numerada("PISST", i));
    if (PresencaST(pisST))
        pisST.Ler(PISST(Imposto.PISST));

    TCOFINS &cofins = Imposto.COFINS;
    const Leitor sCOFINS(Ini, Numerada("COFINS", i));
    if (Cheio(sCOFINS.Valor({"CST"})))
        LerComCST(sCOFINS, cofins.CST, StrToCstCofins,
                  Montantes({cofins.vBC, cofins.pCOFINS, cofins.qBCProd, cofins.vAliqProd, cofins.vCOFINS}, "pCOFINS",
                            "vCOFINS", Banda::Outras));

    const Leitor cofinsST(Ini, Numerada("COFINSST", i));
    if (PresencaST(cofinsST))
        cofinsST.Ler(COFINSST(Imposto.COFINSST));

    // Read for a positive base, and for a service code without one.
    const Leitor iss(Ini, Numerada("ISSQN", i));
    const std::string base = iss.Texto({"ValorBase", "vBC"}, "FIM");
    // A base of "0" or below fails the first test, yet the section is still read if cListServ or
    // CodigoServico has text.
    if ((Presente(base) && rtl::TextoParaNumeroDef(base, 0) > 0) || Cheio(iss.Valor({"cListServ", "CodigoServico"})))
        iss.Ler(ISSQN(Imposto.ISSQN));
}

// Sections come out in a fixed order. ICMS, the destination state's ICMS, PIS and COFINS are
// written for every item; the others only when one of the tested properties has content or, for
// II, when the CFOP calls for it.
void EscreverImpostos(Escritor &E, const TDetCollectionItem &Det, int i) {
    // The row tables hold writable pointers because the reader shares them, hence the cast;
    // Escrever only reads through them, so Det is not changed.
    TImposto &imp = const_cast<TImposto &>(Det.Imposto);
    E.Secao(Numerada("ICMS", i));
    E.Escrever(ICMS(imp.ICMS));

    TICMSUFDest &uf = imp.ICMSUFDest;
    E.Secao(Numerada("ICMSUFDEST", i));
    // Rows with an empty name list are for writing only; Leitor::Ler would skip them.
    E.Escrever({Valor({}, "vBCUFDest", uf.vBCUFDest), Valor({}, "vBCFCPUFDest", uf.vBCFCPUFDest),
                Valor({}, "pICMSUFDest", uf.pICMSUFDest), Valor({}, "pICMSInter", uf.pICMSInter),
                Valor({}, "pICMSInterPart", uf.pICMSInterPart), Valor({}, "vICMSUFDest", uf.vICMSUFDest),
                Valor({}, "vICMSUFRemet", uf.vICMSUFRemet), Valor({}, "pFCPUFDest", uf.pFCPUFDest),
                Valor({}, "vFCPUFDest", uf.vFCPUFDest)});

    TIPI &ipi = imp.IPI;
    // An item with CST ipi00 and nothing else filled gets no IPI section, while any other CST is
    // enough by itself.
    if (ipi.CST != ipi00 || !ipi.cEnq.empty() || !ipi.clEnq.empty() || !ipi.CNPJProd.empty() || !ipi.cSelo.empty() ||
        ipi.qSelo != 0 || !Zero(ipi.vBC) || !Zero(ipi.qUnid) || !Zero(ipi.vUnid) || !Zero(ipi.pIPI) ||
        !Zero(ipi.vIPI)) {
        E.Secao(Numerada("IPI", i));
        E.Escrever(IPI(ipi));
    }

    TII &ii = imp.II;
    // A CFOP beginning with 3, such as "3102", brings out the II section even with four zero
    // amounts. The test for an empty CFOP has to come before its first character is taken.
    const bool importacao = !Det.Prod.CFOP.empty() && Det.Prod.CFOP[0] == '3';
    if (importacao || !Zero(ii.vBc) || !Zero(ii.vDespAdu) || !Zero(ii.vII) || !Zero(ii.vIOF)) {
        E.Secao(Numerada("II", i));
        E.Escrever(II(ii));
    }

    TPIS &pis = imp.PIS;
    E.Secao(Numerada("PIS", i));
    // Written on its own because Montantes has no CST row. LerImpostos needs it, as it skips a PIS
    // section without a CST.
    E.Linha("CST", CstPisToStr(pis.CST));
    E.Escrever(Montantes({pis.vBC, pis.pPIS, pis.qBCProd, pis.vAliqProd, pis.vPIS}, "pPIS", "vPIS", BandaPIS(pis.CST)));

    TPISST &pisST = imp.PISST;
    // The indicator counts as content, so the section may come out with all five amounts at zero.
    // It still reads back: vBC and qBCProd join to "00", which PresencaST accepts.
    if (!Zero(pisST.vBc) || !Zero(pisST.pPis) || !Zero(pisST.qBCProd) || !Zero(pisST.vAliqProd) || !Zero(pisST.vPIS) ||
        pisST.indSomaPISST != ispNenhum) {
        E.Secao(Numerada("PISST", i));
        E.Escrever(PISST(pisST));
    }

    TCOFINS &cofins = imp.COFINS;
    E.Secao(Numerada("COFINS", i));
    E.Linha("CST", CstCofinsToStr(cofins.CST));
    // The band picks the lines: cof01 gives vBC, pCOFINS and vCOFINS, while cof03 gives qBCProd,
    // vAliqProd and vCOFINS.
    E.Escrever(Montantes({cofins.vBC, cofins.pCOFINS, cofins.qBCProd, cofins.vAliqProd, cofins.vCOFINS}, "pCOFINS",
                         "vCOFINS", BandaCOFINS(cofins.CST)));

    TCOFINSST &cofinsST = imp.COFINSST;
    if (!Zero(cofinsST.vBC) || !Zero(cofinsST.pCOFINS) || !Zero(cofinsST.qBCProd) || !Zero(cofinsST.vAliqProd) ||
        !Zero(cofinsST.vCOFINS) || cofinsST.indSomaCOFINSST != iscNenhum) {
        E.Secao(Numerada("COFINSST", i));
        E.Escrever(COFINSST(cofinsST));
    }

    TISSQN &iss = imp.ISSQN;
    // These five properties decide; the others, such as vDeducao or cServico, do not bring the
    // section out by themselves.
    if (!Zero(iss.vBC) || !Zero(iss.vAliq) || !Zero(iss.vISSQN) || iss.cMunFG > 0 || !iss.cListServ.empty()) {
        E.Secao(Numerada("ISSQN", i));
        E.Escrever(ISSQN(iss));
    }
}

} // namespace nfe::ini
