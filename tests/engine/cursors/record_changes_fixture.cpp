/*
 * Builds a small table with a memo and three indexes, changes its records, and turns its whole
 * state into text, so that a test can compare the table before and after a change as two strings.
 * Rows are filled into a buffer first and then appended or modified through a cursor. The dump
 * records counters, slots, memos and keys, while a separate check confirms that the indexes agree
 * with the live records. Table files can also be copied aside and put back to start again from the
 * same state. Cursors kept by the fixture are dropped by some of these steps, so references to
 * them must not outlive such a call.
 */
#include "record_changes_fixture.h"

#include <cstring>
#include <sstream>

#include "blob_fixture.h"
#include "engine/cursors/index_verifier.h"

namespace engine::testing {

// The index count leaves out the primary index, so it is 2 although three entries are filled. The
// name index ends in the record ID, which lets equal names coexist, while a repeated shelf
// violates a unique key.
TableDescription ItemsDescription(int32_t BlobBlockSize) {
    TableDescription description;
    description.Fields = Numbered({Field("Code", dtInteger), Field("Name", dtString, 20),
                                   Field("Notes", dtBlob, 0, sdtMemo), Field("Shelf", dtInteger)});
    description.Indexes[0].KeyFields[0] = ItemCode;
    description.IndexCount = 2;
    description.Indexes[1].IndexName = "ByName";
    description.Indexes[1].KeyFields[0] = ItemName;
    description.Indexes[1].KeyFields[1] = RecordIDKeyField;
    description.Indexes[2].IndexName = "ByShelf";
    description.Indexes[2].KeyFields[0] = ItemShelf;
    description.Indexes[2].KeyUnique = true;
    description.BlobBlockSize = BlobBlockSize;
    return description;
}

// The callbacks are cleared before the base class tears down, since they may hold references into
// the test that has just ended.
void RecordChangeTest::TearDown() {
    Engine().SetTriggerCallback(0, nullptr);
    Engine().SetErrorCallback(0, nullptr);
    CursorTest::TearDown();
}

void RecordChangeTest::MakeItems(const std::vector<Item> &Items, TDataDirectory *Db, int32_t BlobBlockSize) {
    std::unique_ptr<TDataCursor> cursor = NewCursor("itens", true, Db);
    TableDescription description = ItemsDescription(BlobBlockSize);
    CreateWith(*cursor, description, true, true);
    for (const Item &item : Items)
        AppendItem(*cursor, item);
    cursor->FlushBuffers(true, false, true, true, true);
}

// Gives each live record as ID:code=memo; in physical order, for example "3:12=doze;", leaving out
// the memo when the table has no BLOB field. The table is checked for validity first.
std::string RecordChangeTest::LiveRows(const std::string &Table) {
    TDataCursor &cursor = OpenKept(Table);
    ExpectValid(cursor);
    std::string text;
    for (int32_t number = 1; number <= cursor.PhysicalRecordsUsed(); ++number) {
        std::vector<uint8_t> slot = SlotCopy(cursor, number);
        if (slot[RecordStatusOffset] == rsDeleted)
            continue;
        int32_t code = 0;
        bool blank = false;
        cursor.GetField(ItemCode, slot.data(), &code, blank);
        text += std::to_string(TDataCursor::GetRecordID(slot.data())) + ":" + std::to_string(code);
        if (cursor.GetBlobFieldCount() > 0)
            text += "=" + ReadMemo(cursor, number, ItemNotes);
        text += ";";
    }
    // Empties the whole list of kept cursors, so a caller must not go on using a reference to one.
    FCursors.clear();
    return text;
}

void RecordChangeTest::UseSmallCaches(TDataEngine &Engine) {
    Engine.SetMaxDataBufferCount(2);
    Engine.SetMaxIndexBufferCount(4);
    Engine.SetMaxBlobBufferCount(3);
}

// Adds to what is already kept. A path and its bytes share an index in the two lists, which
// therefore have to grow and be cleared together.
void RecordChangeTest::KeepFiles(const std::vector<std::string> &Names) {
    for (const std::string &name : Names) {
        FKeptPaths.push_back(PathOf(name));
        FKeptFiles.push_back(FileBytes(FKeptPaths.back()));
    }
}

void RecordChangeTest::PutFilesBack() {
    // Cursors go first, so none is left open holding the state of files that are about to be
    // replaced.
    FCursors.clear();
    for (size_t i = 0; i < FKeptPaths.size(); ++i)
        WriteFile(FKeptPaths[i], FKeptFiles[i]);
}

void RecordChangeTest::ForgetKeptFiles() {
    FKeptPaths.clear();
    FKeptFiles.clear();
}

void RecordChangeTest::Fill(TDataCursor &Cursor, std::vector<uint8_t> &Buffer, const Item &Values) {
    Cursor.PutField(ItemCode, Buffer.data(), &Values.Code);
    Cursor.PutField(ItemName, Buffer.data(), Values.Name.c_str());
    Cursor.PutField(ItemShelf, Buffer.data(), &Values.Shelf);
    // No notes leaves the memo as it was; an empty string is a value and empties it.
    if (!Values.Notes)
        return;
    int32_t size = 0;
    Cursor.OpenBlob(ItemNotes, Buffer.data(), bmReadWrite, false, false, size);
    // Cut to nothing before writing, or a shorter memo would keep the tail of the old one: 50
    // bytes over 200 would leave 150 behind.
    Cursor.TruncateBlob(ItemNotes, Buffer.data(), 0, false);
    Cursor.PutBlob(ItemNotes, Buffer.data(), 0, Values.Notes->data(), static_cast<int32_t>(Values.Notes->size()),
                   false);
}

std::vector<uint8_t> RecordChangeTest::Row(TDataCursor &Cursor, const Item &Values) {
    std::vector<uint8_t> buffer(static_cast<size_t>(Cursor.RecordSize()));
    Cursor.InitRecord(buffer.data());
    Fill(Cursor, buffer, Values);
    return buffer;
}

// The number returned is read from the buffer after the append, so it is the one the append stored
// there.
int32_t RecordChangeTest::AppendItem(TDataCursor &Cursor, const Item &Values) {
    std::vector<uint8_t> buffer = Row(Cursor, Values);
    Cursor.AppendRecord(buffer.data(), false, true, false, false, false);
    return TDataCursor::GetRecordNo(buffer.data());
}

std::vector<uint8_t> RecordChangeTest::Current(TDataCursor &Cursor, int32_t Number) {
    Cursor.SetCurrentRecord(Number);
    std::vector<uint8_t> buffer(static_cast<size_t>(Cursor.RecordSize()));
    // Not an ASSERT, which cannot be used in a function that returns a value; on failure the
    // buffer is still returned.
    EXPECT_EQ(Cursor.GetCurrentRecord(buffer.data(), false), 0);
    return buffer;
}

std::vector<uint8_t> RecordChangeTest::Edit(TDataCursor &Cursor, int32_t Number) {
    std::vector<uint8_t> buffer = Current(Cursor, Number);
    EXPECT_EQ(Cursor.GetCurrentRecord(buffer.data(), true), 0);
    return buffer;
}

int32_t RecordChangeTest::CodeIn(TDataCursor &Cursor, const std::vector<uint8_t> &Buffer) {
    int32_t code = 0;
    bool blank = false;
    Cursor.GetField(ItemCode, Buffer.data(), &code, blank);
    return code;
}

// Everything a failed change could leave behind goes into the text. Deleted slots keep their link
// bytes in it, so a change in the chain of free slots shows up as well.
std::string RecordChangeTest::Dump(TDataCursor &Cursor) {
    // Another process's change is taken in first.
    Cursor.Refresh();
    TDataTable &table = *Cursor.DataTable();
    std::ostringstream out;
    out << "count " << table.RecordCount() << ", last ID " << Cursor.LastRecordID() << ", last auto-increment "
        << Cursor.LastAutoIncID() << ", free " << Cursor.NextFreeRecordNumber() << ", signature "
        << Cursor.LastBlobSignature() << ", slots " << table.PhysicalRecordsUsed() << ", blocks "
        << Cursor.PhysicalBlocksUsed() << ", free block " << Cursor.GetNextFreeBlockNumber() << "\n";
    const size_t length = static_cast<size_t>(Cursor.GetPhysicalRecordSize());
    std::vector<std::vector<uint8_t>> live;
    for (int32_t number = 1; number <= table.PhysicalRecordsUsed(); ++number) {
        std::vector<uint8_t> slot = SlotCopy(Cursor, number);
        // A live slot's original number is what the last read set in the
        // cache, not what the change wrote.
        if (slot[RecordStatusOffset] != rsDeleted)
            std::memset(slot.data() + RecordLinkOffset, 0, sizeof(int32_t));
        out << number << ":";
        for (size_t i = 0; i < length; ++i)
            out << ' ' << int(slot[i]);
        if (slot[RecordStatusOffset] != rsDeleted) {
            out << " memo \"" << ReadMemo(Cursor, number, ItemNotes) << "\"";
            live.push_back(slot);
        }
        out << "\n";
    }
    // The loop selects each index in turn, so the caller's choice is saved here and restored after
    // it.
    const uint8_t saved = Cursor.IndexPos();
    std::vector<uint8_t> key(KeyBufferSize);
    for (int32_t pos = PrimaryIndexPos; pos <= table.IndexCount(); ++pos) {
        Cursor.SelectIndex(pos);
        TIndexVerifyReport report;
        TIndexVerifier(Cursor.PageStore(), Cursor.KeyLayout()).Verify(report);
        out << "index " << pos << ": " << report.KeyCount << " keys, held";
        // Looks up the key of every live record in the selected index. A count alone would miss
        // one key lost and a wrong one added.
        for (const std::vector<uint8_t> &slot : live) {
            Cursor.GetKeyValues(slot.data(), key.data());
            out << ' ' << Cursor.IsDuplicateKey(key.data());
        }
        out << "\n";
    }
    Cursor.SelectIndex(saved);
    Cursor.ReadUnlockTable();
    return out.str();
}

// Counts the live slots itself and holds the table's record count and every index's key count to
// that number: with 3 live records, an index of 4 keys has one left over. The verifier checks each
// index's structure too.
void RecordChangeTest::ExpectValid(TDataCursor &Cursor) {
    Cursor.Refresh();
    TDataTable &table = *Cursor.DataTable();
    int32_t live = 0;
    for (int32_t number = 1; number <= table.PhysicalRecordsUsed(); ++number)
        if (SlotCopy(Cursor, number)[RecordStatusOffset] != rsDeleted)
            ++live;
    EXPECT_EQ(table.RecordCount(), live);
    const uint8_t saved = Cursor.IndexPos();
    for (int32_t pos = PrimaryIndexPos; pos <= table.IndexCount(); ++pos) {
        Cursor.SelectIndex(pos);
        TIndexVerifyReport report;
        TIndexVerifier(Cursor.PageStore(), Cursor.KeyLayout()).Verify(report);
        EXPECT_TRUE(report.Valid) << report.Text;
        EXPECT_EQ(report.KeyCount, live) << "index " << pos;
    }
    Cursor.SelectIndex(saved);
    Cursor.ReadUnlockTable();
}

} // namespace engine::testing
