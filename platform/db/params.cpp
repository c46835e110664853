/*
 * Gives query parameters their type and value together and finds them by name. The typed setters
 * replace both through Store, which also marks the parameter bound; SetValue takes the same path
 * but keeps a type that is already known. Lookup walks the collection in index order, and
 * ParamByName turns FindParam's null result into a database error.
 */
#include "platform/db/params.h"

#include "platform/db/database_error.h"
#include "platform/rtl/ascii_text.h"

namespace db {

namespace {

TFieldType TypeOfValue(const Variant &v) {
    switch (v.VarType()) {
    case TVarType::varSmallint:
        return ftSmallint;
    case TVarType::varInteger:
        return ftInteger;
    case TVarType::varWord:
        return ftWord;
    case TVarType::varInt64:
        return ftLargeint;
    case TVarType::varDouble:
        return ftFloat;
    case TVarType::varCurrency:
        return ftCurrency;
    case TVarType::varDate:
        return ftDateTime;
    case TVarType::varBoolean:
        return ftBoolean;
    case TVarType::varString:
        return ftString;
    case TVarType::varBytes:
        return ftBlob;
    default:
        return ftUnknown;
    }
}

} // namespace

TParam::TParam(TParams *Owner) : TCollectionItem(Owner) {}

void TParam::Store(TFieldType type, Variant v) {
    FDataType = type;
    FValue = std::move(v);
    FBound = true;
}

void TParam::SetValue(const Variant &Value) {
    // A declared type wins and the value is stored unconverted: an ftFloat parameter given the
    // integer 5 stays ftFloat and holds an integer Variant. While the type is ftUnknown, a Null
    // leaves it unknown, so a later value can still settle it.
    Store(FDataType == ftUnknown ? TypeOfValue(Value) : FDataType, Value);
}

void TParam::SetAsString(const std::string &v) {
    Store(ftString, v);
}
void TParam::SetAsInteger(std::int32_t v) {
    Store(ftInteger, v);
}
void TParam::SetAsLargeInt(std::int64_t v) {
    Store(ftLargeint, v);
}
void TParam::SetAsFloat(double v) {
    Store(ftFloat, v);
}
void TParam::SetAsCurrency(rtl::Currency v) {
    Store(ftCurrency, v);
}
void TParam::SetAsBoolean(bool v) {
    Store(ftBoolean, v);
}
void TParam::SetAsDate(rtl::TDateTime v) {
    // Holds the same varDate kind as SetAsDateTime; only the field type differs, and a time of day
    // in v is not cut off here.
    Store(ftDate, Variant::FromDateTime(v));
}
void TParam::SetAsDateTime(rtl::TDateTime v) {
    Store(ftDateTime, Variant::FromDateTime(v));
}

void TParam::Assign(const TPersistent &Source) {
    const auto *other = dynamic_cast<const TParam *>(&Source);
    if (!other) {
        TCollectionItem::Assign(Source);
        return;
    }
    FName = other->FName;
    FDataType = other->FDataType;
    FParamType = other->FParamType;
    FSize = other->FSize;
    FPrecision = other->FPrecision;
    FValue = other->FValue;
    FBound = other->FBound;
}

TParam *TParams::CreateParam(TFieldType DataType, const std::string &Name, TParamType ParamType) {
    auto *p = new TParam(this);
    p->SetName(Name);
    p->SetDataType(DataType);
    p->SetParamType(ParamType);
    return p;
}

TParam *TParams::FindParam(const std::string &Name) const {
    // CreateParam does not reject a name already in use, so among duplicates the lowest index
    // wins.
    const std::string key = rtl::UpperAscii(Name);
    for (int i = 0; i < Count(); ++i)
        if (rtl::UpperAscii(Items(i)->Name()) == key)
            return Items(i);
    return nullptr;
}

TParam *TParams::ParamByName(const std::string &Name) const {
    TParam *p = FindParam(Name);
    if (!p)
        DatabaseErrorFmt("Parameter '%s' not found", {Name});
    return p;
}

} // namespace db
