// Switching a cursor's index, adding indexes to a table with records and
// removing them again, and the space an index takes.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../storage/error_of.h"
#include "blob_fixture.h"
#include "cursor_fixture.h"
#include "engine/cursors/index_verifier.h"
#include "test_data.h"

namespace engine::testing {
namespace {

// Field numbers count from 1 and are what IndexOn puts in KeyFields, so the order of the fields in
// the stock description must match these constants.
constexpr uint16_t CodeField = 1;
constexpr uint16_t NameField = 2;

using Rows = std::vector<std::pair<int32_t, std::string>>;

// Fills KeyFields from the front in the order given and leaves the other slots at their defaults.
// An empty list gives a definition without key fields, which the key size cases use. Fields must
// fit the KeyFields array, as the loop does not check it.
TIndexDefinition IndexOn(const std::string &Name, const std::vector<uint16_t> &Fields, bool Unique) {
    TIndexDefinition definition;
    definition.IndexName = Name;
    definition.KeyUnique = Unique;
    for (size_t i = 0; i < Fields.size(); ++i)
        definition.KeyFields[i] = Fields[i];
    return definition;
}

// Rows 1..Count named by Name(code).
Rows Numbered(int32_t Count, const std::function<std::string(int32_t)> &Name) {
    Rows rows;
    // Codes ascend from 1, so when Filled appends these rows to a new table, code and physical
    // record number are the same. Tests below rely on that. A Count of 0 gives no rows.
    for (int32_t code = 1; code <= Count; ++code)
        rows.emplace_back(code, Name(code));
    return rows;
}

// Base of the suites here. Filled builds the table and keeps its cursor in FCursor, the tests
// change indexes through that cursor, and ExpectSound and LiveCodes then check the trees and the
// records.
class IndexMaintenance : public CursorTest {
protected:
    // The cursor goes before its database.
    void TearDown() override {
        FCursor.reset();
        CursorTest::TearDown();
    }

    // The stock table with the automatic primary index over Rows, appended
    // in their order and written out; an exclusive cursor open on it.
    TDataCursor &Filled(const Rows &Records, bool WithBlob = false) {
        // Clearing the stock primary definition makes the table fall back to the automatic index
        // on the record ID. A user primary index can then still be added by a test.
        TableDescription description = StockDescription(WithBlob);
        description.Indexes[0] = {};
        Create("estoque", description);
        FCursor = NewCursor("estoque", true);
        FCursor->OpenCursor();
        // Append goes to the data table and not through the cursor, so no index learns of these
        // records. The rebuild that follows gives them their keys, and the flush puts both files
        // in step with memory for tests that compare bytes.
        for (const auto &[code, name] : Records)
            Append(*FCursor->DataTable(), code, name);
        FCursor->RebuildPrimaryIndex();
        FCursor->FlushBuffers(true, false, true, true, false);
        return *FCursor;
    }

    // Every index of the table keeps the tree's rules and holds one key per
    // live record.
    void ExpectSound(TDataCursor &Cursor) {
        // The check has to select each index in turn, so the caller's position is kept and put
        // back at the end. A failed ASSERT leaves just this helper, with the cursor still on the
        // index being checked.
        const uint8_t active = Cursor.IndexPos();
        // IndexCount does not include the primary index, hence the inclusive bound: with two
        // secondary indexes the positions are 0, 1 and 2.
        for (int32_t pos = 0; pos <= Cursor.DataTable()->IndexCount(); ++pos) {
            Cursor.SetIndexPos(pos);
            TIndexVerifyReport report;
            ASSERT_EQ(TIndexVerifier(Cursor.PageStore(), Cursor.KeyLayout()).Verify(report), trFound);
            EXPECT_TRUE(report.Valid) << "index " << pos << ": " << report.Text;
            // A sound tree could still lack a record or hold a stale key, so the number of keys is
            // compared with the table's record count too.
            EXPECT_EQ(report.KeyCount, Cursor.DataTable()->RecordCount()) << "index " << pos;
        }
        Cursor.SetIndexPos(active);
    }

    // The codes of the live records in physical order.
    std::vector<int32_t> LiveCodes(TDataCursor &Cursor) {
        // Reads the slots directly and uses no index, so the result still holds when the indexes
        // are what is in doubt. Deleted slots are skipped by their status, and the gaps they leave
        // do not show in the list.
        std::vector<int32_t> codes;
        for (int32_t number = 1; number <= Cursor.PhysicalRecordsUsed(); ++number)
            if (TDataCursor::GetRecordStatus(SlotCopy(Cursor, number).data()) != rsDeleted)
                codes.push_back(CodeOf(*Cursor.DataTable(), number));
        return codes;
    }

    // Reads the file on disk and not the buffers. Changes must be flushed first, or the comparison
    // would be made against stale bytes.
    std::string DataBytes() { return testsupport::ReadFileBytes(PathOf("estoque.dat")); }
    std::string IndexBytes() { return testsupport::ReadFileBytes(PathOf("estoque.idx")); }

