// The string collection and the lists of field collections and of property bags.
#include "persistent.h"

#include "reportengine/lists.h"
#include "reportengine/strings.h"

namespace reportengine
{
namespace
{
// An ordered list of strings that saves itself as an Items element with one Item per string. A
// load runs the other way: memberType names the type of each path, and loadMember appends each
// string in the order it arrives.
class Strings : public CComObjectRootEx<CComMultiThreadModel>, public IVELStrings, public Persistent
{
public:
    BEGIN_COM_MAP(Strings)
    COM_INTERFACE_ENTRY(IVELStrings)
    COM_INTERFACE_ENTRY(IKTXmlSerialize)
    COM_INTERFACE_ENTRY(IKTSAXEventHandler)
    COM_INTERFACE_ENTRY(ISPersistXml)
    END_COM_MAP()

    STDMETHOD(get_Count)(LONG* count) override { return getPlain(static_cast<LONG>(m_texts.size()), count); }
    STDMETHOD(get_Item)(LONG index, BSTR* text) override
    {
        if (!text)
            return E_POINTER;
        *text = nullptr;
        // The sign is tested before the cast to size_t. The caller gets its own copy of the string
        // and has to free it.
        if (index < 0 || static_cast<size_t>(index) >= m_texts.size())
            return E_INVALIDARG;
        return m_texts[static_cast<size_t>(index)].CopyTo(text);
    }
    STDMETHOD(Add)(BSTR text) override
    {
        try
        {
            // The first constructor copies up to the first null character, while a BSTR carries
            // its own length and may contain such characters. When the lengths differ, the copy is
            // made again with the full length: a text of 3 characters with a null in the middle
            // first gives a copy of length 1, then one of 3. Null text is stored as a non-null
            // string, which keeps the rule on m_texts.
            CComBSTR copy(text ? text : u"");
            if (text && SysStringLen(text) != copy.Length())
                copy = CComBSTR(static_cast<int>(SysStringLen(text)), text);
            if (!copy)
                return E_OUTOFMEMORY;
            m_texts.push_back(std::move(copy));
            return S_OK;
        }
        catch (const std::bad_alloc&)
        {
            return E_OUTOFMEMORY;
        }
        catch (const CAtlException& e)
        {
            return e;
        }
    }

protected:
    const ATL::_ATL_INTMAP_ENTRY* interfaceMap() const override { return _GetEntries(); }
    const OLECHAR* persistName() const override { return u"Strings"; }
    HRESULT saveMembers(ISAXElementWriter* writer, IXmlSerializeContext* context) override
    {
        // The first failing call ends the loop, and its result is returned without closing the
        // element. EndElement is reached only when every string was written.
        HRESULT hr = writer->StartElement(kItems, context, nullptr);
        for (size_t i = 0; SUCCEEDED(hr) && i < m_texts.size(); ++i)
            hr = writer->WriteStringItem(kItemName, m_texts[i], VARIANT_TRUE, context, nullptr);
        return SUCCEEDED(hr) ? writer->EndElement(kItems, context) : hr;
    }
    ULONG memberType(std::u16string_view path) const override
    {
        // Items is only the container and carries no value, so its type is SAXVT_NONE. The strings
        // arrive under the path Items/Item.
        return path == kItems ? SAXVT_NONE : path == kItem ? SAXVT_STRING : kUnknownMember;
    }
    HRESULT loadMember(std::u16string_view, const VARIANT& value) override
    {
        // A null bstrVal is still a string and passes this test; Add then stores it as a non-null
        // string. Values of other types are refused rather than converted.
        if (value.vt != VT_BSTR)
            return DISP_E_TYPEMISMATCH;
        return Add(value.bstrVal);
    }
    // Runs when a load begins, so loading into a filled list replaces its strings instead of
    // appending to them.
    void clearMembers() override { m_texts.clear(); }

private:
    std::vector<CComBSTR> m_texts; // never null
};

class FieldsList : public CComObjectRootEx<CComMultiThreadModel>, public IVELFieldsList
{
public:
    BEGIN_COM_MAP(FieldsList)
    COM_INTERFACE_ENTRY(IVELFieldsList)
    END_COM_MAP()

    STDMETHOD(get_Count)(LONG* count) override { return m_items.count(count); }
    STDMETHOD(get_Item)(LONG index, IUnknown** fields) override { return m_items.item(index, fields); }
    // Only field collections can be added, though the list keeps and returns them as IUnknown, so
    // a reader has to query for IVELFields. A null collection is refused by the list.
    STDMETHOD(Add)(IVELFields* fields) override { return m_items.add(fields); }

private:
    ItemList<IUnknown> m_items;
};

class PropertyBagList : public CComObjectRootEx<CComMultiThreadModel>, public IVELPropertyBagList
{
public:
    BEGIN_COM_MAP(PropertyBagList)
    COM_INTERFACE_ENTRY(IVELPropertyBagList)
    END_COM_MAP()

    STDMETHOD(get_Count)(LONG* count) override { return m_items.count(count); }
    STDMETHOD(get_Item)(LONG index, IVELPropertyBag** bag) override { return m_items.item(index, bag); }
    STDMETHOD(Add)(IVELPropertyBag* bag) override { return m_items.add(bag); }

private:
    ItemList<IVELPropertyBag> m_items;
};
} // namespace

HRESULT makeStrings(REFIID riid, void** ppv) { return createObject<Strings>(riid, ppv); }
HRESULT makeFieldsList(REFIID riid, void** ppv) { return createObject<FieldsList>(riid, ppv); }
HRESULT makePropertyBagList(REFIID riid, void** ppv) { return createObject<PropertyBagList>(riid, ppv); }
} // namespace reportengine
