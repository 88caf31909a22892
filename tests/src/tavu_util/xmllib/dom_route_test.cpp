// The DOM route end to end: objects saved into documents and created again from their text, with
// the saved text read by minidom; and documents that are wrong in every way the route can meet.
#include "fixture.h"

#include "tavu_util/lib/scrambler.h"
#include "com/activation.h"
#include "win/codepage.h"

#include <regex>
#include <string>

using namespace _xml_util;

namespace
{
// Names are matched as describeWithMinidom prints them, with the namespace in braces after the
// element name. An element without a namespace shows {None} there instead, as in the typed values
// test.
const std::string kNs = "{urn:lumetra-reports:schemas:report}";

// The check is an EXPECT because gtest's ASSERT macros return void and cannot be used in a
// function with a result. If creation fails, the test goes on with whatever the pointer holds.
CComPtr<ISPersistXml> newRecord()
{
    CComPtr<ISPersistXml> record;
    EXPECT_EQ(DomRecord::create(IID_ISPersistXml, reinterpret_cast<void**>(&record)), S_OK);
    return record;
}

// Gives nearly every member a value that can be told from the others after a round trip. Two are
// left alone on purpose of the checks: nullText stays a null string and typed[5] stays VT_EMPTY,
// and the tests rely on both. The typed slots 0 to 7 appear in the text as Int, Real, Text, Flag,
// When, None, NullValue and Thing.
CComPtr<ISPersistXml> fullRecord()
{
    CComPtr<ISPersistXml> record = newRecord();
    DomRecord* r = DomRecord::of(record);
    r->name = u"Région <1> & co";
    r->empty = u"";
    r->secret = u"pässwörd";
    r->count = -42;
    r->small = -7;
    r->tiny = 'x';
    r->ratio = 1.5;
    r->enabled = true;
    // These go in as VT_I2 and VT_R4 but come back as VT_I4 and VT_R8, since the format only says
    // Integer and Double. 2.25 is exact in binary, so the widened value still compares equal.
    r->typed[0] = static_cast<short>(7);
    r->typed[1] = 2.25f;
    r->typed[2] = u"text";
    r->typed[3] = true;
    SYSTEMTIME when{};
    when.wYear = 2010;
    when.wMonth = 10;
    when.wDay = 24;
    when.wHour = 9;
    // Hour, minute and second have one digit each, which shows that the format does not pad them:
    // the time is expected as 9:5:3.0.
    when.wMinute = 5;
    when.wSecond = 3;
    DOUBLE date = 0;
    SystemTimeToVariantTime(&when, &date);
    // The type and the value are set by hand, because assigning the DOUBLE itself would make the
    // variant a VT_R8 and lose that it is a date.
    r->typed[4].vt = VT_DATE;
    r->typed[4].date = date;
    r->typed[6].vt = VT_NULL;
    r->child = newRecord();
    DomRecord::of(r->child)->name = u"inner";
    CComPtr<ISPersistXml> thing = newRecord();
    DomRecord::of(thing)->name = u"thing";
    // The cast makes the variant a VT_UNKNOWN. The variant takes a reference of its own, so the
    // object outlives the local pointer.
    r->typed[7] = static_cast<IUnknown*>(thing.p);
    return record;
}

// The result of the call is not looked at: a failed save arrives as a _com_error, which ends a
// test that does not expect it. Tests that do expect one go through saveFailure.
CComBSTR save(ISPersistXml* record, IUnknown* context)
{
    CComBSTR xml;
    SaveObjectToXmlString(record, context, &xml);
    return xml;
}

// A failed load throws a _com_error out of here, while a null result means that the text was read
// but named no object. Callers that compare identity must pass the same sharing flag as the save
// did.
CComPtr<ISPersistXml> load(BSTR xml, ULONG flags = 0)
{
    CComPtr<IXmlSerializeContext> context = testContext(flags);
    CComPtr<ISPersistXml> object;
    CreateObjectFromXmlString(xml, nullptr, context, &object);
    return object;
}

// The HRESULT a load of xml fails with (and no object), or S_OK and whether an object came.
HRESULT loadFailure(const std::u16string& xml, bool* created = nullptr)
{
    // Declared outside the try block so that the handler can still see it and check that nothing
    // was handed out before the failure.
    CComPtr<ISPersistXml> object;
    try
    {
        CComPtr<IXmlSerializeContext> context = testContext(0);
        CreateObjectFromXmlString(CComBSTR(xml.c_str()), nullptr, context, &object);
    }
    catch (const _com_error& e)
    {
        EXPECT_EQ(object, nullptr) << "a failed load handed out an object";
        return e.Error();
    }
    // Written only on success. After a failure the caller's flag keeps its old value, so it means
    // something only together with S_OK.
    if (created)
        *created = object != nullptr;
    return S_OK;
}

// Wraps body in a root element that has the format's namespace, a type and a version. The body is
// pasted in as markup without escaping, so it must be well-formed by itself unless the test wants
// a parse failure. It may use the xsi prefix, which the root declares.
std::u16string document(const std::u16string& body, const std::u16string& type = u"DomRecord")
{
    return u"<DomRecord xmlns=\"urn:lumetra-reports:schemas:report\" "
           u"xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"" +
           type + u"\" version=\"2\">" + body + u"</DomRecord>";
}
} // namespace

