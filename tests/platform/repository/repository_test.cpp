// The repository SDK and its page server over the samples' content.
#include "repository/pageserver.h"
#include "repository/sdk.h"

#include "reportengine/classes.h"
#include "reportengine/connectioninfo.h"
#include "reportengine/cursor.h"
#include "reportengine/fields.h"
#include "reportengine/grouppath.h"
#include "reportengine/propertybag.h"
#include "reportengine/rowsetmeta.h"
#include "reportengine/values.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/variant.h"
#include "com/activation.h"
#include "win/codepage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// The sample content lists the digest of this token, so a logon with it succeeds.
constexpr OLECHAR kIssuedToken[] = u"ktlov-sample-tokenSERVER";

// A null BSTR reads as an empty string. The length comes from SysStringLen, so text after an
// embedded null character is kept.
std::u16string text(BSTR s) { return s ? std::u16string(s, SysStringLen(s)) : std::u16string(); }

// Gives each test a session manager over the samples' content. The helpers build on one another:
// logon opens a session, store asks a session for its object store, and cuids and object run
// queries on that store. Each call logs on anew, so the store must stay usable after the helper's
// own session pointer is released.
class Repository : public ::testing::Test
{
protected:
    // The classes are linked and the content variable is set before the manager is created, so
    // that activation finds the class and the samples are already named by then. A failed ASSERT
    // here makes the test framework skip the test body.
    void SetUp() override
    {
        reportengine::linkReportEngineClasses();
        repository::linkRepositoryClasses();
        const char* source = std::getenv("KTLOV_SOURCE_DIR");
        ASSERT_NE(source, nullptr);
        setenv(kRepositoryContentVariable, (std::string(source) + "/samples/repository.lov").c_str(), 1);
        ASSERT_EQ(m_manager.CoCreateInstance(CLSID_SessionMgr, nullptr, CLSCTX_ALL), S_OK);
    }

    CComPtr<IRepositorySession> logon()
    {
        CComPtr<IRepositorySession> session;
        EXPECT_EQ(m_manager->LogonWithToken(CComBSTR(kIssuedToken), &session), S_OK);
        return session;
    }

    // The query pointer is null when the service lacks the interface, which the check records
    // before the result is handed on as a plain CComPtr.
    CComPtr<ISOrraStore> store()
    {
        CComPtr<IUnknown> service;
        EXPECT_EQ(logon()->GetService(CComBSTR(u""), CComBSTR(u"OrraStore"), &service), S_OK);
        CComQIPtr<ISOrraStore> result(service.p);
        EXPECT_TRUE(result);
        return CComPtr<ISOrraStore>(result.p);
    }

    // Runs a query and collects the CUIDs in the order of the result. If the query yields no
    // collection, the count stays 0 and the caller gets an empty list besides the recorded
    // failure.
    std::vector<std::u16string> cuids(const char16_t* query)
    {
        CComPtr<ISOrraObjects> objects;
        EXPECT_EQ(store()->Query(CComBSTR(query), &objects), S_OK) << win::toUtf8(query);
        std::vector<std::u16string> result;
        LONG count = 0;
        if (objects)
            objects->get_Count(&count);
        // This collection counts from 1, unlike the engine's connection and parameter collections
        // used further down, which are read from 0.
        for (LONG i = 1; i <= count; ++i) {
            CComPtr<ISOrraObject> object;
            EXPECT_EQ(objects->get_Item(CComVariant(i), &object), S_OK);
            CComBSTR cuid;
            object->get_CUID(&cuid);
            result.push_back(text(cuid));
        }
        return result;
    }

    // Fetches a single object by its CUID. The CUID is put between the quotes as it stands, so
    // callers must pass one without an apostrophe.
    CComPtr<ISOrraObject> object(const char16_t* cuid)
    {
        CComPtr<ISOrraObjects> objects;
        std::u16string query = u"SELECT STATIC FROM KX_APPOBJECTS WHERE QX_CUID = '" + std::u16string(cuid) + u"'";
        EXPECT_EQ(store()->Query(CComBSTR(query.c_str()), &objects), S_OK);
        CComPtr<ISOrraObject> found;
        EXPECT_EQ(objects->get_Item(CComVariant(static_cast<LONG>(1)), &found), S_OK);
        return found;
    }

    CComPtr<IRepositorySessionManager> m_manager;
};

