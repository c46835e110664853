// The upgrade of tables of the older formats: every value, BLOB and legacy
// default carried over, the exact log, and old files that lie about their
// sizes refused before anything is written.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "blob_fixture.h"
#include "engine/storage/text/locales.h"
#include "old_table_writer.h"
#include "platform/rtl/bcd.h"
#include "repair_fixture.h"

namespace engine::testing {
namespace {

// The bytes are the in-memory form of a BcdValue, copied whole, so the test table holds just what
// the engine's own struct holds. Sample uses this for version 5 only; the older versions store the
// same raw number as a plain 64-bit integer, which lets one comparison of raw amounts serve every
// version.
std::vector<uint8_t> BcdBytes(int64_t Raw, uint8_t Decimals) {
    rtl::BcdValue value{};
    rtl::CurrencyToBCD(Decimals, value, rtl::Currency::FromRaw(Raw));
    std::vector<uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// The phrase is repeated until it covers Size and is then cut to exactly that length: for Code 1
// it has 11 characters, so a Size of 130 takes 12 repeats (132) and loses the last 2. The code
// inside the text makes a memo that ends up at the wrong record show in a comparison.
std::string OldMemo(int32_t Code, size_t Size) {
    std::string memo;
    while (memo.size() < Size)
        memo += "memo of " + std::to_string(Code) + "; ";
    return memo.substr(0, Size);
}

// No terminator is added; the length of the vector is the length of the value, as a BLOB needs.
std::vector<uint8_t> Bytes(const std::string &Text) {
    return {Text.begin(), Text.end()};
}

// Full-text parameters over two pages: stop words of every length up to
// the longest, so that some would straddle the first page's end.
OldTextParams SampleTextParams() {
    OldTextParams params;
    // The number keeps the words distinct and the remainder varies their length from 5 to 19
    // characters: 0 gives "stop0", 25 gives "stop25" followed by 12 times x. The test sorts these
    // words before comparing, so their order here carries no meaning.
    for (int32_t i = 0; i < 300; ++i)
        params.StopWords.push_back("stop" + std::to_string(i) + std::string(size_t(i % 13), 'x'));
    params.StopWords.push_back(std::string(255, 'w'));
    // The set is a bitmap with one bit per character: the upper bits pick the byte, the lower
    // three the bit in it. A space (32) is bit 0 of byte 4, '#' (35) bit 3 of the same byte, and
    // ';' (59) bit 3 of byte 7. The unsigned type keeps the shift from seeing a negative
    // character.
    for (unsigned char c : {' ', ';', '#'})
        params.SpaceChars[c >> 3] |= uint8_t(1u << (c & 7));
    for (unsigned char c : {'-', '_'})
        params.IncludeChars[c >> 3] |= uint8_t(1u << (c & 7));
    return params;
}

// Code, Name, a field named RecordID, Price (BCD of 2 places), Born (date
// with a default in the table's locale), Stamp (timestamp defaulting to
// NOW; version 5 wrote both in the current form), Ratio (float), Notes (memo) and Flag; slot 2 deleted. Brazilian
// Portuguese writes dates day first.
OldTable Sample(uint8_t Version) {
    OldTable table;
    table.Version = Version;
    table.LanguageID = 1046;
    // The order matters to the whole file: indexes, full-text fields and the tests name fields by
    // their position counted from 1, so Notes is 8 and Born is 5. The damage cases also compute
    // byte offsets from there being nine fields with Notes in eighth place. A field added in the
    // middle breaks all of these.
    table.Fields = {{.Name = "Code", .Type = dtInteger},
                    {.Name = "Name", .Type = dtString, .Length = 20},
                    {.Name = "RecordID", .Type = dtInteger},
                    {.Name = "Price", .Type = dtBCD, .Decimals = 2},
                    {.Name = "Born", .Type = dtDate, .Default = Version <= 4 ? "25/12/2020" : "2020-12-25"},
                    {.Name = "Stamp", .Type = dtTimestamp, .Default = Version <= 4 ? "NOW" : "CURRENT_TIMESTAMP"},
                    {.Name = "Ratio", .Type = dtFloat},
                    {.Name = "Notes", .Type = dtBlob, .SubType = sdtMemo},
                    {.Name = "Flag", .Type = dtBoolean}};
    table.Indexes = {{.Name = "Code", .Unique = true, .Fields = {1}}, {.Name = "ByName", .Fields = {2}}};
    // Values stand in the order of Fields, and each is derived from Code, so a reader can work out
    // the expected value from the code alone: record 3 has 103 in RecordID, 370200 as raw Price
    // and 1.5 in Ratio. Without Notes the memo is stored as NULL, not as an empty BLOB.
    auto row = [&](int32_t Code, std::optional<std::string> Notes) {
        const bool modern = Version >= 5;
        return OldRecord{
            .ID = Code,
            .Values = {Int32Bytes(Code), TextBytes("name " + std::to_string(Code), 21), Int32Bytes(100 + Code),
                       modern ? BcdBytes(123400 * Code, 2) : Int64Bytes(123400 * Code), Int32Bytes(738000 + Code),
                       DoubleBytes(63800000000000.0 + Code), DoubleBytes(0.5 * Code),
                       Notes ? std::optional(Bytes(*Notes)) : std::nullopt, std::vector<uint8_t>{1, 0}}};
    };
    table.Records = {row(1, OldMemo(1, 130)), row(2, OldMemo(2, 40)), row(3, std::nullopt), row(4, OldMemo(4, 10))};
    // The deleted slot still belongs to the file: the upgrade's log counts 4 records, while a
    // cursor on the upgraded table counts and reads 3.
    table.Records[1].Deleted = true;
    // Only version 5 gets a full-text index here, over Name and Notes; the tests check its
    // parameters under the same condition.
    if (Version == 5) {
        table.TextFields = {2, 8};
        table.TextParams = SampleTextParams();
    }
    return table;
}

class TableUpgrade : public RepairTest {
public:
    // Runs one upgrade to its end and hands back what it reported, line by line. An exception from
    // the upgrade is not caught, so it fails the calling test; tests that expect a refusal call
    // UpgradeTable on a cursor of their own.
    RepairRun Upgrade(const std::string &Name) {
        RepairRun run;
        std::unique_ptr<TDataCursor> cursor = NewCursor(Name, true);
        cursor->SetLogCallback(0, [&](TCallbackClientData, std::string &Line) { run.Log.push_back(Line); });
        cursor->SetSteppedProgressCallback(0, [&](TCallbackClientData, std::string &Step, uint16_t Percent) {
            run.Progress.emplace_back(Step, Percent);
        });
        cursor->UpgradeTable(false, false);
        // The callbacks are gone: a later report reaches nobody.
        const size_t lines = run.Log.size();
        // Both callbacks hold a reference to the local run, so they must not outlive this call.
        // Had the upgrade left the log callback in place, this line would add one entry and the
        // count below would differ.
        cursor->DoLog("after");
        EXPECT_EQ(run.Log.size(), lines);
        return run;
    }
};

// The parameter is the format version of the old table that each test writes first.
class TableUpgradeVersions : public TableUpgrade, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(TableUpgradeVersions, CarriesEveryValueBlobAndDefaultOver) {
    const uint8_t version = GetParam();
    WriteOldTable(PathOf("olds"), Sample(version));
    const RepairRun run = Upgrade("olds");
    // The whole log is compared, so the order of the steps, the counts and the absence of further
    // lines are all part of what is checked. The times can be compared literally because the
    // fixture's FNow is the time the engine reports.
    std::vector<std::string> expected = {
        "Upgrade of table olds to version 4.00 started at " + FNow,
        "Field name 'RecordID' is a reserved field name and has been changed to '_RecordID'",
        "Field definitions of olds upgraded to latest table version 4.00",
        "4 records of olds upgraded to latest table version 4.00",
        "Index definitions of olds upgraded to latest table version 4.00",
        "BLOB header of olds upgraded to latest table version 4.00",
        "5 BLOB blocks of olds upgraded to latest table version 4.00",
        "Repair of table olds started at " + FNow,
        // The old format kept no record count.
        "Invalid total record count of 0, error fixed",
        "Repair of table olds completed at " + FNow,
        "Upgrade of table olds to version 4.00 completed at " + FNow,
    };
    EXPECT_EQ(run.Log, expected);

    // The old files are kept under the upgrade extensions.
    EXPECT_FALSE(FileBytes(PathOf("olds.dup")).empty());
    EXPECT_FALSE(FileBytes(PathOf("olds.iup")).empty());
    EXPECT_FALSE(FileBytes(PathOf("olds.bup")).empty());

    std::unique_ptr<TDataCursor> cursor = NewCursor("olds");
    cursor->OpenCursor();
    EXPECT_EQ(cursor->GetRecordCount(), 3);
    // The rename keeps the field in its place: it is still the third, with its values, and only
    // the name has a leading underscore.
    const TFieldDefinition *renamed = cursor->GetFieldDefinition(3);
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->FieldName, "_RecordID");
    // Every version must arrive at these same two texts, whether the old table held "25/12/2020"
    // and "NOW" or already the current forms.
    EXPECT_EQ(cursor->GetFieldDefinition(5)->Default, "2020-12-25");
    EXPECT_EQ(cursor->GetFieldDefinition(6)->Default, "CURRENT_TIMESTAMP");
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor->RecordSize()));
    cursor->SetToBegin();
    std::vector<std::string> seen;
    while (cursor->GetNextRecord(buffer.data()) == 0) {
        // The targets are declared inside the loop, so a value left from the record before cannot
        // satisfy a comparison.
        int32_t code = 0, shadow = 0, born = 0;
        char name[32] = {};
        double stamp = 0, ratio = 0;
        rtl::BcdValue price{};
        bool blank = false;
        cursor->GetField(1, buffer.data(), &code, blank);
        cursor->GetField(2, buffer.data(), name, blank);
        cursor->GetField(3, buffer.data(), &shadow, blank);
        cursor->GetField(4, buffer.data(), &price, blank);
        cursor->GetField(5, buffer.data(), &born, blank);
        cursor->GetField(6, buffer.data(), &stamp, blank);
        cursor->GetField(7, buffer.data(), &ratio, blank);
        EXPECT_EQ(std::string(name), "name " + std::to_string(code));
        EXPECT_EQ(shadow, 100 + code);
        EXPECT_EQ(rtl::BCDToCurrency(price).Raw(), 123400 * code) << "code " << code;
        EXPECT_EQ(born, 738000 + code);
        EXPECT_EQ(stamp, 63800000000000.0 + code);
        EXPECT_EQ(ratio, 0.5 * code);
        // The code comes from the record and the memo from the BLOB file, so a pointer carried
        // over to the wrong block gives a pair that is not in the expected list.
        seen.push_back(std::to_string(code) + ":" + ReadMemo(*cursor, TDataCursor::GetRecordNo(buffer.data()), 8));
    }
    cursor->CloseCursor(true);
    // Code 2 is missing because its slot is deleted, and code 3 has an empty text because its memo
    // is NULL.
    EXPECT_EQ(seen, (std::vector<std::string>{"1:" + OldMemo(1, 130), "3:", "4:" + OldMemo(4, 10)}));

