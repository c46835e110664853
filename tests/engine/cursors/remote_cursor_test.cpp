// A cursor of a remote session against the scripted loopback server: each
// operation's request bytes, the reply it reads and the state it leaves;
// read-ahead from the kept reply; the server's callbacks; a lost
// connection; and replies that do not fit the cursor.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../remote/scripted_server.h"
#include "../sessions/session_fixture.h"
#include "engine/cursors/data_cursor.h"
#include "engine/cursors/field_params.h"
#include "engine/cursors/filter.h"
#include "engine/cursors/remote_cursor.h"
#include "engine/expressions/packed_tree.h"
#include "engine/remote/remote_params.h"
#include "engine/remote/request_codes.h"
#include "error_of.h"

namespace engine {
namespace {

using namespace engine::testing;

// Builds a one-byte parameter; a bool argument converts to 1 or 0, so B(true) and B(1) give the
// same string. The explicit length of 1 keeps a zero byte, which a plain C string would lose.
std::string B(uint8_t Value) {
    return std::string(1, static_cast<char>(Value));
}

// Copies the characters one for one, embedded zeros included. The result is a temporary in calls
// such as ToBytes(Record('a')).data(), so the pointer holds until the end of that call expression
// and must not be stored.
std::vector<uint8_t> ToBytes(const std::string &Text) {
    return {Text.begin(), Text.end()};
}

// The handles the script gives out in its replies. The client has to send them back in later
// requests; the two values differ, so a request that names the database where the cursor belongs
// fails its comparison.
constexpr int32_t DatabaseID = 9;
constexpr int32_t CursorID = 31;

// What a server sends of the stock table, taken from a real one.
struct TTableImage {
    // The leading parameters of an open reply, in wire order. Entry 2 is the encoded data header,
    // which the whole-table test sends on its own, and entry 3 is the password that older servers
    // leave out.
    TParams Static;
    int32_t RecordSize = 0;
    // The key size of index 0. Bookmarks in the replies are padded to this length, and a longer
    // one is refused by the client.
    int32_t KeySize = 0;
    // One entry per field, counted from 0, while field positions count from 1: DataSizes[0]
    // belongs to field 1.
    std::vector<uint16_t> DataSizes;
};

// Builds the stock table locally, keeps what a server would send about it, and offers both halves
// of an open: ServeOpen for the script and OpenCursor for the client. The two run at the same time
// and meet on the connection, so their requests and replies must be in the same order.
class RemoteCursor : public SessionTest {
protected:
    // FWithBlob is read here, so a derived fixture has to set it in its constructor; googletest
    // runs the constructor before SetUp. The table must exist before it is opened for its sizes
    // and definitions.
    void SetUp() override {
        SessionTest::SetUp();
        MakeTable("stock", FWithBlob);
        auto table = Open(Database(), "stock");
        for (int32_t i = 1; i <= table->DataFile().FieldCount(); ++i)
            FImage.DataSizes.push_back(table->GetFieldDefinitionByPos(i)->DataSize);
        FImage.RecordSize = table->RecordSize();
        FImage.Static = TableInformation(*table);
        FImage.KeySize = table->GetIndexDefinition(0).KeySize;
    }

    // Once the script is over, the cursor's close and free find no server:
    // the session gives up reconnecting at once.
    static void GiveUpReconnecting(TDataSession &Session) {
        // The callback answers that reconnecting should not continue, which ends the attempt.
        // Tests call this after server.Join() and before cursor.reset(), because releasing the
        // cursor sends requests to a script that has already finished. The last argument is left
        // as the session set it.
        Session.RemoteSession().SetReconnectCallback(
            0, [](TCallbackClientData, bool &Continue, bool &) { Continue = false; });
    }

    // The cursor information of a reply on the stock table.
    TParams CursorInfo(int32_t Sequence, int32_t RecordNumber, int32_t Count, int32_t Key, bool Bof = false,
                       bool Eof = false) const {
        // A bookmark is the key's four bytes followed by zeros up to the key size. Key 20 gives
        // 0x14 and then zeros on a little-endian machine. The copy writes four bytes whatever the
        // length, so the index key must be at least that long.
        std::string bookmark(size_t(FImage.KeySize), '\0');
        std::memcpy(bookmark.data(), &Key, sizeof Key);
        // The order is the wire order, and Bookmark() relies on the bookmark being entry 7.
        // CursorInfo(2, 7, 3, 20) leaves a cursor with record number 2, physical record 7, three
        // records and the bookmark of key 20. Count fills three of the entries, so the view's
        // count and the table's count agree.
        return {Bytes(Sequence),
                Bytes(RecordNumber),
                Bytes(Count),
                Bytes<int32_t>(Count),
                Bytes<int32_t>(0),
                Bytes(45000.0),
                Bytes(Count),
                bookmark,
                B(Bof),
                B(Eof)};
    }
    // First is taken by value, so the caller's list is unchanged and calls can be nested.
    // Parameters form one flat list with no group boundaries, which is why a reply is put together
    // by appending its sections in order.
    static TParams Join(TParams First, const TParams &Second) {
        First.insert(First.end(), Second.begin(), Second.end());
        return First;
    }
    // A record whose bytes are all the same, long enough to pass the client's size check. The fill
    // letter shows in a buffer which reply or caller it came from.
    std::string Record(char Fill) const { return std::string(size_t(FImage.RecordSize), Fill); }
    // Takes the bookmark out of a cursor information rather than building it again, so what
    // requests are compared with is what the replies sent.
    std::string Bookmark(int32_t Key) const { return CursorInfo(0, 0, 0, Key)[7]; }

    // The server's side up to an open cursor: the database, the cursor, the
    // open (exclusive or shared), as a server of that version answers it.
    void ServeOpen(TScriptedPeer &Peer, int Version = 429, bool Exclusive = false) {
        // The version announced in the handshake decides the layouts the client uses from then on.
        // Tests pass one on either side of a boundary to get both layouts, for example 418 and
        // 419.
        TServerIdentity identity;
        identity.Version = EngineVersion(Version);
        Peer.AcceptSession(identity);
        EXPECT_EQ(Peer.ReadRequest().Header.RequestCode, REQUEST_OPENDATADIR);
        Peer.Reply(0, {Bytes(DatabaseID), B(0)});
        TScriptedRequest create = Peer.ReadRequest();
        EXPECT_EQ(create.Header.RequestCode, REQUEST_CREATECURSOR);
        // The cursor is created by naming the database handle of the reply before it. The cursor
        // handle answered next then leads the parameters of the open and of the cursor's later
        // requests.
        EXPECT_EQ(create.Params, TParams{Bytes(DatabaseID)});
        Peer.Reply(0, {Bytes(CursorID)});
        TScriptedRequest open = Peer.ReadRequest();
        EXPECT_EQ(open.Header.RequestCode, REQUEST_OPENCURSOR);
        EXPECT_EQ(open.Params, (TParams{Bytes(CursorID), "stock", B(Exclusive), B(0)}));
        // A copy, because the erase below must not touch FImage: a test that loops over versions
        // opens the table again with the full list.
        TParams table = FImage.Static;
        if (Version < 416)
            table.erase(table.begin() + 3); // no password before 4.16
        // The cursor starts at the beginning of the table with three records, record number 0 and
        // the bookmark of key 0. The first request that carries a position therefore sends
        // Bookmark(0), B(1), B(0): the bookmark, then the begin flag and the end flag.
        Peer.Reply(0, Join(Join(table, CursorInfo(0, 0, 3, 0, true)), {B(0)}));
    }
    // The client's side of the same.
    std::unique_ptr<TDataCursor> OpenCursor(TDataSession &Session, bool Exclusive = false) {
        // The session owns the data directory and the cursor refers to it. The returned cursor
        // therefore has to be destroyed before the directory or the session is closed, which is
        // the order the tests keep.
        TDataDirectory *database = Session.OpenDataDirectory("vendas", "", false);
        auto cursor = std::make_unique<TDataCursor>(*database);
        cursor->SetTableName("stock");
        // Set before the open, because the open request carries the flag; ServeOpen compares it
        // with its own Exclusive argument, so both sides must be given the same value.
        cursor->SetExclusive(Exclusive);
        cursor->OpenCursor();
        return cursor;
    }

