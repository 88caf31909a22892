/*
 * Drives the logger library through dlopen and exports found by name, and compares the files it
 * writes with the expected lines. A test first puts its settings into the environment, then loads
 * a build and calls InitializeLogger, which takes them up. The normal build filters by level and
 * writes readable lines; the capturing build records calls as tab-separated fields. Each test
 * works in its own temporary directory, removed in TearDown.
 */
#include "logger/ktlogger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// A file that cannot be opened gives an empty string, which fails the searches for expected lines.
std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One of the two logger builds, loaded as a module loads it and unloaded at the end of the test.
class LoggerLibrary
{
public:
    explicit LoggerLibrary(const std::string& relativePath)
    {
        const char* bin = std::getenv("KTLOV_TEST_BIN");
        // RTLD_LOCAL keeps the exports out of the global lookup scope; both builds export the same
        // names.
        m_handle = dlopen((std::string(bin ? bin : ".") + "/" + relativePath).c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    ~LoggerLibrary()
    {
        if (m_handle)
            dlclose(m_handle);
    }
    // The returned pointer must not be called after this object is gone, since the destructor
    // closes the library.
    template <class F> F get(const char* name) const { return reinterpret_cast<F>(dlsym(m_handle, name)); }
    bool loaded() const { return m_handle != nullptr; }

private:
    void* m_handle = nullptr;
};

class LoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so the template must be a writable
        // string.
        std::string pattern = (std::filesystem::temp_directory_path() / "ktlogger-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        for (const char* v : {"KTLOGGER_SETTINGS", "KTLOGGER_LEVEL", "KTLOGGER_ASSERTS", "KTLOGGER_FILE", "KTLOGGER_CAPTURE_FILE"})
            unsetenv(v);
    }
    void TearDown() override
    {
        for (const char* v : {"KTLOGGER_SETTINGS", "KTLOGGER_LEVEL", "KTLOGGER_ASSERTS", "KTLOGGER_FILE", "KTLOGGER_CAPTURE_FILE"})
            unsetenv(v);
        std::filesystem::remove_all(m_dir);
    }
    std::filesystem::path m_dir;
};
} // namespace

