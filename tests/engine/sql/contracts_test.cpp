// What the SQL engine relies on from the layers below it, checked on the real
// classes: transactions, error codes and positions, record states at both
// ends, hidden columns, record hashes (a result row's too), BLOB truncation,
// appends that keep the caller's hash and record ID, exact finds on
// non-unique indexes, and counts and limits of filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/md5.h"
#include "engine/storage/tables/record.h"
#include "sql_fixture.h"

namespace engine::testing {
namespace {

// Builds the small tables the tests share and reads fields back from raw record buffers. Each test
// works directly on cursors and records, without going through a SQL statement unless it needs the
// parser.
class Contracts : public SqlTest {
protected:
    // "items": Code (primary key), Customer (non-unique index ByCustomer),
    // Notes (memo); one record per code, Customer = code % 3.
    TDataCursor &Items(const std::vector<int32_t> &Codes) {
        SqlTable items;
        items.Fields = {Field("Code", dtInteger), Field("Customer", dtInteger), Field("Notes", dtBlob, 0, sdtMemo)};
        items.Indexes[0].KeyFields[0] = 1;
        items.Indexes[0].KeyFieldCount = 1;
        // Counts only the indexes after the primary key in slot 0. Neither index sets KeyUnique
        // here, and ByCustomer has to accept repeats: codes 2 and 5 both give Customer 2.
        items.IndexCount = 1;
        items.Indexes[1].IndexName = "ByCustomer";
        items.Indexes[1].KeyFieldCount = 1;
        items.Indexes[1].KeyFields[0] = 2;
        CreateTable("items", items);
        TDataCursor &cursor = OpenKept("items");
        AppendCodes(cursor, Codes);
        return cursor;
    }
    // "plain": Code (primary key) and Name, a short text.
    void CreatePlain() {
        SqlTable plain;
        plain.Fields = {Field("Code", dtInteger), Field("Name", dtString, 9)};
        plain.Indexes[0].KeyFields[0] = 1;
        plain.Indexes[0].KeyFieldCount = 1;
        CreateTable("plain", plain);
    }
    // A buffer of the cursor's full record size, initialized by the cursor itself, so a test has
    // to put only the fields it cares about.
    std::vector<uint8_t> Blank(TDataCursor &Cursor) {
        std::vector<uint8_t> record(static_cast<size_t>(Cursor.RecordSize()));
        Cursor.InitRecord(record.data());
        return record;
    }
    // Drops the blank flag, so the caller cannot tell a NULL from a value. Use it for columns
    // known to be filled.
    static int32_t IntField(TDataCursor &Cursor, int32_t Field, const std::vector<uint8_t> &Record) {
        int32_t value = 0;
        bool blank = false;
        Cursor.GetField(Field, Record.data(), &value, blank);
        return value;
    }
};

// The child process acts as a probe: for each 't' it tries to start a transaction of its own and
// answers with one letter, until 'q' ends its loop. The parent asks once after the interim commit
// and once after the final one, and the answer must change from 'l' to 'y'.
TEST_F(Contracts, AnInterimCommitKeepsTheTransactionAndItsLocks) {
    TDataCursor &cursor = Items({1, 2});
    ChildProcess other(FComponent, [&](ChildProcess &Child) {
        TDataDirectory &database = Database(StartDataSession(Engine()));
        for (;;) {
            char word = Child.WaitForParent();
            if (word == 'q')
                return 0;
            uint16_t code = 0;
            try {
                // Rolled back at once, so a successful probe does not keep a transaction open in
                // the child.
                database.StartTransaction();
                database.RollbackTransaction();
            } catch (const EDUVUZOEngineError &e) {
                code = e.ErrorCode();
            }
            // 'y' means the transaction started and 'l' that its lock was refused. Other errors
            // give 'x', so an unrelated failure cannot pass for a held lock.
            Child.Signal(code == 0 ? 'y' : code == DUVUZO_TRANSLOCK ? 'l' : 'x');
        }
    });
    TDataDirectory &database = Database();
    database.StartTransaction();
    std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
    cursor.SetToBegin();
    ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
    // The true asks for the record's lock, which is taken before the record is modified below.
    ASSERT_EQ(cursor.GetCurrentRecord(record.data(), true), 0);
    int32_t code = 10;
    cursor.PutField(1, record.data(), &code);
    cursor.ModifyRecord(record.data(), true, false, false);
    // With false as the second argument the changes are committed but the transaction stays open;
    // the call with true further down ends it.
    database.CommitTransaction(false, false);
    EXPECT_TRUE(database.InTransaction());
    other.Tell('t');
    EXPECT_EQ(other.WaitForChild(), 'l') << "the interim commit keeps the transaction's lock";
    database.CommitTransaction(false, true);
    EXPECT_FALSE(database.InTransaction());
    other.Tell('t');
    EXPECT_EQ(other.WaitForChild(), 'y');
    other.Tell('q');
    EXPECT_EQ(other.Join(), 0);
}

TEST_F(Contracts, AForeignExceptionConvertsTo11047) {
    EXPECT_EQ(TDataEngine::ConvertExceptionToCode(std::runtime_error("elsewhere")), DUVUZO_OSUNKNOWN);
    // The first attempt records the code the engine reports. The second one is caught by hand
    // because the conversion needs the exception object itself, and an engine error must come back
    // with its own code.
    RaisedError missing = ErrorOf([&] { OpenKept("missing"); });
    ASSERT_TRUE(missing.Raised);
    try {
        OpenKept("missing");
    } catch (const EDUVUZOEngineError &e) {
        EXPECT_EQ(TDataEngine::ConvertExceptionToCode(e), missing.Code);
    }
}

TEST_F(Contracts, ParseErrorsNameTheirPlaceShiftedByTheOffsets) {
    struct Case {
        const char *Text;
        int32_t LineOffset, ColumnOffset;
        unsigned Line, Column;
    } cases[] = {
        {"a = )", 1, 1, 1, 5},
        {"a = )", 5, 10, 5, 14},
        {"a =\n  )", 5, 10, 6, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Text);
        TExpressionParser &parser = Statement().Parser();
        // The context becomes the tail of the message, after "in", as the expected texts below
        // show.
        Statement().SetErrorContext("SELECT SQL statement");
        parser.SetExpression(c.Text, c.LineOffset, c.ColumnOffset);
        // Reads the first token, which has to be current before the expression is parsed.
        parser.NextToken();
        try {
            TExpTree tree(parser.ParseExpression1({}));
            ADD_FAILURE() << "no error";
        } catch (const EDUVUZOEngineError &e) {
            EXPECT_EQ(e.ErrorCode(), DUVUZO_SQLPARSE);
            EXPECT_EQ(e.ErrorLine(), c.Line);
            EXPECT_EQ(e.ErrorColumn(), c.Column);
            EXPECT_EQ(e.ErrorMessage(), "Expected expression but instead found ) in SELECT SQL statement");
            EXPECT_NE(std::string(e.what()).find("SQL parsing error - Expected expression but instead found ) in "
                                                 "SELECT SQL statement at line " +
                                                 std::to_string(c.Line) + ", column " + std::to_string(c.Column)),
                      std::string::npos)
                << e.what();
        }
    }
}

// SetToBegin stands before the first record and SetToEnd after the last, so neither has a current
// record until a move succeeds. 8705 reports the beginning, 8706 the end and 8709 a table without
// records. From the end of codes 1 and 2, one step back therefore gives 2.
TEST_F(Contracts, RecordStatesAtBothEnds) {
    TDataCursor &cursor = Items({1, 2});
    std::vector<uint8_t> record = Blank(cursor);
    cursor.SetToBegin();
    EXPECT_EQ(cursor.GetPriorRecord(record.data()), 8705);
    EXPECT_EQ(cursor.GetCurrentRecord(record.data(), false), 8705);
    cursor.SetToEnd();
    EXPECT_EQ(cursor.GetNextRecord(record.data()), 8706);
    EXPECT_EQ(cursor.GetCurrentRecord(record.data(), false), 8706);
    EXPECT_EQ(cursor.GetPriorRecord(record.data()), 0);
    EXPECT_EQ(IntField(cursor, 1, record), 2);
    cursor.SetToBegin();
    EXPECT_EQ(cursor.GetNextRecord(record.data()), 0);
    EXPECT_EQ(IntField(cursor, 1, record), 1);
    EXPECT_EQ(cursor.CloneCurrentRecord(record.data()), 0);

    // An empty table stands at both ends at once.
    CreateTable("empty", StockTable());
    TDataCursor &empty = OpenKept("empty");
    // Filled with a nonzero byte, so the zeros expected below can only have been written by the
    // cursor's calls.
    std::vector<uint8_t> none(static_cast<size_t>(empty.RecordSize()), 0xAB);
    empty.SetToBegin();
    EXPECT_EQ(empty.GetNextRecord(none.data()), 8706);
    EXPECT_EQ(empty.GetCurrentRecord(none.data(), false), 8709);
    EXPECT_EQ(none, std::vector<uint8_t>(none.size(), 0)) << "the buffer is cleared";
    EXPECT_EQ(empty.CloneCurrentRecord(none.data()), 8709);
    empty.SetToEnd();
    EXPECT_EQ(empty.GetPriorRecord(none.data()), 8705);
}

// Field numbers -1 and -2 reach the record ID and the record hash through the ordinary GetField,
// and must agree with the static getters that read the same buffer.
TEST_F(Contracts, HiddenColumnsAreNeverNull) {
    TDataCursor &cursor = Items({5});
    std::vector<uint8_t> record = Blank(cursor);
    cursor.SetToBegin();
    ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
    int32_t id = 0;
    // Starts as true, so the false expected after the call must have been set by it.
    bool blank = true;
    cursor.GetField(-1, record.data(), &id, blank);
    EXPECT_FALSE(blank);
    EXPECT_EQ(id, TDataCursor::GetRecordID(record.data()));
    EXPECT_GT(id, 0);
    TMD5Digest hash{};
    blank = true;
    cursor.GetField(-2, record.data(), &hash, blank);
    EXPECT_FALSE(blank);
    EXPECT_EQ(hash, TDataCursor::GetRecordHash(record.data()));
    // A blank record's hidden columns hold zeros, still not NULL.
    std::vector<uint8_t> fresh(record.size(), 0);
    // Reset for the same reason, and id still holds the positive ID read above, so the zero must
    // also come from this call.
    blank = true;
    cursor.GetField(-1, fresh.data(), &id, blank);
    EXPECT_FALSE(blank);
    EXPECT_EQ(id, 0);
}

TEST_F(Contracts, RecordHashesLeaveOutBlobAndHiddenColumns) {
    TDataCursor &cursor = Items({1});
    std::vector<uint8_t> record = Blank(cursor);
    int32_t code = 7;
    cursor.PutField(1, record.data(), &code);
    const TMD5Digest hash = cursor.CalcRecordHash(record.data());
    // The copy gets a different record ID, a different hash and other bytes in its BLOB column,
    // and must still hash the same. Only the change of Code from 7 to 8 may alter the result.
    std::vector<uint8_t> other = record;
    TDataCursor::PutRecordID(other.data(), 12345);
    TDataCursor::PutRecordHash(other.data(), TMD5Digest{1, 2, 3, 4});
    const TFieldDefinition &notes = *cursor.GetFieldDefinition(3);
    std::memset(other.data() + notes.Offset, 0x5A, notes.DataSize);
    EXPECT_EQ(cursor.CalcRecordHash(other.data()), hash);
    int32_t changed = 8;
    cursor.PutField(1, other.data(), &changed);
    EXPECT_NE(cursor.CalcRecordHash(other.data()), hash);
}

// A result row's hash, which tells repeated rows apart, is its columns'
// bytes followed by zeros: what lies in the header or past the columns of
// the record does not count.
TEST_F(Contracts, AResultRowsHashIsItsColumnsBytes) {
    CreatePlain();
    TDataCursor &cursor = OpenKept("plain", true);
    cursor.SetResultSet(true);
    std::vector<uint8_t> record = Blank(cursor);
    int32_t code = 7;
    cursor.PutField(1, record.data(), &code);
    cursor.PutField(2, record.data(), "sete");
    const TFieldDefinition &name = *cursor.GetFieldDefinition(2);
    // A field takes one byte more than its DataSize, hence the + 1. Name is the last column, so
    // this is where the columns end.
    const size_t end = size_t(name.Offset) + name.DataSize + 1;
    const size_t length = size_t(cursor.GetPhysicalRecordSize());
    // Both bounds must hold before the slices below: the columns lie within the physical record,
    // and that lies within the buffer.
    ASSERT_LE(end, length);
    ASSERT_LE(length, record.size());
    std::vector<uint8_t> bytes(record.begin() + RecordHeaderSize, record.begin() + end);
    // The hash runs over the whole physical length less the header, so the column bytes are padded
    // with zeros up to that length.
    bytes.resize(length - RecordHeaderSize, 0);
    const TMD5Digest hash = cursor.CalcRecordHash(record.data());
    EXPECT_EQ(hash, MD5DigestOfBuffer(bytes.data(), bytes.size()));
    std::vector<uint8_t> other = record;
    // Overwrites everything past the columns, and the next two lines the ID and hash in the
    // header. None of it may reach the hash.
    std::fill(other.begin() + end, other.end(), uint8_t{0x5A});
    TDataCursor::PutRecordID(other.data(), 12345);
    TDataCursor::PutRecordHash(other.data(), TMD5Digest{1, 2, 3, 4});
    EXPECT_EQ(cursor.CalcRecordHash(other.data()), hash);
    cursor.PutField(2, other.data(), "oito");
    EXPECT_NE(cursor.CalcRecordHash(other.data()), hash);
}

// The layout a result's hashes walk is kept between rows: a change of the
// cursor's field definitions must drop it, or a column hidden or mapped away
// would still count.
TEST_F(Contracts, ARowsHashFollowsItsFieldDefinitionsChanging) {
    CreatePlain();
    // Each change takes Name out by a different route and leaves Code as the only column that
    // counts, so one expected hash serves both.
    const std::vector<std::pair<const char *, std::function<void(TDataCursor &)>>> changes = {
        {"name hidden",
         [](TDataCursor &Cursor) {
             TFieldDefinition name = *Cursor.GetFieldDefinition(2);
             name.Hidden = true;
             Cursor.UpdateFieldDefinitionByPos(2, name);
         }},
        {"mapped without the name",
         [](TDataCursor &Cursor) {
             // A copy, so the span passed to the mapping does not point into the cursor's own
             // definitions while they are being replaced.
             const TFieldDefinition code = *Cursor.GetFieldDefinition(1);
             Cursor.SetFieldMapping(std::span(&code, 1));
         }},
    };
    for (const auto &[label, change] : changes) {
        SCOPED_TRACE(label);
        // Opened anew for each case, so the definitions changed in one do not carry over to the
        // next.
        TDataCursor &cursor = OpenKept("plain");
        cursor.SetResultSet(true);
        std::vector<uint8_t> record = Blank(cursor);
        int32_t value = 7;
        cursor.PutField(1, record.data(), &value);
        cursor.PutField(2, record.data(), "sete");
        // This first call also makes the cursor set up its layout. Without it the later hash would
        // start fresh, and a stale layout would go unnoticed.
        const TMD5Digest before = cursor.CalcRecordHash(record.data());
        const TFieldDefinition &code = *cursor.GetFieldDefinition(1);
        const size_t end = size_t(code.Offset) + code.DataSize + 1;
        const size_t length = size_t(cursor.GetPhysicalRecordSize());
        // Worked out before the change, while the offsets still describe the full record: the
        // bytes of Code alone, then zeros where Name was.
        std::vector<uint8_t> bytes(record.begin() + RecordHeaderSize, record.begin() + end);
        bytes.resize(length - RecordHeaderSize, 0);
        change(cursor);
        const TMD5Digest after = cursor.CalcRecordHash(record.data());
        EXPECT_NE(after, before);
        EXPECT_EQ(after, MD5DigestOfBuffer(bytes.data(), bytes.size()));
    }
}

TEST_F(Contracts, TruncatingABlobToNothingLeavesItNull) {
    TDataCursor &cursor = Items({});
    std::vector<uint8_t> record = Blank(cursor);
    int32_t code = 1;
    cursor.PutField(1, record.data(), &code);
    int32_t size = 0;
    // The BLOB is opened on the record buffer before its bytes are put, and the record is appended
    // only after that.
    cursor.OpenBlob(3, record.data(), bmReadWrite, false, false, size);
    cursor.PutBlob(3, record.data(), 0, "nota", 4, false);
    cursor.AppendRecord(record.data(), false, true, false, false, false);

    cursor.SetToBegin();
    ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
    std::vector<uint8_t> value(16);
    bool blank = true;
    cursor.GetField(3, record.data(), value.data(), blank);
    EXPECT_FALSE(blank);
    // Read again with the lock before the BLOB is opened for a change. The open then reports the 4
    // bytes of "nota" as its size.
    ASSERT_EQ(cursor.GetCurrentRecord(record.data(), true), 0);
    cursor.OpenBlob(3, record.data(), bmReadWrite, false, false, size);
    EXPECT_EQ(size, 4);
    // The new length is 0. The column is checked only after the record is modified and read back,
    // so the NULL is seen in the stored row and not just in this buffer.
    cursor.TruncateBlob(3, record.data(), 0, false);
    cursor.ModifyRecord(record.data(), true, false, false);
    cursor.SetToBegin();
    ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
    cursor.GetField(3, record.data(), value.data(), blank);
    EXPECT_TRUE(blank);
}

// The second argument of AppendRecord decides about the hash. With false the caller's own value is
// stored as it is; with true it is calculated, as the last check shows.
TEST_F(Contracts, AppendsKeepTheCallersHashAndRecordId) {
    TDataCursor &cursor = Items({});
    std::vector<uint8_t> record = Blank(cursor);
    int32_t code = 1;
    cursor.PutField(1, record.data(), &code);
    const TMD5Digest own{11, 22, 33, 44};
    TDataCursor::PutRecordHash(record.data(), own);
    cursor.AppendRecord(record.data(), false, false, false, false, false);
    std::vector<uint8_t> read = Blank(cursor);
    cursor.SetToBegin();
    ASSERT_EQ(cursor.GetNextRecord(read.data()), 0);
    EXPECT_EQ(TDataCursor::GetRecordHash(read.data()), own);

    // While this is on, the append stores the ID already in the buffer, here 777. It is switched
    // off again right after that one append.
    cursor.SetSuppressRecordIDs(true);
    std::vector<uint8_t> second = Blank(cursor);
    code = 2;
    cursor.PutField(1, second.data(), &code);
    TDataCursor::PutRecordID(second.data(), 777);
    cursor.AppendRecord(second.data(), false, true, false, false, false);
    cursor.SetSuppressRecordIDs(false);
    cursor.SetToEnd();
    ASSERT_EQ(cursor.GetPriorRecord(read.data()), 0);
    EXPECT_EQ(IntField(cursor, 1, read), 2);
    EXPECT_EQ(TDataCursor::GetRecordID(read.data()), 777);
    EXPECT_EQ(TDataCursor::GetRecordHash(read.data()), cursor.CalcRecordHash(read.data()));
}

// Codes 1 to 6 give Customer 2 to codes 2 and 5, so the find may stop at either. The search record
// carries an ID that belongs to neither, and it must not prevent the match.
TEST_F(Contracts, ExactFindOnANonUniqueIndexIgnoresTheRecordId) {
    TDataCursor &cursor = Items({1, 2, 3, 4, 5, 6});
    cursor.SetIndexName("ByCustomer");
    std::vector<uint8_t> search = Blank(cursor);
    int32_t customer = 2;
    cursor.PutField(2, search.data(), &customer);
    TDataCursor::PutRecordID(search.data(), 999999);
    std::vector<uint8_t> found = Blank(cursor);
    ASSERT_TRUE(cursor.ExactFind(search.data(), found.data()));
    EXPECT_EQ(IntField(cursor, 2, found), 2);
    const int32_t code = IntField(cursor, 1, found);
    EXPECT_TRUE(code == 2 || code == 5) << code;
    // Customer is a remainder of 3, so 7 cannot occur and the find must fail.
    customer = 7;
    cursor.PutField(2, search.data(), &customer);
    EXPECT_FALSE(cursor.ExactFind(search.data(), found.data()));
}

// The expected counts follow from Customer = Code % 3: codes 4 to 10 make 7, codes 1, 4, 7 and 10
// make 4, and both conditions together leave 4, 7 and 10.
TEST_F(Contracts, RecordCountsUnderFiltersAreExact) {
    TDataCursor &cursor = Items({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    struct Case {
        const char *Condition;
        int32_t Count;
    } cases[] = {{"Code > 3", 7}, {"Customer = 1", 4}, {"Code > 3 AND Customer = 1", 3}, {"Code > 100", 0}};
    for (const Case &c : cases) {
        TFilter *filter = nullptr;
        cursor.AddFilter(0, c.Condition, nullptr, false, nullptr, false, false, false, false, filter);
        cursor.ActivateFilter(filter);
        EXPECT_EQ(cursor.GetRecordCount(), c.Count) << c.Condition;
        // Dropped before the next case, because filters left active would combine and lower its
        // count.
        cursor.DropFilter(filter);
    }
    // Filters combine with AND.
    TFilter *first = nullptr, *second = nullptr;
    cursor.AddFilter(0, "Code <= 8", nullptr, false, nullptr, false, false, false, false, first);
    cursor.ActivateFilter(first);
    // The second filter is a callback instead of a condition text. It keeps even codes, so with
    // Code <= 8 the records 2, 4, 6 and 8 remain.
    cursor.AddFilter(
        0, nullptr, nullptr, false,
        [&](TCallbackClientData, int32_t, const uint8_t *Record, int32_t) {
            int32_t code = 0;
            bool blank = false;
            cursor.GetField(1, Record, &code, blank);
            return code % 2 == 0;
        },
        false, false, false, false, second);
    cursor.ActivateFilter(second);
    EXPECT_EQ(cursor.GetRecordCount(), 4);
    // Passing nullptr drops all the filters at once, which brings back the full 10.
    cursor.DropFilter(nullptr);
    EXPECT_EQ(cursor.GetRecordCount(), 10);
}

TEST_F(Contracts, TheSixtyFifthFilterRaises9482) {
    TDataCursor &cursor = Items({1, 2, 3});
    // Fills the cursor to its limit with distinct conditions, Code <> 100 to Code <> 163. They are
    // added but not activated, so the limit applies to filters that merely exist.
    for (int i = 0; i < 64; ++i) {
        TFilter *filter = nullptr;
        cursor.AddFilter(0, ("Code <> " + std::to_string(100 + i)).c_str(), nullptr, false, nullptr, false, false,
                         false, false, filter);
        ASSERT_NE(filter, nullptr);
    }
    TFilter *extra = nullptr;
    RaisedError error =
        ErrorOf([&] { cursor.AddFilter(0, "Code <> 1", nullptr, false, nullptr, false, false, false, false, extra); });
    EXPECT_EQ(error.Code, DUVUZO_INTERNALLIMIT);
    // A refused filter leaves the output pointer null and the count at 64.
    EXPECT_EQ(extra, nullptr);
    EXPECT_EQ(cursor.FilterCount(), 64);
}

} // namespace
} // namespace engine::testing
