// Engine errors: the 16-bit codes with their constant names and texts, and the
// exception that carries one error's details out of the engine.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace engine {

// The names, line and column of an error, as the code that raises it knows
// them. Fill only what applies: RaiseError(DUVUZO_TABLEOPEN, {.TableName = "x"})
// (the empty braces keep g++ quiet about the fields left out).
struct TEngineErrorContext {
    std::string RemoteName{};
    std::string UserName{};
    std::string DatabaseName{};
    std::string TableName{};
    std::string FieldName{};
    std::string IndexName{};
    std::string Message{};
    std::string ProcedureName{};
    std::string EventName{};
    uint32_t Line = 0;
    uint32_t Column = 0;
};

// One error as recorded: the code, the operating-system and socket error
// numbers that led to it, and its context.
struct TEngineErrorRecord {
    uint16_t ErrorNumber = 0;
    int32_t OSErrorNumber = 0;
    int32_t SocketErrorNumber = 0;
    TEngineErrorContext Context{};
};

// Every engine failure reaches its user as this exception. Its message is
// "DUVUZO Engine Error # <code> <text>".
class EDUVUZOEngineError : public std::exception {
public:
    // Takes the details from the calling thread's last error as the
    // installed sink keeps it, else only the code.
    explicit EDUVUZOEngineError(uint16_t ErrorCode);
    explicit EDUVUZOEngineError(const TEngineErrorRecord &Record);

    const char *what() const noexcept override { return FMessage.c_str(); }
    const std::string &Message() const { return FMessage; }

    uint16_t ErrorCode() const { return FRecord.ErrorNumber; }
    int32_t OSErrorCode() const { return FRecord.OSErrorNumber; }
    int32_t SocketErrorCode() const { return FRecord.SocketErrorNumber; }
    const std::string &ErrorRemoteName() const { return FRecord.Context.RemoteName; }
    const std::string &ErrorUserName() const { return FRecord.Context.UserName; }
    const std::string &ErrorDatabaseName() const { return FRecord.Context.DatabaseName; }
    const std::string &ErrorTableName() const { return FRecord.Context.TableName; }
    const std::string &ErrorFieldName() const { return FRecord.Context.FieldName; }
    const std::string &ErrorIndexName() const { return FRecord.Context.IndexName; }
    const std::string &ErrorMessage() const { return FRecord.Context.Message; }
    const std::string &ErrorProcedureName() const { return FRecord.Context.ProcedureName; }
    const std::string &ErrorEventName() const { return FRecord.Context.EventName; }
    uint32_t ErrorLine() const { return FRecord.Context.Line; }
    uint32_t ErrorColumn() const { return FRecord.Context.Column; }
    const TEngineErrorRecord &Record() const { return FRecord; }

private:
    void BuildMessage();

    TEngineErrorRecord FRecord;
    std::string FMessage;
};

// Where raised engine errors go. The engine object installs itself as the
// process's sink when it is registered, so that it keeps each thread's last
// error; code below the engine object raises without knowing whether one is.
class TEngineErrorSink {
public:
    virtual ~TEngineErrorSink() = default;
    // Keeps Record as the calling thread's last error and throws it as an
    // EDUVUZOEngineError.
    [[noreturn]] virtual void RaiseError(const TEngineErrorRecord &Record) = 0;
    // The calling thread's last error raised through this sink.
    virtual TEngineErrorRecord LastError() = 0;
};

// Installs the sink (nullptr: none). Only the engine object's registration
// calls it.
void SetEngineErrorSink(TEngineErrorSink *Sink);
TEngineErrorSink *EngineErrorSink();

// The one way to raise an engine error: a record of the code and context
// with the calling thread's pending OS and socket numbers (which it clears),
// handed to the installed sink, or thrown as it is when there is none.
[[noreturn]] void RaiseEngineError(uint16_t ErrorCode, const TEngineErrorContext &Context);
// Raises the error of a code with the details of the calling thread's last
// error (see the overload above to raise one with details of its own).
[[noreturn]] void RaiseEngineError(uint16_t ErrorCode);

// The record RaiseEngineError raises: the code and context with the calling
// thread's pending OS and socket numbers, which it clears.
TEngineErrorRecord TakeErrorRecord(uint16_t ErrorCode, const TEngineErrorContext &Context);

// The OS and socket error numbers that the calling thread's next raised
// error carries. A failing OS call or socket notes its number here.
void SetPendingOSErrorNumber(int32_t Value);
void SetPendingSocketErrorNumber(int32_t Value);
int32_t PendingOSErrorNumber();
int32_t PendingSocketErrorNumber();

// Longest error text handed out, in characters (a 255-byte buffer with its
// terminator).
inline constexpr size_t MaxErrorStringLength = 254;

// The text of a code filled from a record, at most MaxErrorStringLength
// characters; "An unknown error occurred" for a code without a text.
std::string FormatEngineErrorText(uint16_t ErrorCode, const TEngineErrorRecord &Record);

