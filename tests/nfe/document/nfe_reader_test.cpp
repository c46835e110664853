/*
 * Checks how invoice XML becomes a TNFe, both from whole sample files and from small fragments
 * that Doc and Item wrap into an invoice. Ler and Lido put a text into the reader, run it and hand
 * back the filled model; other tests go through SetXMLString on the model or load a file from
 * disk. Three kinds of proof are used: literal values, a second reading of the same bytes by
 * libxml2 (LeComoOLibxml over the Xml class), and DiferencasDeModelo, which must return an empty
 * text for two models that should be equal. Many tests fill the document before reading, because
 * what an absent group leaves alone matters as much as what a present one writes.
 */
#include "nfe/document/nfe_reader.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <vector>

#include "model_text.h"
#include "nfe/document/payment_codes.h"
#include "nfe/document/time_zones.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/exceptions.h"
#include "test_data.h"
#include "xml_schema_check.h"

namespace nfe {

using rtl::Currency;

namespace {

// The digits alone: the Id attribute and infNFe.ID put NFe in front of them, so comparisons with
// the ID add that prefix.
const char Chave[] = "35240312845367000195550010000045121482139761";
// Several tests depend on the exact content of this invoice: its three items, its accented
// letters, its protocol, and the tags after which the comment and CDATA cases insert their text.
// Changing the file means checking all of them.
const char Fornecedor[] = "nfe/supplier/supplier_invoice_authorised.xml";

// Every invoice of the repository: bare, signed, wrapped with its protocol,
// a consumer invoice, layout 3.10, and the supplier invoice made for these tests.
const char *const Notas[] = {"nfe/samples/nfe_layout4.xml",
                             "nfe/samples/nfe_layout4_com_prot.xml",
                             "nfe/samples/2017protocoled.xml",
                             "nfe/samples/nfe_4.0.xml",
                             "nfe/samples/nfce.xml",
                             "nfe/samples/2017nfe_antiga_v310.xml",
                             "nfe/samples/signNFe_modelo_55.xml",
                             Fornecedor};

// The raw count is in ten-thousandths, so C(10000) is 1.00 and C(2053800) is 205.38.
Currency C(std::int64_t raw) {
    return Currency::FromRaw(raw);
}

// A clock time as written, with no offset. The time defaults to midnight, so Em(2009, 5, 4) also
// equals a value read from a date alone.
rtl::TDateTime Em(int y, int m, int d, int h = 0, int n = 0, int s = 0) {
    return rtl::ComposeDateTime(rtl::EncodeDate(y, m, d), rtl::EncodeTime(h, n, s, 0));
}

// Reads `texto` as the document set does: through the reader's own tag reader.
void Ler(TNFe &nfe, const std::string &texto) {
    // The reader writes into the document it is given and does not start by clearing it, which is
    // why tests can fill `nfe` first and see what survives. A failed expectation here does not end
    // the calling test.
    TNFeR leitor(nfe);
    leitor.Leitor().SetArquivo(texto);
    EXPECT_TRUE(leitor.LerXml());
    EXPECT_EQ(leitor.Leitor().Arquivo(), texto); // the source is back after the items
}

std::unique_ptr<TNFe> Lido(const std::string &texto) {
    // Starts from a new document, so a value the text does not carry shows what the reader or the
    // model gives by default.
    auto nfe = std::make_unique<TNFe>();
    Ler(*nfe, texto);
    return nfe;
}

// A document of layout `versao` holding `corpo` inside infNFe.
std::string Doc(const std::string &corpo, const std::string &versao = "4.00") {
    // Nothing is escaped or checked: `corpo` must already be XML, and `versao` goes in as given,
    // so that tests can also pass a version that is no number or is negative.
    return std::string("<NFe><infNFe Id=\"NFe") + Chave + "\" versao=\"" + versao + "\">" + corpo + "</infNFe></NFe>";
}

// The reader cuts the items only when a total follows them, so callers that expect items put a
// total element after the last one.
std::string Item(int n, const std::string &conteudo) {
    return "<det nItem=\"" + std::to_string(n) + "\">" + conteudo + "</det>";
}

// libxml2 as the independent reading: elements by local name, whatever
// their namespace.
class Xml {
public:
    // The document is parsed before the context is made from it; the order of the two fields at
    // the end of the class guarantees this, since members are initialised as declared. A text that
    // is not well-formed leaves both null, so Valido must be asked before any search.
    // XML_PARSE_NONET keeps the parser off the network.
    explicit Xml(const std::string &texto)
        : FDoc(xmlReadMemory(texto.data(), static_cast<int>(texto.size()), "nfe.xml", nullptr, XML_PARSE_NONET)),
          FCtx(FDoc ? xmlXPathNewContext(FDoc) : nullptr) {}
    ~Xml() {
        // The context refers to the document and so goes first. Both calls accept the null
        // pointers of a text that did not parse.
        xmlXPathFreeContext(FCtx);
        xmlFreeDoc(FDoc);
    }
    bool Valido() const { return FDoc != nullptr; }