TEST(DomRoute, SavedTextHasTheVocabularyOfTheFormat)
{
    CComPtr<IXmlSerializeContext> context = testContext(0);
    const CComBSTR xml = save(fullRecord(), context);
    const std::string lines = describeWithMinidom(xml);
    const std::string text = utf8(xml);
    // Adds the whole description of the document to the message of any check that fails below.
    SCOPED_TRACE(lines);

    EXPECT_EQ(text.find("<?xml"), std::string::npos) << "no declaration";
    // Each entry is one line of the description: two spaces per level, the name, the namespace,
    // the attributes in brackets, then the text. An empty text still leaves the space before the
    // line end. Some values change their look: the char 'x' is written as its code 120, and a true
    // in a variant is -1 (VARIANT_TRUE) while a plain bool member is written as true.
    const std::string expected[] = {
        "DomRecord " + kNs +
            " [xmlns=urn:lumetra-reports:schemas:report xmlns:xsi=http://www.w3.org/2001/XMLSchema-instance "
            "xmlns:xsd=http://www.w3.org/2001/XMLSchema xsi:type=DomRecord version=2] \n",
        "  Name " + kNs + " [] Région <1> & co\n",
        "  NullText " + kNs + " [xsi:nil=true] \n",
        "  Empty " + kNs + " [] \n",
        "  Count " + kNs + " [] -42\n",
        "  Small " + kNs + " [] -7\n",
        "  Tiny " + kNs + " [] 120\n",
        "  Ratio " + kNs + " [] 1.5\n",
        "  Enabled " + kNs + " [] true\n",
        "  Int " + kNs + " [VariantType=Integer] 7\n",
        "  Real " + kNs + " [VariantType=Double] 2.25\n",
        "  Text " + kNs + " [VariantType=String] text\n",
        "  Flag " + kNs + " [VariantType=Boolean] -1\n",
        "  When " + kNs + " [xsi:type=dateTime] 2010-10-24T9:5:3.0\n",
        "  None " + kNs + " [VariantType=Nothing] \n",
        "  NullValue " + kNs + " [VariantType=Null] \n",
    };
    // Each line is searched for on its own, so a missing one is named in the failure, but the
    // order of the elements is not checked here.
    for (const std::string& line : expected)
        EXPECT_NE(lines.find(line), std::string::npos) << line;
    // The id is matched as any positive number, since its value is up to the context. The Name
    // line is indented by four spaces, which places it inside Thing and not beside it.
    EXPECT_TRUE(std::regex_search(lines, std::regex("  Thing \\{[^}]*\\} \\[VariantType=Object xsi:type=DomRecord "
                                                    "id=[1-9][0-9]* version=2\\] \n    Name \\{[^}]*\\} \\[\\] thing")))
        << "an object value carries its type, its id and its own content";
    EXPECT_TRUE(std::regex_search(lines, std::regex("  Child \\{[^}]*\\} \\[xsi:type=DomRecord id=[1-9][0-9]* "
                                                    "version=2\\] \n    Name \\{[^}]*\\} \\[\\] inner")));

    // The secret is the scrambled UTF-8 bytes of the text, and nothing of it is readable.
    const std::string plain = "pässwörd";
    // The capacity goes in as the size of the buffer and comes back as the length written, so the
    // resize below cuts off the unused zeros before the text is compared.
    std::string scrambled(64, '\0');
    UINT capacity = static_cast<UINT>(scrambled.size());
    ASSERT_TRUE(scrambleToText(reinterpret_cast<const BYTE*>(plain.data()), static_cast<UINT>(plain.size()),
                               scrambled.data(), &capacity));
    scrambled.resize(capacity);
    // Comparing with a separate call works only because scrambling the same bytes gives the same
    // text each time. A scrambler that added anything random would break this check.
    EXPECT_NE(lines.find("  Secret " + kNs + " [EncrAlgo=KK3-LiyhbkpSkmmvnhlWM] " + scrambled + "\n"), std::string::npos);
    // The current form begins with this mark. The fallback test further down feeds the reader
    // armour without it, which is taken for the older form.
    EXPECT_EQ(scrambled[0], 'z');
    EXPECT_EQ(text.find("pässwörd"), std::string::npos);
}

