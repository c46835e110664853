#include <sys/stat.h>
#include <unistd.h>

#include "engine/storage/file_operations.h"
#include "engine/storage/os/os_layer.h"
#include "session_fixture.h"

namespace engine {
namespace {

using namespace engine::testing;

class Session : public SessionTest {};

TEST_F(Session, PasswordsAreKeptOnceAndRemovedOnesComeBackAsTheSameEntry) {
    FSession->AddPassword("segredo");
    FSession->AddPassword("segredo");
    FSession->AddPassword("");
    EXPECT_EQ(FSession->PasswordCount(), 1u);
    TDataPassword *first = FSession->GetDataPassword("segredo");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Digest(), MD5DigestOfString("segredo"));
    EXPECT_FALSE(FSession->CheckForPassword("SEGREDO")) << "passwords keep their case";

    FSession->DeletePassword("outra");
    EXPECT_EQ(FSession->PasswordCount(), 1u);
    FSession->DeletePassword("segredo");
    EXPECT_FALSE(FSession->CheckForPassword("segredo"));
    FSession->AddPassword("segredo");
    EXPECT_EQ(FSession->GetDataPassword("segredo"), first);

    FSession->AddPassword("caixa");
    FSession->DeleteAllPasswords();
    EXPECT_EQ(FSession->PasswordCount(), 0u);
    FSession->AddPassword("caixa");
    EXPECT_TRUE(FSession->CheckForPassword("caixa"));
    EXPECT_FALSE(FSession->CheckForPassword("segredo"));
}

// A table stores its password's digest enciphered with the key made from
// that digest; the session finds the password from the stored value alone.
TEST_F(Session, FindsThePasswordOfAStoredCheckValue) {
    TestTable oracle(Engine(), "caixa");
    FSession->AddPassword("estoque");
    FSession->AddPassword("caixa");
    TDataPassword *found = FSession->FindPassword(oracle.PasswordDigest());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Password(), "caixa");
    EXPECT_EQ(FSession->FindPassword(MD5DigestOfString("caixa")), nullptr);
}

TEST_F(Session, ProgressStepsGiveWholePercentages) {
    struct Case {
        uint16_t Steps;
        uint16_t Percent;
    };
    for (Case c : {Case{20, 5}, Case{0, 100}, Case{1, 100}, Case{3, 33}}) {
        FSession->SetProgress(c.Steps);
        EXPECT_EQ(FSession->ProgressPercent(), c.Percent) << c.Steps << " steps";
    }
}

// The default private folder is this process's own, not the shared
// temporary folder where anyone could plant a name.
TEST_F(Session, DefaultPrivateDirectoryIsAFolderOfThisProcessOnly) {
    std::string folder = FSession->GetPrivateDirectory();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder, OsGetTempDir());
    EXPECT_EQ(folder.rfind(OsGetTempDir(), 0), 0u);
    struct stat info;
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(StartDataSession(Engine())->GetPrivateDirectory(), folder) << "one folder per process";

    FSession->SetPrivateDirectory("  /var/tmp/loja  ");
    EXPECT_EQ(FSession->GetPrivateDirectory(), "/var/tmp/loja/");
    FSession->SetPrivateDirectory("");
    EXPECT_EQ(FSession->GetPrivateDirectory(), OsGetCurrentDir() + "/");
}

