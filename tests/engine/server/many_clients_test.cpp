// Many clients at once against one server: each works in a key range of its
// own with transactions that commit or roll back, record blocks, SQL changes
// and BLOBs of mixed sizes, and keeps a model of what it committed. The
// tables must then hold exactly the union of the models, pass verification,
// and the server must have no session left once the clients logged out.
//
// QUORVEL_LOAD_CLIENTS and QUORVEL_LOAD_ROUNDS make the run longer (50
// clients and a few rounds each by default).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "engine/cursors/data_cursor.h"
#include "engine/cursors/field_params.h"
#include "engine/remote/remote_session.h"
#include "engine/storage/errors/engine_error.h"
#include "three_way_fixture.h"

namespace engine::testing {
namespace {

// Gives each client a thread, an engine, a session and a cursor of its own and lets it take random
// steps from a fixed seed. A step changes the shared tables in one of several ways and mirrors the
// change in the client's Model, which the main thread reads only after joining the threads. The
// key ranges do not overlap, so the models merge without conflict however the clients interleave.
// A local engine then reads the folder, compares the rows with the merged models and the counters
// with Committed, and checks both tables.
constexpr uint16_t FieldK = 1, FieldN = 2, FieldB = 3;
// Client I owns the keys from (I + 1) * KeyRange on.
constexpr int32_t KeyRange = 1000000;

// An unset variable, text that is no number, zero and negative values all give Default.
int Knob(const char *Name, int Default) {
    const char *text = std::getenv(Name);
    int value = text != nullptr ? std::atoi(text) : 0;
    return value > 0 ? value : Default;
}

// The bytes follow from size and salt alone, so a model keeps two numbers instead of the BLOB.
// Byte 0 is (Salt >> 3) ^ Salt, different for each salt below 128, which lets ReadRow find the
// salt again: salt 8 gives 1 ^ 8 = 9.
std::vector<uint8_t> Contents(int32_t Size, uint8_t Salt) {
    std::vector<uint8_t> bytes(static_cast<size_t>(Size));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>((i * 131 + Salt) >> 3) ^ Salt;
    return bytes;
}

// A record of the table "t": its name and its BLOB (Contents(BlobSize,
// Salt); no BLOB and an empty one look alike).
struct TRow {
    std::string Name;
    int32_t BlobSize = 0;
    uint8_t Salt = 0;
    bool operator==(const TRow &) const = default;
};
using TModel = std::map<int32_t, TRow>;

// The map's key order makes equal models give equal text, and a failed comparison shows the rows
// themselves.
std::string Describe(const TModel &Model) {
    std::ostringstream out;
    for (const auto &[key, row] : Model)
        out << key << ":" << row.Name << "/" << row.BlobSize << "/" << int(row.Salt) << " ";
    return out.str();
}

// The record's key and row; the BLOB is compared with the contents its
// size and first byte's salt would give, and a mismatch shows as salt 255
// with a size of -1.
std::pair<int32_t, TRow> ReadRow(TDataCursor &Cursor, uint8_t *Record) {
    int32_t key = 0;
    bool blank = false;
    Cursor.GetField(FieldK, Record, &key, blank);
    // One byte more than the field takes, so the name ends in a zero even when it fills the field.
    std::vector<char> name(Cursor.GetFieldDefinition(FieldN)->DataSize + 1, '\0');
    Cursor.GetField(FieldN, Record, name.data(), blank);
    TRow row{name.data()};
    // Only the blank flag is wanted here; the contents come through the BLOB calls below.
    Cursor.GetField(FieldB, Record, nullptr, blank);
    if (!blank) {
        int32_t size = 0;
        Cursor.OpenBlob(FieldB, Record, bmReadOnly, false, false, size);
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        int32_t actual = 0;
        if (size > 0)
            Cursor.GetBlob(FieldB, Record, 0, bytes.data(), size, actual, false);
        Cursor.FreeBlob(FieldB, Record, false, false);
        row.BlobSize = size;
        // Every salt is below 128; the first byte gives it back.
        for (int salt = 0; salt < 128 && size > 0; ++salt)
            if (Contents(1, uint8_t(salt))[0] == bytes[0]) {
                row.Salt = uint8_t(salt);
                break;
            }
        // A short read counts as a mismatch as well. NewRow gives no size below 0, so the -1
        // cannot match a row of a model.
        if (actual != size || bytes != Contents(size, row.Salt))
            row = TRow{row.Name, -1, 255};
    }
    return {key, row};
}

std::string Keys(const std::vector<int32_t> &Keys) {
    std::string text;
    for (int32_t key : Keys)
        text += std::to_string(key) + " ";
    return text;
}

// One client's connection, its work and its account of what should be stored. Run belongs on a
// thread of the client's own; the public fields have no lock, so they are read only once that
// thread is joined.
class TLoadClient {
public:
    TLoadClient(uint16_t Port, int Index, int Rounds)
        : FPort(Port), FIndex(Index), FRounds(Rounds), FRandom(uint32_t(4242 + Index)),
          FNextKey((Index + 1) * KeyRange) {}

