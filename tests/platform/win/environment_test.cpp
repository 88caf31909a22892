/*
 * Checks how environment variables are set, read and expanded through the wide Windows calls. Each
 * test sets up the variables it needs, then compares returned lengths, buffer contents or the last
 * error. The process environment is the shared state: what the Windows calls set is also read back
 * with getenv.
 */
#include "win/environment.h"
#include "win/errors.h"
#include "win/lasterror.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

TEST(Environment, UnsetIsNotFoundAndEmptyIsSuccess)
{
    ASSERT_TRUE(SetEnvironmentVariableW(u"KTLOV_T_EMPTY", u""));
    ASSERT_TRUE(SetEnvironmentVariableW(u"KTLOV_T_UNSET", nullptr));
    char16_t buf[16] = u"x";
    // A nonzero last error is planted because an empty value and a failure both return 0; the
    // reset to ERROR_SUCCESS is what tells them apart.
    SetLastError(1);
    EXPECT_EQ(GetEnvironmentVariableW(u"KTLOV_T_EMPTY", buf, 16), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(GetEnvironmentVariableW(u"KTLOV_T_UNSET", buf, 16), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
}

TEST(Environment, SizeQueryCountsTheTerminator)
{
    ASSERT_TRUE(SetEnvironmentVariableW(u"KTLOV_T_VALUE", u"h\u00e9llo"));
    EXPECT_EQ(GetEnvironmentVariableW(u"KTLOV_T_VALUE", nullptr, 0), 6u);
    char16_t small[5];
    // The value has 5 units, so a buffer of 5 lacks room for the terminator and the call returns
    // the 6 it needs. With room for 6 it returns 5, the length without the terminator.
    EXPECT_EQ(GetEnvironmentVariableW(u"KTLOV_T_VALUE", small, 5), 6u);
    char16_t buf[6];
    EXPECT_EQ(GetEnvironmentVariableW(u"KTLOV_T_VALUE", buf, 6), 5u);
    EXPECT_EQ(std::u16string(buf), u"h\u00e9llo");
    ASSERT_TRUE(SetEnvironmentVariableW(u"ktlov_t_value", u"x"));
    EXPECT_STREQ(std::getenv("KTLOV_T_VALUE"), "x"); // one variable, under the name it has
    EXPECT_EQ(std::getenv("ktlov_t_value"), nullptr);
    ASSERT_TRUE(SetEnvironmentVariableW(u"KTLOV_T_VALUE", nullptr));
    EXPECT_EQ(GetEnvironmentVariableW(u"KTLOV_T_VALUE", buf, 6), 0u);
}

TEST(Environment, ExpandReplacesKnownNamesAndKeepsUnknownOnes)
{
    ASSERT_TRUE(SetEnvironmentVariableW(u"KTLOV_T_DIR", u"C:\\data"));
    ASSERT_TRUE(SetEnvironmentVariableW(u"KTLOV_T_NONE", nullptr));
    struct Case
    {
        const char16_t* text;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"%KTLOV_T_DIR%\\file", u"C:\\data\\file"},
        {u"%ktlov_t_dir%", u"C:\\data"}, // names are found without case, as on Windows
        {u"a%KTLOV_T_NONE%b", u"a%KTLOV_T_NONE%b"},
        {u"%KTLOV_T_NONE%KTLOV_T_DIR%", u"%KTLOV_T_NONE%KTLOV_T_DIR%"},
        {u"100% sure", u"100% sure"},
        {u"%%", u"%%"},
        {u"", u""},
    };
    for (const Case& c : cases)
    {
        char16_t buf[64];
        DWORD n = ExpandEnvironmentStringsW(c.text, buf, 64);
        EXPECT_EQ(std::u16string(buf), c.expected);
        EXPECT_EQ(n, std::u16string(c.expected).size() + 1);
    }
    // C:\data takes 7 units plus a terminator, hence 8; the first unit of the too small buffer
    // must stay as it was.
    char16_t small[4] = u"xyz";
    EXPECT_EQ(ExpandEnvironmentStringsW(u"%KTLOV_T_DIR%", small, 4), 8u);
    EXPECT_EQ(small[0], u'x');
}
