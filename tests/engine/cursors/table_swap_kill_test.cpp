// A process killed while it rewrites a table: a forked child optimizes,
// restructures or copies over a table, with and without backups, and kills
// itself at one file step of the rewrite (each step in turn). Afterwards
// nothing is lost: the table under its name opens with its old or its new
// content and verifies, or, between the two renames of the swap, the old
// table is whole under the backup extensions.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "blob_fixture.h"
#include "record_changes_fixture.h"

namespace engine {
namespace {

using namespace engine::testing;
namespace fs = std::filesystem;

using TRewrite = std::function<void(TDataDirectory &Database, bool SuppressBackups)>;

class TableSwapKill : public RecordChangeTest {
protected:
    // The killed child's locks can outlive it for a moment.
    void Configure(TDataEngine &Engine) override {
        RecordChangeTest::Configure(Engine);
        WaitOutKilledWriters(Engine);
    }

    bool Exists(const std::string &Name) { return fs::exists(PathOf(Name)); }

    // A fresh folder's table: three items, the second deleted.
    void Fresh() {
        FCursors.clear();
        for (const auto &entry : fs::directory_iterator(FFolder.Path()))
            if (entry.path().filename() != "duvuzo.lck")
                fs::remove(entry.path());
        MakeItems({{1, "um", 10, std::string("primeira")}, {2, "dois", 20, {}}, {3, "tres", 30, std::string("3")}});
        TDataCursor &cursor = OpenItems(true);
        std::vector<uint8_t> record = Current(cursor, 2);
        cursor.DeleteRecord(record.data(), false);
        FCursors.clear();
    }

    // Runs Rewrite in a child that kills itself at hook call KillAt (never
    // when 0); true when the child finished.
    bool RunChild(const TRewrite &Rewrite, bool SuppressBackups, int KillAt, int &Calls) {
        ChildProcess child(FComponent, [&](ChildProcess &Child) {
            int calls = 0;
            TDataDirectory &database = Database(StartDataSession(Engine()));
            FHook = [&](TMaintenanceStep) {
                if (++calls == KillAt)
                    kill(getpid(), SIGKILL);
            };
            Rewrite(database, SuppressBackups);
            Child.Signal(static_cast<char>(calls));
            return 0;
        });
        const char reported = child.WaitForChild();
        const int status = child.Join();
        if (status == 0)
            Calls = reported;
        return status == 0;
    }

    // The table as it must be after the kill: old or new content under
    // the name, or the old content whole under the backup extensions.
    void ExpectNothingLost(const std::string &Table, const std::string &Old, const std::string &New) {
        if (Exists(Table + ".dat") && Exists(Table + ".idx")) {
            const std::string now = LiveRows(Table);
            EXPECT_TRUE(now == Old || now == New) << now;
            return;
        }
        for (const char *extension : {".dbk", ".ibk"})
            ASSERT_TRUE(Exists(Table + extension)) << "neither the table nor its backup";
        for (const auto &[from, to] : {std::pair{".dbk", ".dat"}, std::pair{".ibk", ".idx"}, std::pair{".bbk", ".blb"}})
            if (Exists(Table + from))
                fs::rename(PathOf(Table + from), PathOf(Table + to));
        EXPECT_EQ(LiveRows(Table), Old);
    }

    void Sweep(const std::string &Table, const TRewrite &Rewrite, const std::function<void()> &Prepare) {
        for (const bool suppress : {false, true}) {
            Prepare();
            const std::string old = LiveRows(Table);
            int calls = 0;
            ASSERT_TRUE(RunChild(Rewrite, suppress, 0, calls));
            const std::string fresh = LiveRows(Table);
            ASSERT_GT(calls, 3);
            for (int killAt = 1; killAt <= calls; ++killAt) {
                SCOPED_TRACE(std::string(suppress ? "suppressed" : "kept") + ", killed at hook " +
                             std::to_string(killAt) + " of " + std::to_string(calls));
                Prepare();
                int unused = 0;
                ASSERT_FALSE(RunChild(Rewrite, suppress, killAt, unused));
                ExpectNothingLost(Table, old, fresh);
            }
        }
    }

    std::function<void(TMaintenanceStep)> FHook;
};

TEST_F(TableSwapKill, AKilledOptimizeLosesNothing) {
    Sweep(
        "itens",
        [&](TDataDirectory &Database, bool SuppressBackups) {
            TDataCursor cursor(Database);
            cursor.SetTableName("itens");
            cursor.SetExclusive(true);
            cursor.SetMaintenanceHook(FHook);
            std::string index = "ByShelf";
            cursor.OptimizeTable(index, SuppressBackups, false);
        },
        [&] { Fresh(); });
}

TEST_F(TableSwapKill, AKilledStructureChangeLosesNothing) {
    Sweep(
        "itens",
        [&](TDataDirectory &Database, bool SuppressBackups) {
            TDataCursor cursor(Database);
            cursor.SetTableName("itens");
            cursor.SetExclusive(true);
            cursor.OpenCursor();
            std::vector<TFieldDefinition> fields;
            for (uint16_t pos = 1; pos <= cursor.GetPhysicalFieldCount(); ++pos)
                fields.push_back(*cursor.GetPhysicalFieldDefinitionByPos(pos));
            TIndexDefinitions indexes{};
            const uint8_t count = cursor.DataTable()->IndexCount();
            for (int32_t pos = 0; pos <= count; ++pos)
                indexes[size_t(pos)] = cursor.GetIndexDefinition(uint8_t(pos));
            indexes[FullTextIndexPos] = cursor.GetIndexDefinition(FullTextIndexPos);
            const std::string description = cursor.Description();
            cursor.CloseCursor(false);
            cursor.SetMaintenanceHook(FHook);
            cursor.AlterTable(0, 0, 0, false, "", description, 2048, 64, -1, nullptr, TCharSet{}, TCharSet{},
                              SuppressBackups, false, false, fields, count, indexes);
        },
        [&] { Fresh(); });
}

TEST_F(TableSwapKill, AKilledCopyOverATableLosesNothing) {
    Sweep(
        "destino",
        [&](TDataDirectory &Database, bool) {
            TDataCursor cursor(Database);
            cursor.SetTableName("itens");
            cursor.OpenCursor();
            cursor.SetMaintenanceHook(FHook);
            std::string folder;
            std::string name = "destino";
            cursor.CopyTable(folder, name, true, false);
        },
        [&] {
            Fresh();
            // The target: the same items, the first record only.
            for (const char *extension : {".dat", ".idx", ".blb"})
                fs::copy_file(PathOf(std::string("itens") + extension), PathOf(std::string("destino") + extension));
            TDataCursor &target = OpenKept("destino", true);
            std::vector<uint8_t> record = Current(target, 3);
            target.DeleteRecord(record.data(), false);
            FCursors.clear();
        });
}

} // namespace
} // namespace engine
