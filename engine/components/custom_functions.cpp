/*
 * Describes user-defined functions to the engine and answers its calls to them. A collection of
 * functions, each owning a collection of parameters, holds names and field types; their setters
 * pass a check up from parameter to function to collection to the owning engine, which must be
 * inactive. FillFunctionDefinitions turns the collection into the engine's fixed definition
 * structures, mapping field types to engine types. When the engine calls such a function,
 * DoCustomFunction unpacks the argument record, runs the OnCustomFunction handler and converts the
 * variant it answers with into the declared result type.
 */
#include "engine/components/custom_functions.h"

#include <cstring>

#include "engine/components/engine_component.h"
#include "engine/components/field_type_map.h"
#include "engine/components/sql_params.h"
#include "engine/expressions/value_conversion.h"
#include "engine/remote/procedure_params.h"
#include "engine/storage/tables/field_definition.h"
#include "engine/storage/values/data_types.h"
#include "platform/db/database_error.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/stored_dates.h"

namespace engine {

// ---- parameters ----

TDUVUZOFunctionParam::TDUVUZOFunctionParam(TDUVUZOFunctionParams *Collection) : db::TCollectionItem(Collection) {}

void TDUVUZOFunctionParam::SetDataType(db::TFieldType Value) {
    // An unchanged type returns before the engine check, so setting the same value again is
    // accepted even while the engine is active.
    if (Value == FDataType)
        return;
    if (auto *params = static_cast<TDUVUZOFunctionParams *>(Collection()))
        params->CheckEngine();
    FDataType = Value;
}

void TDUVUZOFunctionParam::Assign(const db::TPersistent &Source) {
    if (auto *params = static_cast<TDUVUZOFunctionParams *>(Collection()))
        params->CheckEngine();
    if (const auto *param = dynamic_cast<const TDUVUZOFunctionParam *>(&Source)) {
        FDataType = param->FDataType;
        return;
    }
    db::TCollectionItem::Assign(Source);
}

db::TCollectionItem *TDUVUZOFunctionParams::NewItem() {
    // The limit is tested before the item is constructed, so a refused parameter leaves the
    // collection as it was.
    if (Count() >= MaxFunctionParams)
        db::DatabaseError("Function '" + (FOwner ? FOwner->Name() : std::string()) + "' takes at most " +
                          std::to_string(MaxFunctionParams) + " parameters");
    return new TDUVUZOFunctionParam(this);
}

void TDUVUZOFunctionParams::CheckEngine() const {
    // A collection without an owning function has no engine to ask and may change at any time.
    if (FOwner)
        FOwner->CheckEngine();
}

TDUVUZOFunctionParam *TDUVUZOFunctionParams::CreateFunctionParam(db::TFieldType DataType) {
    CheckEngine();
    auto *param = static_cast<TDUVUZOFunctionParam *>(NewItem());
    param->SetDataType(DataType);
    return param;
}

bool TDUVUZOFunctionParams::IsEqual(const TDUVUZOFunctionParams &Value) const {
    if (Count() != Value.Count())
        return false;
    // Types are compared by position: an integer and a string parameter differ from a string and
    // an integer one.
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->DataType() != Value.Items(i)->DataType())
            return false;
    return true;
}

void TDUVUZOFunctionParams::Assign(const db::TPersistent &Source) {
    CheckEngine();
    db::TCollection::Assign(Source);
}

void TDUVUZOFunctionParams::AssignTo(db::TPersistent &Dest) const {
    if (auto *params = dynamic_cast<TDUVUZOFunctionParams *>(&Dest)) {
        // Handing over to the destination's own Assign makes the destination's engine check run,
        // since it is the one being changed.
        params->Assign(*this);
        return;
    }
    db::TCollection::AssignTo(Dest);
}

// ---- functions ----

TDUVUZOFunction::TDUVUZOFunction(TDUVUZOFunctions *Functions)
    : db::TCollectionItem(Functions), FFunctionParams(std::make_unique<TDUVUZOFunctionParams>(this)) {}

TDUVUZOFunction::~TDUVUZOFunction() = default;

void TDUVUZOFunction::CheckEngine() const {
    if (auto *functions = static_cast<TDUVUZOFunctions *>(Collection()))
        functions->CheckEngine();
}

