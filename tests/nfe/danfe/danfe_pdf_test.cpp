// The DANFE of every sample invoice in each layout (portrait, landscape and
// the simplified strip) as a PDF file, read back with the PDF tools: each
// value, taken from the XML by libxml2's XPath (not our reader) and written
// by the test's own formatter, lies inside the rectangle of the element that
// shows it; the access key's barcode reads back.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <tuple>

#include "nfe/danfe/danfe_rl.h"
#include "nfe/danfe/landscape_form.h"
#include "nfe/danfe/portrait_form.h"
#include "nfe/danfe/simplified_form.h"
#include "nfe/document/contingency_key.h"
#include "platform/report/paginator.h"
#include "platform/report/pdf_export.h"
#include "platform/report/qt_text.h"
#include "printer_fixtures.h"
#include "report_fixtures.h"
#include "test_data.h"

namespace nfe {
namespace {

// XPath over the invoice with libxml2, by local names.
class Oracle {
public:
    // XML_PARSE_NONET keeps libxml2 from fetching anything over the network. Text that does not
    // parse gives a null document and with it a null context, which Ok reports; the test checks it
    // before asking for values.
    explicit Oracle(const std::string &xml) {
        FDoc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "nfe.xml", nullptr, XML_PARSE_NONET);
        FCtx = FDoc ? xmlXPathNewContext(FDoc) : nullptr;
    }
    ~Oracle() {
        // The context refers to the document, so it is freed first.
        if (FCtx)
            xmlXPathFreeContext(FCtx);
        if (FDoc)
            xmlFreeDoc(FDoc);
    }
    Oracle(const Oracle &) = delete;
    Oracle &operator=(const Oracle &) = delete;
    bool Ok() const { return FCtx != nullptr; }

