// Table streams: records saved from one table and loaded into another whose
// fields may differ, reference streams written by an independent script
// (tests/data/engine/table_stream/make_streams.py), every format error, and
// the changes a mode-2 stream applies by record number.
#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../storage/error_of.h"
#include "blob_fixture.h"
#include "engine/storage/md5.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/exceptions.h"
#include "record_changes_fixture.h"
#include "table_stream_fixture.h"
#include "test_data.h"

namespace engine::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// The file comes as a string, and copying it by iterators keeps zero bytes inside it.
Bytes Reference(const std::string &Name) {
    const std::string text = testsupport::ReadTestData("engine/table_stream/" + Name);
    return Bytes(text.begin(), text.end());
}

// The message of the engine error Action raises with its code.
std::pair<uint16_t, std::string> FailureOf(const std::function<void()> &Action) {
    // An exception of another type is not caught and fails the test that called.
    try {
        Action();
    } catch (const EDUVUZOEngineError &e) {
        return {e.ErrorCode(), e.what()};
    }
    // Code 0 with an empty text means nothing was raised, so a test that expects an error code
    // fails on it.
    return {0, ""};
}

// The types a record holds, one field each, and a memo; K is the primary
// index, S is what the filter looks at.
std::vector<TFieldDefinition> AllTypes() {
    // The order matters to the round trip: K is field 1 here and the last field once the list is
    // reversed. The names K and S matter too, since FillRandomly treats these two fields
    // specially.
    return {Field("K", dtInteger),  Field("S", dtSmallInt),        Field("Str", dtString, 20),
            Field("D", dtDate),     Field("B", dtBoolean),         Field("F", dtFloat),
            Field("N", dtBCD),      Field("Y", dtBytes, 6),        Field("V", dtVarBytes, 10),
            Field("T", dtTime),     Field("TS", dtTimestamp),      Field("W", dtWord),
            Field("L", dtLargeInt), Field("M", dtBlob, 0, sdtMemo)};
}

class TableStream : public RecordChangeTest {
protected:
    // The table opened again with its slots' record numbers as stored: a
    // cursor of another table reads each record as its own slot number.
    std::unique_ptr<TDataCursor> StoredSlots(const std::string &Name) {
        // Cached updates are switched on before the cursor opens. Callers first let go of the
        // cursor they loaded with, then open the table again through this one.
        std::unique_ptr<TDataCursor> cursor = NewCursor(Name, true);
        cursor->SetCachedUpdates(true);
        cursor->OpenCursor();
        return cursor;
    }
    // KeyField is the 1-based number of the primary index's field in Fields, so a test that moves
    // the key must pass its new place. Tests call this again with a name already used, and each
    // time start from an empty table.
    void MakeTable(const std::string &Name, std::vector<TFieldDefinition> Fields, uint16_t KeyField = 1) {
        TableDescription description;
        description.Fields = Numbered(std::move(Fields));
        description.Indexes[0].KeyFields[0] = KeyField;
        Create(Name, description, true);
    }

    // A stock table ("Code", "Name") holding the reference streams' records
    // by code, opened.
    TDataCursor &ReferenceSource() {
        MakeTable("fonte", {Field("Code", dtInteger), Field("Name", dtString, 20)});
        TDataCursor &cursor = OpenKept("fonte", true);
        // The codes are added out of key order, one name holds a byte outside ASCII, and the null
        // name is stored as NULL.
        for (const auto &[code, name] : std::vector<std::pair<int32_t, const char *>>{{300, "tr\xea"
                                                                                            "s"},
                                                                                      {1, "um"},
                                                                                      {2, nullptr}}) {
            Bytes record(static_cast<size_t>(cursor.RecordSize()));
            cursor.InitRecord(record.data());
            cursor.PutField(1, record.data(), &code);
            cursor.PutField(2, record.data(), name);
            cursor.AppendRecord(record.data(), false, true, false, false, false);
        }
        return cursor;
    }
};

// Reference streams ---------------------------------------------------------------------------