    if (version == 5) {
        // The full-text parameters read back as the old table held them,
        // and its full-text index covers the old fields.
        cursor->OpenCursor();
        const OldTextParams params = SampleTextParams();
        const TLocaleStringList &words = cursor->GetTextStopWords();
        std::vector<std::string> stored;
        for (int i = 0; i < words.Count(); ++i)
            stored.push_back(words.Strings(i));
        std::vector<std::string> expectedWords = params.StopWords;
        // Both lists are sorted because the table need not return the stop words in the order they
        // were written; what counts is that none is lost, added or cut, the one of 255 characters
        // included.
        std::sort(stored.begin(), stored.end());
        std::sort(expectedWords.begin(), expectedWords.end());
        EXPECT_EQ(stored, expectedWords);
        EXPECT_EQ(cursor->GetTextSpaceChars().Bits, params.SpaceChars);
        EXPECT_EQ(cursor->GetTextIncludeChars().Bits, params.IncludeChars);
        const TIndexDefinition &text = cursor->GetIndexDefinition(FullTextIndexPos);
        EXPECT_EQ(text.KeyFieldCount, 2);
        // KeyFields is counted from 0 but holds field positions counted from 1, so these are Name
        // and Notes, the old table's TextFields.
        EXPECT_EQ(text.KeyFields[0], 2);
        EXPECT_EQ(text.KeyFields[1], 8);
        cursor->CloseCursor(true);
    }

