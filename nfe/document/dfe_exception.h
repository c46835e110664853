// The exception of the whole NF-e layer. Messages are Portuguese and kept
// exactly as given; the NF-e component's own exception derives from it. It
// is one of the run-time layer's errors, so a caller that handles those
// handles the NF-e layer's too.
#pragma once

#include <string>

#include "platform/rtl/exceptions.h"

namespace nfe {

class EDfxDFeException : public rtl::Exception {
public:
    explicit EDfxDFeException(const std::string &Msg) : rtl::Exception(Msg) {}

    static EDfxDFeException Create(const std::string &Msg) { return EDfxDFeException(Msg); }
    static EDfxDFeException CreateDef(const std::string &Msg) { return EDfxDFeException(Msg); }
};

// A certificate without a private key.
class EDfxDFeExceptionNoPrivateKey : public EDfxDFeException {
public:
    using EDfxDFeException::EDfxDFeException;
};

// The NF-e component's own exception, raised by the component, its document
// set and the DANFE printers linked to it.
class EDfxNFeException : public EDfxDFeException {
public:
    using EDfxDFeException::EDfxDFeException;
};

} // namespace nfe
