// The type library's description as IDispatchImpl serves it to a class written for version 1.0.
#include "module/ktlovlib.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/dispatch.h"
#include "atl/object.h"
#include "atl/variant.h"

#include <gtest/gtest.h>

namespace
{
// The arguments 1, 0 name the library version whose description IDispatchImpl looks up; it takes
// over the dispatch methods from there, so the class has to write only the four accessors of
// ILOVNode.
class ATL_NO_VTABLE CNode : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                            public ATL::IDispatchImpl<ILOVNode, &IID_ILOVNode, &LIBID_KTLOVLib, 1, 0>
{
public:
    BEGIN_COM_MAP(CNode)
    COM_INTERFACE_ENTRY(ILOVNode)
    COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override { return m_name.CopyTo(name); }
    HRESULT STDMETHODCALLTYPE put_Name(BSTR name) override
    {
        // The assignment copies the string, so the caller still owns and frees its own BSTR.
        m_name = name;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Value(VARIANT* value) override { return VariantCopy(value, &m_value); }
    // VariantCopy clears the destination and duplicates a string inside the variant, so neither
    // side shares memory with the other.
    HRESULT STDMETHODCALLTYPE put_Value(VARIANT value) override { return VariantCopy(&m_value, &value); }

private:
    ATL::CComBSTR m_name;
    ATL::CComVariant m_value;
};
} // namespace

TEST(TypeLibrary, VersionOneZeroIsServedByTheRegisteredOneFive)
{
    // Asking for 1.0 must find the registered 1.5: the major number has to agree, the minor may be
    // higher.
    const atl::TypeLibDescription* lib = atl::findTypeLibDescription(LIBID_KTLOVLib, 1, 0);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->minor, 5);
    EXPECT_EQ(std::u16string(lib->helpString), u"ktlov Type Library 1.5");
    EXPECT_NE(atl::findInterfaceDescription(LIBID_KTLOVLib, 1, 0, IID_ILOVDataSource), nullptr);
    EXPECT_NE(atl::findInterfaceDescription(LIBID_KTLOVLib, 1, 0, IID_ILOVContext), nullptr);
    // Another major number finds nothing, even though the library is the same.
    EXPECT_EQ(atl::findTypeLibDescription(LIBID_KTLOVLib, 2, 0), nullptr);
}

TEST(TypeLibrary, LateBoundCallsReachTheInterface)
{
    ATL::CComObject<CNode>* node = nullptr;
    // CreateInstance hands back an object with no reference counted yet. The smart pointer below
    // takes the first one, and its release at the end of the test destroys the node.
    ASSERT_EQ(ATL::CComObject<CNode>::CreateInstance(&node), S_OK);
    ATL::CComPtr<IDispatch> dispatch(node);

    LPOLESTR name = const_cast<LPOLESTR>(u"Name");
    DISPID id = 0;
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 1033, &id), S_OK);
    EXPECT_EQ(id, 1);

    ATL::CComVariant text(u"Region");
    // A property put passes the new value as a named argument with this reserved id, so the one
    // argument is counted both as an argument and as a named one.
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS put{&text, &putId, 1, 1};
    ASSERT_EQ(dispatch->Invoke(id, IID_NULL, 1033, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK);

    ATL::CComVariant result;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(dispatch->Invoke(id, IID_NULL, 1033, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(result.bstrVal), u"Region");
}
