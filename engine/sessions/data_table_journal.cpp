// The table's part of a commit's journal (commit_journal.h): what a commit
// is about to overwrite, taken from the table's files, and the undoing of a
// commit that a writer left unfinished.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include "engine/sessions/commit_journal.h"
#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_table.h"
#include "engine/sessions/directory_locks.h"
#include "engine/storage/file_operations.h"
#include "engine/storage/os/os_kept_file.h"
#include "engine/storage/os/os_layer.h"
#include "engine/storage/tables/data_header.h"
#include "engine/storage/tables/index_header.h"
#include "engine/storage/text/text_routines.h"

namespace engine {

namespace {

// The table files of a journal, in its kinds' order.
std::vector<std::string> KindExtensions(TDataEngine &Engine) {
    return {Engine.DataExtension(), Engine.IndexExtension(), Engine.BlobExtension()};
}

// The bytes of a journal file of Size bytes that make its journal
// (JournalExtent), read from its start by Read(Buffer, Count); false when
// a read fails.
template <typename TRead> bool JournalBytes(int64_t Size, TRead Read, std::vector<uint8_t> &Bytes) {
    Bytes.assign(static_cast<size_t>(std::min(Size, JournalHeadSize)), 0);
    if (!Bytes.empty() && !Read(Bytes.data(), static_cast<int32_t>(Bytes.size())))
        return false;
    const int64_t extent = JournalExtent(Bytes, Size);
    if (extent > static_cast<int64_t>(Bytes.size())) {
        Bytes.resize(static_cast<size_t>(extent));
        return Read(Bytes.data(), static_cast<int32_t>(extent));
    }
    return true;
}

// The bytes of the journal file Name that make its journal.
std::vector<uint8_t> ReadJournal(TDataEngine &Engine, const std::string &Name) {
    TEngineFile file(Engine);
    file.SetFileName(Name);
    file.SetReadOnly(true);
    file.OpenFile();
    std::vector<uint8_t> bytes;
    JournalBytes(
        file.GetSize(),
        [&](uint8_t *Buffer, int32_t Count) {
            file.ReadAt(0, Buffer, Count, false);
            return true;
        },
        bytes);
    file.CloseFile();
    return bytes;
}

// What the journal file Name holds; NoCommit when there is none.
TJournalState InspectFile(TDataEngine &Engine, const std::string &Name, TTableJournal &Journal) {
    Journal = {};
    if (!OsFileExists(Name))
        return TJournalState::NoCommit;
    return InspectJournal(ReadJournal(Engine, Name), Journal);
}

// Writes Number (0 or JournalFlushOwed: idle) as the commit number of the
// numbered journal File holds, in place. False (errno) when it could not.
bool WriteCommitNumber(TOsKeptFile &File, uint64_t Number, bool Durable) {
    uint8_t idle[8];
    std::memcpy(idle, &Number, sizeof idle);
    return File.WriteAt(JournalNumberOffset, idle, sizeof idle, Durable);
}

bool WriteCommitNumber(const std::string &Name, uint64_t Number, bool Durable) {
    TOsKeptFile file;
    return file.Hold(Name) && WriteCommitNumber(file, Number, Durable);
}

// Flushes the journal file Name; one that is gone owes nothing. False
// (errno) when it could not.
bool FlushJournalFile(const std::string &Name) {
    return OsFlushFileByName(Name) || errno == ENOENT;
}

// Puts a file's images back and cuts it to its length, on disk.
void Restore(TEngineFile &File, const TJournalFile &Journal) {
    for (const TJournalImage &image : Journal.Images)
        File.WriteAt(image.Offset, image.Bytes.data(), static_cast<int32_t>(image.Bytes.size()));
    File.WriteAt(Journal.Length, nullptr, 0);
    File.Flush();
}

// What a finish record says of File, a file of the journal Kept, as the
// file is now: its length, and the checksums of its bytes past Kept's
// length and over each image's range.
TFinishedFile FinishOf(TEngineFile &File, const TJournalFileRanges &Kept) {
    TFinishedFile finished;
    finished.Length = File.GetSize();
    std::vector<uint8_t> chunk;
    auto crcOf = [&](int64_t From, int64_t To) {
        uint32_t crc = 0;
        for (int64_t at = From; at < To;) {
            const int32_t count = static_cast<int32_t>(std::min<int64_t>(To - at, 1 << 16));
            chunk.resize(static_cast<size_t>(count));
            File.ReadAt(at, chunk.data(), count, false);
            crc = JournalCrc(chunk, crc);
            at += count;
        }
        return crc;
    };
    finished.GrowthCrc = crcOf(Kept.Length, finished.Length);
    for (const TImageRange &image : Kept.Images) {
        const int64_t end = image.Offset + int64_t(image.Length);
        finished.ImageCrcs.push_back(crcOf(std::min(image.Offset, finished.Length), std::min(end, finished.Length)));
    }
    return finished;
}

} // namespace

std::string TDataTable::JournalName() {
    return JournalFileName(FDataDirectory.Directory(), FTableName, DataEngine().DataExtension());
}

TEngineFile *TDataTable::TableFile(uint8_t Kind) {
    switch (Kind) {
    case 0:
        return FDataFile.get();
    case 1:
        return FIndexFile.get();
    default:
        return FBlobFile.get();
    }
}

void TDataTable::RecoverAtOpen() {
    if (FDataTableLocks == nullptr) {
        // Opened exclusively: no other process has the table.
        RecoverInterruptedCommit(true);
        return;
    }
    if (!JournalMayHoldCommit())
        return;
    // Under the write lock, so that two openers never undo it at once. The
    // transaction byte goes back only if this took it: a table opened inside
    // the database's transaction is held through the transaction's range,
    // which stays until the transaction ends.
    const bool tookTrans = FDataTableLocks->WriteLock(true);
    try {
        RecoverInterruptedCommit(true);
    } catch (...) {
        FDataTableLocks->WriteUnlock(tookTrans);
        throw;
    }
    FDataTableLocks->WriteUnlock(tookTrans);
}

bool TDataTable::Journalled() const {
    return Local() && !FReadOnly && !FTemporary && !FDataDirectory.InMemory() && FDataFile->IsOpen();
}

bool TDataTable::HasDirtyBlocks() const {
    for (TBufferedFile *file :
         {static_cast<TBufferedFile *>(FDataFile.get()), static_cast<TBufferedFile *>(FIndexFile.get()),
          static_cast<TBufferedFile *>(FBlobFile.get())})
        if (file->IsOpen() && (file->CutPending() || !file->DirtyBlockNumbers().empty()))
            return true;
    return false;
}

TJournalPlan TDataTable::CaptureJournal(const std::vector<std::string> &Tables) {
    TJournalPlan journal;
    journal.Tables = Tables;
    uint8_t kind = 0;
    for (TBufferedFile *file :
         {static_cast<TBufferedFile *>(FDataFile.get()), static_cast<TBufferedFile *>(FIndexFile.get()),
          static_cast<TBufferedFile *>(FBlobFile.get())}) {
        const uint8_t thisKind = kind++;
        if (!file->IsOpen())
            continue;
        TJournalFileRanges &kept = journal.Files.emplace_back();
        kept.Kind = thisKind;
        kept.Length = file->GetSize();
        // A region the file holds, read as the journal is written.
        auto keep = [&](int64_t Offset, int64_t Length) {
            Length = std::min(Length, kept.Length - Offset);
            if (Length > 0)
                kept.Images.push_back({Offset, static_cast<uint32_t>(Length)});
        };
        // Of the header area, what the write-back writes: the header, and
        // the definitions after it only when they changed.
        int64_t header = file->HeaderSize();
        if (thisKind == 0 && !FDataFile->FieldsAreDirty())
            header = DataHeaderSize;
        else if (thisKind == 1 && !FIndexFile->IndexesAreDirty())
            header = IndexHeaderSize;
        keep(0, std::min(header, file->HeaderSize()));
        const int32_t size = file->IOBlockSize();
        // In the order of the file, so that images close together are read
        // together (ImagesOf).
        std::vector<int32_t> dirty = file->DirtyBlockNumbers();
        std::sort(dirty.begin(), dirty.end());
        kept.Images.reserve(dirty.size() + 2);
        for (int32_t number : dirty)
            keep(file->HeaderSize() + int64_t(number - 1) * size, size);
        // What a pending cut takes off.
        if (file->CutPending())
            keep(file->FileSize(), kept.Length - file->FileSize());
    }
    return journal;
}

TTableJournal TDataTable::CaptureWholeJournal(const std::vector<std::string> &Tables) {
    const TJournalPlan plan = CaptureJournal(Tables);
    TTableJournal journal;
    if (!DecodeJournal(EncodeJournal(plan, ImagesOf(plan)), journal))
        journal = {};
    return journal;
}

TJournalImageReader TDataTable::ImagesOf(const TJournalPlan &Journal) {
    // A commit's changed records lie scattered over the file, a few blocks
    // apart: images that follow each other closely are read in one span,
    // their gaps with them, rather than each with a read of its own.
    constexpr int64_t MostGap = 16 * 1024;
    constexpr int64_t MostSpan = 64 * 1024;
    return [this, &Journal, span = std::vector<uint8_t>(), spanFile = Journal.Files.size(),
            spanFrom = int64_t(0)](size_t File, size_t Image, std::span<uint8_t> Into) mutable {
        const std::vector<TImageRange> &images = Journal.Files[File].Images;
        const int64_t from = images[Image].Offset;
        const int64_t bytes = static_cast<int64_t>(Into.size());
        TEngineFile *file = TableFile(Journal.Files[File].Kind);
        if (bytes >= MostSpan) {
            file->ReadAt(from, Into.data(), static_cast<int32_t>(bytes), false);
            return;
        }
        if (File != spanFile || from < spanFrom || from + bytes > spanFrom + static_cast<int64_t>(span.size())) {
            int64_t end = from + bytes;
            for (size_t next = Image + 1; next < images.size(); ++next) {
                const TImageRange &image = images[next];
                const int64_t nextEnd = image.Offset + image.Length;
                if (image.Offset < from || image.Offset - end > MostGap || nextEnd - from > MostSpan)
                    break;
                end = std::max(end, nextEnd);
            }
            span.reserve(static_cast<size_t>(MostSpan));
            span.resize(static_cast<size_t>(end - from));
            spanFile = File;
            spanFrom = from;
            file->ReadAt(from, span.data(), static_cast<int32_t>(span.size()), false);
        }
        std::memcpy(Into.data(), span.data() + (from - spanFrom), Into.size());
    };
}

TJournalState TDataTable::InspectOwnJournal(TTableJournal &Journal) {
    const std::string name = JournalName();
    // A table that writes journals reads its own through the file its
    // commits keep open: every commit looks at it first.
    const auto read = [&] {
        if (Journalled()) {
            if (FJournalFile.Hold(name)) {
                std::vector<uint8_t> bytes;
                auto from = [&](uint8_t *Buffer, int32_t Count) { return FJournalFile.ReadAt(0, Buffer, Count); };
                if (JournalBytes(FJournalFile.Size(), from, bytes)) {
                    Journal = {};
                    const TJournalState state = InspectJournal(bytes, Journal);
                    // One of the first layout is deleted once undone: not kept.
                    if (state != TJournalState::NoCommit && Journal.Commit == 0)
                        FJournalFile.Close();
                    return state;
                }
            } else if (errno == ENOENT) {
                Journal = {};
                return TJournalState::NoCommit;
            }
            FJournalFile.Close();
        }
        return InspectFile(DataEngine(), name, Journal);
    };
    const TJournalState state = read();
    // An idle mark whose flush another table object or process owes: this
    // one owes it too before it changes the table.
    if (Journal.FlushOwed)
        OweJournalFlush(true, Journal.OwedLength);
    return state;
}

void TDataTable::OweJournalFlush(bool Owed, int64_t Length) {
    FOwedFlush = Owed;
    FOwedLength = Length;
    for (TEngineFile *file : {static_cast<TEngineFile *>(FDataFile.get()), static_cast<TEngineFile *>(FIndexFile.get()),
                              static_cast<TEngineFile *>(FBlobFile.get())})
        if (file != nullptr)
            file->SetWriteGuard(Owed ? &FOwedFlushGuard : nullptr);
}

void TDataTable::PayOwedFlush() {
    if (!FOwedFlush)
        return;
    const std::string name = JournalName();
    if (!FlushJournalFile(name))
        RaiseWriteError(name);
    OweJournalFlush(false);
}

void TDataTable::PayOwedJournalFlush(TDataEngine &Engine, const std::string &JournalName) {
    TTableJournal journal;
    if (InspectFile(Engine, JournalName, journal) != TJournalState::NoCommit || !journal.FlushOwed ||
        FlushJournalFile(JournalName))
        return;
    SetPendingOSErrorNumber(errno);
    Engine.RaiseError(DUVUZO_WRITEERR, {.TableName = JournalName});
}

bool TDataTable::JournalMayHoldCommit() {
    TTableJournal journal;
    return InspectOwnJournal(journal) != TJournalState::NoCommit;
}

void TDataTable::RaiseWriteError(const std::string &Name) {
    SetPendingOSErrorNumber(errno);
    DataEngine().RaiseError(DUVUZO_WRITEERR, {.DatabaseName = ProperDataDirectoryName(), .TableName = Name});
}

int64_t TDataTable::WriteJournal(const TJournalPlan &Journal, bool Durable) {
    // Each image as its file holds it now: the commit has not written yet.
    const std::vector<uint8_t> bytes = EncodeJournal(Journal, ImagesOf(Journal));
    // Written without a flush, it must not leave a finished commit's journal
    // on disk under it. Flushed, it replaces that journal, but a power cut
    // in its write may land some sectors and not others: one that reaches
    // past the old journal could tear the old finish record and leave the
    // old journal whole, to be undone.
    if (!Durable || static_cast<int64_t>(bytes.size()) > FOwedLength)
        PayOwedFlush();
    const std::string name = JournalName();
    const int32_t count = static_cast<int32_t>(bytes.size());
    if (FJournalFile.Hold(name)) {
        if (!FJournalFile.WriteAt(0, bytes.data(), count, Durable))
            RaiseWriteError(name);
        if (!Durable)
            return 0;
        // Flushed over whatever the disk held: nothing is owed any more.
        OweJournalFlush(false);
        // A file this table did not make durable itself (made by a commit
        // that was not durable, or by another process): its name might not
        // be on disk, and a power cut would take the journal with it. One
        // whose identity cannot be told is never taken for known.
        const uint64_t identity = FJournalFile.Identity();
        if (identity == 0 || identity != FDurableJournal) {
            if (!OsFlushFolder(name))
                RaiseWriteError(name);
            FDurableJournal = identity;
            return 0;
        }
        return count;
    }
    // The first commit of the table, or of its name: made whole and linked.
    if (errno != ENOENT || !OsCreateFileWithContents(name, bytes.data(), count, Durable))
        RaiseWriteError(name);
    if (Durable) {
        OweJournalFlush(false);
        FDurableJournal = OsFileIdentity(name);
    }
    return 0;
}

void TDataTable::WriteFinishRecord(const TJournalPlan &Journal, int64_t At) {
    std::vector<TFinishedFile> files;
    for (const TJournalFileRanges &file : Journal.Files)
        files.push_back(FinishOf(*TableFile(file.Kind), file));
    const std::vector<uint8_t> record = EncodeFinishRecord(Journal.Commit, files);
    const std::string name = JournalName();
    if (!FJournalFile.Hold(name) ||
        !FJournalFile.WriteAt(At, record.data(), static_cast<int32_t>(record.size()), false))
        RaiseWriteError(name);
}

void TDataTable::EndJournal(bool Durable, bool Mark, int64_t OwedLength) {
    const bool oweFlush = OwedLength > 0;
    const std::string name = JournalName();
    const bool held = FJournalFile.Hold(name);
    if (held && oweFlush && WriteCommitNumber(FJournalFile, JournalFlushOwed, false)) {
        OweJournalFlush(true, OwedLength);
        return;
    }
    if (held && WriteCommitNumber(FJournalFile, 0, Durable || oweFlush))
        return;
    // Gone already: its deletion reaches the disk in its stead.
    if (errno == ENOENT && !(Durable && Mark && !OsFlushFolder(name)))
        return;
    if (Mark)
        RaiseWriteError(name);
}

void TDataTable::MakeJournalIdle(const std::string &Name, uint8_t Layout, bool Durable) {
    if (Layout == 1) {
        DeleteJournalFile(Name, Durable, Durable);
        return;
    }
    const uint64_t idle = Layout == 3 && !Durable ? JournalFlushOwed : 0;
    if (!WriteCommitNumber(Name, idle, Durable) && Durable)
        RaiseWriteError(Name);
}

void TDataTable::DeleteJournalFile(const std::string &Name, bool Durable, bool MustGo) {
    // The table's own handle would keep its journal from being deleted.
    FJournalFile.Close();
    if (DeleteFile(DataEngine(), Name, false) != 0 && MustGo && OsFileExists(Name))
        RaiseWriteError(Name);
    if (Durable && !OsFlushFolder(Name))
        RaiseWriteError(Name);
}

void TDataTable::RecoverBeforeRemoval(bool Deleting) {
    if (!Local() || FDataDirectory.InMemory() || FTemporary || !FDataFile->Exists())
        return;
    TTableJournal journal;
    const TJournalState state = InspectOwnJournal(journal);
    // The files go or move next: a finished commit's journal must not come
    // back beside files it does not describe.
    PayOwedFlush();
    // What the delete takes along needs no undoing unless it holds a commit.
    if (state == TJournalState::NoCommit || (Deleting && state != TJournalState::Commit))
        return;
    // The table is closed here: its entry in the folder's lock file is
    // taken for the recovery alone, as an open would take it.
    TDataDirectoryLocks *locks = FDataDirectory.DataDirectoryLocks();
    FDataTableLocks = locks != nullptr && !locks->ReadOnly() ? &locks->AddDataTable(FTableName) : nullptr;
    try {
        RecoverAtOpen();
    } catch (...) {
        FDataTableLocks = nullptr;
        throw;
    }
    FDataTableLocks = nullptr;
}

bool TDataTable::RecoverInterruptedCommit(bool Opening, bool KeepFinished) {
    if (!Local() || FDataDirectory.InMemory() || FTemporary || FReadOnly || !JournalMayHoldCommit())
        return false;
    // The commit's other tables are put back under their write locks too, so
    // that no other process reads or writes one half put back, and no two
    // processes undo the commit at once. The transaction write lock holds
    // them all already.
    TDataDirectoryLocks *locks = FDataTableLocks != nullptr ? FDataDirectory.DataDirectoryLocks() : nullptr;
    std::vector<std::pair<TDataTableLocks *, bool>> taken;
    auto release = [&] {
        for (auto it = taken.rbegin(); it != taken.rend(); ++it)
            it->first->WriteUnlock(it->second);
    };
    TTableJournal journal;
    if (locks != nullptr && !locks->TransWriteLocked() && InspectOwnJournal(journal) == TJournalState::Commit) {
        // In one order for every process.
        std::sort(journal.Tables.begin(), journal.Tables.end());
        try {
            for (const std::string &table : journal.Tables) {
                TDataTableLocks &entry = locks->AddDataTable(table);
                if (&entry != FDataTableLocks && !entry.Holds(lsWriteLocked))
                    taken.emplace_back(&entry, entry.WriteLock(true));
            }
        } catch (...) {
            release();
            throw;
        }
    }
    bool undone = false;
    try {
        undone = UndoInterruptedCommit(Opening, KeepFinished);
    } catch (...) {
        release();
        throw;
    }
    release();
    return undone;
}

bool TDataTable::UndoInterruptedCommit(bool Opening, bool KeepFinished) {
    TDataEngine &engine = DataEngine();
    const std::string own = JournalName();
    const std::string &directory = FDataDirectory.Directory();
    auto refuse = [&](const std::string &Name) {
        engine.RaiseError(DUVUZO_BADSIGNATURE, {.DatabaseName = ProperDataDirectoryName(), .TableName = Name});
    };
    TTableJournal journal;
    switch (InspectFile(engine, own, journal)) {
    case TJournalState::NoCommit:
        return false;
    case TJournalState::Torn:
        // Its commit stopped before it wrote to any table.
        FDataDirectory.DoLog("Commit of table " + FTableName +
                             " interrupted while its journal was written; the table was not touched");
        MakeJournalIdle(own, journal.Layout, false);
        return false;
    case TJournalState::Damaged:
        refuse(own);
        break;
    case TJournalState::Commit:
        break;
    }
    const std::string markName = JournalFileName(directory, journal.Tables.front(), engine.DataExtension());
    // A commit of this table alone whose finish record the files bear out
    // finished: only its idle mark is owed.
    if (KeepFinished && markName == own && journal.Tables.size() == 1 && !journal.Finished.empty() &&
        FinishedOnDisk(journal)) {
        MakeJournalIdle(own, journal.Layout, true);
        return false;
    }
    if (markName != own) {
        // A mark that holds no commit, or another one: this commit finished
        // (a power cut may take back the making idle of this journal, which
        // is not flushed) or never began to write. Nothing to undo. A mark
        // that cannot be read is refused below.
        TTableJournal mark;
        const TJournalState markState = InspectFile(engine, markName, mark);
        if (markState == TJournalState::NoCommit || markState == TJournalState::Torn ||
            (markState == TJournalState::Commit && mark.Commit != journal.Commit)) {
            MakeJournalIdle(own, journal.Layout, false);
            return false;
        }
    }
    // Every journal of the commit is read and checked before anything is
    // put back: a damaged one leaves every table as it is.
    std::vector<std::pair<std::string, TTableJournal>> journals;
    for (const std::string &table : journal.Tables) {
        const std::string name = JournalFileName(directory, table, engine.DataExtension());
        TTableJournal &other = journals.emplace_back(table, TTableJournal{}).second;
        if (name == own) {
            other = journal;
            continue;
        }
        if (InspectFile(engine, name, other) != TJournalState::Commit || other.Commit != journal.Commit ||
            other.Tables != journal.Tables)
            refuse(name);
    }
    for (const auto &[table, kept] : journals) {
        for (const TJournalFile &file : kept.Files)
            WithTableFile(table, file.Kind, [&](TEngineFile &Target) { Restore(Target, file); });
        FDataDirectory.DoLog("Commit of table " + table + " interrupted; the table was put back as it was before it");
    }
    // The tables are back on disk: the mark is made idle first, and for
    // good, since the other journals without it are only made idle, while
    // it without them would be refused as damaged by the next opener.
    MakeJournalIdle(markName, journal.Layout, true);
    for (const auto &[table, kept] : journals)
        if (JournalFileName(directory, table, engine.DataExtension()) != markName)
            MakeJournalIdle(JournalFileName(directory, table, engine.DataExtension()), kept.Layout, false);
    // Caches of the commit's tables in this process hold what was undone.
    for (const auto &[table, kept] : journals) {
        TDataTable *open = FDataDirectory.FindDataTable(table);
        if (open != nullptr && open->IsOpen() && open->FDataFile->IsOpen() && !(Opening && open == this))
            open->FreeBuffers(false, true, true);
    }
    return true;
}

void TDataTable::WithTableFile(const std::string &Table, uint8_t Kind,
                               const std::function<void(TEngineFile &)> &Action) {
    // Through the handles of the table where this database has it open (an
    // exclusive open admits no other), else through a handle of its own.
    TDataTable *open = Table == FTableName ? this : FDataDirectory.FindDataTable(Table);
    TEngineFile *held = open != nullptr ? open->TableFile(Kind) : nullptr;
    if (held != nullptr && held->IsOpen()) {
        Action(*held);
        return;
    }
    TDataEngine &engine = DataEngine();
    TEngineFile target(engine);
    target.SetFileName(FDataDirectory.Directory() +
                       SetFileExtension(Table, engine.DataExtension(), KindExtensions(engine)[Kind]));
    target.OpenFile();
    try {
        Action(target);
    } catch (...) {
        target.CloseFile();
        throw;
    }
    target.CloseFile();
}

bool TDataTable::FinishedOnDisk(const TTableJournal &Journal) {
    bool finished = true;
    for (size_t i = 0; i < Journal.Files.size() && finished; ++i)
        WithTableFile(FTableName, Journal.Files[i].Kind, [&](TEngineFile &File) {
            finished = FinishOf(File, RangesOf(Journal.Files[i])) == Journal.Finished[i];
            // A writer killed before its flush left the bytes to the system:
            // they reach the disk before the journal goes.
            if (finished)
                File.Flush();
        });
    return finished;
}

// A journalled commit ------------------------------------------------------------------------
//
// What a power cut leaves on disk, by where it strikes in a durable commit.
// Between commits each table's journal file holds an idle journal (number
// zeroed, or JournalFlushOwed) followed by stale bytes; a file new to the
// writer is made whole under a draft name, linked and its folder flushed
// before anything else.
// - While a journal is written over the kept file, in place: the tables
//   are untouched, since nothing is written to them before every journal's
//   flush returned. The file may hold any mix of old and new sectors: an
//   idle head (no commit), or a numbered head whose checksum fails (torn:
//   no commit, logged), or, for a journal other than the mark, an older
//   commit's whole journal that a power cut brought back, whose mark is
//   idle or names another commit (only made idle). Each journal is durable
//   before the next is written, the mark last, so a mark that holds this
//   commit means every other journal does. Over an owed idle mark (below)
//   the disk may still hold the last commit's whole journal and finish
//   record: a mix that keeps the old head and every old sector up to the
//   old length is that finished commit, borne out by the untouched tables
//   and kept; any other mix fails a checksum. The new journal never reaches
//   past the old length here, or it could tear the old finish record while
//   the old journal stays whole, and the finished commit would be undone:
//   a longer one pays the owed flush first.
// - While the table files are written and flushed together: every journal
//   of the commit is whole and durable, the mark too. The next opener puts
//   every table back as the commit found it.
// - While the mark is made idle (its number zeroed, eight bytes within its
//   first sector, and a data flush): the mark is either the commit's whole
//   journal (the commit is undone, and the caller never heard it was done)
//   or idle (the commit is done: the table files were flushed before).
// - While the other journals are made idle (not flushed): one may come back
//   holding the finished commit; its mark is idle or holds a later commit
//   with another number, so it is only made idle.
// A durable commit of one table into a journal file it had made durable
// ends otherwise. After its table writes it writes the finish record right
// after its journal (the files' lengths and the checksums of the bytes they
// now hold where the commit wrote), and flushes it with the table files,
// all at once: its second and last wait. Then it writes the idle mark
// JournalFlushOwed without a flush.
// - Before that flush returns: the journal is whole and durable; the record
//   and the table writes may each have reached the disk or not, in part. A
//   record that is not whole, or that some file's bytes or length do not
//   bear out, leaves the commit to be undone, as it was never reported; one
//   that every file bears out holds a commit whose every write is there,
//   which is kept (the files are flushed, then the journal made idle).
// - After it: the disk holds the whole journal and a record the flushed
//   files bear out, or the owed mark: the commit is there either way.
// The owed flush is paid (the journal file flushed: the mark, or whatever
// replaced it, on disk) before anything could change what the record
// vouches for, or a power cut could bring the journal and its record back
// beside bytes they do not describe and undo the finished commit over them:
// - a journal written without a flush over it (WriteJournal);
// - any change through the table's file handles (a write, a cut, a copy, a
//   create, delete or rename: the write guard the owed mark arms on them);
// - a delete or a rename of the table (RecoverBeforeRemoval), and a restore
//   or an upgrade that moves files by name (PayOwedJournalFlush);
// - in another table object or process: whoever reads the owed mark (every
//   open, lock and commit looks at the head) arms the same guard on its own
//   handles.
// A durable journal written over the mark pays nothing (above): its own
// flush replaces it. Recovery that makes a journal idle without a flush
// writes the owed mark too, since what the disk holds under it is not known.
// Journals of the first layout (left by programs that deleted theirs) are
// read and undone as before, and deleted instead of made idle; those of the
// layout before finish records are read and undone as before.

TJournalledCommit::TJournalledCommit(std::vector<TDataTable *> Tables, bool Durable)
    : FTables(std::move(Tables)), FDurable(Durable) {
    if (FTables.empty())
        return;
    std::vector<std::string> names;
    for (TDataTable *table : FTables) {
        // A journal left by a writer that died goes first.
        table->RecoverInterruptedCommit();
        names.push_back(table->GetTableName());
    }
    std::vector<TJournalPlan> journals;
    const uint64_t number = NewCommitNumber();
    for (TDataTable *table : FTables) {
        journals.push_back(table->CaptureJournal(names));
        journals.back().Commit = number;
    }
    // The mark (the first table's journal) after all the others.
    int64_t length = 0;
    for (size_t i = FTables.size(); i-- > 0;) {
        length = FTables[i]->WriteJournal(journals[i], Durable);
        ++FWritten;
    }
    // A durable commit of one table into a journal file it had made durable
    // ends with a finish record.
    if (FTables.size() == 1 && length > 0) {
        FJournal = std::move(journals.front());
        FJournalLength = length;
    }
    for (TDataTable *table : FTables)
        table->FInJournalledCommit = true;
}

void TJournalledCommit::Finish() {
    if (FTables.empty())
        return;
    // What the write-backs left to flush reaches the disk before any
    // journal goes, all at once: the journals keep every file whole
    // meanwhile, so no order holds between the files. Only their bytes
    // and lengths matter.
    std::vector<TEngineFile *> owed;
    for (TDataTable *table : FTables) {
        table->FInJournalledCommit = false;
        for (uint8_t kind = 0; kind < 3; ++kind)
            if ((table->FFlushesOwed & (1 << kind)) != 0)
                owed.push_back(table->TableFile(kind));
        table->FFlushesOwed = 0;
    }
    // After every table write, the finish record, flushed with them.
    TDataTable &mark = *FTables.front();
    std::function<bool()> flushJournal;
    if (FJournalLength > 0) {
        mark.WriteFinishRecord(FJournal, FJournalLength);
        flushJournal = [&mark] { return mark.FJournalFile.WriteAt(0, nullptr, 0, true); };
    }
    if (!TEngineFile::FlushTogether(owed, true, flushJournal))
        mark.RaiseWriteError(mark.JournalName());
    // The mark first: from then on the commit counts as done. A durable
    // commit is done only once the idle mark is on disk too, or a power cut
    // would bring the commit's mark back and undo it; with its finish record
    // on disk, the mark is made idle with its flush owed.
    mark.EndJournal(FDurable, true, flushJournal ? FJournalLength : 0);
    for (size_t i = 1; i < FTables.size(); ++i)
        FTables[i]->EndJournal(false);
    FTables.clear();
}

TJournalledCommit::~TJournalledCommit() {
    if (FTables.empty())
        return;
    for (TDataTable *table : FTables) {
        table->FInJournalledCommit = false;
        table->FFlushesOwed = 0;
    }
    try {
        // Undone as a whole: the tables go back to what they were.
        if (FWritten == FTables.size())
            FTables.front()->RecoverInterruptedCommit(false, false);
        else
            for (size_t i = FTables.size() - FWritten; i < FTables.size(); ++i)
                FTables[i]->EndJournal(false);
    } catch (...) {
        // The journals stay: the next opener undoes the commit.
    }
}

} // namespace engine
