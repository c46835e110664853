// Rewriting a table record by record into a fresh one: optimizing it in
// the order of an index, and copying it (its visible fields, with or
// without its indexes) under another name or into another database. Both
// build the new table whole under a private name and only then swap it in.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/cursors/copy_layout.h"
#include "engine/cursors/data_cursor.h"
#include "engine/cursors/read_unlock_scope.h"
#include "engine/cursors/remote_cursor.h"
#include "engine/remote/remote_admin.h"
#include "engine/storage/file_operations.h"
#include "engine/storage/text/text_routines.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

namespace {

// The three files of a table under their backup extensions, with the name
// each takes back.
std::vector<std::pair<std::string, std::string>> BackupFiles(TDataEngine &Engine, const std::string &Directory,
                                                             const std::string &Name) {
    // Each pair is the backup name first, then the name to return to; both loops in SwapInTable
    // unpack it in that order. No separator is put between Directory and Name, so Directory has to
    // end with one.
    return {{Directory + Name + Engine.DataBackupExtension(), Directory + Name + Engine.DataExtension()},
            {Directory + Name + Engine.IndexBackupExtension(), Directory + Name + Engine.IndexExtension()},
            {Directory + Name + Engine.BlobBackupExtension(), Directory + Name + Engine.BlobExtension()}};
}

// Key fields mapped through Map (old number → new number, 0 for none): false
// when a key field has no new number.
bool MapKeyFields(TIndexDefinition &Definition, const std::vector<uint16_t> &Map) {
    // Definition is changed in place and the loop stops at the first field that can't be mapped,
    // so after false it may be half translated. Callers pass their own copy and drop it in that
    // case.
    for (uint8_t i = 0; i < Definition.KeyFieldCount; ++i) {
        uint16_t &field = Definition.KeyFields[i];
        // These two special key values are kept as they are and not looked up in Map.
        if (field == RecordIDKeyField || field == RecordHashKeyField)
            continue;
        // The range test has to come before Map[field]. With Map {0, 1, 0, 2}, key field 3 becomes
        // 2, while key field 2 makes the whole index unusable.
        if (field == 0 || field >= Map.size() || Map[field] == 0)
            return false;
        field = Map[field];
    }
    return true;
}

} // namespace

// Making the new table ----------------------------------------------------------------------

void TDataCursor::CreateCopyTarget(TDataCursor &Target, TCopyLayout &Layout) {
    TDataTable &table = OpenTable();
    TLocaleStringList stopWords;
    const TLocaleStringList &words = GetTextStopWords();
    stopWords.SetLocaleID(LocaleID());
    for (int32_t i = 0; i < words.Count(); ++i)
        stopWords.Add(words.Strings(i));
    // The password is asked for only when the source is encrypted; otherwise an empty one goes
    // along with the false encryption flag.
    const std::string password = table.Encrypted() ? Password() : std::string();
    // Errors should name the table the user knows, not the temporary name the target is built
    // under.
    Target.SetErrorTableName(ProperTableName());
    Target.SetExclusive(true);
    Target.SetTemporary(false);
    MaintenanceStep(TMaintenanceStep::CreateTable);
    Target.CreateTable(LocaleID(), UserMajorVersion(), UserMinorVersion(), table.Encrypted(), password,
                       table.Description(), table.IndexPageSize(), table.BlobBlockSize(), table.GetLastAutoIncID(),
                       &stopWords, GetTextSpaceChars(), GetTextIncludeChars(), true, Layout.Fields, Layout.IndexCount,
                       Layout.Indexes, true);
    // CopyRecords writes the source's record IDs and hashes into each record itself, so the target
    // must not assign IDs of its own.
    Target.SetSuppressRecordIDs(true);
    Target.SetSuppressTriggers(true);
    Target.SelectIndex(NoIndexPos);
}

