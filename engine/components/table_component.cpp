/*
 * Presents one table as a dataset on top of an engine cursor, adding index choice, key searches,
 * ranges and master-detail links. Values for a search or a range end are written through the
 * index's fields into one of several key buffers, turned into an engine key, and handed to the
 * cursor's Find or SetRange. The dataset is then resynchronised so that its record buffers follow
 * the cursor. A master link reuses the range path, with the same key at both ends. Field and index
 * definitions are cached with an updated flag and read again through the open cursor or a
 * temporary one.
 */
#include "engine/components/table_component.h"

#include <algorithm>
#include <cstring>

#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/components/field_type_map.h"
#include "engine/components/session_component.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/tables/index_header.h"
#include "engine/storage/text/text_routines.h"
#include "platform/db/database_error.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

namespace {

// Equals the size of TKeyBuffer: one flag byte, three spare bytes and a four-byte count. Each key
// buffer starts with that header and the record image follows it, so a change to the struct must
// change this number too.
constexpr size_t KeyHeaderSize = 8;

bool SameTextAscii(const std::string &A, const std::string &B) {
    return rtl::UpperAscii(A) == rtl::UpperAscii(B);
}

// The name an index's key field shows: the hidden fields by their own names,
// nothing for a number beyond the table's fields.
std::string KeyFieldName(TDataCursor &Cursor, std::uint16_t Number) {
    if (Number == RecordIDKeyField)
        return "RecordID";
    if (Number == RecordHashKeyField)
        return "RecordHash";
    // Field numbers are 1-based, so 0 names no field. The callers that build field lists skip the
    // empty result.
    if (Number == 0 || Number > Cursor.FieldCount())
        return {};
    return Cursor.GetFieldDefinition(Number)->FieldName;
}

} // namespace

TDUVUZOTable::TDUVUZOTable(db::TComponent *AOwner)
    : TDUVUZODBDataSet(AOwner), FMasterLink(std::make_unique<db::TMasterDataLink>(this)) {
    // The link is owned by this object, so the captured pointer cannot outlive the table.
    FMasterLink->OnMasterChange = [this] { MasterChanged(); };
    FMasterLink->OnMasterDisable = [this] { MasterDisabled(); };
}

TDUVUZOTable::~TDUVUZOTable() {
    // Closing happens here, while this class's overrides still apply, and no exception may leave a
    // destructor.
    try {
        Close();
    } catch (...) {
        InternalHandleException();
    }
    // Detached after Close, so that a resulting MasterDisabled finds the table inactive and does
    // not try to cancel a range.
    FMasterLink->SetDataSource(nullptr);
}

std::string TDUVUZOTable::EngineVersion() const {
    return std::string(ComponentEngineVersion);
}

// ---- settings ----

void TDUVUZOTable::SetExclusive(bool Value) {
    // The equality test comes before CheckInactive, so assigning the present value to an open
    // table is accepted.
    if (Value == FExclusive)
        return;
    CheckInactive();
    FExclusive = Value;
}

void TDUVUZOTable::SetReadOnly(bool Value) {
    if (Value == FReadOnly)
        return;
    CheckInactive();
    FReadOnly = Value;
}

void TDUVUZOTable::SetTableName(const std::string &Value) {
    // While the component is being loaded the name is taken as it stands: it is not split, and no
    // open-state check or notification runs.
    if (IsLoading()) {
        FTableName = Value;
        return;
    }
    const std::string name = ConvertSlashesToBackslashes(Value);
    if (name == FTableName)
        return;
    CheckInactive();
    // The delimiter stays with the folder part. "C:/data/orders" becomes "C:\data\orders", which
    // gives "C:\data\" to DatabaseName and "orders" to the table; "C:orders" gives "C:" and
    // "orders".
    const size_t delimiter = name.find_last_of(":/\\");
    if (delimiter != std::string::npos) {
        // Only a folder part moves the table: a bare "x.dat" stays in its
        // database rather than landing in the process's current folder.
        SetDatabaseName(name.substr(0, delimiter + 1));
        FTableName = name.substr(delimiter + 1);
    } else {
        FTableName = name;
    }
    NamesChanging();
    DataEvent(db::dePropertyChange);
}

