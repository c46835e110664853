// A check that a text is one well-formed XML document (UTF-8, no document
// type declaration), so that a wrapper built by joining texts is never
// handed out broken. It checks the syntax only: no namespaces, no schema.
#pragma once

#include <string>
#include <string_view>

namespace nfe {

// True when `Texto` is well-formed; otherwise false, with a short reason in
// `Motivo` when it is given.
bool XmlBemFormado(std::string_view Texto, std::string *Motivo = nullptr);

} // namespace nfe
