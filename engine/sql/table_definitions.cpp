// The field and index definitions of CREATE TABLE, CREATE INDEX and ALTER
// TABLE, built from the parsed column and index items. ALTER TABLE reads the
// table's current definitions and merges its changes into them.
#include <algorithm>

#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/sql_messages.h"
#include "engine/storage/tables/data_header.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

namespace {

// Longer text is shortened to its first Length characters without an error, and shorter text comes
// back whole.
std::string Cut(std::string_view Text, std::size_t Length) {
    return std::string(Text.substr(0, Length));
}

// The values a column item gives its definition.
void FillFieldDefinition(TFieldDefinition &Definition, const TCreateField &Field) {
    Definition.FieldName = Cut(Field.FFieldName, MaxFieldNameLength);
    Definition.Description = Cut(Field.FDescription, MaxDescriptionLength);
    Definition.DataType = Field.FDataType;
    Definition.SubType = Field.FSubType;
    Definition.Length = Field.FLength;
    Definition.Decimals = Field.FDecimals;
    Definition.Required = Field.FRequired;
    Definition.CharCase = Field.FCharCase;
    Definition.Minimum = Cut(Field.FMinimumValue, MaxFieldTextLength);
    Definition.Maximum = Cut(Field.FMaximumValue, MaxFieldTextLength);
    Definition.Default = Cut(Field.FDefaultValue, MaxFieldTextLength);
    Definition.Compression = Field.FCompression;
    // FieldNum is left alone here: CREATE TABLE keeps the number AddFieldDefinition gave, and
    // ALTER TABLE sets its own afterwards.
    Definition.ExpressionField = false;
}

// Where a column item stands in the statement.
std::int32_t ItemLine(const TCreateField &Field) {
    // An item without tokens gets 0, the same position that is passed for definitions copied from
    // an existing table.
    return Field.FExpressionTokens != nullptr ? Field.FExpressionTokens->FLine : 0;
}

std::int32_t ItemColumn(const TCreateField &Field) {
    return Field.FExpressionTokens != nullptr ? Field.FExpressionTokens->FColumn : 0;
}

} // namespace

// Runs first in each of the three Prepare methods, so that preparing again starts from empty lists
// instead of adding to the earlier definitions.
void TDataQuery::FreeDefinitions() {
    FFieldDefinitions.clear();
    for (auto &entry : FIndexDefinitions)
        entry.reset();
    FIndexCount = 0;
}

// Turns a key column's name into the FieldNum that the index definition stores. The statement's
// columns are searched first, so a real column called RecordID or RecordHash wins over the
// built-in key field of that name. FFieldDefinitions must therefore be complete, with its final
// numbers, before an index is built.
std::uint16_t TDataQuery::ResolveKeyField(const TCreateIndexField &Field, const TCreateIndex &Index) {
    for (const auto &definition : FFieldDefinitions)
        if (SameDefinitionName(definition->FieldName, Field.FFieldName))
            return definition->FieldNum;
    if (SameDefinitionName(Field.FFieldName, "RecordID"))
        return RecordIDKeyField;
    if (SameDefinitionName(Field.FFieldName, "RecordHash"))
        return RecordHashKeyField;
    if (Field.FExpressionTokens != nullptr)
        Verifier().ExpectedTokenTypesError(Field.FExpressionTokens.get(), {etFIELD});
    // A column's own PRIMARY KEY or UNIQUE names the column it stands on, so
    // this is reached only for a column that went before the key was built.
    LimitError(std::string(sqltext::ExpectedStart) + "column name", Index.FLine, Index.FColumn);
}

// Overwrites the whole definition, so nothing of an earlier key survives when ALTER TABLE builds a
// new primary key over the old one. Key fields are added in the order in which the statement lists
// them.
void TDataQuery::BuildIndexDefinition(TIndexDefinition &Definition, const TCreateIndex &Index) {
    Definition = TIndexDefinition{};
    Definition.IndexName = Cut(Index.FIndexName, MaxIndexNameLength);
    Definition.KeyUnique = Index.FUnique;
    Definition.KeyCaseInsensitive = Index.FCaseInsensitive;
    Definition.KeyCompressionType = Index.FCompressionLevel;
    Definition.NoKeyStatistics = Index.FNoKeyStats;
    for (const auto &field : Index.FFieldsList) {
        // An error about a key column points at the column's own token where there is one, else at
        // the start of the index clause.
        const std::int32_t line = field->FExpressionTokens != nullptr ? field->FExpressionTokens->FLine : Index.FLine;
        const std::int32_t column =
            field->FExpressionTokens != nullptr ? field->FExpressionTokens->FColumn : Index.FColumn;
        AddIndexKeyField(Definition, ResolveKeyField(*field, Index), field->FDescending, line, column);
        // One descending column is enough to mark the whole key: for (A, B DESC) B alone is added
        // as descending, yet KeyDescending becomes true.
        if (field->FDescending)
            Definition.KeyDescending = true;
    }
}

