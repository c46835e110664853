/*
 * Opens, creates, closes, renames and deletes files by name, with a UseCount and an exclusive flag
 * on one shared object per listed name settling who may do what. The public functions near the end
 * take the list's section and pass to a template instantiated for physical or in-memory files,
 * which looks the name up, checks for use and then calls the file object. The section stays held
 * from lookup to list change, so a position that was found is still right when it is used.
 * Temporary names are handed out here too, and are reserved before the caller creates the file.
 */
#include "engine/storage/file_operations.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "engine/storage/data_engine.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/memory_file.h"
#include "engine/storage/os/os_layer.h"
#include "engine/storage/physical_file.h"
#include "engine/storage/spilling_file.h"
#include "engine/storage/text/like_pattern.h"
#include "engine/storage/text/text_routines.h"
#include "platform/rtl/assert.h"

namespace engine {

namespace {

// Handles are positive and errors negative, so one int32_t carries both: these two are -11010 and
// -11013.
constexpr int32_t NotFound = -static_cast<int32_t>(DUVUZO_OSENOENT);
constexpr int32_t InUse = -static_cast<int32_t>(DUVUZO_OSEACCES);

// Picks the list by file type, which lets the templates below be written once for both kinds.
template <class T> std::vector<std::shared_ptr<T>> &ListOf(TDataEngine &Engine);
template <> std::vector<std::shared_ptr<TPhysicalFile>> &ListOf<TPhysicalFile>(TDataEngine &Engine) {
    return Engine.PhysicalFileList();
}
template <> std::vector<std::shared_ptr<TMemoryFile>> &ListOf<TMemoryFile>(TDataEngine &Engine) {
    return Engine.MemoryFileList();
}

// Has to pair with ListOf: the section returned for IsMemory guards the list that the matching
// template works on.
rtl::TCriticalSection &SectionOf(TDataEngine &Engine, bool IsMemory) {
    return IsMemory ? Engine.MemoryFileListSection() : Engine.PhysicalFileListSection();
}

// Binary search, so the list must stay sorted by CompareFileNames. IndexPos is set on a miss as
// well, to the place where the name would be inserted: looking for b.dat in a.dat, c.dat returns
// false with 1. The callers insert there to keep the order.
template <class T> bool Find(TDataEngine &Engine, std::string_view Value, size_t &IndexPos) {
    auto &list = ListOf<T>(Engine);
    auto it = std::lower_bound(list.begin(), list.end(), Value, [](const std::shared_ptr<T> &f, std::string_view v) {
        return CompareFileNames(f->FileName(), v) < 0;
    });
    IndexPos = static_cast<size_t>(it - list.begin());
    return it != list.end() && CompareFileNames((*it)->FileName(), Value) == 0;
}

// A listed entry without users is created anew in place; this is how the empty in-memory entry
// left by GetTempFileName gets used. Otherwise a new object is made. NewFile is set only when
// CreateNew gives a positive handle, and is left untouched on failure.
template <class T>
int32_t Create(TDataEngine &Engine, std::string_view Value, std::shared_ptr<TBaseFile> &NewFile, bool IsTemporary,
               bool IsHidden) {
    auto &list = ListOf<T>(Engine);
    size_t index = 0;
    if (Find<T>(Engine, Value, index)) {
        std::shared_ptr<T> file = list[index];
        if (file->UseCount() > 0)
            return InUse;
        // The flags are set before CreateNew so that they are already in force when it runs.
        file->SetExclusive(true);
        file->SetTemporary(IsTemporary);
        file->SetHidden(IsHidden);
        int32_t result = file->CreateNew();
        if (result > 0)
            NewFile = file;
        return result;
    }
    std::shared_ptr<T> file;
    if constexpr (std::is_same_v<T, TPhysicalFile>) {
        // A temporary file is its creator's alone (no other process may
        // open it, and it goes with its last handle): its bytes stay in
        // memory while it is small.
        if (IsTemporary)
            file = std::make_shared<TSpillingFile>(&Engine);
    }
    if (!file)
        file = std::make_shared<T>(&Engine);
    file->SetFileName(std::string(Value));
    file->SetExclusive(true);
    file->SetTemporary(IsTemporary);
    file->SetHidden(IsHidden);
    int32_t result = file->CreateNew();
    if (result > 0) {
        // Listed only after success, so a failed create leaves no entry behind. The index from
        // Find still holds, since nothing has changed the list in between.
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), file);
        NewFile = file;
    }
    return result;
}

