/*
 * Checks how failures travel between COM error information, which belongs to a thread, and C++
 * exceptions. A callee posts a description, a failed check takes it off the thread into a
 * _com_error, and the boundary function puts it back and returns the HRESULT. The tests play the
 * callee with postError() and look at the thread with takeDescription(), which empties it, so the
 * order of these calls matters.
 */
#include "lovcursor/comerror.h"

#include "atl/bstr.h"
#include "atl/comptr.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
constexpr GUID kTestGuid = makeGuid("6136062E-550D-4BCE-9257-9EE143F1076A");
// The literal has its top bit set, which marks a failure and does not fit the signed HRESULT
// without the cast.
constexpr HRESULT kMissingInformation = static_cast<HRESULT>(0x80044001);

// Posts error information with this description, as a failing callee would.
void postError(const char16_t* description)
{
    ATL::CComBSTR source(u"callee"), text(description);
    setComErrorInfo(E_FAIL, kTestGuid, source, text);
}

// The description of the thread's error information, taking it off the thread; empty when none.
std::u16string takeDescription()
{
    ATL::CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return u"<none>";
    ATL::CComBSTR description;
    info->GetDescription(&description);
    return std::u16string(description.m_str ? description.m_str : u"");
}

// Error information outlives the test that posted it, as the tests share a thread. Clearing it on
// both sides keeps a leftover from passing for a result.
class ComError : public ::testing::Test
{
protected:
    void SetUp() override { SetErrorInfo(0, nullptr); }
    void TearDown() override { SetErrorInfo(0, nullptr); }
};
} // namespace

TEST_F(ComError, SuccessCodesRaiseNothingAndLeaveTheThreadAlone)
{
    postError(u"earlier");
    EXPECT_NO_THROW(throwIfFailed(S_OK));
    // S_FALSE is not zero but still a success code, so a check that merely compares with S_OK
    // would throw here.
    EXPECT_NO_THROW(throwIfFailed(S_FALSE));
    EXPECT_EQ(takeDescription(), u"earlier");
}

TEST_F(ComError, FailedCallCarriesWhatTheCalleePosted)
{
    postError(u"callee failed");
    try
    {
        throwIfFailed(E_FAIL);
        FAIL() << "no exception";
    }
    catch (const _com_error& e)
    {
        EXPECT_EQ(e.Error(), E_FAIL);
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(e.Description())), u"callee failed");
        // Taken off the thread, and back on it at the boundary.
        EXPECT_EQ(takeDescription(), u"<none>");
        // The exception now holds the only copy, so this call must post it again for the caller to
        // see the description.
        EXPECT_EQ(setErrorInfoFromComError(e), E_FAIL);
        EXPECT_EQ(takeDescription(), u"callee failed");
    }
}

TEST_F(ComError, FailureWithoutErrorInformationClearsTheThreadAtTheBoundary)
{
    // Built while the thread is empty, so it carries no description. What is posted afterwards
    // belongs to something else, and the boundary has to clear it rather than let it pass as the
    // reason for this failure.
    _com_error e = makeComError(E_UNEXPECTED);
    postError(u"posted after the failure");
    EXPECT_EQ(setErrorInfoFromComError(e), E_UNEXPECTED);
    EXPECT_EQ(takeDescription(), u"<none>");
}

TEST_F(ComError, OwnCheckNeverCarriesAStaleDescription)
{
    // A check of the code's own has no callee, so this older text must neither enter the exception
    // nor stay on the thread.
    postError(u"left by an earlier call");
    try
    {
        throwOwnError(E_POINTER);
        FAIL() << "no exception";
    }
    catch (const _com_error& e)
    {
        EXPECT_EQ(e.Error(), E_POINTER);
        ATL::CComPtr<IErrorInfo> carried;
        // ErrorInfo() returns a pointer that already carries a reference for the caller; Attach
        // takes it over without adding another.
        carried.Attach(e.ErrorInfo());
        EXPECT_EQ(carried, nullptr);
        EXPECT_EQ(takeDescription(), u"<none>");
    }
}

TEST_F(ComError, TheHresultBeingReportedIsTheOneReturned)
{
    // postError() posts under E_FAIL, yet the code given to makeComError() is the one that must
    // come back.
    postError(u"logons needed");
    _com_error e = makeComError(kMissingInformation);
    EXPECT_EQ(setErrorInfoFromComError(e), kMissingInformation);

    ATL::CComBSTR source(u"Ktlov.TWLOVDataSource"), description(u"d");
    EXPECT_EQ(setComErrorInfo(kMissingInformation, kTestGuid, source, description), kMissingInformation);
}

TEST_F(ComError, ReportedDescriptionIsOperationBlankMessage)
{
    struct Case
    {
        const char16_t* operation;
        const char16_t* message;
        const char16_t* description;
    };
    // One blank is always put between the two parts. An operation that ends in a blank therefore
    // yields two, and an empty or null message leaves the blank at the end.
    const Case cases[] = {
        {u"getDbSchema ", u"no schema", u"getDbSchema  no schema"},
        {u"startJavaServer", u"", u"startJavaServer "},
        {u"startJavaServer", nullptr, u"startJavaServer "},
    };
    for (const Case& c : cases)
    {
        ATL::CComBSTR source(kErrorSource), operation(c.operation), message(c.message);
        EXPECT_EQ(reportComError(E_FAIL, kTestGuid, source, operation, message), E_FAIL);
        ATL::CComPtr<IErrorInfo> info;
        ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
        ATL::CComBSTR text, posted;
        GUID guid{};
        info->GetDescription(&text);
        info->GetSource(&posted);
        info->GetGUID(&guid);
        EXPECT_EQ(std::u16string(text.m_str), c.description);
        EXPECT_EQ(std::u16string(posted.m_str), u"Ktlov.TWLOVDataSource");
        EXPECT_EQ(guid, kTestGuid);
    }
}
