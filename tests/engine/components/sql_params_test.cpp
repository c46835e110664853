/*
 * Checks how SQL text is cut into statements with parameters and how those parameters hold, copy,
 * store and pack their values. The scan tests feed scripts through ParseSQL, which swaps names for
 * question marks and hands back text and position while the scan object carries the place to the
 * next call. The value tests cover typing, sharing by name, comparison, assignment and streams.
 * The packing tests turn a collection into definitions, one value area and separate BLOB copies,
 * then load it back; refused input must leave the target as it was.
 */
#include <gtest/gtest.h>

#include "error_text.h"

#include <cstring>

#include "engine/components/sql_params.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/tables/byte_image.h"
#include "engine/storage/values/data_types.h"
#include "platform/db/database_error.h"
#include "platform/db/params.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/stored_dates.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "temp_folder.h"

namespace engine {
namespace {

using engine::testing::ErrorOf;

using namespace db;

// The list follows the collection's own order and keeps repeated names, so it shows one entry per
// question mark rather than one per distinct name.
std::vector<std::string> Names(const TDUVUZOParams &params) {
    std::vector<std::string> names;
    for (int i = 0; i < params.Count(); ++i)
        names.push_back(params.Items(i)->Name());
    return names;
}

// Every statement of a script: text, start line and column, parameters.
struct Cut {
    // The text as ParseSQL returns it, without the closing semicolon but with the blanks and line
    // breaks that follow it. That is why the first statement of the first row ends in a blank.
    std::string text;
    // Both count from 1 and point at the statement's first character in the whole script. In the
    // first row the semicolon is character 36 and a blank is 37, so DELETE starts at column 38.
    uint32_t line, column;
    std::vector<std::string> params;
};

// One collection and one scan position serve the whole script. Parsing with creation on replaces
// the parameters of the statement before, so the names have to be read right after each call.
std::vector<Cut> CutAll(const std::string &sql) {
    TDUVUZOParams params;
    TSQLScanPosition scan;
    std::vector<Cut> cuts;
    // Position counts from 1, so a value equal to the length still has one character to read and
    // the loop ends one past it. An empty script yields no statements. The loop relies on ParseSQL
    // moving the position forward at each call.
    while (scan.Position <= sql.size()) {
        TSQLStatementText s = params.ParseSQL(sql, scan, true);
        cuts.push_back({s.Text, s.Line, s.Column, Names(params)});
    }
    return cuts;
}

TEST(SqlParamsScan, CutsStatementsAndTurnsNamesIntoMarks) {
    struct Case {
        const char *name;
        std::string sql;
        std::vector<Cut> expected;
    } cases[] = {
        {"two statements",
         "SELECT * FROM t WHERE a=:A AND b=:B; DELETE FROM t WHERE a=:A",
         {{"SELECT * FROM t WHERE a=? AND b=? ", 1, 1, {"A", "B"}}, {"DELETE FROM t WHERE a=?", 1, 38, {"A"}}}},
        {"bracketed and quoted names",
         "UPDATE t SET x=:[first name], y=:\"last \"\"x\"\" name\"",
         {{"UPDATE t SET x=?, y=?", 1, 1, {"first name", "last \"x\" name"}}}},
        {"colon inside and outside quotes",
         "SELECT '10:30', 10:30 FROM t",
         {{"SELECT '10:30', 10? FROM t", 1, 1, {"30"}}}},
        {"doubled quote inside a literal", "SELECT 'it''s :x' FROM t", {{"SELECT 'it''s :x' FROM t", 1, 1, {}}}},
        {"brackets hide colons and semicolons", "SELECT [a:b;c] FROM t", {{"SELECT [a:b;c] FROM t", 1, 1, {}}}},
        {"line comment", "SELECT 1 -- :x ; no\n, :y FROM t", {{"SELECT 1 -- :x ; no\n, ? FROM t", 1, 1, {"y"}}}},
        {"block comment keeps its delimiters only",
         "SELECT /* :x;\n\n */ :y;\r\nSELECT 2",
         {{"SELECT /**/ ?\r\n", 1, 1, {"y"}}, {"SELECT 2", 4, 1, {}}}},
        {"CR, LF and CR LF each count one line",
         "SELECT 1;\rSELECT 2;\nSELECT 3;\r\n  SELECT :p",
         {{"SELECT 1\r", 1, 1, {}}, {"SELECT 2\n", 2, 1, {}}, {"SELECT 3\r\n  ", 3, 1, {}}, {"SELECT ?", 4, 3, {"p"}}}},
        {"line breaks inside a literal count too",
         "SELECT 'a\nb';\nSELECT :x",
         {{"SELECT 'a\nb'\n", 1, 1, {}}, {"SELECT ?", 3, 1, {"x"}}}},
        {"identifier extras", "SELECT :a$b@c!d", {{"SELECT ?", 1, 1, {"a$b@c!d"}}}},
        {"a stray colon stays", "SELECT a : b, c: FROM t WHERE x=:", {{"SELECT a : b, c: FROM t WHERE x=:", 1, 1, {}}}},
        {"an empty quoted name is no parameter", "SELECT :\"\" FROM t", {{"SELECT :\"\" FROM t", 1, 1, {}}}},
        {"same name twice", "SELECT :A, :a", {{"SELECT ?, ?", 1, 1, {"A", "a"}}}},
    };
    for (const Case &c : cases) {
        std::vector<Cut> got = CutAll(c.sql);
        // An assertion rather than an expectation, because the loop below indexes both lists and
        // would run past the shorter one if the counts differed.
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, c.expected[i].text) << c.name << " #" << i;
            EXPECT_EQ(got[i].line, c.expected[i].line) << c.name << " #" << i;
            EXPECT_EQ(got[i].column, c.expected[i].column) << c.name << " #" << i;
            EXPECT_EQ(got[i].params, c.expected[i].params) << c.name << " #" << i;
        }
    }
}

