// EDatabaseError: misuse of a dataset, field, definition or link. The message
// stands alone; the name of the component that raised it travels apart, so
// that a caller can show either.
#pragma once

#include <exception>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/rtl/exceptions.h"

namespace db {

class TComponent;

class EDatabaseError : public rtl::Exception {
public:
    explicit EDatabaseError(const std::string &message, std::string componentName = {})
        : rtl::Exception(message), FComponentName(std::move(componentName)) {}
    const std::string &ComponentName() const { return FComponentName; }

private:
    std::string FComponentName;
};

// A value outside what a field's type holds; names the field.
class ERangeError : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// Replaces each "%s" of `format` by the next argument.
std::string FormatText(std::string_view format, std::initializer_list<std::string_view> arguments);

[[noreturn]] void DatabaseError(const std::string &message, const TComponent *component = nullptr);
[[noreturn]] void DatabaseErrorFmt(std::string_view format, std::initializer_list<std::string_view> arguments,
                                   const TComponent *component = nullptr);

// What happens to an exception that an event loop catches: by default its
// message goes to standard error; the application installs its own window.
using TExceptionHandler = std::function<void(std::exception_ptr)>;
void SetExceptionHandler(TExceptionHandler handler);
void HandleException(std::exception_ptr error);

} // namespace db
