// The module's list of type descriptions, and IDispatch's two working calls over a description.
#include "atl/typeinfo.h"

#include "atl/base.h"
#include "atl/comptr.h"
#include "atl/dispatch.h"
#include "com/errorinfo.h"
#include "win/wide.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace atl
{
namespace
{
// The registered descriptions. Function-local so that a description registered from any static
// initialiser of the module finds the list built.
struct Registry
{
    // Held just while the list is scanned or changed. The list holds bare pointers, and lookups
    // return them after the lock is released, so a description must stay alive for as long as
    // anyone may still use such a result.
    std::mutex lock;
    std::vector<const TypeLibDescription*> libs; // guarded by lock
};
Registry& registry()
{
    static Registry r;
    return r;
}
} // namespace

// Ignores a description without an id, which lets the lookups dereference libid unchecked. A
// pointer already listed is not added again; two distinct descriptions with the same id are both
// kept.
void registerTypeLibDescription(const TypeLibDescription* lib) noexcept
{
    if (!lib || !lib->libid)
        return;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (const TypeLibDescription* l : r.libs)
        if (l == lib)
            return;
    try
    {
        r.libs.push_back(lib);
    }
    catch (const std::bad_alloc&)
    {
        // Not registered: lookups then answer as for a library that is not there.
    }
}

void unregisterTypeLibDescription(const TypeLibDescription* lib) noexcept
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    std::erase(r.libs, lib);
}

// The major version must match exactly, and the highest minor not below the requested one wins:
// with 1.1, 1.3, 1.5 and 2.0 listed, a request for 1.2 gets 1.5. Null means none fits.
const TypeLibDescription* findTypeLibDescription(REFGUID libid, WORD major, WORD minor) noexcept
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    const TypeLibDescription* best = nullptr;
    for (const TypeLibDescription* l : r.libs)
        if (*l->libid == libid && l->major == major && l->minor >= minor && (!best || l->minor > best->minor))
            best = l;
    return best;
}

// Compares major before minor, so 2.0 beats 1.9.
const TypeLibDescription* findLatestTypeLibDescription(REFGUID libid) noexcept
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    const TypeLibDescription* best = nullptr;
    for (const TypeLibDescription* l : r.libs)
        if (*l->libid == libid &&
            (!best || l->major > best->major || (l->major == best->major && l->minor > best->minor)))
            best = l;
    return best;
}

const InterfaceDescription* findInterfaceDescription(REFGUID libid, WORD major, WORD minor, REFIID iid) noexcept
{
    const TypeLibDescription* lib = findTypeLibDescription(libid, major, minor);
    if (!lib)
        return nullptr;
    for (UINT i = 0; i < lib->interfaceCount; ++i)
        if (lib->interfaces[i] && *lib->interfaces[i]->iid == iid)
            return lib->interfaces[i];
    return nullptr;
}

HRESULT dispGetIDsOfNames(const InterfaceDescription* desc, REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                          DISPID* rgDispId) noexcept
{
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    if (!rgszNames || !rgDispId)
        return E_POINTER;
    if (cNames == 0)
        return E_INVALIDARG;
    // Set before the remaining checks, so a failure below does not leave the caller's array unset.
    for (UINT i = 0; i < cNames; ++i)
        rgDispId[i] = DISPID_UNKNOWN;
    if (!desc)
        return TYPE_E_LIBNOTREGISTERED;
    if (!rgszNames[0])
        return DISP_E_UNKNOWNNAME;
    for (UINT m = 0; m < desc->memberCount; ++m)
        if (_wcsicmp(desc->members[m].name, rgszNames[0]) == 0)
        {
            rgDispId[0] = desc->members[m].dispid;
            // Parameter names are not resolved: with further names the member's id is filled in,
            // the others stay DISPID_UNKNOWN and the call reports DISP_E_UNKNOWNNAME.
            return cNames == 1 ? S_OK : DISP_E_UNKNOWNNAME;
        }
    return DISP_E_UNKNOWNNAME;
}

