// Fields: the typed view of one column of a dataset's current record. A
// field's data in a record buffer is the engine's stored form of its type
// (see DataSize), so a dataset over engine records copies bytes. Values that
// a type cannot hold raise ERangeError naming the field; nothing wraps.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/db/components.h"
#include "platform/db/field_types.h"
#include "platform/db/variant.h"

namespace db {

class TDataSet;

enum class TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc };
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

class TField : public TComponent {
public:
    using TFieldNotifyEvent = std::function<void(TField &)>;
    using TFieldGetTextEvent = std::function<void(TField &, std::string &Text, bool DisplayText)>;
    using TFieldSetTextEvent = std::function<void(TField &, const std::string &Text)>;

    TField(TComponent *AOwner, TFieldType ADataType);
    ~TField() override;
    std::string ClassName() const override { return "TField"; }

    // Structure.
    TFieldType DataType() const { return FDataType; }
    const std::string &FieldName() const { return FFieldName; }
    void SetFieldName(const std::string &Value);
    TFieldKind FieldKind() const { return FFieldKind; }
    void SetFieldKind(TFieldKind Value);
    bool Calculated() const { return FFieldKind == TFieldKind::fkCalculated; }
    bool Lookup() const { return FFieldKind == TFieldKind::fkLookup; }
    int FieldNo() const { return FFieldNo; }
    void SetFieldNo(int Value) { FFieldNo = Value; }
    int Size() const { return FSize; }
    virtual void SetSize(int Value);
    // Bytes of the stored form in a record buffer.
    virtual int DataSize() const = 0;
    // Where a calculated or lookup field keeps its data in the calculation area.
    int Offset() const { return FOffset; }
    void SetOffset(int Value) { FOffset = Value; }
    int Index() const;
    TDataSet *DataSet() const { return FDataSet; }
    // Adds the field to that dataset's fields (closed datasets only).
    void SetDataSet(TDataSet *Value);
    virtual bool IsBlob() const { return false; }

