// The operators checked against an independent SQL engine: generated
// expressions over numbers, texts and conditions, verified and evaluated here
// and run by SQLite, must give the same answers wherever the two engines'
// rules agree. Where they differ, the difference is listed below as
// intended behaviour.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <charconv>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <variant>

#include "engine/expressions/evaluator.h"
#include "engine/expressions/type_verifier.h"
#include "parse_support.h"
#include "platform/rtl/exceptions.h"

namespace engine {
namespace {

struct Null {
    bool operator==(const Null &) const = default;
};
struct Error {
    bool operator==(const Error &) const = default;
};
// An answer: NULL, a whole number, a float, a text, or (for this engine) an
// error.
using Answer = std::variant<Null, std::int64_t, double, std::string, Error>;

std::string Describe(const Answer &a) {
    if (std::holds_alternative<Null>(a))
        return "NULL";
    if (std::holds_alternative<Error>(a))
        return "error";
    if (const auto *i = std::get_if<std::int64_t>(&a))
        return std::to_string(*i);
    if (const auto *f = std::get_if<double>(&a))
        return std::to_string(*f) + " (float)";
    return "'" + std::get<std::string>(a) + "'";
}

class Sqlite {
public:
    Sqlite() { EXPECT_EQ(sqlite3_open(":memory:", &FDb), SQLITE_OK); }
    ~Sqlite() { sqlite3_close(FDb); }
    Sqlite(const Sqlite &) = delete;
    Sqlite &operator=(const Sqlite &) = delete;

    Answer Evaluate(const std::string &expression) {
        sqlite3_stmt *statement = nullptr;
        const std::string sql = "SELECT " + expression;
        if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(FDb) << " in " << sql;
            return Error{};
        }
        Answer answer = Error{};
        if (sqlite3_step(statement) == SQLITE_ROW) {
            switch (sqlite3_column_type(statement, 0)) {
            case SQLITE_NULL:
                answer = Null{};
                break;
            case SQLITE_INTEGER:
                answer = static_cast<std::int64_t>(sqlite3_column_int64(statement, 0));
                break;
            case SQLITE_FLOAT:
                answer = sqlite3_column_double(statement, 0);
                break;
            default:
                answer = std::string(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
                break;
            }
        }
        sqlite3_finalize(statement);
        return answer;
    }

private:
    sqlite3 *FDb = nullptr;
};

// Parses, verifies and evaluates a text as a computed column: bare values
// stay values, they are not conditions.
Answer EvaluateHere(const std::string &text) {
    try {
        test::ParseResult parsed = test::ParseText(text, test::FilterOptions());
        TExpressionVerifier verifier;
        verifier.VerifyExpression(parsed.Tree.get(), false, true);
        TExpToken *root = parsed.Tree.get();
        EvaluateExpression(root, nullptr, 0, 0, nullptr);
        if (root->FIsNull)
            return Null{};
        const std::uint8_t *value = root->Value();
        switch (root->FDataType) {
        case dtInteger: {
            std::int32_t n;
            std::memcpy(&n, value, 4);
            return std::int64_t{n};
        }
        case dtLargeInt: {
            std::int64_t n;
            std::memcpy(&n, value, 8);
            return n;
        }
        case dtBoolean: {
            std::uint16_t word;
            std::memcpy(&word, value, 2);
            return std::int64_t{word};
        }
        case dtFloat: {
            double x;
            std::memcpy(&x, value, 8);
            return x;
        }
        case dtString:
            return std::string(reinterpret_cast<const char *>(value));
        default:
            return Error{};
        }
    } catch (const EDUVUZOEngineError &) {
        return Error{};
    } catch (const rtl::EMathError &) {
        return Error{};
    }
}

// One generated expression in both dialects, with SQLite's value of it.
struct Expr {
    std::string Here;
    std::string There;
    Answer Value;
    bool Whole = false; // an integer (or NULL) for MOD
};

class Generator {
public:
    explicit Generator(Sqlite &oracle) : FOracle(oracle) {}