TEST_F(TableStream, ModeZeroSavesTheReferenceBytes) {
    TDataCursor &cursor = ReferenceSource();
    Bytes saved;
    // The comparison is byte for byte, so a change in the header, the field descriptors, the
    // record order or the padding of a value shows up here.
    cursor.SaveToStream(saved, 0, false);
    EXPECT_EQ(saved, Reference("v429_mode0.bin"));
}

// What every reference stream loads as: the records by code, the record ID
// and hash mode 1 keeps, computed where the stream has none.
TEST_F(TableStream, ReferenceStreamsOfEveryVersionLoad) {
    // The flag hashes tells whether the file carries record hashes; where it does not, the test
    // expects the hash computed from the loaded slot.
    struct Case {
        const char *file;
        uint8_t mode;
        bool hashes;
    };
    const Case cases[] = {{"v401_mode0.bin", 0, false},
                          {"v401_mode1.bin", 1, false},
                          {"v417_mode1.bin", 1, false},
                          {"v429_mode0.bin", 0, false},
                          {"v429_mode1.bin", 1, true}};
    // By code, the name and the record ID. Code 2 has a NULL name, which reads as an empty string
    // because the name buffer starts zeroed.
    const std::map<int32_t, std::pair<std::string, int32_t>> expected{{1, {"um", 7}},
                                                                      {2, {"", 9}},
                                                                      {300,
                                                                       {"tr\xea"
                                                                        "s",
                                                                        12}}};
    // The record numbers the streams give for each code. They have gaps, so they differ from the
    // slots the records land in.
    const std::map<int32_t, int32_t> numbers{{1, 3}, {2, 5}, {300, 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // A wider name: the 21-byte values are converted.
        MakeTable("alvo", {Field("Name", dtString, 40), Field("Code", dtInteger)}, 2);
        std::unique_ptr<TDataCursor> cursor = NewCursor("alvo", true);
        cursor->OpenCursor();
        const Bytes stream = Reference(c.file);
        cursor->LoadFromStream(stream, c.mode, false, false);
        // The loading cursor goes before the table is opened again, so what is checked below is
        // what was stored.
        cursor.reset();
        cursor = StoredSlots("alvo");
        std::map<int32_t, std::pair<std::string, int32_t>> loaded;
        // This walks the physical slots from 1; the record number inside a slot is a separate
        // value and is checked below.
        for (int32_t number = 1; number <= cursor->PhysicalRecordsUsed(); ++number) {
            Bytes slot = SlotCopy(*cursor, number);
            int32_t code = 0;
            char name[48] = {};
            bool blank = false;
            // Code is field 2 and Name field 1 in this table, the reverse of the stock table, so
            // values placed by position would end up in the wrong fields.
            cursor->GetField(2, slot.data(), &code, blank);
            cursor->GetField(1, slot.data(), name, blank);
            loaded[code] = {name, TDataCursor::GetRecordID(slot.data())};
            if (c.mode == 1) {
                EXPECT_EQ(TDataCursor::GetRecordNo(slot.data()), numbers.at(code));
                // The file's hashes are MD5 digests of a short text: for code 1, stored as record
                // 3, that of "record 3".
                const TMD5Digest hash = c.hashes ? MD5DigestOfString("record " + std::to_string(numbers.at(code)))
                                                 : cursor->CalcRecordHash(slot.data());
                EXPECT_EQ(TDataCursor::GetRecordHash(slot.data()), hash);
            }
        }
        ASSERT_EQ(loaded.size(), 3u);
        for (const auto &[code, value] : expected) {
            EXPECT_EQ(loaded[code].first, value.first);
            // Mode 0 carries no record headers, so there is no ID to compare.
            if (c.mode == 1) {
                EXPECT_EQ(loaded[code].second, value.second);
            }
        }
        // The next case makes the table anew, so it must not stay open.
        cursor->CloseCursor(false);
    }
}

TEST_F(TableStream, AStreamWithoutRecordsLoadsNothingAndReportsTheEnd) {
    TDataCursor &source = ReferenceSource();
    source.SetRange(false, nullptr, 0, nullptr, 0);
    TFilter *none = nullptr;
    // The stock codes are 300, 1 and 2, so no record passes and the saved stream ends after its
    // field descriptors. AddFilter hands the new filter back through its last argument, and
    // ActivateFilter needs it.
    source.AddFilter(0, "Code < 0", nullptr, false, {}, false, false, false, false, none);
    source.ActivateFilter(none);
    Bytes stream;
    source.SaveToStream(stream, 1, false);
    MakeTable("alvo", {Field("Code", dtInteger), Field("Name", dtString, 20)});
    TDataCursor &target = OpenKept("alvo", true);
    std::vector<uint16_t> reports;
    target.SetProgressCallback(0, [&](TCallbackClientData, uint16_t Percent) { reports.push_back(Percent); });
    // The third argument is true here, unlike in the file's other loads, because this test listens
    // to the progress callback.
    target.LoadFromStream(stream, 1, true, false);
    EXPECT_EQ(target.TotalRecordCount(), 0);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 100);
    // With the check above, this means that 100 is reported once and as the last value, even with
    // nothing to load.
    EXPECT_EQ(std::count(reports.begin(), reports.end(), 100), 1);
}

