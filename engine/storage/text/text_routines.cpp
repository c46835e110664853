/*
 * Works on text in two styles: functions over views that return a new string, and functions over
 * zero-terminated buffers that edit in place or write into the caller's Dest. Nothing is kept
 * between calls, so each result depends on the arguments plus the system's path delimiter and the
 * locale comparison. The path functions share one test for delimiters and one backward search, and
 * the file name functions build on these to tell a file's extension from a dot in a folder name.
 * For a replacement into a buffer, StrReplaceLength gives the length first, the caller provides
 * that plus one byte, and StrReplace then fills it.
 */
#include "engine/storage/text/text_routines.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/os/os_layer.h"
#include "engine/storage/text/locale_text.h"

#include "platform/rtl/ascii_text.h"

namespace engine {

namespace {

bool IsDelimiter(char ch) {
    return ch == '/' || ch == '\\';
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && LocaleCompareStr(0, a, b, true) == 0;
}

// Gives a 0-based index, unlike the 1-based public searches. The counter runs one ahead of the
// index so that the unsigned value can stop at 0 without wrapping. For "C:data.dat" the result is
// 1 with withDrive and npos without it.
std::size_t LastDelimiter(std::string_view text, bool withDrive) {
    for (std::size_t i = text.size(); i > 0; --i)
        if (IsDelimiter(text[i - 1]) || (withDrive && text[i - 1] == ':'))
            return i - 1;
    return std::string_view::npos;
}

} // namespace

// Len is the total width wanted, not the number of characters added: "7" padded to 3 with '0'
// gives "007". Text already that long comes back whole, never cut.
std::string PadLeft(std::string_view Text, int Len, char Ch) {
    std::string result;
    if (Len > static_cast<int>(Text.size()))
        result.assign(static_cast<std::size_t>(Len) - Text.size(), Ch);
    return result.append(Text);
}

std::string PadRight(std::string_view Text, int Len, char Ch) {
    std::string result(Text);
    if (Len > static_cast<int>(Text.size()))
        result.append(static_cast<std::size_t>(Len) - Text.size(), Ch);
    return result;
}

std::string RepeatString(std::string_view Text, int Count) {
    std::string result;
    if (Count <= 0)
        return result;
    result.reserve(Text.size() * static_cast<std::size_t>(Count));
    for (int i = 0; i < Count; ++i)
        result.append(Text);
    return result;
}

std::string LeftStr(std::string_view Text, int Count) {
    return std::string(Text.substr(0, static_cast<std::size_t>(std::max(Count, 0))));
}

std::string RightStr(std::string_view Text, int Count) {
    // Limiting the count to the text's size keeps the subtraction below from wrapping around.
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(Count, 0)), Text.size());
    return std::string(Text.substr(Text.size() - n));
}

std::string MidStr(std::string_view Text, int From, int Count) {
    const std::size_t start = static_cast<std::size_t>(std::max(From, 1) - 1);
    // This test must precede substr, which throws when the start lies beyond the end. With
    // "abcdef", From 3 and Count 2, start is 2 and the result is "cd".
    if (start >= Text.size() || Count <= 0)
        return {};
    return std::string(Text.substr(start, static_cast<std::size_t>(Count)));
}

