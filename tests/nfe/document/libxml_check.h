// libxml2 as the independent judge of the XML our code writes or checks.
#pragma once

#include <string>

namespace nfe {

// True when libxml2 reads `xml` as a well-formed document.
bool LibxmlAceita(const std::string &xml);

} // namespace nfe
