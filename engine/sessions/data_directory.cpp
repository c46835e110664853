/*
 * Keeps the tables, cursors and statements of one database, local or remote, and opens, shares,
 * creates, renames, deletes and closes its tables. The table list is sorted by name: lookups
 * search it by halves, and a table enters it through InsertDataTable, which finds its place. One
 * table object serves several opens; a close frees it once nothing uses it, no transaction holds
 * it and it is not being kept open. The transaction list points into the table list without owning
 * anything, so a table leaves the former before it is freed.
 */
#include "engine/sessions/data_directory.h"

#include <algorithm>

#include "engine/sessions/data_session.h"
#include "engine/storage/file_operations.h"
#include "engine/storage/os/os_layer.h"
#include "engine/storage/text/text_routines.h"
#include "platform/rtl/ascii_text.h"

namespace engine {

namespace {

std::string Cut(std::string_view Text, size_t Length) {
    return std::string(Text.substr(0, Length));
}

// Frees a member the database still holds; its destructor finds it gone
// from the list already.
void FreeMembers(std::vector<TDataDirectoryMember *> &List) {
    // Tests the list afresh each round, so a destructor that takes other members off it does no
    // harm. The member is popped first and deleted at the end of the round, the last added going
    // first.
    while (!List.empty()) {
        std::unique_ptr<TDataDirectoryMember> member(List.back());
        List.pop_back();
    }
}

// A member that is not listed is no error: members freed by FreeMembers were popped before their
// destructors ran.
void Unregister(std::vector<TDataDirectoryMember *> &List, TDataDirectoryMember *Member) {
    auto it = std::find(List.begin(), List.end(), Member);
    if (it != List.end())
        List.erase(it);
}

} // namespace

// Refuses an empty name, a separator, a colon (as in "C:x") and two dots in a row anywhere, so
// "a..b" fails too while "a.b" passes. The journal decoder relies on it to turn down table names
// that would lead out of the folder.
bool IsPlainFileName(std::string_view Name) {
    return !Name.empty() && Name.find_first_of("/\\:") == std::string_view::npos &&
           Name.find("..") == std::string_view::npos;
}

// Orders tables by the ID of their locks object: IDs 3 and 7 give -1. A table without one comes
// before those that have one, and two without are equal, so the order stays consistent for
// sorting. The IDs are compared, not subtracted, so no difference can overflow.
int CompareTransactionTables(const TDataTable &A, const TDataTable &B) {
    const TDataTableLocks *a = A.DataTableLocks();
    const TDataTableLocks *b = B.DataTableLocks();
    if (a == nullptr || b == nullptr)
        return a == b ? 0 : (a == nullptr ? -1 : 1);
    return a->TableID() < b->TableID() ? -1 : (a->TableID() > b->TableID() ? 1 : 0);
}

// Life -------------------------------------------------------------------------------

TDataDirectory::TDataDirectory(TDataSession &Session, std::string_view Name, std::string_view Directory,
                               const TRemoteDataDirectoryInfo &Remote)
    : FDataSession(Session), FName(Cut(Name, MaxDataDirectoryNameLength)), FDirectory(Directory),
      FInMemory(IsMemoryDirectory(Name)) {
    // A remote database makes no locks object and takes its read-only state from Remote.
    // FDataDirectoryLocks stays null, so code that reads it must test it first, as HoldsLocks
    // does.
    if (Session.IsRemote()) {
        FRemote = std::make_unique<TRemoteDatabase>(Session.RemoteSession(),
                                                    static_cast<TRemoteDatabaseCallbacks &>(*this), Remote.RemoteID);
        FReadOnly = Remote.ReadOnly;
        return;
    }
    // The read-only state is asked of the locks object only after Open. If Open raises, the
    // constructor fails and the destructor below does not run; the members already built free
    // themselves.
    FDataDirectoryLocks = std::make_unique<TDataDirectoryLocks>(*this);
    FDataDirectoryLocks->Open();
    FReadOnly = FDataDirectoryLocks->ReadOnly();
}

TDataDirectory::~TDataDirectory() {
    // Rolled back while the tables are still there. Errors are swallowed because an exception
    // leaving a destructor would end the program.
    if (Local()) {
        try {
            RollbackTransaction();
        } catch (...) {
            // Freeing the tables below discards what is left of it.
        }
    }
    // The order counts: statements and cursors go while the tables still stand, the bare pointers
    // of the transaction list go before the tables they point to, and the locks object outlives
    // the tables.
    FreeMembers(FQueryStatementList);
    FreeMembers(FDataCursorList);
    FTransactionDataTableList.clear();
    while (!FDataTableList.empty())
        FDataTableList.pop_back();
    FDataDirectoryLocks.reset();
    FCallbackDatabaseObject.reset();
}

TDataEngine &TDataDirectory::DataEngine() const {
    return FDataSession.DataEngine();
}

bool TDataDirectory::IsRemote() const {
    // Fixed when the database is made: a session turned remote later keeps
    // its local databases local.
    return FRemote != nullptr;
}

bool TDataDirectory::IsEncrypted() const {
    return FDataSession.IsEncrypted();
}

bool TDataDirectory::Connected() const {
    return FDataSession.Connected();
}

bool TDataDirectory::HoldsLocks() const {
    return FInTransaction || (FDataDirectoryLocks != nullptr && FDataDirectoryLocks->TransWriteLocked()) ||
           std::any_of(FDataTableList.begin(), FDataTableList.end(),
                       [](const std::unique_ptr<TDataTable> &Table) { return Table->HoldsLocks(); });
}

uint16_t TDataDirectory::ProgressPercent() const {
    return FDataSession.ProgressPercent();
}

// Names the database for messages: its folder for a local database of a session that is not a
// server, and its plain name when it is remote, served or has no folder.
std::string TDataDirectory::ProperDataDirectoryName() const {
    if (IsRemote() || FDataSession.IsServer() || FDirectory.empty())
        return FName;
    return ExcludeTrailingBackslash(FDirectory);
}

// Callers count on this not returning: CloseDataTable, for one, goes on to use the list entry it
// has just failed to find.
void TDataDirectory::Raise(uint16_t ErrorCode, std::string_view TableName) const {
    DataEngine().RaiseError(ErrorCode,
                            {.DatabaseName = ProperDataDirectoryName(), .TableName = std::string(TableName)});
}

// Cursors, statements and callbacks ------------------------------------------------------

void TDataDirectory::AddDataCursor(TDataDirectoryMember *DataCursor) {
    FDataCursorList.push_back(DataCursor);
}

void TDataDirectory::RemoveDataCursor(TDataDirectoryMember *DataCursor) {
    Unregister(FDataCursorList, DataCursor);
}

void TDataDirectory::AddQueryStatement(TDataDirectoryMember *QueryStatement) {
    FQueryStatementList.push_back(QueryStatement);
}

void TDataDirectory::RemoveQueryStatement(TDataDirectoryMember *QueryStatement) {
    Unregister(FQueryStatementList, QueryStatement);
}

// Replaces the client data of a progress callback only when one is set, then passes it on to each
// cursor and statement. The log callback keeps the client data it was set with.
void TDataDirectory::CheckCallbacks(TCallbackClientData NewClientData) {
    if (FSteppedProgressCallback)
        FSteppedProgressCallback.ClientData = NewClientData;
    for (TDataDirectoryMember *cursor : FDataCursorList)
        cursor->CheckCallbacks(NewClientData);
    for (TDataDirectoryMember *statement : FQueryStatementList)
        statement->CheckCallbacks(NewClientData);
}

void TDataDirectory::SetSteppedProgressCallback(TCallbackClientData ClientData, TSteppedProgressCallback Callback) {
    FSteppedProgressCallback = {ClientData, std::move(Callback)};
}

void TDataDirectory::SetLogCallback(TCallbackClientData ClientData, TLogCallback Callback) {
    FLogCallback = {ClientData, std::move(Callback)};
}

void TDataDirectory::DoSteppedProgress(const std::string &Step, uint16_t PercentDone) {
    if (!FSteppedProgressCallback)
        return;
    std::string step = Step;
    if (Local()) {
        TDataEngine &engine = DataEngine();
        const std::pair<const std::string &, const char *> kinds[] = {{engine.DataExtension(), " (data)"},
                                                                      {engine.IndexExtension(), " (indexes)"},
                                                                      {engine.BlobExtension(), " (BLOBs)"}};
        // In a local database the step is a file name, and its kind is the first extension whose
        // removal changes it. A step with none of the three is not reported. If the data extension
        // were ".dat", "customer.dat" would be shown as "customer (data)". Remote steps pass
        // unchanged.
        auto kind = std::find_if(std::begin(kinds), std::end(kinds),
                                 [&](const auto &Kind) { return RemoveFileExtension(Step, Kind.first) != Step; });
        if (kind == std::end(kinds))
            return;
        step = ExtractBaseFileName(Step, kind->first) + kind->second;
    }
    FSteppedProgressCallback.Function(FSteppedProgressCallback.ClientData, step, PercentDone);
}

void TDataDirectory::DoLog(const std::string &LogMessage) {
    if (!FLogCallback)
        return;
    // The callback gets a copy, so nothing it does to the line reaches the caller's string.
    std::string line = LogMessage;
    FLogCallback.Function(FLogCallback.ClientData, line);
}

// Tables ---------------------------------------------------------------------------------

std::string TDataDirectory::ReducedTableName(std::string_view TableName, bool IsTemporary) const {
    TDataEngine &engine = DataEngine();
    // The extension comes off before the cut to length; cutting first could leave a piece of the
    // extension in a long name.
    std::string_view name = rtl::TrimControls(TableName);
    return Cut(ExtractBaseFileName(name, IsTemporary ? engine.DataTempExtension() : engine.DataExtension()),
               MaxTableNameLength);
}

// Keeps the order given and the first of each set of equal names. Names are compared after
// reduction, so a table listed both with and without its data extension counts once.
std::vector<std::string> TDataDirectory::ReducedTableNames(const std::vector<std::string> &TableNames) const {
    std::vector<std::string> names;
    for (const std::string &listed : TableNames) {
        std::string name = ReducedTableName(listed);
        if (std::none_of(names.begin(), names.end(),
                         [&](const std::string &Taken) { return CompareDataTableNames(Taken, name) == 0; }))
            names.push_back(std::move(name));
    }
    return names;
}

// Gives the first entry whose name is not below TableName: the table itself when listed, else the
// place to insert it. Among a, c and e, "c" gives c and "d" gives e; a name after the last gives
// the end. It depends on the list being sorted by CompareDataTableNames.
std::vector<std::unique_ptr<TDataTable>>::iterator TDataDirectory::FindSlot(std::string_view TableName) {
    return std::lower_bound(FDataTableList.begin(), FDataTableList.end(), TableName,
                            [](const std::unique_ptr<TDataTable> &Table, std::string_view Name) {
                                return CompareDataTableNames(Table->GetTableName(), Name) < 0;
                            });
}

TDataTable *TDataDirectory::FindDataTable(std::string_view TableName) const {
    // The cast only reaches the non-const FindSlot; nothing is changed. The slot may hold the next
    // name up, hence the test for equality.
    auto it = const_cast<TDataDirectory *>(this)->FindSlot(TableName);
    if (it != FDataTableList.end() && CompareDataTableNames((*it)->GetTableName(), TableName) == 0)
        return it->get();
    return nullptr;
}

// The returned pointer outlasts later insertions: the list moves its owning pointers about, not
// the tables themselves.
TDataTable *TDataDirectory::InsertDataTable(std::unique_ptr<TDataTable> Table) {
    auto slot = FindSlot(Table->GetTableName());
    return FDataTableList.insert(slot, std::move(Table))->get();
}

// Searches by address, not by name, so it needs no particular order and finds nothing for null.
std::vector<std::unique_ptr<TDataTable>>::iterator TDataDirectory::ListEntry(const TDataTable *Table) {
    return std::find_if(FDataTableList.begin(), FDataTableList.end(),
                        [&](const std::unique_ptr<TDataTable> &Entry) { return Entry.get() == Table; });
}

void TDataDirectory::FreeDataTable(TDataTable *Table) {
    // Done first, so that the transaction list is not left pointing to a freed table. A table that
    // is not on the main list is otherwise ignored.
    std::erase(FTransactionDataTableList, Table);
    auto it = ListEntry(Table);
    if (it == FDataTableList.end())
        return;
    // Off the list before it goes: its destructor may still raise inside.
    std::unique_ptr<TDataTable> freed = std::move(*it);
    FDataTableList.erase(it);
}

void TDataDirectory::ListTableNames(std::vector<std::string> &TableNameList, bool PartialDirectory) const {
    TableNameList.clear();
    if (FRemote) {
        FRemote->ListTableNames(TableNameList);
        return;
    }
    const std::string &extension = DataEngine().DataExtension();
    // A partial directory is taken as the start of a folder name. With folder "C:\data\" and
    // extension ".dat", the mask is "C:\data*\*.dat" instead of "C:\data\*.dat".
    std::string mask =
        PartialDirectory ? ExcludeTrailingBackslash(FDirectory) + "*\\*" + extension : FDirectory + "*" + extension;
    GetFileNames(DataEngine(), FInMemory, mask, false, TableNameList);
}

void TDataDirectory::CheckNotReadOnly(std::string_view TableName) const {
    if (FReadOnly)
        Raise(DUVUZO_OSEACCES, TableName);
}

TDataTable *TDataDirectory::CreateDataTable(std::string_view TableName, bool IsTemporary, const TTableLayout &Layout) {
    CheckNotReadOnly(TableName);
    // An object already listed under this name is reused if no one uses it and no transaction
    // holds it; otherwise the create is refused. Its name stays the same, so its place in the list
    // does too.
    if (TDataTable *existing = FindDataTable(TableName)) {
        if (existing->UseCount() > 0 || existing->InTransaction())
            Raise(DUVUZO_OSEACCES, TableName);
        existing->SetExclusive(true);
        existing->SetTemporary(IsTemporary);
        existing->CreateTable(Layout, true);
        return existing;
    }
    // Listed only once created: if CreateTable raises, the new object is freed and the list is as
    // before.
    auto table = std::make_unique<TDataTable>(*this);
    table->SetTableName(TableName);
    table->SetExclusive(true);
    table->SetTemporary(IsTemporary);
    table->CreateTable(Layout, true);
    return InsertDataTable(std::move(table));
}

// Takes one of three paths: a listed table that is busy or kept is shared as it stands, a listed
// idle one takes on this open's settings, and an unlisted one is made, opened and only then
// listed, so a failed open leaves no entry behind.
TDataTable *TDataDirectory::OpenDataTable(std::string_view ExistingTableName, std::string_view ExistingErrorTableName,
                                          bool IsExclusive, bool IsTemporary, bool IsResultSet, bool IsSourceTable,
                                          bool IsSystemOpen, bool DoHeaderChecks, bool ReadOnlyFiles) {
    // True when both flags are set or neither is; an open with just one of them leaves the client
    // count alone. CloseDataTable applies the same test, so callers must pass the same flags to
    // both for the count to balance.
    const bool counted = IsSourceTable == IsResultSet;
    // A table opened while a full transaction runs joins it (a result set
    // is the statement's own and stays out).
    auto join = [&](TDataTable &Table) {
        if (FInTransaction && !FRestrictedTransaction && !IsResultSet)
            Table.StartTransaction();
    };
    if (TDataTable *table = FindDataTable(ExistingTableName)) {
        // A system open takes a listed table as it is, without opening it again or counting a
        // client.
        if (IsSystemOpen)
            return table;
        if (table->UseCount() > 0 || table->InTransaction() || FKeepTablesOpen) {
            // Where either side is exclusive, only a table with no users that a transaction still
            // holds may be opened again. With a use count of 0 inside a transaction the second
            // part is false and the open goes on; with a count of 1, or for a table merely kept
            // open, it is refused.
            if ((table->Exclusive() || IsExclusive) && (table->UseCount() > 0 || !table->InTransaction()))
                Raise(DUVUZO_OSEACCES, table->ProperTableName());
            table->OpenTable(false, DoHeaderChecks);
            if (counted)
                table->IncClientUseCount();
            return table;
        }
        // Nothing else holds the table here, so the settings of its last use are replaced before
        // its files are opened.
        table->SetExclusive(IsExclusive);
        table->SetTemporary(IsTemporary);
        table->SetReadOnly(FReadOnly || ReadOnlyFiles);
        table->OpenTable(false, DoHeaderChecks);
        if (counted)
            table->IncClientUseCount();
        join(*table);
        return table;
    }
    auto table = std::make_unique<TDataTable>(*this);
    table->SetTableName(ExistingTableName);
    table->SetErrorTableName(ExistingErrorTableName);
    table->SetExclusive(IsExclusive);
    table->SetTemporary(IsTemporary);
    table->SetReadOnly(FReadOnly || ReadOnlyFiles);
    table->OpenTable(IsSystemOpen, DoHeaderChecks);
    if (!IsSystemOpen && counted)
        table->IncClientUseCount();
    join(*table);
    return InsertDataTable(std::move(table));
}

void TDataDirectory::CloseDataTable(TDataTable *ExistingDataTable, bool FreeIfTemporary, bool IsResultSet,
                                    bool IsSourceTable, bool IsSystemOpen) {
    auto it = ListEntry(ExistingDataTable);
    if (it == FDataTableList.end())
        Raise(DUVUZO_OSENOENT, ExistingDataTable != nullptr ? ExistingDataTable->ProperTableName() : "");
    TDataTable &table = **it;
    // Closing for the system leaves the client count alone, and frees the object only when no
    // other use or transaction needs it.
    if (IsSystemOpen) {
        table.CloseTable(FreeIfTemporary, true);
        if (table.UseCount() == 0 && !table.InTransaction())
            FreeDataTable(&table);
        return;
    }
    if (table.UseCount() > 0) {
        try {
            table.CloseTable(FreeIfTemporary, false);
        } catch (...) {
            // A close whose write-back failed is a close all the same.
            if (table.UseCount() == 0 && !table.InTransaction() && !table.IsOpen())
                FreeDataTable(&table);
            throw;
        }
    }
    // The use count is read again, since the close above may have changed it. Keeping tables open
    // does not extend to exclusive ones, which are freed here once unused and out of any
    // transaction.
    if (table.UseCount() > 0 || table.InTransaction() || (FKeepTablesOpen && !table.Exclusive())) {
        if (IsSourceTable == IsResultSet)
            table.DecClientUseCount();
        return;
    }
    FreeDataTable(&table);
}

// Readies a listed table for a rename or delete: one in use is refused, and one merely kept open
// has its files closed while its object stays listed.
void TDataDirectory::CloseUnusedTable(TDataTable &Table) {
    if (Table.UseCount() > 0)
        Raise(DUVUZO_OSEACCES, Table.ProperTableName());
    if (!FKeepTablesOpen)
        return;
    // A kept table's files close for the change, keeping or not.
    FKeepTablesOpen = false;
    try {
        Table.CloseTable(false, true);
    } catch (...) {
        // Put back on failure as well as on success, or later closes would free tables that are
        // meant to be kept.
        FKeepTablesOpen = true;
        throw;
    }
    FKeepTablesOpen = true;
}

void TDataDirectory::RenameDataTable(std::string_view ExistingTableName, const TDataDirectory &NewDataDirectory,
                                     std::string_view NewTableName, bool BackupExtensions) {
    CheckNotReadOnly(ExistingTableName);
    TDataTable *table = FindDataTable(ExistingTableName);
    if (table == nullptr) {
        // A table that is not listed is renamed through a passing object that carries only its
        // name and never enters the list.
        TDataTable carrier(*this);
        carrier.SetTableName(ExistingTableName);
        carrier.RenameTable(NewDataDirectory, NewTableName, BackupExtensions);
        return;
    }
    CloseUnusedTable(*table);
    table->RenameTable(NewDataDirectory, NewTableName, BackupExtensions);
    // The name decides the place in the list, so the table is taken out, renamed and inserted
    // again; changing the name in place would break the order FindSlot needs. Renaming a to z
    // among a, c and e gives c, e, z. This happens only after the files were renamed without
    // error.
    auto it = ListEntry(table);
    std::unique_ptr<TDataTable> moved = std::move(*it);
    FDataTableList.erase(it);
    moved->SetTableName(ExtractBaseFileName(NewTableName, DataEngine().DataExtension()));
    InsertDataTable(std::move(moved));
}

void TDataDirectory::DeleteDataTable(std::string_view ExistingTableName) {
    CheckNotReadOnly(ExistingTableName);
    TDataTable *table = FindDataTable(ExistingTableName);
    if (table == nullptr) {
        TDataTable carrier(*this);
        carrier.SetTableName(ExistingTableName);
        carrier.DeleteTable();
        return;
    }
    CloseUnusedTable(*table);
    // If this raises, the object stays listed; it is freed only after its files were deleted.
    table->DeleteTable();
    FreeDataTable(table);
}

// Looks at the listed tables first, under the reduced name. OpenOnly stops there; otherwise the
// remote side is asked, with the name as given, or the file is looked for.
bool TDataDirectory::DataTableExists(std::string_view SearchTableName, bool OpenOnly, bool IsTemporary) {
    const std::string name = ReducedTableName(SearchTableName, IsTemporary);
    if (FindDataTable(name) != nullptr)
        return true;
    if (OpenOnly)
        return false;
    if (FRemote)
        return FRemote->DataTableExists(SearchTableName);
    TDataEngine &engine = DataEngine();
    const std::string file =
        FDirectory + SetFileExtension(SearchTableName, engine.DataExtension(),
                                      IsTemporary ? engine.DataTempExtension() : engine.DataExtension());
    return FileExists(engine, file, FInMemory, false);
}

std::string TDataDirectory::GetTempDataTableName() {
    TDataEngine &engine = DataEngine();
    if (FRemote) {
        const std::string prefix = TempNamePrefix();
        // Counts up from 0 on each call until a name is free: with 0 and 1 taken, the result is
        // the prefix, "2" and the data extension.
        for (uint64_t counter = 0;; ++counter) {
            std::string name = prefix + std::to_string(counter) + engine.DataExtension();
            if (!DataTableExists(name, false, true))
                return name;
        }
    }
    // The file layer takes the name exclusively; a shared object of the name
    // (an open temporary table) keeps its file, so it is never handed out.
    for (;;) {
        // The file carries the temporary extension, but the name handed back has the data
        // extension in its place. A name that a listed table already bears is passed over and
        // another is drawn.
        std::string file = GetTempFileName(engine, FDirectory, engine.DataTempExtension(), FInMemory, false,
                                           {engine.IndexTempExtension(), engine.BlobTempExtension()});
        std::string name = ExtractBaseFileName(file, engine.DataTempExtension());
        if (FindDataTable(name) == nullptr)
            return name + engine.DataExtension();
    }
}

} // namespace engine
