// The code tables of the document layer checked against the published NF-e
// schemas, an independent source: every code a table writes is one the
// schema's enumeration lists (or one of the few the system keeps of its own),
// every listed code is written by some enumerator and reads back to it
// whatever the case of its letters, and anything else reads as the table's
// fallback with ok false. The texts and group names that no schema holds are
// pinned by the second test.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "nfe/document/distribution_codes.h"
#include "nfe/document/event_codes.h"
#include "nfe/document/identification_codes.h"
#include "nfe/document/nfe_enums.h"
#include "nfe/document/payment_codes.h"
#include "nfe/document/tax_codes.h"
#include "platform/rtl/ascii_text.h"
#include "test_data.h"

namespace nfe {

namespace {

// Enumerators are held as ints and the functions behind std::function, so tables of unrelated
// enumerations fit in one vector and go through the same checks. A table used one way leaves the
// other function empty, and the second test asks for that before calling it.
struct CodeTable {
    std::string name;
    int count = 0; // enumerators in the enumeration
    // Writing: the code each ordinal writes, in declaration order.
    std::function<std::string(int)> write;
    // Position is the ordinal, so an enumerator that writes nothing still needs its "" here.
    // Tables checked against the schemas leave this list and the one for reading empty.
    std::vector<std::string> written;
    // Reading: codes with the ordinal each reads as, and the fallback.
    std::function<int(bool &, std::string_view)> read;
    // May hold fewer entries than there are enumerators, since several can write the same code
    // while a code reads as one of them.
    std::vector<std::pair<std::string, int>> reads;
    // The ordinal a reader returns along with ok false. It can also be the meaning of a real code,
    // so ok is what tells the two apart.
    int fallback = 0;
};

// The position in the list becomes the ordinal: {"1", "2", "3"} gives "1" with 0, "2" with 1 and
// "3" with 2. E appears in no parameter, so it cannot be deduced and the caller has to name it.
template <class E> std::vector<std::pair<std::string, int>> ByOrdinal(const std::vector<std::string> &codes) {
    std::vector<std::pair<std::string, int>> reads;
    for (std::size_t i = 0; i < codes.size(); ++i)
        reads.emplace_back(codes[i], static_cast<int>(i));
    return reads;
}

// E is deduced both from the function and from the last enumerator, so a row that mixes two
// enumerations does not compile.
template <class E> CodeTable Writer(std::string name, std::string (*write)(E), E last, std::vector<std::string> codes) {
    CodeTable t;
    t.name = std::move(name);
    // Holds for an enumeration numbered from 0 without gaps: a last enumerator of ordinal 4 gives
    // 5. An enumerator appended to the enumeration has to be named as the last one in its row, or
    // the loops stop before it.
    t.count = static_cast<int>(last) + 1;
    // The function pointer is captured by value, so the table can be copied and outlive this call.
    // The int is cast without a range check, because the tests also write the ordinal just past
    // the end.
    t.write = [write](int v) { return write(static_cast<E>(v)); };
    t.written = std::move(codes);
    return t;
}

// The reading half alone. Write stays empty, which makes the second test skip the writing checks
// for such a table.
template <class E>
CodeTable Reader(std::string name, E (*read)(bool &, std::string_view), E last, E fallback,
                 std::vector<std::pair<std::string, int>> reads) {
    CodeTable t;
    t.name = std::move(name);
    t.count = static_cast<int>(last) + 1;
    // The flag goes through by reference, so the tests see exactly what the reader did to it,
    // including leaving it as it was.
    t.read = [read](bool &ok, std::string_view s) { return static_cast<int>(read(ok, s)); };
    t.reads = std::move(reads);
    t.fallback = static_cast<int>(fallback);
    return t;
}

// A table used both ways with one list of codes, one per enumerator.
template <class E>
CodeTable Pair(std::string name, std::string (*write)(E), E (*read)(bool &, std::string_view), E last, E fallback,
               std::vector<std::string> codes) {
    // Name and codes are copied here and moved on the next line. The order matters: after the move
    // both are spent and the reading half would get empty ones.
    CodeTable t = Reader(name, read, last, fallback, ByOrdinal<E>(codes));
    CodeTable w = Writer(std::move(name), write, last, std::move(codes));
    // The name and count set by the reading half already serve for both, so just the function and
    // its list are taken over from the other table.
    t.write = std::move(w.write);
    t.written = std::move(w.written);
    return t;
}

// Works on its own copy of the text, so the caller's code stays as written and can be folded both
// ways.
std::string FoldCase(std::string s, bool upper) {
    for (char &c : s)
        c = upper ? rtl::UpperAscii(c) : rtl::LowerAscii(c);
    return s;
}

// Both ends are included and short numbers get leading zeros: from 1 to 27 with width 2 gives
// "01", "02" and so on up to "27".
std::vector<std::string> Numbered(int from, int to, int width) {
    std::vector<std::string> codes;
    for (int i = from; i <= to; ++i) {
        std::string code = std::to_string(i);
        // A number already as long as the width stays as it is. Without the test the subtraction,
        // done in an unsigned type, would wrap for a longer one and ask for a huge run of zeros.
        if (static_cast<int>(code.size()) < width)
            code.insert(0, width - code.size(), '0');
        codes.push_back(code);
    }
    return codes;
}

// The DANFE's text of a payment form without a description of its own.
std::string FormaPagamentoDanfe(TnfxFormaPagamento t) {
    // Writer takes a function of one argument, so this wrapper fixes the second one to the empty
    // text.
    return FormaPagamentoToDescricao(t, "");
}

// Schemas ----------------------------------------------------------------------

struct DocDeleter {
    // Lets unique_ptr release a libxml2 document with the library's own function, as plain delete
    // would not free the tree.
    void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};

// Parses a schema at its first use and hands out the same document afterwards, since the tests
// query the same few files many times. The cache keeps ownership: callers must not free the
// pointer.
xmlDocPtr SchemaDocument(const std::string &file) {
    // Entries are not removed while the tests run, so a pointer handed out earlier stays valid
    // when further schemas are added.
    static std::map<std::string, std::unique_ptr<xmlDoc, DocDeleter>> cache;
    auto it = cache.find(file);
    if (it != cache.end())
        return it->second.get();
    const std::string bytes = testsupport::ReadFileBytes(testsupport::SchemaPath(file));
    // The document is parsed from memory, so the file name is passed along to serve as its URL in
    // parser messages. XML_PARSE_NONET keeps the parser from fetching anything over the network.
    xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), file.c_str(), nullptr, XML_PARSE_NONET);
    // Throwing makes a schema that cannot be parsed fail the test at once. Returned as null, it
    // would look like a schema that lists no codes.
    if (doc == nullptr)
        throw std::runtime_error("schema does not parse: " + file);
    // The key was just found to be absent, so the emplace does insert and the new unique_ptr takes
    // over the document.
    return cache.emplace(file, doc).first->second.get();
}

