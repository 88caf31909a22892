// The property bag: named values in the order they were first set, names without case.
#include "persistent.h"

#include "reportengine/propertybag.h"

#include "win/wide.h"

#include <string>

namespace reportengine
{
namespace
{
// Stores named variants in a vector, so that index, save order and the order of first setting are
// the same. All setters and the XML loader end in set(), which keeps names non-empty and unique
// without regard to case; the typed getters read through typed(), which converts on the way out
// and leaves the stored value as it is.
class PropertyBag : public CComObjectRootEx<CComMultiThreadModel>, public IVELPropertyBag, public Persistent
{
public:
    BEGIN_COM_MAP(PropertyBag)
    COM_INTERFACE_ENTRY(IVELPropertyBag)
    COM_INTERFACE_ENTRY(IKTXmlSerialize)
    COM_INTERFACE_ENTRY(IKTSAXEventHandler)
    COM_INTERFACE_ENTRY(ISPersistXml)
    END_COM_MAP()

    STDMETHOD(get_Item)(BSTR name, VARIANT* value) override
    {
        if (!value)
            return E_POINTER;
        // Runs before any other check so that each later return leaves a valid variant. It does
        // not free earlier content, so the caller must pass one that is new or already cleared.
        VariantInit(value);
        if (SysStringLen(name) == 0)
            return E_INVALIDARG;
        // An unknown name is S_FALSE with an empty variant, which SUCCEEDED() does not tell from a
        // hit; callers that care must compare with S_OK.
        const Entry* entry = find(name);
        if (!entry)
            return S_FALSE;
        return VariantCopy(value, &entry->value);
    }

    STDMETHOD(put_Item)(BSTR name, VARIANT value) override { return set(name, value); }

