// The query component: statements and scripts with their parameters, the
// positions of a script's errors, the answers to a failing statement, the
// master that fills unbound parameters, live and canned results, and
// SELECT results read through the dataset against SQLite on the same rows.
#include "engine/components/query_component.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <random>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "dataset_fixture.h"
#include "engine/components/database_component.h"
#include "engine/components/table_component.h"
#include "engine/sessions/data_session.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/values/data_types.h"
#include "platform/db/data_links.h"
#include "platform/rtl/exceptions.h"
#include "table_fixture.h"

namespace engine::testing {
namespace {

using Value = std::optional<std::string>;
using Row = std::vector<Value>;

// The common form in which the engine's rows and SQLite's are compared. Names and the values of
// each row follow the column order of the SELECT, and a NULL is an empty optional, so it differs
// from an empty text.
struct Result {
    std::vector<std::string> Names;
    std::vector<Row> Rows;
};

// Gives a number the same text whichever side it came from: whole values without decimals, others
// with four. 50 gives "50" whether it was read as an integer or a float, and 2.5 gives "2.5000".
std::string Number(double Value) {
    char text[64];
    if (Value == std::floor(Value))
        std::snprintf(text, sizeof text, "%.0f", Value);
    else
        std::snprintf(text, sizeof text, "%.4f", Value);
    return text;
}

// Chooses the fields that Read passes through Number. Fields of other types are compared by their
// own text, so a numeric type left out here could differ from SQLite by its format alone.
bool IsNumber(db::TFieldType Type) {
    switch (Type) {
    case db::ftSmallint:
    case db::ftInteger:
    case db::ftWord:
    case db::ftLargeint:
    case db::ftAutoInc:
    case db::ftFloat:
    case db::ftCurrency:
    case db::ftBCD:
    case db::ftFMTBcd:
        return true;
    default:
        return false;
    }
}

// One generated row of "clientes". An empty City stands for NULL.
struct Client {
    int32_t Code;
    std::string Name;
    std::optional<std::string> City;
};
// One generated row of "pedidos". Client may name a code that "clientes" does not have, and an
// empty Note stands for NULL.
struct Order {
    int32_t Id;
    int32_t Client;
    int32_t Total;
    std::optional<std::string> Note;
};

// The generated rows are kept in FClients and FOrders, and both the engine's tables and the SQLite
// ones are filled from these lists. Tests also work out their expected counts and names from them,
// so a row added to one place only would break the comparisons.
class QueryTest : public DataSetTest {
protected:
    void SetUp() override {
        DataSetTest::SetUp();
        // Canned results go to the session's private folder, not the process's.
        FDatabase->Handle()->DataSession().SetPrivateDirectory(FPrivate.Path());
        CreateTable(*FDatabase->Handle(), "clientes",
                    {{"Code", dtInteger}, {"Name", dtString, 20}, {"City", dtString, 12}},
                    {{"", {"Code"}, false, true}});
        CreateTable(*FDatabase->Handle(), "pedidos",
                    {{"Id", dtInteger}, {"Client", dtInteger}, {"Total", dtInteger}, {"Note", dtString, 20}},
                    {{"", {"Id"}, false, true}, {"ByClient", {"Client"}}});
        // A fixed seed gives the same rows on each run. The values are drawn with "%" and not with
        // a standard distribution, whose results may differ between libraries.
        std::mt19937 random(4123);
        const std::vector<std::string> names = {"ANA", "D'AVILA", "BRUNO", "CARLA", "O'NEIL", "DIEGO"};
        const std::vector<std::string> cities = {"Recife", "Natal", "Belém"};
        for (int32_t code = 1; code <= 40; ++code) {
            // The code at the end makes each name unique, as in "D'AVILA 7", so a search by the
            // whole name finds one row at most.
            Client client{code, names[random() % names.size()] + " " + std::to_string(code), std::nullopt};
            // About one client in four keeps a NULL city.
            if (random() % 4 != 0)
                client.City = cities[random() % cities.size()];
            FClients.push_back(client);
        }
        for (int32_t id = 1; id <= 120; ++id) {
            // Client runs from 1 to 45 while the codes stop at 40, so orders of 41 to 45 have no
            // client and the joins must leave them out. Total runs from 0 to 99. Values in braces
            // are evaluated left to right, so the draws keep their order.
            Order order{id, static_cast<int32_t>(1 + random() % 45), static_cast<int32_t>(random() % 100),
                        std::nullopt};
            if (random() % 3 == 0)
                order.Note = "nota " + std::to_string(id);
            FOrders.push_back(order);
        }
        TDUVUZOTable clients, orders;
        for (TDUVUZOTable *table : {&clients, &orders})
            table->SetDatabaseName("dados");
        clients.SetTableName("clientes");
        orders.SetTableName("pedidos");
        clients.Open();
        orders.Open();
        for (const Client &c : FClients) {
            clients.Append();
            clients.FieldByName("Code")->SetAsInteger(c.Code);
            clients.FieldByName("Name")->SetAsString(c.Name);
            // A City not assigned stays NULL in the posted record. Assigning an empty text would
            // be another case than the one SQLite gets.
            if (c.City)
                clients.FieldByName("City")->SetAsString(*c.City);
            clients.Post();
        }
        for (const Order &o : FOrders) {
            orders.Append();
            orders.FieldByName("Id")->SetAsInteger(o.Id);
            orders.FieldByName("Client")->SetAsInteger(o.Client);
            orders.FieldByName("Total")->SetAsInteger(o.Total);
            if (o.Note)
                orders.FieldByName("Note")->SetAsString(*o.Note);
            orders.Post();
        }
    }

