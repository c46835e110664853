// The reader's entry, its value kinds and the groups before the items.
#include "nfe/document/nfe_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "nfe/document/hidden_markup.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace {

bool Digito(char c) {
    return c >= '0' && c <= '9';
}

// An amount as written: "." and "," both accepted, the last of them the
// decimal separator and the others dropped. Read from the digits, so no
// digit is lost to floating point; rounded to four places, ties to even.
// False when the text is not of that form.
bool ValorDosDigitos(std::string_view texto, rtl::Currency &valor) {
    const std::string_view escrito = texto;
    bool negativo = false;
    if (!texto.empty() && (texto[0] == '-' || texto[0] == '+')) {
        negativo = texto[0] == '-';
        texto.remove_prefix(1);
    }
    const std::size_t separador = std::min(texto.find_last_of(".,"), texto.size());
    // Ten-thousandths, wide enough that no amount of the range can wrap it.
    __int128 bruto = 0;
    int digitos = 0;
    for (std::size_t i = 0; i < separador; ++i) {
        const char c = texto[i];
        if (c == '.' || c == ',')
            continue;
        if (!Digito(c))
            return false;
        if (bruto <= INT64_MAX)
            bruto = bruto * 10 + (c - '0');
        ++digitos;
    }
    bruto *= rtl::Currency::Scale;
    int casas = 0;
    char seguinte = '0'; // the first digit past the fourth place
    bool resto = false;  // anything not zero after it
    for (std::size_t i = separador + 1; i < texto.size(); ++i) {
        const char c = texto[i];
        if (!Digito(c))
            return false;
        ++digitos;
        static constexpr int peso[] = {1000, 100, 10, 1};
        if (casas < 4)
            bruto += (c - '0') * peso[casas];
        else if (casas == 4)
            seguinte = c;
        else
            resto = resto || c != '0';
        ++casas;
    }
    if (digitos == 0)
        return false;
    if (seguinte > '5' || (seguinte == '5' && (resto || bruto % 2 != 0)))
        ++bruto;
    if (bruto > INT64_MAX)
        throw rtl::EConvertError("'" + std::string(escrito) + "' is out of the range of an amount");
    valor = rtl::Currency::FromRaw(negativo ? -static_cast<std::int64_t>(bruto) : static_cast<std::int64_t>(bruto));
    return true;
}

// The first occurrence of `trecho`: memmem leaps over a long text instead
// of stopping at every "<".
std::size_t Procurar(std::string_view texto, std::string_view trecho) {
    const void *p = memmem(texto.data(), texto.size(), trecho.data(), trecho.size());
    return p == nullptr ? std::string_view::npos
                        : static_cast<std::size_t>(static_cast<const char *>(p) - texto.data());
}

// Where the second invoice of a text begins: the start of the second infNFe
// element. What follows the first one up to there (its signature, its
// supplementary group, its protocol) is still the first invoice's. The
// text's size when there is no second one.
std::size_t InicioDaSegundaNota(std::string_view texto) {
    const std::size_t primeira = MarcaDeAbertura(texto, "infNFe", 0);
    if (primeira == std::string_view::npos)
        return texto.size();
    const std::size_t fim = texto.find("</infNFe", primeira);
    if (fim == std::string_view::npos)
        return texto.size();
    return std::min(MarcaDeAbertura(texto, "infNFe", fim), texto.size());
}

} // namespace

