// The DANFE printer's settings and the report operations every layout
// shares: which form a kind selects, the printer and PDF options, the logo,
// and the two text fitters.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPrinter>

#include <filesystem>
#include <fstream>

#include "fake_component.h"
#include "nfe/danfe/danfe_rl.h"
#include "nfe/danfe/landscape_form.h"
#include "nfe/danfe/portrait_form.h"
#include "nfe/danfe/report_bands.h"
#include "nfe/danfe/simplified_form.h"
#include "nfe/document/dfe_exception.h"
#include "platform/report/printing.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/program_folder.h"
#include "printer_fixtures.h"
#include "report_fixtures.h"
#include "sample_report.h"

namespace nfe {
namespace {

using report::testing::FixedAdvanceMeasurer;

TEST(DanfePrinter, DefaultsAndFonts) {
    TDfxNFeDANFeRL danfe;
    EXPECT_EQ(danfe.ClassName(), "TDfxNFeDANFeRL");
    EXPECT_EQ(danfe.MarcadAgua, "");
    EXPECT_EQ(danfe.LarguraCodProd, 54);
    EXPECT_FALSE(danfe.ExibeEAN);
    EXPECT_EQ(danfe.AltLinhaComun, 30);
    EXPECT_EQ(danfe.EspacoEntreProdutos, 7);
    EXPECT_FALSE(danfe.AlternaCoresProdutos);
    EXPECT_EQ(danfe.CorDestaqueProdutos, 0xFFFFFFu);
    EXPECT_EQ(danfe.TamanhoLogoHeight + danfe.TamanhoLogoWidth + danfe.RecuoEndereco + danfe.RecuoEmpresa +
                  danfe.RecuoLogo,
              0);
    EXPECT_FALSE(danfe.LogoemCima);
    EXPECT_FALSE(danfe.ImprimeContinuacaoDadosAdicionaisPrimeiraPagina);

    const TFonte &fonte = danfe.Fonte();
    EXPECT_EQ(fonte.Name(), "Fonte");
    EXPECT_EQ(fonte.Nome, nfTimesNewRoman);
    EXPECT_FALSE(fonte.Negrito);
    EXPECT_EQ(fonte.TamanhoFonteRazaoSocial, 8);
    EXPECT_EQ(fonte.TamanhoFonteEndereco, 0);
    EXPECT_EQ(fonte.TamanhoFonteInformacoesComplementares, 8);
    EXPECT_EQ(fonte.TamanhoFonteDemaisCampos, 8);
    EXPECT_EQ(NomeDaFonte(nfTimesNewRoman), "Times New Roman");
    EXPECT_EQ(NomeDaFonte(nfCourierNew), "Courier New");
    EXPECT_EQ(NomeDaFonte(nfArial), "Arial");
}

TEST(DanfePrinter, PortraitKindClearsTheEanColumn) {
    TDfxNFeDANFeRL danfe;
    // The flag is raised again before each kind, so each pass tests its own call of the setter.
    for (TnfxTipoImpressao tipo : {tiPaisagem, tiSimplificado, tiNFCe}) {
        danfe.ExibeEAN = true;
        danfe.SetTipoDANFE(tipo);
        EXPECT_TRUE(danfe.ExibeEAN) << int(tipo);
    }
    // ExibeEAN is still true from the last pass of the loop, so it is this call that clears it.
    danfe.SetTipoDANFE(tiRetrato);
    EXPECT_EQ(danfe.TipoDANFE(), tiRetrato);
    EXPECT_FALSE(danfe.ExibeEAN);
}

TEST(DanfePrinter, TheKindSelectsTheForm) {
    TDfxNFeDANFeRL danfe;
    std::string created;
    // Makes a form class that notes its name when it is run. The name is captured by value because
    // the parameter is gone by the time the inner lambda runs; created is shared by reference.
    auto recording = [&](const std::string &name) -> TDANFeFormClass {
        return [&created, name] {
            created = name;
            return std::make_unique<TfrlDANFeRL>();
        };
    };
    // The portrait, landscape and simplified layouts are built in; a kind
    // without its layout refuses to print.
    EXPECT_NE(dynamic_cast<TfrlDANFeRLRetrato *>(danfe.ClasseDoFormulario()().get()), nullptr);
    danfe.SetTipoDANFE(tiPaisagem);
    // ClasseDoFormulario returns the factory and the second pair of parentheses builds the form.
    // The form is a temporary that dies at the end of the statement, so the cast pointer is just
    // compared with null.
    EXPECT_NE(dynamic_cast<TfrlDANFeRLPaisagem *>(danfe.ClasseDoFormulario()().get()), nullptr);
    danfe.SetTipoDANFE(tiSimplificado);
    EXPECT_NE(dynamic_cast<TfrlDANFeRLSimplificado *>(danfe.ClasseDoFormulario()().get()), nullptr);
    // The form classes are replaceable members, and clearing one takes that layout away. The error
    // comes from ClasseDoFormulario itself, before a form is built.
    danfe.FormSimplificado = nullptr;
    EXPECT_THROW(danfe.ClasseDoFormulario(), EDfxNFeException);
    danfe.FormRetrato = recording("retrato");
    danfe.FormPaisagem = recording("paisagem");
    danfe.FormSimplificado = recording("simplificado");
    struct Case {
        TnfxTipoImpressao tipo;
        const char *form;
    };
    // Kinds without a form member of their own fall back to the portrait form: tiSemGeracao,
    // tiNFCe and tiMsgEletronica expect "retrato" just as tiRetrato does.
    for (const Case &c :
         {Case{tiSemGeracao, "retrato"}, Case{tiRetrato, "retrato"}, Case{tiPaisagem, "paisagem"},
          Case{tiSimplificado, "simplificado"}, Case{tiNFCe, "retrato"}, Case{tiMsgEletronica, "retrato"}}) {
        danfe.SetTipoDANFE(c.tipo);
        // Running the factory is what sets created; the form it returns is dropped at once.
        danfe.ClasseDoFormulario()();
        EXPECT_EQ(created, c.form) << int(c.tipo);
    }
    // The summary kinds are not this printer's.
    TNFe nfe;
    EXPECT_THROW(danfe.ImprimirDANFEResumido(&nfe), EDfxNFeException);
    try {
        danfe.ImprimirDANFEResumidoPDF(&nfe);
    } catch (const EDfxNFeException &e) {
        // The message is made of the operation's name and the printer's class name, so it tells
        // which call was refused and by which class.
        EXPECT_STREQ(e.what(), "ImprimirDANFEResumidoPDF não implementado em: TDfxNFeDANFeRL");
    }
}

TEST(ReportBands, AjustarReportMapsEachOption) {
    // QPrinter needs a running Qt application object.
    report::testing::EnsureQtApplication();
    struct Case {
        bool preview, setup, status;
        int copias;
        bool dialogo;
        int copiasImpressora;
    };
    // The dialog is asked for when setup is on and preview is off, so the first case, with both
    // on, expects none. Zero copies become one at the printer, while 3 passes through with or
    // without preview.
    for (const Case &c : {Case{true, true, true, 0, false, 1}, Case{false, true, false, 1, true, 1},
                          Case{false, false, true, 3, false, 3}, Case{true, false, false, 3, false, 3}}) {
        TDfxNFeDANFeRL danfe;
        danfe.MostraPreview = c.preview;
        danfe.MostraSetup = c.setup;
        danfe.MostraStatus = c.status;
        danfe.SetNumCopias(c.copias);
        report::TPrintOptions opcoes;
        TDFeReportBands::AjustarReport(opcoes, danfe);
        EXPECT_EQ(opcoes.ShowDialog, c.dialogo);
        EXPECT_EQ(opcoes.ShowProgress, c.status);

        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        // Starts on long side so that the DuplexNone expected below must come from SetUpPrinter.
        printer.setDuplex(QPrinter::DuplexLongSide);
        report::SetUpPrinter(printer, opcoes, "job");
        EXPECT_EQ(printer.copyCount(), c.copiasImpressora);
        EXPECT_EQ(printer.duplex(), QPrinter::DuplexNone);
    }

    // The current printer stays; an unknown one is refused rather than
    // printing somewhere else.
    TDfxNFeDANFeRL danfe;
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    report::TPrintOptions opcoes;
    danfe.Impressora = printer.printerName().toStdString();
    TDFeReportBands::AjustarReport(opcoes, danfe);
    EXPECT_NO_THROW(report::SetUpPrinter(printer, opcoes, "job"));
    danfe.Impressora = "Impressora Inexistente";
    // The options carry the printer's name, so AjustarReport has to run again after Impressora
    // changes; otherwise SetUpPrinter would still see the earlier name.
    TDFeReportBands::AjustarReport(opcoes, danfe);
    EXPECT_THROW(report::SetUpPrinter(printer, opcoes, "job"), report::EReportError);
}

TEST(ReportBands, AjustarMargemTakesTheComponentsMargins) {
    TDfxNFeDANFeRL danfe;
    // Four different values, so that two margins swapped in the copy would be noticed.
    danfe.MargemSuperior = 1;
    danfe.MargemInferior = 2;
    danfe.MargemEsquerda = 3;
    danfe.MargemDireita = 4;
    report::TReport r("r");
    TDFeReportBands::AjustarMargem(r, danfe);
    EXPECT_EQ(r.TopMarginMm, 1);
    EXPECT_EQ(r.BottomMarginMm, 2);
    EXPECT_EQ(r.LeftMarginMm, 3);
    EXPECT_EQ(r.RightMarginMm, 4);
}

TEST(ReportBands, AjustarFiltroPDFPlacesOrRefusesTheFile) {
    const std::string base = report::testing::TempPath("filtro");
    TDfxNFeDANFeRL danfe;
    danfe.MostraStatus = false;
    TDANFePdfFilter filtro;

    // The blanks around the path are trimmed, and the missing folders a and b are created before a
    // file is written.
    TDFeReportBands::AjustarFiltroPDF(filtro, danfe, "  " + base + "/a/b/nota.pdf ");
    EXPECT_EQ(filtro.FileName, base + "/a/b/nota.pdf");
    EXPECT_TRUE(std::filesystem::is_directory(base + "/a/b"));
    EXPECT_FALSE(filtro.ShowProgress);
    EXPECT_EQ(filtro.DisplayName, "Documento PDF");

    // A bare file name is placed in the program folder. That folder is process-wide state, so it
    // is set for this one call and changed again straight after it.
    rtl::SetProgramFolder(base + "/programa");
    TDFeReportBands::AjustarFiltroPDF(filtro, danfe, "nota.pdf");
    rtl::SetProgramFolder("");
    EXPECT_EQ(filtro.FileName, base + "/programa/nota.pdf");

    struct Case {
        std::string arquivo, mensagem;
    };
    // A plain file in the middle of the path makes it impossible to create the folder "sub" below
    // it. The folder base already exists here because the first call above created base/a/b, and
    // the stream is closed at the end of the statement.
    std::ofstream(base + "/arquivo") << "x";
    // A name of blanks alone counts as no name after trimming. The second message quotes the
    // folder, not the whole file path.
    for (const Case &c : {Case{"   ", "Erro ao gerar PDF. Arquivo não informado"},
                          Case{base + "/arquivo/sub/nota.pdf",
                               "Erro ao gerar PDF. Diretório: " + base + "/arquivo/sub não pode ser criado"}}) {
        try {
            TDFeReportBands::AjustarFiltroPDF(filtro, danfe, c.arquivo);
            // Reached when the call returns without raising, which would otherwise pass unnoticed.
            ADD_FAILURE() << c.arquivo;
        } catch (const rtl::Exception &e) {
            EXPECT_EQ(std::string(e.what()), c.mensagem);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(base + "/arquivo/sub"));
}

TEST(ReportBands, CarregarLogoFromFilesAndBytes) {
    report::testing::EnsureQtApplication();
    const std::string pasta = report::testing::TempPath("logos");
    std::filesystem::create_directories(pasta);
    // Width and height differ, so the size checks below would catch the two being swapped.
    QImage figura(20, 10, QImage::Format_RGB32);
    figura.fill(Qt::darkGreen);
    ASSERT_TRUE(figura.save(QString::fromStdString(pasta + "/logo.png"), "PNG"));
    ASSERT_TRUE(figura.save(QString::fromStdString(pasta + "/logo.jpg"), "JPG"));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(figura.save(&buffer, "BMP"));
    // Built with an explicit length, because BMP data contains zero bytes and a string made from
    // the pointer alone would stop at the first of them. These bytes are passed as the logo
    // itself, in place of a path.
    const std::string bmp(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    struct Case {
        std::string logo;
        bool carregou;
    };
    for (const Case &c : {Case{pasta + "/logo.png", true}, Case{pasta + "/logo.jpg", true}, Case{bmp, true},
                          Case{"nem arquivo nem figura", false}, Case{"   ", false}, Case{"", false}}) {
        report::TImage imagem("rliLogo");
        // An old picture is in place beforehand, so the failing cases also prove that a logo that
        // cannot be loaded does not leave the previous one showing.
        imagem.Picture = std::make_shared<report::TPicture>(report::TPicture{"velha", 1, 1});
        // The message is cut to 40 characters because one of the logos is raw image data.
        EXPECT_EQ(TDFeReportBands::CarregarLogo(imagem, c.logo), c.carregou) << c.logo.substr(0, 40);
        if (c.carregou) {
            ASSERT_NE(imagem.Picture, nullptr);
            EXPECT_EQ(imagem.Picture->Width, 20);
            EXPECT_EQ(imagem.Picture->Height, 10);
        } else {
            EXPECT_TRUE(imagem.Picture == nullptr || imagem.Picture->Empty());
        }
    }
}

TEST(ReportBands, DiminuirFonteSeNecessarioStopsAtTheMinimumOrOnePoint) {
    // 10 px per character at any size: only the minimum stops the loop.
    FixedAdvanceMeasurer medidor(10);
    struct Case {
        std::string texto;
        int minimo;
        double esperado;
    };
    // "curto" measures 5 x 10 = 50 px, fits in 100 and stays at 12. Fifty characters measure 500
    // px at whatever size, so the font shrinks to the floor: 6 when that is the minimum, and 1 for
    // a minimum of 0 or -3.
    for (const Case &c : {Case{"curto", 0, 12}, Case{std::string(50, 'x'), 0, 1}, Case{std::string(50, 'x'), 6, 6},
                          Case{std::string(50, 'x'), -3, 1}}) {
        report::TMemo memo("m");
        memo.Width = 100;
        memo.Lines = c.texto;
        memo.Font.SetSize(12);
        TDFeReportBands::DiminuirFonteSeNecessario(memo, c.minimo, medidor);
        EXPECT_DOUBLE_EQ(memo.Font.Size(), c.esperado) << c.texto << " " << c.minimo;
    }
}

// Blanks measure `blank` px, every other character 10 px.
class BlankMeasurer : public report::TextMeasurer {
public:
    explicit BlankMeasurer(double blank) : FBlank(blank) {}
    double LineHeight(const report::TFont &) const override { return 10; }
    double TextWidth(const report::TFont &, const std::string &text) const override {
        double w = 0;
        // Measures byte by byte, which equals character by character for the ASCII texts used
        // here.
        for (char c : text)
            w += c == ' ' ? FBlank : 10;
        return w;
    }

private:
    double FBlank;
};

TEST(ReportBands, EspacejarTextoGraficoFillsTheWidth) {
    struct Case {
        std::string texto;
        double largura, branco;
        std::string esperado;
    };
    // The text stays below the width, not equal to it. At 110 the result has 3 letters and 7
    // blanks, 100 px, since one more blank would reach 110; of the 7, the first bar gets 4 and the
    // second 3. At 65, "abc" takes three blanks to 60 px, and a fourth would make 70.
    for (const Case &c : {
             // Blanks spread over the bars, the first bars first.
             Case{"a|b|c", 110, 10, "a    b   c"},
             Case{"a|b|c", 100, 10, "a   b   c"},
             // Without bars they go at the end.
             Case{"abc", 65, 10, "abc   "},
             // A blank of no width stops the widening.
             Case{"abc", 100, 0, "abc"},
             Case{"a|b", 100, 0, "a b"},
             // Already too wide: unchanged.
             Case{"abcdefghij", 50, 10, "abcdefghij"},
         }) {
        BlankMeasurer medidor(c.branco);
        EXPECT_EQ(TDFeReportBands::EspacejarTextoGrafico(c.texto, c.largura, report::TFont(), medidor), c.esperado)
            << c.texto;
    }
}

TEST(ReportBands, AjustarLogoPlacesTheImageOnlyWhenAskedTo) {
    report::TImage imagem("rliLogo");
    // The bounds add up to 10, the sum checked after the first call to show that the image has not
    // moved.
    imagem.SetBounds(1, 2, 3, 4);
    TExpandeLogoMarcaConfig config;
    config.Dimensionar = true;
    config.Esticar = false;
    TDFeReportBands::AjustarLogo(imagem, config);
    EXPECT_TRUE(imagem.Proportional);
    EXPECT_FALSE(imagem.Stretch);
    EXPECT_EQ(imagem.Left + imagem.Top + imagem.Width + imagem.Height, 10);
    // Once a position or size is set, the four bounds are taken together, with zeros for the ones
    // not set: Left goes from 1 to 0 and Height from 4 to 0.
    config.Topo = 5;
    config.Largura = 200;
    TDFeReportBands::AjustarLogo(imagem, config);
    EXPECT_EQ(imagem.Left, 0);
    EXPECT_EQ(imagem.Top, 5);
    EXPECT_EQ(imagem.Width, 200);
    EXPECT_EQ(imagem.Height, 0);
}

} // namespace
} // namespace nfe
