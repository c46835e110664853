/*
 * Keeps strings, each with an attached value, in one vector and compares them under the list's
 * locale, ignoring case. Find and its two variants share one binary search and differ only in the
 * comparison they hand to it, so they need the vector to be in the order of the current locale.
 * That is why a change of locale sorts a sorted list again and why Insert at a chosen place is
 * refused there. IndexOf alone adapts: it scans an unsorted list from the front.
 */
#include "engine/storage/text/locale_string_list.h"

#include <algorithm>

#include "engine/storage/text/locale_text.h"

namespace engine {

TLocaleStringList::TLocaleStringList() = default;

void TLocaleStringList::SetLocaleID(int32_t Value) {
    if (Value == FLocaleID)
        return;
    FLocaleID = Value;
    if (FSorted)
        Sort();
}

void TLocaleStringList::SetSorted(bool Value) {
    if (Value == FSorted)
        return;
    // Sorting moves items but removes none, so equal strings already in the list stay whatever
    // FDuplicates says.
    if (Value)
        Sort();
    FSorted = Value;
}

void TLocaleStringList::CheckIndex(int Index) const {
    if (Index < 0 || Index >= Count())
        throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
}

const std::string &TLocaleStringList::Strings(int Index) const {
    CheckIndex(Index);
    return FItems[Index].String;
}

intptr_t TLocaleStringList::Objects(int Index) const {
    CheckIndex(Index);
    return FItems[Index].Object;
}

void TLocaleStringList::SetObject(int Index, intptr_t Object) {
    CheckIndex(Index);
    FItems[Index].Object = Object;
}

int TLocaleStringList::AddObject(std::string_view S, intptr_t Object) {
    int Index = Count();
    // A failed Find still sets Index to the place where S belongs. On an unsorted list Find is not
    // called, and Index stays at Count(), which appends.
    if (FSorted && Find(S, Index)) {
        // S and Object are both dropped here: the existing item keeps its own value.
        if (FDuplicates == dupIgnore)
            return Index;
        if (FDuplicates == dupError)
            throw EStringListError("String list does not allow duplicates");
        // Accepted: after the equal items already there.
        while (Index < Count() && LocaleCompareStr(FLocaleID, FItems[Index].String, S, true) == 0)
            ++Index;
    }
    FItems.insert(FItems.begin() + Index, TItem{std::string(S), Object});
    return Index;
}

void TLocaleStringList::Insert(int Index, std::string_view S, intptr_t Object) {
    if (FSorted)
        throw EStringListError("Operation not allowed on sorted list");
    if (Index < 0 || Index > Count())
        throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
    FItems.insert(FItems.begin() + Index, TItem{std::string(S), Object});
}

void TLocaleStringList::Delete(int Index) {
    CheckIndex(Index);
    FItems.erase(FItems.begin() + Index);
}

int TLocaleStringList::IndexOf(std::string_view S) const {
    if (FSorted) {
        int Index = 0;
        return Find(S, Index) ? Index : -1;
    }
    for (int I = 0; I < Count(); ++I)
        if (LocaleCompareStr(FLocaleID, FItems[I].String, S, true) == 0)
            return I;
    return -1;
}

// The binary search of all three finders: on success Index is the first
// matching item (the one found, unless duplicates are accepted), on failure
// the place where S would go.
template <typename Compare> bool TLocaleStringList::Search(int Start, int &Index, Compare CompareItem) const {
    // With a, b, b, c and duplicates accepted, a search for b hits Mid 1, sets Hi to 0 and goes on
    // to the left; a is smaller, so Lo becomes 1, the first b. Otherwise Lo = Mid with Hi = Mid -
    // 1 ends the loop at once on the hit.
    int Lo = std::max(Start, 0), Hi = Count() - 1;
    bool Found = false;
    while (Lo <= Hi) {
        const int Mid = Lo + (Hi - Lo) / 2;
        const int C = CompareItem(FItems[Mid].String);
        if (C < 0) {
            Lo = Mid + 1;
        } else {
            Hi = Mid - 1;
            if (C == 0) {
                Found = true;
                if (FDuplicates != dupAccept)
                    Lo = Mid;
            }
        }
    }
    Index = Lo;
    return Found;
}

bool TLocaleStringList::Find(std::string_view S, int &Index) const {
    return Search(0, Index, [&](const std::string &Item) { return LocaleCompareStr(FLocaleID, Item, S, true); });
}

// For the item "app*" Prefix is 3, so "apple" takes part as "app" and matches, while "ap" comes
// before the item.
bool TLocaleStringList::FindUsingPartials(std::string_view S, int &Index) const {
    return Search(0, Index, [&](const std::string &Item) {
        if (Item.empty() || Item.back() != '*')
            return LocaleCompareStr(FLocaleID, Item, S, true);
        // A lone "*" has no characters to compare and matches everything;
        // a length of 0 would compare the whole texts instead.
        const int Prefix = static_cast<int>(Item.size()) - 1;
        return Prefix == 0 ? 0 : LocaleCompareStr(FLocaleID, Item, S, true, Prefix);
    });
}

bool TLocaleStringList::FindPartial(std::string_view S, int &Index, int PartialLength) const {
    // Start takes a copy of Index before Search writes the result through the reference. A start
    // past the end finds nothing and comes back unchanged.
    return Search(Index, Index,
                  [&](const std::string &Item) { return LocaleCompareStr(FLocaleID, Item, S, true, PartialLength); });
}

void TLocaleStringList::Sort() {
    // Being stable, the sort keeps items that compare equal in their earlier order.
    std::stable_sort(FItems.begin(), FItems.end(), [this](const TItem &A, const TItem &B) {
        return LocaleCompareStr(FLocaleID, A.String, B.String, true) < 0;
    });
}

int LocaleListCompare(const TLocaleStringList &List, int Index1, int Index2) {
    return LocaleCompareStr(List.GetLocaleID(), List.Strings(Index1), List.Strings(Index2), true);
}

// Items are paired by position under the LocaleID given, not the lists' own locales; attached
// values do not count.
bool LocaleStringListsEqual(int32_t LocaleID, const TLocaleStringList *A, const TLocaleStringList *B) {
    if (A == nullptr || B == nullptr)
        return A == B;
    if (A->Count() != B->Count())
        return false;
    for (int I = 0; I < A->Count(); ++I)
        if (LocaleCompareStr(LocaleID, A->Strings(I), B->Strings(I), true) != 0)
            return false;
    return true;
}

} // namespace engine
