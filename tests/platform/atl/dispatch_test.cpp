// IDispatchImpl over a registered type description: names, property get and put, methods with
// argument conversion, and the failures a late-bound caller sees.
#include "atl/coclass.h"
#include "atl/comptr.h"
#include "atl/dispatch.h"
#include "atl/variant.h"

#include <gtest/gtest.h>

#include <string>

// Tests late-bound calls on a COM object whose members are described by a table in code. A static
// object registers that table under LIBID_DispTest, where the IDispatchImpl base of CDual finds it
// by library id and version. The fixture's call packs arguments for Invoke, which converts them
// and runs the matching IDual method. The tests then check the result, the index of a bad
// argument, the error details or what the method left in CDual.
inline constexpr GUID LIBID_DispTest = makeGuid("6F1C51A0-0000-4000-8000-00000000A11B");
inline constexpr CLSID CLSID_Dual = makeGuid("6F1C51A0-0000-4000-8000-0000000000D1");

// Not an IDispatch interface: a late-bound caller passes a plain object pointer, and Invoke has to
// obtain this interface from it before Attach can run.
struct IWidget : IUnknown
{
    virtual int STDMETHODCALLTYPE Spin() = 0;
};
KT_INTERFACE_ID(IWidget, "6F1C51A0-0000-4000-8000-0000000000E1");

// For a late-bound caller the trailing out pointer is the return value and not an argument: Add
// has three parameters here but counts as taking two.
struct IDual : IDispatch
{
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* pName) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Name(BSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Flag(VARIANT_BOOL* pFlag) = 0;
    virtual HRESULT STDMETHODCALLTYPE Add(LONG a, LONG b, LONG* pSum) = 0;
    virtual HRESULT STDMETHODCALLTYPE Describe(VARIANT value, BSTR* pText) = 0;
    virtual HRESULT STDMETHODCALLTYPE Attach(IWidget* widget) = 0;
    virtual HRESULT STDMETHODCALLTYPE Fail() = 0;
};
KT_INTERFACE_ID(IDual, "6F1C51A0-0000-4000-8000-0000000000E2");