// The string values an XPath expression selects in a schema file.
std::vector<std::string> Select(const std::string &file, const std::string &xpath) {
    // The context borrows the cached document, so freeing the context below leaves the document
    // usable for the next query.
    xmlXPathContextPtr context = xmlXPathNewContext(SchemaDocument(file));
    // XPath does not take prefixes from the document: without this registration an expression with
    // xs: in it fails to evaluate. The match is by namespace URI, so the prefix a schema itself
    // uses makes no difference.
    xmlXPathRegisterNs(context, BAD_CAST "xs", BAD_CAST "http://www.w3.org/2001/XMLSchema");
    xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST xpath.c_str(), context);
    std::vector<std::string> values;
    // The result is null when the expression fails and its node set can be null when nothing
    // matches. Both come out as an empty list, which callers have to treat as a possible mistake
    // in the expression.
    if (result != nullptr && result->nodesetval != nullptr) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
            // For an attribute node such as @value this is the attribute's value. The library
            // returns an allocated copy, which is copied again into the string and then released
            // with xmlFree.
            xmlChar *text = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
            values.emplace_back(reinterpret_cast<const char *>(text));
            xmlFree(text);
        }
    }
    // Accepts null, so a failed expression needs no case of its own. The selected nodes belong to
    // the document and are not freed with the result.
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    return values;
}

// The enumerated values of every element named `element` in `files` whose
// nearest enclosing element's name starts with `parent` (any one when it is
// empty): its own enumeration, or that of the named type it refers to.
std::set<std::string> SchemaEnumerations(const std::vector<std::string> &files, const std::string &element,
                                         const std::string &parent) {
    // The names are put between single quotes without escaping, so an element or parent name must
    // not contain one.
    std::string match = "//xs:element[@name='" + element + "']";
    // On the ancestor axis [1] is the nearest one, so an element deeper inside the parent, with
    // another element between them, does not match. Being a prefix test, "ICMS" also takes in a
    // parent named "ICMS00", and "PIS" one named "PISST".
    if (!parent.empty())
        match += "[ancestor::xs:element[1][starts-with(@name, '" + parent + "')]]";
    std::set<std::string> codes;
    for (const std::string &file : files) {
        // Covers an element that carries its own list, with the enumerations found at any depth
        // below it.
        for (const std::string &code : Select(file, match + "//xs:enumeration/@value"))
            codes.insert(code);
        for (const std::string &type : Select(file, match + "/@type")) {
            // A built-in type such as xs:string has no enumeration in these files, so looking it
            // up would be wasted.
            if (type.rfind("xs:", 0) == 0)
                continue;
            // A layout can refer to a type defined in another file, so the type is looked up in
            // all of them. A name that both layout versions define yields the codes of both, which
            // makes the result the union of the versions.
            for (const std::string &source : files)
                for (const std::string &code :
                     Select(source, "//xs:simpleType[@name='" + type + "']//xs:enumeration/@value"))
                    codes.insert(code);
        }
    }
    return codes;
}

// Both NF-e layouts the system reads, with their basic types.
const std::vector<std::string> &NFeLayouts() {
    // Built once and returned by reference. The order of the files has no effect, since the codes
    // end up in a set.
    static const std::vector<std::string> files = {"leiauteNFe_v4.00.xsd", "leiauteNFe_v3.10.xsd",
                                                   "tiposBasico_v4.00.xsd", "tiposBasico_v3.10.xsd"};
    return files;
}

// A table used both ways, without a list of its codes: the schema gives them.
template <class E>
CodeTable Codec(std::string name, std::string (*write)(E), E (*read)(bool &, std::string_view), E last, E fallback) {
    // Leaves both code lists empty, so such a table suits the first test. In the second one the
    // comparison of list length with count would fail.
    CodeTable t;
    t.name = std::move(name);
    t.count = static_cast<int>(last) + 1;
    t.write = [write](int v) { return write(static_cast<E>(v)); };
    t.read = [read](bool &ok, std::string_view s) { return static_cast<int>(read(ok, s)); };
    t.fallback = static_cast<int>(fallback);
    return t;
}

