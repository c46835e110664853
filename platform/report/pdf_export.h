// Laid-out pages as a PDF file with embedded fonts and the document's title,
// creator and keywords.
#pragma once

#include <string>

#include "platform/report/paged_document.h"

namespace report {

struct TPdfOptions {
    // Empty: the title of the first report of the job.
    std::string Title;
    std::string Creator;
    std::string Keywords;
};

// Writes the file whole or not at all: a file already there is replaced only
// once the new one is complete. Raises EReportError when the file cannot be
// written or the document has no pages.
void ExportPdf(const TPagedDocument &document, const std::string &fileName, const TPdfOptions &options);

} // namespace report