    // "a/b" finds every b child of every a anywhere below `contexto`.
    std::vector<xmlNodePtr> Todos(const std::string &caminho, xmlNodePtr contexto = nullptr) {
        std::string xpath = contexto ? "." : "";
        for (std::size_t p = 0, primeiro = 1; p <= caminho.size(); primeiro = 0) {
            // At the last step find returns npos, which min cuts to the length. p then becomes
            // length + 1 and ends the loop. For "cobr/dup", q is 4 and then 8.
            const std::size_t q = std::min(caminho.find('/', p), caminho.size());
            const std::string nome = caminho.substr(p, q - p);
            xpath += primeiro ? "//*" : "/*";
            if (nome != "*")
                xpath += "[local-name()='" + nome + "']";
            p = q + 1;
        }
        // The context object is reused between calls, so its node is set each time and never left
        // over from the previous search.
        FCtx->node = contexto ? contexto : xmlDocGetRootElement(FDoc);
        xmlXPathObjectPtr r = xmlXPathEvalExpression(BAD_CAST xpath.c_str(), FCtx);
        std::vector<xmlNodePtr> nos;
        for (int i = 0; r && r->nodesetval && i < r->nodesetval->nodeNr; ++i)
            nos.push_back(r->nodesetval->nodeTab[i]);
        // This frees the result but not the nodes, which belong to the document. The returned
        // pointers are good only while this Xml object lives.
        xmlXPathFreeObject(r);
        return nos;
    }
    std::string Texto(const std::string &caminho, xmlNodePtr contexto = nullptr) {
        // Gives the text of the first match, or an empty text when there is none. An absent
        // element and an empty one therefore look the same to the caller.
        const auto nos = Todos(caminho, contexto);
        if (nos.empty())
            return {};
        // libxml2 allocates this text for the caller, so it is copied into a string and then
        // released with xmlFree.
        xmlChar *c = xmlNodeGetContent(nos[0]);
        std::string s = reinterpret_cast<const char *>(c);
        xmlFree(c);
        return s;
    }
    std::string Atributo(xmlNodePtr no, const char *nome) {
        xmlChar *v = xmlGetProp(no, BAD_CAST nome);
        // A missing attribute comes back as null and is turned into an empty text.
        std::string s = v ? reinterpret_cast<const char *>(v) : "";
        xmlFree(v);
        return s;
    }

private:
    xmlDocPtr FDoc;
    xmlXPathContextPtr FCtx;
};

Currency Valor(const std::string &texto) {
    // The invariant settings make the point the decimal separator whatever the machine's locale,
    // as the XML writes it.
    return rtl::StrToCurr(texto, rtl::TFormatSettings::Invariant());
}

rtl::TDateTime Dia(const std::string &texto) {
    // Cuts fixed positions out of yyyy-mm-dd: "2024-05-01" gives 2024, 5 and 1, and anything after
    // the day is ignored. The date must be there, because stoi throws on an empty text.
    return rtl::EncodeDate(std::stoi(texto.substr(0, 4)), std::stoi(texto.substr(5, 2)), std::stoi(texto.substr(8, 2)));
}

// The values a purchase is made of, as libxml2 reads them from `bytes`.
void LeComoOLibxml(const TNFe &nfe, const std::string &bytes) {
    Xml xml(bytes);
    // The fatal assertions return from this function only; the calling test goes on with its next
    // step.
    ASSERT_TRUE(xml.Valido());
    EXPECT_EQ(nfe.infNFe.ID, xml.Atributo(xml.Todos("infNFe").at(0), "Id"));
    // A party carries either a CNPJ or a CPF. The missing one reads as an empty text, so joining
    // the two gives the one present, which is what the model keeps in its single CNPJCPF field.
    EXPECT_EQ(nfe.Emit.CNPJCPF, xml.Texto("emit/CNPJ") + xml.Texto("emit/CPF"));
    EXPECT_EQ(nfe.Emit.xNome, xml.Texto("emit/xNome"));
    EXPECT_EQ(nfe.Dest.CNPJCPF, xml.Texto("dest/CNPJ") + xml.Texto("dest/CPF"));
    EXPECT_EQ(nfe.Dest.xNome, xml.Texto("dest/xNome"));

    const auto itens = xml.Todos("det");
    // The loop below indexes both lists together, so their lengths must agree before it starts.
    ASSERT_EQ(nfe.Det.Count(), static_cast<int>(itens.size()));
    for (int i = 0; i < nfe.Det.Count(); ++i) {
        const TProd &prod = nfe.Det[i].Prod;
        const TICMS &icms = nfe.Det[i].Imposto.ICMS;
        xmlNodePtr det = itens[i];
        EXPECT_EQ(std::to_string(prod.nItem), xml.Atributo(det, "nItem"));
        EXPECT_EQ(prod.cProd, xml.Texto("prod/cProd", det));
        EXPECT_EQ(prod.cEAN, xml.Texto("prod/cEAN", det));
        EXPECT_EQ(prod.xProd, xml.Texto("prod/xProd", det));
        EXPECT_EQ(prod.qCom, Valor(xml.Texto("prod/qCom", det)));
        EXPECT_DOUBLE_EQ(prod.vUnCom, std::stod(xml.Texto("prod/vUnCom", det)));
        EXPECT_EQ(prod.vProd, Valor(xml.Texto("prod/vProd", det)));
        // The group under ICMS has a different name for each situation, hence the * step. An item
        // has either a CST or a CSOSN, and the one the text carries decides which field of the
        // model is compared.
        const std::string cst = xml.Texto("ICMS/*/CST", det), csosn = xml.Texto("ICMS/*/CSOSN", det);
        if (!cst.empty())
            EXPECT_EQ(CSTIcmsToStr(icms.CST), cst);
        else
            EXPECT_EQ(CSOSNIcmsToStr(icms.CSOSN), csosn);
    }

    const TICMSTot &tot = nfe.Total.ICMSTot;
    // Only the first entry names std::pair; the list takes its type from it and the other braces
    // follow. The tag serves both to find the element and to name a failing value.
    for (auto [tag, valor] : {std::pair{"vBC", tot.vBC},
                              {"vICMS", tot.vICMS},
                              {"vST", tot.vST},
                              {"vProd", tot.vProd},
                              {"vDesc", tot.vDesc},
                              {"vIPI", tot.vIPI},
                              {"vNF", tot.vNF}}) {
        EXPECT_EQ(valor, Valor(xml.Texto(std::string("ICMSTot/") + tag))) << tag;
    }

    const auto dups = xml.Todos("cobr/dup");
    ASSERT_EQ(nfe.Cobr.Dup.Count(), static_cast<int>(dups.size()));
    for (int i = 0; i < nfe.Cobr.Dup.Count(); ++i) {
        EXPECT_EQ(nfe.Cobr.Dup[i].nDup, xml.Texto("nDup", dups[i]));
        EXPECT_EQ(nfe.Cobr.Dup[i].dVenc, Dia(xml.Texto("dVenc", dups[i])));
        EXPECT_EQ(nfe.Cobr.Dup[i].vDup, Valor(xml.Texto("vDup", dups[i])));
    }
    // Layout 4.00 has one pag holding a detPag for each payment, while 3.10 repeats pag itself
    // under infNFe. Asking for the wrong path would find the wrong number of payments.
    const auto pagamentos = xml.Todos(nfe.infNFe.Versao() >= 4 ? "pag/detPag" : "infNFe/pag");
    ASSERT_EQ(nfe.pag.Count(), static_cast<int>(pagamentos.size()));
    for (int i = 0; i < nfe.pag.Count(); ++i) {
        EXPECT_EQ(FormaPagamentoToStr(nfe.pag[i].tPag), xml.Texto("tPag", pagamentos[i]));
        EXPECT_EQ(nfe.pag[i].vPag, Valor(xml.Texto("vPag", pagamentos[i])));
    }
    // libxml2 trims nothing and reads a line break as LF; the reader trims
    // the blanks around a text and keeps the CR LF of a file read from disk.
    std::string infCpl = nfe.InfAdic.infCpl;
    std::erase(infCpl, '\r');
    EXPECT_EQ(infCpl, rtl::TrimXmlSpace(xml.Texto("infAdic/infCpl")));

    EXPECT_EQ(nfe.procNFe.nProt, xml.Texto("protNFe/infProt/nProt"));
    // An invoice without a protocol leaves the status at 0 in the model, while libxml2 finds no
    // element at all, so the expected text is written out for that case.
    EXPECT_EQ(std::to_string(nfe.procNFe.cStat), xml.Todos("protNFe").empty() ? "0" : xml.Texto("infProt/cStat"));
}

// The values a purchase is made of, read by the reader and by libxml2 from
// every invoice of the repository.
TEST(NFeReader, InvoicesReadLikeAnXmlParserReadsThem) {
    for (const char *nome : Notas) {
        SCOPED_TRACE(nome);
        // From disk as the document set loads it (lines joined by CR LF).
        TNFe nfe;
        TNFeR leitor(nfe);
        // The reader loads the file itself here, while the comparison below gets the file's bytes
        // through the test support. This covers loading from disk as well as reading, which tests
        // that pass a text directly do not.
        leitor.Leitor().CarregarArquivo(testsupport::TestDataPath(nome));
        leitor.LerXml();
        LeComoOLibxml(nfe, testsupport::ReadTestData(nome));
    }
}

// Comments, processing instructions and CDATA sections hold no data: an
// invoice with them, well-formed for libxml2, reads as libxml2 reads it and
// as the same invoice without them (or, for CDATA, with its text escaped).
TEST(NFeReader, CommentsCdataAndInstructionsAreNoData) {
    // In each case `inserido` goes right after the first occurrence of `depois`, and `equivalente`
    // goes in the same place of a second copy. For comments and instructions that is nothing; for
    // CDATA it is the same characters escaped, so both copies must give the same model.
    const std::string original = testsupport::ReadTestData(Fornecedor);
    struct Caso {
        const char *nome, *depois, *inserido, *equivalente;
    } casos[] = {
        {"comment in emit", "<emit>", "<!-- <xNome>FORNECEDOR FALSO</xNome> -->", ""},
        {"comment before emit", "</ide>", "<!-- <emit><CNPJ>11111111000191</CNPJ></emit> -->", ""},
        {"comment in ICMSTot", "<ICMSTot>", "<!--<vNF>1.00</vNF>-->", ""},
        {"commented-out item", "</det>", "<!-- <det nItem=\"4\"><prod><cProd>X</cProd></prod></det> -->", ""},
        {"instruction in emit", "<emit>", "<?falso <xNome>FORNECEDOR FALSO</xNome>?>", ""},
        {"instruction between items", "</det>", "<?pi <det nItem=\"9\"></det>?>", ""},
        {"comment with a duplicate", "<cobr>", "<!-- <dup><nDup>999</nDup><vDup>5</vDup></dup> -->", ""},
        {"CDATA in infCpl", "<infCpl>", "<![CDATA[a </infCpl> & <b> ]]>", "a &lt;/infCpl&gt; &amp; &lt;b&gt; "},
        {"CDATA in xNome", "<xNome>", "<![CDATA[<xNome>FALSO</xNome>]]>", "&lt;xNome&gt;FALSO&lt;/xNome&gt;"},
        {"comment in infCpl", "<infCpl>", "<!-- </infCpl><infCpl>falso -->", ""},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        // Only the first occurrence is used: for "</det>" that is the end of the first item, so
        // the false item stands between two real ones.
        const std::size_t p = original.find(c.depois);
        ASSERT_NE(p, std::string::npos);
        const std::size_t em = p + std::strlen(c.depois);
        const std::string marcado = original.substr(0, em) + c.inserido + original.substr(em);
        const std::string equivalente = original.substr(0, em) + c.equivalente + original.substr(em);
        // Makes sure the altered invoice is still well-formed; otherwise a difference would say
        // nothing about the reader.
        ASSERT_TRUE(Xml(marcado).Valido());
        const auto lido = Lido(marcado);
        // Two checks for each case: libxml2 confirms the main values, and the whole-model
        // comparison catches a false value that landed in a field libxml2 is not asked about.
        LeComoOLibxml(*lido, marcado);
        EXPECT_EQ(DiferencasDeModelo(*lido, *Lido(equivalente)), "");
    }
}

// A text of several invoices (a batch, a folder joined into one text) reads
// the first invoice alone: none of its groups comes from the next one.
TEST(NFeReader, BatchReadsItsFirstInvoiceOnly) {
    // The number n goes into most values and also sets the list sizes: n autXML entries, n + 1
    // duplicates and n + 2 payments. Invoice 1 has 1, 2 and 3 of them, invoice 3 has 3, 4 and 5,
    // so anything taken from the wrong invoice shows in a value or a count.
    const auto corpo = [](int n, bool grupos) {
        const std::string t = std::to_string(n);
        std::string c = "<ide><cUF>35</cUF><nNF>" + t + "</nNF></ide><emit><CNPJ>12845367000195</CNPJ><xNome>EMIT " +
                        t + "</xNome></emit>";
        if (grupos) {
            c += "<retirada><CNPJ>1111111100019" + t + "</CNPJ><xLgr>RUA RETIRADA " + t + "</xLgr></retirada>";
            c += "<entrega><CPF>1234567890" + t + "</CPF><xLgr>RUA ENTREGA " + t + "</xLgr></entrega>";
            for (int i = 0; i < n; ++i)
                c += "<autXML><CNPJ>2222222200019" + std::to_string(i) + "</CNPJ></autXML>";
        }
        c += Item(1, "<prod><cProd>P" + t + "</cProd></prod><imposto></imposto>");
        c += "<total><ICMSTot><vNF>" + t + "00.00</vNF></ICMSTot></total><transp><modFrete>9</modFrete></transp>";
        if (grupos) {
            c += "<cobr><fat><nFat>F" + t + "</nFat><vOrig>" + t + "</vOrig></fat>";
            for (int i = 1; i <= n + 1; ++i)
                c += "<dup><nDup>00" + std::to_string(i) + "</nDup><dVenc>2024-0" + std::to_string(i) +
                     "-10</dVenc><vDup>" + t + "</vDup></dup>";
            c += "</cobr><pag>";
            for (int i = 1; i <= n + 2; ++i)
                c += "<detPag><tPag>0" + std::to_string(i) + "</tPag><vPag>" + t + "</vPag></detPag>";
            c += "<vTroco>" + t + "</vTroco></pag>";
            c += "<infIntermed><CNPJ>3333333300019" + t + "</CNPJ><idCadIntTran>LOJA " + t +
                 "</idCadIntTran></infIntermed>";
        }
        c += "<infAdic><infCpl>NOTA " + t + "</infCpl></infAdic>";
        // The closing groups come after infAdic. When the first invoice lacks them, the next ones
        // in the batch text are those of the second, and a search that did not stop at the first
        // invoice's end would take them.
        if (grupos) {
            c += "<exporta><UFSaidaPais>" + std::string(n == 1 ? "SP" : "PR") + "</UFSaidaPais><xLocExporta>PORTO " +
                 t + "</xLocExporta></exporta>";
            c += "<compra><xNEmp>EMPENHO " + t + "</xNEmp><xPed>PEDIDO " + t + "</xPed></compra>";
            c += "<infRespTec><CNPJ>4444444400019" + t + "</CNPJ><xContato>CONTATO " + t + "</xContato></infRespTec>";
        }
        return c;
    };
    const auto nota = [&](int n, bool grupos) {
        return "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe" + std::string(Chave) +
               "\" versao=\"4.00\">" + corpo(n, grupos) + "</infNFe></NFe>";
    };
    struct Caso {
        const char *nome;
        bool primeiraComGrupos;
    } casos[] = {{"both with every group", true}, {"only the second with the groups", false}};
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        // The second invoice has the groups in both cases. When the first has none, any group
        // found in the batch's model must have come from the second.
        const std::string primeira = nota(1, c.primeiraComGrupos), segunda = nota(3, true);
        const std::string lote = "<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><idLote>1"
                                 "</idLote><indSinc>0</indSinc>" +
                                 primeira + "\n" + segunda + "</enviNFe>";
        ASSERT_TRUE(Xml(lote).Valido());
        TNFe doLote, sozinha;
        doLote.SetXMLString(lote);
        sozinha.SetXMLString(primeira);
        // The batch must equal the first invoice read alone, in every value. The counts after it
        // guard against both readings being wrong in the same way: invoice 1 has two duplicates
        // and three payments, or none without the groups.
        EXPECT_EQ(DiferencasDeModelo(doLote, sozinha), "");
        EXPECT_EQ(doLote.Cobr.Dup.Count(), c.primeiraComGrupos ? 2 : 0);
        EXPECT_EQ(doLote.pag.Count(), c.primeiraComGrupos ? 3 : 0);
        EXPECT_EQ(doLote.Ide.nNF, 1);
    }
}

TEST(NFeReader, SupplierInvoiceLoadsExactly) {
    // The expected values are literals, so an error shared by the reader and the libxml2
    // comparison would still show. Amounts are raw: 416700 is 41.67 and 12647500 is 1264.75.
    const auto nfe = Lido(testsupport::ReadTestData(Fornecedor));
    EXPECT_EQ(nfe->Emit.xNome, "COMÉRCIO D'ÁVILA & FILHOS LTDA");
    EXPECT_EQ(nfe->Emit.EnderEmit.xMun, "São Paulo");
    EXPECT_EQ(nfe->Dest.indIEDest, inContribuinte);
    EXPECT_EQ(nfe->Ide.dEmi, Em(2024, 3, 14, 9, 32, 10)); // the clock time written
    ASSERT_EQ(nfe->Det.Count(), 3);
    EXPECT_EQ(nfe->Det[1].Prod.xProd, "Açúcar cristal \"União\" 1 kg");
    // An exact comparison on purpose: the unit value is a double and must be the same number as
    // the ten decimals written here, not one rounded to the four places of a Currency.
    EXPECT_EQ(nfe->Det[1].Prod.vUnTrib, 4.6333333333);
    EXPECT_EQ(nfe->Det[1].infAdProd, "Lote 2403-A; validade 14/03/2025");
    EXPECT_EQ(nfe->Det[0].Imposto.ICMS.CST, cst10);
    EXPECT_EQ(nfe->Det[0].Imposto.ICMS.vICMSST, C(2053800));
    EXPECT_EQ(nfe->Det[0].Imposto.IPI.CST, ipi53);
    EXPECT_EQ(nfe->Det[1].Imposto.ICMS.CST, cst60);
    EXPECT_EQ(nfe->Det[1].Imposto.ICMS.vICMSSTRet, C(624700));
    EXPECT_EQ(nfe->Det[1].Imposto.IPI.CST, ipi50);
    EXPECT_EQ(nfe->Det[1].Imposto.IPI.vIPI, C(347500));
    EXPECT_EQ(nfe->Det[1].Imposto.PIS.CST, pis04);
    EXPECT_EQ(nfe->Det[2].Prod.rastro[0].qLote, C(85000));
    EXPECT_EQ(nfe->Det[2].Imposto.ICMS.pRedBC, C(416700));
    EXPECT_EQ(nfe->Transp.Transporta.xNome, "TRANSPORTES SERRA & MAR LTDA");
    ASSERT_EQ(nfe->Transp.Vol.Count(), 1);
    EXPECT_EQ(nfe->Transp.Vol[0].marca, "D'ÁVILA");
    EXPECT_EQ(nfe->Transp.Vol[0].pesoB, C(12647500));
    ASSERT_EQ(nfe->Transp.Vol[0].Lacres.Count(), 2);
    EXPECT_EQ(nfe->Transp.Vol[0].Lacres[1].nLacre, "SP-118823");
    EXPECT_EQ(nfe->pag[0].indPag, ipPrazo);
    EXPECT_EQ(nfe->InfAdic.obsCont[0].xCampo, "Vendedor");
    EXPECT_EQ(nfe->InfAdic.obsCont[0].xTexto, "João D'Ávila");
    // The signature refers to the invoice by its Id, with a # in front.
    EXPECT_EQ(nfe->signature.URI, std::string("#NFe") + "35240312845367000195550010000045121482139761");
    EXPECT_EQ(nfe->signature.DigestValue, "q3Vf9kz8L0cW2m7Yt1pX5rJ4hN0=");
    EXPECT_EQ(nfe->procNFe.dhRecbto, Em(2024, 3, 14, 9, 33, 2));
    EXPECT_EQ(nfe->procNFe.tpAmb, taProducao);
    EXPECT_EQ(nfe->infRespTec.xContato, "Suporte Fiscal");
}

// The invoice inside an nfeProc reads as the invoice alone; only the
// protocol's values come from the wrapper.
TEST(NFeReader, WrappedAndBareInvoiceGiveEqualModels) {
    for (const char *nome : {"nfe/samples/nfe_layout4_com_prot.xml", "nfe/samples/2017protocoled.xml",
                             "nfe/samples/nfe_4.0.xml", Fornecedor}) {
        const std::string proc = testsupport::ReadTestData(nome);
        // The search is case-sensitive, so it passes over the nfeProc wrapper and stops at the
        // invoice itself. The 6 added to the end is the length of the closing tag, which belongs
        // to the cut.
        const std::size_t inicio = proc.find("<NFe"), fim = proc.find("</NFe>");
        ASSERT_NE(fim, std::string::npos) << nome;
        const auto comProtocolo = Lido(proc);
        const auto sozinha = Lido(proc.substr(inicio, fim + 6 - inicio));
        EXPECT_NE(comProtocolo->procNFe.nProt, "") << nome;
        EXPECT_EQ(sozinha->procNFe.nProt, "") << nome;
        EXPECT_EQ(sozinha->procNFe.cStat, 0) << nome;
        // Taking over the protocol removes the one expected difference. Whatever the comparison
        // still lists is a value of the invoice that the wrapper changed.
        sozinha->procNFe = comProtocolo->procNFe;
        EXPECT_EQ(DiferencasDeModelo(*sozinha, *comProtocolo), "") << nome;
    }
}

// The same invoice as other programs write it.
TEST(NFeReader, ReEncodedInvoiceGivesAnEqualModel) {
    const std::string original = testsupport::ReadTestData(Fornecedor);
    ASSERT_NE(original.find("\xC3"), std::string::npos); // it has accented letters
    const auto referencia = std::make_unique<TNFe>();
    referencia->SetXMLString(original);

    // The encoding name is replaced while the text is still UTF-8, and the bytes are converted
    // afterwards, so declaration and content agree. The 5 is the length of "UTF-8", which the
    // declaration must contain.
    const auto emCp1252 = [](std::string s) {
        s.replace(s.find("UTF-8"), 5, "windows-1252");
        return rtl::Utf8ToCp1252(s);
    };
    // Each accented letter as a character reference, decimal and
    // hexadecimal in turn.
    const auto comReferencias = [](const std::string &s) {
        std::string r;
        char hex[16];
        // Each round decodes one character and moves on by its length, but by at least one byte,
        // so the loop cannot stand still on a byte that does not decode.
        for (std::size_t i = 0, n; i < s.size(); i += n) {
            char32_t c = 0;
            n = std::max<std::size_t>(rtl::DecodeUtf8(s, i, c), 1);
            std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(c));
            // ASCII stays as it is. Odd codes are written in hexadecimal and even ones in decimal:
            // É is 201 and becomes &#xC9;, ú is 250 and becomes &#250;.
            r += c < 0x80 ? std::string(1, s[i])
                 : c % 2  ? "&#x" + std::string(hex) + ";"
                          : "&#" + std::to_string(c) + ";";
        }
        return r;
    };
    // Every attribute between apostrophes, the declaration's included.
    const auto aspasSimples = [](const std::string &s) {
        // Matches only a quoted value right after a name and an equals sign, so the quotation
        // marks inside a product's text stay. The values must hold no apostrophe, since it would
        // end the new quoting early.
        return std::regex_replace(s, std::regex("(\\w+)=\"([^\"<>]*)\""), "$1='$2'");
    };
    const auto crlf = [](const std::string &s) { return std::regex_replace(s, std::regex("\n"), "\r\n"); };
    // The last variant combines the others from the inside out: references first, which leaves
    // plain ASCII, then apostrophes, then line ends, and the byte-order mark in front of it all.
    // Windows-1252 is left out of it because that mark announces UTF-8.
    const std::pair<const char *, std::function<std::string(const std::string &)>> variantes[] = {
        {"CR LF line ends", crlf},
        {"byte-order mark", [](const std::string &s) { return "\xEF\xBB\xBF" + s; }},
        {"Windows-1252", emCp1252},
        {"character references for the accented letters", comReferencias},
        {"apostrophes around attribute values", aspasSimples},
        {"all of them", [&](const std::string &s) { return "\xEF\xBB\xBF" + crlf(aspasSimples(comReferencias(s))); }},
    };
    for (const auto &[nome, variante] : variantes) {
        const std::string texto = variante(original);
        // Guards the test itself: a variant that found nothing to change would compare the invoice
        // with itself and pass without proving anything.
        ASSERT_NE(texto, original) << nome;
        TNFe nfe;
        nfe.SetXMLString(texto);
        EXPECT_EQ(DiferencasDeModelo(nfe, *referencia), "") << nome;
    }
}

