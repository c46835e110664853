// Text on Qt: fonts at 96 dpi without hinting, measured and drawn through the
// same QTextLayout so that lines break and print alike on screen, on paper
// and in PDF.
#pragma once

#include <QFont>
#include <QPainter>
#include <QPointF>
#include <QString>

#include <string>
#include <vector>

#include "platform/report/report_types.h"
#include "platform/report/text_measurer.h"

namespace report {

// Raises EReportError unless a QGuiApplication exists: Qt has no fonts
// before one does.
void RequireGuiApplication();
// Raises EReportError unless a QApplication exists, for the windows `what`
// needs.
void RequireWidgetApplication(const std::string &what);

// The family Qt is asked for: the layouts' Arial, Times New Roman and
// Courier New become the metric-compatible Liberation Sans, Serif and Mono
// (whatever the case); other names pass unchanged.
QString FontFamily(const std::string &name);

// The font, sized for a 96-dpi page.
QFont ToQFont(const TFont &font);

class QtTextMeasurer : public TextMeasurer {
public:
    QtTextMeasurer();
    double LineHeight(const TFont &font) const override;
    double TextWidth(const TFont &font, const std::string &text) const override;
    std::vector<std::string> BreakParagraph(const TFont &font, const std::string &paragraph,
                                            double width) const override;
    // Unicode's line-breaking rules, as the layout follows them.
    bool CanBreakBefore(const std::string &text, size_t pos) const override;
};

// Draws one line of text with its top left corner at `topLeft`, in page
// pixels of the painter's current transformation.
void DrawTextLine(QPainter &painter, const TFont &font, const std::string &text, QPointF topLeft);

} // namespace report