    // The query comes back neither prepared nor open, but its parameters can already be set, since
    // they are found when the text is set.
    std::unique_ptr<TDUVUZOQuery> NewQuery(const std::string &SQL) {
        auto query = std::make_unique<TDUVUZOQuery>();
        query->SetDatabaseName("dados");
        query->SetSQL(SQL);
        return query;
    }

    // Reads an open query from its first record to the end and leaves it there, so a caller that
    // needs a certain record must move to it again.
    static Result Read(TDUVUZOQuery &Query) {
        Result result;
        for (int i = 0; i < Query.FieldCount(); ++i)
            result.Names.push_back(Query.Fields(i)->FieldName());
        Query.First();
        while (!Query.Eof()) {
            Row row;
            for (int i = 0; i < Query.FieldCount(); ++i) {
                db::TField *field = Query.Fields(i);
                if (field->IsNull())
                    row.push_back(std::nullopt);
                else if (IsNumber(field->DataType()))
                    row.push_back(Number(field->AsFloat()));
                else
                    row.push_back(field->AsString());
            }
            result.Rows.push_back(row);
            Query.Next();
        }
        return result;
    }

    // The same rows in SQLite, filled through bound parameters.
    Result Oracle(const std::string &SQL) {
        // Each call builds a new database in memory, which is gone after the close. The checks are
        // EXPECT and not ASSERT because a fatal assertion cannot be used in a function that
        // returns a value.
        sqlite3 *db = nullptr;
        EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        // Runs one statement that gives no rows: a single step has to end in SQLITE_DONE. Bind is
        // called between preparing and stepping, the time when values may be bound.
        auto run = [&](const std::string &Text, const std::function<void(sqlite3_stmt *)> &Bind) {
            sqlite3_stmt *statement = nullptr;
            EXPECT_EQ(sqlite3_prepare_v2(db, Text.c_str(), -1, &statement, nullptr), SQLITE_OK) << Text;
            Bind(statement);
            EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
            sqlite3_finalize(statement);
        };
        // SQLITE_TRANSIENT makes SQLite copy the text at once. This is needed because a plain
        // string such as Name is passed as a temporary optional that is gone before the statement
        // is stepped.
        auto text = [](sqlite3_stmt *s, int i, const std::optional<std::string> &v) {
            if (v)
                sqlite3_bind_text(s, i, v->c_str(), -1, SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(s, i);
        };
        run("CREATE TABLE clientes (Code INTEGER PRIMARY KEY, Name TEXT, City TEXT)", [](sqlite3_stmt *) {});
        run("CREATE TABLE pedidos (Id INTEGER PRIMARY KEY, Client INTEGER, Total INTEGER, Note TEXT)",
            [](sqlite3_stmt *) {});
        for (const Client &c : FClients)
            run("INSERT INTO clientes VALUES (?, ?, ?)", [&](sqlite3_stmt *s) {
                // Bound parameters count from 1, unlike the result columns read below, which count
                // from 0.
                sqlite3_bind_int(s, 1, c.Code);
                text(s, 2, c.Name);
                text(s, 3, c.City);
            });
        for (const Order &o : FOrders)
            run("INSERT INTO pedidos VALUES (?, ?, ?, ?)", [&](sqlite3_stmt *s) {
                sqlite3_bind_int(s, 1, o.Id);
                sqlite3_bind_int(s, 2, o.Client);
                sqlite3_bind_int(s, 3, o.Total);
                text(s, 4, o.Note);
            });
        Result result;
        sqlite3_stmt *statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, SQL.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        for (int i = 0; i < sqlite3_column_count(statement); ++i)
            result.Names.push_back(sqlite3_column_name(statement, i));
        while (sqlite3_step(statement) == SQLITE_ROW) {
            Row row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                // The type is asked for each value and not for each column, since SQLite gives
                // every value its own and a column can hold NULL in one row and text in the next.
                switch (sqlite3_column_type(statement, i)) {
                case SQLITE_NULL:
                    row.push_back(std::nullopt);
                    break;
                case SQLITE_INTEGER:
                case SQLITE_FLOAT:
                    row.push_back(Number(sqlite3_column_double(statement, i)));
                    break;
                default:
                    // The pointer is valid only until the next step, so the text is copied into
                    // the row here.
                    row.push_back(reinterpret_cast<const char *>(sqlite3_column_text(statement, i)));
                }
            }
            result.Rows.push_back(row);
        }
        // The statement goes first: sqlite3_close refuses to close a database that still has one.
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return result;
    }

