// The XML declaration at the head of a document, which signing must hand
// back as it came.
#pragma once

#include <string>
#include <string_view>

namespace nfe {

// True when the first 50 characters, in lower case, hold "encoding" and,
// after it, "utf-8".
bool XmlEhUTF8(std::string_view XML);

// The declaration ("<?xml" up to the first "?>", both included) that opens
// the text, or empty when the text does not open with one.
std::string DeclaracaoXml(std::string_view XML);

} // namespace nfe
