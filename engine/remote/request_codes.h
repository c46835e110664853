// The remote protocol's request codes: one table of code, constant name,
// sending layer and whether the sender reads a reply. The constants, the
// name translation and the server's dispatch all come from this one list.
// Codes are a wire format: they never change meaning.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace engine {

// The layer that sends a request.
enum class TRequestSender : uint8_t { Session, Database, Cursor, Statement };

// X(identifier, code, sender, reply read). An identifier that does not begin
// with "REQUEST_" is our own name for a code that has no constant name.
#define QUORVEL_REMOTE_REQUESTS(X)                                                                                     \
    X(REQUEST_CONNECTPARAMS, 0, Session, true)                                                                         \
    X(REQUEST_PING, 1, Session, false)                                                                                 \
    X(REQUEST_RECONNECT, 10, Session, true)                                                                            \
    X(REQUEST_LOGIN, 20, Session, true)                                                                                \
    X(REQUEST_LOGOUT, 30, Session, false)                                                                              \
    X(REQUEST_SESSIONPARAMS, 40, Session, true)                                                                        \
    X(REQUEST_DELALLMEMTABLES, 41, Session, true)                                                                      \
    X(REQUEST_GETTABLENAMES, 50, Database, true)                                                                       \
    X(REQUEST_OPENDATADIR, 60, Session, true)                                                                          \
    X(REQUEST_CLOSEDATADIR, 70, Session, true)                                                                         \
    X(REQUEST_ADDPASSWORD, 80, Session, true)                                                                          \
    X(REQUEST_DELPASSWORD, 90, Session, true)                                                                          \
    X(REQUEST_DELALLPASSWORDS, 100, Session, true)                                                                     \
    X(REQUEST_STARTTRANS, 110, Database, true)                                                                         \
    X(REQUEST_COMMITTRANS, 120, Database, true)                                                                        \
    X(REQUEST_ROLLBACKTRANS, 130, Database, true)                                                                      \
    X(REQUEST_BACKUP, 131, Database, true)                                                                             \
    X(REQUEST_BACKUPINFO, 132, Database, true)                                                                         \
    X(REQUEST_RESTORE, 133, Database, true)                                                                            \
    X(REQUEST_CREATECURSOR, 140, Cursor, true)                                                                         \
    X(REQUEST_OPENCURSOR, 150, Cursor, true)                                                                           \
    X(REQUEST_CLOSECURSOR, 160, Cursor, true)                                                                          \
    X(REQUEST_FREECURSOR, 170, Cursor, true)                                                                           \
    X(REQUEST_SETINDEXNAME, 180, Cursor, true)                                                                         \
    X(REQUEST_SETTOBEGIN, 190, Cursor, true)                                                                           \
    X(REQUEST_SETTOEND, 200, Cursor, true)                                                                             \
    X(REQUEST_SETTORECNO, 210, Cursor, true)                                                                           \
    X(REQUEST_SETTOCURSOR, 220, Cursor, true)                                                                          \
    X(REQUEST_GETCURRECORD, 230, Cursor, true)                                                                         \
    X(REQUEST_CLONECURRECORD, 240, Cursor, true)                                                                       \
    X(REQUEST_GETNEXTRECORD, 250, Cursor, true)                                                                        \
    X(REQUEST_GETPRIORRECORD, 260, Cursor, true)                                                                       \
    X(REQUEST_APPENDRECORD, 270, Cursor, true)                                                                         \
    X(REQUEST_MODIFYRECORD, 280, Cursor, true)                                                                         \
    X(REQUEST_DELETERECORD, 290, Cursor, true)                                                                         \
    X(REQUEST_CANCELRECORD, 300, Cursor, true)                                                                         \
    X(REQUEST_FLUSHBUFFERS, 310, Cursor, true)                                                                         \
    X(REQUEST_FLUSHOSBUFFERS, 320, Cursor, true)                                                                       \
    X(REQUEST_REFRESH, 330, Cursor, true)                                                                              \
    X(REQUEST_SETTOBOOKMARK, 340, Cursor, true)                                                                        \
    X(REQUEST_FIND, 350, Cursor, true)                                                                                 \
    X(REQUEST_LOCATE, 360, Cursor, true)                                                                               \
    X(REQUEST_SETRANGE, 370, Cursor, true)                                                                             \
    X(REQUEST_RESETRANGE, 380, Cursor, true)                                                                           \
    X(REQUEST_LOCKTABLE, 390, Cursor, true)                                                                            \
    X(REQUEST_UNLOCKTABLE, 400, Cursor, true)                                                                          \
    X(REQUEST_UNLOCKRECORD, 410, Cursor, true)                                                                         \
    X(REQUEST_LOCKSEMAPHORE, 420, Cursor, true)                                                                        \
    X(REQUEST_UNLOCKSEMAPHORE, 430, Cursor, true)                                                                      \
    X(REQUEST_GETDATAHEADER, 440, Cursor, true)                                                                        \
    X(REQUEST_TABLEEXISTS, 450, Database, true)                                                                        \
    X(REQUEST_TABLESIZE, 451, Cursor, true)                                                                            \
    X(REQUEST_CREATETABLE, 470, Cursor, true)                                                                          \
    X(REQUEST_ALTERTABLE, 480, Cursor, true)                                                                           \
    X(REQUEST_REPAIRTABLE, 490, Cursor, true)                                                                          \
    X(REQUEST_UPGRADETABLE, 500, Cursor, true)                                                                         \
    X(REQUEST_EMPTYTABLE, 510, Cursor, true)                                                                           \
    X(REQUEST_DELETETABLE, 520, Cursor, true)                                                                          \
    X(REQUEST_RENAMETABLE, 530, Cursor, true)                                                                          \
    X(REQUEST_OPTIMIZETABLE, 540, Cursor, true)                                                                        \
    X(REQUEST_COPYTABLE, 550, Cursor, true)                                                                            \
    X(REQUEST_IMPORTTABLE, 560, Cursor, true)                                                                          \
    X(REQUEST_EXPORTTABLE, 570, Cursor, true)                                                                          \
    X(REQUEST_LOADFROMSTREAM, 580, Cursor, true)                                                                       \
    X(REQUEST_SAVETOSTREAM, 590, Cursor, true)                                                                         \
    X(REQUEST_ADDPRIMARYINDEX, 600, Cursor, true)                                                                      \
    X(REQUEST_ADDSECONDARYINDEX, 610, Cursor, true)                                                                    \
    X(REQUEST_DELETEINDEX, 620, Cursor, true)                                                                          \
    X(REQUEST_DELETEALLINDEXES, 630, Cursor, true)                                                                     \
    X(REQUEST_OPENBLOB, 640, Cursor, true)                                                                             \
    X(REQUEST_FREEBLOB, 650, Cursor, true)                                                                             \
    X(REQUEST_FREEALLBLOBS, 660, Cursor, true)                                                                         \
    X(REQUEST_GETBLOB, 670, Cursor, true)                                                                              \
    X(REQUEST_PUTBLOB, 680, Cursor, true)                                                                              \
    X(REQUEST_TRUNCATEBLOB, 690, Cursor, true)                                                                         \
    X(REQUEST_GETBLOBSIZE, 700, Cursor, true)                                                                          \
    X(REQUEST_TEXTINDEXPARAMS, 710, Cursor, true)                                                                      \
    X(REQUEST_ADDEXPRFILTER, 720, Cursor, true)                                                                        \
    X(REQUEST_ADDCALLBACKFILTER, 730, Cursor, true)                                                                    \
    X(REQUEST_DROPFILTER, 740, Cursor, true)                                                                           \
    X(REQUEST_ACTIVATEFILTER, 750, Cursor, true)                                                                       \
    X(REQUEST_DEACTIVATEFILTER, 760, Cursor, true)                                                                     \
    X(REQUEST_GETFILTEROPTIMIZELEVEL, 770, Cursor, true)                                                               \
    X(REQUEST_CALLBACKRESPONSE, 780, Session, false)                                                                   \
    X(REQUEST_CREATESTMT, 790, Statement, true)                                                                        \
    X(REQUEST_PREPARESTMT, 800, Statement, true)                                                                       \
    X(REQUEST_EXECUTESTMT, 810, Statement, true)                                                                       \
    X(REQUEST_FREESTMT, 820, Statement, true)                                                                          \
    X(REQUEST_SAVERESULT, 830, Statement, true)                                                                        \
    X(RequestModifyUserPassword, 840, Session, true)                                                                   \
    X(REQUEST_GETUSERNAMES, 850, Session, true)                                                                        \
    X(REQUEST_ADDUSER, 860, Session, true)                                                                             \
    X(REQUEST_MODIFYUSER, 870, Session, true)                                                                          \
    X(REQUEST_DELETEUSER, 880, Session, true)                                                                          \
    X(REQUEST_GETUSER, 890, Session, true)                                                                             \
    X(REQUEST_GETDBNAMES, 900, Session, true)                                                                          \
    X(REQUEST_GETPROCNAMES, 901, Session, true)                                                                        \
    X(REQUEST_ADDDB, 910, Session, true)                                                                               \
    X(REQUEST_ADDPROC, 911, Session, true)                                                                             \
    X(REQUEST_MODIFYDB, 920, Session, true)                                                                            \
    X(REQUEST_MODIFYPROC, 921, Session, true)                                                                          \
    X(REQUEST_DELETEDB, 930, Session, true)                                                                            \
    X(REQUEST_DELETEPROC, 931, Session, true)                                                                          \
    X(REQUEST_GETDB, 940, Session, true)                                                                               \
    X(REQUEST_GETPROC, 941, Session, true)                                                                             \
    X(REQUEST_GETDBUSERNAMES, 950, Session, true)                                                                      \
    X(REQUEST_GETPROCUSERNAMES, 951, Session, true)                                                                    \
    X(REQUEST_ADDDBUSER, 960, Session, true)                                                                           \
    X(REQUEST_ADDPROCUSER, 961, Session, true)                                                                         \
    X(REQUEST_MODIFYDBUSER, 970, Session, true)                                                                        \
    X(REQUEST_MODIFYPROCUSER, 971, Session, true)                                                                      \
    X(REQUEST_DELETEDBUSER, 980, Session, true)                                                                        \
    X(REQUEST_DELETEPROCUSER, 981, Session, true)                                                                      \
    X(REQUEST_GETDBUSER, 990, Session, true)                                                                           \
    X(REQUEST_GETPROCUSER, 991, Session, true)                                                                         \
    X(REQUEST_GETEVENTNAMES, 1000, Session, true)                                                                      \
    X(REQUEST_ADDEVENT, 1010, Session, true)                                                                           \
    X(REQUEST_MODIFYEVENT, 1020, Session, true)                                                                        \
    X(REQUEST_DELETEEVENT, 1030, Session, true)                                                                        \
    X(REQUEST_GETEVENT, 1040, Session, true)                                                                           \
    X(REQUEST_MODIFYCONFIG, 1050, Session, true)                                                                       \
    X(REQUEST_GETCONFIG, 1060, Session, true)                                                                          \
    X(REQUEST_GETLOGCOUNT, 1070, Session, true)                                                                        \
    X(REQUEST_GETLOGRECORD, 1080, Session, true)                                                                       \
    X(REQUEST_GETSERVERNAME, 1090, Session, true)                                                                      \
    X(REQUEST_GETSERVERDESC, 1100, Session, true)                                                                      \
    X(REQUEST_STARTSERVER, 1110, Session, true)                                                                        \
    X(REQUEST_STOPSERVER, 1120, Session, true)                                                                         \
    X(REQUEST_GETUPTIME, 1130, Session, true)                                                                          \
    X(REQUEST_GETMEMORYUSAGE, 1140, Session, true)                                                                     \
    X(REQUEST_GETMAINPORT, 1150, Session, true)                                                                        \
    X(REQUEST_GETADMINPORT, 1160, Session, true)                                                                       \
    X(REQUEST_GETMAINADDRESS, 1170, Session, true)                                                                     \
    X(REQUEST_GETMAINTHREADCACHESIZE, 1171, Session, true)                                                             \
    X(REQUEST_GETADMINADDRESS, 1180, Session, true)                                                                    \
    X(REQUEST_GETADMINTHREADCACHESIZE, 1181, Session, true)                                                            \
    X(REQUEST_GETSESSIONS, 1190, Session, true)                                                                        \
    X(REQUEST_GETCONNECTEDSESSIONS, 1200, Session, true)                                                               \
    X(REQUEST_GETSESSIONINFO, 1210, Session, true)                                                                     \
    X(REQUEST_DISCONNECTSESSION, 1220, Session, true)                                                                  \
    X(REQUEST_REMOVESESSION, 1230, Session, true)                                                                      \
    X(REQUEST_GETDATETIME, 1240, Session, true)                                                                        \
    X(REQUEST_GETUTCDATETIME, 1250, Session, true)                                                                     \
    X(REQUEST_PROCEDURE, 1251, Session, true)                                                                          \
    X(REQUEST_READNEXTRECORDBLOCK, 1270, Cursor, true)                                                                 \
    X(REQUEST_READPRIORRECORDBLOCK, 1280, Cursor, true)                                                                \
    X(REQUEST_READFIRSTRECORDBLOCK, 1290, Cursor, true)                                                                \
    X(REQUEST_READLASTRECORDBLOCK, 1300, Cursor, true)                                                                 \
    X(REQUEST_READABSOLUTERECORDBLOCK, 1310, Cursor, true)                                                             \
    X(REQUEST_READBOOKMARKRECORDBLOCK, 1320, Cursor, true)                                                             \
    X(REQUEST_REFRESHRECORDBLOCK, 1330, Cursor, true)                                                                  \
    X(REQUEST_ADDRECORDBLOCK, 1340, Cursor, true)                                                                      \
    X(REQUEST_UPDATERECORDBLOCK, 1350, Cursor, true)                                                                   \
    X(REQUEST_DELETERECORDBLOCK, 1360, Cursor, true)

