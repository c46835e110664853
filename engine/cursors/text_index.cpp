// The full-text index (the table's index slot 31) and the full-text search.
// A key is a word of one indexed field of one record: presence byte 1, the
// field number (2 bytes), the word upper-cased by the cursor's locale in 61
// zero-filled bytes, the record ID (4 bytes). Words come from the engine's
// splitter under the table's parameters, at most 60 characters each, the
// same in keys, in searches and in the evaluation of TEXTSEARCH, so that a
// search answered from the index selects the records its evaluation does.
#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/cursors/index_switch_scope.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/tables/key_encoding.h"
#include "engine/storage/text/locale_text.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

namespace {

// Three bytes come before the word, one for presence and two for the field number. The word area
// runs from byte 3 through byte 63 and the record ID starts at byte 64.
constexpr size_t WordKeyStart = 3;
constexpr size_t WordKeyEnd = 64;
// One less than the 61 bytes of the word area, so a word of full length still has a zero after it
// at byte 63, which is where the readers of a key stop.
constexpr size_t MaxKeyWordLength = 60;

bool IsTextIndexField(const TFieldDefinition &Field) {
    return Field.DataType == dtString || (Field.DataType == dtBlob && Field.SubType == sdtMemo);
}

// The size test keeps a lone "*" from being a prefix, since without its star it would be empty and
// its range would span every word of the field.
bool IsPrefixWord(const std::string &Word) {
    return Word.size() > 1 && Word.back() == '*';
}

// The view borrows the blob buffer's memory, so use it before the buffer is changed or freed. A
// size of zero or less gives an empty view and the pointer is left alone.
std::string_view BytesOf(const TBlobBuffer &Value, bool Old) {
    const uint8_t *bytes = Old ? Value.OldBuffer() : Value.Buffer();
    const int32_t size = Old ? Value.OldSize() : Value.Size();
    return size > 0 ? std::string_view(reinterpret_cast<const char *>(bytes), size_t(size)) : std::string_view{};
}

} // namespace

// Words and keys ------------------------------------------------------------------------------

bool TDataCursor::FieldInTextIndex(uint16_t FieldNum) {
    const TIndexDefinition &text = OpenTable().GetIndexDefinition(FullTextIndexPos);
    // The stored field count is capped at MaxKeyFields, so the search stays within KeyFields. The
    // same cap is applied in ForEachTextIndexField.
    const auto count = std::min<size_t>(text.KeyFieldCount, MaxKeyFields);
    return std::find(text.KeyFields.begin(), text.KeyFields.begin() + count, FieldNum) !=
           text.KeyFields.begin() + count;
}

void TDataCursor::BuildTextWordList(const std::string &FieldName, bool PartialWords, bool Occurrences,
                                    TLocaleStringList &WordList, std::string_view Text) {
    // This comes ahead of the split, which is handed the table's space and include characters. The
    // callers here that test FTextStopWords or pass it on do so after a call to this method; keep
    // that order in new code.
    GetTextIndexParams();
    // The list gets the cursor's locale before it is filled, because the later Find and
    // FindPartial calls depend on how it orders and compares words.
    WordList.SetLocaleID(FLocaleID);
    DataEngine().BuildWordList(FTableName, FieldName, Text, WordList, FTextSpaceChars, FTextIncludeChars, Occurrences,
                               PartialWords);
}

