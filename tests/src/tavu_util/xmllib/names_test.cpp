/*
 * Checks the small building blocks beneath both persistence routes: fixed names, type names,
 * interface lists, element paths and the lookup of class names. Where _xml_util and _sax_util each
 * have their own version of a function, the same cases often run against both, so a change in one
 * must be matched in the other. Results are compared as exact text, since these strings end up in
 * saved documents. The last test first writes registry entries and then reads them through the
 * library.
 */
#include "fixture.h"

#include "testworld.h"

#include "com/activation.h"
#include "win/wide.h"

#include <string>

TEST(XmlNames, BothSetsHoldTheExactTexts)
{
    // Asserted first because the checks below read the constants.
    ASSERT_TRUE(_xml_util::NameConstantsCreated());
    EXPECT_EQ(std::u16string(_xml_util::XsiTypeName().bstr()), u"xsi:type");
    EXPECT_EQ(std::u16string(_xml_util::DateTimeFormat().bstr()), u"%d-%u-%uT%u:%u:%u.%u");
    EXPECT_STREQ(_xml_util::DateTimeFormat().narrow(), "%d-%u-%uT%u:%u:%u.%u");
    EXPECT_EQ(std::u16string(_xml_util::PasswordEncryptionAlgorithmId().bstr()), u"KK3-LiyhbkpSkmmvnhlWM");
    EXPECT_EQ(std::u16string(_xml_util::XsiNamespaceUri().bstrVal), u"http://www.w3.org/2001/XMLSchema-instance");
    EXPECT_EQ(_xml_util::TrueValue().vt, VT_BSTR);
    EXPECT_EQ(std::u16string(_sax_util::XsiTypeName()), u"xsi:type");
    // Each set has its own allocation.
    EXPECT_NE(_sax_util::XsiTypeName(), _xml_util::XsiTypeName().bstr());
}

// Copies of a SharedBSTR point to the same string, so the end of the inner scope gives up one
// share and the text stays valid for a. Reset drops a's own share and leaves both forms null.
TEST(XmlNames, SharedBstrCopiesShareOneHolder)
{
    _xml_util::SharedBSTR a(u"text");
    {
        _xml_util::SharedBSTR b = a;
        EXPECT_EQ(a.bstr(), b.bstr());
        EXPECT_STREQ(b.narrow(), "text");
    }
    EXPECT_EQ(std::u16string(a.bstr()), u"text");
    a.Reset();
    EXPECT_EQ(a.bstr(), nullptr);
    EXPECT_EQ(a.narrow(), nullptr);
}

TEST(XmlNames, VariantTypeNames)
{
    struct Case { VARTYPE vt; const char16_t* name; };
    // Several types share one name: VT_I2 and VT_UI4 are both "Integer". The size and sign of a
    // number are therefore not kept in the type name.
    const Case cases[] = {{VT_EMPTY, u"Nothing"}, {VT_NULL, u"Null"},    {VT_I2, u"Integer"}, {VT_UI4, u"Integer"},
                          {VT_R4, u"Double"},     {VT_CY, u"Currency"},  {VT_DATE, u"DateTime"}, {VT_BSTR, u"String"},
                          {VT_DISPATCH, u"Object"}, {VT_BOOL, u"Boolean"}, {VT_DECIMAL, u"Decimal"}};
    for (const Case& c : cases)
    {
        VARIANT v;
        VariantInit(&v);
        // Only the type tag is set, since the name depends on nothing else. The variants own no
        // data and need no clearing.
        v.vt = c.vt;
        EXPECT_EQ(std::u16string(_xml_util::VariantTypeToName(v).bstrVal), c.name) << c.vt;
        EXPECT_EQ(std::u16string(_sax_util::VariantTypeToTypeName(v)), c.name) << c.vt;
    }
    // A 64-bit integer, a reference and an array have no name. Flag bits such as VT_BYREF are not
    // stripped, so VT_I4 is refused once it carries one.
    for (VARTYPE vt : {VARTYPE(VT_I8), VARTYPE(VT_I4 | VT_BYREF), VARTYPE(VT_BSTR | VT_ARRAY)})
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = vt;
        EXPECT_THROW(_xml_util::VariantTypeToName(v), _com_error);
        EXPECT_THROW(_sax_util::VariantTypeToTypeName(v), _com_error);
    }
    // The way back ignores case but is no exact inverse: a VT_I2 is named "Integer" and returns as
    // VT_I4, and a VT_DISPATCH returns as VT_UNKNOWN. Unknown and null names throw.
    EXPECT_EQ(_xml_util::NameToVariantType(u"integer"), VT_I4);
    EXPECT_EQ(_xml_util::NameToVariantType(u"OBJECT"), VT_UNKNOWN);
    EXPECT_THROW(_xml_util::NameToVariantType(u"Long"), _com_error);
    EXPECT_THROW(_xml_util::NameToVariantType(nullptr), _com_error);
}

