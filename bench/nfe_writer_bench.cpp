// Writing invoices of 1, 50 and 990 items with our writer and, in the same
// run, with libxml2's tree API building the same document. Before any
// timing the two outputs must have equal canonical forms. The peer copies
// the groups around the items from a parsed copy of our output and builds
// the items from the model, formatting values with the same helper as the
// writer; the ratio is printed at the end. Both must stay linear in items.
// Our writer also runs with the TXT image filled in the same pass, and the
// cost of both texts beside the XML alone is printed too.
#include <benchmark/benchmark.h>
#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

#include "nfe/document/field_value.h"
#include "nfe/document/nfe_model.h"
#include "nfe/writer/nfe_writer.h"
#include "platform/rtl/date_time.h"
#include "sample_invoice.h"

using namespace nfe;

namespace {

TNFe Nota(int Itens) {
    TNFe n;
    testing::FillSampleInvoice(n);
    for (int i = 1; i <= Itens; ++i) {
        TDetCollectionItem &det = n.Det.New();
        TProd &p = det.Prod;
        p.nItem = i;
        p.cProd = std::to_string(1000 + i);
        // The angle brackets and the ampersand force both writers to escape text in every item.
        p.xProd = "CADERNO <A4> & CIA " + std::to_string(i);
        p.NCM = "48202000";
        p.CFOP = "5102";
        p.uCom = p.uTrib = "UN";
        // Raw units are ten-thousandths, so quantities run from 1.0000 to 2.5000 in steps of 0.25;
        // item 1 has 1.25.
        p.qCom = p.qTrib = rtl::Currency::FromRaw(10000 + 2500 * (i % 7));
        p.vUnCom = p.vUnTrib = 10.25 + i / 1000.0;
        // Moves in step with the unit price, by 0.001 per item. With two decimals written, item 5
        // at 10.255 falls exactly on a half and becomes 10.26, so the rounding rule is exercised
        // too.
        p.vProd = rtl::Currency::FromRaw(102500 + 10 * i);
        TICMS &icms = det.Imposto.ICMS;
        icms.CST = cst00;
        icms.modBC = dbiValorOperacao;
        icms.vBC = p.vProd;
        icms.pICMS = rtl::Currency::FromInt(18);
        icms.vICMS = rtl::Currency::FromRaw(p.vProd.Raw() * 18 / 100);
        det.Imposto.PIS.CST = pis07;
        det.Imposto.COFINS.CST = cof07;
    }
    n.Total.ICMSTot.vProd = n.Total.ICMSTot.vNF = rtl::Currency::FromInt(10);
    TpagCollectionItem &pag = n.pag.New();
    pag.tPag = fpDinheiro;
    pag.vPag = rtl::Currency::FromInt(10);
    return n;
}

// Runs one complete writing, including the construction of the writer. The result is returned by
// value because the texts belong to `w`, which ends here. With the TXT on, both texts are joined,
// and that joining is part of the measured time.
std::string Ours(TNFe &n, bool ComTXT = false) {
    writer::TGeradorOpcoes o;
    o.GerarTXTSimultaneamente = ComTXT;
    TNFeW w(n, o);
    w.GerarXml();
    return ComTXT ? w.Gerador().ArquivoFormatoXML + w.Gerador().ArquivoFormatoTXT : w.Gerador().ArquivoFormatoXML;
}

// The writer's number format: exact decimal expansion, halves away from zero.
std::string Decimal(const FieldValue &Valor, int Casas) {
    std::string texto;
    Valor.FormatDecimal(Casas, '.', texto);
    return texto;
}

// Changes the pointer's type and copies nothing, so the string behind it must live until the
// libxml2 call returns.
const xmlChar *X(const char *s) {
    return reinterpret_cast<const xmlChar *>(s);
}

void Campo(xmlNodePtr Pai, const char *Tag, const std::string &Valor) {
    // xmlNewTextChild escapes & and <, whereas xmlNewChild would take an & in the content as the
    // start of an entity reference. The null namespace makes the child inherit its parent's.
    xmlNewTextChild(Pai, nullptr, X(Tag), X(Valor.c_str()));
}

// The order of the calls is the order in the document, and the canonical comparison in Preparar
// fails if it changes. The literal codes, such as ICMS00 and 07, mirror the enum values set in
// Nota, so both places must change together.
void Item(xmlNodePtr infNFe, const TDetCollectionItem &det) {
    const TProd &p = det.Prod;
    xmlNodePtr d = xmlNewChild(infNFe, nullptr, X("det"), nullptr);
    xmlNewProp(d, X("nItem"), X(std::to_string(p.nItem).c_str()));
    xmlNodePtr prod = xmlNewChild(d, nullptr, X("prod"), nullptr);
    Campo(prod, "cProd", p.cProd);
    Campo(prod, "cEAN", "SEM GTIN");
    Campo(prod, "xProd", p.xProd);
    Campo(prod, "NCM", p.NCM);
    Campo(prod, "CFOP", p.CFOP);
    Campo(prod, "uCom", p.uCom);
    // Quantities and rates take 4 decimals, unit prices 10 and amounts 2.
    Campo(prod, "qCom", Decimal(p.qCom, 4));
    Campo(prod, "vUnCom", Decimal(p.vUnCom, 10));
    Campo(prod, "vProd", Decimal(p.vProd, 2));
    Campo(prod, "cEANTrib", "SEM GTIN");
    Campo(prod, "uTrib", p.uTrib);
    Campo(prod, "qTrib", Decimal(p.qTrib, 4));
    Campo(prod, "vUnTrib", Decimal(p.vUnTrib, 10));
    Campo(prod, "indTot", "1");
    xmlNodePtr imposto = xmlNewChild(d, nullptr, X("imposto"), nullptr);
    xmlNodePtr icms = xmlNewChild(xmlNewChild(imposto, nullptr, X("ICMS"), nullptr), nullptr, X("ICMS00"), nullptr);
    const TICMS &i = det.Imposto.ICMS;
    Campo(icms, "orig", "0");
    Campo(icms, "CST", "00");
    Campo(icms, "modBC", "3");
    Campo(icms, "vBC", Decimal(i.vBC, 2));
    Campo(icms, "pICMS", Decimal(i.pICMS, 4));
    Campo(icms, "vICMS", Decimal(i.vICMS, 2));
    Campo(xmlNewChild(xmlNewChild(imposto, nullptr, X("PIS"), nullptr), nullptr, X("PISNT"), nullptr), "CST", "07");
    Campo(xmlNewChild(xmlNewChild(imposto, nullptr, X("COFINS"), nullptr), nullptr, X("COFINSNT"), nullptr), "CST",
          "07");
}

// Copies `De` under `Para` with the tree API; the items are built from the
// model where the first det stood.
void Copiar(xmlNodePtr De, xmlNodePtr Para, const TNFe &n) {
    for (xmlNodePtr c = De->children; c != nullptr; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        if (xmlStrEqual(c->name, X("det"))) {
            // True at the first det alone, which then produces the whole list from the model; the
            // others are skipped. This relies on det elements following each other with no
            // whitespace node between them, since with one there each det would produce the list
            // again.
            if (c->prev == nullptr || !xmlStrEqual(c->prev->name, X("det")))
                for (int i = 0; i < n.Det.Count(); ++i)
                    Item(Para, n.Det[i]);
            continue;
        }
        // A leaf has no children or a single text node; other elements are created empty and
        // filled by the recursion below.
        const bool folha =
            c->children == nullptr || (c->children->type == XML_TEXT_NODE && c->children->next == nullptr);
        xmlNodePtr novo;
        if (folha) {
            // The content comes back decoded in an allocated copy, is escaped again by
            // xmlNewTextChild, and must be freed here.
            xmlChar *texto = xmlNodeGetContent(c);
            novo = xmlNewTextChild(Para, nullptr, c->name, texto);
            xmlFree(texto);
        } else {
            novo = xmlNewChild(Para, nullptr, c->name, nullptr);
        }
        // Namespace declarations are not in this list; Peer sets the namespace on the new root
        // instead.
        for (xmlAttrPtr a = c->properties; a != nullptr; a = a->next) {
            xmlChar *valor = xmlNodeGetContent(a->children);
            xmlNewProp(novo, a->name, valor);
            xmlFree(valor);
        }
        if (!folha)
            Copiar(c, novo, n);
    }
}

std::string Peer(xmlDocPtr Modelo, const TNFe &n) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlNodePtr raiz = xmlNewNode(nullptr, X("NFe"));
    // Must come before Copiar, because children take their namespace from the parent at the moment
    // they are created.
    xmlSetNs(raiz, xmlNewNs(raiz, X("http://www.portalfiscal.inf.br/nfe"), nullptr));
    xmlDocSetRootElement(doc, raiz);
    Copiar(xmlDocGetRootElement(Modelo), raiz, n);
    xmlChar *texto = nullptr;
    int tamanho = 0;
    // Allocates the buffer, which is copied into the string and then freed. Building, dumping and
    // freeing the tree are all part of the peer's time.
    xmlDocDumpMemory(doc, &texto, &tamanho);
    std::string saida(reinterpret_cast<const char *>(texto), static_cast<std::size_t>(tamanho));
    xmlFree(texto);
    xmlFreeDoc(doc);
    return saida;
}

