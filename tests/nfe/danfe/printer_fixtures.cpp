/*
 * Builds a small form whose page count and failure the tests choose, and reads finished PDFs back
 * through command-line tools. The constructor lays out the bands and installs handlers that run
 * later, during printing: one ends the rows, the other raises or fills in the document number.
 * Constructor and destructor keep Live in step, so a leaked form shows as a count above zero.
 */
#include "printer_fixtures.h"

#include <gtest/gtest.h>

#include "report_fixtures.h"

namespace nfe::testing {

int TestForm::Live = 0;

TestForm::TestForm(int Pages, bool Raise) {
    ++Live;
    RLNFe.Title = "Teste";
    auto &header = RLNFe.AddBand("rlbCabecalho", report::TBandType::btHeader);
    header.Height = 40;
    auto &page = header.Add<report::TSystemField>("rllPagina");
    page.Caption = "fl. ";
    page.Info = report::TSystemInfo::PageNumberOfLast;
    page.SetBounds(0, 0, 200, 16);
    auto &numero = header.Add<report::TLabel>("rllNumero");
    numero.SetBounds(200, 0, 300, 16);
    auto &rows = RLNFe.AddSubDetail("rlsItens");
    auto &row = rows.AddBand("rlbItem");
    row.Height = 900;
    // With Pages at 2, records 1 and 2 print and record 3 ends the data; the tall row gives each
    // record its own page.
    rows.OnDataRecord = [this, Pages](int RecNo, bool &Eof) { Eof = RecNo > Pages; };
    RLNFe.BeforePrint = [this, Raise] {
        if (Raise)
            throw std::runtime_error("falha no formulário");
        static_cast<report::TLabel &>(*RLNFe.FindElement("rllNumero")).Caption = "Nota " + NumeroNotaPDF(*fpNFe);
    };
}

TestForm::~TestForm() {
    --Live;
}

TDANFeFormClass TestFormClass(int Pages, bool Raise) {
    return [Pages, Raise] { return std::make_unique<TestForm>(Pages, Raise); };
}

std::string PdfText(const std::string &pdf) {
    return report::testing::RunCommand("pdftotext -layout '" + pdf + "' - 2>/dev/null");
}

std::string PdfInfo(const std::string &pdf, const std::string &flags) {
    return report::testing::RunCommand("pdfinfo " + flags + " '" + pdf + "' 2>/dev/null");
}

} // namespace nfe::testing
