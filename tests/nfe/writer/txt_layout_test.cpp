// The TXT image the writer fills beside the XML: the templates of each
// layout version, the records a document gets, the values they carry, and
// the document set's file of several documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "document_set_fakes.h"
#include "item_fixture.h"
#include "nfe/writer/document_set.h"
#include "nfe/writer/txt_layout.h"
#include "txt_reader.h"
#include "writer_fixture.h"

namespace nfe::testing {
namespace {

// Writes documents with the TXT option on and reads the result back as records, to check which
// records appear, in what order and with which values. The first two tests look at the templates
// themselves, which the writer fills: their number, their line format and their names. The others
// start from a base document of one layout, change a few fields, write it, and compare records
// found by name or by part of their line. The last one joins two documents through the document
// set and an in-memory host, where the count line must cover the whole file.
class TxtLayoutTest : public ItemTest {};

// Both outputs come from the same run of the writer, so a test can compare how one value appears
// in each.
struct Saida {
    std::string XML;
    std::string TXT;
};

// Both settings must be in place before GerarXml, which fills the two texts in one pass. The
// document is taken by reference and may be changed by the run; the key test below relies on that
// to read the generated ID.
Saida Escrever(TNFe &n, bool RetirarAcentos = true) {
    writer::TGeradorOpcoes o;
    o.GerarTXTSimultaneamente = true;
    TNFeW w(n, o);
    w.Gerador().Opcoes.RetirarAcentos = RetirarAcentos;
    w.GerarXml();
    return {w.Gerador().ArquivoFormatoXML, w.Gerador().ArquivoFormatoTXT};
}

// Goes through the same reader as the other checks, so a line here is what the reader takes as one
// record, in file order.
std::vector<std::string> Linhas(const std::string &Txt) {
    std::vector<std::string> linhas;
    for (const TxtRecord &r : ReadTxtRecords(Txt))
        linhas.push_back(r.Line);
    return linhas;
}

// The lines of record `Nome`.
std::vector<std::string> Registro(const std::string &Txt, const std::string &Nome) {
    // The name has to match as a whole, so asking for C02 does not return C02a. An empty result
    // means the document has no such record.
    std::vector<std::string> linhas;
    for (const TxtRecord &r : ReadTxtRecords(Txt)) {
        if (r.Name == Nome)
            linhas.push_back(r.Line);
    }
    return linhas;
}

// The version is looked up as exact text: 4.00 has templates while 4.0 has none. A zero count
// stands for a version without templates, and the loop below then has nothing to walk through.
TEST(TxtLayout, EachVersionHasItsTemplatesAndNoOtherHasAny) {
    const struct {
        const char *Versao;
        std::size_t Registros;
    } casos[] = {{"4.00", 130}, {"3.10", 118}, {"2.00", 105}, {"1.10", 87},
                 {"3.00", 0},   {"4.0", 0},    {"", 0},       {"4.01", 0}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.Versao);
        const std::string texto = LayoutTXTDaVersao(c.Versao);
        // Kept as a reference, not a copy, because the last check compares its address with that
        // of a second call.
        const TxtTemplates &carregado = SharedTxtLayout(c.Versao);
        EXPECT_EQ(carregado.size(), c.Registros);
        // One template per line, each followed by a line feed and a
        // carriage return: empty lines between them.
        std::size_t linhas = 0;
        // Walks the raw text line by line without a step in the header, since each pass moves i
        // past the terminator it found.
        for (std::size_t i = 0; i < texto.size();) {
            const std::size_t fim = texto.find("\n\r", i);
            // Must stop the test at once. With npos the step at the end of the loop would wrap
            // round to 1, and the walk would start again without end.
            ASSERT_NE(fim, std::string::npos) << texto.substr(i);
            const std::string linha = texto.substr(i, fim - i);
            EXPECT_EQ(linha.find_first_of("\r\n"), std::string::npos);
            EXPECT_EQ(linha, carregado[linhas]);
            // Upper-cased, and the placeholder mark as UTF-8: no byte of
            // another encoding.
            EXPECT_EQ(std::count_if(linha.begin(), linha.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; }), 0)
                << linha;
            // Every byte of 0x80 or more must be the start of the pair C2 A8, the UTF-8 form of
            // the mark. The second byte is skipped after a match, or it would be tested as a start
            // itself and fail.
            for (std::size_t b = 0; b < linha.size(); ++b) {
                const unsigned char ch = static_cast<unsigned char>(linha[b]);
                if (ch >= 0x80) {
                    ASSERT_TRUE(ch == 0xC2 && b + 1 < linha.size() && static_cast<unsigned char>(linha[b + 1]) == 0xA8)
                        << linha;
                    ++b;
                }
            }
            ++linhas;
            i = fim + 2;
        }
        EXPECT_EQ(linhas, c.Registros);
        if (c.Registros > 0) {
            // Shows the shape of a placeholder: the field name followed by the mark, between bars.
            EXPECT_NE(texto.find("|CUF\xC2\xA8|"), std::string::npos);
        }
        // The same parsed form serves every document of the version.
        EXPECT_EQ(&SharedTxtLayout(c.Versao), &carregado);
    }
}

