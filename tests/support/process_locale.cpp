/*
 * Remembers the current locale name, takes the first spelling setlocale accepts, and restores the
 * remembered name on destruction.
 */
#include "process_locale.h"

#include <clocale>
#include <stdexcept>

namespace testsupport {

// Copied into a string because later setlocale calls may overwrite the returned buffer.
DecimalCommaLocale::DecimalCommaLocale(int category) : FCategory(category), FBefore(std::setlocale(category, nullptr)) {
    for (const char *name : {"pt_BR.UTF-8", "pt_BR.utf8"}) {
        if (std::setlocale(category, name) != nullptr)
            return;
    }
    throw std::runtime_error("locale pt_BR.UTF-8 is not installed (scripts/install-deps generates it)");
}

DecimalCommaLocale::~DecimalCommaLocale() {
    std::setlocale(FCategory, FBefore.c_str());
}

} // namespace testsupport
