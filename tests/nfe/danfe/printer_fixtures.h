// Pieces of the printer's tests: documents and events built in code, a small
// DANFE form and the PDF tools.
#pragma once

#include <memory>
#include <string>

#include "nfe/danfe/danfe_form.h"
#include "nfe/document/nfe_model.h"
#include "nfe/services/messages/event_model.h"

namespace nfe::testing {

// A key with state 35, month 06/19, model 55, series 001, number 000.001.234
// when `nNF` is 1234.
std::string KeyFor(int nNF);
// A document with issuer, recipient, number, date and total; its key is
// KeyFor(nNF).
TNFe MakeDocument(int nNF);

// An event of `tipo` for the key, with its answer.
TInfEventoCollectionItem MakeEvent(TnfxTpEvento tipo, const std::string &chave, const std::string &id);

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
