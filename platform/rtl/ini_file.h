// TMemIniFile: an INI text held in memory, read from a file or from lines
// and saved back as text. The rules are few and fixed, because settings files
// and the NF-e services table rely on them:
// - sections and their keys keep the order in which they were read or added;
//   section and key names match without regard to ASCII letter case;
// - of two keys with the same name in one section, the first one is read and
//   written; the later ones stay in the text untouched;
// - a key line splits at its first "=" (service addresses carry "=" in their
//   query strings), and name and value lose their surrounding blanks;
// - a line whose first non-blank character is ";" is a comment; a ";" further
//   on belongs to the value;
// - a UTF-8 byte-order mark at the start is skipped; blank lines are
//   dropped; comments and other lines that are no key are kept where they
//   stand, so that saving loses nothing but blank lines;
// - a section, key or value that holds a CR or LF would write lines of its
//   own, so writing one is refused (EIniFileError) and changes nothing.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_list.h"

namespace rtl {

// A section, key or value that the INI text cannot hold.
class EIniFileError : public Exception {
public:
    using Exception::Exception;
};

class TMemIniFile {
public:
    TMemIniFile() = default;
    // Reads the file when it exists; a missing file gives an empty INI that
    // UpdateFile creates. A file that exists but cannot be read raises
    // EFOpenError.
    explicit TMemIniFile(std::string FileName);

    const std::string &FileName() const { return FFileName; }

    // Replaces the whole content.
    void SetStrings(const TStringList &Lines);
    void SetText(std::string_view Text);
    void Clear();
    // The content as lines: each section's header, its lines, then one blank
    // line; lines before the first section come first.
    void GetStrings(TStringList &Lines) const;
    std::string Text() const;
    // Writes Text() to FileName (CR LF line breaks) whole or not at all: a
    // new file, readable and writable by its owner only whatever the umask
    // (settings files hold passwords), takes the name of the old one.
    void UpdateFile() const;

    bool SectionExists(std::string_view Section) const;
    bool ValueExists(std::string_view Section, std::string_view Ident) const;
    // Section names, and a section's key names, in their order.
    void ReadSections(TStringList &Sections) const;
    void ReadSection(std::string_view Section, TStringList &Idents) const;

    std::string ReadString(std::string_view Section, std::string_view Ident, std::string_view Default) const;
    // The value of a key, or null when the section or the key is missing;
    // valid until the INI changes.
    const std::string *FindValue(std::string_view Section, std::string_view Ident) const;
    // Calls Visit(name, value) for each key of the section, in order (a
    // repeated name included); nothing for a missing section.
    template <class F> void ForEachValue(std::string_view Name, F Visit) const {
        if (const Section *s = Find(Name)) {
            for (const Line &line : s->Lines) {
                if (!line.Name.empty())
                    Visit(std::string_view(line.Name), line.Value);
            }
        }
    }
    // Adds the section and the key at their ends when they are missing.
    // Surrounding blanks (spaces and tabs) of the key and the value are
    // dropped, as reading drops them.
    void WriteString(std::string_view Section, std::string_view Ident, std::string_view Value);
    // A value that is not a decimal integer of the type's range reads as Default.
    long long ReadInteger(std::string_view Section, std::string_view Ident, long long Default) const;
    void WriteInteger(std::string_view Section, std::string_view Ident, long long Value);
    // Written as 1 and 0; any integer other than 0 reads as true.
    bool ReadBool(std::string_view Section, std::string_view Ident, bool Default) const;
    void WriteBool(std::string_view Section, std::string_view Ident, bool Value);

private:
    struct Line {
        std::string Name;  // empty for a line that is no key
        std::string Value; // the value, or the whole line when Name is empty
    };
    struct Section {
        std::string Name;
        std::vector<Line> Lines;
    };

    // One line of INI text, `First` when it is the first; `current` is the
    // section the line is in, null before the first.
    void AddLine(std::string_view Line, bool First, Section *&current);
    const Section *Find(std::string_view Name) const;
    Section &FindOrAdd(std::string_view Name);
    static const Line *FindKey(const Section &S, std::string_view Ident);

    std::string FFileName;
    std::vector<std::string> FPreamble; // lines before the first section
    std::vector<Section> FSections;
    std::unordered_map<std::string, size_t> FIndex; // upper-cased name -> section
};

} // namespace rtl
