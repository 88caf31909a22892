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
#include <source_location>
#include <utility>
#include <vector>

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

// The identities of the objects whose content this thread is writing, outermost (a document's root)
// first; an object met again among them is a cycle in the object graph. A scope holds one entry.
std::vector<IUnknown*>& objectsBeingWritten();

class WritingObject
{
public:
    explicit WritingObject(IUnknown* identity) { objectsBeingWritten().push_back(identity); }
    ~WritingObject() { objectsBeingWritten().pop_back(); }
    WritingObject(const WritingObject&) = delete;
    WritingObject& operator=(const WritingObject&) = delete;
};

inline CComPtr<IUnknown> identityOf(IUnknown* object)
{
    CComPtr<IUnknown> identity;
    check(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    return identity;
}

// A pointer the operation needs: reported by its expression when assertions are enabled, and then
// refused with E_POINTER rather than followed.
inline void requirePointerOf(const char* source, const void* pointer, const char* expression,
                             std::source_location where = std::source_location::current())
{
    if (!checkAssertion(pointer != nullptr, source, static_cast<int32_t>(where.line()), expression))
        _com_issue_error(E_POINTER);
}

inline void requirePointer(const void* pointer, const char* expression,
                           std::source_location where = std::source_location::current())
{
    requirePointerOf(kXmlUtilSource, pointer, expression, where);
}
} // namespace _xml_util::detail
