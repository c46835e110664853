// One opened file name of the engine: a handle on a shared base file with
// checked transfers. Reads and writes that move fewer bytes than asked
// raise 9217 and 9218; open, create, delete, rename and copy failures raise
// the code the file layer returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "engine/storage/base_file.h"
#include "engine/storage/compressed_copy.h"
#include "engine/storage/errors/engine_error.h"

namespace engine {

class TDataEngine;

// Told before each change a guarded file's handle makes to its file: a
// write or cut, a copy into it, its creation, deletion or renaming. May
// raise, and then the change is not made.
class TWriteGuard {
public:
    virtual void BeforeWrite() = 0;

protected:
    ~TWriteGuard() = default;
};

// An engine file opened or created while it is open first lets its earlier
// handle go, so no handle or lock of it is left behind.
class TEngineFile {
public:
    explicit TEngineFile(TDataEngine &Engine);
    virtual ~TEngineFile();
    TEngineFile(const TEngineFile &) = delete;
    TEngineFile &operator=(const TEngineFile &) = delete;

    // The name shown in errors.
    virtual std::string GetProperFileName() { return FFileName; }
    virtual void OpenFile();
    virtual void CloseFile();
    virtual void CreateFile();
    virtual void DeleteFile();
    virtual void RenameFile(const std::string &NewName);
    virtual void CopyToFile(const std::string &NewName, uint8_t Compression, TCallbackClientData ClientData,
                            const TCopyFileCallback &CopyFileCallback, uint16_t ProgressPercent);
    virtual void CopyFromFile(const std::string &FromName, TCallbackClientData ClientData,
                              const TCopyFileCallback &CopyFileCallback, uint16_t ProgressPercent);
    virtual void CopyTo(TEngineFile &EngineFile, uint8_t Compression, TCallbackClientData ClientData,
                        const TCopyFileCallback &CopyFileCallback, uint16_t ProgressPercent);
    virtual void CopyFrom(TEngineFile &EngineFile, int64_t TotalBytes, TCallbackClientData ClientData,
                          const TCopyFileCallback &CopyFileCallback, uint16_t ProgressPercent);
    virtual void SkipFrom(TEngineFile &EngineFile, int64_t TotalBytes);
    // Bytes read; fewer than NumBytes only when IgnoreLessBytes.
    virtual int32_t Read(void *Buffer, int32_t NumBytes, bool IgnoreLessBytes);
    // Writing 0 bytes ends the file at the current position.
    virtual void Write(const void *Buffer, int32_t NumBytes);
    virtual void Flush();
    // Flushes the files at once, the last in this thread and the others on
    // the engine's flush helpers, so that flushes with no order between them
    // cost one wait; DataOnly leaves the files' times out. Raises the first
    // failure once all are done. Beside, when given, is one more flush run
    // with them, of a file held outside the engine's files: what it returns
    // (false with errno on a failure) is returned.
    static bool FlushTogether(std::span<TEngineFile *const> Files, bool DataOnly,
                              const std::function<bool()> &Beside = {});

    // Blocks of Bytes from Positions one after another into Out (see
    // TBaseFile::ReadBlocksAt): how many came whole.
    int32_t ReadBlocksAt(const int64_t *Positions, int32_t Count, int32_t Bytes, uint8_t *Out);
    // A seek and the transfer after it, inside the file's section.
    int32_t ReadAt(int64_t Position, void *Buffer, int32_t NumBytes, bool IgnoreLessBytes);
    void WriteAt(int64_t Position, const void *Buffer, int32_t NumBytes);

