// The event report: bands, titles and memos of every event type, the
// pairing of events with loaded invoices, the key's pieces, fonts, logo and
// footer, and the PDF files with their barcode read back.
#include <gtest/gtest.h>

#include <filesystem>

#include "fake_component.h"
#include "nfe/danfe/danfe_rl.h"
#include "nfe/danfe/event_form.h"
#include "platform/report/paginator.h"
#include "platform/rtl/clock.h"
#include "printer_fixtures.h"
#include "report_fixtures.h"
#include "sample_report.h"

namespace nfe {
namespace {

using namespace nfe::testing;
using report::testing::FindPlaced;

// The result of one layout, with the ids of its bands gathered page by page in the order they were
// placed.
struct Laid {
    report::TPagedDocument Doc;
    std::vector<std::string> Bands;
    // Returns the first match in page order. The pointer leads into Doc, so it is good only until
    // this object is destroyed or assigned a new layout.
    const report::TPlacedElement *Element(const std::string &id) const {
        for (const auto &page : Doc.Pages)
            if (const auto *e = FindPlaced(page, id))
                return e;
        return nullptr;
    }
    std::string Text(const std::string &id) const {
        const auto *e = Element(id);
        // A readable marker makes a comparison fail with a clear message where a null pointer
        // would crash the test.
        return e ? e->Text : "(missing)";
    }
};

// Each call uses a new form, so only `danfe`, the event and the invoice carry anything from one
// layout to the next. A null `nfe` stands for an event whose invoice is not loaded.
Laid LayOut(TDfxNFeDANFeRL &danfe, const TInfEventoCollectionItem &evento, const TNFe *nfe) {
    TfrlDANFeEventoRLRetrato form;
    form.fpDANFe = &danfe;
    form.fpEventoNFe = &evento;
    form.fpNFe = nfe;
    // Fixed metrics keep the positions independent of the installed fonts. The 12 is the line
    // height that the check on the conditions memo multiplies by. The form and the paginator share
    // the measurer, so both work from the same sizes.
    report::testing::FixedAdvanceMeasurer measurer(5, 12);
    form.Medidor = &measurer;
    Laid laid{report::Paginate({&form.RLEvento}, measurer), {}};
    // A band placed on two pages is listed twice, so comparing whole lists also catches an
    // unexpected repeat.
    for (const auto &page : laid.Doc.Pages)
        for (const auto &band : page.Bands)
            laid.Bands.push_back(band.Id);
    return laid;
}

const std::vector<std::string> Head = {"rlbCabecalho", "rlbNFe", "rlbEvento"};

// Puts the varying bands between the three opening ones and the user footer:
// With({"rlbJustificativa"}) gives five names. The order matters, as the lists are compared
// element by element.
std::vector<std::string> With(std::vector<std::string> more) {
    std::vector<std::string> all = Head;
    all.insert(all.end(), more.begin(), more.end());
    all.push_back("rlbUsuario");
    return all;
}

// Runs one table of types through the same `danfe` and invoice, so a setting left behind by one
// type would show up in the next.
TEST(EventReport, BandsTitlesAndMemosOfEveryType) {
    TDfxNFeDANFeRL danfe;
    const TNFe nfe = MakeDocument(1234);
    struct Case {
        TnfxTpEvento tipo;
        std::string titulo;
        std::vector<std::string> bands;
    };
    const std::vector<std::string> partes = {"rlbEmitente", "rlbDestinatario"};
    // The correction letter swaps the justification for conditions and correction, placed after
    // the parties. Cancellation and the recipient's manifestations put the justification before
    // the parties. EPEC keeps the conditions band but fills it with a summary of the invoice.
    for (const Case &c : {
             Case{teCCe, "CARTA DE CORREÇÃO ELETRÔNICA",
                  With({"rlbEmitente", "rlbDestinatario", "rlbCondUso", "rlbCorrecao"})},
             Case{teCancelamento, "CANCELAMENTO DE NF-E", With({"rlbJustificativa", "rlbEmitente", "rlbDestinatario"})},
             Case{teManifDestConfirmacao, "CONFIRMAÇÃO DA OPERAÇÃO",
                  With({"rlbJustificativa", "rlbEmitente", "rlbDestinatario"})},
             Case{teManifDestCiencia, "CIÊNCIA DA EMISSÃO/OPERAÇÃO",
                  With({"rlbJustificativa", "rlbEmitente", "rlbDestinatario"})},
             Case{teManifDestDesconhecimento, "DESCONHECIMENTO DA OPERAÇÃO",
                  With({"rlbJustificativa", "rlbEmitente", "rlbDestinatario"})},
             Case{teManifDestOperNaoRealizada, "OPERAÇÃO NÃO REALIZADA",
                  With({"rlbJustificativa", "rlbEmitente", "rlbDestinatario"})},
             Case{teEPECNFe, "EVENTO PRÉVIO DE EMISSÃO EM CONTINGÊNCIA - EPEC",
                  With({"rlbEmitente", "rlbDestinatario", "rlbCondUso"})},
             // Types outside the table keep every band and the design captions.
             Case{teCancSubst, "CANCELAMENTO DE NF-E POR SUBSTITUIÇÃO",
                  With({"rlbJustificativa", "rlbEmitente", "rlbDestinatario", "rlbCondUso", "rlbCorrecao"})},
             Case{tePedProrrog1, "NOME DO EVENTO",
                  With({"rlbJustificativa", "rlbEmitente", "rlbDestinatario", "rlbCondUso", "rlbCorrecao"})},
         }) {
        // The id has 110110 whatever the case; the type under test is the one in tpEvento. The
        // details below are also filled for every type, so the form itself has to pick those that
        // belong to it.
        TInfEventoCollectionItem evento = MakeEvent(c.tipo, KeyFor(1234), "ID110110" + KeyFor(1234) + "01");
        evento.InfEvento.detEvento.SetxCondUso("");
        evento.InfEvento.detEvento.xCorrecao = "Onde se lê A; leia-se B";
        evento.InfEvento.detEvento.xJust = "Erro na digitação do pedido";
        evento.InfEvento.detEvento.chNFeRef = KeyFor(1299);
        evento.InfEvento.detEvento.dest.CNPJCPF = "98765432000198";
        // Raw values have four decimals: 12345000 prints as 1.234,50 and 2222200 as 222,22.
        evento.InfEvento.detEvento.vNF = rtl::Currency::FromRaw(12345000);
        evento.InfEvento.detEvento.vICMS = rtl::Currency::FromRaw(2222200);
        evento.InfEvento.detEvento.vST = rtl::Currency::FromInt(0);
        const Laid laid = LayOut(danfe, evento, &nfe);
        EXPECT_EQ(laid.Bands, c.bands) << c.titulo;
        EXPECT_EQ(laid.Text("rllTitulo"), c.titulo);
        EXPECT_EQ(laid.Text("rllNomeEvento"), c.titulo);

        if (c.tipo == teCCe) {
            const std::string cond = laid.Text("rlmCondUso");
            EXPECT_NE(cond.find("relacionado com:\r\nI - as variaveis"), std::string::npos) << cond;
            EXPECT_NE(cond.find("prestacao\r\n II - a correcao"), std::string::npos) << cond;
            // The semicolon turns into a line break and the blank that followed it stays at the
            // start of the second line.
            EXPECT_EQ(laid.Text("rlmCorrecao"), "Onde se lê A\r\n leia-se B");
            EXPECT_EQ(laid.Text("RLLabel21"), "CONDIÇÕES DE USO");
            // The caption under the conditions follows their last line.
            const auto *memo = laid.Element("rlmCondUso");
            // The memo grows with its text, so the caption must start at or below its top plus 12
            // pixels a line; ten lines would put it at least 120 pixels down.
            const auto *rotulo = laid.Element("RLLabel6");
            ASSERT_TRUE(memo && rotulo);
            EXPECT_TRUE(rotulo->Visible);
            EXPECT_GE(rotulo->Rect.Top, memo->Rect.Top + memo->Lines.size() * 12);
        }
        if (c.tipo == teEPECNFe) {
            EXPECT_EQ(laid.Text("RLLabel21"), "DESCRIÇÃO");
            // The memo is built from the event's details, with the recipient's number left without
            // punctuation. The labels are padded to 16 characters to line up the colons.
            EXPECT_EQ(laid.Text("rlmCondUso"), "Destinatário    : 98765432000198\r\n"
                                               "Valor da Nota   : 1.234,50\r\n"
                                               "Valor do ICMS   : 222,22\r\n"
                                               "Valor do ICMS ST: 0,00");
            // A hidden element is still placed, with Visible false. Were it dropped from the page,
            // Element would return null here.
            EXPECT_FALSE(laid.Element("RLLabel6")->Visible);
        }
        if (c.tipo == teCancelamento || c.tipo == teManifDestOperNaoRealizada) {
            EXPECT_EQ(laid.Text("rlmJustificativa"), "Erro na digitação do pedido");
        }
        if (c.tipo == teCancSubst) {
            // The key of the invoice referred to goes on a line of its own, ungrouped, unlike the
            // access key field.
            EXPECT_EQ(laid.Text("rlmJustificativa"), "Erro na digitação do pedido\r\n" + KeyFor(1299));
        }
    }
}

// The same type with its invoice, in the table above, also has the issuer and recipient bands;
// without one they are left out and the justification still prints.
TEST(EventReport, ACancellationWithoutItsInvoiceHasNoPartyBands) {
    TDfxNFeDANFeRL danfe;
    TInfEventoCollectionItem evento = MakeEvent(teCancelamento, KeyFor(1234), "ID1101110");
    evento.InfEvento.detEvento.xJust = "Pedido em duplicidade";
    const Laid laid = LayOut(danfe, evento, nullptr);
    EXPECT_EQ(laid.Bands, With({"rlbJustificativa"}));
    EXPECT_EQ(laid.Text("rlmJustificativa"), "Pedido em duplicidade");
}

TEST(EventReport, KeyPiecesFieldsAndPartiesAreFilled) {
    TDfxNFeDANFeRL danfe;
    const TNFe nfe = MakeDocument(1234);
    TInfEventoCollectionItem evento = MakeEvent(teCancelamento, KeyFor(1234), "ID1101110");
    // With no organ given, the field is still expected to read 35, the two digits that open the
    // key.
    evento.InfEvento.SetcOrgao(0);
    Laid laid = LayOut(danfe, evento, &nfe);
    // These four come from fixed places in the key: model in digits 21 and 22, series in 23 to 25,
    // number in 26 to 34. Digits 3 to 6 hold "1906", year before month, and print as 06/19.
    EXPECT_EQ(laid.Text("rllModeloNF"), "55");
    EXPECT_EQ(laid.Text("rllSerieNF"), "001");
    EXPECT_EQ(laid.Text("rllNumNF"), "000.001.234");
    EXPECT_EQ(laid.Text("rllMesAnoEmissaoNF"), "06/19");
    EXPECT_EQ(laid.Text("rllChaveNFe"), "3519 0612 3456 7800 0190 5500 1000 0012 3410 0001 2345");
    EXPECT_EQ(laid.Element("rlbCodigoBarras")->BarcodeInvalid, false);
    EXPECT_EQ(laid.Text("rllOrgao"), "35");
    EXPECT_EQ(laid.Text("rllAmbiente"), "HOMOLOGAÇÃO - SEM VALOR FISCAL");
    EXPECT_EQ(laid.Text("rllDataHoraEvento"), "20/06/2019 10:30:15");
    EXPECT_EQ(laid.Text("rllEvento"), "110111");
    EXPECT_EQ(laid.Text("rllSeqEvento"), "1");
    EXPECT_EQ(laid.Text("rllVersaoEvento"), "1.00");
    EXPECT_EQ(laid.Text("rllStatusEvento"), "135 - Evento registrado e vinculado a NF-e");
    EXPECT_EQ(laid.Text("rllProtocoloEvento"), "135190000012345");
    EXPECT_EQ(laid.Text("rllDataHoraRegistro"), "20/06/2019 10:31:00");
    EXPECT_EQ(laid.Text("rllEmitNome"), "Distribuidora Ipê Ltda");
    EXPECT_EQ(laid.Text("rllEmitCNPJ"), "12.345.678/0001-90");
    // The complement follows the number after a blank. The recipient has none, and its address
    // below ends at the number with nothing trailing.
    EXPECT_EQ(laid.Text("rllEmitEndereco"), "Rua das Acácias, 120 Galpão 3");
    // The stored number 1310100 is filled up to eight digits before the hyphen goes in.
    EXPECT_EQ(laid.Text("rllEmitCEP"), "01310-100");
    EXPECT_EQ(laid.Text("rllEmitFone"), "(11)3322-4455");
    EXPECT_EQ(laid.Text("rllDestEndereco"), "Avenida Brasil, 45");
    EXPECT_EQ(laid.Text("rllDestIE"), "ISENTO");

    // A short key gives what it has, never a read past its end.
    evento.InfEvento.chNFe = KeyFor(1234).substr(0, 20);
    // Twenty digits stop just before the model, so model and series are empty and the number keeps
    // only its two dots. Month and year lie within the part that is left and still print.
    laid = LayOut(danfe, evento, nullptr);
    EXPECT_EQ(laid.Text("rllModeloNF"), "");
    EXPECT_EQ(laid.Text("rllSerieNF"), "");
    EXPECT_EQ(laid.Text("rllNumNF"), "..");
    EXPECT_EQ(laid.Text("rllMesAnoEmissaoNF"), "06/19");
}

TEST(EventReport, FontsLogoAndFooter) {
    report::testing::EnsureQtApplication();
    rtl::FixedClock clock(1561032000000); // 20/06/2019 12:00:00
    // The current clock is a global pointer to this local object, so it has to be cleared before
    // the test returns. The checks here are EXPECT, not ASSERT, so that a failed one doesn't skip
    // that last line.
    rtl::SetCurrentClock(&clock);
    TDfxNFeDANFeRL danfe;
    danfe.Fonte().Nome = nfCourierNew;
    danfe.Fonte().Negrito = true;
    danfe.Sistema = "";
    TInfEventoCollectionItem evento = MakeEvent(teCCe, KeyFor(1234), "ID1101100");
    Laid laid = LayOut(danfe, evento, nullptr);
    // A value and its caption: bold applies to the value alone, while the typeface's smaller size
    // reaches the caption too.
    const auto *valor = laid.Element("rllModeloNF");
    const auto *legenda = laid.Element("rllModeloNFLegenda");
    EXPECT_EQ(valor->Font.Name, "Courier New");
    EXPECT_TRUE(valor->Font.Bold);
    EXPECT_FALSE(legenda->Font.Bold);
    // Courier New is one point smaller than the design's 6 points.
    EXPECT_DOUBLE_EQ(legenda->Font.Size(), 5);
    EXPECT_EQ(laid.Element("rllTitulo")->Rect.Width, 730);
    // No user has been set yet, and the whole line is hidden, print time included.
    EXPECT_FALSE(laid.Element("rllUsuario")->Visible);
    EXPECT_FALSE(laid.Element("rllSistema")->Visible);

    // The same object goes back to Arial without bold, which shows that the earlier settings don't
    // stick.
    danfe.Fonte().Nome = nfArial;
    danfe.Fonte().Negrito = false;
    danfe.Logo = report::testing::SamplePng(40, 30);
    danfe.Usuario = "maria";
    danfe.Sistema = "Quorvel Compras";
    // This assignment replaces the document that `valor` and `legenda` point into, so the elements
    // are looked up again from here on.
    laid = LayOut(danfe, evento, nullptr);
    EXPECT_EQ(laid.Element("rllModeloNF")->Font.Name, "Arial");
    EXPECT_FALSE(laid.Element("rllModeloNF")->Font.Bold);
    // The logo takes 80 pixels from the heading lines, 730 down to 650, and the title then starts
    // 88 pixels from the band's left edge.
    for (const char *id : {"rllTitulo", "rllCabecalhoLinha1", "rllCabecalhoLinha2"})
        EXPECT_EQ(laid.Element(id)->Rect.Width, 650) << id;
    const auto *titulo = laid.Element("rllTitulo");
    EXPECT_EQ(titulo->Rect.Left - laid.Doc.Pages[0].Bands[0].Rect.Left, 88);
    // The fixed instant prints as 12:00:00, with no time zone shift.
    EXPECT_EQ(laid.Text("rllUsuario"), "DATA / HORA DA IMPRESSÃO: 20/06/2019 12:00:00 - maria");
    EXPECT_EQ(laid.Text("rllSistema"), "Quorvel Compras");
    rtl::SetCurrentClock(nullptr);
}

// The mark's height depends on where the last content band ended up. The correction letter is laid
// out with and without its invoice because the party bands push that band down, and the mark has
// to follow.
TEST(EventReport, TheWatermarkCentresOnTheBandAsPlaced) {
    TDfxNFeDANFeRL danfe;
    const TNFe nfe = MakeDocument(1234);
    struct Case {
        TnfxTpEvento tipo;
        const TNFe *documento;
        std::string band;
    };
    for (const Case &c : {Case{teCCe, nullptr, "rlbCorrecao"}, Case{teCCe, &nfe, "rlbCorrecao"},
                          Case{teCancelamento, &nfe, "rlbDestinatario"}}) {
        TInfEventoCollectionItem evento = MakeEvent(c.tipo, KeyFor(1234), "ID1");
        evento.InfEvento.detEvento.SetxCondUso("");
        const Laid laid = LayOut(danfe, evento, c.documento);
        // Placed rectangles are measured from the top of the page, but the centring works from the
        // top margin. The margin is therefore taken off before the halving and added back
        // afterwards.
        const double areaTop = report::MillimetresToPixels(danfe.MargemSuperior);
        const report::TPlacedBand *band = nullptr;
        // Looks on the last page and keeps the last band with that id.
        for (const auto &b : laid.Doc.Pages.back().Bands)
            if (b.Id == c.band)
                band = &b;
        ASSERT_NE(band, nullptr) << c.band;
        const auto *marca = laid.Element("rliMarcaDagua1");
        // Truncates to whole pixels before halving, in integers: a band ending 701.6 pixels below
        // the margin gives 701, then 350, then 150. The order matters, since the comparison allows
        // no rounding difference.
        const int topo = static_cast<int>(band->Rect.Top - areaTop + band->Rect.Height) / 2 - 200;
        EXPECT_DOUBLE_EQ(marca->Rect.Top, areaTop + topo) << c.band;
        // Centred on the A4 page (210 mm, 793.7 px).
        EXPECT_NEAR(marca->Rect.Left, 793 / 2 - 200, 1e-9);
    }
}

// Sets up the printer to write real PDF files, each test in a folder named after it so that their
// files don't mix.
class EventFiles : public ::testing::Test {
protected:
    void SetUp() override {
        report::testing::EnsureQtApplication();
        FFolder = report::testing::TempPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(FFolder);
        FDanfe.SetDfxNFe(&FComponent);
        FDanfe.SetPathPDF(FFolder);
        FDanfe.MostraStatus = false;
    }
    std::string FFolder;
    // Declared before FDanfe, which is given its address in SetUp, so it is destroyed after the
    // printer that refers to it.
    FakeNFeComponent FComponent;
    TDfxNFeDANFeRL FDanfe;
};

TEST_F(EventFiles, EventsPairWithTheirInvoicesOneFileEach) {
    // One invoice is loaded for three events: the first and third carry its key, the second
    // carries 7777 and has to print without parties.
    FComponent.Documents = {MakeDocument(1234)};
    FComponent.Eventos.Evento.New() = MakeEvent(teCancelamento, KeyFor(1234), "ID110111" + KeyFor(1234) + "01");
    FComponent.Eventos.Evento.New() = MakeEvent(teCancelamento, KeyFor(7777), "ID110111" + KeyFor(7777) + "01");
    FComponent.Eventos.Evento.New() = MakeEvent(teCCe, KeyFor(1234), "ID110110" + KeyFor(1234) + "01");
    // With no document passed, each event is paired with a loaded invoice by key. File names are
    // the event id without its "ID", and ArquivoPDF lists them in event order.
    FDanfe.ImprimirEVENTOPDF(nullptr);
    const std::string a = FFolder + "/110111" + KeyFor(1234) + "01-procEventoNFe.pdf";
    const std::string b = FFolder + "/110111" + KeyFor(7777) + "01-procEventoNFe.pdf";
    const std::string c = FFolder + "/110110" + KeyFor(1234) + "01-procEventoNFe.pdf";
    EXPECT_EQ(FDanfe.ArquivoPDF(), a + "\r\n" + b + "\r\n" + c);

    const std::string first = PdfText(a);
    EXPECT_NE(first.find("Distribuidora Ipê Ltda"), std::string::npos) << first;
    EXPECT_NE(first.find("DESTINATÁRIO / REMETENTE"), std::string::npos);
    EXPECT_NE(first.find("CANCELAMENTO DE NF-E"), std::string::npos);
    for (const char *label : {"NOTA FISCAL ELETRÔNICA", "MÊS / ANO DA EMISSÃO", "SEQUÊNCIA DO EVENTO",
                              "DATA / HORA DO REGISTRO", "JUSTIFICATIVA", "CHAVE DE ACESSO"})
        EXPECT_NE(first.find(label), std::string::npos) << label;
    EXPECT_NE(PdfInfo(a).find("Title:           Evento - Nota fiscal nº 000.001.234\n"), std::string::npos);
    const std::string second = PdfText(b);
    // Neither the issuer's name nor the band's heading may appear, so an empty band would fail as
    // well.
    EXPECT_EQ(second.find("Distribuidora Ipê Ltda"), std::string::npos);
    EXPECT_EQ(second.find("EMITENTE"), std::string::npos);

    // The barcode carries the whole key.
    const std::string png = FFolder + "/pagina";
    // Needs pdftoppm and zbarimg on the machine. Page 1 is rendered at 300 dpi to "pagina-1.png",
    // the suffix pdftoppm adds while the file has fewer than ten pages. zbarimg then reads Code
    // 128 only and prints the bare digits and a newline.
    const std::string decoded =
        report::testing::RunCommand("pdftoppm -r 300 -f 1 -l 1 -png '" + a + "' '" + png +
                                    "' && zbarimg -q --raw -Sdisable -Scode128.enable '" + png + "-1.png'");
    EXPECT_EQ(decoded, KeyFor(1234) + "\n");
}

// The document has number 4321 and the event the key of 1234, so the recipient's name can reach
// the page only if a document passed in is used without matching keys.
TEST_F(EventFiles, AGivenDocumentGoesWithEveryEvent) {
    TNFe nfe = MakeDocument(4321);
    FComponent.Eventos.Evento.New() = MakeEvent(teCancelamento, KeyFor(1234), "ID1");
    // A name set here replaces the one taken from the event id.
    FDanfe.SetNomeDocumento("evento");
    FDanfe.ImprimirEVENTOPDF(&nfe);
    EXPECT_EQ(FDanfe.ArquivoPDF(), FFolder + "/evento.pdf");
    EXPECT_NE(PdfText(FFolder + "/evento.pdf").find("Mercado São João"), std::string::npos);
}

} // namespace
} // namespace nfe
