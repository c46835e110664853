/*
 * Checks the catalogue of locales the engine accepts and what hangs on it: names and ids,
 * character maps, and the date, number and currency settings. The LocaleListTest fixture gives
 * each of its tests a newly populated TLocaleList, while CheckLocaleInstalled and the settings
 * functions are called without one. The last test changes settings of the whole process and
 * therefore puts the saved ones back.
 */
#include "engine/storage/text/locales.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/os/os_layer.h"
#include "engine/storage/text/locale_text.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/format_settings.h"

namespace engine {
namespace {

class LocaleListTest : public ::testing::Test {
protected:
    void SetUp() override { List.PopulateLocales(); }
    TLocaleList List;
};

TEST_F(LocaleListTest, AnsiStandardFirstThenTheOthersByName) {
    std::vector<TLocaleName> Names;
    List.GetLocaleNames(Names);
    ASSERT_GT(Names.size(), 4u);
    EXPECT_EQ(Names[0].Name, "ANSI Standard");
    EXPECT_EQ(Names[0].ID, 0);
    EXPECT_EQ(List.Items(0).ShortName(), "ANSI");
    // Starts at 2 because "ANSI Standard" at 0 stands outside the alphabet; the first pair
    // compared is 1 and 2. The strict sign also rules out two neighbours with equal names.
    for (size_t I = 2; I < Names.size(); ++I)
        EXPECT_LT(LocaleCompareStr(1033, Names[I - 1].Name, Names[I].Name, false), 0) << Names[I].Name;
    std::set<int32_t> IDs;
    for (const TLocaleName &N : Names)
        EXPECT_TRUE(IDs.insert(N.ID).second) << "twice: " << N.ID;
    for (int32_t Required : {1033, 1046, 2070, 1031, 66567})
        EXPECT_TRUE(IDs.count(Required)) << Required;
}

TEST_F(LocaleListTest, NamesAndIdsConvertBothWays) {
    EXPECT_EQ(List.ConvertLocaleConstantToID("ansi standard"), 0);
    EXPECT_TRUE(List.IsValidLocaleConstant("ansi standard"));
    EXPECT_EQ(List.ConvertLocaleConstantToID("portuguese (BRAZIL)"), 1046);
    EXPECT_EQ(List.ConvertLocaleConstantToID("Portuguese (Portugal)"), 2070);
    EXPECT_EQ(List.ConvertLocaleConstantToID("English (United States)"), 1033);
    EXPECT_EQ(List.ConvertLocaleConstantToID("German (German Phone Book)"), 66567);
    // An unknown name also gives 0, the id of "ANSI Standard", so IsValidLocaleConstant is needed
    // to tell the two apart.
    EXPECT_EQ(List.ConvertLocaleConstantToID("Klingon"), 0);
    EXPECT_FALSE(List.IsValidLocaleConstant("Klingon"));
    EXPECT_FALSE(List.IsValidLocaleConstant("Portuguese"));
    EXPECT_EQ(List.ConvertIDToLocaleConstant(1046), "Portuguese (Brazil)");
    EXPECT_EQ(List.ConvertIDToLocaleConstant(0), "ANSI Standard");
    EXPECT_EQ(List.ConvertIDToLocaleConstant(1041), "");
}

TEST_F(LocaleListTest, OnlyTheTableLocalesAreInstalled) {
    struct Case {
        int32_t ID;
        bool Valid;
    };
    // Ids are matched whole. 0x10409 is 1033 with a higher bit set and is refused, while 66567,
    // which is 0x10407, is an entry of its own beside 1031, or 0x407.
    const Case Cases[] = {{0, true},     {1033, true},     {1046, true}, {2070, true},    {66567, true},
                          {1041, false}, {0x10409, false}, {-1, false},  {0x20407, false}};
    for (const Case &C : Cases) {
        EXPECT_EQ(List.IsValidLocale(C.ID), C.Valid) << C.ID;
        // Locale 0 is valid in the list, yet this call and the next answer false for it, so code
        // that accepts byte order has to allow 0 separately.
        EXPECT_EQ(IsInstalledLocale(C.ID), C.Valid && C.ID != 0) << C.ID;
        EXPECT_EQ(OsIsValidLocale(C.ID), C.Valid && C.ID != 0) << C.ID;
    }
}

TEST(CheckLocaleInstalled, RefusesATableWithAnUnknownLocale) {
    EXPECT_NO_THROW(CheckLocaleInstalled(0, "customer"));
    EXPECT_NO_THROW(CheckLocaleInstalled(1046, "customer"));
    try {
        CheckLocaleInstalled(1041, "customer");
        FAIL() << "no error for an unknown locale";
    } catch (const EDUVUZOEngineError &E) {
        EXPECT_EQ(E.ErrorCode(), DUVUZO_CANNOTLOADLDDRV);
        EXPECT_EQ(E.ErrorTableName(), "customer");
        EXPECT_NE(E.Message().find("customer"), std::string::npos) << E.Message();
    }
}

TEST_F(LocaleListTest, CharacterMapsHoldEveryCharacterInCollationOrder) {
    // Locale 0 and an id outside the list both give the identity map, so a look-up with an unknown
    // id falls back to byte order.
    const TLocaleCharMap &Zero = List.GetLocaleCharMap(0);
    const TLocaleCharMap &Unknown = List.GetLocaleCharMap(1041);
    for (int C = 0; C < 256; ++C) {
        EXPECT_EQ(Zero[C], C);
        EXPECT_EQ(Unknown[C], C);
    }
    for (int32_t Locale : {1046, 66567}) {
        const TLocaleCharMap &Map = List.GetLocaleCharMap(Locale);
        // A map has 256 entries, so 256 distinct values mean that each byte appears once, with
        // none lost or repeated.
        std::set<int> Seen(Map.begin(), Map.end());
        EXPECT_EQ(Seen.size(), 256u) << Locale;
        for (int C = 0; C <= 30; ++C)
            EXPECT_EQ(Map[C], C) << Locale;
        // Entries 0 to 30 are fixed by position, so order is checked from entry 31 on: the first
        // pair is 31 and 32. Ties are allowed because accented letters compare level with plain
        // ones.
        for (int I = 32; I < 256; ++I)
            EXPECT_LE(LocaleCompareChar(Locale, static_cast<char>(Map[I - 1]), static_cast<char>(Map[I])), 0)
                << Locale << " at " << I;
        // The highest entry collates above or level with every character.
        for (int C = 1; C < 256; ++C)
            EXPECT_LE(LocaleCompareChar(Locale, static_cast<char>(C), static_cast<char>(Map[255])), 0) << C;
        // Letters come after digits, which come after punctuation.
        auto Position = [&](char C) {
            for (int I = 0; I < 256; ++I)
                if (Map[I] == static_cast<unsigned char>(C))
                    return I;
            return -1;
        };
        EXPECT_LT(Position('!'), Position('0'));
        EXPECT_LT(Position('9'), Position('a'));
        EXPECT_LT(Position('a'), Position('b'));
    }
}

TEST_F(LocaleListTest, CharacterMapIsBuiltOnceForAllThreads) {
    // The written return type keeps this a reference to the list's own item; a deduced one would
    // return by value, and the threads would not work on the list's entry.
    const TDataLocale &Brazil = [&]() -> const TDataLocale & {
        for (size_t I = 0; I < List.Count(); ++I)
            if (List.Items(I).ID() == 1046)
                return List.Items(I);
        throw std::runtime_error("no 1046");
    }();
    std::vector<const TLocaleCharMap *> Seen(8);
    std::vector<std::thread> Threads;
    for (size_t I = 0; I < Seen.size(); ++I)
        Threads.emplace_back([&, I] { Seen[I] = &Brazil.GetCharMap(); });
    for (std::thread &T : Threads)
        T.join();
    for (const TLocaleCharMap *Map : Seen) {
        // Equal addresses show one shared map; equal contents alone would also hold for a map
        // built eight times.
        EXPECT_EQ(Map, Seen[0]);
        EXPECT_EQ(*Map, List.GetLocaleCharMap(1046));
    }
}

TEST(LocaleSettings, DefaultsOfALocale) {
    TLocaleSettings S;
    GetDefaultLocaleSettings(0, S);
    EXPECT_EQ(S.ShortDateFormat, "yyyy-mm-dd");
    EXPECT_EQ(S.LongDateFormat, "dddd, mmmm dd, yyyy");
    EXPECT_EQ(S.LongTimeFormat, "hh:mm:ss");
    EXPECT_EQ(S.DateSeparator, '-');
    EXPECT_EQ(S.DecimalSeparator, '.');
    EXPECT_EQ(S.CurrencyString, "");
    // Both arrays start at 0: month 11 is December and day 0 is Sunday.
    EXPECT_EQ(S.LongMonthNames[11], "December");
    EXPECT_EQ(S.ShortDayNames[0], "Sun");

    GetDefaultLocaleSettings(1033, S);
    EXPECT_EQ(S.ShortTimeFormat, "h:mm AMPM");
    EXPECT_EQ(S.LongTimeFormat, "h:mm:ss AMPM");
    EXPECT_EQ(S.ShortDateFormat, "M/d/yyyy");

    GetDefaultLocaleSettings(1046, S);
    EXPECT_EQ(S.CurrencyString, "R$");
    EXPECT_EQ(S.DecimalSeparator, ',');
    EXPECT_EQ(S.ThousandSeparator, '.');
    EXPECT_EQ(S.ShortDateFormat, "dd/MM/yyyy");
    EXPECT_EQ(S.ShortTimeFormat, "hh:mm");
    EXPECT_EQ(S.LongMonthNames[2], rtl::Utf8ToCp1252("março"));
    EXPECT_EQ(S.LongDayNames[6], rtl::Utf8ToCp1252("sábado"));

    TLocaleSettings German, PhoneBook;
    GetDefaultLocaleSettings(1031, German);
    GetDefaultLocaleSettings(66567, PhoneBook);
    EXPECT_EQ(PhoneBook, German);
    EXPECT_EQ(German.CurrencyString, "\x80"); // the euro sign of the code page

    GetDefaultLocaleSettings(1041, S);
    // S still held Brazil's values, so "R$" turning into "$" shows that an unknown id fills in
    // defaults instead of leaving the settings alone.
    EXPECT_EQ(S.CurrencyString, "$");
    EXPECT_EQ(S.ShortDateFormat, "M/d/yyyy");
    EXPECT_EQ(S.LongDateFormat, "dddd, MMMM dd, yyyy");
}

TEST(LocaleSettings, InstallAndRestoreTheProcessSettings) {
    TLocaleSettings Saved, Brazil, Installed, Restored;
    // The settings belong to the process, so a change left behind would reach later tests. The
    // checks use EXPECT, which carries on after a failure, so the restore further down is still
    // reached.
    GetLocaleSettings(Saved);
    GetDefaultLocaleSettings(1046, Brazil);
    SetLocaleSettings(Brazil);
    GetLocaleSettings(Installed);
    EXPECT_EQ(Installed, Brazil);
    EXPECT_EQ(rtl::FormatSettings().DecimalSeparator, ',');
    EXPECT_EQ(rtl::FormatSettings().ShortDateFormat, "dd/MM/yyyy");
    SetLocaleSettings(Saved);
    GetLocaleSettings(Restored);
    EXPECT_EQ(Restored, Saved);
}

} // namespace
} // namespace engine
