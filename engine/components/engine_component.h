// The engine component: the one object through which a program sets up and
// starts the engine of the process. It owns the engine object (Handle,
// registered as the process's engine while the component lives), holds every
// engine-wide setting, keeps the registry of session components, and offers
// the engine's literal conversions, word lists and locales.
//
// There is one per process, handed out as counted references: the program's
// run-time holds one, a data module may hold a second, a third is refused.
// The first reference also makes the session "Default"; the last one frees
// every session component left and the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/components/custom_functions.h"
#include "engine/components/engine_events.h"
#include "engine/components/server_administration.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/text/locale_string_list.h"
#include "platform/db/components.h"
#include "platform/db/variant.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/threads.h"

namespace rtl {
class TStringList;
}

namespace engine {

class TDUVUZOSession;
class TDUVUZOParams;
class TInstalledFunctionHost;

enum TEngineType : uint8_t { etClient = 0, etServer = 1 };

// The version every component reports.
inline constexpr std::string_view ComponentEngineVersion = "4.29 Build 1";

// The word lists of BuildWordList and the default stop words.
class TDUVUZOStringList : public TLocaleStringList {
public:
    bool FindUsingPartials(std::string_view S, int &Index) const override {
        return TLocaleStringList::FindUsingPartials(S, Index);
    }
    bool FindPartial(std::string_view S, int &Index, int PartialLength) const override {
        return TLocaleStringList::FindPartial(S, Index, PartialLength);
    }
};

class TDUVUZOEngine : public db::TComponent, public TEngineEvents {
public:
    using TNotifyEvent = std::function<void(TDUVUZOEngine &)>;

    // One more reference to the single instance (made on first use);
    // "An engine component already exists" when two are held.
    static TDUVUZOEngine *NewInstance();
    // One reference less; the last one stops the engine, frees every session
    // component still registered and the engine object.
    static void FreeInstance();
    // The instance, or nullptr when no reference is held.
    static TDUVUZOEngine *Instance();

    ~TDUVUZOEngine() override;
    std::string ClassName() const override { return "TDUVUZOEngine"; }

    TDataEngine *Handle() const { return FHandle.get(); }

    // Activation runs OnStartup, Initialize and the two servers; going
    // inactive stops every session (last registered first), then Reset and
    // OnShutdown.
    bool Active() const { return FHandle->Initialized(); }
    void SetActive(bool Value);
    std::string EngineVersion() const { return std::string(ComponentEngineVersion); }
    void SetEngineVersion(const std::string &) {}

    // Settings. Those the engine object holds are refused while the engine is
    // active ("Cannot perform this operation when the engine is active");
    // giving the value already held does nothing at all.
    TEngineType EngineType() const { return FEngineType; }
    void SetEngineType(TEngineType Value);
    const std::string &EngineSignature() const { return FEngineSignature; }
    void SetEngineSignature(const std::string &Value);
    bool LargeFileSupport() const { return FLargeFileSupport; }
    void SetLargeFileSupport(bool Value);
    bool FilterRecordCounts() const { return FFilterRecordCounts; }
    void SetFilterRecordCounts(bool Value) { FFilterRecordCounts = Value; }
    const std::string &LockFileName() const { return FLockFileName; }
    void SetLockFileName(const std::string &Value);
    // Each raised to its least: data 8192 bytes × 16, index 32768 × 8, BLOB 8192 × 32.
    int32_t MaxTableDataBufferSize() const { return FMaxTableDataBufferSize; }
    void SetMaxTableDataBufferSize(int32_t Value);
    int32_t MaxTableDataBufferCount() const { return FMaxTableDataBufferCount; }
    void SetMaxTableDataBufferCount(int32_t Value);
    int32_t MaxTableIndexBufferSize() const { return FMaxTableIndexBufferSize; }
    void SetMaxTableIndexBufferSize(int32_t Value);
    int32_t MaxTableIndexBufferCount() const { return FMaxTableIndexBufferCount; }
    void SetMaxTableIndexBufferCount(int32_t Value);
    int32_t MaxTableBlobBufferSize() const { return FMaxTableBlobBufferSize; }
    void SetMaxTableBlobBufferSize(int32_t Value);
    int32_t MaxTableBlobBufferCount() const { return FMaxTableBlobBufferCount; }
    void SetMaxTableBlobBufferCount(int32_t Value);

