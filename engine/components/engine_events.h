// The engine component's events: the bridges through which the engine
// object's hooks reach the program. Nine replaceable hooks (the cipher, the
// compression, the two full-text filters and custom functions) are handed
// to the engine object only while a handler is assigned; without one the
// engine goes back to its own behaviour. The trigger, error and server hooks
// are installed once, with the component, and call an event only when it is
// assigned.
//
// Triggers, error events and server procedures receive component wrappers
// of the engine's session, database and record. Each engine object keeps
// its own wrapper (made on first need, freed with it), so handlers running
// on several threads at once never share one. No lock is held around an
// event.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "engine/remote/log_record.h"
#include "engine/storage/data_engine.h"
#include "platform/db/dataset.h"
#include "platform/db/variant.h"

namespace engine {

class TDUVUZOEngine;
class TDUVUZOSession;
class TDUVUZODatabase;
class TDUVUZORecord;
class TDUVUZOParams;

// A log record of the server as the events see it.
using TLogRecord = TDataLogRecord;

using TCryptoInitEvent =
    std::function<void(TDUVUZOEngine &Sender, const void *Key, int32_t KeyLen, void *&OutData, int32_t &OutDataBytes)>;
using TCryptoBlockEvent = std::function<void(TDUVUZOEngine &Sender, void *Data, void *BlockBuffer)>;
using TCryptoResetEvent = std::function<void(TDUVUZOEngine &Sender, void *Data)>;
// OutBuffer is allocated with std::malloc; the engine frees it.
using TCompressEvent = std::function<void(TDUVUZOEngine &Sender, const void *InBuffer, int32_t InBytes, uint8_t Level,
                                          void *&OutBuffer, int32_t &OutBytes)>;
using TDecompressEvent = std::function<void(TDUVUZOEngine &Sender, const void *InBuffer, int32_t InBytes,
                                            void *&OutBuffer, int32_t &OutBytes)>;
using TTextIndexFilterEvent = std::function<void(TDUVUZOEngine &Sender, const std::string &TableName,
                                                 const std::string &FieldName, std::string &TextToIndex)>;
using TTextIndexTokenFilterEvent =
    std::function<void(TDUVUZOEngine &Sender, const std::string &TableName, const std::string &FieldName,
                       const std::string &TextIndexToken, bool &Include)>;
using TCustomFunctionEvent = std::function<void(TDUVUZOEngine &Sender, const std::string &FunctionName,
                                                TDUVUZOParams &FunctionParams, db::Variant &Result)>;
using TTriggerEvent =
    std::function<void(TDUVUZOEngine &Sender, TDUVUZOSession &TriggerSession, TDUVUZODatabase &TriggerDatabase,
                       const std::string &TableName, TDUVUZORecord &CurrentRecord)>;
using TErrorEvent = std::function<void(TDUVUZOEngine &Sender, TDUVUZOSession &ErrorSession,
                                       TDUVUZODatabase &ErrorDatabase, const std::string &TableName,
                                       TDUVUZORecord &CurrentRecord, const std::exception &E, db::TDataAction &Action)>;
using TServerNotifyEvent = std::function<void(TDUVUZOEngine &Sender)>;
using TServerLogEvent = std::function<void(TDUVUZOEngine &Sender, const TLogRecord &LogRecord)>;
using TServerLogCountEvent = std::function<void(TDUVUZOEngine &Sender, int32_t &LogCount)>;
using TServerLogRecordEvent = std::function<void(TDUVUZOEngine &Sender, int32_t Number, TLogRecord &LogRecord)>;
using TServerConnectEvent = std::function<void(TDUVUZOEngine &Sender, bool IsEncrypted,
                                               const std::string &ConnectAddress, TServerUserData &UserData)>;
using TServerReconnectEvent = std::function<void(TDUVUZOEngine &Sender, bool IsEncrypted,
                                                 const std::string &ConnectAddress, TServerUserData UserData)>;
using TServerLoginEvent =
    std::function<void(TDUVUZOEngine &Sender, const std::string &UserName, TServerUserData UserData)>;
using TServerLogoutEvent = std::function<void(TDUVUZOEngine &Sender, TServerUserData &UserData)>;
using TServerDisconnectEvent =
    std::function<void(TDUVUZOEngine &Sender, TServerUserData UserData, const std::string &LastConnectAddress)>;
using TServerScheduledEvent = std::function<void(TDUVUZOEngine &Sender, const std::string &EventName, bool &Completed)>;
using TServerProcedureEvent =
    std::function<void(TDUVUZOEngine &Sender, TDUVUZOSession &ServerSession, const std::string &ProcedureName)>;

// The wrappers the engine objects keep for the events: the session
// component around an engine session, the database component around an
// engine database, the record of a cursor. Each is made on first need and
// kept in the engine object's slot; none is made here when it is missing.
TDUVUZOSession *ExistingSessionWrapper(TDataSession &Session);
TDUVUZOSession &SessionWrapper(TDataSession &Session);
TDUVUZODatabase &DatabaseWrapper(TDUVUZOSession &SessionWrapper, TDataDirectory &Database);
TDUVUZORecord *ExistingRecordWrapper(TDataCursor &Cursor);
TDUVUZORecord &RecordWrapper(TDataCursor &Cursor);
// The record of a cursor's cached-update errors (a slot of its own).
TDUVUZORecord &CacheRecordWrapper(TDataCursor &Cursor);

// The engine component's events; the component derives from it and installs
// the permanent hooks once its engine object exists.
class TEngineEvents {
public:
    TEngineEvents() = default;
    TEngineEvents(const TEngineEvents &) = delete;
    TEngineEvents &operator=(const TEngineEvents &) = delete;

