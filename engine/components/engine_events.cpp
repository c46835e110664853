/*
 * Connects a storage engine's callbacks to event handlers that the program assigns. Most callbacks
 * are lambdas that test the handler and call it with the engine component as sender, while
 * trigger, error and server procedure calls first turn raw sessions, databases and cursors into
 * component wrappers kept in slots on those same objects. A cursor's record wrapper carries state
 * between calls: a before trigger opens an edit on it, and the matching after trigger or an error
 * that is not retried closes it. InstallEngineEvents has to run before any setter that registers a
 * hook, because the setters use the engine pointer it stores.
 */
#include "engine/components/engine_events.h"

#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/components/record_dataset.h"
#include "engine/components/session_component.h"
#include "engine/cursors/data_cursor.h"
#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_session.h"
#include "engine/storage/errors/engine_error.h"
#include "platform/rtl/string_list.h"

namespace engine {

namespace {

// Notes when a watched component is freed, so that a slot never frees a
// wrapper twice.
class TFreeWatcher final : public db::TComponent {
public:
    // FreeNotification asks the watched component to report its own destruction, which arrives in
    // Notification below.
    explicit TFreeWatcher(db::TComponent *Watched) : FWatched(Watched) { FreeNotification(Watched); }
    db::TComponent *Watched() const { return FWatched; }

protected:
    // Both conditions matter: an insert notice, or the removal of some other component, must leave
    // the pointer as it is.
    void Notification(db::TComponent *AComponent, db::TOperation Operation) override {
        if (Operation == db::TOperation::opRemove && AComponent == FWatched)
            FWatched = nullptr;
    }

private:
    // Null once the watched component has been freed; the watcher itself does not own it.
    db::TComponent *FWatched;
};

// An engine object's slot holding a component wrapper. The slot frees it
// with the engine object, unless it was freed first (the engine component
// frees every session component it still knows when the last reference
// goes, before the engine object and its sessions).
class TComponentSlot final : public TSafeObject {
public:
    explicit TComponentSlot(db::TComponent *Wrapper) : FWatcher(Wrapper) {}
    // Deleting null does nothing, so a wrapper that was freed earlier needs no test here. The
    // delete runs in the destructor body, while FWatcher is still alive to receive the
    // notification it triggers.
    ~TComponentSlot() override { delete FWatcher.Watched(); }
    db::TComponent *Wrapper() const { return FWatcher.Watched(); }

private:
    TFreeWatcher FWatcher;
};

// Holds the record by value, so the record lives exactly as long as its slot and needs no watcher,
// unlike the component wrappers.
class TRecordSlot final : public TSafeObject {
public:
    TDUVUZORecord Record;
};

// Returns null in three cases: the slot is empty, it holds another kind of object, or its wrapper
// has already been freed. Callers take null to mean that a wrapper has to be made, so a freed
// wrapper is replaced on the next request.
template <typename T> T *SlotWrapper(TSafeObject *Slot) {
    auto *slot = dynamic_cast<TComponentSlot *>(Slot);
    return slot ? dynamic_cast<T *>(slot->Wrapper()) : nullptr;
}

// The pointer leads into the slot itself and dangles once the cursor's slot is replaced or
// destroyed.
TDUVUZORecord *SlotRecord(TSafeObject *Slot) {
    auto *slot = dynamic_cast<TRecordSlot *>(Slot);
    return slot ? &slot->Record : nullptr;
}

// Binds the record to the engine's buffers and puts it into the edit state,
// unless it is editing those buffers already (a retried change). An edit
// left on another buffer is dropped: that change is over and its buffer
// may be gone, so the record is moved to the new buffer before it cancels.
void BindForEdit(TDUVUZORecord &Record, TDataCursor *Cursor, int32_t RecordNumber, uint8_t *RecordBuffer,
                 uint8_t *OldRecordBuffer) {
    TDUVUZORecordDataSet &dataSet = Record.RecordDataSet();
    if (Record.IsRecordEditing()) {
        // Compares buffer addresses, not contents. Returning here keeps the values a handler has
        // already changed in the open edit; binding again and calling EditRecord would start over
        // on it.
        if (dataSet.RecordBuffer() == RecordBuffer)
            return;
        dataSet.Bind(Cursor, RecordNumber, true, RecordBuffer, OldRecordBuffer);
        dataSet.Cancel();
    }
    Record.BindRecord(Cursor, RecordNumber, true, RecordBuffer, OldRecordBuffer);
    Record.EditRecord();
}

// The program's session component that runs the engine session, if any.
TDUVUZOSession *OwningSession(TDataSession &Session) {
    // Goes through the engine's session names and compares each active session's handle with the
    // address of Session. The result is null when there is no global engine or when no component
    // runs this engine session.
    TDUVUZOEngine *engine = GetGlobalEngine();
    if (!engine)
        return nullptr;
    rtl::TStringList names;
    engine->GetSessionNames(names);
    for (int i = 0; i < names.Count(); ++i)
        if (TDUVUZOSession *session = engine->FindSession(names[i]);
            session && session->Active() && session->Handle() == &Session)
            return session;
    return nullptr;
}

} // namespace

// Wrappers -----------------------------------------------------------------------------------------

TDUVUZOSession *ExistingSessionWrapper(TDataSession &Session) {
    return SlotWrapper<TDUVUZOSession>(Session.CallbackSessionObject());
}

TDUVUZOSession &SessionWrapper(TDataSession &Session) {
    if (TDUVUZOSession *wrapper = ExistingSessionWrapper(Session))
        return *wrapper;
    // Looked up before the wrapper is constructed, so the search cannot come back with the new
    // wrapper instead of the program's own component.
    TDUVUZOSession *owner = OwningSession(Session);
    auto *wrapper = new TDUVUZOSession(nullptr, Session);
    try {
        Session.SetCallbackSessionObject(std::make_unique<TComponentSlot>(wrapper));
    } catch (...) {
        delete wrapper;
        throw;
    }
    // The wrapper took the engine's password requests over; a session the
    // program runs keeps answering them with its own OnPassword.
    if (owner)
        Session.SetPasswordCallback(reinterpret_cast<TCallbackClientData>(owner),
                                    [owner](TCallbackClientData) { return owner->GetPassword(); });
    return *wrapper;
}

// SessionWrapper counts only when a wrapper has to be made; an existing one is returned whichever
// session is passed. The session wrapper must therefore be obtained first, as DoTrigger and
// DoError do.
TDUVUZODatabase &DatabaseWrapper(TDUVUZOSession &SessionWrapper, TDataDirectory &Database) {
    if (auto *wrapper = SlotWrapper<TDUVUZODatabase>(Database.CallbackDatabaseObject()))
        return *wrapper;
    auto *wrapper = new TDUVUZODatabase(&SessionWrapper, Database);
    try {
        Database.SetCallbackDatabaseObject(std::make_unique<TComponentSlot>(wrapper));
    } catch (...) {
        delete wrapper;
        throw;
    }
    return *wrapper;
}

TDUVUZORecord *ExistingRecordWrapper(TDataCursor &Cursor) {
    return SlotRecord(Cursor.CallbackRecordObject());
}

TDUVUZORecord &RecordWrapper(TDataCursor &Cursor) {
    if (TDUVUZORecord *record = ExistingRecordWrapper(Cursor))
        return *record;
    auto slot = std::make_unique<TRecordSlot>();
    // The reference is taken before the slot is moved away. Moving the unique_ptr does not move
    // the heap object, so the reference stays good after the cursor has taken the slot.
    TDUVUZORecord &record = slot->Record;
    Cursor.SetCallbackRecordObject(std::move(slot));
    return record;
}

// Works like RecordWrapper but on the cursor's second slot, so binding this record does not
// disturb an edit that a trigger has open on the other one.
TDUVUZORecord &CacheRecordWrapper(TDataCursor &Cursor) {
    if (TDUVUZORecord *record = SlotRecord(Cursor.CacheCallbackRecordObject()))
        return *record;
    auto slot = std::make_unique<TRecordSlot>();
    TDUVUZORecord &record = slot->Record;
    Cursor.SetCacheCallbackRecordObject(std::move(slot));
    return record;
}

// The replaceable hooks -------------------------------------------------------------------------------

void TEngineEvents::SetOnCryptoInit(TCryptoInitEvent Value) {
    // All the setters follow this pattern: store the handler, then register a bridge, or pass a
    // null callback when the handler is empty. The bridge captures this and reads the member at
    // call time, so it runs whichever handler is stored then. FEngine must already be set.
    FOnCryptoInit = std::move(Value);
    if (!FOnCryptoInit)
        return FEngine->SetCryptoInitCallback(0, nullptr);
    FEngine->SetCryptoInitCallback(ClientData(), [this](TCallbackClientData, const void *Key, uint32_t KeyLen,
                                                        void *&OutData, uint32_t &OutDataBytes) {
        // The event counts in int32_t and the engine in uint32_t, so the size goes through a local
        // that starts with the engine's value and is written back after the handler returns.
        // OutData needs no such step, as it is passed on by reference.
        int32_t bytes = static_cast<int32_t>(OutDataBytes);
        FOnCryptoInit(*FSender, Key, static_cast<int32_t>(KeyLen), OutData, bytes);
        OutDataBytes = static_cast<uint32_t>(bytes);
    });
}

void TEngineEvents::SetOnEncryptBlock(TCryptoBlockEvent Value) {
    FOnEncryptBlock = std::move(Value);
    if (!FOnEncryptBlock)
        return FEngine->SetEncryptBlockCallback(0, nullptr);
    // Nothing is returned or copied here; the handler works directly on the two pointers the
    // engine passes.
    FEngine->SetEncryptBlockCallback(ClientData(), [this](TCallbackClientData, void *Data, void *BlockBuffer) {
        FOnEncryptBlock(*FSender, Data, BlockBuffer);
    });
}

void TEngineEvents::SetOnDecryptBlock(TCryptoBlockEvent Value) {
    FOnDecryptBlock = std::move(Value);
    if (!FOnDecryptBlock)
        return FEngine->SetDecryptBlockCallback(0, nullptr);
    FEngine->SetDecryptBlockCallback(ClientData(), [this](TCallbackClientData, void *Data, void *BlockBuffer) {
        FOnDecryptBlock(*FSender, Data, BlockBuffer);
    });
}

void TEngineEvents::SetOnCryptoReset(TCryptoResetEvent Value) {
    FOnCryptoReset = std::move(Value);
    if (!FOnCryptoReset)
        return FEngine->SetCryptoResetCallback(0, nullptr);
    FEngine->SetCryptoResetCallback(ClientData(),
                                    [this](TCallbackClientData, void *Data) { FOnCryptoReset(*FSender, Data); });
}

void TEngineEvents::SetOnCompress(TCompressEvent Value) {
    FOnCompress = std::move(Value);
    if (!FOnCompress)
        return FEngine->SetCompressCallback(0, nullptr);
    FEngine->SetCompressCallback(ClientData(), [this](TCallbackClientData, const void *InBuffer, uint32_t InBytes,
                                                      uint8_t Level, void *&OutBuffer, uint32_t &OutBytes) {
        // Seeded with the engine's value, so a handler that does not touch the size leaves
        // OutBytes as it came in.
        int32_t bytes = static_cast<int32_t>(OutBytes);
        FOnCompress(*FSender, InBuffer, static_cast<int32_t>(InBytes), Level, OutBuffer, bytes);
        OutBytes = static_cast<uint32_t>(bytes);
    });
}

void TEngineEvents::SetOnDecompress(TDecompressEvent Value) {
    FOnDecompress = std::move(Value);
    if (!FOnDecompress)
        return FEngine->SetDecompressCallback(0, nullptr);
    // Same size conversion as for compression, but no level is passed.
    FEngine->SetDecompressCallback(ClientData(), [this](TCallbackClientData, const void *InBuffer, uint32_t InBytes,
                                                        void *&OutBuffer, uint32_t &OutBytes) {
        int32_t bytes = static_cast<int32_t>(OutBytes);
        FOnDecompress(*FSender, InBuffer, static_cast<int32_t>(InBytes), OutBuffer, bytes);
        OutBytes = static_cast<uint32_t>(bytes);
    });
}

void TEngineEvents::SetOnTextIndexFilter(TTextIndexFilterEvent Value) {
    FOnTextIndexFilter = std::move(Value);
    if (!FOnTextIndexFilter)
        return FEngine->SetTextIndexFilterCallback(0, nullptr);
    // TextToIndex is the engine's own string passed by reference, so the handler's edits to it are
    // what the engine sees afterwards.
    FEngine->SetTextIndexFilterCallback(ClientData(), [this](TCallbackClientData, const std::string &TableName,
                                                             const std::string &FieldName, std::string &TextToIndex) {
        FOnTextIndexFilter(*FSender, TableName, FieldName, TextToIndex);
    });
}

void TEngineEvents::SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent Value) {
    FOnTextIndexTokenFilter = std::move(Value);
    if (!FOnTextIndexTokenFilter)
        return FEngine->SetTextIndexTokenFilterCallback(0, nullptr);
    // The event type takes the token as const, so a handler steers the engine through Include
    // alone, which keeps the engine's value if the handler does not set it.
    FEngine->SetTextIndexTokenFilterCallback(ClientData(), [this](TCallbackClientData, const std::string &TableName,
                                                                  const std::string &FieldName,
                                                                  std::string &TextIndexToken, bool &Include) {
        FOnTextIndexTokenFilter(*FSender, TableName, FieldName, TextIndexToken, Include);
    });
}

