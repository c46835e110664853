// Files, byte-range locks and file listings.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "engine/storage/os/os_kept_file.h"
#include "engine/storage/os/os_layer.h"
#include "platform/rtl/encoding.h"

namespace engine {

namespace {

std::atomic<TOsFaultHook> FaultHook{nullptr};

// Whether the fault hook fails this step (errno EIO).
bool StepFails() {
    TOsFaultHook hook = FaultHook.load();
    if (hook == nullptr)
        return false;
    {
        // Files flushed at once ask from threads of their own: one at a time.
        static std::mutex asking;
        std::lock_guard guard(asking);
        if (!hook())
            return false;
    }
    errno = EIO;
    return true;
}

// Folds a Windows-1252 byte to lower case for name comparison.
unsigned char FoldNameChar(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return static_cast<unsigned char>(c + 32);
    switch (c) {
    case 0x8A:
        return 0x9A;
    case 0x8C:
        return 0x9C;
    case 0x8E:
        return 0x9E;
    case 0x9F:
        return 0xFF;
    default:
        return c;
    }
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldNameChar(static_cast<unsigned char>(a[i])) != FoldNameChar(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string ToSystemPath(std::string_view name) {
    std::string path = rtl::Cp1252ToUtf8(name);
    for (char &c : path)
        if (c == '\\')
            c = '/';
    return path;
}

bool EntryExists(const std::string &path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// What a look into a folder for an entry found.
enum class TEntryLook { Found, Missing, NoFolder };

// The entry of folder whose name equals component without regard to case;
// NoFolder when there is no such folder.
TEntryLook LookForEntry(const std::string &folder, const std::string &component, std::string &found) {
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? TEntryLook::NoFolder : TEntryLook::Missing;
    const std::string wanted = rtl::Utf8ToCp1252(component);
    TEntryLook look = TEntryLook::Missing;
    alignas(dirent64) char entries[16384];
    ssize_t length = 0;
    while (look == TEntryLook::Missing && (length = getdents64(fd, entries, sizeof entries)) > 0) {
        for (ssize_t at = 0; at < length;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(entries + at);
            at += entry->d_reclen;
            if (SameName(rtl::Utf8ToCp1252(entry->d_name), wanted)) {
                found = entry->d_name;
                look = TEntryLook::Found;
                break;
            }
        }
    }
    close(fd);
    return look;
}

bool FindEntry(const std::string &folder, const std::string &component, std::string &found) {
    return LookForEntry(folder, component, found) == TEntryLook::Found;
}

// Non-blocking open-file-description lock; a conflict reads as a sharing
// violation (EBUSY).
bool SetOfdLock(int fd, short type, int64_t offset, int64_t length) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = length;
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0)
        return true;
    if (errno == EAGAIN || errno == EACCES)
        errno = EBUSY;
    return false;
}

bool IsWritable(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

void CloseKeepingErrno(int fd) {
    int saved = errno;
    close(fd);
    errno = saved;
}

// Files smaller than this are read too little for read-ahead advice to pay
// the call it costs.
constexpr off_t SequentialAdviceBytes = off_t{1} << 20;

// Opens path and takes the share byte: for writing when exclusive, else
// for reading. Exclusive read-only opens use a read-write descriptor where
// the permissions allow, since only that can hold the write lock. Info
// receives the file's status as the open found it.
int OpenShared(const std::string &path, bool readOnly, bool exclusive, struct stat &info) {
    int fd = -1;
    if (readOnly && exclusive) {
        fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 && errno != EACCES && errno != EROFS && errno != ETXTBSY)
            return -1;
    }
    if (fd < 0)
        fd = open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd < 0)
        return -1;
    bool writeLock = exclusive && IsWritable(fd);
    if (!SetOfdLock(fd, writeLock ? F_WRLCK : F_RDLCK, OsShareLockByte, 1)) {
        CloseKeepingErrno(fd);
        return -1;
    }
    // Looked at under the share byte, once: only a regular file is handed
    // out, and a delete holds the byte while it unlinks, so that a file it
    // took away between the open and the lock is not handed out either.
    if (fstat(fd, &info) != 0) {
        CloseKeepingErrno(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode) || info.st_nlink == 0) {
        close(fd);
        errno = S_ISREG(info.st_mode) ? ENOENT : EACCES;
        return -1;
    }
    if (info.st_size >= SequentialAdviceBytes)
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

// Opens an existing entry only to learn that no handle has it open; the
// descriptor holds the share byte until the caller closes it.
int OpenUnshared(const std::string &path) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EISDIR))
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (!SetOfdLock(fd, IsWritable(fd) ? F_WRLCK : F_RDLCK, OsShareLockByte, 1)) {
        CloseKeepingErrno(fd);
        return -1;
    }
    return fd;
}

