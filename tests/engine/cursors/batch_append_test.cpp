// Records appended as one batch: the table is left as appending them one by
// one leaves it, and a fault at any step of the batch leaves none of them.
#include <fstream>
#include <iterator>
#include <sstream>

#include "../storage/error_of.h"
#include "blob_fixture.h"
#include "engine/storage/errors/engine_error.h"
#include "record_changes_fixture.h"

namespace engine {
namespace {

using namespace engine::testing;

// Code (primary), Name (index "ByName" with the record ID), Shelf (index
// "ByShelf", not unique): no BLOB, so that a batch is one change.
TableDescription ShelvesDescription() {
    TableDescription description;
    description.Fields = Numbered({Field("Code", dtInteger), Field("Name", dtString, 20), Field("Shelf", dtInteger)});
    description.Indexes[0].KeyFields[0] = 1;
    description.IndexCount = 2;
    description.Indexes[1].IndexName = "ByName";
    description.Indexes[1].KeyFields[0] = 2;
    description.Indexes[1].KeyFields[1] = RecordIDKeyField;
    description.Indexes[2].IndexName = "ByShelf";
    description.Indexes[2].KeyFields[0] = 3;
    return description;
}

class BatchAppend : public RecordChangeTest {
protected:
    // A new table Name with the first Count of the rows appended one by one,
    // open in an exclusive cursor as a result's is.
    TDataCursor &Shelves(const std::string &Name, int32_t Count = 0) {
        Create(Name, ShelvesDescription(), true);
        TDataCursor &cursor = OpenKept(Name, true);
        cursor.SetSuppressTriggers(true);
        for (int32_t i = 0; i < Count; ++i)
            cursor.AppendRecord(RowAt(cursor, i).data(), false, true, true, false, false);
        return cursor;
    }

    // Row i: codes, names and shelves in no order of any index, names and
    // shelves repeating.
    std::vector<uint8_t> RowAt(TDataCursor &Cursor, int32_t I) {
        std::vector<uint8_t> row(static_cast<size_t>(Cursor.RecordSize()));
        Cursor.InitRecord(row.data());
        const int32_t code = (I * 37) % 101, shelf = I % 7;
        const std::string name = "n" + std::to_string((I * 13) % 11);
        Cursor.PutField(1, row.data(), &code);
        Cursor.PutField(2, row.data(), name.c_str());
        Cursor.PutField(3, row.data(), &shelf);
        return row;
    }

    // Rows From .. From + Count - 1 back to back.
    std::vector<uint8_t> Rows(TDataCursor &Cursor, int32_t From, int32_t Count) {
        std::vector<uint8_t> rows;
        for (int32_t i = From; i < From + Count; ++i) {
            const std::vector<uint8_t> row = RowAt(Cursor, i);
            rows.insert(rows.end(), row.begin(), row.end());
        }
        return rows;
    }