// The caller owns the returned document and must free it; a text that does not parse throws
// instead of giving null.
xmlDocPtr Ler(const std::string &Texto) {
    xmlDocPtr doc = xmlReadMemory(Texto.data(), static_cast<int>(Texto.size()), "nfe.xml", nullptr, XML_PARSE_NONET);
    if (doc == nullptr)
        throw std::runtime_error("not well-formed");
    return doc;
}

std::string Canonico(const std::string &Texto) {
    xmlDocPtr doc = Ler(Texto);
    xmlChar *c14n = nullptr;
    // Canonical form removes differences that carry no meaning, such as the XML declaration and
    // the way empty elements are written, so the comparison is about content. The 0 leaves
    // comments out.
    const int n = xmlC14NDocDumpMemory(doc, nullptr, XML_C14N_1_0, nullptr, 0, &c14n);
    std::string saida(reinterpret_cast<const char *>(c14n), static_cast<std::size_t>(n));
    xmlFree(c14n);
    xmlFreeDoc(doc);
    return saida;
}

// Per item count, the nanoseconds per document of each side in its fastest
// repetition (the one least disturbed by other work), for the ratio.
std::map<int, double> TempoNosso, TempoPar, TempoComTXT;

// Modelo is a raw libxml2 document that Medir frees. Bytes is the size of the XML alone, so the
// run with the TXT also reports its speed per XML byte.
struct Documento {
    TNFe NFe;
    xmlDocPtr Modelo;
    std::size_t Bytes;
};