TEST(DomRoute, EveryValueTypeRoundTrips)
{
    const CComBSTR xml = save(fullRecord(), testContext(0));
    CComPtr<ISPersistXml> object = load(xml);
    DomRecord* r = DomRecord::of(object);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->loads, 1);
    EXPECT_EQ(utf8(r->name), "Région <1> & co");
    // Null and empty strings must stay apart: NullText carries xsi:nil and gives a null pointer,
    // while Empty has no such mark and gives an allocated string of length 0.
    EXPECT_EQ(r->nullText.m_str, nullptr) << "xsi:nil reads as a null string";
    ASSERT_NE(r->empty.m_str, nullptr);
    EXPECT_EQ(r->empty.Length(), 0u);
    EXPECT_EQ(utf8(r->secret), "pässwörd");
    EXPECT_EQ(r->count, -42);
    EXPECT_EQ(r->small, -7);
    EXPECT_EQ(r->tiny, 'x');
    EXPECT_EQ(r->ratio, 1.5);
    EXPECT_TRUE(r->enabled);
    // The variant types are those the names in the text stand for, not those that were saved: the
    // short 7 is now a VT_I4 and the float 2.25 a VT_R8.
    EXPECT_EQ(r->typed[0].vt, VT_I4);
    EXPECT_EQ(r->typed[0].lVal, 7);
    EXPECT_EQ(r->typed[1].vt, VT_R8);
    EXPECT_EQ(r->typed[1].dblVal, 2.25);
    EXPECT_EQ(r->typed[2].vt, VT_BSTR);
    EXPECT_EQ(utf8(r->typed[2].bstrVal), "text");
    EXPECT_EQ(r->typed[3].vt, VT_BOOL);
    EXPECT_EQ(r->typed[3].boolVal, VARIANT_TRUE);
    ASSERT_EQ(r->typed[4].vt, VT_DATE);
    SYSTEMTIME when{};
    VariantTimeToSystemTime(r->typed[4].date, &when);
    EXPECT_EQ(when.wYear, 2010);
    EXPECT_EQ(when.wMonth, 10);
    EXPECT_EQ(when.wDay, 24);
    EXPECT_EQ(when.wHour, 9);
    EXPECT_EQ(when.wMinute, 5);
    EXPECT_EQ(when.wSecond, 3);
    EXPECT_EQ(r->typed[5].vt, VT_EMPTY);
    EXPECT_EQ(r->typed[6].vt, VT_NULL);
    // The type is asserted before punkVal is read, because the members of a VARIANT share their
    // storage and the pointer is valid only for this type.
    ASSERT_EQ(r->typed[7].vt, VT_UNKNOWN);
    ASSERT_NE(DomRecord::of(r->typed[7].punkVal), nullptr);
    EXPECT_EQ(utf8(DomRecord::of(r->typed[7].punkVal)->name), "thing");
    ASSERT_NE(DomRecord::of(r->child), nullptr);
    EXPECT_EQ(utf8(DomRecord::of(r->child)->name), "inner");
}

TEST(DomRoute, SkippedEmptiesAreAbsentAndReadAsEmpty)
{
    CComPtr<ISPersistXml> record = newRecord();
    const CComBSTR xml = save(record, testContext(XSC_SKIP_EMPTY));
    const std::string lines = describeWithMinidom(xml);
    EXPECT_EQ(lines.find("  Name "), std::string::npos) << lines;
    EXPECT_EQ(lines.find("  Child "), std::string::npos) << lines;
    EXPECT_EQ(lines.find("  Secret "), std::string::npos) << lines;

    CComPtr<ISPersistXml> object = load(xml);
    DomRecord* r = DomRecord::of(object);
    ASSERT_NE(r, nullptr);
    // Length is 0 for a null string as well as for an empty one, so this accepts either. The
    // secret below is held to the stricter rule and must be null.
    EXPECT_EQ(r->name.Length(), 0u);
    EXPECT_EQ(r->child, nullptr);
    EXPECT_EQ(r->secret.m_str, nullptr);

    // Without the flag a null object is an empty element, and reads back as null.
    const std::string full = describeWithMinidom(save(record, testContext(0)));
    EXPECT_NE(full.find("  Child " + kNs + " [] \n"), std::string::npos) << full;
    EXPECT_NE(full.find("  Secret " + kNs + " [EncrAlgo=KK3-LiyhbkpSkmmvnhlWM] \n"), std::string::npos) << full;
    CComPtr<ISPersistXml> again = load(save(record, testContext(0)));
    EXPECT_EQ(DomRecord::of(again)->child, nullptr);
}