// Only marks both definition lists as out of date; their contents stay until the next read
// replaces them.
void TDUVUZOTable::NamesChanging() {
    FFieldDefs.SetUpdated(false);
    FIndexDefs.SetUpdated(false);
}

bool TDUVUZOTable::GetCanModify() const {
    return TDUVUZODBDataSet::GetCanModify() && !FReadOnly;
}

void TDUVUZOTable::CheckOpen() const {
    if (!Active())
        db::DatabaseError("Cannot perform this operation on a closed dataset", this);
}

// ---- opening and definitions ----

TDataCursor *TDUVUZOTable::CreateHandle() {
    if (FTableName.empty())
        db::DatabaseError("Missing table name", this);
    // Marked stale before the cursor opens, because resolving a field-list index below may already
    // fill the list again from the new cursor.
    FIndexDefs.SetUpdated(false);
    auto cursor = std::make_unique<TDataCursor>(*DBHandle());
    try {
        cursor->SetTableName(FTableName);
        cursor->SetExclusive(FExclusive);
        cursor->SetReadOnly(FReadOnly);
        cursor->OpenCursor();
        // A table that opens only read-only makes the component read-only.
        FReadOnly = cursor->ReadOnly();
        // FIndexName may hold a field list rather than a name, so it is resolved against the
        // indexes the table has at this opening.
        if (!FIndexName.empty())
            cursor->SetIndexName(ResolveIndexName(*cursor, FIndexName, FFieldsIndex));
    } catch (...) {
        // The cursor may have been opened before a later step failed, such as the choice of index.
        // It is closed here, and the unique_ptr frees it as the exception goes on.
        if (cursor->IsOpen())
            cursor->CloseCursor(true);
        throw;
    }
    // Ownership passes to the caller only once every step has succeeded.
    return cursor.release();
}

void TDUVUZOTable::FieldsBound() {
    TDUVUZODBDataSet::FieldsBound();
    // The master range is written through the dataset's fields, so it can be set only once they
    // are bound. The result is not needed here, since no repositioning follows.
    ApplyMasterRange();
}

// Rebuilds the engine-side field list from the cursor. The two flags mark the clearing and adding
// phases, so that code reacting to changes in the list can tell this refill from an edit by the
// user of the component.
void TDUVUZOTable::FillFieldDefs(TDataCursor &Cursor) {
    FClearingTableDef = true;
    FFieldDefs.Clear();
    FClearingTableDef = false;
    FAddingTableDef = true;
    try {
        for (std::uint16_t number = 1; number <= Cursor.FieldCount(); ++number) {
            const TFieldDefinition &definition = *Cursor.GetFieldDefinition(number);
            // Hidden fields and fields whose engine type has no dataset type are left out, so
            // positions in this list can differ from the table's field numbers.
            if (definition.Hidden)
                continue;
            const TFieldTypeAndSize type =
                FieldTypeOfEngine(definition.DataType, definition.SubType, definition.Length, definition.Decimals);
            if (type.DataType == db::ftUnknown)
                continue;
            AssignEngineFieldDefinition(*FFieldDefs.AddFieldDef(), definition);
        }
    } catch (...) {
        // The adding flag must not stay set after a failure, or later changes to the list would
        // still count as part of a refill. The list also keeps its out-of-date mark, as that is
        // lifted only at the end.
        FAddingTableDef = false;
        throw;
    }
    FAddingTableDef = false;
    FFieldDefs.SetUpdated(true);
}

void TDUVUZOTable::InternalInitFieldDefs() {
    TDUVUZODBDataSet::InternalInitFieldDefs();
    if (Handle())
        FillFieldDefs(*Handle());
}

