// Writing and reading the entries of a field parameter block.
#include "engine/cursors/field_params.h"

#include <cstring>

#include "engine/storage/values/data_types.h"

namespace engine {

// Packs entries back to back with no field tag or padding, so writer and reader must go through
// the same field definitions in the same order. The append functions grow the vector, while
// ReadFieldParam takes its stride from FieldParamSize and returns spans into the block or into the
// BLOB's own memory, copying no contents.
size_t FieldParamSize(const TFieldDefinition &Field) {
    return Field.DataType == dtBlob ? BlobParamEntrySize : size_t(Field.DataSize) + 1;
}

void AppendFieldParam(std::vector<uint8_t> &Block, const TFieldDefinition &Field, const void *Value) {
    Block.push_back(Value != nullptr ? 1 : 0);
    const size_t at = Block.size();
    Block.resize(at + Field.DataSize, 0);
    if (Value != nullptr)
        std::memcpy(Block.data() + at, Value, Field.DataSize);
}

void AppendBlobParam(std::vector<uint8_t> &Block, std::span<const uint8_t> Contents, uint8_t Flag) {
    const int32_t size = static_cast<int32_t>(Contents.size());
    const uint8_t *address = Contents.data();
    const size_t at = Block.size();
    Block.resize(at + BlobParamEntrySize);
    Block[at] = Flag;
    // An entry can start at any byte, so memcpy avoids a misaligned access.
    std::memcpy(Block.data() + at + 1, &size, sizeof size);
    std::memcpy(Block.data() + at + 1 + sizeof size, &address, sizeof address);
}

bool ReadFieldParam(std::span<const uint8_t> Block, size_t &Pos, const TFieldDefinition &Field, TFieldParam &Param) {
    const size_t size = FieldParamSize(Field);
    // Testing Pos first keeps the unsigned subtraction from wrapping. With 10 bytes, Pos 8 and a
    // 5-byte entry, 2 < 5 returns false.
    if (Pos > Block.size() || Block.size() - Pos < size)
        return false;
    const uint8_t *entry = Block.data() + Pos;
    Param.Flag = entry[0];
    if (Field.DataType == dtBlob) {
        int32_t length = 0;
        const uint8_t *address = nullptr;
        std::memcpy(&length, entry + 1, sizeof length);
        std::memcpy(&address, entry + 1 + sizeof length, sizeof address);
        if (length < 0 || (length > 0 && address == nullptr))
            return false;
        // The length alone decides NULL for a BLOB, whatever its flag holds.
        Param.IsNull = length == 0;
        Param.Bytes = std::span<const uint8_t>(address, size_t(length));
    } else {
        Param.IsNull = Param.Flag == 0;
        Param.Bytes = Param.IsNull ? std::span<const uint8_t>() : std::span<const uint8_t>(entry + 1, Field.DataSize);
    }
    Pos += size;
    return true;
}

} // namespace engine