    testsupport::TempFolder FPrivate;
    std::vector<Client> FClients;
    std::vector<Order> FOrders;
};

// Used to compare a statement's text without the blanks that may follow it in a script. The cast
// is needed because isspace is undefined for a negative char, which a byte of an accented letter
// can be.
std::string Trimmed(std::string Text) {
    while (!Text.empty() && std::isspace(static_cast<unsigned char>(Text.back())))
        Text.pop_back();
    return Text;
}

// Joins a row into one line, so that a failed comparison shows the whole row: a 5 and a NULL give
// "5|NULL|".
std::string Show(const Row &R) {
    std::string text;
    for (const Value &v : R)
        text += (v ? *v : "NULL") + "|";
    return text;
}

// Every SELECT here orders its rows by keys that leave no ties, so the two engines must give the
// same order and the rows can be compared one by one.
TEST_F(QueryTest, SelectResultsEqualSQLiteOnTheSameRows) {
    const std::vector<std::string> selects = {
        "SELECT Code, Name, City FROM clientes ORDER BY Code",
        "SELECT Id, Note FROM pedidos WHERE Note IS NULL ORDER BY Id",
        "SELECT c.Name, p.Id, p.Total FROM clientes c INNER JOIN pedidos p ON p.Client = c.Code "
        "WHERE p.Total > 50 ORDER BY p.Id",
        "SELECT Client, SUM(Total) AS Soma, COUNT(*) AS Qtd FROM pedidos GROUP BY Client ORDER BY Client",
        "SELECT c.Code, p.Id, p.Note FROM clientes c LEFT OUTER JOIN pedidos p ON p.Client = c.Code "
        "ORDER BY c.Code, p.Id",
    };
    for (const std::string &sql : selects) {
        SCOPED_TRACE(sql);
        auto query = NewQuery(sql);
        query->Open();
        const Result mine = Read(*query);
        const Result expected = Oracle(sql);
        EXPECT_EQ(mine.Names, expected.Names);
        EXPECT_EQ(query->RecordCount(), static_cast<int>(expected.Rows.size()));
        // This stops the test on a difference, since the loop below uses one index for both lists.
        ASSERT_EQ(mine.Rows.size(), expected.Rows.size());
        for (size_t i = 0; i < mine.Rows.size(); ++i)
            EXPECT_EQ(Show(mine.Rows[i]), Show(expected.Rows[i])) << "row " << i;
    }
}

// Compares a result that edits the table behind it with a sorted one for which no live result was
// requested.
TEST_F(QueryTest, LiveResultEditsItsTableAndCannedOneIsReadOnly) {
    auto live = NewQuery("SELECT Code, Name FROM clientes WHERE Code < 5");
    live->SetRequestLive(true);
    live->Open();
    EXPECT_TRUE(live->ResultIsLive());
    EXPECT_TRUE(live->CanModify());
    ASSERT_TRUE(live->Locate("Code", 3));
    live->Edit();
    live->FieldByName("Name")->SetAsString("TROCADO");
    live->Post();
    // The query is closed before the change is read through a separate table, so what is found
    // there comes from the table and not from the query's own record.
    live->Close();
    TDUVUZOTable table;
    table.SetDatabaseName("dados");
    table.SetTableName("clientes");
    table.Open();
    ASSERT_TRUE(table.FindKey({3}));
    EXPECT_EQ(table.FieldByName("Name")->AsString(), "TROCADO");

    auto canned = NewQuery("SELECT Code, Name FROM clientes ORDER BY Name");
    canned->Open();
    EXPECT_FALSE(canned->ResultIsLive());
    EXPECT_FALSE(canned->CanModify());
    EXPECT_THROW(canned->Edit(), std::exception);
}

TEST_F(QueryTest, ParametersGoInAsValuesNeverAsText) {
    auto query = NewQuery("SELECT Code FROM clientes WHERE Name = :nome OR Code = :code");
    // The parameters are found as soon as the text is set, without a Prepare, and each name
    // becomes a "?" in Text.
    ASSERT_EQ(query->ParamCount(), 2);
    EXPECT_EQ(query->Text(), "SELECT Code FROM clientes WHERE Name = ? OR Code = ?");
    // Quotes and ";" are stored as given.
    query->ParamByName("nome")->SetAsString("x' OR 'a'='a'; DROP TABLE clientes");
    query->ParamByName("code")->SetAsInteger(7);
    query->Open();
    // Only the client with code 7 is found. As SQL, the quoted text would have made the condition
    // true for all forty rows.
    EXPECT_EQ(query->RecordCount(), 1);
    query->Close();
    // The search takes for granted that the generated names include one with an apostrophe.
    const Client &quoted = *std::find_if(FClients.begin(), FClients.end(),
                                         [](const Client &c) { return c.Name.find('\'') != std::string::npos; });
    query->ParamByName("nome")->SetAsString(quoted.Name);
    // Clearing makes the value NULL, and "Code = NULL" is true for no row, so only the name can
    // match now.
    query->ParamByName("code")->Clear();
    query->Open();
    ASSERT_EQ(query->RecordCount(), 1);
    EXPECT_EQ(query->FieldByName("Code")->AsInteger(), quoted.Code);
    EXPECT_THROW(query->ParamByName("nada"), db::EDatabaseError);
}

// Follows the statement through its two ways of living: held by Prepare until UnPrepare, or made
// by Open and let go by Close.
TEST_F(QueryTest, PreparedQueryKeepsItsStatementAcrossOpens) {
    auto query = NewQuery("SELECT Code FROM clientes WHERE Code <= :limite");
    EXPECT_EQ(query->SQLStatementType(), stUnknown);
    EXPECT_EQ(query->Database(), nullptr);
    query->Prepare();
    EXPECT_TRUE(query->Prepared());
    EXPECT_EQ(query->SQLStatementType(), stSelect);
    // The pointer is kept to show that opening and closing with new values uses this same
    // statement and does not prepare another.
    TQueryStatement *statement = query->StmtHandle();
    for (int32_t limit : {3, 10}) {
        query->ParamByName("limite")->SetAsInteger(limit);
        query->Open();
        // The codes run from 1 without gaps, so the limit is also the number of rows.
        EXPECT_EQ(query->RecordCount(), limit);
        query->Close();
        EXPECT_EQ(query->StmtHandle(), statement);
    }
    // The database is held while prepared; its name cannot change.
    EXPECT_EQ(query->Database(), FDatabase.get());
    // The same text changes nothing; another one unprepares.
    query->SetSQL("SELECT Code FROM clientes WHERE Code <= :limite");
    EXPECT_TRUE(query->Prepared());
    query->UnPrepare();
    EXPECT_FALSE(query->Prepared());
    EXPECT_EQ(query->Database(), nullptr);

    // Without Prepare the statement lives as long as the open query.
    query->ParamByName("limite")->SetAsInteger(2);
    query->Open();
    EXPECT_TRUE(query->Prepared());
    query->Close();
    EXPECT_FALSE(query->Prepared());
    EXPECT_EQ(query->Database(), nullptr);

    query->Prepare();
    query->SetReadOnly(true);
    query->Open();
    EXPECT_FALSE(query->CanModify());
    // While the query is open it refuses each call that would change or replace the statement it
    // reads from.
    EXPECT_THROW(query->SetReadOnly(false), db::EDatabaseError);
    EXPECT_THROW(query->UnPrepare(), db::EDatabaseError);
    EXPECT_THROW(query->ExecSQL(), db::EDatabaseError);
}

// A query prepared on a database component that is closed, or freed without
// being closed, lets its statement go with the component's engine database:
// it holds nothing of it afterwards and can be freed (under AddressSanitizer
// a statement kept past its database was a use of freed memory).
TEST_F(QueryTest, PreparedQueryLetsItsStatementGoWithItsDatabase) {
    // Four rounds: the database is closed first or simply freed, with the query only prepared or
    // also open.
    for (const bool closeFirst : {true, false}) {
        for (const bool open : {false, true}) {
            SCOPED_TRACE(std::string(closeFirst ? "closed, " : "freed, ") + (open ? "open" : "prepared"));
            auto query = NewQuery("SELECT Code FROM clientes WHERE Code <= 5");
            query->Prepare();
            if (open)
                query->Open();
            if (closeFirst)
                FDatabase->Close();
            FDatabase.reset();
            // The query is looked at after its database is gone and is freed only afterwards, so
            // its own destructor must also manage without the database.
            EXPECT_FALSE(query->Active());
            EXPECT_FALSE(query->Prepared());
            EXPECT_EQ(query->Database(), nullptr);
            query.reset();

            // The round freed the fixture's database, so a new one is made for the next round and
            // for the code after the loops. The private folder is set again because it belongs to
            // the session reached through the new handle.
            FDatabase = std::make_unique<TDUVUZODatabase>(nullptr);
            FDatabase->SetDatabaseName("dados");
            FDatabase->SetDirectory(FFolder.Path());
            FDatabase->Open();
            FDatabase->Handle()->DataSession().SetPrivateDirectory(FPrivate.Path());
        }
    }
    // A query left prepared on a closed database prepares again on it.
    auto query = NewQuery("SELECT Code FROM clientes WHERE Code <= 5");
    // The query is left prepared when the database closes under it, so Open has to open the
    // database again and prepare a new statement.
    query->Prepare();
    FDatabase->Close();
    query->Open();
    EXPECT_EQ(query->RecordCount(), 5);
}

TEST_F(QueryTest, StatementKindsOfPreparedStatements) {
    struct Case {
        const char *SQL;
        TSQLStatementType Type;
    };
    // These statements are prepared but not run. That is why "clientes" can be dropped in one case
    // and indexed in a later one.
    const std::vector<Case> cases = {
        {"SELECT Code FROM clientes", stSelect},
        {"INSERT INTO clientes (Code, Name) VALUES (1000, 'X')", stInsert},
        {"UPDATE clientes SET Name = 'Y' WHERE Code = 1", stUpdate},
        {"DELETE FROM clientes WHERE Code = 1", stDelete},
        {"CREATE TABLE novo (a INTEGER)", stCreateTable},
        {"ALTER TABLE clientes ADD c INTEGER", stAlterTable},
        {"EMPTY TABLE clientes", stEmptyTable},
        {"OPTIMIZE TABLE clientes", stOptimizeTable},
        {"EXPORT TABLE clientes TO \"c.csv\"", stExportTable},
        {"IMPORT TABLE clientes FROM \"c.csv\"", stImportTable},
        {"VERIFY TABLE clientes", stVerifyTable},
        {"REPAIR TABLE clientes", stRepairTable},
        {"UPGRADE TABLE clientes", stUpgradeTable},
        {"DROP TABLE clientes", stDropTable},
        {"RENAME TABLE clientes TO outros", stRenameTable},
        {"CREATE INDEX porNome ON clientes (Name)", stCreateIndex},
        {"DROP INDEX pedidos.ByClient", stDropIndex},
        {"START TRANSACTION", stStartTransaction},
        {"ROLLBACK", stRollbackTransaction},
        {"COMMIT", stCommitTransaction},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.SQL);
        auto query = NewQuery(c.SQL);
        query->Prepare();
        EXPECT_EQ(query->SQLStatementType(), c.Type);
        query->UnPrepare();
        // The kind is that of the statement held, so it goes when the statement does.
        EXPECT_EQ(query->SQLStatementType(), stUnknown);
    }
}

// Where an error of a script says it happened.
struct ScriptError {
    // Everything stays zero or empty when no error was caught.
    uint16_t Code = 0;
    uint32_t Line = 0, Column = 0;
    std::string Message;
};

// Runs the action and returns the place and text of its engine error. With no error the test is
// marked as failed and an empty result comes back; an exception of another type passes through to
// the caller.
ScriptError ErrorOf(const std::function<void()> &Run) {
    try {
        Run();
    } catch (const EDUVUZOEngineError &e) {
        return {e.ErrorCode(), e.ErrorLine(), e.ErrorColumn(), e.what()};
    }
    ADD_FAILURE() << "no error";
    return {};
}

// The parts are placed on purpose: "a" belongs to the first statement and "b" to the last, and the
// error lies between them, inside the script's own transaction and after an empty line and a
// comment that the position must count.
const char *const FailingScript = "SELECT Code FROM clientes WHERE Code = :a;\n"
                                  "START TRANSACTION;\n"
                                  "\n"
                                  "  -- the missing table\n"
                                  "       SELECT nada.x FROM nada;\n"
                                  "SELECT Name FROM clientes WHERE Code = :b";

TEST_F(QueryTest, ScriptErrorNamesItsPlaceInTheWholeTextAndRollsBackItsTransaction) {
    auto query = NewQuery(FailingScript);
    // "b" is not set, since the script stops before the statement that uses it.
    query->ParamByName("a")->SetAsInteger(1);
    const ScriptError error = ErrorOf([&] { query->ExecSQL(); });
    // Lines and columns count from 1 over the whole script. The empty line is 3, the comment 4 and
    // the failing SELECT 5, where seven blanks put its first letter in column 8.
    EXPECT_EQ(error.Line, 5u) << error.Message;
    EXPECT_EQ(error.Column, 8u) << error.Message;
    EXPECT_NE(error.Message.find("nada"), std::string::npos) << error.Message;
    EXPECT_FALSE(query->Active());
    // The script started the transaction: it is gone.
    EXPECT_FALSE(FDatabase->InTransaction());
    // Text and parameters are the first statement's again.
    EXPECT_EQ(Trimmed(query->Text()), "SELECT Code FROM clientes WHERE Code = ?");
    ASSERT_EQ(query->ParamCount(), 1);
    EXPECT_EQ(query->Params().Items(0)->Name(), "a");
    EXPECT_EQ(query->Database(), nullptr);

    // A transaction the application started stays for its own guard.
    auto inside = NewQuery("SELECT Code FROM clientes;\nSELECT nada.x FROM nada");
    FDatabase->StartTransaction();
    // The returned place is not needed here, but ErrorOf still marks the test as failed if the
    // script runs through.
    ErrorOf([&] { inside->ExecSQL(); });
    EXPECT_TRUE(FDatabase->InTransaction());
    FDatabase->Rollback();
}

// Runs a script with an error in the middle once for each answer its error handler can give, and
// checks how far the script went and what became of the transaction.
TEST_F(QueryTest, AnswersToAFailingStatement) {
    struct Case {
        TAbortAction Answer;
        int Calls;          // how often the handler runs
        bool Raises;        // the script ends in EAbort
        int32_t LastRows;   // the rows of the last SELECT when the query opens
        bool InTransaction; // after the script
    };
    // A retry works the second time because the handler makes the table
    // (outside a transaction: its script starts none); it runs last.
    const std::string retryScript = "SELECT Code FROM clientes WHERE Code = :a;\n"
                                    "SELECT nada.x FROM nada;\n"
                                    "SELECT Name FROM clientes WHERE Code = :b";
    // aaContinue goes on to the last SELECT with the script's transaction still open. aaAbort ends
    // the script and rolls that transaction back. aaRetry runs the failed statement again, in the
    // script that has no transaction.
    const std::vector<Case> cases = {
        {aaContinue, 1, false, 1, true},
        {aaAbort, 1, true, 0, false},
        {aaRetry, 1, false, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.Answer));
        auto query = NewQuery(c.Answer == aaRetry ? retryScript : FailingScript);
        query->ParamByName("a")->SetAsInteger(1);
        int calls = 0;
        // "b" is only there when the last statement's turn comes, so it cannot be set before the
        // run as "a" is. FindParam asks first, because ParamByName raises an error for a name the
        // current statement lacks.
        query->OnGetParams = [](TDUVUZOQuery &Query) {
            if (Query.Params().FindParam("b"))
                Query.ParamByName("b")->SetAsInteger(2);
        };
        query->OnQueryError = [&](TDUVUZOQuery &, const std::exception &E, TAbortAction &Action) {
            EXPECT_NE(std::string(E.what()).find("nada"), std::string::npos);
            ++calls;
            // The missing table is made before the answer is given, so the second try succeeds and
            // the handler is called just once.
            if (c.Answer == aaRetry)
                CreateTable(*FDatabase->Handle(), "nada", {{"x", dtInteger}}, {{"", {"x"}}});
            Action = c.Answer;
        };
        // Four with aaContinue: SELECT, START TRANSACTION, the failed statement and the last
        // SELECT. Four with aaRetry: SELECT, the failed statement, its retry and the last SELECT.
        // With aaAbort only the two statements before the failure count.
        int executed = 0;
        query->AfterExecute = [&](TDUVUZOQuery &) { ++executed; };
        if (c.Raises) {
            EXPECT_THROW(query->ExecSQL(), rtl::EAbort);
            EXPECT_FALSE(query->Active());
        } else {
            query->ExecSQL();
            EXPECT_TRUE(query->Active());
            EXPECT_EQ(query->RecordCount(), c.LastRows);
            // "b" is 2, and the client with code 2 is at index 1 because the codes start at 1.
            EXPECT_EQ(query->FieldByName("Name")->AsString(), FClients[1].Name);
            query->Close();
        }
        EXPECT_EQ(calls, c.Calls);
        // Every statement run (the failed one and its retry included).
        EXPECT_EQ(executed, c.Raises ? 2 : 4);
        EXPECT_EQ(FDatabase->InTransaction(), c.InTransaction);
        // A transaction left open by one answer would make the next case start inside it.
        if (FDatabase->InTransaction())
            FDatabase->Rollback();
        EXPECT_EQ(Trimmed(query->Text()), "SELECT Code FROM clientes WHERE Code = ?");
    }
}

