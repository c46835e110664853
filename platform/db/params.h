// Parameters of a query or stored routine: a named, typed value with a
// direction, in a collection found by name without regard to ASCII case.
#pragma once

#include <string>

#include "platform/db/collections.h"
#include "platform/db/field_types.h"
#include "platform/db/variant.h"

namespace db {

enum TParamType : std::uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParams;

// Type and value are kept side by side and may disagree: SetDataType does not touch FValue, and
// the As readers convert the value on each call. Reading a Null through AsInteger, for instance,
// raises, so test IsNull first.
class TParam : public TCollectionItem {
public:
    explicit TParam(TParams *Owner);
    std::string ClassName() const override { return "TParam"; }
    std::string DisplayName() const override { return FName; }

    const std::string &Name() const { return FName; }
    void SetName(const std::string &Value) { FName = Value; }
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType Value) { FDataType = Value; }
    TParamType ParamType() const { return FParamType; }
    void SetParamType(TParamType Value) { FParamType = Value; }
    int Size() const { return FSize; }
    void SetSize(int Value) { FSize = Value; }
    int Precision() const { return FPrecision; }
    void SetPrecision(int Value) { FPrecision = Value; }

    const Variant &Value() const { return FValue; }
    // Sets the value; an unknown data type takes the value's kind.
    void SetValue(const Variant &Value);
    // Also true for Unassigned, so a parameter that never got a value reads as null.
    bool IsNull() const { return FValue.IsClear(); }
    // Leaves the type and FBound alone: a parameter set to 5 and then cleared is still bound, now
    // to Null.
    void Clear() { FValue = Variant::Null(); }
    bool Bound() const { return FBound; }
    void SetBound(bool Value) { FBound = Value; }

    std::string AsString() const { return FValue.AsString(); }
    std::int32_t AsInteger() const { return FValue.AsInteger(); }
    double AsFloat() const { return FValue.AsDouble(); }
    rtl::Currency AsCurrency() const { return FValue.AsCurrency(); }
    bool AsBoolean() const { return FValue.AsBoolean(); }
    rtl::TDateTime AsDateTime() const { return FValue.AsDateTime(); }
    void SetAsString(const std::string &v);
    void SetAsInteger(std::int32_t v);
    void SetAsLargeInt(std::int64_t v);
    void SetAsFloat(double v);
    void SetAsCurrency(rtl::Currency v);
    void SetAsBoolean(bool v);
    void SetAsDate(rtl::TDateTime v);
    void SetAsDateTime(rtl::TDateTime v);
    void Assign(const TPersistent &Source) override;

private:
    // Common end of all the setters; takes the Variant by value so that it can be moved into
    // FValue.
    void Store(TFieldType type, Variant v);

    std::string FName;
    TFieldType FDataType = ftUnknown;
    TParamType FParamType = ptUnknown;
    int FSize = 0;
    int FPrecision = 0;
    Variant FValue;
    // Store sets it even for a Null value, which tells a parameter given Null from one given
    // nothing.
    bool FBound = false;
};

class TParams : public TCollection {
public:
    std::string ClassName() const override { return "TParams"; }
    // The unchecked cast relies on NewItem and CreateParam both making TParam objects; an item of
    // another class would break it.
    TParam *Items(int Index) const { return static_cast<TParam *>(TCollection::Items(Index)); }
    TParam *CreateParam(TFieldType DataType, const std::string &Name, TParamType ParamType);
    TParam *FindParam(const std::string &Name) const;
    // Raises "Parameter '%s' not found".
    TParam *ParamByName(const std::string &Name) const;

protected:
    // Unlike CreateParam, this leaves the name empty and the type and direction unknown.
    TCollectionItem *NewItem() override { return new TParam(this); }
};

} // namespace db
