// The company schema installed into empty folders: every table opens with
// its columns, indexes and full-text columns, the single rows are there, the
// users table needs the second table password, and the size table agrees
// with the sizes the engine stored.
#include "app/purchasing/company_schema.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/purchasing/schema_sizes.h"
#include "engine/components/components_runtime.h"
#include "engine/components/database_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "engine/cursors/data_cursor.h"
#include "platform/rtl/ascii_text.h"
#include "temp_folder.h"

namespace app {
namespace {

// The tables below state what an installed schema must look like, and the tests compare them with
// what the engine reports for tables opened in two folders, one for the company and one for the
// local tables. The folders are installed once for the suite, while session and databases are made
// anew for each test. Tables reach their folder by session and database name, not by pointer, so
// the names given in SetUp and in Table() have to agree. A change to the schema needs the matching
// change in Shapes, and in Types if the column is listed there.
struct TableShape {
    const char *Table;
    bool Local;
    int Columns;                                // as many as the table lists
    // Compared as a whole map, so an index the schema has but the row doesn't list is a failure
    // too. An empty map says that the table has neither a primary key nor a named index.
    std::map<std::string, std::string> Indexes; // name ("" primary) -> fields
    // Also compared whole, and by the exact case of the column name, as in NCM.
    std::set<std::string> TextIndexed;
};

// Written from the table descriptions: column counts, the indexes selected by
// name (each on the column of its name) and the columns searched with
// TEXTSEARCH. `caixa` is the suite's cash book, of which the program names
// only movimento.
const TableShape Shapes[] = {
    {"compra", false, 27, {{"data", "data"}}, {}},
    {"compra1", false, 53, {{"numero", "numero"}}, {}},
    {"compra2", false, 10, {{"numero", "numero"}}, {}},
    {"compra3", false, 2, {{"numero", "numero"}}, {}},
    {"compra4", false, 1, {{"numero", "numero"}}, {}},
    {"produtos",
     false,
     52,
     {{"", "codigo"}, {"barra", "barra"}, {"ref", "ref"}, {"descricao", "descricao"}, {"similar", "similar"}},
     {"produto", "descricao"}},
    {"prod1", false, 11, {{"produto", "produto"}}, {}},
    {"grupos", false, 2, {{"descricao", "descricao"}}, {}},
    {"anp", false, 2, {{"descricao", "descricao"}}, {"descricao", "codigo"}},
    {"cf", false, 112, {{"cf", "cf"}, {"descricao", "descricao"}}, {"descricao", "cf"}},
    {"cest", false, 3, {}, {"NCM"}},
    {"cliente",
     false,
     40,
     {{"", "codigo"}, {"nome", "nome"}, {"cnpj", "cnpj"}, {"ie", "ie"}},
     {"nome", "fantasia", "cidade", "bairro", "contato", "referencia", "endereco"}},
    {"cliente1", false, 5, {{"codigo", "codigo"}}, {}},
    {"cidades", false, 5, {{"cidade", "cidade"}}, {"cidade"}},
    {"cp", false, 24, {}, {}},
    {"desdobra", false, 5, {{"", "codigo"}}, {}},
    {"formas", false, 2, {}, {}},
    {"cc", false, 5, {}, {}},
    {"contas", false, 44, {}, {}},
    {"caixa", false, 5, {}, {}},
    {"funcion", false, 6, {{"", "codigo"}}, {}},
    {"acessos", false, 2, {}, {}},
    {"sistema", false, 38, {}, {}},
    {"confignf", false, 77, {}, {}},
    {"cupom", false, 8, {}, {}},
    {"cupom1", false, 7, {}, {}},
    {"cupom14", false, 3, {}, {}},
    {"devolve", false, 25, {}, {}},
    {"perdas", false, 22, {}, {}},
    {"estoque", false, 21, {}, {}},
    {"path", true, 16, {}, {}},
    {"configs", true, 2, {}, {}},
    {"histprod", true, 35, {{"data", "data"}}, {}},
};

struct ColumnType {
    const char *Table;
    const char *Column;
    db::TFieldType Type;
    // 0 leaves the size unchecked; it doesn't claim that the engine reports 0.
    int Size;
};

// Columns whose kind is easy to get wrong: numbered, fixed-length, memo,
// picture, date and time columns, names that are SQL words, and the sizes
// the descriptions leave open.
const ColumnType Types[] = {
    {"compra", "numero", db::ftAutoInc, 0},
    {"compra", "obs", db::ftMemo, 0},
    {"compra", "Valor_Soma_Produtos", db::ftFloat, 0},
    {"compra1", "item", db::ftAutoInc, 0},
    {"compra1", "hora_entrada", db::ftTime, 0},
    {"compra1", "similar", db::ftString, 10},
    {"compra4", "numero", db::ftInteger, 0},
    {"produtos", "codigo", db::ftAutoInc, 0},
    {"produtos", "produto", db::ftMemo, 0},
    {"produtos", "codigo_familia", db::ftFixedChar, 10},
    {"produtos", "foto", db::ftGraphic, 0},
    {"produtos", "aplicacao", db::ftString, 250},
    {"produtos", "balanca", db::ftBoolean, 0},
    {"cf", "TO", db::ftFloat, 0},
    {"cf", "RTO", db::ftFloat, 0},
    {"cliente", "email_financeiro", db::ftFixedChar, 100},
    {"cliente", "dtnascim", db::ftDate, 0},
    {"cliente", "im", db::ftString, 20},
    {"cliente", "profissao", db::ftString, 40},
    {"cliente", "obs", db::ftString, 250},
    {"cp", "nro", db::ftAutoInc, 0},
    {"cp", "obs", db::ftMemo, 0},
    {"caixa", "movimento", db::ftFloat, 0},
    {"acessos", "codigo", db::ftInteger, 0},
    {"acessos", "acesso", db::ftInteger, 0},
    {"sistema", "nro", db::ftFixedChar, 10},
    {"sistema", "COMPRA_Numero_sequencial", db::ftInteger, 0},
    {"confignf", "smtp_host", db::ftFixedChar, 40},
    {"confignf", "NCM_Padrao", db::ftFixedChar, 12},
    {"path", "user", db::ftString, 30},
    {"path", "local", db::ftBoolean, 0},
    {"path", "pasta_nfe_compra", db::ftFixedChar, 100},
    {"histprod", "hora", db::ftTime, 0},
};

// Shares the two installed folders among the tests and gives each test a fresh session that knows
// both table passwords. The refusal test makes a session of its own instead, because this one
// could already open the users table.
class CompanySchema : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Runtime = new engine::TComponentsRuntime();
        Company = new testsupport::TempFolder();
        Local = new testsupport::TempFolder();
        // Done once for the suite, so tests must leave the rows as they were: later ones count on
        // a single sistema row and on empty local tables.
        InstallCompanySchema(Company->Path());
        InstallLocalTables(Local->Path());
    }
    static void TearDownTestSuite() {
        delete Local;
        delete Company;
        delete Runtime;
    }

