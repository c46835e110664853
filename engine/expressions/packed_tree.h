// Expression trees as bytes for the remote protocol: node records in
// pre-order (a node, its left sub-tree, its right sub-tree, then each
// argument's sub-tree), each field a 32-bit little-endian length and its
// bytes. No header: the caller sends the total length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/expressions/expression_token.h"
#include "engine/storage/errors/engine_error.h"

namespace engine {

// Smallest node record: 19 lengths and 35 bytes of fixed fields.
inline constexpr std::size_t PackedRecordFixedSize = 19 * 4 + 35;
// A received tree deeper than this is refused; it is far deeper than any
// tree the parser makes from a text of sensible size.
inline constexpr int MaxPackedTreeDepth = 32768;
// Peers of engine version 4.05 (40500) or older number node kinds the old way.
inline constexpr std::int64_t LastLegacyTokenTypesVersion = 40500;

// Writes the tree into Buffer (cleared first) and returns its size; nullptr
// writes nothing and returns 0. Throws std::invalid_argument for a tree that
// cannot be packed (an empty argument slot, a name over 255 bytes).
std::size_t PackExpression(TExpToken *Token, std::vector<std::uint8_t> &Buffer);

// Builds a new tree, owned by the caller, from BufferSize bytes and returns
// the number read; nullptr or no bytes return 0 and leave Token alone. Every
// length, code, count and the depth are checked against the bytes: anything
// malformed raises EDUVUZOEngineError with ErrorCode, and nothing is read past
// the buffer. With LegacyKinds the node kinds are checked in the old
// numbering (renumber afterwards with FromLegacyTokenTypes).
std::size_t UnpackExpression(const std::uint8_t *Buffer, std::size_t BufferSize, TExpToken *&Token,
                             std::uint16_t ErrorCode = DUVUZO_REMOTEINVREQUEST, bool LegacyKinds = false);

// Renumber the kinds of a whole tree in place; nullptr does nothing.
void ToLegacyTokenTypes(TExpToken *Token);
void FromLegacyTokenTypes(TExpToken *Token);

} // namespace engine