TEST(DomRoute, VersionWrittenOnlyWhereItChanges)
{
    CComPtr<ISPersistXml> record = newRecord();
    DomRecord::of(record)->child = newRecord();
    const std::string lines = describeWithMinidom(save(record, testContext(XSC_VERSION_ON_CHANGE)));
    // The root has no element above it to take a version from, so it always states its own. The
    // child has the same version 2, and its attribute list must therefore end right after the id.
    EXPECT_NE(lines.find("xsi:type=DomRecord version=2]"), std::string::npos) << lines;
    EXPECT_TRUE(std::regex_search(lines, std::regex("  Child \\{[^}]*\\} \\[xsi:type=DomRecord id=[0-9]+\\] \n")))
        << lines;
}

TEST(DomRoute, OneObjectTwiceIsReadAsOne)
{
    CComPtr<ISPersistXml> record = newRecord();
    CComPtr<ISPersistXml> shared = newRecord();
    DomRecord::of(shared)->name = u"shared";
    // The same object is reachable by two paths, once through a variant and once through a typed
    // member, so both ways of writing objects have to agree on its id.
    DomRecord::of(record)->typed[7] = static_cast<IUnknown*>(shared.p);
    DomRecord::of(record)->child = shared;
    const CComBSTR xml = save(record, testContext(0));
    const std::string lines = describeWithMinidom(xml);
    std::smatch first, second;
    ASSERT_TRUE(std::regex_search(lines, first, std::regex("  Thing \\{[^}]*\\} \\[VariantType=Object xsi:type=DomRecord "
                                                           "id=([0-9]+) ")))
        << lines;
    ASSERT_TRUE(std::regex_search(lines, second, std::regex("  Child \\{[^}]*\\} \\[xsi:type=DomRecord id=([0-9]+) ")))
        << lines;
    // The captured groups are the two id numbers. Equal numbers are what lets the load below join
    // the elements again.
    EXPECT_EQ(first[1], second[1]);

    CComPtr<ISPersistXml> object = load(xml);
    DomRecord* r = DomRecord::of(object);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->typed[7].vt, VT_UNKNOWN);
    // Both sides go through DomRecord::of, because the variant holds an IUnknown pointer and the
    // member an ISPersistXml pointer. The comparison is between the objects behind them.
    EXPECT_EQ(DomRecord::of(r->typed[7].punkVal), DomRecord::of(r->child)) << "one object, not two";
    // A count of 2 would mean that the second element was read into the object again instead of
    // just being looked up.
    EXPECT_EQ(DomRecord::of(r->child)->loads, 1);
}

namespace
{
// The host's context object seen through an interface of its own other than the context's: only
// QueryInterface may be called on it.
class ContextHolder : public IUnknown
{
public:
    explicit ContextHolder(IXmlSerializeContext* context) : m_context(context) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        // Hands out the real context's own interface, so the caller works on that object from here
        // on and the holder takes no further part.
        if (riid == IID_IXmlSerializeContext)
            return m_context->QueryInterface(riid, object);
        *object = nullptr;
        if (riid != IID_IUnknown)
            return E_NOINTERFACE;
        *object = static_cast<IUnknown*>(this);
        // Reached only for IUnknown, where the pointer handed out is the holder's own and has to
        // be counted as such.
        AddRef();
        return S_OK;
    }
    // The counts are kept but Release never deletes, since the tests create the holder on the
    // stack. It must therefore outlive the call it is passed to.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_refs; }

private:
    // Holds its own reference, so the context lives as long as the holder does.
    CComPtr<IXmlSerializeContext> m_context;
    ULONG m_refs = 1;
};
} // namespace

TEST(DomRoute, IdentityGoesThroughTheContextInterface)
{
    CComPtr<ISPersistXml> record = newRecord();
    CComPtr<ISPersistXml> shared = newRecord();
    DomRecord::of(record)->typed[7] = static_cast<IUnknown*>(shared.p);
    DomRecord::of(record)->child = shared;
    ContextHolder saving(testContext(0));
    const CComBSTR xml = save(record, &saving);
    // Without an id in the text the identity check after the load would have nothing to test, so
    // the test stops here if the save did not reach the context.
    ASSERT_NE(utf8(xml).find(" id=\""), std::string::npos) << utf8(xml);

    ContextHolder loading(testContext(0));
    CComPtr<ISPersistXml> object;
    // Called directly, because load would make a plain context instead of using the holder.
    CreateObjectFromXmlString(xml, nullptr, &loading, &object);
    DomRecord* r = DomRecord::of(object);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->typed[7].vt, VT_UNKNOWN);
    EXPECT_EQ(DomRecord::of(r->typed[7].punkVal), DomRecord::of(r->child)) << "found by its id";
}

