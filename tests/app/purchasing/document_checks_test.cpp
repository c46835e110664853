// The document checks and formats over the NF-e data module's one shared
// validator: each call must stand alone, whatever ran before it.
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "app/purchasing/data_module.h"
#include "app/purchasing/document_checks.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/registry_lookups.h"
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

namespace app {
namespace {

namespace fs = std::filesystem;

// The CEST picker and the save dialog as a user answers them.
class AnsweringDialogs : public Dialogs {
public:
    void buscacest(Tdm &dm) override {
        ++CestPickerShown;
        CestRowsOffered = dm.tblcest.RecordCount();
        if (!CestChoice)
            return Dialogs::buscacest(dm);
        ASSERT_TRUE(dm.tblcest.Locate("cest", db::Variant(*CestChoice), {}));
    }
    Choice<std::string> Selecionar_arquivo_salvar(const TFileDialogSettings &Settings) override {
        SaveShown.push_back(Settings);
        fs::current_path(fs::temp_directory_path()); // as a file dialog may do
        return SaveAnswer;
    }
    std::optional<std::string> CestChoice;
    int CestPickerShown = 0;
    int CestRowsOffered = 0;
    std::vector<TFileDialogSettings> SaveShown;
    Choice<std::string> SaveAnswer;
};

class NcmAndCest : public testing::Workstation {
protected:
    void SetUp() override {
        Workstation::SetUp();
        OpenLocalCompany();
        for (const char *row : {"('2104100', '8471', 'computadores')", "('2100100', '22021000', 'agua')",
                                "('2100200', '22021000', 'agua com gas')", "('0100100', '847', 'curto demais')",
                                "('0300100', '3917', 'tubos')"})
            CompanySql(std::string("INSERT INTO cest (CEST, NCM, CONTEUDO) VALUES ") + row);
        CompanySql("INSERT INTO cf (cf, descricao) VALUES ('84713012', 'MAQUINAS PORTATEIS')");
        FDmdfx = std::make_unique<Tdmdfx>(*FDm, FDialogs);
    }
    void TearDown() override {
        FDmdfx.reset();
        Workstation::TearDown();
    }

    AnsweringDialogs FDialogs;
    std::unique_ptr<Tdmdfx> FDmdfx;
};

struct CestCase {
    const char *Ncm;
    const char *Choice; // what the user picks when the picker opens; null: ESC
    const char *Cest;
    int PickerShown;
};

TEST_F(NcmAndCest, CestdoncmTriesTheCodeAndItsPrefixesDownToFourAndAsksOnlyAmongSeveral) {
    const CestCase cases[] = {
        {"84713012", nullptr, "2104100", 0},                               // found at 4 digits, after 8, 7, 6 and 5
        {"8471", nullptr, "2104100", 0},     {"84799999", nullptr, "", 0}, // "847" is shorter than any prefix tried
        {"99999999", nullptr, "", 0},        {"22021000", "2100200", "2100200", 1}, {"22021000", nullptr, "", 1}, // ESC
    };
    for (const CestCase &c : cases) {
        SCOPED_TRACE(c.Ncm);
        FDialogs.CestPickerShown = 0;
        FDialogs.CestChoice = c.Choice ? std::optional<std::string>(c.Choice) : std::nullopt;
        EXPECT_EQ(cestdoncm(*FDmdfx, c.Ncm), c.Cest);
        EXPECT_EQ(FDialogs.CestPickerShown, c.PickerShown);
        if (c.PickerShown) {
            EXPECT_EQ(FDialogs.CestRowsOffered, 2);
        }
    }
    // A quote stays inside the filter's text instead of ending it early.
    EXPECT_NO_THROW(cestdoncm(*FDmdfx, "8471') or (ncm = '3917"));
}

TEST_F(NcmAndCest, ExistencmSearchesTheWholeTableByItsCodeIndex) {
    TModuleTable &tblcf = FDm->tblcf;
    tblcf.SetFilter("cf = '00000000'");
    tblcf.SetFilteredValue(true);
    EXPECT_TRUE(existencm(*FDmdfx, "84713012")) << "a filter left by a window hid the row";
    EXPECT_EQ(tblcf.FieldByName("descricao")->AsString(), "MAQUINAS PORTATEIS");

    EXPECT_FALSE(existencm(*FDmdfx, "8471301"));
    EXPECT_TRUE(tblcf.Active());
    EXPECT_EQ(tblcf.IndexName(), "cf");
    EXPECT_FALSE(tblcf.Filtered());
}

TEST_F(NcmAndCest, SalvararquivoOffersTheXmlFilterAndKeepsTheWorkingFolder) {
    const fs::path here = fs::current_path();
    FDialogs.SaveAnswer = here.string() + "/nota.xml";
    EXPECT_EQ(salvararquivo(*FDmdfx, ""), here.string() + "/nota.xml");
    EXPECT_EQ(fs::current_path(), here);
    ASSERT_EQ(FDialogs.SaveShown.size(), 1u);
    EXPECT_EQ(FDialogs.SaveShown[0].Title, "Salvar arquivo...");
    EXPECT_EQ(FDialogs.SaveShown[0].Filter, "Arquivos XML|*.XML");
    EXPECT_EQ(FDialogs.SaveShown[0].InitialDir, "Desktop");
    EXPECT_EQ(FDialogs.SaveShown[0].FileName, "");

    FDialogs.SaveAnswer.reset();
    EXPECT_EQ(salvararquivo(*FDmdfx, ""), "") << "cancelled";
    EXPECT_EQ(fs::current_path(), here);
    EXPECT_EQ(salvararquivo(*FDmdfx, "compra.xml"), "") << "a suggestion is no choice";
    EXPECT_EQ(FDialogs.SaveShown.back().FileName, "compra.xml");
}

} // namespace
} // namespace app

