// A small file kept under its name and written over in place, instead of a
// new file made under the name each time: its name reaches the disk once,
// and a flush of it that changes no length writes only its bytes.
#pragma once

#include <cstdint>
#include <string>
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

// A kept file held open from one write to the next, so that a write costs
// no open and no close. Each Hold looks at the name again: a file deleted
// or made anew under it since is let go and the new one opened, so that
// nothing is written into a file that lost its name.
class TOsKeptFile {
public:
    TOsKeptFile() = default;
    ~TOsKeptFile() { Close(); }
    TOsKeptFile(const TOsKeptFile &) = delete;
    TOsKeptFile &operator=(const TOsKeptFile &) = delete;

    // Holds the file now under Name, for reading and writing, with the
    // share byte read-locked as any open takes it: the handle held already
    // while its file keeps the name (and its identity can be told), else a
    // new one. False (errno; ENOENT when there is no such file).
    bool Hold(std::string_view Name);
    void Close();
    bool Held() const { return FHandle >= 0; }
    // The held file's identity (OsFileIdentity) and its length when Hold
    // last looked.
    uint64_t Identity() const { return FIdentity; }
    int64_t Size() const { return FSize; }
    // Count bytes at Offset, all of them, or false (errno).
    bool ReadAt(int64_t Offset, void *Buffer, int32_t Count);
    // As OsWriteInPlace, into the held file.
    bool WriteAt(int64_t Offset, const void *Buffer, int32_t Count, bool Durable);

private:
    int FHandle = -1;
    std::string FName;
    std::string FPath;
    uint64_t FIdentity = 0;
    int64_t FSize = 0;
};

} // namespace engine