int PosStr(std::string_view Sub, std::string_view Text) {
    // Without this test an empty Sub would be found at offset 0 and reported as position 1.
    if (Sub.empty())
        return 0;
    const auto at = Text.find(Sub);
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

int LastPosStr(std::string_view Sub, std::string_view Text) {
    if (Sub.empty())
        return 0;
    const auto at = Text.rfind(Sub);
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

std::string RemoveLineBreaks(std::string_view Text) {
    std::string result;
    for (char ch : Text)
        if (ch != '\r' && ch != '\n')
            result += ch;
    return result;
}

// Collects the characters back to front and reverses them at the end. Pairs form from the right,
// so a run of three quotes becomes two: the last two merge and the first stays. Two different
// quote characters side by side are not a pair, even when both kinds are undoubled.
std::string UndoubleQuotes(char Quote, std::string_view Text) {
    const bool both = Quote != '"' && Quote != '\'';
    auto isQuote = [&](char ch) { return both ? (ch == '"' || ch == '\'') : ch == Quote; };
    std::string reversed;
    for (std::size_t i = Text.size(); i > 0;) {
        const char ch = Text[i - 1];
        reversed += ch;
        i -= (isQuote(ch) && i >= 2 && Text[i - 2] == ch) ? 2 : 1;
    }
    return std::string(reversed.rbegin(), reversed.rend());
}

std::string QuotedSQLStr(std::string_view Text) {
    std::string result = "'";
    for (char ch : Text) {
        // Where char is signed, bytes from 128 up would be negative and pass the control character
        // test below, so the code is taken unsigned. A tab between a and b yields 'a'+#9+'b'.
        const auto code = static_cast<unsigned char>(ch);
        if (ch == '\'')
            result += "''";
        else if (code < 32)
            result += "'+#" + std::to_string(code) + "+'";
        else
            result += ch;
    }
    return result += "'";
}

std::string ConvertSlashesToBackslashes(std::string_view Path) {
    const char delimiter = PathDelimiter()[0];
    std::string result(Path);
    for (char &ch : result)
        if (IsDelimiter(ch))
            ch = delimiter;
    return result;
}

std::string IncludeTrailingBackslash(std::string_view Path) {
    std::string result(rtl::TrimControls(Path));
    // An empty path stays empty; adding a delimiter would turn it into the root folder.
    if (!result.empty() && !IsDelimiter(result.back()))
        result += PathDelimiter();
    return result;
}

std::string ExcludeTrailingBackslash(std::string_view Path) {
    std::string_view s = rtl::TrimControls(Path);
    // Removes one delimiter at most: "data//" becomes "data/".
    if (!s.empty() && IsDelimiter(s.back()))
        s.remove_suffix(1);
    return std::string(s);
}

std::string ExcludeLeadingBackslash(std::string_view Path) {
    std::string_view s = rtl::TrimControls(Path);
    if (!s.empty() && IsDelimiter(s.front()))
        s.remove_prefix(1);
    return std::string(s);
}

std::string ExcludeTrailingBackslashes(std::string_view Path) {
    std::string_view s = rtl::TrimControls(Path);
    while (!s.empty() && IsDelimiter(s.back()))
        s.remove_suffix(1);
    return std::string(s);
}

std::string ExcludeLeadingBackslashes(std::string_view Path) {
    std::string_view s = rtl::TrimControls(Path);
    while (!s.empty() && IsDelimiter(s.front()))
        s.remove_prefix(1);
    return std::string(s);
}

std::string TrimBackslashes(std::string_view Path) {
    return ExcludeLeadingBackslashes(ExcludeTrailingBackslashes(Path));
}

bool IsPathName(std::string_view Name) {
    return Name.find_first_of(":/\\") != std::string_view::npos;
}

bool IsMemoryDirectory(std::string_view Name) {
    return EqualIgnoringCase(TrimBackslashes(Name), "Memory");
}

std::string RemoveFileExtension(std::string_view FileName, std::string_view Ext) {
    const auto dot = FileName.rfind('.');
    const auto delimiter = LastDelimiter(FileName, false);
    // A dot before the last delimiter belongs to a folder: in "a.b/c" the dot is at 1 and the
    // delimiter at 3, so the name is returned unchanged.
    if (dot == std::string_view::npos || (delimiter != std::string_view::npos && dot < delimiter))
        return std::string(FileName);
    if (!Ext.empty() && !EqualIgnoringCase(FileName.substr(dot), Ext))
        return std::string(FileName);
    return std::string(FileName.substr(0, dot));
}

// Replaces the extension only when it matches OldExt, and otherwise appends NewExt: "t.bak" with
// ".dat" and ".idx" becomes "t.bak.idx". An empty OldExt never matches, since the part compared
// includes the dot.
std::string SetFileExtension(std::string_view FileName, std::string_view OldExt, std::string_view NewExt) {
    const std::string name(rtl::TrimControls(FileName));
    const auto dot = name.rfind('.');
    const auto delimiter = LastDelimiter(name, false);
    const bool hasExtension = dot != std::string::npos && (delimiter == std::string_view::npos || dot > delimiter);
    if (hasExtension && EqualIgnoringCase(std::string_view(name).substr(dot), OldExt))
        return name.substr(0, dot) + std::string(NewExt);
    return name + std::string(NewExt);
}

std::string ExtractBaseFileName(std::string_view Path, std::string_view Ext) {
    // The drive colon counts as a delimiter here, so "C:data.dat" with ".dat" gives "data".
    const auto delimiter = LastDelimiter(Path, true);
    const std::string_view name = delimiter == std::string_view::npos ? Path : Path.substr(delimiter + 1);
    return RemoveFileExtension(name, Ext);
}

void StrTrimLeadingChar(char *Text, char Ch) {
    std::size_t skip = 0;
    // The test for zero keeps the scan inside the text even when Ch is itself the zero character.
    while (Text[skip] != '\0' && Text[skip] == Ch)
        ++skip;
    // The ranges overlap, hence memmove; the extra byte carries the terminating zero along.
    if (skip > 0)
        std::memmove(Text, Text + skip, std::strlen(Text + skip) + 1);
}

void StrTrimTrailingChar(char *Text, char Ch) {
    std::size_t length = std::strlen(Text);
    while (length > 0 && Text[length - 1] == Ch)
        Text[--length] = '\0';
}

void StrTrimChar(char *Text, char Ch) {
    StrTrimTrailingChar(Text, Ch);
    StrTrimLeadingChar(Text, Ch);
}

void StrLeft(const char *Source, int Count, char *Dest) {
    // strnlen reads no more than Count bytes, so Source needs no zero byte within that range.
    const std::size_t n = ::strnlen(Source, static_cast<std::size_t>(std::max(Count, 0)));
    std::memmove(Dest, Source, n);
    Dest[n] = '\0';
}

void StrRight(const char *Source, int Count, char *Dest) {
    const std::size_t length = std::strlen(Source);
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(Count, 0)), length);
    std::memmove(Dest, Source + (length - n), n);
    Dest[n] = '\0';
}

