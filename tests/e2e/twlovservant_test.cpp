// The repository source over the LOV servant of the Java server, through COM activation of the
// registered module, with the page server switched off: three levels, the logon and parameter prompts
// and their answers, walks over more rows than one rowset holds, the row limit, a server that dies
// before a call or during a walk, error records and system exceptions, the servant document's life,
// and the report data of one group path.
#include "javaserverworld.h"
#include "repositoryhost.h"
#include "world.h"

#include "module/lovinterfaces.h"
#include "repository/sdk.h"

#include "com/errorinfo.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
using repositoryhost::Rows;
using repositoryhost::text;

constexpr HRESULT kMissingInfo = static_cast<HRESULT>(0x80044001);
constexpr OLECHAR kToken[] = u"ktlov-sample-token";
const Rows kCountries = {u"Australia", u"Brazil", u"Canada", u"France", u"Germany", u"India", u"Japan", u"Kenya"};

// The page-server road is off for the whole process: the module reads the switch when it is loaded.
const bool kServantRoad = ::setenv("TWE_USE_VUKLOVSERVER", "1", 1) == 0;

std::u16string description()
{
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return u"(none)";
    CComBSTR textOf;
    info->GetDescription(&textOf);
    return text(textOf);
}

class ServantRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kServantRoad);
        reportengine::linkReportEngineClasses();
        ::setenv(kRepositoryContentVariable, (ModuleWorld::samples() + "/repository.lov").c_str(), 1);
        serve("");
    }

    void TearDown() override
    {
        // The Java server of the test ends with it.
        CComPtr<ILOVDataSource> s = source(u"LvGeoCities");
        CComQIPtr<IJavaServer> server(s.p);
        ASSERT_TRUE(server);
        EXPECT_EQ(server->ShutDown(), S_OK);
    }

    void serve(const std::string& knobs)
    {
        m_servers.setKnobs(knobs);
        m_servers.writeConfig("");
    }

    static CComPtr<ILOVDataSource> source(const char16_t* definition)
    {
        CComPtr<ILOVDataSource> s;
        EXPECT_EQ(s.CoCreateInstance(CLSID_TWLOVDataSource, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        if (!s)
            return s;
        EXPECT_EQ(s->put_Definition(CComVariant(definition)), S_OK);
        EXPECT_EQ(s->put_DerurezoviToken(CComBSTR(kToken)), S_OK);
        return s;
    }

    static HRESULT open(ILOVDataSource* s, const char16_t* field, const std::vector<lovhost::Choice>& chosen,
                        CComPtr<IVELCursor>& cursor)
    {
        cursor.Release();
        return s->GetValues(lovhost::makeContext(chosen), repositoryhost::names({field}), &cursor);
    }

    // The host's walk: the first column of every row until MoveNext reports the end or fails.
    static HRESULT walk(IVELCursor* cursor, Rows& rows)
    {
        rows.clear();
        VARIANT_BOOL more = VARIANT_FALSE;
        HRESULT hr = S_OK;
        while (rows.size() < 1000 && (hr = cursor->MoveNext(&more)) == S_OK && more == VARIANT_TRUE)
        {
            CComPtr<IVELRecord> record;
            cursor->get_CurrentRecord(&record);
            CComVariant value;
            record->get_Value(0, &value);
            value.ChangeType(VT_BSTR);
            rows.push_back(text(value.bstrVal));
        }
        return hr;
    }

    size_t serversStarted() const { return m_servers.launches().size(); }
    pid_t lastServer() const { return m_servers.launches().back().pid; }

    ModuleWorld m_world;
    JavaServerWorld m_servers{m_world};
};

TEST_F(ServantRoad, ReadsThreeLevels)
{
    CComPtr<ILOVDataSource> s = source(u"Samples/Geography/LvGeoCities");
    Rows rows;
    ASSERT_EQ(repositoryhost::values(s, {u"Country"}, {}, rows), S_OK) << win::toUtf8(description().c_str());
    EXPECT_EQ(rows, kCountries);
    ASSERT_EQ(repositoryhost::values(s, {u"Region"}, {{u"Country", u"Kenya"}}, rows), S_OK);
    EXPECT_EQ(rows, (Rows{u"Central", u"Coast", u"Nairobi", u"Rift Valley", u"Western"}));
    ASSERT_EQ(repositoryhost::values(s, {u"City"}, {{u"Country", u"Kenya"}, {u"Region", u"Coast"}}, rows), S_OK);
    EXPECT_FALSE(rows.empty());
    EXPECT_EQ(serversStarted(), 1u);
}

TEST_F(ServantRoad, PromptsForTheLogonAndTheParameterAndSendsTheAnswers)
{
    CComPtr<ILOVDataSource> s = source(u"LvShops");
    Rows rows;
    ASSERT_EQ(repositoryhost::values(s, {u"Country"}, {}, rows), kMissingInfo);
    std::vector<std::string> groups = repositoryhost::answer(s, u"analyst", u"wrong", nullptr);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].rfind("Logon:", 0), 0u) << groups[0];
    ASSERT_EQ(repositoryhost::values(s, {u"Country"}, {}, rows), kMissingInfo);
    groups = repositoryhost::answer(s, u"analyst", u"lovsample", nullptr);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].rfind("Logon:", 0), 0u) << "a refused password is asked again";
    ASSERT_EQ(repositoryhost::values(s, {u"Country"}, {}, rows), kMissingInfo);
    groups = repositoryhost::answer(s, nullptr, nullptr, u"Online");
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].rfind("Parameter:Channel", 0), 0u) << groups[0];
    ASSERT_EQ(repositoryhost::values(s, {u"Country"}, {}, rows), S_OK);
    EXPECT_FALSE(rows.empty());
}