Documento Preparar(int Itens) {
    Documento d{Nota(Itens), nullptr, 0};
    const std::string nosso = Ours(d.NFe);
    // The peer's source for the surrounding groups is our own output, so Ours has to run before
    // Peer can.
    d.Modelo = Ler(nosso);
    d.Bytes = nosso.size();
    if (Canonico(nosso) != Canonico(Peer(d.Modelo, d.NFe)))
        throw std::runtime_error("the two writers disagree at " + std::to_string(Itens) + " items:\n" +
                                 Canonico(nosso) + "\n" + Canonico(Peer(d.Modelo, d.NFe)));
    return d;
}

// Ours with the TXT image filled in the same pass.
constexpr int ComTXT = 2;

// `Lado` is 0 for libxml2, 1 for our writer and ComTXT for our writer with both texts.
void Medir(benchmark::State &state, int Lado) {
    const bool Nosso = Lado != 0;
    const int itens = static_cast<int>(state.range(0));
    // Preparing and comparing the outputs happens before the clock starts, on each call.
    Documento d = Preparar(itens);
    // A clock of its own, because main needs the times for its ratios after the library has
    // finished reporting.
    const auto inicio = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::string saida = Nosso ? Ours(d.NFe, Lado == ComTXT) : Peer(d.Modelo, d.NFe);
        benchmark::DoNotOptimize(saida);
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - inicio).count();
    const double porDocumento = ns / static_cast<double>(state.iterations());
    // The conditional yields the chosen map itself, not a copy. emplace leaves an existing entry
    // alone, and the minimum is then taken: 900 ns followed by 850 keeps 850, and a later 870
    // changes nothing.
    const auto [tempo, novo] = (Lado == ComTXT ? TempoComTXT
                                : Nosso        ? TempoNosso
                                               : TempoPar)
                                   .emplace(itens, porDocumento);
    if (!novo)
        tempo->second = std::min(tempo->second, porDocumento);
    // Freed after the loop, since Peer reads it in each iteration.
    xmlFreeDoc(d.Modelo);
    state.SetComplexityN(itens);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.Bytes));
}

void WriterOurs(benchmark::State &state) {
    Medir(state, 1);
}
void WriterLibxml2Tree(benchmark::State &state) {
    Medir(state, 0);
}
void WriterOursWithTxt(benchmark::State &state) {
    Medir(state, ComTXT);
}

BENCHMARK(WriterOurs)->Arg(1)->Arg(50)->Arg(990)->Complexity(benchmark::oN);
BENCHMARK(WriterLibxml2Tree)->Arg(1)->Arg(50)->Arg(990)->Complexity(benchmark::oN);
BENCHMARK(WriterOursWithTxt)->Arg(1)->Arg(50)->Arg(990)->Complexity(benchmark::oN);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Driven by our writer's times; a side that did not run, for example because of a filter on
    // the command line, has no entry and its line is left out.
    for (const auto &[itens, nosso] : TempoNosso) {
        const auto par = TempoPar.find(itens);
        if (par != TempoPar.end())
            std::printf("%d items, fastest repetitions: ours %.0f ns, libxml2 tree %.0f ns, ours/libxml2 %.2f\n", itens,
                        nosso, par->second, nosso / par->second);
        const auto txt = TempoComTXT.find(itens);
        if (txt != TempoComTXT.end())
            std::printf("%d items, fastest repetitions: XML and TXT %.0f ns, XML alone %.0f ns, ratio %.2f\n", itens,
                        txt->second, nosso, txt->second / nosso);
    }
    benchmark::Shutdown();
    return 0;
}