// The database flag is held around the whole body, including the temporary cursor's opening and
// closing. An open table lends its own cursor, so Body must not assume a fresh one.
void TDUVUZOTable::WithTableCursor(int Flag, const std::function<void(TDataCursor &)> &Body) {
    if (FTableName.empty())
        db::DatabaseError("Missing table name", this);
    WithDBFlag(Flag, [&] {
        if (Handle()) {
            Body(*Handle());
            return;
        }
        TDataCursor cursor(*DBHandle());
        cursor.SetTableName(FTableName);
        cursor.OpenCursor();
        Body(cursor);
        cursor.CloseCursor(true);
    });
}

void TDUVUZOTable::InitFieldDefs() {
    WithTableCursor(dbfFieldList, [this](TDataCursor &cursor) {
        // Two lists are filled in one pass over the table: the framework's inherited definitions
        // here, and the engine-side ones through FillFieldDefs.
        TDUVUZODBDataSet::FieldDefs().Clear();
        for (std::uint16_t number = 1; number <= cursor.FieldCount(); ++number) {
            const TFieldDefinition &definition = *cursor.GetFieldDefinition(number);
            if (!definition.Hidden)
                AddFieldDesc(definition);
        }
        FillFieldDefs(cursor);
    });
}

// Reads the primary index and then each secondary one by position. Without a data table behind the
// cursor the last position is taken as 0.
void TDUVUZOTable::FillIndexDefs(TDataCursor &Cursor) {
    FIndexDefs.Clear();
    const int last = Cursor.DataTable() ? Cursor.DataTable()->IndexCount() : 0;
    for (int pos = PrimaryIndexPos; pos <= last; ++pos) {
        const TIndexDefinition &index = Cursor.GetIndexDefinition(static_cast<std::uint8_t>(pos));
        db::TIndexOptions options;
        if (pos == PrimaryIndexPos)
            options.Include(db::ixPrimary);
        if (index.KeyDescending)
            options.Include(db::ixDescending);
        if (index.KeyCaseInsensitive)
            options.Include(db::ixCaseInsensitive);
        if (index.KeyUnique)
            options.Include(db::ixUnique);
        std::string fields, descending;
        for (int i = 0; i < index.KeyFieldCount; ++i) {
            const std::string name = KeyFieldName(Cursor, index.KeyFields[static_cast<size_t>(i)]);
            if (name.empty())
                continue;
            // Builds ";"-separated lists in key order. With key fields City and Name, of which
            // only Name is descending, Fields becomes "City;Name" and DescFields becomes "Name".
            fields += (fields.empty() ? "" : ";") + name;
            if (index.KeyDescendingFields[static_cast<size_t>(i)])
                descending += (descending.empty() ? "" : ";") + name;
        }
        auto *def = FIndexDefs.AddIndexDef();
        def->SetName(index.IndexName);
        def->SetFields(fields);
        def->SetOptions(options);
        def->SetDescFields(descending);
        def->Compression = static_cast<TIndexCompression>(index.KeyCompressionType);
        def->NoKeyStatistics = index.NoKeyStatistics;
    }
    FIndexDefs.SetUpdated(true);
}

std::string TDUVUZOTable::TextIndexFields() {
    std::string fields;
    // Uses the open table's cursor, or otherwise a temporary one opened shared. The full-text
    // index is read by its fixed position and is not among the entries that FillIndexDefs collects
    // by counting.
    WithMaintenanceCursor(dbfTable, true, false, true, [&](TDataCursor &cursor) {
        const TIndexDefinition &index = cursor.GetIndexDefinition(FullTextIndexPos);
        for (int i = 0; i < index.KeyFieldCount; ++i) {
            const std::string name = KeyFieldName(cursor, index.KeyFields[static_cast<size_t>(i)]);
            if (!name.empty())
                fields += (fields.empty() ? "" : ";") + name;
        }
    });
    return fields;
}

void TDUVUZOTable::UpdateIndexDefs() {
    if (FIndexDefs.Updated())
        return;
    WithTableCursor(dbfIndexList, [this](TDataCursor &cursor) {
        // Refreshes stale field definitions on the same cursor, which spares a closed table a
        // second opening.
        if (!FFieldDefs.Updated())
            FillFieldDefs(cursor);
        FillIndexDefs(cursor);
    });
}

