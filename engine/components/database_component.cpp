/*
 * Ties a named database component to a session and to the engine database it opens there. FHandle
 * is the shared state: it is set while connected, and transactions, backups and restores refuse to
 * run without it, while Execute opens the connection itself. Connecting resolves the session by
 * name, checks the database name again and then opens; disconnecting closes the datasets before
 * the engine database. FSession and the session's own list of databases change together, so a move
 * to another session removes the component from one list and adds it to the other.
 */
#include "engine/components/database_component.h"

#include <memory>

#include "engine/components/db_dataset.h"
#include "engine/components/engine_component.h"
#include "engine/components/engine_text.h"
#include "engine/components/query_component.h"
#include "engine/components/session_component.h"
#include "engine/sessions/data_session.h"
#include "engine/storage/text/text_routines.h"
#include "platform/db/database_error.h"
#include "platform/db/dataset.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

namespace {

// Cuts spaces only, not tabs, and gives an empty string for blank text. For "  ab " first is 2 and
// last is 3, so 2 characters are kept.
std::string Trimmed(std::string_view Value) {
    size_t first = Value.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    size_t last = Value.find_last_not_of(' ');
    return std::string(Value.substr(first, last - first + 1));
}

// Names the engine receives are refused past 255 characters.
std::string_view EngineName(const std::string &Value, const char *What) {
    return CheckEngineText(Value, What);
}

} // namespace

// Registers with the session at once, so a component without any session cannot be built.
TDUVUZODatabase::TDUVUZODatabase(db::TComponent *AOwner) : db::TCustomConnection(AOwner) {
    auto *session = dynamic_cast<TDUVUZOSession *>(AOwner);
    if (!session)
        session = GetDefaultSession();
    if (!session)
        db::DatabaseError("No engine component exists", this);
    FSession = session;
    FSessionName = session->SessionName();
    session->AddDatabase(this);
}

// The delegated constructor registers with the session first. The fields are then written
// directly, past the setters and their name checks. Only a pointer to Acquired is kept, so it must
// outlive the connection.
TDUVUZODatabase::TDUVUZODatabase(db::TComponent *AOwner, TDataDirectory &Acquired) : TDUVUZODatabase(AOwner) {
    FHandle = &Acquired;
    FAcquiredHandle = true;
    FDatabaseName = Acquired.Name();
    FDirectory = Acquired.Directory();
    FConnected = true;
}

// Errors from closing are handed to the platform's handler, because an exception must not leave a
// destructor. The session is left last, since disconnecting still needs it.
TDUVUZODatabase::~TDUVUZODatabase() {
    Destroying();
    try {
        Close();
    } catch (...) {
        db::HandleException(std::current_exception());
    }
    if (FSession)
        FSession->RemoveDatabase(this);
}

std::string TDUVUZODatabase::EngineVersion() const {
    return std::string(ComponentEngineVersion);
}

// While the component is being loaded the check lets changes through, so that stored properties
// may arrive in any order.
void TDUVUZODatabase::CheckClosed() const {
    if (Connected() && !IsLoading())
        db::DatabaseError("Cannot perform this operation on an open database", this);
}

// Callers rely on this to use FHandle without a null test afterwards.
void TDUVUZODatabase::CheckOpen() const {
    if (!Connected())
        db::DatabaseError("Cannot perform this operation on a closed database", this);
}

// Settings ----------------------------------------------------------------------------------------

void TDUVUZODatabase::SetDatabaseName(const std::string &Value) {
    // The comparison uses the converted name, so writing the same name with the other delimiter is
    // no change and is accepted even while open.
    std::string name = ConvertSlashesToBackslashes(Value);
    if (name == FDatabaseName)
        return;
    CheckClosed();
    EngineName(name, "The database name");
    // A name such as "C:/data" is refused here unless the component is temporary. After the
    // conversion only "/" has to be looked for, and the message shows the name as it was given.
    if (!name.empty() && !FTemporary && name.find_first_of(":/.") != std::string::npos)
        db::DatabaseErrorFmt("Database name '%s' is not valid", {Value}, this);
    // Comes after the other checks because it may delete an idle temporary database of the same
    // name.
    ValidateName(name);
    FDatabaseName = name;
}

