// The table component's maintenance: structure from FieldDefs and IndexDefs,
// indexes, emptying, deleting, renaming, copying, optimising, verifying,
// repairing and upgrading a table, and the properties its header and its
// full-text index hold. The cursor does the work; this file chooses the
// cursor, builds the engine's definitions and lends the events.
#include <algorithm>
#include <memory>
#include <vector>

#include "engine/components/cursor_events.h"
#include "engine/components/field_type_map.h"
#include "engine/components/table_component.h"
#include "engine/cursors/table_definitions.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/text/char_sets.h"
#include "platform/db/database_error.h"
#include "platform/db/fields.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

namespace {

// A Length beyond the end is lowered to the text's own size, so shorter text comes back whole and
// empty text stays empty.
std::string Cut(const std::string &Text, size_t Length) {
    return Text.substr(0, std::min(Text.size(), Length));
}

// Names keep their order and any duplicates. Spaces around a name are trimmed, inner ones stay,
// and blank pieces are dropped: " Last Name; ;City" gives "Last Name" and "City", and an empty
// list gives no names.
std::vector<std::string> SplitNames(const std::string &List) {
    std::vector<std::string> names;
    size_t start = 0;
    // The loop also runs with start equal to the size, for an empty list or one that ends in a
    // semicolon; that last piece is empty and is dropped. After the last piece start becomes size
    // + 1, which ends the loop.
    while (start <= List.size()) {
        size_t end = List.find(';', start);
        if (end == std::string::npos)
            end = List.size();
        std::string name = List.substr(start, end - start);
        const size_t first = name.find_first_not_of(' ');
        const size_t last = name.find_last_not_of(' ');
        if (first != std::string::npos)
            names.push_back(name.substr(first, last - first + 1));
        start = end + 1;
    }
    return names;
}

// The callers have no return after this call, so they count on DatabaseError to throw.
void LimitError(const std::string &What, size_t Count, size_t Limit, const db::TComponent *Component) {
    db::DatabaseError(What + ": " + std::to_string(Count) + " given, a table holds at most " + std::to_string(Limit),
                      Component);
}

// The key field a name stands for: the hidden fields by their own names,
// any other the number of the definition of that name.
uint16_t KeyFieldNumber(const TDUVUZOFieldDefs &Fields, const std::string &Name) {
    // The hidden names are tested first, in any ASCII case, so they win over a field definition of
    // the same name.
    if (rtl::UpperAscii(Name) == "RECORDID")
        return RecordIDKeyField;
    if (rtl::UpperAscii(Name) == "RECORDHASH")
        return RecordHashKeyField;
    // The definition must already have its number. CreateOrAlter therefore numbers the fields
    // before it builds any index.
    return static_cast<uint16_t>(Fields.Find(Name)->FieldNo());
}

// Counts the names as SplitNames sees them, so blank pieces don't count. It has to run before
// BuildIndexDefinition, which leaves out the key fields above the limit without an error.
void CheckKeyFieldCount(const std::string &Fields, const db::TComponent *Component) {
    const size_t count = SplitNames(Fields).size();
    if (count > MaxKeyFields)
        LimitError("Too many key fields", count, MaxKeyFields, Component);
}

// Turns field names into the numbers the engine's index definition holds, in key order. With City
// as field 3 and Name as field 1, Fields "City;Name" and DescFields "Name" give KeyFields 3, 1 and
// set only the second flag in KeyDescendingFields.
TIndexDefinition BuildIndexDefinition(const TDUVUZOFieldDefs &FieldDefs, const std::string &Name,
                                      const std::string &Fields, db::TIndexOptions Options,
                                      const std::string &DescFields, uint8_t Compression, bool NoKeyStatistics) {
    TIndexDefinition definition;
    definition.IndexName = Cut(Name, MaxIndexNameLength);
    definition.KeyUnique = Options.Contains(db::ixUnique);
    definition.KeyDescending = Options.Contains(db::ixDescending);
    definition.KeyCaseInsensitive = Options.Contains(db::ixCaseInsensitive);
    for (const std::string &field : SplitNames(Fields)) {
        // Keeps the index within the fixed KeyFields array. Lists that are too long have been
        // refused by CheckKeyFieldCount before this.
        if (definition.KeyFieldCount == MaxKeyFields)
            break;
        definition.KeyFields[definition.KeyFieldCount++] = KeyFieldNumber(FieldDefs, field);
    }
    // Descending fields are matched to the key by number and flagged at their place in the key,
    // not at their place in DescFields. A field that isn't part of the key flags nothing.
    for (const std::string &field : SplitNames(DescFields)) {
        const uint16_t number = KeyFieldNumber(FieldDefs, field);
        for (int i = 0; i < definition.KeyFieldCount; ++i)
            if (definition.KeyFields[static_cast<size_t>(i)] == number)
                definition.KeyDescendingFields[static_cast<size_t>(i)] = true;
    }
    definition.KeyCompressionType = Compression;
    definition.NoKeyStatistics = NoKeyStatistics;
    return definition;
}

// Needs a definition that already has its final FieldNo, because the number is copied into the
// engine's definition here and a later change to Def would not reach it.
TFieldDefinition BuildFieldDefinition(const TDUVUZOFieldDef &Def) {
    TFieldDefinition field;
    field.FieldNum = static_cast<uint16_t>(Def.FieldNo());
    field.FieldName = Cut(Def.Name(), MaxFieldNameLength);
    const TEngineDataType type = EngineTypeOfField(Def.DataType());
    field.DataType = type.DataType;
    field.SubType = type.SubType;
    // Size has a different meaning by type: a length for strings and bytes, the number of decimals
    // for BCD. A GUID gets a fixed length whatever its Size says, and for the other types Length
    // and Decimals keep the defaults of TFieldDefinition.
    switch (Def.DataType()) {
    case db::ftString:
    case db::ftBytes:
    case db::ftVarBytes:
    case db::ftFixedChar:
    case db::ftWideString:
        field.Length = static_cast<uint16_t>(Def.Size());
        break;
    case db::ftGuid:
        field.Length = 38;
        break;
    case db::ftBCD:
        field.Decimals = static_cast<uint8_t>(Def.Size());
        break;
    default:
        break;
    }
    field.Required = Def.Required();
    field.CharCase = Def.CharCase;
    field.Compression = Def.Compression;
    field.Default = Def.DefaultValue;
    field.Minimum = Def.MinValue;
    field.Maximum = Def.MaxValue;
    // A long description is simply shortened. Default, minimum and maximum are copied whole, since
    // CreateOrAlter refuses those that are too long: a shortened value would be a different value.
    field.Description = Cut(Def.Description, MaxFieldTextLength);
    return field;
}

} // namespace

