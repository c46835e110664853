// The document checks and formats over the NF-e data module's one shared
// validator: each call must stand alone, whatever ran before it.
#include <gtest/gtest.h>

#include "app/purchasing/data_module.h"
#include "app/purchasing/document_checks.h"
#include "app/purchasing/nfe_data_module.h"
#include "data_module_fixture.h"
#include "engine/components/components_runtime.h"

namespace app {
namespace {

class DocumentChecks : public ::testing::Test {
protected:
    engine::TComponentsRuntime FRuntime;
    testing::RecordingUi FUi;
    Tdm FDm{FUi};
    Dialogs FDialogs;
    Tdmdfx FDmdfx{FDm, FDialogs};
};

struct DocumentCase {
    const char *Text;
    bool Valid;
};

TEST_F(DocumentChecks, ValidadocumentoChecksCpfAndCnpjByTheirDigitsAndNothingElse) {
    const DocumentCase cases[] = {
        {"111.444.777-35", true},      // a punctuated CPF
        {"11144477735", true},         //
        {"111.444.777-36", false},     // a wrong check digit
        {"11.222.333/0001-81", true},  // a punctuated CNPJ
        {"11.222.333/0001-82", false}, //
        {"", true},                    // empty is allowed here
        {"1234567890123", false},      // 13 digits: neither kind
        {"7891000000014", false},      // a valid GTIN-13 is no CPF nor CNPJ
        {"123", false},
    };
    for (const DocumentCase &c : cases)
        EXPECT_EQ(validadocumento(FDmdfx, c.Text), c.Valid) << c.Text;
}

// What one call leaves on the validator never decides the next one's answer.
TEST_F(DocumentChecks, EachCallSetsItsOwnKindAndEmptyRule) {
    EXPECT_FALSE(validagtin(FDmdfx, ""));
    EXPECT_TRUE(validadocumento(FDmdfx, ""));
    EXPECT_FALSE(validagtin(FDmdfx, "")) << "the empty rule of validadocumento stayed on";

    EXPECT_TRUE(validagtin(FDmdfx, "7891000000014"));
    EXPECT_FALSE(validadocumento(FDmdfx, "7891000000014")) << "checked as the GTIN of the call before";

    EXPECT_TRUE(validadocumento(FDmdfx, "11144477735"));
    EXPECT_TRUE(validagtin(FDmdfx, "7891000000021")) << "checked as the CPF of the call before";
    EXPECT_EQ(formataie(FDmdfx, "ISENTO", "SP"), "ISENTO");
    EXPECT_FALSE(validagtin(FDmdfx, "78910000000")) << "after a state registration";
}

TEST_F(DocumentChecks, ValidagtinTakesTheGtinLengthsWithTheirCheckDigit) {
    const DocumentCase cases[] = {
        {"7891000000014", true}, {"7891000000015", false}, {"96385074", true}, {"17891000000011", true}, {"", false},
        {"abc", false},
    };
    for (const DocumentCase &c : cases)
        EXPECT_EQ(validagtin(FDmdfx, c.Text), c.Valid) << c.Text;
}

struct FormatCase {
    std::string (*Format)(Tdmdfx &, std::string_view);
    const char *Text;
    const char *Expected;
};

TEST_F(DocumentChecks, FormatsPadAndPunctuateByKind) {
    const FormatCase cases[] = {
        {formatacnpj, "11222333000181", "11.222.333/0001-81"},
        {formatacnpj, "11.222.333/0001-81", "11.222.333/0001-81"},
        {formatacnpj, "222333000181", "00.222.333/0001-81"},
        {formatacpf, "11144477735", "111.444.777-35"},
        {formatacpf, "1444777", "000.014.447-77"},
    };
    for (const FormatCase &c : cases)
        EXPECT_EQ(c.Format(FDmdfx, c.Text), c.Expected) << c.Text;
}

TEST_F(DocumentChecks, FormataieUsesTheMaskOfTheStateGiven) {
    EXPECT_EQ(formataie(FDmdfx, "110042490114", "SP"), "110.042.490.114");
    EXPECT_EQ(formataie(FDmdfx, "ISENTO", "MG"), "ISENTO");
    // The same digits under another state's mask.
    EXPECT_NE(formataie(FDmdfx, "0623079040081", "MG"), formataie(FDmdfx, "0623079040081", "SP"));
}

} // namespace
} // namespace app
