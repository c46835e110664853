/*
 * Tests TLeitor, which cuts groups out of XML text and reads fields and attributes from the group
 * cut last. SetArquivo supplies a document, rExtrai(n, ...) searches the text held at level n-1
 * and stores its find as level n, and rCampo and rAtributo then read from that group; SetGrupo
 * supplies a group directly. The order of calls therefore matters, since each successful cut
 * changes what later reads see. Besides fixed examples, results are compared with a plain
 * restatement of the group rule and with libxml2. The random tests use fixed seeds, so a failure
 * can be repeated.
 */
#include "nfe/document/tag_reader.h"
#include "test_data.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <regex>

#include "platform/rtl/exceptions.h"
#include "process_locale.h"

namespace nfe {

namespace {

// Just the second item has a vProd, which makes a wrongly chosen item easy to notice.
const char TresItens[] = "<infNFe Id=\"NFe1\" versao=\"4.00\">"
                         "<det nItem=\"1\"><prod><cProd>A</cProd></prod></det>"
                         "<det nItem=\"2\"><prod><cProd>B</cProd><vProd>2.50</vProd></prod></det>"
                         "<det nItem=\"3\"><prod><cProd>C</cProd></prod></det>"
                         "</infNFe>";

// Builds the expected date and time; leaving out the time gives midnight, as needed for plain
// dates.
rtl::TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0) {
    return rtl::ComposeDateTime(rtl::EncodeDate(y, m, d), rtl::EncodeTime(h, n, s, 0));
}

TEST(Leitor, ExtractsTheNthGroupWithItsAttributes) {
    TLeitor l;
    l.SetArquivo(TresItens);
    EXPECT_EQ(l.rExtrai(1, "det", "", 2), "<det nItem=\"2\"><prod><cProd>B</cProd><vProd>2.50</vProd></prod></det>");
    // After a successful cut at level 1 the current group and that level hold the same text.
    EXPECT_EQ(l.Grupo(), l.Nivel(1));
    EXPECT_EQ(l.rExtrai(2, "prod"), "<prod><cProd>B</cProd><vProd>2.50</vProd></prod>");
    // Field names ignore letter case, so "cprod" finds cProd. Group names do not, as a later test
    // shows.
    EXPECT_EQ(l.rCampo(tcStr, "cprod").RawText(), "B");
    // Going back to an earlier item restarts the walk.
    EXPECT_EQ(l.rExtrai(1, "det", "", 1).substr(0, 15), "<det nItem=\"1\">");
    // Item 2 is skipped here, so the walk must count past it without having been asked for it.
    EXPECT_EQ(l.rExtrai(1, "det", "", 3).substr(0, 15), "<det nItem=\"3\">");
}

// A cut group is a view of the document, not a copy of it, yet Grupo is the
// group's text as long as no other is cut, even after the document changes.
TEST(Leitor, GroupsAreCutWithoutCopiesAndOutliveTheirDocument) {
    TLeitor l;
    l.SetArquivo(TresItens);
    const std::string_view det = l.rExtrai(1, "det", "", 2);
    const std::string_view documento = l.Arquivo();
    // Both ends of the view must lie within the document's buffer; a copy would lie elsewhere.
    EXPECT_TRUE(det.data() >= documento.data() && det.data() + det.size() <= documento.data() + documento.size());
    // From here on det and documento must not be read, because they point into the text being
    // replaced. Grupo and the field reads below have to work without that buffer.
    l.SetArquivo("<det><cProd>Z</cProd></det>");
    EXPECT_EQ(l.Grupo(), "<det nItem=\"2\"><prod><cProd>B</cProd><vProd>2.50</vProd></prod></det>");
    EXPECT_EQ(l.rCampo(tcStr, "cProd").RawText(), "B");
    EXPECT_EQ(l.rAtributo("nItem").RawText(), "2");
    // TakeArquivo moves the document out of the reader, and the kept group must survive that too.
    const std::string documentoTomado = l.TakeArquivo();
    EXPECT_EQ(l.rCampo(tcDe2, "vProd").RawText(), "2.50");
    l.SetGrupo("<x>1</x>");
    EXPECT_EQ(l.rCampo(tcInt, "x"), FieldValue(1));
}

TEST(Leitor, MissingGroupsAndItemsPastTheEndAreEmpty) {
    TLeitor l;
    l.SetArquivo(TresItens);
    ASSERT_FALSE(l.rExtrai(1, "det", "", 1).empty());
    for (int item : {4, 100}) {
        EXPECT_EQ(l.rExtrai(1, "det", "", item), "") << item;
        // A miss empties the current group but leaves the level alone, so a later cut at level 2
        // would still search item 1.
        EXPECT_EQ(l.Grupo(), "");
        EXPECT_EQ(l.Nivel(1).substr(0, 15), "<det nItem=\"1\">"); // the level keeps its text
    }
    EXPECT_EQ(l.rExtrai(1, "transp"), "");
    // Levels 0, 11 and -3 lie outside the usable range and give empty text, not an error.
    EXPECT_EQ(l.rExtrai(0, "det"), "");
    EXPECT_EQ(l.rExtrai(11, "det"), "");
    EXPECT_EQ(l.rExtrai(-3, "det"), "");
    // A start tag whose end tag never comes is no group.
    l.SetArquivo("<a><det nItem=\"1\"><x>1</x>");
    EXPECT_EQ(l.rExtrai(1, "det"), "");
    // Group names keep their letter case.
    l.SetArquivo("<Det>1</Det>");
    EXPECT_EQ(l.rExtrai(1, "det"), "");
    EXPECT_EQ(l.rExtrai(1, "Det"), "<Det>1</Det>");
}

TEST(Leitor, NestedLevelsReadFromTheirParent) {
    TLeitor l;
    l.SetArquivo("<r><a><b>1</b></a><a><b>2</b><b>3</b></a></r>");
    EXPECT_EQ(l.rExtrai(1, "a", "", 2), "<a><b>2</b><b>3</b></a>");
    EXPECT_EQ(l.rExtrai(2, "b", "", 2), "<b>3</b>");
    // The document has three b elements in total. If level 2 counted through the document and not
    // through the second a, this would return one.
    EXPECT_EQ(l.rExtrai(2, "b", "", 3), ""); // only two inside this "a"
    // A new document forgets the old levels.
    l.SetArquivo("<r/>");
    // Level 1 was emptied along with the old document, so there is nothing to search for b.
    EXPECT_EQ(l.rExtrai(2, "b"), "");
}

TEST(Leitor, ReadsFieldsByKind) {
    TLeitor l;
    l.SetGrupo(
        "<g><xNome>A &amp; B</xNome><xCdata><![CDATA[x &amp; <y>]]></xCdata><esp> 0012 </esp>"
        "<dhEmi>2021-09-09T10:20:30-03:00</dhEmi><dhBr>09/09/2021 10:20:30</dhBr><dhBrT>09/09/2021T10:20:30</dhBrT>"
        "<dhSemSeg>2021-09-09T10:20:xx</dhSemSeg><dEmi>2021-02-28</dEmi><dVenc>28/02/2021</dVenc>"
        "<dCFe>20210228</dCFe><hCFe>235958</hCFe><hSai>23:59:58</hSai><dhCFe>20210228235958</dhCFe>"
        "<v1>1,50</v1><v2>1.50</v2><n>-5</n><nBig>99999999999</nBig><vBad>abc</vBad>"
        "<det nItem=\"7\">com atributo</det></g>");
    EXPECT_EQ(l.rCampo(tcStr, "xNome"), FieldValue("A & B"));
    EXPECT_EQ(l.rCampo(tcStr, "XNOME"), FieldValue("A & B"));
    // Entities are decoded in ordinary text, but a CDATA section is taken literally, so its
    // "&amp;" stays as written.
    EXPECT_EQ(l.rCampo(tcStr, "xCdata"), FieldValue("x &amp; <y>"));
    // This kind strips the surrounding blanks and keeps the leading zeros, since the value remains
    // text.
    EXPECT_EQ(l.rCampo(tcEsp, "esp"), FieldValue("0012"));
    EXPECT_EQ(l.rCampo(tcStr, "det"), FieldValue("com atributo"));
    // The "-03:00" offset in dhEmi is not applied: the time reads as 10:20:30, just like the two
    // forms without an offset.
    const rtl::TDateTime moment = At(2021, 9, 9, 10, 20, 30);
    for (const char *tag : {"dhEmi", "dhBr", "dhBrT"}) {
        EXPECT_EQ(l.rCampo(tcDatHor, tag), FieldValue::FromDateTime(moment)) << tag;
    }
    // Seconds that are not digits count as 0, so "10:20:xx" reads as 10:20:00.
    EXPECT_EQ(l.rCampo(tcDatHor, "dhSemSeg"), FieldValue::FromDateTime(At(2021, 9, 9, 10, 20, 0)));
    // Year first with hyphens, day first with slashes, and eight bare digits all lead to 28
    // February 2021.
    for (auto [kind, tag] : {std::pair{tcDat, "dEmi"}, {tcDatVcto, "dVenc"}, {tcDatCFe, "dCFe"}}) {
        EXPECT_EQ(l.rCampo(kind, tag), FieldValue::FromDateTime(At(2021, 2, 28))) << tag;
    }
    EXPECT_EQ(l.rCampo(tcHorCFe, "hCFe"), FieldValue::FromDateTime(rtl::EncodeTime(23, 59, 58, 0)));
    EXPECT_EQ(l.rCampo(tcHor, "hSai"), FieldValue::FromDateTime(rtl::EncodeTime(23, 59, 58, 0)));
    EXPECT_EQ(l.rCampo(tcDatHorCFe, "dhCFe"), FieldValue::FromDateTime(At(2021, 2, 28, 23, 59, 58)));
    // Comma and point are both accepted as decimal separator.
    EXPECT_EQ(l.rCampo(tcDe2, "v1").RawFloat(), 1.5);
    EXPECT_EQ(l.rCampo(tcDe2, "v2").RawFloat(), 1.5);
    // A Currency counts ten-thousandths, so 1.5 has the raw value 15000.
    EXPECT_EQ(l.rCampo(tcDe2, "v1").AsCurrency(), rtl::Currency::FromRaw(15000));
    // An unreadable amount gives zero and does not throw, unlike an unreadable date.
    EXPECT_EQ(l.rCampo(tcDe2, "vBad").RawFloat(), 0.0);
    // The minus sign is not kept, so "-5" gives 5. The eleven-digit number on the next line is too
    // large for a 32-bit integer and gives 0.
    EXPECT_EQ(l.rCampo(tcInt, "n"), FieldValue(5));
    EXPECT_EQ(l.rCampo(tcInt, "nBig"), FieldValue(0));
    // Absent fields: empty text, or the integer 0 for every other kind.
    EXPECT_EQ(l.rCampo(tcStr, "ausente"), FieldValue(""));
    for (TnfxTipoCampo kind : {tcInt, tcDat, tcDatHor, tcDe2, tcDe10, tcHor, tcBoolStr}) {
        EXPECT_EQ(l.rCampo(kind, "ausente"), FieldValue(0)) << int(kind);
    }
}

TEST(Leitor, StopTagAndBadContent) {
    TLeitor l;
    l.SetGrupo("<ide><NFref><refNFe>1</refNFe></NFref><dhCont>2020-01-01T00:00:00</dhCont>"
               "<xCampo x=\"1\">v</xCampo><b>sim</b><d>2021-13-01</d><h>25:00:00</h><e>2021-0x-01</e></ide>");
    // A stop tag hides fields that come after it. NFref opens before refNFe, so nothing is found,
    // while dhCont comes later and hides nothing.
    EXPECT_EQ(l.rCampo(tcStr, "refNFe", "NFref"), FieldValue("")); // the stop tag comes first
    EXPECT_EQ(l.rCampo(tcStr, "refNFe", "dhCont"), FieldValue("1"));
    EXPECT_EQ(l.rCampo(tcStr, "xCampo", "NFref"), FieldValue(""));
    // A stop tag that does not occur in the group sets no limit.
    EXPECT_EQ(l.rCampo(tcStr, "xCampo", "outra"), FieldValue("v"));
    try {
        // "sim" is not an accepted boolean text. The message gives the tag in capitals, followed
        // by the content that was refused.
        l.rCampo(tcBoolStr, "b");
        FAIL();
    } catch (const rtl::Exception &e) {
        EXPECT_STREQ(e.what(), "Tag <B> com conteúdo inválido. sim");
    }
    // Month 13, hour 25 and the month "0x" throw, where unreadable seconds or amounts turn into
    // zero.
    EXPECT_THROW(l.rCampo(tcDat, "d"), rtl::EConvertError);
    EXPECT_THROW(l.rCampo(tcHor, "h"), rtl::EConvertError);
    EXPECT_THROW(l.rCampo(tcDat, "e"), rtl::EConvertError);
}

TEST(Leitor, ReadsAttributesAndDocuments) {
    TLeitor l;
    l.SetGrupo("<infNFe Id=\"NFe35\" versao='4.00'><x Id=\"outro\"/><dest><CPF>12345678909</CPF><CNPJ> </CNPJ></dest>"
               "<e a=\"A &amp; B\" vazio=\"\" aberto=\"x></e></infNFe>");
    EXPECT_EQ(l.rAtributo("Id").RawText(), "NFe35");
    // The name may carry its trailing "=", and on the next line single quotes delimit a value as
    // well as double ones.
    EXPECT_EQ(l.rAtributo("Id=").RawText(), "NFe35");
    EXPECT_EQ(l.rAtributo("versao").RawText(), "4.00");
    // The second argument moves the start of the search to "<x", passing over the Id of the group
    // itself.
    EXPECT_EQ(l.rAtributo("Id", "<x").RawText(), "outro");
    // The search is not confined to the group's own start tag: this attribute belongs to an inner
    // element. Entities are decoded here too.
    EXPECT_EQ(l.rAtributo("a").RawText(), "A & B");
    EXPECT_EQ(l.rAtributo("vazio").RawText(), "");
    // Without a closing quote the value reads as empty and does not run on into the following
    // markup.
    EXPECT_EQ(l.rAtributo("aberto").RawText(), "");
    EXPECT_EQ(l.rAtributo("id").RawText(), ""); // attribute names are exact
    EXPECT_EQ(l.rAtributo("").RawText(), "");
    // CNPJ is present but holds just a blank, so the CPF is returned.
    EXPECT_EQ(l.rCampoCNPJCPF(), "12345678909");
    // Positions count from 1, so the last ">" of "a>b>c" is at 4, and 0 means not found.
    EXPECT_EQ(TLeitor::PosLast(">", "a>b>c"), 4);
    EXPECT_EQ(TLeitor::PosLast("x", "abc"), 0);
}

// The group rule written plainly, on copies of each level's text.
struct Referencia {
    std::string nivel[TLeitor::Niveis];
    // Writes level n on a hit and leaves it alone on a miss, as TLeitor does. Reads level n-1, so
    // n must be from 1 to Niveis - 1.
    std::string Extrai(int n, const std::string &tag, int item) {
        std::string t = nivel[n - 1];
        const std::string fim = "</" + tag + ">";
        // Drops the text up to and including one end tag per skipped item, so item 3 starts after
        // the second "</tag>".
        for (int k = 1; k < item; ++k) {
            const size_t p = t.find(fim);
            if (p == std::string::npos)
                return "";
            t = t.substr(p + fim.size());
        }
        // An end tag, else a prefixed one ("</a:x>" ends "a" too).
        size_t p = t.find(fim);
        if (p == std::string::npos)
            p = t.find("</" + tag + ":");
        if (p == std::string::npos)
            return "";
        // The start is sought before the end tag, first as "<a>", then "<a ", then "<a:". A later
        // "<a>" therefore wins over an earlier "<a k=", and of two nested "<a>" the outer one is
        // taken, with the inner end tag.
        const std::string cabeca = t.substr(0, p + fim.size());
        size_t s = cabeca.find("<" + tag + ">");
        if (s == std::string::npos)
            s = cabeca.find("<" + tag + " ");
        if (s == std::string::npos)
            s = cabeca.find("<" + tag + ":");
        if (s == std::string::npos || s > p)
            return "";
        // The cut is as long as a plain end tag even when a prefixed one was found. For tag "a",
        // "<a:x>1</a:x>" has p = 6 and gives "<a:x>1</a:", the first ten characters.
        return nivel[n] = t.substr(s, p + fim.size() - s);
    }
};

// Random walks over nested groups, forwards, backwards and across levels,
// give what the plain rule gives: resuming a walk never changes a result.
TEST(Leitor, ResumedWalksAgreeWithThePlainRule) {
    std::mt19937 random(20240611);
    // Group names keep their letter case, and a prefixed element ends a
    // group of its prefix's name.
    const char *tags[] = {"a", "b", "c", "A", "a:x"};
    for (int round = 0; round < 200; ++round) {
        // Held in a std::function because the lambda calls itself. It writes up to three elements
        // per call and puts a plain "x" inside those at depth 3, which ends the recursion.
        std::function<std::string(int)> grupo = [&](int depth) {
            std::string s;
            const int n = static_cast<int>(random() % 4);
            for (int i = 0; i < n; ++i) {
                const char *t = tags[random() % 5];
                s += std::string("<") + t + (random() % 2 ? " k=\"1\">" : ">");
                s += depth < 3 ? grupo(depth + 1) : "x";
                s += std::string("</") + t + ">";
            }
            return s;
        };
        const std::string doc = "<r>" + grupo(0) + "</r>";
        TLeitor l;
        l.SetArquivo(doc);
        // A large document is searched without an index of its tags.
        TLeitor grande;
        // The blanks follow the root element, so they make the document large without changing
        // what can be cut from it.
        grande.SetArquivo(doc + std::string(20000, ' '));
        Referencia ref;
        ref.nivel[0] = doc;
        // The calls share the same readers, so every call begins with the levels and the walk
        // position left by the ones before it.
        for (int call = 0; call < 40; ++call) {
            const int n = 1 + static_cast<int>(random() % 3);
            // The modulus leaves out "a:x", which is reached by asking for "a".
            const std::string tag = tags[random() % 4];
            const int item = 1 + static_cast<int>(random() % 4);
            const std::string esperado = ref.Extrai(n, tag, item);
            ASSERT_EQ(l.rExtrai(n, tag, "", item), esperado) << doc << " level " << n << " " << tag << " " << item;
            ASSERT_EQ(grande.rExtrai(n, tag, "", item), esperado) << doc << " level " << n << " " << tag;
            // Checks the untouched levels too. Cutting level 1 anew keeps the old text at level 2,
            // and a later call at level 3 will search that old text.
            for (int k = 0; k < TLeitor::Niveis; ++k)
                ASSERT_EQ(l.Nivel(k), ref.nivel[k]);
            // Starts at 1 because level 0 of the large reader ends in the added blanks, which the
            // reference does not have.
            for (int k = 1; k < TLeitor::Niveis; ++k)
                ASSERT_EQ(grande.Nivel(k), ref.nivel[k]);
        }
    }
}

// However a field is found (by scanning its group, through the group's own
// index, or through the index of the document the group was cut from, which
// a large document has not), it reads the same.
TEST(Leitor, FieldsReadAlikeHoweverTheyAreFound) {
    std::mt19937 random(20240612);
    // Includes names that differ just in letter case, a prefixed name, and the name of the group
    // itself.
    const char *nomes[] = {"vBC", "VBC", "vbcST", "x", "n:x", "g"};
    const char *conteudos[] = {"1", " 2 ", "a > b", "", "&amp;"};
    std::function<std::string(int)> filhos = [&](int depth) {
        std::string s;
        for (int i = static_cast<int>(random() % 5); i > 0; --i) {
            const std::string nome = nomes[random() % 6];
            // One element in eight has an attribute with ">" in its value, one is self-closed and
            // one lacks its end tag; the rest are ordinary.
            const unsigned forma = random() % 8;
            s += "<" + nome + (forma == 0 ? " k=\"a>b\"" : "") + (forma == 1 ? "/>" : ">");
            if (forma == 1)
                continue;
            s += depth < 2 && random() % 2 ? filhos(depth + 1) : conteudos[random() % 5];
            if (forma != 2)
                s += "</" + nome + ">"; // sometimes never closed
        }
        return s;
    };
    for (int round = 0; round < 300; ++round) {
        // The fields around the g group have names from the same list, so a lookup through the
        // document's index that strayed outside the group would give a wrong value. Starting at
        // depth 2 keeps those parts flat, while the inside of the group may nest.
        const std::string doc = "<r>" + filhos(2) + "<g>" + filhos(0) + "</g>" + filhos(2) + "</r>";
        TLeitor cortado;
        cortado.SetArquivo(doc);
        // Taken from the reader and not from the generated parts, because the surrounding text may
        // contain another g that is cut first. It is copied into a string for use with the other
        // readers.
        const std::string grupo(cortado.rExtrai(1, "g"));
        TLeitor grande;
        grande.SetArquivo(doc + std::string(20000, ' '));
        ASSERT_EQ(grande.rExtrai(1, "g"), grupo);
        TLeitor dado;
        // This reader receives the group directly, without a document behind it.
        dado.SetGrupo(grupo);
        for (int call = 0; call < 30; ++call) {
            std::string tag = nomes[random() % 6];
            // Changing the first letter to upper case tests that names are matched regardless of
            // case on each path.
            if (random() % 3 == 0)
                tag[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(tag[0])));
            const std::string parada = random() % 3 ? "" : nomes[random() % 6];
            // Made anew for every call, so that no lookup before it can have led to an index. Its
            // answer is the standard for the three readers that are used again and again.
            TLeitor primeiro; // a first lookup only scans
            primeiro.SetGrupo(grupo);
            const std::string esperado = primeiro.rCampo(tcEsp, tag, parada).RawText();
            ASSERT_EQ(cortado.rCampo(tcEsp, tag, parada).RawText(), esperado) << grupo << " " << tag << " " << parada;
            ASSERT_EQ(dado.rCampo(tcEsp, tag, parada).RawText(), esperado) << grupo << " " << tag << " " << parada;
            ASSERT_EQ(grande.rCampo(tcEsp, tag, parada).RawText(), esperado) << grupo << " " << tag << " " << parada;
        }
    }
}

