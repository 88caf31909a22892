// A small in-process COM server written on the ATL layer: one aggregatable class that posts error
// information, its registration script as a module resource, and the four exports.
#include "test_server.h"

#include "atl/bstr.h"
#include "atl/coclass.h"
#include "atl/comptr.h"
#include "atl/module.h"
#include "atl/registrar.h"
#include "atl/typeinfo.h"
#include "com/activation.h"
#include "win/module.h"
#include "win/resource.h"

#include <cstring>
#include <string>

namespace
{
// These ids tie the scripts to their rows in kResources; CTestObject and CTestHelper look their
// scripts up by the same constants.
constexpr UINT kRegistryScriptId = 101;
constexpr UINT kHelperScriptId = 102;

// NoRemove keeps the CLSID key, which other classes share, when the server is unregistered;
// ForceRemove clears the class's own key before writing it anew. The id is spelled out here and
// must stay equal to CLSID_TestHelper.
constexpr char kHelperScript[] = R"(
HKCR
{
    NoRemove CLSID
    {
        ForceRemove {6F1C51A0-0000-4000-8000-0000000000F3} = s 'ATL test helper'
        {
            InprocServer32 = s '%MODULE%'
        }
    }
}
)";

// %CLSID% is filled in by CTestObject::UpdateRegistry, while %MODULE% stands for the path of the
// server file. The ProgID must stay equal to kTestProgId.
constexpr char kRegistryScript[] = R"(
HKCR
{
    KtAtlTest.TestObject.1 = s 'ATL test object'
    {
        CLSID = s '%CLSID%'
    }
    NoRemove CLSID
    {
        ForceRemove %CLSID% = s 'ATL test object'
        {
            ProgID = s 'KtAtlTest.TestObject.1'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
        }
    }
}
)";

// ATL_NO_VTABLE means this class is not created directly: ATL derives the concrete object from it
// and supplies the IUnknown methods. The multi-threaded model keeps the reference count atomic, as
// the script's ThreadingModel 'Both' requires.
class ATL_NO_VTABLE CTestObject : public CComObjectRootEx<CComMultiThreadModel>,
                                  public CComCoClass<CTestObject, &CLSID_TestObject>,
                                  public ISupportErrorInfoImpl<&IID_ITestObject>,
                                  public ITestObject
{
public:
    DECLARE_AGGREGATABLE(CTestObject)
    DECLARE_PROTECT_FINAL_CONSTRUCT()

    BEGIN_COM_MAP(CTestObject)
    COM_INTERFACE_ENTRY(ITestObject)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    // The class's registration: its class id as the script's one replacement of its own.
    static HRESULT WINAPI UpdateRegistry(BOOL bRegister)
    {
        CComPtr<IRegistrar> registrar;
        HRESULT hr = AtlCreateRegistrar(&registrar);
        if (FAILED(hr))
            return hr;
        // A GUID in braces takes 38 characters and a terminating zero, so 40 is enough.
        OLECHAR clsid[40] = {};
        StringFromGUID2(CLSID_TestObject, clsid, 40);
        // The replacement has to be known before the script runs, since the script uses %CLSID% as
        // a key name.
        hr = registrar->AddReplacement(u"CLSID", clsid);
        if (FAILED(hr))
            return hr;
        // One script serves both directions: bRegister decides whether its keys are written or
        // removed.
        return AtlUpdateRegistryFromResourceD(_pAtlModule->GetResourceInstance(), kRegistryScriptId, bRegister, nullptr,
                                              registrar);
    }

    HRESULT STDMETHODCALLTYPE Greet(BSTR name, BSTR* pGreeting) override
    {
        if (!pGreeting)
            return E_POINTER;
        // Builds the text in a CComBSTR, so a failed append frees it on return and leaves
        // *pGreeting untouched. On success Detach hands the string to the caller, who must free
        // it: "Ada" gives "Hello, Ada".
        CComBSTR text(u"Hello, ");
        HRESULT hr = text.AppendBSTR(name);
        if (FAILED(hr))
            return hr;
        *pGreeting = text.Detach();
        return S_OK;
    }
    // Error stores the reason as the thread's error information for ITestObject and returns the
    // code it was given.
    HRESULT STDMETHODCALLTYPE Fail(BSTR reason) override { return Error(reason, IID_ITestObject, kTestFailure); }
};