// Unlike the test of one object used twice, the two objects here are distinct and only equal in
// content. With XSC_SHARE_CONTENT the second is written with an id of its own and a content-id
// that names the first: if Thing has id 1, Child may have id 2 and must have content-id 1.
TEST(DomRoute, EqualContentIsWrittenOnceAndReadAsOne)
{
    CComPtr<ISPersistXml> record = newRecord();
    CComPtr<ISPersistXml> first = newRecord(), second = newRecord();
    DomRecord::of(first)->name = u"same";
    DomRecord::of(second)->name = u"same";
    DomRecord::of(record)->typed[7] = static_cast<IUnknown*>(first.p);
    DomRecord::of(record)->child = second;
    const CComBSTR xml = save(record, testContext(XSC_SHARE_CONTENT));
    const std::string lines = describeWithMinidom(xml);
    std::smatch thing, child;
    ASSERT_TRUE(std::regex_search(lines, thing, std::regex("  Thing \\{[^}]*\\} \\[VariantType=Object xsi:type=DomRecord "
                                                           "id=([0-9]+) version=2\\] \n    Name \\{[^}]*\\} \\[\\] same")))
        << lines;
    ASSERT_TRUE(std::regex_search(lines, child, std::regex("  Child \\{[^}]*\\} \\[xsi:type=DomRecord id=[0-9]+ "
                                                           "content-id=([0-9]+)\\] \n$")))
        << "a reference has no content of its own\n" << lines;
    EXPECT_EQ(thing[1], child[1]);

    CComPtr<ISPersistXml> object = load(xml, XSC_SHARE_CONTENT);
    DomRecord* r = DomRecord::of(object);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->typed[7].vt, VT_UNKNOWN);
    // Two objects were saved and one comes back, so with this flag equal content does not keep
    // separate identities across a round trip.
    EXPECT_EQ(DomRecord::of(r->typed[7].punkVal), DomRecord::of(r->child));
    EXPECT_EQ(DomRecord::of(r->child)->loads, 1) << "the referenced object is not loaded again";
    EXPECT_EQ(utf8(DomRecord::of(r->child)->name), "same");
}

TEST(DomRoute, MalformedDocumentsFailWithoutAnObject)
{
    struct Case { std::u16string xml; const char* why; };
    // The rows fail at different stages: in the parser, when a class is created from its type
    // name, or when an attribute or a text is converted. The string beside each is printed if that
    // row wrongly loads.
    const Case cases[] = {
        {document(u"<Count>abc</Count>"), "a number that is text"},
        {document(u"<Int VariantType=\"Integer\">abc</Int>"), "a typed value of the wrong type"},
        {document(u"<Int VariantType=\"Long\">1</Int>"), "a type name the format does not have"},
        {document(u"<When xsi:type=\"dateTime\">not a date</When>"), "a date that is no date"},
        {document(u"", u"NoSuchClass"), "an unknown class"},
        {document(u"<Child xsi:type=\"NoSuchClass\"/>"), "an unknown class inside"},
        {document(u"", u"MapRecord"), "a class that is not persistable on this route"},
        {document(u"<Child xsi:type=\"DomRecord\" id=\"x\"/>"), "an id that is no number"},
        {u"<DomRecord xsi:type=\"DomRecord\"><Name>x</DomRecord>", "not well-formed"},
    };
    // Any failing HRESULT will do, as the code differs by stage. loadFailure itself checks that no
    // object came out.
    for (const Case& c : cases)
        EXPECT_TRUE(FAILED(loadFailure(c.xml))) << c.why;

    // Missing members are not an error: they read as empty values.
    bool created = false;
    EXPECT_EQ(loadFailure(document(u""), &created), S_OK);
    EXPECT_TRUE(created);
    // This root has neither a namespace nor a type. The flag is true from the call before, so the
    // false checked next must come from this load.
    EXPECT_EQ(loadFailure(u"<DomRecord/>", &created), S_OK);
    EXPECT_FALSE(created) << "xsi:type missing: no object, no error";
}

