// What the components hand the engine as text: the engine keeps names,
// paths and passwords in fields of at most 255 characters. A longer one
// would silently name another folder or fail later as a wrong password, so
// it is refused; descriptions and log lines are only cut.
#pragma once

#include <string>
#include <string_view>

namespace engine {

inline constexpr size_t MaxEngineTextLength = 255;

// Raises "<What> is longer than 255 characters" for a longer Value and
// returns it otherwise.
std::string_view CheckEngineText(std::string_view Value, std::string_view What);
// The first 255 characters.
std::string CutEngineText(std::string_view Value);

} // namespace engine