// Record names are unique in each version; the cane record is no longer
// named like the purchase record, and no placeholder is misspelt.
TEST(TxtLayout, RecordNamesTellRecordsApart) {
    // The field names are looked up by record name, so two templates with the same name would
    // share one entry and leave fewer names than templates.
    for (const char *versao : {"4.00", "3.10", "2.00", "1.10"}) {
        SCOPED_TRACE(versao);
        const TxtFieldNames nomes = TemplateFieldNames(versao);
        EXPECT_EQ(nomes.size(), SharedTxtLayout(versao).size());
    }
    EXPECT_EQ(TemplateFieldNames("4.00").at("ZC").front(), "SAFRA");
    EXPECT_EQ(TemplateFieldNames("3.10").at("ZC").front(), "SAFRA");
    EXPECT_EQ(TemplateFieldNames("3.10").at("LA")[1], "PMIXGN");
}

// The edge cases of a document's records, one change to a base document
// per row, in every version that has the case.
TEST_F(TxtLayoutTest, RecordsOfADocument) {
    // Writing the document fills in its ID, which is the text record A must carry. It is computed
    // once here because the table below needs it as a constant.
    const std::string chave4 = [] {
        TNFe n = Documento400();
        Escrever(n);
        return n.infNFe.ID;
    }();
    // The prefix NFe and the 44 digits of the access key make 47 characters. The test stops here
    // if the key is missing, as the expected first line would be meaningless.
    ASSERT_EQ(chave4.size(), 47u);

    // Base is a function and not a document, so each row builds its own and no change leaks into
    // another row.
    struct Caso {
        const char *Nome;
        std::function<TNFe()> Base;
        std::function<void(TNFe &)> Mudar;
        // Lines the TXT holds, in this order, anywhere in it.
        std::vector<std::string> Tem;
        // Records it lacks.
        std::vector<std::string> SemRegistros;
        // The first line, when it matters.
        std::string Primeira;
    };
    // Most rows name both a record that must be there and its rival that must not, such as C02
    // against C02a. That catches a writer that fills both forms for one value.
    const std::vector<Caso> casos = {
        {"4.00 starts with record A", Documento400, [](TNFe &) {}, {}, {"NOTA FISCAL"}, "A|4.00|" + chave4 + "|"},
        {"3.10 has no count record", Documento310, [](TNFe &) {}, {}, {"NOTA FISCAL"}, ""},
        {"2.00 starts with its count", Documento200, [](TNFe &) {}, {"A|2.00|"}, {}, "NOTA FISCAL|1|"},
        {"1.10 starts with its count", Documento110, [](TNFe &) {}, {"A|1.10|"}, {}, "NOTA FISCAL|1|"},
        {"a CNPJ issuer", Documento400, [](TNFe &) {}, {"C02|58716523000119|"}, {"C02a"}, ""},
        {"a CPF issuer in 2.00",
         Documento200,
         [](TNFe &n) { n.Emit.CNPJCPF = "12345678909"; },
         {"C02a|12345678909|"},
         {"C02"},
         ""},
        {"a CPF recipient in 1.10",
         Documento110,
         [](TNFe &n) { n.Dest.CNPJCPF = "12345678909"; },
         {"E|CLIENTE DE TESTES|ISENTO||", "E03|12345678909|"},
         {"E02"},
         ""},
        {"an empty optional field",
         Documento400,
         [](TNFe &) {},
         {"C|COMERCIO DE TESTES LTDA||112006603110||||3|"},
         {},
         ""},
        {"a foreign recipient",
         Documento400,
         [](TNFe &n) {
             // The CNPJ of the base recipient has to be cleared, so that the foreign identifier is
             // the only one left to choose a record.
             n.Dest.CNPJCPF.clear();
             n.Dest.idEstrangeiro = "AB123";
         },
         {"E03a|AB123|"},
         {"E02", "E03"},
         ""},
        {"fields after the import declaration",
         Documento400,
         [](TNFe &n) {
             // The order fields come after the import declaration in the model, but belong to the
             // item's line, which precedes I18. The two expected texts are searched in that order,
             // so the values must already stand in the earlier line.
             Importacao(n, tvMaritima);
             Prod(n).xPed = "PED7";
             Prod(n).nItemPed = "3";
         },
         {"|1|PED7|3|||||", "I18|"},
         {},
         ""},
        {"each NVE code its own record",
         Documento310,
         [](TNFe &n) {
             // Three codes must give three records in the order they were added, not one record
             // with the last code.
             for (const char *c : {"AA0001", "BB0002", "CC0003"})
                 Prod(n).NVE.New().NVE = c;
         },
         {"I05a|AA0001|", "I05a|BB0002|", "I05a|CC0003|"},
         {},
         ""},
        {"CEST and RECOPI",
         Documento310,
         [](TNFe &n) {
             Prod(n).CEST = "2803800";
             Prod(n).nRECOPI = "20110608150000001256";
         },
         {"I05c|2803800|", "LB|20110608150000001256|"},
         {},
         ""},
        {"the weapon of 2.00",
         Documento200,
         [](TNFe &n) {
             // The serial number, barrel number and description are checked as neighbours on one
             // line, and L01 must be absent in this layout.
             TarmaCollectionItem &a = Prod(n).arma.New();
             a.tpArma = taUsoRestrito;
             a.nSerie = "S1";
             a.nCano = "C1";
             a.descr = "ARMA";
         },
         {"|S1|C1|ARMA|"},
         {"L01"},
         ""},
        // No group of 4.00 opens the keys of the wagon and ferry records.
        {"the trailer, without the wagon's and the ferry's records",
         Documento400,
         [](TNFe &n) {
             // The wagon and the ferry are filled too, so the absence of X25a and X25b is not due
             // to empty values.
             TreboqueCollectionItem &r = n.Transp.Reboque.New();
             r.placa = "ABC1234";
             r.UF = "SP";
             n.Transp.vagao = "VAG1";
             n.Transp.balsa = "BAL1";
         },
         {"X22|ABC1234|SP||"},
         {"X25a", "X25b"},
         ""},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.Nome);
        TNFe n = c.Base();
        c.Mudar(n);
        const std::string txt = Escrever(n).TXT;
        const std::vector<std::string> linhas = Linhas(txt);
        // The checks below read the first line, so an empty TXT must end the test here.
        ASSERT_FALSE(linhas.empty());
        if (!c.Primeira.empty()) {
            EXPECT_EQ(linhas.front(), c.Primeira) << txt;
        }
        // The search resumes behind the last match. Expected texts must therefore appear in the
        // order given and on different lines, though other lines may stand between them.
        auto de = linhas.begin();
        for (const std::string &l : c.Tem) {
            const auto achada =
                std::find_if(de, linhas.end(), [&](const std::string &x) { return x.find(l) != std::string::npos; });
            // An ASSERT is needed because the next line steps past the match, which is not allowed
            // from the end of the list.
            ASSERT_NE(achada, linhas.end()) << l << "\n" << txt;
            de = achada + 1;
        }
        for (const std::string &r : c.SemRegistros)
            EXPECT_TRUE(Registro(txt, r).empty()) << r << "\n" << txt;
    }
}

