/*
 * Checks the storage engine's central object: its default settings, the lock offsets it computes,
 * the objects it owns and its block encryption. Tests that need a running engine create a
 * TestEngineComponent, change settings on its Engine() and only then activate it, because the lock
 * layout and the server object are settled during initialization and given up by a reset. The
 * Layouts table holds the expected offsets of both file size modes; it drives the arithmetic test
 * directly and also the test that takes real file locks on spans built by ProbesOf. The encryption
 * tests share a fixture that keys the cipher with the digest of the engine's signature and compare
 * the output with OpenSSL.
 */
#include "engine/storage/data_engine.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/blowfish.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/md5.h"
#include "engine/storage/os/os_layer.h"
#include "engine/storage/safe_object.h"
#include "engine_fixture.h"

namespace engine {
namespace {

using testing::TempFolder;
using testing::TestEngineComponent;

// Nothing is activated here, so these are the values before Initialize. MaximumFileSize is still 0
// for that reason; it becomes 4000000000 or 128000000000 once the lock layout is computed.
TEST(DataEngine, FreshEngineHasTheDefaultSettings) {
    TestEngineComponent component;
    TDataEngine &e = component.Engine();
    EXPECT_EQ(GetDataEngine(), &e);
    EXPECT_FALSE(e.Initialized());
    EXPECT_EQ(e.Signature(), "WLMCOU_XWT");
    EXPECT_EQ(MD5DigestToHexString(e.SignatureDigest()), "39548F78E605E859571B5F3F53A04A62");
    EXPECT_EQ(e.LockFileName(), "duvuzo.lck");
    EXPECT_EQ(e.DataExtension(), ".dat");
    EXPECT_EQ(e.IndexExtension(), ".idx");
    EXPECT_EQ(e.BlobExtension(), ".blb");
    EXPECT_EQ(e.DataBackupExtension(), ".dbk");
    EXPECT_EQ(e.IndexBackupExtension(), ".ibk");
    EXPECT_EQ(e.BlobBackupExtension(), ".bbk");
    EXPECT_EQ(e.DataUpgradeExtension(), ".dup");
    EXPECT_EQ(e.IndexUpgradeExtension(), ".iup");
    EXPECT_EQ(e.BlobUpgradeExtension(), ".bup");
    EXPECT_EQ(e.DataTempExtension(), ".dat");
    EXPECT_EQ(e.IndexTempExtension(), ".idx");
    EXPECT_EQ(e.BlobTempExtension(), ".blb");
    EXPECT_EQ(e.MaxDataBufferSize(), 32768);
    EXPECT_EQ(e.MaxIndexBufferSize(), 65536);
    EXPECT_EQ(e.MaxBlobBufferSize(), 32768);
    EXPECT_EQ(e.MaxDataBufferCount(), 8192);
    EXPECT_EQ(e.MaxIndexBufferCount(), 8192);
    EXPECT_EQ(e.MaxBlobBufferCount(), 8192);
    for (uint16_t wait : {e.ReadLockWaitTime(), e.WriteLockWaitTime(), e.TransLockWaitTime()})
        EXPECT_EQ(wait, 3);
    // 32768 fits an unsigned 16-bit value but not a signed one, so these counters must stay
    // unsigned.
    for (uint16_t retries : {e.ReadLockRetries(), e.WriteLockRetries(), e.TransLockRetries()})
        EXPECT_EQ(retries, 32768);
    EXPECT_EQ(e.MaxReadLockCount(), 100);
    EXPECT_EQ(e.FilterIndexThreshhold(), 1);
    EXPECT_EQ(e.MaximumFileSize(), 0);
    EXPECT_FALSE(e.IsWindows95());
    EXPECT_EQ(e.LocaleList().Items(0).Name(), "ANSI Standard");
}

// Constructing a second engine is allowed; only registering it while another one is registered
// throws. The failed attempt must leave the first registration in place.
TEST(DataEngine, OnlyOneEngineIsRegistered) {
    TestEngineComponent component;
    TDataEngine second;
    EXPECT_THROW(RegisterDataEngine(&second), std::logic_error);
    EXPECT_EQ(GetDataEngine(), &component.Engine());
}

TEST(DataEngine, SignatureDigestFollowsTheSignature) {
    TestEngineComponent component;
    TDataEngine &e = component.Engine();
    TMD5Digest original = e.SignatureDigest();
    e.SetSignature("QUORVEL");
    EXPECT_EQ(e.SignatureDigest(), MD5DigestOfString("QUORVEL"));
    EXPECT_TRUE(e.AcceptsSignatureDigest(MD5DigestOfString("QUORVEL")));
    // Changing the signature does not shut out the digest the engine started with, so both the new
    // and the initial digest pass, while an unrelated one is refused.
    EXPECT_TRUE(e.AcceptsSignatureDigest(original));
    EXPECT_FALSE(e.AcceptsSignatureDigest(MD5DigestOfString("OTHER")));
}

TEST(DataEngine, VersionTexts) {
    const char *texts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
    // The version number is the index into the texts, so 3 stands for "1.08" and 6 for "4.00".
    for (uint8_t v = 0; v < 7; ++v) {
        EXPECT_TRUE(TDataEngine::ValidVersion(v));
        EXPECT_EQ(TDataEngine::VersionToStr(v), texts[v]);
    }
    // Numbers from 7 upwards are answered with an empty text rather than an exception, up to the
    // largest value a byte can hold.
    for (uint8_t v : {7, 200, 255}) {
        EXPECT_FALSE(TDataEngine::ValidVersion(v));
        EXPECT_EQ(TDataEngine::VersionToStr(v), "");
    }
}

// One row pairs the large-file setting with the values the engine must report after
// initialization. The offsets need signed 64 bits because the large mode starts at INT64_MAX.
struct LockLayout {
    bool LargeFiles;
    int64_t MaximumFileSize, MaximumNumRecords, FileLockByte, TransLockByte, ReadLockByte, SemaphoreLockByte;
};

// The offsets hang together by subtraction. In the normal mode the file lock byte is 4294967295;
// less 65535 it gives the transaction byte 0xFFFF0000, less another 4096 the read byte 0xFFFEF000.
// The semaphore byte is the file lock byte less the maximum number of records: 4294967295 -
// 200000000 = 4094967295. A change to one range therefore moves the bytes below it.
const LockLayout Layouts[] = {
    {false, 4000000000LL, 200000000, 4294967295LL, 0xFFFF0000LL, 0xFFFEF000LL, 4094967295LL},
    {true, 128000000000LL, 1000000000, INT64_MAX, 0x7FFFFFFFFFFF0000LL, 0x7FFFFFFFFFFEF000LL, INT64_MAX - 1000000000LL},
};

TEST(DataEngine, InitializeComputesTheLockLayoutOfEachMode) {
    for (const LockLayout &l : Layouts) {
        TestEngineComponent component;
        TDataEngine &e = component.Engine();
        // The mode has to be chosen before Activate, since that is when the offsets are computed
        // from it. Each row gets a new component so that no state carries over.
        e.SetLargeFileSupport(l.LargeFiles);
        component.Activate("folder.lck");
        EXPECT_TRUE(e.Initialized());
        EXPECT_EQ(e.LockFileName(), "folder.lck");
        EXPECT_EQ(e.MaximumFileSize(), l.MaximumFileSize);
        EXPECT_EQ(e.MaximumNumRecords(), l.MaximumNumRecords);
        EXPECT_EQ(e.FileLockByte(), l.FileLockByte);
        EXPECT_EQ(e.RecordLockByte(), l.FileLockByte);
        EXPECT_EQ(e.FileLockRange(), 65535);
        EXPECT_EQ(e.TransLockRange(), 4096);
        EXPECT_EQ(e.ReadLockRange(), 65535);
        EXPECT_EQ(e.WriteLockRange(), 65535);
        // One write lock range for each of 4096 tables: 4096 * 65535 = 268431360.
        EXPECT_EQ(e.TransWriteLockRange(), 268431360);
        EXPECT_EQ(e.RecordLockRange(), l.MaximumNumRecords);
        EXPECT_EQ(e.TransLockByte(), l.TransLockByte);
        EXPECT_EQ(e.ReadLockByte(), l.ReadLockByte);
        // Read, write and transaction write locks share one starting byte on purpose of the
        // layout: a writer can only shut out readers if its span covers their slots.
        EXPECT_EQ(e.WriteLockByte(), l.ReadLockByte);
        EXPECT_EQ(e.TransWriteLockByte(), l.ReadLockByte);
        EXPECT_EQ(e.SemaphoreLockByte(), l.SemaphoreLockByte);
        EXPECT_EQ(e.SemaphoreLockRange(), 1024);
    }
}

TEST(DataEngine, TableWriteRangeAndTransactionWriteLockOfTheNormalMode) {
    TestEngineComponent component;
    component.Activate();
    TDataEngine &e = component.Engine();
    // Table 1 lies one range below the write lock byte: 0xFFFEF000 - 0xFFFF = 0xFFFDF001. The
    // transaction write lock reaches down over all 4096 tables, to 0xFFFEF000 - 0x0FFFF000 =
    // 0xEFFF0000.
    EXPECT_EQ(e.WriteLockByte() - 1 * e.WriteLockRange(), 0xFFFDF001LL);
    EXPECT_EQ(e.WriteLockByte() - e.TransWriteLockRange(), 0xEFFF0000LL);
}

// A lock span of the layout: what is held, and a span that must conflict
// with it or must not.
struct LockProbe {
    const char *Name;
    int64_t HeldOffset, HeldLength, TryOffset, TryLength;
    bool Conflicts;
};

// Builds the spans from the engine's own offsets, so the same probes serve both modes. Areas grow
// downwards from their lock byte: table n starts n ranges below it, and record or semaphore n sits
// n bytes below it. In the normal mode the write lock of table 1 covers 0xFFFDF001 to 0xFFFEEFFF.
std::vector<LockProbe> ProbesOf(const TDataEngine &e) {
    const int64_t F = e.FileLockByte(), R = e.RecordLockByte(), M = e.MaximumNumRecords();
    // An arbitrary slot. Slots count from 1, hence the - 1 in the offsets: slot 77 of table 1 is
    // byte 0xFFFDF001 + 76 = 0xFFFDF04D, inside that table's write lock, while the same slot of
    // table 2 is 0xFFFCF04E, below it.
    const int64_t slot = 77;
    return {
        {"transaction lock of table 1 vs database transaction lock", e.TransLockByte() - 1, 1, e.TransLockByte() - 4096,
         4096, true},
        {"transaction lock of table 1 vs that of table 2", e.TransLockByte() - 1, 1, e.TransLockByte() - 2, 1, false},
        {"write lock of table 1 vs a read slot of table 1", e.WriteLockByte() - 65535, 65535,
         e.ReadLockByte() - 65535 + slot - 1, 1, true},
        {"write lock of table 1 vs a read slot of table 2", e.WriteLockByte() - 65535, 65535,
         e.ReadLockByte() - 2 * 65535 + slot - 1, 1, false},
        {"read slot of table 4096 vs database transaction write lock", e.ReadLockByte() - 4096 * 65535, 1,
         e.WriteLockByte() - e.TransWriteLockRange(), e.TransWriteLockRange(), true},
        {"exclusive table list vs a session's presence slot", F - 65535, 65535, F - 65535 + slot - 1, 1, true},
        {"record 1 vs the table lock", R - 1, 1, R - M, M, true},
        {"record 1 vs record 2", R - 1, 1, R - 2, 1, false},
        {"semaphore 1 vs semaphore 1", e.SemaphoreLockByte() - 1, 1, e.SemaphoreLockByte() - 1, 1, true},
        {"semaphore 1024 vs the table lock", e.SemaphoreLockByte() - 1024, 1, R - M, M, false},
    };
}

// Each probe is tried by a second handle of this process and by a forked
// child while the first handle holds its span.
TEST(DataEngine, LockLayoutSpansReallyConflictAcrossHandlesAndProcesses) {
    TempFolder folder;
    for (const LockLayout &l : Layouts) {
        TestEngineComponent component;
        component.Engine().SetLargeFileSupport(l.LargeFiles);
        component.Activate();
        // Each mode gets its own file, so the second pass creates a new one instead of meeting the
        // file of the first.
        std::string name = folder.File(l.LargeFiles ? "large.lck" : "normal.lck");
        TOsFileHandle create = OsCreateFile(name, false, false);
        ASSERT_GE(create, 0);
        OsCloseFile(create);

        for (const LockProbe &p : ProbesOf(component.Engine())) {
            // Two separate opens of the same file. The probes expect them to conflict inside one
            // process, so a lock has to belong to the open handle and not to the process as a
            // whole.
            TOsFileHandle holder = OsOpenFile(name, false, false, false, false);
            TOsFileHandle second = OsOpenFile(name, false, false, false, false);
            ASSERT_GE(holder, 0);
            ASSERT_GE(second, 0);
            ASSERT_TRUE(OsLockFile(holder, p.HeldOffset, p.HeldLength)) << p.Name;

            bool secondGot = OsLockFile(second, p.TryOffset, p.TryLength);
            EXPECT_EQ(secondGot, !p.Conflicts) << p.Name << (l.LargeFiles ? " (large files)" : "");

            pid_t child = fork();
            if (child == 0) {
                // The child opens the file itself, because the handles inherited through fork
                // refer to the parent's opens and would not act as a separate contender.
                TOsFileHandle own = OsOpenFile(name, false, false, false, false);
                bool got = own >= 0 && OsLockFile(own, p.TryOffset, p.TryLength);
                // _exit skips the exit handlers and the buffered output copied from the parent,
                // which would otherwise run or be printed twice. The exit code is the only result
                // that travels back.
                _exit(got ? 0 : 1);
            }
            int status = 0;
            waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status));
            // If the second handle got its span it still holds it, so the child would be refused
            // by that lock and not by the holder's. The child's answer therefore counts only when
            // the second handle was turned away.
            if (!secondGot) {
                EXPECT_EQ(WEXITSTATUS(status) == 0, !p.Conflicts) << p.Name << " in another process";
            }
            OsCloseFile(second);
            OsCloseFile(holder);
        }
    }
}

