// Comparison and case mapping of 8-bit (Windows-1252) text under a table
// locale. Every string comparison, sort and case change of the engine goes
// through these routines, and index order on disk depends on them, so they
// run from checked-in tables and never consult the machine's collation.
//
// Locale 0 is the engine's byte-order locale: it compares unsigned byte
// values. Every other locale compares linguistically: letters by their base
// letter, punctuation and symbols before digits and digits before letters;
// when case counts, case decides once the letters themselves are equal. The
// general order (the sixteen locales the engine has always had, and the
// languages without an order of their own) ignores accents (a = á = à = â =
// ã = ä, c = ç), reads æ, œ and ß as "ae", "oe" and "ss" and puts a
// lower-case letter first. A language with an order of its own (Swedish å,
// ä, ö after z; Spanish ñ after n; Danish upper case first) follows ICU's
// collation for it, one weight set per byte (letter pairs such as Danish
// "aa" are not read as one letter).
//
// A locale other than 0 that the locale table does not know compares like
// the general order; tables that name one are refused when opened.
//
// Texts end at their first zero byte or at the end of the view, whichever
// comes first. No routine raises.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

struct TCollationWeights;

// The weights a linguistic locale compares by: the German phone-book sort's,
// the table of a locale of ICU's languages, else the general order.
const TCollationWeights *CollationOf(int32_t Locale);

// The user's default locale, Portuguese (Brazil): it orders names of files,
// tables and locales wherever no table locale applies.
inline constexpr int32_t UserDefaultLocaleID = 1046;

// -1, 0 or 1: the two one-character texts A and B compared case-sensitively
// (locale 0: the byte values).
int LocaleCompareChar(int32_t Locale, char A, char B);

// -1, 0 or 1. MaxLen 0 (or less) compares both texts whole; otherwise each
// text takes part with at most MaxLen characters.
int LocaleCompareStr(int32_t Locale, std::string_view S1, std::string_view S2, bool CaseInsensitive, int MaxLen = 0);

// -1, 0 or 1: A and B compared case-insensitively in the user's locale.
int CompareShortText(std::string_view A, std::string_view B);

// Case mapping in place: a terminated text up to its zero byte, a string
// whole. Every locale maps the Windows-1252 letter pairs (a–z, à–þ except ÷
// and ×, š, œ, ž, ÿ); ß and µ have no single-byte upper case and stay.
void LocaleUpperCase(int32_t Locale, char *S);
void LocaleLowerCase(int32_t Locale, char *S);
void LocaleUpperCase(int32_t Locale, std::string &S);
void LocaleLowerCase(int32_t Locale, std::string &S);

// The one-byte forms of the case maps above.
unsigned char LocaleUpperChar(int32_t Locale, unsigned char C);
unsigned char LocaleLowerChar(int32_t Locale, unsigned char C);

} // namespace engine