// Ties a table to the place in the schemas that lists its codes, and records each accepted
// difference between the two. The last three members default to empty, so a row without
// differences ends after the parent.
struct SchemaTable {
    CodeTable table;
    std::string element; // as the schemas name it
    std::string parent;  // prefix of the enclosing element's name; "" for any
    // Codes outside the schemas that the system writes or reads, each with
    // the enumerator it stands for.
    std::vector<std::pair<std::string, int>> own{};
    // Codes the schemas list that the table does not handle yet: reading one
    // gives the fallback.
    std::set<std::string> notYet{};
    // Codes outside the schemas that the system writes but never reads.
    std::set<std::string> writtenOnly{};
};

// In each Codec call the last enumerator comes first and the reading fallback second. They have
// the same type, so the compiler does not notice a swap, though it would change the count of
// enumerators walked. Where both are the same enumerator, as for CRT, it is simply named twice.
std::vector<SchemaTable> SchemaTables() {
    return {
        {Codec("TipoAmbiente", TipoAmbienteToStr, StrToTipoAmbiente, taHomologacao, taProducao), "tpAmb", "ide"},
        // 8, contingency through SVC-SP, left the layouts.
        {Codec("TipoEmissao", TipoEmissaoToStr, StrToTipoEmissao, teOffLine, teNormal),
         "tpEmis",
         "ide",
         {{"8", teSVCSP}}},
        {Codec("TipoImpressao", TipoImpressaoToStr, StrToTipoImpressao, tiMsgEletronica, tiSemGeracao), "tpImp", "ide"},
        {Codec("ProcessoEmissao", ProcessoEmissaoToStr, StrToProcessoEmissao, peContribuinteAplicativoFisco,
               peAplicativoContribuinte),
         "procEmi", "ide"},
        {Codec("IndicadorPagamento", IndicadorPagamentoToStr, StrToIndicadorPagamento, ipNenhum, ipVista), "indPag",
         ""},
        {Codec("TipoNFe", TipoNFeToStr, StrToTipoNFe, tnSaida, tnEntrada), "tpNF", "ide"},
        {Codec("DestinoOperacao", DestinoOperacaoToStr, StrToDestinoOperacao, doExterior, doInterna), "idDest", "ide"},
        {Codec("ConsumidorFinal", ConsumidorFinalToStr, StrToConsumidorFinal, cfConsumidorFinal, cfNao), "indFinal",
         "ide"},
        {Codec("PresencaComprador", PresencaCompradorToStr, StrToPresencaComprador, pcOutros, pcNao), "indPres", "ide"},
        {Codec("ECFModRef", ECFModRefToStr, StrToECFModRef, ECFModRef2D, ECFModRefVazio), "mod", "refECF"},
        {Codec("CRT", CRTToStr, StrToCRT, crtRegimeNormal, crtRegimeNormal), "CRT", "emit", {}, {"4"}},
        {Codec("indIEDest", indIEDestToStr, StrToindIEDest, inNaoContribuinte, inContribuinte), "indIEDest", "dest"},
        {Codec("IndicadorTotal", IndicadorTotalToStr, StrToIndicadorTotal, itNaoSomaTotalNFe, itNaoSomaTotalNFe),
         "indTot", "prod"},
        {Codec("TipoViaTransp", TipoViaTranspToStr, StrToTipoViaTransp, tvPorReboque, tvMaritima), "tpViaTransp", "DI"},
        {Codec("TipoIntermedio", TipoIntermedioToStr, StrToTipoIntermedio, tiEncomenda, tiContaPropria), "tpIntermedio",
         "DI"},
        {Codec("IndicadorProcesso", IndicadorProcessoToStr, StrToIndicadorProcesso, ipOutros, ipSEFAZ),
         "indProc",
         "procRef",
         {},
         {"4"}},
        {Codec("OrigemMercadoria", OrigemMercadoriaToStr, StrToOrigemMercadoria, oeNacionalConteudoImportacaoSuperior70,
               oeNacional),
         "orig", "ICMS"},
        {Codec("CSTIcms", CSTIcmsToStr, StrToCSTIcms, cstRep60, cstVazio),
         "CST",
         "ICMS",
         // 45, 80 and 81 come from older layouts; the suffixed codes and SN
         // are the system's own names of the partition, repasse and
         // simplified-regime groups.
         {{"45", cst45},
          {"80", cst80},
          {"81", cst81},
          {"10part", cstPart10},
          {"90part", cstPart90},
          {"41rep", cstRep41},
          {"60rep", cstRep60},
          {"91", cstICMSOutraUF},
          {"SN", cstICMSSN}},
         {"02", "15", "53", "61"}},
        // The empty CSOSN is written as "0" but read from the empty text.
        {Codec("CSOSNIcms", CSOSNIcmsToStr, StrToCSOSNIcms, csosn900, csosnVazio),
         "CSOSN",
         "ICMS",
         {{"", csosnVazio}},
         {},
         {"0"}},
        {Codec("DeterminacaoBaseIcms", DeterminacaoBaseIcmsToStr, StrToDeterminacaoBaseIcms, dbiNenhum,
               dbiMargemValorAgregado),
         "modBC", "ICMS"},
        {Codec("DeterminacaoBaseIcmsST", DeterminacaoBaseIcmsSTToStr, StrToDeterminacaoBaseIcmsST, dbisValordaOperacao,
               dbisPrecoTabelado),
         "modBCST", "ICMS"},
        {Codec("MotivoDesoneracaoICMS", MotivoDesoneracaoICMSToStr, StrToMotivoDesoneracaoICMS, mdiSolicitadoFisco,
               mdiTaxi),
         "motDesICMS",
         "ICMS",
         {{"2", mdiDeficienteFisico}}}, // 2 left the layouts
        {Codec("CstIpi", CstIpiToStr, StrToCstIpi, ipi55, ipi00), "CST", "IPI"},
        {Codec("CstPis", CstPisToStr, StrToCstPis, pis99, pis01), "CST", "PIS"},
        {Codec("CstCofins", CstCofinsToStr, StrToCstCofins, cof99, cof01), "CST", "COFINS"},
        {Codec("IndSomaPISST", IndSomaPISSTToStr, StrToIndSomaPISST, ispPISSTCompoe, ispNenhum), "indSomaPISST",
         "PISST"},
        {Codec("IndSomaCOFINSST", IndSomaCOFINSSTToStr, StrToIndSomaCOFINSST, iscCOFINSSTCompoe, iscNenhum),
         "indSomaCOFINSST", "COFINSST"},
        {Codec("indISS", indISSToStr, StrToindISS, iiExigSuspProcessoAdm, iiExigivel), "indISS", "ISSQN"},
        {Codec("indIncentivo", indIncentivoToStr, StrToindIncentivo, iiNao, iiSim), "indIncentivo", "ISSQN"},
        {Codec("RegTribISSQN", RegTribISSQNToStr, StrToRegTribISSQN, RTISSNenhum, RTISSNenhum),
         "cRegTrib",
         "ISSQNtot",
         {{"0", RTISSNenhum}}},
        {Codec("tpIntegra", tpIntegraToStr, StrTotpIntegra, tiPagNaoIntegrado, tiNaoInformado), "tpIntegra", "card"},
        {Codec("FinalidadeNFe", FinalidadeNFeToStr, StrToFinalidadeNFe, fnDevolucao, fnNormal), "finNFe", "ide"},
        {Codec("ModeloDF", ModeloDFToStr, StrToModeloDF, moNFCe, moNFe), "mod", "ide"},
        {Codec("TipoOperacao", TipoOperacaoToStr, StrToTipoOperacao, toOutros, toVendaConcessionaria), "tpOp",
         "veicProd"},
        {Codec("CondicaoVeiculo", CondicaoVeiculoToStr, StrToCondicaoVeiculo, cvSemiAcabado, cvAcabado), "condVeic",
         "veicProd"},
        {Codec("TipoArma", TipoArmaToStr, StrToTipoArma, taUsoRestrito, taUsoPermitido), "tpArma", "arma"},
        {Codec("IndEscala", IndEscalaToStr, StrToIndEscala, ieNenhum, ieRelevante), "indEscala", "prod"},
        {Codec("ModalidadeFrete", ModalidadeFreteToStr, StrToModalidadeFrete, mfSemFrete, mfContaEmitente), "modFrete",
         "transp"},
        {Codec("IndIntermed", IndIntermedToStr, StrToIndIntermed, iiOperacaoComIntermediador, iiSemOperacao),
         "indIntermed", "ide"},
    };
}