// Reads the source in its current order and appends in that same order, so the index chosen before
// the call decides the physical order of the new table. Returns the number of records appended.
int32_t TDataCursor::CopyRecords(TDataCursor &Target, const TCopyLayout &Layout, bool SendProgress) {
    const int32_t total = TotalRecordCount();
    const int32_t step = ProgressPercent();
    int32_t lastReported = -1;
    std::vector<uint8_t> source(static_cast<size_t>(RecordSize()));
    std::vector<uint8_t> target(static_cast<size_t>(Target.RecordSize()));
    std::vector<uint8_t> value;
    int32_t written = 0;
    SetToBegin();
    for (int32_t n = 1; GetNextRecord(source.data()) == 0; ++n) {
        MaintenanceStep(TMaintenanceStep::CopyRecords);
        // Calculated fields have to be filled in the buffer before the loop below reads them like
        // stored ones.
        if (HasExpressionFields())
            CalculateExpressionFields(source.data());
        Target.InitRecord(target.data());
        try {
            for (size_t i = 0; i < Layout.Fields.size(); ++i) {
                // Layout.SourceFields runs parallel to Layout.Fields. Field numbers start at 1, so
                // entry i = 0 fills target field 1 from whichever source field it names.
                const uint16_t from = Layout.SourceFields[i];
                const auto to = static_cast<uint16_t>(i + 1);
                const TFieldDefinition &field = *GetFieldDefinition(from);
                bool blank = true;
                // With no buffer given, this call only finds out whether the field is blank.
                GetField(from, source.data(), nullptr, blank);
                if (blank) {
                    Target.PutField(to, target.data(), nullptr);
                } else if (field.DataType == dtBlob && !field.ExpressionField) {
                    int32_t size = 0;
                    // A BLOB is read whole into memory and written with one call, so value must be
                    // able to hold the largest one. A calculated BLOB field doesn't come this way;
                    // it is copied as a plain value below.
                    OpenBlob(from, source.data(), bmReadOnly, false, true, size);
                    value.resize(static_cast<size_t>(size));
                    int32_t read = 0;
                    GetBlob(from, source.data(), 0, value.data(), size, read, false);
                    int32_t newSize = 0;
                    Target.OpenBlob(to, target.data(), bmReadWrite, false, true, newSize);
                    // Writes the number of bytes actually read, not the size announced when the
                    // BLOB was opened.
                    Target.PutBlob(to, target.data(), 0, value.data(), read, false);
                } else {
                    // assign clears the whole buffer, so no bytes of the previous, perhaps longer,
                    // field are left in it.
                    value.assign(static_cast<size_t>(field.DataSize) + 8, 0);
                    GetField(from, source.data(), value.data(), blank);
                    Target.PutField(to, target.data(), value.data());
                }
            }
            // Records keep their identity in the new table: ID and hash are taken over from the
            // source buffer, after the fields and before the append.
            PutRecordID(target.data(), GetRecordID(source.data()));
            PutRecordHash(target.data(), GetRecordHash(source.data()));
            Target.AppendRecord(target.data(), false, false, true, true, false);
        } catch (...) {
            // BLOBs opened for this record are released on both cursors before the error goes on
            // to the caller, which then closes and deletes the target.
            FreeAllBlobs(false, true);
            Target.FreeAllBlobs(true, true);
            throw;
        }
        FreeAllBlobs(false, true);
        ++written;
        // Record 18 of 200 is 9 percent. With a step of 10 that is the first report, since
        // lastReported starts at -1; the next follow at 19, 29 and so on up to 99, and the 100
        // comes after the loop. A total of zero or less counts as 100, which avoids the division.
        const auto percent = total > 0 ? static_cast<int32_t>(std::lround(double(n) / total * 100)) : 100;
        if (SendProgress && percent >= lastReported + step) {
            // The limit matters when the loop reads more records than the total taken at the
            // start.
            DoProgress(static_cast<uint16_t>(std::min(percent, 100)));
            lastReported = percent;
        }
    }
    if (SendProgress && lastReported != 100)
        DoProgress(100);
    // The counters are set after the last append so that the source's values are the ones that
    // stand, and new records continue its numbering.
    Target.SetLastAutoIncID(LastAutoIncID());
    Target.SetLastRecordID(LastRecordID());
    Target.FlushBuffers(true, false, true, true, true);
    return written;
}

// The swap --------------------------------------------------------------------------------------

void TDataCursor::SwapInTable(TDataCursor &Source, TDataDirectory &Directory, std::string ExistingName,
                              bool KeepBackups) {
    TDataEngine &engine = DataEngine();
    TDataCursor old(Directory);
    old.SetTableName(ExistingName);
    // Asked before anything is renamed, because afterwards the name would no longer answer for the
    // old table. The rollback and the deletion below both depend on this answer.
    const bool existed = Directory.DataTableExists(ExistingName, false, false);
    // The old files are renamed, never deleted, before the new ones are in:
    // at every moment one whole table answers under the name or under the
    // backup extensions.
    if (existed) {
        MaintenanceStep(TMaintenanceStep::BackupOld);
        old.InternalBackupTable();
    }
    try {
        MaintenanceStep(TMaintenanceStep::MoveNew);
        Source.InternalRestoreTable(Directory, ExistingName);
    } catch (...) {
        // Without an old table this call made no backups, so files found under the backup
        // extensions would be from another time and must not be brought back.
        if (existed)
            for (const auto &[backup, original] : BackupFiles(engine, Directory.Directory(), old.TableName()))
                if (FileExists(engine, backup, Directory.InMemory(), false))
                    RenameFile(engine, backup, Directory.InMemory(), original);
        throw;
    }
    if (!existed || KeepBackups)
        return;
    MaintenanceStep(TMaintenanceStep::DeleteBackup);
    // Reached only once the new table is in place. Each file is tested first, since not all three
    // have to exist.
    for (const auto &[backup, original] : BackupFiles(engine, Directory.Directory(), old.TableName()))
        if (FileExists(engine, backup, Directory.InMemory(), false))
            engine::DeleteFile(engine, backup, Directory.InMemory());
}

