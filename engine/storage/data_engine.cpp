#include "engine/storage/data_engine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "engine/storage/blowfish.h"
#include "engine/storage/os_layer.h"
#include "engine/storage/safe_object.h"

namespace engine {

namespace {

std::atomic<TDataEngine *> TheEngine{nullptr};

// Pending OS and socket error numbers, kept per thread so that one thread's
// failure never lands in another thread's exception.
thread_local int32_t PendingOSErrorNumber = 0;
thread_local int32_t PendingSocketErrorNumber = 0;

struct RequestName {
    uint16_t Code;
    const char *Name;
};

// Names of the remote request codes, sorted by code.
const RequestName RequestNames[] = {
    {0, "REQUEST_CONNECTPARAMS"},
    {1, "REQUEST_PING"},
    {10, "REQUEST_RECONNECT"},
    {20, "REQUEST_LOGIN"},
    {30, "REQUEST_LOGOUT"},
    {40, "REQUEST_SESSIONPARAMS"},
    {41, "REQUEST_DELALLMEMTABLES"},
    {50, "REQUEST_GETTABLENAMES"},
    {60, "REQUEST_OPENDATADIR"},
    {70, "REQUEST_CLOSEDATADIR"},
    {80, "REQUEST_ADDPASSWORD"},
    {90, "REQUEST_DELPASSWORD"},
    {100, "REQUEST_DELALLPASSWORDS"},
    {110, "REQUEST_STARTTRANS"},
    {120, "REQUEST_COMMITTRANS"},
    {130, "REQUEST_ROLLBACKTRANS"},
    {131, "REQUEST_BACKUP"},
    {132, "REQUEST_BACKUPINFO"},
    {133, "REQUEST_RESTORE"},
    {140, "REQUEST_CREATECURSOR"},
    {150, "REQUEST_OPENCURSOR"},
    {160, "REQUEST_CLOSECURSOR"},
    {170, "REQUEST_FREECURSOR"},
    {180, "REQUEST_SETINDEXNAME"},
    {190, "REQUEST_SETTOBEGIN"},
    {200, "REQUEST_SETTOEND"},
    {210, "REQUEST_SETTORECNO"},
    {220, "REQUEST_SETTOCURSOR"},
    {230, "REQUEST_GETCURRECORD"},
    {240, "REQUEST_CLONECURRECORD"},
    {250, "REQUEST_GETNEXTRECORD"},
    {260, "REQUEST_GETPRIORRECORD"},
    {270, "REQUEST_APPENDRECORD"},
    {280, "REQUEST_MODIFYRECORD"},
    {290, "REQUEST_DELETERECORD"},
    {300, "REQUEST_CANCELRECORD"},
    {310, "REQUEST_FLUSHBUFFERS"},
    {320, "REQUEST_FLUSHOSBUFFERS"},
    {330, "REQUEST_REFRESH"},
    {340, "REQUEST_SETTOBOOKMARK"},
    {350, "REQUEST_FIND"},
    {360, "REQUEST_LOCATE"},
    {370, "REQUEST_SETRANGE"},
    {380, "REQUEST_RESETRANGE"},
    {390, "REQUEST_LOCKTABLE"},
    {400, "REQUEST_UNLOCKTABLE"},
    {410, "REQUEST_UNLOCKRECORD"},
    {420, "REQUEST_LOCKSEMAPHORE"},
    {430, "REQUEST_UNLOCKSEMAPHORE"},
    {440, "REQUEST_GETDATAHEADER"},
    {450, "REQUEST_TABLEEXISTS"},
    {451, "REQUEST_TABLESIZE"},
    {470, "REQUEST_CREATETABLE"},
    {480, "REQUEST_ALTERTABLE"},
    {490, "REQUEST_REPAIRTABLE"},
    {500, "REQUEST_UPGRADETABLE"},
    {510, "REQUEST_EMPTYTABLE"},
    {520, "REQUEST_DELETETABLE"},
    {530, "REQUEST_RENAMETABLE"},
    {540, "REQUEST_OPTIMIZETABLE"},
    {550, "REQUEST_COPYTABLE"},
    {560, "REQUEST_IMPORTTABLE"},
    {570, "REQUEST_EXPORTTABLE"},
    {580, "REQUEST_LOADFROMSTREAM"},
    {590, "REQUEST_SAVETOSTREAM"},
    {600, "REQUEST_ADDPRIMARYINDEX"},
    {610, "REQUEST_ADDSECONDARYINDEX"},
    {620, "REQUEST_DELETEINDEX"},
    {630, "REQUEST_DELETEALLINDEXES"},
    {640, "REQUEST_OPENBLOB"},
    {650, "REQUEST_FREEBLOB"},
    {660, "REQUEST_FREEALLBLOBS"},
    {670, "REQUEST_GETBLOB"},
    {680, "REQUEST_PUTBLOB"},
    {690, "REQUEST_TRUNCATEBLOB"},
    {700, "REQUEST_GETBLOBSIZE"},
    {710, "REQUEST_TEXTINDEXPARAMS"},
    {720, "REQUEST_ADDEXPRFILTER"},
    {730, "REQUEST_ADDCALLBACKFILTER"},
    {740, "REQUEST_DROPFILTER"},
    {750, "REQUEST_ACTIVATEFILTER"},
    {760, "REQUEST_DEACTIVATEFILTER"},
    {770, "REQUEST_GETFILTEROPTIMIZELEVEL"},
    {780, "REQUEST_CALLBACKRESPONSE"},
    {790, "REQUEST_CREATESTMT"},
    {800, "REQUEST_PREPARESTMT"},
    {810, "REQUEST_EXECUTESTMT"},
    {820, "REQUEST_FREESTMT"},
    {830, "REQUEST_SAVERESULT"},
    {850, "REQUEST_GETUSERNAMES"},
    {860, "REQUEST_ADDUSER"},
    {870, "REQUEST_MODIFYUSER"},
    {880, "REQUEST_DELETEUSER"},
    {890, "REQUEST_GETUSER"},
    {900, "REQUEST_GETDBNAMES"},
    {901, "REQUEST_GETPROCNAMES"},
    {910, "REQUEST_ADDDB"},
    {911, "REQUEST_ADDPROC"},
    {920, "REQUEST_MODIFYDB"},
    {921, "REQUEST_MODIFYPROC"},
    {930, "REQUEST_DELETEDB"},
    {931, "REQUEST_DELETEPROC"},
    {940, "REQUEST_GETDB"},
    {941, "REQUEST_GETPROC"},
    {950, "REQUEST_GETDBUSERNAMES"},
    {951, "REQUEST_GETPROCUSERNAMES"},
    {960, "REQUEST_ADDDBUSER"},
    {961, "REQUEST_ADDPROCUSER"},
    {970, "REQUEST_MODIFYDBUSER"},
    {971, "REQUEST_MODIFYPROCUSER"},
    {980, "REQUEST_DELETEDBUSER"},
    {981, "REQUEST_DELETEPROCUSER"},
    {990, "REQUEST_GETDBUSER"},
    {991, "REQUEST_GETPROCUSER"},
    {1000, "REQUEST_GETEVENTNAMES"},
    {1010, "REQUEST_ADDEVENT"},
    {1020, "REQUEST_MODIFYEVENT"},
    {1030, "REQUEST_DELETEEVENT"},
    {1040, "REQUEST_GETEVENT"},
    {1050, "REQUEST_MODIFYCONFIG"},
    {1060, "REQUEST_GETCONFIG"},
    {1070, "REQUEST_GETLOGCOUNT"},
    {1080, "REQUEST_GETLOGRECORD"},
    {1090, "REQUEST_GETSERVERNAME"},
    {1100, "REQUEST_GETSERVERDESC"},
    {1110, "REQUEST_STARTSERVER"},
    {1120, "REQUEST_STOPSERVER"},
    {1130, "REQUEST_GETUPTIME"},
    {1140, "REQUEST_GETMEMORYUSAGE"},
    {1150, "REQUEST_GETMAINPORT"},
    {1160, "REQUEST_GETADMINPORT"},
    {1170, "REQUEST_GETMAINADDRESS"},
    {1171, "REQUEST_GETMAINTHREADCACHESIZE"},
    {1180, "REQUEST_GETADMINADDRESS"},
    {1181, "REQUEST_GETADMINTHREADCACHESIZE"},
    {1190, "REQUEST_GETSESSIONS"},
    {1200, "REQUEST_GETCONNECTEDSESSIONS"},
    {1210, "REQUEST_GETSESSIONINFO"},
    {1220, "REQUEST_DISCONNECTSESSION"},
    {1230, "REQUEST_REMOVESESSION"},
    {1240, "REQUEST_GETDATETIME"},
    {1250, "REQUEST_GETUTCDATETIME"},
    {1251, "REQUEST_PROCEDURE"},
    {1270, "REQUEST_READNEXTRECORDBLOCK"},
    {1280, "REQUEST_READPRIORRECORDBLOCK"},
    {1290, "REQUEST_READFIRSTRECORDBLOCK"},
    {1300, "REQUEST_READLASTRECORDBLOCK"},
    {1310, "REQUEST_READABSOLUTERECORDBLOCK"},
    {1320, "REQUEST_READBOOKMARKRECORDBLOCK"},
    {1330, "REQUEST_REFRESHRECORDBLOCK"},
    {1340, "REQUEST_ADDRECORDBLOCK"},
    {1350, "REQUEST_UPDATERECORDBLOCK"},
    {1360, "REQUEST_DELETERECORDBLOCK"},
};

// Resets the crypto chain on every way out of Encrypt and Decrypt.
class ChainReset {
public:
    ChainReset(TDataEngine &engine, void *data) : FEngine(engine), FData(data) {}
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
    int FUncaught = std::uncaught_exceptions();
};

} // namespace

TDataEngine *GetDataEngine() {
    return TheEngine.load();
}

namespace {

std::string_view TrimName(std::string_view name) {
    while (!name.empty() && static_cast<unsigned char>(name.front()) <= ' ')
        name.remove_prefix(1);
    while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ')
        name.remove_suffix(1);
    return name;
}

template <typename T> int Compare(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

int CompareFileNames(std::string_view A, std::string_view B) {
    return OsCompareFileNames(TrimName(A), TrimName(B));
}
int CompareDataTableNames(std::string_view A, std::string_view B) {
    return OsCompareFileNames(TrimName(A), TrimName(B));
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
    if (!TheEngine.compare_exchange_strong(expected, Engine))
        throw std::logic_error("An engine component already exists");
}

void UnregisterDataEngine(TDataEngine *Engine) {
    TDataEngine *expected = Engine;
    TheEngine.compare_exchange_strong(expected, nullptr);
}

TDataEngine::TDataEngine() {
    SetSignature(DefaultEngineSignature);
    FRandom.seed(std::random_device{}());
}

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

void TDataEngine::Initialize(std::string_view LockFile, const TServerSettings &Server) {
    {
        std::lock_guard guard(FRandomSection);
        FRandom.seed(std::random_device{}());
    }
    // The engine runs on no system of the 9x family.
    FIsWindows95 = false;
    FLockFileName = LockFile;

    if (FLargeFileSupport) {
        FMaximumFileSize = 128000000000LL;
        FMaximumNumRecords = 1000000000;
        FFileLockByte = INT64_MAX;
    } else {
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
    FInitialized = true;
}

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

void TDataEngine::SetSignature(std::string_view Value) {
    FSignature = Value;
    FSignatureDigest = MD5DigestOfString(FSignature);
}

bool TDataEngine::AcceptsSignatureDigest(const TMD5Digest &Digest) const {
    return Digest == FSignatureDigest || Digest == MD5DigestOfString(DefaultEngineSignature);
}

bool TDataEngine::ValidVersion(uint8_t VersionByte) {
    return VersionByte < 7;
}

std::string TDataEngine::VersionToStr(uint8_t VersionByte) {
    static const char *const texts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
    return VersionByte < 7 ? texts[VersionByte] : "";
}

uint16_t TDataEngine::RandomLockSlot() {
    std::lock_guard guard(FRandomSection);
    return static_cast<uint16_t>(std::uniform_int_distribution<int>(1, 65534)(FRandom));
}

// Errors ---------------------------------------------------------------------

void TDataEngine::RaiseError(uint16_t ErrorCode, const TEngineErrorContext &Context) {
    TEngineErrorRecord record;
    record.ErrorNumber = ErrorCode;
    record.OSErrorNumber = PendingOSErrorNumber;
    record.SocketErrorNumber = PendingSocketErrorNumber;
    record.Context = Context;
    PendingOSErrorNumber = 0;
    PendingSocketErrorNumber = 0;
    // The exception is made from this thread's own record, so a concurrent
    // error of another thread cannot mix into it.
    std::lock_guard guard(FErrorSection);
    FLastError = record;
    throw EDUVUZOEngineError(record);
}

void TDataEngine::RaiseError(uint16_t ErrorCode, std::string_view ErrorRemoteName, std::string_view ErrorUserName,
                             std::string_view ErrorDatabaseName, std::string_view ErrorTableName,
                             std::string_view ErrorFieldName, std::string_view ErrorIndexName,
                             std::string_view ErrorMessage, std::string_view ErrorProcedureName,
                             std::string_view ErrorScheduledEventName, uint32_t ErrorLine, uint32_t ErrorColumn) {
    RaiseError(ErrorCode, TEngineErrorContext{std::string(ErrorRemoteName), std::string(ErrorUserName),
                                              std::string(ErrorDatabaseName), std::string(ErrorTableName),
                                              std::string(ErrorFieldName), std::string(ErrorIndexName),
                                              std::string(ErrorMessage), std::string(ErrorProcedureName),
                                              std::string(ErrorScheduledEventName), ErrorLine, ErrorColumn});
}

std::string TDataEngine::GetErrorString(uint16_t ErrorCode) {
    return FormatEngineErrorText(ErrorCode, LastError());
}

std::string TDataEngine::TranslateErrorConstant(uint16_t Value) {
    return EngineErrorConstantName(Value);
}

std::string TDataEngine::TranslateRequestConstant(uint16_t Value) {
    auto end = std::end(RequestNames);
    auto it = std::lower_bound(std::begin(RequestNames), end, Value,
                               [](const RequestName &r, uint16_t v) { return r.Code < v; });
    return it != end && it->Code == Value ? it->Name : "";
}

uint16_t TDataEngine::ConvertExceptionToCode(const std::exception &E) {
    if (auto *engine = dynamic_cast<const EDUVUZOEngineError *>(&E))
        return engine->ErrorCode();
    return DUVUZO_OSUNKNOWN;
}

uint32_t TDataEngine::OSError() {
    int number = errno;
    PendingOSErrorNumber = number;
    return OsErrorToEngineError(number);
}

void TDataEngine::SetOSErrorNumber(int32_t Value) {
    PendingOSErrorNumber = Value;
}
void TDataEngine::SetSocketErrorNumber(int32_t Value) {
    PendingSocketErrorNumber = Value;
}
int32_t TDataEngine::OSErrorNumber() const {
    return PendingOSErrorNumber;
}
int32_t TDataEngine::SocketErrorNumber() const {
    return PendingSocketErrorNumber;
}

TEngineErrorRecord TDataEngine::LastError() {
    std::lock_guard guard(FErrorSection);
    return FLastError;
}

void TDataEngine::ClearLastError() {
    std::lock_guard guard(FErrorSection);
    FLastError = {};
}

// Encryption -----------------------------------------------------------------

void TDataEngine::SetCryptoInitCallback(TCallbackClientData ClientData, TCryptoInitCallback Callback) {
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
    std::free(Data);
    Data = nullptr;
}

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
    for (uint32_t offset = 0; BufferSize - offset >= 8; offset += 8)
        EncryptBlock(Data, bytes + offset);
}

void TDataEngine::Decrypt(void *Data, void *Buffer, uint32_t BufferSize) {
    ChainReset reset(*this, Data);
    auto *bytes = static_cast<uint8_t *>(Buffer);
    for (uint32_t offset = 0; BufferSize - offset >= 8; offset += 8)
        DecryptBlock(Data, bytes + offset);
}

void TDataEngine::SetCompressCallback(TCallbackClientData ClientData, TCompressCallback Callback) {
    FCompressCallback = {ClientData, std::move(Callback)};
}

void TDataEngine::SetDecompressCallback(TCallbackClientData ClientData, TDecompressCallback Callback) {
    FDecompressCallback = {ClientData, std::move(Callback)};
}

void TDataEngine::SetTextIndexFilterCallback(TCallbackClientData ClientData, TTextIndexFilterCallback Callback) {
    FTextIndexFilterCallback = {ClientData, std::move(Callback)};
}

void TDataEngine::SetTextIndexTokenFilterCallback(TCallbackClientData ClientData,
                                                  TTextIndexTokenFilterCallback Callback) {
    FTextIndexTokenFilterCallback = {ClientData, std::move(Callback)};
}

void TDataEngine::SetTriggerCallback(TCallbackClientData ClientData, TTriggerCallback Callback) {
    FTriggerCallback = {ClientData, std::move(Callback)};
}

void TDataEngine::SetErrorCallback(TCallbackClientData ClientData, TErrorCallback Callback) {
    FErrorCallback = {ClientData, std::move(Callback)};
}

// Files, sessions, functions ---------------------------------------------------

void TDataEngine::FreePhysicalFiles() {
    // Release the list's references last to first; a base file that an
    // engine file still holds lives on until that file lets it go.
    std::lock_guard guard(FPhysicalFileListSection);
    while (!FPhysicalFileList.empty())
        FPhysicalFileList.pop_back();
}

void TDataEngine::FreeMemoryFiles() {
    std::lock_guard guard(FMemoryFileListSection);
    while (!FMemoryFileList.empty())
        FMemoryFileList.pop_back();
}

TSafeObject *TDataEngine::AddDataSession(std::unique_ptr<TSafeObject> Value) {
    std::lock_guard guard(FDataSessionSection);
    FDataSessionList.push_back(std::move(Value));
    return FDataSessionList.back().get();
}

void TDataEngine::CloseDataSession(TSafeObject *Value) {
    std::unique_ptr<TSafeObject> closing;
    {
        std::lock_guard guard(FDataSessionSection);
        auto it = std::find_if(FDataSessionList.begin(), FDataSessionList.end(),
                               [&](const auto &s) { return s.get() == Value; });
        if (it == FDataSessionList.end())
            return;
        closing = std::move(*it);
        FDataSessionList.erase(it);
    }
}

void TDataEngine::FreeDataSessions() {
    std::lock_guard guard(FDataSessionSection);
    while (!FDataSessionList.empty())
        FDataSessionList.pop_back();
}

size_t TDataEngine::DataSessionCount() {
    std::lock_guard guard(FDataSessionSection);
    return FDataSessionList.size();
}

void TDataEngine::LoadFunctionDefinitions() {
    if (OnLoadFunctionDefinitions)
        OnLoadFunctionDefinitions();
}

void TDataEngine::FreeFunctionDefinitions() {
    if (OnFreeFunctionDefinitions)
        OnFreeFunctionDefinitions();
}

} // namespace engine
