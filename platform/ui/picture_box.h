// PictureBox: a stored picture drawn stretched over the whole widget, as the
// desk shows product pictures. The picture comes as the bytes a picture
// field holds, in any format Qt reads (BMP, PNG, JPEG, GIF); empty or
// unreadable bytes leave the box blank.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <string>

namespace ui {

class PictureBox : public QWidget {
public:
    explicit PictureBox(QWidget *Parent = nullptr);

    void SetPicture(const std::string &Bytes);
    // The bytes as given, for a copy of the picture elsewhere.
    const std::string &Bytes() const { return FBytes; }
    // The picture read from them; null when there is none.
    const QImage &Picture() const { return FPicture; }

    std::function<void()> OnDoubleClick;

protected:
    void paintEvent(QPaintEvent *Event) override;
    void mouseDoubleClickEvent(QMouseEvent *Event) override;

private:
    std::string FBytes;
    QImage FPicture;
};

} // namespace ui
