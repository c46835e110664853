// The exception of the whole NF-e layer. Messages are Portuguese and kept
// exactly as given; the NF-e component's own exception derives from it.
#pragma once

#include <stdexcept>
#include <string>

class EDfxDFeException : public std::runtime_error {
public:
    explicit EDfxDFeException(const std::string &Msg) : std::runtime_error(Msg) {}

    static EDfxDFeException Create(const std::string &Msg) { return EDfxDFeException(Msg); }
    static EDfxDFeException CreateDef(const std::string &Msg) { return EDfxDFeException(Msg); }
};

// A certificate without a private key.
class EDfxDFeExceptionNoPrivateKey : public EDfxDFeException {
public:
    using EDfxDFeException::EDfxDFeException;
};