TEST(DomRoute, EncryptedTextsFallBackThroughTheOlderForms)
{
    // The unmarked armour of the older version.
    const std::string plain = "older";
    // The copy only gives the output buffer its size, since the scrambled form has one byte for
    // each byte of the input. The content is overwritten by the call below.
    std::string scrambled = plain;
    xorScramble(reinterpret_cast<const BYTE*>(plain.data()), static_cast<UINT>(plain.size()),
                reinterpret_cast<BYTE*>(scrambled.data()), tavu::kScramblerVersionOlder);
    // Zeros left at the end would do no harm, because the armour is passed on through c_str and
    // ends at the first of them.
    std::string armour(armoredLength(static_cast<UINT>(plain.size())), '\0');
    UINT capacity = static_cast<UINT>(armour.size());
    ASSERT_TRUE(armorBytes(reinterpret_cast<const BYTE*>(scrambled.data()), static_cast<UINT>(scrambled.size()),
                           armour.data(), &capacity));
    CComPtr<ISPersistXml> object =
        load(CComBSTR(document(u"<Secret EncrAlgo=\"KK3-LiyhbkpSkmmvnhlWM\">" + win::fromUtf8(armour.c_str()) +
                               u"</Secret>")
                          .c_str()));
    EXPECT_EQ(utf8(DomRecord::of(object)->secret), "older");

    // A one-character secret of the raw older form is a value, not nothing: the byte the character
    // unscrambles to, in the ANSI code page.
    const char raw = 'q';
    char plainByte = raw;
    // The expected value is computed with the same unscrambling step, so the test does not depend
    // on which character comes out, only that the reader finds the same one.
    xorUnscramble(reinterpret_cast<const BYTE*>(&raw), 1, reinterpret_cast<BYTE*>(&plainByte),
                  tavu::kScramblerVersionOlder);
    // One element more than the length of 3 passed to the conversion, so the last one stays zero
    // and the array can be used as a terminated string.
    OLECHAR expected[4] = {};
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, &plainByte, 1, expected, 3), 1);
    CComPtr<ISPersistXml> legacy =
        load(CComBSTR(document(u"<Secret EncrAlgo=\"KK3-LiyhbkpSkmmvnhlWM\">q</Secret>").c_str()));
    ASSERT_NE(DomRecord::of(legacy), nullptr);
    ASSERT_NE(DomRecord::of(legacy)->secret.m_str, nullptr) << "the one-byte secret was dropped";
    EXPECT_EQ(std::u16string(DomRecord::of(legacy)->secret.m_str), std::u16string(expected));

    // Not armour, or a broken current form: read as raw scrambled bytes, a value and no crash.
    for (const char16_t* text : {u"not armour", u"z0003QBF", u"z", u"zzzzzzzz", u"0001\u00e9"})
    {
        // Each text is placed under the same algorithm name as a good secret, so only its content
        // can tell the reader which form it has.
        const std::u16string xml = document(u"<Secret EncrAlgo=\"KK3-LiyhbkpSkmmvnhlWM\">" + std::u16string(text) +
                                            u"</Secret>");
        CComPtr<ISPersistXml> read = load(CComBSTR(xml.c_str()));
        ASSERT_NE(DomRecord::of(read), nullptr) << utf8(CComBSTR(text));
        EXPECT_NE(DomRecord::of(read)->secret.m_str, nullptr) << utf8(CComBSTR(text));
    }
}

TEST(DomRoute, TypedValuesOfEveryKindThroughTheSavedText)
{
    // The text serves as input, as expected element content and as expected result after the load.
    // The restored type can differ from the saved one: every integer row comes back as VT_I4, so
    // its value must fit there, as 3000000 from VT_UI4 does.
    struct Case { VARTYPE vt; const char16_t* text; const char* typeName; VARTYPE restored; };
    const Case cases[] = {
        {VT_I1, u"-5", "Integer", VT_I4},         {VT_UI1, u"200", "Integer", VT_I4},
        {VT_I2, u"-300", "Integer", VT_I4},       {VT_UI2, u"60000", "Integer", VT_I4},
        {VT_I4, u"-70000", "Integer", VT_I4},     {VT_UI4, u"3000000", "Integer", VT_I4},
        {VT_R4, u"2.5", "Double", VT_R8},         {VT_R8, u"-0.125", "Double", VT_R8},
        {VT_CY, u"12.3456", "Currency", VT_CY},   {VT_DECIMAL, u"1234567.891", "Decimal", VT_DECIMAL},
        {VT_BSTR, u"a < b", "String", VT_BSTR},   {VT_BOOL, u"0", "Boolean", VT_BOOL},
    };
    CComPtr<IXMLDOMDocument> doc;
    CreateXmlDocument(&doc);
    CComPtr<IXMLDOMElement> root;
    ASSERT_EQ(doc->createElement(CComBSTR(u"r"), &root), S_OK);
    ASSERT_EQ(doc->putref_documentElement(root), S_OK);
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        // The same fixed locale is used here and when converting back, so the decimal point in a
        // text such as 12.3456 does not depend on the settings of the machine.
        CComVariant text(cases[i].text), value;
        ASSERT_EQ(VariantChangeTypeEx(&value, &text, 2057, 0, cases[i].vt), S_OK) << i;
        const std::u16string name = u"v" + win::fromUtf8(std::to_string(i).c_str());
        WriteTypedVariantElement(root, name.c_str(), value, nullptr);
    }
    CComBSTR xml;
    ASSERT_EQ(doc->get_xml(&xml), S_OK);
    const std::string lines = describeWithMinidom(xml);
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        // The elements come from createElement, which gives them no namespace, hence {None}. The
        // line for the first row is "  v0 {None} [VariantType=Integer] -5".
        const std::string expected = "  v" + std::to_string(i) + " {None} [VariantType=" + cases[i].typeName + "] " +
                                     utf8(CComBSTR(cases[i].text)) + "\n";
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << lines;
    }

    CComPtr<IXMLDOMDocument> reread;
    CreateXmlDocument(&reread);
    VARIANT_BOOL parsed = VARIANT_FALSE;
    // The outcome of the parse is reported in the flag, so both it and the HRESULT are checked
    // before the root is used.
    ASSERT_EQ(reread->loadXML(xml, &parsed), S_OK);
    ASSERT_EQ(parsed, VARIANT_TRUE);
    CComPtr<IXMLDOMElement> readRoot;
    reread->get_documentElement(&readRoot);
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const std::u16string name = u"v" + win::fromUtf8(std::to_string(i).c_str());
        CComVariant value;
        ReadTypedVariantElement(readRoot, name.c_str(), &value, nullptr, nullptr);
        EXPECT_EQ(value.vt, cases[i].restored) << i;
        CComVariant text;
        // Turning the value back into text lets one comparison serve all rows whatever their type:
        // 200 saved as VT_UI1 is read as a VT_I4 and still gives "200". A Boolean gives a number
        // too, here "0".
        ASSERT_EQ(VariantChangeTypeEx(&text, &value, 2057, 0, VT_BSTR), S_OK) << i;
        EXPECT_EQ(utf8(text.bstrVal), utf8(CComBSTR(cases[i].text))) << i;
    }
}

