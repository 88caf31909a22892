/*
 * Tests the path from a registry value to a recorded logger call. The fixture writes a registry
 * file whose CommonFiles value names the capturing build's directory, and environment variables
 * point at that file and at the capture output. The tests set the logger level, load through the
 * road client, send messages and read back what was recorded.
 */
#include "road_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Escapes backslashes and quotes as a .reg string value requires: C:\a becomes C:\\a.
std::string regText(const std::string& s)
{
    std::string out;
    for (char c : s)
    {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// The test's own registry, pointing "CommonFiles" at the capturing logger's directory.
class LoggerRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ktlogger-road-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        const char* bin = std::getenv("KTLOV_TEST_BIN");
        // The trailing slash is needed, as the client appends the DLL name directly.
        const std::string captureDir = std::string(bin ? bin : ".") + "/capture/";
        std::ofstream(m_dir / "hklm.reg") << "Windows Registry Editor Version 5.00\n\n"
                                          << "[HKEY_LOCAL_MACHINE\\Software\\Kelmar Talwyn\\Dariv AV 4.0\\Lumetra Raruvoz]\n"
                                          << "\"CommonFiles\"=\"" << regText(captureDir) << "\"\n";
        setenv("KTLOV_REGISTRY_HKLM", (m_dir / "hklm.reg").c_str(), 1);
        setenv("KTLOV_REGISTRY_HKCU", (m_dir / "hkcu.reg").c_str(), 1);
        setenv("KTLOGGER_CAPTURE_FILE", (m_dir / "calls.txt").c_str(), 1);
    }
    void TearDown() override
    {
        // Unloads while the capture directory and variables still exist, and resets the client's
        // file-wide pointers for the next test.
        roadUnloadLogger();
        for (const char* v : {"KTLOV_REGISTRY_HKLM", "KTLOV_REGISTRY_HKCU", "KTLOGGER_CAPTURE_FILE", "KTLOGGER_LEVEL"})
            unsetenv(v);
        std::filesystem::remove_all(m_dir);
    }
    std::filesystem::path m_dir;
};
} // namespace

TEST_F(LoggerRoad, OnlyTheMessageWithinTheLoggersLevelIsRecorded)
{
    // Set before loading, because loading runs InitializeLogger.
    setenv("KTLOGGER_LEVEL", "5", 1);
    ASSERT_TRUE(roadLoadLogger());
    roadRuntimeInfo("TWLOVDataSource", 101, u"above the level", 6);
    roadRuntimeInfo("TWLOVDataSource", 102, u"NULL Pointer@updateTableLogonInfo", 5);

    const std::string calls = readAll(m_dir / "calls.txt");
    EXPECT_EQ(calls.find("above the level"), std::string::npos) << calls;
    EXPECT_NE(calls.find("RuntimeInfoToLogfile\tTWLOVDataSource\t102\t5\tNULL Pointer@updateTableLogonInfo\n"),
              std::string::npos)
        << calls;
    // Equal first and last positions mean a single match, since the search above has already shown
    // that there is one.
    EXPECT_EQ(calls.find("RuntimeInfoToLogfile\t"), calls.rfind("RuntimeInfoToLogfile\t")); // one message only
}

TEST_F(LoggerRoad, LevelAboveTwentyIsCappedAndNoRegistryValueMeansNoLogger)
{
    setenv("KTLOGGER_LEVEL", "50", 1);
    ASSERT_TRUE(roadLoadLogger());
    EXPECT_EQ(roadLoggingLevel(), 20);
    // The logger's own level of 50 would admit level 21; the client's cap of 20 stops it.
    roadRuntimeInfo("javaserver", 1, u"level 21", 21);
    roadRuntimeInfo("javaserver", 2, u"level 20", 20);
    const std::string calls = readAll(m_dir / "calls.txt");
    EXPECT_EQ(calls.find("level 21"), std::string::npos);
    EXPECT_NE(calls.find("level 20"), std::string::npos);
    roadUnloadLogger();

    // Leaves a registry file without the key, so CommonFiles reads as empty and loading stops
    // before a DLL is opened.
    std::ofstream(m_dir / "hklm.reg", std::ios::trunc) << "Windows Registry Editor Version 5.00\n\n";
    EXPECT_FALSE(roadLoadLogger());
}
