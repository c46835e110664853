/*
 * Covers a string list in its unsorted and sorted forms, as name=value pairs, and as text with
 * line breaks or files. Look-ups go through a comparison that ignores case by default and can be
 * made case-sensitive or overridden in a derived list. Sorting and searching share that
 * comparison, so a change to it affects the order of the items as well as what counts as a
 * duplicate.
 */
#include "platform/rtl/string_list.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

namespace {

// Copies the list into a vector so that order and content can be compared in one expectation.
std::vector<std::string> Items(const rtl::TStringList &list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list[i]);
    return out;
}

TEST(StringList, UnsortedKeepsOrderAndFindsIgnoringCase) {
    rtl::TStringList list;
    list.Add("beta");
    list.Add("Alpha");
    list.Insert(0, "gamma");
    list.Add("beta");
    EXPECT_EQ(Items(list), (std::vector<std::string>{"gamma", "beta", "Alpha", "beta"}));
    EXPECT_EQ(list.IndexOf("ALPHA"), 2);
    // The literal is split because a following letter a would otherwise be read as another digit
    // of the hex escape.
    EXPECT_EQ(list.IndexOf("\xC7"
                           "a"),
              -1);
    list.Add("\xE7"
             "a"); // ça
    // C7 and E7 are the capital and small c with cedilla in Windows-1252, so case is ignored
    // beyond ASCII too.
    EXPECT_EQ(list.IndexOf("\xC7"
                           "A"),
              4);
    list.SetCaseSensitive(true);
    EXPECT_EQ(list.IndexOf("ALPHA"), -1);
    // Swapping items 0 and 2 gives Alpha, beta, gamma, beta, ça; deleting index 1 then removes the
    // first beta. Four items remain, so index 4 is already out of range below.
    list.Exchange(0, 2);
    list.Delete(1);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"Alpha", "gamma", "beta",
                                                     "\xE7"
                                                     "a"}));
    EXPECT_THROW(list.Delete(4), rtl::EStringListError);
    EXPECT_THROW(list.Strings(-1), rtl::EStringListError);
    EXPECT_THROW(list.Insert(5, "x"), rtl::EStringListError);
}

TEST(StringList, SortedListsAndDuplicates) {
    struct Case {
        rtl::TDuplicates policy;
        std::vector<std::string> expected;
    } cases[] = {
        {rtl::TDuplicates::dupIgnore, {"a", "B", "c"}},
        {rtl::TDuplicates::dupAccept, {"a", "B", "b", "c"}},
    };
    // B and b compare equal here. Ignoring duplicates drops the later b, while accepting them
    // places it after B.
    for (const auto &c : cases) {
        rtl::TStringList list;
        list.SetSorted(true);
        list.SetDuplicates(c.policy);
        for (const char *s : {"c", "B", "a", "b"})
            list.Add(s);
        EXPECT_EQ(Items(list), c.expected);
        int index;
        EXPECT_TRUE(list.Find("b", index));
        EXPECT_EQ(index, 1); // the first equal item
        EXPECT_FALSE(list.Find("bb", index));
        // A failed Find still sets the index, to the place where the text would belong: 2 in the
        // three-item list and 3 in the four-item one.
        EXPECT_EQ(index, static_cast<int>(c.expected.size()) - 1); // before "c"
        // Writing at a chosen position could break the order, so a sorted list refuses both calls.
        EXPECT_THROW(list.Insert(0, "x"), rtl::EStringListError);
        EXPECT_THROW(list.Put(0, "x"), rtl::EStringListError);
    }
    rtl::TStringList strict;
    strict.SetSorted(true);
    strict.SetDuplicates(rtl::TDuplicates::dupError);
    strict.Add("x");
    EXPECT_THROW(strict.Add("X"), rtl::EStringListError);
    EXPECT_EQ(strict.Count(), 1);

    // Sorting an existing list, then case-sensitive order puts capitals first.
    rtl::TStringList later;
    later.SetText("b\na\nC\n");
    later.SetSorted(true);
    EXPECT_EQ(Items(later), (std::vector<std::string>{"a", "b", "C"}));
    // Changing the case rule on a sorted list reorders it at once; otherwise later searches would
    // run on an order that no longer fits the comparison.
    later.SetCaseSensitive(true);
    EXPECT_EQ(Items(later), (std::vector<std::string>{"C", "a", "b"}));

    // A list sorted after it was filled keeps its duplicates; look-ups still
    // land on the first of them, whatever the duplicates policy.
    for (auto policy : {rtl::TDuplicates::dupIgnore, rtl::TDuplicates::dupError, rtl::TDuplicates::dupAccept}) {
        rtl::TStringList filled;
        // Sorted, this gives a, five times b1, c, d, e. The middle item, index 4, is also a b1, so
        // a search that stopped at its first hit would miss index 1.
        filled.SetText("b1\nb1\na\nb1\nb1\nc\nb1\nd\ne\n");
        filled.SetDuplicates(policy);
        filled.SetSorted(true);
        int index = -1;
        EXPECT_TRUE(filled.Find("B1", index));
        EXPECT_EQ(index, 1);
        EXPECT_EQ(filled.IndexOf("b1"), 1);
    }
}

