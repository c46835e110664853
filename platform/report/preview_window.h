// The modal preview of a job: one page at a time, with buttons to move
// between pages, print and save as PDF.
#pragma once

#include <QDialog>

#include <string>

#include "platform/report/paged_document.h"
#include "platform/report/pdf_export.h"
#include "platform/report/printing.h"

class QLabel;
class QPushButton;

namespace report {

struct TPreviewOptions {
    std::string Caption;
    bool OnTop = false;
    // Used by the print button.
    TPrintOptions Print;
    // Used by the save button.
    TPdfOptions Pdf;
};

class TPreviewWindow : public QDialog {
public:
    // The document must outlive the window.
    TPreviewWindow(const TPagedDocument &document, const TPreviewOptions &options, QWidget *parent = nullptr);

    int PageCount() const { return static_cast<int>(FDocument.Pages.size()); }
    // 0-based.
    int CurrentPage() const { return FCurrent; }
    void ShowPage(int index);
    // What the save button does once a file is chosen; raises like ExportPdf.
    void SaveAsPdf(const std::string &fileName) const;

private:
    void AskAndSave();
    void PrintNow();

    const TPagedDocument &FDocument;
    TPreviewOptions FOptions;
    int FCurrent = 0;
    QLabel *FPageView = nullptr;
    QLabel *FPageNumber = nullptr;
    QPushButton *FFirst = nullptr, *FPrevious = nullptr, *FNext = nullptr, *FLast = nullptr;
};

// Shows the preview modally; returns when the user closes it. Raises
// EReportError when there is no QApplication or nothing to show.
void ShowPreview(const TPagedDocument &document, const TPreviewOptions &options);

} // namespace report