    // Texts of every node the path (names joined by "/") selects.
    std::vector<std::string> All(const std::string &path) const {
        std::string xpath;
        std::size_t start = 0;
        while (start <= path.size()) {
            const std::size_t end = path.find('/', start);
            const std::string name = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
            xpath += name[0] == '@' ? "/@" + name.substr(1) : "//*[local-name()='" + name + "']";
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        std::vector<std::string> out;
        xmlXPathObjectPtr r = xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(xpath.c_str()), FCtx);
        if (r && r->nodesetval)
            for (int i = 0; i < r->nodesetval->nodeNr; ++i) {
                // xmlNodeGetContent returns memory the caller owns, so the text is copied into a
                // std::string before it is freed.
                xmlChar *t = xmlNodeGetContent(r->nodesetval->nodeTab[i]);
                out.emplace_back(t ? reinterpret_cast<const char *>(t) : "");
                xmlFree(t);
            }
        if (r)
            xmlXPathFreeObject(r);
        return out;
    }
    // An absent node and an empty one look alike here. The value test skips empty expectations, so
    // a text field the sample lacks is not searched for.
    std::string One(const std::string &path) const {
        const auto all = All(path);
        return all.empty() ? std::string() : all.front();
    }

private:
    xmlDocPtr FDoc = nullptr;
    xmlXPathContextPtr FCtx = nullptr;
};

// "1234.5" as "1.234,50".
std::string Money(const std::string &decimal) {
    const auto ponto = decimal.find('.');
    std::string inteiro = decimal.substr(0, ponto);
    std::string frac = ponto == std::string::npos ? "" : decimal.substr(ponto + 1);
    // Padding and cutting give exactly two decimals: "5" becomes "50", a missing fraction "00",
    // and "1234" is cut to "12" without rounding.
    frac = (frac + "00").substr(0, 2);
    std::string grupos;
    for (std::size_t i = 0; i < inteiro.size(); ++i) {
        // A dot goes in wherever the digits still to come are a multiple of three. For "1234567"
        // that is at i = 1 with six left and at i = 4 with three left, giving "1.234.567".
        if (i > 0 && (inteiro.size() - i) % 3 == 0)
            grupos += '.';
        grupos += inteiro[i];
    }
    return grupos + "," + frac;
}

// Takes the parts by position, so "2019-06-14T10:00:00-03:00" and "2019-06-14" both give
// "14/06/2019". Text shorter than ten characters gives an empty result.
std::string Date(const std::string &iso) {
    return iso.size() < 10 ? "" : iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
}

// Dropping what is not a digit removes the letters in front of the key in the Id attribute. The
// blank goes before each group but the first, so none trails.
std::string Groups(const std::string &id) {
    std::string digits, out;
    for (char c : id)
        if (c >= '0' && c <= '9')
            digits += c;
    for (std::size_t i = 0; i < digits.size(); i += 4)
        out += (i ? " " : "") + digits.substr(i, 4);
    return out;
}

// Corners in PDF points, measured from the top left of the page.
struct Word {
    double xMin, yMin, xMax, yMax;
    std::string text;
};

// "&amp;" comes last, so that "&amp;lt;" ends as the text "&lt;" and is not decoded again to "<".
std::string Unescape(std::string s) {
    const std::pair<const char *, const char *> ents[] = {{"&lt;", "<"},   {"&gt;", ">"},  {"&quot;", "\""},
                                                          {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto &[from, to] : ents)
        for (std::size_t p; (p = s.find(from)) != std::string::npos;)
            s.replace(p, std::string(from).size(), to);
    return s;
}

// Words per page of `pdftotext -bbox-layout`.
std::vector<std::vector<Word>> Words(const std::string &pdf) {
    int status = 0;
    const std::string html = report::testing::RunCommand("pdftotext -bbox-layout '" + pdf + "' -", &status);
    EXPECT_EQ(status, 0);
    std::vector<std::vector<Word>> pages;
    const std::regex page("<page "), word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
                                          "yMax=\"([0-9.]+)\">([^<]*)</word>");
    std::size_t pos = 0;
    // The output is cut at the page tags so that words keep their page: the result has one entry
    // per page, even for a page without words, and its index matches the page index of the
    // paginated document. Moving pos to the closing tag makes the next search start behind this
    // page.
    while ((pos = html.find("<page ", pos)) != std::string::npos) {
        const std::size_t end = html.find("</page>", pos);
        const std::string body = html.substr(pos, end - pos);
        std::vector<Word> words;
        for (std::sregex_iterator it(body.begin(), body.end(), word), last; it != last; ++it)
            words.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]),
                             Unescape((*it)[5])});
        pages.push_back(words);
        pos = end;
    }
    return pages;
}

struct Expect {
    std::string id, value;
};

// The values each layout prints, by the element that shows them.
std::vector<Expect> Expected(const Oracle &o, TnfxTipoImpressao layout) {
    std::vector<Expect> e;
    const auto dups = o.All("dup/nDup");
    // The rllFatNum elements are numbered from 1, and an invoice with more dup entries than this
    // limit is checked only up to it.
    const std::size_t vagas = layout == tiRetrato ? 60 : 15;
    for (std::size_t i = 0; i < dups.size() && i < vagas; ++i)
        e.push_back({"rllFatNum" + std::to_string(i + 1), dups[i]});
    const std::string nProt = o.One("infProt/nProt");
    // The strip's list ends here, before ids such as rllDestNome that are expected only of
    // portrait and landscape.
    if (layout == tiSimplificado) {
        e.push_back({"rllChave", Groups(o.One("infNFe/@Id"))});
        e.push_back({"rlmDestinatario", o.One("dest/xNome")});
        e.push_back({"rllValorTotal", Money(o.One("ICMSTot/vNF"))});
        e.push_back({"rllTotalItens", std::to_string(o.All("det").size())});
        for (const std::string &c : o.All("det/prod/cProd"))
            e.push_back({"rllCodigo", c});
        if (!nProt.empty())
            e.push_back({"rllProtocolo", nProt});
        return e;
    }
    const std::vector<Expect> comuns = {
        {"rllDestNome", o.One("dest/xNome")},
        {"rllDestCidade", o.One("dest/enderDest/xMun")},
        {"rllDestUF", o.One("dest/enderDest/UF")},
        {"rllNatOperacao", o.One("ide/natOp")},
        {"rllChave", Groups(o.One("infNFe/@Id"))},
        {"rllTotalNF", Money(o.One("ICMSTot/vNF"))},
        {"rllTotalProdutos", Money(o.One("ICMSTot/vProd"))},
        {"rllValorICMS", Money(o.One("ICMSTot/vICMS"))},
        {"rllInscricaoEstadual", o.One("emit/IE")},
    };
    e.insert(e.end(), comuns.begin(), comuns.end());
    // An invoice without dhEmi has its issue date in dEmi, a date with no time; Date accepts both.
    std::string emissao = o.One("ide/dhEmi");
    if (emissao.empty())
        emissao = o.One("ide/dEmi");
    e.push_back({"rllEmissao", Date(emissao)});
    const std::string transportadora = o.One("transporta/xNome");
    if (!transportadora.empty())
        e.push_back({"rllTransNome", transportadora});
    // The same id is expected once per item, because each item row repeats the element; the value
    // tells the rows apart.
    for (const std::string &c : o.All("det/prod/cProd"))
        e.push_back({"txtCodigo", c});
    for (const std::string &c : o.All("det/prod/NCM"))
        e.push_back({"txtNCM", c});
    if (!nProt.empty())
        e.push_back({"rllDadosVariaveis3", nProt});
    return e;
}

