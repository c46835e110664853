// The one Qt application of the components' test program, made offscreen
// by the first test that shows a window.
#pragma once

#include "qt_offscreen.h"

namespace engine::testing {

inline void EnsureQtApplication() {
    testsupport::EnsureOffscreenQtApplication();
}

} // namespace engine::testing
