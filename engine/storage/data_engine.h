// The one engine object of a process: settings, byte-range lock layout,
// last-error record, file lists, sessions and installable callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/flush_helpers.h"
#include "engine/storage/function_definition.h"
#include "engine/storage/inside_engine.h"
#include "engine/storage/md5.h"
#include "engine/storage/server_admin.h"
#include "engine/storage/server_callbacks.h"
#include "engine/storage/text/char_sets.h"
#include "engine/storage/text/locales.h"
#include "platform/rtl/threads.h"

namespace engine {

class TPhysicalFile;
class TMemoryFile;
class TSafeObject;
class TDataSession;
class TDataDirectory;
class TDataCursor;
class TLocaleStringList;
// The layout of one field, defined with the data file; custom functions get
// their parameters' definitions passed through.
struct TFieldDefinition;
// The parameters or results of a server procedure, defined with the remote
// protocol; the engine passes them through to its callback.
struct TProcedureParams;

// The server object of a server process. The server layer implements it and
// installs a factory with TDataEngine::SetServerFactory; the engine only
// keeps, starts and frees it.
class TEngineServer {
public:
    virtual ~TEngineServer() = default;
    virtual void StartAdminServer() = 0;
    virtual void StartMainServer() = 0;
    // What the server offers its administrators; nil until it offers it.
    virtual TServerAdministration *Administration() { return nullptr; }
};

// The arguments of Initialize that only a server process uses.
struct TServerSettings {
    std::string ServerName{};
    std::string ServerDescription{};
    std::string ServerMainAddress{};
    int32_t ServerMainPort = 0;
    int32_t ServerMainThreadCacheSize = 0;
    std::string ServerAdminAddress{};
    int32_t ServerAdminPort = 0;
    int32_t ServerAdminThreadCacheSize = 0;
    bool ServerEncryptedOnly = false;
    std::string ServerEncryptionPassword{};
    std::string ServerConfigFileName{};
    std::string ServerConfigPassword{};
};

// Client data handed back as the first argument of every engine callback.
using TCallbackClientData = uintptr_t;

// Progress of a server procedure, for a local session and a remote one alike.
using TProcedureProgressCallback =
    std::function<void(TCallbackClientData ClientData, std::string &Status, uint16_t PercentDone, bool &Abort)>;

// Cipher callbacks. The crypto data of CryptoInit is allocated with
// std::malloc (by the callback too) and freed by its owner with CryptoFree.
using TCryptoInitCallback = std::function<void(TCallbackClientData ClientData, const void *Key, uint32_t KeyLen,
                                               void *&OutData, uint32_t &OutDataBytes)>;
using TCryptoBlockCallback = std::function<void(TCallbackClientData ClientData, void *Data, void *BlockBuffer)>;
using TCryptoResetCallback = std::function<void(TCallbackClientData ClientData, void *Data)>;

// Compression callbacks: OutBuffer is allocated with std::malloc and freed by
// the caller.
using TCompressCallback = std::function<void(TCallbackClientData ClientData, const void *InBuffer, uint32_t InBytes,
                                             uint8_t Level, void *&OutBuffer, uint32_t &OutBytes)>;
using TDecompressCallback = std::function<void(TCallbackClientData ClientData, const void *InBuffer, uint32_t InBytes,
                                               void *&OutBuffer, uint32_t &OutBytes)>;

// Callbacks that filter full-text input, run triggers and decide after a
// failed record change; the engine operations that need them call them.
using TTextIndexFilterCallback = std::function<void(TCallbackClientData ClientData, const std::string &TableName,
                                                    const std::string &FieldName, std::string &TextToIndex)>;
using TTextIndexTokenFilterCallback =
    std::function<void(TCallbackClientData ClientData, const std::string &TableName, const std::string &FieldName,
                       std::string &TextIndexToken, bool &Include)>;
using TTriggerCallback = std::function<void(
    TCallbackClientData ClientData, uint8_t TriggerType, TDataSession *DataSession, TDataDirectory *DataDirectory,
    TDataCursor *DataCursor, int32_t RecordNumber, uint8_t *RecordBuffer, uint8_t *OldRecordBuffer)>;
using TErrorCallback = std::function<void(TCallbackClientData ClientData, uint8_t ErrorType, TDataSession *DataSession,
                                          TDataDirectory *DataDirectory, TDataCursor *DataCursor, int32_t RecordNumber,
                                          uint8_t *RecordBuffer, const std::exception &E, uint8_t &Response)>;

// Custom functions. The get-functions callback fills up to LastIndex + 1
// definitions of the array and reports how many it filled. The function
// callback gets a function's arguments in record form (a presence byte and
// the value per parameter) and leaves ResultBuffer empty for a NULL result.
using TGetCustomFunctionsCallback = std::function<void(TCallbackClientData ClientData, uint16_t &FunctionCount,
                                                       TFunctionDefinition *Definitions, uint16_t LastIndex)>;
using TCustomFunctionCallback =
    std::function<void(TCallbackClientData ClientData, const std::string &FunctionName, uint16_t ParamCount,
                       std::span<const TFieldDefinition *const> ParamDefinitions, const uint8_t *ParamBuffer,
                       uint8_t ResultType, uint32_t &ResultSize, std::unique_ptr<uint8_t[]> &ResultBuffer)>;

// A server procedure that a session running inside a database server
// calls; it fills Results.
using TServerProcedureCallback =
    std::function<void(TCallbackClientData ClientData, TDataSession *DataSession, const std::string &ProcedureName,
                       const TProcedureParams &Params, TProcedureParams &Results)>;

template <typename Callback> struct TCallbackPair {
    TCallbackClientData ClientData = 0;
    Callback Function;
    explicit operator bool() const { return static_cast<bool>(Function); }
};

class TDataEngine : public TEngineErrorSink {
public:
    TDataEngine();
    ~TDataEngine() override;
    TDataEngine(const TDataEngine &) = delete;
    TDataEngine &operator=(const TDataEngine &) = delete;

