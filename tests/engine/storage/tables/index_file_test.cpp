/*
 * Checks the layout an index file has on disk, and how the engine edits index definitions, hands
 * out pages and rereads its header. The byte-level tests decode the stored file with helpers that
 * use fixed offsets, not the engine's own readers, so a layout mistake shared by reader and writer
 * still shows. Tests on the fixture call Create first, which sets up a table, its data file and
 * its index file; those that need stored content then call BuildTable, which fills pages by hand
 * and saves them. The two slot tests need no file and work on the definition container alone.
 */
#include "engine/storage/tables/index_file.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/md5.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/data_engine.h"
#include "engine/storage/tables/index_page.h"
#include "engine/storage/tables/key_encoding.h"
#include "engine_fixture.h"
#include "table_fixture.h"

namespace engine {
namespace {

using testing::Decipher;
using testing::ErrorOf;
using testing::Field;
using testing::FileBytes;
using testing::IndexOn;
using testing::LaidOut;
using testing::Le16;
using testing::Le32;
using testing::LeBytes16;
using testing::LeBytes32;
using testing::PatchFile;
using testing::TempFolder;
using testing::TestEngineComponent;
using testing::TestTable;

using Bytes = std::vector<uint8_t>;

// Where the format puts things, from its byte tables.
constexpr size_t DefinitionArea = 512;
// Each definition takes a fixed 768 bytes, whether its position is in use or not. The 32 of them
// follow the 512-byte header, so the first page starts at 512 + 24576 = 25088.
constexpr size_t DefinitionSize = 768;
constexpr size_t FirstPage = 512 + 32 * 768;
constexpr int32_t PageSize = 1024;

// Position 0 is the primary index, 1 to 30 the secondary ones and 31 the full-text index.
// Definition(1) is 512 + 768 = 1280.
size_t Definition(int Position) {
    return DefinitionArea + DefinitionSize * size_t(Position);
}
// Pages are numbered from 1, because 0 in a link or a root means no page. PageAt(1) is 25088 and
// PageAt(6) is 25088 + 5 * 1024 = 30208.
size_t PageAt(int32_t Number) {
    return FirstPage + size_t(Number - 1) * PageSize;
}

// Code (integer), Name (string of 20), Notes (memo), Price (BCD).
std::vector<TFieldDefinition> Fields() {
    // Key fields refer to these by their place counted from 1, so {2} means Name and {1, 3} means
    // Code with Notes. Changing the order here changes what the key field numbers in the tests
    // mean.
    return LaidOut({Field("Code", dtInteger), Field("Name", dtString, 20), Field("Notes", dtBlob, 0, sdtMemo),
                    Field("Price", dtBCD, 0, sdtMoney)});
}

// Names fields 2 and 3, the second being the memo Notes. SetIndexDefinition takes this at position
// 31, whereas AddSecondaryIndex refuses a memo as a key field.
TIndexDefinition FullText() {
    TIndexDefinition d;
    d.IndexName = "Sys Text";
    d.KeySize = 68;
    d.KeyCompressionType = icFull;
    d.NoKeyStatistics = true;
    d.KeyFieldCount = 2;
    d.KeyFields[0] = 2;
    d.KeyFields[1] = 3;
    return d;
}

// A key of the name index built from the format alone: the presence byte,
// the text padded with zeros to its room of 21, then the record ID big-end
// first with its sign bit flipped.
Bytes NameKey(const std::string &Name, int32_t RecordID) {
    // Byte 0 is the presence byte, 1 to 21 the text and 22 to 25 the record ID, so Name may have
    // at most 21 characters. Flipping the sign bit makes negative IDs sort below positive ones
    // when bytes are compared: 3 becomes 80 00 00 03 and 40000 becomes 80 00 9C 40.
    Bytes key(26, 0);
    key[0] = 1;
    std::memcpy(key.data() + 1, Name.data(), Name.size());
    uint32_t id = uint32_t(RecordID) ^ 0x80000000u;
    for (int i = 0; i < 4; ++i)
        key[22 + size_t(i)] = uint8_t(id >> (24 - 8 * i));
    return key;
}

// One key with the number stored beside it: a record number in a leaf, a child page number in a
// node. The defaulted comparison covers both, so a right key with a wrong number fails a test.
struct Entry {
    Bytes Key;
    int32_t Number;
    bool operator==(const Entry &) const = default;
};

// The entries of a stored page, unpacked by the format's table of packed
// entries; Counts: node entries carry a lower-key count.
std::vector<Entry> Entries(const Bytes &Page, size_t KeySize, bool Unique, uint8_t Compression, bool Counts) {
    // Walks forward from the end of the 13-byte page header. Entries vary in length once packed,
    // so each can be found only by decoding those before it.
    std::vector<Entry> entries;
    const uint8_t type = Page[0];
    size_t at = 13;
    Bytes previous;
    for (uint16_t n = Le16(Page, 1); n > 0; --n) {
        Entry e{Bytes(KeySize, 0), 0};
        // Types 0 and 1 are nodes, whose keys are stored whole whatever compression the index has;
        // only leaf keys are packed.
        if (type <= 1 || Compression == icNone) {
            std::copy_n(Page.begin() + long(at), KeySize, e.Key.begin());
            at += KeySize;
        } else {
            // l counts the leading bytes shared with the previous key and t the trailing zeros
            // left out. Each has a byte in the entry only if the compression mode uses it, and
            // otherwise counts as 0.
            size_t l = Compression == icDuplicateByte || Compression == icFull ? Page[at++] : 0;
            size_t t = Compression == icTrailingByte || Compression == icFull ? Page[at++] : 0;
            std::copy_n(previous.begin(), l, e.Key.begin());
            // The record ID of a non-unique key is stored apart, after the body, as long as at
            // least 5 bytes remain beyond the shared ones. That lets the zeros padding the text be
            // dropped although the ID follows them. With l = 24 in a key of 26, two bytes remain
            // and they are read as plain body.
            bool suffix = !Unique && KeySize - l >= 5;
            // For the first key of "arruela" this gives 26 - 0 - 14 - 4 = 8 bytes: the presence
            // byte and seven letters. The dropped zeros need no writing, since e.Key starts out
            // filled with zeros.
            size_t body = KeySize - l - t - (suffix ? 4 : 0);
            std::copy_n(Page.begin() + long(at), body, e.Key.begin() + long(l));
            at += body;
            if (suffix) {
                std::copy_n(Page.begin() + long(at), 4, e.Key.end() - 4);
                at += 4;
            }
        }
        e.Number = Le32(Page, at);
        // A node entry that carries a count has four more bytes after its page number; they are
        // stepped over here, and a caller that wants the count reads it from the page itself.
        at += Counts && type <= 1 ? 8 : 4;
        // The next key's shared bytes are taken from the full unpacked key, not from the packed
        // form.
        previous = e.Key;
        entries.push_back(e);
    }
    return entries;
}

// Members are destroyed in reverse order of declaration, so the index file goes first, then the
// data file, the table, the folder and last the engine component they depend on. Keep the
// declarations in that order.
class IndexFile : public ::testing::Test {
protected:
    void SetUp() override { FComponent.Activate(); }