namespace
{
// Lacks the IUnknown methods until CComObject supplies them, so the fixture creates a
// CComObject<CDual>. Only IID_IDual is named for error information, which is why the failure test
// expects S_FALSE for IID_IDispatch.
class ATL_NO_VTABLE CDual : public CComObjectRootEx<CComMultiThreadModel>,
                            public CComCoClass<CDual, &CLSID_Dual>,
                            public ISupportErrorInfoImpl<&IID_IDual>,
                            public IDispatchImpl<IDual, &IID_IDual, &LIBID_DispTest, 1, 0>
{
public:
    DECLARE_NO_REGISTRY()
    BEGIN_COM_MAP(CDual)
    COM_INTERFACE_ENTRY(IDual)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    HRESULT STDMETHODCALLTYPE get_Name(BSTR* pName) override { return m_name.CopyTo(pName); }
    HRESULT STDMETHODCALLTYPE put_Name(BSTR name) override { return m_name.AssignBSTR(name); }
    HRESULT STDMETHODCALLTYPE get_Flag(VARIANT_BOOL* pFlag) override
    {
        *pFlag = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Add(LONG a, LONG b, LONG* pSum) override
    {
        *pSum = a + b;
        return S_OK;
    }
    // Shows whether a VARIANT parameter arrives with the caller's own type: a string must still be
    // VT_BSTR here.
    HRESULT STDMETHODCALLTYPE Describe(VARIANT value, BSTR* pText) override
    {
        *pText = SysAllocString(value.vt == VT_BSTR ? u"text" : u"other");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Attach(IWidget* widget) override
    {
        // The pointer is used but not kept, so the widget's reference count must be back where it
        // was once the call is over.
        m_spins = widget ? widget->Spin() : -1;
        return S_OK;
    }
    // Error posts the text as the thread's error information and returns the given code, which
    // gives Invoke both parts to report.
    HRESULT STDMETHODCALLTYPE Fail() override { return Error(u"The widget is jammed", IID_IDual, E_ACCESSDENIED); }

    CComBSTR m_name;
    // Stays 0 until Attach runs, which tells a refused call (0) from a null widget (-1) and a real
    // one (7).
    int m_spins = 0;
};

// The getter and the setter of Name share DISPID 1, and the flags given to Invoke choose between
// them. Argument counts and result types are not written here; they come from the method pointers.
constexpr atl::DispMember kDualMembers[] = {
    atl::dispMember<&IDual::get_Name>(1, u"Name", DISPATCH_PROPERTYGET),
    atl::dispMember<&IDual::put_Name>(1, u"Name", DISPATCH_PROPERTYPUT),
    atl::dispMember<&IDual::get_Flag>(2, u"Flag", DISPATCH_PROPERTYGET),
    atl::dispMember<&IDual::Add>(3, u"Add", DISPATCH_METHOD),
    atl::dispMember<&IDual::Describe>(4, u"Describe", DISPATCH_METHOD),
    atl::dispMember<&IDual::Attach>(5, u"Attach", DISPATCH_METHOD),
    atl::dispMember<&IDual::Fail>(6, u"Fail", DISPATCH_METHOD),
};
const atl::InterfaceDescription kDual{&IID_IDual, u"IDual", kDualMembers, std::size(kDualMembers)};
const atl::InterfaceDescription* const kInterfaces[] = {&kDual};
// Registered as 1.5: the class asks for 1.0 and is served by the highest 1.x.
const atl::TypeLibDescription kDispTestLib{&LIBID_DispTest, 1, 5, u"DispTestLib", u"Dispatch test library 1.5",
                                           kInterfaces, 1};
// Being a static object, it registers the library before main starts the tests.
const atl::TypeLibRegistration g_registerDispTestLib{kDispTestLib};

// The indexes are positions in the table: entry 1 is put_Name, with one argument and no result. A
// wrong deduction stops the build.
static_assert(kDualMembers[0].resultType == VT_BSTR && kDualMembers[0].paramCount == 0);
static_assert(kDualMembers[1].resultType == VT_EMPTY && kDualMembers[1].paramCount == 1);
static_assert(kDualMembers[3].resultType == VT_I4 && kDualMembers[3].paramCount == 2);

// Lives on a test's stack, so Release only counts and deletes nothing. The count starts at 1 for
// the test itself, and finding 1 again after a call shows that references were balanced.
class Widget final : public IWidget
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override
    {
        if (iid == IID_IUnknown || iid == IID_IWidget)
        {
            *ppv = static_cast<IWidget*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_count; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_count; }
    int STDMETHODCALLTYPE Spin() override { return 7; }
    ULONG m_count = 1;
};

class Dispatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CComObject<CDual>* dual = nullptr;
        ASSERT_EQ(CComObject<CDual>::CreateInstance(&dual), S_OK);
        m_object = dual;
        // CreateInstance hands out an object with a count of zero, so this is its first reference.
        // m_object holds none and stays valid only as long as m_disp does.
        m_disp = dual;
    }
    DISPID idOf(const char16_t* name)
    {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = 0;
        // EXPECT is used because ASSERT cannot return from a function that has a return value.
        EXPECT_EQ(m_disp->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
        return id;
    }
    // Calls with the arguments in declared order (reversed here into DISPPARAMS order).
    HRESULT call(DISPID id, WORD flags, std::initializer_list<CComVariant> args, VARIANT* result,
                 EXCEPINFO* info = nullptr, UINT* argErr = nullptr)
    {
        // Copies only the plain VARIANT part, without taking ownership: strings and objects still
        // belong to args, which outlives the call. For Add(40, 2) the array becomes 2, 40.
        std::vector<VARIANT> reversed(args.begin(), args.end());
        std::reverse(reversed.begin(), reversed.end());
        DISPID putId = DISPID_PROPERTYPUT;
        DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        if (flags == DISPATCH_PROPERTYPUT)
        {
            // Automation expects the new value of a property put to be a named argument with the
            // id DISPID_PROPERTYPUT.
            params.rgdispidNamedArgs = &putId;
            params.cNamedArgs = 1;
        }
        return m_disp->Invoke(id, IID_NULL, 0, flags, &params, result, info, argErr);
    }

    CComObject<CDual>* m_object = nullptr;
    CComPtr<IDispatch> m_disp;
};
} // namespace

TEST_F(Dispatch, NamesAreFoundWithoutRegardToCase)
{
    EXPECT_EQ(idOf(u"name"), 1);
    EXPECT_EQ(idOf(u"ADD"), 3);

    LPOLESTR unknown[] = {const_cast<LPOLESTR>(u"Nothing")};
    DISPID id = 0;
    EXPECT_EQ(m_disp->GetIDsOfNames(IID_NULL, unknown, 1, 0, &id), DISP_E_UNKNOWNNAME);
    // A name that is not found must also overwrite the id, which was 0 before the call.
    EXPECT_EQ(id, DISPID_UNKNOWN);
    // The interface id is a reserved parameter and must be IID_NULL.
    EXPECT_EQ(m_disp->GetIDsOfNames(IID_IDual, unknown, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);

    // Starts at 9 so that the 0 checked below must have been written by the call.
    UINT count = 9;
    EXPECT_EQ(m_disp->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
}

TEST_F(Dispatch, PropertiesAndMethodsConvertTheirArguments)
{
    CComVariant result;
    ASSERT_EQ(call(1, DISPATCH_PROPERTYPUT, {CComVariant(u"Wheel")}, nullptr), S_OK);
    EXPECT_EQ(std::u16string(m_object->m_name.m_str), u"Wheel");
    ASSERT_EQ(call(1, DISPATCH_PROPERTYGET, {}, &result), S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(result.bstrVal), u"Wheel");

    // The caller owns the result, so the string from the last get is freed before the variable is
    // used again.
    result.Clear();
    // Callers that cannot tell a property from a method pass both flags, and the getter must still
    // be found.
    ASSERT_EQ(call(2, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_BOOL);
    EXPECT_EQ(result.boolVal, VARIANT_TRUE);

    // "40" becomes the LONG 40; a short becomes a LONG.
    result.Clear();
    ASSERT_EQ(call(3, DISPATCH_METHOD, {CComVariant(u"40"), CComVariant(short(2))}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 42);

    result.Clear();
    ASSERT_EQ(call(4, DISPATCH_METHOD, {CComVariant(u"x")}, &result), S_OK);
    EXPECT_EQ(std::u16string(result.bstrVal), u"text");

    Widget widget;
    // Passed as a plain IUnknown, so Spin is reached only if the conversion asks the object for
    // IWidget.
    ASSERT_EQ(call(5, DISPATCH_METHOD, {CComVariant(static_cast<IUnknown*>(&widget))}, nullptr), S_OK);
    EXPECT_EQ(m_object->m_spins, 7);
    EXPECT_EQ(widget.m_count, 1u);

    // No result wanted: the returned string is freed, not leaked.
    ASSERT_EQ(call(1, DISPATCH_PROPERTYGET, {}, nullptr), S_OK);
}

TEST_F(Dispatch, CallerMistakesGetTheirOwnResults)
{
    CComVariant result;
    EXPECT_EQ(call(99, DISPATCH_METHOD, {}, &result), DISP_E_MEMBERNOTFOUND);
    // Flag has no put.
    EXPECT_EQ(call(2, DISPATCH_PROPERTYPUT, {CComVariant(true)}, nullptr), DISP_E_MEMBERNOTFOUND);
    // Add takes two arguments and gets one.
    EXPECT_EQ(call(3, DISPATCH_METHOD, {CComVariant(1)}, &result), DISP_E_BADPARAMCOUNT);

    UINT argErr = 99;
    EXPECT_EQ(call(3, DISPATCH_METHOD, {CComVariant(1), CComVariant(u"not a number")}, &result, nullptr, &argErr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u); // the second declared argument is the first in DISPPARAMS order

    // An object that lacks the interface the parameter needs.
    CComPtr<IUnknown> notAWidget(static_cast<IDual*>(m_object));
    // Set again because the check before left 0, the very value expected next.
    argErr = 99;
    EXPECT_EQ(call(5, DISPATCH_METHOD, {CComVariant(notAWidget.p)}, nullptr, nullptr, &argErr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);
    // Still 0: the call was refused before Attach ran.
    EXPECT_EQ(m_object->m_spins, 0);

    VARIANT arg;
    arg.vt = VT_I4;
    arg.lVal = 1;
    DISPID named = 0;
    DISPPARAMS withNames{&arg, &named, 1, 1};
    // Invoke is called directly because the fixture's call names an argument only for a put.
    // Describe does take one argument, so the count is right and only the name is at fault.
    EXPECT_EQ(m_disp->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &withNames, nullptr, nullptr, nullptr), DISP_E_NONAMEDARGS);
}

TEST_F(Dispatch, FailureCarriesTheErrorInformationInExcepInfo)
{
    EXCEPINFO info{};
    EXPECT_EQ(call(6, DISPATCH_METHOD, {}, nullptr, &info), DISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, E_ACCESSDENIED);
    ASSERT_NE(info.bstrDescription, nullptr);
    EXPECT_EQ(std::u16string(info.bstrDescription), u"The widget is jammed");
    // The strings in an EXCEPINFO belong to the caller; SysFreeString accepts null for those left
    // unset.
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrHelpFile);

    // Without an EXCEPINFO the member's own result comes back, its error information still posted.
    EXPECT_EQ(call(6, DISPATCH_METHOD, {}, nullptr), E_ACCESSDENIED);
    CComPtr<IErrorInfo> error;
    EXPECT_EQ(GetErrorInfo(0, &error), S_OK);
    CComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(m_disp->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDual), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
}

TEST(TypeLibDescriptions, RequestFindsTheHighestMinorOfItsMajor)
{
    EXPECT_EQ(atl::findTypeLibDescription(LIBID_DispTest, 1, 0), &kDispTestLib);
    EXPECT_EQ(atl::findTypeLibDescription(LIBID_DispTest, 1, 5), &kDispTestLib);
    // A higher minor than the registered 1.5 is not served, and neither is another major.
    EXPECT_EQ(atl::findTypeLibDescription(LIBID_DispTest, 1, 6), nullptr);
    EXPECT_EQ(atl::findTypeLibDescription(LIBID_DispTest, 2, 0), nullptr);
    EXPECT_EQ(atl::findInterfaceDescription(LIBID_DispTest, 1, 0, IID_IDual), &kDual);
    // IWidget has an interface id but is not listed in kInterfaces, so the library does not
    // describe it.
    EXPECT_EQ(atl::findInterfaceDescription(LIBID_DispTest, 1, 0, IID_IWidget), nullptr);
}
