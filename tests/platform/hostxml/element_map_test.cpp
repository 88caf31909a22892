// The element-map route: a record saved through the host's writer, read by an independent parser,
// and loaded back through the host's events, nested objects and containers included.
#include "persist_fixture.h"

#include "com/errorinfo.h"

// Binds the xsi prefix in the hand-written documents. It is a string literal that joins its
// neighbours, and its trailing space separates it from the next attribute.
#define XSI u"xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "

namespace
{
// The root's line as describeWithMinidom prints it. The space before the line end stays because
// the root has no text of its own.
const char* const kRoot = "TestRecord [xmlns=urn:lumetra-reports:schemas:report "
                          "xmlns:xsi=http://www.w3.org/2001/XMLSchema-instance "
                          "xmlns:xsd=http://www.w3.org/2001/XMLSchema xsi:type=TestRecord version=2] \n";

// Each value tests something: & and < need escaping, the e acute is not ASCII, 4000000000 exceeds
// a signed 32-bit number, and an empty item sits between two others. desc and other are left null.
CComPtr<IUnknown> fullRecord()
{
    CComPtr<IUnknown> object = TestRecord::make(u"Regions & <cities> \u00e9");
    RecordFields& m = TestRecord::of(object)->m;
    m.count = -42;
    m.flags = 4000000000u;
    m.ratio = 0.1;
    m.enabled = VARIANT_TRUE;
    m.token = u"s3cret token";
    m.value = 1.5;
    m.child = TestRecord::make(u"nested");
    TestRecord::of(m.child)->m.items = {u"x"};
    m.items = {u"first", u"", u"third"};
    return object;
}

// Writes record.xml into dir and returns the parser's view of it. Tests that load the document
// again rely on that file name.
std::string savedAndDescribed(IUnknown* object, IXmlSerializeContext* context, const TempDir& dir)
{
    std::filesystem::path file = dir.path("record.xml");
    EXPECT_EQ(hostxml::saveObjectFile(object, hostxml::Route::ElementMap, context, file.u16string().c_str()),
              S_OK);
    return describeWithMinidom(file);
}

// Passes no target, so the context must carry a creator that knows the root's type. After a failed
// load the result may be null, since EXPECT does not stop the test.
CComPtr<IUnknown> loaded(const std::filesystem::path& file, IXmlSerializeContext* context)
{
    CComPtr<IUnknown> object;
    EXPECT_EQ(hostxml::loadObjectFile(file.u16string().c_str(), hostxml::Route::ElementMap, context, nullptr,
                                      &object),
              S_OK);
    return object;
}
} // namespace

TEST(ElementMapRoute, SavedDocumentHasTheElementsAttributesAndTextsAnIndependentParserExpects)
{
    TempDir dir;
    CComPtr<IUnknown> record = fullRecord();
    std::string described = savedAndDescribed(record, contextWith(0), dir);
    // Stops right after the Token attributes, because the encrypted text is not compared
    // literally.
    std::string expected = std::string(kRoot) + "  Name [] Regions & <cities> \u00e9\n"
                                                "  Desc [xsi:nil=true] \n"
                                                "  Count [] -42\n"
                                                "  Flags [] 4000000000\n"
                                                "  Ratio [] 0.1\n"
                                                "  Enabled [] true\n"
                                                "  Token [EncrAlgo=hostxml-xor-1] ";
    // This has to be an ASSERT: the steps below use the length of expected as an offset into
    // described.
    ASSERT_EQ(described.substr(0, expected.size()), expected) << described;
    EXPECT_EQ(described.find("s3cret"), std::string::npos) << "the token is not stored in the clear";
    // Skips the encrypted text to the end of its line, so that the comparison resumes at Value.
    std::string rest = described.substr(described.find('\n', expected.size()) + 1);
    // The root has no id, so the nested record gets 1. A null string is marked xsi:nil, while a
    // null object is just an empty element and an empty variant has the type Nothing.
    EXPECT_EQ(rest, "  Value [VariantType=Double] 1.5\n"
                    "  Child [xsi:type=TestRecord id=1 version=2] \n"
                    "    Name [] nested\n"
                    "    Desc [xsi:nil=true] \n"
                    "    Count [] 0\n"
                    "    Flags [] 0\n"
                    "    Ratio [] 0\n"
                    "    Enabled [] false\n"
                    "    Token [EncrAlgo=hostxml-xor-1 xsi:nil=true] \n"
                    "    Value [VariantType=Nothing] \n"
                    "    Child [] \n"
                    "    Other [] \n"
                    "    Items [] \n"
                    "      Item [] x\n"
                    "  Other [] \n"
                    "  Items [] \n"
                    "    Item [] first\n"
                    "    Item [] \n"
                    "    Item [] third\n");
}