// The refused tokens differ from the issued one by a missing ending, by upper case or by their
// first part, so the match must be exact. A refusal also leaves the session pointer null. The
// accepted session hands back the very token it was opened with.
TEST_F(Repository, LogonRefusesTokensItDidNotIssue)
{
    for (const char16_t* token : {u"", u"ktlov-sample-token", u"KTLOV-SAMPLE-TOKENSERVER", u"guessSERVER"}) {
        CComPtr<IRepositorySession> session;
        EXPECT_EQ(m_manager->LogonWithToken(CComBSTR(token), &session), E_ACCESSDENIED) << win::toUtf8(token);
        EXPECT_FALSE(session);
    }
    CComPtr<IRepositoryLogonToken> token;
    ASSERT_EQ(logon()->get_LogonToken(&token), S_OK);
    CComBSTR held;
    ASSERT_EQ(token->get_Token(&held), S_OK);
    EXPECT_EQ(text(held), kIssuedToken);
}

TEST_F(Repository, SessionServesItsServicesOnly)
{
    CComPtr<IRepositorySession> session = logon();
    CComPtr<IUnknown> service;
    EXPECT_EQ(session->GetService(CComBSTR(u""), CComBSTR(u"PSReportFactory"), &service), S_OK);
    EXPECT_TRUE(CComQIPtr<IPageServerReportFactory>(service.p));
    // ATL's CComPtr expects to be empty when its address is passed as an output, so the first
    // service is released before the pointer is used again.
    service.Release();
    EXPECT_EQ(session->GetService(CComBSTR(u""), CComBSTR(u"Other"), &service), E_INVALIDARG);
    EXPECT_EQ(session->GetService(CComBSTR(u"remote"), CComBSTR(u"OrraStore"), &service), E_INVALIDARG);
}

TEST_F(Repository, QueriesSelectByCuidListAndNewestInstance)
{
    EXPECT_EQ(cuids(u"SELECT STATIC FROM KX_APPOBJECTS WHERE QX_CUID = 'LvGeoCities'"),
              std::vector<std::u16string>{u"LvGeoCities"});
    // The lower-case keywords are accepted, the unknown CUID is passed over without an error, and
    // FdGeoCity, listed twice, is returned once.
    EXPECT_EQ(cuids(u"select top 1000000 STATIC from KX_APPOBJECTS where QX_CUID in ('FdGeoCity', 'nothing', "
                    u"'FdGeoCountry', 'FdGeoCity')"),
              (std::vector<std::u16string>{u"FdGeoCity", u"FdGeoCountry"}));
    // Asks for the instances below a LOV, latest end time first, and keeps one: the newest
    // instance.
    EXPECT_EQ(cuids(u"SELECT TOP 1 QX_FILES, QX_CUID, QX_SCHEDULE_STATUS FROM KX_APPOBJECTS WHERE QX_PARENT_CUID = "
                    u"'LvGeoCities' AND QX_INSTANCE_OBJECT = 1 ORDER BY QX_ENDTIME DESC"),
              std::vector<std::u16string>{u"InGeoCities2"});
    // A doubled quote inside a literal stands for one apostrophe, so this looks for Lv'GeoCities.
    // The query is well formed and succeeds with no objects, unlike the refused ones in the next
    // test.
    EXPECT_TRUE(cuids(u"SELECT STATIC FROM KX_APPOBJECTS WHERE QX_CUID = 'Lv''GeoCities'").empty());
}

TEST_F(Repository, QueriesThatAreNotOfTheLanguageAreRefused)
{
    // Each entry breaks the small query language in its own way: missing parts, an OR, an open
    // literal, a second statement, an unknown table or column, an empty list, or a TOP without a
    // number. A refusal gives E_INVALIDARG and no collection, whereas a valid query without a
    // match gives an empty one.
    const char16_t* refused[] = {
        u"",
        u"SELECT",
        u"SELECT STATIC FROM KX_APPOBJECTS WHERE QX_CUID = 'LvGeoCities' OR 1 = 1",
        u"SELECT STATIC FROM KX_APPOBJECTS WHERE QX_CUID = 'LvGeoCities",
        u"SELECT STATIC FROM KX_APPOBJECTS WHERE QX_CUID = 'a'; DROP",
        u"SELECT STATIC FROM OTHER_TABLE",
        u"SELECT PASSWORD FROM KX_APPOBJECTS",
        u"SELECT STATIC FROM KX_APPOBJECTS WHERE QX_SECRET = 1",
        u"SELECT STATIC FROM KX_APPOBJECTS WHERE QX_CUID IN ()",
        u"SELECT TOP x STATIC FROM KX_APPOBJECTS",
    };
    for (const char16_t* query : refused) {
        CComPtr<ISOrraObjects> objects;
        EXPECT_EQ(store()->Query(CComBSTR(query), &objects), E_INVALIDARG) << win::toUtf8(query);
        EXPECT_FALSE(objects);
    }
}

