// A canned result stores a column taken unchanged from a source table as
// the table stores it: its bytes are copied from the table's current record
// where reading and storing would leave them as they are, and read and
// stored otherwise (texts, Booleans). Whichever way, every type, NULL and
// outer miss must come out as the table holds it, at every execution.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "statement_fixture.h"

namespace engine::testing {
namespace {

using CannedColumns = StatementTest;

// Each visible column of the cursor's current record from field From on:
// "NULL", a text as it stands, any other value as its bytes in hex.
std::vector<std::string> StoredValues(TDataCursor &Cursor, const uint8_t *Record, uint16_t From) {
    std::vector<std::string> values;
    for (uint16_t i = From; i <= Cursor.FieldCount(); ++i) {
        const TFieldDefinition &field = *Cursor.GetFieldDefinitionByPos(i);
        if (field.Hidden)
            continue;
        std::vector<uint8_t> value(size_t(field.DataSize) + 8, 0);
        bool blank = false;
        Cursor.GetField(field.FieldNum, const_cast<uint8_t *>(Record), value.data(), blank);
        if (blank) {
            values.push_back("NULL");
        } else if (field.DataType == dtString) {
            values.push_back(reinterpret_cast<const char *>(value.data()));
        } else {
            std::string hex;
            for (uint16_t b = 0; b < field.DataSize; ++b) {
                char digits[3];
                std::snprintf(digits, sizeof digits, "%02x", value[b]);
                hex += digits;
            }
            values.push_back(hex);
        }
    }
    return values;
}

TEST_F(CannedColumns, EveryTypeIsStoredAsItsTableStoresIt) {
    Select("CREATE TABLE t (k INTEGER, s SMALLINT, w WORD, i INTEGER, l LARGEINT, f FLOAT, m MONEY, n NUMERIC(12,3),"
           " d DATE, tm TIME, ts TIMESTAMP, c VARCHAR(8), b BOOLEAN, PRIMARY KEY (k))");
    for (const char *row : {"1, -7, 65535, -2147483647, 9007199254740993, -0.0, 12.25, -1234.567, '2024-01-05',"
                            " '10:30:00', '2024-01-05 10:30:00', 'ab c', TRUE",
                            "2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL",
                            "3, 32767, 0, 0, -1, 1e300, 0, 0.001, '1899-12-31', '00:00:00', '2000-02-29 23:59:59',"
                            " 'xyz', FALSE"})
        Select(std::string("INSERT INTO t (k, s, w, i, l, f, m, n, d, tm, ts, c, b) VALUES (") + row + ")");
    Select("CREATE TABLE u (k INTEGER, x INTEGER, PRIMARY KEY (k))");
    // u.x meets t's rows, a key t lacks and NULL: the misses read as NULL.
    const std::map<int, int> x = {{1, 3}, {2, 9}, {3, 1}, {5, 2}, {6, 3}};
    for (int k = 1; k <= 7; ++k)
        Select("INSERT INTO u (k, x) VALUES (" + std::to_string(k) + ", " +
               (x.count(k) != 0 ? std::to_string(x.at(k)) : std::string("NULL")) + ")");

    // The table's own records, through a live result on it.
    PrepareText("SELECT k, s, w, i, l, f, m, n, d, tm, ts, c, b FROM t", true);
    TDataCursor *live = Execute();
    ASSERT_NE(live, nullptr);
    ASSERT_TRUE(FRun->IsLiveResult());
    std::map<int, std::vector<std::string>> stored;
    std::vector<uint8_t> record(size_t(live->RecordSize()));
    live->SetToBegin();
    while (live->GetNextRecord(record.data()) == 0) {
        int32_t k = 0;
        bool blank = false;
        live->GetField(1, record.data(), &k, blank);
        stored[k] = StoredValues(*live, record.data(), 2);
    }
    ASSERT_EQ(stored.size(), 3u);
    const std::vector<std::string> missed(stored.begin()->second.size(), "NULL");

    PrepareText(
        "SELECT u.k, t.s, t.w, t.i, t.l, t.f, t.m, t.n, t.d, t.tm, t.ts, t.c, t.b FROM u LEFT JOIN t ON t.k = u.x"
        " WHERE u.k >= ?");
    for (const int32_t least : {1, 4, 1}) {
        SCOPED_TRACE(least);
        TDataCursor *result = Execute({IntParam(least)});
        ASSERT_NE(result, nullptr);
        EXPECT_FALSE(FRun->IsLiveResult());
        std::vector<uint8_t> row(size_t(result->RecordSize()));
        int rows = 0;
        result->SetToBegin();
        while (result->GetNextRecord(row.data()) == 0) {
            int32_t k = 0;
            bool blank = false;
            result->GetField(1, row.data(), &k, blank);
            SCOPED_TRACE(k);
            const auto match = x.count(k) != 0 ? stored.find(x.at(k)) : stored.end();
            EXPECT_EQ(StoredValues(*result, row.data(), 2), match != stored.end() ? match->second : missed);
            ++rows;
        }
        EXPECT_EQ(rows, 7 - least + 1);
    }
}

} // namespace
} // namespace engine::testing