// Format errors -------------------------------------------------------------------------------

// Each broken stream against the reference table; the texts are the
// engine's own.
TEST_F(TableStream, BrokenStreamsAreRefusedWithWhatIsWrong) {
    const Bytes good = Reference("v429_mode1.bin");
    const size_t descriptors = 16 + 8 + 2;   // where the first descriptor starts
    // A descriptor is a type byte, a 2-byte size, one more byte, a length byte and the name.
    // "Code" and "Name" thus take 5 + 4 = 9 bytes each, and the records start at 26 + 18 = 44.
    const size_t body = descriptors + 9 + 9; // after "Code" and "Name"
    auto cut = [&](size_t Size) { return Bytes(good.begin(), good.begin() + long(Size)); };
    // Bytes are overwritten in place and the length stays the same, so At plus the size of Value
    // must not pass the end of the stream.
    auto patched = [&](size_t At, std::vector<uint8_t> Value) {
        Bytes bytes = good;
        std::copy(Value.begin(), Value.end(), bytes.begin() + long(At));
        return bytes;
    };
    struct Case {
        const char *what;
        Bytes stream;
        const char *message;
    };
    // The second descriptor starts 9 bytes after the first, so its size lies at +10 and its name
    // length at +13. The patched count 01 04 reads as 1025 and the size 58 02 as 600. Cutting 3
    // bytes breaks into the last 21-byte name; cutting 22 also removes its presence byte. Cutting
    // at body + 10 stops inside the 25-byte record header, which is reported as a NULL byte error.
    const Case cases[] = {
        {"short signature", cut(10), "Invalid signature in stream data"},
        {"foreign signature", patched(0, Bytes(16, 0)), "Invalid signature in stream data"},
        {"short version", cut(20), "Invalid engine version number in stream data"},
        {"short field count", cut(25), "Invalid field count in stream data"},
        {"too many fields", patched(24, {0x01, 0x04}), "Invalid field count in stream data"},
        {"descriptor cut in its name", cut(descriptors + 7), "Invalid field definitions in stream data"},
        {"name past the end", patched(descriptors + 13, {0xFF}), "Invalid field definitions in stream data"},
        {"unknown data type", patched(descriptors, {13}), "Invalid field definitions in stream data"},
        {"string wider than a value can be", patched(descriptors + 10, {0x58, 0x02}),
         "Invalid field definitions in stream data"},
        {"value cut", cut(good.size() - 3), "Invalid data value in stream data"},
        {"record ends before a presence byte", cut(good.size() - 22), "Invalid NULL byte in stream data"},
        {"record header cut", cut(body + 10), "Invalid NULL byte in stream data"},
    };
    MakeTable("alvo", {Field("Code", dtInteger), Field("Name", dtString, 20)});
    TDataCursor &target = OpenKept("alvo", true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto [code, message] = FailureOf([&] { target.LoadFromStream(c.stream, 1, false, false); });
        EXPECT_EQ(code, DUVUZO_LOADSTREAMERROR);
        // A substring is enough, since the engine's message may say more than the part listed.
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        // Some streams break only in a later record, so rows loaded before the break must not
        // reach the next case.
        target.EmptyTable();
    }
}

