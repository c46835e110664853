// The printed purchase lists: the models as data (the company heading, the
// period, a block per purchase of the filtered list, the totals, the item
// lines, the fields no dataset carries), then the commands printing them to
// PDF, read back with pdftotext and pdfimages, and to the preview.
#include "app/purchasing/printed_lists.h"

#include <QApplication>
#include <QImage>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "app/purchasing/purchase_posting.h"
#include "app/purchasing/purchase_reports.h"
#include "platform/report/preview_window.h"
#include "posting_fixture.h"
#include "qt_application.h"

namespace app {
namespace {

// Runs Command in a shell and returns what it wrote to standard output, or "" when the pipe cannot
// be opened. The exit status is not looked at, so a failed command shows only through its text;
// PdfText and PdfImages add 2>&1 to get the error message into it.
std::string Output(const std::string &Command) {
    std::string out;
    FILE *pipe = popen(Command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    // fread gives 0 at the end of the output; appending n bytes and not a C string keeps a short
    // last block and embedded zero bytes right.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

int Occurrences(const std::string &Text, const std::string &Part) {
    int n = 0;
    // Steps on by one character, so overlapping matches count too: "aa" is found twice in "aaa".
    for (std::size_t at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + 1))
        ++n;
    return n;
}

std::string PdfText(const std::string &Pdf) {
    // -layout keeps texts printed side by side on one line, and the lone dash sends the text to
    // standard output instead of a file.
    return Output("pdftotext -layout '" + Pdf + "' - 2>&1");
}

// The images pdfimages lists (its two heading lines left out).
int PdfImages(const std::string &Pdf) {
    const std::string listed = Output("pdfimages -list '" + Pdf + "' 2>&1");
    int lines = 0;
    for (char c : listed)
        lines += c == '\n';
    // One picture gives three lines, hence 1. No output at all gives -2, so a tool that printed
    // nothing is not taken for a PDF without pictures.
    return lines - 2;
}

// The posting desk's purchase 1 posted with its amounts; a posted express
// purchase 2 of another supplier dated earlier; a pending purchase 3 that
// the list leaves out. tblcompra then shows the posted purchases by date, as
// the posted-purchase list does.
class PrintedLists : public testing::PostingDesk {
protected:
    void SetUp() override {
        PostingDesk::SetUp();
        testsupport::EnsureQtApplication();
        // The city is written with the single Latin-1 byte 0xC3 for Ã; the escape ends at the O,
        // which is no hex digit.
        CompanySql("update sistema set fantasia='MERCADO BOA VISTA', razao='BOA VISTA ALIMENTOS LTDA', "
                   "endereco='RUA DAS PALMEIRAS 45', bairro='CENTRO', cidade='S\xC3O CARLOS', uf='SP'");
        OnPurchase(1);
        // Purchase 1 is posted by the real command, from the cursor OnPurchase set; its document
        // number and amounts are filled in by the update afterwards, so they take no part in the
        // posting.
        ASSERT_TRUE(baixarcompra(*FDm));
        CompanySql("update compra set documento='4711', chave='35261211222333000181550010000047111000047116', "
                   "ICMS_VlProd=1234.5, ICMS_Valor=148.14, ICMS_VBCST=200, ICMS_VST=36, ICMS_VlFrete=25, "
                   "ICMS_VlSeguro=3.5, ICMS_VlDesconto=10, ICMS_VlIPI=61.73, ICMS_VlOutros=2, ICMS_VlNF=1352.73 "
                   "where numero=1");
        CompanySql("insert into cliente (codigo,nome,fantasia,cnpj,ie,fornecedor) values "
                   "(8,'DISTRIBUIDORA NORTE LTDA','NORTE','11.222.333/0001-81','110042490114',true)");
        // Gives only the product and invoice totals; the listing test uses the amounts left out to
        // check how an empty one prints.
        CompanySql("insert into compra (numero,documento,emissao,data,codigo,status,tipo,lctofinanceiro,ICMS_VlProd,"
                   "ICMS_VlNF) values (2,'88','2026-11-20','2026-11-21',8,'B',1,false,500,500)");
        CompanySql(
            "insert into compra (numero,documento,data,codigo,status,tipo) values (3,'99','2026-12-03',8,'O',0)");
        // Purchase 2 has the higher number but the earlier date, so the index on data puts it
        // first and shows whether a list goes by date or by number. Purchase 3, with status O,
        // falls outside the filter.
        FDm->tblcompra.Close();
        FDm->tblcompra.SetFilter("status='B'");
        FDm->tblcompra.SetFilteredValue(true);
        FDm->tblcompra.SetIndexName("data");
        FDm->tblcompra.Open();
        FDm->tblcompra1.Close();
        FDm->tblcompra1.Open();
    }

    // Totals as padded text, matching the two posted purchases: 1234.50 + 500 = 1734.50 for the
    // products and 1352.73 + 500 = 1852.73 overall. The listing is expected to drop the padding,
    // and totals not set here keep their defaults.
    static TListagemTotais Totals() {
        TListagemTotais totais;
        totais.dti = "01/11/2026";
        totais.dtf = "31/12/2026";
        totais.produtos = "      1.734,50";
        totais.icmsst = "         36,00";
        totais.ipi = "         61,73";
        totais.frete = "         25,00";
        totais.seguro = "          3,50";
        totais.descontos = "         10,00";
        totais.total = "      1.852,73";
        totais.valoricms = "        148,14";
        return totais;
    }

    std::string Pdf(const std::string &Name) { return (std::filesystem::current_path() / Name).string(); }
    int CurrentPurchase() { return FDm->tblcompra.FieldByName("numero")->AsInteger(); }

    static void WriteLogo() {
        // One plain colour is enough, since the tests check whether there is an image and not what
        // it shows.
        QImage picture(40, 20, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        ASSERT_TRUE(picture.save(ArquivoLogo, "BMP"));
    }
};

TEST_F(PrintedLists, TheListingHoldsTheHeadingThePeriodEachPurchaseAndTheTotals) {
    // Purchase 1 is the second by date, so the model must start from the first row by itself and
    // then come back to the cursor it found.
    ASSERT_TRUE(FDm->tblcompra.Locate("numero", db::Variant(1)));
    const TPrintedList model = ModeloListagem(*FDm, Totals());
    EXPECT_EQ(CurrentPurchase(), 1) << "the list stays on its purchase";

    EXPECT_EQ(model.Title.Text("sistema_fantasia"), "MERCADO BOA VISTA");
    EXPECT_EQ(model.Title.Text("sistema_razao"), "BOA VISTA ALIMENTOS LTDA");
    EXPECT_EQ(model.Title.Text("sistema_endereco"), "RUA DAS PALMEIRAS 45");
    EXPECT_EQ(model.Title.Text("sistema_cidade"), "S\xC3O CARLOS");
    EXPECT_EQ(model.Title.Text("sistema_fone"), "") << "sistema has no fone";
    EXPECT_EQ(model.Title.Text("lblistagem"), "Listagem de compras");
    // 0xE0 is the Latin-1 à. The issue date is a label of its own, hoje, and follows the fixture's
    // fixed clock.
    EXPECT_EQ(model.Title.Text("data"), "De 01/11/2026 \xE0 31/12/2026    Emitido em:");
    EXPECT_EQ(model.Title.Text("hoje"), "14/12/2026");
    EXPECT_TRUE(model.Logo.empty());

    // The posted purchases by date: the express one of November first.
    ASSERT_EQ(model.Details.size(), 2u);
    const TPrintedBand &express = model.Details[0], &imported = model.Details[1];
    EXPECT_EQ(express.Text("compra_documento"), "88");
    EXPECT_EQ(express.Text("compra_data"), "21/11/2026");
    EXPECT_EQ(express.Text("compra_codigo"), "8");
    EXPECT_EQ(express.Text("compra_nome"), "DISTRIBUIDORA NORTE LTDA");
    EXPECT_EQ(express.Text("compra_fantasia"), "NORTE");
    EXPECT_EQ(express.Text("compra_cnpj"), "11.222.333/0001-81");
    EXPECT_EQ(express.Text("compra_ie"), "110042490114");
    EXPECT_EQ(express.Text("compra_ICMS_VlNF"), "500,00");
    EXPECT_EQ(express.Text("compra_ICMS_VlFrete"), "0,00") << "an empty amount shows as the list shows it";

    // Stored numbers come out with a point for thousands, a comma and two decimals: 1234.5 becomes
    // 1.234,50. The supplier's name was inserted longer and is expected cut to 40 characters.
    // lbICMS_VlNF is a fixed label, checked beside its amount.
    const struct {
        const char *Id, *Text;
    } amounts[] = {
        // The supplier's name as its column keeps it.
        {"compra_documento", "4711"},       {"compra_nome", "D'AVILA COMERCIO DE PRODUTOS ALIMENTICIO"},
        {"compra_ICMS_VlProd", "1.234,50"}, {"compra_ICMS_Valor", "148,14"},
        {"compra_ICMS_VBCST", "200,00"},    {"compra_ICMS_VST", "36,00"},
        {"compra_ICMS_VlFrete", "25,00"},   {"compra_ICMS_VlSeguro", "3,50"},
        {"compra_ICMS_VlIPI", "61,73"},     {"compra_ICMS_VlDesconto", "10,00"},
        {"compra_ICMS_VlOutros", "2,00"},   {"compra_ICMS_VlNF", "1.352,73"},
        {"lbICMS_VlNF", "Valor da NF R$"},  {"compra_chave", "35261211222333000181550010000047111000047116"},
    };
    for (const auto &a : amounts)
        EXPECT_EQ(imported.Text(a.Id), a.Text) << a.Id;
    // What a purchase does not carry prints empty.
    for (const char *id : {"compra_modelo", "compra_ICMS_VBC", "compra_ICMS_VlPIS", "compra_ICMS_VlCOFINS",
                           "compra_fone", "compra_endereco", "compra_nro", "compra_complemento", "compra_bairro",
                           "compra_cidade", "compra_uf", "compra_cep"})
        EXPECT_EQ(imported.Text(id), "") << id;

    const struct {
        const char *Id, *Text;
    } totals[] = {
        {"produtos", "1.734,50"},
        {"icmsst", "36,00"},
        {"ipi", "61,73"},
        {"frete", "25,00"},
        {"seguro", "3,50"},
        {"descontos", "10,00"},
        {"total", "1.852,73"},
        {"valoricms", "148,14"},
        // Never filled: their design text.
        {"baseicmsst", "0,00"},
        {"basepis", "0,00"},
        {"vlpis", "0,00"},
        {"basecofins", "0,00"},
        {"vlcofins", "0,00"},
        {"baseicms", "0,00"},
    };
    for (const auto &t : totals)
        EXPECT_EQ(model.Summary.Text(t.Id), t.Text) << t.Id;
}

TEST_F(PrintedLists, ThePurchaseHoldsItsHeadingAndOneLinePerItem) {
    ASSERT_TRUE(FDm->tblcompra.Locate("numero", db::Variant(1)));
    // The cursor is left on the last item so that the model has to go back to item 1 for its lines
    // and still end where it began.
    FDm->tblcompra1.Last();
    const TPrintedList model = ModeloCompra(*FDm);
    EXPECT_EQ(FDm->tblcompra1.FieldByName("item")->AsInteger(), 3) << "the items stay on their row";

    EXPECT_EQ(model.Title.Text("sistema_fantasia"), "MERCADO BOA VISTA");
    EXPECT_EQ(model.Title.Text("sistema_nome"), "") << "sistema has no nome";
    EXPECT_EQ(model.Title.Text("data"), "Data");
    EXPECT_EQ(model.Title.Text("compra_numero"), "1");
    EXPECT_EQ(model.Title.Text("compra_documento"), "4711");
    EXPECT_EQ(model.Title.Text("compra_data"), "02/12/2026");
    EXPECT_EQ(model.Title.Text("compra_ICMS_VlNF"), "1.352,73");
    EXPECT_EQ(model.Title.Text("compra_codigo"), "7");
    EXPECT_EQ(model.Title.Text("compra_nome"), "D'AVILA COMERCIO DE PRODUTOS ALIMENTICIO");
    for (const char *id : {"compra_descricao", "compra_telefone", "compra_email"})
        EXPECT_EQ(model.Title.Text(id), "") << id;

    // The total comes from the unrounded cost: 5 x 22.504 = 112.52, while the printed 22,50 would
    // give 112.50. The other two are exact, 2.5 x 7 = 17.50 and 3 x 31 = 93.00.
    const struct {
        const char *Descricao, *Qtde, *Custo, *Total;
    } items[] = {
        {"ARROZ", "5,000", "22,50", "112,52"},
        {"FEIJAO", "2,500", "7,00", "17,50"},
        {"CESTA", "3,000", "31,00", "93,00"},
    };
    ASSERT_EQ(model.Details.size(), std::size(items));
    for (std::size_t i = 0; i < std::size(items); ++i) {
        SCOPED_TRACE(items[i].Descricao);
        EXPECT_EQ(model.Details[i].Text("compra1_descricao"), items[i].Descricao);
        EXPECT_EQ(model.Details[i].Text("compra1_qtde"), items[i].Qtde);
        EXPECT_EQ(model.Details[i].Text("compra1_custoreal"), items[i].Custo);
        EXPECT_EQ(model.Details[i].Text("compra1_total"), items[i].Total);
    }
    EXPECT_EQ(model.Summary.Text("obs_compra"), "");
}

// The tests ask for a text by Id, so two labels sharing one could not be told apart. The set spans
// all bands of a layout but starts empty for the next, since both layouts use Ids such as
// sistema_fantasia.
TEST_F(PrintedLists, EveryLabelOfALayoutHasItsOwnId) {
    for (TPrintedLayout layout : {TPrintedLayout::Listagem, TPrintedLayout::Compra}) {
        std::set<std::string> ids;
        for (const TLayoutBand &band : LayoutOf(layout).Bands)
            for (const TLayoutControl &control : band.Controls)
                EXPECT_TRUE(ids.insert(control.Id).second) << LayoutOf(layout).Name << ": " << control.Id;
    }
}

TEST_F(PrintedLists, TheListingPrintsToPdf) {
    const std::string pdf = Pdf("listagem.pdf");
    listagemcompras(*FDm, Totals(), {pdf});
    // pdftotext answers in UTF-8, so the accented texts below are UTF-8 even though the tables and
    // the model hold Latin-1.
    const std::string text = PdfText(pdf);
    for (const char *expected : {"MERCADO BOA VISTA",
                                 "BOA VISTA ALIMENTOS LTDA",
                                 "RUA DAS PALMEIRAS 45",
                                 "SÃO CARLOS",
                                 "Listagem de compras",
                                 "De 01/11/2026 à 31/12/2026",
                                 "Emitido em:",
                                 "14/12/2026",
                                 "DISTRIBUIDORA NORTE LTDA",
                                 "4711",
                                 "35261211222333000181550010000047111000047116",
                                 "Valor dos produtos R$",
                                 "1.234,50",
                                 "1.352,73",
                                 "Valor da NF R$",
                                 "Total R$",
                                 "1.852,73",
                                 "Valor ICMS R$",
                                 "148,14",
                                 "Valor COFINS R$"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // A block per purchase, and the summary, each with the products' amount.
    EXPECT_EQ(Occurrences(text, "Valor dos produtos R$"), 3);
    EXPECT_EQ(PdfImages(pdf), 0) << "an empty picture box";
}

// Each pattern wants the four values of an item on one line with any spacing between them. grep -c
// prints the number of matching lines and a newline, so "1\n" means exactly one line matched.
TEST_F(PrintedLists, ThePurchasePrintsItsItemLinesToPdf) {
    ASSERT_TRUE(FDm->tblcompra.Locate("numero", db::Variant(1)));
    const std::string pdf = Pdf("compra.pdf");
    imprimircompra(*FDm, FScripted, {pdf});
    EXPECT_TRUE(FScripted.Messages.empty());
    const std::string text = PdfText(pdf);
    for (const char *expected : {"MERCADO BOA VISTA", "Compra Nro.:", "4711", "1.352,73", "Refer\xC3\xAAncia",
                                 "Descri\xC3\xA7\xC3\xA3o", "Qtde", "Total R$"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // One line per item: description, quantity, cost and total in a row.
    for (const char *line :
         {"ARROZ\\s+5,000\\s+22,50\\s+112,52", "FEIJAO\\s+2,500\\s+7,00\\s+17,50", "CESTA\\s+3,000\\s+31,00\\s+93,00"})
        EXPECT_EQ(Output("pdftotext -layout '" + pdf + "' - | grep -cE '" + line + "'"), "1\n") << line;
}

TEST_F(PrintedLists, TheLogoOfTheCurrentFolderFillsThePictureBox) {
    // The file has to be there before the models are built. Each print reads the logo afresh,
    // which is why cutting the file further down changes the next listing.
    WriteLogo();
    ASSERT_TRUE(FDm->tblcompra.Locate("numero", db::Variant(1)));
    EXPECT_FALSE(ModeloListagem(*FDm, Totals()).Logo.empty());
    const std::string listing = Pdf("listagem.pdf"), purchase = Pdf("compra.pdf");
    listagemcompras(*FDm, Totals(), {listing});
    imprimircompra(*FDm, FScripted, {purchase});
    EXPECT_EQ(PdfImages(listing), 1);
    EXPECT_EQ(PdfImages(purchase), 1);

    // A file that is no picture leaves the box empty and prints all the same.
    std::filesystem::resize_file(ArquivoLogo, 10);
    // Ten bytes are less than the 14-byte BMP file header, so no picture can be decoded. The
    // listing is printed over the earlier PDF, whose image count was 1.
    listagemcompras(*FDm, Totals(), {listing});
    EXPECT_EQ(PdfImages(listing), 0);
}

TEST_F(PrintedLists, WithoutAPurchaseNothingPrints) {
    FDm->tblcompra.Close();
    // No purchase has status X. The filter is still switched on from SetUp, so only its text has
    // to change, with the table closed meanwhile.
    FDm->tblcompra.SetFilter("status='X'");
    FDm->tblcompra.Open();
    const std::string pdf = Pdf("compra.pdf");
    imprimircompra(*FDm, FScripted, {pdf});
    ASSERT_EQ(FScripted.Messages.size(), 1u);
    EXPECT_EQ(FScripted.Messages[0].Line1, SemCompraParaImprimir);
    EXPECT_TRUE(FScripted.Messages[0].Beeped);
    // Has to come before the listing below, which writes to the same path.
    EXPECT_FALSE(std::filesystem::exists(pdf));

    // The listing of an empty list still prints its heading and totals.
    listagemcompras(*FDm, Totals(), {pdf});
    EXPECT_NE(PdfText(pdf).find("Listagem de compras"), std::string::npos);
}

TEST_F(PrintedLists, TheWorkstationsPreviewShowsThePages) {
    // The fixture's workstation asks for the preview.
    for (bool listing : {true, false}) {
        report::TPreviewWindow *seen = nullptr;
        int pages = 0;
        std::string caption;
        // Queued before the print call, because the preview is modal and the call does not return
        // until it is closed; the zero timer fires inside the preview's own event loop.
        QTimer::singleShot(0, [&] {
            seen = dynamic_cast<report::TPreviewWindow *>(QApplication::activeModalWidget());
            if (seen) {
                // Page count and title are copied while the window exists. Afterwards seen is only
                // compared with null, not dereferenced, as the window may be gone.
                pages = seen->PageCount();
                caption = seen->windowTitle().toStdString();
            }
            // Closes whatever modal window is up, of the expected type or not; otherwise the print
            // call would go on waiting and the test would hang.
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        });
        if (listing)
            listagemcompras(*FDm, Totals());
        else
            imprimircompra(*FDm, FScripted);
        ASSERT_NE(seen, nullptr) << listing;
        EXPECT_EQ(pages, 1);
        EXPECT_EQ(caption, listing ? "Listagem de compras" : "Compra");
    }
}

} // namespace
} // namespace app