    // Filled once in SetUp, before a server is started. The script and the test body both read it
    // while they run side by side, which holds as long as no test changes it; those that need a
    // variant work on a copy.
    TTableImage FImage;
    // The stock table with its memo field.
    bool FWithBlob = false;
};

// Every request of a cursor as the server reads it, the reply it gets and
// what the cursor holds afterwards.
TEST_F(RemoteCursor, RequestLayoutsAndTheStateTheyLeave) {
    // One operation as both sides see it. The client calls Run, the script answers with Reply, and
    // the client calls Check, so Run has to cause exactly one request. The cases depend on their
    // order: the bookmark in a Request is the one left by an earlier Reply, so moving or inserting
    // a case changes what later ones must expect.
    struct Case {
        const char *Name;
        std::function<void(TDataCursor &)> Run;
        uint16_t Code;
        TParams Request; // after the cursor's handle
        TParams Reply;
        std::function<void(TDataCursor &)> Check;
    };
    // Larger than a record, because one check looks at the byte just after it. The lambdas capture
    // it by reference, so it must outlive the case list.
    std::vector<uint8_t> buffer(4096, 0xEE);
    // Set by the "callback filter" case and used by the three that follow it. The lambdas hold a
    // reference to this pointer, which is how they see the value assigned after they were built.
    TFilter *filter = nullptr;
    // Operations that start from the current position send three parameters after the handle:
    // bookmark, begin flag, end flag. Absolute moves such as the end, the beginning or a record
    // number, and the table and semaphore locks, leave them out. After "set to record 2" answers
    // with key 20, "refresh" sends Bookmark(20), B(0), B(0).
    const std::vector<Case> cases{
        {"set to end",
         [](TDataCursor &C) { C.SetToEnd(); },
         REQUEST_SETTOEND,
         {},
         CursorInfo(0, 0, 3, 0, false, true),
         [](TDataCursor &C) {
             EXPECT_TRUE(C.IsEOF());
             EXPECT_FALSE(C.IsBOF());
         }},
        {"set to record 2",
         [](TDataCursor &C) { EXPECT_TRUE(C.SetToRecordNumber(2)); },
         REQUEST_SETTORECNO,
         {Bytes<int32_t>(2)},
         CursorInfo(2, 7, 3, 20),
         [&](TDataCursor &C) {
             EXPECT_EQ(C.GetRecordNumber(), 2);
             EXPECT_EQ(C.GetPhysicalRecordNumber(), 7);
             EXPECT_EQ(C.GetRecordCount(), 3);
             // The buffer is sized by the cursor's own bookmark size, and the whole of it is
             // compared, so the zeros after the key count as well as the key.
             std::vector<uint8_t> bookmark(size_t(C.GetBookmarkSize()));
             C.GetBookmark(bookmark);
             EXPECT_EQ(std::string(bookmark.begin(), bookmark.end()), Bookmark(20));
         }},
        {"refresh",
         [](TDataCursor &C) { C.Refresh(); },
         REQUEST_REFRESH,
         {Bookmark(20), B(0), B(0)},
         CursorInfo(2, 7, 5, 20),
         [](TDataCursor &C) { EXPECT_EQ(C.GetRecordCount(), 5); }},
        {"set to bookmark",
         [&](TDataCursor &C) {
             // The bookmark is passed as a view, so the string has to live until the call returns.
             // The reply puts a byte for found or not found in front of the cursor information;
             // the 1 becomes the call's true result.
             std::string key = Bookmark(30);
             EXPECT_TRUE(C.SetToBookmark({reinterpret_cast<const uint8_t *>(key.data()), key.size()}, false));
         },
         REQUEST_SETTOBOOKMARK,
         {Bookmark(30), B(0), B(0)},
         Join({B(1)}, CursorInfo(3, 9, 5, 30)),
         [](TDataCursor &C) { EXPECT_EQ(C.GetPhysicalRecordNumber(), 9); }},
        {"append",
         [&](TDataCursor &C) { C.AppendRecord(ToBytes(Record('a')).data(), true, false, false, false, false); },
         REQUEST_APPENDRECORD,
         {Bookmark(30), B(0), B(0), Record('a'), B(1), Bytes<int32_t>(0)},
         CursorInfo(6, 11, 6, 60),
         [](TDataCursor &C) { EXPECT_EQ(C.GetRecordCount(), 6); }},
        {"current record, locked",
         [&](TDataCursor &C) {
             // The caller's buffer travels in the request as the record, so it is cleared to make
             // the expected parameter Record('\0'). Without this the request would carry the 0xEE
             // fill.
             std::fill(buffer.begin(), buffer.end(), 0);
             EXPECT_EQ(C.GetCurrentRecord(buffer.data(), true), 0);
         },
         REQUEST_GETCURRECORD,
         {Bookmark(60), B(0), B(0), Record('\0'), B(1)},
         Join(Join({Bytes<uint16_t>(0)}, CursorInfo(3, 9, 5, 30)), {Record('r')}),
         [&](TDataCursor &C) {
             EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + C.RecordSize()), Record('r'));
             // The buffer was zeroed up to its end before the call, so a reply copied one byte too
             // far would show here as an 'r'.
             EXPECT_EQ(buffer[size_t(C.RecordSize())], 0) << "nothing past the record";
             // The lock was asked for by the last parameter, B(1), and the reply put the cursor on
             // physical record 9. The client keeps its own note of that lock, under number 9,
             // which the next case looks up again.
             EXPECT_TRUE(C.RecordIsLocked()) << "the client notes the edit's lock";
         }},
        {"modify, unlocking",
         [&](TDataCursor &C) { C.ModifyRecord(ToBytes(Record('m')).data(), true, false, false); },
         REQUEST_MODIFYRECORD,
         {Bookmark(30), B(0), B(0), Record('m'), B(1), B(0), Bytes<int32_t>(0)},
         CursorInfo(6, 11, 6, 61),
         [](TDataCursor &C) {
             // The changed record comes back as physical record 11, so the cursor no longer stands
             // on 9. The lock note has to be looked up by the old number through the table; asking
             // the cursor would ask about record 11.
             EXPECT_EQ(C.GetPhysicalRecordNumber(), 11);
             EXPECT_FALSE(C.DataTable()->RecordIsLocked(9)) << "the note goes with the unlock";
         }},
        {"delete",
         [&](TDataCursor &C) { C.DeleteRecord(ToBytes(Record('d')).data(), false); },
         REQUEST_DELETERECORD,
         {Bookmark(61), B(0), B(0), Record('d'), B(0)},
         CursorInfo(5, 12, 5, 70),
         [](TDataCursor &C) { EXPECT_EQ(C.GetRecordCount(), 5); }},
        {"cancel", [](TDataCursor &C) { C.CancelRecord(); }, REQUEST_CANCELRECORD, {}, {}, [](TDataCursor &) {}},
        {"set to begin",
         [](TDataCursor &C) { C.SetToBegin(); },
         REQUEST_SETTOBEGIN,
         {},
         CursorInfo(0, 0, 5, 0, true),
         [](TDataCursor &C) {
             // This reply puts key 0 and the begin flag back. They stay until the "find" case,
             // whose request therefore carries Bookmark(0), B(1), B(0) although other operations
             // ran in between.
             EXPECT_TRUE(C.IsBOF());
             EXPECT_EQ(C.GetRecordNumber(), 0);
         }},
        {"full-text parameters",
         [](TDataCursor &C) { C.GetTextIndexParams(); },
         REQUEST_TEXTINDEXPARAMS,
         {},
         {Bytes<int32_t>(2), "DE", "O", " ,", "_"},
         [](TDataCursor &C) {
             // The reply is a word count, that many words, the space characters and the included
             // characters: 2, "DE", "O", " ,", "_". The count is asserted first because the next
             // line reads the second word at index 1.
             ASSERT_EQ(C.TextStopWords().Count(), 2);
             EXPECT_EQ(C.TextStopWords().Strings(1), "O");
             EXPECT_TRUE(C.TextSpaceChars().Contains(','));
             EXPECT_FALSE(C.TextSpaceChars().Contains('_'));
             EXPECT_TRUE(C.TextIncludeChars().Contains('_'));
         }},
        {"lock table",
         [](TDataCursor &C) { C.LockTable(); },
         REQUEST_LOCKTABLE,
         {},
         CursorInfo(0, 0, 5, 0, true),
         [](TDataCursor &C) { EXPECT_TRUE(C.TableIsLocked()); }},
        {"unlock table",
         [](TDataCursor &C) { C.UnlockTable(); },
         REQUEST_UNLOCKTABLE,
         {},
         {},
         [](TDataCursor &C) { EXPECT_FALSE(C.TableIsLocked()); }},
        {"lock semaphore",
         [](TDataCursor &C) { EXPECT_TRUE(C.LockSemaphore(12)); },
         REQUEST_LOCKSEMAPHORE,
         {Bytes<int32_t>(12)},
         {B(1)},
         [](TDataCursor &) {}},
        {"unlock semaphore",
         [](TDataCursor &C) { EXPECT_FALSE(C.UnlockSemaphore(13)); },
         REQUEST_UNLOCKSEMAPHORE,
         {Bytes<int32_t>(13)},
         {B(0)},
         [](TDataCursor &) {}},
        {"flush",
         [](TDataCursor &C) { C.FlushBuffers(true, false, true, false, true); },
         REQUEST_FLUSHBUFFERS,
         {B(1), B(0), B(1), B(0), B(1)},
         {},
         [](TDataCursor &) {}},
        {"flush the system's buffers",
         [](TDataCursor &C) { C.FlushOSBuffers(); },
         REQUEST_FLUSHOSBUFFERS,
         {},
         {},
         [](TDataCursor &) {}},
        {"table size",
         [](TDataCursor &C) { EXPECT_EQ(C.TableSize(), int64_t(1) << 33); },
         REQUEST_TABLESIZE,
         {},
         {Bytes<int64_t>(int64_t(1) << 33)},
         [](TDataCursor &) {}},
        {"find with the record",
         [&](TDataCursor &C) {
             // The last request parameter tells whether the record is wanted and is 1 because a
             // buffer is passed. The reply then holds a third part, the record, after the result
             // and the cursor information. The buffer is cleared first so that the 'f' checked
             // afterwards can only come from this reply.
             std::string key = Bookmark(44);
             std::fill(buffer.begin(), buffer.end(), 0);
             EXPECT_TRUE(C.Find(true, reinterpret_cast<const uint8_t *>(key.data()), 1, true, 3, buffer.data()));
         },
         REQUEST_FIND,
         {Bookmark(0), B(1), B(0), Bookmark(44), Bytes<int32_t>(1), B(1), Bytes<uint16_t>(3), B(1)},
         Join(Join({B(1)}, CursorInfo(4, 44, 5, 44)), {Record('f')}),
         [&](TDataCursor &C) {
             EXPECT_EQ(buffer[0], 'f');
             EXPECT_EQ(C.GetPhysicalRecordNumber(), 44);
         }},
        {"locate by two fields, no record wanted",
         [&](TDataCursor &C) {
             // The field numbers travel in a fixed block of 256 bytes, two bytes each with the low
             // byte first: 2 and 1 give 02 00 01 00 and then 252 zeros. The count goes in front as
             // its own parameter. With no buffer the record-wanted flag is 0 and the reply has no
             // record.
             const std::vector<uint16_t> fields{2, 1};
             EXPECT_FALSE(C.Locate(2, fields, ToBytes(Record('l')).data(), true, 4, nullptr));
         },
         REQUEST_LOCATE,
         {Bookmark(44), B(0), B(0), Bytes<uint16_t>(2), std::string("\x02\0\x01\0", 4) + std::string(252, '\0'),
          Record('l'), B(1), Bytes<uint16_t>(4), B(0)},
         Join({B(0)}, CursorInfo(4, 44, 6, 44)),
         [&](TDataCursor &C) { EXPECT_EQ(C.GetRecordCount(), 6); }},
        {"set range",
         [&](TDataCursor &C) {
             // Both keys must live through the call. Each goes out at full key length followed by
             // its own field count, so the low and the high end may cover different numbers of key
             // fields.
             std::string low = Bookmark(10), high = Bookmark(20);
             C.SetRange(true, reinterpret_cast<const uint8_t *>(low.data()), 1,
                        reinterpret_cast<const uint8_t *>(high.data()), 1);
         },
         REQUEST_SETRANGE,
         {Bookmark(44), B(0), B(0), Bookmark(10), Bytes<int32_t>(1), Bookmark(20), Bytes<int32_t>(1)},
         CursorInfo(1, 10, 2, 10),
         [](TDataCursor &C) { EXPECT_TRUE(C.RangeInEffect()); }},
        {"reset range",
         [](TDataCursor &C) { C.ResetRange(); },
         REQUEST_RESETRANGE,
         {Bookmark(10), B(0), B(0)},
         CursorInfo(1, 10, 5, 10),
         [](TDataCursor &C) { EXPECT_FALSE(C.RangeInEffect()); }},
        {"index by name",
         [](TDataCursor &C) { C.SetIndexName(""); },
         REQUEST_SETINDEXNAME,
         {Bookmark(10), B(0), B(0), ""},
         CursorInfo(1, 10, 5, 10),
         [](TDataCursor &C) { EXPECT_EQ(C.IndexPos(), 0); }},
        {"callback filter",
         [&](TDataCursor &C) {
             // The filter function stays with the client. The request has no expression and no
             // function, just two flags, and the reply is the handle by which later requests name
             // the filter.
             C.AddFilter(
                 0, nullptr, nullptr, false,
                 [](TCallbackClientData, int32_t, const uint8_t *, int32_t) { return true; }, true, false, false, false,
                 filter);
             // Handle 77 from the reply is what the activate and drop cases send. Deactivating
             // with a null filter sends 0 in the same place, which stands for all filters.
             EXPECT_EQ(filter->RemoteID(), 77);
         },
         REQUEST_ADDCALLBACKFILTER,
         {B(1), B(0)},
         {Bytes<int32_t>(77)},
         [](TDataCursor &) {}},
        {"activate the filter",
         [&](TDataCursor &C) { C.ActivateFilter(filter); },
         REQUEST_ACTIVATEFILTER,
         {Bookmark(10), B(0), B(0), Bytes<int32_t>(77)},
         Join({Bytes(2.5)}, CursorInfo(1, 10, 4, 10)),
         [](TDataCursor &C) {
             // The time comes first in the reply as a double, ahead of the cursor information, so
             // both have to be read in that order. The record count falls from 5 to 4 as the
             // server reports it; the client evaluates nothing for it.
             EXPECT_EQ(C.FilterExecutionTime(), 2.5);
             EXPECT_EQ(C.GetRecordCount(), 4);
         }},
        {"deactivate every filter",
         [&](TDataCursor &C) { C.DeactivateFilter(nullptr); },
         REQUEST_DEACTIVATEFILTER,
         {Bookmark(10), B(0), B(0), Bytes<int32_t>(0)},
         CursorInfo(1, 10, 5, 10),
         [](TDataCursor &) {}},
        {"drop the filter",
         [&](TDataCursor &C) { C.DropFilter(filter); },
         REQUEST_DROPFILTER,
         {Bookmark(10), B(0), B(0), Bytes<int32_t>(77)},
         CursorInfo(1, 10, 5, 10),
         [](TDataCursor &C) { EXPECT_EQ(C.FilterCount(), 0); }},
    };
    // Filled by the script and read by the test body after server.Join(), which is the point where
    // the script is known to have finished. Reading it earlier would race with the script.
    std::vector<TScriptedRequest> requests;
    TScriptedServer server({[&](TScriptedPeer &peer) {
        ServeOpen(peer);
        // The script walks the same list as the client. A client call returns once its reply has
        // arrived, so the two stay in step, and one extra or missing request would shift all later
        // comparisons.
        for (const Case &c : cases) {
            requests.push_back(peer.ReadRequest());
            peer.Reply(0, c.Reply);
        }
        // Both requests are refused on purpose. Closing and freeing must still finish on the
        // client without an error, since a cursor has to be releasable whatever the server
        // answers.
        for (uint16_t code : {REQUEST_CLOSECURSOR, REQUEST_FREECURSOR}) {
            requests.push_back(peer.ReadRequest());
            EXPECT_EQ(requests.back().Header.RequestCode, code);
            peer.Refuse(DUVUZO_REMOTEINVREQUEST); // ignored by close and free
        }
        EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_CLOSEDATADIR);
        peer.Reply(0);
        // An empty frame means the client has ended the connection, so closing the session sent no
        // further request.
        EXPECT_TRUE(peer.ReadFrame().empty());
    }});
    {
        TDataSession &session = RemoteSession(server.Port());
        auto cursor = OpenCursor(session);
        // What the open reply left behind: the handle of the create reply, the sizes of the table
        // image, index 0, the begin flag and a count of 3. The count is checked on the cursor and
        // on the table because the reply updates both.
        EXPECT_EQ(cursor->RemoteID(), CursorID);
        EXPECT_EQ(cursor->RecordSize(), FImage.RecordSize);
        EXPECT_EQ(cursor->FieldCount(), 2);
        EXPECT_EQ(cursor->IndexPos(), 0);
        EXPECT_TRUE(cursor->IsBOF());
        EXPECT_EQ(cursor->GetRecordCount(), 3);
        EXPECT_EQ(cursor->DataTable()->RecordCount(), 3);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.Name);
            c.Run(*cursor);
            c.Check(*cursor);
        }
        // The explicit close sends the close request and the reset then sends the free request, in
        // the order the script reads them. The directory follows, and the session last, because
        // each one refers to the next.
        cursor->CloseCursor(true);
        EXPECT_FALSE(cursor->IsOpen());
        cursor.reset();
        session.CloseDataDirectory(session.DataDirectoryList().front().get());
        Engine().CloseDataSession(&session);
    }
    server.Join();
    // An assertion rather than an expectation, since the loop and the line after it index the
    // list. The two extra entries are the close and the free.
    ASSERT_EQ(requests.size(), cases.size() + 2);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].Name);
        EXPECT_EQ(requests[i].Header.RequestCode, cases[i].Code);
        // The handle is added here, once for all cases, so a Request in the list holds just what
        // follows it.
        EXPECT_EQ(requests[i].Params, Join({Bytes(CursorID)}, cases[i].Request));
    }
    EXPECT_EQ(requests[cases.size()].Params, TParams{Bytes(CursorID)});
}