    std::unique_ptr<TDataCursor> verifier = NewCursor("olds", true);
    std::vector<std::string> lines;
    verifier->SetLogCallback(0, [&](TCallbackClientData, std::string &Line) { lines.push_back(Line); });
    EXPECT_TRUE(verifier->RepairTable(true, false, false, false, false, false));
    // A problem found by the verification would add a line between these two, so the exact list
    // says more than the returned true alone.
    EXPECT_EQ(lines, (std::vector<std::string>{"Verification of table olds started at " + FNow,
                                               "Verification of table olds completed at " + FNow}));
}

// The types the sample leaves out, both kept BLOB sub-types and another
// one, and (from version 3, which can say so) a table marked as having no
// primary key: every value comes over byte for byte, an auto-increment value
// stored as NULL counts as present, the other BLOB sub-type becomes a plain
// BLOB, and the table gets the automatic primary index on the record ID.
TEST_P(TableUpgradeVersions, CarriesTheOtherTypesAndAMissingPrimaryKey) {
    const uint8_t version = GetParam();
    OldTable table;
    table.Version = version;
    table.NoPrimaryKey = version >= 3;
    table.Fields = {{.Name = "Small", .Type = dtSmallInt},
                    {.Name = "Count", .Type = dtWord},
                    {.Name = "At", .Type = dtTime},
                    {.Name = "Big", .Type = dtLargeInt},
                    {.Name = "Raw", .Type = dtBytes, .Length = 6},
                    {.Name = "Some", .Type = dtVarBytes, .Length = 10},
                    {.Name = "Num", .Type = dtInteger, .SubType = sdtAutoInc},
                    {.Name = "Picture", .Type = dtBlob, .SubType = sdtGraphic},
                    {.Name = "Other", .Type = dtBlob, .SubType = 5}};
    // From version 3 on, the table's only index is an ordinary one and the table is marked as
    // lacking a primary key. Before that the mark does not exist, so the first index has to be a
    // unique one that can serve as the primary.
    if (version >= 3)
        table.Indexes = {{.Name = "BySmall", .Fields = {1}}};
    else
        table.Indexes = {{.Name = "Small", .Unique = true, .Fields = {1}}};
    // Serves the signed and the unsigned 16-bit field alike, since only the bit pattern is stored:
    // 60001 is passed as -5535 and reads back as 60001 from a word.
    auto int16 = [](int16_t Value) {
        std::vector<uint8_t> bytes(2);
        std::memcpy(bytes.data(), &Value, 2);
        return bytes;
    };
    for (int32_t code = 1; code <= 3; ++code) {
        std::optional<std::vector<uint8_t>> num = Int32Bytes(10 * code);
        // Record 2 stores its auto-increment value as NULL, the one case where the upgraded field
        // is expected to count as present without a value having been written.
        if (code == 2)
            num.reset();
        // The values follow the order of Fields. The variable-length one starts with 3, 0 and then
        // has three bytes, well under its room of 10, so the comparison also covers how the unused
        // rest is filled.
        table.Records.push_back(
            {.ID = code,
             .Values = {int16(int16_t(-5 * code)), int16(int16_t(60000 + code)), Int32Bytes(3600000 * code),
                        Int64Bytes(int64_t(1000000000000) * code), std::vector<uint8_t>{1, 2, 3, 4, 5, uint8_t(code)},
                        std::vector<uint8_t>{3, 0, 'a', 'b', uint8_t('0' + code)}, num,
                        Bytes("picture " + std::to_string(code)), Bytes(OldMemo(code, 70))}});
    }
    WriteOldTable(PathOf("types"), table);
    Upgrade("types");

    std::unique_ptr<TDataCursor> cursor = NewCursor("types");
    cursor->OpenCursor();
    const TIndexDefinition &primary = cursor->GetIndexDefinition(PrimaryIndexPos);
    // The automatic primary index takes the first position, so BySmall, the first index of the old
    // table, is found at position 1 afterwards. In the older versions the unique index on field 1
    // stays the primary itself.
    if (version >= 3) {
        EXPECT_EQ(primary.KeyFieldCount, 1);
        EXPECT_EQ(primary.KeyFields[0], RecordIDKeyField);
        EXPECT_EQ(cursor->GetIndexDefinition(1).IndexName, "BySmall");
    } else {
        EXPECT_EQ(primary.KeyFields[0], 1);
    }
    EXPECT_EQ(cursor->GetFieldDefinition(8)->SubType, sdtGraphic);
    EXPECT_EQ(cursor->GetFieldDefinition(9)->SubType, sdtNone);
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor->RecordSize()));
    cursor->SetToBegin();
    int32_t records = 0;
    while (cursor->GetNextRecord(buffer.data()) == 0) {
        ++records;
        // The record ID was set to the code when the table was written, so it leads back to the
        // source record. The range is asserted first because it becomes an index into Records.
        const int32_t code = TDataCursor::GetRecordID(buffer.data());
        ASSERT_TRUE(code >= 1 && code <= 3);
        const OldRecord &old = table.Records[size_t(code - 1)];
        SCOPED_TRACE("record " + std::to_string(code));
        for (uint16_t field = 1; field <= 7; ++field) {
            const TFieldDefinition &definition = *cursor->GetFieldDefinition(field);
            // A field in the record buffer is one presence byte and then DataSize bytes of data,
            // zero where the value does not reach. Record 1's Some is expected as 1, 3, 0, 'a',
            // 'b', '1' and zeros to the end. Field 7 expects presence 1 even for record 2, whose
            // data bytes are all zero.
            std::vector<uint8_t> expected(size_t(definition.DataSize) + 1, 0);
            const auto &value = old.Values[field - 1];
            expected[0] = value || field == 7 ? 1 : 0;
            if (value)
                std::copy(value->begin(), value->end(), expected.begin() + 1);
            const uint8_t *at = buffer.data() + definition.Offset;
            EXPECT_EQ(std::vector<uint8_t>(at, at + expected.size()), expected) << definition.FieldName;
        }
        // BLOBs are read by record number, the slot in the file, not by the record ID used above
        // to find the source.
        const int32_t number = TDataCursor::GetRecordNo(buffer.data());
        EXPECT_EQ(ReadMemo(*cursor, number, 8), "picture " + std::to_string(code));
        EXPECT_EQ(ReadMemo(*cursor, number, 9), OldMemo(code, 70));
    }
    EXPECT_EQ(records, 3);
    cursor->CloseCursor(true);
    std::unique_ptr<TDataCursor> verifier = NewCursor("types", true);
    EXPECT_TRUE(verifier->RepairTable(true, false, false, false, false, false));
}

