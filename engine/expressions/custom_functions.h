// Custom functions: the application registers them with the engine object,
// which keeps their declarations and runs the application's callback. The
// engine object sits below the expressions, so it is installed here
// (engine_function_host.h) as the host through which the parser, the
// verifier and the evaluator find a declaration and call the function.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expressions/expression_token.h"

namespace engine {

// One argument of a call as the application's callback sees it: a field of
// the argument record.
struct TCustomArgDefinition {
    std::uint16_t FieldNum = 0; // 1-based
    std::string FieldName;      // at most MaxCustomArgNameLength characters
    std::uint8_t DataType = dtUnknown;
    std::uint8_t SubType = sdtNone;
    std::uint16_t DataSize = 0; // bytes of the value in the record
    std::uint8_t DataDecimals = 0;
    std::uint16_t Offset = 0; // of the argument's null-flag byte
};

inline constexpr std::size_t MaxCustomArgNameLength = 60;

class TCustomFunctionHost {
public:
    virtual ~TCustomFunctionHost() = default;
    // The first declaration of that name, compared without regard to case;
    // nullptr when there is none.
    virtual const TFunctionDefinition *GetFunctionDefinitionByName(std::string_view Name) const = 0;
    // Runs the application's function on the argument record. An empty
    // ResultBuffer is a NULL result; the callback's exceptions propagate.
    virtual void CustomFunction(const std::string &FunctionName, std::uint16_t ParamCount,
                                std::span<const TCustomArgDefinition> ParamDefinitions, const std::uint8_t *ParamBuffer,
                                std::uint8_t ResultType, std::uint32_t &ResultSize,
                                std::unique_ptr<std::uint8_t[]> &ResultBuffer) = 0;
};

// The process's host; nullptr (the start) means no custom function exists.
// The host installed must outlive every evaluation that may call it.
void SetCustomFunctionHost(TCustomFunctionHost *Host);
TCustomFunctionHost *CustomFunctionHost();
// The installed host's declaration of that name; nullptr without a host.
const TFunctionDefinition *FindCustomFunction(std::string_view Name);

// The arguments of one call: per argument in order one null-flag byte (1
// when the argument has a value) followed by its value in the form of
// CopyCustomArgValue, and the definitions that describe them.
struct TCustomArguments {
    std::vector<TCustomArgDefinition> Definitions;
    std::vector<std::uint8_t> Record;
};

// Builds the record from the first ParamCount arguments of Node, which are
// evaluated. A text argument that is not fixed-length loses its trailing
// blanks (in its node) and counts as NULL when nothing remains. Arguments
// that are not columns are named "Param_" + the argument's number, columns
// qualifier + "_" + column name + "_" + the number, the qualifier being the
// column's table alias when Node has no data source and otherwise the name
// of the column's source table.
TCustomArguments BuildCustomArguments(TExpToken &Node, int ParamCount);

} // namespace engine