void TDUVUZOTable::GetIndexNames(std::vector<std::string> &List) {
    UpdateIndexDefs();
    List.clear();
    for (int i = 0; i < FIndexDefs.Count(); ++i)
        List.push_back(FIndexDefs.Items(i)->Name());
}

// ---- the active index ----

std::string TDUVUZOTable::ResolveIndexName(TDataCursor &Cursor, const std::string &Value, bool FieldsIndex) {
    // A name, or the empty text for the primary index, goes through unchanged; only a field list
    // needs the table's index definitions.
    if (!FieldsIndex || Value.empty())
        return Value;
    FillIndexDefs(Cursor);
    return FIndexDefs.FindIndexForFields(Value)->Name();
}

void TDUVUZOTable::SetIndex(const std::string &Value, bool FieldsIndex) {
    if (Active())
        CheckBrowseMode();
    // The same text chosen the other way is a change: "Name" as an index name and "Name" as a
    // field list may mean different indexes.
    if (Value == FIndexName && FieldsIndex == FFieldsIndex)
        return;
    if (Active()) {
        // Resolved before anything is touched, so a field list that cannot be resolved leaves the
        // range and the active index as they were.
        const std::string name = ResolveIndexName(*Handle(), Value, FieldsIndex);
        // The switch resets the cursor's range; the buffers follow.
        for (int i = kiRangeStart; i <= kiCurRangeEnd; ++i)
            ClearKeyBuffer(i);
        SwitchToIndex(name);
        // The switch dropped the range, so a detail table has to build its master range again on
        // the new index's fields.
        ApplyMasterRange();
    }
    // Stored only after the switch succeeded, and in the form given, so that a field list is
    // resolved again at the next opening.
    FIndexName = Value;
    FFieldsIndex = FieldsIndex;
    if (Active()) {
        // The same records in another order: grids read them again.
        ContentChanged();
        CursorPosChanged();
        Resync(false, false);
    }
}

// ---- key buffers ----

TDUVUZOTable::TKeyBuffer &TDUVUZOTable::KeyHeader(int Index) {
    return *reinterpret_cast<TKeyBuffer *>(FKeyBuffers[static_cast<size_t>(Index)].data());
}

std::uint8_t *TDUVUZOTable::KeyRecord(int Index) {
    return FKeyBuffers[static_cast<size_t>(Index)].data() + KeyHeaderSize;
}

// Gives the record image of the buffer being edited, without its header, or null while that buffer
// is not allocated.
db::TRecordBuffer TDUVUZOTable::KeyBuffer() const {
    auto &buffer = const_cast<TDUVUZOTable *>(this)->FKeyBuffers[static_cast<size_t>(FKeyIndex)];
    return buffer.empty() ? nullptr : reinterpret_cast<db::TRecordBuffer>(buffer.data() + KeyHeaderSize);
}

void TDUVUZOTable::ClearKeyBuffer(int Index) {
    auto &buffer = FKeyBuffers[static_cast<size_t>(Index)];
    if (buffer.empty() || !Handle())
        return;
    // Zeroing the whole buffer resets Modified to false and FieldCount to 0. It also gives equal
    // keys equal bytes, which the comparison in ApplyRangeQuietly relies on. ClearRecord then
    // gives the record part the engine's form of an empty record.
    std::fill(buffer.begin(), buffer.end(), 0);
    Handle()->ClearRecord(KeyRecord(Index));
}

void TDUVUZOTable::EditKeyBuffer(int Index, bool Clear) {
    // Comes before FKeyIndex and kiSave are overwritten, because EndKeyEdit reads both when it
    // finishes an edit.
    CheckBrowseMode();
    FKeyIndex = Index;
    // The copy is taken before the clearing, so cancelling a SetKey brings back the previous key
    // and not an empty one.
    FKeyBuffers[kiSave] = FKeyBuffers[static_cast<size_t>(Index)];
    if (Clear)
        ClearKeyBuffer(Index);
    // Hands over the stored flag, so a key kept for further editing still counts as modified when
    // nothing new is typed.
    BeginKeyEdit(KeyHeader(Index).Modified);
}