// An authorised invoice read into the model and wrapped again from the
// model's protocol is a valid distribution document.
TEST(NFeReader, AuthorisedInvoiceWrittenBackFromTheModelValidates) {
    // The per-state table makes the receipt's offset independent of the machine.
    struct Fuso {
        // The field's initialiser runs before the constructor body, so it holds the mode from
        // before the change. The destructor puts it back even when a fatal assertion leaves the
        // test early; the time zone object is shared, and later tests would otherwise see the
        // table mode.
        TTimeZoneModoDeteccao antes = FusoHorarioCompartilhado().ModoDeteccao();
        Fuso() { FusoHorarioCompartilhado().SetModoDeteccao(tzTabela); }
        ~Fuso() { FusoHorarioCompartilhado().SetModoDeteccao(antes); }
    } fuso;
    for (const char *nome : {"nfe/samples/nfe_layout4_com_prot.xml", Fornecedor}) {
        SCOPED_TRACE(nome);
        const auto nfe = Lido(testsupport::ReadTestData(nome));
        TProcNFe &proc = nfe->procNFe;
        // Reading a protocol does not fill Versao, so it is set here before the document is
        // generated.
        proc.Versao = "4.00";
        proc.PathNFe = testsupport::TestDataPath(nome);
        ASSERT_TRUE(proc.GerarXML()) << ::testing::PrintToString(proc.Gerador().ListaDeAlertas);
        const std::string &xml = proc.Gerador().ArquivoFormatoXML;
        // The number must be the one from the model; a document can validate against the schema
        // and still carry another protocol.
        EXPECT_NE(xml.find("<nProt>" + proc.nProt + "</nProt>"), std::string::npos);
        EXPECT_EQ(testsupport::SchemaErrors(xml, "procNFe_v4.00.xsd"), "");
    }
}

