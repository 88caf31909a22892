// The serializers one call at a time, against a writer that records what it is asked to write.
#include "fixture.h"

#include <string>
#include <vector>

using namespace _sax_util;

namespace
{
// Turns a write call into one line of text, such as "Long Small -2", that a test can compare.
// Context and flag arguments are not recorded.
class ATL_NO_VTABLE RecordingWriter : public CComObjectRootEx<CComMultiThreadModel>, public ISAXElementWriter
{
public:
    BEGIN_COM_MAP(RecordingWriter)
        COM_INTERFACE_ENTRY(ISAXElementWriter)
    END_COM_MAP()

    std::vector<std::string> calls;
    HRESULT answer = S_OK;

    STDMETHOD(Reserved3)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved4)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved5)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved6)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved7)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved8)() override { return E_NOTIMPL; }
    STDMETHOD(StartElement)(LPCOLESTR name, IXmlSerializeContext*, void*) override { return note("Start", name, ""); }
    STDMETHOD(EndElement)(LPCOLESTR name, IXmlSerializeContext*) override { return note("End", name, ""); }
    STDMETHOD(WriteObject)(LPCOLESTR name, IKTXmlSerialize* object, IXmlSerializeContext*, void*) override
    {
        return note("Object", name, object ? "object" : "null");
    }
    STDMETHOD(WriteString)(LPCOLESTR name, BSTR value, IXmlSerializeContext*, void*) override
    {
        return note("String", name, utf8(value));
    }
    STDMETHOD(WriteLong)(LPCOLESTR name, LONG value, IXmlSerializeContext*, void*) override
    {
        return note("Long", name, std::to_string(value));
    }
    STDMETHOD(WriteULong)(LPCOLESTR name, ULONG value, IXmlSerializeContext*, void*) override
    {
        return note("ULong", name, std::to_string(value));
    }
    STDMETHOD(WriteDouble)(LPCOLESTR name, DOUBLE value, IXmlSerializeContext*, void*) override
    {
        return note("Double", name, std::to_string(value));
    }
    STDMETHOD(WriteBool)(LPCOLESTR name, VARIANT_BOOL value, IXmlSerializeContext*, void*) override
    {
        return note("Bool", name, std::to_string(value));
    }
    STDMETHOD(WriteVariant)(LPCOLESTR name, const VARIANT* value, IXmlSerializeContext*, void*) override
    {
        return note("Variant", name, std::to_string(value->vt));
    }
    STDMETHOD(WriteEncryptedString)(LPCOLESTR name, BSTR value, IXmlSerializeContext*, void*) override
    {
        return note("Encrypted", name, utf8(value));
    }
    STDMETHOD(WriteStringItem)(LPCOLESTR name, BSTR value, VARIANT_BOOL, IXmlSerializeContext*, void*) override
    {
        return note("StringItem", name, utf8(value));
    }
    STDMETHOD(WriteObjectItem)(LPCOLESTR name, IKTXmlSerialize* object, VARIANT_BOOL, IXmlSerializeContext*,
                               void*) override
    {
        return note("ObjectItem", name, object ? "object" : "null");
    }

private:
    // Records before answering, so a call the writer refuses is still in calls. An empty value
    // leaves out the separating blank: an element start gives "Start List", and an empty string
    // looks the same as no value.
    HRESULT note(const char* what, LPCOLESTR name, const std::string& value)
    {
        calls.push_back(std::string(what) + " " + utf8(CComBSTR(name)) + (value.empty() ? "" : " " + value));
        return answer;
    }
};

// The reference in ptr keeps the object alive, since CreateInstance hands it out with a count of
// 0. The raw pointer gives tests calls and answer, which the interface does not expose.
struct Writer
{
    CComObject<RecordingWriter>* object = nullptr;
    CComPtr<ISAXElementWriter> ptr;
    Writer()
    {
        CComObject<RecordingWriter>::CreateInstance(&object);
        ptr = object;
    }
    std::vector<std::string>& calls() { return object->calls; }
};

// The serializers report failure by throwing _com_error. This turns it into its HRESULT for
// comparison, with S_OK when nothing was thrown; another kind of exception passes through.
HRESULT errorOf(auto&& call)
{
    try
    {
        call();
        return S_OK;
    }
    catch (const _com_error& e)
    {
        return e.Error();
    }
}

