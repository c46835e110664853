/*
 * Checks that a backup file gives tables back exactly, or is refused and leaves the folder as it
 * was. MakeTables fills three tables, Backup writes them to one file in a separate folder, and
 * Restore is judged by file bytes, by records read through the engine and by the log lines
 * gathered in FLog. BackupImage and Md5 build the format by hand, without the engine's writer, so
 * offsets are sums of field widths. A log must be started before the operation it is to record,
 * and a table must be closed before it can be restored.
 */
#include <dirent.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstring>
#include <map>

#include "engine/storage/os/os_layer.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_format.h"
#include "session_fixture.h"

namespace engine {
namespace {

using namespace engine::testing;

using Files = std::map<std::string, std::vector<uint8_t>>;

// Every file of a folder and its bytes.
Files FolderFiles(const std::string &Folder) {
    // Folder must end with a slash, since names are glued straight to it. Comparing two of these
    // maps covers names and bytes, so an extra, missing or altered file shows. A folder that
    // cannot be opened gives an empty map.
    Files files;
    DIR *dir = opendir(Folder.c_str());
    while (dirent *entry = dir != nullptr ? readdir(dir) : nullptr)
        if (entry->d_type == DT_REG)
            files[entry->d_name] = FileBytes(Folder + entry->d_name);
    if (dir != nullptr)
        closedir(dir);
    return files;
}

// Gives the 16 raw digest bytes, not hex text, because that is how a signature stands at the head
// of a backup.
std::string Md5(std::string_view Text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(Text.data(), Text.size(), digest, &size, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char *>(digest), size);
}

// A backup written byte by byte, the way the format lays it out.
struct BackupImage {
    std::string Bytes;
    // Appends the value as it lies in memory, so T decides the width in the file. Callers name T
    // where a literal would give another: Value<int64_t>(42900) writes eight bytes, a bare 42900
    // four.
    template <typename T> BackupImage &Value(T Value) {
        Bytes.append(reinterpret_cast<const char *>(&Value), sizeof Value);
        return *this;
    }
    // One length byte, then the characters without a terminator: "x.dat" takes six bytes. The
    // length must fit its byte, so 255 characters are the limit.
    BackupImage &Text(std::string_view Text) {
        Bytes += static_cast<char>(Text.size());
        Bytes += Text;
        return *this;
    }
    // Signature 16, version 8, date 8, description 1 + 7, count 4, then the names: with {"x"} that
    // makes 46 bytes. The count comes from Names, so a header made here always agrees with its own
    // list.
    BackupImage &Header(const std::vector<std::string> &Names) {
        Bytes += Md5(DefaultEngineSignature);
        Value<int64_t>(42900).Value<double>(46000.5).Text("monthly").Value<int32_t>(static_cast<int32_t>(Names.size()));
        for (const std::string &name : Names)
            Text(name);
        return *this;
    }
    // A section of plain copies without BLOBs.
    BackupImage &Section(std::string_view DataName, std::string_view Data, std::string_view IndexName,
                         std::string_view Index) {
        // Each size is eight bytes wide and stands before the bytes it measures. Section("x.dat",
        // "abc", "x.idx", "de") takes 21 bytes for the data and 16 for the index. Names go in
        // unchecked, so a test can store one that must be refused.
        Text(DataName).Value<int32_t>(0).Value<int64_t>(static_cast<int64_t>(Data.size()));
        Bytes += Data;
        Text(IndexName).Value<int64_t>(static_cast<int64_t>(Index.size()));
        Bytes += Index;
        return *this;
    }
    void Save(const std::string &Path) const { WriteFile(Path, std::vector<uint8_t>(Bytes.begin(), Bytes.end())); }
};

class Backups : public SessionTest {
protected:
    // With the time standing still, dates in log lines and in the header can be compared exactly.
    // TearDown withdraws the pointer because FClock dies with the fixture.
    void SetUp() override {
        SessionTest::SetUp();
        rtl::SetCurrentClock(&FClock);
    }
    void TearDown() override {
        rtl::SetCurrentClock(nullptr);
        SessionTest::TearDown();
    }