    // Logs in, works its rounds and logs out; a failure ends the work and
    // stays in Failure.
    void Run() {
        try {
            Open();
            for (int round = 0; round < FRounds; ++round)
                Step();
            Close();
        } catch (const EDUVUZOEngineError &e) {
            // FDoing is not in FHistory yet, so the message lists the finished steps and then the
            // failing one, as in "login;commit;blocks: engine error".
            Failure = FHistory + FDoing + ": engine error " + std::to_string(e.ErrorCode()) + ": " + e.Message();
        } catch (const std::exception &e) {
            Failure = FHistory + FDoing + ": " + e.what();
        }
        // After a failure Close has not run, so the cursor is dropped here, before the session it
        // works through is closed.
        FCursor.reset();
        if (FSession != nullptr) {
            // The logout follows a failure too, since the test waits for the server to have no
            // session left.
            FSession->RemoteSession().Logout();
            FEngine.CloseDataSession(FSession);
        }
    }

    std::string Failure;
    // What the client committed: its records and its count of committed
    // transactions.
    TModel Model;
    // Has to equal this client's counter in the table "c", which each transaction raises by one.
    int32_t Committed = 0;

private:
    void Open() {
        PrepareClientEngine(FEngine);
        FSession = StartDataSession(FEngine);
        FSession->SetIsRemote(true);
        TRemoteSession &remote = FSession->RemoteSession();
        remote.SetPort(FPort);
        remote.SetUserName("ana");
        remote.SetPassword("pw");
        remote.SetTimeOut(120);
        // Clients 4, 9, 14 and so on encrypt and compress, 10 of the default 50, so both kinds of
        // connection work on the same tables.
        if (FIndex % 5 == 4) {
            remote.SetIsEncrypted(true);
            remote.SetCompression(6);
        }
        remote.Connect();
        remote.Login();
        FDatabase = FSession->OpenDataDirectory(WayDatabase, "", false);
        FCursor = std::make_unique<TDataCursor>(*FDatabase);
        FCursor->SetTableName("t");
        FCursor->OpenCursor();
        // The sizes are taken once the table is open; the record and block buffers of the later
        // steps are cut to them.
        FRecordSize = size_t(FCursor->RecordSize());
        FBookmarkSize = size_t(FCursor->GetBookmarkSize());
    }

    void Close() {
        FCursor->CloseCursor(false);
        FCursor.reset();
    }

    void Step() {
        // The names stand in the order of the cases below. "commit" is there twice, so two steps
        // in six commit a transaction.
        static constexpr const char *steps[] = {"commit", "commit", "rollback", "blocks", "statements", "cursor"};
        int step = Pick(6);
        // FDoing still names the step before, which has ended, so it joins the history before it
        // is replaced.
        FHistory += FDoing + ";";
        FDoing = steps[step];
        switch (step) {
        case 0:
        case 1:
            Transaction(true);
            break;
        case 2:
            Transaction(false);
            break;
        case 3:
            Blocks();
            break;
        case 4:
            Statements();
            break;
        default:
            CursorChanges();
            break;
        }
    }

