// The document classes in the process class table. They are registered when the library is loaded
// and revoked when it is unloaded, so that CoCreateInstance finds them in any process that links or
// loads this library.
#include "msxml/document.h"

#include "com/activation.h"

namespace msxml
{
void linkDocumentClasses() {}

namespace
{
// One factory serves every document class; it lives as long as the library and is not counted.
class DocumentFactory : public IClassFactory
{
public:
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
        return createDocument(riid, ppv);
    }
    // The factory is static, so there is nothing to keep loaded.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

DocumentFactory g_documentFactory;

const CLSID* const g_documentClasses[] = {
    &CLSID_DOMDocument40, &CLSID_FreeThreadedDOMDocument40,
    &CLSID_DOMDocument30, &CLSID_FreeThreadedDOMDocument30,
    &CLSID_DOMDocument26, &CLSID_FreeThreadedDOMDocument26,
    &CLSID_DOMDocument,   &CLSID_FreeThreadedDOMDocument,
};

__attribute__((constructor)) void registerDocumentClasses()
{
    for (const CLSID* clsid : g_documentClasses)
        com::registerProcessClass(*clsid, &g_documentFactory);
}

__attribute__((destructor)) void revokeDocumentClasses()
{
    for (const CLSID* clsid : g_documentClasses)
        com::revokeProcessClass(*clsid);
}
} // namespace
} // namespace msxml
