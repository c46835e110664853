/*
 * Compares two codes character by character after a length check, ignoring ASCII case, for the
 * table lookups of the converters.
 */
#include "nfe/document/conversion.h"

#include "platform/rtl/ascii_text.h"

namespace nfe {

bool MesmoCodigo(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (rtl::UpperAscii(a[i]) != rtl::UpperAscii(b[i]))
            return false;
    }
    return true;
}

} // namespace nfe