TEST_F(QueryTest, ScriptEndingInASelectStaysOpenOnItsResult) {
    auto query = NewQuery("START TRANSACTION;\nCOMMIT;\nSELECT Code FROM clientes WHERE Code > 30 ;  \n ");
    query->ExecSQL();
    EXPECT_TRUE(query->Active());
    // Codes 31 to 40 are left, ten rows.
    EXPECT_EQ(query->RecordCount(), 10);
    // Text goes back to the first statement even while the query stays open on the result of the
    // last one.
    EXPECT_EQ(Trimmed(query->Text()), "START TRANSACTION");
    query->Close();

    // A trailing ";" and blanks make no second statement.
    auto single = NewQuery("SELECT Code FROM clientes;   \n  ");
    single->Open();
    EXPECT_EQ(single->RecordCount(), 40);
    single->Close();

    // Opening a text that gives no rows runs it, then refuses.
    auto noRows = NewQuery("START TRANSACTION");
    try {
        noRows->Open();
        ADD_FAILURE();
    } catch (const db::EDatabaseError &e) {
        EXPECT_STREQ(e.what(), "Error creating table handle");
    }
    // The transaction shows that the statement did run before Open raised its error.
    EXPECT_TRUE(FDatabase->InTransaction());
    FDatabase->Rollback();
    EXPECT_EQ(noRows->Database(), nullptr);

    auto empty = NewQuery("");
    try {
        empty->Open();
        ADD_FAILURE();
    } catch (const db::EDatabaseError &e) {
        EXPECT_STREQ(e.what(), "No SQL statement available");
    }
}

