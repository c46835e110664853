// Backups of a database: one file that holds chosen tables' data, index and
// BLOB files whole, plain or compressed, behind a header with the engine's
// signature, the version, the date and a description.
//
// Stored little-endian; a string is a length byte and its characters:
//   signature (16) version (8) date (8, a TDateTime) description (string)
//   table count (4) table names (strings)
//   per table: data file name (string) BLOB field count (4) data size (8)
//              data copy, index file name, index size, index copy, and with
//              BLOB fields the BLOB file name, BLOB size and BLOB copy.
// A copy is the file's bytes as a compressed copy stream or unchanged; the
// sizes are those of the files.
//
// A restore reads every section whole into new files of its own before any
// table file is replaced, so that a backup cut short or damaged leaves the
// folder as it was; the files then take the tables' names one by one.
#include <algorithm>
#include <cstring>

#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_session.h"
#include "engine/storage/file_operations.h"
#include "engine/storage/os/os_layer.h"
#include "engine/storage/text/text_routines.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_format.h"

namespace engine {

namespace {

// The writer's engine version, 4.29.
constexpr int64_t BackupVersion = 42900;
// Files of a restore that have not taken their table's name yet, and
// table files set aside while they are replaced.
constexpr std::string_view RestoreExtension = ".tmp";

std::string NowText() {
    return rtl::DateTimeToStr(rtl::CurrentClock().NowLocal());
}

// The backup file, read and written in order.
class TBackupStream {
public:
    TBackupStream(TDataDirectory &Database, TEngineFile &File) : FDatabase(Database), FFile(File) {}

    void Write(const void *Buffer, size_t Count) { FFile.Write(Buffer, static_cast<int32_t>(Count)); }
    template <typename T> void WriteValue(T Value) {
        uint8_t bytes[sizeof(T)];
        std::memcpy(bytes, &Value, sizeof(T));
        Write(bytes, sizeof(T));
    }
    void WriteString(std::string_view Text) {
        Text = Text.substr(0, 255);
        WriteValue(static_cast<uint8_t>(Text.size()));
        Write(Text.data(), Text.size());
    }

    // A read that meets the end of the file raises 9217 naming it.
    void Read(void *Buffer, size_t Count) { FFile.Read(Buffer, static_cast<int32_t>(Count), false); }
    template <typename T> T ReadValue() {
        uint8_t bytes[sizeof(T)];
        Read(bytes, sizeof(T));
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }
    std::string ReadString() {
        std::string text(ReadValue<uint8_t>(), '\0');
        if (!text.empty())
            Read(text.data(), text.size());
        return text;
    }
    // A stored file name, refused unless it is a plain name.
    std::string ReadFileName() {
        std::string name = ReadString();
        if (!IsPlainFileName(name))
            RaiseCorrupt();
        return name;
    }
    // A stored size: a count of bytes that the stream yields.
    int64_t ReadSize() {
        auto size = ReadValue<int64_t>();
        if (size < 0)
            RaiseCorrupt();
        return size;
    }
    int64_t Remaining() { return FFile.GetSize() - FFile.GetPos(); }

