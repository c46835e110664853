// The parameters of a frame: each a 32-bit little-endian length followed by
// that many bytes. Numbers travel in their own width, Booleans as one byte 0
// or 1, Currency as its 64-bit count of ten-thousandths, strings as their
// characters (at most 255) without a length byte.
//
// The reader checks every length against what the frame holds and against
// the place it copies to, and raises 15002 instead of reading or writing
// past either; nothing is copied then.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/remote/remote_frame.h"

namespace engine {

// The longest string a parameter carries.
inline constexpr uint32_t MaxStringParam = 255;

class TParamWriter {
public:
    explicit TParamWriter(TFrameBuffer &Buffer) : FBuffer(Buffer) {}

    // Starts again at the first parameter.
    void Reset() { FPos = FrameHeaderSize; }
    void Pack(const void *Data, uint32_t Size);
    template <typename T> void PackValue(T Value) {
        static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
        Pack(&Value, sizeof Value);
    }
    void PackValue(rtl::Currency Value) { PackValue(Value.Raw()); }
    // Raises std::length_error for more than 255 characters.
    void PackString(std::string_view Value);
    // A list: its count (4 bytes), then one string per entry.
    void PackStringList(const std::vector<std::string> &Values);

    // The bytes packed so far.
    uint32_t ParamSize() const { return FPos - FrameHeaderSize; }

private:
    TFrameBuffer &FBuffer;
    uint32_t FPos = FrameHeaderSize;
};

class TParamReader {
public:
    TParamReader() = default;
    // Reads the parameters of the Total bytes of an opened frame at Frame.
    TParamReader(const uint8_t *Frame, uint32_t Total) : FFrame(Frame), FTotal(Total) {}

    // Copies the next parameter to Buffer and returns its length; 15002 when
    // the frame does not hold it or it is longer than BufferSize.
    uint32_t Unpack(void *Buffer, uint32_t BufferSize);
    // The next parameter as a value; 15002 unless it has the value's width.
    template <typename T> T UnpackValue() {
        static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
        T value;
        uint8_t bytes[sizeof(T)];
        if (Unpack(bytes, sizeof bytes) != sizeof bytes)
            RaiseShortParam();
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    rtl::Currency UnpackCurrency() { return rtl::Currency::FromRaw(UnpackValue<int64_t>()); }
    bool UnpackBoolean() { return UnpackValue<uint8_t>() != 0; }
    // The next parameter into Size bytes at Buffer; 15002, with nothing
    // written, unless it has exactly that length.
    void UnpackExactly(void *Buffer, uint32_t Size);
    // The next parameter as a string of at most MaxLength characters.
    std::string UnpackString(uint32_t MaxLength = MaxStringParam);
    // A list: its count (4 bytes), then one string per entry.
    std::vector<std::string> UnpackStringList();
    // Passes over the next parameter and returns its length.
    uint32_t SkipUnpack();
    // Bytes left after the read position.
    uint32_t RemainingSize() const { return FTotal - FPos; }
    // The length of the next parameter when the frame holds it whole.
    std::optional<uint32_t> PeekLength() const;
    // A count of parameters still to come must fit in what is left, each at
    // least a length; 15002 otherwise, before the caller reserves for them.
    void CheckCount(uint32_t Count) const;

private:
    [[noreturn]] static void RaiseShortParam();
    // The length of the next parameter, checked against the frame.
    uint32_t NextLength() const;

    const uint8_t *FFrame = nullptr;
    uint32_t FTotal = FrameHeaderSize;
    uint32_t FPos = FrameHeaderSize;
};

} // namespace engine
