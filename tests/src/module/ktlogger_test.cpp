/*
 * Checks the loader that stands between the module and the logger library, using a capturing
 * logger whose records can be read back. Each test sets up that logger with a level and an
 * assertion switch, calls loadKtLogger and then sends messages through the forwarding functions.
 * The loader keeps the level and the switch as global state, so filtering happens before the
 * library is called, and unloading resets both.
 */
#include "module/ktlogger.h"

#include "dbdll/dbtypes.h"

#include "capture.h"
#include "testworld.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace
{
using Records = std::vector<std::vector<std::string>>;

// Each test loads the capturing logger afresh and unloads it at the end, which puts the loader back
// into its "not tried" state.
class LoggerLoader : public ::testing::Test
{
protected:
    void TearDown() override { unloadKtLogger(); }
    TestWorld m_world;
};
} // namespace

TEST_F(LoggerLoader, MessagesUpToTheLoggersLevelReachIt)
{
    CapturingLogger logger(m_world, "5");
    loadKtLogger(-1, 0);
    ASSERT_TRUE(isLoggerActive());
    EXPECT_EQ(logger.records("InitializeLogger"), (Records{{"-1", "0"}}));

    // A message passes when its level is not above the logger's, so 5 arrives and 6 is dropped.
    // The level is the last argument here but the third field of a record.
    RuntimeInfoToLogfile("TWLOVDataSource", 812, u"at five", 5);
    RuntimeInfoToLogfile("TWLOVDataSource", 813, u"at six", 6);
    RuntimeInfoToLogfileA("lovhelper", 10, "narrow", 1);
    EXPECT_EQ(logger.records("RuntimeInfoToLogfile"), (Records{{"TWLOVDataSource", "812", "5", "at five"}}));
    EXPECT_EQ(logger.records("RuntimeInfoToLogfileA"), (Records{{"lovhelper", "10", "1", "narrow"}}));
    EXPECT_EQ(GetLoggingLevel(), 5);
    EXPECT_TRUE(isLoggingLevelEnabled(5));
    EXPECT_FALSE(isLoggingLevelEnabled(6));
}

TEST_F(LoggerLoader, LevelIsCappedAtTwenty)
{
    // The logger asks for 50 but the loader keeps 20, so the message at level 21 is dropped
    // although it lies below 50.
    CapturingLogger logger(m_world, "50");
    loadKtLogger(-1, 0);
    EXPECT_EQ(GetLoggingLevel(), 20);
    RuntimeInfoToLogfile("javaserver", 1, u"twenty", 20);
    RuntimeInfoToLogfile("javaserver", 2, u"twenty-one", 21);
    // The formatted variant reaches the library through its own argument-list entry, hence the
    // separate record name.
    RuntimeInfoToLogfileFormat("javaserver", 3, "%s=%d", 20, "threads", 100);
    EXPECT_EQ(logger.records("RuntimeInfoToLogfile"), (Records{{"javaserver", "1", "20", "twenty"}}));
    EXPECT_EQ(logger.records("RuntimeInfoToLogfileArglist"), (Records{{"javaserver", "3", "20", "threads=100"}}));
}

TEST_F(LoggerLoader, AssertionsOnlyWhenTheLoggerEnablesThem)
{
    {
        CapturingLogger logger(m_world, "1", false);
        loadKtLogger(-1, 0);
        EXPECT_FALSE(g_assertsEnabled);
        // An assertion site of the system stays silent.
        EXPECT_FALSE(IsLeapYear(-4714));
        EXPECT_TRUE(logger.records("AssertToLogfile").empty());
        // The loader loads once until it is unloaded. Without this call the second loadKtLogger
        // would do nothing and the assertion switch would stay off.
        unloadKtLogger();
    }
    CapturingLogger logger(m_world, "1", true);
    loadKtLogger(-1, 0);
    EXPECT_TRUE(g_assertsEnabled);
    AssertToLogfile("searchpath", 415, "!searchDirectory.isEmpty ()");
    EXPECT_FALSE(IsLeapYear(-4714));
    EXPECT_EQ(logger.records("AssertToLogfile"),
              (Records{{"searchpath", "415", "!searchDirectory.isEmpty ()"}, {"dbtypes", "345", "year >= -4713"}}));
}

TEST_F(LoggerLoader, LoadsOnceAndFallsSilentWhenUnloaded)
{
    CapturingLogger logger(m_world, "20", true);
    loadKtLogger(-1, 0);
    loadKtLogger(-1, 0);
    EXPECT_EQ(logger.records("InitializeLogger").size(), 1u);

    unloadKtLogger();
    EXPECT_FALSE(isLoggerActive());
    EXPECT_FALSE(g_assertsEnabled);
    EXPECT_EQ(GetLoggingLevel(), 0);
    RuntimeInfoToLogfile("TWLOVDataSource", 1, u"after unload", 1);
    EXPECT_EQ(AssertToLogfile("TWLOVDataSource", 2, "false"), 0);
    EXPECT_TRUE(logger.records("RuntimeInfoToLogfile").empty());
    EXPECT_TRUE(logger.records("AssertToLogfile").empty());
    // The library itself is gone.
    EXPECT_EQ(dlopen(CapturingLogger::library().c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}