namespace {

// The words of a field's value as a full-text index takes them: through the
// engine's text filter, split without partial words.
class TValueWords {
public:
    TValueWords(TDataCursor &Cursor, const std::string &FieldName, std::string_view Text, bool Occurrences = false) {
        // Gives the filter room for its output. The view it returns may point in here, so the
        // string has to live until BuildTextWordList has split the text.
        std::string filtered;
        const std::string_view text =
            Cursor.DataEngine().TextIndexFilter(Cursor.TableName(), FieldName, Text, filtered);
        Cursor.BuildTextWordList(FieldName, false, Occurrences, FWords, text);
    }
    TLocaleStringList &Words() { return FWords; }

private:
    TLocaleStringList FWords;
};

// The key of Word (upper-cased already) for a field and a record.
void MakeWordKey(uint8_t *Key, uint16_t FieldNum, std::string_view Word, int32_t RecordID) {
    // Callers reuse one buffer for many words. Without the clearing, "CAT" written after "CATTLE"
    // would keep the tail of the longer word and be a different key.
    std::memset(Key, 0, FullTextKeySize);
    Key[0] = 1;
    WordToKey(FieldNum, Key + 1);
    std::memcpy(Key + WordKeyStart, Word.data(), std::min(Word.size(), MaxKeyWordLength));
    IntegerToKey(RecordID, Key + WordKeyEnd);
}

bool IsStopWord(const TLocaleStringList &StopWords, const std::string &Word) {
    int index = 0;
    return StopWords.Find(Word, index);
}

// Calls Action with the key of every word of the list for the field and the
// record, each distinct upper-cased word once; stop words are passed over
// when StopWords is given. False from Action ends the walk with false.
bool ForEachWordKey(const TLocaleStringList &Words, const TLocaleStringList *StopWords, int32_t LocaleID,
                    uint16_t KeyFieldNum, int32_t RecordID, const std::function<bool(const uint8_t *Key)> &Action) {
    // Holds upper-cased forms, so "Fox" and "FOX" in one list lead to one key. Without it an
    // insertion could present the same key twice.
    std::set<std::string> seen;
    // One buffer serves the whole walk and is overwritten for each word, so an Action that needs a
    // key later has to copy it.
    std::vector<uint8_t> key(KeyBufferSize);
    for (int i = 0; i < Words.Count(); ++i) {
        std::string word = Words.Strings(i);
        // The stop word test sees the word as the splitter gave it, before upper-casing.
        // TextSearch tests its search words in that form too.
        if (StopWords != nullptr && IsStopWord(*StopWords, word))
            continue;
        LocaleUpperCase(LocaleID, word);
        if (!seen.insert(word).second)
            continue;
        MakeWordKey(key.data(), KeyFieldNum, word, RecordID);
        if (!Action(key.data()))
            return false;
    }
    return true;
}

} // namespace

// Per field ------------------------------------------------------------------------------------

void TDataCursor::AddTextWords(uint16_t KeyFieldNum, const std::string &FieldName, int32_t RecordNumber,
                               int32_t RecordID, std::string_view Text) {
    TValueWords value(*this, FieldName, Text);
    // AddKey works on whichever index is selected, so the per-field methods rely on their
    // per-record callers having selected FullTextIndexPos first.
    ForEachWordKey(value.Words(), &FTextStopWords, FLocaleID, KeyFieldNum, RecordID, [&](const uint8_t *Key) {
        AddKey(Key, RecordNumber);
        return true;
    });
}

void TDataCursor::RemoveTextWords(uint16_t KeyFieldNum, const std::string &FieldName, int32_t RecordID,
                                  std::string_view Text) {
    TValueWords value(*this, FieldName, Text);
    // No stop words are passed, so each distinct word is looked up. If a stop word does have a key
    // it goes too, and a word without a key is passed over by the IsDuplicateKey test.
    ForEachWordKey(value.Words(), nullptr, FLocaleID, KeyFieldNum, RecordID, [&](const uint8_t *Key) {
        if (IsDuplicateKey(Key))
            DeleteKey(Key);
        return true;
    });
}

// Checks that each key the text calls for is in the index under this record number. It does not
// look for surplus keys, so a key left from an earlier text does not make the result false.
bool TDataCursor::VerifyTextWords(uint16_t KeyFieldNum, const std::string &FieldName, int32_t RecordNumber,
                                  int32_t RecordID, std::string_view Text) {
    TValueWords value(*this, FieldName, Text);
    TIndexTree tree = IndexTree();
    return ForEachWordKey(value.Words(), &FTextStopWords, FLocaleID, KeyFieldNum, RecordID, [&](const uint8_t *Key) {
        bool valid = false;
        // A result of trRestart means the check has to be run again, so valid is read only after a
        // pass that ended otherwise.
        UntilSettled([&] { return tree.VerifyKey(Key, RecordNumber, valid) != trRestart; });
        // Returning false ends the walk at the first key that fails, and that false becomes the
        // result of the method.
        return valid;
    });
}