// A stream of Code and a memo, built here: the BLOB value errors.
TEST_F(TableStream, BrokenBlobValuesAreRefused) {
    // Builds a mode 0 stream with one record, which therefore has no record header. NotesType sets
    // the declared type of the second field, and Value is appended as it is, so a case can break
    // it in any way.
    auto stream = [](uint8_t NotesType, const Bytes &Value) {
        Bytes bytes(16);
        const TMD5Digest signature = MD5DigestOfString("WLMCOU_XWT");
        std::memcpy(bytes.data(), &signature, 16);
        auto put = [&](const void *Data, size_t Size) {
            const auto *p = static_cast<const uint8_t *>(Data);
            bytes.insert(bytes.end(), p, p + Size);
        };
        const int64_t version = 42900;
        // The declared size of Notes has to go with its type: 8 for a memo, 4 for the integer that
        // takes its place.
        const uint16_t count = 2, codeSize = 4, notesSize = NotesType == dtBlob ? 8 : 4;
        put(&version, 8);
        put(&count, 2);
        bytes.push_back(dtInteger);
        put(&codeSize, 2);
        bytes.insert(bytes.end(), {0, 4, 'C', 'o', 'd', 'e'});
        bytes.push_back(NotesType);
        put(&notesSize, 2);
        bytes.insert(bytes.end(), {0, 5, 'N', 'o', 't', 'e', 's'});
        const int32_t code = 1;
        bytes.push_back(1);
        put(&code, 4);
        // The presence byte says that Notes has a value, so the loader goes on to read the bytes
        // that follow.
        bytes.push_back(1);
        bytes.insert(bytes.end(), Value.begin(), Value.end());
        return bytes;
    };
    struct Case {
        const char *what;
        Bytes stream;
        const char *message;
    };
    // A memo is a 4-byte length and then its content. The first case has two of the four length
    // bytes, the second promises 5 bytes and brings 2, and the third reads as -1. In the last one
    // the value is complete, but an integer cannot become a memo.
    const Case cases[] = {
        {"length cut", stream(dtBlob, {5, 0}), "Invalid BLOB field size in stream data"},
        {"content short", stream(dtBlob, {5, 0, 0, 0, 'a', 'b'}), "Invalid BLOB data value in stream data"},
        {"negative length", stream(dtBlob, {0xFF, 0xFF, 0xFF, 0xFF}), "Invalid BLOB field size in stream data"},
        {"a memo from an integer", stream(dtInteger, {1, 0, 0, 0}), "Invalid data value in stream data"},
    };
    // The streams have no Name field, and the whole one at the end still loads: a table may have
    // fields the stream lacks.
    MakeTable("alvo", {Field("Code", dtInteger), Field("Name", dtString, 20), Field("Notes", dtBlob, 0, sdtMemo)});
    TDataCursor &target = OpenKept("alvo", true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto [code, message] = FailureOf([&] { target.LoadFromStream(c.stream, 0, false, false); });
        EXPECT_EQ(code, DUVUZO_LOADSTREAMERROR);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        // The code was read before the memo failed, yet no half-filled record may stay behind.
        EXPECT_EQ(target.TotalRecordCount(), 0);
    }
    // A whole one loads.
    target.LoadFromStream(stream(dtBlob, {3, 0, 0, 0, 'a', 'b', 'c'}), 0, false, false);
    ASSERT_EQ(target.TotalRecordCount(), 1);
    EXPECT_EQ(ReadMemo(target, 1, 3), "abc");
}

TEST_F(TableStream, AFieldTheTableLacksIsRefused) {
    MakeTable("alvo", {Field("Code", dtInteger), Field("Nome", dtString, 20)});
    TDataCursor &target = OpenKept("alvo", true);
    // The stream's second field is called "Name" and the table has "Nome". Fields are matched by
    // name, so there is nowhere to put it.
    EXPECT_EQ(ErrorOf([&] { target.LoadFromStream(Reference("v429_mode0.bin"), 0, false, false); }), DUVUZO_OUTOFRANGE);
}

