// The controller against the Java server process: started through the build's `java` launcher,
// reused, swept, shut down, and its failures.
#include "javadbdll/common/src/javaserver.h"

#include "capture.h"
#include "divir/filelock.h"
#include "idl/ZMAjavaserver.h"
#include "javaserverworld.h"
#include "module/ktlogger.h"
#include "module/moduleglobals.h"
#include "testworld.h"
#include "win/file.h"
#include "win/handle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace
{
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Fixture for tests that start the Java server in a private world. The started flag, g_zmaKtLov
// and the controller are process-wide, so each test begins clean only because TearDown undoes what
// the last one left behind.
class JavaServerStart : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Runs even when an ASSERT left the test early, and before m_servers and m_world are
        // destroyed, so the clean-up still finds their directories. Both variables belong to the
        // whole process and would otherwise change the command line of later tests.
        ktlovCleanUp(false);
        unsetenv("LOGGING_DIR");
        unsetenv("TWE_SSL_JVMOPTIONS");
    }

    // The text of every run-time message (the capture escapes '\\', tabs and line ends).
    static std::vector<std::string> messages(const CapturingLogger& logger)
    {
        // Undoes the capture's escaping so that tests can compare with the plain text. Field 3 of
        // a record holds the message; a shorter record yields an empty text instead of reading
        // past its end.
        std::vector<std::string> texts;
        for (const auto& record : logger.records("RuntimeInfoToLogfile"))
        {
            const std::string escaped = record.size() > 3 ? record[3] : "";
            std::string text;
            for (size_t i = 0; i < escaped.size(); ++i)
            {
                // The bounds check lets a lone backslash at the very end through as it stands.
                // Otherwise the pair becomes one character: a backslash and 't' give a tab, two
                // backslashes give one.
                if (escaped[i] == '\\' && i + 1 < escaped.size())
                {
                    const char next = escaped[++i];
                    text += next == 't' ? '\t' : next == 'n' ? '\n' : next;
                }
                else
                    text += escaped[i];
            }
            texts.push_back(text);
        }
        return texts;
    }
    static bool logged(const CapturingLogger& logger, const std::string& text)
    {
        // Compares whole messages, not parts of them, so an expected text must match in case,
        // blanks and punctuation.
        for (const std::string& m : messages(logger))
            if (m == text)
                return true;
        return false;
    }

    static void writeFile(const fs::path& path, const std::string& content)
    {
        // The temporary stream is destroyed at the end of this statement, so the content is
        // written and the file closed before its permissions change.
        std::ofstream(path, std::ios::binary) << content;
        // Replaces the whole mode, whatever the umask gave. Without write permission for others,
        // the file's name and content alone decide what the sweep does with it.
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    }
    static std::string readFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Must stay declared before m_servers, which is built from it and destroyed first.
    TestWorld m_world;
    JavaServerWorld m_servers{m_world};
};
} // namespace

