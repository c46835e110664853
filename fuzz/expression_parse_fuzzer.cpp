// Feeds arbitrary bytes to the expression parser with every permission, a
// statement that takes sub-selects and one custom function, then checks that
// the tree copies, packs and unpacks to an equal tree.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/expressions/expression_parser.h"
#include "engine/expressions/expression_tree.h"
#include "engine/expressions/packed_tree.h"
#include "engine/storage/errors/engine_error.h"
#include "platform/rtl/case_map.h"

using namespace engine;

namespace {

// Stands in for a real statement: it owns the sub-queries handed to it and keeps its own text for
// StatementText.
class Query : public TExpQuery {
public:
    void AddSubQuery(std::unique_ptr<TExpQuery> q) override { Subs.push_back(std::move(q)); }
    void MarkAsSubSelect() override {}
    // A sub-select here is any run of tokens up to its closing ")".
    void ParseQuery(TExpressionParser &p, TExpQuery *) override {
        p.MarkStatement();
        int depth = 0;
        // For "a ( b ) c )" depth rises to 1 and falls back to 0 at the inner ")", and the loop
        // stops on the last one, leaving it as the current token.
        while (!(p.CheckToken(')') && depth == 0)) {
            // Without this test, input that ends before the closing ")" would give the loop
            // nothing to stop on.
            if (p.CheckToken(tkEnd))
                p.ExpectedTokenError(')');
            if (p.CheckToken('('))
                ++depth;
            if (p.CheckToken(')'))
                --depth;
            p.NextToken();
        }
        Text = p.StatementAsString();
    }
    std::string StatementText() const override { return Text; }
    std::int64_t BuildSubSelectFilter(TExpToken &) override { return 0; }
    std::vector<std::unique_ptr<TExpQuery>> Subs;
    std::string Text;
};

class Statement : public TExpParserOwner {
public:
    void AddConstantParameter(TExpToken *) override {}
    std::unique_ptr<TExpQuery> CreateQuery() override { return std::make_unique<Query>(); }
};

// Aborts in every build, unlike assert, so the fuzzer records a broken rule as a crash.
void Check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // Static storage lets the captureless lookup lambda use it and keeps the returned pointer
    // valid between runs.
    static TFunctionDefinition custom = [] {
        TFunctionDefinition d{};
        d.SetName("F2");
        d.ResultType = dtInteger;
        d.ParamCount = 2;
        return d;
    }();
    Statement statement;
    Query top;
    // Declared after statement and top, so it is destroyed before the objects it points to.
    TExpressionParser parser(&statement);
    parser.FObjectContext = &top;
    parser.FErrorContext = "fuzz";
    parser.FunctionLookup = [](std::string_view name) -> const TFunctionDefinition * {
        return rtl::SameTextCp1252(name, custom.Name()) ? &custom : nullptr;
    };
    TParseOptions all{pmAllowAggregates, pmAllowAllFields,  pmAllowExtPredicates,
                      pmAllowParameters, pmAllowSubSelects, pmAllowTableQualifier};
    TExpTree tree;
    try {
        parser.SetExpression(std::string_view(reinterpret_cast<const char *>(data), size));
        // Loads the first token, which ParseExpression1 starts from.
        parser.NextToken();
        tree.reset(parser.ParseExpression1(all));
    } catch (const EDUVUZOEngineError &) {
        return 0;
    }

    std::string text = ExpressionToText(tree.get());
    TExpTree copy(CopyExpression(tree.get()));
    Check(ExpressionsEqual(tree.get(), copy.get()));
    // The results of these two calls are dropped; they only have to finish on whatever tree was
    // parsed.
    FindLastToken(tree.get());
    ContainsFieldOutsideAggregate(tree.get());

    std::vector<std::uint8_t> packed;
    std::size_t written = PackExpression(tree.get(), packed);
    TExpToken *back = nullptr;
    // Unpacking must consume exactly the number of bytes that packing reported.
    Check(UnpackExpression(packed.data(), packed.size(), back) == written);
    TExpTree owned(back);
    std::vector<std::uint8_t> again;
    PackExpression(owned.get(), again);
    // Equal bytes after a second packing show that the round trip kept everything the packed form
    // holds.
    Check(again == packed);

    // The text form parses again or fails cleanly.
    try {
        // This parser has no owner to create query objects, so sub-selects are taken out of its
        // options.
        TExpressionParser reparse;
        reparse.SetExpression(text);
        reparse.NextToken();
        TExpTree second(reparse.ParseExpression1(all.Without(pmAllowSubSelects)));
    } catch (const EDUVUZOEngineError &) {
    }
    return 0;
}