TEST_F(ServantRoad, WalksRowsetAfterRowsetUpToTheRowLimit)
{
    serve("rowsetrows=3");
    CComPtr<ILOVDataSource> s = source(u"LvGeoCities");
    CComPtr<IVELCursor> cursor;
    ASSERT_EQ(open(s, u"Country", {}, cursor), S_OK);
    Rows rows;
    EXPECT_EQ(walk(cursor, rows), S_OK);
    EXPECT_EQ(rows, kCountries);

    ::setenv("TWE_KTLOVMAXSIZE", "5", 1);
    CComPtr<ILOVDataSource> limited = source(u"LvGeoCities");
    const HRESULT hr = open(limited, u"Country", {}, cursor);
    ::unsetenv("TWE_KTLOVMAXSIZE");
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(walk(cursor, rows), S_OK);
    EXPECT_EQ(rows, Rows(kCountries.begin(), kCountries.begin() + 5));
}

TEST_F(ServantRoad, ShutDownEndsTheServerAndTheNextStartUpStartsANewOne)
{
    CComPtr<ILOVDataSource> s = source(u"LvGeoCities");
    CComQIPtr<IJavaServer> javaServer(s.p);
    ASSERT_TRUE(javaServer);
    ASSERT_EQ(javaServer->StartUp(), S_OK);
    ASSERT_EQ(serversStarted(), 1u);
    const pid_t first = lastServer();
    EXPECT_EQ(javaServer->StartUp(), S_OK) << "a running server is reused";
    EXPECT_EQ(serversStarted(), 1u);

    EXPECT_EQ(javaServer->ShutDown(), S_OK);
    EXPECT_TRUE(JavaServerWorld::waitGone(first, std::chrono::seconds(10))) << "the server was asked to end";
    ASSERT_EQ(javaServer->StartUp(), S_OK);
    EXPECT_EQ(serversStarted(), 2u);
    EXPECT_NE(lastServer(), first);
}

TEST_F(ServantRoad, AServerKilledBeforeACallOrDuringAWalkIsReplaced)
{
    serve("rowsetrows=3");
    CComPtr<ILOVDataSource> s = source(u"LvGeoCities");
    CComPtr<IVELCursor> cursor;
    ASSERT_EQ(open(s, u"Country", {}, cursor), S_OK);
    ::kill(lastServer(), SIGKILL);
    ASSERT_TRUE(JavaServerWorld::waitGone(lastServer(), std::chrono::seconds(10)));
    Rows rows;
    EXPECT_EQ(walk(cursor, rows), E_FAIL) << "the walk needs its rowsets from the dead server";
    EXPECT_EQ(rows.size(), 3u);

    // The next call makes a new server and a new document on it.
    ASSERT_EQ(open(s, u"Country", {}, cursor), S_OK);
    EXPECT_EQ(walk(cursor, rows), S_OK);
    EXPECT_EQ(rows, kCountries);
    EXPECT_EQ(serversStarted(), 2u);
}

