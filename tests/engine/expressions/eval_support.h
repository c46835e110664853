// A small table for the evaluation tests: typed columns that the verifier
// resolves, rows of stored values that the field callback hands over, and
// parsing, verifying and evaluating a text against one row.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expressions/evaluator.h"
#include "engine/expressions/type_verifier.h"
#include "parse_support.h"
#include "platform/rtl/case_map.h"
#include "value_support.h"

namespace engine::test {

struct Column {
    std::string Name;
    std::uint8_t Type;
    std::int32_t Size = 0; // 0: the type's own size
    std::uint8_t Decimals = 0;
    std::uint8_t SubType = sdtNone;
    TExpDataSource *Source = nullptr;
};

using Row = std::vector<Value>;

// A column of every kind the tests compare: whole numbers at each width,
// floats, amounts with two places, dates, times, timestamps, booleans and
// text.
inline std::vector<Column> EveryKind() {
    return {{"s", dtSmallInt},   {"w", dtWord},       {"i", dtInteger},   {"l", dtLargeInt},
            {"f", dtFloat},      {"b", dtBCD, 0, 2},  {"d", dtDate},      {"t", dtTime},
            {"ts", dtTimestamp}, {"flag", dtBoolean}, {"v", dtString, 21}};
}

class Table {
public:
    explicit Table(std::vector<Column> columns) : Columns(std::move(columns)) {}

    // Types a column node, as the filter code and the SQL engine do.
    pVerifyFieldCallback Resolver() const {
        return [this](std::uintptr_t, TExpToken *node) {
            for (std::size_t i = 0; i < Columns.size(); ++i) {
                const Column &c = Columns[i];
                if (!rtl::SameTextCp1252(c.Name, node->FFieldName))
                    continue;
                node->FFieldNumber = static_cast<std::uint16_t>(i + 1);
                node->FDataType = c.Type;
                node->FSubType = c.SubType;
                node->SetDataSize(c.Size > 0 ? c.Size : FixedDataSize(static_cast<TDataType>(c.Type)));
                node->FDataDecimals = c.Decimals;
                node->FDataSource = c.Source;
                return true;
            }
            return false;
        };
    }

    // Fills a column node from the row whose address is the client data.
    static pEvaluateFieldCallback Fetcher() {
        return [](std::uintptr_t clientData, const std::uint8_t *, TExpToken *node) {
            const Row &row = *reinterpret_cast<const Row *>(clientData);
            const Value &v = row.at(node->FFieldNumber - 1u);
            std::memset(node->Value(), 0, static_cast<std::size_t>(node->ValueBufferSize()));
            if (!v.Bytes.empty())
                std::memcpy(node->Value(), v.Bytes.data(),
                            std::min<std::size_t>(v.Bytes.size(), node->ValueBufferSize()));
            node->FIsNull = v.IsNull;
        };
    }

    // Parses and verifies Text; a condition (TransformBooleans) compares a
    // bare boolean with TRUE.
    TExpTree Prepare(std::string_view text, bool condition = false, TParseOptions options = AllOptions()) const {
        ParseResult parsed = ParseText(text, options);
        TExpressionVerifier verifier;
        verifier.SetFieldCallback(0, Resolver());
        verifier.VerifyExpression(parsed.Tree.get(), condition, true);
        return std::move(parsed.Tree);
    }

    std::vector<Column> Columns;
};

inline void EvaluateOn(TExpToken *tree, const Row &row, std::int32_t locale = 0) {
    EvaluateExpression(tree, nullptr, reinterpret_cast<std::uintptr_t>(&row), locale, Table::Fetcher());
}

// What the root holds once evaluated, in its own type and size.
inline Value ResultOf(const TExpToken &root) {
    return ValueIn(root, root.FDataType, std::max(root.DataSize(), 0));
}

// True when a condition holds for the row.
inline bool Holds(TExpToken *tree, const Row &row, std::int32_t locale = 0) {
    EvaluateOn(tree, row, locale);
    std::uint16_t word;
    std::memcpy(&word, tree->Value(), 2);
    return word != 0;
}

} // namespace engine::test
