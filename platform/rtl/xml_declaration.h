// The XML declaration at the head of a document text, and the moves between
// 8-bit (Windows-1252) and UTF-8 documents that hinge on it.
#pragma once

#include <string>
#include <string_view>

namespace rtl {

// The declaration every UTF-8 document of the NF-e layer is written with.
inline constexpr std::string_view XmlDeclarationUtf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// True when "encoding" occurs within the first 50 bytes of the text, in any
// letter case, and "utf-8" follows it there.
bool XmlEhUTF8(std::string_view Xml);

// The declaration that opens the text: "<?xml" and a blank up to the next
// "?>", both included, after any blanks, line breaks or UTF-8 byte-order
// mark. Empty when the text opens otherwise or the declaration is unended.
std::string_view XmlDeclaration(std::string_view Xml);

// The text after its opening declaration (and what stood before it); the
// whole text when it has none.
std::string_view WithoutXmlDeclaration(std::string_view Xml);

// XmlDeclarationUtf8 followed by the text without its own declaration, so
// that a document never carries two. The bytes are not converted.
std::string WithUtf8Declaration(std::string_view Xml);

// A text that declares UTF-8 stays as it is; any other is taken as
// Windows-1252, converted to UTF-8, and gets XmlDeclarationUtf8 in place
// of the declaration it had (if any).
std::string ConverterXmlParaUTF8(std::string_view Xml);

// A text that declares UTF-8 loses its declaration and is converted to
// Windows-1252 (characters the code page lacks become "?"); any other stays
// as it is.
std::string ConverterXmlDeUTF8(std::string_view Xml);

} // namespace rtl