TEST(DomRoute, ParseErrorNamesItsPlace)
{
    CComPtr<ISPersistXml> record = newRecord();
    try
    {
        // The element b is still open when the end tag of a arrives on the second line.
        LoadObjectFromXmlString(record, nullptr, CComBSTR(u"<a>\n<b></a>"));
        FAIL() << "a malformed text loaded";
    }
    catch (const _com_error& e)
    {
        EXPECT_TRUE(FAILED(e.Error()));
        EXPECT_EQ(utf8(e.Source()), "msxmldom");
        // The description starts with a space and then gives the place as two numbers in
        // parentheses, followed by a message that must not be empty.
        EXPECT_TRUE(std::regex_search(utf8(e.Description()), std::regex("^ \\([0-9]+, [0-9]+\\): .+")))
            << utf8(e.Description());
    }
    // The text is parsed as a whole before the record sees any of it, so a malformed one leaves
    // the record untouched.
    EXPECT_EQ(DomRecord::of(record)->loads, 0);
}

TEST(DomRoute, ParseErrorWithoutCode)
{
    CComPtr<IXMLDOMDocument> document;
    CreateXmlDocument(&document);
    CComPtr<IXMLDOMParseError> parseError;
    ASSERT_EQ(document->get_parseError(&parseError), S_OK);
    // An arbitrary start value that shows whether the call wrote to it. A call that stored the
    // parse error's code would leave 0 here.
    HRESULT code = 12345;
    IErrorInfo* info = nullptr;
    EXPECT_EQ(ParseErrorToErrorInfo(parseError, &code, &info), S_OK);
    EXPECT_EQ(code, 12345) << "nothing written for a parse error of code 0";
    EXPECT_EQ(info, nullptr);
    try
    {
        // Both outcomes pass: returning quietly, or throwing E_FAIL. What must not happen is an
        // exception that carries the parse error's own code, since 0 is S_OK and a handler would
        // take it for success.
        CheckParseError(document);
    }
    catch (const _com_error& e)
    {
        EXPECT_EQ(e.Error(), E_FAIL) << "a failure is never raised as a success code";
    }
}

TEST(DomRoute, DocumentVersionIsRemembered)
{
    CComPtr<IXMLDOMDocument> first, second;
    // Both documents are created before the globals are read, so the checks hold even when this
    // test runs alone. The globals are shared by the whole process and earlier tests may have set
    // them already.
    CreateDOMDocument(&first);
    CreateFreeThreadedDocument(&second);
    EXPECT_EQ(g_nDomDocumentVersion.load(), 4);
    EXPECT_EQ(g_nFreeThreadedDocumentVersion.load(), 4);
    CComPtr<IXMLDOMProcessingInstruction> declaration;
    CreateXmlDeclaration(first, &declaration);
    CComBSTR target;
    declaration->get_nodeName(&target);
    EXPECT_EQ(utf8(target), "xml");
}

