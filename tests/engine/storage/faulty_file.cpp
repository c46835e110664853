/*
 * Cuts short or refuses the writes of an in-memory file on demand, and places such a file in the
 * engine's list under a chosen name.
 */
#include "faulty_file.h"

#include <cerrno>
#include <mutex>

#include "engine/storage/file_operations.h"

namespace engine::testing {

int32_t FaultyMemoryFile::Write(int32_t FileHandle, const void *Buffer, int32_t NumBytes) {
    if (NumBytes == 0)
        return TMemoryFile::Write(FileHandle, Buffer, 0);
    ++FDataWrites;
    if (FFault == Fault::None || FTimes == 0)
        return TMemoryFile::Write(FileHandle, Buffer, NumBytes);
    // Only positive counts go down, so a negative one never reaches 0 and the fault lasts.
    if (FTimes > 0)
        --FTimes;
    if (FFault == Fault::NoSpace) {
        errno = ENOSPC;
        return -1;
    }
    // Integer division: of 5 bytes 2 are stored, of 1 byte none.
    return TMemoryFile::Write(FileHandle, Buffer, NumBytes / 2);
}

std::shared_ptr<FaultyMemoryFile> InstallFaultyFile(TDataEngine &Engine, const std::string &Name) {
    std::lock_guard guard(Engine.MemoryFileListSection());
    auto file = std::make_shared<FaultyMemoryFile>(&Engine);
    file->SetFileName(Name);
    size_t index = 0;
    auto &list = Engine.MemoryFileList();
    // On a miss, index holds the place to insert at.
    if (FindFile(Engine, Name, true, index))
        list[index] = file;
    else
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), file);
    return file;
}

} // namespace engine::testing
