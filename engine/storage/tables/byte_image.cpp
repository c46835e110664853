/*
 * Moves integers, doubles, digests and counted texts between memory and a byte image. The
 * out-of-line reader and writer methods first obtain a checked pointer from At, then leave the
 * byte order to Load and Store, which do no checking of their own. Both classes report a bad span
 * through the same throw.
 */
#include "engine/storage/tables/byte_image.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace engine {

namespace {

[[noreturn]] void ThrowOutOfSpan() {
    throw std::out_of_range("A table file layout reaches past the end of its image");
}

// Subtracting only after Offset is known to fit keeps the unsigned arithmetic from wrapping. With
// Size 512, Offset 510 and Count 4, 4 exceeds the 2 bytes left and the call throws.
void CheckSpan(size_t Offset, size_t Count, size_t Size) {
    if (Offset > Size || Count > Size - Offset)
        ThrowOutOfSpan();
}

// Runs from the last byte to the first, so the bytes 34 12 (hex) give 0x1234. Count may be at most
// 8.
uint64_t Load(const uint8_t *p, size_t Count) {
    uint64_t value = 0;
    for (size_t i = Count; i-- > 0;)
        value = (value << 8) | p[i];
    return value;
}

void Store(uint8_t *p, uint64_t Value, size_t Count) {
    for (size_t i = 0; i < Count; ++i, Value >>= 8)
        p[i] = static_cast<uint8_t>(Value);
}

} // namespace

void TImageReader::OutOfImage() {
    ThrowOutOfSpan();
}

uint16_t TImageReader::U16(size_t Offset) const {
    return static_cast<uint16_t>(Load(At(Offset, 2), 2));
}

int64_t TImageReader::I64(size_t Offset) const {
    return static_cast<int64_t>(Load(At(Offset, 8), 8));
}

double TImageReader::F64(size_t Offset) const {
    return std::bit_cast<double>(Load(At(Offset, 8), 8));
}

TMD5Digest TImageReader::Digest(size_t Offset) const {
    return MD5DigestFromBytes(At(Offset, 16));
}

std::string TImageReader::CountedText(size_t Offset, size_t MaxLength) const {
    // The whole field must lie inside the image, even when the stored text is shorter.
    const uint8_t *p = At(Offset, MaxLength + 1);
    size_t length = std::min<size_t>(p[0], MaxLength);
    return std::string(reinterpret_cast<const char *>(p + 1), length);
}

uint8_t *TImageWriter::At(size_t Offset, size_t Count) {
    CheckSpan(Offset, Count, FSize);
    return FData + Offset;
}

void TImageWriter::U16(size_t Offset, uint16_t Value) {
    Store(At(Offset, 2), Value, 2);
}

void TImageWriter::I32(size_t Offset, int32_t Value) {
    Store(At(Offset, 4), static_cast<uint32_t>(Value), 4);
}

void TImageWriter::I64(size_t Offset, int64_t Value) {
    Store(At(Offset, 8), static_cast<uint64_t>(Value), 8);
}

void TImageWriter::F64(size_t Offset, double Value) {
    Store(At(Offset, 8), std::bit_cast<uint64_t>(Value), 8);
}

void TImageWriter::Digest(size_t Offset, const TMD5Digest &Value) {
    MD5DigestToBytes(Value, At(Offset, 16));
}

void TImageWriter::Bytes(size_t Offset, const void *Data, size_t Count) {
    // An empty copy returns before At, so its offset is not checked.
    if (Count > 0)
        std::memcpy(At(Offset, Count), Data, Count);
}

void TImageWriter::Zero(size_t Offset, size_t Count) {
    if (Count > 0)
        std::memset(At(Offset, Count), 0, Count);
}

void TImageWriter::CountedText(size_t Offset, size_t MaxLength, std::string_view Text) {
    uint8_t *p = At(Offset, MaxLength + 1);
    size_t length = std::min(Text.size(), MaxLength);
    // Clearing first leaves no tail of a longer earlier text.
    std::memset(p, 0, MaxLength + 1);
    p[0] = static_cast<uint8_t>(length);
    if (length > 0)
        std::memcpy(p + 1, Text.data(), length);
}

} // namespace engine