// Callers check FCreateTextIndex for null first. The position is read straight from the field's
// tokens, so each field in the list must carry them. An empty field list leaves a text index
// definition without key fields.
void TDataQuery::BuildTextIndexDefinition() {
    TIndexDefinition &text = TextIndexDefinition();
    text = TIndexDefinition{};
    text.IndexName = FullTextIndexName;
    text.KeyCompressionType = icFull;
    text.NoKeyStatistics = true;
    for (const auto &field : FCreateTextIndex->FFieldsList)
        AddIndexKeyField(text, ResolveKeyField(*field, *FCreateTextIndex), false, field->FExpressionTokens->FLine,
                         field->FExpressionTokens->FColumn);
}

// CREATE TABLE ----------------------------------------------------------------------------

void TDataQuery::PrepareCreateTable() {
    // The columns have to be defined before the indexes, because ResolveKeyField looks key columns
    // up among them.
    FreeDefinitions();
    OpenResultTable();
    for (const auto &field : FCreateFields) {
        TFieldDefinition &definition = AddFieldDefinition(ItemLine(*field), ItemColumn(*field));
        FillFieldDefinition(definition, *field);
        // The parsed item learns its number too, so that item and definition can be matched by
        // number later.
        field->FFieldNum = definition.FieldNum;
    }
    // The first index declared is the primary one, whatever its kind.
    bool primary = true;
    for (const auto &index : FCreateIndexes) {
        BuildIndexDefinition(AddIndexDefinition(primary, index->FLine, index->FColumn), *index);
        primary = false;
    }
    // Still true only if the statement declared no index at all. The table then gets the automatic
    // primary index, so there is a primary definition in either case.
    if (primary)
        AddIndexDefinition(true, 0, 0) = MakeAutoPrimaryIndexDefinition();
    // Reset even without a TEXT INDEX clause, so that the text definition is blank rather than
    // left over from an earlier preparation.
    TextIndexDefinition() = TIndexDefinition{};
    if (FCreateTextIndex != nullptr)
        BuildTextIndexDefinition();
}

// CREATE INDEX ----------------------------------------------------------------------------

void TDataQuery::PrepareCreateIndex() {
    FreeDefinitions();
    OpenResultTable();
    // Shared: the definitions are only read, and another user may hold the
    // table open while an index that exists already is asked for again.
    TDataCursor &table = *FResultTable;
    table.SetSystemOpen(true);
    table.SetExclusive(false);
    table.OpenCursor();
    // Set up once the cursor is open, so it also closes the table when building the index
    // definition below raises an error.
    rtl::TAtExit close([&table] {
        table.CloseCursor(false);
        table.SetSystemOpen(false);
    });
    // Positions count from 1. Copying a definition also copies the table's own FieldNum, which the
    // next loop replaces by the position: fields numbered 1, 3, 4 become 1, 2, 3.
    for (std::uint16_t pos = 1; pos <= table.FieldCount(); ++pos)
        AddFieldDefinition(0, 0) = *table.GetPhysicalFieldDefinitionByPos(pos);
    // Key fields are numbered by the table's field positions.
    for (std::size_t i = 0; i < FFieldDefinitions.size(); ++i)
        FFieldDefinitions[i]->FieldNum = static_cast<std::uint16_t>(i + 1);
    const TCreateIndex &index = *FCreateIndexes.front();
    // The table's existing indexes are not loaded. The new one is entered as the primary
    // definition just to have a place; ExecuteCreateIndex takes it from
    // FIndexDefinitions[FIndexCount] and adds it to the table as a secondary index.
    BuildIndexDefinition(AddIndexDefinition(true, index.FLine, index.FColumn), index);
}

// ALTER TABLE -----------------------------------------------------------------------------

