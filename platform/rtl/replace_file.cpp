/*
 * Writes a file under a temporary name and renames it over the target once its bytes are flushed.
 * The NewFile object owns both the descriptor and the temporary name, so an exception at any step
 * closes and unlinks through its destructor. The order is fixed: permissions, bytes, fsync, close,
 * rename, and last the mark that disarms the unlink.
 */
#include "platform/rtl/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/rtl/exceptions.h"

namespace rtl {
namespace {

std::string ErrnoText(const std::string &What, const std::string &Path, int Error) {
    return What + " \"" + Path + "\". " + std::strerror(Error);
}

// Closes the new file and, unless it took the file's name, removes it.
class NewFile {
public:
    NewFile(std::string Name, int Fd) : FName(std::move(Name)), FFd(Fd) {}
    // A copy would close the same descriptor and unlink the same name twice; CreateBeside can
    // still return one because it is built directly in the caller's variable.
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;
    ~NewFile() {
        if (FFd >= 0)
            ::close(FFd);
        if (!FRenamed)
            ::unlink(FName.c_str());
    }
    int Fd() const { return FFd; }
    const std::string &Name() const { return FName; }
    // Closes the descriptor; false when the system reports a failed write.
    bool Close() {
        const int fd = FFd;
        // Cleared before the result is known, so the destructor does not close the number again
        // even when close reports an error.
        FFd = -1;
        return ::close(fd) == 0;
    }
    void Renamed() { FRenamed = true; }

private:
    std::string FName;
    int FFd;
    bool FRenamed = false;
};

// A hidden name beside the file that no other file has, and its descriptor.
NewFile CreateBeside(const std::string &FileName, unsigned Mode) {
    static std::atomic<unsigned> counter{0};
    const std::string::size_type slash = FileName.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : FileName.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
    for (int attempt = 0;; ++attempt) {
        // For "/a/b.ini" this gives "/a/.b.ini.", then the process id, "_" and the counter.
        // Staying in the same folder lets rename work, as it cannot cross file systems.
        std::string temp = folder + "." + name + "." + std::to_string(::getpid()) + "_" + std::to_string(counter++);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(Mode));
        if (fd >= 0)
            return NewFile(std::move(temp), fd);
        // Only a name already taken is worth another try with the next counter value.
        if (errno != EEXIST || attempt > 100)
            throw EFCreateError(ErrnoText("Cannot create file", temp, errno));
    }
}

} // namespace

void ReplaceFile(const std::string &FileName, std::string_view Bytes, std::optional<unsigned> Permissions) {
    NewFile file = CreateBeside(FileName, Permissions.value_or(0666));
    // The umask may have taken bits the caller asked for.
    if (Permissions && ::fchmod(file.Fd(), static_cast<mode_t>(*Permissions)) != 0)
        throw EWriteError(ErrnoText("Cannot write file", file.Name(), errno));
    for (std::size_t written = 0; written < Bytes.size();) {
        const ssize_t n = ::write(file.Fd(), Bytes.data() + written, Bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that moves nothing counts as EIO, otherwise the loop could spin forever.
        if (n <= 0)
            throw EWriteError(ErrnoText("Cannot write file", file.Name(), n < 0 ? errno : EIO));
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(file.Fd()) != 0 || !file.Close())
        throw EWriteError(ErrnoText("Cannot write file", file.Name(), errno));
    if (::rename(file.Name().c_str(), FileName.c_str()) != 0)
        throw EWriteError(ErrnoText("Cannot replace file", FileName, errno));
    file.Renamed();
}

} // namespace rtl
