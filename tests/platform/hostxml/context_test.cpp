// The serialization context: ids, objects read under ids, shared content, the version and the flags.
#include "persist_fixture.h"

TEST(SerializeContext, IdsAreGivenOnFirstSightAndStayTheSame)
{
    CComPtr<IXmlSerializeContext> context = contextWith(0);
    CComPtr<IUnknown> a = TestRecord::make(u"a"), b = TestRecord::make(u"b");
    LONG idA = 0, idB = 0, again = 0;
    EXPECT_EQ(context->GetObjectId(a, &idA), S_OK);
    EXPECT_EQ(context->GetObjectId(b, &idB), S_OK);
    // The same object is asked for through a second interface pointer, which need not have the
    // same address as the first.
    CComPtr<IKTXmlSerialize> viaOtherInterface;
    a->QueryInterface(IID_IKTXmlSerialize, reinterpret_cast<void**>(&viaOtherInterface));
    EXPECT_EQ(context->GetObjectId(viaOtherInterface, &again), S_OK);
    EXPECT_EQ(idA, 1);
    EXPECT_EQ(idB, 2);
    EXPECT_EQ(again, idA) << "an object is known by its identity, whichever interface is passed";

    // Reset forgets the ids and restarts the numbering: b had 2 and, now seen first, gets 1.
    EXPECT_EQ(context->Reset(), S_OK);
    EXPECT_EQ(context->GetObjectId(b, &idB), S_OK);
    EXPECT_EQ(idB, 1);
}

TEST(SerializeContext, ObjectsAndContentsAreFoundUnderTheirIds)
{
    CComPtr<IXmlSerializeContext> context = contextWith(0);
    CComPtr<IUnknown> a = TestRecord::make(u"a");
    CComPtr<IUnknown> found;
    // An unknown id is S_FALSE, a success code, so a caller has to look at the pointer or compare
    // with S_OK.
    EXPECT_EQ(context->FindObject(3, &found), S_FALSE);
    EXPECT_FALSE(found);
    EXPECT_EQ(context->RegisterObject(3, a), S_OK);
    EXPECT_EQ(context->FindObject(3, &found), S_OK);
    EXPECT_EQ(found.p, a.p);

    // equal is a separate object with the same fields as a, so it can match only by content, not
    // by identity.
    CComPtr<IUnknown> equal = TestRecord::make(u"a"), different = TestRecord::make(u"b");
    // Files the content of a under id 3, which is what equal is then given.
    EXPECT_EQ(context->RegisterContent(3, a), S_OK);
    LONG contentId = -1;
    EXPECT_EQ(context->GetContentId(equal, &contentId), S_OK);
    EXPECT_EQ(contentId, 3);
    // A miss also overwrites the output: contentId goes from 3 to 0, so no old id is left behind.
    EXPECT_EQ(context->GetContentId(different, &contentId), S_FALSE);
    EXPECT_EQ(contentId, 0);
    EXPECT_EQ(context->GetContentId(a, &contentId), S_FALSE) << "an object is not shared content of itself";
}

TEST(SerializeContext, VersionFlagsAndCreatorAreKept)
{
    CComPtr<IXmlSerializeContext> context;
    // No creator is passed here, which is why GetObjectCreator gives S_FALSE at the end.
    ASSERT_EQ(hostxml::createSerializeContext(XSC_SKIP_EMPTY | XSC_VERSION_ON_CHANGE, nullptr, &context),
              S_OK);
    ULONG flags = 0;
    EXPECT_EQ(context->GetFlags(&flags), S_OK);
    EXPECT_EQ(flags, XSC_SKIP_EMPTY | XSC_VERSION_ON_CHANGE);
    CComBSTR version;
    // Until SetVersion is called there is no version: the result is S_FALSE and the string stays
    // null.
    EXPECT_EQ(context->GetVersion(&version), S_FALSE);
    EXPECT_FALSE(version);
    EXPECT_EQ(context->SetVersion(CComBSTR(u"2")), S_OK);
    EXPECT_EQ(context->GetVersion(&version), S_OK);
    EXPECT_EQ(utf8(version), "2");
    CComPtr<IVELObjectCreator> creator;
    EXPECT_EQ(context->GetObjectCreator(&creator), S_FALSE);
}

TEST(ObjectCreator, KnownTypesAreMadeAndOthersAreNotAvailable)
{
    CComPtr<IVELObjectCreator> creator;
    // The creator works from a table of type names and factory functions; this one holds a single
    // entry.
    ASSERT_EQ(hostxml::createObjectCreator({{kTestRecordType, &TestRecord::create}}, &creator), S_OK);
    CComPtr<IUnknown> object;
    EXPECT_EQ(creator->CreateObject(kTestRecordType, u"2", IID_IKTSAXEventHandler,
                                    reinterpret_cast<void**>(&object)),
              S_OK);
    EXPECT_TRUE(object);
    CComPtr<IUnknown> none;
    // A type outside the table fails with CLASS_E_CLASSNOTAVAILABLE and leaves the output null.
    EXPECT_EQ(creator->CreateObject(u"Other", u"2", IID_IUnknown, reinterpret_cast<void**>(&none)),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_FALSE(none);
}