    // The distribution includes both ends, hence Count - 1; Count must be at least 1.
    int Pick(int Count) { return std::uniform_int_distribution<int>(0, Count - 1)(FRandom); }

    // Mostly small BLOBs, some around 64 KB, a few of 300 KB, some none.
    TRow NewRow(const char *Kind) {
        static constexpr int32_t sizes[] = {0, 1, 700, 4000, 65536, 70001, 300000};
        static constexpr int weights[] = {3, 2, 4, 3, 2, 1, 1};
        // The weights add up to 16, so 3 rows in 16 have no BLOB and 1 in 16 has 300000 bytes.
        int32_t size = sizes[std::discrete_distribution<int>(std::begin(weights), std::end(weights))(FRandom)];
        uint8_t salt = uint8_t(Pick(128));
        // The running number makes each name of the client different, so a stale row shows. An
        // empty BLOB gets salt 0, because ReadRow has no byte to find another salt from.
        return TRow{std::string(Kind) + std::to_string(++FChanges), size, size > 0 ? salt : uint8_t(0)};
    }

    // A committed key of the client's, or 0 when it has none.
    int32_t AnyKey() {
        if (Model.empty())
            return 0;
        // The 0 for an empty model cannot be taken for a key, as the lowest range begins at
        // 1000000.
        return std::next(Model.begin(), Pick(int(Model.size())))->first;
    }

    void PutRow(uint8_t *Record, const TRow &Row) {
        // The name goes in with zeros up to the field's full size, so nothing of a longer old name
        // is left. It must fit DataSize.
        std::vector<char> name(FCursor->GetFieldDefinition(FieldN)->DataSize, '\0');
        std::memcpy(name.data(), Row.Name.data(), Row.Name.size());
        FCursor->PutField(FieldN, Record, name.data());
        int32_t size = 0;
        FCursor->OpenBlob(FieldB, Record, bmReadWrite, false, false, size);
        // Without the cut to 0 a BLOB of 700 bytes put over one of 4000 would keep the old tail.
        // For a row without a BLOB the cut is all that is done.
        FCursor->TruncateBlob(FieldB, Record, 0, false);
        if (Row.BlobSize > 0) {
            std::vector<uint8_t> bytes = Contents(Row.BlobSize, Row.Salt);
            FCursor->PutBlob(FieldB, Record, 0, bytes.data(), Row.BlobSize, false);
        }
    }

    void Append(int32_t Key, const TRow &Row) {
        std::vector<uint8_t> record(FRecordSize);
        FCursor->InitRecord(record.data());
        FCursor->PutField(FieldK, record.data(), &Key);
        PutRow(record.data(), Row);
        FCursor->AppendRecord(record.data(), true, true, false, false, false);
    }

    // Finds Key on the primary index into Record (locked with Lock).
    void Find(int32_t Key, std::vector<uint8_t> &Record, bool Lock) {
        std::vector<uint8_t> search(FRecordSize);
        FCursor->InitRecord(search.data());
        FCursor->PutField(FieldK, search.data(), &Key);
        Record.assign(FRecordSize, 0);
        // A key taken from the model must be in the table; a missing one ends the client's work
        // with the key in its message.
        if (!FCursor->Find(false, search.data(), 1, false, 0, Record.data()))
            throw std::runtime_error("key " + std::to_string(Key) + " not found");
        // Reads the record again under the lock, so that Modify changes the contents as they are
        // once locked.
        if (Lock)
            FCursor->GetCurrentRecord(Record.data(), true);
    }

    void Modify(int32_t Key, const TRow &Row) {
        std::vector<uint8_t> record;
        Find(Key, record, true);
        // Only the name and the BLOB are replaced; the key stays as it was read.
        PutRow(record.data(), Row);
        FCursor->ModifyRecord(record.data(), true, true, false);
    }

    void Delete(int32_t Key) {
        std::vector<uint8_t> record;
        Find(Key, record, false);
        FCursor->DeleteRecord(record.data(), true);
    }

