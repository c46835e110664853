// Cached updates: a private copy of a cursor's records edited and applied
// to the table, the cache-error responses when another process changed a
// record meanwhile, and what closing the source leaves behind.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../storage/error_of.h"
#include "blob_fixture.h"
#include "engine/sessions/data_session.h"
#include "platform/rtl/exceptions.h"
#include "record_changes_fixture.h"

namespace engine::testing {
namespace {

namespace fs = std::filesystem;

// Checks cached updates by reducing tables to plain values keyed by code, so that a copy, its
// source and a hand-kept model can be compared with one equality. GetCachedUpdatesCursor fills the
// copy from the source, edits are made on the copy by code, and ApplyCachedUpdatesToCursor carries
// them to the source. The copy and its private session belong to the source and go when it closes,
// so a reference to either must not be used after that. The last test puts another process's
// change between the fill and the apply, where the order of the steps decides the outcome.
struct Kept {
    std::string Name;
    int32_t Shelf = 0;
    std::string Memo;
    bool operator==(const Kept &) const = default;
};

class CachedUpdates : public RecordChangeTest {
protected:
    // The live records by code.
    std::map<int32_t, Kept> Records(TDataCursor &Cursor) {
        std::map<int32_t, Kept> records;
        // Record numbers start at 1, and deleted records still occupy slots within the used range,
        // so the status byte has to be checked before a slot is read.
        for (int32_t number = 1; number <= Cursor.PhysicalRecordsUsed(); ++number) {
            std::vector<uint8_t> slot = SlotCopy(Cursor, number);
            if (slot[RecordStatusOffset] == rsDeleted)
                continue;
            Kept kept;
            char name[32] = {};
            bool blank = false;
            Cursor.GetField(ItemName, slot.data(), name, blank);
            kept.Name = name;
            Cursor.GetField(ItemShelf, slot.data(), &kept.Shelf, blank);
            kept.Memo = ReadMemo(Cursor, number, ItemNotes);
            // Codes must be unique here: with a duplicate the later slot would replace the earlier
            // one, and the map would hide it.
            records[CodeIn(Cursor, slot)] = kept;
        }
        return records;
    }
    // The copy's slot of the record with Code.
    int32_t SlotOf(TDataCursor &Cursor, int32_t Code) {
        for (int32_t number = 1; number <= Cursor.PhysicalRecordsUsed(); ++number) {
            std::vector<uint8_t> slot = SlotCopy(Cursor, number);
            if (slot[RecordStatusOffset] != rsDeleted && CodeIn(Cursor, slot) == Code)
                return number;
        }
        // The failure is recorded without stopping the test. The 0 returned is no slot number,
        // since the scan starts at 1.
        ADD_FAILURE() << "no record " << Code;
        return 0;
    }
    // Values is a whole Item, so callers repeat the fields that stay the same. Notes without a
    // value leave the memo as it is.
    void Modify(TDataCursor &Cursor, int32_t Code, const Item &Values) {
        std::vector<uint8_t> record = Edit(Cursor, SlotOf(Cursor, Code));
        Fill(Cursor, record, Values);
        Cursor.ModifyRecord(record.data(), true, false, false);
    }
    void Delete(TDataCursor &Cursor, int32_t Code) {
        std::vector<uint8_t> record = Current(Cursor, SlotOf(Cursor, Code));
        Cursor.DeleteRecord(record.data(), false);
    }
    std::vector<Item> TwelveItems() {
        std::vector<Item> items;
        // Code 4 becomes "item 4" on shelf 104 without notes; code 6 becomes "item 6" on shelf 106
        // with "nota 6". Only 3, 6, 9 and 12 have notes.
        for (int32_t code = 1; code <= 12; ++code)
            items.push_back(
                {code, "item " + std::to_string(code), 100 + code,
                 code % 3 == 0 ? std::optional<std::string>("nota " + std::to_string(code)) : std::nullopt});
        return items;
    }
};

TEST_F(CachedUpdates, ChangesInTheCopyApplyToTheTable) {
    MakeItems(TwelveItems());
    TDataCursor &source = OpenItems();
    // The model starts as the table's contents and receives each change made to the copy that
    // should last, so the source must equal it after the apply.
    std::map<int32_t, Kept> model = Records(source);
    TDataCursor &copy = *source.GetCachedUpdatesCursor();
    EXPECT_EQ(Records(copy), model);

    Modify(copy, 3, {3, "mudado", 103, std::string("nova nota")});
    model[3] = {"mudado", 103, "nova nota"};
    Modify(copy, 7, {7, "item 7", 500, {}});
    model[7].Shelf = 500;
    Delete(copy, 5);
    Delete(copy, 9);
    model.erase(5);
    model.erase(9);
    AppendItem(copy, {20, "novo", 220, std::string("x")});
    model[20] = {"novo", 220, "x"};
    // Inserted and deleted again in the copy: nothing reaches the table.
    AppendItem(copy, {21, "passageiro", 221, {}});
    Delete(copy, 21);
    // A record changed twice in the copy.
    Modify(copy, 12, {12, "primeira", 112, {}});
    // Only the last name may arrive. Both edits pass no notes, and the model changes just the
    // name, so "nota 12" is expected to survive them.
    Modify(copy, 12, {12, "segunda", 112, {}});
    model[12].Name = "segunda";

    copy.ApplyCachedUpdatesToCursor(source, false);
    EXPECT_EQ(Records(source), model);
    ExpectValid(source);
}

// The source shows Name hidden between Code and Notes: the copy holds the
// other fields, and applying leaves Name as it was.
TEST_F(CachedUpdates, AHiddenFieldIsNeitherCopiedNorTouched) {
    MakeItems(TwelveItems());
    TDataCursor &source = OpenItems();
    std::vector<TFieldDefinition> fields;
    for (uint16_t number = 1; number <= source.FieldCount(); ++number)
        fields.push_back(*source.GetFieldDefinition(number));
    // Field numbers start at 1 and the vector at 0, hence the subtraction. The mapping is set
    // before the copy is made, because the copy takes its fields from what the source shows.
    fields[ItemName - 1].Hidden = true;
    source.SetFieldMapping(fields);
    TDataCursor &copy = *source.GetCachedUpdatesCursor();
    // Numbers close up over the hidden field: Notes is 2 and Shelf is 3 in the copy, which is why
    // the edit below writes field 3.
    ASSERT_EQ(copy.FieldCount(), 3);
    EXPECT_EQ(copy.GetFieldDefinition(2)->FieldName, "Notes");
    EXPECT_EQ(copy.GetFieldDefinition(3)->FieldName, "Shelf");
    EXPECT_EQ(copy.DataTable()->IndexCount(), 1) << "the index over the hidden name is left out";
    EXPECT_EQ(copy.TotalRecordCount(), 12);

    // Edit takes a slot number, not a code; the checks by code below rely on slot 4 of the copy
    // holding code 4.
    std::vector<uint8_t> record = Edit(copy, 4);
    const int32_t shelf = 404;
    copy.PutField(3, record.data(), &shelf);
    copy.ModifyRecord(record.data(), true, false, false);
    copy.ApplyCachedUpdatesToCursor(source, false);

    // A second cursor without the mapping is needed to see Name, which Records reads.
    TDataCursor &plain = OpenItems();
    const std::map<int32_t, Kept> records = Records(plain);
    EXPECT_EQ(records.at(4).Shelf, 404);
    EXPECT_EQ(records.at(4).Name, "item 4");
    EXPECT_EQ(records.at(5).Name, "item 5");
}

TEST_F(CachedUpdates, ASecondCallRefillsTheSameCopy) {
    MakeItems(TwelveItems());
    TDataCursor &source = OpenItems();
    TDataCursor *copy = source.GetCachedUpdatesCursor();
    Delete(*copy, 2);
    AppendItem(*copy, {30, "novo", 330, {}});
    // The same cursor comes back refilled from the source, so the deletion of 2 and the insert of
    // 30 are gone before anything is applied.
    EXPECT_EQ(source.GetCachedUpdatesCursor(), copy);
    EXPECT_EQ(Records(*copy), Records(source));
    // Nothing of the first round is applied.
    copy->ApplyCachedUpdatesToCursor(source, false);
    EXPECT_EQ(source.TotalRecordCount(), 12);
}

TEST_F(CachedUpdates, ClosingTheSourceLeavesNothingBehind) {
    MakeItems(TwelveItems());
    std::unique_ptr<TDataCursor> source = NewCursor("itens");
    source->OpenCursor();
    // Counted before the copy exists: making it adds one session, and closing the source must
    // bring the count back to this.
    const size_t sessions = Engine().DataSessionCount();
    TDataCursor &copy = *source->GetCachedUpdatesCursor();
    EXPECT_EQ(Engine().DataSessionCount(), sessions + 1);
    // The folder and file names have to be collected while the source is open, since the cache
    // session and cursor are null after the close.
    const std::string folder = source->CacheDataSession()->GetPrivateDirectory();
    const fs::path data = fs::path(folder) / copy.TableName();
    std::vector<fs::path> files;
    // Matching on the name without its extension gathers the copy's files of whatever kind, so the
    // check after the close covers more than the data file.
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.path().string().find(fs::path(copy.TableName()).stem().string()) != std::string::npos)
            files.push_back(entry.path());
    EXPECT_FALSE(files.empty()) << "the copy lies in the private folder";
    source->CloseCursor(false);
    EXPECT_EQ(source->CacheDataCursor(), nullptr);
    EXPECT_EQ(source->CacheDataSession(), nullptr);
    EXPECT_EQ(Engine().DataSessionCount(), sessions);
    for (const fs::path &file : files)
        EXPECT_FALSE(fs::exists(file)) << file;
}

// The copy of an encrypted table opens without asking, and the private
// session keeps no password afterwards.
TEST_F(CachedUpdates, AnEncryptedTableLendsItsPasswordOnlyForTheCopy) {
    std::unique_ptr<TDataCursor> maker = NewCursor("itens", true);
    TableDescription description = ItemsDescription();
    description.Encrypted = true;
    description.Password = "segredo";
    // The session has to know the password before the source is opened, since nothing here answers
    // a prompt.
    FSession->AddPassword("segredo");
    CreateWith(*maker, description, true, true);
    for (const Item &item : TwelveItems())
        AppendItem(*maker, item);
    maker.reset();
    TDataCursor &source = OpenItems();
    TDataCursor &copy = *source.GetCachedUpdatesCursor();
    EXPECT_EQ(copy.TotalRecordCount(), 12);
    EXPECT_TRUE(copy.Encrypted());
    // Checked while the copy is still open: the edit and the apply that follow must work without a
    // password in the private session.
    EXPECT_EQ(source.CacheDataSession()->PasswordCount(), 0u);
    Modify(copy, 1, {1, "cifrado", 101, {}});
    copy.ApplyCachedUpdatesToCursor(source, false);
    EXPECT_EQ(Records(source).at(1).Name, "cifrado");
}

// Another process changes or deletes record 2 between the fill and the
// apply: its change in the copy reaches the callback as 8708 with its
// operation, and the response decides.
TEST_F(CachedUpdates, ARecordChangedMeanwhileGoesToTheCallback) {
    // The fields after response describe the expected outcome: raised is the engine error that
    // leaves the apply, or 0 for none, and laterApplied tells whether the change to record 3,
    // which comes after record 2, reached the table.
    struct Case {
        const char *what;
        bool copyDeletes;  // the copy deletes record 2, else changes it
        bool otherDeletes; // the other process deletes it, else changes it
        uint8_t response;
        std::vector<std::pair<uint8_t, bool>> calls; // operation, retrying
        uint16_t raised;
        bool aborted;
        bool laterApplied;
    };
    // The operation is the copy's own, 1 where it modifies and 2 where it deletes, whatever the
    // other process did. In the third row the retry fails again, so a second call arrives with the
    // retrying flag set.
    const Case cases[] = {
        {"0 raises", false, false, 0, {{1, false}}, DUVUZO_KEYORRECDELETED, false, false},
        {"1 aborts silently", true, false, 1, {{2, false}}, 0, true, false},
        {"2 retries", false, true, 2, {{1, false}, {1, true}}, 0, false, true},
        {"3 skips", true, true, 3, {{2, false}}, 0, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MakeItems(TwelveItems());
        TDataCursor &source = OpenItems();
        TDataCursor &copy = *source.GetCachedUpdatesCursor();
        if (c.copyDeletes)
            Delete(copy, 2);
        else
            Modify(copy, 2, {2, "meu", 102, {}});
        Modify(copy, 3, {3, "depois", 103, {}});

        // The copy was filled and edited above and is applied only after Join, so the child's
        // change always falls between the two.
        ChildProcess other(FComponent, [&](ChildProcess &) {
            auto theirs = NewCursor("itens", false, &Database(StartDataSession(Engine())));
            theirs->OpenCursor();
            if (c.otherDeletes) {
                Delete(*theirs, 2);
            } else {
                Modify(*theirs, 2, {2, "deles", 102, {}});
            }
            // Test failures in the child do not reach the parent by themselves; the exit code
            // carries them.
            return ::testing::Test::HasFailure() ? 1 : 0;
        });
        ASSERT_EQ(other.Join(), 0);

        std::vector<std::pair<uint8_t, bool>> calls;
        std::vector<uint16_t> codes;
        // The callback is set on the source, although the apply is called on the copy.
        source.SetCacheErrorCallback(0, [&](TCallbackClientData, int32_t RecordNumber, uint16_t, const uint8_t *,
                                            const uint8_t *, const std::exception &Error, uint8_t Operation,
                                            bool Retrying, uint8_t &Response) {
            // Any other exception type gives a null pointer and is noted as 0, which then fails
            // the comparison of codes.
            const auto *engineError = dynamic_cast<const EDUVUZOEngineError *>(&Error);
            codes.push_back(engineError != nullptr ? engineError->ErrorCode() : 0);
            EXPECT_EQ(RecordNumber, 2);
            calls.emplace_back(Operation, Retrying);
            // A retry is answered with 3, a skip. Record 2 stays deleted, so answering 2 again
            // would only ask for another attempt.
            Response = Retrying ? 3 : c.response;
        });
        uint16_t raised = 0;
        bool aborted = false;
        try {
            copy.ApplyCachedUpdatesToCursor(source, false);
        } catch (const EDUVUZOEngineError &e) {
            raised = e.ErrorCode();
        } catch (const rtl::EAbort &) {
            aborted = true;
        }
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(codes, std::vector<uint16_t>(c.calls.size(), DUVUZO_KEYORRECDELETED));
        EXPECT_EQ(raised, c.raised);
        EXPECT_EQ(aborted, c.aborted);
        const std::map<int32_t, Kept> records = Records(source);
        // In each row the other process's state of record 2 stands: it is gone, or it is named
        // "deles" and not the copy's "meu".
        EXPECT_EQ(records.count(2), c.otherDeletes ? 0u : 1u);
        if (!c.otherDeletes) {
            EXPECT_EQ(records.at(2).Name, "deles");
        }
        // After the raise or the abort the apply has ended and record 3 keeps "item 3"; after a
        // skip it goes on, and the name becomes "depois".
        EXPECT_EQ(records.at(3).Name, c.laterApplied ? "depois" : "item 3");
        // The callback refers to this pass's local vectors, so it is removed before they go out of
        // scope.
        source.SetCacheErrorCallback(0, nullptr);
        // Lets go of this pass's cursors before the next one makes the table again; source and
        // copy must not be used after this.
        FCursors.clear();
    }
}

} // namespace
} // namespace engine::testing