    // A number: whole numbers stay within 32 bits (whole arithmetic wraps
    // there in this engine and widens in SQLite), floats finite and modest.
    Expr Number(int depth, bool mayBeNull) {
        for (;;) {
            Expr e = NumberCandidate(depth, mayBeNull);
            if (std::holds_alternative<Error>(e.Value))
                return e; // already reported
            if (std::holds_alternative<Null>(e.Value) && !mayBeNull)
                continue;
            if (const auto *i = std::get_if<std::int64_t>(&e.Value)) {
                if (*i < INT32_MIN || *i > INT32_MAX)
                    continue;
            } else if (const auto *f = std::get_if<double>(&e.Value)) {
                if (!(std::abs(*f) < 1e12))
                    continue;
            } else if (!std::holds_alternative<Null>(e.Value)) {
                continue;
            }
            return e;
        }
    }

    // A text: never empty and never NULL (this engine reads '' as NULL, and
    // its text + NULL is the text).
    Expr Text(int depth) {
        if (depth == 0 || Pick(3) == 0) {
            std::string s(1 + Pick(3), ' ');
            for (char &ch : s)
                ch = "abAB"[Pick(4)];
            return {"'" + s + "'", "'" + s + "'", s};
        }
        Expr l = Text(depth - 1), r = Text(depth - 1);
        const char *plus = Pick(2) == 0 ? " + " : " || ";
        return Evaluated("(" + l.Here + plus + r.Here + ")", "(" + l.There + " || " + r.There + ")");
    }

    // A condition: comparisons of values that are not NULL, where this
    // engine's two-valued answers and SQLite's three-valued ones coincide.
    Expr Condition(int depth) {
        const int choice = depth == 0 ? Pick(3) : Pick(6);
        if (choice == 0) {
            const bool truth = Pick(2) == 0;
            return {truth ? "TRUE" : "FALSE", truth ? "1" : "0", std::int64_t{truth ? 1 : 0}};
        }
        if (choice <= 2) {
            static const char *const comparisons[] = {"=", "<>", "<", ">", "<=", ">="};
            const char *op = comparisons[Pick(6)];
            const bool text = Pick(3) == 0;
            Expr l = text ? Text(depth) : Number(depth, false);
            Expr r = text ? Text(depth) : Number(depth, false);
            return Evaluated("(" + l.Here + " " + op + " " + r.Here + ")",
                             "(" + l.There + " " + op + " " + r.There + ")");
        }
        if (choice == 3) {
            Expr c = Condition(depth - 1);
            return Evaluated("(NOT " + c.Here + ")", "(NOT " + c.There + ")");
        }
        Expr l = Condition(depth - 1), r = Condition(depth - 1);
        const char *op = choice == 4 ? " AND " : " OR ";
        return Evaluated("(" + l.Here + op + r.Here + ")", "(" + l.There + op + r.There + ")");
    }

private:
    Expr NumberCandidate(int depth, bool mayBeNull) {
        if (depth == 0 || Pick(4) == 0) {
            if (mayBeNull && Pick(12) == 0)
                return {"NULL", "NULL", Null{}, true};
            if (Pick(3) == 0) {
                char text[32];
                const auto end = std::to_chars(text, text + sizeof text, Pick(8000) / 8.0, std::chars_format::fixed, 3);
                const std::string literal(text, end.ptr);
                return Evaluated(literal, literal);
            }
            const std::string n = std::to_string(Pick(1000));
            return {n, n, std::int64_t{std::stoi(n)}, true};
        }
        if (Pick(8) == 0) {
            Expr e = Number(depth - 1, mayBeNull);
            Expr negated = Evaluated("-(" + e.Here + ")", "(-(" + e.There + "))");
            negated.Whole = e.Whole;
            return negated;
        }
        Expr l = Number(depth - 1, mayBeNull), r = Number(depth - 1, mayBeNull);
        const bool whole = l.Whole && r.Whole;
        switch (Pick(whole ? 5 : 4)) {
        case 0:
            return Arithmetic(l, "+", r, whole);
        case 1:
            return Arithmetic(l, "-", r, whole);
        case 2:
            return Arithmetic(l, "*", r, whole);
        // Division never divides whole numbers integrally here.
        case 3:
            return Evaluated("(" + l.Here + " / " + r.Here + ")", "(CAST(" + l.There + " AS REAL) / " + r.There + ")");
        default: {
            Expr e = Evaluated("(" + l.Here + " MOD " + r.Here + ")", "(" + l.There + " % " + r.There + ")");
            e.Whole = true;
            return e;
        }
        }
    }

