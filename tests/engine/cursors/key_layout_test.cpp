// Key order of an index: directions, NULLs, the record-ID suffix, locales,
// prefixes, the full-text index; keys built from records; the lowest and
// highest keys of a prefix; layouts that do not fit their fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/tables/key_encoding.h"
#include "tree_fixture.h"

namespace engine::testing {
namespace {

// Negative so that it cannot be mistaken for a field count: 0 is a real value in the rows and
// means that no whole field is compared.
constexpr int32_t Whole = -1;

// Each call of LayoutOf makes a new table, and the KeyOf, RecordOf and Table calls that follow it
// work on that table. The tests therefore call LayoutOf first in every row and use the reference
// it returns only until the next call.
class KeyLayoutTest : public TreeTest {
protected:
    // A table whose index 1 has the shape, and that index's layout.
    const TKeyLayout &LayoutOf(const IndexShape &Shape, int32_t LocaleID = 0) {
        // The counter goes up before it is used, giving keys1, keys2 and so on, so the rows of one
        // test do not share a table name. The shape under test is second in the list because the
        // first entry becomes the primary index at position 0.
        MakeTreeTable("keys" + std::to_string(++FTables),
                      {.PageSize = 4096,
                       .NameLength = 20,
                       .LocaleID = LocaleID,
                       .Indexes = {IndexShape{.Fields = {CodeField}}, Shape}},
                      1);
        // Index 1 is selected before its layout is handed out.
        Tree(1);
        return Layout();
    }
    // The shapes several tables below use.
    const IndexShape code{.Fields = {CodeField}};
    // Not unique, so the four bytes of the record ID follow the field: 1 + 4 + 4 = 9 bytes,
    // against 5 for the unique shape.
    const IndexShape codes{.Fields = {CodeField}, .Unique = false};
    const IndexShape codeDown{.Fields = {CodeField}, .Descending = {true}};
    const IndexShape names{.Fields = {NameField}, .Unique = false};
    int FTables = 0;
};

// Each row builds two keys from field values, compares them both ways and checks that SameKeys
// agrees with the order. Rows differ in the shape, the locale and how much of the key takes part.
TEST_F(KeyLayoutTest, CompareKeysOrdersAsTheIndexDefines) {
    struct Row {
        const char *Name;
        IndexShape Index;
        int32_t LocaleID;
        RowValues A;
        // Matters only where the index is not unique: the row of equal integers has IDs 1 and 2
        // and still expects 0, because a unique key carries no ID.
        int32_t IDA;
        RowValues B;
        int32_t IDB;
        // Leading fields compared (Whole: the whole key) and a partial
        // length on the next one.
        int32_t Fields;
        // Counts value bytes, to which the presence byte is added. With 0 fields and a partial of
        // 2, three bytes are compared and "abcd" equals "abxy"; with 3 the 'c' and 'x' come in and
        // the result is -1.
        int32_t Partial;
        // The exact result, not just its sign, since the test also expects its negation when the
        // keys change places.
        int Expected;
    };
    const IndexShape name{.Fields = {NameField}};
    const IndexShape nameDown{.Fields = {NameField}, .Descending = {true}};
    const IndexShape namesDown{.Fields = {NameField}, .Descending = {true}, .Unique = false};
    const IndexShape nameCode{.Fields = {NameField, CodeField}, .Descending = {false, true}};
    const IndexShape upper{.Fields = {NameField}, .CaseInsensitive = true};
    // Unique is off here, so the ID suffix stands behind both fields. The rows give the IDs 9 and
    // 1 to show that Code, 1 against 2, decides before them, and equal codes to show that the IDs
    // then do.
    const IndexShape nameCodeUp{.Fields = {NameField, CodeField}, .Unique = false};
    // Several rows come in pairs that differ in one setting. Without a locale "a" (0x61) sorts
    // after "B" (0x42), and under 1046 before it. Descending turns the result around for values
    // and NULLs, but not for record IDs, where 3 stays before 5.
    const Row rows[] = {
        {"integers ascending", code, 0, {.Code = 1}, 0, {.Code = 2}, 0, Whole, 0, -1},
        {"negative below positive", code, 0, {.Code = -5}, 0, {.Code = 3}, 0, Whole, 0, -1},
        {"equal integers", code, 0, {.Code = 9}, 1, {.Code = 9}, 2, Whole, 0, 0},
        {"integers descending", codeDown, 0, {.Code = 1}, 0, {.Code = 2}, 0, Whole, 0, 1},
        {"bytes without a locale", name, 0, {.Name = "a"}, 0, {.Name = "B"}, 0, Whole, 0, 1},
        {"shorter text first", name, 0, {.Name = "ab"}, 0, {.Name = "abc"}, 0, Whole, 0, -1},
        {"NULL before a value", name, 0, {}, 0, {.Name = ""}, 0, Whole, 0, -1},
        {"NULL after a value descending", nameDown, 0, {}, 0, {.Name = "a"}, 0, Whole, 0, 1},
        {"letters by the locale", name, 1046, {.Name = "a"}, 0, {.Name = "B"}, 0, Whole, 0, -1},
        {"lower case first by the locale", name, 1046, {.Name = "a"}, 0, {.Name = "A"}, 0, Whole, 0, -1},
        {"accents do not decide", name, 1046, {.Name = "\xE1"}, 0, {.Name = "a"}, 0, Whole, 0, 0},
        {"NULL first under a locale", name, 1046, {}, 0, {.Name = "a"}, 0, Whole, 0, -1},
        {"locale descending", nameDown, 1046, {.Name = "a"}, 0, {.Name = "B"}, 0, Whole, 0, 1},
        {"record IDs ascending", names, 0, {.Name = "x"}, 5, {.Name = "x"}, 3, Whole, 0, 1},
        {"record IDs ascending when descending", namesDown, 0, {.Name = "x"}, 3, {.Name = "x"}, 5, Whole, 0, -1},
        {"fields before record IDs", namesDown, 0, {.Name = "y"}, 9, {.Name = "x"}, 1, Whole, 0, -1},
        {"second field descending", nameCode, 0, {.Code = 1, .Name = "k"}, 0, {.Code = 2, .Name = "k"}, 0, Whole, 0, 1},
        {"second field ascending",
         nameCodeUp,
         0,
         {.Code = 1, .Name = "k"},
         9,
         {.Code = 2, .Name = "k"},
         1,
         Whole,
         0,
         -1},
        {"record IDs after two fields",
         nameCodeUp,
         0,
         {.Code = 2, .Name = "k"},
         1,
         {.Code = 2, .Name = "k"},
         9,
         Whole,
         0,
         -1},
        {"first field of two", nameCodeUp, 0, {.Code = 7, .Name = "j"}, 0, {.Code = 1, .Name = "k"}, 0, 1, 0, -1},
        {"integers under a locale", code, 1046, {.Code = -5}, 0, {.Code = 3}, 0, Whole, 0, -1},
        {"first field only", nameCode, 0, {.Code = 1, .Name = "k"}, 0, {.Code = 2, .Name = "k"}, 0, 1, 0, 0},
        {"prefix of the text", name, 0, {.Name = "abcd"}, 0, {.Name = "abxy"}, 0, 0, 2, 0},
        {"past the prefix", name, 0, {.Name = "abcd"}, 0, {.Name = "abxy"}, 0, 0, 3, -1},
        {"nothing compared", name, 0, {.Name = "a"}, 0, {.Name = "b"}, 0, 0, 0, 0},
        {"case folded", upper, 1046, {.Name = "ma\xE7\xE3"}, 0, {.Name = "MA\xC7\xC3"}, 0, Whole, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        const TKeyLayout &layout = LayoutOf(row.Index, row.LocaleID);
        const std::vector<uint8_t> a = KeyOf(row.A, row.IDA), b = KeyOf(row.B, row.IDB);
        // KeySize takes in the record ID suffix, which CompareLength does not reach, so rows about
        // record IDs have to use Whole.
        const int32_t length = row.Fields == Whole ? layout.KeySize() : layout.CompareLength(row.Fields, row.Partial);
        EXPECT_EQ(layout.CompareKeys(a.data(), b.data(), length), row.Expected);
        EXPECT_EQ(layout.CompareKeys(b.data(), a.data(), length), -row.Expected);
        // Equal exactly where the order says so, bytes alike or not.
        EXPECT_EQ(layout.SameKeys(a.data(), b.data(), length), row.Expected == 0);
        EXPECT_EQ(layout.SameKeys(b.data(), a.data(), length), row.Expected == 0);
    }
}

// A layout without locale text or descending fields orders its keys as
// their bytes, at every length and wherever two keys first differ: short
// keys are compared a word at a time, so a byte high in one word and low in
// the next, and a difference in the bytes two words overlap, must each
// decide as the bytes do.
TEST_F(KeyLayoutTest, BytewiseKeysOrderAsTheirBytesAtEveryLengthAndDifference) {
    // This shape has a 26-byte key: a presence byte, 21 bytes of text and the four of the record
    // ID.
    const TKeyLayout &layout = LayoutOf(IndexShape{.Fields = {NameField}, .Unique = false});
    const int32_t size = layout.KeySize();
    // Guards the reach of the loops: with a shorter key the lengths beyond 16 bytes would drop out
    // and the test would still pass.
    ASSERT_GT(size, 17);
    // memcmp promises only the sign of its result, while CompareKeys is expected to give exactly
    // -1, 0 or 1.
    const auto sign = [](int Value) { return (Value > 0) - (Value < 0); };
    // The lower and the higher byte where two keys first differ.
    const std::pair<int, int> Differences[] = {{0x00, 0x01}, {0x7F, 0x80}, {0x01, 0xFF}};
    for (int32_t length = 1; length <= size; ++length) {
        for (int32_t at = 0; at < length; ++at) {
            // The pairs 0x7F with 0x80 and 0x01 with 0xFF cross the sign bit, so a comparison of
            // signed bytes would order them the wrong way round: 0x80 would count as -128.
            for (const auto &[low, high] : Differences) {
                SCOPED_TRACE("length " + std::to_string(length) + ", first difference at " + std::to_string(at) + ", " +
                             std::to_string(low) + " against " + std::to_string(high));
                std::vector<uint8_t> a(static_cast<size_t>(size)), b(static_cast<size_t>(size));
                // The shared bytes rise by 7 with each position, from 0x30 to 0xDF at position 25,
                // all different. Reading the two keys at different offsets would therefore show up
                // as a difference.
                for (int32_t i = 0; i < size; ++i)
                    a[size_t(i)] = b[size_t(i)] = uint8_t(0x30 + i * 7);
                a[size_t(at)] = uint8_t(low);
                b[size_t(at)] = uint8_t(high);
                // Bytes after the first difference that order the other way
                // decide nothing.
                for (int32_t i = at + 1; i < size; ++i) {
                    // The loop runs to the end of the key and not just to length, so a comparison
                    // that reads beyond the length it was given also meets bytes that order the
                    // other way.
                    a[size_t(i)] = 0xFF;
                    b[size_t(i)] = 0x00;
                }
                EXPECT_EQ(layout.CompareKeys(a.data(), b.data(), length), -1);
                EXPECT_EQ(layout.CompareKeys(b.data(), a.data(), length), 1);
                // memcmp compares unsigned bytes and serves as an independent measure of the
                // order, besides the fixed results above.
                EXPECT_EQ(layout.CompareKeys(a.data(), b.data(), length),
                          sign(std::memcmp(a.data(), b.data(), size_t(length))));
                EXPECT_FALSE(layout.SameKeys(a.data(), b.data(), length));
                // Compared only up to the difference: equal.
                EXPECT_EQ(layout.CompareKeys(a.data(), b.data(), at), 0);
                // The byte at this position does differ, so going one byte too far would be
                // noticed. With the difference at 0 the length is 0, and two keys of no bytes are
                // equal.
                EXPECT_TRUE(layout.SameKeys(a.data(), b.data(), at));
            }
        }
    }
}

// Keys are put together by hand instead of from records: three prefix bytes, the word from byte 3
// on, and a tail byte at 67. In the first row the words alone would give the opposite result, so
// the -1 can come only from the prefix.
TEST_F(KeyLayoutTest, FullTextKeysCompareTheirPrefixTheirWordByTheLocaleAndTheirTail) {
    struct Row {
        const char *Name;
        const char *Prefix1;
        const char *Word1;
        uint8_t Tail1;
        const char *Prefix2;
        const char *Word2;
        uint8_t Tail2;
        int Expected;
    };
    const Row rows[] = {
        {"prefix decides", "\x01\x00\x01", "zebra", 0, "\x01\x00\x02", "apple", 0, -1},
        {"word by the locale", "\x01\x00\x01", "b", 0, "\x01\x00\x01", "A", 0, 1},
        {"tail decides", "\x01\x00\x01", "word", 7, "\x01\x00\x01", "word", 3, 1},
        {"equal", "\x01\x00\x01", "word", 3, "\x01\x00\x01", "word", 3, 0},
    };
    MakeTreeTable(
        "fulltext",
        {.PageSize = 4096, .NameLength = 20, .LocaleID = 1046, .Indexes = {IndexShape{.Fields = {CodeField}}}});
    TKeyLayout layout;
    // The table lists just one index, on Code; the full-text index is reached through its own
    // position, so this layout is loaded directly and not through LayoutOf.
    layout.Load(Table(), FullTextIndexPos);
    ASSERT_TRUE(layout.IsFullTextIndex());
    // The lambda below makes buffers of exactly this size, so a layout with longer keys would read
    // past their end.
    ASSERT_EQ(layout.KeySize(), FullTextKeySize);
    auto key = [](const char *Prefix, const char *Word, uint8_t Tail) {
        std::vector<uint8_t> bytes(FullTextKeySize, 0);
        // Copied by count because the prefixes contain a zero byte, at which a string copy would
        // stop.
        std::memcpy(bytes.data(), Prefix, 3);
        // The rest of the word's room stays zero from the vector's initial fill, so a short word
        // is padded the same way in both keys.
        std::memcpy(bytes.data() + 3, Word, std::strlen(Word));
        bytes[67] = Tail;
        return bytes;
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        const auto a = key(row.Prefix1, row.Word1, row.Tail1), b = key(row.Prefix2, row.Word2, row.Tail2);
        EXPECT_EQ(layout.CompareKeys(a.data(), b.data(), FullTextKeySize), row.Expected);
    }
}

// The expected key is written byte by byte at fixed offsets: Name at 0 to 21, Code at 22 to 26,
// the record ID at 27 to 30. A change to the key format must be carried over here.
TEST_F(KeyLayoutTest, TheKeyOfARecordHoldsPresenceBytesKeyBytesAndTheRecordID) {
    // Name, then Code descending, not unique, case-insensitive.
    const TKeyLayout &layout = LayoutOf(
        {.Fields = {NameField, CodeField}, .Descending = {false, true}, .Unique = false, .CaseInsensitive = true},
        1046);
    ASSERT_EQ(layout.KeySize(), 1 + 21 + 1 + 4 + 4);
    std::vector<uint8_t> expected(layout.KeySize(), 0);
    expected[0] = 1;
    // These eight bytes are the upper-case form of the name passed to KeyOf below: a
    // case-insensitive index folds the text as the key is built, so comparing keys needs no
    // folding. The other 13 bytes of the text's room stay zero.
    std::memcpy(expected.data() + 1, "S\xC3O JO\xC3O", 8);
    expected[22] = 1;
    // Code is a descending field, yet its bytes are the same as in an ascending one. The direction
    // is applied when keys are compared, not when they are written.
    IntegerToKey(-7, expected.data() + 23);
    IntegerToKey(4321, expected.data() + 27);
    EXPECT_EQ(KeyOf({.Code = -7, .Name = "s\xE3o jo\xE3o"}, 4321), expected);
    // A NULL name keeps its room zero.
    std::vector<uint8_t> null(expected);
    // Clears 22 bytes, the presence byte and the 21 of text. The fields behind keep their offsets,
    // so a NULL does not shorten the key.
    std::fill(null.begin(), null.begin() + 22, 0);
    EXPECT_EQ(KeyOf({.Code = -7}, 4321), null);

    // The automatic primary index keys the hidden record ID.
    MakeTreeTable("auto", {.PageSize = 1024, .NameLength = 20}, 1);
    Tree(0);
    // Presence byte and four ID bytes. The primary index is unique, so the ID does not appear a
    // second time as a suffix.
    std::vector<uint8_t> id(5, 0);
    id[0] = 1;
    IntegerToKey(99, id.data() + 1);
    EXPECT_EQ(KeyOf({.Name = "x"}, 99), id);
}

// A cursor checks that the record it read still has its entry's key (a
// slot reused by another record has not): every part of the key decides,
// the record ID of a non-unique index included, and a NULL is no zero.
TEST_F(KeyLayoutTest, ARecordHasAKeyOnlyWhenEveryPartOfItMatches) {
    struct Side {
        RowValues Values;
        // Makes Code NULL after the record is built, by clearing its presence byte. The number
        // stays in the record behind it, so the row with 5 against 0, both NULL, shows that such
        // leftover bytes do not count.
        bool NullCode;
        int32_t RecordID;
    };
    struct Row {
        const char *Name;
        IndexShape Index;
        int32_t LocaleID;
        Side Record;
        Side Key;
        bool Expected;
    };
    // The large offsets change one high byte and leave the low ones alone: 70 + (1 << 24) still
    // ends in the byte 70, and 44 + (1 << 20) in 44. A check that looked at the low bytes alone
    // would accept both. The last row follows the locale's order, so different bytes can still
    // match.
    const Row rows[] = {
        {"the same number", code, 0, {{.Code = 70}, false, 1}, {{.Code = 70}, false, 9}, true},
        {"another number", code, 0, {{.Code = 70}, false, 1}, {{.Code = 71}, false, 1}, false},
        {"a number's high byte", code, 0, {{.Code = 70}, false, 1}, {{.Code = 70 + (1 << 24)}, false, 1}, false},
        {"NULL against zero", code, 0, {{.Code = 0}, true, 1}, {{.Code = 0}, false, 1}, false},
        {"zero against NULL", code, 0, {{.Code = 0}, false, 1}, {{.Code = 0}, true, 1}, false},
        {"NULL against NULL", code, 0, {{.Code = 5}, true, 1}, {{.Code = 0}, true, 1}, true},
        {"the same number and record", codes, 0, {{.Code = -3}, false, 44}, {{.Code = -3}, false, 44}, true},
        {"another record", codes, 0, {{.Code = -3}, false, 44}, {{.Code = -3}, false, 45}, false},
        {"another record, far", codes, 0, {{.Code = -3}, false, 44}, {{.Code = -3}, false, 44 + (1 << 20)}, false},
        {"NULL and the same record", codes, 0, {{.Code = 1}, true, 8}, {{.Code = 2}, true, 8}, true},
        {"descending, the same", codeDown, 0, {{.Code = 12}, false, 1}, {{.Code = 12}, false, 1}, true},
        {"descending, another", codeDown, 0, {{.Code = 12}, false, 1}, {{.Code = -12}, false, 1}, false},
        {"text, the same", names, 0, {{.Name = "ab"}, false, 3}, {{.Name = "ab"}, false, 3}, true},
        {"text, another record", names, 0, {{.Name = "ab"}, false, 3}, {{.Name = "ab"}, false, 4}, false},
        {"text, another", names, 0, {{.Name = "ab"}, false, 3}, {{.Name = "ac"}, false, 3}, false},
        {"text equal by the locale", names, 1046, {{.Name = "\xE1"}, false, 3}, {{.Name = "a"}, false, 3}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        const TKeyLayout &layout = LayoutOf(row.Index, row.LocaleID);
        // Looked up for each row, since LayoutOf has just made a new table. The offset is that of
        // the presence byte, with the value behind it.
        const size_t codeAt = Table().GetFieldDefinitionByNumber(CodeField)->Offset;
        std::vector<uint8_t> record = RecordOf(row.Record.Values, row.Record.RecordID);
        if (row.Record.NullCode)
            record[codeAt] = 0;
        std::vector<uint8_t> keyRecord = RecordOf(row.Key.Values, row.Key.RecordID);
        if (row.Key.NullCode)
            keyRecord[codeAt] = 0;
        std::vector<uint8_t> key(layout.KeySize());
        // The key comes from a second record through the same method that fills real keys, so a
        // NULL enters it in its proper form.
        layout.GetKeyValues(keyRecord.data(), key.data());
        // Filled with a value other than zero so that the answer cannot lean on a buffer that
        // happened to be clean.
        std::vector<uint8_t> scratch(layout.KeySize(), 0xAA);
        EXPECT_EQ(layout.RecordHasKey(record.data(), key.data(), scratch.data()), row.Expected);
    }
}

TEST_F(KeyLayoutTest, TheKeyOfNumberFieldsIsWrittenWhole) {
    // One number, or a number and the hidden record ID as a canned result's
    // key has them, in either order and direction: every byte is written
    // over whatever the buffer held, a NULL number keys as zeros whatever
    // bytes its room holds, the ID is never NULL.
    struct Row {
        const char *Name;
        IndexShape Index;
        int32_t Code;
        bool Null;
        int32_t RecordID;
    };
    const IndexShape codeThenId{.Fields = {CodeField, RecordIDFieldNum}};
    const IndexShape idThenCode{.Fields = {RecordIDFieldNum, CodeField}, .Descending = {false, true}};
    // The record ID occurs twice in this key, once as a field with a presence byte and once as the
    // bare suffix: 5 + 5 + 4 = 14 bytes.
    const IndexShape withSuffix{.Fields = {CodeField, RecordIDFieldNum}, .Unique = false};
    const Row rows[] = {
        {"zero", code, 0, false, 1},
        {"negative", code, -1, false, 2},
        {"smallest", code, INT32_MIN, false, 3},
        {"largest", code, INT32_MAX, false, 4},
        {"NULL over a value", code, 77, true, 5},
        {"with the record ID", codes, -42, false, 123456},
        {"NULL with the record ID", codes, 9, true, -8},
        {"descending", codeDown, 513, false, 6},
        {"number, ID", codeThenId, 17, false, 3},
        {"negative number, ID", codeThenId, INT32_MIN, false, INT32_MAX},
        {"NULL number over a value, ID", codeThenId, 77, true, 5},
        {"ID, number descending", idThenCode, -9, false, 11},
        {"ID, NULL number", idThenCode, 4, true, 12},
        {"number, ID, with the ID suffix", withSuffix, 250, false, 123456},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        const TKeyLayout &layout = LayoutOf(row.Index);
        // Both kinds of field used here take five bytes, one for presence and four for the number,
        // so field i starts at i * 5.
        const size_t fieldsSize = 5 * row.Index.Fields.size();
        ASSERT_EQ(size_t{layout.KeySize()}, fieldsSize + (row.Index.Unique ? 0 : 4));
        std::vector<uint8_t> record = RecordOf({.Code = row.Code}, row.RecordID);
        if (row.Null)
            record[Table().GetFieldDefinitionByNumber(CodeField)->Offset] = 0;
        // Starts as zeros, so a NULL number needs no branch of its own below: its five bytes are
        // simply left alone.
        std::vector<uint8_t> expected(layout.KeySize(), 0);
        for (size_t i = 0; i < row.Index.Fields.size(); ++i) {
            uint8_t *field = expected.data() + i * 5;
            if (row.Index.Fields[i] == RecordIDFieldNum) {
                field[0] = 1;
                IntegerToKey(row.RecordID, field + 1);
            } else if (!row.Null) {
                field[0] = 1;
                IntegerToKey(row.Code, field + 1);
            }
        }
        // The suffix has no presence byte and begins right after the last field, at byte 5 for one
        // field and 10 for two.
        if (!row.Index.Unique)
            IntegerToKey(row.RecordID, expected.data() + fieldsSize);
        // Any byte that GetKeyValues fails to write keeps 0xAA and breaks the comparison, also
        // where a NULL should leave zeros.
        std::vector<uint8_t> key(layout.KeySize(), 0xAA);
        layout.GetKeyValues(record.data(), key.data());
        EXPECT_EQ(key, expected);
    }
}

// FillLow and FillHigh overwrite a key from a given length to its end, giving the lowest and
// highest key with that beginning. The rows check this against real keys, and the end of the test
// checks the bytes themselves.
TEST_F(KeyLayoutTest, LowAndHighFillsBoundEveryKeyOfTheirPrefix) {
    struct Row {
        const char *Name;
        IndexShape Index;
        int32_t LocaleID;
    };
    const Row rows[] = {
        {"ascending", {.Fields = {NameField, CodeField}, .Unique = false}, 0},
        {"descending", {.Fields = {NameField, CodeField}, .Descending = {true, true}, .Unique = false}, 0},
        {"mixed under a locale",
         {.Fields = {CodeField, NameField}, .Descending = {true, false}, .Unique = false},
         1046},
    };
    // The values include neighbours that are easy to misplace: NULL beside an empty text, and a
    // text of 0xFF bytes, which must not pass the high fill when Name is the field being filled.
    const RowValues values[] = {{.Code = 3, .Name = "b"},        {.Code = 3, .Name = "b\xE1"}, {.Code = 3, .Name = "B"},
                                {.Code = 3, .Name = "bzz"},      {.Code = -3, .Name = "b"},    {.Code = 3},
                                {.Code = 3, .Name = "\xFF\xFF"}, {.Code = 3, .Name = ""}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        const TKeyLayout &layout = LayoutOf(row.Index, row.LocaleID);
        int bounded = 0;
        for (const RowValues &prefix : values) {
            // Every key sharing the first field lies between the fills of
            // that field's prefix.
            std::vector<uint8_t> low = KeyOf(prefix, 77), high = low;
            // Covers the first field alone, 22 bytes when that is Name and 5 when it is Code. The
            // fills start behind it and replace the second field and the record ID.
            const int32_t length = layout.CompareLength(1);
            layout.FillLow(low.data(), length);
            layout.FillHigh(high.data(), length);
            for (const RowValues &other : values) {
                // One ID below, one equal to and one far above the 77 the prefix key was built
                // with, so a fill that left the old ID in place would fail to bound some of them.
                for (int32_t id : {1, 77, 1 << 30}) {
                    const std::vector<uint8_t> key = KeyOf(other, id);
                    // Keys with another first field lie outside the range, and nothing is claimed
                    // about them.
                    if (layout.CompareKeys(key.data(), low.data(), length) != 0)
                        continue;
                    EXPECT_LE(layout.CompareKeys(low.data(), key.data(), layout.KeySize()), 0);
                    EXPECT_GE(layout.CompareKeys(high.data(), key.data(), layout.KeySize()), 0);
                    ++bounded;
                }
            }
        }
        // Keeps the test from passing with every key skipped. Each of the eight prefixes matches
        // at least its own value under three IDs, 8 * 3 = 24.
        EXPECT_GE(bounded, 24);
    }
    // The fills of an ascending field and the suffix, byte by byte.
    const TKeyLayout &layout = LayoutOf({.Fields = {CodeField}, .Descending = {true}, .Unique = false});
    std::vector<uint8_t> key(layout.KeySize(), 0x55);
    layout.FillLow(key.data(), 0);
    // In a descending field the highest bytes come first, so the low fill writes 255 there. The
    // record ID ascends even in this index, so its four low bytes are 0.
    EXPECT_EQ(key, (std::vector<uint8_t>{255, 255, 255, 255, 255, 0, 0, 0, 0}));
    // Starts inside the field: the first three bytes keep the 255 of the fill before, bytes 3 and
    // 4 become 0 and the suffix 255.
    layout.FillHigh(key.data(), 3);
    EXPECT_EQ(key, (std::vector<uint8_t>{255, 255, 255, 0, 0, 255, 255, 255, 255}));
}

TEST_F(KeyLayoutTest, CompareLengthCountsWholeFieldsAndAPartOfTheNext) {
    const TKeyLayout &layout = LayoutOf({.Fields = {NameField, CodeField}, .Unique = false});
    EXPECT_EQ(layout.CompareLength(0), 0);
    EXPECT_EQ(layout.CompareLength(0, 5), 6);
    // A partial length beyond the field is cut to its full 22 bytes and does not run into the next
    // field.
    EXPECT_EQ(layout.CompareLength(0, 500), 22);
    EXPECT_EQ(layout.CompareLength(1), 22);
    // 22 bytes of Name, the presence byte of Code and two of its value bytes.
    EXPECT_EQ(layout.CompareLength(1, 2), 25);
    EXPECT_EQ(layout.CompareLength(2), 27);
    // A count above the two fields stops at 27, short of the 31 bytes of the key, because the
    // record ID suffix is not a field.
    EXPECT_EQ(layout.CompareLength(9), 27);
    EXPECT_EQ(layout.FieldsSize(), 27);
    EXPECT_EQ(layout.KeySize(), 31);
}

TEST_F(KeyLayoutTest, ALayoutWhoseFieldsDoNotFillItsKeyIsACorruptHeader) {
    struct Row {
        const char *Name;
        std::function<void(TIndexDefinition &)> Change;
    };
    // The two fields need 22 + 5 = 27 bytes, so a size of 28 or 26 does not add up. The other rows
    // leave the size alone and spoil the field list it has to agree with.
    const Row rows[] = {
        {"key size one more", [](TIndexDefinition &D) { ++D.KeySize; }},
        {"key size one less", [](TIndexDefinition &D) { --D.KeySize; }},
        {"no such field", [](TIndexDefinition &D) { D.KeyFields[0] = 40; }},
        {"field number 0", [](TIndexDefinition &D) { D.KeyFields[0] = 0; }},
        {"no key fields", [](TIndexDefinition &D) { D.KeyFieldCount = 0; }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        // A new table for each row, since Change damages the definition in place and would
        // otherwise spoil the next row as well.
        LayoutOf({.Fields = {NameField, CodeField}});
        // The failed load leaves no part of the layout loaded before it.
        TKeyLayout layout;
        layout.Load(Table(), PrimaryIndexPos);
        ASSERT_FALSE(layout.IsEmpty());
        row.Change(Table().IndexFile().GetIndexDefinition(1));
        EXPECT_EQ(ErrorOf([&] { layout.Load(Table(), 1); }), DUVUZO_HEADERCORRUPT);
        EXPECT_TRUE(layout.IsEmpty());
    }
    TKeyLayout none;
    none.Load(Table(), PrimaryIndexPos);
    // Asking for no index is not an error: it clears the layout that was loaded before.
    none.Load(Table(), NoIndexPos);
    EXPECT_TRUE(none.IsEmpty());
}

// A cursor loads its layouts again and again into the same object as it
// switches indexes: each load must leave exactly what a fresh load of that
// index gives, nothing of a wider, descending or non-unique index loaded
// before it, whether that load worked or failed.
TEST_F(KeyLayoutTest, ALayoutLoadedOverAnotherIsTheIndexsOwn) {
    MakeTreeTable(
        "reloads",
        {.PageSize = 4096,
         .NameLength = 20,
         .LocaleID = 1046,
         .Indexes = {IndexShape{.Fields = {CodeField}},
                     IndexShape{.Fields = {NameField, CodeField}, .Descending = {true, true}, .Unique = false},
                     IndexShape{.Fields = {NameField}, .CaseInsensitive = true},
                     IndexShape{.Fields = {CodeField, NameField}, .Descending = {false, true}}}},
        1);
    // Four shapes are listed but the count is 3: the primary index at position 0 is left out, so
    // this is also the last valid position.
    const int32_t last = Table().IndexCount();
    ASSERT_EQ(last, 3);
    auto expectSame = [](const TKeyLayout &A, const TKeyLayout &B) {
        EXPECT_EQ(A.IndexPos(), B.IndexPos());
        EXPECT_EQ(A.IndexName(), B.IndexName());
        EXPECT_EQ(A.KeySize(), B.KeySize());
        EXPECT_EQ(A.KeyFieldCount(), B.KeyFieldCount());
        EXPECT_EQ(A.FieldsSize(), B.FieldsSize());
        EXPECT_EQ(A.KeyDescending(), B.KeyDescending());
        EXPECT_EQ(A.KeyUnique(), B.KeyUnique());
        EXPECT_EQ(A.KeyCaseInsensitive(), B.KeyCaseInsensitive());
        EXPECT_EQ(A.LocaleID(), B.LocaleID());
        EXPECT_EQ(A.IsEmpty(), B.IsEmpty());
        // Goes through every slot and not just the fields in use, because a slot left over from a
        // wider index lies beyond the new field count.
        for (int32_t i = 0; i < int32_t(MaxKeyFields); ++i) {
            SCOPED_TRACE("key field " + std::to_string(i));
            EXPECT_EQ(A.KeyField(i), B.KeyField(i));
            EXPECT_EQ(A.KeyFieldDefinition(i), B.KeyFieldDefinition(i));
            EXPECT_EQ(A.KeyDescendingField(i), B.KeyDescendingField(i));
            EXPECT_EQ(A.KeyFieldOffset(i), B.KeyFieldOffset(i));
        }
        // Keys compare alike, which the bytewise shortcut decides.
        uint8_t low[64] = {}, high[64] = {};
        // The first byte says that a value is present and 0x80 is the first byte of that value.
        // The 64 bytes compared are the size of the buffers, not of a key: the widest key here has
        // 31, and an empty layout is compared in the same way.
        high[0] = 1;
        high[1] = 0x80;
        EXPECT_EQ(A.CompareKeys(low, high, 64), B.CompareKeys(low, high, 64));
    };
    // Steps from the widest index, descending and not unique, to the 5-byte primary one, from two
    // fields to one, and through no index at all and back, so that leftovers of each kind would
    // have somewhere to show.
    const int32_t order[] = {1, 0, 3, 2, NoIndexPos, 1, 3, 1, 0, 2};
    TKeyLayout reused;
    for (const int32_t pos : order) {
        SCOPED_TRACE("index " + std::to_string(pos));
        reused.Load(Table(), pos);
        TKeyLayout fresh;
        fresh.Load(Table(), pos);
        expectSame(reused, fresh);
    }
    // A load that fails over a loaded layout leaves it as empty as a fresh
    // one; the next good load is whole again.
    reused.Load(Table(), 1);
    // Kept so that the definition can be put back. One byte more than the 22 that index 2 needs is
    // enough to make its load fail.
    const uint16_t keySize = Table().GetIndexDefinition(2).KeySize;
    Table().IndexFile().GetIndexDefinition(2).KeySize = uint16_t(keySize + 1);
    EXPECT_EQ(ErrorOf([&] { reused.Load(Table(), 2); }), DUVUZO_HEADERCORRUPT);
    Table().IndexFile().GetIndexDefinition(2).KeySize = keySize;
    // A layout that was never loaded is the measure, so the failed load must have cleared
    // everything index 1 had set, not just the fields that IsEmpty looks at.
    expectSame(reused, TKeyLayout());
    reused.Load(Table(), 3);
    TKeyLayout fresh;
    fresh.Load(Table(), 3);
    expectSame(reused, fresh);
}

} // namespace
} // namespace engine::testing