void TDataQuery::PrepareAlterTable() {
    FreeDefinitions();
    OpenResultTable();
    TDataCursor &table = *FResultTable;
    // Leaves FFieldDefinitions empty, which is how ExecuteAlterTable knows there is nothing to
    // apply. The check needs the cursor from OpenResultTable, so it cannot come earlier.
    if (SkipMissingTable())
        return;
    table.SetSystemOpen(true);
    table.SetExclusive(true);
    table.OpenCursor();
    rtl::TAtExit close([&table] {
        table.CloseCursor(false);
        table.SetSystemOpen(false);
    });

    // Table properties: the statement's, or the table's own.
    auto property = [this](bool Set, auto &Value, auto Current) {
        // A property named in the statement counts as a change even if its value equals the
        // current one. The others are filled from the table because AlterTable is handed the full
        // set, not just the differences.
        if (Set)
            FStructureAltered = true;
        else
            Value = Current;
    };
    property(FEncryptedSet, FEncrypted, table.Encrypted());
    // The password goes with the encryption setting: when the statement is silent about
    // encryption, the table's own password has to be kept along with the flag.
    if (!FEncryptedSet)
        FEncryptionPassword = table.Password();
    property(FLocaleIDSet, FLocaleID, table.LocaleID());
    property(FIndexPageSizeSet, FIndexPageSize, table.IndexPageSize());
    property(FBlobBlockSizeSet, FBlobBlockSize, table.BlobBlockSize());
    property(FDescriptionSet, FDescription, table.Description());
    property(FUserMajorVersionSet, FUserMajorVersion, table.UserMajorVersion());
    property(FUserMinorVersionSet, FUserMinorVersion, table.UserMinorVersion());
    // The table's current text settings are not read here. If none of the three is given,
    // ExecuteAlterTable passes a null word list and empty character sets.
    if (FStopWordsSet || FSpaceCharsSet || FIncludeCharsSet)
        FStructureAltered = true;

    // The highest field number in use, from which added columns are numbered. With fields 1, 2 and
    // 5 the first added column gets 6. Dropping field 5 in the same statement does not lower it,
    // so a dropped number is not handed to a new column.
    std::uint16_t highest = 0;
    for (std::uint16_t pos = 1; pos <= table.FieldCount(); ++pos) {
        TFieldDefinition &definition = AddFieldDefinition(0, 0);
        definition = *table.GetPhysicalFieldDefinitionByPos(pos);
        highest = std::max(highest, definition.FieldNum);
    }
    auto find = [this](std::string_view Name) {
        return std::find_if(FFieldDefinitions.begin(), FFieldDefinitions.end(),
                            [Name](const auto &Definition) { return SameDefinitionName(Definition->FieldName, Name); });
    };
    for (const auto &field : FCreateFields) {
        // Looked up afresh for each item, because adding, dropping and moving columns invalidate
        // iterators. It also means that items see the effect of earlier ones: a column dropped
        // first can be added again under the same name.
        auto found = find(field->FFieldName);
        if (field->FAddField) {
            if (found != FFieldDefinitions.end()) {
                if (field->FOnlyIfNotExists)
                    continue;
                Verifier().GeneralError(field->FExpressionTokens.get(), std::string(sqltext::DuplicateColumnStart) +
                                                                            field->FFieldName +
                                                                            std::string(sqltext::DuplicateColumnEnd));
            }
            FStructureAltered = true;
            TFieldDefinition &definition = AddFieldDefinition(ItemLine(*field), ItemColumn(*field));
            FillFieldDefinition(definition, *field);
            definition.FieldNum = ++highest;
            field->FFieldNum = definition.FieldNum;
            // The new definition stands last and is rotated into place. With A B C D, adding E AT
            // 2 gives A E B C D. Position 0 or one beyond the end leaves it last.
            if (field->FAtPos > 0 && field->FAtPos <= FFieldDefinitions.size())
                std::rotate(FFieldDefinitions.begin() + (field->FAtPos - 1), FFieldDefinitions.end() - 1,
                            FFieldDefinitions.end());
            continue;
        }
        if (found == FFieldDefinitions.end()) {
            if (field->FOnlyIfExists)
                continue;
            Verifier().ExpectedTokenTypesError(field->FExpressionTokens.get(), {etFIELD});
        }
        if (field->FDropField) {
            FStructureAltered = true;
            FFieldDefinitions.erase(found);
            continue;
        }
        // REDEFINE: a move to AT (beyond the end: to the end) is a change too.
        if (field->FAtPos > 0) {
            // AT counts from 1, the vector from 0. With A B C D, moving B to AT 4 has from 1 and
            // to 3 and gives A C D B; moving D to AT 2 has from 3 and to 1 and gives A D B C. AT 9
            // is limited to the last place, to 3.
            const std::size_t from = static_cast<std::size_t>(found - FFieldDefinitions.begin());
            const std::size_t to = std::min<std::size_t>(field->FAtPos, FFieldDefinitions.size()) - 1;
            if (from < to)
                std::rotate(FFieldDefinitions.begin() + from, FFieldDefinitions.begin() + from + 1,
                            FFieldDefinitions.begin() + to + 1);
            else if (to < from)
                std::rotate(FFieldDefinitions.begin() + to, FFieldDefinitions.begin() + from,
                            FFieldDefinitions.begin() + from + 1);
            if (from != to)
                FStructureAltered = true;
            // The rotation moved the column, so the iterator must follow it before the attributes
            // below are changed.
            found = FFieldDefinitions.begin() + to;
        }
        TFieldDefinition &definition = **found;
        // A redefined column keeps its FieldNum through a move, a rename or a new type, so index
        // definitions that refer to it by number still match.
        field->FFieldNum = definition.FieldNum;
        auto change = [this](bool Set, auto &Value, auto New) {
            if (!Set)
                return;
            Value = New;
            FStructureAltered = true;
        };
        // dtUnknown means that no new type was given. The four type values are replaced together,
        // since length and decimals belong to the type they were written with.
        if (field->FDataType != dtUnknown) {
            definition.DataType = field->FDataType;
            definition.SubType = field->FSubType;
            definition.Length = field->FLength;
            definition.Decimals = field->FDecimals;
            FStructureAltered = true;
        }
        // Takes effect at once: later items of the same statement find the column under its new
        // name, no longer under the old one.
        change(!field->FNewFieldName.empty(), definition.FieldName, Cut(field->FNewFieldName, MaxFieldNameLength));
        change(field->FDescriptionSet, definition.Description, Cut(field->FDescription, MaxDescriptionLength));
        change(field->FCharCaseSet, definition.CharCase, field->FCharCase);
        change(field->FRequiredSet, definition.Required, field->FRequired);
        change(field->FDefaultValueSet, definition.Default, Cut(field->FDefaultValue, MaxFieldTextLength));
        change(field->FMinimumValueSet, definition.Minimum, Cut(field->FMinimumValue, MaxFieldTextLength));
        change(field->FMaximumValueSet, definition.Maximum, Cut(field->FMaximumValue, MaxFieldTextLength));
        change(field->FCompressionSet, definition.Compression, field->FCompression);
    }

    // IndexCount leaves out the primary index at position 0, hence the inclusive bound: a count of
    // 2 copies positions 0, 1 and 2.
    const std::uint8_t count = table.DataTable()->IndexCount();
    for (std::uint8_t pos = 0; pos <= count; ++pos)
        AddIndexDefinition(pos == 0, 0, 0) = table.GetIndexDefinition(pos);
    bool primaryDropped = false;
    for (const auto &index : FCreateIndexes) {
        FStructureAltered = true;
        TIndexDefinition &primary = *FIndexDefinitions[PrimaryIndexPos];
        if (index->FDropIndex) {
            // A dropped primary key is replaced by the automatic one, so the table is not left
            // without a primary definition.
            primary = MakeAutoPrimaryIndexDefinition();
            primaryDropped = true;
            continue;
        }
        // An added column's own UNIQUE is a new index named like it; its own
        // PRIMARY KEY adds a primary key.
        const bool columnKey = !index->FAddIndex && !index->FRedefineIndex;
        if (columnKey && index->FUnique) {
            BuildIndexDefinition(AddIndexDefinition(false, index->FLine, index->FColumn), *index);
            continue;
        }
        // GetAutoPrimaryIndex answers for the stored table, not for the definitions changed here.
        // primaryDropped is what lets DROP PRIMARY KEY followed by ADD PRIMARY KEY pass in one
        // statement. REDEFINE replaces the key in either case.
        if ((index->FAddIndex || columnKey) && !primaryDropped && !table.GetAutoPrimaryIndex())
            LimitError(sqltext::PrimaryIndexByAdd, index->FLine, index->FColumn);
        BuildIndexDefinition(primary, *index);
    }
    // The text index sits at its own position, outside the loop above. A TEXT INDEX clause
    // rebuilds it from the clause's columns alone; nothing is merged with the old list.
    TextIndexDefinition() = table.GetIndexDefinition(FullTextIndexPos);
    if (FCreateTextIndex != nullptr) {
        BuildTextIndexDefinition();
        FStructureAltered = true;
    }
}

} // namespace engine