    [[noreturn]] void RaiseCorrupt() {
        FDatabase.DataEngine().RaiseError(
            DUVUZO_BADSIGNATURE, {.DatabaseName = FDatabase.ProperDataDirectoryName(), .TableName = FFile.FileName()});
    }

private:
    TDataDirectory &FDatabase;
    TEngineFile &FFile;
};

struct TBackupHeader {
    rtl::TDateTime DateTime = 0;
    std::string Description;
    std::vector<std::string> TableNames;
};

// The header after the signature, which is checked first (12036).
TBackupHeader ReadHeader(TDataDirectory &Database, TBackupStream &In) {
    uint8_t signature[16];
    In.Read(signature, sizeof signature);
    if (!Database.DataEngine().AcceptsSignatureDigest(MD5DigestFromBytes(signature)))
        In.RaiseCorrupt();
    In.ReadValue<int64_t>();
    TBackupHeader header;
    header.DateTime = In.ReadValue<double>();
    header.Description = In.ReadString();
    auto count = In.ReadValue<int32_t>();
    // Every name takes a byte at least.
    if (count < 0 || count > In.Remaining())
        In.RaiseCorrupt();
    for (int32_t i = 0; i < count; ++i)
        header.TableNames.push_back(In.ReadString());
    return header;
}

// The database's transaction lock, or its transaction write lock, for the
// rest of a scope.
class TDatabaseLock {
public:
    TDatabaseLock(TDataDirectoryLocks *Locks, bool Write) : FLocks(Locks), FWrite(Write) {
        if (FLocks == nullptr)
            return;
        if (FWrite)
            FLocks->TransWriteLockDataDirectory();
        else
            FLocks->TransLockDataDirectory();
    }
    ~TDatabaseLock() { Release(); }
    TDatabaseLock(const TDatabaseLock &) = delete;
    TDatabaseLock &operator=(const TDatabaseLock &) = delete;
    void Release() noexcept {
        if (FLocks == nullptr)
            return;
        try {
            if (FWrite)
                FLocks->TransWriteUnlockDataDirectory();
            else
                FLocks->TransUnlockDataDirectory();
        } catch (...) {
            // Closing the lock file lets go of it all the same.
        }
        FLocks = nullptr;
    }

private:
    TDataDirectoryLocks *FLocks;
    bool FWrite;
};

// A table's read byte while its files are copied: no other process writes
// the table meanwhile.
class TCopyReadLock {
public:
    explicit TCopyReadLock(TDataTable &Table) : FEntry(Table.DataTableLocks()) {
        if (FEntry != nullptr)
            FSlot = FEntry->LockReadSlot();
    }
    ~TCopyReadLock() {
        try {
            if (FEntry != nullptr)
                FEntry->UnlockReadSlot(FSlot);
        } catch (...) {
        }
    }
    TCopyReadLock(const TCopyReadLock &) = delete;
    TCopyReadLock &operator=(const TCopyReadLock &) = delete;

private:
    TDataTableLocks *FEntry;
    uint16_t FSlot = 0;
};

// One file of a restored table: where its copy was read to, where the table
// file it replaces went meanwhile.
struct TRestoredFile {
    std::string Final;
    std::string Staged;
    std::string Aside;
};

struct TRestoredTable {
    std::string Name;
    std::vector<TRestoredFile> Files;
};

} // namespace

// Backup --------------------------------------------------------------------------------

bool TDataDirectory::Backup(std::string_view BackupName, std::string_view BackupDescription, uint8_t Compression,
                            const std::vector<std::string> &BackupTables, bool SendProgress, bool SendLog) {
    if (FRemote)
        return FRemote->Backup(BackupName, BackupDescription, Compression, BackupTables, SendProgress, SendLog);
    return LocalBackup(BackupName, BackupDescription, Compression, BackupTables);
}

bool TDataDirectory::LocalBackup(std::string_view BackupName, std::string_view BackupDescription, uint8_t Compression,
                                 const std::vector<std::string> &BackupTables) {
    CheckTransaction();
    DoLog("Backup of database " + FName + " started at " + NowText());
    TDataEngine &engine = DataEngine();
    TEngineFile file(engine);
    file.SetFileName(std::string(BackupName));
    file.SetExclusive(true);
    bool created = false;
    try {
        TDatabaseLock lock(FDataDirectoryLocks.get(), false);
        file.CreateFile();
        created = true;
        DoLog("Backup file " + std::string(BackupName) + " created");
        TBackupStream out(*this, file);
        uint8_t signature[16];
        MD5DigestToBytes(engine.SignatureDigest(), signature);
        out.Write(signature, sizeof signature);
        out.WriteValue(BackupVersion);
        out.WriteValue(static_cast<double>(rtl::CurrentClock().NowLocal()));
        out.WriteString(BackupDescription);
        out.WriteValue(static_cast<int32_t>(BackupTables.size()));
        for (const std::string &listed : BackupTables)
            out.WriteString(ReducedTableName(listed));

        for (const std::string &listed : BackupTables) {
            const std::string name = ReducedTableName(listed);
            DoLog("Starting backup of table " + name);
            TDataTable *table = OpenDataTable(name, name, false, false, false, false, false, true);
            auto copy = [&](TEngineFile &Source, const std::string &Extension, const char *Kind) {
                const std::string stored = name + Extension;
                const int64_t size = Source.GetSize();
                out.WriteString(stored);
                if (&Source == &table->DataFile())
                    out.WriteValue(static_cast<int32_t>(table->BlobFieldCount()));
                out.WriteValue(size);
                DoLog("Backing up table " + name + Kind + std::to_string(size) + " bytes");
                Source.CopyTo(
                    file, Compression, 0,
                    [&](TCallbackClientData, const std::string &, uint8_t Percent) {
                        DoSteppedProgress(stored, Percent);
                    },
                    ProgressPercent());
            };
            try {
                TCopyReadLock read(*table);
                copy(table->DataFile(), engine.DataExtension(), " (data) ");
                copy(table->IndexFile(), engine.IndexExtension(), " (index) ");
                if (table->BlobFieldCount() > 0)
                    copy(table->BlobFile(), engine.BlobExtension(), " (BLOBs) ");
            } catch (...) {
                try {
                    CloseDataTable(table, false, false, false, false);
                } catch (...) {
                }
                throw;
            }
            CloseDataTable(table, false, false, false, false);
            DoLog("Backup of table " + name + " completed");
        }
        file.CloseFile();
    } catch (const std::exception &e) {
        file.CloseFile();
        if (created)
            DeleteFile(engine, std::string(BackupName), false);
        DoLog("Error during backup of database " + FName + " - " + e.what());
        return false;
    }
    DoLog("Backup of database " + FName + " completed at " + NowText());
    return true;
}

// Backup information -----------------------------------------------------------------------

bool TDataDirectory::BackupInfo(std::string_view BackupName, std::string &BackupDescription,
                                rtl::TDateTime &BackupDateTime, std::vector<std::string> &BackupTables) {
    if (FRemote)
        return FRemote->BackupInfo(BackupName, BackupDescription, BackupDateTime, BackupTables);
    return LocalBackupInfo(BackupName, BackupDescription, BackupDateTime, BackupTables);
}

bool TDataDirectory::LocalBackupInfo(std::string_view BackupName, std::string &BackupDescription,
                                     rtl::TDateTime &BackupDateTime, std::vector<std::string> &BackupTables) {
    BackupDescription.clear();
    BackupDateTime = 0;
    BackupTables.clear();
    try {
        TEngineFile file(DataEngine());
        file.SetFileName(std::string(BackupName));
        file.SetExclusive(true);
        file.SetReadOnly(true);
        file.OpenFile();
        TBackupStream in(*this, file);
        TBackupHeader header = ReadHeader(*this, in);
        BackupDescription = std::move(header.Description);
        BackupDateTime = header.DateTime;
        BackupTables = std::move(header.TableNames);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Restore ------------------------------------------------------------------------------------

bool TDataDirectory::Restore(std::string_view BackupName, const std::vector<std::string> &BackupTables,
                             bool SendProgress, bool SendLog) {
    if (FRemote)
        return FRemote->Restore(BackupName, BackupTables, SendProgress, SendLog);
    return LocalRestore(BackupName, BackupTables);
}

bool TDataDirectory::LocalRestore(std::string_view BackupName, const std::vector<std::string> &BackupTables) {
    CheckTransaction();
    DoLog("Restore of database " + FName + " started at " + NowText());
    TDataEngine &engine = DataEngine();
    std::vector<TRestoredTable> restored;
    // A file of the database by name, on disk or in memory as the database is.
    auto fileOf = [&](const std::string &Name) {
        auto file = std::make_unique<TEngineFile>(engine);
        file->SetFileName(Name);
        file->SetInMemory(FInMemory);
        return file;
    };
    // A name of the folder that no file has: taken exclusively, then let go
    // for a rename to take (a rename never replaces a file).
    auto freeName = [&] {
        std::string name = GetTempFileName(engine, FDirectory, RestoreExtension, FInMemory, false);
        fileOf(name)->DeleteFile();
        return name;
    };
    try {
        TDatabaseLock lock(FDataDirectoryLocks.get(), false);
        TEngineFile file(engine);
        file.SetFileName(std::string(BackupName));
        file.SetExclusive(true);
        file.SetReadOnly(true);
        file.OpenFile();
        DoLog("Backup file " + std::string(BackupName) + " read");
        TDatabaseLock writeLock(FDataDirectoryLocks.get(), true);
        TBackupStream in(*this, file);
        TBackupHeader header = ReadHeader(*this, in);

        // Each listed table is restored from the first section of its name.
        std::vector<std::string> listed = ReducedTableNames(BackupTables);
        for (const std::string &sectionName : header.TableNames) {
            const std::string dataName = in.ReadFileName();
            auto blobFields = in.ReadValue<int32_t>();
            // A section must be the table the header lists in its place,
            // and a table has a name (".dat" alone names none).
            const std::string table = ReducedTableName(dataName);
            if (table.empty() || blobFields < 0 || blobFields > 65535 || CompareDataTableNames(table, sectionName) != 0)
                in.RaiseCorrupt();
            auto match = std::find_if(listed.begin(), listed.end(),
                                      [&](const std::string &Name) { return CompareDataTableNames(Name, table) == 0; });
            TRestoredTable *entry = nullptr;
            if (match != listed.end()) {
                entry = &restored.emplace_back(TRestoredTable{*match, {}});
                listed.erase(match);
                DoLog("Starting restore of table " + entry->Name);
            }
            auto restore = [&](const std::string &Extension, const char *Kind, int64_t Size) {
                if (entry == nullptr) {
                    file.SkipFrom(file, Size);
                    return;
                }
                // Named after the listed table, whatever name the backup gives.
                const std::string final = FDirectory + entry->Name + Extension;
                TRestoredFile &restoredFile = entry->Files.emplace_back();
                restoredFile.Final = final;
                restoredFile.Staged = GetTempFileName(engine, FDirectory, RestoreExtension, FInMemory, false);
                DoLog("Restoring table " + entry->Name + Kind + std::to_string(Size) + " bytes");
                auto target = fileOf(restoredFile.Staged);
                target->SetExclusive(true);
                target->CreateFile();
                target->CopyFrom(
                    file, Size, 0,
                    [&](TCallbackClientData, const std::string &, uint8_t Percent) {
                        DoSteppedProgress(final, Percent);
                    },
                    ProgressPercent());
                // A damaged stream can yield more than its stored size.
                if (target->GetSize() != Size)
                    in.RaiseCorrupt();
                target->CloseFile();
            };
            restore(engine.DataExtension(), " (data) ", in.ReadSize());
            in.ReadFileName();
            restore(engine.IndexExtension(), " (indexes) ", in.ReadSize());
            if (blobFields > 0) {
                in.ReadFileName();
                restore(engine.BlobExtension(), " (BLOBs) ", in.ReadSize());
            }
            if (entry != nullptr)
                DoLog("Restore of table " + entry->Name + " completed");
        }
        if (in.Remaining() != 0)
            in.RaiseCorrupt();

        // Each data file's stamp moves past the one of the file it replaces,
        // so that a process that saw the old one reads the table anew.
        for (TRestoredTable &table : restored) {
            auto old = fileOf(table.Files[0].Final);
            if (!old->Exists())
                continue;
            old->SetReadOnly(true);
            old->OpenFile();
            uint8_t stamp[4] = {};
            const bool whole = old->ReadAt(0, stamp, sizeof stamp, true) == sizeof stamp;
            old->CloseFile();
            if (!whole)
                continue;
            int32_t value = 0;
            std::memcpy(&value, stamp, sizeof value);
            value = AddWrapping(value, 1);
            std::memcpy(stamp, &value, sizeof value);
            auto staged = fileOf(table.Files[0].Staged);
            staged->OpenFile();
            staged->WriteAt(0, stamp, sizeof stamp);
            staged->CloseFile();
        }
        // A finished commit's journal whose idle mark is owed must not come
        // back beside the restored files.
        if (!FInMemory)
            for (const TRestoredTable &table : restored)
                TDataTable::PayOwedJournalFlush(engine,
                                                JournalFileName(FDirectory, table.Name, engine.DataExtension()));
        // The table files go aside, then the restored ones take their names;
        // a failure on the way puts every file back where it was. What the
        // restored files hold reaches the disk before any name points at it.
        std::vector<TRestoredFile *> files;
        for (TRestoredTable &table : restored)
            for (TRestoredFile &restoredFile : table.Files)
                files.push_back(&restoredFile);
        auto flushed = [&](bool Done, const std::string &Name) {
            if (!Done) {
                engine.OSError();
                Raise(DUVUZO_WRITEERR, Name);
            }
        };
        if (!FInMemory)
            for (TRestoredFile *restoredFile : files)
                flushed(OsFlushFileByName(restoredFile->Staged), restoredFile->Final);
        std::vector<TRestoredFile *> movedIn;
        try {
            for (TRestoredFile *restoredFile : files) {
                if (!fileOf(restoredFile->Final)->Exists())
                    continue;
                std::string aside = freeName();
                fileOf(restoredFile->Final)->RenameFile(aside);
                restoredFile->Aside = aside;
            }
            for (TRestoredFile *restoredFile : files) {
                fileOf(restoredFile->Staged)->RenameFile(restoredFile->Final);
                movedIn.push_back(restoredFile);
            }
        } catch (...) {
            for (TRestoredFile *restoredFile : movedIn)
                RenameFile(engine, restoredFile->Final, FInMemory, restoredFile->Staged);
            for (TRestoredFile *restoredFile : files)
                if (!restoredFile->Aside.empty())
                    RenameFile(engine, restoredFile->Aside, FInMemory, restoredFile->Final);
            throw;
        }
        for (TRestoredFile *restoredFile : files) {
            restoredFile->Staged.clear();
            if (!restoredFile->Aside.empty())
                DeleteFile(engine, restoredFile->Aside, FInMemory);
        }
        // The new names reach the disk before the restore is reported done.
        if (!FInMemory && !files.empty())
            flushed(OsFlushFolder(files.front()->Final), files.front()->Final);
        writeLock.Release();
        file.CloseFile();
    } catch (const std::exception &e) {
        for (const TRestoredTable &table : restored)
            for (const TRestoredFile &restoredFile : table.Files)
                if (!restoredFile.Staged.empty())
                    DeleteFile(engine, restoredFile.Staged, FInMemory);
        DoLog("Error during restore of database " + FName + " - " + e.what());
        return false;
    }
    DoLog("Restore of database " + FName + " completed at " + NowText());
    return true;
}

} // namespace engine
