// Collections: ordered lists of items that belong to them, with batched
// change notices (BeginUpdate/EndUpdate), and the named items and definition
// collections that field, index and parameter definitions build on.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/components.h"

namespace db {

class TCollection;
class TDataSet;

class TCollectionItem : public TPersistent {
public:
    explicit TCollectionItem(TCollection *ACollection);
    ~TCollectionItem() override;

    std::string ClassName() const override { return "TCollectionItem"; }
    TCollection *Collection() const { return FCollection; }
    int Index() const;
    void SetIndex(int Value);
    // What an editor shows: the class name unless a descendant knows better.
    virtual std::string DisplayName() const { return ClassName(); }

protected:
    // Tells the collection that this item (or, with AllItems, every item) changed.
    void Changed(bool AllItems);

private:
    friend class TCollection;
    TCollection *FCollection = nullptr;
};

class TCollection : public TPersistent {
public:
    TCollection() = default;
    ~TCollection() override;
    TCollection(const TCollection &) = delete;
    TCollection &operator=(const TCollection &) = delete;

    std::string ClassName() const override { return "TCollection"; }
    int Count() const { return static_cast<int>(FItems.size()); }
    TCollectionItem *Items(int Index) const;
    // Frees the item, whose destructor takes it out of the collection.
    void Delete(int Index);
    void Clear();
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }
    void Assign(const TPersistent &Source) override;

protected:
    // Called with the item that changed, or nil when several did, unless an
    // update is open; EndUpdate then calls it once with nil.
    virtual void Update(TCollectionItem *) {}
    // Makes a new item of the collection's kind (appended by its constructor).
    virtual TCollectionItem *NewItem() = 0;
    void Changed(TCollectionItem *Item);

private:
    friend class TCollectionItem;
    std::vector<TCollectionItem *> FItems;
    int FUpdateCount = 0;
    bool FClearing = false;
};

// Calls BeginUpdate now and EndUpdate on every way out; a nil collection
// (an item that belongs to none) makes it do nothing.
class TCollectionUpdate {
public:
    explicit TCollectionUpdate(TCollection &c) : TCollectionUpdate(&c) {}
    explicit TCollectionUpdate(TCollection *c) : FCollection(c) {
        if (c)
            c->BeginUpdate();
    }
    ~TCollectionUpdate() {
        if (FCollection)
            FCollection->EndUpdate();
    }
    TCollectionUpdate(const TCollectionUpdate &) = delete;
    TCollectionUpdate &operator=(const TCollectionUpdate &) = delete;

private:
    TCollection *FCollection;
};

class TNamedItem : public TCollectionItem {
public:
    using TCollectionItem::TCollectionItem;
    std::string ClassName() const override { return "TNamedItem"; }
    const std::string &Name() const { return FName; }
    void SetName(const std::string &Value);
    // An unnamed item shows what any collection item shows.
    std::string DisplayName() const override { return FName.empty() ? TCollectionItem::DisplayName() : FName; }

private:
    std::string FName;
};

// Definitions of a dataset (fields, indexes): named items found without
// regard to ASCII case, and an Updated flag the dataset keeps.
class TDefCollection : public TCollection {
public:
    explicit TDefCollection(TDataSet *ADataSet) : FDataSet(ADataSet) {}
    std::string ClassName() const override { return "TDefCollection"; }
    TDataSet *DataSet() const { return FDataSet; }
    TNamedItem *Find(const std::string &AName) const;
    int IndexOf(const std::string &AName) const;
    bool Updated() const { return FUpdated; }
    void SetUpdated(bool Value) { FUpdated = Value; }

protected:
    void Update(TCollectionItem *) override { FUpdated = false; }

private:
    TDataSet *FDataSet;
    bool FUpdated = false;
};

} // namespace db