// The round trip ------------------------------------------------------------------------------

// A random table of every type with deleted slots, saved through a range
// and a filter, loads into tables of the same, permuted and wider fields.
TEST_F(TableStream, RandomTablesComeBackByFieldName) {
    // The seeds are fixed and the seed is in the trace, so a failing round can be run again alone.
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        MakeTable("fonte", AllTypes());
        TDataCursor &source = OpenKept("fonte", true);
        const std::vector<StreamRow> rows = FillRandomly(source, random, 60);
        // Deleted slots: every fifth record.
        std::map<int32_t, bool> deleted;
        // Indexes 4, 9 up to 59 are records 5, 10 up to 60, twelve in all. The number is i + 1
        // because the table was empty when the rows were appended.
        for (size_t i = 4; i < rows.size(); i += 5) {
            Bytes record = Current(source, int32_t(i + 1));
            source.DeleteRecord(record.data(), false);
            deleted[int32_t(i + 1)] = true;
        }
        const int32_t low = 10, high = 50;
        Bytes lowKey(static_cast<size_t>(source.RecordSize())), highKey(static_cast<size_t>(source.RecordSize()));
        source.InitRecord(lowKey.data());
        source.InitRecord(highKey.data());
        source.PutField(1, lowKey.data(), &low);
        source.PutField(1, highKey.data(), &high);
        // Both ends belong to the range, as the model below also assumes; the 1 after each buffer
        // is the number of key fields in use.
        source.SetRange(false, lowKey.data(), 1, highKey.data(), 1);
        TFilter *filter = nullptr;
        source.AddFilter(0, "S >= 0", nullptr, false, {}, false, false, false, false, filter);
        source.ActivateFilter(filter);

        // The model's view: live, inside the range, passing the filter, by K.
        std::vector<const StreamRow *> visible;
        for (const StreamRow &row : rows)
            if (!deleted.count(row.Number) && row.K >= low && row.K <= high && row.S >= 0)
                visible.push_back(&row);
        // The source is read in the order of its primary index, so visible[i] has to be the record
        // at place i in the stream.
        std::sort(visible.begin(), visible.end(), [](auto *a, auto *b) { return a->K < b->K; });

        std::vector<TFieldDefinition> permuted = AllTypes();
        std::reverse(permuted.begin(), permuted.end());
        std::vector<TFieldDefinition> wider = permuted;
        TFieldDefinition extra = Field("Extra", dtInteger);
        // The stream has no such field, so every loaded record must get the default.
        extra.Default = "7";
        wider.insert(wider.begin() + 3, extra);
        // The targets are the same fields, the reversed fields, and the reversed fields with Extra
        // as the fourth.
        const std::vector<std::vector<TFieldDefinition>> targets{AllTypes(), permuted, wider};
        for (uint8_t mode = 0; mode <= 1; ++mode) {
            Bytes stream;
            source.SaveToStream(stream, mode, false);
            for (size_t t = 0; t < targets.size(); ++t) {
                SCOPED_TRACE("mode " + std::to_string(mode) + ", target " + std::to_string(t));
                // K is field 1 in the first target and the last in the two others, number 14 or
                // 15.
                const uint16_t keyField = t == 0 ? 1 : uint16_t(targets[t].size());
                MakeTable("alvo", targets[t], keyField);
                std::unique_ptr<TDataCursor> target = NewCursor("alvo", true);
                target->OpenCursor();
                target->LoadFromStream(stream, mode, false, false);
                target.reset();
                target = StoredSlots("alvo");
                // Loaded records fill the slots from 1 without gaps, although the source had
                // deleted ones. This is an assertion because the loop below reads that many slots.
                ASSERT_EQ(target->PhysicalRecordsUsed(), int32_t(visible.size()));
                for (size_t i = 0; i < visible.size(); ++i) {
                    const int32_t number = int32_t(i + 1);
                    Bytes slot = SlotCopy(*target, number);
                    ExpectRow(*target, number, slot, *visible[i]);
                    if (t == 2) {
                        EXPECT_EQ(IntegerOf(*target, slot, "Extra"), 7);
                    }
                    if (mode == 1) {
                        // The slot keeps the source's record number, which differs from its own
                        // place: if record 7 comes first, slot 1 says 7.
                        EXPECT_EQ(TDataCursor::GetRecordNo(slot.data()), visible[i]->Number);
                        EXPECT_EQ(TDataCursor::GetRecordID(slot.data()), visible[i]->RecordID);
                        EXPECT_EQ(TDataCursor::GetRecordHash(slot.data()), visible[i]->Hash);
                    }
                }
                target->CloseCursor(false);
            }
        }
        source.DropFilter(nullptr);
        // The next seed makes "fonte" again, so the kept cursors have to go first. The reference
        // source must not be used after this.
        FCursors.clear();
    }
}