// ---- the cursor ----

void TDUVUZOTable::WithMaintenanceCursor(int Flag, bool UseOwn, bool Exclusive, bool Open,
                                         const std::function<void(TDataCursor &)> &Body) {
    // Body runs once, on the table's own cursor or on a temporary one that is closed afterwards.
    // The name is checked first because both ways need a table to work on.
    if (FTableName.empty())
        db::DatabaseError("Missing table name", this);
    WithDBFlag(Flag, [&] {
        // The table's own cursor is used as it stands: Exclusive, Open and FReadOnly are not
        // applied to it, and it stays open afterwards. Without a handle, UseOwn falls through to a
        // temporary cursor.
        if (UseOwn && Handle()) {
            Body(*Handle());
            return;
        }
        auto cursor = std::make_unique<TDataCursor>(*DBHandle());
        // Declared after the cursor, so it runs before the cursor is destroyed, also when
        // OpenCursor or Body throws. The IsOpen test covers a cursor that was never opened, or
        // that Body has closed itself.
        rtl::TAtExit close([&cursor] {
            if (cursor->IsOpen())
                cursor->CloseCursor(true);
        });
        cursor->SetTableName(FTableName);
        cursor->SetExclusive(Exclusive);
        cursor->SetReadOnly(FReadOnly);
        // With Open false, Body gets a named but closed cursor. Work on the whole table, such as
        // altering, deleting, renaming or repairing, starts from that state.
        if (Open)
            cursor->OpenCursor();
        Body(*cursor);
    });
}

