/*
 * Runs the process-wide engine object from registration to teardown and computes the lock layout
 * that Initialize derives from the large-file setting. Errors pass through one raising routine
 * that stores the record for the calling thread before throwing, so LastError and GetErrorString
 * can read it afterwards. Encryption works block by block, using installed callbacks or else the
 * built-in Blowfish routines, and the chain state lives in the caller's crypto data. File and
 * session lists each have their own section. Large-file support, server mode and the server
 * factory must be set before Initialize, which reads them.
 */
#include "engine/storage/data_engine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

#include "engine/storage/blowfish.h"
#include "engine/storage/os/os_layer.h"
#include "engine/storage/safe_object.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/memory.h"

namespace engine {

namespace {

// Changed only by compare-exchange, so two threads registering at once cannot both succeed.
std::atomic<TDataEngine *> TheEngine{nullptr};

// Starts at 1 because a thread that has recorded nothing holds identity 0, which must match no
// engine.
std::atomic<uint64_t> NextErrorIdentity{1};

// The last error raised on this thread, with the engine that raised it.
struct ThreadLastError {
    uint64_t Engine = 0;
    TEngineErrorRecord Record{};
};
thread_local ThreadLastError TheThreadLastError;

// Resets the crypto chain on every way out of Encrypt and Decrypt.
class ChainReset {
public:
    ChainReset(TDataEngine &engine, void *data) : FEngine(engine), FData(data) {}
    // Destructors are noexcept by default; without noexcept(false) an exception from a reset
    // callback would end the process even on the normal way out.
    ~ChainReset() noexcept(false) {
        // A reset that fails while another exception is already on its way
        // must not end the process.
        if (std::uncaught_exceptions() > FUncaught) {
            try {
                FEngine.CryptoReset(FData);
            } catch (...) {
            }
        } else {
            FEngine.CryptoReset(FData);
        }
    }

private:
    TDataEngine &FEngine;
    void *FData;
    // The count at construction is the baseline: only a higher count in the destructor means that
    // this scope is being left by an exception. A plain "is anything in flight" test would wrongly
    // swallow reset failures when Encrypt runs inside a cleanup during unwinding, where the count
    // is already 1 at both ends.
    int FUncaught = std::uncaught_exceptions();
};

} // namespace

TDataEngine *GetDataEngine() {
    return TheEngine.load();
}

namespace {

// Compares instead of subtracting, since a difference can wrap or lose bits in an int: for record
// IDs 1 and 4294967295 this gives -1, while the 32-bit difference would wrap to 2.
template <typename T> int Compare(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

int CompareFileNames(std::string_view A, std::string_view B) {
    return OsCompareFileNames(rtl::TrimControls(A), rtl::TrimControls(B));
}
int CompareDataTableNames(std::string_view A, std::string_view B) {
    return OsCompareFileNames(rtl::TrimControls(A), rtl::TrimControls(B));
}
int CompareLockOffsets(int64_t A, int64_t B) {
    return Compare(A, B);
}
int CompareBufferNumbers(int64_t A, int64_t B) {
    return Compare(A, B);
}
int CompareRecordIDs(uint32_t A, uint32_t B) {
    return Compare(A, B);
}

void RegisterDataEngine(TDataEngine *Engine) {
    TDataEngine *expected = nullptr;
    // Expects an empty slot, so even registering the same engine twice throws. The sink is set
    // only after the exchange succeeds, which leaves the first engine's sink in place on failure.
    if (!TheEngine.compare_exchange_strong(expected, Engine))
        throw std::logic_error("An engine component already exists");
    SetEngineErrorSink(Engine);
}

// Does nothing unless Engine is the registered one. The destructor calls this unconditionally, so
// an engine that was never registered must not clear another engine's slot and sink.
void UnregisterDataEngine(TDataEngine *Engine) {
    TDataEngine *expected = Engine;
    if (TheEngine.compare_exchange_strong(expected, nullptr))
        SetEngineErrorSink(nullptr);
}

TDataEngine::TDataEngine() : FErrorIdentity(NextErrorIdentity++) {
    SetSignature(DefaultEngineSignature);
}

// Unregisters last, so that errors raised while files and sessions are being freed still find this
// engine as their sink.
TDataEngine::~TDataEngine() {
    Reset();
    FreeDataSessions();
    FreeLocales();
    UnregisterDataEngine(this);
}

void TDataEngine::PopulateLocales() {
    FLocaleList.PopulateLocales();
}

void TDataEngine::FreeLocales() {
    FLocaleList.FreeLocales();
}

void TDataEngine::SetServerFactory(std::function<std::unique_ptr<TEngineServer>(const TServerSettings &)> Factory) {
    FServerFactory = std::move(Factory);
}

// Derives every lock position from the large-file setting, so changing that setting later has no
// effect until this runs again. An existing server object is kept on a repeated call.
void TDataEngine::Initialize(std::string_view LockFile, const TServerSettings &Server) {
    // The engine runs on no system of the 9x family.
    FIsWindows95 = false;
    FLockFileName = LockFile;

    if (FLargeFileSupport) {
        FMaximumFileSize = 128000000000LL;
        FMaximumNumRecords = 1000000000;
        FFileLockByte = INT64_MAX;
    } else {
        // The top lock byte is the largest unsigned 32-bit value, and record locks reach down
        // 200000000 from it to 4094967295, still above the 4000000000 bytes a file may hold.
        // Raising either limit must keep that gap, or locks would fall on file data.
        FMaximumFileSize = 4000000000LL;
        FMaximumNumRecords = 200000000;
        FFileLockByte = 4294967295LL;
    }
    FRecordLockByte = FFileLockByte;

    FFileLockRange = 65535;
    FTransLockRange = 4096;
    FReadLockRange = 65535;
    FWriteLockRange = 65535;
    FTransWriteLockRange = 4096 * FWriteLockRange;
    FRecordLockRange = FMaximumNumRecords;
    // Each start is the previous start less the previous range. Without large files: 4294967295 -
    // 65535 = 4294901760 here, then 4294901760 - 4096 = 4294897664 for the read locks. Write and
    // transaction write locks share the read locks' start.
    FTransLockByte = FFileLockByte - FFileLockRange;
    FReadLockByte = FTransLockByte - FTransLockRange;
    FWriteLockByte = FReadLockByte;
    FTransWriteLockByte = FReadLockByte;
    FSemaphoreLockByte = FRecordLockByte - FRecordLockRange;
    FSemaphoreLockRange = 1024;

    LoadFunctionDefinitions();

    if (FIsServer && !FServer) {
        if (!FServerFactory)
            throw std::logic_error("The engine runs as a server but no server layer is installed");
        FServer = FServerFactory(Server);
    }
    // Set last, so a first call that throws while loading functions or making the server leaves
    // the engine uninitialized.
    FInitialized = true;
}

// The server object goes before the file lists are emptied. Sessions and locales are kept; the
// destructor frees those separately.
void TDataEngine::Reset() {
    FreeFunctionDefinitions();
    FServer.reset();
    FreePhysicalFiles();
    FreeMemoryFiles();
    FInitialized = false;
}

void TDataEngine::StartAdminServer() {
    if (FServer)
        FServer->StartAdminServer();
}

void TDataEngine::StartMainServer() {
    if (FServer)
        FServer->StartMainServer();
}

// Text and digest change together here, because AcceptsSignatureDigest compares only the stored
// digest and never looks at the text.
void TDataEngine::SetSignature(std::string_view Value) {
    FSignature = Value;
    FSignatureDigest = MD5DigestOfString(FSignature);
}

bool TDataEngine::AcceptsSignatureDigest(const TMD5Digest &Digest) const {
    return Digest == FSignatureDigest || Digest == MD5DigestOfString(DefaultEngineSignature);
}

// The bound equals the number of texts in VersionToStr; a new version needs both changed. Byte 6
// gives "4.00", byte 7 is invalid and gives an empty string.
bool TDataEngine::ValidVersion(uint8_t VersionByte) {
    return VersionByte < 7;
}

std::string TDataEngine::VersionToStr(uint8_t VersionByte) {
    static const char *const texts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
    return VersionByte < 7 ? texts[VersionByte] : "";
}

uint16_t TDataEngine::RandomLockSlot() {
    // A generator per thread: every read lock picks a slot, and the
    // sessions of a server must not queue on one generator for it.
    thread_local std::mt19937 random{std::random_device{}()};
    // Both bounds are inclusive, so slot 0 and slot 65535 are never returned.
    return static_cast<uint16_t>(std::uniform_int_distribution<int>(1, 65534)(random));
}

// Errors ---------------------------------------------------------------------

void TDataEngine::RaiseError(uint16_t ErrorCode, const TEngineErrorContext &Context) {
    TDataEngine::RaiseError(TakeErrorRecord(ErrorCode, Context));
}

void TDataEngine::RaiseError(const TEngineErrorRecord &Record) {
    // Stored before the throw, so that a handler can already query LastError. The identity ties
    // the record to this engine.
    TheThreadLastError = {FErrorIdentity, Record};
    throw EDUVUZOEngineError(Record);
}

void TDataEngine::RaiseError(uint16_t ErrorCode, std::string_view ErrorRemoteName, std::string_view ErrorUserName,
                             std::string_view ErrorDatabaseName, std::string_view ErrorTableName,
                             std::string_view ErrorFieldName, std::string_view ErrorIndexName,
                             std::string_view ErrorMessage, std::string_view ErrorProcedureName,
                             std::string_view ErrorScheduledEventName, uint32_t ErrorLine, uint32_t ErrorColumn) {
    // The views are copied into strings because the record outlives the caller's arguments.
    RaiseError(ErrorCode, TEngineErrorContext{std::string(ErrorRemoteName), std::string(ErrorUserName),
                                              std::string(ErrorDatabaseName), std::string(ErrorTableName),
                                              std::string(ErrorFieldName), std::string(ErrorIndexName),
                                              std::string(ErrorMessage), std::string(ErrorProcedureName),
                                              std::string(ErrorScheduledEventName), ErrorLine, ErrorColumn});
}

std::string TDataEngine::GetErrorString(uint16_t ErrorCode) {
    // The code selects the text while the names filled in come from this thread's last error, even
    // if that error had another code. With no last error the context is empty.
    return FormatEngineErrorText(ErrorCode, LastError());
}

std::string TDataEngine::TranslateErrorConstant(uint16_t Value) {
    return EngineErrorConstantName(Value);
}

uint16_t TDataEngine::ConvertExceptionToCode(const std::exception &E) {
    // The pointer form of the cast yields nullptr for a foreign exception instead of throwing, so
    // every other type falls through to the unknown code.
    if (auto *engine = dynamic_cast<const EDUVUZOEngineError *>(&E))
        return engine->ErrorCode();
    return DUVUZO_OSUNKNOWN;
}

uint32_t TDataEngine::OSError() {
    // Copied first, since any later library call may overwrite errno.
    int number = errno;
    SetPendingOSErrorNumber(number);
    return OsErrorToEngineError(number);
}

void TDataEngine::SetOSErrorNumber(int32_t Value) {
    SetPendingOSErrorNumber(Value);
}
void TDataEngine::SetSocketErrorNumber(int32_t Value) {
    SetPendingSocketErrorNumber(Value);
}
int32_t TDataEngine::OSErrorNumber() const {
    return PendingOSErrorNumber();
}
int32_t TDataEngine::SocketErrorNumber() const {
    return PendingSocketErrorNumber();
}

TEngineErrorRecord TDataEngine::LastError() {
    // A record left by another engine on this thread has a different identity and reads as an
    // empty record.
    return TheThreadLastError.Engine == FErrorIdentity ? TheThreadLastError.Record : TEngineErrorRecord{};
}

void TDataEngine::ClearLastError() {
    if (TheThreadLastError.Engine == FErrorIdentity)
        TheThreadLastError = {};
}

// Encryption -----------------------------------------------------------------

void TDataEngine::SetCryptoInitCallback(TCallbackClientData ClientData, TCryptoInitCallback Callback) {
    // An empty Callback restores the built-in cipher. The four cipher callbacks are chosen
    // independently, so an init callback that makes its own kind of data needs matching block and
    // reset callbacks; the built-in ones read the data as a TBlowfishContext.
    FCryptoInitCallback = {ClientData, std::move(Callback)};
}

void TDataEngine::SetEncryptBlockCallback(TCallbackClientData ClientData, TCryptoBlockCallback Callback) {
    FEncryptBlockCallback = {ClientData, std::move(Callback)};
}

void TDataEngine::SetDecryptBlockCallback(TCallbackClientData ClientData, TCryptoBlockCallback Callback) {
    FDecryptBlockCallback = {ClientData, std::move(Callback)};
}

void TDataEngine::SetCryptoResetCallback(TCallbackClientData ClientData, TCryptoResetCallback Callback) {
    FCryptoResetCallback = {ClientData, std::move(Callback)};
}

void TDataEngine::CryptoInit(const void *Key, uint32_t KeyLen, void *&OutData, uint32_t &OutDataBytes) {
    if (FCryptoInitCallback) {
        FCryptoInitCallback.Function(FCryptoInitCallback.ClientData, Key, KeyLen, OutData, OutDataBytes);
        return;
    }
    // Checked before allocating, so a refusal leaves the outputs untouched. Only the built-in
    // cipher checks this; an installed callback receives the key as it is.
    if (Key == nullptr || KeyLen == 0)
        throw std::invalid_argument("An empty key cannot key the cipher");
    auto *context = static_cast<TBlowfishContext *>(std::malloc(sizeof(TBlowfishContext)));
    if (context == nullptr)
        throw std::bad_alloc();
    BlowfishInit(*context, Key, KeyLen);
    OutData = context;
    OutDataBytes = sizeof(TBlowfishContext);
}

void TDataEngine::CryptoFree(void *&Data) {
    rtl::FreeMemAndNil(Data);
}

// Handles exactly one 8-byte block in place. The built-in cipher carries the chain in Data, so
// blocks must be passed in order, and one context cannot serve two interleaved streams.
void TDataEngine::EncryptBlock(void *Data, void *BlockBuffer) {
    if (FEncryptBlockCallback)
        FEncryptBlockCallback.Function(FEncryptBlockCallback.ClientData, Data, BlockBuffer);
    else
        BlowfishEncryptCBC(*static_cast<TBlowfishContext *>(Data), BlockBuffer, BlockBuffer);
}

void TDataEngine::DecryptBlock(void *Data, void *BlockBuffer) {
    if (FDecryptBlockCallback)
        FDecryptBlockCallback.Function(FDecryptBlockCallback.ClientData, Data, BlockBuffer);
    else
        BlowfishDecryptCBC(*static_cast<TBlowfishContext *>(Data), BlockBuffer, BlockBuffer);
}

void TDataEngine::CryptoReset(void *Data) {
    if (FCryptoResetCallback)
        FCryptoResetCallback.Function(FCryptoResetCallback.ClientData, Data);
    else
        BlowfishResetChain(*static_cast<TBlowfishContext *>(Data));
}

void TDataEngine::Encrypt(void *Data, void *Buffer, uint32_t BufferSize) {
    ChainReset reset(*this, Data);
    auto *bytes = static_cast<uint8_t *>(Buffer);
    // Subtracting cannot wrap, as offset never passes BufferSize, whereas offset + 8 could
    // overflow near 4 GB. For 20 bytes the offsets are 0 and 8 and the last 4 bytes stay as they
    // are; below 8 bytes no block is touched.
    for (uint32_t offset = 0; BufferSize - offset >= 8; offset += 8)
        EncryptBlock(Data, bytes + offset);
}

void TDataEngine::Decrypt(void *Data, void *Buffer, uint32_t BufferSize) {
    ChainReset reset(*this, Data);
    auto *bytes = static_cast<uint8_t *>(Buffer);
    // Must walk the same blocks as Encrypt, leaving the same tail alone, or the data would not
    // come back.
    for (uint32_t offset = 0; BufferSize - offset >= 8; offset += 8)
        DecryptBlock(Data, bytes + offset);
}

void TDataEngine::SetCompressCallback(TCallbackClientData ClientData, TCompressCallback Callback) {
    FCompressCallback = {ClientData, std::move(Callback)};
}

void TDataEngine::SetDecompressCallback(TCallbackClientData ClientData, TDecompressCallback Callback) {
    FDecompressCallback = {ClientData, std::move(Callback)};
}

// Files and sessions ---------------------------------------------------

void TDataEngine::FreePhysicalFiles() {
    // Release the list's references last to first; a base file that an
    // engine file still holds lives on until that file lets it go.
    std::lock_guard guard(FPhysicalFileListSection);
    while (!FPhysicalFileList.empty())
        FPhysicalFileList.pop_back();
}

void TDataEngine::FreeMemoryFiles() {
    // The section stays held while the references are dropped, unlike the session routines, which
    // release theirs first.
    std::lock_guard guard(FMemoryFileListSection);
    while (!FMemoryFileList.empty())
        FMemoryFileList.pop_back();
}

TSafeObject *TDataEngine::AddDataSession(std::unique_ptr<TSafeObject> Value) {
    std::lock_guard guard(FDataSessionSection);
    FDataSessionList.push_back(std::move(Value));
    // The pointer addresses the session itself, not the list slot, so it stays valid when the list
    // grows. It is the handle for CloseDataSession.
    return FDataSessionList.back().get();
}

void TDataEngine::CloseDataSession(TSafeObject *Value) {
    // Declared outside the locked block so that the session is destroyed after the section is
    // released; its closing code then never runs with the list locked.
    std::unique_ptr<TSafeObject> closing;
    {
        std::lock_guard guard(FDataSessionSection);
        // Value is only compared, never dereferenced, so nullptr or a session already removed
        // simply finds no match.
        auto it = std::find_if(FDataSessionList.begin(), FDataSessionList.end(),
                               [&](const auto &s) { return s.get() == Value; });
        if (it == FDataSessionList.end())
            return;
        closing = std::move(*it);
        FDataSessionList.erase(it);
    }
}

void TDataEngine::FreeDataSessions() {
    // Last to first, each taken off the list before it goes: a session that
    // looks at the list while it closes finds only the live ones.
    for (;;) {
        std::unique_ptr<TSafeObject> closing;
        {
            std::lock_guard guard(FDataSessionSection);
            // Tested anew on each pass, so a session added while another closes is freed too.
            if (FDataSessionList.empty())
                return;
            closing = std::move(FDataSessionList.back());
            FDataSessionList.pop_back();
        }
    }
}

// A snapshot: the number may be out of date once the section is released.
size_t TDataEngine::DataSessionCount() {
    std::lock_guard guard(FDataSessionSection);
    return FDataSessionList.size();
}

} // namespace engine
