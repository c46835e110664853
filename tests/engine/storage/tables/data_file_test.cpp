/*
 * Pins the stored form of a table's data file and how TDataFile behaves around it: opening,
 * counters and stamps, field definitions, record buffers and locks. Tests write through the engine
 * and read the raw bytes at fixed offsets, or patch good bytes and open the result, so the format
 * is tested in both directions. Append and Delete stand in for a table's record handling and keep
 * the free chain and the record count themselves. Their changes sit in buffers and in the header
 * in memory until Save, which must come before the stored bytes are examined.
 */
#include "engine/storage/tables/data_file.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/md5.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/data_engine.h"
#include "engine/storage/os/os_layer.h"
#include "engine/storage/tables/record.h"
#include "engine_fixture.h"
#include "platform/rtl/clock.h"
#include "table_fixture.h"

namespace engine {
namespace {

using testing::CreateDataFile;
using testing::Decipher;
using testing::ErrorOf;
using testing::Field;
using testing::FileBytes;
using testing::LaidOut;
using testing::Le16;
using testing::Le32;
using testing::LeBytes16;
using testing::LeBytes32;
using testing::PatchFile;
using testing::TableShape;
using testing::TempFolder;
using testing::TestEngineComponent;
using testing::TestTable;

// Offsets of the stored data file, as the format fixes them.
constexpr size_t FieldArea = 512;
// Definitions have a fixed size, so field n starts at 512 + (n - 1) * 768 whatever its type.
constexpr size_t FieldRecord = 768;

// Five fields: integer at 25, string(20) at 30, BCD at 52, BLOB at 87,
// boolean at 96; 99 bytes rounded to a slot of 104.
std::vector<TFieldDefinition> ItemFields() {
    // Each field takes a flag byte plus its data: Name at 30 with 21 data bytes puts Price at 30 +
    // 1 + 21 = 52. Reordering the fields moves the offsets that the tests below spell out.
    return LaidOut({Field("Code", dtInteger), Field("Name", dtString, 20), Field("Price", dtBCD, 0, sdtMoney),
                    Field("Notes", dtBlob, 0, sdtMemo), Field("Active", dtBoolean)});
}
constexpr int32_t ItemRecordLength = 104;
// 512 + 5 * 768 = 4352, where record 1 starts.
constexpr size_t ItemSlots = FieldArea + 5 * FieldRecord;

// Copies one record slot out of a file image. Numbers start at 1, so slot 2 begins at 4352 + 104 =
// 4456; the image must hold the whole slot.
std::vector<uint8_t> Slot(const std::vector<uint8_t> &File, int32_t Number) {
    size_t start = ItemSlots + size_t(Number - 1) * ItemRecordLength;
    return std::vector<uint8_t>(File.begin() + long(start), File.begin() + long(start + ItemRecordLength));
}

class DataFile : public ::testing::Test {
protected:
    void SetUp() override { FComponent.Activate(); }

    TDataEngine &Engine() { return FComponent.Engine(); }

    // Appends an active record in the next free slot: its ID, a code, a
    // name and a BLOB reference, the price left NULL.
    int32_t Append(TDataFile &File, int32_t Code, const std::string &Name) {
        // The head of the free chain if there is one, otherwise the number of a new slot at the
        // end of the file.
        int32_t number = File.GetNextFreeRecordNumber();
        TBuffer *buffer = nullptr;
        EXPECT_TRUE(File.GetBuffer(nullptr, 0, number, false, 0, buffer));
        auto *record = static_cast<TRecord *>(buffer);
        if (File.GetNextFreeRecordNumber() == number && number != File.Header().NextEndingRecord - 1)
            File.SetNextFreeRecordNumber(record->NextFreeNumber());
        // The free-chain link has to be read before this point, because a record made active
        // answers 0 for it.
        record->Initialize(0);
        record->SetStatus(rsActive);
        record->SetOriginalNumber(number);
        record->SetID(File.GetNextRecordID());
        // A hash of the name alone, not of the whole record; the tests can compute the same value
        // with the MD5 library.
        record->SetHash(MD5DigestOfString(Name));
        uint8_t *bytes = record->Buffer();
        const TFieldDefinition *code = File.GetFieldDefinitionByName("Code");
        // The flag byte 1 marks the field as not NULL, and its value follows right behind. Price
        // is not touched and its flag stays 0.
        bytes[code->Offset] = 1;
        std::memcpy(bytes + code->Offset + 1, &Code, 4);
        const TFieldDefinition *name = File.GetFieldDefinitionByName("Name");
        bytes[name->Offset] = 1;
        // Copies the terminator too. The field has room for 20 characters and that byte; a longer
        // name would run into Price at 52.
        std::memcpy(bytes + name->Offset + 1, Name.c_str(), Name.size() + 1);
        const TFieldDefinition *notes = File.GetFieldDefinitionByName("Notes");
        bytes[notes->Offset] = 1;
        // The block number and signature of a BLOB that does not exist. They are derived from the
        // code so that a test can recognise them: code 17 gives 17 and 170.
        int32_t blob[2] = {Code, Code * 10};
        std::memcpy(bytes + notes->Offset + 1, blob, 8);
        File.IncRecordCount();
        // Hands the buffer back, so the record must not be used after this call. The same holds
        // wherever a test takes a buffer.
        File.PutBuffer(record);
        return number;
    }