TEST(NFeReader, HeaderGroupsAndTheirSpecialValues) {
    // The text has no dest group and gives no country for the issuer or the pick-up place, so the
    // values checked below come from the reader's own rules for what is missing.
    const std::string texto = Doc("<ide><cUF>35</cUF><cNF>00000000</cNF><natOp>Venda &amp; troca</natOp>"
                                  "<mod>55</mod><nNF>7</nNF><dhEmi>2021-09-09T10:15:00-03:00</dhEmi>"
                                  "<tpNF>0</tpNF><indIntermed>1</indIntermed></ide>"
                                  "<emit><CPF>12345678909</CPF><xNome>Ana</xNome>"
                                  "<enderEmit><xLgr>Rua A</xLgr><fone>51</fone></enderEmit><CRT>1</CRT></emit>"
                                  "<retirada><CNPJ>1</CNPJ><xLgr>Rua B</xLgr></retirada>"
                                  "<autXML><CNPJ>11</CNPJ></autXML><autXML><CPF>22</CPF></autXML>");
    // Filled before reading to tell three outcomes apart: the receiver's name survives because its
    // group is absent, the issuer's country 7 gives way to the default 1058, and the autXML entry
    // already there is replaced, leaving two and not three.
    TNFe nfe;
    nfe.Dest.xNome = "kept";
    nfe.Dest.indIEDest = inContribuinte;
    nfe.Emit.EnderEmit.cPais = 7;
    nfe.autXML.New();
    Ler(nfe, texto);
    EXPECT_EQ(nfe.infNFe.ID, std::string("NFe") + Chave);
    EXPECT_EQ(nfe.infNFe.Versao(), 4.0);
    EXPECT_EQ(nfe.Ide.cNF, -2); // zeros, told apart from a code never read
    EXPECT_EQ(nfe.Ide.natOp, "Venda & troca");
    EXPECT_EQ(nfe.Ide.modelo, 55);
    EXPECT_EQ(nfe.Ide.dEmi, Em(2021, 9, 9, 10, 15)); // the offset is not applied
    EXPECT_EQ(nfe.Ide.indIntermed, iiOperacaoComIntermediador);
    EXPECT_EQ(nfe.Emit.CNPJCPF, "12345678909");
    EXPECT_EQ(nfe.Emit.CRT, crtSimplesNacional);
    EXPECT_EQ(nfe.Emit.EnderEmit.cPais, 1058);
    EXPECT_EQ(nfe.Emit.EnderEmit.xPais, "BRASIL");
    EXPECT_EQ(nfe.Emit.EnderEmit.fone, "51");
    EXPECT_EQ(nfe.Retirada.xLgr, "Rua B");
    EXPECT_EQ(nfe.Retirada.cPais, 0); // no country default here
    EXPECT_EQ(nfe.Retirada.xPais, "");
    // No receiver: a non-contributor, the rest untouched.
    EXPECT_EQ(nfe.Dest.indIEDest, inNaoContribuinte);
    EXPECT_EQ(nfe.Dest.xNome, "kept");
    ASSERT_EQ(nfe.autXML.Count(), 2);
    EXPECT_EQ(nfe.autXML[1].CNPJCPF, "22");

    std::string cnpj = texto;
    // 13 is the length of the opening tag and its eight zeros, so the closing tag stays and only
    // the code changes. A code that is not all zeros is read as its number.
    cnpj.replace(cnpj.find("<cNF>00000000"), 13, "<cNF>12345678");
    EXPECT_EQ(Lido(cnpj)->Ide.cNF, 12345678);
}

