/*
 * Checks how an index page keeps its entries in memory and how it packs them into a 4096-byte
 * image and back. The fixture makes one data file and one index file for a test, and Page
 * redefines the index at position 1 so that the same file serves many key layouts. A typical test
 * fills a page, turns it into bytes with Image, then looks at single offsets or loads the bytes
 * into a second page with ReadBack and compares the two. Entries are counted from 1. Bad images
 * and positions out of range must end in DUVUZO_INDEXCORRUPT.
 */
#include "engine/storage/tables/index_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/tables/index_file.h"
#include "engine/storage/tables/key_encoding.h"
#include "engine_fixture.h"
#include "table_fixture.h"

namespace engine {
namespace {

using testing::ErrorOf;
using testing::Le16;
using testing::Le32;
using testing::LeBytes16;
using testing::LeBytes32;
using testing::TestEngineComponent;
using testing::TestTable;

using Bytes = std::vector<uint8_t>;

constexpr int32_t PageSize = 4096;
// The page header takes 13 bytes, with the type at 0, the entry count at 1, the right number at 7
// and the compressed size at 11. That leaves 4083 bytes for entries.
constexpr int32_t Room = PageSize - 13;

struct Layout {
    uint16_t KeySize;
    bool Unique = true;
    uint8_t Compression = icNone;
    // When set, node entries go without their lower-key count and the counting methods answer 0
    // for them.
    bool NoKeyStatistics = false;
};

class IndexPage : public ::testing::Test {
protected:
    void SetUp() override {
        FComponent.Activate();
        FData =
            testing::CreateDataFile(FTable, "memory/pages.dat", true,
                                    testing::LaidOut({testing::Field("Code", dtInteger)}), {.IndexPageSize = PageSize});
        FIndex = testing::CreateIndexFile(FTable, *FData, "memory/pages.idx", true);
    }

    // A page of the given type for an index of this layout at position 1.
    std::unique_ptr<TPage> Page(const Layout &L, uint8_t Type = ptLeaf) {
        TIndexDefinition d;
        d.IndexName = "k";
        d.KeySize = L.KeySize;
        d.KeyUnique = L.Unique;
        d.KeyCompressionType = L.Compression;
        d.NoKeyStatistics = L.NoKeyStatistics;
        // Must come before Initialize(1), which is told nothing but the position. Each call
        // replaces the definition at that same position, so an image has to be read back before
        // Page is called for another layout.
        FIndex->SetIndexDefinition(1, d);
        auto page = std::make_unique<TPage>(*FIndex);
        page->Initialize(1);
        page->SetPageType(Type);
        return page;
    }

    // The filler is 0xEE rather than zero, so a byte that Write leaves alone can be told from a
    // zero it wrote.
    Bytes Image(TPage &Page) {
        Bytes image(PageSize, 0xEE);
        Page.Write(image.data());
        return image;
    }

    std::unique_ptr<TPage> ReadBack(const Bytes &Image) {
        auto page = std::make_unique<TPage>(*FIndex);
        page->Initialize(1);
        page->Read(Image.data());
        return page;
    }

    // Inserts Key in order as the tree does: the entry, its record number,
    // then the compression counts.
    int32_t InsertInOrder(TPage &Page, const Bytes &Key, int32_t RecordNumber) {
        int32_t counter = 0;
        // Counts the entries whose key is below Key. An equal key stops the search, so a duplicate
        // goes in front of the one already there.
        while (counter < Page.NumberOfKeys() && std::memcmp(Page.GetKey(counter + 1), Key.data(), Key.size()) < 0)
            ++counter;
        // InsertKey moves counter on to the new entry's position, 0 becoming 1 in an empty page,
        // and the next two calls rely on that.
        Page.InsertKey(Key.data(), counter);
        Page.SetRecordNumber(counter, RecordNumber);
        Page.UpdateCompressedSize(counter, true);
        return counter;
    }

    // Works in the opposite order to InsertInOrder: the size is corrected while the entry is still
    // in place, because after DeleteKey its position belongs to the next entry.
    void Remove(TPage &Page, int32_t Counter) {
        Page.UpdateCompressedSize(Counter, false);
        Page.DeleteKey(Counter);
    }

