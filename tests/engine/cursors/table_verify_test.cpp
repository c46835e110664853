// Verifying and repairing a whole table: a sound table gives its two lines
// in both modes; each kind of damage gives its exact findings, verifying
// leaves the files as they were, and after the repair the table verifies
// sound with the records that survive as the model says.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "blob_fixture.h"
#include "engine/cursors/index_page_store.h"
#include "repair_fixture.h"

namespace engine::testing {
namespace {

// The first block of record Number's memo, and the blocks after it.
std::vector<int32_t> MemoChain(TDataCursor &Cursor, int32_t Number) {
    std::vector<uint8_t> record = SlotCopy(Cursor, Number);
    // Block 0 means no memo, so a blank field gives an empty chain. The loop also uses 0 as the
    // end of the links.
    int32_t block = 0;
    bool blank = false;
    Cursor.GetField(ItemNotes, record.data(), &block, blank);
    std::vector<int32_t> chain;
    // The cap of 100 blocks ends the walk even if a block links back to an earlier one, as the
    // Cycle case makes it do.
    while (block != 0 && chain.size() < 100) {
        chain.push_back(block);
        TBlock *held = nullptr;
        // A non-fatal check, because ASSERT_TRUE needs a function that returns void and this one
        // returns the chain.
        EXPECT_TRUE(Cursor.GetBlock(block, 1, held));
        // The link is read before PutBlock hands the block back; after that, held must not be
        // used.
        block = held->NextNumber();
        Cursor.PutBlock(held);
    }
    return chain;
}

// Reads the slot, lets Body edit the copy and writes it back. The record's hash is not recomputed
// here: a Body that changes field data and wants a matching hash has to store it itself, as
// UniqueViolationInRebuild does.
void ChangeSlot(TDataCursor &Cursor, int32_t Number, const std::function<void(std::vector<uint8_t> &)> &Body) {
    std::vector<uint8_t> record = SlotCopy(Cursor, Number);
    Body(record);
    WriteSlot(Cursor, record);
}

// Copies the bytes because a field's offset in the record need not be aligned for an int32_t.
// There is no range check, so At + 4 must not exceed the size of Record.
void PutInt32(std::vector<uint8_t> &Record, size_t At, int32_t Value) {
    std::memcpy(Record.data() + At, &Value, sizeof Value);
}

// Gives the offset where the field's storage begins, not its value: callers add 1 to reach the
// value of a name or a shelf, and BlobReferenceOffset to reach a memo's block reference.
size_t FieldAt(TDataCursor &Cursor, uint16_t Field) {
    return Cursor.GetFieldDefinition(Field)->Offset;
}

// One row of ReportsEachDamageAndRepairsIt. The cases fill it by position, so the order of the
// fields matters, and new fields belong at the end with a default.
struct DamageCase {
    const char *Label;
    // Takes the fixture rather than a cursor, so that a case can call Damage more than once or use
    // other helpers of the fixture.
    std::function<void(RepairTest &Test)> Damage;
    // Both lists are compared whole and in order, so a finding too many fails the test just as a
    // missing one does.
    std::vector<std::string> VerifyFindings;
    std::vector<std::string> RepairFindings;
    // The model's records as the repair leaves them; Payload is the data
    // bytes of a BLOB block.
    std::function<void(std::vector<Item> &Model, size_t Payload)> Survive = {};
    // Both flags go to the verifying run and to the repair, but not to the last verification,
    // which has to find the table sound without them.
    bool FixBlobSignatures = false;
    bool RecoverDeletedRecords = false;
};

// GoogleTest finds this overload by argument lookup and prints the label for a failing case
// instead of the raw bytes of the struct.
void PrintTo(const DamageCase &Case, std::ostream *Out) {
    *Out << Case.Label;
}

// The TEST_F tests share this fixture with the TEST_P one. They must not call GetParam, which has
// a value only in a parameterized run.
class TableVerify : public RepairTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_F(TableVerify, ASoundTableGivesTwoLinesInBothModes) {
    MakeModel();
    const std::vector<std::vector<uint8_t>> before = Files();
    // Verifying comes first, while the files are still as the snapshot has them. The repairing
    // round is not compared byte for byte; the records read at the end stand for it.
    for (bool verifyOnly : {true, false}) {
        const RepairRun run = Run({.VerifyOnly = verifyOnly});
        EXPECT_TRUE(run.Result);
        EXPECT_EQ(Findings(run, verifyOnly), std::vector<std::string>{});
        if (verifyOnly) {
            EXPECT_TRUE(Files() == before) << "verifying writes nothing";
        }
    }
    std::vector<std::string> model;
    for (const Item &item : FModel)
        model.push_back(Line(item));
    EXPECT_EQ(Survivors(), model);
}

// The guards come first: an open cursor (10031), a shared one (10253), and
// a read-only one that would repair (11013); verifying needs no writing,
// and leaves the cursor as writable as it was.
TEST_F(TableVerify, RefusesWhatItCannotRunOn) {
    MakeModel();
    std::unique_ptr<TDataCursor> cursor = NewCursor("itens", true);
    cursor->OpenCursor();
    // The first flag asks for verifying only and the fifth for an index rebuild. Here even a run
    // that only verifies is refused, because the cursor is open.
    EXPECT_EQ(ErrorOf([&] { cursor->RepairTable(true, false, false, false, false, false); }), DUVUZO_TABLEOPEN);
    cursor->CloseCursor(true);
    cursor->SetExclusive(false);
    EXPECT_EQ(ErrorOf([&] { cursor->RepairTable(true, false, false, false, false, false); }), DUVUZO_NEEDEXCLACCESS);
    cursor->SetExclusive(true);
    cursor->SetReadOnly(true);
    // The first flag is false here, so this call would write. The next one differs only in that
    // flag and is accepted on the same read-only cursor.
    EXPECT_EQ(ErrorOf([&] { cursor->RepairTable(false, false, false, false, false, false); }), DUVUZO_OSEACCES);
    EXPECT_TRUE(cursor->RepairTable(true, false, false, false, false, false));
    cursor->SetReadOnly(false);
    EXPECT_TRUE(cursor->RepairTable(true, false, false, false, false, false));
    EXPECT_FALSE(cursor->ReadOnly()) << "the read-only open of a verification is not the cursor's";
    // A real repair on the same cursor confirms it: had the verification left the cursor
    // read-only, this call would fail with 11013.
    EXPECT_TRUE(cursor->RepairTable(false, false, false, false, false, false));
}

// The largest auto-increment value in use is taken from every live record,
// whether or not the keys are checked: a rebuild that is asked for (or
// indexes found broken early) must not put the counter back to 0, or new
// records would take values in use.
TEST_F(TableVerify, ResetsTheAutoIncrementCounterToTheLargestValueInUse) {
    TableDescription description;
    description.Fields = Numbered({Field("Num", dtInteger, 0, sdtAutoInc), Field("Name", dtString, 20)});
    // Puts the first index on field 1, the auto-increment number, so the rebuild asked for below
    // has keys to build from it.
    description.Indexes[0].KeyFields[0] = 1;
    Create("numerados", description);
    std::unique_ptr<TDataCursor> cursor = NewCursor("numerados", true);
    cursor->OpenCursor();
    // The size is asked for once the cursor is open, and the same buffer then serves every record
    // appended or read in this test.
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor->RecordSize()));
    // Only the name is filled in; the table numbers the three records itself, giving 1, 2 and 3.
    for (const char *name : {"a", "b", "c"}) {
        cursor->InitRecord(buffer.data());
        cursor->PutField(2, buffer.data(), name);
        cursor->AppendRecord(buffer.data(), false, true, false, false, false);
    }
    // This is the largest int32_t, far above the 3 in use, so the repair has to bring the counter
    // down. The cursor is then closed, since RepairTable refuses an open one.
    cursor->SetLastAutoIncID(2147483647);
    cursor->CloseCursor(true);
    // False, although the repair succeeds: the result tells whether the table was found sound, and
    // the counter was not.
    EXPECT_FALSE(cursor->RepairTable(false, false, false, false, true, false));
    cursor->OpenCursor();
    EXPECT_EQ(cursor->LastAutoIncID(), 3);
    cursor->InitRecord(buffer.data());
    cursor->PutField(2, buffer.data(), "d");
    cursor->AppendRecord(buffer.data(), false, true, false, false, false);
    ASSERT_EQ(cursor->GetCurrentRecord(buffer.data(), false), 0);
    int32_t num = 0;
    bool blank = true;
    cursor->GetField(1, buffer.data(), &num, blank);
    // The counter was put back to 3, so the next record takes 3 + 1 = 4. Since num starts at 0, a
    // field left unread would fail here too.
    EXPECT_EQ(num, 4);
    cursor->CloseCursor(true);
}