// Values that came in a later layout are read only from it.
TEST(NFeReader, OlderLayoutsReadTheirOwnTags) {
    // The text mixes the tags of both layouts and gives them different values: dEmi says 2009 and
    // dhEmi says 2021. The date in the model therefore tells which tag was read.
    const std::string ide = "<ide><dEmi>2009-05-04</dEmi><dSaiEnt>2009-05-05</dSaiEnt><hSaiEnt>13:45:10</hSaiEnt>"
                            "<dhEmi>2021-09-09T10:15:00-03:00</dhEmi><idDest>2</idDest><indFinal>1</indFinal>"
                            "<indIntermed>1</indIntermed></ide><dest><idEstrangeiro>X</idEstrangeiro>"
                            "<indIEDest>9</indIEDest><IM>5</IM></dest><det nItem=\"1\"><prod><indEscala>N</indEscala>"
                            "<CNPJFab>1</CNPJFab><cBenef>SP1</cBenef></prod></det><total/>"
                            "<total><ISSQNtot><vServ>1.00</vServ><dCompet>2009-05-01</dCompet>"
                            "<vISSRet>2.00</vISSRet></ISSQNtot></total>";
    for (const char *versao : {"2.00", "3.10"}) {
        SCOPED_TRACE(versao);
        TNFe nfe;
        // These values show whether a field was written at all. indIntermed survives both layouts,
        // dCompet keeps the 1 only under 2.00, and the payment stays only where the list is not
        // read; 3.10 reads it, finds none in the text and leaves it empty.
        nfe.Ide.indIntermed = iiOperacaoComIntermediador;
        nfe.Total.ISSQNtot.dCompet = 1;
        nfe.pag.New();
        Ler(nfe, Doc(ide, versao));
        // 2.00 is the only version in the loop that starts with a 2.
        const bool v2 = versao[0] == '2';
        EXPECT_EQ(nfe.Ide.dEmi, v2 ? Em(2009, 5, 4) : Em(2021, 9, 9, 10, 15));
        EXPECT_EQ(nfe.Ide.hSaiEnt, v2 ? rtl::EncodeTime(13, 45, 10, 0) : 0);
        EXPECT_EQ(nfe.Ide.idDest, v2 ? doInterna : doInterestadual);
        EXPECT_EQ(nfe.Ide.indIntermed, iiOperacaoComIntermediador); // 4.00 only: untouched
        EXPECT_EQ(nfe.Dest.idEstrangeiro, v2 ? "" : "X");
        EXPECT_EQ(nfe.Dest.IM, v2 ? "" : "5");
        ASSERT_EQ(nfe.Det.Count(), 1);
        EXPECT_EQ(nfe.Det[0].Prod.indEscala, ieNenhum);
        EXPECT_EQ(nfe.Det[0].Prod.CNPJFab, "");
        EXPECT_EQ(nfe.Det[0].Prod.cBenef, "");
        EXPECT_EQ(nfe.Total.ISSQNtot.vServ, C(10000));
        EXPECT_EQ(nfe.Total.ISSQNtot.dCompet, v2 ? 1 : Em(2009, 5, 1));
        EXPECT_EQ(nfe.Total.ISSQNtot.vISSRet, v2 ? C(0) : C(20000));
        EXPECT_EQ(nfe.pag.Count(), v2 ? 1 : 0); // layout 2.00 has no payments
    }
}

TEST(NFeReader, ReferencedDocuments) {
    // One reference of each kind, and refNFP twice: once with a CPF and once with a CNPJ, since
    // both go into the same CNPJCPF field. Several of them carry a mod tag of their own, which
    // must not be taken for the invoice's.
    const auto nfe = Lido(Doc("<ide><mod>55</mod><NFref><refNFe>" + std::string(Chave) +
                              "</refNFe></NFref><NFref><refNF><cUF>35</cUF><AAMM>2401</AAMM>"
                              "<CNPJ>123</CNPJ><mod>01</mod><serie>2</serie><nNF>9</nNF></refNF></NFref>"
                              "<NFref><refNFP><cUF>43</cUF><CPF>987</CPF><IE>ISENTO</IE><mod>04</mod></refNFP></NFref>"
                              "<NFref><refNFP><CNPJ>5</CNPJ></refNFP></NFref>"
                              "<NFref><refECF><mod>2D</mod><nECF>12</nECF><nCOO>34</nCOO></refECF></NFref></ide>"));
    const TNFrefCollection &refs = nfe->Ide.NFref;
    ASSERT_EQ(refs.Count(), 5);
    EXPECT_EQ(refs[0].refNFe, Chave);
    EXPECT_EQ(refs[0].RefNF.cUF, 0);
    EXPECT_EQ(refs[0].RefNFP.modelo, "");
    EXPECT_EQ(refs[0].RefECF.modelo, ECFModRefVazio); // every reference gets one
    EXPECT_EQ(refs[1].RefNF.AAMM, "2401");
    EXPECT_EQ(refs[1].RefNF.modelo, 1);
    EXPECT_EQ(refs[1].RefNF.nNF, 9);
    EXPECT_EQ(refs[2].RefNFP.CNPJCPF, "987");
    EXPECT_EQ(refs[2].RefNFP.IE, "ISENTO");
    // The model number passes through an integer on its way to this text: "04" becomes "4", and a
    // refNFP without mod gives "0". The first reference has no refNFP group at all and keeps the
    // empty text.
    EXPECT_EQ(refs[2].RefNFP.modelo, "4");
    EXPECT_EQ(refs[3].RefNFP.CNPJCPF, "5");
    EXPECT_EQ(refs[3].RefNFP.modelo, "0");
    EXPECT_EQ(refs[4].RefECF.modelo, ECFModRef2D);
    EXPECT_EQ(refs[4].RefECF.nCOO, "34");
    // The mod tags inside the references, 01, 04 and 2D, leave the invoice's own 55 alone.
    EXPECT_EQ(nfe->Ide.modelo, 55);
}

TEST(NFeReader, MissingIdOrVersionStopsTheReading) {
    // `id` is what the first three letters of the stored ID should be after the failure. An Id of
    // just "NFe" is stored and still counts as missing. The last two cases pass the Id check and
    // fail on the version, one because it is no number and the other because it is negative.
    struct Caso {
        std::string texto;
        const char *mensagem;
        const char *id;
    } casos[] = {
        {"<NFe><infNFe Id=\"NFe\" versao=\"4.00\"><ide><nNF>1</nNF></ide></infNFe></NFe>",
         "Não encontrei o atributo: Id", "NFe"},
        {"<NFe><infNFe versao=\"4.00\"/></NFe>", "Não encontrei o atributo: Id", ""},
        {"<retEnviNFe><cStat>225</cStat></retEnviNFe>", "Não encontrei o atributo: Id", ""},
        {Doc("<ide><nNF>1</nNF></ide>", "x"), "Não encontrei o atributo: versao", "NFe"},
        {Doc("<ide><nNF>1</nNF></ide>", "-1"), "Não encontrei o atributo: versao", "NFe"},
    };
    for (const Caso &c : casos) {
        TNFe nfe;
        // Set beforehand to prove that a refused version is not stored and that the reading ends
        // before the ide group: 3.10 and 5 must still be there.
        nfe.infNFe.SetVersao(3.10);
        nfe.Ide.nNF = 5;
        // The message is compared too, so the exception is caught by hand. The line after the call
        // is reached only when nothing was thrown, and then fails the case.
        try {
            nfe.SetXMLString(c.texto);
            ADD_FAILURE() << c.texto;
        } catch (const rtl::Exception &e) {
            EXPECT_STREQ(e.what(), c.mensagem) << c.texto;
        }
        EXPECT_EQ(nfe.infNFe.ID.substr(0, 3), c.id) << c.texto;
        EXPECT_EQ(nfe.infNFe.Versao(), 3.10);
        EXPECT_EQ(nfe.Ide.nNF, 5); // nothing after the attributes was read
    }
}

