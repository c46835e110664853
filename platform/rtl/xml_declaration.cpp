/*
 * Finds the XML declaration at the head of a text and uses it to move documents between
 * Windows-1252 and UTF-8. The conversions first ask which encoding is declared, then drop the old
 * declaration, which would name the wrong encoding afterwards. Only the move to UTF-8 writes a new
 * one.
 */
#include "platform/rtl/xml_declaration.h"

#include "platform/rtl/ascii_text.h"
#include "platform/rtl/encoding.h"

namespace rtl {
namespace {

// Where the opening declaration starts and ends (end past "?>"), or false.
bool FindDeclaration(std::string_view xml, size_t &begin, size_t &end) {
    size_t p = 0;
    if (xml.substr(0, 3) == "\xEF\xBB\xBF")
        p = 3;
    while (p < xml.size() && IsXmlSpace(xml[p]))
        ++p;
    if (xml.substr(p, 5) != "<?xml" || p + 5 >= xml.size())
        return false;
    // Without this test "<?xml-stylesheet" would pass for a declaration.
    if (!IsXmlSpace(xml[p + 5]))
        return false;
    size_t close = xml.find("?>", p + 5);
    if (close == std::string_view::npos)
        return false;
    begin = p;
    end = close + 2;
    return true;
}

} // namespace

bool XmlEhUTF8(std::string_view Xml) {
    std::string head(Xml.substr(0, 50));
    for (char &c : head)
        c = LowerAscii(c);
    size_t encoding = head.find("encoding");
    return encoding != std::string::npos && head.find("utf-8", encoding) != std::string::npos;
}

std::string_view XmlDeclaration(std::string_view Xml) {
    // Both are set only when the search succeeds, so they must not be read otherwise.
    size_t begin, end;
    return FindDeclaration(Xml, begin, end) ? Xml.substr(begin, end - begin) : std::string_view();
}

std::string_view WithoutXmlDeclaration(std::string_view Xml) {
    size_t begin, end;
    return FindDeclaration(Xml, begin, end) ? Xml.substr(end) : Xml;
}

std::string WithUtf8Declaration(std::string_view Xml) {
    std::string_view body = WithoutXmlDeclaration(Xml);
    // A text without a declaration comes back whole, byte-order mark included; left in place, the
    // mark would land after the new declaration.
    if (body.substr(0, 3) == "\xEF\xBB\xBF")
        body.remove_prefix(3);
    std::string out(XmlDeclarationUtf8);
    out += body;
    return out;
}

std::string ConverterXmlParaUTF8(std::string_view Xml) {
    if (XmlEhUTF8(Xml))
        return std::string(Xml);
    return WithUtf8Declaration(Cp1252ToUtf8(WithoutXmlDeclaration(Xml)));
}

std::string ConverterXmlDeUTF8(std::string_view Xml) {
    if (!XmlEhUTF8(Xml))
        return std::string(Xml);
    return Utf8ToCp1252(WithoutXmlDeclaration(Xml));
}

} // namespace rtl
