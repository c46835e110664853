/*
 * Keeps ordered lists of owned items where each item adds itself on construction and takes itself
 * out on destruction, so deleting an item is all it takes to drop it. Changes run from the item to
 * its collection and end in the virtual Update, which is held back while an update is open. Named
 * items also check for duplicates, but only when they sit in a definition collection.
 */
#include "platform/db/collections.h"

#include <algorithm>

#include "platform/db/database_error.h"
#include "platform/rtl/ascii_text.h"

namespace db {

TCollectionItem::TCollectionItem(TCollection *ACollection) : FCollection(ACollection) {
    if (FCollection) {
        FCollection->FItems.push_back(this);
        FCollection->Changed(nullptr);
    }
}

TCollectionItem::~TCollectionItem() {
    if (FCollection) {
        auto &items = FCollection->FItems;
        items.erase(std::remove(items.begin(), items.end(), this), items.end());
        // Clear and the collection's destructor set FClearing, so emptying a list does not send a
        // notice for each item.
        if (!FCollection->FClearing)
            FCollection->Changed(nullptr);
    }
}

int TCollectionItem::Index() const {
    if (!FCollection)
        return -1;
    const auto &items = FCollection->FItems;
    return static_cast<int>(std::find(items.begin(), items.end(), this) - items.begin());
}

void TCollectionItem::SetIndex(int Value) {
    const int current = Index();
    if (current < 0 || Value == current)
        return;
    auto &items = FCollection->FItems;
    Value = std::clamp(Value, 0, static_cast<int>(items.size()) - 1);
    items.erase(items.begin() + current);
    // Value is the final place, counted after the erase: moving A to 2 in A B C D leaves B C D,
    // then gives B C A D.
    items.insert(items.begin() + Value, this);
    Changed(true);
}

void TCollectionItem::Changed(bool AllItems) {
    if (FCollection)
        FCollection->Changed(AllItems ? nullptr : this);
}

TCollection::~TCollection() {
    FClearing = true;
    while (!FItems.empty())
        delete FItems.back();
}

TCollectionItem *TCollection::Items(int Index) const {
    if (Index < 0 || Index >= Count())
        DatabaseErrorFmt("List index out of bounds (%s)", {std::to_string(Index)});
    return FItems[static_cast<std::size_t>(Index)];
}

void TCollection::Delete(int Index) {
    delete Items(Index);
}

void TCollection::Clear() {
    if (FItems.empty())
        return;
    BeginUpdate();
    FClearing = true;
    while (!FItems.empty())
        delete FItems.back();
    FClearing = false;
    EndUpdate();
}

void TCollection::EndUpdate() {
    // Nested updates count down and the outermost one sends the notice; a call with no update open
    // does nothing.
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        Changed(nullptr);
}

void TCollection::Changed(TCollectionItem *Item) {
    if (FUpdateCount == 0)
        Update(Item);
}

void TCollection::Assign(const TPersistent &Source) {
    const auto *other = dynamic_cast<const TCollection *>(&Source);
    if (!other) {
        TPersistent::Assign(Source);
        return;
    }
    // Clear's own update nests in this one, so a single notice covers the clearing and the
    // copying, and it goes out even if an item's Assign throws.
    TCollectionUpdate update(*this);
    Clear();
    for (TCollectionItem *item : other->FItems)
        NewItem()->Assign(*item);
}

void TNamedItem::SetName(const std::string &Value) {
    if (Value == FName)
        return;
    if (auto *defs = dynamic_cast<TDefCollection *>(Collection()); defs && !Value.empty()) {
        TNamedItem *other = defs->Find(Value);
        // The search ignores ASCII case, so it can find this very item, as when id is renamed to
        // ID; that must stay allowed.
        if (other && other != this)
            DatabaseErrorFmt("Duplicate name '%s' in %s", {Value, defs->ClassName()});
    }
    FName = Value;
    Changed(false);
}

TNamedItem *TDefCollection::Find(const std::string &AName) const {
    const int i = IndexOf(AName);
    return i < 0 ? nullptr : static_cast<TNamedItem *>(Items(i));
}

int TDefCollection::IndexOf(const std::string &AName) const {
    const std::string key = rtl::UpperAscii(AName);
    for (int i = 0; i < Count(); ++i)
        if (rtl::UpperAscii(static_cast<TNamedItem *>(Items(i))->Name()) == key)
            return i;
    return -1;
}

} // namespace db