void TDUVUZOTable::EndKeyEdit(bool Commit) {
    // On commit the header remembers whether values were given, which later decides if a range end
    // is open. On cancel the whole saved buffer returns, header included.
    if (Commit)
        KeyHeader(FKeyIndex).Modified = Modified();
    else
        FKeyBuffers[static_cast<size_t>(FKeyIndex)] = FKeyBuffers[kiSave];
    TDUVUZODBDataSet::EndKeyEdit(Commit);
}

void TDUVUZOTable::SetKey() {
    EditKeyBuffer(kiLookup, true);
}
void TDUVUZOTable::EditKey() {
    EditKeyBuffer(kiLookup, false);
}
void TDUVUZOTable::SetRangeStart() {
    EditKeyBuffer(kiRangeStart, true);
}
void TDUVUZOTable::SetRangeEnd() {
    EditKeyBuffer(kiRangeEnd, true);
}
void TDUVUZOTable::EditRangeStart() {
    EditKeyBuffer(kiRangeStart, false);
}
void TDUVUZOTable::EditRangeEnd() {
    EditKeyBuffer(kiRangeEnd, false);
}

int TDUVUZOTable::KeyFieldCount() const {
    if (State() != db::dsSetKey)
        db::DatabaseError("Table is not in edit or insert mode", this);
    return const_cast<TDUVUZOTable *>(this)->KeyHeader(FKeyIndex).FieldCount;
}

void TDUVUZOTable::SetKeyFieldCount(int Value) {
    if (State() != db::dsSetKey)
        db::DatabaseError("Table is not in edit or insert mode", this);
    // The count is passed on to Find or SetRange as the number of leading key fields to use. With
    // 2 on a three-field index, the third field takes no part in the comparison.
    KeyHeader(FKeyIndex).FieldCount = Value;
}

// Turns a 0-based position in the active index into the dataset field bound to that column.
// Calculated and lookup fields are passed over, and an index column without a bound data field
// raises an error that names it.
db::TField *TDUVUZOTable::IndexField(int I) const {
    if (I >= IndexFieldCount())
        db::DatabaseError("Field index out of range", this);
    const std::uint16_t number = IndexFieldNo(I);
    db::TField *field = nullptr;
    for (int i = 0; i < FieldCount() && !field; ++i)
        if (Fields(i)->FieldNo() == number && Fields(i)->FieldKind() == db::TFieldKind::fkData)
            field = Fields(i);
    if (!field) {
        std::string name = number == RecordIDKeyField     ? "RecordID"
                           : number == RecordHashKeyField ? "RecordHash"
                                                          : KeyFieldName(*Handle(), number);
        db::DatabaseErrorFmt("Cannot access index field '%s'", {name}, this);
    }
    return field;
}

void TDUVUZOTable::SetKeyFields(int Index, const std::vector<db::Variant> &Values) {
    if (IndexFieldCount() == 0)
        db::DatabaseError("No fields defined for the current index", this);
    // Both guards are needed: the set-key state sends field writes to a key buffer, and FKeyIndex
    // says which one. Both return to their former values when the method ends, also after an
    // exception.
    rtl::TScopedValue<int> keyIndex(FKeyIndex, Index);
    db::TTempState setKey(*this, db::dsSetKey);
    ClearKeyBuffer(Index);
    for (size_t i = 0; i < Values.size(); ++i) {
        // More values than the index has fields ends in IndexField's out-of-range error.
        db::TField *field = IndexField(static_cast<int>(i));
        const db::Variant &value = Values[i];
        // A 64-bit value for a large-integer field goes through the typed setter instead of the
        // general variant assignment.
        if (value.VarType() == db::TVarType::varInt64 && field->DataType() == db::ftLargeint)
            field->SetAsLargeInt(value.AsInt64());
        else
            field->SetValue(value);
    }
    // One value on a three-field index sets the count to 1. An empty list leaves Modified false,
    // which ApplyRangeQuietly reads as an open end.
    KeyHeader(Index).FieldCount = static_cast<std::int32_t>(Values.size());
    KeyHeader(Index).Modified = !Values.empty();
}