TEST(ElementMapRoute, LoadingGivesBackEveryMemberAndTheNestedObject)
{
    TempDir dir;
    CComPtr<IUnknown> original = fullRecord();
    std::filesystem::path file = dir.path("record.xml");
    ASSERT_EQ(hostxml::saveObjectFile(original, hostxml::Route::ElementMap, contextWith(0),
                                      file.u16string().c_str()),
              S_OK);

    // Loading uses a context of its own, so no id or object known from saving can help it.
    CComPtr<IUnknown> object = loaded(file, contextWith(0));
    TestRecord* record = TestRecord::of(object);
    ASSERT_NE(record, nullptr);
    const RecordFields& m = record->m;
    EXPECT_EQ(utf8(m.name), "Regions & <cities> \u00e9");
    EXPECT_FALSE(m.desc) << "a null string reads back as null";
    EXPECT_EQ(m.count, -42);
    EXPECT_EQ(m.flags, 4000000000u);
    // An exact comparison on purpose: the text 0.1 has to give back the same double.
    EXPECT_EQ(m.ratio, 0.1);
    EXPECT_EQ(m.enabled, VARIANT_TRUE);
    EXPECT_EQ(utf8(m.token), "s3cret token");
    ASSERT_EQ(m.value.vt, VT_R8);
    EXPECT_EQ(m.value.dblVal, 1.5);
    // The empty item must come back as an empty string. OnString would have stored "(null)" for a
    // null one.
    EXPECT_EQ(m.items, (std::vector<std::u16string>{u"first", u"", u"third"}));
    EXPECT_FALSE(m.other);
    // The root is told once that its load is complete.
    EXPECT_EQ(record->m_loadCompleted, 1);

    TestRecord* child = TestRecord::of(m.child);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(utf8(child->m.name), "nested");
    EXPECT_EQ(child->m.items, std::vector<std::u16string>{u"x"});
}

TEST(ElementMapRoute, SkipEmptyLeavesOutNullStringsAndObjectsButKeepsItems)
{
    TempDir dir;
    // With a null name, the strings Name, Desc and Token are all null and are left out, and so are
    // both objects. The numbers, the empty variant and the empty Items element remain.
    CComPtr<IUnknown> record = TestRecord::make(nullptr);
    std::string described = savedAndDescribed(record, contextWith(XSC_SKIP_EMPTY), dir);
    EXPECT_EQ(described, std::string(kRoot) + "  Count [] 0\n  Flags [] 0\n  Ratio [] 0\n  Enabled [] false\n"
                                              "  Value [VariantType=Nothing] \n  Items [] \n");
}

TEST(ElementMapRoute, SharedContentIsWrittenOnceAndReadAsOneObject)
{
    TempDir dir;
    CComPtr<IUnknown> record = TestRecord::make(u"root");
    // Two separate objects with equal fields, so only a comparison of content can join them.
    TestRecord::of(record)->m.child = TestRecord::make(u"same");
    TestRecord::of(record)->m.other = TestRecord::make(u"same");
    std::string described = savedAndDescribed(record, contextWith(XSC_SHARE_CONTENT | XSC_SKIP_EMPTY), dir);
    EXPECT_NE(described.find("  Child [xsi:type=TestRecord id=1 version=2] \n    Name [] same\n"),
              std::string::npos)
        << described;
    // Other has its own id 2, but content-id points to Child's 1. Items on the very next line
    // shows that nothing was written inside Other.
    EXPECT_NE(described.find("  Other [xsi:type=TestRecord id=2 content-id=1] \n  Items"), std::string::npos)
        << "equal content is a reference, with no content of its own: " << described;

    CComPtr<IUnknown> object = loaded(dir.path("record.xml"), contextWith(0));
    const RecordFields& m = TestRecord::of(object)->m;
    // Two objects were saved, but one comes back: both members point to the same record.
    EXPECT_EQ(TestRecord::of(m.child), TestRecord::of(m.other));
    EXPECT_EQ(utf8(TestRecord::of(m.child)->m.name), "same");
}