    TestEngineComponent FComponent;
    TestTable FTable{FComponent.Engine()};
    std::unique_ptr<TDataFile> FData;
    std::unique_ptr<TIndexFile> FIndex;
};

Bytes Key(const TPage &Page, int32_t Counter) {
    return Bytes(Page.GetKey(Counter), Page.GetKey(Counter) + Page.KeySize());
}

// Keys that share leading bytes and end in zeros, as real keys do; the last
// four bytes of a non-unique key are a record ID.
std::vector<Bytes> RandomKeys(std::mt19937_64 &Random, const Layout &L, size_t Count) {
    // So few symbols make shared bytes frequent, and 0x7F next to 0xFF shows up a comparison that
    // takes bytes as signed.
    const Bytes symbols = {0, 1, 'a', 'b', 0x7F, 0xFF};
    std::vector<Bytes> prefixes;
    for (int i = 0; i < 3; ++i) {
        Bytes prefix(L.KeySize);
        for (uint8_t &b : prefix)
            b = symbols[Random() % symbols.size()];
        prefixes.push_back(prefix);
    }
    const size_t fields = L.Unique ? L.KeySize : L.KeySize - 4u;
    std::set<Bytes> keys;
    while (keys.size() < Count) {
        Bytes key(L.KeySize, 0);
        // With 9 field bytes, shared 4 and end 6 give four bytes of a prefix, two random ones and
        // three zeros. Both ends are possible too: a key that is all prefix or all zeros.
        size_t shared = Random() % (fields + 1);
        size_t end = shared + Random() % (fields - shared + 1);
        const Bytes &prefix = prefixes[Random() % prefixes.size()];
        std::copy(prefix.begin(), prefix.begin() + long(shared), key.begin());
        for (size_t i = shared; i < end; ++i)
            key[i] = symbols[Random() % symbols.size()];
        // The record ID follows the zeros of the fields, so counting trailing zeros has to start
        // in front of it.
        if (!L.Unique)
            IntegerToKey(int32_t(Random() % 1000), key.data() + fields);
        keys.insert(key);
    }
    // The set is sorted. Shuffling makes insertions land between entries, where the counts of the
    // following entry change as well.
    std::vector<Bytes> shuffled(keys.begin(), keys.end());
    std::shuffle(shuffled.begin(), shuffled.end(), Random);
    return shuffled;
}

// A leaf filled with random keys up to its limit, a third of them deleted
// again, is written and read back: keys, record numbers and counts come back
// alike, and the size kept entry by entry is what packing takes.
TEST_F(IndexPage, RandomKeysPackAndUnpackUnderEveryCompression) {
    std::mt19937_64 random(2024);
    for (uint8_t compression : {icNone, icDuplicateByte, icTrailingByte, icFull}) {
        for (bool unique : {true, false}) {
            for (uint16_t keySize : {5, 9, 40, 300}) {
                const Layout layout{keySize, unique, compression};
                SCOPED_TRACE("compression " + std::to_string(compression) + (unique ? " unique" : " not unique") +
                             ", key size " + std::to_string(keySize));
                auto page = Page(layout);
                int32_t number = 0;
                for (const Bytes &key : RandomKeys(random, layout, 400)) {
                    int32_t at = InsertInOrder(*page, key, ++number);
                    // The key that overflowed the page is taken out again, which leaves the page
                    // nearly full. Uncompressed 5-byte keys never get here, as 400 of them take
                    // only 400 * 9 = 3600 bytes.
                    if (page->PageDataOverflowed()) {
                        Remove(*page, at);
                        break;
                    }
                }
                ASSERT_GT(page->NumberOfKeys(), 3);
                // The number of deletions is fixed at the start, while the range of positions
                // shrinks with the page: 13 entries lose 4, picked from 13, 12, 11 and 10.
                for (int i = page->NumberOfKeys() / 3; i > 0; --i)
                    Remove(*page, 1 + int32_t(random() % page->NumberOfKeys()));
                ASSERT_FALSE(page->PageDataOverflowed());

                const uint16_t kept = page->CompressedSize();
                std::vector<Bytes> keys;
                std::vector<std::pair<int, int>> counts;
                for (int32_t k = 1; k <= page->NumberOfKeys(); ++k) {
                    keys.push_back(Key(*page, k));
                    counts.emplace_back(page->LeadingCount(k), page->TrailingCount(k));
                }
                Bytes image = Image(*page);
                // The size kept up to date by each insertion and deletion must equal the one in
                // the written header. An uncompressed page keeps 0 there.
                EXPECT_EQ(Le16(image, 11), kept);
                EXPECT_EQ(kept == 0, compression == icNone);
                auto back = ReadBack(image);
                ASSERT_EQ(back->NumberOfKeys(), keys.size());
                EXPECT_EQ(back->CompressedSize(), kept);
                for (int32_t k = 1; k <= back->NumberOfKeys(); ++k) {
                    ASSERT_EQ(Key(*back, k), keys[size_t(k - 1)]) << "entry " << k;
                    EXPECT_EQ(back->GetRecordNumber(k), page->GetRecordNumber(k));
                    EXPECT_EQ(std::make_pair(int(back->LeadingCount(k)), int(back->TrailingCount(k))),
                              counts[size_t(k - 1)]);
                }
                EXPECT_FALSE(back->IsDirty());
                EXPECT_EQ(Image(*back), image) << "written again, the same bytes";
            }
        }
    }
}

TEST_F(IndexPage, NodeEntriesCarryCountsWithStatisticsOnly) {
    for (bool noStatistics : {false, true}) {
        SCOPED_TRACE(noStatistics ? "no statistics" : "statistics");
        auto page = Page({.KeySize = 12, .Compression = icFull, .NoKeyStatistics = noStatistics}, ptNode);
        // A 12-byte key, a four-byte record number and a four-byte count make 20 bytes, so 204
        // entries fit. Without the count it is 16 bytes and 255 entries.
        EXPECT_EQ(page->MaximumKeys(), noStatistics ? Room / 16 : Room / 20);
        for (int32_t k = 0; k < 5; ++k) {
            Bytes key(12, 'n');
            key[11] = uint8_t('a' + k);
            int32_t at = k;
            page->InsertKey(key.data(), at);
            page->SetRecordNumber(at, 100 + k);
            page->SetLowerKeyCount(at, 10 * (k + 1));
        }
        // The counts 10, 20, 30, 40, 50 become 10, 21, 30, 40, 49. GetPageKeyCount(3) then adds up
        // only the entries in front of the third, 10 + 21 = 31.
        page->IncLowerKeyCount(2);
        page->DecLowerKeyCount(5);
        const int64_t total = noStatistics ? 0 : 10 + 21 + 30 + 40 + 49;
        EXPECT_EQ(page->TotalLowerKeyCount(), total);
        EXPECT_EQ(page->GetPageKeyCount(3), noStatistics ? 0 : 31);
        Bytes image = Image(*page);
        EXPECT_EQ(Le16(image, 11), 0) << "node pages are not compressed";
        EXPECT_EQ(image[13 + 11], 'a') << "keys stored whole";
        auto back = ReadBack(image);
        EXPECT_EQ(back->TotalLowerKeyCount(), total);
        EXPECT_EQ(back->GetRecordNumber(4), 103);
        EXPECT_EQ(back->GetLowerKeyCount(2), noStatistics ? 0 : 21);
    }
    auto leaf = Page({.KeySize = 12});
    Bytes key(12, 'k');
    int32_t at = 0;
    leaf->InsertKey(key.data(), at);
    // The counter is now 1, so the equal key lands behind the first. The page itself neither sorts
    // nor refuses duplicates.
    leaf->InsertKey(key.data(), at);
    leaf->SetLowerKeyCount(1, 9);
    EXPECT_EQ(leaf->GetLowerKeyCount(1), 1) << "a leaf entry counts itself";
    EXPECT_EQ(leaf->TotalLowerKeyCount(), 2);
    EXPECT_EQ(leaf->GetPageKeyCount(2), 1);
    EXPECT_EQ(leaf->MaximumKeys(), Room / 16);
}

TEST_F(IndexPage, EntriesPackAsTheFormatSays) {
    // Two 40-byte keys that differ in their last byte: the second is its
    // count of shared bytes, one key byte and its record number.
    auto page = Page({.KeySize = 40, .Compression = icDuplicateByte});
    Bytes first(40, 'k'), second(40, 'k');
    second[39] = 'l';
    // The higher key goes in first, so inserting the other one in front has to redo the counts of
    // the entry behind it.
    InsertInOrder(*page, second, 7);
    InsertInOrder(*page, first, 6);
    // The first entry takes 1 + 40 + 4 bytes, the second 1 + 1 + 4.
    EXPECT_EQ(page->CompressedSize(), 45 + 6);
    Bytes image = Image(*page);
    EXPECT_EQ(Bytes(image.begin() + 13 + 45, image.begin() + 13 + 51), (Bytes{39, 'l', 7, 0, 0, 0}));
    EXPECT_EQ(image[13], 0);
    EXPECT_EQ(Le32(image, 13 + 41), 6);

    // 300 equal bytes share 254 of them at most.
    page = Page({.KeySize = 300, .Compression = icDuplicateByte});
    Bytes same(300, 's');
    InsertInOrder(*page, same, 1);
    InsertInOrder(*page, same, 2);
    EXPECT_EQ(page->LeadingCount(2), 254);
    // The second entry still stores 300 - 254 = 46 key bytes, which makes 1 + 46 + 4 = 51.
    EXPECT_EQ(page->CompressedSize(), 305 + 51);
    EXPECT_EQ(Key(*ReadBack(Image(*page)), 2), same);

    // A non-unique key whose fields end in zeros keeps its record ID whole.
    page = Page({.KeySize = 12, .Unique = false, .Compression = icTrailingByte});
    // The fields are 'A', 'B' and six zeros, and the last four bytes are the record ID. Its own
    // zeros are not counted, so the entry takes 1 + 2 + 4 + 4 = 11 bytes.
    Bytes padded = {'A', 'B', 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0};
    InsertInOrder(*page, padded, 9);
    EXPECT_EQ(page->TrailingCount(1), 6);
    image = Image(*page);
    EXPECT_EQ(Bytes(image.begin() + 13, image.begin() + 13 + 11), (Bytes{6, 'A', 'B', 0x80, 0, 0, 0, 9, 0, 0, 0}));
    EXPECT_EQ(Key(*ReadBack(image), 1), padded);

    // Both counts, the suffix apart.
    page = Page({.KeySize = 12, .Unique = false, .Compression = icFull});
    // Ends up as 'A', 'C', 'D', five zeros and the ID 0x80 0 0 4. Only 'A' is shared with the key
    // before, so 8 - 1 - 5 leaves two field bytes to store. The ID is written in full although
    // three of its bytes are equal as well.
    Bytes next = padded;
    next[1] = 'C';
    next[2] = 'D';
    next[11] = 4;
    InsertInOrder(*page, padded, 9);
    InsertInOrder(*page, next, 10);
    image = Image(*page);
    EXPECT_EQ(Bytes(image.begin() + 13 + 12, image.begin() + 13 + 12 + 12),
              (Bytes{1, 5, 'C', 'D', 0x80, 0, 0, 4, 10, 0, 0, 0}));
    EXPECT_EQ(Le16(image, 11), 12 + 12);
}

TEST_F(IndexPage, CompressedLeafOverflowsBySizeNotByCount) {
    auto page = Page({.KeySize = 40, .Compression = icFull});
    const int32_t maximum = page->MaximumKeys();
    int32_t number = 0;
    // Neighbouring numbers mostly differ in their last byte alone, so an entry shares 33 bytes
    // with the one before and takes 2 + 7 + 4 = 13 bytes instead of 44. This is how the page gets
    // past MaximumKeys, 4083 / 44 = 92, long before it is full.
    while (!page->PageDataOverflowed()) {
        Bytes key(40, 'p');
        IntegerToKey(++number, key.data() + 30);
        InsertInOrder(*page, key, number);
        if (page->NumberOfKeys() == maximum + 1) {
            EXPECT_FALSE(page->PageDataOverflowed()) << "past MaximumKeys, within the page";
        }
    }
    EXPECT_GT(page->NumberOfKeys(), maximum);
    EXPECT_GT(page->CompressedSize(), Room);

    auto plain = Page({.KeySize = 40});
    Bytes key(40, 'p');
    // Inserts one key more than the maximum: 92 entries take 4048 bytes, 93 take 4092. InsertKey
    // accepts the last one too, and it is PageDataOverflowed that tells the caller.
    for (int32_t k = 0; k <= maximum; ++k) {
        int32_t at = k;
        plain->InsertKey(key.data(), at);
        EXPECT_EQ(plain->PageDataOverflowed(), k == maximum);
    }
    Bytes image(PageSize, 0);
    EXPECT_EQ(ErrorOf([&] { plain->Write(image.data()); }), DUVUZO_INDEXCORRUPT)
        << "a page too full to write is refused, not written past its end";
}

TEST_F(IndexPage, EntriesMoveAsTheyAreInsertedAndDeleted) {
    auto page = Page({.KeySize = 4});
    Bytes b = {0, 0, 0, 'b'}, a = {0, 0, 0, 'a'}, c = {0, 0, 0, 'c'};
    int32_t at = 0;
    page->InsertKey(b.data(), at);
    EXPECT_EQ(at, 1);
    at = 0;
    page->InsertKey(a.data(), at);
    EXPECT_EQ(at, 1) << "in front";
    at = 2;
    page->InsertKey(c.data(), at);
    EXPECT_EQ(at, 3);
    page->InsertKey(page->GetKey(1), at);
    EXPECT_EQ(Key(*page, 4), a) << "a key of the page itself is copied before the page grows";
    EXPECT_EQ(Key(*page, 2), b);
    at = 4;
    page->DeleteKey(at);
    EXPECT_EQ(at, 3) << "the last one gone, the counter is the new count";
    at = 1;
    // The counter stays and now names the entry that followed the deleted one, so a loop that
    // deletes must not advance it as well.
    page->DeleteKey(at);
    EXPECT_EQ(at, 1);
    EXPECT_EQ(Key(*page, 1), b);
    EXPECT_EQ(page->Size(), 2 * 8) << "an uncompressed leaf is held as stored: key and record number";
    // DeleteKey takes positions from 1 to the count, InsertKey from 0 to the count. With two
    // entries left, 0 and 3 are the nearest values outside.
    at = 0;
    EXPECT_EQ(ErrorOf([&] { page->DeleteKey(at); }), DUVUZO_INDEXCORRUPT);
    at = 3;
    EXPECT_EQ(ErrorOf([&] { page->InsertKey(a.data(), at); }), DUVUZO_INDEXCORRUPT);
    EXPECT_EQ(ErrorOf([&] { page->GetKey(3); }), DUVUZO_INDEXCORRUPT);

    page->SetIsDirty(false);
    page->SetLeftNumber(0);
    page->SetPageType(ptLeaf);
    EXPECT_FALSE(page->IsDirty()) << "setting a value it already has changes nothing";
    page->SetNumberOfKeys(4);
    EXPECT_EQ(Key(*page, 4), Bytes(4, 0)) << "new entries are empty";
    EXPECT_EQ(page->GetRecordNumber(4), 0);
}

// A page turned from leaf to node and back keeps its keys and numbers; what
// only one kind holds (lower-key counts, compression counts) starts anew.
TEST_F(IndexPage, APageChangingKindKeepsItsEntries) {
    for (uint8_t compression : {icNone, icFull}) {
        SCOPED_TRACE(compression == icNone ? "uncompressed" : "compressed");
        auto page = Page({.KeySize = 12, .Compression = compression});
        std::vector<Bytes> keys;
        for (int32_t k = 0; k < 5; ++k) {
            Bytes key(12, 'k');
            key[11] = uint8_t('a' + k);
            keys.push_back(key);
            InsertInOrder(*page, key, 100 + k);
        }
        // A failed ASSERT leaves only the lambda, and the test goes on. Record numbers began at
        // 100 for position 1, hence 99 + k.
        auto expectEntries = [&](const TPage &P) {
            ASSERT_EQ(P.NumberOfKeys(), keys.size());
            for (int32_t k = 1; k <= P.NumberOfKeys(); ++k) {
                EXPECT_EQ(Key(P, k), keys[size_t(k - 1)]) << "entry " << k;
                EXPECT_EQ(P.GetRecordNumber(k), 99 + k) << "entry " << k;
            }
        };
        page->SetPageType(ptNode);
        expectEntries(*page);
        EXPECT_EQ(page->TotalLowerKeyCount(), 0);
        page->SetLowerKeyCount(3, 7);
        auto node = ReadBack(Image(*page));
        expectEntries(*node);
        EXPECT_EQ(node->GetLowerKeyCount(3), 7);

        // The compression counts did not outlive the change to a node, so CalculateCompressedSize
        // works them out from the keys before they are read or written.
        page->SetPageType(ptRootLeaf);
        page->CalculateCompressedSize();
        expectEntries(*page);
        EXPECT_EQ(page->LeadingCount(2), compression == icFull ? 11 : 0);
        expectEntries(*ReadBack(Image(*page)));
    }
}

TEST_F(IndexPage, DataPageIsItsRawContents) {
    auto page = Page({.KeySize = 68, .Compression = icFull}, ptData);
    page->AllocateBuffer();
    EXPECT_EQ(page->Size(), Room);
    for (int32_t i = 0; i < Room; ++i)
        page->Buffer()[i] = uint8_t(i * 7);
    page->SetRightNumber(12);
    Bytes image = Image(*page);
    EXPECT_EQ(image[0], ptData);
    EXPECT_EQ(Le32(image, 7), 12);
    // Puts 3 into the entry count, which must not influence the size of a data page.
    image[1] = 3;
    auto back = ReadBack(image);
    EXPECT_EQ(back->Size(), Room);
    EXPECT_EQ(Bytes(back->Buffer(), back->Buffer() + Room), Bytes(image.begin() + 13, image.end()));
}

// Pages whose stored counts or lengths the page cannot hold are refused
// before anything is sized or copied by them.
TEST_F(IndexPage, CorruptPagesAreRefused) {
    // Shape sets the index layout, Type and Count go into the header, and Stored gives offsets in
    // the image with the bytes to put there. The rest of the image is zero.
    struct Case {
        const char *Name;
        Layout Shape;
        uint8_t Type;
        uint16_t Count;
        std::vector<std::pair<size_t, Bytes>> Stored;
    };
    // 86 node entries need 86 * 48 = 4128 bytes, and 20 whole 300-byte keys need 20 * 306 = 6120,
    // both over 4083. A second entry starts 45 bytes after the header with one count byte and 46
    // with two; there 41, or 30 + 20, is more than the 40 key bytes. 9 zeros exceed the 8 field
    // bytes in front of the record ID, and 255 is over the limit of 254 although the key is
    // longer.
    const Case cases[] = {
        {"more entries than the page holds", {.KeySize = 40}, ptLeaf, 65535, {}},
        {"more compressed entries than the page holds", {.KeySize = 40, .Compression = icFull}, ptLeaf, 65535, {}},
        {"more node entries than the page holds", {.KeySize = 40}, ptNode, 86, {}},
        {"entries running past the page", {.KeySize = 300, .Compression = icFull}, ptLeaf, 20, {}},
        {"a first entry sharing bytes", {.KeySize = 40, .Compression = icDuplicateByte}, ptLeaf, 1, {{13, {3}}}},
        {"a shared count above the key", {.KeySize = 40, .Compression = icDuplicateByte}, ptLeaf, 2, {{13 + 45, {41}}}},
        {"counts above the key together", {.KeySize = 40, .Compression = icFull}, ptLeaf, 2, {{13 + 46, {30, 20}}}},
        {"zeros cut into the record ID",
         {.KeySize = 12, .Unique = false, .Compression = icTrailingByte},
         ptLeaf,
         1,
         {{13, {9}}}},
        {"a count no writer makes", {.KeySize = 300, .Compression = icDuplicateByte}, ptLeaf, 2, {{13 + 305, {255}}}},
        {"a page type that does not exist", {.KeySize = 40}, 5, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        auto page = Page(c.Shape);
        Bytes image(PageSize, 0);
        image[0] = c.Type;
        std::copy_n(LeBytes16(c.Count).begin(), 2, image.begin() + 1);
        for (const auto &[at, bytes] : c.Stored)
            std::copy(bytes.begin(), bytes.end(), image.begin() + long(at));
        EXPECT_EQ(ErrorOf([&] { page->Read(image.data()); }), DUVUZO_INDEXCORRUPT);
        EXPECT_EQ(page->NumberOfKeys(), 0) << "nothing of a refused page is kept";
        EXPECT_EQ(page->Size(), 0);
        // It holds no bytes at all, and still answers as an empty page.
        EXPECT_EQ(page->TotalLowerKeyCount(), 0);
    }
    // Each refused page is one short of being read.
    auto page = Page({.KeySize = 40});
    Bytes image(PageSize, 0);
    image[0] = ptNode;
    // 85 entries of 40 + 4 + 4 bytes take 4080 of the 4083, so the layout that was refused with 86
    // is read here.
    std::copy_n(LeBytes16(85).begin(), 2, image.begin() + 1);
    page->Read(image.data());
    EXPECT_EQ(page->NumberOfKeys(), 85);
}

} // namespace
} // namespace engine