// With creation off the text is still rewritten with question marks, but the collection is not
// touched. The caller's own parameter therefore survives, and neither A nor B is added.
TEST(SqlParamsScan, StopsOnTheNextStatementAndKeepsParametersWhenNotCreating) {
    std::string sql = "SELECT :A, :B; DELETE FROM t WHERE x=:A";
    TDUVUZOParams params;
    params.CreateParam(ftInteger, "Keep");
    TSQLScanPosition scan;
    TSQLStatementText first = params.ParseSQL(sql, scan, false);
    EXPECT_EQ(first.Text, "SELECT ?, ? ");
    // Position counts from 1 and the string from 0, hence the subtraction. The semicolon is
    // character 14 and the blank after it 15, so the scan rests on 16, the D of DELETE, ready for
    // the next call.
    EXPECT_EQ(sql[scan.Position - 1], 'D');
    EXPECT_EQ(scan.Column, 16u);
    EXPECT_EQ(Names(params), std::vector<std::string>{"Keep"});
}

// Both marks get their own entry, but entries whose names differ only in case act on one value.
// Setting the first must therefore change value, type and bound state as seen through the second.
TEST(SqlParams, SameNamedParametersShareOneValue) {
    TDUVUZOParams params;
    TSQLScanPosition scan;
    params.ParseSQL("SELECT * FROM t WHERE a=:A OR b=:a", scan, true);
    ASSERT_EQ(params.Count(), 2);
    params.Items(0)->SetAsInteger(7);
    EXPECT_EQ(params.Items(1)->AsInteger(), 7);
    EXPECT_EQ(params.Items(1)->DataType(), ftInteger);
    EXPECT_TRUE(params.Items(1)->Bound());
    // Renaming the second one parts them.
    params.Items(1)->SetName("other");
    // The renamed entry does not take a copy of the shared value along: it starts out null, while
    // the 7 stays with the entry that kept the name.
    EXPECT_TRUE(params.Items(1)->IsNull());
    EXPECT_EQ(params.ParamByName("a")->AsInteger(), 7);
    EXPECT_EQ(ErrorOf([&] { params.ParamByName("nope"); }), "Parameter 'nope' not found");
}

// A parameter of unknown type takes its type from the first value that implies one. Later values
// leave that type alone, so a string put into an integer parameter does not turn it into a string
// parameter.
TEST(SqlParams, ValueTakesItsTypeOnceAndDataTypeClearsTheValue) {
    struct Case {
        Variant value;
        TFieldType expected;
    } cases[] = {
        {Variant(std::int16_t{3}), ftSmallint},
        {Variant(std::int32_t{3}), ftInteger},
        {Variant(std::uint16_t{3}), ftWord},
        {Variant(std::int64_t{3}), ftLargeint},
        {Variant(2.5), ftFloat},
        {Variant(rtl::Currency::FromInt(2)), ftBCD},
        {Variant::FromDateTime(45000.5), ftDateTime},
        {Variant("x"), ftString},
        {Variant(true), ftBoolean},
        {Variant(TBytes{1, 2}), ftUnknown},
    };
    for (const Case &c : cases) {
        TDUVUZOParams params;
        TDUVUZOParam *p = params.CreateParam(ftUnknown, "p");
        p->SetValue(c.value);
        EXPECT_EQ(p->DataType(), c.expected) << int(c.value.VarType());
        EXPECT_TRUE(p->Bound());
        // A byte array implies no field type, so that row stays at ftUnknown although the
        // parameter is bound. There is then no settled type for a second value to keep, and the
        // check is skipped.
        if (c.expected != ftUnknown) {
            p->SetValue(Variant("later"));
            EXPECT_EQ(p->DataType(), c.expected) << "the first value's type stays";
        }
        // Setting the type drops the value even when the type stays the same, as in the row that
        // already has ftInteger. Code that needs both has to set the type first and the value
        // after it.
        p->SetDataType(ftInteger);
        EXPECT_TRUE(p->IsNull());
    }
}

