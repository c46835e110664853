// Wide joins against SQLite: random chains, stars and cycles of 2 to 12
// tables and of 22 (a few to a few hundred rows, NULLs and duplicates in the join
// columns, some of them indexed), each written in every FROM order for up
// to six tables and in a sample of orders beyond, as comma joins with WHERE
// equalities and as INNER and LEFT OUTER JOIN ... ON, with single-table
// conditions of every kind. The candidate rows of each order (the key of
// every table, "-" for an outer miss) are compared with SQLite's rows of the
// same statement; an ordinary run tries a few shapes of each size, and
// QUORVEL_LONG_TESTS many more.
//
// The dialect's rules the statements keep to (see differential_fixture.h):
// a NULL key joins a NULL key, and nothing joins through an outer miss: a
// join comes from the last table before it that its ON condition reads, and
// when an outer join may miss that table, the join is itself LEFT and its
// condition is written with that table's key IS NOT NULL for SQLite; an ON
// condition reads no other table an outer join may miss.
#include <algorithm>
#include <numeric>

#include "differential_fixture.h"
#include "test_size.h"

namespace engine::testing {
namespace {

// One equality of the join graph between two tables' columns.
struct Edge {
    unsigned A = 0, B = 0;
    std::string ColumnA, ColumnB;
};

struct Shape {
    std::vector<std::string> Names;
    std::vector<Edge> Edges;
    std::string Data; // the tables' statements, for a failure
};

// The rows of a statement beyond which it is not run (the sanitizer build
// reads every candidate row).
constexpr long MaxRows = 500;

class JoinDifferential : public SqlDifferential {
protected:
    // A table of Rows rows: join columns a and b over a domain about half
    // the rows wide (duplicates) with NULLs, and the generator's columns
    // for single-table conditions.
    std::string MakeWide(Generator &Random, const std::string &Name, unsigned Rows) {
        JoinTable table{Name, {}, {}};
        table.Columns.push_back({"a", dtInteger, 0, Random.Pick(2) == 0});
        table.Columns.push_back({"b", dtInteger, 0, Random.Pick(3) == 0});
        for (const ColumnType &type : Types)
            table.Columns.push_back({type.Name, type.DataType, type.Length, Random.Pick(4) == 0});
        const unsigned domain = std::max(2u, Rows / 2);
        auto key = [&]() -> JoinValue {
            if (Random.Pick(8) == 0)
                return {};
            return int32_t(Random.Pick(domain));
        };
        for (unsigned r = 0; r < Rows; ++r) {
            std::vector<JoinValue> row = {key(), key()};
            for (const ColumnType &type : Types)
                row.push_back(Random.Value(type));
            table.Rows.push_back(std::move(row));
        }
        return MakeBoth(table, "a INTEGER, b INTEGER, i INTEGER, f REAL, s TEXT, d TEXT");
    }

    // Tables Count of a chain, star or cycle (with now and then one more
    // edge); one or two tables of the larger ones of a hundred rows or more.
    Shape MakeShape(Generator &Random, const std::string &Prefix, unsigned Count) {
        Shape shape;
        for (unsigned t = 0; t < Count; ++t) {
            shape.Names.push_back(Prefix + "t" + std::to_string(t));
            unsigned rows = 1 + Random.Pick(8);
            if (Count <= 6 && Random.Pick(Count) == 0)
                rows = Count <= 3 ? 40 + Random.Pick(260) : 20 + Random.Pick(40);
            shape.Data += MakeWide(Random, shape.Names.back(), rows);
        }
        std::vector<unsigned> tables(Count);
        std::iota(tables.begin(), tables.end(), 0u);
        for (unsigned t = Count; t > 1; --t)
            std::swap(tables[t - 1], tables[Random.Pick(t)]);
        auto edge = [&](unsigned A, unsigned B) {
            static const char *columns[] = {"a", "a", "b", "k"};
            Edge e{A, B, Random.Any(columns), Random.Any(columns)};
            if (e.ColumnA == "k" && e.ColumnB == "k")
                e.ColumnB = "a";
            shape.Edges.push_back(e);
        };
        const unsigned kind = Random.Pick(3);
        if (kind == 1) {
            for (unsigned t = 1; t < Count; ++t)
                edge(tables[0], tables[t]);
        } else {
            for (unsigned t = 1; t < Count; ++t)
                edge(tables[t - 1], tables[t]);
            if (kind == 2 && Count >= 3)
                edge(tables[Count - 1], tables[0]);
        }
        if (Count >= 4 && Random.Pick(4) == 0)
            edge(tables[1], tables[Count - 1]);
        return shape;
    }

