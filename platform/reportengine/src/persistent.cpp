// The shared persistence of engine objects: the IKTXmlSerialize and IKTSAXEventHandler methods over
// the object's hooks.
#include "persistent.h"

#include "hostxml/host.h"

namespace reportengine
{
namespace
{
// A null name and an empty one both become the empty path, which stands for the object itself
// rather than one of its members.
std::u16string_view pathOf(LPCOLESTR name)
{
    return name ? std::u16string_view(name) : std::u16string_view();
}
} // namespace

HRESULT Persistent::GetInterfaces(ULONG* count, IID** iids)
{
    if (!count || !iids)
        return E_POINTER;
    *count = 0;
    *iids = nullptr;
    const ATL::_ATL_INTMAP_ENTRY* map = interfaceMap();
    ULONG n = 0;
    // The first pass counts and the second copies. The map ends at the entry whose pFunc is null,
    // and entries without an interface id are left out of both passes, so the array always has
    // room for exactly what is written.
    for (const ATL::_ATL_INTMAP_ENTRY* entry = map; entry->pFunc; ++entry)
        n += entry->piid ? 1 : 0;
    // The array goes to the caller, who frees it with CoTaskMemFree. At least one element is
    // requested, so that an empty result does not depend on what a request for zero bytes returns.
    IID* out = static_cast<IID*>(CoTaskMemAlloc(sizeof(IID) * (n ? n : 1)));
    if (!out)
        return E_OUTOFMEMORY;
    ULONG i = 0;
    for (const ATL::_ATL_INTMAP_ENTRY* entry = map; entry->pFunc; ++entry)
        if (entry->piid)
            out[i++] = *entry->piid;
    *count = n;
    *iids = out;
    return S_OK;
}

HRESULT Persistent::Save(IUnknown* node, BOOL, IUnknown* context)
{
    CComPtr<IXmlSerializeContext> serializeContext;
    // The context is optional: when it is null or does not offer IXmlSerializeContext, the pointer
    // stays null and the save goes on without one. The result of the query is therefore not
    // tested.
    if (context)
        context->QueryInterface(IID_IXmlSerializeContext, reinterpret_cast<void**>(&serializeContext));
    return hostxml::saveObjectMembers(this, node, serializeContext);
}

HRESULT Persistent::Load(IUnknown* node, IUnknown* context)
{
    CComPtr<IXmlSerializeContext> serializeContext;
    if (context)
        context->QueryInterface(IID_IXmlSerializeContext, reinterpret_cast<void**>(&serializeContext));
    // The cast selects the event interface among the several bases, so the loaded members come in
    // through GetElementType and the On methods below, as they do with a reader.
    return hostxml::loadObjectMembers(static_cast<IKTSAXEventHandler*>(this), node, serializeContext);
}

HRESULT Persistent::GetPersistRevision(ULONG* revision)
{
    if (!revision)
        return E_POINTER;
    *revision = 1;
    return S_OK;
}

HRESULT Persistent::GetClassName(BSTR* name)
{
    if (!name)
        return E_POINTER;
    *name = SysAllocString(persistName());
    // The name is a constant, so a null result means that the allocation failed. The caller frees
    // the string.
    return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT Persistent::GetVersion(BSTR* version)
{
    if (!version)
        return E_POINTER;
    *version = SysAllocString(kObjectVersion);
    return *version ? S_OK : E_OUTOFMEMORY;
}

HRESULT Persistent::Save(ISAXElementWriter* writer, IXmlSerializeContext* context)
{
    if (!writer)
        return E_POINTER;
    try
    {
        // saveMembers may allocate, and an exception must not leave a COM method, so bad_alloc is
        // turned into a result here once for all classes.
        return saveMembers(writer, context);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}

HRESULT Persistent::GetElementType(LPCOLESTR name, void*, ULONG* type)
{
    if (!type)
        return E_POINTER;
    *type = SAXVT_NONE;
    std::u16string_view path = pathOf(name);
    // The empty path announces the object itself, before its members. This is the moment to forget
    // old items; clearing later would drop values already loaded.
    if (path.empty())
    {
        clearMembers();
        return S_OK;
    }
    ULONG known = memberType(path);
    // S_FALSE is a success code, so an unknown member does not fail the load. The type is left at
    // SAXVT_NONE.
    if (known == kUnknownMember)
        return S_FALSE;
    *type = known;
    return S_OK;
}

HRESULT Persistent::OnEndElement(LPCOLESTR name)
{
    try
    {
        return endMember(pathOf(name));
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}

HRESULT Persistent::deliver(LPCOLESTR name, const VARIANT& value)
{
    try
    {
        std::u16string_view path = pathOf(name);
        // All typed events meet here. The path is tested again, so loadMember sees only paths that
        // memberType knows and may treat its last branch as the remaining one.
        if (memberType(path) == kUnknownMember)
            return S_FALSE;
        return loadMember(path, value);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}

HRESULT Persistent::OnObject(LPCOLESTR name, IUnknown* value)
{
    // The variant only borrows the value: no reference is added and it is never cleared. The
    // object and string events both work this way, so a loadMember that keeps a value has to take
    // its own copy or reference, as the take helpers do.
    VARIANT v;
    v.vt = VT_UNKNOWN;
    v.punkVal = value;
    return deliver(name, v);
}

HRESULT Persistent::OnString(LPCOLESTR name, BSTR value)
{
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = value;
    return deliver(name, v);
}

HRESULT Persistent::OnLong(LPCOLESTR name, LONG value)
{
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = value;
    return deliver(name, v);
}

HRESULT Persistent::OnULong(LPCOLESTR name, ULONG value)
{
    // Kept as unsigned rather than cast to LONG, so that take can recognize a value that does not
    // fit.
    VARIANT v;
    v.vt = VT_UI4;
    v.ulVal = value;
    return deliver(name, v);
}

HRESULT Persistent::OnDouble(LPCOLESTR name, DOUBLE value)
{
    VARIANT v;
    v.vt = VT_R8;
    v.dblVal = value;
    return deliver(name, v);
}

HRESULT Persistent::OnVariant(LPCOLESTR name, VARIANT* value)
{
    // The variant is passed on with the type it has, so it meets the same type checks as a value
    // from one of the other events.
    if (!value)
        return E_POINTER;
    return deliver(name, *value);
}

HRESULT Persistent::OnBool(LPCOLESTR name, VARIANT_BOOL value)
{
    VARIANT v;
    v.vt = VT_BOOL;
    v.boolVal = value;
    return deliver(name, v);
}

HRESULT Persistent::writeObject(ISAXElementWriter* writer, LPCOLESTR name, IUnknown* object,
                                IXmlSerializeContext* context)
{
    CComPtr<IKTXmlSerialize> serializable;
    // A null object skips the query and leaves serializable null, which the writer receives as a
    // null object.
    if (object && FAILED(object->QueryInterface(IID_IKTXmlSerialize, reinterpret_cast<void**>(&serializable))))
        return E_NOINTERFACE; // refused rather than written as null and lost
    return writer->WriteObject(name, serializable, context, nullptr);
}

HRESULT Persistent::take(const VARIANT& value, CComBSTR& member)
{
    if (value.vt != VT_BSTR)
        return DISP_E_TYPEMISMATCH;
    // A null string is accepted and leaves the member null.
    return member.AssignBSTR(value.bstrVal);
}

HRESULT Persistent::take(const VARIANT& value, LONG& member)
{
    // Both integer types are accepted, since a writer may have used either. An unsigned value has
    // to fit: 2147483647 is taken, while 2147483648 would turn negative and is refused. A refused
    // value leaves the member unchanged.
    if (value.vt == VT_I4)
        member = value.lVal;
    else if (value.vt == VT_UI4 && value.ulVal <= 0x7FFFFFFFu)
        member = static_cast<LONG>(value.ulVal);
    else
        return DISP_E_TYPEMISMATCH;
    return S_OK;
}

HRESULT Persistent::take(const VARIANT& value, VARIANT_BOOL& member)
{
    // Numbers are not converted to booleans; only VT_BOOL is taken.
    if (value.vt != VT_BOOL)
        return DISP_E_TYPEMISMATCH;
    member = value.boolVal;
    return S_OK;
}

HRESULT Persistent::take(const VARIANT& value, CComVariant& member)
{
    // Any type is accepted here. Copy duplicates a string or adds a reference, so the member
    // outlives the borrowed variant.
    return member.Copy(&value);
}
} // namespace reportengine
