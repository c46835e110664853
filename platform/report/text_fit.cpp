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

// Whether a line ends inside a word of the paragraph it was broken from:
// each line is a piece of the paragraph, and the next one starts after the
// blanks that follow it, where the paragraph may break.
bool BreaksAWord(const TextMeasurer &measurer, const std::string &paragraph, const std::vector<std::string> &lines) {
    size_t pos = 0;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        const size_t at = paragraph.find(lines[i], pos);
        if (at == std::string::npos)
            return true;
        pos = at + lines[i].size();
        while (pos < paragraph.size() && (paragraph[pos] == ' ' || paragraph[pos] == '\t'))
            ++pos;
        if (pos < paragraph.size() && !measurer.CanBreakBefore(paragraph, pos))
            return true;
    }
    return false;
}

struct Wrapped {
    std::vector<std::string> Lines;
    bool BrokenWord = false;
};

Wrapped Wrap(const TextMeasurer &measurer, const TFont &font, const std::string &text, double width) {
    Wrapped w;
    for (const std::string &paragraph : SplitParagraphs(text)) {
        if (paragraph.empty()) {
            w.Lines.emplace_back();
            continue;
        }
        std::vector<std::string> lines = measurer.BreakParagraph(font, paragraph, width);
        w.BrokenWord = w.BrokenWord || BreaksAWord(measurer, paragraph, lines);
        for (std::string &line : lines)
            w.Lines.push_back(std::move(line));
    }
    return w;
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
    Wrapped wrapped = Wrap(measurer, fit.Font, memo.Lines, memo.Width);
    fit.LineHeight = measurer.LineHeight(fit.Font);
    if (memo.Overflow == TTextOverflow::Shrink) {
        const double least = Smallest(memo);
        auto fits = [&] {
            return !wrapped.BrokenWord &&
                   (memo.Grows || Fits(static_cast<double>(wrapped.Lines.size()) * fit.LineHeight, memo.Height));
        };
        while (!fits() && fit.Font.Height > least) {
            fit.Font.Height = std::max(least, fit.Font.Height - ShrinkStep);
            wrapped = Wrap(measurer, fit.Font, memo.Lines, memo.Width);
            fit.LineHeight = measurer.LineHeight(fit.Font);
        }
    }
    fit.Lines = std::move(wrapped.Lines);
    if (memo.Overflow != TTextOverflow::Clip && !memo.Grows && fit.LineHeight > 0)
        fit.Shortened = KeepLinesThatFit(measurer, fit, memo.Width, memo.Height);
    return fit;
}

} // namespace report