// Replaces the keys of the old text with those of the new one and returns true if a key was
// deleted or added. From "red fox" to "red dog" with the same record ID, RED stays, FOX is deleted
// and DOG is added.
bool TDataCursor::UpdateTextWords(uint16_t KeyFieldNum, const std::string &FieldName, int32_t RecordNumber,
                                  int32_t OldRecordID, int32_t NewRecordID, std::string_view OldText,
                                  std::string_view NewText) {
    TValueWords oldValue(*this, FieldName, OldText);
    TValueWords newValue(*this, FieldName, NewText);
    TLocaleStringList &oldWords = oldValue.Words();
    TLocaleStringList &newWords = newValue.Words();
    // The record ID is part of every key, so this shortcut holds only while the ID is unchanged.
    // With a new ID even a word found in both texts needs its key replaced.
    if (OldRecordID == NewRecordID) {
        // The words both texts hold keep their keys.
        for (int i = newWords.Count() - 1; i >= 0; --i) {
            int at = 0;
            if (oldWords.Find(newWords.Strings(i), at)) {
                oldWords.Delete(at);
                // The loop runs from the last word down, so this deletion moves only entries
                // already visited.
                newWords.Delete(i);
            }
        }
    }
    bool changed = false;
    // The old keys carry the old record ID; a key that is not there (an
    // index repaired without it) is passed over rather than refused.
    ForEachWordKey(oldWords, &FTextStopWords, FLocaleID, KeyFieldNum, OldRecordID, [&](const uint8_t *Key) {
        if (IsDuplicateKey(Key)) {
            DeleteKey(Key);
            changed = true;
        }
        return true;
    });
    // Additions follow deletions. If both lists still hold forms of a word that upper-case alike,
    // they share one key when the ID is unchanged, and deleting last would take away the key just
    // added.
    ForEachWordKey(newWords, &FTextStopWords, FLocaleID, KeyFieldNum, NewRecordID, [&](const uint8_t *Key) {
        AddKey(Key, RecordNumber);
        changed = true;
        return true;
    });
    return changed;
}

// Per record ------------------------------------------------------------------------------------

void TDataCursor::ForEachTextIndexField(
    const std::function<void(uint16_t KeyFieldNum, const TFieldDefinition &Field)> &Action) {
    TDataTable &table = OpenTable();
    // Taken by value, so the walk keeps its own list of fields whatever Action does with the
    // table.
    const TIndexDefinition text = table.GetIndexDefinition(FullTextIndexPos);
    const auto count = std::min<size_t>(text.KeyFieldCount, MaxKeyFields);
    // A field number of 0 ends the list even when KeyFieldCount is larger.
    for (size_t i = 0; i < count && text.KeyFields[i] != 0; ++i) {
        const TFieldDefinition *field = table.GetFieldDefinitionByNumber(text.KeyFields[i]);
        // A number that no longer leads to a field, or leads to one that is neither a string nor a
        // memo, is skipped and the walk goes on.
        if (field == nullptr || !IsTextIndexField(*field))
            continue;
        // While the structure is being altered the keys carry the field's position in place of its
        // number. RebuildTextIndexKeys and VerifyTextIndexKeys ignore this argument and use
        // FieldNum.
        Action(FAlteringStructure ? field->FieldPos : field->FieldNum, *field);
    }
}

// Calls Action for the open values of a memo that are dirty, were not opened as a copy and are
// named by the record's blob reference. With no such value there is no call, which
// UpdateTextIndexKeys notices through its seen flag.
void TDataCursor::ForEachChangedText(const TFieldDefinition &Field, const uint8_t *RecordBuffer,
                                     const std::function<void(const TBlobBuffer &Value)> &Action) {
    const int32_t reference = BlobReferenceIn(Field, RecordBuffer);
    for (size_t pos = 0; pos < FBlobBuffers.Count(); ++pos) {
        const TBlobHandles::TOpenBlob &open = FBlobBuffers.At(pos);
        const TBlobBuffer &value = *open.Buffer;
        if (open.Field.FieldNum != Field.FieldNum || !value.IsDirty() || value.OpenMode() == bmCopy ||
            !FieldNamesBlob(reference, open))
            continue;
        Action(value);
    }
}

