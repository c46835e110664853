// The two failures of the fiscal integrator: the component's own
// (`EIntegradorException`: no method named, an answer without a value) and
// the file exchange's (`EComandoIntegradorException`: a command file that
// cannot be written, no answer in time).
#pragma once

#include "platform/rtl/exceptions.h"

namespace nfe {

class EIntegradorException : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

class EComandoIntegradorException : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

} // namespace nfe
