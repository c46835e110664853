// Key searches, Locate, index matching and ranges on a small table whose
// every order is written out by hand; counts from callers far past the key.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "../storage/error_of.h"
#include "engine/expressions/expression_tree.h"
#include "find_fixture.h"

namespace engine::testing {
namespace {

// By code: 10 .. 70. Group 1 holds "alpha" twice (codes 30 and 70).
const std::vector<TableRow> Rows = {
    {.Code = 10, .Group = 1, .Name = "beta"},  {.Code = 20, .Group = 2, .Name = "Alpha"},
    {.Code = 30, .Group = 1, .Name = "alpha"}, {.Code = 40, .Group = 3, .Name = "gamma"},
    {.Code = 50, .Group = 2, .Name = "alpha"}, {.Code = 60, .Group = 2, .Name = "delta"},
    {.Code = 70, .Group = 1, .Name = "alpha"},
};

// Where each test starts: the record of code 40.
constexpr int32_t StartCode = 40;

// The shared ground of the tests below. Fill builds the table, StartOn puts a cursor on code 40 in
// a chosen order, and CurrentCode and CodeIn turn a position or a record buffer back into a code,
// so that expectations are written as codes and not as record numbers.
class FindEdges : public FindTest {
protected:
    // Writes the seven rows through one opening of the table and hands the test the result of a
    // second OpenRows call. ByCode and StartOn look rows up in FRows, so a test calls Fill before
    // either of them.
    TDataCursor &Fill() {
        MakeFindTable("busca");
        TableBuilder builder(OpenRows("busca"));
        for (const TableRow &row : Rows)
            Add(builder, row);
        return OpenRows("busca");
    }
    // Dereferences the search result directly, so Code has to be one that Fill added. The row
    // returned is also the source of the Number and ID that the literals in Rows leave out.
    const TableRow &ByCode(int32_t Code) const {
        return *std::find_if(FRows.begin(), FRows.end(), [&](const TableRow &Row) { return Row.Code == Code; });
    }
    // The cursor on Index, standing on the record of StartCode.
    void StartOn(TDataCursor &Cursor, int32_t Index) {
        // Use leaves the cursor before the first record of the order, so the loop passes the
        // records from the start, whatever position an earlier case left behind.
        Use(Cursor, Index);
        while (Cursor.GetNextRecord(nullptr) == 0)
            if (Cursor.GetPhysicalRecordNumber() == ByCode(StartCode).Number)
                return;
        // FAIL returns from this helper only, which is why the helper must be void; the test that
        // called it runs on.
        FAIL() << "no record of code " << StartCode;
    }
    // Gives 0 when the cursor stands on no record. No row has code 0, so the answer cannot be
    // mistaken for a row.
    int32_t CurrentCode(TDataCursor &Cursor) {
        if (Cursor.GetPhysicalRecordNumber() == 0)
            return 0;
        return RowOf(Cursor.GetPhysicalRecordNumber()).Code;
    }
    // Reads the code out of a record buffer without looking at the cursor's position, so the two
    // can be checked against each other. A blank field gives 0, the same answer CurrentCode has
    // for no record.
    static int32_t CodeIn(TDataCursor &Cursor, const std::vector<uint8_t> &Record) {
        int32_t code = 0;
        bool blank = false;
        Cursor.GetField(RowCode, Record.data(), &code, blank);
        return blank ? 0 : code;
    }
};

// Find --------------------------------------------------------------------------------------------

struct FindCase {
    const char *Name;
    int32_t Index;
    // RecordOf writes the unset fields too, so a case has to count only the fields it means to
    // compare.
    TableRow Search;
    // The row whose record ID the search record carries.
    int32_t IDOfCode;
    // Whole leading key fields to compare. 0, a negative number or one past the key stands for the
    // whole key, but 0 with a positive PartialLength means that the first field is the partial
    // one.
    int32_t SearchFieldCount;
    // On a whole-key miss, true moves the cursor to the next record, or to the last when there is
    // none: code 999 ends on 70. False leaves it in place. A miss on a prefix or a partial field
    // moves it even when this is false, as group 0 ends on 10.
    bool IsSoftSeek;
    // Bytes compared of the field after the counted ones. With a SearchFieldCount of 1 and a
    // length of 2, KeyGroupDownName compares Group whole and then two bytes of Name.
    int32_t PartialLength;
    // When true, Find is handed a key built by GetKeyValues in place of a record.
    bool KeyProvided;
    // Stays false for a miss that moved the cursor: ending on a neighbour is not a match.
    bool Found;
    // The record the cursor ends on.
    int32_t EndCode;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in its
// messages instead of the bytes of the struct.
void PrintTo(const FindCase &Case, std::ostream *Out) {
    *Out << Case.Name;
}

// FindEdges already brings in the test base class, so only the parameter interface is added here.
class FindCases : public FindEdges, public ::testing::WithParamInterface<FindCase> {};

// Each case starts on code 40, so a search that must not move the cursor expects StartCode.
// Position and buffer are both compared after a miss as well, because Find fills record with the
// record the cursor ends on, found or not.
TEST_P(FindCases, EndsOnTheRecordTheKeyOrderGives) {
    const FindCase &c = GetParam();
    TDataCursor &cursor = Fill();
    StartOn(cursor, c.Index);
    TableRow search = c.Search;
    // The two duplicate cases carry the ID of code 70 but expect code 30, so an ID taken over from
    // the buffer into the key would show as a wrong end position.
    search.ID = c.IDOfCode != 0 ? ByCode(c.IDOfCode).ID : 0;
    std::vector<uint8_t> buffer = RecordOf(cursor, search);
    if (c.KeyProvided) {
        // GetKeyValues reads the record in buffer while it writes the key, so the key gets a
        // buffer of its own and replaces the record only afterwards.
        std::vector<uint8_t> key(KeyBufferSize);
        cursor.GetKeyValues(buffer.data(), key.data());
        buffer = key;
    }
    std::vector<uint8_t> record(size_t(cursor.RecordSize()));
    EXPECT_EQ(
        cursor.Find(c.KeyProvided, buffer.data(), c.SearchFieldCount, c.IsSoftSeek, c.PartialLength, record.data()),
        c.Found);
    EXPECT_EQ(CurrentCode(cursor), c.EndCode);
    EXPECT_EQ(CodeIn(cursor, record), c.EndCode);
    // Even a search past the last key has to leave the cursor on a record and not at the end.
    EXPECT_FALSE(cursor.IsBOF() || cursor.IsEOF());
}

// The end codes follow from these orders. KeyGroupCode: 10, 30, 70, 20, 50, 60, 40. KeyNameCode:
// 20, 30, 50, 70, 10, 60, 40, since "Alpha" sorts before "alpha". KeyGroupDownName: 40, 20, 50,
// 60, 30, 70, 10. So "al" finds 30 with case and 20 without, "c" falls between "beta" and "delta"
// and ends on 60, and group 0, which sorts after group 1 when descending, ends on 10. The lambda
// turns Name into the test's name, so names must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindCases,
    ::testing::Values(
        // The key is low-filled over the record-ID suffix: the lower ID wins
        // whatever ID the search record carries.
        FindCase{"NonUniqueFullValuesFindTheFirstDuplicate",
                 KeyGroupDownName,
                 {.Group = 1, .Name = "alpha"},
                 70,
                 0,
                 false,
                 0,
                 false,
                 true,
                 30},
        FindCase{"NonUniqueFromAProvidedKey",
                 KeyGroupDownName,
                 {.Group = 1, .Name = "alpha"},
                 70,
                 2,
                 false,
                 0,
                 true,
                 true,
                 30},
        FindCase{"SoftAboveEveryKeyEndsOnTheLast", KeyCode, {.Code = 999}, 0, 1, true, 0, false, false, 70},
        FindCase{"SoftMissEndsOnTheNext", KeyCode, {.Code = 35}, 0, 1, true, 0, false, false, 40},
        FindCase{"ExactMissLeavesTheCursor", KeyCode, {.Code = 35}, 0, 1, false, 0, false, false, StartCode},
        FindCase{"ExactHit", KeyCode, {.Code = 60}, 0, 0, false, 0, false, true, 60},
        FindCase{"ExactHitOfAProvidedKey", KeyCode, {.Code = 60}, 0, 1, false, 0, true, true, 60},
        FindCase{"FirstFieldOfATwoFieldUniqueIndex",
                 KeyGroupCode,
                 {.Code = 99, .Group = 2},
                 0,
                 1,
                 false,
                 0,
                 false,
                 true,
                 20},
        FindCase{"PrefixMissEndsOnTheNext", KeyGroupCode, {.Group = 0}, 0, 1, false, 0, false, false, 10},
        FindCase{"DescendingPrefix", KeyGroupDownName, {.Group = 2}, 0, 1, false, 0, false, true, 20},
        FindCase{"DescendingPrefixPastEveryKeyEndsOnTheLast",
                 KeyGroupDownName,
                 {.Group = 0},
                 0,
                 1,
                 true,
                 0,
                 false,
                 false,
                 10},
        FindCase{"PartialName", KeyNameCode, {.Name = "al"}, 0, 0, false, 2, false, true, 30},
        FindCase{"PartialNameWithoutCase", KeyNameNoCase, {.Name = "aL"}, 0, 0, false, 2, false, true, 20},
        FindCase{
            "PartialAfterALeadingField", KeyGroupDownName, {.Group = 2, .Name = "de"}, 0, 1, false, 2, false, true, 60},
        FindCase{"PartialMissEndsOnTheNext", KeyNameCode, {.Name = "c"}, 0, 0, false, 1, false, false, 60},
        // Counts past the key are held to it.
        FindCase{"PartialLongerThanTheField", KeyNameCode, {.Name = "beta"}, 0, 0, false, 60000, false, true, 10},
        FindCase{"FieldCountPastTheKey", KeyGroupCode, {.Code = 50, .Group = 2}, 0, 200, false, 0, false, true, 50},
        FindCase{"NegativeCounts", KeyGroupCode, {.Code = 50, .Group = 2}, 0, -5, false, -9, false, true, 50}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(FindEdges, NoBufferOrPhysicalOrderFindsNothingAndStays) {
    TDataCursor &cursor = Fill();
    StartOn(cursor, KeyCode);
    std::vector<uint8_t> record = RecordOf(cursor, ByCode(60));
    // Soft seek is on, and with it a miss would move the cursor; a null buffer must not.
    EXPECT_FALSE(cursor.Find(false, nullptr, 1, true, 0, nullptr));
    EXPECT_FALSE(cursor.CompareFind(nullptr, 1));
    EXPECT_FALSE(cursor.ExactFind(nullptr, nullptr));
    EXPECT_EQ(CurrentCode(cursor), StartCode);
    StartOn(cursor, NoIndexPos);
    // Code 60 is in the table, so the false answer comes from having no key order to search and
    // not from a missing row.
    EXPECT_FALSE(cursor.Find(false, record.data(), 1, true, 0, nullptr));
    EXPECT_EQ(CurrentCode(cursor), StartCode);
}

// Sets two searches apart. ExactFind compares every key field and stays where it was on a miss;
// CompareFind compares a count of leading fields and on a miss moves to the next record, or to the
// last one.
TEST_F(FindEdges, ExactFindIgnoresTheRecordIDAndCompareFindMatchesLeadingFields) {
    TDataCursor &cursor = Fill();
    StartOn(cursor, KeyGroupDownName);
    std::vector<uint8_t> record(size_t(cursor.RecordSize()));
    TableRow wanted{.Group = 1, .Name = "alpha", .ID = 999};
    ASSERT_TRUE(cursor.ExactFind(RecordOf(cursor, wanted).data(), record.data()));
    const int32_t code = CodeIn(cursor, record);
    // Codes 30 and 70 share both key fields, and ExactFind is held to finding a match, not the
    // first one. The code it chose is kept for the check that the following miss does not move the
    // cursor.
    EXPECT_TRUE(code == 30 || code == 70) << code;
    EXPECT_EQ(CurrentCode(cursor), code);
    // "alph" is only the beginning of a stored name, and a whole-key search must not take that for
    // a match.
    EXPECT_FALSE(cursor.ExactFind(RecordOf(cursor, {.Group = 1, .Name = "alph"}).data(), nullptr));
    EXPECT_EQ(CurrentCode(cursor), code);

    // A count of 0 compares the whole key: (2, 55) lies between (2, 50) and (2, 60), so it misses
    // and ends on 60. With a count of 1, group 2 alone matches and the cursor takes its lowest
    // code, 20. A count of 200 is held to the two fields of the key.
    struct {
        int32_t Index;
        TableRow Search;
        int32_t Fields;
        bool Found;
        int32_t EndCode;
    } const cases[] = {
        {KeyGroupCode, {.Group = 2}, 1, true, 20},
        {KeyGroupCode, {.Code = 55, .Group = 2}, 0, false, 60},
        {KeyGroupCode, {.Code = 50, .Group = 2}, 2, true, 50},
        // Past every key: no match, and the cursor on the last record.
        {KeyGroupCode, {.Group = 9}, 1, false, 40},
        {KeyCode, {.Code = 71}, 1, false, 70},
        {KeyGroupCode, {.Code = 40, .Group = 3}, 200, true, 40},
    };
    // The cases share one cursor and even a miss moves it, so each of them starts again from code
    // 40.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.Index) + " " + std::to_string(c.Search.Group));
        StartOn(cursor, c.Index);
        EXPECT_EQ(cursor.CompareFind(RecordOf(cursor, c.Search).data(), c.Fields), c.Found);
        EXPECT_EQ(CurrentCode(cursor), c.EndCode);
    }
}

// Locate ------------------------------------------------------------------------------------------

struct LocateCase {
    const char *Name;
    // The index position set before the call, or NoIndexPos for physical order. It has to be the
    // active one afterwards too, even where Locate could search through another index.
    int32_t Active;
    // The order counts when an index is looked for: Group then Name leads KeyGroupDownName, while
    // Name then Group leads no index.
    std::vector<uint16_t> Fields;
    TableRow Values;
    bool IsCaseInsensitive;
    // Bytes compared of the last listed field; 0 compares it whole.
    int32_t LastPartialLength;
    bool Found;
    int32_t EndCode;
    // The code ErrorOf is expected to give, 0 for a call that succeeds.
    uint16_t Error;
    // NumberOfFields when not the count of Fields.
    int32_t Count = -1;
};

void PrintTo(const LocateCase &Case, std::ostream *Out) {
    *Out << Case.Name;
}

class LocateCases : public FindEdges, public ::testing::WithParamInterface<LocateCase> {};

// Compares the answer, the active index, the position and then a whole walk, because a Locate that
// borrows another index or filters the view must leave the cursor as its caller set it up, apart
// from the new position.
TEST_P(LocateCases, FindsTheFirstMatchThroughAnIndexOrLeavesTheCursor) {
    const LocateCase &c = GetParam();
    TDataCursor &cursor = Fill();
    StartOn(cursor, c.Active);
    // The caller's list has room for 128 fields.
    std::array<uint16_t, 128> fields{};
    std::copy(c.Fields.begin(), c.Fields.end(), fields.begin());
    // Count replaces the size of the list when it is not negative, which lets a case announce 300
    // fields while naming one.
    const int32_t count = c.Count >= 0 ? c.Count : static_cast<int32_t>(c.Fields.size());
    std::vector<uint8_t> record(size_t(cursor.RecordSize()));
    // Stays false when Locate ends without returning a value, which is what the two cases with
    // DUVUZO_OUTOFRANGE expect.
    bool found = false;
    EXPECT_EQ(ErrorOf([&] {
                  found = cursor.Locate(count, fields, RecordOf(cursor, c.Values).data(), c.IsCaseInsensitive,
                                        c.LastPartialLength, record.data());
              }),
              c.Error);
    EXPECT_EQ(found, c.Found);
    EXPECT_EQ(cursor.IndexPos(), c.Active);
    EXPECT_EQ(CurrentCode(cursor), c.EndCode);
    // The buffer is read back on a match only; after a miss nothing is expected of its contents.
    if (c.Found) {
        EXPECT_EQ(CodeIn(cursor, record), c.EndCode);
    }
    // The cursor walks on in its own order.
    const std::vector<int32_t> numbers = Walk(cursor);
    // A walk of all seven records shows that no filter or range of the search is left to narrow
    // the view.
    EXPECT_EQ(numbers.size(), Rows.size());
}

// Where several rows match, the end code is the first of them in the searched order: group 2 gives
// 20, and group 1 with "alpha" gives 30 before 70. "ALPHA" without case takes 20, and with case it
// matches nothing. The pair Name and Group has no index led by it, so those cases cover the search
// by filter, with a hit and a miss. An empty field list is a plain miss and not an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocateCases,
    ::testing::Values(
        LocateCase{"LeadingFieldOfThePrimaryIndex", KeyCode, {RowGroup}, {.Group = 2}, false, 0, true, 20, 0},
        LocateCase{"LeadingFieldOfTheActiveIndex", KeyGroupCode, {RowGroup}, {.Group = 1}, false, 0, true, 10, 0},
        LocateCase{"WholeUniqueKey", KeyNameCode, {RowCode}, {.Code = 60}, false, 0, true, 60, 0},
        LocateCase{
            "NonUniqueTwoFields", KeyCode, {RowGroup, RowName}, {.Group = 1, .Name = "alpha"}, false, 0, true, 30, 0},
        LocateCase{
            "CaseInsensitiveTakesTheCaseInsensitiveIndex", KeyCode, {RowName}, {.Name = "ALPHA"}, true, 0, true, 20, 0},
        LocateCase{"CaseSensitive", KeyCode, {RowName}, {.Name = "alpha"}, false, 0, true, 30, 0},
        LocateCase{
            "CaseSensitiveMissLeavesTheCursor", KeyCode, {RowName}, {.Name = "ALPHA"}, false, 0, false, StartCode, 0},
        LocateCase{"PartialLastField", KeyCode, {RowName}, {.Name = "de"}, false, 2, true, 60, 0},
        LocateCase{"PartialInPhysicalOrder", NoIndexPos, {RowName}, {.Name = "bet"}, false, 3, true, 10, 0},
        LocateCase{"MissLeavesTheCursor", KeyCode, {RowGroup}, {.Group = 9}, false, 0, false, StartCode, 0},
        LocateCase{"MissOnTheActiveIndex", KeyCode, {RowCode}, {.Code = 41}, false, 0, false, StartCode, 0},
        LocateCase{"NoMatchingIndexFilters",
                   KeyCode,
                   {RowName, RowGroup},
                   {.Group = 1, .Name = "beta"},
                   false,
                   0,
                   true,
                   10,
                   0},
        LocateCase{"NoMatchingIndexMissLeavesTheCursor",
                   KeyCode,
                   {RowName, RowGroup},
                   {.Group = 9, .Name = "beta"},
                   false,
                   0,
                   false,
                   StartCode,
                   0},
        LocateCase{"UnknownField", KeyCode, {RowName, 9}, {}, false, 0, false, StartCode, DUVUZO_OUTOFRANGE},
        LocateCase{
            "MoreFieldsThanTheList", KeyCode, {RowGroup}, {}, false, 0, false, StartCode, DUVUZO_OUTOFRANGE, 300},
        LocateCase{"NoFields", KeyCode, {}, {}, false, 0, false, StartCode, 0}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// With a range of codes 20 to 60 on KeyCode, a search by Group cannot switch to an index led by
// Group without losing the range. It has to filter the view instead and take that filter away
// again, which the two FilterCount checks watch after a miss and after a hit.
TEST_F(FindEdges, ARangeOnAnotherIndexKeepsLocateOffIt) {
    TDataCursor &cursor = Fill();
    StartOn(cursor, KeyCode);
    const std::vector<uint8_t> low = RecordOf(cursor, {.Code = 20}), high = RecordOf(cursor, {.Code = 60});
    cursor.SetRange(false, low.data(), 0, high.data(), 0);
    const std::array<uint16_t, 1> group{RowGroup}, code{RowCode};
    // The group's index would leave the range: the search filters the view.
    EXPECT_FALSE(cursor.Locate(1, group, RecordOf(cursor, {.Group = 9}).data(), false, 0, nullptr));
    EXPECT_EQ(CurrentCode(cursor), StartCode);
    EXPECT_EQ(cursor.FilterCount(), 0);
    EXPECT_TRUE(cursor.Locate(1, group, RecordOf(cursor, {.Group = 2}).data(), false, 0, nullptr));
    // Group 2 holds 20, 50 and 60, all inside the range; in code order 20 comes first.
    EXPECT_EQ(CurrentCode(cursor), 20);
    EXPECT_EQ(cursor.FilterCount(), 0);
    // Its own index is searched within the range.
    EXPECT_FALSE(cursor.Locate(1, code, RecordOf(cursor, {.Code = 70}).data(), false, 0, nullptr));
    // The search before this one misses although code 70 is in the table, because 70 lies above
    // the upper bound of 60. Code 50 lies inside.
    EXPECT_TRUE(cursor.Locate(1, code, RecordOf(cursor, {.Code = 50}).data(), false, 0, nullptr));
    EXPECT_EQ(CurrentCode(cursor), 50);
}

// Checks the expression tree node by node: shape, operators, links to the parent, and the field
// and constant under each comparison.
TEST_F(FindEdges, TheConditionWithoutAnIndexIsALeftDeepChainOfEqualities) {
    TDataCursor &cursor = Fill();
    std::vector<uint8_t> record(size_t(cursor.RecordSize()));
    cursor.InitRecord(record.data());
    const int32_t code = 7;
    cursor.PutField(RowCode, record.data(), &code);
    // A null value pointer makes the field null, so the middle comparison gets a null constant.
    cursor.PutField(RowGroup, record.data(), nullptr);
    cursor.PutField(RowName, record.data(), "ab");
    const std::array<uint16_t, 3> fields{RowCode, RowGroup, RowName};
    // The three lengths cover no partial comparison, one inside the field and one far past it; for
    // the last field they are expected as 0, 2 and 13.
    for (const int32_t partial : {0, 2, 60000}) {
        SCOPED_TRACE(partial);
        TExpTree tree = cursor.LocateCondition(3, fields, record.data(), true, partial);
        // ((Code = 7 AND Grp = NULL) AND Name = 'ab')
        ASSERT_NE(tree, nullptr);
        const TExpToken *root = tree.get();
        ASSERT_EQ(root->FTokenType, etBINARY);
        EXPECT_EQ(root->FTokenOperator, eoAND);
        const TExpToken *inner = root->FLeftExpToken;
        ASSERT_EQ(inner->FTokenType, etBINARY);
        EXPECT_EQ(inner->FTokenOperator, eoAND);
        // The links go both ways, so a node moved within the tree needs its upper link set as well
        // as its parent's left or right one.
        EXPECT_EQ(inner->FUpperExpToken, root);
        // Read from the innermost left node outwards, the comparisons stand in the order of the
        // fields list, so index i serves both arrays.
        const TExpToken *compares[] = {inner->FLeftExpToken, inner->FRightExpToken, root->FRightExpToken};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const TExpToken &compare = *compares[i];
            EXPECT_EQ(compare.FTokenType, etCOMPARE);
            EXPECT_EQ(compare.FTokenOperator, eoEQ);
            EXPECT_EQ(compare.FDataType, dtBoolean);
            EXPECT_TRUE(compare.FCaseInsensitive);
            // Only the last field, a string, compares partially; a length
            // past the field stops at the field.
            const int32_t wantedPartial = i == 2 ? std::min(partial, 13) : 0;
            EXPECT_EQ(compare.FPartialLength, wantedPartial);
            const TExpToken &field = *compare.FLeftExpToken;
            const TExpToken &constant = *compare.FRightExpToken;
            EXPECT_EQ(field.FTokenType, etFIELD);
            EXPECT_EQ(field.FFieldNumber, fields[size_t(i)]);
            EXPECT_EQ(field.FFieldName, cursor.GetFieldDefinition(fields[size_t(i)])->FieldName);
            EXPECT_EQ(field.FDataType, cursor.GetFieldDefinition(fields[size_t(i)])->DataType);
            EXPECT_EQ(field.FUpperExpToken, &compare);
            EXPECT_EQ(constant.FTokenType, etCONST);
            EXPECT_EQ(constant.FDataType, field.FDataType);
            // Only Group, at position 1, was put as null.
            EXPECT_EQ(constant.FIsNull, i == 1);
        }
        int32_t value = 0;
        // Value gives raw bytes; copying them into an int32_t avoids reading through a pointer of
        // another type.
        std::memcpy(&value, compares[0]->FRightExpToken->Value(), sizeof value);
        EXPECT_EQ(value, code);
        EXPECT_STREQ(reinterpret_cast<const char *>(compares[2]->FRightExpToken->Value()), "ab");
    }
    // The three field numbers are valid, so it is the count of 129 alone that has to raise the
    // error.
    EXPECT_EQ(ErrorOf([&] { cursor.LocateCondition(129, fields, record.data(), false, 0); }), DUVUZO_OUTOFRANGE);
}

// Index matching ----------------------------------------------------------------------------------

TEST_F(FindEdges, IndexMatchingTakesTheFirstIndexLedByTheFields) {
    TDataCursor &cursor = Fill();
    // Group also leads KeyGroupDownName, yet KeyGroupCode is expected because it comes first. Case
    // makes no difference to Group, a number. Name and Code without case find nothing: ByNameCode
    // minds case and ByName has no Code. Code then Group finds nothing either, as no index has
    // them in that order.
    struct {
        std::vector<uint16_t> Fields;
        bool IsCaseInsensitive;
        // When true, an index with a matching descending field is refused: Group and Name then no
        // longer find KeyGroupDownName, whose Group runs down.
        bool MatchDescending;
        int32_t Pos;
    } const cases[] = {
        {{RowGroup}, false, false, KeyGroupCode},
        {{RowGroup}, true, true, KeyGroupCode},
        {{RowGroup, RowCode}, false, false, KeyGroupCode},
        {{RowCode}, false, false, KeyCode},
        {{RowName}, false, false, KeyNameCode},
        // A string field asks for an index of the same case rule.
        {{RowName}, true, false, KeyNameNoCase},
        {{RowName, RowCode}, true, false, -1},
        {{RowGroup, RowName}, false, false, KeyGroupDownName},
        {{RowGroup, RowName}, false, true, -1},
        {{RowCode, RowGroup}, false, false, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Fields) + (c.IsCaseInsensitive ? " no case" : "") +
                     (c.MatchDescending ? " descending" : ""));
        int32_t pos = -1;
        EXPECT_EQ(cursor.IndexAvailableForFields(int32_t(c.Fields.size()), c.Fields, c.IsCaseInsensitive,
                                                 c.MatchDescending, pos),
                  c.Pos >= 0);
        // A position is expected only with a match; after a miss pos is left unchecked.
        if (c.Pos >= 0) {
            EXPECT_EQ(pos, c.Pos);
        }
    }
    // Without partial matching the counts must agree.
    const TIndexDefinition &primary = cursor.GetIndexDefinition(KeyGroupCode);
    // A one-field definition on Group, the first field of KeyGroupCode, stands for a caller's
    // shorter field list.
    TIndexDefinition leading;
    leading.KeyFieldCount = 1;
    leading.KeyFields[0] = RowGroup;
    EXPECT_TRUE(cursor.CompareIndexDefinitions(primary, primary, false, true));
    EXPECT_TRUE(cursor.CompareIndexDefinitions(leading, primary, true, true));
    // The third argument allows partial matching, and it works one way: the one-field definition
    // matches the longer index when it is true, but the longer index never matches the shorter
    // one.
    EXPECT_FALSE(cursor.CompareIndexDefinitions(leading, primary, false, false));
    EXPECT_FALSE(cursor.CompareIndexDefinitions(primary, leading, true, false));
}

// Ranges ------------------------------------------------------------------------------------------

struct RangeCase {
    const char *Name;
    int32_t Index;
    // No value passes a null pointer to SetRange and leaves that side open.
    std::optional<TableRow> Begin;
    // Leading fields of the bound to compare. As with Find, 0, a negative number or one past the
    // key takes the whole key.
    int32_t BeginFieldCount;
    std::optional<TableRow> End;
    int32_t EndFieldCount;
    // The codes in the order of the index, not in ascending order.
    std::vector<int32_t> Codes;
};

void PrintTo(const RangeCase &Case, std::ostream *Out) {
    *Out << Case.Name;
}

class RangeCases : public FindEdges, public ::testing::WithParamInterface<RangeCase> {};

// Checks the view twice, by its record count and by a walk that also shows the order, and then
// that ResetRange brings back all seven rows.
TEST_P(RangeCases, ViewHoldsTheKeysBetweenTheBounds) {
    const RangeCase &c = GetParam();
    TDataCursor &cursor = Fill();
    StartOn(cursor, c.Index);
    std::vector<uint8_t> begin, end;
    // The buffers are declared outside these branches so that the pointers handed to SetRange are
    // still valid during the call.
    if (c.Begin)
        begin = RecordOf(cursor, *c.Begin);
    if (c.End)
        end = RecordOf(cursor, *c.End);
    cursor.SetRange(false, c.Begin ? begin.data() : nullptr, c.BeginFieldCount, c.End ? end.data() : nullptr,
                    c.EndFieldCount);
    EXPECT_TRUE(cursor.RangeInEffect());
    EXPECT_EQ(cursor.GetRecordCount(), int32_t(c.Codes.size()));
    std::vector<int32_t> codes;
    for (int32_t number : Walk(cursor))
        codes.push_back(RowOf(number).Code);
    EXPECT_EQ(codes, c.Codes);
    cursor.ResetRange();
    EXPECT_FALSE(cursor.RangeInEffect());
    EXPECT_EQ(cursor.GetRecordCount(), int32_t(Rows.size()));
}

// Bounds follow the key order and not the size of the values. Under the descending Group,
// beginning at group 2 with no end gives groups 2 and 1, and ending at group 2 with no beginning
// gives 3 and 2. A prefix takes in every key that shares it, so an end of group 2 includes code
// 60. With whole keys (1, 30) to (2, 20), code 10 falls before the beginning and code 50 after the
// end.
INSTANTIATE_TEST_SUITE_P(
    Cases, RangeCases,
    ::testing::Values(
        RangeCase{"BeginAboveEndIsEmpty", KeyCode, TableRow{.Code = 50}, 0, TableRow{.Code = 20}, 0, {}},
        RangeCase{"WholeKeysBothIncluded", KeyCode, TableRow{.Code = 20}, 0, TableRow{.Code = 50}, 0, {20, 30, 40, 50}},
        RangeCase{"OneFieldPrefixOfTwoBothIncluded",
                  KeyGroupCode,
                  TableRow{.Group = 1},
                  1,
                  TableRow{.Group = 2},
                  1,
                  {10, 30, 70, 20, 50, 60}},
        RangeCase{"NoEndIsOpen", KeyCode, TableRow{.Code = 45}, 0, std::nullopt, 0, {50, 60, 70}},
        RangeCase{"NoBeginIsOpen", KeyCode, std::nullopt, 0, TableRow{.Code = 25}, 0, {10, 20}},
        RangeCase{"NoBoundsUnderADescendingField",
                  KeyGroupDownName,
                  std::nullopt,
                  0,
                  std::nullopt,
                  0,
                  {40, 20, 50, 60, 30, 70, 10}},
        RangeCase{"NoEndUnderADescendingField",
                  KeyGroupDownName,
                  TableRow{.Group = 2},
                  1,
                  std::nullopt,
                  0,
                  {20, 50, 60, 30, 70, 10}},
        RangeCase{"NoBeginUnderADescendingField",
                  KeyGroupDownName,
                  std::nullopt,
                  0,
                  TableRow{.Group = 2},
                  1,
                  {40, 20, 50, 60}},
        RangeCase{"NonUniqueZeroCountsTakeEveryField",
                  KeyNameNoCase,
                  TableRow{.Name = "ALPHA"},
                  0,
                  TableRow{.Name = "alpha"},
                  0,
                  {20, 30, 50, 70}},
        RangeCase{"CountsPastTheKeyAreTheWholeKey",
                  KeyGroupCode,
                  TableRow{.Code = 30, .Group = 1},
                  200,
                  TableRow{.Code = 20, .Group = 2},
                  200,
                  {30, 70, 20}},
        RangeCase{"NegativeCountsAreTheWholeKey",
                  KeyGroupCode,
                  TableRow{.Code = 30, .Group = 1},
                  -1,
                  TableRow{.Code = 20, .Group = 2},
                  -7,
                  {30, 70, 20}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(FindEdges, ARangeKeepsTheCursorOnItsRecordOrTheNearestOne) {
    TDataCursor &cursor = Fill();
    StartOn(cursor, KeyCode);
    const std::vector<uint8_t> low = RecordOf(cursor, {.Code = 30}), high = RecordOf(cursor, {.Code = 60});
    cursor.SetRange(false, low.data(), 0, high.data(), 0);
    EXPECT_EQ(CurrentCode(cursor), StartCode);
    const std::vector<uint8_t> above = RecordOf(cursor, {.Code = 45});
    cursor.SetRange(false, above.data(), 0, nullptr, 0);
    // Code 40 lies below the new beginning of 45, so the cursor goes to 50, the nearest record
    // still in view.
    EXPECT_EQ(CurrentCode(cursor), 50);
    cursor.ResetRange();
    EXPECT_EQ(CurrentCode(cursor), 50);
    // Once the range is gone the cursor stands on 50 as a current record, so the next step gives
    // 60 and not 50 again.
    EXPECT_EQ(cursor.GetNextRecord(nullptr), 0);
    EXPECT_EQ(CurrentCode(cursor), 60);
}

// Switching indexes -------------------------------------------------------------------------------

TEST_F(FindEdges, SwitchingIndexesKeepsTheRecord) {
    TDataCursor &cursor = Fill();
    StartOn(cursor, KeyCode);
    const int32_t number = cursor.GetPhysicalRecordNumber();
    // The cursor is not repositioned between the names, so each switch starts from the position
    // the previous one left.
    for (const char *name : {"ByName", "ByGroupDown", "", "ByNameCode", "ByCode"}) {
        SCOPED_TRACE(name);
        cursor.SetIndexName(name);
        EXPECT_EQ(cursor.GetPhysicalRecordNumber(), number);
        EXPECT_FALSE(cursor.IsBOF() || cursor.IsEOF());
    }
    // NoIndexPos comes between indexes so that leaving and entering physical order are both
    // covered. The casts give the braced list one element type, which the loop needs.
    for (const int32_t pos : {int32_t(NoIndexPos), KeyNameNoCase, int32_t(NoIndexPos), KeyGroupDownName}) {
        SCOPED_TRACE(pos);
        cursor.SetIndexPos(pos);
        EXPECT_EQ(cursor.GetPhysicalRecordNumber(), number);
        EXPECT_FALSE(cursor.IsBOF() || cursor.IsEOF());
    }
    // The next record is the next one in the new order.
    const std::vector<TableRow> order = Sorted(KeyGroupDownName);
    const auto at = std::find_if(order.begin(), order.end(), [&](const TableRow &Row) { return Row.Number == number; });
    // The last record of the order would have no successor to compare with. Code 40, alone in
    // group 3, comes first under the descending Group, so the next record is that of code 20.
    ASSERT_NE(at + 1, order.end());
    EXPECT_EQ(cursor.GetNextRecord(nullptr), 0);
    EXPECT_EQ(cursor.GetPhysicalRecordNumber(), (at + 1)->Number);
}

} // namespace
} // namespace engine::testing