// One parameter goes through every setter in turn, so each row also shows that a typed setter
// replaces the type left by the row before. This differs from SetValue and SetText, which keep a
// type once it is there.
TEST(SqlParams, TypedAccessors) {
    TDUVUZOParams params;
    TDUVUZOParam *p = params.CreateParam(ftUnknown, "p");
    // Null reads as nothing.
    EXPECT_FALSE(p->AsBoolean());
    EXPECT_EQ(p->AsInteger(), 0);
    EXPECT_EQ(p->AsFloat(), 0.0);
    EXPECT_EQ(p->AsString(), "");
    struct Case {
        std::function<void(TDUVUZOParam &)> set;
        TFieldType type;
        std::string text;
    } cases[] = {
        {[](TDUVUZOParam &q) { q.SetAsBoolean(true); }, ftBoolean, "True"},
        {[](TDUVUZOParam &q) { q.SetAsInteger(-5); }, ftInteger, "-5"},
        {[](TDUVUZOParam &q) { q.SetAsSmallInt(12); }, ftSmallint, "12"},
        {[](TDUVUZOParam &q) { q.SetAsWord(65535); }, ftWord, "65535"},
        {[](TDUVUZOParam &q) { q.SetAsLargeInt(int64_t{1} << 40); }, ftLargeint, "1099511627776"},
        {[](TDUVUZOParam &q) { q.SetAsCurrency(rtl::Currency::FromRaw(12345)); }, ftCurrency, ""},
        {[](TDUVUZOParam &q) { q.SetAsBCD(rtl::Currency::FromRaw(12345)); }, ftBCD, ""},
        {[](TDUVUZOParam &q) { q.SetAsString("abc"); }, ftString, "abc"},
        {[](TDUVUZOParam &q) { q.SetAsMemo("memo"); }, ftMemo, "memo"},
        {[](TDUVUZOParam &q) { q.SetAsBlob(std::string("a\0b", 3)); }, ftBlob, std::string("a\0b", 3)},
        {[](TDUVUZOParam &q) { q.SetAsDate(45000); }, ftDate, ""},
        {[](TDUVUZOParam &q) { q.SetAsTime(0.25); }, ftTime, ""},
        {[](TDUVUZOParam &q) { q.SetAsDateTime(45000.25); }, ftDateTime, ""},
    };
    for (const Case &c : cases) {
        c.set(*p);
        EXPECT_EQ(p->DataType(), c.type);
        EXPECT_TRUE(p->Bound());
        // Rows with no expected text, such as the dates and the currency values, are checked for
        // type and bound state alone.
        if (!c.text.empty()) {
            EXPECT_EQ(p->AsString(), c.text) << int(c.type);
        }
    }
    p->SetAsCurrency(rtl::Currency::FromRaw(12345));
    EXPECT_EQ(p->AsCurrency().Raw(), 12345);
    // The raw form of a currency counts ten-thousandths, so 12345 reads as 1.2345.
    EXPECT_DOUBLE_EQ(p->AsFloat(), 1.2345);
    p->SetText("42");
    EXPECT_EQ(p->DataType(), ftCurrency) << "Text keeps the type";
    // Clearing removes the value but not the type, so the parameter can still be packed as a typed
    // null.
    p->Clear();
    EXPECT_TRUE(p->IsNull());
    EXPECT_EQ(p->DataType(), ftCurrency);
}

