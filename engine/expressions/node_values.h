// Reading and writing the value of a node the way the operators and the
// built-in functions do: bounded reads of what a node holds, a NULL text as
// the empty text, and results written in place with the node's null flag.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/expressions/expression_errors.h"
#include "engine/expressions/expression_token.h"
#include "engine/expressions/stored_values.h"
#include "platform/rtl/exceptions.h"

namespace engine {

inline constexpr std::uint8_t ZeroValue[BcdSize] = {};

// A node's value bytes, or zeros when its buffer cannot hold Size bytes.
inline const std::uint8_t *NodeValue(const TExpToken &Node, int Size) {
    return Node.ValueBufferSize() >= Size ? Node.Value() : ZeroValue;
}

// The node's buffer, grown to hold Size bytes, for a value that is not NULL.
inline std::uint8_t *NodeResultBuffer(TExpToken &Node, int Size) {
    if (Node.ValueBufferSize() < Size)
        Node.AllocateValueBuffer(Size);
    Node.FIsNull = false;
    return Node.Value();
}

// The stored text of a node up to its zero byte; a NULL text, and a node
// that holds no text, are empty.
inline std::string_view NodeText(const TExpToken &Node) {
    if (Node.FIsNull || !IsTextType(Node.FDataType) || Node.Value() == nullptr)
        return {};
    const char *p = reinterpret_cast<const char *>(Node.Value());
    return {p, ::strnlen(p, static_cast<std::size_t>(Node.ValueBufferSize()))};
}

// The Currency of a BCD node. A value beyond Currency raises the arithmetic
// error at Where; bytes that are no decimal value are an execution error.
inline Currency NodeCurrency(const TExpToken &Node, const TExpToken &Where) {
    try {
        return LoadBcd(NodeValue(Node, BcdSize));
    } catch (const rtl::EOverflow &) {
        RaiseArithmeticError("Currency overflow", Where.FLine, Where.FColumn);
    } catch (const rtl::Exception &) {
        RaiseExpressionError(DUVUZO_SQLEXEC, {}, {}, "Invalid BCD value", Where.FLine, Where.FColumn);
    }
}

// The node's text as a zero-terminated string for the text routines: "" for
// a NULL or a node that holds no text; a text that fills the whole buffer
// loses its last byte to the terminator.
inline const char *NodeCString(TExpToken &Node) {
    if (Node.FIsNull || !IsTextType(Node.FDataType) || Node.Value() == nullptr)
        return "";
    char *p = reinterpret_cast<char *>(Node.Value());
    const auto size = static_cast<std::size_t>(Node.ValueBufferSize());
    if (::strnlen(p, size) == size)
        p[size - 1] = 0;
    return p;
}

inline std::uint16_t NodeWord(const TExpToken &Node) {
    return LoadStored<std::uint16_t>(NodeValue(Node, 2));
}

// NULL, with the value's bytes zero.
inline void SetNodeNull(TExpToken &Node) {
    Node.FIsNull = true;
    if (Node.Value() != nullptr && Node.DataSize() > 0)
        std::memset(Node.Value(), 0, static_cast<std::size_t>(std::min(Node.DataSize(), Node.ValueBufferSize())));
}

inline void SetNodeBoolean(TExpToken &Node, bool Value) {
    StoreStored(NodeResultBuffer(Node, 2), static_cast<std::uint16_t>(Value ? 1 : 0));
}

inline void SetNodeInt32(TExpToken &Node, std::uint32_t Bits) {
    StoreStored(NodeResultBuffer(Node, 4), static_cast<std::int32_t>(Bits));
}

inline void SetNodeInt64(TExpToken &Node, std::uint64_t Bits) {
    StoreStored(NodeResultBuffer(Node, 8), static_cast<std::int64_t>(Bits));
}

// A float result as a double; one that is not a number or does not fit a
// double raises the arithmetic error at the node.
inline void SetNodeFloat(TExpToken &Node, long double Value) {
    const auto stored = static_cast<double>(Value);
    if (std::isnan(stored))
        RaiseArithmeticError("Invalid floating-point operation", Node.FLine, Node.FColumn);
    if (std::isinf(stored))
        RaiseArithmeticError("Floating-point overflow", Node.FLine, Node.FColumn);
    StoreStored(NodeResultBuffer(Node, 8), stored);
}

} // namespace engine
