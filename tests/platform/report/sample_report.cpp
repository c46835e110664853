/*
 * Builds the invoice report that the PDF, printing and preview tests share, with bands, pictures,
 * a barcode and rotated text. The layout is set up once; the item rows get their text during
 * pagination, when OnDataRecord moves Current and the row's BeforePrint turns it into captions.
 * The handlers keep addresses of the sample and its elements, so the sample must outlive
 * pagination. Captions, heights and fonts are tied to the tests: a taller band can shift the page
 * breaks and page counts they expect.
 */
#include "sample_report.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include "platform/report/pictures.h"

namespace report::testing {

// Draws a darker block in the middle of a pale field and encodes it in memory. For 60 x 40 the
// block starts at 15, 10 and measures 30 x 20.
std::string SamplePng(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0xE0, 0xE8, 0xF0));
    QPainter painter(&image);
    painter.fillRect(QRect(width / 4, height / 4, width / 2, height / 2), QColor(0x40, 0x60, 0x90));
    // The painter must let go of the image before it is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

std::unique_ptr<SampleReport> MakeSampleReport(const std::string &name, int rows, TPageOrientation orientation) {
    auto sample = std::make_unique<SampleReport>(name);
    // The handlers capture this plain pointer: the object stays at its heap address when the
    // unique_ptr is moved to the caller.
    SampleReport *s = sample.get();
    TReport &r = s->Report;
    s->Rows = rows;
    r.Title = "Relatório " + name;
    r.Orientation = orientation;

    TEdgePanel &stub = r.AddEdgePanel("pnlCanhoto", TPageSide::Left);
    stub.Width = 40;
    auto &stubText = stub.Add<TRotatedLabel>("rllCanhoto");
    stubText.Caption = "RECEBEMOS DE ACME OS PRODUTOS";
    stubText.SetBounds(8, 0, 24, 500);
    stubText.Font.Height = 13;

    auto &watermark = r.Background().Add<TImage>("rliMarcaDagua1");
    watermark.SetBounds(200, 300, 300, 300);
    watermark.Proportional = true;
    watermark.Picture = PictureFromBytes(SamplePng(60, 40));

    TReportBand &header = r.AddBand("rlbCabecalho", TBandType::btHeader);
    header.Height = 110;
    auto &frame = header.Add<TFrame>("rlfCabecalho");
    frame.SetBounds(0, 0, 670, 110);
    auto &title = header.Add<TLabel>("rllTitulo");
    title.Caption = "NOTA FISCAL ELETRÔNICA";
    title.SetBounds(30, 4, 400, 20);
    title.Font.Height = 16;
    title.Font.Bold = true;
    auto &page = header.Add<TSystemField>("rllPagina");
    // The caption goes before the page numbers, giving "fl. 1/3" on the first of three pages.
    page.Caption = "fl. ";
    page.Info = TSystemInfo::PageNumberOfLast;
    page.SetBounds(540, 4, 110, 20);
    page.Alignment = TAlignment::taRightJustify;
    page.Font.Height = 15;
    auto &barcode = header.Add<TBarcode>("rlbCodigoBarras");
    barcode.Text = SampleKey;
    barcode.SetBounds(30, 28, 420, 50);
    auto &key = header.Add<TLabel>("rllChave");
    key.Caption = "3519 0612 3456 7800 0190 5500 1000 0012 3410 0001 2345";
    key.SetBounds(30, 86, 500, 16);
    // The only element in this font; the PDF test counts it as the Mono face.
    key.Font.Name = "Courier New";
    key.Font.Height = 12;

    TReportBand &recipient = r.AddBand("rlbDestinatario", TBandType::btTitle);
    recipient.Height = 50;
    recipient.TopRule = true;
    auto &recipientTitle = recipient.Add<TLabel>("rllDestTitulo");
    recipientTitle.Caption = "DESTINATÁRIO / REMETENTE";
    recipientTitle.SetBounds(4, 4, 300, 14);
    recipientTitle.Font.Bold = true;
    auto &number = recipient.Add<TLabel>("rllNumero");
    number.Caption = "Nº 000.001.234";
    number.SetBounds(4, 24, 200, 16);
    auto &logo = recipient.Add<TImage>("rliLogo");
    logo.SetBounds(560, 4, 80, 40);
    logo.Stretch = true;
    logo.Picture = PictureFromBytes(SamplePng(40, 20));

    TReportBand &columns = r.AddBand("rlbCabecalhoItens", TBandType::btColumnHeader);
    columns.Height = 20;
    auto &strip = columns.Add<TStrip>("rlsFundo");
    strip.Color = 0xDDDDDD;
    strip.SetBounds(0, 0, 670, 20);
    auto &codeCaption = columns.Add<TLabel>("rllCodigoCaption");
    codeCaption.Caption = "CÓDIGO";
    codeCaption.SetBounds(4, 3, 80, 14);
    auto &descriptionCaption = columns.Add<TLabel>("rllDescricaoCaption");
    descriptionCaption.Caption = "DESCRIÇÃO DO PRODUTO / SERVIÇO";
    descriptionCaption.SetBounds(90, 3, 350, 14);

    TSubDetail &items = r.AddSubDetail("subItens");
    // Record numbers start at 1 and Current at 0. With 30 rows, record 30 sets Current to 29 and
    // record 31 ends the list; with no rows the first record already ends it.
    items.OnDataRecord = [s](int recNo, bool &eof) {
        s->Current = recNo - 1;
        eof = recNo > s->Rows;
    };
    TReportBand &row = items.AddBand("rlbItens");
    row.Height = 20;
    row.BottomRule = true;
    auto &code = row.Add<TLabel>("rllCodigo");
    code.SetBounds(4, 3, 80, 14);
    auto &description = row.Add<TLabel>("rllDescricao");
    description.SetBounds(90, 3, 350, 14);
    auto &rule = row.Add<TLine>("rlnColuna");
    rule.Orientation = TLineOrientation::Vertical;
    rule.SetBounds(85, 0, 1, 20);
    // Relies on OnDataRecord having selected the record first. Current 36 prints as "P1036" and
    // "Item 37 - Açúcar refinado". The labels are captured by reference and belong to the report;
    // the unnamed flag leaves the band's print decision alone.
    row.BeforePrint = [s, &code, &description](bool &) {
        code.Caption = "P" + std::to_string(1000 + s->Current);
        description.Caption = "Item " + std::to_string(s->Current + 1) + " - Açúcar refinado";
    };

    TReportBand &continuation = r.AddBand("rlbContinuacao", TBandType::btSummary);
    continuation.Height = 40;
    continuation.Grows = true;
    continuation.TopRule = true;
    auto &continuationCaption = continuation.Add<TLabel>("rllContinuacao");
    continuationCaption.Caption = "CONTINUAÇÃO DAS INFORMAÇÕES COMPLEMENTARES";
    continuationCaption.SetBounds(4, 2, 400, 12);
    continuationCaption.Font.Height = 9;
    auto &memo = continuation.Add<TMemo>("rlmContinuacao");
    memo.SetBounds(4, 16, 600, 20);
    // Both the memo and its band may grow, so the text is not cut; the PDF test looks for its last
    // sentence on page 3.
    memo.Grows = true;
    memo.Font.Name = "Times New Roman";
    memo.Font.Height = 12;
    memo.Lines = "Informações complementares de interesse do contribuinte: pedido 4521, entrega em "
                 "horário comercial; mercadoria conferida na portaria. Volume único, peso bruto 12,500 kg. "
                 "Documento emitido por ME ou EPP optante pelo Simples Nacional.";

    TReportBand &additional = r.AddBand("rlbDadosAdicionais", TBandType::btFooter);
    additional.Height = 100;
    auto &additionalFrame = additional.Add<TFrame>("rlfDadosAdicionais");
    additionalFrame.SetBounds(0, 0, 670, 100);
    auto &additionalTitle = additional.Add<TLabel>("rllDadosAdicionais");
    additionalTitle.Caption = "DADOS ADICIONAIS";
    additionalTitle.SetBounds(4, 4, 300, 14);
    additionalTitle.Font.Bold = true;
    auto &additionalText = additional.Add<TMemo>("rlmDadosAdicionais");
    additionalText.SetBounds(4, 22, 500, 70);
    additionalText.WholeLinesOnly = true;
    additionalText.Lines = "Inf. contribuinte: sem observações.";
    // Prints this footer on page 1 only and hides the stub for the pages after it. This counts on
    // the stub of page 1 being settled before the footers of that page run.
    additional.BeforePrint = [&r, &stub](bool &printIt) {
        printIt = r.PageNumber() == 1;
        // The stub belongs to the first page only.
        stub.Visible = false;
    };

    TReportBand &footer = r.AddBand("rlbRodape", TBandType::btFooter);
    footer.Height = 20;
    auto &date = footer.Add<TSystemField>("rllData");
    date.Caption = "Impresso em ";
    // The date changes daily, so a test that compared this field with fixed text would not repeat.
    date.Info = TSystemInfo::SystemDate;
    date.SetBounds(4, 3, 250, 14);
    auto &system = footer.Add<TLabel>("rllSistema");
    system.Caption = "Quorvel";
    system.Alignment = TAlignment::taRightJustify;
    system.SetBounds(400, 3, 260, 14);

    // Undoes what the footer handler did, so paginating the same report again starts with the stub
    // showing.
    r.BeforePrint = [&stub] { stub.Visible = true; };
    return sample;
}

} // namespace report::testing