TEST_F(Repository, LovObjectHoldsNumberedListsAndNestedProperties)
{
    CComPtr<ISOrraObject> lov = object(u"LvGeoCities");
    CComPtr<ISOrraProperties> properties;
    ASSERT_EQ(lov->get_Properties(&properties), S_OK);
    CComPtr<ISOrraProperty> children;
    // The name is asked for in lower case here and in upper case below; both are found, so
    // property names ignore case.
    ASSERT_EQ(properties->get_Item(CComVariant(u"qx_metadata_children"), &children), S_OK);
    CComPtr<ISOrraProperties> entries;
    ASSERT_EQ(children->get_Properties(&entries), S_OK);
    CComQIPtr<ISOrraListView> view(entries.p);
    ASSERT_TRUE(view);
    LONG count = 0;
    // The list view cannot count until Configure has told it which property holds the total, so
    // the order of these calls matters.
    EXPECT_EQ(view->get_Count(&count), E_UNEXPECTED);
    ASSERT_EQ(view->Configure(CComBSTR(u"QX_TOTAL"), CComBSTR(u"")), S_OK);
    ASSERT_EQ(view->get_Count(&count), S_OK);
    EXPECT_EQ(count, 3);
    CComPtr<ISOrraProperty> third;
    // List entries are properties whose names are numbers starting at 1, so the third of three
    // levels is found under "3".
    ASSERT_EQ(entries->get_Item(CComVariant(u"3"), &third), S_OK);
    CComVariant value;
    third->get_Value(&value);
    EXPECT_EQ(text(value.bstrVal), u"FdGeoCity");

    CComPtr<ISOrraProperty> name;
    ASSERT_EQ(properties->get_Item(CComVariant(u"QX_NAME"), &name), S_OK);
    CComPtr<ISOrraProperties> none;
    // A plain value such as the name has no nested properties and answers E_FAIL.
    EXPECT_EQ(name->get_Properties(&none), E_FAIL);
    CComPtr<ISOrraProperty> metadata;
    ASSERT_EQ(properties->get_Item(CComVariant(u"QX_METADATA_PROPERTIES"), &metadata), S_OK);
    CComPtr<ISOrraProperties> nested;
    ASSERT_EQ(metadata->get_Properties(&nested), S_OK);
    // This bag is nested but not a numbered list, so it does not offer the list view.
    EXPECT_FALSE(CComQIPtr<ISOrraListView>(nested.p));
    CComPtr<ISOrraProperty> missing;
    EXPECT_EQ(properties->get_Item(CComVariant(u"QX_NOTHING"), &missing), E_INVALIDARG);

    CComPtr<ISOrraObjects> parent;
    ASSERT_EQ(lov->get_ParentObjects(&parent), S_OK);
    CComPtr<ISOrraStore> store;
    EXPECT_EQ(parent->get_OrraStore(&store), S_OK);
    EXPECT_TRUE(store);
    CComPtr<ISOrraSchedulingInfo> schedule;
    // Scheduling information is not available on the LOV object itself, and asking for it gives
    // E_NOINTERFACE.
    EXPECT_EQ(lov->get_SchedulingInfo(&schedule), E_NOINTERFACE);
}

TEST_F(Repository, FieldObjectsAreEngineFields)
{
    CComQIPtr<IVELField> field(object(u"FdGeoPopulation").p);
    ASSERT_TRUE(field);
    CComBSTR name;
    field->get_Name(&name);
    EXPECT_EQ(text(name), u"Population");
    // Starts with a different type, so the check cannot pass if get_Type leaves the variable
    // untouched.
    KtFieldValueTypeEnum type = stringField;
    field->get_Type(&type);
    EXPECT_EQ(type, int32sField);
    // Fields served by the repository are read-only, so setting the name is denied.
    EXPECT_EQ(field->put_Name(CComBSTR(u"x")), E_ACCESSDENIED);
    // The CUID with the suffix .type also resolves to an object that is a field, while a LOV
    // object does not offer the field interface.
    EXPECT_TRUE(CComQIPtr<IVELField>(object(u"FdGeoPopulation.type").p));
    EXPECT_FALSE(CComQIPtr<IVELField>(object(u"LvGeoCities").p));
}

