// Texts too long for their boxes: a label or memo that ends with an ellipsis,
// one that shrinks its type (a memo until no word breaks), the least type it
// shrinks to, what the layout engine places and what MeasureMemo reports;
// and the fit check the layouts' tests run over laid-out pages.
#include <gtest/gtest.h>

#include "platform/report/paginator.h"
#include "platform/report/text_fit.h"
#include "report_fixtures.h"
#include "text_fit_check.h"

namespace report {
namespace {

using testing::FindPlaced;
using testing::FixedAdvanceMeasurer;

const std::string Ellipsis = "\xE2\x80\xA6";

// Characters half as wide as the type is high, lines as high as the type:
// a text's width follows its size, as with real fonts.
class ProportionalMeasurer : public TextMeasurer {
public:
    double LineHeight(const TFont &font) const override { return font.Height; }
    double TextWidth(const TFont &font, const std::string &text) const override {
        return FixedAdvanceMeasurer(font.Height / 2).TextWidth(font, text);
    }
};

// One band of 200 x 100 px on a page with no margins.
struct OneBand {
    TReport report{"r"};
    TReportBand &band = report.AddBand("B", TBandType::btTitle);
    OneBand() {
        report.PaperSize = TPaperSize::Custom;
        report.PaperWidthMm = 200 * MillimetresPerInch / PixelsPerInch;
        report.PaperHeightMm = 300 * MillimetresPerInch / PixelsPerInch;
        report.TopMarginMm = report.BottomMarginMm = report.LeftMarginMm = report.RightMarginMm = 0;
        band.Height = 100;
    }
    template <class T> T &Add(const std::string &id, TTextOverflow overflow, double width, double height) {
        T &e = band.Add<T>(id);
        e.SetBounds(0, 0, width, height);
        e.Font.Height = 10;
        e.Overflow = overflow;
        return e;
    }
    TPagedDocument LayOut(const TextMeasurer &m) { return Paginate({&report}, m); }
};

TEST(TextOverflow, LabelsEndWithAnEllipsisOrShrink) {
    struct Case {
        const char *name;
        TTextOverflow overflow;
        double width, least;
        std::vector<std::string> lines;
        double height;
        bool shortened;
    } cases[] = {
        // 10 characters of 5 px in 50 px: fits as it is.
        {"fits", TTextOverflow::Ellipsis, 50, 6, {"ABCDEFGHIJ"}, 10, false},
        {"clipped", TTextOverflow::Clip, 30, 6, {"ABCDEFGHIJ"}, 10, false},
        // Five characters of 5 px, the ellipsis one of them.
        {"ellipsis", TTextOverflow::Ellipsis, 25, 6, {"ABCD" + Ellipsis}, 10, true},
        // 10 characters in 30 px: type of 6 px.
        {"shrinks", TTextOverflow::Shrink, 30, 6, {"ABCDEFGHIJ"}, 6, false},
        // Type no smaller than 8 px: 10 characters of 4 px do not fit 30 px.
        {"least type", TTextOverflow::Shrink, 30, 8, {"ABCDEF" + Ellipsis}, 8, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OneBand b;
        auto &label = b.Add<TLabel>("l", c.overflow, c.width, 12);
        label.Caption = "ABCDEFGHIJ";
        label.MinFontHeight = c.least;
        const TPagedDocument doc = b.LayOut(ProportionalMeasurer());
        const TPlacedElement *p = FindPlaced(doc.Pages[0], "l");
        EXPECT_EQ(p->Lines, c.lines);
        EXPECT_DOUBLE_EQ(p->Font.Height, c.height);
        EXPECT_DOUBLE_EQ(p->LineHeight, c.height);
        EXPECT_EQ(p->Shortened, c.shortened);
        EXPECT_EQ(p->Text, "ABCDEFGHIJ");
    }
}

TEST(TextOverflow, TurnedLabelsFitAlongTheirHeight) {
    OneBand b;
    auto &label = b.Add<TRotatedLabel>("l", TTextOverflow::Shrink, 12, 25);
    label.Caption = "ABCDEFGHIJ";
    const TPagedDocument doc = b.LayOut(ProportionalMeasurer());
    const TPlacedElement *p = FindPlaced(doc.Pages[0], "l");
    // 25 px hold eight characters of the least type, 6 px.
    EXPECT_DOUBLE_EQ(p->Font.Height, 6);
    EXPECT_EQ(p->Lines, (std::vector<std::string>{"ABCDEFG" + Ellipsis}));
}

TEST(TextOverflow, MemosShrinkUntilNoWordBreaksThenEndWithAnEllipsis) {
    struct Case {
        const char *name;
        TTextOverflow overflow;
        bool grows;
        double width, height;
        std::vector<std::string> lines;
        double type;
        bool shortened;
    } cases[] = {
        // "AAAA BBBB CCCCCCCC" in 40 px: eight characters of 5 px to a line.
        {"clipped", TTextOverflow::Clip, false, 40, 10, {"AAAA", "BBBB", "CCCCCCCC"}, 10, false},
        {"grows", TTextOverflow::Clip, true, 40, 10, {"AAAA", "BBBB", "CCCCCCCC"}, 10, false},
        {"ellipsis", TTextOverflow::Ellipsis, false, 40, 20, {"AAAA", "BBBB" + Ellipsis}, 10, true},
        // At 8.5 px two words share a line: two lines of 8.5 px in 20 px.
        {"shrinks to the height", TTextOverflow::Shrink, false, 40, 20, {"AAAA BBBB", "CCCCCCCC"}, 8.5, false},
        // Growing, it shrinks only until the long word holds on one line of
        // 35 px.
        {"grows and shrinks", TTextOverflow::Shrink, true, 35, 10, {"AAAA", "BBBB", "CCCCCCCC"}, 8.5, false},
        // Type no smaller than 6 px: one line of 6 px is too tall for 5 px;
        // the one line printed says that more follows.
        {"least type", TTextOverflow::Shrink, false, 40, 5, {"AAAA BBBB" + Ellipsis}, 6, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OneBand b;
        auto &memo = b.Add<TMemo>("m", c.overflow, c.width, c.height);
        memo.Lines = "AAAA BBBB CCCCCCCC";
        memo.Grows = c.grows;
        memo.Layout = TTextLayout::tlBottom;
        const ProportionalMeasurer m;
        const TPagedDocument doc = b.LayOut(m);
        const TPlacedElement *p = FindPlaced(doc.Pages[0], "m");
        EXPECT_EQ(p->Lines, c.lines);
        EXPECT_DOUBLE_EQ(p->Font.Height, c.type);
        EXPECT_EQ(p->Shortened, c.shortened);
        EXPECT_EQ(p->Layout, TTextLayout::tlBottom);
        // What MeasureMemo reports is what prints.
        const TMemoText measured = MeasureMemo(memo, m);
        EXPECT_EQ(measured.Lines, c.lines);
        EXPECT_DOUBLE_EQ(measured.Font.Height, c.type);
        EXPECT_DOUBLE_EQ(measured.Height, static_cast<double>(c.lines.size()) * c.type);
    }
}

TEST(TextOverflow, EllipsisKeepsWholeCharacters) {
    // "ÁÉÍÓÚ" is two bytes a character: the cut never splits one.
    EXPECT_EQ(EndWithEllipsis(FixedAdvanceMeasurer(10), TFont(), "ÁÉÍÓÚ", 35), "ÁÉ" + Ellipsis);
    EXPECT_EQ(EndWithEllipsis(FixedAdvanceMeasurer(10), TFont(), "AB CD", 35), "AB" + Ellipsis);
    EXPECT_EQ(EndWithEllipsis(FixedAdvanceMeasurer(10), TFont(), "ABCD", 5), Ellipsis);
}

// The check the layouts' tests run: it finds a text cut by its box along or
// across, a memo that drops lines, a box outside its band, and passes a
// shortened text that fits.
TEST(TextFitCheck, FindsEveryWayATextIsCut) {
    OneBand b;
    b.Add<TLabel>("fits", TTextOverflow::Clip, 50, 12).Caption = "12345";
    b.Add<TLabel>("too long", TTextOverflow::Clip, 40, 12).Caption = "12345";
    b.Add<TLabel>("too many lines", TTextOverflow::Clip, 50, 12).Caption = "123\n456";
    b.Add<TLabel>("shortened", TTextOverflow::Ellipsis, 40, 12).Caption = "12345";
    auto &tall = b.Add<TMemo>("memo too tall", TTextOverflow::Clip, 50, 15);
    tall.Lines = "12345 12345";
    auto &whole = b.Add<TMemo>("drops lines", TTextOverflow::Clip, 50, 15);
    whole.Lines = "12345 12345";
    whole.WholeLinesOnly = true;
    b.Add<TLabel>("outside", TTextOverflow::Clip, 50, 12).Top = 95;
    static_cast<TLabel &>(*b.band.FindElement("outside")).Caption = "1";
    b.Add<TLabel>("hidden", TTextOverflow::Clip, 10, 12).Visible = false;
    static_cast<TLabel &>(*b.band.FindElement("hidden")).Caption = "12345";

    const FixedAdvanceMeasurer m(10, 10);
    const auto misfits = testing::TextsOutsideTheirBoxes(b.LayOut(m), m);
    std::vector<std::string> ids;
    for (const auto &f : misfits)
        ids.push_back(f.Id);
    EXPECT_EQ(ids, (std::vector<std::string>{"too long", "too many lines", "memo too tall", "drops lines", "outside"}))
        << testing::Describe(misfits);
}

} // namespace
} // namespace report
