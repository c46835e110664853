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
// zip's first entry); any other body as it is. Damaged gzip and zip data
// raise rtl::EInflateError, output beyond `maxOutput` rtl::EInflateTooLarge;
// a body whose first two bytes only look like a zlib header and that does not
// inflate is text, and comes back as it is.
std::string DecompressBody(std::string_view body, std::size_t maxOutput = rtl::DefaultInflateCap);

// `body` decoded by one content coding of HTTP ("gzip", "x-gzip", "deflate"
// as a zlib or a bare deflate stream, "identity"). The body must decode to
// its very end: a cut or damaged stream, bytes after it and an unknown coding
// raise rtl::EInflateError, output beyond `maxOutput` rtl::EInflateTooLarge.
std::string DecodeContentEncoding(std::string_view encoding, std::string_view body, std::size_t maxOutput);

// `body` as UTF-8. With `contentType` naming utf-8 the bytes are taken as
// UTF-8 when they are valid UTF-8; otherwise (no charset, an 8-bit charset or
// invalid UTF-8) they are Windows-1252, whose printable range covers
// ISO-8859-1.
std::string BodyTextUtf8(std::string_view body, std::string_view contentType);

} // namespace net
