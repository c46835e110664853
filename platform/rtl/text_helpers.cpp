#include "platform/rtl/text_helpers.h"

namespace rtl {

std::string SomenteDigitos(std::string_view text) {
    std::string digits;
    digits.reserve(text.size());
    for (char c : text)
        if (c >= '0' && c <= '9') digits += c;
    return digits;
}

std::string PreencherEsquerda(std::string_view text, std::size_t length, char fill) {
    if (text.size() >= length) return std::string(text.substr(0, length));
    std::string padded(length - text.size(), fill);
    padded += text;
    return padded;
}

std::string ZerosEsquerda(std::string_view text, std::size_t length) {
    return PreencherEsquerda(text, length, '0');
}

std::string ZerosEsquerda(std::int64_t value, std::size_t length) {
    return PreencherEsquerda(std::to_string(value), length, '0');
}

std::string TextoEntre(std::string_view text, std::string_view inicio, std::string_view fim) {
    if (inicio.empty()) return {};
    std::size_t start = text.find(inicio);
    if (start == std::string_view::npos) return {};
    start += inicio.size();
    std::size_t end = text.find(fim, start);
    if (end == std::string_view::npos) return {};
    return std::string(text.substr(start, end - start));
}

}  // namespace rtl
