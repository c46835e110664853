// The message of the layer's exception an operation raises, so that a table
// of cases can state the expected text, or "(no error)".
#pragma once

#include <string>

#include "nfe/document/dfe_exception.h"

namespace nfe {

template <class F> std::string ErrorMessage(F &&operation) {
    try {
        operation();
    } catch (const EDfxDFeException &e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace nfe
