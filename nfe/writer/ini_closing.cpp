// The sections after the items: totals, ISSQN totals, retained taxes,
// transport with trailers, volumes and seals, invoice and installments,
// payments with the change, intermediary, additional information with its
// observations and processes, export, purchase, sugar cane, the technical
// responsible and, written only, the authorisation protocol.
#include <string>
#include <vector>

#include "nfe/writer/ini_parts.h"
#include "platform/rtl/text_helpers.h"

namespace nfe::ini {

namespace {

// Maps the sections that follow the items between the INI text and the model, in both directions.
// Small functions build rows that tie an INI key to a member by reference; LerFechamento gives
// such rows to a Leitor, which fills the model, and EscreverFechamento gives them to an Escritor,
// so one table mostly serves both ways. Repeated groups become sections numbered from 1. The
// reader has no count to go by: it stops at the first number whose key fields are empty, so the
// numbers must run without gaps. Reading appends to the model's lists and does not clear them
// first.
std::vector<Campo> Total(TICMSTot &t) {
    // In the writer's order; each row names its reading keys.
    return {
        Valor({"vBC", "BaseICMS"}, "vBC", t.vBC),
        Valor({"vICMS", "ValorICMS"}, "vICMS", t.vICMS),
        Valor({"vICMSDeson"}, "vICMSDeson", t.vICMSDeson),
        Valor({"vFCP", "ValorFCP"}, "vFCP", t.vFCP),
        Valor({"vICMSUFDest"}, "vICMSUFDest", t.vICMSUFDest),
        Valor({"vICMSUFRemet"}, "vICMSUFRemet", t.vICMSUFRemet),
        Valor({"vFCPUFDest"}, "vFCPUFDest", t.vFCPUFDest),
        Valor({"vBCST", "BaseICMSSubstituicao"}, "vBCST", t.vBCST),
        Valor({"vST", "ValorICMSSubstituicao"}, "vST", t.vST),
        Valor({"vFCPST", "ValorFCPST"}, "vFCPST", t.vFCPST),
        Valor({"vFCPSTRet", "ValorFCPSTRet"}, "vFCPSTRet", t.vFCPSTRet),
        Valor({"vProd", "ValorProduto"}, "vProd", t.vProd),
        Valor({"vFrete", "ValorFrete"}, "vFrete", t.vFrete),
        Valor({"vSeg", "ValorSeguro"}, "vSeg", t.vSeg),
        Valor({"vDesc", "ValorDesconto"}, "vDesc", t.vDesc),
        Valor({"vII", "ValorII"}, "vII", t.vII),
        Valor({"vIPI", "ValorIPI"}, "vIPI", t.vIPI),
        Valor({"vIPIDevol", "ValorIPIDevol"}, "vIPIDevol", t.vIPIDevol),
        Valor({"vPIS", "ValorPIS"}, "vPIS", t.vPIS),
        Valor({"vCOFINS", "ValorCOFINS"}, "vCOFINS", t.vCOFINS),
        Valor({"vOutro", "ValorOutrasDespesas"}, "vOutro", t.vOutro),
        Valor({"vNF", "ValorNota"}, "vNF", t.vNF),
        Valor({"vTotTrib"}, "vTotTrib", t.vTotTrib),
    };
}

// Several keys here repeat names from the Total section, such as vBC and vPIS. They do not clash
// because each table is read from and written to its own section.
std::vector<Campo> ISSQNtot(TISSQNtot &t) {
    // The first name in each row's braces is the preferred key and the others are older or longer
    // spellings. ValorCONFINSISS is matched as spelled, so correcting it would stop files that use
    // it from being read. cRegTrib has "1" as its default code.
    return {
        Valor({"vServ", "ValorServicos"}, "vServ", t.vServ),
        Valor({"vBC", "ValorBaseISS"}, "vBC", t.vBC),
        Valor({"vISS", "ValorISSQN"}, "vISS", t.vISS),
        Valor({"vPIS", "ValorPISISS"}, "vPIS", t.vPIS),
        Valor({"vCOFINS", "ValorCONFINSISS"}, "vCOFINS", t.vCOFINS),
        DataHora({"dCompet"}, "dCompet", t.dCompet),
        Valor({"vDeducao"}, "vDeducao", t.vDeducao),
        Valor({"vOutro"}, "vOutro", t.vOutro),
        Valor({"vDescIncond"}, "vDescIncond", t.vDescIncond),
        Valor({"vDescCond"}, "vDescCond", t.vDescCond),
        Valor({"vISSRet"}, "vISSRet", t.vISSRet),
        Codigo({"cRegTrib"}, "cRegTrib", t.cRegTrib, "1", RegTribISSQNToStr, StrToRegTribISSQN),
    };
}

std::vector<Campo> RetTrib(TretTrib &r) {
    return {
        Valor({"vRetPIS"}, "vRetPIS", r.vRetPIS),    Valor({"vRetCOFINS"}, "vRetCOFINS", r.vRetCOFINS),
        Valor({"vRetCSLL"}, "vRetCSLL", r.vRetCSLL), Valor({"vBCIRRF"}, "vBCIRRF", r.vBCIRRF),
        Valor({"vIRRF"}, "vIRRF", r.vIRRF),          Valor({"vBCRetPrev"}, "vBCRetPrev", r.vBCRetPrev),
        Valor({"vRetPrev"}, "vRetPrev", r.vRetPrev),
    };
}

// Flattens several parts of TTransp into one section: the carrier, the retained tax, the vehicle
// and the loose vagao and balsa texts. Because they share one section their keys must differ,
// which is why the vehicle's state is UFPlaca while plain UF is the carrier's.
std::vector<Campo> Transportador(TTransp &t) {
    return {
        Codigo({"modFrete", "FretePorConta"}, "modFrete", t.modFrete, "0", ModalidadeFreteToStr, StrToModalidadeFrete),
        Texto({"CNPJCPF"}, "CNPJCPF", t.Transporta.CNPJCPF),
        Texto({"xNome", "NomeRazao"}, "xNome", t.Transporta.xNome),
        Texto({"IE"}, "IE", t.Transporta.IE),
        Texto({"xEnder", "Endereco"}, "xEnder", t.Transporta.xEnder),
        Texto({"xMun", "Cidade"}, "xMun", t.Transporta.xMun),
        Texto({"UF"}, "UF", t.Transporta.UF),
        Valor({"vServ", "ValorServico"}, "vServ", t.retTransp.vServ),
        Valor({"vBCRet", "ValorBase"}, "vBCRet", t.retTransp.vBCRet),
        Valor({"pICMSRet", "Aliquota"}, "pICMSRet", t.retTransp.pICMSRet),
        Valor({"vICMSRet", "Valor"}, "vICMSRet", t.retTransp.vICMSRet),
        Texto({"CFOP"}, "CFOP", t.retTransp.CFOP),
        Inteiro({"cMunFG", "CidadeCod"}, "cMunFG", t.retTransp.cMunFG),
        Texto({"Placa"}, "Placa", t.veicTransp.placa),
        Texto({"UFPlaca"}, "UFPlaca", t.veicTransp.UF),
        Texto({"RNTC"}, "RNTC", t.veicTransp.RNTC),
        Texto({"vagao"}, "vagao", t.vagao),
        Texto({"balsa"}, "balsa", t.balsa),
    };
}

// The rows of one trailer. LerFechamento uses placa as the key that keeps the series going, so a
// trailer section without a plate ends the list.
std::vector<Campo> Veiculo(TVeiculo &v) {
    return {Texto({"placa"}, "placa", v.placa), Texto({"UF"}, "UF", v.UF), Texto({"RNTC"}, "RNTC", v.RNTC)};
}

// The rows of one volume. The stop test in LerFechamento repeats these reading keys by hand, so a
// key added or renamed here has to be changed there as well.
std::vector<Campo> Volume(TVolCollectionItem &v) {
    return {
        Inteiro({"qVol", "Quantidade"}, "qVol", v.qVol),
        Texto({"esp", "Especie"}, "esp", v.esp),
        Texto({"Marca"}, "marca", v.marca),
        Texto({"nVol", "Numeracao"}, "nVol", v.nVol),
        Valor({"pesoL", "PesoLiquido"}, "pesoL", v.pesoL),
        Valor({"pesoB", "PesoBruto"}, "pesoB", v.pesoB),
    };
}

std::vector<Campo> Fatura(TFat &f) {
    return {Texto({"nFat", "Numero"}, "nFat", f.nFat), Valor({"vOrig", "ValorOriginal"}, "vOrig", f.vOrig),
            Valor({"vDesc", "ValorDesconto"}, "vDesc", f.vDesc), Valor({"vLiq", "ValorLiquido"}, "vLiq", f.vLiq)};
}

// nDup, or its other name Numero, is also the key that LerFechamento checks before it adds an
// instalment. The two lists of names must stay the same.
std::vector<Campo> Duplicata(TDupCollectionItem &d) {
    return {Texto({"nDup", "Numero"}, "nDup", d.nDup), Data({"dVenc", "DataVencimento"}, "dVenc", d.dVenc),
            Valor({"vDup", "Valor"}, "vDup", d.vDup)};
}

// One payment. The change is not among the rows because vTroco belongs to the payment collection
// and not to a single member; both directions handle it apart. The card brand falls back to code
// "99", while the other codes have an empty default.
std::vector<Campo> Pagamento(TpagCollectionItem &p) {
    return {
        Codigo({"tPag"}, "tPag", p.tPag, "", FormaPagamentoToStr, StrToFormaPagamento),
        Texto({"xPag"}, "xPag", p.xPag),
        Valor({"vPag"}, "vPag", p.vPag),
        Codigo({"indPag"}, "indPag", p.indPag, "", IndicadorPagamentoToStr, StrToIndicadorPagamento),
        Codigo({"tpIntegra"}, "tpIntegra", p.tpIntegra, "", tpIntegraToStr, StrTotpIntegra),
        Texto({"CNPJ"}, "CNPJ", p.CNPJ),
        Codigo({"tBand"}, "tBand", p.tBand, "99", BandeiraCartaoToStr, StrToBandeiraCartao),
        Texto({"cAut"}, "cAut", p.cAut),
    };
}

// Shared by the two observation lists, whose members reach it through Obs.
std::vector<Campo> Observacao(TObservacao &o) {
    return {Texto({"xCampo", "Campo"}, "xCampo", o.xCampo), Texto({"xTexto", "Texto"}, "xTexto", o.xTexto)};
}

std::vector<Campo> Processo(TprocRefCollectionItem &p) {
    return {Texto({"nProc"}, "nProc", p.nProc),
            Codigo({"indProc"}, "indProc", p.indProc, "0", IndicadorProcessoToStr, StrToIndicadorProcesso)};
}

// Holds the fields of two layouts side by side: UFembarq with xLocEmbarq, and UFSaidaPais with its
// two places. Both sets go into the same section, so a document of either layout uses the same
// table.
std::vector<Campo> Exporta(TExporta &x) {
    return {Texto({"UFembarq"}, "UFembarq", x.UFembarq), Texto({"xLocEmbarq"}, "xLocEmbarq", x.xLocEmbarq),
            Texto({"UFSaidaPais"}, "UFSaidaPais", x.UFSaidaPais), Texto({"xLocExporta"}, "xLocExporta", x.xLocExporta),
            Texto({"xLocDespacho"}, "xLocDespacho", x.xLocDespacho)};
}

std::vector<Campo> Compra(TCompra &c) {
    return {Texto({"xNEmp"}, "xNEmp", c.xNEmp), Texto({"xPed"}, "xPed", c.xPed), Texto({"xCont"}, "xCont", c.xCont)};
}

// Only the single values of the sugar cane group. Its daily supplies and deductions are lists and
// have numbered sections of their own, forDia and deduc. The quantities go through Flutuante and
// the money values through Valor.
std::vector<Campo> Cana(TCana &c) {
    return {
        Texto({"safra"}, "safra", c.safra),           Texto({"ref"}, "ref", c.ref),
        Flutuante({"qTotMes"}, "qTotMes", c.qTotMes), Flutuante({"qTotAnt"}, "qTotAnt", c.qTotAnt),
        Flutuante({"qTotGer"}, "qTotGer", c.qTotGer), Valor({"vFor"}, "vFor", c.vFor),
        Valor({"vTotDed"}, "vTotDed", c.vTotDed),     Valor({"vLiqFor"}, "vLiqFor", c.vLiqFor),
    };
}

std::vector<Campo> RespTec(TinfRespTec &r) {
    return {Texto({"CNPJ"}, "CNPJ", r.CNPJ), Texto({"xContato"}, "xContato", r.xContato),
            Texto({"email"}, "email", r.email), Texto({"fone"}, "fone", r.fone)};
}

// True when the key was found and its text is not empty; a missing key and a present but empty one
// count the same. Only the length is tested, so "0" counts as filled.
bool Cheio(const std::string *v) {
    return v != nullptr && !v->empty();
}

// Reads a numbered series: "Palavra" + n (or "Alternativa" + n when that
// one is missing) while `Continua` holds for its section.
template <class L, class P, class F>
void LerSerie(const rtl::TMemIniFile &Ini, const char *Palavra, const char *Alternativa, L &Lista, P Continua,
              F Campos) {
    // The section name is chosen anew for each n, so a file may mix the two words. The series ends
    // at the first section that fails the test: with numbers 1, 2 and 4 present, two members are
    // read and the fourth section is never looked at.
    for (int n = 1;; ++n) {
        const std::string nome = Numerada(Palavra, n);
        const Leitor s(Ini, Alternativa == nullptr ? nome : SecaoOuAlternativa(Ini, nome, Numerada(Alternativa, n)));
        if (!Continua(s))
            break;
        // The member is added only after the test has passed, so the end of the series leaves no
        // empty member behind. The rows refer to the new member and are used up before the next
        // one is added.
        s.Ler(Campos(Lista.New()));
    }
}

// Writes one section for each member, numbered by its position from 1, which is the numbering
// LerSerie expects. No member is skipped here, unlike in the item sections.
template <class L, class F> void EscreverSerie(Escritor &E, const char *Palavra, L &Lista, F Campos) {
    int n = 0;
    for (auto &m : Lista) {
        E.Secao(Numerada(Palavra, ++n));
        E.Escrever(Campos(m));
    }
}

// Builds the usual stop test for LerSerie: go on while one of the given keys leads to a filled
// value. The names come in as string views, which do not own their text, so pass literals as the
// callers do.
auto Chave(std::initializer_list<std::string_view> Chaves) {
    const Nomes c(Chaves);
    return [c](const Leitor &s) { return Cheio(s.Valor(c)); };
}

// Lets the two observation lists share one table. The item type must bind to TObservacao &, and
// naming that type, as in Obs<TobsFiscoCollectionItem>, yields a plain function that LerSerie and
// EscreverSerie can call.
auto Obs(auto &o) {
    return Observacao(o);
}

} // namespace

// Reads each group independently, so the order of the sections in the file does not matter. A
// single group is mostly read without a test, while a repeated one needs its key fields. Where two
// section names are given, the second is used when the first is missing.
void LerFechamento(const rtl::TMemIniFile &Ini, TNFe &NFe) {
    Leitor(Ini, "Total").Ler(Total(NFe.Total.ICMSTot));
    Leitor(Ini, "ISSQNtot").Ler(ISSQNtot(NFe.Total.ISSQNtot));
    Leitor(Ini, "retTrib").Ler(RetTrib(NFe.Total.retTrib));
    TTransp &t = NFe.Transp;
    Leitor(Ini, SecaoOuAlternativa(Ini, "Transportador", "transp")).Ler(Transportador(t));
    LerSerie(Ini, "Reboque", nullptr, t.Reboque, Chave({"placa"}), Veiculo);
    // Volumes have no single mandatory key, so this loop stands in for LerSerie: a section counts
    // as a volume when at least one of its six fields is filled. A section with only pesoB=12 is
    // kept, and the first one with all six empty ends the list.
    for (int v = 1;; ++v) {
        const Leitor s(Ini, SecaoOuAlternativa(Ini, Numerada("Volume", v), Numerada("vol", v)));
        if (!Cheio(s.Valor({"qVol", "Quantidade"})) && !Cheio(s.Valor({"esp", "Especie"})) &&
            !Cheio(s.Valor({"Marca"})) && !Cheio(s.Valor({"nVol", "Numeracao"})) &&
            !Cheio(s.Valor({"pesoL", "PesoLiquido"})) && !Cheio(s.Valor({"pesoB", "PesoBruto"})))
            break;
        TVolCollectionItem &vol = t.Vol.New();
        // The volume is filled before its seals are looked for, and the reference to it is kept
        // because the inner loop adds the seals to that same member.
        s.Ler(Volume(vol));
        for (int n = 1;; ++n) {
            // Seals carry two numbers, the volume's and their own, and their own starts again at 1
            // in each volume. The second seal of volume 3 is therefore found under 3 and 2.
            const Leitor l(Ini, SecaoOuAlternativa(Ini, Numerada("lacres", v, n), Numerada("Lacre", v, n)));
            const std::string *lacre = l.Valor({"nLacre"});
            if (!Cheio(lacre))
                break;
            // The text is copied into the member, so nothing in the model points into the Leitor,
            // which is gone after this pass.
            vol.Lacres.New().nLacre = *lacre;
        }
    }
    Leitor(Ini, SecaoOuAlternativa(Ini, "Fatura", "fat")).Ler(Fatura(NFe.Cobr.Fat));
    LerSerie(Ini, "Duplicata", "dup", NFe.Cobr.Dup, Chave({"nDup", "Numero"}), Duplicata);
    for (int n = 1;; ++n) {
        const Leitor s(Ini, Numerada("pag", n));
        if (!Cheio(s.Valor({"tPag"})))
            break;
        s.Ler(Pagamento(NFe.pag.New()));
        // Each payment section may carry the change, but only a positive amount replaces the one
        // held. With 5.00 in the first payment and nothing in the second the result stays 5.00;
        // with two positive amounts the later one wins.
        const rtl::Currency troco = rtl::TextoParaValorDef(s.Texto({"vTroco"}));
        if (troco > rtl::Currency())
            NFe.pag.vTroco = troco;
    }
    // These rows have an empty writing name because they are only used for reading.
    // EscreverFechamento writes the same two keys by hand, so a change to one place needs the
    // other.
    Leitor(Ini, "infIntermed")
        .Ler({Texto({"CNPJ"}, "", NFe.infIntermed.CNPJ), Texto({"idCadIntTran"}, "", NFe.infIntermed.idCadIntTran)});
    TInfAdic &adic = NFe.InfAdic;
    Leitor(Ini, SecaoOuAlternativa(Ini, "DadosAdicionais", "infAdic"))
        .Ler({Texto({"infAdFisco", "Fisco"}, "", adic.infAdFisco), Texto({"infCpl", "Complemento"}, "", adic.infCpl)});
    // The numbered InfAdic sections are what the writer produces for this list. They are separate
    // from the unnumbered infAdic section read just above, which holds the two free texts.
    LerSerie(Ini, "obsCont", "InfAdic", adic.obsCont, Chave({"xCampo", "Campo"}), Obs<TobsContCollectionItem>);
    LerSerie(Ini, "obsFisco", nullptr, adic.obsFisco, Chave({"xCampo", "Campo"}), Obs<TobsFiscoCollectionItem>);
    LerSerie(Ini, "procRef", nullptr, adic.procRef, Chave({"nProc"}), Processo);

    // Either state of the group may be the filled one: the writer writes
    // both, so an empty older state must not hide the 4.00 one after it.
    const Leitor exporta(Ini, "exporta");
    if (Cheio(exporta.Valor({"UFembarq"})) || Cheio(exporta.Valor({"UFSaidaPais"})))
        exporta.Ler(Exporta(NFe.exporta));
    // One filled field out of the three is enough to read the group; otherwise the model keeps
    // what it had.
    const Leitor compra(Ini, "compra");
    if (Cheio(compra.Valor({"xNEmp"})) || Cheio(compra.Valor({"xPed"})) || Cheio(compra.Valor({"xCont"})))
        compra.Ler(Compra(NFe.compra));
    TCana &cana = NFe.cana;
    Leitor(Ini, "cana").Ler(Cana(cana));
    // A day without text in dia ends the list, even if its qtde is filled.
    for (int n = 1;; ++n) {
        const Leitor s(Ini, Numerada("forDia", n));
        if (!Cheio(s.Valor({"dia"})))
            break;
        TForDiaCollectionItem &dia = cana.fordia.New();
        s.Ler({InteiroEstrito({"dia"}, "", dia.dia), Valor({"qtde"}, "", dia.qtde)});
    }
    LerSerie(Ini, "deduc", nullptr, cana.deduc, Chave({"xDed"}), [](TDeducCollectionItem &d) {
        return std::vector<Campo>{Texto({"xDed"}, "", d.xDed), Valor({"vDed"}, "", d.vDed)};
    });
    // Reads the group only when its section is there, so a file without it leaves the model's
    // values for the technical responsible as they were.
    if (Ini.SectionExists("infRespTec"))
        Leitor(Ini, "infRespTec").Ler(RespTec(NFe.infRespTec));
}

// Writes the sections in a fixed order. Escritor works as a stream: Secao opens a section and the
// lines that follow belong to it, so each Linha or Escrever must come straight after its own
// Secao.
void EscreverFechamento(Escritor &E, const TNFe &Documento) {
    // The row functions take non-const references because the same rows also serve for reading.
    // Here they may only be read from: the caller's document can be truly const, and changing it
    // through this reference would be undefined behaviour.
    TNFe &NFe = const_cast<TNFe &>(Documento);
    E.Secao("Total");
    E.Escrever(Total(NFe.Total.ICMSTot));
    E.Secao("ISSQNtot");
    E.Escrever(ISSQNtot(NFe.Total.ISSQNtot));
    E.Secao("retTrib");
    E.Escrever(RetTrib(NFe.Total.retTrib));
    TTransp &t = NFe.Transp;
    E.Secao("Transportador");
    E.Escrever(Transportador(t));
    EscreverSerie(E, "Reboque", t.Reboque, Veiculo);
    // Counts the volumes across the whole list, and the inner counter starts again for each one,
    // which gives the pair of numbers that LerFechamento looks for. The reader accepts the word
    // Lacre as its second choice after lacres.
    int v = 0;
    for (TVolCollectionItem &vol : t.Vol) {
        E.Secao(Numerada("Volume", ++v));
        E.Escrever(Volume(vol));
        int n = 0;
        for (const TLacresCollectionItem &l : vol.Lacres) {
            E.Secao(Numerada("Lacre", v, ++n));
            E.Linha("nLacre", l.nLacre);
        }
    }
    E.Secao("Fatura");
    E.Escrever(Fatura(NFe.Cobr.Fat));
    EscreverSerie(E, "Duplicata", NFe.Cobr.Dup, Duplicata);
    // The change goes with the last payment; without payments it has no
    // section that reads it, so it is left out.
    EscreverSerie(E, "pag", NFe.pag, Pagamento);
    // Adds a line to the section that the series above opened last, so no other Secao may come in
    // between. With three payments and a change of 2.50, only the third section gets vTroco.
    if (NFe.pag.Count() > 0)
        E.Linha("vTroco", EscreverValor(NFe.pag.vTroco));
    E.Secao("infIntermed");
    E.Linha("CNPJ", NFe.infIntermed.CNPJ);
    E.Linha("idCadIntTran", NFe.infIntermed.idCadIntTran);
    E.Secao("DadosAdicionais");
    E.Linha("infAdFisco", NFe.InfAdic.infAdFisco);
    E.Linha("infCpl", NFe.InfAdic.infCpl);
    EscreverSerie(E, "InfAdic", NFe.InfAdic.obsCont, Obs<TobsContCollectionItem>);
    EscreverSerie(E, "ObsFisco", NFe.InfAdic.obsFisco, Obs<TobsFiscoCollectionItem>);
    EscreverSerie(E, "procRef", NFe.InfAdic.procRef, Processo);
    // The same test as in reading, so a section that is written is also one the reader accepts. A
    // group that has places but neither state is left out.
    if (!NFe.exporta.UFembarq.empty() || !NFe.exporta.UFSaidaPais.empty()) {
        E.Secao("Exporta");
        E.Escrever(Exporta(NFe.exporta));
    }
    const TCompra &c = NFe.compra;
    if (!c.xNEmp.empty() || !c.xPed.empty() || !c.xCont.empty()) {
        E.Secao("Compra");
        E.Escrever(Compra(NFe.compra));
    }
    E.Secao("cana");
    E.Escrever(Cana(NFe.cana));
    int n = 0;
    for (const TForDiaCollectionItem &d : NFe.cana.fordia) {
        E.Secao(Numerada("forDia", ++n));
        E.Linha("dia", std::to_string(d.dia));
        E.Linha("qtde", EscreverValor(d.qtde));
    }
    // The counter is shared with the days above and has to be reset. After 30 days the deductions
    // would otherwise start at 31, and the reader, which starts at 1, would find none.
    n = 0;
    for (const TDeducCollectionItem &d : NFe.cana.deduc) {
        E.Secao(Numerada("deduc", ++n));
        E.Linha("xDed", d.xDed);
        E.Linha("vDed", EscreverValor(d.vDed));
    }
    E.Secao("infRespTec");
    E.Escrever(RespTec(NFe.infRespTec));
    // This section is written even when the document has no protocol yet, with whatever values the
    // members hold then.
    const TProcNFe &p = NFe.procNFe;
    E.Secao("procNFe");
    E.Linha("tpAmb", TipoAmbienteToStr(p.tpAmb));
    E.Linha("verAplic", p.verAplic);
    E.Linha("chNFe", p.chNFe);
    E.Linha("dhRecbto", EscreverDataHora(p.dhRecbto));
    E.Linha("nProt", p.nProt);
    E.Linha("digVal", p.digVal);
    E.Linha("cStat", std::to_string(p.cStat));
    E.Linha("xMotivo", p.xMotivo);
}

} // namespace nfe::ini
