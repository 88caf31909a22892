// The world of a handler test: private registry hives, the capturing logger with assertions on, trace
// lines into a file of the test's own, and the module's string table (English and German labels)
// behind the resource-string manager. Helpers build connection infos and read prompt groups.
#pragma once

#include "capture.h"
#include "testworld.h"

#include "lovcursor/missinginfohandler.h"
#include "module/ktlogger.h"
#include "module/moduleglobals.h"
#include "module/resdllmgr.h"

#include "atl/variant.h"
#include "com/errorinfo.h"
#include "divir/trace.h"
#include "reportengine/classes.h"
#include "win/module.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

inline std::string utf8(const std::u16string& text)
{
    return SWCharString(text).toUtf8();
}

// Base for handler tests. SetUp and TearDown build and dismantle the process-wide state in
// opposite order. The static helpers work on the COM objects alone and are public, so code outside
// the fixture can use them too.
class HandlerWorld : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reportengine::linkReportEngineClasses();
        m_traceFile = (m_world.dir() / "trace.txt").string();
        // Set before SLogger::Initialize and removed after SLogger::Terminate, so the logger's
        // whole life runs with this file as its trace target.
        setenv("KTLOV_TRACE", m_traceFile.c_str(), 1);
        SLogger::Initialize();
        loadKtLogger(-1, 0);
        const std::string library = (TestWorld::binDir() / "liblovcursor_test_strings.so").string();
        m_strings = LoadLibraryW(SWCharString::fromUtf8(library).c_str());
        // A failure leaves SetUp here, before the string manager exists. GoogleTest still calls
        // TearDown, which copes because it tests m_strings before freeing it.
        ASSERT_TRUE(m_strings);
        g_resourceStringManager = new ResourceStringManager;
        g_resourceStringManager->Init(u"ktlov", m_strings);
    }

    void TearDown() override
    {
        // Goes before the library is freed, because the manager was initialised with that module's
        // handle.
        delete g_resourceStringManager;
        g_resourceStringManager = nullptr;
        if (m_strings)
            FreeLibrary(m_strings);
        unloadKtLogger();
        SLogger::Terminate();
        unsetenv("KTLOV_TRACE");
    }

    // Everything the diagnostics wrote: trace lines and every logger record.
    std::string diagnostics() const
    {
        std::ifstream trace(m_traceFile);
        std::stringstream all;
        all << trace.rdbuf();
        // The tab after each field keeps the end of one and the start of the next from joining
        // into text that nobody logged.
        for (const char* call : {"RuntimeInfoToLogfile", "AssertToLogfile"})
            for (const auto& record : m_logger.records(call))
                for (const std::string& field : record)
                    all << field << '\t';
        return all.str();
    }

    // Gives one entry for each assertion record, an empty one if the record is too short, so the
    // size is also the number of assertions.
    std::vector<std::string> assertions() const
    {
        std::vector<std::string> out;
        for (const auto& record : m_logger.records("AssertToLogfile"))
            out.push_back(record.size() > 2 ? record[2] : "");
        return out;
    }