    // Presentation.
    std::string DisplayLabel() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
    void SetDisplayLabel(const std::string &Value);
    int DisplayWidth() const { return FDisplayWidth > 0 ? FDisplayWidth : DefaultWidth(); }
    void SetDisplayWidth(int Value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment Value);
    const std::string &EditMask() const { return FEditMask; }
    void SetEditMask(const std::string &Value) { FEditMask = Value; }
    const std::string &Origin() const { return FOrigin; }
    void SetOrigin(const std::string &Value) { FOrigin = Value; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    bool Required() const { return FRequired; }
    void SetRequired(bool Value) { FRequired = Value; }
    bool CanModify() const;

    // Lookup definition: KeyFields of this dataset match LookupKeyFields of
    // LookupDataSet, whose LookupResultField is the value.
    TDataSet *LookupDataSet() const { return FLookupDataSet; }
    void SetLookupDataSet(TDataSet *Value);
    std::string KeyFields, LookupKeyFields, LookupResultField;

    // Raw data: false when the field is null. Buffer holds DataSize bytes.
    bool GetData(void *Buffer) const;
    // Nil stores null. Runs OnValidate, stores, then the dataset calls Change.
    void SetData(const void *Buffer);

    // Values.
    bool IsNull() const;
    void Clear() { SetData(nullptr); }
    Variant Value() const;
    void SetValue(const Variant &Value);
    Variant OldValue() const;
    Variant NewValue() const;
    Variant CurValue() const;
    std::string AsString() const;
    void SetAsString(const std::string &v) { SetAsStringValue(v); }
    std::int32_t AsInteger() const;
    void SetAsInteger(std::int32_t v) { SetAsLargeInt(v); }
    std::int64_t AsLargeInt() const;
    virtual void SetAsLargeInt(std::int64_t v);
    double AsFloat() const;
    virtual void SetAsFloat(double v);
    rtl::Currency AsCurrency() const;
    virtual void SetAsCurrency(rtl::Currency v);
    bool AsBoolean() const;
    virtual void SetAsBoolean(bool v);
    rtl::TDateTime AsDateTime() const;
    virtual void SetAsDateTime(rtl::TDateTime v);
    TBytes AsBytes() const;
    virtual void SetAsBytes(const TBytes &v);

    // Texts: what a grid shows and what an editor edits.
    std::string DisplayText() const;
    std::string Text() const;
    void SetText(const std::string &Value);

    TFieldGetTextEvent OnGetText;
    TFieldSetTextEvent OnSetText;
    TFieldNotifyEvent OnValidate;
    TFieldNotifyEvent OnChange;

    // Called by the dataset after the field's data changed.
    void Change();
    // Raises the range error of this field for `value`.
    [[noreturn]] void RangeError(const std::string &value, const std::string &low, const std::string &high) const;

protected:
    virtual std::string GetAsString() const;
    virtual void SetAsStringValue(const std::string &v);
    virtual std::int64_t GetAsLargeInt() const;
    std::int32_t GetAsInteger() const;
    virtual double GetAsFloat() const;
    virtual rtl::Currency GetAsCurrency() const;
    virtual bool GetAsBoolean() const;
    virtual rtl::TDateTime GetAsDateTime() const;
    virtual TBytes GetAsBytes() const;
    virtual Variant GetAsVariant() const = 0;
    virtual void SetVarValue(const Variant &v);
    // The text form; DisplayText asks with Display true.
    virtual std::string GetText(bool /*Display*/) const { return AsString(); }
    virtual int DefaultWidth() const { return 10; }
    [[noreturn]] void AccessError(const char *typeName) const;
    // The dataset, or the "has no dataset" error.
    TDataSet &BoundDataSet() const;
    void Notification(TComponent *AComponent, TOperation Operation) override;
    void PropertyChanged(bool layoutChanged);

private:
    friend class TDataSet;
    Variant ValueInState(int state) const;

    TFieldType FDataType;
    std::string FFieldName, FDisplayLabel, FEditMask, FOrigin;
    TFieldKind FFieldKind = TFieldKind::fkData;
    int FFieldNo = 0, FSize = 0, FOffset = 0, FDisplayWidth = 0;
    TAlignment FAlignment = TAlignment::taLeftJustify;
    bool FVisible = true, FReadOnly = false, FRequired = false;
    TDataSet *FDataSet = nullptr;
    TDataSet *FLookupDataSet = nullptr;
    const void *FValidating = nullptr; // the new data while OnValidate runs
    bool FValidatingNull = false;
    // The data one read took, while the typed getter it feeds runs; see
    // ReadOnce.
    mutable const void *FHeld = nullptr;

    template <class T, class Get> T ReadOnce(T Null, Get Value) const;
};

// Text of the Windows-1252 bytes, zero-ended in Size + 1 bytes.
class TStringField : public TField {
public:
    explicit TStringField(TComponent *AOwner, TFieldType ADataType = ftString);
    std::string ClassName() const override { return "TStringField"; }
    int DataSize() const override { return Size() + 1; }
    // Fixed-length fields keep trailing blanks; others drop them on read.
    bool FixedChar() const { return FFixedChar; }
    void SetFixedChar(bool Value) { FFixedChar = Value; }
    bool Transliterate = true;

protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string &v) override;
    std::int64_t GetAsLargeInt() const override;
    double GetAsFloat() const override;
    bool GetAsBoolean() const override;
    rtl::TDateTime GetAsDateTime() const override;
    Variant GetAsVariant() const override { return Variant(GetAsString()); }
    int DefaultWidth() const override { return Size(); }

private:
    bool FFixedChar = false;
};

// Text in 16-bit units, zero-ended: characters outside Windows-1252 read as "?".
class TWideStringField : public TStringField {
public:
    explicit TWideStringField(TComponent *AOwner) : TStringField(AOwner, ftWideString) {}
    std::string ClassName() const override { return "TWideStringField"; }
    int DataSize() const override { return 2 * Size() + 2; }

protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string &v) override;
};

// A braced GUID text of 38 characters.
class TGuidField : public TStringField {
public:
    explicit TGuidField(TComponent *AOwner);
    std::string ClassName() const override { return "TGuidField"; }
    void SetSize(int Value) override;
};

