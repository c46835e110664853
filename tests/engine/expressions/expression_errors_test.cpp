#include "engine/expressions/expression_errors.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/expressions/operator_semantics.h"
#include "engine/expressions/type_verifier.h"
#include "engine/storage/data_engine.h"
#include "parse_support.h"
#include "platform/rtl/exceptions.h"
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

// Errors of the parser and the verifier are engine errors like any other:
// the registered engine keeps each as this thread's last.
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
}

// An operator whose result the engine cannot hold fails as arithmetic, not
// as an engine error: the last error stays as it was, and the engine turns
// the exception into code 11047 as it does any other.
TEST(ExpressionErrors, ArithmeticFailuresAreNoEngineErrors) {
    TDataEngine engine;
    RegisterDataEngine(&engine);
    EXPECT_EQ(Raised([] { test::ParseText("1 +"); }).ErrorNumber, DUVUZO_SQLPARSE);

    auto left = test::NodeOf(test::Bcd(INT64_MAX, 4));
    auto right = test::NodeOf(test::Bcd(1, 4));
    TExpToken result;
    result.FDataType = dtBCD;
    result.SetDataSize(BcdSize);
    result.FLine = 5;
    result.FColumn = 9;
    try {
        EvaluateBinaryOperator(eoADD, *left, *right, 0, result);
        ADD_FAILURE() << "no error";
    } catch (const std::exception &e) {
        EXPECT_NE(dynamic_cast<const rtl::EMathError *>(&e), nullptr);
        EXPECT_STREQ(e.what(), "Currency overflow at line 5, column 9");
        EXPECT_EQ(TDataEngine::ConvertExceptionToCode(e), DUVUZO_OSUNKNOWN);
    }
    EXPECT_EQ(engine.LastErrorNumber(), DUVUZO_SQLPARSE);
}

} // namespace
} // namespace engine
