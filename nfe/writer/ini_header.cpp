// The header sections: infNFe, the identification with its referenced
// documents, the issuer, the tax office's own issue, the recipient, the
// pick-up and delivery places and the parties authorised to download.
#include <string>
#include <vector>

#include "nfe/document/code_rules.h"
#include "nfe/writer/ini_parts.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/text_helpers.h"

namespace nfe::ini {

namespace {

// Maps the opening sections of the document between the INI text and the model. LerCabecalho reads
// the version, the identification and the issuer, then settles the state and municipality codes of
// the identification, which may depend on the issuer's address, and goes on to the other parties.
// EscreverCabecalho writes the same groups, mostly from the same rows. Optional groups hang on one
// deciding field, usually the CNPJ or CPF, in both directions. References and authorised parties
// are numbered from 1, and reading stops at the first number without usable content.
std::vector<Campo> Identificacao(TIde &ide, const NFeIniPadroes &p) {
    // Rows with empty braces, cUF and cMunFG, have no reading key: they are only written here, and
    // LerCabecalho works out their values after the issuer is known. hSaiEnt is the opposite, read
    // but never written. The environment and the emission type take their defaults from the
    // caller's settings, while the others are fixed, such as model 65 and series 1.
    return {
        Inteiro({}, "cUF", ide.cUF),
        Inteiro({"cNF", "Codigo"}, "Codigo", ide.cNF),
        Texto({"natOp", "NaturezaOperacao"}, "natOp", ide.natOp),
        Codigo({"indPag", "FormaPag"}, "indPag", ide.indPag, "0", IndicadorPagamentoToStr, StrToIndicadorPagamento),
        Inteiro({"mod", "Modelo"}, "Modelo", ide.modelo, 65),
        Inteiro({"Serie"}, "Serie", ide.serie, 1),
        Inteiro({"nNF", "Numero"}, "nNF", ide.nNF),
        DataHora({"dhEmi", "dEmi", "Emissao"}, "dEmi", ide.dEmi),
        DataHora({"dhSaiEnt", "dSaiEnt", "Saida"}, "dSaiEnt", ide.dSaiEnt),
        DataHora({"hSaiEnt"}, "hSaiEnt", ide.hSaiEnt).SoLeitura(),
        Codigo({"tpNF", "Tipo"}, "tpNF", ide.tpNF, "1", TipoNFeToStr, StrToTipoNFe),
        Codigo({"idDest"}, "idDest", ide.idDest, "1", DestinoOperacaoToStr, StrToDestinoOperacao),
        Inteiro({}, "cMunFG", ide.cMunFG),
        Codigo({"tpAmb"}, "tpAmb", ide.tpAmb, TipoAmbienteToStr(p.tpAmb), TipoAmbienteToStr, StrToTipoAmbiente),
        Codigo({"tpImp"}, "tpImp", ide.tpImp, "1", TipoImpressaoToStr, StrToTipoImpressao),
        Codigo({"tpEmis"}, "tpemis", ide.tpEmis, TipoEmissaoToStr(p.tpEmis), TipoEmissaoToStr, StrToTipoEmissao),
        Codigo({"finNFe", "Finalidade"}, "finNFe", ide.finNFe, "0", FinalidadeNFeToStr, StrToFinalidadeNFe),
        Codigo({"indFinal"}, "indFinal", ide.indFinal, "0", ConsumidorFinalToStr, StrToConsumidorFinal),
        Codigo({"indPres"}, "indPres", ide.indPres, "0", PresencaCompradorToStr, StrToPresencaComprador),
        Codigo({"indIntermed"}, "indIntermed", ide.indIntermed, "", IndIntermedToStr, StrToIndIntermed),
        Codigo({"procEmi"}, "procEmi", ide.procEmi, "0", ProcessoEmissaoToStr, StrToProcessoEmissao),
        Texto({"verProc"}, "verProc", ide.verProc, "DfxNFe"),
        Data({"dhCont"}, "dhCont", ide.dhCont),
        Texto({"xJust"}, "xJust", ide.xJust),
    };
}

// The address rows that the issuer and the recipient share.
void Endereco(std::vector<Campo> &c, TEndereco &e) {
    // Adds to the caller's list instead of returning one, so the address keys end up in the same
    // section as the party's own. None of these names may therefore be used by the issuer or
    // recipient rows.
    c.push_back(Texto({"xLgr", "Logradouro"}, "xLgr", e.xLgr));
    c.push_back(Texto({"nro", "Numero"}, "nro", e.nro));
    // Marks the row pushed just before it, as back() is the last element. Keep the two lines
    // together: a row pushed in between would take the mark instead.
    c.back().Manter = true;
    c.push_back(Texto({"xCpl", "Complemento"}, "xCpl", e.xCpl));
    c.back().Manter = true;
    c.push_back(Texto({"xBairro", "Bairro"}, "xBairro", e.xBairro));
    c.push_back(Inteiro({"cMun", "CidadeCod"}, "cMun", e.cMun));
    c.push_back(Texto({"xMun", "Cidade"}, "xMun", e.xMun));
    c.push_back(Texto({"UF"}, "UF", e.UF));
    c.push_back(Inteiro({"CEP"}, "CEP", e.CEP));
    // The default country code 1058 and the default name BRASIL on the next row belong together,
    // and Local uses the same pair.
    c.push_back(Inteiro({"cPais", "PaisCod"}, "cPais", e.cPais, 1058));
    c.push_back(Texto({"xPais", "Pais"}, "xPais", e.xPais, "BRASIL"));
    c.push_back(Texto({"Fone"}, "Fone", e.fone));
}

// The rows refer to members of emit, so the list must not outlive it. The issuer's document is
// looked up as CNPJ, then CNPJCPF, then CPF, and written as CNPJCPF whichever it is.
std::vector<Campo> Emitente(TEmit &emit) {
    std::vector<Campo> c = {
        Texto({"CNPJ", "CNPJCPF", "CPF"}, "CNPJCPF", emit.CNPJCPF),
        Texto({"xNome", "Razao"}, "xNome", emit.xNome),
        Texto({"xFant", "Fantasia"}, "xFant", emit.xFant),
        Texto({"IE"}, "IE", emit.IE),
        Texto({"IEST"}, "IEST", emit.IEST),
        Texto({"IM"}, "IM", emit.IM),
        Texto({"CNAE"}, "CNAE", emit.CNAE),
        Codigo({"CRT"}, "CRT", emit.CRT, "3", CRTToStr, StrToCRT),
    };
    // The address rows go last and share the Emitente section. Its CidadeCod key thus fills the
    // address here and can also serve LerCabecalho as the municipality of the identification.
    Endereco(c, emit.EnderEmit);
    return c;
}

std::vector<Campo> Avulsa(TAvulsa &a) {
    return {
        Texto({"CNPJ"}, "CNPJ", a.CNPJ), Texto({"xOrgao"}, "xOrgao", a.xOrgao),
        Texto({"matr"}, "matr", a.matr), Texto({"xAgente"}, "xAgente", a.xAgente),
        Texto({"fone"}, "fone", a.fone), Texto({"UF"}, "UF", a.UF),
        Texto({"nDAR"}, "nDAR", a.nDAR), Data({"dEmi"}, "dEmi", a.dEmi),
        Valor({"vDAR"}, "vDAR", a.vDAR), Texto({"repEmi"}, "repEmi", a.repEmi),
        Data({"dPag"}, "dPag", a.dPag),
    };
}

// The condition on idEstrangeiro is worked out when the rows are built, from the value the model
// holds at that moment, so build the rows just before using them. It keeps an empty foreign id out
// of the written section.
std::vector<Campo> Destinatario(TDest &d) {
    std::vector<Campo> c = {
        Texto({"idEstrangeiro"}, "idEstrangeiro", d.idEstrangeiro).Se(!d.idEstrangeiro.empty()),
        Texto({"CNPJ", "CNPJCPF", "CPF"}, "CNPJCPF", d.CNPJCPF),
        Texto({"xNome", "NomeRazao"}, "xNome", d.xNome),
        Codigo({"indIEDest"}, "indIEDest", d.indIEDest, "1", indIEDestToStr, StrToindIEDest),
        Texto({"IE"}, "IE", d.IE),
        Texto({"ISUF"}, "ISUF", d.ISUF),
        Texto({"IM"}, "IM", d.IM),
        Texto({"Email"}, "Email", d.Email),
    };
    Endereco(c, d.EnderDest);
    return c;
}

// The pick-up or delivery place after its CNPJ or CPF.
std::vector<Campo> Local(TLocal &l) {
    // The document number is left out because LerLocal and EscreverLocal need it first, to decide
    // whether the place exists at all.
    return {
        Texto({"xNome"}, "xNome", l.xNome),
        Texto({"xLgr"}, "xLgr", l.xLgr),
        Texto({"nro"}, "nro", l.nro),
        Texto({"xCpl"}, "xCpl", l.xCpl),
        Texto({"xBairro"}, "xBairro", l.xBairro),
        Inteiro({"cMun"}, "cMun", l.cMun),
        Texto({"xMun"}, "xMun", l.xMun),
        Texto({"UF"}, "UF", l.UF),
        Inteiro({"CEP"}, "CEP", l.CEP),
        Inteiro({"cPais", "PaisCod"}, "cPais", l.cPais, 1058),
        Texto({"xPais", "Pais"}, "xPais", l.xPais, "BRASIL"),
        Texto({"Fone"}, "Fone", l.fone),
        Texto({"Email"}, "Email", l.Email),
        Texto({"IE"}, "IE", l.IE),
    };
}

// Reads a place only when it has a document number under one of the three keys. Without one the
// address in the section is ignored and l stays as it was.
void LerLocal(const rtl::TMemIniFile &Ini, const char *Secao, TLocal &l) {
    const Leitor s(Ini, Secao);
    const std::string documento = s.Texto({"CNPJ", "CPF", "CNPJCPF"});
    if (documento.empty())
        return;
    l.CNPJCPF = documento;
    s.Ler(Local(l));
}

// Skips a place without a document number, since LerLocal would not read such a section back. The
// cast is there for the shared rows, and l is only read.
void EscreverLocal(Escritor &E, const char *Secao, const TLocal &Lugar) {
    if (Lugar.CNPJCPF.empty())
        return;
    TLocal &l = const_cast<TLocal &>(Lugar);
    E.Secao(Secao);
    E.Linha("CNPJCPF", l.CNPJCPF);
    E.Escrever(Local(l));
}

// modelo is a number in this kind of note but a text in the producer's note below, so the two
// tables cannot be merged.
std::vector<Campo> NotaModelo1(TRefNF &nf) {
    return {Inteiro({"cUF"}, "cUF", nf.cUF),       Texto({"AAMM"}, "AAMM", nf.AAMM),
            Texto({"CNPJ"}, "CNPJ", nf.CNPJ),      Inteiro({"mod", "Modelo"}, "Modelo", nf.modelo),
            Inteiro({"Serie"}, "Serie", nf.serie), Inteiro({"nNF"}, "nNF", nf.nNF)};
}

// The number may be a CNPJ or a CPF but is written under the key CNPJ. The section still reads
// back as a producer's note because the writer also sets Tipo to NFP.
std::vector<Campo> NotaProdutor(TRefNFP &nfp) {
    return {Inteiro({"cUF"}, "cUF", nfp.cUF),
            Texto({"AAMM"}, "AAMM", nfp.AAMM),
            Texto({"CNPJ", "CPF", "CNPJCPF"}, "CNPJ", nfp.CNPJCPF),
            Texto({"IE"}, "IE", nfp.IE),
            Texto({"mod", "Modelo"}, "Modelo", nfp.modelo),
            Inteiro({"Serie"}, "Serie", nfp.serie),
            Inteiro({"nNF"}, "nNF", nfp.nNF)};
}

// "modelo", the key the writer writes, is read too.
std::vector<Campo> CupomFiscal(TRefECF &ecf) {
    return {Codigo({"mod", "ModECF", "modelo"}, "modelo", ecf.modelo, "", ECFModRefToStr, StrToECFModRef),
            Texto({"nECF"}, "nECF", ecf.nECF), Texto({"nCOO"}, "nCOO", ecf.nCOO)};
}

// The kind of a reference: the "Tipo" in capitals, or the first kind whose
// key is filled; empty when there is none.
std::string TipoReferencia(const Leitor &s) {
    // "FIM" stands for a missing Tipo. A Tipo that is missing, empty or exactly "FIM" does not end
    // the search at once: the kind is then guessed from the filled keys. The result is in
    // capitals, so the writer's "NFe" and "CTe" match the names LerReferencias compares with.
    const std::string tipo = s.Texto({"Tipo"}, "FIM");
    if (!tipo.empty() && tipo != "FIM")
        return rtl::UpperAscii(tipo);
    // The order decides the kind. A producer's note may have both IE and CNPJ, so IE is tested
    // first: a section with both gives NFP, one with CNPJ alone gives NF.
    const struct {
        const char *Chave;
        const char *Tipo;
    } inferidos[] = {{"refNFe", "NFE"}, {"refCTe", "CTE"}, {"nECF", "ECF"}, {"IE", "NFP"}, {"CNPJ", "NF"}};
    for (const auto &i : inferidos) {
        if (!s.Texto({i.Chave}).empty())
            return i.Tipo;
    }
    return "";
}

// Adds one member for each section that has a kind and fills only the part which that kind uses.
// The first section without a kind ends the list.
void LerReferencias(const rtl::TMemIniFile &Ini, TIde &ide) {
    for (int n = 1;; ++n) {
        const Leitor s(Ini, Numerada("NFref", n));
        const std::string tipo = TipoReferencia(s);
        if (tipo.empty())
            break;
        TNFrefCollectionItem &r = ide.NFref.New();
        if (tipo == "NFE") {
            r.refNFe = s.Texto({"refNFe"});
        } else if (tipo == "NF") {
            s.Ler(NotaModelo1(r.RefNF));
        } else if (tipo == "NFP") {
            s.Ler(NotaProdutor(r.RefNFP));
        } else if (tipo == "CTE") {
            r.refCTe = s.Texto({"refCTe"});
        } else if (tipo == "ECF") {
            s.Ler(CupomFiscal(r.RefECF));
        }
    }
}

// Tests for something other than blanks and control characters at the ends of the text. The cast
// to unsigned char matters: where char is signed, accented letters would be negative, compare
// below the space and be trimmed away.
bool Preenchido(const std::string &Texto) {
    return !rtl::TrimWhere(Texto, [](char c) { return static_cast<unsigned char>(c) <= ' '; }).empty();
}

// Every reference that has a kind, numbered without gaps.
void EscreverReferencias(Escritor &E, const TIde &ide) {
    // The member does not store its kind, so it is found from the first filled key field, in the
    // order of the tests below. The counter moves only when a section is opened: of three
    // references with the second one empty, the first and third become numbers 1 and 2.
    int n = 0;
    for (const TNFrefCollectionItem &r : ide.NFref) {
        if (Preenchido(r.refNFe)) {
            E.Secao(Numerada("NFRef", ++n));
            E.Linha("Tipo", "NFe");
            E.Linha("refNFe", r.refNFe);
        } else if (Preenchido(r.RefNF.CNPJ)) {
            E.Secao(Numerada("NFRef", ++n));
            E.Linha("Tipo", "NF");
            E.Escrever(NotaModelo1(const_cast<TRefNF &>(r.RefNF)));
        } else if (Preenchido(r.RefNFP.CNPJCPF)) {
            E.Secao(Numerada("NFRef", ++n));
            E.Linha("Tipo", "NFP");
            E.Escrever(NotaProdutor(const_cast<TRefNFP &>(r.RefNFP)));
        } else if (Preenchido(r.refCTe)) {
            E.Secao(Numerada("NFRef", ++n));
            E.Linha("Tipo", "CTe");
            E.Linha("refCTe", r.refCTe);
        } else if (Preenchido(r.RefECF.nCOO)) {
            E.Secao(Numerada("NFRef", ++n));
            E.Linha("Tipo", "ECF");
            E.Escrever(CupomFiscal(const_cast<TRefECF &>(r.RefECF)));
        }
    }
}

void LerAutorizados(const rtl::TMemIniFile &Ini, TautXMLCollection &autXML) {
    // Each number is tried under the usual name first and then with two digits, as in autXML07 for
    // 7. From 100 on there is no two-digit form to try. Only the digits are kept, so a document
    // number with dots and dashes is stored without them, and one without any digit ends the list.
    for (int n = 1;; ++n) {
        std::string digitos = rtl::SomenteDigitos(Leitor(Ini, Numerada("autXML", n)).Texto({"CNPJ", "CPF", "CNPJCPF"}));
        if (digitos.empty() && n < 100)
            digitos =
                rtl::SomenteDigitos(Leitor(Ini, "autXML" + rtl::ZerosEsquerda(n, 2)).Texto({"CNPJ", "CPF", "CNPJCPF"}));
        if (digitos.empty())
            break;
        autXML.New().CNPJCPF = digitos;
    }
}

// Every party with a digit, numbered without gaps, so that all read back.
void EscreverAutorizados(Escritor &E, const TautXMLCollection &autXML) {
    int n = 0;
    for (const TautXMLCollectionItem &a : autXML) {
        if (rtl::SomenteDigitos(a.CNPJCPF).empty())
            continue;
        E.Secao(Numerada("autXML", ++n));
        E.Linha("CNPJCPF", a.CNPJCPF);
    }
}

} // namespace

// Reads into an existing document and uses Padroes for the version, the environment and the
// emission type when the file does not give them.
void LerCabecalho(const rtl::TMemIniFile &Ini, TNFe &NFe, const NFeIniPadroes &Padroes) {
    const Leitor infNFe(Ini, "infNFe");
    // The default version serves twice: when the key is missing, and as the fallback for text that
    // is not a number.
    if (const std::string *versao = infNFe.Valor({"versao"}))
        NFe.infNFe.SetVersao(static_cast<double>(rtl::TextoParaNumeroDef(*versao, Padroes.Versao)));
    else
        NFe.infNFe.SetVersao(Padroes.Versao);

    TIde &ide = NFe.Ide;
    const Leitor identificacao(Ini, SecaoOuAlternativa(Ini, "Identificacao", "ide"));
    identificacao.Ler(Identificacao(ide, Padroes));
    LerReferencias(Ini, ide);

    const Leitor emitente(Ini, SecaoOuAlternativa(Ini, "Emitente", "emit"));
    // The issuer has to be read before the codes below are settled, because their last resort is
    // the issuer's address.
    emitente.Ler(Emitente(NFe.Emit));
    // The identification's own keys first (where the writer puts them),
    // then the issuer's, then the issuer's state and municipality.
    const TenderEmit &endereco = NFe.Emit.EnderEmit;
    // The first section that has the key decides, even if its value is empty; the state of the
    // issuer's address is passed along as the fallback. With no cUF in either section and an
    // address in SP, the code comes from "SP".
    if (const std::string *v = identificacao.Valor({"cUF"}))
        ide.cUF = LerInteiro(*v, CodigoDaSiglaUF(endereco.UF));
    else if (const std::string *e = emitente.Valor({"cUF"}))
        ide.cUF = LerInteiro(*e, CodigoDaSiglaUF(endereco.UF));
    else
        ide.cUF = CodigoDaSiglaUF(endereco.UF);
    // Works like cUF, with the issuer's CidadeCod accepted as well. If the identification has no
    // cMunFG and the issuer has CidadeCod=3550308, the identification gets 3550308.
    if (const std::string *v = identificacao.Valor({"cMunFG"}))
        ide.cMunFG = LerInteiro(*v, endereco.cMun);
    else if (const std::string *e = emitente.Valor({"cMunFG", "CidadeCod"}))
        ide.cMunFG = LerInteiro(*e, endereco.cMun);
    else
        ide.cMunFG = endereco.cMun;

    const Leitor avulsa(Ini, "Avulsa");
    // A section without a CNPJ is passed over, and the writer leaves the group out on the same
    // test.
    if (!avulsa.Texto({"CNPJ"}).empty())
        avulsa.Ler(Avulsa(NFe.Avulsa));
    Leitor(Ini, SecaoOuAlternativa(Ini, "Destinatario", "dest")).Ler(Destinatario(NFe.Dest));
    LerLocal(Ini, "Retirada", NFe.Retirada);
    LerLocal(Ini, "Entrega", NFe.Entrega);
    LerAutorizados(Ini, NFe.autXML);
}

void EscreverCabecalho(Escritor &E, const TNFe &Documento) {
    // The rows bind to the model for reading too; writing only reads it.
    TNFe &NFe = const_cast<TNFe &>(Documento);
    E.Secao("infNFe");
    E.Linha("Versao", EscreverFlutuante(NFe.infNFe.Versao()));
    E.Linha("ID", NFe.infNFe.ID);

    E.Secao("Identificacao");
    // The rows cannot be built without a set of defaults. They matter for absent keys when
    // reading, so a newly made set is enough here.
    E.Escrever(Identificacao(NFe.Ide, NFeIniPadroes{}));
    EscreverReferencias(E, NFe.Ide);

    E.Secao("Emitente");
    E.Escrever(Emitente(NFe.Emit));
    if (!NFe.Avulsa.CNPJ.empty()) {
        E.Secao("Avulsa");
        E.Escrever(Avulsa(NFe.Avulsa));
    }
    E.Secao("Destinatario");
    E.Escrever(Destinatario(NFe.Dest));
    EscreverLocal(E, "Retirada", NFe.Retirada);
    EscreverLocal(E, "Entrega", NFe.Entrega);
    EscreverAutorizados(E, NFe.autXML);
}

} // namespace nfe::ini