// The constant name of a code ("DUVUZO_BOF"), empty for a code without one.
std::string EngineErrorConstantName(uint16_t ErrorCode);

// Maps an operating-system error number (errno) onto an engine code:
// missing 11010, too many files 11012, access or sharing 11013, bad handle
// 11014, memory 11016, device 11023, other device 11025, anything else 11047.
uint16_t OsErrorToEngineError(int OSError);

// Error codes.
inline constexpr uint16_t DUVUZO_NONE = 0;
inline constexpr uint16_t DUVUZO_BOF = 8705;
inline constexpr uint16_t DUVUZO_EOF = 8706;
inline constexpr uint16_t DUVUZO_KEYORRECDELETED = 8708;
inline constexpr uint16_t DUVUZO_NOCURRREC = 8709;
inline constexpr uint16_t DUVUZO_RECNOTFOUND = 8710;
inline constexpr uint16_t DUVUZO_ENDOFBLOB = 8711;
inline constexpr uint16_t DUVUZO_HEADERCORRUPT = 8961;
inline constexpr uint16_t DUVUZO_FILECORRUPT = 8962;
inline constexpr uint16_t DUVUZO_MEMOCORRUPT = 8963;
inline constexpr uint16_t DUVUZO_INDEXCORRUPT = 8965;
inline constexpr uint16_t DUVUZO_READERR = 9217;
inline constexpr uint16_t DUVUZO_WRITEERR = 9218;
inline constexpr uint16_t DUVUZO_RECTOOBIG = 9477;
inline constexpr uint16_t DUVUZO_TABLEFULL = 9479;
inline constexpr uint16_t DUVUZO_DATABASEFULL = 9480;
inline constexpr uint16_t DUVUZO_INTERNALLIMIT = 9482;
inline constexpr uint16_t DUVUZO_INDEXLIMIT = 9487;
inline constexpr uint16_t DUVUZO_FLDLIMIT = 9492;
inline constexpr uint16_t DUVUZO_OPENBLOBLIMIT = 9494;
inline constexpr uint16_t DUVUZO_BLOBLIMIT = 9498;
inline constexpr uint16_t DUVUZO_KEYVIOL = 9729;
inline constexpr uint16_t DUVUZO_MINVALERR = 9730;
inline constexpr uint16_t DUVUZO_MAXVALERR = 9731;
inline constexpr uint16_t DUVUZO_REQDERR = 9732;
inline constexpr uint16_t DUVUZO_OUTOFRANGE = 9985;
inline constexpr uint16_t DUVUZO_PRIMARYKEYREDEFINE = 9993;
inline constexpr uint16_t DUVUZO_INVALIDBLOBOFFSET = 9998;
inline constexpr uint16_t DUVUZO_INVALIDFLDTYPE = 10000;
inline constexpr uint16_t DUVUZO_INVALIDVCHKSTRUCT = 10006;
inline constexpr uint16_t DUVUZO_INDEXNAMEREQUIRED = 10010;
inline constexpr uint16_t DUVUZO_INVALIDPASSWORD = 10015;
inline constexpr uint16_t DUVUZO_INVALIDINDEXNAME = 10022;
inline constexpr uint16_t DUVUZO_INVALIDIDXDESC = 10023;
inline constexpr uint16_t DUVUZO_INVALIDKEY = 10026;
inline constexpr uint16_t DUVUZO_INDEXEXISTS = 10027;
inline constexpr uint16_t DUVUZO_INVALIDBLOBLEN = 10029;
inline constexpr uint16_t DUVUZO_INVALIDBLOBHANDLE = 10030;
inline constexpr uint16_t DUVUZO_TABLEOPEN = 10031;
inline constexpr uint16_t DUVUZO_INVALIDFIELDNAME = 10038;
inline constexpr uint16_t DUVUZO_NOSUCHFILTER = 10050;
inline constexpr uint16_t DUVUZO_INVALIDFILTER = 10051;
inline constexpr uint16_t DUVUZO_LOCKREADLOCK = 10221;
inline constexpr uint16_t DUVUZO_LOCKREADUNLOCK = 10222;
inline constexpr uint16_t DUVUZO_LOCKWRITELOCK = 10223;
inline constexpr uint16_t DUVUZO_LOCKWRITEUNLOCK = 10224;
inline constexpr uint16_t DUVUZO_READLOCK = 10225;
inline constexpr uint16_t DUVUZO_READUNLOCK = 10226;
inline constexpr uint16_t DUVUZO_WRITELOCK = 10227;
inline constexpr uint16_t DUVUZO_WRITEUNLOCK = 10228;
inline constexpr uint16_t DUVUZO_TRANSLOCK = 10229;
inline constexpr uint16_t DUVUZO_TRANSUNLOCK = 10230;
inline constexpr uint16_t DUVUZO_LOCKED = 10241;
inline constexpr uint16_t DUVUZO_UNLOCKFAILED = 10242;
inline constexpr uint16_t DUVUZO_NEEDEXCLACCESS = 10253;
inline constexpr uint16_t DUVUZO_RECLOCKFAILED = 10258;
inline constexpr uint16_t DUVUZO_NOTSUFFTABLERIGHTS = 10498;
inline constexpr uint16_t DUVUZO_NOTABLOB = 10753;
inline constexpr uint16_t DUVUZO_OSENOENT = 11010;
inline constexpr uint16_t DUVUZO_OSEMFILE = 11012;
inline constexpr uint16_t DUVUZO_OSEACCES = 11013;
inline constexpr uint16_t DUVUZO_OSEBADF = 11014;
inline constexpr uint16_t DUVUZO_OSENOMEM = 11016;
inline constexpr uint16_t DUVUZO_OSENODEV = 11023;
inline constexpr uint16_t DUVUZO_OSENOTSAM = 11025;
inline constexpr uint16_t DUVUZO_OSUNKNOWN = 11047;
inline constexpr uint16_t DUVUZO_REMOTECOMMLOST = 11276;
inline constexpr uint16_t DUVUZO_REMOTEENCRYPTREQ = 11277;
inline constexpr uint16_t DUVUZO_REMOTEUNKNOWN = 11279;
inline constexpr uint16_t DUVUZO_REMOTECONNECT = 11280;
inline constexpr uint16_t DUVUZO_REMOTENOLOGIN = 11281;
inline constexpr uint16_t DUVUZO_REMOTEMAXCONNECT = 11282;
inline constexpr uint16_t DUVUZO_REMOTEADDRESSBLOCK = 11283;
inline constexpr uint16_t DUVUZO_REMOTECALLBACK = 11284;
inline constexpr uint16_t DUVUZO_REMOTECALLBACKERR = 11285;
inline constexpr uint16_t DUVUZO_REMOTEVERSION = 11286;
inline constexpr uint16_t DUVUZO_REMOTEINVLOGIN = 11287;
inline constexpr uint16_t DUVUZO_REMOTENOTAUTH = 11288;
inline constexpr uint16_t DUVUZO_REMOTENOTADMIN = 11289;
inline constexpr uint16_t DUVUZO_REMOTEINVUSER = 11290;
inline constexpr uint16_t DUVUZO_REMOTENOUSER = 11291;
inline constexpr uint16_t DUVUZO_REMOTEDUPUSER = 11292;
inline constexpr uint16_t DUVUZO_REMOTEINVDB = 11293;
inline constexpr uint16_t DUVUZO_REMOTENODB = 11294;
inline constexpr uint16_t DUVUZO_REMOTEDUPDB = 11295;
inline constexpr uint16_t DUVUZO_REMOTEINVDBUSER = 11296;
inline constexpr uint16_t DUVUZO_REMOTENODBUSER = 11297;
inline constexpr uint16_t DUVUZO_REMOTEDUPDBUSER = 11298;
inline constexpr uint16_t DUVUZO_REMOTEINVREQUEST = 11308;
inline constexpr uint16_t DUVUZO_IMPORTERROR = 11309;
inline constexpr uint16_t DUVUZO_EXPORTERROR = 11310;
inline constexpr uint16_t DUVUZO_LOADSTREAMERROR = 11312;
inline constexpr uint16_t DUVUZO_SAVESTREAMERROR = 11313;
inline constexpr uint16_t DUVUZO_TRIGGERERROR = 11314;
inline constexpr uint16_t DUVUZO_SQLPARSE = 11949;
inline constexpr uint16_t DUVUZO_SQLEXEC = 11950;
inline constexpr uint16_t DUVUZO_OLDVERSION = 12035;
inline constexpr uint16_t DUVUZO_BADSIGNATURE = 12036;
inline constexpr uint16_t DUVUZO_SEARCHCOLREQD = 12292;
inline constexpr uint16_t DUVUZO_TABLEEXISTS = 13060;
inline constexpr uint16_t DUVUZO_COMPRESS = 15001;
inline constexpr uint16_t DUVUZO_UNCOMPRESS = 15002;
inline constexpr uint16_t DUVUZO_CANNOTLOADLDDRV = 15878;

// Codes that have a text but no constant name (EngineErrorConstantName gives
// an empty name for them); these C++ names are our own.
inline constexpr uint16_t RemoteInvalidProcedureError = 11299;
inline constexpr uint16_t RemoteNoProcedureError = 11300;
inline constexpr uint16_t RemoteDuplicateProcedureError = 11301;
inline constexpr uint16_t RemoteInvalidProcedureUserError = 11302;
inline constexpr uint16_t RemoteNoProcedureUserError = 11303;
inline constexpr uint16_t RemoteDuplicateProcedureUserError = 11304;
inline constexpr uint16_t RemoteInvalidEventError = 11305;
inline constexpr uint16_t RemoteNoEventError = 11306;
inline constexpr uint16_t RemoteDuplicateEventError = 11307;

} // namespace engine
