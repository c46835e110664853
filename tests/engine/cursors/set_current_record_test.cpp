// Making a record current by its number, as stream loading does before it
// reads a record with a lock and changes it: under the primary index, a
// secondary one and physical order, with the record inside the view,
// hidden by a filter or a range, deleted, or outside the slots in use. The
// change lands on that record and on no other, or the positioning fails
// with an engine error and leaves the cursor where it was.
#include <cstring>
#include <map>
#include <string>

#include "filter_fixture.h"

namespace engine::testing {
namespace {

enum class Place { InView, FilteredOut, OutOfRange, Deleted, Zero, PastTheEnd };

struct Case {
    const char *Name;
    uint8_t IndexPos;
    Place Where;
    // The error positioning raises; 0 when the cursor is put on the record.
    uint16_t PositionError;
    // Whether the locked read and the change then succeed.
    bool Changes;
    // An exclusive cursor begins an edit without comparing the caller's
    // copy with the stored record.
    bool Exclusive = false;
};

constexpr int32_t RowCount = 30;
constexpr int32_t Target = 5;

// Code k is record k; Qty repeats (Qty of the target is 2); Name tells the
// record apart.
std::vector<Product> Rows() {
    std::vector<Product> rows;
    for (int32_t code = 1; code <= RowCount; ++code)
        rows.push_back({.Code = code, .Qty = code * 7 % 11, .Name = "item " + std::to_string(code)});
    return rows;
}

class SetCurrentRecordTest : public FilterTest, public ::testing::WithParamInterface<Case> {
protected:
    // Every live record's name by record number, read in physical order.
    std::map<int32_t, std::string> Stored() {
        TDataCursor &reader = OpenProducts();
        reader.SetIndexPos(NoIndexPos);
        std::map<int32_t, std::string> names;
        std::vector<uint8_t> record(size_t(reader.RecordSize()));
        reader.SetToBegin();
        while (reader.GetNextRecord(record.data()) == 0)
            names[TDataCursor::GetRecordNo(record.data())] = NameIn(reader, record);
        reader.CloseCursor(false);
        return names;
    }
    static std::string NameIn(TDataCursor &Cursor, const std::vector<uint8_t> &Record) {
        char text[32] = {};
        bool blank = false;
        Cursor.GetField(ProdName, Record.data(), text, blank);
        return blank ? std::string() : std::string(text);
    }
};

TEST_P(SetCurrentRecordTest, TheChangeLandsOnTheNumberedRecordOrNowhere) {
    const Case &c = GetParam();
    MakeProducts(0, Rows());

    // The target's stored copy (values, ID and hash), as a stream carries it.
    TDataCursor &source = OpenProducts();
    source.SetIndexPos(NoIndexPos);
    source.SetCurrentRecord(Target);
    std::vector<uint8_t> copy(size_t(source.RecordSize()));
    ASSERT_EQ(source.GetCurrentRecord(copy.data(), false), 0);
    ASSERT_EQ(TDataCursor::GetRecordNo(copy.data()), Target);
    if (c.Where == Place::Deleted)
        source.DeleteRecord(copy.data(), false);
    source.CloseCursor(false);
    std::map<int32_t, std::string> expected = Stored();

    TDataCursor &cursor = OpenKept("produtos", c.Exclusive);
    // The table as stored, read once the cursor has let it go.
    auto stored = [&] {
        if (c.Exclusive)
            cursor.CloseCursor(false);
        return Stored();
    };
    cursor.SetIndexPos(c.IndexPos);
    if (c.Where == Place::FilteredOut)
        Apply(cursor, "Code <> " + std::to_string(Target));
    if (c.Where == Place::OutOfRange) {
        // Code 10..20 under the primary index, Qty 5..10 under ByQty.
        const Product low = c.IndexPos == 0 ? Product{.Code = 10} : Product{.Qty = 5};
        const Product high = c.IndexPos == 0 ? Product{.Code = 20} : Product{.Qty = 10};
        cursor.SetRange(false, RecordOf(cursor, low).data(), 1, RecordOf(cursor, high).data(), 1);
    }
    // The cursor first stands on the first record of its view.
    std::vector<uint8_t> record(size_t(cursor.RecordSize()));
    cursor.SetToBegin();
    ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
    const int32_t before = cursor.GetPhysicalRecordNumber();
    ASSERT_NE(before, Target);

    const int32_t number = c.Where == Place::Zero ? 0 : c.Where == Place::PastTheEnd ? RowCount + 1 : Target;
    ASSERT_EQ(ErrorCodeOf([&] { cursor.SetCurrentRecord(number); }), c.PositionError);
    if (c.PositionError != 0) {
        EXPECT_EQ(cursor.GetPhysicalRecordNumber(), before);
        ASSERT_EQ(cursor.GetCurrentRecord(record.data(), false), 0);
        EXPECT_EQ(TDataCursor::GetRecordNo(record.data()), before);
        EXPECT_EQ(stored(), expected);
        return;
    }
    EXPECT_EQ(cursor.GetPhysicalRecordNumber(), Target);

    std::vector<uint8_t> edit = copy;
    uint16_t read = 0;
    const uint16_t raised = ErrorCodeOf([&] { read = cursor.GetCurrentRecord(edit.data(), true); });
    if (!c.Changes) {
        EXPECT_EQ(raised, DUVUZO_KEYORRECDELETED);
        EXPECT_EQ(stored(), expected);
        return;
    }
    ASSERT_EQ(raised, 0);
    ASSERT_EQ(read, 0);
    ASSERT_EQ(TDataCursor::GetRecordNo(edit.data()), Target);
    cursor.PutField(ProdName, edit.data(), "changed");
    cursor.ModifyRecord(edit.data(), true, true, false);
    expected[Target] = "changed";
    EXPECT_EQ(stored(), expected);
}

constexpr uint8_t ByQty = 1;

INSTANTIATE_TEST_SUITE_P(
    Places, SetCurrentRecordTest,
    ::testing::Values(Case{"PrimaryInView", 0, Place::InView, 0, true},
                      Case{"PrimaryFilteredOut", 0, Place::FilteredOut, 0, true},
                      Case{"PrimaryFilteredOutExclusive", 0, Place::FilteredOut, 0, true, true},
                      Case{"PrimaryOutOfRange", 0, Place::OutOfRange, 0, true},
                      Case{"PrimaryDeleted", 0, Place::Deleted, DUVUZO_KEYORRECDELETED, false},
                      Case{"PrimaryZero", 0, Place::Zero, DUVUZO_RECNOTFOUND, false},
                      Case{"PrimaryPastTheEnd", 0, Place::PastTheEnd, DUVUZO_RECNOTFOUND, false},
                      Case{"SecondaryInView", ByQty, Place::InView, 0, true},
                      Case{"SecondaryFilteredOut", ByQty, Place::FilteredOut, 0, true},
                      Case{"SecondaryOutOfRange", ByQty, Place::OutOfRange, 0, true},
                      Case{"SecondaryOutOfRangeExclusive", ByQty, Place::OutOfRange, 0, true, true},
                      Case{"SecondaryDeleted", ByQty, Place::Deleted, DUVUZO_KEYORRECDELETED, false},
                      Case{"SecondaryPastTheEnd", ByQty, Place::PastTheEnd, DUVUZO_RECNOTFOUND, false},
                      Case{"PhysicalInView", NoIndexPos, Place::InView, 0, true},
                      Case{"PhysicalFilteredOut", NoIndexPos, Place::FilteredOut, 0, true},
                      Case{"PhysicalFilteredOutExclusive", NoIndexPos, Place::FilteredOut, 0, true, true},
                      // A deleted slot can be made current in physical order
                      // (saving every slot does so); an edit on it fails.
                      Case{"PhysicalDeleted", NoIndexPos, Place::Deleted, 0, false},
                      Case{"PhysicalZero", NoIndexPos, Place::Zero, DUVUZO_RECNOTFOUND, false},
                      Case{"PhysicalPastTheEnd", NoIndexPos, Place::PastTheEnd, DUVUZO_RECNOTFOUND, false}),
    [](const ::testing::TestParamInfo<Case> &Info) { return std::string(Info.param.Name); });

// A plain read of a record made current outside the view moves on to the
// view's next record, in the cursor's order, as every read does; the key
// list of a small view included.
struct ReadCase {
    const char *Name;
    uint8_t IndexPos;
    // The percentage under which a view gets a key list.
    uint8_t Threshold;
};

class ReadOutsideTheView : public FilterTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadOutsideTheView, APlainReadMovesOnToTheNextRecordOfTheView) {
    const ReadCase &c = GetParam();
    MakeProducts(0, Rows());
    Engine().SetFilterIndexThreshhold(c.Threshold);
    TDataCursor &cursor = OpenProducts();
    cursor.SetIndexPos(c.IndexPos);
    // Six records of thirty: 20 percent.
    Apply(cursor, "Code <= 3 OR Code >= 28");
    EXPECT_EQ(!cursor.FilterKeys().empty(), c.IndexPos != NoIndexPos && c.Threshold >= 20);
    std::vector<uint8_t> record(size_t(cursor.RecordSize()));
    cursor.SetToBegin();
    ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
    cursor.SetCurrentRecord(Target);
    EXPECT_EQ(cursor.GetPhysicalRecordNumber(), Target);
    ASSERT_EQ(cursor.GetCurrentRecord(record.data(), false), 0);
    EXPECT_EQ(TDataCursor::GetRecordNo(record.data()), 28);
    ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
    EXPECT_EQ(TDataCursor::GetRecordNo(record.data()), 29);
}

INSTANTIATE_TEST_SUITE_P(Orders, ReadOutsideTheView,
                         ::testing::Values(ReadCase{"Primary", 0, 1}, ReadCase{"PrimaryKeyList", 0, 25},
                                           ReadCase{"Physical", NoIndexPos, 25}),
                         [](const ::testing::TestParamInfo<ReadCase> &Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace engine::testing
