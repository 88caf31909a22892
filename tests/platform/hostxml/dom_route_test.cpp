// The DOM route: the host saves an object into the root element of a new document with the
// namespace declarations and "xsi:type", and loads a document's root into an object it creates from
// that type.
#include "persist_fixture.h"

TEST(DomRoute, SavedRootCarriesTheNamespacesAndTypeBeforeWhatTheObjectWrites)
{
    TempDir dir;
    CComPtr<IUnknown> record = TestRecord::make(u"top");
    // The nested record is written by TestRecord's own DOM Save, not by the host, so both levels
    // are covered.
    TestRecord::of(record)->m.child = TestRecord::make(u"inner");
    std::filesystem::path file = dir.path("dom.xml");
    ASSERT_EQ(hostxml::saveObjectFile(record, hostxml::Route::Dom, nullptr, file.u16string().c_str()), S_OK);
    // The root's version comes last because the host sets its attributes before it calls the
    // object's Save, which adds version. Only Name and Child appear, as the DOM Save writes no
    // other field.
    EXPECT_EQ(describeWithMinidom(file),
              "TestRecord [xmlns=urn:lumetra-reports:schemas:report "
              "xmlns:xsi=http://www.w3.org/2001/XMLSchema-instance "
              "xmlns:xsd=http://www.w3.org/2001/XMLSchema xsi:type=TestRecord version=2] \n"
              "  Name [] top\n"
              "  Child [xsi:type=TestRecord version=2] \n"
              "    Name [] inner\n");

    CComPtr<IUnknown> object;
    // No target is given, so the object has to come from xsi:type by way of the creator in the
    // context.
    ASSERT_EQ(hostxml::loadObjectFile(file.u16string().c_str(), hostxml::Route::Dom, contextWith(0), nullptr,
                                      &object),
              S_OK);
    TestRecord* loaded = TestRecord::of(object);
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded, TestRecord::of(record));
    EXPECT_EQ(utf8(loaded->m.name), "top");
    ASSERT_NE(TestRecord::of(loaded->m.child), nullptr);
    EXPECT_EQ(utf8(TestRecord::of(loaded->m.child)->m.name), "inner");
}

TEST(DomRoute, LoadingIntoAGivenObjectUsesThatObject)
{
    CComPtr<IUnknown> target = TestRecord::make(u"before");
    CComPtr<IUnknown> object;
    // The document has no xsi:type and there is no context, so this load can work only through the
    // target.
    ASSERT_EQ(hostxml::loadObjectXml(CComBSTR(u"<TestRecord><Name>after</Name></TestRecord>"),
                                     hostxml::Route::Dom, nullptr, target, &object),
              S_OK);
    EXPECT_EQ(TestRecord::of(object), TestRecord::of(target));
    EXPECT_EQ(utf8(TestRecord::of(target)->m.name), "after");
}

TEST(DomRoute, RootWithoutTypeCreatesNothing)
{
    CComPtr<IUnknown> object;
    // S_FALSE passes a SUCCEEDED test, so a caller must also check that there is an object.
    EXPECT_EQ(hostxml::loadObjectXml(CComBSTR(u"<Anything/>"), hostxml::Route::Dom, contextWith(0), nullptr,
                                     &object),
              S_FALSE);
    EXPECT_FALSE(object);
}
