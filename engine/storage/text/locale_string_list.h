// A sorted string list whose order and look-ups follow a table locale,
// ignoring case: the engine's lists of full-text words (stop words, the words
// of a record, search words) and of names handled while creating, repairing
// and altering tables.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum TDuplicates { dupIgnore, dupAccept, dupError };

// Misuse of a string list: a duplicate refused, an insert into a sorted
// list, an index out of range.
class EStringListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TLocaleStringList {
public:
    // Sorted, duplicates ignored, locale 0.
    TLocaleStringList();
    virtual ~TLocaleStringList() = default;

    int32_t GetLocaleID() const { return FLocaleID; }
    // A sorted list is sorted again under the new locale.
    void SetLocaleID(int32_t Value);

    bool Sorted() const { return FSorted; }
    void SetSorted(bool Value);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }

    int Count() const { return static_cast<int>(FItems.size()); }
    const std::string &Strings(int Index) const;
    // A pointer-sized value the caller attaches to an item.
    intptr_t Objects(int Index) const;
    void SetObject(int Index, intptr_t Object);

    // The index of the new item; on a sorted list an item equal to an
    // existing one is ignored (its index is returned), refused or added
    // after the equal ones as Duplicates says.
    int Add(std::string_view S) { return AddObject(S, 0); }
    int AddObject(std::string_view S, intptr_t Object);
    // Only on an unsorted list.
    void Insert(int Index, std::string_view S, intptr_t Object = 0);
    void Delete(int Index);
    void Clear() { FItems.clear(); }
    // The first item equal to S, -1 when none.
    int IndexOf(std::string_view S) const;

    // Binary search over the whole list. Index is the first equal item, or
    // where S would be inserted.
    virtual bool Find(std::string_view S, int &Index) const;
    virtual void Sort();
    // As Find, but an item that ends in "*" matches every S that starts with
    // the characters before the "*".
    virtual bool FindUsingPartials(std::string_view S, int &Index) const;
    // Binary search from the given Index to the end, comparing at most
    // PartialLength characters (0: whole strings).
    virtual bool FindPartial(std::string_view S, int &Index, int PartialLength) const;

private:
    struct TItem {
        std::string String;
        intptr_t Object = 0;
    };
    template <typename Compare> bool Search(int Start, int &Index, Compare CompareItem) const;
    void CheckIndex(int Index) const;

    std::vector<TItem> FItems;
    int32_t FLocaleID = 0;
    bool FSorted = true;
    TDuplicates FDuplicates = dupIgnore;
};

// -1, 0 or 1: two items of a list under its locale, ignoring case.
int LocaleListCompare(const TLocaleStringList &List, int Index1, int Index2);

// Two absent lists are equal; one absent list is not. Otherwise the same
// count and every pair of items equal under LocaleID, ignoring case.
bool LocaleStringListsEqual(int32_t LocaleID, const TLocaleStringList *A, const TLocaleStringList *B);

} // namespace engine
