/*
 * Turns laid-out pages into QPainter calls. PaintDocument and RenderPage scale the painter so that
 * a page pixel covers the right number of device dots, then hand over to PaintPage, which works in
 * page coordinates only. PaintPage draws the background, then the edge panels, then the bands, so
 * later ones cover earlier ones. Clips are set between save and restore, so they do not reach the
 * next group or element.
 */
#include "platform/report/page_painter.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/report/qt_text.h"

namespace report {

namespace {

QColor ColorOf(TColor color) {
    return QColor::fromRgb(color);
}

QRectF RectOf(const TRect &r) {
    return QRectF(r.Left, r.Top, r.Width, r.Height);
}

// Lines of text stacked in a box `along` wide and `across` high, drawn with
// the painter's origin at the box's top left.
void DrawLines(QPainter &painter, const QtTextMeasurer &measurer, const TPlacedElement &e, double along,
               double across) {
    // A block taller than the box gives a negative y, so centred text overflows equally at both
    // ends and bottom text only at the top. Two lines of 15 centred in a height of 40 start at 5
    // and 20.
    const double block = static_cast<double>(e.Lines.size()) * e.LineHeight;
    double y = 0;
    if (e.Layout == TTextLayout::tlCenter)
        y = (across - block) / 2;
    else if (e.Layout == TTextLayout::tlBottom)
        y = across - block;
    for (const std::string &line : e.Lines) {
        double x = 0;
        if (e.Alignment != TAlignment::taLeftJustify) {
            const double width = measurer.TextWidth(e.Font, line);
            x = e.Alignment == TAlignment::taCenter ? (along - width) / 2 : along - width;
        }
        DrawTextLine(painter, e.Font, line, QPointF(x, y));
        y += e.LineHeight;
    }
}

// A label's box along its text, unbounded across it.
QRectF AlongText(const TPlacedElement &e, const QRectF &box) {
    constexpr double Far = 1e5;
    // Rotated text runs up the page, so its clip is opened sideways instead. The caller intersects
    // the result with the clip in force, so a band's label still stays inside its band.
    if (e.Kind == TElementKind::RotatedLabel)
        return QRectF(box.left() - Far, box.top(), box.width() + 2 * Far, box.height());
    return QRectF(box.left(), box.top() - Far, box.width(), box.height() + 2 * Far);
}

// Where a band's rules start and end: across its visible frames and strips,
// else across the whole band.
std::pair<double, double> RuleExtent(const TPlacedBand &band, const QRectF &box) {
    // The extent starts inside out, so finding no box leaves left >= right and selects the whole
    // band. In a band from 0 to 700, frames at 100 to 300 and 300 to 500 give 100 to 500.
    double left = box.right(), right = box.left();
    for (const TPlacedElement &e : band.Elements) {
        if (!e.Visible || (e.Kind != TElementKind::Frame && e.Kind != TElementKind::Strip))
            continue;
        left = std::min(left, std::min(e.Rect.Left, e.Rect.Right()));
        right = std::max(right, std::max(e.Rect.Left, e.Rect.Right()));
    }
    if (left >= right)
        return {box.left(), box.right()};
    return {std::max(left, box.left()), std::min(right, box.right())};
}

void DrawPicture(QPainter &painter, const TPlacedElement &e) {
    if (!e.Picture || e.Picture->Empty())
        return;
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar *>(e.Picture->Bytes.data()),
                            static_cast<int>(e.Picture->Bytes.size())))
        return;
    const QRectF box = RectOf(e.Rect);
    if (e.Stretch) {
        painter.drawImage(box, image);
    } else if (e.Proportional) {
        // The smaller ratio keeps the whole image in the box and also enlarges small ones: 200 by
        // 100 in a box of 100 by 100 scales by 0.5 to 100 by 50, with 25 free above and below.
        const double scale = std::min(box.width() / image.width(), box.height() / image.height());
        const QSizeF size(image.width() * scale, image.height() * scale);
        const QPointF corner(box.left() + (box.width() - size.width()) / 2,
                             box.top() + (box.height() - size.height()) / 2);
        painter.drawImage(QRectF(corner, size), image);
    } else {
        painter.save();
        painter.setClipRect(box, Qt::IntersectClip);
        painter.drawImage(QRectF(box.topLeft(), QSizeF(image.width(), image.height())), image);
        painter.restore();
    }
}

