// Whole-table work on an open cursor that must come out alike on a local
// session, a remote one and a remote one enciphered and compressed: streams
// saved and loaded in each mode, delimited text exported and imported in the
// database's folder, and emptying.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/cursors/data_cursor.h"
#include "three_way_fixture.h"

namespace engine::testing {
namespace {

const std::vector<std::string> Seed = {
    "CREATE TABLE t (k INTEGER, n VARCHAR(20), PRIMARY KEY (k))",
    "CREATE TABLE target (k INTEGER, n VARCHAR(20), PRIMARY KEY (k))",
    "INSERT INTO t VALUES (1, 'one')",
    "INSERT INTO t VALUES (2, 'two, too')",
    "INSERT INTO t VALUES (3, 'three')",
};

std::unique_ptr<TDataCursor> Open(TWayRun &Run, const std::string &Table, bool Exclusive = false) {
    auto cursor = std::make_unique<TDataCursor>(Run.Database());
    cursor->SetTableName(Table);
    cursor->SetExclusive(Exclusive);
    cursor->OpenCursor();
    return cursor;
}

// k:n per record in the cursor's order.
std::string Rows(TDataCursor &Cursor) {
    std::vector<uint8_t> record(size_t(Cursor.RecordSize()));
    std::string text;
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record.data()) == 0) {
        int32_t k = 0;
        char name[32] = {};
        bool blank = false;
        Cursor.GetField(1, record.data(), &k, blank);
        Cursor.GetField(2, record.data(), name, blank);
        text += std::to_string(k) + ":" + (blank ? "-" : name) + " ";
    }
    return text + "\n";
}

TEST(TableTransferThreeWays, StreamsMoveRecordsInEachMode) {
    ExpectSameEveryWay(Seed, [](TWayRun &Run) -> std::string {
        std::ostringstream out;
        auto source = Open(Run, "t");
        auto target = Open(Run, "target", true);
        std::vector<uint8_t> plain, withHeaders;
        source->SaveToStream(plain, 0, false);
        source->SaveToStream(withHeaders, 1, false);
        out << "sizes " << plain.size() << " " << withHeaders.size() << "\n";
        target->LoadFromStream(withHeaders, 1, false, false);
        out << "mode 1 " << Rows(*target);
        // A change of one record and a deletion of another, carried by a
        // mode-2 stream made from the changed source.
        source->SetToBegin();
        std::vector<uint8_t> record(size_t(source->RecordSize()));
        EXPECT_EQ(source->GetNextRecord(record.data()), 0);
        source->PutField(2, record.data(), "uno");
        source->ModifyRecord(record.data(), true, false, false);
        EXPECT_EQ(source->GetNextRecord(record.data()), 0);
        source->DeleteRecord(record.data(), false);
        std::vector<uint8_t> changes;
        source->SaveToStream(changes, 2, false);
        target->LoadFromStream(changes, 2, false, false);
        out << "mode 2 " << Rows(*target);
        target->EmptyTable();
        out << "emptied " << target->GetRecordCount() << "\n";
        target->LoadFromStream(plain, 0, false, false);
        out << "mode 0 " << Rows(*target) << "count " << target->GetRecordCount() << "\n";
        return out.str();
    });
}

TEST(TableTransferThreeWays, ExportedTextImportsBack) {
    ExpectSameEveryWay(Seed, [](TWayRun &Run) -> std::string {
        std::ostringstream out;
        auto source = Open(Run, "t");
        const std::vector<const TFieldDefinition *> fields = {source->GetFieldDefinitionByPos(1),
                                                              source->GetFieldDefinitionByPos(2)};
        source->ExportTable(Run.FileName("t.txt"), ';', 2, fields, "yyyy-mm-dd", "hh:nn:ss", '.', true, false);
        std::ifstream file(Run.Folder() + "t.txt", std::ios::binary);
        out << "file " << std::string(std::istreambuf_iterator<char>(file), {}) << "\n";
        auto target = Open(Run, "target");
        target->ImportTable(Run.FileName("t.txt"), ';', 0, {}, "yyyy-mm-dd", "hh:nn:ss", '.', true, false);
        out << "imported " << Rows(*target);

        return out.str();
    });
}

} // namespace
} // namespace engine::testing
