/*
 * Drives the engine component, of which the program has one shared instance, through its settings,
 * its activation, its session registry and its reference count. The component keeps its own copy
 * of each setting and hands it to the engine object behind Handle, so many checks read both sides.
 * Guarded settings can change only while the engine is inactive, so the tests set first and
 * activate afterwards. Deactivation stops the sessions, which in turn close their databases.
 * Errors are compared as text through ErrorOf, where an empty text means that nothing was raised.
 */
#include <gtest/gtest.h>

#include "error_text.h"

#include <atomic>
#include <thread>

#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/components/session_component.h"
#include "platform/db/database_error.h"
#include "platform/rtl/string_list.h"

namespace engine {
namespace {

using engine::testing::ErrorOf;

class EngineComponent : public ::testing::Test {
protected:
    // As a member of the fixture it outlives the locals of a test body, so sessions and databases
    // declared in a test are gone before the engine is released.
    TEngineReference FEngine;
};

TEST_F(EngineComponent, DefaultsAreThoseOfTheEngine) {
    TDUVUZOEngine &e = *FEngine;
    EXPECT_FALSE(e.Active());
    EXPECT_EQ(e.EngineVersion(), "4.29 Build 1");
    // The setter accepts a value and drops it: the version stays what it was.
    e.SetEngineVersion("1.0");
    EXPECT_EQ(e.EngineVersion(), "4.29 Build 1");
    EXPECT_EQ(e.EngineType(), etClient);
    EXPECT_EQ(e.EngineSignature(), "WLMCOU_XWT");
    EXPECT_EQ(e.LockFileName(), "duvuzo.lck");
    EXPECT_TRUE(e.FilterRecordCounts());
    // Listed in the order of the TExtension values, because the loop casts its index to that type.
    // The array needs at least ExtensionCount entries, or the loop would read past its end. The
    // last three repeat the first three.
    const char *extensions[] = {".dat", ".idx", ".blb", ".dbk", ".ibk", ".bbk",
                                ".dup", ".iup", ".bup", ".dat", ".idx", ".blb"};
    for (int i = 0; i < TDUVUZOEngine::ExtensionCount; ++i)
        EXPECT_EQ(e.TableExtension(TDUVUZOEngine::TExtension(i)), extensions[i]);
    EXPECT_EQ(e.MaxTableDataBufferSize(), 32768);
    EXPECT_EQ(e.MaxTableIndexBufferSize(), 65536);
    EXPECT_EQ(e.MaxTableBlobBufferCount(), 8192);
    EXPECT_EQ(e.TableReadLockRetryCount(), 32768);
    EXPECT_EQ(e.TableMaxReadLockCount(), 100);
    EXPECT_EQ(e.ServerName(), "DOVEDA");
    EXPECT_EQ(e.ServerDescription(), "DUVUZO Database Server");
    EXPECT_EQ(e.ServerMainPort(), 12005);
    EXPECT_EQ(e.ServerAdminPort(), 12006);
    EXPECT_EQ(e.ServerMainThreadCacheSize(), 10);
    EXPECT_EQ(e.ServerAdminThreadCacheSize(), 1);
    EXPECT_EQ(e.ServerEncryptionPassword(), "quirkmonday");
    EXPECT_EQ(e.ServerConfigFileName(), "doveda.scf");
    // The engine object that every engine class reaches is the component's.
    EXPECT_EQ(GetDataEngine(), e.Handle());
    // The component is reachable globally as well, separately from the engine object it wraps.
    EXPECT_EQ(GetGlobalEngine(), &e);
}

// Each setter's rule, then the copy it hands to the engine object.
TEST_F(EngineComponent, SettersFollowTheirRules) {
    TDUVUZOEngine &e = *FEngine;
    TDataEngine &h = *e.Handle();
    // The cases run in order on one engine, and some lean on those before them: the refused
    // threshold of 150 must leave the 100 set just before, and the client case undoes the server
    // case. Two rules for bad numbers appear. A buffer size or count that is too small is raised
    // to its least value (4096 becomes 32768), while a threshold or read lock count out of range
    // is ignored and the old value stays.
    struct Case {
        const char *name;
        std::function<void()> set;
        std::function<bool()> check;
    } cases[] = {
        {"extension without a dot gets one", [&] { e.SetTableDataExtension("dta"); },
         [&] { return e.TableDataExtension() == ".dta" && h.DataExtension() == ".dta"; }},
        {"extension with a dot stays", [&] { e.SetTableExtension(TDUVUZOEngine::exBlobTemp, ".x"); },
         [&] { return e.TableExtension(TDUVUZOEngine::exBlobTemp) == ".x" && h.BlobTempExtension() == ".x"; }},
        {"index buffer size below its least", [&] { e.SetMaxTableIndexBufferSize(4096); },
         [&] { return e.MaxTableIndexBufferSize() == 32768 && h.MaxIndexBufferSize() == 32768; }},
        {"data buffer count below its least", [&] { e.SetMaxTableDataBufferCount(1); },
         [&] { return e.MaxTableDataBufferCount() == 16 && h.MaxDataBufferCount() == 16; }},
        {"data buffer size below its least", [&] { e.SetMaxTableDataBufferSize(10); },
         [&] { return e.MaxTableDataBufferSize() == 8192; }},
        {"index buffer count below its least", [&] { e.SetMaxTableIndexBufferCount(2); },
         [&] { return e.MaxTableIndexBufferCount() == 8; }},
        {"BLOB buffer size below its least", [&] { e.SetMaxTableBlobBufferSize(0); },
         [&] { return e.MaxTableBlobBufferSize() == 8192; }},
        {"BLOB buffer count below its least", [&] { e.SetMaxTableBlobBufferCount(31); },
         [&] { return e.MaxTableBlobBufferCount() == 32 && h.MaxBlobBufferCount() == 32; }},
        {"threshold 100 taken", [&] { e.SetTableFilterIndexThreshhold(100); },
         [&] { return e.TableFilterIndexThreshhold() == 100 && h.FilterIndexThreshhold() == 100; }},
        {"threshold 150 ignored", [&] { e.SetTableFilterIndexThreshhold(150); },
         [&] { return e.TableFilterIndexThreshhold() == 100; }},
        {"read lock count 0 ignored", [&] { e.SetTableMaxReadLockCount(0); },
         [&] { return e.TableMaxReadLockCount() == 100 && h.MaxReadLockCount() == 100; }},
        {"read lock count 7", [&] { e.SetTableMaxReadLockCount(7); }, [&] { return h.MaxReadLockCount() == 7; }},
        {"lock waits and retries",
         [&] {
             // Three different numbers, so that a value handed to the wrong field of the engine
             // object would show.
             e.SetTableReadLockWaitTime(5);
             e.SetTableWriteLockRetryCount(9);
             e.SetTableTransLockWaitTime(11);
         },
         [&] { return h.ReadLockWaitTime() == 5 && h.WriteLockRetries() == 9 && h.TransLockWaitTime() == 11; }},
        {"server engine", [&] { e.SetEngineType(etServer); }, [&] { return h.IsServer(); }},
        {"client engine", [&] { e.SetEngineType(etClient); }, [&] { return !h.IsServer(); }},
        {"signature", [&] { e.SetEngineSignature("OTHER"); }, [&] { return h.Signature() == "OTHER"; }},
        {"large files", [&] { e.SetLargeFileSupport(true); }, [&] { return h.LargeFileSupport(); }},
        {"temporary tables in the database", [&] { e.SetCreateTempTablesInDatabase(true); },
         [&] { return h.TempTablesInDataDirectory(); }},
        {"server description is cut", [&] { e.SetServerDescription(std::string(300, 'd')); },
         [&] { return e.ServerDescription().size() == 255; }},
    };
    for (const Case &c : cases) {
        c.set();
        EXPECT_TRUE(c.check()) << c.name;
    }
    // 256 characters are one past the limit. Unlike the server description, which is cut to 255,
    // these texts are refused with an error.
    EXPECT_EQ(ErrorOf([&] { e.SetLockFileName(std::string(256, 'l')); }),
              "The lock file name is longer than 255 characters");
    EXPECT_EQ(ErrorOf([&] { e.SetServerConfigPassword(std::string(256, 'p')); }),
              "The server configuration password is longer than 255 characters");
}

TEST_F(EngineComponent, SettingsAreRefusedWhileActiveUnlessUnchanged) {
    TDUVUZOEngine &e = *FEngine;
    e.SetActive(true);
    ASSERT_TRUE(e.Active());
    const std::string refused = "Cannot perform this operation when the engine is active";
    // Each value has to differ from the one held, because an equal value is let through even while
    // the engine is active, as the checks after the loop show.
    std::function<void()> changes[] = {
        [&] { e.SetEngineSignature("OTHER"); },
        [&] { e.SetEngineType(etServer); },
        [&] { e.SetLockFileName("x.lck"); },
        [&] { e.SetTableDataExtension(".d"); },
        [&] { e.SetMaxTableDataBufferSize(9000); },
        [&] { e.SetTableMaxReadLockCount(1); },
        [&] { e.SetTableFilterIndexThreshhold(2); },
        [&] { e.SetServerMainPort(1); },
        [&] { e.SetServerName("X"); },
        [&] { e.SetLargeFileSupport(true); },
    };
    for (auto &change : changes)
        EXPECT_EQ(ErrorOf(change), refused);
    // The values already held change nothing and raise nothing.
    EXPECT_EQ(ErrorOf([&] { e.SetEngineSignature("WLMCOU_XWT"); }), "");
    EXPECT_EQ(ErrorOf([&] { e.SetTableDataExtension(".dat"); }), "");
    EXPECT_EQ(ErrorOf([&] { e.SetServerMainPort(12005); }), "");
    e.SetFilterRecordCounts(false);
    EXPECT_FALSE(e.FilterRecordCounts()) << "a plain field changes while active";
    e.SetActive(false);
    // The same call that was refused above goes through once the engine is inactive.
    EXPECT_EQ(ErrorOf([&] { e.SetEngineSignature("OTHER"); }), "");
}

TEST_F(EngineComponent, ActivationRunsTheEventsAroundTheEngine) {
    TDUVUZOEngine &e = *FEngine;
    std::vector<std::string> calls;
    // Each handler notes whether the engine is active when it runs. The expected list holds
    // neither "active" text: startup comes before the engine turns active, and shutdown after it
    // has stopped being so.
    e.OnStartup = [&](TDUVUZOEngine &x) { calls.push_back(x.Active() ? "startup active" : "startup"); };
    e.OnShutdown = [&](TDUVUZOEngine &x) { calls.push_back(x.Active() ? "shutdown active" : "shutdown"); };
    e.SetLockFileName("other.lck");
    e.SetActive(true);
    // A name set while the engine was inactive has reached the engine object by the time it runs.
    EXPECT_EQ(e.Handle()->LockFileName(), "other.lck");
    // Activating an active engine, or stopping a stopped one, does nothing. Two calls each way
    // give one event each.
    e.SetActive(true);
    e.SetActive(false);
    e.SetActive(false);
    EXPECT_EQ(calls, (std::vector<std::string>{"startup", "shutdown"}));
    // The handlers refer to the local list, which dies before the engine does. They are cleared so
    // that nothing can call them after that.
    e.OnStartup = nullptr;
    e.OnShutdown = nullptr;
}

TEST_F(EngineComponent, DeactivationStopsSessionsLastFirst) {
    TDUVUZOEngine &e = *FEngine;
    std::vector<std::string> stopped;
    // The sessions are made in the order first, second but opened the other way round. The stop
    // order "second", "first", "Default" is thus the reverse of their making and not of their
    // opening.
    TDUVUZOSession first(nullptr), second(nullptr);
    first.SetSessionName("first");
    second.SetSessionName("second");
    for (TDUVUZOSession *s : {e.DefaultSession(), &first, &second})
        s->OnShutdown = [&](TDUVUZOSession &x) { stopped.push_back(x.SessionName()); };
    second.Open();
    first.Open();
    TDUVUZODatabase database(&second);
    database.SetDatabaseName("Memory");
    database.Open();
    ASSERT_TRUE(database.Connected());
    // Three and not two: the default session was started along with the others.
    EXPECT_EQ(e.Handle()->DataSessionCount(), 3u);
    e.SetActive(false);
    EXPECT_EQ(stopped, (std::vector<std::string>{"second", "first", "Default"}));
    // The database belongs to the second session and is closed with it, without a call to its own
    // Close.
    EXPECT_FALSE(database.Connected());
    EXPECT_EQ(e.Handle()->DataSessionCount(), 0u);
    // The default session outlives the local list that its handler writes to, so the handlers are
    // removed here.
    for (TDUVUZOSession *s : {e.DefaultSession(), &first, &second})
        s->OnShutdown = nullptr;
}

TEST_F(EngineComponent, SessionRegistry) {
    TDUVUZOEngine &e = *FEngine;
    TDUVUZOSession *defaultSession = e.DefaultSession();
    ASSERT_NE(defaultSession, nullptr);
    EXPECT_EQ(defaultSession->SessionName(), "Default");
    EXPECT_EQ(e.FindSession(""), defaultSession);
    // Names are compared without regard to case: "default" finds "Default".
    EXPECT_EQ(e.FindSession("default"), defaultSession);
    EXPECT_EQ(e.FindSession("nobody"), nullptr);
    // FindSession answers null for an unknown name, while GetSession raises.
    EXPECT_EQ(ErrorOf([&] { e.GetSession("nobody"); }), "Session name 'nobody' is not valid");

    // A session that does not exist yet is made and opened. Asking again as "VENDAS" gives back
    // the same object, so the count stays at 2. The engine frees it at the end, and the test does
    // not delete it.
    TDUVUZOSession *opened = e.OpenSession("Vendas");
    EXPECT_TRUE(opened->Active());
    EXPECT_TRUE(defaultSession->Active()) << "the default session starts first";
    EXPECT_EQ(e.OpenSession("VENDAS"), opened);
    EXPECT_EQ(e.SessionCount(), 2);
    rtl::TStringList names;
    e.GetSessionNames(names);
    EXPECT_EQ(names.Text(), "Default\r\nVendas\r\n");
    EXPECT_EQ(ErrorOf([&] {
                  // The session is local to the lambda, so it is destroyed as the exception leaves
                  // and does not stay in the registry.
                  TDUVUZOSession clash(nullptr);
                  clash.SetSessionName("vendas");
              }),
              "Session name 'vendas' already exists");
    EXPECT_EQ(e.AllocSessionNumber(), 0);
    EXPECT_EQ(e.AllocSessionNumber(), 1);
    // A freed number is given out again before a new one: after 0 and 1 are taken and 0 is freed,
    // the next is 0 and not 2. Freeing -1 has no effect on this.
    e.FreeSessionNumber(0);
    e.FreeSessionNumber(-1);
    EXPECT_EQ(e.AllocSessionNumber(), 0);
}

// Written without the fixture, whose own reference would change the count being tested.
TEST(EngineComponentReferences, AThirdReferenceIsRefusedAndTheLastFreesEverything) {
    TDUVUZOEngine *one = TDUVUZOEngine::NewInstance();
    TDUVUZOEngine *two = TDUVUZOEngine::NewInstance();
    EXPECT_EQ(one, two);
    // The refused call must not add to the count. Otherwise the two calls of FreeInstance below
    // would not be enough to free the engine.
    EXPECT_EQ(ErrorOf([] { TDUVUZOEngine::NewInstance(); }), "An engine component already exists");
    // Made with new and not deleted here, because the last FreeInstance frees the sessions that
    // are still registered.
    auto *kept = new TDUVUZOSession(nullptr);
    kept->SetSessionName("kept");
    kept->Open();
    TDUVUZOEngine::FreeInstance();
    EXPECT_EQ(GetGlobalEngine(), one) << "one reference is still held";
    EXPECT_TRUE(kept->Active());
    TDUVUZOEngine::FreeInstance();
    EXPECT_EQ(GetGlobalEngine(), nullptr);
    EXPECT_EQ(GetDataEngine(), nullptr);
    // The session left behind went with the engine (the sanitizer build
    // reports a leak otherwise); a new engine starts afresh.
    TEngineReference again;
    // The one session is the new engine's default. "kept" has not been carried over.
    EXPECT_EQ(again->SessionCount(), 1);
}

TEST_F(EngineComponent, ThreadsOpenAndFindSessionsAtOnce) {
    TDUVUZOEngine &e = *FEngine;
    e.SetActive(true);
    constexpr int Threads = 4, Rounds = 25;
    // Atomic because all the threads add to it. Every lookup must succeed, which makes 4 * 25 =
    // 100.
    std::atomic<int> found{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            // Each round mixes a lookup, the taking and freeing of a number and a listing of
            // names, so that these overlap between the threads.
            for (int i = 0; i < Rounds; ++i) {
                if (e.FindSession("default"))
                    ++found;
                int number = e.AllocSessionNumber();
                e.FreeSessionNumber(number);
                rtl::TStringList names;
                e.GetSessionNames(names);
                (void)t;
            }
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(found.load(), Threads * Rounds);
    // Sessions are made on one thread and found from the others.
    std::vector<TDUVUZOSession *> made;
    // The result is not checked, since a name may be looked for before its session is made. What
    // is tested is that searching and adding can overlap. Each of the ten names is sought 20
    // times.
    std::thread finder([&] {
        for (int i = 0; i < 200; ++i)
            e.FindSession("s" + std::to_string(i % 10));
    });
    for (int i = 0; i < 10; ++i)
        made.push_back(e.OpenSession("s" + std::to_string(i)));
    // The finder must end before the sessions are deleted, so that it cannot come upon one that is
    // being freed.
    finder.join();
    // The default session and the ten made above. Deleting those ten takes them out of the
    // registry and leaves one.
    EXPECT_EQ(e.SessionCount(), 11);
    for (TDUVUZOSession *s : made)
        delete s;
    EXPECT_EQ(e.SessionCount(), 1);
}

TEST_F(EngineComponent, LiteralsWordListsAndLocales) {
    TDUVUZOEngine &e = *FEngine;
    // A quote inside the text is doubled, and the whole is put between quotes.
    EXPECT_EQ(TDUVUZOEngine::QuotedSQLStr("D'AVILA"), "'D''AVILA'");
    // A date is a count of days from 30 December 1899, so 45000 is 15 March 2023. A time is a
    // fraction of a day: 0.75 is 18:00, or 06:00 PM when the first form is not asked for.
    EXPECT_EQ(TDUVUZOEngine::DateToAnsiStr(45000), "2023-03-15");
    EXPECT_EQ(TDUVUZOEngine::AnsiStrToDate("2023-03-15"), 45000);
    EXPECT_EQ(TDUVUZOEngine::TimeToAnsiStr(0.75, true), "18:00");
    EXPECT_EQ(TDUVUZOEngine::TimeToAnsiStr(0.75, false), "06:00 PM");
    EXPECT_EQ(TDUVUZOEngine::BooleanToAnsiStr(true), "True");
    EXPECT_TRUE(TDUVUZOEngine::AnsiStrToBoolean("TRUE"));
    EXPECT_EQ(TDUVUZOEngine::FloatToAnsiStr(1.5), "1.5");
    // A currency value is an integer scaled by 10000, so 12.34 is held as 123400.
    EXPECT_EQ(TDUVUZOEngine::AnsiStrToCurr("12.34").Raw(), 123400);

    TDUVUZOStringList stopWords;
    std::string space = "x", include;
    e.GetDefaultTextIndexParams(stopWords, space, include);
    EXPECT_EQ(stopWords.Count(), 22);
    EXPECT_EQ(space.find('x'), std::string::npos) << "the default set replaces what was given";
    EXPECT_NE(space.find(' '), std::string::npos);
    EXPECT_TRUE(std::is_sorted(space.begin(), space.end()));

    TDUVUZOStringList words;
    e.BuildWordList("t", "f", "the cat, the DOG", words, space, include, true, false);
    EXPECT_GE(words.Count(), 3);
    int index = 0;
    EXPECT_TRUE(words.Find("cat", index));

    rtl::TStringList locales;
    e.GetLocaleNames(locales);
    EXPECT_GT(locales.Count(), 0);
    EXPECT_TRUE(e.IsValidLocale(0));
}

} // namespace
} // namespace engine