    static std::string Alias(unsigned Table) { return "t" + std::to_string(Table); }

    // The statement in one FROM order on both sides, and the aliases of the
    // tables in that order. Comma: every table after a comma and every
    // edge in WHERE; otherwise each table joined to the ones before it by
    // INNER or LEFT JOIN ... ON or by a comma, at random.
    struct Statement {
        std::string Engine, Sqlite;
        std::vector<std::string> Aliases;
    };
    Statement Write(Generator &Random, const Shape &S, const std::vector<unsigned> &Order, bool Comma,
                    const std::vector<Cond> &Filters, bool NoOptimize) {
        Statement st;
        std::vector<bool> placed(S.Names.size(), false), outer(S.Names.size(), false);
        std::string engineFrom, sqliteFrom;
        std::vector<std::string> engineWhere, sqliteWhere;
        auto edgeCond = [&](const Edge &E) {
            Cond c;
            c.Left = Alias(E.A) + "." + E.ColumnA;
            c.Right = Alias(E.B) + "." + E.ColumnB;
            c.Operator = "=";
            return c;
        };
        for (unsigned table : Order) {
            const std::string name = S.Names[table] + " " + Alias(table);
            st.Aliases.push_back(Alias(table));
            std::vector<const Edge *> earlier;
            for (const Edge &e : S.Edges)
                if ((e.A == table && placed[e.B]) || (e.B == table && placed[e.A]))
                    earlier.push_back(&e);
            // The table the join comes from: the last one before it that
            // its ON condition reads (an extra condition may read one).
            unsigned extraOn = table;
            const bool extra = !earlier.empty() && Random.Pick(3) == 0;
            if (extra && Random.Pick(3) == 0) {
                const Edge *e = earlier[Random.Pick(unsigned(earlier.size()))];
                extraOn = e->A == table ? e->B : e->A;
            }
            unsigned source = table;
            for (unsigned before : Order) {
                if (!placed[before])
                    break;
                for (const Edge *e : earlier)
                    if (before == (e->A == table ? e->B : e->A))
                        source = before;
                if (extraOn == before)
                    source = before;
            }
            const bool throughOuter = source != table && outer[source];
            // An ON condition reads no other table an outer join may miss
            // (there the dialect reads NULL where SQLite reads none).
            bool readsOuter = extraOn != source && outer[extraOn];
            for (const Edge *e : earlier) {
                const unsigned other = e->A == table ? e->B : e->A;
                readsOuter = readsOuter || (other != source && outer[other]);
            }
            const unsigned style = Comma || earlier.empty() || readsOuter ? 0 : Random.Pick(3);
            if (engineFrom.empty() || style == 0 || (style == 1 && throughOuter)) {
                // A comma; the edges go to WHERE.
                if (!engineFrom.empty()) {
                    engineFrom += ", ";
                    sqliteFrom += ", ";
                }
                engineFrom += name;
                sqliteFrom += name;
                for (const Edge *e : earlier) {
                    engineWhere.push_back(EngineText(edgeCond(*e)));
                    sqliteWhere.push_back(Translate(edgeCond(*e)));
                }
            } else {
                // Nothing joins through a missing row: SQLite is told so.
                const bool left = style == 2 || throughOuter;
                std::string engineOn, sqliteOn = throughOuter ? Alias(source) + ".k IS NOT NULL" : "";
                for (const Edge *e : earlier) {
                    engineOn += (engineOn.empty() ? "" : " AND ") + EngineText(edgeCond(*e));
                    sqliteOn += (sqliteOn.empty() ? "" : " AND ") + Translate(edgeCond(*e));
                }
                if (extra) {
                    const Cond condition = Random.Condition({Alias(extraOn)}, 1);
                    engineOn += " AND " + EngineText(condition);
                    sqliteOn += " AND " + Translate(condition);
                }
                const char *kind = left ? " LEFT JOIN " : " INNER JOIN ";
                engineFrom += kind + name + " ON " + engineOn;
                sqliteFrom += kind + name + " ON " + sqliteOn;
                outer[table] = left;
            }
            placed[table] = true;
        }
        for (const Cond &c : Filters) {
            engineWhere.push_back(EngineText(c));
            sqliteWhere.push_back(Translate(c));
        }
        std::string columns;
        for (const std::string &alias : st.Aliases)
            columns += (columns.empty() ? "" : ", ") + alias + ".k";
        st.Engine = "SELECT * FROM " + engineFrom;
        st.Sqlite = "SELECT " + columns + " FROM " + sqliteFrom;
        for (size_t i = 0; i < engineWhere.size(); ++i) {
            st.Engine += (i == 0 ? " WHERE " : " AND ") + engineWhere[i];
            st.Sqlite += (i == 0 ? " WHERE " : " AND ") + sqliteWhere[i];
        }
        if (NoOptimize)
            st.Engine += " NOJOINOPTIMIZE";
        return st;
    }