// A second class, registered from its own script through the module object and listed in the
// automatic object list instead of the map.
class ATL_NO_VTABLE CTestHelper : public CComObjectRootEx<CComSingleThreadModel>,
                                  public CComCoClass<CTestHelper, &CLSID_TestHelper>,
                                  public ITestObject
{
public:
    DECLARE_REGISTRY_RESOURCEID(kHelperScriptId)
    DECLARE_NOT_AGGREGATABLE(CTestHelper)

    BEGIN_COM_MAP(CTestHelper)
    COM_INTERFACE_ENTRY(ITestObject)
    END_COM_MAP()

    HRESULT STDMETHODCALLTYPE Greet(BSTR, BSTR* pGreeting) override
    {
        *pGreeting = SysAllocString(u"helper");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Fail(BSTR) override { return E_NOTIMPL; }
};

// The server's type library: described here, registered by DllRegisterServer.
const atl::TypeLibDescription kTestLib{&LIBID_TestServer, 1, 5, u"TestServerLib", u"ATL test server 1.5", nullptr, 0};
// Must follow kTestLib: objects of one file are initialised from top to bottom.
const atl::TypeLibRegistration g_registerTestLib{kTestLib};

BEGIN_OBJECT_MAP(g_objectMap)
OBJECT_ENTRY(CLSID_TestObject, CTestObject)
END_OBJECT_MAP()

constexpr char16_t kPasswordLabel[] = u"Password";

// The sizes leave out the terminating zero: one byte for the scripts, one char16_t for the label,
// so "Password" counts 16 bytes. The row of nulls ends the table.
const KtResource kResources[] = {
    {u"REGISTRY", MAKEINTRESOURCEW(kRegistryScriptId), 0, kRegistryScript, sizeof(kRegistryScript) - 1},
    {u"REGISTRY", MAKEINTRESOURCEW(kHelperScriptId), 0, kHelperScript, sizeof(kHelperScript) - 1},
    {RT_STRING, MAKEINTRESOURCEW(302), 0x0409, kPasswordLabel, sizeof(kPasswordLabel) - sizeof(char16_t)},
    {nullptr, nullptr, 0, nullptr, 0},
};
} // namespace

OBJECT_ENTRY_AUTO(CLSID_TestHelper, CTestHelper)

CComModule _Module;

namespace
{
// The module's attach and detach, after the module object exists and before it goes.
struct ModuleLifetime
{
    // Must stay below _Module, since construction follows the order of declaration and destruction
    // reverses it. The address of g_objectMap lies inside this library and so identifies the
    // module.
    ModuleLifetime() { _Module.Init(g_objectMap, win::moduleFromAddress(&g_objectMap), &LIBID_TestServer); }
    ~ModuleLifetime() { _Module.Term(); }
} g_moduleLifetime;
} // namespace

// C linkage and default visibility keep the plain name exported, so it can be found by symbol
// lookup even when other symbols are hidden.
extern "C" __attribute__((visibility("default"))) const KtResource* KtModuleResources()
{
    return kResources;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    return _Module.DllGetClassObject(rclsid, riid, ppv);
}
STDAPI DllCanUnloadNow()
{
    return _Module.DllCanUnloadNow();
}
STDAPI DllRegisterServer()
{
    // TRUE includes the type library along with the classes; DllUnregisterServer passes the same
    // to take it out again.
    return _Module.DllRegisterServer(TRUE);
}
STDAPI DllUnregisterServer()
{
    return _Module.DllUnregisterServer(TRUE);
}
