// The servant cursor against the Java server process: rowset after rowset as the host moves, the row
// limit, empty rowsets on the way, servant failures, and a cursor that outlives the module's servant
// reference.
#include "lovcursor/lovcursor.h"

#include "javaserverworld.h"
#include "lovhost/context.h"
#include "lovrepositoryworld.h"
#include "module/moduleglobals.h"
#include "orb/jtc.h"
#include "testworld.h"

#include "reportengine/classes.h"
#include "reportengine/strings.h"

#include "atl/variant.h"
#include "com/errorinfo.h"
#include "win/codepage.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
std::u16string description()
{
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return u"(none)";
    CComBSTR text;
    info->GetDescription(&text);
    return text ? std::u16string(text.m_str) : u"";
}

class ServantCursor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reportengine::linkReportEngineClasses();
        lovrepository::use();
    }

    void TearDown() override
    {
        m_cursor.Release();
        ktlovCleanUp(false);
        unsetenv("KTLOV_REPOSITORY");
    }

    // Starts the server with the knobs and opens a document of the LOV.
    void open(const std::string& knobs, const char16_t* cuid = kGeoLov)
    {
        m_servers.setKnobs(knobs);
        m_servers.writeConfig("");
        ASSERT_EQ(startJavaServer(), S_OK);
        ZMA_ZMAjavaserver_JavaServer* servant = acquireServantReference();
        ZMA_ZMAktlov_ErrorInfo* raw = nullptr;
        ASSERT_EQ(servant->initializationEx(kRepositoryToken, cuid, u"ktlov", m_documentId, raw), 0);
        delete raw;
        OBRelease(servant);
        m_schema = lovrepository::geoTree();
    }

    // A cursor prepared for the level and context, as the road prepares it: initialised, the rowsets
    // created for its group paths (or those given), the first rowset taken.
    HRESULT prepare(const char16_t* level, const std::vector<lovhost::Choice>& choices, LONG maximum = 0,
                    const std::vector<std::u16string>* paths = nullptr)
    {
        ATL::CComObject<ClovCursor>* cursor = nullptr;
        EXPECT_EQ(ATL::CComObject<ClovCursor>::CreateInstance(&cursor), S_OK);
        m_cursor = cursor;
        m_object = cursor;
        cursor->setDocumentId(m_documentId);
        if (maximum > 0)
            cursor->setMaxRecords(maximum);
        CComPtr<IVELStrings> names;
        EXPECT_EQ(names.CoCreateInstance(CLSID_VELStrings, nullptr, CLSCTX_ALL), S_OK);
        names->Add(CComBSTR(level));
        JTCAdoptCurrentThread adopt;
        HRESULT hr = cursor->initialize(m_schema, lovhost::makeContext(choices), names);
        if (FAILED(hr))
            return hr;
        if (paths)
        {
            // Paths of this test's own: one element each on the top level's field.
            cursor->groupPathsRef().length(static_cast<CORBA_ULong>(paths->size()));
            for (size_t i = 0; i < paths->size(); ++i)
            {
                CComPtr<IVELGroupPath> path;
                path.CoCreateInstance(CLSID_VELGroupPath, nullptr, CLSCTX_ALL);
                path->put_FieldNamed(VARIANT_TRUE);
                path->Add(CComVariant(CComBSTR((*paths)[i].c_str())));
                EXPECT_EQ(serialize(path, &cursor->groupPathsRef()[static_cast<CORBA_ULong>(i)]), S_OK);
            }
        }
        ZMA_ZMAjavaserver_JavaServer* servant = acquireServantReference();
        ZMA_ZMAktlov_ErrorInfo* raw = nullptr;
        const CORBA_Long created =
            servant->createRowsets(m_documentId, cursor->groupPathsRef(), cursor->rowsetMetaRef(), raw);
        delete raw;
        OBRelease(servant);
        EXPECT_EQ(created, 0);
        return cursor->getNextRowset();
    }

    std::u16string current()
    {
        CComPtr<IVELRecord> record;
        if (FAILED(m_cursor->get_CurrentRecord(&record)) || !record)
            return u"(no record)";
        CComVariant value;
        record->get_Value(0, &value);
        return value.vt == VT_BSTR ? std::u16string(value.bstrVal) : u"(not a text)";
    }

    // The host's walk: MoveNext until it reports no more rows.
    std::vector<std::u16string> walk()
    {
        std::vector<std::u16string> rows;
        VARIANT_BOOL more = VARIANT_FALSE;
        while (rows.size() < 1000 && m_cursor->MoveNext(&more) == S_OK && more == VARIANT_TRUE)
            rows.push_back(current());
        return rows;
    }

    LONG number()
    {
        LONG n = -1;
        m_cursor->get_CurrentRecordNumber(&n);
        return n;
    }

    TestWorld m_world;
    JavaServerWorld m_servers{m_world};
    CORBA_Long m_documentId = 0;
    CComPtr<ILOVField> m_schema;
    CComPtr<IVELCursor> m_cursor;
    ClovCursor* m_object = nullptr;
};

const std::vector<std::u16string> kCountries = {u"Australia", u"Brazil", u"Canada", u"France",
                                                u"Germany",   u"India",  u"Japan",  u"Kenya"};
} // namespace