    // The counters, every slot's bytes and the record numbers in the order
    // of each index.
    std::string Table(TDataCursor &Cursor) {
        ExpectValid(Cursor);
        std::ostringstream out;
        TDataTable &table = *Cursor.DataTable();
        out << "count " << table.RecordCount() << ", last ID " << Cursor.LastRecordID() << ", free "
            << Cursor.NextFreeRecordNumber() << ", slots " << table.PhysicalRecordsUsed() << "\n";
        for (int32_t number = 1; number <= table.PhysicalRecordsUsed(); ++number) {
            std::vector<uint8_t> slot = SlotCopy(Cursor, number);
            std::memset(slot.data() + RecordLinkOffset, 0, sizeof(int32_t));
            for (uint8_t byte : slot)
                out << ' ' << int(byte);
            out << "\n";
        }
        const uint8_t saved = Cursor.IndexPos();
        std::vector<uint8_t> record(static_cast<size_t>(Cursor.RecordSize()));
        for (int32_t pos = PrimaryIndexPos; pos <= table.IndexCount(); ++pos) {
            Cursor.SelectIndex(pos);
            out << "index " << pos << ":";
            Cursor.SetToBegin();
            while (Cursor.GetNextRecord(record.data()) == 0)
                out << ' ' << Cursor.GetPhysicalRecordNumber();
            out << "\n";
        }
        Cursor.SelectIndex(saved);
        return out.str();
    }
};

TEST_F(BatchAppend, LeavesWhatAppendingOneByOneLeaves) {
    // Into an empty table and after records of its own, in batches of one
    // and of many.
    struct Case {
        int32_t Before, Count;
    };
    for (const Case entry : {Case{0, 1}, Case{0, 60}, Case{25, 76}}) {
        SCOPED_TRACE(std::to_string(entry.Before) + " then " + std::to_string(entry.Count));
        TDataCursor &single = Shelves("single", entry.Before + entry.Count);
        TDataCursor &batch = Shelves("batch", entry.Before);
        ASSERT_TRUE(batch.CanAppendAsBatch());
        std::vector<uint8_t> rows = Rows(batch, entry.Before, entry.Count);
        batch.AppendRecords(rows.data(), entry.Count, true);
        const size_t size = static_cast<size_t>(batch.RecordSize());
        std::vector<uint8_t> current(size);
        ASSERT_EQ(batch.GetCurrentRecord(current.data(), false), 0);
        EXPECT_EQ(batch.GetPhysicalRecordNumber(), entry.Before + entry.Count);
        EXPECT_EQ(Table(batch), Table(single));
        // Each record as stored, with its number; the cursor stood on the last.
        for (int32_t i = 0; i < entry.Count; ++i) {
            const int32_t number = entry.Before + i + 1;
            const uint8_t *record = rows.data() + size_t(i) * size;
            EXPECT_EQ(TDataCursor::GetRecordNo(record), number);
            std::vector<uint8_t> slot = SlotCopy(batch, number);
            EXPECT_TRUE(std::equal(slot.begin() + RecordIDOffset, slot.end(), record + RecordIDOffset)) << number;
        }
        FCursors.clear();
    }
}

TEST_F(BatchAppend, TakesFreedSlotsAndUncachedSlotsAsOneByOneDoes) {
    // A batch after deletes takes the freed slots before new ones; one into
    // a table opened again finds its last frame in the file, not the cache.
    for (const bool reopened : {false, true}) {
        SCOPED_TRACE(reopened ? "opened again" : "after deletes");
        const auto prepared = [&](const std::string &Name) -> TDataCursor & {
            TDataCursor *cursor = &Shelves(Name, 30);
            if (reopened) {
                FCursors.pop_back();
                cursor = &OpenKept(Name, true);
                cursor->SetSuppressTriggers(true);
                return *cursor;
            }
            std::vector<uint8_t> record(static_cast<size_t>(cursor->RecordSize()));
            for (int i = 0; i < 3; ++i) {
                cursor->SetToBegin();
                EXPECT_EQ(cursor->GetNextRecord(record.data()), 0);
                cursor->DeleteRecord(record.data(), false);
            }
            return *cursor;
        };
        TDataCursor &single = prepared("single");
        for (int32_t i = 30; i < 50; ++i)
            single.AppendRecord(RowAt(single, i).data(), false, true, true, false, false);
        TDataCursor &batch = prepared("batch");
        ASSERT_TRUE(batch.CanAppendAsBatch());
        std::vector<uint8_t> rows = Rows(batch, 30, 20);
        batch.AppendRecords(rows.data(), 20, true);
        EXPECT_EQ(Table(batch), Table(single));
        FCursors.clear();
    }
}

TEST_F(BatchAppend, AFaultAtAnyStepLeavesNoneOfTheRecords) {
    std::vector<TRecordChangeStep> steps;
    {
        TDataCursor &cursor = Shelves("probe", 10);
        cursor.SetRecordChangeHook([&](TRecordChangeStep Step) { steps.push_back(Step); });
        std::vector<uint8_t> rows = Rows(cursor, 10, 5);
        cursor.AppendRecords(rows.data(), 5, true);
        FCursors.clear();
    }
    // Five slots, fifteen keys and the flush.
    ASSERT_EQ(steps.size(), 2 * 5 + 15 + 1u);
    for (size_t at = 1; at <= steps.size(); ++at) {
        SCOPED_TRACE("fault at step " + std::to_string(at));
        TDataCursor &cursor = Shelves("faulty", 10);
        const std::string before = Table(cursor);
        size_t calls = 0;
        cursor.SetRecordChangeHook([&](TRecordChangeStep) {
            if (++calls == at)
                RaiseEngineError(DUVUZO_WRITEERR);
        });
        std::vector<uint8_t> rows = Rows(cursor, 10, 5);
        EXPECT_EQ(ErrorOf([&] { cursor.AppendRecords(rows.data(), 5, true); }), DUVUZO_WRITEERR);
        cursor.SetRecordChangeHook(nullptr);
        EXPECT_EQ(Table(cursor), before);
        // The table takes the batch afterwards.
        rows = Rows(cursor, 10, 5);
        cursor.AppendRecords(rows.data(), 5, true);
        EXPECT_EQ(cursor.DataTable()->RecordCount(), 15);
        ExpectValid(cursor);
        FCursors.clear();
    }
}

std::vector<uint8_t> FileOf(const std::string &Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(BatchAppend, WritesTheIndexPagesAppendingOneByOneWrites) {
    // Keys that come in the index's order go where one-by-one appends put
    // them: the same pages, split at the same entries, packed the same. One
    // index per table (on Name and the record ID), so that pages are
    // numbered alike; a few thousand rows split leaves and nodes.
    struct Case {
        const char *Name;
        uint8_t Compression;
        bool Descending, CaseInsensitive;
        // Rows per name: equal names differ by their record IDs.
        int32_t Repeats;
        // The rows before the batches take the even numbers, the batches
        // the odd ones: their first keys go between keys already there.
        bool Between = false;
    };
    const int32_t total = 3000, before = 400;
    for (const Case entry :
         {Case{"full, case-insensitive, equal names", icFull, false, true, 3},
          Case{"leading bytes, descending", icDuplicateByte, true, false, 1},
          Case{"trailing zeros, descending, case-insensitive", icTrailingByte, true, true, 1},
          Case{"uncompressed, equal names", icNone, false, false, 4},
          Case{"uncompressed, between the keys before", icNone, false, false, 1, true},
          Case{"leading bytes, descending, between the keys before", icDuplicateByte, true, false, 1, true}}) {
        SCOPED_TRACE(entry.Name);
        TableDescription description;
        description.Fields = Numbered({Field("Code", dtInteger), Field("Name", dtString, 24)});
        TIndexDefinition &index = description.Indexes[0];
        index.KeyFields[0] = 2;
        index.KeyFields[1] = RecordIDKeyField;
        index.KeyCompressionType = entry.Compression;
        index.KeyDescending = entry.Descending;
        index.KeyDescendingFields[0] = entry.Descending;
        index.KeyCaseInsensitive = entry.CaseInsensitive;
        // Row I, each batch's rows in the index's order, letter case apart
        // where it is ignored.
        const auto row = [&](TDataCursor &Cursor, int32_t I) {
            std::vector<uint8_t> record(static_cast<size_t>(Cursor.RecordSize()));
            Cursor.InitRecord(record.data());
            const int32_t at = !entry.Between ? I : I < before ? 2 * I : 2 * (I - before) + 1;
            const int32_t number = (entry.Descending ? 2 * total - at : at) / entry.Repeats;
            std::string name = std::to_string(100000 + number).substr(1);
            name = (entry.CaseInsensitive && I % 2 == 0 ? "PRODUTO " : "produto ") + name;
            Cursor.PutField(1, record.data(), &I);
            Cursor.PutField(2, record.data(), name.c_str());
            return record;
        };
        for (const char *table : {"single", "batchy"}) {
            Create(table, description, true);
            TDataCursor &cursor = OpenKept(table, true);
            cursor.SetSuppressTriggers(true);
            ASSERT_TRUE(cursor.CanAppendAsBatch());
            const bool batched = std::string(table) == "batchy";
            int32_t next = 0;
            for (const int32_t count : {before, 1, 700, total - before - 701}) {
                std::vector<uint8_t> rows;
                for (int32_t i = next; i < next + count; ++i) {
                    const std::vector<uint8_t> record = row(cursor, i);
                    rows.insert(rows.end(), record.begin(), record.end());
                }
                const auto size = static_cast<size_t>(cursor.RecordSize());
                if (batched && next > 0)
                    cursor.AppendRecords(rows.data(), count, true);
                else
                    for (int32_t i = 0; i < count; ++i)
                        cursor.AppendRecord(rows.data() + size_t(i) * size, false, true, true, false, false);
                next += count;
            }
            ExpectValid(cursor);
            FCursors.clear();
        }
        // Past the header, which counts the file's changes.
        const std::vector<uint8_t> single = FileOf(PathOf("single.idx")), batchy = FileOf(PathOf("batchy.idx"));
        ASSERT_GT(single.size(), size_t(40) * 1024);
        ASSERT_EQ(single.size(), batchy.size());
        EXPECT_TRUE(std::equal(single.begin() + 1024, single.end(), batchy.begin() + 1024));
    }
}

} // namespace
} // namespace engine
