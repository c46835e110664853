// A power cut in the middle of an operation that makes, replaces, moves or
// removes a table's files: a forked writer runs the operation under a
// PowerCutRecorder and dies at one change or sync of the folder's files;
// the cut then takes back what the disk did not hold. Afterwards each table
// of the folder opens and verifies, and the folder holds what it held
// before some step of the operation or after it, never less than the last
// step that returned. A rewrite cut between its two renames may leave the
// old table whole under the backup extensions, as a killed one does.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "../storage/power_cut_recorder.h"
#include "blob_fixture.h"
#include "engine/storage/errors/engine_error.h"
#include "record_changes_fixture.h"

namespace engine {
namespace {

using namespace engine::testing;
namespace fs = std::filesystem;

std::atomic<int64_t> Changes{0};
std::atomic<int64_t> CutAtChange{0};

void CountChange() {
    if (++Changes == CutAtChange.load())
        kill(getpid(), SIGKILL);
}

// The operation, in the writer: Step tells the parent that one more of its
// steps returned.
using TOperation =
    std::function<void(RecordChangeTest &Test, TDataDirectory &Database, const std::function<void()> &Step)>;

// What else a cut before the operation's last step returned may leave: a
// table that refuses to open (Unopened), one split from its BLOB file by the
// moves of a rename (Split), or, while a restore moves its files in one by
// one, no table under the name or one missing a file (Moving).
enum class TUnfinished { Unopened, Split, Moving };

// How the folder starts: empty; with "itens" of three items; or with
// "itens" of two items, backed up with three.
enum class TStart { Empty, ThreeItems, BackedUp };

struct TOperationCase {
    const char *Name;
    TStart Start;
    TOperation Run;
    TUnfinished Unfinished;
};

void PrintTo(const TOperationCase &Case, std::ostream *Out) {
    *Out << Case.Name;
}

class TableFilesPowerCut : public RecordChangeTest, public ::testing::WithParamInterface<TOperationCase> {
public:
    // Where the backup of the BackedUp start goes, outside the folder.
    std::string BackupFile() { return FBackups.File("itens.bkp"); }

protected:
    TempFolder FBackups;

    void Configure(TDataEngine &Engine) override {
        RecordChangeTest::Configure(Engine);
        WaitOutKilledWriters(Engine);
    }

    bool Exists(const std::string &Name) { return fs::exists(PathOf(Name)); }

    // The table's live rows, or the error its open or check raises.
    std::string RowsOrError(const std::string &Table) {
        try {
            return LiveRows(Table);
        } catch (const EDUVUZOEngineError &error) {
            FCursors.clear();
            return "error " + std::to_string(error.ErrorCode());
        }
    }

    // Whether the folder holds a BLOB file of another name than Table's.
    bool OtherBlobFile(const std::string &Table) {
        for (const auto &entry : fs::directory_iterator(FFolder.Path()))
            if (entry.path().extension() == ".blb" && entry.path().stem() != Table)
                return true;
        return false;
    }

    // What the folder holds of tables "itens" and "novo", one line each. A
    // table found under the backup extensions alone is put back under its
    // name and marked; one whose BLOB file was left under another name is
    // marked split.
    std::string State() {
        std::string state;
        for (const std::string name : {"itens", "novo"}) {
            if (Exists(name + ".dat") && !Exists(name + ".blb") && OtherBlobFile(name)) {
                state += name + " split\n";
            } else if (Exists(name + ".dat")) {
                state += name + "=" + RowsOrError(name) + "\n";
            } else if (Exists(name + ".dbk")) {
                for (const auto &[from, to] :
                     {std::pair{".dbk", ".dat"}, std::pair{".ibk", ".idx"}, std::pair{".bbk", ".blb"}})
                    if (Exists(name + from))
                        fs::rename(PathOf(name + from), PathOf(name + to));
                state += name + " (backup)=" + RowsOrError(name) + "\n";
            }
        }
        return state;
    }

    std::map<std::string, std::vector<uint8_t>> Folder() {
        std::map<std::string, std::vector<uint8_t>> files;
        for (const auto &entry : fs::directory_iterator(FFolder.Path()))
            if (entry.path().filename() != "duvuzo.lck")
                files[entry.path().filename()] = FileBytes(entry.path());
        return files;
    }
    void PutFolder(const std::map<std::string, std::vector<uint8_t>> &Files) {
        FCursors.clear();
        Engine().FreeDataSessions();
        FSession = StartDataSession(Engine());
        for (const auto &[name, bytes] : Folder())
            fs::remove(PathOf(name));
        for (const auto &[name, bytes] : Files)
            WriteFile(PathOf(name), bytes);
    }

