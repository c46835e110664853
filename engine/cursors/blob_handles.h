// The BLOB values a cursor holds open, each under a handle: an id of the
// cursor that a record buffer keeps, negated, in the BLOB field's four
// bytes, and that is looked up on every use. Ids rise and are not handed
// out again while the list lives, so a handle left behind in a record
// buffer names no other value; only after 2^31 - 1 of them do they start
// over at 1, passing over those still open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/tables/blob_buffer.h"
#include "engine/storage/tables/field_definition.h"

namespace engine {

class TBlobHandles {
public:
    // Values open at a time in one cursor.
    static constexpr size_t MaxOpen = 128;

    struct TOpenBlob {
        int32_t Handle = 0;
        // The field as the value was opened: its number and the copy of its
        // definition the buffer refers to.
        uint16_t FieldNum = 0;
        TFieldDefinition Field{};
        std::unique_ptr<TBlobBuffer> Buffer;
    };

    size_t Count() const { return FOpen.size(); }
    bool Full() const { return FOpen.size() >= MaxOpen; }
    // The position of Handle in the list; -1 when it is not open.
    int32_t Find(int32_t Handle) const;
    TOpenBlob &At(size_t Pos) { return *FOpen[Pos]; }
    const TOpenBlob &At(size_t Pos) const { return *FOpen[Pos]; }
    // Appends the value under a new handle, which it returns. The buffer
    // refers to the entry's copy of the field definition from here on.
    int32_t Add(std::unique_ptr<TOpenBlob> Entry);
    void Remove(size_t Pos);

private:
    int32_t NextHandle();

    std::vector<std::unique_ptr<TOpenBlob>> FOpen;
    int32_t FLastHandle = 0;
};

} // namespace engine
