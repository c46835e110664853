// One open database of a session: a folder of table files, the in-memory
// database "Memory", or a database on a server. It keeps one shared table
// object per table open in it, the cursors and SQL statements registered on
// it, the lock file of a local folder, its transaction, and its backups.
//
// A database of a remote session sends its table list, table existence,
// transaction and backup operations to the server through its remote half
// and keeps the same local bookkeeping of its (normally empty) table list.
//
// One thread at a time uses a database: the thread that drives its session.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/remote/remote_database.h"
#include "engine/sessions/data_table.h"
#include "engine/sessions/directory_locks.h"
#include "engine/storage/safe_object.h"
#include "platform/rtl/date_time.h"

namespace engine {

class TDataSession;

// Database names are kept to their first 60 characters, as are the table
// names a database compares.
inline constexpr size_t MaxDataDirectoryNameLength = 60;
inline constexpr size_t MaxTableNameLength = 60;

// Progress steps and log lines of a backup or restore: each gets the client
// data it was installed with.
using TSteppedProgressCallback =
    std::function<void(TCallbackClientData ClientData, std::string &Step, uint16_t PercentDone)>;
using TLogCallback = std::function<void(TCallbackClientData ClientData, std::string &LogMessage)>;

// What a database needs of a cursor or an SQL statement registered on it
// (the cursor and SQL layers above implement it): new client data for its
// callbacks when a database server hands the session to another thread.
// The database frees the members still registered when it goes; a member
// unregisters itself when it is freed first.
class TDataDirectoryMember {
public:
    virtual ~TDataDirectoryMember() = default;
    virtual void CheckCallbacks(TCallbackClientData NewClientData) = 0;
    // A rollback put Tables back as they were before the transaction: a
    // member that keeps counts or positions of them takes them anew.
    virtual void TablesRolledBack(const std::vector<TDataTable *> &Tables) { (void)Tables; }
};

// What a restricted transaction needs besides its tables: a table without a
// lock-file entry (exclusive, read-only) sorts first, then entries by table
// id, so that every process takes transaction bytes in one order.
int CompareTransactionTables(const TDataTable &A, const TDataTable &B);

// A name read from a file of our own (a backup, a journal) may only name a
// file of the database's folder: not empty, no separator, drive or "..".
bool IsPlainFileName(std::string_view Name);

class TDataDirectory : public TSafeObject, private TRemoteDatabaseCallbacks {
public:
    // A local database opens its folder's lock file. A remote one is the
    // server's database Remote.RemoteID; its read-only flag is the server's.
    TDataDirectory(TDataSession &Session, std::string_view Name, std::string_view Directory,
                   const TRemoteDataDirectoryInfo &Remote = {});
    // Rolls back a local transaction, then frees the registered statements
    // and cursors, the shared tables and the lock file.
    ~TDataDirectory() override;

    // Properties ---------------------------------------------------------------------
    TDataSession &DataSession() const { return FDataSession; }
    TDataEngine &DataEngine() const;
    // Cut to 60 characters.
    const std::string &Name() const { return FName; }
    // The folder with its trailing delimiter; empty for a remote database and
    // for the in-memory database opened without a path.
    const std::string &Directory() const { return FDirectory; }
    bool InMemory() const { return FInMemory; }
    // The name errors show: the database's name on a remote session or inside
    // a server, else its folder (the name when it has none).
    std::string ProperDataDirectoryName() const;
    bool IsRemote() const;
    bool IsEncrypted() const;
    bool Connected() const;
    int32_t RemoteID() const { return FRemote ? FRemote->RemoteID() : 0; }
    // The server's id of a remote database opened without a request (a
    // live result's database, named by the server); nothing for a local one.
    void SetRemoteID(int32_t Value) {
        if (FRemote)
            FRemote->SetRemoteID(Value);
    }
    // The remote half; nullptr for a local database.
    TRemoteDatabase *RemoteDatabase() const { return FRemote.get(); }
    bool ReadOnly() const { return FReadOnly; }
    bool KeepTablesOpen() const { return FKeepTablesOpen; }
    void SetKeepTablesOpen(bool Value) { FKeepTablesOpen = Value; }
    uint16_t UseCount() const { return FUseCount; }
    void IncUseCount() { ++FUseCount; }
    void DecUseCount() {
        if (FUseCount > 0)
            --FUseCount;
    }
    // The lock file; nullptr for a remote database.
    TDataDirectoryLocks *DataDirectoryLocks() const { return FDataDirectoryLocks.get(); }
    const std::vector<std::unique_ptr<TDataTable>> &DataTableList() const { return FDataTableList; }
    const std::vector<TDataTable *> &TransactionDataTableList() const { return FTransactionDataTableList; }
    bool HasOpenTables() const { return !FDataTableList.empty(); }
    bool InTransaction() const { return FInTransaction; }
    bool RestrictedTransaction() const { return FRestrictedTransaction; }
    // A transaction, or a table that holds a lock (TDataTable::HoldsLocks).
    bool HoldsLocks() const;
    int32_t ServerRights() const { return FServerRights; }
    void SetServerRights(int32_t Value) { FServerRights = Value; }
    uint16_t ProgressPercent() const;
    // An object the layer above attaches; the database frees it.
    TSafeObject *CallbackDatabaseObject() const { return FCallbackDatabaseObject.get(); }
    void SetCallbackDatabaseObject(std::unique_ptr<TSafeObject> Value) { FCallbackDatabaseObject = std::move(Value); }

