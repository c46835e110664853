/*
 * Manages the storage, copying and comparison of expression tree nodes and lays out their values
 * as custom function arguments. A node's declared data size and its buffer's capacity are
 * separate: sizing goes through SetDataSize to AllocateValueBuffer, which may leave a small buffer
 * promised but unallocated until MaterialiseValue creates it. The custom argument functions at the
 * end share one test for long values, so the type, subtype, size and bytes they report for a node
 * agree with each other.
 */
#include "engine/expressions/expression_token.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/case_map.h"

namespace engine {

namespace {
constexpr int MaxShortCustomArgLength = 512;
} // namespace

const std::uint8_t TExpToken::UnwrittenValue[SmallValueBufferSize] = {};

TExpToken::TExpToken() {
    AllocateValueBuffer(513);
}

void TExpToken::AllocateValueBuffer(int Size) {
    if (Size <= 0) {
        FValue.clear();
        FValue.shrink_to_fit();
        FValueBufferSize = 0;
        return;
    }
    // Small sizes all get the same fixed capacity, recorded even while no memory is held.
    if (Size <= SmallValueBufferSize) {
        // An unwritten buffer stays unallocated; a written one keeps its
        // first bytes.
        if (!FValue.empty()) {
            FValue.resize(SmallValueBufferSize, 0);
            FValue.shrink_to_fit();
        }
        // Larger buffers only grow here: a request for 2000 bytes followed by 1500 keeps 2000, old
        // bytes stay and new ones are zero.
        FValueBufferSize = SmallValueBufferSize;
    } else if (Size > FValueBufferSize) {
        FValue.resize(static_cast<std::size_t>(Size), 0);
        FValueBufferSize = Size;
    }
}

std::uint8_t *TExpToken::MaterialiseValue() {
    if (FValueBufferSize <= 0)
        return nullptr;
    // Any bytes already held would be replaced by zeros, so this belongs before the first write.
    FValue.assign(static_cast<std::size_t>(FValueBufferSize), 0);
    return FValue.data();
}

void TExpToken::SetDataSize(std::int32_t Value) {
    if (Value == FDataSize)
        return;
    // Allocating first means a failed allocation leaves the old data size in place.
    AllocateValueBuffer(Value);
    FDataSize = Value;
}

TExpToken *TExpToken::GetArgument(int Index) const {
    if (Index < 0 || Index >= ArgumentCount())
        return nullptr;
    return FArgumentExpTokens[static_cast<std::size_t>(Index)];
}

void TExpToken::SetArgument(int Index, TExpToken *Node) {
    if (Index < 0)
        return;
    // Setting index 2 on an empty list makes three slots, with 0 and 1 null until they are filled.
    if (Index >= ArgumentCount())
        FArgumentExpTokens.resize(static_cast<std::size_t>(Index) + 1, nullptr);
    FArgumentExpTokens[static_cast<std::size_t>(Index)] = Node;
}

// The value bytes are duplicated, but operand and argument links are copied as pointers, so both
// nodes then refer to the same children. A new field travels only if it is added to this list.
void TExpToken::Copy(const TExpToken &Source) {
    if (&Source == this)
        return;
    FTokenLiteral = Source.FTokenLiteral;
    FTokenType = Source.FTokenType;
    FTokenOperator = Source.FTokenOperator;
    FOptimizeLevel = Source.FOptimizeLevel;
    FOptimizeCount = Source.FOptimizeCount;
    FOptimizeCost = Source.FOptimizeCost;
    FLevel = Source.FLevel;
    FFieldName = Source.FFieldName;
    FFieldNumber = Source.FFieldNumber;
    FSourceAlias = Source.FSourceAlias;
    FDataSource = Source.FDataSource;
    FSourceObject = Source.FSourceObject;
    FValue = Source.FValue;
    FValueBufferSize = Source.FValueBufferSize;
    FIsNull = Source.FIsNull;
    FInvalidValue = Source.FInvalidValue;
    FPartialLength = Source.FPartialLength;
    FCaseInsensitive = Source.FCaseInsensitive;
    FDescending = Source.FDescending;
    FDataType = Source.FDataType;
    FSubType = Source.FSubType;
    FDataSize = Source.FDataSize;
    FDataDecimals = Source.FDataDecimals;
    FUpperExpToken = Source.FUpperExpToken;
    FLeftExpToken = Source.FLeftExpToken;
    FRightExpToken = Source.FRightExpToken;
    FArgumentExpTokens = Source.FArgumentExpTokens;
}

// Takes the value with its type and size, leaving the node's operator, names and links alone.
void TExpToken::CopyValue(const TExpToken &Source) {
    if (&Source == this)
        return;
    FValue = Source.FValue;
    FValueBufferSize = Source.FValueBufferSize;
    FIsNull = Source.FIsNull;
    FInvalidValue = Source.FInvalidValue;
    FDataType = Source.FDataType;
    FSubType = Source.FSubType;
    FDataSize = Source.FDataSize;
    FDataDecimals = Source.FDataDecimals;
}

// Looks at this node alone; operands and arguments are not visited, so comparing whole trees needs
// a walk by the caller. Names match regardless of case, constant values byte for byte.
bool TExpToken::Compare(const TExpToken &Other) const {
    if (FTokenType != Other.FTokenType || FTokenOperator != Other.FTokenOperator)
        return false;
    if (!rtl::SameTextCp1252(FFieldName, Other.FFieldName) || !rtl::SameTextCp1252(FSourceAlias, Other.FSourceAlias))
        return false;
    if (FPartialLength != Other.FPartialLength || FCaseInsensitive != Other.FCaseInsensitive ||
        FDescending != Other.FDescending || FDataType != Other.FDataType || FSubType != Other.FSubType ||
        FDataSize != Other.FDataSize || FDataDecimals != Other.FDataDecimals)
        return false;
    if (FTokenType == etCONST) {
        if (FIsNull != Other.FIsNull)
            return false;
        if (FDataSize > 0) {
            // Both buffers hold at least FDataSize bytes when the sizes were
            // set through SetDataSize; guard anyway against a hand-built node.
            if (FValueBufferSize < FDataSize || Other.FValueBufferSize < FDataSize)
                return false;
            if (std::memcmp(Value(), Other.Value(), static_cast<std::size_t>(FDataSize)) != 0)
                return false;
        }
    }
    return true;
}

void TExpToken::SetStringValue(std::string_view text) {
    // The size counts the terminating zero: "abc" gives 4, an empty text 1. The text must not
    // point into this node's own buffer, which resizing may move.
    auto size = static_cast<std::int32_t>(text.size() + 1);
    SetDataSize(size);
    // The buffer may have been freed while the size stayed the same.
    if (FValueBufferSize < size)
        AllocateValueBuffer(size);
    std::uint8_t *value = Value();
    if (!text.empty())
        std::memcpy(value, text.data(), text.size());
    value[text.size()] = 0;
}

bool IsLongCustomArg(const TExpToken &Node) {
    // The terminator is not counted: a data size of 513 is 512 characters and stays short, 514
    // becomes long.
    return (Node.FDataType == dtString && Node.DataSize() - 1 > MaxShortCustomArgLength) || Node.FDataType == dtBlob;
}

std::uint8_t CustomArgDataType(const TExpToken &Node) {
    return IsLongCustomArg(Node) ? std::uint8_t{dtBlob} : Node.FDataType;
}

std::uint8_t CustomArgSubType(const TExpToken &Node) {
    return IsLongCustomArg(Node) ? std::uint8_t{sdtMemo} : Node.FSubType;
}

int CustomArgDataSize(const TExpToken &Node) {
    return IsLongCustomArg(Node) ? CustomArgReferenceSize : Node.DataSize();
}

// Dest must have room for CustomArgDataSize bytes. A long value is passed as a 4-byte length
// followed by the address of the node's own buffer, so the node must stay alive and unresized
// while the argument is in use.
void CopyCustomArgValue(const TExpToken &Node, std::uint8_t *Dest) {
    if (IsLongCustomArg(Node)) {
        std::int32_t length = Node.DataSize() > 0 ? Node.DataSize() - 1 : 0;
        const std::uint8_t *address = Node.Value();
        std::memcpy(Dest, &length, 4);
        // Copied bytewise because offset 4 may not be aligned for a pointer.
        std::memcpy(Dest + 4, &address, sizeof address);
        return;
    }
    // Bounded by the buffer's capacity as well; bytes of Dest beyond what is copied keep their
    // earlier contents.
    if (Node.DataSize() > 0 && Node.Value() != nullptr)
        std::memcpy(Dest, Node.Value(), static_cast<std::size_t>(std::min(Node.DataSize(), Node.ValueBufferSize())));
}

} // namespace engine
