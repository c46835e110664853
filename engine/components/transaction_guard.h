// How C++ code holds a transaction on a database component: the guard
// starts it, Commit ends it (writing through to the disk by default), and a
// guard that goes without a commit rolls the transaction back. The
// destructor never throws: a failing rollback is handed to the program's
// exception handler.
#pragma once

#include <string>
#include <vector>

namespace engine {

class TDUVUZODatabase;

class TTransactionGuard {
public:
    // Starts a transaction over every table, or over the listed ones.
    explicit TTransactionGuard(TDUVUZODatabase &Database, const std::vector<std::string> &Tables = {});
    ~TTransactionGuard();
    TTransactionGuard(const TTransactionGuard &) = delete;
    TTransactionGuard &operator=(const TTransactionGuard &) = delete;

    // A commit that fails leaves the transaction open, for the destructor
    // (or Rollback) to roll back.
    void Commit(bool ForceFlush = true);
    void Rollback();
    // Started and not yet ended.
    bool Active() const { return FActive; }

private:
    TDUVUZODatabase &FDatabase;
    bool FActive = false;
};

} // namespace engine
