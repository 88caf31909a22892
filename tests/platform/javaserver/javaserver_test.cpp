// The Java server process on its own: what it publishes, what it answers, and when it ends.
#include "idl/ZMAjavaserver.h"
#include "javaserverworld.h"
#include "orb/exceptions.h"
#include "orb/orb.h"
#include "testworld.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace
{
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Each test talks to server processes it spawns itself. start() launches one and notes its pid,
// waitForIor() waits until the server has written its reference file, and connect() turns that
// file's text into the proxy in m_server. The calls have to come in that order, because the
// reference in the file is the test's one way to reach the server.
class JavaServerProcess : public ::testing::Test
{
protected:
    void TearDown() override
    {
        OBRelease(m_server);
        // In the shell mode the pid noted is the shell's; the server behind it gets no signal here
        // and has to end by itself.
        for (pid_t pid : m_children)
        {
            ::kill(pid, SIGTERM);
            int status;
            ::waitpid(pid, &status, 0);
        }
        // The variable lives in the test process and would be inherited by servers that later
        // tests spawn.
        unsetenv("KTLOV_JAVASERVER_KNOBS");
    }

    fs::path iorFile() const { return m_world.dir() / "server.IOR"; }

    // Starts the server with these arguments (after the heap and reference-file options) under the
    // knobs, or through a shell that stays `shellSeconds` and then ends, leaving the server alone.
    pid_t start(const std::vector<std::string>& extra, const std::string& knobs = "", int shellSeconds = -1)
    {
        // This has to precede the spawn, since the child gets a copy of the environment. A second
        // start in one test overwrites the first one's knobs, with an empty value when none are
        // given.
        setenv("KTLOV_JAVASERVER_KNOBS", knobs.c_str(), 1);
        const std::string server = (TestWorld::binDir() / "ktlov_javaserver").string();
        std::vector<std::string> args = {server, "-Xms32000000", "-DrefFile=" + iorFile().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("com.orvane.data.javaserver.KTDB_JavaServerImpl");
        // The quotes keep arguments with spaces whole. With shellSeconds 1 the shell runs the
        // quoted server line in the background, sleeps one second and exits, so the server loses
        // its parent while running.
        if (shellSeconds >= 0)
        {
            std::string line;
            for (const std::string& a : args)
                line += "'" + a + "' ";
            args = {"/bin/sh", "-c", line + "& sleep " + std::to_string(shellSeconds)};
        }
        // These pointers go into the strings of args, which must not change from here until the
        // spawn; posix_spawn finds the end of the list by the null.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        m_children.push_back(pid);
        return pid;
    }

    bool waitForIor(std::chrono::seconds limit = 10s) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline)
        {
            // An existing but empty file does not count, as the server may have created it without
            // having written the reference yet.
            if (fs::exists(iorFile()) && fs::file_size(iorFile()) > 0)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    std::string ior() const
    {
        std::ifstream in(iorFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The returned pointer is the one m_server holds, and TearDown releases it. A test that
    // connects twice must release the first proxy itself.
    ZMA_ZMAjavaserver_JavaServer* connect()
    {
        int argc = 0;
        CORBA_ORB_var orb = CORBA_ORB_init(argc, nullptr);
        CORBA_Object_var object = orb->string_to_object(ior().c_str());
        m_server = ZMA_ZMAjavaserver_JavaServer::_narrow(object.in());
        return m_server;
    }

    // The server's own process, whether started directly or through the shell.
    static bool ended(pid_t pid, std::chrono::seconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline)
        {
            int status;
            // waitpid sees and reaps a direct child. For a server started through the shell it
            // returns -1, so the second check has to decide.
            if (::waitpid(pid, &status, WNOHANG) == pid || JavaServerWorld::processGone(pid))
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    TestWorld m_world;
    std::vector<pid_t> m_children;
    ZMA_ZMAjavaserver_JavaServer* m_server = nullptr;
};

std::u16string text(const CORBA_WChar* w) { return w ? std::u16string(w) : std::u16string(); }
} // namespace

TEST_F(JavaServerProcess, PublishesItsIorPrivatelyAndAnswersTheJavaServerOperations)
{
    const pid_t pid = start({});
    ASSERT_TRUE(waitForIor());
    // The mask is octal 077: mode 0600 leaves nothing and passes, while 0640 leaves 040 and fails.
    EXPECT_EQ(fs::status(iorFile()).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    ZMA_ZMAjavaserver_JavaServer* server = connect();
    ASSERT_NE(server, nullptr) << "narrowed to JavaServer";
    EXPECT_NO_THROW(server->ping());

    ZMA_ZMAjavaserver_JavaServerErrorInfo* raw = nullptr;
    server->initSession(u"com.orvane.ktlovServant.ZMAktlovImpl", u"ktlov", raw);
    // The record belongs to the caller, and the next call overwrites raw, so ownership is taken
    // first.
    std::unique_ptr<ZMA_ZMAjavaserver_JavaServerErrorInfo> ok(raw);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->errCode, ZMA_ZMAjavaserver_JavaServerErr_NoError);

    server->initSession(u"com.example.Unknown", u"ktlov", raw);
    std::unique_ptr<ZMA_ZMAjavaserver_JavaServerErrorInfo> refused(raw);
    EXPECT_EQ(refused->errCode, ZMA_ZMAjavaserver_JavaServerErr_CannotInstantiateImpl);
    EXPECT_NE(text(refused->errmsg.in()).find(u"com.example.Unknown"), std::u16string::npos);

    // The database driver's operations are not served.
    ZMA_ZMAdbdll_DbErrorInfo* error = nullptr;
    EXPECT_THROW(server->DbTerminate(u"driver", error), CORBA_NO_IMPLEMENT);

    server->shutdownServer();
    EXPECT_FALSE(fs::exists(iorFile())) << "withdrawn before the answer, so no later start takes it up";
    EXPECT_THROW(server->ping(), CORBA_SystemException) << "an ending server answers nothing";
    EXPECT_TRUE(ended(pid, 10s));
}

TEST_F(JavaServerProcess, EndsWhenIdleOrWhenItsClientIsGone)
{
    const pid_t idle = start({"-DjavaServerTimeout=1"});
    ASSERT_TRUE(waitForIor());
    EXPECT_TRUE(ended(idle, 10s)) << "after its idle time-out";
    // This also matters to the next step: a file left behind would satisfy waitForIor before the
    // second server has written its own.
    EXPECT_FALSE(fs::exists(iorFile()));

    start({}, "record=" + (m_world.dir() / "launches.txt").string(), 1);
    ASSERT_TRUE(waitForIor());
    std::ifstream record(m_world.dir() / "launches.txt");
    std::string line;
    ASSERT_TRUE(std::getline(record, line));
    // start() returned the shell's pid, so the server's own comes from the launch record: it
    // follows the first four characters, and stol stops at the first character after the digits.
    const pid_t orphan = static_cast<pid_t>(std::stol(line.substr(4)));
    EXPECT_TRUE(ended(orphan, 10s)) << "once the process that started it has ended";
}

TEST_F(JavaServerProcess, KnobsMakeItDieAfterSomeCallsOrAnswerWithErrors)
{
    const pid_t pid = start({}, "dieafter=2");
    ASSERT_TRUE(waitForIor());
    ZMA_ZMAjavaserver_JavaServer* server = connect();
    ASSERT_NE(server, nullptr);
    server->ping();
    server->ping();
    EXPECT_THROW(server->ping(), CORBA_SystemException);
    EXPECT_TRUE(ended(pid, 10s));
    // The pointer is cleared so that TearDown cannot release the same proxy twice if the test
    // stops before connecting again.
    OBRelease(m_server);
    m_server = nullptr;
    // Both servers use the same path, and a file surviving the first would be taken for the
    // second's.
    fs::remove(iorFile());

    start({}, "errors");
    ASSERT_TRUE(waitForIor());
    server = connect();
    ZMA_ZMAjavaserver_JavaServerErrorInfo* raw = nullptr;
    server->initSession(u"com.orvane.ktlovServant.ZMAktlovImpl", u"ktlov", raw);
    std::unique_ptr<ZMA_ZMAjavaserver_JavaServerErrorInfo> record(raw);
    EXPECT_EQ(record->errCode, ZMA_ZMAjavaserver_JavaServerErr_CannotInstantiateImpl);
}

TEST_F(JavaServerProcess, RefusesALineWithoutItsReferenceFile)
{
    // The server is spawned by hand because start() adds the reference-file option to every line.
    // The blocking waitpid below reaps it, so it need not be in m_children.
    const std::string server = (TestWorld::binDir() / "ktlov_javaserver").string();
    char* argv[] = {const_cast<char*>(server.c_str()), const_cast<char*>("main.Class"), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}
