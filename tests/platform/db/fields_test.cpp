/*
 * Checks how typed fields take, refuse and convert values, and how field objects bind to the
 * columns of a dataset. The tests of single types open a one-column dataset through OneField,
 * write through one accessor and read through another. Tests that depend on separators replace the
 * global format settings through SettingsScope for the length of a block. The others use whole
 * datasets for old values, field events, declared fields, and calculated and lookup fields that
 * follow their sources.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "vector_dataset.h"

namespace db {
namespace {

using testing::TVectorDataSet;

// A dataset of one column, open and in insert mode.
struct OneField {
    TVectorDataSet data;
    TField *field;
    OneField(TFieldType type, int size = 0) {
        data.FieldDefs().Add("F", type, size);
        data.Open();
        // Puts the dataset in a state where the field takes writes; the row is never posted.
        data.Append();
        field = data.FieldByName("F");
    }
};

// Replaces the process-wide format settings and puts the saved copy back in the destructor, so
// they are restored even when a test is left by an exception. Nested scopes unwind in reverse
// order.
class SettingsScope {
public:
    explicit SettingsScope(const rtl::TFormatSettings &s) : FSaved(rtl::FormatSettings()) { rtl::FormatSettings() = s; }
    ~SettingsScope() { rtl::FormatSettings() = FSaved; }

private:
    rtl::TFormatSettings FSaved;
};

// Tries values at or beyond the limits of each type: -2147483648 fits ftInteger, 2147483648 does
// not.
TEST(Fields, IntegersRefuseWhatTheirWidthCannotHold) {
    struct Case {
        TFieldType type;
        std::int64_t value;
        bool fits;
    } cases[] = {
        {ftSmallint, 32767, true},
        {ftSmallint, -32768, true},
        {ftSmallint, 70000, false},
        {ftSmallint, -32769, false},
        {ftWord, 65535, true},
        {ftWord, -1, false},
        {ftInteger, 2147483647, true},
        {ftInteger, std::int64_t{1} << 31, false},
        {ftInteger, -(std::int64_t{1} << 31), true},
        {ftAutoInc, -(std::int64_t{1} << 31) - 1, false},
        {ftLargeint, std::numeric_limits<std::int64_t>::min(), true},
    };
    for (const Case &c : cases) {
        OneField one(c.type);
        if (c.fits) {
            // Written and read as 64 bits, so a silent narrowing would show as another number:
            // 70000 cut to 16 bits would come back as 4464.
            one.field->SetAsLargeInt(c.value);
            EXPECT_EQ(one.field->AsLargeInt(), c.value) << FieldTypeName(c.type);
            EXPECT_EQ(one.field->Value(), Variant(c.value)) << FieldTypeName(c.type);
        } else {
            // A known value to fall back on: the refused write must leave this 7 in place.
            one.field->SetAsInteger(7);
            try {
                one.field->SetAsLargeInt(c.value);
                ADD_FAILURE() << FieldTypeName(c.type) << " took " << c.value;
            } catch (const ERangeError &e) {
                // The message has to name the field in quotes, so that a user can tell which
                // column refused the value.
                EXPECT_NE(std::string(e.what()).find("'F'"), std::string::npos) << e.what();
            }
            EXPECT_EQ(one.field->AsInteger(), 7) << "nothing wraps";
        }
    }
    OneField one(ftInteger);
    // Neither NaN nor 1e300 has an integer value, and a plain C++ cast of them would be undefined,
    // so the range check has to come before the conversion.
    EXPECT_THROW(one.field->SetAsFloat(std::nan("")), ERangeError);
    EXPECT_THROW(one.field->SetAsFloat(1e300), ERangeError);
    one.field->SetAsFloat(2.5);
    // Halves round away from the even neighbour here: truncation and round-half-to-even would both
    // give 2.
    EXPECT_EQ(one.field->AsInteger(), 3);
}

TEST(Fields, FloatsDatesAndDecimalsRefuseValuesOutOfRange) {
    OneField f(ftFloat);
    EXPECT_THROW(f.field->SetAsFloat(std::nan("")), ERangeError);
    EXPECT_THROW(f.field->SetAsFloat(INFINITY), ERangeError);
    OneField d(ftDate);
    // Both ends of the range are valid themselves. A TDateTime counts days, so first - 1 and last
    // + 1 are the nearest dates outside.
    const rtl::TDateTime first = rtl::EncodeDate(1, 1, 1), last = rtl::EncodeDate(9999, 12, 31);
    d.field->SetAsDateTime(first);
    EXPECT_EQ(d.field->AsDateTime(), first);
    d.field->SetAsDateTime(last);
    EXPECT_EQ(d.field->AsDateTime(), last);
    EXPECT_THROW(d.field->SetAsDateTime(first - 1), ERangeError);
    EXPECT_THROW(d.field->SetAsDateTime(last + 1), ERangeError);
    EXPECT_THROW(d.field->SetAsDateTime(std::nan("")), ERangeError);
    OneField ts(ftDateTime);
    const rtl::TDateTime when = rtl::EncodeDate(2024, 2, 29) + rtl::EncodeTime(13, 45, 10, 250);
    ts.field->SetAsDateTime(when);
    // The tolerance of 1e-9 days is about 0.09 ms, while one millisecond is about 1.2e-8 days, so
    // a lost millisecond still fails.
    EXPECT_NEAR(ts.field->AsDateTime(), when, 1e-9);
    OneField t(ftTime);
    // The last millisecond of the day, where rounding up would run into the next day.
    t.field->SetAsDateTime(rtl::EncodeTime(23, 59, 59, 999));
    EXPECT_NEAR(t.field->AsDateTime(), rtl::EncodeTime(23, 59, 59, 999), 1e-9);
    OneField b(ftBCD, 2);
    b.field->SetAsCurrency(rtl::Currency::FromRaw(123456)); // 12.3456 keeps 2 places
    // Places beyond the field's two are cut, not rounded; rounding would give 12.35.
    EXPECT_EQ(b.field->AsCurrency(), rtl::Currency::FromRaw(123400));
    EXPECT_THROW(b.field->SetAsFloat(1e30), ERangeError);
}

TEST(Fields, TextsFollowTheFormatSettings) {
    struct Case {
        TFieldType type;
        int size;
        std::string in, dot, comma; // text read back under "." and ","
    } cases[] = {
        {ftFloat, 0, "1.5", "1.5", "1,5"},          {ftBCD, 2, "12.5", "12.5", "12,5"},
        {ftInteger, 0, "-42", "-42", "-42"},        {ftBoolean, 0, "t", "True", "True"},
        {ftString, 5, "abcdefg", "abcde", "abcde"},
    };
    for (const Case &c : cases) {
        OneField one(c.type, c.size);
        {
            SettingsScope s(rtl::TFormatSettings::Invariant());
            // The text is parsed under "." and the same stored value is then read under ",", which
            // shows that the settings act on the conversion and not on what is stored. In the
            // string case the text is cut to the field's 5 characters.
            one.field->SetText(c.in);
            EXPECT_EQ(one.field->Text(), c.dot) << c.in;
        }
        SettingsScope s(rtl::TFormatSettings::Brazilian());
        EXPECT_EQ(one.field->Text(), c.comma) << c.in;
        one.field->SetText(c.comma);
        EXPECT_EQ(one.field->Text(), c.comma) << c.in;
    }
    SettingsScope s(rtl::TFormatSettings::Brazilian());
    OneField money(ftCurrency);
    money.field->SetAsFloat(1234.5);
    // DisplayText is the formatted form with grouping and two decimals. Text is the form for
    // editing and must parse again, so it has no grouping.
    EXPECT_EQ(money.field->DisplayText(), "1.234,50");
    EXPECT_EQ(money.field->Text(), "1234,5");
    OneField bad(ftInteger);
    EXPECT_THROW(bad.field->SetText("12x"), EDatabaseError);
    // An empty text is not a malformed number: it sets the field to null.
    bad.field->SetText("");
    EXPECT_TRUE(bad.field->IsNull());
}

TEST(Fields, NullsOldValuesAndTheTextEvents) {
    TVectorDataSet data;
    data.FieldDefs().Add("N", ftInteger);
    data.FieldDefs().Add("S", ftString, 10);
    data.Open();
    data.Append();
    TField *n = data.FieldByName("N");
    EXPECT_TRUE(n->IsNull());
    EXPECT_TRUE(n->Value().IsNull());
    n->SetAsInteger(5);
    data.Post();
    data.Edit();
    n->SetAsInteger(9);
    // During an edit OldValue is the value from before the edit, 5, while NewValue follows the
    // write. After the cancel below both the field and OldValue give 5.
    EXPECT_EQ(n->OldValue(), Variant(5));
    EXPECT_EQ(n->NewValue(), Variant(9));
    n->Clear();
    EXPECT_TRUE(n->IsNull());
    data.Cancel();
    EXPECT_EQ(n->AsInteger(), 5);
    EXPECT_EQ(n->OldValue(), Variant(5));

    std::vector<std::string> seen;
    TField *s = data.FieldByName("S");
    // Runs with the new value already readable through the field. A throw refuses the write and
    // brings back the previous value, so "ok!" survives the attempt to store "bad".
    s->OnValidate = [&](TField &f) {
        seen.push_back("validate " + f.AsString());
        if (f.AsString() == "bad")
            DatabaseError("refused");
    };
    // Fires only for an accepted write, so no "change bad" is logged.
    s->OnChange = [&](TField &f) { seen.push_back("change " + f.AsString()); };
    // The last argument is true for DisplayText and false for Text, hence the brackets in only one
    // of them.
    s->OnGetText = [](TField &f, std::string &text, bool display) {
        text = (display ? "[" : "") + f.AsString() + (display ? "]" : "");
    };
    // Takes over the storing of a text given to SetText. It stores with SetAsString, which does
    // not come back here; that is also why the direct SetAsString("bad") gets no "!".
    s->OnSetText = [](TField &f, const std::string &text) { f.SetAsString(text + "!"); };
    data.Edit();
    s->SetText("ok");
    EXPECT_THROW(s->SetAsString("bad"), EDatabaseError);
    EXPECT_EQ(s->AsString(), "ok!");
    EXPECT_EQ(s->DisplayText(), "[ok!]");
    EXPECT_EQ(s->Text(), "ok!");
    EXPECT_EQ(seen, (std::vector<std::string>{"validate ok!", "change ok!", "validate bad"}));
    data.Post();
    data.Close();
    // The fields made by opening the dataset are gone once it is closed, so n and s must not be
    // used past this point.
    EXPECT_THROW(data.FieldByName("S"), EDatabaseError);
}

// A value is read once per access and held only while it converts: a long
// text comes whole, a failed conversion leaves nothing stale behind, and a
// null reads as the type's empty value.
TEST(Fields, EachAccessReadsTheCurrentValueOnce) {
    OneField f(ftString, 100);
    const std::string longText(100, 'x');
    f.field->SetAsString(longText);
    EXPECT_EQ(f.field->AsString(), longText);
    f.field->SetAsString("abc");
    EXPECT_ANY_THROW(f.field->AsInteger());
    f.field->SetAsString("42");
    EXPECT_EQ(f.field->AsInteger(), 42);
    EXPECT_EQ(f.field->Value(), Variant(std::string("42")));
    f.field->Clear();
    EXPECT_EQ(f.field->AsInteger(), 0);
    EXPECT_EQ(f.field->AsString(), "");
    // The typed accessors read null as 0 or an empty text; Value() still tells null apart.
    EXPECT_TRUE(f.field->Value().IsNull());
}

TEST(Fields, DeclaredFieldsBindByNameAndMissingColumnsAreNamed) {
    TVectorDataSet data;
    data.FieldDefs().Add("CODE", ftInteger);
    auto *code = new TIntegerField(&data);
    // Lower case on purpose: the name has to match the column CODE regardless of case.
    code->SetFieldName("code");
    code->SetDataSet(&data);
    auto *ghost = new TStringField(&data);
    ghost->SetFieldName("GHOST");
    ghost->SetDataSet(&data);
    try {
        data.Open();
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_STREQ(e.what(), "Field 'GHOST' not found");
    }
    EXPECT_FALSE(data.Active());
    // Deleting the field also takes it out of the dataset, so the next Open() no longer looks for
    // its column.
    delete ghost;
    data.Open();
    // The declared field serves the column, and no second one is made for it.
    EXPECT_EQ(data.FieldCount(), 1);
    EXPECT_EQ(data.FieldByName("CODE"), code);
    EXPECT_EQ(code->FieldNo(), 1);
}

TEST(Fields, CalculatedAndLookupFieldsFollowTheirSources) {
    // Declared before cities so that it is destroyed after it, since the lookup field refers to
    // it.
    TVectorDataSet states; // the looked-up dataset
    states.FieldDefs().Add("UF", ftString, 2);
    states.FieldDefs().Add("NAME", ftString, 20);
    states.Open();
    // The \xE3 escape ends at 'o' because that is no hex digit; a letter from a to f there would
    // become part of it.
    for (auto [uf, name] : {std::pair{"SP", "S\xE3o Paulo"}, std::pair{"RJ", "Rio de Janeiro"}}) {
        states.Append();
        states.FieldByName("UF")->SetAsString(uf);
        states.FieldByName("NAME")->SetAsString(name);
        states.Post();
    }
    TVectorDataSet cities;
    cities.FieldDefs().Add("CITY", ftString, 20);
    cities.FieldDefs().Add("UF", ftString, 2);
    for (const char *name : {"CITY", "UF"}) {
        auto *f = new TStringField(&cities);
        f->SetFieldName(name);
        f->SetDataSet(&cities);
    }
    auto *stateName = new TStringField(&cities);
    stateName->SetFieldName("STATE");
    stateName->SetFieldKind(TFieldKind::fkLookup);
    // With the key settings below, STATE shows the NAME of the states row whose UF equals this
    // row's UF: SP gives "S\xE3o Paulo".
    stateName->SetLookupDataSet(&states);
    stateName->KeyFields = "UF";
    stateName->LookupKeyFields = "UF";
    stateName->LookupResultField = "NAME";
    stateName->SetDataSet(&cities);
    auto *label = new TStringField(&cities);
    label->SetFieldName("LABEL");
    label->SetFieldKind(TFieldKind::fkCalculated);
    label->SetDataSet(&cities);
    cities.OnCalcFields = [](TDataSet &d) {
        d.FieldByName("LABEL")->SetAsString(d.FieldByName("CITY")->AsString() + "/" + d.FieldByName("UF")->AsString());
    };
    cities.Open();
    // PE has no row in states, which gives the lookup a key without a match.
    for (auto [city, uf] : {std::pair{"Santos", "SP"}, std::pair{"Niteroi", "RJ"}, std::pair{"Recife", "PE"}}) {
        cities.Append();
        cities.FieldByName("CITY")->SetAsString(city);
        cities.FieldByName("UF")->SetAsString(uf);
        EXPECT_EQ(label->AsString(), std::string(city) + "/" + uf); // recalculated as fields change
        cities.Post();
    }
    int scrolls = 0;
    states.AfterScroll = [&](TDataSet &) { ++scrolls; };
    cities.First();
    EXPECT_EQ(stateName->AsString(), "S\xE3o Paulo");
    EXPECT_EQ(label->AsString(), "Santos/SP");
    cities.Next();
    EXPECT_EQ(stateName->AsString(), "Rio de Janeiro");
    cities.Next();
    EXPECT_TRUE(stateName->IsNull()) << "key absent";
    EXPECT_EQ(scrolls, 0) << "lookups never move the looked-up dataset";
    EXPECT_THROW(stateName->SetAsString("x"), EDatabaseError);

    // From here the city row stays the same while states is filtered, edited, closed and reopened,
    // so a lookup result kept too long would show as an outdated name.
    cities.First();
    states.SetOnFilterRecordValue([](TDataSet &d, bool &accept) { accept = d.FieldByName("UF")->AsString() != "SP"; });
    states.SetFilteredValue(true);
    EXPECT_TRUE(stateName->IsNull()) << "filtered out of the looked-up dataset";
    states.SetFilteredValue(false);
    EXPECT_EQ(stateName->AsString(), "S\xE3o Paulo") << "refiltered";
    states.First();
    states.Edit();
    states.FieldByName("NAME")->SetAsString("SAO PAULO");
    states.Post();
    EXPECT_EQ(stateName->AsString(), "SAO PAULO") << "a changed record shows at once";
    states.Close();
    EXPECT_TRUE(stateName->IsNull()) << "looked-up dataset closed";
    states.Open();
    EXPECT_EQ(stateName->AsString(), "SAO PAULO");
}

} // namespace
} // namespace db
