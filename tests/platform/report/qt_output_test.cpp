#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include <fstream>

#include "platform/report/code128.h"
#include "platform/report/page_painter.h"
#include "platform/report/paginator.h"
#include "platform/report/pictures.h"
#include "platform/report/qt_text.h"
#include "report_fixtures.h"
#include "sample_report.h"

namespace report {
namespace {

using namespace testing;

TEST(QtText, LayoutFontsResolveToTheirLiberationFamilies) {
    EnsureQtApplication();
    const std::pair<const char *, const char *> families[] = {
        {"Arial", "Liberation Sans"},
        {"Times New Roman", "Liberation Serif"},
        {"Courier New", "Liberation Mono"},
        {"arial", "Liberation Sans"},
    };
    for (auto [name, family] : families) {
        TFont font;
        font.Name = name;
        for (bool bold : {false, true}) {
            font.Bold = bold;
            EXPECT_EQ(QFontInfo(ToQFont(font)).family().toStdString(), family) << name << (bold ? " bold" : "");
        }
    }
}

TEST(QtText, MeasurerBreaksAtWordsElseAnywhere) {
    EnsureQtApplication();
    QtTextMeasurer measurer;
    TFont font;
    font.Height = 12;
    const double width = measurer.TextWidth(font, "DESCRIÇÃO DO");
    EXPECT_GT(width, 0);
    EXPECT_GT(measurer.LineHeight(font), 12);

    const std::string text = "DESCRIÇÃO DO PRODUTO / SERVIÇO";
    std::vector<std::string> lines = WrapText(measurer, font, text, width + 1);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "DESCRIÇÃO DO");
    for (const std::string &line : lines)
        EXPECT_LE(measurer.TextWidth(font, line), width + 1) << line;

    // One word wider than the line breaks inside it, losing nothing.
    const std::string key = "35190612345678000190550010000012341000012345";
    lines = WrapText(measurer, font, key, measurer.TextWidth(font, key) / 3);
    EXPECT_GE(lines.size(), 3u);
    std::string joined;
    for (const std::string &line : lines)
        joined += line;
    EXPECT_EQ(joined, key);
}

// Where a line may end without cutting a word: after a blank, or where
// Unicode's rules allow it (after the colon of "CEP:", not between a hyphen
// and a digit), never inside a word; the default measurer knows blanks
// only. Positions are bytes of the UTF-8 text.
TEST(QtText, LinesMayEndBetweenWordsOnly) {
    EnsureQtApplication();
    const QtTextMeasurer qt;
    const testing::FixedAdvanceMeasurer fixo;
    const std::string text = "CEP:01310-100 SÃO PAULO";
    const struct {
        size_t pos;
        bool qt, fixo;
    } cases[] = {{4, true, false}, {10, false, false}, {6, false, false}, {14, true, true}, {17, false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pos);
        EXPECT_EQ(qt.CanBreakBefore(text, c.pos), c.qt);
        EXPECT_EQ(fixo.CanBreakBefore(text, c.pos), c.fixo);
    }
}

// The painter draws text exactly as wide as the measurer says: right-aligned
// text ends at the right edge of its box.
TEST(QtText, DrawnTextIsAsWideAsMeasured) {
    EnsureQtApplication();
    TReport r("r");
    r.TopMarginMm = r.LeftMarginMm = 0;
    TReportBand &band = r.AddBand("b", TBandType::btTitle);
    band.Height = 40;
    auto &label = band.Add<TLabel>("l");
    label.Caption = "VALOR TOTAL DA NOTA";
    label.Font.Height = 20;
    label.Alignment = TAlignment::taRightJustify;
    label.SetBounds(100, 10, 400, 24);

    const QtTextMeasurer measurer;
    QImage image = RenderPage(Paginate({&r}, measurer).Pages[0]);
    int leftInk = image.width(), rightInk = -1;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 600; ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                leftInk = std::min(leftInk, x);
                rightInk = std::max(rightInk, x);
            }
    EXPECT_NEAR(rightInk + 1, 500, 2);
    EXPECT_NEAR(leftInk, 500 - measurer.TextWidth(label.Font, label.Caption), 2);
}

// The symbol drawn as bars on an image, as zbar reads it.
std::string ScanCode128C(const std::string &digits) {
    const std::vector<int> widths = EncodeCode128C(digits);
    const int module = 3, quiet = 20 * module;
    int modules = 0;
    for (int w : widths)
        modules += w;
    QImage image(modules * module + 2 * quiet, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    int x = quiet;
    for (size_t i = 0; i < widths.size(); ++i) {
        if (i % 2 == 0)
            painter.fillRect(x, 10, widths[i] * module, 100, Qt::black);
        x += widths[i] * module;
    }
    painter.end();
    const std::string png = TempPath("code128-" + digits.substr(0, 8) + ".png");
    EXPECT_TRUE(image.save(QString::fromStdString(png)));
    return RunCommand("zbarimg -q '" + png + "' 2>/dev/null");
}

// Every value a symbol can take: the pairs 00 to 99 as data, and 100 to 102,
// which only a check symbol takes (98 00, 99 00 and 98 01 check as 100, 101
// and 102).
TEST(Code128C, EverySymbolValueScans) {
    EnsureQtApplication();
    std::string pairs;
    for (int i = 0; i < 100; ++i)
        pairs += std::to_string(i / 10) + std::to_string(i % 10);
    for (const std::string &digits : {pairs, std::string("9800"), std::string("9900"), std::string("9801")})
        EXPECT_EQ(ScanCode128C(digits), "CODE-128:" + digits + "\n");
}

TEST(Pictures, GarbageOrMissingPicturesAreEmpty) {
    EnsureQtApplication();
    const std::string png = SamplePng(30, 20);
    auto picture = PictureFromBytes(png);
    EXPECT_EQ(picture->Width, 30);
    EXPECT_EQ(picture->Height, 20);
    EXPECT_TRUE(PictureFromBytes("not a picture at all")->Empty());
    EXPECT_TRUE(PictureFromBytes(png.substr(0, 40))->Empty());
    EXPECT_TRUE(PictureFromBytes("")->Empty());
    EXPECT_TRUE(PictureFromFile(TempPath("missing.bmp"))->Empty());
    const std::string file = TempPath("logo.png");
    std::ofstream(file, std::ios::binary) << png;
    EXPECT_EQ(PictureFromFile(file)->Width, 30);

    // An empty picture draws nothing; the page still renders.
    TReport r("r");
    TReportBand &band = r.AddBand("b", TBandType::btTitle);
    band.Height = 50;
    auto &image = band.Add<TImage>("logo");
    image.SetBounds(0, 0, 50, 50);
    image.Stretch = true;
    image.Picture = PictureFromBytes("garbage");
    QImage page = RenderPage(Paginate({&r}, QtTextMeasurer()).Pages[0]);
    EXPECT_EQ(page.pixel(60, 60), qRgb(255, 255, 255));
}

} // namespace
} // namespace report
