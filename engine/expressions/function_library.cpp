/*
 * Computes a function node whose arguments have been evaluated already and leaves the result in
 * the node itself. EvaluateBuiltInFunction is the way in: it copies an aggregate's argument,
 * handles a few operators with the helpers in this namespace, and offers the rest to the text,
 * numeric and calendar families in turn. FunctionArgument, IntegerArgument, GetFloatValue and
 * SetTextResult are the shared tools with which the families read operands and store results.
 * Nothing is kept here between calls; the operands and the result live in the tree's nodes.
 */
#include "engine/expressions/function_library.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "engine/expressions/cursor_link.h"
#include "engine/expressions/evaluator.h"
#include "engine/expressions/expression_errors.h"
#include "engine/expressions/expression_tree.h"
#include "engine/expressions/function_families.h"
#include "engine/expressions/node_values.h"
#include "engine/expressions/operator_semantics.h"
#include "platform/rtl/assert.h"

namespace engine {

namespace {

// The aggregates hand the SQL engine their argument's value, type and size;
// it does the accumulating.
void CopyAggregateArgument(TExpToken &Node) {
    const TExpToken &argument = FunctionArgument(Node, 0);
    Node.FDataType = argument.FDataType;
    Node.SetDataSize(argument.DataSize());
    // The copy stops at what the argument's buffer really holds: a declared size of 20 over a
    // 12-byte buffer copies 12 bytes.
    const int size = std::clamp(argument.DataSize(), 0, argument.ValueBufferSize());
    std::uint8_t *out = NodeResultBuffer(Node, size);
    if (size > 0)
        std::memcpy(out, argument.Value(), static_cast<std::size_t>(size));
    // This must follow NodeResultBuffer, which clears the null flag; set earlier, a NULL argument
    // would reach the aggregate as a value.
    Node.FIsNull = argument.FIsNull;
}

// The cursor that a full-text function reads: that of its column's source.
TExpCursor *TextCursor(const TExpToken &Field) {
    return Field.FDataSource != nullptr ? Field.FDataSource->DataCursor() : nullptr;
}

// Argument 0 holds the words and argument 1 the column searched. TEXTSEARCH answers a boolean, the
// other operator a count; without a cursor they give false and 0.
void EvaluateTextSearch(TExpToken &Node) {
    TExpToken &words = FunctionArgument(Node, 0);
    TExpToken &field = FunctionArgument(Node, 1);
    TExpCursor *cursor = TextCursor(field);
    const char *search = NodeCString(words);
    const auto searchLength = static_cast<std::int32_t>(std::strlen(search));
    const char *value = NodeCString(field);
    if (Node.FTokenOperator == eoTEXTSEARCH) {
        // The whole declared field, as the full-text index reads it.
        const std::int32_t fieldLength = std::max(std::min(field.DataSize(), field.ValueBufferSize()) - 1, 0);
        SetNodeBoolean(Node, cursor != nullptr && cursor->TextSearch(field.FFieldNumber, field.FFieldName, fieldLength,
                                                                     value, searchLength, search));
        return;
    }
    // The count works on the text actually stored, up to its zero byte, and not on the declared
    // width.
    const auto valueLength = static_cast<std::int32_t>(std::strlen(value));
    SetNodeInt32(Node, cursor == nullptr
                           ? 0u
                           : static_cast<std::uint32_t>(cursor->TextOccurs(field.FFieldNumber, field.FFieldName,
                                                                           valueLength, value, searchLength, search)));
}

// Gives 0, not NULL, when the node has no source, the source is not a table, or it has no cursor.
void EvaluateLastAutoInc(TExpToken &Node) {
    TExpDataSource *source = Node.FDataSource;
    TExpCursor *cursor = source != nullptr && source->IsSourceTable() ? source->DataCursor() : nullptr;
    SetNodeInt32(Node, cursor != nullptr ? static_cast<std::uint32_t>(cursor->GetLastAutoIncID()) : 0u);
}

void EvaluateNullIf(TExpToken &Node, std::int32_t LocaleID) {
    TExpToken &first = FunctionArgument(Node, 0);
    TExpToken &second = FunctionArgument(Node, 1);
    // The verifier adds the node that keeps the equality; a tree that did
    // not pass it gets one of its own.
    TExpToken local;
    TExpToken *equality = Node.GetArgument(2);
    if (equality == nullptr) {
        local.FDataType = dtBoolean;
        // A boolean takes two bytes, the width that NodeWord reads back below.
        local.SetDataSize(2);
        equality = &local;
    }
    EvaluateBinaryOperator(eoEQ, first, second, LocaleID, *equality);
    // The stored word decides, not the equality node's null flag. With 5 and 5 the word is
    // non-zero and the result NULL; with 5 and 3 the first argument is passed on.
    if (NodeWord(*equality) != 0)
        SetNodeNull(Node);
    else
        PassTokenValue(Node, first);
}

} // namespace

// Index counts from 0 and the message from 1, so a missing Index 1 is reported as argument 2.
// Callers can use the reference without a null test.
TExpToken &FunctionArgument(const TExpToken &Node, int Index) {
    TExpToken *argument = Node.GetArgument(Index);
    if (argument == nullptr)
        RaiseExpressionError(DUVUZO_SQLEXEC, {}, {},
                             "Missing argument " + std::to_string(Index + 1) + " of " + Node.FTokenLiteral, Node.FLine,
                             Node.FColumn);
    return *argument;
}

// A NULL argument counts as 0, so a NULL count or number of places does not make the calling
// function NULL by itself.
std::int32_t IntegerArgument(const TExpToken &Argument) {
    return Argument.FIsNull ? 0 : GetIntegerValue(Argument.FDataType, NodeValue(Argument, 8));
}

void SetTextResult(TExpToken &Node, std::string_view Text) {
    // Strictly below the maximum, so that the size with its terminator still fits 32 bits.
    QV_ASSERT(Text.size() < static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()));
    const auto size = static_cast<std::int32_t>(Text.size() + 1);
    Node.SetDataSize(size);
    std::uint8_t *out = NodeResultBuffer(Node, size);
    // The text may be a view of this node's own buffer.
    if (!Text.empty())
        std::memmove(out, Text.data(), Text.size());
    // Written after the move: with overlapping text, an earlier zero could overwrite a byte still
    // to be copied.
    out[Text.size()] = 0;
    Node.FIsNull = Text.empty();
}

