/*
 * Moves a procedure's parameters between TProcedureParams and the request or reply stream. Packing
 * checks the definitions against the value buffer, then writes the count, the definitions, and
 * each area with its BLOB. Unpacking reads in that same order and distrusts each size until it is
 * compared with what remains of the reply, before memory is reserved for it.
 */
#include "engine/remote/procedure_params.h"

#include <limits>
#include <stdexcept>
#include <string>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/tables/byte_image.h"

namespace engine {

namespace {

[[noreturn]] void RaiseCorruptParameters() {
    RaiseEngineError(DUVUZO_UNCOMPRESS, TEngineErrorContext{});
}

// One past the area's last byte, the leading byte included: Offset 10 with DataSize 4 ends at 15.
// The sum is 64 bits wide so that large values cannot wrap round and pass the callers' checks.
uint64_t AreaEnd(const TFieldDefinition &Definition) {
    return uint64_t(Definition.Offset) + Definition.DataSize + 1;
}

} // namespace

void PackParameters(TParamWriter &Writer, const TProcedureParams &Params) {
    if (Params.Definitions.size() > std::numeric_limits<uint16_t>::max())
        throw std::invalid_argument("A procedure takes at most 65535 parameters");
    // These checks run before anything is packed. A BLOB's reference is checked later, in the
    // packing loop, when part of the request is already in Writer.
    for (const TFieldDefinition &definition : Params.Definitions) {
        if (AreaEnd(definition) > Params.Values.size())
            throw std::invalid_argument("The value of procedure parameter " + definition.FieldName +
                                        " lies outside the value buffer");
        if (definition.DataType == dtBlob && definition.DataSize + 1u < BlobParamAreaSize)
            throw std::invalid_argument("The BLOB parameter " + definition.FieldName + " has no room for its length");
    }
    Writer.PackValue(static_cast<uint16_t>(Params.Definitions.size()));
    for (const TFieldDefinition &definition : Params.Definitions) {
        uint8_t image[FieldDefinitionSize];
        EncodeFieldDefinition(definition, image);
        Writer.Pack(image, sizeof image);
    }
    for (const TFieldDefinition &definition : Params.Definitions) {
        const uint8_t *area = Params.Values.data() + definition.Offset;
        Writer.Pack(area, definition.DataSize + 1u);
        if (definition.DataType != dtBlob)
            continue;
        TImageReader image(area, BlobParamAreaSize);
        auto length = static_cast<uint32_t>(image.I32(BlobParamLengthOffset));
        // An empty BLOB still sends an empty parameter, because the reader expects one after each
        // BLOB area. Its reference is not looked at.
        if (length == 0) {
            Writer.Pack(nullptr, 0);
            continue;
        }
        auto reference = static_cast<uint32_t>(image.I32(BlobParamReferenceOffset));
        // The index is tested first, as Blobs[reference] would otherwise read outside the vector.
        if (reference >= Params.Blobs.size() || Params.Blobs[reference].size() != length)
            throw std::invalid_argument("The BLOB parameter " + definition.FieldName + " names no BLOB of its length");
        Writer.Pack(Params.Blobs[reference].data(), length);
    }
}

void UnpackParameters(TParamReader &Reader, TProcedureParams &Params) {
    Params = {};
    // Filled apart from Params, so that an error at any later step leaves Params empty and not
    // half filled.
    TProcedureParams unpacked;
    uint16_t count = Reader.UnpackValue<uint16_t>();
    // Every definition is a length and 768 bytes: refused before anything
    // is reserved for them.
    if (uint64_t(count) * (4 + FieldDefinitionSize) > Reader.RemainingSize())
        RaiseCorruptParameters();
    unpacked.Definitions.resize(count);
    for (TFieldDefinition &definition : unpacked.Definitions) {
        uint8_t image[FieldDefinitionSize];
        if (Reader.Unpack(image, sizeof image) != sizeof image)
            RaiseCorruptParameters();
        DecodeFieldDefinition(image, definition);
    }
    // Each area travels in the reply, so together they cannot be larger
    // than what is left of it.
    uint64_t valuesSize = 0;
    for (const TFieldDefinition &definition : unpacked.Definitions)
        valuesSize += definition.DataSize + 1u;
    if (valuesSize > Reader.RemainingSize())
        RaiseCorruptParameters();
    for (const TFieldDefinition &definition : unpacked.Definitions) {
        // DataSize 4 and 8 make 5 + 9 = 14 bytes. A second area at offset 5 ends at 14 and is
        // accepted; at offset 6 it ends at 15 and is refused.
        if (AreaEnd(definition) > valuesSize)
            RaiseCorruptParameters();
        if (definition.DataType == dtBlob && definition.DataSize + 1u < BlobParamAreaSize)
            RaiseCorruptParameters();
    }
    unpacked.Values.assign(valuesSize, 0);
    for (const TFieldDefinition &definition : unpacked.Definitions) {
        uint8_t *area = unpacked.Values.data() + definition.Offset;
        Reader.Unpack(area, definition.DataSize + 1u);
        if (definition.DataType != dtBlob)
            continue;
        auto length = static_cast<uint32_t>(TImageReader(area, BlobParamAreaSize).I32(BlobParamLengthOffset));
        // The BLOB's bytes are the next parameter, all of them and no more.
        if (length > Reader.RemainingSize())
            RaiseCorruptParameters();
        std::vector<uint8_t> blob(length);
        if (Reader.Unpack(blob.data(), length) != length)
            RaiseCorruptParameters();
        // The sender's reference is overwritten with the index the BLOB is about to get, so this
        // must come before push_back. An empty BLOB gets an entry too.
        TImageWriter(area, BlobParamAreaSize)
            .I32(BlobParamReferenceOffset, static_cast<int32_t>(unpacked.Blobs.size()));
        unpacked.Blobs.push_back(std::move(blob));
    }
    Params = std::move(unpacked);
}

} // namespace engine
