/*
 * Turns typed words into prefix searches by rewriting blanks and dropping typed asterisks.
 */
#include "app/purchasing/search_pattern.h"

#include "platform/rtl/ascii_text.h"

namespace app {

std::string SearchPattern(std::string_view typed) {
    std::string pattern;
    for (char c : typed) {
        if (c == ' ')
            pattern += "* ";
        else if (c != '*')
            pattern += c;
    }
    pattern = std::string(rtl::TrimControls(pattern));
    // "PARAF " has become "PARAF* " and was trimmed to "PARAF*", so it gets no second asterisk.
    if (!pattern.empty() && pattern.back() != '*')
        pattern += '*';
    return pattern;
}

} // namespace app
