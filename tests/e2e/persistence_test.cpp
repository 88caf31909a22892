// The data sources saved through the host's framework on both routes and loaded into new instances:
// every persisted property comes back, the saved text reads in an independent parser, and a member
// whose element names a class it cannot hold is left empty without that class ever loading.
#include "world.h"

#include "lovhost/context.h"
#include "lovhost/samples.h"

#include "module/ktlovlib.h"
#include "repository/sdk.h"
#include "reportengine/classes.h"
#include "reportengine/cursor.h"
#include "reportengine/serializer.h"
#include "reportengine/strings.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/variant.h"
#include "hostxml/host.h"
#include "win/codepage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using Rows = std::vector<std::u16string>;

// Takes the length from the BSTR itself, so embedded null characters are kept. A null BSTR becomes
// "(null)", which keeps it readable in a failure message, but an empty string and a null one do
// not compare equal.
std::string utf8(BSTR text) { return text ? win::toUtf8(std::u16string_view(text, SysStringLen(text))) : "(null)"; }

// Every element of the document, one a line, with its attributes, as Python's minidom reads it.
std::string describeWithMinidom(const std::string& xml, const std::filesystem::path& dir)
{
    // Each level of depth adds two spaces. The root stands at the margin and its children look
    // like "  Name [...]", a layout that topElements and the searches in the tests depend on.
    static const char* const script = R"PY(
import sys
from xml.dom import minidom, Node
doc = minidom.parse(sys.argv[1])
def walk(node, depth):
    for child in node.childNodes:
        if child.nodeType == Node.ELEMENT_NODE:
            attrs = ' '.join('%s=%s' % (a.name, a.value) for a in child.attributes.values())
            print('%s%s [%s]' % ('  ' * depth, child.tagName, attrs))
            walk(child, depth + 1)
walk(doc, 0)
)PY";
    // The stream is a temporary that closes at the end of the statement, so the file is fully
    // written before Python starts. The same holds for the XML below.
    std::ofstream(dir / "describe.py") << script;
    std::ofstream(dir / "saved.xml", std::ios::binary) << xml;
    // The encoding is fixed so that non-ASCII attribute values print whatever the locale is.
    // Errors go into the same output, so XML that minidom rejects shows up as a traceback in the
    // failed check.
    const std::string command = "PYTHONIOENCODING=utf-8 python3 '" + (dir / "describe.py").string() + "' '" +
                                (dir / "saved.xml").string() + "' 2>&1";
    std::string output;
    // If the shell can't be started the result is empty, and the searches for elements fail on it.
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

class Persistence : public ::testing::Test
{
protected:
    // The classes must be linked in and the repository's content file named before a test creates
    // its first source.
    void SetUp() override
    {
        reportengine::linkReportEngineClasses();
        repository::linkRepositoryClasses();
        ::setenv(kRepositoryContentVariable, (ModuleWorld::samples() + "/repository.lov").c_str(), 1);
    }

