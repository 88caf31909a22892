// The host's object creator: the types the host program registers, by type name. Any other type is
// CLASS_E_CLASSNOTAVAILABLE, so that the caller falls back to the type's ProgID.
#include "internal.h"

#include "atl/object.h"

#include <new>

namespace hostxml
{
namespace
{
class ATL_NO_VTABLE ObjectCreator : public CComObjectRootEx<CComMultiThreadModel>, public IVELObjectCreator
{
public:
    BEGIN_COM_MAP(ObjectCreator)
    COM_INTERFACE_ENTRY(IVELObjectCreator)
    END_COM_MAP()

    std::vector<std::pair<std::u16string, CreateFunction>> m_types; // fixed after creation

    HRESULT STDMETHODCALLTYPE CreateObject(LPCOLESTR typeName, LPCOLESTR, REFIID riid, void** object) override
    {
        return guarded(
            [&]() -> HRESULT
            {
                if (!object)
                    return E_POINTER;
                *object = nullptr;
                if (!typeName)
                    return E_INVALIDARG;
                for (const auto& [name, create] : m_types)
                    if (name == typeName)
                        return create(riid, object);
                return CLASS_E_CLASSNOTAVAILABLE;
            });
    }
};
} // namespace

HRESULT createObjectCreator(const std::vector<std::pair<std::u16string, CreateFunction>>& types,
                            IVELObjectCreator** creator)
{
    if (!creator)
        return E_POINTER;
    *creator = nullptr;
    CComObject<ObjectCreator>* object = nullptr;
    HRESULT hr = CComObject<ObjectCreator>::CreateInstance(&object);
    if (FAILED(hr))
        return hr;
    try
    {
        object->m_types = types;
    }
    catch (const std::bad_alloc&)
    {
        delete object;
        return E_OUTOFMEMORY;
    }
    return object->QueryInterface(IID_IVELObjectCreator, reinterpret_cast<void**>(creator));
}
} // namespace hostxml