    // Lifecycle --------------------------------------------------------------
    void PopulateLocales();
    void Initialize(std::string_view LockFile, const TServerSettings &Server = {});
    void Reset();
    void StartAdminServer();
    void StartMainServer();
    // The administration of the server object (server_administration.cpp):
    // each hands the call to the server's administration interface; on a
    // client engine it does nothing, name lists come back empty and other
    // results as they were.
    void StopMainServer();
    void StopAdminServer();
    void GetServerUserNames(std::vector<std::string> &List);
    void GetServerUser(const std::string &UserName, std::string &UserPassword, std::string &UserDescription,
                       bool &IsAdministrator, uint16_t &MaxConnections);
    void AddServerUser(const std::string &UserName, const std::string &UserPassword, const std::string &UserDescription,
                       bool IsAdministrator, uint16_t MaxConnections);
    void ModifyServerUser(const std::string &UserName, const std::string &UserPassword,
                          const std::string &UserDescription, bool IsAdministrator, uint16_t MaxConnections);
    void ModifyServerUserPassword(const std::string &UserName, const std::string &UserPassword);
    void DeleteServerUser(const std::string &UserName);
    void GetServerDatabaseNames(std::vector<std::string> &List);
    void GetServerDatabase(const std::string &DatabaseName, std::string &DatabaseDescription, std::string &ServerPath);
    void AddServerDatabase(const std::string &DatabaseName, const std::string &DatabaseDescription,
                           const std::string &ServerPath);
    void ModifyServerDatabase(const std::string &DatabaseName, const std::string &DatabaseDescription,
                              const std::string &ServerPath);
    void DeleteServerDatabase(const std::string &DatabaseName);
    void GetServerDatabaseUserNames(const std::string &DatabaseName, std::vector<std::string> &List);
    void GetServerDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser,
                               uint32_t &UserRights);
    void AddServerDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser,
                               uint32_t RightsToAssign);
    void ModifyServerDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser,
                                  uint32_t RightsToAssign);
    void DeleteServerDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser);
    void GetServerProcedureNames(std::vector<std::string> &List);
    void GetServerProcedure(const std::string &ProcedureName, std::string &ProcedureDescription);
    void AddServerProcedure(const std::string &ProcedureName, const std::string &ProcedureDescription);
    void ModifyServerProcedure(const std::string &ProcedureName, const std::string &ProcedureDescription);
    void DeleteServerProcedure(const std::string &ProcedureName);
    void GetServerProcedureUserNames(const std::string &ProcedureName, std::vector<std::string> &List);
    void GetServerProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser,
                                uint32_t &UserRights);
    void AddServerProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser,
                                uint32_t RightsToAssign);
    void ModifyServerProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser,
                                   uint32_t RightsToAssign);
    void DeleteServerProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser);
    void GetServerEventNames(std::vector<std::string> &List);
    void GetServerEvent(const std::string &EventName, TRemoteEvent &Event);
    void AddServerEvent(const std::string &EventName, const TRemoteEvent &Event);
    void ModifyServerEvent(const std::string &EventName, const TRemoteEvent &Event);
    void DeleteServerEvent(const std::string &EventName);
    void GetServerConfig(TRemoteConfig &Config);
    void ModifyServerConfig(const TRemoteConfig &Config);
    int32_t GetServerLogCount();
    void GetServerLogRecord(int32_t Number, uint8_t *LogRecord);
    rtl::TDateTime GetServerUTCDateTime();
    int64_t GetServerUpTime();
    double GetServerMemoryUsage();
    int32_t GetServerSessionCount();
    int32_t GetServerConnectedSessionCount();
    bool GetServerSessionInfo(int32_t SessionNum, TRemoteSessionInfo &Info);
    bool DisconnectServerSession(int32_t SessionID);
    bool RemoveServerSession(int32_t SessionID);
    // Installed by the server layer before Initialize in a server process.
    void SetServerFactory(std::function<std::unique_ptr<TEngineServer>(const TServerSettings &)> Factory);
    TEngineServer *Server() const { return FServer.get(); }
    // The callbacks of a server process's host (log, listeners, sessions).
    TServerCallbacks &ServerCallbacks() { return FServerCallbacks; }

    bool Initialized() const { return FInitialized; }
    bool IsServer() const { return FIsServer; }
    void SetIsServer(bool Value) { FIsServer = Value; }
    bool IsWindows95() const { return FIsWindows95; }

    // Signature ---------------------------------------------------------------
    const std::string &Signature() const { return FSignature; }
    void SetSignature(std::string_view Value);
    const TMD5Digest &SignatureDigest() const { return FSignatureDigest; }
    // A stored digest is accepted when it is the engine's or that of the
    // default signature.
    bool AcceptsSignatureDigest(const TMD5Digest &Digest) const;

    static bool ValidVersion(uint8_t VersionByte);
    static std::string VersionToStr(uint8_t VersionByte);

    // Limits and lock layout (set by Initialize) -------------------------------
    bool LargeFileSupport() const { return FLargeFileSupport; }
    void SetLargeFileSupport(bool Value) { FLargeFileSupport = Value; }
    int64_t MaximumFileSize() const { return FMaximumFileSize; }
    int32_t MaximumNumRecords() const { return FMaximumNumRecords; }
    const std::string &LockFileName() const { return FLockFileName; }

    int64_t FileLockByte() const { return FFileLockByte; }
    int64_t RecordLockByte() const { return FRecordLockByte; }
    int64_t FileLockRange() const { return FFileLockRange; }
    int64_t TransLockRange() const { return FTransLockRange; }
    int64_t ReadLockRange() const { return FReadLockRange; }
    int64_t WriteLockRange() const { return FWriteLockRange; }
    int64_t TransWriteLockRange() const { return FTransWriteLockRange; }
    int64_t RecordLockRange() const { return FRecordLockRange; }
    int64_t TransLockByte() const { return FTransLockByte; }
    int64_t ReadLockByte() const { return FReadLockByte; }
    int64_t WriteLockByte() const { return FWriteLockByte; }
    int64_t TransWriteLockByte() const { return FTransWriteLockByte; }
    int64_t SemaphoreLockByte() const { return FSemaphoreLockByte; }
    int64_t SemaphoreLockRange() const { return FSemaphoreLockRange; }

    // A random lock slot from 1 to 65534.
    uint16_t RandomLockSlot();

    // File-name extensions, each with its leading "." ----------------------------
    const std::string &DataExtension() const { return FDataExtension; }
    void SetDataExtension(std::string_view Value) { FDataExtension = Value; }
    const std::string &IndexExtension() const { return FIndexExtension; }
    void SetIndexExtension(std::string_view Value) { FIndexExtension = Value; }
    const std::string &BlobExtension() const { return FBlobExtension; }
    void SetBlobExtension(std::string_view Value) { FBlobExtension = Value; }
    const std::string &DataBackupExtension() const { return FDataBackupExtension; }
    void SetDataBackupExtension(std::string_view Value) { FDataBackupExtension = Value; }
    const std::string &IndexBackupExtension() const { return FIndexBackupExtension; }
    void SetIndexBackupExtension(std::string_view Value) { FIndexBackupExtension = Value; }
    const std::string &BlobBackupExtension() const { return FBlobBackupExtension; }
    void SetBlobBackupExtension(std::string_view Value) { FBlobBackupExtension = Value; }
    const std::string &DataUpgradeExtension() const { return FDataUpgradeExtension; }
    void SetDataUpgradeExtension(std::string_view Value) { FDataUpgradeExtension = Value; }
    const std::string &IndexUpgradeExtension() const { return FIndexUpgradeExtension; }
    void SetIndexUpgradeExtension(std::string_view Value) { FIndexUpgradeExtension = Value; }
    const std::string &BlobUpgradeExtension() const { return FBlobUpgradeExtension; }
    void SetBlobUpgradeExtension(std::string_view Value) { FBlobUpgradeExtension = Value; }
    const std::string &DataTempExtension() const { return FDataTempExtension; }
    void SetDataTempExtension(std::string_view Value) { FDataTempExtension = Value; }
    const std::string &IndexTempExtension() const { return FIndexTempExtension; }
    void SetIndexTempExtension(std::string_view Value) { FIndexTempExtension = Value; }
    const std::string &BlobTempExtension() const { return FBlobTempExtension; }
    void SetBlobTempExtension(std::string_view Value) { FBlobTempExtension = Value; }

    bool TempTablesInDataDirectory() const { return FTempTablesInDataDirectory; }
    void SetTempTablesInDataDirectory(bool Value) { FTempTablesInDataDirectory = Value; }

    // Buffer budgets -----------------------------------------------------------
    int32_t MaxDataBufferSize() const { return FMaxDataBufferSize; }
    void SetMaxDataBufferSize(int32_t Value) { FMaxDataBufferSize = Value; }
    int32_t MaxDataBufferCount() const { return FMaxDataBufferCount; }
    void SetMaxDataBufferCount(int32_t Value) { FMaxDataBufferCount = Value; }
    int32_t MaxIndexBufferSize() const { return FMaxIndexBufferSize; }
    void SetMaxIndexBufferSize(int32_t Value) { FMaxIndexBufferSize = Value; }
    int32_t MaxIndexBufferCount() const { return FMaxIndexBufferCount; }
    void SetMaxIndexBufferCount(int32_t Value) { FMaxIndexBufferCount = Value; }
    int32_t MaxBlobBufferSize() const { return FMaxBlobBufferSize; }
    void SetMaxBlobBufferSize(int32_t Value) { FMaxBlobBufferSize = Value; }
    int32_t MaxBlobBufferCount() const { return FMaxBlobBufferCount; }
    void SetMaxBlobBufferCount(int32_t Value) { FMaxBlobBufferCount = Value; }

    uint8_t FilterIndexThreshhold() const { return FFilterIndexThreshhold; }
    void SetFilterIndexThreshhold(uint8_t Value) { FFilterIndexThreshhold = Value; }

    // Lock waits (milliseconds) and retries -----------------------------------------
    uint16_t ReadLockWaitTime() const { return FReadLockWaitTime; }
    void SetReadLockWaitTime(uint16_t Value) { FReadLockWaitTime = Value; }
    uint16_t ReadLockRetries() const { return FReadLockRetries; }
    void SetReadLockRetries(uint16_t Value) { FReadLockRetries = Value; }
    uint16_t WriteLockWaitTime() const { return FWriteLockWaitTime; }
    void SetWriteLockWaitTime(uint16_t Value) { FWriteLockWaitTime = Value; }
    uint16_t WriteLockRetries() const { return FWriteLockRetries; }
    void SetWriteLockRetries(uint16_t Value) { FWriteLockRetries = Value; }
    uint16_t TransLockWaitTime() const { return FTransLockWaitTime; }
    void SetTransLockWaitTime(uint16_t Value) { FTransLockWaitTime = Value; }
    uint16_t TransLockRetries() const { return FTransLockRetries; }
    void SetTransLockRetries(uint16_t Value) { FTransLockRetries = Value; }
    uint16_t MaxReadLockCount() const { return FMaxReadLockCount; }
    void SetMaxReadLockCount(uint16_t Value) { FMaxReadLockCount = Value; }

    // Critical sections (re-entrant) ---------------------------------------------
    void LockLocaleSettings() { FLocaleSection.Enter(); }
    void UnlockLocaleSettings() { FLocaleSection.Leave(); }
    void LockError() { FErrorSection.Enter(); }
    void UnlockError() { FErrorSection.Leave(); }
    void LockPhysicalFileList() { FPhysicalFileListSection.Enter(); }
    void UnlockPhysicalFileList() { FPhysicalFileListSection.Leave(); }
    void LockMemoryFileList() { FMemoryFileListSection.Enter(); }
    void UnlockMemoryFileList() { FMemoryFileListSection.Leave(); }
    void LockDataSessions() { FDataSessionSection.Enter(); }
    void UnlockDataSessions() { FDataSessionSection.Leave(); }
    // For guards: std::lock_guard guard(engine.PhysicalFileListSection());
    rtl::TCriticalSection &LocaleSection() { return FLocaleSection; }
    rtl::TCriticalSection &ErrorSection() { return FErrorSection; }
    rtl::TCriticalSection &PhysicalFileListSection() { return FPhysicalFileListSection; }
    rtl::TCriticalSection &MemoryFileListSection() { return FMemoryFileListSection; }
    rtl::TCriticalSection &DataSessionSection() { return FDataSessionSection; }

    // Errors ------------------------------------------------------------------
    // Records the error as the calling thread's last error (with this
    // thread's pending OS and socket numbers, which it clears) and raises it.
    [[noreturn]] void RaiseError(uint16_t ErrorCode, const TEngineErrorContext &Context = {});
    [[noreturn]] void RaiseError(uint16_t ErrorCode, std::string_view ErrorRemoteName, std::string_view ErrorUserName,
                                 std::string_view ErrorDatabaseName, std::string_view ErrorTableName,
                                 std::string_view ErrorFieldName, std::string_view ErrorIndexName,
                                 std::string_view ErrorMessage, std::string_view ErrorProcedureName,
                                 std::string_view ErrorScheduledEventName, uint32_t ErrorLine, uint32_t ErrorColumn);
    // The sink's side: keeps a record made by TakeErrorRecord and raises it.
    [[noreturn]] void RaiseError(const TEngineErrorRecord &Record) override;
    // The text of a code filled from the last-error record (at most 254
    // characters).
    std::string GetErrorString(uint16_t ErrorCode);
    static std::string TranslateErrorConstant(uint16_t Value);
    static uint16_t ConvertExceptionToCode(const std::exception &E);
    // Maps the calling thread's last OS error (errno) onto an engine code and
    // keeps the OS number for this thread's next raised error. Call it right
    // after the failing OS call.
    uint32_t OSError();
    // The remote layer records a socket failure for this thread's next error.
    void SetSocketErrorNumber(int32_t Value);
    void SetOSErrorNumber(int32_t Value);
    int32_t OSErrorNumber() const;
    int32_t SocketErrorNumber() const;

    // The last error this engine raised on the calling thread; another
    // thread's errors never show here. Every exception carries its own copy.
    TEngineErrorRecord LastError() override;
    void ClearLastError();
    uint16_t LastErrorNumber() { return LastError().ErrorNumber; }
    int32_t LastOSErrorNumber() { return LastError().OSErrorNumber; }
    int32_t LastSocketErrorNumber() { return LastError().SocketErrorNumber; }
    std::string LastErrorRemoteName() { return LastError().Context.RemoteName; }
    std::string LastErrorUserName() { return LastError().Context.UserName; }
    std::string LastErrorDatabaseName() { return LastError().Context.DatabaseName; }
    std::string LastErrorTableName() { return LastError().Context.TableName; }
    std::string LastErrorFieldName() { return LastError().Context.FieldName; }
    std::string LastErrorIndexName() { return LastError().Context.IndexName; }
    std::string LastErrorMessage() { return LastError().Context.Message; }
    std::string LastErrorProcedureName() { return LastError().Context.ProcedureName; }
    std::string LastErrorEventName() { return LastError().Context.EventName; }
    uint32_t LastErrorLine() { return LastError().Context.Line; }
    uint32_t LastErrorColumn() { return LastError().Context.Column; }

    // Encryption ----------------------------------------------------------------
    void SetCryptoInitCallback(TCallbackClientData ClientData, TCryptoInitCallback Callback);
    void SetEncryptBlockCallback(TCallbackClientData ClientData, TCryptoBlockCallback Callback);
    void SetDecryptBlockCallback(TCallbackClientData ClientData, TCryptoBlockCallback Callback);
    void SetCryptoResetCallback(TCallbackClientData ClientData, TCryptoResetCallback Callback);
    // Without a callback: a Blowfish context keyed with Key and a zero IV.
    // An empty key is refused (std::invalid_argument): it cannot key the cipher.
    void CryptoInit(const void *Key, uint32_t KeyLen, void *&OutData, uint32_t &OutDataBytes);
    static void CryptoFree(void *&Data);
    void EncryptBlock(void *Data, void *BlockBuffer);
    void DecryptBlock(void *Data, void *BlockBuffer);
    void CryptoReset(void *Data);
    // Each whole 8-byte block in place as one CBC chain from the IV; the tail
    // after the last whole block stays in clear; the chain is reset always.
    void Encrypt(void *Data, void *Buffer, uint32_t BufferSize);
    void Decrypt(void *Data, void *Buffer, uint32_t BufferSize);

    // Compression callbacks; the routines themselves belong to the file layer.
    void SetCompressCallback(TCallbackClientData ClientData, TCompressCallback Callback);
    void SetDecompressCallback(TCallbackClientData ClientData, TDecompressCallback Callback);
    const TCallbackPair<TCompressCallback> &CompressCallback() const { return FCompressCallback; }
    const TCallbackPair<TDecompressCallback> &DecompressCallback() const { return FDecompressCallback; }

    // Full-text, trigger and error callbacks. The callbacks run on the
    // thread of the engine operation that needs them.
    void SetTextIndexFilterCallback(TCallbackClientData ClientData, TTextIndexFilterCallback Callback);
    void SetTextIndexTokenFilterCallback(TCallbackClientData ClientData, TTextIndexTokenFilterCallback Callback);
    void SetTriggerCallback(TCallbackClientData ClientData, TTriggerCallback Callback);
    void SetErrorCallback(TCallbackClientData ClientData, TErrorCallback Callback);
    const TCallbackPair<TTextIndexFilterCallback> &TextIndexFilterCallback() const { return FTextIndexFilterCallback; }
    const TCallbackPair<TTextIndexTokenFilterCallback> &TextIndexTokenFilterCallback() const {
        return FTextIndexTokenFilterCallback;
    }
    const TCallbackPair<TTriggerCallback> &TriggerCallback() const { return FTriggerCallback; }
    const TCallbackPair<TErrorCallback> &ErrorCallback() const { return FErrorCallback; }

    // The text a full-text index takes from a field: the text-index filter's
    // result (kept in Filtered) or, without a filter or when it raises, Text
    // itself.
    std::string_view TextIndexFilter(const std::string &TableName, const std::string &FieldName, std::string_view Text,
                                     std::string &Filtered);
    // Whether a word goes into the full-text index: the token filter decides
    // on its own copy of the word; without one, or when it raises, yes.
    bool TextIndexTokenFilter(const std::string &TableName, const std::string &FieldName,
                              std::string_view TextIndexToken);
    // The 22 default stop words are appended to the list (which is not
    // emptied first); the default separators and word characters are returned.
    static void GetDefaultTextIndexParams(TLocaleStringList &StopWordsList, TCharSet &TextSpaceChars,
                                          TCharSet &TextIncludeChars);
    static TCharSet GetDefaultTextIndexSpaceChars();
    static TCharSet GetDefaultTextIndexIncludeChars();
    // Splits a text into the words of a full-text index (at most 60
    // characters each). Without Occurrences each word's object is the
    // position of its first character in the buffer; with Occurrences the
    // number of times it occurs, at most 65,535. PartialWords keeps "*" in
    // words. The list's sorting and duplicate rule are the caller's.
    void BuildWordList(const std::string &TableName, const std::string &FieldName, std::string_view WordBuffer,
                       TLocaleStringList &WordList, const TCharSet &SpaceChars, const TCharSet &IncludeChars,
                       bool Occurrences, bool PartialWords);

    // Trigger types 0 before insert (record number -1), 1 after insert, 2
    // before update, 3 after update, 4 before delete, 5 after delete. Error
    // types 0 insert, 1 update, 3 delete; the callback answers in Response
    // (0 raise, 1 abort silently, 2 retry) and the caller reads it. Both
    // flag the session as inside the engine while the callback runs and do
    // nothing without a callback; the callback's exceptions propagate.
    void Trigger(uint8_t TriggerType, TCallbackSession *Session, TDataDirectory *DataDirectory, TDataCursor *DataCursor,
                 int32_t RecordNumber, uint8_t *RecordBuffer, uint8_t *OldRecordBuffer);
    void Error(uint8_t ErrorType, TCallbackSession *Session, TDataDirectory *DataDirectory, TDataCursor *DataCursor,
               int32_t RecordNumber, uint8_t *RecordBuffer, const std::exception &E, uint8_t &Response);

    // Server procedures: on an engine that runs as a database server, the
    // callback runs with the session flagged inside the engine (its password
    // callback saved meanwhile) and the flag is cleared again however the
    // callback ends; its exceptions propagate. Elsewhere, or without a
    // callback, nothing happens: the caller has emptied Results.
    void SetServerProcedureCallback(TCallbackClientData ClientData, TServerProcedureCallback Callback);
    void ServerProcedure(TCallbackSession *Session, const std::string &ProcedureName, const TProcedureParams &Params,
                         TProcedureParams &Results);

    // File lists -----------------------------------------------------------------
    // One base file object per open file name, sorted by name and kept by the
    // file layer under the list's section. Shared ownership lets an engine
    // file keep its base file alive while Reset empties the lists.
    std::vector<std::shared_ptr<TPhysicalFile>> &PhysicalFileList() { return FPhysicalFileList; }
    std::vector<std::shared_ptr<TMemoryFile>> &MemoryFileList() { return FMemoryFileList; }
    void FreePhysicalFiles();
    void FreeMemoryFiles();

    // Sessions -----------------------------------------------------------------
    // The session layer creates the session and hands it over; the engine owns it.
    TSafeObject *AddDataSession(std::unique_ptr<TSafeObject> Value);
    // Frees a session of the list; a session the engine does not know is ignored.
    void CloseDataSession(TSafeObject *Value);
    void FreeDataSessions();
    size_t DataSessionCount();

    // Custom functions. Initialize loads the definitions through the
    // get-functions callback and Reset frees them; in between they are
    // read-only, so any thread may look them up.
    void SetGetCustomFunctionsCallback(TCallbackClientData ClientData, TGetCustomFunctionsCallback Callback);
    void SetCustomFunctionCallback(TCallbackClientData ClientData, TCustomFunctionCallback Callback);
    // A callback that reports more than MaxFunctionDefinitions definitions is
    // refused (std::length_error) and nothing is registered.
    void LoadFunctionDefinitions();
    void FreeFunctionDefinitions();
    uint16_t FunctionCount() const { return static_cast<uint16_t>(FFunctionDefinitions.size()); }
    // 1-based; nullptr for 0 and beyond the count.
    const TFunctionDefinition *GetFunctionDefinitionByPos(uint16_t FunctionIndex) const;
    // The first definition of that name, compared without regard to case.
    const TFunctionDefinition *GetFunctionDefinitionByName(std::string_view NameOfFunction) const;
    // Runs the custom-function callback with the arguments as they are
    // (callers pass the name with its ASCII letters upper-cased). ResultBuffer
    // stays empty (NULL) without a callback.
    void CustomFunction(const std::string &FunctionName, uint16_t ParamCount,
                        std::span<const TFieldDefinition *const> ParamDefinitions, const uint8_t *ParamBuffer,
                        uint8_t ResultType, uint32_t &ResultSize, std::unique_ptr<uint8_t[]> &ResultBuffer);

    // The locales (filled by PopulateLocales, read-only afterwards).
    const TLocaleList &LocaleList() const { return FLocaleList; }
    void FreeLocales();

    // The threads that flush a commit's files side by side.
    TFlushHelpers &FlushHelpers() { return FFlushHelpers; }

