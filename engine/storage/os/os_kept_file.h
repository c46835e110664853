// A small file kept under its name and written over in place, instead of a
// new file made under the name each time: its name reaches the disk once,
// and a flush of it that changes no length writes only its bytes.
#pragma once

#include <cstdint>
#include <string_view>

namespace engine {

// Writes Count bytes at Offset into the existing file Name, in place: no
// cut, the file grows only when the bytes go past its end. Durable makes
// the bytes (and a new length) reach the disk before it returns, not the
// name, which the file had before. Identity receives the file's identity
// (OsFileIdentity). False (errno ENOENT) when there is no such file.
bool OsWriteInPlace(std::string_view Name, int64_t Offset, const void *Buffer, int32_t Count, bool Durable,
                    uint64_t &Identity);
// The file's number in its file system mixed with its birth time, telling
// one file under the name from a later one that took a freed number; 0
// when there is no such file.
uint64_t OsFileIdentity(std::string_view Name);

} // namespace engine