// Ten records ask for one request of ten; another request in between
// makes the next read ask again; a kept reply cut short gives 15002.
TEST_F(RemoteCursor, ReadAheadServesRecordsFromOneReply) {
    // Builds a reply of several records, each as a result code, a cursor information and the
    // record. For From 1, the first entry has record number 1, physical record 101, key 1 and the
    // fill 'b'. CutLast leaves out the last record, so the reply ends in the middle of an entry.
    auto records = [&](int32_t From, int32_t Count, bool CutLast) {
        TParams reply;
        for (int32_t i = 0; i < Count; ++i) {
            reply.push_back(Bytes<uint16_t>(0));
            reply = Join(reply, CursorInfo(From + i, 100 + From + i, 10, From + i));
            if (!(CutLast && i == Count - 1))
                reply.push_back(Record(char('a' + From + i)));
        }
        return reply;
    };
    std::vector<TScriptedRequest> requests;
    TScriptedServer server({[&](TScriptedPeer &peer) {
        ServeOpen(peer);
        // The ten reads must cause this one request. If the client asked again, the second entry
        // would be another read instead of the move to the beginning, and the code comparison at
        // the end would fail.
        requests.push_back(peer.ReadRequest());
        peer.Reply(0, records(1, 10, false));
        requests.push_back(peer.ReadRequest());
        peer.Reply(0, CursorInfo(0, 0, 10, 0, true));
        requests.push_back(peer.ReadRequest());
        // Two complete headers but one record: the first entry can be read normally, and the fault
        // shows when the client turns to the second.
        peer.Reply(0, records(1, 2, true));
        EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_CLOSECURSOR);
        peer.Reply(0);
        EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_FREECURSOR);
        peer.Reply(0);
        EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_CLOSEDATADIR);
        peer.Reply(0);
    }});
    {
        TDataSession &session = RemoteSession(server.Port());
        auto cursor = OpenCursor(session);
        // This number becomes the last parameter of the read request. It changes how many records
        // one request brings, not how many a call returns: GetNextRecord still hands out one at a
        // time.
        cursor->SetRecordsToRead(10);
        std::vector<uint8_t> buffer(size_t(FImage.RecordSize));
        // Each entry carries its own position, so the cursor moves with the record handed out and
        // not to the end of the batch. On the fourth pass it stands on record 4, physical record
        // 104, with the fill 'e'.
        for (int32_t i = 1; i <= 10; ++i) {
            ASSERT_EQ(cursor->GetNextRecord(buffer.data()), 0);
            EXPECT_EQ(buffer[0], uint8_t('a' + i)) << i;
            EXPECT_EQ(cursor->GetRecordNumber(), i);
            EXPECT_EQ(cursor->GetPhysicalRecordNumber(), 100 + i);
        }
        // Moving the cursor makes the kept records stale, so they are dropped. The next read has
        // to go to the server although its first record was read before.
        cursor->SetToBegin();
        EXPECT_EQ(cursor->GetNextRecord(buffer.data()), 0);
        EXPECT_EQ(cursor->GetRecordNumber(), 1);
        std::fill(buffer.begin(), buffer.end(), 0x55);
        // The second entry is taken from the kept reply, so the error arises on the client with no
        // request sent; the script's next read is the close. An entry must be checked whole before
        // it changes anything, or the cursor would already show record 2 with no data for it.
        EXPECT_EQ(ErrorOf([&] { cursor->GetNextRecord(buffer.data()); }), DUVUZO_UNCOMPRESS);
        EXPECT_EQ(cursor->GetRecordNumber(), 1) << "the broken entry changed nothing";
        EXPECT_EQ(buffer[0], 0x55);
        cursor.reset();
        session.CloseDataDirectory(session.DataDirectoryList().front().get());
        Engine().CloseDataSession(&session);
    }
    server.Join();
    ASSERT_EQ(requests.size(), 3u);
    const uint16_t codes[] = {REQUEST_GETNEXTRECORD, REQUEST_SETTOBEGIN, REQUEST_GETNEXTRECORD};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(requests[i].Header.RequestCode, codes[i]);
    // The position sent is the one after the open, at the beginning with an empty bookmark,
    // followed by the ten records asked for.
    EXPECT_EQ(requests[0].Params, (TParams{Bytes(CursorID), Bookmark(0), B(1), B(0), Bytes<int32_t>(10)}));
}

// The server's callbacks during a request reach the cursor's callbacks in
// order; data lost and cached-update errors are answered with what the
// callbacks left; a filter callback without a callback filter gets 0
// without its record being read; an unknown type ends the request with
// 11284; a callback may run a request of its own on the same session.
TEST_F(RemoteCursor, CallbacksDuringARequest) {
    // The two versions lie on either side of the point where a cache error also tells whether the
    // operation is being retried. Servers below 4.19 send one parameter fewer, and the client must
    // not take the next one for it.
    for (int version : {418, 419}) {
        SCOPED_TRACE(version);
        std::vector<std::string> answers;
        TScriptedServer server({[&](TScriptedPeer &peer) {
            ServeOpen(peer, version);

            // The refresh stays unanswered while the callbacks run. The client therefore has to
            // keep reading after each one, and it is back in the refresh only when the cursor
            // information arrives.
            EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_REFRESH);
            peer.Callback(CallbackProgress, {Bytes<uint16_t>(40)});
            peer.Callback(CallbackSteppedProgress, {"keys", Bytes<uint16_t>(60)});
            // The log callback runs a request of its own.
            peer.Callback(CallbackLog, {"record 4 dropped"});
            // The nested request arrives in the middle of the refresh and is answered before the
            // next callback goes out. The client must hand this reply to AddPassword and keep
            // waiting for the refresh's own.
            EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_ADDPASSWORD);
            peer.Reply(0);
            peer.Callback(CallbackDataLost, {B(dlFieldConversion), "Price", B(1), B(0)});
            // The answer holds Continue first and StopAsking second; the second is taken because
            // it is the one the callback changes. Sent as 0, it comes back as 1.
            answers.push_back(peer.ReadRequest().Params.at(1));
            peer.Callback(CallbackFilter, {Record('f'), Bytes<int32_t>(4)});
            answers.push_back(peer.ReadRequest().Params.at(0));
            TParams cacheError{Record('n'), Record('o'), Bytes<int32_t>(12), B(1)};
            // The retry flag goes directly after the operation, before the texts of the error. Its
            // place matters, as the parameters are read by position.
            if (version >= 419)
                cacheError.push_back(B(1));
            cacheError = Join(cacheError, {"", "", "stock", "Code", "", "Key violation", "", "", Bytes<uint32_t>(0),
                                           Bytes<uint32_t>(0)});
            peer.Callback(CallbackCacheError, cacheError);
            answers.push_back(peer.ReadRequest().Params.at(0));
            peer.Reply(0, CursorInfo(1, 1, 3, 1));

            EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_SETTOEND);
            peer.Callback(99, {"what"});
            // The client has to stop at a type it does not know: it cannot tell whether an answer
            // is expected, so it raises the error and sends nothing. The short quiet period is
            // what shows this before the connection is closed.
            EXPECT_TRUE(peer.Quiet(100)) << "no answer to an unknown type";
            peer.Close();
        }});
        TDataSession &session = RemoteSession(server.Port());
        auto cursor = OpenCursor(session);
        std::vector<std::string> events;
        cursor->SetProgressCallback(
            0, [&](TCallbackClientData, uint16_t Percent) { events.push_back("progress " + std::to_string(Percent)); });
        cursor->SetSteppedProgressCallback(0, [&](TCallbackClientData, std::string &Step, uint16_t Percent) {
            events.push_back(Step + " " + std::to_string(Percent));
        });
        // Runs while the refresh is still waiting for its reply, on the same session. This is the
        // case that breaks if the request or reply buffers of the outer call are reused by an
        // inner one.
        cursor->SetLogCallback(0, [&](TCallbackClientData, std::string &Line) {
            events.push_back(Line);
            session.AddPassword("s3cret");
        });
        // Both flags are passed by reference and hold what the server sent. Continue is left alone
        // and goes back as 1; StopAsking is changed, so the answer shows that the callback's value
        // is used and not the one received.
        cursor->SetDataLostCallback(
            0, [&](TCallbackClientData, uint8_t Cause, std::string &Context, bool &Continue, bool &StopAsking) {
                events.push_back("lost " + std::to_string(Cause) + " " + Context);
                EXPECT_TRUE(Continue);
                StopAsking = true;
            });
        cursor->SetCacheErrorCallback(0, [&](TCallbackClientData, int32_t RecordNumber, uint16_t RecordSize,
                                             const uint8_t *Record, const uint8_t *Old, const std::exception &Error,
                                             uint8_t Operation, bool Retrying, uint8_t &Response) {
            EXPECT_EQ(RecordSize, FImage.RecordSize);
            EXPECT_EQ(Record[0], 'n');
            EXPECT_EQ(Old[0], 'o');
            // The error is rebuilt on the client from the texts in the callback. The table and
            // field names have to end up in their own properties, which needs the engine's error
            // type and not just any exception with a message.
            const auto *engineError = dynamic_cast<const EDUVUZOEngineError *>(&Error);
            EXPECT_TRUE(engineError != nullptr && engineError->ErrorTableName() == "stock" &&
                        engineError->ErrorFieldName() == "Code")
                << Error.what();
            events.push_back("cache " + std::to_string(RecordNumber) + " " + std::to_string(Operation) + " " +
                             (Retrying ? "retrying" : "first"));
            Response = 2;
        });
        cursor->Refresh();
        EXPECT_EQ(cursor->GetRecordNumber(), 1);
        EXPECT_EQ(ErrorOf([&] { cursor->SetToEnd(); }), DUVUZO_REMOTECALLBACK);
        // The script has to end before the session is told to give up. Only then do the cursor's
        // close and free requests find no server, and the callback keeps the release from waiting
        // for one.
        server.Join();
        GiveUpReconnecting(session);
        cursor.reset();
        // The flag 1 is sent to both versions' callbacks as part of the list above only from 4.19
        // on. Below that the client has nothing to read and reports a first attempt.
        const std::string cache = version >= 419 ? "cache 12 1 retrying" : "cache 12 1 first";
        EXPECT_EQ(events,
                  (std::vector<std::string>{"progress 40", "keys 60", "record 4 dropped", "lost 4 Price", cache}));
        EXPECT_EQ(answers, (std::vector<std::string>{B(1), B(0), B(2)}))
            << "StopAsking sent back; no callback filter; the cache response";
    }
}

// A read whose connection drops before the reply is sent again on the
// restored session; a second drop in the same operation raises 11276.
TEST_F(RemoteCursor, ALostReadIsSentAgainOnce) {
    for (bool dropsTwice : {false, true}) {
        SCOPED_TRACE(dropsTwice);
        // One script serves one connection. When a script returns, its connection is dropped, so
        // ending right after the request is read is how a reply gets lost.
        std::vector<TScriptedServer::TScript> scripts{[&](TScriptedPeer &peer) {
            ServeOpen(peer);
            EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_SETTOEND);
            // The connection drops before the reply.
        }};
        // The session first restores itself and then repeats the interrupted request; moving to
        // the end twice gives the same place, so repeating it does no harm. When dropsTwice is set
        // this script ends without a reply as well.
        scripts.push_back([&](TScriptedPeer &peer) {
            EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_RECONNECT);
            peer.Reply(0);
            EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_SETTOEND);
            if (!dropsTwice)
                peer.Reply(0, CursorInfo(0, 0, 3, 0, false, true));
        });
        TScriptedServer server(scripts);
        TDataSession &session = RemoteSession(server.Port());
        auto cursor = OpenCursor(session);
        if (dropsTwice) {
            // The retry is limited to one for each operation: after the second loss the error
            // reaches the caller. There is no third script, so another attempt would find nobody
            // to answer it. The cursor keeps the state of the open, hence no end flag.
            EXPECT_EQ(ErrorOf([&] { cursor->SetToEnd(); }), DUVUZO_REMOTECOMMLOST);
            EXPECT_FALSE(cursor->IsEOF());
        } else {
            cursor->SetToEnd();
            EXPECT_TRUE(cursor->IsEOF());
        }
        server.Join();
        GiveUpReconnecting(session);
        cursor.reset();
    }
}

// Replies that do not fit the cursor raise 15002 and leave it as it was.
TEST_F(RemoteCursor, HostileRepliesChangeNothing) {
    auto tooManyFields = FImage.Static;
    {
        uint8_t header[512];
        std::memcpy(header, tooManyFields[2].data(), sizeof header);
        TDataHeader decoded;
        DecodeDataHeader(header, decoded);
        decoded.FieldCount = 1025;
        EncodeDataHeader(decoded, header);
        tooManyFields[2] = std::string(reinterpret_cast<char *>(header), sizeof header);
    }
    // Code is both the request the script expects and the choice of the client call: GETCURRECORD
    // leads to GetCurrentRecord, anything else to SetToEnd.
    struct Case {
        const char *Name;
        uint16_t Code;
        TParams Reply;
    };
    // The replies carry 9 in place of the counts and positions, while the open left 3 records and
    // the begin flag. A client that stores part of a reply before it has checked the rest is
    // caught by those differences.
    const std::vector<Case> cases{
        {"a bookmark longer than the index's", REQUEST_SETTOEND,
         [&] {
             // Two bytes more than the key size. The fields before the bookmark are well formed,
             // so the client must hold them back until the bookmark has been checked.
             TParams info = CursorInfo(9, 9, 9, 9, false, true);
             info[7] += "xx";
             return info;
         }()},
        {"a record of another size", REQUEST_GETCURRECORD,
         Join(Join({Bytes<uint16_t>(0)}, CursorInfo(9, 9, 9, 9)), {Record('r') + "x"})},
        {"a short record", REQUEST_GETCURRECORD,
         Join(Join({Bytes<uint16_t>(0)}, CursorInfo(9, 9, 9, 9)), {Record('r').substr(1)})},
        {"a cursor information cut short", REQUEST_SETTOEND, {Bytes<int32_t>(9), Bytes<int32_t>(9)}},
    };
    // A new server and session for each case, so that a refused reply cannot influence the next
    // one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedServer server({[&](TScriptedPeer &peer) {
            ServeOpen(peer);
            EXPECT_EQ(peer.ReadRequest().Header.RequestCode, c.Code);
            peer.Reply(0, c.Reply);
        }});
        TDataSession &session = RemoteSession(server.Port());
        auto cursor = OpenCursor(session);
        // Filled with a pattern found in none of the replies, so a single byte copied from a
        // refused record shows up in the comparison below.
        std::vector<uint8_t> buffer(size_t(FImage.RecordSize), 0x55);
        uint16_t error = ErrorOf([&] {
            if (c.Code == REQUEST_GETCURRECORD)
                cursor->GetCurrentRecord(buffer.data(), false);
            else
                cursor->SetToEnd();
        });
        // The refused reply must leave no trace: the begin flag, the count on the cursor, the
        // count on the table and the buffer are all as the open and the test left them.
        EXPECT_EQ(error, DUVUZO_UNCOMPRESS);
        EXPECT_TRUE(cursor->IsBOF());
        EXPECT_FALSE(cursor->IsEOF());
        EXPECT_EQ(cursor->GetRecordCount(), 3);
        EXPECT_EQ(cursor->DataTable()->RecordCount(), 3);
        EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), 0x55));
        server.Join();
        GiveUpReconnecting(session);
        cursor.reset();
    }
}

