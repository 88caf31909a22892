// The report LOV source through COM activation of the registered module, on the sample databases: the
// levels and their context, the row limit, the logon and parameter prompts and their answers, its
// properties, copies and late-bound members.
#include "world.h"

#include "lovhost/context.h"
#include "lovhost/samples.h"

#include "module/ktlovlib.h"
#include "reportengine/classes.h"
#include "reportengine/cursor.h"
#include "reportengine/fields.h"
#include "reportengine/prompts.h"
#include "reportengine/strings.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/variant.h"
#include "com/activation.h"
#include "com/errorinfo.h"
#include "win/codepage.h"
#include "win/module.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace
{
constexpr HRESULT kMissingInfo = static_cast<HRESULT>(0x80044001);
using Rows = std::vector<std::u16string>;
using lovhost::Choice;

class ReportSource : public ::testing::Test
{
protected:
    void SetUp() override { reportengine::linkReportEngineClasses(); }

    CComPtr<ILOVDataSource> source(const lovhost::SampleLov& lov)
    {
        CComPtr<ILOVDataSource> s;
        EXPECT_EQ(s.CoCreateInstance(CLSID_ReportLOVDataSource, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        if (!s)
            return s;
        EXPECT_EQ(s->put_Schema(lov.schema), S_OK);
        EXPECT_EQ(s->put_Definition(CComVariant(static_cast<IDispatch*>(lov.definition.p))), S_OK);
        return s;
    }

    static CComPtr<IVELStrings> names(const lovhost::SampleLov& lov, size_t level)
    {
        CComPtr<IVELStrings> n;
        n.CoCreateInstance(CLSID_VELStrings);
        for (const std::u16string& name : lov.levels[level])
            n->Add(CComBSTR(name.c_str()));
        return n;
    }

    // The first column of every row, or the failure of GetValues.
    static HRESULT values(ILOVDataSource* s, const lovhost::SampleLov& lov, size_t level,
                          const std::vector<Choice>& chosen, Rows& out)
    {
        out.clear();
        CComPtr<IVELCursor> cursor;
        HRESULT hr = s->GetValues(lovhost::makeContext(chosen), names(lov, level), &cursor);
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
            out.push_back(value.bstrVal ? value.bstrVal : u"");
        }
        return S_OK;
    }

    // Answers every pending group: the logon with user and password, a parameter with value.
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
                const std::u16string n = promptName.m_str ? promptName.m_str : u"";
                const char16_t* text = n == u"User Name" ? user : n == u"Password" ? password : nullptr;
                if (std::string(groupNames.back()).rfind("Parameter:", 0) == 0)
                    text = parameterValue;
                if (!text)
                    continue;
                CComPtr<IValues> answers;
                answers.CoCreateInstance(CLSID_Values);
                CComPtr<IDiscreteValue> value;
                value.CoCreateInstance(CLSID_DiscreteValue);
                value->put_Value(CComBSTR(text));
                answers->Add(value);
                prompt->put_values(answers);
            }
        }
        EXPECT_EQ(s->SetMissingInfo(groups), S_OK);
        return groupNames;
    }

    // What the database itself holds: the distinct values of a column under the given conditions.
    static Rows direct(const std::string& file, const std::string& sql)
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
        Rows rows;
        while (sqlite3_step(statement) == SQLITE_ROW)
            rows.push_back(win::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return rows;
    }

    ModuleWorld m_world;
};

TEST_F(ReportSource, ThreeLevelsEachNarrowedByTheValuesChosenAbove)
{
    lovhost::SampleLov lov = lovhost::makeSample("geo", ModuleWorld::samples());
    CComPtr<ILOVDataSource> s = source(lov);
    const std::string db = ModuleWorld::samples() + "/geo.db";
    Rows rows;
    ASSERT_EQ(values(s, lov, 0, {}, rows), S_OK);
    EXPECT_EQ(rows, direct(db, "SELECT DISTINCT country FROM city ORDER BY 1"));
    ASSERT_EQ(values(s, lov, 1, {{u"Country", u"Canada"}}, rows), S_OK);
    EXPECT_EQ(rows, (Rows{u"Alberta", u"British Columbia", u"Manitoba", u"Ontario", u"Quebec"}));
    ASSERT_EQ(values(s, lov, 2, {{u"Country", u"Canada"}, {u"Region", u"Ontario"}}, rows), S_OK);
    EXPECT_EQ(rows, direct(db, "SELECT DISTINCT city FROM city WHERE country = 'Canada' AND region = 'Ontario' "
                               "ORDER BY 1 COLLATE NOCASE"));
    EXPECT_EQ(rows.size(), 80u);
    // Without the names of the fields wanted there is nothing to read.
    CComPtr<IVELCursor> cursor;
    EXPECT_EQ(s->GetValues(nullptr, nullptr, &cursor), E_UNEXPECTED);
    EXPECT_EQ(s->GetValues(nullptr, names(lov, 0), nullptr), E_POINTER);
    // A value no row has lists nothing.
    ASSERT_EQ(values(s, lov, 1, {{u"Country", u"Atlantis"}}, rows), S_OK);
    EXPECT_TRUE(rows.empty());
}