// The values lie on both sides of each version check in this file: 2 and 3 for the missing primary
// key, 4 and 5 for the defaults, the BCD form and the full-text index.
INSTANTIATE_TEST_SUITE_P(Versions, TableUpgradeVersions, ::testing::Values(0, 2, 3, 4, 5));

TEST_F(TableUpgrade, LeavesACurrentTableAlone) {
    StockTable("stock", {1, 2, 3}, true);
    const std::vector<uint8_t> before = FileBytes(PathOf("stock.dat"));
    std::vector<std::string> lines;
    std::unique_ptr<TDataCursor> cursor = NewCursor("stock", true);
    cursor->SetLogCallback(0, [&](TCallbackClientData, std::string &Line) { lines.push_back(Line); });
    cursor->UpgradeTable(false, false);
    // The single line shows that the upgrade stops before it reports a start, and the unchanged
    // bytes below that the data file was not rewritten.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"stock is already at the highest table version of 4.00, upgrade aborted"}));
    EXPECT_EQ(FileBytes(PathOf("stock.dat")), before);
}

// Each BLOB gets a signature from a running count, record by record and, within a record, field by
// field: record n has 2n-1 in First and 2n in Second, so record 3 has 5 and 6.
TEST_F(TableUpgrade, NumbersTheBlobsOfOldSlotsInOrder) {
    OldTable table;
    table.Version = 3;
    table.Fields = {{.Name = "Code", .Type = dtInteger},
                    {.Name = "First", .Type = dtBlob, .SubType = sdtMemo},
                    {.Name = "Second", .Type = dtBlob, .SubType = sdtMemo}};
    table.Indexes = {{.Name = "Code", .Unique = true, .Fields = {1}}};
    for (int32_t code = 1; code <= 10; ++code)
        table.Records.push_back({.ID = code,
                                 .Values = {Int32Bytes(code), Bytes("first " + std::to_string(code)),
                                            Bytes("second " + std::to_string(code))}});
    WriteOldTable(PathOf("pairs"), table);
    Upgrade("pairs");
    std::unique_ptr<TDataCursor> cursor = NewCursor("pairs");
    cursor->OpenCursor();
    // Ten records with two BLOBs each use up 1 to 20, and the table must remember the last one so
    // that a later BLOB does not repeat a signature.
    EXPECT_EQ(cursor->LastBlobSignature(), 20);
    std::vector<int32_t> signatures;
    std::vector<std::string> memos;
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor->RecordSize()));
    cursor->SetToBegin();
    while (cursor->GetNextRecord(buffer.data()) == 0) {
        const int32_t number = TDataCursor::GetRecordNo(buffer.data());
        for (uint16_t field : {uint16_t(2), uint16_t(3)}) {
            const TFieldDefinition *definition = cursor->GetFieldDefinition(field);
            int32_t signature = 0;
            // The signature is copied out byte by byte because a field's offset in the record need
            // not be aligned for a 32-bit read.
            std::memcpy(&signature, buffer.data() + definition->Offset + BlobSignatureOffset, 4);
            signatures.push_back(signature);
            memos.push_back(ReadMemo(*cursor, number, field));
        }
    }
    cursor->CloseCursor(true);
    std::vector<int32_t> expected(20);
    for (int32_t i = 0; i < 20; ++i)
        expected[size_t(i)] = i + 1;
    EXPECT_EQ(signatures, expected);
    EXPECT_EQ(memos.front(), "first 1");
    EXPECT_EQ(memos.back(), "second 10");
}

