// The field and index definitions a table component creates or alters a
// table from: the framework's definitions plus what the engine keeps per
// field (default, limits, description, character case, compression) and per
// index (descending fields, compression, key statistics).
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/tables/field_definition.h"
#include "engine/storage/tables/index_header.h"
#include "platform/db/collections.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"

namespace engine {

class TDUVUZOFieldDefs;

class TDUVUZOFieldDef : public db::TNamedItem {
public:
    explicit TDUVUZOFieldDef(TDUVUZOFieldDefs *Owner);
    // Checks (DataType, Size) first, then stores every value as given.
    TDUVUZOFieldDef(TDUVUZOFieldDefs *Owner, const std::string &Name, db::TFieldType DataType, int Size, bool Required,
                    const std::string &DefaultValue, const std::string &MinValue, const std::string &MaxValue,
                    const std::string &Description, TFieldCharCase CharCase, std::uint8_t Compression, int FieldNo);
    std::string ClassName() const override { return "TDUVUZOFieldDef"; }

    int FieldNo() const { return FFieldNo; }
    void SetFieldNo(int Value) { FFieldNo = Value; }
    int Size() const { return FSize; }
    // Stores, signals a change, then checks the size when type and size are set.
    void SetSize(int Value);
    db::TFieldType DataType() const { return FDataType; }
    // Stores, takes the type's default size and signals a change.
    void SetDataType(db::TFieldType Value);
    db::TFieldAttributes Attributes() const { return FAttributes; }
    void SetAttributes(db::TFieldAttributes Value);
    bool Required() const { return FAttributes.Contains(db::faRequired); }
    void SetRequired(bool Value);
    std::string DefaultValue, MinValue, MaxValue, Description;
    TFieldCharCase CharCase = fcNoChange;
    std::uint8_t Compression = 0;
    // The class the collection's dataset uses for DataType (the default one
    // without a dataset); nil in another collection or for a type without one.
    db::TFieldClass FieldClass() const;

    void Assign(const db::TPersistent &Source) override;
    // A field of the definition's class owned by Owner and bound to the
    // collection's dataset; FieldName, when given, names it.
    db::TField *CreateField(db::TComponent *Owner, db::TField *ParentField = nullptr, const std::string &FieldName = {},
                            bool CreateChildren = true) const;

protected:
    void AssignTo(db::TPersistent &Dest) const override;

private:
    int FFieldNo = 0;
    int FSize = 0;
    db::TFieldType FDataType = db::ftUnknown;
    db::TFieldAttributes FAttributes;
};

class TDUVUZOFieldDefs : public db::TDefCollection {
public:
    explicit TDUVUZOFieldDefs(db::TDataSet *AOwner = nullptr) : db::TDefCollection(AOwner) {}
    std::string ClassName() const override { return "TDUVUZOFieldDefs"; }
    TDUVUZOFieldDef *Items(int Index) const { return static_cast<TDUVUZOFieldDef *>(TCollection::Items(Index)); }
    TDUVUZOFieldDef *AddFieldDef() { return new TDUVUZOFieldDef(this); }
    TDUVUZOFieldDef *InsertFieldDef(int InsertPos);
    // An empty name raises "Field name missing"; a failure leaves no new item.
    TDUVUZOFieldDef *Add(const std::string &Name, db::TFieldType DataType, int Size = 0, bool Required = false,
                         const std::string &DefaultValue = {}, const std::string &MinValue = {},
                         const std::string &MaxValue = {}, const std::string &Description = {},
                         TFieldCharCase CharCase = fcNoChange, std::uint8_t Compression = 0);
    TDUVUZOFieldDef *Add(int FieldNo, const std::string &Name, db::TFieldType DataType, int Size = 0,
                         bool Required = false, const std::string &DefaultValue = {}, const std::string &MinValue = {},
                         const std::string &MaxValue = {}, const std::string &Description = {},
                         TFieldCharCase CharCase = fcNoChange, std::uint8_t Compression = 0);
    TDUVUZOFieldDef *Insert(int InsertPos, int FieldNo, const std::string &Name, db::TFieldType DataType, int Size = 0,
                            bool Required = false, const std::string &DefaultValue = {},
                            const std::string &MinValue = {}, const std::string &MaxValue = {},
                            const std::string &Description = {}, TFieldCharCase CharCase = fcNoChange,
                            std::uint8_t Compression = 0);
    // Raises "Field '%s' not found".
    TDUVUZOFieldDef *Find(const std::string &Name) const;
    // The collection's change notice stays reachable beside this overload.
    using db::TDefCollection::Update;
    // Brings the dataset's own field definitions' updated flag in step.
    void Update();

protected:
    db::TCollectionItem *NewItem() override { return AddFieldDef(); }
};

// A component definition from an engine field definition.
void AssignEngineFieldDefinition(TDUVUZOFieldDef &Def, const TFieldDefinition &Source);

class TDUVUZOIndexDefs;

class TDUVUZOIndexDef : public db::TNamedItem {
public:
    explicit TDUVUZOIndexDef(TDUVUZOIndexDefs *Owner);
    TDUVUZOIndexDef(TDUVUZOIndexDefs *Owner, const std::string &Name, const std::string &Fields,
                    db::TIndexOptions Options, const std::string &DescFields, TIndexCompression Compression,
                    bool NoKeyStats);
    std::string ClassName() const override { return "TDUVUZOIndexDef"; }
    std::string DisplayName() const override;

