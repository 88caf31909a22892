// What the end-to-end tests of the repository source do as a host: the names of a GetValues, a read of
// its first column, and the answers to the prompts it left pending.
#pragma once

#include "lovhost/context.h"

#include "module/ktlovlib.h"
#include "reportengine/classes.h"
#include "reportengine/cursor.h"
#include "reportengine/prompts.h"
#include "reportengine/strings.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/variant.h"
#include "com/activation.h"
#include "win/codepage.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace repositoryhost
{
using Rows = std::vector<std::u16string>;
using lovhost::Choice;

inline std::u16string text(BSTR s) { return s ? std::u16string(s, SysStringLen(s)) : std::u16string(); }

inline CComPtr<IVELStrings> names(std::initializer_list<const char16_t*> list)
{
    CComPtr<IVELStrings> n;
    n.CoCreateInstance(CLSID_VELStrings);
    for (const char16_t* name : list)
        n->Add(CComBSTR(name));
    return n;
}

inline HRESULT values(ILOVDataSource* s, std::initializer_list<const char16_t*> fields,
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

inline std::vector<std::string> answer(ILOVDataSource* s, const char16_t* user, const char16_t* password,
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

} // namespace repositoryhost
