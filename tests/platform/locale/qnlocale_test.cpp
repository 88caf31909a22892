/*
 * Checks the LCID that a process-locale library reports, first from the locale environment
 * variables and then from an explicit setting. The fixture loads the library at run time and
 * resolves its two functions by name, so a missing export fails in SetUp before a test body runs.
 * Environment and chosen locale can outlive a single test, which is why fixture and tests clear
 * them.
 */
#include "locale/qnlocale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace
{
class QnLocale : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* bin = std::getenv("KTLOV_TEST_BIN");
        m_handle = dlopen((std::string(bin ? bin : ".") + "/libqnlocale-1-0.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_handle, nullptr) << dlerror();
        m_get = reinterpret_cast<PFN_QnGetProcessLocale>(dlsym(m_handle, "QnGetProcessLocale"));
        m_set = reinterpret_cast<PFN_QnSetProcessLocale>(dlsym(m_handle, "QnSetProcessLocale"));
        ASSERT_TRUE(m_get && m_set);
        for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"})
            unsetenv(v);
    }
    void TearDown() override
    {
        // Must run before dlclose, because the pointer leads into the library.
        if (m_set)
            m_set(0);
        if (m_handle)
            dlclose(m_handle);
    }
    void* m_handle = nullptr;
    PFN_QnGetProcessLocale m_get = nullptr;
    PFN_QnSetProcessLocale m_set = nullptr;
};
} // namespace

TEST_F(QnLocale, EnvironmentGivesTheProcessLocale)
{
    struct Case { const char* lcAll; const char* lcMessages; const char* lang; uint32_t lcid; };
    // LC_ALL beats LC_MESSAGES, which beats LANG: with en_GB.UTF-8, fr_FR and de_DE all set, 2057
    // is expected. C and the unknown xx_YY fall back to 1033.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, 1033},        {nullptr, nullptr, "en_US.UTF-8", 1033},
        {nullptr, nullptr, "en_GB", 2057},        {nullptr, nullptr, "de_DE.UTF-8@euro", 1031},
        {nullptr, "fr_FR.UTF-8", "de_DE", 1036},  {"en_GB.UTF-8", "fr_FR", "de_DE", 2057},
        {nullptr, nullptr, "C", 1033},            {nullptr, nullptr, "xx_YY", 1033},
    };
    for (const Case& c : cases)
    {
        const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
        const char* values[] = {c.lcAll, c.lcMessages, c.lang};
        for (int i = 0; i < 3; ++i)
            values[i] ? setenv(names[i], values[i], 1) : unsetenv(names[i]);
        EXPECT_EQ(m_get(), c.lcid) << (c.lang ? c.lang : "-");
    }
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"})
        unsetenv(v);
}

TEST_F(QnLocale, SetLocaleChangesItUntilReset)
{
    setenv("LANG", "de_DE.UTF-8", 1);
    m_set(2057);
    EXPECT_EQ(m_get(), 2057u);
    // Zero drops the explicit 2057, so LANG counts again and de_DE gives 1031.
    m_set(0);
    EXPECT_EQ(m_get(), 1031u);
    unsetenv("LANG");
}