// Reports the two read-only states as the file has them after Open, also when Open failed, so the
// caller's wish in IsReadOnly is overwritten either way.
template <class T> int32_t OpenListed(T &File, bool &IsMarkedReadOnly, bool &IsReadOnly) {
    int32_t result = File.Open();
    IsMarkedReadOnly = File.MarkedReadOnly();
    IsReadOnly = File.ReadOnly();
    return result;
}

template <class T>
int32_t Open(TDataEngine &Engine, std::string_view Value, std::shared_ptr<TBaseFile> &NewFile, bool &IsMarkedReadOnly,
             bool &IsReadOnly, bool IsExclusive, bool IsTemporary, bool IsHidden) {
    auto &list = ListOf<T>(Engine);
    size_t index = 0;
    if (Find<T>(Engine, Value, index)) {
        std::shared_ptr<T> file = list[index];
        // The first user decides the modes. A later one joins only if neither side wants
        // exclusivity: with two shared users, an exclusive request gets InUse, and a shared
        // request succeeds but its IsTemporary and IsHidden are ignored.
        if (file->UseCount() == 0) {
            file->SetExclusive(IsExclusive);
            file->SetTemporary(IsTemporary);
            file->SetHidden(IsHidden);
        } else if (file->Exclusive() || IsExclusive) {
            return InUse;
        }
        file->SetReadOnly(IsReadOnly);
        int32_t result = OpenListed(*file, IsMarkedReadOnly, IsReadOnly);
        if (result > 0)
            NewFile = file;
        return result;
    }
    // An in-memory file exists only through its list entry, so a miss is final. A physical file
    // may be on disk without being listed, so there the attempt to open it gives the answer.
    if constexpr (std::is_same_v<T, TMemoryFile>) {
        return NotFound;
    } else {
        auto file = std::make_shared<T>(&Engine);
        file->SetFileName(std::string(Value));
        file->SetExclusive(IsExclusive);
        file->SetTemporary(IsTemporary);
        file->SetHidden(IsHidden);
        file->SetReadOnly(IsReadOnly);
        int32_t result = OpenListed(*file, IsMarkedReadOnly, IsReadOnly);
        if (result > 0) {
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), file);
            NewFile = file;
        }
        return result;
    }
}

template <class T> int32_t Close(TDataEngine &Engine, TBaseFile *ExistingFile, int32_t FileHandle) {
    if (ExistingFile == nullptr)
        return NotFound;
    auto &list = ListOf<T>(Engine);
    size_t index = 0;
    // Finding the name is not enough: the entry must be the very object passed in, or a handle
    // could be closed on another file listed under that name. ExistingFile is read for its name,
    // so it must still be alive.
    if (!Find<T>(Engine, ExistingFile->FileName(), index) || list[index].get() != ExistingFile)
        return NotFound;
    // This copy keeps the object alive when its list entry is erased below.
    std::shared_ptr<T> file = list[index];
    if (file->UseCount() == 0)
        return NotFound;
    file->Close(FileHandle);
    if (file->UseCount() > 0)
        return 0;
    // Reached only when the last handle is gone. A temporary file of either kind is deleted and
    // unlisted, a physical one just unlisted; an ordinary in-memory file matches neither branch
    // and stays.
    if (file->Temporary()) {
        file->Delete();
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    } else if constexpr (std::is_same_v<T, TPhysicalFile>) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    }
    return 0;
}

// The new name is looked up first, so a listed target is refused before anything is touched. A
// physical target that is not listed is left to the file's own Rename to deal with.
template <class T> int32_t Rename(TDataEngine &Engine, std::string_view Value, std::string_view NewName) {
    auto &list = ListOf<T>(Engine);
    size_t index = 0;
    if (Find<T>(Engine, NewName, index))
        return InUse;
    if (Find<T>(Engine, Value, index)) {
        std::shared_ptr<T> file = list[index];
        if (file->UseCount() > 0)
            return InUse;
        int32_t result = file->Rename(std::string(NewName));
        if (result != 0)
            return result;
        // The old entry goes before the new place is searched, because removal shifts positions.
        // Renaming a to e in a, c, d: e belonged at 3 before the removal, but at 2 in the
        // remaining c, d.
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
        Find<T>(Engine, NewName, index);
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), file);
        return 0;
    }
    if constexpr (std::is_same_v<T, TMemoryFile>) {
        return NotFound;
    } else {
        // No one in this process has the file open, so an unlisted object carries the name just
        // for this call and never enters the list.
        T carrier(&Engine);
        carrier.SetFileName(std::string(Value));
        return carrier.Rename(std::string(NewName));
    }
}

