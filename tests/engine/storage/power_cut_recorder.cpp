/*
 * Keeps an undo log of the changes made to one folder, then plays it backwards to leave the folder
 * as a power cut would. The recorder's callbacks turn changes to watched files and names into
 * records, and syncs into markers that settle earlier records. CutPower works from the log's
 * folder alone and needs no recorder object. It finds a file's bytes by inode, through hard links
 * made there while recording, so a later rename or delete does not hide them.
 */
#include "power_cut_recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <vector>

namespace engine::testing {

namespace {

// Log records: a 4-byte length of what follows, a kind, then its fields.
enum Kind : char {
    Bytes = 'W',   // inode, offset, old length, old bytes
    Created = 'C', // folder inode, path
    Deleted = 'D', // folder inode, inode, path
    Renamed = 'R', // folder inode, from, to
    Synced = 'S',  // inode
    FolderSync = 'F',
};

// Numbers are stored as 8 raw bytes in the machine's own order; Number reads them back the same
// way.
void Put(std::string &Out, uint64_t Value) {
    Out.append(reinterpret_cast<const char *>(&Value), sizeof Value);
}

void Put(std::string &Out, const std::string &Text) {
    Put(Out, uint64_t(Text.size()));
    Out += Text;
}

// Takes fields in the order Put wrote them, each call moving At past its field. In is a reference,
// so the log must outlive the Reader, and the record must be whole.
struct Reader {
    const std::string &In;
    size_t At;
    uint64_t Number() {
        uint64_t value = 0;
        std::memcpy(&value, In.data() + At, sizeof value);
        At += sizeof value;
        return value;
    }
    std::string Text() {
        const size_t size = Number();
        std::string text = In.substr(At, size);
        At += size;
        return text;
    }
};

// Returns 0 when stat fails, which Deleting takes to mean that there is nothing to log.
uint64_t InodeOf(const std::string &Path) {
    struct stat info;
    return stat(Path.c_str(), &info) == 0 ? uint64_t(info.st_ino) : 0;
}

uint64_t InodeOf(int Handle) {
    struct stat info;
    return fstat(Handle, &info) == 0 ? uint64_t(info.st_ino) : 0;
}

// Keeps the slash: "/t/a" gives "/t/" and "/a" gives "/", which lets the result be compared with a
// RealFolder path. A bare name gives ".".
std::string FolderOf(const std::string &Path) {
    const size_t slash = Path.rfind('/');
    return slash == std::string::npos ? "." : Path.substr(0, slash + 1);
}

// readlink adds no terminator, so its return value sets the length. A failure gives an empty
// string, which WatchedHandle treats as not watched.
std::string HandlePath(int Handle) {
    char target[PATH_MAX];
    const ssize_t size = readlink(("/proc/self/fd/" + std::to_string(Handle)).c_str(), target, sizeof target - 1);
    return size > 0 ? std::string(target, size_t(size)) : std::string();
}

// Resolves links and dots and ends the path in a slash, so two spellings of one folder compare
// equal as strings.
std::string RealFolder(const std::string &Folder) {
    std::string real = std::filesystem::weakly_canonical(Folder).string();
    return real.ends_with('/') ? real : real + "/";
}

std::string KeptName(const std::string &LogFolder, uint64_t Inode) {
    return LogFolder + "i" + std::to_string(Inode);
}

} // namespace

PowerCutRecorder::PowerCutRecorder(const std::string &Folder, const std::string &LogFolder)
    : FFolder(RealFolder(Folder)), FLogFolder(RealFolder(LogFolder)) {
    // Leftovers would do harm: the log is opened for appending, and an old link named after an
    // inode would block a new one of that name.
    for (const auto &entry : std::filesystem::directory_iterator(FLogFolder))
        std::filesystem::remove_all(entry.path());
    FLog = open((FLogFolder + "log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (FLog < 0)
        throw std::runtime_error("no power-cut log in " + FLogFolder);
    // Comes last, so that no callback can arrive before the log is open; the destructor undoes the
    // two in reverse.
    SetOsChangeRecorder(this);
}

PowerCutRecorder::~PowerCutRecorder() {
    SetOsChangeRecorder(nullptr);
    close(FLog);
}

bool PowerCutRecorder::WatchedPath(const std::string &Path) const {
    return RealFolder(FolderOf(Path)) == FFolder;
}

// The match is on the direct parent, so a file in a subfolder is not watched.
bool PowerCutRecorder::WatchedHandle(TOsFileHandle Handle) const {
    const std::string path = HandlePath(Handle);
    return !path.empty() && FolderOf(path) == FFolder;
}

// Runs with FSection held, and the mutex is not recursive: BeforeChange must not make a change
// that calls back into the recorder on the same thread.
void PowerCutRecorder::Changing() const {
    if (BeforeChange != nullptr)
        BeforeChange();
}

// The link also keeps the inode from being freed, so its number cannot pass to a new file while
// the log refers to it. AT_SYMLINK_FOLLOW is needed for the /proc/self/fd path, which would
// otherwise be linked as a symlink itself.
void PowerCutRecorder::Keep(uint64_t Inode, const std::string &From) {
    if (FKept.insert(Inode).second)
        linkat(AT_FDCWD, From.c_str(), AT_FDCWD, KeptName(FLogFolder, Inode).c_str(), AT_SYMLINK_FOLLOW);
}

void PowerCutRecorder::Log(const std::string &Record) {
    std::string out;
    const uint32_t size = uint32_t(Record.size());
    out.append(reinterpret_cast<const char *>(&size), sizeof size);
    out += Record;
    // One write: a kill cuts the log between records, or the last one short.
    if (write(FLog, out.data(), out.size()) != ssize_t(out.size()))
        throw std::runtime_error("the power-cut log could not be written");
}

// A Count of 0 means a cut at Offset. The handle must be readable too, since the old bytes are
// read through it.
void PowerCutRecorder::Writing(TOsFileHandle Handle, int64_t Offset, int64_t Count) {
    std::lock_guard guard(FSection);
    if (!WatchedHandle(Handle))
        return;
    Changing();
    struct stat info;
    if (fstat(Handle, &info) != 0)
        return;
    // The link is made before the record, so a kill between the two leaves a spare link and not a
    // record without its file.
    Keep(uint64_t(info.st_ino), "/proc/self/fd/" + std::to_string(Handle));
    // Only bytes that exist can be saved. In a 6-byte file, a write of 2 at offset 2 saves 2
    // bytes, a cut at 3 saves the last 3, and a write at 6 saves none, leaving the old length to
    // undo the growth.
    const int64_t held = std::max<int64_t>(0, info.st_size - Offset);
    std::string old(size_t(Count == 0 ? held : std::min(Count, held)), '\0');
    if (!old.empty() && pread(Handle, old.data(), old.size(), Offset) != ssize_t(old.size()))
        throw std::runtime_error("the bytes about to be overwritten could not be read");
    std::string record(1, Bytes);
    Put(record, uint64_t(info.st_ino));
    Put(record, uint64_t(Offset));
    Put(record, uint64_t(info.st_size));
    Put(record, old);
    Log(record);
}

void PowerCutRecorder::Creating(const std::string &Path) {
    std::lock_guard guard(FSection);
    if (!WatchedPath(Path))
        return;
    Changing();
    std::string record(1, Created);
    Put(record, InodeOf(FolderOf(Path)));
    Put(record, Path);
    Log(record);
}

void PowerCutRecorder::Deleting(const std::string &Path) {
    std::lock_guard guard(FSection);
    if (!WatchedPath(Path))
        return;
    Changing();
    const uint64_t inode = InodeOf(Path);
    if (inode == 0)
        return;
    Keep(inode, Path);
    std::string record(1, Deleted);
    Put(record, InodeOf(FolderOf(Path)));
    Put(record, inode);
    Put(record, Path);
    Log(record);
}

void PowerCutRecorder::Renaming(const std::string &From, const std::string &To) {
    std::lock_guard guard(FSection);
    if (!WatchedPath(From) && !WatchedPath(To))
        return;
    Changing();
    std::string record(1, Renamed);
    Put(record, InodeOf(FolderOf(To)));
    Put(record, From);
    Put(record, To);
    Log(record);
}

void PowerCutRecorder::Synced(TOsFileHandle Handle) {
    std::lock_guard guard(FSection);
    if (!WatchedHandle(Handle))
        return;
    // A cut here is one while the sync was under way: it counts for nothing.
    Changing();
    // Qualified because inside the class plain Synced names the method.
    std::string record(1, Kind::Synced);
    Put(record, InodeOf(Handle));
    Log(record);
}

void PowerCutRecorder::FolderSynced(const std::string &Folder) {
    std::lock_guard guard(FSection);
    if (RealFolder(Folder) != FFolder)
        return;
    std::string record(1, FolderSync);
    Put(record, InodeOf(Folder));
    Log(record);
}

// Returns 0 when there is no log. Paths are used as they were logged, so relative ones need the
// writer's working directory.
size_t CutPower(const std::string &LogFolder, std::mt19937 *Random) {
    const std::string folder = RealFolder(LogFolder);
    std::string log;
    {
        const int handle = open((folder + "log").c_str(), O_RDONLY | O_CLOEXEC);
        if (handle < 0)
            return 0;
        char chunk[65536];
        for (ssize_t got; (got = read(handle, chunk, sizeof chunk)) > 0;)
            log.append(chunk, size_t(got));
        close(handle);
    }
    // Whole records only: the last may have been cut by the kill, and its
    // change was never made.
    std::vector<size_t> starts;
    // Each start points at the kind byte, past the length. A sync record has 1 + 8 bytes after its
    // length, so if it comes first its start is 4 and the next record's is 17.
    for (size_t at = 0; at + 4 <= log.size();) {
        uint32_t size = 0;
        std::memcpy(&size, log.data() + at, 4);
        if (at + 4 + size > log.size())
            break;
        starts.push_back(at + 4);
        at += 4 + size;
    }
    // Walking back, what a later sync settled is known before each change.
    std::set<uint64_t> syncedFiles, syncedFolders;
    std::map<std::pair<char, uint64_t>, bool> keeps;
    // Draws once for each file's bytes ('f') and each folder's names ('d') and remembers the
    // answer, since undoing only some of a unit's changes would mix states from different moments.
    auto lost = [&](char Unit, uint64_t Inode) {
        if (Random == nullptr)
            return true;
        auto [it, added] = keeps.emplace(std::make_pair(Unit, Inode), false);
        if (added)
            it->second = (*Random)() % 2 == 0;
        return !it->second;
    };
    size_t undone = 0;
    for (size_t i = starts.size(); i-- > 0;) {
        Reader in{log, starts[i]};
        const char kind = log[in.At++];
        if (kind == Synced) {
            syncedFiles.insert(in.Number());
            continue;
        }
        if (kind == FolderSync) {
            syncedFolders.insert(in.Number());
            continue;
        }
        if (kind == Bytes) {
            const uint64_t inode = in.Number();
            const uint64_t offset = in.Number();
            const uint64_t length = in.Number();
            const std::string old = in.Text();
            // A settled file is skipped before lost is asked, so it uses up no draw.
            if (syncedFiles.contains(inode) || !lost('f', inode))
                continue;
            const int handle = open(KeptName(folder, inode).c_str(), O_RDWR | O_CLOEXEC);
            if (handle < 0)
                throw std::runtime_error("a file written before the cut was not kept");
            // A write over several sectors may be cut in the middle: each
            // of its sectors reached the disk or not, and so did its length.
            constexpr uint64_t Sector = 512;
            // The empty check guards the subtraction. A write at 256 over 1280 old bytes runs from
            // sector 0 to sector 2 (last byte 1535) and may tear; one at 8 over 8 bytes stays in
            // sector 0 and may not.
            const bool torn = Random != nullptr && !old.empty() &&
                              offset / Sector != (offset + old.size() - 1) / Sector && (*Random)() % 2 == 0;
            bool ok = true;
            for (uint64_t at = offset; ok && at < offset + old.size();) {
                // Ends each piece at the next sector bound: from 256 the pieces end at 512, 1024
                // and 1536.
                const uint64_t end = std::min(offset + old.size(), (at / Sector + 1) * Sector);
                if (!torn || (*Random)() % 2 == 0)
                    ok = pwrite(handle, old.data() + (at - offset), end - at, off_t(at)) == ssize_t(end - at);
                at = end;
            }
            // Follows the byte writes, which may have lengthened a file that had been cut; this
            // then sets the exact old length, dropping any growth.
            if (ok && (!torn || (*Random)() % 2 == 0))
                ok = ftruncate(handle, off_t(length)) == 0;
            close(handle);
            if (!ok)
                throw std::runtime_error("a write could not be taken back");
            ++undone;
            continue;
        }
        // The remaining kinds all start with the folder's inode, so it can be read before they are
        // told apart.
        const uint64_t parent = in.Number();
        if (syncedFolders.contains(parent) || !lost('d', parent))
            continue;
        if (kind == Created) {
            // Later renames of the same folder are already undone, so a draft that was created and
            // then renamed is back under this name.
            unlink(in.Text().c_str());
        } else if (kind == Deleted) {
            const uint64_t inode = in.Number();
            // A later file created under the same name has been unlinked by now; link would fail
            // if the name were still taken.
            link(KeptName(folder, inode).c_str(), in.Text().c_str());
        } else if (kind == Renamed) {
            // Read in its own statement because the two names must leave the record in order, from
            // before to.
            const std::string from = in.Text();
            rename(in.Text().c_str(), from.c_str());
        }
        ++undone;
    }
    return undone;
}

} // namespace engine::testing
