#include "module/moduleglobals.h"

#include "module/resdllmgr.h"
#include "testworld.h"
#include "win/module.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(PageServerSwitch, IntegersOtherThanZeroAndTrueTurnTheRoadOff)
{
    struct Case
    {
        const char16_t* value;
        bool off;
    };
    const Case cases[] = {{u"1", true},      {u"7", true},      {u"TRUE", true}, {u"True", true},
                          {u"-3", true},     {u"0", false},     {u"false", false}, {u"no", false},
                          {u"", false},      {u"1x", false},    {nullptr, false}};
    for (const Case& c : cases)
        EXPECT_EQ(pageServerSwitchedOff(c.value), c.off) << SWCharString(c.value ? c.value : u"<null>").toUtf8();
}

// The attach reads the switch once: this process sets it before the module's initialisation runs.
TEST(ModuleInit, ReadsTheSwitchAndCreatesTheStringManager)
{
    TestWorld world;
    setenv("TWE_USE_VUKLOVSERVER", "True", 1);
    // The module's own handle names where its strings are; this program has none.
    EXPECT_EQ(ktlovInit(win::moduleFromAddress(reinterpret_cast<const void*>(&pageServerSwitchedOff))), 1);
    EXPECT_TRUE(g_useVUKLOVServer);
    ASSERT_NE(g_resourceStringManager, nullptr);

    // The final clean-up destroys the manager; the switch stays as it was read.
    ktlovCleanUp(true);
    EXPECT_EQ(g_resourceStringManager, nullptr);
    EXPECT_TRUE(g_useVUKLOVServer);
    unsetenv("TWE_USE_VUKLOVSERVER");
}
