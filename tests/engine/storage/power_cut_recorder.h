// A power cut, played on the real files of a folder. Installed in a writer,
// the recorder logs, before each change to a file of the folder, what would
// put it back: the bytes about to be overwritten with the file's length, a
// name about to be made, a file about to be deleted (kept alive by a link in
// the log's folder), a rename. A file's sync settles the entries of its
// bytes, a folder's sync those of its names. After the writer is killed,
// CutPower takes back every change not settled, latest first: the folder as
// the disk would hold it after a power cut. Until then the files hold every
// write, so the writer reads (mappings included) as it always does.
#pragma once

#include <cstdint>
#include <mutex>
#include <random>
#include <set>
#include <string>

#include "engine/storage/os/os_layer.h"

namespace engine::testing {

class PowerCutRecorder : public TOsChangeRecorder {
public:
    // Watches the files of Folder; the log and the kept files go in
    // LogFolder, on the same file system, which is emptied first. Installs
    // itself as the process's recorder until it goes.
    PowerCutRecorder(const std::string &Folder, const std::string &LogFolder);
    ~PowerCutRecorder() override;
    PowerCutRecorder(const PowerCutRecorder &) = delete;
    PowerCutRecorder &operator=(const PowerCutRecorder &) = delete;

    void Writing(TOsFileHandle Handle, int64_t Offset, int64_t Count) override;
    void Creating(const std::string &Path) override;
    void Deleting(const std::string &Path) override;
    void Renaming(const std::string &From, const std::string &To) override;
    void Synced(TOsFileHandle Handle) override;
    void FolderSynced(const std::string &Folder) override;

    // Called before each change to a file of the folder is logged, and
    // before each sync of one is: where a test cuts the power (kills the
    // writer) in the middle of its changes.
    void (*BeforeChange)() = nullptr;

private:
    bool WatchedPath(const std::string &Path) const;
    bool WatchedHandle(TOsFileHandle Handle) const;
    void Changing() const;
    // Links the file into the log's folder once, so that it outlives a delete.
    void Keep(uint64_t Inode, const std::string &From);
    void Log(const std::string &Record);

    std::mutex FSection;
    std::string FFolder;    // real path, with its trailing "/"
    std::string FLogFolder; // with its trailing "/"
    int FLog = -1;
    std::set<uint64_t> FKept;
};

// Takes back the changes that the log in LogFolder holds unsettled, latest
// first. Without Random every one goes (a disk that wrote nothing it was not
// made to); with it, each file's bytes and each folder's names keep or lose
// their unsettled changes as Random decides (a disk that wrote some of them
// before the cut, in any order), and a lost write over several sectors may
// be torn: some of its sectors and its length written, the others not. The
// number of changes taken back.
size_t CutPower(const std::string &LogFolder, std::mt19937 *Random = nullptr);

} // namespace engine::testing
