// Errors raised by the run-time layer. Every one is a std::runtime_error, so
// callers that only want the message need not know the kind.
#pragma once

#include <stdexcept>
#include <string>

namespace rtl {

// Base of the layer's errors; other layers may derive their own from it.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string &message) : std::runtime_error(message) {}
};

// A silent abort: ends an operation that the user chose to stop, with no
// message to show.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
};

// Text that is not a number, date or time, or a date or time out of range.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Arithmetic that has no result the machine can hold: a floating-point
// result that is not a finite number, and the kinds below.
class EMathError : public Exception {
public:
    using Exception::Exception;
};

// Fixed-point or integer arithmetic whose result does not fit.
class EOverflow : public EMathError {
public:
    using EMathError::EMathError;
};

// Division of a fixed-point or integer value by zero.
class EZeroDivide : public EMathError {
public:
    using EMathError::EMathError;
};

// Stream failures: short reads and writes, files that cannot be opened.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// Misuse of a string list: index out of range, duplicate refused, sorted insert.
class EStringListError : public Exception {
public:
    using Exception::Exception;
};

} // namespace rtl
