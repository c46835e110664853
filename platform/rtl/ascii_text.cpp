/*
 * Maps a copy byte by byte, leaving UTF-8 sequences intact.
 */
#include "platform/rtl/ascii_text.h"

namespace rtl {

std::string UpperAscii(std::string_view text) {
    std::string result(text);
    for (char &c : result)
        c = UpperAscii(c);
    return result;
}

} // namespace rtl
