// The numbering counters in the single row of `sistema`, shared by every
// workstation of the company: each draw advances its counter and reads it
// back in a transaction of its own, committed (and flushed) before the number
// is used, so two workstations never draw the same number. A failed use
// afterwards leaves a gap.
#pragma once

#include <optional>
#include <string>

#include "engine/components/database_component.h"
#include "engine/components/query_component.h"

namespace app {

enum class Counter { Cli, Compra, Prod, Cr, Movimento };

// The statements a counter runs: the update, exactly as written, and the select.
struct CounterStatements {
    std::string Update, Select;
};
CounterStatements CounterSql(Counter Which);

class TCounters {
public:
    // Draws on Database through Query (the data module's `dbdados` and `qru`);
    // the select stays open on the query afterwards.
    TCounters(engine::TDUVUZODatabase &Database, engine::TDUVUZOQuery &Query);

    int sequenciacli();
    int sequenciacompra();
    int sequenciaprod();
    // Whole numbers carried as floating point; callers truncate them.
    double sequenciacr();
    double sequenciamovimento();
    // Draws a movement number m and reserves the Reserva numbers after it
    // (m+1 … m+Reserva) with one update that adds 1 + Reserva, so that no
    // other workstation can draw in between; returns m.
    double reservamovimento(int Reserva);

private:
    // Advances the counter by Step and returns its new value, nothing when
    // `sistema` has no row. A counter that is null is first set to 0 in the
    // same transaction, so it starts at Step instead of staying null (and
    // drawing the same number for ever).
    std::optional<double> Advance(Counter Which, int Step);
    double Draw(Counter Which, double WhenNull) { return Advance(Which, 1).value_or(WhenNull); }

    engine::TDUVUZODatabase &FDatabase;
    engine::TDUVUZOQuery &FQuery;
};

} // namespace app
