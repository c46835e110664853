// Data the program carries inside itself, found by name: the built-in NF-e
// services table "DfxNFeServicos".
#pragma once

#include <string_view>

namespace nfe {

// The resource's bytes. An unknown name raises rtl::Exception
// "Resource <name> not found".
std::string_view BuiltInResource(std::string_view Name);

} // namespace nfe
