/*
 * Measures, breaks and draws text with Qt so that the layout's numbers match what is painted.
 * Widths, line breaks and drawing share MakeLayout, and line heights use the same font conversion
 * and reference device. Text arrives as UTF-8 while Qt counts in UTF-16 units, so positions are
 * converted before use. The application checks serve the other output code as well, since fonts
 * need a QGuiApplication and dialogs a QApplication.
 */
#include "platform/report/qt_text.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <memory>

namespace report {

namespace {

// Fonts are resolved against this 96-dpi device, whatever the screen says, so
// a point size converts to the same pixels on every output.
const QImage &ReferenceDevice() {
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        // QImage stores its resolution in dots per metre: 96 / 25.4 * 1000 is 3779.5, rounded to
        // 3780, which Qt turns back into 96 dpi.
        const int dotsPerMeter = static_cast<int>(std::lround(PixelsPerInch / MillimetresPerInch * 1000.0));
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return device;
}

// The one layout every measurement and every drawing goes through.
std::unique_ptr<QTextLayout> MakeLayout(const TFont &font, const QString &text, double width, bool wrap) {
    auto layout = std::make_unique<QTextLayout>(text, ToQFont(font), &ReferenceDevice());
    QTextOption option;
    // Design metrics keep glyph advances free of rounding to a device's pixels, so a line measured
    // here keeps its proportions on paper.
    option.setUseDesignMetrics(true);
    // Breaks at words where possible, and inside a word that is wider than the line by itself.
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        // Lines must get a width before the next is created, as it decides where the next one
        // starts. Without wrapping the huge width keeps the text on one line; a negative width
        // counts as 0.
        line.setLineWidth(wrap ? std::max(width, 0.0) : 1e9);
    }
    layout->endLayout();
    return layout;
}

} // namespace

void RequireGuiApplication() {
    // The cast gives null both without an application and with a plain QCoreApplication, so either
    // raises.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr)
        throw EReportError("Report output needs a QGuiApplication");
}

void RequireWidgetApplication(const std::string &what) {
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) == nullptr)
        throw EReportError(what + " needs a QApplication");
}

QString FontFamily(const std::string &name) {
    const QString family = QString::fromStdString(name);
    // The substitutes have the same character widths as the fonts they replace, so line breaks
    // hold. The whole name must match, in any case: ARIAL is replaced, Arial Narrow is kept.
    if (family.compare(QLatin1String("Arial"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Liberation Sans");
    if (family.compare(QLatin1String("Times New Roman"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Liberation Serif");
    if (family.compare(QLatin1String("Courier New"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Liberation Mono");
    return family;
}

QFont ToQFont(const TFont &font) {
    QFont q(FontFamily(font.Name));
    // Qt refuses a point size of 0 or less, hence the lower bound.
    q.setPointSizeF(std::max(font.Size(), 0.1));
    q.setBold(font.Bold);
    q.setItalic(font.Italic);
    q.setUnderline(font.Underline);
    q.setHintingPreference(QFont::PreferNoHinting);
    q.setKerning(true);
    return q;
}

QtTextMeasurer::QtTextMeasurer() {
    RequireGuiApplication();
}

double QtTextMeasurer::LineHeight(const TFont &font) const {
    // Ascent plus descent, without the font's leading.
    return QFontMetricsF(ToQFont(font), &ReferenceDevice()).height();
}

double QtTextMeasurer::TextWidth(const TFont &font, const std::string &text) const {
    if (text.empty())
        return 0;
    auto layout = MakeLayout(font, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), 0, false);
    // The natural width is what the text takes up, not the huge width the line was given.
    return layout->lineAt(0).naturalTextWidth();
}

// Returns at least one line, so an empty paragraph still takes up a line's height. Spaces at the
// end of a line are cut, those at the start of the paragraph stay.
std::vector<std::string> QtTextMeasurer::BreakParagraph(const TFont &font, const std::string &paragraph,
                                                        double width) const {
    const QString text = QString::fromUtf8(paragraph.data(), static_cast<qsizetype>(paragraph.size()));
    auto layout = MakeLayout(font, text, width, true);
    std::vector<std::string> lines;
    for (int i = 0; i < layout->lineCount(); ++i) {
        QTextLine line = layout->lineAt(i);
        QString piece = text.mid(line.textStart(), line.textLength());
        while (!piece.isEmpty() && piece.back().isSpace())
            piece.chop(1);
        // A continuation line of nothing but spaces would print as a blank line, so it is dropped;
        // the first line is kept even when empty.
        if (i > 0 && piece.isEmpty())
            continue;
        lines.push_back(piece.toStdString());
    }
    if (lines.empty())
        lines.emplace_back();
    return lines;
}

bool QtTextMeasurer::CanBreakBefore(const std::string &text, size_t pos) const {
    if (pos == 0 || pos > text.size())
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line,
                               QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    // Turns the byte offset into UTF-16 units by decoding the text before it: in "é b", byte 3
    // becomes position 2, as é takes two bytes but one unit. The offset must fall between
    // characters, or the decoded length may be off.
    finder.setPosition(QString::fromUtf8(text.data(), static_cast<qsizetype>(pos)).size());
    return finder.isAtBoundary();
}

void DrawTextLine(QPainter &painter, const TFont &font, const std::string &text, QPointF topLeft) {
    if (text.empty())
        return;
    // Laid out without wrapping: the text is a line already broken, and breaking it again could
    // move words.
    auto layout = MakeLayout(font, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), 0, false);
    painter.save();
    painter.setPen(QColor::fromRgb(font.Color));
    // The point is the top left corner of the line, not its baseline.
    layout->draw(&painter, topLeft);
    painter.restore();
}

} // namespace report