    // The twelve file extensions: a value without a leading "." gets one.
    enum TExtension {
        exData,
        exIndex,
        exBlob,
        exDataBackup,
        exIndexBackup,
        exBlobBackup,
        exDataUpgrade,
        exIndexUpgrade,
        exBlobUpgrade,
        exDataTemp,
        exIndexTemp,
        exBlobTemp,
        ExtensionCount
    };
    const std::string &TableExtension(TExtension Which) const { return FExtensions[Which]; }
    void SetTableExtension(TExtension Which, const std::string &Value);
    const std::string &TableDataExtension() const { return FExtensions[exData]; }
    void SetTableDataExtension(const std::string &Value) { SetTableExtension(exData, Value); }
    const std::string &TableIndexExtension() const { return FExtensions[exIndex]; }
    void SetTableIndexExtension(const std::string &Value) { SetTableExtension(exIndex, Value); }
    const std::string &TableBlobExtension() const { return FExtensions[exBlob]; }
    void SetTableBlobExtension(const std::string &Value) { SetTableExtension(exBlob, Value); }

    bool CreateTempTablesInDatabase() const { return FCreateTempTablesInDatabase; }
    void SetCreateTempTablesInDatabase(bool Value);
    // A value above 100 is ignored.
    uint8_t TableFilterIndexThreshhold() const { return FTableFilterIndexThreshhold; }
    void SetTableFilterIndexThreshhold(uint8_t Value);
    uint16_t TableReadLockWaitTime() const { return FTableReadLockWaitTime; }
    void SetTableReadLockWaitTime(uint16_t Value);
    uint16_t TableReadLockRetryCount() const { return FTableReadLockRetryCount; }
    void SetTableReadLockRetryCount(uint16_t Value);
    uint16_t TableWriteLockWaitTime() const { return FTableWriteLockWaitTime; }
    void SetTableWriteLockWaitTime(uint16_t Value);
    uint16_t TableWriteLockRetryCount() const { return FTableWriteLockRetryCount; }
    void SetTableWriteLockRetryCount(uint16_t Value);
    uint16_t TableTransLockWaitTime() const { return FTableTransLockWaitTime; }
    void SetTableTransLockWaitTime(uint16_t Value);
    uint16_t TableTransLockRetryCount() const { return FTableTransLockRetryCount; }
    void SetTableTransLockRetryCount(uint16_t Value);
    // 0 is ignored.
    uint16_t TableMaxReadLockCount() const { return FTableMaxReadLockCount; }
    void SetTableMaxReadLockCount(uint16_t Value);

