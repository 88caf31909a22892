// The persistence templates of the data sources over a small persisted class of the test's own: the
// element lookup, the host's events, the element-map save and the DOM route's dispatch.
#include "lovds/persistxmlimpl.h"

#include "tavu_util/xmllib/xmlutil.h"

#include "atl/object.h"
#include "hostxml/host.h"
#include "win/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The class reports this name and sampleContext registers its factory under the same one, so a
// saved object can be created again on loading.
constexpr const char16_t* kSampleType = u"PersistSample";

struct InnerMembers
{
    CComBSTR inner;
};

// The persisted fields sit in a struct of their own because the element map stores offsets into
// it. PersistSample inherits it and names it as PersistedMembers, so both must refer to the same
// struct.
struct SampleMembers
{
    CComBSTR Name;
    CComBSTR Desc;
    CComPtr<ISPersistXml> Field;
    CComBSTR Token;
    InnerMembers nested;
};

// Offsets here count from the start of InnerMembers, not SampleMembers. The row with a null name
// ends the loop in innerChain.
const SAXElementMapEntry kInnerMap[] = {
    {u"Inner", KT_PERSISTED_MEMBER(InnerMembers, inner), -1, &_sax_util::g_bstrSerializer, nullptr, nullptr,
     nullptr},
    {nullptr, 0, 0, -1, nullptr, nullptr, nullptr, nullptr},
};

// Lookup function for the nested table: a null name returns the table's start, an exact name its
// row, and anything else null. The offset is zero because the nested struct's own position is
// given by the row in kSampleMap that links here.
const SAXElementMapEntry* innerChain(LPCOLESTR name, ULONG* offset)
{
    *offset = 0;
    if (!name)
        return kInnerMap;
    for (const SAXElementMapEntry* e = kInnerMap; e->name; ++e)
        if (std::u16string_view(e->name) == name)
            return e;
    return nullptr;
}

// A null name ends the table only if the row has no chain function either; the row with innerChain
// links in the nested struct's table, and rows after it are still found. "Ignored" has no
// serializer, so its text is accepted but never reaches Desc, although its offset points there.
const SAXElementMapEntry kSampleMap[] = {
    {u"Name", KT_PERSISTED_MEMBER(SampleMembers, Name), -1, &_sax_util::g_bstrSerializer, nullptr, nullptr, nullptr},
    {u"Desc", KT_PERSISTED_MEMBER(SampleMembers, Desc), -1, &_sax_util::g_bstrSerializer, nullptr, nullptr, nullptr},
    {u"Field", KT_PERSISTED_MEMBER(SampleMembers, Field), -1, &_sax_util::g_objectSerializer, &IID_ISPersistXml,
     nullptr, nullptr},
    {u"Token", KT_PERSISTED_MEMBER(SampleMembers, Token), -1, &_sax_util::g_encryptedBSTRSerializer, nullptr,
     nullptr, nullptr},
    {nullptr, static_cast<ULONG>(offsetof(SampleMembers, nested)), 0, -1, nullptr, nullptr, nullptr, &innerChain},
    {u"Params/Param/[Key,Value]", 0, 0, -1, nullptr, nullptr, nullptr, nullptr},
    {u"Ignored", KT_PERSISTED_MEMBER(SampleMembers, Desc), -1, nullptr, nullptr, nullptr, nullptr},
    {nullptr, 0, 0, -1, nullptr, nullptr, nullptr, nullptr},
};