    // Over the tables "t" and "c": an append, a change of a committed
    // record and a deletion of another, and the client's counter raised by
    // SQL; the model follows only a commit.
    void Transaction(bool Commit) {
        // The changes go into a copy, so a rollback only has to drop it.
        TModel after = Model;
        FDatabase->StartTransaction();
        // The key is used up even when the transaction rolls back. If such a row stayed in the
        // table, no later append would cover it up and the final comparison would show it.
        int32_t key = FNextKey++;
        after[key] = NewRow("tx");
        Append(key, after[key]);
        // AnyKey draws from Model, which lacks the key just appended. With nothing committed yet
        // it gives 0 and the transaction only appends.
        if (int32_t changed = AnyKey(); changed != 0 && changed != key) {
            after[changed] = NewRow("tm");
            Modify(changed, after[changed]);
        }
        // The draw can give the record just modified, which is then changed and deleted in one
        // transaction.
        if (int32_t gone = AnyKey(); gone != 0 && after.count(gone) != 0 && Pick(2) == 0) {
            after.erase(gone);
            Delete(gone);
        }
        // The client's own row of "c" is raised inside the transaction, so a rollback has to undo
        // it together with the changes to "t".
        int32_t raised = RunStatement(*FDatabase, "UPDATE c SET n = n + 1 WHERE k = " + std::to_string(FIndex));
        if (raised != 1)
            throw std::runtime_error("the counter update changed " + std::to_string(raised) + " rows");
        if (!Commit) {
            FDatabase->RollbackTransaction();
            return;
        }
        FDatabase->CommitTransaction(true, true);
        // The model follows after the commit has returned; a commit that raises leaves it at the
        // last state known to be stored.
        Model = std::move(after);
        ++Committed;
    }

    // An add block, then the client's first records read as a block over
    // its range: the first updated, the second deleted.
    void Blocks() {
        std::vector<uint8_t> values, record(FRecordSize), bookmark(FBookmarkSize);
        int32_t key = FNextKey++;
        TRow row = NewRow("ba");
        std::vector<uint8_t> blob = Contents(row.BlobSize, row.Salt);
        // Builds the values of one record, one for each field, in the order in which the table was
        // created: k, n, b.
        auto valuesOf = [&](int32_t Key, const TRow &Row) {
            std::vector<char> name(FCursor->GetFieldDefinition(FieldN)->DataSize, '\0');
            std::memcpy(name.data(), Row.Name.data(), Row.Name.size());
            blob = Contents(Row.BlobSize, Row.Salt);
            std::vector<uint8_t> block;
            AppendFieldParam(block, *FCursor->GetFieldDefinition(FieldK), &Key);
            AppendFieldParam(block, *FCursor->GetFieldDefinition(FieldN), name.data());
            AppendBlobParam(block, blob);
            return block;
        };
        FCursor->InitRecord(record.data());
        int32_t added = 0;
        values = valuesOf(key, row);
        FCursor->AddRecordBlock(added, values, record, bookmark);
        if (added != 1)
            throw std::runtime_error("an add block added " + std::to_string(added));
        // No transaction is open here, so the model takes the record over at once.
        Model[key] = row;

        std::vector<uint8_t> low(FRecordSize), high(FRecordSize);
        int32_t first = (FIndex + 1) * KeyRange, last = first + KeyRange - 1;
        FCursor->InitRecord(low.data());
        FCursor->InitRecord(high.data());
        FCursor->PutField(FieldK, low.data(), &first);
        FCursor->PutField(FieldK, high.data(), &last);
        // Rows of other clients lie outside the range, so their work at the same time cannot alter
        // what this block reads.
        FCursor->SetRange(false, low.data(), 1, high.data(), 1);
        std::vector<uint8_t> records(FRecordSize * 2), bookmarks(FBookmarkSize * 2);
        // Goes in as the number of records wanted and comes back as the number read, 1 when the
        // client has only the record just added.
        int32_t count = 2;
        FCursor->ReadFirstRecordBlock(count, records, bookmarks);
        std::vector<int32_t> keys;
        for (int32_t i = 0; i < count; ++i)
            keys.push_back(ReadRow(*FCursor, records.data() + size_t(i) * FRecordSize).first);
        std::vector<int32_t> firstKeys;
        // The model is sorted by key, so its first two keys are the ones the block must hold, in
        // this order.
        for (auto at = Model.begin(); at != Model.end() && firstKeys.size() < 2; ++at)
            firstKeys.push_back(at->first);
        if (keys != firstKeys)
            throw std::runtime_error("the block over the range read " + Keys(keys) + " for " + Keys(firstKeys));
        if (count >= 1) {
            TRow changed = NewRow("bu");
            // The key goes in unchanged with the new name and BLOB, and the record and bookmark
            // just read tell which row is meant.
            values = valuesOf(keys[0], changed);
            int32_t updated = 0;
            FCursor->UpdateRecordBlock(updated, values, std::span(records).first(FRecordSize),
                                       std::span(bookmarks).first(FBookmarkSize));
            if (updated != 1)
                throw std::runtime_error("an update block updated " + std::to_string(updated));
            Model[keys[0]] = changed;
        }
        if (count == 2) {
            int32_t deleted = 0;
            // The second record and its bookmark start one size further on in the two buffers.
            FCursor->DeleteRecordBlock(1, deleted, std::span(records).subspan(FRecordSize),
                                       std::span(bookmarks).subspan(FBookmarkSize));
            if (deleted != 1)
                throw std::runtime_error("a delete block deleted " + std::to_string(deleted));
            Model.erase(keys[1]);
        }
        // The other steps use the same cursor, so the range is lifted before the next one.
        FCursor->ResetRange();
    }