TEST(ElementMapRoute, TheSameObjectTwiceKeepsItsIdAndIsOneObjectWhenRead)
{
    TempDir dir;
    CComPtr<IUnknown> record = TestRecord::make(u"root");
    CComPtr<IUnknown> shared = TestRecord::make(u"shared");
    // Here both members hold one object, and the flags are 0, so it is the identity and not the
    // content that counts.
    TestRecord::of(record)->m.child = shared;
    TestRecord::of(record)->m.other = shared;
    std::string described = savedAndDescribed(record, contextWith(0), dir);
    // The second appearance repeats id 1 instead of taking 2.
    EXPECT_NE(described.find("  Other [xsi:type=TestRecord id=1 version=2]"), std::string::npos) << described;
    CComPtr<IUnknown> object = loaded(dir.path("record.xml"), contextWith(0));
    const RecordFields& m = TestRecord::of(object)->m;
    EXPECT_NE(m.child, nullptr);
    EXPECT_EQ(TestRecord::of(m.child), TestRecord::of(m.other));
}

TEST(ElementMapRoute, VersionOnChangeIsWrittenOnlyWhereItDiffers)
{
    TempDir dir;
    CComPtr<IUnknown> record = TestRecord::make(u"root");
    RecordFields& m = TestRecord::of(record)->m;
    m.child = TestRecord::make(u"same version");
    m.other = TestRecord::make(u"newer");
    // Child keeps the root's version 2 and so carries no version attribute; only Other, now at 3,
    // gets one.
    TestRecord::of(m.other)->m_version = u"3";
    std::string described =
        savedAndDescribed(record, contextWith(XSC_VERSION_ON_CHANGE | XSC_SKIP_EMPTY), dir);
    EXPECT_NE(described.find("version=2]"), std::string::npos) << described;
    EXPECT_NE(described.find("  Child [xsi:type=TestRecord id=1] "), std::string::npos) << described;
    EXPECT_NE(described.find("  Other [xsi:type=TestRecord id=2 version=3] "), std::string::npos)
        << described;
}

TEST(ElementMapRoute, TypedVariantsReadBackAsTheirTypes)
{
    struct Case
    {
        CComVariant value;
        // The type the value has after loading, which can be wider than the one saved.
        VARTYPE readAs;
    };
    CY money;
    money.int64 = 123456;                                               // 12.3456
    // The whole part counts days and the fraction is the time of day: 9:05:03 is 32703 seconds,
    // and 32703 / 86400 is about 0.3785.
    const DATE october24 = 40475.0 + (9 * 3600 + 5 * 60 + 3) / 86400.0; // 24 October 2010 09:05:03
    CComVariant date(october24, VT_DATE);
    // The float and the short come back as VT_R8 and VT_I4. 2.25 is exact in binary, so widening
    // it does not change the value.
    Case cases[] = {{CComVariant(7), VT_I4},
                    {CComVariant(u"text"), VT_BSTR},
                    {CComVariant(true), VT_BOOL},
                    {CComVariant(2.25f), VT_R8},
                    {CComVariant(money), VT_CY},
                    {date, VT_DATE},
                    {CComVariant(static_cast<short>(-3)), VT_I4}};
    for (Case& c : cases)
    {
        CComPtr<IUnknown> record = TestRecord::make(u"v");
        TestRecord::of(record)->m.value = c.value;
        CComBSTR xml;
        // Without a context no ids are written, which is enough for a record with no nested
        // objects.
        ASSERT_EQ(hostxml::saveObjectXml(record, hostxml::Route::ElementMap, nullptr, &xml), S_OK);
        CComPtr<IUnknown> object;
        ASSERT_EQ(hostxml::loadObjectXml(xml, hostxml::Route::ElementMap, contextWith(0), nullptr, &object),
                  S_OK);
        CComVariant& value = TestRecord::of(object)->m.value;
        EXPECT_EQ(value.vt, c.readAs) << utf8(xml);
        CComVariant expected;
        // The saved value is converted to the type expected back, so that VarCmp compares like
        // with like.
        expected.ChangeType(c.readAs, &c.value);
        EXPECT_EQ(VarCmp(&value, &expected, LOCALE_USER_DEFAULT, 0), VARCMP_EQ) << utf8(xml);
    }
}