// The delivery place and the authorised downloaders both have a CNPJ: each
// fills its own record only.
TEST_F(TxtLayoutTest, TheDeliveryPlacesCnpjStaysInItsRecord) {
    // Both layouts run the same check, each on a new document.
    for (auto base : {Documento400, Documento310}) {
        TNFe n = base();
        PreencherLocal(n.Entrega, "RUA DA ENTREGA");
        n.autXML.New().CNPJCPF = "06929383000163";
        const std::string txt = Escrever(n).TXT;
        // The whole list is compared, so a second G02 record or one holding the downloader's
        // number fails as well. The two numbers differ, which shows at once if one has gone to the
        // wrong place.
        EXPECT_EQ(Registro(txt, "G02"), std::vector<std::string>{"G02|11222333000181|"}) << txt;
        EXPECT_EQ(Registro(txt, "GA02"), std::vector<std::string>{"GA02|06929383000163|"}) << txt;
        EXPECT_TRUE(Registro(txt, "GA03").empty()) << txt;
    }
}

TEST_F(TxtLayoutTest, AVersionWithoutTemplatesGivesNoTxt) {
    TNFe n = Documento310();
    // Only the version number is changed, to one for which the first test expects no templates.
    // The XML must still be written, with an empty TXT beside it.
    n.infNFe.SetVersao(3.00);
    const Saida s = Escrever(n);
    EXPECT_FALSE(s.XML.empty());
    EXPECT_EQ(s.TXT, "");
}

