// The components' run-time: while it lives the engine component and the
// session "Default" exist and serve databases that name no session; at its
// end both are gone (the sanitizer build checks that nothing leaks).
#include <gtest/gtest.h>

#include "engine/components/components_runtime.h"
#include "engine/components/database_component.h"
#include "engine/components/session_component.h"
#include "error_text.h"

namespace engine::testing {
namespace {

TEST(ComponentsRuntime, HoldsTheEngineAndTheDefaultSessionForItsLifetime) {
    EXPECT_EQ(GetGlobalEngine(), nullptr);
    EXPECT_EQ(GetDefaultSession(), nullptr);
    EXPECT_NE(ErrorOf([] { GetDefaultSessionRef(); }), "");
    {
        TComponentsRuntime runtime;
        ASSERT_EQ(GetGlobalEngine(), &runtime.Engine());
        TDUVUZOSession &session = GetDefaultSessionRef();
        EXPECT_EQ(&session, GetDefaultSession());
        EXPECT_EQ(&session, &runtime.DefaultSession());
        EXPECT_EQ(session.SessionName(), "Default");
        TDUVUZODatabase database(nullptr);
        EXPECT_EQ(database.Session(), &session);
        database.SetSessionName("");
        EXPECT_EQ(database.Session(), &session);
    }
    EXPECT_EQ(GetGlobalEngine(), nullptr);
    EXPECT_EQ(GetDefaultSession(), nullptr);
}

} // namespace
} // namespace engine::testing