    // Puts the record at the head of the free chain. Its link takes the old head before the header
    // is pointed at it; the other way round the record would link to itself. Deleting record 2
    // with an empty chain leaves link 0 in the slot and 2 in the header.
    void Delete(TDataFile &File, int32_t Number) {
        TBuffer *buffer = nullptr;
        ASSERT_TRUE(File.GetBuffer(nullptr, 0, Number, false, 0, buffer));
        auto *record = static_cast<TRecord *>(buffer);
        // The status comes first because the link shares its bytes with the slot number, and the
        // status decides how they are read.
        record->SetStatus(rsDeleted);
        record->SetNextFreeNumber(File.Header().NextFreeRecord);
        File.SetNextFreeRecordNumber(Number);
        File.DecRecordCount();
        File.PutBuffer(record);
    }

    // Writes the records and then the header. With false the header is written only if something
    // in it changed.
    void Save(TDataFile &File) {
        File.FlushBuffers(false);
        File.WriteHeader(false);
    }

    // The folder is destroyed before the engine component, and the tables and files of a test,
    // being locals, before both.
    TestEngineComponent FComponent;
    TempFolder FFolder;
};

// What the engine writes, read back by the format's byte tables alone.
TEST_F(DataFile, WrittenFileReadsBackByTheFormat) {
    TestTable table(Engine());
    std::string name = FFolder.File("items.dat");
    {
        // Page and block sizes are given explicitly, so that the stored values checked at 59 and
        // 51 are known. The block around these lines closes the file before its bytes are read.
        auto file = CreateDataFile(table, name, false, ItemFields(), {.IndexPageSize = 2048, .BlobBlockSize = 512});
        EXPECT_EQ(Append(*file, 17, "parafuso"), 1);
        EXPECT_EQ(Append(*file, 18, "porca"), 2);
        EXPECT_EQ(Append(*file, 19, "arruela"), 3);
        // Deletes from the middle, so the slot stays in the file and the ending number stays 4
        // while the record count drops to 2.
        Delete(*file, 2);
        file->SetLastAutoIncID(44);
        // Called for its effect on the header: the last BLOB signature goes from 0 to 1.
        file->GetNextBlobSignature();
        Save(*file);
    }
    std::vector<uint8_t> bytes = FileBytes(name);
    // The file holds the header, the definitions and the slots with nothing in between or behind:
    // 4352 + 312 = 4664 bytes.
    ASSERT_EQ(bytes.size(), ItemSlots + 3 * ItemRecordLength);

    uint8_t signature[16];
    // The digest is computed here with OpenSSL, so the comparison does not lean on the engine's
    // own hashing.
    MD5(reinterpret_cast<const unsigned char *>("WLMCOU_XWT"), 10, signature);
    EXPECT_EQ(Le32(bytes, 0), 2) << "update stamp: created, then saved";
    EXPECT_EQ(Le32(bytes, 4), 0);
    EXPECT_EQ(bytes[8], 6);
    EXPECT_EQ(0, std::memcmp(bytes.data() + 9, signature, 16));
    EXPECT_EQ(Le32(bytes, 25), 2) << "next free record";
    EXPECT_EQ(Le32(bytes, 29), 4) << "next ending record";
    EXPECT_EQ(Le32(bytes, 33), 3) << "last record ID";
    EXPECT_EQ(Le32(bytes, 37), 44) << "last auto-increment";
    EXPECT_EQ(Le32(bytes, 41), 2) << "record count";
    EXPECT_EQ(Le16(bytes, 45), ItemRecordLength);
    EXPECT_EQ(Le16(bytes, 47), 5) << "field count";
    EXPECT_EQ(Le16(bytes, 49), 1) << "BLOB field count";
    EXPECT_EQ(Le32(bytes, 51), 512) << "BLOB block size";
    EXPECT_EQ(Le32(bytes, 55), 1) << "last BLOB signature";
    EXPECT_EQ(Le32(bytes, 59), 2048) << "index page size";
    double stored;
    std::memcpy(&stored, bytes.data() + 63, 8);
    // The stored date counts days from a later day zero than the clock does, 693594 days apart.
    // The tolerance is one hour.
    EXPECT_NEAR(stored + 693594.0, rtl::CurrentClock().NowLocal(), 1.0 / 24);
    // The description is stored as a length byte and its characters, the same form as the field
    // names.
    EXPECT_EQ(bytes[71], 11);
    EXPECT_EQ(std::string(bytes.begin() + 72, bytes.begin() + 83), "Stock items");
    EXPECT_EQ(bytes[172], 0) << "not encrypted";
    // The 16 bytes behind the encryption flag stay zero for a table without a password; with one
    // they are filled.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 173, bytes.begin() + 189), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(Le32(bytes, 189), 0) << "locale";
    EXPECT_EQ(Le16(bytes, 193), 3);
    EXPECT_EQ(Le16(bytes, 195), 7);
    EXPECT_EQ(bytes[197], 1) << "dirty as it stood when written";
    // The rest of the 512-byte header is zero, 198 + 314 = 512.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 198, bytes.begin() + 512), std::vector<uint8_t>(314, 0));

    // The parts of a stored definition that fix the record layout.
    struct Stored {
        const char *Name;
        uint8_t Type;
        uint16_t DataSize, Offset;
    };
    // DataSize leaves out the flag byte, so each offset is the one before plus 1 plus its
    // DataSize: 52 + 1 + 34 = 87 and 87 + 1 + 8 = 96.
    const Stored fields[] = {{"Code", dtInteger, 4, 25},
                             {"Name", dtString, 21, 30},
                             {"Price", dtBCD, 34, 52},
                             {"Notes", dtBlob, 8, 87},
                             {"Active", dtBoolean, 2, 96}};
    for (size_t i = 0; i < 5; ++i) {
        size_t at = FieldArea + i * FieldRecord;
        EXPECT_EQ(Le16(bytes, at), i + 1);
        // The name has its length at byte 2 of the definition and its text from byte 3.
        EXPECT_EQ(std::string(bytes.begin() + long(at + 3), bytes.begin() + long(at + 3 + bytes[at + 2])),
                  fields[i].Name);
        EXPECT_EQ(bytes[at + 164], fields[i].Type);
        EXPECT_EQ(Le16(bytes, at + 169), fields[i].DataSize) << fields[i].Name;
        EXPECT_EQ(Le16(bytes, at + 172), fields[i].Offset) << fields[i].Name;
    }

    std::vector<uint8_t> first = Slot(bytes, 1);
    EXPECT_EQ(first[0], 0) << "active";
    EXPECT_EQ(Le32(first, 1), 1) << "its own slot number";
    EXPECT_EQ(Le32(first, 5), 1) << "record ID";
    uint8_t hash[16];
    MD5(reinterpret_cast<const unsigned char *>("parafuso"), 8, hash);
    EXPECT_EQ(0, std::memcmp(first.data() + 9, hash, 16));
    EXPECT_EQ(first[25], 1);
    EXPECT_EQ(Le32(first, 26), 17);
    EXPECT_EQ(first[30], 1);
    // Reading as a C string stops at the stored terminator, so this also shows that the terminator
    // was written.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(first.data() + 31)), "parafuso");
    EXPECT_EQ(first[52], 0) << "the price is NULL";
    EXPECT_EQ(first[87], 1);
    EXPECT_EQ(Le32(first, 88), 17) << "first block of the BLOB";
    EXPECT_EQ(Le32(first, 92), 170) << "signature of the BLOB";
    EXPECT_EQ(std::vector<uint8_t>(first.begin() + 99, first.end()), std::vector<uint8_t>(5, 0)) << "padding";

    std::vector<uint8_t> deleted = Slot(bytes, 2);
    EXPECT_EQ(deleted[0], 1) << "deleted";
    // In a deleted slot these four bytes hold the next free record instead of the slot's own
    // number. Record 2 was the first one freed, so nothing follows it.
    EXPECT_EQ(Le32(deleted, 1), 0) << "end of the free chain";
    // Deleting record 2 does not renumber the ones behind it.
    EXPECT_EQ(Le32(Slot(bytes, 3), 5), 3);

    // And the engine reads its own file back.
    TestTable again(Engine());
    TDataFile file(again);
    file.SetFileName(name);
    file.OpenFile();
    // The header's free pointer survives the round trip: the next record would reuse slot 2 and
    // not open slot 4.
    EXPECT_EQ(file.GetNextFreeRecordNumber(), 2);
    EXPECT_EQ(file.Description(), "Stock items");
    EXPECT_EQ(file.GetFieldDefinitionByPos(4)->DataType, dtBlob);
    EXPECT_NEAR(file.LastUpdated(), rtl::CurrentClock().NowLocal(), 1.0 / 24);
    TBuffer *buffer = nullptr;
    ASSERT_TRUE(file.GetBuffer(nullptr, 0, 2, false, 0, buffer));
    EXPECT_EQ(static_cast<TRecord *>(buffer)->Status(), rsDeleted);
    file.PutBuffer(buffer);
}

// Compares three views of the same records: the engine's buffers in the clear, the raw file, and
// the raw file deciphered by the test helper. The file is then opened with wrong passwords and at
// last with the right one.
TEST_F(DataFile, PasswordTableIsUnreadableWithoutItAndIdenticalWithIt) {
    std::string name = FFolder.File("secret.dat");
    std::vector<std::vector<uint8_t>> written;
    {
        TestTable table(Engine(), "s3cret");
        auto file = CreateDataFile(table, name, false, ItemFields(), {.Encrypted = true});
        for (int i = 0; i < 3; ++i)
            Append(*file, 100 + i, "item " + std::to_string(i));
        Save(*file);
        for (int32_t n = 1; n <= 3; ++n) {
            TBuffer *buffer = nullptr;
            file->GetBuffer(nullptr, 0, n, false, 0, buffer);
            // Taken after Save, so equality with the reopened file also shows that writing leaves
            // the buffers in the clear.
            written.emplace_back(buffer->Buffer(), buffer->Buffer() + buffer->Size());
            file->PutBuffer(buffer);
        }
    }

    std::vector<uint8_t> bytes = FileBytes(name);
    // The header itself stays readable; this flag tells that the parts behind it are enciphered.
    EXPECT_EQ(bytes[172], 1);
    EXPECT_NE(std::vector<uint8_t>(bytes.begin() + 173, bytes.begin() + 189), std::vector<uint8_t>(16, 0));
    std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find("Price"), std::string::npos) << "definitions in clear";
    EXPECT_EQ(text.find("item 1"), std::string::npos) << "records in clear";
    // The definitions are deciphered as one run over all five, not field by field.
    std::vector<uint8_t> definitions =
        Decipher("s3cret", std::vector<uint8_t>(bytes.begin() + FieldArea, bytes.begin() + ItemSlots));
    EXPECT_EQ(std::string(definitions.begin() + 3, definitions.begin() + 7), "Code");
    EXPECT_EQ(std::string(definitions.begin() + 3 * FieldRecord + 3, definitions.begin() + 3 * FieldRecord + 8),
              "Notes");
    // A slot is deciphered by itself, without the slots before it, which lets the engine read a
    // single record at any position.
    std::vector<uint8_t> second = Decipher("s3cret", Slot(bytes, 2));
    EXPECT_EQ(second, written[1]);

