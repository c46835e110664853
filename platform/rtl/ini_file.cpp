/*
 * Keeps an INI text as an ordered list of sections, each an ordered list of lines, and answers
 * lookups from it. SetText and SetStrings feed AddLine, which files each line under the section
 * opened by the last header. Section lookups go through FIndex, which maps the upper-cased name to
 * a position in FSections, while keys are found by a linear scan. Writes change memory only, until
 * UpdateFile turns everything back into text and replaces the file.
 */
#include "platform/rtl/ini_file.h"

#include <charconv>
#include <filesystem>

#include "platform/rtl/ascii_text.h"
#include "platform/rtl/replace_file.h"

namespace rtl {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    return TrimWhere(s, IsBlank);
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (UpperAscii(a[i]) != UpperAscii(b[i]))
            return false;
    }
    return true;
}

} // namespace

TMemIniFile::TMemIniFile(std::string FileName) : FFileName(std::move(FileName)) {
    std::error_code ec;
    if (!FFileName.empty() && std::filesystem::exists(FFileName, ec)) {
        TStringList lines;
        lines.LoadFromFile(FFileName);
        SetStrings(lines);
    }
}

// FIndex holds positions in FSections, so the two have to be emptied together. FFileName stays,
// and UpdateFile still writes to the same file.
void TMemIniFile::Clear() {
    FPreamble.clear();
    FSections.clear();
    FIndex.clear();
}

void TMemIniFile::SetText(std::string_view Text) {
    // Split as TStringList::SetText splits (CR LF, LF or CR), without a copy
    // of every line: an NF-e's INI text holds tens of thousands.
    Clear();
    // Points into FSections, which may move its elements when a section is added; AddLine sets it
    // anew at each header, so it does not dangle.
    Section *current = nullptr;
    size_t start = 0;
    bool first = true;
    while (start < Text.size()) {
        size_t end = Text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = Text.size();
        AddLine(Text.substr(start, end - start), first, current);
        first = false;
        start = end + 1;
        // Takes CR LF as one break: in "a\r\nb" the CR is at 1, start becomes 2, finds the LF
        // there and moves on to 3.
        if (end < Text.size() && Text[end] == '\r' && start < Text.size() && Text[start] == '\n')
            ++start;
    }
}

void TMemIniFile::SetStrings(const TStringList &Lines) {
    Clear();
    Section *current = nullptr;
    for (int i = 0; i < Lines.Count(); ++i)
        AddLine(Lines[i], i == 0, current);
}

void TMemIniFile::AddLine(std::string_view line, bool First, Section *&current) {
    // Editors may put a UTF-8 byte-order mark before the first section.
    if (First && line.substr(0, 3) == "\xEF\xBB\xBF")
        line.remove_prefix(3);
    line = Trim(line);
    if (line.empty())
        return;
    if (line.front() == '[') {
        // Without a closing bracket the line falls through and is treated like any other: inside a
        // section, "[a=b" becomes the key "[a" with the value "b".
        size_t close = line.find(']');
        if (close != std::string_view::npos) {
            // A repeated header continues the section it names.
            current = &FindOrAdd(Trim(line.substr(1, close - 1)));
            return;
        }
    }
    // Even a "name=value" line lands here before the first header, so no lookup finds it, yet
    // GetStrings writes it back.
    if (!current) {
        FPreamble.emplace_back(line);
        return;
    }
    Line entry;
    size_t eq = line.find('=');
    // An empty Name marks a line that is no key, so "=x" has to be stored whole in Value. In
    // "url=a?b=c" eq is 3, which gives the name "url" and the value "a?b=c".
    if (line.front() != ';' && eq != std::string_view::npos && !Trim(line.substr(0, eq)).empty()) {
        entry.Name = Trim(line.substr(0, eq));
        entry.Value = Trim(line.substr(eq + 1));
    } else {
        entry.Value = line;
    }
    current->Lines.push_back(std::move(entry));
}

void TMemIniFile::GetStrings(TStringList &Lines) const {
    Lines.Clear();
    for (const auto &line : FPreamble)
        Lines.Add(line);
    for (const auto &section : FSections) {
        Lines.Add("[" + section.Name + "]");
        for (const auto &line : section.Lines)
            Lines.Add(line.Name.empty() ? line.Value : line.Name + "=" + line.Value);
        Lines.Add("");
    }
}