    // "a" with a BLOB field, a key and a BLOB block; "b" and "c" without.
    // Each has three records.
    void MakeTables(TDataDirectory &Database) {
        for (const char *name : {"a", "b", "c"}) {
            MakeTableIn(Database, name, name[0] == 'a');
            TDataTable *table = OpenShared(Database, name);
            for (int32_t code : {10, 20, 30})
                Append(*table, code, std::string("item ") + name);
            if (name[0] == 'a')
                FBlock = AddKeyAndBlob(*table, 10, 1, "nota fiscal de entrada");
            table->FlushBuffers(false, false, false, false, false);
            CloseShared(Database, table);
        }
    }
    // Drops the earlier lines and has later ones appended to FLog. They arrive while a backup or
    // restore runs, so tests read FLog afterwards and not the copy returned here.
    std::vector<std::string> Log(TDataDirectory &Database) {
        FLog.clear();
        Database.SetLogCallback(0, [this](TCallbackClientData, std::string &Line) { FLog.push_back(Line); });
        return FLog;
    }
    // Lies outside the database's folder, so listings of that folder compare without it. The name
    // is fixed: a later backup replaces the earlier one.
    std::string BackupFile() { return FBackups.File("copia.bkp"); }

    rtl::FixedClock FClock{1700000000000};
    TempFolder FBackups;
    std::vector<std::string> FLog;
    int32_t FBlock = 0;
};

TEST_F(Backups, ARestoreIntoAnEmptyFolderGivesTheTablesBack) {
    TDataDirectory &source = Database();
    MakeTables(source);
    const Files originals = FolderFiles(FFolder.Path());
    const std::string now = rtl::DateTimeToStr(FClock.NowLocal());
    for (uint8_t level : {0, 6}) {
        SCOPED_TRACE(level);
        Log(source);
        std::vector<std::string> steps;
        source.SetSteppedProgressCallback(0, [&](TCallbackClientData, std::string &Step, uint16_t Percent) {
            steps.push_back(Step + " " + std::to_string(Percent));
        });
        // Table b is given by full path and extension, yet the log and header must say just "b".
        // Table c exists but is not asked for and must appear in neither.
        ASSERT_TRUE(source.Backup(BackupFile(), "monthly", level, {"a", FFolder.File("b.dat")}));
        auto size = [&](const char *File) { return std::to_string(originals.at(File).size()); };
        // The whole log is compared, so order and number of lines count. At level 6 too the sizes
        // are those of the source files, not the compressed ones.
        EXPECT_EQ(FLog, (std::vector<std::string>{
                            "Backup of database stock started at " + now, "Backup file " + BackupFile() + " created",
                            "Starting backup of table a", "Backing up table a (data) " + size("a.dat") + " bytes",
                            "Backing up table a (index) " + size("a.idx") + " bytes",
                            "Backing up table a (BLOBs) " + size("a.blb") + " bytes", "Backup of table a completed",
                            "Starting backup of table b", "Backing up table b (data) " + size("b.dat") + " bytes",
                            "Backing up table b (index) " + size("b.idx") + " bytes", "Backup of table b completed",
                            "Backup of database stock completed at " + now}));
        EXPECT_EQ(steps.front(), "a (data) 0");
        EXPECT_NE(std::find(steps.begin(), steps.end(), "a (BLOBs) 100"), steps.end());
        EXPECT_NE(std::find(steps.begin(), steps.end(), "b (indexes) 100"), steps.end());

        std::string description;
        rtl::TDateTime when = 0;
        std::vector<std::string> names;
        ASSERT_TRUE(source.BackupInfo(BackupFile(), description, when, names));
        EXPECT_EQ(description, "monthly");
        EXPECT_EQ(when, FClock.NowLocal());
        EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));

