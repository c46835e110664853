// The power cut that the kill tests play: after it, a folder holds what was
// synced (a file's bytes by its sync, names by the folder's) and nothing
// else, whatever the changes were.
#include "power_cut_recorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "engine_fixture.h"

namespace engine::testing {
namespace {

using Files = std::map<std::string, std::string>;

// Maps each name to its whole contents, so comparing two snapshots also catches a stray or missing
// file.
Files Snapshot(const std::string &Folder) {
    Files files;
    for (const auto &entry : std::filesystem::directory_iterator(Folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

void Put(const std::string &Path, const std::string &Bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a recorder is built. It bypasses the Os calls, so this starting state is never logged.
    std::ofstream(Path, std::ios::binary) << Bytes;
}

// Writes Bytes at Offset of the file (or cuts it there, Bytes empty), and
// syncs it when Sync.
void Change(const std::string &Path, int64_t Offset, const std::string &Bytes, bool Sync = false) {
    TOsFileHandle handle = OsOpenFile(Path, false, false, false, false);
    // Leaves Change only, not the calling test; gtest allows it here because Change returns void.
    ASSERT_GE(handle, 0);
    OsSeekFile(handle, 0, Offset);
    // OsTruncateFile is given no length: the cut falls at the position set by the seek.
    if (Bytes.empty())
        OsTruncateFile(handle);
    else
        OsWriteFile(handle, Bytes.data(), int32_t(Bytes.size()));
    if (Sync)
        OsFlushFile(handle);
    OsCloseFile(handle);
}

// Changes appends names straight to Folder, as in F + "a", so the path must end in a slash. After
// lists everything the folder should hold, not just what changed.
struct Case {
    const char *Name;
    std::function<void(const std::string &Folder)> Changes;
    Files After;
};

TEST(PowerCut, LeavesWhatWasSyncedAndNothingElse) {
    const std::string before = "abcdef";
    const Case cases[] = {
        {"an overwrite not synced goes back", [](auto &F) { Change(F + "a", 2, "XY"); }, {{"a", before}}},
        {"a synced overwrite stays", [](auto &F) { Change(F + "a", 2, "XY", true); }, {{"a", "abXYef"}}},
        {"growth not synced is cut off", [](auto &F) { Change(F + "a", 6, "ghi"); }, {{"a", before}}},
        {"a cut not synced is put back", [](auto &F) { Change(F + "a", 3, ""); }, {{"a", before}}},
        {"what came after the sync goes, what came before stays",
         [](auto &F) {
             // Walking back, the cut meets "ZZ" first and restores "ef", then meets the sync,
             // which settles "XY".
             Change(F + "a", 0, "XY", true);
             Change(F + "a", 4, "ZZ");
         },
         {{"a", "XYcdef"}}},
        {"a new file whose folder was not synced goes",
         [](auto &F) {
             // The flush settles the bytes of "b" but not its name, so the name is unlinked all
             // the same.
             TOsFileHandle handle = OsCreateFile(F + "b", false, false);
             OsWriteFile(handle, "new", 3);
             OsFlushFile(handle);
             OsCloseFile(handle);
         },
         {{"a", before}}},
        {"a new file stays once its folder is synced",
         [](auto &F) {
             TOsFileHandle handle = OsCreateFile(F + "b", false, false);
             OsWriteFile(handle, "new", 3);
             OsFlushFile(handle);
             OsCloseFile(handle);
             // Settles the creation of "b", whose record carries the inode of this folder.
             OsFlushFolder(F + "b");
         },
         {{"a", before}, {"b", "new"}}},
        {"a new file whose bytes were not synced is empty",
         [](auto &F) {
             // The write found an empty file, so its record holds no bytes and a length of 0;
             // undoing it cuts "b" to nothing while the synced name stays.
             TOsFileHandle handle = OsCreateFile(F + "b", false, false);
             OsWriteFile(handle, "new", 3);
             OsCloseFile(handle);
             OsFlushFolder(F + "b");
         },
         {{"a", before}, {"b", ""}}},
        {"a file made whole and durable stays, and its draft is gone",
         [](auto &F) { OsCreateFileWithContents(F + "c", "jjj", 3, true); },
         {{"a", before}, {"c", "jjj"}}},
        {"a file made whole but not durable goes",
         [](auto &F) { OsCreateFileWithContents(F + "c", "jjj", 3, false); },
         {{"a", before}}},
        {"a delete whose folder was not synced is taken back", [](auto &F) { OsDeleteFile(F + "a"); }, {{"a", before}}},
        {"a delete stays once the folder is synced",
         [](auto &F) {
             OsDeleteFile(F + "a");
             OsFlushFolder(F + "a");
         },
         {}},
        {"a file written and then deleted comes back as it was before both",
         [](auto &F) {
             // The delete is undone first, by linking the kept inode back as "a"; then "ab" is
             // written to that same inode through its link in the log's folder.
             Change(F + "a", 0, "XY");
             OsDeleteFile(F + "a");
         },
         {{"a", before}}},
        {"a rename whose folder was not synced goes back",
         [](auto &F) { OsRenameFile(F + "a", F + "d"); },
         {{"a", before}}},
        {"a rename stays once the folder is synced",
         [](auto &F) {
             OsRenameFile(F + "a", F + "d");
             OsFlushFolder(F + "d");
         },
         {{"d", before}}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.Name);
        // Fresh folders for each case, so neither files nor records carry over.
        TempFolder folder, log;
        Put(folder.File("a"), before);
        {
            // The block ends the recorder before the cut, closing the log; the log and the kept
            // links stay on disk for CutPower.
            PowerCutRecorder recorder(folder.Path(), log.Path());
            test.Changes(folder.Path());
        }
        // Without a random source every unsettled change goes, so each case has exactly one right
        // result.
        CutPower(log.Path());
        EXPECT_EQ(Snapshot(folder.Path()), test.After);
    }
}

// A disk may have written some unsynced changes before the cut: with a
// chance drawn, each file keeps all its unsynced bytes or none.
TEST(PowerCut, ADrawnCutKeepsOrLosesEachFileWhole) {
    std::set<Files> seen;
    // A fixed seed gives the same draws on each run, so the check on the outcomes seen does not
    // come and go.
    std::mt19937 random(7);
    for (int trial = 0; trial < 24; ++trial) {
        TempFolder folder, log;
        Put(folder.File("a"), "aaaa");
        Put(folder.File("b"), "bbbb");
        {
            PowerCutRecorder recorder(folder.Path(), log.Path());
            // Two separate writes to one file: a result of "Aaaa" or "aaAa" would show that they
            // had been drawn apart instead of sharing one fate.
            Change(folder.File("a"), 0, "A");
            Change(folder.File("a"), 2, "A");
            Change(folder.File("b"), 1, "BB");
        }
        CutPower(log.Path(), &random);
        Files after = Snapshot(folder.Path());
        EXPECT_TRUE(after["a"] == "aaaa" || after["a"] == "AaAa") << after["a"];
        EXPECT_TRUE(after["b"] == "bbbb" || after["b"] == "bBBb") << after["b"];
        seen.insert(after);
    }
    // Two files with two fates each give 2 x 2 = 4 outcomes, and all must turn up within the 24
    // trials. Fewer would mean that the files share a draw or that one fate never comes.
    EXPECT_EQ(seen.size(), 4u);
}

// A drawn cut may tear a write over several sectors: each sector holds its
// old or its new bytes whole. A write within one sector is never torn.
TEST(PowerCut, ADrawnCutTearsAWriteOnlyAtSectorBounds) {
    // Four sectors of 512 bytes, longer than either write reaches, so the length never changes and
    // only the bytes can differ.
    const std::string old(2048, 'o');
    std::set<std::string> seen;
    std::mt19937 random(11);
    for (int trial = 0; trial < 48; ++trial) {
        TempFolder folder, log;
        Put(folder.File("a"), old);
        Put(folder.File("b"), old);
        {
            PowerCutRecorder recorder(folder.Path(), log.Path());
            // Covers bytes 256 to 1535: the second half of sector 0 and all of sectors 1 and 2.
            Change(folder.File("a"), 256, std::string(1280, 'n'));
            // Bytes 8 to 15 lie within sector 0, so this write must stay or go whole.
            Change(folder.File("b"), 8, std::string(8, 'n'));
        }
        CutPower(log.Path(), &random);
        Files after = Snapshot(folder.Path());
        ASSERT_EQ(after["a"].size(), old.size());
        std::string sectors;
        // Steps by half a sector, giving five letters: one for sector 0, then two each for sectors
        // 1 and 2. A write torn after its second sector reads "nnnoo".
        for (size_t at = 256; at < 1536; at += 256) {
            const std::string piece = after["a"].substr(at, 256);
            // A piece with mixed letters would mean a tear inside a sector.
            const bool same = piece == std::string(256, piece[0]);
            EXPECT_TRUE(same && (piece[0] == 'o' || piece[0] == 'n')) << at;
            sectors += piece[0];
        }
        // Pieces of one sector ([512, 1024) and [1024, 1536)) agree.
        EXPECT_EQ(sectors[1], sectors[2]);
        EXPECT_EQ(sectors[3], sectors[4]);
        EXPECT_TRUE(after["b"] == old || after["b"] == old.substr(0, 8) + std::string(8, 'n') + old.substr(16));
        seen.insert(sectors);
    }
    // Both whole outcomes must appear as well, so tearing does not replace keeping or losing the
    // write.
    EXPECT_TRUE(seen.contains("nnnnn") && seen.contains("ooooo"));
    // Three sectors allow 2 x 2 x 2 = 8 patterns, of which two are whole; a third one seen must
    // therefore be a torn write.
    EXPECT_GT(seen.size(), 2u) << "no write was torn";
}

} // namespace
} // namespace engine::testing