// An object that gives IKTXmlSerialize when asked. It is held as IUnknown, so the serializer has
// to do the asking.
CComPtr<IUnknown> mapRecord()
{
    CComPtr<IUnknown> object;
    MapRecord::create(IID_IUnknown, reinterpret_cast<void**>(&object));
    return object;
}

CComPtr<IUnknown> plainObject()
{
    CComPtr<IUnknown> object;
    DomRecord::create(IID_IUnknown, reinterpret_cast<void**>(&object));
    return object;
}

using Calls = std::vector<std::string>;
} // namespace

TEST(ScalarSerializers, WriteOneCallWithTheMember)
{
    Writer w;
    CComBSTR nullText;
    g_bstrSerializer.Serialize(u"Name", &nullText, sizeof nullText, nullptr, w.ptr, nullptr, nullptr);
    CComBSTR token(u"secret");
    g_encryptedBSTRSerializer.Serialize(u"Token", &token, sizeof token, nullptr, w.ptr, nullptr, nullptr);
    // The 2 is turned into a truth value, not passed on: the writer gets VARIANT_TRUE, which is
    // -1.
    uint32_t flag = 2;
    g_boolSerializer.Serialize(u"Flag", &flag, 4, nullptr, w.ptr, nullptr, nullptr);
    // Signed types go through WriteLong and unsigned ones through WriteULong: -2 in one byte stays
    // -2, and 65535 in two bytes does not become -1.
    char small = -2;
    g_charSerializer.Serialize(u"Small", &small, 1, nullptr, w.ptr, nullptr, nullptr);
    unsigned short wide = 65535;
    g_ushortSerializer.Serialize(u"Wide", &wide, 2, nullptr, w.ptr, nullptr, nullptr);
    // An object without the interface is still written, with a null pointer; the object map
    // further down leaves such an entry out instead.
    CComPtr<IUnknown> notSerializable = plainObject();
    g_objectSerializer.Serialize(u"Child", &notSerializable.p, sizeof(IUnknown*), nullptr, w.ptr, nullptr, nullptr);
    CComPtr<IUnknown> serializable = mapRecord();
    g_objectSerializer.Serialize(u"Child", &serializable.p, sizeof(IUnknown*), nullptr, w.ptr, nullptr, nullptr);
    EXPECT_EQ(w.calls(), (Calls{"String Name (null)", "Encrypted Token secret", "Bool Flag -1", "Long Small -2",
                                "ULong Wide 65535", "Object Child null", "Object Child object"}));

    // The writer's own failure code must come out of the thrown error unchanged.
    w.object->answer = E_ACCESSDENIED;
    EXPECT_EQ(errorOf([&] { g_bstrSerializer.Serialize(u"Name", &token, sizeof token, nullptr, w.ptr, nullptr, nullptr); }),
              E_ACCESSDENIED);
}

TEST(ScalarSerializers, ChecksOfTheEntryRaiseUnexpected)
{
    Writer w;
    // Members are passed as an untyped address and a size, so the size is what shows a wrong
    // entry. Four bytes is not a short, and it is refused both when writing and when storing.
    int32_t four = 0;
    EXPECT_EQ(errorOf([&] { g_shortSerializer.Serialize(u"S", &four, 4, nullptr, w.ptr, nullptr, nullptr); }), E_UNEXPECTED);
    const LONG seven = 7;
    EXPECT_EQ(errorOf([&] { g_shortSerializer.SetValue(u"S", u"S", &four, 4, nullptr, &seven, SAXVT_LONG, nullptr); }),
              E_UNEXPECTED);
    CComBSTR text;
    EXPECT_EQ(errorOf([&] { g_bstrSerializer.SetValue(u"N", u"N", &text, sizeof text, nullptr, u"x", 9, nullptr); }),
              E_UNEXPECTED);
    EXPECT_EQ(errorOf([&] { g_bstrSerializer.Serialize(u"N", nullptr, sizeof text, nullptr, w.ptr, nullptr, nullptr); }),
              E_UNEXPECTED);
    IUnknown* member = nullptr;
    // The value is null as well, so the missing IID is refused even with nothing to query. With an
    // IID, a null value is accepted and clears the member.
    EXPECT_EQ(errorOf([&] { g_objectSerializer.SetValue(u"C", u"C", &member, sizeof member, nullptr, nullptr, SAXVT_OBJECT,
                                                        nullptr); }),
              E_UNEXPECTED)
        << "an object member needs the IID it must hold";
    EXPECT_EQ(w.calls().size(), 0u);
}