// One class serves both persistence routes: the element map describes its fields for one, and
// serializeElements reads and writes them for the DOM route. The template bases take the derived
// class as argument and use its static members, so the names declared here have to stay as they
// are. A field that both routes should keep needs a map row as well as a read and a write below.
class ATL_NO_VTABLE PersistSample : public CComObjectRootEx<CComMultiThreadModel>,
                                    public SampleMembers,
                                    public IKTSAXEventHandlerImpl<PersistSample>,
                                    public CSAXElementMapImpl<PersistSample>,
                                    public IKTXmlSerializeImpl<PersistSample>,
                                    public ISXmlSerializableImpl<PersistSample>
{
public:
    using PersistedMembers = SampleMembers;
    static constexpr const char16_t* persistClassName = kSampleType;
    static constexpr const char16_t* persistVersion = u"2";

    BEGIN_COM_MAP(PersistSample)
        COM_INTERFACE_ENTRY(IKTSAXEventHandler)
        COM_INTERFACE_ENTRY(IKTXmlSerialize)
        COM_INTERFACE_ENTRY(ISPersistXml)
    END_COM_MAP()

    static const SAXElementMapEntry* GetElementMap() { return kSampleMap; }
    // Passes on the COM map's entries, from which GetInterfaces builds its list; a test below
    // relies on the handler coming first and ISPersistXml third.
    static const ATL::_ATL_INTMAP_ENTRY* GetInterfaceList() { return _GetEntries(); }

    static HRESULT create(REFIID riid, void** object)
    {
        CComObject<PersistSample>* sample = nullptr;
        HRESULT hr = CComObject<PersistSample>::CreateInstance(&sample);
        if (FAILED(hr))
            return hr;
        // CreateInstance returns an object with a reference count of zero. This temporary
        // reference keeps it alive during the query; after the Release, success leaves just the
        // caller's reference and failure destroys the object.
        sample->AddRef();
        hr = sample->QueryInterface(riid, object);
        sample->Release();
        return hr;
    }
    // Returns a borrowed pointer: the temporary smart pointer releases its reference at the end of
    // the statement, so the caller must keep the object alive by other means. The downcast is
    // unchecked, so the object must really be a PersistSample. Null, or an object without
    // ISPersistXml, gives null.
    static PersistSample* of(IUnknown* object) { return static_cast<PersistSample*>(static_cast<ISPersistXml*>(
                                                     CComQIPtr<ISPersistXml>(object).p)); }

    virtual void serializeElements(IXMLDOMElement* element, bool load, IUnknown* context)
    {
        if (load)
        {
            _xml_util::ReadStringElement(element, u"Name", &Name.m_str);
            _xml_util::ReadStringElement(element, u"Desc", &Desc.m_str);
            // Taking the address of a CComPtr does not release what it holds, so the old object
            // has to go first or its reference would leak.
            Field.Release();
            _xml_util::ReadObjectElement(element, u"Field", &Field, nullptr, context);
            _xml_util::ReadEncryptedStringElementInPlace(element, u"Token", &Token.m_str);
            return;
        }
        _xml_util::SetVersionAttribute(element, context, persistVersion);
        _xml_util::WriteStringElement(element, u"Name", &Name.m_str, context);
        _xml_util::WriteStringElement(element, u"Desc", &Desc.m_str, context);
        _xml_util::WriteObjectElement(element, u"Field", Field, context);
        _xml_util::WriteEncryptedStringElement(element, u"Token", Token, context);
    }
};

// Prints null as "(null)", so a failed comparison shows null and empty apart. The BSTR's stored
// length is used, which keeps embedded nulls.
std::string utf8(BSTR text) { return text ? win::toUtf8(std::u16string_view(text, SysStringLen(text))) : "(null)"; }

CComPtr<IXmlSerializeContext> sampleContext()
{
    CComPtr<IVELObjectCreator> creator;
    // Maps the type name to the factory, which lets a load create the outer sample and the one
    // nested in Field.
    hostxml::createObjectCreator({{kSampleType, &PersistSample::create}}, &creator);
    CComPtr<IXmlSerializeContext> context;
    hostxml::createSerializeContext(0, creator, &context);
    return context;
}

CComPtr<ISPersistXml> newSample()
{
    CComPtr<ISPersistXml> sample;
    EXPECT_EQ(PersistSample::create(IID_ISPersistXml, reinterpret_cast<void**>(&sample)), S_OK);
    return sample;
}