TEST_F(JavaServerStart, LaunchesWithTheConfiguredCommandLineAndASecondStartReusesTheServer)
{
    CapturingLogger logger(m_world, "20");
    loadKtLogger(-1, 0);
    // The two options are parted by ';' and must arrive as two arguments, ahead of the memory
    // settings.
    TestWorld::setString(HKEY_CURRENT_USER, u"Software\\Kelmar Talwyn\\Dariv AV 4.0\\Lumetra Raruvoz", u"JVMOptions",
                         u"-Dfirst=1;-Dsecond=2");
    const std::string logDir = (m_world.dir() / "log dir").string();
    // Given with a trailing backslash, while the expected -DloggingDir argument ends without one.
    setenv("LOGGING_DIR", (logDir + "\\").c_str(), 1);
    // These options are parted by blanks and land just before the class name. The password must
    // reach the process unchanged but appear as **** in the log.
    setenv("TWE_SSL_JVMOPTIONS", "-Djavax.net.ssl.trustStorePassword=secret -Dssl=on", 1);
    m_servers.writeConfig("<Classpath>a.jar;b dir\\c.jar</Classpath><JavaServerStartupTimeout>20</JavaServerStartupTimeout>");

    ASSERT_EQ(startJavaServer(), S_OK);
    ASSERT_NE(g_zmaKtLov, nullptr);
    auto launches = m_servers.launches();
    ASSERT_EQ(launches.size(), 1u);
    // The IOR file carries the process id of the starting process, here the test itself, not that
    // of the Java server.
    const std::string refFile = m_servers.iorDir().string() + "\\" + std::to_string(getpid()) + ".IOR";
    // Compared as a vector, so the order counts too. Arguments with blanks appear here without
    // quotes, as the launched process receives them.
    const std::vector<std::string> expected = {
        "-Dfirst=1", "-Dsecond=2", "-Xms32000000", "-Xmx64000000", "-classpath", "a.jar;b dir\\c.jar",
        "-DrefFile=" + refFile, "-DjavaServerTimeout=1800", "-DloggingLevel=20", "-DloggingDir=" + logDir,
        "-DnumberOfThreads=100", "-Djavax.net.ssl.trustStorePassword=secret", "-Dssl=on",
        "com.orvane.data.javaserver.KTDB_JavaServerImpl",
    };
    EXPECT_EQ(launches[0].args, expected);

    // The logged line is the command line with its quoting, each argument and a blank, and no password.
    const std::string exe = (JavaServerWorld::javaHome() / "java").string();
    // Quotes enclose just the part that holds a blank: the second class path element and the log
    // directory, not the whole argument. The line ends in a blank because one follows the last
    // argument as well.
    const std::string line = "Command Line: " + exe +
                             " -Dfirst=1 -Dsecond=2 -Xms32000000 -Xmx64000000 -classpath a.jar;\"b dir\\c.jar\" -DrefFile=" +
                             refFile + " -DjavaServerTimeout=1800 -DloggingLevel=20 -DloggingDir=\"" + logDir +
                             "\" -DnumberOfThreads=100 -Djavax.net.ssl.trustStorePassword=**** -Dssl=on "
                             "com.orvane.data.javaserver.KTDB_JavaServerImpl ";
    EXPECT_TRUE(logged(logger, line)) << ::testing::PrintToString(messages(logger));
    EXPECT_TRUE(fs::exists(m_servers.iorFile()));
    EXPECT_FALSE(fs::exists(m_servers.lockFile())) << "the lock is given back when the start returns";

    // A second start in this process, with a controller of its own, finds the server by its IOR file.
    clearServantStarted();
    // Drops what the client side knows of the server, namely the flag, the reference and the
    // controller, while the server process goes on running. The next start can then find it only
    // through its files.
    OBRelease(g_zmaKtLov);
    g_zmaKtLov = nullptr;
    CJavaServer::cleanUp();
    ASSERT_EQ(startJavaServer(), S_OK);
    EXPECT_EQ(m_servers.launches().size(), 1u) << "no second launch";
    EXPECT_TRUE(JavaServerWorld::processGone(launches[0].pid) == false);
}

TEST_F(JavaServerStart, ALaterStartOfTheSameControllerReplacesItsOrbWithoutAnAssertion)
{
    // Only the controller's destruction claims the ORB's last count; a start that replaces the
    // controller's reference shares the process's one ORB with the reference it releases.
    CapturingLogger logger(m_world, "1", true);
    loadKtLogger(-1, 0);
    m_servers.writeConfig("");
    ASSERT_EQ(startJavaServer(), S_OK);
    // Only the flag is cleared. The controller and g_zmaKtLov stay, so the second start has to
    // replace a reference that is still held.
    clearServantStarted();
    ASSERT_EQ(startJavaServer(), S_OK);
    EXPECT_EQ(m_servers.launches().size(), 1u) << "the second start reuses the server";
    EXPECT_TRUE(logger.records("AssertToLogfile").empty());
}

TEST_F(JavaServerStart, TheThreadLibraryIsInitialisedOnceForAllControllers)
{
    // Holds only if earlier tests in this process released the library, which
    // CJavaServer::cleanUp() does, as the last line of this test shows.
    ASSERT_EQ(g_jtcInitialize, nullptr);
    ensureJtcInitialized();
    JTCInitialize* const first = g_jtcInitialize;
    ASSERT_NE(first, nullptr);
    ensureJtcInitialized();
    EXPECT_EQ(g_jtcInitialize, first);
    ASSERT_NE(CJavaServer::getJavaServer(), nullptr);
    EXPECT_EQ(g_jtcInitialize, first) << "a controller takes the one that exists";
    CJavaServer::cleanUp();
    EXPECT_EQ(g_jtcInitialize, nullptr);
}