TEST(ScalarSerializers, SetValueStoresTheIncomingValue)
{
    unsigned char byte = 0;
    // 300 does not fit a byte: the low eight bits are stored, 300 - 256 = 44, without an error.
    // The type is checked, though: the same number as SAXVT_LONG is refused.
    const ULONG big = 300;
    g_ucharSerializer.SetValue(u"B", u"B", &byte, 1, nullptr, &big, SAXVT_ULONG, nullptr);
    EXPECT_EQ(byte, 44);
    const LONG signedBig = 300;
    EXPECT_EQ(errorOf([&] { g_ucharSerializer.SetValue(u"B", u"B", &byte, 1, nullptr, &signedBig, SAXVT_LONG, nullptr); }),
              E_UNEXPECTED);

    // VARIANT_TRUE is -1, with all its bits set. Both plain members end up as 255, so the value is
    // cut to one byte and widened without sign: four bytes hold 0x000000FF, not 1 or 0xFFFFFFFF.
    const VARIANT_BOOL yes = VARIANT_TRUE;
    uint8_t oneByte = 0;
    uint32_t fourBytes = 0;
    VARIANT_BOOL vbool = VARIANT_FALSE;
    g_boolSerializer.SetValue(u"F", u"F", &oneByte, 1, nullptr, &yes, SAXVT_BOOL, nullptr);
    g_boolSerializer.SetValue(u"F", u"F", &fourBytes, 4, nullptr, &yes, SAXVT_BOOL, nullptr);
    g_vboolSerializer.SetValue(u"F", u"F", &vbool, 2, nullptr, &yes, SAXVT_BOOL, nullptr);
    EXPECT_EQ(oneByte, 0xFF);
    EXPECT_EQ(fourBytes, 255u);
    EXPECT_EQ(vbool, VARIANT_TRUE);

    // Starts with text, so the checks show a replacement. The encrypted serializer accepts an
    // ordinary SAXVT_STRING, although it names SAXVT_ENCRYPTED_STRING as its element type.
    CComBSTR text(u"old");
    g_encryptedBSTRSerializer.SetValue(u"T", u"T", &text, sizeof text, nullptr, u"new", SAXVT_STRING, nullptr);
    EXPECT_EQ(utf8(text), "new");
    g_bstrSerializer.SetValue(u"T", u"T", &text, sizeof text, nullptr, nullptr, SAXVT_STRING, nullptr);
    EXPECT_EQ(text.m_str, nullptr);
    ULONG type = 0;
    g_encryptedBSTRSerializer.GetElementType(u"T", u"T", nullptr, &text, sizeof text, nullptr, &type);
    EXPECT_EQ(type, SAXVT_ENCRYPTED_STRING);

    // Holds a string first, so the type has to change. A null object gives VT_EMPTY, not a
    // VT_UNKNOWN with a null pointer.
    CComVariant variant(u"x");
    CComPtr<IUnknown> object = plainObject();
    g_variantSerializer.SetValue(u"V", u"V", &variant, sizeof(VARIANT), nullptr, object.p, SAXVT_OBJECT, nullptr);
    EXPECT_EQ(variant.vt, VT_UNKNOWN);
    g_variantSerializer.SetValue(u"V", u"V", &variant, sizeof(VARIANT), nullptr, nullptr, SAXVT_OBJECT, nullptr);
    EXPECT_EQ(variant.vt, VT_EMPTY);

    CComPtr<IUnknown> member = mapRecord();
    g_objectSerializer.SetValue(u"C", u"C", &member.p, sizeof(IUnknown*), nullptr, nullptr, SAXVT_OBJECT, &IID_IUnknown);
    EXPECT_EQ(member, nullptr) << "a null object releases the former one";
    // The last argument is the IID the incoming object is queried for. This object lacks it, so
    // the query's error comes out and the member, cleared by the call before, stays null.
    EXPECT_EQ(errorOf([&] { g_objectSerializer.SetValue(u"C", u"C", &member.p, sizeof(IUnknown*), nullptr, object.p,
                                                        SAXVT_OBJECT, &IID_IKTXmlSerialize); }),
              E_NOINTERFACE);
    EXPECT_EQ(member, nullptr);
}