// Mode 2 --------------------------------------------------------------------------------------

class StreamChanges : public TableStream {
protected:
    // The stock table with codes 1..4, exclusive.
    TDataCursor &Stock(bool Exclusive) {
        // The table is new, so codes 1 to 4 become records 1 to 4, and the tests can name a slot
        // by its code.
        MakeTable("estoque", {Field("Code", dtInteger), Field("Name", dtString, 20)});
        TDataCursor &cursor = OpenKept("estoque", Exclusive);
        for (int32_t code = 1; code <= 4; ++code) {
            Bytes record(static_cast<size_t>(cursor.RecordSize()));
            cursor.InitRecord(record.data());
            cursor.PutField(1, record.data(), &code);
            // The temporary string lives until PutField returns, so the pointer is good for the
            // length of the call.
            cursor.PutField(2, record.data(), ("item " + std::to_string(code)).c_str());
            cursor.AppendRecord(record.data(), false, true, false, false, false);
        }
        return cursor;
    }
    // A mode-2 stream of one record of Code and Name.
    static Bytes Change(int32_t Number, int32_t RecordID, uint8_t Status, int32_t Code, const std::string &Name,
                        const TMD5Digest &Hash = {}) {
        // The size 21 is 20 characters and the closing zero. Without a Hash argument the header
        // holds a zeroed one, which the tests use for records that have no original.
        return StreamOf({{"Code", dtInteger, 4}, {"Name", dtString, 21}},
                        {{Number, RecordID, Hash, Status, {IntValue(Code), TextValue(Name, 21)}}});
    }
    std::vector<std::string> Names(TDataCursor &Cursor) {
        std::vector<std::string> names;
        Bytes record(static_cast<size_t>(Cursor.RecordSize()));
        Cursor.SetToBegin();
        // The walk follows the index on Code, not the slots: a record with code 5 in slot 2 is
        // listed last.
        while (Cursor.GetNextRecord(record.data()) == 0) {
            char name[24] = {};
            bool blank = false;
            Cursor.GetField(2, record.data(), name, blank);
            names.emplace_back(name);
        }
        return names;
    }
};

TEST_F(StreamChanges, ARecordInsertedAndDeletedInTheCopyChangesNothing) {
    TDataCursor &cursor = Stock(true);
    // Number 0 stands for a record that came into being in the copy. As it was deleted there too,
    // the table has nothing to add or remove.
    cursor.LoadFromStream(Change(0, 0, rsDeleted, 9, "novo"), 2, false, false);
    EXPECT_EQ(Names(cursor), (std::vector<std::string>{"item 1", "item 2", "item 3", "item 4"}));
}