// An append whose reply is lost may have run on the server: it reaches the
// script once, the session is restored and the call raises 11276.
TEST_F(RemoteCursor, AnAppendWhoseReplyIsLostRunsOnce) {
    // Counted by the script and read after server.Join(). It is raised when the request arrives,
    // so it counts what reached the server and not what was confirmed.
    int appends = 0;
    TScriptedServer server({[&](TScriptedPeer &peer) {
                                ServeOpen(peer);
                                EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_APPENDRECORD);
                                ++appends;
                                // The connection drops before the reply.
                            },
                            [&](TScriptedPeer &peer) {
                                EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_RECONNECT);
                                peer.Reply(0);
                                // The next request on the new connection is the move to the end
                                // and not the append. Sent again, the append could add the record
                                // twice, since the client cannot tell whether the first one ran.
                                EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_SETTOEND);
                                peer.Reply(0, CursorInfo(0, 0, 4, 0, false, true));
                            }});
    TDataSession &session = RemoteSession(server.Port());
    auto cursor = OpenCursor(session);
    std::vector<uint8_t> record = ToBytes(Record('a'));
    // The call fails although the connection has been restored, because the outcome is unknown.
    // Unlike a read, the caller has to find out and decide; here the move to the end shows four
    // records.
    EXPECT_EQ(ErrorOf([&] { cursor->AppendRecord(record.data(), false, false, false, false, false); }),
              DUVUZO_REMOTECOMMLOST);
    EXPECT_TRUE(session.Connected()) << "the session is back for the next request";
    // Shows that the restored session works with the same cursor: the server still knows its
    // handle, and the count of 4 replaces the old 3.
    cursor->SetToEnd();
    EXPECT_EQ(cursor->GetRecordCount(), 4);
    server.Join();
    EXPECT_EQ(appends, 1);
    GiveUpReconnecting(session);
    cursor.reset();
}

// With a callback filter the server's question gets the filter's verdict
// on the record it sends; a record of another size than the cursor's is
// refused with 15002 before the filter sees it.
TEST_F(RemoteCursor, AFilterCallbackAsksTheCallbackFilter) {
    // The first pass sends a record of the right length and the second one byte more, which
    // decides whether the filter function is called at all.
    for (bool sizeFits : {true, false}) {
        SCOPED_TRACE(sizeFits);
        std::string answer;
        TScriptedServer server({[&](TScriptedPeer &peer) {
            ServeOpen(peer);
            EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_ADDCALLBACKFILTER);
            peer.Reply(0, {Bytes<int32_t>(5)});
            EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_ACTIVATEFILTER);
            peer.Callback(CallbackFilter, {sizeFits ? Record('k') : Record('k') + "k", Bytes<int32_t>(8)});
            // After a record of the wrong size the client raises the error and sends no answer.
            // The script must not wait for one, so in that pass it ends here.
            if (sizeFits) {
                answer = peer.ReadRequest().Params.at(0);
                peer.Reply(0, Join({Bytes(0.5)}, CursorInfo(0, 0, 1, 0, true)));
            }
        }});
        TDataSession &session = RemoteSession(server.Port());
        auto cursor = OpenCursor(session);
        std::vector<int32_t> asked;
        TFilter *filter = nullptr;
        cursor->AddFilter(
            0, nullptr, nullptr, false,
            [&](TCallbackClientData, int32_t Size, const uint8_t *Record, int32_t Number) {
                // The size passed to the function is the cursor's record size, which is why the
                // length has to be checked before the call: the function would otherwise read by a
                // size the record does not have.
                EXPECT_EQ(Size, FImage.RecordSize);
                asked.push_back(Number);
                return Record[0] == 'k';
            },
            false, false, false, false, filter);
        // The question arrives while the activation is waiting for its reply, so the function runs
        // inside this call. ErrorOf turns the result into a code, 0 meaning that nothing was
        // raised.
        const uint16_t error = ErrorOf([&] { cursor->ActivateFilter(filter); });
        server.Join();
        if (sizeFits) {
            EXPECT_EQ(error, 0);
            // The function was asked once, about record 8 as the server numbered it. Its true goes
            // back as the single byte 1, and the count of 1 comes from the reply that follows.
            EXPECT_EQ(asked, std::vector<int32_t>{8});
            EXPECT_EQ(answer, B(1));
            EXPECT_EQ(cursor->GetRecordCount(), 1);
        } else {
            EXPECT_EQ(error, DUVUZO_UNCOMPRESS);
            EXPECT_TRUE(asked.empty());
        }
        GiveUpReconnecting(session);
        cursor.reset();
    }
}

// Whole-table operations: a closed table's header comes from the server
// before it is deleted or renamed there; an open exclusive cursor empties
// its table on the server and takes the new position.
TEST_F(RemoteCursor, WholeTablesAreChangedOnTheServer) {
    std::vector<TScriptedRequest> requests;
    TScriptedServer server({[&](TScriptedPeer &peer) {
        peer.AcceptSession();
        EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_OPENDATADIR);
        peer.Reply(0, {Bytes(DatabaseID), B(0)});
        EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_CREATECURSOR);
        peer.Reply(0, {Bytes(CursorID)});
        // Records a request and answers it in one step. All comparisons happen at the end, so the
        // order of the calls here fixes the order of the expected list.
        auto next = [&](const TParams &Reply) {
            requests.push_back(peer.ReadRequest());
            peer.Reply(0, Reply);
        };
        // The data header alone, encoded as the server stores it. The client asks for it because a
        // closed table has no definitions loaded.
        const std::string header = FImage.Static[2];
        next({header, ""});
        next({});
        next({header, ""});
        next({});
        requests.push_back(peer.ReadRequest());
        peer.Reply(0, Join(Join(FImage.Static, CursorInfo(1, 1, 3, 1)), {B(0)}));
        // The empty table is at its beginning and its end at the same time, with no records. Both
        // flags are set, and the client takes them from here instead of working them out.
        next(CursorInfo(0, 0, 0, 0, true, true));
    }});
    TDataSession &session = RemoteSession(server.Port());
    TDataDirectory *database = session.OpenDataDirectory("vendas", "", false);
    // One cursor serves all five operations, so the script sees a single create request. Changing
    // the table name between them is enough; the handle stays the same.
    auto cursor = std::make_unique<TDataCursor>(*database);
    cursor->SetTableName("stock");
    cursor->DeleteTable();
    std::string newName = "stock2";
    cursor->SetTableName("old");
    cursor->RenameTable(newName);
    cursor->SetTableName("stock");
    // Has to be set before the open, because the flag is part of the open request. The expected
    // list shows it as the B(1) after the table name.
    cursor->SetExclusive(true);
    cursor->OpenCursor();
    cursor->EmptyTable();
    EXPECT_EQ(cursor->GetRecordCount(), 0);
    EXPECT_EQ(cursor->DataTable()->RecordCount(), 0);
    EXPECT_TRUE(cursor->IsEOF());
    server.Join();
    // Each change of a closed table is a pair: first the header, then the delete or rename itself.
    // The open cursor needs no header, and emptying its table names nothing but the handle.
    const std::vector<std::pair<uint16_t, TParams>> expected{
        {REQUEST_GETDATAHEADER, {Bytes(CursorID), "stock"}},
        {REQUEST_DELETETABLE, {Bytes(CursorID), "stock"}},
        {REQUEST_GETDATAHEADER, {Bytes(CursorID), "old"}},
        {REQUEST_RENAMETABLE, {Bytes(CursorID), "old", "stock2"}},
        {REQUEST_OPENCURSOR, {Bytes(CursorID), "stock", B(1), B(0)}},
        {REQUEST_EMPTYTABLE, {Bytes(CursorID)}},
    };
    ASSERT_EQ(requests.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(requests[i].Header.RequestCode, expected[i].first) << i;
        EXPECT_EQ(requests[i].Params, expected[i].second) << i;
    }
    GiveUpReconnecting(session);
    cursor.reset();
}