bool WildcardMatches(std::string_view text, std::string_view pattern) {
    size_t t = 0, p = 0, starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || FoldNameChar(static_cast<unsigned char>(pattern[p])) ==
                                                                   FoldNameChar(static_cast<unsigned char>(text[t])))) {
            ++p;
            ++t;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::atomic<TOsChangeRecorder *> ChangeRecorder{nullptr};

} // namespace

void SetOsChangeRecorder(TOsChangeRecorder *Recorder) {
    ChangeRecorder = Recorder;
}

TOsChangeRecorder *OsChangeRecorder() {
    return ChangeRecorder.load(std::memory_order_relaxed);
}

namespace {

// Path, whose entry is not there as written: the same path with each
// missing component replaced by an entry of another case where its folder
// has one.
std::string ResolveMissing(const std::string &path) {
    // Mostly only the last name is missing (a file about to be made, or one
    // written in another case) from a folder that is there as written: one
    // look at that folder then does.
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash + 1 < path.size()) {
        const std::string folder = path.substr(0, slash + 1);
        const std::string last = path.substr(slash + 1);
        if (last != "." && last != "..") {
            std::string found;
            const TEntryLook look = LookForEntry(folder, last, found);
            if (look != TEntryLook::NoFolder)
                return look == TEntryLook::Found ? folder + found : path;
        }
    }

    // Walk the components, replacing each missing one by an entry of another
    // case where the folder has one.
    std::string resolved;
    size_t start = 0;
    if (path[0] == '/') {
        resolved = "/";
        start = 1;
    }
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string component = path.substr(start, end - start);
        if (!component.empty()) {
            std::string candidate = resolved + component;
            std::string found;
            if (!EntryExists(candidate) && component != "." && component != ".." &&
                FindEntry(resolved, component, found))
                candidate = resolved + found;
            resolved = candidate;
        }
        if (end < path.size())
            resolved += '/';
        start = end + 1;
    }
    return resolved;
}

// The status of the file Name names (of another case where it is not there
// as written), as stat gives it; false (errno) when there is none. A
// regular file found as written costs one look.
bool StatByName(std::string_view Name, struct stat &Info, std::string *Path = nullptr) {
    std::string path = ToSystemPath(Name);
    bool found = !path.empty() && lstat(path.c_str(), &Info) == 0;
    if (!found && !path.empty()) {
        // Not there as written, nor in another case: nothing to look at.
        const int failure = errno;
        std::string resolved = ResolveMissing(path);
        if (resolved == path) {
            errno = failure;
            if (Path != nullptr)
                *Path = std::move(path);
            return false;
        }
        path = std::move(resolved);
    }
    if (!found || S_ISLNK(Info.st_mode))
        found = stat(path.c_str(), &Info) == 0;
    if (Path != nullptr)
        *Path = std::move(path);
    return found;
}