TEST_F(ServantRoad, ThreeCommunicationFailuresInARowAreUnexpected)
{
    serve("dieafter=2"); // every server dies at its first servant call, after the start's ping and session
    CComPtr<ILOVDataSource> s = source(u"LvGeoCities");
    CComPtr<IVELCursor> cursor;
    EXPECT_EQ(open(s, u"Country", {}, cursor), E_UNEXPECTED);
    EXPECT_FALSE(cursor);
    EXPECT_EQ(serversStarted(), 3u);

    serve("");
    ASSERT_EQ(open(s, u"Country", {}, cursor), S_OK);
    Rows rows;
    EXPECT_EQ(walk(cursor, rows), S_OK);
    EXPECT_EQ(rows, kCountries);
}

TEST_F(ServantRoad, ServantFailuresReachTheHostWithTheirCodeAndDescription)
{
    struct Case
    {
        const char* knobs;
        HRESULT expected;
        const char16_t* descriptionStart;
    };
    const Case cases[] = {
        {"servanterror=initializationEx:-1", E_FAIL, u"initializationEx "},
        {"servanterror=setMaximumRecords:-1", E_FAIL, u"setMaximumRecords "},
        {"servanterror=createRowsets:0x2345", E_UNEXPECTED, u"createRowsets "},
        // The geo LOV has no parameter: a servant asking for parameter values names none to prompt for.
        {"servanterror=createRowsets:0x1002", E_FAIL, u"createRowsets Parameter values are missing"},
        {"sysexception=createRowsets", E_FAIL, u"CORBA_SystemException "},
    };
    ::setenv("TWE_KTLOVMAXSIZE", "4", 1);
    for (const Case& c : cases)
    {
        // Each case has a server of its own, started with its knobs.
        CComPtr<ILOVDataSource> s = source(u"LvGeoCities");
        CComQIPtr<IJavaServer>(s.p)->ShutDown();
        serve(c.knobs);
        CComPtr<IVELCursor> cursor;
        EXPECT_EQ(open(s, u"Country", {}, cursor), c.expected) << c.knobs;
        const std::u16string told = description();
        EXPECT_EQ(told.rfind(c.descriptionStart, 0), 0u) << c.knobs << ": " << win::toUtf8(told.c_str());
        EXPECT_FALSE(cursor);
    }
    ::unsetenv("TWE_KTLOVMAXSIZE");
}

TEST_F(ServantRoad, ReportDataFailsOnEveryServantCodeButZero)
{
    struct Case
    {
        const char* knobs;
        HRESULT expected;
    };
    const Case cases[] = {
        {"servanterror=createRowsets:0x1002", static_cast<HRESULT>(0x80044065)},
        {"servanterror=getNextRowset:0x1001", static_cast<HRESULT>(0x80044064)},
        {"servanterror=createRowsets:0x77", E_UNEXPECTED},
    };
    for (const Case& c : cases)
    {
        CComPtr<ILOVDataSource> s = source(u"LvGeoCities");
        CComQIPtr<IJavaServer>(s.p)->ShutDown();
        serve(c.knobs);
        CComPtr<IVELCompositeCursor> composite;
        EXPECT_EQ(CComQIPtr<IReportData>(s.p)->GetReportData(u"ktlov-sample-tokenSERVER", u"LvGeoCities", u"",
                                                             u"Country", &composite),
                  c.expected)
            << c.knobs;
        EXPECT_FALSE(composite);
    }
}

TEST_F(ServantRoad, TheDocumentOutlivesTheSourceWhileACursorWalksIt)
{
    serve("rowsetrows=3");
    CComPtr<ILOVDataSource> s = source(u"LvGeoCities");
    CComPtr<IVELCursor> cursor;
    ASSERT_EQ(open(s, u"Country", {}, cursor), S_OK);
    s.Release();
    Rows rows;
    EXPECT_EQ(walk(cursor, rows), S_OK);
    EXPECT_EQ(rows, kCountries);
}