namespace {

std::string_view StringFieldText(const TFieldDefinition &Field, const uint8_t *RecordBuffer) {
    // The byte at Offset is the NULL flag and the text starts one byte later. A string that fills
    // DataSize has no terminator, hence the bounded length.
    const auto *text = reinterpret_cast<const char *>(RecordBuffer + Field.Offset + 1);
    return {text, ::strnlen(text, size_t(Field.DataSize))};
}

bool IsNullField(const TFieldDefinition &Field, const uint8_t *RecordBuffer) {
    return RecordBuffer[Field.Offset] == 0;
}

} // namespace

// Gives the text of a field as an owned string, empty for NULL. A string field is read straight
// from the record, while a memo is opened, copied out and freed again.
std::string TDataCursor::StoredFieldText(const TFieldDefinition &Field, const uint8_t *RecordBuffer) {
    if (IsNullField(Field, RecordBuffer))
        return {};
    if (Field.DataType == dtString)
        return std::string(StringFieldText(Field, RecordBuffer));
    // Opened on a copy of the record, which alone takes the handle.
    std::vector<uint8_t> record(RecordBuffer, RecordBuffer + GetPhysicalRecordSize());
    int32_t size = 0;
    OpenBlobValue(Field.FieldNum, record.data(), bmReadOnly, true, true, size);
    // Set up right after the open, so the value is also freed when CheckBlobHandle throws. On a
    // normal return the result string is built before this runs, so it does not depend on the
    // freed buffer.
    rtl::TAtExit free([&] {
        try {
            FreeBlob(Field.FieldNum, record.data(), true, true);
        } catch (const EDUVUZOEngineError &) {
            // Only a field that names no value refuses, and then nothing is open.
        }
    });
    const TBlobBuffer &value = CheckBlobHandle(Field.FieldNum, record.data(), true);
    return std::string(BytesOf(value, false));
}

void TDataCursor::AddTextIndexKeys(const uint8_t *RecordBuffer, int32_t RecordNumber) {
    // The scope is created before SelectIndex so that the caller's index comes back on every way
    // out, exceptions included. The other methods here that select the text index do the same.
    TIndexSwitchScope restore(*this);
    SelectIndex(FullTextIndexPos);
    const int32_t id = GetRecordID(RecordBuffer);
    ForEachTextIndexField([&](uint16_t KeyFieldNum, const TFieldDefinition &Field) {
        if (Field.DataType == dtString) {
            if (!IsNullField(Field, RecordBuffer))
                AddTextWords(KeyFieldNum, Field.FieldName, RecordNumber, id, StringFieldText(Field, RecordBuffer));
            return;
        }
        // Memo text comes from the open, dirty buffers and not from storage, so the words are
        // those of the value being written with the record.
        ForEachChangedText(Field, RecordBuffer, [&](const TBlobBuffer &Value) {
            AddTextWords(KeyFieldNum, Field.FieldName, RecordNumber, id, BytesOf(Value, false));
        });
    });
}

void TDataCursor::RebuildTextIndexKeys(const uint8_t *RecordBuffer, int32_t RecordNumber) {
    TIndexSwitchScope restore(*this);
    SelectIndex(FullTextIndexPos);
    const int32_t id = GetRecordID(RecordBuffer);
    // Unlike AddTextIndexKeys, this reads memos through StoredFieldText, so a record gets all its
    // keys without any of its memos being open beforehand.
    ForEachTextIndexField([&](uint16_t, const TFieldDefinition &Field) {
        if (!IsNullField(Field, RecordBuffer))
            AddTextWords(Field.FieldNum, Field.FieldName, RecordNumber, id, StoredFieldText(Field, RecordBuffer));
    });
}

