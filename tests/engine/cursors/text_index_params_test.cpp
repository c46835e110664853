// The full-text parameters kept in the table's chain of data pages: what a
// table created with them reads back, the chain's layout on its pages, and
// chains that break the format.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/cursors/index_page_store.h"
#include "engine/storage/data_engine.h"
#include "filter_fixture.h"
#include "text_index_fixture.h"

namespace engine::testing {
namespace {

// Reads and rewrites the pages of the parameter chain directly through a page store, beside the
// cursor's getters, so a test can compare the bytes on the page with the values reported.
class TextParams : public TextIndexTest {
public:
    // Stop words "W00000000001" .. numbered, each 12 characters.
    static TLocaleStringList NumberedWords(int Count) {
        TLocaleStringList words;
        for (int i = 1; i <= Count; ++i) {
            char word[16];
            // One letter and eleven digits make 12 characters, which with the terminator fit the
            // 16-byte array. The equal lengths are what make the page arithmetic in the tests
            // below work out.
            std::snprintf(word, sizeof word, "W%011d", i);
            words.Add(word);
        }
        return words;
    }

    // The payload of a page of the chain, as the file holds it.
    static std::vector<uint8_t> Payload(TDataCursor &Cursor, int32_t Number) {
        TTablePageStore store(*Cursor.DataTable(), &Cursor, FullTextIndexPos);
        TPageRef page(store);
        EXPECT_TRUE(page.Fetch(Number));
        EXPECT_EQ(page->PageType(), ptData);
        const int32_t size = Cursor.IndexPageBufferSize();
        // Copied out because the page reference ends with this method.
        return std::vector<uint8_t>(page->Buffer(), page->Buffer() + size);
    }

    // Gives the right-hand link of a page; 0 marks the end of the chain.
    static int32_t NextPage(TDataCursor &Cursor, int32_t Number) {
        TTablePageStore store(*Cursor.DataTable(), &Cursor, FullTextIndexPos);
        TPageRef page(store);
        EXPECT_TRUE(page.Fetch(Number));
        return page->RightNumber();
    }