// Resolves the item that holds the name and result type: the first function in the collection
// whose name matches without regard to case, or the item itself when it is unnamed or outside a
// collection. With items named Sum and SUM, the second reads and writes the first one's name and
// result type, while parameters stay with each item. The answer is cached, so code that changes
// names or items must clear FFunctionRef, as SetName and Update do.
TDUVUZOFunction &TDUVUZOFunction::Ref() const {
    if (!FFunctionRef) {
        auto *functions = static_cast<TDUVUZOFunctions *>(Collection());
        FFunctionRef =
            functions && !FName.empty() ? functions->FunctionByName(FName) : const_cast<TDUVUZOFunction *>(this);
    }
    return *FFunctionRef;
}

const std::string &TDUVUZOFunction::Name() const {
    return Ref().FName;
}

void TDUVUZOFunction::SetName(const std::string &Value) {
    // The reference is taken before the change because the lookup goes by the old name.
    TDUVUZOFunction &ref = Ref();
    if (ref.FName == Value)
        return;
    CheckEngine();
    ref.FName = Value;
    // Another name may now be another function's: look again next time.
    if (auto *functions = static_cast<TDUVUZOFunctions *>(Collection()))
        for (int i = 0; i < functions->Count(); ++i)
            functions->Items(i)->FFunctionRef = nullptr;
}

db::TFieldType TDUVUZOFunction::ResultType() const {
    return Ref().FResultType;
}

void TDUVUZOFunction::SetResultType(db::TFieldType Value) {
    TDUVUZOFunction &ref = Ref();
    if (ref.FResultType == Value)
        return;
    CheckEngine();
    ref.FResultType = Value;
}

void TDUVUZOFunction::SetParams(const TDUVUZOFunctionParams &Value) {
    CheckEngine();
    FFunctionParams->Assign(Value);
}

void TDUVUZOFunction::Assign(const db::TPersistent &Source) {
    CheckEngine();
    if (const auto *function = dynamic_cast<const TDUVUZOFunction *>(&Source)) {
        // The result type goes first: while a fresh item is still unnamed, Ref is the item itself,
        // whereas after naming it an earlier function of the same name would receive the type.
        SetResultType(function->ResultType());
        SetName(function->Name());
        SetParams(function->Params());
        return;
    }
    db::TCollectionItem::Assign(Source);
}

std::string TDUVUZOFunction::DisplayName() const {
    // Reads FName directly, so showing an item needs no lookup through Ref.
    return FName.empty() ? db::TCollectionItem::DisplayName() : FName;
}

void TDUVUZOFunction::FillDefinition(TFunctionDefinition &Definition) const {
    // Zeroing the whole structure first leaves the parameter slots beyond ParamCount blank.
    std::memset(&Definition, 0, sizeof Definition);
    Definition.SetName(Name());
    const TEngineDataType result = EngineTypeOfField(ResultType());
    if (result.DataType == dtUnknown)
        db::DatabaseError("No function result type for function '" + Name() + "'");
    Definition.ResultType = result.DataType;
    Definition.ResultSubType = result.SubType;
    const int count = FFunctionParams->Count();
    // Must come before the count is narrowed to a byte and used to walk the fixed ParamDefinitions
    // array.
    if (count > MaxFunctionParams)
        db::DatabaseError("Function '" + Name() + "' takes at most " + std::to_string(MaxFunctionParams) +
                          " parameters");
    Definition.ParamCount = static_cast<uint8_t>(count);
    for (int i = 0; i < count; ++i) {
        const TEngineDataType type = EngineTypeOfField(FFunctionParams->Items(i)->DataType());
        if (type.DataType == dtUnknown)
            db::DatabaseError("Function parameter data type missing for function '" + Name() + "'");
        Definition.ParamDefinitions[i].DataType = type.DataType;
        Definition.ParamDefinitions[i].SubType = type.SubType;
    }
}

// ---- the collection ----

void TDUVUZOFunctions::CheckEngine() const {
    // The check chain ends here. With no owner, or one that is not an engine, changes are not
    // restricted.
    if (const auto *engine = dynamic_cast<const TDUVUZOEngine *>(FOwner))
        engine->CheckInactive();
}

TDUVUZOFunction *TDUVUZOFunctions::CreateFunction(db::TFieldType ResultType, const std::string &FunctionName) {
    CheckEngine();
    auto *function = new TDUVUZOFunction(this);
    function->SetName(FunctionName);
    function->SetResultType(ResultType);
    return function;
}