// A null node gives empty text, so an element missing from the tree compares equal to an empty
// field. The text from libxml2 is a copy that has to be freed here.
std::string Content(xmlNodePtr node) {
    xmlChar *c = xmlNodeGetContent(node);
    std::string s = c ? reinterpret_cast<const char *>(c) : "";
    xmlFree(c);
    return s;
}

// Looks at direct children only and accepts a null node, so that calls can be nested without a
// test between them.
xmlNodePtr Child(xmlNodePtr node, const char *name) {
    for (xmlNodePtr c = node ? node->children : nullptr; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, BAD_CAST name) == 0)
            return c;
    }
    return nullptr;
}

// Visits the node, its following siblings and their descendants in document order, and appends to
// out without clearing it. That order lets dets[k] correspond to item k + 1.
void FindAll(xmlNodePtr node, const char *name, std::vector<xmlNodePtr> &out) {
    for (xmlNodePtr c = node; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        if (xmlStrcmp(c->name, BAD_CAST name) == 0)
            out.push_back(c);
        FindAll(c->children, name, out);
    }
}

// Every item of every sample invoice, read by the tag reader, against libxml2.
TEST(Leitor, ReadsTheSampleInvoicesLikeAnXmlParser) {
    const char *files[] = {"nfe_layout4.xml", "nfe_layout4_com_prot.xml", "2017protocoled.xml",   "nfe_4.0.xml",
                           "nfce.xml",        "2017nfe_antiga_v310.xml",  "signNFe_modelo_55.xml"};
    for (const char *file : files) {
        const std::string indented = testsupport::ReadTestData(std::string("nfe/samples/") + file);
        ASSERT_FALSE(indented.empty()) << file;
        // Removes the blanks between tags, so each invoice is read with and without its
        // indentation.
        const std::string compact = std::regex_replace(indented, std::regex(">\\s+<"), "><");
        for (const std::string &text : {indented, compact}) {
            SCOPED_TRACE(std::string(file) + (&text == &compact ? " compact" : " indented"));
            xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), file, nullptr, XML_PARSE_NONET);
            ASSERT_NE(doc, nullptr);
            std::vector<xmlNodePtr> infNFe, dets;
            FindAll(xmlDocGetRootElement(doc), "infNFe", infNFe);
            ASSERT_EQ(infNFe.size(), 1u);
            FindAll(infNFe[0], "det", dets);

            TLeitor l;
            l.SetArquivo(text);
            ASSERT_FALSE(l.rExtrai(1, "infNFe").empty());
            xmlChar *id = xmlGetProp(infNFe[0], BAD_CAST "Id");
            EXPECT_EQ(l.rAtributo("Id").RawText(), reinterpret_cast<const char *>(id));
            xmlFree(id);
            // From here level 2 is cut from the infNFe at level 1; emit below replaces ide without
            // disturbing that parent.
            ASSERT_FALSE(l.rExtrai(2, "ide").empty());
            xmlNodePtr ide = Child(infNFe[0], "ide");
            EXPECT_EQ(l.rCampo(tcStr, "natOp").RawText(), Content(Child(ide, "natOp")));
            EXPECT_EQ(l.rCampo(tcInt, "nNF"), FieldValue(std::stoi(Content(Child(ide, "nNF")))));
            ASSERT_FALSE(l.rExtrai(2, "emit").empty());
            EXPECT_EQ(l.rCampoCNPJCPF(), Content(Child(Child(infNFe[0], "emit"), "CNPJ")));

            size_t k = 0;
            // k counts from 0 and items from 1, so k = 0 asks for item 1. Each cut overwrites the
            // infNFe at level 1, which is why ide and emit are read before this loop.
            while (!l.rExtrai(1, "det", "", static_cast<int>(k) + 1).empty()) {
                // Stops the test before dets[k] is read out of bounds if the reader finds more
                // items than libxml2.
                ASSERT_LT(k, dets.size());
                xmlChar *nItem = xmlGetProp(dets[k], BAD_CAST "nItem");
                // Must be read before prod is cut, since prod then becomes the current group and
                // has no view of the start tag of det.
                EXPECT_EQ(l.rAtributo("nItem").RawText(), reinterpret_cast<const char *>(nItem));
                xmlFree(nItem);
                xmlNodePtr prod = Child(dets[k], "prod");
                ASSERT_FALSE(l.rExtrai(2, "prod").empty());
                EXPECT_EQ(l.rCampo(tcStr, "cProd").RawText(), Content(Child(prod, "cProd")));
                EXPECT_EQ(l.rCampo(tcStr, "xProd").RawText(), Content(Child(prod, "xProd")));
                // Compared as Currency, hence exactly. The expected text is parsed with invariant
                // settings so that its decimal point is understood under any locale.
                EXPECT_EQ(l.rCampo(tcDe2, "vProd").AsCurrency(),
                          rtl::StrToCurr(Content(Child(prod, "vProd")), rtl::TFormatSettings::Invariant()));
                ++k;
            }
            EXPECT_EQ(k, dets.size());
            // Without this, two empty lists would agree and the loop would have tested nothing.
            EXPECT_GT(k, 0u);
            xmlFreeDoc(doc);
        }
    }
}

