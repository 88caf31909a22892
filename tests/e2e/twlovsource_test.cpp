// The repository LOV source through COM activation of the registered module, on the sample
// repository: the three levels of an LOV read through the page server, the schema tree, the logon
// and parameter prompts and their answers, the logon token and session, and its properties.
#include "repositoryhost.h"
#include "world.h"

#include "lovhost/context.h"

#include "module/ktlovlib.h"
#include "repository/pageserver.h"
#include "repository/sdk.h"
#include "reportengine/classes.h"
#include "reportengine/cursor.h"
#include "reportengine/lovfield.h"
#include "reportengine/prompts.h"
#include "reportengine/strings.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/object.h"
#include "atl/variant.h"
#include "com/activation.h"
#include "com/errorinfo.h"
#include "win/codepage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

namespace
{
// GetValues returns this while an answer is still outstanding. The LvShops tests expect it before
// the logon is answered and again before the parameter is.
constexpr HRESULT kMissingInfo = static_cast<HRESULT>(0x80044001);
// The token the source accepts on its own. The tests that log on through the session manager
// append SERVER to the same text.
constexpr OLECHAR kToken[] = u"ktlov-sample-token";
using Rows = std::vector<std::u16string>;
using lovhost::Choice;

// The length comes from SysStringLen, so embedded null characters are kept, and a null BSTR
// becomes an empty string instead of being dereferenced.
std::u16string text(BSTR s) { return s ? std::u16string(s, SysStringLen(s)) : std::u16string(); }


// A page server that serves no rows: its documents offer no data interface, or report a failed logon
// without naming a connection. The session around it is the repository's own for everything else.
enum class FakeKind { NoDataInterface, LogonFailsNamingNothing };

// The document for LogonFailsNamingNothing. It answers for the data interface, so the source goes
// as far as asking for a cursor; that call fails, and the missing-info calls then succeed without
// naming a connection or a parameter.
class FakeDocument : public CComObjectRootEx<CComMultiThreadModel>,
                     public IPageServerDataInterface,
                     public IPageServerMissingInfo
{
public:
    BEGIN_COM_MAP(FakeDocument)
    COM_INTERFACE_ENTRY(IPageServerDataInterface)
    COM_INTERFACE_ENTRY(IPageServerMissingInfo)
    END_COM_MAP()
    STDMETHOD(put_MaxRecords)(LONG) override { return S_OK; }
    STDMETHOD(CreateRowsetCursor)(IRowsetOptions*, IVELGroupPath*, IVELRowsetMetaData*, IVELCursor** c) override
    {
        *c = nullptr;
        // The failure has to come from here, because both missing-info methods report success; the
        // cursor is set to null first so that the caller has nothing to release.
        return static_cast<HRESULT>(0x8004100F);
    }
    STDMETHOD(GetMissingConnectionInfos)(IPageServerQueryOptions*, IVELConnectionInfos** infos) override
    {
        *infos = nullptr;
        // Success with a null collection is the point of this fake: the logon has failed, yet
        // there is nothing to prompt for. The test expects E_FAIL from this rather than the
        // missing-info result.
        return S_OK;
    }
    STDMETHOD(GetMissingParameterFields)(IPageServerQueryOptions*, IVELFields** fields) override
    {
        *fields = nullptr;
        return S_OK;
    }
};

// A document that is only an object: it has no data interface.
class PlainDocument : public CComObjectRootEx<CComMultiThreadModel>, public ISupportErrorInfo
{
public:
    // An ATL map takes IUnknown from its first entry, so one harmless interface is listed. Asking
    // this object for IPageServerDataInterface fails.
    BEGIN_COM_MAP(PlainDocument)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()
    STDMETHOD(InterfaceSupportsErrorInfo)(REFIID) override { return S_FALSE; }
};

// Stands in for the page server's report factory. m_kind picks the document that OpenDocument
// hands out, and m_uri keeps the last URI asked for, so that the test can check which one the
// source chose.
class FakeFactory : public CComObjectRootEx<CComMultiThreadModel>, public IPageServerReportFactory
{
public:
    BEGIN_COM_MAP(FakeFactory)
    COM_INTERFACE_ENTRY(IPageServerReportFactory)
    END_COM_MAP()
    STDMETHOD(OpenDocument)(VARIANT uri, IUnknown** document) override
    {
        // A VARIANT that holds no BSTR is recorded as an empty string, which cannot match the URI
        // the test expects.
        m_uri = uri.vt == VT_BSTR ? text(uri.bstrVal) : u"";
        if (m_kind == FakeKind::NoDataInterface)
        {
            CComObject<PlainDocument>* made = nullptr;
            // CreateInstance returns an object with a reference count of zero. The QueryInterface
            // below takes the first reference, and that one belongs to the caller, so nothing is
            // released here.
            CComObject<PlainDocument>::CreateInstance(&made);
            return made->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(document));
        }
        CComObject<FakeDocument>* made = nullptr;
        CComObject<FakeDocument>::CreateInstance(&made);
        return made->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(document));
    }
    FakeKind m_kind = FakeKind::NoDataInterface;
    std::u16string m_uri;
};