    // The settings of the engine as a database server, handed over at activation.
    const TServerSettings &ServerSettings() const { return FServer; }
    const std::string &ServerName() const { return FServer.ServerName; }
    void SetServerName(const std::string &Value);
    const std::string &ServerDescription() const { return FServer.ServerDescription; }
    void SetServerDescription(const std::string &Value);
    const std::string &ServerMainAddress() const { return FServer.ServerMainAddress; }
    void SetServerMainAddress(const std::string &Value);
    int32_t ServerMainPort() const { return FServer.ServerMainPort; }
    void SetServerMainPort(int32_t Value);
    int32_t ServerMainThreadCacheSize() const { return FServer.ServerMainThreadCacheSize; }
    void SetServerMainThreadCacheSize(int32_t Value);
    const std::string &ServerAdminAddress() const { return FServer.ServerAdminAddress; }
    void SetServerAdminAddress(const std::string &Value);
    int32_t ServerAdminPort() const { return FServer.ServerAdminPort; }
    void SetServerAdminPort(int32_t Value);
    int32_t ServerAdminThreadCacheSize() const { return FServer.ServerAdminThreadCacheSize; }
    void SetServerAdminThreadCacheSize(int32_t Value);
    bool ServerEncryptedOnly() const { return FServer.ServerEncryptedOnly; }
    void SetServerEncryptedOnly(bool Value);
    const std::string &ServerEncryptionPassword() const { return FServer.ServerEncryptionPassword; }
    void SetServerEncryptionPassword(const std::string &Value);
    const std::string &ServerConfigFileName() const { return FServer.ServerConfigFileName; }
    void SetServerConfigFileName(const std::string &Value);
    const std::string &ServerConfigPassword() const { return FServer.ServerConfigPassword; }
    void SetServerConfigPassword(const std::string &Value);

    TNotifyEvent OnStartup, OnShutdown;

    // Custom functions (custom_functions.cpp) --------------------------------------------
    // The declarations the engine reads when it starts.
    TDUVUZOFunctions &Functions() { return *FFunctions; }
    void SetFunctions(const TDUVUZOFunctions &Value) { FFunctions->Assign(Value); }
    // The engine's call of a function: its arguments in record form, the
    // value in the stored form of ResultType (a BLOB as its text). A text
    // longer than a value holds (512 characters) raises naming the function.
    // Without an OnCustomFunction handler every call is NULL.
    void DoCustomFunction(const std::string &FunctionName, uint16_t ParamCount,
                          std::span<const TFieldDefinition *const> ParamDefinitions, const uint8_t *ParamBuffer,
                          uint8_t ResultType, uint32_t &ResultSize, std::unique_ptr<uint8_t[]> &ResultBuffer) override;

    // "Cannot perform this operation when the engine is active", unless the
    // component is being loaded.
    void CheckInactive() const;

