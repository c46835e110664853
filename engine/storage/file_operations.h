// The engine's file operations: one base file object per file name, kept in
// the engine's two sorted lists (operating-system files and in-memory
// files), shared by every user of the name in the process. Exclusivity
// between sessions of the process is decided here under the list's
// section; between processes the operating system's sharing decides.
//
// Create and open return a handle (>= 1) or a negative engine code: -11010
// the file does not exist, -11013 in use in a conflicting way or the new
// name is taken, or the code of the operating-system failure. Close, rename
// and delete return 0 or a negative code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/base_file.h"

namespace engine {

class TDataEngine;

// The caller holds the list's section.
bool FindFile(TDataEngine &Engine, std::string_view Value, bool IsMemory, size_t &IndexPos);
bool FileExists(TDataEngine &Engine, std::string_view Value, bool IsMemory, bool IsHidden);
// Names without folder (and without extension unless IncludeExtensions) of
// the files matching DirMask ("folder/*.dat").
void GetFileNames(TDataEngine &Engine, bool IsMemory, std::string_view DirMask, bool IncludeExtensions,
                  std::vector<std::string> &List);
// What temporary names start with: the first five characters of the
// calling thread's decimal id. A process may fix the id they are taken from
// (0: each thread's own), which is how a test makes two processes draw the
// same names, as processes of neighbouring ids do.
std::string TempNamePrefix();
void SetTempNameThreadID(uint32_t ThreadID);
// TempDirectory + the first five digits of the thread id + a counter +
// Extension, the first such name that is free. The name is taken on the
// spot (a physical file created empty, never replacing anything; an empty
// in-memory file listed), so another process or thread asking at the same
// moment moves on to the next counter. Companions are the extensions of
// files that go with the name (a table's index and BLOB files): the name
// is free only while none of them exists either, for a process deleting
// its table of that name may still hold them.
std::string GetTempFileName(TDataEngine &Engine, std::string_view TempDirectory, std::string_view Extension,
                            bool IsMemory, bool IsHidden, const std::vector<std::string> &Companions = {});

// A created file is always held exclusively by its creator. A temporary
// physical one keeps its bytes in memory while it is small (TSpillingFile).
int32_t CreateFile(TDataEngine &Engine, std::string_view Value, bool IsMemory, std::shared_ptr<TBaseFile> &NewFile,
                   bool IsTemporary, bool IsHidden);
// IsReadOnly is the wish on entry and the outcome on return.
int32_t OpenFile(TDataEngine &Engine, std::string_view Value, bool IsMemory, std::shared_ptr<TBaseFile> &NewFile,
                 bool &IsMarkedReadOnly, bool &IsReadOnly, bool IsExclusive, bool IsTemporary, bool IsHidden);
// Drops the handle; the last handle of a temporary file deletes it, and a
// physical file leaves the list. An ordinary in-memory file stays listed
// with its contents for the next open.
int32_t CloseFile(TDataEngine &Engine, TBaseFile *ExistingFile, bool IsMemory, int32_t FileHandle);
int32_t RenameFile(TDataEngine &Engine, std::string_view Value, bool IsMemory, std::string_view NewName);
int32_t DeleteFile(TDataEngine &Engine, std::string_view Value, bool IsMemory);

} // namespace engine