// A swap that fails halfway (a folder where the old index file must go)
// puts the swapped files back: the old table is whole, and a second
// upgrade, once the way is clear, goes through.
TEST_F(TableUpgrade, ASwapCutShortLeavesTheOldTableWhole) {
    WriteOldTable(PathOf("olds"), Sample(4));
    const std::vector<std::vector<uint8_t>> before = {FileBytes(PathOf("olds.dat")), FileBytes(PathOf("olds.idx")),
                                                      FileBytes(PathOf("olds.blb"))};
    std::filesystem::create_directory(PathOf("olds.iup"));
    // A folder that is not empty can neither be replaced by a rename nor removed by a plain
    // delete, so the obstacle holds even if the old backup is cleared first.
    std::filesystem::create_directory(PathOf("olds.iup") + "/inside");
    std::unique_ptr<TDataCursor> cursor = NewCursor("olds", true);
    // The list is taken once the obstacle and the cursor exist, so equality after the failure
    // means that the upgrade left no backup or temporary file behind.
    const std::vector<std::string> listing = Listing();
    EXPECT_THROW(cursor->UpgradeTable(false, false), std::exception);
    EXPECT_EQ(Listing(), listing);
    const std::vector<std::vector<uint8_t>> after = {FileBytes(PathOf("olds.dat")), FileBytes(PathOf("olds.idx")),
                                                     FileBytes(PathOf("olds.blb"))};
    EXPECT_TRUE(after == before);
    std::filesystem::remove_all(PathOf("olds.iup"));
    // The first cursor is released before a second one opens the same table for the upgrade.
    cursor.reset();
    const RepairRun run = Upgrade("olds");
    EXPECT_EQ(run.Log.back(), "Upgrade of table olds to version 4.00 completed at " + FNow);
}