// Moves a master table through its records and checks that the query shows the orders of each
// client, with a parameter named after the master's field and given no value of its own.
TEST_F(QueryTest, QueryFollowsItsMasterThroughUnboundParameters) {
    TDUVUZOTable master;
    master.SetDatabaseName("dados");
    master.SetTableName("clientes");
    db::TDataSource source;
    source.SetDataSet(&master);
    auto query = NewQuery("SELECT Id FROM pedidos WHERE Client = :Code ORDER BY Id");
    query->SetDataSource(&source);
    master.Open();
    query->Open();
    int visited = 0;
    while (!master.Eof()) {
        const int32_t code = master.FieldByName("Code")->AsInteger();
        std::vector<int32_t> expected, shown;
        // The orders were made with rising Ids, so this list is already in the order the query
        // sorts by.
        for (const Order &o : FOrders)
            if (o.Client == code)
                expected.push_back(o.Id);
        query->First();
        while (!query->Eof()) {
            shown.push_back(query->FieldByName("Id")->AsInteger());
            query->Next();
        }
        EXPECT_EQ(shown, expected) << code;
        // A value taken from the master does not make the parameter bound. If it did, the query
        // would stay on the first client.
        EXPECT_FALSE(query->ParamByName("Code")->Bound());
        ++visited;
        // Moving the master is enough: the query is not closed or opened in this loop.
        master.Next();
    }
    EXPECT_EQ(visited, 40);
    std::vector<db::TField *> masterFields, detailFields;
    query->GetDetailLinkFields(masterFields, detailFields);
    ASSERT_EQ(masterFields.size(), 1u);
    EXPECT_EQ(masterFields[0]->FieldName(), "Code");
    EXPECT_TRUE(detailFields.empty());

    // A bound parameter keeps its own value.
    query->Close();
    query->ParamByName("Code")->SetAsInteger(7);
    query->Open();
    // The master moves back to client 1, and the query must still show the orders of client 7.
    master.First();
    int32_t expected7 = 0;
    for (const Order &o : FOrders)
        expected7 += o.Client == 7;
    EXPECT_EQ(query->RecordCount(), expected7);

    db::TDataSource querySource;
    querySource.SetDataSet(query.get());
    // The query already follows this table, so making the table follow the query would close a
    // circle.
    EXPECT_THROW(master.SetMasterSource(&querySource), db::EDatabaseError);

    // A master without the parameter's field is refused.
    auto orphan = NewQuery("SELECT Id FROM pedidos WHERE Client = :Nenhum");
    orphan->SetDataSource(&source);
    try {
        orphan->Open();
        ADD_FAILURE();
    } catch (const db::EDatabaseError &e) {
        EXPECT_STREQ(e.what(), "Field 'Nenhum' not found");
    }
}

