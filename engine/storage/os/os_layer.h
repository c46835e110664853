// The engine's only door to the operating system: critical sections and
// events, files and byte-range locks, file listings, the environment, clocks
// and GUIDs. No routine raises: failures come back as false, -1, an invalid
// handle or a status number, with errno left as the failing call set it so
// that TDataEngine::OSError can turn it into an engine code.
//
// Names are 8-bit (Windows-1252) inside the engine and UTF-8 at the system.
// "\" is accepted as a path delimiter and becomes "/". The engine compares
// file names without regard to case and Linux does not: a name that does not
// exist as given is resolved against the entries of its folder without
// regard to case, so that "Customer.DAT" opens customer.dat.
//
// Locks follow the semantics the engine was designed for: exclusive,
// non-blocking byte ranges owned by an open file (an open-file-description
// lock), so two handles of one process exclude each other like two
// processes do, and closing one handle never drops another's locks. A file
// opened read-only can take only a read lock on a range, which keeps other
// handles' locks off that range but does not exclude other read-only
// handles.
//
// "No sharing" opens (exclusive opens, creates, deletes and renames of an
// open file) are emulated with a lock on one reserved share byte, apart from
// every lock position of either lock layout: exclusive opens and creates
// lock it for writing, shared opens for reading, and a conflict fails with
// errno EBUSY (a sharing violation).
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace engine {

// Critical sections and events --------------------------------------------------

// Re-entrant: a thread may enter a section it holds.
using TOsCriticalSection = std::recursive_mutex;

TOsCriticalSection *OsAllocCriticalSection();
void OsInitCriticalSection(TOsCriticalSection *Section);
void OsEnterCriticalSection(TOsCriticalSection *Section);
void OsLeaveCriticalSection(TOsCriticalSection *Section);
void OsDeleteCriticalSection(TOsCriticalSection *Section);
void OsFreeCriticalSection(TOsCriticalSection *&Section);

// A manual-reset event.
class TOsEvent;

inline constexpr uint32_t OsInfiniteWait = 0xFFFFFFFF;
enum TOsWaitResult : int { OsWaitAbandoned = 0, OsWaitSignalled = 1, OsWaitTimedOut = 2, OsWaitFailed = 3 };

// Unnamed, manual reset, not signalled.
TOsEvent *OsCreateEvent();
void OsSetEvent(TOsEvent *Event);
void OsResetEvent(TOsEvent *Event);
// 1 signalled, 2 timed out, 3 failure (no event). OsInfiniteWait waits for ever.
int OsWaitForEvent(TOsEvent *Event, uint32_t Milliseconds);
void OsCloseEvent(TOsEvent *&Event);

// Locale identifiers ---------------------------------------------------------------

constexpr int32_t MakeLocaleID(uint16_t LanguageID, uint16_t SortID) {
    return static_cast<int32_t>(uint32_t(SortID) << 16 | LanguageID);
}
constexpr uint16_t MakeLangID(uint8_t Primary, uint8_t Sub) {
    return static_cast<uint16_t>(Sub << 10 | Primary);
}
constexpr uint16_t PrimaryLangID(uint16_t ID) {
    return ID & 0x3FF;
}
constexpr uint16_t SubLangID(uint16_t ID) {
    return (ID >> 10) & 0x3F;
}

// The locales this system serves are the engine's own collation tables; the
// locale layer declares their identifiers once at start.
void OsSetInstalledLocales(std::vector<int32_t> IDs);
bool OsIsValidLocale(int32_t ID);

// Paths ---------------------------------------------------------------------------

std::string PathDelimiter();      // "/"
std::string AltPathDelimiter();   // "\", accepted from callers
std::string DriveDelimiter();     // ":"
std::string ExtensionDelimiter(); // "."

// Environment -------------------------------------------------------------------

std::string OsGetCurrentDir();
// The temporary folder with its trailing delimiter ($TMPDIR, else /tmp/).
std::string OsGetTempDir();
// A folder of this process's own inside the temporary folder (made once per
// process, readable by its user only, removed at exit when empty), with its
// trailing delimiter; empty when it cannot be made.
std::string OsGetPrivateTempDir();
// The host name in upper case, at most 15 characters.
std::string OsGetComputerName();
uint32_t OsGetProcessID();
uint32_t OsGetThreadID();
// The kernel's major.minor release (6.1).
rtl::Currency OsGetVersion();
// 2: never the 9x family (1).
uint32_t OsGetPlatformID();
// Milliseconds of a steady clock, wrapping at 32 bits.
uint32_t OsGetTickCount();
// The steady clock as the kernel's last tick left it: a few times cheaper
// to read than the clock itself, and up to a tick (a few milliseconds)
// behind it. For times kept in milliseconds, whose reading at every
// execution of a short statement would cost more than its resolution is
// worth.
std::chrono::steady_clock::time_point OsCoarseSteadyNow();
// Second - First in 32-bit arithmetic, right across one wrap.
constexpr uint32_t TickDifference(uint32_t First, uint32_t Second) {
    return Second - First;
}
rtl::TDateTime OsGetUTCDateTime();
// A new random GUID: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::string CreateGUIDString();

// Files ------------------------------------------------------------------------------

// A handle is a 32-bit value; an invalid handle is negative.
using TOsFileHandle = int32_t;
inline constexpr TOsFileHandle InvalidOsFileHandle = -1;

// Offset of the share byte that emulates "no sharing" opens.
inline constexpr int64_t OsShareLockByte = int64_t(1) << 62;

// The name as the system sees it: UTF-8, "/" delimiters, and an existing
// entry of another case when the name does not exist as given.
std::string OsResolveFileName(std::string_view Name);

// 1 read-only, 0 writable, 255 when the entry cannot be read (errno ENOENT
// for a missing file).
uint8_t OsIsFileReadOnly(std::string_view Name);
// Local last-write time as DOS date (high 16 bits) and time (low 16 bits);
// -1 for a missing entry, a folder or a time before 1980.
int32_t OsGetFileAge(std::string_view Name);
// True for an entry that is not a folder, whatever its time: a file dated
// before 1980 has no DOS time but must not look missing, or a caller could
// create a new file over it.
bool OsFileExists(std::string_view Name);
// -1, 0 or 1: two names compared the way the engine matches file names,
// without regard to case (Windows-1252 letters included) and with "\" and
// "/" alike.
int OsCompareFileNames(std::string_view A, std::string_view B);

// Opens an existing file; ReadOnly gives read access only. Exclusive refuses
// (and is refused by) any other open of the file. Temporary and Hidden have
// no meaning here and are accepted for the callers' sake.
TOsFileHandle OsOpenFile(std::string_view Name, bool ReadOnly, bool Exclusive, bool Temporary, bool Hidden);
// OsOpenFile for reading and writing, which tells as well what
// OsIsFileReadOnly would of the file without another look at its name:
// MarkedReadOnly when the open is refused for want of permission or the
// file's permission bits allow no writing (then no handle either, errno
// EACCES).
TOsFileHandle OsOpenFileForWriting(std::string_view Name, bool Exclusive, bool &MarkedReadOnly);
// Creates the file, or empties an existing one that no one has open, for
// reading and writing with no sharing. A Temporary file is never opened
// through a symbolic link (ELOOP).
TOsFileHandle OsCreateFile(std::string_view Name, bool Temporary, bool Hidden);
// Creates a file that does not exist yet with its whole contents at once:
// no other process ever sees it empty or half written. False (errno EEXIST)
// when the name exists, also when another process created it first. Durable
// makes the file and its name reach the disk before it returns.
bool OsCreateFileWithContents(std::string_view Name, const void *Buffer, int32_t Count, bool Durable = true);
bool OsCloseFile(TOsFileHandle Handle);
// Refused (EBUSY) while any handle has the file open, and (EACCES) for a
// read-only file.
bool OsDeleteFile(std::string_view Name);
bool OsFlushFile(TOsFileHandle Handle);
// Makes the file's bytes and its length reach the disk, not its times: a
// flush that waits for no change of the file's other attributes.
bool OsFlushFileData(TOsFileHandle Handle);
// The same for the file at Name, which the caller need not hold open: the
// bytes any handle wrote to it reach the disk.
bool OsFlushFileByName(std::string_view Name);
// Never replaces an existing file (EEXIST); refused (EBUSY) while the file is open.
bool OsRenameFile(std::string_view OldName, std::string_view NewName);

// The first Bytes of the file mapped read-only and shared: what other
// processes write there shows at once, without a read. nullptr when the
// file is shorter or cannot be mapped. Unmap with OsUnmapFileHead.
const uint8_t *OsMapFileHead(TOsFileHandle Handle, size_t Bytes);
void OsUnmapFileHead(const uint8_t *Head, size_t Bytes);
// Length bytes of the file from its start mapped read-only and shared,
// also past its end: only bytes inside the file may be touched (others
// fault). nullptr when it cannot be mapped. Unmap with OsUnmapFileHead.
// A mapping of 2 MiB or more starts on a 2 MiB boundary and asks for huge
// pages, so that the file's pages the cache holds in 2 MiB are mapped whole.
const uint8_t *OsMapFile(TOsFileHandle Handle, size_t Length);
// The size of an open file, -1 on failure.
int64_t OsFileSize(TOsFileHandle Handle);

// Exclusive, non-blocking lock of Length bytes from Offset (a read lock on a
// read-only handle); ranges may lie beyond the end of the file. Length must
// be positive.
bool OsLockFile(TOsFileHandle Handle, int64_t Offset, int64_t Length);
bool OsUnlockFile(TOsFileHandle Handle, int64_t Offset, int64_t Length);
// Whether a lock of another open file (another process's, mostly) covers
// any of Length bytes from Offset; the handle's own locks do not count.
bool OsRegionLockedElsewhere(TOsFileHandle Handle, int64_t Offset, int64_t Length);

// Origin 0 start, 1 current, 2 end; the new position or -1.
int64_t OsSeekFile(TOsFileHandle Handle, int Origin, int64_t Distance);
// Bytes transferred (fewer only at the end of the file), -1 on failure.
int32_t OsReadFile(TOsFileHandle Handle, void *Buffer, int32_t Count);
int32_t OsWriteFile(TOsFileHandle Handle, const void *Buffer, int32_t Count);
// Called before every write of an engine file on disk with the bytes about
// to be written (0 cuts the file): the kill point of tests that stop a
// writer in the middle of its writes. None by default; a process sets it
// for itself.
using TOsWriteHook = void (*)(int32_t Count);
void SetOsWriteHook(TOsWriteHook Hook);
void CallOsWriteHook(int32_t Count);
// Asked before every change to the files on disk (a create, a write, a cut,
// a rename or a delete) and every sync: true makes that call fail with EIO,
// nothing changed, as a full or failing disk would. How a test fails each
// file step of an operation in turn. None by default; a process sets it for
// itself.
using TOsFaultHook = bool (*)();
void SetOsFaultHook(TOsFaultHook Hook);
// The hook's verdict for a change the file layer makes with a call of its
// own (a positioned write); true sets errno EIO.
bool OsChangeFails();
// Ends the file at the current position.
bool OsTruncateFile(TOsFileHandle Handle);
// Makes the entries of the folder that holds Name (creations, deletions,
// renames) reach the disk.
bool OsFlushFolder(std::string_view Name);

// Told of every change to the files on disk just before it is made, and of
// every sync once it is done: how a test learns what a power cut would take
// back. None by default, and then no change costs more than a look at the
// pointer; a process installs one for itself.
class TOsChangeRecorder {
public:
    virtual ~TOsChangeRecorder() = default;
    // Count bytes are about to be written at Offset; a Count of 0 cuts the
    // file at Offset.
    virtual void Writing(TOsFileHandle Handle, int64_t Offset, int64_t Count) = 0;
    // Path, which does not exist, is about to be made (or was just made
    // under a name only then known).
    virtual void Creating(const std::string &Path) = 0;
    virtual void Deleting(const std::string &Path) = 0;
    virtual void Renaming(const std::string &From, const std::string &To) = 0;
    virtual void Synced(TOsFileHandle Handle) = 0;
    // The folder's entries reached the disk.
    virtual void FolderSynced(const std::string &Folder) = 0;
};
void SetOsChangeRecorder(TOsChangeRecorder *Recorder);
TOsChangeRecorder *OsChangeRecorder();

// Empties List, then adds the names (without folder) of the regular files
// matching Mask ("folder/*.dat"; "*" and "?" match without regard to case),
// hidden entries and folders excluded; without IncludeExtensions each name
// loses its extension.
void OsListFiles(std::vector<std::string> &List, std::string_view Mask, bool IncludeExtensions);

int OsGetLastError();

// Memory ------------------------------------------------------------------------------

// Size > CurrentSize grows (allocating from nothing), zero-filling the new
// bytes; 0 < Size < CurrentSize shrinks only when AllowShrink; Size <= 0
// frees. Returns false, changing nothing, when memory runs out.
bool ReallocBuffer(int64_t Size, void *&Buffer, int64_t &CurrentSize, bool AllowShrink);
constexpr int64_t RoundUpToMultiple(int64_t A, int64_t B) {
    return A % B == 0 ? A : B * (A / B + 1);
}

} // namespace engine