// Settings survive a reset while computed values are derived again: the file lock byte moves from
// 4294967295 to INT64_MAX because large-file support was switched on between the two activations.
TEST(DataEngine, ResetThenInitializeRecomputesFromTheSettings) {
    TestEngineComponent component;
    TDataEngine &e = component.Engine();
    component.Activate();
    component.Deactivate();
    EXPECT_FALSE(e.Initialized());
    e.SetLargeFileSupport(true);
    component.Activate();
    EXPECT_EQ(e.FileLockByte(), INT64_MAX);
    EXPECT_TRUE(e.PhysicalFileList().empty());
    EXPECT_TRUE(e.MemoryFileList().empty());
}

// Slots are random, so this samples 2000 of them. With a range of 65535 bytes and slot n at offset
// n - 1, the largest slot, 65534, uses offset 65533 and cannot spill into the neighbouring range.
TEST(DataEngine, LockSlotsStayInTheirRange) {
    TestEngineComponent component;
    component.Activate();
    for (int i = 0; i < 2000; ++i) {
        uint16_t slot = component.Engine().RandomLockSlot();
        ASSERT_GE(slot, 1);
        ASSERT_LE(slot, 65534);
    }
}

// Both start methods raise one counter that belongs to the test, so a total of 2 after one call of
// each shows that both calls reached the server object. The counter must outlive the server.
class FakeServer : public TEngineServer {
public:
    explicit FakeServer(int &starts) : FStarts(starts) {}
    void StartAdminServer() override { ++FStarts; }
    void StartMainServer() override { ++FStarts; }

private:
    int &FStarts;
};