TEST(ElementMapRoute, BrokenDocumentsFailWithAClearErrorAndNoObject)
{
    struct Case
    {
        const char* name;
        const char16_t* xml;
        HRESULT result;
    };
    // Each document fails at a different step: parsing, converting a number, finding the class,
    // decrypting the token, and resolving a content reference.
    const Case cases[] = {
        {"unclosed element", u"<TestRecord " XSI u"xsi:type=\"TestRecord\">\n<Name>x</Name>\n",
         XML_E_PARSE_FAILED},
        {"number that is no number",
         u"<TestRecord " XSI u"xsi:type=\"TestRecord\"><Count>abc</Count></TestRecord>", DISP_E_TYPEMISMATCH},
        {"unknown class", u"<Nope " XSI u"xsi:type=\"NoSuchClass\"><Name>x</Name></Nope>", CO_E_CLASSSTRING},
        {"token in an unknown encryption",
         u"<TestRecord " XSI u"xsi:type=\"TestRecord\"><Token EncrAlgo=\"other\">00</Token></TestRecord>",
         E_INVALIDARG},
        {"reference to content that is not there",
         u"<TestRecord"
         u" " XSI u"xsi:type=\"TestRecord\"><Child xsi:type=\"TestRecord\" id=\"2\" "
         u"content-id=\"9\"/></TestRecord>",
         E_INVALIDARG},
    };
    for (const Case& c : cases)
    {
        CComPtr<IUnknown> object;
        // A new context for each case keeps one failed load from affecting the next.
        EXPECT_EQ(hostxml::loadObjectXml(CComBSTR(c.xml), hostxml::Route::ElementMap, contextWith(0), nullptr,
                                         &object),
                  c.result)
            << c.name;
        // All but the "unknown class" document name a type the creator can make, and still no
        // half-loaded object may be handed out.
        EXPECT_FALSE(object) << c.name;
    }
}

TEST(ElementMapRoute, ParseErrorInformationNamesLineAndColumn)
{
    CComPtr<IUnknown> object;
    // The closing tag that does not match is on the second line.
    HRESULT hr = hostxml::loadObjectXml(CComBSTR(u"<TestRecord>\n  <Name>x</Nam>\n</TestRecord>"),
                                        hostxml::Route::ElementMap, contextWith(0), nullptr, &object);
    EXPECT_EQ(hr, XML_E_PARSE_FAILED);
    CComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    CComBSTR description;
    info->GetDescription(&description);
    EXPECT_EQ(utf8(description).rfind(" (2, ", 0), 0u) << utf8(description);
}

TEST(ElementMapRoute, UnknownElementsArePassedOverAndTheRestLoads)
{
    CComPtr<IUnknown> object;
    // GetElementType answers S_FALSE and SAXVT_NONE for Future. That must not end the load, since
    // Name comes after it.
    ASSERT_EQ(
        hostxml::loadObjectXml(CComBSTR(u"<TestRecord " XSI u"xsi:type=\"TestRecord\"><Future>1</Future>"
                                        u"<Name>kept</Name></TestRecord>"),
                               hostxml::Route::ElementMap, contextWith(0), nullptr, &object),
        S_OK);
    EXPECT_EQ(utf8(TestRecord::of(object)->m.name), "kept");
}

TEST(ElementMapRoute, AnObjectInsideItselfIsWrittenAsAReferenceAndReadAsItself)
{
    CComPtr<IUnknown> record = TestRecord::make(u"root");
    CComPtr<IUnknown> loop = TestRecord::make(u"loop");
    TestRecord::of(record)->m.child = loop;
    // loop is its own child, so writing it in full each time would never end.
    TestRecord::of(loop)->m.child = loop;
    CComBSTR xml;
    ASSERT_EQ(hostxml::saveObjectXml(record, hostxml::Route::ElementMap, contextWith(0), &xml), S_OK);
    // The inner appearance has only its type and id and no content, which is what stops the
    // recursion.
    EXPECT_NE(utf8(xml).find("<Child xsi:type=\"TestRecord\" id=\"1\"/>"), std::string::npos) << utf8(xml);
    CComPtr<IUnknown> object;
    ASSERT_EQ(hostxml::loadObjectXml(xml, hostxml::Route::ElementMap, contextWith(0), nullptr, &object), S_OK);
    TestRecord* inner = TestRecord::of(TestRecord::of(object)->m.child);
    ASSERT_NE(inner, nullptr);
    // On loading, the id must resolve to the record that is still being read.
    EXPECT_EQ(TestRecord::of(inner->m.child), inner);
    inner->m.child.Release(); // the cycle would otherwise keep both alive

    CComBSTR none;
    // With no context there are no ids to refer to, so the save must fail instead of recursing.
    EXPECT_EQ(hostxml::saveObjectXml(record, hostxml::Route::ElementMap, nullptr, &none), E_UNEXPECTED)
        << "without ids a cycle cannot be written";
    // This replaces the self-reference with a cycle through the root: record, loop and record
    // again. The nested loop has an id but the root has none, so even a context does not help.
    TestRecord::of(loop)->m.child = record;
    EXPECT_EQ(hostxml::saveObjectXml(record, hostxml::Route::ElementMap, contextWith(0), &none), E_UNEXPECTED)
        << "the root has no id to refer to";
    // Breaks the cycle, without which the two records would keep each other alive after the test.
    TestRecord::of(loop)->m.child.Release();
}