    // "itens" with three items, the second deleted.
    void ThreeItems() {
        MakeItems({{1, "um", 10, std::string("primeira")}, {2, "dois", 20, {}}, {3, "tres", 30, std::string("3")}});
        TDataCursor &cursor = OpenItems(true);
        std::vector<uint8_t> record = Current(cursor, 2);
        cursor.DeleteRecord(record.data(), false);
        FCursors.clear();
    }

    // Runs Operation in a writer cut at change Cut (never when 0); the
    // steps that returned. Finished tells whether the writer ran to its end.
    int RunCut(const TOperation &Operation, const std::string &Log, int64_t Cut, bool &Finished) {
        ChildProcess child(FComponent, [&](ChildProcess &Child) {
            PowerCutRecorder recorder(FFolder.Path(), Log);
            TDataDirectory &database = Database(StartDataSession(Engine()));
            Changes = 0;
            CutAtChange = Cut;
            recorder.BeforeChange = CountChange;
            Operation(*this, database, [&] { Child.Signal('s'); });
            return 0;
        });
        int steps = 0;
        while (child.WaitForChild() != 0)
            ++steps;
        const int status = child.Join();
        EXPECT_TRUE(status == 0 || status == -1) << status;
        Finished = status == 0;
        return steps;
    }

    // Cuts the operation at every change up to its end, each cut played
    // twice: with every unflushed change lost, and with each file's and the
    // folder's unflushed changes kept, lost or torn as drawn.
    void Sweep(TStart Start, const TOperation &Operation, TUnfinished Unfinished) {
        PutFolder({});
        if (Start != TStart::Empty)
            ThreeItems();
        if (Start == TStart::BackedUp) {
            ASSERT_TRUE(Database().Backup(BackupFile(), "", 0, {"itens"}));
            TDataCursor &cursor = OpenItems(true);
            std::vector<uint8_t> record = Current(cursor, 3);
            cursor.DeleteRecord(record.data(), false);
            FCursors.clear();
        }

        const std::map<std::string, std::vector<uint8_t>> start = Folder();
        TempFolder cutLog;
        // What the folder holds before the first step and after each one.
        std::vector<std::string> states = {State()};
        {
            PutFolder(start);
            ChildProcess child(FComponent, [&](ChildProcess &Child) {
                Operation(*this, Database(StartDataSession(Engine())), [&] {
                    Child.Signal('s');
                    Child.WaitForParent();
                });
                return 0;
            });
            while (child.WaitForChild() != 0) {
                states.push_back(State());
                child.Tell('g');
            }
            ASSERT_EQ(child.Join(), 0);
        }
        ASSERT_GT(states.size(), 1u);
        std::mt19937 drawn(4711);
        bool finished = false;
        for (int64_t trial = 0; !finished; ++trial) {
            const int64_t cut = trial / 2 + 1;
            const bool random = trial % 2 == 1;
            SCOPED_TRACE("cut at change " + std::to_string(cut) + (random ? ", drawn disk" : ", exact disk"));
            ASSERT_LT(cut, 2000) << "the writer never finished";
            PutFolder(start);
            bool done = false;
            const int steps = RunCut(Operation, cutLog.Path(), cut, done);
            if (!random)
                finished = done;
            CutPower(cutLog.Path(), random ? &drawn : nullptr);
            const std::string now = State();
            bool allowed = false;
            for (size_t i = size_t(steps); i < states.size(); ++i)
                allowed = allowed || now == states[i];
            // Between the renames of a swap, as a kill leaves it.
            std::string unmarked = now;
            for (size_t at; (at = unmarked.find(" (backup)")) != std::string::npos;)
                unmarked.erase(at, 9);
            const bool unfinished = steps + 1 < int(states.size());
            const bool backup = unfinished && unmarked != now && unmarked == states[0];
            const char *mark = Unfinished == TUnfinished::Unopened ? "=error "
                               : Unfinished == TUnfinished::Split  ? " split\n"
                                                                   : "=error 11010\n";
            const bool left = unfinished && (now.find(mark) != std::string::npos ||
                                             (Unfinished == TUnfinished::Moving && now.empty()));
            EXPECT_TRUE(allowed || backup || left) << steps << " steps returned; the folder holds:\n"
                                                   << now << "expected one of, from the first:\n"
                                                   << ::testing::PrintToString(states);
        }
    }
};

// Cut at every change and sync of the folder's files, from the
// operation's start to its end.
TEST_P(TableFilesPowerCut, LeavesTheOldTableOrTheNewOneWhole) {
    Sweep(GetParam().Start, GetParam().Run, GetParam().Unfinished);
}

std::unique_ptr<TDataCursor> ExclusiveCursor(TDataDirectory &Database, const std::string &Name) {
    auto cursor = std::make_unique<TDataCursor>(Database);
    cursor->SetTableName(Name);
    cursor->SetExclusive(true);
    return cursor;
}

using TStep = const std::function<void()> &;

// The creation makes its files under their names: a cut before it returns
// may leave names whose bytes never reached the disk. A rename moves the
// data and BLOB files one after the other: a cut between the two leaves
// them under two names.
const TOperationCase OperationCases[] = {
    {"CreateThenCommit", TStart::Empty,
     [](RecordChangeTest &Test, TDataDirectory &Database, TStep Step) {
         auto cursor = ExclusiveCursor(Database, "itens");
         TableDescription description = ItemsDescription();
         cursor->CreateTable(0, 0, 0, false, "", "", description.IndexPageSize, description.BlobBlockSize, -1, nullptr,
                             TCharSet{}, TCharSet{}, false, description.Fields, description.IndexCount,
                             description.Indexes, false);
         Step();
         // The creation flushed whatever the setting; the commit does by it.
         Database.DataSession().SetForceBufferFlush(true);
         cursor->OpenCursor();
         Test.AppendItem(*cursor, {1, "um", 10, std::string("primeira")});
         Test.AppendItem(*cursor, {2, "dois", 20, std::string("segunda")});
         cursor->FlushBuffers(true, false, true, true, true);
         cursor->CloseCursor(false);
         Step();
     },
     TUnfinished::Unopened},
    {"Rename", TStart::ThreeItems,
     [](RecordChangeTest &, TDataDirectory &Database, TStep Step) {
         std::string name = "novo";
         ExclusiveCursor(Database, "itens")->RenameTable(name);
         Step();
     },
     TUnfinished::Split},
    {"Delete", TStart::ThreeItems,
     [](RecordChangeTest &, TDataDirectory &Database, TStep Step) {
         ExclusiveCursor(Database, "itens")->DeleteTable();
         Step();
     },
     TUnfinished::Split},
    {"Empty", TStart::ThreeItems,
     [](RecordChangeTest &, TDataDirectory &Database, TStep Step) {
         // Emptying writes back as a commit does: durably by the setting.
         Database.DataSession().SetForceBufferFlush(true);
         auto cursor = ExclusiveCursor(Database, "itens");
         cursor->OpenCursor();
         cursor->EmptyTable();
         cursor->CloseCursor(false);
         Step();
     },
     TUnfinished::Split},
    {"Optimize", TStart::ThreeItems,
     [](RecordChangeTest &, TDataDirectory &Database, TStep Step) {
         std::string index = "ByShelf";
         ExclusiveCursor(Database, "itens")->OptimizeTable(index, true, false);
         Step();
     },
     TUnfinished::Split},
    {"Restructure", TStart::ThreeItems,
     [](RecordChangeTest &, TDataDirectory &Database, TStep Step) {
         auto cursor = ExclusiveCursor(Database, "itens");
         cursor->OpenCursor();
         std::vector<TFieldDefinition> fields;
         for (uint16_t pos = 1; pos <= cursor->GetPhysicalFieldCount(); ++pos)
             fields.push_back(*cursor->GetPhysicalFieldDefinitionByPos(pos));
         TIndexDefinitions indexes{};
         const uint8_t count = cursor->DataTable()->IndexCount();
         for (int32_t pos = 0; pos <= count; ++pos)
             indexes[size_t(pos)] = cursor->GetIndexDefinition(uint8_t(pos));
         indexes[FullTextIndexPos] = cursor->GetIndexDefinition(FullTextIndexPos);
         cursor->CloseCursor(false);
         cursor->AlterTable(0, 0, 0, false, "", "outra", 2048, 64, -1, nullptr, TCharSet{}, TCharSet{}, true, false,
                            false, fields, count, indexes);
         Step();
     },
     TUnfinished::Split},
    {"Copy", TStart::ThreeItems,
     [](RecordChangeTest &, TDataDirectory &Database, TStep Step) {
         TDataCursor cursor(Database);
         cursor.SetTableName("itens");
         cursor.OpenCursor();
         std::string folder;
         std::string name = "novo";
         cursor.CopyTable(folder, name, true, false);
         cursor.CloseCursor(false);
         Step();
     },
     TUnfinished::Split},
    {"Restore", TStart::BackedUp,
     [](RecordChangeTest &Test, TDataDirectory &Database, TStep Step) {
         ASSERT_TRUE(Database.Restore(static_cast<TableFilesPowerCut &>(Test).BackupFile(), {"itens"}));
         Step();
     },
     TUnfinished::Moving},
};

INSTANTIATE_TEST_SUITE_P(Operations, TableFilesPowerCut, ::testing::ValuesIn(OperationCases),
                         [](const ::testing::TestParamInfo<TOperationCase> &Info) { return Info.param.Name; });

} // namespace
} // namespace engine