std::string TMemIniFile::Text() const {
    TStringList lines;
    GetStrings(lines);
    return lines.Text();
}

void TMemIniFile::UpdateFile() const {
    ReplaceFile(FFileName, Text(), 0600);
}

const TMemIniFile::Section *TMemIniFile::Find(std::string_view Name) const {
    auto it = FIndex.find(UpperAscii(Name));
    return it == FIndex.end() ? nullptr : &FSections[it->second];
}

TMemIniFile::Section &TMemIniFile::FindOrAdd(std::string_view Name) {
    // The size before the insertion is the position the new section will take. For a known name
    // emplace changes nothing and yields the old position, so the spelling of the first header is
    // kept.
    auto [it, added] = FIndex.emplace(UpperAscii(Name), FSections.size());
    if (added)
        FSections.push_back(Section{std::string(Name), {}});
    return FSections[it->second];
}

// Skips lines without a name, otherwise an empty Ident would match a comment. The first match ends
// the scan.
const TMemIniFile::Line *TMemIniFile::FindKey(const Section &S, std::string_view Ident) {
    for (const auto &line : S.Lines) {
        if (!line.Name.empty() && SameName(line.Name, Ident))
            return &line;
    }
    return nullptr;
}

bool TMemIniFile::SectionExists(std::string_view Section) const {
    return Find(Section) != nullptr;
}

bool TMemIniFile::ValueExists(std::string_view Section, std::string_view Ident) const {
    const auto *s = Find(Section);
    return s && FindKey(*s, Ident);
}

void TMemIniFile::ReadSections(TStringList &Sections) const {
    Sections.Clear();
    for (const auto &section : FSections)
        Sections.Add(section.Name);
}

void TMemIniFile::ReadSection(std::string_view Section, TStringList &Idents) const {
    Idents.Clear();
    if (const auto *s = Find(Section)) {
        for (const auto &line : s->Lines) {
            if (!line.Name.empty())
                Idents.Add(line.Name);
        }
    }
}

// Default applies only when the section or key is missing; a key with an empty value reads as
// empty text.
std::string TMemIniFile::ReadString(std::string_view Section, std::string_view Ident, std::string_view Default) const {
    const auto *s = Find(Section);
    const Line *line = s ? FindKey(*s, Ident) : nullptr;
    return std::string(line ? std::string_view(line->Value) : Default);
}

const std::string *TMemIniFile::FindValue(std::string_view Section, std::string_view Ident) const {
    const auto *s = Find(Section);
    const Line *line = s ? FindKey(*s, Ident) : nullptr;
    return line ? &line->Value : nullptr;
}

void TMemIniFile::WriteString(std::string_view Section, std::string_view Ident, std::string_view Value) {
    // Checks all three parts before FindOrAdd, which would otherwise leave a new empty section
    // behind when the exception is thrown.
    for (const std::string_view part : {Section, Ident, Value})
        if (part.find_first_of("\r\n") != std::string_view::npos)
            throw EIniFileError("Quebra de linha não pode ser gravada no INI: [" + std::string(Trim(Section)) + "] " +
                                std::string(Trim(Ident)));
    auto &s = FindOrAdd(Trim(Section));
    for (auto &line : s.Lines) {
        if (!line.Name.empty() && SameName(line.Name, Ident)) {
            line.Value = Trim(Value);
            return;
        }
    }
    s.Lines.push_back(Line{std::string(Trim(Ident)), std::string(Trim(Value))});
}

long long TMemIniFile::ReadInteger(std::string_view Section, std::string_view Ident, long long Default) const {
    std::string text = ReadString(Section, Ident, "");
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    long long value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text has to be consumed: "12x" stops at the x and gives Default, as do an empty
    // value and a number beyond the range of long long.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        return Default;
    return value;
}

void TMemIniFile::WriteInteger(std::string_view Section, std::string_view Ident, long long Value) {
    WriteString(Section, Ident, std::to_string(Value));
}

// A word such as "true" is no integer, so it gives Default.
bool TMemIniFile::ReadBool(std::string_view Section, std::string_view Ident, bool Default) const {
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TMemIniFile::WriteBool(std::string_view Section, std::string_view Ident, bool Value) {
    WriteString(Section, Ident, Value ? "1" : "0");
}

} // namespace rtl
