// What the report engine's classes share: making an object of a class, the text and flag properties,
// and the ordered item list every collection keeps. Nothing here takes a lock: an object is used by
// one caller at a time, as its host guarantees.
#pragma once

#include "com/classfactory.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/object.h"
#include "atl/variant.h"

#include <new>
#include <vector>

namespace reportengine
{
// A new object of class T, queried for riid (one reference in *ppv).
template <class T>
HRESULT createObject(REFIID riid, void** ppv) noexcept
{
    // The result pointer is cleared before anything is created, so that every later failure leaves
    // null in it.
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    CComObject<T>* object = nullptr;
    HRESULT hr = CComObject<T>::CreateInstance(&object);
    if (FAILED(hr))
        return hr;
    // A fresh CComObject has a count of zero. The temporary reference keeps it alive during the
    // query: on success the count goes from 1 to 2 and back to 1, which is the caller's reference;
    // on failure it goes from 1 to 0 and the Release destroys the object.
    object->AddRef();
    hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

template <class T, class I>
HRESULT createObject(I** pp) noexcept
{
    // The interface id comes from the type of the pointer, so the two cannot disagree. The cast
    // would hide a mismatch if the id were passed separately.
    return createObject<T>(__uuidof(I), reinterpret_cast<void**>(pp));
}

inline HRESULT getText(const CComBSTR& member, BSTR* out) noexcept
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The caller receives its own copy and frees it; the member is not exposed.
    return member.CopyTo(out);
}

// Copies the value by its stored length, so embedded null characters survive, and the caller keeps
// ownership of what it passed.
inline HRESULT putText(CComBSTR& member, BSTR value) noexcept
{
    return member.AssignBSTR(value);
}

// For types that a plain assignment copies completely. Strings and interface pointers have their
// own getters because they need an allocation or a reference.
template <class T>
HRESULT getPlain(const T& member, T* out) noexcept
{
    if (!out)
        return E_POINTER;
    *out = member;
    return S_OK;
}

template <class I>
HRESULT getObject(const CComPtr<I>& member, I** out) noexcept
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The caller gets an added reference, or null when the member is empty.
    return member.CopyTo(out);
}

inline HRESULT getVariant(const CComVariant& member, VARIANT* out) noexcept
{
    if (!out)
        return E_POINTER;
    // VariantCopy clears its destination first. An out parameter may hold arbitrary bytes, which
    // would then be freed as if they were a value, so it is initialized before the copy.
    VariantInit(out);
    return VariantCopy(out, &member);
}

inline HRESULT putVariant(CComVariant& member, const VARIANT& value) noexcept
{
    return member.Copy(&value);
}

// The items of a collection in order; each holds one reference.
template <class I>
class ItemList
{
public:
    HRESULT count(LONG* out) const noexcept
    {
        if (!out)
            return E_POINTER;
        *out = static_cast<LONG>(m_items.size());
        return S_OK;
    }

    HRESULT item(LONG index, I** out) const noexcept
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!valid(index))
            return E_INVALIDARG;
        return m_items[static_cast<size_t>(index)].CopyTo(out);
    }

    // Appending is an insert at the current size, so both share the null check and the handling of
    // failed allocations.
    HRESULT add(I* item) noexcept { return insert(static_cast<LONG>(m_items.size()), item); }

    HRESULT insert(LONG index, I* item) noexcept
    {
        if (!item)
            return E_POINTER;
        // The size itself is a valid position here, unlike in item and remove. With three items,
        // insert accepts 0 to 3 and the other two accept 0 to 2.
        if (index < 0 || static_cast<size_t>(index) > m_items.size())
            return E_INVALIDARG;
        try
        {
            // The temporary CComPtr takes the list's reference and is moved or copied into place.
            // If the vector cannot grow, its destructor gives the reference back.
            m_items.insert(m_items.begin() + index, CComPtr<I>(item));
        }
        catch (const std::bad_alloc&)
        {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    HRESULT remove(LONG index) noexcept
    {
        if (!valid(index))
            return E_INVALIDARG;
        // Drops the list's reference and moves the later items down by one, so a loop that removes
        // several by index should run from the end.
        m_items.erase(m_items.begin() + index);
        return S_OK;
    }

    // Only provides capacity; the number of items and the valid indexes do not change.
    HRESULT reserve(LONG count) noexcept
    {
        if (count < 0)
            return E_INVALIDARG;
        try
        {
            m_items.reserve(static_cast<size_t>(count));
        }
        catch (const std::bad_alloc&)
        {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    // A view of the list itself, without added references. Any insert, remove or clear can
    // invalidate iterators into it.
    const std::vector<CComPtr<I>>& items() const noexcept { return m_items; }
    void clear() noexcept { m_items.clear(); }

private:
    bool valid(LONG index) const noexcept { return index >= 0 && static_cast<size_t>(index) < m_items.size(); }

    std::vector<CComPtr<I>> m_items;
};

// Each class of the library has a maker, which the class table's factory calls.
using ObjectMaker = com::ObjectMaker;

// The makers let a class stay in the anonymous namespace of its own source: LOVField, for one, is
// known elsewhere only through makeLOVField and its interface.
HRESULT makePromptGroups(REFIID riid, void** ppv);
HRESULT makePromptGroup(REFIID riid, void** ppv);
HRESULT makePrompts(REFIID riid, void** ppv);
HRESULT makePrompt(REFIID riid, void** ppv);
HRESULT makePromptPickList(REFIID riid, void** ppv);
HRESULT makePromptPickListColumn(REFIID riid, void** ppv);
HRESULT makeValues(REFIID riid, void** ppv);
HRESULT makeDiscreteValue(REFIID riid, void** ppv);
HRESULT makeRangeValue(REFIID riid, void** ppv);
HRESULT makePromptValueConverter(REFIID riid, void** ppv);
HRESULT makePropertyBag(REFIID riid, void** ppv);
HRESULT makeConnectionInfo(REFIID riid, void** ppv);
HRESULT makeConnectionInfos(REFIID riid, void** ppv);
HRESULT makeVELValues(REFIID riid, void** ppv);
HRESULT makeVELValue(REFIID riid, void** ppv);
HRESULT makeVELRangeValue(REFIID riid, void** ppv);
HRESULT makeParameterField(REFIID riid, void** ppv);
HRESULT makeFields(REFIID riid, void** ppv);
HRESULT makeDBField(REFIID riid, void** ppv);
HRESULT makeStrings(REFIID riid, void** ppv);
HRESULT makeFieldsList(REFIID riid, void** ppv);
HRESULT makePropertyBagList(REFIID riid, void** ppv);
HRESULT makeLOVField(REFIID riid, void** ppv);
HRESULT makeGroupPath(REFIID riid, void** ppv);
HRESULT makeRowsetMetaData(REFIID riid, void** ppv);
HRESULT makeTable(REFIID riid, void** ppv);
HRESULT makeTables(REFIID riid, void** ppv);
HRESULT makeDatabase(REFIID riid, void** ppv);
HRESULT makeXmlSerializer(REFIID riid, void** ppv);
HRESULT makeMemoryStream(REFIID riid, void** ppv);
HRESULT makeObjectCreator(REFIID riid, void** ppv);

// The typed way to call a maker: the id follows from the out pointer, as when LOVField makes the
// node for a copy.
template <class I>
HRESULT make(ObjectMaker maker, I** out) noexcept
{
    return maker(__uuidof(I), reinterpret_cast<void**>(out));
}
} // namespace reportengine