// Each step reports its first percentage, then whenever it moved on by the
// session's step (25 here), and 100 at its end.
TEST_F(TableVerify, ReportsProgressInTheSessionsSteps) {
    MakeModel();
    // Four reports to the hundred make a step of 100 / 4 = 25.
    FSession->SetProgress(4);
    using Steps = std::vector<std::pair<std::string, uint16_t>>;
    const std::string records = "Verifying record, index, and BLOB data";
    // The record percentages fit six records. The first gives 17; 33 is only 16 further on and is
    // skipped; 50 is 33 past 17 and is reported; 67 is skipped; 83 is reported; and 100 comes as
    // the end although it is only 17 further.
    EXPECT_EQ(Run({.VerifyOnly = true}).Progress, (Steps{{"Verifying headers", 0},
                                                         {"Verifying headers", 100},
                                                         {records, 17},
                                                         {records, 50},
                                                         {records, 83},
                                                         {records, 100},
                                                         {"Verifying index data", 0},
                                                         {"Verifying index data", 50},
                                                         {"Verifying index data", 100}}));
    const RepairRun rebuild = Run({.VerifyOnly = false, .ForceIndexRebuild = true});
    EXPECT_TRUE(rebuild.Result);
    EXPECT_EQ(Findings(rebuild, false), std::vector<std::string>{}) << "a rebuild asked for is no finding";
    const Steps expected{{"Rebuilding indexes", 17},
                         {"Rebuilding indexes", 50},
                         {"Rebuilding indexes", 83},
                         {"Rebuilding indexes", 100}};
    // Only the last four reports are compared, because the repair reports its other steps before
    // it rebuilds the indexes.
    EXPECT_EQ(Steps(rebuild.Progress.end() - 4, rebuild.Progress.end()), expected);
}