TEST(DataEngine, ServerObjectLivesFromInitializeToReset) {
    TestEngineComponent component;
    TDataEngine &e = component.Engine();
    e.SetIsServer(true);
    // A server engine without a factory cannot be initialized; the exception must leave it
    // uninitialized, so that the later Initialize with a factory starts afresh.
    EXPECT_THROW(e.Initialize("duvuzo.lck"), std::logic_error);
    EXPECT_FALSE(e.Initialized());

    int starts = 0;
    std::string seenName;
    e.SetServerFactory([&](const TServerSettings &s) {
        seenName = s.ServerName;
        return std::make_unique<FakeServer>(starts);
    });
    e.Initialize("duvuzo.lck", {.ServerName = "Main"});
    EXPECT_EQ(seenName, "Main");
    ASSERT_NE(e.Server(), nullptr);
    e.StartAdminServer();
    e.StartMainServer();
    EXPECT_EQ(starts, 2);
    // Reset gives up the server that Initialize obtained from the factory, after which Server() is
    // null again.
    e.Reset();
    EXPECT_EQ(e.Server(), nullptr);
}

// Counts destructions in a variable of the test, which makes visible who freed a session and when.
class Session : public TSafeObject {
public:
    explicit Session(int &freed) : FFreed(freed) {}
    ~Session() override { ++FFreed; }

private:
    int &FFreed;
};

