// Field and index definitions of a dataset: what its fields are before any
// field object exists, and which indexes order it.
#pragma once

#include <string>

#include "platform/db/collections.h"
#include "platform/db/field_types.h"

namespace db {

// The constructor below needs only a pointer to the collection, which is defined after its item
// type.
class TFieldDefs;

// One field's description: number, type, size, precision and attributes. A new one has number 0,
// type ftUnknown and no attributes until it is filled in.
class TFieldDef : public TNamedItem {
public:
    explicit TFieldDef(TFieldDefs *Owner);
    std::string ClassName() const override { return "TFieldDef"; }

    int FieldNo() const { return FFieldNo; }
    // Stores the number without calling Changed, as SetPrecision and SetInternalCalcField also do.
    void SetFieldNo(int Value) { FFieldNo = Value; }
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType Value);
    int Size() const { return FSize; }
    void SetSize(int Value);
    int Precision() const { return FPrecision; }
    void SetPrecision(int Value) { FPrecision = Value; }
    TFieldAttributes Attributes() const { return FAttributes; }
    void SetAttributes(TFieldAttributes Value);
    // Not stored separately: it is the faRequired bit of the attributes, so SetAttributes can
    // change it too.
    bool Required() const { return FAttributes.Contains(faRequired); }
    void SetRequired(bool Value);
    bool InternalCalcField() const { return FInternalCalcField; }
    void SetInternalCalcField(bool Value) { FInternalCalcField = Value; }
    void Assign(const TPersistent &Source) override;

private:
    int FFieldNo = 0;
    TFieldType FDataType = ftUnknown;
    int FSize = 0;
    int FPrecision = 0;
    TFieldAttributes FAttributes;
    bool FInternalCalcField = false;
};

class TFieldDefs : public TDefCollection {
public:
    explicit TFieldDefs(TDataSet *ADataSet = nullptr) : TDefCollection(ADataSet) {}
    std::string ClassName() const override { return "TFieldDefs"; }
    // Gives a blank definition: no name check and no number, unlike Add.
    TFieldDef *AddFieldDef() { return new TFieldDef(this); }
    // Raises "Field name missing" for an empty name. The returned item is not handed over for the
    // caller to delete.
    TFieldDef *Add(const std::string &Name, TFieldType DataType, int Size = 0, bool Required = false);
    // The unchecked cast holds because this class creates nothing but TFieldDef items, here and in
    // NewItem.
    TFieldDef *Items(int Index) const { return static_cast<TFieldDef *>(TCollection::Items(Index)); }
    // The definition of that name; raises "Field '%s' not found".
    TFieldDef *Find(const std::string &Name) const;

protected:
    // Lets the base collection create items of the right class without knowing it.
    TCollectionItem *NewItem() override { return AddFieldDef(); }
};

class TIndexDefs;

// One index: its fields or its expression, its descending fields and its option set.
class TIndexDef : public TNamedItem {
public:
    explicit TIndexDef(TIndexDefs *Owner);
    std::string ClassName() const override { return "TIndexDef"; }
    std::string DisplayName() const override;

    const std::string &Fields() const { return FFields; }
    void SetFields(const std::string &Value);
    const std::string &DescFields() const { return FDescFields; }
    void SetDescFields(const std::string &Value);
    const std::string &Expression() const { return FExpression; }
    void SetExpression(const std::string &Value);
    TIndexOptions Options() const { return FOptions; }
    void SetOptions(TIndexOptions Value);
    void Assign(const TPersistent &Source) override;

private:
    // FExpression is an alternative to FFields when the index is filled by TIndexDefs::Add, which
    // sets just one of the two.
    std::string FFields, FDescFields, FExpression;
    TIndexOptions FOptions;
};

class TIndexDefs : public TDefCollection {
public:
    explicit TIndexDefs(TDataSet *ADataSet = nullptr) : TDefCollection(ADataSet) {}
    std::string ClassName() const override { return "TIndexDefs"; }
    // Makes an empty index definition without the duplicate name test that Add performs.
    TIndexDef *AddIndexDef() { return new TIndexDef(this); }
    // Raises "Duplicate index name '%s'" for a name already there.
    TIndexDef *Add(const std::string &Name, const std::string &Fields, TIndexOptions Options);
    // Relies, like the field collection, on NewItem and the add methods making only TIndexDef
    // items.
    TIndexDef *Items(int Index) const { return static_cast<TIndexDef *>(TCollection::Items(Index)); }
    // Raises "Index '%s' not found".
    TIndexDef *Find(const std::string &Name) const;

protected:
    TCollectionItem *NewItem() override { return AddIndexDef(); }
};

} // namespace db
