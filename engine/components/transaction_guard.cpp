/*
 * Ties one database transaction to a guard object's lifetime: FActive, set once StartTransaction
 * has returned, decides whether Commit raises an error and whether Rollback and the destructor
 * have anything to do.
 */
#include "engine/components/transaction_guard.h"

#include <exception>

#include "engine/components/database_component.h"
#include "platform/db/database_error.h"

namespace engine {

TTransactionGuard::TTransactionGuard(TDUVUZODatabase &Database, const std::vector<std::string> &Tables)
    : FDatabase(Database) {
    FDatabase.StartTransaction(Tables);
    FActive = true;
}

TTransactionGuard::~TTransactionGuard() {
    if (!FActive)
        return;
    try {
        Rollback();
    } catch (...) {
        db::HandleException(std::current_exception());
    }
}

void TTransactionGuard::Commit(bool ForceFlush) {
    if (!FActive)
        db::DatabaseErrorFmt("Database '%s' has no active transaction", {FDatabase.DatabaseName()});
    FDatabase.Commit(ForceFlush);
    FActive = false;
}

void TTransactionGuard::Rollback() {
    if (!FActive)
        return;
    // Cleared before the database's rollback, so a rollback that throws is not tried again by the
    // destructor.
    FActive = false;
    if (FDatabase.InTransaction())
        FDatabase.Rollback();
}

} // namespace engine