    // Cursors and statements ----------------------------------------------------------
    // Registering hands the member to the database; removing one that is not
    // registered does nothing.
    void AddDataCursor(TDataDirectoryMember *DataCursor);
    void RemoveDataCursor(TDataDirectoryMember *DataCursor);
    void AddQueryStatement(TDataDirectoryMember *QueryStatement);
    void RemoveQueryStatement(TDataDirectoryMember *QueryStatement);
    size_t DataCursorCount() const { return FDataCursorList.size(); }
    size_t QueryStatementCount() const { return FQueryStatementList.size(); }
    // New client data for the progress callback (when installed) and for every
    // registered cursor's and statement's callbacks.
    void CheckCallbacks(TCallbackClientData NewClientData);
    void SetSteppedProgressCallback(TCallbackClientData ClientData, TSteppedProgressCallback Callback);
    void SetLogCallback(TCallbackClientData ClientData, TLogCallback Callback);

    // Tables ---------------------------------------------------------------------------
    // The names of the data files (without extension) in the folder, in
    // listing order; with PartialDirectory those of its sub-folders as well.
    // A remote database lists the server's names (request 50).
    void ListTableNames(std::vector<std::string> &TableNameList, bool PartialDirectory = false) const;
    // Creates the table's files on a new shared object (or an idle one of the
    // name) and keeps it, open and exclusive. 11013 for a read-only database
    // or a table in use or in a transaction.
    TDataTable *CreateDataTable(std::string_view TableName, bool IsTemporary, const TTableLayout &Layout);
    // The shared object of the table, opened for one more user. A counted
    // open (IsSourceTable equal to IsResultSet) counts a client use. 11013
    // for an exclusive request or object that conflicts. ReadOnlyFiles opens
    // a table not open yet with its files read-only (a verification's).
    TDataTable *OpenDataTable(std::string_view ExistingTableName, std::string_view ExistingErrorTableName,
                              bool IsExclusive, bool IsTemporary, bool IsResultSet, bool IsSourceTable,
                              bool IsSystemOpen, bool DoHeaderChecks, bool ReadOnlyFiles = false);
    // One user less; the object is freed once unused, out of any transaction
    // and not kept open. 11010 for an object not of this database.
    void CloseDataTable(TDataTable *ExistingDataTable, bool FreeIfTemporary, bool IsResultSet, bool IsSourceTable,
                        bool IsSystemOpen);
    // Moves the table's files to NewTableName in NewDataDirectory, or to their
    // backup names. 11013 for a read-only database or a table in use.
    void RenameDataTable(std::string_view ExistingTableName, const TDataDirectory &NewDataDirectory,
                         std::string_view NewTableName, bool BackupExtensions);
    void DeleteDataTable(std::string_view ExistingTableName);
    // A shared object of the name, or (unless OpenOnly) a data file of it in
    // the folder, or on the server (request 450).
    bool DataTableExists(std::string_view SearchTableName, bool OpenOnly, bool IsTemporary);
    // A free name for a temporary table: the first five digits of the
    // thread's id, a counter and the data extension. A local name is taken on
    // the spot (its data file created empty), so that no other thread or
    // process is handed the same one.
    std::string GetTempDataTableName();
    // 11013 naming the table when the database is read-only.
    void CheckNotReadOnly(std::string_view TableName) const;
    // The shared object of that name, or nullptr.
    TDataTable *FindDataTable(std::string_view TableName) const;

    // Transactions -----------------------------------------------------------------------
    // Starts a transaction over every table, or (TablesList not empty) over
    // the listed ones only. A started transaction, and a read-only database,
    // ignore it.
    void StartTransaction(bool NoRemoteCall = false, const std::vector<std::string> &TablesList = {});
    // Writes the transaction's changes. Without ReleaseLocks the transaction
    // goes on (an interim commit). Tables are written one after another: a
    // failure part of the way leaves the tables written before it committed,
    // raises, and keeps the database in its transaction.
    void CommitTransaction(bool ForceFlush, bool ReleaseLocks, bool NoRemoteCall = false);
    // Discards the transaction's changes and ends it.
    void RollbackTransaction(bool NoRemoteCall = false);
    // Commits an open transaction, writing through to the disk.
    void CheckTransaction();

