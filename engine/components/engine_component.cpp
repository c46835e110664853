/*
 * Keeps the single engine component of the process, which wraps a TDataEngine with settings, a
 * session list and conversion helpers. NewInstance makes it together with its default session and
 * counts holders; FreeInstance tears it down with the last one. Most setters store a value and
 * pass it to FHandle, while the lock file name and server settings wait in fields until SetActive
 * hands them to Initialize. Settings can change only while the engine is inactive or loading.
 * InstanceSection guards creation and release, and FSessionSection guards the session list, the
 * default session and the session numbers.
 */
#include "engine/components/engine_component.h"

#include <algorithm>
#include <mutex>

#include "engine/components/engine_text.h"
#include "engine/components/session_component.h"
#include "engine/expressions/engine_function_host.h"
#include "engine/storage/text/char_sets.h"
#include "engine/storage/text/text_routines.h"
#include "engine/storage/values/sql_literals.h"
#include "platform/db/database_error.h"
#include "platform/rtl/case_map.h"
#include "platform/rtl/string_list.h"

namespace engine {

namespace {

// Held through the whole of NewInstance and FreeInstance. It is a plain mutex, so code reached
// from either must not call them again on the same thread.
std::mutex InstanceSection;
TDUVUZOEngine *TheInstance = nullptr;
// Number of NewInstance calls not yet matched by FreeInstance; NewInstance lets it reach 2 at
// most.
int InstanceReferences = 0;

// The order must follow TExtension: SetDefaults copies these by index, while SetTableExtension
// writes the same array by enumerator.
constexpr const char *DefaultExtensions[TDUVUZOEngine::ExtensionCount] = {
    ".dat", ".idx", ".blb", ".dbk", ".ibk", ".bbk", ".dup", ".iup", ".bup", ".dat", ".idx", ".blb"};

} // namespace

// Construction ----------------------------------------------------------------------------

TDUVUZOEngine::TDUVUZOEngine()
    : db::TComponent(nullptr), FHandle(std::make_unique<TDataEngine>()),
      FFunctions(std::make_unique<TDUVUZOFunctions>(this)) {
    FHandle->PopulateLocales();
    SetDefaults();
    InstallEngineEvents(*this, *FHandle);
    // The callback has no captures, so the component travels as client data and is cast back
    // inside. This pointer stays valid because the component owns FHandle.
    FHandle->SetGetCustomFunctionsCallback(
        reinterpret_cast<TCallbackClientData>(this),
        [](TCallbackClientData ClientData, uint16_t &Count, TFunctionDefinition *Definitions, uint16_t LastIndex) {
            // LastIndex is the highest usable index, not a count, hence the added one: a LastIndex
            // of 9 describes an array of 10 definitions.
            Count = FillFunctionDefinitions(reinterpret_cast<TDUVUZOEngine *>(ClientData)->Functions(),
                                            {Definitions, static_cast<size_t>(LastIndex) + 1});
        });
    RegisterDataEngine(FHandle.get());
}

TDUVUZOEngine::~TDUVUZOEngine() {
    Destroying();
    // Taken off the register before the member destructors free the engine behind FHandle.
    UnregisterDataEngine(FHandle.get());
}

TDUVUZOEngine *TDUVUZOEngine::NewInstance() {
    std::lock_guard lock(InstanceSection);
    // Two holders may share the instance. The first call creates it and leaves the count at 1, the
    // second raises it to 2, and a third fails here without changing anything.
    if (TheInstance && InstanceReferences >= 2)
        db::DatabaseError("An engine component already exists");
    if (!TheInstance) {
        // Set before the default session is constructed, so Instance() already answers while that
        // session is being set up.
        TheInstance = new TDUVUZOEngine();
        try {
            auto *defaultSession = new TDUVUZOSession(nullptr);
            defaultSession->FDefault = true;
            defaultSession->SetSessionName("Default");
            TheInstance->FDefaultSession = defaultSession;
        } catch (...) {
            // The count is raised only after this block, so a failed creation leaves no instance
            // and a count of 0, and a later call can try again.
            delete TheInstance;
            TheInstance = nullptr;
            throw;
        }
    }
    ++InstanceReferences;
    return TheInstance;
}

void TDUVUZOEngine::FreeInstance() {
    std::lock_guard lock(InstanceSection);
    // Without an instance the count is not touched, so an extra call cannot drive it below zero.
    if (!TheInstance || --InstanceReferences > 0)
        return;
    // TheInstance stays set until the sessions are gone, so their destructors can still reach the
    // engine through Instance().
    TDUVUZOEngine *engine = TheInstance;
    try {
        // A failed shutdown is reported and the teardown goes on, so the sessions and the engine
        // are still freed.
        engine->SetActive(false);
    } catch (...) {
        db::HandleException(std::current_exception());
    }
    // Every session component still registered goes, the last first; each
    // one's destructor takes it out of the list.
    for (;;) {
        // The session lock covers only the look at the list and is released before the delete. The
        // loop ends when the list is empty, so it relies on each destructor calling RemoveSession;
        // the list is read afresh each round because a deletion shortens it.
        TDUVUZOSession *last = nullptr;
        {
            std::lock_guard sessions(engine->FSessionSection);
            if (engine->FSessions.empty())
                break;
            last = engine->FSessions.back();
        }
        delete last;
    }
    delete engine;
    TheInstance = nullptr;
}

// Takes no lock, because InstanceSection is not recursive and is held during NewInstance and
// FreeInstance, whose session work may ask for the instance. Gives null before the first creation
// and after the final release.
TDUVUZOEngine *TDUVUZOEngine::Instance() {
    return TheInstance;
}

TDUVUZOEngine *GetGlobalEngine() {
    return TDUVUZOEngine::Instance();
}

TDUVUZOSession *GetDefaultSession() {
    TDUVUZOEngine *engine = TDUVUZOEngine::Instance();
    return engine ? engine->DefaultSession() : nullptr;
}

TDUVUZOSession &GetDefaultSessionRef() {
    TDUVUZOSession *session = GetDefaultSession();
    if (!session)
        db::DatabaseError("There is no default session: the components' run-time is not running");
    return *session;
}

// Fills the component's own fields and does not call FHandle. Since the setters return early on an
// equal value, assigning one of these defaults again does not reach the engine.
void TDUVUZOEngine::SetDefaults() {
    FEngineType = etClient;
    FEngineSignature = std::string(DefaultEngineSignature);
    FLargeFileSupport = false;
    FFilterRecordCounts = true;
    FLockFileName = "duvuzo.lck";
    for (int i = 0; i < ExtensionCount; ++i)
        FExtensions[i] = DefaultExtensions[i];
    FTableFilterIndexThreshhold = 1;
    FTableReadLockWaitTime = FTableWriteLockWaitTime = FTableTransLockWaitTime = 3;
    FTableReadLockRetryCount = FTableWriteLockRetryCount = FTableTransLockRetryCount = 32768;
    FTableMaxReadLockCount = 100;
    FMaxTableDataBufferSize = 32768;
    FMaxTableDataBufferCount = 8192;
    FMaxTableIndexBufferSize = 65536;
    FMaxTableIndexBufferCount = 8192;
    FMaxTableBlobBufferSize = 32768;
    FMaxTableBlobBufferCount = 8192;
    FServer.ServerName = "DOVEDA";
    FServer.ServerDescription = "DUVUZO Database Server";
    FServer.ServerMainAddress.clear();
    FServer.ServerMainPort = 12005;
    FServer.ServerMainThreadCacheSize = 10;
    FServer.ServerAdminAddress.clear();
    FServer.ServerAdminPort = 12006;
    FServer.ServerAdminThreadCacheSize = 1;
    FServer.ServerEncryptedOnly = false;
    FServer.ServerEncryptionPassword = "quirkmonday";
    FServer.ServerConfigFileName = "doveda.scf";
    FServer.ServerConfigPassword = "quirkmonday";
}

// Activation --------------------------------------------------------------------------------

void TDUVUZOEngine::SetActive(bool Value) {
    // A value read while loading is only remembered; Loaded applies it once the other streamed
    // settings are in place.
    if (IsLoading()) {
        FStreamedActive = Value;
        return;
    }
    if (Value == Active())
        return;
    if (Value) {
        // The handler runs before Initialize, while CheckInactive still lets settings through, so
        // it can adjust them for this start.
        if (OnStartup)
            OnStartup(*this);
        // The lock file name and the whole FServer record reach the engine here, which is why
        // their setters only store them.
        FHandle->Initialize(FLockFileName, FServer);
        FFunctionHost = std::make_unique<TInstalledFunctionHost>(*FHandle);
        FHandle->StartAdminServer();
        FHandle->StartMainServer();
        return;
    }
    {
        std::lock_guard lock(FSessionSection);
        // Works on a copy, so a session that leaves FSessions while closing does not disturb the
        // iteration. Later sessions close before earlier ones.
        std::vector<TDUVUZOSession *> sessions(FSessions);
        for (auto it = sessions.rbegin(); it != sessions.rend(); ++it)
            (*it)->SetActive(false);
    }
    // The function host was built on *FHandle, so it goes before the engine is reset.
    FFunctionHost.reset();
    FHandle->Reset();
    if (OnShutdown)
        OnShutdown(*this);
}

void TDUVUZOEngine::Loaded() {
    // The inherited call comes first: as long as IsLoading() holds, SetActive would only store the
    // value again.
    db::TComponent::Loaded();
    SetActive(FStreamedActive);
}

// Settings --------------------------------------------------------------------------------------

void TDUVUZOEngine::CheckInactive() const {
    // Loading is exempt so that streamed settings can be assigned whatever the state of the
    // engine.
    if (FHandle->Initialized() && !IsLoading())
        db::DatabaseError("Cannot perform this operation when the engine is active", this);
}

// Shared first step of the setters. An equal value returns false before the activity check, so
// assigning the held main port 12005 again is silent on an active engine, while 12007 raises an
// error. True means that the caller may store the new value.
template <typename T> bool TDUVUZOEngine::Changing(const T &Held, const T &Value) const {
    if (Held == Value)
        return false;
    CheckInactive();
    return true;
}

void TDUVUZOEngine::SetEngineType(TEngineType Value) {
    if (!Changing(FEngineType, Value))
        return;
    FEngineType = Value;
    FHandle->SetIsServer(Value == etServer);
}

void TDUVUZOEngine::SetEngineSignature(const std::string &Value) {
    if (!Changing(FEngineSignature, Value))
        return;
    CheckEngineText(Value, "The engine signature");
    FEngineSignature = Value;
    FHandle->SetSignature(Value);
}

void TDUVUZOEngine::SetLargeFileSupport(bool Value) {
    if (!Changing(FLargeFileSupport, Value))
        return;
    FLargeFileSupport = Value;
    FHandle->SetLargeFileSupport(Value);
}

void TDUVUZOEngine::SetLockFileName(const std::string &Value) {
    if (!Changing(FLockFileName, Value))
        return;
    FLockFileName = CheckEngineText(Value, "The lock file name");
}

namespace {

// Raises a too small setting to its minimum instead of refusing it. Setting the data buffer size
// to 4096, for example, stores 8192 and passes 8192 to the engine.
template <typename T> T AtLeast(T Value, T Least) {
    return Value < Least ? Least : Value;
}

} // namespace

void TDUVUZOEngine::SetMaxTableDataBufferSize(int32_t Value) {
    if (!Changing(FMaxTableDataBufferSize, Value))
        return;
    FMaxTableDataBufferSize = AtLeast(Value, 8192);
    FHandle->SetMaxDataBufferSize(FMaxTableDataBufferSize);
}

void TDUVUZOEngine::SetMaxTableDataBufferCount(int32_t Value) {
    if (!Changing(FMaxTableDataBufferCount, Value))
        return;
    FMaxTableDataBufferCount = AtLeast(Value, 16);
    FHandle->SetMaxDataBufferCount(FMaxTableDataBufferCount);
}

void TDUVUZOEngine::SetMaxTableIndexBufferSize(int32_t Value) {
    if (!Changing(FMaxTableIndexBufferSize, Value))
        return;
    // The minimum for index buffers is 32768, four times the 8192 used for data and blob buffers.
    FMaxTableIndexBufferSize = AtLeast(Value, 32768);
    FHandle->SetMaxIndexBufferSize(FMaxTableIndexBufferSize);
}

void TDUVUZOEngine::SetMaxTableIndexBufferCount(int32_t Value) {
    if (!Changing(FMaxTableIndexBufferCount, Value))
        return;
    FMaxTableIndexBufferCount = AtLeast(Value, 8);
    FHandle->SetMaxIndexBufferCount(FMaxTableIndexBufferCount);
}

void TDUVUZOEngine::SetMaxTableBlobBufferSize(int32_t Value) {
    if (!Changing(FMaxTableBlobBufferSize, Value))
        return;
    FMaxTableBlobBufferSize = AtLeast(Value, 8192);
    FHandle->SetMaxBlobBufferSize(FMaxTableBlobBufferSize);
}

void TDUVUZOEngine::SetMaxTableBlobBufferCount(int32_t Value) {
    if (!Changing(FMaxTableBlobBufferCount, Value))
        return;
    FMaxTableBlobBufferCount = AtLeast(Value, 32);
    FHandle->SetMaxBlobBufferCount(FMaxTableBlobBufferCount);
}

void TDUVUZOEngine::SetTableExtension(TExtension Which, const std::string &Value) {
    if (!Changing(FExtensions[Which], Value))
        return;
    // The leading dot is optional for the caller: both "dat" and ".dat" end up as ".dat". An empty
    // Value becomes a single dot.
    std::string extension = (!Value.empty() && Value[0] == '.') ? Value : "." + Value;
    CheckEngineText(extension, "A table file extension");
    FExtensions[Which] = extension;
    TDataEngine &e = *FHandle;
    // The engine has a separate setter for each kind of file, so a new TExtension value needs a
    // case here as well as an entry in DefaultExtensions.
    switch (Which) {
    case exData:
        e.SetDataExtension(extension);
        break;
    case exIndex:
        e.SetIndexExtension(extension);
        break;
    case exBlob:
        e.SetBlobExtension(extension);
        break;
    case exDataBackup:
        e.SetDataBackupExtension(extension);
        break;
    case exIndexBackup:
        e.SetIndexBackupExtension(extension);
        break;
    case exBlobBackup:
        e.SetBlobBackupExtension(extension);
        break;
    case exDataUpgrade:
        e.SetDataUpgradeExtension(extension);
        break;
    case exIndexUpgrade:
        e.SetIndexUpgradeExtension(extension);
        break;
    case exBlobUpgrade:
        e.SetBlobUpgradeExtension(extension);
        break;
    case exDataTemp:
        e.SetDataTempExtension(extension);
        break;
    case exIndexTemp:
        e.SetIndexTempExtension(extension);
        break;
    case exBlobTemp:
        e.SetBlobTempExtension(extension);
        break;
    case ExtensionCount:
        break;
    }
}

void TDUVUZOEngine::SetCreateTempTablesInDatabase(bool Value) {
    if (!Changing(FCreateTempTablesInDatabase, Value))
        return;
    FCreateTempTablesInDatabase = Value;
    FHandle->SetTempTablesInDataDirectory(Value);
}

void TDUVUZOEngine::SetTableFilterIndexThreshhold(uint8_t Value) {
    if (!Changing(FTableFilterIndexThreshhold, Value))
        return;
    // Accepts 0 to 100. A larger value is dropped without an error: with 1 held, 150 leaves the
    // field at 1 and the engine is given 1 again.
    if (Value <= 100)
        FTableFilterIndexThreshhold = Value;
    FHandle->SetFilterIndexThreshhold(FTableFilterIndexThreshhold);
}

// Generates one setter per lock setting. The field name is formed by putting F before Property, so
// the first argument must match both the field and the public setter; the second names the
// TDataEngine method that receives the value. No range is applied beyond that of uint16_t.
#define QV_LOCK_SETTING(Property, EngineSetter)                                                                        \
    void TDUVUZOEngine::Set##Property(uint16_t Value) {                                                                \
        if (!Changing(F##Property, Value))                                                                             \
            return;                                                                                                    \
        F##Property = Value;                                                                                           \
        FHandle->EngineSetter(Value);                                                                                  \
    }
QV_LOCK_SETTING(TableReadLockWaitTime, SetReadLockWaitTime)
QV_LOCK_SETTING(TableReadLockRetryCount, SetReadLockRetries)
QV_LOCK_SETTING(TableWriteLockWaitTime, SetWriteLockWaitTime)
QV_LOCK_SETTING(TableWriteLockRetryCount, SetWriteLockRetries)
QV_LOCK_SETTING(TableTransLockWaitTime, SetTransLockWaitTime)
QV_LOCK_SETTING(TableTransLockRetryCount, SetTransLockRetries)
#undef QV_LOCK_SETTING

void TDUVUZOEngine::SetTableMaxReadLockCount(uint16_t Value) {
    if (!Changing(FTableMaxReadLockCount, Value))
        return;
    // Zero is ignored and the held count stays. The activity check has already run by then, so
    // zero on an active engine still raises an error.
    if (Value == 0)
        return;
    FTableMaxReadLockCount = Value;
    FHandle->SetMaxReadLockCount(Value);
}

// Field refers to a member of FServer, so storing into it is all that is needed before the next
// Initialize. Checked selects CheckEngineText, with What naming the setting; otherwise the text
// only passes through CutEngineText and What is unused.
void TDUVUZOEngine::SetServerText(std::string &Field, const std::string &Value, bool Checked, const char *What) {
    if (!Changing(Field, Value))
        return;
    Field = Checked ? std::string(CheckEngineText(Value, What)) : CutEngineText(Value);
}

void TDUVUZOEngine::SetServerName(const std::string &Value) {
    SetServerText(FServer.ServerName, Value, true, "The server name");
}
void TDUVUZOEngine::SetServerDescription(const std::string &Value) {
    SetServerText(FServer.ServerDescription, Value, false, "");
}
void TDUVUZOEngine::SetServerMainAddress(const std::string &Value) {
    SetServerText(FServer.ServerMainAddress, Value, true, "The server address");
}
void TDUVUZOEngine::SetServerAdminAddress(const std::string &Value) {
    SetServerText(FServer.ServerAdminAddress, Value, true, "The server address");
}
void TDUVUZOEngine::SetServerEncryptionPassword(const std::string &Value) {
    SetServerText(FServer.ServerEncryptionPassword, Value, true, "The server encryption password");
}
void TDUVUZOEngine::SetServerConfigFileName(const std::string &Value) {
    SetServerText(FServer.ServerConfigFileName, Value, true, "The server configuration file name");
}
void TDUVUZOEngine::SetServerConfigPassword(const std::string &Value) {
    SetServerText(FServer.ServerConfigPassword, Value, true, "The server configuration password");
}

// The numeric server settings are stored as given, with no range check, and take effect at the
// next activation.
void TDUVUZOEngine::SetServerMainPort(int32_t Value) {
    if (Changing(FServer.ServerMainPort, Value))
        FServer.ServerMainPort = Value;
}
void TDUVUZOEngine::SetServerMainThreadCacheSize(int32_t Value) {
    if (Changing(FServer.ServerMainThreadCacheSize, Value))
        FServer.ServerMainThreadCacheSize = Value;
}
void TDUVUZOEngine::SetServerAdminPort(int32_t Value) {
    if (Changing(FServer.ServerAdminPort, Value))
        FServer.ServerAdminPort = Value;
}
void TDUVUZOEngine::SetServerAdminThreadCacheSize(int32_t Value) {
    if (Changing(FServer.ServerAdminThreadCacheSize, Value))
        FServer.ServerAdminThreadCacheSize = Value;
}
void TDUVUZOEngine::SetServerEncryptedOnly(bool Value) {
    if (Changing(FServer.ServerEncryptedOnly, Value))
        FServer.ServerEncryptedOnly = Value;
}

// Sessions -----------------------------------------------------------------------------------------

int TDUVUZOEngine::SessionCount() {
    std::lock_guard lock(FSessionSection);
    return static_cast<int>(FSessions.size());
}

TDUVUZOSession *TDUVUZOEngine::DefaultSession() {
    std::lock_guard lock(FSessionSection);
    return FDefaultSession;
}

TDUVUZOSession *TDUVUZOEngine::FindSession(const std::string &SessionName) {
    std::lock_guard lock(FSessionSection);
    // An empty name stands for the default session, which may be null. Other names are compared
    // without regard to case under code page 1252, and an unknown one gives null.
    if (SessionName.empty())
        return FDefaultSession;
    for (TDUVUZOSession *session : FSessions)
        if (rtl::SameTextCp1252(session->SessionName(), SessionName))
            return session;
    return nullptr;
}

// Compares names only, so an empty name does not mean the default session as it does in
// FindSession. Except leaves out one session, which lets a session be checked against the others
// without matching itself.
bool TDUVUZOEngine::SessionNameInUse(const std::string &SessionName, const TDUVUZOSession *Except) {
    std::lock_guard lock(FSessionSection);
    return std::any_of(FSessions.begin(), FSessions.end(), [&](TDUVUZOSession *s) {
        return s != Except && rtl::SameTextCp1252(s->SessionName(), SessionName);
    });
}

TDUVUZOSession *TDUVUZOEngine::GetSession(const std::string &SessionName) {
    if (TDUVUZOSession *session = FindSession(SessionName))
        return session;
    // Raises an error, so control does not reach the end of the function without a result.
    db::DatabaseErrorFmt("Session name '%s' is not valid", {SessionName});
}

void TDUVUZOEngine::GetSessionNames(rtl::TStringList &List) {
    std::lock_guard lock(FSessionSection);
    List.Clear();
    for (TDUVUZOSession *session : FSessions)
        List.Add(session->SessionName());
}

TDUVUZOSession *TDUVUZOEngine::OpenSession(const std::string &SessionName) {
    TDUVUZOSession *session = nullptr;
    {
        // One lock spans the search and the creation, so two threads asking for the same new name
        // cannot both make a session. FindSession locks again on the same thread, so
        // FSessionSection has to be a recursive lock.
        std::lock_guard lock(FSessionSection);
        session = FindSession(SessionName);
        if (!session) {
            // Owned by the smart pointer until it has its name, so a name that is refused destroys
            // the new session again.
            auto made = std::make_unique<TDUVUZOSession>(nullptr);
            made->SetSessionName(SessionName);
            session = made.release();
        }
    }
    // Activation happens after the lock is released, so a slow or failing open does not hold up
    // other users of the session list.
    session->SetActive(true);
    return session;
}

// Stores the pointer without checking for duplicates. The list order matters: SetActive and
// FreeInstance both work from its end.
void TDUVUZOEngine::AddSession(TDUVUZOSession *Session) {
    std::lock_guard lock(FSessionSection);
    FSessions.push_back(Session);
}

void TDUVUZOEngine::RemoveSession(TDUVUZOSession *Session) {
    std::lock_guard lock(FSessionSection);
    // A session that is not in the list is simply not found. Removing the default session also
    // clears FDefaultSession, so later lookups get null and not a dangling pointer.
    FSessions.erase(std::remove(FSessions.begin(), FSessions.end(), Session), FSessions.end());
    if (FDefaultSession == Session)
        FDefaultSession = nullptr;
}

int TDUVUZOEngine::AllocSessionNumber() {
    std::lock_guard lock(FSessionSection);
    // Gives out the lowest free number. With slots used, free, used the result is 1; with two
    // slots both used the list grows and the result is 2.
    auto free = std::find(FSessionNumbers.begin(), FSessionNumbers.end(), false);
    // Worked out before push_back, which may invalidate the iterator.
    int number = static_cast<int>(free - FSessionNumbers.begin());
    if (free == FSessionNumbers.end())
        FSessionNumbers.push_back(true);
    else
        *free = true;
    return number;
}

void TDUVUZOEngine::FreeSessionNumber(int Number) {
    std::lock_guard lock(FSessionSection);
    // Numbers outside the list are ignored. The slot is only marked free and the list never
    // shrinks, so the numbers of other sessions stay valid.
    if (Number >= 0 && static_cast<size_t>(Number) < FSessionNumbers.size())
        FSessionNumbers[static_cast<size_t>(Number)] = false;
}

// Literal conversions --------------------------------------------------------------------------------

std::string TDUVUZOEngine::QuotedSQLStr(const std::string &Value) {
    // The namespace qualifier is needed: an unqualified name would find this member function and
    // call itself.
    return engine::QuotedSQLStr(Value);
}
std::string TDUVUZOEngine::DateToAnsiStr(rtl::TDateTime Value) {
    return DateToSQLStr(Value);
}
std::string TDUVUZOEngine::TimeToAnsiStr(rtl::TDateTime Value, bool MilitaryTime) {
    // The conversion routine takes the 24-hour flag first, the reverse of this method's parameter
    // order; the date and time version below does the same.
    return TimeToSQLStr(MilitaryTime, Value);
}
std::string TDUVUZOEngine::DateTimeToAnsiStr(rtl::TDateTime Value, bool MilitaryTime) {
    return DateTimeToSQLStr(MilitaryTime, Value);
}
rtl::TDateTime TDUVUZOEngine::AnsiStrToDate(const std::string &Value) {
    return SQLStrToDate(CutEngineText(Value));
}
rtl::TDateTime TDUVUZOEngine::AnsiStrToTime(const std::string &Value) {
    return SQLStrToTime(Value);
}
rtl::TDateTime TDUVUZOEngine::AnsiStrToDateTime(const std::string &Value) {
    return SQLStrToDateTime(Value);
}
std::string TDUVUZOEngine::BooleanToAnsiStr(bool Value) {
    return Value ? "True" : "False";
}
bool TDUVUZOEngine::AnsiStrToBoolean(const std::string &Value) {
    return SQLStrToBoolean(Value);
}
std::string TDUVUZOEngine::FloatToAnsiStr(double Value) {
    return FloatToSQLStr(Value);
}
double TDUVUZOEngine::AnsiStrToFloat(const std::string &Value) {
    return SQLStrToFloat(Value);
}
std::string TDUVUZOEngine::CurrToAnsiStr(rtl::Currency Value) {
    return CurrencyToSQLStr(Value);
}
rtl::Currency TDUVUZOEngine::AnsiStrToCurr(const std::string &Value) {
    return SQLStrToCurrency(Value);
}

// Text indexes and locales ------------------------------------------------------------------------------

void TDUVUZOEngine::BuildWordList(const std::string &TableName, const std::string &FieldName,
                                  const std::string &WordBuffer, TDUVUZOStringList &WordList,
                                  const std::string &SpaceChars, const std::string &IncludeChars, bool Occurrences,
                                  bool PartialWords) {
    // The table and field names pass through CutEngineText, but the text to be split goes on
    // unchanged. The two character strings become sets, so order and repetition in them do not
    // matter.
    FHandle->BuildWordList(CutEngineText(TableName), CutEngineText(FieldName), WordBuffer, WordList,
                           StringToCharSet(SpaceChars), StringToCharSet(IncludeChars), Occurrences, PartialWords);
}

void TDUVUZOEngine::GetDefaultTextIndexParams(TDUVUZOStringList &StopWordsList, std::string &TextSpaceChars,
                                              std::string &TextIncludeChars) {
    // Both strings are input as well as output: their characters form the starting sets, and the
    // sets are written back as strings after the call. The caller's original order of characters
    // is therefore not kept.
    TCharSet space = StringToCharSet(TextSpaceChars), include = StringToCharSet(TextIncludeChars);
    TDataEngine::GetDefaultTextIndexParams(StopWordsList, space, include);
    TextSpaceChars = CharSetToString(space);
    TextIncludeChars = CharSetToString(include);
}

bool TDUVUZOEngine::IsValidLocale(int32_t LocaleID) const {
    return FHandle->LocaleList().IsValidLocale(LocaleID);
}
bool TDUVUZOEngine::IsValidLocaleConstant(const std::string &LocaleConstant) const {
    return FHandle->LocaleList().IsValidLocaleConstant(CutEngineText(LocaleConstant));
}
int32_t TDUVUZOEngine::ConvertLocaleConstantToID(const std::string &LocaleConstant) const {
    return FHandle->LocaleList().ConvertLocaleConstantToID(CutEngineText(LocaleConstant));
}
std::string TDUVUZOEngine::ConvertIDToLocaleConstant(int32_t LocaleID) const {
    return FHandle->LocaleList().ConvertIDToLocaleConstant(LocaleID);
}
void TDUVUZOEngine::GetLocaleNames(rtl::TStringList &List) const {
    std::vector<TLocaleName> names;
    FHandle->LocaleList().GetLocaleNames(names);
    // The names are fetched first and the list is cleared afterwards, so a failing fetch leaves
    // the caller's list as it was.
    List.Clear();
    for (const TLocaleName &name : names)
        List.Add(name.Name);
}

} // namespace engine
