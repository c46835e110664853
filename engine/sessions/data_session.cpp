/*
 * Keeps what one session shares: its passwords, settings, callbacks and the list of databases it
 * has open. Password calls and database opening go to the remote session when there is one, and
 * otherwise work on the lists here. A database is shared by use count: each open adds a use, each
 * close takes one away, and the last close destroys it. Passwords taken out of use move to a stack
 * and come back from it when added again. The private folder's database can carry one extra use
 * held by the session itself, which must be dropped before that folder is opened as an ordinary
 * database.
 */
#include "engine/sessions/data_session.h"

#include <algorithm>
#include <utility>

#include "engine/sessions/data_directory.h"
#include "engine/storage/os/os_layer.h"
#include "engine/storage/text/text_routines.h"
#include "platform/rtl/ascii_text.h"

namespace engine {

// Passwords ---------------------------------------------------------------------

void TDataPassword::Initialize(std::string_view Password) {
    // A password that belongs to no session works with the global engine instead; CompareDigest
    // makes the same choice.
    TDataEngine &engine = FDataSession != nullptr ? FDataSession->DataEngine() : *GetDataEngine();
    // The password's MD5 digest serves twice: its 16 bytes are the key given to CryptoInit, and
    // the digest is kept for CompareDigest to check against.
    TMD5Digest digest = MD5DigestOfString(Password);
    uint8_t key[16];
    MD5DigestToBytes(digest, key);
    void *data = nullptr;
    uint32_t size = 0;
    engine.CryptoInit(key, sizeof key, data, size);
    // The shared pointer takes over the engine's buffer and hands it to CryptoFree when its last
    // holder lets go, which is what lets Copy share it.
    FData = std::shared_ptr<void>(data, [](void *Data) { TDataEngine::CryptoFree(Data); });
    FDataSize = static_cast<int32_t>(size);
    FPassword = Password;
    FDigest = digest;
}

// Value is expected in encrypted form: decrypted with this password's own key data, it must give
// this password's own digest. An entry that was never initialized, or was cleared, matches
// nothing.
bool TDataPassword::CompareDigest(const TMD5Digest &Value) const {
    if (!FData)
        return false;
    TDataEngine &engine = FDataSession != nullptr ? FDataSession->DataEngine() : *GetDataEngine();
    uint8_t bytes[16];
    MD5DigestToBytes(Value, bytes);
    engine.Decrypt(FData.get(), bytes, sizeof bytes);
    return MD5DigestFromBytes(bytes) == FDigest;
}

// Both objects then hold the same key data, and clearing or destroying one leaves it alive for the
// other.
void TDataPassword::Copy(const TDataPassword &Value) {
    FPassword = Value.FPassword;
    FDigest = Value.FDigest;
    FData = Value.FData;
    FDataSize = Value.FDataSize;
}

void TDataPassword::Clear() {
    FPassword.clear();
    FDigest = {};
    FData.reset();
    FDataSize = 0;
}

// The session ---------------------------------------------------------------------

TDataSession::TDataSession(TDataEngine &Engine)
    : FDataEngine(Engine), FRemote(std::make_unique<TRemoteSession>(Engine, static_cast<TRemoteSessionOwner &>(*this))),
      FPrivateDirectory(OsGetPrivateTempDir()) {}

// The databases go whatever their use counts say, without a CloseRemoteDataDirectory for each,
// since the remote session has been disconnected by then. In a local session the passwords are
// only stacked first, so their objects still exist while the tables close.
TDataSession::~TDataSession() {
    if (IsRemote()) {
        FRemote->StopPing();
        FRemote->Disconnect();
    } else {
        DeleteAllPasswords();
    }
    // Databases close their tables, which may still use a password.
    FKeptPrivateDirectory = nullptr;
    // The kept pointer above refers to an entry of this list without owning it, so it is cleared
    // before the entries go.
    while (!FDataDirectoryList.empty())
        FDataDirectoryList.pop_back();
    FCallbackSessionObject.reset();
}

TRemoteSessionParams TDataSession::SessionParams() {
    return {.ForceBufferFlush = FForceBufferFlush,
            .StrictChangeDetection = FStrictChangeDetection,
            .LockRetries = FLockRetries,
            .LockWait = FLockWait,
            .LockProtocol = FLockProtocol,
            .Progress = FProgress};
}

// Looks only at passwords in use; a stacked one is not found until AddPassword brings it back.
TDataPassword *TDataSession::GetDataPassword(std::string_view Value) const {
    for (const auto &entry : FPasswordList)
        if (entry->ComparePassword(Value))
            return entry.get();
    return nullptr;
}

// Finds the password by a digest in the encrypted form that CompareDigest expects, trying the key
// of each password in use in turn. Null means that none fits.
TDataPassword *TDataSession::FindPassword(const TMD5Digest &Digest) const {
    for (const auto &entry : FPasswordList)
        if (entry->CompareDigest(Digest))
            return entry.get();
    return nullptr;
}

// Puts a stacked password back in use as the same object, with its key data intact. Returns null
// and changes nothing when the stack has no match.
TDataPassword *TDataSession::TakeStackedPassword(std::string_view Value) {
    auto it = std::find_if(FPasswordStack.begin(), FPasswordStack.end(),
                           [&](const auto &entry) { return entry->ComparePassword(Value); });
    if (it == FPasswordStack.end())
        return nullptr;
    FPasswordList.push_back(std::move(*it));
    FPasswordStack.erase(it);
    return FPasswordList.back().get();
}

void TDataSession::AddPassword(std::string_view Value) {
    if (IsRemote()) {
        FRemote->AddPassword(Value);
        return;
    }
    // The order matters: TakeStackedPassword does more than test, as it moves the entry back into
    // use, so it must run only when the password is not already there. Adding, deleting and adding
    // the same password again therefore calls CryptoInit once.
    if (Value.empty() || CheckForPassword(Value) || TakeStackedPassword(Value) != nullptr)
        return;
    auto entry = std::make_unique<TDataPassword>(this);
    entry->Initialize(Value);
    FPasswordList.push_back(std::move(entry));
}

void TDataSession::DeletePassword(std::string_view Value) {
    if (IsRemote()) {
        FRemote->DeletePassword(Value);
        return;
    }
    auto it = std::find_if(FPasswordList.begin(), FPasswordList.end(),
                           [&](const auto &entry) { return entry->ComparePassword(Value); });
    if (it == FPasswordList.end())
        return;
    // The entry is moved, not destroyed, so a pointer handed out by GetDataPassword or
    // FindPassword stays valid after the deletion.
    FPasswordStack.push_back(std::move(*it));
    FPasswordList.erase(it);
}

void TDataSession::DeleteAllPasswords() {
    if (IsRemote()) {
        FRemote->DeleteAllPasswords();
        return;
    }
    // Taking entries from the back reverses them: a list of a, b, c adds c, b, a to the stack.
    while (!FPasswordList.empty()) {
        FPasswordStack.push_back(std::move(FPasswordList.back()));
        FPasswordList.pop_back();
    }
}

bool TDataSession::HoldsLocks() const {
    return std::any_of(FDataDirectoryList.begin(), FDataDirectoryList.end(),
                       [](const std::unique_ptr<TDataDirectory> &Directory) { return Directory->HoldsLocks(); });
}

// Sums the lock file figures over the open databases, passing over those that have no lock object.
TDataSession::TLockWaits TDataSession::LockWaitsOnDatabases() const {
    TLockWaits waits;
    for (const auto &directory : FDataDirectoryList)
        if (TDataDirectoryLocks *locks = directory->DataDirectoryLocks()) {
            waits.Waiting += locks->LockFile().LockWaiters();
            waits.Begun += locks->LockFile().LockWaitsBegun();
        }
    return waits;
}

bool TDataSession::AskForPassword() {
    if (!FPasswordCallback)
        return false;
    return FPasswordCallback.Function(FPasswordCallback.ClientData);
}

// Settings -------------------------------------------------------------------------

void TDataSession::SetPrivateDirectory(std::string_view Value) {
    // A blank value is stored as an empty string, which makes GetPrivateDirectory fall back to the
    // current directory.
    std::string_view trimmed = rtl::TrimControls(Value);
    FPrivateDirectory = trimmed.empty() ? std::string() : IncludeTrailingBackslash(trimmed);
    // The kept database belongs to the former folder. Only the session's own use is dropped, so a
    // caller that still has it open keeps it.
    LetPrivateDataDirectoryGo();
}

std::string TDataSession::GetPrivateDirectory() const {
    if (!FPrivateDirectory.empty())
        return FPrivateDirectory;
    // The fallback is worked out at each call and follows a change of current directory;
    // OpenPrivateDataDirectory compares folders each time for that reason.
    return IncludeTrailingBackslash(rtl::TrimControls(OsGetCurrentDir()));
}

void TDataSession::SetInsideEngine(bool Value) {
    // Without this test a second call with true would save a callback set meanwhile over the one
    // to be restored. Calls are not counted: a single false ends the state, however many times
    // true was passed.
    if (Value == FInsideEngine)
        return;
    FInsideEngine = Value;
    if (Value) {
        FSavedPasswordCallback = FPasswordCallback;
    } else {
        // Whatever password callback was set while inside the engine is dropped here, and the one
        // in force on entry returns.
        FPasswordCallback = std::move(FSavedPasswordCallback);
        FSavedPasswordCallback = {};
    }
}

// Callbacks ------------------------------------------------------------------------

void TDataSession::SetPasswordCallback(TCallbackClientData ClientData, TPasswordCallback Callback) {
    FPasswordCallback = {ClientData, std::move(Callback)};
}

void TDataSession::SetGetPathCallback(TCallbackClientData ClientData, TGetPathCallback Callback) {
    FGetPathCallback = {ClientData, std::move(Callback)};
}

void TDataSession::SetGetRightsCallback(TCallbackClientData ClientData, TGetRightsCallback Callback) {
    FGetRightsCallback = {ClientData, std::move(Callback)};
}

void TDataSession::SetCheckRightsCallback(TCallbackClientData ClientData, TCheckRightsCallback Callback) {
    FCheckRightsCallback = {ClientData, std::move(Callback)};
}

void TDataSession::SetProcedureProgressCallback(TCallbackClientData ClientData, TProcedureProgressCallback Callback) {
    FProcedureProgressCallback = {ClientData, std::move(Callback)};
}

// With no callback set the answer is false and Path is left as it was; DoGetRights treats its
// arguments likewise.
bool TDataSession::DoGetPath(const std::string &DataDirectoryName, std::string &Path) {
    return FGetPathCallback && FGetPathCallback.Function(FGetPathCallback.ClientData, DataDirectoryName, Path);
}

bool TDataSession::DoGetRights(std::string &DataDirectoryName, int32_t &Rights) {
    return FGetRightsCallback && FGetRightsCallback.Function(FGetRightsCallback.ClientData, DataDirectoryName, Rights);
}

bool TDataSession::DoCheckRights(TDataDirectory *DataDirectory, uint8_t RightToCheck) {
    return FCheckRightsCallback &&
           FCheckRightsCallback.Function(FCheckRightsCallback.ClientData, DataDirectory, RightToCheck);
}

// Without a callback Abort keeps the value the caller gave it, so the caller must set it
// beforehand.
void TDataSession::DoProcedureProgress(std::string &Status, uint16_t PercentDone, bool &Abort) {
    if (FProcedureProgressCallback)
        FProcedureProgressCallback.Function(FProcedureProgressCallback.ClientData, Status, PercentDone, Abort);
}

// Gives new client data to the callbacks that are set, leaving empty ones alone, then passes it on
// to the remote session and to every open database.
void TDataSession::CheckCallbacks(TCallbackClientData NewClientData) {
    auto renew = [&](auto &Pair) {
        if (Pair)
            Pair.ClientData = NewClientData;
    };
    // While inside the engine the saved callback is the one that returns later, so it gets the new
    // client data and the active one is left alone.
    renew(FInsideEngine ? FSavedPasswordCallback : FPasswordCallback);
    renew(FGetPathCallback);
    renew(FGetRightsCallback);
    renew(FCheckRightsCallback);
    renew(FProcedureProgressCallback);
    FRemote->CheckCallbacks(NewClientData);
    for (const auto &database : FDataDirectoryList)
        database->CheckCallbacks(NewClientData);
}

// Databases ----------------------------------------------------------------------

TDataDirectory *TDataSession::FindDataDirectoryByName(std::string_view DataDirectoryName) const {
    for (const auto &database : FDataDirectoryList)
        if (CompareDataTableNames(database->Name(), DataDirectoryName) == 0)
            return database.get();
    return nullptr;
}

// Takes ownership and counts the opener's use, which one CloseDataDirectory must give back. The
// returned pointer is borrowed from the list.
TDataDirectory *TDataSession::AddDataDirectory(std::unique_ptr<TDataDirectory> Database, bool KeepSharedTablesOpen) {
    Database->SetKeepTablesOpen(KeepSharedTablesOpen);
    Database->IncUseCount();
    FDataDirectoryList.push_back(std::move(Database));
    return FDataDirectoryList.back().get();
}

TDataDirectory *TDataSession::OpenDataDirectory(std::string_view DataDirectoryName, std::string_view DataDirectoryPath,
                                                bool KeepSharedTablesOpen, bool NoRemoteCall, bool CompareNames) {
    if (IsRemote()) {
        std::string_view name = rtl::TrimControls(DataDirectoryName);
        // Looked up before the remote call because that call is told whether the database is new
        // to this session. Remote databases are matched by name alone; the path is not used.
        TDataDirectory *existing = FindDataDirectoryByName(name);
        TRemoteDataDirectoryInfo info;
        if (!NoRemoteCall)
            info = FRemote->OpenRemoteDataDirectory(name, KeepSharedTablesOpen, existing == nullptr);
        if (existing != nullptr) {
            existing->IncUseCount();
            return existing;
        }
        return AddDataDirectory(std::make_unique<TDataDirectory>(*this, name, "", info), KeepSharedTablesOpen);
    }
    // A given path decides the folder. A blank one means the current directory, except for a
    // memory directory, whose folder stays empty.
    std::string_view path = rtl::TrimControls(DataDirectoryPath);
    std::string folder;
    if (!path.empty())
        folder = IncludeTrailingBackslash(path);
    else if (!IsMemoryDirectory(DataDirectoryName))
        folder = IncludeTrailingBackslash(rtl::TrimControls(OsGetCurrentDir()));
    // The private folder opened as a database lasts as long as its callers
    // use it, as if the session had never kept it: the kept use goes first.
    if (KeepsPrivateDataDirectoryOf(folder))
        LetPrivateDataDirectoryGo();
    // The search starts only after any kept use is dropped, since that can erase an entry from
    // this list. The folder decides the match, and the name counts only with CompareNames;
    // otherwise the same folder asked for under another name returns the database already open,
    // with its own name and KeepSharedTablesOpen setting unchanged.
    for (const auto &database : FDataDirectoryList) {
        if (CompareFileNames(database->Directory(), folder) != 0)
            continue;
        if (CompareNames && CompareDataTableNames(database->Name(), DataDirectoryName) != 0)
            continue;
        database->IncUseCount();
        return database.get();
    }
    return AddDataDirectory(std::make_unique<TDataDirectory>(*this, DataDirectoryName, folder), KeepSharedTablesOpen);
}

void TDataSession::CloseDataDirectory(TDataDirectory *ExistingDataDirectory, bool NoRemoteCall) {
    auto it = std::find_if(FDataDirectoryList.begin(), FDataDirectoryList.end(),
                           [&](const auto &database) { return database.get() == ExistingDataDirectory; });
    // The pointer is only compared until it is found in the list, so one that is not there is
    // ignored without being read. The zero test keeps the count from going below zero.
    if (it == FDataDirectoryList.end() || (*it)->UseCount() == 0)
        return;
    (*it)->DecUseCount();
    if ((*it)->UseCount() > 0)
        return;
    if (IsRemote() && !NoRemoteCall)
        FRemote->CloseRemoteDataDirectory((*it)->RemoteID());
    // The database leaves the list before it is destroyed, which happens when this local goes out
    // of scope, so nothing finds it in the list while it closes.
    std::unique_ptr<TDataDirectory> closing = std::move(*it);
    FDataDirectoryList.erase(it);
}

TDataDirectory *TDataSession::OpenPrivateDataDirectory() {
    const std::string folder = GetPrivateDirectory();
    if (KeepsPrivateDataDirectoryOf(folder)) {
        FKeptPrivateDirectory->IncUseCount();
        return FKeptPrivateDirectory;
    }
    // Reached with a kept database only when the private folder now differs from the one it was
    // opened for.
    LetPrivateDataDirectoryGo();
    TDataDirectory *directory = OpenDataDirectory("", folder, false);
    // Kept only when made here: a database the caller opened goes when the
    // caller closes it. A folder that took no lock file is tried again.
    if (!IsRemote() && directory->UseCount() == 1 && !directory->ReadOnly()) {
        // The second use is the session's own. The count goes from 1 to 2 here, the caller's close
        // brings it back to 1, and the next call finds the database still open and raises it to 2
        // again.
        directory->IncUseCount();
        FKeptPrivateDirectory = directory;
    }
    return directory;
}

bool TDataSession::KeepsPrivateDataDirectoryOf(const std::string &Folder) const {
    return FKeptPrivateDirectory != nullptr && CompareFileNames(FKeptPrivateDirectory->Directory(), Folder) == 0;
}

void TDataSession::LetPrivateDataDirectoryGo() {
    // The pointer is cleared before the close, which may destroy the database, so it never refers
    // to one that is gone. With nothing kept the call does nothing.
    TDataDirectory *kept = std::exchange(FKeptPrivateDirectory, nullptr);
    if (kept != nullptr)
        CloseDataDirectory(kept);
}

TDataSession *StartDataSession(TDataEngine &Engine) {
    auto session = std::make_unique<TDataSession>(Engine);
    // The plain pointer is taken before the move empties the local. The engine receives ownership,
    // so the caller must not delete the result.
    TDataSession *result = session.get();
    Engine.AddDataSession(std::move(session));
    return result;
}

} // namespace engine