// The page server's rows of one level, read through the data interface.
class PageServer : public Repository
{
protected:
    CComPtr<IPageServerDataInterface> open(const char16_t* cuid)
    {
        CComPtr<IUnknown> service;
        EXPECT_EQ(logon()->GetService(CComBSTR(u""), CComBSTR(u"PSReportFactory"), &service), S_OK);
        CComQIPtr<IPageServerReportFactory> factory(service.p);
        CComPtr<IUnknown> document;
        EXPECT_EQ(factory->OpenDocument(CComVariant((u"vqcuid:///" + std::u16string(cuid)).c_str()), &document), S_OK);
        CComQIPtr<IPageServerDataInterface> data(document.p);
        EXPECT_TRUE(data);
        m_holder.Release();
        m_options.Release();
        EXPECT_EQ(m_holder.CoCreateInstance(CLSID_ResolvedInfoHolder, nullptr, CLSCTX_ALL), S_OK);
        EXPECT_EQ(m_options.CoCreateInstance(CLSID_RowsetOptions, nullptr, CLSCTX_ALL), S_OK);
        // The options refer to the holder, so a logon or parameter value that a test puts into
        // m_holder afterwards reaches the next call of rows.
        m_options->put_ResolvedInfoHolder(m_holder);
        return CComPtr<IPageServerDataInterface>(data.p);
    }

    // Reads one field of one level as text. The path selects the level: an empty path gives the
    // top, and Country[Kenya] gives the regions of Kenya. If the cursor cannot be created, its
    // error is returned and values stays untouched; otherwise the rows are appended to whatever
    // values already holds.
    HRESULT rows(IPageServerDataInterface* data, const std::vector<const char16_t*>& path, const char16_t* field,
                 std::vector<std::u16string>& values)
    {
        CComPtr<IVELGroupPath> groupPath;
        groupPath.CoCreateInstance(CLSID_VELGroupPath, nullptr, CLSCTX_ALL);
        for (const char16_t* element : path)
            groupPath->Add(CComVariant(element));
        CComPtr<IVELRowsetMetaData> metadata;
        metadata.CoCreateInstance(CLSID_VELRowsetMetaData, nullptr, CLSCTX_ALL);
        CComPtr<IVELFields> fields;
        fields.CoCreateInstance(CLSID_VELFields, nullptr, CLSCTX_ALL);
        CComPtr<IVELDBField> named;
        named.CoCreateInstance(CLSID_VELDBField, nullptr, CLSCTX_ALL);
        // The wanted column is identified by the field's name alone.
        named->put_Name(CComBSTR(field));
        fields->Add(named);
        metadata->put_Fields(fields);
        CComPtr<IVELCursor> cursor;
        HRESULT hr = data->CreateRowsetCursor(m_options, groupPath, metadata, &cursor);
        if (FAILED(hr))
            return hr;
        VARIANT_BOOL more = VARIANT_FALSE;
        // The loop ends when no record is left and also when MoveNext fails; in both cases the
        // function returns S_OK with the rows read so far.
        while (SUCCEEDED(cursor->MoveNext(&more)) && more) {
            CComPtr<IVELRecord> record;
            cursor->get_CurrentRecord(&record);
            CComVariant value;
            record->get_Value(0, &value);
            // Converts the value to a string first, because bstrVal may be read only from a
            // variant of that type.
            value.ChangeType(VT_BSTR);
            values.push_back(text(value.bstrVal));
        }
        return S_OK;
    }

    CComPtr<IResolvedInfoHolder> m_holder;
    CComPtr<IRowsetOptions> m_options;
};

TEST_F(PageServer, ReadsTheLevelsOfAnLovFromItsDatabase)
{
    CComPtr<IPageServerDataInterface> data = open(u"InGeoCities1");
    std::vector<std::u16string> countries, regions;
    ASSERT_EQ(rows(data, {}, u"Country", countries), S_OK);
    ASSERT_GE(countries.size(), 8u);
    EXPECT_EQ(countries.front(), u"Australia");
    ASSERT_EQ(rows(data, {u"Country[Kenya]"}, u"Region", regions), S_OK);
    EXPECT_EQ(regions, (std::vector<std::u16string>{u"Central", u"Coast", u"Nairobi", u"Rift Valley", u"Western"}));
    data->put_MaxRecords(2);
    // A new document gets its own limit. With 2 records allowed, the country list that had at
    // least 8 entries above stops after two.
    CComPtr<IPageServerDataInterface> limited = open(u"LvGeoCities");
    limited->put_MaxRecords(2);
    std::vector<std::u16string> two;
    ASSERT_EQ(rows(limited, {}, u"Country", two), S_OK);
    EXPECT_EQ(two.size(), 2u);
    std::vector<std::u16string> none;
    EXPECT_EQ(rows(data, {u"Nothing[x]"}, u"Region", none), E_INVALIDARG);
}