TDUVUZOFunction *TDUVUZOFunctions::FindFunction(const std::string &Value) const {
    // The loop compares FName and not Name(), because Name() goes through Ref and FunctionByName
    // back into this search and would recurse without end. The first match wins; nullptr means
    // none.
    const std::string wanted = rtl::UpperAscii(Value);
    for (int i = 0; i < Count(); ++i)
        if (rtl::UpperAscii(Items(i)->FName) == wanted)
            return Items(i);
    return nullptr;
}

TDUVUZOFunction *TDUVUZOFunctions::FunctionByName(const std::string &Value) const {
    if (TDUVUZOFunction *function = FindFunction(Value))
        return function;
    db::DatabaseError("Function '" + Value + "' not found");
}

bool TDUVUZOFunctions::IsEqual(const TDUVUZOFunctions &Value) const {
    if (Count() != Value.Count())
        return false;
    // Order counts, and case does too: Sum and SUM differ here although FindFunction takes them
    // for the same name.
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->Name() != Value.Items(i)->Name() || Items(i)->ResultType() != Value.Items(i)->ResultType())
            return false;
    return true;
}

void TDUVUZOFunctions::Assign(const db::TPersistent &Source) {
    CheckEngine();
    db::TCollection::Assign(Source);
}

void TDUVUZOFunctions::AssignTo(db::TPersistent &Dest) const {
    if (auto *functions = dynamic_cast<TDUVUZOFunctions *>(&Dest)) {
        functions->Assign(*this);
        return;
    }
    db::TCollection::AssignTo(Dest);
}

// Drops the cached references when the collection changes, because a cached pointer may belong to
// an item that has left or is no longer the first of its name.
void TDUVUZOFunctions::Update(db::TCollectionItem *Item) {
    // An item being made is not a function yet when its collection hears of it.
    for (int i = 0; i < Count(); ++i)
        if (auto *function = dynamic_cast<TDUVUZOFunction *>(db::TCollection::Items(i)))
            function->FFunctionRef = nullptr;
    db::TCollection::Update(Item);
}

uint16_t FillFunctionDefinitions(const TDUVUZOFunctions &Functions, std::span<TFunctionDefinition> Room) {
    const auto count = static_cast<size_t>(Functions.Count());
    // Fills only as many definitions as Room holds but returns the full count: five functions with
    // room for three write three and return 5, so the caller can tell that more room is needed.
    // The returned count tops out at 65535.
    for (size_t i = 0; i < count && i < Room.size(); ++i)
        Functions.Items(static_cast<int>(i))->FillDefinition(Room[i]);
    return static_cast<uint16_t>(std::min<size_t>(count, UINT16_MAX));
}

// ---- calls from the engine ----

