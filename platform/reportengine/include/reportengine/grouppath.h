// The engine's group path: the ordered elements that select the rows of one LOV level, each the text
// "field[value]" of one level above it. Inside the brackets a value's own '[', ']' and '\' stand
// escaped by a '\', so an element always names exactly its value; groupPathElement and
// parseGroupPathElement are the only two places that know the form. The path text joins the
// elements with '/'.
#pragma once

#include "com/bstr.h"
#include "com/unknown.h"
#include "com/variant.h"

#include <string>
#include <string_view>

struct IVELGroupPath : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
    // The element as a VT_BSTR VARIANT.
    virtual HRESULT STDMETHODCALLTYPE get_Item(LONG index, VARIANT* element) = 0;
    // Appends an element; anything but a VT_BSTR is converted to its text first.
    virtual HRESULT STDMETHODCALLTYPE Add(VARIANT element) = 0;
    // Whether the elements name their level's field (a new path: false). The system sets it on every
    // path that carries chosen values.
    virtual HRESULT STDMETHODCALLTYPE get_FieldNamed(VARIANT_BOOL* named) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_FieldNamed(VARIANT_BOOL named) = 0;
    // The elements joined by '/'; setting it replaces the elements (E_INVALIDARG for a text that is
    // not such a list, leaving the path as it was).
    virtual HRESULT STDMETHODCALLTYPE get_PathText(BSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_PathText(BSTR text) = 0;
    // The field name and the value of an element (E_INVALIDARG when it is not of the form).
    virtual HRESULT STDMETHODCALLTYPE GetElement(LONG index, BSTR* field, BSTR* value) = 0;
    // A new path with the same setting and elements (they are texts, so deep and shallow agree).
    virtual HRESULT STDMETHODCALLTYPE Clone(VARIANT_BOOL deep, IVELGroupPath** clone) = 0;
};
KT_INTERFACE_ID(IVELGroupPath, "A02DD351-4CA1-404F-A460-A874E75803E9");

inline constexpr CLSID CLSID_VELGroupPath = makeGuid("66400A6E-1603-4A7F-B4FD-0C8919228218");

namespace reportengine
{
// "field[value]" with the value's brackets and backslashes escaped.
inline std::u16string groupPathElement(std::u16string_view field, std::u16string_view value)
{
    std::u16string element;
    element.reserve(field.size() + value.size() + 2);
    element.append(field);
    element += u'[';
    for (char16_t c : value)
    {
        if (c == u'[' || c == u']' || c == u'\\')
            element += u'\\';
        element += c;
    }
    element += u']';
    return element;
}

// Reads one element from the front of text: the field up to the first '[', the value up to the
// first ']' that is not escaped. The rest (after the ']') is left in `rest`. False when the text does
// not start with an element.
inline bool parseGroupPathElement(std::u16string_view text, std::u16string& field, std::u16string& value,
                                  std::u16string_view* rest = nullptr)
{
    const size_t open = text.find(u'[');
    if (open == std::u16string_view::npos)
        return false;
    field.assign(text.substr(0, open));
    if (field.find_first_of(u"]\\") != std::u16string::npos)
        return false;
    value.clear();
    for (size_t i = open + 1; i < text.size(); ++i)
    {
        char16_t c = text[i];
        if (c == u'\\')
        {
            if (++i == text.size())
                return false;
            value += text[i];
        }
        else if (c == u']')
        {
            if (rest)
                *rest = text.substr(i + 1);
            else if (i + 1 != text.size())
                return false;
            return true;
        }
        else if (c == u'[')
            return false;
        else
            value += c;
    }
    return false;
}
} // namespace reportengine