// Lends the table's open cursor if there is one, otherwise a temporary shared cursor that is
// already open.
void TDUVUZOTable::WithTransferCursor(const std::function<void(TDataCursor &)> &Body) {
    WithMaintenanceCursor(dbfTable, true, false, true, Body);
}

// ---- structure ----

void TDUVUZOTable::PrepareDefinitions() {
    // Definitions already in FFieldDefs win. Only an empty list is filled, first from the field
    // components and then, if these gave nothing, from the dataset's own FieldDefs.
    if (FFieldDefs.Count() == 0) {
        for (int i = 0; i < FieldCount(); ++i) {
            const db::TField *field = Fields(i);
            // Only data fields are stored in the table; calculated and lookup fields have no
            // column to create.
            if (field->FieldKind() != db::TFieldKind::fkData)
                continue;
            FFieldDefs.Add(field->FieldNo(), field->FieldName(), field->DataType(), field->Size(), field->Required());
        }
    }
    if (FFieldDefs.Count() == 0)
        FFieldDefs.Assign(TDUVUZODBDataSet::FieldDefs());
}

// SuppressBackups is passed as false only to fill the parameter: CreateOrAlter returns from its
// create branch before it is used.
void TDUVUZOTable::CreateTable(std::int32_t NewLocaleID, std::uint16_t NewUserMajorVersion,
                               std::uint16_t NewUserMinorVersion, bool NewEncrypted, const std::string &NewPassword,
                               const std::string &NewDescription, std::int32_t NewIndexPageSize,
                               std::int32_t NewBlobBlockSize, std::int32_t NewLastAutoIncValue,
                               const std::string &NewTextIndexFields, const TLocaleStringList *NewTextIndexStopWords,
                               const std::string &NewTextIndexSpaceChars, const std::string &NewTextIndexIncludeChars) {
    CreateOrAlter(false, NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted, NewPassword,
                  NewDescription, NewIndexPageSize, NewBlobBlockSize, NewLastAutoIncValue, NewTextIndexFields,
                  NewTextIndexStopWords, NewTextIndexSpaceChars, NewTextIndexIncludeChars, false);
}

void TDUVUZOTable::AlterTable(std::int32_t NewLocaleID, std::uint16_t NewUserMajorVersion,
                              std::uint16_t NewUserMinorVersion, bool NewEncrypted, const std::string &NewPassword,
                              const std::string &NewDescription, std::int32_t NewIndexPageSize,
                              std::int32_t NewBlobBlockSize, std::int32_t NewLastAutoIncValue,
                              const std::string &NewTextIndexFields, const TLocaleStringList *NewTextIndexStopWords,
                              const std::string &NewTextIndexSpaceChars, const std::string &NewTextIndexIncludeChars,
                              bool SuppressBackups) {
    CreateOrAlter(true, NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted, NewPassword,
                  NewDescription, NewIndexPageSize, NewBlobBlockSize, NewLastAutoIncValue, NewTextIndexFields,
                  NewTextIndexStopWords, NewTextIndexSpaceChars, NewTextIndexIncludeChars, SuppressBackups);
}

