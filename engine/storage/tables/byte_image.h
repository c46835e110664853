// Reading and writing the fixed byte layouts of the table files. Every value
// is little-endian at an explicit offset, and every access is checked
// against the size of the image, so a layout can never reach past its end.
// Counted texts are a length byte and up to MaxLength characters; a stored
// length byte larger than that reads as MaxLength.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/storage/md5.h"

namespace engine {

class TImageReader {
public:
    TImageReader(const uint8_t *Data, size_t Size) : FData(Data), FSize(Size) {}

    uint8_t U8(size_t Offset) const { return *At(Offset, 1); }
    bool Bool(size_t Offset) const { return U8(Offset) != 0; }
    uint16_t U16(size_t Offset) const;
    // Inline: index pages decode one for every entry they hold.
    int32_t I32(size_t Offset) const {
        const uint8_t *p = At(Offset, 4);
        return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
    }
    int64_t I64(size_t Offset) const;
    double F64(size_t Offset) const;
    TMD5Digest Digest(size_t Offset) const;
    void Bytes(size_t Offset, void *Out, size_t Count) const {
        if (Count > 0)
            std::memcpy(Out, At(Offset, Count), Count);
    }
    std::string CountedText(size_t Offset, size_t MaxLength) const;

private:
    // Raises std::out_of_range for bytes outside the image.
    const uint8_t *At(size_t Offset, size_t Count) const {
        if (Offset > FSize || Count > FSize - Offset)
            OutOfImage();
        return FData + Offset;
    }
    [[noreturn]] static void OutOfImage();

    const uint8_t *FData;
    size_t FSize;
};

class TImageWriter {
public:
    TImageWriter(uint8_t *Data, size_t Size) : FData(Data), FSize(Size) {}

    void U8(size_t Offset, uint8_t Value) { *At(Offset, 1) = Value; }
    void Bool(size_t Offset, bool Value) { U8(Offset, Value ? 1 : 0); }
    void U16(size_t Offset, uint16_t Value);
    void I32(size_t Offset, int32_t Value);
    void I64(size_t Offset, int64_t Value);
    void F64(size_t Offset, double Value);
    void Digest(size_t Offset, const TMD5Digest &Value);
    void Bytes(size_t Offset, const void *Data, size_t Count);
    void Zero(size_t Offset, size_t Count);
    // Text longer than MaxLength is cut; the bytes after it are zeroed.
    void CountedText(size_t Offset, size_t MaxLength, std::string_view Text);

private:
    uint8_t *At(size_t Offset, size_t Count);

    uint8_t *FData;
    size_t FSize;
};

} // namespace engine
