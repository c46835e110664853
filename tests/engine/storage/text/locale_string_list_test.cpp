/*
 * Checks the locale-ordered string list through its public calls: where Add places a text, what
 * the look-ups report, and how both change with the locale, the duplicate rule and the sorted
 * flag. Make fills a sorted list and Items copies it into a plain vector, so one comparison covers
 * order and content. Accented texts pass through W first, because the list holds code-page bytes
 * while the literals are UTF-8.
 */
#include "engine/storage/text/locale_string_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/encoding.h"

namespace engine {
namespace {

std::string W(const char *Utf8) {
    return rtl::Utf8ToCp1252(Utf8);
}

std::vector<std::string> Items(const TLocaleStringList &List) {
    std::vector<std::string> Result;
    for (int I = 0; I < List.Count(); ++I)
        Result.push_back(List.Strings(I));
    return Result;
}

TLocaleStringList Make(int32_t Locale, std::initializer_list<const char *> Strings) {
    TLocaleStringList List;
    List.SetLocaleID(Locale);
    for (const char *S : Strings)
        List.Add(W(S));
    return List;
}

TEST(TLocaleStringList, KeepsLocaleOrderAndIgnoresCaseDuplicates) {
    TLocaleStringList List = Make(1046, {"banana", "Ábaco", "abacate", "BANANA", "cedro", "Açaí"});
    // Accents do not count in 1046, so "Ábaco" is read as "abaco": it ties with "abacate" for four
    // letters, then o follows a. "BANANA" is dropped as a repeat of "banana".
    EXPECT_EQ(Items(List), (std::vector<std::string>{W("abacate"), W("Ábaco"), W("Açaí"), "banana", "cedro"}));
    EXPECT_EQ(List.Add("Cedro"), 4); // ignored: the index of the one already there
    EXPECT_EQ(List.Count(), 5);
    EXPECT_EQ(List.IndexOf(W("ACAI")), 2);
    EXPECT_EQ(List.IndexOf("damasco"), -1);

    // Locale 0 orders bytes of the upper-cased texts: accented letters after
    // every plain one.
    List.SetLocaleID(0);
    // Ç is 0xC7, above B at 0x42, so "AÇAÍ" follows "ABACATE"; Á is 0xC1, above C at 0x43, so
    // "ÁBACO" ends the list.
    EXPECT_EQ(Items(List), (std::vector<std::string>{W("abacate"), W("Açaí"), "banana", "cedro", W("Ábaco")}));
}

TEST(TLocaleStringList, FindGivesTheFirstMatchOrTheInsertPlace) {
    TLocaleStringList List = Make(1046, {"aa", "abc", "abd"});
    int Index = -1;
    EXPECT_TRUE(List.Find("ABC", Index));
    EXPECT_EQ(Index, 1);
    // "abca" would go between "abc" and "abd", so the miss reports 2; a text beyond the last item
    // reports the count, 3.
    EXPECT_FALSE(List.Find("abca", Index));
    EXPECT_EQ(Index, 2);
    EXPECT_FALSE(List.Find("zz", Index));
    EXPECT_EQ(Index, 3);
    EXPECT_FALSE(List.Find("", Index));
    EXPECT_EQ(Index, 0);

    TLocaleStringList Empty;
    EXPECT_FALSE(Empty.Find("x", Index));
    EXPECT_EQ(Index, 0);
}

TEST(TLocaleStringList, AcceptedDuplicatesAreFoundFromTheFirst) {
    TLocaleStringList List;
    List.SetLocaleID(1033);
    List.SetDuplicates(dupAccept);
    for (const char *S : {"b", "a", "B", "c", "b"})
        List.AddObject(S, S[0]);
    // Equal texts stay in the order they were added: b, B, b.
    EXPECT_EQ(Items(List), (std::vector<std::string>{"a", "b", "B", "b", "c"}));
    int Index = -1;
    EXPECT_TRUE(List.Find("b", Index));
    EXPECT_EQ(Index, 1);
    EXPECT_EQ(List.Objects(2), 'B');

    // The stricter rule applies to later additions: the three b texts stay, and the refused "A"
    // leaves the count at 5.
    List.SetDuplicates(dupError);
    EXPECT_THROW(List.Add("A"), EStringListError);
    EXPECT_EQ(List.Count(), 5);
}

TEST(TLocaleStringList, PartialAndPatternLookUps) {
    TLocaleStringList Patterns = Make(1046, {"abc*", "xyz"});
    int Index = -1;
    // The star belongs to the stored item; the argument is the plain text matched against it.
    EXPECT_TRUE(Patterns.FindUsingPartials("abcdef", Index));
    EXPECT_EQ(Index, 0);
    EXPECT_TRUE(Patterns.FindUsingPartials(W("ÁBC"), Index));
    EXPECT_FALSE(Patterns.Find("abcdef", Index));
    EXPECT_FALSE(Patterns.FindUsingPartials("abd", Index));
    EXPECT_TRUE(Patterns.FindUsingPartials("XYZ", Index));
    EXPECT_EQ(Index, 1);
    EXPECT_FALSE(Patterns.FindUsingPartials("xyzw", Index)); // no "*", whole texts

    TLocaleStringList Star = Make(1046, {"*"});
    EXPECT_TRUE(Star.FindUsingPartials("anything", Index));

    TLocaleStringList List = Make(1046, {"aa", "abc", "abd"});
    Index = 0;
    EXPECT_TRUE(List.FindPartial("ab", Index, 2));
    EXPECT_EQ(Index, 1);
    Index = 2; // the search starts at the given item
    EXPECT_TRUE(List.FindPartial("ab", Index, 2));
    EXPECT_EQ(Index, 2);
    Index = 0;
    EXPECT_FALSE(List.FindPartial("ab", Index, 0)); // 0: whole texts
    // A miss still moves Index to the insert place: "ab" belongs after "aa" and before "abc".
    EXPECT_EQ(Index, 1);
    Index = 5;
    // A start past the three items finds nothing and leaves Index as it was.
    EXPECT_FALSE(List.FindPartial("ab", Index, 2));
    EXPECT_EQ(Index, 5);
}

TEST(TLocaleStringList, UnsortedListKeepsItsOrder) {
    TLocaleStringList List;
    List.SetSorted(false);
    List.Add("c");
    List.Add("a");
    List.Insert(1, "b");
    // Kept although "a" is there: the unsorted list does not drop repeats.
    List.Add("A");
    EXPECT_EQ(Items(List), (std::vector<std::string>{"c", "b", "a", "A"}));
    // The search ignores case, so "a" at 2 answers before "A" at 3.
    EXPECT_EQ(List.IndexOf("A"), 2);
    List.SetSorted(true);
    EXPECT_EQ(Items(List), (std::vector<std::string>{"a", "A", "b", "c"}));
    // A sorted list decides positions itself, so Insert is refused.
    EXPECT_THROW(List.Insert(0, "x"), EStringListError);
    EXPECT_THROW(List.Strings(4), EStringListError);
    List.Delete(0);
    EXPECT_EQ(Items(List), (std::vector<std::string>{"A", "b", "c"}));
    EXPECT_EQ(LocaleListCompare(List, 0, 1), -1);
    EXPECT_EQ(LocaleListCompare(List, 2, 1), 1);
}

TEST(LocaleStringListsEqual, ComparesItemByItemIgnoringCase) {
    TLocaleStringList A = Make(1046, {"ação", "beta"});
    TLocaleStringList B = Make(1046, {"ACAO", "Beta"});
    TLocaleStringList C = Make(1046, {"acao"});
    EXPECT_TRUE(LocaleStringListsEqual(1046, nullptr, nullptr));
    EXPECT_FALSE(LocaleStringListsEqual(1046, &A, nullptr));
    EXPECT_FALSE(LocaleStringListsEqual(1046, nullptr, &A));
    EXPECT_TRUE(LocaleStringListsEqual(1046, &A, &B));
    EXPECT_FALSE(LocaleStringListsEqual(0, &A, &B)); // bytes: ç is not C
    EXPECT_FALSE(LocaleStringListsEqual(1046, &A, &C));
}

} // namespace
} // namespace engine
