// Reading a generated invoice item by item with the tag reader, against
// libxml2 parsing the same text into a tree and walking it. The time per item
// must stay flat as the invoice grows.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>

#include "nfe/document/tag_reader.h"
#include "side_by_side.h"

using namespace nfe;

namespace {

std::string Invoice(int items) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
        "<infNFe Id=\"NFe43180906929383000163550010000000261000010301\" versao=\"4.00\"><ide><cUF>43</cUF>"
        "<natOp>Venda</natOp><dhEmi>2018-09-25T00:00:00-03:00</dhEmi></ide>";
    for (int i = 1; i <= items; ++i) {
        const std::string n = std::to_string(i);
        xml += "<det nItem=\"" + n + "\"><prod><cProd>P" + n + "</cProd><cEAN>SEM GTIN</cEAN><xProd>Produto " + n +
               " &amp; cia</xProd><NCM>61091000</NCM><CFOP>6101</CFOP><uCom>UN</uCom><qCom>2.0000</qCom>"
               "<vUnCom>10.5000000000</vUnCom><vProd>21.00</vProd></prod><imposto><ICMS><ICMS00><orig>0</orig>"
               "<CST>00</CST><vBC>21.00</vBC><pICMS>12.00</pICMS><vICMS>2.52</vICMS></ICMS00></ICMS></imposto></det>";
    }
    xml += "<total><ICMSTot><vNF>0.00</vNF></ICMSTot></total></infNFe></NFe>";
    return xml;
}

// Time per item beside the time per read.
void CountItems(benchmark::State &state, int items) {
    state.counters["per item"] =
        benchmark::Counter(items, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Reads every item of the text and returns the sum of its vProd and vICMS
// values, which both sides must agree on. The text is handed over and back,
// as a file the reader loads is: libxml2 too reads it where it stands.
rtl::Currency ReadWithTagReader(std::string &text) {
    TLeitor l;
    l.SetArquivo(std::move(text));
    l.rExtrai(1, "infNFe");
    rtl::Currency total;
    for (int i = 1; !l.rExtrai(2, "det", "", i).empty(); ++i) {
        l.rExtrai(3, "prod");
        benchmark::DoNotOptimize(l.rCampo(tcStr, "xProd"));
        total += l.rCampo(tcDe2, "vProd").AsCurrency();
        l.rExtrai(3, "ICMS00", "", 1);
        total += l.rCampo(tcDe2, "vICMS").AsCurrency();
    }
    text = l.TakeArquivo();
    return total;
}

void TagReader(benchmark::State &state, int items) {
    std::string text = Invoice(items);
    const int64_t bytes = static_cast<int64_t>(text.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadWithTagReader(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    CountItems(state, items);
}

xmlNodePtr Child(xmlNodePtr node, const char *name) {
    for (xmlNodePtr c = node ? node->children : nullptr; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, BAD_CAST name) == 0)
            return c;
    }
    return nullptr;
}

std::string Text(xmlNodePtr node) {
    xmlChar *c = node ? xmlNodeGetContent(node) : nullptr;
    std::string s = c ? reinterpret_cast<const char *>(c) : "";
    xmlFree(c);
    return s;
}

rtl::Currency ReadWithLibxml2(const std::string &text) {
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "nfe.xml", nullptr, XML_PARSE_NONET);
    xmlNodePtr inf = Child(xmlDocGetRootElement(doc), "infNFe");
    rtl::Currency total;
    for (xmlNodePtr det = inf ? inf->children : nullptr; det; det = det->next) {
        if (det->type != XML_ELEMENT_NODE || xmlStrcmp(det->name, BAD_CAST "det") != 0)
            continue;
        xmlNodePtr prod = Child(det, "prod");
        benchmark::DoNotOptimize(Text(Child(prod, "xProd")));
        total += rtl::StrToCurr(Text(Child(prod, "vProd")), rtl::TFormatSettings::Invariant());
        total += rtl::StrToCurr(Text(Child(Child(Child(Child(det, "imposto"), "ICMS"), "ICMS00"), "vICMS")),
                                rtl::TFormatSettings::Invariant());
    }
    xmlFreeDoc(doc);
    return total;
}

void Libxml2(benchmark::State &state, int items) {
    const std::string text = Invoice(items);
    std::string ours = text;
    if (!bench::SameResult(state, ReadWithTagReader(ours), ReadWithLibxml2(text)))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadWithLibxml2(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    CountItems(state, items);
}

const bool registered = [] {
    for (int items : {50, 990, 5000, 20000})
        bench::SideBySide("TagReader/" + std::to_string(items) + " items",
                          [=](benchmark::State &s) { TagReader(s, items); },
                          {{"libxml2", [=](benchmark::State &s) { Libxml2(s, items); }, items == 990 ? 0.4 : 0}});
    return true;
}();

} // namespace
