/*
 * Checks how the engine splits a text field into words for its full text index. The default stop
 * words and character sets are pinned first, then BuildWordList is run over small texts and its
 * list compared as pairs of word and number. That number is a position in the text or a count of
 * occurrences, depending on the call. The last tests put a token filter in between and replace the
 * default sets with a table's own.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/storage/data_engine.h"
#include "engine/storage/text/char_sets.h"
#include "engine/storage/text/locale_string_list.h"
#include "engine_fixture.h"

namespace engine {
namespace {

using testing::TestEngineComponent;

using Words = std::vector<std::pair<std::string, intptr_t>>;

Words Contents(const TLocaleStringList &List) {
    Words words;
    for (int i = 0; i < List.Count(); ++i)
        words.emplace_back(List.Strings(i), List.Objects(i));
    return words;
}

TEST(FullTextWords, DefaultParameters) {
    // Unsorted, the list keeps the order of adding, so the comparison also shows that the defaults
    // go in after an entry already there and do not clear it.
    TLocaleStringList stop;
    stop.SetSorted(false);
    stop.Add("KEPT");
    TCharSet space, include;
    TDataEngine::GetDefaultTextIndexParams(stop, space, include);
    const std::vector<std::string> expected = {"KEPT", "A",   "AN",   "AND",  "BE",    "FOR",  "HOW", "IN",
                                               "IS",   "IT",  "OF",   "ON",   "OR",    "THAT", "THE", "THIS",
                                               "TO",   "WAS", "WHAT", "WHEN", "WHICH", "WHY",  "WILL"};
    // Stops the test on a different count, since the loop below indexes expected by the list's
    // positions.
    ASSERT_EQ(stop.Count(), int(expected.size()));
    for (int i = 0; i < stop.Count(); ++i)
        EXPECT_EQ(stop.Strings(i), expected[size_t(i)]);

    std::string spaces;
    for (int c = 1; c <= 32; ++c)
        spaces += char(c);
    spaces += "*+,-./:;<=>\\`";
    EXPECT_EQ(CharSetToString(space), spaces);
    // Written in ascending character code, as CharSetToString gives the set back; 255 stays out,
    // which the last loop checks.
    std::string word = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
    for (int c = 128; c <= 254; ++c)
        word += char(c);
    EXPECT_EQ(CharSetToString(include), word);
    EXPECT_EQ(space, TDataEngine::GetDefaultTextIndexSpaceChars());
    EXPECT_EQ(include, TDataEngine::GetDefaultTextIndexIncludeChars());
    EXPECT_FALSE(space.Contains(0));
    // Characters in neither set are dropped without ending the word: with these defaults "fox's"
    // becomes "foxs".
    for (unsigned char c : {'!', '\'', '(', ')', '?', '\0', '\x7f', '\xff'})
        EXPECT_FALSE(space.Contains(c) || include.Contains(c)) << int(c);
}

// Expected pairs each word with its zero-based position in Text, or with its count when
// Occurrences is set.
struct WordCase {
    const char *Name;
    std::string Text;
    bool Occurrences;
    bool PartialWords;
    Words Expected;
};

// Without occurrences the list keeps each word where it stands (an unsorted
// list that accepts repeats); with them, a sorted list that ignores repeats
// counts them.
TEST(FullTextWords, BuildWordList) {
    // Ten characters over the 60 kept. The rest is skipped and does not start a second word, so
    // "end" stands at 71, after 70 letters and a blank.
    const std::string seventy(70, 'w');
    std::string many;
    // 70,000 repeats go past 65,535, where the count must stay instead of wrapping round.
    for (int i = 0; i < 70000; ++i)
        many += "a ";
    const WordCase cases[] = {
        {"positions of the first kept characters",
         "The quick, brown fox's den",
         false,
         false,
         {{"The", 0}, {"quick", 4}, {"brown", 11}, {"foxs", 17}, {"den", 23}}},
        {"stop words stay", "the end of it", false, false, {{"the", 0}, {"end", 4}, {"of", 8}, {"it", 11}}},
        {"a word starting with a dropped character", "'abc' (x)", false, false, {{"abc", 1}, {"x", 7}}},
        {"every default separator",
         "a*b+c,d-e.f/g:h;i<j=k>l\\m`n\to\np",
         false,
         false,
         {{"a", 0},
          {"b", 2},
          {"c", 4},
          {"d", 6},
          {"e", 8},
          {"f", 10},
          {"g", 12},
          {"h", 14},
          {"i", 16},
          {"j", 18},
          {"k", 20},
          {"l", 22},
          {"m", 24},
          {"n", 26},
          {"o", 28},
          {"p", 30}}},
        {"accented letters are word characters", "caf\xe9 na\xefve", false, false, {{"caf\xe9", 0}, {"na\xefve", 5}}},
        {"a partial word keeps its star", "data* base", false, true, {{"data*", 0}, {"base", 6}}},
        {"without partial words a star separates", "data* da*ta", false, false, {{"data", 0}, {"da", 6}, {"ta", 9}}},
        {"a star inside a partial word", "da*ta", false, true, {{"da*ta", 0}}},
        {"a long word is cut at 60 characters",
         seventy + " end",
         false,
         false,
         {{std::string(60, 'w'), 0}, {"end", 71}}},
        {"nothing but separators", " ,.;- ", false, false, {}},
        {"no text", "", false, false, {}},
        {"occurrences", "a b a", true, false, {{"a", 2}, {"b", 1}}},
        {"occurrences ignore case in the sorted list", "Casa casa CASA lar", true, false, {{"Casa", 3}, {"lar", 1}}},
        {"occurrences stop counting at 65,535", many + "b", true, false, {{"a", 65535}, {"b", 1}}},
    };
    TestEngineComponent component;
    for (const WordCase &c : cases) {
        TLocaleStringList list;
        // Positions need every repeat in text order, so sorting is turned off and duplicates
        // accepted before anything is added.
        if (!c.Occurrences) {
            list.SetSorted(false);
            list.SetDuplicates(dupAccept);
        }
        // No case expects this entry, so BuildWordList has to empty the list before filling it.
        list.Add("left over");
        component.Engine().BuildWordList("items", "Notes", c.Text, list, TDataEngine::GetDefaultTextIndexSpaceChars(),
                                         TDataEngine::GetDefaultTextIndexIncludeChars(), c.Occurrences, c.PartialWords);
        EXPECT_EQ(Contents(list), c.Expected) << c.Name;
    }
}

TEST(FullTextWords, TokenFilterDecidesOnACopy) {
    TestEngineComponent component;
    TDataEngine &engine = component.Engine();
    std::vector<std::string> seen;
    engine.SetTextIndexTokenFilterCallback(0, [&](TCallbackClientData, const std::string &Table,
                                                  const std::string &Field, std::string &Token, bool &Include) {
        seen.push_back(Table + "." + Field + ":" + Token);
        Include = Token != "the";
        // Token comes by reference, yet the list must still hold "cat" and "hat": only Include has
        // a say in the result.
        Token = "CHANGED";
    });
    TLocaleStringList list;
    list.SetSorted(false);
    engine.BuildWordList("items", "Notes", "the cat the hat", list, TDataEngine::GetDefaultTextIndexSpaceChars(),
                         TDataEngine::GetDefaultTextIndexIncludeChars(), false, false);
    // Refused words still take up their place: "hat" is at 12, counted in the whole text.
    EXPECT_EQ(Contents(list), (Words{{"cat", 4}, {"hat", 12}}));
    // The filter is asked for each word as it occurs, so the repeated "the" counts twice.
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], "items.Notes:the");
}

TEST(FullTextWords, TableSetsOfItsOwn) {
    TestEngineComponent component;
    TCharSet space = StringToCharSet(" |");
    TCharSet include = StringToCharSet("abc-");
    TLocaleStringList list;
    list.SetSorted(false);
    component.Engine().BuildWordList("t", "f", "ab-c|x a.b", list, space, include, false, false);
    // The "x" is in neither set and leaves no empty word behind; the dot is dropped too, joining
    // "a.b" into "ab" at 7, where its first letter stands.
    EXPECT_EQ(Contents(list), (Words{{"ab-c", 0}, {"ab", 7}}));
}

} // namespace
} // namespace engine
