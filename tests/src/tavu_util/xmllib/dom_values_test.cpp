// Element text, value elements, versions, CDATA sections and item lists, on documents parsed from
// text so that each case shows the markup it reads.
#include "fixture.h"

#include <string>
#include <vector>

using namespace _xml_util;

namespace
{
// Loads the text into a fresh document and returns its root element. The checks here are
// expectations, not assertions, so a text that fails to parse is reported and the calling test
// still runs on.
CComPtr<IXMLDOMElement> parse(const char16_t* xml)
{
    CComPtr<IXMLDOMDocument> document;
    CreateXmlDocument(&document);
    VARIANT_BOOL parsed = VARIANT_FALSE;
    EXPECT_EQ(document->loadXML(CComBSTR(xml), &parsed), S_OK);
    EXPECT_EQ(parsed, VARIANT_TRUE);
    CComPtr<IXMLDOMElement> root;
    document->get_documentElement(&root);
    return root;
}

// Gives the node's own markup, so a test can compare tags, attributes and the form of empty
// elements in one string.
std::string xmlOf(IXMLDOMNode* node)
{
    CComBSTR text;
    node->get_xml(&text);
    return utf8(text);
}

// A list of plain strings behind the library's item-list interface. ReadItemList and WriteItemList
// drive it through these callbacks; the context pointer goes unused, and the tests pass null for
// it.
class Names : public CXmlItemList
{
public:
    std::vector<std::string> items;
    int clears = 0;
    LONG GetCount() override { return static_cast<LONG>(items.size()); }
    void Clear() override
    {
        items.clear();
        ++clears;
    }
    HRESULT ReadItem(IXMLDOMElement* item, void*) override
    {
        CComBSTR text;
        ReadStringText(item, &text.m_str);
        // An item read as a null string would be stored as "(null)", because utf8 spells null that
        // way.
        items.push_back(utf8(text));
        return S_OK;
    }
    HRESULT WriteItem(IXMLDOMElement* item, void*, ULONG index) override
    {
        // The index is not checked, so the caller must stay below GetCount. The temporary CComBSTR
        // lives until the end of the full expression, which keeps its pointer valid for the call.
        WriteStringText(item, CComBSTR(items[index].c_str()).m_str);
        return S_OK;
    }
};
} // namespace

TEST(DomValues, StringElementsReadTextNilOrNothing)
{
    CComPtr<IXMLDOMElement> root = parse(u"<r xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                                         u"<a xsi:nil=\"TRUE\"/><b xsi:nil=\"1\"/><c><!--x-->text</c><d>t</d><Field>f</Field>"
                                         u"<n>abc</n><yes>True</yes><no>yes</no></r>");
    struct Case { const char16_t* name; const char* expected; };
    // Only a's nil value gives a null string, matched without case; "1" on b does not count as nil
    // and reads as empty. In c a comment comes before the text, and the result is empty. The name
    // "field" misses the element Field because lookup respects case.
    const Case cases[] = {{u"a", "(null)"}, {u"b", ""}, {u"c", ""}, {u"d", "t"}, {u"field", ""}, {u"missing", ""}};
    for (const Case& c : cases)
    {
        // The old content shows that each read replaces the string, even when the element is
        // missing.
        CComBSTR text(u"previous");
        ReadStringElement(root, c.name, &text.m_str);
        EXPECT_EQ(text.m_str ? utf8(text) : "(null)", c.expected) << utf8(CComBSTR(c.name));
    }

    // A missing number resets the variable from 5 to 0, whereas text that is no number, such as
    // "abc", throws.
    LONG number = 5;
    ReadLongElement(root, u"missing", &number);
    EXPECT_EQ(number, 0);
    EXPECT_THROW(ReadLongElement(root, u"n", &number), _com_error);
    bool flag = false;
    ReadBoolElement(root, u"yes", &flag);
    EXPECT_TRUE(flag);
    // "yes" is not a true value, but it gives false instead of an error.
    ReadBoolElement(root, u"no", &flag);
    EXPECT_FALSE(flag);
    // Set to true first, so that the false written for a missing element can be seen.
    flag = true;
    ReadBoolElement(root, u"missing", &flag);
    EXPECT_FALSE(flag);
    EXPECT_TRUE(HasChildElement(root, u"Field"));
    EXPECT_FALSE(HasChildElement(root, u"field"));
}

// Null and empty must stay distinguishable in the saved text: null carries xsi:nil, empty is an
// element with no content and no attribute.
TEST(DomValues, NullAndEmptyStringsAreWrittenApart)
{
    CComPtr<IXMLDOMElement> root = parse(u"<r/>");
    BSTR none = nullptr;
    CComBSTR empty(u"");
    WriteStringElement(root, u"Null", &none, nullptr);
    WriteStringElement(root, u"Empty", &empty.m_str, nullptr);
    WriteStringElement(root, u"Narrow", "näive", nullptr);
    // An empty secret still writes the algorithm attribute but no text, which is the form the read
    // at the end of this test depends on.
    WriteEncryptedStringElement(root, u"NoSecret", u"", nullptr);
    WriteDoubleElement(root, u"Half", 1.5);
    EXPECT_EQ(xmlOf(root), "<r><Null xsi:nil=\"true\"></Null><Empty></Empty><Narrow>näive</Narrow>"
                           "<NoSecret EncrAlgo=\"KK3-LiyhbkpSkmmvnhlWM\"/><Half>1.5</Half></r>");
    double half = 0;
    ReadDoubleElement(root, u"Half", &half);
    EXPECT_EQ(half, 1.5);
    CComBSTR secret(u"kept");
    ReadEncryptedStringElement(root, u"NoSecret", &secret.m_str);
    EXPECT_EQ(utf8(secret), "kept") << "an element without text leaves the string as it was";
}