// Optimizing -------------------------------------------------------------------------------------

int32_t TDataCursor::OptimizeTable(std::string &OptimizeIndexName, bool SuppressBackups, bool SendProgress) {
    // The checks come before the remote branch, so they hold for both paths: no open cursor,
    // exclusive use and a writable table.
    CheckTransaction();
    CheckNotOpen();
    CheckExclusive();
    CheckNotReadOnly();
    if (FRemote) {
        FRemote->OptimizeTable(OptimizeIndexName, SuppressBackups, SendProgress);
        // The remote path reports 0 whatever the server rewrote; only a local run returns the
        // record count.
        return 0;
    }
    OpenCursor();
    TCopyLayout layout;
    TDataTable &table = OpenTable();
    // All physical fields are taken, hidden ones included, and each maps to its own number, so
    // index definitions can be copied without translating their key fields.
    layout.Fields = PhysicalFieldDefinitions();
    for (uint16_t i = 1; i <= layout.Fields.size(); ++i)
        layout.SourceFields.push_back(i);
    layout.IndexCount = table.IndexCount();
    for (int32_t pos = PrimaryIndexPos; pos <= table.IndexCount(); ++pos)
        layout.Indexes[size_t(pos)] = table.GetIndexDefinition(pos);
    // An automatic primary index is passed on as an empty definition, not as one the user had
    // defined.
    if (table.AutoPrimaryIndex())
        layout.Indexes[PrimaryIndexPos] = {};
    layout.Indexes[FullTextIndexPos] = table.GetIndexDefinition(FullTextIndexPos);

    TDataCursor target(FDataDirectory);
    target.SetTableName(FDataDirectory.GetTempDataTableName());
    int32_t written = 0;
    try {
        // Must come before CopyRecords, which follows the order of the active index.
        SetIndexName(OptimizeIndexName);
        CreateCopyTarget(target, layout);
        written = CopyRecords(target, layout, SendProgress);
        // Both cursors are closed before the swap, which renames the files of both tables.
        target.CloseCursor(false);
        CloseCursor(true);
    } catch (...) {
        // Nothing refers to the unfinished table: it goes.
        try {
            target.CloseCursor(false);
            if (FDataDirectory.DataTableExists(target.TableName(), false, false))
                FDataDirectory.DeleteDataTable(target.TableName());
        } catch (...) {
            // The rewrite's own error is the one to report.
        }
        // Has its own try block, so that a failure while removing the target doesn't leave the
        // source open.
        try {
            CloseCursor(true);
        } catch (...) {
        }
        throw;
    }
    // Backups stay unless the caller suppressed them or the table lives in memory.
    SwapInTable(target, FDataDirectory, FTableName, !SuppressBackups && !FDataDirectory.InMemory());
    return written;
}

// Copying ---------------------------------------------------------------------------------------

TDataDirectory &TDataCursor::CopyTargetDirectory(std::string &Name, bool &Opened) {
    // Opened tells the caller whether it has to close the returned directory. It stays false when
    // the cursor's own directory is returned, which must remain open.
    TDataSession &session = DataSession();
    while (!Name.empty() && (Name.back() == '\\' || Name.back() == '/'))
        Name.pop_back();
    Opened = false;
    if (session.IsServer()) {
        // On a server the name means a database, not a path: "\Sales\" loses its trailing and
        // leading backslashes and becomes "Sales". An empty name stands for the cursor's own
        // database.
        std::string database = Name;
        while (!database.empty() && database.front() == '\\')
            database.erase(database.begin());
        if (database.empty())
            database = FDataDirectory.Name();
        std::string path;
        session.DoGetPath(database, path);
        TDataDirectory *directory = session.OpenDataDirectory(database, path, false);
        Opened = true;
        int32_t rights = 0;
        session.DoGetRights(database, rights);
        directory->SetServerRights(rights);
        if (!session.DoCheckRights(directory, drCreate)) {
            // The directory is closed here because the caller sets up its own closing only after
            // this method has returned.
            session.CloseDataDirectory(directory);
            Opened = false;
            DataEngine().RaiseError(DUVUZO_NOTSUFFTABLERIGHTS, {.DatabaseName = database});
        }
        return *directory;
    }
    if (Name.empty())
        return FDataDirectory;
    Opened = true;
    if (IsMemoryDirectory(Name)) {
        std::string path;
        session.DoGetPath("Memory", path);
        return *session.OpenDataDirectory("Memory", path, false);
    }
    return *session.OpenDataDirectory("", Name, false);
}