    // The replaceable hooks: assigning registers the bridge, clearing removes it.
    const TCryptoInitEvent &OnCryptoInit() const { return FOnCryptoInit; }
    void SetOnCryptoInit(TCryptoInitEvent Value);
    const TCryptoBlockEvent &OnEncryptBlock() const { return FOnEncryptBlock; }
    void SetOnEncryptBlock(TCryptoBlockEvent Value);
    const TCryptoBlockEvent &OnDecryptBlock() const { return FOnDecryptBlock; }
    void SetOnDecryptBlock(TCryptoBlockEvent Value);
    const TCryptoResetEvent &OnCryptoReset() const { return FOnCryptoReset; }
    void SetOnCryptoReset(TCryptoResetEvent Value);
    const TCompressEvent &OnCompress() const { return FOnCompress; }
    void SetOnCompress(TCompressEvent Value);
    const TDecompressEvent &OnDecompress() const { return FOnDecompress; }
    void SetOnDecompress(TDecompressEvent Value);
    const TTextIndexFilterEvent &OnTextIndexFilter() const { return FOnTextIndexFilter; }
    void SetOnTextIndexFilter(TTextIndexFilterEvent Value);
    const TTextIndexTokenFilterEvent &OnTextIndexTokenFilter() const { return FOnTextIndexTokenFilter; }
    void SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent Value);
    const TCustomFunctionEvent &OnCustomFunction() const { return FOnCustomFunction; }
    void SetOnCustomFunction(TCustomFunctionEvent Value);

    // Triggers, error events and server events (hooks installed always).
    TTriggerEvent BeforeInsertTrigger, AfterInsertTrigger, BeforeUpdateTrigger, AfterUpdateTrigger, BeforeDeleteTrigger,
        AfterDeleteTrigger;
    TErrorEvent OnInsertError, OnUpdateError, OnDeleteError;
    TServerNotifyEvent OnServerStart, OnServerStop;
    TServerLogEvent OnServerLogEvent;
    TServerLogCountEvent OnServerLogCount;
    TServerLogRecordEvent OnServerLogRecord;
    TServerConnectEvent OnServerConnect;
    TServerReconnectEvent OnServerReconnect;
    TServerLoginEvent OnServerLogin;
    TServerLogoutEvent OnServerLogout;
    TServerDisconnectEvent OnServerDisconnect;
    TServerScheduledEvent OnServerScheduledEvent;
    TServerProcedureEvent OnServerProcedure;

protected:
    ~TEngineEvents() = default;
    // Installs the trigger, error and server hooks on Engine, which the
    // events then use; Sender is the component the events name.
    void InstallEngineEvents(TDUVUZOEngine &Sender, TDataEngine &Engine);
    // A custom function's value from its arguments in record form; the
    // component fills it in with the conversion of its function parameters.
    // Here the result stays NULL.
    virtual void DoCustomFunction(const std::string &FunctionName, uint16_t ParamCount,
                                  std::span<const TFieldDefinition *const> ParamDefinitions, const uint8_t *ParamBuffer,
                                  uint8_t ResultType, uint32_t &ResultSize, std::unique_ptr<uint8_t[]> &ResultBuffer);

private:
    TCallbackClientData ClientData() const { return reinterpret_cast<TCallbackClientData>(this); }
    void DoTrigger(uint8_t TriggerType, TDataSession *Session, TDataDirectory *Database, TDataCursor *Cursor,
                   int32_t RecordNumber, uint8_t *RecordBuffer, uint8_t *OldRecordBuffer);
    void DoError(uint8_t ErrorType, TDataSession *Session, TDataDirectory *Database, TDataCursor *Cursor,
                 int32_t RecordNumber, uint8_t *RecordBuffer, const std::exception &E, uint8_t &Response);
    void DoServerProcedure(TDataSession *Session, const std::string &ProcedureName, const TProcedureParams &Params,
                           TProcedureParams &Results);
    void InstallServerEvents(TServerCallbacks &Callbacks);

    TDUVUZOEngine *FSender = nullptr;
    TDataEngine *FEngine = nullptr;
    TCryptoInitEvent FOnCryptoInit;
    TCryptoBlockEvent FOnEncryptBlock, FOnDecryptBlock;
    TCryptoResetEvent FOnCryptoReset;
    TCompressEvent FOnCompress;
    TDecompressEvent FOnDecompress;
    TTextIndexFilterEvent FOnTextIndexFilter;
    TTextIndexTokenFilterEvent FOnTextIndexTokenFilter;
    TCustomFunctionEvent FOnCustomFunction;
};

} // namespace engine
