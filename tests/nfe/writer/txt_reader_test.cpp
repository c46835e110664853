// Every value of a written TXT read back independently: each record's
// fields named by its version's templates and compared with the XML written
// in the same pass, read through libxml2; what the XML carries that no
// record holds is a reviewed list per version, and over the documents every
// record of the templates appears.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "item_fixture.h"
#include "nfe/document/nfe_reader.h"
#include "nfe/writer/txt_layout.h"
#include "test_data.h"
#include "txt_reader.h"
#include "writer_fixture.h"

namespace nfe::testing {
namespace {

class TxtReaderTest : public ItemTest {};

// The XML folds runs of blanks, the TXT keeps them as given.
std::string Blancos(const std::string &Texto) {
    // A blank is kept only after a character that is not a blank, which drops leading ones and
    // cuts a run to one, so at most one remains to be taken off the end. "  A  B " becomes "A B".
    // Tabs and line breaks pass through unchanged.
    std::string saida;
    for (char c : Texto) {
        if (c == ' ' && (saida.empty() || saida.back() == ' '))
            continue;
        saida += c;
    }
    while (!saida.empty() && saida.back() == ' ')
        saida.pop_back();
    return saida;
}

// (upper-cased tag, value) of every element without child elements and of
// every attribute, through XPath; the signature and the protocol are no
// part of the invoice.
std::multiset<std::pair<std::string, std::string>> ValoresDoXml(const std::string &Xml) {
    // Pairs from all groups share one set, so a lookup tells whether a tag has a value somewhere
    // in the invoice, not in which group. Text that does not parse fails the test and gives an
    // empty set; the check is an EXPECT because ASSERT needs a function returning void.
    std::multiset<std::pair<std::string, std::string>> valores;
    xmlDocPtr doc = xmlReadMemory(Xml.data(), static_cast<int>(Xml.size()), "nfe.xml", "UTF-8", XML_PARSE_NONET);
    EXPECT_NE(doc, nullptr) << Xml;
    if (!doc)
        return valores;
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
    // local-name() matches whatever the namespace, so no prefix has to be registered. The first
    // half takes the leaves below infNFe, the second the attributes, including infNFe's own.
    xmlXPathObjectPtr nos =
        xmlXPathEvalExpression(BAD_CAST "//*[local-name()='infNFe']//*[not(*)] | //*[local-name()='infNFe']//@*", ctx);
    // A failed evaluation gives a null result, and a result without nodes may have a null node
    // set, hence both checks before the count is read.
    for (int i = 0; nos && nos->nodesetval && i < nos->nodesetval->nodeNr; ++i) {
        xmlNodePtr no = nos->nodesetval->nodeTab[i];
        xmlChar *texto = xmlNodeGetContent(no);
        // An attribute node begins with the same members as an element node, so its name can be
        // read through xmlNodePtr too.
        std::string nome = reinterpret_cast<const char *>(no->name);
        for (char &c : nome)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // xmlNodeGetContent returns a copy that the caller owns; it is freed once its folded text
        // is in the set.
        valores.emplace(nome, Blancos(texto ? reinterpret_cast<const char *>(texto) : ""));
        xmlFree(texto);
    }
    // The result points at nodes of the document, so the document is freed last.
    xmlXPathFreeObject(nos);
    xmlXPathFreeContext(ctx);
    xmlFreeDoc(doc);
    return valores;
}

// Gathers over several documents: Comparar only inserts, so one Leitura per version shows what its
// documents reached together.
struct Leitura {
    std::set<std::string> Registros;     // every record name met
    std::set<std::string> SemLugarNoTxt; // tags whose XML value no record holds
};

// Compares one document's TXT with its XML; adds what it met to `l`.
void Comparar(const std::string &Versao, const std::string &Xml, const std::string &Txt, const std::string &Id,
              Leitura &l) {
    // Works in two directions. First each filled TXT field is looked up in the XML under its
    // template name, and the pair is kept in noTxt; then each filled XML pair missing from noTxt
    // gives its tag to SemLugarNoTxt. That second result is no failure here: the caller compares
    // it with a reviewed list.
    const TxtFieldNames nomes = TemplateFieldNames(Versao);
    const auto xml = ValoresDoXml(Xml);
    std::set<std::pair<std::string, std::string>> noTxt;
    for (const TxtRecord &r : ReadTxtRecords(Txt)) {
        SCOPED_TRACE(r.Line);
        l.Registros.insert(r.Name);
        const auto campos = nomes.find(r.Name);
        // Both ASSERTs leave Comparar at once: an unknown record has no names to use, and a
        // different field count would pair values with the wrong names. The rest of this document,
        // the second direction included, is then not compared, though the caller's loop goes on to
        // the next one.
        ASSERT_NE(campos, nomes.end());
        ASSERT_EQ(r.Fields.size(), campos->second.size());
        for (std::size_t i = 0; i < r.Fields.size(); ++i) {
            const std::string &nome = campos->second[i];
            // Folded as in ValoresDoXml, or a text with two blanks in a row could not match its
            // XML value.
            const std::string valor = Blancos(r.Fields[i]);
            // Record A's fixed texts are the root's attributes.
            if (nome == "=^ID^") {
                // The pair is kept under ID because ValoresDoXml upper-cases attribute names;
                // without it the Id attribute would be listed as having no place in the TXT.
                EXPECT_EQ(valor, Id);
                noTxt.emplace("ID", valor);
            } else if (nome[0] == '=') {
                // TemplateFieldNames marks a fixed text with a leading "=", so the value gets one
                // too before they are compared.
                EXPECT_EQ("=" + valor, nome);
                if (r.Name == "A")
                    noTxt.emplace("VERSAO", valor);
            } else if (!valor.empty()) {
                // Empty fields do not get here, since they hold no value to look up. count serves
                // as a yes or no: two records with the same tag and value are both satisfied by a
                // single XML element.
                EXPECT_TRUE(xml.count({nome, valor})) << nome << "=" << valor;
                noTxt.emplace(nome, valor);
            }
        }
    }
    // One unmatched value is enough to list its tag. If the XML has a tag with the values 1 and 2
    // and the TXT holds only 1, the tag is listed, although another record does carry it.
    for (const auto &[tag, valor] : xml) {
        if (!valor.empty() && !noTxt.count({tag, valor}))
            l.SemLugarNoTxt.insert(tag);
    }
}

// ---------------------------------------------------------------- documents

void TodoOQuadro(TNFe &n) {
    // Fills the groups outside the items, with two entries in autXML, Lacres and Dup so that
    // repeated records are read as well. Different values matter here: Comparar knows a field only
    // by tag and value, so equal amounts would hide one written in another's place.
    ReferenciarTodos(n);
    PreencherAvulsa(n.Avulsa);
    PreencherLocal(n.Retirada, "RUA DA RETIRADA");
    n.Retirada.xNome = "RETIRADA LTDA";
    PreencherLocal(n.Entrega, "RUA DA ENTREGA");
    n.Entrega.xNome = "ENTREGA LTDA";
    // Fourteen digits make a CNPJ and eleven a CPF, so the two entries cover both kinds.
    n.autXML.New().CNPJCPF = "11222333000181";
    n.autXML.New().CNPJCPF = "11144477735";
    TTransp &t = n.Transp;
    t.modFrete = mfContaEmitente;
    t.Transporta.CNPJCPF = "11222333000181";
    t.Transporta.xNome = "TRANSPORTADORA";
    t.Transporta.IE = "ISENTO";
    t.Transporta.xEnder = "RUA DO FRETE";
    t.Transporta.xMun = "SAO PAULO";
    t.Transporta.UF = "SP";
    t.retTransp.vServ = D(5);
    // A base of 4 at 12 percent gives the 0.48 withheld.
    t.retTransp.vBCRet = D(4);
    t.retTransp.pICMSRet = D(12);
    t.retTransp.vICMSRet = D(0.48);
    t.retTransp.CFOP = "5352";
    t.retTransp.cMunFG = 3550308;
    t.veicTransp.placa = "ABC1234";
    t.veicTransp.UF = "SP";
    t.veicTransp.RNTC = "RNTC1";
    TreboqueCollectionItem &r = t.Reboque.New();
    r.placa = "XYZ9876";
    r.UF = "RJ";
    TVolCollectionItem &v = t.Vol.New();
    v.qVol = 2;
    v.esp = "CAIXA";
    v.marca = "MARCA";
    v.nVol = "V1";
    v.pesoL = D(1.5);
    v.pesoB = D(2.5);
    v.Lacres.New().nLacre = "LACRE1";
    v.Lacres.New().nLacre = "LACRE2";
    n.Cobr.Fat.nFat = "FAT1";
    n.Cobr.Fat.vOrig = D(10);
    n.Cobr.Fat.vLiq = D(10);
    // Two instalments of 5, numbered 001 and 002, add up to the 10 of the bill above.
    for (int i = 1; i <= 2; ++i) {
        TDupCollectionItem &d = n.Cobr.Dup.New();
        d.nDup = "00" + std::to_string(i);
        d.dVenc = At(2030, i, 10);
        d.vDup = D(5);
    }
    n.InfAdic.infAdFisco = "FISCO";
    n.InfAdic.infCpl = "COMPLEMENTO";
    TobsContCollectionItem &oc = n.InfAdic.obsCont.New();
    oc.xCampo = "CAMPO1";
    oc.xTexto = "TEXTO1";
    TobsFiscoCollectionItem &of = n.InfAdic.obsFisco.New();
    of.xCampo = "CAMPO2";
    of.xTexto = "TEXTO2";
    TprocRefCollectionItem &pr = n.InfAdic.procRef.New();
    pr.nProc = "PROC1";
    pr.indProc = ipSEFAZ;
    n.exporta.UFembarq = n.exporta.UFSaidaPais = "SP";
    n.exporta.xLocEmbarq = n.exporta.xLocExporta = "PORTO DE SANTOS";
    n.exporta.xLocDespacho = "CAMPINAS";
    n.compra.xNEmp = "EMPENHO";
    n.compra.xPed = "PEDIDO";
    n.compra.xCont = "CONTRATO";
    CanaCompleta(n);
    n.infRespTec.CNPJ = "11222333000181";
    n.infRespTec.xContato = "CONTATO";
    n.infRespTec.email = "a@b.com";
    n.infRespTec.fone = "1133334444";
    // Seven different amounts: one written under a neighbour's name makes a pair the XML does not
    // have, and the lookup fails.
    n.Total.retTrib.vRetPIS = D(0.1);
    n.Total.retTrib.vRetCOFINS = D(0.2);
    n.Total.retTrib.vRetCSLL = D(0.3);
    n.Total.retTrib.vBCIRRF = D(4);
    n.Total.retTrib.vIRRF = D(0.4);
    n.Total.retTrib.vBCRetPrev = D(5);
    n.Total.retTrib.vRetPrev = D(0.5);
}

// Needs a base that already has an item, since Det[0] is used without being created. The same
// groups are filled for each version, also where its templates have no record for them; the tags
// left over that way belong in that version's SemLugar list.
void TodoOItem(TNFe &n) {
    TProd &p = Prod(n);
    p.EXTIPI = "01";
    p.vFrete = D(1);
    p.vSeg = D(2);
    p.vDesc = D(3);
    p.vOutro = D(4);
    p.xPed = "PED1";
    p.nItemPed = "7";
    p.nFCI = "12345678-1234-1234-1234-123456789012";
    n.Det[0].infAdProd = "ITEM COMPLETO";
    n.Det[0].Imposto.vTotTrib = D(2.5);
    p.NVE.New().NVE = "AA0001";
    p.NVE.New().NVE = "BB0002";
    p.CEST = "2803800";
    p.nRECOPI = "20110608150000001256";
    // adi[0] relies on Importacao leaving at least one entry in adi.
    Importacao(n, tvMaritima).adi[0].nDraw = "210000015";
    TdetExportCollectionItem &e = p.detExport.New();
    e.nDraw = "210000016";
    e.nRE = "210000000001";
    e.chNFe = "35190658716523000119550010000012331473105828";
    e.qExport = D(1);
    TRastroCollectionItem &r = p.rastro.New();
    r.nLote = "L1";
    r.qLote = D(1);
    r.dFab = At(2019, 1, 1);
    r.dVal = At(2020, 1, 1);
    r.cAgreg = "AGREG1";
    TmedCollectionItem &m = Medicamento(n, "1234567890123");
    m.nLote = "L2";
    m.qLote = D(2);
    m.dFab = At(2019, 2, 1);
    m.dVal = At(2021, 1, 1);
    // The shares follow from the base of 10: 2 percent gives the 0.2 of vFCPUFDest, and the 6
    // points between 18 and 12 percent, all of them due to the destination at 100 percent, give
    // the 0.6 of vICMSUFDest. The totals below repeat the item's amounts.
    TICMSUFDest &u = n.Det[0].Imposto.ICMSUFDest;
    u.vBCUFDest = u.vBCFCPUFDest = D(10);
    u.pFCPUFDest = D(2);
    u.pICMSUFDest = D(18);
    u.pICMSInter = D(12);
    u.pICMSInterPart = D(100);
    u.vFCPUFDest = D(0.2);
    u.vICMSUFDest = D(0.6);
    u.vICMSUFRemet = D(0.1);
    n.Total.ICMSTot.vFCPUFDest = D(0.2);
    n.Total.ICMSTot.vICMSUFDest = D(0.6);
    n.Total.ICMSTot.vICMSUFRemet = D(0.1);
    n.Det[0].pDevol = D(100);
    n.Det[0].vIPIDevol = D(1);
    TII &ii = n.Det[0].Imposto.II;
    ii.vBc = D(10);
    ii.vDespAdu = D(1);
    ii.vII = D(2);
    ii.vIOF = D(0.5);
}

// Puts the eleven digits of a CPF in each party, so that records which tell a CPF from a CNPJ are
// met in their CPF form; the other documents bring the CNPJ form.
void ParteComCPF(TNFe &n) {
    n.Emit.CNPJCPF = "12345678909";
    n.Dest.CNPJCPF = "11144477735";
    PreencherLocal(n.Retirada, "RUA A");
    n.Retirada.CNPJCPF = "11144477735";
    PreencherLocal(n.Entrega, "RUA B");
    n.Entrega.CNPJCPF = "11144477735";
    n.Transp.Transporta.CNPJCPF = "11144477735";
    n.Transp.Transporta.xNome = "TRANSPORTADOR";
}

// The CNPJCPF of the base is emptied first, so that idEstrangeiro is the recipient's only
// identification.
void Estrangeiro(TNFe &n) {
    n.Dest.CNPJCPF.clear();
    n.Dest.idEstrangeiro = "AB123";
}

void Arma(TNFe &n) {
    TarmaCollectionItem &a = Prod(n).arma.New();
    a.tpArma = taUsoRestrito;
    a.nSerie = "S1";
    a.nCano = "C1";
    a.descr = "ARMA";
}

// The 45.5 handed to GLP, with 30 and 24.5, makes 100 percent. Other figures also agree with each
// other: 1 x 0.1 gives the 0.1 of CIDE, and 18 percent of 10 the 1.8 of ICMS.
void Combustivel(TNFe &n) {
    TComb &c = GLP(n, 45.5);
    c.pGNn = D(30);
    c.pGNi = D(24.5);
    c.pMixGN = D(12.5);
    c.vPart = D(3);
    c.CODIF = "123";
    c.qTemp = D(1);
    c.CIDE.qBCProd = D(1);
    c.CIDE.vAliqProd = D(0.1);
    c.CIDE.vCIDE = D(0.1);
    c.encerrante.nBico = 1;
    c.encerrante.nBomba = 2;
    c.encerrante.nTanque = 3;
    c.encerrante.vEncIni = D(100);
    c.encerrante.vEncFin = D(110.5);
    // These three groups have to stay filled for 1.10: its list of records that no document fills
    // is empty, so the fuel's ICMS records must appear there.
    c.ICMS.vBCICMS = D(10);
    c.ICMS.vICMS = D(1.8);
    c.ICMS.vBCICMSST = D(12);
    c.ICMS.vICMSST = D(0.4);
    c.ICMSInter.vBCICMSSTDest = D(9);
    c.ICMSInter.vICMSSTDest = D(0.9);
    c.ICMSCons.vBCICMSSTCons = D(8);
    c.ICMSCons.vICMSSTCons = D(0.8);
    c.ICMSCons.UFcons = "RJ";
}

void ServicoComTotais(TNFe &n) {
    TISSQN &iss = Servico(n);
    iss.cSitTrib = ISSQNcSitTribNORMAL;
    // Documents below 3.1 take the service code as four digits without a dot; later ones keep what
    // Servico set.
    if (n.infNFe.Versao() < 3.1)
        iss.cListServ = "1401";
    TISSQNtot &t = n.Total.ISSQNtot;
    t.vServ = D(10);
    t.vBC = D(10);
    t.vISS = D(0.5);
}

// Fills PIS and COFINS together with their ST groups, all by quantity and unit rate or all by base
// and percentage, and leaves the other mode's fields as the base had them. With the CST this
// chooses which records the writer uses.
void Pis(TNFe &n, TnfxCstPis Pis, TnfxCstCofins Cofins, bool Quantidade) {
    TImposto &i = n.Det[0].Imposto;
    i.PIS.CST = Pis;
    i.COFINS.CST = Cofins;
    if (Quantidade) {
        i.PIS.qBCProd = i.COFINS.qBCProd = D(2);
        i.PIS.vAliqProd = i.COFINS.vAliqProd = D(0.5);
        i.PISST.qBCProd = i.COFINSST.qBCProd = D(3);
        i.PISST.vAliqProd = i.COFINSST.vAliqProd = D(0.25);
    } else {
        i.PIS.vBC = i.COFINS.vBC = D(10);
        i.PIS.pPIS = D(1.65);
        i.COFINS.pCOFINS = D(7.6);
        i.PISST.vBc = D(10);
        i.PISST.pPis = D(1.65);
        i.COFINSST.vBC = D(10);
        i.COFINSST.pCOFINS = D(7.6);
    }
    // By value, 10 at 1.65 percent is 0.165, rounded to 0.17, and 10 at 7.6 percent is 0.76. The
    // ST amounts are one cent higher on purpose of the lookup: vPIS and vCOFINS name a field in
    // both groups, and equal amounts could not show that one of them was lost. By quantity the
    // same amounts stay, as only agreement with the XML is tested, not the arithmetic.
    i.PIS.vPIS = D(0.17);
    i.COFINS.vCOFINS = D(0.76);
    i.PISST.vPIS = D(0.18);
    i.COFINSST.vCOFINS = D(0.77);
}

// The seal, producer and class fields are filled in both modes; Quantidade chooses between
// quantity with unit value and base with percentage.
void Ipi(TNFe &n, TnfxCstIpi CST, bool Quantidade) {
    TIPI &i = n.Det[0].Imposto.IPI;
    i.clEnq = "999";
    i.CNPJProd = "11222333000181";
    i.cSelo = "SELO1";
    i.qSelo = 2;
    i.cEnq = "999";
    i.CST = CST;
    if (Quantidade) {
        i.qUnid = D(2);
        i.vUnid = D(0.5);
    } else {
        i.vBC = D(10);
        i.pIPI = D(5);
    }
    // One amount serves both modes. By quantity it is 2 x 0.5; the comparison asks only that TXT
    // and XML carry the same figure.
    i.vIPI = D(1);
}

// Payments brought by the base are removed first, so the card payment is the only one. Paying 12
// with 2 of change leaves 10.
void Pagamentos(TNFe &n) {
    n.pag.Clear();
    TpagCollectionItem &p = n.pag.New();
    p.tPag = fpCartaoCredito;
    p.vPag = D(12);
    p.tpIntegra = tiPagIntegrado;
    p.CNPJ = "11222333000181";
    p.tBand = bcMasterCard;
    p.cAut = "AUT1";
    n.pag.vTroco = D(2);
}

// A recipe rather than an invoice: Base makes a new TNFe and Mudar then fills in the case, so no
// document inherits another's changes. Nome only labels failures.
struct Documento {
    std::string Nome;
    std::function<TNFe()> Base;
    std::function<void(TNFe &)> Mudar;
};

// Gives 33 documents for a version: 16 listed by hand, one for each of 11 CST values and one for
// each of 6 CSOSN values. Only the consumer payments start from NFCe. A case added here can change
// both reviewed lists of a version, since it may reach new records or leave new tags without one.
std::vector<Documento> Documentos(const std::function<TNFe()> &Base, const std::function<TNFe()> &NFCe) {
    std::vector<Documento> d = {
        {"the whole frame and item", Base,
         [](TNFe &n) {
             TodoOQuadro(n);
             TodoOItem(n);
         }},
        {"parties with a CPF", Base, ParteComCPF},
        {"a producer's invoice by CNPJ and a wagon", Base,
         [](TNFe &n) {
             TRefNFP &nfp = n.Ide.NFref.New().RefNFP;
             nfp.cUF = 35;
             nfp.AAMM = "1905";
             nfp.CNPJCPF = "11222333000181";
             nfp.IE = "ISENTO";
             nfp.modelo = "04";
             nfp.nNF = 12;
             n.Transp.vagao = "VAGAO1";
             n.Transp.balsa = "BALSA1";
         }},
        {"a foreign recipient", Base, Estrangeiro},
        {"vehicle", Base, VeiculoCompleto},
        {"weapon", Base, Arma},
        {"fuel", Base, Combustivel},
        {"service", Base, ServicoComTotais},
        {"PIS by value", Base, [](TNFe &n) { Pis(n, pis01, cof01, false); }},
        {"PIS by quantity", Base, [](TNFe &n) { Pis(n, pis03, cof03, true); }},
        {"other PIS by value", Base, [](TNFe &n) { Pis(n, pis99, cof99, false); }},
        {"other PIS by quantity", Base, [](TNFe &n) { Pis(n, pis99, cof99, true); }},
        {"IPI by value", Base, [](TNFe &n) { Ipi(n, ipi00, false); }},
        {"IPI by quantity", Base, [](TNFe &n) { Ipi(n, ipi50, true); }},
        {"IPI not taxed", Base, [](TNFe &n) { Ipi(n, ipi01, false); }},
        {"consumer payments", NFCe, Pagamentos},
    };
    for (TnfxCSTIcms cst : {cst00, cst10, cst20, cst30, cst40, cst51, cst60, cst70, cst90, cstPart10, cstRep41}) {
        // cst is captured by value because the function runs long after this loop has ended.
        // ICMSCheio comes before the CST is set, so the code under test stands whatever the
        // filling left there, and the writer has to pick the fields that belong to it.
        d.push_back({"ICMS " + CSTIcmsToStr(cst), Base, [cst](TNFe &n) {
                         n.Emit.CRT = crtRegimeNormal;
                         TICMS &i = n.Det[0].Imposto.ICMS;
                         ICMSCheio(i);
                         i.CST = cst;
                         if (cst == cstPart10)
                             i.UFST = "SP";
                     }});
    }
    for (TnfxCSOSNIcms csosn : {csosn101, csosn102, csosn201, csosn202, csosn500, csosn900}) {
        // The same scheme under the simplified regime: CRT changes with the code, as CSOSN takes
        // the place of CST there.
        d.push_back({"CSOSN " + CSOSNIcmsToStr(csosn), Base, [csosn](TNFe &n) {
                         n.Emit.CRT = crtSimplesNacional;
                         TICMS &i = n.Det[0].Imposto.ICMS;
                         ICMSCheio(i);
                         i.CSOSN = csosn;
                     }});
    }
    return d;
}

// What one layout version is expected to give. Both sets are compared for equality, so an entry
// that no longer applies fails the test just as a missing one does.
struct Versao {
    std::string Nome;
    std::function<TNFe()> Base, NFCe;
    // XML tags whose values no record of the version holds, reviewed.
    std::set<std::string> SemLugar;
    // Records that no document of the version can fill.
    std::set<std::string> NenhumDocumento;
};

// For each version, writes all its documents, lets Comparar check them one by one while a single
// Leitura gathers what they met, and judges coverage only after the last one. The two traces name
// the version and document in a failure.
TEST_F(TxtReaderTest, EveryValueOfEveryRecordIsTheXmlsAndEveryRecordAppears) {
    const std::vector<Versao> versoes = {
        // ICMS fields and the card's integration kind that came after the
        // templates, and the values of the groups whose records no group's
        // opening brings in: references, CEST, NVE, fuel, RECOPI, the
        // interstate ICMS shares, wagon and ferry, change, export, purchase,
        // cane and the technical responsible. Their records never appear.
        {"4.00",
         Documento400,
         NFCe400,
         {"AAMM",         "BALSA",        "CEST",         "CNPJ",         "CODIF",
          "CPRODANP",     "DESCANP",      "EMAIL",        "HASHCSRT",     "IDCSRT",
          "IE",           "MOD",          "MOTDESICMSST", "NCOO",         "NECF",
          "NNF",          "NRECOPI",      "NVE",          "PFCPDIF",      "PFCPUFDEST",
          "PGLP",         "PGNI",         "PGNN",         "PICMSINTER",   "PICMSINTERPART",
          "PICMSUFDEST",  "QBCPROD",      "QTEMP",        "QTOTANT",      "QTOTGER",
          "QTOTMES",      "REF",          "REFCTE",       "REFNFE",       "SAFRA",
          "SERIE",        "TPINTEGRA",    "UFCONS",       "UFSAIDAPAIS",  "VAGAO",
          "VALIQPROD",    "VBCFCPUFDEST", "VBCUFDEST",    "VCIDE",        "VFCPDIF",
          "VFCPEFET",     "VFCPUFDEST",   "VFOR",         "VICMSSTDESON", "VICMSUFDEST",
          "VICMSUFREMET", "VLIQFOR",      "VPART",        "VTOTDED",      "VTROCO",
          "XCONT",        "XCONTATO",     "XLOCDESPACHO", "XLOCEXPORTA",  "XNEMP",
          "XPED"},
         {"BA02", "BA03", "BA10", "BA13", "BA14", "BA20", "I05a", "I05c", "LA", "LA07", "LB",  "NA",
          "W04c", "W04e", "W04g", "X25a", "X25b", "YA09", "ZA",   "ZB",   "ZC", "ZD01", "ZD07"}},
        // 4.00 groups and fields the writer also writes (and alerts) in
        // 3.10, and the wagon and ferry, whose record is the trailer's.
        {"3.10",
         Documento310,
         NFCe310,
         {"BALSA", "NBICO", "NBOMBA", "NTANQUE", "PFCPSTRET", "PICMSEFET", "PREDBCEFET", "TPINTEGRA", "VAGAO",
          "VBCEFET", "VBCFCPSTRET", "VENCFIN", "VENCINI", "VFCPSTRET", "VICMSEFET", "XNOME"},
         {}},
        // Groups and fields of later layouts the writer also writes (and
        // alerts) in 2.00. The fuel's ICMS records are the 1.10 groups,
        // which no 2.00 document carries.
        {"2.00",
         Documento200,
         Documento200,
         {"BALSA",          "CEST",        "CHNFE",        "DIA",        "MOTDESICMS", "NBICO",
          "NBOMBA",         "NDRAW",       "NRE",          "NRECOPI",    "NTANQUE",    "NVE",
          "PDEVOL",         "PDIF",        "PFCPSTRET",    "PFCPUFDEST", "PICMSEFET",  "PICMSINTER",
          "PICMSINTERPART", "PICMSUFDEST", "PMIXGN",       "PREDBCEFET", "QEXPORT",    "QTDE",
          "QTOTANT",        "QTOTGER",     "QTOTMES",      "REF",        "SAFRA",      "VAGAO",
          "VBCEFET",        "VBCFCPSTRET", "VBCUFDEST",    "VDED",       "VENCFIN",    "VENCINI",
          "VFCPSTRET",      "VFCPUFDEST",  "VFOR",         "VICMS",      "VICMSDIF",   "VICMSEFET",
          "VICMSOP",        "VICMSUFDEST", "VICMSUFREMET", "VIPIDEVOL",  "VLIQFOR",    "VTOTDED",
          "XDED",           "XNOME"},
         {"L109", "L114", "L117"}},
        // 1.10 has no referenced producer invoices, CT-e or coupons, no
        // simplified-regime or later ICMS groups, no fiscal observations.
        {"1.10",
         Documento110,
         Documento110,
         {"AAMM",         "BALSA",      "CEST",       "CHNFE",          "CNPJ",       "CPF",
          "CSOSN",        "CST",        "DIA",        "HSAIENT",        "MOD",        "MODBC",
          "MODBCST",      "MOTDESICMS", "NCOO",       "NDRAW",          "NECF",       "NFCI",
          "NITEMPED",     "NNF",        "NRE",        "NRECOPI",        "NVE",        "ORIG",
          "PBCOP",        "PCREDSN",    "PDEVOL",     "PDIF",           "PFCPSTRET",  "PFCPUFDEST",
          "PICMS",        "PICMSEFET",  "PICMSINTER", "PICMSINTERPART", "PICMSST",    "PICMSUFDEST",
          "PMIXGN",       "PMVAST",     "PREDBC",     "PREDBCEFET",     "PREDBCST",   "QEXPORT",
          "QTDE",         "QTOTANT",    "QTOTGER",    "QTOTMES",        "REF",        "REFCTE",
          "SAFRA",        "SERIE",      "UFST",       "VAGAO",          "VBC",        "VBCEFET",
          "VBCFCPSTRET",  "VBCST",      "VBCSTDEST",  "VBCSTRET",       "VBCUFDEST",  "VCREDICMSSN",
          "VDED",         "VFCPSTRET",  "VFCPUFDEST", "VFOR",           "VICMS",      "VICMSDIF",
          "VICMSEFET",    "VICMSOP",    "VICMSST",    "VICMSSTDEST",    "VICMSSTRET", "VICMSUFDEST",
          "VICMSUFREMET", "VIPIDEVOL",  "VLIQFOR",    "VOUTRO",         "VTOTDED",    "XCAMPO",
          "XDED",         "XNOME",      "XPED",       "XTEXTO"},
         {}},
    };
    for (const Versao &v : versoes) {
        SCOPED_TRACE(v.Nome);
        Leitura l;
        for (const Documento &d : Documentos(v.Base, v.NFCe)) {
            SCOPED_TRACE(d.Nome);
            TNFe n = d.Base();
            d.Mudar(n);
            writer::TGeradorOpcoes o;
            // Makes the writer fill ArquivoFormatoTXT in the pass that writes the XML; both texts
            // then come from the same invoice state.
            o.GerarTXTSimultaneamente = true;
            TNFeW w(n, o);
            // These settings must be in place before GerarXml, which produces both texts at once.
            w.Gerador().Opcoes.RetirarAcentos = false;
            w.SetIdCSRT(1);
            w.SetCSRT("G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO");
            w.GerarXml();
            Comparar(v.Nome, w.Gerador().ArquivoFormatoXML, w.Gerador().ArquivoFormatoTXT, n.infNFe.ID, l);
        }
        std::set<std::string> faltam;
        for (const auto &[nome, campos] : TemplateFieldNames(v.Nome)) {
            (void)campos;
            // The versions are compared as text, which orders them rightly because each has one
            // digit, a dot and two digits. "4.00" and "3.10" are thus excused from a NOTA FISCAL
            // record, while in "2.00" and "1.10" it must appear.
            if (!l.Registros.count(nome) && !(nome == "NOTA FISCAL" && v.Nome >= "3.10"))
                faltam.insert(nome);
        }
        // Equality works both ways: a record that stops appearing fails, and so does one that
        // begins to appear while still listed.
        EXPECT_EQ(faltam, v.NenhumDocumento);
        EXPECT_EQ(l.SemLugarNoTxt, v.SemLugar);
    }
}

// The TXT of the whole frame and item in each version, byte for byte, as
// reviewed by hand against the templates. Written again only on purpose, with
// QUORVEL_REGENERATE_REFERENCE=1.
TEST_F(TxtReaderTest, ReviewedTextsOfEachVersion) {
    const struct {
        const char *Arquivo;
        std::function<TNFe()> Base;
    } versoes[] = {
        {"nfe/writer/txt/whole_4.00.txt", Documento400},
        {"nfe/writer/txt/whole_3.10.txt", Documento310},
        {"nfe/writer/txt/whole_2.00.txt", Documento200},
        {"nfe/writer/txt/whole_1.10.txt", Documento110},
    };
    for (const auto &v : versoes) {
        SCOPED_TRACE(v.Arquivo);
        TNFe n = v.Base();
        // The same filling as the first entry of Documentos, so a change to either function alters
        // these four texts and calls for a new look at the stored files.
        TodoOQuadro(n);
        TodoOItem(n);
        writer::TGeradorOpcoes o;
        o.GerarTXTSimultaneamente = true;
        TNFeW w(n, o);
        w.GerarXml();
        const std::string &txt = w.Gerador().ArquivoFormatoTXT;
        // It is enough that the variable exists, whatever its value. The unnamed stream closes at
        // the end of the statement, so the file is complete before it is read below, and the
        // comparison then meets the text just written. Binary mode keeps the line breaks as the
        // writer made them.
        if (std::getenv("QUORVEL_REGENERATE_REFERENCE"))
            std::ofstream(testsupport::TestDataPath(v.Arquivo), std::ios::binary) << txt;
        EXPECT_EQ(txt, testsupport::ReadTestData(v.Arquivo));
    }
}

// The sample invoices read and written again: their TXT holds their values.
TEST_F(TxtReaderTest, SampleInvoices) {
    const struct {
        const char *Arquivo;
        std::set<std::string> SemLugar;
    } amostras[] = {
        {"nfe/samples/2017nfe_antiga_v310.xml", {}},
        {"nfe/samples/2017protocoled.xml", {}},
        // In 4.00 the records of CEST, the interstate ICMS shares, the
        // purchase and the technical responsible never appear.
        {"nfe/samples/nfce.xml", {"CEST", "CNPJ", "EMAIL", "FONE", "XCONTATO"}},
        {"nfe/samples/nfe_4.0.xml",
         {"CEST", "PFCPUFDEST", "PICMSINTER", "PICMSINTERPART", "PICMSUFDEST", "VBCFCPUFDEST", "VBCUFDEST",
          "VFCPUFDEST", "VICMSUFDEST", "VICMSUFREMET", "XPED"}},
        {"nfe/samples/nfe_layout4.xml", {"CEST"}},
        {"nfe/samples/nfe_layout4_com_prot.xml", {"CEST"}},
        {"nfe/samples/signNFe_modelo_55.xml", {"CEST"}},
        // The intermediary indicator came after the templates.
        {"nfe/supplier/supplier_invoice_authorised.xml", {"CEST", "EMAIL", "FONE", "INDINTERMED", "XCONTATO"}},
    };
    // Each sample goes from XML to TNFe and back to a new XML and TXT. The TXT is compared with
    // the new XML, not with the sample's own text, so a value lost in reading is missing on both
    // sides and not noticed here.
    for (const auto &a : amostras) {
        SCOPED_TRACE(a.Arquivo);
        TNFe n;
        TNFeR leitor(n);
        leitor.Leitor().SetArquivo(testsupport::ReadTestData(a.Arquivo));
        leitor.LerXml();
        writer::TGeradorOpcoes o;
        o.GerarTXTSimultaneamente = true;
        TNFeW w(n, o);
        w.Gerador().Opcoes.RetirarAcentos = false;
        w.GerarXml();
        // Without this an empty TXT would skip the record checks, as there would be nothing to
        // loop over. Being an ASSERT in the test body, it ends the whole test, the remaining
        // samples included.
        ASSERT_FALSE(w.Gerador().ArquivoFormatoTXT.empty());
        Leitura l;
        // The samples have different layouts, so the version comes from the writer and picks the
        // matching templates.
        Comparar(w.Versao(), w.Gerador().ArquivoFormatoXML, w.Gerador().ArquivoFormatoTXT, n.infNFe.ID, l);
        // An empty list is the strictest case: each filled value of that invoice needs a record.
        // Registros is not judged, since a single invoice is not expected to use all the records
        // of its version.
        EXPECT_EQ(l.SemLugarNoTxt, a.SemLugar);
    }
}

} // namespace
} // namespace nfe::testing