// A session that replaces a single service. Both m_real and m_factory must be set before the
// source uses it, since the methods call through them without a check.
class FakeSession : public CComObjectRootEx<CComMultiThreadModel>, public IRepositorySession
{
public:
    BEGIN_COM_MAP(FakeSession)
    COM_INTERFACE_ENTRY(IRepositorySession)
    END_COM_MAP()
    STDMETHOD(GetService)(BSTR server, BSTR service, IUnknown** out) override
    {
        // Only the service name is compared; the server name is ignored. A request for
        // PSReportFactory gets the fake, while one for OrraStore, for example, goes on to the real
        // session.
        if (text(service) == u"PSReportFactory")
            return m_factory->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
        return m_real->GetService(server, service, out);
    }
    STDMETHOD(get_LogonToken)(IRepositoryLogonToken** token) override { return m_real->get_LogonToken(token); }
    CComPtr<IRepositorySession> m_real;
    CComPtr<IPageServerReportFactory> m_factory;
};

class RepositorySource : public ::testing::Test
{
protected:
    // Runs after m_world has been constructed, so the module is already registered. The content
    // variable is set with overwrite on, which replaces the temporary path that the alignment test
    // leaves in the environment when the tests share a process.
    void SetUp() override
    {
        reportengine::linkReportEngineClasses();
        repository::linkRepositoryClasses();
        ::setenv(kRepositoryContentVariable, (ModuleWorld::samples() + "/repository.lov").c_str(), 1);
    }

