/*
 * Implements byte streams over two stores: a growing vector with its own position, and a POSIX
 * descriptor whose position the kernel keeps. The base class builds its whole-transfer and copy
 * operations on the virtual calls, so they serve both kinds. File reads and writes report a
 * failure as a short count, which ReadBuffer and WriteBuffer turn into an exception. Loading and
 * saving a memory stream goes through those two, with a file stream opened just for the call when
 * a file name is given.
 */
#include "platform/rtl/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace rtl {
namespace {

[[noreturn]] void RaiseSeek() {
    throw EStreamError("Invalid stream seek");
}

// Checks before adding, since signed overflow is undefined. Base 10 with offset -11 gives -1 and
// raises; the callers assign their position only afterwards, so a refused seek leaves it
// unchanged.
int64_t Target(int64_t base, int64_t offset) {
    if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - offset))
        RaiseSeek();
    const int64_t target = base + offset;
    if (target < 0)
        RaiseSeek();
    return target;
}

} // namespace

int64_t TStream::Size() {
    const int64_t position = Seek(0, TSeekOrigin::soCurrent);
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

// A count of zero never reaches Read. After a short read the position has already moved past the
// bytes that did arrive.
void TStream::ReadBuffer(void *buffer, int64_t count) {
    if (count < 0 || (count != 0 && Read(buffer, count) != count))
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void *buffer, int64_t count) {
    if (count < 0 || (count != 0 && Write(buffer, count) != count))
        throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream &source, int64_t count) {
    if (count <= 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    // The extra byte keeps the buffer from being empty when there is nothing to copy. For 150000
    // bytes it holds 65537, so the loop moves 65537, 65537 and 18926. If a later chunk fails, the
    // earlier ones stay written.
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(count, 1 << 16)) + 1);
    int64_t left = count;
    while (left > 0) {
        const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(chunk.size()));
        source.ReadBuffer(chunk.data(), n);
        WriteBuffer(chunk.data(), n);
        left -= n;
    }
    return count;
}

int64_t TMemoryStream::Read(void *buffer, int64_t count) {
    // Negative when the position lies past the end, which the test below treats as end of data.
    const int64_t available = Size() - FPosition;
    if (count <= 0 || available <= 0)
        return 0;
    const int64_t n = std::min(count, available);
    std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TMemoryStream::Write(const void *buffer, int64_t count) {
    if (count <= 0)
        return 0;
    const int64_t end = Target(FPosition, count);
    // With 4 bytes held and the position at 10, writing 3 resizes to 13, and resize zeroes bytes 4
    // to 9.
    if (end > Size())
        FData.resize(static_cast<size_t>(end));
    std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? FPosition : Size();
    FPosition = Target(base, offset);
    return FPosition;
}

void TMemoryStream::SetSize(int64_t size) {
    if (size < 0)
        throw EStreamError("Invalid stream size");
    FData.resize(static_cast<size_t>(size));
    if (FPosition > size)
        FPosition = size;
}

void TMemoryStream::Clear() {
    FData.clear();
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream &source) {
    source.SetPosition(0);
    const int64_t size = source.Size();
    // Read into a separate vector and swapped in only when complete, so a failed read leaves the
    // old content and position as they were.
    std::vector<uint8_t> data(static_cast<size_t>(size));
    source.ReadBuffer(data.data(), size);
    FData.swap(data);
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string &file_name) {
    TFileStream file(file_name, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream &target) {
    target.WriteBuffer(FData.data(), Size());
}

void TMemoryStream::SaveToFile(const std::string &file_name) {
    TFileStream file(file_name, fmCreate);
    SaveToStream(file);
}

TFileStream::TFileStream(const std::string &file_name, uint32_t mode) : FFileName(file_name) {
    // The whole mask is compared, so share bits added to fmCreate do not matter.
    if ((mode & fmCreate) == fmCreate) {
        FFd = ::open(file_name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (FFd < 0)
            throw EFCreateError("Cannot create file \"" + file_name + "\". " + std::strerror(errno));
        return;
    }
    const uint32_t access = mode & 0x3;
    const int flags = access == fmOpenWrite ? O_WRONLY : access == fmOpenReadWrite ? O_RDWR : O_RDONLY;
    if (access == 0x3)
        throw EFOpenError("Cannot open file \"" + file_name + "\". Invalid open mode");
    FFd = ::open(file_name.c_str(), flags | O_CLOEXEC);
    if (FFd < 0)
        throw EFOpenError("Cannot open file \"" + file_name + "\". " + std::strerror(errno));
    // POSIX lets a directory be opened for reading, so it is refused here. The descriptor is
    // closed by hand because the destructor does not run when the constructor throws.
    struct stat info {};
    if (::fstat(FFd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(FFd);
        FFd = -1;
        throw EFOpenError("Cannot open file \"" + file_name + "\". " + std::strerror(EISDIR));
    }
}

TFileStream::~TFileStream() {
    if (FFd >= 0)
        ::close(FFd);
}

// One system call may return less than asked, so this repeats until the count is met, the file
// ends or an error occurs. Requests are capped at 1 GiB, and a call interrupted by a signal is
// retried.
int64_t TFileStream::Read(void *buffer, int64_t count) {
    int64_t done = 0;
    auto *bytes = static_cast<uint8_t *>(buffer);
    while (done < count) {
        const ssize_t n = ::read(FFd, bytes + done, static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Write(const void *buffer, int64_t count) {
    int64_t done = 0;
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    while (done < count) {
        const ssize_t n = ::write(FFd, bytes + done, static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                       : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                          : SEEK_END;
    // Moves the descriptor's own offset, so code using Handle() directly shares this position.
    const off_t result = ::lseek(FFd, offset, whence);
    if (result < 0)
        RaiseSeek();
    return result;
}

void TFileStream::SetSize(int64_t size) {
    if (size < 0)
        throw EStreamError("Invalid stream size");
    if (::ftruncate(FFd, size) != 0)
        throw EStreamError("Cannot set the size of \"" + FFileName + "\". " + std::strerror(errno));
    // ftruncate leaves the offset alone: at position 100, cutting to 40 bytes would otherwise
    // leave it past the end.
    if (Position() > size)
        SetPosition(size);
}

} // namespace rtl
