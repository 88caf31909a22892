// Prompt values and the value list.
#include "objects.h"

#include "reportengine/promptvalues.h"

namespace reportengine
{
namespace
{
// A single prompt value kept as text, whatever type the prompt has. It is one of two kinds of
// IValue in this file; Values holds both kinds side by side and copies them through IValue::Clone
// without knowing which is which.
class DiscreteValue : public CComObjectRootEx<CComMultiThreadModel>, public IDiscreteValue
{
public:
    BEGIN_COM_MAP(DiscreteValue)
    COM_INTERFACE_ENTRY(IDiscreteValue)
    COM_INTERFACE_ENTRY(IValue)
    END_COM_MAP()

    STDMETHOD(get_Value)(BSTR* text) override { return getText(m_text, text); }
    STDMETHOD(put_Value)(BSTR text) override { return putText(m_text, text); }

    // The result is asked for as IValue, the type a value list stores, while the text is set
    // through IDiscreteValue.
    STDMETHOD(Clone)(IValue** copy) override
    {
        CComPtr<IDiscreteValue> value;
        HRESULT hr = createObject<DiscreteValue>(&value);
        if (SUCCEEDED(hr))
            hr = value->put_Value(m_text);
        // QueryInterface adds the caller's reference and the local pointer releases its own on
        // return. It is the last step, so a copy whose text could not be set is never handed out.
        if (SUCCEEDED(hr))
            hr = value.QueryInterface(copy);
        return hr;
    }

private:
    CComBSTR m_text;
};

// A prompt value with a start and an end, both kept as text. The bound types are plain numbers
// stored as given, 0 at first, and nothing here compares the start with the end.
class RangeValue : public CComObjectRootEx<CComMultiThreadModel>, public IRangeValue
{
public:
    BEGIN_COM_MAP(RangeValue)
    COM_INTERFACE_ENTRY(IRangeValue)
    COM_INTERFACE_ENTRY(IValue)
    END_COM_MAP()

    STDMETHOD(get_StartValue)(BSTR* text) override { return getText(m_start, text); }
    STDMETHOD(put_StartValue)(BSTR text) override { return putText(m_start, text); }
    STDMETHOD(get_EndValue)(BSTR* text) override { return getText(m_end, text); }
    STDMETHOD(put_EndValue)(BSTR text) override { return putText(m_end, text); }
    STDMETHOD(get_LowerBoundType)(LONG* type) override { return getPlain(m_lower, type); }
    STDMETHOD(put_LowerBoundType)(LONG type) override { m_lower = type; return S_OK; }
    STDMETHOD(get_UpperBoundType)(LONG* type) override { return getPlain(m_upper, type); }
    STDMETHOD(put_UpperBoundType)(LONG type) override { m_upper = type; return S_OK; }

    // All four members have to be carried over. A missed bound type would go unnoticed, as the
    // copy would simply hold 0.
    STDMETHOD(Clone)(IValue** copy) override
    {
        CComPtr<IRangeValue> value;
        HRESULT hr = createObject<RangeValue>(&value);
        if (SUCCEEDED(hr))
            hr = value->put_StartValue(m_start);
        if (SUCCEEDED(hr))
            hr = value->put_EndValue(m_end);
        if (SUCCEEDED(hr))
            hr = value->put_LowerBoundType(m_lower);
        if (SUCCEEDED(hr))
            hr = value->put_UpperBoundType(m_upper);
        if (SUCCEEDED(hr))
            hr = value.QueryInterface(copy);
        return hr;
    }

private:
    CComBSTR m_start;
    CComBSTR m_end;
    LONG m_lower = 0;
    LONG m_upper = 0;
};

// The ordered value list, used for a prompt's values and for each row of a pick list. It keeps
// references, so a value added to two lists is the same object in both.
class Values : public CComObjectRootEx<CComMultiThreadModel>, public IValues
{
public:
    BEGIN_COM_MAP(Values)
    COM_INTERFACE_ENTRY(IValues)
    END_COM_MAP()

    STDMETHOD(get_Count)(LONG* count) override { return m_items.count(count); }
    STDMETHOD(get_Item)(LONG index, IValue** value) override { return m_items.item(index, value); }
    STDMETHOD(Add)(IValue* value) override { return m_items.add(value); }
    STDMETHOD(Insert)(LONG index, IValue* value) override { return m_items.insert(index, value); }
    STDMETHOD(Remove)(LONG index) override { return m_items.remove(index); }

    // Clones every value in order, so changing a value in the copy leaves this list alone. An
    // empty list gives an empty list, not null.
    STDMETHOD(Clone)(IValues** copy) override
    {
        if (!copy)
            return E_POINTER;
        *copy = nullptr;
        CComPtr<IValues> values;
        HRESULT hr = createObject<Values>(&values);
        for (size_t i = 0; SUCCEEDED(hr) && i < m_items.items().size(); ++i)
        {
            CComPtr<IValue> value;
            // The call is virtual: a discrete value yields a discrete copy and a range value a
            // range copy, so a mixed list keeps its kinds.
            hr = m_items.items()[i]->Clone(&value);
            if (SUCCEEDED(hr))
                hr = values->Add(value);
        }
        // On a failure the caller's pointer stays null and the partly filled list is released.
        if (SUCCEEDED(hr))
            *copy = values.Detach();
        return hr;
    }

private:
    ItemList<IValue> m_items;
};
} // namespace

HRESULT makeValues(REFIID riid, void** ppv) { return createObject<Values>(riid, ppv); }
HRESULT makeDiscreteValue(REFIID riid, void** ppv) { return createObject<DiscreteValue>(riid, ppv); }
HRESULT makeRangeValue(REFIID riid, void** ppv) { return createObject<RangeValue>(riid, ppv); }
} // namespace reportengine
