/*
 * Keeps a picture both as its original bytes and as the decoded image that painting scales to the
 * widget. Setting new bytes replaces both and schedules a repaint.
 */
#include "platform/ui/picture_box.h"

#include <QMouseEvent>
#include <QPainter>

namespace ui {

PictureBox::PictureBox(QWidget *Parent) : QWidget(Parent) {
    setMinimumSize(16, 16);
}

void PictureBox::SetPicture(const std::string &Bytes) {
    FBytes = Bytes;
    // Bytes that do not decode give a null image, which paintEvent skips.
    FPicture = QImage::fromData(reinterpret_cast<const uchar *>(Bytes.data()), static_cast<int>(Bytes.size()));
    update();
}

void PictureBox::paintEvent(QPaintEvent *) {
    if (FPicture.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), FPicture);
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent *Event) {
    if (OnDoubleClick)
        OnDoubleClick();
    Event->accept();
}

} // namespace ui
