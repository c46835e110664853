/*
 * Fills a table with random records and reads records back into maps keyed by field name, so that
 * tables with different field orders can be compared. FillRandomly appends a record, copies its
 * slot and passes the copy to ValuesOf; the resulting rows are the model that ExpectRow later
 * holds against another cursor. StreamOf takes the other way in and writes a stream straight from
 * field and record descriptions, with IntValue and TextValue supplying the value bytes. Nothing is
 * shared between calls except the cursor and the random generator the caller passes in.
 */
#include "table_stream_fixture.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "blob_fixture.h"
#include "platform/rtl/bcd.h"
#include "gtest/gtest.h"

namespace engine::testing {

namespace {

// Field numbers start at 1, so 0 means that no field has this name.
uint16_t NumberOf(TDataCursor &Cursor, const std::string &Name) {
    for (uint16_t number = 1; number <= Cursor.FieldCount(); ++number)
        if (Cursor.GetFieldDefinition(number)->FieldName == Name)
            return number;
    return 0;
}

} // namespace

std::map<std::string, std::optional<std::vector<uint8_t>>> ValuesOf(TDataCursor &Cursor, int32_t Number,
                                                                    const std::vector<uint8_t> &Slot) {
    std::map<std::string, std::optional<std::vector<uint8_t>>> values;
    for (uint16_t field = 1; field <= Cursor.FieldCount(); ++field) {
        const TFieldDefinition &definition = *Cursor.GetFieldDefinition(field);
        // The buffer is 8 bytes longer than the field; the surplus is cut off again below, so that
        // two values compare by their stored bytes alone.
        std::vector<uint8_t> value(static_cast<size_t>(definition.DataSize) + 8, 0);
        bool blank = true;
        Cursor.GetField(field, Slot.data(), value.data(), blank);
        if (blank) {
            // NULL is kept apart from a value whose bytes are all zero.
            values[definition.FieldName] = std::nullopt;
        } else if (definition.DataType == dtBlob) {
            // A memo's content is read through the cursor by record number, not out of Slot, so
            // Number and Slot must belong to the same record.
            const std::string memo = ReadMemo(Cursor, Number, field);
            values[definition.FieldName] = std::vector<uint8_t>(memo.begin(), memo.end());
        } else {
            value.resize(definition.DataSize);
            values[definition.FieldName] = value;
        }
    }
    return values;
}

std::vector<StreamRow> FillRandomly(TDataCursor &Cursor, std::mt19937 &Random, int32_t Count) {
    std::vector<int32_t> keys(static_cast<size_t>(Count));
    // Shuffling 1 to Count gives unique keys in an order unlike that of the slots, so key order
    // and record order differ.
    std::iota(keys.begin(), keys.end(), 1);
    std::shuffle(keys.begin(), keys.end(), Random);
    auto chance = [&](int Percent) { return int(Random() % 100) < Percent; };
    std::vector<StreamRow> rows;
    std::vector<uint8_t> record(static_cast<size_t>(Cursor.RecordSize()));
    for (int32_t i = 0; i < Count; ++i) {
        Cursor.InitRecord(record.data());
        const int32_t k = keys[size_t(i)];
        // S runs from -5 to 5, so a filter such as S >= 0 splits the records.
        const auto s = static_cast<int16_t>(int(Random() % 11) - 5);
        for (uint16_t field = 1; field <= Cursor.FieldCount(); ++field) {
            const TFieldDefinition &definition = *Cursor.GetFieldDefinition(field);
            const bool key = definition.FieldName == "K" || definition.FieldName == "S";
            if (!key && chance(15)) {
                Cursor.PutField(field, record.data(), nullptr);
                continue;
            }
            std::vector<uint8_t> value(static_cast<size_t>(definition.DataSize) + 8, 0);
            switch (definition.DataType) {
            case dtString: {
                // The length is at most DataSize - 1, which leaves a zero at the end: a 21-byte
                // field gets 1 to 20 characters. DataSize must be at least 2, or the modulo would
                // divide by zero.
                const size_t length = 1 + Random() % (definition.DataSize - 1);
                // Characters 0, 3, 6 and so on lie in 0xC0 to 0xDD, outside ASCII; the others are
                // lower-case letters.
                for (size_t c = 0; c < length; ++c)
                    value[c] = static_cast<uint8_t>(c % 3 == 0 ? 0xC0 + Random() % 30 : 'a' + Random() % 26);
                break;
            }
            case dtBoolean: {
                const uint16_t flag = Random() % 2;
                std::memcpy(value.data(), &flag, 2);
                break;
            }
            case dtBCD: {
                rtl::BcdValue bcd{};
                rtl::CurrencyToBCD(0, bcd, rtl::Currency::FromRaw(int64_t(Random() % 2000000) * 10000 - 1000000));
                std::memcpy(value.data(), &bcd, sizeof bcd);
                break;
            }
            case dtBlob: {
                static const int32_t sizes[] = {0, 1, 100000, 37};
                // Large memos are kept rare: i = 2, 22 and 42 get 100000 bytes, while 6, 10, 14
                // and 18 would also pick that entry but get 37.
                const int32_t size = sizes[i % 4 == 2 && i % 20 != 2 ? 3 : i % 4];
                std::string memo = Noise(size_t(size), uint32_t(Random()));
                int32_t opened = 0;
                Cursor.OpenBlob(field, record.data(), bmReadWrite, false, false, opened);
                Cursor.PutBlob(field, record.data(), 0, memo.data(), size, false);
                // The memo is already in the record through PutBlob, so this goes on to the next
                // field and skips the PutField below.
                continue;
            }
            default:
                // Random bytes do for integers and raw bytes. Dates, times and floating-point
                // values are then overwritten, with a count from 1 to 800000 or a finite number
                // that is not negative.
                for (size_t b = 0; b < definition.DataSize; ++b)
                    value[b] = static_cast<uint8_t>(Random());
                if (definition.DataType == dtDate || definition.DataType == dtTime) {
                    const int32_t day = int32_t(Random() % 800000) + 1;
                    std::memcpy(value.data(), &day, 4);
                } else if (definition.DataType == dtFloat || definition.DataType == dtTimestamp) {
                    const double number = double(int64_t(Random() % 1000000000)) * 1000.25;
                    std::memcpy(value.data(), &number, 8);
                }
                break;
            }
            // K and S were filled with random bytes above; the values drawn for this row replace
            // them, so that the row and the table agree.
            if (definition.FieldName == "K")
                std::memcpy(value.data(), &k, 4);
            if (definition.FieldName == "S")
                std::memcpy(value.data(), &s, 2);
            Cursor.PutField(field, record.data(), value.data());
        }
        Cursor.AppendRecord(record.data(), false, true, false, false, false);
        const int32_t number = TDataCursor::GetRecordNo(record.data());
        // The ID, hash and values come from the stored slot, not from the buffer passed in, so the
        // model holds what the table really kept.
        const std::vector<uint8_t> slot = SlotCopy(Cursor, number);
        StreamRow row;
        row.Number = number;
        row.RecordID = TDataCursor::GetRecordID(slot.data());
        row.Hash = TDataCursor::GetRecordHash(slot.data());
        row.K = k;
        row.S = s;
        row.Values = ValuesOf(Cursor, number, slot);
        rows.push_back(std::move(row));
    }
    return rows;
}

void ExpectRow(TDataCursor &Cursor, int32_t Number, const std::vector<uint8_t> &Slot, const StreamRow &Row) {
    const auto values = ValuesOf(Cursor, Number, Slot);
    // The loop follows the expected row, so a field that only the target table has is not looked
    // at.
    for (const auto &[name, value] : Row.Values) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(values.count(name));
        EXPECT_EQ(values.at(name), value);
    }
}

