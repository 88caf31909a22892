// The group path: its elements, its setting and its text form.
#include "persistent.h"

#include "reportengine/grouppath.h"

namespace reportengine
{
namespace
{
// Keeps a group path as a list of element texts with one flag, and converts it to and from a
// single text joined by '/'. Setting the whole text parses each element and replaces the list,
// while Add appends one text as it is. The split of an element into field and value is not stored:
// GetElement parses the element again on each call. Methods that may throw while they allocate run
// their body in guarded, which turns the exception into an HRESULT.
class GroupPath : public CComObjectRootEx<CComMultiThreadModel>, public IVELGroupPath, public Persistent
{
public:
    BEGIN_COM_MAP(GroupPath)
    COM_INTERFACE_ENTRY(IVELGroupPath)
    COM_INTERFACE_ENTRY(IKTXmlSerialize)
    COM_INTERFACE_ENTRY(IKTSAXEventHandler)
    COM_INTERFACE_ENTRY(ISPersistXml)
    END_COM_MAP()

    STDMETHOD(get_Count)(LONG* count) override
    {
        if (!count)
            return E_POINTER;
        *count = static_cast<LONG>(m_elements.size());
        return S_OK;
    }

    STDMETHOD(get_Item)(LONG index, VARIANT* element) override
    {
        if (!element)
            return E_POINTER;
        // Done before the index check, so that a failed call still leaves the caller an empty
        // variant that can be cleared.
        VariantInit(element);
        if (!valid(index))
            return E_INVALIDARG;
        return m_elements[static_cast<size_t>(index)].CopyTo(element);
    }

    // Stores the element as text, so the integer 7 becomes "7". A value that cannot be converted
    // returns the conversion's error and leaves the list alone. The text is not parsed here; one
    // that does not parse makes GetElement return E_INVALIDARG.
    STDMETHOD(Add)(VARIANT element) override
    {
        return guarded(
            [&]() -> HRESULT
            {
                CComVariant text;
                HRESULT hr = VariantChangeType(&text, &element, 0, VT_BSTR);
                if (FAILED(hr))
                    return hr;
                m_elements.emplace_back(text.bstrVal ? text.bstrVal : u"");
                return S_OK;
            });
    }

    STDMETHOD(get_FieldNamed)(VARIANT_BOOL* named) override { return getPlain(m_fieldNamed, named); }
    STDMETHOD(put_FieldNamed)(VARIANT_BOOL named) override { m_fieldNamed = named; return S_OK; }

    STDMETHOD(get_PathText)(BSTR* text) override
    {
        if (!text)
            return E_POINTER;
        *text = nullptr;
        // Starting from an empty string rather than null makes a path without elements return an
        // empty text.
        CComBSTR joined(u"");
        for (size_t i = 0; i < m_elements.size(); ++i)
        {
            HRESULT hr;
            if ((i > 0 && FAILED(hr = joined.Append(u"/"))) || FAILED(hr = joined.Append(m_elements[i])))
                return hr;
        }
        *text = joined.Detach();
        return S_OK;
    }

    // Replaces the whole path from its text; null or empty text gives an empty path.
    STDMETHOD(put_PathText)(BSTR text) override
    {
        return guarded(
            [&]() -> HRESULT
            {
                // Elements are collected in a local list and moved into the member only at the
                // end, so a text that is rejected halfway leaves the old path as it was.
                std::vector<CComBSTR> elements;
                std::u16string_view rest(text ? text : u"", SysStringLen(text));
                std::u16string field, value;
                while (!rest.empty())
                {
                    std::u16string_view after;
                    if (!parseGroupPathElement(rest, field, value, &after))
                        return E_INVALIDARG;
                    // The element is stored as written, not as the parsed field and value. Its
                    // length is the difference of the two views: for "A/B" with "/B" left over, 3
                    // - 2 = 1 character, "A", and the next pass starts at "B".
                    std::u16string_view element = rest.substr(0, rest.size() - after.size());
                    elements.emplace_back(static_cast<int>(element.size()), element.data());
                    if (!after.empty() && after[0] != u'/')
                        return E_INVALIDARG;
                    rest = after.empty() ? after : after.substr(1);
                    // Without this test the loop would simply end, and "A/" would be accepted as
                    // "A".
                    if (rest.empty() && !after.empty())
                        return E_INVALIDARG; // a trailing '/'
                }
                m_elements = std::move(elements);
                return S_OK;
            });
    }