std::vector<std::uint8_t> TDUVUZOTable::KeyOf(int Index) {
    // At least one byte is allocated, so the key pointer is valid even for a key size of 0.
    std::vector<std::uint8_t> key(std::max<size_t>(Handle()->KeySize(), 1), 0);
    Handle()->GetKeyValues(KeyRecord(Index), key.data());
    return key;
}

// ---- searches ----

bool TDUVUZOTable::GotoKey() {
    CheckBrowseMode();
    DoBeforeScroll();
    // The search is about to move the cursor away from the dataset's current record, so the
    // remembered cursor position no longer holds.
    CursorPosChanged();
    const std::vector<std::uint8_t> key = KeyOf(kiLookup);
    // A miss returns before the resync and the after-scroll step, so the record buffers are left
    // as they were.
    if (!Handle()->Find(true, key.data(), KeyHeader(kiLookup).FieldCount, false, 0, nullptr))
        return false;
    const bool found = ResyncOnCursor();
    DoAfterScroll();
    return found;
}

void TDUVUZOTable::GotoNearest() {
    CheckBrowseMode();
    CursorPosChanged();
    const std::vector<std::uint8_t> key = KeyOf(kiLookup);
    // The result is ignored on purpose: with the nearest flag set, the dataset is resynchronised
    // to wherever the cursor ended up.
    Handle()->Find(true, key.data(), KeyHeader(kiLookup).FieldCount, true, 0, nullptr);
    Resync(true, true);
    DoAfterScroll();
}

bool TDUVUZOTable::FindKey(const std::vector<db::Variant> &KeyValues) {
    CheckBrowseMode();
    SetKeyFields(kiLookup, KeyValues);
    return GotoKey();
}

void TDUVUZOTable::FindNearest(const std::vector<db::Variant> &KeyValues) {
    CheckBrowseMode();
    SetKeyFields(kiLookup, KeyValues);
    GotoNearest();
}

// ---- ranges ----

bool TDUVUZOTable::ApplyRangeQuietly() {
    if (!Handle() || FKeyBuffers[kiRangeStart].empty())
        return false;
    // Compares whole buffers, headers included. Setting 10 to 20 again while it is in effect
    // returns false, so ApplyRange does not jump to the first record, but the same values with
    // another field count are a new range.
    if (FKeyBuffers[kiRangeStart] == FKeyBuffers[kiCurRangeStart] &&
        FKeyBuffers[kiRangeEnd] == FKeyBuffers[kiCurRangeEnd])
        return false;
    // An end no value was given for is open.
    const std::vector<std::uint8_t> start = KeyOf(kiRangeStart), end = KeyOf(kiRangeEnd);
    Handle()->SetRange(true, KeyHeader(kiRangeStart).Modified ? start.data() : nullptr,
                       KeyHeader(kiRangeStart).FieldCount, KeyHeader(kiRangeEnd).Modified ? end.data() : nullptr,
                       KeyHeader(kiRangeEnd).FieldCount);
    // Recorded only after SetRange returned, so a failed call is not taken for the range in effect
    // on the next attempt.
    FKeyBuffers[kiCurRangeStart] = FKeyBuffers[kiRangeStart];
    FKeyBuffers[kiCurRangeEnd] = FKeyBuffers[kiRangeEnd];
    // Other records show now (a detail following its master, say): grids reread them.
    ContentChanged();
    return true;
}

void TDUVUZOTable::ApplyRange() {
    CheckBrowseMode();
    if (ApplyRangeQuietly())
        First();
}

