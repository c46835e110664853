/*
 * Binds a dataset by name to a database component and counts its reasons for holding that
 * component as bits in FDBFlags. SetDBFlag is the gate: the first bit set runs OpenDatabase, which
 * finds the session and registers the dataset as a client, and the last bit cleared runs
 * CloseDatabase. Opening and closing the cursor pass through it with dbfOpened. Shutdown can also
 * start from the other side, in DatabaseClosing, which drops the component without handing it
 * back.
 */
#include "engine/components/db_dataset.h"

#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/components/session_component.h"
#include "engine/storage/text/text_routines.h"
#include "platform/db/database_error.h"

namespace engine {

TDUVUZODBDataSet::TDUVUZODBDataSet(db::TComponent *AOwner) : TDUVUZODataSet(AOwner) {}

// Failures go to InternalHandleException because an exception must not leave a destructor. Virtual
// calls made from here reach this class's versions, since any descendant's part is already
// destroyed.
TDUVUZODBDataSet::~TDUVUZODBDataSet() {
    try {
        Close();
    } catch (...) {
        InternalHandleException();
    }
    // Whatever reason is left, the database component goes back.
    if (FDatabase) {
        // CloseDatabase is called directly, so the flags are emptied by hand instead of one by one
        // through SetDBFlag.
        FDBFlags.reset();
        try {
            CloseDatabase();
        } catch (...) {
            InternalHandleException();
        }
    }
}

void TDUVUZODBDataSet::CheckInactive() const {
    if (Active())
        db::DatabaseError("Cannot perform this operation on an open dataset", this);
}

TDataDirectory *TDUVUZODBDataSet::DBHandle() const {
    return FDatabase ? FDatabase->Handle() : nullptr;
}

// An unknown session name falls through to the default session here, whereas OpenDatabase raises
// an error for it. The result is null when there is no default session either.
TDUVUZOSession *TDUVUZODBDataSet::DBSession() const {
    if (FDatabase && FDatabase->Session())
        return FDatabase->Session();
    TDUVUZOEngine *engine = TDUVUZOEngine::Instance();
    if (engine) {
        if (TDUVUZOSession *session = engine->FindSession(FSessionName))
            return session;
    }
    return GetDefaultSession();
}

void TDUVUZODBDataSet::SetDatabaseName(const std::string &Value) {
    // While the component is loading, the name is stored as it was streamed, with no delimiter
    // conversion, state check or change event.
    if (IsLoading()) {
        FDatabaseName = Value;
        return;
    }
    // Converted before the comparison, so a name that differs from the held one only in its
    // slashes counts as unchanged and is accepted even on an open dataset.
    const std::string name = ConvertSlashesToBackslashes(Value);
    if (name == FDatabaseName)
        return;
    CheckInactive();
    // Runs before the FDatabase test so that an override can first give up what it holds; a
    // component still held after that makes the change fail with the old name intact.
    NamesChanging();
    if (FDatabase)
        db::DatabaseError("Cannot perform this operation on an open database", this);
    FDatabaseName = name;
    DataEvent(db::dePropertyChange);
}

void TDUVUZODBDataSet::SetSessionName(const std::string &Value) {
    if (Value == FSessionName)
        return;
    if (IsLoading()) {
        FSessionName = Value;
        return;
    }
    CheckInactive();
    NamesChanging();
    FSessionName = Value;
    DataEvent(db::dePropertyChange);
}

// Expects that no component is held. An error before the assignment to FDatabase leaves the
// dataset without one, and SetDBFlag then sets no flag.
void TDUVUZODBDataSet::OpenDatabase() {
    TDUVUZOEngine *engine = TDUVUZOEngine::Instance();
    TDUVUZOSession *session = engine ? engine->FindSession(FSessionName) : nullptr;
    if (!session)
        db::DatabaseErrorFmt("Session name '%s' is not valid", {FSessionName}, this);
    // A database component that names this session but still sits in the
    // default one moves to its session as it connects.
    TDUVUZOSession *defaultSession = engine->DefaultSession();
    if (!FSessionName.empty() && !FDatabaseName.empty() && session != defaultSession &&
        !session->FindDatabase(FDatabaseName) && defaultSession) {
        TDUVUZODatabase *parked = defaultSession->FindDatabase(FDatabaseName);
        if (parked && engine->FindSession(parked->SessionName()) == session)
            parked->Open();
    }
    FDatabase = session->OpenDatabase(FDatabaseName);
    FDatabase->RegisterClient(this);
}

void TDUVUZODBDataSet::CloseDatabase() {
    // FDatabase is cleared before the calls out, so a call back into DatabaseClosing finds nothing
    // held and returns at once. The local pointer carries the component through unregistering and
    // closing; FDatabase must not be null on entry.
    TDUVUZODatabase *database = FDatabase;
    FDatabase = nullptr;
    database->UnRegisterClient(this);
    if (database->Session())
        database->Session()->CloseDatabase(database);
}

void TDUVUZODBDataSet::SetDBFlag(int Flag, bool Value) {
    if (Flag < 0 || Flag >= 16)
        return;
    const auto bit = static_cast<size_t>(Flag);
    if (Value) {
        if (FDBFlags.test(bit))
            return;
        // Opening comes before the bit is set, so a failed open leaves no flag behind. For
        // example, dbfOpened on an empty set opens the component, dbfTable after it only adds a
        // bit, and clearing both in either order releases the component on the second clear.
        if (FDBFlags.none())
            OpenDatabase();
        FDBFlags.set(bit);
        return;
    }
    if (!FDBFlags.test(bit))
        return;
    FDBFlags.reset(bit);
    // FDatabase can already be null when a flag was set without a component or the component was
    // forgotten; then there is nothing to release.
    if (FDBFlags.any() || !FDatabase)
        return;
    ReleasingDatabase();
    CloseDatabase();
}

void TDUVUZODBDataSet::DatabaseClosing() {
    if (!FDatabase)
        return;
    // A flag of its own keeps the component held while the dataset closes,
    // so that no flag cleared on the way hands it back to its session, which
    // is closing it already.
    FDBFlags.set(dbfClosing);
    // A failing disconnect is reported but does not stop the rest, because the component is going
    // away in any case and must not stay referenced.
    try {
        Disconnect();
    } catch (...) {
        InternalHandleException();
    }
    ReleasingDatabase();
    FDBFlags.reset();
    FDatabase = nullptr;
}

// Nested use is harmless to the outer holder: if dbfTable was already set, held is true and the
// inner call leaves it set. The first SetDBFlag stands outside the try, since a failure there has
// set nothing to undo.
void TDUVUZODBDataSet::WithDBFlag(int Flag, const std::function<void()> &Body) {
    const bool held = DBFlag(Flag);
    SetDBFlag(Flag, true);
    try {
        Body();
    } catch (...) {
        if (!held)
            SetDBFlag(Flag, false);
        throw;
    }
    if (!held)
        SetDBFlag(Flag, false);
}

void TDUVUZODBDataSet::InternalOpen() {
    // The flag comes first so that the database component is there when the inherited open makes
    // its cursor.
    SetDBFlag(dbfOpened, true);
    try {
        TDUVUZODataSet::InternalOpen();
    } catch (...) {
        // A failed open leaves the database component released.
        if (Handle())
            TDUVUZODataSet::InternalClose();
        SetDBFlag(dbfOpened, false);
        throw;
    }
}

void TDUVUZODBDataSet::InternalClose() {
    // The cursor closes while the component is still held; clearing dbfOpened first could close
    // the database under it.
    TDUVUZODataSet::InternalClose();
    SetDBFlag(dbfOpened, false);
}

} // namespace engine