bool TNFeR::LerXml() {
    // The text given is the reader's again on every way out, a failure
    // included; meanwhile the reader holds the document without its items,
    // or one item.
    struct Restaurar {
        TLeitor &leitor;
        std::string fonte;
        ~Restaurar() { leitor.SetArquivo(std::move(fonte)); }
    } restaurar{FLeitor, FLeitor.TakeArquivo()};
    // Tags are never taken from comments, processing instructions or CDATA
    // sections, and a text of several invoices reads the first one alone.
    std::string limpo;
    if (TemMarcacaoOculta(restaurar.fonte))
        limpo = TextoSemMarcacaoOculta(restaurar.fonte);
    std::string_view fonte = limpo.empty() ? std::string_view(restaurar.fonte) : std::string_view(limpo);
    fonte = fonte.substr(0, InicioDaSegundaNota(fonte));
    FAspas = fonte.find("versao=\"") != std::string_view::npos ? '"' : '\'';

    // The items run from the first item to the totals. The groups around
    // them are looked up in the text without them: no item holds any of
    // those groups, and so no lookup scans every item again.
    const std::size_t inicio = fonte.find("<det nItem="), fim = Procurar(fonte, "<total");
    const bool temItens = inicio != std::string_view::npos && fim != std::string_view::npos && inicio < fim;
    std::string semItens(fonte.substr(0, temItens ? inicio : fonte.size()));
    if (temItens)
        semItens += fonte.substr(fim);

    FLeitor.SetArquivo(semItens);
    FLeitor.SetGrupo(semItens);
    LerIdentificacao();
    LerIde();
    LerEmitente();
    LerAvulsa();
    LerDestinatario();
    if (Achou(1, "retirada"))
        LerLocal(FNFe.Retirada);
    if (Achou(1, "entrega"))
        LerLocal(FNFe.Entrega);
    LerAutXML();

    FNFe.Det.Clear();
    if (temItens)
        LerItens(fonte.substr(inicio, fim - inicio));

    FLeitor.SetArquivo(std::move(semItens));
    LerTotal();
    LerTransporte();
    LerCobranca();
    LerPagamentos();
    LerInformacoesAdicionais();
    LerExportaCompraCana();
    LerResponsavelTecnico();
    LerAssinatura();
    LerSuplemento();
    LerProtocolo();
    return true;
}

void TNFeR::LerIdentificacao() {
    TInfNFe &inf = FNFe.infNFe;
    inf.ID = FLeitor.rAtributo("Id=", "infNFe").RawText();
    if (inf.ID.find_first_of("0123456789") == std::string::npos)
        throw rtl::Exception("Não encontrei o atributo: Id");

    const std::string versao = FLeitor.rAtributo("versao=", "infNFe").RawText();
    const rtl::Extended valor = rtl::TextoParaNumeroDef(versao, -1);
    if (valor == -1)
        throw rtl::Exception("Não encontrei o atributo: versao");
    inf.SetVersao(static_cast<double>(valor));
    FVersao = inf.Versao();
}

void TNFeR::LerIde() {
    if (!Achou(1, "ide"))
        return;
    TIde &ide = FNFe.Ide;
    ide.cUF = Inteiro("cUF");
    ide.cNF = Inteiro("cNF");
    // A code of zeros is kept apart from a code never read.
    if (ide.cNF == 0)
        ide.cNF = -2;
    ide.natOp = Texto("natOp");
    ide.indPag = Codigo(StrToIndicadorPagamento, "indPag");
    ide.modelo = Inteiro("mod");
    ide.serie = Inteiro("serie");
    ide.nNF = Inteiro("nNF");
    if (Versao3()) {
        ide.dEmi = Data("dhEmi", tcDatHor);
        ide.FusoEmi = FusoLido("dhEmi", ide.dEmi);
        ide.dSaiEnt = Data("dhSaiEnt", tcDatHor);
        ide.FusoSaiEnt = FusoLido("dhSaiEnt", ide.dSaiEnt);
    } else {
        ide.dEmi = Data("dEmi");
        ide.dSaiEnt = Data("dSaiEnt");
        ide.hSaiEnt = Data("hSaiEnt", tcHor);
    }
    ide.tpNF = Codigo(StrToTipoNFe, "tpNF");
    if (Versao3())
        ide.idDest = Codigo(StrToDestinoOperacao, "idDest");
    ide.cMunFG = Inteiro("cMunFG");
    ide.tpImp = Codigo(StrToTipoImpressao, "tpImp");
    ide.tpEmis = Codigo(StrToTipoEmissao, "tpEmis");
    ide.cDV = Inteiro("cDV");
    ide.tpAmb = Codigo(StrToTipoAmbiente, "tpAmb");
    ide.finNFe = Codigo(StrToFinalidadeNFe, "finNFe");
    if (Versao3()) {
        ide.indFinal = Codigo(StrToConsumidorFinal, "indFinal");
        ide.indPres = Codigo(StrToPresencaComprador, "indPres");
    }
    if (Versao4())
        ide.indIntermed = Codigo(StrToIndIntermed, "indIntermed");
    ide.procEmi = Codigo(StrToProcessoEmissao, "procEmi");
    ide.verProc = Texto("verProc");
    ide.dhCont = Data("dhCont", tcDatHor);
    ide.FusoCont = FusoLido("dhCont", ide.dhCont);
    ide.xJust = Texto("xJust");
    LerNFref();
}