void DrawElement(QPainter &painter, const QtTextMeasurer &measurer, const TPlacedElement &e) {
    if (!e.Visible)
        return;
    const QRectF box = RectOf(e.Rect);
    switch (e.Kind) {
    case TElementKind::Label:
    case TElementKind::FieldLabel:
    case TElementKind::SystemField:
    case TElementKind::Memo:
        painter.save();
        if (e.Clip)
            painter.setClipRect(e.Kind == TElementKind::Memo ? box : AlongText(e, box), Qt::IntersectClip);
        painter.translate(box.topLeft());
        DrawLines(painter, measurer, e, box.width(), box.height());
        painter.restore();
        break;
    case TElementKind::RotatedLabel:
        // Reads upwards: the text runs from the bottom of the box to its top.
        painter.save();
        if (e.Clip)
            painter.setClipRect(AlongText(e, box), Qt::IntersectClip);
        // After the turn x points up the page and y points right, so the box's height is the
        // length along the text. The clip is set before this because AlongText gives page
        // coordinates.
        painter.translate(box.left(), box.bottom());
        painter.rotate(-90);
        DrawLines(painter, measurer, e, box.height(), box.width());
        painter.restore();
        break;
    case TElementKind::Line: {
        QPen pen(ColorOf(e.Color), e.PenWidth, e.Dotted ? Qt::DotLine : Qt::SolidLine, Qt::FlatCap);
        painter.setPen(pen);
        if (e.Orientation == TLineOrientation::Horizontal)
            painter.drawLine(QPointF(box.left(), box.center().y()), QPointF(box.right(), box.center().y()));
        else
            painter.drawLine(QPointF(box.center().x(), box.top()), QPointF(box.center().x(), box.bottom()));
        break;
    }
    case TElementKind::Frame: {
        painter.setPen(QPen(ColorOf(e.Color), e.PenWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        // Insetting by half the pen keeps the strokes inside the box, and the square caps fill the
        // corners. With a pen of 2 and a box from 0 to 100 the lines run at 1 and 99.
        const QRectF inner = box.adjusted(e.PenWidth / 2, e.PenWidth / 2, -e.PenWidth / 2, -e.PenWidth / 2);
        if (e.DrawLeft)
            painter.drawLine(inner.topLeft(), inner.bottomLeft());
        if (e.DrawTop)
            painter.drawLine(inner.topLeft(), inner.topRight());
        if (e.DrawRight)
            painter.drawLine(inner.topRight(), inner.bottomRight());
        if (e.DrawBottom)
            painter.drawLine(inner.bottomLeft(), inner.bottomRight());
        break;
    }
    case TElementKind::Strip:
        painter.fillRect(box, ColorOf(e.Color));
        break;
    case TElementKind::Image:
        DrawPicture(painter, e);
        break;
    case TElementKind::Barcode:
        for (const TBar &bar : e.Bars)
            painter.fillRect(QRectF(box.left() + bar.Offset, box.top(), bar.Width, box.height()), ColorOf(e.Color));
        break;
    // A panel draws nothing itself; its children are separate elements later in the same list.
    case TElementKind::Panel:
        break;
    }
}

void DrawElements(QPainter &painter, const QtTextMeasurer &measurer, const std::vector<TPlacedElement> &elements) {
    for (const TPlacedElement &e : elements)
        DrawElement(painter, measurer, e);
}

QPageLayout LayoutOf(const TPage &page) {
    // QPageSize takes the sheet upright and the orientation turns it, so the sides are sorted
    // first. A page of 960 by 480 pixels becomes 127 by 254 mm in landscape.
    const double toMm = MillimetresPerInch / PixelsPerInch;
    const double shortSide = std::min(page.Width, page.Height) * toMm;
    const double longSide = std::max(page.Width, page.Height) * toMm;
    return QPageLayout(QPageSize(QSizeF(shortSide, longSide), QPageSize::Millimeter),
                       page.Width > page.Height ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF());
}

} // namespace

void PaintPage(QPainter &painter, const TPage &page) {
    const QtTextMeasurer measurer;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    DrawElements(painter, measurer, page.Background);
    for (const TPlacedGroup &group : page.EdgePanels) {
        painter.save();
        painter.setClipRect(RectOf(group.Rect), Qt::IntersectClip);
        DrawElements(painter, measurer, group.Elements);
        painter.restore();
    }
    for (const TPlacedBand &band : page.Bands) {
        const QRectF box = RectOf(band.Rect);
        painter.save();
        painter.setClipRect(box, Qt::IntersectClip);
        DrawElements(painter, measurer, band.Elements);
        // The rules come after the elements, so a strip cannot cover them. Half a pixel inwards
        // keeps the whole one-pixel stroke inside the band's clip; on the edge itself half of it
        // would be cut off.
        painter.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::FlatCap));
        const auto [left, right] = RuleExtent(band, box);
        if (band.TopRule)
            painter.drawLine(QPointF(left, box.top() + 0.5), QPointF(right, box.top() + 0.5));
        if (band.BottomRule)
            painter.drawLine(QPointF(left, box.bottom() - 0.5), QPointF(right, box.bottom() - 0.5));
        painter.restore();
    }
    painter.restore();
}

bool PaintDocument(QPagedPaintDevice &device, const TPagedDocument &document,
                   const std::function<bool(size_t page)> &proceed) {
    RequireGuiApplication();
    if (document.Pages.empty())
        return false;
    // A page takes its layout when it begins, so the first one is set before begin and later ones
    // before newPage.
    device.setPageLayout(LayoutOf(document.Pages.front()));
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    for (size_t i = 0; i < document.Pages.size(); ++i) {
        // Asked before newPage, so a job stopped between pages gains no empty sheet.
        if (proceed && !proceed(i))
            return false;
        if (i > 0) {
            device.setPageLayout(LayoutOf(document.Pages[i]));
            if (!device.newPage())
                return false;
        }
        const double scale = device.logicalDpiX() / PixelsPerInch;
        // Without the reset the scales would multiply from page to page: a 960 dpi device scales
        // by 10, and would scale by 100 on the second page.
        painter.resetTransform();
        painter.scale(scale, scale);
        PaintPage(painter, document.Pages[i]);
    }
    return painter.end();
}

QImage RenderPage(const TPage &page, double dpi) {
    RequireGuiApplication();
    const double scale = dpi / PixelsPerInch;
    QImage image(static_cast<int>(std::lround(page.Width * scale)), static_cast<int>(std::lround(page.Height * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    // Records the physical size in the image, while the drawing scale is set on the painter. At 96
    // dpi this is 96 / 25.4 * 1000, rounded to 3780.
    const int dotsPerMeter = static_cast<int>(std::lround(dpi / MillimetresPerInch * 1000.0));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(scale, scale);
    PaintPage(painter, page);
    painter.end();
    return image;
}

} // namespace report
