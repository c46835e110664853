// The result columns of a SELECT (stars expanded, names made unique, types
// and sizes fixed), its ORDER BY, GROUP BY and DISTINCT checks, whether an
// index of the driver table gives the wanted order, and the result table:
// where it goes, its layout and indexes, or the field mapping of a live
// result.
#include <algorithm>
#include <filesystem>

#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/sql_messages.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/text/locale_text.h"
#include "engine/storage/text/text_routines.h"
#include "platform/rtl/case_map.h"

namespace engine {

namespace {

// The largest string or byte value a result column holds, with the
// string's terminator.
constexpr std::int32_t MaxResultValueSize = 513;
// Byte values carry no terminator, hence one less than the 513 of a string.
constexpr std::int32_t MaxResultBytes = 512;
// An ORDER BY's keys before the appended RecordID.
constexpr std::size_t MaxOrderByKeys = MaxKeyFields - 1;

// Covers a column that is a calculation itself as well as an expression marked as an aggregate
// one.
bool IsAggregate(const TResultField &Field) {
    return Field.FCalculationType != rcNone || Field.FIsAggregateExpression;
}

// A calculation over "*" has a type other than rcNone, so it stays one column and is not expanded.
bool IsStar(const TResultField &Field) {
    return Field.FCalculationType == rcNone && !Field.FIsExpression && Field.FFieldName == "*";
}

// The name of a column that was given none. "Price" with rcSum becomes "Sum Of Price", and with
// rcNone stays "Price"; an empty base gives "Sum Of Expr" and "Expression".
std::string AutomaticName(std::string_view Base, TResultCalculation Kind) {
    struct TPrefix {
        TResultCalculation Kind;
        std::string_view Prefix;
    };
    static constexpr TPrefix prefixes[] = {
        {rcSum, "Sum Of "},     {rcRunSum, "Running Sum Of "}, {rcMin, "Min Of "},     {rcMax, "Max Of "},
        {rcAvg, "Average Of "}, {rcStdDev, "StdDev Of "},      {rcCount, "Count Of "}, {rcList, "List Of "},
    };
    for (const TPrefix &entry : prefixes)
        if (entry.Kind == Kind) {
            if (!Base.empty())
                return std::string(entry.Prefix) + std::string(Base);
            // An expression's list is named with a lower-case "of".
            return Kind == rcList ? "List of Expr" : std::string(entry.Prefix) + "Expr";
        }
    return Base.empty() ? "Expression" : std::string(Base);
}

// The last MaxFieldNameLength characters of a name.
std::string LastCharacters(std::string_view Name) {
    return std::string(Name.size() > MaxFieldNameLength ? Name.substr(Name.size() - MaxFieldNameLength) : Name);
}

} // namespace

// Cuts the name from its front until name and suffix fit in MaxFieldNameLength together, so the
// suffix that makes the name unique is never lost. With the suffix "_12" the last
// MaxFieldNameLength - 3 characters are kept. A suffix that fills the limit leaves nothing of the
// name.
std::string AppendNameSuffix(std::string_view Name, std::string_view Suffix) {
    const std::size_t room = MaxFieldNameLength > Suffix.size() ? MaxFieldNameLength - Suffix.size() : 0;
    const std::string_view kept = Name.size() > room ? Name.substr(Name.size() - room) : Name;
    return std::string(kept) + std::string(Suffix);
}

// RecordID and RecordHash count as taken from the start, whatever their case, because the result's
// indexes use key fields of these names. A column called RecordID thus comes out as RecordID_1.
bool TResultNames::Taken(const std::string &Name) const {
    return rtl::SameTextCp1252(Name, "RecordID") || rtl::SameTextCp1252(Name, "RecordHash") ||
           FNames.find(Name) != FNames.end();
}

// A name given in the statement wins over the automatic one, but gets a suffix too when it is
// taken. The counter is put on the first name each time, not on the last attempt: three columns
// Price become Price, Price_1 and Price_2.
std::string TDataQuery::MakeResultName(std::string_view BaseName, std::string_view AsName, const TResultField &Field,
                                       TResultNames &Taken) const {
    std::string first = !AsName.empty() ? LastCharacters(AsName) : AutomaticName(BaseName, Field.FCalculationType);
    // An automatic name may have grown past the limit through its prefix; a given one was cut
    // already.
    first = LastCharacters(first);
    std::string name = first;
    for (int counter = 1; Taken.Taken(name); ++counter)
        name = AppendNameSuffix(first, "_" + std::to_string(counter));
    // Recorded at once, so the next column sees it.
    Taken.Add(name);
    return name;
}

// Inserts one result field per visible column of the table, starting at Position, and moves
// Position behind the last one. Called with 2 for a table of three visible columns, it fills
// places 2, 3 and 4 and leaves 5.
void TDataQuery::ExpandAllColumns(TSourceTable &Table, std::size_t &Position, std::int32_t Line, std::int32_t Column) {
    TDataCursor &cursor = *Table.GetDataCursor();
    const std::uint16_t count = cursor.GetPhysicalFieldCount();
    for (std::uint16_t number = 1; number <= count; ++number) {
        const TFieldDefinition &definition = *cursor.GetPhysicalFieldDefinition(number);
        // A skipped column still uses up its number: FFieldNum is the physical number, not a count
        // of the visible columns.
        if (definition.Hidden)
            continue;
        auto field = std::make_unique<TResultField>(this);
        field->FSourceTable = &Table;
        field->FAliasName = Table.AliasName();
        field->FFieldName = definition.FieldName;
        field->FFieldNum = number;
        field->FExpressionLiteral = definition.FieldName;
        field->FDataType = definition.DataType;
        field->FSubType = definition.SubType;
        field->FDataSize = definition.DataSize;
        field->FDataDecimals = definition.DataDecimals;
        // An expanded column gets the token a written one would have, so TypeResultField can
        // verify it like the others.
        auto *token = new TExpToken();
        token->FTokenType = etFIELD;
        token->FSourceAlias = Table.AliasName();
        token->FFieldName = definition.FieldName;
        token->FDataType = definition.DataType;
        token->FSubType = definition.SubType;
        token->SetDataSize(definition.DataSize);
        // The star's own place, so an error in an expanded column points at the star in the text.
        token->FLine = Line;
        token->FColumn = Column;
        field->FExpressionTokens.reset(token);
        FResultFields.insert(FResultFields.begin() + static_cast<std::ptrdiff_t>(Position), std::move(field));
        ++Position;
    }
}

// Replaces each star where it stands, so the order of the SELECT list is kept. With A, *, B and a
// table of two columns, the star at index 1 gives way to two fields and the loop goes on at 3,
// with B. The loop header does not advance: either the branch for other columns or
// ExpandAllColumns does.
void TDataQuery::ExpandStars() {
    for (std::size_t i = 0; i < FResultFields.size();) {
        TResultField &star = *FResultFields[i];
        if (!IsStar(star)) {
            ++i;
            continue;
        }
        // Line and column are copied out here because the erase below frees the star together with
        // its token.
        TExpToken *node = star.FExpressionTokens.get();
        const std::int32_t line = node != nullptr ? node->FLine : 0;
        const std::int32_t column = node != nullptr ? node->FColumn : 0;
        // A star stands for several columns, so it cannot carry a name given in the statement.
        if (!star.FAutoResultName)
            Verifier().GeneralError(line, column,
                                    std::string(sqltext::InvalidColumnCorrelationName) + star.FResultName);
        std::vector<TSourceTable *> tables;
        // A star with an alias takes the columns of that table, a bare one those of all source
        // tables.
        if (!star.FAliasName.empty()) {
            TSourceTable *table = FindSourceTable(star.FAliasName);
            if (table == nullptr)
                Verifier().ExpectedExpressionError(node, sqltext::ColumnNameItem);
            tables.push_back(table);
        } else {
            for (const auto &table : FSourceTables)
                tables.push_back(table.get());
            // The tables may be held in another order than their columns are to appear in. Tables
            // of equal FOutputOrder keep the order they are held in.
            std::stable_sort(tables.begin(), tables.end(), [](const TSourceTable *A, const TSourceTable *B) {
                return A->FOutputOrder < B->FOutputOrder;
            });
        }
        // Removing the star first makes its index the place of the first expanded column.
        FResultFields.erase(FResultFields.begin() + static_cast<std::ptrdiff_t>(i));
        for (TSourceTable *table : tables)
            ExpandAllColumns(*table, i, line, column);
        // Tested after each star, so the error can name the star that passed the limit.
        if (FResultFields.size() > MaxFieldCount)
            Verifier().GeneralError(line, column, sqltext::MaxColumnsExceeded);
    }
}

// Verifies the column's tree and fills two sets of type fields from it: the FResult ones describe
// the value the column yields, the others the value that goes into a calculation. A field without
// a tree is left untyped.
void TDataQuery::TypeResultField(TResultField &Field) {
    TExpToken *tree = Field.FExpressionTokens.get();
    if (tree == nullptr)
        return;
    TExpressionVerifier &verifier = Verifier();
    // The verifier belongs to the statement and serves all its queries, so this query and its
    // column lookup are set before each use.
    verifier.SetQuery(this);
    verifier.SetFieldCallback(0, [this](std::uintptr_t, TExpToken *Token) { return QueryFieldCallback(Token); });
    verifier.VerifyExpression(tree, false, false);
    // A constant that still has no type after verification gives nothing to lay a column out by.
    if (tree->FTokenType == etCONST && tree->FDataType == dtUnknown)
        verifier.GeneralError(tree, sqltext::InvalidColumnExpression);
    // For a calculation the input is its first argument. Without an argument, or for any other
    // column, both sets describe the tree itself.
    const TExpToken *source = tree;
    if (Field.FCalculationType != rcNone && tree->ArgumentCount() > 0)
        source = tree->GetArgument(0);
    Field.FDataType = source->FDataType;
    Field.FSubType = source->FSubType;
    Field.FDataSize = source->DataSize();
    Field.FDataDecimals = source->FDataDecimals;
    Field.FResultDataType = tree->FDataType;
    Field.FResultSubType = tree->FSubType;
    Field.FResultDataSize = std::min(tree->DataSize(), MaxResultValueSize);
    Field.FResultDataDecimals = tree->FDataDecimals;
    if (Field.FResultDataType == dtBlob) {
        FHasBlobFields = true;
        if (Field.FIsExpression)
            FHasBlobExpressions = true;
    } else if (Field.FResultDataType == dtString && Field.FResultDataSize <= 1) {
        // A size of 0 or 1 has no room for a character beside the terminator and so says nothing
        // of the length. The column gets the full 513, which TypedDefinition turns into 512
        // characters.
        Field.FResultDataSize = MaxResultValueSize;
    } else if (Field.FResultDataType == dtBytes || Field.FResultDataType == dtVarBytes) {
        // Tests the tree's own size, since the result size was already cut to 513: a value of 600
        // bytes is refused, not shortened. A size of 0 is taken as unknown and becomes 512.
        if (tree->DataSize() > MaxResultBytes)
            verifier.GeneralError(tree, std::string(sqltext::MaxFieldSizeStart) + Field.FExpressionLiteral);
        if (Field.FResultDataSize == 0)
            Field.FResultDataSize = MaxResultBytes;
    }
}

// Fixes the list of columns in steps that build on each other: stars are expanded, hidden columns
// moved to the end, then each column is typed, resolved, numbered and named in its final place.
// The checks of the list as a whole come after the loop.
void TDataQuery::VerifyResultFields() {
    ExpandStars();
    // Hidden columns go last, after every visible one.
    std::stable_partition(FResultFields.begin(), FResultFields.end(),
                          [](const std::unique_ptr<TResultField> &Field) { return !Field->FIsHidden; });
    // Counts the columns still to be added to the result table as well, so the limit is met here,
    // where a place in the text can be reported, and not when the table is created.
    if (FResultFields.size() + ExtraHiddenColumns() > MaxFieldCount) {
        const TResultField &last = *FResultFields.back();
        const TExpToken *node = last.FExpressionTokens.get();
        Verifier().GeneralError(node != nullptr ? node->FLine : 0, node != nullptr ? node->FColumn : 0,
                                sqltext::MaxColumnsExceeded);
    }
    // These two look at visible columns alone, while the FContains flags set in the loop count
    // hidden ones too.
    const TResultField *firstAggregate = nullptr;
    bool plain = false;
    TResultNames taken;
    std::uint16_t position = 0;
    for (const auto &pointer : FResultFields) {
        TResultField &field = *pointer;
        TypeResultField(field);
        if (IsAggregate(field)) {
            FContainsCalcFields = true;
            if (firstAggregate == nullptr && !field.FIsHidden)
                firstAggregate = &field;
        } else {
            FContainsNonCalcFields = true;
            plain = plain || !field.FIsHidden;
        }
        // A plain column is looked up in the source tables. Its alias is then replaced by that of
        // the table found, so a column written without one carries it from here on.
        if (field.FCalculationType == rcNone && !field.FIsExpression) {
            std::uint16_t number = 0;
            TSourceTable *table = FindSourceField(field.FAliasName, field.FFieldName, number, false);
            if (table == nullptr)
                Verifier().ExpectedExpressionError(field.FExpressionTokens.get(), sqltext::ColumnNameItem);
            field.FSourceTable = table;
            field.FFieldNum = number;
            field.FAliasName = table->AliasName();
        }
        // Numbers start at 1 and follow the final order. They become the field numbers of the
        // result table and are what ORDER BY and GROUP BY items are turned into.
        field.FResultNum = ++position;
        // An empty base name makes AutomaticName fall back to its wording for expressions. Because
        // names are handed out in order, the first of two equal columns keeps the bare name.
        const bool expression = field.FIsExpression || (field.FCalculationType != rcNone && field.FFieldName.empty());
        field.FResultName =
            MakeResultName(expression ? std::string_view() : std::string_view(field.FFieldName),
                           field.FAutoResultName ? std::string_view() : field.FResultName, field, taken);
    }
    // SELECT Name, SUM(Price) without GROUP BY ends here: one column asks for a value per row, the
    // other for one over many rows. A hidden column on either side does not count.
    if (firstAggregate != nullptr && plain && FGroupByFields.empty()) {
        const TExpToken *node = firstAggregate->FExpressionTokens.get();
        Verifier().GeneralError(node->FLine, node->FColumn, sqltext::AggregateWithoutGroupBy);
    }
    if (FSubSelectType == stSubSelect && VisibleColumnCount() > 1) {
        // A parse error, at the second column.
        const TResultField *second = nullptr;
        // Hidden columns are numbered after the visible ones, so number 2 is the second visible
        // column.
        for (const auto &field : FResultFields)
            if (!field->FIsHidden && field->FResultNum == 2)
                second = field.get();
        const TExpToken *node = second != nullptr ? second->FExpressionTokens.get() : nullptr;
        // Without a token there is no place to report, so the error goes out without one.
        if (node == nullptr)
            ExecuteError(sqltext::InSubQueryColumns);
        Verifier().GeneralError(node->FLine, node->FColumn, sqltext::InSubQueryColumns);
    }
    // Runs when every column of this query has its type, number and name.
    VerifyMergeQueryColumns();
}

// Since hidden columns come last, the visible ones hold exactly the numbers from 1 to this count;
// VerifyKeyItems relies on that.
std::size_t TDataQuery::VisibleColumnCount() const {
    return static_cast<std::size_t>(
        std::count_if(FResultFields.begin(), FResultFields.end(), [](const auto &Field) { return !Field->FIsHidden; }));
}

// How many columns the result table needs beyond the listed ones: two for each average or standard
// deviation, and one in all when any merged query is an INTERSECT, however many there are. Two
// averages and an INTERSECT make 2 + 2 + 1 = 5.
std::size_t TDataQuery::ExtraHiddenColumns() const {
    std::size_t extra = 0;
    for (const auto &field : FResultFields) {
        if (field->FCalculationType == rcAvg || field->FCalculationType == rcStdDev)
            extra += 2;
    }
    for (const auto &query : FMergeQueries)
        if (query->FMergeType == mtIntersect || query->FMergeType == mtIntersectAll)
            return extra + 1;
    return extra;
}

// Goes by the numbers VerifyResultFields hands out, so it has to run after that. Gives nullptr
// when no column has the number.
TResultField *TDataQuery::ResultFieldByNumber(std::uint16_t Number) const {
    for (const auto &field : FResultFields)
        if (field->FResultNum == Number)
            return field.get();
    return nullptr;
}

// Checks the items of an ORDER BY or GROUP BY and leaves the number of a result column in each
// FFieldNum, whether the item was written as a number or as a name. Later steps use that number
// alone. It needs the numbers and types from VerifyResultFields.
template <typename Item>
void TDataQuery::VerifyKeyItems(std::vector<std::unique_ptr<Item>> &Items, std::size_t KeysThatFit,
                                std::string_view LimitStart, std::string_view BlobNumber, std::string_view BlobName) {
    const auto limit = std::min<std::size_t>(KeysThatFit, MaxFieldCount);
    if (Items.size() > limit) {
        // The first item beyond the limit, so with a limit of 3 the error points at the fourth.
        const TExpToken *node = Items[limit]->FExpressionTokens.get();
        Verifier().GeneralError(node != nullptr ? node->FLine : 0, node != nullptr ? node->FColumn : 0,
                                std::string(LimitStart) + std::to_string(limit) + std::string(sqltext::MaxColumnsEnd));
    }
    for (const auto &item : Items) {
        TExpToken *node = item->FExpressionTokens.get();
        std::uint16_t number = 0;
        // An item without a name was written as a column number.
        if (item->FFieldName.empty()) {
            number = item->FFieldNum;
            // Lets through visible columns only. It also guarantees that the lookup below finds a
            // column, whose type is read without a test for nullptr.
            if (number < 1 || number > VisibleColumnCount())
                Verifier().ExpectedExpressionError(node, sqltext::ColumnNumberItem);
            if (ResultFieldByNumber(number)->FResultDataType == dtBlob)
                Verifier().GeneralError(node, BlobNumber);
        } else {
            TResultField *field = FindResultField(false, item->FFieldName, number, item->FAliasName);
            if (field == nullptr)
                Verifier().ExpectedExpressionError(node, sqltext::ColumnNameItem);
            if (field->FResultDataType == dtBlob)
                Verifier().GeneralError(node, BlobName);
        }
        // Overwrites what was written with the column found, giving both forms of an item the same
        // meaning from here on.
        item->FFieldNum = number;
    }
}

// The limit is the number of columns a table may have, not that of key fields: an ORDER BY may be
// longer than an index key, and CreateResultTable then keys its first items.
void TDataQuery::VerifyOrderByFields() {
    VerifyKeyItems(FOrderByFields, MaxFieldCount, sqltext::MaxOrderByStart, sqltext::InvalidOrderByBlobNumber,
                   sqltext::InvalidOrderByBlobName);
}

// The "GroupBy" index made in CreateResultTable holds the grouping keys alone; it is the primary
// index, with RecordID behind the keys, that costs one key field.
void TDataQuery::VerifyGroupByFields() {
    // The primary index of an unordered grouped result repeats the grouping
    // keys and appends RecordID.
    VerifyKeyItems(FGroupByFields, FOrderedResult ? MaxKeyFields : MaxKeyFields - 1, sqltext::MaxGroupByStart,
                   sqltext::InvalidGroupByBlobNumber, sqltext::InvalidGroupByBlobName);
}

// The "Distinct" index has the record's hash as its single key, so the number of columns is not
// bound by the key fields of an index. Hidden columns are neither counted nor checked for BLOBs.
void TDataQuery::VerifyDistinctFields() {
    std::size_t count = 0;
    for (const auto &field : FResultFields) {
        if (field->FIsHidden)
            continue;
        if (++count > MaxFieldCount)
            Verifier().GeneralError(field->FExpressionTokens.get(), sqltext::MaxDistinctColumns);
        if (field->FResultDataType == dtBlob)
            Verifier().GeneralError(field->FExpressionTokens.get(), sqltext::InvalidDistinctBlob);
    }
}

// Describes the ORDER BY as an index of the driver table and looks for one that matches. Each way
// out before a match leaves FOrderByExistingIndex false.
void TDataQuery::FindOrderByIndex() {
    FOrderByExistingIndex = false;
    FOrderByIndexPos = 0;
    FOrderByContainsExpressions = false;
    if (FOrderByFields.empty() || FSourceTables.empty())
        return;
    TIndexDefinition wanted;
    wanted.KeyCaseInsensitive = FOrderByCaseInsensitive;
    for (const auto &item : FOrderByFields) {
        const TResultField *field = ResultFieldByNumber(item->FFieldNum);
        // An index of the driver can help only if every item is a plain column of that table; the
        // first other item ends the search.
        if (field == nullptr || field->FIsExpression || field->FCalculationType != rcNone ||
            field->FSourceTable != MasterSourceTable()) {
            // True for an expression or calculation, false for a plain column that merely belongs
            // to another table. Items behind this one are not looked at.
            FOrderByContainsExpressions = field == nullptr || field->FIsExpression || field->FCalculationType != rcNone;
            return;
        }
        if (wanted.KeyFieldCount >= MaxKeyFields)
            return;
        // The physical number in the driver table, not the result number, since it is compared
        // with that table's indexes.
        wanted.KeyFields[wanted.KeyFieldCount] = field->FFieldNum;
        wanted.KeyDescendingFields[wanted.KeyFieldCount] = item->FDescending;
        ++wanted.KeyFieldCount;
    }
    // Stands after the loop so that FOrderByContainsExpressions is set for merged queries too.
    // Their rows do not all come from this driver, so its index cannot order them.
    if (!FMergeQueries.empty())
        return;
    TDataCursor &driver = *MasterSourceTable()->GetDataCursor();
    TIndexHeader header;
    driver.GetIndexHeader(header);
    // Position 0 is the primary index and IndexCount counts the others, hence the "<=". The match
    // at the lowest position wins.
    for (std::uint8_t pos = 0; pos <= header.IndexCount; ++pos) {
        if (driver.CompareIndexDefinitions(wanted, driver.GetIndexDefinition(pos), FAutoOrderedResult, true)) {
            FOrderByExistingIndex = true;
            FOrderByIndexPos = pos;
            return;
        }
    }
}

// The result table ------------------------------------------------------------------------

void TDataQuery::OpenResultTable() {
    TDataSession &session = DataSession();
    const bool keepOpen = DataDirectory().KeepTablesOpen();
    std::string tableName;
    // A result without a name goes to the session's private database under a temporary name.
    if (FResultTableName.empty()) {
        FResultDataDirectory = session.OpenPrivateDataDirectory();
        const std::string &extension = FResultDataDirectory->DataEngine().DataExtension();
        tableName = ExtractBaseFileName(FResultDataDirectory->GetTempDataTableName(), extension);
        auto cursor = std::make_unique<TDataCursor>(*FResultDataDirectory);
        cursor->SetTableName(tableName);
        cursor->SetErrorTableName(std::string(sqltext::QueryTableStart) + tableName + ")");
        cursor->SetTemporary(true);
        // Set for temporary results alone. RemoveTempResultName goes by it, so a table named in
        // the statement is not deleted there.
        FTempResultName = tableName;
        SetResultTable(std::move(cursor));
        return;
    }
    const std::string name = ConvertSlashesToBackslashes(FResultTableName);
    const std::size_t split = name.find_last_of("/\\:");
    const std::string &extension = DataDirectory().DataEngine().DataExtension();
    tableName = ExtractBaseFileName(name, extension);
    const bool hasPath = split != std::string::npos || name.find('.') != std::string::npos;
    // Keeps the separator at its end: "Sales\Out" splits into "Sales\" and, as the table name,
    // "Out".
    const std::string location = split == std::string::npos ? std::string() : name.substr(0, split + 1);
    TDataDirectory &own = DataDirectory();
    if (session.IsServer()) {
        // On a server the part before the table name is a database's name and not a directory, so
        // the separator is trimmed. Without one the table goes to the statement's own database.
        FResultDataDirectory = OpenServerDatabase(session, hasPath ? TrimBackslashes(location) : own.Name(), keepOpen);
        // The target may be another database than the statement's, so the right is checked there
        // too.
        CheckRights(*FResultDataDirectory);
    } else if (hasPath ? IsMemoryDirectory(location) : own.InMemory()) {
        // Taken when the path names memory, or when no path is given and the statement's own
        // database is in memory.
        FResultDataDirectory = session.OpenDataDirectory("Memory", "", keepOpen);
    } else {
        FResultDataDirectory = session.OpenDataDirectory("", hasPath ? location : own.Directory(), keepOpen);
    }
    auto cursor = std::make_unique<TDataCursor>(*FResultDataDirectory);
    cursor->SetTableName(tableName);
    SetResultTable(std::move(cursor));
}

// Only server sessions check rights, and a kind of query that QueryKindRight has no right for
// passes without a check.
void TDataQuery::CheckRights(TDataDirectory &Database) {
    if (!DataSession().IsServer())
        return;
    if (const auto right = QueryKindRight(FQueryType))
        DataSession().DoCheckRights(&Database, static_cast<std::uint8_t>(*right));
}

namespace {

// Strips what a definition copied from a source table brings besides type and size. The result
// stores values as the query yields them, so defaults, limits, case changes and required values
// must not act on them again, and a computed source column becomes a stored one.
void BlankAttributes(TFieldDefinition &Definition) {
    Definition.ExpressionField = false;
    Definition.ExpressionTokens = nullptr;
    Definition.CharCase = fcNoChange;
    Definition.Required = false;
    Definition.Default.clear();
    Definition.Minimum.clear();
    Definition.Maximum.clear();
    Definition.Compression = 0;
}

// A column of the result type of an expression or aggregate.
void TypedDefinition(TFieldDefinition &Definition, std::uint8_t DataType, std::uint8_t SubType, std::int32_t Size,
                     std::uint8_t Decimals) {
    Definition.DataType = DataType;
    Definition.SubType = SubType;
    // Length matters for strings and bytes, Decimals for dtBCD. A string's size includes its
    // terminator: 513 gives a Length of 512, and a size of 0 or 1 still gives 1. Byte sizes are
    // taken as they are.
    Definition.Length = 0;
    Definition.Decimals = 0;
    if (DataType == dtString)
        Definition.Length = static_cast<std::uint16_t>(std::max(1, Size - 1));
    else if (DataType == dtBytes || DataType == dtVarBytes)
        Definition.Length = static_cast<std::uint16_t>(Size);
    else if (DataType == dtBCD)
        Definition.Decimals = Decimals;
}

} // namespace

// Builds the field list, then the indexes over the field numbers just given out, and creates and
// opens the table. A failure in creating or opening takes the temporary file with it.
void TDataQuery::CreateResultTable() {
    const bool serverSession = DataSession().IsServer();
    std::vector<TFieldDefinition> fields;
    if (FIdentityOnly) {
        TFieldDefinition identity;
        identity.FieldNum = 1;
        identity.FieldName = std::string(sqltext::IdentityColumn);
        identity.DataType = dtInteger;
        fields.push_back(identity);
    }
    for (const auto &pointer : FResultFields) {
        const TResultField &field = *pointer;
        TFieldDefinition definition;
        // A plain column takes over its source's definition, with its origin noted; an expression
        // or calculation is laid out from the types TypeResultField found.
        const bool plain = field.FCalculationType == rcNone && !field.FIsExpression && field.FSourceTable != nullptr;
        if (plain) {
            TDataCursor &source = *field.FSourceTable->GetDataCursor();
            definition = *source.GetPhysicalFieldDefinition(field.FFieldNum);
            // For a column Price of the table Orders this is "Orders.Price", cut to the length the
            // field text may have.
            definition.FieldOrigin =
                (field.FSourceTable->TableName() + "." + definition.FieldName).substr(0, MaxFieldTextLength);
            definition.OriginFieldNum = field.FFieldNum;
            // The source's database is noted by name in a server session and by directory
            // otherwise; a source without one leaves the text empty.
            TDataDirectory *database = field.FSourceTable->DataDirectory();
            definition.FieldDatabaseOrigin = database == nullptr ? std::string()
                                             : serverSession     ? database->Name()
                                                                 : database->Directory();
            definition.FieldDatabaseOrigin = definition.FieldDatabaseOrigin.substr(0, MaxFieldTextLength);
        } else {
            TypedDefinition(definition, field.FResultDataType, field.FResultSubType, field.FResultDataSize,
                            field.FResultDataDecimals);
        }
        BlankAttributes(definition);
        // Replaces the source table's number in a copied definition. The key fields set below are
        // result numbers, so the two must agree.
        definition.FieldNum = field.FResultNum;
        definition.FieldName = field.FResultName.substr(0, MaxFieldNameLength);
        definition.Hidden = field.FIsHidden;
        fields.push_back(std::move(definition));
        // The result takes the largest BLOB block size among the tables its plain columns come
        // from, and no less than the value already set.
        if (plain)
            FBlobBlockSize = std::max(FBlobBlockSize, field.FSourceTable->GetDataCursor()->BlobBlockSize());
    }
    AddAggregateColumns(fields);
    AddIntersectMarkColumn(fields);
    TIndexDefinitions indexes{};
    TIndexDefinition &primary = indexes[0];
    primary.KeyUnique = true;
    primary.KeyCompressionType = icFull;
    // The primary index decides the order the rows are read in. The keys come from the ORDER BY,
    // else from the grouping, else from the driver table's own primary index.
    if (FOrderedResult && !FAutoOrderedResult) {
        bool allDescending = true;
        primary.KeyCaseInsensitive = FOrderByCaseInsensitive;
        // The index keys the first items; a row's RecordID follows them.
        for (const auto &item : FOrderByFields) {
            // Stops one key short of MaxKeyFields, which leaves a place for the RecordID added
            // below.
            if (primary.KeyFieldCount >= MaxOrderByKeys)
                break;
            primary.KeyFields[primary.KeyFieldCount] = item->FFieldNum;
            primary.KeyDescendingFields[primary.KeyFieldCount] = item->FDescending;
            allDescending = allDescending && item->FDescending;
            ++primary.KeyFieldCount;
        }
        // Descending as a whole only when every keyed item is; a mixed ORDER BY relies on the
        // flags of the single keys. The second test keeps an empty key from counting as
        // descending.
        primary.KeyDescending = allDescending && primary.KeyFieldCount > 0;
    } else if (FGroupedResult && !FSingleRowResult) {
        // Groups come in the order of their keys.
        for (const auto &item : FGroupByFields)
            primary.KeyFields[primary.KeyFieldCount++] = item->FFieldNum;
    } else if (!FIdentityOnly && MasterSourceTable() != nullptr) {
        // Follows the driver's key in its own order and takes the columns that are visible in the
        // result. With a driver key of A, B, C and SELECT C, A the key becomes result columns 2
        // and 1; B is left out.
        const TIndexDefinition &driverPrimary = MasterSourceTable()->GetDataCursor()->GetIndexDefinition(0);
        for (std::uint8_t k = 0; k < driverPrimary.KeyFieldCount; ++k)
            for (const auto &field : FResultFields)
                if (!field->FIsHidden && field->FSourceTable == MasterSourceTable() &&
                    field->FCalculationType == rcNone && !field->FIsExpression &&
                    field->FFieldNum == driverPrimary.KeyFields[k]) {
                    primary.KeyFields[primary.KeyFieldCount] = field->FResultNum;
                    primary.KeyDescendingFields[primary.KeyFieldCount] = driverPrimary.KeyDescendingFields[k];
                    ++primary.KeyFieldCount;
                    // A column selected twice enters the key once, through its first appearance.
                    break;
                }
    }
    // The index is declared unique, and rows may well agree in all keys before this one. RecordID
    // sets them apart.
    primary.KeyFields[primary.KeyFieldCount++] = RecordIDKeyField;
    std::uint8_t indexCount = 0;
    // Keyed by the grouping columns without RecordID, so a group can be found from its values
    // alone. A grouped result gets this index even when it is DISTINCT as well, and then no
    // "Distinct" one.
    if (FGroupedResult && !FSingleRowResult) {
        TIndexDefinition &group = indexes[++indexCount];
        group.IndexName = "GroupBy";
        group.KeyCompressionType = icFull;
        for (const auto &item : FGroupByFields)
            group.KeyFields[group.KeyFieldCount++] = item->FFieldNum;
    } else if (FDistinctResult) {
        // Not declared unique: two different rows can have the same hash, and both must fit in.
        TIndexDefinition &distinct = indexes[++indexCount];
        distinct.IndexName = "Distinct";
        distinct.KeyCompressionType = icDuplicateByte;
        distinct.KeyFields[distinct.KeyFieldCount++] = RecordHashKeyField;
    }
    TDataCursor &cursor = *FResultTable;
    cursor.SetExclusive(true);
    cursor.SetResultSet(true);
    cursor.SetSuppressTriggers(true);
    // Depends on the field list and all index definitions, so it is worked out when both are
    // complete. The count leaves out the primary index at position 0.
    const std::int32_t pageSize = TDataCursor::GetMaxPageSize(fields, indexCount, indexes);
    try {
        cursor.CreateTable(FLocaleID, FUserMajorVersion, FUserMinorVersion, FEncrypted, FEncryptionPassword,
                           FDescription, pageSize, FBlobBlockSize, -1, nullptr, {}, {}, true, fields, indexCount,
                           indexes, true);
        cursor.OpenCursor(false, true);
    } catch (...) {
        // Does nothing for a table named in the statement, for which no temporary name was
        // recorded.
        RemoveTempResultName();
        throw;
    }
}

// Also runs while an error is on its way out, so a file that cannot be removed is passed over and
// the first error is the one reported.
void TDataQuery::RemoveTempResultName() {
    if (FTempResultName.empty() || FResultDataDirectory == nullptr)
        return;
    // The name was taken by an empty data file: it goes with the table.
    std::error_code ignored;
    std::filesystem::remove(FResultDataDirectory->Directory() + FTempResultName +
                                FResultDataDirectory->DataEngine().DataExtension(),
                            ignored);
}

// A live result reads the driver table itself, so no table is made; the cursor's fields are
// replaced by the columns of the SELECT. Stored columns and expressions are listed first, then the
// columns inside the expressions are pointed at that list.
void TDataQuery::MapLiveResultFields() {
    TSourceTable &driver = *MasterSourceTable();
    TDataCursor &cursor = *driver.GetDataCursor();
    // With all columns selected, the cursor's own default mapping is used as it is.
    if (FSelectAllColumns) {
        cursor.SetDefaultFieldMapping();
        return;
    }
    const bool serverSession = DataSession().IsServer();
    std::vector<TFieldDefinition> fields;
    // Appends a physical column of the driver under the given name and returns its number in the
    // mapping, which is its place counted from 1.
    auto stored = [&](std::uint16_t Physical, std::string_view Name, bool Hidden) {
        TFieldDefinition definition = *cursor.GetPhysicalFieldDefinition(Physical);
        definition.FieldOrigin = (driver.TableName() + "." + definition.FieldName).substr(0, MaxFieldTextLength);
        definition.OriginFieldNum = Physical;
        TDataDirectory *database = driver.DataDirectory();
        definition.FieldDatabaseOrigin =
            (serverSession ? database->Name() : database->Directory()).substr(0, MaxFieldTextLength);
        definition.FieldName = std::string(Name.substr(0, MaxFieldNameLength));
        definition.FieldNum = static_cast<std::uint16_t>(fields.size() + 1);
        definition.Hidden = Hidden;
        fields.push_back(std::move(definition));
        return fields.back().FieldNum;
    };
    // Holds positions and not pointers, because fields added later can move the vector's elements.
    // The trees belong to FLiveExpressionTrees, since the definitions only point to them.
    std::vector<std::pair<std::size_t, TExpToken *>> expressions;
    for (const auto &pointer : FResultFields) {
        const TResultField &field = *pointer;
        if (field.FIsHidden)
            continue;
        if (!field.FIsExpression) {
            stored(field.FFieldNum, field.FResultName, false);
            continue;
        }
        TFieldDefinition definition;
        TypedDefinition(definition, field.FResultDataType, field.FResultSubType, field.FResultDataSize,
                        field.FResultDataDecimals);
        definition.ExpressionField = true;
        definition.FieldName = field.FResultName.substr(0, MaxFieldNameLength);
        definition.FieldNum = static_cast<std::uint16_t>(fields.size() + 1);
        fields.push_back(std::move(definition));
        // The cursor reads an expression field's columns through its own
        // field numbers: the copy's columns are renumbered to the mapped
        // fields, a column no visible field maps coming as a hidden one.
        FLiveExpressionTrees.emplace_back(CopyExpression(field.FExpressionTokens.get()));
        expressions.emplace_back(fields.size() - 1, FLiveExpressionTrees.back().get());
    }
    // A second pass, so an expression also finds columns that stand behind it in the SELECT. Take
    // SELECT B, A + B with A and B as physical columns 1 and 2: B is mapped as 1 and the
    // expression as 2, then A is added as hidden field 3, "Sys__Column__1". The tree's nodes end
    // up with 3 for A and 1 for B.
    for (auto &[position, tree] : expressions) {
        // Walks the tree with a list of its own instead of recursion; missing children are put on
        // it too and skipped when taken off.
        std::vector<TExpToken *> pending{tree};
        while (!pending.empty()) {
            TExpToken *node = pending.back();
            pending.pop_back();
            if (node == nullptr)
                continue;
            if (node->FTokenType == etFIELD && ColumnTable(node) == &driver) {
                const std::uint16_t physical = node->FFieldNumber;
                // Mapped numbers start at 1, so 0 can stand for a column not found.
                std::uint16_t mapped = 0;
                for (const TFieldDefinition &field : fields)
                    if (!field.ExpressionField && field.OriginFieldNum == physical)
                        mapped = field.FieldNum;
                // Once added, the hidden field is found by the search above, so a column used in
                // several places is mapped once.
                if (mapped == 0)
                    mapped = stored(physical, "Sys__Column__" + std::to_string(physical), true);
                // Changes the copied tree alone; the query's own tree keeps its physical numbers.
                node->FFieldNumber = mapped;
                continue;
            }
            pending.push_back(node->FLeftExpToken);
            pending.push_back(node->FRightExpToken);
            for (TExpToken *argument : node->Arguments())
                pending.push_back(argument);
        }
        // Looked up by position again, since the walk may have added fields.
        fields[position].ExpressionTokens = tree;
    }
    // Handed over last, when each expression has its tree and the hidden columns it needs are in
    // the list.
    cursor.SetFieldMapping(fields);
}

} // namespace engine
