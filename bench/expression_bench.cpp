// Parsing filter conditions into expression trees against SQLite preparing
// a query with the same condition (sqlite3_prepare_v2 of "SELECT 1 FROM
// produto WHERE <condition>", which also resolves the columns).
#include <sqlite3.h>

#include <string>

#include "engine/expressions/expression_parser.h"
#include "engine/expressions/expression_tree.h"
#include "side_by_side.h"

namespace {

using namespace engine;

// Both sides read this list. A new condition may name only columns of the table made in
// SqlitePrepare, or SQLite will refuse it.
const char *const Conditions[] = {
    "(Nome LIKE 'PARAF%') AND (Preco > 10.5)",
    "UPPER(Cidade) = 'SAO PAULO' OR Estado IN ('SP', 'RJ', 'MG')",
    "Quantidade * PrecoUnitario - Desconto >= 1000 AND Emissao BETWEEN '2024-01-01' AND '2024-12-31'",
    "NOT (Ativo = 1) AND Saldo IS NOT NULL AND ABS(Saldo) <> 0",
    "Codigo = 12345 OR (Grupo = 7 AND Subgrupo IN (1, 2, 3) AND Marca <> 'GENERICA')",
};

// One parser serves all conditions; SetExpression gives it the next text.
void OurParse(benchmark::State &state) {
    const TParseOptions options{pmAllowExtPredicates, pmAllowTableQualifier};
    TExpressionParser parser;
    parser.FErrorContext = "filter";
    for (auto _ : state) {
        for (const char *condition : Conditions) {
            parser.SetExpression(condition);
            // Loads the first token, from which ParseExpression1 goes on.
            parser.NextToken();
            // The tree lives for one condition, so its destruction is part of the measured time.
            TExpTree tree(parser.ParseExpression1(options));
            // Parsing can stop early at a token it does not take, so reaching tkEnd is what proves
            // that the whole condition was read.
            if (parser.Token() != tkEnd)
                state.SkipWithError("a condition was not parsed whole");
            benchmark::DoNotOptimize(tree.get());
        }
    }
    // Counts conditions, not passes: 1000 iterations are 5000 items.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * std::size(Conditions)));
}

// The table stays empty and no statement is stepped, so only the preparation is timed.
void SqlitePrepare(benchmark::State &state) {
    sqlite3 *db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db,
                 "CREATE TABLE produto(Nome TEXT, Preco REAL, Cidade TEXT, Estado TEXT, Quantidade REAL,"
                 " PrecoUnitario REAL, Desconto REAL, Emissao TEXT, Ativo INTEGER, Saldo REAL, Codigo INTEGER,"
                 " Grupo INTEGER, Subgrupo INTEGER, Marca TEXT)",
                 nullptr, nullptr, nullptr);
    // Joined before the loop to keep string building out of SQLite's time.
    std::vector<std::string> queries;
    for (const char *condition : Conditions)
        queries.push_back(std::string("SELECT 1 FROM produto WHERE ") + condition);
    for (auto _ : state) {
        for (const std::string &query : queries) {
            sqlite3_stmt *statement = nullptr;
            if (sqlite3_prepare_v2(db, query.c_str(), static_cast<int>(query.size()), &statement, nullptr) != SQLITE_OK)
                state.SkipWithError("SQLite refused a condition");
            // Also runs after a refused query: the statement is then null, which sqlite3_finalize
            // accepts.
            sqlite3_finalize(statement);
        }
    }
    sqlite3_close(db);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * std::size(Conditions)));
}

const bool registered =
    bench::SideBySide("Expression parsing/5 filter conditions", OurParse, {{"sqlite3_prepare_v2", SqlitePrepare, 0.3}});

} // namespace
