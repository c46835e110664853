// The NF-e data module on a workstation: its in-memory tables, and
// configuranfe creating, reading and applying "confnf.xml" with the
// company's confignf and sistema rows.
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/workstation_setup.h"
#include "data_module_fixture.h"
#include "engine/storage/errors/engine_error.h"
#include "file_bytes.h"
#include "nfe/services/dfe_ssl.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "temp_folder.h"
#include "test_data.h"

// The provider choices print as their numbers.
namespace nfe {
// Tests how configuranfe carries settings from "confnf.xml" and the company's rows into the NF-e
// component, its SSL object and the printer. The fixture leaves one known row in sistema and one
// in confignf and builds a fresh module; a test then either lets configuranfe create the file or
// writes it first with WriteSettings, calls configuranfe and reads the results through Settings
// and Facade. The file name is relative, so writing and reading share the current folder. The last
// part tests CopyNfeSchemas by itself in a temporary folder, without the fixture.
void PrintTo(TSSLCryptLib Value, std::ostream *Out) {
    *Out << int(Value);
}
// These overloads have to stay in namespace nfe: GoogleTest finds PrintTo by the namespace of the
// argument's type, and elsewhere they would be passed over.
void PrintTo(TSSLHttpLib Value, std::ostream *Out) {
    *Out << int(Value);
}
void PrintTo(TSSLXmlSignLib Value, std::ostream *Out) {
    *Out << int(Value);
}
void PrintTo(TSSLType Value, std::ostream *Out) {
    *Out << int(Value);
}
void PrintTo(TnfxTipoAmbiente Value, std::ostream *Out) {
    *Out << int(Value);
}
} // namespace nfe

namespace app {
namespace {

namespace fs = std::filesystem;

// The fields of a settings record; a field left out is empty.
using SettingsRecord = std::map<std::string, std::optional<int>>;

// The record configuranfe is expected to write when no file exists, with booleans as 0 or 1. It is
// returned by value, so a test can change single entries and write the result as its own file.
SettingsRecord Defaults() {
    return {{"AguardarConsultaRet", 0},
            {"AjustaAguardaConsultaRet", 0},
            {"IntervaloTentativas", 1000},
            {"Tentativas", 5},
            {"TimeOut", 10000},
            {"SSLCryptLib", 2},
            {"SSLHttpLib", 4},
            {"SSLLib", 3},
            {"SSLXmlSignLib", 3},
            {"retentativas", 3},
            {"NFCE_NFE_TLS_Protocolo", 0}};
}

class NfeSettings : public testing::Workstation {
protected:
    void SetUp() override {
        Workstation::SetUp();
        OpenLocalCompany();
        // Rows the company may already hold are removed, so that the single rows inserted next are
        // the ones configuranfe reads.
        CompanySql("DELETE FROM sistema");
        CompanySql("DELETE FROM confignf");
        CompanySql("INSERT INTO sistema (codigo, uf, email) VALUES (1, 'MG', 'compras@exemplo.com.br')");
        // The serial number has a blank and small letters on purpose: it must reach the component
        // as "1A2B".
        CompanySql("INSERT INTO confignf (operacao, serie) VALUES (2, '1a 2b')");
        FDmdfx = std::make_unique<Tdmdfx>(*FDm, FDialogs);
        FDmdfx->DataModuleCreate();
    }
    void TearDown() override {
        // The module was built on *FDm and goes first, before the base class takes down the
        // workstation.
        FDmdfx.reset();
        Workstation::TearDown();
    }

    // Writes "confnf.xml" as the module writes it, from one record.
    void WriteSettings(const SettingsRecord &Record) {
        // The module's own table serves as the writer, so the file has exactly the format
        // configuranfe loads. Whatever the table held before is dropped.
        TModuleTable &table = FDmdfx->tblconf_nf;
        table.EmptyTable();
        table.Append();
        for (const auto &[name, value] : Record)
            if (value) {
                // The record holds integers only, so a boolean field takes any value but 0 as
                // true. Entries without a value are skipped above and stay null in the file.
                if (table.FieldByName(name)->DataType() == db::ftBoolean)
                    table.FieldByName(name)->SetAsBoolean(*value != 0);
                else
                    table.FieldByName(name)->SetAsInteger(*value);
            }
        table.Post();
        rtl::TFileStream file("confnf.xml", rtl::fmCreate);
        table.SaveToStream(file);
        // Emptied again so that the values can come back only through the file; otherwise a
        // configuranfe that failed to load it might still find them in memory.
        table.EmptyTable();
    }

