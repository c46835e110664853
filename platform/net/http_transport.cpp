/*
 * Form fields become body text byte by byte through EncodeFormValue; answers are searched for a
 * header or rejected by status.
 */
#include "platform/net/http_transport.h"

#include "platform/rtl/case_map.h"

namespace net {

std::string HttpResponse::Header(std::string_view name) const {
    // An absent header and one with an empty value look the same to the caller.
    for (const auto &[key, value] : Headers)
        if (rtl::SameTextCp1252(key, name))
            return value;
    return {};
}

std::string EncodeFormValue(std::string_view value) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        // Where char is signed, byte 0xE7 would be negative and index before hex; unsigned, it
        // gives 14 and 7, so "%E7".
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '*') {
            out += c;
        } else if (b == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        }
    }
    return out;
}

std::string EncodeFormFields(const HttpFields &fields) {
    std::string out;
    for (const auto &[name, value] : fields) {
        // Each field adds at least "=", so out is empty only before the first, even a nameless
        // one.
        if (!out.empty())
            out += '&';
        out += EncodeFormValue(name);
        out += '=';
        out += EncodeFormValue(value);
    }
    return out;
}

void CheckStatusOk(const HttpResponse &response, const std::string &url) {
    // Other success codes, such as 204, raise too.
    if (response.StatusCode == 200)
        return;
    constexpr std::size_t shown = 256;
    std::string message = "Erro HTTP: " + std::to_string(response.StatusCode) + ", URL: " + url;
    // The cut counts bytes, so it can split a multi-byte character.
    if (!response.Body.empty())
        message += "\r\n" + response.Body.substr(0, shown);
    throw EHttpError(message, HttpFailure::Status, response.StatusCode, url);
}

} // namespace net
