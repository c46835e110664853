/*
 * Keeps the strings in one vector, FItems, and serves it as a plain list, a sorted list,
 * name/value pairs or a block of text. Ordering and matching go through the virtual
 * CompareStrings, so Sort, Find, IndexOf and IndexOfName agree on what counts as equal. While
 * FSorted is set, Add asks Find for the place, and the calls that could break the order (Put,
 * Insert, Exchange) throw. Loading runs from file to stream to SetText; saving runs the other way
 * through Text.
 */
#include "platform/rtl/string_list.h"

#include <algorithm>

#include "platform/rtl/case_map.h"

namespace rtl {

// The limit is exclusive, so a caller passes Count() to address an existing item and Count() + 1
// to also accept the position just past the end.
void TStringList::CheckIndex(int index, int limit) const {
    if (index < 0 || index >= limit)
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TStringList::CheckUnsorted() const {
    if (FSorted)
        throw EStringListError("Operation not allowed on sorted list");
}

const std::string &TStringList::Strings(int index) const {
    CheckIndex(index, Count());
    return FItems[index];
}

void TStringList::Put(int index, std::string_view value) {
    CheckUnsorted();
    CheckIndex(index, Count());
    FItems[index] = value;
}

int TStringList::Add(std::string_view value) {
    if (!FSorted) {
        FItems.emplace_back(value);
        return Count() - 1;
    }
    // Find leaves the insertion point in index whether or not it succeeds. With "a", "b", "b", "c"
    // and dupAccept, adding "b" gets index 1, steps past both equal items and inserts at 3.
    int index;
    if (Find(value, index)) {
        if (FDuplicates == TDuplicates::dupIgnore)
            return -1;
        if (FDuplicates == TDuplicates::dupError)
            throw EStringListError("String list does not allow duplicates");
        // Equal strings keep the order they were added in.
        while (index < Count() && CompareStrings(FItems[index], value) == 0)
            ++index;
    }
    FItems.emplace(FItems.begin() + index, value);
    return index;
}

void TStringList::Insert(int index, std::string_view value) {
    CheckUnsorted();
    // Index Count() is valid here and appends; on an empty list that is index 0.
    CheckIndex(index, Count() + 1);
    FItems.emplace(FItems.begin() + index, value);
}

void TStringList::Delete(int index) {
    CheckIndex(index, Count());
    FItems.erase(FItems.begin() + index);
}

void TStringList::Exchange(int a, int b) {
    CheckUnsorted();
    CheckIndex(a, Count());
    CheckIndex(b, Count());
    std::swap(FItems[a], FItems[b]);
}

int TStringList::IndexOf(std::string_view value) const {
    // Both branches give the first equal item: Find narrows down to it, and the scan meets it
    // first.
    if (FSorted) {
        int index;
        return Find(value, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (CompareStrings(FItems[i], value) == 0)
            return i;
    return -1;
}

// Turning sorting on orders the present items but removes no duplicates; turning it off leaves
// them in their current order. FSorted is already true while Sort runs.
void TStringList::SetSorted(bool sorted) {
    if (sorted && !FSorted) {
        FSorted = true;
        Sort();
    }
    FSorted = sorted;
}

void TStringList::SetCaseSensitive(bool value) {
    if (value == FCaseSensitive)
        return;
    // The case rule decides the order, so a sorted list must be sorted again at once, or the
    // binary search in Find would run over items in the wrong order.
    FCaseSensitive = value;
    if (FSorted)
        Sort();
}

// Items before lo compare below value and items after hi compare equal or above, so lo ends on the
// first item not below value. In "a", "b", "b", "c", searching "b" hits index 1, goes on left,
// rejects 0 and ends with 1. An empty list gives false and index 0. FSorted is not checked: the
// caller must know the items are in order.
bool TStringList::Find(std::string_view value, int &index) const {
    int lo = 0, hi = Count() - 1;
    bool found = false;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = CompareStrings(FItems[mid], value);
        if (c < 0) {
            lo = mid + 1;
        } else {
            // Keep going left: equal items may sit before this one (a list
            // sorted after it was filled can hold duplicates).
            hi = mid - 1;
            if (c == 0)
                found = true;
        }
    }
    index = lo;
    return found;
}

void TStringList::Sort() {
    // A stable sort leaves equal strings in their earlier order, which matches how Add places
    // accepted duplicates.
    std::stable_sort(FItems.begin(), FItems.end(),
                     [this](const std::string &a, const std::string &b) { return CompareStrings(a, b) < 0; });
}

int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
    if (FCaseSensitive)
        return a.compare(b);
    return CompareTextCp1252(a, b);
}

std::string TStringList::Names(int index) const {
    const std::string &line = Strings(index);
    // The first separator splits the line, so "a=b=c" has the name "a" and, in ValueFromIndex, the
    // value "b=c".
    const size_t at = line.find(NameValueSeparator);
    return at == std::string::npos ? std::string() : line.substr(0, at);
}

std::string TStringList::ValueFromIndex(int index) const {
    const std::string &line = Strings(index);
    const size_t at = line.find(NameValueSeparator);
    return at == std::string::npos ? std::string() : line.substr(at + 1);
}

// Scans from the start even on a sorted list, because Find compares whole lines and not just the
// part before the separator.
int TStringList::IndexOfName(std::string_view name) const {
    for (int i = 0; i < Count(); ++i) {
        const std::string &line = FItems[i];
        const size_t at = line.find(NameValueSeparator);
        if (at != std::string::npos && CompareStrings(std::string_view(line).substr(0, at), name) == 0)
            return i;
    }
    return -1;
}

std::string TStringList::Values(std::string_view name) const {
    const int index = IndexOfName(name);
    return index < 0 ? std::string() : ValueFromIndex(index);
}

void TStringList::SetValue(std::string_view name, std::string_view value) {
    const int index = IndexOfName(name);
    if (value.empty()) {
        if (index >= 0)
            Delete(index);
        return;
    }
    // The new line is built in full before the list changes, so name and value may be views into
    // the very item that is replaced.
    std::string line(name);
    line += NameValueSeparator;
    line += value;
    if (index < 0) {
        Add(line);
    } else if (FSorted) {
        // A new value can change where the line belongs, so on a sorted list it is taken out and
        // placed again by Add, under the duplicates rule.
        Delete(index);
        Add(line);
    } else {
        FItems[index] = line;
    }
}

std::string TStringList::Text() const {
    std::string out;
    for (const auto &line : FItems) {
        out += line;
        out += LineBreak;
    }
    return out;
}

// Splits into a local vector before Clear, so text may refer to the list's own storage. "a\r\n\nb"
// gives "a", an empty line and "b": the CR LF pair is skipped as one break and the second LF ends
// a line of its own.
void TStringList::SetText(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
    Clear();
    if (!FSorted) {
        FItems = std::move(lines);
        return;
    }
    // Going through Add puts each line in its place and applies the duplicates rule, so a sorted
    // list can end up with fewer lines than the text.
    for (const auto &line : lines)
        Add(line);
}

void TStringList::LoadFromStream(TStream &stream) {
    // Reads from the current position to the end, not the whole stream; a position past the end
    // counts as zero bytes.
    const int64_t size = stream.Size() - stream.Position();
    std::string bytes(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
    stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    SetText(bytes);
}

void TStringList::SaveToStream(TStream &stream) const {
    const std::string bytes = Text();
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TStringList::LoadFromFile(const std::string &file_name) {
    TFileStream file(file_name, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TStringList::SaveToFile(const std::string &file_name) const {
    TFileStream file(file_name, fmCreate);
    SaveToStream(file);
}

} // namespace rtl