// Index builds, structure changes, optimising, copying and creating run on
// the server with their definitions and full-text parameters; the client
// answers the progress and data-lost reports on the way. The data-lost
// flag of an index build goes only to servers that pass such reports on.
TEST_F(RemoteCursor, TablesAndIndexesAreBuiltOnTheServer) {
    // Encodes a definition into a block of fixed size that starts out as zeros. Encode writes
    // through the pointer without knowing the length, so Size has to be the one that belongs to
    // that encoder.
    auto image = [](const auto &Definition, auto Encode, size_t Size) {
        std::string bytes(Size, '\0');
        Encode(Definition, reinterpret_cast<uint8_t *>(bytes.data()));
        return bytes;
    };
    auto index = [&](const TIndexDefinition &D) { return image(D, EncodeIndexDefinition, IndexDefinitionSize); };
    auto field = [&](const TFieldDefinition &D) { return image(D, EncodeFieldDefinition, FieldDefinitionSize); };
    // The versions lie on either side of the one from which an index build carries a flag for
    // data-lost reports. Below 4.25 the request must be one parameter shorter.
    for (int version : {424, 425}) {
        SCOPED_TRACE(version);
        std::vector<TScriptedRequest> requests;
        std::vector<std::string> answers;
        TScriptedServer server({[&](TScriptedPeer &peer) {
            ServeOpen(peer, version, true);
            // Joins the two flags of an answer, Continue and StopAsking, into one string, so that
            // one comparison covers both. B(1) + B(0) means go on and keep asking.
            auto answer = [&] {
                const TParams params = peer.ReadRequest().Params;
                answers.push_back(params.at(0) + params.at(1));
            };
            requests.push_back(peer.ReadRequest()); // the secondary index
            peer.Callback(CallbackProgress, {Bytes<uint16_t>(50)});
            peer.Callback(CallbackDataLost, {B(dlKeyViolation), "Code 4", B(1), B(0)});
            answer();
            peer.Reply(0, CursorInfo(0, 0, 2, 0, true));
            requests.push_back(peer.ReadRequest()); // the primary index
            // The refusal carries an error code in place of a reply, and the client raises that
            // same code in the calling method.
            peer.Refuse(DUVUZO_PRIMARYKEYREDEFINE);
            requests.push_back(peer.ReadRequest()); // the copy
            peer.Reply(0, CursorInfo(1, 1, 2, 1));
            EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_CLOSECURSOR);
            peer.Reply(0);
            requests.push_back(peer.ReadRequest()); // the optimisation
            peer.Callback(CallbackProgress, {Bytes<uint16_t>(100)});
            peer.Reply(0);
            requests.push_back(peer.ReadRequest()); // the structure change
            peer.Callback(CallbackDataLost, {B(dlFieldConversion), "Name", B(1), B(0)});
            answer();
            peer.Reply(0);
            // Creating a table first asks whether it exists; the creation request follows because
            // the answer is no.
            EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_TABLEEXISTS);
            peer.Reply(0, {B(0)});
            requests.push_back(peer.ReadRequest()); // the creation
            peer.Reply(0);
            // This close comes from CreateTable itself: the test joins the script before it
            // releases the cursor, so the script would not end if the request were left to the
            // release.
            EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_CLOSECURSOR);
            peer.Reply(0);
        }});
        TDataSession &session = RemoteSession(server.Port());
        auto cursor = OpenCursor(session, true);
        std::vector<std::string> events;
        // Closing a cursor drops its callbacks: they are set again after.
        auto listen = [&] {
            cursor->SetProgressCallback(0, [&](TCallbackClientData, uint16_t Percent) {
                events.push_back("progress " + std::to_string(Percent));
            });
            cursor->SetDataLostCallback(
                0, [&](TCallbackClientData, uint8_t Cause, std::string &Context, bool &, bool &StopAsking) {
                    events.push_back("lost " + std::to_string(Cause) + " " + Context);
                    // Set for field conversions and not for key violations. The two reports
                    // therefore get different answers, which shows that the client sends back each
                    // callback's own result and keeps no earlier one.
                    StopAsking = Cause == dlFieldConversion;
                });
        };
        listen();

        // The key size is left unset. The client has to work it out from the fields before
        // sending, as the check below and the encoded definition in the request show.
        TIndexDefinition byName;
        byName.IndexName = "ByName";
        byName.KeyFieldCount = 1;
        byName.KeyFields[0] = 2;
        cursor->AddSecondaryIndex(byName, false, true, true);
        ASSERT_EQ(cursor->DataTable()->IndexCount(), 1) << "the client's copy gains the index";
        // A copy, not a reference: it is used after the cursor has been closed, for the new index
        // list and for comparison with the bytes the server read.
        const TIndexDefinition added = cursor->DataTable()->GetIndexDefinition(1);
        EXPECT_EQ(added.IndexName, "ByName");
        EXPECT_GT(added.KeySize, 0) << "sent with its key size worked out";
        EXPECT_EQ(cursor->GetRecordCount(), 2);
        TIndexDefinition byCode;
        byCode.KeyFieldCount = 1;
        byCode.KeyFields[0] = 1;
        // The client has to wait for the server before it changes its own definitions. Had it
        // installed the index first, the refusal would leave the two sides with different tables.
        EXPECT_EQ(ErrorOf([&] { cursor->AddPrimaryIndex(byCode, false, false, false); }), DUVUZO_PRIMARYKEYREDEFINE);
        EXPECT_EQ(cursor->DataTable()->IndexCount(), 1) << "a refused build changes no definition";
        std::string folder, copyName = "copia";
        cursor->CopyTable(folder, copyName, true, false);
        EXPECT_EQ(cursor->GetPhysicalRecordNumber(), 1);
        // Copies the definitions while the cursor is open. The structure change and the creation
        // below run on a closed cursor and get their fields from this list.
        std::vector<TFieldDefinition> fields;
        for (uint16_t n = 1; n <= cursor->FieldCount(); ++n)
            fields.push_back(*cursor->GetFieldDefinition(n));
        // Slots have fixed meanings: 0 is the primary index, 1 and up the secondary ones, and the
        // last used here the full-text index. The count passed next to the array says how many
        // secondary slots to send, so with 1 three definitions travel and with 0 two.
        TIndexDefinitions indexes{};
        indexes[0] = cursor->DataTable()->GetIndexDefinition(0);
        indexes[1] = added;
        indexes[FullTextIndexPos] = cursor->DataTable()->GetIndexDefinition(FullTextIndexPos);
        // The operations that follow work on a closed table and name it in their requests. Closing
        // also removes the callbacks, so listen() has to come after this line or the progress and
        // conversion reports would be lost.
        cursor->CloseCursor(false);
        listen();

        std::string optimizeIndex = "ByName";
        EXPECT_EQ(cursor->OptimizeTable(optimizeIndex, true, true), 0);
        // The word list goes out as its count and then the words, here 2, "DE", "O". A null list,
        // as in the creation below, goes out as the count -1, which keeps it apart from an empty
        // list. Character sets travel as the text of their members.
        TLocaleStringList words;
        words.Add("DE");
        words.Add("O");
        TCharSet space;
        space.Include(' ');
        space.Include(',');
        cursor->AlterTable(0, 2, 3, false, "", "Estoque", 2040, 64, -1, &words, space, TCharSet{}, true, false, true,
                           fields, 1, indexes);
        // The remaining calls use the same cursor under a new table name, so the creation still
        // carries the old handle.
        cursor->SetTableName("novo");
        cursor->CreateTable(0, 1, 0, true, "segredo", "", 1024, 512, 10, nullptr, TCharSet{}, TCharSet{}, false, fields,
                            0, indexes, false);
        server.Join();
        GiveUpReconnecting(session);
        cursor.reset();

        EXPECT_EQ(events, (std::vector<std::string>{"progress 50", "lost 1 Code 4", "progress 100", "lost 4 Name"}));
        EXPECT_EQ(answers, (std::vector<std::string>{B(1) + B(0), B(1) + B(1)})) << "StopAsking goes back";
        // The fields are sent as a two-byte count followed by one encoded block per field. Both
        // the structure change and the creation contain this same section.
        const TParams definitions{Bytes<uint16_t>(2), field(fields[0]), field(fields[1])};
        // The entries are in the order in which the requests were read. The second is left empty
        // because the primary index's definition is not at hand in the form it was sent; the loop
        // skips it and the end of the test decodes it.
        const TParams expected[] = {
            Join({Bytes(CursorID), Bookmark(0), B(1), B(0), index(added), B(1)},
                 version >= 425 ? TParams{B(1)} : TParams{}),
            {}, // read apart below
            {Bytes(CursorID), "", "copia", B(1), B(0)},
            {Bytes(CursorID), "stock", "ByName", B(1), B(1)},
            Join(Join({Bytes(CursorID), "stock", Bytes<int32_t>(0), Bytes<uint16_t>(2), Bytes<uint16_t>(3), B(0), "",
                       "Estoque", Bytes<int32_t>(2040), Bytes<int32_t>(64), Bytes<int32_t>(-1), Bytes<int32_t>(2), "DE",
                       "O", " ,", "", B(1), B(0), B(1)},
                      definitions),
                 {B(1), index(indexes[0]), index(indexes[1]), index(indexes[FullTextIndexPos])}),
            Join(Join({Bytes(CursorID), "novo", B(0), Bytes<int32_t>(0), Bytes<uint16_t>(1), Bytes<uint16_t>(0), B(1),
                       "segredo", "", Bytes<int32_t>(1024), Bytes<int32_t>(512), Bytes<int32_t>(10), Bytes<int32_t>(-1),
                       "", "", B(0)},
                      definitions),
                 {B(0), index(indexes[0]), index(indexes[FullTextIndexPos])}),
        };
        const uint16_t codes[] = {REQUEST_ADDSECONDARYINDEX, REQUEST_ADDPRIMARYINDEX, REQUEST_COPYTABLE,
                                  REQUEST_OPTIMIZETABLE,     REQUEST_ALTERTABLE,      REQUEST_CREATETABLE};
        ASSERT_EQ(requests.size(), std::size(codes));
        // The codes are compared for all requests, the parameters for all but the primary index.
        for (size_t i = 0; i < requests.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(requests[i].Header.RequestCode, codes[i]);
            if (codes[i] != REQUEST_ADDPRIMARYINDEX) {
                EXPECT_EQ(requests[i].Params, expected[i]);
            }
        }
        // A primary index travels unique, with its key size.
        const TParams &primary = requests[1].Params;
        // The handle, three position parameters, the definition and one flag make 6; from 4.25 on
        // the data-lost flag makes 7. The assertion has to come before entry 4, the definition, is
        // read.
        ASSERT_EQ(primary.size(), version >= 425 ? 7u : 6u);
        TIndexDefinition sent;
        DecodeIndexDefinition(reinterpret_cast<const uint8_t *>(primary[4].data()), sent);
        EXPECT_EQ(sent.KeyFields[0], 1);
        // The test left the uniqueness unset when it described the index. A primary index is made
        // unique by the client before it is sent.
        EXPECT_TRUE(sent.KeyUnique);
        EXPECT_GT(sent.KeySize, 0);
    }
}

// A result set a statement hands back is described by the reply: its
// server handle, name and flags; its columns, an expression column's tree
// unpacked (renumbered from a 4.05 server) and installed with the mapping;
// and its position with the index its server cursor took. A tree the reply
// does not hold is refused and the mapping stays as it was.
TEST_F(RemoteCursor, AResultSetIsDescribedByTheReply) {
    // A server of 4.05 numbers the node types of an expression tree differently from one of 4.06.
    // Both passes must end in the same tree on the client.
    for (int version : {405, 406}) {
        SCOPED_TRACE(version);
        // A constant as its column's value.
        TExpTree constant(new TExpToken);
        // The tree is renumbered first and packed afterwards, so that the bytes are those a server
        // of that version would send. Packing it unchanged for 4.05 would make the client
        // translate a number that is already its own.
        constant->FTokenType = etCONST;
        if (version <= 405)
            ToLegacyTokenTypes(constant.get());
        std::vector<uint8_t> packedTree;
        PackExpression(constant.get(), packedTree);
        const std::string tree(packedTree.begin(), packedTree.end());
        TFieldDefinition code = *Open(Database(), "stock")->GetFieldDefinitionByPos(1);
        // A second column made from the first field's definition, marked as computed from an
        // expression. The mark is what tells the reader that a tree length and a tree follow the
        // column's definition.
        TFieldDefinition twice = code;
        twice.FieldName = "Twice";
        twice.FieldNum = 2;
        twice.ExpressionField = true;
        auto image = [](const TFieldDefinition &Field) {
            std::string bytes(FieldDefinitionSize, '\0');
            EncodeFieldDefinition(Field, reinterpret_cast<uint8_t *>(bytes.data()));
            return bytes;
        };
        TScriptedServer server({[&](TScriptedPeer &peer) {
            TServerIdentity identity;
            identity.Version = EngineVersion(version);
            peer.AcceptSession(identity);
            EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_OPENDATADIR);
            peer.Reply(0, {Bytes(DatabaseID), B(0)});
            // The statement request is used here as a carrier for the replies. The test supplies
            // its own reader for each, so the same code is answered four times with different
            // content.
            EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_PREPARESTMT);
            // The handle, the name and four flags. The result cursor is described by these alone:
            // no create request comes before them, because the server already has the cursor. The
            // next create request belongs to the second cursor.
            peer.Reply(0, {Bytes<int32_t>(77), "result", B(1), B(0), B(1), B(0)});
            EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_CREATECURSOR);
            peer.Reply(0, {Bytes(CursorID)});
            EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_OPENCURSOR);
            TParams table = FImage.Static;
            table.erase(table.begin() + 3); // no password before 4.16
            peer.Reply(0, Join(Join(table, CursorInfo(0, 0, 3, 0, true)), {B(0)}));
            // In physical order a bookmark is a record number.
            TParams physical = CursorInfo(4, 9, 3, 9);
            // Cut down to four bytes, so the whole bookmark is the record number 9. Left at the
            // index's key size it would be too long for a cursor without an index.
            physical[7].resize(sizeof(int32_t));
            EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_PREPARESTMT);
            // The fields come first and the position after them. The plain column is followed
            // directly by the next one; the expression column by the length of its tree and the
            // tree. The last byte is the index the server's cursor took.
            peer.Reply(0,
                       Join({Bytes<uint16_t>(2), image(code), image(twice), Bytes<int32_t>(int32_t(tree.size())), tree},
                            Join(physical, {B(NoIndexPos)})));
            EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_PREPARESTMT);
            // The length says one byte more than the tree parameter has. The client must compare
            // the two before unpacking, or it would read past the end of the data.
            peer.Reply(0, {Bytes<uint16_t>(1), image(twice), Bytes<int32_t>(int32_t(tree.size()) + 1), tree});
            EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_PREPARESTMT);
            peer.Reply(0, Join(CursorInfo(5, 2, 3, 2), {B(9)})); // an index the table lacks
        }});
        TDataSession &session = RemoteSession(server.Port());
        TDataDirectory *database = session.OpenDataDirectory("vendas", "", false);
        auto result = std::make_unique<TDataCursor>(*database, true);
        // Nothing is written into this request beyond what it carries by itself, as the writer is
        // null. The reader is called with the reply and fills the cursor in place of an open.
        result->Remote()->Request(
            REQUEST_PREPARESTMT, nullptr, [&](TParamReader &Reader) { result->Remote()->UnpackResultSetInfo(Reader); },
            false);
        EXPECT_EQ(result->RemoteID(), 77);
        EXPECT_EQ(result->TableName(), "result");
        EXPECT_TRUE(result->Exclusive());
        EXPECT_FALSE(result->Temporary());
        EXPECT_TRUE(result->ResultSet());
        EXPECT_FALSE(result->SourceTable());

        auto cursor = std::make_unique<TDataCursor>(*database);
        cursor->SetTableName("stock");
        cursor->OpenCursor();
        // Refers to an object the cursor owns, so it is valid until cursor.reset().
        TRemoteCursor &remote = *cursor->Remote();
        // Both calls read from the same reader, each taking up where the other stopped. The order
        // has to match the reply, fields before position.
        remote.Request(REQUEST_PREPARESTMT, nullptr, [&](TParamReader &Reader) {
            remote.UnpackResultSetFields(Reader);
            remote.UnpackResultSetCursorInfo(Reader);
        });
        ASSERT_EQ(cursor->FieldCount(), 2);
        const TFieldDefinition &column = *cursor->GetFieldDefinition(2);
        EXPECT_EQ(column.FieldName, "Twice");
        // An assertion, because the next line follows the pointer. A column whose tree was not
        // installed would end the test here.
        ASSERT_NE(column.ExpressionTokens, nullptr);
        EXPECT_EQ(column.ExpressionTokens->FTokenType, etCONST) << "in this engine's numbering";
        EXPECT_EQ(cursor->IndexPos(), NoIndexPos);
        EXPECT_EQ(cursor->GetPhysicalRecordNumber(), 9);

        EXPECT_EQ(ErrorOf([&] {
                      remote.Request(REQUEST_PREPARESTMT, nullptr,
                                     [&](TParamReader &Reader) { remote.UnpackResultSetFields(Reader); });
                  }),
                  DUVUZO_UNCOMPRESS);
        // The second column's tree is still the one from the earlier reply. The new columns have
        // to be read completely before they replace the mapping, for the reply held one valid
        // column before the bad tree.
        EXPECT_EQ(cursor->FieldCount(), 2) << "the mapping is kept";
        EXPECT_EQ(cursor->GetFieldDefinition(2)->ExpressionTokens->FTokenType, etCONST);
        EXPECT_EQ(ErrorOf([&] {
                      remote.Request(REQUEST_PREPARESTMT, nullptr,
                                     [&](TParamReader &Reader) { remote.UnpackResultSetCursorInfo(Reader); });
                  }),
                  DUVUZO_UNCOMPRESS);
        // The reply named index 9, which the table does not have, after a complete cursor
        // information with physical record 2. The index has to be checked before that information
        // is stored, so the cursor still stands on 9.
        EXPECT_EQ(cursor->IndexPos(), NoIndexPos);
        EXPECT_EQ(cursor->GetPhysicalRecordNumber(), 9) << "the position is kept";
        server.Join();
        GiveUpReconnecting(session);
        cursor.reset();
        result.reset();
    }
}