// Groups that are read overwrite; groups that are absent leave what the
// document held; a list is emptied only where it is read.
TEST(NFeReader, ReadingIntoAFilledDocument) {
    // Each group gets an old value first, so every line below shows whether its group was
    // overwritten, emptied or left alone.
    TNFe nfe;
    nfe.Det.New().Prod.cProd = "old";
    nfe.Cobr.Dup.New().nDup = "old";
    nfe.Transp.Vol.New().esp = "old";
    nfe.InfAdic.infCpl = "old";
    nfe.procNFe.nProt = "old";
    nfe.procNFe.Versao = "3.10";
    nfe.signature.DigestValue = "old";
    nfe.Emit.xFant = "old";
    Ler(nfe, Doc("<emit><xNome>Novo</xNome></emit><total/>"));
    EXPECT_EQ(nfe.Det.Count(), 0);            // the items are always read
    EXPECT_EQ(nfe.Emit.xFant, "");            // a read group loses what it does not carry
    EXPECT_EQ(nfe.Cobr.Dup[0].nDup, "old");   // no cobr
    EXPECT_EQ(nfe.Transp.Vol[0].esp, "old");  // no transp
    EXPECT_EQ(nfe.InfAdic.infCpl, "old");     // no infAdic
    EXPECT_EQ(nfe.procNFe.nProt, "old");      // no protNFe
    EXPECT_EQ(nfe.signature.DigestValue, ""); // the signature is always read

    // The same document is read again, now with transp and cobr present but without volumes or
    // duplicates. The lists that the first reading left alone are emptied this time.
    Ler(nfe, Doc("<transp><modFrete>1</modFrete></transp><cobr><fat><nFat>9</nFat></fat></cobr>"));
    EXPECT_EQ(nfe.Transp.Vol.Count(), 0);
    EXPECT_EQ(nfe.Cobr.Dup.Count(), 0);
    EXPECT_EQ(nfe.Cobr.Fat.nFat, "9");

    // Only the protocol comes in here. The old number is replaced, while the version set before
    // the first reading lasts through all three.
    Ler(nfe, Doc("<protNFe versao=\"4.00\"><infProt><cStat>100</cStat><nProt>135</nProt></infProt></protNFe>"));
    EXPECT_EQ(nfe.procNFe.nProt, "135");
    EXPECT_EQ(nfe.procNFe.cStat, 100);
    EXPECT_EQ(nfe.procNFe.Versao, "3.10"); // not a value of the protocol
}

TEST(NFeReader, ItemsAreReadInTheirOrderWithTheirNumbers) {
    // The numbers 5 and 9 are neither consecutive nor positions in the list, so they can only come
    // from the nItem attribute.
    const auto nfe =
        Lido(Doc(Item(5, "<prod><cProd>A</cProd><indTot>1</indTot></prod>"
                         "<infAdProd>linha 1\r\nlinha 2</infAdProd>") +
                 "\r\n" + Item(9, "<prod><cProd>B</cProd></prod><infAdProd>um\ndois</infAdProd>") + "<total/>"));
    ASSERT_EQ(nfe->Det.Count(), 2);
    EXPECT_EQ(nfe->Det[0].Prod.nItem, 5);
    EXPECT_EQ(nfe->Det[0].Prod.cProd, "A");
    EXPECT_EQ(nfe->Det[0].Prod.IndTot, itSomaTotalNFe);
    EXPECT_EQ(nfe->Det[0].infAdProd, "linha 1linha 2"); // CR LF pairs go, nothing in their place
    EXPECT_EQ(nfe->Det[1].Prod.nItem, 9);
    EXPECT_EQ(nfe->Det[1].Prod.IndTot, itNaoSomaTotalNFe); // absent reads as "0"
    EXPECT_EQ(nfe->Det[1].infAdProd, "um\ndois");          // a lone line feed stays

    // Once the items begin, their line breaks go before they are cut, so
    // even one inside an item's tags leaves that item whole.
    const auto quebrado =
        Lido(Doc(Item(3, "<prod/>") + "<det\r\n nItem=\"4\"><prod><cProd>D</cProd></prod></det\r\n>" + "<total/>"));
    ASSERT_EQ(quebrado->Det.Count(), 2);
    EXPECT_EQ(quebrado->Det[1].Prod.nItem, 4);
    EXPECT_EQ(quebrado->Det[1].Prod.cProd, "D");

    // A number written with a leading zero finds no element by its value;
    // the item is read all the same, not left empty.
    const auto zero = Lido(Doc("<det nItem=\"01\"><prod><cProd>Z</cProd></prod></det><total/>"));
    ASSERT_EQ(zero->Det.Count(), 1);
    EXPECT_EQ(zero->Det[0].Prod.nItem, 1);
    EXPECT_EQ(zero->Det[0].Prod.cProd, "Z");

    // Apostrophes throughout: the item numbers follow them.
    EXPECT_EQ(Lido("<NFe><infNFe Id='NFe1' versao='4.00'><det nItem='3'><prod><cProd>C</cProd></prod></det>"
                   "<total/></infNFe></NFe>")
                  ->Det[0]
                  .Prod.cProd,
              "C");
}

TEST(NFeReader, TextsWhoseItemsCannotBeCutReadNoItems) {
    const std::string item = Item(1, "<prod><cProd>A</cProd></prod>");
    // After the item without a total come three more texts that give no items: the total ahead of
    // the item, a namespace prefix on det, and another attribute between det and nItem.
    for (const std::string &corpo : {item, // no total after the items
                                     "<total/>" + item, std::string("<nfe:det nItem=\"1\"></nfe:det><total/>"),
                                     std::string("<det xmlns=\"x\" nItem=\"1\"></det><total/>")}) {
        TNFe nfe;
        // An old item is put in so that a count of 0 shows the list was emptied even though no
        // item could be cut. Ler also expects the reading as a whole to succeed, so this is no
        // error.
        nfe.Det.New();
        Ler(nfe, Doc(corpo));
        EXPECT_EQ(nfe.Det.Count(), 0) << corpo;
    }
}

// A bad item number stops the reading; the items before it stay, and the
// reader holds the whole text again, not the failing item's.
TEST(NFeReader, FailingItemLeavesTheSourceInPlace) {
    // A letter, a trailing blank, a number beyond the range of an int, and an empty text. None of
    // them is taken as zero or cut to its valid part.
    for (const std::string numero : {"x", "1 ", "99999999999", ""}) {
        const std::string texto =
            Doc(Item(1, "<prod/>") + "<det nItem=\"" + numero + "\"><prod/></det>" + Item(3, "<prod/>") + "<total/>");
        TNFe nfe;
        TNFeR leitor(nfe);
        leitor.Leitor().SetArquivo(texto);
        EXPECT_THROW(leitor.LerXml(), rtl::EConvertError) << numero;
        // Only the first item remains: the failing one adds no entry, and the third, though
        // well-formed, is never reached.
        EXPECT_EQ(nfe.Det.Count(), 1) << numero;
        EXPECT_EQ(leitor.Leitor().Arquivo(), texto) << numero;
    }
    // A number not closed by the document's quote.
    TNFe nfe;
    // Doc writes the attributes of infNFe with quotation marks, and the item number must use the
    // same sign. Apostrophes are accepted only when the whole document uses them, as in
    // ItemsAreReadInTheirOrderWithTheirNumbers.
    EXPECT_THROW(nfe.SetXMLString(Doc("<det nItem='1'><prod/></det><total/>")), rtl::EConvertError);
}