void TDUVUZODatabase::SetDirectory(const std::string &Value) {
    std::string folder = Trimmed(ConvertSlashesToBackslashes(Value));
    // "data//" becomes "data", while the size test keeps a lone "/".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder == FDirectory)
        return;
    CheckClosed();
    FDirectory = std::string(EngineName(folder, "The database folder"));
}

void TDUVUZODatabase::SetRemoteDatabase(const std::string &Value) {
    // Converts the opposite way from the other names: "/srv/db/" becomes "\srv\db\", then the
    // characters 1 to 6 are kept, giving "srv\db". A name made of delimiters only becomes empty.
    std::string name = Value;
    for (char &c : name)
        if (c == '/')
            c = '\\';
    size_t first = name.find_first_not_of('\\');
    name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of('\\') - first + 1);
    if (name == FRemoteDatabase)
        return;
    CheckClosed();
    FRemoteDatabase = std::string(EngineName(name, "The remote database name"));
}

void TDUVUZODatabase::SetKeepConnection(bool Value) {
    if (Value == FKeepConnection)
        return;
    FKeepConnection = Value;
    // Closes at once only when no counted user is left; with a count above 0 the connection stays
    // open here.
    if (!Value && FRefCount == 0 && Connected())
        Close();
}

void TDUVUZODatabase::SetKeepTablesOpen(bool Value) {
    // Stricter than CheckClosed: there is no exemption while loading, and setting the present
    // value again is refused too. The value is used at the next connect.
    if (Connected())
        db::DatabaseError("Cannot perform this operation on an open database", this);
    FKeepTablesOpen = Value;
}

void TDUVUZODatabase::SetSessionName(const std::string &Value) {
    if (Value == FSessionName)
        return;
    CheckClosed();
    FSessionName = Value;
    // While loading only the name is stored, and Loaded resolves it once all properties are in.
    if (!IsLoading())
        ResolveSession();
}

void TDUVUZODatabase::Loaded() {
    db::TCustomConnection::Loaded();
    // A connected database stays with the session it is registered with.
    if (!Connected())
        ResolveSession();
}

// Connecting ------------------------------------------------------------------------------------------

void TDUVUZODatabase::ResolveSession() {
    TDUVUZOEngine *engine = GetGlobalEngine();
    if (!engine)
        db::DatabaseError("No engine component exists", this);
    // The new session is fetched before the old one is left, so an error here keeps the old
    // registration whole. An unchanged session returns early and is not registered twice.
    TDUVUZOSession *session = engine->GetSession(FSessionName);
    if (session == FSession)
        return;
    if (FSession)
        FSession->RemoveDatabase(this);
    FSession = session;
    session->AddDatabase(this);
}

// Does nothing when a handle is already there, which covers a wrapped engine database.
void TDUVUZODatabase::DoConnect() {
    if (FHandle)
        return;
    if (FDatabaseName.empty() && !FTemporary)
        db::DatabaseError("Database name is missing", this);
    ResolveSession();
    // The name is checked again because the session may have changed since it was set. On a clash
    // the name is cleared before the error goes on, so a later attempt does not meet the same
    // clash.
    try {
        ValidateName(FDatabaseName);
    } catch (...) {
        FDatabaseName.clear();
        throw;
    }
    // The session is activated first, as its handle is used on the next line.
    FSession->SetActive(true);
    TDataSession *session = FSession->Handle();
    TDataDirectory *opened = nullptr;
    // A remote session opens by the server's name with an empty path, so DatabaseName and
    // Directory play no part in it.
    if (FSession->SessionType() == stRemote) {
        opened = session->OpenDataDirectory(FRemoteDatabase, "", FKeepTablesOpen);
    } else {
        std::string name = FDatabaseName;
        // Only the local copy loses its outer delimiters, so that the test for the in-memory
        // database sees the bare name; FDatabaseName stays as it is.
        while (!name.empty() && name.front() == '/')
            name.erase(name.begin());
        while (!name.empty() && name.back() == '/')
            name.pop_back();
        std::string path;
        // The in-memory database takes its path from the session, and Directory is ignored for it.
        if (IsMemoryDirectory(name))
            session->DoGetPath(name, path);
        else
            path = FDirectory;
        opened = session->OpenDataDirectory(name, path, FKeepTablesOpen);
    }
    // Set only after the open has succeeded, so a failure leaves the component closed.
    FHandle = opened;
    FAcquiredHandle = false;
}