// An expression filter travels as its packed tree, in the old node
// numbering to a 4.05 server and with the extra byte below 4.11; the
// filter keeps its tree in this engine's numbering and takes the server's
// handle and rating. A rating the engine does not know adds no filter.
TEST_F(RemoteCursor, ExpressionFiltersTravelAsPackedTrees) {
    // The version chooses the layout the request must have, and Level is the rating the server
    // gives back. The last case uses 7, above the highest rating the engine knows.
    struct Case {
        int Version;
        uint8_t Level;
    };
    for (const Case c : {Case{405, olPartial}, Case{410, olFull}, Case{411, olNone}, Case{411, 7}}) {
        SCOPED_TRACE(c.Version);
        SCOPED_TRACE(int(c.Level));
        TScriptedRequest request;
        TScriptedServer server({[&](TScriptedPeer &peer) {
            ServeOpen(peer, c.Version);
            request = peer.ReadRequest();
            peer.Reply(0, {Bytes<int32_t>(5), B(c.Level)});
        }});
        TDataSession &session = RemoteSession(server.Port());
        auto cursor = OpenCursor(session);
        TFilter *filter = nullptr;
        // The expression is parsed by the client, which sends the finished tree. The text itself
        // does not appear among the parameters.
        const uint16_t error = ErrorOf([&] {
            cursor->AddFilter(0, "Code > 10 AND Name LIKE 'a%'", nullptr, false, nullptr, false, true, false, false,
                              filter);
        });
        server.Join();
        EXPECT_EQ(request.Header.RequestCode, REQUEST_ADDEXPRFILTER);
        // The ratings end at olFull, so anything higher is refused. The request has been sent by
        // then, but the filter must not be left in the cursor's list.
        if (c.Level > olFull) {
            EXPECT_EQ(error, DUVUZO_UNCOMPRESS);
            EXPECT_EQ(cursor->FilterCount(), 0);
        } else {
            ASSERT_EQ(error, 0);
            ASSERT_NE(filter, nullptr);
            EXPECT_EQ(filter->RemoteID(), 5);
            EXPECT_EQ(filter->OptimizeLevel(), c.Level);
            const TParams &params = request.Params;
            // The flags are 1, 0, 1, and below 4.11 a zero goes in before the last one, giving 1,
            // 0, 0, 1. A version compare that is off by one shows up at 410 and 411, the two
            // neighbours in the list.
            TParams flags{B(1), B(0), B(1)};
            if (c.Version < 411)
                flags.insert(flags.begin() + 2, B(0));
            ASSERT_EQ(params.size(), 3 + flags.size());
            EXPECT_EQ(params[0], Bytes(CursorID));
            // The tree's length goes ahead of it as a number of its own and must equal the size of
            // the parameter that follows.
            EXPECT_EQ(params[1], Bytes<int32_t>(int32_t(params[2].size())));
            EXPECT_EQ(TParams(params.begin() + 3, params.end()), flags) << "FreeTokens, UseExisting, CalculateCosts";
            // The bytes are the filter's tree in the numbering the server reads.
            TExpToken *sent = nullptr;
            const auto *bytes = reinterpret_cast<const uint8_t *>(params[2].data());
            // The last argument says that the bytes use the old numbering, so node types are read
            // by the right table while unpacking. The types in the result are still the old ones;
            // they are translated after the tree has an owner.
            UnpackExpression(bytes, params[2].size(), sent, DUVUZO_UNCOMPRESS, c.Version <= 405);
            // The unpacked tree is a bare pointer until here. Giving it an owner at once means it
            // is released even when a later check fails.
            TExpTree owned(sent);
            if (c.Version <= 405)
                FromLegacyTokenTypes(sent);
            EXPECT_TRUE(ExpressionsEqual(sent, filter->FilterTokens()));
            if (c.Version <= 405) {
                // Read in this engine's numbering, the same bytes are another tree.
                TExpToken *current = nullptr;
                // The counter-check: read without translation, the same bytes must not give the
                // filter's tree. Otherwise the comparison above would also pass if the client had
                // sent its own numbering.
                UnpackExpression(bytes, params[2].size(), current, DUVUZO_UNCOMPRESS);
                TExpTree currentOwned(current);
                EXPECT_FALSE(ExpressionsEqual(current, filter->FilterTokens()));
            }
        }
        GiveUpReconnecting(session);
        cursor.reset();
    }
}

// The same fixture with a memo as field 3. A memo field in a record holds a marker byte and a
// reference: a positive number is the block of a stored value, a negative one the handle of an
// opened value.
class RemoteBlobs : public RemoteCursor {
protected:
    // Set in the constructor because SetUp, which makes the table, runs after it.
    RemoteBlobs() { FWithBlob = true; }
    // Where the memo lies in a record, known before the server's script
    // starts.
    size_t MemoOffset() { return Open(Database(), "stock")->GetFieldDefinitionByPos(3)->Offset; }
    // The BLOB reference a record holds in the field at Offset.
    static int32_t BlobReference(const std::vector<uint8_t> &Record, size_t Offset) {
        // Copied byte by byte, since the reference may lie at an odd address within the record. It
        // does not start at the field itself but BlobReferenceOffset bytes into it.
        int32_t value = 0;
        std::memcpy(&value, Record.data() + Offset + BlobReferenceOffset, sizeof value);
        return value;
    }
};

// A BLOB value is opened on the server, which sends the record back with
// its own handle in the field and the value; the handle goes with a changed
// value and with the free, and the field gets its block number back. A
// value that does not match the size sent changes nothing.
TEST_F(RemoteBlobs, ValuesAreOpenedAndFreedOnTheServer) {
    constexpr uint16_t Memo = 3;
    // The lambdas below hold a reference to this variable. It has to get its value before the
    // first of them is called, or they would write to the start of the record.
    size_t offset = 0;
    auto reference = [&](const std::vector<uint8_t> &Record) { return BlobReference(Record, offset); };
    // Takes the record by value and returns the changed copy, so one stored record can serve for
    // several server answers. The byte at the start of the field marks it as not NULL.
    auto withReference = [&](std::vector<uint8_t> Record, int32_t Value) {
        Record[offset] = 1;
        std::memcpy(Record.data() + offset + BlobReferenceOffset, &Value, sizeof Value);
        return Record;
    };
    auto text = [](const std::vector<uint8_t> &Bytes) { return std::string(Bytes.begin(), Bytes.end()); };
    offset = MemoOffset();
    // The record as it would be read from the table, with 5 as the block number of the memo. The
    // server's answers are this same record with -17 or -18 in place of the 5.
    const std::vector<uint8_t> stored = withReference(std::vector<uint8_t>(size_t(FImage.RecordSize), 0), 5);
    const std::string serverRecord17 = text(withReference(stored, -17));
    const std::string serverRecord18 = text(withReference(stored, -18));
    std::vector<TScriptedRequest> requests;
    TScriptedServer server({[&](TScriptedPeer &peer) {
        ServeOpen(peer);
        auto next = [&](const TParams &Reply) {
            requests.push_back(peer.ReadRequest());
            peer.Reply(0, Reply);
        };
        // The seven answers in the order of the client's requests. An opened value comes as the
        // record, its size and its bytes; for size 0 the bytes are left out. The sixth promises 10
        // bytes and sends 4, and the seventh promises 4 and sends none.
        next({serverRecord17, Bytes<int32_t>(4), "memo"});
        next(CursorInfo(1, 4, 4, 4));
        next({serverRecord18, Bytes<int32_t>(0)});
        next({});
        next({});
        next({serverRecord17, Bytes<int32_t>(10), "memo"});
        next({serverRecord17, Bytes<int32_t>(4)});
    }});
    TDataSession &session = RemoteSession(server.Port());
    auto cursor = OpenCursor(session);
    EXPECT_EQ(cursor->GetFieldDefinition(Memo)->Offset, offset);
    // Opened for writing, changed and appended: the value goes with the
    // server's handle.
    std::vector<uint8_t> record = stored;
    int32_t size = 0;
    cursor->OpenBlob(Memo, record.data(), bmReadWrite, false, false, size);
    EXPECT_EQ(size, 4);
    // The client keeps the value under a handle of its own and writes that into the caller's
    // record. It remembers the server's -17 beside it, because the server's numbers and the
    // client's are given out independently and may collide.
    EXPECT_LT(reference(record), 0) << "the field names the client's handle";
    EXPECT_NE(reference(record), -17);
    char read[8] = {};
    int32_t actual = 0;
    // Eight bytes are asked for and four come back, as the value is no longer. Reading causes no
    // request: the script's next one is the append.
    cursor->GetBlob(Memo, record.data(), 0, read, 8, actual, false);
    EXPECT_EQ(std::string(read, size_t(actual)), "memo");
    // Writes from position 4, directly after "memo", so the value grows to six bytes, "memo!!".
    // The change stays with the client until the record is appended.
    cursor->PutBlob(Memo, record.data(), 4, "!!", 2, false);
    // Taken before the append, so the request can be compared with the record as it was passed in.
    const std::vector<uint8_t> appended = record;
    cursor->AppendRecord(record.data(), true, false, false, false, false);
    // Opened empty for reading, then freed: the free names the server's
    // handle, and the field holds the block number again.
    record = stored;
    // Asks for an opening without the value's content, so the answer has size 0. The handle -18
    // must be remembered all the same, because the free that follows has to name it.
    cursor->OpenBlob(Memo, record.data(), bmReadOnly, false, true, size);
    EXPECT_EQ(size, 0);
    cursor->FreeBlob(Memo, record.data(), false, true);
    // The block number was overwritten when the value was opened. The client has to have kept it,
    // since the record would otherwise point to a handle that no longer exists.
    EXPECT_EQ(reference(record), 5);
    cursor->FreeAllBlobs(true);
    // A value of another length than its size, and a size with no value.
    for (int i = 0; i < 2; ++i) {
        // Starts each time from the stored record, with its block number, because the check
        // afterwards is that the failed opening left exactly this behind.
        SCOPED_TRACE(i);
        record = stored;
        EXPECT_EQ(ErrorOf([&] { cursor->OpenBlob(Memo, record.data(), bmReadOnly, false, false, size); }),
                  DUVUZO_UNCOMPRESS);
        EXPECT_EQ(record, stored) << "nothing written";
        // No value was registered for the field either. The size and the bytes have to agree
        // before a handle is given out, or the client would hold a value nobody can free.
        EXPECT_FALSE(cursor->ValidBlobHandle(Memo, record.data(), false));
    }
    server.Join();
    auto field = [](uint16_t Value) { return Bytes(Value); };
    // In the append, the record is followed by the flag, the number of values, and for the one
    // value its handle without the sign, 17, a flag, its new length 6 and its bytes. The record
    // text of the free is left empty here, because it is compared separately.
    const std::vector<std::pair<uint16_t, TParams>> expected{
        {REQUEST_OPENBLOB, {Bytes(CursorID), field(Memo), text(stored), B(bmReadWrite), B(0), B(0)}},
        {REQUEST_APPENDRECORD,
         {Bytes(CursorID), Bookmark(0), B(1), B(0), text(appended), B(1), Bytes<int32_t>(1), Bytes<int32_t>(17), B(0),
          Bytes<int32_t>(6), "memo!!"}},
        {REQUEST_OPENBLOB, {Bytes(CursorID), field(Memo), text(stored), B(bmReadOnly), B(0), B(1)}},
        {REQUEST_FREEBLOB, {Bytes(CursorID), field(Memo), "", B(0), B(1)}},
        {REQUEST_FREEALLBLOBS, {Bytes(CursorID), B(1)}},
        {REQUEST_OPENBLOB, {Bytes(CursorID), field(Memo), text(stored), B(bmReadOnly), B(0), B(0)}},
        {REQUEST_OPENBLOB, {Bytes(CursorID), field(Memo), text(stored), B(bmReadOnly), B(0), B(0)}},
    };
    ASSERT_EQ(requests.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].Header.RequestCode, expected[i].first);
        if (expected[i].first == REQUEST_FREEBLOB) {
            // The record as the client holds it, the field naming the
            // server's handle.
            const TParams &sent = requests[i].Params;
            ASSERT_EQ(sent.size(), 5u);
            // The record in this request is the client's, but the field must name -18. With the
            // client's own handle in it the server would free a different value or none.
            EXPECT_EQ(reference(ToBytes(sent[2])), -18);
            EXPECT_EQ(
                TParams({sent[0], sent[1], sent[3], sent[4]}),
                TParams({expected[i].second[0], expected[i].second[1], expected[i].second[3], expected[i].second[4]}));
            continue;
        }
        EXPECT_EQ(requests[i].Params, expected[i].second);
    }
    GiveUpReconnecting(session);
    cursor.reset();
}

