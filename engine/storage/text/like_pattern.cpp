#include "engine/storage/text/like_pattern.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/text/collation_tables.h"
#include "engine/storage/text/locale_tables.h"
#include "engine/storage/text/locale_text.h"

namespace engine {

namespace {

// Which bytes a linguistic locale takes for the same character: two bytes
// compare equal case-sensitively when their units (primary, expansion) and
// their case agree, so each byte belongs to the class of the first byte
// with the same weights. Members lists every byte of a class, for skipping
// ahead with strcspn.
struct LikeClasses {
    std::uint8_t Class[256];
    std::array<std::string, 256> Members;

    explicit LikeClasses(const TCollationWeights *table) {
        for (int b = 0; b < 256; ++b) {
            int first = b;
            for (int a = 1; a < b; ++a) {
                if (table[a].Primary == table[b].Primary && table[a].Expansion == table[b].Expansion &&
                    table[a].Case == table[b].Case) {
                    first = a;
                    break;
                }
            }
            Class[b] = static_cast<std::uint8_t>(first);
            if (b != 0)
                Members[first] += static_cast<char>(b);
        }
    }
};

// The classes of every weight table, made at first use.
const LikeClasses &ClassesOf(std::int32_t LocaleID) {
    static const std::vector<std::pair<const TCollationWeights *, std::unique_ptr<LikeClasses>>> all = [] {
        std::vector<std::pair<const TCollationWeights *, std::unique_ptr<LikeClasses>>> tables;
        auto add = [&](const TCollationWeights *table) {
            for (const auto &[known, classes] : tables)
                if (known == table)
                    return;
            tables.emplace_back(table, std::make_unique<LikeClasses>(table));
        };
        add(GeneralCollation);
        add(PhoneBookCollation);
        for (std::size_t i = 0; i < LanguageLocaleCount; ++i)
            add(LanguageLocales[i].Collation);
        return tables;
    }();
    const TCollationWeights *table = CollationOf(LocaleID);
    for (const auto &[known, classes] : all)
        if (known == table)
            return *classes;
    return *all.front().second;
}

// Locale 0 compares bytes; any other locale compares by class.
struct ByteOrder {
    bool Same(unsigned char a, unsigned char b) const { return a == b; }
    // The first position from t on that holds c, or nullptr.
    const unsigned char *Find(const unsigned char *t, unsigned char c) const {
        return reinterpret_cast<const unsigned char *>(std::strchr(reinterpret_cast<const char *>(t), c));
    }
};

struct ByClass {
    const LikeClasses &Classes;
    bool Same(unsigned char a, unsigned char b) const { return Classes.Class[a] == Classes.Class[b]; }
    const unsigned char *Find(const unsigned char *t, unsigned char c) const {
        const char *text = reinterpret_cast<const char *>(t);
        text += std::strcspn(text, Classes.Members[Classes.Class[c]].c_str());
        return *text == '\0' ? nullptr : reinterpret_cast<const unsigned char *>(text);
    }
};

// The usual single-star backtracking: on a mismatch, only the last "%" takes
// up one more character, which is enough because every other pattern unit
// takes exactly one. After a "%" the text skips ahead to the next place that
// can show the literal that follows it.
template <typename Order>
bool LikeMatch(const Order &order, const unsigned char *t, const unsigned char *p, unsigned char escape) {
    const unsigned char *starText = nullptr;    // where the last "%" run's text would resume
    const unsigned char *starPattern = nullptr; // the pattern unit after that "%" run
    int literal = -1;                           // the literal of that unit, -1 for none
    int literalLength = 0;                      // its length in the pattern
    // Moves the text to the first place from `from` on that shows the literal
    // and the pattern past it, both just after the literal; false for none.
    const auto seekLiteral = [&](const unsigned char *from) {
        t = order.Find(from, static_cast<unsigned char>(literal));
        if (t == nullptr)
            return false;
        starText = ++t;
        p = starPattern + literalLength;
        return true;
    };
    for (;;) {
        const unsigned char head = *p;
        if (head == '%' && escape != '%') {
            do
                ++p;
            while (*p == '%');
            if (*p == '\0')
                return true; // only "%" left: it takes whatever text is left
            starPattern = p;
            literal = -1;
            if (escape != '\0' && *p == escape) {
                if (p[1] != '\0') {
                    literal = p[1];
                    literalLength = 2;
                }
            } else if (*p != '_') {
                literal = *p;
                literalLength = 1;
            }
            if (literal < 0)
                starText = t;
            else if (!seekLiteral(t))
                return false;
            continue;
        }
        if (escape != '\0' && head == escape) {
            if (p[1] != '\0' && *t != '\0' && order.Same(*t, p[1])) {
                ++t;
                p += 2;
                continue;
            }
        } else if (head == '_') {
            if (*t != '\0') {
                ++t;
                ++p;
                continue;
            }
        } else if (head == '\0') {
            if (*t == '\0')
                return true;
        } else if (*t != '\0' && order.Same(*t, head)) {
            ++t;
            ++p;
            continue;
        }
        // Mismatch: the last "%" takes up one more character, if the text
        // has one left.
        if (starPattern == nullptr || *starText == '\0')
            return false;
        if (literal >= 0) {
            if (!seekLiteral(starText))
                return false;
        } else {
            t = ++starText;
            p = starPattern;
        }
    }
}

} // namespace

bool IsLikeMatch(std::int32_t LocaleID, const char *Text, const char *Pattern, char Escape) {
    const auto *t = reinterpret_cast<const unsigned char *>(Text);
    const auto *p = reinterpret_cast<const unsigned char *>(Pattern);
    const auto escape = static_cast<unsigned char>(Escape);
    if (LocaleID == 0)
        return LikeMatch(ByteOrder{}, t, p, escape);
    return LikeMatch(ByClass{ClassesOf(LocaleID)}, t, p, escape);
}

bool WildcardMatch(std::string_view Text, std::string_view Pattern, bool SQLStyle, bool CaseSensitive, char Escape) {
    const char star = SQLStyle ? '%' : '*';
    auto same = [&](char a, char b) {
        if (a == b)
            return true;
        return !CaseSensitive &&
               Cp1252UpperCase[static_cast<unsigned char>(a)] == Cp1252UpperCase[static_cast<unsigned char>(b)];
    };
    // The same backtracking as LIKE over string views. An escape before the
    // last pattern character does not escape; when the escape is the star
    // itself, a star can only stand last, and there it matches nothing, not
    // even the end of the text.
    std::size_t t = 0, p = 0;
    std::size_t starText = 0, starPattern = std::string_view::npos;
    int literal = -1; // the literal of the unit after the last star, -1 for none
    // The first position from `from` on where the text can show `literal`,
    // or npos.
    auto seek = [&](std::size_t from) {
        if (literal < 0 || from >= Text.size())
            return from;
        const char wanted = static_cast<char>(literal);
        if (CaseSensitive) {
            const void *found = std::memchr(Text.data() + from, wanted, Text.size() - from);
            return found == nullptr ? std::string_view::npos
                                    : static_cast<std::size_t>(static_cast<const char *>(found) - Text.data());
        }
        while (from < Text.size() && !same(wanted, Text[from]))
            ++from;
        return from < Text.size() ? from : std::string_view::npos;
    };
    for (;;) {
        if (p < Pattern.size()) {
            const char head = Pattern[p];
            const bool escaped = Escape != '\0' && head == Escape && p + 1 < Pattern.size();
            if (!escaped && head == star) {
                if (Escape == star)
                    return false;
                while (p < Pattern.size() && Pattern[p] == star)
                    ++p;
                if (p == Pattern.size())
                    return true;
                starPattern = p;
                if (Escape != '\0' && Pattern[p] == Escape && p + 1 < Pattern.size())
                    literal = static_cast<unsigned char>(Pattern[p + 1]);
                else
                    literal = SQLStyle && Pattern[p] == '_' ? -1 : static_cast<unsigned char>(Pattern[p]);
                starText = seek(t);
                if (starText == std::string_view::npos)
                    return false;
                t = starText;
                continue;
            }
            if (t < Text.size()) {
                if (escaped) {
                    if (same(Pattern[p + 1], Text[t])) {
                        ++t;
                        p += 2;
                        continue;
                    }
                } else if ((SQLStyle && head == '_') || same(head, Text[t])) {
                    ++t;
                    ++p;
                    continue;
                }
            }
        } else if (t == Text.size()) {
            return true;
        }
        if (starPattern == std::string_view::npos || starText >= Text.size())
            return false;
        starText = seek(starText + 1);
        if (starText == std::string_view::npos)
            return false;
        t = starText;
        p = starPattern;
    }
}

} // namespace engine
