// Checked DOM and context calls shared by the files of the DOM route: each raises a failure as
// _com_error with the called object's error information, so that the operations read as their
// happy path.
#pragma once

#include "tavu_util/xmllib/xmlutil.h"

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "atl/exception.h"
#include "atl/variant.h"
#include "com/comerror.h"
#include "tavu_util/lib/assertion.h"

#include <exception>
#include <new>
#include <utility>

namespace _xml_util::detail
{
inline constexpr const char kXmlUtilSource[] = "xmlutil";

inline void check(HRESULT hr, IUnknown* object, REFIID riid)
{
    if (FAILED(hr))
        _com_issue_errorex(hr, object, riid);
}

inline void check(HRESULT hr)
{
    if (FAILED(hr))
        _com_issue_error(hr);
}

// Runs an operation and lets only _com_error leave it: an allocation failure (ATL's exception or the
// standard one) becomes E_OUTOFMEMORY, ATL's other failures their HRESULT, any other C++ exception
// E_UNEXPECTED.
template <class Operation>
decltype(auto) guarded(Operation&& operation)
{
    try
    {
        return std::forward<Operation>(operation)();
    }
    catch (const CAtlException& e)
    {
        _com_issue_error(static_cast<HRESULT>(e));
    }
    catch (const std::bad_alloc&)
    {
        _com_issue_error(E_OUTOFMEMORY);
    }
    catch (const std::exception&)
    {
        _com_issue_error(E_UNEXPECTED);
    }
}

// The context interface behind the host's context pointer; null when there is none.
inline CComPtr<IXmlSerializeContext> contextOf(IUnknown* context)
{
    CComPtr<IXmlSerializeContext> result;
    if (!context)
        return result;
    const HRESULT hr = context->QueryInterface(IID_IXmlSerializeContext, reinterpret_cast<void**>(&result));
    if (hr == E_NOINTERFACE)
        return nullptr;
    check(hr);
    return result;
}

inline CComVariant getAttribute(IXMLDOMElement* element, BSTR name)
{
    CComVariant value;
    check(element->getAttribute(name, &value), element, IID_IXMLDOMElement);
    return value;
}

inline void setAttribute(IXMLDOMElement* element, BSTR name, const VARIANT& value)
{
    check(element->setAttribute(name, value), element, IID_IXMLDOMElement);
}

inline bool isNonNullString(const VARIANT& value)
{
    return value.vt == VT_BSTR && value.bstrVal;
}

inline CComPtr<IXMLDOMDocument> ownerDocument(IXMLDOMNode* node)
{
    CComPtr<IXMLDOMDocument> document;
    check(node->get_ownerDocument(&document), node, IID_IXMLDOMNode);
    if (!document)
        _com_issue_error(E_POINTER);
    return document;
}

inline CComPtr<IXMLDOMElement> createElement(IXMLDOMDocument* document, const OLECHAR* name)
{
    CComBSTR tag(name);
    CComPtr<IXMLDOMElement> element;
    check(document->createElement(tag, &element), document, IID_IXMLDOMDocument);
    if (!element)
        _com_issue_error(E_POINTER);
    return element;
}

inline void appendChild(IXMLDOMNode* parent, IXMLDOMNode* child)
{
    CComPtr<IXMLDOMNode> added;
    check(parent->appendChild(child, &added), parent, IID_IXMLDOMNode);
}

inline void appendText(IXMLDOMElement* element, BSTR text)
{
    CComPtr<IXMLDOMDocument> document = ownerDocument(element);
    CComPtr<IXMLDOMText> node;
    check(document->createTextNode(text, &node), document, IID_IXMLDOMDocument);
    appendChild(element, node);
}

// The first child when it is a text node (a CDATA section counts), else null.
inline CComPtr<IXMLDOMText> firstTextChild(IXMLDOMElement* element)
{
    CComPtr<IXMLDOMNode> first;
    check(element->get_firstChild(&first), element, IID_IXMLDOMNode);
    CComPtr<IXMLDOMText> text;
    if (first)
        first->QueryInterface(IID_IXMLDOMText, reinterpret_cast<void**>(&text));
    return text;
}

// One object whose content this thread is writing, for as long as the scope lasts. The scopes of a
// thread form a chain from the innermost to the outermost (a document's root); an object met again
// in the chain is a cycle in the object graph.
class WritingObject
{
public:
    explicit WritingObject(IUnknown* identity);
    ~WritingObject();
    WritingObject(const WritingObject&) = delete;
    WritingObject& operator=(const WritingObject&) = delete;

    // Whether the thread is writing the object with this identity, and whether it is the outermost.
    static bool inProgress(IUnknown* identity);
    static bool isOutermost(IUnknown* identity);

private:
    IUnknown* const m_identity;
    WritingObject* const m_outer;
};

inline CComPtr<IUnknown> identityOf(IUnknown* object)
{
    CComPtr<IUnknown> identity;
    check(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    return identity;
}

// A pointer the operation needs: reported by its expression when assertions are enabled, and then
// refused with E_POINTER rather than followed. The line is the caller's (__builtin_LINE in a default
// argument, which GCC and Clang both evaluate at the call; Clang 14 has no std::source_location).
inline void requirePointerOf(const char* source, const void* pointer, const char* expression,
                             int32_t line = __builtin_LINE())
{
    if (!checkAssertion(pointer != nullptr, source, line, expression))
        _com_issue_error(E_POINTER);
}

inline void requirePointer(const void* pointer, const char* expression, int32_t line = __builtin_LINE())
{
    requirePointerOf(kXmlUtilSource, pointer, expression, line);
}
} // namespace _xml_util::detail