    // INSERT, UPDATE and DELETE outside a transaction.
    void Statements() {
        // Each statement names a single key, so a count other than 1 means a lost row or one too
        // many.
        auto run = [&](const std::string &Text) {
            int32_t rows = RunStatement(*FDatabase, Text);
            if (rows != 1)
                throw std::runtime_error(Text + " changed " + std::to_string(rows) + " rows");
        };
        int32_t key = FNextKey++;
        // The INSERT leaves out the BLOB, which agrees with the size of 0 the model row starts
        // with.
        TRow row{"si" + std::to_string(++FChanges)};
        run("INSERT INTO t (k, n) VALUES (" + std::to_string(key) + ", '" + row.Name + "')");
        Model[key] = row;
        // The new key is in the model already and can be drawn; the update is then left out. The
        // draw cannot give 0 here.
        if (int32_t changed = AnyKey(); changed != key) {
            std::string name = "su" + std::to_string(++FChanges);
            run("UPDATE t SET n = '" + name + "' WHERE k = " + std::to_string(changed));
            // Only the name changes, so the final comparison also shows whether the UPDATE kept
            // the row's BLOB.
            Model[changed].Name = name;
        }
        if (int32_t gone = AnyKey(); gone != key && Pick(2) == 0) {
            run("DELETE FROM t WHERE k = " + std::to_string(gone));
            Model.erase(gone);
        }
    }

    // Appends, a BLOB and name change and a deletion on the cursor.
    void CursorChanges() {
        int32_t key = FNextKey++;
        // The model is set before the append. Should the append raise, Failure fails the test
        // whatever the model holds.
        Model[key] = NewRow("ca");
        Append(key, Model[key]);
        if (int32_t changed = AnyKey(); changed != key) {
            Model[changed] = NewRow("cm");
            Modify(changed, Model[changed]);
        }
        if (int32_t gone = AnyKey(); gone != key && Pick(3) == 0) {
            Delete(gone);
            Model.erase(gone);
        }
    }

