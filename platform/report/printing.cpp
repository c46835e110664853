/*
 * Sends laid-out pages to a QPrinter in two steps: SetUpPrinter fixes the device, copies and job
 * name, then PrintDocument optionally asks the user, repeats pages for copies and paints them. The
 * dialog works on the same printer object, so what the user chooses there overrides the setup.
 * Cancelling gives false, while failures raise EReportError.
 */
#include "platform/report/printing.h"

#include <QCoreApplication>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QProgressDialog>

#include <memory>

#include "platform/report/page_painter.h"
#include "platform/report/qt_text.h"

namespace report {

void SetUpPrinter(QPrinter &printer, const TPrintOptions &options, const std::string &jobName) {
    RequireGuiApplication();
    if (!options.PrinterName.empty()) {
        const QString name = QString::fromStdString(options.PrinterName);
        // A name the printer already has skips both the lookup and the selection.
        if (name != printer.printerName()) {
            if (QPrinterInfo::printerInfo(name).isNull())
                throw EReportError("Printer '" + options.PrinterName + "' does not exist");
            printer.setPrinterName(name);
        }
    } else if (printer.outputFormat() == QPrinter::NativeFormat && printer.printerName().isEmpty()) {
        throw EReportError("There is no printer to print on");
    }
    printer.setDuplex(QPrinter::DuplexNone);
    // Zero or less leaves the printer's own copy count in place.
    if (options.Copies > 0 && options.Copies != printer.copyCount())
        printer.setCopyCount(options.Copies);
    printer.setDocName(QString::fromStdString(jobName));
    // Puts the painter's origin at the corner of the paper instead of the printable area, so page
    // coordinates count from the sheet's edge.
    printer.setFullPage(true);
}

bool PrintDocument(const TPagedDocument &document, QPrinter &printer, const TPrintOptions &options) {
    if (document.Pages.empty())
        throw EReportError("There are no pages to print");
    if (options.ShowDialog) {
        RequireWidgetApplication("The print dialog");
        QPrintDialog dialog(&printer);
        if (dialog.exec() != QDialog::Accepted)
            return false;
    }

    // Where the printer cannot make copies itself, the job carries them.
    TPagedDocument job;
    const TPagedDocument *pages = &document;
    // Read after the dialog, so copies chosen there count.
    if (printer.copyCount() > 1 && !printer.supportsMultipleCopies()) {
        job.Titles = document.Titles;
        // Whole sets follow one another: 3 copies of a 4-page document make 12 pages, in the order
        // 1 to 4 three times. The progress range below counts all 12.
        for (int copy = 0; copy < printer.copyCount(); ++copy)
            job.Pages.insert(job.Pages.end(), document.Pages.begin(), document.Pages.end());
        pages = &job;
    }

    std::unique_ptr<QProgressDialog> progress;
    if (options.ShowProgress) {
        RequireWidgetApplication("The progress window");
        progress = std::make_unique<QProgressDialog>(QStringLiteral("Imprimindo..."), QStringLiteral("Cancelar"), 0,
                                                     static_cast<int>(pages->Pages.size()));
        progress->setWindowModality(Qt::ApplicationModal);
        progress->setMinimumDuration(0);
    }
    // Tells a stop by the user from a painting failure, as both can end PaintDocument early.
    bool stopped = false;
    const bool done = PaintDocument(printer, *pages, [&](size_t page) {
        if (!progress)
            return true;
        progress->setValue(static_cast<int>(page));
        // Painting holds the GUI thread, so a click on the cancel button is seen only if events
        // are processed here.
        QCoreApplication::processEvents();
        if (progress->wasCanceled()) {
            stopped = true;
            printer.abort();
            return false;
        }
        return true;
    });
    // Tested before done, or a cancelled job would be reported as a printing error.
    if (stopped)
        return false;
    if (!done)
        throw EReportError("Printing on '" + printer.printerName().toStdString() + "' failed");
    return true;
}

bool Print(const TPagedDocument &document, const TPrintOptions &options) {
    QPrinter printer(QPrinter::HighResolution);
    SetUpPrinter(printer, options, document.Titles.empty() ? std::string() : document.Titles.front());
    return PrintDocument(document, printer, options);
}

} // namespace report