// A clone is made by the server: its BLOB values stay there under its
// handles, which the client's own handles for writing go back to.
TEST_F(RemoteBlobs, ACloneKeepsTheServersValues) {
    constexpr uint16_t Memo = 3;
    size_t offset = 0;
    auto reference = [&](const std::vector<uint8_t> &Record) { return BlobReference(Record, offset); };
    offset = MemoOffset();
    // The record as the server cloned it, with its own handle -21 in the memo. The fill 'c' shows
    // in the caller's buffer that the rest of the record arrived.
    std::vector<uint8_t> serverRecord(size_t(FImage.RecordSize), 'c');
    serverRecord[offset] = 1;
    const int32_t serverHandle = -21;
    std::memcpy(serverRecord.data() + offset + BlobReferenceOffset, &serverHandle, sizeof serverHandle);
    const std::string cloned(serverRecord.begin(), serverRecord.end());
    std::vector<TScriptedRequest> requests;
    TScriptedServer server({[&](TScriptedPeer &peer) {
        ServeOpen(peer);
        auto next = [&](const TParams &Reply) {
            requests.push_back(peer.ReadRequest());
            peer.Reply(0, Reply);
        };
        // The first answer is a result code, the cursor information and the record; the second
        // confirms the free. In the third the result says that there is no current record, and an
        // empty parameter stands where the record would be.
        next(Join(Join({Bytes<uint16_t>(0)}, CursorInfo(1, 2, 3, 2)), {cloned}));
        next({});
        next(Join(Join({Bytes<uint16_t>(DUVUZO_NOCURRREC)}, CursorInfo(0, 0, 0, 0, true, true)), {""}));
    }});
    TDataSession &session = RemoteSession(server.Port());
    auto cursor = OpenCursor(session);
    EXPECT_EQ(cursor->GetFieldDefinition(Memo)->Offset, offset);
    std::vector<uint8_t> record(size_t(FImage.RecordSize), 0);
    ASSERT_EQ(cursor->CloneCurrentRecord(record.data()), 0);
    EXPECT_EQ(cursor->GetPhysicalRecordNumber(), 2);
    EXPECT_EQ(record[0], 'c');
    // The server's handle has been exchanged for one of the client's, without a request to fetch
    // the value: the script saw none between the clone and the free. The marker byte stays 1, so
    // the field still counts as filled.
    EXPECT_TRUE(cursor->ValidBlobHandle(Memo, record.data(), false)) << "a handle of the client's";
    EXPECT_NE(reference(record), serverHandle);
    EXPECT_EQ(record[offset], 1) << "the value is not NULL";
    cursor->FreeBlob(Memo, record.data(), false, false);
    // Filled with another pattern to show that a clone without a current record clears the buffer.
    // This result is returned as a code and not raised as an error.
    std::fill(record.begin(), record.end(), 0x33);
    EXPECT_EQ(cursor->CloneCurrentRecord(record.data()), DUVUZO_NOCURRREC);
    EXPECT_EQ(record, std::vector<uint8_t>(size_t(FImage.RecordSize), 0));
    server.Join();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Header.RequestCode, REQUEST_CLONECURRECORD);
    EXPECT_EQ(requests[0].Params, (TParams{Bytes(CursorID), Bookmark(0), B(1), B(0)}));
    EXPECT_EQ(requests[1].Header.RequestCode, REQUEST_FREEBLOB);
    ASSERT_EQ(requests[1].Params.size(), 5u);
    // The way back of the exchange: the client's handle is looked up and the server's number is
    // put into the record that is sent.
    EXPECT_EQ(reference(ToBytes(requests[1].Params[2])), serverHandle) << "freed under the server's handle";
    EXPECT_EQ(requests[2].Header.RequestCode, REQUEST_CLONECURRECORD);
    // The position of the first clone, key 2 and neither flag, is still in force. Freeing the
    // value did not move the cursor.
    EXPECT_EQ(requests[2].Params, (TParams{Bytes(CursorID), Bookmark(2), B(0), B(0)}));
    GiveUpReconnecting(session);
    cursor.reset();
}

// The old record of a cached-update error from the server names the
// server's values: a value of the client's under the same number stays
// open.
TEST_F(RemoteBlobs, ACacheErrorFromTheServerLeavesTheClientsValuesOpen) {
    constexpr uint16_t Memo = 3;
    const size_t offset = MemoOffset();
    // Shared with the script, as is clientHandle. The script reads both after the refresh has
    // arrived, and the client fills them before it sends the refresh and then waits, so the two do
    // not touch them at the same moment.
    std::vector<uint8_t> record(size_t(FImage.RecordSize), 0);
    int32_t clientHandle = 0;
    TScriptedServer server({[&](TScriptedPeer &peer) {
        ServeOpen(peer);
        EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_REFRESH);
        std::string old(record.begin(), record.end());
        old[offset] = 1;
        // The old record gets the number of the client's open value on purpose. A client that
        // frees the values of this record by number would close the caller's own.
        std::memcpy(old.data() + offset + BlobReferenceOffset, &clientHandle, sizeof clientHandle);
        peer.Callback(CallbackCacheError, {Record('n'), old, Bytes<int32_t>(12), B(1), B(0), "", "", "stock", "Notes",
                                           "", "Key violation", "", "", Bytes<uint32_t>(0), Bytes<uint32_t>(0)});
        // No cache-error callback is set, so the answer is the response left at 0.
        EXPECT_EQ(peer.ReadRequest().Params.at(0), B(0));
        peer.Reply(0, CursorInfo(1, 1, 3, 1));
    }});
    TDataSession &session = RemoteSession(server.Port());
    auto cursor = OpenCursor(session);
    int32_t size = -1;
    // With the last argument set, the value is opened on the client alone; the script would
    // otherwise read an open request before the refresh. The handle is asserted to be negative, as
    // a positive number would be a block and not an open value.
    cursor->OpenBlob(Memo, record.data(), bmReadWrite, false, false, size, true);
    clientHandle = BlobReference(record, offset);
    ASSERT_LT(clientHandle, 0);
    cursor->Refresh();
    server.Join();
    // The count and the handle are checked separately: the value must still be there, and the
    // number in the record must still lead to it.
    EXPECT_EQ(cursor->BlobBuffers().Count(), 1u);
    EXPECT_TRUE(cursor->ValidBlobHandle(Memo, record.data(), false));
    GiveUpReconnecting(session);
    cursor.reset();
}

// The fixture for requests that move several records at once. Records and bookmarks travel as two
// separate blocks in which the entries follow each other without gaps, so entry n starts at n
// times its size.
class RemoteRecordBlocks : public RemoteCursor {
protected:
    RemoteRecordBlocks() { FWithBlob = true; }

    // A block of Count records (or bookmarks) of one fill each.
    std::string Records(const std::string &Fills) const {
        // One record for each letter: "ab" gives a record of 'a' and then one of 'b'. An empty
        // text gives an empty block.
        std::string block;
        for (char fill : Fills)
            block += Record(fill);
        return block;
    }
    std::string Bookmarks(std::initializer_list<int32_t> Keys) const {
        std::string block;
        for (int32_t key : Keys)
            block += Bookmark(key);
        return block;
    }
    // The reply of a block read.
    TParams ReadReply(uint16_t Result, bool Eof, int32_t Count, const std::string &Fills,
                      std::initializer_list<int32_t> Keys) const {
        // The count is passed separately from the fills and keys and not worked out from them.
        // That lets a test send a count that its blocks do not match.
        return Join(Join({Bytes(Result)}, CursorInfo(4, 8, 3, 8, false, Eof)),
                    {Bytes(Count), Records(Fills), Bookmarks(Keys)});
    }
};

// Every record-block request as the server reads it, with the reply and
// what the caller's buffers and the cursor hold afterwards. The memo's
// entry travels as 9 bytes with a zero address, its bytes as a parameter of
// their own.
TEST_F(RemoteRecordBlocks, RequestLayoutsAndWhatTheyLeave) {
    const size_t recordSize = size_t(FImage.RecordSize), bookmarkSize = size_t(FImage.KeySize);
    // Room for three entries. The 0x55 fill makes it visible which slots a call wrote, cleared or
    // left alone.
    std::vector<uint8_t> records(3 * recordSize, 0x55), bookmarks(3 * bookmarkSize, 0x55);
    std::vector<uint8_t> record(recordSize, 'i'), bookmark(bookmarkSize, 0);
    // Goes in as the number of slots and comes out as the number of records. The cases assign it
    // inside the call, so each starts from a known value.
    int32_t count = 0;
    uint16_t result = 0;
    const std::string memo = "memo";
    // The field entries of code 77, name "x" and the memo.
    auto params = [&](std::span<const uint8_t> Memo) {
        std::vector<uint8_t> block;
        std::vector<uint8_t> code(FImage.DataSizes[0], 0), name(FImage.DataSizes[1], 0);
        code[0] = 77;
        name[0] = 'x';
        TFieldDefinition field;
        field.DataType = dtInteger;
        field.DataSize = FImage.DataSizes[0];
        AppendFieldParam(block, field, code.data());
        field.DataType = dtString;
        field.DataSize = FImage.DataSizes[1];
        AppendFieldParam(block, field, name.data());
        AppendBlobParam(block, Memo);
        return block;
    };
    // A plain entry as it travels: the byte 1 and then the field at its full size. For the code
    // this is 77 followed by zeros.
    const std::string codeEntry = B(1) + std::string(1, char(77)) + std::string(FImage.DataSizes[0] - 1, '\0');
    const std::string nameEntry = B(1) + "x" + std::string(FImage.DataSizes[1] - 1, '\0');
    // One marker byte, four bytes of size and four zeros where the client's entry has the address.
    // An address means nothing to the server, and the bytes themselves follow as the next
    // parameter, even when they are empty.
    auto wireBlob = [](int32_t Size) { return B(1) + Bytes(Size) + std::string(4, '\0'); };
    auto slots = [&](size_t Count) {
        return std::string(records.begin(), records.begin() + ptrdiff_t(Count * recordSize));
    };
    auto marks = [&](size_t Count) {
        return std::string(bookmarks.begin(), bookmarks.begin() + ptrdiff_t(Count * bookmarkSize));
    };
    // As in the single-record requests, the cases run in order and share the buffers. Later
    // requests send what earlier replies left in them.
    struct Case {
        const char *Name;
        std::function<void(TDataCursor &)> Run;
        uint16_t Code;
        TParams Request; // after the cursor's handle
        TParams Reply;
        std::function<void(TDataCursor &)> Check;
    };
    const std::vector<Case> cases{
        {"first, the view ending",
         [&](TDataCursor &C) { result = C.ReadFirstRecordBlock(count = 3, records, bookmarks); },
         REQUEST_READFIRSTRECORDBLOCK,
         {Bytes<int32_t>(3)},
         ReadReply(DUVUZO_EOF, true, 2, "ab", {1, 2}),
         [&](TDataCursor &C) {
             // Three slots were offered and two filled. The remaining slot is cleared in both
             // blocks and not left with its old content, so a caller cannot take it for a record.
             // The result reports the end of the view although records were delivered.
             EXPECT_EQ(result, DUVUZO_EOF);
             EXPECT_EQ(count, 2);
             EXPECT_EQ(slots(3), Records("ab") + std::string(recordSize, '\0'));
             EXPECT_EQ(marks(3), Bookmarks({1, 2, 0}));
             EXPECT_TRUE(C.IsEOF());
             EXPECT_EQ(C.GetPhysicalRecordNumber(), 8);
         }},
        {"next",
         [&](TDataCursor &C) { result = C.ReadNextRecordBlock(count = 2, records, bookmarks); },
         REQUEST_READNEXTRECORDBLOCK,
         {Bytes<int32_t>(2)},
         ReadReply(0, false, 2, "cd", {3, 4}),
         [&](TDataCursor &C) {
             EXPECT_EQ(result, 0);
             EXPECT_EQ(slots(2), Records("cd"));
             EXPECT_FALSE(C.IsEOF());
         }},
        {"prior",
         [&](TDataCursor &C) { result = C.ReadPriorRecordBlock(count = 2, records, bookmarks); },
         REQUEST_READPRIORRECORDBLOCK,
         {Bytes<int32_t>(2)},
         ReadReply(DUVUZO_BOF, false, 1, "e", {5}),
         [&](TDataCursor &) {
             // One record for two slots: the code for the beginning comes together with data, so a
             // caller has to look at the count and not just at the result.
             EXPECT_EQ(result, DUVUZO_BOF);
             EXPECT_EQ(count, 1);
             EXPECT_EQ(slots(2), Records("e") + std::string(recordSize, '\0'));
         }},
        {"last",
         [&](TDataCursor &C) { result = C.ReadLastRecordBlock(count = 1, records, bookmarks); },
         REQUEST_READLASTRECORDBLOCK,
         {Bytes<int32_t>(1)},
         ReadReply(0, false, 1, "f", {6}),
         [&](TDataCursor &) { EXPECT_EQ(marks(1), Bookmarks({6})); }},
        {"absolute",
         [&](TDataCursor &C) { result = C.ReadAbsoluteRecordBlock(5, count = 2, records, bookmarks); },
         REQUEST_READABSOLUTERECORDBLOCK,
         {Bytes<int32_t>(5), Bytes<int32_t>(2)},
         ReadReply(0, false, 2, "gh", {7, 8}),
         [&](TDataCursor &) { EXPECT_EQ(slots(2), Records("gh")); }},
        {"from a bookmark, reset",
         [&](TDataCursor &C) {
             // The key is a local copy that has to outlive the call. The request holds the offset
             // 1, the bookmark, the flag for resetting and the number of slots.
             const std::string key = Bookmark(20);
             result = C.ReadBookmarkRecordBlock(1, {reinterpret_cast<const uint8_t *>(key.data()), key.size()}, true,
                                                count = 2, records, bookmarks);
         },
         REQUEST_READBOOKMARKRECORDBLOCK,
         {Bytes<int32_t>(1), Bookmark(20), B(1), Bytes<int32_t>(2)},
         ReadReply(DUVUZO_EOF, false, 0, "", {}),
         [&](TDataCursor &) {
             // With no records at all both slots are cleared, which removes the "gh" left by the
             // case before.
             EXPECT_EQ(count, 0);
             EXPECT_EQ(slots(2), std::string(2 * recordSize, '\0'));
         }},
        {"refresh",
         [&](TDataCursor &C) {
             // A refresh sends the caller's current records and bookmarks and gets both back. They
             // are set to known values first, since the request has to contain exactly these
             // bytes.
             std::fill(records.begin(), records.end(), 'o');
             std::fill(bookmarks.begin(), bookmarks.end(), 0);
             C.RefreshRecordBlock(2, records, bookmarks);
         },
         REQUEST_REFRESHRECORDBLOCK,
         {Bytes<int32_t>(2), Records("oo"), Bookmarks({0, 0})},
         Join(CursorInfo(4, 8, 3, 8), {Records("rs"), Bookmarks({11, 12})}),
         [&](TDataCursor &) {
             EXPECT_EQ(slots(2), Records("rs"));
             EXPECT_EQ(marks(2), Bookmarks({11, 12}));
         }},
        {"add with a memo",
         [&](TDataCursor &C) {
             // The count starts at -1, a value that no reply here contains, so the 1 checked
             // afterwards comes from the server. The record and bookmark are replaced by those of
             // the added record.
             C.AddRecordBlock(count = -1, params({reinterpret_cast<const uint8_t *>(memo.data()), memo.size()}), record,
                              bookmark);
         },
         REQUEST_ADDRECORDBLOCK,
         {Record('i'), Bookmark(0), codeEntry, nameEntry, wireBlob(4), memo},
         Join(CursorInfo(5, 9, 4, 77), {Bytes<int32_t>(1), Record('s'), Bookmark(77)}),
         [&](TDataCursor &C) {
             EXPECT_EQ(count, 1);
             EXPECT_EQ(std::string(record.begin(), record.end()), Record('s'));
             EXPECT_EQ(std::string(bookmark.begin(), bookmark.end()), Bookmark(77));
             EXPECT_EQ(C.GetRecordCount(), 4);
         }},
        {"update with an empty memo",
         [&](TDataCursor &C) { C.UpdateRecordBlock(count = -1, params({}), record, bookmark); },
         REQUEST_UPDATERECORDBLOCK,
         {Record('s'), Bookmark(77), codeEntry, nameEntry, wireBlob(0), ""},
         Join(CursorInfo(5, 9, 4, 77), {Bytes<int32_t>(0), Record('u'), Bookmark(77)}),
         [&](TDataCursor &) {
             // Nothing was updated, and yet the record is taken over: the server sends the current
             // one back either way. The request carried Record('s') and Bookmark(77), which the
             // add case had left in the buffers.
             EXPECT_EQ(count, 0);
             EXPECT_EQ(std::string(record.begin(), record.end()), Record('u'));
         }},
        {"delete",
         [&](TDataCursor &C) {
             // The bookmarks are not set here, because the refresh case left {11, 12} in them. The
             // reply returns records without bookmarks, so a deletion brings back one block where
             // a read brings two.
             std::fill(records.begin(), records.end(), 'd');
             C.DeleteRecordBlock(2, count = -1, records, bookmarks);
         },
         REQUEST_DELETERECORDBLOCK,
         {Bytes<int32_t>(2), Records("dd"), Bookmarks({11, 12})},
         Join(CursorInfo(3, 7, 2, 6), {Bytes<int32_t>(2), Records("xy")}),
         [&](TDataCursor &C) {
             EXPECT_EQ(count, 2);
             EXPECT_EQ(slots(2), Records("xy"));
             EXPECT_EQ(C.GetRecordCount(), 2);
         }},
    };
    std::vector<TScriptedRequest> requests;
    TScriptedServer server({[&](TScriptedPeer &peer) {
        ServeOpen(peer);
        for (const Case &c : cases) {
            requests.push_back(peer.ReadRequest());
            peer.Reply(0, c.Reply);
        }
    }});
    {
        TDataSession &session = RemoteSession(server.Port());
        auto cursor = OpenCursor(session);
        // Both sides go through the same list. The script answers one request and then waits for
        // the next, so a case that sent none would leave it waiting.
        for (const Case &c : cases) {
            SCOPED_TRACE(c.Name);
            c.Run(*cursor);
            c.Check(*cursor);
        }
        server.Join();
        GiveUpReconnecting(session);
        cursor.reset();
    }
    ASSERT_EQ(requests.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].Name);
        EXPECT_EQ(requests[i].Header.RequestCode, cases[i].Code);
        EXPECT_EQ(requests[i].Params, Join({Bytes(CursorID)}, cases[i].Request));
    }
}