    // Server administration (server_administration.cpp) --------------------------------
    // The engine's own server when it runs as one (EngineType etServer); on
    // a client engine nothing happens, name lists come back empty and other
    // results as they were. Each first raises "Cannot perform this operation
    // when the engine is not active" while the engine is inactive. Events
    // number their days from 0 here and from 1 in the engine.
    void StartMainServer();
    void StopMainServer();
    void StartAdminServer();
    void StopAdminServer();
    void GetServerUserNames(rtl::TStringList &List);
    void GetServerUser(const std::string &UserName, std::string &UserPassword, std::string &UserDescription,
                       bool &IsAdministrator, uint16_t &MaxConnections);
    void AddServerUser(const std::string &UserName, const std::string &UserPassword, const std::string &UserDescription,
                       bool IsAdministrator, uint16_t MaxConnections);
    void ModifyServerUser(const std::string &UserName, const std::string &UserPassword,
                          const std::string &UserDescription, bool IsAdministrator, uint16_t MaxConnections);
    void ModifyServerUserPassword(const std::string &UserName, const std::string &UserPassword);
    void DeleteServerUser(const std::string &UserName);
    void GetServerDatabaseNames(rtl::TStringList &List);
    void GetServerDatabase(const std::string &DatabaseName, std::string &DatabaseDescription, std::string &ServerPath);
    void AddServerDatabase(const std::string &DatabaseName, const std::string &DatabaseDescription,
                           const std::string &ServerPath);
    void ModifyServerDatabase(const std::string &DatabaseName, const std::string &DatabaseDescription,
                              const std::string &ServerPath);
    void DeleteServerDatabase(const std::string &DatabaseName);
    void GetServerDatabaseUserNames(const std::string &DatabaseName, rtl::TStringList &List);
    void GetServerDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser,
                               TDatabaseRights &UserRights);
    void AddServerDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser,
                               TDatabaseRights RightsToAssign);
    void ModifyServerDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser,
                                  TDatabaseRights RightsToAssign);
    void DeleteServerDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser);
    void GetServerProcedureNames(rtl::TStringList &List);
    void GetServerProcedure(const std::string &ProcedureName, std::string &ProcedureDescription);
    void AddServerProcedure(const std::string &ProcedureName, const std::string &ProcedureDescription);
    void ModifyServerProcedure(const std::string &ProcedureName, const std::string &ProcedureDescription);
    void DeleteServerProcedure(const std::string &ProcedureName);
    void GetServerProcedureUserNames(const std::string &ProcedureName, rtl::TStringList &List);
    void GetServerProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser,
                                TProcedureRights &UserRights);
    void AddServerProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser,
                                TProcedureRights RightsToAssign);
    void ModifyServerProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser,
                                   TProcedureRights RightsToAssign);
    void DeleteServerProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser);
    void GetServerEventNames(rtl::TStringList &List);
    void GetServerEvent(const std::string &EventName, TServerEvent &Event);
    void AddServerEvent(const std::string &EventName, const TServerEvent &Event);
    void ModifyServerEvent(const std::string &EventName, const TServerEvent &Event);
    void DeleteServerEvent(const std::string &EventName);
    void GetServerConfig(TRemoteConfig &Config);
    void ModifyServerConfig(const TRemoteConfig &Config);
    int32_t GetServerLogCount();
    TLogRecord GetServerLogRecord(int32_t Number);
    rtl::TDateTime GetServerUTCDateTime();
    int64_t GetServerUpTime();
    double GetServerMemoryUsage();
    int32_t GetServerSessionCount();
    int32_t GetServerConnectedSessionCount();
    bool GetServerSessionInfo(int32_t SessionNum, TRemoteSessionInfo &Info);
    bool DisconnectServerSession(int32_t SessionID);
    bool RemoveServerSession(int32_t SessionID);

    // Sessions (any thread: under the session section) ---------------------------------
    int SessionCount();
    // "" is the session "Default"; names compare without regard to case.
    TDUVUZOSession *FindSession(const std::string &SessionName);
    // Raises "Session name '%s' is not valid" when there is none.
    TDUVUZOSession *GetSession(const std::string &SessionName);
    void GetSessionNames(rtl::TStringList &List);
    // The session of that name, made (without owner) when missing, active.
    TDUVUZOSession *OpenSession(const std::string &SessionName);
    TDUVUZOSession *DefaultSession();
    void AddSession(TDUVUZOSession *Session);
    void RemoveSession(TDUVUZOSession *Session);
    // The lowest free number for an automatically named session.
    int AllocSessionNumber();
    void FreeSessionNumber(int Number);
    // Whether another registered session than Except has the name.
    bool SessionNameInUse(const std::string &SessionName, const TDUVUZOSession *Except);

    // Literal conversions (no active engine needed) ------------------------------------
    static std::string QuotedSQLStr(const std::string &Value);
    static std::string DateToAnsiStr(rtl::TDateTime Value);
    static std::string TimeToAnsiStr(rtl::TDateTime Value, bool MilitaryTime);
    static std::string DateTimeToAnsiStr(rtl::TDateTime Value, bool MilitaryTime);
    static rtl::TDateTime AnsiStrToDate(const std::string &Value);
    static rtl::TDateTime AnsiStrToTime(const std::string &Value);
    static rtl::TDateTime AnsiStrToDateTime(const std::string &Value);
    static std::string BooleanToAnsiStr(bool Value);
    static bool AnsiStrToBoolean(const std::string &Value);
    static std::string FloatToAnsiStr(double Value);
    static double AnsiStrToFloat(const std::string &Value);
    static std::string CurrToAnsiStr(rtl::Currency Value);
    static rtl::Currency AnsiStrToCurr(const std::string &Value);

    // Text indexes -------------------------------------------------------------------
    // Fills WordList with the words of WordBuffer as a full-text index keeps
    // them; SpaceChars and IncludeChars are sets written as texts.
    void BuildWordList(const std::string &TableName, const std::string &FieldName, const std::string &WordBuffer,
                       TDUVUZOStringList &WordList, const std::string &SpaceChars, const std::string &IncludeChars,
                       bool Occurrences, bool PartialWords);
    // Adds the default stop words (the list is not emptied) and returns the
    // default separators and word characters, each in code order.
    void GetDefaultTextIndexParams(TDUVUZOStringList &StopWordsList, std::string &TextSpaceChars,
                                   std::string &TextIncludeChars);

    // Locales -------------------------------------------------------------------------
    bool IsValidLocale(int32_t LocaleID) const;
    bool IsValidLocaleConstant(const std::string &LocaleConstant) const;
    int32_t ConvertLocaleConstantToID(const std::string &LocaleConstant) const;
    std::string ConvertIDToLocaleConstant(int32_t LocaleID) const;
    void GetLocaleNames(rtl::TStringList &List) const;

