/*
 * Shows one rendered page of a laid-out document in a modal dialog and passes printing and saving
 * on to the print and PDF code. The navigation buttons all go through ShowPage, which sets the
 * current index, the picture, the label and the buttons' states together. The window keeps a
 * reference to the document, and output is made from that document, not from the rendered picture.
 * Report errors raised by a button end in a message box, so the preview stays open.
 */
#include "platform/report/preview_window.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/report/page_painter.h"
#include "platform/report/qt_text.h"

namespace report {

TPreviewWindow::TPreviewWindow(const TPagedDocument &document, const TPreviewOptions &options, QWidget *parent)
    : QDialog(parent), FDocument(document), FOptions(options) {
    setWindowTitle(QString::fromStdString(options.Caption));
    if (options.OnTop)
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setModal(true);

    // The widgets are created without a parent; adding them to layouts installed on this dialog,
    // or to the scroll area, gives them one, and Qt deletes them with the window.
    auto *buttons = new QHBoxLayout;
    FFirst = new QPushButton(QStringLiteral("|<"));
    FPrevious = new QPushButton(QStringLiteral("<"));
    FNext = new QPushButton(QStringLiteral(">"));
    FLast = new QPushButton(QStringLiteral(">|"));
    FPageNumber = new QLabel;
    auto *print = new QPushButton(QStringLiteral("Imprimir"));
    auto *save = new QPushButton(QStringLiteral("Salvar PDF"));
    auto *close = new QPushButton(QStringLiteral("Fechar"));
    for (QWidget *w :
         {static_cast<QWidget *>(FFirst), static_cast<QWidget *>(FPrevious), static_cast<QWidget *>(FPageNumber),
          static_cast<QWidget *>(FNext), static_cast<QWidget *>(FLast)})
        buttons->addWidget(w);
    buttons->addStretch();
    buttons->addWidget(print);
    buttons->addWidget(save);
    buttons->addWidget(close);

    FPageView = new QLabel;
    FPageView->setAlignment(Qt::AlignCenter);
    auto *scroll = new QScrollArea;
    scroll->setWidget(FPageView);
    // The label grows to fill a viewport larger than the page, which lets its centre alignment
    // work; a page larger than the viewport gets scroll bars.
    scroll->setWidgetResizable(true);
    scroll->setBackgroundRole(QPalette::Dark);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(scroll);

    connect(FFirst, &QPushButton::clicked, this, [this] { ShowPage(0); });
    connect(FPrevious, &QPushButton::clicked, this, [this] { ShowPage(FCurrent - 1); });
    connect(FNext, &QPushButton::clicked, this, [this] { ShowPage(FCurrent + 1); });
    connect(FLast, &QPushButton::clicked, this, [this] { ShowPage(PageCount() - 1); });
    connect(print, &QPushButton::clicked, this, [this] { PrintNow(); });
    connect(save, &QPushButton::clicked, this, [this] { AskAndSave(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    // A page at its size, within the screen the window opens on.
    QSize size(900, 1000);
    if (const QScreen *shown = screen())
        size = size.boundedTo(shown->availableGeometry().size());
    resize(size);
    // Comes last because ShowPage writes to the label, the page view and the navigation buttons,
    // which must exist by then.
    ShowPage(0);
}

// Accepts an index outside the document and moves it to the nearest page, so the buttons can pass
// FCurrent - 1 or FCurrent + 1 unchecked. Without pages it changes nothing; the clamp below would
// otherwise get an upper bound of -1, under its lower one.
void TPreviewWindow::ShowPage(int index) {
    if (FDocument.Pages.empty())
        return;
    FCurrent = std::clamp(index, 0, PageCount() - 1);
    const TPage &page = FDocument.Pages[static_cast<size_t>(FCurrent)];
    FPageView->setPixmap(QPixmap::fromImage(RenderPage(page)));
    // The index is 0-based and the label 1-based: index 0 of 3 pages reads 1 de 3, with the two
    // backward buttons disabled.
    FPageNumber->setText(QStringLiteral("Página %1 de %2").arg(FCurrent + 1).arg(PageCount()));
    FFirst->setEnabled(FCurrent > 0);
    FPrevious->setEnabled(FCurrent > 0);
    FNext->setEnabled(FCurrent + 1 < PageCount());
    FLast->setEnabled(FCurrent + 1 < PageCount());
}

void TPreviewWindow::SaveAsPdf(const std::string &fileName) const {
    ExportPdf(FDocument, fileName, FOptions.Pdf);
}

void TPreviewWindow::AskAndSave() {
    const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Salvar como"), QString(),
                                                      QStringLiteral("Documento PDF (*.pdf)"));
    // An empty name means the user cancelled the file dialog.
    if (name.isEmpty())
        return;
    // The error is caught here because an exception must not travel out through Qt's event loop,
    // which called this slot.
    try {
        SaveAsPdf(name.toStdString());
    } catch (const EReportError &error) {
        QMessageBox::critical(this, windowTitle(), QString::fromStdString(error.what()));
    }
}

void TPreviewWindow::PrintNow() {
    try {
        // The result is dropped: false means the user cancelled or stopped the job, which needs no
        // message.
        Print(FDocument, FOptions.Print);
    } catch (const EReportError &error) {
        QMessageBox::critical(this, windowTitle(), QString::fromStdString(error.what()));
    }
}

void ShowPreview(const TPagedDocument &document, const TPreviewOptions &options) {
    RequireWidgetApplication("The preview");
    // Checked before the window is built, since ShowPage would leave an empty document's window
    // blank.
    if (document.Pages.empty())
        throw EReportError("There are no pages to preview");
    TPreviewWindow window(document, options);
    window.exec();
}

} // namespace report