TEST(DataEngine, SessionsAreOwnedAndUnknownOnesIgnored) {
    // Declared outside the block because the component's destructor frees the remaining session
    // and that still raises the counter.
    int freed = 0;
    {
        TestEngineComponent component;
        TDataEngine &e = component.Engine();
        TSafeObject *first = e.AddDataSession(std::make_unique<Session>(freed));
        e.AddDataSession(std::make_unique<Session>(freed));
        Session stranger(freed);
        // The stranger lives on the stack and was never added, so closing it must neither delete
        // it nor change the count.
        e.CloseDataSession(&stranger);
        EXPECT_EQ(e.DataSessionCount(), 2u);
        e.CloseDataSession(first);
        EXPECT_EQ(freed, 1);
        // Only the address is passed on here; the object behind it is already gone, so the check
        // has to work without a live object.
        EXPECT_FALSE(TSafeObject::IsObject(first));
        EXPECT_EQ(e.DataSessionCount(), 1u);
    }
    // The engine freed the last one; the stranger freed itself.
    EXPECT_EQ(freed, 3);
}

// The comparers return exactly -1, 0 or 1. File names ignore surrounding blanks and letter case.
// Lock offsets compare as signed 64-bit values: the difference -1 - INT64_MAX cut to 32 bits would
// be 0 and wrongly mean equal. Record IDs compare unsigned, otherwise 0x80000000 would be negative
// and sort before 1.
TEST(DataEngine, ListOrderings) {
    EXPECT_EQ(CompareFileNames("  /data/Customer.dat ", "/DATA/customer.DAT"), 0);
    EXPECT_EQ(CompareDataTableNames("orders", " Items"), 1);
    EXPECT_EQ(CompareLockOffsets(-1, INT64_MAX), -1);
    EXPECT_EQ(CompareBufferNumbers(7, 7), 0);
    EXPECT_EQ(CompareRecordIDs(0x80000000u, 1), 1);
}

