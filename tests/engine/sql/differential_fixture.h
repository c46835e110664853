// The differential harness: seeded random tables made in this engine and in
// SQLite, conditions written for both under this engine's NULL rules, and
// result rows compared as multisets or in order.
//
// Differences kept out of the generated statements (features skipped):
// FULL JOIN (not in the dialect); texts longer than their CHAR length and
// trailing blanks; NOCASE and locales; equality of floats; the empty text
// (NULL here); a join whose condition reads a table that an outer join may
// miss (here nothing joins through a missing row, while a NULL key joins
// NULL keys).
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "statement_fixture.h"

namespace engine::testing {

enum class Kind { Number, Text, Date };

struct ColumnType {
    const char *Name;
    uint8_t DataType;
    uint16_t Length;
    Kind Of;
};
inline const ColumnType Types[] = {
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
std::string Translate(const Cond &C);
// The same condition as this engine's SQL.
std::string EngineText(const Cond &C);
Cond AndOf(Cond A, Cond B);
// Equal texts, or numbers within a relative Tolerance (absolute below 1).
// Result floats are read back with six significant digits: computed ones
// need a Tolerance of 1e-5.
bool SameValue(const std::string &A, const std::string &B, double Tolerance = 1e-9);
// Row lists equal as multisets, or in order when Ordered.
bool SameRows(std::vector<TextRow> A, std::vector<TextRow> B, bool Ordered, double Tolerance = 1e-9);

inline const char *NumberConstants[] = {"0", "1", "2"};
inline const char *FloatConstants[] = {"0.5", "1.5", "2.5"};
inline const char *TextConstants[] = {"'a'", "'b'", "'ab'", "'B'"};
inline const char *DateConstants[] = {"'2024-01-01'", "'2024-02-01'", "'2024-03-01'"};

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
        return MakeBoth(table, "i INTEGER, f REAL, s TEXT, d TEXT");
    }

    // Table in this engine and in SQLite, whose columns after the key k
    // Columns declares; its description for a failure (its rows while they
    // are few).
    std::string MakeBoth(const JoinTable &Table, const std::string &Columns) {
        MakeTable(Table);
        const std::string schema = "CREATE TABLE " + Table.Name + " (k INTEGER PRIMARY KEY, " + Columns + ")";
        Exec(schema);
        std::string description = schema + " -- indexed:";
        for (const JoinColumn &column : Table.Columns)
            if (column.Indexed)
                description += " " + column.Name;
        description += "\n";
        Exec("BEGIN");
        int key = 0;
        for (const auto &row : Table.Rows) {
            std::string values = std::to_string(++key);
            for (const JoinValue &value : row)
                values += ", " + Literal(value);
            const std::string insert = "INSERT INTO " + Table.Name + " VALUES (" + values + ")";
            Exec(insert);
            if (Table.Rows.size() <= 12)
                description += insert + "\n";
        }
        Exec("COMMIT");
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

} // namespace engine::testing