    // Single-table conditions on about half the tables, and now and then
    // one across tables.
    std::vector<Cond> Filters(Generator &Random, unsigned Count) {
        std::vector<Cond> filters;
        std::vector<std::string> all;
        for (unsigned t = 0; t < Count; ++t) {
            all.push_back(Alias(t));
            if (Random.Pick(2) == 0)
                filters.push_back(Random.Condition({Alias(t)}, 2));
        }
        if (Random.Pick(4) == 0)
            filters.push_back(Random.Condition(all, 1));
        return filters;
    }

    long SqliteCount(const std::string &Sql) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(FDb, ("SELECT count(*) FROM (" + Sql + ")").c_str(), -1, &statement, nullptr) !=
            SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(FDb) << " in " << Sql;
            return -1;
        }
        long count = sqlite3_step(statement) == SQLITE_ROW ? long(sqlite3_column_int64(statement, 0)) : -1;
        sqlite3_finalize(statement);
        return count;
    }

    // The statement's rows in the engine against SQLite's; false after a
    // difference, which is reported.
    bool Agree(const Shape &S, const Statement &St, bool Backward) {
        const std::vector<KeyRow> expected = SqliteRows(St.Sqlite, St.Aliases.size());
        std::vector<KeyRow> rows, back;
        std::string failure;
        // The plan is written only for a failure's report.
        for (const bool plan : {false, true}) {
            try {
                TDataQuery &query = Prepare(St.Engine, plan);
                rows = Candidates(query);
                if (Backward)
                    back = Candidates(query, true);
            } catch (const EDUVUZOEngineError &e) {
                failure = e.ErrorMessage();
            }
            if (failure.empty() && rows == expected && (!Backward || back == expected))
                return true;
        }
        ADD_FAILURE() << S.Data << "engine: " << St.Engine << "\nSQLite: " << St.Sqlite << "\n"
                      << failure << "\nplan:\n"
                      << PlanText() << "\nengine rows " << ::testing::PrintToString(rows)
                      << (Backward && back != rows ? "\nread backwards " + ::testing::PrintToString(back) : "")
                      << "\nSQLite rows " << ::testing::PrintToString(expected);
        return false;
    }