        // The layout an independent reader sees: the signature, the version,
        // and the first section's data file plain or compressed with zlib.
        std::vector<uint8_t> image = FileBytes(BackupFile());
        EXPECT_EQ(std::string(image.begin(), image.begin() + 16), Md5("WLMCOU_XWT"));
        EXPECT_EQ(Le32(image, 16), 42900);
        // Signature 16, version 8, date 8, description 8, count 4 and two names of two bytes each
        // put the first section at 48. Its name, a four-byte field and the eight-byte size take 18
        // more, so the contents of a.dat begin at 66.
        size_t at = 16 + 8 + 8 + 1 + 7 + 4 + 2 + 2;
        EXPECT_EQ(std::string(image.begin() + at + 1, image.begin() + at + 6), "a.dat");
        at += 6 + 4 + 8;
        const std::vector<uint8_t> &data = originals.at("a.dat");
        if (level == 0) {
            EXPECT_TRUE(std::equal(data.begin(), data.end(), image.begin() + static_cast<std::ptrdiff_t>(at)));
        } else {
            // A compressed copy opens with a 16-byte digest, a level byte and a four-byte chunk
            // length. With the contents at 66, the level is at 82, the length at 83 and the zlib
            // stream at 87.
            EXPECT_EQ(std::string(image.begin() + at, image.begin() + at + 16), Md5("DUVUZO_COMP"));
            EXPECT_EQ(image[at + 16], 6);
            uLongf length = static_cast<uLongf>(data.size());
            std::vector<uint8_t> inflated(length);
            ASSERT_EQ(
                uncompress(inflated.data(), &length, image.data() + at + 21, static_cast<uLong>(Le32(image, at + 17))),
                Z_OK);
            EXPECT_EQ(inflated, data);
        }

        TempFolder target;
        TDataDirectory &copy = *FSession->OpenDataDirectory("copia", target.Path(), false);
        Log(copy);
        // The backup has no "zz", and asking for it does not fail the restore: the tables it does
        // hold are restored.
        ASSERT_TRUE(copy.Restore(BackupFile(), {"a", "b", "zz"}));
        EXPECT_EQ(FLog.back(), "Restore of database copia completed at " + now);
        Files restored = FolderFiles(target.Path());
        // The open database keeps its lock file here, which is no part of the backup. What remains
        // must match entirely, so stray files would show.
        restored.erase("duvuzo.lck");
        EXPECT_EQ(restored, (Files{{"a.dat", originals.at("a.dat")},
                                   {"a.idx", originals.at("a.idx")},
                                   {"a.blb", originals.at("a.blb")},
                                   {"b.dat", originals.at("b.dat")},
                                   {"b.idx", originals.at("b.idx")}}));
        TDataTable *a = OpenShared(copy, "a");
        EXPECT_EQ(CodeOf(*a, 3), 30);
        EXPECT_EQ(RootKey(*a), std::make_pair(10, 1));
        EXPECT_EQ(BlockText(*a, FBlock), "nota fiscal de entrada");
        CloseShared(copy, a);
        TDataTable *b = OpenShared(copy, "b");
        EXPECT_EQ(b->RecordCount(), 3);
        CloseShared(copy, b);
        FSession->CloseDataDirectory(&copy);
    }
}

// A restore replaces only the tables it is asked for, and a replaced data
// file's stamp moves past the old one's, which other processes may have seen.
TEST_F(Backups, RestoringOneTableLeavesTheOthersAlone) {
    for (bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "in memory" : "in a folder");
        TDataDirectory &database = inMemory ? *FSession->OpenDataDirectory("Memory", "", false) : Database();
        MakeTables(database);
        auto bytesOf = [&](const char *File) { return Contents(database.Directory() + File, inMemory); };
        ASSERT_TRUE(database.Backup(BackupFile(), "", 6, {"a", "b", "c"}));
        const std::vector<uint8_t> saved = bytesOf("b.dat");
        for (const char *name : {"a", "b", "c"}) {
            TDataTable *table = OpenShared(database, name);
            for (int i = 0; i < 5; ++i) {
                SetCode(*table, 1, 100 + i);
                table->FlushBuffers(false, false, false, false, false);
            }
            CloseShared(database, table);
        }
        const std::vector<uint8_t> a = bytesOf("a.dat"), c = bytesOf("c.dat");
        // The stamp is the first four bytes, read just before the restore. If it is 9 now and the
        // backup holds 4, the restored file must say 10; the 4 put back could pass for a state
        // another process already knows.
        const int32_t stamp = Le32(bytesOf("b.dat"), 0);

        ASSERT_TRUE(database.Restore(BackupFile(), {"b"}));
        EXPECT_EQ(bytesOf("a.dat"), a);
        EXPECT_EQ(bytesOf("c.dat"), c);
        std::vector<uint8_t> b = bytesOf("b.dat");
        EXPECT_EQ(Le32(b, 0), stamp + 1);
        EXPECT_TRUE(std::equal(b.begin() + 4, b.end(), saved.begin() + 4, saved.end())) << "the rest as saved";
        TDataTable *table = OpenShared(database, "b");
        EXPECT_EQ(CodeOf(*table, 1), 10);
        CloseShared(database, table);
        if (!inMemory) {
            for (const auto &[name, bytes] : FolderFiles(FFolder.Path()))
                EXPECT_EQ(name.find(".tmp"), std::string::npos) << name << " left behind";
        }
    }
}