// The checks every code table honours for a code it reads: each spelling
// of its letters reads alike, and blanks or digits added make it unknown.
void ExpectReads(const CodeTable &table, const std::string &code, int expected, const std::set<std::string> &listed) {
    // The code as written, in capitals and in small letters: "10part" is also tried as "10PART".
    // For a code of digits alone the three are the same text.
    for (const std::string &spelling : {code, FoldCase(code, true), FoldCase(code, false)}) {
        // The flag starts as the opposite of what is expected, here and in the loop below, so a
        // reader that forgets to set it is caught.
        bool ok = false;
        EXPECT_EQ(table.read(ok, spelling), expected) << '"' << spelling << '"';
        EXPECT_TRUE(ok) << '"' << spelling << '"';
    }
    // Codes are compared as they stand: no blank is trimmed.
    for (const std::string &padded : {" " + code, code + " ", code + "0"}) {
        // A lengthened code can be a code in its own right: in a table with both "1" and "10",
        // adding "0" to the first gives the second, which must not be expected to fail.
        if (listed.count(padded) != 0)
            continue;
        bool ok = true;
        EXPECT_EQ(table.read(ok, padded), table.fallback) << '"' << padded << '"';
        EXPECT_FALSE(ok) << '"' << padded << '"';
    }
}

// Turns a set into one line of text in sorted order, so a failed comparison names the codes
// themselves: "02" and "15" give {"02", "15"} and an empty set gives {}.
std::string Joined(const std::set<std::string> &codes) {
    std::string text;
    for (const std::string &code : codes)
        text += (text.empty() ? "\"" : ", \"") + code + '"';
    return "{" + text + "}";
}