namespace
{
// Several entries may share one id, such as a property's get and put, so the flags decide. One
// common bit is enough: method and get together, 1 | 2, select either kind.
const DispMember* findMember(const InterfaceDescription* desc, DISPID dispid, WORD wFlags, bool& dispidKnown)
{
    dispidKnown = false;
    for (UINT m = 0; m < desc->memberCount; ++m)
    {
        const DispMember& member = desc->members[m];
        if (member.dispid != dispid)
            continue;
        dispidKnown = true;
        if (member.invokeKind & wFlags)
            return &member;
    }
    return nullptr;
}

// Fills the caller's EXCEPINFO from the error information the member posted on this thread.
void fillExcepInfo(EXCEPINFO* info, HRESULT hr)
{
    // Old contents are overwritten, not freed, as for a pure output structure. The scode set next
    // stands even when no error object was posted.
    std::memset(info, 0, sizeof(*info));
    info->scode = hr;
    ATL::CComPtr<IErrorInfo> error;
    if (GetErrorInfo(0, &error) != S_OK || !error)
        return;
    error->GetSource(&info->bstrSource);
    error->GetDescription(&info->bstrDescription);
    error->GetHelpFile(&info->bstrHelpFile);
    error->GetHelpContext(&info->dwHelpContext);
}

// Converts the caller's argument to the parameter type into holder (which starts empty).
HRESULT convertArgument(const VARIANT& source, VARTYPE vt, VARIANT& holder)
{
    // Follows a by-reference argument to its value, so the checks below see the plain type.
    HRESULT hr = VariantCopyInd(&holder, &source);
    if (FAILED(hr))
        return hr;
    if (vt == VT_VARIANT || holder.vt == vt)
        return S_OK;
    // Empty and Null pass as a null pointer for an object parameter; neither owns anything, so
    // overwriting needs no clear first.
    if ((vt == VT_UNKNOWN || vt == VT_DISPATCH) && (holder.vt == VT_EMPTY || holder.vt == VT_NULL))
    {
        holder.vt = vt;
        holder.punkVal = nullptr;
        return S_OK;
    }
    if (vt == VT_UNKNOWN && holder.vt == VT_DISPATCH)
    {
        holder.vt = VT_UNKNOWN; // an IDispatch is an IUnknown; the pointer is queried by the argument
        return S_OK;
    }
    hr = VariantChangeType(&holder, &holder, 0, vt);
    // Overflow keeps its own code, as when 70000 goes to a signed 16-bit type; other failures
    // become a type mismatch.
    return hr == DISP_E_OVERFLOW ? hr : (FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK);
}
} // namespace

HRESULT dispInvoke(const InterfaceDescription* desc, IUnknown* self, DISPID dispIdMember, REFIID riid, WORD wFlags,
                   DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) noexcept
{
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    if (!desc)
        return TYPE_E_LIBNOTREGISTERED;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    DISPPARAMS* params = pDispParams ? pDispParams : &none;
    if (params->cArgs > 0 && !params->rgvarg)
        return E_INVALIDARG;

    bool dispidKnown = false;
    const DispMember* member = findMember(desc, dispIdMember, wFlags, dispidKnown);
    if (!member)
        return DISP_E_MEMBERNOTFOUND;

    // The only named argument understood is a property put's value.
    bool isPut = (member->invokeKind & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    if (params->cNamedArgs > 0)
    {
        if (!isPut || params->cNamedArgs != 1 || !params->rgdispidNamedArgs ||
            params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_NONAMEDARGS;
    }
    // The counts must be equal, so no parameter can be left out, and a put's value is counted too.
    if (params->cArgs != member->paramCount)
        return DISP_E_BADPARAMCOUNT;

    std::vector<VARIANT> args;
    try
    {
        args.resize(member->paramCount);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    // All are initialised before the first conversion, so clearAll can run after a failure part
    // way through.
    for (VARIANT& a : args)
        VariantInit(&a);
    auto clearAll = [&args] {
        for (VARIANT& a : args)
            VariantClear(&a);
    };

    // The caller's arguments come last first.
    for (UINT i = 0; i < member->paramCount; ++i)
    {
        // With three arguments, parameter 0 comes from rgvarg[2] and parameter 2 from rgvarg[0],
        // which is where a put's value stands. *puArgErr uses the caller's order.
        UINT position = params->cArgs - 1 - i;
        HRESULT hr = convertArgument(params->rgvarg[position], member->paramTypes[i], args[i]);
        if (FAILED(hr))
        {
            if (puArgErr)
                *puArgErr = position;
            clearAll();
            return hr;
        }
    }

    if (pVarResult)
        VariantInit(pVarResult);
    // Starts one past the last parameter; a value still there after the call means no argument was
    // refused.
    UINT badArg = member->paramCount;
    HRESULT hr = member->invoke(self, args.data(), pVarResult, &badArg);
    // Runs whether or not the member succeeded, since the converted copies belong to this
    // function.
    clearAll();
    if (badArg < member->paramCount)
    {
        // The member was not called: an argument was refused on the way in.
        if (puArgErr)
            *puArgErr = params->cArgs - 1 - badArg;
        return hr;
    }
    if (SUCCEEDED(hr))
        return hr;
    // Without an EXCEPINFO the member's own HRESULT goes back; with one, it moves into scode and
    // DISP_E_EXCEPTION is returned.
    if (!pExcepInfo)
        return hr;
    fillExcepInfo(pExcepInfo, hr);
    return DISP_E_EXCEPTION;
}
} // namespace atl