// OpenShared of the file Name names, of another case where it is not there
// as written; the path opened goes to Path.
int OpenSharedByName(std::string_view Name, bool ReadOnly, bool Exclusive, std::string &Path, struct stat &Info) {
    Path = ToSystemPath(Name);
    const int fd = OpenShared(Path, ReadOnly, Exclusive, Info);
    const int failure = errno;
    if (fd >= 0 || (failure != ENOENT && failure != ENOTDIR) || Path.empty() || EntryExists(Path)) {
        errno = failure;
        return fd;
    }
    std::string resolved = ResolveMissing(Path);
    if (resolved == Path) {
        errno = failure;
        return -1;
    }
    Path = std::move(resolved);
    return OpenShared(Path, ReadOnly, Exclusive, Info);
}

} // namespace

std::string OsResolveFileName(std::string_view Name) {
    std::string path = ToSystemPath(Name);
    if (path.empty() || EntryExists(path))
        return path;
    return ResolveMissing(path);
}

uint8_t OsIsFileReadOnly(std::string_view Name) {
    std::string path;
    struct stat info;
    if (!StatByName(Name, info, &path))
        return 255;
    if ((info.st_mode & 0222) == 0)
        return 1;
    int saved = errno;
    bool denied = access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS);
    errno = saved;
    return denied ? 1 : 0;
}

int32_t OsGetFileAge(std::string_view Name) {
    std::string path = OsResolveFileName(Name);
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return -1;
    struct tm local {};
    if (localtime_r(&info.st_mtime, &local) == nullptr)
        return -1;
    int year = local.tm_year + 1900;
    if (year < 1980 || year > 2107)
        return -1;
    uint32_t date = uint32_t(year - 1980) << 9 | uint32_t(local.tm_mon + 1) << 5 | uint32_t(local.tm_mday);
    uint32_t time = uint32_t(local.tm_hour) << 11 | uint32_t(local.tm_min) << 5 | uint32_t(local.tm_sec / 2);
    return static_cast<int32_t>(date << 16 | time);
}

bool OsFileExists(std::string_view Name) {
    struct stat info;
    return StatByName(Name, info) && !S_ISDIR(info.st_mode);
}

