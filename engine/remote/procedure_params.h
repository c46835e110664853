// The parameters of a server procedure, and its results: one 768-byte field
// definition per parameter and one value buffer in record layout, where a
// parameter's area starts at its definition's Offset and holds a leading
// byte and DataSize bytes of value.
//
// A BLOB parameter's area holds, after its leading byte, the BLOB's length
// (4 bytes) and a reference (4 bytes): here the index of its bytes in
// Blobs. Peers ignore the reference's value; the bytes travel as the
// parameter that follows the area.
//
// On the wire: the count (2 bytes), each definition as one parameter, then
// per parameter its area, followed for a BLOB by its bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/remote/remote_params.h"
#include "engine/storage/tables/field_definition.h"

namespace engine {

struct TProcedureParams {
    std::vector<TFieldDefinition> Definitions;
    std::vector<uint8_t> Values;
    std::vector<std::vector<uint8_t>> Blobs;
};

// Where a BLOB parameter keeps its length and its reference in its area.
inline constexpr uint32_t BlobParamLengthOffset = 1;
inline constexpr uint32_t BlobParamReferenceOffset = 5;
inline constexpr uint32_t BlobParamAreaSize = 9;

// Raises std::invalid_argument for parameters that cannot travel as they
// are: more than 65,535, an area outside the value buffer, or a BLOB whose
// length is not that of the bytes its reference names.
void PackParameters(TParamWriter &Writer, const TProcedureParams &Params);
// Replaces Params with the parameters that follow in the reply. Every area
// must lie in a value buffer no larger than what remains of the reply, and
// every BLOB's length must be that of the parameter after its area; else
// 15002, and Params is left empty.
void UnpackParameters(TParamReader &Reader, TProcedureParams &Params);

} // namespace engine