// A file in use is refused. An unlisted physical file is deleted through a short-lived object, as
// in Rename.
template <class T> int32_t Delete(TDataEngine &Engine, std::string_view Value) {
    auto &list = ListOf<T>(Engine);
    size_t index = 0;
    if (Find<T>(Engine, Value, index)) {
        std::shared_ptr<T> file = list[index];
        if (file->UseCount() > 0)
            return InUse;
        int32_t result = file->Delete();
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
        return result;
    }
    if constexpr (std::is_same_v<T, TMemoryFile>) {
        return NotFound;
    } else {
        T carrier(&Engine);
        carrier.SetFileName(std::string(Value));
        return carrier.Delete();
    }
}

// Takes a free physical name for the caller: O_EXCL fails on a name that
// exists, so two processes can never be handed the same temporary name.
bool ReservePhysicalName(const std::string &Name) {
    // The descriptor is closed at once; the empty file left on disk is what holds the name until
    // the caller's create.
    std::string path = OsResolveFileName(Name);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    // Anything but a clash (a missing folder, say) is left for the caller's
    // create to report.
    return errno != EEXIST;
}

} // namespace

// IndexPos means something only while the section stays held, hence the assertion rather than a
// lock taken here.
bool FindFile(TDataEngine &Engine, std::string_view Value, bool IsMemory, size_t &IndexPos) {
    QV_ASSERT(SectionOf(Engine, IsMemory).HeldByCurrentThread());
    return IsMemory ? Find<TMemoryFile>(Engine, Value, IndexPos) : Find<TPhysicalFile>(Engine, Value, IndexPos);
}

// The list is asked first, so a listed file counts as existing without a look at the disk.
// In-memory names are never looked for on disk. The last parameter is ignored.
bool FileExists(TDataEngine &Engine, std::string_view Value, bool IsMemory, bool) {
    std::lock_guard guard(SectionOf(Engine, IsMemory));
    size_t index = 0;
    if (FindFile(Engine, Value, IsMemory, index))
        return true;
    return !IsMemory && OsFileExists(Value);
}

// Physical names come from the operating system without taking a section; in-memory names come
// from the list under its section. Earlier contents of List are dropped in both cases.
void GetFileNames(TDataEngine &Engine, bool IsMemory, std::string_view DirMask, bool IncludeExtensions,
                  std::vector<std::string> &List) {
    List.clear();
    if (!IsMemory) {
        OsListFiles(List, DirMask, IncludeExtensions);
        return;
    }
    // Either path delimiter names the same folder, as in the list's order.
    auto slashed = [](std::string_view Text) {
        std::string out(Text);
        std::replace(out.begin(), out.end(), '\\', '/');
        return out;
    };
    const std::string mask = slashed(DirMask);
    std::lock_guard guard(Engine.MemoryFileListSection());
    for (const auto &file : Engine.MemoryFileList()) {
        const std::string &full = file->FileName();
        // The full name is matched, folder included, so the mask has to contain the folder as
        // well.
        if (!WildcardMatch(slashed(full), mask, false, false, 0))
            continue;
        // Without a delimiter find_last_of gives npos, and adding 1 wraps to 0, which keeps the
        // whole name.
        std::string name = full.substr(full.find_last_of("/\\") + 1);
        if (!IncludeExtensions) {
            // Only the last extension goes: orders.old.dat becomes orders.old. The folder is
            // already cut off, so a dot in it does no harm.
            size_t dot = name.find_last_of('.');
            if (dot != std::string::npos)
                name.erase(dot);
        }
        List.push_back(name);
    }
}

namespace {

// Read and written without a section, hence atomic. Relaxed order is enough because no other data
// depends on it.
std::atomic<uint32_t> TempNameThreadID{0};

} // namespace

std::string TempNamePrefix() {
    const uint32_t fixed = TempNameThreadID.load(std::memory_order_relaxed);
    // Id 1234567 gives 12345, while 842 stays 842. Threads can share a prefix, so it does not make
    // a name unique by itself.
    return std::to_string(fixed != 0 ? fixed : OsGetThreadID()).substr(0, 5);
}

void SetTempNameThreadID(uint32_t ThreadID) {
    TempNameThreadID.store(ThreadID, std::memory_order_relaxed);
}

