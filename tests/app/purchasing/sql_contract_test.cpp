// What the desk's statements and scripts rely on of the SQL engine, run
// through the query component on a database in a temporary folder, with the
// literals written by the desk's literal module: scripts of statements ended
// by ";" run in order and stop at the first failing one, "=null" selects what
// "is null" selects, a doubled quote reads one, and dates, times and numbers
// written as the desk writes them read back as they were.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/purchasing/sql_literals.h"
#include "engine/components/components_runtime.h"
#include "engine/components/database_component.h"
#include "engine/components/query_component.h"
#include "engine/components/table_component.h"
#include "engine/storage/errors/engine_error.h"
#include "temp_folder.h"

namespace app {
namespace {

using engine::TDUVUZOQuery;

// Each test starts on an empty database in its own folder and creates its tables through Run. Rows
// turns a select into lines of text, so an expected result can be written as a plain list.
class SqlContract : public ::testing::Test {
protected:
    void SetUp() override {
        FDatabase = std::make_unique<engine::TDUVUZODatabase>(nullptr);
        FDatabase->SetDatabaseName("dados");
        FDatabase->SetDirectory(FFolder.Path());
        FDatabase->Open();
    }
    // Destroys the database while the runtime and the folder it works in still exist.
    void TearDown() override { FDatabase.reset(); }

    // Takes one statement or a whole script. An engine error passes through to the caller, which
    // the test of failing scripts relies on.
    void Run(const std::string &Sql) {
        TDUVUZOQuery query;
        query.SetDatabaseName("dados");
        query.SetSQL(Sql);
        query.ExecSQL();
    }

    // Each row's columns joined by "|", a null written "null".
    std::vector<std::string> Rows(const std::string &Sql) {
        TDUVUZOQuery query;
        query.SetDatabaseName("dados");
        query.SetSQL(Sql);
        query.Open();
        std::vector<std::string> rows;
        for (query.First(); !query.Eof(); query.Next()) {
            std::string row;
            for (int i = 0; i < query.FieldCount(); ++i) {
                db::TField *field = query.Fields(i);
                // Null is asked for first so that it can be told from an empty text or a zero. The
                // separator goes before every column but the first, as in "11|a".
                row += (i > 0 ? "|" : "") + (field->IsNull() ? std::string("null") : field->AsString());
            }
            rows.push_back(row);
        }
        return rows;
    }