// Both operations go through the same steps: check the limits, number the fields, move the primary
// index to the front, build the engine's definitions, then run the cursor. The order matters, as
// index definitions refer to fields by number and the slots depend on the primary index being
// first. FFieldDefs and FIndexDefs are changed on the way, so new numbers and the new order remain
// even if the cursor then fails.
void TDUVUZOTable::CreateOrAlter(bool Alter, std::int32_t NewLocaleID, std::uint16_t NewUserMajorVersion,
                                 std::uint16_t NewUserMinorVersion, bool NewEncrypted, const std::string &NewPassword,
                                 const std::string &NewDescription, std::int32_t NewIndexPageSize,
                                 std::int32_t NewBlobBlockSize, std::int32_t NewLastAutoIncValue,
                                 const std::string &NewTextIndexFields, const TLocaleStringList *NewTextIndexStopWords,
                                 const std::string &NewTextIndexSpaceChars, const std::string &NewTextIndexIncludeChars,
                                 bool SuppressBackups) {
    CheckInactive();
    PrepareDefinitions();

    // What the table's files cannot store is refused before anything is built.
    const auto fieldCount = static_cast<size_t>(FFieldDefs.Count());
    if (fieldCount > MaxFieldCount)
        LimitError("Too many fields", fieldCount, MaxFieldCount, this);
    for (size_t i = 0; i < fieldCount; ++i) {
        const TDUVUZOFieldDef &def = *FFieldDefs.Items(static_cast<int>(i));
        for (const std::string *text : {&def.DefaultValue, &def.MinValue, &def.MaxValue})
            if (text->size() > MaxFieldTextLength)
                db::DatabaseError("The default, minimum or maximum of field '" + def.Name() + "' is longer than " +
                                      std::to_string(MaxFieldTextLength) + " characters",
                                  this);
    }
    const int indexCount = FIndexDefs.Count();
    // Stays -1 when no index is primary; the tests below rely on that.
    int primary = -1;
    for (int i = 0; i < indexCount; ++i) {
        if (!FIndexDefs.Items(i)->Options().Contains(db::ixPrimary))
            continue;
        if (primary >= 0)
            db::DatabaseError("Only one primary index allowed per table", this);
        primary = i;
    }
    // The primary index has a slot of its own and doesn't count towards the limit: five
    // definitions with one primary make four secondary indexes.
    const size_t secondaryCount = static_cast<size_t>(indexCount - (primary >= 0 ? 1 : 0));
    if (secondaryCount > MaxSecondaryIndexes)
        LimitError("Too many secondary indexes", secondaryCount, MaxSecondaryIndexes, this);
    // Checked here because building a definition would quietly drop the surplus fields and create
    // an index with a shorter key.
    for (int i = 0; i < indexCount; ++i)
        CheckKeyFieldCount(FIndexDefs.Items(i)->Fields(), this);
    CheckKeyFieldCount(NewTextIndexFields, this);

    // Numbers: a new table's fields in order; an altered table's keep theirs
    // and new ones follow the highest.
    if (Alter) {
        // A FieldNo of 0 marks a field as new. Numbers 1, 0, 5, 0 become 1, 6, 5, 7: the fields
        // that have a number keep it, whatever their position in the list.
        int highest = 0;
        for (size_t i = 0; i < fieldCount; ++i)
            highest = std::max(highest, FFieldDefs.Items(static_cast<int>(i))->FieldNo());
        for (size_t i = 0; i < fieldCount; ++i) {
            TDUVUZOFieldDef &def = *FFieldDefs.Items(static_cast<int>(i));
            if (def.FieldNo() == 0)
                def.SetFieldNo(++highest);
        }
    } else {
        // Numbers start at 1 and overwrite what the definitions held, for instance numbers taken
        // over from field components.
        for (size_t i = 0; i < fieldCount; ++i)
            FFieldDefs.Items(static_cast<int>(i))->SetFieldNo(static_cast<int>(i) + 1);
    }
    // Moves the primary definition to the front and shifts those before it back by one, so that it
    // lands in slot 0 below. From here on primary only tells whether there is one; it is no longer
    // a position.
    if (primary > 0)
        FIndexDefs.Items(primary)->SetIndex(0);

    std::vector<TFieldDefinition> fields;
    fields.reserve(fieldCount);
    for (size_t i = 0; i < fieldCount; ++i)
        fields.push_back(BuildFieldDefinition(*FFieldDefs.Items(static_cast<int>(i))));
    // The braces give every slot its default value, so slots that are not filled below describe no
    // index.
    TIndexDefinitions indexes{};
    // The full-text slot is filled even when NewTextIndexFields is empty; the definition then has
    // its name but gets no key fields.
    indexes[FullTextIndexPos] =
        BuildIndexDefinition(FFieldDefs, FullTextIndexName, NewTextIndexFields, {}, {}, icFull, true);
    // Slot 0 is kept for the primary index. Three definitions with a primary go to slots 0, 1 and
    // 2; three without one go to 1, 2 and 3, and slot 0 stays at its default.
    const int first = primary >= 0 ? 0 : 1;
    for (int i = 0; i < indexCount; ++i) {
        const TDUVUZOIndexDef &def = *FIndexDefs.Items(i);
        indexes[static_cast<size_t>(first + i)] =
            BuildIndexDefinition(FFieldDefs, def.Name(), def.Fields(), def.Options(), def.DescFields(), def.Compression,
                                 def.NoKeyStatistics);
    }
    const TCharSet space = StringToCharSet(NewTextIndexSpaceChars);
    const TCharSet include = StringToCharSet(NewTextIndexIncludeChars);

    WithMaintenanceCursor(dbfTable, false, true, false, [&](TDataCursor &cursor) {
        // Overrides the table's FReadOnly, which WithMaintenanceCursor has just copied to this
        // cursor, because creating and altering have to write.
        cursor.SetReadOnly(false);
        if (!Alter) {
            cursor.CreateTable(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted, NewPassword,
                               NewDescription, NewIndexPageSize, NewBlobBlockSize, NewLastAutoIncValue,
                               NewTextIndexStopWords, space, include, false, fields,
                               static_cast<uint8_t>(secondaryCount), indexes, false);
            return;
        }
        // Lives only as long as this body, so the events are gone before the cursor is closed.
        TCursorEvents events(cursor, *this);
        const bool progress = events.Progress(OnAlterProgress);
        const bool dataLost = events.DataLost(OnDataLost);
        cursor.AlterTable(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted, NewPassword,
                          NewDescription, NewIndexPageSize, NewBlobBlockSize, NewLastAutoIncValue,
                          NewTextIndexStopWords, space, include, SuppressBackups, progress, dataLost, fields,
                          static_cast<uint8_t>(secondaryCount), indexes);
    });
    // Reached only on success. The lists are marked as out of date so that they are read from the
    // table again; AddIndex, for one, tests Updated before it uses the field definitions.
    FFieldDefs.SetUpdated(false);
    FIndexDefs.SetUpdated(false);
}