TEST_F(JavaServerStart, ShutDownEndsTheServerAndTheNextStartSweepsOnlyStaleFilesOfThisSystem)
{
    m_servers.writeConfig("");
    ASSERT_EQ(startJavaServer(), S_OK);
    const pid_t first = m_servers.launches().at(0).pid;
    const fs::path dead = m_servers.iorDir() / "424242.IOR";
    // A copy of the live server's reference under another process number. It is well formed, so
    // once that server has ended, only trying to reach it can tell that the file is stale.
    writeFile(dead, readFile(m_servers.iorFile()));
    // The next files probe the sweep's choice: an empty IOR file and a lock file named after a
    // process must go, while two files whose names do not fit the pattern must stay.
    writeFile(m_servers.iorDir() / "31337.IOR", "");
    writeFile(m_servers.iorDir() / "ktdb_javaserver_31337.lck", "");
    writeFile(m_servers.iorDir() / "notes.ior", "");
    writeFile(m_servers.iorDir() / "other.lck", "");
    writeFile(m_servers.iorDir() / "ktdb_javaserver_31338.lck", "");
    // The name fits the pattern, so the write permission for others is the one thing that keeps
    // this file from being swept.
    fs::permissions(m_servers.iorDir() / "ktdb_javaserver_31338.lck", fs::perms::others_write, fs::perm_options::add);

    // Ends the server whose reference was copied above; from here on that copy leads nowhere.
    ktlovCleanUp(false);
    EXPECT_FALSE(javaServerControllerCreated());
    EXPECT_EQ(g_zmaKtLov, nullptr);
    EXPECT_TRUE(JavaServerWorld::waitGone(first, 10s)) << "the server ends when asked to";
    EXPECT_FALSE(fs::exists(m_servers.iorFile())) << "a server that ends takes its IOR file with it";

    ASSERT_EQ(startJavaServer(), S_OK);
    ASSERT_EQ(m_servers.launches().size(), 2u);
    EXPECT_NE(m_servers.launches()[1].pid, first);
    EXPECT_FALSE(fs::exists(dead)) << "the IOR file of a server that does not answer";
    EXPECT_FALSE(fs::exists(m_servers.iorDir() / "31337.IOR"));
    EXPECT_FALSE(fs::exists(m_servers.iorDir() / "ktdb_javaserver_31337.lck"));
    EXPECT_TRUE(fs::exists(m_servers.iorDir() / "notes.ior")) << "not a file of this system";
    EXPECT_TRUE(fs::exists(m_servers.iorDir() / "other.lck"));
    EXPECT_TRUE(fs::exists(m_servers.iorDir() / "ktdb_javaserver_31338.lck")) << "one that others may write is not ours";
    fs::remove(m_servers.iorDir() / "other.lck");
    fs::remove(m_servers.iorDir() / "ktdb_javaserver_31338.lck");
}

