#include "nfe/services/xml_declaration.h"

namespace nfe {

bool XmlEhUTF8(std::string_view XML) {
    std::string inicio(XML.substr(0, 50));
    for (char &c : inicio)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    const auto encoding = inicio.find("encoding");
    return encoding != std::string::npos && inicio.find("utf-8", encoding) != std::string::npos;
}

// Only the head of the text counts: a declaration cannot stand anywhere
// else, and a processing instruction further in must never be taken for one.
std::string DeclaracaoXml(std::string_view XML) {
    if (XML.substr(0, 5) != "<?xml")
        return "";
    const auto fim = XML.find("?>");
    if (fim == std::string_view::npos)
        return "";
    return std::string(XML.substr(0, fim + 2));
}

} // namespace nfe
