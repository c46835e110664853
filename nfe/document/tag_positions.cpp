/*
 * Turns a text into a sorted table of tag starts and answers name lookups from it by binary
 * search. Index stores a hash of each name with its position, and Find jumps to the first
 * candidate and confirms it against the text itself. The table keeps only a view of that text, so
 * Index must run before Find and again whenever the text changes.
 */
#include "nfe/document/tag_positions.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/ascii_text.h"

namespace nfe {

namespace {

// A slash does not end a name, so the end tag </prod> is indexed as "/prod".
bool EndsName(char c) {
    return c == ' ' || c == '<' || c == '>' || c == ':';
}

// The key of a name, its letters folded to upper case.
std::uint64_t NameKey(std::string_view name) {
    std::uint64_t h = 14695981039346656037ULL; // FNV-1a
    for (char c : name)
        h = (h ^ static_cast<unsigned char>(rtl::UpperAscii(c))) * 1099511628211ULL;
    return h;
}

} // namespace

void TagPositions::Index(std::string_view text) {
    FText = text;
    FMarks.clear();
    FMarks.reserve(text.size() / 16);
    const char *begin = text.data(), *end = begin + text.size();
    for (const char *p = begin; p < end;) {
        p = static_cast<const char *>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
        if (p == nullptr)
            break;
        const char *q = p + 1;
        while (q < end && !EndsName(*q))
            ++q;
        FMarks.push_back({NameKey(std::string_view(p + 1, static_cast<std::size_t>(q - p - 1))),
                          static_cast<std::size_t>(p - begin)});
        // Scanning resumes on the character that ended the name, since it may itself be a "<":
        // "<a<b" yields marks at 0 and 2.
        p = q;
    }
    std::sort(FMarks.begin(), FMarks.end(),
              [](const Mark &a, const Mark &b) { return a.Key != b.Key ? a.Key < b.Key : a.Pos < b.Pos; });
}

std::size_t TagPositions::Find(std::string_view name, std::string_view ends, std::size_t from, std::size_t limit,
                               bool exact) const {
    const std::uint64_t key = NameKey(name);
    // The order must be the one used by the sort in Index. With marks of one name at 10 and 80, a
    // search from 11 starts at 80.
    auto it = std::lower_bound(FMarks.begin(), FMarks.end(), Mark{key, from}, [](const Mark &a, const Mark &b) {
        return a.Key != b.Key ? a.Key < b.Key : a.Pos < b.Pos;
    });
    // Keys of other names may collide, and the same letters may differ in
    // case: each candidate is checked in the text, in the order of the text.
    std::size_t best[4] = {NotFound, NotFound, NotFound, NotFound};
    for (; it != FMarks.end() && it->Key == key; ++it) {
        const std::size_t nome = it->Pos + 1, fim = nome + name.size();
        // Positions rise within a key, so once one candidate ends too far, the later ones do too.
        if (fim >= FText.size() || fim >= limit)
            break;
        const std::size_t k = ends.find(FText[fim]);
        // An unlisted end character gives npos, which this bound also rejects. Only the first four
        // characters of ends can count.
        if (k >= std::size(best) || best[k] != NotFound)
            continue;
        bool igual = true;
        for (std::size_t i = 0; igual && i < name.size(); ++i)
            igual = exact ? FText[nome + i] == name[i] : rtl::UpperAscii(FText[nome + i]) == rtl::UpperAscii(name[i]);
        if (!igual)
            continue;
        // Nothing outranks the preferred end, so its first match settles the search. With ends ">
        // ", looking for "a" in "<a x><a>" returns 5, not 0.
        if (k == 0)
            return it->Pos;
        best[k] = it->Pos;
    }
    for (std::size_t b : best)
        if (b != NotFound)
            return b;
    return NotFound;
}

// A name such as "ds:Signature" is stored as just "ds", so Find could not match it.
bool TagPositions::Indexable(std::string_view name) {
    return !name.empty() && std::none_of(name.begin(), name.end(), EndsName);
}

} // namespace nfe
