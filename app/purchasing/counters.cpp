/*
 * Draws numbers from the counter columns of `sistema`. Each public draw ends in Advance, which
 * replaces a null, adds the step and reads the result back inside one transaction; the callers
 * then convert the value or supply a default. The query object is shared, so it is closed before
 * it takes a new statement.
 */
#include "app/purchasing/counters.h"

#include "engine/components/transaction_guard.h"

namespace app {

namespace {

const char *ColumnOf(Counter Which) {
    switch (Which) {
    case Counter::Cli:
        return "CLI_Numero_sequencial";
    case Counter::Compra:
        return "COMPRA_Numero_sequencial";
    case Counter::Prod:
        return "PROD_Numero_sequencial";
    case Counter::Cr:
        return "CR_Numero_sequencial";
    case Counter::Movimento:
        break;
    }
    return "movimento";
}

void Execute(engine::TDUVUZOQuery &Query, const std::string &Sql) {
    Query.Close();
    Query.SetSQL(Sql);
    Query.ExecSQL();
}

} // namespace

CounterStatements CounterSql(Counter Which) {
    const std::string column = ColumnOf(Which);
    // The movement counter's update has always been written without its ";".
    const std::string end = Which == Counter::Movimento ? "" : ";";
    return {"update sistema set " + column + "=" + column + "+1" + end, "select " + column + " from sistema;"};
}

TCounters::TCounters(engine::TDUVUZODatabase &Database, engine::TDUVUZOQuery &Query)
    : FDatabase(Database), FQuery(Query) {}

std::optional<double> TCounters::Advance(Counter Which, int Step) {
    const std::string column = ColumnOf(Which);
    const CounterStatements sql = CounterSql(Which);
    engine::TTransactionGuard guard(FDatabase);
    // In SQL null+1 is still null, so the update below needs a number to start from.
    Execute(FQuery, "update sistema set " + column + "=0 where " + column + " is null;");
    Execute(FQuery,
            Step == 1 ? sql.Update : "update sistema set " + column + "=" + column + "+" + std::to_string(Step) + ";");
    FQuery.Close();
    FQuery.SetSQL(sql.Select);
    FQuery.Open();
    // Stays empty when `sistema` has no row; the movement draws then give 0 and the other counters
    // 1.
    std::optional<double> value;
    if (!FQuery.IsEmpty() && !FQuery.Fields(0)->IsNull())
        value = FQuery.Fields(0)->AsFloat();
    guard.Commit(true);
    return value;
}

int TCounters::sequenciacli() {
    return static_cast<int>(Draw(Counter::Cli, 1));
}
int TCounters::sequenciacompra() {
    return static_cast<int>(Draw(Counter::Compra, 1));
}
int TCounters::sequenciaprod() {
    return static_cast<int>(Draw(Counter::Prod, 1));
}
double TCounters::sequenciacr() {
    return Draw(Counter::Cr, 1);
}
double TCounters::sequenciamovimento() {
    return Draw(Counter::Movimento, 0);
}
double TCounters::reservamovimento(int Reserva) {
    // With the counter at 100 and Reserva 3, Advance adds 4 and returns 104; 104-3 gives 101 as
    // the drawn number, and 102 to 104 are reserved.
    const std::optional<double> ultimo = Advance(Counter::Movimento, 1 + Reserva);
    return ultimo ? *ultimo - Reserva : 0;
}

} // namespace app
