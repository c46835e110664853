// CREATE TABLE and DROP TABLE, with and without IF [NOT] EXISTS, against
// SQLite: seeded runs of statements over a few names, after each of which
// both engines agree on whether it failed, on the tables the database holds,
// on each table's columns, and on each new table being empty.
//
// Listed difference, kept out of the statements: here the first index a
// CREATE TABLE declares is the primary one, so a PRIMARY KEY after a UNIQUE
// column would be a secondary index without a name, which no table takes;
// SQLite makes it the primary key.
#include <set>

#include "differential_fixture.h"
#include "engine/storage/text/text_routines.h"

namespace engine::testing {
namespace {

// Column types both dialects read alike.
const char *const ColumnTypes[] = {"INTEGER", "FLOAT", "CHAR(4)", "DATE"};
const char *const ColumnLetters[] = {"i", "f", "s", "d"};
const char *const TableNames[] = {"ta", "tb", "tc"};

class SqlDifferentialTables : public SqlDifferential {
protected:
    // A CREATE TABLE or DROP TABLE statement; now and then one that fails
    // in both (a column named twice). PRIMARY KEY only as the first index.
    std::string Statement(Generator &Random) {
        const std::string name = Random.Any(TableNames);
        if (Random.Pick(3) == 0)
            return std::string("DROP TABLE ") + (Random.Pick(2) == 0 ? "IF EXISTS " : "") + name;
        std::string text = std::string("CREATE TABLE ") + (Random.Pick(2) == 0 ? "IF NOT EXISTS " : "") + name + " (";
        const unsigned count = 1 + Random.Pick(4);
        bool keyed = false;
        for (unsigned c = 0; c < count; ++c) {
            text += c == 0 ? "" : ", ";
            text +=
                std::string(Random.Pick(8) == 0 ? ColumnLetters[0] : ColumnLetters[c]) + " " + Random.Any(ColumnTypes);
            if (Random.Pick(4) == 0)
                text += " NOT NULL";
            const unsigned key = Random.Pick(5);
            if (key == 0 && !keyed) {
                text += " PRIMARY KEY";
                keyed = true;
            } else if (key == 1) {
                text += " UNIQUE";
                keyed = true;
            }
        }
        return text + ")";
    }

    std::set<std::string> EngineTables() {
        std::vector<std::string> files;
        Database().ListTableNames(files);
        std::set<std::string> names;
        for (const std::string &file : files)
            names.insert(RemoveFileExtension(file, Engine().DataExtension()));
        return names;
    }

    std::set<std::string> SqliteTables() {
        std::set<std::string> names;
        for (const TextRow &row : SqliteValues("SELECT name FROM sqlite_master WHERE type = 'table'", {}))
            names.insert(row[0]);
        return names;
    }

    std::vector<std::string> SqliteColumns(const std::string &Table) {
        std::vector<std::string> names;
        for (const TextRow &row : SqliteValues("SELECT name FROM pragma_table_info('" + Table + "')", {}))
            names.push_back(row[0]);
        return names;
    }

    std::vector<std::string> EngineColumns(const std::string &Table) {
        std::unique_ptr<TDataCursor> cursor = NewCursor(Table);
        cursor->OpenCursor();
        return ColumnNames(*cursor);
    }
};

TEST_F(SqlDifferentialTables, CreateAndDropAgreeWithSqlite) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        Generator random(seed);
        std::string history;
        for (int step = 0; step < 12; ++step) {
            const std::string sql = Statement(random);
            history += sql + "\n";
            bool failed = false;
            std::string failure;
            try {
                PrepareText(sql);
                Execute();
            } catch (const EDUVUZOEngineError &e) {
                failed = true;
                failure = std::to_string(e.ErrorCode()) + " " + e.ErrorMessage();
            }
            FRun.reset();
            char *sqliteError = nullptr;
            const bool sqliteFailed = sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &sqliteError) != SQLITE_OK;
            const std::string sqliteMessage = sqliteError != nullptr ? sqliteError : "";
            sqlite3_free(sqliteError);
            const std::set<std::string> tables = EngineTables();
            bool same = failed == sqliteFailed && tables == SqliteTables();
            for (const std::string &table : tables) {
                if (!same)
                    break;
                same = EngineColumns(table) == SqliteColumns(table) && Select("SELECT * FROM " + table).empty() &&
                       SqliteValues("SELECT * FROM " + table, {}).empty();
                FRun.reset();
            }
            if (!same) {
                ADD_FAILURE() << "seed " << seed << "\n"
                              << history << "engine: " << (failed ? failure : "done")
                              << "\nSQLite: " << (sqliteFailed ? sqliteMessage : "done") << "\nengine tables "
                              << ::testing::PrintToString(tables) << "\nSQLite tables "
                              << ::testing::PrintToString(SqliteTables());
                break;
            }
        }
        for (const char *name : TableNames) {
            Exec(std::string("DROP TABLE IF EXISTS ") + name);
            PrepareText(std::string("DROP TABLE IF EXISTS ") + name);
            Execute();
            FRun.reset();
        }
    }
}

} // namespace
} // namespace engine::testing