// The record number of a change names a slot; only the record the copy was
// made of is changed there. A slot freed, reused by another record or past
// the table is 8708 through the cache-error callback, exclusive or not.
TEST_F(StreamChanges, AChangeReachesOnlyItsOwnRecord) {
    for (const bool exclusive : {true, false}) {
        SCOPED_TRACE(exclusive);
        TDataCursor &cursor = Stock(exclusive);
        Bytes second = Current(cursor, 2);
        // The ID and hash are taken before the delete, since they are what a copy made earlier
        // would still carry.
        const int32_t oldID = TDataCursor::GetRecordID(second.data());
        const TMD5Digest oldHash = TDataCursor::GetRecordHash(second.data());
        cursor.DeleteRecord(second.data(), false);
        // Slot 2 goes to a new record.
        Bytes record(static_cast<size_t>(cursor.RecordSize()));
        cursor.InitRecord(record.data());
        const int32_t code = 5;
        cursor.PutField(1, record.data(), &code);
        cursor.PutField(2, record.data(), "item 5");
        cursor.AppendRecord(record.data(), false, true, false, false, false);
        // The test depends on the freed slot being used again; with another slot here, the changes
        // below would not meet a foreign record.
        ASSERT_EQ(TDataCursor::GetRecordNo(record.data()), 2);

        std::vector<std::pair<uint16_t, uint8_t>> calls;
        // The callback notes the error code and the operation, with 0 for an exception that is not
        // the engine's. Its Response must let the load return normally, because the three loads
        // below catch nothing.
        cursor.SetCacheErrorCallback(0, [&](TCallbackClientData, int32_t, uint16_t, const uint8_t *, const uint8_t *,
                                            const std::exception &Error, uint8_t Operation, bool, uint8_t &Response) {
            const auto *engineError = dynamic_cast<const EDUVUZOEngineError *>(&Error);
            calls.emplace_back(engineError != nullptr ? engineError->ErrorCode() : 0, Operation);
            Response = 3;
        });
        // Slot 2 is in use, but its record has another ID than the change, so neither the update
        // nor the delete may touch it. Number 40 lies past the four slots there are.
        cursor.LoadFromStream(Change(2, oldID, rsCachedUpdate, 2, "mudado", oldHash), 2, false, false);
        cursor.LoadFromStream(Change(2, oldID, rsDeleted, 2, "", oldHash), 2, false, false);
        cursor.LoadFromStream(Change(40, oldID, rsCachedUpdate, 2, "longe", oldHash), 2, false, false);
        // Operation is 1 for the two updates and 2 for the delete, in the order of the calls.
        EXPECT_EQ(calls, (std::vector<std::pair<uint16_t, uint8_t>>{
                             {DUVUZO_KEYORRECDELETED, 1}, {DUVUZO_KEYORRECDELETED, 2}, {DUVUZO_KEYORRECDELETED, 1}}));
        EXPECT_EQ(Names(cursor), (std::vector<std::string>{"item 1", "item 3", "item 4", "item 5"}));
        FCursors.clear();
    }
}

// Without a callback the error is raised; an update and a delete of the
// record itself apply.
TEST_F(StreamChanges, ChangesOfTheRecordItselfApply) {
    TDataCursor &cursor = Stock(false);
    Bytes third = Current(cursor, 3);
    const int32_t id = TDataCursor::GetRecordID(third.data());
    const TMD5Digest hash = TDataCursor::GetRecordHash(third.data());
    // The slot exists and the hash is right; the ID alone is wrong, and that is enough to refuse
    // the change.
    EXPECT_EQ(
        ErrorOf([&] { cursor.LoadFromStream(Change(3, id + 100, rsCachedUpdate, 3, "x", hash), 2, false, false); }),
        DUVUZO_KEYORRECDELETED);
    cursor.LoadFromStream(Change(3, id, rsCachedUpdate, 3, "mudado", hash), 2, false, false);
    // Record 1 is read only now, so its ID and hash are those the table holds when the delete
    // arrives.
    Bytes first = Current(cursor, 1);
    cursor.LoadFromStream(
        Change(1, TDataCursor::GetRecordID(first.data()), rsDeleted, 1, "", TDataCursor::GetRecordHash(first.data())),
        2, false, false);
    // Number 0 with an update status is a record the copy gained, so it is appended. Code 9 puts
    // it at the end of the list.
    cursor.LoadFromStream(Change(0, 0, rsCachedUpdate, 9, "novo"), 2, false, false);
    EXPECT_EQ(Names(cursor), (std::vector<std::string>{"item 2", "mudado", "item 4", "novo"}));
}

} // namespace
} // namespace engine::testing