void TEngineEvents::SetOnCustomFunction(TCustomFunctionEvent Value) {
    FOnCustomFunction = std::move(Value);
    if (!FOnCustomFunction)
        return FEngine->SetCustomFunctionCallback(0, nullptr);
    // Unlike the other bridges this one does not call the stored handler. It goes through the
    // virtual DoCustomFunction, so an override in the derived component decides how arguments and
    // result are converted. The stored handler only determines whether the hook is registered.
    FEngine->SetCustomFunctionCallback(
        ClientData(), [this](TCallbackClientData, const std::string &FunctionName, uint16_t ParamCount,
                             std::span<const TFieldDefinition *const> ParamDefinitions, const uint8_t *ParamBuffer,
                             uint8_t ResultType, uint32_t &ResultSize, std::unique_ptr<uint8_t[]> &ResultBuffer) {
            DoCustomFunction(FunctionName, ParamCount, ParamDefinitions, ParamBuffer, ResultType, ResultSize,
                             ResultBuffer);
        });
}

// Leaves ResultSize and ResultBuffer exactly as the engine passed them.
void TEngineEvents::DoCustomFunction(const std::string &, uint16_t, std::span<const TFieldDefinition *const>,
                                     const uint8_t *, uint8_t, uint32_t &, std::unique_ptr<uint8_t[]> &) {}