    for (const char *password : {"", "wrong"}) {
        TestTable table(Engine(), password);
        TDataFile file(table);
        file.SetFileName(name);
        EXPECT_EQ(ErrorOf([&] { file.OpenFile(); }), DUVUZO_NOTSUFFTABLERIGHTS) << "password '" << password << "'";
        EXPECT_FALSE(file.IsOpen());
        // The count shows that a refused open asks the table about the password once and does not
        // retry. Each round has a new table, so it starts from zero.
        EXPECT_EQ(table.DigestChecks, 1);
    }

    // A new table and file object, so nothing can come from the buffers of the writing pass.
    TestTable table(Engine(), "s3cret");
    TDataFile file(table);
    file.SetFileName(name);
    file.OpenFile();
    EXPECT_EQ(file.GetFieldDefinitionByPos(2)->FieldName, "Name");
    for (int32_t n = 1; n <= 3; ++n) {
        TBuffer *buffer = nullptr;
        ASSERT_TRUE(file.GetBuffer(nullptr, 0, n, false, 0, buffer));
        EXPECT_EQ(std::vector<uint8_t>(buffer->Buffer(), buffer->Buffer() + buffer->Size()), written[size_t(n - 1)]);
        file.PutBuffer(buffer);
    }
}

// One patched header: Bytes replace what is stored from Offset on, and the open must then end with
// Error, where 0 means it succeeds.
struct OpenCase {
    const char *Name;
    size_t Offset;
    std::vector<uint8_t> Bytes;
    uint16_t Error;
    // The file cut to this many bytes, or whole.
    size_t Size = SIZE_MAX;
};

// Whatever the stored header says, an open either succeeds with sizes that
// fit or refuses the file with the format's own error, and leaves nothing
// open behind.
TEST_F(DataFile, OpenRefusesHeadersItCannotUse) {
    // Definitions of the fourth and fifth field, at 2816 and 3584. In each, 169 holds the data
    // size and 172 the offset.
    const size_t notes = FieldArea + 3 * FieldRecord;
    const size_t active = FieldArea + 4 * FieldRecord;
    // Limits are tried from both sides. Active takes 3 bytes, so in a slot of 104 offset 101 ends
    // exactly at the end and 102 runs one past it. Sizes such as 1016 and 16392 are multiples of
    // 8, which leaves the range as the one rule they break, while 2050 is in range and breaks the
    // grid. The six zero bytes from 49 clear the BLOB field count and the block size behind it
    // together: the definitions still hold a BLOB, so the size is needed even though the count
    // says none.
    const OpenCase cases[] = {
        {"an older format version", 8, {5}, DUVUZO_OLDVERSION},
        {"the first format version", 8, {0}, DUVUZO_OLDVERSION},
        {"a format version from the future", 8, {7}, DUVUZO_BADSIGNATURE},
        {"a foreign signature", 9, {0xAB}, DUVUZO_BADSIGNATURE},
        {"more than 1024 fields", 47, LeBytes16(1025), DUVUZO_HEADERCORRUPT},
        {"a record length of nothing", 45, LeBytes16(0), DUVUZO_HEADERCORRUPT},
        {"a record length off the 8-byte grid", 45, LeBytes16(105), DUVUZO_HEADERCORRUPT},
        {"a record length shorter than a record header", 45, LeBytes16(24), DUVUZO_HEADERCORRUPT},
        {"a record length past the largest slot", 45, LeBytes16(65535), DUVUZO_HEADERCORRUPT},
        {"an index page size of nothing", 59, LeBytes32(0), DUVUZO_HEADERCORRUPT},
        {"an index page size below 1024", 59, LeBytes32(1016), DUVUZO_HEADERCORRUPT},
        {"an index page size above 16384", 59, LeBytes32(16392), DUVUZO_HEADERCORRUPT},
        {"an index page size off the grid", 59, LeBytes32(2050), DUVUZO_HEADERCORRUPT},
        {"a BLOB block size of nothing", 51, LeBytes32(0), DUVUZO_HEADERCORRUPT},
        {"a BLOB block size below 64", 51, LeBytes32(56), DUVUZO_HEADERCORRUPT},
        {"a BLOB block size above 65536", 51, LeBytes32(65544), DUVUZO_HEADERCORRUPT},
        {"a negative BLOB block size", 51, LeBytes32(-512), DUVUZO_HEADERCORRUPT},
        {"a field that runs past the slot", active + 172, LeBytes16(102), DUVUZO_HEADERCORRUPT},
        {"a field inside the record header", active + 172, LeBytes16(3), DUVUZO_HEADERCORRUPT},
        {"a field larger than any slot", notes + 169, LeBytes16(60000), DUVUZO_HEADERCORRUPT},
        {"BLOB fields not counted, without a block size", 49, {0, 0, 0, 0, 0, 0}, DUVUZO_HEADERCORRUPT},
        {"definitions cut short", 0, {}, DUVUZO_READERR, FieldArea + 2 * FieldRecord},
        {"a header cut short", 0, {}, DUVUZO_READERR, 100},
        {"the largest slot", 45, LeBytes16(65528), 0},
        {"a field that ends on the slot's last byte", active + 172, LeBytes16(101), 0},
    };
    TestTable table(Engine());
    std::string original = FFolder.File("original.dat");
    CreateDataFile(table, original, false, ItemFields());
    // Read once and copied for each case, so that a patch does not carry over to the next.
    const std::vector<uint8_t> good = FileBytes(original);
    for (const OpenCase &c : cases) {
        std::vector<uint8_t> bytes = good;
        std::copy(c.Bytes.begin(), c.Bytes.end(), bytes.begin() + long(c.Offset));
        // The cut comes after the patch, since the patch needs the full length to write into.
        // SIZE_MAX leaves the file whole.
        bytes.resize(std::min(bytes.size(), c.Size));
        std::string name = FFolder.File("case.dat");
        testing::WriteFile(name, bytes);
        TDataFile file(table);
        file.SetFileName(name);
        EXPECT_EQ(ErrorOf([&] { file.OpenFile(); }), c.Error) << c.Name;
        // A refused file must not stay open, whichever check turned it away.
        EXPECT_EQ(file.IsOpen(), c.Error == 0) << c.Name;
        file.CloseFile();
    }
}

TEST_F(DataFile, OpenOfAMissingFile) {
    TestTable table(Engine());
    TDataFile file(table);
    file.SetFileName(FFolder.File("missing.dat"));
    // Opening does not create the file; the missing one is reported as an error of its own.
    EXPECT_EQ(ErrorOf([&] { file.OpenFile(); }), DUVUZO_OSENOENT);
}

// Only a table with BLOB fields has a BLOB block size to check.
TEST_F(DataFile, TableWithoutBlobFieldsIgnoresTheBlockSize) {
    TestTable table(Engine());
    std::string name = FFolder.File("plain.dat");
    // A block size of 0 is refused for a table with a BLOB field, so the same value passing here
    // shows that the fields decide whether it matters.
    CreateDataFile(table, name, false, LaidOut({Field("Code", dtInteger)}), {.BlobBlockSize = 0});
    TDataFile file(table);
    file.SetFileName(name);
    file.OpenFile();
    EXPECT_TRUE(file.IsOpen());
}

// A file signed with the default signature opens under any engine signature.
TEST_F(DataFile, DefaultSignatureIsAlwaysAccepted) {
    TestTable table(Engine());
    std::string name = FFolder.File("default.dat");
    CreateDataFile(table, name, false, ItemFields());
    // The signature goes into a file when it is created: the first file keeps the default one, and
    // the next is signed with this.
    Engine().SetSignature("ANOTHER_SIG");
    std::string own = FFolder.File("own.dat");
    CreateDataFile(table, own, false, ItemFields());
    for (const std::string &file : {name, own}) {
        TDataFile data(table);
        data.SetFileName(file);
        EXPECT_EQ(ErrorOf([&] { data.OpenFile(); }), 0) << file;
    }
    // With a third signature in force, the second file matches neither the engine's signature nor
    // the default and is refused.
    Engine().SetSignature("THIRD_SIG");
    TDataFile data(table);
    data.SetFileName(own);
    EXPECT_EQ(ErrorOf([&] { data.OpenFile(); }), DUVUZO_BADSIGNATURE);
}

TEST_F(DataFile, HeaderWritesMoveTheStampOnlyWhenTheyWrite) {
    TestTable table(Engine());
    std::string name = FFolder.File("stamp.dat");
    auto file = CreateDataFile(table, name, false, ItemFields());
    // The stamp as the creation left it; later values are compared with it rather than with fixed
    // numbers.
    int32_t stamp = Le32(FileBytes(name), 0);

    table.Written = false;
    // Nothing has changed since the file was created, so an unforced write does nothing: it
    // returns false, keeps the stamp and does not notify the table.
    EXPECT_FALSE(file->WriteHeader(false));
    EXPECT_EQ(Le32(FileBytes(name), 0), stamp);
    EXPECT_FALSE(table.Written);

    // True forces the write even though the header is clean.
    EXPECT_TRUE(file->WriteHeader(true));
    EXPECT_EQ(Le32(FileBytes(name), 0), stamp + 1);
    EXPECT_TRUE(table.Written);

    file->SetRecordCount(0);
    EXPECT_FALSE(file->IsDirty()) << "a counter set to its own value changes nothing";
    file->SetRecordCount(5);
    EXPECT_TRUE(file->WriteHeader(false));
    EXPECT_EQ(Le32(FileBytes(name), 0), stamp + 2);
    EXPECT_EQ(Le32(FileBytes(name), 41), 5);

    // Inside a transaction the stamp moves without a write.
    file->UpdateHeaderStamp();
    // The stamp in memory is now one ahead of the stored one.
    EXPECT_EQ(file->GetLastUpdateStamp(), stamp + 3);
    EXPECT_EQ(Le32(FileBytes(name), 0), stamp + 2);

    // Another writer's stamp is seen; the stamp wraps instead of overflowing.
    PatchFile(name, 0, LeBytes32(INT32_MAX));
    // The first call sees a stamp other than its own and adopts it, so the second finds no
    // difference. The patch plays the part of another writer.
    EXPECT_TRUE(file->CheckForChanges());
    EXPECT_FALSE(file->CheckForChanges());
    file->WriteHeader(true);
    // INT32_MAX plus one becomes INT32_MIN. Plain signed addition would be undefined here, so the
    // step needs arithmetic that wraps.
    EXPECT_EQ(Le32(FileBytes(name), 0), INT32_MIN);
}

TEST_F(DataFile, ClearHeaderCutsEveryRecordAndKeepsTheDefinitions) {
    TestTable table(Engine());
    std::string name = FFolder.File("clear.dat");
    auto file = CreateDataFile(table, name, false, ItemFields());
    Append(*file, 1, "one");
    Append(*file, 2, "two");
    file->SetLastAutoIncID(9);
    // The records have to be in the file first, otherwise the later size check would not show that
    // they were cut.
    Save(*file);
    file->ClearHeader();
    EXPECT_TRUE(file->CutPending()) << "the records go at the write-back";
    EXPECT_TRUE(file->MakePendingCut());
    // What remains is the header and the definitions, 4352 bytes. The records were still there
    // until the pending cut was made.
    EXPECT_EQ(FileBytes(name).size(), ItemSlots);
    // A reference to the file's own header, not a snapshot. The ending number goes back to 1 and
    // not 0, because it names the slot the next new record gets.
    const TDataHeader &h = file->Header();
    EXPECT_EQ(h.UpdateStamp, 0);
    EXPECT_EQ(h.NextFreeRecord, 0);
    EXPECT_EQ(h.NextEndingRecord, 1);
    EXPECT_EQ(h.LastRecordID, 0);
    EXPECT_EQ(h.LastAutoIncID, 0);
    EXPECT_EQ(h.RecordCount, 0);
    EXPECT_TRUE(h.IsDirty);
    EXPECT_EQ(h.FieldCount, 5);
    EXPECT_EQ(file->GetFieldDefinitionByPos(5)->FieldName, "Active");
}

TEST_F(DataFile, CountersAndTheirWrap) {
    TestTable table(Engine());
    auto file = CreateDataFile(table, "memory/counters.dat", true, ItemFields());
    EXPECT_EQ(file->GetNextFreeRecordNumber(), 1) << "a new slot at the end";
    // A free pointer other than zero takes precedence over the end of the file; the number is
    // returned without looking at the slot.
    file->SetNextFreeRecordNumber(7);
    EXPECT_EQ(file->GetNextFreeRecordNumber(), 7) << "the head of the free chain";

    file->SetLastRecordID(INT32_MAX - 1);
    EXPECT_EQ(file->GetNextRecordID(), INT32_MAX);
    // Record IDs go from the largest value back to 1, skipping zero and the negative numbers,
    // unlike the update stamp, which runs on into them.
    EXPECT_EQ(file->GetNextRecordID(), 1);
    file->SetLastBlobSignature(INT32_MAX);
    EXPECT_EQ(file->GetNextBlobSignature(), 1);

    // Clears the dirty flag left by the changes above. Otherwise the next check could not tell
    // whether the two setters leave it alone.
    file->WriteHeader(true);
    file->SetLastAutoIncID(0);
    // The ID is already 1 after the wrap above, so this too sets a value the header holds.
    file->SetLastRecordID(1);
    EXPECT_FALSE(file->IsDirty());
    file->IncRecordCount();
    file->IncRecordCount();
    file->DecRecordCount();
    // Two up and one down from zero. Setting an unchanged value keeps the header clean, while real
    // changes like these mark it.
    EXPECT_EQ(file->RecordCount(), 1);
    EXPECT_TRUE(file->IsDirty());
}

TEST_F(DataFile, FieldLookUps) {
    TestTable table(Engine());
    auto file = CreateDataFile(table, "memory/lookups.dat", true, ItemFields());
    // The record hash and record ID can be looked up like fields and have the negative numbers -2
    // and -1. Names match without regard to case, and 0 stands for a name that was not found.
    EXPECT_EQ(file->GetFieldNumber("recordhash"), -2);
    EXPECT_EQ(file->GetFieldNumber("RECORDID"), -1);
    EXPECT_EQ(file->GetFieldNumber("price"), 3);
    EXPECT_EQ(file->GetFieldNumber("Cost"), 0);
    EXPECT_EQ(file->GetFieldDefinitionByName("Cost"), nullptr);
    // The ID at 5 and the hash at 9 are the places they have in the record header, in front of the
    // first field at 25.
    EXPECT_EQ(file->GetFieldDefinitionByName("recordid")->Offset, 5);
    EXPECT_EQ(file->GetFieldDefinitionByPos(-2)->Offset, 9);
    // Position 0 is the answer for an unknown name, so looking it up gives null rather than some
    // field.
    EXPECT_EQ(file->GetFieldDefinitionByPos(0), nullptr);
    EXPECT_EQ(file->GetFieldDefinitionByPos(6), nullptr);
    EXPECT_EQ(file->GetFieldDefinitionByNumber(RecordHashFieldNum)->FieldName, "RecordHash");
    EXPECT_EQ(file->GetFieldDefinitionByNumber(99), nullptr);

    TFieldDefinition *active = file->GetFieldDefinitionByName("ACTIVE");
    EXPECT_EQ(active->FieldPos, 5);
    active->FieldPos = 0;
    // The look-up by number fills in the position again after it was reset to 0 above.
    EXPECT_EQ(file->GetFieldDefinitionByNumber(5)->FieldPos, 5);

    // Only the describing attributes change; the layout stays.
    TFieldDefinition change = Field(std::string(70, 'N'), dtFloat, 99, sdtFixedChar);
    change.FieldNum = 2;
    change.Description = "Item name";
    change.Required = true;
    change.Default = "?";
    change.Offset = 500;
    // Clears the dirty mark on the definitions, so that the check after the update shows the
    // update set it.
    file->WriteFieldDefinitions();
    file->UpdateFieldDefinitionByPos(2, change);
    EXPECT_TRUE(file->FieldsAreDirty());
    const TFieldDefinition &name = *file->GetFieldDefinitionByPos(2);
    // The name of 70 characters is cut to the limit of 60 without an error.
    EXPECT_EQ(name.FieldName, std::string(60, 'N'));
    EXPECT_EQ(name.SubType, sdtFixedChar);
    EXPECT_EQ(name.Description, "Item name");
    EXPECT_TRUE(name.Required);
    EXPECT_EQ(name.Default, "?");
    EXPECT_EQ(name.DataType, dtString);
    EXPECT_EQ(name.Length, 20);
    EXPECT_EQ(name.Offset, 30);
    // With five fields, position 6 raises an error here, whereas the look-up above answers null
    // for it.
    EXPECT_EQ(ErrorOf([&] { file->UpdateFieldDefinitionByPos(6, change); }), DUVUZO_OUTOFRANGE);
}

TEST_F(DataFile, DefinitionLimits) {
    TestTable table(Engine());
    TDataFile file(table);
    file.SetFileName("memory/limits.dat");
    file.SetInMemory(true);
    file.CreateFile();

    // One over the limit of 128 BLOB fields. At 9 bytes each they take 25 + 129 * 9 = 1186 bytes,
    // so it is their number and not the record size that is refused.
    std::vector<TFieldDefinition> blobs(129, Field("b", dtBlob));
    EXPECT_EQ(ErrorOf([&] { file.SetFieldDefinitions(LaidOut(blobs)); }), DUVUZO_BLOBLIMIT);
    blobs.pop_back();
    EXPECT_EQ(ErrorOf([&] { file.SetFieldDefinitions(LaidOut(blobs)); }), 0);

    std::vector<TFieldDefinition> wide(127, Field("s", dtString, 512));
    EXPECT_EQ(ErrorOf([&] { file.SetFieldDefinitions(wide); }), 0) << "25 + 127 * 514 bytes fit";
    // The 128th string makes it 25 + 128 * 514 = 65817 bytes, more than the largest slot of 65528.
    wide.push_back(Field("t", dtString, 512));
    for (TFieldDefinition &d : wide)
        SetFieldDataSize(d);
    EXPECT_EQ(ErrorOf([&] { file.SetFieldDefinitions(wide); }), DUVUZO_RECTOOBIG);

    // One over the limit of 1024 fields; with 5 bytes each the record stays far below the largest
    // slot.
    std::vector<TFieldDefinition> many(1025, Field("i", dtInteger));
    EXPECT_EQ(ErrorOf([&] { file.SetFieldDefinitions(LaidOut(many)); }), DUVUZO_FLDLIMIT);

    // A computed column takes no room.
    std::vector<TFieldDefinition> fields = LaidOut({Field("a", dtInteger), Field("b", dtFloat)});
    fields[1].ExpressionField = true;
    file.SetFieldDefinitions(fields);
    // The header and the first field take 25 + 5 = 30 bytes, rounded up to 32; the second field
    // adds nothing.
    EXPECT_EQ(file.Header().RecordLength, 32);
}

TEST_F(DataFile, RecordHeaderAccess) {
    TestTable table(Engine());
    auto file = CreateDataFile(table, "memory/records.dat", true, ItemFields());
    TBuffer *buffer = nullptr;
    // Slot 1 does not exist in the new file yet; asking for it supplies a buffer for a new record.
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, 1, false, 0, buffer));
    auto *record = static_cast<TRecord *>(buffer);
    EXPECT_EQ(record->Size(), ItemRecordLength);
    // Starts from a clean record, so that the next checks show which setters mark it dirty.
    record->SetIsDirty(false);

    record->SetOriginalNumber(1234);
    EXPECT_FALSE(record->IsDirty()) << "the slot number alone is never written";
    EXPECT_EQ(record->NextFreeNumber(), 0) << "an active record has no free-chain link";
    record->SetStatus(rsDeleted);
    EXPECT_TRUE(record->IsDirty());
    // The same four bytes are now read as the link to the next free record, so the slot number set
    // above turns up here.
    EXPECT_EQ(record->NextFreeNumber(), 1234);
    record->SetNextFreeNumber(8);
    // Writing the link replaces the slot number, since both names reach the same bytes.
    EXPECT_EQ(record->OriginalNumber(), 8);
    record->SetID(-5);
    TMD5Digest hash = MD5DigestOfString("x");
    record->SetHash(hash);
    EXPECT_EQ(record->ID(), -5);
    EXPECT_EQ(record->Hash(), hash);
    // The ID is a signed little-endian number at byte 5 of the 25-byte record header.
    EXPECT_EQ(Le32(std::vector<uint8_t>(record->Buffer(), record->Buffer() + 25), 5), -5);
    file->PutBuffer(record);
}