// Goes through each table in three passes: from the enumerators to the schemas, from the schemas
// back to the table, then over the system's own codes. The checks are EXPECTs, so a table that
// fails does not keep the following ones from being checked.
TEST(CodeTables, EveryCodeIsOneTheSchemasList) {
    for (const SchemaTable &entry : SchemaTables()) {
        const CodeTable &table = entry.table;
        // Adds the table's name to any failure in this scope, including those raised inside
        // ExpectReads, which reports just the code.
        SCOPED_TRACE(table.name);
        const std::set<std::string> codes = SchemaEnumerations(NFeLayouts(), entry.element, entry.parent);
        EXPECT_FALSE(codes.empty()) << entry.element << " under " << entry.parent;
        // No codes at all points to a wrong element or parent name in the row. Going on would
        // report every code of the table as unlisted and bury that cause.
        if (codes.empty())
            continue;
        // Two sets are kept apart: the schemas' codes alone, for finding those the table lacks,
        // and the same with the system's own added, for telling whether a padded code is a real
        // one.
        std::set<std::string> listed = codes, own;
        for (const auto &[code, ordinal] : entry.own) {
            listed.insert(code);
            own.insert(code);
        }

        std::set<std::string> written, outside, unknown;
        for (int v = 0; v < table.count; ++v) {
            // An enumerator may stand for no value and write nothing. There is then no code to
            // look up or read back.
            const std::string code = table.write(v);
            if (code.empty())
                continue;
            // Recorded before the write-only codes are skipped, so these still count as written in
            // the second pass.
            written.insert(code);
            if (entry.writtenOnly.count(code) != 0)
                continue;
            if (codes.count(code) == 0 && own.count(code) == 0)
                outside.insert(code);
            // What a table writes, it reads back to an enumerator that
            // writes the same.
            bool ok = false;
            // The ordinal read is not compared with v, since two enumerators may write one code
            // and it can read as just one of them. What must agree is the text written for both.
            const int read = table.read(ok, code);
            EXPECT_EQ(table.write(read), code) << '"' << code << '"';
            ExpectReads(table, code, read, listed);
        }
        // A value past the last enumerator stands in no table.
        EXPECT_EQ(table.write(table.count), "");
        EXPECT_EQ(Joined(outside), "{}") << table.name << ": written, but no schema lists them";

        for (const std::string &code : codes)
            if (written.count(code) == 0)
                unknown.insert(code);
        // The sets must be equal, not just contained: once a table learns a code listed as not yet
        // handled, this fails until the code is taken out of its row.
        EXPECT_EQ(Joined(unknown), Joined(entry.notYet))
            << table.name << ": listed by the schemas, unknown to the table";
        // For CRT, "4" must give crtRegimeNormal with ok false. That enumerator is also a proper
        // value, so a caller that ignores ok would take the unknown code for it.
        for (const std::string &code : unknown) {
            bool ok = true;
            EXPECT_EQ(table.read(ok, code), table.fallback) << '"' << code << '"';
            EXPECT_FALSE(ok) << '"' << code << '"';
        }
        // Here the enumerator itself is pinned: "8" must read as teSVCSP. For CSOSN the empty text
        // reads as csosnVazio, and its padded form "0" must fail, which also proves that the code
        // written for it is not read.
        for (const auto &[code, ordinal] : entry.own)
            ExpectReads(table, code, ordinal, listed);
        // A text that is no code in any of these tables, so it must end in the fallback even where
        // each listed code reads well.
        bool ok = true;
        EXPECT_EQ(table.read(ok, "?"), table.fallback);
        EXPECT_FALSE(ok);
    }
}

// Events that the authorities or other DF-e systems register on an NF-e;
// no schema of the package lists them.
const std::set<std::string> RegisteredByOthers = {"110180", "610130", "610131", "610510", "610554",
                                                  "610600", "610601", "610615", "990900"};

// The authorities' answers to requests for a longer deadline: written, but
// the NF-e reader does not read them.
const std::set<std::string> AnswersNotRead = {"411500", "411501", "411502", "411503"};

// Event codes: every code the NF-e reader knows is an event some schema
// enumerates, and reads back to the kind that writes it; every event the
// schemas define a detail schema for names an existing file.
TEST(CodeTables, EventCodesAreThoseOfTheEventSchemas) {
    // The files are found by looking through the schema directory, so a new event schema is
    // covered without a change here.
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(testsupport::SchemaPath(""))) {
        // A plain text search comes first, so just the files that declare the element get parsed.
        // It expects the attribute in double quotes with no blanks. The bare file name is kept
        // because the directory is added again when the schema is loaded.
        if (entry.path().extension() == ".xsd" &&
            testsupport::ReadFileBytes(entry.path().string()).find("name=\"tpEvento\"") != std::string::npos)
            files.push_back(entry.path().filename().string());
    }
    const std::set<std::string> events = SchemaEnumerations(files, "tpEvento", "");
    // Stops the test if the search did not find even the cancellation event, as the comparisons
    // below would mean nothing against an incomplete set.
    ASSERT_TRUE(events.count("110111") != 0);

    int known = 0;
    for (int v = 0; v <= teCancComprEntregaCTe; ++v) {
        const auto kind = static_cast<TnfxTpEvento>(v);
        const std::string code = TpEventoToStr(kind);
        bool ok = false;
        // Passes over kinds the NF-e reader does not know and those whose code reads as another
        // kind: "110112" is written by two kinds, so at least one of them is skipped. The unmapped
        // kind reads back well but is no event. The call must stay left of the test of ok, which
        // it sets.
        if (StrToTpEventoNFe(ok, code) != kind || !ok || kind == teNaoMapeado)
            continue;
        ++known;
        // A sum of exactly 1 means the code is in one of the two sets and not in both. If a schema
        // comes to list one registered by others, it has to leave that set.
        EXPECT_EQ(events.count(code) + RegisteredByOthers.count(code), 1u)
            << "ordinal " << v << " writes \"" << code << '"';
    }
    // The loop above skips whatever the reader does not know, so a reader that knew nothing would
    // pass it unnoticed. This bound rules that out.
    EXPECT_GT(known, 20);
    // Gathers the codes of all kinds, including those the NF-e reader does not know, so the next
    // loop can tell a code that is written from one with no kind at all.
    std::set<std::string> written;
    for (int v = 0; v <= teCancComprEntregaCTe; ++v)
        written.insert(TpEventoToStr(static_cast<TnfxTpEvento>(v)));
    // A schema's event that some kind writes is one the reader knows.
    for (const std::string &code : events) {
        bool ok = false;
        const TnfxTpEvento kind = StrToTpEventoNFe(ok, code);
        // Checked in both directions: a code some kind writes must be read unless it is among the
        // answers, and a code without a kind must be refused.
        EXPECT_EQ(ok, written.count(code) == 1 && AnswersNotRead.count(code) == 0) << code;
        if (ok) {
            EXPECT_EQ(TpEventoToStr(kind), code);
        }
    }
    bool ok = false;
    // Both texts give teNaoMapeado, but the first is the code that kind writes and reads with ok
    // true, while the second is unknown and leaves ok false.
    EXPECT_EQ(StrToTpEventoNFe(ok, "-99999"), teNaoMapeado);
    EXPECT_TRUE(ok);
    EXPECT_EQ(StrToTpEventoNFe(ok, "999999"), teNaoMapeado);
    EXPECT_FALSE(ok);

    // Schema kinds without an event detail write an empty name and are passed over. One that
    // writes "e110111" needs the file e110111_v1.00.xsd.
    for (int v = 0; v <= schAtorInteressadoNFe; ++v) {
        const std::string name = SchemaEventoToStr(static_cast<TSchemaNFe>(v));
        if (!name.empty()) {
            EXPECT_TRUE(std::filesystem::exists(testsupport::SchemaPath(name + "_v1.00.xsd"))) << name;
        }
    }
}