TEST(Leitor, LoadsFilesAsLinesInUtf8) {
    const std::string path = testing::TempDir() + "leitor_carregar.xml";
    // The bytes written to the file and the text expected from it. ED A0 80 is not valid UTF-8, so
    // the three bytes are read as Windows-1252 characters. The UTF-16 row passes its length, 10,
    // because the zero bytes would otherwise end the string. CR LF counts as one line end, so
    // "a\r\r\nb" has two: the lone CR and the pair.
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"<a>\xC3\xA7</a>\n<b/>", "<a>\xC3\xA7</a>\r\n<b/>\r\n"},           // UTF-8 without a mark
        {"\xEF\xBB\xBF<a/>\r\n", "<a/>\r\n"},                               // UTF-8 mark
        {"<a>\xE7</a>\r<b/>", "<a>\xC3\xA7</a>\r\n<b/>\r\n"},               // Windows-1252
        {"<a>\xED\xA0\x80</a>", "<a>\xC3\xAD\xC2\xA0\xE2\x82\xAC</a>\r\n"}, // a surrogate is no UTF-8
        {std::string("\xFF\xFE<\0a\0>\0\xE7\0", 10), "<a>\xC3\xA7\r\n"},    // UTF-16 little-endian
        {"", ""},
        // Every line ends in CR LF, whatever ended it: a lone LF or CR, or
        // none at the very end.
        {"a\r\n\nb\r", "a\r\n\r\nb\r\n"},
        {"a\r\r\nb", "a\r\n\r\nb\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\r\nb", "a\r\nb\r\n"},
        {"\n\n", "\r\n\r\n"},
        {std::string(70000, 'x') + "\ny", std::string(70000, 'x') + "\r\ny\r\n"},
    };
    for (const auto &c : cases) {
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before it is loaded. Binary mode keeps the line ends as given.
        std::ofstream(path, std::ios::binary) << c.bytes;
        TLeitor l;
        EXPECT_TRUE(l.CarregarArquivo(path));
        EXPECT_EQ(l.Arquivo(), c.text);
    }
    std::remove(path.c_str());
    TLeitor l;
    EXPECT_THROW(l.CarregarArquivo(path + ".none"), rtl::EFOpenError);

    // Loading from a stream takes the text as it is, with no CR LF added, and the stream need not
    // be rewound after writing.
    rtl::TMemoryStream stream;
    stream.WriteBuffer("<a>1</a>", 8);
    EXPECT_TRUE(l.CarregarArquivo(stream));
    EXPECT_EQ(l.Arquivo(), "<a>1</a>");
}

