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
        : FText(text), FPattern(pattern), FStar(sqlStyle ? '%' : '*'), FSqlStyle(sqlStyle),
          FCaseSensitive(caseSensitive), FEscape(escape), FMemo((text.size() + 1) * (pattern.size() + 1), unknown) {}

    bool Match(std::size_t t, std::size_t p) {
        // Every (text, pattern) position is decided once, so a pattern with
        // many stars cannot take exponential time.
        signed char &known = FMemo[t * (FPattern.size() + 1) + p];
        if (known == unknown)
            known = Decide(t, p) ? 1 : 0;
        return known == 1;
    }

private:
    static constexpr signed char unknown = -1;

    bool Same(char a, char b) const {
        if (FCaseSensitive)
            return a == b;
        return LocaleUpperChar(0, static_cast<unsigned char>(a)) == LocaleUpperChar(0, static_cast<unsigned char>(b));
    }

    bool OnlyStars(std::size_t p) const {
        if (p >= FPattern.size() || FEscape == FStar)
            return false;
        return FPattern.find_first_not_of(FStar, p) == std::string_view::npos;
    }

    bool Decide(std::size_t t, std::size_t p) {
        if (OnlyStars(p))
            return true;
        if (t == FText.size())
            return p == FPattern.size();
        if (p == FPattern.size())
            return false;
        const char head = FPattern[p];
        if (FEscape != '\0' && head == FEscape && p + 1 < FPattern.size())
            return Same(FPattern[p + 1], FText[t]) && Match(t + 1, p + 2);
        if (head == FStar)
            return Match(t, p + 1) || Match(t + 1, p);
        if (FSqlStyle && head == '_')
            return Match(t + 1, p + 1);
        return Same(head, FText[t]) && Match(t + 1, p + 1);
    }

    std::string_view FText, FPattern;
    char FStar;
    bool FSqlStyle, FCaseSensitive;
    char FEscape;
    std::vector<signed char> FMemo;
};

} // namespace

bool WildcardMatch(std::string_view Text, std::string_view Pattern, bool SQLStyle, bool CaseSensitive, char Escape) {
    return WildcardMatcher(Text, Pattern, SQLStyle, CaseSensitive, Escape).Match(0, 0);
}

} // namespace engine
