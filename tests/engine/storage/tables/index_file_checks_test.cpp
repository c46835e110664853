/*
 * Damages an index file in one known way at a time and checks what CheckHeader and RepairHeader
 * make of it. The fixture builds one sound file and keeps its bytes; Open copies them, applies a
 * change to the stored bytes or to the opened object, and hands back the open file. RepairHeader
 * runs with true to report only and with false to mend, and its messages are compared word for
 * word and in order. Repaired headers are also written, reopened and checked again, so a repair
 * must hold on disk and not just in memory.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/data_engine.h"
#include "engine/storage/tables/index_file.h"
#include "engine/storage/tables/index_page.h"
#include "engine_fixture.h"
#include "table_fixture.h"

namespace engine {
namespace {

using testing::ErrorOf;
using testing::Field;
using testing::FileBytes;
using testing::IndexOn;
using testing::LaidOut;
using testing::LeBytes16;
using testing::LeBytes32;
using testing::LogCursor;
using testing::TempFolder;
using testing::TestEngineComponent;
using testing::TestTable;

using Bytes = std::vector<uint8_t>;

// Where a definition starts, and a few of its parts.
size_t Def(int Position) {
    // Definitions of 768 bytes follow a header of 512. Position 0 is the primary index, the
    // secondary ones follow from 1, and the full-text index sits at 31: Def(1) is 1280 and Def(31)
    // is 24320.
    return 512 + 768 * size_t(Position);
}
// Offsets within one definition. The name takes a length byte and 60 characters, bytes 0 to 60, so
// the key size starts at 61.
constexpr size_t KeySizeAt = 61, UniqueAt = 128, CompressionAt = 129, FieldCountAt = 130, KeyFieldsAt = 259;

// Overwrites in place and never grows the buffer, so At plus the size of Value must stay within
// the file's bytes.
void Put(Bytes &B, size_t At, const Bytes &Value) {
    std::copy(Value.begin(), Value.end(), B.begin() + long(At));
}
// Sets the length byte and the characters only. What an earlier, longer name left behind stays in
// the bytes, and a name over 60 characters would run into the key size.
void Name(Bytes &B, int Position, const std::string &Value) {
    B[Def(Position)] = uint8_t(Value.size());
    std::copy(Value.begin(), Value.end(), B.begin() + long(Def(Position) + 1));
}
// Writes the 16-bit field numbers from the first slot on. Slots past the given ones keep their
// values, and the stored key size and field count are left alone, which is why some cases below
// also report those two.
void KeyFields(Bytes &B, int Position, const std::vector<uint16_t> &Fields) {
    for (size_t i = 0; i < Fields.size(); ++i)
        Put(B, Def(Position) + KeyFieldsAt + 2 * i, LeBytes16(Fields[i]));
}

using RepairCase = testing::RepairCase<TIndexFile>;

// The ending that a fixing run adds to the message of a verifying run. Faults in key fields and
// removed indexes have longer endings, spelled out in their cases.
const char *const Fixed = ", error fixed";

// The table: Code (integer), Name (string of 20), Notes (memo), Price
// (BCD); the primary index on Code, ByName (unique) on Name, ByPrice (not
// unique) on Price and Code, the full-text index on Name and Notes, and two
// pages, the first ByName's root.
std::vector<RepairCase> RepairCases() {
    auto s = [](std::string a, const char *b) { return a + b; };
    // The 61st character is the low byte of ByName's key size. The string of 20 takes 21 bytes and
    // its key field one more, which makes 22.
    const std::string tooLong = std::string(60, 'N') + char(22);
    return {
        {"a free page past the last",
         [](Bytes &b) { Put(b, 25, LeBytes32(3)); },
         nullptr,
         {"Invalid free index page pointer"},
         {s("Invalid free index page pointer", Fixed)},
         false},
        {"a name led by a digit",
         [](Bytes &b) { Name(b, 1, "9ByName"); },
         nullptr,
         {"Invalid index name for index 9ByName"},
         {s("Invalid index name for index 9ByName", Fixed)}},
        // The length byte reaches into the key size after the name.
        {"a name longer than 60 characters",
         [](Bytes &b) {
             // The name fills its room exactly; only the length byte is wrong.
             Name(b, 1, std::string(60, 'N'));
             b[Def(1)] = 61;
         },
         nullptr,
         {"Invalid index name (too long) for index " + tooLong},
         {s("Invalid index name (too long) for index " + tooLong, Fixed)}},
        // Both carry the name; renaming the first settles the second.
        {"the same name twice",
         [](Bytes &b) { Name(b, 2, "byname "); },
         nullptr,
         {"Duplicate index name for index ByName", "Duplicate index name for index byname "},
         {s("Duplicate index name for index ByName", Fixed)}},
        {"a named primary index",
         [](Bytes &b) { Name(b, 0, "Code"); },
         nullptr,
         {"Invalid primary index definition"},
         {s("Invalid primary index definition", Fixed)}},
        {"a primary index without fields",
         [](Bytes &b) { KeyFields(b, 0, {0}); },
         nullptr,
         {"Invalid primary index definition", "Invalid key size of 0 for index ",
          "Invalid key field count of 1 for index "},
         {s("Invalid primary index definition", Fixed)}},
        {"a gap in the key fields",
         [](Bytes &b) {
             // Closing the gap leaves fields 4 and 1, the same as in the sound index, so key size
             // and field count still fit and there is just one message.
             KeyFields(b, 2, {4, 0, 1});
         },
         nullptr,
         {"Invalid field number 0 in index ByPrice"},
         {"Invalid field number 0 in index ByPrice, error fixed and field removed from index"}},
        {"a field the table does not have",
         [](Bytes &b) {
             // Field numbers are read as signed 16-bit values, so 65533 is reported as -3. Once
             // the field is gone, the stored size of 18 and count of 2 no longer fit the single
             // field left, hence the two further messages.
             KeyFields(b, 2, {4, 65533});
         },
         nullptr,
         {"Invalid field number -3 in index ByPrice", "Invalid key size of 18 for index ByPrice",
          "Invalid key field count of 2 for index ByPrice"},
         {"Invalid field number -3 in index ByPrice, error fixed and field removed from index",
          s("Invalid key size of 18 for index ByPrice", Fixed),
          s("Invalid key field count of 2 for index ByPrice", Fixed)}},
        // No key holds a BLOB: the check refuses it, so the repair takes it out.
        {"a BLOB key field",
         [](Bytes &b) {
             // Field 3 is the memo Notes. It is taken out like an unknown field, with the same two
             // follow-up messages.
             KeyFields(b, 2, {4, 3});
         },
         nullptr,
         {"Invalid field number 3 in index ByPrice", "Invalid key size of 18 for index ByPrice",
          "Invalid key field count of 2 for index ByPrice"},
         {"Invalid field number 3 in index ByPrice, error fixed and field removed from index",
          s("Invalid key size of 18 for index ByPrice", Fixed),
          s("Invalid key field count of 2 for index ByPrice", Fixed)}},
        {"fields past a third of the page",
         [](Bytes &b) {
             // Field 2 is Name, with 22 bytes in a key, so 16 of them give 16 * 22 = 352. The
             // message shows this computed size, not the stored 22, and the index is removed
             // because no corrected number could make the key fit.
             KeyFields(b, 1, std::vector<uint16_t>(16, 2));
             b[Def(1) + FieldCountAt] = 16;
         },
         nullptr,
         {"Invalid key size of 352 for index ByName"},
         {"Invalid key size of 352 for index ByName, error fixed and index removed"}},
        {"a key size the fields do not give",
         [](Bytes &b) { Put(b, Def(1) + KeySizeAt, LeBytes16(30)); },
         nullptr,
         {"Invalid key size of 30 for index ByName"},
         {s("Invalid key size of 30 for index ByName", Fixed)},
         true,
         false},
        {"a key field count the fields do not give",
         [](Bytes &b) { b[Def(1) + FieldCountAt] = 3; },
         nullptr,
         {"Invalid key field count of 3 for index ByName"},
         {s("Invalid key field count of 3 for index ByName", Fixed)},
         true,
         false},
        // Pointers outside the file are refused when it opens; these went
        // bad in memory. The table's repair rebuilds the index.
        {"a root page past the last",
         nullptr,
         [](TIndexFile &f) { f.SetRootPageNumber(1, 3); },
         {"Invalid root page pointer for index ByName"},
         {s("Invalid root page pointer for index ByName", Fixed)},
         false},
        {"a data root page before the first",
         nullptr,
         [](TIndexFile &f) { f.SetDataRootPageNumber(31, -4); },
         {"Invalid data root page pointer for index Sys Text"},
         {s("Invalid data root page pointer for index Sys Text", Fixed)},
         false},
        {"a full-text index under another name",
         [](Bytes &b) { Name(b, 31, "Sys Txt"); },
         nullptr,
         {"Invalid index definition for index Sys Txt"},
         {s("Invalid index definition for index Sys Txt", Fixed)}},
        {"a full-text index without compression",
         [](Bytes &b) { b[Def(31) + CompressionAt] = icNone; },
         nullptr,
         {"Invalid index definition for index Sys Text"},
         {s("Invalid index definition for index Sys Text", Fixed)}},
        {"a gap in the full-text fields",
         [](Bytes &b) {
             // The zero stands between two good fields; taking it out leaves 2 and 3, as in the
             // sound index.
             KeyFields(b, 31, {2, 0, 3});
         },
         nullptr,
         {"Invalid field number 0 in index Sys Text"},
         {"Invalid field number 0 in index Sys Text, error fixed and field removed from index"}},
    };
}

// Builds the sound index file once for each test and keeps its bytes, so that each case starts
// from the same state.
class IndexFileChecks : public ::testing::Test {
protected:
    // The engine is activated before a table file is made, and the data file comes before the
    // index file, which takes its field definitions from it. Key fields are numbered from 1: Code
    // is 1, Name 2, Notes 3 and Price 4.
    void SetUp() override {
        FComponent.Activate();
        FData = testing::CreateDataFile(FTable, FFolder.File("items.dat"), false,
                                        LaidOut({Field("Code", dtInteger), Field("Name", dtString, 20),
                                                 Field("Notes", dtBlob, 0, sdtMemo), Field("Price", dtBCD)}));
        auto index = testing::CreateIndexFile(FTable, *FData, FFolder.File("base.idx"), false);
        index->AddPrimaryIndex(IndexOn(*FData, "", {1}));
        index->AddSecondaryIndex(IndexOn(*FData, "ByName", {2}));
        index->AddSecondaryIndex(IndexOn(*FData, "ByPrice", {4, 1}, false));
        TIndexDefinition text = IndexOn(*FData, "Sys Text", {2, 3});
        // The full-text definition is finished by hand and put straight into place 31, past the
        // secondary indexes. Its name, full compression and missing key statistics are what the
        // check insists on; the cases below spoil them one by one.
        text.KeySize = 68;
        text.KeyCompressionType = icFull;
        text.NoKeyStatistics = true;
        index->SetIndexDefinition(31, text);
        // Two pages give the file a known end: page 1 can serve as a root, while page 3 is out of
        // range.
        for (int i = 0; i < 2; ++i) {
            TPage *page = nullptr;
            index->AllocatePage(nullptr, 1, page);
            index->PutBuffer(page);
        }
        index->SetRootPageNumber(1, 1);
        index->FlushBuffers(false);
        index->WriteHeader(true);
        index->WriteIndexDefinitions(true);
        index->CloseFile();
        // Read only after the pages, header and definitions are written and the file is closed, so
        // the bytes hold the complete file.
        FBase = FileBytes(FFolder.File("base.idx"));
    }

    // An index file opened from the base bytes with changes to what is
    // stored and to what was read.
    std::unique_ptr<TIndexFile> Open(const std::function<void(Bytes &)> &Stored,
                                     const std::function<void(TIndexFile &)> &InMemory = nullptr) {
        // A fresh copy, so that no change reaches FBase or the next case.
        Bytes bytes = FBase;
        if (Stored)
            Stored(bytes);
        testing::WriteFile(FFolder.File("case.idx"), bytes);
        auto file = std::make_unique<TIndexFile>(FTable, *FData);
        file->SetFileName(FFolder.File("case.idx"));
        file->OpenFile();
        // Applied after opening, for damage that a stored file could not carry past OpenFile.
        if (InMemory)
            InMemory(*file);
        return file;
    }

    // The order matters: FTable is built from FComponent's engine, and members are destroyed in
    // reverse, so the table goes before the engine it uses.
    TestEngineComponent FComponent;
    TempFolder FFolder;
    TestTable FTable{FComponent.Engine()};
    std::unique_ptr<TDataFile> FData;
    Bytes FBase;
};

// Also vouches for the fixture: a fault in the base file itself would add messages to each case
// below.
TEST_F(IndexFileChecks, SoundHeaderPassesBoth) {
    auto file = Open(nullptr);
    EXPECT_EQ(ErrorOf([&] { file->CheckHeader(); }), 0);
    LogCursor log;
    EXPECT_TRUE(file->RepairHeader(&log, true));
    EXPECT_TRUE(file->RepairHeader(&log, false));
    EXPECT_TRUE(log.Messages.empty());
}

// Each fault: the check refuses the header, verifying reports it and
// changes nothing, fixing reports and mends it, and what the repair writes
// passes the check.
TEST_F(IndexFileChecks, EveryFaultIsReportedAndFixed) {
    for (const RepairCase &c : RepairCases()) {
        SCOPED_TRACE(c.Name);
        {
            // The verifying run has a scope of its own, so its file object is gone before case.idx
            // is written again for the fixing run.
            auto file = Open(c.Stored, c.InMemory);
            // The repair reports more than the check refuses. A case with Checked unset expects
            // the check to pass even though the repair has something to say.
            const uint16_t refused = c.Checked ? DUVUZO_HEADERCORRUPT : 0;
            EXPECT_EQ(ErrorOf([&] { file->CheckHeader(); }), refused);
            LogCursor log;
            EXPECT_FALSE(file->RepairHeader(&log, true));
            EXPECT_EQ(log.Messages, c.Verify);
            EXPECT_FALSE(file->IndexesAreDirty());
            EXPECT_EQ(ErrorOf([&] { file->CheckHeader(); }), refused) << "verifying changes nothing";
        }
        auto file = Open(c.Stored, c.InMemory);
        LogCursor log;
        EXPECT_FALSE(file->RepairHeader(&log, false));
        // False is returned even though the faults were mended: the result tells whether the
        // header was sound, not whether the repair worked.
        EXPECT_EQ(log.Messages, c.Fix);
        EXPECT_EQ(file->Header().VersionNum, 6);
        EXPECT_TRUE(file->IsDirty());
        EXPECT_TRUE(file->IndexesAreDirty());
        file->WriteIndexDefinitions(false);
        file->WriteHeader(false);
        file->CloseFile();
        // Opening is inside the guarded call too, so a refusal by OpenFile counts just like one by
        // CheckHeader.
        EXPECT_EQ(ErrorOf([&] {
                      file->OpenFile();
                      file->CheckHeader();
                  }),
                  c.Repairable ? 0 : DUVUZO_HEADERCORRUPT);
    }
}

TEST_F(IndexFileChecks, RepairsNameAndMendTheIndexesTheirOwnWay) {
    // A name that fills its room of 60. The repair puts "_" in front and drops the last character,
    // 2 + 58 = 60, so the new name still fits. The nullptr shows that a repair can run without a
    // log.
    auto file = Open([](Bytes &b) { Name(b, 1, "9" + std::string(59, 'n')); });
    file->RepairHeader(nullptr, false);
    EXPECT_EQ(file->GetIndexDefinition(1).IndexName, "_9" + std::string(58, 'n'));

    file = Open([](Bytes &b) { Name(b, 2, "byname"); });
    file->RepairHeader(nullptr, false);
    // Names are compared without regard to case. The earlier index is renamed and the later one
    // keeps its name.
    EXPECT_EQ(file->GetIndexDefinition(1).IndexName, "_ByName");
    EXPECT_EQ(file->GetIndexDefinition(2).IndexName, "byname");

    file = Open([](Bytes &b) { KeyFields(b, 0, {0}); });
    file->RepairHeader(nullptr, false);
    // A primary index left without fields is replaced by the automatic one. Its key size of 5 is
    // one four-byte field and the extra byte that each key field takes.
    EXPECT_TRUE(file->AutoPrimaryIndex());
    EXPECT_EQ(file->GetIndexDefinition(0).KeySize, 5);

    // Field 1 moves from slot 3 to slot 1 over two gaps, and the slot after it must read 0 to end
    // the list.
    file = Open([](Bytes &b) { KeyFields(b, 2, {4, 0, 0, 1}); });
    file->GetIndexDefinition(2).KeyDescendingFields[3] = true;
    file->RepairHeader(nullptr, false);
    EXPECT_EQ(file->GetIndexDefinition(2).KeyFields[1], 1);
    EXPECT_EQ(file->GetIndexDefinition(2).KeyFields[2], 0);
    EXPECT_TRUE(file->GetIndexDefinition(2).KeyDescendingFields[1]) << "directions move with their fields";

    // A removed index leaves its place to the ones after it.
    file = Open([](Bytes &b) { KeyFields(b, 1, {65533}); });
    // ByName loses its only field and is removed whole. ByPrice moves from place 2 to 1 and brings
    // its own root page, 0; a 1 here would mean that it had inherited ByName's root.
    file->RepairHeader(nullptr, false);
    EXPECT_EQ(file->IndexCount(), 1);
    EXPECT_EQ(file->GetIndexDefinition(1).IndexName, "ByPrice");
    EXPECT_EQ(file->GetRootPageNumber(1), 0);
}

// Three indexes of one name: "_" + name for the first would meet the
// second's repair, so that one is told apart by its position. One repair
// leaves a header that passes.
TEST_F(IndexFileChecks, OneRepairSettlesANameUsedThreeTimes) {
    auto file = Open([](Bytes &b) {
        Name(b, 2, "BYNAME");
        // The header's count of secondary indexes goes from 2 to 3, so that the definition copied
        // into place 3 is taken into account.
        b[33] = 3;
        // The copy gives the third index a complete, sound definition, so the shared name is its
        // only fault.
        std::copy_n(b.begin() + long(Def(1)), 768, b.begin() + long(Def(3)));
        Name(b, 3, "byname");
    });
    LogCursor log;
    EXPECT_FALSE(file->RepairHeader(&log, false));
    // Two messages for three indexes: once the first two are renamed, the third has its name to
    // itself.
    EXPECT_EQ(log.Messages.size(), 2u);
    EXPECT_EQ(file->GetIndexDefinition(1).IndexName, "_ByName");
    // "_BYNAME" would match "_ByName" when case is ignored, so the position 2 goes in after the
    // underscore.
    EXPECT_EQ(file->GetIndexDefinition(2).IndexName, "_2BYNAME");
    EXPECT_EQ(file->GetIndexDefinition(3).IndexName, "byname");
    EXPECT_EQ(ErrorOf([&] { file->CheckHeader(); }), 0);
}

// What the check looks at beyond the repair's messages.
TEST_F(IndexFileChecks, CheckRefusesWhatTheTableCannotUse) {
    // These cases only ask for a refusal; they say nothing about what a repair would report or
    // change.
    struct Case {
        const char *Name;
        std::function<void(Bytes &)> Stored;
    };
    const Case cases[] = {
        {"an empty secondary name", [](Bytes &b) { Name(b, 2, ""); }},
        {"a non-unique primary index", [](Bytes &b) { b[Def(0) + UniqueAt] = 0; }},
        {"no key fields counted", [](Bytes &b) { b[Def(1) + FieldCountAt] = 0; }},
        {"a full-text field that is no text",
         [](Bytes &b) {
             // Field 1 is Code, an integer, while the full-text index takes strings and memos such
             // as fields 2 and 3.
             KeyFields(b, 31, {2, 1});
         }},
        {"a full-text index with key statistics", [](Bytes &b) { b[Def(31) + 515] = 0; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        auto file = Open(c.Stored);
        // CheckHeader gives the same code for each of these faults, so the trace with the case's
        // name is what tells a failing one apart.
        EXPECT_EQ(ErrorOf([&] { file->CheckHeader(); }), DUVUZO_HEADERCORRUPT);
    }
}

} // namespace
} // namespace engine
