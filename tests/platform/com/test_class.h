// A small COM class written on com::RefCounted, for the activation tests and the test module.
#pragma once

#include "com/activation.h"
#include "com/errorinfo.h"
#include "com/refcount.h"

#include <atomic>

struct ITestValue : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetValue(LONG* value) = 0;
    // Fails with E_FAIL and posts error information with the description given.
    virtual HRESULT STDMETHODCALLTYPE Fail(LPCOLESTR description) = 0;
};
KT_INTERFACE_ID(ITestValue, "7D2C1C8E-4B1F-4E3A-9B4E-2F6A1D0C5B11");

inline constexpr CLSID CLSID_TestValue = makeGuid("5E8A3B0C-1D2E-4F60-8A7B-9C0D1E2F3A4B");
// The class of the test module, found only through the registry.
inline constexpr CLSID CLSID_ModuleValue = makeGuid("A1B2C3D4-0E1F-4A5B-8C7D-6E5F4A3B2C1D");

class TestValue final : public com::RefCounted<ITestValue, ISupportErrorInfo>
{
public:
    explicit TestValue(LONG value) : m_value(value) {}

    HRESULT STDMETHODCALLTYPE GetValue(LONG* value) override
    {
        if (!value)
            return E_POINTER;
        *value = m_value;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Fail(LPCOLESTR description) override
    {
        ICreateErrorInfo* create = nullptr;
        if (SUCCEEDED(CreateErrorInfo(&create)))
        {
            create->SetDescription(const_cast<LPOLESTR>(description));
            create->SetSource(const_cast<LPOLESTR>(u"TestValue"));
            IErrorInfo* info = nullptr;
            if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))))
            {
                SetErrorInfo(0, info);
                info->Release();
            }
            create->Release();
        }
        return E_FAIL;
    }

    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override
    {
        return riid == IID_ITestValue ? S_OK : S_FALSE;
    }

private:
    LONG m_value;
};

// Makes TestValue objects; remembers the outer object it was last given.
class TestValueFactory final : public com::RefCounted<IClassFactory>
{
public:
    explicit TestValueFactory(LONG value) : m_value(value) {}

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        lastOuter = outer;
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* object = new TestValue(m_value);
        HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

    IUnknown* lastOuter = nullptr;

private:
    LONG m_value;
};