bool TDataCursor::UpdateTextIndexKeys(const uint8_t *NewRecordBuffer, const uint8_t *OldRecordBuffer,
                                      int32_t RecordNumber) {
    TIndexSwitchScope restore(*this);
    SelectIndex(FullTextIndexPos);
    const int32_t oldID = GetRecordID(OldRecordBuffer);
    const int32_t newID = GetRecordID(NewRecordBuffer);
    bool changed = false;
    ForEachTextIndexField([&](uint16_t KeyFieldNum, const TFieldDefinition &Field) {
        const std::string &name = Field.FieldName;
        if (Field.DataType == dtString) {
            const bool oldNull = IsNullField(Field, OldRecordBuffer);
            const bool newNull = IsNullField(Field, NewRecordBuffer);
            if (oldNull && newNull)
                return;
            // NULL counts as empty text. Going from NULL to "red fox" therefore only adds keys,
            // and going back only deletes them.
            const std::string_view oldText = oldNull ? std::string_view{} : StringFieldText(Field, OldRecordBuffer);
            const std::string_view newText = newNull ? std::string_view{} : StringFieldText(Field, NewRecordBuffer);
            changed |= UpdateTextWords(KeyFieldNum, name, RecordNumber, oldID, newID, oldText, newText);
            return;
        }
        bool seen = false;
        ForEachChangedText(Field, NewRecordBuffer, [&](const TBlobBuffer &Value) {
            seen = true;
            // The buffer holds the bytes from before and after the change, so both word lists come
            // from this one value.
            changed |= UpdateTextWords(KeyFieldNum, name, RecordNumber, oldID, newID, BytesOf(Value, true),
                                       BytesOf(Value, false));
        });
        // An unchanged memo's words follow a new record ID, and go or come
        // back with its NULL flag.
        const bool oldNull = IsNullField(Field, OldRecordBuffer);
        const bool newNull = IsNullField(Field, NewRecordBuffer);
        // Runs when no changed buffer was found but the keys must still move. With the ID going
        // from 5 to 9 on a memo that is not NULL, the same text is passed as old and new, and each
        // key is replaced. If both flags are NULL there is nothing to do.
        if (!seen && (oldNull != newNull || (oldID != newID && !oldNull))) {
            std::vector<uint8_t> stored(OldRecordBuffer, OldRecordBuffer + GetPhysicalRecordSize());
            // StoredFieldText returns empty text for a NULL field, so the flag is set on a copy to
            // make it follow the blob reference in the old record. The caller's buffer stays as it
            // was.
            stored[Field.Offset] = 1;
            const std::string text = StoredFieldText(Field, stored.data());
            changed |= UpdateTextWords(KeyFieldNum, name, RecordNumber, oldID, newID, oldNull ? "" : text,
                                       newNull ? "" : text);
        }
    });
    return changed;
}

void TDataCursor::RemoveTextIndexKeys(const uint8_t *RecordBuffer) {
    TIndexSwitchScope restore(*this);
    SelectIndex(FullTextIndexPos);
    const int32_t id = GetRecordID(RecordBuffer);
    ForEachTextIndexField([&](uint16_t KeyFieldNum, const TFieldDefinition &Field) {
        if (Field.DataType == dtString) {
            if (!IsNullField(Field, RecordBuffer))
                RemoveTextWords(KeyFieldNum, Field.FieldName, id, StringFieldText(Field, RecordBuffer));
            return;
        }
        ForEachChangedText(Field, RecordBuffer, [&](const TBlobBuffer &Value) {
            // The old bytes are used because they gave the keys that are in the index now. An edit
            // made to the memo since then has no keys to remove.
            RemoveTextWords(KeyFieldNum, Field.FieldName, id, BytesOf(Value, true));
        });
    });
}

bool TDataCursor::VerifyTextIndexKeys(const uint8_t *RecordBuffer, int32_t RecordNumber) {
    TIndexSwitchScope restore(*this);
    SelectIndex(FullTextIndexPos);
    const int32_t id = GetRecordID(RecordBuffer);
    bool valid = true;
    ForEachTextIndexField([&](uint16_t, const TFieldDefinition &Field) {
        // Once a field has failed, the remaining ones are passed over without reading their text,
        // as the field walk itself cannot be stopped early.
        if (valid && !IsNullField(Field, RecordBuffer))
            valid = VerifyTextWords(Field.FieldNum, Field.FieldName, RecordNumber, id,
                                    StoredFieldText(Field, RecordBuffer));
    });
    return valid;
}