// An upgrade whose file steps fail one at a time, each in a run of its own:
// the old table stays byte for byte with nothing left beside it, or the
// upgraded table is whole; a second upgrade of a table left old completes.
TEST_F(TableUpgrade, AFailingFileStepLeavesTheOldTableOrTheUpgradedOne) {
    // Each step works on a table of its own name, so that what one failure leaves behind cannot
    // influence the next run.
    auto nameOf = [](int Step) { return "cut" + std::to_string(Step); };
    // The dot after the name matters: without it the files of "cut1" would include those of
    // "cut10".
    auto filesOf = [&](const std::string &Name) {
        std::vector<std::string> names;
        for (const std::string &file : Listing())
            if (file.starts_with(Name + "."))
                names.push_back(file);
        return names;
    };
    auto threeFiles = [&](const std::string &Name) {
        return std::vector<std::vector<uint8_t>>{FileBytes(PathOf(Name + ".dat")), FileBytes(PathOf(Name + ".idx")),
                                                 FileBytes(PathOf(Name + ".blb"))};
    };
    // A table counts as whole when it verifies and when its live records still have their own
    // memos, read through a new cursor.
    auto expectWhole = [&](const std::string &Name) {
        std::unique_ptr<TDataCursor> verifier = NewCursor(Name, true);
        EXPECT_TRUE(verifier->RepairTable(true, false, false, false, false, false));
        std::unique_ptr<TDataCursor> cursor = NewCursor(Name);
        cursor->OpenCursor();
        std::vector<uint8_t> buffer(static_cast<size_t>(cursor->RecordSize()));
        std::vector<std::string> seen;
        cursor->SetToBegin();
        while (cursor->GetNextRecord(buffer.data()) == 0) {
            int32_t code = 0;
            bool blank = false;
            cursor->GetField(1, buffer.data(), &code, blank);
            seen.push_back(std::to_string(code) + ":" + ReadMemo(*cursor, TDataCursor::GetRecordNo(buffer.data()), 8));
        }
        EXPECT_EQ(seen, (std::vector<std::string>{"1:" + OldMemo(1, 130), "3:", "4:" + OldMemo(4, 10)}));
    };

    std::vector<std::vector<uint8_t>> before;
    std::vector<std::string> listing;
    // The three functions prepare, run and check one step. Preparing stores the old bytes and the
    // file list in before and listing, which the check for the same step then compares against.
    const int steps = FailEachFileStep(
        [&](int Step) {
            WriteOldTable(PathOf(nameOf(Step)), Sample(4));
            before = threeFiles(nameOf(Step));
            listing = filesOf(nameOf(Step));
        },
        [&](int Step) { NewCursor(nameOf(Step), true)->UpgradeTable(false, false); },
        [&](int Step, bool Completed) {
            const std::string name = nameOf(Step);
            // A run that did not complete must leave the old table untouched, and the upgrade is
            // then repeated. Either way the check ends with an upgraded table, so expectWhole
            // applies to both outcomes.
            if (!Completed) {
                EXPECT_EQ(filesOf(name), listing);
                EXPECT_TRUE(threeFiles(name) == before) << "the old table changed";
                Upgrade(name);
            }
            expectWhole(name);
        });
    // Guards against a sweep that ends after a few steps and would pass while having tested
    // little.
    EXPECT_GT(steps, 6);
}

