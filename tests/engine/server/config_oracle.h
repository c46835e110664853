// Configuration files made and opened with zlib and OpenSSL's Blowfish, as
// an independent check of the server's own codec: a plain payload is
// written field by field, then compressed, enciphered (CBC, zero IV, whole
// blocks, key = MD5 of the password) and put behind its version.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine::testing {

class TPayload {
public:
    TPayload &U8(uint8_t Value) { return Raw(&Value, 1); }
    TPayload &U16(uint16_t Value) { return Raw(&Value, 2); }
    TPayload &U32(uint32_t Value) { return Raw(&Value, 4); }
    TPayload &F64(double Value) { return Raw(&Value, 8); }
    // A 32-bit length and the characters; Scrambled as files below 4.00 hold them.
    TPayload &Text(std::string_view Value, bool Scrambled = false);
    TPayload &Raw(const void *Data, size_t Size) {
        FBytes.append(static_cast<const char *>(Data), Size);
        return *this;
    }
    const std::string &Bytes() const { return FBytes; }

private:
    std::string FBytes;
};

// The file of a version (ten-thousandths: 42900) holding Payload.
std::string SealConfigFile(int64_t Version, const std::string &Payload, std::string_view Password = "quirkmonday");
// The payload of a file written at 4.00 or later; raises std::runtime_error
// when it does not open.
std::string OpenConfigFile(const std::string &File, std::string_view Password = "quirkmonday");

std::string ReadFileBytes(const std::string &Name);
void WriteFileBytes(const std::string &Name, const std::string &Data);

} // namespace engine::testing