// The permanent hooks ------------------------------------------------------------------------------------

void TEngineEvents::InstallEngineEvents(TDUVUZOEngine &Sender, TDataEngine &Engine) {
    // Both pointers are stored before any hook is registered, since the bridges dereference them
    // as soon as the engine calls. The callbacks hold this object's address, so it must stay alive
    // for as long as the engine can call them.
    FSender = &Sender;
    FEngine = &Engine;
    Engine.SetTriggerCallback(ClientData(), [this](TCallbackClientData, uint8_t TriggerType, TDataSession *Session,
                                                   TDataDirectory *Database, TDataCursor *Cursor, int32_t RecordNumber,
                                                   uint8_t *RecordBuffer, uint8_t *OldRecordBuffer) {
        DoTrigger(TriggerType, Session, Database, Cursor, RecordNumber, RecordBuffer, OldRecordBuffer);
    });
    Engine.SetErrorCallback(ClientData(), [this](TCallbackClientData, uint8_t ErrorType, TDataSession *Session,
                                                 TDataDirectory *Database, TDataCursor *Cursor, int32_t RecordNumber,
                                                 uint8_t *RecordBuffer, const std::exception &E, uint8_t &Response) {
        DoError(ErrorType, Session, Database, Cursor, RecordNumber, RecordBuffer, E, Response);
    });
    Engine.SetServerProcedureCallback(ClientData(), [this](TCallbackClientData, TDataSession *Session,
                                                           const std::string &ProcedureName,
                                                           const TProcedureParams &Params, TProcedureParams &Results) {
        DoServerProcedure(Session, ProcedureName, Params, Results);
    });
    InstallServerEvents(Engine.ServerCallbacks());
}