    // Shapes of Count tables, each in every FROM order up to six tables and
    // in Sample orders beyond.
    void Run(unsigned Count, unsigned Shapes, unsigned Sample) {
        for (unsigned n = 0; n < Shapes; ++n) {
            const unsigned seed = Count * 1000 + n + 1;
            Generator random(seed);
            const Shape shape = MakeShape(random, "w" + std::to_string(seed), Count);
            std::vector<std::vector<unsigned>> orders;
            std::vector<unsigned> order(Count);
            std::iota(order.begin(), order.end(), 0u);
            if (Count <= 6) {
                do
                    orders.push_back(order);
                while (std::next_permutation(order.begin(), order.end()));
            } else {
                for (unsigned i = 0; i < Sample; ++i) {
                    for (unsigned t = Count; t > 1; --t)
                        std::swap(order[t - 1], order[random.Pick(t)]);
                    orders.push_back(order);
                }
            }
            const bool comma = random.Pick(2) == 0;
            // Conditions that keep the statement within MaxRows rows.
            std::vector<Cond> filters;
            bool small = false;
            for (int attempt = 0; attempt < 8 && !small; ++attempt) {
                filters = Filters(random, Count);
                const long rows = SqliteCount(Write(random, shape, orders.front(), true, filters, false).Sqlite);
                small = rows >= 0 && rows <= MaxRows;
            }
            if (!small)
                continue;
            SCOPED_TRACE("seed " + std::to_string(seed));
            int failures = 0;
            for (const std::vector<unsigned> &each : orders) {
                const Statement st = Write(random, shape, each, comma, filters, random.Pick(4) == 0);
                if (!comma && SqliteCount(st.Sqlite) > MaxRows)
                    continue;
                if (!Agree(shape, st, random.Pick(4) == 0) && ++failures == 3)
                    break;
            }
        }
    }
};

// Five tables of three rows joined in a chain that leads to one row, the
// conditions written in an order in which the WHERE split once moved a
// table behind the one its FROM successor follows: the join graph lost the
// driver's way to a table and three FROM orders of the 120 gave no row.
TEST_F(JoinDifferential, AFiveTableChainAnswersInEveryOrder) {
    const struct {
        const char *Name;
        int Rows[3][2];
    } tables[] = {
        {"t50", {{1, 8}, {2, 4}, {3, 5}}}, {"t12", {{3, 5}, {1, 6}, {2, 8}}}, {"t34", {{9, 1}, {4, 2}, {7, 7}}},
        {"t24", {{8, 3}, {4, 1}, {5, 2}}}, {"t16", {{5, 9}, {6, 4}, {8, 7}}},
    };
    for (const auto &table : tables) {
        const std::string number = std::string(table.Name).substr(1);
        PrepareText(std::string("CREATE TABLE ") + table.Name + " (a INTEGER, b INTEGER, x" + number +
                    " VARCHAR(40), PRIMARY KEY (a))");
        Execute();
        for (const auto &row : table.Rows) {
            PrepareText(std::string("INSERT INTO ") + table.Name + " VALUES (" + std::to_string(row[0]) + ", " +
                        std::to_string(row[1]) + ", 'row " + std::to_string(row[0]) + " of " + table.Name + "')");
            Execute();
        }
    }
    std::vector<std::string> order = {"t12", "t16", "t24", "t34", "t50"};
    do {
        std::string from;
        for (const std::string &name : order)
            from += (from.empty() ? "" : ", ") + name;
        const std::string sql = "SELECT x34 FROM " + from +
                                " WHERE t34.a = 9 AND t50.b = t24.a AND t34.a = t16.b AND t12.b = t16.a AND "
                                "t12.a = t24.b";
        EXPECT_EQ(Select(sql), (std::vector<TextRow>{{"row 9 of t34"}})) << sql;
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(JoinDifferential, TwoToFourTablesInEveryOrder) {
    for (unsigned count = 2; count <= 4; ++count)
        Run(count, testsupport::TestSize(4u, 40u), 0);
}

TEST_F(JoinDifferential, FiveTablesInEveryOrder) {
    Run(5, testsupport::TestSize(2u, 20u), 0);
}

TEST_F(JoinDifferential, SixTablesInEveryOrder) {
    Run(6, testsupport::TestSize(1u, 8u), 0);
}

TEST_F(JoinDifferential, SevenToTwelveTablesInSampledOrders) {
    for (unsigned count = 7; count <= 12; ++count)
        Run(count, testsupport::TestSize(2u, 12u), testsupport::TestSize(6u, 40u));
}

// As wide as the public suite's widest comma joins.
TEST_F(JoinDifferential, TwentyTwoTablesInSampledOrders) {
    Run(22, testsupport::TestSize(1u, 6u), testsupport::TestSize(3u, 12u));
}

} // namespace
} // namespace engine::testing
