// The full-text index kept by appends, modifies and deletes, and TEXTSEARCH
// and TEXTOCCURS evaluated on values and answered from the index.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "blob_fixture.h"
#include "engine/cursors/filter.h"
#include "filter_fixture.h"
#include "text_index_fixture.h"

namespace engine::testing {
namespace {

using TextIndex = TextIndexTest;

// Reduces the keys to the words of one field of one record. The result is ordered by plain bytes,
// not by the locale, so a test can compare it with literals and accents count.
std::set<std::string> WordsOf(const TextKeys &Keys, int32_t Number, uint16_t Field) {
    std::set<std::string> words;
    for (const TextKey &key : Keys)
        if (std::get<3>(key) == Number && std::get<0>(key) == Field)
            words.insert(std::get<1>(key));
    return words;
}

// Edits the record in place with the row's values. A row without a Body leaves the memo alone, and
// NewID, when given, replaces the record's ID.
void Modify(TextIndexTest &Test, TDataCursor &Cursor, int32_t Number, const TextRow &Row,
            std::optional<int32_t> NewID = std::nullopt) {
    std::vector<uint8_t> buffer = Test.Edit(Cursor, Number);
    Test.FillText(Cursor, buffer, Row);
    // Raised only when the caller brings an ID of its own, and lowered after the modify so that
    // later changes on this cursor run as usual.
    Cursor.SetSuppressRecordIDs(NewID.has_value());
    if (NewID)
        TDataCursor::PutRecordID(buffer.data(), *NewID);
    Cursor.ModifyRecord(buffer.data(), true, false, false);
    Cursor.SetSuppressRecordIDs(false);
}

void Remove(TextIndexTest &Test, TDataCursor &Cursor, int32_t Number) {
    std::vector<uint8_t> buffer = Test.Current(Cursor, Number);
    Cursor.DeleteRecord(buffer.data(), false);
}

// The index as the records say, a sound tree and every record verified.
void ExpectIndexOfRecords(TDataCursor &Cursor) {
    const TextKeys held = TextIndexTest::IndexKeys(Cursor);
    const TextKeys wanted = TextIndexTest::ExpectedKeys(Cursor);
    // Keys count as the same when neither sorts before the other. Plain equality would be too
    // strict: a record with two spellings of one word under the locale has one key, and the index
    // and the expected set may each have kept a different spelling.
    const auto same = [&](const TextKey &A, const TextKey &B) {
        return !held.key_comp()(A, B) && !held.key_comp()(B, A);
    };
    // Equal needs both ends, so that a missing or an extra key at the tail fails too.
    EXPECT_TRUE(std::equal(held.begin(), held.end(), wanted.begin(), wanted.end(), same))
        << ::testing::PrintToString(held) << "\n"
        << ::testing::PrintToString(wanted);
    EXPECT_EQ(TextIndexTest::TreeFault(Cursor), "");
    for (int32_t number = 1; number <= Cursor.PhysicalRecordsUsed(); ++number) {
        std::vector<uint8_t> slot = SlotCopy(Cursor, number);
        // A deleted slot has no words to verify.
        if (slot[RecordStatusOffset] != rsDeleted) {
            EXPECT_TRUE(Cursor.VerifyTextIndexKeys(slot.data(), number)) << "record " << number;
        }
    }
}

// Follows two records through the ways a value can change: text to other text, NULL to text, text
// to NULL, and deletion. WordsOf checks the words named in the test, and ExpectIndexOfRecords the
// whole index.
TEST_F(TextIndex, KeysFollowAppendsModifiesAndDeletes) {
    MakeTexts(1046);
    TDataCursor &cursor = OpenTexts();
    // "Red" and "red" differ in case alone and must give one key, while "the" in the memo must
    // give none.
    const int32_t one = AppendText(cursor, {.Code = 1, .Title = "Red red apple", .Body = "the red green"});
    const int32_t two = AppendText(cursor, {.Code = 2, .Title = std::nullopt, .Body = "Ma\xE7\xE3 verde"});
    TextKeys keys = IndexKeys(cursor);
    // A word twice in a value has one key; stop words have none.
    EXPECT_EQ(WordsOf(keys, one, TextTitle), (std::set<std::string>{"APPLE", "RED"}));
    EXPECT_EQ(WordsOf(keys, one, TextBody), (std::set<std::string>{"GREEN", "RED"}));
    EXPECT_EQ(WordsOf(keys, two, TextBody), (std::set<std::string>{"MA\xC7\xC3", "VERDE"}));
    ExpectIndexOfRecords(cursor);

    // red green -> green blue: red goes, blue comes, green stays.
    Modify(*this, cursor, one, {.Code = 1, .Title = "Red red apple", .Body = "green blue"});
    EXPECT_EQ(WordsOf(IndexKeys(cursor), one, TextBody), (std::set<std::string>{"BLUE", "GREEN"}));
    // NULL -> text and text -> NULL.
    Modify(*this, cursor, two, {.Code = 2, .Title = "nova fruta"});
    EXPECT_EQ(WordsOf(IndexKeys(cursor), two, TextTitle), (std::set<std::string>{"FRUTA", "NOVA"}));
    Modify(*this, cursor, one, {.Code = 1, .Title = std::nullopt});
    EXPECT_TRUE(WordsOf(IndexKeys(cursor), one, TextTitle).empty());
    ExpectIndexOfRecords(cursor);

    // A memo set NULL without a new value takes its words along.
    std::vector<uint8_t> buffer = Edit(cursor, two);
    // Goes past Modify, because a row without a Body would leave the memo untouched and could not
    // set it to NULL.
    cursor.PutField(TextBody, buffer.data(), nullptr);
    cursor.ModifyRecord(buffer.data(), true, false, false);
    EXPECT_TRUE(WordsOf(IndexKeys(cursor), two, TextBody).empty());
    ExpectIndexOfRecords(cursor);

    Remove(*this, cursor, two);
    // The keys are read again after the delete; the set taken earlier is a copy and does not
    // follow the index.
    keys = IndexKeys(cursor);
    EXPECT_TRUE(WordsOf(keys, two, TextTitle).empty());
    EXPECT_TRUE(WordsOf(keys, two, TextBody).empty());
    ExpectIndexOfRecords(cursor);
}

TEST_F(TextIndex, WordsLongerThanSixtyCharactersKeepTheirFirstSixty) {
    MakeTexts(0);
    TDataCursor &cursor = OpenTexts();
    // 75 letters and the "a " before them stay within the 120 characters of Title, so it is the
    // index and not the field that cuts the word. The "a" is expected to leave no key.
    const std::string longWord(75, 'x');
    const int32_t number = AppendText(cursor, {.Code = 1, .Title = "a " + longWord});
    EXPECT_EQ(WordsOf(IndexKeys(cursor), number, TextTitle), (std::set<std::string>{std::string(60, 'X')}));
}

// A modify that gives the record another ID moves every word to the new ID,
// the unchanged memo's too; deleting with the new ID's keys would miss.
TEST_F(TextIndex, ARecordWhoseIDChangesKeepsItsWordsUnderTheNewID) {
    MakeTexts(0);
    TDataCursor &cursor = OpenTexts();
    const int32_t number = AppendText(cursor, {.Code = 1, .Title = "alpha beta", .Body = "gamma"});
    // The row has no Body, so "gamma" stays the same while its key still has to move to ID 500.
    // "beta" is also in both titles and must move as well.
    Modify(*this, cursor, number, {.Code = 1, .Title = "beta delta"}, 500);
    const TextKeys keys = IndexKeys(cursor);
    // The table holds one record, so a key with another ID would be one left behind by the modify.
    for (const TextKey &key : keys)
        EXPECT_EQ(std::get<2>(key), 500);
    EXPECT_EQ(WordsOf(keys, number, TextTitle), (std::set<std::string>{"BETA", "DELTA"}));
    EXPECT_EQ(WordsOf(keys, number, TextBody), (std::set<std::string>{"GAMMA"}));
    ExpectIndexOfRecords(cursor);
}

// A change of the first field alone reports a changed index, so that the
// index header is written, whatever the later fields report.
TEST_F(TextIndex, AnUpdateReportsAChangeOfAnyField) {
    MakeTexts(0);
    TDataCursor &cursor = OpenTexts();
    const int32_t number = AppendText(cursor, {.Code = 1, .Title = "old words", .Body = "memo"});
    // Two copies of the stored record, one of them with a new title, stand in for the record
    // before and after a modify.
    std::vector<uint8_t> old = Current(cursor, number);
    std::vector<uint8_t> changed = old;
    cursor.PutField(TextTitle, changed.data(), "new words");
    // The index is changed here without ModifyRecord around it, so the test takes the table's
    // write lock itself.
    cursor.WriteLockTable();
    // "old" gives way to "new" in Title while the memo is the same on both sides. The result must
    // be true even though the last field looked at has nothing to change.
    EXPECT_TRUE(cursor.UpdateTextIndexKeys(changed.data(), old.data(), number));
    // The same buffer as new and old record leaves nothing to add or remove, so no change may be
    // reported.
    EXPECT_FALSE(cursor.UpdateTextIndexKeys(changed.data(), changed.data(), number));
    cursor.WriteUnlockTable();
    cursor.FreeBuffers(false, true, true);
}

// Applies 60 random appends, modifies and deletes for each seed and checks the whole index after
// each one. Both sides come from the table itself, so the test keeps no copy of the texts, just
// the numbers of the live records.
TEST_F(TextIndex, ModelOfRandomChanges) {
    // Mixes stop words, upper and lower case, spellings that differ by an accent and a word with
    // an underscore, so that equal and nearly equal words often meet in one value.
    const char *const vocabulary[] = {"red",
                                      "Green",
                                      "BLUE",
                                      "the",
                                      "and",
                                      "ma\xE7\xE3",
                                      "a\xE7\xFA"
                                      "car",
                                      "caf\xE9",
                                      "CAF\xC9",
                                      "cafe",
                                      "p\xE3o",
                                      "Leite",
                                      "x_y",
                                      "is"};
    // Fixed seeds make a failing step come back on the next run. The table is created anew for
    // each of them.
    for (uint32_t seed : {11u, 29u}) {
        SCOPED_TRACE(seed);
        MakeTexts(1046);
        TDataCursor &cursor = OpenKept("textos");
        std::mt19937 random(seed);
        auto text = [&]() {
            std::string s;
            // Between 0 and 5 words, so empty texts occur too.
            const int words = int(random() % 6);
            for (int i = 0; i < words; ++i) {
                if (!s.empty())
                    s += random() % 4 == 0 ? ", " : " ";
                // About one word in twelve has 61 to 70 equal letters, just past the 60 the index
                // keeps. With three letters to choose from, long words of different lengths often
                // end up as the same key.
                if (random() % 12 == 0)
                    s += std::string(61 + random() % 10, char('a' + random() % 3));
                else
                    s += vocabulary[random() % std::size(vocabulary)];
            }
            return s;
        };
        // A quarter of the titles are NULL. The others are cut to 119 characters, which may fall
        // in the middle of a word.
        auto title = [&]() -> std::optional<std::string> {
            if (random() % 4 == 0)
                return std::nullopt;
            return text().substr(0, TextTitleLength - 1);
        };
        // Numbers of the records that exist, from which modifies and deletes pick their target.
        std::vector<int32_t> live;
        // Both counters only go up, so a code is never used twice in the primary index and an ID
        // given by a modify is never given again.
        int32_t code = 0, nextID = 10000;
        for (int step = 0; step < 60; ++step) {
            const uint32_t choice = random() % 10;
            // Of ten draws four append, four modify and two delete, so the table tends to grow.
            // With no live record the step always appends, since the other two need a target.
            if (live.empty() || choice < 4) {
                TextRow row{.Code = ++code, .Title = title()};
                if (random() % 3 != 0)
                    row.Body = text();
                live.push_back(AppendText(cursor, row));
            } else if (choice < 8) {
                const int32_t number = live[random() % live.size()];
                TextRow row{.Code = ++code, .Title = title()};
                // Half of the modifies leave the memo alone, which covers words that must survive
                // a change of the other field.
                if (random() % 2 == 0)
                    row.Body = text();
                // One modify in four also changes the ID, which has to move the words of unchanged
                // fields as well.
                std::optional<int32_t> id;
                if (random() % 4 == 0)
                    id = ++nextID;
                Modify(*this, cursor, number, row, id);
            } else {
                const size_t at = random() % live.size();
                Remove(*this, cursor, live[at]);
                live.erase(live.begin() + long(at));
            }
            ExpectIndexOfRecords(cursor);
            // Stops at the first bad step, since the later ones would work on an index already
            // known to be wrong.
            if (HasFailure())
                return;
        }
        // Closed before the next seed creates the table again under the same name.
        cursor.CloseCursor(false);
    }
}

TEST_F(TextIndex, TextSearchAndTextOccursOfAValue) {
    MakeTexts(1046);
    TDataCursor &cursor = OpenTexts();
    // Found is the expected answer of TextSearch and Occurs the expected count of TextOccurs for
    // the same pair of texts.
    struct Case {
        const char *Value;
        const char *Search;
        bool Found;
        int32_t Occurs;
    };
    // Search words are joined by AND, but occurrences are added up: "GREEN greet" counts 2 + 1 =
    // 3, while "green blue" is not found and still counts the two "green". "gree*" counts each
    // word it begins, here all three.
    const Case cases[] = {
        {"green greet green", "gree*", true, 3},
        {"green greet green", "green", true, 2},
        {"green greet green", "GREEN greet", true, 3},
        {"green greet green", "green blue", false, 2},
        // Stop words are ignored, alone they match everything.
        {"green", "the green", true, 1},
        {"green", "the and", true, 0},
        {"", "the", true, 0},
        {"", "", true, 0},
        // A prefix word is never a stop word.
        {"theatre", "the*", true, 1},
        {"green", "the*", false, 0},
        {"ma\xE7\xE3 verde", "MA\xC7\xC3", true, 1},
        {"ma\xE7\xE3 verde", "ver*", true, 1},
        // A lone "*" compares as a whole word.
        {"green", "*", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.Value) + " / " + c.Search);
        const auto length = static_cast<int32_t>(std::strlen(c.Value));
        const auto search = static_cast<int32_t>(std::strlen(c.Search));
        // The value is passed as an argument and no record is ever appended, so the field number
        // and name say which field the text is to be treated as.
        EXPECT_EQ(cursor.TextSearch(TextTitle, "Title", length, c.Value, search, c.Search), c.Found);
        EXPECT_EQ(cursor.TextOccurs(TextTitle, "Title", length, c.Value, search, c.Search), c.Occurs);
    }
}

// The filter's rows against each live record's evaluation.
std::vector<int32_t> Evaluated(TDataCursor &Cursor, uint16_t Field, const std::string &Search, bool Match) {
    std::vector<int32_t> numbers;
    const std::string name = Cursor.GetPhysicalFieldDefinition(Field)->FieldName;
    for (int32_t number = 1; number <= Cursor.PhysicalRecordsUsed(); ++number) {
        if (SlotCopy(Cursor, number)[RecordStatusOffset] == rsDeleted)
            continue;
        const std::string value = TextIndexTest::StoredText(Cursor, number, Field);
        // StoredText gives an empty string for NULL, so a NULL title is searched as an empty text.
        const bool found = Cursor.TextSearch(Field, name, static_cast<int32_t>(value.size()), value.c_str(),
                                             static_cast<int32_t>(Search.size()), Search.c_str());
        if (found == Match)
            numbers.push_back(number);
    }
    return numbers;
}

// Doubles the quotes inside the text, as a string literal in a filter needs: it's becomes 'it''s'.
std::string Quoted(const std::string &Text) {
    std::string out = "'";
    for (char c : Text)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// Puts the same search to the filter and to Evaluated and expects the same rows. Neither side has
// a list of expected rows written down, so random texts and searches can be used freely.
TEST_F(TextIndex, SearchByTheIndexEqualsEvaluation) {
    // "leite" also begins "leiteira", and several words differ by case or accent alone, so prefix
    // and whole-word searches select different sets of records.
    const char *const vocabulary[] = {"red",
                                      "Green",
                                      "green",
                                      "GREET",
                                      "the",
                                      "and",
                                      "of",
                                      "ma\xE7\xE3",
                                      "MA\xC7\xC3",
                                      "a\xE7\xFA"
                                      "car",
                                      "caf\xE9",
                                      "cafe",
                                      "p\xE3o",
                                      "Leite",
                                      "leiteira"};
    MakeTexts(1046);
    TDataCursor &cursor = OpenTexts();
    std::mt19937 random(7);
    auto pick = [&] { return std::string(vocabulary[random() % std::size(vocabulary)]); };
    auto text = [&] {
        std::string s;
        const int words = int(random() % 5);
        for (int i = 0; i < words; ++i) {
            // About one word in ten has 62 times "l" and one of three last letters. These 63
            // characters differ only beyond the 60 that a key keeps, so the index alone cannot
            // tell them apart.
            if (random() % 10 == 0)
                s += std::string(62, 'l') + char('a' + random() % 3);
            else
                s += pick();
            s += ' ';
        }
        return s;
    };
    std::vector<int32_t> numbers;
    for (int32_t code = 1; code <= 80; ++code) {
        TextRow row{.Code = code};
        // One title in five stays NULL; the memo is always written, if sometimes with an empty
        // text.
        if (random() % 5 != 0)
            row.Title = text().substr(0, TextTitleLength - 1);
        row.Body = text();
        numbers.push_back(AppendText(cursor, row));
    }
    // Some records go, so that deleted slots are not selected.
    for (int i = 0; i < 8; ++i)
        Remove(*this, cursor, numbers[size_t(i * 9)]);

    // The edge cases come first: a lone "*", nothing but stop words, an empty search, and long
    // words and prefixes that reach past the 60 characters of a key.
    std::vector<std::string> searches = {
        "*", "the", "the and", "", "l*", std::string(62, 'l') + "*", std::string(64, 'l') + "b"};
    for (int i = 0; i < 40; ++i) {
        std::string s;
        const int words = 1 + int(random() % 3);
        for (int w = 0; w < words; ++w) {
            std::string word = pick();
            // One word in three is cut to between one letter and its full length and becomes a
            // prefix, so "the" may turn into "t*" or "the*".
            if (random() % 3 == 0)
                word = word.substr(0, 1 + random() % word.size()) + "*";
            s += (w > 0 ? " " : "") + word;
        }
        searches.push_back(s);
    }
    // A way of writing the condition, the TextSearch answer it keeps, and the optimize level it
    // must get.
    struct Form {
        const char *Suffix;
        bool Match;
        TOptimizeLevel Level;
    };
    // The three forms that ask for a match are answered in full from the index. The two that ask
    // for no match are evaluated record by record, and their rows include records whose title is
    // NULL whenever the search does not match an empty text.
    const Form forms[] = {{"", true, olFull},
                          {" = TRUE", true, olFull},
                          {" <> FALSE", true, olFull},
                          {" = FALSE", false, olNone},
                          {" <> TRUE", false, olNone}};
    // The 7 fixed and 40 random searches run on two fields in five forms, 470 filters in all.
    for (const std::string &search : searches) {
        for (uint16_t field : {TextTitle, TextBody}) {
            for (const Form &form : forms) {
                const std::string condition = "TEXTSEARCH(" + Quoted(search) + " IN " +
                                              (field == TextTitle ? "Title" : "Body") + ")" + form.Suffix;
                SCOPED_TRACE(condition);
                TFilter *filter = FilterTest::Apply(cursor, condition);
                // Checked beside the rows, because a filter that fell back to evaluation would
                // show the right rows without having used the index.
                EXPECT_EQ(filter->OptimizeLevel(), form.Level);
                EXPECT_EQ(FilterTest::Visible(cursor), Evaluated(cursor, field, search, form.Match));
                // Dropped before the next one is applied, so that each comparison sees the effect
                // of a single condition.
                cursor.DropFilter(filter);
                if (HasFailure())
                    return;
            }
        }
    }
}

TEST_F(TextIndex, TextSearchIsRatedAtNoCostAndGoesFirst) {
    MakeTexts(0);
    TDataCursor &cursor = OpenTexts();
    // Codes 1 to 20 go into a new table in order, so the record numbers expected below equal the
    // codes. Odd codes get "odd one", even ones "even one".
    for (int32_t code = 1; code <= 20; ++code)
        AppendText(cursor, {.Code = code, .Title = code % 2 ? "odd one" : "even one", .Other = "x"});
    // Not in the full-text index: evaluated.
    TFilter *other = FilterTest::Apply(cursor, "TEXTSEARCH('x' IN Other)");
    EXPECT_EQ(other->OptimizeLevel(), olNone);
    cursor.DropFilter(other);

    // Its count of 0 leaves the other condition to be evaluated over the
    // records the search selects.
    TFilter *filter = FilterTest::Apply(cursor, "Code > 4 AND TEXTSEARCH('odd' IN Title)");
    TExpToken *root = filter->FilterTokens();
    // Partial, because the index settles the search while Code > 4 still has to be evaluated.
    EXPECT_EQ(root->FOptimizeLevel, olPartial);
    ASSERT_NE(root->FLeftExpToken, nullptr);
    // The search was written second but is expected as the left operand, one level below the
    // root's left child. The cheaper side has been moved to the front.
    EXPECT_TRUE(root->FLeftExpToken->FLeftExpToken != nullptr &&
                root->FLeftExpToken->FLeftExpToken->FTokenOperator == eoTEXTSEARCH);
    EXPECT_EQ(root->FLeftExpToken->FOptimizeCost, 0);
    // The search selects the odd codes, and the comparison then takes 1 and 3 away.
    EXPECT_EQ(FilterTest::Visible(cursor), (std::vector<int32_t>{5, 7, 9, 11, 13, 15, 17, 19}));
    // Ten records hold "odd", so this 0 is a rating that puts the search first and not a count of
    // matches.
    EXPECT_EQ(cursor.GetTextSearchOptimizationCount(TextTitle, "Title", "odd"), 0);
}

// Repair takes a record's words out and builds them again from the stored
// record, its memo read from the BLOB file.
TEST_F(TextIndex, VerifyFindsMissingWordsAndRebuildPutsThemBack) {
    MakeTexts(0);
    TDataCursor &cursor = OpenTexts();
    const int32_t number = AppendText(cursor, {.Code = 1, .Title = "alpha beta", .Body = "gamma delta"});
    AppendText(cursor, {.Code = 2, .Title = "beta"});
    const TextKeys before = IndexKeys(cursor);
    // Taken before the index is touched. The steps below change keys and not the record, so this
    // copy stays a true picture of it throughout.
    std::vector<uint8_t> slot = SlotCopy(cursor, number);
    ASSERT_EQ(ChangeTable(cursor,
                          [&] {
                              cursor.SelectIndex(FullTextIndexPos);
                              // The record ID limits the removal to this record; the "beta" of the
                              // second record must stay.
                              cursor.RemoveTextWords(TextTitle, "Title", TDataCursor::GetRecordID(slot.data()), "beta");
                              return false;
                          }),
              0);
    // A single missing word has to be enough for the check to fail.
    EXPECT_FALSE(cursor.VerifyTextIndexKeys(slot.data(), number));
    ASSERT_EQ(
        ChangeTable(cursor,
                    [&] {
                        cursor.SelectIndex(FullTextIndexPos);
                        // Takes out the words the first step left, so the rebuild starts with no
                        // key of this record and has to put back those of the title and of the
                        // memo.
                        cursor.RemoveTextWords(TextTitle, "Title", TDataCursor::GetRecordID(slot.data()), "alpha");
                        cursor.RemoveTextWords(TextBody, "Body", TDataCursor::GetRecordID(slot.data()), "gamma delta");
                        cursor.RebuildTextIndexKeys(slot.data(), number);
                        return false;
                    }),
        0);
    EXPECT_TRUE(cursor.VerifyTextIndexKeys(slot.data(), number));
    // Five keys before and after: four words of the first record and the one "beta" of the second.
    // A rebuild that added a key twice or lost one would change the number.
    EXPECT_EQ(IndexKeys(cursor).size(), before.size());
    ExpectIndexOfRecords(cursor);
}

// A filter that the index answers is kept up as records change.
TEST_F(TextIndex, AFilterOnTheIndexFollowsChanges) {
    MakeTexts(0);
    TDataCursor &cursor = OpenTexts();
    const int32_t one = AppendText(cursor, {.Code = 1, .Title = "apple"});
    FilterTest::Apply(cursor, "TEXTSEARCH('apple' IN Title)");
    EXPECT_EQ(FilterTest::Visible(cursor), (std::vector<int32_t>{one}));
    // Appended while the filter is active: this title must join the visible rows and "pear" must
    // not, with no refresh in between.
    const int32_t two = AppendText(cursor, {.Code = 2, .Title = "green apple"});
    AppendText(cursor, {.Code = 3, .Title = "pear"});
    EXPECT_EQ(FilterTest::Visible(cursor), (std::vector<int32_t>{one, two}));
    Modify(*this, cursor, one, {.Code = 1, .Title = "pear"});
    // Called after the modify and before the rows are read; record one has lost "apple" and must
    // be gone from them.
    cursor.RefreshRangeAndFilters();
    EXPECT_EQ(FilterTest::Visible(cursor), (std::vector<int32_t>{two}));
    cursor.DropFilter(nullptr);

    // TEXTOCCURS has no index path: evaluated record by record.
    const int32_t three = AppendText(cursor, {.Code = 4, .Title = "green greet green"});
    // Only the new record reaches 3, with two "green" and one "greet". "green apple" gives 1 and
    // the "pear" titles 0.
    TFilter *occurs = FilterTest::Apply(cursor, "TEXTOCCURS('gree*' IN Title) = 3");
    EXPECT_EQ(occurs->OptimizeLevel(), olNone);
    EXPECT_EQ(FilterTest::Visible(cursor), (std::vector<int32_t>{three}));
}

} // namespace
} // namespace engine::testing