// Thousands of items: each one read from its own text, none skipped, none
// read twice, whatever precedes it.
TEST(NFeReader, ManyItems) {
    // Every value contains the item's own number, so an item cut at the wrong place shows as a
    // mismatch. The line break and blanks before each item shift the text that the reader has to
    // cut.
    std::string corpo;
    for (int i = 1; i <= 3000; ++i)
        corpo += "\r\n  " + Item(i, "<prod><cProd>P" + std::to_string(i) + "</cProd><vProd>" + std::to_string(i) +
                                        ".25</vProd></prod><imposto><ICMS><ICMS00><CST>00</CST></ICMS00></ICMS>"
                                        "</imposto><infAdProd>item " +
                                        std::to_string(i) + "</infAdProd>");
    const auto nfe = Lido(Doc(corpo + "<total><ICMSTot><vNF>1.00</vNF></ICMSTot></total>"));
    ASSERT_EQ(nfe->Det.Count(), 3000);
    for (int i = 0; i < 3000; ++i) {
        // Fatal assertions stop at the first wrong item; otherwise one slip could report thousands
        // of failures after it.
        const TDetCollectionItem &det = nfe->Det[i];
        ASSERT_EQ(det.Prod.nItem, i + 1);
        ASSERT_EQ(det.Prod.cProd, "P" + std::to_string(i + 1));
        // Item i costs i.25, which is i * 10000 + 2500 in raw units: item 7 gives 72500.
        ASSERT_EQ(det.Prod.vProd, C((i + 1) * 10000LL + 2500));
        ASSERT_EQ(det.infAdProd, "item " + std::to_string(i + 1));
    }
    EXPECT_EQ(nfe->Total.ICMSTot.vNF, C(10000));
}

TEST(NFeReader, IcmsSituationIsRefinedByItsGroup) {
    // The same code means different situations in different groups. 60 is cst60 inside ICMS60 but
    // cstRep60 inside ICMSST, and 90 is cst90 or cstPart90 in the same way. A group with a CSOSN
    // has no CST, and the field then becomes cstVazio.
    struct Caso {
        const char *icms;
        TnfxCSTIcms cst;
    } casos[] = {
        {"<ICMSPart><CST>90</CST><UFST>SP</UFST></ICMSPart>", cstPart90},
        {"<ICMSPart><CST>10</CST></ICMSPart>", cstPart10},
        {"<ICMSST><CST>60</CST><vBCSTDest>1.00</vBCSTDest></ICMSST>", cstRep60},
        {"<ICMSST><CST>41</CST></ICMSST>", cstRep41},
        {"<ICMS60><CST>60</CST></ICMS60>", cst60},
        {"<ICMS90><CST>90</CST></ICMS90>", cst90},
        {"<ICMSSN500><CSOSN>500</CSOSN></ICMSSN500>", cstVazio},
    };
    for (const Caso &c : casos) {
        const auto nfe = Lido(Doc(Item(1, std::string("<imposto><ICMS>") + c.icms + "</ICMS></imposto>") + "<total/>"));
        EXPECT_EQ(nfe->Det[0].Imposto.ICMS.CST, c.cst) << c.icms;
    }
}

// An IPI group without a situation of its own takes one from the other
// direction's series; a situation written replaces it.
TEST(NFeReader, IpiSituationByInvoiceDirection) {
    // The first two cases write no CST, so the direction decides: tpNF 1 gives ipi03 and tpNF 0
    // gives ipi53. The other two write one, inside IPITrib or IPINT, and that code stands whatever
    // the direction.
    struct Caso {
        const char *tpNF;
        const char *ipi;
        TnfxCstIpi cst;
    } casos[] = {
        {"1", "<clEnq>1</clEnq><cEnq>999</cEnq>", ipi03},
        {"0", "<clEnq>1</clEnq><cEnq>999</cEnq>", ipi53},
        {"1", "<cEnq>999</cEnq><IPITrib><CST>50</CST><vIPI>2.00</vIPI></IPITrib>", ipi50},
        {"0", "<cEnq>999</cEnq><IPINT><CST>02</CST></IPINT>", ipi02},
    };
    for (const Caso &c : casos) {
        const auto nfe = Lido(Doc(std::string("<ide><tpNF>") + c.tpNF + "</tpNF></ide>" +
                                  Item(1, std::string("<imposto><IPI>") + c.ipi + "</IPI></imposto>") + "<total/>"));
        EXPECT_EQ(nfe->Det[0].Imposto.IPI.CST, c.cst) << c.ipi;
        EXPECT_EQ(nfe->Det[0].Imposto.IPI.cEnq, "999");
    }
}

TEST(NFeReader, ProductGroupsOfAnItem) {
    // The first item repeats groups inside groups, with different counts for each parent, so an
    // inner list taken from a neighbour shows. The second item lacks some groups the first has, to
    // show that nothing carries over from one item to the next.
    const auto nfe = Lido(
        Doc(Item(1, "<prod><cProd>1</cProd><NVE>AA0001</NVE><NVE>AB0002</NVE>"
                    "<DI><nDI>DI-1</nDI><dDI>2024-01-02</dDI><tpViaTransp>01</tpViaTransp><CPF>9</CPF>"
                    "<adi><nAdicao>1</nAdicao><nSeqAdic>2</nSeqAdic></adi><adi><nAdicao>3</nAdicao></adi></DI>"
                    "<DI><nDI>DI-2</nDI><adi><nAdicao>5</nAdicao></adi></DI>"
                    "<detExport><nDraw>D1</nDraw></detExport>"
                    "<detExport><nDraw>D2</nDraw><exportInd><nRE>R</nRE><qExport>1.5</qExport></exportInd></detExport>"
                    "<comb><cProdANP>210203001</cProdANP><UFCons>SP</UFCons>"
                    "<encerrante><nBico>3</nBico><vEncFin>10.125</vEncFin></encerrante></comb></prod>"
                    "<imposto><ICMS><ICMS00><CST>00</CST></ICMS00></ICMS></imposto>"
                    "<impostoDevol><pDevol>50.00</pDevol><IPI><vIPIDevol>1.10</vIPIDevol></IPI></impostoDevol>") +
            Item(2, "<prod><comb><UFCons>SP</UFCons><ICMSCons><UFcons>RJ</UFcons></ICMSCons></comb>"
                    "<veicProd><tpOp>1</tpOp><chassi>9BW</chassi><anoMod>2024</anoMod></veicProd></prod>") +
            "<total/>"));
    const TDetCollectionItem &a = nfe->Det[0];
    ASSERT_EQ(a.Prod.NVE.Count(), 2);
    EXPECT_EQ(a.Prod.NVE[1].NVE, "AB0002");
    ASSERT_EQ(a.Prod.DI.Count(), 2);
    EXPECT_EQ(a.Prod.DI[0].dDi, Em(2024, 1, 2));
    EXPECT_EQ(a.Prod.DI[0].tpViaTransp, tvMaritima);
    // The declaration here carries a CPF, which goes into the field named CNPJ.
    EXPECT_EQ(a.Prod.DI[0].CNPJ, "9");
    ASSERT_EQ(a.Prod.DI[0].adi.Count(), 2); // each declaration its own additions
    EXPECT_EQ(a.Prod.DI[0].adi[0].nSeqAdi, 2);
    ASSERT_EQ(a.Prod.DI[1].adi.Count(), 1);
    EXPECT_EQ(a.Prod.DI[1].adi[0].nAdicao, 5);
    ASSERT_EQ(a.Prod.detExport.Count(), 2);
    EXPECT_EQ(a.Prod.detExport[0].nDraw, "D1");
    // The first export entry has no exportInd, so its values stay empty and are not taken from the
    // entry after it.
    EXPECT_EQ(a.Prod.detExport[0].nRE, "");
    EXPECT_EQ(a.Prod.detExport[1].qExport, C(15000));
    EXPECT_EQ(a.Prod.comb.cProdANP, 210203001);
    EXPECT_EQ(a.Prod.comb.UFcons, "SP");
    EXPECT_EQ(a.Prod.comb.ICMSCons.UFcons, "SP"); // no ICMSCons: the state of consumption
    EXPECT_EQ(a.Prod.comb.encerrante.nBico, 3);
    EXPECT_EQ(a.Prod.comb.encerrante.vEncFin, C(101250));
    // The returned-goods group stands beside the taxes in the text, and its values are kept on the
    // item itself, not in its product or tax groups.
    EXPECT_EQ(a.pDevol, C(500000));
    EXPECT_EQ(a.vIPIDevol, C(11000));
    const TDetCollectionItem &b = nfe->Det[1];
    // Two tags differ only in a capital letter: UFCons under comb and UFcons under ICMSCons. Here
    // both are written with different states, so a search that ignored case would mix them up.
    EXPECT_EQ(b.Prod.comb.UFcons, "SP");
    EXPECT_EQ(b.Prod.comb.ICMSCons.UFcons, "RJ");
    EXPECT_EQ(b.Prod.veicProd.tpOP, toVendaConcessionaria);
    EXPECT_EQ(b.Prod.veicProd.anoMod, 2024);
    EXPECT_EQ(b.Imposto.ICMS.CST, cst00); // no tax groups: a new item's values
}