    void SetUp() override {
        FSession.SetSessionName("schema test");
        FSession.Open();
        FSession.AddPassword(std::string(FirstTablePassword));
        // Without the second password the loops over Shapes would fail at funcion.
        FSession.AddPassword(std::string(SecondTablePassword));
        FCompany = std::make_unique<engine::TDUVUZODatabase>(&FSession);
        FCompany->SetDatabaseName("company");
        FCompany->SetDirectory(Company->Path());
        FLocal = std::make_unique<engine::TDUVUZODatabase>(&FSession);
        FLocal->SetDatabaseName("local");
        FLocal->SetDirectory(Local->Path());
    }

    // Hands back a table that is still closed. Tests that need rows or a cursor open it, while
    // those that need just the column definitions call InitFieldDefs on it as it is.
    std::unique_ptr<engine::TDUVUZOTable> Table(const std::string &Name, bool InLocal) {
        auto table = std::make_unique<engine::TDUVUZOTable>();
        table->SetSessionName("schema test");
        table->SetDatabaseName(InLocal ? "local" : "company");
        table->SetTableName(Name);
        return table;
    }

    static inline engine::TComponentsRuntime *Runtime = nullptr;
    static inline testsupport::TempFolder *Company = nullptr, *Local = nullptr;
    // Declared before the databases, which hold a pointer to it: members are destroyed in reverse
    // order, so the databases go first and the session last.
    engine::TDUVUZOSession FSession;
    std::unique_ptr<engine::TDUVUZODatabase> FCompany, FLocal;
};