    Expr Arithmetic(const Expr &l, const char *op, const Expr &r, bool whole) {
        Expr e =
            Evaluated("(" + l.Here + " " + op + " " + r.Here + ")", "(" + l.There + " " + op + " " + r.There + ")");
        e.Whole = whole;
        return e;
    }

    Expr Evaluated(std::string here, std::string there) {
        Answer value = FOracle.Evaluate(there);
        return {std::move(here), std::move(there), std::move(value)};
    }

    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(FRandom); }

    Sqlite &FOracle;
    std::mt19937 FRandom{20240229};
};

TEST(SqliteAgreement, GeneratedExpressionsGiveTheSameAnswers) {
    Sqlite oracle;
    Generator generate(oracle);
    int nulls = 0, floats = 0, texts = 0, conditions = 0;
    for (int i = 0; i < 3000; ++i) {
        const int depth = 1 + i % 4;
        Expr e = i % 3 == 0   ? generate.Number(depth, true)
                 : i % 3 == 1 ? generate.Condition(depth)
                              : generate.Text(depth);
        const Answer here = EvaluateHere(e.Here);
        ASSERT_EQ(here, e.Value) << e.Here << " gives " << Describe(here) << "\n"
                                 << e.There << " gives " << Describe(e.Value);
        nulls += std::holds_alternative<Null>(here);
        floats += std::holds_alternative<double>(here);
        texts += std::holds_alternative<std::string>(here);
        conditions += i % 3 == 1;
    }
    // The generator reaches every kind of answer.
    EXPECT_GT(nulls, 50);
    EXPECT_GT(floats, 200);
    EXPECT_GT(texts, 500);
    EXPECT_GT(conditions, 500);
}

// Where the two engines' rules differ, by design.
TEST(SqliteAgreement, DocumentedDifferences) {
    struct Difference {
        const char *Here;
        Answer HereAnswer;
        const char *There;
        Answer ThereAnswer;
    } differences[] = {
        // Division of whole numbers gives a float here.
        {"7 / 2", 3.5, "7 / 2", std::int64_t{3}},
        // Comparisons are two-valued: NULL equals NULL, and a comparison
        // with one NULL is false, so NOT of it is true.
        {"1 = NULL", std::int64_t{0}, "1 = NULL", Null{}},
        {"NULL = NULL", std::int64_t{1}, "NULL = NULL", Null{}},
        {"NOT (1 = NULL)", std::int64_t{1}, "NOT (1 = NULL)", Null{}},
        {"1 < NULL OR 1 = 1", std::int64_t{1}, "1 < NULL OR 1 = 1", std::int64_t{1}},
        {"1 < NULL AND 1 = 1", std::int64_t{0}, "1 < NULL AND 1 = 1", Null{}},
        // A text is compared with the NULL literal as with the empty text.
        {"'abc' > NULL", std::int64_t{1}, "'abc' > NULL", Null{}},
        // The empty text is NULL.
        {"'' IS NULL", std::int64_t{1}, "'' IS NULL", std::int64_t{0}},
        // Whole numbers wrap in 32 bits here; SQLite widens them.
        {"2147483647 + 1", std::int64_t{-2147483648LL}, "2147483647 + 1", std::int64_t{2147483648LL}},
        // A float that overflows is an error here, never an infinity.
        {"1e308 * 10", Error{}, "1e308 * 10 > 1e308", std::int64_t{1}},
        // MOD takes whole numbers only.
        {"5 MOD 2.5", Error{}, "5 % 2.5", 1.0},
    };
    Sqlite oracle;
    for (const Difference &d : differences) {
        EXPECT_EQ(EvaluateHere(d.Here), d.HereAnswer) << d.Here;
        EXPECT_EQ(oracle.Evaluate(d.There), d.ThereAnswer) << d.There;
    }
}

} // namespace
} // namespace engine