TEST(ElementMapLookup, NamesPathsAndChains)
{
    struct Case { const char16_t* element; const char16_t* entry; };
    // A plain name also covers paths below it, so "Name/Sub" finds Name, but "NameX" does not, as
    // no slash follows the match. The bracketed row accepts Key or Value as its last step and is
    // also found by its leading part "Params"; "Other" is in neither list nor path.
    const Case cases[] = {
        {u"Name", u"Name"},     {u"Name/Sub", u"Name"},    {u"Nam", nullptr},
        {u"NameX", nullptr},    {u"Inner", u"Inner"},      {u"Params/Param/Key", u"Params/Param/[Key,Value]"},
        {u"Params/Param/Value", u"Params/Param/[Key,Value]"}, {u"Params/Param/Other", nullptr},
        {u"Params", u"Params/Param/[Key,Value]"}, {u"", nullptr},
    };
    for (const Case& c : cases)
    {
        // Starts at a value no row expects, so a lookup that fails to write the offset is noticed.
        ULONG offset = 99;
        const SAXElementMapEntry* entry = PersistSample::findElement(c.element, &offset);
        const std::string element = win::toUtf8(c.element);
        if (!c.entry)
        {
            EXPECT_EQ(entry, nullptr) << element;
            continue;
        }
        ASSERT_NE(entry, nullptr) << element;
        EXPECT_EQ(std::u16string(entry->name), c.entry) << element;
        // Only Inner comes through the chain, so only there is the nested struct's position
        // reported, to be added to the row's own offset. Rows of the main table give 0.
        EXPECT_EQ(offset, std::u16string_view(c.element) == u"Inner" ? offsetof(SampleMembers, nested) : 0u)
            << element;
    }
    ULONG offset = 5;
    EXPECT_EQ(PersistSample::findElement(nullptr, &offset), nullptr);
    EXPECT_EQ(offset, 0u);
}

TEST(ElementMapEvents, TypesValuesAndClearing)
{
    CComPtr<ISPersistXml> object = newSample();
    CComQIPtr<IKTSAXEventHandler> events(object);
    // A borrowed pointer that looks straight into the members; object holds the reference that
    // keeps it valid.
    PersistSample* sample = PersistSample::of(object);

    struct TypeCase { const char16_t* name; HRESULT hr; ULONG type; };
    // The type follows the row's serializer: 3 for plain strings, including the chained Inner, 2
    // for objects and 9 for encrypted strings. An unknown name is S_FALSE rather than an error,
    // and still overwrites the 77 with 0.
    const TypeCase types[] = {{u"Name", S_OK, 3}, {u"Field", S_OK, 2}, {u"Token", S_OK, 9},
                              {u"Missing", S_FALSE, 0}, {u"Inner", S_OK, 3}};
    for (const TypeCase& c : types)
    {
        ULONG type = 77;
        EXPECT_EQ(events->GetElementType(c.name, nullptr, &type), c.hr) << win::toUtf8(c.name);
        EXPECT_EQ(type, c.type) << win::toUtf8(c.name);
    }
    EXPECT_EQ(events->GetElementType(u"Name", nullptr, nullptr), E_POINTER);

    EXPECT_EQ(events->OnString(CComBSTR(u"Name"), CComBSTR(u"Cities")), S_OK);
    // Reaches the nested field only if the chain's offset and the inner row's offset are added
    // together.
    EXPECT_EQ(events->OnString(CComBSTR(u"Inner"), CComBSTR(u"deep")), S_OK);
    EXPECT_EQ(utf8(sample->Name), "Cities");
    EXPECT_EQ(utf8(sample->nested.inner), "deep");
    // Field is a known name, but its serializer takes objects, so text is refused just as for an
    // unknown name.
    EXPECT_EQ(events->OnString(CComBSTR(u"Field"), CComBSTR(u"text")), E_UNEXPECTED);
    EXPECT_EQ(events->OnString(CComBSTR(u"Missing"), CComBSTR(u"text")), E_UNEXPECTED);
    EXPECT_EQ(events->OnString(CComBSTR(u"Ignored"), CComBSTR(u"dropped")), S_OK);
    EXPECT_EQ(sample->Desc.m_str, nullptr);

    // An object without the record's interface fails with the query's error.
    CComPtr<IXmlSerializeContext> notPersistable = sampleContext();
    EXPECT_EQ(events->OnObject(CComBSTR(u"Field"), notPersistable), E_NOINTERFACE);

    // The object itself: its members are cleared by their serializers, which leave strings alone.
    ULONG type = 0;
    // The empty name stands for the object as a whole here, although findElement returns no row
    // for it.
    EXPECT_EQ(events->GetElementType(u"", nullptr, &type), S_OK);
    EXPECT_EQ(type, 2u);
    EXPECT_EQ(utf8(sample->Name), "Cities");
}