void TDUVUZODatabase::DoDisconnect() {
    if (!FHandle)
        return;
    // The datasets must go first, while the engine database they read from is still open.
    CloseDataSets();
    // A wrapped engine database is let go without being closed. One opened here is closed through
    // its session, but only while that session is active.
    if (FAcquiredHandle)
        FAcquiredHandle = false;
    else if (FSession && FSession->Active())
        FSession->Handle()->CloseDataDirectory(FHandle);
    FHandle = nullptr;
    // Users counted on the old connection do not carry over to the next one. A late DecRefCount
    // does no harm, as it stops at 0.
    FRefCount = 0;
}

void TDUVUZODatabase::CloseDataSets() {
    // Works from the end of the list. Taking the dataset off the list in each turn is what makes
    // the loop end, whether or not closing it does so too.
    while (DataSetCount() > 0) {
        db::TDataSet *last = DataSets(DataSetCount() - 1);
        // A dataset bound to this component lets go of what it made on the
        // engine database (a prepared statement) before that closes.
        if (auto *bound = dynamic_cast<TDUVUZODBDataSet *>(last); bound && bound->Database() == this)
            bound->DatabaseClosing();
        else
            last->Close();
        UnRegisterClient(last);
    }
}

// Makes sure that no other database of the session has the name. A permanent one, or a temporary
// one with a count of 1 or more, is refused; a temporary one with a count of 0 is deleted, so no
// caller may keep a pointer to it. An empty name passes.
void TDUVUZODatabase::ValidateName(const std::string &Name) {
    if (Name.empty() || !FSession)
        return;
    TDUVUZODatabase *other = FSession->FindDatabase(Name);
    if (!other || other == this)
        return;
    if (!other->Temporary() || other->RefCount() > 0)
        db::DatabaseErrorFmt("Database name '%s' already exists", {Name}, this);
    // A temporary database no one holds gives way to the named component.
    delete other;
}

void TDUVUZODatabase::SessionGone(TDUVUZOSession *Session) {
    if (Session != FSession)
        return;
    // Closing comes first because it still goes through the departing session, and an error must
    // not stop that session from being freed.
    try {
        Close();
    } catch (...) {
        db::HandleException(std::current_exception());
    }
    FSession = nullptr;
    FSessionName.clear();
    // An empty session name is the default session's.
    if (TDUVUZOSession *fallback = GetDefaultSession(); fallback && fallback != Session) {
        // When the departing session is itself the default one, this step is skipped and the
        // component stays without a session until ResolveSession finds one.
        FSession = fallback;
        fallback->AddDatabase(this);
    }
}

// Transactions --------------------------------------------------------------------------------------------

void TDUVUZODatabase::StartTransaction(const std::vector<std::string> &Tables) {
    CheckOpen();
    if (FHandle->InTransaction())
        db::DatabaseErrorFmt("Database '%s' already has an active transaction", {FDatabaseName}, this);
    // Only checks the lengths; a name that is too long raises before the transaction starts.
    for (const std::string &table : Tables)
        EngineName(table, "A table name");
    FHandle->StartTransaction(false, Tables);
}

void TDUVUZODatabase::Commit(bool ForceFlush) {
    CheckOpen();
    if (!FHandle->InTransaction())
        db::DatabaseErrorFmt("Database '%s' has no active transaction", {FDatabaseName}, this);
    FHandle->CommitTransaction(ForceFlush, true);
}

void TDUVUZODatabase::Rollback() {
    CheckOpen();
    if (!FHandle->InTransaction())
        db::DatabaseErrorFmt("Database '%s' has no active transaction", {FDatabaseName}, this);
    FHandle->RollbackTransaction();
}

// Backups -------------------------------------------------------------------------------------------------------