// Texts, group names and codes that no schema of the package holds: the
// system's own, pinned here.
std::vector<CodeTable> TablesWithoutASchema() {
    // Lists go by position in the enumeration, so an enumerator inserted in the middle needs its
    // text at the same place here. One added at the end also needs the row's last enumerator
    // changed.
    std::vector<CodeTable> t;
    // The current layout gives tPag and tBand a pattern, not a list.
    t.push_back(Pair(
        "FormaPagamento", FormaPagamentoToStr, StrToFormaPagamento, fpOutro, fpDinheiro,
        {"01", "02", "03", "04", "05", "10", "11", "12", "13", "14", "15", "16", "17", "18", "19", "90", "98", "99"}));
    {
        // "01" to "27" take ordinals 0 to 26 and "99" follows as 27, so bcOutros has to come right
        // after the 27 numbered brands.
        std::vector<std::string> codes = Numbered(1, 27, 2);
        codes.push_back("99");
        t.push_back(Pair("BandeiraCartao", BandeiraCartaoToStr, StrToBandeiraCartao, bcOutros, bcVisa, codes));
    }
    // cSitTrib belongs to a layout older than the package's.
    t.push_back(Pair("ISSQNcSitTrib", ISSQNcSitTribToStr, StrToISSQNcSitTrib, ISSQNcSitTribISENTA, ISSQNcSitTribVazio,
                     {"", "N", "R", "S", "I"}));
    // The texts are compared byte for byte, accents included, so this file and the tables must use
    // the same encoding.
    t.push_back(Writer("IndicadorProcessoToDescricao", IndicadorProcessoToDescricao, ipOutros,
                       {"SEFAZ", "JUSTIÇA FEDERAL", "JUSTIÇA ESTADUAL", "SECEX / RFB", "OUTROS"}));
    // Several enumerators share a group, so "06" and "10b" stand here more than once. Such a text
    // cannot be read back to one enumerator, which is why the table is checked for writing alone.
    t.push_back(Writer("CSTIcmsParaIDGrupo", CSTIcmsParaIDGrupo, cstRep60,
                       {"02", "03", "04", "05",  "06",  "06",  "", "06", "07", "08", "09",
                        "10", "11", "12", "10a", "10a", "10b", "", "",   "",   "10b"}));
    t.push_back(Writer("CSOSNParaSufixoGrupo", CSOSNParaSufixoGrupo, csosn900,
                       {"", "101", "102", "102", "201", "202", "202", "102", "102", "500", "900"}));
    // Goes in step with the suffixes above: ordinals 2, 3, 7 and 8 have "102" there and "10d"
    // here, so a change of grouping touches both lists.
    t.push_back(Writer("CSOSNParaIDGrupo", CSOSNParaIDGrupo, csosn900,
                       {"", "10c", "10d", "10d", "10e", "10f", "10f", "10d", "10d", "10g", "10h"}));
    // Follows the order of the payment codes at the top: ordinal 0 is "01" and "Dinheiro", ordinal
    // 15 is "90" and "Sem Pagamento".
    t.push_back(Writer("FormaPagamentoToDescricao", FormaPagamentoDanfe, fpOutro,
                       {"Dinheiro", "Cheque", "Cartão de Crédito", "Cartão de Débito", "Crédito Loja",
                        "Vale Alimentação", "Vale Refeição", "Vale Presente", "Vale Combustível", "Duplicata Mercantil",
                        "Boleto Bancário", "Deposito Bancário", "Pagamento Instantâneo (PIX)", "Transferência Bancária",
                        "Programa Fidelidade", "Sem Pagamento", "Regime Especial NFF", "Outro"}));
    // Same order as the event codes further down: ordinal 2 is "Cancelamento" here and "110111"
    // there. The empty entries are kinds that have a code but no name, and they hold their places:
    // dropping one would shift the names after it.
    t.push_back(Writer("TpEventoParaNomeEvento", TpEventoParaNomeEvento, teCancComprEntregaCTe,
                       {"NaoMapeado",
                        "CCe",
                        "Cancelamento",
                        "ManifDestConfirmacao",
                        "ManifDestCiencia",
                        "ManifDestDesconhecimento",
                        "ManifDestOperNaoRealizada",
                        "Encerramento",
                        "EPEC",
                        "InclusaoCondutor",
                        "MultiModal",
                        "RegistroPassagem",
                        "RegistroPassagemBRId",
                        "EPECNFe",
                        "RegistroCTe",
                        "RegistroPassagemNFeCancelado",
                        "RegistroPassagemNFeRFID",
                        "CTeCancelado",
                        "MDFeCancelado",
                        "VistoriaSuframa",
                        "PedProrrog1",
                        "PedProrrog2",
                        "CanPedProrrog1",
                        "CanPedProrrog2",
                        "EventoFiscoPP1",
                        "EventoFiscoPP2",
                        "EventoFiscoCPP1",
                        "EventoFiscoCPP2",
                        "RegistroPassagemNFe",
                        "ConfInternalizacao",
                        "CTeAutorizado",
                        "MDFeAutorizado",
                        "PrestDesacordo",
                        "GTV",
                        "MDFeAutorizado2",
                        "NaoEmbarque",
                        "MDFeCancelado2",
                        "MDFeAutorizadoComCTe",
                        "RegPasNfeProMDFe",
                        "RegPasNfeProMDFeCte",
                        "RegPasAutMDFeComCte",
                        "CancelamentoMDFeAutComCTe",
                        "AverbacaoExportacao",
                        "AutCteComplementar",
                        "CancCteComplementar",
                        "CTeSubstituicao",
                        "CTeAnulacao",
                        "LiberacaoEPEC",
                        "LiberacaoPrazoCanc",
                        "AutorizadoRedespacho",
                        "AutorizadoRedespIntermed",
                        "AutorizadoSubcontratacao",
                        "AutorizadoServMultimodal",
                        "CancelamentoPorSubstituicao",
                        "AlteracaoPoltrona",
                        "",
                        "",
                        "",
                        "",
                        "",
                        "",
                        "",
                        "ExcessoBagagem",
                        "EncerramentoFisco",
                        "teComprEntregaNFe",
                        "CancComprEntregaNFe",
                        "AtorInteressadoNFe",
                        "teComprEntregaCTe",
                        "CancComprEntregaCTe"}));
    // The codes start at "1" and the ordinals at 0, so "3" reads as ordinal 2.
    t.push_back(Pair("IndOperacao", IndOperacaoToStr, StrToIndOperacao, ioRevogaCSC, ioConsultaCSC, {"1", "2", "3"}));
    // Just the reading is checked: "01" to "06" must give ordinals 0 to 5.
    t.push_back(Reader("Modal", StrToModal, mdMultimodal, mdRodoviario, ByOrdinal<TpcteModal>(Numbered(1, 6, 2))));
    t.push_back(Writer("VersaoDFToStr", VersaoDFToStr, ve400, {"2.00", "3.00", "3.10", "4.00"}));
    t.push_back(Writer("VersaoQrCodeToStr", VersaoQrCodeToStr, veqr200, {"0", "1", "2"}));
    // The digit in front is part of the text and not the ordinal: the last entry begins with 0
    // although its ordinal is 3.
    t.push_back(Writer("TipoOperacaoToDescricao", TipoOperacaoToDescricao, toOutros,
                       {"1-VENDA CONCESSIONÁRIA", "2-FAT. DIRETO CONS. FINAL", "3-VENDA DIRETA", "0-OUTROS"}));
    t.push_back(Writer("CondicaoVeiculoToDescricao", CondicaoVeiculoToDescricao, cvSemiAcabado,
                       {"1-ACABADO", "2-INACABADO", "3-SEMI-ACABADO"}));
    t.push_back(
        Writer("TipoArmaToDescricao", TipoArmaToDescricao, taUsoRestrito, {"0-USO PERMITIDO", "1-USO RESTRITO"}));
    t.push_back(Pair("Autorizacao", AutorizacaoToStr, StrToAutorizacao, taPermite, taNaoPermite, {"0", "1"}));
    // Three layouts in a row share "RecepcaoEvento", so the way back is not one to one and is
    // pinned by a list of its own below.
    t.push_back(Writer("LayOutParaNomeServico", LayOutParaNomeServico, LayNFCeEPEC,
                       {"NfeRecepcao", "NfeRetRecepcao", "NfeCancelamento", "NfeInutilizacao", "NfeConsultaProtocolo",
                        "NfeStatusServico", "NfeConsultaCadastro", "RecepcaoEvento", "RecepcaoEvento", "RecepcaoEvento",
                        "NfeConsultaDest", "NfeDownloadNF", "NfeAutorizacao", "NfeRetAutorizacao", "AdministrarCSCNFCe",
                        "NFeDistribuicaoDFe", "EventoEPEC"}));
    // Of the layouts that share "RecepcaoEvento", the name reads as LayNFeEventoAN. The other two
    // cannot be reached from a service name and have no entry.
    t.push_back(Reader("NomeServicoParaLayOut", NomeServicoParaLayOut, LayNFCeEPEC, LayNfeRecepcao,
                       {{"NfeRecepcao", LayNfeRecepcao},
                        {"NfeRetRecepcao", LayNfeRetRecepcao},
                        {"NfeCancelamento", LayNfeCancelamento},
                        {"NfeInutilizacao", LayNfeInutilizacao},
                        {"NfeConsultaProtocolo", LayNfeConsulta},
                        {"NfeStatusServico", LayNfeStatusServico},
                        {"NfeConsultaCadastro", LayNfeCadastro},
                        {"RecepcaoEvento", LayNFeEventoAN},
                        {"NfeConsultaDest", LayNFeConsNFeDest},
                        {"NfeDownloadNF", LayNFeDownloadNFe},
                        {"NfeAutorizacao", LayNfeAutorizacao},
                        {"NfeRetAutorizacao", LayNfeRetAutorizacao},
                        {"AdministrarCSCNFCe", LayAdministrarCSCNFCe},
                        {"NFeDistribuicaoDFe", LayDistDFeInt},
                        {"EventoEPEC", LayNFCeEPEC}}));
    // Same enumeration as the detail schema names at the end: ordinal 4 is "EnvCCe" here and
    // "e110110" there.
    t.push_back(Writer("SchemaNFeParaNome", SchemaNFeParaNome, schAtorInteressadoNFe,
                       {"Erro",
                        "Nfe",
                        "cancNFe",
                        "InutNFe",
                        "EnvCCe",
                        "EnvEventoCancNFe",
                        "EnvConfRecebto",
                        "EnvEPEC",
                        "consReciNFe",
                        "consSitNFe",
                        "consStatServ",
                        "consCad",
                        "envEvento",
                        "consNFeDest",
                        "downloadNFe",
                        "retEnviNFe",
                        "admCscNFCe",
                        "distDFeInt",
                        "eventoEPEC",
                        "CancSubst",
                        "PedProrrog1",
                        "PedProrrog2",
                        "CanPedProrrog1",
                        "CanPedProrrog2",
                        "ManifDestConfirmacao",
                        "ManifDestCiencia",
                        "ManifDestDesconhecimento",
                        "ManifDestOperNaoRealizada",
                        "CompEntrega",
                        "CancCompEntrega",
                        "AtorInteressadoNFe"}));
    // Most event kinds belong to CT-e and MDF-e, whose schemas are not in the
    // package; the NF-e ones are checked against the schemas above as well.
    t.push_back(
        Writer("TpEventoToStr", TpEventoToStr, teCancComprEntregaCTe,
               {"-99999", "110110", "110111", "210200", "210210", "210220", "210240", "110112", "110113", "110114",
                "110160", "310620", "510620", "110140", "610600", "610501", "610550", "610601", "610611", "990900",
                "111500", "111501", "111502", "111503", "411500", "411501", "411502", "411503", "610500", "990910",
                "000000", "610610", "610110", "110170", "310610", "110115", "310611", "610614", "610510", "610514",
                "610554", "610615", "790700", "240130", "240131", "240140", "240150", "240160", "240170", "440130",
                "440140", "440150", "440160", "110112", "110116", "110180", "110181", "110115", "240140", "240150",
                "240170", "110116", "110117", "310112", "110130", "110131", "110150", "610130", "610131"}));
    // The codes have gaps, so they cannot be worked out from the ordinal: "5" is ordinal 3 and "9"
    // is ordinal 5.
    t.push_back(
        Pair("TipoAutor", TipoAutorToStr, StrToTipoAutor, taOutros, taEmpresaEmitente, {"1", "2", "3", "5", "6", "9"}));
    // Checked for reading alone: "1" to "4" give ordinals 0 to 3.
    t.push_back(Reader("SituacaoDFe", StrToSituacaoDFe, snEncerrado, snAutorizado,
                       ByOrdinal<TSituacaoDFe>({"1", "2", "3", "4"})));
    // The names that are not empty are the ones for which the event test looks for a file. This
    // list pins which kinds have one and that test pins that it exists.
    t.push_back(Writer("SchemaEventoToStr", SchemaEventoToStr, schAtorInteressadoNFe,
                       {"",        "",        "e110111", "",        "e110110", "",        "",        "e110140",
                        "",        "",        "",        "",        "",        "",        "",        "",
                        "",        "",        "",        "e110112", "e111500", "e111501", "e111502", "e111503",
                        "e210200", "e210210", "e210220", "e210240", "e110130", "e110131", "e110150"}));
    return t;
}

