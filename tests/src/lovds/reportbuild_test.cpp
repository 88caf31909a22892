// The report build's join copy: the join-type mapping and the order of the copied field names.
#include "lovds/reportlovdatasource.h"

#include "reportengine/classes.h"
#include "reportengine/querydefinition.h"
#include "reportengine/tablejoin.h"

#include "atl/bstr.h"
#include "atl/comptr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Kind 1 is the one case where the link operator decides: 16 gives type 5 and 64 gives 4, while
// the operators 1 and 0 fall back to type 0. Kinds are compared as whole values and not as bits,
// so kind 3 gives 0 and no mix of kinds 1 and 2.
TEST(ReportBuild, JoinKindAndLastLinkOperatorGiveTheJoinType)
{
    struct Case
    {
        ULONG kind;
        ULONG op;
        LONG type;
    };
    const Case cases[] = {{1, 8, 8},  {1, 16, 5}, {1, 32, 7}, {1, 64, 4}, {1, 128, 6}, {1, 1, 0}, {1, 0, 0},
                          {2, 16, 1}, {4, 64, 2}, {8, 0, 3},  {3, 16, 0}, {0, 8, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CReportLOVDataSource::mapJoinType(c.kind, c.op), c.type) << c.kind << "/" << c.op;
}

// CoCreateInstance needs the report engine's classes, so the caller runs linkReportEngineClasses
// first.
CComPtr<IVELField> named(const char16_t* name)
{
    CComPtr<IVELField> field;
    field.CoCreateInstance(CLSID_VELDBField);
    field->put_Name(CComBSTR(name));
    return field;
}

// A null BSTR stands for an empty string, and a std::u16string built from a null pointer is
// undefined behaviour, hence the replacement by u"".
std::vector<std::u16string> texts(IVELStrings* strings)
{
    std::vector<std::u16string> out;
    LONG count = 0;
    strings->get_Count(&count);
    for (LONG i = 0; i < count; ++i)
    {
        CComBSTR text;
        strings->get_Item(i, &text);
        out.emplace_back(text.m_str ? text.m_str : u"");
    }
    return out;
}

TEST(ReportBuild, JoinCopyKeepsTheLinksInOrderAndTakesTheLastOperator)
{
    reportengine::linkReportEngineClasses();
    CComPtr<IVELQueryJoin> join;
    ASSERT_EQ(join.CoCreateInstance(CLSID_VELQueryJoin), S_OK);
    join->put_SourceTable(CComBSTR(u"A"));
    join->put_TargetTable(CComBSTR(u"B"));
    join->put_JoinKind(1);
    CComPtr<IVELQueryJoinLinks> links;
    join->get_Links(&links);
    const std::pair<const char16_t*, const char16_t*> pairs[] = {{u"x", u"y"}, {u"z", u"w"}};
    // The first link gets operator 64 and the second 16. With kind 1 these map to types 4 and 5,
    // so the result tells which link was used.
    ULONG op = 64;
    for (const auto& [source, target] : pairs)
    {
        CComPtr<IVELQueryJoinLink> link;
        ASSERT_EQ(link.CoCreateInstance(CLSID_VELQueryJoinLink), S_OK);
        link->put_SourceField(named(source));
        link->put_TargetField(named(target));
        link->put_LinkOperator(op);
        op = 16;
        links->Add(link);
    }
    CComObject<CReportLOVDataSource>* source = nullptr;
    ASSERT_EQ(CComObject<CReportLOVDataSource>::CreateInstance(&source), S_OK);
    // CreateInstance returns the object with a count of zero. The smart pointer takes the first
    // reference and deletes the object at the end of the test, while source stays a plain pointer
    // for calling copyTableJoin.
    CComPtr<ILOVDataSource> holder(source);
    CComPtr<IVELTableJoin> copy;
    ASSERT_EQ(copy.CoCreateInstance(CLSID_VELTableJoin), S_OK);
    ASSERT_EQ(source->copyTableJoin(join, copy), S_OK);

    CComBSTR table;
    copy->get_SourceTable(&table);
    EXPECT_EQ(std::u16string(table), u"A");
    CComPtr<IVELStrings> sourceNames;
    CComPtr<IVELStrings> targetNames;
    copy->get_SourceFields(&sourceNames);
    copy->get_TargetFields(&targetNames);
    EXPECT_EQ(texts(sourceNames), (std::vector<std::u16string>{u"x", u"z"}));
    EXPECT_EQ(texts(targetNames), (std::vector<std::u16string>{u"y", u"w"}));
    // No mapping in the table above gives -1, so an output left unwritten fails the comparison.
    LONG type = -1;
    copy->get_JoinType(&type);
    EXPECT_EQ(type, 5) << "the last link's operator (16) counts";
}
} // namespace