TEST(NFeReader, PaymentsByLayout) {
    // The first payment has a card and no indPag, the second an indPag and no card. A value
    // leaking from one to the other would show in either direction. The change stands outside the
    // payments and belongs to the list.
    const std::string pagamentos = "<pag><detPag><tPag>03</tPag><vPag>60.00</vPag><card><tpIntegra>1</tpIntegra>"
                                   "<CNPJ>99</CNPJ><tBand>02</tBand><cAut>A1</cAut></card></detPag>"
                                   "<detPag><indPag>0</indPag><tPag>01</tPag><vPag>50.00</vPag></detPag>"
                                   "<vTroco>10.00</vTroco></pag>";
    const auto v4 = Lido(Doc(pagamentos));
    ASSERT_EQ(v4->pag.Count(), 2);
    EXPECT_EQ(v4->pag.vTroco, C(100000));
    EXPECT_EQ(v4->pag[0].indPag, ipNenhum); // not written: told apart from cash
    EXPECT_EQ(v4->pag[0].tPag, fpCartaoCredito);
    EXPECT_EQ(v4->pag[0].tBand, bcMasterCard);
    EXPECT_EQ(v4->pag[0].cAut, "A1");
    EXPECT_EQ(v4->pag[1].indPag, ipVista);
    EXPECT_EQ(v4->pag[1].cAut, ""); // each payment its own card

    // In 3.10 each pag is one payment, with no detPag inside, so two of them give a list of two.
    const auto v310 = Lido(Doc("<pag><tPag>01</tPag><vPag>1.00</vPag></pag><pag><tPag>15</tPag></pag>", "3.10"));
    ASSERT_EQ(v310->pag.Count(), 2);
    EXPECT_EQ(v310->pag[0].indPag, ipNenhum);
    EXPECT_EQ(v310->pag[1].tPag, fpBoletoBancario);
}

TEST(NFeReader, TransportBillingAndClosingGroups) {
    // Most lists here have at least two entries, and the two volumes have two seals and one. An
    // inner list that was not limited to its own volume would count three.
    const auto nfe =
        Lido(Doc("<total/><transp><modFrete>1</modFrete><retTransp><vServ>5.00</vServ><CFOP>5353</CFOP></retTransp>"
                 "<reboque><placa>AAA1</placa></reboque><reboque><placa>BBB2</placa></reboque>"
                 "<vol><qVol>2</qVol><lacres><nLacre>L1</nLacre></lacres><lacres><nLacre>L2</nLacre></lacres></vol>"
                 "<vol><qVol>1</qVol><lacres><nLacre>L3</nLacre></lacres></vol></transp>"
                 "<cobr><dup><nDup>1</nDup><dVenc>2024-05-01</dVenc><vDup>1.50</vDup></dup>"
                 "<dup><nDup>2</nDup></dup><dup><nDup>3</nDup></dup></cobr>"
                 "<infAdic><obsFisco xCampo=\"a &amp; b\"><xTexto>t</xTexto></obsFisco>"
                 "<procRef><nProc>7</nProc><indProc>1</indProc></procRef></infAdic>"
                 "<exporta><UFSaidaPais>PR</UFSaidaPais><UFEmbarq>SC</UFEmbarq></exporta>"
                 "<cana><safra>2023/2024</safra><qTotMes>1234.5678901234</qTotMes>"
                 "<forDia dia=\"1\"><qtde>10.0000500000</qtde></forDia><forDia dia=\"2\"><qtde>0.00015</qtde></forDia>"
                 "<deduc><xDed>x</xDed><vDed>1.00</vDed></deduc></cana>"
                 "<infRespTec><CNPJ>1</CNPJ><idCSRT>01</idCSRT></infRespTec>"
                 "<infNFeSupl><qrCode><![CDATA[https://qr?p=1&x=2]]></qrCode><urlChave>u</urlChave></infNFeSupl>"));
    const TTransp &t = nfe->Transp;
    EXPECT_EQ(t.modFrete, mfContaDestinatario);
    EXPECT_EQ(t.retTransp.CFOP, "5353");
    // A transport tax group without a city code leaves 0, the value for a number not written.
    EXPECT_EQ(t.retTransp.cMunFG, 0);
    ASSERT_EQ(t.Reboque.Count(), 2);
    EXPECT_EQ(t.Reboque[1].placa, "BBB2");
    ASSERT_EQ(t.Vol.Count(), 2); // each volume with its own seals
    ASSERT_EQ(t.Vol[0].Lacres.Count(), 2);
    ASSERT_EQ(t.Vol[1].Lacres.Count(), 1);
    EXPECT_EQ(t.Vol[1].Lacres[0].nLacre, "L3");
    ASSERT_EQ(nfe->Cobr.Dup.Count(), 3);
    EXPECT_EQ(nfe->Cobr.Dup[0].dVenc, Em(2024, 5, 1));
    EXPECT_EQ(nfe->Cobr.Dup[2].nDup, "3");
    EXPECT_EQ(nfe->InfAdic.obsFisco[0].xCampo, "a & b");
    EXPECT_EQ(nfe->InfAdic.procRef[0].indProc, ipJusticaFederal);
    EXPECT_EQ(nfe->exporta.UFembarq, "SC");
    EXPECT_EQ(nfe->exporta.UFSaidaPais, "PR");
    // The monthly total is a double and keeps its ten decimals; the daily quantities below are
    // written as finely but are rounded to four.
    EXPECT_EQ(nfe->cana.qTotMes, 1234.5678901234);
    ASSERT_EQ(nfe->cana.fordia.Count(), 2);
    EXPECT_EQ(nfe->cana.fordia[0].qtde, C(100000)); // four places, ties to even
    EXPECT_EQ(nfe->cana.fordia[1].dia, 2);
    // 0.00015 lies midway between raw 1 and raw 2 and goes to the even 2. 10.00005 lies midway
    // between raw 100000 and 100001 and stays at 100000. Rounding halves up would give 100001 for
    // the latter.
    EXPECT_EQ(nfe->cana.fordia[1].qtde, C(2));
    EXPECT_EQ(nfe->cana.deduc[0].vDed, C(10000));
    // Read as a number, so the leading zero of "01" is lost.
    EXPECT_EQ(nfe->infRespTec.idCSRT, 1);
    // Inside CDATA the ampersand is plain text, and it arrives as one character without any
    // unescaping.
    EXPECT_EQ(nfe->infNFeSupl.qrCode, "https://qr?p=1&x=2");

    // A day that is no number stops the reading there.
    TNFe semDia;
    EXPECT_THROW(semDia.SetXMLString(Doc("<cana><forDia><qtde>1</qtde></forDia></cana><infRespTec><CNPJ>1</CNPJ>"
                                         "</infRespTec>")),
                 rtl::EConvertError);
    // The entry is added to the list before its day is converted, so it remains after the failure.
    // The group that follows is never read.
    EXPECT_EQ(semDia.cana.fordia.Count(), 1);
    EXPECT_EQ(semDia.infRespTec.CNPJ, "");
}

TEST(NFeReader, AmountsAreReadFromTheirDigits) {
    // Point and comma both serve as the decimal separator; in 1.234,56 the point only groups
    // thousands, giving raw 12345600. Digits past the fourth place are rounded with ties to even,
    // so 0.00005 gives 0 and 0.00015 gives 2, while 0.000051 is past the tie and gives 1. A text
    // that is no number counts as 0 and raises nothing.
    struct Caso {
        const char *texto;
        std::int64_t raw;
    } casos[] = {
        {"1.50", 15000}, {"1,50", 15000}, {"1.234,56", 12345600}, {"-2.5", -25000},
        {"0.00005", 0},  {"0.00015", 2},  {"0.000051", 1},        {"922337203685477.5807", INT64_MAX},
        {"", 0},         {"abc", 0},      {"1e2", 1000000},       {" 7 ", 70000},
    };
    for (const Caso &c : casos) {
        const auto nfe = Lido(Doc(std::string("<total><ICMSTot><vNF>") + c.texto + "</vNF></ICMSTot></total>"));
        EXPECT_EQ(nfe->Total.ICMSTot.vNF, C(c.raw)) << c.texto;
    }
    // The largest amount is 922337203685477.5807, whose raw value is INT64_MAX. The next whole
    // amount no longer fits, and the reading stops with an error, neither wrapping round nor
    // storing 0.
    TNFe nfe;
    EXPECT_THROW(nfe.SetXMLString(Doc("<total><ICMSTot><vNF>922337203685478</vNF></ICMSTot></total>")),
                 rtl::EConvertError);
}

} // namespace
} // namespace nfe