private:
    bool FInitialized = false;
    bool FIsServer = false;
    rtl::TCriticalSection FLocaleSection;
    bool FIsWindows95 = false;
    std::unique_ptr<TEngineServer> FServer;
    std::function<std::unique_ptr<TEngineServer>(const TServerSettings &)> FServerFactory;
    TServerCallbacks FServerCallbacks;
    rtl::TCriticalSection FErrorSection;
    // Tells this engine's per-thread last errors from those of an engine
    // that lived before it at the same address.
    uint64_t FErrorIdentity;
    TLocaleList FLocaleList;

    bool FLargeFileSupport = false;
    int64_t FMaximumFileSize = 0;
    int32_t FMaximumNumRecords = 0;
    std::string FLockFileName = "duvuzo.lck";

    int64_t FFileLockByte = 0;
    int64_t FRecordLockByte = 0;
    int64_t FFileLockRange = 0;
    int64_t FTransLockRange = 0;
    int64_t FReadLockRange = 0;
    int64_t FWriteLockRange = 0;
    int64_t FTransWriteLockRange = 0;
    int64_t FRecordLockRange = 0;
    int64_t FTransLockByte = 0;
    int64_t FReadLockByte = 0;
    int64_t FWriteLockByte = 0;
    int64_t FTransWriteLockByte = 0;
    int64_t FSemaphoreLockByte = 0;
    int64_t FSemaphoreLockRange = 0;

    std::vector<std::shared_ptr<TPhysicalFile>> FPhysicalFileList;
    rtl::TCriticalSection FPhysicalFileListSection;
    std::vector<std::shared_ptr<TMemoryFile>> FMemoryFileList;
    rtl::TCriticalSection FMemoryFileListSection;

    std::string FSignature;
    TMD5Digest FSignatureDigest;
    std::string FDataExtension = ".dat";
    std::string FIndexExtension = ".idx";
    std::string FBlobExtension = ".blb";
    std::string FDataBackupExtension = ".dbk";
    std::string FIndexBackupExtension = ".ibk";
    std::string FBlobBackupExtension = ".bbk";
    std::string FDataUpgradeExtension = ".dup";
    std::string FIndexUpgradeExtension = ".iup";
    std::string FBlobUpgradeExtension = ".bup";
    std::string FDataTempExtension = ".dat";
    std::string FIndexTempExtension = ".idx";
    std::string FBlobTempExtension = ".blb";
    bool FTempTablesInDataDirectory = false;

    int32_t FMaxDataBufferSize = 32768;
    int32_t FMaxDataBufferCount = 8192;
    int32_t FMaxIndexBufferSize = 65536;
    int32_t FMaxIndexBufferCount = 8192;
    int32_t FMaxBlobBufferSize = 32768;
    int32_t FMaxBlobBufferCount = 8192;
    uint8_t FFilterIndexThreshhold = 1;
    uint16_t FReadLockWaitTime = 3;
    uint16_t FReadLockRetries = 32768;
    uint16_t FWriteLockWaitTime = 3;
    uint16_t FWriteLockRetries = 32768;
    uint16_t FTransLockWaitTime = 3;
    uint16_t FTransLockRetries = 32768;
    uint16_t FMaxReadLockCount = 100;
    std::vector<TFunctionDefinition> FFunctionDefinitions;

    TCallbackPair<TCryptoInitCallback> FCryptoInitCallback;
    TCallbackPair<TCryptoBlockCallback> FEncryptBlockCallback;
    TCallbackPair<TCryptoBlockCallback> FDecryptBlockCallback;
    TCallbackPair<TCryptoResetCallback> FCryptoResetCallback;
    TCallbackPair<TCompressCallback> FCompressCallback;
    TCallbackPair<TDecompressCallback> FDecompressCallback;
    TCallbackPair<TTextIndexFilterCallback> FTextIndexFilterCallback;
    TCallbackPair<TTextIndexTokenFilterCallback> FTextIndexTokenFilterCallback;
    TCallbackPair<TCustomFunctionCallback> FCustomFunctionCallback;
    TCallbackPair<TGetCustomFunctionsCallback> FGetCustomFunctionsCallback;
    TCallbackPair<TTriggerCallback> FTriggerCallback;
    TCallbackPair<TErrorCallback> FErrorCallback;
    TCallbackPair<TServerProcedureCallback> FServerProcedureCallback;

    std::vector<std::unique_ptr<TSafeObject>> FDataSessionList;
    rtl::TCriticalSection FDataSessionSection;

    // Last: its threads are joined before anything else of the engine goes.
    TFlushHelpers FFlushHelpers;
};

// The default engine signature; its digest is accepted besides the engine's own.
inline constexpr std::string_view DefaultEngineSignature = "WLMCOU_XWT";

// Orderings of the engine's sorted lists, each -1, 0 or 1. Names are trimmed
// of leading and trailing characters up to the space and compared without
// regard to case.
int CompareFileNames(std::string_view A, std::string_view B);
int CompareDataTableNames(std::string_view A, std::string_view B);
int CompareLockOffsets(int64_t A, int64_t B);
int CompareBufferNumbers(int64_t A, int64_t B);
int CompareRecordIDs(uint32_t A, uint32_t B);

// The engine object of the process, or nullptr before the engine component
// has made one.
TDataEngine *GetDataEngine();
// Only the engine component calls these: it owns the engine object. The
// registered engine is also the sink of every raised engine error.
void RegisterDataEngine(TDataEngine *Engine);
void UnregisterDataEngine(TDataEngine *Engine);

} // namespace engine