// A backup of nothing is valid: with the five letters of "vazio" it has 42 bytes and ends in a
// zero count. Restoring "a" from it succeeds and changes no file.
TEST_F(Backups, ABackupOfNoTablesIsItsHeaderAlone) {
    TDataDirectory &database = Database();
    MakeTables(database);
    const Files before = FolderFiles(FFolder.Path());
    ASSERT_TRUE(database.Backup(BackupFile(), "vazio", 0, {}));
    EXPECT_EQ(FileBytes(BackupFile()).size(), 16u + 8 + 8 + 1 + 5 + 4);
    EXPECT_TRUE(database.Restore(BackupFile(), {"a"}));
    EXPECT_EQ(FolderFiles(FFolder.Path()), before);
}

// A backup that is cut short, damaged, of another engine or naming files
// outside the folder is refused, and the folder stays as it was.
TEST_F(Backups, ABadBackupChangesNothing) {
    TDataDirectory &database = Database();
    MakeTables(database);
    ASSERT_TRUE(database.Backup(BackupFile(), "", 6, {"a", "b"}));
    const std::vector<uint8_t> good = FileBytes(BackupFile());
    ASSERT_TRUE(database.Backup(FBackups.File("plain.bkp"), "", 0, {"a", "b"}));
    const std::vector<uint8_t> plain = FileBytes(FBackups.File("plain.bkp"));
    // Both backups are made before record 2 goes from 20 to 222. The folder now differs from what
    // they hold, so a restore that got through, even for one table, would show against before.
    for (const char *name : {"a", "b"}) {
        TDataTable *table = OpenShared(database, name);
        SetCode(*table, 2, 222);
        table->FlushBuffers(false, false, false, false, false);
        CloseShared(database, table);
    }
    const Files before = FolderFiles(FFolder.Path());
    const std::string parent = FFolder.Path() + "../";
    // "" asks for a table without a name, which no backup may give.
    const std::vector<std::string> listed{"a", "b", "../x", "x", "etc", ""};

    struct Case {
        const char *Name;
        std::vector<uint8_t> Bytes;
        uint16_t Error;
    };
    auto cut = [](std::vector<uint8_t> Bytes, size_t Size) {
        Bytes.resize(Size);
        return Bytes;
    };
    auto flip = [](std::vector<uint8_t> Bytes, size_t At) {
        Bytes[At] ^= 0x5A;
        return Bytes;
    };
    auto image = [](const BackupImage &Image) { return std::vector<uint8_t>(Image.Bytes.begin(), Image.Bytes.end()); };
    // With an empty description the first section starts at 41 and its contents at 59; 17 bytes of
    // digest and level later comes the chunk length, at 76. So firstChunk + 1 damages the length,
    // and firstChunk + 40 lies 36 bytes into the zlib stream.
    const size_t firstChunk = 16 + 8 + 8 + 1 + 4 + 2 + 2 + 6 + 4 + 8 + 17;
    // Byte 30 falls within the date, at 24 to 31. The flip at 36 hits the top byte of the count
    // and turns 2 into 1509949442. A missing last byte is a read error in a plain copy but an
    // uncompress error in a compressed one. The images built by hand name tables that are in
    // listed, so the refusal cannot be put down to a table nobody asked for.
    std::vector<Case> cases = {
        {"cut in the header", cut(good, 30), DUVUZO_READERR},
        {"cut in the first table", cut(good, good.size() / 3), DUVUZO_UNCOMPRESS},
        {"cut in the last table", cut(good, good.size() - 1), DUVUZO_UNCOMPRESS},
        {"plain, cut in the last table", cut(plain, plain.size() - 1), DUVUZO_READERR},
        {"a byte after the end",
         [&] {
             std::vector<uint8_t> more = plain;
             more.push_back(0);
             return more;
         }(),
         DUVUZO_BADSIGNATURE},
        {"signature", flip(good, 3), DUVUZO_BADSIGNATURE},
        {"a table name", flip(good, 16 + 8 + 8 + 1 + 4 + 1), DUVUZO_BADSIGNATURE},
        {"a compressed chunk's length", flip(good, firstChunk + 1), DUVUZO_UNCOMPRESS},
        {"a compressed chunk", flip(good, firstChunk + 40), DUVUZO_UNCOMPRESS},
        {"the last compressed chunk", flip(good, good.size() - 3), DUVUZO_UNCOMPRESS},
        {"a stored size", flip(plain, 16 + 8 + 8 + 1 + 4 + 2 + 2 + 6 + 4 + 1), DUVUZO_BADSIGNATURE},
        {"a count", flip(good, 16 + 8 + 8 + 1 + 3), DUVUZO_BADSIGNATURE},
        {"a name up the tree", image(BackupImage().Header({"x"}).Section("../x.dat", "abc", "x.idx", "de")),
         DUVUZO_BADSIGNATURE},
        {"an absolute name", image(BackupImage().Header({"etc"}).Section("/etc.dat", "abc", "etc.idx", "de")),
         DUVUZO_BADSIGNATURE},
        {"a backslash", image(BackupImage().Header({"x"}).Section("..\\x.dat", "abc", "x.idx", "de")),
         DUVUZO_BADSIGNATURE},
        {"a drive", image(BackupImage().Header({"x"}).Section("c:x.dat", "abc", "x.idx", "de")), DUVUZO_BADSIGNATURE},
        {"an empty name", image(BackupImage().Header({""}).Section("", "abc", "x.idx", "de")), DUVUZO_BADSIGNATURE},
        {"an empty table and data name", image(BackupImage().Header({""}).Section(".dat", "abc", ".idx", "de")),
         DUVUZO_BADSIGNATURE},
        {"an index name up the tree", image(BackupImage().Header({"x"}).Section("x.dat", "abc", "../x.idx", "de")),
         DUVUZO_BADSIGNATURE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(BackupFile(), c.Bytes);
        Log(database);
        EXPECT_FALSE(database.Restore(BackupFile(), listed));
        ASSERT_FALSE(FLog.empty());
        // Searching back from position 0 can match at the very start alone, so 0 means the line
        // begins with this text. The space after the number keeps longer numbers out.
        EXPECT_EQ(FLog.back().rfind("Error during restore of database stock - DUVUZO Engine Error # " +
                                        std::to_string(c.Error) + " ",
                                    0),
                  0u)
            << FLog.back();
        EXPECT_EQ(FolderFiles(FFolder.Path()), before);
        EXPECT_FALSE(OsFileExists(parent + "x.dat"));
        EXPECT_FALSE(OsFileExists("/etc.dat"));
    }
    // The same backup, whole, is taken.
    WriteFile(BackupFile(), good);
    EXPECT_TRUE(database.Restore(BackupFile(), {"a", "b"}));
    EXPECT_NE(FolderFiles(FFolder.Path()), before);
}

// The files of a restored table are named after the table it was asked
// for, whatever names the backup stores for them.
TEST_F(Backups, RestoredFilesTakeTheListedTablesName) {
    // Three spellings meet here: the header's "Caixa" matches the requested "caixa" without regard
    // to case, and the stored file names give way to it. The contents are no real table, which is
    // fine as nothing opens it.
    BackupImage().Header({"Caixa"}).Section("CAIXA.dat", "abc", "razao.idx", "de").Save(BackupFile());
    TDataDirectory &database = Database();
    ASSERT_TRUE(database.Restore(BackupFile(), {"caixa"}));
    Files files = FolderFiles(FFolder.Path());
    files.erase("duvuzo.lck");
    EXPECT_EQ(files, (Files{{"caixa.dat", {'a', 'b', 'c'}}, {"caixa.idx", {'d', 'e'}}}));
}

TEST_F(Backups, ABackupOfAnotherEngineIsRefused) {
    TDataDirectory &database = Database();
    MakeTables(database);
    ASSERT_TRUE(database.Backup(BackupFile(), "", 0, {"a"}));
    // Another engine signs with its own signature's digest.
    std::vector<uint8_t> other = FileBytes(BackupFile());
    const std::string digest = Md5("OTHER");
    std::copy(digest.begin(), digest.end(), other.begin());
    WriteFile(BackupFile(), other);
    std::string description = "kept?";
    rtl::TDateTime when = 0;
    std::vector<std::string> names{"stale"};
    EXPECT_FALSE(database.BackupInfo(BackupFile(), description, when, names));
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(database.BackupInfo(FBackups.File("none.bkp"), description, when, names));
    Log(database);
    EXPECT_FALSE(database.Restore(BackupFile(), {"a"}));
    EXPECT_NE(FLog.back().find("# 12036 "), std::string::npos) << FLog.back();

    // An engine with a signature of its own reads its own backups and the
    // default signature's.
    Engine().SetSignature("OTHER");
    // The file refused above is now taken by the same open database, so the signature in force at
    // the call decides.
    EXPECT_TRUE(database.BackupInfo(BackupFile(), description, when, names));
}

TEST_F(Backups, AFailedBackupLeavesNoFile) {
    TDataDirectory &database = Database();
    MakeTables(database);
    Log(database);
    // One missing table fails the whole backup, though "a" is there. No file with part of the
    // tables may remain, nor an open table or a held lock.
    EXPECT_FALSE(database.Backup(BackupFile(), "", 6, {"a", "nenhuma"}));
    EXPECT_FALSE(OsFileExists(BackupFile()));
    EXPECT_EQ(FLog.back().rfind("Error during backup of database stock - DUVUZO Engine Error # 11010 ", 0), 0u);
    EXPECT_FALSE(database.HasOpenTables());
    EXPECT_TRUE(HeldRanges(FFolder.File("duvuzo.lck")).empty());
}

// A backup copies a table under its read lock and a transaction of the
// database is committed first.
TEST_F(Backups, ABackupWaitsForWritersAndCommitsFirst) {
    TDataDirectory &database = Database();
    MakeTables(database);
    // The child has a session of its own and signals once it holds the write lock on b. It then
    // waits, so the lock is in place while the parent tries its backup.
    ChildProcess writer(FComponent, [&](ChildProcess &Child) {
        TDataDirectory &own = Database(StartDataSession(Engine()));
        own.DataDirectoryLocks()->AddDataTable("b").WriteLock(false);
        Child.Signal('w');
        Child.WaitForParent();
        return 0;
    });
    ASSERT_EQ(writer.WaitForChild(), 'w');
    Log(database);
    EXPECT_FALSE(database.Backup(BackupFile(), "", 0, {"a", "b"}));
    EXPECT_NE(FLog.back().find("# 10225 "), std::string::npos) << FLog.back();
    EXPECT_FALSE(OsFileExists(BackupFile()));
    // The child sits waiting and would not end by itself. Join sees it gone before b, which it had
    // locked, is backed up below.
    writer.Kill();
    writer.Join();

    database.StartTransaction();
    TDataTable *table = OpenShared(database, "b");
    SetCode(*table, 1, 11);
    table->FlushBuffers(false, false, false, false, false);
    // Code 11 was written inside the transaction. Reading it after the restore shows the copy
    // holds the committed change; b has to be closed in between, as a restore refuses an open
    // table.
    ASSERT_TRUE(database.Backup(BackupFile(), "", 0, {"b"}));
    EXPECT_FALSE(database.InTransaction());
    CloseShared(database, table);
    ASSERT_TRUE(database.Restore(BackupFile(), {"b"}));
    table = OpenShared(database, "b");
    EXPECT_EQ(CodeOf(*table, 1), 11);
    CloseShared(database, table);
}

// A table this process has open is not replaced under it: the restore of
// every listed table is refused and the ones already set aside come back.
TEST_F(Backups, ATableInUseKeepsTheRestoreOff) {
    TDataDirectory &database = Database();
    MakeTables(database);
    ASSERT_TRUE(database.Backup(BackupFile(), "", 0, {"a", "b"}));
    // b stays open with a change the backup does not have, while a is closed and first in the
    // list. Both must come out untouched, and the open object must still read 11.
    TDataTable *b = OpenShared(database, "b");
    SetCode(*b, 1, 11);
    b->FlushBuffers(false, false, false, false, false);
    const Files before = FolderFiles(FFolder.Path());
    Log(database);
    EXPECT_FALSE(database.Restore(BackupFile(), {"a", "b"}));
    EXPECT_NE(FLog.back().find("# 11013 "), std::string::npos) << FLog.back();
    EXPECT_EQ(FolderFiles(FFolder.Path()), before);
    EXPECT_EQ(CodeOf(*b, 1), 11);
    CloseShared(database, b);
}

} // namespace
} // namespace engine
