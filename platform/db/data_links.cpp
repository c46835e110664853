/*
 * Carries a dataset's events through a data source to its links, and keeps a connection together
 * with the datasets it serves. A source first turns state changes into activation and editing
 * notices; other events pass only while it is active, going to the links before its own handlers.
 * Each link keeps a window of rows over the dataset's buffer, and its descendants turn the events
 * into hooks for one field or for a detail dataset. Sources and links register in each other's
 * lists, so changing or destroying either end must undo both sides.
 */
#include "platform/db/data_links.h"

#include <algorithm>

#include "platform/rtl/ascii_text.h"

namespace db {

// ---- TDataSource ----

TDataSource::TDataSource(TComponent *AOwner) : TComponent(AOwner) {}

TDataSource::~TDataSource() {
    Destroying();
    // Detaching the dataset first turns the links inactive while they are still attached; they are
    // then released one by one, from a copy because each release shortens FDataLinks.
    SetDataSet(nullptr);
    for (TDataLink *link : std::vector<TDataLink *>(FDataLinks))
        link->SetDataSource(nullptr);
}

bool TDataSource::IsLinkedTo(const TDataSet *ADataSet) const {
    return ADataSet && ADataSet->IsLinkedTo(this);
}

void TDataSource::SetDataSet(TDataSet *Value) {
    if (Value == FDataSet)
        return;
    // The check comes before anything is unhooked, so a refused dataset leaves the present link as
    // it was.
    if (IsLinkedTo(Value))
        DatabaseError("Circular datalinks are not allowed", this);
    if (FDataSet) {
        auto &sources = FDataSet->FDataSources;
        sources.erase(std::remove(sources.begin(), sources.end(), this), sources.end());
        RemoveFreeNotification(FDataSet);
        TDataSet *old = FDataSet;
        FDataSet = nullptr;
        old->UpdateBufferCount();
    }
    FDataSet = Value;
    if (FDataSet) {
        FDataSet->FDataSources.push_back(this);
        FreeNotification(FDataSet);
        FDataSet->UpdateBufferCount();
    }
    DataEvent(deUpdateState, 0);
}

void TDataSource::SetEnabled(bool Value) {
    if (Value == FEnabled)
        return;
    FEnabled = Value;
    // Disabling makes State report dsInactive, so the links go inactive although the dataset
    // itself stays open.
    DataEvent(deUpdateState, 0);
}

TDataSetState TDataSource::State() const {
    return FEnabled && FDataSet ? FDataSet->State() : dsInactive;
}

void TDataSource::Edit() {
    // State gives dsBrowse only for an enabled source with a dataset, so FDataSet needs no check
    // of its own.
    if (AutoEdit && State() == dsBrowse)
        FDataSet->Edit();
}

void TDataSource::Notification(TComponent *AComponent, TOperation Operation) {
    if (Operation == TOperation::opRemove && AComponent == FDataSet) {
        auto &sources = FDataSet->FDataSources;
        sources.erase(std::remove(sources.begin(), sources.end(), this), sources.end());
        FDataSet = nullptr;
        DataEvent(deUpdateState, 0);
    }
}

void TDataSource::DataEvent(TDataEvent Event, std::intptr_t Info) {
    if (Event == deUpdateState) {
        const TDataSetState state = State();
        if (state == FState)
            return;
        // Stored before the notices go out, so an event raised by a handler is compared with the
        // new state and an unchanged one is dropped.
        FState = state;
        NotifyLinks(deUpdateState, 0);
        if (OnStateChange)
            OnStateChange(*this);
        return;
    }
    if (FState == dsInactive)
        return;
    NotifyLinks(Event, Info);
    switch (Event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
        // Info holds a field pointer for deFieldChange; for the other events the handler gets a
        // null field, meaning more than one field may have changed.
        if (OnDataChange)
            OnDataChange(*this, Event == deFieldChange ? reinterpret_cast<TField *>(Info) : nullptr);
        break;
    case deUpdateRecord:
        if (OnUpdateData)
            OnUpdateData(*this);
        break;
    default:
        break;
    }
}

void TDataSource::NotifyLinks(TDataEvent Event, std::intptr_t Info) {
    // A handler may detach or destroy other links during the round. The loop therefore walks a
    // copy and looks each pointer up in the live list before using it; links added meanwhile miss
    // this event.
    for (TDataLink *link : std::vector<TDataLink *>(FDataLinks))
        if (std::find(FDataLinks.begin(), FDataLinks.end(), link) != FDataLinks.end())
            link->DataEvent(Event, Info);
}

// ---- TDataLink ----

TDataLink::~TDataLink() {
    // Unhooks directly instead of through SetDataSource, which would go on to the virtual hooks
    // when the descendant's part is already gone.
    if (FDataSource) {
        auto &links = FDataSource->FDataLinks;
        links.erase(std::remove(links.begin(), links.end(), this), links.end());
        if (FDataSource->DataSet())
            FDataSource->DataSet()->UpdateBufferCount();
    }
}

TDataSet *TDataLink::DataSet() const {
    return FDataSource ? FDataSource->DataSet() : nullptr;
}

void TDataLink::SetDataSource(TDataSource *Value) {
    if (Value == FDataSource)
        return;
    if (Value && RefusesSource(Value))
        DatabaseError("Circular datalinks are not allowed", Value);
    if (FDataSource) {
        auto &links = FDataSource->FDataLinks;
        links.erase(std::remove(links.begin(), links.end(), this), links.end());
        if (FDataSource->DataSet())
            FDataSource->DataSet()->UpdateBufferCount();
    }
    FDataSource = Value;
    if (FDataSource) {
        FDataSource->FDataLinks.push_back(this);
        if (FDataSource->DataSet())
            FDataSource->DataSet()->UpdateBufferCount();
    }
    UpdateState();
}

void TDataLink::SetBufferCount(int Value) {
    // A window holds at least one row, so zero and negative requests become 1.
    Value = std::max(1, Value);
    if (Value == FBufferCount)
        return;
    FBufferCount = Value;
    if (TDataSet *d = DataSet())
        d->UpdateBufferCount();
    UpdateRange();
}

void TDataLink::UpdateRange() {
    TDataSet *d = DataSet();
    if (!FActive || !d) {
        FFirstRecord = 0;
        return;
    }
    // Moves the window no further than needed to hold the active row. With 5 rows from 0 and row 7
    // active, the first row becomes 7 - 5 + 1 = 3, showing 3 to 7; going back to row 2 then makes
    // it 2. An empty dataset clamps to 0.
    const int active = d->ActiveRecord();
    const int count = d->BufferedRecordCount();
    if (active < FFirstRecord)
        FFirstRecord = active;
    if (active >= FFirstRecord + FBufferCount)
        FFirstRecord = active - FBufferCount + 1;
    FFirstRecord = std::clamp(FFirstRecord, 0, std::max(0, count - 1));
}

int TDataLink::ActiveRecord() const {
    TDataSet *d = DataSet();
    // Dataset row 7 in a window that starts at 3 is row 4 of the link; SetActiveRecord adds the
    // offset back.
    return FActive && d ? d->ActiveRecord() - FFirstRecord : 0;
}

void TDataLink::SetActiveRecord(int Value) {
    if (TDataSet *d = DataSet(); FActive && d)
        d->SetActiveRecordIndex(Value + FFirstRecord);
}

int TDataLink::RecordCount() const {
    TDataSet *d = DataSet();
    if (!FActive || !d)
        return 0;
    // Near the end of the buffer the window is only partly filled: 5 buffered rows with the window
    // at 3 leave 2, even if BufferCount is 5.
    return std::max(0, std::min(d->BufferedRecordCount() - FFirstRecord, FBufferCount));
}

bool TDataLink::Edit() {
    if (!ReadOnly && FDataSource)
        FDataSource->Edit();
    // FEditing changes only in UpdateState, so the answer tells whether the dataset's state change
    // has reached this link, not merely that editing was asked for.
    return FEditing;
}

void TDataLink::UpdateRecord() {
    FUpdating = true;
    // While FUpdating is set, DataEvent drops field and record changes, so data written by
    // UpdateData does not come back as a refresh. The local object clears the flag even when
    // UpdateData throws.
    struct Reset {
        bool &f;
        ~Reset() { f = false; }
    } reset{FUpdating};
    UpdateData();
}

void TDataLink::UpdateState() {
    const TDataSetState state = FDataSource ? FDataSource->State() : dsInactive;
    const bool active = state != dsInactive;
    if (active != FActive) {
        FActive = active;
        FFirstRecord = 0;
        // The window is placed before ActiveChanged, so the hook can already read ActiveRecord and
        // RecordCount.
        if (active)
            UpdateRange();
        ActiveChanged();
    }
    // Going from dsBrowse to dsEdit raises only EditingChanged; closing during an edit raises
    // ActiveChanged first, with Editing still true. ReadOnly is read here, so setting it does not
    // alter Editing until the next state update.
    const bool editing = !ReadOnly && (state == dsEdit || state == dsInsert);
    if (editing != FEditing) {
        FEditing = editing;
        EditingChanged();
    }
}

void TDataLink::DataEvent(TDataEvent Event, std::intptr_t Info) {
    if (Event == deUpdateState) {
        UpdateState();
        return;
    }
    if (!FActive)
        return;
    switch (Event) {
    case deFieldChange:
    case deRecordChange:
        if (!FUpdating)
            RecordChanged(reinterpret_cast<TField *>(Info));
        break;
    case deDataSetChange:
        UpdateRange();
        DataSetChanged();
        break;
    case deDataSetScroll: {
        const int before = FFirstRecord;
        UpdateRange();
        // The distance is old start minus new start: a window that moves from row 3 to row 4
        // reports -1.
        DataSetScrolled(before - FFirstRecord);
        break;
    }
    case deLayoutChange:
        UpdateRange();
        LayoutChanged();
        break;
    case deUpdateRecord:
        UpdateRecord();
        break;
    case deCheckBrowseMode:
        CheckBrowseMode();
        break;
    case deFocusControl:
        FocusControl(reinterpret_cast<TField *>(Info));
        break;
    default:
        break;
    }
}

// ---- TFieldDataLink ----

void TFieldDataLink::SetFieldName(const std::string &Value) {
    if (Value == FFieldName)
        return;
    FFieldName = Value;
    UpdateField();
}

void TFieldDataLink::UpdateField() {
    TDataSet *d = DataSet();
    // An inactive link resolves to no field, so the pointer is dropped when the dataset closes and
    // looked up afresh when it opens.
    TField *field = Active() && d && !FFieldName.empty() ? d->FindField(FFieldName) : nullptr;
    if (field != FField) {
        FField = field;
        // A pending change belonged to the previous field and must not be written to the new one.
        FModified = false;
        if (OnDataChange)
            OnDataChange();
    }
}

bool TFieldDataLink::CanModify() const {
    return !ReadOnly && FField && FField->CanModify();
}

void TFieldDataLink::Reset() {
    FModified = false;
    if (OnDataChange)
        OnDataChange();
}

void TFieldDataLink::ActiveChanged() {
    // The field is resolved first, so OnActiveChange handlers see the current Field.
    UpdateField();
    if (OnActiveChange)
        OnActiveChange();
}

void TFieldDataLink::EditingChanged() {
    if (OnEditingChange)
        OnEditingChange();
}

void TFieldDataLink::LayoutChanged() {
    UpdateField();
    // UpdateField stays silent when the field is the same object, yet the layout around it may
    // have changed, so the editor is refreshed anyway.
    RecordChanged(nullptr);
}

void TFieldDataLink::RecordChanged(TField *Field) {
    // A null field stands for the whole record and concerns every field link.
    if (!Field || Field == FField) {
        FModified = false;
        if (OnDataChange)
            OnDataChange();
    }
}

void TFieldDataLink::UpdateData() {
    if (FModified) {
        if (FField && OnUpdateData)
            OnUpdateData();
        // Cleared only after the handler returns; if it throws, the change still counts as
        // pending.
        FModified = false;
    }
}

// ---- TMasterDataLink ----

void TMasterDataLink::SetFieldNames(const std::string &Value) {
    if (Value == FFieldNames)
        return;
    FFieldNames = Value;
    // While the link is inactive this leaves the list empty; the stored names are resolved when
    // ActiveChanged runs.
    ResolveFields();
}

void TMasterDataLink::ResolveFields() {
    FFields.clear();
    TDataSet *d = DataSet();
    if (Active() && d && !FFieldNames.empty())
        FFields = d->GetFieldList(FFieldNames);
}

bool TMasterDataLink::RefusesSource(const TDataSource *Source) const {
    // Refuses a master that itself depends on the detail, which would make the two follow each
    // other in a circle. A source without a dataset is accepted.
    return FDetail && Source->DataSet() && Source->DataSet()->DependsOn(FDetail);
}

void TMasterDataLink::ActiveChanged() {
    FFields.clear();
    if (Active()) {
        try {
            ResolveFields();
        } catch (...) {
            FFields.clear();
            // A name that cannot be resolved leaves no fields behind and stops before either
            // master notice is raised.
            throw;
        }
    }
    if (Active()) {
        if (OnMasterChange)
            OnMasterChange();
    } else if (OnMasterDisable) {
        OnMasterDisable();
    }
}

void TMasterDataLink::CheckBrowseMode() {
    if (FDetail && FDetail->Active())
        FDetail->CheckBrowseMode();
}

void TMasterDataLink::LayoutChanged() {
    // Field objects may differ after a layout change, so the names are resolved again and the
    // detail is told as if the master had just opened.
    ActiveChanged();
}

void TMasterDataLink::RecordChanged(TField *Field) {
    // Scrolling and dataset changes arrive here as well, with a null field, through the base
    // class's default hooks. A change to a single field counts only if it is one of the master
    // fields, and nothing is sent while the master is in dsSetKey or the detail is closed.
    if (DataSource() && DataSource()->State() != dsSetKey && FDetail && FDetail->Active() && !FFields.empty() &&
        (!Field || std::find(FFields.begin(), FFields.end(), Field) != FFields.end())) {
        if (OnMasterChange)
            OnMasterChange();
    }
}

// ---- TCustomConnection ----

TCustomConnection::~TCustomConnection() {
    Destroying();
    try {
        // Virtual calls made here reach this class's versions, so a descendant with its own
        // DoDisconnect has to disconnect in its own destructor. Exceptions are handed on because
        // one leaving a destructor would end the program.
        if (GetConnected())
            SetConnected(false);
    } catch (...) {
        HandleException(std::current_exception());
    }
}

void TCustomConnection::SetConnected(bool Value) {
    if (IsLoading()) {
        FStreamedConnected = Value;
        return;
    }
    if (Value == GetConnected())
        return;
    if (Value) {
        if (BeforeConnect)
            BeforeConnect(*this);
        DoConnect();
        // Set only once DoConnect has returned, so an exception there or in BeforeConnect leaves
        // the flag false and AfterConnect uncalled.
        FConnected = true;
        if (AfterConnect)
            AfterConnect(*this);
    } else {
        if (BeforeDisconnect)
            BeforeDisconnect(*this);
        DoDisconnect();
        FConnected = false;
        if (AfterDisconnect)
            AfterDisconnect(*this);
    }
}

void TCustomConnection::DoDisconnect() {
    // Works on a copy, since closing a dataset may change the list; this loop itself leaves the
    // datasets registered.
    for (TDataSet *d : std::vector<TDataSet *>(FDataSets))
        d->Close();
}

void TCustomConnection::Loaded() {
    TComponent::Loaded();
    if (FStreamedConnected)
        SetConnected(true);
}

void TCustomConnection::RegisterClient(TDataSet *ADataSet) {
    if (std::find(FDataSets.begin(), FDataSets.end(), ADataSet) == FDataSets.end()) {
        FDataSets.push_back(ADataSet);
        // Brings the opRemove notice that lets Notification drop a dataset destroyed while still
        // registered.
        FreeNotification(ADataSet);
    }
}

void TCustomConnection::UnRegisterClient(TDataSet *ADataSet) {
    FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), ADataSet), FDataSets.end());
    RemoveFreeNotification(ADataSet);
}

void TCustomConnection::Notification(TComponent *AComponent, TOperation Operation) {
    // AComponent is only compared by address, so a notice about a component that is not in the
    // list changes nothing.
    if (Operation == TOperation::opRemove)
        FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), AComponent), FDataSets.end());
}

} // namespace db