TEST_F(TxtLayoutTest, AccentsStayInTheTxtWhileTheXmlFoldsThem) {
    TNFe n = Documento400();
    Prod(n).xProd = "CADERNO ÁÉÍ ÇÃO";
    // The ampersand and the angle brackets must reach the TXT as they are, since escaping belongs
    // to the XML.
    n.InfAdic.infCpl = "OBSERVAÇÃO & <1>";
    const Saida s = Escrever(n, true);
    EXPECT_NE(s.XML.find("<xProd>CADERNO AEI CAO</xProd>"), std::string::npos) << s.XML;
    EXPECT_NE(s.TXT.find("|CADERNO ÁÉÍ ÇÃO|"), std::string::npos) << s.TXT;
    // The line ends on both sides prove that the text is a complete record Z, with its first field
    // empty and nothing after the last bar.
    EXPECT_NE(s.TXT.find("\r\nZ||OBSERVAÇÃO & <1>|\r\n"), std::string::npos) << s.TXT;
}

TEST_F(TxtLayoutTest, EachItemFillsItsOwnRecords) {
    TNFe n = Documento400();
    // Adds a second item and returns a reference to it, so the changes below leave the first one
    // alone. Only the second gets a discount, which would show up in the first item's record if
    // values were carried over.
    TDetCollectionItem &dois = ItemFixo(n);
    dois.Prod.nItem = 2;
    dois.Prod.cProd = "2";
    dois.Prod.xProd = "LAPIS";
    dois.Prod.vDesc = D(0.5);
    const std::string txt = Escrever(n).TXT;
    const std::vector<std::string> h = Registro(txt, "H");
    const std::vector<std::string> i = Registro(txt, "I");
    ASSERT_EQ(h.size(), 2u) << txt;
    ASSERT_EQ(i.size(), 2u) << txt;
    EXPECT_EQ(h[0], "H|1||");
    EXPECT_EQ(h[1], "H|2||");
    // Only the start of the line is compared, up to the first character after the product name: 22
    // characters for CADERNO, 20 for the shorter LAPIS.
    EXPECT_EQ(i[0].substr(0, 22), "I|1|SEM GTIN|CADERNO|4");
    EXPECT_EQ(i[1].substr(0, 20), "I|2|SEM GTIN|LAPIS|4");
    // vDesc is the 17th field: empty for the first item, its own for the
    // second.
    EXPECT_EQ(ReadTxtRecords(i[0] + "\r\n")[0].Fields.at(16), "");
    // Fields does not count the record name, and its index starts at 0, so the 17th field is at
    // 16. The line end is added back before the single line is read again.
    EXPECT_EQ(ReadTxtRecords(i[1] + "\r\n")[0].Fields.at(16), "0.50");
}

