/*
 * Wraps one open file of the engine: a shared base file object plus the handle under which this
 * object uses it. Opening or creating fills both, closing gives them up, and the transfers in
 * between go through them. The engine's file functions answer with negative error codes, which are
 * turned into engine errors carrying this file's context. Operations that change this file's
 * content or name call BeforeChange ahead of the work. The positioned calls and the size query
 * hold the base file's section, because they move the file position and then depend on it.
 */
#include "engine/storage/engine_file.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/storage/data_engine.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/file_operations.h"
#include "engine/storage/spinning_lock.h"

namespace engine {

TEngineFile::TEngineFile(TDataEngine &Engine) : FEngine(Engine) {}

TEngineFile::~TEngineFile() {
    // Naming the class makes the call run this CloseFile and no override, here and in the methods
    // that reopen.
    if (FIsOpen || FBaseFile)
        TEngineFile::CloseFile();
}

void TEngineFile::RaiseFileError(uint16_t Code) {
    FEngine.RaiseError(Code, ErrorContext());
}

void TEngineFile::CheckResult(int32_t Result) {
    // Errors arrive negated: -100 raises code 100. Zero and positive results pass, which lets the
    // open calls return a handle through the same value.
    if (Result < 0)
        RaiseFileError(static_cast<uint16_t>(-Result));
}

TBaseFile &TEngineFile::RequireBaseFile(uint16_t Code) {
    // The dereference below depends on RaiseFileError not returning. Callers choose the code, so a
    // file that is not open reports a read or a write error to suit the operation.
    if (!FBaseFile)
        RaiseFileError(Code);
    return *FBaseFile;
}

void TEngineFile::OpenFile() {
    if (FIsOpen || FBaseFile)
        TEngineFile::CloseFile();
    FMarkedReadOnly = false;
    std::shared_ptr<TBaseFile> file;
    bool readOnly = FReadOnly;
    // On success the result is the new handle. The read-only state goes in as a request and is
    // taken back afterwards, since the open may settle on another one.
    int32_t result = engine::OpenFile(FEngine, FFileName, FInMemory, file, FMarkedReadOnly, readOnly, FExclusive,
                                      FTemporary, FHidden);
    FReadOnly = readOnly;
    // A file that is not there is told as such, whatever the open made of
    // it; asked only once the open failed, so that an open looks at the
    // name once.
    if (result < 0 && !Exists())
        RaiseFileError(DUVUZO_OSENOENT);
    CheckResult(result);
    // The fields are set only after the result has passed, so a failed open leaves the object
    // closed.
    FBaseFile = std::move(file);
    FHandle = result;
    FIsOpen = true;
}

void TEngineFile::CreateFile() {
    // Runs before the current file is closed, so if it throws, that file is still open.
    BeforeChange();
    if (FIsOpen || FBaseFile)
        TEngineFile::CloseFile();
    std::shared_ptr<TBaseFile> file;
    int32_t result = engine::CreateFile(FEngine, FFileName, FInMemory, file, FTemporary, FHidden);
    CheckResult(result);
    FBaseFile = std::move(file);
    FHandle = result;
    FReadOnly = false;
    FMarkedReadOnly = false;
    FIsOpen = true;
}

void TEngineFile::CloseFile() {
    if (FHandle > 0 && FBaseFile) {
        // A base file that an engine reset took off the list is no longer
        // known there; its handle is dropped on the object itself.
        if (engine::CloseFile(FEngine, FBaseFile.get(), FInMemory, FHandle) != 0)
            FBaseFile->Close(FHandle);
    }
    // Gives up only this object's share; the base file lives on while others hold it. With the
    // fields cleared, closing again does nothing.
    FBaseFile.reset();
    FHandle = 0;
    FIsOpen = false;
}

void TEngineFile::DeleteFile() {
    BeforeChange();
    CheckResult(engine::DeleteFile(FEngine, FFileName, FInMemory));
}

void TEngineFile::RenameFile(const std::string &NewName) {
    BeforeChange();
    CheckResult(engine::RenameFile(FEngine, FFileName, FInMemory, NewName));
    // Taken over only after the rename succeeded; on failure the object keeps the name the file
    // still has.
    FFileName = NewName;
}

void TEngineFile::CopyToFile(const std::string &NewName, uint8_t Compression, TCallbackClientData ClientData,
                             const TCopyFileCallback &CopyFileCallback, uint16_t ProgressPercent) {
    TBaseFile &file = RequireBaseFile(DUVUZO_READERR);
    CheckResult(engine::CopyToFile(FEngine, file, FHandle, FInMemory, NewName, Compression, ClientData,
                                   CopyFileCallback, ProgressPercent));
}

void TEngineFile::CopyFromFile(const std::string &FromName, TCallbackClientData ClientData,
                               const TCopyFileCallback &CopyFileCallback, uint16_t ProgressPercent) {
    // The test for an open file comes before BeforeChange, so a call on a closed file fails
    // without announcing a change.
    TBaseFile &file = RequireBaseFile(DUVUZO_WRITEERR);
    BeforeChange();
    CheckResult(engine::CopyFromFile(FEngine, file, FHandle, FInMemory, FromName, ClientData, CopyFileCallback,
                                     ProgressPercent));
}

void TEngineFile::CopyTo(TEngineFile &EngineFile, uint8_t Compression, TCallbackClientData ClientData,
                         const TCopyFileCallback &CopyFileCallback, uint16_t ProgressPercent) {
    TBaseFile &from = RequireBaseFile(DUVUZO_READERR);
    // Asked of the other object, so a target that is not open is reported with its own context and
    // not with this file's.
    TBaseFile &to = EngineFile.RequireBaseFile(DUVUZO_WRITEERR);
    CheckResult(engine::CopyToHandle(FEngine, from, FHandle, to, EngineFile.FHandle, Compression, ClientData,
                                     CopyFileCallback, ProgressPercent));
}

void TEngineFile::CopyFrom(TEngineFile &EngineFile, int64_t TotalBytes, TCallbackClientData ClientData,
                           const TCopyFileCallback &CopyFileCallback, uint16_t ProgressPercent) {
    TBaseFile &to = RequireBaseFile(DUVUZO_WRITEERR);
    TBaseFile &from = EngineFile.RequireBaseFile(DUVUZO_READERR);
    BeforeChange();
    CheckResult(engine::CopyFromHandle(FEngine, to, FHandle, from, EngineFile.FHandle, TotalBytes, ClientData,
                                       CopyFileCallback, ProgressPercent));
}

void TEngineFile::SkipFrom(TEngineFile &EngineFile, int64_t TotalBytes) {
    TBaseFile &from = EngineFile.RequireBaseFile(DUVUZO_READERR);
    // Only the other file's handle is passed on; this object need not be open, but it is the one
    // that reports a failure.
    CheckResult(engine::SkipFromHandle(FEngine, from, EngineFile.FHandle, TotalBytes));
}

int32_t TEngineFile::Read(void *Buffer, int32_t NumBytes, bool IgnoreLessBytes) {
    TBaseFile &file = RequireBaseFile(DUVUZO_READERR);
    int32_t count = file.Read(FHandle, Buffer, NumBytes);
    // For 512 bytes asked and 100 read, the call returns 100 with IgnoreLessBytes and raises the
    // read error without it. A negative count fails either way.
    if (count == NumBytes || (IgnoreLessBytes && count >= 0))
        return count;
    if (count < 0)
        FEngine.OSError();
    RaiseFileError(DUVUZO_READERR);
}

void TEngineFile::Write(const void *Buffer, int32_t NumBytes) {
    TBaseFile &file = RequireBaseFile(DUVUZO_WRITEERR);
    BeforeChange();
    int32_t count = file.Write(FHandle, Buffer, NumBytes);
    if (count == NumBytes)
        return;
    // A short write has no system error to report, so only a negative count goes to OSError first.
    // Unlike Read, there is no way to accept fewer bytes.
    if (count < 0)
        FEngine.OSError();
    RaiseFileError(DUVUZO_WRITEERR);
}

void TEngineFile::Flush() {
    TBaseFile &file = RequireBaseFile(DUVUZO_WRITEERR);
    // A failed flush may have lost written data: it is not a success.
    if (!file.Flush(FHandle, false)) {
        FEngine.OSError();
        RaiseFileError(DUVUZO_WRITEERR);
    }
}

int32_t TEngineFile::ReadBlocksAt(const int64_t *Positions, int32_t Count, int32_t Bytes, uint8_t *Out) {
    TBaseFile &file = RequireBaseFile(DUVUZO_READERR);
    // A failure is the caller's to find again: what came is all it gets.
    return std::max(file.ReadBlocksAt(FHandle, Positions, Count, Bytes, Out), 0);
}

// Flushes the files as parallel jobs, with Beside as one more job, and looks at the outcomes only
// after the run. A file's failure is raised; Beside's is returned as false with errno set.
bool TEngineFile::FlushTogether(std::span<TEngineFile *const> Files, bool DataOnly,
                                const std::function<bool()> &Beside) {
    struct TOutcome {
        bool Ok = true;
        int Error = 0;
    };
    // Each job writes only its own slot, so the outcomes need no lock. The jobs refer to these
    // locals, so RunTogether must not return before the last one has ended.
    std::vector<TOutcome> outcomes(Files.size());
    auto flush = [&](size_t I) {
        TEngineFile &file = *Files[I];
        if (!file.FBaseFile) {
            // A file that is not open is only noted here, so that the others are still flushed;
            // the error is raised after the run.
            outcomes[I] = {false, 0};
            return;
        }
        outcomes[I].Ok = file.FBaseFile->Flush(file.FHandle, DataOnly);
        // errno belongs to the thread that ran the flush, so it is saved inside the job.
        outcomes[I].Error = errno;
    };
    std::vector<std::function<void()>> jobs;
    jobs.reserve(Files.size());
    for (size_t i = 0; i < Files.size(); ++i)
        jobs.emplace_back([&flush, i] { flush(i); });
    TOutcome beside;
    if (Beside)
        jobs.emplace_back([&] {
            beside.Ok = Beside();
            beside.Error = errno;
        });
    // The helpers come from the first file's engine. With no files there is no engine to ask, and
    // Beside runs directly on the calling thread.
    if (!Files.empty())
        Files.front()->FEngine.FlushHelpers().RunTogether(jobs);
    else if (Beside)
        jobs.front()();
    // The first failed file in the order of the list is raised; later failures and Beside's result
    // are then not reported.
    for (size_t i = 0; i < Files.size(); ++i) {
        if (outcomes[i].Ok)
            continue;
        TEngineFile &file = *Files[i];
        if (!file.FBaseFile)
            file.RaiseFileError(DUVUZO_WRITEERR);
        // A failed flush may have lost written data: it is not a success.
        errno = outcomes[i].Error;
        file.FEngine.OSError();
        file.RaiseFileError(DUVUZO_WRITEERR);
    }
    errno = beside.Error;
    return beside.Ok;
}

int32_t TEngineFile::ReadAt(int64_t Position, void *Buffer, int32_t NumBytes, bool IgnoreLessBytes) {
    // Holding the section over both steps keeps others that take it from moving the position
    // between the seek and the read.
    TFileSectionGuard section(*this);
    Seek(Position, 0);
    return Read(Buffer, NumBytes, IgnoreLessBytes);
}

void TEngineFile::WriteAt(int64_t Position, const void *Buffer, int32_t NumBytes) {
    TFileSectionGuard section(*this);
    Seek(Position, 0);
    Write(Buffer, NumBytes);
}

int64_t TEngineFile::Seek(int64_t Position, uint16_t From) {
    return FBaseFile ? FBaseFile->Seek(FHandle, Position, From) : 0;
}

int64_t TEngineFile::GetSize() {
    if (!FBaseFile)
        return 0;
    std::lock_guard guard(FBaseFile->FileSection());
    // Finding the size moves the position, so it is saved and restored. At position 40 of a
    // 1000-byte file, the seek to the end yields 1000 and the next one returns to 40.
    int64_t position = GetPos();
    int64_t size = Seek(0, 2);
    Seek(position, 0);
    return size;
}

bool TEngineFile::LockRegion(int64_t Offset, int64_t LockLength, bool LockIt) {
    if (!FBaseFile)
        return false;
    return LockIt ? FBaseFile->Lock(Offset, LockLength) : FBaseFile->Unlock(Offset, LockLength);
}

bool TEngineFile::WaitForLockRelease(uint64_t Seen, std::chrono::milliseconds Timeout) {
    if (FBaseFile)
        return FBaseFile->WaitForLockRelease(Seen, Timeout);
    // Without a base file the full timeout is still waited, so a caller that retries in a loop
    // does not spin.
    std::this_thread::sleep_for(Timeout);
    return false;
}

bool TEngineFile::Exists() {
    return engine::FileExists(FEngine, FFileName, FInMemory, FHidden);
}

// Pairs with UnlockFile. Both do nothing without a base file, so the file must not be opened or
// closed in between, or the unlock would miss the section that was locked.
void TEngineFile::LockFile() {
    if (FBaseFile)
        LockSpinning(FBaseFile->FileSection());
}

void TEngineFile::UnlockFile() {
    if (FBaseFile)
        FBaseFile->UnlockFileSection();
}

} // namespace engine
