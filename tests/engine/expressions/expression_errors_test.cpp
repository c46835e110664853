#include "engine/expressions/expression_errors.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/expressions/operator_semantics.h"
#include "engine/expressions/type_verifier.h"
#include "engine/storage/data_engine.h"
#include "parse_support.h"
#include "value_support.h"

namespace engine {
namespace {

// The record an action raised, as thrown.
TEngineErrorRecord Raised(const std::function<void()> &Action) {
    try {
        Action();
    } catch (const EDUVUZOEngineError &e) {
        return e.Record();
    }
    ADD_FAILURE() << "no error";
    return {};
}

void ExpectLastError(TDataEngine &Engine, const TEngineErrorRecord &Thrown, std::uint16_t Code, uint32_t Line,
                     uint32_t Column) {
    EXPECT_EQ(Thrown.ErrorNumber, Code);
    EXPECT_EQ(Thrown.Context.Line, Line);
    EXPECT_EQ(Thrown.Context.Column, Column);
    EXPECT_FALSE(Thrown.Context.Message.empty());
    EXPECT_EQ(Engine.LastErrorNumber(), Code);
    EXPECT_EQ(Engine.LastErrorMessage(), Thrown.Context.Message);
    EXPECT_EQ(Engine.LastErrorLine(), Line);
    EXPECT_EQ(Engine.LastErrorColumn(), Column);
}

// Errors of the parser, the verifier and the operators are engine errors
// like any other: the registered engine keeps each as this thread's last.
TEST(ExpressionErrors, TheRegisteredEngineKeepsThemAsTheLastError) {
    TDataEngine engine;
    RegisterDataEngine(&engine);

    ExpectLastError(engine, Raised([] { test::ParseText("a +\n  )"); }), DUVUZO_SQLPARSE, 2, 3);

    const TEngineErrorRecord verifier = Raised([] {
        test::ParseResult parsed = test::ParseText("1 +\n   'x'");
        TExpressionVerifier v;
        v.FErrorContext = "filter";
        v.FErrorTableName = "items";
        v.VerifyExpression(parsed.Tree.get(), false, false);
    });
    ExpectLastError(engine, verifier, DUVUZO_SQLPARSE, 2, 4);
    EXPECT_EQ(engine.LastErrorTableName(), "items");

    const TEngineErrorRecord overflow = Raised([] {
        auto left = test::NodeOf(test::Bcd(INT64_MAX, 4));
        auto right = test::NodeOf(test::Bcd(1, 4));
        TExpToken result;
        result.FDataType = dtBCD;
        result.SetDataSize(BcdSize);
        result.FLine = 5;
        result.FColumn = 9;
        EvaluateBinaryOperator(eoADD, *left, *right, 0, result);
    });
    ExpectLastError(engine, overflow, DUVUZO_SQLEXEC, 5, 9);
    EXPECT_EQ(engine.LastErrorMessage(), "Currency overflow");
}

} // namespace
} // namespace engine
