// The repository LOV source through COM activation of the registered module, on the sample
// repository: the three levels of an LOV read through the page server, the schema tree, the logon
// and parameter prompts and their answers, the logon token and session, and its properties.
#include "world.h"

#include "lovhost/context.h"

#include "module/ktlovlib.h"
#include "repository/sdk.h"
#include "reportengine/classes.h"
#include "reportengine/cursor.h"
#include "reportengine/lovfield.h"
#include "reportengine/prompts.h"
#include "reportengine/strings.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/variant.h"
#include "com/activation.h"
#include "com/errorinfo.h"
#include "win/codepage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr HRESULT kMissingInfo = static_cast<HRESULT>(0x80044001);
constexpr OLECHAR kToken[] = u"ktlov-sample-token";
using Rows = std::vector<std::u16string>;
using lovhost::Choice;

std::u16string text(BSTR s) { return s ? std::u16string(s, SysStringLen(s)) : std::u16string(); }

class RepositorySource : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reportengine::linkReportEngineClasses();
        repository::linkRepositoryClasses();
        ::setenv(kRepositoryContentVariable, (ModuleWorld::samples() + "/repository.lov").c_str(), 1);
    }

    static CComPtr<ILOVDataSource> source(const char16_t* definition, const char16_t* token = kToken)
    {
        CComPtr<ILOVDataSource> s;
        EXPECT_EQ(s.CoCreateInstance(CLSID_TWLOVDataSource, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        if (!s)
            return s;
        EXPECT_EQ(s->put_Definition(CComVariant(definition)), S_OK);
        if (token)
        {
            EXPECT_EQ(s->put_DerurezoviToken(CComBSTR(token)), S_OK);
        }
        return s;
    }

    static CComPtr<IVELStrings> names(std::initializer_list<const char16_t*> list)
    {
        CComPtr<IVELStrings> n;
        n.CoCreateInstance(CLSID_VELStrings);
        for (const char16_t* name : list)
            n->Add(CComBSTR(name));
        return n;
    }

    static HRESULT values(ILOVDataSource* s, std::initializer_list<const char16_t*> fields,
                          const std::vector<Choice>& chosen, Rows& out)
    {
        out.clear();
        CComPtr<IVELCursor> cursor;
        HRESULT hr = s->GetValues(lovhost::makeContext(chosen), names(fields), &cursor);
        if (FAILED(hr))
            return hr;
        VARIANT_BOOL more = VARIANT_FALSE;
        while (SUCCEEDED(cursor->MoveNext(&more)) && more)
        {
            CComPtr<IVELRecord> record;
            cursor->get_CurrentRecord(&record);
            CComVariant value;
            record->get_Value(0, &value);
            value.ChangeType(VT_BSTR);
            out.push_back(text(value.bstrVal));
        }
        return S_OK;
    }

    static std::vector<std::string> answer(ILOVDataSource* s, const char16_t* user, const char16_t* password,
                                           const char16_t* parameterValue)
    {
        std::vector<std::string> groupNames;
        CComPtr<IPromptGroups> groups;
        EXPECT_EQ(s->GetMissingInfo(&groups), S_OK);
        LONG count = 0;
        if (groups)
            groups->get_Count(&count);
        for (LONG i = 0; i < count; ++i)
        {
            CComPtr<IPromptGroup> group;
            groups->get_Item(i, &group);
            CComBSTR name;
            group->get_Name(&name);
            groupNames.push_back(win::toUtf8(name.m_str));
            CComPtr<IPrompts> prompts;
            group->get_prompts(&prompts);
            LONG promptCount = 0;
            prompts->get_Count(&promptCount);
            for (LONG p = 0; p < promptCount; ++p)
            {
                CComPtr<IPrompt> prompt;
                prompts->get_Item(p, &prompt);
                CComBSTR promptName;
                prompt->get_Name(&promptName);
                const std::u16string n = text(promptName);
                const char16_t* given = n == u"User Name" ? user : n == u"Password" ? password : nullptr;
                if (groupNames.back().rfind("Parameter:", 0) == 0)
                    given = parameterValue;
                if (!given)
                    continue;
                CComPtr<IValues> answers;
                answers.CoCreateInstance(CLSID_Values);
                CComPtr<IDiscreteValue> value;
                value.CoCreateInstance(CLSID_DiscreteValue);
                value->put_Value(CComBSTR(given));
                answers->Add(value);
                prompt->put_values(answers);
            }
        }
        EXPECT_EQ(s->SetMissingInfo(groups), S_OK);
        return groupNames;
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
    ASSERT_EQ(values(s, {u"Region"}, {{u"Country", u"Kenya"}}, regions), S_OK);
    EXPECT_EQ(regions, (Rows{u"Central", u"Coast", u"Nairobi", u"Rift Valley", u"Western"}));
    ASSERT_EQ(values(s, {u"City", u"Population"}, {{u"Country", u"Kenya"}, {u"Region", u"Coast"}}, cities), S_OK);
    EXPECT_FALSE(cities.empty());
}

TEST_F(RepositorySource, SchemaIsTheLovFieldTree)
{
    CComPtr<ILOVDataSource> s = source(u"LvGeoCities");
    CComPtr<ILOVField> root;
    ASSERT_EQ(s->get_Schema(&root), S_OK);
    std::vector<std::u16string> levels;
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
    EXPECT_EQ(again.p, root.p);
    EXPECT_EQ(s->get_Schema(nullptr), S_OK);
}

TEST_F(RepositorySource, PromptsForTheLogonAndTheParameterAndUsesTheAnswers)
{
    CComPtr<ILOVDataSource> s = source(u"LvShops");
    Rows rows;
    ASSERT_EQ(values(s, {u"Country"}, {}, rows), kMissingInfo);
    std::vector<std::string> groups = answer(s, u"analyst", u"lovsample", nullptr);
    ASSERT_EQ(groups.size(), 1u);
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
        CComPtr<ILOVDataSource> s = source(c.definition, c.token);
        CComPtr<IVELCursor> cursor;
        EXPECT_EQ(s->GetValues(lovhost::makeContext({}), names({u"Country"}), &cursor), c.expected)
            << win::toUtf8(c.definition);
        EXPECT_FALSE(cursor);
    }
}

TEST_F(RepositorySource, ANewDefinitionOrTokenIsUsedByTheNextGetValues)
{
    CComPtr<ILOVDataSource> s = source(u"LvGeoCities", u"not-issued");
    Rows rows;
    EXPECT_EQ(values(s, {u"Country"}, {}, rows), E_ACCESSDENIED);
    ASSERT_EQ(s->put_DerurezoviToken(CComBSTR(kToken)), S_OK);
    ASSERT_EQ(values(s, {u"Country"}, {}, rows), S_OK);
    ASSERT_EQ(s->put_Definition(CComVariant(u"LvShops")), S_OK);
    EXPECT_EQ(values(s, {u"Country"}, {}, rows), kMissingInfo);
}

TEST_F(RepositorySource, SessionOfTheHostIsUsedAndItsToken)
{
    CComPtr<IRepositorySessionManager> manager;
    ASSERT_EQ(manager.CoCreateInstance(CLSID_SessionMgr, nullptr, CLSCTX_ALL), S_OK);
    CComPtr<IRepositorySession> session;
    ASSERT_EQ(manager->LogonWithToken(CComBSTR(u"ktlov-sample-tokenSERVER"), &session), S_OK);
    CComPtr<ILOVDataSource> s = source(u"LvGeoCities", nullptr);
    EXPECT_EQ(s->put_Session(CComVariant(static_cast<IUnknown*>(session.p))), S_OK);
    Rows rows;
    EXPECT_EQ(values(s, {u"Country"}, {}, rows), S_OK);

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
    for (const char16_t* token : {u"abc", u"xyzserver", u""})
        EXPECT_EQ(s->put_DerurezoviToken(CComBSTR(token)), S_OK);
    EXPECT_EQ(s->put_DerurezoviToken(nullptr), E_POINTER);
    EXPECT_EQ(s->put_Definition(CComVariant(static_cast<LONG>(3))), E_INVALIDARG);
    EXPECT_EQ(s->put_Definition(CComVariant()), E_INVALIDARG);
    CComVariant definition;
    ASSERT_EQ(s->get_Definition(&definition), S_OK);
    EXPECT_EQ(text(definition.bstrVal), u"LvGeoCities");
    CComBSTR className;
    s->get_ClassName(&className);
    EXPECT_EQ(text(className), u"Ktlov.TWLOVDataSource");
    VARIANT_BOOL equal = VARIANT_FALSE;
    EXPECT_EQ(s->Equals(s, &equal), E_NOTIMPL);

    ASSERT_EQ(s->put_DerurezoviToken(CComBSTR(kToken)), S_OK);
    CComPtr<ILOVField> schema;
    ASSERT_EQ(s->get_Schema(&schema), S_OK);
    CComPtr<ILOVDataSource> shallow, deep;
    ASSERT_EQ(s->Clone(VARIANT_FALSE, &shallow), S_OK);
    ASSERT_EQ(s->Clone(VARIANT_TRUE, &deep), S_OK);
    CComPtr<ILOVField> shared, cloned;
    shallow->get_Schema(&shared);
    deep->get_Schema(&cloned);
    EXPECT_EQ(shared.p, schema.p);
    EXPECT_TRUE(cloned);
    EXPECT_NE(cloned.p, schema.p);
    // A clone has no logon token: it cannot read values until it is given one.
    Rows rows;
    EXPECT_EQ(values(deep, {u"Country"}, {}, rows), E_UNEXPECTED);
}
} // namespace
