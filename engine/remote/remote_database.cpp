/*
 * Turns operations on a server's database into requests on the session's channel. An operation
 * supplies a packing function and, where it wants something from the reply, a reading function;
 * Request puts the database's id in front and hands both to the session's RunRequest. SendReceive
 * goes along as the transport step, so replies pass through Receive, which takes progress and log
 * callbacks out of the stream. Results travel through locals and out parameters captured by
 * reference, so the reading function has to run before the operation returns.
 */
#include "engine/remote/remote_database.h"

#include "engine/storage/errors/engine_error.h"

namespace engine {

// Both callback kinds handled here are one-way: nothing is sent back before the next reply is
// read.
void TRemoteDatabase::Receive() {
    TRemoteChannel &channel = FSession.Channel();
    for (;;) {
        uint16_t callbackType = 0;
        channel.Receive(callbackType);
        if (channel.GetResultCode() != DUVUZO_REMOTECALLBACK)
            return;
        // The server goes on with the request whatever the application
        // does with a step or a line: a failing callback must not leave the
        // replies unread.
        if (callbackType == CallbackSteppedProgress) {
            // Unpacking stays outside the try, so an error in reading the parameters still reaches
            // the caller; only exceptions of the application's callback are swallowed.
            std::string step = channel.UnpackString();
            auto percentDone = channel.UnpackValue<uint16_t>();
            try {
                FCallbacks.DoSteppedProgress(step, percentDone);
            } catch (...) {
            }
        } else if (callbackType == CallbackLog) {
            std::string line = channel.UnpackString();
            try {
                FCallbacks.DoLog(line);
            } catch (...) {
            }
        } else {
            // Any other callback kind is left with its parameters unread, and the result code
            // still says that it is a callback.
            return;
        }
    }
}

void TRemoteDatabase::SendReceive() {
    FSession.Channel().SendReceive([this] { Receive(); });
}

void TRemoteDatabase::Request(uint16_t Code, const std::function<void(TParamWriter &)> &Pack,
                              const std::function<void(TParamReader &)> &Read) {
    FSession.RunRequest(
        Code,
        [&](TParamWriter &Writer) {
            // The id comes first in the parameters of every request sent from here, so the Pack
            // functions add only what follows it.
            Writer.PackValue(FRemoteID);
            if (Pack)
                Pack(Writer);
        },
        Read, [this] { SendReceive(); });
}

void TRemoteDatabase::ListTableNames(std::vector<std::string> &TableNameList) {
    // Cleared before the request, so a failure leaves an empty list instead of the previous names.
    TableNameList.clear();
    Request(REQUEST_GETTABLENAMES, nullptr, [&](TParamReader &Reader) { TableNameList = Reader.UnpackStringList(); });
}

bool TRemoteDatabase::DataTableExists(std::string_view TableName) {
    bool exists = false;
    Request(
        REQUEST_TABLEEXISTS, [&](TParamWriter &Writer) { Writer.PackString(TableName); },
        [&](TParamReader &Reader) { exists = Reader.UnpackBoolean(); });
    return exists;
}

void TRemoteDatabase::StartTransaction(const std::vector<std::string> &TablesList) {
    Request(REQUEST_STARTTRANS, [&](TParamWriter &Writer) {
        // For an older server the list is left out altogether, not sent empty: the request then
        // carries the database id alone.
        if (FSession.RemoteEngineVersion() >= TransactionTablesVersion)
            Writer.PackStringList(TablesList);
    });
}

void TRemoteDatabase::CommitTransaction(bool ForceFlush, bool ReleaseLocks) {
    Request(REQUEST_COMMITTRANS, [&](TParamWriter &Writer) {
        // The flags travel in the reverse of the parameter order: ReleaseLocks first, then
        // ForceFlush.
        Writer.PackValue<uint8_t>(ReleaseLocks ? 1 : 0);
        Writer.PackValue<uint8_t>(ForceFlush ? 1 : 0);
    });
}

void TRemoteDatabase::RollbackTransaction() {
    Request(REQUEST_ROLLBACKTRANS, nullptr);
}

bool TRemoteDatabase::Backup(std::string_view BackupName, std::string_view BackupDescription, uint8_t Compression,
                             const std::vector<std::string> &BackupTables, bool SendProgress, bool SendLog) {
    bool result = false;
    Request(
        REQUEST_BACKUP,
        [&](TParamWriter &Writer) {
            Writer.PackString(BackupName);
            Writer.PackString(BackupDescription);
            Writer.PackValue(Compression);
            Writer.PackStringList(BackupTables);
            Writer.PackValue<uint8_t>(SendProgress ? 1 : 0);
            Writer.PackValue<uint8_t>(SendLog ? 1 : 0);
        },
        [&](TParamReader &Reader) { result = Reader.UnpackBoolean(); });
    return result;
}

bool TRemoteDatabase::BackupInfo(std::string_view BackupName, std::string &BackupDescription,
                                 rtl::TDateTime &BackupDateTime, std::vector<std::string> &BackupTables) {
    BackupDescription.clear();
    BackupDateTime = 0;
    BackupTables.clear();
    bool result = false;
    Request(
        REQUEST_BACKUPINFO, [&](TParamWriter &Writer) { Writer.PackString(BackupName); },
        [&](TParamReader &Reader) {
            result = Reader.UnpackBoolean();
            // The reply is read in full into locals before the first out parameter changes. If
            // unpacking fails halfway, the caller keeps the cleared values and never a mix, such
            // as a description without its tables.
            std::string description = Reader.UnpackString();
            auto dateTime = Reader.UnpackValue<double>();
            std::vector<std::string> tables = Reader.UnpackStringList();
            BackupDescription = std::move(description);
            BackupDateTime = dateTime;
            BackupTables = std::move(tables);
        });
    return result;
}

bool TRemoteDatabase::Restore(std::string_view BackupName, const std::vector<std::string> &BackupTables,
                              bool SendProgress, bool SendLog) {
    bool result = false;
    Request(
        REQUEST_RESTORE,
        [&](TParamWriter &Writer) {
            // The order is that of Backup without the description and the compression: name,
            // tables, then the two flags.
            Writer.PackString(BackupName);
            Writer.PackStringList(BackupTables);
            Writer.PackValue<uint8_t>(SendProgress ? 1 : 0);
            Writer.PackValue<uint8_t>(SendLog ? 1 : 0);
        },
        [&](TParamReader &Reader) { result = Reader.UnpackBoolean(); });
    return result;
}

} // namespace engine
