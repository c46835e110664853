/*
 * Damages a sound stored data file one fault at a time and pins how TDataFile checks and repairs
 * its header and field definitions. The fixture creates one good file and keeps its bytes; Open
 * changes a copy before the file is opened, or the opened object afterwards. RepairCases pairs
 * each fault with the messages expected from verifying and from fixing, and one test takes them
 * through check, repair, write-back and reopening. The other tests look at results the messages do
 * not show, such as repaired names, file sizes and locales.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/storage/data_engine.h"
#include "engine/storage/tables/data_file.h"
#include "engine_fixture.h"
#include "table_fixture.h"

namespace engine {
namespace {

using testing::ErrorOf;
using testing::Field;
using testing::FileBytes;
using testing::LaidOut;
using testing::LeBytes16;
using testing::LeBytes32;
using testing::LogCursor;
using testing::TempFolder;
using testing::TestEngineComponent;
using testing::TestTable;

using Bytes = std::vector<uint8_t>;

// Integer at 25, BCD at 30, BLOB at 65, boolean at 74, string(20) at 77: a
// slot of 104 bytes.
std::vector<TFieldDefinition> CheckedFields() {
    // Each field takes one flag byte and its data, so Price at 30 with 34 data bytes puts Notes at
    // 30 + 1 + 34 = 65. Name ends at 77 + 1 + 21 = 99, which the 8-byte grid rounds up to 104. The
    // offsets and messages expected below depend on this order.
    std::vector<TFieldDefinition> fields =
        LaidOut({Field("Code", dtInteger), Field("Price", dtBCD, 0, sdtMoney), Field("Notes", dtBlob, 0, sdtMemo),
                 Field("Active", dtBoolean), Field("Name", dtString, 20)});
    fields[1].Decimals = 2;
    fields[1].DataDecimals = 2;
    // Defaults that suit an integer and a boolean, so the sound header also shows that good
    // defaults pass.
    fields[0].Default = "7";
    fields[3].Default = "TRUE";
    return fields;
}

// Where field n's stored definition starts, and a few of its parts.
size_t Def(int n) {
    // Fields count from 1 and their definitions follow the 512-byte file header: Def(3) is 512 + 2
    // * 768 = 2048.
    return 512 + 768 * size_t(n - 1);
}
// Relative to Def(n). The field number sits at 0, which is why the cases that change it write to
// Def(n) itself.
constexpr size_t NameAt = 2, TypeAt = 164, SubTypeAt = 165, LengthAt = 166, DecimalsAt = 168, OffsetAt = 172,
                 MinimumAt = 176, MaximumAt = 277, DefaultAt = 378;
// The first record slot starts here, at 4352, right behind the five definitions.
constexpr size_t Slots = 512 + 5 * 768;

// Overwrites in place without growing B, so At plus the size of Value must stay inside it.
void Put(Bytes &B, size_t At, const Bytes &Value) {
    std::copy(Value.begin(), Value.end(), B.begin() + long(At));
}
// Stores a length byte and then the characters. The rest of a longer old text stays behind the new
// one, so the length byte alone tells where the text ends; the size must fit in that byte.
void Text(Bytes &B, size_t At, const std::string &Value) {
    B[At] = uint8_t(Value.size());
    std::copy(Value.begin(), Value.end(), B.begin() + long(At + 1));
}
// Appends record slots (and half slots) of zero bytes.
void Records(Bytes &B, double Count) {
    B.resize(B.size() + size_t(Count * 104), 0);
}

using RepairCase = testing::RepairCase<TDataFile>;

// Endings of the field messages in the two modes: the first when the repair merely verifies, the
// second when it has mended the fault.
const char *const In = " in table header";
const char *const Fixed = " in table header, error fixed";

// Each case holds a name, a change to the stored bytes, a change to the opened file, and the
// messages for verifying and for fixing. Two flags may follow: whether the repaired file passes
// CheckHeader, and whether CheckHeader refuses the fault at all. Message lists are compared whole,
// so order counts. One fault can bring a second message: a Name of length 600 no longer fits a
// slot of 104, and a field without a type shifts the place expected for the field after it.
std::vector<RepairCase> RepairCases() {
    auto s = [](std::string a, const char *b) { return a + b; };
    return {
        {"a blank name",
         [](Bytes &b) { Text(b, Def(2) + NameAt, "  "); },
         nullptr,
         {s("Invalid field name (blank) for field # 2", In)},
         {s("Invalid field name (blank) for field # 2", Fixed)}},
        {"a name starting with a digit",
         [](Bytes &b) { Text(b, Def(2) + NameAt, "9rice"); },
         nullptr,
         {s("Invalid field name (first character) for field 9rice", In)},
         {s("Invalid field name (first character) for field 9rice", Fixed)}},
        {"a name longer than 60 characters",
         nullptr,
         [](TDataFile &f) { f.GetFieldDefinitionByPos(5)->FieldName = std::string(61, 'N'); },
         {s("Invalid field name (too long) for field " + std::string(61, 'N'), In)},
         {s("Invalid field name (too long) for field " + std::string(61, 'N'), Fixed)}},
        // Both fields carry the name; fixing the first one settles the second.
        {"the same name twice",
         [](Bytes &b) { Text(b, Def(2) + NameAt, "code"); },
         nullptr,
         {s("Invalid field name (duplicate) for field Code", In),
          s("Invalid field name (duplicate) for field code", In)},
         {s("Invalid field name (duplicate) for field Code", Fixed)}},
        {"the same number twice",
         [](Bytes &b) { Put(b, Def(2), LeBytes16(1)); },
         nullptr,
         {s("Invalid field number for field Price", In)},
         {s("Invalid field number for field Price", Fixed)}},
        {"no data type",
         [](Bytes &b) { b[Def(4) + TypeAt] = 0; },
         nullptr,
         {s("Invalid field data type (Unknown) for field Active", In), s("Invalid field offset for field Name", In)},
         {"Invalid field data type (Unknown) for field Active in table header, error cannot be fixed",
          s("Invalid field offset for field Name", Fixed)},
         false},
        {"a data type code that names no type",
         [](Bytes &b) { b[Def(4) + TypeAt] = 13; },
         nullptr,
         {s("Invalid field data type (Unknown) for field Active", In), s("Invalid field offset for field Name", In)},
         {"Invalid field data type (Unknown) for field Active in table header, error cannot be fixed",
          s("Invalid field offset for field Name", Fixed)},
         false},
        {"a string longer than 512",
         [](Bytes &b) { Put(b, Def(5) + LengthAt, LeBytes16(600)); },
         nullptr,
         {"Invalid field length for field Name in table header (600)",
          "Invalid physical record length in table header"},
         {"Invalid field length for field Name in table header (600), error fixed",
          "Invalid physical record length in table header, error fixed"}},
        {"a wide string longer than 256",
         [](Bytes &b) {
             // The subtype decides the limit: 257 would pass for a plain string, which may have
             // 512, but is one too many for wide characters.
             b[Def(5) + SubTypeAt] = sdtWideChar;
             Put(b, Def(5) + LengthAt, LeBytes16(257));
         },
         nullptr,
         {"Invalid field length for field Name in table header (257)",
          "Invalid physical record length in table header"},
         {"Invalid field length for field Name in table header (257), error fixed",
          "Invalid physical record length in table header, error fixed"}},
        // Its check lets a string of nothing pass; only the repair sees it.
        {"a string of no length",
         [](Bytes &b) { Put(b, Def(5) + LengthAt, LeBytes16(0)); },
         nullptr,
         {"Invalid field length for field Name in table header (0)", "Invalid physical record length in table header"},
         {"Invalid field length for field Name in table header (0), error cannot be fixed",
          "Invalid physical record length in table header, error fixed"}},
        {"a length on an integer",
         [](Bytes &b) { Put(b, Def(1) + LengthAt, LeBytes16(4)); },
         nullptr,
         {s("Invalid field length for field Code", In)},
         {s("Invalid field length for field Code", Fixed)}},
        {"a default that is no integer",
         [](Bytes &b) { Text(b, Def(1) + DefaultAt, "abc"); },
         nullptr,
         {s("Invalid default value for field Code", In)},
         {s("Invalid default value for field Code", Fixed)}},
        {"a minimum that is no boolean",
         [](Bytes &b) { Text(b, Def(4) + MinimumAt, "maybe"); },
         nullptr,
         {s("Invalid minimum value for field Active", In)},
         {s("Invalid minimum value for field Active", Fixed)}},
        {"a maximum that is no amount",
         [](Bytes &b) { Text(b, Def(2) + MaximumAt, "lots"); },
         nullptr,
         {s("Invalid maximum value for field Price", In)},
         {s("Invalid maximum value for field Price", Fixed)}},
        {"a BLOB with a default",
         [](Bytes &b) { Text(b, Def(3) + DefaultAt, "x"); },
         nullptr,
         {s("Invalid default value for field Notes", In)},
         {s("Invalid default value for field Notes", Fixed)}},
        {"decimals on an integer",
         [](Bytes &b) { b[Def(1) + DecimalsAt] = 2; },
         nullptr,
         {s("Invalid field decimals for field Code", In)},
         {s("Invalid field decimals for field Code", Fixed)}},
        {"a field out of its place",
         [](Bytes &b) { Put(b, Def(3) + OffsetAt, LeBytes16(66)); },
         nullptr,
         {s("Invalid field offset for field Notes", In)},
         {s("Invalid field offset for field Notes", Fixed)}},
        {"a field numbered out of its place",
         [](Bytes &b) { Put(b, Def(4), LeBytes16(9)); },
         nullptr,
         {s("Invalid field number for field Active", In)},
         {s("Invalid field number for field Active", Fixed)}},
        {"a record length the fields do not give",
         [](Bytes &b) { Put(b, 45, LeBytes16(112)); },
         nullptr,
         {"Invalid physical record length in table header"},
         {"Invalid physical record length in table header, error fixed"}},
        {"three and a half records counted as none",
         [](Bytes &b) { Records(b, 3.5); },
         nullptr,
         {"Physical records not aligned on even record size boundaries", "Physical record count not correct"},
         {"Physical records not aligned on even record size boundaries, error fixed",
          "Physical record count not correct, error fixed"}},
        {"two records counted as four",
         [](Bytes &b) {
             // The ending number at 29 is one past the last record, so 5 claims four records where
             // two slots call for 3.
             Records(b, 2);
             Put(b, 29, LeBytes32(5));
         },
         nullptr,
         {"Physical record count not correct"},
         {"Physical record count not correct, error fixed"}},
        {"a negative free record",
         [](Bytes &b) {
             // An ending number of 3 agrees with the two slots, which leaves the free pointer at
             // 25 as the one fault.
             Records(b, 2);
             Put(b, 29, LeBytes32(3));
             Put(b, 25, LeBytes32(-1));
         },
         nullptr,
         {"Invalid next free record pointer"},
         {"Invalid next free record pointer, error fixed"}},
        {"a free record past the last one",
         [](Bytes &b) {
             Records(b, 2);
             Put(b, 29, LeBytes32(3));
             // With records 1 and 2 in the file, 3 is the smallest number past the end.
             Put(b, 25, LeBytes32(3));
         },
         nullptr,
         {"Invalid next free record pointer"},
         {"Invalid next free record pointer, error fixed"}},
        // The check does not count BLOB fields.
        {"BLOB fields miscounted",
         [](Bytes &b) { Put(b, 49, LeBytes16(2)); },
         nullptr,
         {"Invalid BLOB field count in table header"},
         {"Invalid BLOB field count in table header, error fixed"},
         true,
         false},
    };
}

class DataFileChecks : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine is activated before a file is created through it.
        FComponent.Activate();
        std::string name = FFolder.File("base.dat");
        // The returned file object is dropped at the end of this statement, so the bytes are read
        // once it is gone.
        testing::CreateDataFile(FTable, name, false, CheckedFields());
        FBase = FileBytes(name);
    }

    // A data file opened from the base bytes with changes to what is
    // stored and to what was read.
    std::unique_ptr<TDataFile> Open(const std::string &Name, const std::function<void(Bytes &)> &Stored,
                                    const std::function<void(TDataFile &)> &InMemory = nullptr) {
        // A copy, so that faults do not add up from one case to the next. Stored faults also have
        // to get past the checks of OpenFile; in-memory ones are set after it.
        Bytes bytes = FBase;
        if (Stored)
            Stored(bytes);
        // Replaces an earlier file of the same name, so a caller that reuses a name lets go of the
        // previous file first.
        testing::WriteFile(FFolder.File(Name), bytes);
        auto file = std::make_unique<TDataFile>(FTable);
        file->SetFileName(FFolder.File(Name));
        file->OpenFile();
        if (InMemory)
            InMemory(*file);
        return file;
    }

    // Members are destroyed in reverse order: the table goes before the engine it was built on,
    // and files opened by a test are locals that go before both.
    TestEngineComponent FComponent;
    TempFolder FFolder;
    TestTable FTable{FComponent.Engine()};
    Bytes FBase;
};

TEST_F(DataFileChecks, SoundHeaderPassesBoth) {
    auto file = Open("sound.dat", nullptr);
    EXPECT_EQ(ErrorOf([&] { file->CheckHeader(); }), 0);
    LogCursor log;
    // The second argument asks for verifying without changes. The result tells whether the header
    // was found sound, hence true with an empty log.
    EXPECT_TRUE(file->RepairHeader(&log, true));
    EXPECT_TRUE(log.Messages.empty());
}

// Each fault: the check refuses the header, verifying reports it, fixing
// reports and mends it, and what the repair writes passes the check.
TEST_F(DataFileChecks, EveryFaultIsReportedAndFixed) {
    for (const RepairCase &c : RepairCases()) {
        SCOPED_TRACE(c.Name);
        {
            // The enclosing block closes this file before the fixing pass writes the same name
            // again.
            auto file = Open("case.dat", c.Stored, c.InMemory);
            // Checked is false for the miscounted BLOB fields; there the check has to pass both
            // before and after verifying.
            const uint16_t refused = c.Checked ? DUVUZO_HEADERCORRUPT : 0;
            EXPECT_EQ(ErrorOf([&] { file->CheckHeader(); }), refused);
            LogCursor log;
            EXPECT_FALSE(file->RepairHeader(&log, true));
            EXPECT_EQ(log.Messages, c.Verify);
            EXPECT_EQ(ErrorOf([&] { file->CheckHeader(); }), refused) << "verifying changes nothing";
        }
        auto file = Open("case.dat", c.Stored, c.InMemory);
        LogCursor log;
        // False tells that faults were found, even if they have all been mended.
        EXPECT_FALSE(file->RepairHeader(&log, false));
        EXPECT_EQ(log.Messages, c.Fix);
        EXPECT_EQ(file->VersionNum(), 6);
        EXPECT_EQ(file->Header().NextFreeRecord, 0) << "the table's repair rebuilds the free chain";
        // Header and definitions are both marked for writing, even where the fault lay in one of
        // them, such as a wrong record count.
        EXPECT_TRUE(file->IsDirty());
        EXPECT_TRUE(file->FieldsAreDirty());
        // Written back as the table does.
        file->WriteFieldDefinitions();
        // The repair only schedules the removal of a partial record; the cut happens here, ahead
        // of the header write.
        file->MakePendingCut();
        file->WriteHeader(false);
        // Reopening makes the last check judge what was stored, not what is still in memory. A
        // field of unknown type keeps the file corrupt, since the repair reports it as not
        // fixable.
        file->CloseFile();
        file->OpenFile();
        EXPECT_EQ(ErrorOf([&] { file->CheckHeader(); }), c.Repairable ? 0 : DUVUZO_HEADERCORRUPT);
    }
}

TEST_F(DataFileChecks, RepairsNameTheFieldsTheirOwnWay) {
    auto file = Open("blank.dat", [](Bytes &b) { Text(b, Def(2) + NameAt, ""); });
    // A null log is accepted; the repair is the same and its messages are dropped.
    file->RepairHeader(nullptr, false);
    // The replacement for a blank name is built from the field's position.
    EXPECT_EQ(file->GetFieldDefinitionByPos(2)->FieldName, "Repaired_Fld2");

    // Exactly 60 characters, the limit. The underscore put in front pushes the last p off, leaving
    // one underscore, the 9 and 58 of the 59 letters. The previous file is still open while this
    // one is made, so each has its own name.
    file = Open("digit.dat", [](Bytes &b) { Text(b, Def(2) + NameAt, "9" + std::string(59, 'p')); });
    file->RepairHeader(nullptr, false);
    EXPECT_EQ(file->GetFieldDefinitionByPos(2)->FieldName, "_9" + std::string(58, 'p'));

    file = Open("twice.dat", [](Bytes &b) { Text(b, Def(2) + NameAt, "code"); });
    file->RepairHeader(nullptr, false);
    // Names are compared without regard to case. Renaming the first of the pair makes the second
    // unique, so that one keeps its name.
    EXPECT_EQ(file->GetFieldDefinitionByPos(1)->FieldName, "_1Code");
    EXPECT_EQ(file->GetFieldDefinitionByPos(2)->FieldName, "code");

    file = Open("longer.dat", [](Bytes &b) { Put(b, Def(5) + LengthAt, LeBytes16(600)); });
    file->RepairHeader(nullptr, false);
    EXPECT_EQ(file->GetFieldDefinitionByPos(5)->Length, 512);
    // One byte more than the length, for the terminator. The slot then needs 77 + 1 + 513 = 591
    // bytes, rounded up to 592.
    EXPECT_EQ(file->GetFieldDefinitionByPos(5)->DataSize, 513);
    EXPECT_EQ(file->Header().RecordLength, 592);
}

// A file with three and a half records ends after the third once repaired
// and written back; until then the file keeps its bytes.
TEST_F(DataFileChecks, PartialRecordIsCutOffTheFile) {
    // Adds 3 * 104 + 52 = 364 bytes behind the definitions.
    auto file = Open("partial.dat", [](Bytes &b) { Records(b, 3.5); });
    file->RepairHeader(nullptr, false);
    EXPECT_EQ(FileBytes(FFolder.File("partial.dat")).size(), Slots + 3 * 104 + 52);
    EXPECT_TRUE(file->MakePendingCut());
    EXPECT_EQ(FileBytes(FFolder.File("partial.dat")).size(), Slots + 3 * 104);
    // Three whole records remain, so the next new one gets number 4.
    EXPECT_EQ(file->Header().NextEndingRecord, 4);
}

// Definitions that would need more than the largest slot cannot be given
// their record length; the stored one stays.
TEST_F(DataFileChecks, RecordLengthBeyondTheLargestSlotIsNotFixed) {
    std::vector<TFieldDefinition> fields(128, Field("s", dtString, 500));
    // Distinct names keep duplicate-name messages out of the log.
    for (size_t i = 0; i < fields.size(); ++i)
        fields[i].FieldName = "s" + std::to_string(i + 1);
    auto file = testing::CreateDataFile(FTable, FFolder.File("wide.dat"), false, LaidOut(fields));
    for (int32_t i = 1; i <= 128; ++i) {
        // At the longest valid length the fields need 25 + 128 * 514 = 65817 bytes, past the
        // largest slot of 65528. The offsets move along, the last one to 65303, so that the record
        // length is the sole fault.
        file->GetFieldDefinitionByPos(i)->Length = 512;
        file->GetFieldDefinitionByPos(i)->Offset = uint16_t(25 + (i - 1) * 514);
    }
    LogCursor log;
    EXPECT_FALSE(file->RepairHeader(&log, false));
    EXPECT_EQ(log.Messages,
              std::vector<std::string>{"Invalid physical record length in table header, error cannot be fixed"});
    EXPECT_EQ(file->Header().RecordLength, 64288) << "25 + 128 * 502 bytes, as created";
}

TEST_F(DataFileChecks, LocaleMustBeInstalled) {
    auto check = [&](int32_t Locale) {
        // The locale is stored at byte 189. A file with an unknown one still opens; it is
        // CheckHeader that refuses it. The file closes when the lambda returns, so the name can be
        // used again.
        auto file = Open("locale.dat", [Locale](Bytes &b) { Put(b, 189, LeBytes32(Locale)); });
        uint16_t error = ErrorOf([&] { file->CheckHeader(); });
        EXPECT_TRUE(file->RepairHeader(nullptr, true)) << "the repair leaves locales alone";
        return error;
    };
    EXPECT_EQ(check(999999), DUVUZO_CANNOTLOADLDDRV);
    EXPECT_EQ(check(1046), 0);
    // Zero is what a newly created file stores.
    EXPECT_EQ(check(0), 0);
}

} // namespace
} // namespace engine