// Runs the handler for one phase of a row change. A before call binds the cursor's record for
// editing and leaves that edit open on success, so that a retry can find it; the after call closes
// it and binds the record again without entering the edit state. A missing session, database or
// cursor makes the call do nothing.
void TEngineEvents::DoTrigger(uint8_t TriggerType, TDataSession *Session, TDataDirectory *Database, TDataCursor *Cursor,
                              int32_t RecordNumber, uint8_t *RecordBuffer, uint8_t *OldRecordBuffer) {
    // Types 0/1 insert, 2/3 update, 4/5 delete: before, then after.
    const TTriggerEvent *events[3][2] = {{&BeforeInsertTrigger, &AfterInsertTrigger},
                                         {&BeforeUpdateTrigger, &AfterUpdateTrigger},
                                         {&BeforeDeleteTrigger, &AfterDeleteTrigger}};
    // Testing all six events first means that a program without triggers never pays for creating
    // wrappers.
    bool anyAssigned = false;
    for (const auto &pair : events)
        anyAssigned = anyAssigned || *pair[0] || *pair[1];
    // The upper limit protects the table lookup below: type 6 would give row 6 / 2 = 3, past the
    // last row, 2.
    if (!anyAssigned || TriggerType > 5 || !Session || !Database || !Cursor)
        return;
    TDUVUZOSession &session = SessionWrapper(*Session);
    TDUVUZODatabase &database = DatabaseWrapper(session, *Database);
    TDUVUZORecord &record = RecordWrapper(*Cursor);
    // For example, type 3 gives row 3 / 2 = 1 and remainder 1, which selects AfterUpdateTrigger;
    // type 4 gives row 2 and remainder 0, which selects BeforeDeleteTrigger.
    const auto &operation = events[TriggerType / 2];
    const bool before = TriggerType % 2 == 0;
    const TTriggerEvent &event = *operation[before ? 0 : 1];

    // Done in the before phase of an update or delete even if only the after handler is assigned,
    // because the after call makes no copies of its own. Inserts and tables without blob fields
    // skip it.
    if (TriggerType == 2 || TriggerType == 4)
        if ((*operation[0] || *operation[1]) && Cursor->GetBlobFieldCount() > 0)
            Cursor->CreateBlobCopies(RecordBuffer, true);
    if (before) {
        if (!event)
            return;
        BindForEdit(record, Cursor, RecordNumber, RecordBuffer, OldRecordBuffer);
    } else {
        // Comes before the test for a handler, so an edit opened by the before trigger is closed
        // even when no after trigger is assigned.
        if (record.IsRecordEditing())
            record.EndRecordEdit();
        if (!event)
            return;
        record.BindRecord(Cursor, RecordNumber, true, RecordBuffer, OldRecordBuffer);
    }
    // A failed before handler must not leave its edit open, so each catch ends it first. Engine
    // errors pass through unchanged; their catch has to stay ahead of the general one, which would
    // otherwise wrap those derived from std::exception. Other standard exceptions are reported as
    // DUVUZO_TRIGGERERROR with the table name and the original message, and anything else is
    // rethrown.
    try {
        event(*FSender, session, database, Cursor->TableName(), record);
    } catch (const EDUVUZOEngineError &) {
        if (before)
            record.EndRecordEdit();
        throw;
    } catch (const std::exception &E) {
        if (before)
            record.EndRecordEdit();
        FEngine->RaiseError(DUVUZO_TRIGGERERROR, {.TableName = Cursor->ProperTableName(), .Message = E.what()});
    } catch (...) {
        if (before)
            record.EndRecordEdit();
        throw;
    }
}