    engine::TComponentsRuntime FRuntime;
    testsupport::TempFolder FFolder;
    std::unique_ptr<engine::TDUVUZODatabase> FDatabase;
};

using Lines = std::vector<std::string>;

TEST_F(SqlContract, ScriptStatementsRunInOrder) {
    Run("create table t (n integer, s char(10))");
    // The order can be read from the result: 1 becomes 11 before the second row exists, so that
    // row misses the addition, and its 2 then becomes 1. In another order the numbers would
    // differ.
    Run("insert into t (n,s) values (1,'a');\n"
        "update t set n=n+10;\n"
        "insert into t (n,s) values (2,'b');\n"
        "update t set n=n-1 where s='b'");
    EXPECT_EQ(Rows("select n,s from t order by s"), (Lines{"11|a", "1|b"}));
}

TEST_F(SqlContract, ScriptStopsAtTheFirstFailingStatement) {
    Run("create table t (n integer)");
    struct Case {
        const char *Script;
        Lines After;
    };
    const Case cases[] = {
        // The second statement names no table; the third never runs.
        {"insert into t (n) values (1);\ninsert into nosuch (n) values (2);\ninsert into t (n) values (3);", {"1"}},
        // The second does not parse.
        {"insert into t (n) values (4);\ninsert into t (n) valuez (5);\ninsert into t (n) values (6)", {"1", "4"}},
    };
    // Both cases share one table, so the second list still holds the 1 of the first. What ran
    // before the failing statement stays, as no transaction surrounds these scripts; undoing it
    // takes one, as the script runner uses.
    for (const Case &c : cases) {
        EXPECT_THROW(Run(c.Script), engine::EDUVUZOEngineError) << c.Script;
        // In the second case the 4 is stored although a later statement does not parse, so a
        // script is not checked as a whole before it starts.
        EXPECT_EQ(Rows("select n from t order by n"), c.After) << c.Script;
    }
}

TEST_F(SqlContract, JoinsOrderedByAliasesAndSumsUnderAnAlias) {
    Run("create table compra (numero integer, emissao date, codigo integer);"
        "create table compra1 (numero integer, refnfe char(20), codigo integer, qtde float)");
    Run("insert into compra (numero,emissao,codigo) values (1,'2024-03-05',10);"
        "insert into compra (numero,emissao,codigo) values (2,'2024-01-02',20);"
        "insert into compra1 (numero,refnfe,codigo,qtde) values (1,'B',100,1.5);"
        "insert into compra1 (numero,refnfe,codigo,qtde) values (1,'A',101,2);"
        "insert into compra1 (numero,refnfe,codigo,qtde) values (2,'A',102,null)");
    // Both sort names are plain result names, without a table. The two rows with refnfe A come
    // first, ordered between themselves by date, and B comes last.
    EXPECT_EQ(Rows("select compra.emissao,compra.codigo fornecedor,compra1.refnfe refnfe,compra1.codigo produto "
                   "from compra1,compra where compra.numero=compra1.numero order by refnfe,emissao"),
              (Lines{"02/01/2024|20|A|102", "05/03/2024|10|A|101", "05/03/2024|10|B|100"}));
    // 1.5 plus 2, read back as text with a decimal comma.
    EXPECT_EQ(Rows("select sum(qtde) total from compra1 where numero=1"), Lines{"3,5"});
    // The one matching row has a null quantity, and the sum of nothing but nulls is null, not 0.
    // Code reading such a total has to allow for that.
    EXPECT_EQ(Rows("select sum(qtde) total from compra1 where numero=2"), Lines{"null"});
}

TEST_F(SqlContract, EqualsNullSelectsWhatIsNullSelects) {
    Run("create table t (n integer, qtde float)");
    // Row 1 is given a null and row 4 leaves the column out; both must count as null.
    Run("insert into t (n,qtde) values (1,null);insert into t (n,qtde) values (2,0);"
        "insert into t (n,qtde) values (3,5);insert into t (n) values (4)");
    EXPECT_EQ(Rows("select n from t where qtde is null order by n"), (Lines{"1", "4"}));
    // Standard SQL would select no row here, since a comparison with null is not true. The desk's
    // statements depend on this engine treating it as "is null".
    EXPECT_EQ(Rows("select n from t where qtde=null order by n"), (Lines{"1", "4"}));
    // The reverse does not hold: a zero is not taken for null, nor a null for zero.
    EXPECT_EQ(Rows("select n from t where qtde=0 order by n"), (Lines{"2"}));
}

TEST_F(SqlContract, LiteralsOfTheDeskReadBackAsWritten) {
    Run("create table t (n integer, s char(10))");
    struct Case {
        int Code;
        const char *Value, *Stored;
    };
    // The literal is cut to 10 characters and a line break becomes blanks: "RUA A", two blanks and
    // "CAS" make 10. The cut counts an apostrophe once, before it is doubled for the statement, so
    // "x'); delet" is stored at its full 10. Two apostrophes in the value stay two.
    const Case cases[] = {
        {1, "D'AVILA", "D'AVILA"},
        {2, "RUA A\r\nCASA", "RUA A  CAS"},
        {3, "ABCDEFGHIJKLMNO", "ABCDEFGHIJ"},
        {4, "x'); delete from t; --", "x'); delet"},
        {5, "O''NEIL", "O''NEIL"},
    };
    for (const Case &c : cases)
        Run("insert into t (n,s) values (" + std::to_string(c.Code) + "," + sqlString(c.Value, 10) + ")");
    // A second loop, after all the inserts, so that a literal that broke out of its quotes and
    // deleted rows would be noticed in the earlier codes as well.
    for (const Case &c : cases) {
        // The stored text, written as a literal again, must find its own row and no other.
        EXPECT_EQ(Rows("select n from t where s=" + sqlString(c.Stored, 10)), Lines{std::to_string(c.Code)}) << c.Value;
        EXPECT_EQ(Rows("select s from t where n=" + std::to_string(c.Code)), Lines{c.Stored}) << c.Value;
    }
    EXPECT_EQ(Rows("select n from t where s='D''AVILA'"), Lines{"1"}) << "'' reads one apostrophe";
}

TEST_F(SqlContract, FilterLiteralsMatchTheStoredText) {
    Run("create table t (n integer, s char(20))");
    Run("insert into t (n,s) values (1," + sqlString("O'NEIL", 20) + ");insert into t (n,s) values (2," +
        sqlString("O'NEIL SA", 20) + ");insert into t (n,s) values (3,'ONEIL')");
    engine::TDUVUZOTable table;
    table.SetDatabaseName("dados");
    table.SetTableName("t");
    struct Case {
        std::string Filter;
        Lines Codes;
    };
    // The equality finds code 1 alone, and the pattern also takes "O'NEIL SA"; "ONEIL" matches
    // neither. In the last case the quotes must stay part of the text: were they to end it, n>0
    // would let all three rows through.
    const Case cases[] = {
        {"s=" + filterString("O'NEIL"), {"1"}},
        {"s like " + filterString("O'NEIL%"), {"1", "2"}},
        {"s=" + filterString("x' or n>0 or s='"), {}},
    };
    for (const Case &c : cases) {
        // The table is reused, so it is closed before the filter changes and opened again to read
        // under the new one.
        table.Close();
        table.SetFilter(c.Filter);
        table.SetFilteredValue(true);
        table.Open();
        Lines codes;
        for (table.First(); !table.Eof(); table.Next())
            codes.push_back(table.FieldByName("n")->AsString());
        EXPECT_EQ(codes, c.Codes) << c.Filter;
    }
}

TEST_F(SqlContract, DateTimeAndNumberLiterals) {
    Run("create table t (n integer, d date, h time, v float)");
    // A date-time counts days, so day + 1 below is 2024-03-06. The time has no milliseconds, as
    // its literal is written down to the second.
    const rtl::TDateTime day = rtl::EncodeDate(2024, 3, 5), time = rtl::EncodeTime(18, 30, 15, 0);
    Run("insert into t (n,d,h,v) values (1," + sqlDate(day) + "," + sqlTime(time) + "," + numerosql(-0.5) + ");" +
        "insert into t (n,d,h,v) values (2," + sqlDate(day + 1) + "," + sqlTime(time) + "," +
        numerosql(1234567.123456) + ")");
    EXPECT_EQ(Rows("select n from t where d='2024-03-05'"), Lines{"1"});
    EXPECT_EQ(Rows("select n from t where d>'2024-03-05'"), Lines{"2"});
    EXPECT_EQ(Rows("select n from t where h='18:30:15' order by n"), (Lines{"1", "2"}));
    TDUVUZOQuery query;
    query.SetDatabaseName("dados");
    query.SetSQL("select n,d,h,v from t order by n");
    query.Open();
    // A date is a whole number of days and compares exactly. A time is a fraction of a day, so the
    // next check allows 1e-9 of a day, under a tenth of a millisecond.
    EXPECT_EQ(query.FieldByName("d")->AsDateTime(), day);
    EXPECT_NEAR(query.FieldByName("h")->AsDateTime(), time, 1e-9);
    EXPECT_EQ(query.FieldByName("v")->AsFloat(), -0.5);
    query.Next();
    // The literal keeps five decimals, rounding 1234567.123456 up to 1234567.12346. A value with
    // more decimals does not read back unchanged.
    EXPECT_EQ(query.FieldByName("v")->AsFloat(), 1234567.12346);
}

} // namespace
} // namespace app
