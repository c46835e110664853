// Bounded decompression of zlib and gzip streams (documents of the
// distribution service, HTTP bodies). The output grows in chunks up to a byte
// cap and is never sized from lengths the stream itself announces, so a few
// kilobytes of hostile input cannot demand gigabytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/rtl/exceptions.h"

namespace rtl {

// The stream is damaged, truncated or inflates beyond the cap.
class EInflateError : public Exception {
public:
    using Exception::Exception;
};

// The stream inflates beyond the cap: the data may be sound, but too large.
class EInflateTooLarge : public EInflateError {
public:
    using EInflateError::EInflateError;
};

// Default cap: 16 MiB.
inline constexpr std::size_t DefaultInflateCap = 16u << 20;

// Inflates a zlib or gzip stream (the header decides). Raises EInflateError
// when the stream is damaged or ends early, and EInflateTooLarge when its
// output would pass `maxOutput` bytes; in that case no more than `maxOutput`
// plus one chunk (64 KiB) is ever produced. Bytes after the end of the stream
// are not read; `used`, when given, receives how many bytes the stream took.
std::string InflateBounded(std::string_view compressed, std::size_t maxOutput = DefaultInflateCap,
                           std::size_t *used = nullptr);

// The same for a raw deflate stream without header or trailer (the data of a
// zip entry).
std::string InflateRawBounded(std::string_view compressed, std::size_t maxOutput = DefaultInflateCap,
                              std::size_t *used = nullptr);

// Compresses `data` as a zlib stream (`gzip` false) or a gzip stream.
std::string DeflateData(std::string_view data, bool gzip = false, int level = 6);

} // namespace rtl