    // Makes a source through COM activation and gives it a definition. It uses EXPECT because the
    // ASSERT macros need a function returning void; if activation fails, the null pointer is
    // returned before the setters would dereference it.
    static CComPtr<ILOVDataSource> source(const char16_t* definition, const char16_t* token = kToken)
    {
        CComPtr<ILOVDataSource> s;
        EXPECT_EQ(s.CoCreateInstance(CLSID_TWLOVDataSource, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        if (!s)
            return s;
        EXPECT_EQ(s->put_Definition(CComVariant(definition)), S_OK);
        // A null token means that the setter is not called at all, which differs from passing null
        // to it: that returns E_POINTER. Tests use this for a source that gets a session instead,
        // or that must fail for want of a logon.
        if (token)
        {
            EXPECT_EQ(s->put_DerurezoviToken(CComBSTR(token)), S_OK);
        }
        return s;
    }

    static CComPtr<IVELStrings> names(std::initializer_list<const char16_t*> list) { return repositoryhost::names(list); }
    static HRESULT values(ILOVDataSource* s, std::initializer_list<const char16_t*> fields,
                          const std::vector<Choice>& chosen, Rows& out)
    {
        return repositoryhost::values(s, fields, chosen, out);
    }
    static std::vector<std::string> answer(ILOVDataSource* s, const char16_t* user, const char16_t* password,
                                           const char16_t* parameterValue)
    {
        return repositoryhost::answer(s, user, password, parameterValue);
    }

    ModuleWorld m_world;
};

TEST_F(RepositorySource, ReadsThreeLevelsThroughThePageServer)
{
    CComPtr<ILOVDataSource> s = source(u"Samples/Geography/LvGeoCities");
    Rows countries, regions, cities;
    ASSERT_EQ(values(s, {u"Country"}, {}, countries), S_OK);
    ASSERT_GE(countries.size(), 8u);
    EXPECT_EQ(countries.front(), u"Australia");
    // Each lower level is read with the choices made above it. Region needs the chosen country,
    // and City below needs both the country and the region.
    ASSERT_EQ(values(s, {u"Region"}, {{u"Country", u"Kenya"}}, regions), S_OK);
    EXPECT_EQ(regions, (Rows{u"Central", u"Coast", u"Nairobi", u"Rift Valley", u"Western"}));
    // Two fields are asked for at once: the level itself and Population, which describes it.
    ASSERT_EQ(values(s, {u"City", u"Population"}, {{u"Country", u"Kenya"}, {u"Region", u"Coast"}}, cities), S_OK);
    EXPECT_FALSE(cities.empty());
}

TEST_F(RepositorySource, RowLimitCapsTheCursorWhichMovesForwardOnly)
{
    ::setenv("TWE_KTLOVMAXSIZE", "2", 1);
    CComPtr<ILOVDataSource> s = source(u"LvGeoCities");
    CComPtr<IVELCursor> cursor;
    // The result is kept and asserted only after the limit is unset, because a failed ASSERT
    // leaves the function at once and would leave the variable set.
    const HRESULT hr = s->GetValues(lovhost::makeContext({}), names({u"Country"}), &cursor);
    ::unsetenv("TWE_KTLOVMAXSIZE");
    ASSERT_EQ(hr, S_OK);
    // The first MoveFirst is allowed and puts the cursor on record 1; the second one, further
    // down, is refused.
    ASSERT_EQ(cursor->MoveFirst(), S_OK);
    LONG number = 0;
    cursor->get_CurrentRecordNumber(&number);
    EXPECT_EQ(number, 1);
    VARIANT_BOOL more = VARIANT_FALSE;
    ASSERT_EQ(cursor->MoveNext(&more), S_OK);
    EXPECT_EQ(more, VARIANT_TRUE);
    // With a limit of 2, the first MoveNext reaches record 2 and this one finds no more. The
    // record number stays at 2 instead of moving past the end.
    ASSERT_EQ(cursor->MoveNext(&more), S_OK);
    EXPECT_EQ(more, VARIANT_FALSE);
    cursor->get_CurrentRecordNumber(&number);
    EXPECT_EQ(number, 2);
    EXPECT_EQ(cursor->MoveFirst(), E_NOTIMPL);
    VARIANT_BOOL known = VARIANT_TRUE;
    EXPECT_EQ(cursor->get_IsTotalRecordKnown(&known), S_OK);
    // The total stays unknown even though the cursor has already run to its end.
    EXPECT_EQ(known, VARIANT_FALSE);
    EXPECT_EQ(cursor->MovePrevious(), E_NOTIMPL);
}

TEST_F(RepositorySource, SchemaIsTheLovFieldTree)
{
    CComPtr<ILOVDataSource> s = source(u"LvGeoCities");
    CComPtr<ILOVField> root;
    ASSERT_EQ(s->get_Schema(&root), S_OK);
    std::vector<std::u16string> levels;
    // Follows the child links only, from the root down, until get_Child leaves the pointer null.
    // Population is a sibling of City, not a child, so it does not appear among the levels.
    for (CComPtr<ILOVField> level = root; level;)
    {
        CComBSTR name;
        level->get_Name(&name);
        levels.push_back(text(name));
        CComPtr<ILOVField> child;
        level->get_Child(&child);
        level = child;
    }
    EXPECT_EQ(levels, (std::vector<std::u16string>{u"Country", u"Region", u"City"}));
    CComPtr<ILOVField> region, city, population;
    root->get_Child(&region);
    region->get_Child(&city);
    city->get_Sibling(&population);
    ASSERT_TRUE(population);
    CComPtr<IVELField> field;
    population->get_Field(&field);
    LONG length = 0;
    field->get_Length(&length);
    EXPECT_EQ(length, 4);
    CComPtr<ILOVField> again;
    ASSERT_EQ(s->get_Schema(&again), S_OK);
    // The same pointer must come back: a second call hands out the existing tree instead of
    // building another.
    EXPECT_EQ(again.p, root.p);
    // A null out pointer is accepted here and reported as success, unlike a null token, which is
    // refused.
    EXPECT_EQ(s->get_Schema(nullptr), S_OK);
}

TEST_F(RepositorySource, PromptsForTheLogonAndTheParameterAndUsesTheAnswers)
{
    CComPtr<ILOVDataSource> s = source(u"LvShops");
    Rows rows;
    // The prompts come one stage at a time. The first read asks for the logon, the read after that
    // answer asks for the parameter, and the third returns rows. The same source object is used
    // throughout, since the answers have to carry over from one read to the next.
    ASSERT_EQ(values(s, {u"Country"}, {}, rows), kMissingInfo);
    std::vector<std::string> groups = answer(s, u"analyst", u"lovsample", nullptr);
    ASSERT_EQ(groups.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the rest of the group's text is left open.
    EXPECT_EQ(groups[0].rfind("Logon:", 0), 0u);
    ASSERT_EQ(values(s, {u"Country"}, {}, rows), kMissingInfo);
    groups = answer(s, nullptr, nullptr, u"Online");
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].rfind("Parameter:Channel", 0), 0u) << groups[0];
    ASSERT_EQ(values(s, {u"Country"}, {}, rows), S_OK);
    EXPECT_FALSE(rows.empty());
}

TEST_F(RepositorySource, RefusedTokenAndBadDefinitionsFailWithoutValues)
{
    struct Case { const char16_t* definition; const char16_t* token; HRESULT expected; };
    const Case cases[] = {
        {u"LvGeoCities", u"not-issued", E_ACCESSDENIED},
        {u"LvGeoCities", nullptr, E_UNEXPECTED},
        {u"Folder/Lv'GeoCities", kToken, E_INVALIDARG},
        {u"NoSuchLov", kToken, E_INVALIDARG},
    };
    for (const Case& c : cases)
    {
        // The helper itself expects success from the setters, so a refused token or an unknown
        // definition is accepted when it is set and comes to light only in GetValues.
        CComPtr<ILOVDataSource> s = source(c.definition, c.token);
        CComPtr<IVELCursor> cursor;
        EXPECT_EQ(s->GetValues(lovhost::makeContext({}), names({u"Country"}), &cursor), c.expected)
            << win::toUtf8(c.definition);
        EXPECT_FALSE(cursor);
    }
}

TEST_F(RepositorySource, ANewDefinitionOrTokenIsUsedByTheNextGetValues)
{
    // One source is kept for the whole test, to show that an earlier refusal does not stick once a
    // valid token is set.
    CComPtr<ILOVDataSource> s = source(u"LvGeoCities", u"not-issued");
    Rows rows;
    EXPECT_EQ(values(s, {u"Country"}, {}, rows), E_ACCESSDENIED);
    ASSERT_EQ(s->put_DerurezoviToken(CComBSTR(kToken)), S_OK);
    ASSERT_EQ(values(s, {u"Country"}, {}, rows), S_OK);
    ASSERT_EQ(s->put_Definition(CComVariant(u"LvShops")), S_OK);
    // LvShops prompts for a logon where LvGeoCities returned rows, so the changed result proves
    // that the new definition was used and not the old one.
    EXPECT_EQ(values(s, {u"Country"}, {}, rows), kMissingInfo);
}

TEST_F(RepositorySource, SessionOfTheHostIsUsedAndItsToken)
{
    CComPtr<IRepositorySessionManager> manager;
    ASSERT_EQ(manager.CoCreateInstance(CLSID_SessionMgr, nullptr, CLSCTX_ALL), S_OK);
    CComPtr<IRepositorySession> session;
    ASSERT_EQ(manager->LogonWithToken(CComBSTR(u"ktlov-sample-tokenSERVER"), &session), S_OK);
    CComPtr<ILOVDataSource> s = source(u"LvGeoCities", nullptr);
    // This source was given no token, so the logon can come only from the session.
    EXPECT_EQ(s->put_Session(CComVariant(static_cast<IUnknown*>(session.p))), S_OK);
    Rows rows;
    EXPECT_EQ(values(s, {u"Country"}, {}, rows), S_OK);

    // A repository object as the definition: its CUID is the definition the source hands out.
    CComPtr<IUnknown> service;
    ASSERT_EQ(session->GetService(CComBSTR(u""), CComBSTR(u"OrraStore"), &service), S_OK);
    CComQIPtr<ISOrraStore> store(service.p);
    CComPtr<ISOrraObjects> objects;
    ASSERT_EQ(store->Query(CComBSTR(u"SELECT STATIC FROM KX_APPOBJECTS WHERE QX_CUID = 'LvGeoCities'"), &objects), S_OK);
    CComPtr<ISOrraObject> lov;
    ASSERT_EQ(objects->get_Item(CComVariant(static_cast<LONG>(1)), &lov), S_OK);
    // Starts from another LOV on purpose: LvGeoCities can then come back from get_Definition only
    // if the repository object was taken as the definition.
    CComPtr<ILOVDataSource> byObject = source(u"LvShops", nullptr);
    ASSERT_EQ(byObject->put_Session(CComVariant(static_cast<IUnknown*>(session.p))), S_OK);
    ASSERT_EQ(byObject->put_Definition(CComVariant(static_cast<IUnknown*>(lov.p))), S_OK);
    CComVariant definition;
    ASSERT_EQ(byObject->get_Definition(&definition), S_OK);
    ASSERT_EQ(definition.vt, VT_BSTR);
    EXPECT_EQ(text(definition.bstrVal), u"LvGeoCities");
    EXPECT_EQ(values(byObject, {u"Country"}, {}, rows), S_OK);
    // A session is an object but not a repository object, so it is refused. The definition read
    // afterwards must still be the earlier one.
    EXPECT_EQ(byObject->put_Definition(CComVariant(static_cast<IUnknown*>(session.p))), E_INVALIDARG);
    // Frees the string from the previous call, since get_Definition writes over the variant.
    definition.Clear();
    byObject->get_Definition(&definition);
    EXPECT_EQ(text(definition.bstrVal), u"LvGeoCities");

    // Filled in by hand to get an object variant whose pointer is null. Both this and a variant
    // holding a number must be refused as a session.
    VARIANT null;
    null.vt = VT_UNKNOWN;
    null.punkVal = nullptr;
    EXPECT_EQ(s->put_Session(null), E_INVALIDARG);
    EXPECT_EQ(s->put_Session(CComVariant(static_cast<LONG>(1))), E_INVALIDARG);
    EXPECT_EQ(s->put_Session(CComVariant(static_cast<IUnknown*>(s.p))), S_OK);
}

TEST_F(RepositorySource, PropertiesTokenDefinitionAndCopies)
{
    CComPtr<ILOVDataSource> s = source(u"LvGeoCities", nullptr);
    // The setter takes a token of any form, even an empty one, without checking it; only a null
    // pointer is an error.
    for (const char16_t* token : {u"abc", u"xyzserver", u""})
        EXPECT_EQ(s->put_DerurezoviToken(CComBSTR(token)), S_OK);
    EXPECT_EQ(s->put_DerurezoviToken(nullptr), E_POINTER);
    EXPECT_EQ(s->put_Definition(CComVariant(static_cast<LONG>(3))), E_INVALIDARG);
    EXPECT_EQ(s->put_Definition(CComVariant()), E_INVALIDARG);
    CComVariant definition;
    ASSERT_EQ(s->get_Definition(&definition), S_OK);
    // Neither refused value, the number nor the empty variant, may disturb the definition set
    // before.
    EXPECT_EQ(text(definition.bstrVal), u"LvGeoCities");
    CComBSTR className;
    s->get_ClassName(&className);
    EXPECT_EQ(text(className), u"Ktlov.TWLOVDataSource");
    VARIANT_BOOL equal = VARIANT_FALSE;
    EXPECT_EQ(s->Equals(s, &equal), E_NOTIMPL);

    // A valid token has to be in place before the schema is read, because the loop above left an
    // empty one.
    ASSERT_EQ(s->put_DerurezoviToken(CComBSTR(kToken)), S_OK);
    CComPtr<ILOVField> schema;
    ASSERT_EQ(s->get_Schema(&schema), S_OK);
    CComPtr<ILOVDataSource> shallow, deep;
    ASSERT_EQ(s->Clone(VARIANT_FALSE, &shallow), S_OK);
    ASSERT_EQ(s->Clone(VARIANT_TRUE, &deep), S_OK);
    CComPtr<ILOVField> shared, cloned;
    shallow->get_Schema(&shared);
    deep->get_Schema(&cloned);
    // A shallow clone shares the very same tree object, while a deep clone must have a tree of its
    // own.
    EXPECT_EQ(shared.p, schema.p);
    EXPECT_TRUE(cloned);
    EXPECT_NE(cloned.p, schema.p);
    // A clone has no logon token: it cannot read values until it is given one.
    Rows rows;
    EXPECT_EQ(values(deep, {u"Country"}, {}, rows), E_UNEXPECTED);
}
// A level whose field object the query cannot fetch (its CUID holds a quote) is left out, and the
// sorts and description fields of the other levels stay with their own levels; a CUID that is part
// of another listed CUID is fetched all the same.
TEST_F(RepositorySource, LevelsSortsAndDescriptionsStayAlignedWhenALevelIsMissing)
{
    // The process id in the name keeps test runs going on at the same time out of each other's
    // directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("twlov-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Fd1 is contained in both Fd12 and Fd1Pop, which covers the overlapping CUIDs. Fd'q sits
    // between two good levels, so that losing it would shift whatever is matched by position.
    const std::string content = R"(
[token]
sha256 = b9181fc0ee332d26f175ddb73fbbdb226e7a31284243395c828c9ae6e51b6a32
[field Fd12]
name = Country
table = city
column = country
[field Fd'q]
name = Region
table = city
column = region
[field Fd1]
name = City
table = city
column = city
[field Fd1Pop]
name = Population
table = city
column = population
type = int32s
[lov LvAligned]
name = aligned
database = )" + ModuleWorld::samples() + R"(/geo.db
file = aligned.rpt
level = Fd12 ascending
level = Fd'q ascending
level = Fd1 descending Fd1Pop
)";
    {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the source reads it.
        std::ofstream(dir / "repository.lov") << content;
    }
    ::setenv(kRepositoryContentVariable, (dir / "repository.lov").c_str(), 1);
    CComPtr<ILOVDataSource> s = source(u"LvAligned");
    CComPtr<ILOVField> root;
    ASSERT_EQ(s->get_Schema(&root), S_OK);
    // The schema has been read by now, and the checks below use only the tree, so the files can
    // go.
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(root);
    CComBSTR name;
    root->get_Name(&name);
    EXPECT_EQ(text(name), u"Country");
    // Starts from a value other than the expected one, so that a call which writes nothing is
    // noticed.
    LOVDSSortOrderEnum order = LOVDSSortOrderNoSort;
    root->get_SortOrder(&order);
    EXPECT_EQ(order, LOVDSSortOrderAscending);
    CComPtr<ILOVField> city, description, none;
    // City hangs directly under Country, because the Region level between them is left out.
    ASSERT_EQ(root->get_Child(&city), S_OK);
    ASSERT_TRUE(city);
    // The string is emptied before it is used again, as get_Name would write over the pointer and
    // leak the old text.
    name.Empty();
    city->get_Name(&name);
    EXPECT_EQ(text(name), u"City");
    city->get_SortOrder(&order);
    // Region was ascending. Were the sort orders matched by position after Region dropped out,
    // City would wrongly take that order instead of its own descending one.
    EXPECT_EQ(order, LOVDSSortOrderDescending);
    city->get_Sibling(&description);
    ASSERT_TRUE(description);
    name.Empty();
    description->get_Name(&name);
    EXPECT_EQ(text(name), u"Population");
    city->get_Child(&none);
    EXPECT_FALSE(none);
}
TEST_F(RepositorySource, PageServerThatCannotServeFailsCleanly)
{
    CComPtr<IRepositorySessionManager> manager;
    ASSERT_EQ(manager.CoCreateInstance(CLSID_SessionMgr, nullptr, CLSCTX_ALL), S_OK);
    struct Case { FakeKind kind; HRESULT expected; const char16_t* description; };
    const Case cases[] = {
        // Without the data interface the source turns to the servant, whose server this test has not set up.
        {FakeKind::NoDataInterface, E_FAIL, u"Fail to start Java Server"},
        {FakeKind::LogonFailsNamingNothing, E_FAIL, u"names no connection"},
    };
    for (const Case& c : cases)
    {
        CComObject<FakeFactory>* factory = nullptr;
        ASSERT_EQ(CComObject<FakeFactory>::CreateInstance(&factory), S_OK);
        // The new object has no references yet; this pointer takes the first and keeps the factory
        // alive for the whole pass. The raw pointer stays in use for m_kind and m_uri, which the
        // interface does not offer.
        CComPtr<IPageServerReportFactory> heldFactory(factory);
        factory->m_kind = c.kind;
        CComObject<FakeSession>* session = nullptr;
        ASSERT_EQ(CComObject<FakeSession>::CreateInstance(&session), S_OK);
        CComPtr<IRepositorySession> heldSession(session);
        // The real session is logged on straight into the fake one, which forwards to it
        // everything except the report factory.
        ASSERT_EQ(manager->LogonWithToken(CComBSTR(u"ktlov-sample-tokenSERVER"), &session->m_real), S_OK);
        session->m_factory = heldFactory;

        CComPtr<ILOVDataSource> s = source(u"LvGeoCities", nullptr);
        ASSERT_EQ(s->put_Session(CComVariant(static_cast<IUnknown*>(heldSession.p))), S_OK);
        CComPtr<IVELCursor> cursor;
        EXPECT_EQ(s->GetValues(lovhost::makeContext({}), names({u"Country"}), &cursor), c.expected);
        EXPECT_FALSE(cursor);
        // The newest instance of the sample LOV did not complete: the LOV's own CUID is opened.
        EXPECT_EQ(factory->m_uri, u"vqcuid:///LvGeoCities");
        CComPtr<IErrorInfo> error;
        // GetErrorInfo hands over the thread's error object and clears it, so it is read once,
        // soon after the failed call. It returns S_FALSE when there is none, which the ASSERT
        // catches before error is used.
        ASSERT_EQ(GetErrorInfo(0, &error), S_OK);
        CComBSTR description;
        error->GetDescription(&description);
        // Only a part of the description is looked for, so the words around it may change.
        EXPECT_NE(text(description).find(c.description), std::u16string::npos) << win::toUtf8(text(description));
        CComPtr<IPromptGroups> groups;
        EXPECT_EQ(s->GetMissingInfo(&groups), S_OK);
        LONG count = 0;
        if (groups)
            groups->get_Count(&count);
        // No prompt may be left over from the failure. The count starts at 0, so a null collection
        // passes just as an empty one does.
        EXPECT_EQ(count, 0);
    }
}
} // namespace