// Source and Dest must not overlap, because the pieces are copied with memcpy.
void StrRepeat(const char *Source, int Count, char *Dest) {
    const std::size_t length = std::strlen(Source);
    for (int i = 0; i < Count; ++i, Dest += length)
        std::memcpy(Dest, Source, length);
    *Dest = '\0';
}

int StrPosition(const char *Sub, const char *Text) {
    if (*Sub == '\0' || *Text == '\0')
        return 0;
    const char *at = std::strstr(Text, Sub);
    return at == nullptr ? 0 : static_cast<int>(at - Text) + 1;
}

int StrOccurs(const char *Sub, const char *Text) {
    const std::size_t length = std::strlen(Sub);
    // An empty Sub would match at the same place forever, as the search advances by its length.
    if (length == 0)
        return 0;
    int count = 0;
    for (const char *at = std::strstr(Text, Sub); at != nullptr; at = std::strstr(at + length, Sub))
        ++count;
    return count;
}

int StrReplaceLength(const char *Search, const char *Replace, const char *Text) {
    const auto textLength = static_cast<int>(std::strlen(Text));
    if (*Search == '\0')
        return textLength;
    // The lengths are made signed because a shorter Replace gives a negative difference: removing
    // "-" from "a-b-c" is 5 + 2 * (0 - 1) = 3. The zero byte is not counted.
    return textLength +
           StrOccurs(Search, Text) * (static_cast<int>(std::strlen(Replace)) - static_cast<int>(std::strlen(Search)));
}

// When Replace is longer than Search, Dest must be separate from Text, or the output would
// overwrite input not yet read.
void StrReplace(const char *Search, const char *Replace, const char *Text, char *Dest) {
    const std::size_t searchLength = std::strlen(Search), replaceLength = std::strlen(Replace);
    if (searchLength == 0 || std::strcmp(Search, Replace) == 0) {
        std::memmove(Dest, Text, std::strlen(Text) + 1);
        return;
    }
    // The search resumes after the match in Text, so inserted text is never searched again and
    // replacing "a" with "aa" ends.
    for (const char *at; (at = std::strstr(Text, Search)) != nullptr; Text = at + searchLength) {
        const auto kept = static_cast<std::size_t>(at - Text);
        std::memmove(Dest, Text, kept);
        std::memcpy(Dest + kept, Replace, replaceLength);
        Dest += kept + replaceLength;
    }
    std::memmove(Dest, Text, std::strlen(Text) + 1);
}

const char *NextCharPos(std::int32_t, const char *P) {
    return *P == '\0' ? P : P + 1;
}

int LocaleCompareCharAt(std::int32_t LocaleID, const char *TextPos, const char *PatternPos) {
    return LocaleCompareChar(LocaleID, *TextPos, *PatternPos);
}

int LocaleCompareChars(std::int32_t LocaleID, char A, char B) {
    return LocaleCompareChar(LocaleID, A, B);
}

int CompareBytes(const void *Left, const void *Right, int Count, bool Descending) {
    // Decided before Descending is looked at, so a null Left gives 1 in both directions.
    if (Left == nullptr)
        return 1;
    // Compared as unsigned, byte 0x80 ranks above 0x7F whether or not the platform's char is
    // signed.
    const auto *l = static_cast<const unsigned char *>(Left);
    const auto *r = static_cast<const unsigned char *>(Right);
    for (int i = 0; i < Count; ++i) {
        if (l[i] != r[i]) {
            const int order = l[i] > r[i] ? 1 : -1;
            return Descending ? -order : order;
        }
    }
    return 0;
}

} // namespace engine