int OsCompareFileNames(std::string_view A, std::string_view B) {
    // Both delimiters name the same file.
    auto key = [](char c) {
        return c == '\\' ? static_cast<unsigned char>('/') : FoldNameChar(static_cast<unsigned char>(c));
    };
    size_t n = std::min(A.size(), B.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char a = key(A[i]), b = key(B[i]);
        if (a != b)
            return a < b ? -1 : 1;
    }
    return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

TOsFileHandle OsOpenFile(std::string_view Name, bool ReadOnly, bool Exclusive, bool, bool) {
    std::string path;
    struct stat info;
    return OpenSharedByName(Name, ReadOnly, Exclusive, path, info);
}

TOsFileHandle OsOpenFileForWriting(std::string_view Name, bool Exclusive, bool &MarkedReadOnly) {
    std::string path;
    struct stat info;
    const int fd = OpenSharedByName(Name, false, Exclusive, path, info);
    if (fd < 0) {
        MarkedReadOnly = errno == EACCES || errno == EROFS;
        return fd;
    }
    // A process that may write anything (a superuser's) opens a file whose
    // permission bits allow no writing: it is still marked read-only.
    MarkedReadOnly = (info.st_mode & 0222) == 0;
    if (MarkedReadOnly) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

TOsFileHandle OsCreateFile(std::string_view Name, bool Temporary, bool) {
    if (StepFails())
        return InvalidOsFileHandle;
    std::string path = OsResolveFileName(Name);
    // No O_TRUNC: a file that another handle has open must stay intact, so
    // it is emptied only once the share byte is ours. A temporary file's
    // name was reserved by an exclusive create (GetTempFileName); a link
    // planted under it since is refused, never followed.
    int flags = O_RDWR | O_CREAT | O_CLOEXEC;
    if (Temporary)
        flags |= O_NOFOLLOW;
    TOsChangeRecorder *recorder = OsChangeRecorder();
    if (recorder != nullptr && !EntryExists(path))
        recorder->Creating(path);
    int fd = open(path.c_str(), flags, Temporary ? 0600 : 0666);
    if (fd < 0)
        return InvalidOsFileHandle;
    bool locked = SetOfdLock(fd, F_WRLCK, OsShareLockByte, 1);
    if (locked && recorder != nullptr)
        recorder->Writing(fd, 0, 0);
    if (!locked || ftruncate(fd, 0) != 0) {
        CloseKeepingErrno(fd);
        return InvalidOsFileHandle;
    }
    return fd;
}

bool OsCreateFileWithContents(std::string_view Name, const void *Buffer, int32_t Count, bool Durable) {
    if (StepFails())
        return false;
    std::string path = OsResolveFileName(Name);
    if (EntryExists(path)) {
        errno = EEXIST;
        return false;
    }
    // Filled under a name of its own, then linked in place: link never
    // replaces a name, so the first creator wins and every opener sees the
    // whole contents.
    // The pending name is the process's own (its id and a count); one a
    // killed process of the same id left behind is passed over. Created
    // with the usual mode, the process's umask applied by the system.
    static std::atomic<uint64_t> pendingCount{0};
    std::string pending;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        pending = path + "." + std::to_string(getpid()) + "." + std::to_string(++pendingCount);
        fd = open(pending.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    TOsChangeRecorder *recorder = OsChangeRecorder();
    if (recorder != nullptr) {
        recorder->Creating(pending);
        recorder->Writing(fd, 0, Count);
    }
    bool ok = true;
    const char *bytes = static_cast<const char *>(Buffer);
    for (int32_t done = 0; ok && done < Count;) {
        ssize_t wrote = write(fd, bytes + done, static_cast<size_t>(Count - done));
        if (wrote <= 0)
            ok = false;
        else
            done += static_cast<int32_t>(wrote);
    }
    ok = ok && (!Durable || OsFlushFileData(fd));
    int saved = errno;
    close(fd);
    if (ok && recorder != nullptr)
        recorder->Creating(path);
    if (ok && link(pending.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (recorder != nullptr)
        recorder->Deleting(pending);
    unlink(pending.c_str());
    // The new name is an entry of the folder: the folder goes to disk too.
    if (ok && Durable) {
        ok = OsFlushFolder(path);
        saved = errno;
    }
    errno = saved;
    return ok;
}

namespace {

// The identity (OsFileIdentity) and length of a file; false (errno) when
// it cannot be looked at.
bool LookAt(int Folder, const char *Path, int Flags, uint64_t &Identity, int64_t &Size) {
    struct statx info;
    if (statx(Folder, Path, Flags, STATX_INO | STATX_BTIME | STATX_SIZE, &info) != 0)
        return false;
    Identity = info.stx_ino;
    if ((info.stx_mask & STATX_BTIME) != 0)
        Identity ^= (uint64_t(info.stx_btime.tv_sec) * 1000000000u + info.stx_btime.tv_nsec) * 0x9E3779B97F4A7C15u;
    Size = static_cast<int64_t>(info.stx_size);
    return true;
}

} // namespace

uint64_t OsFileIdentity(std::string_view Name) {
    uint64_t identity = 0;
    int64_t size = 0;
    return LookAt(AT_FDCWD, OsResolveFileName(Name).c_str(), 0, identity, size) ? identity : 0;
}

bool TOsKeptFile::Hold(std::string_view Name) {
    if (FHandle >= 0 && Name == FName) {
        uint64_t identity = 0;
        if (LookAt(AT_FDCWD, FPath.c_str(), 0, identity, FSize) && identity != 0 && identity == FIdentity)
            return true;
    }
    Close();
    std::string path;
    struct stat info;
    const int fd = OpenSharedByName(Name, false, false, path, info);
    if (fd < 0)
        return false;
    if (!LookAt(fd, "", AT_EMPTY_PATH, FIdentity, FSize)) {
        FIdentity = 0;
        FSize = 0;
    }
    FHandle = fd;
    FName = Name;
    FPath = std::move(path);
    return true;
}

void TOsKeptFile::Close() {
    if (FHandle >= 0)
        CloseKeepingErrno(FHandle);
    FHandle = -1;
    FIdentity = 0;
    FSize = 0;
}

bool TOsKeptFile::ReadAt(int64_t Offset, void *Buffer, int32_t Count) {
    char *bytes = static_cast<char *>(Buffer);
    for (int32_t done = 0; done < Count;) {
        const ssize_t read = pread(FHandle, bytes + done, static_cast<size_t>(Count - done), Offset + done);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0) {
            if (read == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<int32_t>(read);
    }
    return true;
}

bool TOsKeptFile::WriteAt(int64_t Offset, const void *Buffer, int32_t Count, bool Durable) {
    if (StepFails())
        return false;
    // A Count of 0 would be a cut to the recorder.
    if (TOsChangeRecorder *recorder = OsChangeRecorder(); recorder != nullptr && Count > 0)
        recorder->Writing(FHandle, Offset, Count);
    const char *bytes = static_cast<const char *>(Buffer);
    for (int32_t done = 0; done < Count;) {
        const ssize_t wrote = pwrite(FHandle, bytes + done, static_cast<size_t>(Count - done), Offset + done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<int32_t>(wrote);
    }
    return !Durable || OsFlushFileData(FHandle);
}

bool OsWriteInPlace(std::string_view Name, int64_t Offset, const void *Buffer, int32_t Count, bool Durable,
                    uint64_t &Identity) {
    TOsKeptFile file;
    if (!file.Hold(Name))
        return false;
    Identity = file.Identity();
    return file.WriteAt(Offset, Buffer, Count, Durable);
}

bool OsCloseFile(TOsFileHandle Handle) {
    return Handle >= 0 && close(Handle) == 0;
}

bool OsDeleteFile(std::string_view Name) {
    if (StepFails())
        return false;
    std::string path = OsResolveFileName(Name);
    int fd = OpenUnshared(path);
    if (fd < 0)
        return false;
    // Folders and read-only files are not deleted, as on the system the
    // engine was designed for: a read-only table stays protected.
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) || (info.st_mode & 0222) == 0) {
        close(fd);
        errno = EACCES;
        return false;
    }
    if (TOsChangeRecorder *recorder = OsChangeRecorder(); recorder != nullptr)
        recorder->Deleting(path);
    bool ok = unlink(path.c_str()) == 0;
    CloseKeepingErrno(fd);
    return ok;
}

namespace {

// fsync or fdatasync of Handle, with the fault hook and the change recorder.
bool FlushWith(int (*Sync)(int), TOsFileHandle Handle) {
    if (StepFails())
        return false;
    if (Handle < 0 || Sync(Handle) != 0)
        return false;
    if (TOsChangeRecorder *recorder = OsChangeRecorder(); recorder != nullptr)
        recorder->Synced(Handle);
    return true;
}

} // namespace

bool OsFlushFile(TOsFileHandle Handle) {
    return FlushWith(fsync, Handle);
}

bool OsFlushFileData(TOsFileHandle Handle) {
    return FlushWith(fdatasync, Handle);
}

bool OsFlushFileByName(std::string_view Name) {
    const int fd = open(OsResolveFileName(Name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = OsFlushFileData(fd);
    CloseKeepingErrno(fd);
    return ok;
}

bool OsFlushFolder(std::string_view Name) {
    if (StepFails())
        return false;
    // Only the folder is resolved: the name itself may have just gone, and
    // looking for it under another case would read the whole folder.
    const std::string path = ToSystemPath(Name);
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : OsResolveFileName(path.substr(0, slash + 1));
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const bool ok = fsync(dir) == 0;
    CloseKeepingErrno(dir);
    if (ok)
        if (TOsChangeRecorder *recorder = OsChangeRecorder(); recorder != nullptr)
            recorder->FolderSynced(folder);
    return ok;
}

bool OsRenameFile(std::string_view OldName, std::string_view NewName) {
    if (StepFails())
        return false;
    std::string from = OsResolveFileName(OldName);
    std::string to = OsResolveFileName(NewName);
    // A change of case only: the target resolves to the source itself.
    if (to == from)
        to = ToSystemPath(NewName);
    int fd = OpenUnshared(from);
    if (fd < 0)
        return false;
    if (TOsChangeRecorder *recorder = OsChangeRecorder(); recorder != nullptr)
        recorder->Renaming(from, to);
    bool ok = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
    if (!ok && errno == EINVAL) {
        // A file system without no-replace renames.
        if (EntryExists(to))
            errno = EEXIST;
        else
            ok = rename(from.c_str(), to.c_str()) == 0;
    }
    CloseKeepingErrno(fd);
    return ok;
}

bool OsLockFile(TOsFileHandle Handle, int64_t Offset, int64_t Length) {
    if (Handle < 0 || Offset < 0 || Length <= 0 || Offset > INT64_MAX - Length) {
        errno = EINVAL;
        return false;
    }
    // A write lock, or a read lock where the descriptor cannot write: the
    // refusal (EBADF) tells it without asking for the flags on every lock.
    if (SetOfdLock(Handle, F_WRLCK, Offset, Length))
        return true;
    if (errno != EBADF)
        return false;
    return SetOfdLock(Handle, F_RDLCK, Offset, Length);
}

bool OsUnlockFile(TOsFileHandle Handle, int64_t Offset, int64_t Length) {
    if (Handle < 0 || Offset < 0 || Length <= 0 || Offset > INT64_MAX - Length) {
        errno = EINVAL;
        return false;
    }
    return SetOfdLock(Handle, F_UNLCK, Offset, Length);
}

bool OsRegionLockedElsewhere(TOsFileHandle Handle, int64_t Offset, int64_t Length) {
    if (Handle < 0 || Offset < 0 || Length <= 0 || Offset > INT64_MAX - Length)
        return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = Offset;
    probe.l_len = Length;
    return fcntl(Handle, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

int64_t OsSeekFile(TOsFileHandle Handle, int Origin, int64_t Distance) {
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (Origin < 0 || Origin > 2) {
        errno = EINVAL;
        return -1;
    }
    return lseek(Handle, Distance, whence[Origin]);
}

int32_t OsReadFile(TOsFileHandle Handle, void *Buffer, int32_t Count) {
    if (Count < 0) {
        errno = EINVAL;
        return -1;
    }
    int32_t done = 0;
    while (done < Count) {
        ssize_t n = read(Handle, static_cast<char *>(Buffer) + done, static_cast<size_t>(Count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<int32_t>(n);
    }
    return done;
}

namespace {
std::atomic<TOsWriteHook> WriteHook{nullptr};
} // namespace

void SetOsFaultHook(TOsFaultHook Hook) {
    FaultHook = Hook;
}

bool OsChangeFails() {
    return StepFails();
}

void SetOsWriteHook(TOsWriteHook Hook) {
    WriteHook = Hook;
}

void CallOsWriteHook(int32_t Count) {
    if (TOsWriteHook hook = WriteHook.load(); hook != nullptr)
        hook(Count);
}

int32_t OsWriteFile(TOsFileHandle Handle, const void *Buffer, int32_t Count) {
    if (Count < 0) {
        errno = EINVAL;
        return -1;
    }
    if (StepFails())
        return -1;
    if (TOsChangeRecorder *recorder = OsChangeRecorder(); recorder != nullptr)
        recorder->Writing(Handle, lseek(Handle, 0, SEEK_CUR), Count);
    int32_t done = 0;
    while (done < Count) {
        ssize_t n = write(Handle, static_cast<const char *>(Buffer) + done, static_cast<size_t>(Count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        done += static_cast<int32_t>(n);
    }
    return done;
}

bool OsTruncateFile(TOsFileHandle Handle) {
    if (StepFails())
        return false;
    off_t position = lseek(Handle, 0, SEEK_CUR);
    if (position < 0)
        return false;
    if (TOsChangeRecorder *recorder = OsChangeRecorder(); recorder != nullptr)
        recorder->Writing(Handle, position, 0);
    return ftruncate(Handle, position) == 0;
}

void OsListFiles(std::vector<std::string> &List, std::string_view Mask, bool IncludeExtensions) {
    List.clear();
    std::string mask(Mask);
    for (char &c : mask)
        if (c == '\\')
            c = '/';
    size_t slash = mask.rfind('/');
    std::string folder = slash == std::string::npos ? "" : mask.substr(0, slash + 1);
    std::string pattern = slash == std::string::npos ? mask : mask.substr(slash + 1);
    if (pattern == "*.*")
        pattern = "*"; // every name, with or without an extension

    std::string systemFolder = folder.empty() ? "" : OsResolveFileName(folder);
    if (!systemFolder.empty() && systemFolder.back() != '/')
        systemFolder += '/';
    DIR *dir = opendir(systemFolder.empty() ? "." : systemFolder.c_str());
    if (dir == nullptr)
        return;
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue; // hidden
        struct stat info;
        if (stat((systemFolder + entry->d_name).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        std::string name = rtl::Utf8ToCp1252(entry->d_name);
        if (!WildcardMatches(name, pattern))
            continue;
        if (!IncludeExtensions) {
            size_t dot = name.rfind('.');
            if (dot != std::string::npos)
                name.resize(dot);
        }
        List.push_back(std::move(name));
    }
    closedir(dir);
}

const uint8_t *OsMapFileHead(TOsFileHandle Handle, size_t Bytes) {
    const int64_t size = OsFileSize(Handle);
    return size >= 0 && static_cast<uint64_t>(size) >= Bytes ? OsMapFile(Handle, Bytes) : nullptr;
}

const uint8_t *OsMapFile(TOsFileHandle Handle, size_t Length) {
    if (Length == 0)
        return nullptr;
    constexpr size_t hugePage = size_t{2} << 20;
    if (Length < hugePage) {
        void *map = mmap(nullptr, Length, PROT_READ, MAP_SHARED, Handle, 0);
        return map == MAP_FAILED ? nullptr : static_cast<const uint8_t *>(map);
    }
    // A 2 MiB page of the file can be mapped whole only where the address
    // and the file offset agree modulo 2 MiB: the mapping is placed on a
    // 2 MiB boundary inside a reservation one page longer, whose ends go.
    if (Length > SIZE_MAX - hugePage)
        return nullptr;
    void *room = mmap(nullptr, Length + hugePage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(room);
    const uintptr_t aligned = (start + hugePage - 1) & ~uintptr_t{hugePage - 1};
    void *map = mmap(reinterpret_cast<void *>(aligned), Length, PROT_READ, MAP_SHARED | MAP_FIXED, Handle, 0);
    if (map == MAP_FAILED) {
        munmap(room, Length + hugePage);
        return nullptr;
    }
    if (aligned > start)
        munmap(room, aligned - start);
    if (start + hugePage > aligned)
        munmap(reinterpret_cast<void *>(aligned + Length), start + hugePage - aligned);
    // Pages read in through it on a miss come in 2 MiB where the file lets them.
    madvise(map, Length, MADV_HUGEPAGE);
    return static_cast<const uint8_t *>(map);
}

int64_t OsFileSize(TOsFileHandle Handle) {
    struct stat info;
    return fstat(Handle, &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

void OsUnmapFileHead(const uint8_t *Head, size_t Bytes) {
    if (Head != nullptr)
        munmap(const_cast<uint8_t *>(Head), Bytes);
}

} // namespace engine
