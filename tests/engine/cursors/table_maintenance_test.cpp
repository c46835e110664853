// Whole-table operations without a rewrite: deleting and renaming closed
// tables, the headers of closed tables of every format, emptying, and the
// space BLOBs take.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../storage/error_of.h"
#include "blob_fixture.h"
#include "engine/storage/os/os_layer.h"
#include "record_changes_fixture.h"

namespace engine::testing {
namespace {

namespace fs = std::filesystem;

// Tables here are mostly used closed: a cursor from NewCursor asks for headers, deletes or renames
// without opening the table. Other tests work on open tables to check what is refused or kept.
class TableMaintenance : public RecordChangeTest {
protected:
    bool Exists(const std::string &Name) { return fs::exists(PathOf(Name)); }

    // A data file in the older format: its 127-byte header, the rest zeros.
    void WriteOlderHeader(const std::string &Name, uint8_t Version, bool Encrypted) {
        // Whatever is not put below stays zero, so the file carries no record count and no data
        // after the header.
        std::vector<uint8_t> bytes(DataHeaderSize, 0);
        // The offsets are fixed by the file layout and many are unaligned, such as 9, 13 and 17,
        // so values are copied bytewise rather than stored through a pointer. They land in the
        // byte order of the host.
        auto put32 = [&](size_t At, int32_t Value) { std::memcpy(&bytes[At], &Value, 4); };
        auto put16 = [&](size_t At, uint16_t Value) { std::memcpy(&bytes[At], &Value, 2); };
        put32(0, 17);  // update stamp
        put32(4, 512); // BLOB block size
        bytes[8] = Version;
        put32(9, 3);   // next free record
        put32(13, 9);  // next ending record
        put32(17, 77); // last record ID
        put16(21, 40); // record length
        put16(23, 2);  // fields
        put16(25, 0);  // BLOB fields
        const std::string description = "Antiga";
        // The text is stored with its length in front: "Antiga" puts 6 at byte 35 and its letters
        // at 36 to 41. A longer text must end before byte 86, which holds the encryption flag.
        bytes[35] = static_cast<uint8_t>(description.size());
        std::memcpy(&bytes[36], description.data(), description.size());
        bytes[86] = Encrypted ? 1 : 0;
        put16(103, 0x0416); // language: Portuguese (Brazil)
        put16(105, 1);      // sort
        put16(107, 3);      // user major version
        put16(109, 4);      // user minor version
        put32(112, 55);     // last BLOB signature
        WriteFile(PathOf(Name + ".dat"), bytes);
    }
};

// The numbers written are nearly all different, so a field read from the wrong offset shows up as
// a wrong value. What the older header does not hold has to be filled in by the conversion: the
// index page size, the automatic increment and the signature.
TEST_F(TableMaintenance, ClosedHeadersOfTheOlderFormatsAreConverted) {
    for (uint8_t version = 0; version <= 5; ++version) {
        WriteOlderHeader("velha", version, false);
        std::unique_ptr<TDataCursor> cursor = NewCursor("velha");
        TDataHeader header;
        std::string password;
        cursor->GetDataHeader(header, password);
        SCOPED_TRACE(int(version));
        EXPECT_EQ(header.VersionNum, version);
        EXPECT_EQ(header.IndexPageSize, 4096);
        EXPECT_EQ(header.LocaleID, MakeLocaleID(0x0416, 1));
        EXPECT_EQ(header.LastRecordID, 77);
        // The older header has one counter, the 77 at byte 17, and both the last record ID and the
        // last automatic increment are expected to start from it.
        EXPECT_EQ(header.LastAutoIncID, 77);
        EXPECT_EQ(header.RecordCount, 0);
        EXPECT_EQ(header.NextFreeRecord, 3);
        EXPECT_EQ(header.NextEndingRecord, 9);
        EXPECT_EQ(header.RecordLength, 40);
        EXPECT_EQ(header.FieldCount, 2);
        EXPECT_EQ(header.BlobBlockSize, 512);
        EXPECT_EQ(header.LastBlobSignature, 55);
        EXPECT_EQ(header.Description, "Antiga");
        EXPECT_EQ(header.UserMajorVersion, 3);
        EXPECT_EQ(header.UserMinorVersion, 4);
        EXPECT_EQ(header.FileSignature, Engine().SignatureDigest());
        // The cursor's own getters must agree with the header it handed out, although the table
        // was not opened.
        EXPECT_EQ(cursor->IndexPageSize(), 4096);
        EXPECT_EQ(cursor->LocaleID(), MakeLocaleID(0x0416, 1));
    }
}

// A wrong version and a wrong signature give the same error, while an encrypted older table is
// told apart from them. Byte 8 is the version in both layouts, but byte 9 belongs to the signature
// in the current one and to the next free record in the older one.
TEST_F(TableMaintenance, ClosedHeadersThatCannotBeReadAreRefused) {
    StockTable("estoque", {1});
    const std::vector<uint8_t> current = FileBytes(PathOf("estoque.dat"));
    struct Case {
        const char *What;
        uint8_t Version;
        bool ForeignSignature;
        bool OlderEncrypted;
        uint16_t Error;
    };
    const Case cases[] = {
        {"a version after the current one", 7, false, false, DUVUZO_BADSIGNATURE},
        {"a version far past it", 200, false, false, DUVUZO_BADSIGNATURE},
        {"a foreign signature", 6, true, false, DUVUZO_BADSIGNATURE},
        {"an encrypted table of the older format", 5, false, true, DUVUZO_OLDVERSION},
    };
    for (const Case &c : cases) {
        if (c.OlderEncrypted) {
            WriteOlderHeader("estoque", c.Version, true);
        } else {
            // Each case starts from the bytes of the intact table, so the damage of one case does
            // not carry over into the next.
            std::vector<uint8_t> bytes = current;
            bytes[8] = c.Version;
            // Flipping all bits of the byte makes it differ from the engine's signature whatever
            // its value was.
            if (c.ForeignSignature)
                bytes[9] ^= 0xFF;
            WriteFile(PathOf("estoque.dat"), bytes);
        }
        std::unique_ptr<TDataCursor> cursor = NewCursor("estoque");
        EXPECT_EQ(ErrorOf([&] { cursor->Description(); }), c.Error) << c.What;
    }
}

TEST_F(TableMaintenance, AReadOnlyClosedTableReportsItsHeader) {
    TableDescription description = StockDescription();
    description.Description = "Somente leitura";
    Create("arquivo", description);
    for (const char *file : {"arquivo.dat", "arquivo.idx"})
        ASSERT_EQ(chmod(PathOf(file).c_str(), 0444), 0);
    // The cursor is not set read-only, so reading the description has to manage by itself with
    // files that lack write permission.
    std::unique_ptr<TDataCursor> cursor = NewCursor("arquivo");
    EXPECT_EQ(cursor->Description(), "Somente leitura");
    for (const char *file : {"arquivo.dat", "arquivo.idx"})
        chmod(PathOf(file).c_str(), 0644);
}

TEST_F(TableMaintenance, DeletingAnEncryptedClosedTableAsksForItsPassword) {
    TableDescription description = StockDescription(true);
    description.Encrypted = true;
    description.Password = "segredo";
    Create("cofre", description);
    // With the password still known to the session, the first delete would have no reason to fail.
    FSession->DeletePassword("segredo");
    std::unique_ptr<TDataCursor> cursor = NewCursor("cofre");
    EXPECT_EQ(ErrorOf([&] { cursor->DeleteTable(); }), DUVUZO_NOTSUFFTABLERIGHTS);
    EXPECT_TRUE(Exists("cofre.dat") && Exists("cofre.idx") && Exists("cofre.blb"));
    int asked = 0;
    FSession->SetPasswordCallback(0, [&](TCallbackClientData) {
        // The first two calls add a wrong password and the third the right one. Returning true
        // each time lets the asking go on, so a count of 3 shows that a wrong password leads to
        // another question and the right one ends it.
        FSession->AddPassword(++asked == 3 ? "segredo" : "errada");
        return true;
    });
    cursor->DeleteTable();
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(Exists("cofre.dat") || Exists("cofre.idx") || Exists("cofre.blb"));
}

TEST_F(TableMaintenance, AnOpenTableIsNeitherDeletedNorRenamed) {
    MakeItems({{1, "a", 1, {}}});
    TDataCursor &cursor = OpenItems(true);
    std::string name = "outro";
    EXPECT_EQ(ErrorOf([&] { cursor.DeleteTable(); }), DUVUZO_TABLEOPEN);
    EXPECT_EQ(ErrorOf([&] { cursor.RenameTable(name); }), DUVUZO_TABLEOPEN);
}

// A rename is refused when the new name leads out of the folder, with either kind of slash, or
// when one of its three file names is taken. The taken file is varied so that a check of the data
// file alone would not pass.
TEST_F(TableMaintenance, RenamesMoveAllThreeFilesOrNone) {
    struct Case {
        const char *NewName;
        const char *Taken;
        uint16_t Error;
    };
    const Case cases[] = {
        {"novo", nullptr, 0},
        {"../fora", nullptr, DUVUZO_OSENOENT},
        {"sub/novo", nullptr, DUVUZO_OSENOENT},
        {"sub\\novo", nullptr, DUVUZO_OSENOENT},
        {"novo", "novo.idx", DUVUZO_OSEACCES},
        {"novo", "novo.blb", DUVUZO_OSEACCES},
        {"novo", "novo.dat", DUVUZO_OSEACCES},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.NewName) + " " + (c.Taken ? c.Taken : "-"));
        // A case may leave files under either name, so both sets go first; removing a file that is
        // not there is no error.
        for (const char *file : {"itens.dat", "itens.idx", "itens.blb", "novo.dat", "novo.idx", "novo.blb"})
            fs::remove(PathOf(file));
        MakeItems({{1, "a", 1, std::string("memo")}});
        FCursors.clear();
        if (c.Taken != nullptr)
            WriteFile(PathOf(c.Taken), {1, 2, 3});
        // Taken after the obstructing file is written, so a refused rename must leave that file in
        // place too.
        const std::vector<std::string> before = Listing();
        std::unique_ptr<TDataCursor> cursor = NewCursor("itens");
        std::string name = c.NewName;
        EXPECT_EQ(ErrorOf([&] { cursor->RenameTable(name); }), c.Error);
        // The cursor keeps the old name even when the rename succeeds.
        EXPECT_EQ(cursor->TableName(), "itens");
        if (c.Error != 0) {
            EXPECT_EQ(Listing(), before);
            continue;
        }
        EXPECT_TRUE(Exists("novo.dat") && Exists("novo.idx") && Exists("novo.blb"));
        EXPECT_FALSE(Exists("itens.dat") || Exists("itens.idx") || Exists("itens.blb"));
        TDataCursor &moved = OpenKept("novo");
        // The memo lives in the BLOB file, so reading it back shows that the moved files still
        // belong together.
        EXPECT_EQ(ReadMemo(moved, 1, ItemNotes), "memo");
    }
}