void TNFeR::LerNFref() {
    TNFrefCollection &lista = FNFe.Ide.NFref;
    lista.Clear();
    for (int i = 1; Achou(2, "NFref", i); ++i) {
        TNFrefCollectionItem &ref = lista.New();
        ref.refNFe = Esp("refNFe");
        if (!Esp("refNF").empty()) {
            ref.RefNF.cUF = Inteiro("cUF");
            ref.RefNF.AAMM = Esp("AAMM");
            ref.RefNF.CNPJ = Esp("CNPJ");
            ref.RefNF.modelo = Inteiro("mod");
            ref.RefNF.serie = Inteiro("serie");
            ref.RefNF.nNF = Inteiro("nNF");
        }
        if (!Esp("refNFP").empty()) {
            ref.RefNFP.cUF = Inteiro("cUF");
            ref.RefNFP.AAMM = Esp("AAMM");
            ref.RefNFP.CNPJCPF = FLeitor.rCampoCNPJCPF();
            ref.RefNFP.IE = Esp("IE");
            ref.RefNFP.modelo = std::to_string(Inteiro("mod"));
            ref.RefNFP.serie = Inteiro("serie");
            ref.RefNFP.nNF = Inteiro("nNF");
        }
        ref.refCTe = Esp("refCTe");
        ref.RefECF.modelo = Codigo(StrToECFModRef, "mod");
        ref.RefECF.nECF = Texto("nECF");
        ref.RefECF.nCOO = Texto("nCOO");
    }
}

void TNFeR::LerEmitente() {
    if (!Achou(1, "emit"))
        return;
    TEmit &emit = FNFe.Emit;
    emit.CNPJCPF = FLeitor.rCampoCNPJCPF();
    emit.xNome = Texto("xNome");
    emit.xFant = Texto("xFant");
    emit.IE = Texto("IE");
    emit.IEST = Texto("IEST");
    emit.IM = Texto("IM");
    emit.CNAE = Texto("CNAE");
    emit.CRT = Codigo(StrToCRT, "CRT");
    if (Achou(2, "enderEmit"))
        LerEndereco(emit.EnderEmit);
}

void TNFeR::LerAvulsa() {
    if (!Achou(1, "avulsa"))
        return;
    TAvulsa &avulsa = FNFe.Avulsa;
    avulsa.CNPJ = Texto("CNPJ");
    avulsa.xOrgao = Texto("xOrgao");
    avulsa.matr = Texto("matr");
    avulsa.xAgente = Texto("xAgente");
    avulsa.fone = Texto("fone");
    avulsa.UF = Texto("UF");
    avulsa.nDAR = Texto("nDAR");
    avulsa.dEmi = Data("dEmi");
    avulsa.vDAR = Valor("vDAR");
    avulsa.repEmi = Texto("repEmi");
    avulsa.dPag = Data("dPag");
}

void TNFeR::LerDestinatario() {
    TDest &dest = FNFe.Dest;
    if (!Achou(1, "dest")) {
        // An invoice without a receiver is one to a non-contributor.
        dest.indIEDest = inNaoContribuinte;
        return;
    }
    dest.CNPJCPF = FLeitor.rCampoCNPJCPF();
    if (Versao3())
        dest.idEstrangeiro = Texto("idEstrangeiro");
    dest.xNome = Texto("xNome");
    if (Versao3())
        dest.indIEDest = Codigo(StrToindIEDest, "indIEDest");
    dest.IE = Texto("IE");
    dest.ISUF = Texto("ISUF");
    if (Versao3())
        dest.IM = Texto("IM");
    dest.Email = Texto("email");
    if (Achou(2, "enderDest"))
        LerEndereco(dest.EnderDest);
}

