// LIKE over a column of product names, byte order and Portuguese (1046),
// against SQLite's own matcher and against its whole count(*) ... LIKE query
// over the same names; the server's wildcard matcher against SQLite's GLOB.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/text/like_pattern.h"
#include "side_by_side.h"

namespace {

using engine::IsLikeMatch;
using engine::WildcardMatch;

// Upper-case names as a register holds them, a few of them accented
// (Windows-1252), from a fixed seed.
const std::vector<std::string> &Names() {
    // Built once, on the first call, and kept until the process ends; CountQuery relies on that
    // when it binds the names without copying.
    static const std::vector<std::string> names = [] {
        // The last word is split into two literals because a hex escape takes every hex digit
        // after it: joined, the final A would be read as part of the escape.
        const char *words[] = {"PARAFUSO",
                               "SEXTAVADO",
                               "CAMISA",
                               "ALGODAO",
                               "MANGA",
                               "LONGA",
                               "PORCA",
                               "ARRUELA",
                               "LISA",
                               "ACO",
                               "INOX",
                               "CALCA",
                               "JEANS",
                               "AZUL",
                               "MARTELO",
                               "UNHA",
                               "CABO",
                               "MADEIRA",
                               "TORNEIRA",
                               "METAL",
                               "CROMADO",
                               "ELETRICA",
                               "FIO",
                               "FLEXIVEL",
                               "CAIXA",
                               "PAPELAO",
                               "GRANDE",
                               "MEDIO",
                               "PEQUENO",
                               "BRANCO",
                               "PRETO",
                               "VERDE",
                               "ADAPTADOR",
                               "PVC",
                               "CONEXAO",
                               "S\xC3O",
                               "JO\xC3O",
                               "A\xC7\xC3O",
                               "L\xC2"
                               "MINA",
                               "PE\xC7"
                               "A"};
        std::vector<std::string> list;
        std::uint32_t seed = 2024;
        for (int i = 0; i < 10000; ++i) {
            std::string name;
            // The top four bits modulo 4 give 0 to 3, so a name has two to five words. The seed of
            // 2024 has zeros there, so the first name has two.
            const int count = 2 + static_cast<int>(seed >> 28) % 4;
            for (int w = 0; w < count; ++w) {
                // Advances once per word, so the number of words also shifts the sequence for the
                // names after it.
                seed = seed * 1664525u + 1013904223u;
                if (w > 0)
                    name += ' ';
                // Takes the upper half of the seed, because the low bits of such a generator
                // repeat after short periods.
                name += words[(seed >> 16) % std::size(words)];
            }
            // Every name ends in a number from 0 to 999 and MM, which is what the end of the
            // underscore pattern relies on.
            name += " " + std::to_string(seed % 1000) + "MM";
            list.push_back(name);
        }
        return list;
    }();
    return names;
}

const char *const Patterns[][2] = {
    {"contains", "%PARAFUSO%"},
    {"prefix", "CAMISA%"},
    {"two stars", "%ACO%INOX%"},
    {"underscore", "%P_RCA%MM"},
};

// How many names match, by our matcher and by SQLite's; the names and the
// patterns are upper case, so SQLite's ASCII case folding changes nothing.
int OurCount(std::int32_t locale, const char *pattern) {
    int count = 0;
    for (const std::string &name : Names())
        count += IsLikeMatch(locale, name.c_str(), pattern, 0);
    return count;
}

// sqlite3_strlike takes the pattern first and returns 0 for a match, the reverse of IsLikeMatch on
// both points. The last argument, 0, means no escape character.
int StrLikeCount(const char *pattern) {
    int count = 0;
    for (const std::string &name : Names())
        count += sqlite3_strlike(pattern, name.c_str(), 0) == 0;
    return count;
}

// One iteration goes through all 10000 names, so the item rate is names per second, not passes.
void Ours(benchmark::State &state, std::int32_t locale, const char *pattern) {
    for (auto _ : state)
        benchmark::DoNotOptimize(OurCount(locale, pattern));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Names().size()));
}

// SQLite's matcher compares bytes: its count must be our byte-order count.
void StrLike(benchmark::State &state, const char *pattern) {
    // The check uses locale 0 even when this peer stands beside a run with locale 1046, since
    // SQLite's matcher knows no Portuguese rules.
    if (!bench::SameResult(state, OurCount(0, pattern), StrLikeCount(pattern)))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(StrLikeCount(pattern));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Names().size()));
}

