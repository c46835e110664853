#include "engine/storage/text/like_pattern.h"

#include <vector>

#include "engine/storage/text/locale_text.h"
#include "engine/storage/text/text_routines.h"

namespace engine {

namespace {

// The rest of the pattern is nothing but "%": it matches whatever text is
// left, none included. Compared as bytes: a locale may weigh other
// characters equal to "%".
bool RestIsOnlyPercent(const char *p, char escape) {
    if (*p != '%' || escape == '%')
        return false;
    while (*p == '%')
        ++p;
    return *p == '\0';
}

} // namespace

bool IsLikeMatch(std::int32_t LocaleID, const char *Text, const char *Pattern, char Escape) {
    const char *t = Text;
    const char *p = Pattern;
    const char *starText = nullptr;    // text position the last "%" took up
    const char *starPattern = nullptr; // pattern position just after that "%"
    while (!RestIsOnlyPercent(p, Escape)) {
        if (*t == '\0' && *p == '\0')
            return true;
        bool matched = false;
        if (*t != '\0' && *p != '\0') {
            if (Escape != '\0' && *p == Escape) {
                const char *literal = p + 1;
                if (*literal != '\0' && LocaleCompareCharAt(LocaleID, t, literal) == 0) {
                    t = NextCharPos(LocaleID, t);
                    p = NextCharPos(LocaleID, literal);
                    matched = true;
                }
            } else if (*p == '%') {
                while (*p == '%')
                    ++p; // a run of "%" is one "%"
                starText = t;
                starPattern = p;
                continue;
            } else if (*p == '_' || LocaleCompareCharAt(LocaleID, t, p) == 0) {
                t = NextCharPos(LocaleID, t);
                p = NextCharPos(LocaleID, p);
                matched = true;
            }
        } else if (*t != '\0' && *p == '\0') {
            matched = false;
        } else if (*p == '%' && !(Escape == '%')) {
            // Text is used up: a "%" may still take up nothing.
            while (*p == '%')
                ++p;
            starText = t;
            starPattern = p;
            continue;
        }
        if (matched)
            continue;
        // Mismatch: let the last "%" take up one more character. Once the
        // text it started from is used up there is nothing left to try.
        if (starPattern == nullptr || *starText == '\0')
            return false;
        starText = NextCharPos(LocaleID, starText);
        t = starText;
        p = starPattern;
    }
    return true;
}

namespace {

class WildcardMatcher {
public:
    WildcardMatcher(std::string_view text, std::string_view pattern, bool sqlStyle, bool caseSensitive, char escape)
        : text_(text), pattern_(pattern), star_(sqlStyle ? '%' : '*'), sqlStyle_(sqlStyle),
          caseSensitive_(caseSensitive), escape_(escape), memo_((text.size() + 1) * (pattern.size() + 1), kUnknown) {}

    bool Match(std::size_t t, std::size_t p) {
        // Every (text, pattern) position is decided once, so a pattern with
        // many stars cannot take exponential time.
        signed char &known = memo_[t * (pattern_.size() + 1) + p];
        if (known == kUnknown)
            known = Decide(t, p) ? 1 : 0;
        return known == 1;
    }

private:
    static constexpr signed char kUnknown = -1;

    bool Same(char a, char b) const {
        if (caseSensitive_)
            return a == b;
        return LocaleUpperChar(0, static_cast<unsigned char>(a)) == LocaleUpperChar(0, static_cast<unsigned char>(b));
    }

    bool OnlyStars(std::size_t p) const {
        if (p >= pattern_.size() || escape_ == star_)
            return false;
        return pattern_.find_first_not_of(star_, p) == std::string_view::npos;
    }

    bool Decide(std::size_t t, std::size_t p) {
        if (OnlyStars(p))
            return true;
        if (t == text_.size())
            return p == pattern_.size();
        if (p == pattern_.size())
            return false;
        const char head = pattern_[p];
        if (escape_ != '\0' && head == escape_ && p + 1 < pattern_.size())
            return Same(pattern_[p + 1], text_[t]) && Match(t + 1, p + 2);
        if (head == star_)
            return Match(t, p + 1) || Match(t + 1, p);
        if (sqlStyle_ && head == '_')
            return Match(t + 1, p + 1);
        return Same(head, text_[t]) && Match(t + 1, p + 1);
    }

    std::string_view text_, pattern_;
    char star_;
    bool sqlStyle_, caseSensitive_;
    char escape_;
    std::vector<signed char> memo_;
};

} // namespace

bool WildcardMatch(std::string_view Text, std::string_view Pattern, bool SQLStyle, bool CaseSensitive, char Escape) {
    return WildcardMatcher(Text, Pattern, SQLStyle, CaseSensitive, Escape).Match(0, 0);
}

} // namespace engine