TEST_F(QueryTest, DatabaseNameChangeWhileHeldIsRefused) {
    auto query = NewQuery("SELECT Code FROM clientes");
    query->Prepare();
    // Changing names unprepares first, so the database is let go.
    query->SetDatabaseName("outro");
    EXPECT_FALSE(query->Prepared());
    EXPECT_EQ(query->Database(), nullptr);

    TDUVUZOTable table;
    table.SetDatabaseName("dados");
    table.SetTableName("clientes");
    table.Open();
    EXPECT_THROW(table.SetDatabaseName("outro"), db::EDatabaseError);
}

// Covers what a query can report or limit while it runs: its progress, its plan, a result saved as
// a table, a stop from the handler and a highest number of rows.
TEST_F(QueryTest, ProgressRowLimitPlanAndSavedResult) {
    auto query = NewQuery("SELECT Id, Total FROM pedidos WHERE Total >= 0 ORDER BY Total");
    std::vector<uint16_t> steps;
    query->OnQueryProgress = [&](TDUVUZOQuery &, uint16_t Percent, bool &) { steps.push_back(Percent); };
    // The plan is asked for before Open, since it is made while the statement runs.
    query->SetGeneratePlan(true);
    query->Open();
    EXPECT_EQ(query->RecordCount(), 120);
    ASSERT_FALSE(steps.empty());
    // The percentages may repeat but must not fall, and the last one is 100.
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_EQ(steps.back(), 100);
    ASSERT_FALSE(query->Plan().empty());
    EXPECT_NE(std::find_if(query->Plan().begin(), query->Plan().end(),
                           [](const std::string &Line) { return Line.find("pedidos") != std::string::npos; }),
              query->Plan().end());

    // The result goes to a table of its own.
    query->SaveToTable(FFolder.Path(), "copia");
    // The query is closed only after the save, which needs its open result. The copy is then read
    // as an ordinary table of the same folder.
    query->Close();
    TDUVUZOTable copy;
    copy.SetDatabaseName("dados");
    copy.SetTableName("copia");
    copy.Open();
    EXPECT_EQ(copy.RecordCount(), 120);
    EXPECT_EQ(copy.FieldCount(), 2);

    // Stopping the progress keeps the rows made so far.
    auto stopped = NewQuery("SELECT Id, Total FROM pedidos WHERE Total >= 0 ORDER BY Total");
    stopped->OnQueryProgress = [](TDUVUZOQuery &, uint16_t, bool &Abort) { Abort = true; };
    stopped->Open();
    // How many rows were made before the stop is not fixed, so the test asks only for fewer than
    // all 120.
    EXPECT_LT(stopped->RecordCount(), 120);

    auto limited = NewQuery("SELECT Id FROM pedidos ORDER BY Id");
    limited->SetMaxRowCount(7);
    limited->Open();
    EXPECT_EQ(limited->RecordCount(), 7);
}

TEST_F(QueryTest, DatabaseExecuteRunsOneStatementAndLeavesNoQuery) {
    TDUVUZOParams params;
    // The same parameter list serves two calls. START TRANSACTION has no ":a" and runs with the
    // list all the same, while the SELECT at the end uses its value.
    params.CreateParam(db::ftInteger, "a")->SetAsInteger(5);
    EXPECT_EQ(FDatabase->Execute("START TRANSACTION", &params), 0);
    EXPECT_TRUE(FDatabase->InTransaction());
    EXPECT_EQ(FDatabase->Execute("ROLLBACK"), 0);
    EXPECT_FALSE(FDatabase->InTransaction());
    TDUVUZOQuery query;
    // The result is handed to the caller's query, which stays open on it. With "a" at 5 the codes
    // 1 to 4 are found.
    FDatabase->Execute("SELECT Code FROM clientes WHERE Code < :a", &params, &query);
    EXPECT_TRUE(query.Active());
    EXPECT_EQ(query.RecordCount(), 4);
}

} // namespace
} // namespace engine::testing