TEST_F(ReportSource, RowLimitCutsALongLevelAndIsReadOnce)
{
    ::setenv("TWE_KTLOVMAXSIZE", "25", 1);
    lovhost::SampleLov lov = lovhost::makeSample("geo", ModuleWorld::samples());
    CComPtr<ILOVDataSource> s = source(lov);
    Rows rows;
    ASSERT_EQ(values(s, lov, 2, {{u"Country", u"Japan"}, {u"Region", u"Kanto"}}, rows), S_OK);
    EXPECT_EQ(rows.size(), 25u);
    ::setenv("TWE_KTLOVMAXSIZE", "5", 1);
    ASSERT_EQ(values(s, lov, 2, {{u"Country", u"Japan"}, {u"Region", u"Kanto"}}, rows), S_OK);
    EXPECT_EQ(rows.size(), 25u);
    ::unsetenv("TWE_KTLOVMAXSIZE");
}

TEST_F(ReportSource, LogonAndParameterArePromptedAndTheAnswersGiveTheValues)
{
    lovhost::SampleLov lov = lovhost::makeSample("shops", ModuleWorld::samples());
    CComPtr<ILOVDataSource> s = source(lov);
    Rows rows;
    ASSERT_EQ(values(s, lov, 0, {}, rows), kMissingInfo);
    std::vector<std::string> groups = answer(s, u"analyst", u"wrong", nullptr);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].rfind("Logon:", 0), 0u);

    // The wrong password is refused and asked for again.
    ASSERT_EQ(values(s, lov, 0, {}, rows), kMissingInfo);
    groups = answer(s, u"analyst", u"lovsample", nullptr);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].rfind("Logon:", 0), 0u);

    // Logged on, the parameter without a value is asked for.
    ASSERT_EQ(values(s, lov, 0, {}, rows), kMissingInfo);
    groups = answer(s, nullptr, nullptr, u"Retail");
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].rfind("Parameter:Channel", 0), 0u);

    ASSERT_EQ(values(s, lov, 1, {{u"Country", u"Canada"}}, rows), S_OK);
    EXPECT_EQ(rows, direct(ModuleWorld::samples() + "/sales.db",
                           "SELECT DISTINCT city FROM shop WHERE country = 'Canada' AND channel = 'Retail' "
                           "ORDER BY 1 COLLATE NOCASE"));
    EXPECT_FALSE(rows.empty());
}

