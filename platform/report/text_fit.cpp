#include "platform/report/text_fit.h"

#include <algorithm>
#include <cmath>

namespace report {

namespace {

constexpr const char *EllipsisMark = "\xE2\x80\xA6";
// How much smaller the type gets per try while a memo shrinks, in pixels.
constexpr double ShrinkStep = 0.5;
// Widths and heights from fonts: a text this much over its box still fits.
constexpr double FitSlack = 1e-6;

bool Fits(double need, double room) {
    return need <= room + FitSlack;
}

double Along(const TReportElement &e) {
    return e.Kind() == TElementKind::RotatedLabel ? e.Height : e.Width;
}

double WidestLine(const TextMeasurer &measurer, const TFont &font, const std::vector<std::string> &lines) {
    double widest = 0;
    for (const std::string &line : lines)
        widest = std::max(widest, measurer.TextWidth(font, line));
    return widest;
}

// The smallest type an element may shrink to: its own least, never below a
// pixel nor above the type it has.
double Smallest(const TReportElement &e) {
    return std::min(e.Font.Height, std::max(e.MinFontHeight, 1.0));
}

bool IsBlankOrBreak(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether a line of the wrapped text ends inside a word: each line is a
// piece of the text, and the next one starts after the blanks that follow
// it, where the text may break, or after a line break of its own.
bool BreaksAWord(const TextMeasurer &measurer, const std::string &text, const std::vector<std::string> &lines) {
    size_t pos = 0;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        const size_t at = text.find(lines[i], pos);
        if (at == std::string::npos)
            return true;
        pos = at + lines[i].size();
        bool paragraphEnds = false;
        for (; pos < text.size() && IsBlankOrBreak(text[pos]); ++pos)
            paragraphEnds = paragraphEnds || text[pos] == '\r' || text[pos] == '\n';
        if (!paragraphEnds && pos < text.size() && !measurer.CanBreakBefore(text, pos))
            return true;
    }
    return false;
}

// Keeps the lines a height has room for (one at least); the last one kept
// ends with an ellipsis.
bool KeepLinesThatFit(const TextMeasurer &measurer, TFittedText &fit, double width, double height) {
    const auto room = static_cast<size_t>(std::max(1.0, std::floor(height / fit.LineHeight + FitSlack)));
    if (fit.Lines.size() <= room)
        return false;
    fit.Lines.resize(room);
    fit.Lines.back() = EndWithEllipsis(measurer, fit.Font, fit.Lines.back() + " ", width);
    return true;
}

} // namespace

std::string EndWithEllipsis(const TextMeasurer &measurer, const TFont &font, const std::string &line, double width) {
    // The number of bytes kept: the most whose piece fits, found by halving
    // over the length and stepping back to a character's first byte.
    auto piece = [&line](size_t n) {
        while (n > 0 && n < line.size() && (static_cast<unsigned char>(line[n]) & 0xC0) == 0x80)
            --n;
        std::string s = line.substr(0, n);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
            s.pop_back();
        return s + EllipsisMark;
    };
    size_t lo = 0, hi = line.size();
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (Fits(measurer.TextWidth(font, piece(mid)), width))
            lo = mid;
        else
            hi = mid - 1;
    }
    return piece(lo);
}

TFittedText FitLabel(const TLabel &label, const std::string &text, const TextMeasurer &measurer) {
    TFittedText fit;
    fit.Lines = SplitParagraphs(text);
    fit.Font = label.Font;
    if (label.Overflow != TTextOverflow::Clip && !fit.Lines.empty()) {
        const double along = Along(label);
        double widest = WidestLine(measurer, fit.Font, fit.Lines);
        if (label.Overflow == TTextOverflow::Shrink && !Fits(widest, along)) {
            // Width grows with the type's size: start where the proportion
            // says, then step down while the measure disagrees.
            const double least = Smallest(label);
            fit.Font.Height = std::max(least, std::min(fit.Font.Height, fit.Font.Height * along / widest));
            widest = WidestLine(measurer, fit.Font, fit.Lines);
            while (!Fits(widest, along) && fit.Font.Height > least) {
                fit.Font.Height = std::max(least, fit.Font.Height - ShrinkStep / 2);
                widest = WidestLine(measurer, fit.Font, fit.Lines);
            }
        }
        if (!Fits(widest, along))
            for (std::string &line : fit.Lines)
                if (!Fits(measurer.TextWidth(fit.Font, line), along)) {
                    line = EndWithEllipsis(measurer, fit.Font, line, along);
                    fit.Shortened = true;
                }
    }
    fit.LineHeight = measurer.LineHeight(fit.Font);
    return fit;
}

TFittedText FitMemo(const TMemo &memo, const TextMeasurer &measurer) {
    TFittedText fit;
    fit.Font = memo.Font;
    auto wrap = [&] {
        fit.Lines = WrapText(measurer, fit.Font, memo.Lines, memo.Width);
        fit.LineHeight = measurer.LineHeight(fit.Font);
    };
    wrap();
    if (memo.Overflow == TTextOverflow::Shrink) {
        const double least = Smallest(memo);
        auto fits = [&] {
            return (memo.Grows || Fits(static_cast<double>(fit.Lines.size()) * fit.LineHeight, memo.Height)) &&
                   !BreaksAWord(measurer, memo.Lines, fit.Lines);
        };
        while (!fits() && fit.Font.Height > least) {
            fit.Font.Height = std::max(least, fit.Font.Height - ShrinkStep);
            wrap();
        }
    }
    if (memo.Overflow != TTextOverflow::Clip && !memo.Grows && fit.LineHeight > 0)
        fit.Shortened = KeepLinesThatFit(measurer, fit, memo.Width, memo.Height);
    return fit;
}

} // namespace report