TEST(DomRoute, ObjectsNestedAsDeepAsTheParserAllowsLoad)
{
    std::u16string body;
    // The root that document adds comes on top, so the elements are 999 deep. Each level is an
    // object loaded inside the load of its parent, so the stack has to hold out as well as the
    // parser.
    const int levels = 998;
    for (int i = 0; i < levels; ++i)
        body += u"<Child xsi:type=\"DomRecord\">";
    for (int i = 0; i < levels; ++i)
        body += u"</Child>";
    bool created = false;
    EXPECT_EQ(loadFailure(document(body), &created), S_OK);
    EXPECT_TRUE(created);
}

TEST(DomRoute, SharedContentNotReadInThisLoadIsMadeFromTheType)
{
    // No element here has the id 9 that content-id points to. The reader must then create the
    // child from its xsi:type and read the content found in the element itself.
    CComPtr<ISPersistXml> object =
        load(CComBSTR(document(u"<Child xsi:type=\"DomRecord\" id=\"3\" content-id=\"9\"><Name>own</Name></Child>")
                          .c_str()),
             XSC_SHARE_CONTENT);
    DomRecord* r = DomRecord::of(object);
    ASSERT_NE(r, nullptr);
    DomRecord* child = DomRecord::of(r->child);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(utf8(child->name), "own");
    EXPECT_EQ(child->loads, 1);
}

namespace
{
// The counterpart of loadFailure for saving: it turns the exception into its HRESULT and drops the
// text of a save that succeeds.
HRESULT saveFailure(ISPersistXml* record, IUnknown* context)
{
    try
    {
        save(record, context);
    }
    catch (const _com_error& e)
    {
        return e.Error();
    }
    return S_OK;
}
} // namespace

// An object that holds itself is saved as a reference to its id and reads back holding itself; a
// cycle that cannot be written so fails the save instead of exhausting the stack.
TEST(DomRoute, AnObjectInsideItselfIsWrittenAsAReference)
{
    // The inner element repeats the id of the one around it, which is still being read at that
    // point. It can resolve to that object only if the object is known by its id before its
    // members are loaded.
    CComPtr<ISPersistXml> object =
        load(CComBSTR(document(u"<Child xsi:type=\"DomRecord\" id=\"1\"><Child xsi:type=\"DomRecord\" id=\"1\"/></Child>")
                          .c_str()));
    ASSERT_NE(DomRecord::of(object), nullptr);
    CComPtr<ISPersistXml> inner = DomRecord::of(object)->child;
    ASSERT_NE(DomRecord::of(inner), nullptr);
    EXPECT_EQ(DomRecord::of(DomRecord::of(inner)->child), DomRecord::of(inner)) << "loaded as its own child";

    const CComBSTR xml = save(object, testContext(0));
    const std::string lines = describeWithMinidom(xml);
    // Four spaces place this Child inside the first one. It has an id but no version and no
    // content, which is what ends the recursion of the save.
    EXPECT_TRUE(std::regex_search(lines, std::regex("\n    Child \\{[^}]*\\} \\[xsi:type=DomRecord id=[0-9]+\\] \n$")))
        << "the inner one is a reference without content\n" << lines;
    CComPtr<ISPersistXml> again = load(xml);
    ASSERT_NE(DomRecord::of(again), nullptr);
    CComPtr<ISPersistXml> againInner = DomRecord::of(again)->child;
    ASSERT_NE(DomRecord::of(againInner), nullptr);
    EXPECT_EQ(DomRecord::of(DomRecord::of(againInner)->child), DomRecord::of(againInner));

    EXPECT_EQ(saveFailure(object, nullptr), E_UNEXPECTED) << "without a context there is no id to refer to";
    CComPtr<ISPersistXml> root = newRecord();
    // The root is written without an id attribute, so even with a context an element further down
    // has nothing to name it by.
    DomRecord::of(root)->child = root;
    EXPECT_EQ(saveFailure(root, testContext(0)), E_UNEXPECTED) << "the root has no id to refer to";

    // Each of these objects holds a reference to itself, so its count would never reach zero when
    // the local pointers go. Releasing the child member breaks the cycle and lets them be freed.
    for (ISPersistXml* cyclic : {inner.p, againInner.p, root.p})
        DomRecord::of(cyclic)->child.Release();
}

TEST(DomRoute, AStringMemberTheDocumentCannotHoldFailsTheSave)
{
    CComPtr<ISPersistXml> record = newRecord();
    // XML 1.0 does not allow this control character, not even as a character reference, so there
    // is no way to escape it. The save has to fail rather than produce a text that no parser would
    // read back.
    DomRecord::of(record)->name = u"bell\u0007";
    EXPECT_EQ(saveFailure(record, testContext(0)), XML_E_UNWRITABLE_TEXT);
}
