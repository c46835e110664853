/*
 * Checks that request codes translate to their constants' names, and to an empty text for codes
 * that have none, such as 840.
 */
#include "engine/remote/request_names.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(RemoteRequests, ConstantNames) {
    EXPECT_EQ(TranslateRequestConstant(1), "REQUEST_PING");
    EXPECT_EQ(TranslateRequestConstant(0), "REQUEST_CONNECTPARAMS");
    EXPECT_EQ(TranslateRequestConstant(1360), "REQUEST_DELETERECORDBLOCK");
    EXPECT_EQ(TranslateRequestConstant(840), "");
    EXPECT_EQ(TranslateRequestConstant(2), "");
}

} // namespace
} // namespace engine