// ---- indexes ----

TDUVUZOTable::TShownPlace TDUVUZOTable::ShownPlace() {
    // Needs an open cursor, since the handle is used unchecked. The place must be taken before the
    // indexes change, as it holds the key layout that ReturnToNamedIndex compares with the new
    // one.
    TDataCursor &cursor = *Handle();
    return {cursor.GetIndexDefinition(cursor.IndexPos()), GetBookmark(), cursor.RangeInEffect()};
}

// Selects the index again after the indexes have changed, then takes one of two ways: with the
// same key layout the range and the record are restored, with another layout the old keys are
// discarded and the dataset is synchronised afresh.
void TDUVUZOTable::ReturnToNamedIndex(const TShownPlace &Place) {
    TDataCursor &cursor = *Handle();
    // The index the table names may have moved to another position, or gone;
    // a field list finds its index among those there are now.
    std::string name;
    // With FFieldsIndex set, FIndexName holds a list of fields instead of an index name. The
    // definitions are read from the cursor first, so that an index just deleted is not found and
    // one just added is.
    if (FFieldsIndex && !FIndexName.empty()) {
        FillIndexDefs(cursor);
        if (const TDUVUZOIndexDef *def = FIndexDefs.GetIndexForFields(FIndexName, false))
            name = def->Name();
        else
            FIndexName.clear();
    } else if (!FIndexName.empty()) {
        if (cursor.IndexExists(FIndexName))
            name = FIndexName;
        else
            FIndexName.clear();
    }
    // Without a name there is no field list either, so the flag must not outlive it.
    if (FIndexName.empty())
        FFieldsIndex = false;
    cursor.SetIndexName(name);
    // A bookmark is a key: it finds the record again only in an index whose
    // keys are built as before (not in a primary index that replaced another).
    const TIndexDefinition &now = cursor.GetIndexDefinition(cursor.IndexPos());
    // Neither the index's name nor its position is compared, so an index that only moved to
    // another position still counts as the same.
    const bool sameKeys = now.KeySize == Place.Index.KeySize && now.KeyFieldCount == Place.Index.KeyFieldCount &&
                          now.KeyFields == Place.Index.KeyFields && now.KeyUnique == Place.Index.KeyUnique &&
                          now.KeyDescending == Place.Index.KeyDescending &&
                          now.KeyDescendingFields == Place.Index.KeyDescendingFields &&
                          now.KeyCaseInsensitive == Place.Index.KeyCaseInsensitive;
    if (!sameKeys) {
        // These buffers hold keys laid out for the previous index and would be misread in the new
        // one. An earlier range is therefore dropped, and only a master's range is applied again.
        for (int i = kiRangeStart; i <= kiCurRangeEnd; ++i)
            ClearKeyBuffer(i);
        FollowCursorIndex();
        ApplyMasterRange();
        ContentChanged();
        CursorPosChanged();
        Resync(false, false);
        return;
    }
    // The index was selected anew, so the range is set again from the current range buffers. A
    // bound whose buffer was not modified is passed as null. The two vectors own the key bytes and
    // must live until SetRange returns.
    if (Place.Ranged && !FKeyBuffers[kiCurRangeStart].empty()) {
        const std::vector<std::uint8_t> start = KeyOf(kiCurRangeStart), end = KeyOf(kiCurRangeEnd);
        cursor.SetRange(true, KeyHeader(kiCurRangeStart).Modified ? start.data() : nullptr,
                        KeyHeader(kiCurRangeStart).FieldCount, KeyHeader(kiCurRangeEnd).Modified ? end.data() : nullptr,
                        KeyHeader(kiCurRangeEnd).FieldCount);
    }
    // Comes after the range, so that finding the record is the last step that positions the
    // cursor. An empty bookmark means there was no record to return to.
    if (!Place.Bookmark.empty())
        cursor.SetToBookmark(Place.Bookmark, false);
    FollowCursorIndex();
}