TEST_F(ServantCursor, PullsRowsetAfterRowsetAsTheHostMoves)
{
    open("rowsetrows=3");
    ASSERT_EQ(prepare(u"Country", {}), S_OK);
    EXPECT_EQ(walk(), kCountries);
    EXPECT_EQ(number(), 8);
    VARIANT_BOOL eof = VARIANT_FALSE;
    EXPECT_EQ(m_cursor->get_IsEOF(&eof), S_OK);
    EXPECT_EQ(eof, VARIANT_TRUE);
    EXPECT_EQ(m_cursor->get_IsEOF(&eof), S_OK);
    EXPECT_EQ(eof, VARIANT_TRUE) << "the end stays the end";
    VARIANT_BOOL more = VARIANT_TRUE;
    EXPECT_EQ(m_cursor->MoveNext(&more), S_OK);
    EXPECT_EQ(more, VARIANT_FALSE);

    // A level below a choice, started with MoveFirst, which is refused once the walk has begun.
    ASSERT_EQ(prepare(u"Region", {{u"Country", u"Canada"}}), S_OK);
    ASSERT_EQ(m_cursor->MoveFirst(), S_OK);
    EXPECT_EQ(current(), u"Alberta");
    EXPECT_EQ(m_cursor->MoveFirst(), E_NOTIMPL);
    EXPECT_EQ(walk(), (std::vector<std::u16string>{u"British Columbia", u"Manitoba", u"Ontario", u"Quebec"}));
    VARIANT_BOOL known = VARIANT_TRUE;
    EXPECT_EQ(m_cursor->get_IsTotalRecordKnown(&known), S_OK);
    EXPECT_EQ(known, VARIANT_FALSE);
}

TEST_F(ServantCursor, StopsAtTheRowLimitAcrossRowsets)
{
    open("rowsetrows=2");
    ASSERT_EQ(prepare(u"Country", {}, 3), S_OK);
    EXPECT_EQ(walk(), (std::vector<std::u16string>{u"Australia", u"Brazil", u"Canada"}));
    EXPECT_EQ(number(), 3);
    VARIANT_BOOL more = VARIANT_TRUE;
    EXPECT_EQ(m_cursor->MoveNext(&more), S_OK);
    EXPECT_EQ(more, VARIANT_FALSE);
    EXPECT_EQ(number(), 3);
}

TEST_F(ServantCursor, AnEmptyRowsetOnTheWayIsNoRow)
{
    open("rowsetrows=5");
    // Canada's regions, none of Atlantis, Kenya's regions: the empty rowset in the middle hands out nothing.
    const std::vector<std::u16string> paths = {u"Country[Atlantis]", u"Country[Canada]", u"Country[Atlantis]",
                                               u"Country[Atlantis]", u"Country[Kenya]", u"Country[Atlantis]"};
    ASSERT_EQ(prepare(u"Region", {{u"Country", u"Canada"}}, 0, &paths), S_OK);
    const std::vector<std::u16string> rows = walk();
    EXPECT_EQ(rows, (std::vector<std::u16string>{u"Alberta", u"British Columbia", u"Manitoba", u"Ontario", u"Quebec",
                                                 u"Central", u"Coast", u"Nairobi", u"Rift Valley", u"Western"}));
    EXPECT_EQ(number(), 10);
    VARIANT_BOOL eof = VARIANT_FALSE;
    EXPECT_EQ(m_cursor->get_IsEOF(&eof), S_OK);
    EXPECT_EQ(eof, VARIANT_TRUE);

    // MoveFirst over an empty first rowset stands on the first row of the next one.
    ASSERT_EQ(prepare(u"Region", {{u"Country", u"Canada"}}, 0, &paths), S_OK);
    ASSERT_EQ(m_cursor->MoveFirst(), S_OK);
    EXPECT_EQ(current(), u"Alberta");
    EXPECT_EQ(number(), 1);
}

TEST_F(ServantCursor, ServantFailuresReachTheHostWithTheirRecordOrTheException)
{
    open("servanterror=getNextRowset:-1");
    EXPECT_EQ(prepare(u"Country", {}), E_FAIL);
    EXPECT_EQ(description(), u"getNextRowset  error record asked for");
    ktlovCleanUp(false);

    open("rowsetrows=2,sysexception=getNextRowset");
    EXPECT_THROW(prepare(u"Country", {}), CORBA_SystemException) << "the road answers the first fetch's exception";
    ktlovCleanUp(false);

    // A walk whose server is gone: the fetch of the second rowset fails with the exception's report.
    open("rowsetrows=2");
    ASSERT_EQ(prepare(u"Country", {}), S_OK);
    ZMA_ZMAjavaserver_JavaServer* servant = acquireServantReference();
    servant->shutdownServer();
    OBRelease(servant);
    VARIANT_BOOL more = VARIANT_FALSE;
    EXPECT_EQ(m_cursor->MoveNext(&more), S_OK);
    EXPECT_EQ(m_cursor->MoveNext(&more), S_OK);
    EXPECT_EQ(number(), 2);
    EXPECT_EQ(m_cursor->MoveNext(&more), E_FAIL);
    EXPECT_EQ(description().rfind(u"CORBA_SystemException ", 0), 0u) << win::toUtf8(description());
    EXPECT_EQ(number(), 2) << "a failed move counts nothing";
}

TEST_F(ServantCursor, KeepsTheServerOfItsDocumentWhenTheModuleLetsGoOfIt)
{
    open("rowsetrows=3");
    ASSERT_EQ(prepare(u"Country", {}), S_OK);
    // The module drops its reference, as a restart does before it connects again.
    ZMA_ZMAjavaserver_JavaServer* server = acquireServantReference();
    clearServantStarted();
    OBRelease(g_zmaKtLov);
    g_zmaKtLov = nullptr;
    EXPECT_EQ(walk(), kCountries);
    server->shutdownServer();
    OBRelease(server);
}
