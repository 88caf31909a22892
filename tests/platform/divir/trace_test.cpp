/*
 * Checks the trace and assertion log by reading back the file it produces. The TraceTest fixture
 * gives each of its cases a fresh directory and points KTLOV_TRACE at a log in it. A case then
 * sets any further KTLOV_ switches, calls SLogger::Initialize so that they take effect, emits its
 * lines and searches the log text.
 */
#include "divir/trace.h"

#include "win/errors.h"
#include "win/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{
class TraceTest : public ::testing::Test
{
protected:
    // mkdtemp replaces the trailing XXXXXX in place, so pattern holds the real directory name only
    // after the call.
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "divir-trace-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_file = m_dir / "trace.log";
        setenv("KTLOV_TRACE", m_file.c_str(), 1);
    }
    // The environment belongs to the whole process, so a switch left set would reach the next
    // case. The logger is terminated before its directory is removed.
    void TearDown() override
    {
        unsetenv("KTLOV_TRACE");
        unsetenv("KTLOV_TRACE_FILES");
        unsetenv("KTLOV_ASSERTS");
        SLogger::Terminate();
        std::filesystem::remove_all(m_dir);
    }
    // Reads the log from the start on each call; a log that cannot be opened gives an empty
    // string.
    std::string written()
    {
        std::ifstream in(m_file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path m_dir;
    std::filesystem::path m_file;
};
} // namespace

TEST_F(TraceTest, LinesAreWrittenOnlyForSwitchedOnFilesAndLines)
{
    setenv("KTLOV_TRACE_FILES", "lovhelper; TWLOVDataSource:10-20", 1);
    SLogger::Initialize();
    const STrace helper("lovhelper");
    // A full path with an extension still has to match the bare name in the switch list.
    const STrace source("src/lovds/TWLOVDataSource.cpp");
    const STrace cursor("lovCursor2");
    helper.write(7, u"Using default LOV max size = %1", int32_t{1000});
    source.write(15, u"TWLOV: inside the range");
    source.write(30, u"TWLOV: outside the range");
    cursor.write(1, u"TWLOV: enter initRowset ().");
    EXPECT_TRUE(source.isOn(10));
    EXPECT_FALSE(source.isOn(21));
    SLogger::Terminate();

    const std::string text = written();
    EXPECT_NE(text.find("lovhelper(7): Using default LOV max size = 1000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("TWLOVDataSource.cpp(15): TWLOV: inside the range\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("outside"), std::string::npos) << text;
    EXPECT_EQ(text.find("initRowset"), std::string::npos) << text;
}

TEST_F(TraceTest, OffByDefaultAndAssertionsHaveTheirOwnSwitch)
{
    unsetenv("KTLOV_TRACE");
    SLogger::Initialize();
    EXPECT_FALSE(STrace("lovhelper").isOn(1));
    EXPECT_FALSE(SAssert::isOn());

    // The second Initialize must pick up the changed switches. The file list matches neither
    // reporter below, yet both assertions must be written.
    setenv("KTLOV_TRACE", m_file.c_str(), 1);
    setenv("KTLOV_TRACE_FILES", "nothing", 1);
    setenv("KTLOV_ASSERTS", "1", 1);
    SLogger::Initialize();
    EXPECT_TRUE(SAssert::isOn());
    SAssert::report(".\\resdllmgr", 108, "SUCCEEDED(hr)");
    SAssert::report("TWLOVDataSource", 5, "false", u"TWLOV: ktlovCleanUp caught unknown from g_zmaKtLov=NULL");
    SLogger::Terminate();
    const std::string text = written();
    EXPECT_NE(text.find("resdllmgr(108): ASSERT SUCCEEDED(hr)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ASSERT false: TWLOV: ktlovCleanUp caught unknown from g_zmaKtLov=NULL\n"), std::string::npos);
}

TEST(TraceSubstitute, PlaceholdersAreFilledInOnePass)
{
    // The first argument is itself "%2" and must not be expanded again. %3 has no argument and the
    // last % no digit, so both stay.
    EXPECT_EQ(STrace::substitute(u"a %1 b %2 c %3 100%", {u"%2", u"x"}), u"a %2 b x c %3 100%");
}

TEST_F(TraceTest, ARefusedRegistryFileIsTracedWithItsLineAndReason)
{
    std::string hive = (m_dir / "hklm.reg").string();
    setenv("KTLOV_REGISTRY_HKLM", hive.c_str(), 1);
    {
        std::ofstream out(hive);
        out << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software]\n\"n\"=dword:zz\n";
    }
    SLogger::Initialize();
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &key), ERROR_BADDB);
    EXPECT_NE(written().find("registry(0): " + hive + ": line 4: bad dword\n"), std::string::npos) << written();
    // TearDown does not clear this variable, so the case does it itself.
    unsetenv("KTLOV_REGISTRY_HKLM");
}