// Wraps each change to the indexes. A closed table needs only a cursor; an open one must also have
// its index, range and record restored afterwards, whether Body succeeds or throws.
void TDUVUZOTable::MaintainIndexes(const std::function<void(TDataCursor &)> &Body) {
    // Declared first, so it runs last on every way out. ReturnToNamedIndex may fill the index
    // definitions, and they must still end up marked as out of date.
    rtl::TAtExit outdated([this] { FIndexDefs.SetUpdated(false); });
    if (!Active()) {
        WithMaintenanceCursor(dbfIndexList, true, true, true, Body);
        return;
    }
    // An edit in progress is settled before the place is recorded, so the bookmark is taken in
    // browse mode.
    CheckBrowseMode();
    const TShownPlace place = ShownPlace();
    try {
        WithMaintenanceCursor(dbfIndexList, true, true, true, [&](TDataCursor &cursor) {
            // Told to the dataset before Body runs, because Body may move the cursor and then
            // fail.
            CursorPosChanged();
            Body(cursor);
        });
    } catch (...) {
        // Body may have changed the index or moved the cursor before it failed, so the open table
        // is put back in order before the error goes on.
        ReturnToNamedIndex(place);
        throw;
    }
    ReturnToNamedIndex(place);
}

// The definition is built before any cursor is involved, so a key with too many fields is refused
// while the table is still untouched.
void TDUVUZOTable::AddIndex(const std::string &Name, const std::string &Fields, db::TIndexOptions Options,
                            const std::string &DescFields, TIndexCompression Compression, bool NoKeyStatistics) {
    CheckKeyFieldCount(Fields, this);
    // Field names can be turned into numbers only with current definitions.
    if (!FFieldDefs.Updated())
        InitFieldDefs();
    // A descending index without DescFields descends on all its fields: Fields "City;Name" flags
    // both. With DescFields "Name" only Name is flagged, though KeyDescending is set in either
    // case.
    const std::string descending = Options.Contains(db::ixDescending) && DescFields.empty() ? Fields : DescFields;
    const TIndexDefinition definition =
        BuildIndexDefinition(FFieldDefs, Name, Fields, Options, descending, Compression, NoKeyStatistics);
    MaintainIndexes([&](TDataCursor &cursor) {
        TCursorEvents events(cursor, *this);
        const bool progress = events.Progress(OnIndexProgress);
        const bool dataLost = events.DataLost(OnDataLost);
        if (Options.Contains(db::ixPrimary))
            cursor.AddPrimaryIndex(definition, false, progress, dataLost);
        else
            cursor.AddSecondaryIndex(definition, false, progress, dataLost);
    });
}

