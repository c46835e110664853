/*
 * Builds a text-only tool button, owned by Parent and at least 34 pixels high; connecting its
 * click is left to the caller.
 */
#include "app/ui/speed_button.h"

#include <QToolButton>

namespace app {

QToolButton *SpeedButton(const char *Name, const QString &Caption, QWidget *Parent) {
    auto *button = new QToolButton(Parent);
    button->setObjectName(Name);
    button->setText(Caption);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(34);
    return button;
}

} // namespace app