    // Owns the cursor that Filled returns by reference. That reference is dead as soon as FCursor
    // is reset or assigned again.
    std::unique_ptr<TDataCursor> FCursor;
};

// Adding -------------------------------------------------------------------------------------

struct DuplicatesCase {
    // Doubles as the suffix of the test's name, so it must be unique within its suite and hold no
    // spaces.
    const char *Label;
    // Chooses between AddPrimaryIndex and AddSecondaryIndex for the same definition.
    bool Primary;
    bool WithBlob;
};

// GoogleTest finds this overload by the argument's type and uses it in failure messages. Without
// it the parameter would be shown as raw bytes.
void PrintTo(const DuplicatesCase &Case, std::ostream *Out) {
    *Out << Case.Label;
}

class UniqueBuildOverDuplicates : public IndexMaintenance, public ::testing::WithParamInterface<DuplicatesCase> {};

// Name a is held by records 1, 3 and 6, and b by 2 and 5. The first of each name stays, so 3, 5
// and 6 go, and 1, 2, 4 and 7 are left.
TEST_P(UniqueBuildOverDuplicates, KeepsTheFirstRecordOfEachGroupInPhysicalOrder) {
    const DuplicatesCase &c = GetParam();
    TDataCursor &cursor = Filled({{1, "a"}, {2, "b"}, {3, "a"}, {4, "c"}, {5, "b"}, {6, "a"}, {7, "d"}}, c.WithBlob);
    // The flag is part of the loop condition, so a table without the memo field is never written
    // to here.
    for (int32_t number = 1; c.WithBlob && number <= 7; ++number)
        ASSERT_EQ(WriteMemo(cursor, number, "memo " + std::to_string(number)), 0);
    // Taken before the build, to show that dropping three records leaves the number of blocks in
    // use by the BLOB file unchanged.
    const int32_t blocks = cursor.PhysicalBlocksUsed();
    // Both calls below set the first flag and register no callback, and the duplicates are dropped
    // without a question. The callback suite clears that flag and sets the last one instead.
    const TIndexDefinition byName = IndexOn("ByName", {NameField}, true);
    if (c.Primary)
        cursor.AddPrimaryIndex(byName, true, false, false);
    else
        cursor.AddSecondaryIndex(byName, true, false, false);

    // The codes equal the physical numbers in this table, so the list also tells which slots
    // survived.
    EXPECT_EQ(LiveCodes(cursor), (std::vector<int32_t>{1, 2, 4, 7}));
    EXPECT_EQ(cursor.DataTable()->RecordCount(), 4);
    ExpectSound(cursor);
    if (c.WithBlob) {
        for (int32_t number : {1, 2, 4, 7})
            EXPECT_EQ(ReadMemo(cursor, number), "memo " + std::to_string(number));
        EXPECT_EQ(cursor.PhysicalBlocksUsed(), blocks);
    }
    // The dropped slots are free for the next records.
    EXPECT_NE(cursor.DataTable()->GetNextFreeRecordNumber(), 8);
}

INSTANTIATE_TEST_SUITE_P(Cases, UniqueBuildOverDuplicates,
                         ::testing::Values(DuplicatesCase{"Secondary", false, false},
                                           DuplicatesCase{"Primary", true, false},
                                           DuplicatesCase{"SecondaryWithMemos", false, true}),
                         [](const auto &Info) { return std::string(Info.param.Label); });

// The data-lost callback's answers, one per call (the last repeats).
struct DataLostCase {
    const char *Label;
    // An empty list means that no callback is registered at all, which differs from one that
    // answers no.
    std::vector<std::pair<bool, bool>> Answers; // Continue, StopAsking
    // The engine error expected from the build, or 0 when it must succeed.
    uint16_t Error;
    size_t Calls;
    int32_t RecordsLeft;
};

void PrintTo(const DataLostCase &Case, std::ostream *Out) {
    *Out << Case.Label;
}

class UniqueBuildAskingCallback : public IndexMaintenance, public ::testing::WithParamInterface<DataLostCase> {
protected:
    // A cache of one record: a change made to a record during the build
    // would be written out as the next record is read.
    void Configure(TDataEngine &Engine) override {
        // The base settings come first, so that the limit of one buffer is the one that stays.
        IndexMaintenance::Configure(Engine);
        Engine.SetMaxDataBufferCount(1);
    }
};

// Runs the same unique build under different answers. On a refusal both files must match the bytes
// saved before it, and on consent the table keeps one record per name.
TEST_P(UniqueBuildAskingCallback, DropsWhatTheCallbackLetsGoOrLeavesBothFilesAsTheyWere) {
    const DataLostCase &c = GetParam();
    // Codes 1..40 named by code mod 15: 15 names, 25 duplicates.
    TDataCursor &cursor = Filled(Numbered(40, [](int32_t code) { return "n" + std::to_string(code % 15); }));
    // A second index that the build has no business with. A refused build must leave it in place,
    // which is why IndexCount is expected to be 1 and not 0 after an error.
    cursor.AddSecondaryIndex(IndexOn("ByCode", {CodeField}, false), false, false, false);
    // Written out so that the bytes saved next show the state just before the build.
    cursor.FlushBuffers(true, false, true, true, false);
    const std::string data = DataBytes();
    const std::string index = IndexBytes();
    const std::vector<std::string> listing = Listing();

    std::vector<std::pair<uint8_t, std::string>> calls;
    if (!c.Answers.empty())
        cursor.SetDataLostCallback(
            0, [&](TCallbackClientData, uint8_t Cause, std::string &Context, bool &Continue, bool &StopAsking) {
                // The number of calls so far is the index of this answer, so it must be read
                // before the call is recorded. With two answers the first call takes entry 0 and
                // the second entry 1, and later calls would stay at entry 1.
                const auto &answer = c.Answers[std::min(calls.size(), c.Answers.size() - 1)];
                calls.emplace_back(Cause, Context);
                Continue = answer.first;
                StopAsking = answer.second;
            });
    EXPECT_EQ(ErrorOf([&] { cursor.AddSecondaryIndex(IndexOn("ByName", {NameField}, true), false, false, true); }),
              c.Error);

    EXPECT_EQ(calls.size(), c.Calls);
    for (const auto &[cause, context] : calls) {
        EXPECT_EQ(cause, dlKeyViolation);
        EXPECT_NE(context.find("ByName"), std::string::npos) << context;
    }
    EXPECT_EQ(cursor.DataTable()->RecordCount(), c.RecordsLeft);
    EXPECT_EQ(Listing(), listing) << "the index file's backup is gone";
    if (c.Error != 0) {
        // In the case stopped at the second question, the first duplicate had already been let go.
        // Its removal must be undone as well, so the data file has to match byte for byte and all
        // 40 records must be live.
        EXPECT_EQ(DataBytes(), data);
        EXPECT_EQ(IndexBytes(), index);
        EXPECT_EQ(cursor.DataTable()->IndexCount(), 1);
        EXPECT_EQ(LiveCodes(cursor).size(), 40u);
    } else {
        EXPECT_EQ(cursor.DataTable()->IndexCount(), 2);
    }
    // Whether the build succeeds or fails, the cursor ends on the primary index and before its
    // first record.
    EXPECT_EQ(cursor.IndexPos(), PrimaryIndexPos);
    EXPECT_TRUE(cursor.IsBOF());
    ExpectSound(cursor);
}

// Of the 40 records 15 have a new name and 25 repeat one. Consent given each time therefore means
// 25 calls and 15 records left, while consent with StopAsking gives the same 15 after a single
// call.
INSTANTIATE_TEST_SUITE_P(
    Cases, UniqueBuildAskingCallback,
    ::testing::Values(DataLostCase{"NoCallback", {}, DUVUZO_KEYVIOL, 0, 40},
                      DataLostCase{"StoppedAtTheSecond", {{true, false}, {false, false}}, DUVUZO_KEYVIOL, 2, 40},
                      DataLostCase{"ContinuedEachTime", {{true, false}}, 0, 25, 15},
                      DataLostCase{"ContinuedWithoutAskingAgain", {{true, true}}, 0, 1, 15}),
    [](const auto &Info) { return std::string(Info.param.Label); });

// Without records there is nothing to sort or insert. The definition is stored, the root page
// number stays 0, and no progress is reported although the flag for it is set.
TEST_F(IndexMaintenance, AnIndexAddedToAnEmptyTableIsOnlyDefined) {
    TDataCursor &cursor = Filled({});
    std::vector<uint16_t> progress;
    cursor.SetProgressCallback(0, [&](TCallbackClientData, uint16_t Percent) { progress.push_back(Percent); });
    cursor.AddSecondaryIndex(IndexOn("ByName", {NameField}, true), false, true, true);
    EXPECT_EQ(cursor.DataTable()->IndexCount(), 1);
    EXPECT_EQ(cursor.GetIndexDefinition(1).IndexName, "ByName");
    EXPECT_EQ(cursor.DataTable()->GetRootPageNumber(1), 0);
    EXPECT_TRUE(progress.empty());
}

struct ProgressCase {
    int32_t Records;
    uint16_t Steps; // the session's progress setting
    // The percentages in the order they must arrive, the last one being 100.
    std::vector<uint16_t> Expected;
};

class IndexBuildProgress : public IndexMaintenance, public ::testing::WithParamInterface<ProgressCase> {};

// The session setting limits how many reports a build makes, and a table with fewer records than
// steps reports once per record. Percentages are rounded down.
TEST_P(IndexBuildProgress, ReportsEachStepAndOneHundredLast) {
    const ProgressCase &c = GetParam();
    FSession->SetProgress(c.Steps);
    TDataCursor &cursor = Filled(Numbered(c.Records, [](int32_t code) { return "n" + std::to_string(code); }));
    std::vector<uint16_t> progress;
    cursor.SetProgressCallback(0, [&](TCallbackClientData, uint16_t Percent) { progress.push_back(Percent); });
    cursor.AddSecondaryIndex(IndexOn("ByName", {NameField}, true), false, true, false);
    EXPECT_EQ(progress, c.Expected);
}

// With 20 records and 10 steps a report comes at every second record, so at 10, 20 and so on. With
// 7 records and 20 steps each record reports: 1 of 7 is 14.3 and gives 14, 4 of 7 is 57.1 and
// gives 57. With 200 records and 2 steps the reports fall at records 100 and 200.
INSTANTIATE_TEST_SUITE_P(Cases, IndexBuildProgress,
                         ::testing::Values(ProgressCase{20, 10, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
                                           ProgressCase{3, 10, {33, 66, 100}},
                                           ProgressCase{7, 20, {14, 28, 42, 57, 71, 85, 100}},
                                           ProgressCase{200, 2, {50, 100}}, ProgressCase{3, 1, {100}}));

// Describes a table with Code and a number of equal string fields, and how many of those strings
// go into the key. The total key length is steered through Length and KeyFields, and the limit
// that depends on the page through PageSize.
struct KeySizeCase {
    const char *Label;
    bool Primary;
    int32_t PageSize;
    int32_t Strings; // string fields after Code
    uint16_t Length;
    int32_t KeyFields; // of the strings
    uint16_t Error;
    // The index name the exception must carry, compared only when an error is expected.
    const char *Shown;
};

void PrintTo(const KeySizeCase &Case, std::ostream *Out) {
    *Out << Case.Label;
}

class IndexKeySize : public IndexMaintenance, public ::testing::WithParamInterface<KeySizeCase> {};

// The table stays empty, so a refusal can come only from the definition. After it the automatic
// primary index must still be there, no index may have been added, and the directory must list the
// same files.
TEST_P(IndexKeySize, RefusesEmptyAndOversizedKeysBeforeTouchingTheTable) {
    const KeySizeCase &c = GetParam();
    TableDescription description;
    description.Fields = {Field("Code", dtInteger)};
    for (int32_t i = 1; i <= c.Strings; ++i)
        description.Fields.push_back(Field("S" + std::to_string(i), dtString, c.Length));
    // Qualified: this file's Numbered of rows hides the fixture's.
    description.Fields = engine::testing::Numbered(std::move(description.Fields));
    description.IndexPageSize = c.PageSize;
    Create("largo", description);
    std::unique_ptr<TDataCursor> cursor = NewCursor("largo", true);
    cursor->OpenCursor();
    std::vector<uint16_t> fields;
    // Field 1 is Code and the strings start at field 2, so i = 0 picks S1. With KeyFields 0 the
    // list stays empty.
    for (int32_t i = 0; i < c.KeyFields; ++i)
        fields.push_back(static_cast<uint16_t>(i + 2));
    const TIndexDefinition definition = IndexOn("Largo", fields, false);
    const std::vector<std::string> listing = Listing();

    uint16_t error = 0;
    std::string shown;
    // Caught by hand because the index name in the exception is checked along with its code.
    try {
        if (c.Primary)
            cursor->AddPrimaryIndex(definition, false, false, false);
        else
            cursor->AddSecondaryIndex(definition, false, false, false);
    } catch (const EDUVUZOEngineError &e) {
        error = e.ErrorCode();
        shown = e.ErrorIndexName();
    }
    EXPECT_EQ(error, c.Error);
    if (c.Error != 0) {
        EXPECT_EQ(shown, c.Shown);
        EXPECT_EQ(cursor->DataTable()->IndexCount(), 0);
        EXPECT_TRUE(cursor->GetAutoPrimaryIndex());
    } else {
        // A primary index is not counted by IndexCount, so a successful AddPrimaryIndex leaves it
        // at 0.
        EXPECT_EQ(cursor->DataTable()->IndexCount(), c.Primary ? 0 : 1);
    }
    EXPECT_EQ(Listing(), listing) << "no backup is left behind";
}

// Nine strings of 500 make 4500 bytes, above 4106 but below a third of a 16384-byte page (5461),
// so only the fixed limit can refuse them; eight make 4000 and pass. A third of a 1024-byte page
// is 341, which 400 exceeds and 300 does not. Errors on a primary index show the name Primary,
// though the definition is called Largo.
INSTANTIATE_TEST_SUITE_P(
    Cases, IndexKeySize,
    ::testing::Values(KeySizeCase{"NoKeyFields", false, 1024, 1, 20, 0, DUVUZO_INVALIDKEY, "Largo"},
                      KeySizeCase{"PrimaryWithoutKeyFields", true, 1024, 1, 20, 0, DUVUZO_INVALIDKEY, "Primary"},
                      KeySizeCase{"Above4106", false, 16384, 9, 500, 9, DUVUZO_INVALIDKEY, "Largo"},
                      KeySizeCase{"Within4106", false, 16384, 9, 500, 8, 0, ""},
                      KeySizeCase{"AboveAThirdOfAPage", false, 1024, 1, 400, 1, DUVUZO_INVALIDKEY, "Largo"},
                      KeySizeCase{"PrimaryAboveAThirdOfAPage", true, 1024, 1, 400, 1, DUVUZO_INVALIDKEY, "Primary"},
                      KeySizeCase{"PrimaryWithinAThirdOfAPage", true, 1024, 1, 300, 1, 0, ""}),
    [](const auto &Info) { return std::string(Info.param.Label); });

struct RefusedDefinitionCase {
    const char *Label;
    bool Primary;
    // Held by value and built when the suite is instantiated, so it refers to fields by number and
    // needs no open table.
    TIndexDefinition Definition;
    uint16_t Error;
};

void PrintTo(const RefusedDefinitionCase &Case, std::ostream *Out) {
    *Out << Case.Label;
}

class RefusedDefinition : public IndexMaintenance, public ::testing::WithParamInterface<RefusedDefinitionCase> {};

// Each definition is well formed on its own and clashes only with what the table already has, or
// with the type of the field. The refusal must come before the index file changes.
TEST_P(RefusedDefinition, LeavesTheIndexFileAsItWas) {
    const RefusedDefinitionCase &c = GetParam();
    // The memo field is asked for because one case tries to use it as a key.
    TDataCursor &cursor = Filled({{1, "a"}, {2, "b"}}, true);
    // Replaces the automatic index by a user's primary index. Without this step the case that
    // defines a second primary index would succeed.
    cursor.AddPrimaryIndex(IndexOn("", {CodeField}, true), false, false, false);
    cursor.AddSecondaryIndex(IndexOn("ByName", {NameField}, true), false, false, false);
    // The index file must be current on disk before its bytes are saved, or a later write of old
    // changes would look like damage done by the refused call.
    cursor.FlushBuffers(true, false, true, true, false);
    const std::string index = IndexBytes();
    const std::vector<std::string> listing = Listing();
    EXPECT_EQ(ErrorOf([&] {
                  if (c.Primary)
                      cursor.AddPrimaryIndex(c.Definition, false, false, false);
                  else
                      cursor.AddSecondaryIndex(c.Definition, false, false, false);
              }),
              c.Error);
    EXPECT_EQ(IndexBytes(), index);
    EXPECT_EQ(Listing(), listing);
    EXPECT_EQ(cursor.DataTable()->IndexCount(), 1);
    ExpectSound(cursor);
}

// The taken name is given as BYNAME against the existing ByName, so index names are compared
// without regard to case.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedDefinition,
    ::testing::Values(
        RefusedDefinitionCase{"PrimaryDefinedAlready", true, IndexOn("", {NameField}, true), DUVUZO_PRIMARYKEYREDEFINE},
        RefusedDefinitionCase{"NameTaken", false, IndexOn("BYNAME", {CodeField}, true), DUVUZO_INDEXEXISTS},
        RefusedDefinitionCase{"MemoKeyField", false, IndexOn("ByNotes", {NotesField}, false), DUVUZO_SEARCHCOLREQD}),
    [](const auto &Info) { return std::string(Info.param.Label); });

struct GuardCase {
    const char *Label;
    bool Exclusive;
    bool ReadOnly;
    uint16_t Error;
};

void PrintTo(const GuardCase &Case, std::ostream *Out) {
    *Out << Case.Label;
}

class IndexChangeGuards : public IndexMaintenance, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(IndexChangeGuards, NeedAnExclusiveWritableCursor) {
    const GuardCase &c = GetParam();
    Filled({{1, "a"}, {2, "b"}});
    // Filled leaves an exclusive cursor open. It has to go before the cursor under test is opened
    // on the same table.
    FCursor.reset();
    std::unique_ptr<TDataCursor> cursor = NewCursor("estoque", c.Exclusive);
    cursor->SetReadOnly(c.ReadOnly);
    cursor->OpenCursor();
    // The order matters in the writable case, where all four must succeed one after another: the
    // third removes the primary index that the first added, and the last takes away what is left.
    const std::vector<std::pair<const char *, std::function<void()>>> operations = {
        {"AddPrimaryIndex", [&] { cursor->AddPrimaryIndex(IndexOn("", {CodeField}, true), false, false, false); }},
        {"AddSecondaryIndex",
         [&] { cursor->AddSecondaryIndex(IndexOn("ByName", {NameField}, true), false, false, false); }},
        {"DeleteIndex", [&] { cursor->DeleteIndex(""); }},
        {"DeleteAllIndexes", [&] { cursor->DeleteAllIndexes(); }},
    };
    // ErrorOf yields 0 when nothing is thrown, so the same comparison covers refused and
    // successful calls.
    for (const auto &[name, operation] : operations)
        EXPECT_EQ(ErrorOf(operation), c.Error) << name;
    if (c.Error != 0) {
        EXPECT_EQ(cursor->DataTable()->IndexCount(), 0);
    }
}

// A shared cursor is refused for lack of exclusive access, and an exclusive one that is read-only
// with an access error. The two guards are told apart by their codes.
INSTANTIATE_TEST_SUITE_P(Cases, IndexChangeGuards,
                         ::testing::Values(GuardCase{"Shared", false, false, DUVUZO_NEEDEXCLACCESS},
                                           GuardCase{"ExclusiveReadOnly", true, true, DUVUZO_OSEACCES},
                                           GuardCase{"ExclusiveWritable", true, false, 0}),
                         [](const auto &Info) { return std::string(Info.param.Label); });

// Removing -----------------------------------------------------------------------------------

TEST_F(IndexMaintenance, EveryAddAndDeleteLeavesSoundIndexesAndNoPageLost) {
    // 300 records share 40 names, so ByName must not be unique, while ByCode can be.
    TDataCursor &cursor = Filled(Numbered(300, [](int32_t code) { return "n" + std::to_string(code % 40); }));
    const std::vector<int32_t> codes = LiveCodes(cursor);

    cursor.AddSecondaryIndex(IndexOn("ByName", {NameField}, false), false, false, false);
    ExpectSound(cursor);
    cursor.AddSecondaryIndex(IndexOn("ByCode", {CodeField}, true), false, false, false);
    ExpectSound(cursor);
    // Compared after the next change: an equal count means the pages of the removed index were
    // used again and the file did not grow.
    const int32_t withSecondaries = cursor.PhysicalPagesUsed();
    // The automatic index's pages serve the user's primary index, whose
    // keys take as much room.
    cursor.AddPrimaryIndex(IndexOn("", {CodeField}, true), false, false, false);
    EXPECT_FALSE(cursor.GetAutoPrimaryIndex());
    EXPECT_EQ(cursor.PhysicalPagesUsed(), withSecondaries);
    ExpectSound(cursor);

    // Puts the cursor on ByCode at position 2. Removing ByName from position 1 moves ByCode down
    // to 1, and DeleteIndex leaves the cursor on the primary index and not at its old number.
    cursor.SetIndexName("ByCode");
    cursor.DeleteIndex("byname");
    EXPECT_EQ(cursor.DataTable()->IndexCount(), 1);
    EXPECT_EQ(cursor.GetIndexDefinition(1).IndexName, "ByCode");
    EXPECT_EQ(cursor.IndexPos(), PrimaryIndexPos);
    EXPECT_EQ(cursor.IndexName(), "");
    ExpectSound(cursor);

    // The empty name stands for the primary index. A table cannot be without one, so the automatic
    // index takes its place and all 300 records stay reachable.
    cursor.DeleteIndex("");
    EXPECT_TRUE(cursor.GetAutoPrimaryIndex());
    EXPECT_EQ(cursor.DataTable()->RecordCount(), 300);
    ExpectSound(cursor);

    // Names repeat, as codes 1 and 41 both give n1, but the pair of name and code does not, so the
    // unique key drops no record. DeleteAllIndexes then removes this index and ByCode together.
    cursor.AddPrimaryIndex(IndexOn("", {NameField, CodeField}, true), false, false, false);
    cursor.DeleteAllIndexes();
    EXPECT_EQ(cursor.DataTable()->IndexCount(), 0);
    EXPECT_TRUE(cursor.GetAutoPrimaryIndex());
    EXPECT_EQ(cursor.DataTable()->RecordCount(), 300);
    ExpectSound(cursor);
    // The same codes in the same physical order show that the changes to the indexes neither lost
    // nor moved a record.
    EXPECT_EQ(LiveCodes(cursor), codes);
}

TEST_F(IndexMaintenance, DeletingTheUserPrimaryIndexBringsBackTheAutomaticOneWithAllRecords) {
    TDataCursor &cursor = Filled({{3, "c"}, {1, "a"}, {2, "b"}});
    cursor.AddPrimaryIndex(IndexOn("", {NameField}, true), false, false, false);
    cursor.DeleteIndex("");
    EXPECT_TRUE(cursor.GetAutoPrimaryIndex());
    EXPECT_EQ(cursor.DataTable()->RecordCount(), 3);
    // The automatic index has the record ID as its whole key, so the key size falls back to the
    // room of that ID.
    EXPECT_EQ(cursor.KeySize(), RecordIDKeyRoom);
    ExpectSound(cursor);
}

TEST_F(IndexMaintenance, RemovingAnIndexByPositionKeepsTheCursorOnItsOwnIndex) {
    TDataCursor &cursor = Filled({{2, "b"}, {1, "a"}});
    cursor.AddSecondaryIndex(IndexOn("ByName", {NameField}, true), false, false, false);
    cursor.AddSecondaryIndex(IndexOn("ByCode", {CodeField}, true), false, false, false);
    cursor.SetIndexName("ByCode");
    // The cursor is on ByCode at position 2. After position 1 is removed its number must become 1
    // while its name stays the same; a number left at 2 would point past the last index.
    cursor.DeleteIndexByPos(1, true, true);
    EXPECT_EQ(cursor.IndexPos(), 1);
    EXPECT_EQ(cursor.IndexName(), "ByCode");
    ExpectSound(cursor);
    // This time the index removed is the cursor's own, so the cursor has to move to the primary
    // index.
    cursor.DeleteIndexByPos(1, true, true);
    EXPECT_EQ(cursor.IndexPos(), PrimaryIndexPos);
    EXPECT_EQ(cursor.DataTable()->IndexCount(), 0);
    EXPECT_EQ(ErrorOf([&] { cursor.DeleteIndexByPos(1, true, true); }), DUVUZO_INDEXLIMIT);
    ExpectSound(cursor);
}

// A node page of the index whose child entries are changed by Corrupt.
struct CorruptionCase {
    const char *Label;
    // Changes the root page in place while the test holds it. It may use entries 1 and 2, which
    // the test makes sure exist.
    std::function<void(TPage &Root)> Corrupt;
};

void PrintTo(const CorruptionCase &Case, std::ostream *Out) {
    *Out << Case.Label;
}

class DeleteCorruptIndex : public IndexMaintenance, public ::testing::WithParamInterface<CorruptionCase> {};

// Deleting an index frees its pages by walking the tree, and a page met twice would be freed twice
// or keep the walk going forever. The tree must therefore be found corrupt before the first page
// is freed.
TEST_P(DeleteCorruptIndex, RefusesATreeThatLoopsBeforeFreeingAnyPage) {
    TDataCursor &cursor = Filled(Numbered(300, [](int32_t code) { return "nome " + std::to_string(code); }));
    cursor.AddSecondaryIndex(IndexOn("ByName", {NameField}, true), false, false, false);
    cursor.SetIndexPos(1);
    TPage *root = nullptr;
    ASSERT_TRUE(cursor.PageStore().GetPage(cursor.GetRootPageNumber(), root));
    // The 300 names need more than one leaf. A root that was itself a leaf would have no child
    // entries to spoil.
    ASSERT_EQ(root->PageType(), ptRootNode);
    ASSERT_GE(root->NumberOfKeys(), 2);
    GetParam().Corrupt(*root);
    // The change has to be marked before the page goes back to the store, and each page taken with
    // GetPage is returned with PutPage.
    root->SetIsDirty(true);
    cursor.PageStore().PutPage(root);
    // The head of the free page list moves when a page is freed, so finding it unchanged
    // afterwards shows that nothing was freed.
    const int32_t freeHead = cursor.GetNextFreePageNumber();

    EXPECT_EQ(ErrorOf([&] { cursor.DeleteIndex("ByName"); }), DUVUZO_INDEXCORRUPT);
    EXPECT_EQ(cursor.DataTable()->IndexCount(), 1);
    EXPECT_EQ(cursor.GetNextFreePageNumber(), freeHead);
    EXPECT_NE(cursor.DataTable()->GetRootPageNumber(1), 0);
}

// The first case points entry 2 at the child of entry 1, so two entries share one page. The second
// points entry 1 back at the root, which makes a cycle.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteCorruptIndex,
    ::testing::Values(CorruptionCase{"ChildMetTwice",
                                     [](TPage &Root) { Root.SetRecordNumber(2, Root.GetRecordNumber(1)); }},
                      CorruptionCase{"ChildIsTheRoot", [](TPage &Root) { Root.SetRecordNumber(1, Root.Number()); }}),
    [](const auto &Info) { return std::string(Info.param.Label); });

// Switching ---------------------------------------------------------------------------------

struct SwitchCase {
    const char *Label;
    // Index position before the switch; To is the one expected after it. NoIndexPos stands for
    // physical order.
    int32_t From;
    const char *Name;
    uint16_t Error;
    int32_t To;
    bool RangeKept; // nothing happened
};

void PrintTo(const SwitchCase &Case, std::ostream *Out) {
    *Out << Case.Label;
}

class SwitchByName : public IndexMaintenance, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchByName, FindsTheIndexWithoutRegardToCase) {
    const SwitchCase &c = GetParam();
    TDataCursor &cursor = Filled({{1, "a"}, {2, "b"}});
    cursor.AddSecondaryIndex(IndexOn("ByName", {NameField}, true), false, false, false);
    cursor.AddSecondaryIndex(IndexOn("ByCode", {CodeField}, false), false, false, false);
    cursor.SetIndexPos(c.From);
    // Set by hand as a marker. A real switch clears the range, while naming the current index or
    // an unknown one must leave it alone.
    cursor.SetRangeInEffect(true);
    EXPECT_EQ(ErrorOf([&] { cursor.SetIndexName(c.Name); }), c.Error);
    EXPECT_EQ(cursor.IndexPos(), c.To);
    EXPECT_EQ(cursor.RangeInEffect(), c.RangeKept);
    // Filters are expected only in physical order, so the case that starts there must end with
    // them off.
    EXPECT_EQ(cursor.FiltersInEffect(), c.To == NoIndexPos);
    if (c.To != NoIndexPos) {
        // The key size must follow the index, or searches would be made with the layout of the
        // previous one.
        EXPECT_EQ(cursor.KeySize(), cursor.GetIndexDefinition(static_cast<uint8_t>(c.To)).KeySize);
    }
}