TEST_F(JavaServerStart, AStaleIorFileThatDoesNotOpenIsLeftToItsHolder)
{
    // Another process holds the file and denies reading it, but not deleting it.
    m_servers.writeConfig("");
    const fs::path held = m_servers.iorDir() / "424242.IOR";
    writeFile(held, "IOR:00");
    const SWCharString heldPath = SWCharString::fromUtf8(held.string());
    // Leaving out FILE_SHARE_READ makes another open for reading fail, while FILE_SHARE_DELETE
    // would let a deletion succeed. That the file survives therefore shows that the start chose to
    // leave it.
    HANDLE holder = CreateFileW(heldPath.c_str(), GENERIC_READ, FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_EQ(startJavaServer(), S_OK);
    EXPECT_TRUE(fs::exists(held));
    CloseHandle(holder);
    fs::remove(held);
}

TEST_F(JavaServerStart, AnIorFileThatCannotBeTrustedIsNeverReused)
{
    // What another user could have put in the server's place: a file others may write, a link, and a
    // file far too long to be an IOR.
    struct Case
    {
        const char* what;
        // Lambdas without captures convert to this plain function pointer. Each one damages the
        // IOR file of a running server.
        void (*spoil)(const fs::path& ior);
    };
    // Each case keeps the valid reference readable and changes one property, so that property
    // alone must cause the refusal. The last appends 70 * 1024 = 71680 blanks, beyond the limit of
    // 65536 bytes.
    const Case cases[] = {
        {"writable by others", [](const fs::path& ior) { fs::permissions(ior, fs::perms::others_write, fs::perm_options::add); }},
        {"a symbolic link",
         [](const fs::path& ior) {
             // Moving the file away and linking to it leaves the same content reachable under the
             // old name.
             fs::rename(ior, ior.string() + ".target");
             fs::create_symlink(ior.string() + ".target", ior);
         }},
        {"over 64 KiB", [](const fs::path& ior) { std::ofstream(ior, std::ios::app) << std::string(70 * 1024, ' '); }},
    };
    m_servers.writeConfig("");
    // Counts launches over the whole loop, two for each case. In the first case at(0) is the
    // server to spoil and the count ends at 2; the second case reads at(2) and ends at 4.
    size_t launched = 0;
    for (const Case& c : cases)
    {
        ASSERT_EQ(startJavaServer(), S_OK) << c.what;
        const pid_t server = m_servers.launches().at(launched++).pid;
        c.spoil(m_servers.iorFile());
        // Makes the process forget its server without ending it, so that the next start must judge
        // the spoiled file.
        clearServantStarted();
        OBRelease(g_zmaKtLov);
        g_zmaKtLov = nullptr;
        CJavaServer::cleanUp();
        ASSERT_EQ(startJavaServer(), S_OK) << c.what;
        EXPECT_EQ(m_servers.launches().size(), ++launched) << c.what << ": a new server is started";
        // symlink_status does not follow links, so a link left in place would fail here even if
        // its target were a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(m_servers.iorFile()))) << c.what;
        // Only the link case creates this file; for the others the removal finds nothing and does
        // no harm.
        fs::remove(m_servers.iorFile().string() + ".target");
        // The server that lost its IOR file ends as one whose client forgets it does.
        ::kill(server, SIGTERM);
        ktlovCleanUp(false);
    }
}

TEST_F(JavaServerStart, IorFilesThatComeLateOrInPartsAreWaitedFor)
{
    for (const char* knob : {"iordelay=2", "partialior=2"})
    {
        m_servers.setKnobs(knob);
        m_servers.writeConfig("<JavaServerStartupTimeout>10</JavaServerStartupTimeout>");
        EXPECT_EQ(startJavaServer(), S_OK) << knob;
        // Ends the server before the next knob is tried. Otherwise the second start would reuse
        // it, and the count of two launches below would not be reached.
        ktlovCleanUp(false);
    }
    EXPECT_EQ(m_servers.launches().size(), 2u);
}

TEST_F(JavaServerStart, AnEmptyIorFileFailsTheStartAtItsTimeout)
{
    CapturingLogger logger(m_world, "1");
    loadKtLogger(-1, 0);
    m_servers.setKnobs("emptyior");
    m_servers.writeConfig("<JavaServerStartupTimeout>3</JavaServerStartupTimeout>");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(startJavaServer(), E_FAIL);
    // A lower bound: an empty file must not end the wait early, since its content might still
    // follow.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_TRUE(logged(logger, "Failed to start java server - invalid IOR file."));
    EXPECT_FALSE(fs::exists(m_servers.iorFile()));
    EXPECT_EQ(g_zmaKtLov, nullptr);
    m_servers.endLeftovers();
}

TEST_F(JavaServerStart, AMissingExecutableFailsAtOnce)
{
    CapturingLogger logger(m_world, "1");
    loadKtLogger(-1, 0);
    // The directory exists but holds no `java`, so creating the process fails and no launch is
    // recorded.
    fs::create_directories(m_world.dir() / "nojava");
    m_servers.writeConfig("", m_world.dir() / "nojava");
    EXPECT_EQ(startJavaServer(), E_FAIL);
    EXPECT_TRUE(logged(logger, "Failed to create java process"));
    EXPECT_TRUE(m_servers.launches().empty());
}

TEST_F(JavaServerStart, AProcessThatEndsBeforeItsIorFileEndsTheWait)
{
    CapturingLogger logger(m_world, "1");
    loadKtLogger(-1, 0);
    const fs::path javaDir = m_world.dir() / "broken";
    fs::create_directories(javaDir);
    // This launcher exits at once without writing an IOR file. The temporary stream closes it at
    // the end of the statement, which matters because Linux refuses to execute a file that is
    // still open for writing.
    std::ofstream(javaDir / "java") << "#!/bin/sh\nexit 3\n";
    fs::permissions(javaDir / "java", fs::perms::owner_all);
    // The time-out lies far above the 10 s checked below, so only noticing the end of the process
    // can pass the test.
    m_servers.writeConfig("<JavaServerStartupTimeout>60</JavaServerStartupTimeout>", javaDir);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(startJavaServer(), E_FAIL);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "not the whole start-up time-out";
    EXPECT_TRUE(logged(logger, "Failed to start java server - cannot locate IOR file."));
}

TEST_F(JavaServerStart, AServerThatAnswersWithAnErrorIsNotReplaced)
{
    m_servers.setKnobs("errors");
    m_servers.writeConfig("");
    // An error reply still proves that a server is there. Both starts fail, but the second one
    // meets the same process instead of launching another.
    EXPECT_EQ(startJavaServer(), E_FAIL);
    EXPECT_EQ(startJavaServer(), E_FAIL);
    EXPECT_EQ(m_servers.launches().size(), 1u);
    EXPECT_TRUE(fs::exists(m_servers.iorFile())) << "the server answered";
    m_servers.endLeftovers();
}

TEST_F(JavaServerStart, ABusyLockFileIsRetriedTwentyTimes)
{
    m_servers.writeConfig("");
    // The test holds the lock itself, so the start cannot get it until held.unlock() below.
    SFileLock held(SWCharString::fromUtf8(m_servers.lockFile().string()), 1, 1, true);
    ASSERT_EQ(held.lock(), 0u);
    CJavaServer* controller = CJavaServer::getJavaServer();
    ZMA_ZMAjavaserver_JavaServer* ref = nullptr;
    const auto started = std::chrono::steady_clock::now();
    // Calls the controller directly to see its own result. Here 0 goes with failure: the reference
    // stays null and nothing is launched.
    EXPECT_EQ(controller->startJavaServer(ref, u"com.orvane.ktlovServant.ZMAktlovImpl", u"ktlov", u"ktlov.dll"), 0);
    // Twenty tries in at least 20 s make a second or more for each, so this test is slow by
    // design. The retry counter must be back at 0 afterwards.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_EQ(g_lockFileRetries, 0);
    EXPECT_EQ(ref, nullptr);
    EXPECT_TRUE(m_servers.launches().empty());
    held.unlock();
    CJavaServer::cleanUp();
}

TEST_F(JavaServerStart, TheSamplesConfigurationStartsTheJavaServerThroughItsLauncher)
{
    const char* source = std::getenv("KTLOV_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    // The variables must be set before the start, which takes the configuration, the Java
    // directory, the IOR directory and the extra class path entry from them.
    setenv("KTConfig11", (fs::path(source) / "samples" / "KTConfig.xml").c_str(), 1);
    setenv("KTLOV_JAVA_HOME", JavaServerWorld::javaHome().c_str(), 1);
    setenv("TMPDIR", m_world.dir().c_str(), 1); // the default IOR directory lies in the test's world
    setenv("CLASSPATH", "/env/extra.jar", 1);
    ASSERT_EQ(startJavaServer(), S_OK);
    ASSERT_EQ(m_servers.launches().size(), 1u);
    const std::vector<std::string> args = m_servers.launches()[0].args;
    const std::string javaHome = JavaServerWorld::javaHome().string();
    // Without JVM options the arguments begin with -Xms, -Xmx and -classpath, so the list is at
    // index 3; in the first test two options move it to index 5. The CLASSPATH value comes last.
    EXPECT_EQ(args.at(3), javaHome + "/lib/KTDBJavaServer.jar;" + javaHome + "/lib/external/KTDBXMLExternal.jar;/env/extra.jar");
    ktlovCleanUp(false);
    unsetenv("CLASSPATH");
    unsetenv("KTLOV_JAVA_HOME");
    unsetenv("TMPDIR");
}

TEST_F(JavaServerStart, AServerThatNeverAnswersLeavesNoIorFileBehind)
{
    CapturingLogger logger(m_world, "1");
    loadKtLogger(-1, 0);
    m_servers.setKnobs("dieafter=0"); // it ends at its first request, the first ping
    m_servers.writeConfig("");
    EXPECT_EQ(startJavaServer(), E_FAIL);
    // Not the message for a missing executable, which spells "java" in lower case; the exact
    // comparison in logged() tells the two apart.
    EXPECT_TRUE(logged(logger, "Failed to create Java process"));
    EXPECT_FALSE(fs::exists(m_servers.iorFile()));
    EXPECT_EQ(m_servers.launches().size(), 1u);
}
