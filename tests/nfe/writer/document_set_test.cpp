// The document set: loading invoices from files and texts, naming and saving
// their files, and the generation, signing, validation, printing and mail
// steps run against a fake host and writer.
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <fstream>
#include <string>
#include <vector>

#include "document_set_fakes.h"
#include "nfe/document/dfe_exception.h"
#include "nfe/document/xml_well_formed.h"
#include "nfe/writer/document_set.h"
#include "nfe/writer/document_set_texts.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/xml_declaration.h"
#include "temp_folder.h"
#include "test_data.h"

namespace nfe {
namespace {

using testing::FakeHost;
using testing::FakeWriter;
using testing::KeyOf;
using testing::RecordingPrinter;

constexpr const char *Ns = "http://www.portalfiscal.inf.br/nfe";

// A bare invoice with its number, and the same wrapped with a protocol.
std::string Bare(int nNF, const std::string &Emitente = "EMITENTE") {
    // Emitente goes in unescaped, so tests can pass entities such as "&amp;lt;" or raw 8-bit
    // letters and see how the reader handles them.
    return std::string("<NFe xmlns=\"") + Ns + "\"><infNFe Id=\"NFe" + KeyOf(nNF) + "\" versao=\"4.00\"><ide><nNF>" +
           std::to_string(nNF) + "</nNF></ide><emit><xNome>" + Emitente + "</xNome></emit></infNFe></NFe>";
}

// The protocol repeats the invoice's own key. The status defaults to 100, which FakeHost counts as
// confirmed; 101 stands for a cancelled one. Wrapper changes both the opening and the closing tag.
std::string Wrapped(int nNF, int cStat = 100, const char *Wrapper = "nfeProc") {
    return std::string("<") + Wrapper + " versao=\"4.00\" xmlns=\"" + Ns + "\">" + Bare(nNF) +
           "<protNFe versao=\"4.00\"><infProt><chNFe>" + KeyOf(nNF) + "</chNFe><nProt>1</nProt><cStat>" +
           std::to_string(cStat) + "</cStat></infProt></protNFe></" + Wrapper + ">";
}

// A set on a fake host and writer.
struct Fixture {
    // Host is declared before Notas because Notas is built with its address, and members are
    // destroyed in reverse order, so the host outlives the set that points to it. Writer is linked
    // in the constructor body.
    FakeHost Host;
    FakeWriter Writer;
    TNotasFiscais Notas{&Host};
    Fixture() { Notas.SetWriter(&Writer); }
};

// libxml2's reading, as xmllint --noout makes it.
bool LibxmlLeBem(const std::string &xml) {
    // Without a recover option the parser returns null for a text that is not well formed, and
    // xmlFreeDoc accepts null. The flags keep it off the network and silence its messages.
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "nota.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlFreeDoc(doc);
    return doc != nullptr;
}

// Gives the message of an EDfxNFeException so that tests can compare its exact text. Other
// exception types pass through and fail the test, and the fixed text at the end makes a missing
// exception show up as a readable mismatch.
template <class F> std::string ErrorOf(F &&Call) {
    try {
        Call();
    } catch (const EDfxNFeException &e) {
        return e.what();
    }
    return "(nothing raised)";
}

TEST(DocumentSet, LoadsTheSampleInvoices) {
    struct Row {
        const char *File;
        int Count;
        std::string NumID;
        int cStat;
        bool Confirmada;
        double Versao;
    } rows[] = {
        {"nfe_layout4.xml", 1, "43180906929383000163550010000000261000010301", 0, false, 4.0},
        {"nfe_layout4_com_prot.xml", 1, "43180906929383000163550010000000261000010301", 100, true, 4.0},
        {"signNFe_modelo_55.xml", 1, "43180906929383000163550010000000261000010301", 0, false, 4.0},
        {"nfe_4.0.xml", 1, "32191107670813000825550010059062251133037938", 100, true, 4.0},
        {"nfce.xml", 1, "41200323285089000185650010000013051817822496", 0, false, 4.0},
        {"2017nfe_antiga_v310.xml", 1, "35170358716523000119550010000000301000000300", 0, false, 3.1},
        {"2017protocoled.xml", 1, "35170358716523000119550010000000301000000300", 100, true, 3.1},
        // Service answers hold no invoice.
        {"retEnviNFe.xml", 0, "", 0, false, 0},
        {"2017reconsrec.xml", 0, "", 0, false, 0},
    };
    // Each row gets its own Fixture, because a load adds to the documents already in the set and
    // the counts would otherwise run together.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.File);
        Fixture f;
        const std::string path = testsupport::TestDataPath(std::string("nfe/samples/") + row.File);
        EXPECT_EQ(f.Notas.LoadFromFile(path), row.Count > 0);
        ASSERT_EQ(f.Notas.Count(), row.Count);
        // An empty set has no item 0 to look at, so the rows of service answers stop here.
        if (row.Count == 0)
            continue;
        const NotaFiscal &nota = f.Notas[0];
        EXPECT_EQ(nota.NumID(), row.NumID);
        EXPECT_EQ(nota.cStat(), row.cStat);
        EXPECT_EQ(nota.Confirmada(), row.Confirmada);
        // The layout version comes from the file, not from the host's settings: the 2017 samples
        // must give 3.1 and the others 4.0.
        EXPECT_DOUBLE_EQ(nota.NFe().infNFe.Versao(), row.Versao);
        EXPECT_EQ(nota.NomeArq(), path);
        EXPECT_TRUE(nota.XMLOriginal().starts_with(rtl::XmlDeclarationUtf8));
    }
}

TEST(DocumentSet, UndeclaredUtf8FileKeepsItsAccentsAndFileNamesGoOnlyToTheNewDocuments) {
    Fixture f;
    const std::string nfce = testsupport::TestDataPath("nfe/samples/nfce.xml");
    const std::string nfe = testsupport::TestDataPath("nfe/samples/nfe_4.0.xml");
    ASSERT_TRUE(f.Notas.LoadFromFile(nfce));
    // C3 A1 and C3 A7 are the UTF-8 bytes of "á" and "ç". Had the undeclared file been taken for
    // 8-bit text, each pair would have become two letters.
    EXPECT_EQ(f.Notas[0].NFe().Dest.xNome, "Lumer Inform\xC3\xA1tica Servi\xC3\xA7os Digitais LTDA");

    // A document created by hand sits between the two loads. The second load must name only what
    // it added, so item 0 keeps its first path and item 1 stays without one.
    f.Notas.Add();
    ASSERT_TRUE(f.Notas.LoadFromFile(nfe));
    ASSERT_EQ(f.Notas.Count(), 3);
    EXPECT_EQ(f.Notas[0].NomeArq(), nfce);
    EXPECT_EQ(f.Notas[1].NomeArq(), "");
    EXPECT_EQ(f.Notas[2].NomeArq(), nfe);
}

TEST(DocumentSet, CutsTextsIntoInvoices) {
    // An empty Documents list means the load must return false and add nothing. The texts place
    // markers where a plain search would go wrong: inside comments, a processing instruction and
    // CDATA, and in wrappers that must stay with their invoice so that its protocol status is not
    // lost.
    struct Row {
        const char *Name;
        std::string Text;
        // nNF and cStat of each document, in order.
        std::vector<std::pair<int, int>> Documents;
    } rows[] = {
        {"two bare, a line break between", Bare(1) + "\n" + Bare(2) + "\n", {{1, 0}, {2, 0}}},
        {"bare then wrapped", Bare(1) + Wrapped(2), {{1, 0}, {2, 100}}},
        {"wrapped then bare", Wrapped(1, 101) + "\r\n" + Bare(2), {{1, 101}, {2, 0}}},
        {"bare, wrapped, bare", Bare(1) + " " + Wrapped(2) + " " + Bare(3), {{1, 0}, {2, 100}, {3, 0}}},
        {"inside another element", "<lote><x>a</x>" + Bare(7) + "</lote>", {{7, 0}}},
        {"batch of two",
         std::string("<enviNFe xmlns=\"") + Ns + "\" versao=\"4.00\"><idLote>1</idLote><indSinc>0</indSinc>" + Bare(3) +
             "\n" + Bare(4) + "</enviNFe>",
         {{3, 0}, {4, 0}}},
        {"SOAP envelope",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap12:Envelope "
         "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body><nfeResultMsg "
         "xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeAutorizacao4\">" +
             Wrapped(5) + "</nfeResultMsg></soap12:Body></soap12:Envelope>",
         {{5, 100}}},
        {"hidden closing tags",
         "<!-- <NFe> --><lote>" + Bare(1) + "<!-- </NFe> --><?pi </NFe>?>" + Bare(2) +
             "<x><![CDATA[</NFe>]]></x></lote>",
         {{1, 0}, {2, 0}}},
        {"comment inside a wrapped invoice",
         Wrapped(6).insert(Wrapped(6).find("<protNFe"), "<!-- </nfeProc> -->"),
         {{6, 100}}},
        {"procNFe wrapper", Wrapped(8, 100, "procNFe"), {{8, 100}}},
        {"with a declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + Bare(9), {{9, 0}}},
        {"no closing tag", "<NFe><infNFe Id=\"NFe1\">", {}},
        {"empty", "", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        Fixture f;
        // A fresh set holds nothing beforehand, so the result here depends on this text alone.
        EXPECT_EQ(f.Notas.LoadFromString(row.Text), !row.Documents.empty());
        ASSERT_EQ(f.Notas.Count(), static_cast<int>(row.Documents.size()));
        for (int i = 0; i < f.Notas.Count(); ++i) {
            EXPECT_EQ(f.Notas[i].NFe().Ide.nNF, row.Documents[i].first) << i;
            EXPECT_EQ(f.Notas[i].cStat(), row.Documents[i].second) << i;
            // NumID is the key without the "NFe" that precedes it in the Id attribute.
            EXPECT_EQ(f.Notas[i].NumID(), KeyOf(row.Documents[i].first)) << i;
            // Each piece stands alone: one declaration, well formed for
            // libxml2, read back alone to the same document, and saved as
            // it stands.
            const std::string &xml = f.Notas[i].XMLOriginal();
            // The search starts at 1 to step over the declaration at position 0; another hit would
            // mean a second one was left inside the piece.
            EXPECT_EQ(xml.find("<?xml", 1), std::string::npos) << i;
            EXPECT_TRUE(LibxmlLeBem(xml)) << i << ": " << xml;
            // Reading the piece in a set of its own shows that nothing in it still depends on the
            // text it was cut from, and comparing XMLOriginal shows that cutting a second time
            // changes nothing.
            Fixture sozinha;
            ASSERT_TRUE(sozinha.Notas.LoadFromString(xml));
            ASSERT_EQ(sozinha.Notas.Count(), 1);
            const NotaFiscal &lida = sozinha.Notas[0];
            EXPECT_EQ(lida.XMLOriginal(), xml);
            EXPECT_EQ(lida.NFe().Ide.nNF, f.Notas[i].NFe().Ide.nNF);
            EXPECT_EQ(lida.NFe().Emit.xNome, f.Notas[i].NFe().Emit.xNome);
            EXPECT_EQ(lida.NFe().procNFe.nProt, f.Notas[i].NFe().procNFe.nProt);
            EXPECT_EQ(lida.cStat(), f.Notas[i].cStat());
            ASSERT_TRUE(f.Notas[i].GravarXML("nota.xml", "/out"));
            EXPECT_TRUE(LibxmlLeBem(f.Host.Files["/out/nota.xml"]));
        }
    }

    // A piece that took the NF-e namespace from the batch around it declares
    // it itself, and reads as the same invoice.
    std::string semNamespace = Bare(3);
    // Removes the whole attribute from the invoice's root tag: the position is that of " xmlns=",
    // the length that of the attribute with its value and closing quote.
    semNamespace.erase(semNamespace.find(" xmlns="), (std::string(" xmlns=\"") + Ns + "\"").size());
    Fixture lote;
    ASSERT_TRUE(lote.Notas.LoadFromString(std::string("<enviNFe xmlns=\"") + Ns + "\"><idLote>1</idLote>" +
                                          semNamespace + "</enviNFe>"));
    // The result must equal Bare(3) byte for byte, so the namespace has to come back in the very
    // place it was removed from.
    EXPECT_EQ(lote.Notas[0].XMLOriginal(), std::string(rtl::XmlDeclarationUtf8) + Bare(3));
    EXPECT_EQ(lote.Notas[0].NFe().Ide.nNF, 3);
    Fixture sem;
    // Here the surrounding element declares no namespace, so there is nothing to carry over and
    // the piece must stay as it was.
    ASSERT_TRUE(sem.Notas.LoadFromString("<lote>" + semNamespace + "</lote>"));
    EXPECT_EQ(sem.Notas[0].XMLOriginal(), std::string(rtl::XmlDeclarationUtf8) + semNamespace);

    // Each piece keeps the character after its "</NFe>".
    Fixture f;
    // The line break after each closing tag belongs to the piece before it, including the last one
    // in the text.
    f.Notas.LoadFromString(Bare(1) + "\n" + Bare(2) + "\n");
    EXPECT_TRUE(f.Notas[0].XMLOriginal().ends_with("</NFe>\n"));
    EXPECT_TRUE(f.Notas[1].XMLOriginal().ends_with("</NFe>\n"));

    // Earlier documents count towards the result.
    EXPECT_TRUE(f.Notas.LoadFromString("no invoice"));
    EXPECT_EQ(f.Notas.Count(), 2);
}

TEST(DocumentSet, EightBitFilesKeepTheirLettersUnderOneUtf8Declaration) {
    testsupport::TempFolder pasta;
    // E7 and C9 mean "ç" and "É" in both encodings, so one expected UTF-8 text serves both rounds.
    for (const char *encoding : {"windows-1252", "ISO-8859-1"}) {
        SCOPED_TRACE(encoding);
        const std::string arquivo = pasta.File(std::string(encoding) + ".xml");
        {
            // Binary mode keeps the bytes and the "\r\n" as written, and the inner block closes
            // the file before it is loaded.
            std::ofstream out(arquivo, std::ios::binary);
            out << "<?xml version=\"1.0\" encoding=\"" << encoding << "\"?>\r\n" << Bare(5, "A\xE7o \xC9 Bom");
        }
        Fixture f;
        ASSERT_TRUE(f.Notas.LoadFromFile(arquivo));
        const NotaFiscal &nota = f.Notas[0];
        EXPECT_EQ(nota.NFe().Emit.xNome, "A\xC3\xA7o \xC3\x89 Bom");
        const std::string &xml = nota.XMLOriginal();
        EXPECT_TRUE(xml.starts_with(rtl::XmlDeclarationUtf8));
        // The old declaration must be gone, not merely preceded by the new one, since a second
        // declaration further in would break the XML.
        EXPECT_EQ(xml.find("<?xml", 1), std::string::npos);
        EXPECT_TRUE(XmlBemFormado(xml)) << xml;
    }
}

// A text stored with a declaration of another encoding gets the UTF-8 one in
// its place, never in front of it.
TEST(DocumentSet, StoredTextsCarryOneUtf8Declaration) {
    Fixture f;
    NotaFiscal &nota = f.Notas.Add();
    // The first text is converted as its declaration says. The second is already UTF-8 and keeps
    // its lower-case spelling. The third declares nothing, and as a lone E7 before "<" is not
    // valid UTF-8, it is read as 8-bit.
    const struct {
        const char *Given, *Stored;
    } rows[] = {
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE7</a>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xC3\xA7</a>"},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\xC3\xA7</a>",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\xC3\xA7</a>"},
        {"<a>\xE7</a>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xC3\xA7</a>"},
    };
    for (const auto &row : rows) {
        nota.SetXMLOriginal(row.Given);
        EXPECT_EQ(nota.XMLOriginal(), row.Stored) << row.Given;
    }
}

TEST(DocumentSet, EntitiesAreDecodedOnce) {
    // "&amp;lt;" is the telling case: one pass gives "&lt;", a second would turn that into "<".
    // "&ccedil;" is not among the five entities XML predefines, so the reader must know it by
    // itself, while "&#231;" is the same letter by number.
    const struct {
        const char *Written, *Read;
    } rows[] = {
        {"&amp;lt;", "&lt;"},
        {"M&amp;M", "M&M"},
        {"&ccedil;", "\xC3\xA7"},
        {"&lt;b&gt; &#231;", "<b> \xC3\xA7"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Written);
        Fixture f;
        ASSERT_TRUE(f.Notas.LoadFromString(Bare(1, row.Written)));
        EXPECT_EQ(f.Notas[0].NFe().Emit.xNome, row.Read);
    }
}

TEST(DocumentSet, NewDocumentsTakeTheSettingsOfTheMoment) {
    Fixture f;
    f.Host.Config.ModeloDF = moNFCe;
    f.Host.Config.VersaoDF = ve310;
    f.Host.Config.Ambiente = taProducao;
    f.Host.Config.FormaEmissao = teOffLine;
    // All four settings are changed before Add, because a document copies them when it is created.
    const TNFe &semDanfe = f.Notas.Add().NFe();
    EXPECT_EQ(semDanfe.Ide.modelo, 65);
    EXPECT_DOUBLE_EQ(semDanfe.infNFe.Versao(), 3.1);
    EXPECT_EQ(semDanfe.Ide.tpAmb, taProducao);
    EXPECT_EQ(semDanfe.Ide.tpEmis, teOffLine);
    EXPECT_EQ(semDanfe.Ide.tpNF, tnSaida);
    EXPECT_EQ(semDanfe.Ide.indPag, ipVista);
    EXPECT_EQ(semDanfe.Ide.verProc, "DfxNFe");
    EXPECT_EQ(semDanfe.Emit.EnderEmit.xPais, "BRASIL");
    EXPECT_EQ(semDanfe.Emit.EnderEmit.cPais, 1058);
    EXPECT_EQ(semDanfe.Emit.EnderEmit.nro, "SEM NUMERO");
    EXPECT_EQ(semDanfe.Dest.EnderDest.xPais, "BRASIL");
    EXPECT_EQ(semDanfe.Dest.EnderDest.cPais, 1058);
    // With no printer linked, tpImp must equal that of a plainly constructed TNFe.
    EXPECT_EQ(semDanfe.Ide.tpImp, TNFe().Ide.tpImp);

    // tpImp follows the DANFE only while one is linked.
    RecordingPrinter danfe;
    danfe.Tipo = tiSimplificado;
    f.Host.Printer = &danfe;
    // Insert(0) pushes the first document to index 1, and unlinking the printer brings the default
    // back for the next one.
    EXPECT_EQ(f.Notas.Insert(0).NFe().Ide.tpImp, tiSimplificado);
    f.Host.Printer = nullptr;
    EXPECT_EQ(f.Notas.Add().NFe().Ide.tpImp, TNFe().Ide.tpImp);
    EXPECT_EQ(f.Notas[1].NFe().Ide.modelo, 65);

    // The set holds three documents by now, from Add, Insert and Add, so 3 is the first index past
    // the end and 5 lies further out.
    EXPECT_THROW(f.Notas.Insert(5), std::out_of_range);
    EXPECT_THROW(f.Notas.GetItem(3), std::out_of_range);
    EXPECT_EQ(ErrorOf([] { TNotasFiscais semDono(nullptr); }), "AOwner deve ser do tipo TDfxNFe");
}

TEST(DocumentSet, SettingTheXmlStartsFromANewDocument) {
    Fixture f;
    ASSERT_TRUE(f.Notas.LoadFromString(Wrapped(1)));
    NotaFiscal &nota = f.Notas[0];
    ASSERT_EQ(nota.cStat(), 100);
    // LerXML reads over what is there; the setter starts afresh.
    nota.LerXML(Bare(2));
    // Status 100 came with Wrapped(1). Bare(2) has no protocol to replace it, so it survives the
    // second reading.
    EXPECT_EQ(nota.cStat(), 100);
    nota.SetXML(Bare(3));
    EXPECT_EQ(nota.NFe().Ide.nNF, 3);
    // The same kind of bare text now gives 0, as the setter dropped the old protocol along with
    // the rest of the document.
    EXPECT_EQ(nota.cStat(), 0);
    EXPECT_EQ(nota.XML(), nota.XMLOriginal());
}

TEST(DocumentSet, FileNames) {
    Fixture f;
    f.Host.Config.EmissaoPathNFe = true;
    NotaFiscal &nota = f.Notas.Add();
    // With EmissaoPathNFe on, this date chooses the folder: 10 February 2024 leads to "202402".
    nota.NFe().Ide.dEmi = rtl::EncodeDate(2024, 2, 10);
    nota.NFe().infNFe.ID = "NFe" + KeyOf(4);
    const std::string chave = KeyOf(4) + "-nfe.xml";
    // An empty name becomes the key plus "-nfe.xml", and an empty folder is asked of the host. A
    // name that already has a separator, be it "/" or "\", is taken whole and the folder ignored.
    // A folder given with a trailing slash does not get a second one.
    const struct {
        const char *Nome, *Pasta;
        std::string Esperado;
    } rows[] = {
        {"", "", "/docs/55/202402/" + chave},   {"", "/out", "/out/" + chave},
        {"", "/out/", "/out/" + chave},         {"a.xml", "/out", "/out/a.xml"},
        {"a.xml", "", "/docs/55/202402/a.xml"}, {"/elsewhere/a.xml", "/out", "/elsewhere/a.xml"},
        {"sub\\a.xml", "/out", "sub\\a.xml"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(nota.CalcularNomeArquivoCompleto(row.Nome, row.Pasta), row.Esperado) << row.Nome << "|" << row.Pasta;

    // Without EmissaoPathNFe the folder is today's.
    f.Host.Config.EmissaoPathNFe = false;
    f.Host.PathDates.clear();
    nota.CalcularNomeArquivoCompleto();
    // The list was cleared first because the rows above also asked for folders, which leaves just
    // the date of this one call.
    ASSERT_EQ(f.Host.PathDates.size(), 1u);
    // A TDateTime counts days, so the tolerance of 1.0 is one day, enough for a run that crosses
    // midnight but far from the 2024 emission date.
    EXPECT_NEAR(f.Host.PathDates[0], rtl::Now(), 1.0);

    // The prefix alone leaves no key to build a name from, and saving must refuse even though a
    // folder was given.
    nota.NFe().infNFe.ID = "NFe";
    EXPECT_EQ(ErrorOf([&] { nota.CalcularNomeArquivoCompleto("", "/out"); }), "ID Inválido. Impossível Salvar XML");
}

TEST(DocumentSet, SavesEachDocumentUnderItsOwnNameWhenThereAreSeveral) {
    Fixture f;
    ASSERT_TRUE(f.Notas.LoadFromString(Bare(1) + Bare(2)));
    // With two documents only the folder of the given path is used; "one.xml" would otherwise be
    // written twice and the first invoice lost.
    ASSERT_TRUE(f.Notas.GravarXML("/out/one.xml"));
    ASSERT_EQ(f.Host.Files.size(), 2u);
    EXPECT_NE(f.Host.Files["/out/" + KeyOf(1) + "-nfe.xml"].find("<nNF>1</nNF>"), std::string::npos);
    EXPECT_NE(f.Host.Files["/out/" + KeyOf(2) + "-nfe.xml"].find("<nNF>2</nNF>"), std::string::npos);
    // Saving also updates the name each document remembers.
    EXPECT_EQ(f.Notas[1].NomeArq(), "/out/" + KeyOf(2) + "-nfe.xml");

    // One document takes the name given.
    Fixture um;
    ASSERT_TRUE(um.Notas.LoadFromString(Bare(1)));
    ASSERT_TRUE(um.Notas.GravarXML("/out/one.xml"));
    EXPECT_EQ(um.Host.Calls, std::vector<std::string>{"Gravar=/out/one.xml"});
    EXPECT_EQ(um.Host.Files["/out/one.xml"], um.Notas[0].XMLOriginal());
    // Saving XML from an empty set succeeds with nothing written, unlike GravarTXT, which returns
    // false.
    EXPECT_TRUE(Fixture().Notas.GravarXML("/out/none.xml"));
}

TEST(DocumentSet, SavesTxtAsItStands) {
    Fixture f;
    // This refused save must not reach the host either: the comparison of Calls below allows just
    // the later one.
    EXPECT_FALSE(f.Notas.GravarTXT());
    ASSERT_TRUE(f.Notas.LoadFromString(Bare(1) + Bare(2)));
    ASSERT_TRUE(f.Notas.GravarTXT());
    EXPECT_EQ(f.Host.Calls, std::vector<std::string>{"GravarTexto=/save/NFe.TXT"});
    // The file opens with the number of invoices, here 2, followed by each invoice's text on its
    // own line ending in "\r\n".
    EXPECT_EQ(f.Host.Files["/save/NFe.TXT"], "NOTA FISCAL|2\r\nTXT|1\r\nTXT|2\r\n");

    // One document's TXT goes beside its XML name, with ".txt".
    f.Host.Calls.clear();
    ASSERT_TRUE(f.Notas[0].GravarTXT("doc.xml", "/out"));
    EXPECT_EQ(f.Host.Calls, std::vector<std::string>{"GravarTexto=/out/doc.txt"});
    // A single document's TXT has neither the counting header nor a line end.
    EXPECT_EQ(f.Host.Files["/out/doc.txt"], "TXT|1");
}

TEST(DocumentSet, GenerationFollowsTheKey) {
    Fixture f;
    f.Host.Config.FormatoAlerta = "TAG:%TAG%";
    f.Host.Config.IdCSRT = 2;
    f.Host.Config.CSRT = "segredo";
    f.Writer.Alertas = {"um", "dois"};
    ASSERT_TRUE(f.Notas.LoadFromString(Bare(1)));
    NotaFiscal &nota = f.Notas[0];
    // Stands in for loading from a file, so that the document has a name to keep or lose when it
    // is generated.
    nota.SetNomeArq("/in/arquivo.xml");

    // The same key keeps the name the document was loaded from.
    nota.GerarXML();
    // Bare(1) already carried KeyOf(1), and the writer gives the same key again for number 1, so
    // the name must stay.
    EXPECT_EQ(nota.NomeArq(), "/in/arquivo.xml");
    EXPECT_EQ(nota.Alertas(), "um\r\ndois\r\n");
    ASSERT_EQ(f.Writer.Options.size(), 1u);
    EXPECT_EQ(f.Writer.Options[0].FormatoAlerta, "TAG:%TAG%");
    EXPECT_EQ(f.Writer.Options[0].IdCSRT, 2);
    EXPECT_EQ(f.Writer.Options[0].CSRT, "segredo");
    EXPECT_FALSE(f.Writer.Options[0].GerarTXTSimultaneamente);

    // A new number gives a new key, and the default name in the same folder.
    nota.NFe().Ide.nNF = 2;
    const std::string xml = nota.GerarXML();
    // Only the file part is replaced; "/in/" is kept from the earlier name.
    EXPECT_EQ(nota.NomeArq(), "/in/" + KeyOf(2) + "-nfe.xml");
    EXPECT_EQ(xml, nota.XMLOriginal());
    EXPECT_NE(xml.find(KeyOf(2)), std::string::npos);

    EXPECT_EQ(nota.GerarTXT(), "TXT|2");
    EXPECT_TRUE(f.Writer.Options.back().GerarTXTSimultaneamente);
    // The TXT generation goes without the CSRT identifier: it is 0 here although the settings
    // still hold 2.
    EXPECT_EQ(f.Writer.Options.back().IdCSRT, 0);

    f.Notas.SetWriter(nullptr);
    EXPECT_EQ(ErrorOf([&] { nota.GerarXML(); }), document_set_text::SemGerador);
}

TEST(DocumentSet, SigningChecksTheIssuerReadsTheSignatureBackAndSaves) {
    // With the event before signing assigned, the certificate's CNPJ must not be checked; without
    // it, that check comes ahead of everything else.
    for (const bool hook : {false, true}) {
        SCOPED_TRACE(hook);
        Fixture f;
        f.Host.OnAntesDeAssinar = hook;
        NotaFiscal &nota = f.Notas.Add();
        nota.NFe().Ide.nNF = 3;
        nota.NFe().Emit.CNPJCPF = "58716523000119";
        nota.Assinar();
        // The order matters: the text is signed first and saved after, so that the stored file
        // carries the signature.
        std::vector<std::string> esperado = {"Assinar=NFe/infNFe", "Gravar=/docs/55/" +
                                                                       rtl::FormatDateTime("yyyymm", rtl::Now()) + "/" +
                                                                       KeyOf(3) + "-nfe.xml"};
        if (!hook)
            esperado.insert(esperado.begin(), "ValidarCNPJCertificado=58716523000119");
        EXPECT_EQ(f.Host.Calls, esperado);
        const TSignature &assinatura = nota.NFe().signature;
        // These are the fixed values FakeHost::Assinar wrote into the text. Finding them in the
        // model shows that the signed XML was read back.
        EXPECT_EQ(assinatura.URI, "#ref");
        EXPECT_EQ(assinatura.DigestValue, "ZGlnZXN0");
        EXPECT_EQ(assinatura.SignatureValue, "c2lnbmF0dXJl");
        EXPECT_EQ(assinatura.X509Certificate, "Y2VydA==");
        EXPECT_EQ(nota.XMLAssinado(), nota.XMLOriginal());
        EXPECT_NE(nota.XMLAssinado().find("<Signature"), std::string::npos);
    }

    // An NFC-e asks for its QR code with the digest read back, and is
    // generated again with it; saving is off here.
    Fixture f;
    f.Host.Config.ModeloDF = moNFCe;
    f.Host.Config.Salvar = false;
    NotaFiscal &nfce = f.Notas.Add();
    nfce.NFe().Ide.nNF = 4;
    nfce.NFe().Ide.cUF = 41;
    // The spaces around the number must be trimmed before it goes into the QR code request, as the
    // expected call below shows.
    nfce.NFe().Dest.CNPJCPF = " 10422724000187 ";
    // Reading the signed text of an unsigned document signs it.
    const std::string assinado = nfce.XMLAssinado();
    // The QR code call follows signing because it ends with the digest, which exists only once the
    // signature has been read back. The empty CNPJ is that of an issuer never filled in, and no
    // Gravar entry appears.
    EXPECT_EQ(f.Host.Calls, (std::vector<std::string>{"ValidarCNPJCertificado=", "Assinar=NFe/infNFe",
                                                      "GetURLQRCode=41|" + KeyOf(4) + "|10422724000187|ZGlnZXN0",
                                                      "GetURLConsultaNFCe=41"}));
    EXPECT_EQ(nfce.NFe().infNFeSupl.urlChave, "https://consulta.example/");
    EXPECT_NE(nfce.XMLOriginal().find("<qrCode>https://qr.example/?p=" + KeyOf(4) + "</qrCode>"), std::string::npos);
    EXPECT_NE(assinado.find("<Signature"), std::string::npos);
    EXPECT_EQ(assinado, nfce.XMLAssinado());
    // Still four calls after the second XMLAssinado: a document that is already signed is returned
    // as it stands and not signed again.
    EXPECT_EQ(f.Host.Calls.size(), 4u);
}

TEST(DocumentSet, ValidationTexts) {
    Fixture f;
    f.Writer.Alertas = {"alerta"};
    NotaFiscal &nota = f.Notas.Add();
    nota.NFe().Ide.nNF = 12;
    // Generating first gives the document its warnings and an NFe element, both of which the
    // validation below needs.
    nota.GerarXML();

    f.Host.ValidarResult = false;
    f.Host.MsgErro = "schema says no";
    // The short text is the heading with the number followed by the warnings. The full one adds a
    // line break and the schema's message, and ExibirErroSchema decides which of the two is
    // raised.
    const std::string curto = "Falha na validação dos dados da nota: 12\r\nalerta\r\n";
    EXPECT_EQ(ErrorOf([&] { nota.Validar(); }), curto + "\r\nschema says no");
    EXPECT_EQ(nota.ErroValidacao(), curto);
    EXPECT_EQ(nota.ErroValidacaoCompleto(), curto + "\r\nschema says no");
    EXPECT_EQ(f.Host.Calls.back(), "Validar=nfe_v4.00.xsd");
    f.Host.Config.ExibirErroSchema = false;
    EXPECT_EQ(ErrorOf([&] { f.Notas.Validar(); }), curto);

    // A success leaves no earlier failure behind.
    f.Host.ValidarResult = true;
    EXPECT_NO_THROW(nota.Validar());
    // MsgErro still holds "schema says no" here, so this also shows that the message is ignored
    // when validation succeeds.
    EXPECT_EQ(nota.ErroValidacao(), "");
    EXPECT_EQ(nota.ErroValidacaoCompleto(), "");

    // Older layouts validate against the batch schema.
    nota.NFe().infNFe.SetVersao(2.0);
    // Version 2.0 lies below ve310, so EhAutorizacao answers false and another layout is asked
    // for, which the fake maps to the batch schema.
    nota.Validar();
    EXPECT_EQ(f.Host.Calls.back(), "Validar=envNFe_v2.00.xsd");

    f.Host.AssinaturaResult = false;
    f.Host.MsgErro = "digest differs";
    std::string erros;
    EXPECT_FALSE(f.Notas.VerificarAssinatura(erros));
    EXPECT_EQ(erros, "Falha na validação da assinatura da nota: 12\r\ndigest differs\r\n");
    EXPECT_EQ(f.Host.Calls.back(), "VerificarAssinatura=infNFe");
    f.Host.AssinaturaResult = true;
    // The variable still holds the previous failure, so the call has to clear it.
    EXPECT_TRUE(f.Notas.VerificarAssinatura(erros));
    EXPECT_EQ(erros, "");

    // A text without the NF-e element fails without asking the facade.
    f.Host.Config.ExibirErroSchema = true;
    NotaFiscal &vazia = f.Notas.Add();
    vazia.SetXMLOriginal("<outra/>");
    // The count is taken before both checks and compared after them, to show that neither reached
    // the host.
    const size_t chamadas = f.Host.Calls.size();
    EXPECT_EQ(ErrorOf([&] { vazia.Validar(); }),
              "Falha na validação dos dados da nota: 0\r\n\r\nNFe não encontrada no XML");
    EXPECT_FALSE(vazia.VerificarAssinatura());
    EXPECT_EQ(vazia.ErroValidacao(), "Falha na validação da assinatura da nota: 0\r\nNFe não encontrada no XML");
    EXPECT_EQ(f.Host.Calls.size(), chamadas);

    Fixture nfce;
    nfce.Host.Config.ModeloDF = moNFCe;
    // An empty set fails the signature check instead of passing for want of documents, and the
    // text names the configured model.
    EXPECT_FALSE(nfce.Notas.VerificarAssinatura(erros));
    EXPECT_EQ(erros, "Nenhuma NFCe carregada");
}

TEST(DocumentSet, PrintsThroughTheLinkedDanfe) {
    Fixture f;
    ASSERT_TRUE(f.Notas.LoadFromString(Bare(1) + Bare(2)));
    // The three messages differ in spelling between the whole set, a single NF-e and an NFC-e, and
    // are compared exactly.
    EXPECT_EQ(ErrorOf([&] { f.Notas.Imprimir(); }), "Componente DANFE não associado.");
    EXPECT_EQ(ErrorOf([&] { f.Notas[0].ImprimirPDF(); }), "Componente DANFe não associado.");
    f.Host.Config.ModeloDF = moNFCe;
    EXPECT_EQ(ErrorOf([&] { f.Notas[0].Imprimir(); }), "Componente DANFCe não associado.");

    RecordingPrinter danfe;
    f.Host.Printer = &danfe;
    f.Notas.Imprimir();
    f.Notas.ImprimirCancelado();
    f.Notas.ImprimirResumido();
    f.Notas.ImprimirPDF();
    f.Notas.ImprimirResumidoPDF();
    f.Notas[1].Imprimir();
    f.Notas[1].ImprimirPDF();
    // Calls on the set pass no document to the printer, which it notes as "(all)"; calls on one
    // item pass that item, noted as "(one)".
    EXPECT_EQ(danfe.Printed,
              (std::vector<std::string>{"DANFE(all)", "DANFECancelado(all)", "DANFEResumido(all)", "DANFEPDF(all)",
                                        "DANFEResumidoPDF(all)", "DANFE(one)", "DANFEPDF(one)"}));
    // Compares addresses: the printer must get the model held by the set, not a copy of it.
    EXPECT_EQ(danfe.Documents.back(), &f.Notas[1].NFe());
}

TEST(DocumentSet, MailsTheXmlUnderItsKeyWithThePdf) {
    Fixture f;
    ASSERT_TRUE(f.Notas.LoadFromString(Bare(6)));
    NotaFiscal &nota = f.Notas[0];
    rtl::TStringList anexos;
    anexos.Add("/files/extra.txt");

    // A PDF is asked for but no printer is linked, so the mail goes out without it and raises no
    // error.
    nota.EnviarEmail("a@b.c", "Nota", nullptr, true, nullptr, &anexos);
    ASSERT_EQ(f.Host.Mails.size(), 1u);
    EXPECT_EQ(f.Host.Mails[0].NomeArq, KeyOf(6) + "-nfe.xml");
    EXPECT_EQ(f.Host.Mails[0].Stream, nota.XMLOriginal());
    EXPECT_EQ(f.Host.Mails[0].Anexos, std::vector<std::string>{"/files/extra.txt"});

    RecordingPrinter danfe;
    f.Host.Printer = &danfe;
    nota.EnviarEmail("a@b.c", "Nota", nullptr, true, nullptr, &anexos);
    EXPECT_EQ(danfe.Printed, std::vector<std::string>{"DANFEPDF(one)"});
    EXPECT_EQ(f.Host.Mails[1].Anexos, (std::vector<std::string>{"/files/extra.txt", "/pdf/danfe.pdf"}));
    // The PDF's path was added for that mail only. The caller's list must still have one entry, or
    // sending again with it would attach the PDF twice.
    EXPECT_EQ(anexos.Count(), 1);
    // With the PDF declined and no list given, the mail has no attachments even though a printer
    // is linked.
    nota.EnviarEmail("a@b.c", "Nota", nullptr, false);
    EXPECT_TRUE(f.Host.Mails[2].Anexos.empty());

    f.Host.Mail = false;
    EXPECT_EQ(ErrorOf([&] { nota.EnviarEmail("a@b.c", "Nota"); }), "Componente ZARuRaza não associado");
}

TEST(DocumentSet, StreamsReadFromTheirStartAndWriteTheirWholeText) {
    Fixture f;
    rtl::TMemoryStream entrada;
    const std::string texto = Wrapped(1);
    entrada.WriteBuffer(texto.data(), static_cast<std::int64_t>(texto.size()));
    // The write above left the position at the end, so the load has to go back to the start or it
    // would find nothing.
    ASSERT_TRUE(f.Notas.LoadFromStream(entrada));
    EXPECT_EQ(f.Notas[0].cStat(), 100);
    EXPECT_EQ(f.Notas[0].NomeArq(), "");

    rtl::TMemoryStream saida;
    // 27 is the exact length of this text. The output stream must be emptied first, or old bytes
    // would remain around the invoice.
    saida.WriteBuffer("leftover bytes that must go", 27);
    ASSERT_TRUE(f.Notas[0].GravarStream(saida));
    EXPECT_EQ(saida.Bytes(), f.Notas[0].XMLOriginal());

    // AGerarNFe writes each loaded document again.
    Fixture g;
    ASSERT_TRUE(g.Notas.LoadFromString(Bare(1) + Bare(2), true));
    // One entry per document shows that both were generated, not just the first.
    EXPECT_EQ(g.Writer.Options.size(), 2u);
}

} // namespace
} // namespace nfe
