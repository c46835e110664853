// Switches the C library's locale of the process to pt_BR.UTF-8, whose
// decimal separator is a comma, for the tests that prove a routine ignores
// it. scripts/install-deps generates that locale; without it the guard
// raises, so the test fails instead of passing unchecked.
#pragma once

#include <string>

namespace testsupport {

class DecimalCommaLocale {
public:
    // `category` is LC_NUMERIC, LC_ALL, ...
    explicit DecimalCommaLocale(int category);
    ~DecimalCommaLocale();
    DecimalCommaLocale(const DecimalCommaLocale &) = delete;
    DecimalCommaLocale &operator=(const DecimalCommaLocale &) = delete;

private:
    int FCategory;
    std::string FBefore;
};

} // namespace testsupport
