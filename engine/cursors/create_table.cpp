// Creating a table from its description, and the cursor's side of the
// definition rules: each check named after this cursor's database and table.
#include <algorithm>

#include "engine/cursors/data_cursor.h"
#include "engine/cursors/definition_rounding.h"
#include "engine/cursors/remote_cursor.h"

namespace engine {

// Creation runs in a fixed order: cursor state and definitions are checked, the directory creates
// the files, the cursor attaches itself to the new table to store the full-text parameters, and it
// ends either reopened or closed. A failure once the files exist goes through DropCreatedTable,
// and the first error still reaches the caller. RenumberFields instead works on an open table,
// bringing field numbers and the indexes' key fields back in line with field positions. The
// methods after it hand the definition rules to the engine functions of the same names, adding
// this cursor's names or its table's present fields where those are needed.
void TDataCursor::CreateTable(int32_t NewLocaleID, uint16_t NewUserMajorVersion, uint16_t NewUserMinorVersion,
                              bool NewEncrypted, std::string_view NewPassword, std::string_view NewDescription,
                              int32_t NewIndexPageSize, int32_t NewBlobBlockSize, int32_t NewLastAutoIncID,
                              const TLocaleStringList *NewTextStopWords, const TCharSet &NewTextSpaceChars,
                              const TCharSet &NewTextIncludeChars, bool Overwrite,
                              std::span<TFieldDefinition> NewFieldDefinitions, uint8_t NewIndexCount,
                              TIndexDefinitions &NewIndexDefinitions, bool LeaveOpen) {
    // These checks come before any change of state. The cursor must not be open, because
    // FDataTable and FIsOpen are overwritten further down.
    CheckTransaction();
    CheckExclusive();
    CheckNotReadOnly();
    CheckNotOpen();
    if (FTableName.empty())
        Raise(DUVUZO_OSENOENT);
    // The rounded sizes, not the caller's, are both checked and stored in the layout, so the two
    // cannot differ.
    const int32_t pageSize = RoundUpToEight(NewIndexPageSize);
    const int32_t blockSize = RoundUpToEight(NewBlobBlockSize);
    // The definitions are passed modifiable and the layout is built from the same arrays only
    // afterwards, so whatever the check changes in them reaches the new table.
    CheckTableDefinitions(NewEncrypted, NewPassword, NewLocaleID, pageSize, blockSize, NewFieldDefinitions,
                          NewIndexCount, NewIndexDefinitions);
    // Raised outside the try block below, so refusing an existing table never leads to dropping
    // it.
    if (!Overwrite && FDataDirectory.DataTableExists(FTableName, false, false))
        Raise(DUVUZO_TABLEEXISTS);

    // NewIndexCount leaves out the entry at the array's start, hence the + 1: a count of 2 spans
    // entries 0, 1 and 2. The full-text index has its own position and is passed separately.
    TTableLayout layout{.Fields = NewFieldDefinitions,
                        .Indexes = std::span<const TIndexDefinition>(NewIndexDefinitions.data(), NewIndexCount + 1u),
                        .TextIndex = NewIndexDefinitions[FullTextIndexPos],
                        .LocaleID = NewLocaleID,
                        .UserMajorVersion = NewUserMajorVersion,
                        .UserMinorVersion = NewUserMinorVersion,
                        .Description = std::string(NewDescription),
                        .Encrypted = NewEncrypted,
                        .Password = std::string(NewPassword),
                        .IndexPageSize = pageSize,
                        .BlobBlockSize = blockSize,
                        .LastAutoIncID = NewLastAutoIncID};
    // The directory refuses a table in use before it touches a file; from
    // here on the files are this call's.
    TDataTable *created = FDataDirectory.CreateDataTable(FTableName, FTemporary, layout);
    // The cursor is marked open by hand so that the steps below can work on the new table;
    // OpenCursor runs only at the end, if LeaveOpen asks for it.
    FDataTable = created;
    FIsOpen = true;
    try {
        // The server creates the table and its full-text parameters itself.
        if (FRemote) {
            FRemote->CreateTable(layout, NewTextStopWords, NewTextSpaceChars, NewTextIncludeChars, Overwrite);
        } else {
            TLocaleStringList stopWords;
            stopWords.SetLocaleID(NewLocaleID);
            TCharSet spaceChars;
            TCharSet includeChars;
            TDataEngine::GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
            // Null keeps the default stop words, while a list with no entries replaces them and
            // leaves none.
            if (NewTextStopWords != nullptr) {
                stopWords.Clear();
                for (int i = 0; i < NewTextStopWords->Count(); ++i)
                    stopWords.Add(NewTextStopWords->Strings(i));
            }
            // An empty character set means the default here, unlike an empty stop word list.
            if (!IsEmptyCharSet(NewTextSpaceChars))
                spaceChars = NewTextSpaceChars;
            if (!IsEmptyCharSet(NewTextIncludeChars))
                includeChars = NewTextIncludeChars;
            SetTextIndexParams(stopWords, spaceChars, includeChars);
            // What the cursor wrote over the new files reaches the disk
            // with them before the creation returns: a commit that did not
            // flush, left to the close, could lose the table to a power cut.
            if (created->DurableFiles())
                created->FlushBuffers(false, true, true, true, true);
        }
        // The hand-set flag is taken back so that OpenCursor starts from a cursor not marked open.
        // A failed reopening or close is still inside the try, so it drops the table too.
        if (LeaveOpen) {
            FIsOpen = false;
            OpenCursor(false, true);
        } else {
            CloseCursor(false);
        }
    } catch (...) {
        // A half-made table would meet the next try as one that exists.
        DropCreatedTable(created);
        throw;
    }
}

void TDataCursor::DropCreatedTable(TDataTable *Created) {
    try {
        CloseCursor(false);
    } catch (...) {
        // The table is dropped below all the same.
    }
    try {
        // A table whose close failed stays listed, unused, with its files
        // open: closing it again frees it.
        TDataTable *left = FDataDirectory.FindDataTable(FTableName);
        // Created may already have been freed by the close above, so it is only compared as an
        // address and the table is reached through what the directory lists. A table with users
        // left is not closed here.
        if (left == Created && left->UseCount() == 0)
            FDataDirectory.CloseDataTable(left, false, FResultSet, FSourceTable, FSystemOpen);
        FDataDirectory.DeleteDataTable(FTableName);
    } catch (...) {
        // The creation's own error is the one to report.
    }
}

void TDataCursor::RenumberFields() {
    TDataTable &table = OpenTable();
    // Both passes read this copy, which keeps the old numbers while the table's own definitions
    // are being rewritten.
    const std::vector<TFieldDefinition> fields = PhysicalFieldDefinitions();
    auto renumber = [&](int32_t Pos) {
        TIndexDefinition definition = table.GetIndexDefinition(Pos);
        // Key fields are mapped while the old numbers can still be looked up. With fields numbered
        // 1, 3 and 4, a key on field 4 becomes a key on 3, and only then are the fields renumbered
        // 1, 2 and 3.
        engine::MapKeyFieldsToPositions(DefinitionNames(), definition, fields);
        table.UpdateIndexDefinition(Pos, definition);
    };
    for (int32_t pos = PrimaryIndexPos; pos <= table.IndexCount(); ++pos)
        renumber(pos);
    // The loop's range stops at IndexCount, so the full-text index needs its own call.
    renumber(FullTextIndexPos);
    for (size_t i = 0; i < fields.size(); ++i) {
        TFieldDefinition field = fields[i];
        field.FieldNum = static_cast<uint16_t>(i + 1);
        table.UpdateFieldDefinitionByPos(static_cast<int32_t>(i + 1), field);
    }
    if (!FResultSet)
        BuildFieldDefinitions();
    // Key fields and field numbers agree again only now.
    LoadIndexLayout();
}

// Returns copies in position order, so later updates to the table do not alter them. A position
// without a definition is skipped; RenumberFields counts on there being no such gap when it takes
// entry i as position i + 1.
std::vector<TFieldDefinition> TDataCursor::PhysicalFieldDefinitions() const {
    TDataTable &table = OpenTable();
    std::vector<TFieldDefinition> fields;
    for (int32_t pos = 1; pos <= table.FieldCount(); ++pos)
        if (const TFieldDefinition *field = table.GetFieldDefinitionByPos(pos))
            fields.push_back(*field);
    return fields;
}

// The definition rules ------------------------------------------------------------------------

void TDataCursor::CheckTableDefinitions(bool NewEncrypted, std::string_view NewPassword, int32_t NewLocaleID,
                                        int32_t NewIndexPageSize, int32_t NewBlobBlockSize,
                                        std::span<TFieldDefinition> NewFieldDefinitions, uint8_t NewIndexCount,
                                        TIndexDefinitions &NewIndexDefinitions) {
    engine::CheckTableDefinitions(DefinitionNames(), NewEncrypted, NewPassword, NewLocaleID, NewIndexPageSize,
                                  NewBlobBlockSize, NewFieldDefinitions, NewIndexCount, NewIndexDefinitions);
}

void TDataCursor::CheckFieldDefinitions(bool AssignOffsets, bool AllowExpressionFields,
                                        std::span<TFieldDefinition> NewFieldDefinitions) {
    engine::CheckFieldDefinitions(DefinitionNames(), AssignOffsets, AllowExpressionFields, NewFieldDefinitions);
}

void TDataCursor::CheckIndexDefinitions(int32_t NewIndexPageSize, TIndexDefinitions &NewIndexDefinitions,
                                        uint8_t NewIndexCount, std::span<const TFieldDefinition> NewFieldDefinitions) {
    engine::CheckIndexDefinitions(DefinitionNames(), NewIndexPageSize, NewIndexDefinitions, NewIndexCount,
                                  NewFieldDefinitions);
}

int32_t TDataCursor::GetMaxPageSize(std::span<const TFieldDefinition> NewFieldDefinitions, uint8_t NewIndexCount,
                                    const TIndexDefinitions &NewIndexDefinitions) {
    // The engine:: prefix is essential: without it the member would find its own name first and
    // call itself without end.
    return engine::GetMaxPageSize(NewFieldDefinitions, NewIndexCount, NewIndexDefinitions);
}

bool TDataCursor::FieldDefinitionChanged(const TFieldDefinition &Old, const TFieldDefinition &New) {
    return engine::FieldDefinitionChanged(Old, New);
}

bool TDataCursor::IndexDefinitionChanged(const TIndexDefinition &Old, const TIndexDefinition &New,
                                         std::span<const TFieldDefinition> NewFieldDefinitions) {
    // The old definition is read against the table's fields as they stand now, the new one against
    // the caller's, so this must run before the table takes the new fields.
    return engine::IndexDefinitionChanged(DefinitionNames(), Old, New, PhysicalFieldDefinitions(), NewFieldDefinitions);
}

void TDataCursor::MapKeyFieldsToPositions(TIndexDefinition &Definition) {
    // Changes Definition in place. Each call copies the table's fields afresh, whereas
    // RenumberFields uses one copy for all its indexes.
    engine::MapKeyFieldsToPositions(DefinitionNames(), Definition, PhysicalFieldDefinitions());
}

} // namespace engine
