// A first program, written as a new user would write it: an engine and a
// session on a new folder, appends under a transaction guard, a backup with
// its progress shown, and a restore into an empty folder.
#include <gtest/gtest.h>

#include "component_fixture.h"
#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/components/session_component.h"
#include "engine/components/transaction_guard.h"
#include "engine/cursors/data_cursor.h"
#include "temp_folder.h"

namespace engine {
namespace {

using namespace engine::testing;

// Appends through a cursor on the database's engine handle.
void AppendItems(TDUVUZODatabase &Database, int32_t From, int32_t To) {
    // Both ends are included: From 1 and To 20 append twenty rows, "item 1" to "item 20". A From
    // above To appends nothing.
    for (int32_t code = From; code <= To; ++code)
        AppendStock(*Database.Handle(), "items", code, "item " + std::to_string(code));
}

TEST(FirstProgram, GuardedAppendsBackupAndRestore) {
    TEngineReference engine;
    testsupport::TempFolder folder, empty;
    TDUVUZOSession *session = engine->OpenSession("Shop");

    TDUVUZODatabase shop(session);
    shop.SetDatabaseName("shop");
    shop.SetDirectory(folder.Path());
    shop.Open();
    CreateStockTable(*shop.Handle(), "items");
    // The snapshot comes after the table is made, so it holds the files of an empty table and the
    // later comparison covers the appends alone.
    const auto untouched = FolderFiles(folder.Path());

    try {
        // The exception leaves this block without a Commit. Unwinding destroys the guard before
        // the handler is entered, so the rollback is done by the time the files are compared.
        TTransactionGuard guard(shop);
        AppendItems(shop, 1, 20);
        throw std::runtime_error("the user pressed cancel");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(FolderFiles(folder.Path()), untouched) << "every file as it was";
    EXPECT_EQ(CountRows(*shop.Handle(), "items"), 0);

    {
        TTransactionGuard guard(shop);
        AppendItems(shop, 1, 20);
        // Without this call the guard would undo the twenty rows at the end of the block, as it
        // did above.
        guard.Commit();
    }
    EXPECT_EQ(CountRows(*shop.Handle(), "items"), 20);

    std::vector<std::string> shown;
    // The handler fills a local list by reference, so that list has to outlive the backup call.
    shop.OnBackupProgress = [&](TDUVUZODatabase &, const std::string &Step, uint16_t Percent) {
        shown.push_back(Step + " " + std::to_string(Percent) + "%");
    };
    const std::string backup = folder.File("shop.bkp");
    ASSERT_TRUE(shop.Backup(backup, "after the first sale", 6));
    EXPECT_FALSE(shown.empty());

    // The second database shares the session but has its own name and an empty folder, so any row
    // counted in it can only come from the backup.
    TDUVUZODatabase copy(session);
    copy.SetDatabaseName("copy");
    copy.SetDirectory(empty.Path());
    copy.Open();
    ASSERT_TRUE(copy.Restore(backup));
    EXPECT_EQ(CountRows(*copy.Handle(), "items"), 20);
}

TEST(FirstProgram, ComponentsWrapEngineObjectsTheyDoNotOwn) {
    TEngineReference engine;
    testsupport::TempFolder folder;
    engine->SetActive(true);
    // This session is started on the engine's handle and not through a component, which makes the
    // test responsible for closing it.
    TDataSession *owned = StartDataSession(*engine->Handle());
    owned->SetName("server session");
    owned->SetLockRetries(4);
    owned->SetPrivateDirectory(folder.Path());
    TDataDirectory *directory = owned->OpenDataDirectory("stock", folder.Path(), false);
    {
        // The wrapper takes over the settings of the running session: the name, the 4 retries and
        // the folder read below were set on the engine object.
        TDUVUZOSession wrapper(nullptr, *owned);
        EXPECT_TRUE(wrapper.Active());
        EXPECT_EQ(wrapper.SessionName(), "server session");
        EXPECT_EQ(wrapper.LockRetryCount(), 4);
        EXPECT_EQ(wrapper.PrivateDir(), folder.Path());
        TDUVUZODatabase database(&wrapper, *directory);
        EXPECT_TRUE(database.Connected());
        EXPECT_EQ(database.DatabaseName(), "stock");
        database.Close();
        // The one use left is the OpenDataDirectory call above. Closing the component must not
        // take that use away.
        EXPECT_EQ(directory->UseCount(), 1) << "the wrapped database stays open";
        wrapper.Close();
    }
    EXPECT_EQ(engine->Handle()->DataSessionCount(), 1u) << "the wrapped session stays";
    EXPECT_FALSE(owned->AskForPassword()) << "and no longer asks the wrapper that went";
    // What was opened by hand is closed by hand, the directory before the session that opened it.
    owned->CloseDataDirectory(directory);
    engine->Handle()->CloseDataSession(owned);
}

} // namespace
} // namespace engine