void TDUVUZOEngine::DoCustomFunction(const std::string &FunctionName, uint16_t ParamCount,
                                     std::span<const TFieldDefinition *const> ParamDefinitions,
                                     const uint8_t *ParamBuffer, uint8_t ResultType, uint32_t &ResultSize,
                                     std::unique_ptr<uint8_t[]> &ResultBuffer) {
    // Clearing the outputs first means that the returns below which produce no value leave a null
    // buffer and size 0.
    ResultBuffer.reset();
    ResultSize = 0;
    if (!OnCustomFunction())
        return;
    // The arguments as a parameter collection, read from their record.
    TProcedureParams packed;
    size_t recordSize = 0;
    for (size_t i = 0; i < ParamCount && i < ParamDefinitions.size(); ++i) {
        packed.Definitions.push_back(*ParamDefinitions[i]);
        // The record's length is not passed in, so it is taken as the furthest argument end plus
        // one byte. Arguments at offsets 0 and 5 with sizes 4 and 10 give 5 and 16, so 16 bytes
        // are copied.
        recordSize = std::max<size_t>(recordSize, ParamDefinitions[i]->Offset + ParamDefinitions[i]->DataSize + 1u);
    }
    packed.Values.assign(ParamBuffer, ParamBuffer + (ParamBuffer ? recordSize : 0));
    TDUVUZOParams params;
    params.LoadParams(packed);

    db::Variant result;
    OnCustomFunction()(*this, FunctionName, params, result);
    if (result.IsClear())
        return;

    const db::TVarType kind = result.VarType();
    const bool text = kind == db::TVarType::varString;
    if (ResultType == dtBlob) {
        // A blob result accepts text only and is not bound by CustomResultRoom: its buffer is
        // sized to the value plus a terminator, so "abc" returns 4 bytes. Other kinds yield no
        // value.
        if (!text)
            return;
        const std::string value = result.AsString();
        ResultBuffer = std::make_unique<uint8_t[]>(value.size() + 1);
        std::memcpy(ResultBuffer.get(), value.c_str(), value.size() + 1);
        ResultSize = static_cast<uint32_t>(value.size() + 1);
        return;
    }
    // Other results are first stored in their own type in a zeroed buffer of fixed size, with
    // written and writtenSize recording what it holds. The conversion further down works on that
    // same buffer, so it needs the full room even for a small value.
    auto buffer = std::make_unique<uint8_t[]>(CustomResultRoom);
    std::memset(buffer.get(), 0, CustomResultRoom);
    uint8_t written = dtUnknown;
    int32_t writtenSize = 0;
    switch (kind) {
    case db::TVarType::varSmallint: {
        const auto value = static_cast<int16_t>(result.AsInteger());
        std::memcpy(buffer.get(), &value, sizeof value);
        written = dtSmallInt;
        writtenSize = sizeof value;
        break;
    }
    case db::TVarType::varInteger: {
        const int32_t value = result.AsInteger();
        std::memcpy(buffer.get(), &value, sizeof value);
        written = dtInteger;
        writtenSize = sizeof value;
        break;
    }
    case db::TVarType::varDouble: {
        const double value = result.AsDouble();
        std::memcpy(buffer.get(), &value, sizeof value);
        written = dtFloat;
        writtenSize = sizeof value;
        break;
    }
    case db::TVarType::varCurrency: {
        // Currency is handed on as BCD, so its decimals do not pass through a binary double.
        rtl::BcdValue bcd{};
        rtl::CurrencyToBCD(4, bcd, result.AsCurrency());
        std::memcpy(buffer.get(), &bcd, sizeof bcd);
        written = dtBCD;
        writtenSize = sizeof bcd;
        break;
    }
    case db::TVarType::varDate: {
        const double value = rtl::DateTimeToTimestamp(result.AsDateTime());
        std::memcpy(buffer.get(), &value, sizeof value);
        written = dtTimestamp;
        writtenSize = sizeof value;
        break;
    }
    case db::TVarType::varBoolean: {
        const uint16_t value = result.AsBoolean() ? 1 : 0;
        std::memcpy(buffer.get(), &value, sizeof value);
        written = dtBoolean;
        writtenSize = sizeof value;
        break;
    }
    case db::TVarType::varString: {
        const std::string value = result.AsString();
        // The value's room holds 512 characters: a longer text would run past it.
        if (value.size() >= CustomResultRoom)
            db::DatabaseError("The result of function '" + FunctionName + "' is longer than " +
                              std::to_string(CustomResultRoom - 1) + " characters");
        std::memcpy(buffer.get(), value.c_str(), value.size() + 1);
        written = dtString;
        writtenSize = static_cast<int32_t>(value.size() + 1);
        break;
    }
    default:
        // A variant kind without a case above gives the engine no value and raises no error.
        return;
    }
    // A string may use the whole room, while another type takes its fixed size.
    const int32_t declaredSize =
        ResultType == dtString ? static_cast<int32_t>(CustomResultRoom) : GetDataTypeSize(ResultType, sdtNone);
    // Conversion is skipped when the handler's kind already is the declared one. An integer 7 for
    // a function declared as float is stored as 4 bytes and then converted; if a conversion fails,
    // the call ends without a value instead of raising an error.
    if (written != ResultType && !ConvertFieldValue(written, writtenSize, 0, buffer.get(), CustomResultRoom, 4,
                                                    declaredSize, ResultType, rtl::FormatSettings()))
        return;
    if (ResultType == dtString) {
        // The last byte is forced to zero so that strlen stops inside the buffer. The size
        // reported covers the text and its terminator, 4 for "abc", and not the whole room.
        buffer[CustomResultRoom - 1] = 0;
        ResultSize = static_cast<uint32_t>(std::strlen(reinterpret_cast<const char *>(buffer.get())) + 1);
    } else {
        ResultSize = static_cast<uint32_t>(declaredSize);
    }
    // Ownership moves to the caller only here, once the value is complete in its declared type.
    ResultBuffer = std::move(buffer);
}

} // namespace engine