// The steps of a record change -------------------------------------------------------------------

namespace {

bool HasTextIndex(TDataTable &Table) {
    return Table.GetIndexDefinition(FullTextIndexPos).KeyFieldCount > 0;
}

} // namespace

// The result says whether the table has a text index, not whether a key was written. A record
// whose indexed fields are all NULL still gives true.
bool TDataCursor::AddTextIndexWords(const uint8_t *RecordBuffer, int32_t RecordNumber) {
    if (!HasTextIndex(OpenTable()))
        return false;
    AddTextIndexKeys(RecordBuffer, RecordNumber);
    return true;
}

bool TDataCursor::UpdateTextIndexWords(const uint8_t *OldRecordBuffer, const uint8_t *RecordBuffer,
                                       int32_t RecordNumber) {
    // Mind the argument order: this method takes the old record first, while UpdateTextIndexKeys
    // takes the new one first.
    return HasTextIndex(OpenTable()) && UpdateTextIndexKeys(RecordBuffer, OldRecordBuffer, RecordNumber);
}

bool TDataCursor::DeleteTextIndexWords(const uint8_t *RecordBuffer) {
    if (!HasTextIndex(OpenTable()))
        return false;
    RemoveTextIndexKeys(RecordBuffer);
    return true;
}

// Search -----------------------------------------------------------------------------------------

namespace {

std::string_view ValueText(int32_t FieldLength, const char *FieldValue) {
    if (FieldValue == nullptr || FieldLength <= 0)
        return {};
    return {FieldValue, ::strnlen(FieldValue, size_t(FieldLength))};
}

// The search words are taken at their full given length, whereas ValueText ends a field's value at
// the first zero byte.
std::string_view SearchText(int32_t SearchLength, const char *SearchWords) {
    if (SearchWords == nullptr || SearchLength <= 0)
        return {};
    return {SearchWords, size_t(SearchLength)};
}

} // namespace

// True when each search word is found in the value. For "red fo*" against "The red fox", "red" is
// found whole and "fo*" matches "fox" on its first 2 characters. A search left with no words to
// test is true.
bool TDataCursor::TextSearch(uint16_t /*FieldNum*/, const std::string &FieldName, int32_t FieldLength,
                             const char *FieldValue, int32_t SearchLength, const char *SearchWords) {
    TLocaleStringList search;
    // The search is split with partial words allowed so that a trailing "*" survives. The value is
    // split without them.
    BuildTextWordList(FieldName, true, false, search, SearchText(SearchLength, SearchWords));
    TValueWords value(*this, FieldName, ValueText(FieldLength, FieldValue));
    for (int i = 0; i < search.Count(); ++i) {
        const std::string &word = search.Strings(i);
        int at = 0;
        if (!word.empty() && word.back() == '*') {
            if (!value.Words().FindPartial(word, at, static_cast<int>(word.size()) - 1))
                return false;
            continue;
        }
        // A stop word asks nothing of the value, as the index has no keys that could answer for
        // it. Words with a star are dealt with above and do not reach this test.
        if (IsStopWord(FTextStopWords, word))
            continue;
        if (!value.Words().Find(word, at))
            return false;
    }
    return true;
}