// Lets the program decide what happens after a failed insert, update or delete. The chosen action
// goes back to the engine in Response, which is not written if the handler itself throws.
void TEngineEvents::DoError(uint8_t ErrorType, TDataSession *Session, TDataDirectory *Database, TDataCursor *Cursor,
                            int32_t RecordNumber, uint8_t *RecordBuffer, const std::exception &E, uint8_t &Response) {
    // Stands as the answer when no handler is assigned, when an argument is missing, or when the
    // handler does not choose an action.
    db::TDataAction action = db::daFail;
    // The numbering differs from that of the triggers: delete is 3 here, and 2 or any other value
    // selects no event, so the action stays daFail.
    const TErrorEvent *event = ErrorType == 0   ? &OnInsertError
                               : ErrorType == 1 ? &OnUpdateError
                               : ErrorType == 3 ? &OnDeleteError
                                                : nullptr;
    // Only looks for an existing record, so an error without a handler creates nothing, yet an
    // edit left by a before trigger can still be closed.
    TDUVUZORecord *record = Cursor ? ExistingRecordWrapper(*Cursor) : nullptr;
    // However the change ends without a retry, an edit a before trigger or
    // this event began ends here, so the next change binds afresh.
    auto endEdit = [&] {
        if (record && record->IsRecordEditing())
            record->EndRecordEdit();
    };
    try {
        if (event && *event && Session && Database && Cursor) {
            TDUVUZOSession &session = SessionWrapper(*Session);
            TDUVUZODatabase &database = DatabaseWrapper(session, *Database);
            record = &RecordWrapper(*Cursor);
            // Passes the one buffer as both current and old, since this callback receives no
            // separate old buffer. If a before trigger left an edit open on the same buffer, it
            // continues and the handler sees those values.
            BindForEdit(*record, Cursor, RecordNumber, RecordBuffer, RecordBuffer);
            (*event)(*FSender, session, database, Cursor->TableName(), *record, E, action);
        }
    } catch (...) {
        endEdit();
        throw;
    }
    Response = static_cast<uint8_t>(action);
    // On a retry the edit stays open, so the next before trigger with the same buffer finds it in
    // BindForEdit and keeps the corrections made by the handler.
    if (action != db::daRetry)
        endEdit();
}