// Encryption ------------------------------------------------------------------

class EngineCrypto : public ::testing::Test {
protected:
    // Must stay declared before Engine, whose initializer calls into it; members are initialized
    // in order of declaration.
    TestEngineComponent Component;
    TDataEngine &Engine = Component.Engine();
    void *Data = nullptr;
    uint32_t DataBytes = 0;

    // CryptoInit allocates the cipher state into Data, and TearDown hands it to CryptoFree. The
    // key is the 16 bytes of the signature's digest, so a changed default signature changes every
    // pinned ciphertext.
    void SetUp() override {
        uint8_t key[16];
        MD5DigestToBytes(Engine.SignatureDigest(), key);
        Engine.CryptoInit(key, 16, Data, DataBytes);
    }
    void TearDown() override { TDataEngine::CryptoFree(Data); }
};

// Pinned from: openssl enc -bf-cbc -nopad -K <digest of the signature> -iv 0.
TEST_F(EngineCrypto, EncryptionMatchesTheOpenSslCommandAndLeavesTheTailClear) {
    std::string text = "Supplier invoicetail";
    // Of the 20 bytes only two whole 8-byte blocks are encrypted; the last 4 stay readable.
    Engine.Encrypt(Data, text.data(), static_cast<uint32_t>(text.size()));
    const uint8_t expected[16] = {0x10, 0x08, 0x41, 0x79, 0xd4, 0x78, 0x7a, 0xd8,
                                  0xdb, 0xa0, 0x5d, 0xc6, 0x56, 0x73, 0x87, 0xc0};
    EXPECT_EQ(0, std::memcmp(text.data(), expected, 16));
    EXPECT_EQ(text.substr(16), "tail");
}