    nfe::TConfiguracoesNFe &Settings() { return FDmdfx->nfe.Configuracoes(); }
    // The SSL object keeps its own copy of the choices to check. The cast to a reference throws if
    // the component holds some other class, so a wrong type cannot pass unseen.
    nfe::TDFeSSL &Facade() { return dynamic_cast<nfe::TDFeSSL &>(FDmdfx->nfe.SSL()); }

    // Declared before the module that receives it, so it is destroyed after it.
    Dialogs FDialogs;
    std::unique_ptr<Tdmdfx> FDmdfx;
};

// Runs the same check three times: after the file is created, after it is loaded by the same
// module, and after a new module loads it.
TEST_F(NfeSettings, TheFirstCallWritesTheDefaultsAndTheNextReadsThemBackUnchanged) {
    ASSERT_FALSE(fs::exists("confnf.xml"));
    FDmdfx->configuranfe();
    ASSERT_TRUE(fs::exists("confnf.xml"));
    // Kept to show later, byte for byte, that the second call only reads the file.
    const std::string written = testing::FileBytes("confnf.xml");

    auto check = [this](const char *When) {
        SCOPED_TRACE(When);
        const nfe::TGeralConfNFe &geral = Settings().Geral();
        EXPECT_EQ(geral.SSLCryptLib(), nfe::cryCapicom);
        EXPECT_EQ(geral.SSLHttpLib(), nfe::httpIndy);
        EXPECT_EQ(geral.SSLXmlSignLib(), nfe::xsMsXmlCapicom);
        const nfe::TWebServicesConf &web = Settings().WebServices();
        EXPECT_EQ(web.SSLType(), nfe::LT_all);
        EXPECT_EQ(web.TimeOut(), 10000);
        EXPECT_EQ(web.Tentativas(), 5);
        EXPECT_EQ(web.IntervaloTentativas(), 1000u);
        EXPECT_EQ(web.AguardarConsultaRet, 0u);
        EXPECT_FALSE(web.AjustaAguardaConsultaRet);
        EXPECT_EQ(Facade().SSLCryptLib(), nfe::cryCapicom);
        EXPECT_EQ(Facade().SSLHttpLib(), nfe::httpIndy);
        EXPECT_EQ(Facade().SSLXmlSignLib(), nfe::xsMsXmlCapicom);
        EXPECT_EQ(Facade().SSLType(), nfe::LT_all);
        ASSERT_EQ(FDmdfx->tblconf_nf.RecordCount(), 1);
        for (const auto &[name, value] : Defaults()) {
            // Booleans are turned into 0 or 1 to compare with the integers of Defaults, where
            // every entry has a value, so reading it needs no test.
            const db::TField &field = *FDmdfx->tblconf_nf.FieldByName(name);
            EXPECT_EQ(field.DataType() == db::ftBoolean ? int(field.AsBoolean()) : field.AsInteger(), *value) << name;
        }
    };
    check("created");
    // A document is loaded first so that the next configuranfe has something to clear; the count
    // of 0 below would otherwise prove nothing.
    ASSERT_TRUE(FDmdfx->nfe.NotasFiscais()->LoadFromString(testsupport::ReadTestData("nfe/samples/nfe_4.0.xml")));
    FDmdfx->configuranfe();
    check("loaded");
    EXPECT_EQ(FDmdfx->nfe.NotasFiscais()->Count(), 0) << "the documents of an earlier use stay loaded";
    EXPECT_EQ(testing::FileBytes("confnf.xml"), written) << "an existing file is never rewritten";

    // Another module of a later run reads the same file alike.
    FDmdfx = std::make_unique<Tdmdfx>(*FDm, FDialogs);
    // Construction alone is not enough: as in SetUp, DataModuleCreate has to run before
    // configuranfe.
    FDmdfx->DataModuleCreate();
    FDmdfx->configuranfe();
    check("another run");
}

TEST_F(NfeSettings, TheCompanyRowsAndTheFixedChoicesReachTheComponentAndThePrinter) {
    FDmdfx->configuranfe();
    nfe::TConfiguracoesNFe &settings = Settings();
    EXPECT_EQ(settings.WebServices().UF(), "MG");
    EXPECT_EQ(settings.Certificados().NumeroSerie(), "1A2B");
    EXPECT_EQ(settings.WebServices().Ambiente, nfe::taProducao); // operacao 2
    EXPECT_FALSE(settings.WebServices().Visualizar);
    EXPECT_EQ(settings.Geral().FormaEmissao, nfe::teNormal);
    EXPECT_EQ(settings.Geral().VersaoDF, nfe::ve400);
    EXPECT_EQ(settings.Geral().ModeloDF(), nfe::moNFe);
    const std::string here = fs::current_path().string();
    // Compared as paths, so either separator is accepted where the platform has two. A closing
    // slash still counts: this folder and PathSalvar end in one, while the three plain strings
    // below do not.
    EXPECT_EQ(fs::path(settings.Arquivos().PathSchemas()), fs::path(here + "/Schemas/"));
    EXPECT_EQ(fs::path(settings.Arquivos().PathSalvar()), fs::path(here + "/temp/"));
    for (const std::string *path :
         {&settings.Arquivos().PathNFe, &settings.Arquivos().PathEvento, &settings.Arquivos().PathInu})
        EXPECT_EQ(*path, here + "/temp");
    EXPECT_TRUE(settings.Arquivos().EmissaoPathNFe);
    EXPECT_TRUE(settings.Arquivos().SepararPorModelo);
    EXPECT_TRUE(settings.Arquivos().SepararPorMes());
    EXPECT_TRUE(settings.Arquivos().SalvarApenasNFeProcessadas);

    const nfe::TDfxNFeDANFeRL &danfe = FDmdfx->danfe;
    EXPECT_EQ(FDmdfx->nfe.DANFE(), &FDmdfx->danfe);
    EXPECT_EQ(fs::path(danfe.PathPDF()), fs::path(here + "/temp/"));
    EXPECT_EQ(danfe.Sistema, "");
    EXPECT_EQ(danfe.Email, "compras@exemplo.com.br");
    EXPECT_EQ(danfe.TipoDANFE(), nfe::tiRetrato);
    EXPECT_FALSE(danfe.ExibeEAN);
    EXPECT_DOUBLE_EQ(danfe.MargemEsquerda, 0.7) << "only a margin of 0 becomes 5";

    // The company rows are read again on each call: with operacao empty, a second configuranfe on
    // the same module moves the environment from production to the test one.
    CompanySql("UPDATE confignf SET operacao = NULL");
    FDmdfx->configuranfe();
    EXPECT_EQ(settings.WebServices().Ambiente, nfe::taHomologacao);
}

// Changes are laid over Defaults; the other members are what both the settings and the SSL object
// must hold afterwards.
struct ProviderCase {
    const char *Name;
    SettingsRecord Changes;
    nfe::TSSLCryptLib Crypt;
    nfe::TSSLHttpLib Http;
    nfe::TSSLXmlSignLib Sign;
    nfe::TSSLType Protocol;
};

TEST_F(NfeSettings, ProviderNumbersMapByTheirTablesAndAPresetOverridesTheChoicesBeforeIt) {
    // The numbers are places in the module's tables: SSLCryptLib 1 gives cryOpenSSL and 2 gives
    // cryCapicom. SSLLib is applied after the single choices, so in the second case preset 1 turns
    // crypt 2 and HTTP 2 into the OpenSSL pair, while preset 5 in the first case leaves all three
    // as the file has them.
    const ProviderCase cases[] = {
        {"custom keeps the file's choices",
         {{"SSLLib", 5}, {"SSLCryptLib", 1}, {"SSLHttpLib", 2}, {"SSLXmlSignLib", 4}},
         nfe::cryOpenSSL,
         nfe::httpWinHttp,
         nfe::xsLibXml2,
         nfe::LT_all},
        {"OpenSSL replaces them",
         {{"SSLLib", 1}, {"SSLCryptLib", 2}, {"SSLHttpLib", 2}, {"SSLXmlSignLib", 3}},
         nfe::cryOpenSSL,
         nfe::httpOpenSSL,
         nfe::xsMsXmlCapicom,
         nfe::LT_all},
        {"TLS 1.2",
         {{"NFCE_NFE_TLS_Protocolo", 5}},
         nfe::cryCapicom,
         nfe::httpIndy,
         nfe::xsMsXmlCapicom,
         nfe::LT_TLSv1_2},
        {"6 is SSH",
         {{"NFCE_NFE_TLS_Protocolo", 6}},
         nfe::cryCapicom,
         nfe::httpIndy,
         nfe::xsMsXmlCapicom,
         nfe::LT_SSHv2},
        {"7 leaves the protocol",
         {{"NFCE_NFE_TLS_Protocolo", 7}},
         nfe::cryCapicom,
         nfe::httpIndy,
         nfe::xsMsXmlCapicom,
         nfe::LT_TLSv1},
        {"numbers past a table leave the setting",
         {{"SSLLib", 6}, {"SSLCryptLib", 9}, {"SSLHttpLib", 5}, {"SSLXmlSignLib", 5}},
         nfe::cryCapicom,
         nfe::httpIndy,
         nfe::xsMsXmlCapicom,
         nfe::LT_all},
    };
    for (const ProviderCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // What the component holds before: the defaults' providers, TLS 1.0.
        Settings().Geral().SetSSLLib(nfe::libCapicomVendraSoap);
        // TLS 1.0 is a marker: none of the other cases expects it, so finding it after protocol 7
        // shows that the setting was left alone. It is set anew for each case because the module
        // is shared by all of them.
        Settings().WebServices().SetSSLType(nfe::LT_TLSv1);
        SettingsRecord record = Defaults();
        for (const auto &[name, value] : c.Changes)
            record[name] = value;
        WriteSettings(record);
        // The file exists by now, so this call loads the case's record and does not write the
        // defaults.
        FDmdfx->configuranfe();
        EXPECT_EQ(Settings().Geral().SSLCryptLib(), c.Crypt);
        EXPECT_EQ(Settings().Geral().SSLHttpLib(), c.Http);
        EXPECT_EQ(Settings().Geral().SSLXmlSignLib(), c.Sign);
        EXPECT_EQ(Settings().WebServices().SSLType(), c.Protocol);
        EXPECT_EQ(Facade().SSLCryptLib(), c.Crypt);
        EXPECT_EQ(Facade().SSLHttpLib(), c.Http);
        EXPECT_EQ(Facade().SSLXmlSignLib(), c.Sign);
        EXPECT_EQ(Facade().SSLType(), c.Protocol);
    }
}

// Each round leaves one number null and the others at their defaults, so the error can only come
// from the named field.
TEST_F(NfeSettings, AnEmptyNumberRaisesTheConversionErrorAndSkipsTheLaterSteps) {
    const char *numbers[] = {"TimeOut", "AguardarConsultaRet", "IntervaloTentativas", "Tentativas"};
    for (const char *name : numbers) {
        SCOPED_TRACE(name);
        SettingsRecord record = Defaults();
        record[name] = std::nullopt;
        WriteSettings(record);
        // Caught by hand, not with EXPECT_THROW, because the text of the error is checked too; a
        // normal return is reported as a failure.
        try {
            FDmdfx->configuranfe();
            ADD_FAILURE() << "no error";
        } catch (const rtl::EConvertError &e) {
            EXPECT_STREQ(e.what(), "'' is not a valid integer value");
        }
        // The company row says "MG", so "SP" is the component's earlier value and shows that
        // configuranfe stopped before it applied that row.
        EXPECT_EQ(Settings().WebServices().UF(), "SP") << "the state was set after the failing step";
        EXPECT_EQ(Settings().WebServices().Ambiente, nfe::taHomologacao);
    }
}

TEST_F(NfeSettings, AFileWithoutARecordCountsAsEmptyFieldsAndBrokenBytesRaise) {
    {
        // The inner block closes the stream before configuranfe opens the same file.
        rtl::TFileStream file("confnf.xml", rtl::fmCreate);
        FDmdfx->tblconf_nf.SaveToStream(file); // the fields, no record
    }
    EXPECT_THROW(FDmdfx->configuranfe(), rtl::EConvertError);
    // The missing provider choices raise no error of their own: after the failed number all three
    // stand at none, not at the providers of Defaults.
    EXPECT_EQ(Settings().Geral().SSLCryptLib(), nfe::cryNone);
    EXPECT_EQ(Settings().Geral().SSLHttpLib(), nfe::httpNone);
    EXPECT_EQ(Settings().Geral().SSLXmlSignLib(), nfe::xsNone);

    testing::WriteBytes("confnf.xml", "");
    EXPECT_THROW(FDmdfx->configuranfe(), rtl::EConvertError) << "an empty file holds no record either";

    {
        rtl::TFileStream file("confnf.xml", rtl::fmCreate);
        FDmdfx->tbldup.SaveToStream(file); // a sound stream of other fields
    }
    // Three kinds of damage: a readable table stream with the wrong fields, markup of another
    // shape, and 40 zero bytes. The first is read into the array before the loop starts to
    // overwrite the file.
    const std::string broken[] = {testing::FileBytes("confnf.xml"), "<confnf/>", std::string(40, '\0')};
    for (const std::string &bytes : broken) {
        testing::WriteBytes("confnf.xml", bytes);
        // Unlike a missing record, unreadable content raises the engine's error, and the file is
        // not replaced with defaults.
        EXPECT_THROW(FDmdfx->configuranfe(), engine::EDUVUZOEngineError) << bytes.size() << " bytes";
        EXPECT_EQ(testing::FileBytes("confnf.xml"), bytes) << "the file is left as it is";
    }
}

TEST_F(NfeSettings, TheInMemoryTablesStartEmptyWithTheirFieldsAndShowAmountsWithTwoDecimals) {
    FDmdfx->CreateDataSet(FDmdfx->tblparcelas);
    for (TModuleTable *table : {&FDmdfx->tbldup, &FDmdfx->tblparcelas}) {
        EXPECT_TRUE(table->Active());
        EXPECT_EQ(table->RecordCount(), 0);
        table->Append();
        table->FieldByName("dup")->SetAsString("1/3");
        table->Post();
        // The amount was never set, yet the posted row shows zero and not a blank. Like 1.234,50
        // below, it is padded to 14 characters, with a point for thousands and a comma for
        // decimals.
        EXPECT_EQ(table->FieldByName("valor")->DisplayText(), "          0,00");
        table->Edit();
        table->FieldByName("valor")->SetAsFloat(1234.5);
        table->Post();
        EXPECT_EQ(table->FieldByName("valor")->DisplayText(), "      1.234,50");
    }
    // A module made anew starts from empty tables again.
    FDmdfx = std::make_unique<Tdmdfx>(*FDm, FDialogs);
    FDmdfx->DataModuleCreate();
    EXPECT_EQ(FDmdfx->tbldup.RecordCount(), 0);
}

} // namespace
} // namespace app