TEST_F(TableMaintenance, EmptyingNeedsAnExclusiveWritableCursor) {
    MakeItems({{1, "a", 1, {}}});
    EXPECT_EQ(ErrorOf([&] { OpenItems(false).EmptyTable(); }), DUVUZO_NEEDEXCLACCESS);
    // The shared cursor has to be gone before the table can be opened exclusively. The second
    // cursor then passes the exclusive check and fails for being read-only.
    FCursors.clear();
    TDataCursor &readOnly = *FCursors.emplace_back(NewCursor("itens", true));
    readOnly.SetReadOnly(true);
    readOnly.OpenCursor();
    EXPECT_EQ(ErrorOf([&] { readOnly.EmptyTable(); }), DUVUZO_OSEACCES);
}

// The parameters reach the file before the cursor closes: a copy of the
// files taken while it is still open holds them.
TEST_F(TableMaintenance, EmptyingKeepsTheFullTextParametersAtOnce) {
    MakeItems({{1, "a", 1, std::string("uma nota")}, {2, "b", 2, {}}});
    {
        TDataCursor &cursor = OpenItems(true);
        TLocaleStringList words;
        words.Add("DE");
        words.Add("PARA");
        TCharSet space{};
        space.Include(' ');
        space.Include(';');
        TCharSet include{};
        include.Include('#');
        cursor.SetTextIndexParams(words, space, include);
        // Closing here makes the next cursor take the parameters from the files, not from the one
        // that set them.
        FCursors.clear();
    }
    TDataCursor &cursor = OpenItems(true);
    cursor.EmptyTable();
    EXPECT_EQ(cursor.TotalRecordCount(), 0);
    EXPECT_EQ(cursor.PhysicalRecordsUsed(), 0);
    ExpectValid(cursor);
    for (const char *extension : {".dat", ".idx", ".blb"})
        fs::copy_file(PathOf(std::string("itens") + extension), PathOf(std::string("copia") + extension));
    // Opened under another name, the copy shows what had reached the files, not what the cursor
    // still open on "itens" holds in memory.
    TDataCursor &copy = OpenKept("copia");
    const TLocaleStringList &words = copy.GetTextStopWords();
    ASSERT_EQ(words.Count(), 2);
    EXPECT_EQ(words.Strings(0), "DE");
    EXPECT_EQ(words.Strings(1), "PARA");
    EXPECT_TRUE(copy.GetTextSpaceChars().Contains(';'));
    EXPECT_TRUE(copy.GetTextIncludeChars().Contains('#'));
    EXPECT_EQ(copy.TotalRecordCount(), 0);
}

