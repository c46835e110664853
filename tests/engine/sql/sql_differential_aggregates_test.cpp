// Grouping, aggregates, HAVING, DISTINCT, TOP and the set operations
// against SQLite, through the differential harness.
//
// Differences kept out of the generated statements, besides the harness's:
// - MIN, MAX and ORDER BY of texts read only lower-case texts: 'B' against
//   'a' is a question of the locale's collation, not of this code.
// - AVG of whole numbers divides as integers here; SQLite's side is SUM
//   divided by COUNT.
// - INTERSECT ALL and EXCEPT ALL are not in SQLite: each side's rows are
//   numbered per value with ROW_NUMBER() and the numbered rows intersected
//   or subtracted.
// - STDDEV is the sample deviation from the sum of squares; SQLite gives
//   the variance, whose square root is taken here.
// - LIST gives its items in no set order: both sides' items are compared
//   sorted.
// - DISTINCT with GROUP BY over columns it does not select is refused by
//   the parser (GROUP BY names result columns only), so it is not generated.
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "differential_fixture.h"

namespace engine::testing {
namespace {

// How a result column is read on the SQLite side before comparing.
enum class Post { None, Date, List, StdDev };

struct Column {
    std::string Engine, Sqlite;
    Post How = Post::None;
};

struct Comparison {
    std::string Engine, Sqlite;
    std::vector<Post> Posts;
    bool Ordered = false;
};

std::string ItemsSorted(const std::string &List) {
    if (List == "NULL")
        return List;
    std::vector<std::string> items;
    std::string item;
    for (char c : List) {
        if (c == ',') {
            items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    items.push_back(item);
    std::sort(items.begin(), items.end());
    std::string joined;
    for (const std::string &each : items)
        joined += (joined.empty() ? "" : ",") + each;
    return joined;
}

// The texts the columns of Row stand for, as the engine writes them.
void Normalize(TextRow &Row, const std::vector<Post> &Posts, bool Sqlite) {
    for (size_t c = 0; c < Row.size() && c < Posts.size(); ++c) {
        std::string &value = Row[c];
        if (value == "NULL")
            continue;
        switch (Posts[c]) {
        case Post::Date:
            if (Sqlite)
                value = std::to_string(DayNumber(value));
            break;
        case Post::List:
            value = ItemsSorted(value);
            break;
        case Post::StdDev:
            if (Sqlite) {
                std::ostringstream text;
                text << std::sqrt(std::max(0.0, std::strtod(value.c_str(), nullptr)));
                value = text.str();
            }
            break;
        case Post::None:
            break;
        }
    }
}

class SqlAggregatesDifferential : public SqlDifferential {
protected:
    // Runs both sides; a difference or an engine error is a failure that
    // shows the data, both statements, both results and the plan.
    void Compare(const Comparison &S, const std::string &Data, unsigned Seed) {
        std::vector<TextRow> expected = SqliteValues(S.Sqlite, {});
        for (TextRow &row : expected) {
            Normalize(row, S.Posts, true);
            for (std::string &value : row) {
                // Floats as the engine's rows are read: six digits.
                char *end = nullptr;
                const double number = std::strtod(value.c_str(), &end);
                if (value.find('.') != std::string::npos && end != value.c_str() && *end == '\0') {
                    std::ostringstream text;
                    text << number;
                    value = text.str();
                }
            }
        }
        std::vector<TextRow> rows;
        std::string failure;
        try {
            PrepareText(S.Engine);
            rows = RowsOf(*Execute({}, true));
        } catch (const EDUVUZOEngineError &e) {
            failure = e.ErrorMessage();
        }
        for (TextRow &row : rows)
            Normalize(row, S.Posts, false);
        if (failure.empty() && SameRows(rows, expected, S.Ordered, 1e-5))
            return;
        ADD_FAILURE() << "seed " << Seed << "\n"
                      << Data << "engine: " << S.Engine << "\nSQLite: " << S.Sqlite << "\n"
                      << failure << "\nplan:\n"
                      << FPlanText << "\nengine rows " << ::testing::PrintToString(rows) << "\nSQLite rows "
                      << ::testing::PrintToString(expected);
    }

    // A WHERE condition on alias a for both sides; with LowerTexts the
    // rows whose text is 'B' are left out.
    static std::pair<std::string, std::string> Where(Generator &Random, bool LowerTexts) {
        Cond where = Random.Condition({"a"}, 1);
        if (LowerTexts) {
            Cond lower;
            lower.Of = Kind::Text;
            lower.Left = "a.s";
            lower.Operator = "<>";
            lower.Right = "'B'";
            where = AndOf(lower, where);
        }
        return {EngineText(where), Translate(where)};
    }
};

// The columns a statement may group by, with how each reads back.
struct GroupColumn {
    const char *Name;
    Post How;
    // Orders the same way in both engines.
    bool Orderable;
};
const GroupColumn GroupColumns[] = {
    {"i", Post::None, true},
    {"s", Post::None, false},
    {"d", Post::Date, true},
    {"f", Post::None, true},
};

TEST_F(SqlAggregatesDifferential, GroupedAggregatesAgreeWithSqlite) {
    for (unsigned seed = 201; seed <= 250; ++seed) {
        Generator random(seed);
        const std::string table = "g" + std::to_string(seed);
        const std::string data = Make(random, table);
        for (int statement = 0; statement < 5; ++statement) {
            // One to three distinct grouping columns.
            std::vector<const GroupColumn *> groups;
            const unsigned wanted = 1 + random.Pick(3);
            while (groups.size() < wanted) {
                const GroupColumn &pick = random.Any(GroupColumns);
                if (std::find(groups.begin(), groups.end(), &pick) == groups.end())
                    groups.push_back(&pick);
            }
            std::vector<Column> columns;
            std::string engineGroup, sqliteGroup;
            bool orderable = true;
            for (const GroupColumn *group : groups) {
                columns.push_back({std::string("a.") + group->Name, std::string("a.") + group->Name, group->How});
                engineGroup += (engineGroup.empty() ? "" : ", ") + std::string(group->Name);
                sqliteGroup += (sqliteGroup.empty() ? "" : ", ") + std::string("a.") + group->Name;
                orderable = orderable && group->Orderable;
            }
            static const char *const countable[] = {"i", "f", "s", "d"};
            const std::string counted = random.Any(countable);
            const std::vector<Column> aggregates = {
                {"COUNT(*)", "COUNT(*)"},
                {std::string("COUNT(a.") + counted + ")", std::string("COUNT(a.") + counted + ")"},
                {"SUM(a.i)", "SUM(a.i)"},
                {"SUM(a.f)", "SUM(a.f)"},
                {"MIN(a.i)", "MIN(a.i)"},
                {"MAX(a.f)", "MAX(a.f)"},
                {"MIN(a.d)", "MIN(a.d)", Post::Date},
                {"MAX(a.d)", "MAX(a.d)", Post::Date},
                {"MIN(a.s)", "MIN(a.s)"},
                {"MAX(a.s)", "MAX(a.s)"},
                {"AVG(a.f)", "AVG(a.f)"},
                {"AVG(a.i)", "SUM(a.i) / COUNT(a.i)"},
            };
            std::vector<size_t> chosen;
            for (size_t i = 0; i < aggregates.size(); ++i)
                if (random.Pick(2) == 0)
                    chosen.push_back(i);
            if (chosen.empty())
                chosen.push_back(0);
            for (size_t i : chosen)
                columns.push_back(aggregates[i]);
            // HAVING on one of the selected aggregates, with a comparison
            // that reads NULL as false on both sides.
            std::string engineHaving, sqliteHaving;
            if (random.Pick(2) == 0) {
                const Column &on = aggregates[chosen[random.Pick(unsigned(chosen.size()))]];
                if (on.How == Post::None && on.Engine.find("a.s") == std::string::npos) {
                    static const char *const comparisons[] = {">", "<", ">=", "="};
                    const std::string comparison = random.Any(comparisons);
                    const std::string constant = on.Engine.find("a.f") != std::string::npos ? "1.5" : "1";
                    engineHaving = " HAVING " + on.Engine + " " + comparison + " " + constant;
                    sqliteHaving = " HAVING " + on.Sqlite + " " + comparison + " " + constant;
                }
            }
            // TOP only over a total order: the grouping columns, ordered.
            std::string engineTail, sqliteTail;
            bool ordered = false;
            if (orderable && random.Pick(2) == 0) {
                const char *direction = random.Pick(2) == 0 ? " DESC" : "";
                std::string order;
                for (size_t g = 0; g < groups.size(); ++g)
                    order += (g == 0 ? "" : ", ") + std::to_string(g + 1) + direction;
                const std::string n = std::to_string(random.Pick(4));
                engineTail = " ORDER BY " + order + " TOP " + n;
                sqliteTail = " ORDER BY " + order + " LIMIT " + n;
                ordered = true;
            }
            const auto [engineWhere, sqliteWhere] = Where(random, true);
            Comparison s;
            std::string engineColumns, sqliteColumns;
            for (const Column &column : columns) {
                engineColumns += (engineColumns.empty() ? "" : ", ") + column.Engine;
                sqliteColumns += (sqliteColumns.empty() ? "" : ", ") + column.Sqlite;
                s.Posts.push_back(column.How);
            }
            s.Engine = "SELECT " + engineColumns + " FROM " + table + " a WHERE " + engineWhere + " GROUP BY " +
                       engineGroup + engineHaving + engineTail;
            s.Sqlite = "SELECT " + sqliteColumns + " FROM " + table + " a WHERE " + sqliteWhere + " GROUP BY " +
                       sqliteGroup + sqliteHaving + sqliteTail;
            s.Ordered = ordered;
            Compare(s, data, seed);
        }
        // The whole table as one row: every COUNT 0 and the rest NULL when
        // nothing passes.
        const auto [engineWhere, sqliteWhere] = Where(random, true);
        Compare({"SELECT COUNT(*), COUNT(a.i), SUM(a.f), MIN(a.s), MAX(a.d), AVG(a.f) FROM " + table + " a WHERE " +
                     engineWhere,
                 "SELECT COUNT(*), COUNT(a.i), SUM(a.f), MIN(a.s), MAX(a.d), AVG(a.f) FROM " + table + " a WHERE " +
                     sqliteWhere,
                 {Post::None, Post::None, Post::None, Post::None, Post::Date, Post::None}},
                data, seed);
    }
}

// DISTINCT rows, alone and with TOP over a total order of what they select.
TEST_F(SqlAggregatesDifferential, DistinctRowsAgreeWithSqlite) {
    for (unsigned seed = 301; seed <= 340; ++seed) {
        Generator random(seed);
        const std::string table = "d" + std::to_string(seed);
        const std::string data = Make(random, table);
        for (int statement = 0; statement < 3; ++statement) {
            const bool withText = random.Pick(2) == 0;
            const std::string columns = withText ? "a.i, a.s" : "a.i, a.d";
            const auto [engineWhere, sqliteWhere] = Where(random, false);
            Comparison s{"SELECT DISTINCT " + columns + " FROM " + table + " a WHERE " + engineWhere,
                         "SELECT DISTINCT " + columns + " FROM " + table + " a WHERE " + sqliteWhere,
                         {Post::None, withText ? Post::None : Post::Date}};
            if (!withText && random.Pick(2) == 0) {
                const std::string n = std::to_string(random.Pick(4));
                s.Engine += " ORDER BY 2 DESC, 1 TOP " + n;
                s.Sqlite += " ORDER BY 2 DESC, 1 LIMIT " + n;
                s.Ordered = true;
            }
            Compare(s, data, seed);
        }
    }
}

// Chains of UNION, UNION ALL, INTERSECT, EXCEPT and the ALL forms of the
// last two over three tables, applied left to right in both engines.
TEST_F(SqlAggregatesDifferential, SetOperationsAgreeWithSqlite) {
    struct Operator {
        const char *Engine;
        // SQLite's operator; empty for the ALL forms it lacks.
        const char *Sqlite;
        const char *Numbered;
    };
    static const Operator operators[] = {
        {"UNION", "UNION", ""},   {"UNION ALL", "UNION ALL", ""},     {"INTERSECT", "INTERSECT", ""},
        {"EXCEPT", "EXCEPT", ""}, {"INTERSECT ALL", "", "INTERSECT"}, {"EXCEPT ALL", "", "EXCEPT"},
    };
    for (unsigned seed = 401; seed <= 450; ++seed) {
        Generator random(seed);
        std::vector<std::string> tables;
        std::string data;
        for (const char *suffix : {"x", "y", "z"}) {
            tables.push_back("m" + std::to_string(seed) + suffix);
            data += Make(random, tables.back());
        }
        for (int statement = 0; statement < 4; ++statement) {
            // Texts ride along unordered; ordered results select no text.
            const bool ordered = random.Pick(3) == 0;
            static const char *const shapes[] = {"i", "i, s", "s, d", "f, i", "d"};
            static const char *const orderedShapes[] = {"i", "f, i", "d, i"};
            const std::string shape = ordered ? random.Any(orderedShapes) : random.Any(shapes);
            std::vector<std::string> names;
            std::vector<Post> posts;
            for (size_t start = 0; start < shape.size();) {
                const size_t comma = shape.find(", ", start);
                names.push_back(shape.substr(start, comma - start));
                posts.push_back(names.back() == "d" ? Post::Date : Post::None);
                start = comma == std::string::npos ? shape.size() : comma + 2;
            }
            std::string partition;
            for (size_t c = 0; c < names.size(); ++c)
                partition += (c == 0 ? "" : ", ") + std::string("c") + std::to_string(c + 1);
            auto member = [&](const std::string &Table, bool Sqlite, const std::string &Where) {
                std::string list;
                for (size_t c = 0; c < names.size(); ++c) {
                    list += (c == 0 ? "" : ", ") + std::string("a.") + names[c];
                    if (Sqlite)
                        list += " AS c" + std::to_string(c + 1);
                }
                return "SELECT " + list + " FROM " + Table + " a WHERE " + Where;
            };
            const unsigned count = 2 + random.Pick(2);
            std::string engineSql, sqliteSql;
            for (unsigned m = 0; m < count; ++m) {
                const std::string &table = tables[random.Pick(3)];
                const auto [engineWhere, sqliteWhere] = Where(random, false);
                const std::string engineMember = member(table, false, engineWhere);
                const std::string sqliteMember = member(table, true, sqliteWhere);
                if (m == 0) {
                    engineSql = engineMember;
                    sqliteSql = sqliteMember;
                    continue;
                }
                const Operator &op = random.Any(operators);
                engineSql += std::string(" ") + op.Engine + " " + engineMember;
                if (*op.Sqlite != '\0') {
                    sqliteSql = "SELECT * FROM (" + sqliteSql + ") " + op.Sqlite + " " + sqliteMember;
                } else {
                    // Each row numbered among its equals on both sides.
                    auto numbered = [&](const std::string &Rows) {
                        return "SELECT " + partition + ", ROW_NUMBER() OVER (PARTITION BY " + partition +
                               ") AS n FROM (" + Rows + ")";
                    };
                    sqliteSql = "SELECT " + partition + " FROM (" + numbered(sqliteSql) + " " + op.Numbered + " " +
                                numbered(sqliteMember) + ")";
                }
            }
            Comparison s{engineSql, "SELECT * FROM (" + sqliteSql + ")", posts, ordered};
            if (ordered) {
                std::string order;
                for (size_t c = 0; c < names.size(); ++c)
                    order += (c == 0 ? "" : ", ") + std::to_string(c + 1) + (random.Pick(2) == 0 ? " DESC" : "");
                const std::string n = std::to_string(random.Pick(5));
                s.Engine += " ORDER BY " + order + " TOP " + n;
                s.Sqlite += " ORDER BY " + order + " LIMIT " + n;
            }
            Compare(s, data, seed);
        }
    }
}

// RUNSUM against SUM() OVER an ordered frame, LIST against group_concat and
// STDDEV against the variance from the sum of squares, per group.
TEST_F(SqlAggregatesDifferential, RunningSumsListsAndDeviationsAgreeWithSqlite) {
    for (unsigned seed = 501; seed <= 540; ++seed) {
        Generator random(seed);
        const std::string table = "r" + std::to_string(seed);
        const std::string data = Make(random, table);
        const auto [engineWhere, sqliteWhere] = Where(random, false);
        static const GroupColumn orderable[] = {{"i", Post::None, true}, {"d", Post::Date, true}};
        const GroupColumn &group = random.Any(orderable);
        const std::string key = std::string("a.") + group.Name;
        const char *direction = random.Pick(2) == 0 ? " DESC" : "";
        const char *summed = random.Pick(2) == 0 ? "f" : "i";
        Compare({"SELECT " + key + ", RUNSUM(a." + summed + ") FROM " + table + " a WHERE " + engineWhere +
                     " GROUP BY " + group.Name + " ORDER BY 1" + direction,
                 "SELECT " + key + ", SUM(SUM(a." + summed + ")) OVER (ORDER BY " + key + direction +
                     " ROWS UNBOUNDED PRECEDING) FROM " + table + " a WHERE " + sqliteWhere + " GROUP BY " + key +
                     " ORDER BY 1" + direction,
                 {group.How, Post::None},
                 true},
                data, seed);
        const std::string variance = "CASE WHEN COUNT(a.f) = 0 THEN NULL WHEN COUNT(a.f) = 1 THEN 0.0 ELSE "
                                     "(SUM(a.f * a.f) - SUM(a.f) * SUM(a.f) / COUNT(a.f)) / (COUNT(a.f) - 1) END";
        Compare({"SELECT " + key + ", LIST(a.s), STDDEV(a.f) FROM " + table + " a WHERE " + engineWhere + " GROUP BY " +
                     group.Name,
                 "SELECT " + key + ", group_concat(a.s), " + variance + " FROM " + table + " a WHERE " + sqliteWhere +
                     " GROUP BY " + key,
                 {group.How, Post::List, Post::StdDev}},
                data, seed);
    }
}

} // namespace
} // namespace engine::testing
