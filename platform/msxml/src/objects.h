// The COM objects of the DOM. A node's object exists while someone holds a reference to it, and the
// document holds a reference on itself while any node object exists, so that the node it stands for
// stays in memory; the document frees a detached subtree once no object of it is held. The document's recursive lock
// guards the whole tree, every node's `wrapper` and the document's settings; node objects' counts are
// atomic, and a count reaches 0 only under that lock.
#pragma once

#include "parser.h"
#include "tree.h"

#include "com/refcount.h"

#include <atomic>
#include <mutex>
#include <new>

namespace msxml
{
class DocumentObject;

// A private interface id through which the layer recognises its own node objects among the
// IXMLDOMNode pointers it is handed. QueryInterface for it yields the NodeObject without a reference.
inline constexpr IID IID_NodeObjectAccess = makeGuid("6B1D0C4E-2F7A-4E55-9C0B-5A1E7D3C9F21");

class NodeObject
{
public:
    NodeObject(DocumentObject* document, Node* node) : m_document(document), m_node(node) {}
    virtual ~NodeObject() = default;

    DocumentObject* document() const { return m_document; }
    Node* node() const { return m_node; }
    virtual IXMLDOMNode* asNode() = 0;
    // Makes a released object of the document stand for `node`, with one reference. Requires the lock.
    virtual void rebind(Node* node) = 0;

protected:
    DocumentObject* m_document;
    Node* m_node;
};

// The object of `node` with one reference for the caller (creating it when none is alive).
// Requires the document's lock.
IXMLDOMNode* objectFor(DocumentObject* document, Node* node);

// The node's parent as the DOM shows it: an attribute has none, whatever element holds it.
Node* domParent(const Node* node);

// The live node list of the owner's children and the attribute map of an owner element, each with one
// reference for the caller and holding the owner's object. Throw std::bad_alloc.
IXMLDOMNodeList* newChildList(NodeObject* owner);
IXMLDOMNamedNodeMap* newAttributeMap(NodeObject* owner);

// The text a VARIANT gives as an attribute value or character data.
HRESULT textOfVariant(const VARIANT& value, Text& out);

inline std::u16string_view bstrView(BSTR text)
{
    return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

// The NodeObject behind an interface pointer, when it is one of ours; null otherwise.
NodeObject* nodeObjectOf(IUnknown* unknown);

// Stores `node`'s object for the interface in *out (null node: null and S_FALSE).
HRESULT returnNode(DocumentObject* document, Node* node, REFIID riid, void** out);

HRESULT allocBstr(std::u16string_view text, BSTR* out);

// Runs a COM method's body so that no exception leaves it: an allocation failure is E_OUTOFMEMORY,
// anything else E_UNEXPECTED.
template <class Body> HRESULT guarded(Body&& body) noexcept
{
    try
    {
        return body();
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    catch (...)
    {
        return E_UNEXPECTED;
    }
}
HRESULT textOfVariant(const VARIANT& value, Text& out);

struct DocumentLock
{
    explicit DocumentLock(DocumentObject* document);
    std::unique_lock<std::recursive_mutex> guard;
};

// Shared by the document and its node objects: tree edits with their checks.
class TreeEditor
{
public:
    // Moves newChild (or, for a detached node, takes it) to parent's children before `before`
    // (null: at the end). Checks the hierarchy and the document's one-element rule.
    static HRESULT insert(DocumentObject* document, Node* parent, Node* newChild, Node* before);
    static void removeChild(DocumentObject* document, Node* child);
};

// What the node objects do, written once for every node type; the templates below only forward.
namespace ops
{
HRESULT nodeName(NodeObject* self, BSTR* out);
HRESULT nodeValue(NodeObject* self, VARIANT* out);
HRESULT putNodeValue(NodeObject* self, const VARIANT& value);
HRESULT parentNode(NodeObject* self, IXMLDOMNode** out);
HRESULT childNodes(NodeObject* self, IXMLDOMNodeList** out);
HRESULT firstChild(NodeObject* self, IXMLDOMNode** out);
HRESULT lastChild(NodeObject* self, IXMLDOMNode** out);
HRESULT previousSibling(NodeObject* self, IXMLDOMNode** out);
HRESULT nextSibling(NodeObject* self, IXMLDOMNode** out);
HRESULT attributes(NodeObject* self, IXMLDOMNamedNodeMap** out);
HRESULT insertBefore(NodeObject* self, IXMLDOMNode* newChild, const VARIANT& refChild, IXMLDOMNode** out);
HRESULT replaceChild(NodeObject* self, IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** out);
HRESULT removeChild(NodeObject* self, IXMLDOMNode* child, IXMLDOMNode** out);
HRESULT appendChild(NodeObject* self, IXMLDOMNode* newChild, IXMLDOMNode** out);
HRESULT hasChildNodes(NodeObject* self, VARIANT_BOOL* out);
HRESULT ownerDocument(NodeObject* self, IXMLDOMDocument** out);
HRESULT cloneNode(NodeObject* self, VARIANT_BOOL deep, IXMLDOMNode** out);
HRESULT nodeTypeString(NodeObject* self, BSTR* out);
HRESULT text(NodeObject* self, BSTR* out);
HRESULT putText(NodeObject* self, BSTR text);
HRESULT xml(NodeObject* self, BSTR* out);
HRESULT namespaceURI(NodeObject* self, BSTR* out);
HRESULT prefix(NodeObject* self, BSTR* out);
HRESULT baseName(NodeObject* self, BSTR* out);
HRESULT releaseNodeObject(NodeObject* self, std::atomic<ULONG>& refs);
} // namespace ops

// IDispatch of the DOM objects: they carry no type information, and nothing in this system drives
// the DOM late-bound, so a late-bound call is refused rather than half served.
template <class Interface> class DispatchRefusal : public Interface
{
public:
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override
    {
        if (info)
            *info = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override
    {
        return E_NOTIMPL;
    }
};

} // namespace msxml

// The refusal wrapper stands for its interface in a reference-counted object's interface list.
template <class Interface> struct InterfaceId<msxml::DispatchRefusal<Interface>>
{
    static constexpr const IID& value = InterfaceId<Interface>::value;
};

namespace msxml
{
// The IXMLDOMNode part of every node object. `Interface` is the node type's own interface; the
// interfaces it answers are IUnknown, IDispatch, IXMLDOMNode and those listed by `answers`.
template <class Interface> class NodeImpl : public DispatchRefusal<Interface>, public NodeObject
{
public:
    NodeImpl(DocumentObject* document, Node* node) : NodeObject(document, node) {}

    IXMLDOMNode* asNode() override { return this; }
    void rebind(Node* node) override
    {
        m_node = node;
        m_refs.store(1, std::memory_order_relaxed);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_NodeObjectAccess)
        {
            *ppv = static_cast<NodeObject*>(this);
            return S_OK;
        }
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMNode || answers(riid))
        {
            *ppv = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        return static_cast<ULONG>(ops::releaseNodeObject(this, m_refs));
    }

    HRESULT STDMETHODCALLTYPE get_nodeName(BSTR* out) override
    {
        return guarded([&] { return ops::nodeName(this, out); });
    }
    HRESULT STDMETHODCALLTYPE get_nodeValue(VARIANT* out) override
    {
        return guarded([&] { return ops::nodeValue(this, out); });
    }
    HRESULT STDMETHODCALLTYPE put_nodeValue(VARIANT value) override
    {
        return guarded([&] { return ops::putNodeValue(this, value); });
    }
    HRESULT STDMETHODCALLTYPE get_nodeType(DOMNodeType* out) override
    {
        if (!out)
            return E_POINTER;
        *out = m_node->type;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_parentNode(IXMLDOMNode** out) override
    {
        return guarded([&] { return ops::parentNode(this, out); });
    }
    HRESULT STDMETHODCALLTYPE get_childNodes(IXMLDOMNodeList** out) override
    {
        return guarded([&] { return ops::childNodes(this, out); });
    }
    HRESULT STDMETHODCALLTYPE get_firstChild(IXMLDOMNode** out) override
    {
        return guarded([&] { return ops::firstChild(this, out); });
    }
    HRESULT STDMETHODCALLTYPE get_lastChild(IXMLDOMNode** out) override
    {
        return guarded([&] { return ops::lastChild(this, out); });
    }
    HRESULT STDMETHODCALLTYPE get_previousSibling(IXMLDOMNode** out) override
    {
        return guarded([&] { return ops::previousSibling(this, out); });
    }
    HRESULT STDMETHODCALLTYPE get_nextSibling(IXMLDOMNode** out) override
    {
        return guarded([&] { return ops::nextSibling(this, out); });
    }
    HRESULT STDMETHODCALLTYPE get_attributes(IXMLDOMNamedNodeMap** out) override
    {
        return guarded([&] { return ops::attributes(this, out); });
    }
    HRESULT STDMETHODCALLTYPE insertBefore(IXMLDOMNode* newChild, VARIANT refChild,
                                           IXMLDOMNode** out) override
    {
        return guarded([&] { return ops::insertBefore(this, newChild, refChild, out); });
    }
    HRESULT STDMETHODCALLTYPE replaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild,
                                           IXMLDOMNode** out) override
    {
        return guarded([&] { return ops::replaceChild(this, newChild, oldChild, out); });
    }
    HRESULT STDMETHODCALLTYPE removeChild(IXMLDOMNode* child, IXMLDOMNode** out) override
    {
        return guarded([&] { return ops::removeChild(this, child, out); });
    }
    HRESULT STDMETHODCALLTYPE appendChild(IXMLDOMNode* newChild, IXMLDOMNode** out) override
    {
        return guarded([&] { return ops::appendChild(this, newChild, out); });
    }
    HRESULT STDMETHODCALLTYPE hasChildNodes(VARIANT_BOOL* out) override
    {
        return guarded([&] { return ops::hasChildNodes(this, out); });
    }
    HRESULT STDMETHODCALLTYPE get_ownerDocument(IXMLDOMDocument** out) override
    {
        return guarded([&] { return ops::ownerDocument(this, out); });
    }
    HRESULT STDMETHODCALLTYPE cloneNode(VARIANT_BOOL deep, IXMLDOMNode** out) override
    {
        return guarded([&] { return ops::cloneNode(this, deep, out); });
    }
    HRESULT STDMETHODCALLTYPE get_nodeTypeString(BSTR* out) override
    {
        return guarded([&] { return ops::nodeTypeString(this, out); });
    }
    HRESULT STDMETHODCALLTYPE get_text(BSTR* out) override
    {
        return guarded([&] { return ops::text(this, out); });
    }
    HRESULT STDMETHODCALLTYPE put_text(BSTR text) override
    {
        return guarded([&] { return ops::putText(this, text); });
    }
    HRESULT STDMETHODCALLTYPE get_xml(BSTR* out) override
    {
        return guarded([&] { return ops::xml(this, out); });
    }
    HRESULT STDMETHODCALLTYPE get_namespaceURI(BSTR* out) override
    {
        return guarded([&] { return ops::namespaceURI(this, out); });
    }
    HRESULT STDMETHODCALLTYPE get_prefix(BSTR* out) override
    {
        return guarded([&] { return ops::prefix(this, out); });
    }
    HRESULT STDMETHODCALLTYPE get_baseName(BSTR* out) override
    {
        return guarded([&] { return ops::baseName(this, out); });
    }

protected:
    virtual bool answers(REFIID riid) const = 0;

    std::atomic<ULONG> m_refs{1};
};

// A DOM object that is not a node (a node list, an attribute map, a parse error): counted on its own,
// deleted at its last release; it answers IUnknown, IDispatch and its interface.
template <class Interface> class StandaloneObject : public com::RefCounted<DispatchRefusal<Interface>>
{
protected:
    void* findInterface(REFIID riid) override
    {
        if (riid == IID_IDispatch)
            return static_cast<IDispatch*>(static_cast<Interface*>(this));
        return com::RefCounted<DispatchRefusal<Interface>>::findInterface(riid);
    }
};
} // namespace msxml
