// The default full-text parameters and the splitting of a text into the
// words of a full-text index.
#include <algorithm>
#include <cstdint>

#include "engine/storage/data_engine.h"
#include "engine/storage/text/locale_string_list.h"

namespace engine {

namespace {

const char *const DefaultStopWords[] = {"A",   "AN",   "AND",  "BE",    "FOR",  "HOW", "IN",   "IS",
                                        "IT",  "OF",   "ON",   "OR",    "THAT", "THE", "THIS", "TO",
                                        "WAS", "WHAT", "WHEN", "WHICH", "WHY",  "WILL"};

// Longest word a full-text index keeps; further characters are dropped.
constexpr size_t MaxWordLength = 60;
constexpr intptr_t MaxOccurrences = 65535;

} // namespace

TCharSet TDataEngine::GetDefaultTextIndexSpaceChars() {
    TCharSet set;
    for (int c = 1; c < 256; ++c)
        if (c <= 32 || IsDefaultTextSpaceChar(static_cast<char>(c)))
            set.Include(static_cast<unsigned char>(c));
    return set;
}

TCharSet TDataEngine::GetDefaultTextIndexIncludeChars() {
    TCharSet set;
    for (int c = 0; c < 256; ++c)
        if (IsIdentChar(static_cast<char>(c)))
            set.Include(static_cast<unsigned char>(c));
    return set;
}

void TDataEngine::GetDefaultTextIndexParams(TLocaleStringList &StopWordsList, TCharSet &TextSpaceChars,
                                            TCharSet &TextIncludeChars) {
    for (const char *word : DefaultStopWords)
        StopWordsList.Add(word);
    TextSpaceChars = GetDefaultTextIndexSpaceChars();
    TextIncludeChars = GetDefaultTextIndexIncludeChars();
}

void TDataEngine::BuildWordList(const std::string &TableName, const std::string &FieldName, std::string_view WordBuffer,
                                TLocaleStringList &WordList, const TCharSet &SpaceChars, const TCharSet &IncludeChars,
                                bool Occurrences, bool PartialWords) {
    WordList.Clear();
    std::string word;
    word.reserve(MaxWordLength);
    intptr_t start = -1;

    auto emit = [&] {
        // The filter decides on a copy: the word kept is the one collected.
        if (TextIndexTokenFilter(TableName, FieldName, word)) {
            if (Occurrences) {
                int index = WordList.AddObject(word, 0);
                WordList.SetObject(index, std::min(MaxOccurrences, WordList.Objects(index) + 1));
            } else {
                WordList.AddObject(word, start);
            }
        }
        word.clear();
        start = -1;
    };

    for (size_t j = 0; j < WordBuffer.size(); ++j) {
        auto c = static_cast<unsigned char>(WordBuffer[j]);
        bool star = c == '*' && PartialWords;
        if (SpaceChars.Contains(c) && !star) {
            if (!word.empty())
                emit();
            continue;
        }
        // Characters in neither set are dropped without ending the word.
        if (!IncludeChars.Contains(c) && !star)
            continue;
        if (word.size() < MaxWordLength)
            word.push_back(static_cast<char>(c));
        if (!Occurrences && start < 0)
            start = static_cast<intptr_t>(j);
    }
    if (!word.empty())
        emit();
}

} // namespace engine