void TDUVUZOTable::SetRange(const std::vector<db::Variant> &StartValues, const std::vector<db::Variant> &EndValues) {
    CheckBrowseMode();
    SetKeyFields(kiRangeStart, StartValues);
    SetKeyFields(kiRangeEnd, EndValues);
    ApplyRange();
}

void TDUVUZOTable::CancelRange() {
    CheckBrowseMode();
    // Brings the cursor to the dataset's current record first, so the resync below can stay on it
    // once the range is gone.
    UpdateCursorPos();
    if (!Handle()->RangeInEffect())
        return;
    Handle()->ResetRange();
    // The applied copies must be cleared along with the edited ends. Otherwise setting the same
    // range again would look unchanged and would not be applied.
    for (int i = kiRangeStart; i <= kiCurRangeEnd; ++i)
        ClearKeyBuffer(i);
    ContentChanged();
    CursorPosChanged();
    Resync(false, false);
}

bool TDUVUZOTable::Ranged() const {
    return Handle() && Handle()->RangeInEffect();
}

// ---- master and detail ----

void TDUVUZOTable::SetMasterSource(db::TDataSource *Value) {
    // A master that already depends on this table, directly or through others, would make the two
    // follow each other without end.
    if (Value && Value->DataSet() && Value->DataSet()->DependsOn(this))
        db::DatabaseError("Circular data links are not allowed", this);
    FMasterLink->SetDataSource(Value);
}

// Pairs the master's field i with field i of the active index, so the order of MasterFields has to
// follow the index. More master fields than index fields raises IndexField's error.
bool TDUVUZOTable::ApplyMasterRange() {
    const std::vector<db::TField *> &masters = FMasterLink->Fields();
    if (!FMasterLink->Active() || masters.empty() || !Handle())
        return false;
    {
        rtl::TScopedValue<int> keyIndex(FKeyIndex, kiRangeStart);
        db::TTempState setKey(*this, db::dsSetKey);
        ClearKeyBuffer(kiRangeStart);
        // Set explicitly, so that the end counts as given whatever the master's values are, and
        // the range is never left open.
        KeyHeader(kiRangeStart).Modified = true;
        for (size_t i = 0; i < masters.size(); ++i)
            IndexField(static_cast<int>(i))->SetValue(masters[i]->Value());
        KeyHeader(kiRangeStart).FieldCount = static_cast<std::int32_t>(masters.size());
    }
    // Equal ends make an equality range: a master value of 7 shows only the records whose leading
    // index field is 7.
    FKeyBuffers[kiRangeEnd] = FKeyBuffers[kiRangeStart];
    return ApplyRangeQuietly();
}

void TDUVUZOTable::MasterChanged() {
    if (!Active())
        return;
    CheckBrowseMode();
    // Moves to the first record only when the linking values changed, so a master change in other
    // fields keeps the detail's position.
    if (ApplyMasterRange())
        First();
}

void TDUVUZOTable::MasterDisabled() {
    if (Active())
        CancelRange();
}

void TDUVUZOTable::DoOnNewRecord() {
    const std::vector<db::TField *> &masters = FMasterLink->Fields();
    if (FMasterLink->Active() && !masters.empty())
        for (size_t i = 0; i < masters.size(); ++i)
            IndexField(static_cast<int>(i))->SetValue(masters[i]->Value());
    TDUVUZODBDataSet::DoOnNewRecord();
}

void TDUVUZOTable::GetDetailLinkFields(std::vector<db::TField *> &MasterFields,
                                       std::vector<db::TField *> &DetailFields) {
    MasterFields.clear();
    DetailFields.clear();
    db::TDataSet *master = FMasterLink->DataSet();
    // Without a master dataset or master field names both lists come back empty.
    if (!master || FMasterLink->FieldNames().empty())
        return;
    MasterFields = master->GetFieldList(FMasterLink->FieldNames());
    UpdateIndexDefs();
    TDUVUZOIndexDef *index = nullptr;
    // Finds the active index in the definitions instead of the cursor, so this also works on a
    // closed table. The order is field list, then name, then the index marked primary. When none
    // matches, DetailFields stays empty although MasterFields is filled.
    if (FFieldsIndex && !FIndexName.empty()) {
        index = FIndexDefs.GetIndexForFields(FIndexName, false);
    } else if (!FIndexName.empty()) {
        index = FIndexDefs.Find(FIndexName);
    } else {
        for (int i = 0; i < FIndexDefs.Count() && !index; ++i)
            if (FIndexDefs.Items(i)->Options().Contains(db::ixPrimary))
                index = FIndexDefs.Items(i);
    }
    if (index)
        DetailFields = GetFieldList(index->Fields());
}