// Amounts read from text keep every digit, beyond what a double holds.
TEST(Leitor, AmountsAreExact) {
    TLeitor l;
    l.SetGrupo("<v1>123456789012345.6789</v1><v2>0,125</v2><v3>-1.00005</v3>");
    // The 19 digits exceed the precision of a double, so going through one would change the last
    // of them.
    EXPECT_EQ(l.rCampo(tcDe4, "v1").AsCurrency(), rtl::Currency::FromRaw(1234567890123456789));
    EXPECT_EQ(l.rCampo(tcDe4, "v2").AsCurrency(), rtl::Currency::FromRaw(1250));
    // -1.00005 is -10000.5 ten-thousandths, which rounds to -10001.
    EXPECT_EQ(l.rCampo(tcDe4, "v3").AsCurrency(), rtl::Currency::FromRaw(-10001)); // half away from zero
}

// A program with windows adopts the user's locale, whose decimal separator
// may be a comma; numbers read from documents must not follow it.
TEST(Leitor, NumbersIgnoreTheProcessLocale) {
    TLeitor l;
    l.SetGrupo("<vUnCom>10.5000000000</vUnCom><vProd>1,25</vProd>");
    // Filled under the comma locale but checked after that block, so the expectations themselves
    // run outside it.
    double lido = 0, virgula = 0;
    std::string texto, escrito;
    bool formatado = false;
    {
        testsupport::DecimalCommaLocale comma(LC_NUMERIC);
        const FieldValue unitario = l.rCampo(tcDe10, "vUnCom");
        lido = unitario.RawFloat();
        texto = unitario.AsString();
        // 0.125 lies exactly halfway and becomes "0.13"; rounding halves to even would give
        // "0.12".
        formatado = FieldValue(0.125).FormatDecimal(2, '.', escrito);
        virgula = l.rCampo(tcDe2, "vProd").RawFloat();
    }
    EXPECT_EQ(lido, 10.5);
    EXPECT_EQ(texto, "10.5");
    EXPECT_TRUE(formatado);
    EXPECT_EQ(escrito, "0.13");
    EXPECT_EQ(virgula, 1.25);
}