// Numbers: right-aligned, with optional display and edit patterns.
class TNumericField : public TField {
public:
    TNumericField(TComponent *AOwner, TFieldType ADataType);
    std::string DisplayFormat, EditFormat;
};

// Whole numbers of a fixed width: SmallInt 16 bits, Integer and AutoInc 32,
// Word 16 unsigned, Largeint 64. MinValue/MaxValue narrow the range when set.
class TIntegerField : public TNumericField {
public:
    explicit TIntegerField(TComponent *AOwner, TFieldType ADataType = ftInteger);
    std::string ClassName() const override;
    int DataSize() const override;
    void SetAsLargeInt(std::int64_t v) override;
    void SetAsFloat(double v) override;
    void SetAsCurrency(rtl::Currency v) override;
    std::int64_t MinValue = 0, MaxValue = 0;

protected:
    std::int64_t GetAsLargeInt() const override;
    double GetAsFloat() const override { return static_cast<double>(GetAsLargeInt()); }
    rtl::Currency GetAsCurrency() const override { return rtl::Currency::FromInt(GetAsLargeInt()); }
    std::string GetAsString() const override { return std::to_string(GetAsLargeInt()); }
    void SetAsStringValue(const std::string &v) override;
    Variant GetAsVariant() const override;
    std::string GetText(bool Display) const override;

private:
    std::int64_t Low() const;
    std::int64_t High() const;
};

class TSmallintField : public TIntegerField {
public:
    explicit TSmallintField(TComponent *AOwner) : TIntegerField(AOwner, ftSmallint) {}
};
class TWordField : public TIntegerField {
public:
    explicit TWordField(TComponent *AOwner) : TIntegerField(AOwner, ftWord) {}
};
class TAutoIncField : public TIntegerField {
public:
    explicit TAutoIncField(TComponent *AOwner) : TIntegerField(AOwner, ftAutoInc) {}
};
class TLargeintField : public TIntegerField {
public:
    explicit TLargeintField(TComponent *AOwner) : TIntegerField(AOwner, ftLargeint) {}
};

// IEEE doubles; Currency fields hold the amount as a double too, as the
// engine's money sub-type does, and show it as money.
class TFloatField : public TNumericField {
public:
    explicit TFloatField(TComponent *AOwner, TFieldType ADataType = ftFloat);
    std::string ClassName() const override { return FCurrency ? "TCurrencyField" : "TFloatField"; }
    int DataSize() const override { return 8; }
    void SetAsFloat(double v) override;
    void SetAsLargeInt(std::int64_t v) override { SetAsFloat(static_cast<double>(v)); }
    void SetAsCurrency(rtl::Currency v) override { SetAsFloat(v.ToDouble()); }
    bool IsCurrency() const { return FCurrency; }
    void SetCurrency(bool Value) { FCurrency = Value; }
    int Precision = 15;

protected:
    double GetAsFloat() const override;
    std::int64_t GetAsLargeInt() const override;
    rtl::Currency GetAsCurrency() const override { return rtl::Currency::FromExtended(GetAsFloat()); }
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string &v) override;
    Variant GetAsVariant() const override { return Variant(GetAsFloat()); }
    std::string GetText(bool Display) const override;

private:
    bool FCurrency;
};

class TCurrencyField : public TFloatField {
public:
    explicit TCurrencyField(TComponent *AOwner) : TFloatField(AOwner, ftCurrency) {}
};

// The 34-byte decimal value; Size is the number of decimals (0 to 4 exact).
class TBCDField : public TNumericField {
public:
    explicit TBCDField(TComponent *AOwner);
    std::string ClassName() const override { return "TBCDField"; }
    int DataSize() const override { return 34; }
    void SetAsCurrency(rtl::Currency v) override;
    void SetAsFloat(double v) override;
    void SetAsLargeInt(std::int64_t v) override;
    bool IsCurrency = false;

protected:
    rtl::Currency GetAsCurrency() const override;
    double GetAsFloat() const override { return GetAsCurrency().ToDouble(); }
    std::int64_t GetAsLargeInt() const override { return Variant(GetAsCurrency()).AsInt64(); }
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string &v) override;
    Variant GetAsVariant() const override { return Variant(GetAsCurrency()); }
    std::string GetText(bool Display) const override;
};