// The Code 128 symbols zbarimg reads in one rectangle (96-dpi pixels) of the page rendered at 300 dpi.
std::string LerCodigo(const std::string &pdf, const report::TRect &r, int pagina = 1) {
    // Scales 96-dpi layout pixels to 300-dpi image pixels by 3.125. The crop is widened by 20
    // pixels on the left and right and 10 above and below, because a Code 128 symbol needs blank
    // space at its ends to be read. A rectangle with Left 120 starts at (120 - 20) * 3.125 =
    // 312.5, cut to 312.
    const double k = 300.0 / 96.0;
    const int x = static_cast<int>((r.Left - 20) * k), y = static_cast<int>((r.Top - 10) * k);
    const int w = static_cast<int>((r.Width + 40) * k), h = static_cast<int>((r.Height + 20) * k);
    const std::string base = report::testing::TempPath("codigo") + std::to_string(x) + "_" + std::to_string(y);
    int status = 0;
    // With -singlefile the image is named after base with no page number added, which is the name
    // zbarimg is given below. The -x, -y, -W and -H values count pixels at the chosen resolution.
    report::testing::RunCommand("pdftoppm -r 300 -f " + std::to_string(pagina) + " -l " + std::to_string(pagina) +
                                    " -singlefile -png -x " + std::to_string(x) + " -y " + std::to_string(y) + " -W " +
                                    std::to_string(w) + " -H " + std::to_string(h) + " '" + pdf + "' '" + base + "'",
                                &status);
    EXPECT_EQ(status, 0);
    // Only Code 128 is enabled, and --raw leaves out the symbol type, so the output is the bare
    // content. If nothing is recognised the text is empty and the caller's comparison fails.
    std::string lido =
        report::testing::RunCommand("zbarimg -q --raw -Sdisable -Scode128.enable '" + base + ".png'", &status);
    while (!lido.empty() && (lido.back() == '\n' || lido.back() == '\r'))
        lido.pop_back();
    return lido;
}

class DanfePdf : public ::testing::TestWithParam<std::tuple<const char *, TnfxTipoImpressao>> {};

