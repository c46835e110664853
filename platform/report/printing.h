// Laid-out pages on a printer.
#pragma once

#include <QPrinter>

#include <string>

#include "platform/report/paged_document.h"

namespace report {

struct TPrintOptions {
    // Empty: the printer as it is (the system's default for a new one).
    std::string PrinterName;
    // Above 0: the number of copies.
    int Copies = 0;
    // Lets the user choose and confirm in the print dialog first.
    bool ShowDialog = false;
    // Shows a progress window, with a button that stops the job.
    bool ShowProgress = false;
};

// Selects the named printer, switches duplex off, sets the copies and names
// the job. Raises EReportError when the printer does not exist, or when a
// printer without a name is wanted and the system has none.
void SetUpPrinter(QPrinter &printer, const TPrintOptions &options, const std::string &jobName);

// Prints on a printer already set up. False when the user cancels the dialog
// or stops the job; raises EReportError when printing fails.
bool PrintDocument(const TPagedDocument &document, QPrinter &printer, const TPrintOptions &options);

// SetUpPrinter and PrintDocument on the system's printer, the job named after
// the first report's title.
bool Print(const TPagedDocument &document, const TPrintOptions &options);

} // namespace report