// With XSC_VERSION_ON_CHANGE an attribute is written only where the version differs from the one
// in the context; with flags 0 it is written each time.
TEST(DomValues, VersionFollowsTheContext)
{
    CComPtr<IXMLDOMElement> root = parse(u"<r><a/><b/><c/><d version=\"\"/></r>");
    CComPtr<IXMLDOMElement> a, b, c, d;
    FindChildElement(root, u"a", &a);
    FindChildElement(root, u"b", &b);
    FindChildElement(root, u"c", &c);
    FindChildElement(root, u"d", &d);

    CComPtr<IXmlSerializeContext> onChange = testContext(XSC_VERSION_ON_CHANGE);
    SetVersionAttribute(a, onChange, u"a1");
    SetVersionAttribute(b, onChange, u"A1");
    SetVersionAttribute(c, onChange, u"3");
    EXPECT_EQ(xmlOf(a), "<a version=\"a1\"/>");
    EXPECT_EQ(xmlOf(b), "<b/>") << "versions compare without case";
    EXPECT_EQ(xmlOf(c), "<c version=\"3\"/>");
    // The context still holds the first version after c wrote "3", so later elements are compared
    // with "a1" and not with their predecessor.
    CComBSTR kept;
    onChange->GetVersion(&kept);
    EXPECT_EQ(utf8(kept), "a1");

    CComPtr<IXmlSerializeContext> always = testContext(0);
    SetVersionAttribute(a, always, u"2");
    SetVersionAttribute(b, always, u"5");
    CComBSTR last;
    // Without the flag the stored version follows the latest call: "2" from a, then "5" from b.
    always->GetVersion(&last);
    EXPECT_EQ(utf8(last), "5");
    EXPECT_THROW(SetVersionAttribute(nullptr, always, u"1"), _com_error);

    CComBSTR version;
    // The attribute on d is empty, so the result depends on the context alone: null without one,
    // "5" from a context that holds a version, and "1" from a context that has none yet.
    ReadVersionInfo(d, nullptr, &version);
    EXPECT_EQ(version.m_str, nullptr) << "an empty attribute is no version";
    version.Empty();
    ReadVersionInfo(d, always, &version);
    EXPECT_EQ(utf8(version), "5");
    CComPtr<IXmlSerializeContext> fresh = testContext(0);
    version.Empty();
    ReadVersionInfo(d, fresh, &version);
    EXPECT_EQ(utf8(version), "1");
    // The default is also stored in the context, so elements read later with it start from "1".
    CComBSTR stored;
    fresh->GetVersion(&stored);
    EXPECT_EQ(utf8(stored), "1");
}

TEST(DomValues, CdataSectionsAndItemLists)
{
    CComPtr<IXMLDOMElement> root = parse(u"<r xmlns:x=\"urn:x\"><x:Data><![CDATA[<raw>]]></x:Data></r>");
    CComBSTR data;
    ReadCDATAElement(root, u"Data", &data.m_str);
    EXPECT_EQ(utf8(data), "<raw>") << "found by its local name";
    CComPtr<IXMLDOMElement> qualified;
    FindChildElement(root, u"Data", &qualified);
    EXPECT_EQ(qualified, nullptr) << "the child lookup compares qualified names";
    // A single closing bracket inside the section must survive the round trip unchanged.
    WriteCDATAElement(root, u"More", u"a]b");
    CComBSTR more;
    ReadCDATAElement(root, u"More", &more.m_str);
    EXPECT_EQ(utf8(more), "a]b");

    Names names;
    names.items = {"one", "two"};
    CComPtr<IXMLDOMElement> list = parse(u"<r/>");
    WriteItemList(list, u"Names", u"Name", &names, nullptr);
    // An empty list still writes its container, which keeps it apart from a list that was not
    // saved.
    Names none;
    WriteItemList(list, u"Empty", u"Name", &none, nullptr);
    EXPECT_EQ(xmlOf(list), "<r><Names><Name>one</Name><Name>two</Name></Names><Empty/></r>");

    // The element Other between the two names is skipped, and the order of the matching items is
    // kept.
    CComPtr<IXMLDOMElement> mixed = parse(u"<r><Names><Name>a</Name><Other>x</Other><Name>b</Name></Names></r>");
    Names read;
    ReadItemList(mixed, u"Names", u"Name", &read, nullptr);
    EXPECT_EQ(read.items, (std::vector<std::string>{"a", "b"}));
    read.items = {"stale"};
    ReadItemList(mixed, u"Missing", u"Name", &read, nullptr);
    EXPECT_TRUE(read.items.empty()) << "a missing container leaves the list cleared";
}
