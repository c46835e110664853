// A custom function's declaration as the application hands it to the engine:
// a fixed 260-byte record (name as a length byte and up to 128 characters).
// The engine object keeps the registered ones; the expression parser and
// evaluator look them up there.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace engine {

struct TFunctionDefinition {
    std::uint8_t FunctionName[129];
    std::uint8_t ResultType;
    std::uint8_t ResultSubType;
    std::uint8_t ParamCount;
    struct {
        std::uint8_t DataType;
        std::uint8_t SubType;
    } ParamDefinitions[64];

    static constexpr std::size_t MaxNameLength = 128;
    static constexpr std::size_t MaxParams = 64;

    std::string_view Name() const {
        std::size_t n = FunctionName[0] > MaxNameLength ? MaxNameLength : FunctionName[0];
        return {reinterpret_cast<const char *>(FunctionName + 1), n};
    }
    void SetName(std::string_view name) {
        std::size_t n = std::min(name.size(), MaxNameLength);
        std::memset(FunctionName, 0, sizeof FunctionName);
        FunctionName[0] = static_cast<std::uint8_t>(n);
        std::memcpy(FunctionName + 1, name.data(), n);
    }
};
static_assert(sizeof(TFunctionDefinition) == 260);

// The most custom functions the engine registers.
inline constexpr std::size_t MaxFunctionDefinitions = 1024;

} // namespace engine
