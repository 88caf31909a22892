// Error information: one error object per thread, and the error object that CreateErrorInfo makes.
// The thread's slot holds one reference, given back when it is replaced, taken or the thread ends.
#include "com/errorinfo.h"

#include "com/refcount.h"

#include <mutex>
#include <new>

namespace
{
// The slot's destructor runs at thread exit, so an error object left behind is not leaked.
struct ThreadErrorSlot
{
    IErrorInfo* info = nullptr;
    ~ThreadErrorSlot()
    {
        // Emptied first: another destructor at thread exit may still post or take error information.
        IErrorInfo* left = info;
        info = nullptr;
        if (left)
            left->Release();
    }
};
thread_local ThreadErrorSlot t_errorSlot;

// The fields may be set on one thread and read on another, so they are guarded by m_lock.
class ErrorObject final : public com::RefCounted<IErrorInfo, ICreateErrorInfo>
{
public:
    HRESULT STDMETHODCALLTYPE GetGUID(GUID* pGUID) override
    {
        if (!pGUID)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(m_lock);
        *pGUID = m_guid;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSource(BSTR* p) override { return get(m_source, p); }
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR* p) override { return get(m_description, p); }
    HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* p) override { return get(m_helpFile, p); }
    HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* pdwHelpContext) override
    {
        if (!pdwHelpContext)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(m_lock);
        *pdwHelpContext = m_helpContext;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetGUID(REFGUID rguid) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_guid = rguid;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR s) override { return set(m_source, s); }
    HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR s) override { return set(m_description, s); }
    HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR s) override { return set(m_helpFile, s); }
    HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD dwHelpContext) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_helpContext = dwHelpContext;
        return S_OK;
    }

private:
    ~ErrorObject() override
    {
        SysFreeString(m_source);
        SysFreeString(m_description);
        SysFreeString(m_helpFile);
    }

    // An unset text reads back as a null BSTR, which every caller treats as empty.
    HRESULT get(BSTR field, BSTR* out)
    {
        if (!out)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(m_lock);
        *out = nullptr;
        if (field)
        {
            *out = SysAllocStringLen(field, SysStringLen(field));
            if (!*out)
                return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    HRESULT set(BSTR& field, LPCOLESTR text)
    {
        BSTR copy = nullptr;
        if (text)
        {
            copy = SysAllocString(text);
            if (!copy)
                return E_OUTOFMEMORY;
        }
        std::lock_guard<std::mutex> guard(m_lock);
        SysFreeString(field);
        field = copy;
        return S_OK;
    }

    std::mutex m_lock;
    GUID m_guid = GUID_NULL;      // guarded by m_lock
    BSTR m_source = nullptr;      // guarded by m_lock
    BSTR m_description = nullptr; // guarded by m_lock
    BSTR m_helpFile = nullptr;    // guarded by m_lock
    DWORD m_helpContext = 0;      // guarded by m_lock
};
} // namespace

extern "C" HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo)
{
    if (dwReserved != 0)
        return E_INVALIDARG;
    if (perrinfo)
        perrinfo->AddRef();
    IErrorInfo* previous = t_errorSlot.info;
    t_errorSlot.info = perrinfo;
    // Released last: the old object's destructor may itself post error information.
    if (previous)
        previous->Release();
    return S_OK;
}

extern "C" HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo)
{
    if (!pperrinfo)
        return E_INVALIDARG;
    *pperrinfo = nullptr;
    if (dwReserved != 0)
        return E_INVALIDARG;
    // The slot's reference passes to the caller.
    *pperrinfo = t_errorSlot.info;
    t_errorSlot.info = nullptr;
    return *pperrinfo ? S_OK : S_FALSE;
}

extern "C" HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo)
{
    if (!pperrinfo)
        return E_INVALIDARG;
    *pperrinfo = new (std::nothrow) ErrorObject;
    return *pperrinfo ? S_OK : E_OUTOFMEMORY;
}
