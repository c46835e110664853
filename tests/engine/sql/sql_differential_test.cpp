// Joined SELECTs against SQLite: seeded random tables and statements, the
// multiset of key tuples compared (NULL for an outer miss), each statement
// run again with NOJOINOPTIMIZE. Conditions are generated once as a small
// tree and written twice: as this engine's SQL, and through Translate as
// SQLite SQL that means what the engine's NULL rules say.
//
// Differences kept out of the generated statements (features skipped):
// FULL JOIN (not in the dialect); texts longer than their CHAR length and
// trailing blanks; NOCASE and locales; equality of floats; the empty text
// (NULL here); a join whose condition reads a table that an outer join may
// miss (here nothing joins through a missing row, while a NULL key joins
// NULL keys). UPDATE and DELETE join the comparison once they execute.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>

#include "statement_fixture.h"

namespace engine::testing {
namespace {

enum class Kind { Number, Text, Date };

struct ColumnType {
    const char *Name;
    uint8_t DataType;
    uint16_t Length;
    Kind Of;
};
const ColumnType Types[] = {
    {"i", dtInteger, 0, Kind::Number},
    {"f", dtFloat, 0, Kind::Number},
    {"s", dtString, 4, Kind::Text},
    {"d", dtDate, 0, Kind::Date},
};

// A condition tree, written for either engine.
struct Cond {
    enum Op { Compare, IsNull, NotNull, In, Like, And, Or, Not } What = Compare;
    std::string Left, Right, Operator; // Compare: operands and operator
    Kind Of = Kind::Number;
    std::vector<std::string> List; // In
    std::vector<Cond> Parts;       // And, Or, Not
};

// SQLite text of a condition under this engine's NULL rules: comparisons of
// numbers and dates treat two NULLs as equal and one NULL as unequal, and
// >, <, >=, <= are false with a NULL except >= and <= of two NULLs; a NULL
// text compares as the empty text. Every comparison gives 0 or 1, never
// NULL, so that AND, OR and NOT read what the engine reads.
std::string Translate(const Cond &C) {
    switch (C.What) {
    case Cond::Compare: {
        if (C.Of == Kind::Text)
            return "(coalesce(" + C.Left + ", '') " + C.Operator + " coalesce(" + C.Right + ", ''))";
        const std::string both = "(" + C.Left + " IS NULL AND " + C.Right + " IS NULL)";
        if (C.Operator == "=")
            return "(" + C.Left + " IS " + C.Right + ")";
        if (C.Operator == "<>")
            return "(" + C.Left + " IS NOT " + C.Right + ")";
        if (C.Operator == ">=" || C.Operator == "<=")
            return "coalesce(" + C.Left + " " + C.Operator + " " + C.Right + ", " + both + ")";
        return "coalesce(" + C.Left + " " + C.Operator + " " + C.Right + ", 0)";
    }
    case Cond::IsNull:
        return "(" + C.Left + " IS NULL)";
    case Cond::NotNull:
        return "(" + C.Left + " IS NOT NULL)";
    case Cond::In: {
        std::string list;
        for (const std::string &item : C.List)
            list += (list.empty() ? "" : ", ") + item;
        if (C.Of == Kind::Text)
            return "(coalesce(" + C.Left + ", '') IN (" + list + "))";
        return "coalesce(" + C.Left + " IN (" + list + "), 0)";
    }
    case Cond::Like:
        return "(coalesce(" + C.Left + ", '') LIKE " + C.Right + ")";
    case Cond::And:
        return "(" + Translate(C.Parts[0]) + " AND " + Translate(C.Parts[1]) + ")";
    case Cond::Or:
        return "(" + Translate(C.Parts[0]) + " OR " + Translate(C.Parts[1]) + ")";
    case Cond::Not:
        return "(NOT " + Translate(C.Parts[0]) + ")";
    }
    return {};
}

std::string EngineText(const Cond &C) {
    switch (C.What) {
    case Cond::Compare:
        return C.Left + " " + C.Operator + " " + C.Right;
    case Cond::IsNull:
        return C.Left + " IS NULL";
    case Cond::NotNull:
        return C.Left + " IS NOT NULL";
    case Cond::In: {
        std::string list;
        for (const std::string &item : C.List)
            list += (list.empty() ? "" : ", ") + item;
        return C.Left + " IN (" + list + ")";
    }
    case Cond::Like:
        return C.Left + " LIKE " + C.Right;
    case Cond::And:
        return "(" + EngineText(C.Parts[0]) + " AND " + EngineText(C.Parts[1]) + ")";
    case Cond::Or:
        return "(" + EngineText(C.Parts[0]) + " OR " + EngineText(C.Parts[1]) + ")";
    case Cond::Not:
        return "NOT (" + EngineText(C.Parts[0]) + ")";
    }
    return {};
}

const char *NumberConstants[] = {"0", "1", "2"};
const char *FloatConstants[] = {"0.5", "1.5", "2.5"};
const char *TextConstants[] = {"'a'", "'b'", "'ab'", "'B'"};
const char *DateConstants[] = {"'2024-01-01'", "'2024-02-01'", "'2024-03-01'"};

class Generator {
public:
    explicit Generator(unsigned Seed) : FRandom(Seed) {}