// Tags inside comments, processing instructions and CDATA sections are no
// tags; a CDATA section reads as the text it holds; the document itself
// stays as it was given.
TEST(Leitor, HiddenMarkupHoldsNoTags) {
    // "falso" marks content that must not be found. The "</b>" inside CDATA does not end its
    // field, a comment within a field vanishes so that "x<!--y-->z" reads "xz", and "&amp;" is
    // decoded outside CDATA but kept inside it.
    struct Caso {
        const char *texto, *grupo, *campo, *valor;
    } casos[] = {
        {"<a><!-- <b>falso</b> --><b>certo</b></a>", "a", "b", "certo"},
        {"<!-- <a><b>falso</b></a> --><a><b>certo</b></a>", "a", "b", "certo"},
        {"<a><?pi <b>falso</b>?><b>certo</b></a>", "a", "b", "certo"},
        {"<a><b><![CDATA[x </b> & <c>]]> y</b></a>", "a", "b", "x </b> & <c> y"},
        {"<a><b>1 &amp; <![CDATA[&amp;]]></b></a>", "a", "b", "1 & &amp;"},
        {"<a><![CDATA[<b>falso</b>]]><b>certo</b></a>", "a", "b", "certo"},
        {"<a><b>certo</b><!-- </a><a><b>falso</b> --></a>", "a", "b", "certo"},
        {"<?xml version=\"1.0\"?><a><b>x<!--y-->z</b></a>", "a", "b", "xz"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.texto);
        TLeitor l;
        l.SetArquivo(c.texto);
        EXPECT_EQ(l.Arquivo(), c.texto);
        ASSERT_FALSE(l.rExtrai(1, c.grupo).empty());
        EXPECT_EQ(l.rCampo(tcStr, c.campo).RawText(), c.valor);
        // The same text now serves as the group itself, without a cut, so the field lookup has to
        // pass over the hidden parts on its own.
        l.SetGrupo(c.texto);
        EXPECT_EQ(l.rCampo(tcStr, c.campo).RawText(), c.valor);
    }
    TLeitor l;
    l.SetArquivo("<a><!-- <c x=\"2\"/> --><c x=\"1\"/></a>");
    // The whole document becomes the group, and the attribute inside the comment, though it comes
    // first, is passed over.
    l.SetGrupo(l.Arquivo());
    EXPECT_EQ(l.rAtributo("x").RawText(), "1");
}

} // namespace

} // namespace nfe
