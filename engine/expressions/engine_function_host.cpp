/*
 * Connects the expressions' custom function interface to the engine object. Lookups are forwarded
 * as they are, while a call first has its argument descriptions translated into the engine's field
 * definitions; the argument record itself passes through untouched. A second, scoped object
 * publishes this adapter on construction and withdraws it on destruction.
 */
#include "engine/expressions/engine_function_host.h"

#include <vector>

#include "engine/storage/data_engine.h"
#include "engine/storage/tables/field_definition.h"

namespace engine {

const TFunctionDefinition *TEngineFunctionHost::GetFunctionDefinitionByName(std::string_view Name) const {
    return FEngine.GetFunctionDefinitionByName(Name);
}

void TEngineFunctionHost::CustomFunction(const std::string &FunctionName, std::uint16_t ParamCount,
                                         std::span<const TCustomArgDefinition> ParamDefinitions,
                                         const std::uint8_t *ParamBuffer, std::uint8_t ResultType,
                                         std::uint32_t &ResultSize, std::unique_ptr<std::uint8_t[]> &ResultBuffer) {
    std::vector<TFieldDefinition> fields(ParamDefinitions.size());
    // Points into fields, which has its full size from the start and so never moves its elements.
    // Both vectors last until the engine's call returns.
    std::vector<const TFieldDefinition *> references(ParamDefinitions.size());
    for (std::size_t i = 0; i < ParamDefinitions.size(); ++i) {
        const TCustomArgDefinition &argument = ParamDefinitions[i];
        TFieldDefinition &field = fields[i];
        field.FieldNum = argument.FieldNum;
        field.FieldName = argument.FieldName.substr(0, MaxFieldNameLength);
        field.DataType = argument.DataType;
        field.SubType = argument.SubType;
        field.DataSize = argument.DataSize;
        field.DataDecimals = argument.DataDecimals;
        field.Offset = argument.Offset;
        references[i] = &field;
    }
    FEngine.CustomFunction(FunctionName, ParamCount, references, ParamBuffer, ResultType, ResultSize, ResultBuffer);
}

TInstalledFunctionHost::TInstalledFunctionHost(TDataEngine &Engine) : FHost(Engine) {
    // The member is already constructed here, and its address stays valid because the object
    // cannot be copied.
    SetCustomFunctionHost(&FHost);
}

TInstalledFunctionHost::~TInstalledFunctionHost() {
    if (CustomFunctionHost() == &FHost)
        SetCustomFunctionHost(nullptr);
}

} // namespace engine