// The two secondary indexes are ByName at 1 and ByCode at 2. An empty name selects the primary
// index, also from physical order, and an unknown name leaves position 1 as it was.
INSTANTIATE_TEST_SUITE_P(Cases, SwitchByName,
                         ::testing::Values(SwitchCase{"SamePrimary", 0, "", 0, 0, true},
                                           SwitchCase{"SameNameOtherCase", 1, "byNAME", 0, 1, true},
                                           SwitchCase{"Other", 1, "BYCODE", 0, 2, false},
                                           SwitchCase{"EmptyIsThePrimary", 2, "", 0, 0, false},
                                           SwitchCase{"EmptyFromPhysicalOrder", NoIndexPos, "", 0, 0, false},
                                           SwitchCase{"Unknown", 1, "ByNothing", DUVUZO_INVALIDINDEXNAME, 1, true}),
                         [](const auto &Info) { return std::string(Info.param.Label); });

// With one secondary index the positions 0 and 1 exist. The test tries the first one past them,
// larger ones and a negative one, and the cursor must stay where it was each time.
TEST_F(IndexMaintenance, APositionWithoutAnIndexIsRefused) {
    TDataCursor &cursor = Filled({{1, "a"}});
    cursor.AddSecondaryIndex(IndexOn("ByName", {NameField}, true), false, false, false);
    for (int32_t pos : {2, 30, 32, -1})
        EXPECT_EQ(ErrorOf([&] { cursor.SetIndexPos(pos); }), DUVUZO_INDEXLIMIT) << pos;
    EXPECT_EQ(cursor.IndexPos(), PrimaryIndexPos);
    int64_t a = 0, b = 0, c = 0, d = 0;
    // Physical order is a valid position for a cursor but has no pages to measure. The refused
    // call must not leave the cursor in that order either, hence the checks of the position and
    // the filters after it.
    EXPECT_EQ(ErrorOf([&] { cursor.GetIndexFreeSpaceStats(NoIndexPos, a, b, c, d); }), DUVUZO_INDEXLIMIT);
    EXPECT_EQ(cursor.IndexPos(), PrimaryIndexPos);
    EXPECT_FALSE(cursor.FiltersInEffect());
}

