// A small in-process COM server written on the ATL layer: one aggregatable class that posts error
// information, its registration script as a module resource, and the four exports.
#include "test_server.h"

#include "atl/bstr.h"
#include "atl/coclass.h"
#include "atl/comptr.h"
#include "atl/module.h"
#include "atl/registrar.h"
#include "com/activation.h"
#include "win/module.h"
#include "win/resource.h"

#include <cstring>
#include <string>

namespace
{
constexpr UINT kRegistryScriptId = 101;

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
        OLECHAR clsid[40] = {};
        StringFromGUID2(CLSID_TestObject, clsid, 40);
        hr = registrar->AddReplacement(u"CLSID", clsid);
        if (FAILED(hr))
            return hr;
        return AtlUpdateRegistryFromResourceD(_pAtlModule->GetResourceInstance(), kRegistryScriptId, bRegister, nullptr,
                                              registrar);
    }

    HRESULT STDMETHODCALLTYPE Greet(BSTR name, BSTR* pGreeting) override
    {
        if (!pGreeting)
            return E_POINTER;
        CComBSTR text(u"Hello, ");
        HRESULT hr = text.AppendBSTR(name);
        if (FAILED(hr))
            return hr;
        *pGreeting = text.Detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Fail(BSTR reason) override { return Error(reason, IID_ITestObject, kTestFailure); }
};

BEGIN_OBJECT_MAP(g_objectMap)
OBJECT_ENTRY(CLSID_TestObject, CTestObject)
END_OBJECT_MAP()

const KtResource kResources[] = {
    {u"REGISTRY", MAKEINTRESOURCEW(kRegistryScriptId), 0, kRegistryScript, sizeof(kRegistryScript) - 1},
    {nullptr, nullptr, 0, nullptr, 0},
};
} // namespace

CComModule _Module;

namespace
{
// The module's attach and detach, after the module object exists and before it goes.
struct ModuleLifetime
{
    ModuleLifetime() { _Module.Init(g_objectMap, win::moduleFromAddress(&g_objectMap)); }
    ~ModuleLifetime() { _Module.Term(); }
} g_moduleLifetime;
} // namespace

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
    return _Module.DllRegisterServer(FALSE);
}
STDAPI DllUnregisterServer()
{
    return _Module.DllUnregisterServer(FALSE);
}