protected:
    void Loaded() override;

private:
    TDUVUZOEngine();
    void SetDefaults();
    void CheckEngineActive() const;
    template <typename T> bool Changing(const T &Held, const T &Value) const;
    void SetServerText(std::string &Field, const std::string &Value, bool Checked, const char *What);

    std::unique_ptr<TDataEngine> FHandle;
    std::unique_ptr<TDUVUZOFunctions> FFunctions;
    // The expressions find the functions through it while the engine is active.
    std::unique_ptr<TInstalledFunctionHost> FFunctionHost;
    bool FStreamedActive = false;
    TEngineType FEngineType = etClient;
    std::string FEngineSignature;
    std::vector<TDUVUZOSession *> FSessions;
    rtl::TCriticalSection FSessionSection;
    std::vector<bool> FSessionNumbers;
    TDUVUZOSession *FDefaultSession = nullptr;

    bool FLargeFileSupport = false;
    bool FFilterRecordCounts = true;
    std::string FLockFileName;
    int32_t FMaxTableDataBufferSize = 0;
    int32_t FMaxTableDataBufferCount = 0;
    int32_t FMaxTableIndexBufferSize = 0;
    int32_t FMaxTableIndexBufferCount = 0;
    int32_t FMaxTableBlobBufferSize = 0;
    int32_t FMaxTableBlobBufferCount = 0;
    std::string FExtensions[ExtensionCount];
    bool FCreateTempTablesInDatabase = false;
    uint8_t FTableFilterIndexThreshhold = 1;
    uint16_t FTableReadLockWaitTime = 3;
    uint16_t FTableReadLockRetryCount = 32768;
    uint16_t FTableWriteLockWaitTime = 3;
    uint16_t FTableWriteLockRetryCount = 32768;
    uint16_t FTableTransLockWaitTime = 3;
    uint16_t FTableTransLockRetryCount = 32768;
    uint16_t FTableMaxReadLockCount = 100;
    TServerSettings FServer;
};

// Holds one reference to the engine component for its scope.
class TEngineReference {
public:
    TEngineReference() : FEngine(TDUVUZOEngine::NewInstance()) {}
    ~TEngineReference() { TDUVUZOEngine::FreeInstance(); }
    TEngineReference(const TEngineReference &) = delete;
    TEngineReference &operator=(const TEngineReference &) = delete;
    TDUVUZOEngine *operator->() const { return FEngine; }
    TDUVUZOEngine &operator*() const { return *FEngine; }

private:
    TDUVUZOEngine *FEngine;
};

// The engine component of the process (nullptr when none is held), and its
// session "Default".
TDUVUZOEngine *GetGlobalEngine();
TDUVUZOSession *GetDefaultSession();
// The session "Default"; raises EDatabaseError when no engine component is held.
TDUVUZOSession &GetDefaultSessionRef();

} // namespace engine