TEST_F(EngineCrypto, EveryBufferIsItsOwnChainAgreeingWithOpenSsl) {
    std::mt19937 random(5);
    uint8_t key[16];
    MD5DigestToBytes(Engine.SignatureDigest(), key);
    BF_KEY reference;
    BF_set_key(&reference, 16, key);
    // The sizes cover no data, less than one block, exact multiples and leftovers: 13 gives one
    // block with 5 bytes clear, 517 gives 64 blocks with 5 bytes clear.
    for (uint32_t size : {0u, 5u, 8u, 13u, 64u, 517u}) {
        std::vector<uint8_t> plain(size);
        for (auto &b : plain)
            b = static_cast<uint8_t>(random());
        // The reference buffer starts as a copy of the plain bytes, so its unencrypted tail
        // already matches what the engine must leave alone.
        std::vector<uint8_t> ours = plain, theirs = plain;
        Engine.Encrypt(Data, ours.data(), size);
        // BF_cbc_encrypt overwrites the vector with the last cipher block, so each size needs a
        // new zeroed one.
        uint8_t iv[8] = {};
        uint32_t whole = size / 8 * 8;
        if (whole > 0)
            BF_cbc_encrypt(plain.data(), theirs.data(), whole, &reference, iv, BF_ENCRYPT);
        EXPECT_EQ(ours, theirs) << size;

        // The same buffer again gives the same result: the chain was reset.
        std::vector<uint8_t> again = plain;
        Engine.Encrypt(Data, again.data(), size);
        EXPECT_EQ(again, ours) << size;

        Engine.Decrypt(Data, ours.data(), size);
        EXPECT_EQ(ours, plain) << size;
    }
}

TEST_F(EngineCrypto, ThirteenBytesChangeOnlyTheFirstBlock) {
    uint8_t buffer[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    Engine.Encrypt(Data, buffer, sizeof buffer);
    // The octal escape \10 is the byte 8, so the literal holds the original first block.
    EXPECT_NE(0, std::memcmp(buffer, "\1\2\3\4\5\6\7\10", 8));
    const uint8_t tail[5] = {9, 10, 11, 12, 13};
    EXPECT_EQ(0, std::memcmp(buffer + 8, tail, 5));
}

TEST_F(EngineCrypto, EmptyKeyIsRefused) {
    void *data = nullptr;
    uint32_t bytes = 0;
    EXPECT_THROW(Engine.CryptoInit("", 0, data, bytes), std::invalid_argument);
    EXPECT_EQ(data, nullptr);
}

// The 24 bytes make three blocks. The callback flips byte 0, then flips byte 8 and throws, so the
// third block stays 0. Encrypt must still call the reset once before the exception leaves it;
// otherwise the next buffer would continue a broken chain.
TEST_F(EngineCrypto, InstalledCallbacksReplaceTheCipherAndTheChainIsResetOnFailure) {
    std::vector<std::string> calls;
    Engine.SetEncryptBlockCallback(41, [&](TCallbackClientData client, void *, void *block) {
        calls.push_back("encrypt " + std::to_string(client));
        static_cast<uint8_t *>(block)[0] ^= 0xFF;
        if (calls.size() == 2)
            throw std::runtime_error("cipher failed");
    });
    Engine.SetCryptoResetCallback(
        42, [&](TCallbackClientData client, void *) { calls.push_back("reset " + std::to_string(client)); });
    uint8_t buffer[24] = {};
    EXPECT_THROW(Engine.Encrypt(Data, buffer, sizeof buffer), std::runtime_error);
    EXPECT_EQ(calls, (std::vector<std::string>{"encrypt 41", "encrypt 41", "reset 42"}));
    EXPECT_EQ(buffer[0], 0xFF);
    // The second block reached the callback as zeros. Had the engine mixed in the first result,
    // 0xFF, the flip would have given 0: chaining is left to the installed callback.
    EXPECT_EQ(buffer[8], 0xFF);
    EXPECT_EQ(buffer[16], 0);
}

} // namespace
} // namespace engine