TEST(ContainerSerializers, VectorsWriteItemsInsideTheirContainer)
{
    Writer w;
    // The name before the slash is the container. "Numbers" has none, so its values are written
    // side by side; "List/Number" puts them between Start List and End List, which are written
    // even for an empty vector.
    LongVector numbers = {1, 2};
    g_longVectorSerializer.Serialize(u"Numbers", &numbers, sizeof numbers, nullptr, w.ptr, nullptr, nullptr);
    g_longVectorSerializer.Serialize(u"List/Number", &numbers, sizeof numbers, nullptr, w.ptr, nullptr, nullptr);
    LongVector none;
    g_longVectorSerializer.Serialize(u"List/Number", &none, sizeof none, nullptr, w.ptr, nullptr, nullptr);
    // Strings use WriteStringItem where numbers use the plain WriteLong. The null string is
    // written too, so the item count is kept.
    BSTRVector texts = {CComBSTR(u"a"), CComBSTR()};
    g_bstrVectorSerializer.Serialize(u"Texts/Text", &texts, sizeof texts, nullptr, w.ptr, nullptr, nullptr);
    EXPECT_EQ(w.calls(), (Calls{"Long Numbers 1", "Long Numbers 2", "Start List", "Long Number 1", "Long Number 2",
                                "End List", "Start List", "End List", "Start Texts", "StringItem Text a",
                                "StringItem Text (null)", "End Texts"}));

    ULONG type = 99;
    // The second path is the element being read: the container has no value of its own, the item
    // has a LONG.
    g_longVectorSerializer.GetElementType(u"List/Number", u"List", nullptr, &numbers, sizeof numbers, nullptr, &type);
    EXPECT_EQ(type, SAXVT_NONE);
    g_longVectorSerializer.GetElementType(u"List/Number", u"List/Number", nullptr, &numbers, sizeof numbers, nullptr, &type);
    EXPECT_EQ(type, SAXVT_LONG);

    // One call stores one item and appends it: {1, 2} becomes {1, 2, 7}. A caller that wants only
    // the new items has to call Clear first.
    const LONG seven = 7;
    g_longVectorSerializer.SetValue(u"List/Number", u"List/Number", &numbers, sizeof numbers, nullptr, &seven, SAXVT_LONG,
                                    nullptr);
    EXPECT_EQ(numbers, (LongVector{1, 2, 7}));
    EXPECT_EQ(errorOf([&] { g_longVectorSerializer.SetValue(u"L/N", u"L/N", &numbers, sizeof numbers, nullptr, &seven,
                                                            SAXVT_ULONG, nullptr); }),
              E_UNEXPECTED);

    VariantVector variants;
    g_variantVectorSerializer.SetValue(u"V", u"V", &variants, sizeof variants, nullptr, nullptr, SAXVT_OBJECT, nullptr);
    EXPECT_TRUE(variants.empty());
    CComPtr<IUnknown> object = plainObject();
    g_variantVectorSerializer.SetValue(u"V", u"V", &variants, sizeof variants, nullptr, object.p, SAXVT_OBJECT, nullptr);
    ASSERT_EQ(variants.size(), 1u);
    EXPECT_EQ(variants[0].vt, VT_UNKNOWN);

    g_longVectorSerializer.Clear(u"L/N", &numbers, sizeof numbers, nullptr);
    EXPECT_TRUE(numbers.empty());
}