    TDataEngine &Engine() { return FComponent.Engine(); }

    void Create(const std::string &Password = "", bool InMemory = false) {
        // The index file was built on the data file and the table, so both files must be gone
        // before the table is replaced. This matters when one test calls Create more than once.
        FIndex.reset();
        FData.reset();
        FTable = std::make_unique<TestTable>(Engine(), Password);
        FData = testing::CreateDataFile(*FTable, Path("items.dat", InMemory), InMemory, Fields(),
                                        {.IndexPageSize = PageSize, .Encrypted = !Password.empty()});
        FIndex = testing::CreateIndexFile(*FTable, *FData, Path("items.idx", InMemory), InMemory);
    }

    std::string Path(const std::string &Name, bool InMemory = false) {
        // An in-memory file gets a plain name outside the temporary folder, so tests that read or
        // patch bytes with FileBytes or PatchFile need the file on disk.
        return InMemory ? "memory/" + Name : FFolder.File(Name);
    }

    // A page taken off the free chain for position Pos, put back at once.
    int32_t NewPage(int32_t Pos, uint8_t Type, const std::function<void(TPage &)> &Fill) {
        TPage *page = nullptr;
        EXPECT_TRUE(FIndex->AllocatePage(nullptr, Pos, page));
        page->SetPageType(Type);
        Fill(*page);
        // Read before PutBuffer, because the page must not be touched once it has been handed
        // back.
        int32_t number = page->Number();
        FIndex->PutBuffer(page);
        return number;
    }

    // Count matters only for node entries, where it is the number of keys under the child; leaves
    // leave it at 0. Nothing here sorts, so callers pass their keys in ascending order.
    static void Add(TPage &Page, const Bytes &Key, int32_t Number, int32_t Count = 0) {
        int32_t at = Page.NumberOfKeys();
        Page.InsertKey(Key.data(), at);
        Page.SetRecordNumber(at, Number);
        Page.SetLowerKeyCount(at, Count);
        Page.UpdateCompressedSize(at, true);
    }

    void Save() {
        // The three calls cover the three regions of the file: pages, the 512-byte header and the
        // block of definitions. Leaving one out would let the byte checks read stale data there.
        FIndex->FlushBuffers(false);
        FIndex->WriteHeader(false);
        FIndex->WriteIndexDefinitions(false);
    }

    // A primary index on Code, a non-unique name index of two leaves under a
    // root, a page of full-text parameters and a released page.
    void BuildTable() {
        // Needs a fresh file from Create, as the page links below are written as constants: the
        // first leaf points right to page 2 and the second points left to page 1. The check near
        // the end confirms that the pages really came out as 1 to 5.
        FIndex->AddPrimaryIndex(IndexOn(*FData, "", {1}));
        FIndex->AddSecondaryIndex(IndexOn(*FData, "ByName", {2}, false, icFull));
        FIndex->SetIndexDefinition(31, FullText());
        int32_t first = NewPage(1, ptLeaf, [](TPage &p) {
            Add(p, NameKey("arruela", 3), 3);
            Add(p, NameKey("parafuso", 1), 1);
            p.SetRightNumber(2);
        });
        int32_t second = NewPage(1, ptLeaf, [](TPage &p) {
            Add(p, NameKey("porca", 2), 2);
            // The record ID in the key, 40000, differs from the record number 4 stored beside it,
            // so a mix-up of the two would show. The ID also orders the two equal names.
            Add(p, NameKey("porca", 40000), 4);
            p.SetLeftNumber(1);
        });
        int32_t root = NewPage(1, ptRootNode, [](TPage &p) {
            // Each node entry repeats the first key of its child leaf, with the child's page
            // number and the 2 keys it holds.
            Add(p, NameKey("arruela", 3), 1, 2);
            Add(p, NameKey("porca", 2), 2, 2);
        });
        FIndex->SetRootPageNumber(1, root);
        int32_t primary = NewPage(0, ptRootLeaf, [](TPage &p) {
            for (int32_t code : {-5, 17, 19}) {
                // The key starts as five bytes of 1, and the last four are then overwritten, which
                // leaves the presence byte in front. Record numbers are the code plus 100: 95, 117
                // and 119.
                Bytes key(5, 1);
                IntegerToKey(code, key.data() + 1);
                Add(p, key, code + 100);
            }
        });
        FIndex->SetRootPageNumber(0, primary);
        int32_t data = NewPage(31, ptData, [](TPage &p) {
            p.AllocateBuffer();
            std::memcpy(p.Buffer(), "parameters", 10);
        });
        FIndex->SetDataRootPageNumber(31, data);
        TPage *freed = nullptr;
        // Takes page 6 and releases it, so the saved file has one page on the free chain. The page
        // is released while still held and handed back afterwards.
        ASSERT_TRUE(FIndex->AllocatePage(nullptr, 0, freed));
        FIndex->ReleasePage(*freed);
        FIndex->PutBuffer(freed);
        EXPECT_EQ(std::vector<int32_t>({first, second, root, primary, data}), std::vector<int32_t>({1, 2, 3, 4, 5}));
        Save();
    }

