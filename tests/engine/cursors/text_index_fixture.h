// A table of texts with a string and a memo field in its full-text index,
// changed through the cursor's record operations, and the keys its
// full-text index should hold, computed from the stored records.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "record_changes_fixture.h"

namespace engine::testing {

// Fields of "textos": Code (the primary index), Title (a string) and Body
// (a memo) in the full-text index, Other (a string outside it).
inline constexpr uint16_t TextCode = 1;
inline constexpr uint16_t TextTitle = 2;
inline constexpr uint16_t TextBody = 3;
inline constexpr uint16_t TextOther = 4;
inline constexpr uint16_t TextTitleLength = 120;

struct TextRow {
    int32_t Code = 0;
    // Absent: NULL.
    std::optional<std::string> Title{};
    // Absent: the memo is left as the buffer holds it.
    std::optional<std::string> Body{};
    std::string Other{};
};

// Field number, upper-cased word, record ID, record number.
using TextKey = std::tuple<uint16_t, std::string, int32_t, int32_t>;
// Keys ordered as the index orders them: words by the locale, under which
// different bytes may be one word (accents do not decide under 1046).
struct TextKeyOrder {
    int32_t LocaleID = 0;
    bool operator()(const TextKey &A, const TextKey &B) const;
};
using TextKeys = std::set<TextKey, TextKeyOrder>;

class TextIndexTest : public RecordChangeTest {
public:
    // Creates "textos" under the locale with the stop words (the engine's
    // when nullptr) and leaves it closed.
    void MakeTexts(int32_t LocaleID, const TLocaleStringList *StopWords = nullptr, int32_t PageSize = 1024);
    TDataCursor &OpenTexts() { return OpenKept("textos"); }
    // A buffer with the row's values (the memo through a handle).
    void FillText(TDataCursor &Cursor, std::vector<uint8_t> &Buffer, const TextRow &Row);
    int32_t AppendText(TDataCursor &Cursor, const TextRow &Row);
    // The keys the full-text index holds, walked through its leaves.
    static TextKeys IndexKeys(TDataCursor &Cursor);
    // The keys the live records' stored values give under the splitter.
    static TextKeys ExpectedKeys(TDataCursor &Cursor);
    // Whether the full-text index verifies as a B-tree; its fault otherwise.
    static std::string TreeFault(TDataCursor &Cursor);
    // A field's stored text (a memo's whole value).
    static std::string StoredText(TDataCursor &Cursor, int32_t Number, uint16_t Field);
};

} // namespace engine::testing