    int64_t Seek(int64_t Position, uint16_t From);
    int64_t GetPos() { return Seek(0, 1); }
    int64_t GetSize();
    bool LockRegion(int64_t Offset, int64_t LockLength, bool LockIt);
    bool RegionLockedElsewhere(int64_t Offset, int64_t LockLength) {
        return FBaseFile && FBaseFile->LockedElsewhere(Offset, LockLength);
    }
    // See TBaseFile::ShareLock and ShareUnlock; a file that is not open
    // takes and releases nothing.
    bool ShareRegion(int64_t Group, int64_t Offset, int64_t LockLength, int64_t &At) {
        return FBaseFile && FBaseFile->ShareLock(Group, Offset, LockLength, At);
    }
    bool UnshareRegion(int64_t Group, int64_t At) { return FBaseFile && FBaseFile->ShareUnlock(Group, At); }
    // See TBaseFile::Cover.
    bool CoverRegion(int64_t Offset, int64_t LockLength) { return FBaseFile && FBaseFile->Cover(Offset, LockLength); }
    void UncoverRegion() {
        if (FBaseFile)
            FBaseFile->Uncover();
    }
    // See TBaseFile::LockReleases and WaitForLockRelease; a file that is not
    // open has no release to wait for and only pauses.
    uint64_t LockReleases() const { return FBaseFile ? FBaseFile->LockReleases() : 0; }
    bool WaitForLockRelease(uint64_t Seen, std::chrono::milliseconds Timeout);
    // See TBaseFile::BeginLockWait; a file that is not open has no waiters.
    uint32_t LockWaiters() const { return FBaseFile ? FBaseFile->LockWaiters() : 0; }
    uint64_t LockWaitsBegun() const { return FBaseFile ? FBaseFile->LockWaitsBegun() : 0; }
    bool Exists();
    // Held across every seek and the transfer that follows it (see
    // TFileSectionGuard).
    void LockFile();
    void UnlockFile();

    TDataEngine &DataEngine() const { return FEngine; }
    bool InMemory() const { return FInMemory; }
    void SetInMemory(bool Value) { FInMemory = Value; }
    TBaseFile *BaseFile() const { return FBaseFile.get(); }
    // The file's first Bytes through a shared mapping, nullptr without one.
    const uint8_t *MappedHead(size_t Bytes) const { return FBaseFile ? FBaseFile->MappedHead(Bytes) : nullptr; }
    int32_t Handle() const { return FHandle; }
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool Value) { FExclusive = Value; }
    // The wish before an open, the outcome after it.
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    bool MarkedReadOnly() const { return FMarkedReadOnly; }
    const std::string &FileName() const { return FFileName; }
    void SetFileName(const std::string &Value) { FFileName = Value; }
    std::string ProperFileName() { return GetProperFileName(); }
    bool IsOpen() const { return FIsOpen; }
    bool Temporary() const { return FTemporary; }
    void SetTemporary(bool Value) { FTemporary = Value; }
    bool Hidden() const { return FHidden; }
    void SetHidden(bool Value) { FHidden = Value; }
    // While set, Guard is told before every change this handle makes.
    void SetWriteGuard(TWriteGuard *Guard) { FWriteGuard = Guard; }

protected:
    // The names this file reports errors under.
    virtual TEngineErrorContext ErrorContext() { return {.TableName = GetProperFileName()}; }
    [[noreturn]] void RaiseFileError(uint16_t Code);
    // Raises the negated code of a file-layer result below 0.
    void CheckResult(int32_t Result);
    TBaseFile &RequireBaseFile(uint16_t Code);
    void BeforeChange() {
        if (FWriteGuard != nullptr)
            FWriteGuard->BeforeWrite();
    }

private:
    TDataEngine &FEngine;
    bool FInMemory = false;
    // Shared with the engine's file list: a base file outlives an engine
    // reset for as long as this file keeps it.
    std::shared_ptr<TBaseFile> FBaseFile;
    std::string FFileName;
    int32_t FHandle = 0;
    bool FExclusive = false;
    bool FReadOnly = false;
    bool FMarkedReadOnly = false;
    bool FIsOpen = false;
    bool FTemporary = false;
    bool FHidden = false;
    TWriteGuard *FWriteGuard = nullptr;
};

// Holds a file's section across a seek and the transfer that follows it,
// leaving it on every path.
class TFileSectionGuard {
public:
    explicit TFileSectionGuard(TEngineFile &File) : FFile(File) { FFile.LockFile(); }
    ~TFileSectionGuard() { FFile.UnlockFile(); }
    TFileSectionGuard(const TFileSectionGuard &) = delete;
    TFileSectionGuard &operator=(const TFileSectionGuard &) = delete;

private:
    TEngineFile &FFile;
};

} // namespace engine