TEST(ElementMapRoutes, BothRoutesLoadWhatTheySaved)
{
    for (hostxml::Route route : {hostxml::Route::ElementMap, hostxml::Route::Dom})
    {
        CComPtr<ISPersistXml> object = newSample();
        PersistSample* sample = PersistSample::of(object);
        sample->Name = u"Regions";
        sample->Token = u"secret-token";
        sample->Field = newSample();
        // The child gets a name of its own, so the check after loading proves that the nested
        // object's content travelled too, not just that some object was created.
        PersistSample::of(sample->Field)->Name = u"child";

        CComBSTR xml;
        ASSERT_EQ(hostxml::saveObjectXml(object, route, sampleContext(), &xml), S_OK);
        // The token must not appear in readable form in the saved XML, whichever route wrote it;
        // the later comparison shows that it can still be recovered.
        EXPECT_EQ(utf8(xml).find("secret-token"), std::string::npos) << utf8(xml);

        CComPtr<IUnknown> loaded;
        // Loading uses a fresh context, so nothing can carry over from the save except the XML
        // itself.
        ASSERT_EQ(hostxml::loadObjectXml(xml, route, sampleContext(), nullptr, &loaded), S_OK) << utf8(xml);
        PersistSample* copy = PersistSample::of(loaded);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(utf8(copy->Name), "Regions");
        EXPECT_EQ(utf8(copy->Token), "secret-token");
        ASSERT_NE(copy->Field.p, nullptr);
        EXPECT_EQ(utf8(PersistSample::of(copy->Field)->Name), "child");
    }
}

TEST(ElementMapRoutes, ClassNameVersionAndInterfaces)
{
    CComPtr<ISPersistXml> object = newSample();
    CComQIPtr<IKTXmlSerialize> serialize(object);
    CComBSTR name, version;
    EXPECT_EQ(serialize->GetClassName(&name), S_OK);
    EXPECT_EQ(utf8(name), "PersistSample");
    EXPECT_EQ(serialize->GetVersion(&version), S_OK);
    EXPECT_EQ(utf8(version), "2");
    EXPECT_EQ(serialize->GetVersion(nullptr), E_POINTER);
    EXPECT_EQ(serialize->Save(nullptr, nullptr), E_INVALIDARG);

    ULONG count = 0;
    IID* iids = nullptr;
    ASSERT_EQ(object->GetInterfaces(&count, &iids), S_OK);
    // Stops the test on a wrong count, because the checks below index up to the third entry.
    ASSERT_EQ(count, 3u);
    EXPECT_TRUE(IsEqualIID(iids[0], IID_IKTSAXEventHandler));
    EXPECT_TRUE(IsEqualIID(iids[2], IID_ISPersistXml));
    // The array was allocated for the caller, who frees it; the IIDs in it are plain values, so
    // one call is enough.
    CoTaskMemFree(iids);
}

} // namespace