// A repair with an index rebuild whose file steps fail one at a time, each
// in a run of its own: the three files stay byte for byte as they were with
// nothing left beside them, and a second repair completes; or the repair
// went through. Either way the table then verifies sound with every record
// and memo. The repair writes all three files: a record's hash, the first
// block of a memo and every index page; and it cuts all three: the old index
// pages, and part of a record and of a block left past the ends.
class RepairFaults : public RepairTest {
public:
    // Kept in the fixture rather than in a test body, so that the fixture with small caches can
    // run the same steps.
    void FailEachStepOfARepair() {
        MakeModel();
        Damage([](TDataCursor &C) {
            // Flipping all the bits of a byte is sure to change it, whatever the hash was.
            ChangeSlot(C, 2, [](auto &R) { R[RecordHashOffset] ^= 0xff; });
            // A memo's first block has no block before it, so a previous number of 7 is wrong and
            // gives the repair a block to write in the BLOB file.
            ChangeBlock(C, MemoChain(C, 3).front(), [](TBlock &B) { B.SetPrevNumber(7); });
        });
        for (const char *file : {"itens.dat", "itens.blb"}) {
            // The stream closes at the end of each round, so the extra bytes are in the file
            // before KeepFiles and Files read it.
            std::ofstream out(PathOf(file), std::ios::binary | std::ios::app);
            out.write("tail", 4);
        }
        // Kept only now, after the damage, so that every run starts from the same damaged table
        // and not from the sound one.
        KeepFiles({"itens.dat", "itens.idx", "itens.blb"});
        const std::vector<std::vector<uint8_t>> before = Files();
        const std::vector<std::string> listing = Listing();
        std::vector<std::string> model;
        for (const Item &item : FModel)
            model.push_back(Line(item));
        // The first callback restores the damaged files, the second runs the repair that is made
        // to fail, and the third checks the outcome of that run.
        const int steps = FailEachFileStep(
            [&](int) { PutFilesBack(); },
            [&](int) { NewCursor("itens", true)->RepairTable(false, false, false, false, true, false); },
            [&](int, bool Completed) {
                if (!Completed) {
                    EXPECT_EQ(Listing(), listing);
                    EXPECT_TRUE(Files() == before) << "the old files changed";
                    // The result is false because the restored damage is found again; that this
                    // second repair worked is shown by the verification below.
                    EXPECT_FALSE(Run({.VerifyOnly = false, .ForceIndexRebuild = true}).Result);
                }
                const RepairRun verify = Run({.VerifyOnly = true});
                EXPECT_TRUE(verify.Result);
                EXPECT_EQ(Findings(verify, true), std::vector<std::string>{});
                EXPECT_EQ(Survivors(), model);
            });
        // Guards against a test that passes because hardly any file step was made to fail.
        EXPECT_GT(steps, 3);
    }
};