// The street address that the issuer's and receiver's addresses and the
// pick-up and delivery places have alike.
template <class Endereco> void TNFeR::LerLogradouro(Endereco &ender) {
    ender.xLgr = Texto("xLgr");
    ender.nro = Texto("nro");
    ender.xCpl = Texto("xCpl");
    ender.xBairro = Texto("xBairro");
    ender.cMun = Inteiro("cMun");
    ender.xMun = Texto("xMun");
    ender.UF = Texto("UF");
    ender.CEP = Inteiro("CEP");
    ender.cPais = Inteiro("cPais");
    ender.xPais = Texto("xPais");
    ender.fone = Texto("fone");
}

// The issuer's and the receiver's addresses: a document that names no
// country is a Brazilian one.
void TNFeR::LerEndereco(TEndereco &ender) {
    LerLogradouro(ender);
    if (ender.cPais == 0)
        ender.cPais = 1058;
    if (ender.xPais.empty())
        ender.xPais = "BRASIL";
}

// The pick-up and delivery places carry no country default.
void TNFeR::LerLocal(TLocal &local) {
    local.CNPJCPF = FLeitor.rCampoCNPJCPF();
    local.xNome = Texto("xNome");
    LerLogradouro(local);
    local.Email = Texto("email");
    local.IE = Texto("IE");
}

void TNFeR::LerAutXML() {
    FNFe.autXML.Clear();
    for (int i = 1; Achou(1, "autXML", i); ++i)
        FNFe.autXML.New().CNPJCPF = FLeitor.rCampoCNPJCPF();
}

std::string TNFeR::Texto(std::string_view Tag) {
    return FLeitor.rCampo(tcStr, Tag).RawText();
}

std::string TNFeR::Esp(std::string_view Tag) {
    return FLeitor.rCampo(tcEsp, Tag).RawText();
}

int TNFeR::Inteiro(std::string_view Tag) {
    return static_cast<int>(FLeitor.rCampo(tcInt, Tag).RawInteger());
}

rtl::TDateTime TNFeR::Data(std::string_view Tag, TnfxTipoCampo Tipo) {
    const FieldValue v = FLeitor.rCampo(Tipo, Tag);
    return v.kind() == FieldValue::Kind::DateTime ? v.RawFloat() : 0;
}

TFusoHorarioLido TNFeR::FusoLido(std::string_view Tag, rtl::TDateTime Valor) {
    // The offset "±HH:MM" that ends the text, as the writer writes it.
    const std::string texto = Esp(Tag);
    const std::string_view fim = std::string_view(texto).substr(texto.size() < 6 ? 0 : texto.size() - 6);
    const bool fuso = fim.size() == 6 && (fim[0] == '+' || fim[0] == '-') && Digito(fim[1]) && Digito(fim[2]) &&
                      fim[3] == ':' && Digito(fim[4]) && Digito(fim[5]);
    return TFusoHorarioLido{Valor, fuso ? std::string(fim) : std::string()};
}

rtl::Currency TNFeR::Valor(std::string_view Tag) {
    // The content comes trimmed.
    const std::string texto = Esp(Tag);
    rtl::Currency valor;
    if (texto.empty() || ValorDosDigitos(texto, valor))
        return valor;
    // Other forms the number reader takes (an exponent): through floating point.
    const rtl::Extended numero = rtl::TextoParaNumeroDef(texto, 0);
    const rtl::Extended escalado = std::nearbyint(numero * rtl::Currency::Scale);
    if (!std::isfinite(escalado))
        return {};
    if (std::fabs(escalado) >= 9.2e18L)
        throw rtl::EConvertError("'" + texto + "' is out of the range of an amount");
    return rtl::Currency::FromRaw(static_cast<std::int64_t>(escalado));
}

double TNFeR::Decimal(std::string_view Tag) {
    return static_cast<double>(rtl::TextoParaNumeroDef(Esp(Tag), 0));
}

} // namespace nfe
