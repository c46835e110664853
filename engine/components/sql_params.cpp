/*
 * Turns named parameters in SQL text into "?" marks and carries their values to and from the
 * packed form the engine takes. ParseSQL cuts one statement out of a script and makes one
 * collection item per mark; the program then sets values, PackParams lays them out in one buffer
 * plus a list of blobs, and LoadParams rebuilds a collection from that form. Items with the same
 * name share one value: reads and writes of type and value go through Ref to the first item of
 * that name. Ref caches its answer, so a change in the collection has to drop the cached pointers.
 */
#include "engine/components/sql_params.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/components/field_type_map.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/tables/byte_image.h"
#include "engine/storage/text/char_sets.h"
#include "engine/storage/values/data_types.h"
#include "platform/db/database_error.h"
#include "platform/db/fields.h"
#include "platform/db/params.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/case_map.h"
#include "platform/rtl/stored_dates.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"

namespace engine {

namespace {

using db::TFieldType;

// Gives a type to a parameter that has none when its first value arrives. Currency maps to ftBCD,
// not ftCurrency, so it packs as a decimal and not as a double. Kinds not listed stay ftUnknown,
// and such a parameter cannot be packed until its type is set.
TFieldType TypeOfVariant(const db::Variant &v) {
    switch (v.VarType()) {
    case db::TVarType::varSmallint:
        return db::ftSmallint;
    case db::TVarType::varInteger:
        return db::ftInteger;
    case db::TVarType::varDouble:
        return db::ftFloat;
    case db::TVarType::varCurrency:
        return db::ftBCD;
    case db::TVarType::varDate:
        return db::ftDateTime;
    case db::TVarType::varString:
        return db::ftString;
    case db::TVarType::varBoolean:
        return db::ftBoolean;
    case db::TVarType::varWord:
        return db::ftWord;
    case db::TVarType::varInt64:
        return db::ftLargeint;
    default:
        return db::ftUnknown;
    }
}

// A range test: it holds only while the enumerators between ftBlob and ftTypedBinary are all blob
// types.
bool IsBlobType(TFieldType t) {
    return t >= db::ftBlob && t <= db::ftTypedBinary;
}

bool IsUnsupportedType(TFieldType t) {
    return t == db::ftCursor || (t >= db::ftADT && t <= db::ftIDispatch) || t >= db::ftTimeStamp;
}

[[noreturn]] void RaiseCorruptValues() {
    RaiseEngineError(DUVUZO_UNCOMPRESS, TEngineErrorContext{});
}

// Texts travel as 8-bit bytes: a byte array reads as its bytes.
std::string TextOf(const db::Variant &v) {
    if (v.VarType() == db::TVarType::varBytes) {
        db::TBytes bytes = v.AsBytes();
        return std::string(bytes.begin(), bytes.end());
    }
    return v.AsString();
}

std::string TrimTrailingBlanks(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// The engine type and size one parameter packs as.
struct TPackedShape {
    uint8_t DataType;
    uint8_t SubType;
    uint32_t DataSize;
};

// The size here leaves out the flag byte that PackParams puts in front of every value. That is why
// blobs report BlobParamAreaSize - 1: with the flag they fill the area exactly.
TPackedShape ShapeOf(const TDUVUZOParam &p) {
    TFieldType type = p.DataType();
    // A text of exactly MaxPackedStringLength bytes still packs as a string; one byte more sends
    // it as a memo blob. This test must come before the type lookup, which knows the declared type
    // but not the length.
    if ((type == db::ftString || type == db::ftFixedChar || type == db::ftWideString) && !p.IsNull() &&
        p.AsString().size() > MaxPackedStringLength)
        return {dtBlob, sdtMemo, BlobParamAreaSize - 1};
    TEngineDataType engineType = EngineTypeOfField(type);
    if (IsBlobType(type))
        return {dtBlob, engineType.SubType, BlobParamAreaSize - 1};
    if (engineType.DataType == dtUnknown)
        db::DatabaseErrorFmt("No parameter type for parameter '%s'", {p.Name()});
    return {engineType.DataType, engineType.SubType, p.GetDataSize()};
}

} // namespace

// TDUVUZOParam ------------------------------------------------------------------------

TDUVUZOParam::TDUVUZOParam(TDUVUZOParams *Collection) : db::TCollectionItem(Collection) {}

std::string TDUVUZOParam::DisplayName() const {
    return FName.empty() ? db::TCollectionItem::DisplayName() : FName;
}

// Finds the item that holds the value for this name. Names compare without case, so with ":id" and
// ":ID" in a statement the second item reads and writes the first one's data. An item with no name
// or no collection stands for itself.
TDUVUZOParam &TDUVUZOParam::Ref() const {
    if (FParamRef)
        return *FParamRef;
    auto *self = const_cast<TDUVUZOParam *>(this);
    FParamRef = self;
    if (auto *owner = static_cast<TDUVUZOParams *>(Collection()); owner && !FName.empty())
        if (TDUVUZOParam *first = owner->FindParam(FName))
            FParamRef = first;
    return *FParamRef;
}

// A new name can move the item into or out of a group sharing one value, so the collection has to
// hear of it and drop its cached references.
void TDUVUZOParam::SetName(const std::string &Value) {
    if (Value == FName)
        return;
    FName = Value;
    Changed(true);
}

db::TFieldType TDUVUZOParam::DataType() const {
    return Ref().FDataType;
}

// Setting the type throws the current value away, even when the type is the same. Callers
// therefore set the type first and the value after it. Bound is left as it was.
void TDUVUZOParam::SetDataType(db::TFieldType Value) {
    TDUVUZOParam &ref = Ref();
    ref.FDataType = Value;
    ref.FData = db::Variant();
    ref.FNull = true;
}

const db::Variant &TDUVUZOParam::Value() const {
    return Ref().FData;
}

void TDUVUZOParam::SetValue(const db::Variant &Value) {
    TDUVUZOParam &ref = Ref();
    ref.FBound = !Value.IsEmpty();
    ref.FNull = Value.IsClear();
    // Only an unknown type is taken from the value. A parameter already declared ftInteger that is
    // given a double stays ftInteger, and GetData converts when packing.
    if (ref.FDataType == db::ftUnknown)
        ref.FDataType = TypeOfVariant(Value);
    ref.FData = Value;
}

bool TDUVUZOParam::IsNull() const {
    const TDUVUZOParam &ref = Ref();
    return ref.FNull || ref.FData.IsClear();
}

// Type and Bound survive, so a cleared parameter can still be packed as a typed null.
void TDUVUZOParam::Clear() {
    TDUVUZOParam &ref = Ref();
    ref.FNull = true;
    ref.FData = db::Variant();
}

// This getter and those below read a null as the zero or empty value of their type. Callers that
// must tell null from zero have to ask IsNull.
bool TDUVUZOParam::AsBoolean() const {
    return IsNull() ? false : Value().AsBoolean();
}
int32_t TDUVUZOParam::AsInteger() const {
    return IsNull() ? 0 : Value().AsInteger();
}
int64_t TDUVUZOParam::AsLargeInt() const {
    return IsNull() ? 0 : Value().AsInt64();
}
double TDUVUZOParam::AsFloat() const {
    return IsNull() ? 0.0 : Value().AsDouble();
}
rtl::Currency TDUVUZOParam::AsCurrency() const {
    return IsNull() ? rtl::Currency{} : Value().AsCurrency();
}
rtl::TDateTime TDUVUZOParam::AsDateTime() const {
    return IsNull() ? 0.0 : Value().AsDateTime();
}
std::string TDUVUZOParam::AsString() const {
    return IsNull() ? std::string() : TextOf(Value());
}

// The order matters: SetDataType clears the data, so the value has to follow it.
void TDUVUZOParam::SetTypedValue(db::TFieldType Type, const db::Variant &Value) {
    SetDataType(Type);
    SetValue(Value);
}

void TDUVUZOParam::SetAsBoolean(bool Value) {
    SetTypedValue(db::ftBoolean, Value);
}
void TDUVUZOParam::SetAsInteger(int32_t Value) {
    SetTypedValue(db::ftInteger, Value);
}
void TDUVUZOParam::SetAsSmallInt(int32_t Value) {
    SetTypedValue(db::ftSmallint, Value);
}
void TDUVUZOParam::SetAsWord(int32_t Value) {
    SetTypedValue(db::ftWord, Value);
}
void TDUVUZOParam::SetAsLargeInt(int64_t Value) {
    SetTypedValue(db::ftLargeint, Value);
}
void TDUVUZOParam::SetAsFloat(double Value) {
    SetTypedValue(db::ftFloat, Value);
}
void TDUVUZOParam::SetAsCurrency(rtl::Currency Value) {
    SetTypedValue(db::ftCurrency, Value);
}
void TDUVUZOParam::SetAsBCD(rtl::Currency Value) {
    SetTypedValue(db::ftBCD, Value);
}
void TDUVUZOParam::SetAsDate(rtl::TDateTime Value) {
    SetTypedValue(db::ftDate, db::Variant::FromDateTime(Value));
}
void TDUVUZOParam::SetAsTime(rtl::TDateTime Value) {
    SetTypedValue(db::ftTime, db::Variant::FromDateTime(Value));
}
void TDUVUZOParam::SetAsDateTime(rtl::TDateTime Value) {
    SetTypedValue(db::ftDateTime, db::Variant::FromDateTime(Value));
}
void TDUVUZOParam::SetAsString(const std::string &Value) {
    SetTypedValue(db::ftString, Value);
}
void TDUVUZOParam::SetAsMemo(const std::string &Value) {
    SetTypedValue(db::ftMemo, Value);
}
void TDUVUZOParam::SetAsBlob(const std::string &Value) {
    SetTypedValue(db::ftBlob, Value);
}
// Keeps a type that is already set, unlike SetAsString, which forces ftString. A parameter of
// unknown type becomes ftString through SetValue.
void TDUVUZOParam::SetText(const std::string &Value) {
    SetValue(Value);
}

std::string TDUVUZOParam::StringsText(const rtl::TStringList &Source) {
    return Source.Text();
}

namespace {

// Type, value (or none), Bound and name from a parameter of either kind.
template <typename TSource> void CopyParam(TDUVUZOParam &Dest, const TSource &Source) {
    Dest.SetDataType(Source.DataType());
    if (Source.IsNull())
        Dest.Clear();
    else
        Dest.SetValue(Source.Value());
    // SetValue works out Bound from the value and Clear does not touch it, so the source's flag is
    // copied after both.
    Dest.SetBound(Source.Bound());
    // The name comes last. An item just made has no name yet, so the writes above land in the item
    // itself; with the name set first, Ref could send them to an earlier item of the same name.
    Dest.SetName(Source.Name());
}

} // namespace

void TDUVUZOParam::Assign(const db::TPersistent &Source) {
    if (auto *p = dynamic_cast<const TDUVUZOParam *>(&Source)) {
        CopyParam(*this, *p);
        return;
    }
    if (auto *p = dynamic_cast<const db::TParam *>(&Source)) {
        CopyParam(*this, *p);
        return;
    }
    if (auto *f = dynamic_cast<const db::TField *>(&Source)) {
        AssignField(*f);
        return;
    }
    db::TCollectionItem::Assign(Source);
}

void TDUVUZOParam::AssignTo(db::TPersistent &Dest) const {
    if (auto *f = dynamic_cast<db::TField *>(&Dest)) {
        // The flag alone can mark a parameter as null, so the field gets an explicit Null rather
        // than whatever the data holds.
        f->SetValue(IsNull() ? db::Variant::Null() : Value());
        return;
    }
    if (auto *p = dynamic_cast<db::TParam *>(&Dest)) {
        db::TCollectionUpdate update(static_cast<db::TCollection *>(p->Collection()));
        p->SetDataType(DataType());
        if (IsNull())
            p->Clear();
        else
            p->SetValue(Value());
        p->SetBound(Bound());
        p->SetName(Name());
        return;
    }
    db::TCollectionItem::AssignTo(Dest);
}

void TDUVUZOParam::AssignField(const db::TField &Field) {
    AssignFieldValue(Field, Field.Value());
    SetName(Field.FieldName());
}

void TDUVUZOParam::AssignFieldValue(const db::TField &Field, const db::Variant &Value) {
    db::TFieldType type = Field.DataType();
    // Fixed-length strings need their own type, because PackParams trims trailing blanks from
    // other strings but keeps them for the fixed kind.
    if (auto *s = dynamic_cast<const db::TStringField *>(&Field); s && s->FixedChar())
        type = db::ftFixedChar;
    else if (type == db::ftMemo)
        type = Field.Size() <= static_cast<int>(MaxPackedStringLength) ? db::ftMemo : db::ftString;
    SetDataType(type);
    if (Value.IsClear())
        Clear();
    else
        SetValue(Value);
    // Clear leaves Bound alone, so it is set here to make a null taken from a field count as a
    // bound value.
    SetBound(true);
}

// The size GetData will write, without the flag byte. PackParams reserves its areas from this
// number, so the two methods must agree for every type.
uint32_t TDUVUZOParam::GetDataSize() const {
    TFieldType type = DataType();
    if (type == db::ftUnknown)
        db::DatabaseErrorFmt("Field '%s' is of an unknown type", {FName});
    if (IsUnsupportedType(type))
        db::DatabaseErrorFmt("Field '%s' is of an unsupported type", {FName});
    switch (type) {
    case db::ftSmallint:
    case db::ftWord:
    case db::ftBoolean:
        return 2;
    case db::ftInteger:
    case db::ftDate:
    case db::ftTime:
    case db::ftAutoInc:
        return 4;
    case db::ftFloat:
    case db::ftCurrency:
    case db::ftDateTime:
    case db::ftLargeint:
        return 8;
    case db::ftBCD:
        return sizeof(rtl::BcdValue);
    case db::ftBytes:
    case db::ftVarBytes:
        // Bytes count only when the variant really holds a byte array. Otherwise, and for a null,
        // the size is 0 and GetData writes nothing.
        return Value().VarType() == db::TVarType::varBytes ? static_cast<uint32_t>(Value().AsBytes().size()) : 0;
    default:
        if (IsBlobType(type))
            return static_cast<uint32_t>(AsString().size());
        // One byte more than the text, for the closing 0: "abc" takes 4 bytes and a null text
        // takes 1. Blobs above have no closing byte.
        return static_cast<uint32_t>(AsString().size() + 1); // the texts
    }
}

// Buffer must have room for GetDataSize bytes. Nulls are written as zero or empty values, so the
// caller has to record the null itself, as PackParams does with its flag byte.
void TDUVUZOParam::GetData(uint8_t *Buffer) const {
    TFieldType type = DataType();
    uint32_t size = GetDataSize(); // raises for the types that do not pack
    TImageWriter out(Buffer, size);
    switch (type) {
    case db::ftSmallint:
    case db::ftWord:
        // Signed and unsigned 16-bit values share this path, since the cast keeps the low bits. A
        // smallint of -1 is stored as 65535, and SetData casts it back to -1 for ftSmallint.
        out.U16(0, static_cast<uint16_t>(AsInteger()));
        return;
    case db::ftBoolean:
        out.U16(0, AsBoolean() ? 1 : 0);
        return;
    case db::ftInteger:
    case db::ftAutoInc:
        out.I32(0, AsInteger());
        return;
    case db::ftFloat:
    case db::ftCurrency:
        out.F64(0, AsFloat());
        return;
    case db::ftBCD: {
        rtl::BcdValue bcd{};
        // Four decimals is the full precision of Currency; PackParams writes the same 4 into
        // DataDecimals.
        rtl::CurrencyToBCD(4, bcd, AsCurrency());
        std::memcpy(Buffer, &bcd, sizeof bcd);
        return;
    }
    case db::ftDate:
        out.I32(0, rtl::DateTimeToDayNumber(AsDateTime()));
        return;
    case db::ftTime:
        out.I32(0, rtl::DateTimeToTimeMSecs(AsDateTime()));
        return;
    case db::ftDateTime:
        out.F64(0, rtl::DateTimeToTimestamp(AsDateTime()));
        return;
    case db::ftLargeint:
        out.I64(0, AsLargeInt());
        return;
    case db::ftBytes:
    case db::ftVarBytes: {
        if (size > 0) {
            db::TBytes bytes = Value().AsBytes();
            std::memcpy(Buffer, bytes.data(), size);
        }
        return;
    }
    default: {
        std::string text = AsString();
        std::memcpy(Buffer, text.data(), text.size());
        if (!IsBlobType(type))
            Buffer[text.size()] = 0;
        return;
    }
    }
}

// Reads what GetData wrote, according to the type already set, so the type must be known before
// the call. Byte arrays are refused before anything is read.
void TDUVUZOParam::SetData(const uint8_t *Buffer, uint32_t Size) {
    TFieldType type = DataType();
    if (type == db::ftUnknown)
        db::DatabaseErrorFmt("Field '%s' is of an unknown type", {FName});
    if (IsUnsupportedType(type) || type == db::ftBytes || type == db::ftVarBytes)
        db::DatabaseErrorFmt("Field '%s' is of an unsupported type", {FName});
    // Only a buffer that is too short is an error; extra bytes after the value are ignored.
    auto need = [&](uint32_t n) {
        if (Size < n)
            RaiseCorruptValues();
    };
    TImageReader in(Buffer, Size);
    switch (type) {
    case db::ftSmallint:
        need(2);
        SetValue(db::Variant(static_cast<int16_t>(in.U16(0))));
        return;
    case db::ftWord:
        need(2);
        SetValue(db::Variant(in.U16(0)));
        return;
    case db::ftBoolean:
        need(2);
        SetValue(db::Variant(in.U16(0) != 0));
        return;
    case db::ftInteger:
    case db::ftAutoInc:
        need(4);
        SetValue(db::Variant(in.I32(0)));
        return;
    case db::ftFloat:
        need(8);
        SetValue(db::Variant(in.F64(0)));
        return;
    case db::ftCurrency:
        need(8);
        // Currency holds ten-thousandths, so a stored 12.34 becomes the raw integer 123400.
        // Rounding instead of truncating takes out the small binary error of the double.
        SetValue(db::Variant(rtl::Currency::FromRaw(std::llround(in.F64(0) * 10000.0))));
        return;
    case db::ftBCD: {
        need(sizeof(rtl::BcdValue));
        rtl::BcdValue bcd;
        std::memcpy(&bcd, Buffer, sizeof bcd);
        rtl::Currency value{};
        try {
            value = rtl::BCDToCurrency(bcd);
        } catch (const rtl::Exception &) {
            // A decimal that does not convert reads as zero, and loading goes on.
            value = rtl::Currency{};
        }
        SetValue(db::Variant(value));
        return;
    }
    case db::ftDate:
        need(4);
        SetValue(db::Variant::FromDateTime(rtl::DayNumberToDateTime(in.I32(0))));
        return;
    case db::ftTime:
        need(4);
        // Only milliseconds of the day are stored, so the epoch day is supplied as the date part.
        SetValue(db::Variant::FromDateTime(rtl::JoinDateTime({rtl::EpochDayNumber, in.I32(0)})));
        return;
    case db::ftDateTime:
        need(8);
        SetValue(db::Variant::FromDateTime(rtl::TimestampToDateTime(std::round(in.F64(0)))));
        return;
    case db::ftLargeint:
        need(8);
        SetValue(db::Variant(in.I64(0)));
        return;
    default: {
        // Texts end at their first 0 byte, or at the end of their room.
        const uint8_t *end = std::find(Buffer, Buffer + Size, uint8_t{0});
        // Stopping at the 0 byte drops the filler after a trimmed text. "ab" with two trailing
        // blanks reserves 5 bytes, is packed as "ab" and three zeros, and reads back as "ab".
        SetValue(db::Variant(std::string(Buffer, end)));
        return;
    }
    }
}

// The parameter becomes ftBlob whatever type it had before. With Size 0 the pointer is not used,
// so LoadParams may pass nullptr.
void TDUVUZOParam::SetBlobData(const uint8_t *Buffer, uint32_t Size) {
    SetAsBlob(Size == 0 ? std::string() : std::string(reinterpret_cast<const char *>(Buffer), Size));
}

void TDUVUZOParam::LoadFromStream(rtl::TStream &Stream, db::TFieldType BlobType) {
    rtl::TMemoryStream copy;
    copy.LoadFromStream(Stream);
    SetTypedValue(BlobType, copy.Bytes());
}

void TDUVUZOParam::LoadFromFile(const std::string &FileName, db::TFieldType BlobType) {
    rtl::TFileStream file(FileName, rtl::fmOpenRead | rtl::fmShareDenyWrite);
    LoadFromStream(file, BlobType);
}

void TDUVUZOParam::SaveToStream(rtl::TStream &Stream) const {
    std::string bytes = AsBlob();
    // Writes from the start of the stream, not from its current position, and does not shorten a
    // longer stream.
    Stream.Seek(0, rtl::TSeekOrigin::soBeginning);
    Stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TDUVUZOParam::SaveToFile(const std::string &FileName) const {
    rtl::TFileStream file(FileName, rtl::fmCreate);
    SaveToStream(file);
}

// TDUVUZOParams -----------------------------------------------------------------------

TDUVUZOParam *TDUVUZOParams::FindParam(const std::string &Value) const {
    for (int i = 0; i < Count(); ++i)
        if (rtl::SameTextCp1252(Items(i)->Name(), Value))
            return Items(i);
    return nullptr;
}

TDUVUZOParam *TDUVUZOParams::ParamByName(const std::string &Value) const {
    if (TDUVUZOParam *p = FindParam(Value))
        return p;
    db::DatabaseErrorFmt("Parameter '%s' not found", {Value});
}

// The name is set before the type, so SetDataType already goes through Ref. Adding a second item
// with an existing name therefore resets the type and value held by the first one.
TDUVUZOParam *TDUVUZOParams::CreateParam(db::TFieldType FldType, const std::string &ParamName) {
    auto *p = static_cast<TDUVUZOParam *>(NewItem());
    p->SetName(ParamName);
    p->SetDataType(FldType);
    return p;
}

// Matches by name, not by position. Source names not found here are skipped, and items here
// without a match keep their values.
template <typename TSource> void TDUVUZOParams::AssignNamed(const TSource &Value) {
    for (int i = 0; i < Value.Count(); ++i)
        if (TDUVUZOParam *p = FindParam(Value.Items(i)->Name()))
            p->Assign(*Value.Items(i));
}

void TDUVUZOParams::AssignValues(const TDUVUZOParams &Value) {
    AssignNamed(Value);
}

void TDUVUZOParams::AssignValues(const db::TParams &Value) {
    AssignNamed(Value);
}

// Order counts, and names must match exactly, case included, although lookups ignore case.
bool TDUVUZOParams::IsEqual(const TDUVUZOParams &Value) const {
    if (Count() != Value.Count())
        return false;
    for (int i = 0; i < Count(); ++i) {
        const TDUVUZOParam &a = *Items(i), &b = *Value.Items(i);
        // Differing variant kinds end the comparison here, so the equality test below only meets
        // values of the same kind.
        if (a.Value().VarType() != b.Value().VarType())
            return false;
        if (!a.Value().IsClear() && !(a.Value() == b.Value()))
            return false;
        if (a.Name() != b.Name() || a.DataType() != b.DataType() || a.IsNull() != b.IsNull() || a.Bound() != b.Bound())
            return false;
    }
    return true;
}

template <typename TSource> void TDUVUZOParams::CopyItems(const TSource &Source) {
    db::TCollectionUpdate update(*this);
    Clear();
    for (int i = 0; i < Source.Count(); ++i)
        static_cast<TDUVUZOParam *>(NewItem())->Assign(*Source.Items(i));
}

void TDUVUZOParams::Assign(const db::TPersistent &Source) {
    if (auto *params = dynamic_cast<const TDUVUZOParams *>(&Source)) {
        // CopyItems clears this collection first, so copying it onto itself would destroy the
        // source.
        if (params != this)
            CopyItems(*params);
        return;
    }
    if (auto *params = dynamic_cast<const db::TParams *>(&Source)) {
        CopyItems(*params);
        return;
    }
    db::TCollection::Assign(Source);
}

void TDUVUZOParams::AssignTo(db::TPersistent &Dest) const {
    if (auto *params = dynamic_cast<db::TParams *>(&Dest)) {
        db::TCollectionUpdate update(*params);
        params->Clear();
        for (int i = 0; i < Count(); ++i) {
            // The parameter starts with no type; AssignTo then fills in type, value, Bound and
            // name.
            db::TParam *p = params->CreateParam(db::ftUnknown, Items(i)->Name(), db::ptInput);
            Items(i)->AssignTo(*p);
        }
        return;
    }
    db::TCollection::AssignTo(Dest);
}

void TDUVUZOParams::Update(db::TCollectionItem *) {
    ForgetReferences();
}

// Drops every cached pointer, because an added, renamed or deleted item can change which one comes
// first, and a pointer to a freed item must not survive. Ref looks the item up again on its next
// use.
void TDUVUZOParams::ForgetReferences() {
    // An item being made or freed is no parameter yet (or any more).
    for (int i = 0; i < Count(); ++i)
        if (auto *p = dynamic_cast<TDUVUZOParam *>(db::TCollection::Items(i)))
            p->FParamRef = nullptr;
}

// Statement scan ---------------------------------------------------------------------------

namespace {

// A cursor over the SQL text. FPos counts from 0 while the caller's Position counts from 1. Line
// is updated as breaks are copied, Position and Column only in Finish. Text and scan are held by
// reference and must outlive the scanner.
class TStatementScanner {
public:
    TStatementScanner(const std::string &sql, TSQLScanPosition &scan) : FSql(sql), FScan(scan) {
        // Positions 0 and 1 both mean the start, and 5 means index 4. A position past the text is
        // pulled back to its end, so the scan simply finds nothing.
        FPos = std::min(scan.Position > 0 ? scan.Position - 1 : 0, sql.size());
    }

    bool AtEnd() const { return FPos >= FSql.size(); }
    // Reading past the end gives a 0 character, so callers can look ahead without checking the
    // length.
    char Peek(size_t ahead = 0) const { return FPos + ahead < FSql.size() ? FSql[FPos + ahead] : '\0'; }
    size_t Pos() const { return FPos; }

    // One character copied; a line break (LF, CR, or CR LF as one) counts a line.
    void CopyChar(std::string &out) {
        // There is no bounds check here: callers must have made sure the text is not at its end.
        char c = FSql[FPos++];
        out += c;
        if (c == '\r' && Peek() == '\n') {
            out += FSql[FPos++];
            ++FScan.Line;
        } else if (c == '\r' || c == '\n') {
            ++FScan.Line;
        }
    }

    // Blanks and comments, copied; the text inside /* */ is left out but
    // its line breaks are counted.
    void Blanks(std::string &out) {
        while (!AtEnd()) {
            char c = Peek();
            // The cast matters where char is signed: without it, letters from 128 up would be
            // negative and pass as blanks.
            if (static_cast<unsigned char>(c) < 33) {
                CopyChar(out);
            } else if (c == '-' && Peek(1) == '-') {
                // Stops in front of the line break, so that the next round copies it through
                // CopyChar and counts the line.
                while (!AtEnd() && Peek() != '\r' && Peek() != '\n')
                    out += FSql[FPos++];
            } else if (c == '/' && Peek(1) == '*') {
                out += "/*";
                FPos += 2;
                std::string inside;
                while (!AtEnd() && !(Peek() == '*' && Peek(1) == '/'))
                    CopyChar(inside);
                if (!AtEnd()) {
                    out += "*/";
                    FPos += 2;
                }
            } else {
                return;
            }
        }
    }

    // A quoted run up to its closing quote; a doubled quote stays inside.
    void Quoted(std::string &out) {
        char quote = Peek();
        CopyChar(out);
        while (!AtEnd()) {
            char c = Peek();
            CopyChar(out);
            if (c != quote)
                continue;
            // In 'it''s' the quote after "it" is followed by another, so both are copied and the
            // run goes on; the last quote has no partner and ends it.
            if (Peek() != quote)
                return;
            CopyChar(out);
        }
    }

    // The opening bracket is copied by the first round. There is no doubling here: the first "]"
    // closes the name.
    void Bracketed(std::string &out) {
        while (!AtEnd()) {
            char c = Peek();
            CopyChar(out);
            if (c == ']')
                return;
        }
    }

    // After a ":" (FPos on it): the parameter's name, and whether one was
    // written; FPos moves past it only then.
    bool ParameterName(std::string &name) {
        // Three forms are read: quoted, bracketed and plain. In the quoted form a doubled quote
        // stands for one, so :"a""b" names a"b. A local index is used so that a failed attempt
        // leaves FPos on the colon.
        size_t p = FPos + 1;
        if (p < FSql.size() && FSql[p] == '"') {
            ++p;
            while (p < FSql.size()) {
                if (FSql[p] == '"') {
                    if (p + 1 < FSql.size() && FSql[p + 1] == '"') {
                        name += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                name += FSql[p++];
            }
        } else if (p < FSql.size() && FSql[p] == '[') {
            ++p;
            while (p < FSql.size() && FSql[p] != ']')
                name += FSql[p++];
            if (p < FSql.size())
                ++p;
        } else {
            while (p < FSql.size() && (IsIdentChar(FSql[p]) || IsIdentExtraChar(FSql[p])))
                name += FSql[p++];
        }
        if (name.empty())
            return false;
        FPos = p;
        return true;
    }

    // Skip and Append do not count lines, so they must not be used on a line break. ParseSQL meets
    // this by running Blanks first in every round.
    void Skip() { ++FPos; }
    void Append(std::string &out) { out += FSql[FPos++]; }

    // Leaves the scan where the next call should start. For "a;", a line break and "b", FPos ends
    // at 3: Position becomes 4, and the last break is at index 2, so the line starts at 3 and
    // Column is 1.
    void Finish() {
        FScan.Position = FPos + 1;
        size_t lineStart = FSql.find_last_of("\r\n", FPos == 0 ? std::string::npos : FPos - 1);
        lineStart = (lineStart == std::string::npos || FPos == 0) ? 0 : lineStart + 1;
        FScan.Column = static_cast<uint32_t>(FPos - lineStart + 1);
    }

private:
    const std::string &FSql;
    TSQLScanPosition &FScan;
    size_t FPos;
};

} // namespace

// Handles one statement per call; passing the same Scan again continues with the next one. With
// DoCreate, every mark gets an item of its own in text order, even for a repeated name, because
// PackParams numbers the values by position. "a = :x or b = :x" gives two "?" and two items, the
// second sharing the first one's value.
TSQLStatementText TDUVUZOParams::ParseSQL(const std::string &SQL, TSQLScanPosition &Scan, bool DoCreate) {
    if (DoCreate)
        Clear();
    TSQLStatementText statement;
    // Taken before the scanner moves Scan on, so the statement remembers where it began.
    statement.Line = Scan.Line;
    statement.Column = Scan.Column;
    TStatementScanner scanner(SQL, Scan);
    std::string &out = statement.Text;
    while (!scanner.AtEnd()) {
        scanner.Blanks(out);
        if (scanner.AtEnd())
            break;
        char c = scanner.Peek();
        // Quoted and bracketed runs are copied whole, so a colon or semicolon inside them neither
        // makes a parameter nor ends the statement.
        if (c == '\'' || c == '"') {
            scanner.Quoted(out);
        } else if (c == '[') {
            scanner.Bracketed(out);
        } else if (c == ':') {
            std::string name;
            if (scanner.ParameterName(name)) {
                out += '?';
                if (DoCreate)
                    CreateParam(db::ftUnknown, name);
            } else {
                // A colon that starts no name stays as it is: turning it into
                // "?" would hand the engine a value no one can set.
                scanner.Append(out);
            }
        } else if (c == ';') {
            scanner.Skip();
            // Blanks and comments after the semicolon go with this statement, so the next scan
            // starts on real text or at the end. The semicolon itself is not copied.
            scanner.Blanks(out);
            break;
        } else {
            scanner.Append(out);
        }
    }
    scanner.Finish();
    return statement;
}

// Packing --------------------------------------------------------------------------------

void TDUVUZOParams::PackParams(TProcedureParams &Packed) const {
    if (Count() > MaxPackedParams)
        db::DatabaseErrorFmt("A statement takes at most %s parameters; %s were given",
                             {std::to_string(MaxPackedParams), std::to_string(Count())});
    // Every shape first: a refusal leaves nothing made.
    std::vector<TPackedShape> shapes;
    shapes.reserve(static_cast<size_t>(Count()));
    uint64_t total = 0;
    for (int i = 0; i < Count(); ++i) {
        shapes.push_back(ShapeOf(*Items(i)));
        // The extra byte is the flag in front of each value. The sum is kept in 64 bits so that
        // huge values cannot wrap round below the limit, and testing it in each round lets the
        // error name the parameter that crossed it.
        total += uint64_t(shapes.back().DataSize) + 1;
        if (total > MaxPackedValuesSize)
            db::DatabaseErrorFmt("The values of the parameters take more than %s bytes (at parameter '%s')",
                                 {std::to_string(MaxPackedValuesSize), Items(i)->Name()});
    }
    TProcedureParams result;
    result.Definitions.resize(shapes.size());
    // Everything starts as zero, which already means "null" for each flag byte and gives texts
    // their closing 0. An integer followed by "abc" takes 5 + 5 = 10 bytes, with offsets 0 and 5.
    result.Values.assign(total, 0);
    uint32_t offset = 0;
    for (int i = 0; i < Count(); ++i) {
        const TDUVUZOParam &p = *Items(i);
        const TPackedShape &shape = shapes[static_cast<size_t>(i)];
        TFieldDefinition &d = result.Definitions[static_cast<size_t>(i)];
        d.FieldNum = static_cast<uint16_t>(i + 1);
        d.FieldName = p.Name().substr(0, MaxFieldNameLength);
        d.DataType = shape.DataType;
        d.SubType = shape.SubType;
        d.DataSize = static_cast<uint16_t>(shape.DataSize);
        d.DataDecimals = shape.DataType == dtBCD ? 4 : 0;
        // Offset and size are cut to 16 bits, so MaxPackedValuesSize must not be raised beyond
        // what 16 bits can address.
        d.Offset = static_cast<uint16_t>(offset);
        uint8_t *area = result.Values.data() + offset;
        offset += shape.DataSize + 1;
        if (p.IsNull())
            continue;
        if (shape.DataType == dtBlob) {
            std::string bytes = p.AsString();
            TImageWriter blob(area, BlobParamAreaSize);
            // A blob's area holds no data, only the flag, the length and an index into Blobs. The
            // index is read before the blob is appended, so it is the place the blob is about to
            // take. Null blobs add no entry.
            blob.U8(0, 1);
            blob.I32(BlobParamLengthOffset, static_cast<int32_t>(bytes.size()));
            blob.I32(BlobParamReferenceOffset, static_cast<int32_t>(result.Blobs.size()));
            result.Blobs.emplace_back(bytes.begin(), bytes.end());
            continue;
        }
        if (shape.DataType == dtString) {
            std::string text = p.AsString();
            if (shape.SubType != sdtFixedChar)
                text = TrimTrailingBlanks(std::move(text));
            if (text.empty())
                continue; // a blank text is NULL to the engine
            area[0] = 1;
            // This fits because the area was sized from the untrimmed text plus one; the zeros
            // behind the copy remain as its end.
            std::memcpy(area + 1, text.data(), text.size());
            continue;
        }
        area[0] = 1;
        p.GetData(area + 1);
    }
    // The caller's object is replaced only now, so an error on the way leaves it unchanged.
    Packed = std::move(result);
}

void TDUVUZOParams::LoadParams(const TProcedureParams &Packed) {
    // Everything is checked before the collection changes.
    for (const TFieldDefinition &d : Packed.Definitions) {
        // The 1 is the flag byte: a 4-byte value at offset 5 needs 5 + 4 + 1 = 10 bytes. The
        // 64-bit sum cannot overflow.
        if (uint64_t(d.Offset) + d.DataSize + 1 > Packed.Values.size())
            RaiseCorruptValues();
        if (d.DataType != dtBlob || Packed.Values[d.Offset] == 0)
            continue;
        if (d.DataSize + 1u < BlobParamAreaSize)
            RaiseCorruptValues();
        TImageReader blob(Packed.Values.data() + d.Offset, BlobParamAreaSize);
        // Read as unsigned, a negative length or reference turns into a huge number and fails the
        // comparison with the blob list below.
        auto length = static_cast<uint32_t>(blob.I32(BlobParamLengthOffset));
        auto reference = static_cast<uint32_t>(blob.I32(BlobParamReferenceOffset));
        // An empty blob needs no entry, so its reference is not checked; the second loop must not
        // use it either.
        if (length == 0)
            continue;
        if (reference >= Packed.Blobs.size() || Packed.Blobs[reference].size() != length)
            RaiseCorruptValues();
    }
    // Read into a collection of its own first, so that a value that does
    // not read leaves this one as it was.
    TDUVUZOParams fresh;
    for (const TFieldDefinition &d : Packed.Definitions) {
        // String sub-types name string types only.
        uint8_t subType = d.SubType;
        if (d.DataType != dtString && (subType == sdtFixedChar || subType == sdtWideChar || subType == sdtGUID))
            subType = sdtNone;
        // When a name repeats, this call resets the value read for its first item, so the last
        // definition of that name decides the value all of them share.
        TDUVUZOParam *p = fresh.CreateParam(FieldTypeOfEngine(d.DataType, subType, 0, 0).DataType, d.FieldName);
        const uint8_t *area = Packed.Values.data() + d.Offset;
        if (area[0] == 0) {
            p->Clear();
            continue;
        }
        if (d.DataType == dtBlob) {
            TImageReader blob(area, BlobParamAreaSize);
            auto length = static_cast<uint32_t>(blob.I32(BlobParamLengthOffset));
            if (length == 0)
                p->SetBlobData(nullptr, 0);
            else
                p->SetBlobData(Packed.Blobs[static_cast<uint32_t>(blob.I32(BlobParamReferenceOffset))].data(), length);
            continue;
        }
        // The type set by CreateParam decides how the bytes are read. A size too small for it
        // raises here, while only the temporary collection has been touched.
        p->SetData(area + 1, d.DataSize);
    }
    Assign(fresh);
}

} // namespace engine