// Block replies that do not fit the buffers asked for raise 15002 with
// nothing written and the cursor's state unchanged.
TEST_F(RemoteRecordBlocks, RepliesThatDoNotFitChangeNothing) {
    const size_t recordSize = size_t(FImage.RecordSize);
    struct Case {
        const char *Name;
        uint16_t Code;
        TParams Reply;
    };
    // All of these replies claim the end of the view, while the cursor was opened at its
    // beginning. The end flag checked below therefore shows whether any part of a refused reply
    // was stored. The cursor information comes before the faulty part, so it must not be applied
    // as it is read.
    const std::vector<Case> cases{
        {"more records than asked", REQUEST_READFIRSTRECORDBLOCK, ReadReply(0, true, 3, "abc", {1, 2, 3})},
        {"a records block short of the count", REQUEST_READFIRSTRECORDBLOCK, ReadReply(0, true, 2, "a", {1, 2})},
        {"a bookmarks block short of the count", REQUEST_READFIRSTRECORDBLOCK, ReadReply(0, true, 2, "ab", {1})},
        {"a negative count", REQUEST_READFIRSTRECORDBLOCK, ReadReply(0, true, -1, "", {})},
        {"more records deleted than sent", REQUEST_DELETERECORDBLOCK,
         Join(CursorInfo(3, 7, 2, 6, false, true), {Bytes<int32_t>(3), Records("xy")})},
        {"an added record of another size", REQUEST_ADDRECORDBLOCK,
         Join(CursorInfo(3, 7, 2, 6, false, true), {Bytes<int32_t>(1), Record('s') + "x", Bookmark(6)})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedServer server({[&](TScriptedPeer &peer) {
            ServeOpen(peer);
            EXPECT_EQ(peer.ReadRequest().Header.RequestCode, c.Code);
            peer.Reply(0, c.Reply);
        }});
        TDataSession &session = RemoteSession(server.Port());
        auto cursor = OpenCursor(session);
        // Two slots for a reply of three records in the first case: the count has to be checked
        // against the room offered before anything is copied. Copies of both buffers are kept for
        // comparison.
        std::vector<uint8_t> records(2 * recordSize, 0x55), bookmarks(2 * size_t(FImage.KeySize), 0x55);
        const std::vector<uint8_t> recordsBefore = records, bookmarksBefore = bookmarks;
        const std::vector<uint8_t> params(1, 0);
        int32_t count = 2;
        const uint16_t error = ErrorOf([&] {
            if (c.Code == REQUEST_DELETERECORDBLOCK)
                cursor->DeleteRecordBlock(2, count, records, bookmarks);
            else if (c.Code == REQUEST_ADDRECORDBLOCK) {
                std::vector<uint8_t> block;
                for (uint16_t size : FImage.DataSizes) {
                    TFieldDefinition field;
                    field.DataType = size == FImage.DataSizes.back() ? uint8_t(dtBlob) : uint8_t(dtInteger);
                    field.DataSize = size;
                    if (field.DataType == dtBlob)
                        AppendBlobParam(block, {});
                    else
                        AppendFieldParam(block, field, nullptr);
                }
                cursor->AddRecordBlock(count, block, records, bookmarks);
            } else
                cursor->ReadFirstRecordBlock(count, records, bookmarks);
        });
        EXPECT_EQ(error, DUVUZO_UNCOMPRESS);
        // The count is an output too. It keeps the 2 that was passed in, not the number from the
        // refused reply.
        EXPECT_EQ(count, 2);
        EXPECT_EQ(records, recordsBefore);
        EXPECT_EQ(bookmarks, bookmarksBefore);
        EXPECT_TRUE(cursor->IsBOF());
        EXPECT_FALSE(cursor->IsEOF());
        EXPECT_EQ(cursor->GetRecordCount(), 3);
        server.Join();
        GiveUpReconnecting(session);
        cursor.reset();
    }
}

// Streams and text files travel whole, byte for byte as a server of 4.16
// (no mode, no SendErrors) and of 4.17 reads them; a mode-2 load with
// SendErrors answers the server's cache-error callback.
TEST_F(RemoteCursor, StreamsAndTextFilesTravelWhole) {
    // From 4.17 on, a save and a load carry a mode and the SendErrors flag. For 4.16 these are
    // left out of the request, although the caller passes the same arguments in both passes.
    for (const int version : {416, 417}) {
        SCOPED_TRACE(version);
        std::vector<TScriptedRequest> requests;
        std::vector<std::string> answers;
        TScriptedServer server({[&](TScriptedPeer &peer) {
            ServeOpen(peer, version);

            requests.push_back(peer.ReadRequest());
            peer.Callback(CallbackProgress, {Bytes<uint16_t>(100)});
            // The length comes before the content, 5 and "abcde", and the cursor's new position
            // after it.
            peer.Reply(0, Join({Bytes<int32_t>(5), "abcde"}, CursorInfo(1, 1, 3, 1)));
            requests.push_back(peer.ReadRequest());
            // Both versions lie below 4.19, so no retry flag follows the operation.
            peer.Callback(CallbackCacheError, Join({Record('n'), Record('o'), Bytes<int32_t>(2), B(2)},
                                                   {"", "", "stock", "", "", "Record changed", "", "",
                                                    Bytes<uint32_t>(0), Bytes<uint32_t>(0)}));
            answers.push_back(peer.ReadRequest().Params.at(0));
            peer.Reply(0, CursorInfo(1, 1, 3, 1));
            requests.push_back(peer.ReadRequest());
            peer.Reply(0, CursorInfo(1, 1, 3, 1));
            requests.push_back(peer.ReadRequest());
            peer.Reply(0, CursorInfo(1, 1, 3, 1));
        }});
        TDataSession &session = RemoteSession(server.Port());
        auto cursor = OpenCursor(session);
        std::vector<uint16_t> progress;
        cursor->SetProgressCallback(0, [&](TCallbackClientData, uint16_t Percent) { progress.push_back(Percent); });
        std::vector<std::string> errors;
        cursor->SetCacheErrorCallback(0, [&](TCallbackClientData, int32_t RecordNumber, uint16_t, const uint8_t *,
                                             const uint8_t *, const std::exception &, uint8_t Operation, bool,
                                             uint8_t &Response) {
            errors.push_back(std::to_string(RecordNumber) + " " + std::to_string(Operation));
            // The response is the one result of the callback that travels back. The script reads
            // it as the first parameter of the answer before it completes the load.
            Response = 3;
        });

        std::vector<uint8_t> saved;
        cursor->SaveToStream(saved, 1, true);
        EXPECT_EQ(std::string(saved.begin(), saved.end()), "abcde");
        const std::string stream = "xyz";
        cursor->LoadFromStream(std::span(reinterpret_cast<const uint8_t *>(stream.data()), stream.size()), 2, false,
                               true);
        // These point into the cursor's own definitions. They are used again further down to build
        // the expected parameters, which is why that happens before cursor.reset().
        const std::vector<const TFieldDefinition *> fields{cursor->GetFieldDefinition(1),
                                                           cursor->GetFieldDefinition(2)};
        // The file name is given to the server as text; the client opens no file. Separators
        // travel as two-byte numbers and the fields as a count with their encoded definitions.
        EXPECT_EQ(cursor->ImportTable("entrada.txt", ';', 2, fields, "dd/mm/yyyy", "hh:mm", ',', true, false), 0);
        EXPECT_EQ(cursor->ExportTable("saida.txt", '\t', 2, fields, "yyyy-mm-dd", "hh:mm:ss", '.', false, true), 0);
        server.Join();
        GiveUpReconnecting(session);

        // Encoded while the cursor still exists, since the pointers in the field list end with it.
        // The strings stay usable afterwards.
        std::string definitions[2];
        for (int i = 0; i < 2; ++i) {
            definitions[i].assign(FieldDefinitionSize, '\0');
            EncodeFieldDefinition(*fields[size_t(i)], reinterpret_cast<uint8_t *>(definitions[i].data()));
        }
        cursor.reset();
        const bool modes = version >= 417;
        // The save starts from the position of the open. Its reply moves the cursor to key 1, and
        // the replies after it repeat that position, so the other three requests all begin with
        // Bookmark(1) and two cleared flags.
        const TParams opened{Bytes(CursorID), Bookmark(0), B(1), B(0)};
        const TParams moved{Bytes(CursorID), Bookmark(1), B(0), B(0)};
        // For 4.17 the load has the length, the bytes, mode 2 and two flags; for 4.16 just the
        // first of those flags is left after the bytes. The import and export layouts are the same
        // for both versions.
        const std::vector<std::pair<uint16_t, TParams>> expected{
            {REQUEST_SAVETOSTREAM, Join(opened, modes ? TParams{B(1), B(1)} : TParams{B(1)})},
            {REQUEST_LOADFROMSTREAM, Join(moved, modes ? TParams{Bytes<int32_t>(3), "xyz", B(2), B(0), B(1)}
                                                       : TParams{Bytes<int32_t>(3), "xyz", B(0)})},
            {REQUEST_IMPORTTABLE,
             Join(moved, {"entrada.txt", Bytes<uint16_t>(';'), Bytes<uint16_t>(2), definitions[0], definitions[1],
                          "dd/mm/yyyy", "hh:mm", Bytes<uint16_t>(','), B(1), B(0)})},
            {REQUEST_EXPORTTABLE,
             Join(moved, {"saida.txt", Bytes<uint16_t>('\t'), Bytes<uint16_t>(2), definitions[0], definitions[1],
                          "yyyy-mm-dd", "hh:mm:ss", Bytes<uint16_t>('.'), B(0), B(1)})},
        };
        ASSERT_EQ(requests.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(requests[i].Header.RequestCode, expected[i].first) << i;
            EXPECT_EQ(requests[i].Params, expected[i].second) << i;
        }
        EXPECT_EQ(progress, std::vector<uint16_t>{100});
        // One error, for record 2 with operation 2 as the server sent them. It was reported during
        // the load, so the callback set at the start was still in place after the save.
        EXPECT_EQ(errors, std::vector<std::string>{"2 2"});
        EXPECT_EQ(answers, std::vector<std::string>{B(3)}) << "the callback's response goes back";
    }
}

} // namespace
} // namespace engine