    STDMETHOD(get_StringValue)(BSTR name, BSTR* value) override
    {
        if (!value)
            return E_POINTER;
        *value = nullptr;
        CComVariant text;
        HRESULT hr = typed(name, VT_BSTR, text);
        // Three cases leave the result null: an error, an unknown name (S_FALSE), and a stored
        // empty value, where typed() returns S_OK but the variant is still VT_EMPTY.
        if (hr != S_OK || text.vt != VT_BSTR || !text.bstrVal)
            return hr;
        *value = SysAllocStringLen(text.bstrVal, SysStringLen(text.bstrVal));
        return *value ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHOD(put_StringValue)(BSTR name, BSTR value) override
    {
        CComVariant text;
        text.vt = VT_BSTR;
        // A null text has length 0 and becomes an allocated empty string, so a null result here
        // means that memory ran out. The variant owns this string and set() stores a copy of it.
        text.bstrVal = SysAllocStringLen(value, SysStringLen(value));
        if (!text.bstrVal)
            return E_OUTOFMEMORY;
        return set(name, text);
    }

    STDMETHOD(get_BoolValue)(BSTR name, VARIANT_BOOL* value) override
    {
        if (!value)
            return E_POINTER;
        *value = VARIANT_FALSE;
        if (SysStringLen(name) == 0)
            return E_INVALIDARG;
        // A stored boolean is answered with its own number, whatever it is.
        if (const Entry* entry = find(name); entry && entry->value.vt == VT_BOOL)
        {
            *value = entry->value.boolVal;
            return S_OK;
        }
        CComVariant flag;
        HRESULT hr = typed(name, VT_BOOL, flag);
        // The type is tested too, because a stored empty value gives S_OK without a boolean. The
        // answer is then VARIANT_FALSE, as it is for an unknown name with S_FALSE.
        if (hr == S_OK && flag.vt == VT_BOOL)
            *value = flag.boolVal;
        return hr;
    }
    STDMETHOD(put_BoolValue)(BSTR name, VARIANT_BOOL value) override
    {
        CComVariant flag;
        flag.vt = VT_BOOL;
        flag.boolVal = value;
        return set(name, flag);
    }

    STDMETHOD(get_LongValue)(BSTR name, LONG* value) override
    {
        if (!value)
            return E_POINTER;
        *value = 0;
        CComVariant number;
        // Other types are converted: the stored text "42" is answered as 42, while text that is no
        // number gives the conversion error and 0.
        HRESULT hr = typed(name, VT_I4, number);
        if (hr == S_OK && number.vt == VT_I4)
            *value = number.lVal;
        return hr;
    }
    STDMETHOD(put_LongValue)(BSTR name, LONG value) override { return set(name, CComVariant(static_cast<int>(value))); }

    STDMETHOD(get_Count)(LONG* count) override
    {
        if (!count)
            return E_POINTER;
        *count = static_cast<LONG>(m_entries.size());
        return S_OK;
    }
    STDMETHOD(get_Name)(LONG index, BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        *name = nullptr;
        // The negative test has to come before the cast, which would turn -1 into a huge unsigned
        // number. With three entries the valid indexes are 0 to 2.
        if (index < 0 || static_cast<size_t>(index) >= m_entries.size())
            return E_INVALIDARG;
        return m_entries[static_cast<size_t>(index)].name.CopyTo(name);
    }
    STDMETHOD(Remove)(BSTR name) override
    {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (sameName(it->name, name))
            {
                // Erasing invalidates the iterator, so the method returns at once. Names are
                // unique, so there is no second match to look for. Later entries move down by one
                // index.
                m_entries.erase(it);
                return S_OK;
            }
        return S_FALSE;
    }

protected:
    // <Properties><Property><Name>..</Name><Value vt="..">..</Value></Property>...</Properties>, in order.
    const ATL::_ATL_INTMAP_ENTRY* interfaceMap() const override { return _GetEntries(); }
    const OLECHAR* persistName() const override { return u"PropertyBag"; }
    HRESULT saveMembers(ISAXElementWriter* writer, IXmlSerializeContext* context) override
    {
        HRESULT hr = writer->StartElement(u"Properties", context, nullptr);
        for (size_t i = 0; SUCCEEDED(hr) && i < m_entries.size(); ++i)
        {
            if (FAILED(hr = writer->StartElement(u"Property", context, nullptr)) ||
                FAILED(hr = writer->WriteStringItem(u"Name", m_entries[i].name, VARIANT_TRUE, context, nullptr)) ||
                FAILED(hr = writer->WriteVariant(u"Value", &m_entries[i].value, context, nullptr)))
                return hr;
            hr = writer->EndElement(u"Property", context);
        }
        return SUCCEEDED(hr) ? writer->EndElement(u"Properties", context) : hr;
    }
    // Sorts the element paths into containers, which carry no value of their own, and the two
    // leaves that do. Any other path is reported as unknown.
    ULONG memberType(std::u16string_view path) const override
    {
        if (path == u"Properties" || path == u"Properties/Property")
            return SAXVT_NONE;
        if (path == u"Properties/Property/Name")
            return SAXVT_STRING;
        if (path == u"Properties/Property/Value")
            return SAXVT_VARIANT;
        return kUnknownMember;
    }
    HRESULT loadMember(std::u16string_view path, const VARIANT& value) override
    {
        if (path == u"Properties/Property/Name")
            return take(value, m_loadingName);
        // Value is the only other path for which memberType names a value type, so it needs no
        // test of its own.
        return take(value, m_loadingValue);
    }
    HRESULT endMember(std::u16string_view path) override
    {
        if (path != u"Properties/Property")
            return S_OK;
        // The entry is stored when its element ends, so Name and Value may come in either order. A
        // Property without a name fails here, because set() refuses an empty one.
        HRESULT hr = set(m_loadingName, m_loadingValue);
        // Both are reset so that a Property lacking one of its parts does not pick it up from the
        // element before.
        m_loadingName.Empty();
        m_loadingValue.Clear();
        return hr;
    }
    void clearMembers() override { m_entries.clear(); }

private:
    CComBSTR m_loadingName;
    CComVariant m_loadingValue;

    struct Entry
    {
        CComBSTR name;
        CComVariant value;
    };

    static bool sameName(BSTR a, BSTR b)
    {
        const UINT length = SysStringLen(a);
        // The lengths are compared first, since _wcsnicmp alone would accept a prefix: limited to
        // 3 characters, "Col" equals "Color".
        return length == SysStringLen(b) && _wcsnicmp(a, b, length) == 0;
    }

    // The pointer leads into the vector and is valid only until an entry is added or removed.
    const Entry* find(BSTR name) const
    {
        for (const Entry& entry : m_entries)
            if (sameName(entry.name, name))
                return &entry;
        return nullptr;
    }

    HRESULT set(BSTR name, const VARIANT& value) noexcept
    {
        if (SysStringLen(name) == 0)
            return E_INVALIDARG;
        for (Entry& entry : m_entries)
            if (sameName(entry.name, name))
                return entry.value.Copy(&value);
        try
        {
            // The entry is completed before it joins the vector, so a failure leaves the bag
            // unchanged.
            Entry entry;
            entry.name = name;
            HRESULT hr = entry.value.Copy(&value);
            if (FAILED(hr))
                return hr;
            m_entries.push_back(std::move(entry));
        }
        catch (const CAtlException& e)
        {
            return e;
        }
        catch (const std::bad_alloc&)
        {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    // The value converted to vt into out: S_FALSE and VT_EMPTY for a name the bag does not hold, an
    // empty text for an empty value.
    HRESULT typed(BSTR name, VARTYPE vt, CComVariant& out) const noexcept
    {
        if (SysStringLen(name) == 0)
            return E_INVALIDARG;
        const Entry* entry = find(name);
        if (!entry)
            return S_FALSE;
        // Left as VT_EMPTY instead of being converted, so the getters can tell it by the type and
        // answer with their default.
        if (entry->value.vt == VT_EMPTY)
            return S_OK;
        return VariantChangeType(&out, &entry->value, 0, vt);
    }

    std::vector<Entry> m_entries;
};
} // namespace

HRESULT makePropertyBag(REFIID riid, void** ppv) { return createObject<PropertyBag>(riid, ppv); }
} // namespace reportengine