// A temporary name is reserved by an exclusive create; a link planted under
// it is refused rather than followed, and nothing is emptied through it.
TEST_F(Session, TemporaryFilesAreNeverOpenedThroughAPlantedName) {
    std::string target = FFolder.File("victim.txt");
    WriteFile(target, {'k', 'e', 'e', 'p'});
    std::string name = GetTempFileName(Engine(), FFolder.Path(), ".dat", false, false);
    ASSERT_EQ(unlink(name.c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
    EXPECT_EQ(OsCreateFile(name, true, false), InvalidOsFileHandle);
    EXPECT_EQ(FileBytes(target), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_NE(GetTempFileName(Engine(), FFolder.Path(), ".dat", false, false), name) << "a taken name is skipped";
}

TEST_F(Session, DatabasesAreSharedByFolderAndCountTheirUses) {
    TDataDirectory *first = FSession->OpenDataDirectory("stock", FFolder.Path(), true);
    TDataDirectory *again = FSession->OpenDataDirectory("other", " " + FFolder.Path() + " ", false);
    EXPECT_EQ(first, again);
    EXPECT_EQ(first->UseCount(), 2);
    EXPECT_TRUE(first->KeepTablesOpen()) << "a reused database keeps its setting";
    TDataDirectory *named = FSession->OpenDataDirectory("other", FFolder.Path(), false, false, true);
    EXPECT_NE(named, first) << "names compared when asked";

    TDataDirectory *memory = FSession->OpenDataDirectory("Memory", "", false);
    EXPECT_EQ(memory->Directory(), "");
    EXPECT_TRUE(memory->InMemory());
    // The current folder, made the test's own so its lock file lands there.
    std::string previous = OsGetCurrentDir();
    ASSERT_EQ(mkdir(FFolder.File("here").c_str(), 0700), 0);
    ASSERT_EQ(chdir(FFolder.File("here").c_str()), 0);
    TDataDirectory *current = FSession->OpenDataDirectory("here", "", false);
    EXPECT_EQ(chdir(previous.c_str()), 0);
    EXPECT_EQ(current->Directory(), FFolder.File("here/"));

    FSession->CloseDataDirectory(first);
    EXPECT_EQ(FSession->DataDirectoryList().size(), 4u);
    FSession->CloseDataDirectory(first);
    EXPECT_EQ(FSession->DataDirectoryList().size(), 3u);
    FSession->CloseDataDirectory(first) /* freed already: ignored */;
    EXPECT_EQ(FSession->DataDirectoryList().size(), 3u);
}

TEST_F(Session, InsideTheEngineThePasswordCallbackIsKeptAndGivenBack) {
    int asked = 0;
    FSession->SetPasswordCallback(7, [&](TCallbackClientData Data) {
        asked = static_cast<int>(Data);
        return true;
    });
    EXPECT_TRUE(FSession->AskForPassword());
    EXPECT_EQ(asked, 7);
    {
        TInsideEngineGuard inside(FSession);
        EXPECT_TRUE(FSession->InsideEngine());
        FSession->SetPasswordCallback(0, nullptr);
        EXPECT_FALSE(FSession->AskForPassword());
        // A server thread taking the session over renews the kept callback.
        FSession->CheckCallbacks(9);
    }
    EXPECT_TRUE(FSession->AskForPassword());
    EXPECT_EQ(asked, 9);

    std::string path;
    EXPECT_FALSE(FSession->DoGetPath("stock", path)) << "nothing without a callback";
    FSession->SetGetPathCallback(1, [](TCallbackClientData Data, const std::string &Name, std::string &Path) {
        Path = Name + std::to_string(Data);
        return true;
    });
    FSession->CheckCallbacks(4);
    EXPECT_TRUE(FSession->DoGetPath("stock", path));
    EXPECT_EQ(path, "stock4");
}

// A session freed with the engine's sessions is off the list by then: what
// it frees may look at the list and finds only the live sessions.
TEST_F(Session, FreedSessionsAreOffTheListWhileTheyGo) {
    struct Witness : TSafeObject {
        TDataEngine *Engine = nullptr;
        TSafeObject *Session = nullptr;
        std::vector<size_t> *Counts = nullptr;
        ~Witness() override {
            Counts->push_back(Engine->DataSessionCount());
            // Closing a session that is going already must do nothing.
            Engine->CloseDataSession(Session);
        }
    };
    std::vector<size_t> counts;
    TDataSession *second = StartDataSession(Engine());
    for (TDataSession *session : {FSession, second}) {
        auto witness = std::make_unique<Witness>();
        witness->Engine = &Engine();
        witness->Session = session;
        witness->Counts = &counts;
        session->SetCallbackSessionObject(std::move(witness));
    }
    Engine().FreeDataSessions();
    EXPECT_EQ(counts, (std::vector<size_t>{1, 0}));
    EXPECT_EQ(Engine().DataSessionCount(), 0u);
}

} // namespace
} // namespace engine