    STDMETHOD(GetElement)(LONG index, BSTR* field, BSTR* value) override
    {
        if (!field || !value)
            return E_POINTER;
        *field = *value = nullptr;
        if (!valid(index))
            return E_INVALIDARG;
        return guarded(
            [&]() -> HRESULT
            {
                const CComBSTR& element = m_elements[static_cast<size_t>(index)];
                std::u16string f, v;
                if (!parseGroupPathElement(std::u16string_view(element.m_str ? element.m_str : u"", element.Length()),
                                           f, v))
                    return E_INVALIDARG;
                // Both strings are allocated before either is handed over, so a failure never
                // leaves the caller with just one of them.
                CComBSTR fieldText(static_cast<int>(f.size()), f.data());
                CComBSTR valueText(static_cast<int>(v.size()), v.data());
                if (!fieldText || !valueText)
                    return E_OUTOFMEMORY;
                *field = fieldText.Detach();
                *value = valueText.Detach();
                return S_OK;
            });
    }

    STDMETHOD(Clone)(VARIANT_BOOL, IVELGroupPath** clone) override
    {
        if (!clone)
            return E_POINTER;
        *clone = nullptr;
        CComPtr<IVELGroupPath> copy;
        HRESULT hr = make(makeGroupPath, &copy);
        if (FAILED(hr))
            return hr;
        // The cast down from the interface is valid because makeGroupPath creates exactly this
        // class.
        GroupPath* target = static_cast<GroupPath*>(copy.p);
        target->m_fieldNamed = m_fieldNamed;
        // Copying the vector duplicates each string, so the clone and the original can change
        // separately. If that throws, copy releases the half-made clone and the output stays null.
        hr = guarded([&]() -> HRESULT { target->m_elements = m_elements; return S_OK; });
        if (SUCCEEDED(hr))
            *clone = copy.Detach();
        return hr;
    }

protected:
    const ATL::_ATL_INTMAP_ENTRY* interfaceMap() const override { return _GetEntries(); }
    const OLECHAR* persistName() const override { return u"GroupPath"; }
    HRESULT saveMembers(ISAXElementWriter* writer, IXmlSerializeContext* context) override
    {
        HRESULT hr = writer->WriteBool(u"FieldNamed", m_fieldNamed, context, nullptr);
        if (SUCCEEDED(hr))
            hr = writer->StartElement(u"Elements", context, nullptr);
        // The loop ends at the first failure, and the closing element is written only if all went
        // well. An empty path still writes an empty Elements element.
        for (size_t i = 0; SUCCEEDED(hr) && i < m_elements.size(); ++i)
            hr = writer->WriteStringItem(u"Element", m_elements[i], VARIANT_TRUE, context, nullptr);
        return SUCCEEDED(hr) ? writer->EndElement(u"Elements", context) : hr;
    }
    ULONG memberType(std::u16string_view path) const override
    {
        if (path == u"FieldNamed")
            return SAXVT_BOOL;
        // Elements is only a container and carries no value; its children arrive under the nested
        // path below.
        if (path == u"Elements")
            return SAXVT_NONE;
        return path == u"Elements/Element" ? SAXVT_STRING : kUnknownMember;
    }
    HRESULT loadMember(std::u16string_view path, const VARIANT& value) override
    {
        if (path == u"FieldNamed")
            return take(value, m_fieldNamed);
        // Any path but FieldNamed is taken as an element and appended, so the order of arrival
        // becomes the order of the path.
        CComBSTR element;
        HRESULT hr = take(value, element);
        if (FAILED(hr))
            return hr;
        m_elements.push_back(element ? std::move(element) : CComBSTR(u""));
        return S_OK;
    }
    void clearMembers() override { m_elements.clear(); }

private:
    template <class F>
    static HRESULT guarded(F&& f) noexcept
    {
        // Handles the two exceptions that the strings and the vector raise when memory runs out.
        // The function is noexcept, so an exception of another type would end the process; a body
        // passed in must not let one out.
        try
        {
            return f();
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

    // The sign is tested before the cast to an unsigned type. With three elements, 0 to 2 are
    // valid; an empty path has no valid index.
    bool valid(LONG index) const { return index >= 0 && static_cast<size_t>(index) < m_elements.size(); }

    std::vector<CComBSTR> m_elements; // each a VT_BSTR element's text, never null
    VARIANT_BOOL m_fieldNamed = VARIANT_FALSE;
};
} // namespace

HRESULT makeGroupPath(REFIID riid, void** ppv) { return createObject<GroupPath>(riid, ppv); }
} // namespace reportengine