// NULL comes back as -1 and cannot be told from a stored -1. The field may be at most 4 bytes
// wide, the size of the variable it is read into.
int32_t IntegerOf(TDataCursor &Cursor, const std::vector<uint8_t> &Slot, const std::string &Name) {
    int32_t value = 0;
    bool blank = true;
    Cursor.GetField(NumberOf(Cursor, Name), Slot.data(), &value, blank);
    return blank ? -1 : value;
}

std::vector<uint8_t> StreamOf(const std::vector<StreamFieldSpec> &Fields,
                              const std::vector<StreamRecordSpec> &Records) {
    // Numbers are copied in the machine's own byte order. Values must stand in the order of Fields
    // and have the declared sizes, as nothing here checks them.
    std::vector<uint8_t> out;
    auto put = [&](const void *Data, size_t Size) {
        const auto *bytes = static_cast<const uint8_t *>(Data);
        out.insert(out.end(), bytes, bytes + Size);
    };
    const TMD5Digest signature = MD5DigestOfString("WLMCOU_XWT");
    const int64_t version = 42900;
    const auto count = static_cast<uint16_t>(Fields.size());
    put(&signature, 16);
    put(&version, 8);
    put(&count, 2);
    for (const StreamFieldSpec &field : Fields) {
        out.push_back(field.DataType);
        put(&field.Size, 2);
        out.push_back(0);
        // The name's length takes one byte, so a name can have at most 255 characters.
        out.push_back(static_cast<uint8_t>(field.Name.size()));
        put(field.Name.data(), field.Name.size());
    }
    for (const StreamRecordSpec &record : Records) {
        // The header before the values takes 4 + 4 + 16 + 1 = 25 bytes.
        put(&record.Number, 4);
        put(&record.RecordID, 4);
        put(&record.Hash, 16);
        out.push_back(record.Status);
        for (const auto &value : record.Values) {
            // A NULL is a single 0 byte with no data after it.
            out.push_back(value ? 1 : 0);
            if (value)
                put(value->data(), value->size());
        }
    }
    return out;
}

std::vector<uint8_t> IntValue(int32_t Value) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &Value, 4);
    return bytes;
}

std::vector<uint8_t> TextValue(const std::string &Text, size_t Size) {
    std::vector<uint8_t> bytes(Size, 0);
    // At most Size - 1 characters are copied, so the last byte stays zero; "item 1" in 21 bytes is
    // 6 characters and 15 zeros. Size must be at least 1.
    std::memcpy(bytes.data(), Text.data(), std::min(Text.size(), Size - 1));
    return bytes;
}

} // namespace engine::testing
