/*
 * Drives the start and shutdown of the Java server with a configuration that cannot start one, and
 * checks what a failure leaves behind: the COM error information, the log records and the global
 * state. The fixture writes the configuration before each test and runs the module's clean-up
 * after it, so each test begins without a controller. The last test needs no server and checks the
 * reference counting of the shared servant pointer.
 */
#include "javadbdll/common/src/javaserver.h"
#include "module/ktlogger.h"
#include "module/ktlovlib.h"
#include "module/moduleglobals.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "com/errorinfo.h"
#include "idl/ZMAjavaserver.h"
#include "capture.h"
#include "javaserverworld.h"
#include "testworld.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace
{
using Records = std::vector<std::vector<std::string>>;

struct PostedError
{
    GUID guid{};
    std::u16string source;
    std::u16string description;
};

// GetErrorInfo hands over the thread's error object and clears it, so each posted error can be
// read once. A second call without a new error returns an empty PostedError, which is why the
// description after a repeated start proves that the error was posted again.
PostedError takeError()
{
    PostedError posted;
    ATL::CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return posted;
    ATL::CComBSTR source, description;
    info->GetGUID(&posted.guid);
    info->GetSource(&source);
    info->GetDescription(&description);
    posted.source = source.m_str ? source.m_str : u"";
    posted.description = description.m_str ? description.m_str : u"";
    return posted;
}

// Starts fail here: the configured Java directory holds no Java.
class JavaServerStart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_world.dir() / "nojava");
        m_servers.writeConfig("", m_world.dir() / "nojava");
    }
    void TearDown() override
    {
        // The shutdown path: the controller goes and the logger is unloaded.
        ktlovCleanUp(false);
        // Error information belongs to the thread, and the tests share one, so an error nobody
        // took would show up in the next test.
        SetErrorInfo(0, nullptr);
    }
    TestWorld m_world;
    // Built from m_world, so it has to be declared after it.
    JavaServerWorld m_servers{m_world};
};
} // namespace

TEST_F(JavaServerStart, FailedStartReportsWithTheSystemsErrorInformation)
{
    // The capturing logger is set up before loadKtLogger, which reads its level. Level 1 is just
    // enough for the two failure messages.
    CapturingLogger logger(m_world, "1");
    loadKtLogger(-1, 0);

    EXPECT_EQ(startJavaServer(), E_FAIL);
    PostedError posted = takeError();
    EXPECT_EQ(posted.guid, CLSID_TWLOVDataSource);
    EXPECT_EQ(posted.source, u"Ktlov.TWLOVDataSource");
    EXPECT_EQ(posted.description, u"startJavaServer Fail to start Java Server");
    EXPECT_FALSE(g_servantStarted);

    // The controller's own message, then the module's.
    Records messages = logger.records("RuntimeInfoToLogfile");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0][3], "Failed to create java process");
    EXPECT_EQ(messages[1][0], "TWLOVDataSource");
    EXPECT_EQ(messages[1][2], "1");
    EXPECT_EQ(messages[1][3], "CJavaServer::getJavaServer().startJavaServer@startJavaServer:Fail to start Java Server");

    // The next request tries again, with the same result.
    EXPECT_EQ(startJavaServer(), E_FAIL);
    EXPECT_EQ(takeError().description, u"startJavaServer Fail to start Java Server");
}

TEST_F(JavaServerStart, MessageStaysBelowALoggerAtLevelZero)
{
    // The failure message has level 1, which is above 0, so the loader drops it while the start
    // still returns E_FAIL.
    CapturingLogger logger(m_world, "0");
    loadKtLogger(-1, 0);
    EXPECT_EQ(startJavaServer(), E_FAIL);
    EXPECT_TRUE(logger.records("RuntimeInfoToLogfile").empty());
}

TEST_F(JavaServerStart, ShutdownBeforeAnyStartAndTwiceIsHarmless)
{
    ktlovCleanUp(false);
    EXPECT_FALSE(javaServerControllerCreated()) << "a shutdown creates no controller";
    ktlovCleanUp(false);
    EXPECT_FALSE(javaServerControllerCreated());
    // A later request starts over with a new controller, which the next shutdown deletes again.
    EXPECT_EQ(startJavaServer(), E_FAIL);
    EXPECT_EQ(takeError().description, u"startJavaServer Fail to start Java Server");
    EXPECT_TRUE(javaServerControllerCreated());
    ktlovCleanUp(false);
    EXPECT_FALSE(javaServerControllerCreated());
    EXPECT_FALSE(g_servantStarted);
}

TEST_F(JavaServerStart, ACallersOwnCountOutlivesTheServantReferenceBeingReplaced)
{
    EXPECT_EQ(acquireServantReference(), nullptr) << "no server, no reference";
    // The new object starts with one count, held by the global, and acquireServantReference adds a
    // second for the caller. The release below leaves one, so held still points to a live object
    // when _OB_typeId is called.
    g_zmaKtLov = new ZMA_ZMAjavaserver_JavaServer;
    ZMA_ZMAjavaserver_JavaServer* held = acquireServantReference();
    ASSERT_EQ(held, g_zmaKtLov);
    // A restart on another thread replaces the reference while this caller is still calling.
    OBRelease(g_zmaKtLov);
    g_zmaKtLov = new ZMA_ZMAjavaserver_JavaServer;
    EXPECT_STREQ(held->_OB_typeId(), "IDL:ZMA/ZMAjavaserver/JavaServer:1.0");
    OBRelease(held);
    OBRelease(g_zmaKtLov);
    // Cleared after its count is given back, so that TearDown's clean-up finds no dangling
    // pointer.
    g_zmaKtLov = nullptr;
}
