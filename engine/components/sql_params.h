// The parameters of an SQL statement, a server procedure or a custom
// function: named values in a collection, where every parameter of one name
// shares the first one's value and type. The collection also cuts the next
// statement out of an SQL text (turning ":name" into "?"), and packs the
// values into the engine's definitions and value area and back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/remote/procedure_params.h"
#include "platform/db/collections.h"
#include "platform/db/field_types.h"
#include "platform/db/variant.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace rtl {
class TStream;
class TStringList;
} // namespace rtl

namespace db {
class TField;
class TParam;
class TParams;
} // namespace db

namespace engine {

class TDUVUZOParams;

// One call packs at most this many parameters, and their values (each with
// its presence byte) take at most MaxPackedValuesSize bytes: the engine's
// offsets and sizes are 16-bit.
inline constexpr int MaxPackedParams = 1023;
inline constexpr uint32_t MaxPackedValuesSize = 65535;
// A text longer than this travels as a memo BLOB.
inline constexpr size_t MaxPackedStringLength = 512;

class TDUVUZOParam : public db::TCollectionItem {
public:
    explicit TDUVUZOParam(TDUVUZOParams *Collection);
    std::string ClassName() const override { return "TDUVUZOParam"; }
    std::string DisplayName() const override;

    const std::string &Name() const { return FName; }
    void SetName(const std::string &Value);
    // Type and value are those of the first parameter of the same name.
    db::TFieldType DataType() const;
    // Clears the value.
    void SetDataType(db::TFieldType Value);
    const db::Variant &Value() const;
    // Bound when the value is assigned; a parameter of unknown type takes
    // the type of the value.
    void SetValue(const db::Variant &Value);
    bool Bound() const { return Ref().FBound; }
    void SetBound(bool Value) { Ref().FBound = Value; }
    bool IsNull() const;
    // Null and unassigned; the type stays.
    void Clear();

    // Getters: a null parameter reads as False, 0 or the empty text.
    bool AsBoolean() const;
    int32_t AsInteger() const;
    int32_t AsSmallInt() const { return AsInteger(); }
    int32_t AsWord() const { return AsInteger(); }
    int64_t AsLargeInt() const;
    double AsFloat() const;
    rtl::Currency AsCurrency() const;
    rtl::Currency AsBCD() const { return AsCurrency(); }
    rtl::TDateTime AsDateTime() const;
    rtl::TDateTime AsDate() const { return AsDateTime(); }
    rtl::TDateTime AsTime() const { return AsDateTime(); }
    std::string AsString() const;
    std::string AsMemo() const { return AsString(); }
    std::string AsBlob() const { return AsString(); }
    std::string Text() const { return AsString(); }
    // Setters set the type of their name first.
    void SetAsBoolean(bool Value);
    void SetAsInteger(int32_t Value);
    void SetAsSmallInt(int32_t Value);
    void SetAsWord(int32_t Value);
    void SetAsLargeInt(int64_t Value);
    void SetAsFloat(double Value);
    void SetAsCurrency(rtl::Currency Value);
    void SetAsBCD(rtl::Currency Value);
    void SetAsDate(rtl::TDateTime Value);
    void SetAsTime(rtl::TDateTime Value);
    void SetAsDateTime(rtl::TDateTime Value);
    void SetAsString(const std::string &Value);
    void SetAsMemo(const std::string &Value);
    void SetAsBlob(const std::string &Value);
    // The text, without changing the type.
    void SetText(const std::string &Value);

    // From another parameter of either kind or from a field.
    void Assign(const db::TPersistent &Source) override;
    void AssignStrings(const rtl::TStringList &Source) { SetAsMemo(StringsText(Source)); }
    void AssignField(const db::TField &Field);
    void AssignFieldValue(const db::TField &Field, const db::Variant &Value);

    // The bytes of the packed value. GetDataSize raises "Field '%s' is of an
    // unknown type" or "... of an unsupported type" for types that do not pack.
    uint32_t GetDataSize() const;
    // Writes the packed value; Buffer holds GetDataSize bytes.
    void GetData(uint8_t *Buffer) const;
    // Reads a packed value of Size bytes; nothing beyond them is read.
    void SetData(const uint8_t *Buffer, uint32_t Size);
    void SetBlobData(const uint8_t *Buffer, uint32_t Size);