TEST(SqlParams, IsEqualComparesEveryAttribute) {
    // Builds a fresh pair of parameters each time, so a change made for one row cannot reach the
    // next or the base.
    auto make = [](const std::function<void(TDUVUZOParams &)> &change) {
        auto params = std::make_unique<TDUVUZOParams>();
        params->CreateParam(ftInteger, "a")->SetAsInteger(1);
        params->CreateParam(ftString, "b")->SetAsString("x");
        // The base is made with a null function, and calling an empty std::function would throw.
        if (change)
            change(*params);
        return params;
    };
    auto base = make(nullptr);
    // Apart from the first, each row alters one thing. The type row keeps the number 1 and changes
    // only how it is typed, and the bound row leaves the value in place. Names are compared with
    // case here, although lookup by name and value sharing ignore it.
    struct Case {
        const char *name;
        std::function<void(TDUVUZOParams &)> change;
        bool equal;
    } cases[] = {
        {"same", [](TDUVUZOParams &) {}, true},
        {"value", [](TDUVUZOParams &p) { p.Items(0)->SetAsInteger(2); }, false},
        {"name case", [](TDUVUZOParams &p) { p.Items(1)->SetName("B"); }, false},
        {"type", [](TDUVUZOParams &p) { p.Items(0)->SetAsSmallInt(1); }, false},
        {"null", [](TDUVUZOParams &p) { p.Items(1)->Clear(); }, false},
        {"bound", [](TDUVUZOParams &p) { p.Items(1)->SetBound(false); }, false},
        {"count", [](TDUVUZOParams &p) { p.CreateParam(ftInteger, "c"); }, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(base->IsEqual(*make(c.change)), c.equal) << c.name;
}

// The values go out to the platform's TParams and come back. Since IsEqual looks at name, type,
// null state, bound state and value, the comparison after the return trip covers all of these at
// once.
TEST(SqlParams, AssignBetweenCollectionsPlatformParametersAndStringLists) {
    TDUVUZOParams ours;
    ours.CreateParam(ftInteger, "n")->SetAsInteger(9);
    ours.CreateParam(ftString, "s")->Clear();
    TParams theirs;
    ours.AssignTo(theirs);
    ASSERT_EQ(theirs.Count(), 2);
    EXPECT_EQ(theirs.Items(0)->Name(), "n");
    EXPECT_EQ(theirs.Items(0)->AsInteger(), 9);
    EXPECT_EQ(theirs.Items(0)->DataType(), ftInteger);
    EXPECT_TRUE(theirs.Items(1)->IsNull());

    TDUVUZOParams back;
    back.Assign(theirs);
    EXPECT_TRUE(back.IsEqual(ours));
    TDUVUZOParams copy;
    copy.Assign(ours);
    EXPECT_TRUE(copy.IsEqual(ours));

    // The target lists the names in the opposite order and in the other case. AssignValues has to
    // match by name, ignoring case, so the 9 from the first source entry lands in the second
    // target entry.
    TDUVUZOParams target;
    target.CreateParam(ftUnknown, "S");
    target.CreateParam(ftUnknown, "N");
    target.AssignValues(theirs);
    EXPECT_EQ(target.Items(1)->AsInteger(), 9);
    EXPECT_EQ(target.Items(1)->Name(), "n") << "assignment takes the name as written there";

    rtl::TStringList lines;
    lines.Add("one");
    lines.Add("two");
    // The list is stored as one text with its line breaks, exactly as Text() gives it, and the
    // parameter becomes a memo.
    target.Items(0)->AssignStrings(lines);
    EXPECT_EQ(target.Items(0)->DataType(), ftMemo);
    EXPECT_EQ(target.Items(0)->AsMemo(), lines.Text());
}

TEST(SqlParams, StreamsAndFilesCarryTheValueAsBytes) {
    TDUVUZOParams params;
    TDUVUZOParam *p = params.CreateParam(ftUnknown, "doc");
    rtl::TMemoryStream in;
    // The length is given because the bytes hold a zero, at which a plain C string would end. The
    // same value then shows that no step on the way treats it as zero-terminated text.
    std::string bytes("\x89PNG\0\1", 6);
    in.Write(bytes.data(), 6);
    p->LoadFromStream(in, ftGraphic);
    EXPECT_EQ(p->DataType(), ftGraphic);
    EXPECT_EQ(p->AsBlob(), bytes);
    rtl::TMemoryStream out;
    // The stream already holds 16 bytes, more than the value. The value must appear at the very
    // start, so saving does not append after the old content; what follows the first six bytes is
    // not compared.
    out.Write("older and longer", 16);
    p->SaveToStream(out);
    EXPECT_EQ(out.Bytes().substr(0, 6), bytes);
    testsupport::TempFolder folder;
    p->SaveToFile(folder.File("doc.bin"));
    TDUVUZOParam *q = params.CreateParam(ftUnknown, "copy");
    q->LoadFromFile(folder.File("doc.bin"), ftBlob);
    EXPECT_EQ(q->AsBlob(), bytes);
}

// The value area of one packed parameter: its presence byte and value.
std::vector<uint8_t> Area(const TProcedureParams &packed, int i) {
    const TFieldDefinition &d = packed.Definitions[size_t(i)];
    // DataSize leaves out the presence byte in front of the value, hence the extra one: an integer
    // has size 4 and an area of 5 bytes.
    return {packed.Values.begin() + d.Offset, packed.Values.begin() + d.Offset + d.DataSize + 1};
}

// Takes ints so that characters and values such as 0xFE can stand in one braced list; a list of
// bytes would reject negative or oversized constants when compiled.
std::vector<uint8_t> Bytes(std::initializer_list<int> b) {
    std::vector<uint8_t> v;
    for (int x : b)
        v.push_back(uint8_t(x));
    return v;
}

// Fixes the packed layout byte by byte, so a change to any size, offset or encoding shows up here.
// The parameters, the expected rows and the indexes used further down share one order: an entry
// added in the middle shifts all of them, along with the count of 18.
TEST(SqlParamsPacking, GoldenRowsOfEveryType) {
    TDUVUZOParams params;
    params.CreateParam(ftSmallint, "small")->SetAsSmallInt(-2);
    params.CreateParam(ftWord, "word")->SetAsWord(0x1234);
    params.CreateParam(ftBoolean, "flag")->SetAsBoolean(true);
    params.CreateParam(ftInteger, "int")->SetAsInteger(0x01020304);
    params.CreateParam(ftLargeint, "large")->SetAsLargeInt(0x0102030405060708);
    params.CreateParam(ftFloat, "float")->SetAsFloat(1.5);
    params.CreateParam(ftCurrency, "money")->SetAsCurrency(rtl::Currency::FromRaw(25000));
    params.CreateParam(ftBCD, "bcd")->SetAsBCD(rtl::Currency::FromRaw(-12345));
    params.CreateParam(ftDate, "date")->SetAsDate(2.0);       // 1900-01-01
    params.CreateParam(ftTime, "time")->SetAsTime(0.5);       // noon
    params.CreateParam(ftDateTime, "ts")->SetAsDateTime(1.5); // 1899-12-31 12:00
    params.CreateParam(ftString, "text")->SetAsString("ab  ");
    params.CreateParam(ftString, "blank")->SetAsString("   ");
    params.CreateParam(ftFixedChar, "fixed")->SetValue(Variant("ab  "));
    params.CreateParam(ftString, "long")->SetAsString(std::string(600, 'x'));
    params.CreateParam(ftBlob, "blob")->SetAsBlob(std::string("\0\1\2", 3));
    params.CreateParam(ftGraphic, "pic")->SetValue(Variant("img"));
    params.CreateParam(ftInteger, "null");
    TProcedureParams packed;
    params.PackParams(packed);
    ASSERT_EQ(packed.Definitions.size(), 18u);

    // A timestamp is a double counting milliseconds, with days counted so that date value 0 is day
    // 693594. The value 1.5 is thus day 693595 plus half a day, 43,200,000 ms.
    double noonOfDay1 = (693595.0 * 86400000.0) + 43200000.0;
    uint8_t tsBytes[8], floatBytes[8], moneyBytes[8];
    std::memcpy(tsBytes, &noonOfDay1, 8);
    double onePointFive = 1.5, twoPointFive = 2.5;
    std::memcpy(floatBytes, &onePointFive, 8);
    // Money is packed as a double, not in its raw form: 25000 ten-thousandths become 2.5.
    std::memcpy(moneyBytes, &twoPointFive, 8);
    rtl::BcdValue bcd{};
    rtl::CurrencyToBCD(4, bcd, rtl::Currency::FromRaw(-12345));
    std::vector<uint8_t> bcdArea{1};
    bcdArea.insert(bcdArea.end(), reinterpret_cast<uint8_t *>(&bcd), reinterpret_cast<uint8_t *>(&bcd) + 34);

    // Plain text loses its trailing blanks but keeps room for them and a zero: "ab  " has size 5.
    // Text of blanks alone is packed as absent, while fixed text keeps its blanks. The 600
    // characters go out as a memo BLOB, whose area holds the length, 88 + 2 * 256 = 600, and then
    // the index of its copy. Those indexes run 0, 1, 2 across the three BLOB rows.
    struct Row {
        uint8_t type, subType;
        uint16_t size;
        uint8_t decimals;
        std::vector<uint8_t> area; // empty: not compared
    } rows[] = {
        {dtSmallInt, sdtNone, 2, 0, Bytes({1, 0xFE, 0xFF})},
        {dtWord, sdtNone, 2, 0, Bytes({1, 0x34, 0x12})},
        {dtBoolean, sdtNone, 2, 0, Bytes({1, 1, 0})},
        {dtInteger, sdtNone, 4, 0, Bytes({1, 4, 3, 2, 1})},
        {dtLargeInt, sdtNone, 8, 0, Bytes({1, 8, 7, 6, 5, 4, 3, 2, 1})},
        {dtFloat, sdtNone, 8, 0, {}},
        {dtFloat, sdtMoney, 8, 0, {}},
        {dtBCD, sdtNone, 34, 4, bcdArea},
        {dtDate, sdtNone, 4, 0, {}},
        {dtTime, sdtNone, 4, 0, Bytes({1, 0x00, 0x2E, 0x93, 0x02})}, // 43,200,000
        {dtTimestamp, sdtNone, 8, 0, {}},
        {dtString, sdtNone, 5, 0, Bytes({1, 'a', 'b', 0, 0, 0})},
        {dtString, sdtNone, 4, 0, Bytes({0, 0, 0, 0, 0})},
        {dtString, sdtFixedChar, 5, 0, Bytes({1, 'a', 'b', ' ', ' ', 0})},
        {dtBlob, sdtMemo, 8, 0, Bytes({1, 88, 2, 0, 0, 0, 0, 0, 0})},
        {dtBlob, sdtNone, 8, 0, Bytes({1, 3, 0, 0, 0, 1, 0, 0, 0})},
        {dtBlob, sdtGraphic, 8, 0, Bytes({1, 3, 0, 0, 0, 2, 0, 0, 0})},
        {dtInteger, sdtNone, 4, 0, Bytes({0, 0, 0, 0, 0})},
    };
    uint16_t offset = 0;
    for (int i = 0; i < 18; ++i) {
        const TFieldDefinition &d = packed.Definitions[size_t(i)];
        const Row &r = rows[i];
        EXPECT_EQ(d.FieldNum, i + 1);
        EXPECT_EQ(d.FieldName, params.Items(i)->Name());
        EXPECT_EQ(d.DataType, r.type) << d.FieldName;
        EXPECT_EQ(d.SubType, r.subType) << d.FieldName;
        EXPECT_EQ(d.DataSize, r.size) << d.FieldName;
        EXPECT_EQ(d.DataDecimals, r.decimals) << d.FieldName;
        EXPECT_EQ(d.Offset, offset) << d.FieldName;
        // Areas follow each other without gaps, each taking its size plus the presence byte: the
        // first three of size 2 start at 0, 3 and 6, and the integer after them at 9. A null keeps
        // its full room, so offsets do not depend on which values are set.
        offset = uint16_t(offset + r.size + 1);
        if (!r.area.empty()) {
            EXPECT_EQ(Area(packed, i), r.area) << d.FieldName;
        }
    }
    EXPECT_EQ(packed.Values.size(), offset);
    std::vector<uint8_t> floatArea{1}, moneyArea{1}, tsArea{1};
    floatArea.insert(floatArea.end(), floatBytes, floatBytes + 8);
    moneyArea.insert(moneyArea.end(), moneyBytes, moneyBytes + 8);
    tsArea.insert(tsArea.end(), tsBytes, tsBytes + 8);
    EXPECT_EQ(Area(packed, 5), floatArea);
    EXPECT_EQ(Area(packed, 6), moneyArea);
    EXPECT_EQ(Area(packed, 10), tsArea);
    std::vector<uint8_t> dateArea = Area(packed, 8);
    // The reader works on the bytes of dateArea, which must stay alive while it is used. Reading
    // at 1 skips the presence byte; date 2.0 gives 693594 + 2 = 693596.
    TImageReader date(dateArea.data(), 5);
    EXPECT_EQ(date.I32(1), 693596) << "1900-01-01";
    ASSERT_EQ(packed.Blobs.size(), 3u);
    EXPECT_EQ(packed.Blobs[0], std::vector<uint8_t>(600, 'x'));
    EXPECT_EQ(packed.Blobs[1], Bytes({0, 1, 2}));
    EXPECT_EQ(packed.Blobs[2], Bytes({'i', 'm', 'g'}));
}

// No value is set, so the refusal comes from the type alone. The message names the parameter, and
// a cursor gets a different one from the other types.
TEST(SqlParamsPacking, TypesThatDoNotPackAreRefused) {
    struct Case {
        TFieldType type;
        const char *message;
    } cases[] = {
        {ftUnknown, "No parameter type for parameter 'p'"},
        {ftCursor, "Field 'p' is of an unsupported type"},
        {ftVariant, "No parameter type for parameter 'p'"},
        {ftTimeStamp, "No parameter type for parameter 'p'"},
    };
    for (const Case &c : cases) {
        TDUVUZOParams params;
        params.CreateParam(c.type, "p");
        TProcedureParams packed;
        EXPECT_EQ(ErrorOf([&] { params.PackParams(packed); }), c.message) << int(c.type);
        // A parameter without a collection must refuse as well when asked for its size; here only
        // the presence of an error counts, not its wording.
        TDUVUZOParam p(nullptr);
        p.SetName("p");
        p.SetDataType(c.type);
        EXPECT_FALSE(ErrorOf([&] { p.GetDataSize(); }).empty());
    }
}

TEST(SqlParamsPacking, LimitsAreRefusedBeforeAnythingIsPacked) {
    TProcedureParams packed;
    // A marker byte in the target. It must still be there after each refused call, which shows
    // that the limits are checked before the target is cleared or written.
    packed.Values = {42};
    TDUVUZOParams many;
    for (int i = 0; i < MaxPackedParams; ++i)
        many.CreateParam(ftInteger, "p" + std::to_string(i))->SetAsInteger(i);
    TProcedureParams fits;
    many.PackParams(fits);
    EXPECT_EQ(fits.Definitions.size(), size_t(MaxPackedParams));
    // This one has no value, yet it counts towards the limit, since a null is packed too.
    many.CreateParam(ftInteger, "one too many");
    EXPECT_EQ(ErrorOf([&] { many.PackParams(packed); }), "A statement takes at most 1023 parameters; 1024 were given");
    EXPECT_EQ(packed.Values, std::vector<uint8_t>{42}) << "the target is left as it was";

    TDUVUZOParams big;
    big.CreateParam(ftBytes, "a")->SetValue(Variant(TBytes(40000, 1)));
    // Each area is one byte longer than its value: 40001 + 25534 = 65535, exactly the limit. The
    // boolean added later needs 3 more bytes, and the error names it as the parameter that no
    // longer fits.
    big.CreateParam(ftBytes, "b")->SetValue(Variant(TBytes(25533, 1)));
    TProcedureParams exact;
    big.PackParams(exact);
    EXPECT_EQ(exact.Values.size(), 65535u);
    big.CreateParam(ftBoolean, "c")->SetAsBoolean(true);
    EXPECT_EQ(ErrorOf([&] { big.PackParams(packed); }),
              "The values of the parameters take more than 65535 bytes (at parameter 'c')");
    EXPECT_EQ(packed.Values, std::vector<uint8_t>{42});
}

// The values are chosen to come back exactly: the fractions are exact in binary, and .75 of a day
// is a whole number of milliseconds. The plain text has no trailing blanks, which packing would
// drop.
TEST(SqlParamsPacking, UnpackingRoundTrips) {
    TDUVUZOParams params;
    params.CreateParam(ftSmallint, "small")->SetAsSmallInt(-2);
    params.CreateParam(ftWord, "word")->SetAsWord(65000);
    params.CreateParam(ftBoolean, "flag")->SetAsBoolean(true);
    params.CreateParam(ftInteger, "int")->SetAsInteger(-70000);
    params.CreateParam(ftLargeint, "large")->SetAsLargeInt(-(int64_t{1} << 50));
    params.CreateParam(ftFloat, "float")->SetAsFloat(-0.125);
    params.CreateParam(ftCurrency, "money")->SetAsCurrency(rtl::Currency::FromRaw(-1234567));
    params.CreateParam(ftBCD, "bcd")->SetAsBCD(rtl::Currency::FromRaw(987654321));
    params.CreateParam(ftDate, "date")->SetAsDate(45123);
    params.CreateParam(ftTime, "time")->SetAsTime(0.75);
    params.CreateParam(ftDateTime, "ts")->SetAsDateTime(45123.75);
    params.CreateParam(ftString, "text")->SetAsString("olá");
    params.CreateParam(ftFixedChar, "fixed")->SetValue(Variant("x  "));
    params.CreateParam(ftMemo, "memo")->SetAsMemo("a memo");
    params.CreateParam(ftBlob, "blob")->SetAsBlob(std::string("\0\1", 2));
    params.CreateParam(ftInteger, "null");
    TProcedureParams packed;
    params.PackParams(packed);
    TDUVUZOParams back;
    // Loading replaces the whole collection, so this entry must not be there afterwards; the count
    // check would catch it.
    back.CreateParam(ftString, "gone");
    back.LoadParams(packed);
    ASSERT_EQ(back.Count(), params.Count());
    for (int i = 0; i < params.Count(); ++i) {
        const TDUVUZOParam &a = *params.Items(i), &b = *back.Items(i);
        EXPECT_EQ(b.Name(), a.Name());
        EXPECT_EQ(b.IsNull(), a.IsNull()) << a.Name();
        EXPECT_EQ(b.AsString(), a.AsString()) << a.Name();
    }
    // Fixed text and money share their packed type with plain text and float. The subtype alone
    // tells them apart, so these checks fail if loading ignores it.
    EXPECT_EQ(back.ParamByName("fixed")->DataType(), ftFixedChar);
    EXPECT_EQ(back.ParamByName("money")->DataType(), ftCurrency);
    EXPECT_EQ(back.ParamByName("money")->AsCurrency().Raw(), -1234567);
    EXPECT_EQ(back.ParamByName("bcd")->AsCurrency().Raw(), 987654321);
    EXPECT_EQ(back.ParamByName("ts")->AsDateTime(), 45123.75);
    EXPECT_EQ(back.ParamByName("time")->AsDateTime(), 0.75);
    EXPECT_EQ(back.ParamByName("blob")->DataType(), ftBlob);
}

// Each row damages one thing in a good packing. The whole packing has to be checked before the
// target changes, because a fault in the last definition must not leave the first ones already
// loaded.
TEST(SqlParamsPacking, HostileAreasAreRefusedAndChangeNothing) {
    TDUVUZOParams params;
    params.CreateParam(ftInteger, "i")->SetAsInteger(1);
    params.CreateParam(ftMemo, "m")->SetAsMemo("memo");
    params.CreateParam(ftString, "s")->SetAsString("abc");
    TProcedureParams good;
    params.PackParams(good);
    struct Case {
        const char *name;
        std::function<void(TProcedureParams &)> spoil;
    } cases[] = {
        {"offset past the area", [](TProcedureParams &p) { p.Definitions[0].Offset = uint16_t(p.Values.size()); }},
        {"size past the area", [](TProcedureParams &p) { p.Definitions[2].DataSize = 60000; }},
        {"fixed value without its room", [](TProcedureParams &p) { p.Definitions[0].DataSize = 2; }},
        {"BLOB area too small", [](TProcedureParams &p) { p.Definitions[1].DataSize = 4; }},
        {"BLOB reference beyond the copies",
         [](TProcedureParams &p) {
             // The writer starts at the presence byte and spans it and the 8 bytes of the BLOB
             // area. Only one copy exists, so index 7 points at nothing.
             TImageWriter(p.Values.data() + p.Definitions[1].Offset, 9).I32(BlobParamReferenceOffset, 7);
         }},
        {"BLOB length not that of its copy",
         [](TProcedureParams &p) {
             // The copy holds the 4 bytes of "memo", so the stated length has to be compared with
             // the copy's real size before it is used.
             TImageWriter(p.Values.data() + p.Definitions[1].Offset, 9).I32(BlobParamLengthOffset, 1 << 30);
         }},
    };
    for (const Case &c : cases) {
        // A new copy for each row, so the damage of one does not carry over into the next.
        TProcedureParams bad = good;
        c.spoil(bad);
        TDUVUZOParams target;
        target.CreateParam(ftInteger, "kept")->SetAsInteger(5);
        EXPECT_EQ(ErrorOf([&] { target.LoadParams(bad); }), "engine 15002") << c.name;
        ASSERT_EQ(target.Count(), 1) << c.name;
        EXPECT_EQ(target.Items(0)->AsInteger(), 5) << c.name;
    }
    // A text without its terminating zero stops at the end of its room.
    TProcedureParams open = good;
    // The room of "abc" is 4 bytes after the presence byte, so offset 4 is its terminating zero
    // and also the last byte of the value area. With a d there, reading must stop at DataSize; a
    // search for a zero would run past the end.
    open.Values[open.Definitions[2].Offset + 4] = 'd';
    TDUVUZOParams target;
    target.LoadParams(open);
    EXPECT_EQ(target.Items(2)->AsString(), "abcd");
}

} // namespace
} // namespace engine
