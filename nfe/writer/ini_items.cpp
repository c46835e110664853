// The item sections: the product with its NVE codes, batches, import
// declarations and their additions, export details, returned tax, vehicle,
// medicines, weapons and fuel; the item's taxes follow (ini_taxes.cpp).
#include <string>
#include <vector>

#include "nfe/writer/ini_parts.h"

namespace nfe::ini {

namespace {

// Maps each product, with the groups that hang on it, between the INI text and the model. LerItens
// and EscreverItens walk the items and call, for each one, the product rows, then its groups, then
// its taxes from the neighbouring unit. The item's number is the first part of the section numbers
// of its groups, and nested lists add a further number for each level. A group is written only
// when its key field is filled, and reading stops or skips on much the same tests, so the two
// sides must be changed together.
std::vector<Campo> Produto(TDetCollectionItem &det) {
    TProd &p = det.Prod;
    // The rows reach into the item, its product and its taxes, all in one section. nItem has no
    // reading key because LerItens sets it from the section number. The positions in this list
    // matter: rows 19 to 21 are addressed by index below, so a row added or removed before them
    // means changing those indexes.
    std::vector<Campo> c = {
        Inteiro({}, "nItem", p.nItem),
        Texto({"infAdProd"}, "infAdProd", det.infAdProd),
        Texto({"cProd", "Codigo"}, "cProd", p.cProd),
        Texto({"cEAN", "EAN"}, "cEAN", p.cEAN),
        Texto({"cBarra"}, "cBarra", p.cBarra),
        Texto({"xProd", "Descricao"}, "xProd", p.xProd),
        Texto({"NCM"}, "NCM", p.NCM),
        Texto({"CEST"}, "CEST", p.CEST),
        Codigo({"indEscala"}, "indEscala", p.indEscala, "", IndEscalaToStr, StrToIndEscala),
        Texto({"CNPJFab"}, "CNPJFab", p.CNPJFab),
        Texto({"cBenef"}, "cBenef", p.cBenef),
        Texto({"EXTIPI"}, "EXTIPI", p.EXTIPI),
        Texto({"CFOP"}, "CFOP", p.CFOP),
        Texto({"uCom", "Unidade"}, "uCom", p.uCom),
        Valor({"qCom", "Quantidade"}, "qCom", p.qCom),
        Flutuante({"vUnCom", "ValorUnitario"}, "vUnCom", p.vUnCom),
        Valor({"vProd", "ValorTotal"}, "vProd", p.vProd),
        Texto({"cEANTrib"}, "cEANTrib", p.cEANTrib),
        Texto({"cBarraTrib"}, "cBarraTrib", p.cBarraTrib),
        Texto({"uTrib"}, "uTrib", p.uTrib),
        Valor({"qTrib"}, "qTrib", p.qTrib),
        Flutuante({"vUnTrib"}, "vUnTrib", p.vUnTrib),
        Valor({"vFrete"}, "vFrete", p.vFrete),
        Valor({"vSeg"}, "vSeg", p.vSeg),
        Valor({"vDesc", "ValorDesconto"}, "vDesc", p.vDesc),
        Valor({"vOutro"}, "vOutro", p.vOutro),
        Codigo({"indTot"}, "IndTot", p.IndTot, "1", IndicadorTotalToStr, StrToIndicadorTotal),
        Texto({"xPed"}, "xPed", p.xPed),
        Texto({"nItemPed"}, "nItemPed", p.nItemPed),
        Texto({"nFCI"}, "nFCI", p.nFCI),
        Texto({"nRECOPI"}, "nRECOPI", p.nRECOPI),
        Valor({"pDevol"}, "pDevol", det.pDevol),
        Valor({"vIPIDevol"}, "vIPIDevol", det.vIPIDevol),
        Valor({"vTotTrib"}, "vTotTrib", det.Imposto.vTotTrib),
    };
    // The taxed unit, quantity and price default to the commercial ones.
    c[19].SeAusente = [&p] { p.uTrib = p.uCom; };
    // Row 20 is qTrib, counted from 0. With qCom=12 and no qTrib key the taxed quantity becomes
    // 12. This relies on the commercial rows, 13 to 15, standing earlier in the list, so that
    // their values are there first.
    c[20].SeAusente = [&p] { p.qTrib = p.qCom; };
    // The function refers to the product itself and not to a copy, so it sees the price just read.
    // It also means the rows must be used while the item still exists.
    c[21].SeAusente = [&p] { p.vUnTrib = p.vUnCom; };
    return c;
}

// Both dates go through DataHora here, while the similar dates of a medicine go through Data. Keep
// that in mind before sharing rows between the two.
std::vector<Campo> Lote(TRastroCollectionItem &r) {
    return {Texto({"nLote"}, "nLote", r.nLote), Valor({"qLote"}, "qLote", r.qLote), DataHora({"dFab"}, "dFab", r.dFab),
            DataHora({"dVal"}, "dVal", r.dVal), Texto({"cAgreg"}, "cAgreg", r.cAgreg)};
}

std::vector<Campo> Declaracao(TDICollectionItem &d) {
    // These three flags decide which optional rows apply, and they are taken from the declaration
    // as it is when the rows are built. A code whose conversion gives an empty text counts as not
    // set.
    const bool via = !TipoViaTranspToStr(d.tpViaTransp).empty();
    const bool intermedio = !TipoIntermedioToStr(d.tpIntermedio).empty();
    // The third party's CNPJ and state make sense only when someone else imports. With
    // tiContaPropria the tpIntermedio row stays, but these two are left out.
    const bool terceiro = intermedio && d.tpIntermedio != tiContaPropria;
    // vAFRMM depends on the route as well as on its presence: it goes out only for tvMaritima.
    return {
        Texto({"NumeroDI", "nDi"}, "nDi", d.nDi),
        Data({"dDi", "DataRegistroDI"}, "dDi", d.dDi),
        Texto({"xLocDesemb", "LocalDesembaraco"}, "xLocDesemb", d.xLocDesemb),
        Texto({"UFDesemb", "UFDesembaraco"}, "UFDesemb", d.UFDesemb),
        Data({"dDesemb", "DataDesembaraco"}, "dDesemb", d.dDesemb),
        Texto({"cExportador", "CodigoExportador"}, "cExportador", d.cExportador),
        Codigo({"tpViaTransp"}, "tpViaTransp", d.tpViaTransp, "", TipoViaTranspToStr, StrToTipoViaTransp).Se(via),
        Valor({"vAFRMM"}, "vAFRMM", d.vAFRMM).Se(via && d.tpViaTransp == tvMaritima),
        Codigo({"tpIntermedio"}, "tpIntermedio", d.tpIntermedio, "", TipoIntermedioToStr, StrToTipoIntermedio)
            .Se(intermedio),
        Texto({"CNPJ"}, "CNPJ", d.CNPJ).Se(terceiro),
        Texto({"UFTerceiro"}, "UFTerceiro", d.UFTerceiro).Se(terceiro),
    };
}

// k is the addition's place within its declaration and the default for nSeqAdi: the third addition
// without that key gets 3.
std::vector<Campo> Adicao(TAdiCollectionItem &a, int k) {
    std::vector<Campo> c = {
        InteiroEstrito({"nAdicao", "NumeroAdicao"}, "nAdicao", a.nAdicao),
        Inteiro({"nSeqAdi"}, "nSeqAdi", a.nSeqAdi, k),
        Texto({"cFabricante", "CodigoFabricante"}, "cFabricante", a.cFabricante),
        Valor({"vDescDI", "DescontoADI"}, "vDescDI", a.vDescDI),
        Texto({"nDraw"}, "nDraw", a.nDraw),
    };
    return c;
}

// LerGrupos and EscreverGrupos both keep an export detail when nDraw, nRE or chNFe is filled; a
// quantity alone is not enough.
std::vector<Campo> Exportacao(TdetExportCollectionItem &x) {
    return {Texto({"nDraw"}, "nDraw", x.nDraw), Texto({"nRE"}, "nRe", x.nRE), Texto({"chNFe"}, "chNFe", x.chNFe),
            Valor({"qExport"}, "qExport", x.qExport)};
}

// The weights and the power are plain texts here, unlike the weights of a volume in the closing
// sections, so they are not treated as amounts. Chassi decides whether the group exists.
std::vector<Campo> Veiculo(TveicProd &v) {
    return {
        Codigo({"tpOP"}, "tpOP", v.tpOP, "0", TipoOperacaoToStr, StrToTipoOperacao),
        Texto({"Chassi"}, "Chassi", v.chassi),
        Texto({"cCor"}, "cCor", v.cCor),
        Texto({"xCor"}, "xCor", v.xCor),
        Texto({"pot"}, "pot", v.pot),
        Texto({"Cilin", "CM3"}, "Cilin", v.Cilin),
        Texto({"pesoL"}, "pesoL", v.pesoL),
        Texto({"pesoB"}, "pesoB", v.pesoB),
        Texto({"nSerie"}, "nSerie", v.nSerie),
        Texto({"tpComb"}, "tpComb", v.tpComb),
        Texto({"nMotor"}, "nMotor", v.nMotor),
        Texto({"CMT", "CMKG"}, "CMT", v.CMT),
        Texto({"dist"}, "dist", v.dist),
        Inteiro({"anoMod"}, "anoMod", v.anoMod),
        Inteiro({"anoFab"}, "anoFab", v.anoFab),
        Texto({"tpPint"}, "tpPint", v.tpPint),
        Inteiro({"tpVeic"}, "tpVeic", v.tpVeic),
        Inteiro({"espVeic"}, "espVeic", v.espVeic),
        Texto({"VIN"}, "VIN", v.VIN),
        Codigo({"condVeic"}, "condVeic", v.condVeic, "1", CondicaoVeiculoToStr, StrToCondicaoVeiculo),
        Texto({"cMod"}, "cMod", v.cMod),
        Texto({"cCorDENATRAN"}, "cCorDENATRAN", v.cCorDENATRAN),
        Inteiro({"lota"}, "lota", v.lota),
        Inteiro({"tpRest"}, "tpRest", v.tpRest),
    };
}

// Every field of a medicine is written whatever the layout, so that the
// batch fields of layouts before 4.00 read back too.
std::vector<Campo> Medicamento(TmedCollectionItem &m) {
    // Either the code or the batch makes a medicine count in LerGrupos and EscreverGrupos, which
    // is why both are among the rows whatever the layout.
    return {
        Texto({"cProdANVISA"}, "cProdANVISA", m.cProdANVISA),
        Texto({"nLote"}, "nLote", m.nLote),
        Texto({"xMotivoIsencao"}, "xMotivoIsencao", m.xMotivoIsencao),
        Valor({"qLote"}, "qLote", m.qLote),
        Data({"dFab"}, "dFab", m.dFab),
        Data({"dVal"}, "dVal", m.dVal),
        Valor({"vPMC"}, "vPMC", m.vPMC),
    };
}

std::vector<Campo> Arma(TarmaCollectionItem &a) {
    return {Codigo({"tpArma"}, "tpArma", a.tpArma, "0", TipoArmaToStr, StrToTipoArma),
            Texto({"nSerie"}, "nSerie", a.nSerie), Texto({"nCano"}, "nCano", a.nCano),
            Texto({"descr"}, "descr", a.descr)};
}

// Only the fuel's own fields. The groups inside it, such as CIDE and the ICMS ones, have separate
// sections, so names like UFCons can appear again there without a clash.
std::vector<Campo> Combustivel(TComb &c) {
    return {
        Inteiro({"cProdANP"}, "cProdANP", c.cProdANP),
        Valor({"pMixGN"}, "pMixGN", c.pMixGN),
        Texto({"descANP"}, "descANP", c.descANP),
        Valor({"pGLP"}, "pGLP", c.pGLP),
        Valor({"pGNn"}, "pGNn", c.pGNn),
        Valor({"pGNi"}, "pGNi", c.pGNi),
        Valor({"vPart"}, "vPart", c.vPart),
        Texto({"CODIF"}, "CODIF", c.CODIF),
        Valor({"qTemp"}, "qTemp", c.qTemp),
        Texto({"UFCons"}, "UFCons", c.UFcons),
    };
}

std::vector<Campo> CIDE(TCIDE &c) {
    return {Valor({"qBCprod"}, "qBCprod", c.qBCProd), Valor({"vAliqProd"}, "vAliqProd", c.vAliqProd),
            Valor({"vCIDE"}, "vCIDE", c.vCIDE)};
}

std::vector<Campo> Encerrante(Tencerrante &e) {
    return {Inteiro({"nBico"}, "nBico", e.nBico), Inteiro({"nBomba"}, "nBomba", e.nBomba),
            Inteiro({"nTanque"}, "nTanque", e.nTanque), Valor({"vEncIni"}, "vEncIni", e.vEncIni),
            Valor({"vEncFin"}, "vEncFin", e.vEncFin)};
}

std::vector<Campo> ICMSComb(TICMSComb &i) {
    return {Valor({"vBCICMS"}, "vBCICMS", i.vBCICMS), Valor({"vICMS"}, "vICMS", i.vICMS),
            Valor({"vBCICMSST"}, "vBCICMSST", i.vBCICMSST), Valor({"vICMSST"}, "vICMSST", i.vICMSST)};
}

std::vector<Campo> ICMSInter(TICMSInter &i) {
    return {Valor({"vBCICMSSTDest"}, "vBCICMSSTDest", i.vBCICMSSTDest),
            Valor({"vICMSSTDest"}, "vICMSSTDest", i.vICMSSTDest)};
}

// UFCons here is the state of this ICMS group, kept apart from the member of the same name in the
// fuel itself.
std::vector<Campo> ICMSCons(TICMSCons &i) {
    return {Valor({"vBCICMSSTCons"}, "vBCICMSSTCons", i.vBCICMSSTCons),
            Valor({"vICMSSTCons"}, "vICMSSTCons", i.vICMSSTCons), Texto({"UFCons"}, "UFCons", i.UFcons)};
}

// Treats a missing key and an empty one alike. Only emptiness is tested, so a value of "0" counts
// as filled.
bool Cheio(const std::string *v) {
    return v != nullptr && !v->empty();
}

// Reads the groups of item i, whose number comes first in each section name. Lists end at the
// first section without a key field, and single groups are skipped when theirs is empty.
void LerGrupos(const rtl::TMemIniFile &Ini, TDetCollectionItem &det, int i) {
    TProd &p = det.Prod;
    for (int n = 1;; ++n) {
        const Leitor s(Ini, Numerada("NVE", i, n));
        const std::string *nve = s.Valor({"NVE"});
        if (!Cheio(nve))
            break;
        p.NVE.New().NVE = *nve;
    }
    for (int n = 1;; ++n) {
        const Leitor s(Ini, Numerada("rastro", i, n));
        if (!Cheio(s.Valor({"nLote"})))
            break;
        s.Ler(Lote(p.rastro.New()));
    }
    // The additions are read inside the loop because they belong to the declaration just added.
    // Their sections carry three numbers: item, declaration and addition, so 2, 1 and 3 mean the
    // third addition of the first declaration of item 2.
    for (int d = 1;; ++d) {
        const Leitor s(Ini, Numerada("DI", i, d));
        if (!Cheio(s.Valor({"NumeroDI", "nDi"})))
            break;
        TDICollectionItem &di = p.DI.New();
        s.Ler(Declaracao(di));
        for (int k = 1;; ++k) {
            const Leitor a(Ini, SecaoOuAlternativa(Ini, Numerada("LADI", i, d, k), Numerada("adi", i, d, k)));
            if (!Cheio(a.Valor({"nAdicao", "NumeroAdicao"})))
                break;
            a.Ler(Adicao(di.adi.New(), k));
        }
    }
    // An export detail has no single mandatory key, so the list goes on while one of these three
    // is filled.
    for (int n = 1;; ++n) {
        const Leitor s(Ini, Numerada("detExport", i, n));
        if (!Cheio(s.Valor({"nRE"})) && !Cheio(s.Valor({"chNFe"})) && !Cheio(s.Valor({"nDraw"})))
            break;
        s.Ler(Exportacao(p.detExport.New()));
    }
    // Produto has already read the same two members from the product's section. This runs later,
    // so a filled pDevol here replaces that value.
    const Leitor devolucao(Ini, Numerada("impostoDevol", i));
    if (Cheio(devolucao.Valor({"pDevol"})))
        devolucao.Ler({Valor({"pDevol"}, "", det.pDevol), Valor({"vIPIDevol"}, "", det.vIPIDevol)});
    const Leitor veiculo(Ini, SecaoOuAlternativa(Ini, Numerada("Veiculo", i), Numerada("veicProd", i)));
    if (Cheio(veiculo.Valor({"Chassi"})))
        veiculo.Ler(Veiculo(p.veicProd));
    for (int n = 1;; ++n) {
        const Leitor s(Ini, SecaoOuAlternativa(Ini, Numerada("Medicamento", i, n), Numerada("med", i, n)));
        // A medicine of the layouts before 4.00 has a batch and no code.
        if (!Cheio(s.Valor({"cProdANVISA"})) && !Cheio(s.Valor({"nLote"})))
            break;
        s.Ler(Medicamento(p.med.New()));
    }
    // A weapon is recognised by its serial number alone; a section without one ends the list.
    for (int n = 1;; ++n) {
        const Leitor s(Ini, Numerada("Arma", i, n));
        if (!Cheio(s.Valor({"nSerie"})))
            break;
        s.Ler(Arma(p.arma.New()));
    }
    const Leitor combustivel(Ini, SecaoOuAlternativa(Ini, Numerada("Combustivel", i), Numerada("comb", i)));
    // The sections below are looked at only when the fuel has its code, so a CIDE section without
    // a fuel is ignored.
    if (Cheio(combustivel.Valor({"cProdANP"}))) {
        TComb &c = p.comb;
        combustivel.Ler(Combustivel(c));
        Leitor(Ini, Numerada("CIDE", i)).Ler(CIDE(c.CIDE));
        Leitor(Ini, Numerada("encerrante", i)).Ler(Encerrante(c.encerrante));
        Leitor(Ini, Numerada("ICMSComb", i)).Ler(ICMSComb(c.ICMS));
        // The last two ICMS groups need their tax base to be present. Text such as "0" is enough
        // here, while the writer asks for a base above zero.
        const Leitor inter(Ini, Numerada("ICMSInter", i));
        if (Cheio(inter.Valor({"vBCICMSSTDest"})))
            inter.Ler(ICMSInter(c.ICMSInter));
        const Leitor cons(Ini, Numerada("ICMSCons", i));
        if (Cheio(cons.Valor({"vBCICMSSTCons"})))
            cons.Ler(ICMSCons(c.ICMSCons));
    }
}

// Writes the sections of a list, numbered without gaps, for the members
// `Escreve` accepts.
template <class L, class F, class G>
void Serie(Escritor &E, L &Lista, F Nome, G Linhas, bool (*Escreve)(const typename L::value_type &) = nullptr) {
    // Counts only the members that are written. With three batches of which the second has no
    // number, the first and third become 1 and 2, and the reader, which stops at a gap, finds
    // both. Linhas receives the number too, as the additions need it.
    int n = 0;
    for (auto &m : Lista) {
        if (Escreve != nullptr && !Escreve(m))
            continue;
        E.Secao(Nome(++n));
        Linhas(m, n);
    }
}

// Writes the groups of item i under the names and numbers that LerGrupos looks for. The plus sign
// before a lambda turns it into the plain function pointer that Serie takes, so such a test cannot
// capture anything.
void EscreverGrupos(Escritor &E, TDetCollectionItem &det, int i) {
    TProd &p = det.Prod;
    Serie(
        E, p.NVE, [i](int n) { return Numerada("NVE", i, n); },
        [&E](TNVECollectionItem &m, int) { E.Linha("NVE", m.NVE); },
        +[](const TNVECollectionItem &m) { return !m.NVE.empty(); });
    Serie(
        E, p.rastro, [i](int n) { return Numerada("Rastro", i, n); },
        [&E](TRastroCollectionItem &m, int) { E.Escrever(Lote(m)); },
        +[](const TRastroCollectionItem &m) { return !m.nLote.empty(); });
    int d = 0;
    // Serie is not used for the declarations because each needs its number again for its
    // additions. One without nDi is skipped together with its additions and does not use up a
    // number.
    for (TDICollectionItem &di : p.DI) {
        if (di.nDi.empty())
            continue;
        E.Secao(Numerada("DI", i, ++d));
        E.Escrever(Declaracao(di));
        // No test is passed, so all additions of a declaration are written. k serves both as the
        // last part of the section name and as the sequence default given to Adicao.
        Serie(
            E, di.adi, [i, d](int k) { return Numerada("LADI", i, d, k); },
            [&E](TAdiCollectionItem &m, int k) { E.Escrever(Adicao(m, k)); });
    }
    Serie(
        E, p.detExport, [i](int n) { return Numerada("detExport", i, n); },
        [&E](TdetExportCollectionItem &m, int) { E.Escrever(Exportacao(m)); },
        +[](const TdetExportCollectionItem &m) { return !m.nDraw.empty() || !m.nRE.empty() || !m.chNFe.empty(); });
    // Written only for a percentage above zero, even if vIPIDevol has a value. The same two
    // amounts also stand among the product's rows.
    if (det.pDevol > rtl::Currency()) {
        E.Secao(Numerada("impostoDevol", i));
        E.Linha("pDevol", EscreverValor(det.pDevol));
        E.Linha("vIPIDevol", EscreverValor(det.vIPIDevol));
    }
    if (!p.veicProd.chassi.empty()) {
        E.Secao(Numerada("Veiculo", i));
        E.Escrever(Veiculo(p.veicProd));
    }
    Serie(
        E, p.med, [i](int n) { return Numerada("Medicamento", i, n); },
        [&E](TmedCollectionItem &m, int) { E.Escrever(Medicamento(m)); },
        +[](const TmedCollectionItem &m) { return !m.cProdANVISA.empty() || !m.nLote.empty(); });
    Serie(
        E, p.arma, [i](int n) { return Numerada("Arma", i, n); },
        [&E](TarmaCollectionItem &m, int) { E.Escrever(Arma(m)); },
        +[](const TarmaCollectionItem &m) { return !m.nSerie.empty(); });
    TComb &c = p.comb;
    // A product code of zero means no fuel, and then none of the inner groups is written either.
    // With a fuel, CIDE, encerrante and ICMSComb always follow, even when their values are zero.
    if (c.cProdANP > 0) {
        E.Secao(Numerada("Combustivel", i));
        E.Escrever(Combustivel(c));
        E.Secao(Numerada("CIDE", i));
        E.Escrever(CIDE(c.CIDE));
        E.Secao(Numerada("encerrante", i));
        E.Escrever(Encerrante(c.encerrante));
        E.Secao(Numerada("ICMSComb", i));
        E.Escrever(ICMSComb(c.ICMS));
        if (c.ICMSInter.vBCICMSSTDest > rtl::Currency()) {
            E.Secao(Numerada("ICMSInter", i));
            E.Escrever(ICMSInter(c.ICMSInter));
        }
        if (c.ICMSCons.vBCICMSSTCons > rtl::Currency()) {
            E.Secao(Numerada("ICMSCons", i));
            E.Escrever(ICMSCons(c.ICMSCons));
        }
    }
}

} // namespace

// Adds one item for each product section, starting at 1, and ends at the first number without a
// product code.
void LerItens(const rtl::TMemIniFile &Ini, TNFe &NFe) {
    for (int i = 1;; ++i) {
        const Leitor s(Ini, SecaoOuAlternativa(Ini, Numerada("Produto", i), Numerada("det", i)));
        // Tests whether the key exists, not whether it is filled, so a product with an empty code
        // is still read and does not cut off the items after it.
        if (s.Valor({"Codigo", "cProd"}) == nullptr)
            break;
        TDetCollectionItem &det = NFe.Det.New();
        // The number comes from the section, since the product rows do not read nItem.
        det.Prod.nItem = i;
        // The product goes first because the returned-tax section in LerGrupos may replace values
        // that it has set.
        s.Ler(Produto(det));
        LerGrupos(Ini, det, i);
        LerImpostos(Ini, det.Imposto, i);
    }
}

// Writes the items in list order. The reference without const serves the shared rows and must only
// be read from.
void EscreverItens(Escritor &E, const TNFe &Documento) {
    TNFe &NFe = const_cast<TNFe &>(Documento);
    int i = 0;
    for (TDetCollectionItem &det : NFe.Det) {
        // The section number is the position in the list and not nItem, which is merely written as
        // a line. The same i goes to the groups and the taxes, which ties their sections to this
        // product.
        ++i;
        E.Secao(Numerada("Produto", i));
        E.Escrever(Produto(det));
        EscreverGrupos(E, det, i);
        EscreverImpostos(E, det, i);
    }
}

} // namespace nfe::ini