namespace app {
namespace {

// Registry windows that show what they were opened with and answer a
// company the test chose.
class RegistryWindows : public Dialogs {
public:
    TRegistryQueryEdits buscacnpjsefaz(Tdmdfx &, const TRegistryQueryEdits &Edits) override {
        Opened.push_back(Edits);
        return Answer ? *Answer : Edits;
    }
    TRegistryQueryEdits consultacnpjcaptcha(const TRegistryQueryEdits &Edits) override {
        Opened.push_back(Edits);
        return Answer ? *Answer : Edits;
    }
    std::optional<TRegistryQueryEdits> Answer;
    std::vector<TRegistryQueryEdits> Opened;
};

class RegistryLookups : public ::testing::Test {
protected:
    static TRegistryQueryEdits Company() {
        return {"11.222.333/0001-81",
                "110.042.490.114",
                "ACME LTDA",
                "ACME",
                "RUA A",
                "10",
                "SALA 2",
                "CENTRO",
                "01001-000",
                "SAO PAULO",
                "SP",
                "(11)3333-4444",
                "acme@exemplo.com.br"};
    }
    // A record a caller already filled: what no look-up gives must stay.
    static TCadastro_cliente Filled() {
        TCadastro_cliente cadastro;
        cadastro.ie = "ANTIGA";
        cadastro.fone = "(21)2222-1111";
        cadastro.email = "antigo@exemplo.com.br";
        cadastro.codigo = 7;
        return cadastro;
    }

    engine::TComponentsRuntime FRuntime;
    testing::RecordingUi FUi;
    Tdm FDm{FUi};
    RegistryWindows FWindows;
    Tdmdfx FDmdfx{FDm, FWindows};
};

TEST_F(RegistryLookups, SefazOpensWithNumberAndStateAndCopiesTheCadastreButNotContacts) {
    FWindows.Answer = Company();
    TCadastro_cliente cadastro = Filled();
    consultacnpjsefaz(FDmdfx, "11222333000181", "SP", cadastro);
    ASSERT_EQ(FWindows.Opened.size(), 1u);
    EXPECT_EQ(FWindows.Opened[0].cnpj, "11222333000181");
    EXPECT_EQ(FWindows.Opened[0].uf, "SP");
    EXPECT_TRUE(cadastro.consultou);
    EXPECT_EQ(cadastro.ie, "110.042.490.114");
    EXPECT_EQ(cadastro.nome, "ACME LTDA");
    EXPECT_EQ(cadastro.cep, "01001-000");
    EXPECT_EQ(cadastro.fone, "(21)2222-1111");
    EXPECT_EQ(cadastro.email, "antigo@exemplo.com.br");
    EXPECT_EQ(cadastro.codigo, 7);

    FWindows.Answer.reset(); // closed without a query
    consultacnpjsefaz(FDmdfx, "11222333000181", "SP", cadastro);
    EXPECT_FALSE(cadastro.consultou);
}

TEST_F(RegistryLookups, ReceitaOpensWithTheFormattedNumberAndAlwaysEmptiesIe) {
    FWindows.Answer = Company();
    TCadastro_cliente cadastro = Filled();
    consultacnpjreceita(FDmdfx, "11.222.333/0001-81 ", cadastro);
    ASSERT_EQ(FWindows.Opened.size(), 1u);
    EXPECT_EQ(FWindows.Opened[0].cnpj, "11.222.333/0001-81");
    EXPECT_TRUE(cadastro.consultou);
    EXPECT_EQ(cadastro.ie, "") << "even with a name found";
    EXPECT_EQ(cadastro.nome, "ACME LTDA");
    EXPECT_EQ(cadastro.fone, "(11)3333-4444");
    EXPECT_EQ(cadastro.email, "acme@exemplo.com.br");

    FWindows.Answer.reset();
    cadastro = Filled();
    consultacnpjreceita(FDmdfx, "11222333000181", cadastro);
    EXPECT_FALSE(cadastro.consultou);
    EXPECT_EQ(cadastro.ie, "");
}

} // namespace
} // namespace app