// Space -------------------------------------------------------------------------------------

TEST_F(IndexMaintenance, SpaceOfAOneLeafIndex) {
    Filled(Numbered(10, [](int32_t code) { return "n" + std::to_string(code); }));
    // A shared cursor reads under the table's read lock.
    FCursor = NewCursor("estoque");
    // Assigning the new cursor has already destroyed the exclusive one from Filled, so the shared
    // one can be opened now.
    FCursor->OpenCursor();
    TDataCursor &cursor = *FCursor;
    // The counts start at -1, a value no count can have, so a result that is left unset shows up
    // in the checks.
    int64_t internalCount = -1, internalSpace = -1, externalCount = -1, externalSpace = -1, keyCount = -1;
    cursor.GetIndexSpaceStats(PrimaryIndexPos, internalCount, internalSpace, externalCount, externalSpace, keyCount);
    EXPECT_EQ(internalCount, 0);
    EXPECT_EQ(internalSpace, 0);
    EXPECT_EQ(externalCount, 1);
    // Each entry in the leaf takes the room of its key and 4 bytes more, for ten entries on one
    // page.
    EXPECT_EQ(externalSpace, 10 * (RecordIDKeyRoom + 4));
    EXPECT_EQ(keyCount, 10);
    cursor.GetIndexFreeSpaceStats(PrimaryIndexPos, internalCount, internalSpace, externalCount, externalSpace);
    EXPECT_EQ(internalCount, 0);
    EXPECT_EQ(externalCount, 1);
    // Free space is what the ten entries leave of the page's buffer, so used and free space of the
    // leaf add up to IndexPageBufferSize.
    EXPECT_EQ(externalSpace, cursor.IndexPageBufferSize() - 10 * (RecordIDKeyRoom + 4));
}