// Deleting the index an open table is using is allowed for: ReturnToNamedIndex then finds it gone
// and clears FIndexName.
void TDUVUZOTable::DeleteIndex(const std::string &Name) {
    MaintainIndexes([&](TDataCursor &cursor) { cursor.DeleteIndex(Name); });
}

void TDUVUZOTable::DeleteAllIndexes() {
    MaintainIndexes([](TDataCursor &cursor) { cursor.DeleteAllIndexes(); });
}

// ---- whole tables ----

void TDUVUZOTable::EmptyTable() {
    if (Active())
        CheckBrowseMode();
    // An open table is emptied through its own cursor, a closed one through a temporary exclusive
    // cursor.
    WithMaintenanceCursor(dbfTable, true, true, true, [](TDataCursor &cursor) { cursor.EmptyTable(); });
    // The records shown are gone: the dataset starts again.
    if (Active()) {
        CursorPosChanged();
        First();
    }
}

// The table must be closed, and the temporary cursor is not opened either, only given the name.
void TDUVUZOTable::DeleteTable() {
    CheckInactive();
    WithMaintenanceCursor(dbfTable, false, true, false, [](TDataCursor &cursor) { cursor.DeleteTable(); });
}

void TDUVUZOTable::RenameTable(const std::string &NewTableName) {
    CheckInactive();
    std::string name = NewTableName;
    WithMaintenanceCursor(dbfTable, false, true, false, [&](TDataCursor &cursor) { cursor.RenameTable(name); });
    // Changed only once the cursor has renamed the table, so after a failure the component still
    // names the old one.
    FTableName = name;
    NamesChanging();
    DataEvent(db::dePropertyChange);
}

void TDUVUZOTable::OptimizeTable(const std::string &OptimizeIndexName, bool SuppressBackups) {
    CheckInactive();
    std::string index = OptimizeIndexName;
    WithMaintenanceCursor(dbfTable, false, true, false, [&](TDataCursor &cursor) {
        TCursorEvents events(cursor, *this);
        cursor.OptimizeTable(index, SuppressBackups, events.Progress(OnOptimizeProgress));
    });
}

// Verifying uses the cursor's RepairTable as well: its first argument is true here and false in
// RepairTable below. An exception leaves no result.
bool TDUVUZOTable::VerifyTable() {
    CheckInactive();
    bool sound = false;
    WithMaintenanceCursor(dbfTable, false, true, false, [&](TDataCursor &cursor) {
        TCursorEvents events(cursor, *this);
        const bool progress = events.SteppedProgress(OnVerifyProgress);
        const bool log = events.Log(OnVerifyLog);
        sound = cursor.RepairTable(true, false, progress, log, false, false);
    });
    return sound;
}

// ForceIndexRebuild is passed straight to the cursor; VerifyTable always passes false in that
// place.
bool TDUVUZOTable::RepairTable(bool ForceIndexRebuild) {
    CheckInactive();
    bool sound = false;
    WithMaintenanceCursor(dbfTable, false, true, false, [&](TDataCursor &cursor) {
        TCursorEvents events(cursor, *this);
        const bool progress = events.SteppedProgress(OnRepairProgress);
        const bool log = events.Log(OnRepairLog);
        sound = cursor.RepairTable(false, false, progress, log, ForceIndexRebuild, false);
    });
    return sound;
}