    TestEngineComponent FComponent;
    TempFolder FFolder;
    std::unique_ptr<TestTable> FTable;
    std::unique_ptr<TDataFile> FData;
    std::unique_ptr<TIndexFile> FIndex;
};

// An index file the engine wrote, walked by the format's byte tables alone,
// in clear and enciphered.
TEST_F(IndexFile, WrittenFileIsWalkedByTheFormat) {
    for (std::string password : {"", "idx-key"}) {
        SCOPED_TRACE(password.empty() ? "clear" : "enciphered");
        Create(password);
        BuildTable();
        Bytes file = FileBytes(Path("items.idx"));
        ASSERT_EQ(file.size(), FirstPage + 6 * PageSize);
        // Header, block of definitions and each page are deciphered as separate runs, so a caller
        // asks for a whole run and slices it afterwards.
        auto run = [&](size_t Start, size_t Count) {
            Bytes bytes(file.begin() + long(Start), file.begin() + long(Start + Count));
            return password.empty() ? bytes : Decipher(password, bytes);
        };

        // Stamp at 0, version at 8, signature at 9 to 24, first free page at 25, the page number
        // after the last at 29 and the count of secondary indexes at 33. From 34 come 32 root
        // numbers and from 162 another 32 data roots, four bytes each, which ends at the dirty
        // flag at 290.
        Bytes header = run(0, 512);
        unsigned char signature[16];
        MD5(reinterpret_cast<const unsigned char *>("WLMCOU_XWT"), 10, signature);
        EXPECT_EQ(Le32(header, 0), 2) << "created, then saved";
        EXPECT_EQ(header[8], 6);
        EXPECT_EQ(0, std::memcmp(header.data() + 9, signature, 16));
        EXPECT_EQ(Le32(header, 25), 6) << "the released page heads the free chain";
        EXPECT_EQ(Le32(header, 29), 7) << "six pages";
        EXPECT_EQ(header[33], 1) << "one secondary index";
        EXPECT_EQ(Le32(header, 34), 4) << "primary root";
        EXPECT_EQ(Le32(header, 38), 3) << "name index root";
        EXPECT_EQ(Le32(header, 34 + 4 * 31), 0);
        EXPECT_EQ(Le32(header, 162 + 4 * 31), 5) << "full-text parameters";
        EXPECT_EQ(header[290], 1) << "dirty as it stood when written";
        EXPECT_EQ(Bytes(header.begin() + 291, header.end()), Bytes(221, 0));

        // Read as one run and cut up by def, which subtracts the area's start because Definition
        // gives offsets into the whole file.
        Bytes definitions = run(DefinitionArea, 32 * DefinitionSize);
        auto def = [&](int Position) {
            return Bytes(definitions.begin() + long(Definition(Position) - DefinitionArea),
                         definitions.begin() + long(Definition(Position) - DefinitionArea + DefinitionSize));
        };
        Bytes primary = def(0);
        EXPECT_EQ(primary[0], 0) << "the primary index has no name";
        // One presence byte and four for the integer. Offset 61 follows the name's length byte and
        // its room of 60 characters.
        EXPECT_EQ(Le16(primary, 61), 5);
        EXPECT_EQ(primary[128], 1) << "unique";
        EXPECT_EQ(primary[130], 1) << "one key field";
        EXPECT_EQ(Le16(primary, 259), 1) << "Code";
        Bytes byName = def(1);
        EXPECT_EQ(std::string(byName.begin() + 1, byName.begin() + 1 + byName[0]), "ByName");
        EXPECT_EQ(Le16(byName, 61), 26) << "21 + 1 for the name, 4 for the record ID";
        EXPECT_EQ(byName[128], 0) << "not unique";
        EXPECT_EQ(byName[129], icFull);
        EXPECT_EQ(Le16(byName, 259), 2);
        EXPECT_EQ(Le16(byName, 261), 0);
        EXPECT_EQ(Bytes(byName.begin() + 518, byName.end()), Bytes(250, 0));
        for (int p = 2; p <= 30; ++p)
            EXPECT_EQ(def(p), Bytes(DefinitionSize, 0)) << "position " << p;
        Bytes text = def(31);
        EXPECT_EQ(std::string(text.begin() + 1, text.begin() + 1 + text[0]), "Sys Text");
        EXPECT_EQ(Le16(text, 61), 68);
        EXPECT_EQ(text[515], 1) << "no key statistics";
        // Key field numbers are two bytes each from 259, with room for 128, which is why the
        // statistics flag checked above sits at 259 + 256 = 515.
        EXPECT_EQ(Le16(text, 259), 2);
        EXPECT_EQ(Le16(text, 261), 3);

        // The name index from its root along the leaf chain.
        Bytes root = run(PageAt(3), PageSize);
        EXPECT_EQ(root[0], 0) << "a root node";
        std::vector<Entry> children = Entries(root, 26, false, icFull, true);
        ASSERT_EQ(children.size(), 2u);
        EXPECT_EQ(children[0], (Entry{NameKey("arruela", 3), 1}));
        EXPECT_EQ(children[1], (Entry{NameKey("porca", 2), 2}));
        // The offset skips the page header, the first key of 26 bytes and its page number of 4.
        EXPECT_EQ(Le32(root, 13 + 26 + 4), 2) << "lower-key count of the first child";
        std::vector<Entry> leaves;
        int32_t left = 0;
        // Follows the right links until 0 and checks that each leaf's left link names the leaf
        // just visited, 0 for the first. Both directions of the chain are covered in one pass.
        for (int32_t number = children[0].Number; number != 0;) {
            Bytes leaf = run(PageAt(number), PageSize);
            EXPECT_EQ(leaf[0], 2);
            EXPECT_EQ(Le32(leaf, 3), left);
            std::vector<Entry> entries = Entries(leaf, 26, false, icFull, false);
            EXPECT_GT(Le16(leaf, 11), 0) << "a compressed leaf keeps its packed size";
            leaves.insert(leaves.end(), entries.begin(), entries.end());
            left = number;
            number = Le32(leaf, 7);
        }
        EXPECT_EQ(leaves, (std::vector<Entry>{{NameKey("arruela", 3), 3},
                                              {NameKey("parafuso", 1), 1},
                                              {NameKey("porca", 2), 2},
                                              {NameKey("porca", 40000), 4}}));
        // "arruela" loses the 14 zeros after it; "parafuso" shares its
        // presence byte with it and loses 13 zeros: 18 bytes each.
        Bytes leaf = run(PageAt(1), PageSize);
        // The 6 added to each key is its two count bytes and its four-byte record number, so the
        // packed size is 18 + 18 = 36.
        EXPECT_EQ(Le16(leaf, 11), (26 - 0 - 14 + 6) + (26 - 1 - 13 + 6));

        // Integer keys are stored high byte first with the sign bit flipped: -5 is FF FF FF FB as
        // an integer and 7F FF FF FB in the key, which sorts before 80 00 00 11 for 17.
        Bytes primaryRoot = run(PageAt(4), PageSize);
        EXPECT_EQ(primaryRoot[0], 3) << "the only leaf is the root";
        EXPECT_EQ(Entries(primaryRoot, 5, true, icNone, false),
                  (std::vector<Entry>{
                      {{1, 0x7F, 0xFF, 0xFF, 0xFB}, 95}, {{1, 0x80, 0, 0, 17}, 117}, {{1, 0x80, 0, 0, 19}, 119}}));
        EXPECT_EQ(Le16(primaryRoot, 11), 0);

        Bytes freed = run(PageAt(6), PageSize);
        EXPECT_EQ(Le16(freed, 1), 0) << "no keys";
        EXPECT_EQ(Le32(freed, 7), 0) << "the end of the free chain";

        Bytes data = run(PageAt(5), PageSize);
        EXPECT_EQ(data[0], 4);
        EXPECT_EQ(std::string(data.begin() + 13, data.begin() + 23), "parameters");

        // Searches the raw bytes of the file. In clear, "parafuso" is found even on a compressed
        // leaf, because the key shares only its presence byte with the one before and its letters
        // stay together.
        std::string clear(file.begin(), file.end());
        EXPECT_EQ(clear.find("ByName") == std::string::npos, !password.empty());
        EXPECT_EQ(clear.find("parafuso") == std::string::npos, !password.empty());

        // And the engine reads its own file back.
        FIndex.reset();
        TIndexFile again(*FTable, *FData);
        again.SetFileName(Path("items.idx"));
        again.OpenFile();
        EXPECT_EQ(again.GetIndexDefinition(1).IndexName, "ByName");
        EXPECT_EQ(again.GetIndexDefinition(31).KeyFields[1], 3);
        EXPECT_EQ(again.GetRootPageNumber(1), 3);
        EXPECT_EQ(again.GetNextFreePageNumber(), 6);
        EXPECT_NO_THROW(again.CheckHeader());
        TBuffer *buffer = nullptr;
        ASSERT_TRUE(again.GetBuffer(nullptr, 1, 2, false, 0, buffer));
        auto *page = static_cast<TPage *>(buffer);
        EXPECT_EQ(Bytes(page->GetKey(2), page->GetKey(2) + 26), NameKey("porca", 40000));
        EXPECT_EQ(page->GetRecordNumber(2), 4);
        again.PutBuffer(page);
    }
}

// One way to damage a stored file and the error opening it must raise. An empty Damage leaves the
// file untouched, and Error 0 means it must open.
struct OpenCase {
    const char *Name;
    std::function<void(const std::string &)> Damage;
    uint16_t Error;
};

TEST_F(IndexFile, OpenRefusesWhatItCannotUse) {
    Create();
    BuildTable();
    FIndex.reset();
    const std::string name = Path("items.idx");
    const Bytes sound = FileBytes(name);
    // The returned function outlives this call, so it captures the offset and the bytes by value.
    auto patch = [](size_t At, Bytes Value) {
        return [At, Value](const std::string &File) { PatchFile(File, long(At), Value); };
    };
    // The key limits come from the page: (1024 - 13) / 3 = 337 bytes for a unique key, and 4 more,
    // 341, for a non-unique one that ends in a record ID. Each limit is tried at its last accepted
    // and first refused value. BuildTable leaves six pages, so 7 is the first page number out of
    // range.
    const OpenCase cases[] = {
        {"a sound file", nullptr, 0},
        {"an older version", patch(8, {5}), DUVUZO_OLDVERSION},
        {"a version from nowhere", patch(8, {9}), DUVUZO_BADSIGNATURE},
        {"another engine's signature", patch(9, {0xAA}), DUVUZO_BADSIGNATURE},
        {"31 secondary indexes", patch(33, {31}), DUVUZO_HEADERCORRUPT},
        {"a unique key past a third of the page", patch(Definition(0) + 61, LeBytes16(338)), DUVUZO_HEADERCORRUPT},
        {"a unique key of a third of the page", patch(Definition(0) + 61, LeBytes16(337)), 0},
        {"a non-unique key past it", patch(Definition(1) + 61, LeBytes16(342)), DUVUZO_HEADERCORRUPT},
        {"a non-unique key at it", patch(Definition(1) + 61, LeBytes16(341)), 0},
        {"a full-text key past it", patch(Definition(31) + 61, LeBytes16(60000)), DUVUZO_HEADERCORRUPT},
        {"129 key fields", patch(Definition(1) + 130, {129}), DUVUZO_HEADERCORRUPT},
        {"a root at the page past the last", patch(38, LeBytes32(7)), DUVUZO_HEADERCORRUPT},
        {"a root before the first page", patch(34, LeBytes32(-1)), DUVUZO_HEADERCORRUPT},
        {"full-text parameters past the last page", patch(162 + 4 * 31, LeBytes32(9)), DUVUZO_HEADERCORRUPT},
        {"definitions cut short", [](const std::string &File) { testing::TruncateFile(File, 600); }, DUVUZO_READERR},
        {"the full-text definition cut short",
         [](const std::string &File) { testing::TruncateFile(File, IndexFileHeaderSize - 1); }, DUVUZO_READERR},
        {"no file", [](const std::string &File) { std::remove(File.c_str()); }, DUVUZO_OSENOENT},
    };
    for (const OpenCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Restored before every case, so that damage from one does not carry over to the next,
        // including the cases that shorten or remove the file.
        testing::WriteFile(name, sound);
        if (c.Damage)
            c.Damage(name);
        TIndexFile file(*FTable, *FData);
        file.SetFileName(name);
        EXPECT_EQ(ErrorOf([&] { file.OpenFile(); }), c.Error);
        EXPECT_EQ(file.IsOpen(), c.Error == 0) << "a refused file is closed again";
    }
}

// A definition is made where it is first written to and stays there: a
// reference to it outlives a clear, as one into an array of them would.
TEST(IndexDefinitionSlots, UnwrittenPositionsReadEmptyAndWrittenOnesStayPut) {
    // Reading through the const view picks the operator that makes no definition, while indexing
    // slots itself makes one where there was none.
    TIndexDefinitionSlots slots;
    const TIndexDefinitionSlots &view = slots;
    EXPECT_EQ(view[5], TIndexDefinition{});
    TIndexDefinition &primary = slots[PrimaryIndexPos];
    primary.KeyUnique = true;
    primary.KeyFields[0] = 1;
    slots[FullTextIndexPos].IndexName = FullTextIndexName;
    TIndexDefinitionSlots::TAll all = slots.All();
    EXPECT_EQ(all[PrimaryIndexPos], primary);
    EXPECT_EQ(all[FullTextIndexPos].IndexName, FullTextIndexName);
    EXPECT_EQ(all[5], TIndexDefinition{});
    slots.Clear();
    // Clearing empties the definition in place: the address is the same, and the reference taken
    // before it now reads as empty.
    EXPECT_EQ(&slots[PrimaryIndexPos], &primary);
    EXPECT_EQ(primary, TIndexDefinition{});
    // Changes only the copy. Assign must then bring back positions 0 and 31, which the clear had
    // emptied, and add position 7.
    all[7].IndexName = "ByName";
    slots.Assign(all);
    EXPECT_EQ(slots.All(), all);
}

// What a reader keeps of the definitions stands while their generation does:
// it moves at every way to a writable definition and never at a read, and
// no two sets of slots share a number.
TEST(IndexDefinitionSlots, TheGenerationMovesWithEveryWayToAWritableDefinition) {
    TIndexDefinitionSlots slots, other;
    const TIndexDefinitionSlots &view = slots;
    EXPECT_NE(slots.Generation(), other.Generation());
    // Moves says whether the step must change the generation. Handing out a writable reference
    // counts even if nothing is written, because the slots cannot see what the caller does with
    // it; code that only reads should go through a const view to keep its cached results valid.
    const struct {
        const char *Name;
        std::function<void()> Step;
        bool Moves;
    } steps[] = {
        {"a read of an unwritten position", [&] { (void)view[3]; }, false},
        {"a first write", [&] { slots[1].KeySize = 4; }, true},
        {"a read of a written one", [&] { (void)view[1].KeySize; }, false},
        {"a writable reference, not written", [&] { (void)slots[1]; }, true},
        {"a clear", [&] { slots.Clear(); }, true},
        {"the whole set's copy", [&] { (void)slots.All(); }, false},
        {"an assignment", [&] { slots.Assign(other.All()); }, true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.Name);
        const uint64_t before = slots.Generation();
        step.Step();
        EXPECT_EQ(slots.Generation() != before, step.Moves);
        // Checked after the assignment as well: copying the other set's definitions must not copy
        // its generation, or a cache could take one set for the other.
        EXPECT_NE(slots.Generation(), other.Generation());
    }
}

// Whatever a definition change refuses, it refuses before anything changes.
TEST_F(IndexFile, DefinitionChangesRaiseTheirErrors) {
    Create("", true);
    FIndex->AddPrimaryIndex(IndexOn(*FData, "", {1}));
    FIndex->AddSecondaryIndex(IndexOn(*FData, "ByName", {2}));
    // The name is 61 characters long and only the first 60 are kept, so a later name that differs
    // only in its last character must collide with it.
    FIndex->AddSecondaryIndex(IndexOn(*FData, std::string(60, 'L') + "a", {1}));
    auto many = IndexOn(*FData, "Many", {1});
    many.KeyFieldCount = 129;
    struct Case {
        const char *Name;
        std::function<void()> Change;
        uint16_t Error;
        std::string IndexName = "";
        std::string FieldName = "";
    };
    const Case cases[] = {
        {"a second primary index", [&] { FIndex->AddPrimaryIndex(IndexOn(*FData, "", {2})); },
         DUVUZO_PRIMARYKEYREDEFINE},
        {"a secondary index of 129 fields", [&] { FIndex->AddSecondaryIndex(many); }, DUVUZO_INDEXLIMIT, "Many"},
        {"no name", [&] { FIndex->AddSecondaryIndex(IndexOn(*FData, "", {1})); }, DUVUZO_INDEXNAMEREQUIRED},
        {"a name led by a digit", [&] { FIndex->AddSecondaryIndex(IndexOn(*FData, "1st", {1})); },
         DUVUZO_INVALIDINDEXNAME, "1st"},
        {"a name in use but for case and blanks", [&] { FIndex->AddSecondaryIndex(IndexOn(*FData, "bYnAmE  ", {1})); },
         DUVUZO_INDEXEXISTS, "bYnAmE  "},
        {"a name in use in the 60 characters kept",
         [&] { FIndex->AddSecondaryIndex(IndexOn(*FData, std::string(60, 'L') + "b", {1})); }, DUVUZO_INDEXEXISTS,
         std::string(60, 'L') + "b"},
        {"a BLOB key field",
         [&] {
             FIndex->AddSecondaryIndex(IndexOn(*FData, "ByNotes", {1, 3}));
         },
         DUVUZO_SEARCHCOLREQD, "ByNotes", "Notes"},
        {"a position past the last index", [&] { FIndex->DeleteIndex(3, true); }, DUVUZO_INDEXLIMIT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // Writing the header clears the dirty flag, so the check for it after the refused change
        // shows whether that change touched anything.
        FIndex->WriteHeader(false);
        try {
            c.Change();
            ADD_FAILURE() << "no error";
        } catch (const EDUVUZOEngineError &e) {
            EXPECT_EQ(e.ErrorCode(), c.Error);
            EXPECT_EQ(e.ErrorTableName(), "items");
            EXPECT_EQ(e.ErrorIndexName(), c.IndexName);
            EXPECT_EQ(e.ErrorFieldName(), c.FieldName);
        }
        // The count leaves out the primary index: two secondary indexes were added. That also
        // makes 3 the first position DeleteIndex must refuse.
        EXPECT_EQ(FIndex->IndexCount(), 2);
        EXPECT_EQ(FIndex->GetIndexDefinition(0).KeyFields[0], 1);
        EXPECT_FALSE(FIndex->IsDirty());
    }

    // The primary index becomes the automatic one, which a declared one may replace. The next two
    // calls therefore fail because of their fields and not because a primary index exists, and the
    // automatic one must survive both.
    FIndex->DeleteIndex(0, false);
    auto blobPrimary = IndexOn(*FData, "", {3});
    EXPECT_EQ(ErrorOf([&] { FIndex->AddPrimaryIndex(many); }), DUVUZO_INDEXLIMIT);
    EXPECT_EQ(ErrorOf([&] { FIndex->AddPrimaryIndex(blobPrimary); }), DUVUZO_SEARCHCOLREQD);
    EXPECT_TRUE(FIndex->AutoPrimaryIndex());
    // Positions 1 and 2 are taken, so these 28 bring the count to the limit of 30.
    for (int i = 3; i <= 30; ++i)
        FIndex->AddSecondaryIndex(IndexOn(*FData, "I" + std::to_string(i), {1}));
    EXPECT_EQ(ErrorOf([&] { FIndex->AddSecondaryIndex(IndexOn(*FData, "Fine", {2})); }), DUVUZO_INDEXLIMIT)
        << "a valid index past the thirtieth";
}

TEST_F(IndexFile, PrimaryIndexReplacesTheAutomaticOne) {
    Create("", true);
    FIndex->DeleteIndex(0, false);
    EXPECT_TRUE(FIndex->AutoPrimaryIndex()) << "a new file's empty primary index becomes the automatic one";
    // The reference is held through the changes below, which works because a definition stays at
    // its address once made.
    const TIndexDefinition &primary = FIndex->GetIndexDefinition(0);
    EXPECT_EQ(primary.KeySize, 5);
    FIndex->SetRootPageNumber(0, 3);
    FIndex->DeleteIndex(0, false);
    EXPECT_EQ(FIndex->GetRootPageNumber(0), 3) << "the automatic index is left as it is";

    // Carries a name and is not unique, to show that a primary index gets an empty name and
    // becomes unique whatever is asked for, while its fields and their direction are kept.
    auto declared = IndexOn(*FData, "ignored", {2, 1});
    declared.KeyUnique = false;
    declared.KeyDescendingFields[1] = true;
    FIndex->AddPrimaryIndex(declared);
    EXPECT_FALSE(FIndex->AutoPrimaryIndex());
    EXPECT_EQ(primary.IndexName, "");
    EXPECT_TRUE(primary.KeyUnique);
    EXPECT_EQ(primary.KeyFields[0], 2);
    EXPECT_TRUE(primary.KeyDescendingFields[1]);
    EXPECT_EQ(FIndex->GetRootPageNumber(0), 0);
    EXPECT_EQ(ErrorOf([&] { FIndex->AddPrimaryIndex(declared); }), DUVUZO_PRIMARYKEYREDEFINE);

    // Unlike the automatic index above, a declared one gives up its root when deleted: 8 becomes 0
    // and the automatic definition takes its place.
    FIndex->SetRootPageNumber(0, 8);
    FIndex->DeleteIndex(0, false);
    EXPECT_TRUE(FIndex->AutoPrimaryIndex());
    EXPECT_EQ(primary.KeySize, 5);
    EXPECT_EQ(primary.KeyFieldCount, 1);
    EXPECT_EQ(primary.KeyFields[1], 0);
    EXPECT_EQ(FIndex->GetRootPageNumber(0), 0);
    EXPECT_TRUE(FIndex->IndexesAreDirty());
}

TEST_F(IndexFile, DeletingASecondaryIndexMovesTheLaterOnesDown) {
    Create("", true);
    FIndex->AddPrimaryIndex(IndexOn(*FData, "", {1}));
    for (int i = 1; i <= 5; ++i) {
        FIndex->AddSecondaryIndex(IndexOn(*FData, "I" + std::to_string(i), {2}));
        // Roots are derived from the position, 10 * i and 10 * i + 1, so a value shows which index
        // it came from after a shift. Once position 3 is removed, position 3 holds root 40 of I4
        // and position 4 holds data root 51 of I5.
        FIndex->SetRootPageNumber(i, 10 * i);
        FIndex->SetDataRootPageNumber(i, 10 * i + 1);
    }
    FIndex->DeleteIndex(3, true);
    EXPECT_EQ(FIndex->IndexCount(), 4);
    EXPECT_EQ(FIndex->GetIndexDefinition(3).IndexName, "I4");
    EXPECT_EQ(FIndex->GetIndexDefinition(4).IndexName, "I5");
    EXPECT_EQ(FIndex->GetRootPageNumber(3), 40);
    EXPECT_EQ(FIndex->GetDataRootPageNumber(4), 51);
    // The last secondary position has to be empty after the shift, both in its definition and in
    // its root.
    EXPECT_EQ(FIndex->GetIndexDefinition(30).KeySize, 0);
    EXPECT_EQ(FIndex->GetRootPageNumber(30), 0);
    EXPECT_TRUE(FIndex->IndexExists("i5"));
    EXPECT_FALSE(FIndex->IndexExists("I3"));
    EXPECT_TRUE(FIndex->IndexExists("")) << "the primary index's name";

    // With false the index keeps its position and definition and loses only its root, so the later
    // indexes do not move.
    FIndex->DeleteIndex(2, false);
    EXPECT_EQ(FIndex->IndexCount(), 4) << "emptied, not removed";
    EXPECT_EQ(FIndex->GetRootPageNumber(2), 0);
    EXPECT_EQ(FIndex->GetIndexDefinition(2).IndexName, "I2");
}

TEST_F(IndexFile, DefinitionsAreSetAndUpdatedAsTheyAreMeant) {
    Create("", true);
    // Taken as a writable reference, so the attributes set here are already in the stored
    // definition and the later checks see each change without fetching it again.
    TIndexDefinition &target = FIndex->GetIndexDefinition(31);
    target.KeyForeign = true;
    target.KeyForeignTable = "parent";
    target.RemoveIndex = true;
    FIndex->SetRootPageNumber(31, 4);
    // Gives a name past the limit of 60 and a set IndexChanged flag. The first must be cut and the
    // second not taken over, and the old root 4 is dropped since it belonged to the earlier
    // definition.
    TIndexDefinition text = FullText();
    text.IndexName = std::string(70, 'T');
    text.IndexChanged = true;
    FIndex->SetIndexDefinition(31, text);
    EXPECT_EQ(target.IndexName, std::string(60, 'T'));
    EXPECT_EQ(target.KeySize, 68);
    EXPECT_TRUE(target.KeyForeign) << "foreign-key attributes stay";
    EXPECT_EQ(target.KeyForeignTable, "parent");
    EXPECT_TRUE(target.RemoveIndex);
    EXPECT_FALSE(target.IndexChanged);
    EXPECT_EQ(FIndex->GetRootPageNumber(31), 0);

    TIndexDefinition update;
    update.IndexName = "Other";
    update.KeySize = 9;
    update.KeyFields[0] = 3;
    update.KeyDescendingFields[0] = true;
    // The whole list of fields is replaced, so the second one, 3 until now, becomes 0. The key
    // size of 9 is ignored.
    FIndex->UpdateIndexDefinition(31, update);
    EXPECT_EQ(target.IndexName, "Other");
    EXPECT_EQ(target.KeyFields[0], 3);
    EXPECT_EQ(target.KeyFields[1], 0);
    EXPECT_TRUE(target.KeyDescendingFields[0]);
    EXPECT_EQ(target.KeySize, 68) << "only names and fields are updated";
    EXPECT_EQ(ErrorOf([&] { FIndex->GetIndexDefinition(32); }), DUVUZO_INDEXLIMIT);
    EXPECT_EQ(ErrorOf([&] { FIndex->SetIndexCount(31); }), DUVUZO_INDEXLIMIT);
}

TEST_F(IndexFile, PagesComeOffAndGoBackOnTheFreeChain) {
    Create("", true);
    FIndex->AddPrimaryIndex(IndexOn(*FData, "", {1}));
    // Takes a page for the primary index and hands it back at once without releasing it, so it
    // counts as in use in the file though no longer held in memory.
    auto take = [&] {
        TPage *page = nullptr;
        EXPECT_TRUE(FIndex->AllocatePage(nullptr, 0, page));
        EXPECT_EQ(page->KeySize(), 5) << "initialised for the index";
        EXPECT_TRUE(page->IsDirty());
        int32_t number = page->Number();
        FIndex->PutBuffer(page);
        return number;
    };
    // The page has to be held while it is released, so it is fetched first and handed back last. A
    // failed ASSERT leaves only this lambda and not the test.
    auto release = [&](int32_t Number) {
        TBuffer *buffer = nullptr;
        ASSERT_TRUE(FIndex->GetBuffer(nullptr, 0, Number, false, 0, buffer));
        FIndex->ReleasePage(*static_cast<TPage *>(buffer));
        FIndex->PutBuffer(buffer);
    };
    EXPECT_EQ(take(), 1);
    EXPECT_EQ(take(), 2);
    EXPECT_EQ(take(), 3);
    // Released pages go to the head of the chain, so the last one released is the first taken: 1
    // links to 2, and 2 ends the chain.
    release(2);
    release(1);
    EXPECT_EQ(FIndex->GetNextFreePageNumber(), 1);
    EXPECT_EQ(take(), 1);
    EXPECT_EQ(take(), 2);
    EXPECT_EQ(FIndex->GetNextFreePageNumber(), 4) << "the chain ended: the next page is a new one";
    EXPECT_EQ(take(), 4);

    for (int32_t n = 5; n <= 10; ++n)
        EXPECT_EQ(take(), n);
    EXPECT_EQ(FIndex->GetNextFreePageNumber(), 11) << "ten pages, none free";

    // A head that holds keys, or links outside the file, is no free page.
    auto fill = [&](int32_t Number, int32_t Keys, int32_t Right) {
        TBuffer *buffer = nullptr;
        ASSERT_TRUE(FIndex->GetBuffer(nullptr, 0, Number, false, 0, buffer));
        auto *page = static_cast<TPage *>(buffer);
        page->SetNumberOfKeys(uint16_t(Keys));
        page->SetRightNumber(Right);
        FIndex->PutBuffer(page);
    };
    // Three bad heads in turn: one that holds 2 keys, one that links to 11, the first number past
    // the ten pages, and one that links to itself. Each must be refused before the chain head
    // moves, or a later allocation could overwrite a page in use.
    fill(7, 2, 0);
    FIndex->SetNextFreePageNumber(7);
    TPage *page = nullptr;
    EXPECT_EQ(ErrorOf([&] { FIndex->AllocatePage(nullptr, 0, page); }), DUVUZO_INDEXCORRUPT);
    EXPECT_EQ(page, nullptr);
    fill(7, 0, 11);
    EXPECT_EQ(ErrorOf([&] { FIndex->AllocatePage(nullptr, 0, page); }), DUVUZO_INDEXCORRUPT);
    fill(7, 0, 7);
    EXPECT_EQ(ErrorOf([&] { FIndex->AllocatePage(nullptr, 0, page); }), DUVUZO_INDEXCORRUPT);
    EXPECT_EQ(FIndex->GetNextFreePageNumber(), 7) << "nothing was taken";
    EXPECT_TRUE(FIndex->FlushBuffers(false)) << "no page was left in use";
}

TEST_F(IndexFile, HeaderIsStampedClearedAndReread) {
    Create();
    BuildTable();
    const int32_t stamp = FIndex->Header().UpdateStamp;
    EXPECT_FALSE(FIndex->WriteHeader(false)) << "nothing changed";
    FIndex->UpdateHeaderStamp();
    EXPECT_TRUE(FIndex->WriteHeader(false));
    // The explicit update and the write together raise the stamp by two.
    EXPECT_EQ(FIndex->Header().UpdateStamp, stamp + 2);

    EXPECT_FALSE(FIndex->CheckForChanges());
    // Changes the stamp directly in the file, which is how CheckForChanges notices a foreign
    // write. It then takes over the header it has read, so the stamp in memory follows.
    PatchFile(Path("items.idx"), 0, LeBytes32(stamp + 7));
    EXPECT_TRUE(FIndex->CheckForChanges()) << "another process wrote the header";
    EXPECT_EQ(FIndex->Header().UpdateStamp, stamp + 7);

    FIndex->ClearHeader();
    EXPECT_TRUE(FIndex->CutPending()) << "the pages go at the write-back";
    EXPECT_TRUE(FIndex->MakePendingCut());
    // The file is cut back to its header and definitions, 25088 bytes, only when the pending cut
    // is made.
    EXPECT_EQ(FileBytes(Path("items.idx")).size(), FirstPage);
    EXPECT_EQ(FIndex->Header().NextEndingPage, 1);
    EXPECT_EQ(FIndex->GetRootPageNumber(1), 0);
    EXPECT_EQ(FIndex->GetDataRootPageNumber(31), 0);
    EXPECT_EQ(FIndex->GetIndexDefinition(1).IndexName, "ByName") << "definitions stay";
    // Zero is accepted as the mark for no page. With no pages left the next ending page is 1, so 1
    // is already out of range.
    EXPECT_TRUE(FIndex->IsValidPageNumber(0));
    EXPECT_FALSE(FIndex->IsValidPageNumber(1));
}

} // namespace
} // namespace engine