TEST_F(RepairFaults, AFailingFileStepLeavesTheOldFilesOrTheRepairedTable) {
    FailEachStepOfARepair();
}

// The same with caches far smaller than the table: what the repair changes
// waits in the cache for the write-back instead of being written early to
// make room.
class RepairFaultsInSmallCaches : public RepairFaults {
protected:
    void Configure(TDataEngine &Engine) override {
        // The base settings go first, so that the small caches are applied on top of them and not
        // overwritten.
        RepairFaults::Configure(Engine);
        UseSmallCaches(Engine);
    }
};

TEST_F(RepairFaultsInSmallCaches, AFailingFileStepLeavesTheOldFilesOrTheRepairedTable) {
    FailEachStepOfARepair();
}

TEST_P(TableVerify, ReportsEachDamageAndRepairsIt) {
    const DamageCase &c = GetParam();
    MakeModel();
    c.Damage(*this);
    // Taken after the damage: verifying must leave even a damaged table as it found it.
    const std::vector<std::vector<uint8_t>> before = Files();

    const RepairRun verify = Run({.VerifyOnly = true,
                                  .FixBlobSignatures = c.FixBlobSignatures,
                                  .RecoverDeletedRecords = c.RecoverDeletedRecords});
    // Verifying revives nothing: the deleted slots are no finding then.
    EXPECT_EQ(verify.Result, c.RecoverDeletedRecords);
    EXPECT_EQ(Findings(verify, true), c.VerifyFindings);
    EXPECT_TRUE(Files() == before) << "verifying writes nothing";

    const RepairRun repair = Run({.VerifyOnly = false,
                                  .FixBlobSignatures = c.FixBlobSignatures,
                                  .RecoverDeletedRecords = c.RecoverDeletedRecords});
    // A repair that found something returns false even when it mended everything; only the next
    // verification returns true.
    EXPECT_FALSE(repair.Result);
    EXPECT_EQ(Findings(repair, false), c.RepairFindings);

    const RepairRun again = Run({.VerifyOnly = true});
    EXPECT_TRUE(again.Result);
    EXPECT_EQ(Findings(again, true), std::vector<std::string>{});
    // A copy, so that Survive can edit the records without touching the fixture's model. An empty
    // Survive means that all records come through unchanged, and it must not be called, since an
    // empty std::function throws.
    std::vector<Item> model = FModel;
    if (c.Survive)
        c.Survive(model, BlockPayload());
    std::vector<std::string> lines;
    for (const Item &item : model)
        lines.push_back(Line(item));
    EXPECT_EQ(Survivors(), lines);
}

// Number is the place of the slot in the file and ID the number stored in the record. They agree
// in the cases below, but DuplicateID shows that they can differ.
std::string Slot(int32_t Number, int32_t ID) {
    return "physical record # " + std::to_string(Number) + " (logical record ID of " + std::to_string(ID) + ")";
}