// Walks through the order in which a document asks for what it lacks: first the logon, then the
// parameter, and only then the rows. Each answer goes into the shared holder, and the same request
// is repeated to see how far it gets.
TEST_F(PageServer, AsksForTheLogonAndTheParameterItLacks)
{
    CComPtr<IPageServerDataInterface> data = open(u"LvShops");
    CComQIPtr<IPageServerMissingInfo> missing(data.p);
    ASSERT_TRUE(missing);
    CComPtr<IPageServerQueryOptions> query;
    ASSERT_EQ(query.CoCreateInstance(CLSID_PageServerQueryOptions, nullptr, CLSCTX_ALL), S_OK);
    // The query options and the row options share one holder, so both see the same answers.
    query->put_ResolvedInfoHolder(m_holder);
    std::vector<std::u16string> values;
    EXPECT_EQ(rows(data, {}, u"Country", values), static_cast<HRESULT>(0x8004100F));

    CComPtr<IVELConnectionInfos> connections;
    ASSERT_EQ(missing->GetMissingConnectionInfos(query, &connections), S_OK);
    LONG count = 0;
    ASSERT_TRUE(connections);
    connections->get_Count(&count);
    ASSERT_EQ(count, 1);
    CComPtr<IVELFields> parameters;
    // While the logon is still missing, the parameters are not reported: the call succeeds and
    // leaves the list null.
    EXPECT_EQ(missing->GetMissingParameterFields(query, &parameters), S_OK);
    EXPECT_FALSE(parameters);

    CComPtr<IVELConnectionInfo> connection;
    connections->get_Item(0, &connection);
    connection->put_UserName(CComBSTR(u"analyst"));
    connection->put_Password(CComBSTR(u"lovsample"));
    // The entry was filled in within the collection that the server returned, and that same
    // collection is handed back as the answer.
    m_holder->put_ConnectionInfos(connections);
    ASSERT_EQ(missing->GetMissingParameterFields(query, &parameters), S_OK);
    ASSERT_TRUE(parameters);
    // With the logon supplied, the failure code changes from the earlier one, which shows that
    // only the parameter is still open.
    EXPECT_EQ(rows(data, {}, u"Country", values), static_cast<HRESULT>(0x8004100E));

    CComPtr<IVELField> field;
    parameters->get_Item(0, &field);
    CComQIPtr<IVELParameterField> channel(field.p);
    CComPtr<IVELValues> answer;
    answer.CoCreateInstance(CLSID_VELValues, nullptr, CLSCTX_ALL);
    CComPtr<IVELValue> online;
    online.CoCreateInstance(CLSID_VELValue, nullptr, CLSCTX_ALL);
    online->put_Value(CComVariant(u"Online"));
    answer->Add(online);
    channel->put_CurrentValues(answer);
    // The current value was set on the field inside the reported list, so storing that list
    // completes the answers and the rows can be read.
    m_holder->put_ParameterFields(parameters);
    ASSERT_EQ(rows(data, {}, u"Country", values), S_OK);
    EXPECT_FALSE(values.empty());
    CComPtr<IVELConnectionInfos> none;
    // Nothing is missing any more, which is reported as success with a null collection.
    EXPECT_EQ(missing->GetMissingConnectionInfos(query, &none), S_OK);
    EXPECT_FALSE(none);
}

TEST_F(PageServer, OpensOnlyDocumentsOfItsLovs)
{
    CComPtr<IUnknown> service;
    ASSERT_EQ(logon()->GetService(CComBSTR(u""), CComBSTR(u"PSReportFactory"), &service), S_OK);
    CComQIPtr<IPageServerReportFactory> factory(service.p);
    // A document needs both the prefix and the CUID of something that can be opened: an unknown
    // CUID, a field's CUID and a LOV's CUID without the prefix are each refused.
    for (const char16_t* uri : {u"vqcuid:///Nothing", u"vqcuid:///FdGeoCity", u"LvGeoCities", u""}) {
        CComPtr<IUnknown> document;
        EXPECT_EQ(factory->OpenDocument(CComVariant(uri), &document), E_INVALIDARG) << win::toUtf8(uri);
    }
}

} // namespace
