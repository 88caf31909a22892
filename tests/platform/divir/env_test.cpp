/*
 * Checks that SEnv::GetEnv returns false for an unset variable and true for an empty one, clearing
 * the stale output both times, and that a value of 1001 characters ending in é arrives whole.
 */
#include "divir/env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(SEnv, TellsUnsetFromEmpty)
{
    unsetenv("DIVIR_TEST_VAR");
    SWCharString value(u"stale");
    EXPECT_FALSE(SEnv::GetEnv(u"DIVIR_TEST_VAR", value));
    EXPECT_TRUE(value.isEmpty());

    setenv("DIVIR_TEST_VAR", "", 1);
    value = u"stale";
    EXPECT_TRUE(SEnv::GetEnv(u"DIVIR_TEST_VAR", value));
    EXPECT_TRUE(value.isEmpty());

    const std::string longValue(1000, 'x');
    setenv("DIVIR_TEST_VAR", (longValue + "\xc3\xa9").c_str(), 1);
    EXPECT_EQ(SEnv::GetEnv(u"DIVIR_TEST_VAR"), SWCharString::fromUtf8(longValue) + u"é");
    unsetenv("DIVIR_TEST_VAR");
}
