// The table statements: CREATE and ALTER TABLE with their columns, keys and
// options, CREATE and DROP INDEX, and the maintenance and transfer
// statements. The target table always goes to ResultTableName.
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/sql_messages.h"

namespace engine {

namespace {

constexpr std::string_view ColumnListEnd[] = {"CONSTRAINT",  "PRIMARY", "UNIQUE", "NOCASE",    "TEXT",
                                              "DESCRIPTION", "BLOB",    "LOCALE", "ENCRYPTED", "USER"};
// UNIQUE and NOCASE are included because ParsePrimaryKeyClause accepts them in front of PRIMARY
// KEY.
constexpr std::string_view KeyClauseStart[] = {"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE"};
constexpr std::string_view AlterationStart[] = {"ADD", "REDEFINE", "DROP"};
// After REDEFINE and a column: words that do not start a new name.
constexpr std::string_view RedefineFollowers[] = {
    "AT",      "DESCRIPTION", "NOT",       "NULLABLE", "DEFAULT", "MIN",     "MINIMUM", "MAX",
    "MAXIMUM", "CHARCASE",    "COMPRESS",  "TEXT",     "STOP",    "SPACE",   "INCLUDE", "INDEX",
    "BLOB",    "LOCALE",      "ENCRYPTED", "USER",     "LAST",    "NOBACKUP"};

// The largest 16-bit unsigned value. ParseInteger is given it as the upper bound, so the casts to
// uint16_t that follow lose nothing.
constexpr std::int64_t MaxWord = 65535;

} // namespace

// Shared pieces ---------------------------------------------------------------------------

bool TDataQuery::ParseIfExists() {
    // Without IF nothing is consumed and the caller goes on at the same token. Once IF is read,
    // EXISTS must follow.
    TExpressionParser &parser = Parser();
    if (!parser.CheckTokenSymbol("IF"))
        return false;
    parser.NextToken();
    RequireKeyword("EXISTS");
    return true;
}

bool TDataQuery::ParseIfNotExists() {
    TExpressionParser &parser = Parser();
    if (!parser.CheckTokenSymbol("IF"))
        return false;
    parser.NextToken();
    RequireKeyword("NOT");
    RequireKeyword("EXISTS");
    return true;
}

// FOnlyIfExists covers the whole statement and is what SkipMissingTable reads. IF EXISTS on a
// single column of ALTER TABLE is kept in that column's item instead.
void TDataQuery::ParseTableTarget() {
    if (ParseIfExists())
        FOnlyIfExists = true;
    FResultTableName = ParseTableName();
}

// The order is fixed: after NOCASE a UNIQUE stays unread, and the caller's next required keyword
// fails on it. Flags are set but not cleared, so those ParseCreateIndex has filled in beforehand
// survive.
void TDataQuery::ParseIndexOptions(TCreateIndex &Index) {
    if (SkipKeyword("UNIQUE"))
        Index.FUnique = true;
    if (SkipKeyword("NOCASE"))
        Index.FCaseInsensitive = true;
}

// Needs at least one column, and the list keeps the written order, which becomes the order of the
// key.
void TDataQuery::ParseIndexFields(TCreateIndex &Index) {
    TExpressionParser &parser = Parser();
    parser.ErrorIfNotSkipToken('(');
    do {
        auto field = std::make_unique<TCreateIndexField>(this);
        ParseIndexField(*field);
        Index.FFieldsList.push_back(std::move(field));
    } while (parser.SkipToken(','));
    parser.ErrorIfNotSkipToken(')');
}

// The levels go unchanged into KeyCompressionType through BuildIndexDefinition. The tests only
// look at the token, so the NextToken at the end is what consumes the matched word. Without
// COMPRESS the index keeps the level it had.
void TDataQuery::ParseIndexCompression(TCreateIndex &Index) {
    TExpressionParser &parser = Parser();
    if (!parser.CheckTokenSymbol("COMPRESS"))
        return;
    parser.NextToken();
    if (parser.CheckTokenSymbol("FULL"))
        Index.FCompressionLevel = 3;
    else if (parser.CheckTokenSymbol("DUPBYTE"))
        Index.FCompressionLevel = 1;
    else if (parser.CheckTokenSymbol("TRAILBYTE"))
        Index.FCompressionLevel = 2;
    else if (parser.CheckTokenSymbol("NONE"))
        Index.FCompressionLevel = 0;
    else
        parser.ExpectedExpressionError(sqltext::IndexCompressionWords);
    parser.NextToken();
}

void TDataQuery::ParseNoKeyStats(TCreateIndex &Index) {
    if (SkipKeyword("NOKEYSTATS"))
        Index.FNoKeyStats = true;
}

// The list owns the index from the start, and the returned reference stays valid as the list grows
// because the object itself does not move. ParseAlterTable uses it to mark the clause as an
// addition or a redefinition.
TCreateIndex &TDataQuery::ParsePrimaryKeyClause() {
    TExpressionParser &parser = Parser();
    auto owned = std::make_unique<TCreateIndex>(this);
    TCreateIndex &index = *owned;
    index.FLine = parser.CurLine();
    index.FColumn = parser.CurColumn();
    FCreateIndexes.push_back(std::move(owned));
    // The constraint's name is stepped over and not stored.
    if (SkipKeyword("CONSTRAINT"))
        parser.NextToken();
    ParseIndexOptions(index);
    RequireKeyword("PRIMARY");
    RequireKeyword("KEY");
    ParseIndexFields(index);
    ParseIndexCompression(index);
    ParseNoKeyStats(index);
    return index;
}

// Each clause is optional but tested once, in this fixed order; a clause out of order stays unread
// and makes the caller fail on the token it expects next. The Set flags tell PrepareAlterTable
// which values came from the statement and which to take from the table.
void TDataQuery::ParseCreateTableOptions() {
    TExpressionParser &parser = Parser();
    if (parser.CheckTokenSymbol("TEXT")) {
        parser.NextToken();
        RequireKeyword("INDEX");
        parser.ErrorIfNotSkipToken('(');
        FCreateTextIndex = std::make_unique<TCreateIndex>(this);
        FCreateTextIndex->FTextIndex = true;
        // TEXT INDEX () is accepted: FCreateTextIndex then exists with no columns, which differs
        // from the null it has when the clause is absent.
        if (!parser.CheckToken(')')) {
            do {
                auto field = std::make_unique<TCreateIndexField>(this);
                ParseIndexField(*field);
                FCreateTextIndex->FFieldsList.push_back(std::move(field));
            } while (parser.SkipToken(','));
        }
        parser.ErrorIfNotSkipToken(')');
        if (parser.CheckTokenSymbol("STOP")) {
            parser.NextToken();
            RequireKeyword("WORDS");
            const std::string words = ParseStringConstant();
            // The given words replace the list instead of extending it.
            FStopWords.Clear();
            std::size_t start = 0;
            // Splits at single spaces and drops empty pieces. For "the  and", with two spaces, end
            // is 3 and "the" is added; then start and end are both 4 and nothing is added; then
            // end is 8 and "and" is added. An empty string leaves the list empty but still counts
            // as set.
            while (start < words.size()) {
                std::size_t end = words.find(' ', start);
                if (end == std::string::npos)
                    end = words.size();
                if (end > start)
                    FStopWords.Add(std::string_view(words).substr(start, end - start));
                start = end + 1;
            }
            FStopWordsSet = true;
        }
        if (parser.CheckTokenSymbol("SPACE")) {
            parser.NextToken();
            RequireKeyword("CHARS");
            FSpaceChars = StringToCharSet(ParseStringConstant());
            FSpaceCharsSet = true;
        }
        if (parser.CheckTokenSymbol("INCLUDE")) {
            parser.NextToken();
            RequireKeyword("CHARS");
            FIncludeChars = StringToCharSet(ParseStringConstant());
            FIncludeCharsSet = true;
        }
    }
    if (parser.CheckTokenSymbol("DESCRIPTION")) {
        parser.NextToken();
        // The next token's text, whatever its kind.
        FDescription = CutLiteral(parser.TokenAsString());
        parser.NextToken();
        FDescriptionSet = true;
    }
    if (parser.CheckTokenSymbol("INDEX")) {
        parser.NextToken();
        RequireKeyword("PAGE");
        RequireKeyword("SIZE");
        FIndexPageSize = static_cast<std::int32_t>(ParseInteger(0, INT32_MAX, sqltext::IntegerWord));
        FIndexPageSizeSet = true;
    }
    if (parser.CheckTokenSymbol("BLOB")) {
        parser.NextToken();
        RequireKeyword("BLOCK");
        RequireKeyword("SIZE");
        FBlobBlockSize = static_cast<std::int32_t>(ParseInteger(0, INT32_MAX, sqltext::IntegerWord));
        FBlobBlockSizeSet = true;
    }
    if (parser.CheckTokenSymbol("LOCALE"))
        ParseLocale();
    if (parser.CheckTokenSymbol("ENCRYPTED"))
        ParseEncryption();
    // Takes up to two clauses, so MAJOR and MINOR may come in either order. If the same one is
    // written twice, the later value holds.
    for (int clause = 0; clause < 2 && parser.CheckTokenSymbol("USER"); ++clause) {
        parser.NextToken();
        // Remembered now, because the word is consumed before the number after it is read.
        const bool major = parser.CheckTokenSymbol("MAJOR");
        if (!major && !parser.CheckTokenSymbol("MINOR"))
            parser.ExpectedExpressionError(sqltext::MajorOrMinor);
        parser.NextToken();
        RequireKeyword("VERSION");
        const auto version = static_cast<std::uint16_t>(ParseInteger(0, MaxWord, sqltext::IntegerWord));
        if (major) {
            FUserMajorVersion = version;
            FUserMajorVersionSet = true;
        } else {
            FUserMinorVersion = version;
            FUserMinorVersionSet = true;
        }
    }
    if (parser.CheckTokenSymbol("LAST")) {
        parser.NextToken();
        RequireKeyword("AUTOINC");
        FLastAutoInc = static_cast<std::int32_t>(ParseInteger(0, INT32_MAX, sqltext::IntegerWord));
        // There is no Set flag for this value, so the change is recorded directly. Otherwise
        // ExecuteAlterTable would return early for a statement that contains nothing but LAST
        // AUTOINC.
        FStructureAltered = true;
    }
}

void TDataQuery::ParseAlterTableOptions() {
    ParseCreateTableOptions();
    // Accepted only at the very end. It does not count as a change, so on its own it does not
    // cause the table to be altered.
    if (SkipKeyword("NOBACKUP"))
        FNoBackups = true;
}

// CREATE TABLE, ALTER TABLE, CREATE INDEX -------------------------------------------------

void TDataQuery::ParseCreateTable() {
    TExpressionParser &parser = Parser();
    if (ParseIfNotExists())
        FOnlyIfNotExists = true;
    FResultTableName = ParseTableName();
    parser.ErrorIfNotSkipToken('(');
    // Tested again after each comma, which is how the list ends at a key clause: in (A INTEGER,
    // PRIMARY KEY (A)) the comma is consumed and PRIMARY then stops the loop. An empty list is
    // possible as well.
    while (!AtAnyKeyword(ColumnListEnd) && !parser.CheckToken(')')) {
        auto owned = std::make_unique<TCreateField>(this);
        TCreateField &field = *owned;
        // The item is handed to the list before it is parsed; the reference stays good because the
        // object does not move with the pointer.
        FCreateFields.push_back(std::move(owned));
        ParseCreateField(field, false);
        if (!parser.CheckToken(','))
            ParseColumnAttributes(field);
        if (!parser.SkipToken(','))
            break;
    }
    if (AtAnyKeyword(KeyClauseStart))
        ParsePrimaryKeyClause();
    ParseCreateTableOptions();
    // The closing parenthesis comes after the options, so they are written inside the parentheses,
    // behind the columns and the key.
    parser.ErrorIfNotSkipToken(')');
    ParseEndOfStatement();
}

// Turns each alteration into a column item or an index item. The two kinds go to separate lists,
// and PrepareAlterTable works through all columns before it looks at the keys, so the written
// order counts only within each list. An added key may thus name a column that is added later in
// the statement.
void TDataQuery::ParseAlterTable() {
    TExpressionParser &parser = Parser();
    ParseTableTarget();
    while (AtAnyKeyword(AlterationStart)) {
        // Both flags are read before the word is consumed; if neither is set the word was DROP.
        const bool add = parser.CheckTokenSymbol("ADD");
        const bool redefine = parser.CheckTokenSymbol("REDEFINE");
        const std::int32_t line = parser.CurLine(), column = parser.CurColumn();
        parser.NextToken();
        // After DROP, the words CONSTRAINT and PRIMARY lead to the primary key; anything else is
        // read as a column, with or without COLUMN in front.
        if (!add && !redefine && (parser.CheckTokenSymbol("CONSTRAINT") || parser.CheckTokenSymbol("PRIMARY"))) {
            auto index = std::make_unique<TCreateIndex>(this);
            index->FLine = line;
            index->FColumn = column;
            index->FDropIndex = true;
            if (SkipKeyword("CONSTRAINT"))
                parser.NextToken();
            RequireKeyword("PRIMARY");
            RequireKeyword("KEY");
            FCreateIndexes.push_back(std::move(index));
        } else if (!add && !redefine) {
            auto owned = std::make_unique<TCreateField>(this);
            TCreateField &field = *owned;
            FCreateFields.push_back(std::move(owned));
            field.FDropField = true;
            SkipKeyword("COLUMN");
            field.FOnlyIfExists = ParseIfExists();
            ParseCreateField(field, true);
        } else if (AtAnyKeyword(KeyClauseStart)) {
            TCreateIndex &index = ParsePrimaryKeyClause();
            // PrepareAlterTable relies on these flags: an index with neither of them, and not a
            // drop, is treated as a column's own key.
            index.FAddIndex = add;
            index.FRedefineIndex = redefine;
        } else {
            auto owned = std::make_unique<TCreateField>(this);
            TCreateField &field = *owned;
            FCreateFields.push_back(std::move(owned));
            field.FAddField = add;
            field.FRedefineField = redefine;
            SkipKeyword("COLUMN");
            if (add) {
                // Kept per column, so one statement can skip an existing column and still carry
                // out its other changes.
                field.FOnlyIfNotExists = ParseIfNotExists();
                ParseCreateField(field, false);
            } else {
                field.FOnlyIfExists = ParseIfExists();
                ParseCreateField(field, true);
                // A second definition renames the column and may retype it.
                if (!AtAnyKeyword(RedefineFollowers) && !parser.CheckToken(';') && !parser.CheckToken(',') &&
                    !parser.CheckToken(tkEnd))
                    ParseCreateField(field, true);
            }
            if (!parser.CheckToken(',')) {
                // AT 0 is accepted but moves nothing, since PrepareAlterTable acts only on
                // positions above 0.
                if (SkipKeyword("AT"))
                    field.FAtPos = static_cast<std::uint16_t>(ParseInteger(0, MaxWord, sqltext::IntegerWord));
                ParseColumnAttributes(field);
            }
        }
        if (!parser.SkipToken(','))
            break;
    }
    ParseAlterTableOptions();
    ParseEndOfStatement();
}

void TDataQuery::ParseCreateIndex(bool Unique, bool CaseInsensitive) {
    TExpressionParser &parser = Parser();
    auto owned = std::make_unique<TCreateIndex>(this);
    TCreateIndex &index = *owned;
    index.FLine = parser.CurLine();
    index.FColumn = parser.CurColumn();
    FCreateIndexes.push_back(std::move(owned));
    index.FUnique = Unique;
    index.FCaseInsensitive = CaseInsensitive;
    ParseIndexOptions(index);
    // The word INDEX is still expected here only after UNIQUE or NOCASE. For a plain index,
    // parsing goes straight on to IF NOT EXISTS or the name, so the caller must already have
    // consumed INDEX.
    if (index.FUnique || index.FCaseInsensitive) {
        RequireKeyword("INDEX");
    }
    if (ParseIfNotExists())
        FOnlyIfNotExists = true;
    index.FIndexName = ParseName(sqltext::IndexNameItem);
    RequireKeyword("ON");
    FResultTableName = ParseTableName();
    ParseIndexFields(index);
    ParseIndexCompression(index);
    ParseNoKeyStats(index);
    ParseEndOfStatement();
}

// Maintenance -----------------------------------------------------------------------------

void TDataQuery::ParseEmptyTable() {
    ParseTableTarget();
    ParseEndOfStatement();
}

void TDataQuery::ParseVerifyTable() {
    ParseTableTarget();
    ParseEndOfStatement();
}

void TDataQuery::ParseUpgradeTable() {
    ParseTableTarget();
    ParseEndOfStatement();
}

void TDataQuery::ParseDropTable() {
    ParseTableTarget();
    ParseEndOfStatement();
}

void TDataQuery::ParseRepairTable() {
    ParseTableTarget();
    if (SkipKeyword("FORCEINDEXREBUILD"))
        FForceIndexRebuild = true;
    ParseEndOfStatement();
}

// ON must come before NOBACKUP; in the other order ON is left over and the end-of-statement check
// meets it.
void TDataQuery::ParseOptimizeTable() {
    ParseTableTarget();
    if (SkipKeyword("ON"))
        FResultIndexName = ParseName(sqltext::IndexNameItem);
    if (SkipKeyword("NOBACKUP"))
        FNoBackups = true;
    ParseEndOfStatement();
}

void TDataQuery::ParseRenameTable() {
    ParseTableTarget();
    RequireKeyword("TO");
    FNewResultTableName = ParseTableName();
    ParseEndOfStatement();
}

void TDataQuery::ParseDropIndex() {
    TExpressionParser &parser = Parser();
    ParseTableTarget();
    // The index is written as table, dot, index. ExecuteDropIndex takes the name PRIMARY to mean
    // the primary index and looks up other names as given.
    if (parser.CheckToken('.')) {
        parser.NextToken();
        FResultIndexName = ParseName(sqltext::IndexNameItem);
    }
    ParseEndOfStatement();
}

// Transfers -------------------------------------------------------------------------------

void TDataQuery::ParseExportTable() {
    ParseExportImport("TO");
}

void TDataQuery::ParseImportTable() {
    ParseExportImport("FROM");
}

// EXPORT and IMPORT share one grammar and differ only in the direction word. EXCLUSIVE has to
// stand before that word and decides the mode in which the table is opened for the transfer.
void TDataQuery::ParseExportImport(std::string_view Direction) {
    ParseTableTarget();
    if (SkipKeyword("EXCLUSIVE"))
        FResultExclusive = true;
    RequireKeyword(Direction);
    FResultFile = ParseName(sqltext::FileNameItem);
    ParseTransferOptions();
    ParseEndOfStatement();
}

// The options are optional but come in a fixed order; one that is left out keeps the value its
// member already has.
void TDataQuery::ParseTransferOptions() {
    TExpressionParser &parser = Parser();
    if (SkipKeyword("DELIMITER"))
        FDelimiter = ParseCharConstant();
    if (parser.CheckTokenSymbol("WITH")) {
        parser.NextToken();
        RequireKeyword("HEADERS");
        FHeaders = true;
    }
    if (parser.CheckTokenSymbol("COLUMNS")) {
        parser.NextToken();
        parser.ErrorIfNotSkipToken('(');
        // Created only for a COLUMNS clause, because a null FFields makes TransferFields take
        // every field of the table. The loop reads at least one name, and the written order is the
        // order of the columns in the transfer.
        FFields = std::make_unique<std::vector<std::string>>();
        do {
            FFields->push_back(ParseName(sqltext::ColumnNameItem));
        } while (parser.SkipToken(','));
        parser.ErrorIfNotSkipToken(')');
    }
    // Called while DATE or TIME is still the current token, hence the NextToken at the start. The
    // text must be copied before the second NextToken, which moves on to the next option.
    auto format = [&parser](std::string_view Item) {
        parser.NextToken();
        if (!parser.TokenIsString())
            parser.ExpectedExpressionError(Item);
        std::string text = CutLiteral(parser.TokenAsString());
        parser.NextToken();
        return text;
    };
    if (parser.CheckTokenSymbol("DATE"))
        FDateFormat = format(sqltext::DateFormatItem);
    if (parser.CheckTokenSymbol("TIME"))
        FTimeFormat = format(sqltext::TimeFormatItem);
    if (SkipKeyword("DECIMAL"))
        FDecSeparator = ParseCharConstant();
}

} // namespace engine