// Unlike verifying and repairing, this returns no verdict; the caller learns of a failure only
// through an exception.
void TDUVUZOTable::UpgradeTable() {
    CheckInactive();
    WithMaintenanceCursor(dbfTable, false, true, false, [&](TDataCursor &cursor) {
        TCursorEvents events(cursor, *this);
        const bool progress = events.SteppedProgress(OnUpgradeProgress);
        const bool log = events.Log(OnUpgradeLog);
        cursor.UpgradeTable(progress, log);
    });
}

// The table may stay open while it is copied: its own cursor is used then, otherwise a temporary
// one opened without exclusive access.
void TDUVUZOTable::CopyTable(const std::string &NewDatabaseName, const std::string &NewTableName) {
    std::string database = NewDatabaseName, table = NewTableName;
    WithMaintenanceCursor(dbfTable, true, false, true, [&](TDataCursor &cursor) {
        TCursorEvents events(cursor, *this);
        cursor.CopyTable(database, table, true, events.Progress(OnCopyProgress));
    });
}

// ---- header and full-text properties ----

std::string TDUVUZOTable::VersionNum() {
    // The header properties work alike: ReadHeader is given the cursor's getter and nothing is
    // stored in this component.
    return ReadHeader(&TDataCursor::VersionNum);
}
std::uint16_t TDUVUZOTable::UserMajorVersion() {
    return ReadHeader(&TDataCursor::UserMajorVersion);
}
std::uint16_t TDUVUZOTable::UserMinorVersion() {
    return ReadHeader(&TDataCursor::UserMinorVersion);
}
std::int32_t TDUVUZOTable::LocaleID() {
    return ReadHeader(&TDataCursor::LocaleID);
}
bool TDUVUZOTable::Encrypted() {
    return ReadHeader(&TDataCursor::Encrypted);
}
std::string TDUVUZOTable::Password() {
    return ReadHeader(&TDataCursor::Password);
}
std::string TDUVUZOTable::Description() {
    return ReadHeader(&TDataCursor::Description);
}
double TDUVUZOTable::LastUpdated() {
    return ReadHeader(&TDataCursor::LastUpdated);
}
std::int32_t TDUVUZOTable::IndexPageSize() {
    return ReadHeader(&TDataCursor::IndexPageSize);
}
std::int32_t TDUVUZOTable::BlobBlockSize() {
    return ReadHeader(&TDataCursor::BlobBlockSize);
}
std::int32_t TDUVUZOTable::LastAutoIncValue() {
    return ReadHeader(&TDataCursor::LastAutoIncID);
}

// The list is read again on each call into FTextIndexStopWords, and a reference to that member is
// returned. A reference kept from an earlier call therefore shows the new content, and is valid
// only as long as the table component.
const TLocaleStringList &TDUVUZOTable::TextIndexStopWords() {
    WithMaintenanceCursor(dbfTable, true, false, true,
                          [this](TDataCursor &cursor) { FTextIndexStopWords = cursor.GetTextStopWords(); });
    return FTextIndexStopWords;
}

// The text is rebuilt from a character set, so it need not repeat the order or the duplicates of
// the string given to CreateTable or AlterTable.
std::string TDUVUZOTable::TextIndexSpaceChars() {
    std::string text;
    WithMaintenanceCursor(dbfTable, true, false, true,
                          [&](TDataCursor &cursor) { text = CharSetToString(cursor.GetTextSpaceChars()); });
    return text;
}

std::string TDUVUZOTable::TextIndexIncludeChars() {
    std::string text;
    WithMaintenanceCursor(dbfTable, true, false, true,
                          [&](TDataCursor &cursor) { text = CharSetToString(cursor.GetTextIncludeChars()); });
    return text;
}

} // namespace engine