// Minimum, maximum and default texts of the older formats in the current
// form, read with the table locale's settings (Brazilian Portuguese: dates
// day first, a decimal comma); what is not valid for its type stays. A
// timestamp text is read as a timestamp first, which takes a date or a time
// alone as well.
TEST(LegacyDefaultValues, BecomeSqlLiteralsOrTheCurrentKeywords) {
    TLocaleSettings locale;
    GetDefaultLocaleSettings(1046, locale);
    rtl::TFormatSettings format;
    ApplyLocaleSettings(locale, format);
    struct Row {
        const char *Text;
        uint8_t Type;
        const char *Expected;
    };
    // The keywords are matched in any case. "12/25/2020" stays because 25 is no month when the day
    // comes first. As a timestamp, a date alone gets midnight and a time alone gets 1899-12-30,
    // the zero day of the date type. Texts of string and integer fields are left as they are, even
    // when they look like a keyword or a date.
    for (const Row &row : std::vector<Row>{
             {"date", dtDate, "CURRENT_DATE"},
             {"25/12/2020", dtDate, "2020-12-25"},
             {"12/25/2020", dtDate, "12/25/2020"},
             {"TIME", dtTime, "CURRENT_TIME"},
             {"13:45:10", dtTime, "13:45:10"},
             {"Now", dtTimestamp, "CURRENT_TIMESTAMP"},
             {"DATE", dtTimestamp, "CURRENT_DATE"},
             {"TIME", dtTimestamp, "CURRENT_TIME"},
             {"25/12/2020 13:45:10", dtTimestamp, "2020-12-25 13:45:10"},
             {"25/12/2020", dtTimestamp, "2020-12-25 00:00"},
             {"13:45", dtTimestamp, "1899-12-30 13:45"},
             {"1,5", dtFloat, "1.5"},
             {"12,34", dtBCD, "12.34"},
             {"abc", dtFloat, "abc"},
             {"", dtDate, ""},
             {"NOW", dtString, "NOW"},
             {"25/12/2020", dtInteger, "25/12/2020"},
         }) {
        EXPECT_EQ(TDataCursor::ConvertLegacyDefaultValue(row.Text, row.Type, format), row.Expected)
            << row.Text << " of type " << int(row.Type);
    }
}

// Old files whose stored sizes do not fit them: the upgrade refuses them
// before writing anything, and the old files stay as they were.
struct HostileCase {
    const char *Name;
    uint16_t Code;
    // Changes the bytes of the three files in memory, after a valid table was written and read
    // back; a case alters only what it needs, so the rest stays consistent.
    std::function<void(std::vector<uint8_t> &Data, std::vector<uint8_t> &Index, std::vector<uint8_t> &Blob)> Damage;
    // The full-text cases pass 5, since Sample writes those parameters for that version only.
    uint8_t Version = 3;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HostileCase; without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const HostileCase &Case, std::ostream *Out) {
    *Out << Case.Name;
}

