// Pattern matching: LIKE for SQL and filters, and the wildcard matcher that
// the database server applies to user and address patterns.
#pragma once

#include <cstdint>
#include <string_view>

namespace engine {

// Text LIKE Pattern, both zero-terminated. "%" matches any run of characters
// (a run of "%" is one "%"), "_" exactly one, and Escape (0 for none) makes
// the next pattern character literal. Characters compare case-sensitively
// under the locale's collation (bytes for locale 0), so with a locale an
// accented letter matches its base letter.
bool IsLikeMatch(std::int32_t LocaleID, const char *Text, const char *Pattern, char Escape);

// Text against Pattern: "*" (or "%" when SQLStyle) matches any run, "_" one
// character when SQLStyle, Escape (0 for none) makes the next pattern
// character literal. "?" is never a wildcard. Case is ignored unless
// CaseSensitive.
bool WildcardMatch(std::string_view Text, std::string_view Pattern, bool SQLStyle, bool CaseSensitive, char Escape);

} // namespace engine
