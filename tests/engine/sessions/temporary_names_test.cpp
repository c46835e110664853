// Temporary table names drawn by processes whose thread ids share their
// first five digits (neighbouring process ids do): both draw the same names
// in one folder, and neither may fail because the other is making, using or
// deleting a table of the same name.
#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/file_operations.h"
#include "engine/storage/os/os_layer.h"
#include "platform/rtl/clock.h"
#include "session_fixture.h"

namespace engine::testing {
namespace {

constexpr uint32_t SharedThreadID = 4242400;
const std::string Prefix = "42424";
const std::string FirstName = Prefix + "0";

class TemporaryNames : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        SetTempNameThreadID(SharedThreadID);
    }
    void TearDown() override {
        SetTempNameThreadID(0);
        SessionTest::TearDown();
    }

    // A table under the next temporary name, made and closed again: a
    // temporary one goes with its close, any other is deleted afterwards
    // (as the copies of cached updates and table rewrites are).
    static void MakeAndDrop(TDataDirectory &Database, bool Temporary) {
        std::vector<TFieldDefinition> fields = StockFields(true);
        std::vector<TIndexDefinition> indexes = StockIndexes(fields);
        std::string name = Database.GetTempDataTableName();
        name.resize(name.size() - 4);
        TDataTable *table = Database.CreateDataTable(name, Temporary, StockLayout(fields, indexes));
        Database.CloseDataTable(table, true, false, false, false);
        if (!Temporary)
            Database.DeleteDataTable(name);
    }
};

// A process deleting its table of the first name has taken the data file
// away and still holds another file of it: the name is not free yet.
TEST_F(TemporaryNames, ANameWhoseOtherFilesAreStillHeldIsPassedOver) {
    for (const char *held : {".idx", ".blb"}) {
        const std::string file = FFolder.File(FirstName + held);
        ChildProcess deleter(FComponent, [&](ChildProcess &Child) {
            const TOsFileHandle handle = OsCreateFile(file, false, false);
            Child.Signal(handle != InvalidOsFileHandle ? 'h' : 'x');
            Child.WaitForParent();
            return 0;
        });
        ASSERT_EQ(deleter.WaitForChild(), 'h') << held;
        TDataDirectory &database = Database();
        EXPECT_EQ(database.GetTempDataTableName(), Prefix + "1.dat") << held;
        EXPECT_FALSE(OsFileExists(FFolder.File(FirstName + ".dat"))) << "no name is left taken";
        EXPECT_NO_THROW(MakeAndDrop(database, true)) << held;
        deleter.Tell('q');
        EXPECT_EQ(deleter.Join(), 0);
        std::filesystem::remove(file);
        std::filesystem::remove(FFolder.File(Prefix + "1.dat"));
    }
}

// Holds each delete of an index file for a moment once the file is taken
// for deleting: the moment when the table's data file is gone and its index
// file still there, held, is long enough for another process to meet it.
class SlowIndexDeletes : public TOsChangeRecorder {
public:
    void Writing(TOsFileHandle, int64_t, int64_t) override {}
    void Creating(const std::string &) override {}
    void Deleting(const std::string &Path) override {
        if (Path.ends_with(".idx"))
            rtl::SleepMs(2);
    }
    void Renaming(const std::string &, const std::string &) override {}
    void Synced(TOsFileHandle) override {}
    void FolderSynced(const std::string &) override {}
};

// One process deletes its tables under temporary names while another makes
// temporary tables under the same names as fast as it can, until the first
// is done (well under a second). Before a name waited for all of a table's
// files to go, every run met the refusal on one side or the other.
TEST_F(TemporaryNames, ProcessesDrawingTheSameNamesNeverRefuseEachOther) {
    constexpr int DeletedTables = 20;
    const std::string done = FFolder.File("deleter.done");
    ChildProcess deleter(FComponent, [&](ChildProcess &Child) {
        TDataDirectory &database = Database(StartDataSession(Engine()));
        SlowIndexDeletes slow;
        SetOsChangeRecorder(&slow);
        Child.Signal('r');
        Child.WaitForParent();
        int code = 0;
        try {
            for (int round = 0; round < DeletedTables; ++round)
                MakeAndDrop(database, false);
        } catch (const EDUVUZOEngineError &e) {
            code = 100 + e.ErrorCode() % 100;
        }
        SetOsChangeRecorder(nullptr);
        OsCreateFileWithContents(done, "", 0, false);
        return code;
    });
    ChildProcess maker(FComponent, [&](ChildProcess &Child) {
        TDataDirectory &database = Database(StartDataSession(Engine()));
        Child.Signal('r');
        Child.WaitForParent();
        // A bound in case the other process never gets going.
        for (int round = 0; round < 100000 && !OsFileExists(done); ++round)
            MakeAndDrop(database, true);
        return 0;
    });
    ASSERT_EQ(deleter.WaitForChild(), 'r');
    ASSERT_EQ(maker.WaitForChild(), 'r');
    deleter.Tell('g');
    maker.Tell('g');
    EXPECT_EQ(deleter.Join(), 0) << "100 + the last two digits of the error";
    EXPECT_EQ(maker.Join(), 0) << "100 + the last two digits of the error";
}

} // namespace
} // namespace engine::testing
