// Data changes against SQLite: seeded random INSERT (VALUES with "?"
// parameters, and SELECT), UPDATE (WHERE, FROM with one match per target,
// indexed keys) and DELETE (WHERE, joins), some inside START TRANSACTION ...
// ROLLBACK or COMMIT. After each statement RowsAffected equals SQLite's
// changes() and both tables equal SQLite's as multisets.
//
// Differences kept out of the generated statements, besides the harness's:
// a failing change keeps its committed intervals here, where a SQLite
// statement is atomic (no statement here fails); UPDATE ... FROM with
// several matches per target (here every match is applied in turn, the last
// one's values staying; SQLite applies one of them); the date column is
// copied but not compared (its text differs).
#include "differential_fixture.h"

namespace engine::testing {
namespace {

TEST_F(SqlDifferential, ChangesAgreeWithSqlite) {
    // A change run in both engines; false with a failure reported.
    const auto both = [this](const std::string &EngineSql, const std::string &SqliteSql,
                             const std::vector<int32_t> &Params, bool CountRows, const std::string &Context) {
        int32_t engineRows = -1;
        std::string failure;
        try {
            std::vector<ParamValue> bound;
            for (int32_t value : Params)
                bound.push_back(IntParam(value));
            PrepareText(EngineSql);
            Execute(bound);
            engineRows = FRun->RowsAffected();
        } catch (const EDUVUZOEngineError &e) {
            failure = e.what();
        }
        SqliteValues(SqliteSql, Params);
        const int32_t sqliteRows = sqlite3_changes(FDb);
        if (failure.empty() && (!CountRows || engineRows == sqliteRows))
            return true;
        ADD_FAILURE() << Context << "engine: " << EngineSql << "\nSQLite: " << SqliteSql << "\nparameters "
                      << ::testing::PrintToString(Params) << "\n"
                      << failure << "\nengine rows affected " << engineRows << ", SQLite changes " << sqliteRows;
        return false;
    };
    const auto sameTables = [this](const std::vector<std::string> &Names, const std::string &Context) {
        for (const std::string &name : Names) {
            const std::string sql = "SELECT k, i, f, s FROM " + name;
            const std::vector<TextRow> engine = Select(sql);
            const std::vector<TextRow> sqlite = SqliteValues(sql, {});
            if (SameRows(engine, sqlite, false))
                continue;
            ADD_FAILURE() << Context << "table " << name << "\nengine " << ::testing::PrintToString(engine)
                          << "\nSQLite " << ::testing::PrintToString(sqlite);
            return false;
        }
        return true;
    };
    for (unsigned seed = 201; seed <= 230; ++seed) {
        Generator random(seed);
        const std::string a = "c" + std::to_string(seed) + "a", b = "c" + std::to_string(seed) + "b";
        std::string context = "seed " + std::to_string(seed) + "\n" + Make(random, a) + Make(random, b);
        // New keys never meet old ones. A row's key is a small number (a
        // first key, under 128) plus 128 times a set of step bits: a step
        // that copies rows (INSERT ... SELECT) adds its own bit, one that
        // moves keys (UPDATE SET k) its bit eleven places up. A copy of a
        // copy, or a moved row, then never lands on a key another step made.
        int32_t nextKey = 100;
        const auto stepBit = [](int Bit) { return std::to_string(int32_t(128) << Bit); };
        int transaction = 0; // statements left in an open transaction
        bool ok = true;
        for (int step = 0; step < 10 && ok; ++step) {
            std::string engineSql, sqliteSql;
            std::vector<int32_t> params;
            const Cond whereA = random.Condition({"a"}, 1);
            switch (random.Pick(8)) {
            case 0: {
                const JoinValue i = random.Value(Types[0]);
                const JoinValue f = random.Value(Types[1]);
                const JoinValue s = random.Value(Types[2]);
                params.push_back(nextKey++);
                std::string iText = "?";
                if (std::holds_alternative<int32_t>(i))
                    params.push_back(std::get<int32_t>(i));
                else
                    iText = "NULL";
                engineSql = "INSERT INTO " + a + " (k, i, f, s) VALUES (?, " + iText + ", " + Literal(f) + ", " +
                            Literal(s) + ")";
                sqliteSql = engineSql;
                break;
            }
            case 1: {
                const Cond whereB = random.Condition({"b"}, 1);
                const std::string source = random.Pick(2) == 0 ? b + " b" : a + " b";
                engineSql = "INSERT INTO " + a + " SELECT b.k + " + stepBit(step) + ", b.i, b.f, b.s, b.d FROM " +
                            source + " WHERE " + EngineText(whereB);
                sqliteSql = "INSERT INTO " + a + " SELECT b.k + " + stepBit(step) + ", b.i, b.f, b.s, b.d FROM " +
                            source + " WHERE " + Translate(whereB);
                break;
            }
            case 2:
                engineSql = "UPDATE " + a + " a SET i = i + 1, f = a.f * 2, s = 'ab' WHERE " + EngineText(whereA);
                sqliteSql = "UPDATE " + a + " AS a SET i = i + 1, f = a.f * 2, s = 'ab' WHERE " + Translate(whereA);
                break;
            case 3:
                // Indexed keys: the primary key, and i when the table indexes it.
                engineSql = "UPDATE " + a + " a SET k = k + " + stepBit(step + 11) + ", i = a.i - 1 WHERE " +
                            EngineText(whereA);
                sqliteSql = "UPDATE " + a + " AS a SET k = k + " + stepBit(step + 11) + ", i = a.i - 1 WHERE " +
                            Translate(whereA);
                break;
            case 4: {
                // One match per target: b's key.
                const Cond where = random.Condition({"a", "b"}, 1);
                engineSql = "UPDATE " + a + " a SET s = b.s, i = b.i + a.i FROM " + a + " a, " + b +
                            " b WHERE a.k = b.k AND " + EngineText(where);
                sqliteSql = "UPDATE " + a + " AS a SET s = b.s, i = b.i + a.i FROM " + b +
                            " AS b WHERE a.k = b.k AND " + Translate(where);
                break;
            }
            case 5:
                engineSql = "DELETE FROM " + a + " a WHERE " + EngineText(whereA);
                sqliteSql = "DELETE FROM " + a + " AS a WHERE " + Translate(whereA);
                break;
            case 6: {
                const Cond on = random.JoinEquality("a", "b");
                const Cond where = random.Condition({"a", "b"}, 1);
                engineSql = "DELETE FROM " + a + " a INNER JOIN " + b + " b ON " + EngineText(on) + " WHERE " +
                            EngineText(where);
                sqliteSql = "DELETE FROM " + a + " WHERE k IN (SELECT a.k FROM " + a + " a INNER JOIN " + b + " b ON " +
                            Translate(on) + " WHERE " + Translate(where) + ")";
                break;
            }
            default: {
                const Cond where = random.Condition({"a"}, 1);
                params.push_back(int32_t(random.Pick(3)));
                engineSql = "UPDATE " + a + " a SET f = ? WHERE " + EngineText(where);
                sqliteSql = "UPDATE " + a + " AS a SET f = ? WHERE " + Translate(where);
                break;
            }
            }
            if (transaction == 0 && random.Pick(4) == 0) {
                ok = both("START TRANSACTION", "BEGIN", {}, false, context);
                transaction = 1 + int(random.Pick(3));
                context += "START TRANSACTION\n";
            }
            ok = ok && both(engineSql, sqliteSql, params, true, context);
            context += engineSql + "\n";
            if (ok && transaction > 0 && --transaction == 0) {
                const bool commit = random.Pick(2) == 0;
                ok = both(commit ? "COMMIT" : "ROLLBACK", commit ? "COMMIT" : "ROLLBACK", {}, false, context);
                context += commit ? "COMMIT\n" : "ROLLBACK\n";
            }
            ok = ok && sameTables({a, b}, context);
        }
        if (transaction > 0) {
            both("ROLLBACK", "ROLLBACK", {}, false, context);
            sameTables({a, b}, context + "ROLLBACK\n");
        }
    }
}

} // namespace
} // namespace engine::testing
