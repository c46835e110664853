/*
 * Holds the process-wide pointer to the custom function host and packs the arguments of one call
 * into a byte record. A lookup goes through the pointer and finds nothing until a host has been
 * set. BuildCustomArguments reads values already evaluated in the call's nodes, so evaluation must
 * come first. For each argument it settles the null flag, then the size, then appends a definition
 * and the bytes it describes.
 */
#include "engine/expressions/custom_functions.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/expressions/expression_errors.h"
#include "engine/expressions/node_values.h"

namespace engine {

namespace {

// Not owned: replacing or clearing the pointer destroys nothing. The release store and acquire
// load ensure that a thread seeing a new host also sees it fully constructed.
std::atomic<TCustomFunctionHost *> TheHost{nullptr};

std::string ArgumentName(const TExpToken &Node, const TExpToken &Argument, int Number) {
    std::string name;
    if (Argument.FTokenType != etFIELD) {
        name = "Param_" + std::to_string(Number);
    } else {
        const bool byTable = Node.FDataSource != nullptr && Argument.FDataSource != nullptr;
        const std::string qualifier = byTable ? Argument.FDataSource->TableName() : Argument.FSourceAlias;
        name = qualifier + "_" + Argument.FFieldName + "_" + std::to_string(Number);
    }
    if (name.size() > MaxCustomArgNameLength)
        name.resize(MaxCustomArgNameLength);
    return name;
}

// Drops the trailing blanks of a text argument in its node; true when
// some text remains.
bool TrimTrailingBlanks(TExpToken &Argument) {
    const std::string_view text = NodeText(Argument);
    std::size_t length = text.size();
    while (length > 0 && text[length - 1] == ' ')
        --length;
    if (length < text.size())
        std::memset(Argument.Value() + length, 0, text.size() - length);
    return length > 0;
}

} // namespace

void SetCustomFunctionHost(TCustomFunctionHost *Host) {
    TheHost.store(Host, std::memory_order_release);
}

TCustomFunctionHost *CustomFunctionHost() {
    return TheHost.load(std::memory_order_acquire);
}

const TFunctionDefinition *FindCustomFunction(std::string_view Name) {
    const TCustomFunctionHost *host = CustomFunctionHost();
    return host != nullptr ? host->GetFunctionDefinitionByName(Name) : nullptr;
}

TCustomArguments BuildCustomArguments(TExpToken &Node, int ParamCount) {
    TCustomArguments arguments;
    // A negative count becomes 0 here; converted directly to size_t it would be an enormous
    // reservation.
    arguments.Definitions.reserve(static_cast<std::size_t>(std::max(ParamCount, 0)));
    std::size_t offset = 0;
    for (int i = 0; i < ParamCount; ++i) {
        TExpToken *argument = Node.GetArgument(i);
        if (argument == nullptr)
            RaiseExpressionError(DUVUZO_SQLEXEC, {}, {},
                                 "Missing argument " + std::to_string(i + 1) + " of " + Node.FTokenLiteral, Node.FLine,
                                 Node.FColumn);
        bool present = !argument->FIsNull;
        if (present && argument->FDataType == dtString && argument->FSubType != sdtFixedChar)
            present = TrimTrailingBlanks(*argument);
        const auto size = static_cast<std::size_t>(std::max(CustomArgDataSize(*argument), 0));

        TCustomArgDefinition definition;
        definition.FieldNum = static_cast<std::uint16_t>(i + 1);
        definition.FieldName = ArgumentName(Node, *argument, i + 1);
        definition.DataType = CustomArgDataType(*argument);
        definition.SubType = CustomArgSubType(*argument);
        definition.DataSize = static_cast<std::uint16_t>(size);
        definition.DataDecimals = argument->FDataDecimals;
        definition.Offset = static_cast<std::uint16_t>(offset);
        arguments.Definitions.push_back(std::move(definition));

        // Growing may move the record, so its data pointer is taken only afterwards. New bytes
        // start as zero.
        arguments.Record.resize(offset + 1 + size, 0);
        arguments.Record[offset] = present ? 1 : 0;
        if (size > 0)
            CopyCustomArgValue(*argument, arguments.Record.data() + offset + 1);
        // The extra byte is the null flag. Sizes 4 and 11 put flags at 0 and 5, values at 1 and 6,
        // and end the record at 16 + 1 = 17 bytes.
        offset += size + 1;
    }
    return arguments;
}

} // namespace engine