// A list that compares by length only: derived lists replace the comparison.
class ByLength : public rtl::TStringList {
public:
    // The sign of the length difference sets the order and zero means equal, which is why looking
    // up xx finds bb.
    int CompareStrings(std::string_view a, std::string_view b) const override {
        return static_cast<int>(a.size()) - static_cast<int>(b.size());
    }
};

TEST(StringList, DerivedComparisonDrivesSortAndFind) {
    ByLength list;
    list.SetSorted(true);
    for (const char *s : {"ccc", "a", "bb"})
        list.Add(s);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "bb", "ccc"}));
    int index;
    EXPECT_TRUE(list.Find("xx", index));
    EXPECT_EQ(index, 1);
}

TEST(StringList, NameValuePairs) {
    rtl::TStringList list;
    // The name ends at the first equals sign, so URL keeps a=b as its value. A line without the
    // sign has neither name nor value and is not found by IndexOfName.
    list.SetText("Host=localhost\r\nPort=211\r\nplain line\r\nempty=\r\nURL=a=b\r\n");
    EXPECT_EQ(list.Names(0), "Host");
    EXPECT_EQ(list.ValueFromIndex(4), "a=b");
    EXPECT_EQ(list.Names(2), "");
    EXPECT_EQ(list.ValueFromIndex(2), "");
    EXPECT_EQ(list.IndexOfName("port"), 1);
    EXPECT_EQ(list.IndexOfName("plain line"), -1);
    EXPECT_EQ(list.Values("PORT"), "211");
    EXPECT_EQ(list.Values("missing"), "");
    // The name is matched without regard to case, but the line is rewritten with the spelling
    // passed in.
    list.SetValue("port", "212");
    EXPECT_EQ(list[1], "port=212");
    // An unknown name is appended, here at index 5 after the five loaded lines.
    list.SetValue("New", "1");
    EXPECT_EQ(list[5], "New=1");
    list.SetValue("Host", "");
    EXPECT_EQ(list.IndexOfName("Host"), -1);
    EXPECT_EQ(list.Count(), 5);
}

TEST(StringList, TextLineBreaksAndFiles) {
    struct Case {
        const char *text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\n\nc", {"a", "b", "", "c"}},
        {"\r\n", {""}},
    };
    // A break ends a line rather than separating two, so a trailing one adds no empty line. A lone
    // CR, a lone LF and a CR LF pair each count as one break.
    for (const auto &c : cases) {
        rtl::TStringList list;
        list.SetText(c.text);
        EXPECT_EQ(Items(list), c.lines) << c.text;
    }
    rtl::TStringList list;
    list.SetText("one\ntwo");
    // Text ends each line, the last included, with LineBreak, whatever breaks the loaded text had.
    EXPECT_EQ(list.Text(), "one\r\ntwo\r\n");
    list.LineBreak = "\n";
    EXPECT_EQ(list.Text(), "one\ntwo\n");

    const std::string name = ::testing::TempDir() + "rtl_list_" + std::to_string(::getpid()) + ".txt";
    list.Add("tr\xEAs"); // Windows-1252 bytes pass unchanged
    list.SaveToFile(name);
    rtl::TStringList loaded;
    loaded.LoadFromFile(name);
    EXPECT_EQ(Items(loaded), Items(list));
    std::remove(name.c_str());
    EXPECT_THROW(loaded.LoadFromFile(name), rtl::EFOpenError);
    EXPECT_EQ(loaded.Count(), 3); // a failed load keeps the lines
}

} // namespace
