// The small text pieces every DANFE builder writes: line breaks, trimmed
// fields, money and quantities.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/ascii_text.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

inline constexpr const char *LineBreak = "\r\n";

// Without blanks and control characters at both ends.
inline std::string Trimmed(std::string_view Text) {
    return std::string(rtl::TrimControls(Text));
}

// Every `From` of `Text` replaced by `To`.
inline std::string ReplaceChar(std::string_view Text, char From, std::string_view To) {
    std::string result;
    result.reserve(Text.size());
    for (char c : Text) {
        if (c == From)
            result += To;
        else
            result += c;
    }
    return result;
}

// `Count` characters from the 1-based `Start`, cut short at the text's end:
// a short text gives what it has, never a read past it.
inline std::string Copy(std::string_view Text, std::size_t Start, std::size_t Count) {
    if (Start < 1 || Start > Text.size())
        return std::string();
    return std::string(Text.substr(Start - 1, Count));
}

// Every `From` of `Text` replaced by `To`.
inline std::string ReplaceText(std::string_view Text, std::string_view From, std::string_view To) {
    std::string result;
    std::size_t pos = 0;
    while (!From.empty()) {
        const std::size_t found = Text.find(From, pos);
        if (found == std::string_view::npos)
            break;
        result.append(Text.substr(pos, found - pos));
        result.append(To);
        pos = found + From.size();
    }
    result.append(Text.substr(pos));
    return result;
}

// The texts of a list's entries joined by `Separator`.
template <class List, class Entry> std::string Join(const List &Items, std::string_view Separator, Entry TextOf) {
    std::string text;
    bool first = true;
    for (const auto &item : Items) {
        if (!first)
            text += Separator;
        first = false;
        text += TextOf(item);
    }
    return text;
}

// An amount as money: grouped thousands and two decimals, "1.234,50",
// rounded once from its exact value.
inline std::string Money(rtl::Currency Value) {
    return rtl::FormatarNumeroBR(Value, ",0.00");
}

// A quantity with `Places` decimals and grouped thousands.
inline std::string WithPlaces(rtl::Currency Value, int Places) {
    return rtl::FormatarNumeroBR(Value, rtl::MascaraCasasDecimais(Places));
}

} // namespace nfe