std::int32_t GetIntegerValue(std::uint8_t DataType, const std::uint8_t *Value) {
    switch (DataType) {
    case dtSmallInt:
    case dtWord:
    case dtInteger:
    case dtLargeInt:
        // The detour through unsigned keeps the low bits whatever the value: 4294967297 gives 1,
        // and 2147483648 gives -2147483648.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(LoadInteger(DataType, Value)));
    default:
        return 0;
    }
}

long double GetFloatValue(std::uint8_t DataType, const std::uint8_t *Value) {
    switch (DataType) {
    case dtSmallInt:
    case dtWord:
    case dtInteger:
    case dtLargeInt:
        return static_cast<long double>(LoadInteger(DataType, Value));
    case dtFloat:
        return LoadStored<double>(Value);
    case dtBCD:
        // Raw counts ten-thousandths, so 12.5 is held as 125000 and divided back here.
        return static_cast<long double>(LoadBcd(Value).Raw()) / Currency::Scale;
    default:
        return 0;
    }
}

void EvaluateBuiltInFunction(TExpToken &Node, std::int32_t LocaleID) {
    if (IsAggregateOperator(Node.FTokenOperator)) {
        CopyAggregateArgument(Node);
        return;
    }
    switch (Node.FTokenOperator) {
    case eoCAST:
        // No target type is passed along: the node's own type and size say what to convert to.
        AssignTokenValue(Node, FunctionArgument(Node, 0));
        return;
    case eoMOD:
        EvaluateBinaryOperator(eoMOD, FunctionArgument(Node, 0), FunctionArgument(Node, 1), LocaleID, Node);
        return;
    case eoNULLIF:
        EvaluateNullIf(Node, LocaleID);
        return;
    case eoTEXTSEARCH:
    case eoTEXTOCCURS:
        EvaluateTextSearch(Node);
        return;
    case eoLASTAUTOINC:
    case eoIDENTCURRENT:
        EvaluateLastAutoInc(Node);
        return;
    default:
        break;
    }
    // The first family that knows the operator ends the search. A new operator needs a case in one
    // of the families or above; otherwise the node keeps whatever it held.
    if (!EvaluateTextFunction(Node, LocaleID) && !EvaluateNumericFunction(Node))
        EvaluateCalendarFunction(Node);
}

} // namespace engine