// 16-bit 0 or 1; texts from DisplayValues "True;False".
class TBooleanField : public TField {
public:
    explicit TBooleanField(TComponent *AOwner);
    std::string ClassName() const override { return "TBooleanField"; }
    int DataSize() const override { return 2; }
    void SetAsBoolean(bool v) override;
    const std::string &DisplayValues() const { return FDisplayValues; }
    void SetDisplayValues(const std::string &Value);

protected:
    bool GetAsBoolean() const override;
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string &v) override;
    Variant GetAsVariant() const override { return Variant(GetAsBoolean()); }

private:
    std::string FDisplayValues = "True;False", FTrue = "True", FFalse = "False";
};

// Dates (day number from 0001-01-01), times (milliseconds of the day) and
// date-times (day number × 86,400,000 + milliseconds, as a double).
class TDateTimeField : public TField {
public:
    explicit TDateTimeField(TComponent *AOwner, TFieldType ADataType = ftDateTime);
    std::string ClassName() const override;
    int DataSize() const override { return DataType() == ftDateTime ? 8 : 4; }
    void SetAsDateTime(rtl::TDateTime v) override;
    std::string DisplayFormat;

protected:
    rtl::TDateTime GetAsDateTime() const override;
    double GetAsFloat() const override { return GetAsDateTime(); }
    std::string GetAsString() const override { return GetText(false); }
    void SetAsStringValue(const std::string &v) override;
    Variant GetAsVariant() const override { return Variant::FromDateTime(GetAsDateTime()); }
    std::string GetText(bool Display) const override;
    int DefaultWidth() const override { return DataType() == ftDateTime ? 18 : 10; }
};

class TDateField : public TDateTimeField {
public:
    explicit TDateField(TComponent *AOwner) : TDateTimeField(AOwner, ftDate) {}
};
class TTimeField : public TDateTimeField {
public:
    explicit TTimeField(TComponent *AOwner) : TDateTimeField(AOwner, ftTime) {}
};

// Raw bytes: Bytes holds Size bytes, VarBytes a 16-bit length and up to Size.
class TBytesField : public TField {
public:
    explicit TBytesField(TComponent *AOwner, TFieldType ADataType = ftBytes);
    std::string ClassName() const override { return DataType() == ftBytes ? "TBytesField" : "TVarBytesField"; }
    int DataSize() const override { return DataType() == ftBytes ? Size() : Size() + 2; }
    void SetAsBytes(const TBytes &v) override;

protected:
    TBytes GetAsBytes() const override;
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string &v) override;
    Variant GetAsVariant() const override { return Variant(GetAsBytes()); }
};

class TVarBytesField : public TBytesField {
public:
    explicit TVarBytesField(TComponent *AOwner) : TBytesField(AOwner, ftVarBytes) {}
};

// BLOBs: the dataset reads and writes them whole (TDataSet::GetBlobData).
class TBlobField : public TField {
public:
    explicit TBlobField(TComponent *AOwner, TFieldType ADataType = ftBlob);
    std::string ClassName() const override;
    int DataSize() const override { return 0; }
    bool IsBlob() const override { return true; }
    void SetAsBytes(const TBytes &v) override;
    std::string BlobText() const;

protected:
    TBytes GetAsBytes() const override;
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string &v) override;
    Variant GetAsVariant() const override;
    std::string GetText(bool Display) const override;
};

class TMemoField : public TBlobField {
public:
    explicit TMemoField(TComponent *AOwner) : TBlobField(AOwner, ftMemo) {}
};
class TGraphicField : public TBlobField {
public:
    explicit TGraphicField(TComponent *AOwner) : TBlobField(AOwner, ftGraphic) {}
};

// A field class: makes a field of a type, owned by AOwner.
using TFieldClass = TField *(*)(TComponent *AOwner, TFieldType DataType);
// The class a type gets by default; nil for types without one.
TFieldClass DefaultFieldClass(TFieldType DataType);
// A field of the type's default class; nil for types without one.
TField *CreateFieldOfType(TFieldType DataType, TComponent *AOwner);

} // namespace db
