/*
 * Works out from an SQL text which single table it names and what order its ORDER BY clause asks
 * for, without a full parse. Both functions first cut the text into words with SqlWords, so a
 * keyword inside a string literal or a comment is not seen, and IsKeyword keeps quoted names from
 * passing as keywords. Separately, a caught exception is wrapped into the EUpdateError that a
 * provider reports.
 */
#include "platform/db/provider.h"

#include <cctype>

#include "platform/rtl/ascii_text.h"

namespace db {

namespace {

// The words of an SQL text: names (a quoted or bracketed name without its
// quotes), numbers and single punctuation marks; string literals and
// comments are left out.
struct SqlWord {
    std::string Text;
    bool Name = false;
    bool Quoted = false;
};

// Each branch moves i forward, and a comment, literal or quoted name left open runs to the end of
// the text without an error.
std::vector<SqlWord> SqlWords(std::string_view SQL) {
    std::vector<SqlWord> words;
    size_t i = 0;
    auto at = [&](size_t k) { return k < SQL.size() ? SQL[k] : '\0'; };
    while (i < SQL.size()) {
        const char c = SQL[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '-' && at(i + 1) == '-') {
            while (i < SQL.size() && SQL[i] != '\n')
                ++i;
        } else if (c == '/' && at(i + 1) == '*') {
            const size_t end = SQL.find("*/", i + 2);
            i = end == std::string_view::npos ? SQL.size() : end + 2;
        } else if (c == '\'') {
            // A literal, '' standing for a quote inside it.
            for (++i; i < SQL.size(); ++i)
                if (SQL[i] == '\'' && at(i + 1) != '\'')
                    break;
                else if (SQL[i] == '\'')
                    ++i;
            ++i;
        } else if (c == '"' || c == '[') {
            const char close = c == '"' ? '"' : ']';
            const size_t end = SQL.find(close, i + 1);
            const size_t stop = end == std::string_view::npos ? SQL.size() : end;
            words.push_back({std::string(SQL.substr(i + 1, stop - i - 1)), true, true});
            i = stop + 1;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.') {
            const size_t start = i;
            while (i < SQL.size() &&
                   (std::isalnum(static_cast<unsigned char>(SQL[i])) || SQL[i] == '_' || SQL[i] == '.'))
                ++i;
            // The dot belongs to the word, so dbo.Orders comes out as one name and 1.5 as one
            // number; numbers are marked as names too.
            words.push_back({std::string(SQL.substr(start, i - start)), true, false});
        } else {
            words.push_back({std::string(1, c), false, false});
            ++i;
        }
    }
    return words;
}

// Keyword must be passed in upper case, since only the word's side is folded.
bool IsKeyword(const SqlWord &Word, std::string_view Keyword) {
    return Word.Name && !Word.Quoted && rtl::UpperAscii(Word.Text) == Keyword;
}

} // namespace

std::string GetTableNameFromSQL(std::string_view SQL) {
    const std::vector<SqlWord> words = SqlWords(SQL);
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        if (!IsKeyword(words[i], "FROM") && !IsKeyword(words[i], "INTO") && !IsKeyword(words[i], "UPDATE"))
            continue;
        const SqlWord &name = words[i + 1];
        if (!name.Name)
            return {};
        // A second table (a list or a join) makes the text's table unclear.
        for (size_t k = i + 2; k < words.size(); ++k) {
            const SqlWord &word = words[k];
            if (word.Text == "," || IsKeyword(word, "JOIN"))
                return {};
            // Stopping here keeps later commas from counting as a second table: INSERT INTO T (A,
            // B) ends the scan at the bracket, UPDATE T SET A = 1, B = 2 ends it at SET, and both
            // give T.
            if (IsKeyword(word, "WHERE") || IsKeyword(word, "SET") || IsKeyword(word, "GROUP") ||
                IsKeyword(word, "ORDER") || IsKeyword(word, "VALUES") || IsKeyword(word, "SELECT") ||
                word.Text == "(" || word.Text == ";")
                break;
        }
        return name.Text;
    }
    return {};
}

std::optional<TIndexOrder> GetIndexForOrderBy(std::string_view SQL) {
    const std::vector<SqlWord> words = SqlWords(SQL);
    size_t i = 0;
    // Takes the first ORDER directly followed by BY, wherever it stands in the text.
    while (i + 1 < words.size() && !(IsKeyword(words[i], "ORDER") && IsKeyword(words[i + 1], "BY")))
        ++i;
    if (i + 1 >= words.size())
        return std::nullopt;
    TIndexOrder order;
    auto append = [](std::string &List, const std::string &Name) { List += (List.empty() ? "" : ";") + Name; };
    // ORDER BY Name DESC, Id gives Fields "Name;Id" and DescFields "Name". Without a comma after a
    // field the list ends.
    for (i += 2; i < words.size() && words[i].Name;) {
        const std::string field = words[i++].Text;
        append(order.Fields, field);
        if (i < words.size() && (IsKeyword(words[i], "DESC") || IsKeyword(words[i], "DESCENDING"))) {
            append(order.DescFields, field);
            ++i;
        } else if (i < words.size() && (IsKeyword(words[i], "ASC") || IsKeyword(words[i], "ASCENDING"))) {
            ++i;
        }
        if (i >= words.size() || words[i].Text != ",")
            break;
        ++i;
    }
    if (order.Fields.empty())
        return std::nullopt;
    return order;
}

EUpdateError IProviderSupport::PSGetUpdateException(const std::exception_ptr &E, const EUpdateError *Prev) {
    std::string message;
    try {
        // An exception_ptr yields its message only when rethrown. A null E, or an exception not
        // derived from std::exception, leaves the message empty; E itself still goes along as the
        // context.
        if (E)
            std::rethrow_exception(E);
    } catch (const std::exception &Error) {
        message = Error.what();
    } catch (...) {
    }
    return EUpdateError(message, E, 0, Prev ? Prev->ErrorCode() : 0);
}

} // namespace db
