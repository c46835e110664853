// Reading answer bodies: compressed bodies that servers send without saying
// so, and the text of a body whatever code page it came in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/net/http_transport.h"
#include "platform/rtl/inflate.h"

namespace net {

// A body that starts with a gzip, zlib or zip signature, decompressed (a
// zip's first entry); any other body as it is. Damaged data, and output
// beyond `maxOutput`, raise rtl::EInflateError.
std::string DecompressBody(std::string_view body, std::size_t maxOutput = rtl::DefaultInflateCap);

// `body` as UTF-8. With `contentType` naming utf-8 the bytes are taken as
// UTF-8 when they are valid UTF-8; otherwise (no charset, an 8-bit charset or
// invalid UTF-8) they are Windows-1252, whose printable range covers
// ISO-8859-1.
std::string BodyTextUtf8(std::string_view body, std::string_view contentType);

} // namespace net