bool TDUVUZODatabase::RunWithCallbacks(const TProgressEvent &Progress, const TLogEvent &Log,
                                       const std::function<bool()> &Call) {
    auto clientData = reinterpret_cast<TCallbackClientData>(this);
    // Kept apart from FHandle so that the callbacks are removed from the same engine database they
    // were set on, even if the member changes during the call.
    TDataDirectory *handle = FHandle;
    // The engine database may outlive this component: it must not keep
    // calling it, however the call ends.
    rtl::TAtExit unregister([handle] {
        handle->SetSteppedProgressCallback(0, nullptr);
        handle->SetLogCallback(0, nullptr);
    });
    // The lambdas hold the events by reference, which is sound because the guard removes them
    // before this method returns. The guard is made first, so it also covers an error while they
    // are being set.
    handle->SetSteppedProgressCallback(clientData,
                                       [this, &Progress](TCallbackClientData, std::string &Step, uint16_t PercentDone) {
                                           if (Progress)
                                               Progress(*this, Step, PercentDone);
                                       });
    handle->SetLogCallback(clientData, [this, &Log](TCallbackClientData, std::string &LogMessage) {
        if (Log)
            Log(*this, LogMessage);
    });
    return Call();
}

bool TDUVUZODatabase::Backup(const std::string &BackupName, const std::string &BackupDescription, uint8_t Compression,
                             const std::vector<std::string> &BackupTables) {
    CheckOpen();
    std::string name(EngineName(BackupName, "The backup file name"));
    // A description that is too long is cut, while a file name that is too long raises.
    std::string description = CutEngineText(BackupDescription);
    // No list backs up every table: a backup that silently holds nothing
    // would be found out only when it is needed.
    std::vector<std::string> tables = BackupTables;
    if (tables.empty())
        FHandle->ListTableNames(tables);
    // The two flags tell the engine whether a progress or log handler is assigned.
    return RunWithCallbacks(OnBackupProgress, OnBackupLog, [&] {
        return FHandle->Backup(name, description, Compression, tables, static_cast<bool>(OnBackupProgress),
                               static_cast<bool>(OnBackupLog));
    });
}

bool TDUVUZODatabase::BackupInfo(const std::string &BackupName, std::string &BackupDescription,
                                 rtl::TDateTime &BackupDateTime, std::vector<std::string> &BackupTables) {
    CheckOpen();
    bool found = FHandle->BackupInfo(EngineName(BackupName, "The backup file name"), BackupDescription, BackupDateTime,
                                     BackupTables);
    BackupDescription = CutEngineText(BackupDescription);
    return found;
}

bool TDUVUZODatabase::Restore(const std::string &BackupName, const std::vector<std::string> &BackupTables) {
    CheckOpen();
    std::string name(EngineName(BackupName, "The backup file name"));
    // No list restores every table the backup holds.
    std::vector<std::string> tables = BackupTables;
    // The backup itself supplies the table list; its description and date are read only because
    // the call returns them too. If no information is found, the result is false and no restore is
    // tried.
    if (tables.empty()) {
        std::string description;
        rtl::TDateTime when = 0;
        if (!FHandle->BackupInfo(name, description, when, tables))
            return false;
    }
    return RunWithCallbacks(OnRestoreProgress, OnRestoreLog, [&] {
        return FHandle->Restore(name, tables, static_cast<bool>(OnRestoreProgress), static_cast<bool>(OnRestoreLog));
    });
}

int32_t TDUVUZODatabase::Execute(const std::string &SQL, const TDUVUZOParams *Params, TDUVUZOQuery *Query) {
    Open();
    // Holds a query made here until its row count has been read. A query passed in by the caller
    // is not freed.
    std::unique_ptr<TDUVUZOQuery> own;
    if (!Query) {
        own = std::make_unique<TDUVUZOQuery>();
        Query = own.get();
    }
    // The query is closed before its session, database and text change. The parameter values come
    // after the text, so that setting the text cannot replace them.
    Query->Close();
    Query->SetSessionName(FSessionName);
    Query->SetDatabaseName(FDatabaseName);
    Query->SetSQL(SQL);
    if (Params)
        Query->SetParams(*Params);
    Query->ExecSQL();
    return Query->RowsAffected();
}

} // namespace engine