TEST_F(ReportSource, NewDefinitionOrSchemaIsNeverAnsweredWithTheOldReport)
{
    lovhost::SampleLov geo = lovhost::makeSample("geo", ModuleWorld::samples());
    CComPtr<ILOVDataSource> s = source(geo);
    Rows rows;
    ASSERT_EQ(values(s, geo, 0, {}, rows), S_OK);
    ASSERT_EQ(rows.size(), 8u);

    // The same levels over another database: three countries only.
    const std::filesystem::path other = m_world.dir() / "other.db";
    sqlite3* db = nullptr;
    sqlite3_open(other.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE city(country TEXT, region TEXT, city TEXT, population INTEGER);"
                     "INSERT INTO city VALUES ('Peru','Lima','Lima',1),('Chile','Biobio','Lota',2),"
                     "('Peru','Cusco','Cusco',3),('Bolivia','La Paz','El Alto',4);",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    lovhost::SampleLov moved = lovhost::makeSample("geo", m_world.dir().string());
    std::filesystem::rename(other, m_world.dir() / "geo.db");
    ASSERT_EQ(s->put_Definition(CComVariant(static_cast<IDispatch*>(moved.definition.p))), S_OK);
    ASSERT_EQ(values(s, geo, 0, {}, rows), S_OK);
    EXPECT_EQ(rows, (Rows{u"Bolivia", u"Chile", u"Peru"}));

    // A schema whose top level is the region.
    CComPtr<ILOVField> regionLevel;
    moved.schema->get_Child(&regionLevel);
    ASSERT_EQ(s->put_Schema(regionLevel), S_OK);
    lovhost::SampleLov regions = moved;
    regions.levels.erase(regions.levels.begin());
    ASSERT_EQ(values(s, regions, 0, {}, rows), S_OK);
    EXPECT_EQ(rows, (Rows{u"Biobio", u"Cusco", u"La Paz", u"Lima"}));
}

TEST_F(ReportSource, DefinitionArgumentsAndNotImplementedMembers)
{
    CComPtr<ILOVDataSource> s;
    ASSERT_EQ(s.CoCreateInstance(CLSID_ReportLOVDataSource, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    CComVariant definition;
    ASSERT_EQ(s->get_Definition(&definition), S_OK);
    EXPECT_EQ(definition.vt, VT_DISPATCH);
    EXPECT_EQ(definition.pdispVal, nullptr);
    EXPECT_EQ(s->get_Definition(nullptr), E_POINTER);

    struct Case
    {
        VARIANT value;
        HRESULT expected;
        bool errorInfo;
    };
    VARIANT empty{};
    VARIANT null{};
    null.vt = VT_NULL;
    VARIANT number{};
    number.vt = VT_I4;
    number.lVal = 7;
    const Case cases[] = {{empty, E_POINTER, true}, {null, E_POINTER, true}, {number, E_INVALIDARG, true}};
    for (const Case& c : cases)
    {
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(s->put_Definition(c.value), c.expected) << c.value.vt;
        CComPtr<IErrorInfo> info;
        EXPECT_EQ(GetErrorInfo(0, &info) == S_OK && info, c.errorInfo) << c.value.vt;
    }
    // An object that is no query definition leaves the source without one.
    CComPtr<IVELStrings> notADefinition;
    notADefinition.CoCreateInstance(CLSID_VELStrings);
    VARIANT unknown{};
    unknown.vt = VT_UNKNOWN;
    unknown.punkVal = notADefinition;
    EXPECT_EQ(s->put_Definition(unknown), S_OK);
    definition.Clear();
    s->get_Definition(&definition);
    EXPECT_EQ(definition.pdispVal, nullptr);

    CComBSTR className;
    ASSERT_EQ(s->get_ClassName(&className), S_OK);
    EXPECT_EQ(std::u16string(className), u"ReportLOVDataSource");
    EXPECT_EQ(s->put_DerurezoviToken(nullptr), E_NOTIMPL);
    EXPECT_EQ(s->put_Session(CComVariant()), E_NOTIMPL);
    EXPECT_EQ(s->reserve1(), E_NOTIMPL);
    EXPECT_EQ(s->reserve20(), E_NOTIMPL);
    VARIANT_BOOL equal = VARIANT_FALSE;
    EXPECT_EQ(s->Equals(s, &equal), E_NOTIMPL);
    CComQIPtr<ISupportErrorInfo> support(s.p);
    ASSERT_TRUE(support);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ILOVDataSource), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
}

TEST_F(ReportSource, CloneSharesOrCopiesSchemaAndDefinition)
{
    lovhost::SampleLov lov = lovhost::makeSample("geo", ModuleWorld::samples());
    CComPtr<ILOVDataSource> s = source(lov);
    s->put_Name(CComBSTR(u"Cities"));
    struct Case
    {
        VARIANT_BOOL deep;
        bool shared;
    };
    const Case cases[] = {{VARIANT_TRUE, false}, {VARIANT_FALSE, true}, {1, true}};
    for (const Case& c : cases)
    {
        CComPtr<ILOVDataSource> clone;
        ASSERT_EQ(s->Clone(c.deep, &clone), S_OK);
        CComBSTR name;
        clone->get_Name(&name);
        EXPECT_EQ(std::u16string(name), u"Cities");
        CComPtr<ILOVField> schema;
        clone->get_Schema(&schema);
        CComVariant definition;
        clone->get_Definition(&definition);
        EXPECT_EQ(schema.p == lov.schema.p, c.shared) << c.deep;
        EXPECT_EQ(definition.pdispVal == static_cast<IDispatch*>(lov.definition.p), c.shared) << c.deep;
        ASSERT_TRUE(schema);
        ASSERT_TRUE(definition.pdispVal);
        // The clone builds a report of its own and answers as the original does.
        Rows rows;
        ASSERT_EQ(values(clone, lov, 1, {{u"Country", u"Kenya"}}, rows), S_OK);
        EXPECT_EQ(rows.size(), 5u);
    }
    EXPECT_EQ(s->CopyTo(nullptr, VARIANT_TRUE), E_INVALIDARG);
}

TEST_F(ReportSource, LateBoundCallerReachesSchemaAndGetValues)
{
    lovhost::SampleLov lov = lovhost::makeSample("geo", ModuleWorld::samples());
    CComPtr<ILOVDataSource> s = source(lov);
    CComQIPtr<IDispatch> dispatch(s.p);
    ASSERT_TRUE(dispatch);
    struct Case
    {
        const char16_t* name;
        DISPID id;
    };
    for (const Case& c : {Case{u"Schema", 3}, Case{u"GetValues", 16}, Case{u"Name", 1}})
    {
        LPOLESTR names[] = {const_cast<LPOLESTR>(c.name)};
        DISPID id = 0;
        ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 1033, &id), S_OK) << win::toUtf8(c.name);
        EXPECT_EQ(id, c.id);
    }
    DISPPARAMS none{};
    CComVariant result;
    ASSERT_EQ(dispatch->Invoke(3, IID_NULL, 1033, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    ASSERT_TRUE(result.vt == VT_UNKNOWN || result.vt == VT_DISPATCH);
    EXPECT_EQ(result.punkVal, static_cast<IUnknown*>(lov.schema.p));
}
} // namespace

namespace
{
// The locale library the module reads the process locale from, loaded here as well: one library, one
// process locale.
void setProcessLocale(uint32_t lcid)
{
    HMODULE library = LoadLibraryW(u"qnlocale-1-0.dll");
    ASSERT_NE(library, nullptr);
    auto set = reinterpret_cast<void (*)(uint32_t)>(GetProcAddress(library, "QnSetProcessLocale"));
    ASSERT_NE(set, nullptr);
    set(lcid);
}

TEST_F(ReportSource, ReportIsBuiltOnceAndAgainAfterTheProcessLocaleChanged)
{
    // The sales database of the test's own, whose logon the test changes under the built report.
    const std::filesystem::path copy = m_world.dir() / "sales.db";
    std::filesystem::copy_file(ModuleWorld::samples() + "/sales.db", copy);
    std::filesystem::copy_file(ModuleWorld::samples() + "/geo.db", m_world.dir() / "geo.db");
    lovhost::SampleLov lov = lovhost::makeSample("shops", m_world.dir().string());
    CComPtr<ILOVDataSource> s = source(lov);
    Rows rows;
    ASSERT_EQ(values(s, lov, 0, {}, rows), kMissingInfo);
    answer(s, u"analyst", u"lovsample", nullptr);
    ASSERT_EQ(values(s, lov, 0, {}, rows), kMissingInfo);
    answer(s, nullptr, nullptr, u"Online");
    ASSERT_EQ(values(s, lov, 0, {}, rows), S_OK);

    sqlite3* db = nullptr;
    sqlite3_open(copy.c_str(), &db);
    sqlite3_exec(db, "UPDATE engine_logon SET password_hash = zeroblob(32)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // Built already: the report reads on without logging on again.
    EXPECT_EQ(values(s, lov, 0, {}, rows), S_OK);
    EXPECT_EQ(rows.size(), 8u);

    setProcessLocale(1031);
    // Built again for the new locale: the logon is tried again and refused.
    EXPECT_EQ(values(s, lov, 0, {}, rows), kMissingInfo);
    setProcessLocale(0);
}
// A level whose field is in no table of the report fails with the lookup's own description, so the
// host learns which table or field is missing.
TEST_F(ReportSource, LevelFieldOutsideTheReportNamesWhatIsMissing)
{
    lovhost::SampleLov lov = lovhost::makeSample("geo", ModuleWorld::samples());
    CComPtr<IVELDBField> elsewhere;
    ASSERT_EQ(elsewhere.CoCreateInstance(CLSID_VELDBField), S_OK);
    elsewhere->put_Name(CComBSTR(u"country"));
    elsewhere->put_TableName(CComBSTR(u"nowhere"));
    ASSERT_EQ(lov.schema->put_Field(elsewhere), S_OK);
    CComPtr<ILOVDataSource> s = source(lov);
    SetErrorInfo(0, nullptr);
    Rows rows;
    EXPECT_EQ(values(s, lov, 0, {}, rows), E_UNEXPECTED);
    CComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    ASSERT_TRUE(info);
    CComBSTR description;
    info->GetDescription(&description);
    EXPECT_EQ(std::u16string(description ? description.m_str : u""),
              u"lovhelper  \nFindByAlias@findFieldInDatabase:\nFail to find table nowhere");
}
} // namespace
