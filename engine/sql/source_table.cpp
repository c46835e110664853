/*
 * Ties one table of a query to its directory and cursor, and holds the joins and conditions that
 * involve it. The name setters settle which directory and table are meant, and Open turns those
 * into an open directory, a cursor and a zeroed record buffer. Names therefore have to be set
 * first: while the table is open the setters return without changing anything. Conditions arrive
 * piecemeal and are ANDed into trees that the table or its joins own.
 */
#include "engine/sql/source_table.h"

#include "engine/expressions/condition_rewriting.h"
#include "engine/sessions/data_session.h"
#include "engine/sql/data_query.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/text/locale_text.h"
#include "engine/storage/text/text_routines.h"

namespace engine {

// TJoin -----------------------------------------------------------------------------------

TJoin::TJoin(TSourceTable &Owner, TJoinType JoinType, TExpToken *Condition, TSourceTable *TargetTable)
    : FSourceTable(Owner), FJoinType(JoinType), FTargetTable(TargetTable), FJoinTokens(Condition) {}

// The filter lives in the target table's cursor, so it is dropped there and only while that cursor
// exists. Nothing may escape a destructor, hence the catch-all.
TJoin::~TJoin() {
    if (FJoinFilterHandle != nullptr && FTargetTable != nullptr && FTargetTable->GetDataCursor() != nullptr) {
        try {
            FTargetTable->GetDataCursor()->DropFilter(FJoinFilterHandle);
        } catch (...) {
            // A cursor that fails to drop a filter frees it with itself.
        }
    }
}

void TJoin::AddJoinTokens(TJoinType JoinType, TExpToken *Condition) {
    // Without a condition the join type stays as it was too.
    if (Condition == nullptr)
        return;
    FJoinType = JoinType;
    // The tree leaves its owner while it is extended, because AddAndCondition may put a new root
    // in the pointer; reset then takes back whatever root results.
    TExpToken *tree = FJoinTokens.release();
    AddAndCondition(tree, Condition);
    FJoinTokens.reset(tree);
}

// TSourceTable ----------------------------------------------------------------------------

TSourceTable::TSourceTable(TDataQuery &Owner) : FDataQuery(Owner) {}

TSourceTable::~TSourceTable() {
    // Joins go before the cursor, and the cursor before the directory it was built on, which it
    // holds by reference.
    FJoinScanTokens.reset();
    FJoins.clear();
    FCurRecordBuffer.clear();
    FDataCursor.reset();
    CloseDatabase();
}

void TSourceTable::CloseDatabase() {
    if (FDataDirectory == nullptr)
        return;
    FDataQuery.DataSession().CloseDataDirectory(FDataDirectory);
    FDataDirectory = nullptr;
}

void TSourceTable::SetTableName(std::string_view Value) {
    if (IsOpen())
        return;
    std::string text = ConvertSlashesToBackslashes(Value);
    if (text == FNameAsGiven)
        return;
    TDataDirectory &database = FDataQuery.DataDirectory();
    const std::string &extension = database.DataEngine().DataExtension();
    std::string baseName = ExtractBaseFileName(text, extension);
    // Checked before any member changes, so a name that is too long leaves the previous one
    // intact.
    if (baseName.size() > MaxTableNameLength)
        RaiseEngineError(DUVUZO_OSENOENT, {.DatabaseName = database.ProperDataDirectoryName(), .TableName = baseName});
    const bool onServer = FDataQuery.DataSession().IsServer();
    const std::size_t lastDelimiter = text.find_last_of("/\\");
    std::string folder = lastDelimiter == std::string::npos ? std::string() : text.substr(0, lastDelimiter + 1);
    // FDirectoryName means different things by session: a database name on a server, a path or
    // "Memory" locally. Open reads it the same way. For "sub\orders" the last delimiter is at 3,
    // so the folder is "sub\" and the delimiter is then trimmed.
    if (!folder.empty()) {
        if (onServer)
            FDirectoryName = TrimBackslashes(folder);
        else if (IsMemoryDirectory(folder))
            FDirectoryName = "Memory";
        else
            FDirectoryName = ExcludeTrailingBackslashes(folder);
    } else if (onServer) {
        FDirectoryName = database.Name();
    } else {
        FDirectoryName = database.InMemory() ? std::string("Memory") : database.Directory();
    }
    FNameAsGiven = text;
    FTableName = baseName;
    // An alias already present is kept, even one taken from an earlier table name.
    if (FAliasName.empty())
        FAliasName = baseName;
}

void TSourceTable::SetAliasName(std::string_view Value) {
    if (IsOpen())
        return;
    FAliasName = std::string(Value);
}

TDataDirectory *OpenServerDatabase(TDataSession &Session, std::string Name, bool KeepOpen) {
    std::string path;
    std::int32_t rights = 0;
    Session.DoGetPath(Name, path);
    Session.DoGetRights(Name, rights);
    TDataDirectory *database = Session.OpenDataDirectory(Name, path, KeepOpen);
    database->SetServerRights(rights);
    return database;
}

void TSourceTable::Open(TCallbackClientData /*ClientData*/, bool WantLive) {
    TDataDirectory &statementDatabase = FDataQuery.DataDirectory();
    TDataSession &session = statementDatabase.DataSession();
    const bool keepOpen = statementDatabase.KeepTablesOpen();
    // Reopening releases the old cursor first, then its directory.
    FDataCursor.reset();
    CloseDatabase();
    if (session.IsServer()) {
        FDataDirectory = OpenServerDatabase(session, FDirectoryName, keepOpen);
        session.DoCheckRights(FDataDirectory, drRead);
    } else if (IsMemoryDirectory(FDirectoryName)) {
        FDataDirectory = session.OpenDataDirectory("Memory", "", keepOpen);
    } else {
        FDataDirectory = session.OpenDataDirectory("", FDirectoryName, keepOpen);
    }
    // The cursor is set up in a local and handed over only once open. If opening throws,
    // FDataCursor stays null, while the directory is left for the next Open or the destructor to
    // close.
    auto cursor = std::make_unique<TDataCursor>(*FDataDirectory);
    cursor->SetTableName(FTableName);
    cursor->SetReadOnly(!WantLive);
    cursor->SetExclusive(FExclusive);
    cursor->SetSourceTable(true);
    cursor->OpenCursor();
    FDataCursor = std::move(cursor);
    InitializeCurRecordBuffer();
}

void TSourceTable::InitializeCurRecordBuffer() {
    // Zeroed bytes make each column's presence byte 0, which FillRow takes as NULL. PlanRowFill
    // also checks column offsets against this size.
    FCurRecordBuffer.assign(FDataCursor != nullptr ? static_cast<std::size_t>(FDataCursor->RecordSize()) : 0, 0);
}

std::uint16_t TSourceTable::FindField(std::string_view Name) {
    if (FDataCursor == nullptr)
        return 0;
    std::int32_t number = FDataCursor->GetPhysicalFieldNumber(Name);
    // Zero stands for not found, so a real field number is always above it.
    return number > 0 ? static_cast<std::uint16_t>(number) : 0;
}

TJoin &TSourceTable::AddJoin(TJoinType JoinType, TExpToken *Condition, TSourceTable *Target) {
    for (auto &join : FJoins) {
        // A join to the same target is reused if its type matches or is still jtNone, and then
        // takes the requested type. A jtInner request thus absorbs a jtNone join, but leaves one
        // of another type alone and adds a second.
        if (join->FTargetTable != Target || (join->FJoinType != JoinType && join->FJoinType != jtNone))
            continue;
        TExpToken *tree = join->FJoinTokens.release();
        AddAndCondition(tree, Condition);
        join->FJoinTokens.reset(tree);
        join->FJoinType = JoinType;
        return *join;
    }
    // Each join is allocated separately, so references returned earlier stay valid when the vector
    // grows.
    FJoins.push_back(std::make_unique<TJoin>(*this, JoinType, Condition, Target));
    return *FJoins.back();
}

void TSourceTable::AddJoinScanTokens(TExpToken *Condition) {
    if (Condition == nullptr)
        return;
    TExpToken *tree = FJoinScanTokens.release();
    AddAndCondition(tree, Condition);
    FJoinScanTokens.reset(tree);
}

void TSourceTable::AddRecordScanTokens(TExpToken *Condition) {
    TExpToken *tree = FRecordScanTokens.release();
    AddAndCondition(tree, Condition);
    FRecordScanTokens.reset(tree);
}

bool TSourceTable::IsJoinedTo(TJoinType JoinType, const TSourceTable *Target) const {
    return GetJoin(JoinType, Target) != nullptr;
}

TJoin *TSourceTable::GetJoin(TJoinType JoinType, const TSourceTable *Target) const {
    // Matches the type exactly: unlike AddJoin, it doesn't accept a jtNone join in place of
    // another type. The result remains owned by FJoins.
    for (const auto &join : FJoins)
        if (join->FJoinType == JoinType && join->FTargetTable == Target)
            return join.get();
    return nullptr;
}

} // namespace engine
