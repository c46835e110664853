// A database's transactions: over every table, under the database's
// transaction lock, or over listed tables, each under its own transaction
// byte taken in table-id order. Changes wait in the tables' caches until a
// commit writes them, under one journal over every table it writes, or a
// rollback drops them.
#include <algorithm>
#include <optional>

#include "engine/sessions/data_directory.h"

namespace engine {

namespace {

// Runs Step and keeps its first failure in Failure instead of raising.
template <typename TStep> void Keeping(std::exception_ptr &Failure, TStep Step) {
    try {
        Step();
    } catch (...) {
        if (!Failure)
            Failure = std::current_exception();
    }
}

} // namespace

std::vector<TDataTable *> TDataDirectory::AllTables() const {
    std::vector<TDataTable *> tables;
    for (const auto &table : FDataTableList)
        tables.push_back(table.get());
    return tables;
}

std::vector<TDataTable *> TDataDirectory::JournalledTables(const std::vector<TDataTable *> &Tables) const {
    std::vector<TDataTable *> journalled;
    for (TDataTable *table : Tables)
        if (table->InTransaction() && table->Journalled() && table->HasDirtyBlocks())
            journalled.push_back(table);
    return journalled;
}

bool TDataDirectory::ForceBufferFlush() const {
    return DataSession().ForceBufferFlush();
}

void TDataDirectory::RollbackTables(const std::vector<TDataTable *> &Tables, std::exception_ptr &Failure) {
    for (auto it = Tables.rbegin(); it != Tables.rend(); ++it)
        Keeping(Failure, [&] { (*it)->RollbackTransaction(); });
}

void TDataDirectory::FreeIdleTables() {
    std::vector<TDataTable *> idle;
    for (const auto &table : FDataTableList)
        if (table->UseCount() == 0)
            idle.push_back(table.get());
    for (TDataTable *table : idle)
        CloseDataTable(table, true, false, false, false);
}

void TDataDirectory::StartTransaction(bool NoRemoteCall, const std::vector<std::string> &TablesList) {
    if (FReadOnly || FInTransaction)
        return;
    if (FRemote && !NoRemoteCall)
        FRemote->StartTransaction(TablesList);
    if (TablesList.empty())
        StartFullTransaction();
    else
        StartRestrictedTransaction(TablesList);
}

void TDataDirectory::StartFullTransaction() {
    FRestrictedTransaction = false;
    TDataDirectoryLocks *locks = Local() ? FDataDirectoryLocks.get() : nullptr;
    if (locks != nullptr)
        locks->TransLockDataDirectory();
    try {
        for (const auto &table : FDataTableList)
            table->StartTransaction();
    } catch (...) {
        std::exception_ptr ignored;
        std::vector<TDataTable *> tables = AllTables();
        std::reverse(tables.begin(), tables.end());
        RollbackTables(tables, ignored);
        if (locks != nullptr)
            Keeping(ignored, [&] { locks->TransUnlockDataDirectory(); });
        throw;
    }
    FInTransaction = true;
}

void TDataDirectory::StartRestrictedTransaction(const std::vector<std::string> &TablesList) {
    std::vector<std::string> names = ReducedTableNames(TablesList);
    FRestrictedTransaction = true;
    FTransactionDataTableList.clear();
    try {
        for (const std::string &name : names)
            if (FindDataTable(name) == nullptr)
                OpenDataTable(name, name, false, false, false, false, true, true);
        for (const auto &table : FDataTableList)
            if (std::any_of(names.begin(), names.end(), [&](const std::string &Name) {
                    return CompareDataTableNames(table->GetTableName(), Name) == 0;
                }))
                FTransactionDataTableList.push_back(table.get());
        // One order for every process: two restricted transactions never wait
        // on each other's bytes in a cycle.
        std::stable_sort(FTransactionDataTableList.begin(), FTransactionDataTableList.end(),
                         [](const TDataTable *A, const TDataTable *B) { return CompareTransactionTables(*A, *B) < 0; });
        for (TDataTable *table : FTransactionDataTableList)
            table->StartTransaction();
    } catch (...) {
        std::exception_ptr ignored;
        RollbackTables(FTransactionDataTableList, ignored);
        // The tables opened for the transaction alone go again.
        Keeping(ignored, [&] { FreeIdleTables(); });
        FTransactionDataTableList.clear();
        FRestrictedTransaction = false;
        throw;
    }
    FInTransaction = true;
}

void TDataDirectory::CommitTransaction(bool ForceFlush, bool ReleaseLocks, bool NoRemoteCall) {
    if (FReadOnly || !FInTransaction)
        return;
    if (FRemote && !NoRemoteCall)
        FRemote->CommitTransaction(ForceFlush, ReleaseLocks);
    if (FRestrictedTransaction) {
        std::optional<TJournalledCommit> journal;
        journal.emplace(JournalledTables(FTransactionDataTableList), ForceFlush || ForceBufferFlush());
        // The tables' transaction bytes stay until the journals are gone.
        std::exception_ptr failure;
        for (auto it = FTransactionDataTableList.rbegin(); it != FTransactionDataTableList.rend() && !failure; ++it)
            Keeping(failure, [&] { (*it)->CommitTransaction(ForceFlush, ReleaseLocks, true); });
        if (!failure)
            Keeping(failure, [&] { journal->Finish(); });
        // A commit that failed is undone by its journal before anyone else
        // may write.
        if (failure)
            journal.reset();
        for (TDataTable *table : FTransactionDataTableList)
            Keeping(failure, [&] { table->ReleaseTransLock(); });
        if (failure)
            std::rethrow_exception(failure);
    } else {
        TDataDirectoryLocks *locks = Local() ? FDataDirectoryLocks.get() : nullptr;
        if (locks != nullptr)
            locks->TransWriteLockDataDirectory();
        std::exception_ptr failure;
        {
            // A commit that fails part of the way, or whose writer dies, is
            // undone in every table by its journal; the database stays in
            // the transaction and the caller hears of it.
            std::optional<TJournalledCommit> journal;
            Keeping(failure, [&] { journal.emplace(JournalledTables(AllTables()), ForceFlush || ForceBufferFlush()); });
            for (auto it = FDataTableList.rbegin(); it != FDataTableList.rend() && !failure; ++it)
                Keeping(failure, [&] { (*it)->CommitTransaction(ForceFlush, ReleaseLocks); });
            if (!failure && journal)
                Keeping(failure, [&] { journal->Finish(); });
        }
        if (locks != nullptr)
            Keeping(failure, [&] { locks->TransWriteUnlockDataDirectory(); });
        if (failure)
            std::rethrow_exception(failure);
        if (ReleaseLocks && locks != nullptr)
            locks->TransUnlockDataDirectory();
    }
    if (!ReleaseLocks)
        return;
    FInTransaction = false;
    FreeIdleTables();
    FTransactionDataTableList.clear();
    FRestrictedTransaction = false;
}

void TDataDirectory::RollbackTransaction(bool NoRemoteCall) {
    if (FReadOnly || !FInTransaction)
        return;
    if (FRemote && !NoRemoteCall)
        FRemote->RollbackTransaction();
    // Every table goes back and every lock goes, whatever fails on the way;
    // the first failure is raised at the end.
    std::exception_ptr failure;
    const std::vector<TDataTable *> tables = FRestrictedTransaction ? FTransactionDataTableList : AllTables();
    RollbackTables(tables, failure);
    if (!FRestrictedTransaction && Local() && FDataDirectoryLocks)
        Keeping(failure, [&] { FDataDirectoryLocks->TransUnlockDataDirectory(); });
    FInTransaction = false;
    // The open cursors' counts and positions follow the tables back now,
    // not at their next move.
    for (TDataDirectoryMember *member : FDataCursorList)
        Keeping(failure, [&] { member->TablesRolledBack(tables); });
    Keeping(failure, [&] { FreeIdleTables(); });
    FTransactionDataTableList.clear();
    FRestrictedTransaction = false;
    if (failure)
        std::rethrow_exception(failure);
}

void TDataDirectory::CheckTransaction() {
    if (FInTransaction)
        CommitTransaction(true, true, false);
}

} // namespace engine
