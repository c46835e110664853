// Base64 (RFC 4648, standard alphabet, with padding) for certificates,
// signatures, compressed documents and scrambled settings.
#pragma once

#include <string>
#include <string_view>

namespace rtl {

// The Base64 text of `data`, padded with "=", without line breaks.
std::string EncodeBase64(std::string_view data);

// The bytes of a Base64 text. Blanks, tabs and line breaks are skipped
// (documents wrap their Base64); padding is optional at the end. Any other
// character outside the alphabet, a "=" before the end or a lone trailing
// character raises rtl::EConvertError.
std::string DecodeBase64(std::string_view text);

} // namespace rtl