    // Backups ------------------------------------------------------------------------------
    // Writes the listed tables into one new backup file at Compression 0 to 9.
    // False on a local failure (the partial file deleted, the error logged);
    // only committing an open transaction raises. SendProgress and SendLog
    // ask a server for progress steps and log lines.
    bool Backup(std::string_view BackupName, std::string_view BackupDescription, uint8_t Compression,
                const std::vector<std::string> &BackupTables, bool SendProgress = false, bool SendLog = false);
    // The description, date and table names of a backup; false when the file
    // cannot be read or is no backup.
    bool BackupInfo(std::string_view BackupName, std::string &BackupDescription, rtl::TDateTime &BackupDateTime,
                    std::vector<std::string> &BackupTables);
    // Restores the listed tables that the backup holds. The backup is read
    // whole before any table file is replaced: a backup that is cut short,
    // damaged or names a file outside the folder changes nothing and gives
    // false (the error logged).
    bool Restore(std::string_view BackupName, const std::vector<std::string> &BackupTables, bool SendProgress = false,
                 bool SendLog = false);

    // A local database gets the name of the file being copied (a data, index
    // or BLOB file) and reports its table with the kind; a remote one passes
    // the server's step on.
    void DoSteppedProgress(const std::string &Step, uint16_t PercentDone) override;
    void DoLog(const std::string &LogMessage) override;

private:
    bool Local() const { return !IsRemote(); }
    // The name as tables are known by: the file-name part without the data
    // (or temporary) extension, cut to 60 characters.
    std::string ReducedTableName(std::string_view TableName, bool IsTemporary = false) const;
    // Each table of a list once, by the name its shared object goes by.
    std::vector<std::string> ReducedTableNames(const std::vector<std::string> &TableNames) const;
    // Where a new shared object of that name goes in the sorted list.
    std::vector<std::unique_ptr<TDataTable>>::iterator FindSlot(std::string_view TableName);
    TDataTable *InsertDataTable(std::unique_ptr<TDataTable> Table);
    std::vector<std::unique_ptr<TDataTable>>::iterator ListEntry(const TDataTable *Table);
    // 11013 for a table in use; a kept one is closed for a rename or delete.
    void CloseUnusedTable(TDataTable &Table);
    void FreeDataTable(TDataTable *Table);
    [[noreturn]] void Raise(uint16_t ErrorCode, std::string_view TableName) const;
    // Closes and frees every shared object that no one uses any longer.
    void FreeIdleTables();
    // Rolls every table of the list back, last first, keeping the first error.
    void RollbackTables(const std::vector<TDataTable *> &Tables, std::exception_ptr &Failure);
    std::vector<TDataTable *> AllTables() const;
    // The tables of Tables a commit writes with a journal: in the
    // transaction, on disk, with something to write.
    std::vector<TDataTable *> JournalledTables(const std::vector<TDataTable *> &Tables) const;
    // The session's forced flushing, as a commit's journal takes it.
    bool ForceBufferFlush() const;
    void StartRestrictedTransaction(const std::vector<std::string> &TablesList);
    void StartFullTransaction();
    bool LocalBackup(std::string_view BackupName, std::string_view BackupDescription, uint8_t Compression,
                     const std::vector<std::string> &BackupTables);
    bool LocalBackupInfo(std::string_view BackupName, std::string &BackupDescription, rtl::TDateTime &BackupDateTime,
                         std::vector<std::string> &BackupTables);
    bool LocalRestore(std::string_view BackupName, const std::vector<std::string> &BackupTables);

    TDataSession &FDataSession;
    std::string FName;
    std::string FDirectory;
    bool FInMemory = false;
    bool FReadOnly = false;
    bool FKeepTablesOpen = false;
    std::unique_ptr<TDataDirectoryLocks> FDataDirectoryLocks;
    std::unique_ptr<TRemoteDatabase> FRemote;
    std::vector<std::unique_ptr<TDataTable>> FDataTableList;
    std::vector<TDataTable *> FTransactionDataTableList;
    std::vector<TDataDirectoryMember *> FDataCursorList;
    std::vector<TDataDirectoryMember *> FQueryStatementList;
    uint16_t FUseCount = 0;
    bool FInTransaction = false;
    bool FRestrictedTransaction = false;
    int32_t FServerRights = 0;
    TCallbackPair<TSteppedProgressCallback> FSteppedProgressCallback;
    TCallbackPair<TLogCallback> FLogCallback;
    std::unique_ptr<TSafeObject> FCallbackDatabaseObject;
};

} // namespace engine
