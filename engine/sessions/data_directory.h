// One open database of a session: a folder, or the in-memory database
// "Memory", with the lock file every process sharing it goes through. The
// session counts its uses; tables of the database share its lock file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sessions/directory_locks.h"

namespace engine {

class TDataSession;

class TDataDirectory {
public:
    // Opens the folder's lock file (a remote database has none).
    TDataDirectory(TDataSession &Session, std::string_view Name, std::string_view Directory);
    ~TDataDirectory();
    TDataDirectory(const TDataDirectory &) = delete;
    TDataDirectory &operator=(const TDataDirectory &) = delete;

    TDataSession &DataSession() const { return FDataSession; }
    TDataEngine &DataEngine() const;
    const std::string &Name() const { return FName; }
    // The folder with its trailing delimiter; empty for the in-memory database.
    const std::string &Directory() const { return FDirectory; }
    bool InMemory() const { return FInMemory; }
    // The name errors show: the database's name, else its folder.
    std::string ProperDataDirectoryName() const { return FName.empty() ? FDirectory : FName; }
    bool IsRemote() const;

    uint16_t UseCount() const { return FUseCount; }
    void IncUseCount() { ++FUseCount; }
    void DecUseCount() {
        if (FUseCount > 0)
            --FUseCount;
    }
    bool KeepTablesOpen() const { return FKeepTablesOpen; }
    void SetKeepTablesOpen(bool Value) { FKeepTablesOpen = Value; }

    // The lock file; nullptr for a remote database.
    TDataDirectoryLocks *DataDirectoryLocks() const { return FDataDirectoryLocks.get(); }
    // The names (without extension) of the data files in the folder, in
    // listing order.
    void ListTableNames(std::vector<std::string> &List) const;

    // A transaction over listed tables only holds each table's own
    // transaction lock; a full one holds the database's.
    bool RestrictedTransaction() const { return FRestrictedTransaction; }
    void SetRestrictedTransaction(bool Value) { FRestrictedTransaction = Value; }

private:
    TDataSession &FDataSession;
    std::string FName;
    std::string FDirectory;
    bool FInMemory = false;
    uint16_t FUseCount = 0;
    bool FKeepTablesOpen = false;
    bool FRestrictedTransaction = false;
    std::unique_ptr<TDataDirectoryLocks> FDataDirectoryLocks;
};

} // namespace engine