// ---- positioning on another table ----

void TDUVUZOTable::GotoCurrent(TDUVUZOTable &Table) {
    CheckBrowseMode();
    Table.CheckBrowseMode();
    const std::string &extension = GetDataEngine()->DataExtension();
    // Lets a name with the data extension match one without it. If the extension is ".dat", then
    // "orders" and "ORDERS.DAT" name the same table.
    auto withExtension = [&](const std::string &Name) {
        return Name.size() >= extension.size() && SameTextAscii(Name.substr(Name.size() - extension.size()), extension)
                   ? Name
                   : Name + extension;
    };
    if (!SameTextAscii(DatabaseName(), Table.DatabaseName()) ||
        !SameTextAscii(withExtension(FTableName), withExtension(Table.TableName())))
        db::DatabaseError("Source and destination tables are incompatible", this);
    // The other table's cursor may not stand on the record that table shows, so it is placed there
    // before its position is taken over.
    Table.UpdateCursorPos();
    Handle()->SetToDataCursor(*Table.Handle());
    DoBeforeScroll();
    CursorPosChanged();
    Resync(true, true);
    DoAfterScroll();
}

// ---- locks and table facts ----

void TDUVUZOTable::LockTable() {
    CheckOpen();
    Handle()->LockTable();
}

void TDUVUZOTable::UnlockTable() {
    CheckOpen();
    Handle()->UnlockTable();
}

bool TDUVUZOTable::TableIsLocked() {
    CheckOpen();
    return Handle()->TableIsLocked();
}

bool TDUVUZOTable::RecordIsLocked() {
    CheckOpen();
    // The lock test concerns the cursor's record, so the cursor must first stand on the dataset's
    // current one.
    UpdateCursorPos();
    return Handle()->RecordIsLocked();
}

bool TDUVUZOTable::LockSemaphore(std::int32_t Value) {
    CheckOpen();
    return Handle() && Handle()->LockSemaphore(Value);
}

bool TDUVUZOTable::UnlockSemaphore(std::int32_t Value) {
    CheckOpen();
    return Handle() && Handle()->UnlockSemaphore(Value);
}

bool TDUVUZOTable::Exists() {
    // An open table answers without asking the database, and a missing name counts as a table that
    // does not exist.
    if (Active())
        return true;
    if (FTableName.empty())
        return false;
    bool exists = false;
    WithDBFlag(dbfTable, [&] {
        // Without a database handle the answer stays false.
        if (TDataDirectory *directory = DBHandle())
            exists = directory->DataTableExists(FTableName, false, false);
    });
    return exists;
}

std::string TDUVUZOTable::FullTableName() const {
    CheckOpen();
    const TDUVUZOSession *session = Database()->Session();
    const bool remote = session && session->SessionType() == stRemote;
    // A remote session uses the database's name as the prefix and any other uses its folder; a
    // missing session counts as local. Folder "C:\data" and table "orders" give "C:\data\orders".
    return IncludeTrailingBackslash(remote ? Database()->RemoteDatabase() : Database()->Directory()) + FTableName;
}

std::int64_t TDUVUZOTable::TableSize() const {
    CheckOpen();
    return Handle() ? Handle()->TableSize() : 0;
}

std::int32_t TDUVUZOTable::PhysicalRecordCount() const {
    CheckOpen();
    return Handle() ? Handle()->TotalRecordCount() : 0;
}

} // namespace engine