    // Empty for an expression index.
    std::string Fields() const;
    void SetFields(const std::string &Value);
    const std::string &DescFields() const { return FDescFields; }
    void SetDescFields(const std::string &Value);
    db::TIndexOptions Options() const { return FOptions; }
    void SetOptions(db::TIndexOptions Value);
    // The field list or the expression, whatever the options.
    const std::string &FieldExpression() const { return FFieldExpression; }
    TIndexCompression Compression = icNone;
    bool NoKeyStatistics = false;

    void Assign(const db::TPersistent &Source) override;

protected:
    void AssignTo(db::TPersistent &Dest) const override;

private:
    std::string FFieldExpression, FDescFields;
    db::TIndexOptions FOptions;
};

class TDUVUZOIndexDefs : public db::TDefCollection {
public:
    explicit TDUVUZOIndexDefs(db::TDataSet *AOwner = nullptr) : db::TDefCollection(AOwner) {}
    std::string ClassName() const override { return "TDUVUZOIndexDefs"; }
    TDUVUZOIndexDef *Items(int Index) const { return static_cast<TDUVUZOIndexDef *>(TCollection::Items(Index)); }
    TDUVUZOIndexDef *AddIndexDef() { return new TDUVUZOIndexDef(this); }
    // A name already there raises "Duplicate index name '%s'".
    TDUVUZOIndexDef *Add(const std::string &Name, const std::string &Fields, db::TIndexOptions Options,
                         const std::string &DescFields = {}, TIndexCompression Compression = icNone,
                         bool NoKeyStatistics = false);
    // Raises "Index '%s' not found".
    TDUVUZOIndexDef *Find(const std::string &Name) const;
    // Raises "No index for fields '%s'".
    TDUVUZOIndexDef *FindIndexForFields(const std::string &Fields);
    // The first ascending field index on exactly Fields, else the first whose
    // field list starts with them; nil when none.
    TDUVUZOIndexDef *GetIndexForFields(const std::string &Fields, bool CaseInsensitive);
    // The collection's change notice stays reachable beside this overload.
    using db::TDefCollection::Update;
    // Reads the definitions from the table component they belong to, when
    // there is one and they are out of date.
    void Update();

protected:
    db::TCollectionItem *NewItem() override { return AddIndexDef(); }
};

} // namespace engine
