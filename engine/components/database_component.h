// The database component: one open database of a session (a folder, the
// in-memory database "Memory", or a database on a server) on the platform's
// connection. Datasets name it by DatabaseName. It opens and closes the
// session's engine database, runs transactions, and backs up and restores.
//
// A database component can also wrap an engine database that someone else
// owns; closing it then never closes that engine database.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/sessions/data_directory.h"
#include "platform/db/data_links.h"
#include "platform/rtl/date_time.h"

namespace engine {

class TDUVUZOParams;
class TDUVUZOQuery;
class TDUVUZOSession;

class TDUVUZODatabase : public db::TCustomConnection {
public:
    using TProgressEvent = std::function<void(TDUVUZODatabase &, const std::string &Step, uint16_t PercentDone)>;
    using TLogEvent = std::function<void(TDUVUZODatabase &, const std::string &LogMessage)>;

    // Belongs to the owner when it is a session, else to the default session.
    explicit TDUVUZODatabase(db::TComponent *AOwner = nullptr);
    // Wraps an engine database: its name and folder become DatabaseName and Directory.
    TDUVUZODatabase(db::TComponent *AOwner, TDataDirectory &Acquired);
    ~TDUVUZODatabase() override;
    std::string ClassName() const override { return "TDUVUZODatabase"; }

    std::string EngineVersion() const;
    void SetEngineVersion(const std::string &) {}

    // Closed-only settings raise "Cannot perform this operation on an open
    // database" for a different value while open. Either delimiter may be
    // written in names and folders; both become "/".
    const std::string &DatabaseName() const { return FDatabaseName; }
    // A name that is a path ("/", ":" or ".") is refused unless temporary;
    // another database of the session with the name is refused unless it
    // is a forgotten temporary one, which gives way.
    void SetDatabaseName(const std::string &Value);
    // Trimmed, without trailing delimiters (a lone "/" stays).
    const std::string &Directory() const { return FDirectory; }
    void SetDirectory(const std::string &Value);
    // A name on the server, not a path: "/" becomes "\", and leading and
    // trailing "\" go.
    const std::string &RemoteDatabase() const { return FRemoteDatabase; }
    void SetRemoteDatabase(const std::string &Value);
    // Off while no OpenDatabase user is left closes the database.
    bool KeepConnection() const { return FKeepConnection; }
    void SetKeepConnection(bool Value);
    // Refused whenever the database is open.
    bool KeepTablesOpen() const { return FKeepTablesOpen; }
    void SetKeepTablesOpen(bool Value);
    const std::string &SessionName() const { return FSessionName; }
    void SetSessionName(const std::string &Value);

    TProgressEvent OnBackupProgress, OnRestoreProgress;
    TLogEvent OnBackupLog, OnRestoreLog;

    TDataDirectory *Handle() const { return FHandle; }
    bool InTransaction() const { return FHandle && FHandle->InTransaction(); }
    TDUVUZOSession *Session() const { return FSession; }
    bool Temporary() const { return FTemporary; }
    void SetTemporary(bool Value) { FTemporary = Value; }
    int RefCount() const { return FRefCount; }
    void IncRefCount() { ++FRefCount; }
    void DecRefCount() {
        if (FRefCount > 0)
            --FRefCount;
    }

    // Transactions: on a closed database "Cannot perform this operation on a
    // closed database". An empty list takes every table.
    void StartTransaction(const std::vector<std::string> &Tables = {});
    void Commit(bool ForceFlush);
    void Rollback();

    // Backups report their steps and log lines through the events; the
    // engine hears this component only for the length of the call. No list
    // of tables backs up every table of the database, and restores every
    // table of the backup.
    bool Backup(const std::string &BackupName, const std::string &BackupDescription, uint8_t Compression,
                const std::vector<std::string> &BackupTables = {});
    bool BackupInfo(const std::string &BackupName, std::string &BackupDescription, rtl::TDateTime &BackupDateTime,
                    std::vector<std::string> &BackupTables);
    bool Restore(const std::string &BackupName, const std::vector<std::string> &BackupTables = {});

    // Opens the database and runs SQL through Query (a query of its own,
    // freed however the call ends, when none is given) with the values of
    // Params; the rows the text changed.
    int32_t Execute(const std::string &SQL, const TDUVUZOParams *Params = nullptr, TDUVUZOQuery *Query = nullptr);

    void CloseDataSets();
    void ValidateName(const std::string &Name);
    // The session is being freed: close, and move to the default session.
    void SessionGone(TDUVUZOSession *Session);

protected:
    void DoConnect() override;
    void DoDisconnect() override;
    bool GetConnected() const override { return FHandle != nullptr; }
    void Loaded() override;

private:
    void CheckClosed() const;
    void CheckOpen() const;
    // The session of SessionName (the default one for an empty name).
    void ResolveSession();
    bool RunWithCallbacks(const TProgressEvent &Progress, const TLogEvent &Log, const std::function<bool()> &Call);

    bool FKeepConnection = true;
    bool FKeepTablesOpen = false;
    bool FTemporary = false;
    int FRefCount = 0;
    bool FAcquiredHandle = false;
    TDataDirectory *FHandle = nullptr;
    TDUVUZOSession *FSession = nullptr;
    std::string FSessionName;
    std::string FDatabaseName;
    std::string FDirectory;
    std::string FRemoteDatabase;
};

} // namespace engine