class BlobSpace : public BlobTest {};

TEST_F(BlobSpace, CountsWholeBlocksOfValuesAndTheFreeChain) {
    MakeNotes({1, 2, 3}, 512);
    TDataCursor &cursor = OpenNotes(true);
    // Part of a 512-byte block is not available to the value, so the sizes are built from what the
    // engine reports. A memo of exactly that size takes one block, one byte more takes two, and
    // the NULL memo none: 3 * 512 = 1536 bytes.
    const int32_t usable = cursor.BlobBlockBufferSize();
    ASSERT_EQ(WriteMemo(cursor, 1, Noise(size_t(usable), 1)), 0);
    ASSERT_EQ(WriteMemo(cursor, 2, Noise(size_t(usable) + 1, 2)), 0);
    // Record 3's memo stays NULL.
    EXPECT_EQ(cursor.GetBlobSpaceUsed(), 3 * 512);
    FCursors.clear();

    Create("simples", StockDescription());
    EXPECT_EQ(OpenKept("simples").GetBlobSpaceUsed(), 0);
}

// Walking the free chain must end with an error instead of running forever or reading past the
// file. The links are written straight into the closed file: the chain's head at byte 25, and each
// block's next link 4 bytes into the block.
TEST_F(BlobSpace, AFreeChainThatLoopsOrLeavesTheFileIsRefused) {
    MakeNotes({1, 2}, 512);
    {
        TDataCursor &cursor = OpenNotes(true);
        ASSERT_EQ(WriteMemo(cursor, 1, "um"), 0);
        ASSERT_EQ(WriteMemo(cursor, 2, "dois"), 0);
        // One block for each memo means that blocks 1 and 2 exist to be patched and that block 9
        // lies past the end.
        ASSERT_EQ(cursor.PhysicalBlocksUsed(), 2);
    }
    FCursors.clear();
    const std::vector<uint8_t> original = FileBytes(BlobPath());
    struct Case {
        const char *What;
        int32_t Head;
        int32_t NextOfBlock1;
        int32_t NextOfBlock2;
    };
    // Followed from the head, the chains run 1, 1, and so on; 1, 2, 1, and so on; and 2, 9. In the
    // first and last case the other block is not on the path.
    const Case cases[] = {
        {"a block that links to itself", 1, 1, 0},
        {"two blocks that link to each other", 1, 2, 1},
        {"a block past the file", 2, 0, 9},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = original;
        std::memcpy(&bytes[25], &c.Head, 4);
        std::memcpy(&bytes[size_t(BlockPosition(1)) + 4], &c.NextOfBlock1, 4);
        std::memcpy(&bytes[size_t(BlockPosition(2)) + 4], &c.NextOfBlock2, 4);
        WriteFile(BlobPath(), bytes);
        // Opening stands outside the error check because it must succeed on the damaged file; the
        // damage is reported when the space is counted.
        TDataCursor &cursor = OpenNotes(true);
        EXPECT_EQ(ErrorOf([&] { cursor.GetBlobSpaceUsed(); }), DUVUZO_MEMOCORRUPT) << c.What;
        FCursors.clear();
    }
}

} // namespace
} // namespace engine::testing
