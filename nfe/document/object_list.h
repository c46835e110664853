// TDfxObjectList: the owning list behind every repeatable group of the
// documents. Items are held by unique ownership, so a reference handed out by
// `New` stays valid while the list grows; copying a list copies every item,
// so two documents never share one.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace nfe {

// An index outside a list.
class EListError : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

template <class T> class TDfxObjectList {
public:
    using value_type = T;

    TDfxObjectList() = default;
    TDfxObjectList(const TDfxObjectList &Source) { CopyItems(Source); }
    TDfxObjectList(TDfxObjectList &&) noexcept = default;
    // Copies into a new list first, so that a failed copy leaves this one
    // whole and a source nested in this list's own items is read intact.
    TDfxObjectList &operator=(const TDfxObjectList &Source) {
        if (this != &Source) {
            TDfxObjectList copia(Source);
            FItems.swap(copia.FItems);
        }
        return *this;
    }
    TDfxObjectList &operator=(TDfxObjectList &&) noexcept = default;
    ~TDfxObjectList() = default;

    // Appends a new item made by its constructor and returns it.
    T &New() {
        FItems.push_back(std::make_unique<T>());
        return *FItems.back();
    }
    T &Add() { return New(); }

    // Zero-based; an index outside the list raises EListError.
    T &GetItem(int Index) { return *FItems[CheckIndex(Index)]; }
    const T &GetItem(int Index) const { return *FItems[CheckIndex(Index)]; }
    T &operator[](int Index) { return GetItem(Index); }
    const T &operator[](int Index) const { return GetItem(Index); }

    int Count() const { return static_cast<int>(FItems.size()); }
    bool Empty() const { return FItems.empty(); }
    void Clear() { FItems.clear(); }
    void Delete(int Index) { FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(CheckIndex(Index))); }

    // Clears this list, then appends one copy of each source item, in order.
    void Assign(const TDfxObjectList &Source) { *this = Source; }

    // Iteration yields the items themselves, not their owners.
    template <class Owner, class Item> class Iterator {
    public:
        explicit Iterator(Owner it) : FIt(it) {}
        Item &operator*() const { return **FIt; }
        Item *operator->() const { return FIt->get(); }
        Iterator &operator++() {
            ++FIt;
            return *this;
        }
        bool operator==(const Iterator &o) const { return FIt == o.FIt; }

    private:
        Owner FIt;
    };
    using iterator = Iterator<typename std::vector<std::unique_ptr<T>>::iterator, T>;
    using const_iterator = Iterator<typename std::vector<std::unique_ptr<T>>::const_iterator, const T>;
    iterator begin() { return iterator(FItems.begin()); }
    iterator end() { return iterator(FItems.end()); }
    const_iterator begin() const { return const_iterator(FItems.begin()); }
    const_iterator end() const { return const_iterator(FItems.end()); }

private:
    std::size_t CheckIndex(int Index) const {
        if (Index < 0 || Index >= Count())
            throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
        return static_cast<std::size_t>(Index);
    }
    void CopyItems(const TDfxObjectList &Source) {
        FItems.reserve(Source.FItems.size());
        for (const auto &item : Source.FItems)
            FItems.push_back(std::make_unique<T>(*item));
    }

    std::vector<std::unique_ptr<T>> FItems;
};

// Gives a group its `Assign`: a copy of every property, the owned lists
// deeply. Groups are plain values, so the copy is their copy assignment.
template <class T> class TGrupoDFe {
public:
    void Assign(const T &Source) { static_cast<T &>(*this) = Source; }
};

} // namespace nfe
