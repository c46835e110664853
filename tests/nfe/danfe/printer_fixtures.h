// Pieces of the printer's tests: documents and events built in code
// (document_fixtures.h), a small DANFE form and the PDF tools.
#pragma once

#include <memory>
#include <string>

#include "document_fixtures.h"
#include "nfe/danfe/danfe_form.h"

namespace nfe::testing {

// A DANFE form of `Pages` pages with the page number "fl. n/m", the
// document's number in "rllNumero" and, when `Raise` is set, a handler that
// raises while the report is laid out. Counts the live forms.
class TestForm : public TfrlDANFeRL {
public:
    explicit TestForm(int Pages = 1, bool Raise = false);
    ~TestForm() override;
    static int Live;

private:
    int FRow = 0;
};
TDANFeFormClass TestFormClass(int Pages = 1, bool Raise = false);

// `pdftotext -layout` of the file, and `pdfinfo` with the flags.
std::string PdfText(const std::string &pdf);
std::string PdfInfo(const std::string &pdf, const std::string &flags = "");

} // namespace nfe::testing