// The names in an in-memory table, counted by a prepared query.
void CountQuery(benchmark::State &state, const char *pattern) {
    sqlite3 *db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE produto(nome TEXT)", nullptr, nullptr, nullptr);
    // A single transaction for all inserts; otherwise each would be committed on its own.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO produto VALUES (?1)", -1, &insert, nullptr);
    for (const std::string &name : Names()) {
        // SQLITE_STATIC makes SQLite use the caller's bytes without a copy, which works because
        // the names outlive the statement.
        sqlite3_bind_text(insert, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
        sqlite3_step(insert);
        // A stepped statement must be reset before it can take the next name.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt *count = nullptr;
    // The table has no index, so each execution reads every name. Preparing happens once, outside
    // the timed loop.
    sqlite3_prepare_v2(db, "SELECT count(*) FROM produto WHERE nome LIKE ?1", -1, &count, nullptr);
    sqlite3_bind_text(count, 1, pattern, -1, SQLITE_STATIC);
    // The first execution serves as the check. A failure becomes -1, which no count can equal, so
    // it cannot pass as a result.
    const int counted = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int(count, 0) : -1;
    sqlite3_reset(count);
    // The loop sits inside the condition instead of following an early return, so the statement
    // and the database are released in either case.
    if (bench::SameResult(state, OurCount(0, pattern), counted)) {
        for (auto _ : state) {
            if (sqlite3_step(count) != SQLITE_ROW)
                state.SkipWithError("the count query failed");
            benchmark::DoNotOptimize(sqlite3_column_int(count, 0));
            // Rewinds the query, so the next step counts again instead of reporting that there are
            // no more rows.
            sqlite3_reset(count);
        }
    }
    // Finalized before the close, because sqlite3_close refuses a connection that still has
    // statements.
    sqlite3_finalize(count);
    sqlite3_close(db);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Names().size()));
}

// WildcardMatch takes the name first and the pattern second, while sqlite3_strglob in GlobCount
// has them the other way round.
int WildcardCount(const std::string &pattern) {
    int count = 0;
    for (const std::string &name : Names())
        count += WildcardMatch(name, pattern, false, true, 0);
    return count;
}

// sqlite3_strglob returns 0 for a match, so the comparison adds 1 for each matching name.
int GlobCount(const std::string &pattern) {
    int count = 0;
    for (const std::string &name : Names())
        count += sqlite3_strglob(pattern.c_str(), name.c_str()) == 0;
    return count;
}

void Wildcard(benchmark::State &state, const std::string &pattern) {
    for (auto _ : state)
        benchmark::DoNotOptimize(WildcardCount(pattern));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Names().size()));
}

// Both matchers must count the same names before SQLite's side is timed; otherwise the loop is
// skipped.
void Glob(benchmark::State &state, const std::string &pattern) {
    if (!bench::SameResult(state, WildcardCount(pattern), GlobCount(pattern)))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(GlobCount(pattern));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Names().size()));
}

// Runs before main, but only registers: the names are built when a benchmark first asks for them.
const bool registered = [] {
    for (const auto &entry : Patterns) {
        const std::string name = entry[0];
        // The lambdas copy this pointer, which stays valid because it points to a string literal
        // in Patterns.
        const char *pattern = entry[1];
        bench::SideBySide("LIKE/" + name, [=](benchmark::State &s) { Ours(s, 0, pattern); },
                          {{"sqlite3_strlike", [=](benchmark::State &s) { StrLike(s, pattern); }, 1.0},
                           {"sqlite count(*) query", [=](benchmark::State &s) { CountQuery(s, pattern); }}});
        // Only our side changes to locale 1046; the peer is the same byte matcher as in the row
        // above.
        bench::SideBySide("LIKE/" + name + " locale 1046", [=](benchmark::State &s) { Ours(s, 1046, pattern); },
                          {{"sqlite3_strlike", [=](benchmark::State &s) { StrLike(s, pattern); }, 2.0}});
    }
    // Each literal becomes a std::string that the lambdas capture by value, so they own their
    // pattern after the loop variable is gone.
    for (const std::string pattern : {"*PARAFUSO*", "CAMISA*", "*ACO*INOX*"})
        bench::SideBySide("WildcardMatch/" + pattern, [=](benchmark::State &s) { Wildcard(s, pattern); },
                          {{"sqlite3_strglob", [=](benchmark::State &s) { Glob(s, pattern); }}});
    return true;
}();

} // namespace
