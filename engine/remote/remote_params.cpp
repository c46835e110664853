/*
 * Packs values into a frame buffer and reads them back out, each as a 4-byte length followed by
 * its bytes. The writer funnels every value through Pack, which grows the buffer as needed and
 * advances one position; the reader's unpacking calls all go through PeekLength, which tests the
 * next length against the bytes left. Parameters carry no type or name, so both ends must handle
 * them in the same order.
 */
#include "engine/remote/remote_params.h"

#include <stdexcept>

#include "engine/storage/errors/engine_error.h"

namespace engine {

namespace {

constexpr uint32_t LengthSize = 4;

} // namespace

void TParamWriter::Pack(const void *Data, uint32_t Size) {
    // Computed in 64 bits so that a huge Size cannot wrap; 5 bytes packed at position 27 end at
    // 36. Reserve may move the block, so the write address is taken only after it.
    uint64_t end = uint64_t(FPos) + LengthSize + Size;
    FBuffer.Reserve(end);
    uint8_t *at = FBuffer.Data() + FPos;
    for (uint32_t i = 0; i < LengthSize; ++i)
        at[i] = static_cast<uint8_t>(Size >> (8 * i));
    if (Size > 0)
        std::memcpy(at + LengthSize, Data, Size);
    FPos = static_cast<uint32_t>(end);
}

void TParamWriter::PackString(std::string_view Value) {
    if (Value.size() > MaxStringParam)
        throw std::length_error("A string parameter holds at most 255 characters");
    Pack(Value.data(), static_cast<uint32_t>(Value.size()));
}

void TParamWriter::PackStringList(const std::vector<std::string> &Values) {
    PackValue(static_cast<uint32_t>(Values.size()));
    for (const std::string &value : Values)
        PackString(value);
}

std::vector<std::string> TParamReader::UnpackStringList() {
    auto count = UnpackValue<uint32_t>();
    CheckCount(count);
    std::vector<std::string> values;
    values.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        values.push_back(UnpackString());
    return values;
}

void TParamReader::UnpackExactly(void *Buffer, uint32_t Size) {
    std::optional<uint32_t> length = PeekLength();
    if (!length || *length != Size)
        RaiseShortParam();
    Unpack(Buffer, Size);
}

void TParamReader::RaiseShortParam() {
    RaiseEngineError(DUVUZO_UNCOMPRESS, TEngineErrorContext{});
}

std::optional<uint32_t> TParamReader::PeekLength() const {
    if (RemainingSize() < LengthSize)
        return std::nullopt;
    const uint8_t *at = FFrame + FPos;
    uint32_t length = 0;
    for (uint32_t i = 0; i < LengthSize; ++i)
        length |= uint32_t(at[i]) << (8 * i);
    // Subtracting on this side avoids overflow: with 10 bytes left a length of 6 passes and 7 does
    // not, whereas length + 4 could wrap around.
    if (length > RemainingSize() - LengthSize)
        return std::nullopt;
    return length;
}

uint32_t TParamReader::NextLength() const {
    std::optional<uint32_t> length = PeekLength();
    if (!length)
        RaiseShortParam();
    return *length;
}

uint32_t TParamReader::Unpack(void *Buffer, uint32_t BufferSize) {
    uint32_t length = NextLength();
    // Checked before the position moves, so a parameter too long for the buffer is still the next
    // one.
    if (length > BufferSize)
        RaiseShortParam();
    if (length > 0)
        std::memcpy(Buffer, FFrame + FPos + LengthSize, length);
    FPos += LengthSize + length;
    return length;
}

std::string TParamReader::UnpackString(uint32_t MaxLength) {
    uint32_t length = NextLength();
    if (length > MaxLength)
        RaiseShortParam();
    std::string value(reinterpret_cast<const char *>(FFrame + FPos + LengthSize), length);
    FPos += LengthSize + length;
    return value;
}

uint32_t TParamReader::SkipUnpack() {
    uint32_t length = NextLength();
    FPos += LengthSize + length;
    return length;
}

void TParamReader::CheckCount(uint32_t Count) const {
    if (uint64_t(Count) * LengthSize > RemainingSize())
        RaiseShortParam();
}

} // namespace engine