    // Rewrites the first page of the chain: its payload and its type and
    // link, written out.
    static void Rewrite(TDataCursor &Cursor, const std::vector<uint8_t> &Bytes, uint8_t Type, int32_t Right) {
        TTablePageStore store(*Cursor.DataTable(), &Cursor, FullTextIndexPos);
        TPageRef page(store);
        ASSERT_TRUE(page.Fetch(Cursor.GetTextParamsPageNumber()));
        // Cleared first, so that whatever follows Bytes on the page is zero and not the rest of
        // the old stream. Bytes must fit in IndexPageBufferSize.
        std::memset(page->Buffer(), 0, size_t(Cursor.IndexPageBufferSize()));
        std::memcpy(page->Buffer(), Bytes.data(), Bytes.size());
        page->SetPageType(Type);
        page->SetRightNumber(Right);
        // Without the dirty mark the flush below would have no reason to write the page. The
        // reference is released before that flush.
        page->SetIsDirty(true);
        page.Release();
        Cursor.FlushBuffers(true, false, true, true, false);
    }
};

// Appends the value in the machine's own byte order, the same way the tests read lengths back with
// memcpy.
void Int(std::vector<uint8_t> &Out, int32_t Value) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(&Value);
    Out.insert(Out.end(), bytes, bytes + 4);
}

// MakeTexts passes no stop words and empty character sets, and the table must still report the
// engine's three defaults.
TEST_F(TextParams, ANewTableReportsTheEngineDefaults) {
    MakeTexts(0);
    TDataCursor &cursor = OpenTexts();
    TLocaleStringList stop;
    TCharSet space, include;
    TDataEngine::GetDefaultTextIndexParams(stop, space, include);
    EXPECT_TRUE(LocaleStringListsEqual(0, &cursor.GetTextStopWords(), &stop));
    EXPECT_EQ(cursor.GetTextSpaceChars(), space);
    EXPECT_EQ(cursor.GetTextIncludeChars(), include);
}

TEST_F(TextParams, ATableWithoutAChainReportsTheDefaults) {
    MakeTexts(0, nullptr);
    {
        TDataCursor &cursor = OpenKept("textos", true);
        // Page number 0 stands for no chain. It is flushed and the cursor closed, so the open
        // further down has to find it in the file.
        cursor.SetTextParamsPageNumber(0);
        cursor.FlushBuffers(true, false, false, true, false);
        cursor.CloseCursor(false);
    }
    TDataCursor &cursor = OpenTexts();
    EXPECT_EQ(cursor.GetTextParamsPageNumber(), 0);
    // The missing chain must give the engine's 22 stop words, not an empty list.
    EXPECT_EQ(cursor.GetTextStopWords().Count(), 22);
    EXPECT_EQ(cursor.GetTextIncludeChars(), TDataEngine::GetDefaultTextIndexIncludeChars());
}

TEST_F(TextParams, OwnWordsOverSeveralPagesReadBackAlsoInASecondProcess) {
    const TLocaleStringList words = NumberedWords(300);
    std::unique_ptr<TDataCursor> creator = NewCursor("textos", true);
    TableDescription d;
    d.Fields = Numbered({Field("Code", dtInteger), Field("Title", dtString, 40)});
    d.Indexes[0].KeyFields[0] = 1;
    d.Indexes[FullTextIndexPos].KeyFields[0] = 2;
    TCharSet space, include;
    space.Include(' ');
    space.Include(';');
    for (char c = 'a'; c <= 'z'; ++c)
        include.Include(static_cast<unsigned char>(c));
    // Created by hand because MakeTexts cannot pass character sets of its own. Index pages are
    // 1024 bytes, as in MakeTexts, so the payload is the same size.
    creator->CreateTable(1046, 1, 0, false, "", "", 1024, 512, 0, &words, space, include, false, d.Fields, 0, d.Indexes,
                         false);

    // Compares words and both character sets. The child process runs the same check, so the two
    // readers are held to one standard.
    auto same = [&](TDataCursor &Cursor) {
        return LocaleStringListsEqual(1046, &Cursor.GetTextStopWords(), &words) &&
               Cursor.GetTextSpaceChars() == space && Cursor.GetTextIncludeChars() == include;
    };
    TDataCursor &cursor = OpenTexts();
    EXPECT_TRUE(same(cursor));
    // 300 words of 16 bytes need five pages of 1011.
    int32_t pages = 0;
    for (int32_t page = cursor.GetTextParamsPageNumber(); page != 0; page = NextPage(cursor, page))
        ++pages;
    // The first page completes 62 words and each later one up to 63, so four pages complete 62 + 3
    // * 63 = 251. The other 49 words and the two sets fit on the fifth.
    EXPECT_EQ(pages, 5);

    // The child opens the table in a session of its own, so it has to get the parameters from the
    // file. Its exit code is 0 when they match.
    ChildProcess reader(FComponent, [&](ChildProcess &) {
        TDataCursor other(Database(StartDataSession(Engine())));
        other.SetTableName("textos");
        other.OpenCursor();
        return same(other) ? 0 : 1;
    });
    EXPECT_EQ(reader.Join(), 0);
}

TEST_F(TextParams, AWordThatWouldStraddleAPageStartsTheNextOne) {
    // After the count and 62 words of 16 bytes, 15 bytes are left on the
    // first page: the 63rd word's length fits, its 12 bytes do not.
    const TLocaleStringList words = NumberedWords(64);
    MakeTexts(0, &words);
    TDataCursor &cursor = OpenTexts();
    // The offsets below hold for this payload size alone, so the test stops here if it differs.
    ASSERT_EQ(cursor.IndexPageBufferSize(), 1011);
    const int32_t first = cursor.GetTextParamsPageNumber();
    const std::vector<uint8_t> one = Payload(cursor, first);
    int32_t length = 0;
    // The count takes 4 bytes and the 62 words 992, which puts this length at offset 996. It ends
    // at 1000, leaving 11 bytes for a word of 12.
    std::memcpy(&length, one.data() + 4 + 62 * 16, 4);
    EXPECT_EQ(length, 12);
    const int32_t second = NextPage(cursor, first);
    ASSERT_NE(second, 0);
    const std::vector<uint8_t> two = Payload(cursor, second);
    // The word's bytes open the second page without a second copy of the length, so a reader must
    // carry the length across the link. The length of word 64 follows at offset 12.
    EXPECT_EQ(std::string(two.begin(), two.begin() + 12), "W00000000063");
    std::memcpy(&length, two.data() + 12, 4);
    EXPECT_EQ(length, 12);
    EXPECT_TRUE(LocaleStringListsEqual(0, &cursor.GetTextStopWords(), &words));
}

TEST_F(TextParams, ParametersSetAgainAreWrittenOnClose) {
    MakeTexts(0);
    {
        TDataCursor &cursor = OpenKept("textos", true);
        TLocaleStringList words = NumberedWords(3);
        // No flush is asked for here; closing the cursor is what has to bring the new words to the
        // file.
        cursor.SetTextIndexParams(words, TDataEngine::GetDefaultTextIndexSpaceChars(),
                                  TDataEngine::GetDefaultTextIndexIncludeChars());
        cursor.CloseCursor(false);
    }
    TDataCursor &cursor = OpenTexts();
    ASSERT_EQ(cursor.GetTextStopWords().Count(), 3);
    // Strings counts from 0, so index 2 is the third and last word.
    EXPECT_EQ(cursor.GetTextStopWords().Strings(2), "W00000000003");
}

// One broken first page: the bytes of its payload, its page type and whether its link leads back
// to itself. The defaults describe a data page that ends the chain, so a case sets just what it
// breaks.
struct CorruptChain {
    const char *Name;
    std::vector<uint8_t> Bytes;
    uint8_t Type = ptData;
    bool LinkToItself = false;
};

class CorruptParams : public TextParams, public ::testing::WithParamInterface<CorruptChain> {};

TEST_P(CorruptParams, RaiseIndexCorruptAndReadNothingPastAPage) {
    MakeTexts(0);
    {
        TDataCursor &writer = OpenKept("textos", true);
        const CorruptChain &c = GetParam();
        Rewrite(writer, c.Bytes, c.Type, c.LinkToItself ? writer.GetTextParamsPageNumber() : 0);
        writer.CloseCursor(false);
    }
    TDataCursor &cursor = OpenTexts();
    // The open above is expected to succeed, with the error raised when a getter first needs the
    // chain.
    EXPECT_EQ(ErrorCodeOf([&] { cursor.GetTextStopWords(); }), DUVUZO_INDEXCORRUPT);
    // The cursor stays usable and the next look reads the chain again.
    EXPECT_EQ(ErrorCodeOf([&] { cursor.GetTextSpaceChars(); }), DUVUZO_INDEXCORRUPT);
}

// Runs Fill on an empty vector and returns the result, which lets a case build its bytes inside
// the list of parameters.
std::vector<uint8_t> Stream(const std::function<void(std::vector<uint8_t> &)> &Fill) {
    std::vector<uint8_t> bytes;
    Fill(bytes);
    return bytes;
}

// A stream of no stop words and two character sets of 32 zero bytes. Length is what the first set
// claims to be: 32 makes the stream well formed, 40 contradicts the bytes that follow.
std::vector<uint8_t> EmptySets(int32_t Length) {
    return Stream([&](std::vector<uint8_t> &b) {
        Int(b, 0);
        Int(b, Length);
        b.resize(b.size() + 32);
        Int(b, 32);
        b.resize(b.size() + 32);
    });
}

// WrongPageType carries a well-formed stream, so its page type alone must raise the error. The
// other cases sit on a proper data page and break the stream or the link.
INSTANTIATE_TEST_SUITE_P(Chains, CorruptParams,
                         ::testing::Values(CorruptChain{"NegativeCount", Stream([](auto &b) { Int(b, -1); })},
                                           CorruptChain{"SetOfForty", EmptySets(40)},
                                           CorruptChain{"WordOf300", Stream([](auto &b) {
                                                            // The 300 bytes are present and fit the page, 4 + 4
                                                            // + 300 = 308 of 1011, so the refusal has to come
                                                            // from the length itself and not from running out of
                                                            // page.
                                                            Int(b, 1);
                                                            Int(b, 300);
                                                            b.resize(b.size() + 300, 'A');
                                                        })},
                                           CorruptChain{"WrongPageType", EmptySets(32), ptLeaf},
                                           // Words of 200 bytes: the fifth needs the next page,
                                           // which is the page itself.
                                           CorruptChain{"LinkToItself", Stream([](auto &b) {
                                                            Int(b, 1000);
                                                            for (int i = 0; i < 4; ++i) {
                                                                Int(b, 200);
                                                                b.resize(b.size() + 200, 'B');
                                                            }
                                                            // The count and four words take 4 + 4 * 204 = 820
                                                            // bytes, and this length ends at 824. The 187 bytes
                                                            // left cannot hold 200 more, so the reader must
                                                            // follow the link.
                                                            Int(b, 200);
                                                        }),
                                                        ptData, true}),
                         [](const ::testing::TestParamInfo<CorruptChain> &Info) {
                             // The name becomes part of the test's name, so it has to be unique
                             // and made of letters and digits.
                             return std::string(Info.param.Name);
                         });

} // namespace
} // namespace engine::testing