void TEngineEvents::DoServerProcedure(TDataSession *Session, const std::string &ProcedureName,
                                      const TProcedureParams &Params, TProcedureParams &Results) {
    // Cleared before anything else, so the caller gets empty results rather than old ones when
    // there is no handler or session, or when the handler throws.
    Results = {};
    if (!OnServerProcedure || !Session)
        return;
    TDUVUZOSession &session = SessionWrapper(*Session);
    // The session wrapper's RemoteParams serves both directions: the handler reads its input there
    // and leaves its output there, and PackParams then copies that set into Results. Loading must
    // come before the event and packing after it.
    session.RemoteParams().LoadParams(Params);
    OnServerProcedure(*FSender, session, ProcedureName);
    session.RemoteParams().PackParams(Results);
}

// Registers every server hook once. Each bridge tests its event when called, so handlers can be
// assigned or cleared later without registering again; without a handler, reference arguments keep
// the engine's values.
void TEngineEvents::InstallServerEvents(TServerCallbacks &Callbacks) {
    const TCallbackClientData client = ClientData();
    Callbacks.SetServerStartCallback(client, [this](TCallbackClientData) {
        if (OnServerStart)
            OnServerStart(*FSender);
    });
    Callbacks.SetServerStopCallback(client, [this](TCallbackClientData) {
        if (OnServerStop)
            OnServerStop(*FSender);
    });
    Callbacks.SetServerLogEventCallback(client, [this](TCallbackClientData, const uint8_t *Image) {
        if (!OnServerLogEvent)
            return;
        // Decoded only when someone listens. The event takes the record as const and nothing is
        // encoded back into the image.
        TLogRecord record;
        DecodeLogRecord(Image, record);
        OnServerLogEvent(*FSender, record);
    });
    Callbacks.SetServerLogCountCallback(client, [this](TCallbackClientData, int32_t &LogCount) {
        if (OnServerLogCount)
            OnServerLogCount(*FSender, LogCount);
    });
    Callbacks.SetServerLogRecordCallback(client, [this](TCallbackClientData, int32_t Number, uint8_t *Image) {
        if (!OnServerLogRecord)
            return;
        TLogRecord record;
        // The image is decoded first so that the handler starts from the engine's contents, and
        // the record is then encoded into the same buffer. Fields the handler leaves alone go back
        // with the values they were decoded with.
        DecodeLogRecord(Image, record);
        OnServerLogRecord(*FSender, Number, record);
        EncodeLogRecord(record, Image);
    });
    Callbacks.SetServerConnectCallback(client, [this](TCallbackClientData, bool IsEncrypted,
                                                      const std::string &ConnectAddress, TServerUserData &UserData) {
        // UserData is the engine's own variable here, so a value stored by the handler goes back
        // to the engine. The reconnect, login, logout and disconnect hooks receive it by value.
        if (OnServerConnect)
            OnServerConnect(*FSender, IsEncrypted, ConnectAddress, UserData);
    });
    Callbacks.SetServerReconnectCallback(client, [this](TCallbackClientData, bool IsEncrypted,
                                                        const std::string &ConnectAddress, TServerUserData UserData) {
        if (OnServerReconnect)
            OnServerReconnect(*FSender, IsEncrypted, ConnectAddress, UserData);
    });
    Callbacks.SetServerLoginCallback(
        client, [this](TCallbackClientData, const std::string &UserName, TServerUserData UserData) {
            if (OnServerLogin)
                OnServerLogin(*FSender, UserName, UserData);
        });
    Callbacks.SetServerLogoutCallback(client, [this](TCallbackClientData, TServerUserData UserData) {
        if (OnServerLogout)
            OnServerLogout(*FSender, UserData);
    });
    Callbacks.SetServerDisconnectCallback(
        client, [this](TCallbackClientData, TServerUserData UserData, const std::string &LastConnectAddress) {
            if (OnServerDisconnect)
                OnServerDisconnect(*FSender, UserData, LastConnectAddress);
        });
    Callbacks.SetServerScheduledEventCallback(
        client, [this](TCallbackClientData, const std::string &EventName, bool &Completed) {
            // Completed is passed by reference, so the handler's answer reaches the engine
            // directly.
            if (OnServerScheduledEvent)
                OnServerScheduledEvent(*FSender, EventName, Completed);
        });
}

} // namespace engine