    unsigned Pick(unsigned N) { return FRandom() % N; }
    template <typename T, size_t N> const T &Any(const T (&Items)[N]) { return Items[Pick(N)]; }

    JoinValue Value(const ColumnType &Type) {
        if (Pick(6) == 0)
            return {};
        switch (Type.DataType) {
        case dtInteger:
            return int32_t(Pick(3));
        case dtFloat:
            return 0.5 + double(Pick(3));
        case dtString: {
            const std::string quoted = Any(TextConstants);
            return quoted.substr(1, quoted.size() - 2);
        }
        default:
            return std::string(DateConstants[Pick(3)]).substr(1, 10);
        }
    }

    // A condition on one alias, or across two.
    Cond Leaf(const std::vector<std::string> &Aliases) {
        const std::string &a = Aliases[Pick(unsigned(Aliases.size()))];
        const ColumnType &type = Any(Types);
        const std::string column = a + "." + type.Name;
        Cond c;
        c.Of = type.Of;
        c.Left = column;
        switch (Pick(7)) {
        case 0:
            c.What = Cond::IsNull;
            return c;
        case 1:
            c.What = Cond::NotNull;
            return c;
        case 2:
            if (type.Of == Kind::Text) {
                c.What = Cond::Like;
                c.Right = Pick(2) == 0 ? "'a%'" : "'%b'";
                return c;
            }
            if (type.DataType == dtInteger) {
                c.What = Cond::In;
                c.List = {"0", "2"};
                return c;
            }
            break;
        case 3:
        case 4: {
            // Across two tables: the same type on both sides.
            std::string b = Aliases[Pick(unsigned(Aliases.size()))];
            if (b == a && Aliases.size() > 1)
                b = Aliases[(Pick(unsigned(Aliases.size()) - 1) + 1 + unsigned(&a - Aliases.data())) % Aliases.size()];
            c.Right = b + "." + type.Name;
            c.Operator = ComparisonFor(type);
            if (type.DataType == dtInteger && Pick(3) == 0)
                c.Right += " + 1";
            return c;
        }
        default:
            break;
        }
        c.Operator = ComparisonFor(type);
        c.Right = type.DataType == dtInteger ? Any(NumberConstants)
                  : type.DataType == dtFloat ? Any(FloatConstants)
                  : type.Of == Kind::Text    ? Any(TextConstants)
                                             : "";
        if (type.Of == Kind::Date) {
            // Dates are compared with dates only.
            c.What = Pick(2) == 0 ? Cond::IsNull : Cond::NotNull;
        }
        return c;
    }

    Cond Condition(const std::vector<std::string> &Aliases, int Depth) {
        if (Depth <= 0 || Pick(3) == 0)
            return Leaf(Aliases);
        Cond c;
        const unsigned pick = Pick(4);
        c.What = pick == 0 ? Cond::Not : pick == 1 ? Cond::Or : Cond::And;
        c.Parts.push_back(Condition(Aliases, Depth - 1));
        if (c.What != Cond::Not)
            c.Parts.push_back(Condition(Aliases, Depth - 1));
        return c;
    }

    std::string ComparisonFor(const ColumnType &Type) {
        static const char *all[] = {"=", "<>", "<", ">", "<=", ">="};
        static const char *noEquality[] = {"<", ">", "<=", ">="};
        return Type.DataType == dtFloat ? Any(noEquality) : Any(all);
    }

