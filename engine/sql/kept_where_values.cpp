#include "engine/sql/kept_where_values.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/expressions/condition_rewriting.h"
#include "engine/expressions/stored_values.h"

namespace engine {

namespace {

bool IsComparison(const TExpToken &Node) {
    return Node.FTokenType == etBINARY && Node.FTokenOperator >= eoEQ && Node.FTokenOperator <= eoLE;
}

bool SameNode(const TExpToken &A, const TExpToken &B) {
    return A.FTokenType == B.FTokenType && A.FTokenOperator == B.FTokenOperator &&
           A.FCaseInsensitive == B.FCaseInsensitive && A.FPartialLength == B.FPartialLength &&
           A.ArgumentCount() == B.ArgumentCount();
}

bool SameColumn(const TExpToken *A, const TExpToken *B) {
    return A != nullptr && B != nullptr && A->FTokenType == etFIELD && B->FTokenType == etFIELD &&
           A->FFieldNumber == B->FFieldNumber;
}

bool IsConstant(const TExpToken *Node) {
    return Node != nullptr && Node->FTokenType == etCONST;
}

// Walks Condition and Shape together in the order the filter's constants
// were listed (a node, its left, its right, its arguments).
class Mapper {
public:
    Mapper(const std::vector<TExpToken *> &Filters, std::vector<TDirectValue> &Values)
        : FFilters(Filters), FValues(Values) {}

    bool Map(const TExpToken *Condition, const TExpToken *Shape) {
        if (Condition == nullptr || Shape == nullptr || !SameNode(*Condition, *Shape))
            return false;
        if (Condition->FTokenType == etBINARY && Condition->FTokenOperator == eoAND)
            return Map(Condition->FLeftExpToken, Shape->FLeftExpToken) &&
                   Map(Condition->FRightExpToken, Shape->FRightExpToken);
        if (IsComparison(*Condition)) {
            const TExpToken *column = Condition->FLeftExpToken;
            return SameColumn(column, Shape->FLeftExpToken) &&
                   Add(Condition->FRightExpToken, Shape->FRightExpToken, column);
        }
        if (Condition->FTokenType == etEXTBINARY &&
            (Condition->FTokenOperator == eoBETWEEN || Condition->FTokenOperator == eoNOTBETWEEN) &&
            Condition->ArgumentCount() == 3) {
            const TExpToken *column = Condition->GetArgument(0);
            if (!SameColumn(column, Shape->GetArgument(0)))
                return false;
            for (int i = 1; i < 3; ++i)
                if (!Add(Condition->GetArgument(i), Shape->GetArgument(i), column))
                    return false;
            return true;
        }
        return false;
    }

private:
    bool Add(const TExpToken *Value, const TExpToken *Shape, const TExpToken *Column) {
        if (!IsConstant(Value) || !IsConstant(Shape) || FValues.size() >= FFilters.size())
            return false;
        FValues.push_back({Value, Column, Shape, FFilters[FValues.size()]});
        return true;
    }

    const std::vector<TExpToken *> &FFilters;
    std::vector<TDirectValue> &FValues;
};

std::size_t TextLength(const TExpToken &Constant) {
    const auto *text = reinterpret_cast<const char *>(Constant.Value());
    return text == nullptr ? 0 : ::strnlen(text, std::size_t(std::max(Constant.DataSize(), 0)));
}

// Whether the rewrite would put Value into the filter as it stands, in a
// tree of the kept shape rated as it is: a value of the column's own type
// (or a text, which the rewrite never converts), not NULL, of the kinds the
// kept constant has; a text no longer than the kept one (it fits wherever
// that one did), fitting the column only where that one did, and no "*"
// pattern, which the rewrite compares otherwise.
bool Direct(const TDirectValue &Slot) {
    const TExpToken &value = *Slot.Value;
    const TExpToken &kept = *Slot.Shape;
    if (value.FIsNull || value.FInvalidValue || kept.FIsNull || kept.FInvalidValue ||
        value.FDataType != kept.FDataType || value.FSubType != kept.FSubType ||
        value.FDataDecimals != kept.FDataDecimals || value.Value() == nullptr)
        return false;
    if (value.FDataType == dtString) {
        const std::size_t length = TextLength(value), keptLength = TextLength(kept);
        // A kept text too long for the column had its comparison rated as
        // one no key can answer: a text that fits is rated afresh.
        const std::size_t column = std::size_t(std::max(Slot.Column->DataSize(), 0));
        if (length > keptLength || (keptLength >= column && length < column))
            return false;
        // Mostly no "*" at all, which no pattern is without.
        const std::string_view text(reinterpret_cast<const char *>(value.Value()), length);
        return text.find('*') == std::string_view::npos || !IsLikePrefixPattern(text, '*', '\0');
    }
    return value.FDataType == Slot.Column->FDataType && value.FDataType != dtBoolean && !IsTextType(value.FDataType) &&
           value.DataSize() == kept.DataSize();
}

// Value into the filter's constant Kept: its kind and size, and of its
// buffer (a kilobyte) only what a reader of the value sees: its DataSize
// bytes and, of a text, the bytes on to its terminator, where a reader of
// a text stops. Past them Kept's buffer keeps what it held.
void TakeValue(TExpToken &Kept, const TExpToken &Value) {
    const std::int32_t size = Value.DataSize();
    const std::int32_t room = Value.ValueBufferSize();
    if (size <= 0 || size > room || Kept.ValueBufferSize() != room) {
        Kept.CopyValue(Value);
        return;
    }
    Kept.FIsNull = Value.FIsNull;
    Kept.FInvalidValue = Value.FInvalidValue;
    Kept.FDataType = Value.FDataType;
    Kept.FSubType = Value.FSubType;
    Kept.FDataDecimals = Value.FDataDecimals;
    Kept.SetDataSize(size);
    if (Kept.ValueBufferSize() != room) {
        Kept.CopyValue(Value);
        return;
    }
    const std::uint8_t *from = Value.Value();
    std::size_t shown = std::size_t(size);
    if (Value.FDataType == dtString) {
        const void *end = std::memchr(from + shown, 0, std::size_t(room) - shown);
        shown = end != nullptr ? std::size_t(static_cast<const std::uint8_t *>(end) - from) + 1 : std::size_t(room);
    }
    std::memcpy(Kept.Value(), from, shown);
}

} // namespace

bool MapDirectValues(const TExpToken *Condition, const TExpToken *Shape, const std::vector<TExpToken *> &Filters,
                     std::vector<TDirectValue> &Values) {
    Values.clear();
    if (Mapper(Filters, Values).Map(Condition, Shape) && Values.size() == Filters.size())
        return true;
    Values.clear();
    return false;
}

bool TakeDirectValues(const std::vector<TDirectValue> &Values) {
    if (Values.empty())
        return false;
    for (const TDirectValue &slot : Values)
        if (!Direct(slot))
            return false;
    for (const TDirectValue &slot : Values)
        TakeValue(*slot.Filter, *slot.Value);
    return true;
}

} // namespace engine