TEST_F(ServantRoad, AfterARestartTheNextCallMakesANewDocument)
{
    CComPtr<ILOVDataSource> first = source(u"LvGeoCities");
    CComPtr<ILOVDataSource> second = source(u"LvShops");
    Rows rows;
    ASSERT_EQ(repositoryhost::values(first, {u"Country"}, {}, rows), S_OK);
    // Another source shuts the server down, and its next call starts a new one with a document of its
    // own, which may carry the id that the first source's document had on the old server.
    EXPECT_EQ(CComQIPtr<IJavaServer>(second.p)->ShutDown(), S_OK);
    ASSERT_EQ(repositoryhost::values(second, {u"Country"}, {}, rows), kMissingInfo);
    ASSERT_EQ(repositoryhost::values(first, {u"Country"}, {}, rows), S_OK) << win::toUtf8(description().c_str());
    EXPECT_EQ(rows, kCountries);
    EXPECT_EQ(serversStarted(), 2u);
    // Releasing the first source ends its own document only: the second one's is still there.
    first.Release();
    EXPECT_EQ(repositoryhost::values(second, {u"Country"}, {}, rows), kMissingInfo)
        << win::toUtf8(description().c_str());
}

TEST_F(ServantRoad, EightThreadsEachWithItsOwnSourceReadThroughOneServer)
{
    serve("rowsetrows=2");
    constexpr int kThreads = 8;
    std::vector<Rows> countries(kThreads), regions(kThreads);
    std::vector<HRESULT> results(kThreads, E_PENDING);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            CComPtr<ILOVDataSource> s = source(u"LvGeoCities");
            CComPtr<IVELCursor> cursor;
            HRESULT hr = open(s, u"Country", {}, cursor);
            if (SUCCEEDED(hr))
                hr = walk(cursor, countries[t]);
            if (SUCCEEDED(hr))
                hr = open(s, u"Region", {{u"Country", u"Kenya"}}, cursor);
            if (SUCCEEDED(hr))
                hr = walk(cursor, regions[t]);
            results[t] = hr;
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
    {
        EXPECT_EQ(results[t], S_OK) << "thread " << t;
        EXPECT_EQ(countries[t], kCountries) << "thread " << t;
        EXPECT_EQ(regions[t], (Rows{u"Central", u"Coast", u"Nairobi", u"Rift Valley", u"Western"})) << "thread " << t;
    }
    EXPECT_EQ(serversStarted(), 1u);
}

TEST_F(ServantRoad, CreateDocumentAndReportData)
{
    CComPtr<ILOVDataSource> s = source(u"LvGeoCities");
    CComQIPtr<ILOVReport> report(s.p);
    CComQIPtr<IReportData> data(s.p);
    ASSERT_TRUE(report && data);
    EXPECT_EQ(report->CreateDocument(u"ktlov-sample-tokenSERVER", u"LvGeoCities"), S_OK);
    EXPECT_EQ(report->CreateDocument(u"ktlov-sample-tokenSERVER", u"LvGeoCities"), S_OK);
    Rows rows;
    ASSERT_EQ(repositoryhost::values(s, {u"Country"}, {}, rows), S_OK);
    EXPECT_EQ(rows, kCountries);

    EXPECT_EQ(report->CreateDocument(u"not-issued", u"LvGeoCities"), E_FAIL);
    EXPECT_EQ(description().rfind(u"initializationEx ", 0), 0u);

    CComPtr<ILOVDataSource> fresh = source(u"LvGeoCities");
    CComPtr<IVELCompositeCursor> composite;
    EXPECT_EQ(CComQIPtr<IReportData>(fresh.p)->GetReportData(u"ktlov-sample-tokenSERVER", u"LvGeoCities", u"", u"Country",
                                                             &composite),
              S_OK)
        << win::toUtf8(description().c_str());
    ASSERT_TRUE(composite);
    Rows values;
    EXPECT_EQ(walk(CComQIPtr<IVELCursor>(composite.p), values), S_OK);
    EXPECT_EQ(values, kCountries);
    EXPECT_EQ(data->GetReportData(u"ktlov-sample-tokenSERVER", u"LvGeoCities", u"", u"Country", nullptr), E_POINTER);
}
} // namespace
