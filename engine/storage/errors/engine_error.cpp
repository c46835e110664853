/*
 * Turns an engine error code and the names around it into message text and throws it as an
 * exception. A sorted table maps a code to its text and to the record values that fill it. A
 * failing caller first stores the system or socket number for its thread, and RaiseEngineError
 * then moves both numbers into a record, shows that record to the installed sink and throws. The
 * sink pointer is shared by all threads, while the pending numbers belong to one thread, so they
 * must be set on the raising thread before the raise.
 */
#include "engine/storage/errors/engine_error.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <initializer_list>

namespace engine {

namespace {

// Which value of the record fills a placeholder, in the order of the text.
enum class P { Remote, User, Database, Table, Field, Index, Message, Procedure, Event, Line, Column, OSNumber };

// One row of the table. Values are matched to placeholders by position alone, so Args has to
// follow the order in the text: 9729 names the index before the table and therefore lists
// P::Index, then P::Table. Swapping them would still compile and would print the names in each
// other's place.
struct ErrorEntry {
    uint16_t Code;
    const char *Name; // nullptr: no constant name
    const char *Text; // nullptr: the unknown-error text
    // The list refers to an array that lives as long as the static table it was initialised with.
    // Copying a row copies the reference to that array, not the values.
    std::initializer_list<P> Args;
};

// Stands in for a code that has no row and for a row whose text is nullptr, such as 0 or 11284. It
// is returned without going through the placeholder loop, so it can hold no %s or %u.
const char UnknownErrorText[] = "An unknown error occurred";

// Sorted by code for the binary search below.
const ErrorEntry ErrorTable[] = {
    {0, "DUVUZO_NONE", nullptr, {}},
    {8705, "DUVUZO_BOF", "Beginning of table '%s' unexpectedly encountered", {P::Table}},
    {8706, "DUVUZO_EOF", "End of table '%s' unexpectedly encountered", {P::Table}},
    {8708,
     "DUVUZO_KEYORRECDELETED",
     "Record has been changed or deleted by another user, session, or table cursor in the table '%s'",
     {P::Table}},
    {8709, "DUVUZO_NOCURRREC", "No current record in the table '%s'", {P::Table}},
    {8710, "DUVUZO_RECNOTFOUND", "Record not found in the table '%s'", {P::Table}},
    {8711, "DUVUZO_ENDOFBLOB", "End of BLOB field in the table '%s' reached prematurely", {P::Table}},
    {8961, "DUVUZO_HEADERCORRUPT", "Header information corrupt in the table '%s'", {P::Table}},
    {8962, "DUVUZO_FILECORRUPT", "Data record buffers corrupt in the table '%s'", {P::Table}},
    {8963, "DUVUZO_MEMOCORRUPT", "BLOB block buffers corrupt in the table '%s'", {P::Table}},
    {8965, "DUVUZO_INDEXCORRUPT", "Index page buffers corrupt in the table '%s'", {P::Table}},
    {9217, "DUVUZO_READERR", "Error reading from the table or backup file '%s'", {P::Table}},
    {9218, "DUVUZO_WRITEERR", "Error writing to the table or backup file '%s'", {P::Table}},
    {9477, "DUVUZO_RECTOOBIG", "Maximum record size exceeded in the table '%s'", {P::Table}},
    {9479, "DUVUZO_TABLEFULL", "The table '%s' is full and cannot contain any more data", {P::Table}},
    {9480, "DUVUZO_DATABASEFULL", "The database '%s' is full and cannot contain any more tables", {P::Database}},
    {9482, "DUVUZO_INTERNALLIMIT", "Too many filters defined for the table '%s'", {P::Table}},
    {9487,
     "DUVUZO_INDEXLIMIT",
     "Maximum or minimum limits on the index page size, the number of indexes, or the number of fields in an index "
     "exceeded in the table '%s'",
     {P::Table}},
    {9492, "DUVUZO_FLDLIMIT", "Maximum or minimum limits on number of fields exceeded in the table '%s'", {P::Table}},
    {9494, "DUVUZO_OPENBLOBLIMIT", "Too many BLOBs opened in the table '%s'", {P::Table}},
    {9498,
     "DUVUZO_BLOBLIMIT",
     "Too many BLOB fields or invalid BLOB block size specified for the table '%s'",
     {P::Table}},
    {9729, "DUVUZO_KEYVIOL", "Duplicate key found in the index '%s' of the table '%s'", {P::Index, P::Table}},
    {9730,
     "DUVUZO_MINVALERR",
     "The value for the field '%s' in the table '%s' is below the minimum allowable value",
     {P::Field, P::Table}},
    {9731,
     "DUVUZO_MAXVALERR",
     "The value for the field '%s' in the table '%s' is above the maximum allowable value",
     {P::Field, P::Table}},
    {9732, "DUVUZO_REQDERR", "A value must be provided for the field '%s' in the table '%s'", {P::Field, P::Table}},
    {9985, "DUVUZO_OUTOFRANGE", "Invalid field number or name '%s' specified for the table '%s'", {P::Field, P::Table}},
    {9993,
     "DUVUZO_PRIMARYKEYREDEFINE",
     "A primary index is already defined for the table '%s' and cannot be added again",
     {P::Table}},
    {9998, "DUVUZO_INVALIDBLOBOFFSET", "Invalid BLOB offset into the table '%s' specified", {P::Table}},
    {10000,
     "DUVUZO_INVALIDFLDTYPE",
     "Invalid field definition specified for the field '%s' in the table '%s'",
     {P::Field, P::Table}},
    {10006,
     "DUVUZO_INVALIDVCHKSTRUCT",
     "Invalid default expression or min/max constraint specified for the field '%s' in the table '%s'",
     {P::Field, P::Table}},
    {10010,
     "DUVUZO_INDEXNAMEREQUIRED",
     "The secondary index name is missing or not specified for the table '%s'",
     {P::Table}},
    {10015, "DUVUZO_INVALIDPASSWORD", "Password provided for the table '%s' is invalid", {P::Table}},
    {10022,
     "DUVUZO_INVALIDINDEXNAME",
     "Invalid secondary index name '%s' specified for the table '%s'",
     {P::Index, P::Table}},
    {10023,
     "DUVUZO_INVALIDIDXDESC",
     "Invalid field number '%s' specified in the index '%s' for the table '%s'",
     {P::Field, P::Index, P::Table}},
    {10026,
     "DUVUZO_INVALIDKEY",
     "Invalid key size specified in the index '%s' for the table '%s'",
     {P::Index, P::Table}},
    {10027, "DUVUZO_INDEXEXISTS", "The secondary index '%s' already exists for the table '%s'", {P::Index, P::Table}},
    {10029, "DUVUZO_INVALIDBLOBLEN", "Invalid BLOB length in the table '%s'", {P::Table}},
    {10030, "DUVUZO_INVALIDBLOBHANDLE", "Invalid BLOB handle for the table '%s' specified", {P::Table}},
    {10031, "DUVUZO_TABLEOPEN", "The table '%s' is already in use", {P::Table}},
    {10038,
     "DUVUZO_INVALIDFIELDNAME",
     "Invalid or duplicate field name '%s' specified for the table '%s'",
     {P::Field, P::Table}},
    {10050, "DUVUZO_NOSUCHFILTER", "Invalid filter handle specified for the table '%s'", {P::Table}},
    {10051,
     "DUVUZO_INVALIDFILTER",
     "Filter error for the table '%s' - %s at line %u, column %u",
     {P::Table, P::Message, P::Line, P::Column}},
    {10221, "DUVUZO_LOCKREADLOCK", "Cannot read lock the lock file for the database '%s'", {P::Database}},
    {10222, "DUVUZO_LOCKREADUNLOCK", "Cannot read unlock the lock file for the database '%s'", {P::Database}},
    {10223, "DUVUZO_LOCKWRITELOCK", "Cannot write lock the lock file for the database '%s'", {P::Database}},
    {10224, "DUVUZO_LOCKWRITEUNLOCK", "Cannot write unlock the lock file for the database '%s'", {P::Database}},
    {10225, "DUVUZO_READLOCK", "Cannot read lock the table '%s'", {P::Table}},
    {10226, "DUVUZO_READUNLOCK", "Cannot read unlock the table '%s'", {P::Table}},
    {10227, "DUVUZO_WRITELOCK", "Cannot write lock the table '%s'", {P::Table}},
    {10228, "DUVUZO_WRITEUNLOCK", "Cannot write unlock the table '%s'", {P::Table}},
    {10229, "DUVUZO_TRANSLOCK", "Transaction cannot lock the database '%s'", {P::Database}},
    {10230, "DUVUZO_TRANSUNLOCK", "Transaction cannot unlock the database '%s'", {P::Database}},
    {10241, "DUVUZO_LOCKED", "Cannot lock the table '%s'", {P::Table}},
    {10242, "DUVUZO_UNLOCKFAILED", "Cannot unlock the table or record in the table '%s'", {P::Table}},
    {10253, "DUVUZO_NEEDEXCLACCESS", "The table '%s' must be opened exclusively", {P::Table}},
    {10258, "DUVUZO_RECLOCKFAILED", "Cannot lock record in the table '%s'", {P::Table}},
    {10498, "DUVUZO_NOTSUFFTABLERIGHTS", "Insufficient rights to the table '%s', a password is required", {P::Table}},
    {10753, "DUVUZO_NOTABLOB", "Invalid BLOB field '%s' specified for the table '%s'", {P::Field, P::Table}},
    {11010, "DUVUZO_OSENOENT", "Table or backup file '%s' does not exist", {P::Table}},
    {11012,
     "DUVUZO_OSEMFILE",
     "Too many operating system files open while attempting to open the table '%s'",
     {P::Table}},
    {11013, "DUVUZO_OSEACCES", "Access denied to table or backup file '%s'", {P::Table}},
    {11014, "DUVUZO_OSEBADF", "Invalid operating system file handle for the table '%s'", {P::Table}},
    {11016, "DUVUZO_OSENOMEM", "There is insufficient operating system memory available for the current operation", {}},
    {11023, "DUVUZO_OSENODEV", "Access denied to logical operating system device for the table '%s'", {P::Table}},
    {11025, "DUVUZO_OSENOTSAM", "The table or backup file '%s' has been moved", {P::Table}},
    {11047,
     "DUVUZO_OSUNKNOWN",
     "An unknown operating system error %u occurred with the table or backup file '%s'",
     {P::OSNumber, P::Table}},
    {11276, "DUVUZO_REMOTECOMMLOST", "The connection to the database server at '%s' has been lost", {P::Remote}},
    {11277, "DUVUZO_REMOTEENCRYPTREQ", "The database server at '%s' requires an encrypted connection", {P::Remote}},
    {11279,
     "DUVUZO_REMOTEUNKNOWN",
     "An unknown error ('%s') occurred with the connection to the database server at '%s', please check the server log",
     {P::Message, P::Remote}},
    {11280, "DUVUZO_REMOTECONNECT", "A connection to the database server at '%s' cannot be established", {P::Remote}},
    {11281,
     "DUVUZO_REMOTENOLOGIN",
     "A connection to the database server at '%s' cannot be established, the server is not accepting new logins",
     {P::Remote}},
    {11282,
     "DUVUZO_REMOTEMAXCONNECT",
     "A connection to the database server at '%s' cannot be established, the maximum number of server or user "
     "connections has been reached",
     {P::Remote}},
    {11283,
     "DUVUZO_REMOTEADDRESSBLOCK",
     "A connection to the database server at '%s' cannot be established, the client address is blocked",
     {P::Remote}},
    {11284, "DUVUZO_REMOTECALLBACK", nullptr, {}},
    {11285,
     "DUVUZO_REMOTECALLBACKERR",
     "A server callback error occurred for the database server at '%s'",
     {P::Remote}},
    {11286,
     "DUVUZO_REMOTEVERSION",
     "A call to the database server at '%s' failed, the client engine version does not match the server",
     {P::Remote}},
    {11287,
     "DUVUZO_REMOTEINVLOGIN",
     "A connection to the database server at '%s' cannot be established, the login information provided is invalid",
     {P::Remote}},
    {11288,
     "DUVUZO_REMOTENOTAUTH",
     "The user '%s' is not authorized to perform this operation with the database '%s' on the database server at '%s'",
     {P::User, P::Database, P::Remote}},
    {11289,
     "DUVUZO_REMOTENOTADMIN",
     "The user '%s' is not authorized to perform administration functions on the database server at '%s'",
     {P::User, P::Remote}},
    {11290, "DUVUZO_REMOTEINVUSER", "The user name is either invalid or blank", {}},
    {11291, "DUVUZO_REMOTENOUSER", "The user '%s' does not exist on the database server at '%s'", {P::User, P::Remote}},
    {11292,
     "DUVUZO_REMOTEDUPUSER",
     "The user '%s' already exists on the database server at '%s'",
     {P::User, P::Remote}},
    {11293, "DUVUZO_REMOTEINVDB", "The database name or directory is either invalid or blank", {}},
    {11294,
     "DUVUZO_REMOTENODB",
     "The database '%s' does not exist on the database server at '%s'",
     {P::Database, P::Remote}},
    {11295,
     "DUVUZO_REMOTEDUPDB",
     "The database '%s' already exists on the database server at '%s'",
     {P::Database, P::Remote}},
    {11296, "DUVUZO_REMOTEINVDBUSER", "The database user name is either invalid or blank", {}},
    {11297,
     "DUVUZO_REMOTENODBUSER",
     "The database user '%s' does not exist for the database '%s' on the database server at '%s'",
     {P::User, P::Database, P::Remote}},
    {11298,
     "DUVUZO_REMOTEDUPDBUSER",
     "The database user '%s' already exists for the database '%s' on the database server at '%s'",
     {P::User, P::Database, P::Remote}},
    {11299, nullptr, "The procedure name is either invalid or blank", {}},
    {11300, nullptr, "The procedure '%s' does not exist on the database server at '%s'", {P::Procedure, P::Remote}},
    {11301, nullptr, "The procedure '%s' already exists on the database server at '%s'", {P::Procedure, P::Remote}},
    {11302, nullptr, "The procedure user name is either invalid or blank", {}},
    {11303,
     nullptr,
     "The procedure user '%s' does not exist for the procedure '%s' on the database server at '%s'",
     {P::User, P::Procedure, P::Remote}},
    {11304,
     nullptr,
     "The procedure user '%s' already exists for the procedure '%s' on the database server at '%s'",
     {P::User, P::Procedure, P::Remote}},
    {11305, nullptr, "The event name is either invalid or blank", {}},
    {11306, nullptr, "The event '%s' does not exist on the database server at '%s'", {P::Event, P::Remote}},
    {11307, nullptr, "The event '%s' already exists on the database server at '%s'", {P::Event, P::Remote}},
    {11308,
     "DUVUZO_REMOTEINVREQUEST",
     "An invalid or unknown request was made to the database server at '%s'",
     {P::Remote}},
    {11309,
     "DUVUZO_IMPORTERROR",
     "An error occurred during the import into the table '%s' - %s",
     {P::Table, P::Message}},
    {11310,
     "DUVUZO_EXPORTERROR",
     "An error occurred during the export from the table '%s' - %s",
     {P::Table, P::Message}},
    {11312,
     "DUVUZO_LOADSTREAMERROR",
     "An error occurred during the loading of a stream into the table '%s' - %s",
     {P::Table, P::Message}},
    {11313,
     "DUVUZO_SAVESTREAMERROR",
     "An error occurred during the saving of the table '%s' to a stream - %s",
     {P::Table, P::Message}},
    {11314, "DUVUZO_TRIGGERERROR", "An error occurred during a trigger on the table '%s' - %s", {P::Table, P::Message}},
    {11949, "DUVUZO_SQLPARSE", "SQL parsing error - %s at line %u, column %u", {P::Message, P::Line, P::Column}},
    {11950, "DUVUZO_SQLEXEC", "SQL execution error - %s", {P::Message}},
    {12035, "DUVUZO_OLDVERSION", "The table '%s' is not the correct version", {P::Table}},
    {12036, "DUVUZO_BADSIGNATURE", "The table or backup file '%s' is not valid", {P::Table}},
    {12292,
     "DUVUZO_SEARCHCOLREQD",
     "Invalid field '%s' specified for the index '%s' in the table '%s'",
     {P::Field, P::Index, P::Table}},
    {13060, "DUVUZO_TABLEEXISTS", "The table '%s' already exists", {P::Table}},
    {15001, "DUVUZO_COMPRESS", "Error compressing data", {}},
    {15002, "DUVUZO_UNCOMPRESS", "Error uncompressing data", {}},
    {15878,
     "DUVUZO_CANNOTLOADLDDRV",
     "The locale support for the table '%s' is not available or installed",
     {P::Table}},
};

// Finds the row by binary search, which depends on the rows staying in ascending order of code; a
// new row put in the wrong place could hide itself or others. The result points into the static
// table, or is nullptr for an unlisted code.
const ErrorEntry *FindEntry(uint16_t code) {
    auto end = std::end(ErrorTable);
    // lower_bound gives the first row whose code is not below the wanted one, which need not be a
    // match.
    auto it =
        std::lower_bound(std::begin(ErrorTable), end, code, [](const ErrorEntry &e, uint16_t c) { return e.Code < c; });
    // For 8707 the search stops at the row of 8708, and the comparison turns that into nullptr. A
    // code above 15878 gives end, which has to be ruled out before it is dereferenced.
    return it != end && it->Code == code ? it : nullptr;
}

// Fetches one value as text. A name that was not set comes back empty and shows as '' in the
// message. Numbers are converted here, so the formatting loop handles strings alone and can treat
// %s and %u alike.
std::string ArgumentText(P arg, const TEngineErrorRecord &r) {
    const TEngineErrorContext &c = r.Context;
    // The switch covers each value of P and has no default, so a compiler that checks switches can
    // point out a newly added value that lacks a case.
    switch (arg) {
    case P::Remote:
        return c.RemoteName;
    case P::User:
        return c.UserName;
    case P::Database:
        return c.DatabaseName;
    case P::Table:
        return c.TableName;
    case P::Field:
        return c.FieldName;
    case P::Index:
        return c.IndexName;
    case P::Message:
        return c.Message;
    case P::Procedure:
        return c.ProcedureName;
    case P::Event:
        return c.EventName;
    case P::Line:
        return std::to_string(c.Line);
    case P::Column:
        return std::to_string(c.Column);
    case P::OSNumber:
        // This number sits in the record itself, not in its context. The cast matches the %u of
        // the text: -1 would print as 4294967295.
        return std::to_string(static_cast<uint32_t>(r.OSErrorNumber));
    }
    // Reached only by a value outside the enumerators; it gives empty text.
    return {};
}

} // namespace

// The text is chosen by ErrorCode, and Record supplies just the values; its own ErrorNumber is not
// looked at. With 9729, an index ByName and a table orders, the result is: Duplicate key found in
// the index 'ByName' of the table 'orders'.
std::string FormatEngineErrorText(uint16_t ErrorCode, const TEngineErrorRecord &Record) {
    const ErrorEntry *entry = FindEntry(ErrorCode);
    if (entry == nullptr || entry->Text == nullptr)
        return UnknownErrorText;

    // Each %s or %u takes the next argument of the entry; surplus arguments
    // are ignored, a missing one leaves its placeholder empty.
    std::string out;
    // Moves forward one value per placeholder and is separate from p, because literal characters
    // use up no value.
    auto arg = entry->Args.begin();
    for (const char *p = entry->Text; *p != 0; ++p) {
        // Looking at p[1] stays inside the string, since after a final % it is the terminating
        // zero. A % followed by another character is ordinary text and is copied. Inserted values
        // go straight to out and are not scanned, so a %s inside a table name stays as it is.
        if (p[0] == '%' && (p[1] == 's' || p[1] == 'u')) {
            if (arg != entry->Args.end())
                out += ArgumentText(*arg++, Record);
            // Steps over the s or u; the loop's own increment then passes to the character behind
            // it. This happens even when no value was left, so the placeholder itself does not
            // appear in the message.
            ++p;
        } else {
            out += *p;
        }
    }
    // The limit applies to the finished text, inserted names included, so a long name can push the
    // end of the sentence out. The prefix that BuildMessage adds comes after this cut and is not
    // counted.
    if (out.size() > MaxErrorStringLength)
        out.resize(MaxErrorStringLength);
    return out;
}

// Gives an empty string both for an unlisted code and for a listed one without a name, such as
// 11299. Code 0 does have a name although it has no text.
std::string EngineErrorConstantName(uint16_t ErrorCode) {
    const ErrorEntry *entry = FindEntry(ErrorCode);
    return entry != nullptr && entry->Name != nullptr ? entry->Name : "";
}

// Folds many system errors into few engine codes, so the exact cause survives only in the system
// number. This function does not store that number; SetPendingOSErrorNumber has to be called for
// it to reach the record.
uint16_t OsErrorToEngineError(int OSError) {
    switch (OSError) {
    // A path that runs through a non-directory or is too long is reported like a file that does
    // not exist.
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
        return DUVUZO_OSENOENT;
    // EMFILE is the limit of the process and ENFILE that of the whole system; both give the same
    // code.
    case EMFILE:
    case ENFILE:
        return DUVUZO_OSEMFILE;
    // Covers more than missing permissions: a name that already exists, a busy file, a read-only
    // file system, a directory where a file was expected and a request that would have to wait all
    // end up as access denied.
    case EACCES:
    case EPERM:
    case EEXIST:
    case EBUSY:
    case ETXTBSY:
    case EROFS:
    case EAGAIN:
    case EISDIR:
        return DUVUZO_OSEACCES;
    case EBADF:
        return DUVUZO_OSEBADF;
    case ENOMEM:
        return DUVUZO_OSENOMEM;
    case ENODEV:
    case ENXIO:
        return DUVUZO_OSENODEV;
    // The system returns EXDEV when a rename or link would cross from one file system to another.
    case EXDEV:
        return DUVUZO_OSENOTSAM;
    // Zero also lands here, as it is not among the cases. The text listed under this name prints
    // the system number, so it is useful only if that number was stored before the raise.
    default:
        return DUVUZO_OSUNKNOWN;
    }
}

namespace {

// Not owned: nothing here deletes the sink. The atomic protects the pointer, not the object behind
// it, so a sink must outlive any raise that may already have loaded it.
std::atomic<TEngineErrorSink *> TheSink{nullptr};

// Kept per thread so that one thread's failure never lands in another
// thread's exception.
thread_local int32_t ThreadOSErrorNumber = 0;
// Kept apart from the system number, so both can be pending and travel in one record. No
// placeholder kind exists for it, so it is found in the record and not in the message text.
thread_local int32_t ThreadSocketErrorNumber = 0;

} // namespace

// Builds the exception from a bare code by borrowing the details of the sink's last error. If that
// error concerned the table orders, code 10241 reads: Cannot lock the table 'orders'. Without a
// sink the record keeps its initial values.
EDUVUZOEngineError::EDUVUZOEngineError(uint16_t ErrorCode) {
    if (TEngineErrorSink *sink = TheSink.load())
        FRecord = sink->LastError();
    // Has to follow the copy, which brings the previous error's number along, and has to precede
    // BuildMessage, which reads it.
    FRecord.ErrorNumber = ErrorCode;
    BuildMessage();
}

// Uses the given record as it is and asks no sink, so the message describes exactly this failure.
EDUVUZOEngineError::EDUVUZOEngineError(const TEngineErrorRecord &Record) : FRecord(Record) {
    BuildMessage();
}

// Runs last in both constructors because the text is composed once from FRecord; a later change to
// the record would not show in it. Code 11950 with the message bad token gives: DUVUZO Engine
// Error # 11950 SQL execution error - bad token.
void EDUVUZOEngineError::BuildMessage() {
    FMessage = "DUVUZO Engine Error # " + std::to_string(FRecord.ErrorNumber) + " " +
               FormatEngineErrorText(FRecord.ErrorNumber, FRecord);
}

// Replaces the sink for all threads at once. The previous one is neither returned nor told, so a
// caller that wants to restore it must read EngineErrorSink first. With nullptr, errors are simply
// thrown.
void SetEngineErrorSink(TEngineErrorSink *Sink) {
    TheSink.store(Sink);
}

TEngineErrorSink *EngineErrorSink() {
    return TheSink.load();
}

// Collects the code, the names and this thread's pending numbers into one record, and uses the
// numbers up. After a stored 5, the first call returns 5 and the next one 0.
TEngineErrorRecord TakeErrorRecord(uint16_t ErrorCode, const TEngineErrorContext &Context) {
    TEngineErrorRecord record;
    record.ErrorNumber = ErrorCode;
    record.OSErrorNumber = ThreadOSErrorNumber;
    record.SocketErrorNumber = ThreadSocketErrorNumber;
    record.Context = Context;
    // Without this reset, a later error on the same thread that has no system cause would carry
    // the number of the earlier failure.
    ThreadOSErrorNumber = 0;
    ThreadSocketErrorNumber = 0;
    return record;
}

// Does not return normally: either the sink throws an exception of its own or the throw at the end
// is reached.
void RaiseEngineError(uint16_t ErrorCode, const TEngineErrorContext &Context) {
    // Taken before the sink is called, so the pending numbers are already cleared while the sink
    // runs, and an error raised inside it does not inherit them.
    const TEngineErrorRecord record = TakeErrorRecord(ErrorCode, Context);
    // The pointer is loaded once into a local, so the null test and the call see the same sink
    // even if another thread replaces it in between. A sink that returns leaves the throwing to
    // the line after it.
    if (TEngineErrorSink *sink = TheSink.load())
        sink->RaiseError(record);
    throw EDUVUZOEngineError(record);
}

// The short form skips both TakeErrorRecord and the sink's RaiseError. Details come from the
// sink's last error, and the thread's pending numbers stay in place for the next record.
void RaiseEngineError(uint16_t ErrorCode) {
    throw EDUVUZOEngineError(ErrorCode);
}

// Stores the number for the calling thread and overwrites one not yet taken. Zero means that none
// is pending.
void SetPendingOSErrorNumber(int32_t Value) {
    ThreadOSErrorNumber = Value;
}
void SetPendingSocketErrorNumber(int32_t Value) {
    ThreadSocketErrorNumber = Value;
}
// Looks at the number without clearing it, unlike TakeErrorRecord, so it can be read before a
// raise without losing it.
int32_t PendingOSErrorNumber() {
    return ThreadOSErrorNumber;
}
int32_t PendingSocketErrorNumber() {
    return ThreadSocketErrorNumber;
}

} // namespace engine