TEST_F(CompanySchema, EveryTableOpensWithItsColumnsAndIndexes) {
    for (const TableShape &shape : Shapes) {
        SCOPED_TRACE(shape.Table);
        auto table = Table(shape.Table, shape.Local);
        // A table that doesn't open ends the whole test, as nothing after this line could be read
        // from it. The differences checked below let the loop go on to the next table.
        ASSERT_NO_THROW(table->Open());
        EXPECT_EQ(table->FieldCount(), shape.Columns);

        // Asks the engine for the index definitions, which the loop below then copies into a map
        // of name to fields.
        table->UpdateIndexDefs();
        std::map<std::string, std::string> indexes;
        for (int i = 0; i < table->IndexDefs().Count(); ++i) {
            auto *index = static_cast<engine::TDUVUZOIndexDef *>(table->IndexDefs().Items(i));
            // A table without a primary key is kept in the order of its record ids.
            if (!(index->Name().empty() && index->Fields() == "RecordID"))
                indexes[index->Name()] = index->Fields();
        }
        EXPECT_EQ(indexes, shape.Indexes);

        std::set<std::string> textIndexed;
        // Fields are numbered from 0 but the cursor's columns from 1, so field 0 is asked for as
        // column 1. A slip of one here would credit each column with its neighbour's full-text
        // index.
        for (int i = 0; i < table->FieldCount(); ++i)
            if (table->Handle()->FieldInTextIndex(static_cast<uint16_t>(i + 1)))
                textIndexed.insert(table->Fields(i)->FieldName());
        EXPECT_EQ(textIndexed, shape.TextIndexed);
    }
}

TEST_F(CompanySchema, ColumnsHaveTheirKindsAndSizes) {
    for (const ColumnType &column : Types) {
        SCOPED_TRACE(std::string(column.Table) + "." + column.Column);
        // Has to name the local tables that appear in Types. A column of configs, which is local
        // too, would need its table added here, or it would be looked for in the company folder.
        const bool local = std::string(column.Table) == "path" || std::string(column.Table) == "histprod";
        auto table = Table(column.Table, local);
        // Reads the definitions without opening the table, so this test depends on no rows.
        table->InitFieldDefs();
        const auto *def = static_cast<const engine::TDUVUZOFieldDef *>(table->FieldDefs().Find(column.Column));
        // An unknown column name ends the test here, before the missing definition is used.
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->DataType(), column.Type);
        if (column.Size != 0) {
            EXPECT_EQ(def->Size(), column.Size);
        }
    }
}

// Builds two maps of "table.COLUMN" to size, one from the engine's definitions and one from the
// size table, and compares them in one go. A text column missing from the size table, an entry for
// a column that doesn't exist and a wrong size all show up as a difference.
TEST_F(CompanySchema, SizeTableHoldsEveryTextColumnWithItsStoredSize) {
    std::map<std::string, int> stored, listed;
    for (const TableShape &shape : Shapes) {
        auto table = Table(shape.Table, shape.Local);
        table->InitFieldDefs();
        for (int i = 0; i < table->FieldDefs().Count(); ++i) {
            const auto *def = static_cast<const engine::TDUVUZOFieldDef *>(table->FieldDefs().Items(i));
            // Column names are put in upper case on both sides, so Nome and nome give the same
            // key, "cliente.NOME". Table names are not, so the size table has to spell them as
            // Shapes does.
            if (def->DataType() == db::ftString || def->DataType() == db::ftFixedChar)
                stored[std::string(shape.Table) + "." + rtl::UpperAscii(def->Name())] = def->Size();
        }
    }
    for (const TextColumnSize &entry : SchemaTextSizes())
        listed[entry.Table + "." + rtl::UpperAscii(entry.Column)] = entry.Size;
    EXPECT_EQ(listed, stored);

    EXPECT_EQ(TextSize("CLIENTE", "Nome"), 40) << "names compared without regard to case";
    EXPECT_EQ(TextSize("path", "user"), 30);
    EXPECT_THROW(TextSize("cliente", "limite"), std::out_of_range) << "a number has no text size";
    EXPECT_THROW(TextSize("cliente", "nada"), std::out_of_range);
}