TEST(InterfaceMap, CopiesTheIidsInMapOrder)
{
    // Both outputs start with wrong values, so the checks prove that a null map sets them to zero
    // and null.
    ULONG count = 7;
    IID* iids = reinterpret_cast<IID*>(1);
    EXPECT_EQ(CopyInterfaceMapIIDs(nullptr, &count, &iids), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(iids, nullptr);
    EXPECT_EQ(CopyInterfaceMapIIDs(nullptr, nullptr, &iids), E_POINTER);

    auto answer = [](void*, REFIID, void**) -> HRESULT { return E_NOINTERFACE; };
    const ATL::_ATL_INTMAP_ENTRY terminatorOnly[] = {{nullptr, nullptr, nullptr}};
    ASSERT_EQ(CopyInterfaceMapIIDs(terminatorOnly, &count, &iids), S_OK);
    EXPECT_EQ(count, 0u);
    // Freed even for a count of zero; CoTaskMemFree accepts null, so it does not matter whether an
    // array was allocated.
    CoTaskMemFree(iids);

    // The list ends at the entry without a function, not at the first null id. The second row has
    // a function but no id and is skipped, the fourth ends the map, and IID_IUnknown behind it is
    // not reached, which leaves two ids.
    const ATL::_ATL_INTMAP_ENTRY map[] = {
        {&IID_ISPersistXml, nullptr, answer}, {nullptr, nullptr, answer}, {&IID_IKTXmlSerialize, nullptr, answer},
        {nullptr, nullptr, nullptr}, {&IID_IUnknown, nullptr, answer}};
    ASSERT_EQ(CopyInterfaceMapIIDs(map, &count, &iids), S_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(iids[0], IID_ISPersistXml);
    EXPECT_EQ(iids[1], IID_IKTXmlSerialize);
    // The caller owns the array and must free it before the variable is used again.
    CoTaskMemFree(iids);

    // The same through a real object: the map of DomRecord has a single interface entry.
    CComPtr<ISPersistXml> record;
    ASSERT_EQ(DomRecord::create(IID_ISPersistXml, reinterpret_cast<void**>(&record)), S_OK);
    ASSERT_EQ(record->GetInterfaces(&count, &iids), S_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(iids[0], IID_ISPersistXml);
    CoTaskMemFree(iids);
}

TEST(InterfaceMap, IsNullOrEmpty)
{
    EXPECT_TRUE(IsNullOrEmpty(nullptr));
    EXPECT_TRUE(IsNullOrEmpty(u""));
    // A blank is content; the function does not trim.
    EXPECT_FALSE(IsNullOrEmpty(u" "));
}

TEST(ElementPath, SplitsContainersItemsKeysAndValues)
{
    struct Case { const char16_t* path; const char* container; const char* item; const char* key; const char* value; };
    // A path without a bracketed pair, or with nothing before the pair, gives no parts at all. In
    // "A/B/C/[K,V]" the first three parts fill container, item and key, so the value stays null
    // and the bracket is not split.
    const Case cases[] = {
        {u"Params/Param/[Name,Value]", "Params", "Param", "Name", "Value"},
        {u"Param/[Name,Value]", "(null)", "Param", "Name", "Value"},
        {u"Param", "(null)", "(null)", "(null)", "(null)"},
        {u"A/B/C/[K,V]", "A", "B", "C", "(null)"},
        {u"[K,V]", "(null)", "(null)", "(null)", "(null)"},
    };
    for (const Case& c : cases)
    {
        CComBSTR container, item, key, value;
        _sax_util::ParseElementPath(c.path, std::addressof(container), std::addressof(item), std::addressof(key),
                                    std::addressof(value));
        EXPECT_EQ(utf8(container), c.container) << utf8(CComBSTR(c.path));
        EXPECT_EQ(utf8(item), c.item) << utf8(CComBSTR(c.path));
        EXPECT_EQ(utf8(key), c.key) << utf8(CComBSTR(c.path));
        EXPECT_EQ(utf8(value), c.value) << utf8(CComBSTR(c.path));
    }

    CComBSTR container, item;
    // Only the first two parts are used and "Extra" is dropped. Without a slash the whole path is
    // the item, and the container stays null.
    _sax_util::SplitElementPath(u"List/Number/Extra", std::addressof(container), std::addressof(item));
    EXPECT_EQ(utf8(container), "List");
    EXPECT_EQ(utf8(item), "Number");
    CComBSTR noContainer, whole;
    _sax_util::SplitElementPath(u"Numbers", std::addressof(noContainer), std::addressof(whole));
    EXPECT_EQ(noContainer.m_str, nullptr);
    EXPECT_EQ(utf8(whole), "Numbers");
}

TEST(TypeNames, FromProgIdAndStoredClassesAreInProcessOnly)
{
    CComPtr<IUnknown> object;
    EXPECT_THROW(_sax_util::CreateObjectFromTypeName(nullptr, nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)),
                 _com_error);
    // Written as try and catch instead of EXPECT_THROW, so that the error code inside the
    // exception can be checked too.
    try
    {
        _xml_util::CreateObjectFromProgID(u"No.Such", u"1", IID_ISPersistXml, reinterpret_cast<void**>(&object));
        ADD_FAILURE() << "an unknown ProgID was created";
    }
    catch (const _com_error& e)
    {
        EXPECT_TRUE(FAILED(e.Error()));
    }
    EXPECT_EQ(object, nullptr);
    std::u16string name = u"untouched";
    // An interface id serves as a class id that has no registration. The lookup returns a failure
    // instead of throwing, and the output string must not be changed.
    EXPECT_TRUE(FAILED(_xml_util::GetTypeNameFromCLSID(IID_IUnknown, &name)));
    EXPECT_EQ(name, u"untouched");
}

TEST(TypeNames, RegisteredClassIsNamedByItsProgIdWithoutTheVersion)
{
    TestWorld world;
    // The same id appears as text in the key below, so the two must be changed together.
    const GUID clsid = {0x6F1C51A0, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD1}};
    const std::u16string key = u"Software\\Classes\\CLSID\\{6F1C51A0-0000-4000-8000-0000000000D1}\\ProgID";
    struct Case { const char16_t* progId; const char16_t* typeName; };
    // Trailing version numbers are cut, both one and two of them, while a name without a version
    // or without a dot stays whole.
    const Case cases[] = {
        {u"Vendor.Thing.1", u"Vendor.Thing"},
        {u"Vendor.Thing", u"Vendor.Thing"},
        {u"Vendor.Thing.1.2", u"Vendor.Thing"},
        {u"Vendor", u"Vendor"},
    };
    for (const Case& c : cases)
    {
        // Each case overwrites the same key, so the function has to read the registry anew on each
        // call.
        TestWorld::setString(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, c.progId);
        std::u16string name;
        EXPECT_EQ(_xml_util::GetTypeNameFromCLSID(clsid, &name), S_OK) << utf8(CComBSTR(c.progId));
        EXPECT_EQ(name, c.typeName);
        CComBSTR bstr;
        EXPECT_EQ(_sax_util::GetTypeNameFromCLSID(clsid, &bstr), S_OK);
        EXPECT_EQ(utf8(bstr), utf8(CComBSTR(c.typeName)));
    }
}