TEST(ContainerSerializers, MapsWriteEntriesAndRebuildFromKeyThenValue)
{
    Writer w;
    BSTR2ObjectMap objects;
    // Only one entry can be written, so the expected list does not depend on the map's order. The
    // other is dropped before its Start Entry, so no key without a value is left behind.
    objects.emplace(CComBSTR(u"b"), mapRecord());
    objects.emplace(CComBSTR(u"a"), plainObject());
    g_bstr2ObjectMapSerializer.Serialize(u"Objects/Entry/[Key,Value]", &objects, sizeof objects, nullptr, w.ptr, nullptr,
                                         nullptr);
    EXPECT_EQ(w.calls(), (Calls{"Start Objects", "Start Entry", "String Key b", "Object Value object", "End Entry",
                                "End Objects"}))
        << "an object that cannot be serialized is left out";

    ULONG type = 0;
    g_bstr2ObjectMapSerializer.GetElementType(u"Objects/Entry/[Key,Value]", u"Objects/Entry/Value", nullptr, &objects,
                                              sizeof objects, nullptr, &type);
    EXPECT_EQ(type, SAXVT_OBJECT);

    BSTR2BSTRMap texts;
    // Key and value arrive as separate elements, so the key waits here until its value comes. The
    // caller owns the string and must pass the same one for both.
    CComBSTR pending;
    const char16_t* path = u"Params/Param/[Key,Value]";
    auto feed = [&](const char16_t* element, const char16_t* value) {
        ULONG t = 0;
        g_bstr2BSTRMapSerializer.GetElementType(path, element, nullptr, &texts, sizeof texts, &pending, &t);
        EXPECT_EQ(t, SAXVT_STRING);
        g_bstr2BSTRMapSerializer.SetValue(path, element, &texts, sizeof texts, &pending, value, SAXVT_STRING, nullptr);
    };
    feed(u"Params/Param/Key", u"k");
    feed(u"Params/Param/Value", u"v");
    EXPECT_EQ(pending.m_str, nullptr);
    // An empty key is a key: its entry is kept.
    feed(u"Params/Param/Key", u"");
    feed(u"Params/Param/Value", u"w");
    // Checked before the lookups, because operator[] would add a missing key and change the size.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(utf8(texts[CComBSTR(u"k")]), "v");
    EXPECT_EQ(utf8(texts[CComBSTR(u"")]), "w");

    BSTR2VariantMap variants;
    CComBSTR variantKey;
    g_bstr2VariantMapSerializer.SetValue(u"V/[K,W]", u"V/K", &variants, sizeof variants, &variantKey, u"key", SAXVT_STRING,
                                         nullptr);
    // No key comes between the two values, so the second goes to the same entry and replaces the
    // first: one entry holding 2. A plain insert would have kept the 1.
    CComVariant one(1), two(2);
    g_bstr2VariantMapSerializer.SetValue(u"V/[K,W]", u"V/W", &variants, sizeof variants, &variantKey, &one, SAXVT_VARIANT,
                                         nullptr);
    g_bstr2VariantMapSerializer.SetValue(u"V/[K,W]", u"V/W", &variants, sizeof variants, &variantKey, &two, SAXVT_VARIANT,
                                         nullptr);
    ASSERT_EQ(variants.size(), 1u);
    EXPECT_EQ(variants.begin()->second.lVal, 2);
    EXPECT_EQ(errorOf([&] { g_bstr2VariantMapSerializer.SetValue(u"V/[K,W]", u"V/W", &variants, sizeof variants, nullptr,
                                                                 &two, SAXVT_VARIANT, nullptr); }),
              E_UNEXPECTED)
        << "a map needs its pending-key member";
}

