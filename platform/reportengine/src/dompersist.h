// The DOM route for an engine object that persists on the element-map route: ISPersistXml over the
// same members, written as the children of the element the host hands over and read back from them
// (the host framework's saveObjectContent and loadObjectContent). A class derives from it beside
// Persistent and lists ISPersistXml in its COM map.
#pragma once

#include "persistent.h"

#include "hostxml/host.h"

#include "com/activation.h"

#include <iterator>

namespace reportengine
{
template <class T>
class ATL_NO_VTABLE DomPersistent : public ISPersistXml
{
public:
    STDMETHOD(GetInterfaces)(ULONG* count, IID** iids) override
    {
        if (!count || !iids)
            return E_POINTER;
        *count = 0;
        *iids = nullptr;
        static const IID* const answered[] = {&IID_ISPersistXml, &IID_IKTXmlSerialize, &IID_IKTSAXEventHandler};
        auto* array = static_cast<IID*>(CoTaskMemAlloc(sizeof(IID) * std::size(answered)));
        if (!array)
            return E_OUTOFMEMORY;
        for (size_t i = 0; i < std::size(answered); ++i)
            array[i] = *answered[i];
        *iids = array;
        *count = static_cast<ULONG>(std::size(answered));
        return S_OK;
    }
    STDMETHOD(GetClassName)(BSTR* name) override { return serializable()->GetClassName(name); }
    STDMETHOD(Save)(IUnknown* node, BOOL, IUnknown* context) override
    {
        CComQIPtr<IXMLDOMElement> element(node);
        if (!element)
            return E_INVALIDARG;
        CComQIPtr<IXmlSerializeContext> serializeContext(context);
        return hostxml::saveObjectContent(element, serializable(), serializeContext);
    }
    STDMETHOD(Load)(IUnknown* node, IUnknown* context) override
    {
        CComQIPtr<IXMLDOMElement> element(node);
        if (!element)
            return E_INVALIDARG;
        CComQIPtr<IXmlSerializeContext> serializeContext(context);
        return hostxml::loadObjectContent(element, serializable(), serializeContext);
    }
    STDMETHOD(GetPersistRevision)(ULONG* revision) override
    {
        if (!revision)
            return E_POINTER;
        *revision = 1;
        return S_OK;
    }

private:
    IKTXmlSerialize* serializable() { return static_cast<IKTXmlSerialize*>(static_cast<T*>(this)); }
};
} // namespace reportengine
