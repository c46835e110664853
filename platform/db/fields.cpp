/*
 * Converts between the raw bytes a dataset keeps for a field and typed values, text and variants.
 * A public read such as AsInteger goes through ReadOnce, which tests for null, holds the data and
 * runs the class's own getter. A write encodes the value into a buffer and passes it to SetData,
 * which runs OnValidate before the dataset stores it. BLOB fields exchange their data with the
 * dataset directly. TField's typed accessors raise an error unless a subclass replaces them, and
 * the functions at the end choose the class for a field type.
 */
#include "platform/db/fields.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/db/dataset.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/number_format.h"
#include "platform/rtl/stored_dates.h"

namespace db {

namespace {

// Copies the bytes instead of casting the pointer, because a char buffer need not be aligned for T
// and must not be read through a T pointer.
template <typename T> T Load(const char *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T> void Put(char *p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// A zeroed buffer for one field's data: on the stack when it is small, as
// most are, so that a read allocates nothing.
class TDataBuffer {
public:
    explicit TDataBuffer(std::size_t Size) {
        // A size of exactly 64 still fits the array; 65 goes to the heap. Both are filled with
        // zeros.
        if (Size > sizeof FSmall) {
            FLarge.assign(Size, '\0');
            FData = FLarge.data();
        }
    }
    // A copied FData would still point into the other object's FSmall, so copying is ruled out.
    TDataBuffer(const TDataBuffer &) = delete;
    TDataBuffer &operator=(const TDataBuffer &) = delete;
    char *Data() { return FData; }

private:
    char FSmall[64] = {};
    std::vector<char> FLarge;
    char *FData = FSmall;
};

} // namespace

// ---- TField ----

TField::TField(TComponent *AOwner, TFieldType ADataType) : TComponent(AOwner), FDataType(ADataType) {
    // Numbers line up on the right; other types keep the alignment the class starts with.
    if (ADataType == ftSmallint || ADataType == ftInteger || ADataType == ftWord || ADataType == ftAutoInc ||
        ADataType == ftLargeint || ADataType == ftFloat || ADataType == ftCurrency || ADataType == ftBCD)
        FAlignment = TAlignment::taRightJustify;
}

TField::~TField() {
    Destroying();
    // The lookup dataset must not keep a notification entry for a field that is going away, nor
    // the dataset a pointer to it in its field list.
    if (FLookupDataSet)
        RemoveFreeNotification(FLookupDataSet);
    if (FDataSet)
        FDataSet->RemoveField(this);
}

void TField::SetFieldName(const std::string &Value) {
    // Name, kind and size are fixed while the dataset is open; close it before changing them.
    if (FDataSet && FDataSet->Active())
        DatabaseError("Cannot perform this operation on an open dataset", FDataSet);
    FFieldName = Value;
}

void TField::SetFieldKind(TFieldKind Value) {
    if (FDataSet && FDataSet->Active())
        DatabaseError("Cannot perform this operation on an open dataset", FDataSet);
    FFieldKind = Value;
}

void TField::SetSize(int Value) {
    if (FDataSet && FDataSet->Active())
        DatabaseError("Cannot perform this operation on an open dataset", FDataSet);
    // Zero is accepted; only negative sizes are refused.
    if (Value < 0)
        DatabaseError("Invalid field size");
    FSize = Value;
}

// Searches the dataset's list on each call, so the cost grows with the number of fields. The
// result is -1 for a field with no dataset.
int TField::Index() const {
    if (!FDataSet)
        return -1;
    for (int i = 0; i < FDataSet->FieldCount(); ++i)
        if (FDataSet->Fields(i) == this)
            return i;
    return -1;
}

// Moves the field between datasets, or detaches it when Value is null. FDataSet is not assigned
// here: the change goes through RemoveField and AddField.
void TField::SetDataSet(TDataSet *Value) {
    if (Value == FDataSet)
        return;
    // Both sides must be closed. The error names the target dataset, or the present one when
    // detaching.
    if ((FDataSet && FDataSet->Active()) || (Value && Value->Active()))
        DatabaseError("Cannot perform this operation on an open dataset", Value ? Value : FDataSet);
    if (FDataSet)
        FDataSet->RemoveField(this);
    if (Value)
        Value->AddField(this);
}

void TField::PropertyChanged(bool layoutChanged) {
    // An event is sent only while the dataset is active; before that the new property is just
    // stored.
    if (FDataSet && FDataSet->Active())
        FDataSet->DataEvent(layoutChanged ? deLayoutChange : deDataSetChange);
}

void TField::SetDisplayLabel(const std::string &Value) {
    // A label equal to the field name is stored as empty, so it does not remain as a separate text
    // if the field is renamed later.
    FDisplayLabel = Value == FFieldName ? std::string() : Value;
    PropertyChanged(true);
}
void TField::SetDisplayWidth(int Value) {
    FDisplayWidth = Value;
    PropertyChanged(true);
}
void TField::SetAlignment(TAlignment Value) {
    FAlignment = Value;
    PropertyChanged(false);
}
void TField::SetVisible(bool Value) {
    FVisible = Value;
    PropertyChanged(true);
}

bool TField::CanModify() const {
    if (FReadOnly || !FDataSet)
        return false;
    // A data field follows its dataset. A lookup field cannot be modified, and the remaining kinds
    // can, whatever the dataset answers.
    return FFieldKind == TFieldKind::fkData ? FDataSet->CanModify() : FFieldKind != TFieldKind::fkLookup;
}

void TField::SetLookupDataSet(TDataSet *Value) {
    // The old registration goes first, so that setting the same dataset again ends with one
    // registration in place.
    if (FLookupDataSet)
        RemoveFreeNotification(FLookupDataSet);
    FLookupDataSet = Value;
    if (Value)
        FreeNotification(Value);
}

void TField::Notification(TComponent *AComponent, TOperation Operation) {
    // Without this the destructor and SetLookupDataSet would pass a pointer to a destroyed dataset
    // to RemoveFreeNotification.
    if (Operation == TOperation::opRemove && AComponent == FLookupDataSet)
        FLookupDataSet = nullptr;
}

// For operations that cannot work without a dataset: the caller gets a reference or an error
// naming the field, never null.
TDataSet &TField::BoundDataSet() const {
    if (!FDataSet)
        DatabaseErrorFmt("Field '%s' has no dataset", {FFieldName});
    return *FDataSet;
}

// Fetches the field's raw bytes and returns false for null, leaving the conversion to the caller.
// Buffer must have room for DataSize() bytes. The sources are tried in order: data held by
// ReadOnce, the value under validation, then the dataset.
bool TField::GetData(void *Buffer) const {
    // Held data is known not to be null, so the answer is true without a further test.
    if (FHeld) { // ReadOnce already read it
        std::memcpy(Buffer, FHeld, static_cast<std::size_t>(DataSize()));
        return true;
    }
    if (FValidating) { // OnValidate reads the value being set
        if (FValidatingNull)
            return false;
        std::memcpy(Buffer, FValidating, static_cast<std::size_t>(DataSize()));
        return true;
    }
    return BoundDataSet().GetFieldDataOf(this, Buffer);
}

void TField::SetData(const void *Buffer) {
    // Called for its error alone, so that FDataSet can be used freely below.
    BoundDataSet();
    if (OnValidate && FDataSet->State() != dsCalcFields) {
        // FValidating also marks that validation is running, so a null value needs some pointer
        // that is not null. The field's own address serves for that and is not read, because
        // GetData tests FValidatingNull first.
        FValidating = Buffer ? Buffer : this;
        FValidatingNull = Buffer == nullptr;
        // Runs when the block is left, also by an exception. If OnValidate throws, the marks are
        // cleared and the store below is not reached, so the old value stays.
        struct Reset {
            TField *f;
            ~Reset() {
                f->FValidating = nullptr;
                f->FValidatingNull = false;
            }
        } reset{this};
        OnValidate(*this);
    }
    FDataSet->SetFieldDataOf(this, Buffer);
}

void TField::Change() {
    if (OnChange)
        OnChange(*this);
}

bool TField::IsNull() const {
    // A BLOB has to be fetched to learn whether it is null, and the data is then dropped. With no
    // dataset it counts as null, while for other fields GetData raises an error.
    if (IsBlob()) {
        TBytes data;
        return !FDataSet || !FDataSet->GetBlobDataOf(this, data);
    }
    TDataBuffer scratch(static_cast<std::size_t>(DataSize()) + 1);
    return !GetData(scratch.Data());
}

// The null test and the value in one read from the dataset: the data is read
// once into a buffer of our own and held while Value runs, so that the typed
// getter's own GetData copies it instead of asking the dataset again. BLOBs
// keep their own null test.
template <class T, class Get> T TField::ReadOnce(T Null, Get Value) const {
    // The outer call owns the held data and will release it, so a nested call just runs its
    // getter.
    if (FHeld) // inside an outer read, which only holds data that is not null
        return Value();
    if (IsBlob())
        return IsNull() ? Null : Value();
    // FHeld will point into this buffer, so it has to outlive the call to Value. The extra byte
    // leaves a zero after the data.
    TDataBuffer buffer(static_cast<std::size_t>(DataSize()) + 1);
    // A null ends here with the caller's substitute, and the typed getter does not run.
    if (!GetData(buffer.Data()))
        return Null;
    FHeld = buffer.Data();
    // Clears FHeld even when the getter throws, for example from AccessError. Being declared after
    // the buffer, it is destroyed first, so FHeld does not point at a dead buffer.
    struct Release {
        const TField *f;
        ~Release() { f->FHeld = nullptr; }
    } release{this};
    return Value();
}

Variant TField::Value() const {
    // Here null stays visible as a Null variant. The typed reads below replace it by an empty or
    // zero value.
    return ReadOnce(Variant::Null(), [this] { return GetAsVariant(); });
}
std::string TField::AsString() const {
    return ReadOnce(std::string(), [this] { return GetAsString(); });
}
std::int32_t TField::AsInteger() const {
    // On a four-byte field the dataset is asked once; GetAsInteger then calls GetAsLargeInt, whose
    // GetData copies those four bytes from FHeld. A result of 0 can mean null or a stored 0, which
    // IsNull tells apart.
    return ReadOnce(std::int32_t{0}, [this] { return GetAsInteger(); });
}
std::int64_t TField::AsLargeInt() const {
    return ReadOnce(std::int64_t{0}, [this] { return GetAsLargeInt(); });
}
double TField::AsFloat() const {
    return ReadOnce(0.0, [this] { return GetAsFloat(); });
}
rtl::Currency TField::AsCurrency() const {
    return ReadOnce(rtl::Currency(), [this] { return GetAsCurrency(); });
}
bool TField::AsBoolean() const {
    return ReadOnce(false, [this] { return GetAsBoolean(); });
}
rtl::TDateTime TField::AsDateTime() const {
    return ReadOnce(rtl::TDateTime(0), [this] { return GetAsDateTime(); });
}
TBytes TField::AsBytes() const {
    return ReadOnce(TBytes(), [this] { return GetAsBytes(); });
}

void TField::SetValue(const Variant &Value) {
    // A cleared variant becomes a null field, so SetVarValue need not deal with one.
    if (Value.IsClear())
        Clear();
    else
        SetVarValue(Value);
}

// The variant's type, not the field's, picks the setter, and the field class then converts. A
// double of 2.5 given to an integer field goes to SetAsFloat and is stored as 3.
void TField::SetVarValue(const Variant &v) {
    switch (v.VarType()) {
    case TVarType::varSmallint:
    case TVarType::varInteger:
    case TVarType::varWord:
    case TVarType::varInt64:
        // All the integer types listed share one 64-bit route, and the field's own range check
        // decides whether the number fits.
        SetAsLargeInt(v.AsInt64());
        break;
    case TVarType::varDouble:
        SetAsFloat(v.AsDouble());
        break;
    case TVarType::varCurrency:
        SetAsCurrency(v.AsCurrency());
        break;
    case TVarType::varDate:
        SetAsDateTime(v.AsDateTime());
        break;
    case TVarType::varBoolean:
        SetAsBoolean(v.AsBoolean());
        break;
    case TVarType::varBytes:
        SetAsBytes(v.AsBytes());
        break;
    // Strings and types not listed go in as text and are parsed by the field class.
    default:
        SetAsString(v.AsString());
        break;
    }
}

Variant TField::ValueInState(int state) const {
    if (!FDataSet)
        return Variant::Null();
    // The guard is created with the requested state and lives until Value has produced its result.
    TTempState temp(*FDataSet, static_cast<TDataSetState>(state));
    return Value();
}
Variant TField::OldValue() const {
    return ValueInState(dsOldValue);
}
Variant TField::NewValue() const {
    return ValueInState(dsNewValue);
}
Variant TField::CurValue() const {
    return ValueInState(dsCurValue);
}

// The getters below end with this call and have no return statement, so it must leave by an
// exception.
void TField::AccessError(const char *typeName) const {
    DatabaseErrorFmt("Field '%s' cannot be used as %s", {DisplayLabel(), typeName});
}

// Low and high are texts, because each field class formats its own limits. The dataset's name goes
// with the error, or an empty string when the field has none.
void TField::RangeError(const std::string &value, const std::string &low, const std::string &high) const {
    throw ERangeError(
        FormatText("Value %s is out of range for field '%s' (%s to %s)", {value, DisplayLabel(), low, high}),
        FDataSet ? FDataSet->GetName() : std::string());
}

// From here on come the defaults for types a field cannot be used as. A subclass overrides those
// it supports.
std::string TField::GetAsString() const {
    AccessError("String");
}
void TField::SetAsStringValue(const std::string &) {
    AccessError("String");
}
std::int64_t TField::GetAsLargeInt() const {
    AccessError("Integer");
}
std::int32_t TField::GetAsInteger() const {
    const std::int64_t v = GetAsLargeInt();
    // Checked before the cast, which would otherwise change the number silently: 3000000000 would
    // become -1294967296.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        RangeError(std::to_string(v), std::to_string(std::numeric_limits<std::int32_t>::min()),
                   std::to_string(std::numeric_limits<std::int32_t>::max()));
    return static_cast<std::int32_t>(v);
}
void TField::SetAsLargeInt(std::int64_t) {
    AccessError("Integer");
}
double TField::GetAsFloat() const {
    AccessError("Float");
}
void TField::SetAsFloat(double) {
    AccessError("Float");
}
rtl::Currency TField::GetAsCurrency() const {
    AccessError("Currency");
}
void TField::SetAsCurrency(rtl::Currency) {
    AccessError("Currency");
}
bool TField::GetAsBoolean() const {
    AccessError("Boolean");
}
void TField::SetAsBoolean(bool) {
    AccessError("Boolean");
}
rtl::TDateTime TField::GetAsDateTime() const {
    AccessError("DateTime");
}
void TField::SetAsDateTime(rtl::TDateTime) {
    AccessError("DateTime");
}
TBytes TField::GetAsBytes() const {
    // Without an override of their own, bytes are the characters of the text, one byte each, in
    // both directions.
    const std::string s = GetAsString();
    return TBytes(s.begin(), s.end());
}
void TField::SetAsBytes(const TBytes &v) {
    SetAsStringValue(std::string(v.begin(), v.end()));
}

std::string TField::DisplayText() const {
    std::string text;
    // The handler comes before any null test, so it can supply text for a null field as well. It
    // takes a non-const field, hence the cast.
    if (OnGetText) {
        OnGetText(const_cast<TField &>(*this), text, true);
        return text;
    }
    return ReadOnce(std::string(), [this] { return GetText(true); });
}

std::string TField::Text() const {
    std::string text;
    if (OnGetText) {
        OnGetText(const_cast<TField &>(*this), text, false);
        return text;
    }
    // The counterpart of DisplayText for editing: false makes GetText prefer an edit format or the
    // full content.
    return ReadOnce(std::string(), [this] { return GetText(false); });
}

void TField::SetText(const std::string &Value) {
    if (OnSetText) {
        OnSetText(*this, Value);
        return;
    }
    // Empty input means null for numbers, dates and other types that have no empty value. String
    // and BLOB fields keep it as an empty text.
    if (Value.empty() && !IsBlob() && FDataType != ftString && FDataType != ftFixedChar && FDataType != ftWideString)
        Clear();
    else
        SetAsStringValue(Value);
}

// ---- TStringField ----

TStringField::TStringField(TComponent *AOwner, TFieldType ADataType) : TField(AOwner, ADataType) {
    // The size to start with; it can be changed until the dataset is opened.
    TField::SetSize(20);
    FFixedChar = ADataType == ftFixedChar;
}

std::string TStringField::GetAsString() const {
    TDataBuffer buf(static_cast<std::size_t>(DataSize()) + 1);
    if (!GetData(buf.Data()))
        return {};
    // The length is bounded by Size(), so text that fills the field needs no terminating zero.
    std::string s(buf.Data(), strnlen(buf.Data(), static_cast<std::size_t>(Size())));
    // Padding blanks are dropped from ordinary strings, so "AB  " reads as "AB"; a fixed-length
    // field returns them.
    if (!FFixedChar)
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
    return s;
}

void TStringField::SetAsStringValue(const std::string &v) {
    // Longer text is cut to the field's size, as the engine stores it.
    std::vector<char> buf(static_cast<std::size_t>(DataSize()), '\0');
    // With a size of 3, "ABCDE" is stored as "ABC". A shorter text is followed by the zeros
    // already in the buffer, which end it when it is read back.
    std::memcpy(buf.data(), v.data(), std::min(v.size(), static_cast<std::size_t>(Size())));
    SetData(buf.data());
}

std::int64_t TStringField::GetAsLargeInt() const {
    return rtl::StrToInt64(GetAsString());
}
double TStringField::GetAsFloat() const {
    return static_cast<double>(rtl::StrToFloat(GetAsString()));
}
bool TStringField::GetAsBoolean() const {
    const std::string s = rtl::UpperAscii(GetAsString());
    // Only the first letter counts, in either case: "yes" and "True" are true, while "1" and an
    // empty text are false.
    return !s.empty() && (s[0] == 'T' || s[0] == 'Y');
}
rtl::TDateTime TStringField::GetAsDateTime() const {
    return rtl::StrToDateTime(GetAsString());
}

std::string TWideStringField::GetAsString() const {
    std::vector<char> buf(static_cast<std::size_t>(DataSize()), '\0');
    if (!GetData(buf.data()))
        return {};
    std::string s;
    // Each character takes two bytes, so DataSize() must cover twice Size(). The text ends at a
    // zero unit or at the full size.
    for (int i = 0; i < Size(); ++i) {
        const auto unit = Load<std::uint16_t>(buf.data() + 2 * i);
        if (unit == 0)
            break;
        // The result is Windows-1252 text. A character with no place in that code page becomes a
        // question mark, so writing such a text back loses it.
        const int c = rtl::CodePointToCp1252(unit);
        s += c < 0 ? '?' : static_cast<char>(c);
    }
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

void TWideStringField::SetAsStringValue(const std::string &v) {
    std::vector<char> buf(static_cast<std::size_t>(DataSize()), '\0');
    // Each input byte gives one 16-bit unit: 0x80, the euro sign in Windows-1252, becomes 0x20AC.
    // The unsigned cast keeps bytes above 0x7F from turning negative. Text beyond Size() is cut.
    for (std::size_t i = 0; i < v.size() && i < static_cast<std::size_t>(Size()); ++i)
        Put(buf.data() + 2 * i, static_cast<std::uint16_t>(rtl::Cp1252ToCodePoint(static_cast<unsigned char>(v[i]))));
    SetData(buf.data());
}

TGuidField::TGuidField(TComponent *AOwner) : TStringField(AOwner, ftGuid) {
    // Replaces the 20 set by the TStringField constructor.
    TField::SetSize(38);
}

void TGuidField::SetSize(int Value) {
    // The size of this field is fixed; setting the same value again is allowed.
    if (Value != 38)
        DatabaseError("Invalid field size");
    TField::SetSize(Value);
}

// ---- numbers ----

TNumericField::TNumericField(TComponent *AOwner, TFieldType ADataType) : TField(AOwner, ADataType) {}

TIntegerField::TIntegerField(TComponent *AOwner, TFieldType ADataType) : TNumericField(AOwner, ADataType) {}

// One class serves several integer types, so the name reported follows the data type.
std::string TIntegerField::ClassName() const {
    switch (DataType()) {
    case ftSmallint:
        return "TSmallintField";
    case ftWord:
        return "TWordField";
    case ftAutoInc:
        return "TAutoIncField";
    case ftLargeint:
        return "TLargeintField";
    default:
        return "TIntegerField";
    }
}

// The number of bytes in the record. GetData copies this many, and the 8-byte buffers used below
// hold the widest type.
int TIntegerField::DataSize() const {
    switch (DataType()) {
    case ftSmallint:
    case ftWord:
        return 2;
    case ftLargeint:
        return 8;
    default:
        return 4;
    }
}

std::int64_t TIntegerField::Low() const {
    // Both limits at zero means that none were set and the type's own range applies. Once either
    // is set both count, so they should be set as a pair: 0 and 100 give exactly that range.
    if (MinValue != 0 || MaxValue != 0)
        return MinValue;
    switch (DataType()) {
    case ftSmallint:
        return std::numeric_limits<std::int16_t>::min();
    case ftWord:
        return 0;
    case ftLargeint:
        return std::numeric_limits<std::int64_t>::min();
    default:
        return std::numeric_limits<std::int32_t>::min();
    }
}

std::int64_t TIntegerField::High() const {
    if (MinValue != 0 || MaxValue != 0)
        return MaxValue;
    switch (DataType()) {
    case ftSmallint:
        return std::numeric_limits<std::int16_t>::max();
    case ftWord:
        return std::numeric_limits<std::uint16_t>::max();
    case ftLargeint:
        return std::numeric_limits<std::int64_t>::max();
    default:
        return std::numeric_limits<std::int32_t>::max();
    }
}

std::int64_t TIntegerField::GetAsLargeInt() const {
    char buf[8] = {};
    if (!GetData(buf))
        return 0;
    // The stored width and sign matter: the bytes FF FF are -1 in a Smallint field and 65535 in a
    // Word field.
    switch (DataType()) {
    case ftSmallint:
        return Load<std::int16_t>(buf);
    case ftWord:
        return Load<std::uint16_t>(buf);
    case ftLargeint:
        return Load<std::int64_t>(buf);
    default:
        return Load<std::int32_t>(buf);
    }
}

void TIntegerField::SetAsLargeInt(std::int64_t v) {
    // Every setter of this class ends here, so the limits are tested in one place, before the
    // value is narrowed.
    if (v < Low() || v > High())
        RangeError(std::to_string(v), std::to_string(Low()), std::to_string(High()));
    char buf[8] = {};
    switch (DataType()) {
    case ftSmallint:
        Put(buf, static_cast<std::int16_t>(v));
        break;
    case ftWord:
        Put(buf, static_cast<std::uint16_t>(v));
        break;
    case ftLargeint:
        Put(buf, v);
        break;
    default:
        Put(buf, static_cast<std::int32_t>(v));
        break;
    }
    SetData(buf);
}

void TIntegerField::SetAsFloat(double v) {
    // Halves are rounded away from zero: 2.5 gives 3 and -2.5 gives -3.
    const double r = std::round(v);
    // Beyond ±2^63 (and NaN) no integer field holds it.
    if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18))
        RangeError(rtl::FloatToStr(v), std::to_string(Low()), std::to_string(High()));
    SetAsLargeInt(static_cast<std::int64_t>(r));
}

void TIntegerField::SetAsCurrency(rtl::Currency v) {
    SetAsLargeInt(Variant(v).AsInt64());
}

void TIntegerField::SetAsStringValue(const std::string &v) {
    std::int64_t n;
    // Control characters around the number are tolerated, but the error message quotes the text as
    // it was given.
    if (!rtl::TryStrToInt64(std::string(rtl::TrimControls(v)), n))
        DatabaseErrorFmt("'%s' is not a valid integer value for field '%s'", {v, DisplayLabel()});
    SetAsLargeInt(n);
}

Variant TIntegerField::GetAsVariant() const {
    const std::int64_t v = GetAsLargeInt();
    // The variant gets the field's own width, so its type tells the caller what kind of integer it
    // came from.
    switch (DataType()) {
    case ftSmallint:
        return Variant(static_cast<std::int16_t>(v));
    case ftWord:
        return Variant(static_cast<std::uint16_t>(v));
    case ftLargeint:
        return Variant(v);
    default:
        return Variant(static_cast<std::int32_t>(v));
    }
}

std::string TIntegerField::GetText(bool Display) const {
    // An edit format is used only for editing and only when one is set. Otherwise DisplayFormat
    // serves both, so a pattern with thousands separators then appears in the edit text too.
    const std::string &pattern = Display || EditFormat.empty() ? DisplayFormat : EditFormat;
    if (pattern.empty())
        return std::to_string(GetAsLargeInt());
    return rtl::FormatFloat(pattern, static_cast<rtl::Extended>(GetAsLargeInt()));
}

TFloatField::TFloatField(TComponent *AOwner, TFieldType ADataType)
    : TNumericField(AOwner, ADataType), FCurrency(ADataType == ftCurrency) {}

double TFloatField::GetAsFloat() const {
    char buf[8] = {};
    return GetData(buf) ? Load<double>(buf) : 0;
}

std::int64_t TFloatField::GetAsLargeInt() const {
    // Rounding and range follow the variant's conversion, not SetAsFloat of the integer fields.
    return Variant(GetAsFloat()).AsInt64();
}

void TFloatField::SetAsFloat(double v) {
    // Infinities and NaN are refused, so any value stored through this setter is an ordinary
    // number.
    if (!std::isfinite(v))
        RangeError(rtl::FloatToStr(v), "-1.7E308", "1.7E308");
    char buf[8];
    Put(buf, v);
    SetData(buf);
}

std::string TFloatField::GetAsString() const {
    return rtl::FloatToStr(GetAsFloat());
}

void TFloatField::SetAsStringValue(const std::string &v) {
    double d;
    if (!rtl::TryStrToFloat(std::string(rtl::TrimControls(v)), d))
        DatabaseErrorFmt("'%s' is not a valid floating point value for field '%s'", {v, DisplayLabel()});
    SetAsFloat(d);
}

std::string TFloatField::GetText(bool Display) const {
    const std::string &pattern = Display || EditFormat.empty() ? DisplayFormat : EditFormat;
    if (!pattern.empty())
        return rtl::FormatFloat(pattern, GetAsFloat());
    // Money formatting applies only to display and only without a pattern: 1234.5 shows as
    // 1,234.50 but is edited as 1234.5, which can be parsed again.
    if (FCurrency && Display)
        return rtl::FormatCurr("#,##0.00", rtl::Currency::FromExtended(GetAsFloat()));
    return rtl::FloatToStr(GetAsFloat());
}

TBCDField::TBCDField(TComponent *AOwner) : TNumericField(AOwner, ftBCD) {
    // The size the field starts with, in place of the base class's default.
    TField::SetSize(4);
}

rtl::Currency TBCDField::GetAsCurrency() const {
    rtl::BcdValue bcd{};
    if (!GetData(&bcd))
        return {};
    rtl::Currency c;
    // The dataset does the conversion: false turns its stored form into the native value, true in
    // SetAsCurrency goes the other way. The value passes through Currency, which keeps four
    // decimals.
    DataSet()->DataConvert(this, &bcd, &c, false);
    return c;
}

void TBCDField::SetAsCurrency(rtl::Currency v) {
    rtl::BcdValue bcd;
    // BoundDataSet comes first, so a field without a dataset raises its own error before anything
    // is converted.
    BoundDataSet().DataConvert(this, &v, &bcd, true);
    SetData(&bcd);
}

void TBCDField::SetAsFloat(double v) {
    rtl::Currency c;
    try {
        c = rtl::Currency::FromExtended(v);
    } catch (const rtl::EMathError &) {
        RangeError(rtl::FloatToStr(v), "-922337203685477.5808", "922337203685477.5807");
    }
    SetAsCurrency(c);
}

void TBCDField::SetAsLargeInt(std::int64_t v) {
    rtl::Currency c;
    try {
        c = rtl::Currency::FromInt(v);
    } catch (const rtl::EMathError &) {
        // The limits are whole numbers here because the input has no fraction.
        RangeError(std::to_string(v), "-922337203685477", "922337203685477");
    }
    SetAsCurrency(c);
}

std::string TBCDField::GetAsString() const {
    return rtl::CurrToStr(GetAsCurrency());
}

void TBCDField::SetAsStringValue(const std::string &v) {
    rtl::Currency c;
    // A failed parse raises the error before SetData is reached, so the field keeps its value.
    if (!rtl::TryStrToCurr(v, c))
        DatabaseErrorFmt("'%s' is not a valid decimal value for field '%s'", {v, DisplayLabel()});
    SetAsCurrency(c);
}

std::string TBCDField::GetText(bool Display) const {
    const std::string &pattern = Display || EditFormat.empty() ? DisplayFormat : EditFormat;
    if (!pattern.empty())
        return rtl::FormatCurr(pattern, GetAsCurrency());
    // IsCurrency plays the part that the ftCurrency type plays for float fields: it changes the
    // displayed text, not the stored value.
    if (IsCurrency && Display)
        return rtl::FormatCurr("#,##0.00", GetAsCurrency());
    return rtl::CurrToStr(GetAsCurrency());
}

// ---- TBooleanField ----

TBooleanField::TBooleanField(TComponent *AOwner) : TField(AOwner, ftBoolean) {}

bool TBooleanField::GetAsBoolean() const {
    char buf[2] = {};
    // Stored in two bytes. Any value other than zero reads as true, though SetAsBoolean writes 1.
    // Null reads as false.
    return GetData(buf) && Load<std::uint16_t>(buf) != 0;
}

void TBooleanField::SetAsBoolean(bool v) {
    char buf[2];
    Put(buf, static_cast<std::uint16_t>(v ? 1 : 0));
    SetData(buf);
}

void TBooleanField::SetDisplayValues(const std::string &Value) {
    const std::size_t semi = Value.find(';');
    // Both words are required, so a missing semicolon or one at either end is refused and the old
    // pair stays. "Yes;No" splits at position 3 into "Yes" and "No"; a second semicolon would
    // belong to the false word.
    if (semi == std::string::npos || semi == 0 || semi + 1 == Value.size())
        DatabaseErrorFmt("'%s' is not a valid boolean display value for field '%s'", {Value, DisplayLabel()});
    FDisplayValues = Value;
    FTrue = Value.substr(0, semi);
    FFalse = Value.substr(semi + 1);
}

std::string TBooleanField::GetAsString() const {
    return GetAsBoolean() ? FTrue : FFalse;
}

void TBooleanField::SetAsStringValue(const std::string &v) {
    const std::string key = rtl::UpperAscii(rtl::TrimControls(v));
    auto starts = [&](const std::string &word) {
        // The input may be any leading part of a word, in either case: with "Yes;No", "y" and "YE"
        // are true. Input longer than the word does not match.
        return !key.empty() && rtl::UpperAscii(word).compare(0, key.size(), key) == 0;
    };
    if (key.empty())
        Clear();
    else if (starts(FTrue))
        SetAsBoolean(true);
    else if (starts(FFalse))
        SetAsBoolean(false);
    else
        DatabaseErrorFmt("'%s' is not a valid boolean value for field '%s'", {v, DisplayLabel()});
}

// ---- TDateTimeField ----

TDateTimeField::TDateTimeField(TComponent *AOwner, TFieldType ADataType) : TField(AOwner, ADataType) {}

std::string TDateTimeField::ClassName() const {
    return DataType() == ftDate ? "TDateField" : DataType() == ftTime ? "TTimeField" : "TDateTimeField";
}

rtl::TDateTime TDateTimeField::GetAsDateTime() const {
    char buf[8] = {};
    // A null gives 0, which is also a valid date value; IsNull separates the two.
    if (!GetData(buf))
        return 0;
    rtl::TDateTime v;
    // The stored form depends on the field type, so the dataset converts it and this class sees
    // only TDateTime.
    DataSet()->DataConvert(this, buf, &v, false);
    return v;
}

void TDateTimeField::SetAsDateTime(rtl::TDateTime v) {
    char buf[8];
    BoundDataSet().DataConvert(this, &v, buf, true);
    SetData(buf);
}

void TDateTimeField::SetAsStringValue(const std::string &v) {
    rtl::TDateTime d;
    // A date field accepts only a date and a time field only a time; the other type takes the
    // combined form.
    const bool ok = DataType() == ftDate   ? rtl::TryStrToDate(v, d)
                    : DataType() == ftTime ? rtl::TryStrToTime(v, d)
                                           : rtl::TryStrToDateTime(v, d);
    if (!ok)
        DatabaseErrorFmt("'%s' is not a valid date or time for field '%s'", {v, DisplayLabel()});
    SetAsDateTime(d);
}

std::string TDateTimeField::GetText(bool Display) const {
    const rtl::TDateTime v = GetAsDateTime();
    // DisplayFormat is not used for editing. The edit text has the default form for the type,
    // which matches the parser chosen in SetAsStringValue.
    if (Display && !DisplayFormat.empty())
        return rtl::FormatDateTime(DisplayFormat, v);
    switch (DataType()) {
    case ftDate:
        return rtl::DateToStr(v);
    case ftTime:
        return rtl::TimeToStr(v);
    default:
        return rtl::DateTimeToStr(v);
    }
}

// ---- bytes and BLOBs ----

TBytesField::TBytesField(TComponent *AOwner, TFieldType ADataType) : TField(AOwner, ADataType) {
    TField::SetSize(16);
}

TBytes TBytesField::GetAsBytes() const {
    std::vector<char> buf(static_cast<std::size_t>(DataSize()), '\0');
    if (!GetData(buf.data()))
        return {};
    // A fixed-length field returns all of its bytes, including zeros that padded a shorter value.
    if (DataType() == ftBytes)
        return TBytes(buf.begin(), buf.end());
    // The variable-length form starts with a two-byte count. It is limited to Size(), so a larger
    // stored count cannot lead to a read past the buffer. With a count of 3 the value is bytes 2
    // to 4.
    const std::size_t n = std::min<std::size_t>(Load<std::uint16_t>(buf.data()), static_cast<std::size_t>(Size()));
    return TBytes(buf.begin() + 2, buf.begin() + 2 + static_cast<std::ptrdiff_t>(n));
}

void TBytesField::SetAsBytes(const TBytes &v) {
    // Bytes that do not fit raise an error; they are not cut as text is in a string field.
    if (v.size() > static_cast<std::size_t>(Size()))
        RangeError(std::to_string(v.size()) + " bytes", "0", std::to_string(Size()));
    std::vector<char> buf(static_cast<std::size_t>(DataSize()), '\0');
    if (DataType() == ftBytes) {
        std::memcpy(buf.data(), v.data(), v.size());
    } else {
        // The count goes in front and the data after it, in the layout GetAsBytes reads.
        Put(buf.data(), static_cast<std::uint16_t>(v.size()));
        std::memcpy(buf.data() + 2, v.data(), v.size());
    }
    SetData(buf.data());
}

std::string TBytesField::GetAsString() const {
    const TBytes b = GetAsBytes();
    return std::string(b.begin(), b.end());
}

void TBytesField::SetAsStringValue(const std::string &v) {
    SetAsBytes(TBytes(v.begin(), v.end()));
}

TBlobField::TBlobField(TComponent *AOwner, TFieldType ADataType) : TField(AOwner, ADataType) {}

std::string TBlobField::ClassName() const {
    return DataType() == ftMemo ? "TMemoField" : DataType() == ftGraphic ? "TGraphicField" : "TBlobField";
}

TBytes TBlobField::GetAsBytes() const {
    TBytes data;
    // A missing dataset and a null BLOB both give an empty result here; IsNull keeps null apart
    // from an empty value.
    if (!DataSet() || !DataSet()->GetBlobDataOf(this, data))
        return {};
    return data;
}

void TBlobField::SetAsBytes(const TBytes &v) {
    // Goes straight to the dataset and not through SetData, so the OnValidate call made there does
    // not take place on this path.
    BoundDataSet().SetBlobDataOf(this, &v);
}

std::string TBlobField::BlobText() const {
    const TBytes b = GetAsBytes();
    return std::string(b.begin(), b.end());
}

std::string TBlobField::GetAsString() const {
    return BlobText();
}

void TBlobField::SetAsStringValue(const std::string &v) {
    SetAsBytes(TBytes(v.begin(), v.end()));
}

Variant TBlobField::GetAsVariant() const {
    // Only ftMemo comes out as a string; the other BLOB types, text ones included, come out as
    // bytes.
    if (DataType() == ftMemo)
        return Variant(BlobText());
    return Variant(GetAsBytes());
}

std::string TBlobField::GetText(bool Display) const {
    if (!Display)
        return BlobText();
    // Grids and labels get a short marker in place of the content. DisplayText returns an empty
    // text for a null BLOB before this is reached.
    return DataType() == ftMemo ? "(MEMO)" : DataType() == ftGraphic ? "(GRAPHIC)" : "(BLOB)";
}

namespace {

// Each class made this way sets its own data type, so the second argument is unused. It is there
// to give both makers the signature that TFieldClass requires.
template <class F> TField *MakeField(TComponent *AOwner, TFieldType) {
    return new F(AOwner);
}

// Classes that serve several types keep the one they are made for.
template <class F> TField *MakeTypedField(TComponent *AOwner, TFieldType DataType) {
    return new F(AOwner, DataType);
}

} // namespace

// Returns a pointer to the function that makes the field, not a field.
TFieldClass DefaultFieldClass(TFieldType DataType) {
    switch (DataType) {
    case ftString:
    // TStringField is told which of the two types it has, because that decides whether trailing
    // blanks are kept.
    case ftFixedChar:
        return &MakeTypedField<TStringField>;
    case ftWideString:
        return &MakeField<TWideStringField>;
    case ftGuid:
        return &MakeField<TGuidField>;
    case ftSmallint:
        return &MakeField<TSmallintField>;
    case ftInteger:
        return &MakeField<TIntegerField>;
    case ftWord:
        return &MakeField<TWordField>;
    case ftAutoInc:
        return &MakeField<TAutoIncField>;
    case ftLargeint:
        return &MakeField<TLargeintField>;
    case ftBoolean:
        return &MakeField<TBooleanField>;
    case ftFloat:
        return &MakeField<TFloatField>;
    case ftCurrency:
        return &MakeField<TCurrencyField>;
    case ftBCD:
        return &MakeField<TBCDField>;
    case ftDate:
        return &MakeField<TDateField>;
    case ftTime:
        return &MakeField<TTimeField>;
    case ftDateTime:
        return &MakeField<TDateTimeField>;
    case ftBytes:
        return &MakeField<TBytesField>;
    case ftVarBytes:
        return &MakeField<TVarBytesField>;
    case ftMemo:
        return &MakeField<TMemoField>;
    case ftGraphic:
        return &MakeField<TGraphicField>;
    case ftBlob:
    // These share one class, and the maker passes the exact type on so that DataType() still tells
    // them apart.
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob:
        return &MakeTypedField<TBlobField>;
    // Types with no field class, such as ftUnknown, ftCursor or ftTimeStamp, give null.
    default:
        return nullptr;
    }
}

TField *CreateFieldOfType(TFieldType DataType, TComponent *AOwner) {
    const TFieldClass fieldClass = DefaultFieldClass(DataType);
    // Null means that the type has no class, so the caller must test the result. The new field has
    // an owner but is not yet attached to a dataset; SetDataSet does that.
    return fieldClass ? fieldClass(AOwner, DataType) : nullptr;
}

} // namespace db