TEST_P(DanfePdf, ValuesLieInsideTheirElements) {
    // Measuring text with Qt fonts needs an application object, so this comes before the measurer
    // is made.
    report::testing::EnsureQtApplication();
    const auto [amostra, layout] = GetParam();
    const std::string xml = testsupport::ReadTestData(std::string("nfe/") + amostra);
    const Oracle oracle(xml);
    ASSERT_TRUE(oracle.Ok());
    TNFe nfe;
    nfe.SetXMLString(xml);
    TDfxNFeDANFeRL danfe;
    // Two samples print the portrait's barcode stub, whose copy of the key
    // reads too.
    const bool barra = layout == tiRetrato && std::string(amostra).find("layout4") != std::string::npos;
    danfe.PosCanhotoLayout = barra ? prlBarra : prlPadrao;
    // The layout must be set first, since ClasseDoFormulario gives the factory for the form of the
    // layout in force.
    danfe.SetTipoDANFE(layout);
    const std::unique_ptr<TfrlDANFeRL> form = danfe.ClasseDoFormulario()();
    // The form borrows plain pointers to the DANFE, the invoice and the measurer, which live to
    // the end of the test and so outlast the pagination.
    form->fpDANFe = &danfe;
    form->fpNFe = &nfe;
    form->fpAuxDiferencaPDF = 10;
    report::QtTextMeasurer medidor;
    form->Medidor = &medidor;
    const report::TPagedDocument doc = report::Paginate({&form->RLNFe}, medidor);
    EXPECT_TRUE(doc.Warnings.empty()) << doc.Warnings.front();
    const std::string pdf = report::testing::TempPath("danfe.pdf");
    report::ExportPdf(doc, pdf, {});
    const auto pages = Words(pdf);
    // The loop below uses one index for both lists, so a differing page count has to stop the
    // test.
    ASSERT_EQ(pages.size(), doc.Pages.size());

    // One layout pixel is 0.75 point; dividing by it turns word positions into layout pixels, for
    // example 60 points into 80.
    constexpr double pt = 72.0 / 96.0;
    for (const Expect &x : Expected(oracle, layout)) {
        if (x.value.empty())
            continue;
        SCOPED_TRACE(x.id + " = " + x.value);
        // pdftotext splits text at blanks, so only the first word of a value is located in the
        // PDF. The comparison with the element's text covers the rest.
        const std::string first = x.value.substr(0, x.value.find(' '));
        bool placed = false, inside = false;
        for (std::size_t p = 0; p < doc.Pages.size() && !inside; ++p)
            for (const auto &band : doc.Pages[p].Bands)
                for (const auto &e : band.Elements) {
                    // A match at position 0 means that the element's text starts with the value,
                    // so an element may print more after it.
                    if (e.Id != x.id || !e.Visible || e.Text.rfind(x.value, 0) != 0)
                        continue;
                    placed = true;
                    for (const Word &w : pages[p]) {
                        // The centre of the word is tested, not its corners, with a tolerance of 1
                        // pixel sideways and 2 vertically, so a glyph box that sticks out of the
                        // element slightly does not matter.
                        const double cx = (w.xMin + w.xMax) / 2 / pt, cy = (w.yMin + w.yMax) / 2 / pt;
                        if (w.text == first && cx >= e.Rect.Left - 1 && cx <= e.Rect.Right() + 1 &&
                            cy >= e.Rect.Top - 2 && cy <= e.Rect.Bottom() + 2)
                            inside = true;
                    }
                }
        // Two flags separate the causes: without placed the pagination never produced the text,
        // while placed without inside means the PDF does not show it there.
        EXPECT_TRUE(placed);
        EXPECT_TRUE(inside);
    }
    // An authorised invoice is not marked cancelled.
    if (oracle.One("infProt/cStat") == "100") {
        for (const auto &page : pages)
            for (const Word &w : page)
                EXPECT_NE(w.text, "CANCELADA");
    }

    // The key's barcode reads back from page 1, and the barcode stub's copy
    // from its own place (zbarimg reports equal symbols of one image once).
    std::string chave;
    for (char c : oracle.One("infNFe/@Id"))
        if (c >= '0' && c <= '9')
            chave += c;
    std::vector<std::string> barras = {"rlbCodigoBarras"};
    if (barra)
        barras.push_back("rlbCodigoBarrasCanhoto");
    for (const std::string &id : barras) {
        SCOPED_TRACE(id);
        const report::TPlacedElement *e = report::testing::FindPlaced(doc.Pages[0], id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(LerCodigo(pdf, e->Rect), chave);
    }
}

// An FS-DA invoice of two pages: the access key on both pages and the
// 36-digit contingency key beside it on page 1.
TEST(PortraitPdfBarcodes, ContingencyKeyAndContinuationPage) {
    report::testing::EnsureQtApplication();
    TNFe nfe = nfe::testing::MakeDocument(1234);
    nfe.procNFe.cStat = 100;
    nfe.Ide.tpEmis = teFSDA;
    nfe.Ide.tpNF = tnSaida;
    nfe.Dest.EnderDest.cMun = 3509502;
    nfe.Total.ICMSTot.vICMS = rtl::Currency::FromInt(18);
    // Sixty items are meant to run past the first page; the ASSERT_GE below guards the access to
    // Pages[1].
    for (int i = 0; i < 60; ++i)
        nfe::testing::AddItem(nfe, "Item de teste");
    TDfxNFeDANFeRL danfe;
    TfrlDANFeRLRetrato form;
    form.fpDANFe = &danfe;
    form.fpNFe = &nfe;
    report::QtTextMeasurer medidor;
    form.Medidor = &medidor;
    const report::TPagedDocument doc = report::Paginate({&form.RLNFe}, medidor);
    ASSERT_GE(doc.Pages.size(), 2u);
    const std::string pdf = report::testing::TempPath("fsda.pdf");
    report::ExportPdf(doc, pdf, {});
    const std::string chave = nfe::testing::KeyFor(1234);
    const std::string contingencia = GerarChaveContingencia(nfe);
    // With the length fixed first, an empty key cannot pass by matching an empty scan.
    ASSERT_EQ(contingencia.size(), 36u);
    EXPECT_EQ(LerCodigo(pdf, report::testing::FindPlaced(doc.Pages[0], "rlbCodigoBarras")->Rect, 1), chave);
    EXPECT_EQ(LerCodigo(pdf, report::testing::FindPlaced(doc.Pages[0], "rlbCodigoBarrasFS")->Rect, 1), contingencia);
    EXPECT_EQ(LerCodigo(pdf, report::testing::FindPlaced(doc.Pages[1], "rlbCodigoBarras")->Rect, 2), chave);
}

// The landscape sheet as written: its page box, the stub strip's texts read
// back though they run upwards, and the key's barcode on pages 1 and 2.
// The 50-item generated invoice laid out by a form with Qt's fonts and
// exported to the PDF `Nome`.
struct PdfImpresso {
    report::TPagedDocument Doc;
    std::string Pdf;
};
// The caller's form is left with pointers to danfe and medidor, which end with this function, so
// afterwards only the returned document and file may be used. The invoice is static and is built
// once for the tests that call this.
PdfImpresso ImprimirPdf(TfrlDANFeRL &Form, const std::string &Nome) {
    report::testing::EnsureQtApplication();
    static const TNFe nfe = nfe::testing::GeneratedInvoice(50);
    TDfxNFeDANFeRL danfe;
    Form.fpDANFe = &danfe;
    Form.fpNFe = &nfe;
    report::QtTextMeasurer medidor;
    Form.Medidor = &medidor;
    PdfImpresso impresso{report::Paginate({&Form.RLNFe}, medidor), report::testing::TempPath(Nome)};
    report::ExportPdf(impresso.Doc, impresso.Pdf, {});
    return impresso;
}

TEST(LandscapePdf, PageStripTextsAndKeyBarcodes) {
    TfrlDANFeRLPaisagem form;
    const auto [doc, pdf] = ImprimirPdf(form, "paisagem.pdf");
    ASSERT_GE(doc.Pages.size(), 2u);
    EXPECT_NE(nfe::testing::PdfInfo(pdf).find("842 x 595 pts"), std::string::npos) << nfe::testing::PdfInfo(pdf);
    int status = 0;
    // Text turned upwards comes back a word a line: compare word runs.
    const std::string texto = std::regex_replace(
        report::testing::RunCommand("pdftotext -raw -f 1 -l 1 '" + pdf + "' -", &status), std::regex("\\s+"), " ");
    EXPECT_EQ(status, 0);
    // The strip's texts, then each block's vertical title after its values,
    // in the order of the blocks.
    std::size_t depois = 0;
    // Each search starts behind the previous hit, so the list checks order as well as presence.
    // ASSERT_NE ends the test at the first miss, because without a hit there is no position to go
    // on from.
    for (const char *t :
         {"RECEBEMOS DE", "EMISSÃO: 14/06/2019", "DATA DE RECEBIMENTO", "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR",
          "NF-e Nº 000.001.234 SÉRIE 0", "DANFE", "HORA DA SAÍDA DESTINATÁRIO / REMETENTE", "FATURA",
          "VALOR TOTAL DA NOTA", "CÁLCULO DO IMPOSTO", "PESO BRUTO TRANSPORTADOR VOL. TRANSP.", "DADOS ADICIONAIS"}) {
        const std::size_t em = texto.find(t, depois);
        ASSERT_NE(em, std::string::npos) << t << " after: " << texto.substr(depois, 200);
        depois = em + std::string(t).size();
    }
    const std::string chave = nfe::testing::KeyFor(1234);
    EXPECT_EQ(LerCodigo(pdf, report::testing::FindPlaced(doc.Pages[0], "rlbCodigoBarras")->Rect, 1), chave);
    EXPECT_EQ(LerCodigo(pdf, report::testing::FindPlaced(doc.Pages[1], "rlbCodigoBarras")->Rect, 2), chave);
}

TEST(SimplifiedPdf, StripPageTextsAndKeyBarcode) {
    TfrlDANFeRLSimplificado form;
    const auto [doc, pdf] = ImprimirPdf(form, "simplificado.pdf");
    ASSERT_GE(doc.Pages.size(), 2u);
    EXPECT_TRUE(doc.Warnings.empty()) << doc.Warnings.front();
    // 255 by 794 points is about 90 by 280 mm.
    EXPECT_NE(nfe::testing::PdfInfo(pdf).find("255 x 794 pts"), std::string::npos) << nfe::testing::PdfInfo(pdf);
    const std::string texto = nfe::testing::PdfText(pdf);
    for (const char *t : {"DANFE Simplificado da NF-e", "CHAVE DE ACESSO", "Número: 000.001.234", "DESTINATÁRIO",
                          "Descrição do Produto"})
        EXPECT_NE(texto.find(t), std::string::npos) << t;
    EXPECT_EQ(LerCodigo(pdf, report::testing::FindPlaced(doc.Pages[0], "rlbCodigoBarras")->Rect, 1),
              nfe::testing::KeyFor(1234));
}

std::string CaseName(const ::testing::TestParamInfo<DanfePdf::ParamType> &info) {
    // GoogleTest accepts only letters, digits and underscores in such names. stem drops the folder
    // and the last extension, so "samples/nfe_4.0.xml" in portrait becomes "nfe_4_0_Retrato"; file
    // names therefore have to differ even across folders.
    std::string n = std::filesystem::path(std::get<0>(info.param)).stem().string();
    for (char &c : n)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    const TnfxTipoImpressao layout = std::get<1>(info.param);
    return n + (layout == tiRetrato ? "_Retrato" : layout == tiPaisagem ? "_Paisagem" : "_Simplificado");
}

// Seven samples times three layouts make 21 tests.
INSTANTIATE_TEST_SUITE_P(Samples, DanfePdf,
                         ::testing::Combine(::testing::Values("supplier/supplier_invoice_authorised.xml",
                                                              "samples/nfe_layout4_com_prot.xml",
                                                              "samples/2017protocoled.xml", "samples/nfe_layout4.xml",
                                                              "samples/2017nfe_antiga_v310.xml",
                                                              "samples/signNFe_modelo_55.xml", "samples/nfe_4.0.xml"),
                                            ::testing::Values(tiRetrato, tiPaisagem, tiSimplificado)),
                         CaseName);

} // namespace
} // namespace nfe
