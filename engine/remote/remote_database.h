// The remote half of a database of a remote session: its server id and the
// requests a database sends (table names, table existence, transactions,
// backup and restore). The database (TDataDirectory) owns one when its
// session is remote and reaches back to its progress and log callbacks
// through TRemoteDatabaseCallbacks: during a backup or restore the server
// sends progress steps and log lines in the middle of the request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/remote/remote_session.h"
#include "platform/rtl/date_time.h"

namespace engine {

class TRemoteDatabaseCallbacks {
public:
    virtual void DoSteppedProgress(const std::string &Step, uint16_t PercentDone) = 0;
    virtual void DoLog(const std::string &LogMessage) = 0;

protected:
    ~TRemoteDatabaseCallbacks() = default;
};

class TRemoteDatabase {
public:
    // RemoteID is the server's id of the database (request 60's reply).
    TRemoteDatabase(TRemoteSession &Session, TRemoteDatabaseCallbacks &Callbacks, int32_t RemoteID)
        : FSession(Session), FCallbacks(Callbacks), FRemoteID(RemoteID) {}

    int32_t RemoteID() const { return FRemoteID; }
    void SetRemoteID(int32_t Value) { FRemoteID = Value; }

    // Request 50: the names in the server's order.
    void ListTableNames(std::vector<std::string> &TableNameList);
    // Request 450.
    bool DataTableExists(std::string_view TableName);
    // Requests 110, 120 and 130. The table list of a restricted transaction
    // reaches servers of 4.06 or later only.
    void StartTransaction(const std::vector<std::string> &TablesList);
    void CommitTransaction(bool ForceFlush, bool ReleaseLocks);
    void RollbackTransaction();
    // Requests 131, 132 and 133: the server's outcome. SendProgress and
    // SendLog ask the server for progress steps and log lines meanwhile.
    bool Backup(std::string_view BackupName, std::string_view BackupDescription, uint8_t Compression,
                const std::vector<std::string> &BackupTables, bool SendProgress, bool SendLog);
    bool BackupInfo(std::string_view BackupName, std::string &BackupDescription, rtl::TDateTime &BackupDateTime,
                    std::vector<std::string> &BackupTables);
    bool Restore(std::string_view BackupName, const std::vector<std::string> &BackupTables, bool SendProgress,
                 bool SendLog);

    // Reads replies, handing progress steps (callback 4) and log lines
    // (callback 5) to the database, until one is something else.
    void Receive();
    // Send and Receive, with one reconnect and resend when either fails.
    void SendReceive();

private:
    void Request(uint16_t Code, const std::function<void(TParamWriter &)> &Pack,
                 const std::function<void(TParamReader &)> &Read = nullptr);

    TRemoteSession &FSession;
    TRemoteDatabaseCallbacks &FCallbacks;
    int32_t FRemoteID;
};

} // namespace engine
