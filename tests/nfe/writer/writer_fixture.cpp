/*
 * Builds sample invoices, writes them as XML and checks the output. Documento400 is the root of
 * the builders: the others copy its result and change what their model or layout needs, so an edit
 * there reaches them too. VerificarCasos makes a fresh document for each case, passes it through
 * Escrever to the writer and queries the text through Xml. WriterTest saves and restores the
 * time-zone configuration around a test, because that object is shared by the whole process.
 */
#include "writer_fixture.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <stdexcept>

#include "sample_invoice.h"

namespace nfe::testing {

rtl::TDateTime At(int y, int m, int d, int h, int mi, int s) {
    return rtl::ComposeDateTime(rtl::EncodeDate(y, m, d), rtl::EncodeTime(h, mi, s, 0));
}

TNFe Documento400() {
    TNFe n;
    FillSampleInvoice(n);
    n.Emit.EnderEmit.fone = "(11) 3333-4444";

    TDest &dest = n.Dest;
    dest.CNPJCPF = "06929383000163";
    dest.xNome = "CLIENTE DE TESTES";
    dest.EnderDest.xLgr = "AVENIDA CENTRAL";
    dest.EnderDest.nro = "2000";
    dest.EnderDest.xBairro = "BELA VISTA";
    dest.EnderDest.cMun = 3550308;
    dest.EnderDest.xMun = "SAO PAULO";
    dest.EnderDest.UF = "SP";
    dest.EnderDest.CEP = 1310100;
    dest.indIEDest = inNaoContribuinte;

    // The totals and the payment below are plain constants that match this single item. A test
    // that adds another item has to raise them itself.
    ItemFixo(n);
    TICMSTot &tot = n.Total.ICMSTot;
    tot.vBC = tot.vProd = tot.vNF = rtl::Currency::FromInt(10);
    // Raw currency values count ten-thousandths, so 18000 is 1.80, which is 18% of the 10.00 base.
    tot.vICMS = rtl::Currency::FromRaw(18000);
    TpagCollectionItem &pag = n.pag.New();
    pag.tPag = fpDinheiro;
    pag.vPag = rtl::Currency::FromInt(10);
    return n;
}

TDetCollectionItem &ItemFixo(TNFe &NFe) {
    TDetCollectionItem &det = NFe.Det.New();
    TProd &p = det.Prod;
    // Count is read after New, so it already includes this item: the first one is numbered 1.
    p.nItem = NFe.Det.Count();
    p.cProd = "1";
    p.xProd = "CADERNO";
    p.NCM = "48202000";
    p.CFOP = "5102";
    p.uCom = p.uTrib = "UN";
    p.qCom = p.qTrib = rtl::Currency::FromInt(1);
    p.vUnCom = p.vUnTrib = 10;
    p.vProd = rtl::Currency::FromInt(10);
    p.IndTot = itSomaTotalNFe;
    TICMS &icms = det.Imposto.ICMS;
    icms.orig = oeNacional;
    icms.CST = cst00;
    icms.modBC = dbiValorOperacao;
    icms.vBC = rtl::Currency::FromInt(10);
    icms.pICMS = rtl::Currency::FromInt(18);
    icms.vICMS = rtl::Currency::FromRaw(18000);
    det.Imposto.PIS.CST = pis07;
    det.Imposto.COFINS.CST = cof07;
    return det;
}

TNFe NFCe400() {
    TNFe n = Documento400();
    n.Ide.modelo = 65;
    n.Ide.tpImp = tiNFCe;
    n.Ide.indFinal = cfConsumidorFinal;
    n.Ide.indPres = pcPresencial;
    // Replacing the whole TDest drops the company's identification, address and indIEDest in one
    // step. The country has to be set after it, or it would be lost too.
    n.Dest = TDest();
    n.Dest.EnderDest.cPais = 1058;
    n.Dest.EnderDest.xPais = "BRASIL";
    return n;
}

namespace {

// What both models' 3.10 documents change from their 4.00 base.
void Layout310(TNFe &NFe) {
    NFe.infNFe.SetVersao(3.10);
    NFe.Ide.dEmi = At(2017, 6, 10, 9, 30, 15);
    NFe.Ide.indPag = ipVista;
}

} // namespace

TNFe Documento310() {
    TNFe n = Documento400();
    Layout310(n);
    n.pag.Clear();
    return n;
}

TNFe NFCe310() {
    // Starts from the 4.00 NFC-e and keeps its cash payment, unlike Documento310, which clears the
    // payments.
    TNFe n = NFCe400();
    Layout310(n);
    return n;
}

TNFe Documento200() {
    TNFe n = Documento400();
    n.infNFe.SetVersao(2.0);
    // At without a time gives midnight, so the exit time of 14:05 travels separately in hSaiEnt.
    n.Ide.dEmi = At(2012, 5, 20);
    n.Ide.dSaiEnt = At(2012, 5, 21);
    n.Ide.hSaiEnt = rtl::EncodeTime(14, 5, 0, 0);
    n.Ide.indPag = ipPrazo;
    n.Dest.IE = "ISENTO";
    n.pag.Clear();
    return n;
}

void PreencherLocal(TLocal &Lugar, const std::string &xLgr) {
    Lugar.CNPJCPF = "11222333000181";
    Lugar.xLgr = xLgr;
    Lugar.nro = "1";
    Lugar.xBairro = "CENTRO";
    Lugar.cMun = 3550308;
    Lugar.xMun = "SAO PAULO";
    Lugar.UF = "SP";
}

void PreencherAvulsa(TAvulsa &a) {
    a.CNPJ = "11222333000181";
    a.xOrgao = "SECRETARIA DA FAZENDA";
    a.matr = "12345";
    a.xAgente = "AGENTE FISCAL";
    a.fone = "1133334444";
    a.UF = "SP";
    a.nDAR = "987";
    a.dEmi = At(2019, 6, 1);
    a.vDAR = rtl::Currency::FromRaw(100000);
    a.repEmi = "POSTO FISCAL CENTRO";
    a.dPag = At(2019, 6, 2);
}

void Assinar(TNFe &NFe) {
    NFe.signature.DigestValue = "QUJDRA==";
    NFe.signature.SignatureValue = "RUZHSA==";
    NFe.signature.X509Certificate = "SUpLTA==";
}

void Autorizar(TNFe &NFe, const std::string &Chave) {
    TProcNFe &p = NFe.procNFe;
    // The environment and the receipt time come from the document, so set Ide before calling this.
    p.tpAmb = NFe.Ide.tpAmb;
    p.verAplic = "SP_NFE_PL009_V4";
    p.chNFe = Chave;
    // A TDateTime counts days, so 1.0 / 24 adds one hour: an issue at 09:30:15 is received at
    // 10:30:15.
    p.dhRecbto = NFe.Ide.dEmi + 1.0 / 24;
    p.nProt = "135190000123456";
    // The same text that Assinar puts in DigestValue, so a document given both carries matching
    // digests.
    p.digVal = "QUJDRA==";
    p.cStat = 100;
    p.xMotivo = "Autorizado o uso da NF-e";
}

Xml::Xml(const std::string &Texto) {
    // The parser may not use the network and prints no messages of its own. A failure shows only
    // as the null result tested below.
    FDoc = xmlReadMemory(Texto.data(), static_cast<int>(Texto.size()), "written.xml", nullptr,
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // When this throws, the destructor does not run, but there is no document to free either.
    if (FDoc == nullptr)
        throw std::runtime_error("not well-formed: " + Texto);
}

Xml::~Xml() {
    xmlFreeDoc(static_cast<xmlDocPtr>(FDoc));
}

std::string Xml::operator()(const std::string &Expressao) const {
    xmlXPathContextPtr ctx = xmlXPathNewContext(static_cast<xmlDocPtr>(FDoc));
    // XPath 1.0 has no default namespace, so an element name without the "n:" prefix would match
    // nothing in the NF-e namespace.
    xmlXPathRegisterNs(ctx, BAD_CAST "n", BAD_CAST "http://www.portalfiscal.inf.br/nfe");
    xmlXPathObjectPtr valor = xmlXPathEvalExpression(BAD_CAST Expressao.c_str(), ctx);
    xmlXPathFreeContext(ctx);
    if (valor == nullptr)
        throw std::runtime_error("bad XPath: " + Expressao);
    // A node set is converted through its first node, and an empty set gives an empty string. An
    // absent element and an empty one therefore look the same; use count() to tell them apart.
    xmlChar *texto = xmlXPathCastToString(valor);
    std::string resultado(reinterpret_cast<const char *>(texto));
    xmlFree(texto);
    xmlXPathFreeObject(valor);
    return resultado;
}

void WriterTest::SetUp() {
    // The copy must be taken before the mode changes, or TearDown would put back the test's own
    // mode.
    FSaved.Assign(FusoHorarioCompartilhado());
    FusoHorarioCompartilhado().SetModoDeteccao(tzTabela);
}

void WriterTest::TearDown() {
    FusoHorarioCompartilhado().Assign(FSaved);
}

Escrito Escrever(TNFe &NFe, writer::TGeradorOpcoes Opcoes, bool RetirarAcentos) {
    TNFeW w(NFe, std::move(Opcoes));
    // These two assignments come after the caller's options were moved in, so they override any
    // alert format or accent setting given in Opcoes.
    w.Gerador().Opcoes.FormatoAlerta = FormatoCurto;
    w.Gerador().Opcoes.RetirarAcentos = RetirarAcentos;
    const bool ok = w.GerarXml();
    return {ok, w.Gerador().ArquivoFormatoXML, w.Gerador().ListaDeAlertas};
}

void VerificarCasos(const std::vector<Caso> &Casos) {
    for (const Caso &caso : Casos) {
        SCOPED_TRACE(caso.Nome);
        TNFe nfe = caso.Base();
        writer::TGeradorOpcoes opcoes;
        // Mudar may be left empty, in which case the base document is written unchanged.
        if (caso.Mudar)
            caso.Mudar(nfe, opcoes);
        const Escrito e = Escrever(nfe, opcoes);
        EXPECT_EQ(e.Alertas, caso.Alertas);
        // Success is expected exactly when the case lists no alerts.
        EXPECT_EQ(e.Ok, caso.Alertas.empty());
        // Text that is not well-formed throws here, which leaves the function and skips the
        // remaining cases.
        const Xml xml(e.XML);
        for (const auto &[expressao, valor] : caso.Espera)
            EXPECT_EQ(xml(expressao), valor) << expressao << "\n" << e.XML;
    }
}

// The keys share issuer, series and number. They differ in the model digits, 55 for the NF-e and
// 57 for the CT-e, and in the final check digit. The extern declarations in the header give these
// constants external linkage.
const std::string ChaveNFeReferida = "35190658716523000119550010000012331473105828";
const std::string ChaveCTeReferida = "35190658716523000119570010000012331473105825";

void ReferenciarTodos(TNFe &NFe) {
    // Each kind of reference gets its own NFref entry, so one call appends five entries, in the
    // order written here.
    NFe.Ide.NFref.New().refNFe = ChaveNFeReferida;
    TRefNF &nf = NFe.Ide.NFref.New().RefNF;
    nf.cUF = 35;
    nf.AAMM = "1905";
    nf.CNPJ = "11222333000181";
    nf.modelo = 1;
    nf.serie = 1;
    nf.nNF = 10;
    TRefNFP &nfp = NFe.Ide.NFref.New().RefNFP;
    nfp.cUF = 35;
    nfp.AAMM = "1905";
    nfp.CNPJCPF = "11144477735";
    nfp.IE = "ISENTO";
    nfp.modelo = "04";
    nfp.serie = 0;
    nfp.nNF = 11;
    NFe.Ide.NFref.New().refCTe = ChaveCTeReferida;
    TRefECF &ecf = NFe.Ide.NFref.New().RefECF;
    ecf.modelo = ECFModRef2D;
    ecf.nECF = "1";
    ecf.nCOO = "123";
}

} // namespace nfe::testing
