// The report engine's classes in the process class table, registered when the library is loaded and
// revoked when it is unloaded, so that CoCreateInstance finds them in any process that links it.
#include "objects.h"

#include "reportengine/classes.h"
#include "reportengine/connectioninfo.h"
#include "reportengine/converter.h"
#include "reportengine/fields.h"
#include "reportengine/prompts.h"
#include "reportengine/propertybag.h"
#include "reportengine/values.h"

#include "com/activation.h"

namespace reportengine
{
__attribute__((visibility("default"))) void linkReportEngineClasses() {}

namespace
{
// One static factory per class; it lives as long as the library and is not counted.
class Factory : public IClassFactory
{
public:
    explicit constexpr Factory(ObjectMaker make) : m_make(make) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory)
        {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return m_make(riid, ppv);
    }
    // The factories are static, so there is nothing to keep loaded.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    ObjectMaker m_make;
};

struct Registered
{
    const CLSID* clsid;
    Factory factory;
};

Registered g_classes[] = {
    {&CLSID_PromptGroups, Factory(makePromptGroups)},
    {&CLSID_PromptGroup, Factory(makePromptGroup)},
    {&CLSID_Prompts, Factory(makePrompts)},
    {&CLSID_Prompt, Factory(makePrompt)},
    {&CLSID_PromptPickList, Factory(makePromptPickList)},
    {&CLSID_PromptPickListColumn, Factory(makePromptPickListColumn)},
    {&CLSID_Values, Factory(makeValues)},
    {&CLSID_DiscreteValue, Factory(makeDiscreteValue)},
    {&CLSID_RangeValue, Factory(makeRangeValue)},
    {&CLSID_PromptValueConverter, Factory(makePromptValueConverter)},
    {&CLSID_VELPropertyBag, Factory(makePropertyBag)},
    {&CLSID_VELConnectionInfo, Factory(makeConnectionInfo)},
    {&CLSID_VELConnectionInfos, Factory(makeConnectionInfos)},
    {&CLSID_VELValues, Factory(makeVELValues)},
    {&CLSID_VELValue, Factory(makeVELValue)},
    {&CLSID_VELRangeValue, Factory(makeVELRangeValue)},
    {&CLSID_VELParameterField, Factory(makeParameterField)},
    {&CLSID_VELFields, Factory(makeFields)},
};

__attribute__((constructor)) void registerReportEngineClasses()
{
    for (Registered& entry : g_classes)
        com::registerProcessClass(*entry.clsid, &entry.factory);
}

__attribute__((destructor)) void revokeReportEngineClasses()
{
    for (const Registered& entry : g_classes)
        com::revokeProcessClass(*entry.clsid);
}
} // namespace
} // namespace reportengine