    void LoadFromStream(rtl::TStream &Stream, db::TFieldType BlobType);
    void LoadFromFile(const std::string &FileName, db::TFieldType BlobType);
    void SaveToStream(rtl::TStream &Stream) const;
    void SaveToFile(const std::string &FileName) const;

    // To a field (its value) or a platform parameter.
    void AssignTo(db::TPersistent &Dest) const override;

private:
    friend class TDUVUZOParams;
    static std::string StringsText(const rtl::TStringList &Source);
    TDUVUZOParam &Ref() const;
    void SetTypedValue(db::TFieldType Type, const db::Variant &Value);

    mutable TDUVUZOParam *FParamRef = nullptr;
    db::Variant FData;
    bool FNull = true;
    std::string FName;
    db::TFieldType FDataType = db::ftUnknown;
    bool FBound = false;
};

// Where a statement scan stands: the 1-based position in the text and the
// line and column there. Start with {1, 1, 1}.
struct TSQLScanPosition {
    size_t Position = 1;
    uint32_t Line = 1;
    uint32_t Column = 1;
};

// One statement cut out of an SQL text: its text with "?" for each
// parameter, and the line and column where it starts.
struct TSQLStatementText {
    std::string Text;
    uint32_t Line = 1;
    uint32_t Column = 1;
};

class TDUVUZOParams : public db::TCollection {
public:
    explicit TDUVUZOParams(db::TComponent *Owner = nullptr) : FOwner(Owner) {}
    std::string ClassName() const override { return "TDUVUZOParams"; }
    db::TComponent *Owner() const { return FOwner; }
    TDUVUZOParam *Items(int Index) const { return static_cast<TDUVUZOParam *>(db::TCollection::Items(Index)); }

    // Compared without regard to case; nil when none.
    TDUVUZOParam *FindParam(const std::string &Value) const;
    // Raises "Parameter '%s' not found".
    TDUVUZOParam *ParamByName(const std::string &Value) const;
    TDUVUZOParam *CreateParam(db::TFieldType FldType, const std::string &ParamName);
    // Each parameter of Value hands its value to this collection's parameter
    // of the same name, when there is one.
    void AssignValues(const TDUVUZOParams &Value);
    void AssignValues(const db::TParams &Value);
    // Same count, and pairwise: value kind and value, name, type, null state
    // and Bound.
    bool IsEqual(const TDUVUZOParams &Value) const;
    void Assign(const db::TPersistent &Source) override;

    // Cuts the statement that starts at Scan.Position: comments, quoted and
    // bracketed runs are copied as they stand, ":name" becomes "?" (with a
    // parameter of that name when DoCreate, which clears the collection
    // first), and a ";" ends the statement. Scan moves past the ";" and the
    // blanks after it, to where the next statement starts.
    TSQLStatementText ParseSQL(const std::string &SQL, TSQLScanPosition &Scan, bool DoCreate);

    // The packed form: one definition per parameter, the value area with a
    // presence byte before each value, and the BLOB copies the area names.
    // Refuses more than MaxPackedParams parameters or values beyond
    // MaxPackedValuesSize bytes before anything is made; Packed is only
    // replaced when packing succeeds.
    void PackParams(TProcedureParams &Packed) const;
    // Replaces the parameters with those of a packed form (a server's reply
    // among others). An area or BLOB reference that does not lie in what
    // was received raises engine error 15002 and changes nothing.
    void LoadParams(const TProcedureParams &Packed);

    // To the platform's parameters: the same items.
    void AssignTo(db::TPersistent &Dest) const override;

protected:
    void Update(db::TCollectionItem *Item) override;
    db::TCollectionItem *NewItem() override { return new TDUVUZOParam(this); }

private:
    friend class TDUVUZOParam;
    void ForgetReferences();
    template <typename TSource> void CopyItems(const TSource &Source);
    template <typename TSource> void AssignNamed(const TSource &Value);
    db::TComponent *FOwner;
};

} // namespace engine