const std::string Mismatch = "Indexes do not match record data and are invalid";
// Has to stay below Mismatch: objects at namespace scope in one file are initialized from top to
// bottom.
const std::string MismatchFixing = Mismatch + ", starting to fix indexes";
const std::string IndexesFixed = "Invalid indexes fixed";

// Short form for damage that needs a single opened cursor and neither flag; other cases build a
// DamageCase directly. Body is captured by copy because the lambda runs long after this call has
// returned.
DamageCase Case(const char *Label, std::function<void(TDataCursor &)> Body, std::vector<std::string> Verify,
                std::vector<std::string> Repair, std::function<void(std::vector<Item> &, size_t)> Survive = {}) {
    return {Label, [Body](RepairTest &Test) { Test.Damage(Body); }, std::move(Verify), std::move(Repair),
            std::move(Survive)};
}

// Slot 2 is M[1] in the model. A memo damaged in its second block keeps the data up to there: with
// P bytes to a block, a second length of 3 leaves P + 3 bytes, while a bad link after a full
// second block leaves 2 * P. The labels become test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableVerify,
    ::testing::Values(
        Case("DuplicateID",
             [](TDataCursor &C) {
                 // Slots 2 and 3 now both carry ID 2. The earlier slot keeps it and slot 3 is the
                 // one reported; as its ID changed, the indexes no longer match either. No record
                 // is lost.
                 const int32_t id = TDataCursor::GetRecordID(SlotCopy(C, 2).data());
                 ChangeSlot(C, 3, [&](auto &R) { TDataCursor::PutRecordID(R.data(), id); });
             },
             {"Record ID 2 for physical record # 3 is invalid", Mismatch},
             {"Record ID 2 for physical record # 3 is invalid, error fixed", MismatchFixing, IndexesFixed}),
        Case("IDZero", [](TDataCursor &C) { ChangeSlot(C, 4, [](auto &R) { TDataCursor::PutRecordID(R.data(), 0); }); },
             {"Record ID 0 for physical record # 4 is invalid", Mismatch},
             {"Record ID 0 for physical record # 4 is invalid, error fixed", MismatchFixing, IndexesFixed}),
        Case("AlteredWithoutHash",
             [](TDataCursor &C) {
                 // Skips the leading byte and 18 bytes of the value. With no Survive given, the
                 // altered byte must not show in the record's line; only the hash gives it away.
                 const size_t at = FieldAt(C, ItemName) + 1 + 18;
                 ChangeSlot(C, 2, [&](auto &R) { R[at] = 'x'; });
             },
             {"Checksum for " + Slot(2, 2) + " is invalid and the data is most likely corrupted"},
             {"Checksum for " + Slot(2, 2) + " is invalid and the data is most likely corrupted, error fixed"}),
        Case("MissingIndexKey",
             [](TDataCursor &C) {
                 // The index is selected first, because the key values are built for it and the
                 // tree below is its tree. Only the key goes; the record stays, so a rebuild can
                 // restore it.
                 C.SelectIndex(1);
                 TKeyBuffer key;
                 C.GetKeyValues(SlotCopy(C, 3).data(), key.data());
                 C.IndexTree().DeleteKey(key.data());
             },
             {Mismatch}, {MismatchFixing, IndexesFixed}),
        Case("BrokenIndexPage",
             [](TDataCursor &C) {
                 C.SelectIndex(2);
                 TPage *root = nullptr;
                 ASSERT_TRUE(C.PageStore().GetPage(C.GetRootPageNumber(), root));
                 // The first key is copied out because the next line overwrites its place in the
                 // page. The two keys then end up swapped, which breaks their order while none is
                 // missing.
                 std::vector<uint8_t> first(root->GetKey(1), root->GetKey(1) + C.KeySize());
                 root->UpdateKey(root->GetKey(2), 1);
                 root->UpdateKey(first.data(), 2);
                 // Marks the page as changed before it is handed back, so that the swap reaches
                 // the file.
                 root->SetIsDirty(true);
                 C.PageStore().PutPage(root);
             },
             {Mismatch}, {MismatchFixing, IndexesFixed}),
        DamageCase{"CorruptParamChain",
                   [](RepairTest &Test) {
                       // Storing a stop word first makes sure that there is a page of parameters
                       // to damage; the second Damage call then spoils it.
                       Test.Damage([](TDataCursor &C) {
                           TLocaleStringList stopWords;
                           stopWords.Add("de");
                           C.SetTextIndexParams(stopWords, C.GetTextSpaceChars(), C.GetTextIncludeChars());
                       });
                       Test.Damage([](TDataCursor &C) {
                           TTablePageStore store(*C.DataTable(), &C, FullTextIndexPos);
                           TPage *page = nullptr;
                           ASSERT_TRUE(store.GetPage(C.GetTextParamsPageNumber(), page));
                           // No list can have -1 entries, so the parameters cannot be read. The
                           // expected findings show that this also makes the indexes count as
                           // invalid.
                           const int32_t count = -1;
                           std::memcpy(page->Buffer(), &count, sizeof count);
                           page->SetIsDirty(true);
                           store.PutPage(page);
                       });
                   },
                   {"Invalid or corrupt text indexing parameters in index", Mismatch},
                   {"Invalid or corrupt text indexing parameters in index, error fixed", MismatchFixing, IndexesFixed}},
        Case(
            "BlobOffsetOutOfRange",
            [](TDataCursor &C) {
                // Points the memo's reference far past the end of the BLOB file. Nothing can be
                // read from there, so the repair empties the memo and keeps the record.
                ChangeSlot(C, 2, [&](auto &R) { PutInt32(R, FieldAt(C, ItemNotes) + BlobReferenceOffset, 99999); });
            },
            {"Invalid BLOB offset into BLOB file for " + Slot(2, 2)},
            {"Invalid BLOB offset into BLOB file for " + Slot(2, 2) + ", error fixed"},
            [](std::vector<Item> &M, size_t) { M[1].Notes = ""; }),
        Case(
            "WrongSignature",
            [](TDataCursor &C) {
                // The block exists, but its signature no longer agrees with the one the record
                // expects. Without FixBlobSignatures the memo is given up. The message says "in
                // BLOB file" where the case above says "into BLOB file".
                ChangeBlock(C, MemoChain(C, 2)[0], [](TBlock &B) { B.SetSignature(B.Signature() + 100); });
            },
            {"Invalid BLOB offset in BLOB file for " + Slot(2, 2)},
            {"Invalid BLOB offset in BLOB file for " + Slot(2, 2) + ", error fixed"},
            [](std::vector<Item> &M, size_t) { M[1].Notes = ""; }),
        DamageCase{"WrongSignatureFixed",
                   [](RepairTest &Test) {
                       // The same damage with FixBlobSignatures set: neither run lists a finding,
                       // yet both return false, and the memo survives whole.
                       Test.Damage([](TDataCursor &C) {
                           ChangeBlock(C, MemoChain(C, 2)[0], [](TBlock &B) { B.SetSignature(B.Signature() + 100); });
                       });
                   },
                   {},
                   {},
                   {},
                   true},
        Case(
            "BlockSizeMismatch",
            [](TDataCursor &C) { ChangeBlock(C, MemoChain(C, 2)[1], [](TBlock &B) { B.SetLength(3); }); },
            {"Invalid block size in BLOB file for " + Slot(2, 2), "BLOB size mismatch in BLOB file for " + Slot(2, 2)},
            {"Invalid block size in BLOB file for " + Slot(2, 2) + ", error fixed",
             "BLOB size mismatch in BLOB file for " + Slot(2, 2) + ", error fixed"},
            [](std::vector<Item> &M, size_t P) { M[1].Notes = M[1].Notes->substr(0, P + 3); }),
        Case(
            "BadPointer",
            [](TDataCursor &C) { ChangeBlock(C, MemoChain(C, 2)[1], [](TBlock &B) { B.SetNextNumber(100000); }); },
            {"Invalid intra-block pointer in BLOB file for " + Slot(2, 2),
             "BLOB size mismatch in BLOB file for " + Slot(2, 2)},
            {"Invalid intra-block pointer in BLOB file for " + Slot(2, 2) + ", error fixed",
             "BLOB size mismatch in BLOB file for " + Slot(2, 2) + ", error fixed"},
            [](std::vector<Item> &M, size_t P) { M[1].Notes = M[1].Notes->substr(0, 2 * P); }),
        Case(
            "Cycle",
            [](TDataCursor &C) {
                const std::vector<int32_t> chain = MemoChain(C, 2);
                // The second block leads back to the first, so following the links would never
                // end. The repair cuts the chain where it repeats, which leaves the data of the
                // two blocks.
                ChangeBlock(C, chain[1], [&](TBlock &B) { B.SetNextNumber(chain[0]); });
            },
            {"Recursive intra-block pointer in BLOB file for " + Slot(2, 2),
             "BLOB size mismatch in BLOB file for " + Slot(2, 2)},
            {"Recursive intra-block pointer in BLOB file for " + Slot(2, 2) + ", error fixed",
             "BLOB size mismatch in BLOB file for " + Slot(2, 2) + ", error fixed"},
            [](std::vector<Item> &M, size_t P) { M[1].Notes = M[1].Notes->substr(0, 2 * P); }),
        Case("TotalLengthMismatch",
             [](TDataCursor &C) {
                 // Only the stated total is wrong; the chain is whole, so the memo keeps all its
                 // data and the model needs no change.
                 ChangeBlock(C, MemoChain(C, 2)[0], [](TBlock &B) { B.SetTotalLength(B.TotalLength() + 5000); });
             },
             {"BLOB size mismatch in BLOB file for " + Slot(2, 2)},
             {"BLOB size mismatch in BLOB file for " + Slot(2, 2) + ", error fixed"}),
        Case("LastIDBelowMaximum", [](TDataCursor &C) { C.SetLastRecordID(2); },
             {"Invalid next available record ID of 2"}, {"Invalid next available record ID of 2, error fixed"}),
        Case("LastAutoIncAtLargest", [](TDataCursor &C) { C.SetLastAutoIncID(2147483647); },
             {"Invalid next available auto-increment value of 2147483647"},
             {"Invalid next available auto-increment value of 2147483647, error fixed"}),
        Case("WrongRecordCount", [](TDataCursor &C) { C.DataTable()->DataFile().SetRecordCount(99); },
             {"Invalid total record count of 99"}, {"Invalid total record count of 99, error fixed"}),
        Case(
            "UniqueViolationInRebuild",
            [](TDataCursor &C) {
                ChangeSlot(C, 5, [&](auto &R) {
                    // Shelf 40 has to be in use by another record already, so that the rebuild
                    // meets a duplicate key at slot 5 and deletes that record, which is M[4].
                    const int32_t shelf = 40;
                    PutInt32(R, FieldAt(C, ItemShelf) + 1, shelf);
                    // The hash is renewed after the value is written; otherwise a checksum finding
                    // would come on top of the index ones.
                    TDataCursor::PutRecordHash(R.data(), C.CalcRecordHash(R.data()));
                });
            },
            {Mismatch},
            {MismatchFixing,
             "Error rebuilding index keys for " + Slot(5, 5) + ", error fixed but physical record deleted",
             IndexesFixed},
            [](std::vector<Item> &M, size_t) { M.erase(M.begin() + 4); }),
        DamageCase{"RecoverDeletedRecords",
                   [](RepairTest &Test) {
                       Test.Damage([&](TDataCursor &C) {
                           // The deleted record comes back in the repair, but with its memo empty,
                           // which is why Survive clears the notes of M[2].
                           std::vector<uint8_t> record = Test.Current(C, 3);
                           C.DeleteRecord(record.data(), false);
                       });
                   },
                   {},
                   {"Record count adjusted to reflect undeleted records"},
                   [](std::vector<Item> &M, size_t) { M[2].Notes = ""; },
                   false,
                   true}),
    [](const auto &Info) { return std::string(Info.param.Label); });

} // namespace
} // namespace engine::testing
