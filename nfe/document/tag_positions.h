// Where every tag of a text starts, by its name. A reader that looks dozens
// of groups and fields up in one text (an invoice item, its product, its
// ICMS) searches this sorted table instead of scanning the text once or
// twice per lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace nfe {

class TagPositions {
public:
    static constexpr std::size_t NotFound = std::string_view::npos;

    // Indexes every "<" of `text`, which must outlive the lookups: the name
    // that follows it runs to the first blank, "<", ">" or ":".
    void Index(std::string_view text);

    // The position of the first "<" + `name` + end at or after `from` that
    // ends before `limit`, for the ends (">", a blank or ":") in `ends`, in
    // order of preference: the first with ends[0] wherever it is, else the
    // first with ends[1], and so on. The name is matched without regard to
    // ASCII case, or letter for letter when `exact`. NotFound when there is none.
    std::size_t Find(std::string_view name, std::string_view ends, std::size_t from = 0, std::size_t limit = NotFound,
                     bool exact = false) const;

    // Whether `name` can be found through the index: one that holds what
    // ends a name spans what the index keeps apart.
    static bool Indexable(std::string_view name);

private:
    // A "<" of the text, by a key of the name that follows it.
    struct Mark {
        std::uint64_t Key;
        std::size_t Pos;
    };

    std::string_view FText;
    std::vector<Mark> FMarks; // by key, then position
};

} // namespace nfe