// Turns one row of the list into a typed constant and drops the sender and the reply flag, which
// go into the rows of request_codes.cpp instead. The plain "=" would cut a code above 65535 down
// to 16 bits, 70000 becoming 4464; the braces around the same code in QUORVEL_REQUEST_ROW refuse
// such a value, so the build of request_codes.cpp stops on it.
#define QUORVEL_REQUEST_CONSTANT(Identifier, Code, Sender, ReplyRead) inline constexpr uint16_t Identifier = Code;
// Defines one constant per row: X(REQUEST_PING, 1, Session, false) becomes a uint16_t named
// REQUEST_PING with the value 1. A name listed twice fails here as a redefinition, while a code
// listed twice under two names passes here and is caught by the static_assert in
// request_codes.cpp. Being constant expressions, the results can serve as case labels, as in
// RequestChangesTable. The list macro stays defined afterwards, because request_codes.cpp expands
// it a second time to build its table.
QUORVEL_REMOTE_REQUESTS(QUORVEL_REQUEST_CONSTANT)
#undef QUORVEL_REQUEST_CONSTANT

// The kinds of callback a server sends in the middle of a request: a reply
// with result 11284 whose first parameter is the kind (16-bit).
inline constexpr uint16_t CallbackPassword = 0;
// The kinds share their type and some of their values with the request codes: 1 is this kind here
// and REQUEST_PING in the list above. The compiler cannot tell the two apart, so a number must be
// read as a kind only after the reply's result has been seen to be 11284. Zero is a kind as well,
// so it cannot stand for "no callback".
inline constexpr uint16_t CallbackFilter = 1;
// The kinds with progress in their names are separate values, 2, 3, 4 and 7, and 5 and 6 between
// them are something else. Code that treats them alike has to name each one; a test for a range
// from 2 to 7 would take in CallbackLog and CallbackDataLost.
inline constexpr uint16_t CallbackProgress = 2;
// A kind of its own, not a flag on CallbackProgress: the values are plain consecutive numbers and
// not bits. Combining them with "|" gives another kind, as 2 | 1 is 3, this very constant.
inline constexpr uint16_t CallbackAbortProgress = 3;
// Compare for equality here too: 4 looks like a single bit, but 5, 6 and 7 contain that bit and
// are different kinds.
inline constexpr uint16_t CallbackSteppedProgress = 4;
// The number travels between client and server, so it is fixed once in use. Inserting a kind
// before this one and moving the rest up would make a client and a server built at different times
// read the same number differently.
inline constexpr uint16_t CallbackLog = 5;
// What goes back to the server for a callback is sent as REQUEST_CALLBACKRESPONSE, whose row has
// ReplyRead false: the next thing the client reads belongs to the request that was interrupted, or
// is a further callback.
inline constexpr uint16_t CallbackDataLost = 6;
// Stands apart from the other progress kinds because new kinds are numbered at the end; its place
// in the order says nothing about how it relates to them.
inline constexpr uint16_t CallbackProcedureProgress = 7;
// The highest kind: the values run from 0 to 8 without a gap, so a further kind would take 9.
// Nothing here checks the numbers against each other, unlike the request codes with their
// static_assert, so two kinds given the same value would still compile as constants.
inline constexpr uint16_t CallbackCacheError = 8;