TEST(EnumSerializers, NamesAndFlagLists)
{
    SAXEnumTable styles = kStyleTable;
    struct Case { const CSAXEnumSerializer* serializer; LONG value; const char* name; };
    // Flags are split into names: 5 = 1 + 4 gives Bold and Underline. The plain serializer looks
    // up the whole value, so 2 is found and 9 is not. Without a match or a default name a null
    // string is written.
    const Case writes[] = {{&g_bitwiseEnumSerializer, 5, "Bold, Underline"}, {&g_bitwiseEnumSerializer, 8, "(null)"},
                           {&g_enumSerializer, 2, "Italic"}, {&g_enumSerializer, 9, "(null)"}};
    for (const Case& c : writes)
    {
        Writer w;
        LONG member = c.value;
        c.serializer->Serialize(u"Style", &member, 4, nullptr, w.ptr, nullptr, &styles);
        EXPECT_EQ(w.calls(), (Calls{std::string("String Style ") + c.name}));
    }

    struct Read { const CSAXEnumSerializer* serializer; const char16_t* text; LONG expected; };
    // Flag names are added up with the blanks around them ignored, 2 + 1 = 3, and an unknown one
    // counts as 0. A plain enum keeps the member's 77 on an unknown name, and case matters: "bold"
    // is not Bold.
    const Read reads[] = {{&g_bitwiseEnumSerializer, u" Italic , Bold ", 3}, {&g_bitwiseEnumSerializer, u"X", 0},
                          {&g_bitwiseEnumSerializer, nullptr, 77},           {&g_enumSerializer, u"bold", 77},
                          {&g_enumSerializer, u"Underline", 4}};
    for (const Read& r : reads)
    {
        LONG member = 77;
        r.serializer->SetValue(u"Style", u"Style", &member, 4, nullptr, r.text, SAXVT_STRING, &styles);
        EXPECT_EQ(member, r.expected) << (r.text ? utf8(CComBSTR(r.text)) : "(null)");
    }

    styles.defaultName = u"None";
    BSTR name = nullptr;
    g_bitwiseEnumSerializer.ValueToName(styles, 8, &name);
    EXPECT_EQ(utf8(name), "None");
    SysFreeString(name);
    // The third argument is the current value. With the default name set, the plain serializer
    // turns a null name into 0, while the flag serializer still gives back the 77.
    EXPECT_EQ(g_enumSerializer.NameToValue(styles, nullptr, 77), 0);
    EXPECT_EQ(g_bitwiseEnumSerializer.NameToValue(styles, nullptr, 77), 77);
    EXPECT_EQ(g_bitwiseEnumSerializer.NameToValue(styles, u"X", 77), 0);

    // The entries overlap, as 3 includes the bit of 1. Only "A" comes out: once A has named that
    // bit, the 2 that remains is not enough for AB.
    const SAXEnumTable nested = {{{1, u"A"}, {3, u"AB"}}, nullptr, 0};
    g_bitwiseEnumSerializer.ValueToName(nested, 3, &name);
    EXPECT_EQ(utf8(name), "A");
    SysFreeString(name);

    LONG member = 0;
    EXPECT_EQ(errorOf([&] { g_enumSerializer.SetValue(u"S", u"S", &member, 4, nullptr, u"Bold", SAXVT_STRING, nullptr); }),
              E_UNEXPECTED);
}

namespace
{
// Three flags, 1, 2 and 4, with a default value of 16 outside them, so a 16 can come only from the
// default.
class Tags : public _xml_util::CEnumXmlTag
{
public:
    // InitTags is called here because a base constructor cannot reach the override: a virtual call
    // during construction runs the version of the class being built.
    explicit Tags(const OLECHAR* defaultTag) { m_pwszDefaultTag = defaultTag, m_nDefaultValue = 16; InitTags(); }
    void InitTags() override
    {
        AddTag(1, u"A");
        AddTag(2, u"B");
        AddTag(4, u"C");
    }
};
} // namespace

TEST(EnumXmlTag, FlagsAndTags)
{
    Tags tags(nullptr);
    CComBSTR text;
    tags.FlagsToTags(5, &text);
    EXPECT_EQ(utf8(text), "A, C");
    // Frees "A, C" first. The call gets the string's address as its output, and old text left
    // there could be lost or mistaken for the result.
    text.Empty();
    tags.FlagsToTags(8, &text);
    EXPECT_EQ(text.m_str, nullptr);
    // 1 + 4 = 5: blanks are trimmed and the unknown X adds nothing. With no default tag, X alone
    // gives 0.
    EXPECT_EQ(tags.TagsToFlags(u" A , C, X "), 5);
    EXPECT_EQ(tags.TagsToFlags(u"X"), 0);
    EXPECT_EQ(tags.TagToValue(u"a", -1), -1);
    EXPECT_EQ(tags.TagToValue(u"B", -1), 2);

    // A default tag works in both directions: 8 gives "None" instead of null, an unknown list
    // gives 16 instead of 0, and a null tag gives 16 instead of the -1 passed in.
    Tags withDefault(u"None");
    withDefault.FlagsToTags(8, &text);
    EXPECT_EQ(utf8(text), "None");
    EXPECT_EQ(withDefault.TagsToFlags(u"X"), 16);
    EXPECT_EQ(withDefault.TagToValue(nullptr, -1), 16);
}