// Runs the writing and the reading checks for whichever halves a table has. The two ASSERTs end
// the whole test at the first table whose list does not fit its enumeration, so later tables are
// then not checked.
TEST(CodeTables, TablesWithoutASchemaKeepTheirCodes) {
    for (const CodeTable &table : TablesWithoutASchema()) {
        SCOPED_TRACE(table.name);
        if (table.write) {
            // Has to hold before the loop, which takes entries of the list by ordinal and would
            // run past the end of a shorter one.
            ASSERT_EQ(static_cast<int>(table.written.size()), table.count);
            for (int v = 0; v < table.count; ++v) {
                EXPECT_EQ(table.write(v), table.written[v]) << "ordinal " << v;
            }
            // One past the last enumerator must write nothing. This also catches an enumerator
            // added at the end without its row being changed, as soon as it has a text.
            EXPECT_EQ(table.write(table.count), "");
        }
        if (!table.read)
            continue;
        // Gathered before any code is checked, because a padded code has to be compared with all
        // the codes of the table, later ones included.
        std::set<std::string> listed;
        for (const auto &[code, expected] : table.reads)
            listed.insert(code);
        for (const auto &[code, expected] : table.reads) {
            // For a table that is just read, this is what bounds its list: a seventh code for
            // Modal would get ordinal 6, which is not below the count of 6.
            ASSERT_LT(expected, table.count);
            ExpectReads(table, code, expected, listed);
        }
        bool ok = true;
        EXPECT_EQ(table.read(ok, "?"), table.fallback);
        EXPECT_FALSE(ok);
    }
}

} // namespace

} // namespace nfe