// One row of the table.
struct TRequestCode {
    // The key that FindRequestCode searches by; it has to rise strictly from row to row. The rows
    // are filled by position in QUORVEL_REQUEST_ROW, so moving a field here means changing the
    // order of the values there as well. Gaps between codes are normal: after REQUEST_TABLESIZE at
    // 451 the next row is 470, and a look-up of 460 finds nothing.
    uint16_t Code;
    // Points into the string literal made from the identifier in the list, so it stays valid for
    // as long as the program runs and nobody has to free it; TranslateRequestConstant copies it
    // into a string of its own. Code 840 is the one row where it is empty.
    // TranslateRequestConstant also returns an empty string for a number that has no row, so a
    // caller that must tell the two cases apart has to use FindRequestCode, which gives nullptr
    // only for the missing row.
    std::string_view Name; // empty for a code without a constant name
    // The list writes the bare enumerator, such as Cursor, and QUORVEL_REQUEST_ROW puts
    // TRequestSender:: in front of it, so a word that is not in the enumeration does not compile.
    // It names the layer that sends the request and not what the request works on:
    // REQUEST_TABLEEXISTS comes from Database, while its neighbour REQUEST_TABLESIZE comes from
    // Cursor. Nor does it tell whether a table is changed; REQUEST_PROCEDURE is sent by Session
    // and RequestChangesTable still returns true for it.
    TRequestSender Sender;
    // Holds false for codes 1, 30 and 780, and true for the rest. True does not mean that values
    // come back: an operation without a result is still answered, as ReplyEmpty does on the
    // administration port. The flag has to agree with what the server does. If it said true where
    // nothing is sent, a sender that goes by it would wait for a reply that never comes; if it
    // said false where a reply is sent, that reply would be left to be read in place of the next
    // one.
    bool ReplyRead; // false: the sender reads no reply (ping, logout, callback answers)
};

// The row of a code, nullptr for a code that is not a request.
const TRequestCode *FindRequestCode(uint16_t Code);
// Every row, sorted by code.
std::span<const TRequestCode> AllRequestCodes();

// Whether a request changes a table on the server: record changes and the
// record blocks that add, update or delete, table and index maintenance,
// import, loading from a stream, the execution of an SQL statement and the
// saving of its result, and a server procedure (whose work the client cannot
// know). Such a request must not run twice, so
// it is sent again after a lost connection only when its frame never went
// out whole.
bool RequestChangesTable(uint16_t Code);

// The constant name of a request code ("REQUEST_PING"), empty for a code
// without one; trace records and the server log show it.
std::string TranslateRequestConstant(uint16_t Value);

} // namespace engine