class TableUpgradeHostile : public TableUpgrade, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(TableUpgradeHostile, RefusesBeforeWritingAnything) {
    WriteOldTable(PathOf("olds"), Sample(GetParam().Version));
    std::vector<uint8_t> data = FileBytes(PathOf("olds.dat"));
    std::vector<uint8_t> index = FileBytes(PathOf("olds.idx"));
    std::vector<uint8_t> blob = FileBytes(PathOf("olds.blb"));
    GetParam().Damage(data, index, blob);
    // All three files are written back, the unaltered ones too; truncating matters for the cases
    // that shorten a file, whose old tail would otherwise survive.
    auto put = [&](const std::string &Name, const std::vector<uint8_t> &Bytes) {
        std::ofstream out(PathOf(Name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(Bytes.data()), std::streamsize(Bytes.size()));
    };
    put("olds.dat", data);
    put("olds.idx", index);
    put("olds.blb", blob);
    std::unique_ptr<TDataCursor> cursor = NewCursor("olds", true);
    const std::vector<std::string> listing = Listing();
    try {
        cursor->UpgradeTable(false, false);
        // A non-fatal failure, so the file checks below still run and show what was changed.
        ADD_FAILURE() << "the upgrade went through";
    } catch (const EDUVUZOEngineError &error) {
        // The exact code matters: each case must be stopped by the check for its own damage, not
        // by a later error that the damage happens to cause.
        EXPECT_EQ(error.ErrorCode(), GetParam().Code) << error.what();
    }
    EXPECT_EQ(Listing(), listing);
    EXPECT_EQ(FileBytes(PathOf("olds.dat")), data);
    EXPECT_EQ(FileBytes(PathOf("olds.idx")), index);
    EXPECT_EQ(FileBytes(PathOf("olds.blb")), blob);
}

// T is named at each call because it sets how many bytes are overwritten: 5000 as uint16_t changes
// two bytes and leaves the next field alone. Copying allows odd offsets; the caller must keep At
// plus the size of T inside the vector.
template <typename T> void Poke(std::vector<uint8_t> &Bytes, size_t At, T Value) {
    std::memcpy(Bytes.data() + At, &Value, sizeof Value);
}

// Sample(3): 127-byte header (the encrypted flag at 86), 9 entries of 768
// bytes, then the slots; the
// first field's entry holds its old offset at 90; Notes is field 8.
// Sample(5) keeps its full-text parameters on index pages 4 and 3, in that
// order, after the 4096-byte index header.
constexpr size_t Entry = 127;
// Pages are counted from 1 and follow the header, so page n starts n-1 page sizes after it.
constexpr size_t TextPage3 = 4096 + 2 * OldIndexPageSize;
constexpr size_t TextPage4 = 4096 + 3 * OldIndexPageSize;
// Each case breaks one stored size, count or link against the real table: 5000 fields for 9
// entries, a file cut after 4 of them, key field 77, or a first full-text page 5. In the cycle
// case page 3, the last of the chain, points back to page 4, so following the links would go 4, 3,
// 4 without end.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableUpgradeHostile,
    ::testing::Values(
        // An encrypted old table was scrambled with seeds this engine does
        // not have: it is refused as one that needs an upgrade.
        HostileCase{"Encrypted", DUVUZO_OLDVERSION, [](auto &Data, auto &, auto &) { Data[86] = 1; }},
        HostileCase{"FiveThousandFields", DUVUZO_HEADERCORRUPT,
                    [](auto &Data, auto &, auto &) { Poke<uint16_t>(Data, 23, 5000); }},
        HostileCase{"DefinitionsPastTheFile", DUVUZO_HEADERCORRUPT,
                    [](auto &Data, auto &, auto &) { Data.resize(Entry + 4 * 768); }},
        HostileCase{"OffsetPastTheRecord", DUVUZO_HEADERCORRUPT,
                    [](auto &Data, auto &, auto &) { Poke<uint16_t>(Data, Entry + 90, 60000); }},
        HostileCase{"TextLongerThanItsRoom", DUVUZO_HEADERCORRUPT,
                    [](auto &Data, auto &, auto &) { Data[Entry + 2] = 200; }},
        HostileCase{"SlotsPastTheFile", DUVUZO_FILECORRUPT,
                    [](auto &Data, auto &, auto &) { Poke<int32_t>(Data, 13, 1000); }},
        HostileCase{"IndexCountPastTheTable", DUVUZO_INDEXCORRUPT,
                    [](auto &, auto &Index, auto &) { Index[13] = 200; }},
        HostileCase{"KeyFieldTheTableLacks", DUVUZO_INDEXCORRUPT,
                    [](auto &, auto &Index, auto &) { Poke<uint16_t>(Index, 14 + 54, 77); }},
        HostileCase{"BlobOffsetPastTheFile", DUVUZO_MEMOCORRUPT,
                    [](auto &Data, auto &, auto &) {
                        // The offset of Notes is read from the file because it depends on the
                        // fields before it. Seven entries precede the eighth field's, and the
                        // first slot starts after all nine, at 7039. The extra 1 steps over the
                        // presence byte to the BLOB offset, which becomes 1048576, far past the
                        // small BLOB file.
                        uint16_t offset = 0;
                        std::memcpy(&offset, Data.data() + Entry + 7 * 768 + 90, 2);
                        Poke<int32_t>(Data, Entry + 9 * 768 + offset + 1, 1 << 20);
                    }},
        HostileCase{"BlocksPastTheBlobFile", DUVUZO_MEMOCORRUPT, [](auto &, auto &, auto &Blob) { Blob.resize(600); }},
        HostileCase{"TextParamsPastTheIndexFile", DUVUZO_INDEXCORRUPT,
                    [](auto &, auto &Index, auto &) { Poke<int32_t>(Index, OldTextParamsPageAt, 5); }, 5},
        HostileCase{"TextParamsInACycle", DUVUZO_INDEXCORRUPT,
                    [](auto &, auto &Index, auto &) { Poke<int32_t>(Index, TextPage3 + OldPageRightAt, 4); }, 5},
        HostileCase{"TextParamsOnATreePage", DUVUZO_INDEXCORRUPT,
                    [](auto &, auto &Index, auto &) { Index[TextPage4] = 2; }, 5}),
    [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace engine::testing
