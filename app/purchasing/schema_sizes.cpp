/*
 * Reads column sizes out of the schema scripts with a small line reader. The Take helpers consume
 * what they recognise from the front of a view, and ReadSizes chains them to follow which table is
 * open and to pick out its text columns. SchemaTextSizes keeps the result of one reading for the
 * whole run, and TextSize searches it. TablesOf uses the same reader on a given script, for the
 * table names only.
 */
#include "app/purchasing/schema_sizes.h"

#include <cctype>
#include <stdexcept>

#include "app/purchasing/company_schema.h"
#include "platform/rtl/ascii_text.h"

namespace app {

namespace {

std::string_view TrimLeft(std::string_view Text) {
    while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t'))
        Text.remove_prefix(1);
    return Text;
}

bool IsNameChar(char C) {
    // The cast matters: std::isalnum is undefined for a negative char, which a byte above 127 can
    // be.
    return std::isalnum(static_cast<unsigned char>(C)) || C == '_';
}

// A name at the start of Text, bare or in double quotes or brackets; the
// rest of the text after it goes back through Text.
std::string TakeName(std::string_view &Text) {
    if (!Text.empty() && (Text.front() == '"' || Text.front() == '[')) {
        const char close = Text.front() == '"' ? '"' : ']';
        const std::size_t end = Text.find(close, 1);
        // An unclosed quote yields an empty name and leaves Text untouched.
        if (end == std::string_view::npos)
            return {};
        std::string name(Text.substr(1, end - 1));
        Text.remove_prefix(end + 1);
        return name;
    }
    std::size_t length = 0;
    while (length < Text.size() && IsNameChar(Text[length]))
        ++length;
    std::string name(Text.substr(0, length));
    Text.remove_prefix(length);
    return name;
}

bool SameName(std::string_view A, std::string_view B) {
    return rtl::UpperAscii(A) == rtl::UpperAscii(B);
}

bool TakeWord(std::string_view &Text, std::string_view Word) {
    // The length is compared first, so a short line never matches. On a mismatch Text stays whole,
    // which lets the caller try another word on it.
    if (Text.size() < Word.size() || !SameName(Text.substr(0, Word.size()), Word))
        return false;
    Text.remove_prefix(Word.size());
    return true;
}

// The scripts hold one column per line: "CREATE TABLE <name> (" opens a
// table, "<column> VARCHAR(<n>)" or "<column> CHAR(<n>)" is a text column,
// and a line starting with ")" closes the table.
// Tables, when given, receives the names of the tables.
void ReadSizes(std::string_view Script, std::vector<TextColumnSize> &Sizes,
               std::vector<std::string> *Tables = nullptr) {
    // Holds the open table from line to line; empty means outside a table, where lines are
    // skipped.
    std::string table;
    while (!Script.empty()) {
        const std::size_t end = Script.find('\n');
        std::string_view line = TrimLeft(Script.substr(0, end));
        // The last line may have no newline. Adding 1 to npos would wrap to 0, remove nothing and
        // loop forever, so the whole rest is dropped instead.
        Script.remove_prefix(end == std::string_view::npos ? Script.size() : end + 1);
        if (TakeWord(line, "CREATE TABLE ")) {
            table = TakeName(line);
            if (Tables)
                Tables->push_back(table);
            continue;
        }
        if (!line.empty() && line.front() == ')')
            table.clear();
        if (table.empty())
            continue;
        std::string column = TakeName(line);
        line = TrimLeft(line);
        // Lines such as keys or numeric columns fail here and are passed over.
        if (column.empty() || !(TakeWord(line, "VARCHAR(") || TakeWord(line, "CHAR(")))
            continue;
        // For "VARCHAR(60)," the view now starts at "60),", so size goes from 0 to 6 to 60 and
        // stops at the bracket.
        int size = 0;
        while (!line.empty() && std::isdigit(static_cast<unsigned char>(line.front()))) {
            size = size * 10 + (line.front() - '0');
            line.remove_prefix(1);
        }
        Sizes.push_back({table, std::move(column), size});
    }
}

} // namespace

const std::vector<TextColumnSize> &SchemaTextSizes() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const std::vector<TextColumnSize> sizes = [] {
        std::vector<TextColumnSize> read;
        ReadSizes(CompanySchemaScript(), read);
        ReadSizes(LocalTablesScript(), read);
        return read;
    }();
    return sizes;
}

int TextSize(std::string_view Table, std::string_view Column) {
    // The first match wins, so the company script takes precedence over the local one for a column
    // named in both.
    for (const TextColumnSize &entry : SchemaTextSizes())
        if (SameName(entry.Table, Table) && SameName(entry.Column, Column))
            return entry.Size;
    throw std::out_of_range("no text column " + std::string(Table) + "." + std::string(Column) + " in the schema");
}

std::vector<std::string> TablesOf(std::string_view Script) {
    std::vector<TextColumnSize> sizes;
    std::vector<std::string> tables;
    ReadSizes(Script, sizes, &tables);
    return tables;
}

} // namespace app