TEST_F(CompanySchema, SingleRowsOfSettingsAndCounters) {
    auto sistema = Table("sistema", false);
    sistema->Open();
    ASSERT_EQ(sistema->RecordCount(), 1);
    EXPECT_EQ(sistema->FieldByName("codigo")->AsInteger(), 1);
    EXPECT_EQ(sistema->FieldByName("filial")->AsInteger(), 1);
    for (const char *counter : {"movimento", "CLI_Numero_sequencial", "COMPRA_Numero_sequencial",
                                "PROD_Numero_sequencial", "CR_Numero_sequencial"}) {
        SCOPED_TRACE(counter);
        // Null is tested apart from the value, so that a counter left null can't pass for one that
        // was set to 0.
        EXPECT_FALSE(sistema->FieldByName(counter)->IsNull());
        EXPECT_EQ(sistema->FieldByName(counter)->AsInteger(), 0);
    }

    auto confignf = Table("confignf", false);
    confignf->Open();
    ASSERT_EQ(confignf->RecordCount(), 1);
    EXPECT_EQ(confignf->FieldByName("operacao")->AsInteger(), 0) << "the test environment until set";
    EXPECT_FALSE(confignf->FieldByName("COMPRA_Cadastrar_Automatico")->AsBoolean());
    EXPECT_FALSE(confignf->FieldByName("Compra_Atualizar_Preco_Pela_Venda")->AsBoolean());

    for (const char *empty : {"path", "configs", "histprod"}) {
        // All three are local tables, hence the fixed true.
        auto table = Table(empty, true);
        table->Open();
        EXPECT_EQ(table->RecordCount(), 0) << empty;
    }
}

TEST_F(CompanySchema, UsersTableNeedsTheSecondPassword) {
    engine::TDUVUZOSession bare;
    bare.SetSessionName("no passwords");
    // Turns down the engine's request for a password, so that opening the table fails instead of
    // waiting for an answer.
    bare.OnPassword = [](engine::TDUVUZOSession &, bool &Continue) { Continue = false; };
    bare.Open();
    engine::TDUVUZODatabase database(&bare);
    database.SetDatabaseName("company");
    database.SetDirectory(Company->Path());
    engine::TDUVUZOTable users;
    users.SetSessionName("no passwords");
    users.SetDatabaseName("company");
    users.SetTableName("funcion");
    // The same table object is tried three times while passwords are added to its session: with
    // none, with the first, and with both. Only the last attempt may succeed, which shows that
    // passwords added later count for a table already set up.
    EXPECT_ANY_THROW(users.Open());

    bare.AddPassword(std::string(FirstTablePassword));
    EXPECT_ANY_THROW(users.Open()) << "the first password is not the users table's";

    bare.AddPassword(std::string(SecondTablePassword));
    users.Open();
    // The install creates no users; a company gets them afterwards, as the demo company does.
    EXPECT_EQ(users.RecordCount(), 0);
}

TEST_F(CompanySchema, InstallingTwiceIsRefusedAndChangesNothing) {
    // The suite's set-up already installed the schema in this folder, so this call is the second
    // one.
    EXPECT_ANY_THROW(InstallCompanySchema(Company->Path()));
    auto sistema = Table("sistema", false);
    sistema->Open();
    // A second install that got as far as its inserts before failing would leave two rows here.
    EXPECT_EQ(sistema->RecordCount(), 1);
}

} // namespace
} // namespace app
