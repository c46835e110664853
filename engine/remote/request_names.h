// The names of the remote protocol's request codes, for logs and messages.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

// The constant name of a request code ("REQUEST_PING"), empty for a code
// without one.
std::string TranslateRequestConstant(uint16_t Value);

} // namespace engine
