// The engine's discrete and range values and their collection.
#include "persistent.h"

#include "reportengine/values.h"

namespace reportengine
{
namespace
{
// Implements a discrete value, a range value and the collection that holds both kinds, each
// readable through COM properties and able to persist as XML. For saving, a class writes its
// members under fixed names in saveMembers. For loading, memberType maps such a name to the type
// its text is read as, and loadMember stores the converted value. The names in these three methods
// must agree, or a saved member is not found again. The persistence interfaces in each COM map
// come from the Persistent base, and the make functions at the end create the objects.
class VELValue : public CComObjectRootEx<CComMultiThreadModel>, public IVELValue, public Persistent
{
public:
    BEGIN_COM_MAP(VELValue)
    COM_INTERFACE_ENTRY(IVELValue)
    COM_INTERFACE_ENTRY(IKTXmlSerialize)
    COM_INTERFACE_ENTRY(IKTSAXEventHandler)
    COM_INTERFACE_ENTRY(ISPersistXml)
    END_COM_MAP()

    STDMETHOD(get_Value)(VARIANT* value) override { return getVariant(m_value, value); }
    STDMETHOD(put_Value)(VARIANT value) override { return putVariant(m_value, value); }
    STDMETHOD(get_Description)(BSTR* description) override { return getText(m_description, description); }
    STDMETHOD(put_Description)(BSTR description) override { return putText(m_description, description); }

protected:
    // The COM map's table is a static of this class, so the base needs this override to reach the
    // interfaces of the actual object.
    const ATL::_ATL_INTMAP_ENTRY* interfaceMap() const override { return _GetEntries(); }
    // The serializer's object creator looks classes up by this name, so it must match the entry
    // there. Changing it makes documents already saved unreadable.
    const OLECHAR* persistName() const override { return u"Value"; }
    HRESULT saveMembers(ISAXElementWriter* writer, IXmlSerializeContext* context) override
    {
        HRESULT hr = writer->WriteVariant(u"Value", &m_value, context, nullptr);
        // The description is written only if the value was; otherwise the first error is returned.
        return SUCCEEDED(hr) ? writer->WriteString(u"Description", m_description, context, nullptr) : hr;
    }
    ULONG memberType(std::u16string_view path) const override
    {
        // The type must suit the field that loadMember fills. Names outside the two are reported
        // as kUnknownMember.
        return path == u"Value" ? SAXVT_VARIANT : path == u"Description" ? SAXVT_STRING : kUnknownMember;
    }
    HRESULT loadMember(std::u16string_view path, const VARIANT& value) override
    {
        // Any path but "Value" is taken as the description, which holds only because memberType
        // lets just these two names through. A new member needs a branch here as well as a type
        // there.
        return path == u"Value" ? take(value, m_value) : take(value, m_description);
    }

private:
    CComVariant m_value;
    CComBSTR m_description;
};

// Keeps both ends and both bound types exactly as given: the setters do not check that the start
// comes before the end, nor that a bound type is a known one.
class VELRangeValue : public CComObjectRootEx<CComMultiThreadModel>, public IVELRangeValue, public Persistent
{
public:
    BEGIN_COM_MAP(VELRangeValue)
    COM_INTERFACE_ENTRY(IVELRangeValue)
    COM_INTERFACE_ENTRY(IKTXmlSerialize)
    COM_INTERFACE_ENTRY(IKTSAXEventHandler)
    COM_INTERFACE_ENTRY(ISPersistXml)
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

protected:
    const ATL::_ATL_INTMAP_ENTRY* interfaceMap() const override { return _GetEntries(); }
    const OLECHAR* persistName() const override { return u"RangeValue"; }
    HRESULT saveMembers(ISAXElementWriter* writer, IXmlSerializeContext* context) override
    {
        HRESULT hr;
        // The chain stops at the first write that fails, and hr then holds that error. The order
        // of the calls is the order of the members in the document.
        if (FAILED(hr = writer->WriteVariant(u"StartValue", &m_start, context, nullptr)) ||
            FAILED(hr = writer->WriteVariant(u"EndValue", &m_end, context, nullptr)) ||
            FAILED(hr = writer->WriteLong(u"LowerBoundType", m_lower, context, nullptr)) ||
            FAILED(hr = writer->WriteLong(u"UpperBoundType", m_upper, context, nullptr)))
            return hr;
        return writer->WriteString(u"Description", m_description, context, nullptr);
    }
    ULONG memberType(std::u16string_view path) const override
    {
        if (path == u"StartValue" || path == u"EndValue")
            return SAXVT_VARIANT;
        // The bound types are read as SAXVT_LONG because saveMembers writes them with WriteLong;
        // the two must change together.
        if (path == u"LowerBoundType" || path == u"UpperBoundType")
            return SAXVT_LONG;
        return path == u"Description" ? SAXVT_STRING : kUnknownMember;
    }
    HRESULT loadMember(std::u16string_view path, const VARIANT& value) override
    {
        if (path == u"StartValue")
            return take(value, m_start);
        if (path == u"EndValue")
            return take(value, m_end);
        if (path == u"LowerBoundType")
            return take(value, m_lower);
        if (path == u"UpperBoundType")
            return take(value, m_upper);
        // Reached for "Description", the one name memberType accepts that is not tested above.
        return take(value, m_description);
    }

private:
    CComVariant m_start;
    CComVariant m_end;
    // A range whose bound types are neither set nor loaded reports 0 for both.
    LONG m_lower = 0;
    LONG m_upper = 0;
    CComBSTR m_description;
};

// The items are held as IUnknown because discrete and range values share no value interface. A
// reader has to query each item for IVELValue or IVELRangeValue to learn its kind.
class VELValues : public CComObjectRootEx<CComMultiThreadModel>, public IVELValues, public Persistent
{
public:
    BEGIN_COM_MAP(VELValues)
    COM_INTERFACE_ENTRY(IVELValues)
    COM_INTERFACE_ENTRY(IKTXmlSerialize)
    COM_INTERFACE_ENTRY(IKTSAXEventHandler)
    COM_INTERFACE_ENTRY(ISPersistXml)
    END_COM_MAP()