void TDataCursor::VisibleFieldsLayout(TCopyLayout &Layout, bool CopyIndexes) {
    OpenTable();
    // The visible fields wherever they stand; Map takes a cursor field's
    // number to its new position.
    std::vector<uint16_t> map(size_t(FieldCount()) + 1, 0);
    // map has one entry more than there are fields, so field numbers index it directly. With three
    // fields of which the second is hidden it ends as {0, 1, 0, 2}; the zeros mark fields the copy
    // doesn't have.
    for (uint16_t number = 1; number <= FieldCount(); ++number) {
        const TFieldDefinition &field = *GetFieldDefinition(number);
        if (!field.Hidden)
            map[number] = Layout.AddPlainField(field, number);
    }
    if (CopyIndexes)
        MapLayoutIndexes(Layout, map);
}

void TDataCursor::MapLayoutIndexes(TCopyLayout &Layout, const std::vector<uint16_t> &Map) {
    TDataTable &table = OpenTable();
    TIndexDefinition primary = table.GetIndexDefinition(PrimaryIndexPos);
    // The primary index is kept only if the user defined it and the copy has all its key fields.
    if (!table.AutoPrimaryIndex() && MapKeyFields(primary, Map))
        Layout.Indexes[PrimaryIndexPos] = primary;
    for (int32_t pos = PrimaryIndexPos + 1; pos <= table.IndexCount(); ++pos) {
        TIndexDefinition secondary = table.GetIndexDefinition(pos);
        // The count goes up only for an index that is kept, so the kept ones close up without
        // gaps. If the second of three secondary indexes uses a hidden field, the third moves to
        // the second's place.
        if (MapKeyFields(secondary, Map))
            Layout.Indexes[size_t(++Layout.IndexCount)] = secondary;
    }
    // The full-text index keeps the fields it covers that the copy has.
    TIndexDefinition text = table.GetIndexDefinition(FullTextIndexPos);
    uint8_t kept = 0;
    // Unlike the other indexes, this one is shortened rather than dropped. Fields 1, 2, 3 under
    // the map {0, 1, 0, 2} become 1, 2. Writing in place works because kept never runs ahead of i.
    for (uint8_t i = 0; i < text.KeyFieldCount; ++i) {
        const uint16_t field = text.KeyFields[i];
        if (field < Map.size() && Map[field] != 0)
            text.KeyFields[kept++] = Map[field];
    }
    // Clears the entries left over behind the kept ones. It needs the old KeyFieldCount, so the
    // new count is stored afterwards.
    for (uint8_t i = kept; i < text.KeyFieldCount; ++i)
        text.KeyFields[i] = 0;
    text.KeyFieldCount = kept;
    Layout.Indexes[FullTextIndexPos] = text;
}

void TDataCursor::CopyTable(std::string &NewDataDirectoryName, std::string &NewTableName, bool CopyIndexes,
                            bool SendProgress) {
    CheckTransaction();
    OpenTable();
    // Refused before either path starts, so a table name can't lead out of the target directory,
    // locally or remotely.
    if (TableNameLeavesFolder(NewTableName))
        DataEngine().RaiseError(DUVUZO_OSENOENT,
                                {.DatabaseName = ProperDataDirectoryName(), .TableName = NewTableName});
    if (FRemote)
        return FRemote->CopyTable(NewDataDirectoryName, NewTableName, CopyIndexes, SendProgress);
    TCopyLayout layout;
    VisibleFieldsLayout(layout, CopyIndexes);

    bool opened = false;
    TDataDirectory &directory = CopyTargetDirectory(NewDataDirectoryName, opened);
    // Declared ahead of target, so it runs after target is destroyed and the directory outlives
    // the cursor working in it. An exception closes the directory too.
    rtl::TAtExit closeDirectory([&] {
        if (opened)
            DataSession().CloseDataDirectory(&directory);
    });
    // The source stays read-locked for the whole copy.
    TReadUnlockScope unlock(*this);
    ReadLockTable();
    TDataCursor target(directory);
    target.SetTableName(directory.GetTempDataTableName());
    try {
        CreateCopyTarget(target, layout);
        CopyRecords(target, layout, SendProgress);
        target.CloseCursor(false);
    } catch (...) {
        try {
            target.CloseCursor(false);
            if (directory.DataTableExists(target.TableName(), false, false))
                directory.DeleteDataTable(target.TableName());
        } catch (...) {
            // The copy's own error is the one to report.
        }
        throw;
    }
    // The caller may give the name with or without the data extension; the swap adds extensions
    // itself and needs the bare name.
    const std::string name = RemoveFileExtension(NewTableName, DataEngine().DataExtension());
    // A table already under this name is replaced, and its backup is deleted once the new one is
    // in.
    SwapInTable(target, directory, name, false);
}

} // namespace engine
