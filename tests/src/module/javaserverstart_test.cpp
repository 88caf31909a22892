#include "module/javaservercontroller.h"
#include "module/ktlogger.h"
#include "module/ktlovlib.h"
#include "module/moduleglobals.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "com/errorinfo.h"
#include "capture.h"
#include "testworld.h"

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

class JavaServerStart : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The shutdown path: the controller goes and the logger is unloaded.
        ktlovCleanUp(false);
        SetErrorInfo(0, nullptr);
    }
    TestWorld m_world;
};
} // namespace

TEST_F(JavaServerStart, FailedStartReportsWithTheSystemsErrorInformation)
{
    CapturingLogger logger(m_world, "1");
    loadKtLogger(-1, 0);

    EXPECT_EQ(startJavaServer(), E_FAIL);
    PostedError posted = takeError();
    EXPECT_EQ(posted.guid, CLSID_TWLOVDataSource);
    EXPECT_EQ(posted.source, u"Ktlov.TWLOVDataSource");
    EXPECT_EQ(posted.description, u"startJavaServer Fail to start Java Server");
    EXPECT_FALSE(g_servantStarted);

    Records messages = logger.records("RuntimeInfoToLogfile");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0][0], "TWLOVDataSource");
    EXPECT_EQ(messages[0][2], "1");
    EXPECT_EQ(messages[0][3], "CJavaServer::getJavaServer().startJavaServer@startJavaServer:Fail to start Java Server");

    // The next request tries again, with the same result.
    EXPECT_EQ(startJavaServer(), E_FAIL);
    EXPECT_EQ(takeError().description, u"startJavaServer Fail to start Java Server");
}

TEST_F(JavaServerStart, MessageStaysBelowALoggerAtLevelZero)
{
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