public:
    static CComPtr<IVELConnectionInfo> connection(const char16_t* driver, const char16_t* server, const char16_t* database,
                                                  const char16_t* user, const char16_t* password, LONG kind = 0)
    {
        // Kind 5 stores server and database under the QE_ names, other kinds under "Server Name"
        // and "Database Name". A null database leaves the property out altogether, which differs
        // from passing an empty string.
        CComPtr<IVELConnectionInfo> info;
        EXPECT_EQ(info.CoCreateInstance(CLSID_VELConnectionInfo), S_OK);
        CComPtr<IVELPropertyBag> attributes;
        info->get_Attributes(&attributes);
        attributes->put_StringValue(CComBSTR(u"Database DLL"), CComBSTR(driver));
        attributes->put_StringValue(CComBSTR(kind == 5 ? u"QE_ServerDescription" : u"Server Name"), CComBSTR(server));
        if (database)
            attributes->put_StringValue(CComBSTR(kind == 5 ? u"QE_DatabaseName" : u"Database Name"), CComBSTR(database));
        info->put_Kind(kind);
        info->put_UserName(CComBSTR(user));
        info->put_Password(CComBSTR(password));
        return info;
    }

    // Takes the length from the BSTR itself, so embedded null characters survive, and turns a null
    // BSTR into an empty string.
    static std::u16string text(BSTR s) { return s ? std::u16string(s, SysStringLen(s)) : std::u16string(); }

    static std::u16string attribute(IVELConnectionInfo* info, const char16_t* name)
    {
        CComPtr<IVELPropertyBag> attributes;
        info->get_Attributes(&attributes);
        CComBSTR value;
        attributes->get_StringValue(CComBSTR(name), &value);
        return text(value);
    }

    static std::vector<std::u16string> groupNames(IPromptGroups* groups)
    {
        // A null collection gives an empty list, so a test can compare names without first
        // checking whether there are groups. Items are counted from 0.
        std::vector<std::u16string> names;
        LONG count = 0;
        if (groups)
            groups->get_Count(&count);
        for (LONG i = 0; i < count; ++i)
        {
            CComPtr<IPromptGroup> group;
            groups->get_Item(i, &group);
            CComBSTR name;
            group->get_Name(&name);
            names.push_back(text(name));
        }
        return names;
    }

    static CComPtr<IPromptGroup> groupAt(IPromptGroups* groups, LONG index)
    {
        CComPtr<IPromptGroup> group;
        EXPECT_EQ(groups->get_Item(index, &group), S_OK);
        return group;
    }

    // Finds the first prompt whose name matches exactly and returns null when there is none, which
    // answer() uses to decide whether to add one.
    static CComPtr<IPrompt> promptOf(IPromptGroup* group, const char16_t* name)
    {
        CComPtr<IPrompts> prompts;
        group->get_prompts(&prompts);
        LONG count = 0;
        prompts->get_Count(&count);
        for (LONG i = 0; i < count; ++i)
        {
            CComPtr<IPrompt> prompt;
            prompts->get_Item(i, &prompt);
            CComBSTR promptName;
            prompt->get_Name(&promptName);
            if (text(promptName) == name)
                return prompt;
        }
        return nullptr;
    }

    static std::u16string firstValue(IPrompt* prompt)
    {
        CComPtr<IValues> values;
        prompt->get_values(&values);
        CComPtr<IValue> value;
        if (!values || FAILED(values->get_Item(0, &value)))
            return u"<none>";
        CComQIPtr<IDiscreteValue> discrete(value);
        CComBSTR s;
        discrete->get_Value(&s);
        return text(s);
    }

    // The host's answer: one discrete value for the prompt, added when the group lacks it.
    static void answer(IPromptGroup* group, const char16_t* name, const char16_t* value)
    {
        CComPtr<IPrompt> prompt = promptOf(group, name);
        if (!prompt)
        {
            // A missing prompt is created and named before it joins the group, so a later
            // promptOf() finds it and a second answer does not add a duplicate.
            prompt.CoCreateInstance(CLSID_Prompt);
            prompt->put_Name(CComBSTR(name));
            CComPtr<IPrompts> prompts;
            group->get_prompts(&prompts);
            prompts->Add(prompt);
        }
        CComPtr<IDiscreteValue> discrete;
        discrete.CoCreateInstance(CLSID_DiscreteValue);
        discrete->put_Value(CComBSTR(value));
        CComPtr<IValues> values;
        // A fresh collection replaces the prompt's earlier values. Answering twice leaves only the
        // second value, which firstValue() then returns.
        values.CoCreateInstance(CLSID_Values);
        values->Add(discrete);
        prompt->put_values(values);
    }

protected:
    // Must come before m_logger, which is built from it. Both exist before SetUp runs, so the
    // capture is in place when loadKtLogger() is called.
    TestWorld m_world;
    CapturingLogger m_logger{m_world, "20", true};
    std::string m_traceFile;
    // Stays null until the library is loaded, which is how TearDown knows whether there is
    // anything to free.
    HMODULE m_strings = nullptr;
};
