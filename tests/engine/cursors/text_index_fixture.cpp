/*
 * Builds the "textos" table and yields two key sets for its full-text index that a test can hold
 * against each other. IndexKeys decodes what the tree stores, while ExpectedKeys splits the stored
 * values of the live records again and never reads the tree. Both sets use TextKeyOrder with the
 * cursor's locale, so their iteration orders match. FillText and AppendText go through the
 * cursor's own field, blob and record calls, so the keys under test come from the engine. Helpers
 * that select the full-text index put the previous one back before they return.
 */
#include "text_index_fixture.h"

#include <cstring>

#include "blob_fixture.h"
#include "engine/cursors/index_verifier.h"
#include "engine/storage/text/locale_text.h"

namespace engine::testing {

// Field number decides first, then the word under the locale, then record ID and record number.
// Two spellings the locale holds equal are therefore still two keys when they belong to different
// records, but one key within the same field of one record.
bool TextKeyOrder::operator()(const TextKey &A, const TextKey &B) const {
    if (std::get<0>(A) != std::get<0>(B))
        return std::get<0>(A) < std::get<0>(B);
    const int words = LocaleCompareStr(LocaleID, std::get<1>(A), std::get<1>(B), false);
    if (words != 0)
        return words < 0;
    return std::tie(std::get<2>(A), std::get<3>(A)) < std::tie(std::get<2>(B), std::get<3>(B));
}

// PageSize reaches the index pages alone; blob blocks stay at 128 bytes, so a longer memo needs
// more than one of them.
void TextIndexTest::MakeTexts(int32_t LocaleID, const TLocaleStringList *StopWords, int32_t PageSize) {
    std::unique_ptr<TDataCursor> cursor = NewCursor("textos", true);
    TableDescription d;
    d.Fields = Numbered({Field("Code", dtInteger), Field("Title", dtString, TextTitleLength),
                         Field("Body", dtBlob, 0, sdtMemo), Field("Other", dtString, 20)});
    d.Indexes[0].KeyFields[0] = TextCode;
    d.Indexes[FullTextIndexPos].KeyFields[0] = TextTitle;
    d.Indexes[FullTextIndexPos].KeyFields[1] = TextBody;
    d.IndexPageSize = PageSize;
    d.BlobBlockSize = 128;
    cursor->CreateTable(LocaleID, 1, 0, false, "", "", d.IndexPageSize, d.BlobBlockSize, 0, StopWords, {}, {}, true,
                        d.Fields, d.IndexCount, d.Indexes, false);
}

// An absent Title is written as NULL, but an absent Body returns early and leaves the memo as it
// was, which lets a modify change the title without touching the memo.
void TextIndexTest::FillText(TDataCursor &Cursor, std::vector<uint8_t> &Buffer, const TextRow &Row) {
    Cursor.PutField(TextCode, Buffer.data(), &Row.Code);
    Cursor.PutField(TextTitle, Buffer.data(), Row.Title ? Row.Title->c_str() : nullptr);
    Cursor.PutField(TextOther, Buffer.data(), Row.Other.c_str());
    if (!Row.Body)
        return;
    int32_t size = 0;
    Cursor.OpenBlob(TextBody, Buffer.data(), bmReadWrite, false, false, size);
    // Emptied before the write, since a shorter new text over a longer old one would otherwise
    // keep the old tail.
    Cursor.TruncateBlob(TextBody, Buffer.data(), 0, false);
    Cursor.PutBlob(TextBody, Buffer.data(), 0, Row.Body->data(), static_cast<int32_t>(Row.Body->size()), false);
}

int32_t TextIndexTest::AppendText(TDataCursor &Cursor, const TextRow &Row) {
    std::vector<uint8_t> buffer(size_t(Cursor.RecordSize()));
    Cursor.InitRecord(buffer.data());
    FillText(Cursor, buffer, Row);
    Cursor.AppendRecord(buffer.data(), false, true, false, false, false);
    // The number is read from the buffer after the append, so it is the one the append left there.
    return TDataCursor::GetRecordNo(buffer.data());
}

// Walks the leaves from the first key to the last and undoes the key encoding. The index the
// caller had selected is restored at the end.
TextKeys TextIndexTest::IndexKeys(TDataCursor &Cursor) {
    TextKeys keys(TextKeyOrder{Cursor.LocaleID()});
    const uint8_t saved = Cursor.IndexPos();
    Cursor.SelectIndex(FullTextIndexPos);
    TIndexTree tree = Cursor.IndexTree();
    TTreePosition position;
    TTreeRead read = tree.First(position);
    while (read == trFound) {
        const uint8_t *key = position.Key();
        EXPECT_EQ(key[0], 1);
        // Key layout: byte 0 is 1, bytes 1 and 2 are the field number with the high byte first,
        // the word starts at byte 3, and the record ID fills bytes 64 to 67.
        const auto field = static_cast<uint16_t>((key[1] << 8) | key[2]);
        const auto *word = reinterpret_cast<const char *>(key + 3);
        // The ID is stored high byte first with its sign bit flipped, so that comparing bytes
        // sorts negative IDs before positive ones. ID 5 is held as 80 00 00 05, and the XOR below
        // turns it back into 5.
        uint32_t raw = (uint32_t(key[64]) << 24) | (uint32_t(key[65]) << 16) | (uint32_t(key[66]) << 8) | key[67];
        keys.emplace(field, std::string(word, ::strnlen(word, 61)), int32_t(raw ^ 0x80000000u),
                     position.RecordNumber());
        read = tree.Next(position);
    }
    EXPECT_NE(read, trRestart);
    Cursor.SelectIndex(saved);
    return keys;
}

std::string TextIndexTest::StoredText(TDataCursor &Cursor, int32_t Number, uint16_t Field) {
    std::vector<uint8_t> slot = SlotCopy(Cursor, Number);
    const TFieldDefinition &field = *Cursor.GetPhysicalFieldDefinition(Field);
    // A zero byte ahead of the value marks NULL, so a NULL field and an empty one both come back
    // as an empty string.
    if (slot[field.Offset] == 0)
        return {};
    if (field.DataType == dtBlob)
        return ReadMemo(Cursor, Number, Field);
    const auto *text = reinterpret_cast<const char *>(slot.data() + field.Offset + 1);
    return std::string(text, ::strnlen(text, field.DataSize));
}

TextKeys TextIndexTest::ExpectedKeys(TDataCursor &Cursor) {
    TextKeys keys(TextKeyOrder{Cursor.LocaleID()});
    const TLocaleStringList &stop = Cursor.GetTextStopWords();
    TDataTable &table = *Cursor.DataTable();
    for (int32_t number = 1; number <= table.PhysicalRecordsUsed(); ++number) {
        std::vector<uint8_t> slot = SlotCopy(Cursor, number);
        // Deleted slots still count in PhysicalRecordsUsed and must add no keys.
        if (slot[RecordStatusOffset] == rsDeleted)
            continue;
        const int32_t id = TDataCursor::GetRecordID(slot.data());
        for (uint16_t field : {TextTitle, TextBody}) {
            TLocaleStringList words;
            const TFieldDefinition &definition = *Cursor.GetPhysicalFieldDefinition(field);
            Cursor.BuildTextWordList(definition.FieldName, false, false, words, StoredText(Cursor, number, field));
            for (int i = 0; i < words.Count(); ++i) {
                int at = 0;
                // Stop words are looked up in the word as the splitter returned it, before it is
                // upper-cased for the key.
                if (stop.Find(words.Strings(i), at))
                    continue;
                std::string word = words.Strings(i);
                LocaleUpperCase(Cursor.LocaleID(), word);
                // The set drops repeats, so a word found twice in one value gives a single key.
                keys.emplace(field, word, id, number);
            }
        }
    }
    return keys;
}

std::string TextIndexTest::TreeFault(TDataCursor &Cursor) {
    const uint8_t saved = Cursor.IndexPos();
    Cursor.SelectIndex(FullTextIndexPos);
    TIndexVerifyReport report;
    TIndexVerifier(Cursor.PageStore(), Cursor.KeyLayout()).Verify(report);
    Cursor.SelectIndex(saved);
    return report.Valid ? std::string() : report.Text;
}

} // namespace engine::testing
