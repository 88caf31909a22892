// The world of an LOV helper test: private registry hives, the capturing logger (level 1, assertions
// on), and builders for LOV field trees, engine tables and contexts of chosen values. A tree level is
// a database field of table alias "c" (table name "Cities"); its description fields follow it on the
// level's Sibling chain.
#pragma once

#include "capture.h"
#include "testworld.h"

#include "lovcontext.h"

#include "lovcursor/comerror.h"
#include "lovcursor/lovhelper.h"
#include "module/ktlogger.h"

#include "atl/object.h"
#include "atl/variant.h"
#include "com/comerror.h"
#include "com/errorinfo.h"
#include "reportengine/classes.h"

#include "divir/trace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <string>
#include <utility>
#include <vector>

inline std::u16string text(BSTR s)
{
    return s ? std::u16string(s, SysStringLen(s)) : std::u16string();
}

inline std::string utf8(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// The description of the error information on the thread (taken off it), empty when there is none.
inline std::u16string takeErrorDescription()
{
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return u"";
    CComBSTR description;
    info->GetDescription(&description);
    return text(description);
}

// The HRESULT a helper throws (S_OK when it returns, with its result in *returned).
template <class F>
HRESULT thrownBy(F&& f, HRESULT* returned = nullptr)
{
    try
    {
        HRESULT hr = f();
        if (returned)
            *returned = hr;
        return S_OK;
    }
    catch (const _com_error& e)
    {
        return setErrorInfoFromComError(e); // as the COM boundary does
    }
}


template <class I>
CComPtr<I> engine(REFCLSID clsid)
{
    reportengine::linkReportEngineClasses();
    CComPtr<I> object;
    EXPECT_EQ(object.CoCreateInstance(clsid, nullptr, CLSCTX_ALL), S_OK);
    return object;
}

inline CComPtr<IVELDBField> dbField(const char16_t* name, const char16_t* table = u"c")
{
    CComPtr<IVELDBField> field = engine<IVELDBField>(CLSID_VELDBField);
    field->put_Name(CComBSTR(name));
    field->put_TableName(CComBSTR(table));
    return field;
}

inline CComPtr<ILOVField> lovNode(const char16_t* name, IVELField* field)
{
    CComPtr<ILOVField> node = engine<ILOVField>(CLSID_LOVField);
    node->put_Name(CComBSTR(name));
    node->put_Field(field);
    return node;
}

struct Level
{
    const char16_t* name;
    std::vector<const char16_t*> descriptions;
};

// One node per level linked by Child, each named after its field, with its description nodes.
inline CComPtr<ILOVField> makeTree(const std::vector<Level>& levels)
{
    CComPtr<ILOVField> root, previous;
    for (const Level& level : levels)
    {
        CComPtr<ILOVField> node = lovNode(level.name, dbField(level.name));
        CComPtr<ILOVField> last = node;
        for (const char16_t* description : level.descriptions)
        {
            CComPtr<ILOVField> d = lovNode(description, dbField(description));
            last->put_Sibling(d);
            last = d;
        }
        if (previous)
            previous->put_Child(node);
        else
            root = node;
        previous = node;
    }
    return root;
}

// A database with one table (alias "c", name "Cities") holding fields of the given names.
inline CComPtr<IVELDatabase> makeDatabase(const std::vector<const char16_t*>& fieldNames,
                                          const char16_t* alias = u"c", const char16_t* name = u"Cities")
{
    CComPtr<IVELDatabase> database = engine<IVELDatabase>(CLSID_VELDatabase);
    CComPtr<IVELTables> tables;
    database->get_Tables(&tables);
    CComPtr<IVELTable> table = engine<IVELTable>(CLSID_VELTable);
    table->put_Alias(CComBSTR(alias));
    table->put_Name(CComBSTR(name));
    CComPtr<IVELFields> fields;
    table->get_Fields(&fields);
    for (const char16_t* fieldName : fieldNames)
        fields->Add(dbField(fieldName, alias));
    tables->Add(table);
    return database;
}

inline CComPtr<IVELStrings> makeNames(const std::vector<const char16_t*>& names)
{
    CComPtr<IVELStrings> strings = engine<IVELStrings>(CLSID_VELStrings);
    for (const char16_t* name : names)
        strings->Add(CComBSTR(name));
    return strings;
}

inline std::vector<std::u16string> elementsOf(IVELGroupPath* path)
{
    std::vector<std::u16string> out;
    LONG count = 0;
    path->get_Count(&count);
    for (LONG i = 0; i < count; ++i)
    {
        CComVariant element;
        path->get_Item(i, &element);
        out.push_back(element.vt == VT_BSTR ? text(element.bstrVal) : u"<not a text>");
    }
    return out;
}

class LovWorld : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reportengine::linkReportEngineClasses();
        loadKtLogger(-1, 0);
    }
    void TearDown() override { unloadKtLogger(); }

    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const auto& record : m_logger.records("RuntimeInfoToLogfile"))
            out.push_back(record.size() > 3 ? record[3] : "");
        return out;
    }

    TestWorld m_world;
    CapturingLogger m_logger{m_world, "1", true};
};