// A bar or a line break inside a value can neither shift the later fields
// nor start a record; the XML keeps the value as given.
TEST_F(TxtLayoutTest, HostileValuesKeepEveryRecordsFieldCount) {
    // A bar becomes a space and a line break becomes a semicolon. The pair of carriage return and
    // line feed counts as one break, so it gives one semicolon, and the last row mixes both rules.
    const struct {
        const char *Valor;
        const char *NoTxt;
    } casos[] = {
        {"a|b", "a b"}, {"x\r\ny", "x;y"}, {"x\ny", "x;y"}, {"x\ry", "x;y"}, {"<&>", "<&>"}, {"|\r\n|", " ; "},
    };
    for (const char *versao : {"4.00", "2.00"}) {
        const TxtFieldNames nomes = TemplateFieldNames(versao);
        for (const auto &c : casos) {
            SCOPED_TRACE(std::string(versao) + " " + c.Valor);
            TNFe n = std::string(versao) == "4.00" ? Documento400() : Documento200();
            // The same value goes into four fields that land in different records, among them the
            // last field of a line, so the replacement is not tested for the product name alone.
            Prod(n).xProd = c.Valor;
            n.Emit.xFant = c.Valor;
            n.InfAdic.infCpl = c.Valor;
            n.Det[0].infAdProd = c.Valor;
            const Saida s = Escrever(n, false);
            for (const TxtRecord &r : ReadTxtRecords(s.TXT)) {
                // A value that managed to start a line would appear as a record with an unknown
                // name. The lookup below also needs the name to exist.
                ASSERT_TRUE(nomes.count(r.Name)) << r.Line;
                // The number of fields must equal that of the record's template, so a bar that
                // slipped through shows as one field too many.
                EXPECT_EQ(r.Fields.size(), nomes.at(r.Name).size()) << r.Line;
            }
            EXPECT_EQ(ReadTxtRecords(Registro(s.TXT, "I").at(0)).at(0).Fields.at(2), c.NoTxt);
            EXPECT_EQ(Registro(s.TXT, "H").at(0), std::string("H|1|") + c.NoTxt + "|");
        }
    }
}

// The set's file of two 2.00 documents has one count line: its own.
TEST_F(TxtLayoutTest, TheSetsFileHasOneCountLine) {
    // Files written by the set end up in this object, under their path, so the test reads them
    // back without touching the disk.
    FakeHost host;
    TNFe modelo = Documento200();
    // The set gets the address of this writer. It is declared before the set and therefore
    // outlives it.
    TNFeW escritor(modelo);
    TNotasFiscais notas(&host);
    notas.SetWriter(&escritor);
    std::string xmls;
    // The two numbers make the documents differ. Their XML texts are simply joined, and the set
    // has to split them again when it loads the string.
    for (int nNF : {11, 12}) {
        TNFe n = Documento200();
        n.Ide.nNF = nNF;
        TNFeW w(n);
        w.GerarXml();
        xmls += w.Gerador().ArquivoFormatoXML;
    }
    ASSERT_TRUE(notas.LoadFromString(xmls));
    ASSERT_EQ(notas.Count(), 2);
    ASSERT_TRUE(notas.GravarTXT("/out/set.txt"));
    const std::string arquivo = host.Files["/out/set.txt"];
    const std::vector<std::string> linhas = Linhas(arquivo);
    ASSERT_FALSE(linhas.empty());
    // The set's own line counts both documents and has no bar at the end, unlike the line a single
    // document writes.
    EXPECT_EQ(linhas.front(), "NOTA FISCAL|2");
    // Counts the lines that begin with the name, so a count line left over from either document
    // would raise the result above 1.
    EXPECT_EQ(std::count_if(linhas.begin(), linhas.end(),
                            [](const std::string &l) { return l.rfind("NOTA FISCAL", 0) == 0; }),
              1)
        << arquivo;
    // Dropping the count lines must not take a document with it: each one still opens with its
    // record A.
    EXPECT_EQ(Registro(arquivo, "A").size(), 2u) << arquivo;
    // An empty line would show where a count line was cut out or where the two documents were
    // joined.
    EXPECT_EQ(arquivo.find("\r\n\r\n"), std::string::npos) << arquivo;
    // A document alone keeps its own count line.
    ASSERT_TRUE(notas[0].GravarTXT("one.xml", "/out"));
    // The name is given with the ending .xml and the file is stored as one.txt. Its text must
    // begin with the document's own count line, with the closing bar.
    EXPECT_EQ(host.Files["/out/one.txt"].rfind("NOTA FISCAL|1|\r\n", 0), 0u);
}

} // namespace
} // namespace nfe::testing
