// Text routines of the engine: padding and searching managed text, quoting
// text as an SQL literal, path and database-name handling, the
// zero-terminated operations behind the SQL text functions, and the
// character stepping and comparing that LIKE builds on.
//
// Lengths and positions count bytes; positions are 1-based. Every engine
// locale is a single-byte (Windows-1252) one, so a character is one byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// Managed text ---------------------------------------------------------------

std::string PadLeft(std::string_view Text, int Len, char Ch);
std::string PadRight(std::string_view Text, int Len, char Ch);
std::string RepeatString(std::string_view Text, int Count);
// Counts below 0 count as 0 and counts beyond the text as the whole text; a
// From below 1 counts as 1.
std::string LeftStr(std::string_view Text, int Count);
std::string RightStr(std::string_view Text, int Count);
std::string MidStr(std::string_view Text, int From, int Count);
// 0 when Sub does not occur (or is empty).
int PosStr(std::string_view Sub, std::string_view Text);
int LastPosStr(std::string_view Sub, std::string_view Text);
std::string RemoveLineBreaks(std::string_view Text);
// Every doubled Quote reduced to one, scanning from the end; a Quote that is
// neither '"' nor '\'' undoubles both kinds.
std::string UndoubleQuotes(char Quote, std::string_view Text);
// 'O''Neil'; a control character becomes '+#13+' between the pieces.
std::string QuotedSQLStr(std::string_view Text);

// Paths and names --------------------------------------------------------------
// Both "/" and "\" delimit folders (callers may use either); the operating
// system's delimiter is the one added. Trimming removes characters 0 to 32.

std::string ConvertSlashesToBackslashes(std::string_view Path); // to the system's delimiter
std::string IncludeTrailingBackslash(std::string_view Path);
std::string ExcludeTrailingBackslash(std::string_view Path);
std::string ExcludeLeadingBackslash(std::string_view Path);
std::string ExcludeTrailingBackslashes(std::string_view Path);
std::string ExcludeLeadingBackslashes(std::string_view Path);
std::string TrimBackslashes(std::string_view Path);
// A drive or folder delimiter makes Name a path; otherwise it names a database.
bool IsPathName(std::string_view Name);
// "Memory", in any case and between delimiters: the in-memory database.
bool IsMemoryDirectory(std::string_view Name);
// Ext includes its "."; an empty Ext removes any extension.
std::string RemoveFileExtension(std::string_view FileName, std::string_view Ext);
std::string SetFileExtension(std::string_view FileName, std::string_view OldExt, std::string_view NewExt);
std::string ExtractBaseFileName(std::string_view Path, std::string_view Ext);

// Zero-terminated text -------------------------------------------------------
// Dest buffers are the caller's, sized for the result and its zero byte.

void StrTrimLeadingChar(char *Text, char Ch);
void StrTrimTrailingChar(char *Text, char Ch);
void StrTrimChar(char *Text, char Ch);
// At most Count characters of Source (fewer at its end); Count < 0 copies none.
void StrLeft(const char *Source, int Count, char *Dest);
// The last Count characters; a Count beyond the length copies the whole text.
void StrRight(const char *Source, int Count, char *Dest);
// Count copies of Source; none for Count < 1.
void StrRepeat(const char *Source, int Count, char *Dest);
int StrPosition(const char *Sub, const char *Text);
// Non-overlapping occurrences; 0 for an empty Sub.
int StrOccurs(const char *Sub, const char *Text);
// Length of Text once every occurrence of Search is replaced.
int StrReplaceLength(const char *Search, const char *Replace, const char *Text);
// An empty Search, or one identical to Replace, copies Text.
void StrReplace(const char *Search, const char *Replace, const char *Text, char *Dest);

// Characters ------------------------------------------------------------------

// The next character's position; never past the terminating zero.
const char *NextCharPos(std::int32_t LocaleID, const char *P);
// -1, 0, 1: the characters at the two positions under the locale's
// case-sensitive collation (bytes for locale 0).
int LocaleCompareCharAt(std::int32_t LocaleID, const char *TextPos, const char *PatternPos);
int LocaleCompareChars(std::int32_t LocaleID, char A, char B);
// -1, 0, 1 by unsigned bytes (reversed when Descending); a null Left is greater.
int CompareBytes(const void *Left, const void *Right, int Count, bool Descending);

} // namespace engine