// Tries counters from 0 upwards without limit until a name can be reserved. Different prefixes can
// meet: 1234 with counter 50 and 12345 with counter 0 both give 123450, so uniqueness rests on the
// reservation and not on the prefix.
std::string GetTempFileName(TDataEngine &Engine, std::string_view TempDirectory, std::string_view Extension,
                            bool IsMemory, bool IsHidden, const std::vector<std::string> &Companions) {
    std::string prefix = TempNamePrefix();
    std::string folder = IncludeTrailingBackslash(TempDirectory);
    // Held across the whole search. FileExists takes the same section again inside the loop, so
    // the section must allow re-entry by its own thread.
    std::lock_guard guard(SectionOf(Engine, IsMemory));
    for (uint64_t i = 0;; ++i) {
        const std::string base = folder + prefix + std::to_string(i);
        std::string name = base + std::string(Extension);
        // A table is deleted data file first: its other files may outlive
        // it for a moment, still held by the process deleting them. They
        // are looked at in the order they are deleted, so that a look that
        // finds one gone finds the ones before it gone too.
        auto companionLeft = [&] {
            return std::any_of(Companions.begin(), Companions.end(), [&](const std::string &Companion) {
                return FileExists(Engine, base + Companion, IsMemory, IsHidden);
            });
        };
        if (FileExists(Engine, name, IsMemory, IsHidden))
            continue;
        if (IsMemory) {
            if (companionLeft())
                continue;
            // Listed empty and without handles: the caller's create takes
            // this entry, and any other asker finds the name in use.
            size_t index = 0;
            // The name is known to be absent; the call is made for the insertion place.
            FindFile(Engine, name, true, index);
            auto file = std::make_shared<TMemoryFile>(&Engine);
            file->SetFileName(name);
            auto &list = Engine.MemoryFileList();
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), file);
            return name;
        }
        if (!ReservePhysicalName(name))
            continue;
        // Looked at once the name is ours: a deleter that had taken the
        // data file away before is then seen holding the others.
        if (!companionLeft())
            return name;
        // A companion is still there, so the reserved empty file is removed again before the next
        // counter is tried.
        OsDeleteFile(name);
    }
}

// The section covers the create itself, so two threads creating one name run one after the other,
// and the second finds the first one's entry.
int32_t CreateFile(TDataEngine &Engine, std::string_view Value, bool IsMemory, std::shared_ptr<TBaseFile> &NewFile,
                   bool IsTemporary, bool IsHidden) {
    std::lock_guard guard(SectionOf(Engine, IsMemory));
    return IsMemory ? Create<TMemoryFile>(Engine, Value, NewFile, IsTemporary, IsHidden)
                    : Create<TPhysicalFile>(Engine, Value, NewFile, IsTemporary, IsHidden);
}

int32_t OpenFile(TDataEngine &Engine, std::string_view Value, bool IsMemory, std::shared_ptr<TBaseFile> &NewFile,
                 bool &IsMarkedReadOnly, bool &IsReadOnly, bool IsExclusive, bool IsTemporary, bool IsHidden) {
    std::lock_guard guard(SectionOf(Engine, IsMemory));
    return IsMemory ? Open<TMemoryFile>(Engine, Value, NewFile, IsMarkedReadOnly, IsReadOnly, IsExclusive, IsTemporary,
                                        IsHidden)
                    : Open<TPhysicalFile>(Engine, Value, NewFile, IsMarkedReadOnly, IsReadOnly, IsExclusive,
                                          IsTemporary, IsHidden);
}

int32_t CloseFile(TDataEngine &Engine, TBaseFile *ExistingFile, bool IsMemory, int32_t FileHandle) {
    std::lock_guard guard(SectionOf(Engine, IsMemory));
    return IsMemory ? Close<TMemoryFile>(Engine, ExistingFile, FileHandle)
                    : Close<TPhysicalFile>(Engine, ExistingFile, FileHandle);
}

// Both names belong to the same list, so one section covers the check of the new name and the move
// of the entry.
int32_t RenameFile(TDataEngine &Engine, std::string_view Value, bool IsMemory, std::string_view NewName) {
    std::lock_guard guard(SectionOf(Engine, IsMemory));
    return IsMemory ? Rename<TMemoryFile>(Engine, Value, NewName) : Rename<TPhysicalFile>(Engine, Value, NewName);
}

int32_t DeleteFile(TDataEngine &Engine, std::string_view Value, bool IsMemory) {
    std::lock_guard guard(SectionOf(Engine, IsMemory));
    return IsMemory ? Delete<TMemoryFile>(Engine, Value) : Delete<TPhysicalFile>(Engine, Value);
}

} // namespace engine