    // Uses EXPECT because ASSERT can't be used in a function that returns a value. On failure the
    // test is marked as failed and the caller gets a null pointer.
    static CComPtr<ILOVDataSource> newRepositorySource()
    {
        CComPtr<ILOVDataSource> s;
        EXPECT_EQ(s.CoCreateInstance(CLSID_TWLOVDataSource, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        return s;
    }

    // Each call makes a new context with its own object creator. Saving and loading therefore
    // never share one, and a load can't find objects that the save left registered.
    static CComPtr<IXmlSerializeContext> context()
    {
        CComPtr<IVELObjectCreator> creator;
        EXPECT_EQ(creator.CoCreateInstance(CLSID_VELObjectCreator), S_OK);
        CComPtr<IXmlSerializeContext> c;
        EXPECT_EQ(hostxml::createSerializeContext(0, creator, &c), S_OK);
        return c;
    }

    static CComPtr<ILOVDataSource> newReportSource()
    {
        CComPtr<ILOVDataSource> s;
        EXPECT_EQ(s.CoCreateInstance(CLSID_ReportLOVDataSource, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        return s;
    }

    // The values of the top level, which only a working definition and schema give.
    static HRESULT topLevel(ILOVDataSource* s, Rows& out)
    {
        CComPtr<ILOVField> schema;
        HRESULT hr = s->get_Schema(&schema);
        // A call that succeeds but gives no schema becomes E_FAIL, so a source without levels
        // can't pass as one with no values.
        if (FAILED(hr) || !schema)
            return FAILED(hr) ? hr : E_FAIL;
        CComPtr<IVELStrings> names;
        names.CoCreateInstance(CLSID_VELStrings);
        // Gives the field names level by level; only the first level is asked for. at(0) throws if
        // the schema has no level at all.
        const std::vector<std::vector<std::u16string>> levels = lovhost::levelsOf(schema);
        for (const std::u16string& name : levels.at(0))
            names->Add(CComBSTR(name.c_str()));
        CComPtr<IVELCursor> cursor;
        hr = s->GetValues(lovhost::makeContext({}), names, &cursor);
        if (FAILED(hr))
            return hr;
        VARIANT_BOOL more = VARIANT_FALSE;
        while (SUCCEEDED(cursor->MoveNext(&more)) && more)
        {
            // Declared inside the loop, so every row starts with an empty pointer and the previous
            // record is released.
            CComPtr<IVELRecord> record;
            cursor->get_CurrentRecord(&record);
            CComVariant value;
            record->get_Value(0, &value);
            // Values of other types are turned into text, so that rows from two sources can be
            // compared directly. A null string is stored as an empty one.
            value.ChangeType(VT_BSTR);
            out.push_back(value.bstrVal ? value.bstrVal : u"");
        }
        return S_OK;
    }

    ModuleWorld m_world;
};

// The tests also search the saved XML for this text as a plain literal. If it changes here, the
// literals must change too, or the checks that it is absent would pass for the wrong reason.
constexpr OLECHAR kToken[] = u"ktlov-sample-token";

// The elements directly under the document's root, in order, as minidom reads them.
std::vector<std::string> topElements(const std::string& described)
{
    std::vector<std::string> names;
    size_t start = 0;
    while (start < described.size())
    {
        size_t end = described.find('\n', start);
        // The last line may have no line break. It then runs to the end of the text, and start
        // moves past the size, which ends the loop.
        if (end == std::string::npos)
            end = described.size();
        const std::string line = described.substr(start, end - start);
        // Exactly two leading spaces mark a child of the root: the root has none, and deeper
        // elements have a space at index 2 as well. In "  Cuid [a=b]" the next space is at index
        // 6, so four characters from index 2 give "Cuid".
        if (line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ')
            names.push_back(line.substr(2, line.find(' ', 2) - 2));
        start = end + 1;
    }
    return names;
}

TEST_F(Persistence, ReportSourceLoadsBackEveryPropertyOnEitherRoute)
{
    // The sample is built once; its schema and definition are shared by the originals of both
    // routes.
    const lovhost::SampleLov lov = lovhost::makeSample("geo", ModuleWorld::samples());
    for (hostxml::Route route : {hostxml::Route::ElementMap, hostxml::Route::Dom})
    {
        const char* routeName = route == hostxml::Route::Dom ? "dom" : "element-map";
        CComPtr<ILOVDataSource> original = newReportSource();
        ASSERT_EQ(original->put_Name(CComBSTR(u"Cities")), S_OK);
        // Angle brackets, quotes and an ampersand have to be escaped in XML and come back
        // unchanged.
        ASSERT_EQ(original->put_Description(CComBSTR(u"Cities <by> \"country\" & region")), S_OK);
        ASSERT_EQ(original->put_Schema(lov.schema), S_OK);
        ASSERT_EQ(original->put_Definition(CComVariant(static_cast<IDispatch*>(lov.definition.p))), S_OK);

        CComBSTR xml;
        ASSERT_EQ(hostxml::saveObjectXml(original, route, context(), &xml), S_OK) << routeName;
        const std::string described = describeWithMinidom(utf8(xml), m_world.dir());
        // The space and bracket after the name keep longer names from matching. The two spaces
        // before it also match deeper levels, so this shows that the element exists, not where it
        // stands.
        for (const char* element : {"Name", "Desc", "Field", "QueryDefinition"})
            EXPECT_NE(described.find(std::string("  ") + element + " ["), std::string::npos)
                << routeName << ": " << element << "\n" << described;

        CComPtr<ILOVDataSource> copy = newReportSource();
        CComPtr<IUnknown> loaded;
        // The new, empty source is passed in as the object to fill, so the checks below read copy
        // and not loaded.
        ASSERT_EQ(hostxml::loadObjectXml(xml, route, context(), copy, &loaded), S_OK) << routeName << utf8(xml);
        CComBSTR name, description;
        copy->get_Name(&name);
        copy->get_Description(&description);
        EXPECT_EQ(utf8(name), "Cities") << routeName;
        EXPECT_EQ(utf8(description), "Cities <by> \"country\" & region") << routeName;
        CComPtr<ILOVField> schema;
        ASSERT_EQ(copy->get_Schema(&schema), S_OK);
        EXPECT_EQ(lovhost::levelsOf(schema), lov.levels) << routeName;
        CComVariant definition;
        ASSERT_EQ(copy->get_Definition(&definition), S_OK);
        // Either interface type is accepted, as long as an object came back and not an empty
        // variant or a text.
        EXPECT_TRUE(definition.vt == VT_DISPATCH || definition.vt == VT_UNKNOWN) << routeName;

        Rows before, after;
        ASSERT_EQ(topLevel(original, before), S_OK);
        ASSERT_EQ(topLevel(copy, after), S_OK) << routeName;
        // Two empty lists would be equal as well, so the comparison below means something only
        // when there are values.
        EXPECT_FALSE(after.empty());
        EXPECT_EQ(after, before) << routeName;
    }
}

TEST_F(Persistence, AMemberNamingAClassItCannotHoldIsLeftEmptyAndThatClassNeverLoads)
{
    const lovhost::SampleLov lov = lovhost::makeSample("geo", ModuleWorld::samples());
    CComPtr<ILOVDataSource> original = newReportSource();
    ASSERT_EQ(original->put_Name(CComBSTR(u"Cities")), S_OK);
    ASSERT_EQ(original->put_Schema(lov.schema), S_OK);
    ASSERT_EQ(original->put_Definition(CComVariant(static_cast<IDispatch*>(lov.definition.p))), S_OK);
    CComBSTR xml;
    ASSERT_EQ(hostxml::saveObjectXml(original, hostxml::Route::Dom, context(), &xml), S_OK);

    // The schema's element is given the query definition's type, with content that would fail its load.
    std::string text = utf8(xml);
    // The space after the name keeps elements whose names merely start with Field from matching.
    const size_t field = text.find("<Field ");
    ASSERT_NE(field, std::string::npos) << text;
    // Searched from the Field element onward and with its quotes, so that the first attribute
    // value that is exactly this type name is replaced and nothing before it.
    const size_t type = text.find("\"LOVField\"", field);
    ASSERT_NE(type, std::string::npos) << text;
    text.replace(type, std::string("\"LOVField\"").size(), "\"QueryDefinition\"");

    CComPtr<ILOVDataSource> copy = newReportSource();
    CComPtr<IUnknown> loaded;
    // Kept in a variable, unlike in the other tests, because the context is asked after the load
    // which objects were registered.
    CComPtr<IXmlSerializeContext> loadContext = context();
    // The load as a whole must still succeed: one unusable member does not make the document fail.
    ASSERT_EQ(hostxml::loadObjectXml(CComBSTR(win::fromUtf8(text).c_str()), hostxml::Route::Dom, loadContext, copy,
                                     &loaded),
              S_OK)
        << text;
    // The element's object was never registered under its id, so it was not loaded either.
    const size_t id = text.find("id=\"", field);
    ASSERT_NE(id, std::string::npos);
    CComPtr<IUnknown> registered;
    // The offset 4 skips the characters id=" and stol stops at the closing quote, so id="12" gives
    // 12. S_FALSE with a null pointer means that nothing is known under that id.
    EXPECT_EQ(loadContext->FindObject(std::stol(text.substr(id + 4)), &registered), S_FALSE);
    EXPECT_EQ(registered.p, nullptr);
    CComPtr<ILOVField> schema;
    copy->get_Schema(&schema);
    EXPECT_EQ(schema.p, nullptr);
    CComBSTR name;
    copy->get_Name(&name);
    // The rest of the document is still read: only the member with the wrong class stays empty.
    EXPECT_EQ(utf8(name), "Cities");
}
TEST_F(Persistence, RepositorySourceLoadsBackEveryPropertyOnEitherRoute)
{
    CComPtr<ILOVDataSource> original = newRepositorySource();
    ASSERT_EQ(original->put_Name(CComBSTR(u"Cities")), S_OK);
    ASSERT_EQ(original->put_Description(CComBSTR(u"Cities & regions")), S_OK);
    // The repository source gets a path as text, where the report source gets a definition object.
    ASSERT_EQ(original->put_Definition(CComVariant(u"Samples/Geography/LvGeoCities")), S_OK);
    ASSERT_EQ(original->put_DerurezoviToken(CComBSTR(kToken)), S_OK);
    CComPtr<ILOVField> schema;
    // No schema was set in this test: the source supplies it from the definition and the token, so
    // both must be in place before this call.
    ASSERT_EQ(original->get_Schema(&schema), S_OK);
    const auto levels = lovhost::levelsOf(schema);
    Rows before;
    // Taken once before the loop, so both routes are measured against the same values.
    ASSERT_EQ(topLevel(original, before), S_OK);
    ASSERT_FALSE(before.empty());

    for (hostxml::Route route : {hostxml::Route::ElementMap, hostxml::Route::Dom})
    {
        const char* routeName = route == hostxml::Route::Dom ? "dom" : "element-map";
        CComBSTR xml;
        ASSERT_EQ(hostxml::saveObjectXml(original, route, context(), &xml), S_OK) << routeName;
        const std::string text = utf8(xml);
        EXPECT_EQ(text.find("ktlov-sample-token"), std::string::npos) << routeName << ": the token in the clear";
        const std::string described = describeWithMinidom(text, m_world.dir());
        // Compares the whole list, so an element that is missing, added or moved fails on either
        // route. Elements further down do not count.
        EXPECT_EQ(topElements(described), (std::vector<std::string>{"Name", "Desc", "Field", "GroupFields", "Cuid",
                                                                    "DerurezoviToken", "RptInstanceCUID"}))
            << routeName << "\n" << described;
        // The attribute has to be the first one on the token's element, which marks the token as
        // encrypted.
        EXPECT_NE(described.find("  DerurezoviToken [EncrAlgo="), std::string::npos) << routeName << described;

        CComPtr<ILOVDataSource> copy = newRepositorySource();
        CComPtr<IUnknown> loaded;
        ASSERT_EQ(hostxml::loadObjectXml(xml, route, context(), copy, &loaded), S_OK) << routeName << text;
        CComBSTR name, description;
        copy->get_Name(&name);
        copy->get_Description(&description);
        EXPECT_EQ(utf8(name), "Cities") << routeName;
        EXPECT_EQ(utf8(description), "Cities & regions") << routeName;
        CComPtr<ILOVField> loadedSchema;
        // The copy was given neither definition nor token, so a schema here already depends on
        // what was loaded.
        ASSERT_EQ(copy->get_Schema(&loadedSchema), S_OK) << routeName;
        EXPECT_EQ(lovhost::levelsOf(loadedSchema), levels) << routeName;
        // The values need the definition's CUID and the logon token, both from the document.
        Rows after;
        ASSERT_EQ(topLevel(copy, after), S_OK) << routeName;
        EXPECT_EQ(after, before) << routeName;
    }
}

TEST_F(Persistence, AnOlderDocumentsPlainTokenIsReadAndSavedEncrypted)
{
    CComPtr<ILOVDataSource> original = newRepositorySource();
    ASSERT_EQ(original->put_Definition(CComVariant(u"LvGeoCities")), S_OK);
    ASSERT_EQ(original->put_DerurezoviToken(CComBSTR(kToken)), S_OK);
    CComBSTR xml;
    ASSERT_EQ(hostxml::saveObjectXml(original, hostxml::Route::Dom, context(), &xml), S_OK);
    std::string text = utf8(xml);
    const size_t start = text.find("<DerurezoviToken");
    const size_t end = text.find("</DerurezoviToken>", start);
    // Covers both searches: if the opening tag is missing, start is npos, the second search begins
    // there and also finds nothing.
    ASSERT_NE(end, std::string::npos) << text;
    // Replaces everything from the opening tag up to the closing one, which stays. The attribute
    // naming the algorithm goes with it, leaving a plain token as the element's text.
    text.replace(start, end - start, "<DerurezoviToken>ktlov-sample-tokenSERVER");

    CComPtr<ILOVDataSource> copy = newRepositorySource();
    CComPtr<IUnknown> loaded;
    ASSERT_EQ(hostxml::loadObjectXml(CComBSTR(win::fromUtf8(text).c_str()), hostxml::Route::Dom, context(), copy,
                                     &loaded),
              S_OK)
        << text;
    Rows values;
    // Getting values proves that the token was understood, since a load that merely succeeds would
    // not show it.
    EXPECT_EQ(topLevel(copy, values), S_OK) << "the plain token logs on";
    EXPECT_FALSE(values.empty());

    CComBSTR again;
    // Saves the loaded copy, not the original: a plain token that was read in must not be written
    // out plain again.
    ASSERT_EQ(hostxml::saveObjectXml(copy, hostxml::Route::Dom, context(), &again), S_OK);
    EXPECT_EQ(utf8(again).find("ktlov-sample-token"), std::string::npos) << utf8(again);
    // The absence of the text alone would also hold if the token had been dropped, so the
    // encrypted element must be there as well.
    EXPECT_NE(utf8(again).find("<DerurezoviToken EncrAlgo="), std::string::npos) << utf8(again);
}
} // namespace
