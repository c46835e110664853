// Joined SELECTs and whole statements against SQLite, through the
// differential harness.
#include "differential_fixture.h"

namespace engine::testing {
namespace {

// Each seed builds its own tables and six statements, and each statement runs in the engine twice,
// with and without the hint: 24 * 6 * 2 = 288 comparisons. Only the keys of the joined rows are
// compared.
TEST_F(SqlDifferential, JoinedSelectsAgreeWithSqlite) {
    for (unsigned seed = 1; seed <= 24; ++seed) {
        Generator random(seed);
        // Two or three tables.
        const unsigned count = 2 + random.Pick(2);
        std::vector<std::string> names, aliases = {"a", "b", "c"};
        // Conditions draw from this list, so it must hold only aliases that FROM declares: with
        // two tables "c" goes.
        aliases.resize(count);
        std::string data;
        for (unsigned t = 0; t < count; ++t) {
            // Names carry the seed (s3t0, s3t1) because the tables of earlier seeds are not
            // dropped here.
            names.push_back("s" + std::to_string(seed) + "t" + std::to_string(t));
            data += Make(random, names.back());
        }
        for (int statement = 0; statement < 6; ++statement) {
            // Every join reads the first table only, so that no condition
            // reads a table an outer join may miss.
            std::string engineFrom, sqliteFrom;
            // Draws come from one seeded sequence, so moving or adding one changes the later
            // statements of that seed.
            Cond where = random.Condition(aliases, 1);
            const unsigned shape = random.Pick(3);
            // Comma join: the equalities go into WHERE, one for each further table, instead of an
            // ON clause.
            if (shape == 0) {
                engineFrom = sqliteFrom = names[0] + " a";
                for (unsigned t = 1; t < count; ++t) {
                    engineFrom += ", " + names[t] + " " + aliases[t];
                    sqliteFrom += ", " + names[t] + " " + aliases[t];
                    where = AndOf(random.JoinEquality("a", aliases[t]), where);
                }
            } else if (shape == 1 || count == 3) {
                // With three tables shape 2 lands here too, as the RIGHT JOIN branch below handles
                // just two.
                engineFrom = sqliteFrom = names[0] + " a";
                for (unsigned t = 1; t < count; ++t) {
                    const char *kind = random.Pick(2) == 0 ? " LEFT JOIN " : " INNER JOIN ";
                    Cond on = random.JoinEquality("a", aliases[t]);
                    // Half of the joins get an extra ON condition on the joined table alone, a
                    // quarter one that may read both tables, and a quarter none. Under LEFT JOIN a
                    // false ON condition keeps the row of a with NULLs, where the same condition
                    // in WHERE could drop it.
                    if (random.Pick(2) == 0)
                        on = AndOf(on, random.Leaf({aliases[t]}));
                    else if (random.Pick(2) == 0)
                        on = AndOf(on, random.Leaf({"a", aliases[t]}));
                    engineFrom += kind + names[t] + " " + aliases[t] + " ON " + EngineText(on);
                    sqliteFrom += kind + names[t] + " " + aliases[t] + " ON " + Translate(on);
                }
            } else {
                const Cond on = random.JoinEquality("a", "b");
                engineFrom = names[0] + " a RIGHT OUTER JOIN " + names[1] + " b ON " + EngineText(on);
                // SQLite reads the same rows with the tables turned round.
                Cond turned = on;
                // For example, a.i = b.k becomes b.k = a.i. Only the copy is turned, and the
                // column list below still starts with a.k, so keys line up by table on both sides.
                std::swap(turned.Left, turned.Right);
                sqliteFrom = names[1] + " b LEFT JOIN " + names[0] + " a ON " + Translate(turned);
            }
            // One key per table in alias order, such as "a.k, b.k, c.k", which is why count is
            // passed as the row width.
            std::string columns;
            for (const std::string &alias : aliases)
                columns += (columns.empty() ? "" : ", ") + alias + ".k";
            const std::string engineSql = "SELECT * FROM " + engineFrom + " WHERE " + EngineText(where);
            const std::string sqliteSql = "SELECT " + columns + " FROM " + sqliteFrom + " WHERE " + Translate(where);
            const std::vector<KeyRow> expected = SqliteRows(sqliteSql, count);
            // The hint may change the plan but not the rows, so both runs are held to the same
            // expected result.
            for (const char *hint : {"", " NOJOINOPTIMIZE"}) {
                const std::string sql = engineSql + hint;
                std::vector<KeyRow> rows;
                std::string failure;
                try {
                    // The comparison below is by position and neither statement has ORDER BY, so
                    // Candidates and SqliteRows must deliver rows in the same order.
                    rows = Candidates(Prepare(sql, true));
                } catch (const EDUVUZOEngineError &e) {
                    failure = e.ErrorMessage();
                }
                // The failure text is tested first: a throw leaves rows empty, which would
                // otherwise pass when SQLite also finds nothing.
                if (failure.empty() && rows == expected)
                    continue;
                ADD_FAILURE() << "seed " << seed << "\n"
                              << data << "engine: " << sql << "\nSQLite: " << sqliteSql << "\n"
                              << failure << "\nplan:\n"
                              << PlanText() << "\nengine rows " << ::testing::PrintToString(rows) << "\nSQLite rows "
                              << ::testing::PrintToString(expected);
            }
        }
    }
}

// Whole statements through the statement object: columns with expressions,
// WHERE, joins, ORDER BY on a total order, TOP against LIMIT, IN lists and
// IN sub-selects, "?" parameters bound on both sides, live and canned
// results. Columns are compared by position (names differ); no division
// (whole numbers divide to a float here); the caller's row limit has no
// SQLite counterpart and is tested on its own.
TEST_F(SqlDifferential, StatementsAgreeWithSqlite) {
    // 60 seeds with eight statements each, run canned and live, make 960 comparisons.
    for (unsigned seed = 101; seed <= 160; ++seed) {
        Generator random(seed);
        const std::vector<std::string> names = {"q" + std::to_string(seed) + "a", "q" + std::to_string(seed) + "b"};
        const std::string data = Make(random, names[0]) + Make(random, names[1]);
        for (int statement = 0; statement < 8; ++statement) {
            const bool joined = random.Pick(3) == 0;
            std::vector<std::string> aliases = {"a"};
            std::string engineFrom = names[0] + " a", sqliteFrom = engineFrom;
            if (joined) {
                aliases.push_back("b");
                const char *kind = random.Pick(2) == 0 ? " LEFT JOIN " : " INNER JOIN ";
                const Cond on = random.JoinEquality("a", "b");
                engineFrom += kind + names[1] + " b ON " + EngineText(on);
                sqliteFrom += kind + names[1] + " b ON " + Translate(on);
            }
            std::string columns = "a.k, a.i * 2 + 1, a.f * 3, a.s";
            if (joined)
                columns += ", b.k, b.i - a.k";
            Cond where = random.Condition(aliases, 1);
            std::string engineWhere = EngineText(where), sqliteWhere = Translate(where);
            std::vector<int32_t> params;
            // A quarter of the statements get a parameter, a quarter a sub-select, and the rest
            // keep the plain WHERE.
            switch (random.Pick(4)) {
            case 0: {
                params.push_back(int32_t(random.Pick(3)));
                engineWhere = "(" + engineWhere + ") OR a.i = ?";
                // With a NULL a.i the comparison yields NULL in SQLite; coalesce makes it 0, so
                // the added term is plain true or false.
                sqliteWhere = "(" + sqliteWhere + ") OR coalesce(a.i = ?, 0)";
                break;
            }
            case 1: {
                // IN (SELECT ...) under the engine's rules: NULL finds NULL.
                const Cond inner = random.Leaf({names[1]});
                engineWhere =
                    "(" + engineWhere + ") AND a.i IN (SELECT i FROM " + names[1] + " WHERE " + EngineText(inner) + ")";
                // IS is true for two NULLs, where SQLite's own IN would yield NULL and lose the
                // row. The brackets keep an OR inside the first condition from taking in only part
                // of the AND.
                sqliteWhere = "(" + sqliteWhere + ") AND EXISTS (SELECT 1 FROM " + names[1] + " WHERE " + names[1] +
                              ".i IS a.i AND " + Translate(inner) + ")";
                break;
            }
            default:
                break;
            }
            std::string order, limit, top;
            const bool ordered = random.Pick(2) == 0;
            if (ordered) {
                // A joined row of a can repeat with several rows of b, so b.k is needed to settle
                // ties.
                order = joined ? " ORDER BY a.k DESC, b.k" : " ORDER BY a.k DESC";
                if (random.Pick(2) == 0) {
                    // TOP is drawn only for ordered statements, since without an order the engines
                    // could rightly keep different rows. The range 0 to 3 includes the empty
                    // result of TOP 0.
                    const std::string n = std::to_string(random.Pick(4));
                    top = " TOP " + n;
                    limit = " LIMIT " + n;
                }
            }
            const std::string engineSql =
                "SELECT " + columns + " FROM " + engineFrom + " WHERE " + engineWhere + order + top;
            const std::string sqliteSql =
                "SELECT " + columns + " FROM " + sqliteFrom + " WHERE " + sqliteWhere + order + limit;
            const std::vector<TextRow> expected = SqliteValues(sqliteSql, params);
            std::vector<ParamValue> bound;
            for (int32_t value : params)
                bound.push_back(IntParam(value));
            // Preparing inside the loop gives each mode its own statement, while the bound values
            // and expected rows are shared.
            for (const bool live : {false, true}) {
                std::vector<TextRow> rows;
                std::string failure;
                try {
                    PrepareText(engineSql, live);
                    TDataCursor *result = Execute(bound, true);
                    rows = RowsOf(*result);
                } catch (const EDUVUZOEngineError &e) {
                    failure = e.ErrorMessage();
                }
                // Row order counts only when the statement has ORDER BY; otherwise the rows are
                // matched regardless of position.
                if (failure.empty() && SameRows(rows, expected, ordered))
                    continue;
                ADD_FAILURE() << "seed " << seed << (live ? " live" : " canned") << "\n"
                              << data << "engine: " << engineSql << "\nSQLite: " << sqliteSql << "\nparameters "
                              << ::testing::PrintToString(params) << "\n"
                              << failure << "\nplan:\n"
                              << FPlanText << "\nengine rows " << ::testing::PrintToString(rows) << "\nSQLite rows "
                              << ::testing::PrintToString(expected);
            }
        }
    }
}

} // namespace
} // namespace engine::testing