    STDMETHOD(get_Count)(LONG* count) override { return m_items.count(count); }
    STDMETHOD(get_Item)(LONG index, IUnknown** value) override { return m_items.item(index, value); }
    STDMETHOD(Add)(IUnknown* value) override { return m_items.add(value); }
    // Unlike Add, this takes an IVELValue, so by its signature it places discrete values; AddRange
    // appends its range at the end.
    STDMETHOD(Insert)(LONG index, IVELValue* value) override { return m_items.insert(index, value); }
    STDMETHOD(Reserve)(LONG count) override { return m_items.reserve(count); }

    // Builds the whole range first and adds it last. If a step fails, the later ones are skipped,
    // the list is left without a half-filled range, and the smart pointer releases the object.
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

protected:
    const ATL::_ATL_INTMAP_ENTRY* interfaceMap() const override { return _GetEntries(); }
    const OLECHAR* persistName() const override { return u"Values"; }
    HRESULT saveMembers(ISAXElementWriter* writer, IXmlSerializeContext* context) override
    {
        return writeItems(writer, m_items.items(), context);
    }
    ULONG memberType(std::u16string_view path) const override { return itemsType(path); }
    // The path is not looked at: memberType has already limited the names through itemsType, and
    // whatever arrives is an item to append.
    HRESULT loadMember(std::u16string_view, const VARIANT& value) override { return takeItem(value, m_items); }
    // A collection adds to what it has when items are loaded, whereas the single values above
    // simply overwrite their fields, so this class alone overrides the clearing.
    void clearMembers() override { m_items.clear(); }

private:
    ItemList<IUnknown> m_items;
};
} // namespace

// These three are the makers that the serializer's class table lists under "Values", "Value" and
// "RangeValue".
HRESULT makeVELValues(REFIID riid, void** ppv) { return createObject<VELValues>(riid, ppv); }
HRESULT makeVELValue(REFIID riid, void** ppv) { return createObject<VELValue>(riid, ppv); }
HRESULT makeVELRangeValue(REFIID riid, void** ppv) { return createObject<VELRangeValue>(riid, ppv); }
} // namespace reportengine