TEST_F(IndexMaintenance, UsedAndFreeSpaceFillEveryPageOfALargerIndex) {
    TDataCursor &cursor = Filled(Numbered(300, [](int32_t code) { return "nome " + std::to_string(code); }));
    cursor.AddSecondaryIndex(IndexOn("ByName", {NameField}, false), false, false, false);
    // The statistics are asked for index 1 while the cursor is in physical order, to show that the
    // call puts the cursor back to where it was.
    cursor.SetIndexPos(NoIndexPos);

    TIndexSpaceStats used, unused;
    cursor.GetIndexSpaceStats(1, used.InternalCount, used.InternalSpace, used.ExternalCount, used.ExternalSpace,
                              used.KeyCount);
    cursor.GetIndexFreeSpaceStats(1, unused.InternalCount, unused.InternalSpace, unused.ExternalCount,
                                  unused.ExternalSpace);
    EXPECT_EQ(cursor.IndexPos(), NoIndexPos);
    EXPECT_EQ(used.KeyCount, 300);
    EXPECT_GT(used.InternalCount, 0);
    EXPECT_EQ(unused.InternalCount, used.InternalCount);
    EXPECT_EQ(unused.ExternalCount, used.ExternalCount);
    const int64_t room = cursor.IndexPageBufferSize();
    // Checked for node pages and leaves apart, so space counted under the wrong kind would not
    // cancel out.
    EXPECT_EQ(used.InternalSpace + unused.InternalSpace, used.InternalCount * room);
    EXPECT_EQ(used.ExternalSpace + unused.ExternalSpace, used.ExternalCount * room);

    cursor.SetIndexPos(1);
    TIndexVerifyReport report;
    ASSERT_EQ(TIndexVerifier(cursor.PageStore(), cursor.KeyLayout()).Verify(report), trFound);
    // The verifier counts the pages on its own walk of the tree, which guards against a page that
    // both statistics calls leave out.
    EXPECT_EQ(used.InternalCount + used.ExternalCount, report.Pages);
}

