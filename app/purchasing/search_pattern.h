// The full-text pattern the pickers build from a typed text.
#pragma once

#include <string>
#include <string_view>

namespace app {

// Every word gets a trailing "*" ("PARAFUSO SEXT" gives "PARAFUSO* SEXT*");
// typed asterisks are dropped, so that a text of asterisks only gives "".
std::string SearchPattern(std::string_view typed);

} // namespace app