    uint16_t FPort;
    int FIndex;
    int FRounds;
    // Seeded with 4242 plus the index, so a client draws the same numbers in each run while
    // clients differ from one another.
    std::mt19937 FRandom;
    // Only grows, so no key is used twice, not even after a deletion.
    int32_t FNextKey;
    int32_t FChanges = 0;
    // What the client was doing, for a failure's message.
    std::string FDoing = "login";
    // The steps done before it.
    std::string FHistory;
    TDataEngine FEngine;
    TDataSession *FSession = nullptr;
    TDataDirectory *FDatabase = nullptr;
    std::unique_ptr<TDataCursor> FCursor;
    size_t FRecordSize = 0;
    size_t FBookmarkSize = 0;
};

TEST(ManyClients, MixedWorkInOwnKeyRangesLeavesTheUnionOfWhatEachCommitted) {
    const int clients = Knob("QUORVEL_LOAD_CLIENTS", 50), rounds = Knob("QUORVEL_LOAD_ROUNDS", 6);
    TServerFixture f(120);
    bool directoryError = false;
    f.Server->Configuration().AddDatabase(WayDatabase, "", f.Folder.Path(), directoryError);
    f.Server->Configuration().AddDatabaseUser(WayDatabase, "ana", AllDatabaseRights);
    std::vector<std::string> seed = {"CREATE TABLE t (k INTEGER, n VARCHAR(20), b BLOB, PRIMARY KEY (k))",
                                     "CREATE INDEX byname ON t (n)",
                                     "CREATE TABLE c (k INTEGER, n INTEGER, PRIMARY KEY (k))"};
    // A counter at 0 for each client; without its row the client's first UPDATE would change
    // nothing and raise.
    for (int i = 0; i < clients; ++i)
        seed.push_back("INSERT INTO c VALUES (" + std::to_string(i) + ", 0)");
    SeedFolder(f.Folder.Path(), seed);

    std::vector<std::unique_ptr<TLoadClient>> work;
    for (int i = 0; i < clients; ++i)
        work.push_back(std::make_unique<TLoadClient>(f.Port(), i, rounds));
    std::vector<std::thread> threads;
    // The lambda refers to an element of work, which must not change until the threads are joined.
    for (auto &client : work)
        threads.emplace_back([&client] { client->Run(); });
    for (std::thread &thread : threads)
        thread.join();
    TModel expected;
    for (int i = 0; i < clients; ++i) {
        EXPECT_EQ(work[i]->Failure, "") << "client " << i;
        // insert would skip a key that is there already; with separate ranges no row is lost that
        // way.
        expected.insert(work[i]->Model.begin(), work[i]->Model.end());
    }
    // The server may drop a session a little after the client logged out, so the count is awaited
    // instead of read once.
    EXPECT_TRUE(TServerFixture::WaitFor([&] { return f.Server->GetServerSessionCount() == 0; }));

    // What the files hold, read by a local session of an engine of its own.
    TDataEngine engine;
    PrepareClientEngine(engine);
    TDataSession &session = *StartDataSession(engine);
    TDataDirectory &database = *session.OpenDataDirectory(WayDatabase, f.Folder.Path(), false);
    {
        // The block ends the life of both cursors before the tables are opened exclusively below.
        TDataCursor table(database);
        table.SetTableName("t");
        table.OpenCursor();
        TModel stored;
        std::vector<uint8_t> record(size_t(table.RecordSize()));
        table.SetToBegin();
        while (table.GetNextRecord(record.data()) == 0)
            stored.insert(ReadRow(table, record.data()));
        table.CloseCursor(false);
        EXPECT_EQ(Describe(stored), Describe(expected));

        TDataCursor counters(database);
        counters.SetTableName("c");
        counters.OpenCursor();
        counters.SetToBegin();
        record.assign(size_t(counters.RecordSize()), 0);
        int32_t row = 0;
        while (counters.GetNextRecord(record.data()) == 0) {
            int32_t k = -1, n = -1;
            bool blank = false;
            counters.GetField(1, record.data(), &k, blank);
            counters.GetField(2, record.data(), &n, blank);
            // The rows must come as 0, 1, 2 and so on, because the running number also picks the
            // client to compare with.
            ASSERT_EQ(k, row);
            EXPECT_EQ(n, work[size_t(row)]->Committed) << "client " << row;
            ++row;
        }
        // Rows missing at the end would not show in the loop.
        EXPECT_EQ(row, clients);
        counters.CloseCursor(false);
    }
    for (const char *name : {"t", "c"}) {
        TDataCursor verify(database);
        verify.SetTableName(name);
        verify.SetExclusive(true);
        EXPECT_TRUE(verify.RepairTable(true, false, false, false, false, false)) << name;
    }
    // Comes last, since the database and the cursors above worked through this session.
    engine.CloseDataSession(&session);
}

} // namespace
} // namespace engine::testing