    // An equality joining two tables on a column of one type.
    Cond JoinEquality(const std::string &A, const std::string &B) {
        static const char *keys[] = {"i", "s", "d", "k"};
        const std::string column = Any(keys);
        Cond c;
        c.Of = column == "s" ? Kind::Text : column == "d" ? Kind::Date : Kind::Number;
        c.Left = A + "." + column;
        c.Right = B + "." + column;
        c.Operator = "=";
        if (column == "k")
            c.Left = A + ".i";
        return c;
    }

private:
    std::mt19937 FRandom;
};

Cond AndOf(Cond A, Cond B) {
    Cond c;
    c.What = Cond::And;
    c.Parts = {std::move(A), std::move(B)};
    return c;
}

class SqlDifferential : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        ASSERT_EQ(sqlite3_open(":memory:", &FDb), SQLITE_OK);
        Exec("PRAGMA case_sensitive_like=ON");
    }
    void TearDown() override {
        sqlite3_close(FDb);
        StatementTest::TearDown();
    }

    void Exec(const std::string &Sql) {
        char *error = nullptr;
        ASSERT_EQ(sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << (error != nullptr ? error : "") << " in " << Sql;
    }

    static std::string Literal(const JoinValue &Value) {
        if (std::holds_alternative<std::monostate>(Value))
            return "NULL";
        if (const auto *i = std::get_if<int32_t>(&Value))
            return std::to_string(*i);
        if (const auto *f = std::get_if<double>(&Value)) {
            std::ostringstream text;
            text << *f;
            return text.str();
        }
        return "'" + std::get<std::string>(Value) + "'";
    }

    // The table in both engines; its description for a failure.
    std::string Make(Generator &Random, const std::string &Name) {
        JoinTable table{Name, {}, {}};
        for (const ColumnType &type : Types)
            table.Columns.push_back({type.Name, type.DataType, type.Length, Random.Pick(3) == 0});
        const unsigned rows = 2 + Random.Pick(7);
        for (unsigned r = 0; r < rows; ++r) {
            std::vector<JoinValue> row;
            for (const ColumnType &type : Types)
                row.push_back(Random.Value(type));
            table.Rows.push_back(std::move(row));
        }
        MakeTable(table);
        std::string schema = "CREATE TABLE " + Name + " (k INTEGER PRIMARY KEY, i INTEGER, f REAL, s TEXT, d TEXT)";
        Exec(schema);
        std::string description = schema + " -- indexed:";
        for (const JoinColumn &column : table.Columns)
            if (column.Indexed)
                description += " " + column.Name;
        description += "\n";
        int key = 0;
        for (const auto &row : table.Rows) {
            std::string values = std::to_string(++key);
            for (const JoinValue &value : row)
                values += ", " + Literal(value);
            const std::string insert = "INSERT INTO " + Name + " VALUES (" + values + ")";
            Exec(insert);
            description += insert + "\n";
        }
        return description;
    }

    std::vector<KeyRow> SqliteRows(const std::string &Sql, size_t Columns) {
        sqlite3_stmt *statement = nullptr;
        std::vector<KeyRow> rows;
        if (sqlite3_prepare_v2(FDb, Sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(FDb) << " in " << Sql;
            return rows;
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            KeyRow row;
            for (size_t i = 0; i < Columns; ++i)
                row.push_back(sqlite3_column_type(statement, int(i)) == SQLITE_NULL
                                  ? "-"
                                  : std::to_string(sqlite3_column_int64(statement, int(i))));
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // Every column of every row as text ("NULL" for none), with "?"
    // bound to the integers of Params.
    std::vector<TextRow> SqliteValues(const std::string &Sql, const std::vector<int32_t> &Params) {
        sqlite3_stmt *statement = nullptr;
        std::vector<TextRow> rows;
        if (sqlite3_prepare_v2(FDb, Sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(FDb) << " in " << Sql;
            return rows;
        }
        for (size_t i = 0; i < Params.size(); ++i)
            sqlite3_bind_int(statement, int(i + 1), Params[i]);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            TextRow row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i)
                row.push_back(sqlite3_column_type(statement, i) == SQLITE_NULL
                                  ? "NULL"
                                  : reinterpret_cast<const char *>(sqlite3_column_text(statement, i)));
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
        return rows;
    }

    sqlite3 *FDb = nullptr;
};

// Equal texts, or numbers within a relative tolerance.
bool SameValue(const std::string &A, const std::string &B) {
    if (A == B)
        return true;
    char *endA = nullptr, *endB = nullptr;
    const double a = std::strtod(A.c_str(), &endA), b = std::strtod(B.c_str(), &endB);
    if (A.empty() || B.empty() || *endA != '\0' || *endB != '\0')
        return false;
    return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

bool SameRows(std::vector<TextRow> A, std::vector<TextRow> B, bool Ordered) {
    if (!Ordered) {
        std::sort(A.begin(), A.end());
        std::sort(B.begin(), B.end());
    }
    if (A.size() != B.size())
        return false;
    for (size_t r = 0; r < A.size(); ++r) {
        if (A[r].size() != B[r].size())
            return false;
        for (size_t c = 0; c < A[r].size(); ++c)
            if (!SameValue(A[r][c], B[r][c]))
                return false;
    }
    return true;
}

TEST_F(SqlDifferential, JoinedSelectsAgreeWithSqlite) {
    for (unsigned seed = 1; seed <= 24; ++seed) {
        Generator random(seed);
        const unsigned count = 2 + random.Pick(2);
        std::vector<std::string> names, aliases = {"a", "b", "c"};
        aliases.resize(count);
        std::string data;
        for (unsigned t = 0; t < count; ++t) {
            names.push_back("s" + std::to_string(seed) + "t" + std::to_string(t));
            data += Make(random, names.back());
        }
        for (int statement = 0; statement < 6; ++statement) {
            // Every join reads the first table only, so that no condition
            // reads a table an outer join may miss.
            std::string engineFrom, sqliteFrom;
            Cond where = random.Condition(aliases, 1);
            const unsigned shape = random.Pick(3);
            if (shape == 0) {
                engineFrom = sqliteFrom = names[0] + " a";
                for (unsigned t = 1; t < count; ++t) {
                    engineFrom += ", " + names[t] + " " + aliases[t];
                    sqliteFrom += ", " + names[t] + " " + aliases[t];
                    where = AndOf(random.JoinEquality("a", aliases[t]), where);
                }
            } else if (shape == 1 || count == 3) {
                engineFrom = sqliteFrom = names[0] + " a";
                for (unsigned t = 1; t < count; ++t) {
                    const char *kind = random.Pick(2) == 0 ? " LEFT JOIN " : " INNER JOIN ";
                    Cond on = random.JoinEquality("a", aliases[t]);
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
                std::swap(turned.Left, turned.Right);
                sqliteFrom = names[1] + " b LEFT JOIN " + names[0] + " a ON " + Translate(turned);
            }
            std::string columns;
            for (const std::string &alias : aliases)
                columns += (columns.empty() ? "" : ", ") + alias + ".k";
            const std::string engineSql = "SELECT * FROM " + engineFrom + " WHERE " + EngineText(where);
            const std::string sqliteSql = "SELECT " + columns + " FROM " + sqliteFrom + " WHERE " + Translate(where);
            const std::vector<KeyRow> expected = SqliteRows(sqliteSql, count);
            for (const char *hint : {"", " NOJOINOPTIMIZE"}) {
                const std::string sql = engineSql + hint;
                std::vector<KeyRow> rows;
                std::string failure;
                try {
                    rows = Candidates(Prepare(sql, true));
                } catch (const EDUVUZOEngineError &e) {
                    failure = e.ErrorMessage();
                }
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
            switch (random.Pick(4)) {
            case 0: {
                params.push_back(int32_t(random.Pick(3)));
                engineWhere = "(" + engineWhere + ") OR a.i = ?";
                sqliteWhere = "(" + sqliteWhere + ") OR coalesce(a.i = ?, 0)";
                break;
            }
            case 1: {
                // IN (SELECT ...) under the engine's rules: NULL finds NULL.
                const Cond inner = random.Leaf({names[1]});
                engineWhere =
                    "(" + engineWhere + ") AND a.i IN (SELECT i FROM " + names[1] + " WHERE " + EngineText(inner) + ")";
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
                order = joined ? " ORDER BY a.k DESC, b.k" : " ORDER BY a.k DESC";
                if (random.Pick(2) == 0) {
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