namespace app {
namespace {

// Lists everything below the folder, subfolders included, by relative path, so that two trees in
// different places can be compared. The names are sorted because directory iteration has no fixed
// order.
std::vector<std::string> FilesUnder(const fs::path &Folder) {
    std::vector<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(Folder))
        names.push_back(fs::relative(entry.path(), Folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// The setup program fills the folder that configuranfe names PathSchemas.
TEST(NfeSchemasSetup, TheFirstRunCopiesTheSchemasAndLaterRunsLeaveTheFolderAlone) {
    // The source folder is found through one schema known to be in it.
    const fs::path source = fs::path(testsupport::SchemaPath("consCad_v2.00.xsd")).parent_path();
    testsupport::TempFolder run;
    // The result names what was copied: "Schemas" on the first run, nothing once the folder
    // exists.
    EXPECT_EQ(CopyNfeSchemas(source.string(), run.Path()), std::vector<std::string>{"Schemas"});
    const fs::path schemas = fs::path(run.Path()) / "Schemas";
    EXPECT_EQ(FilesUnder(schemas), FilesUnder(source));
    EXPECT_EQ(testing::FileBytes(schemas / "consCad_v2.00.xsd"),
              testsupport::ReadFileBytes(source / "consCad_v2.00.xsd"));

    fs::remove(schemas / "consCad_v2.00.xsd"); // a folder the user changed
    // An existing folder is left alone as a whole: the schema deleted above is not put back, and
    // no "Schemas.partial" remains beside it.
    EXPECT_TRUE(CopyNfeSchemas(source.string(), run.Path()).empty());
    EXPECT_FALSE(fs::exists(schemas / "consCad_v2.00.xsd"));
    EXPECT_FALSE(fs::exists(fs::path(run.Path()) / "Schemas.partial"));

    // A missing source is an error even now, when "Schemas" already exists and nothing would be
    // copied.
    EXPECT_THROW(CopyNfeSchemas(run.File("nowhere"), run.Path()), std::runtime_error);
}

} // namespace
} // namespace app
