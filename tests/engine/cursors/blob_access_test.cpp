/*
 * Drives BLOB values through a cursor and checks what the record buffer, the open values and the
 * table hold afterwards. A record buffer's Notes field holds a block number while its value is
 * closed and the negated handle of an entry in BlobBuffers() while it is open. The usual path
 * stores a memo with WriteMemo, takes a private buffer with SlotCopy, opens the field so that the
 * handle replaces the block number, works through that handle, and frees it, which puts the block
 * number back. The handle lives in the buffer, so a copied buffer names the same open value and
 * can outlast it. Several tests rely on that, and others change the table from a child process to
 * make a buffer stale.
 */
#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "blob_fixture.h"

namespace engine {
namespace {

using namespace engine::testing;

// The helpers take the record buffer along with the cursor, because the buffer's Notes field is
// what says which open value is meant.
class BlobAccess : public BlobTest {
protected:
    // Returns the field's raw number: negative means an open handle, otherwise it is the block
    // number. The blank flag is dropped, so a caller that cares about NULL has to ask GetField
    // itself.
    int32_t Reference(TDataCursor &Cursor, const std::vector<uint8_t> &Record) {
        int32_t value = 0;
        bool blank = false;
        Cursor.GetField(NotesField, Record.data(), &value, blank);
        return value;
    }
    // Asks for Bytes bytes and cuts the result to what GetBlob reports, so asking for 100 bytes of
    // an 8-byte value gives 8 characters. If GetBlob left the count at -1, resize would get a huge
    // length and throw, rather than pass for an empty read.
    std::string Read(TDataCursor &Cursor, const std::vector<uint8_t> &Record, int32_t Offset, int32_t Bytes) {
        std::string out(static_cast<size_t>(Bytes), '\0');
        int32_t actual = -1;
        Cursor.GetBlob(NotesField, Record.data(), Offset, out.data(), Bytes, actual, false);
        out.resize(static_cast<size_t>(actual));
        return out;
    }
    // The record is not const because opening overwrites its Notes field with the handle. The last
    // flag before the size, false here, makes it an open of the caller's rather than of the
    // engine's.
    int32_t Open(TDataCursor &Cursor, std::vector<uint8_t> &Record, uint8_t Mode = bmReadWrite) {
        int32_t size = -1;
        Cursor.OpenBlob(NotesField, Record.data(), Mode, false, false, size);
        return size;
    }
    // The field stores the handle negated, so it is negated again for the lookup, which sets pos
    // to the entry's place in BlobBuffers(). A field that names no open value counts as 0 uses.
    int32_t UseCount(TDataCursor &Cursor, const std::vector<uint8_t> &Record) {
        int32_t pos = -1;
        if (!Cursor.ValidBlobBufferHandle(-Reference(Cursor, Record), pos))
            return 0;
        return Cursor.BlobBuffers().At(static_cast<size_t>(pos)).Buffer->UseCount();
    }
};

// A second open through the same record buffer is one more use of the same
// value; the last free puts the block number back.
TEST_F(BlobAccess, OpeningTwiceSharesTheHandle) {
    MakeNotes({1});
    TDataCursor &cursor = OpenNotes();
    ASSERT_EQ(WriteMemo(cursor, 1, "papel timbrado"), 0);
    // Kept so that the last free can be shown to restore exactly this number.
    const int32_t block = MemoReference(cursor, 1).first;
    std::vector<uint8_t> record = SlotCopy(cursor, 1);

    EXPECT_EQ(Open(cursor, record), 14);
    const int32_t handle = Reference(cursor, record);
    EXPECT_LT(handle, 0);
    // The mode differs from the first open's, yet no second value appears: same handle, two uses,
    // one buffer.
    EXPECT_EQ(Open(cursor, record, bmReadOnly), 14);
    EXPECT_EQ(Reference(cursor, record), handle);
    EXPECT_EQ(UseCount(cursor, record), 2);
    EXPECT_EQ(cursor.BlobBuffers().Count(), 1u);

    // Takes the uses from 2 to 1, so the handle must stay in the buffer and still read. The next
    // free takes them to 0, and the block number returns.
    cursor.FreeBlob(NotesField, record.data(), false, false);
    EXPECT_EQ(Reference(cursor, record), handle);
    EXPECT_EQ(Read(cursor, record, 0, 5), "papel");
    cursor.FreeBlob(NotesField, record.data(), false, false);
    EXPECT_EQ(Reference(cursor, record), block);
    EXPECT_EQ(cursor.BlobBuffers().Count(), 0u);

    // Releasing a record's values drops a use of each in the same way.
    Open(cursor, record);
    Open(cursor, record);
    // With two uses open, the first release leaves one and the second closes the value. The flag
    // differs between the two calls, and each of them drops one use.
    cursor.ReleaseRecordBlobs(record.data(), true);
    EXPECT_EQ(UseCount(cursor, record), 1);
    cursor.ReleaseRecordBlobs(record.data(), false);
    EXPECT_EQ(Reference(cursor, record), block);
    EXPECT_EQ(cursor.BlobBuffers().Count(), 0u);
}

// A cached-update error hands the old record to the callback and then
// drops the values that record holds, however the callback ends; values
// of other records stay open.
TEST_F(BlobAccess, ACacheErrorDropsTheOldRecordsValues) {
    enum class TCallback { None, Answers, Raises, Retries };
    for (TCallback kind : {TCallback::None, TCallback::Answers, TCallback::Raises, TCallback::Retries}) {
        SCOPED_TRACE(static_cast<int>(kind));
        MakeNotes({1, 2});
        TDataCursor &cursor = OpenNotes();
        ASSERT_EQ(WriteMemo(cursor, 1, "velho"), 0);
        ASSERT_EQ(WriteMemo(cursor, 2, "outro"), 0);
        std::vector<uint8_t> old = SlotCopy(cursor, 1);
        std::vector<uint8_t> other = SlotCopy(cursor, 2);
        Open(cursor, old);
        // Stays open throughout as the control: dropping the old record's values must not touch
        // it.
        Open(cursor, other);
        std::string seen;
        // With None no callback is set, which checks that the old record's values are dropped even
        // when nobody is asked.
        if (kind != TCallback::None)
            cursor.SetCacheErrorCallback(0, [&](TCallbackClientData, int32_t, uint16_t, const uint8_t *,
                                                const uint8_t *Old, const std::exception &, uint8_t, bool,
                                                uint8_t &Response) {
                // The copied bytes carry the same handle, so reading through the copy reaches the
                // value that is still open at this point.
                seen = Read(cursor, std::vector<uint8_t>(Old, Old + cursor.RecordSize()), 0, 5);
                // Set before the throw, so the raising case also ends with response 3: the answer
                // must survive the exception.
                Response = kind == TCallback::Retries ? 2 : 3;
                if (kind == TCallback::Raises)
                    throw std::runtime_error("callback failed");
            });
        // Starts at a value no case expects, so the 0 wanted without a callback proves that
        // CacheError writes the response itself.
        uint8_t response = 9;
        const std::runtime_error error("key violation");
        // The same buffer serves as both the new and the old record, as it does for an insert.
        auto call = [&] { cursor.CacheError(1, old.data(), old.data(), error, 1, false, response); };
        if (kind == TCallback::Raises)
            EXPECT_THROW(call(), std::runtime_error);
        else
            call();
        EXPECT_EQ(seen, kind == TCallback::None ? "" : "velho") << "the callback reads the old values first";
        EXPECT_EQ(response, kind == TCallback::None ? 0 : kind == TCallback::Retries ? 2 : 3);
        if (kind == TCallback::Retries) {
            // An insert's old record is its record buffer: the retry writes
            // the value it names, so it stays open.
            EXPECT_EQ(cursor.BlobBuffers().Count(), 2u);
            EXPECT_EQ(Read(cursor, old, 0, 5), "velho");
            cursor.FreeBlob(NotesField, old.data(), false, false);
        } else {
            EXPECT_EQ(cursor.BlobBuffers().Count(), 1u) << "only the other record's value stays open";
        }
        EXPECT_EQ(Read(cursor, other, 0, 5), "outro");
        cursor.FreeBlob(NotesField, other.data(), false, false);
        // Runs the fixture's pair by hand so that each kind starts from a fresh database. Ending
        // on SetUp leaves a live fixture for the TearDown that the test framework calls itself.
        TearDown();
        SetUp();
    }
}

// An unwritten memo opens with size 0 and reads as NULL. Ten bytes put at offset 100 make the size
// 100 + 10 = 110, with bytes 0 to 99 zero, and the field stops being NULL while the value is still
// open.
TEST_F(BlobAccess, WritingPastTheEndFillsTheGapWithZeros) {
    MakeNotes({1});
    TDataCursor &cursor = OpenNotes();
    std::vector<uint8_t> record = SlotCopy(cursor, 1);
    EXPECT_EQ(Open(cursor, record), 0);
    bool blank = false;
    // A null target asks for the blank flag alone.
    cursor.GetField(NotesField, record.data(), nullptr, blank);
    EXPECT_TRUE(blank) << "an empty value is NULL";

    cursor.PutBlob(NotesField, record.data(), 100, "0123456789", 10, false);
    int32_t size = 0;
    cursor.GetBlobSize(NotesField, record.data(), size, false);
    EXPECT_EQ(size, 110);
    EXPECT_EQ(Read(cursor, record, 0, 200), std::string(100, '\0') + "0123456789");
    cursor.GetField(NotesField, record.data(), nullptr, blank);
    EXPECT_FALSE(blank);

    // Reads from the end on, or past it, give what is left.
    struct ReadCase {
        int32_t Offset;
        int32_t Bytes;
        std::string Expected;
    };
    // The value is 110 bytes long and its digits start at 100, so offset 105 is the '5'. Three
    // bytes from there give "567", while a longer request is cut to the five that remain. Offsets
    // 110 and 500 leave nothing, which is an empty result and not an error.
    const ReadCase cases[] = {{105, 3, "567"}, {105, 100, "56789"}, {110, 1, ""},
                              {500, 10, ""},   {0, 0, ""},          {INT32_MAX, INT32_MAX, ""}};
    for (const ReadCase &c : cases) {
        std::string out(16, '\0');
        int32_t actual = -1;
        // The length is capped at 16, the size of the buffer. The last case therefore asks for 16
        // bytes at INT32_MAX, and offset plus length still passes what 32 signed bits hold.
        cursor.GetBlob(NotesField, record.data(), c.Offset, out.data(), std::min(c.Bytes, 16), actual, false);
        EXPECT_EQ(out.substr(0, static_cast<size_t>(actual)), c.Expected) << c.Offset << "+" << c.Bytes;
    }
}

// Written and truncated values of a read-only open stay as they were.
TEST_F(BlobAccess, ReadOnlyOpensIgnoreChanges) {
    MakeNotes({1});
    TDataCursor &cursor = OpenNotes();
    ASSERT_EQ(WriteMemo(cursor, 1, "original"), 0);
    std::vector<uint8_t> record = SlotCopy(cursor, 1);
    const std::vector<uint8_t> before = record;
    Open(cursor, record, bmReadOnly);
    // A second snapshot, taken with the handle in place: the ignored changes must leave the buffer
    // as it is while open, and the free must bring back the first snapshot.
    const std::vector<uint8_t> opened = record;
    // Neither call raises an error on a read-only open, so a caller learns nothing from them; the
    // content and the dirty flag show that they had no effect.
    cursor.PutBlob(NotesField, record.data(), 0, "mudado", 6, false);
    cursor.TruncateBlob(NotesField, record.data(), 3, false);
    EXPECT_EQ(Read(cursor, record, 0, 100), "original");
    EXPECT_EQ(record, opened);
    EXPECT_FALSE(cursor.CheckBlobHandle(NotesField, record.data(), false).IsDirty());
    cursor.FreeBlob(NotesField, record.data(), false, false);
    EXPECT_EQ(record, before);
}

// The first write of an engine-opened value by the caller takes the
// engine's use over; a cancel frees what is unchanged or the engine's own.
TEST_F(BlobAccess, TheCallerTakesOverAnEngineOpen) {
    MakeNotes({1});
    TDataCursor &cursor = OpenNotes();
    ASSERT_EQ(WriteMemo(cursor, 1, "texto"), 0);
    std::vector<uint8_t> record = SlotCopy(cursor, 1);
    int32_t size = 0;
    // Opened for the engine here and for the caller on the next line. Instead of a second use, the
    // one use changes hands, so the count stays 1 and EngineAllocated() turns false.
    cursor.OpenBlob(NotesField, record.data(), bmReadWrite, false, true, size);
    cursor.OpenBlob(NotesField, record.data(), bmReadWrite, false, false, size);
    EXPECT_EQ(UseCount(cursor, record), 1);
    EXPECT_FALSE(cursor.CheckBlobHandle(NotesField, record.data(), false).EngineAllocated());
    // With false, values that belong to the caller are left open; the call with true further down
    // frees those too.
    cursor.FreeAllBlobs(false);
    EXPECT_TRUE(cursor.ValidBlobHandle(NotesField, record.data(), false)) << "the caller's now";

    // The write makes the value dirty, and that is what lets it survive the cancel on the next
    // line.
    cursor.PutBlob(NotesField, record.data(), 0, "T", 1, false);
    cursor.CancelAllBlobs(record.data());
    EXPECT_TRUE(cursor.ValidBlobHandle(NotesField, record.data(), false)) << "a changed value stays";
    cursor.FreeAllBlobs(true);
    EXPECT_FALSE(cursor.ValidBlobHandle(NotesField, record.data(), false));

    std::vector<uint8_t> other = SlotCopy(cursor, 1);
    Open(cursor, other, bmReadOnly);
    // Nothing was changed through this buffer, so the cancel closes the value and puts the block
    // number back, leaving the buffer equal to the slot.
    cursor.CancelAllBlobs(other.data());
    EXPECT_EQ(cursor.BlobBuffers().Count(), 0u);
    EXPECT_EQ(other, SlotCopy(cursor, 1));
}

// Handles name values of this cursor only while they are open, and are
// never handed out again: a record buffer that kept one names nothing.
TEST_F(BlobAccess, HandlesThatNameNothingAreRefused) {
    MakeNotes({1, 2});
    TDataCursor &cursor = OpenNotes();
    ASSERT_EQ(WriteMemo(cursor, 1, "primeira"), 0);
    ASSERT_EQ(WriteMemo(cursor, 2, "segunda"), 0);
    std::vector<uint8_t> first = SlotCopy(cursor, 1);
    Open(cursor, first);
    // Copied while the handle is live. FreeAllBlobs then closes the value, but this copy goes on
    // holding the dead handle.
    std::vector<uint8_t> stale = first;
    cursor.FreeAllBlobs(true);
    std::vector<uint8_t> second = SlotCopy(cursor, 2);
    Open(cursor, second);
    EXPECT_NE(Reference(cursor, second), Reference(cursor, stale));

    // The buffers under test differ in kind: a handle since closed, a block number that was never
    // opened, a negative number never handed out, and INT32_MIN, whose negation does not fit in an
    // int32_t.
    std::vector<uint8_t> stored = SlotCopy(cursor, 1);
    std::vector<uint8_t> stray = stored;
    const int32_t never = -77;
    // The four-byte reference starts one byte after the field's offset. It is copied bytewise
    // because that address need not be aligned for an int32_t.
    std::memcpy(stray.data() + cursor.GetFieldDefinition(NotesField)->Offset + 1, &never, 4);
    std::vector<uint8_t> lowest = stored;
    const int32_t minimum = INT32_MIN;
    std::memcpy(lowest.data() + cursor.GetFieldDefinition(NotesField)->Offset + 1, &minimum, 4);

    struct Use {
        const char *Name;
        std::function<void(std::vector<uint8_t> &)> Call;
    };
    char buffer[8];
    int32_t number = 0;
    const Use uses[] = {
        {"read", [&](auto &R) { cursor.GetBlob(NotesField, R.data(), 0, buffer, 8, number, false); }},
        {"write", [&](auto &R) { cursor.PutBlob(NotesField, R.data(), 0, "x", 1, false); }},
        {"truncate", [&](auto &R) { cursor.TruncateBlob(NotesField, R.data(), 0, false); }},
        {"size", [&](auto &R) { cursor.GetBlobSize(NotesField, R.data(), number, false); }},
        {"free", [&](auto &R) { cursor.FreeBlob(NotesField, R.data(), false, false); }},
    };
    for (const Use &use : uses) {
        SCOPED_TRACE(use.Name);
        // A valid block number is refused here as well: these calls work on open values and do not
        // open one on demand. Each refusal must leave the record buffer byte for byte as it was.
        for (std::vector<uint8_t> *record : {&stale, &stored, &stray, &lowest}) {
            const std::vector<uint8_t> before = *record;
            EXPECT_EQ(ErrorOf([&] { use.Call(*record); }), DUVUZO_INVALIDBLOBHANDLE);
            EXPECT_EQ(*record, before);
        }
    }
    EXPECT_EQ(Read(cursor, second, 0, 100), "segunda") << "the open value is untouched";

    // Opening a field that holds a handle of none is refused as well.
    for (std::vector<uint8_t> *record : {&stale, &stray, &lowest})
        EXPECT_EQ(ErrorOf([&] { Open(cursor, *record); }), DUVUZO_INVALIDBLOBOFFSET);
    EXPECT_FALSE(cursor.ValidBlobHandle(NotesField, stale.data(), false));
    EXPECT_TRUE(cursor.ValidBlobHandle(NotesField, second.data(), false));

    // Fields that are no BLOBs.
    EXPECT_EQ(ErrorOf([&] { cursor.OpenBlob(1, stored.data(), bmReadOnly, false, false, number); }), DUVUZO_NOTABLOB);
    // The field has no open value either, yet the error is about its type, so a wrong field is
    // told apart from a missing handle.
    EXPECT_EQ(ErrorOf([&] { cursor.GetBlobSize(2, stored.data(), number, true); }), DUVUZO_NOTABLOB);
}

// Offsets and lengths come from remote clients too: any that would reach
// outside a value of at most 2^31 - 1 bytes is refused before anything is
// touched.
TEST_F(BlobAccess, HostileOffsetsAndLengthsAreRefused) {
    MakeNotes({1});
    TDataCursor &cursor = OpenNotes();
    ASSERT_EQ(WriteMemo(cursor, 1, "conteudo"), 0);
    std::vector<uint8_t> record = SlotCopy(cursor, 1);
    Open(cursor, record);
    char buffer[16] = {};
    struct HostileCase {
        const char *Name;
        std::function<void()> Call;
    };
    int32_t actual = 0;
    // Offset and Bytes are captured by value because the returned call runs after this lambda has
    // ended, when its parameters are gone.
    auto get = [&](int32_t Offset, int32_t Bytes) {
        return [&, Offset, Bytes] { cursor.GetBlob(NotesField, record.data(), Offset, buffer, Bytes, actual, false); };
    };
    auto put = [&](int32_t Offset, int32_t Bytes) {
        return [&, Offset, Bytes] { cursor.PutBlob(NotesField, record.data(), Offset, buffer, Bytes, false); };
    };
    // The two cases past the limit add up to 2^31, one more than an int32_t holds, so a plain
    // 32-bit sum could not be used to detect them. The refusal must also come before any copying:
    // the buffer has 16 bytes, far fewer than the INT32_MAX asked for.
    const HostileCase cases[] = {
        {"read before the start", get(-1, 4)},
        {"read a negative length", get(0, -1)},
        {"read at the lowest offset", get(INT32_MIN, 4)},
        {"write before the start", put(-1, 4)},
        {"write a negative length", put(0, -8)},
        {"write past 2^31 - 1", put(INT32_MAX, 1)},
        {"write a length past 2^31 - 1", put(1, INT32_MAX)},
        {"write at the lowest offset", put(INT32_MIN, 4)},
        {"truncate to a negative size", [&] { cursor.TruncateBlob(NotesField, record.data(), -1, false); }},
        {"truncate to the lowest size", [&] { cursor.TruncateBlob(NotesField, record.data(), INT32_MIN, false); }},
    };
    for (const HostileCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ErrorOf(c.Call), DUVUZO_INVALIDBLOBOFFSET);
        int32_t size = 0;
        // The size is read back after each refusal, so a case that grew or cut the 8-byte value
        // shows under its own name.
        cursor.GetBlobSize(NotesField, record.data(), size, false);
        EXPECT_EQ(size, 8);
        EXPECT_FALSE(cursor.CheckBlobHandle(NotesField, record.data(), false).IsDirty());
    }
    EXPECT_EQ(Read(cursor, record, 0, 16), "conteudo");
}

// At most 128 values are open in one cursor, and a value takes at most
// 65,535 uses.
TEST_F(BlobAccess, OpenValuesAreLimited) {
    MakeNotes({1});
    TDataCursor &cursor = OpenNotes();
    // Each copy is a buffer of its own holding a block number, so each open makes a separate
    // value, even though they all come from one record.
    std::vector<std::vector<uint8_t>> records(129, SlotCopy(cursor, 1));
    for (size_t i = 0; i < 128; ++i)
        Open(cursor, records[i]);
    EXPECT_EQ(ErrorOf([&] { Open(cursor, records[128]); }), DUVUZO_OPENBLOBLIMIT);
    EXPECT_EQ(cursor.BlobBuffers().Count(), 128u);
    // No memo was written in this test, so the reference is 0, and the refused open must leave it
    // so.
    EXPECT_EQ(Reference(cursor, records[128]), 0);
    // Frees one place, 128 to 127, and the record just refused then opens.
    cursor.FreeBlob(NotesField, records[7].data(), false, false);
    Open(cursor, records[128]);
    cursor.FreeAllBlobs(true);

    std::vector<uint8_t> record = SlotCopy(cursor, 1);
    // Here one buffer is opened again and again, so the uses of a single value grow and the limit
    // of 128 values is not involved. The open after the 65,535th must fail without changing the
    // count.
    for (int i = 0; i < UINT16_MAX; ++i)
        Open(cursor, record, bmReadOnly);
    EXPECT_EQ(UseCount(cursor, record), UINT16_MAX);
    EXPECT_EQ(ErrorOf([&] { Open(cursor, record, bmReadOnly); }), DUVUZO_OPENBLOBLIMIT);
    EXPECT_EQ(UseCount(cursor, record), UINT16_MAX);
}

// Closing the cursor frees every value, and a value left unwritten is gone.
TEST_F(BlobAccess, ClosingFreesEveryValue) {
    MakeNotes({1});
    TDataCursor &cursor = OpenNotes();
    ASSERT_EQ(WriteMemo(cursor, 1, "fica"), 0);
    std::vector<uint8_t> record = SlotCopy(cursor, 1);
    Open(cursor, record);
    // Changes the open value but does not write it, so the stored memo is still "fica" when the
    // cursor closes.
    cursor.PutBlob(NotesField, record.data(), 0, "muda", 4, false);
    cursor.CloseCursor(false);
    EXPECT_EQ(cursor.BlobBuffers().Count(), 0u);
    cursor.OpenCursor();
    // The buffer still holds its handle from before the close, and opening the cursor again must
    // not revive it.
    EXPECT_FALSE(cursor.ValidBlobHandle(NotesField, record.data(), false));
    EXPECT_EQ(ReadMemo(cursor, 1), "fica");
}

// A copy of a record's values is private: it is never written back.
TEST_F(BlobAccess, CopiesAreNeverWrittenBack) {
    MakeNotes({1});
    TDataCursor &cursor = OpenNotes();
    ASSERT_EQ(WriteMemo(cursor, 1, "modelo"), 0);
    // Taken before the copy is made: an unchanged block count afterwards shows that the changed
    // copy took no room in the BLOB file.
    const int32_t blocks = cursor.PhysicalBlocksUsed();
    std::vector<uint8_t> record = SlotCopy(cursor, 1);
    cursor.CreateBlobCopies(record.data(), false);
    EXPECT_EQ(cursor.CheckBlobHandle(NotesField, record.data(), false).OpenMode(), bmCopy);
    EXPECT_EQ(Read(cursor, record, 0, 10), "modelo");
    // Gives the copy a change that an ordinary open would have to write. WriteBlobBuffers must
    // still report that it wrote nothing.
    cursor.PutBlob(NotesField, record.data(), 0, "X", 1, false);
    cursor.UpdateBlobSignatures(record.data(), false);
    EXPECT_FALSE(cursor.WriteBlobBuffers());
    EXPECT_EQ(cursor.PhysicalBlocksUsed(), blocks);
    cursor.FreeAllBlobs(true);
    EXPECT_EQ(ReadMemo(cursor, 1), "modelo");
}

// A record buffer read before another process changed the record: a value
// rewritten since is opened as it is now, through the record's slot; one of
// a record deleted or replaced since is refused.
TEST_F(BlobAccess, AStaleRecordBufferOpensThroughItsSlot) {
    struct StaleCase {
        const char *Name;
        std::function<void(TDataCursor &)> Change;
        uint16_t Error;
    };
    // Longer than the 1200 bytes stored at first, so content or a size kept from the old value
    // would show.
    const std::string rewritten = Noise(1500, 3);
    const StaleCase cases[] = {
        {"rewritten", [&](TDataCursor &Other) { EXPECT_EQ(WriteMemo(Other, 1, rewritten), 0); }, 0},
        {"emptied", [&](TDataCursor &Other) { EXPECT_EQ(WriteMemo(Other, 1, ""), 0); }, 0},
        {"deleted", [&](TDataCursor &Other) { DeleteByHand(Other, 1); }, DUVUZO_KEYORRECDELETED},
        {"replaced",
         [&](TDataCursor &Other) {
             // Deleting first frees slot 1, and the append is expected to take that same number.
             // The slot is then in use again but by another record, which the stale buffer must
             // not be allowed to open.
             DeleteByHand(Other, 1);
             Other.WriteLockTable();
             EXPECT_EQ(Append(*Other.DataTable(), 9, "outra"), 1);
             // Flushed while the write lock is still held, so the new record is written before
             // others can lock the table.
             Other.FlushBuffers(true, false, true, false, false);
             Other.WriteUnlockTable();
         },
         DUVUZO_KEYORRECDELETED},
    };
    for (const StaleCase &c : cases) {
        SCOPED_TRACE(c.Name);
        MakeNotes({1, 2});
        TDataCursor &cursor = OpenNotes();
        ASSERT_EQ(WriteMemo(cursor, 1, Noise(1200, 1)), 0);
        std::vector<uint8_t> record = SlotCopy(cursor, 1);
        // Nothing of the value is in this process's cache: the change is
        // seen when its blocks are fetched.
        cursor.FreeBuffers(false, false, false);

        // The change is made in another process with its own session and cursor, so this cursor's
        // cache is not updated along with it. A failed expectation in there is reported through
        // the exit code.
        ChildProcess other(FComponent, [&](ChildProcess &) {
            auto theirs = NewCursor("notas", false, &Database(StartDataSession(Engine())));
            theirs->OpenCursor();
            c.Change(*theirs);
            return ::testing::Test::HasFailure() ? 1 : 0;
        });
        // Waits for the child to end, so the change is complete before the stale buffer is opened.
        ASSERT_EQ(other.Join(), 0);

        const std::vector<uint8_t> before = record;
        int32_t size = -1;
        const uint16_t error =
            ErrorOf([&] { cursor.OpenBlob(NotesField, record.data(), bmReadWrite, false, false, size); });
        EXPECT_EQ(error, c.Error);
        if (error == 0) {
            // Compares with a std::string because two char pointers would compare addresses, not
            // text.
            const std::string expected = c.Name == std::string("rewritten") ? rewritten : "";
            EXPECT_EQ(Read(cursor, record, 0, size), expected);
            // Freed before the comparison with the slot: while the value is open the field holds a
            // handle, not a block number.
            cursor.FreeBlob(NotesField, record.data(), false, false);
            // The record buffer now names the value as it is.
            EXPECT_EQ(MemoReference(cursor, 1),
                      (std::pair<int32_t, int32_t>{Reference(cursor, record),
                                                   cursor.GetBlobSignature(NotesField, record.data(), false)}));
        } else {
            EXPECT_EQ(record, before);
            EXPECT_EQ(cursor.BlobBuffers().Count(), 0u);
        }
        // Closes the cursors before the next case makes the tables again.
        FCursors.clear();
    }
}

// A value rewritten again by another process while this one holds the
// chain's first block from the last rewrite: the signature differs, and the
// lock taken then finds the change and drops the cache with that block.
TEST_F(BlobAccess, ARecordBufferTwiceOutOfDateOpensTheLatestValue) {
    MakeNotes({1});
    TDataCursor &cursor = OpenNotes();
    ASSERT_EQ(WriteMemo(cursor, 1, "primeira versao"), 0);
    // Const, and copied anew in each round: the first round opens a buffer one rewrite behind, the
    // second the same buffer two rewrites behind.
    const std::vector<uint8_t> record = SlotCopy(cursor, 1);
    cursor.FreeBuffers(false, false, false);
    for (const char *value : {"segunda versao", "terceira versao"}) {
        SCOPED_TRACE(value);
        ChildProcess other(FComponent, [&](ChildProcess &) {
            auto theirs = NewCursor("notas", false, &Database(StartDataSession(Engine())));
            theirs->OpenCursor();
            // The result of WriteMemo, 0 on success, becomes the child's exit code, which the
            // parent checks after Join.
            return WriteMemo(*theirs, 1, value);
        });
        ASSERT_EQ(other.Join(), 0);
        std::vector<uint8_t> stale = record;
        // The two texts are 14 and 15 bytes long, so the size alone already tells which version
        // was opened.
        EXPECT_EQ(Open(cursor, stale, bmReadOnly), int32_t(std::strlen(value)));
        EXPECT_EQ(Read(cursor, stale, 0, 100), value);
        cursor.FreeBlob(NotesField, stale.data(), false, false);
        // Gives up the read lock before the next round's child writes to the table.
        cursor.ReadUnlockTable();
    }
}

// A value whose slot names the same chain with another signature still
// differs after the reload: the chain is not the record's.
TEST_F(BlobAccess, ASignatureThatNeverMatchesIsCorrupt) {
    MakeNotes({1});
    {
        TDataCursor &cursor = OpenNotes();
        ASSERT_EQ(WriteMemo(cursor, 1, "assinada"), 0);
        std::vector<uint8_t> record = SlotCopy(cursor, 1);
        // Changes the signature but not the block number, so the slot still leads to an existing
        // chain that was signed differently.
        cursor.PutBlobSignature(NotesField, record.data(), 12345, false);
        WriteSlot(cursor, record);
        cursor.FlushBuffers(true, false, true, false, false);
        // Closes the cursor after the flush, so the one opened below starts from the stored record
        // rather than from this cursor's state.
        FCursors.clear();
    }
    TDataCursor &cursor = OpenNotes();
    std::vector<uint8_t> record = SlotCopy(cursor, 1);
    int32_t size = 0;
    EXPECT_EQ(ErrorOf([&] { cursor.OpenBlob(NotesField, record.data(), bmReadOnly, false, false, size); }),
              DUVUZO_MEMOCORRUPT);
    // The failed open must not leave a half-opened value behind.
    EXPECT_EQ(cursor.BlobBuffers().Count(), 0u);
}

} // namespace
} // namespace engine