TEST_F(LoggerTest, WritesMessagesUpToItsLevelWithTheirOrigin)
{
    const auto log = m_dir / "ktlogger.log";
    setenv("KTLOGGER_FILE", log.c_str(), 1);
    setenv("KTLOGGER_LEVEL", "10", 1);
    LoggerLibrary lib("libktlogger.so");
    ASSERT_TRUE(lib.loaded()) << dlerror();

    // Starts as true so that the check for false proves InitializeLogger wrote it.
    bool asserts = true;
    ASSERT_EQ(lib.get<PFN_InitializeLogger>("InitializeLogger")(&asserts, -1, 0), 1);
    EXPECT_FALSE(asserts);
    EXPECT_EQ(lib.get<PFN_GetLoggingLevel>("GetLoggingLevel")(), 10);

    auto info = lib.get<PFN_RuntimeInfoToLogfile>("RuntimeInfoToLogfile");
    info("javaserver", 812, u"XML config file - NumberOfThreads = 100", 10);
    info("javaserver", 813, u"Command Line: not written", 20);
    // The line break comes out as a space, which keeps one message on one line.
    lib.get<PFN_RuntimeInfoToLogfileA>("RuntimeInfoToLogfileA")("dbjointree", 7, "narrow\ntext", 1);
    // The length is passed along, so the leading zero byte is kept and the dump reads 00ab10.
    const unsigned char bytes[] = {0x00, 0xab, 0x10};
    lib.get<PFN_RuntimeInfoToLogfileBinary>("RuntimeInfoToLogfileBinary")("dbvalue", 9, bytes, 3, 1);
    // With asserts off the call returns 0 and writes no ASSERT line; with them on, the next test
    // expects 1.
    EXPECT_EQ(lib.get<PFN_AssertToLogfile>("AssertToLogfile")("searchpath", 415, "!x"), 0);

    const std::string text = readAll(log);
    const std::string origin = "pid " + std::to_string(getpid()) + " tid ";
    EXPECT_NE(text.find(origin), std::string::npos) << text;
    EXPECT_NE(text.find("javaserver(812) level 10: XML config file - NumberOfThreads = 100\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("not written"), std::string::npos) << text;
    EXPECT_NE(text.find("dbjointree(7) level 1: narrow text\n"), std::string::npos) << text;
    EXPECT_NE(text.find("dbvalue(9) level 1: 00ab10\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("ASSERT"), std::string::npos) << text;
}

TEST_F(LoggerTest, SettingsFileWithEnvironmentOverrideAndLevelRange)
{
    const auto log = m_dir / "from-file.log";
    const auto settings = m_dir / "ktlogger.ini";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // library reads it.
    std::ofstream(settings) << "# logger settings\nlevel = 3\nasserts = on\nfile = " << log.string() << "\n";
    setenv("KTLOGGER_SETTINGS", settings.c_str(), 1);
    LoggerLibrary lib("libktlogger.so");
    ASSERT_TRUE(lib.loaded()) << dlerror();
    auto init = lib.get<PFN_InitializeLogger>("InitializeLogger");
    auto level = lib.get<PFN_GetLoggingLevel>("GetLoggingLevel");

    bool asserts = false;
    init(&asserts, -1, 0);
    EXPECT_TRUE(asserts);
    EXPECT_EQ(level(), 3);
    EXPECT_EQ(lib.get<PFN_AssertToLogfile>("AssertToLogfile")("searchpath", 415, "!searchDirectory.isEmpty ()"), 1);
    EXPECT_NE(readAll(log).find("searchpath(415) ASSERT: !searchDirectory.isEmpty ()\n"), std::string::npos);

    // The variable overrides the file's level 3 on the next InitializeLogger, and 50 is cut to the
    // maximum of 20.
    setenv("KTLOGGER_LEVEL", "50", 1);
    init(&asserts, -1, 0);
    EXPECT_EQ(level(), 20);
    lib.get<PFN_SetLoggingLevel>("SetLoggingLevel")(-4);
    EXPECT_EQ(level(), 0);
}

TEST_F(LoggerTest, CapturingBuildRecordsEveryCallInOrder)
{
    const auto capture = m_dir / "calls.txt";
    setenv("KTLOGGER_CAPTURE_FILE", capture.c_str(), 1);
    setenv("KTLOGGER_LEVEL", "50", 1);
    LoggerLibrary lib("capture/libktlogger.so");
    ASSERT_TRUE(lib.loaded()) << dlerror();

    bool asserts = true;
    lib.get<PFN_InitializeLogger>("InitializeLogger")(&asserts, -1, 0);
    EXPECT_EQ(lib.get<PFN_GetLoggingLevel>("GetLoggingLevel")(), 50);
    lib.get<PFN_RuntimeInfoToLogfile>("RuntimeInfoToLogfile")("lovhelper", 44, u"\nNULL pointer@buildGroupPaths", 1);
    lib.get<PFN_RuntimeInfoToLogfile>("RuntimeInfoToLogfile")("lovhelper", 45, u"level 30 is recorded too", 30);
    lib.get<PFN_AssertToLogfile>("AssertToLogfile")("saxutil", 12, "p != NULL");

    EXPECT_FALSE(asserts);
    // The level stands before the text here, unlike in the call's argument order, and the leading
    // line break is escaped so that each record keeps to one line.
    EXPECT_EQ(readAll(capture), "InitializeLogger\t-1\t0\n"
                                "GetLoggingLevel\t50\n"
                                "RuntimeInfoToLogfile\tlovhelper\t44\t1\t\\nNULL pointer@buildGroupPaths\n"
                                "RuntimeInfoToLogfile\tlovhelper\t45\t30\tlevel 30 is recorded too\n"
                                "AssertToLogfile\tsaxutil\t12\tp != NULL\n");
}
