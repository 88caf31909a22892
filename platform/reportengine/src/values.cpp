// The engine's discrete and range values and their collection.
#include "objects.h"

#include "reportengine/values.h"

namespace reportengine
{
namespace
{
class VELValue : public CComObjectRootEx<CComMultiThreadModel>, public IVELValue
{
public:
    BEGIN_COM_MAP(VELValue)
    COM_INTERFACE_ENTRY(IVELValue)
    END_COM_MAP()

    STDMETHOD(get_Value)(VARIANT* value) override { return getVariant(m_value, value); }
    STDMETHOD(put_Value)(VARIANT value) override { return putVariant(m_value, value); }
    STDMETHOD(get_Description)(BSTR* description) override { return getText(m_description, description); }
    STDMETHOD(put_Description)(BSTR description) override { return putText(m_description, description); }

private:
    CComVariant m_value;
    CComBSTR m_description;
};

class VELRangeValue : public CComObjectRootEx<CComMultiThreadModel>, public IVELRangeValue
{
public:
    BEGIN_COM_MAP(VELRangeValue)
    COM_INTERFACE_ENTRY(IVELRangeValue)
    END_COM_MAP()

    STDMETHOD(get_StartValue)(VARIANT* value) override { return getVariant(m_start, value); }
    STDMETHOD(put_StartValue)(VARIANT value) override { return putVariant(m_start, value); }
    STDMETHOD(get_EndValue)(VARIANT* value) override { return getVariant(m_end, value); }
    STDMETHOD(put_EndValue)(VARIANT value) override { return putVariant(m_end, value); }
    STDMETHOD(get_LowerBoundType)(LONG* type) override { return getPlain(m_lower, type); }
    STDMETHOD(put_LowerBoundType)(LONG type) override { m_lower = type; return S_OK; }
    STDMETHOD(get_UpperBoundType)(LONG* type) override { return getPlain(m_upper, type); }
    STDMETHOD(put_UpperBoundType)(LONG type) override { m_upper = type; return S_OK; }
    STDMETHOD(get_Description)(BSTR* description) override { return getText(m_description, description); }
    STDMETHOD(put_Description)(BSTR description) override { return putText(m_description, description); }

private:
    CComVariant m_start;
    CComVariant m_end;
    LONG m_lower = 0;
    LONG m_upper = 0;
    CComBSTR m_description;
};

class VELValues : public CComObjectRootEx<CComMultiThreadModel>, public IVELValues
{
public:
    BEGIN_COM_MAP(VELValues)
    COM_INTERFACE_ENTRY(IVELValues)
    END_COM_MAP()

    STDMETHOD(get_Count)(LONG* count) override { return m_items.count(count); }
    STDMETHOD(get_Item)(LONG index, IUnknown** value) override { return m_items.item(index, value); }
    STDMETHOD(Add)(IUnknown* value) override { return m_items.add(value); }
    STDMETHOD(Insert)(LONG index, IVELValue* value) override { return m_items.insert(index, value); }
    STDMETHOD(Reserve)(LONG count) override { return m_items.reserve(count); }

    STDMETHOD(AddRange)(VARIANT start, LONG lowerBoundType, VARIANT end, LONG upperBoundType) override
    {
        CComPtr<IVELRangeValue> range;
        HRESULT hr = createObject<VELRangeValue>(&range);
        if (SUCCEEDED(hr))
            hr = range->put_StartValue(start);
        if (SUCCEEDED(hr))
            hr = range->put_LowerBoundType(lowerBoundType);
        if (SUCCEEDED(hr))
            hr = range->put_EndValue(end);
        if (SUCCEEDED(hr))
            hr = range->put_UpperBoundType(upperBoundType);
        if (SUCCEEDED(hr))
            hr = m_items.add(range);
        return hr;
    }

private:
    ItemList<IUnknown> m_items;
};
} // namespace

HRESULT makeVELValues(REFIID riid, void** ppv) { return createObject<VELValues>(riid, ppv); }
HRESULT makeVELValue(REFIID riid, void** ppv) { return createObject<VELValue>(riid, ppv); }
HRESULT makeVELRangeValue(REFIID riid, void** ppv) { return createObject<VELRangeValue>(riid, ppv); }
} // namespace reportengine
