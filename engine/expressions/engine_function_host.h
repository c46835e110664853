// The engine object as the host of custom functions: the declarations it
// registered are the ones the parser, the verifier and the evaluator find,
// and a call runs the application's callback with each argument described
// as a field of the argument record.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/expressions/custom_functions.h"

namespace engine {

class TDataEngine;

class TEngineFunctionHost final : public TCustomFunctionHost {
public:
    explicit TEngineFunctionHost(TDataEngine &Engine) : FEngine(Engine) {}

    const TFunctionDefinition *GetFunctionDefinitionByName(std::string_view Name) const override;
    // Each argument becomes a zero-filled field definition holding its
    // number, name, type, sub-type, data size, decimals and offset.
    void CustomFunction(const std::string &FunctionName, std::uint16_t ParamCount,
                        std::span<const TCustomArgDefinition> ParamDefinitions, const std::uint8_t *ParamBuffer,
                        std::uint8_t ResultType, std::uint32_t &ResultSize,
                        std::unique_ptr<std::uint8_t[]> &ResultBuffer) override;

private:
    TDataEngine &FEngine;
};

// The custom functions of an engine, installed for the expressions while
// this object lives; the engine component keeps one while its engine is
// active. Destroying it removes the host, unless another was installed
// since; the engine must outlive it.
class TInstalledFunctionHost {
public:
    explicit TInstalledFunctionHost(TDataEngine &Engine);
    ~TInstalledFunctionHost();
    TInstalledFunctionHost(const TInstalledFunctionHost &) = delete;
    TInstalledFunctionHost &operator=(const TInstalledFunctionHost &) = delete;

private:
    TEngineFunctionHost FHost;
};

} // namespace engine