// Locks land on the engine's lock bytes, seen by other processes.
TEST_F(DataFile, RecordTableAndSemaphoreLocks) {
    TestTable table(Engine());
    std::string name = FFolder.File("locks.dat");
    // Reopened shared: a file is held exclusively by its creator.
    CreateDataFile(table, name, false, ItemFields());
    auto file = std::make_unique<TDataFile>(table);
    file->SetFileName(name);
    file->OpenFile();
    // Record n is locked through the single byte R - n and semaphore n through S - n, so higher
    // numbers lie lower in the file. The table lock takes the M bytes from R - M up to R - 1,
    // which covers the lock of each possible record.
    const int64_t R = Engine().RecordLockByte();
    const int64_t M = Engine().RecordLockRange();
    const int64_t S = Engine().SemaphoreLockByte();

    // A probe in another process: can it lock Length bytes at Offset?
    auto childCan = [&](int64_t Offset, int64_t Length) {
        // The child opens the file for itself and reports through its exit code. It leaves with
        // _exit, which skips the cleanup of the test objects it inherited, and a lock it obtained
        // goes with it, so a probe leaves nothing behind.
        pid_t child = fork();
        if (child == 0) {
            TOsFileHandle own = OsOpenFile(name, false, false, false, false);
            _exit(own >= 0 && OsLockFile(own, Offset, Length) ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };

    ASSERT_TRUE(file->LockRecord(7));
    EXPECT_FALSE(childCan(R - 7, 1));
    // The neighbours on both sides stay free, which shows that one record takes exactly one byte.
    EXPECT_TRUE(childCan(R - 6, 1));
    EXPECT_TRUE(childCan(R - 8, 1));
    ASSERT_TRUE(file->UnlockRecord(7));
    EXPECT_TRUE(childCan(R - 7, 1));

    ASSERT_TRUE(file->LockSemaphore(3));
    EXPECT_FALSE(childCan(S - 3, 1));
    EXPECT_TRUE(file->UnlockSemaphore(3));

    ASSERT_TRUE(file->LockTable());
    EXPECT_FALSE(childCan(R - 1, 1));
    EXPECT_FALSE(childCan(R - M, 1));
    // One byte below the table's range can still be locked, so a table lock does not block
    // semaphores.
    EXPECT_TRUE(childCan(R - M - 1, 1)) << "semaphores lie below the records";
    ASSERT_TRUE(file->UnlockTable());

    // While another process holds one record, the table cannot be locked.
    int ready[2], done[2];
    // The first pipe brings the child's answer; the second keeps the child, and with it the lock,
    // alive until the parent closes its end.
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        // Without this the child would hold a writing end of the pipe it waits on, and its read
        // would not end when the parent closes the other one.
        close(done[1]);
        TOsFileHandle own = OsOpenFile(name, false, false, false, false);
        char c = own >= 0 && OsLockFile(own, R - 12345, 1) ? 'y' : 'n';
        // Holds the lock until the parent answers or goes.
        if (write(ready[1], &c, 1) == 1)
            (void)!read(done[0], &c, 1);
        _exit(0);
    }
    // With its own writing end closed, the parent's read ends even if the child dies without an
    // answer.
    close(ready[1]);
    close(done[0]);
    // Starts as something other than y, so a failed read cannot pass for a lock that was taken.
    char answer = 0;
    EXPECT_EQ(read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    // One held byte inside the range is enough to refuse the table lock. Just that record is
    // refused too, while its neighbour can still be locked.
    EXPECT_FALSE(file->LockTable());
    EXPECT_FALSE(file->LockRecord(12345));
    EXPECT_TRUE(file->LockRecord(12344));
    // Ends the child's read, so it leaves and its lock goes. Waiting for it below makes sure of
    // that before the table is tried again.
    close(done[1]);
    close(ready[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(file->UnlockRecord(12344));
    EXPECT_TRUE(file->LockTable());
    EXPECT_TRUE(file->UnlockTable());

    // Two files of one process exclude each other as two processes do.
    TDataFile second(table);
    second.SetFileName(name);
    second.OpenFile();
    ASSERT_TRUE(second.LockRecord(1));
    // The other file object uses the same table and process, yet its single record lock stands in
    // the way of the table lock.
    EXPECT_FALSE(file->LockTable());
    EXPECT_FALSE(file->LockRecord(1));
    EXPECT_TRUE(second.UnlockRecord(1));

    // Numbers outside the layout never reach another lock's bytes.
    EXPECT_FALSE(file->LockRecord(0));
    EXPECT_FALSE(file->LockRecord(-1));
    EXPECT_FALSE(file->LockRecord(static_cast<int32_t>(M + 1)));
    EXPECT_FALSE(file->LockSemaphore(0));
    // One more than the 1024 semaphores the layout has room for.
    EXPECT_FALSE(file->LockSemaphore(1025));
}

} // namespace
} // namespace engine