TEST_F(IndexMaintenance, AnEmptyIndexTakesNoSpace) {
    TDataCursor &cursor = Filled({});
    cursor.AddSecondaryIndex(IndexOn("ByName", {NameField}, false), false, false, false);
    int64_t internalCount = -1, internalSpace = -1, externalCount = -1, externalSpace = -1, keyCount = -1;
    cursor.GetIndexSpaceStats(1, internalCount, internalSpace, externalCount, externalSpace, keyCount);
    // An index without keys has no root page, so each result must be set to 0 and not left at -1.
    EXPECT_EQ(std::vector<int64_t>({internalCount, internalSpace, externalCount, externalSpace, keyCount}),
              std::vector<int64_t>(5, 0));
    cursor.GetIndexFreeSpaceStats(1, internalCount, internalSpace, externalCount, externalSpace);
    EXPECT_EQ(std::vector<int64_t>({internalCount, internalSpace, externalCount, externalSpace}),
              std::vector<int64_t>(4, 0));
}

// Rebuilding from the records ------------------------------------------------------------

// How the index file's pages (its header left alone) are spoilt on disk.
enum class Spoil { RandomBytes, Zeros, OneFlippedByte };

// Whatever the pages hold, the rebuild starts from empty pages, reads only
// the data file, and leaves every index sound on disk, over many trials.
TEST_F(IndexMaintenance, RebuildingFromTheRecordsNeverReadsTheSpoiltIndex) {
    // The kind of damage goes round with the trial number, which gives each of the three ten
    // trials. The number also seeds the generator, so a failing trial can be repeated.
    for (uint32_t trial = 0; trial < 30; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        TDataCursor &cursor = Filled(Numbered(60, [](int32_t code) { return "n" + std::to_string(code); }));
        cursor.AddSecondaryIndex(IndexOn("ByName", {NameField}, true), false, false, false);
        cursor.AddSecondaryIndex(IndexOn("ByCode", {CodeField}, false), false, false, false);
        // The index must be on disk before its file is read and spoilt, and no unwritten page may
        // be left to cover the damage later.
        cursor.FlushBuffers(true, false, true, true, false);
        const int64_t header = cursor.DataTable()->IndexFile().GetHeaderSize();
        std::string bytes = IndexBytes();
        ASSERT_GT(static_cast<int64_t>(bytes.size()), header);
        std::mt19937 random(trial);
        switch (static_cast<Spoil>(trial % 3)) {
        case Spoil::RandomBytes:
            for (size_t i = static_cast<size_t>(header); i < bytes.size(); ++i)
                bytes[i] = static_cast<char>(random());
            break;
        case Spoil::Zeros:
            std::fill(bytes.begin() + header, bytes.end(), '\0');
            break;
        case Spoil::OneFlippedByte:
            // The remainder is taken over the bytes after the header, so the position always falls
            // within the pages. An XOR with a value other than zero surely changes the byte.
            bytes[static_cast<size_t>(header) + random() % (bytes.size() - static_cast<size_t>(header))] ^= 0x5A;
            break;
        }
        {
            // Opening for reading as well as writing keeps the file from being cut to nothing
            // first. The block closes the stream, so the bytes are handed over before the rebuild
            // starts.
            std::ofstream out(PathOf("estoque.idx"), std::ios::binary | std::ios::in | std::ios::out);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        std::vector<std::string> log;
        cursor.SetLogCallback(0, [&](TCallbackClientData, std::string &Line) { log.push_back(Line); });

        EXPECT_EQ(cursor.RebuildIndexesFromRecords(), 60);
        // The message after the check is evaluated only when it fails, so front is not called on
        // an empty log.
        EXPECT_TRUE(log.empty()) << log.front();
        EXPECT_EQ(cursor.DataTable()->RecordCount(), 60);
        cursor.FlushBuffers(true, false, true, true, false);
        // The checks below use a newly opened cursor, so they see what was written and not the
        // pages of the rebuilding one. The reference named cursor is dead from here on.
        FCursor = NewCursor("estoque", true);
        FCursor->OpenCursor();
        ExpectSound(*FCursor);
        EXPECT_EQ(LiveCodes(*FCursor).size(), 60u);
        // The cursor lets go of the files before they are removed, and the next trial creates a
        // table of the same name.
        FCursor.reset();
        ASSERT_TRUE(std::filesystem::remove(PathOf("estoque.dat")));
        ASSERT_TRUE(std::filesystem::remove(PathOf("estoque.idx")));
        // Not asserted, as remove returns false for a file that does not exist and this table has
        // no memo field.
        std::filesystem::remove(PathOf("estoque.blb"));
    }
}

// A record the data file holds but no index took (it breaks a unique key)
// is taken out with its BLOB and logged; the others keep theirs.
TEST_F(IndexMaintenance, RebuildingFromTheRecordsDropsWhatBreaksAUniqueKey) {
    TDataCursor &cursor = Filled(Numbered(8, [](int32_t code) { return "n" + std::to_string(code); }), true);
    cursor.AddSecondaryIndex(IndexOn("ByName", {NameField}, true), false, false, false);
    // Goes past the indexes, straight to the data table. The name n3 is already held by record 3,
    // so the rebuild finds record 9 breaking the unique ByName key.
    const int32_t extra = Append(*cursor.DataTable(), 9, "n3");
    for (int32_t number = 1; number <= extra; ++number)
        ASSERT_EQ(WriteMemo(cursor, number, "memo " + std::to_string(number)), 0);
    std::vector<std::string> log;
    cursor.SetLogCallback(0, [&](TCallbackClientData, std::string &Line) { log.push_back(Line); });

    EXPECT_EQ(cursor.RebuildIndexesFromRecords(), 8);
    ASSERT_EQ(log.size(), 1u);
    // A search from the end that may start only at position 0 tests for a prefix. The logical
    // record ID that follows is left out of the comparison.
    EXPECT_EQ(log[0].rfind("Error rebuilding index keys for physical record # " + std::to_string(extra) +
                               " (logical record ID of ",
                           0),
              0u)
        << log[0];
    EXPECT_NE(log[0].find("), error fixed but physical record deleted"), std::string::npos) << log[0];
    EXPECT_EQ(LiveCodes(cursor), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(cursor.DataTable()->RecordCount(), 8);
    ExpectSound(cursor);
    // Stops before the dropped record. The eight others must read back their own memos, which
    // would fail if the wrong BLOB had been freed.
    for (int32_t number = 1; number < extra; ++number)
        EXPECT_EQ(ReadMemo(cursor, number), "memo " + std::to_string(number));
    // The slot of the dropped record is the next to be used, so the rebuild leaves no hole in the
    // data file.
    EXPECT_EQ(cursor.DataTable()->GetNextFreeRecordNumber(), extra);
}

} // namespace
} // namespace engine::testing