// Adds up how often the search words occur in the value. A word that is missing adds nothing and
// does not bring the total to zero, unlike TextSearch, where it fails the whole search.
int32_t TDataCursor::TextOccurs(uint16_t /*FieldNum*/, const std::string &FieldName, int32_t FieldLength,
                                const char *FieldValue, int32_t SearchLength, const char *SearchWords) {
    TLocaleStringList search;
    BuildTextWordList(FieldName, true, false, search, SearchText(SearchLength, SearchWords));
    // The last argument asks for occurrences, which Objects then returns for each word.
    TValueWords value(*this, FieldName, ValueText(FieldLength, FieldValue), true);
    const TLocaleStringList &words = value.Words();
    // Summed in 64 bits and capped at INT32_MAX on return, so a large total cannot wrap to a
    // negative number.
    int64_t total = 0;
    for (int i = 0; i < search.Count(); ++i) {
        const std::string &word = search.Strings(i);
        int at = 0;
        if (!word.empty() && word.back() == '*') {
            const int partial = static_cast<int>(word.size()) - 1;
            // Each pass looks on from at, which is then moved past the match. With "cat" counted 2
            // times and "car" 3 times, "ca*" gives 5. The Count test comes first so that no search
            // starts beyond the end.
            while (at < words.Count() && words.FindPartial(word, at, partial)) {
                total += words.Objects(at);
                ++at;
            }
            continue;
        }
        if (!IsStopWord(FTextStopWords, word) && words.Find(word, at))
            total += words.Objects(at);
    }
    return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

namespace {

// The keys of a search word for any record: the word's own, or with Prefix
// every word that begins with it (without its "*"), up to HighChar, the
// locale's last character.
void MakeWordRange(uint8_t *Low, uint8_t *High, uint16_t FieldNum, const std::string &Word, bool Prefix,
                   int32_t LocaleID, uint8_t HighChar) {
    // The star is cut off before the key is made, since it is not part of any indexed word the
    // prefix should match.
    std::string upper = Prefix ? Word.substr(0, Word.size() - 1) : Word;
    LocaleUpperCase(LocaleID, upper);
    MakeWordKey(Low, FieldNum, upper, 0);
    std::memcpy(High, Low, FullTextKeySize);
    // For "ca*" both keys hold "CA" in bytes 3 and 4. Low has zeros from byte 5 through byte 63
    // and High has HighChar there. For a whole word the two differ only in the record ID.
    if (Prefix)
        std::fill(High + WordKeyStart + std::min(upper.size(), MaxKeyWordLength), High + WordKeyEnd, HighChar);
    // The ID bytes are set directly and not through IntegerToKey, so the range covers every record
    // ID however that function arranges the bytes.
    std::fill(Low + WordKeyEnd, Low + FullTextKeySize, 0x00);
    std::fill(High + WordKeyEnd, High + FullTextKeySize, 0xFF);
}

} // namespace

// Estimates the cost of a search by its rarest word, because all words must match. Ranges of 40, 3
// and 12 keys give 3.
int32_t TDataCursor::GetTextSearchOptimizationCount(uint16_t FieldNum, const std::string &FieldName,
                                                    std::string_view Words) {
    TLocaleStringList search;
    BuildTextWordList(FieldName, true, false, search, Words);
    TIndexSwitchScope restore(*this);
    SelectIndex(FullTextIndexPos);
    // Without key statistics no range can be counted.
    if (NoKeyStatistics())
        return 0;
    // The -1 means that no word has been counted yet, so that a real count of 0 is kept as the
    // smallest. A search of stop words alone leaves it at -1 and returns 0.
    int32_t smallest = -1;
    std::vector<uint8_t> low(KeyBufferSize), high(KeyBufferSize);
    for (int i = 0; i < search.Count(); ++i) {
        const std::string &word = search.Strings(i);
        const bool prefix = IsPrefixWord(word);
        if (!prefix && IsStopWord(FTextStopWords, word))
            continue;
        MakeWordRange(low.data(), high.data(), FieldNum, word, prefix, FLocaleID, (*FCharMap)[255]);
        const int32_t count = CountKeyRange(low.data(), high.data());
        smallest = smallest < 0 ? count : std::min(smallest, count);
    }
    return std::max(smallest, 0);
}

void TDataCursor::BuildTextSearchBitmap(TRecordsBitmap &Bitmap, uint16_t FieldNum, const std::string &FieldName,
                                        std::string_view Words) {
    TLocaleStringList search;
    BuildTextWordList(FieldName, true, false, search, Words);
    // Read before Assign replaces the bitmap's contents. Each work bitmap is given this same size,
    // so AndBits joins bitmaps that match record for record.
    const int32_t bits = Bitmap.NumOfBits();
    TIndexSwitchScope restore(*this);
    SelectIndex(FullTextIndexPos);
    TRecordsBitmap work;
    bool any = false;
    for (int i = 0; i < search.Count(); ++i) {
        const std::string &word = search.Strings(i);
        // A word ending in "*" is a prefix (a lone "*" a whole word, as the
        // evaluation compares it); stop words count there too.
        const bool star = !word.empty() && word.back() == '*';
        const bool prefix = IsPrefixWord(word);
        if (!star && IsStopWord(FTextStopWords, word))
            continue;
        const int partial = prefix ? static_cast<int>(word.size()) - 1 : 0;
        int first = 0;
        // With the stop word "the", a record holding just "the" passes the evaluation of "th*" but
        // has no key THE, so a key range would miss it.
        if (prefix && FTextStopWords.FindPartial(word, first, partial)) {
            // Stop words that begin with the prefix have no keys, yet the
            // evaluation finds them in a value: this word is evaluated.
            ScanTextSearchWord(work, bits, FieldNum, FieldName, word, any ? &Bitmap : nullptr);
        } else {
            RangeOfTextSearchWord(work, bits, FieldNum, word, prefix);
        }
        // The first word's records are taken as they are, as there is nothing yet to narrow. Each
        // later word can only remove records.
        if (!any)
            Bitmap.Assign(work);
        else
            Bitmap.AndBits(work);
        any = true;
    }
    // When no word was tested, TextSearch is true for any value, so every record that is not
    // deleted is selected to agree with it.
    if (!any) {
        Bitmap.SetNumOfBits(bits);
        Bitmap.SetBits();
        ClearDeletedBits(Bitmap);
    }
}

void TDataCursor::RangeOfTextSearchWord(TRecordsBitmap &Work, int32_t Bits, uint16_t FieldNum, const std::string &Word,
                                        bool Prefix) {
    std::vector<uint8_t> low(KeyBufferSize), high(KeyBufferSize);
    MakeWordRange(low.data(), high.data(), FieldNum, Word, Prefix, FLocaleID, (*FCharMap)[255]);
    // The range holds the keys that sort with the word; the evaluation's own
    // comparison decides which of them match it.
    const int partial = Prefix ? static_cast<int>(Word.size()) - 1 : 0;
    const int32_t locale = FLocaleID;
    auto accept = [&](const uint8_t *Key) {
        const auto *text = reinterpret_cast<const char *>(Key + WordKeyStart);
        // The word ends at the first zero in its area. The limit of 61 bytes keeps the length from
        // running on into the record ID.
        const std::string_view keyWord(text, ::strnlen(text, WordKeyEnd - WordKeyStart));
        // A partial length of 2 for "ca*" leaves the star out of the comparison, and 0 compares
        // the whole word.
        return LocaleCompareStr(locale, keyWord, Word, true, partial) == 0;
    };
    Work.SetNumOfBits(Bits);
    BuildKeyRangeBitmap(low.data(), high.data(), Work, accept);
}

void TDataCursor::ScanTextSearchWord(TRecordsBitmap &Work, int32_t Bits, uint16_t FieldNum,
                                     const std::string &FieldName, const std::string &Word,
                                     const TRecordsBitmap *Candidates) {
    // Held by value, since the filter below uses it for each record while StoredFieldText opens
    // and frees blobs.
    const TFieldDefinition field = *GetPhysicalFieldDefinition(FieldNum);
    Work.SetNumOfBits(Bits);
    // Starting from the candidates and joining with eoAND keeps a record that an earlier word
    // ruled out from coming back.
    if (Candidates != nullptr)
        Work.Assign(*Candidates);
    const auto length = static_cast<int32_t>(Word.size());
    const pFilterFunction matches = [&](TCallbackClientData, int32_t, const uint8_t *RecordBuffer, int32_t) {
        // A NULL field is evaluated as empty text, which takes it through the same TextSearch as
        // any other value.
        const std::string text =
            IsNullField(field, RecordBuffer) ? std::string() : StoredFieldText(field, RecordBuffer);
        // The word goes through TextSearch as a search of its own, split and compared as in the
        // evaluation, so the scan cannot disagree with it.
        return TextSearch(FieldNum, FieldName, static_cast<int32_t>(text.size()), text.c_str(), length, Word.c_str());
    };
    EvaluateFilterRecords(Work, nullptr, matches, 0, Candidates != nullptr ? eoAND : eoNOTDEFINED);
}

} // namespace engine
