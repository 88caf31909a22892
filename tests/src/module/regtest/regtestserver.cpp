// A COM server built like the module: the module's registration mechanism, its registration script
// and its type library, with one test class in the object map in place of the data sources.
#include "greeting.h"

#include "module/ktlovlib.h"
#include "module/moduleglobals.h"
#include "module/registration.h"
#include "module/registrationscript.h"

#include "atl/coclass.h"
#include "atl/module.h"
#include "atl/object.h"
#include "win/module.h"
#include "win/resource.h"

#include <cstdlib>
#include <cstring>

namespace
{
constexpr ClassRegistration kTestGreetingRegistration{&CLSID_TestGreeting, "KTLOV TestGreeting 1.5",
                                                      kTestGreetingProgId, kTestGreetingViProgId};

class ATL_NO_VTABLE CTestGreeting : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                                    public ATL::CComCoClass<CTestGreeting, &CLSID_TestGreeting>,
                                    public ITestGreeting
{
public:
    static HRESULT WINAPI UpdateRegistry(BOOL bRegister)
    {
        return updateClassRegistry(kTestGreetingRegistration, bRegister);
    }

    BEGIN_COM_MAP(CTestGreeting)
    COM_INTERFACE_ENTRY(ITestGreeting)
    END_COM_MAP()

    HRESULT STDMETHODCALLTYPE Answer(LONG* value) override
    {
        if (!value)
            return E_POINTER;
        *value = kTestGreetingAnswer;
        return S_OK;
    }
};

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_TestGreeting, CTestGreeting)
END_OBJECT_MAP()

HINSTANCE instance() { return win::moduleFromAddress(reinterpret_cast<const void*>(&instance)); }

void detach() { _Module.Term(); }

// As the module does: the detach runs before the statics are destroyed.
__attribute__((constructor)) void attach()
{
    _Module.Init(ObjectMap, instance(), &LIBID_KTLOVLib);
    std::atexit(detach);
}
} // namespace

extern "C" __attribute__((visibility("default"))) const KtResource* KtModuleResources()
{
    static const KtResource table[] = {
        {u"REGISTRY", MAKEINTRESOURCEW(kRegistrationScriptId), 0, kRegistrationScript,
         static_cast<DWORD>(std::strlen(kRegistrationScript))},
        {nullptr, nullptr, 0, nullptr, 0},
    };
    return table;
}

STDAPI DllCanUnloadNow() { return _Module.DllCanUnloadNow(); }
STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) { return _Module.DllGetClassObject(rclsid, riid, ppv); }
STDAPI DllRegisterServer() { return registerModuleServer(_Module); }
STDAPI DllUnregisterServer() { return unregisterModuleServer(_Module, CLSID_TestGreeting); }
