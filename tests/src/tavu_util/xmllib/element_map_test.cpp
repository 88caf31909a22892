// The element-map route end to end, through the host's writer and events: every serializer of the
// test record's map saved and loaded back, with the saved text read by minidom.
#include "fixture.h"

#include <regex>
#include <string>

namespace
{
// Builds a record with a telling value in each saved field, plus a nested record in which only the
// name is set. The pointers from MapRecord::of are borrowed; object and child hold the references
// that keep them valid.
CComPtr<IUnknown> fullMapRecord()
{
    CComPtr<IUnknown> object;
    MapRecord::create(IID_IUnknown, reinterpret_cast<void**>(&object));
    MapRecordFields& m = MapRecord::of(object)->m;
    // Markup characters check that the writer escapes text and the reader restores it.
    m.name = u"Name <&>";
    m.token = u"tökén";
    m.count = -3;
    // Above 2147483647, the largest LONG, so a detour through a signed type would show as a
    // negative number.
    m.flags = 4000000000u;
    m.small = -300;
    m.ratio = 0.125;
    m.enabled = VARIANT_TRUE;
    m.value = 42;
    // 5 is 1 + 4, which kStyleTable turns into "Bold, Underline".
    m.style = 5;
    m.items = {CComBSTR(u"a"), CComBSTR(u"b")};
    m.params.emplace(CComBSTR(u"k"), CComBSTR(u"v"));
    m.params.emplace(CComBSTR(u""), CComBSTR(u"empty key"));
    CComPtr<IUnknown> child;
    MapRecord::create(IID_IUnknown, reinterpret_cast<void**>(&child));
    MapRecord::of(child)->m.name = u"inner";
    m.child = child;
    return object;
}
} // namespace

// Saves the full record, checks the text through a separate parser, then loads that text into a
// new record and compares the fields.
TEST(ElementMapRoute, SavedTextAndRoundTrip)
{
    CComPtr<IXmlSerializeContext> context = testContext(0);
    CComBSTR xml;
    ASSERT_EQ(hostxml::saveObjectXml(fullMapRecord(), hostxml::Route::ElementMap, context, &xml), S_OK);
    const std::string lines = describeWithMinidom(xml);
    SCOPED_TRACE(lines);
    const std::string ns = "{urn:lumetra-reports:schemas:report}";
    // Each line follows the format of describeWithMinidom: two spaces per level, tag, namespace,
    // attributes in brackets, then the text. Count at level one therefore starts with two spaces
    // and has empty brackets.
    const std::string expected[] = {
        "  Name " + ns + " [] Name <&>\n",
        "  Count " + ns + " [] -3\n",
        "  Flags " + ns + " [] 4000000000\n",
        "  Small " + ns + " [] -300\n",
        "  Ratio " + ns + " [] 0.125\n",
        "  Enabled " + ns + " [] true\n",
        "  Value " + ns + " [VariantType=Integer] 42\n",
        "  Style " + ns + " [] Bold, Underline\n",
        "  Items " + ns + " [] \n    Item " + ns + " [] a\n    Item " + ns + " [] b\n",
    };
    for (const std::string& line : expected)
        EXPECT_NE(lines.find(line), std::string::npos) << line;
    EXPECT_TRUE(std::regex_search(lines, std::regex("^MapRecord \\{urn:lumetra-reports:schemas:report\\} \\[xmlns=urn:"
                                                    "lumetra-reports:schemas:report xmlns:xsi=http://www.w3.org/2001/"
                                                    "XMLSchema-instance xmlns:xsd=http://www.w3.org/2001/XMLSchema "
                                                    "xsi:type=MapRecord")));
    // The encrypted text is not compared; the pattern only asks for a non-empty EncrAlgo
    // attribute.
    EXPECT_TRUE(std::regex_search(lines, std::regex("  Token \\{[^}]*\\} \\[EncrAlgo=[^\\]]+\\] ")));
    EXPECT_EQ(utf8(xml).find("tökén"), std::string::npos) << "the token is not stored in the clear";
    EXPECT_TRUE(std::regex_search(lines, std::regex("  Child \\{[^}]*\\} \\[xsi:type=MapRecord[^\\]]*\\] \n    Name "
                                                    "\\{[^}]*\\} \\[\\] inner")));
    // The empty key comes before "k" although it was inserted second, since the map writes its
    // entries in key order and not in order of insertion.
    EXPECT_TRUE(std::regex_search(lines, std::regex("  Params \\{[^}]*\\} \\[\\] \n    Param \\{[^}]*\\} \\[\\] \n      "
                                                    "Key \\{[^}]*\\} \\[\\] \n      Value \\{[^}]*\\} \\[\\] empty key\n"
                                                    "    Param \\{[^}]*\\} \\[\\] \n      Key \\{[^}]*\\} \\[\\] k\n"
                                                    "      Value \\{[^}]*\\} \\[\\] v\n")));

    // Loading uses a new context, so nothing the first one gathered while saving can help the
    // load.
    CComPtr<IUnknown> loaded;
    ASSERT_EQ(hostxml::loadObjectXml(xml, hostxml::Route::ElementMap, testContext(0), nullptr, &loaded), S_OK);
    MapRecord* record = MapRecord::of(loaded);
    ASSERT_NE(record, nullptr);
    const MapRecordFields& m = record->m;
    EXPECT_EQ(utf8(m.name), "Name <&>");
    EXPECT_EQ(utf8(m.token), "tökén");
    EXPECT_EQ(m.count, -3);
    EXPECT_EQ(m.flags, 4000000000u);
    EXPECT_EQ(m.small, -300);
    EXPECT_EQ(m.ratio, 0.125);
    EXPECT_EQ(m.enabled, VARIANT_TRUE);
    // The saved type name is just "Integer", and it comes back as VT_I4.
    EXPECT_EQ(m.value.vt, VT_I4);
    EXPECT_EQ(m.value.lVal, 42);
    EXPECT_EQ(m.style, 5);
    // The size is asserted before indexing, so a short list ends the test instead of reading past
    // the end.
    ASSERT_EQ(m.items.size(), 2u);
    EXPECT_EQ(utf8(m.items[1]), "b");
    ASSERT_EQ(m.params.size(), 2u) << "the entry with the empty key is kept";
    EXPECT_EQ(utf8(m.params.at(CComBSTR(u"k"))), "v");
    EXPECT_EQ(utf8(m.params.at(CComBSTR(u""))), "empty key");
    ASSERT_NE(MapRecord::of(m.child), nullptr);
    EXPECT_EQ(utf8(MapRecord::of(m.child)->m.name), "inner");
}

// Each body holds one bad element inside an otherwise valid record: text for a number, a class the
// creator does not know, and a number with two commas. The load must fail as a whole.
TEST(ElementMapRoute, WrongTypesAreRefused)
{
    const char16_t* head = u"<MapRecord xmlns=\"urn:lumetra-reports:schemas:report\" "
                           u"xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"MapRecord\">";
    for (const char16_t* body : {u"<Count>abc</Count>", u"<Child xsi:type=\"NoSuchClass\"/>", u"<Ratio>1,5,5</Ratio>"})
    {
        CComPtr<IUnknown> loaded;
        const HRESULT hr = hostxml::loadObjectXml(CComBSTR((std::u16string(head) + body + u"</MapRecord>").c_str()),
                                                  hostxml::Route::ElementMap, testContext(0), nullptr, &loaded);
        EXPECT_TRUE(FAILED(hr)) << utf8(CComBSTR(body));
        // A failed load must not hand out a half-filled object.
        EXPECT_EQ(loaded, nullptr) << utf8(CComBSTR(body));
    }
}
